#include "panel/MissingFilesLine.h"

#include "acquisition/ProductDownloads.h"
#include "common/Locale.h"
#include "uikit/StatusLine.h"
#include "uikit/WrappingLabel.h"
#include "components/ObjectFiles.h"
#include "components/ObjectMark.h"
#include "components/ObsObjectIndex.h"
#include "packages/FileHashCache.h"
#include "packages/ProductFileResult.h"
#include "packages/ProductParsing.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QSet>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString separatorFor(bool rightToLeft)
{
	return rightToLeft ? QStringLiteral("\u060C ") : QStringLiteral(", ");
}

const ProductComponent *componentOf(const ComponentProduct &product, const QString &componentKey)
{
	for (const ProductComponent &component : product.components) {
		if (component.component_key == componentKey)
			return &component;
	}
	return nullptr;
}
}

MissingFilesLine::MissingFilesLine(ProductDownloads *productDownloads, ObsObjectIndex *objectIndex, QWidget *parent)
    : QWidget(parent), downloads(productDownloads), index(objectIndex), hashes(std::make_shared<FileHashCache>())
{
	setObjectName(QStringLiteral("missingFilesLine"));
	pool.setMaxThreadCount(1);
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	auto *row = new QHBoxLayout();
	layout->addLayout(row);
	text = new WrappingLabel(this);
	text->setObjectName(QStringLiteral("missingFilesText"));
	text->setTextFormat(Qt::PlainText);
	text->setWordWrap(true);
	text->setStyleSheet(QStringLiteral("color: #ffb638;"));
	row->addWidget(text, 1);
	button = new QPushButton(this);
	button->setObjectName(QStringLiteral("missingFilesRestore"));
	button->setAutoDefault(true);
	row->addWidget(button);
	status = new WrappingLabel(this);
	status->setObjectName(QStringLiteral("missingFilesStatus"));
	status->setTextFormat(Qt::PlainText);
	status->setWordWrap(true);
	status->hide();
	layout->addWidget(status);
	connect(button, &QPushButton::clicked, this, [this] { restore(); });
	hide();
	if (index)
		index->watch(this, [this] { check(); });
}

MissingFilesLine::~MissingFilesLine()
{
	// A check reads files that may be large (or, named by an imported collection, endless): it ends at
	// its next chunk, so that OBS's exit never waits for it.
	stopping->store(true);
	pool.waitForDone();
}

void MissingFilesLine::setCatalogue(const QJsonArray &products)
{
	catalogue = products;
	check();
}

void MissingFilesLine::check()
{
	if (!index || !downloads)
		return;
	// One check at a time; changes meanwhile ask for one more when it is done.
	if (checking) {
		checkAgain = true;
		return;
	}
	checking = true;
	const QList<MarkedObject> objects = index->objects();
	const QString root = downloads->productsRoot();
	const QJsonArray products = catalogue;
	pool.start([this, objects, root, products, cache = hashes, stop = stopping] {
		QList<MissingFile> missing = findMissingFiles(objects, root, *cache, *stop);
		if (stop->load())
			return;
		// An account may hold thousands of products; only those of missing files are read.
		QSet<QString> wanted;
		for (const MissingFile &file : std::as_const(missing))
			wanted.insert(file.mark.product_key);
		QList<ComponentProduct> held;
		for (const QJsonValue &value : products) {
			const QJsonObject object = value.toObject();
			if (wanted.contains(object.value(QStringLiteral("product_key")).toString()))
				held.append(parseComponentProduct(object));
		}
		const RestorePlan plan = planRestore(std::move(missing), held, !products.isEmpty(), root);
		QMetaObject::invokeMethod(this, [this, plan] { onChecked(plan); }, Qt::QueuedConnection);
	});
}

void MissingFilesLine::onChecked(const RestorePlan &plan)
{
	checking = false;
	if (checkAgain) {
		checkAgain = false;
		check();
		return;
	}
	// A restore under way is not told otherwise by a check of the files it is writing.
	if (restoring > 0)
		return;
	current = plan;
	// The last restore's outcome stays only while it still tells the truth: "restored" while nothing
	// is missing, "failed" while something still is.
	if (statusKey && current.isEmpty() != (qstrcmp(statusKey, "Restore.Done") == 0))
		statusKey = nullptr;
	showLine();
}

void MissingFilesLine::restore()
{
	if (restoring > 0 || current.isEmpty() || catalogue.isEmpty() || !downloads || !index)
		return;
	restored = 0;
	failed = 0;
	statusKey = "Restore.Working";
	// Counted up front, so that a file from the cache that is done at once does not end the restore.
	restoring = 1;
	button->setEnabled(false);
	showLine();
	const QString root = downloads->productsRoot();
	for (const MissingFile &file : std::as_const(current.files)) {
		if (file.presentBelowRoot) {
			const QString path = root + QLatin1Char('/') + file.mark.file;
			ObjectMark mark = file.mark;
			const bool pointed =
				pointObjectsAt(index->operations(), file.objects, path, objectMarkToJson(mark));
			pointed ? ++restored : ++failed;
			continue;
		}
		const auto product = std::find_if(current.products.begin(), current.products.end(),
						  [&](const ComponentProduct &held) {
							  return held.product_key == file.mark.product_key;
						  });
		// Not held: named on the line and skipped.
		if (product == current.products.end())
			continue;
		++restoring;
		restoreFile(file, *product);
	}
	endOne(false);
}

void MissingFilesLine::restoreFile(const MissingFile &file, const ComponentProduct &product)
{
	downloads->acquire(product, this, [this, file, product](const ProductFileResult &acquired) {
		const ProductComponent *component = componentOf(product, file.mark.component_key);
		if (!acquired.succeeded() || !downloads || !component) {
			endOne(false);
			return;
		}
		downloads->materialize(product, acquired.path, component, this,
				       [this, file, product](const ProductFileResult &produced) {
					       onProduced(file, product, produced);
				       });
	});
}

void MissingFilesLine::onProduced(const MissingFile &file, const ComponentProduct &product,
				  const ProductFileResult &result)
{
	const ProductComponent *component = componentOf(product, file.mark.component_key);
	if (!result.succeeded() || !component || !downloads || !index) {
		endOne(false);
		return;
	}
	// The file is where the product puts it today: below today's root, in the folder of the version
	// the account holds now.
	const ObjectMark mark =
		objectMarkFor(product, *component, downloads->productsRoot(), result.path, result.sha256);
	endOne(pointObjectsAt(index->operations(), file.objects, result.path, objectMarkToJson(mark)));
}

void MissingFilesLine::endOne(bool restoredIt)
{
	if (restoredIt)
		++restored;
	if (--restoring > 0)
		return;
	restoring = 0;
	if (index && restored > 0)
		index->operations().saveSceneCollection();
	statusKey = failed > 0 ? "Restore.Failed" : "Restore.Done";
	statusCount = restored;
	button->setEnabled(true);
	// The objects changed: the index and then this line look again.
	if (index)
		index->noteChange();
	showLine();
}

void MissingFilesLine::retranslate(bool rightToLeft)
{
	setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
	const Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignAbsolute |
					(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
	text->setAlignment(alignment);
	status->setAlignment(alignment);
	button->setText(localeText("Restore.Button"));
	showLine();
}

void MissingFilesLine::showLine()
{
	const bool rightToLeft = isRightToLeftLanguage();
	const int count = int(current.files.size());
	QStringList parts;
	if (count > 0) {
		parts << localeText("Restore.Missing").replace(QLatin1String("%1"), QString::number(count));
		if (catalogue.isEmpty())
			parts << localeText("Restore.SignIn");
		else if (!current.downloads.isEmpty())
			parts << localeText("Restore.Downloads")
					 .replace(QLatin1String("%1"), QString::number(current.downloads.size()));
		else
			parts << localeText("Restore.NoDownloads");
		if (!current.notHeld.isEmpty()) {
			QStringList names;
			for (const QString &name : current.notHeld)
				names << (rightToLeft ? QChar(0x2068) + name + QChar(0x2069) : name);
			parts << localeText("Restore.NotHeld")
					 .replace(QLatin1String("%1"), names.join(separatorFor(rightToLeft)));
		}
	}
	text->setText(parts.join(QLatin1Char(' ')));
	text->setVisible(count > 0);
	// Something can be restored: a file whose product the account holds, or one that is only elsewhere.
	const bool restorable = std::any_of(current.files.begin(), current.files.end(), [this](const MissingFile &file) {
		return file.presentBelowRoot ||
		       std::any_of(current.products.begin(), current.products.end(),
				   [&](const ComponentProduct &p) { return p.product_key == file.mark.product_key; });
	});
	button->setVisible(count > 0 && !catalogue.isEmpty() && restorable);
	if (statusKey) {
		QString shown = localeText(statusKey);
		shown.replace(QLatin1String("%1"), QString::number(statusCount));
		status->setText(shown);
		const bool done = qstrcmp(statusKey, "Restore.Done") == 0;
		status->setStyleSheet(statusStyleSheet(done ? StatusKind::Success
						       : qstrcmp(statusKey, "Restore.Working") == 0
							       ? StatusKind::Progress
							       : StatusKind::Error));
		status->show();
	} else {
		status->hide();
	}
	setVisible(count > 0 || statusKey);
}
