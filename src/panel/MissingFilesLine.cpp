#include "panel/MissingFilesLine.h"

#include "common/Locale.h"
#include "common/OutsideNames.h"
#include "common/TextDirection.h"
#include "uikit/DockButton.h"
#include "uikit/StatusLabel.h"
#include "uikit/WrappingLabel.h"
#include "components/ObjectFiles.h"
#include "components/ObjectMark.h"
#include "components/ObsObjectIndex.h"
#include "packages/FileHashCache.h"
#include "packages/ProductFileResult.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Names come from marks and the catalogue, which anyone's scene collection and any seller fill: a line
// names a few, each of bounded length, and counts the rest.
constexpr int kNamesShown = 3;
constexpr qsizetype kNameLength = 40;

QString shownName(const QString &name, bool rightToLeft)
{
	QString clean = cleanOutsideName(name).trimmed();
	if (clean.size() > kNameLength) {
		qsizetype cut = kNameLength;
		if (clean.at(cut - 1).isHighSurrogate())
			--cut;
		clean = clean.left(cut) + QChar(0x2026);
	}
	// Each name keeps its own direction inside a Persian line.
	return isolatedName(clean, rightToLeft);
}

QString namesText(const QStringList &names, bool rightToLeft)
{
	QStringList shown;
	for (qsizetype i = 0; i < names.size() && i < kNamesShown; ++i)
		shown << shownName(names.at(i), rightToLeft);
	QString joined = shown.join(listSeparator(rightToLeft));
	if (names.size() > kNamesShown)
		joined += QLatin1Char(' ') +
			  localeText("Restore.OtherNames")
				  .replace(QLatin1String("%1"), QString::number(names.size() - kNamesShown));
	return joined;
}

QString withCount(const char *key, qsizetype count)
{
	return localeText(key).replace(QLatin1String("%1"), QString::number(count));
}

const ProductComponent *componentOf(const ComponentProduct &product, const QString &componentKey)
{
	for (const ProductComponent &component : product.components) {
		if (component.component_key == componentKey)
			return &component;
	}
	return nullptr;
}

const ComponentProduct *productOf(const QList<ComponentProduct> &products, const QString &productKey)
{
	for (const ComponentProduct &product : products) {
		if (product.product_key == productKey)
			return &product;
	}
	return nullptr;
}
}

MissingFilesLine::MissingFilesLine(ProductDownloads *productDownloads, ObsObjectIndex *objectIndex, QWidget *parent)
    : QWidget(parent), downloads(productDownloads), index(objectIndex), hashes(std::make_shared<FileHashCache>())
{
	setObjectName(QStringLiteral("missingFilesLine"));
	pool.setMaxThreadCount(1);
	// The text has the whole width to wrap in, in either direction; the button stands below it at the
	// end of the line, where no translation can run under it.
	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	text = new WrappingLabel(this);
	text->setObjectName(QStringLiteral("missingFilesText"));
	text->setTextFormat(Qt::PlainText);
	text->setWordWrap(true);
	text->setStyleSheet(QStringLiteral("color: #ffb638;"));
	layout->addWidget(text);
	auto *row = new QHBoxLayout();
	row->setContentsMargins(0, 0, 0, 0);
	row->addStretch(1);
	button = makeDockButton("missingFilesRestore", this);
	row->addWidget(button);
	layout->addLayout(row);
	status = new StatusLabel(this);
	status->setObjectName(QStringLiteral("missingFilesStatus"));
	layout->addWidget(status);
	connect(button, &QPushButton::clicked, this, [this] { restore(); });
	hide();
	if (index)
		connect(index, &ObsObjectIndex::rebuilt, this, &MissingFilesLine::check);
}

MissingFilesLine::~MissingFilesLine()
{
	// A check reads files that may be large (or, named by an imported collection, endless): it ends at
	// its next chunk, so that OBS's exit never waits for it.
	stopping->store(true);
	pool.waitForDone();
}

void MissingFilesLine::setCatalogue(const ProductCatalogue &products)
{
	const bool sessionMoved = restoring > 0 &&
				  (products.listedNothing() || !downloads || !downloads->sessionEpoch ||
				   downloads->sessionEpoch() != restoreEpoch);
	catalogue = products;
	if (sessionMoved)
		stopRestore();
	else if (restoring == 0)
		status->clearStatus();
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
	const ProductCatalogue products = catalogue;
	pool.start([this, objects, root, products, cache = hashes, stop = stopping] {
		QList<MissingFile> missing = findMissingFiles(objects, root, *cache, *stop);
		if (stop->load())
			return;
		// An account may hold thousands of products; only those of missing files are read.
		QSet<QString> wanted;
		for (const MissingFile &file : std::as_const(missing))
			wanted.insert(file.mark.product_key);
		QList<ComponentProduct> held;
		for (const ComponentProduct &product : products.products) {
			if (wanted.contains(product.product_key))
				held.append(product);
		}
		const RestorePlan plan = planRestore(std::move(missing), held, !products.listedNothing(), root);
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
	// is missing, "not restored" while something still is, and either only while its objects are in
	// the collection shown.
	if (status->hasStatus() &&
	    (current.isEmpty() != (status->outcome().kind == Outcome::Kind::Done) || !restoreObjectsThere()))
		status->clearStatus();
	showLine();
}

QStringList MissingFilesLine::downloadsThatFit() const
{
	const int left = downloadsLeft ? downloadsLeft() : -1;
	if (left < 0 || left >= current.downloads.size())
		return current.downloads;
	return current.downloads.mid(0, left);
}

void MissingFilesLine::restore()
{
	if (restoring > 0 || current.isEmpty() || catalogue.listedNothing() || !downloads || !index)
		return;
	++restoreRound;
	restoreStopped = false;
	restored = 0;
	failed = 0;
	reasons.clear();
	requests.clear();
	restoreObjects.clear();
	restoreEpoch = downloads->sessionEpoch ? downloads->sessionEpoch() : 0;
	status->showOutcome(Outcome::working("Restore.Working"));
	// Counted up front, so that a file from the cache that is done at once does not end the restore.
	restoring = 1;
	button->setEnabled(false);
	showLine();
	const QStringList fit = downloadsThatFit();
	for (const MissingFile &file : std::as_const(current.files)) {
		restoreObjects << file.objects;
		if (file.presentBelowRoot) {
			// Exactly the path the check found the recorded bytes at.
			const bool pointed = pointObjectsAt(index->operations(), file.objects, file.belowRoot,
							    objectMarkToJson(file.mark));
			++restoring;
			endOne(pointed, "Restore.NotPointed");
			continue;
		}
		const ComponentProduct *product = productOf(current.products, file.mark.product_key);
		++restoring;
		// Not held: named on the line, and not restored.
		if (!product) {
			endOne(false);
			continue;
		}
		// What the account holds today may be of another kind than what the objects show: refused
		// before any download is spent or file written.
		const ProductComponent *component = componentOf(*product, file.mark.component_key);
		const std::optional<Outcome> refusal =
			component ? objectFileRefusal(index->operations(), *component, component->asset_path,
						      file.objects)
				  : std::optional(Outcome::failed("Component.FileMissing"));
		if (refusal) {
			endOne(false, refusal->key);
			continue;
		}
		if (current.downloads.contains(product->product_key) && !fit.contains(product->product_key)) {
			endOne(false, "Download.QuotaReached");
			continue;
		}
		restoreFile(file, *product);
	}
	releaseOne();
}

void MissingFilesLine::restoreFile(const MissingFile &file, const ComponentProduct &product)
{
	const quint64 round = restoreRound;
	const ProductDownloads::RequestId request =
		downloads->acquire(product, this, [this, file, product, round](const ProductFileResult &acquired) {
			if (round != restoreRound)
				return;
			const ProductComponent *component = componentOf(product, file.mark.component_key);
			if (!acquired.succeeded() || !downloads || !component) {
				endOne(false, acquired.succeeded() ? "Component.FileMissing" : acquired.errorKey);
				return;
			}
			downloads->materialize(product, acquired.path, component, this,
					       [this, file, product, round](const ProductFileResult &produced) {
						       if (round == restoreRound)
							       onProduced(file, product, produced);
					       });
		});
	if (request != 0)
		requests << request;
}

void MissingFilesLine::onProduced(const MissingFile &file, const ComponentProduct &product,
				  const ProductFileResult &result)
{
	const ProductComponent *component = componentOf(product, file.mark.component_key);
	if (!result.succeeded() || !component || !downloads || !index) {
		endOne(false, result.succeeded() ? "Component.FileMissing" : result.errorKey);
		return;
	}
	// The file as produced, by its own name.
	if (const std::optional<Outcome> refusal =
		    objectFileRefusal(index->operations(), *component, result.path, file.objects)) {
		endOne(false, refusal->key);
		return;
	}
	// The file is where the product puts it today: below today's root, in the folder of the version
	// the account holds now.
	const ObjectMark mark =
		objectMarkFor(product, *component, downloads->productsRoot(), result.path, result.sha256);
	endOne(pointObjectsAt(index->operations(), file.objects, result.path, objectMarkToJson(mark)),
	       "Restore.NotPointed");
}

void MissingFilesLine::endOne(bool restoredIt, const char *reason)
{
	if (restoredIt) {
		++restored;
	} else {
		++failed;
		if (reason && !reasons.contains(reason))
			reasons << reason;
	}
	releaseOne();
}

void MissingFilesLine::releaseOne()
{
	if (--restoring > 0)
		return;
	finishRestore();
}

void MissingFilesLine::stopRestore()
{
	// The session's downloads never answer now; every file still on its way is not restored.
	++restoreRound;
	for (ProductDownloads::RequestId request : std::as_const(requests)) {
		if (downloads)
			downloads->cancel(request);
	}
	failed += restoring;
	restoreStopped = true;
	finishRestore();
}

bool MissingFilesLine::restoreObjectsThere() const
{
	if (!index)
		return false;
	return std::any_of(restoreObjects.begin(), restoreObjects.end(), [this](const MarkedObject &object) {
		return !index->operations().sourceMark(object.uuid).isEmpty();
	});
}

void MissingFilesLine::finishRestore()
{
	restoring = 0;
	requests.clear();
	button->setEnabled(true);
	// Another collection came while the restore ran: its outcome is not this collection's.
	if (!restoreObjectsThere()) {
		status->clearStatus();
	} else {
		if (restored > 0)
			index->operations().saveSceneCollection();
		showOutcome();
	}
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
	status->retranslate(rightToLeft);
	button->setText(localeText("Restore.Button"));
	showLine();
}

void MissingFilesLine::showLine()
{
	const bool rightToLeft = isRightToLeftLanguage();
	const int count = int(current.files.size());
	QStringList parts;
	if (count > 0) {
		parts << withCount("Restore.Missing", count);
		const int left = downloadsLeft ? downloadsLeft() : -1;
		if (catalogue.listedNothing()) {
			parts << localeText("Restore.SignIn");
		} else if (current.downloads.isEmpty()) {
			parts << localeText("Restore.NoDownloads");
		} else if (left >= 0 && left < current.downloads.size()) {
			// The quota cannot pay for all of it: say which products a restore brings back.
			const QStringList fit = downloadsThatFit();
			QStringList restorable;
			for (const ComponentProduct &product : std::as_const(current.products)) {
				if (!current.downloads.contains(product.product_key) ||
				    fit.contains(product.product_key))
					restorable << (product.product_name.isEmpty() ? product.product_key
										      : product.product_name);
			}
			if (restorable.isEmpty())
				parts << localeText("Restore.QuotaNone");
			else
				parts << localeText("Restore.QuotaShort")
						 .replace(QLatin1String("%1"), QString::number(left))
						 .replace(QLatin1String("%2"),
							  QString::number(current.downloads.size()))
						 .replace(QLatin1String("%3"), namesText(restorable, rightToLeft));
		} else {
			parts << withCount("Restore.Downloads", current.downloads.size());
		}
		if (!current.notHeld.isEmpty())
			parts << localeText("Restore.NotHeld")
					 .replace(QLatin1String("%1"), namesText(current.notHeld, rightToLeft));
	}
	text->setText(parts.join(QLatin1Char(' ')));
	text->setVisible(count > 0);
	// Something can be restored: a file whose product the account holds, or one that is only elsewhere.
	const bool restorable =
		std::any_of(current.files.begin(), current.files.end(), [this](const MissingFile &file) {
			return file.presentBelowRoot || productOf(current.products, file.mark.product_key);
		});
	button->setVisible(count > 0 && !catalogue.listedNothing() && restorable);
	setVisible(count > 0 || status->hasStatus());
}

void MissingFilesLine::showOutcome()
{
	// Done only when every file came back; otherwise how many did not, and why.
	const char *key = restoreStopped ? "Restore.Stopped" : failed > 0 ? "Restore.Failed" : "Restore.Done";
	const Outcome outcome = failed > 0 || restoreStopped ? Outcome::failed(key) : Outcome::done(key);
	status->showComposed(outcome, [key, restoredCount = restored, failedCount = failed, why = reasons] {
		if (qstrcmp(key, "Restore.Done") == 0)
			return withCount(key, restoredCount);
		QStringList said;
		if (restoredCount > 0)
			said << withCount("Restore.Done", restoredCount);
		said << withCount(key, failedCount);
		for (const char *reason : why)
			said << localeText(reason);
		return said.join(QLatin1Char(' '));
	});
}
