// The whole dock against the stand-in service, with a details dialog that was closed while its panel
// still fetched the product's file: OBS's exit and a sign-out take the dock apart around the waiting
// window without anything calling back into what is gone, and the work ends without a trace.

#include "FakePluginHost.h"
#include "StandinService.h"

#include "acquisition/ProductDownloads.h"
#include "dock/LumivexaDock.h"
#include "service/ServiceEndpointForTesting.h"
#include "service/Session.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {
constexpr int kWait = 20000;
constexpr char kProductKey[] = "neon-corner-overlay";

QStringList filesBelow(const QString &folder)
{
	QStringList files;
	QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
	while (it.hasNext())
		files << it.next();
	return files;
}
}

class DockDetailsWorkTest : public QObject {
	Q_OBJECT

	StandinService service;
	std::unique_ptr<FakePluginHost> host;
	std::unique_ptr<LumivexaDock> dock;
	QString productsRoot;

	template <typename T> T *find(const char *name) const
	{
		return dock->widget()->findChild<T *>(QString::fromLatin1(name));
	}

	// The shown one of the widgets of that name: cards hidden by the search may still be made.
	template <typename T> T *shown(const char *name) const
	{
		for (T *widget : dock->widget()->findChildren<T *>(QString::fromLatin1(name)))
			if (widget->isVisible())
				return widget;
		return nullptr;
	}

	void signIn()
	{
		find<QLineEdit>("usernameEdit")->setText(QStringLiteral("demo"));
		find<QLineEdit>("passwordEdit")->setText(QStringLiteral("demo-password"));
		QTest::mouseClick(find<QPushButton>("loginButton"), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>("refreshButton")->isVisible(), kWait);
		QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>("refreshButton")->isEnabled(), kWait);
	}

	// Signed in, the product's card alone in the list, its details dialog open with its component chosen
	// and the add under way: the ticket is issued, the file arrives slowly. Then the dialog is closed.
	void closeWhileAdding(QPointer<QDialog> &dialog)
	{
		QSettings(host->configPath("settings.ini"), QSettings::IniFormat)
			.setValue(QStringLiteral("language"), QStringLiteral("en-US"));
		dock = std::make_unique<LumivexaDock>(*host);
		QVERIFY(dock->load());
		dock->widget()->resize(380, 900);
		dock->widget()->show();
		productsRoot = dock->downloads()->productsRoot();
		QDir(productsRoot).removeRecursively();

		signIn();
		if (QTest::currentTestFailed())
			return;
		QTest::keyClicks(find<QLineEdit>("searchEdit"), QStringLiteral("Neon corner"));
		QApplication::processEvents();
		auto *details = shown<QPushButton>("detailsButton");
		QVERIFY(details);

		StandinService::Fault slow;
		slow.slowBodyBytes = 64;
		slow.productKey = QString::fromLatin1(kProductKey);
		QVERIFY2(service.setFault(QStringLiteral("download-file"), slow), qPrintable(service.errorString()));
		QTest::mouseClick(details, Qt::LeftButton);
		dialog = dock->widget()->findChild<QDialog *>(QStringLiteral("lumivexaProductDetails"));
		QVERIFY(dialog);
		dialog->findChild<QComboBox *>(QStringLiteral("componentSelector"))->setCurrentIndex(1);
		QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("componentAddButton")),
				  Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(service.requestCount(QStringLiteral("download-file")), 1, kWait);
		QTest::keyClick(dialog, Qt::Key_Escape);
		QApplication::processEvents();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}

private Q_SLOTS:
	void initTestCase()
	{
		StandinService::Options options;
		options.cataloguePath = QStringLiteral(LUMIVEXA_FIXTURE_CATALOGUE);
		QVERIFY2(service.start(options), qPrintable(service.errorString()));
		setServiceBaseUrlForTesting(service.baseUrl());
	}

	void cleanupTestCase() { setServiceBaseUrlForTesting(QUrl()); }

	void init()
	{
		QVERIFY(service.reset());
		host = std::make_unique<FakePluginHost>();
	}

	void cleanup()
	{
		dock.reset();
		host.reset();
		endSession();
	}

	// OBS exits while the closed window waits for the file: the downloads stop first, the window goes
	// with the dock, and nothing reaches OBS or stays on disk.
	void exitWhileAClosedDialogWaits()
	{
		QPointer<QDialog> dialog;
		closeWhileAdding(dialog);
		if (QTest::currentTestFailed())
			return;
		QVERIFY2(dialog, "the window went with its work under way");
		QVERIFY(dialog->isHidden());

		const QPointer<QWidget> widget = dock->widget();
		host->exit();
		QVERIFY(!widget);
		QVERIFY(!dialog);
		QVERIFY(!dock->downloads());
		QVERIFY(host->obs.liveInputNames().isEmpty());
		QTRY_COMPARE_WITH_TIMEOUT(filesBelow(productsRoot), QStringList(), kWait);
		dock->unload();
	}

	// A sign-out while the closed window waits: its card goes, and the window and its panel with it; the
	// file on its way is dropped as the session ends, and nothing reaches OBS or stays on disk.
	void signOutWhileAClosedDialogWaits()
	{
		QPointer<QDialog> dialog;
		closeWhileAdding(dialog);
		if (QTest::currentTestFailed())
			return;
		QVERIFY2(dialog, "the window went with its work under way");
		QVERIFY(dialog->isHidden());

		QTest::mouseClick(find<QPushButton>("logoutButton"), Qt::LeftButton);
		QTRY_VERIFY_WITH_TIMEOUT(find<QPushButton>("loginButton")->isVisible(), kWait);
		QVERIFY(!dialog);
		QTRY_COMPARE_WITH_TIMEOUT(filesBelow(productsRoot), QStringList(), kWait);
		QVERIFY(host->obs.liveInputNames().isEmpty());

		// The dock still works: signed in again, the same add lands.
		QVERIFY(service.clearFaults());
		signIn();
		QTest::keyClicks(find<QLineEdit>("searchEdit"), QStringLiteral("Neon corner"));
		QApplication::processEvents();
		QTest::mouseClick(shown<QPushButton>("componentToggle"), Qt::LeftButton);
		QTest::mouseClick(shown<QPushButton>("componentAddButton"), Qt::LeftButton);
		QTRY_COMPARE_WITH_TIMEOUT(host->obs.liveInputNames().size(), 1, kWait);
	}
};

QTEST_MAIN(DockDetailsWorkTest)
#include "DockDetailsWorkTest.moc"
