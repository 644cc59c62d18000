#include "dock/LumivexaDock.h"

#include "account/PlatformTokenProtector.h"
#include "acquisition/ProductDownloads.h"
#include "service/ServiceNetwork.h"
#include "service/Session.h"
#include "account/SessionTokenStore.h"
#include "account/SignInFlow.h"
#include "dock/DockViews.h"
#include "account/TokenProtector.h"
#include "catalogue/ProductList.h"
#include "quota/QuotaStatus.h"
#include "uikit/DockStyle.h"
#include "common/Locale.h"
#include "uikit/LumivexaLineEdit.h"
#include "uikit/PasswordAccessibilityFilter.h"
#include "uikit/StatusAnnouncer.h"
#include "dock/PluginHost.h"
#include "previews/ProductPreviews.h"
#include "common/PluginLog.h"
#include "uikit/TabOrder.h"
#include "uikit/TabOrderKeeper.h"
#include "uikit/TextBinding.h"
#include "uikit/WorkingButton.h"
#include "panel/MissingFilesLine.h"
#include "components/ObsObjectIndex.h"
#include "update/UpdateBanner.h"
#include "update/UpdateChecker.h"
#include "uikit/DockButton.h"
#include "uikit/StatusLabel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {
constexpr char kVersion[] = LUMIVEXA_VERSION;

QLabel *makeLabel(const char *name, Qt::LayoutDirection direction, Qt::Alignment alignment, QWidget *parent)
{
	auto *label = new QLabel(parent);
	label->setObjectName(QString::fromLatin1(name));
	label->setLayoutDirection(direction);
	label->setAlignment(alignment);
	return label;
}

// A status line of the dock; the views show and hide it with the rest of their widgets.
StatusLabel *makeStatusLabel(const char *name, Qt::Alignment alignment, QWidget *parent)
{
	auto *label = new StatusLabel(parent, StatusLabel::Showing::ByOwner);
	label->setObjectName(QString::fromLatin1(name));
	label->setLayoutDirection(Qt::RightToLeft);
	label->setAlignment(alignment);
	return label;
}

// One style sheet for the whole dock: the chooser's and the logout button's own looks are scoped to
// their object names inside it. A style sheet of a widget's own makes Qt style that widget afresh, which
// is costly at start-up.
QString dockStyleSheet()
{
	QString chooser = QString::fromLatin1(DockStyle::kLanguageCombo);
	chooser.replace(QStringLiteral("QComboBox"), QStringLiteral("QComboBox#languageCombo"));
	QString logout = QString::fromLatin1(DockStyle::kLogoutButton);
	logout.replace(QStringLiteral("QPushButton"), QStringLiteral("QPushButton#logoutButton"));
	return QString::fromLatin1(DockStyle::kDock) + chooser + logout;
}

QPushButton *makeButton(const char *name, const char *key, QWidget *parent)
{
	QPushButton *button = makeDockButton(name, parent);
	button->setText(localeText(key));
	return button;
}
}

LumivexaDock::LumivexaDock(PluginHost &pluginHost) : host(pluginHost) {}

LumivexaDock::~LumivexaDock()
{
	if (!unloaded)
		unload();
}

bool LumivexaDock::load()
{
	pluginLog(PluginLogInfo, "plugin loaded successfully (version %s)", kVersion);

	settingsPath = host.configPath(kSettingsFile);
	readLanguageSetting();
	reloadLocale();

	ui.dockWidget = new QWidget();
	ui.dockWidget->setObjectName(QStringLiteral("lumivexaDockContent"));
	ui.dockWidget->setMinimumWidth(300);
	ui.dockWidget->setLayoutDirection(Qt::RightToLeft);
	// Every status line of the dock, its cards and dialogs included, is announced through this one.
	new StatusAnnouncer(ui.dockWidget);
	passwordFilter = std::make_unique<PasswordAccessibilityFilter>(ui.dockWidget);

	// Qt looks for its own plug-ins (image formats among them) next to the module as well.
	const QString binaryPath = host.moduleBinaryPath();
	if (!binaryPath.isEmpty()) {
		const QString folder = QFileInfo(binaryPath).absolutePath();
		QCoreApplication::addLibraryPath(folder);
		pluginLog(PluginLogInfo, "Qt plugin path added: %s", folder.toUtf8().constData());
	}

	host.onExit([this] { teardownForExit(); });

	// The dock goes to the frontend while it is still empty: its widgets are then created inside the
	// main window and styled once, under the host's theme and our style sheet together. Built first and
	// handed over afterwards, every widget would be styled a second time on the move.
	if (!host.addDock(kDockId, kDockTitle, ui.dockWidget)) {
		pluginLog(PluginLogError, "Failed to add Lumivexa dock");
		return false;
	}
	dockAdded = true;

	ui.networkManager = new QNetworkAccessManager(ui.dockWidget);
	setServiceNetworkManager(ui.networkManager);
	// Takes the network manager now; its callbacks are filled once the flows they call exist.
	productDownloads = new ProductDownloads(QString(), ui.dockWidget);

	auto *layout = new QVBoxLayout(ui.dockWidget);
	layout->setContentsMargins(20, 20, 20, 20);
	layout->setSpacing(12);

	// Set before the children exist, so that none of them is styled twice.
	ui.dockWidget->setStyleSheet(dockStyleSheet());
	buildWidgets();
	buildTopRow();
	buildUpdateNotice();

	// Connected only now, so that choosing the saved language above did not count as a switch.
	QObject::connect(ui.languageCombo, &QComboBox::currentIndexChanged, ui.dockWidget,
			 [this](int index) { onLanguageChosen(index); });

	retranslateDock();
	fillLayout();
	chainTabOrder();
	connectFlows();

	pluginLog(PluginLogInfo, "Lumivexa dock added successfully");
	// Posted, so that reading the cache and the first request cost the module's load nothing.
	if (updateChecker && !updateChecker->started()) {
		updateChecker->markStarted();
		QTimer::singleShot(0, updateChecker, [checker = updateChecker.data()] { checker->start(); });
	}
	objectIndex->start();
	signIn->restoreSavedSession();
	return true;
}

void LumivexaDock::readLanguageSetting()
{
	setCurrentLanguage(QString::fromLatin1(kDefaultLanguage));
	if (settingsPath.isEmpty())
		return;
	QSettings settings(settingsPath, QSettings::IniFormat);
	if (settings.value(QStringLiteral("language")).toString() == QLatin1String(kEnglishLanguage))
		setCurrentLanguage(QString::fromLatin1(kEnglishLanguage));
}

void LumivexaDock::reloadLocale()
{
	// The old table goes first, so two tables never live at once.
	freeTextLookup();
	replaceTextLookup(host.loadLocale(kDefaultLanguage, currentLanguage().toUtf8().constData()));
}

void LumivexaDock::buildWidgets()
{
	ui.brandLabel = makeLabel("brandLabel", Qt::LeftToRight, Qt::AlignCenter, ui.dockWidget);
	ui.brandLabel->setText(QStringLiteral("Lumivexa"));
	ui.brandLabel->setStyleSheet(QString::fromLatin1(DockStyle::kBrand));

	ui.loginTitleRow = new QWidget(ui.dockWidget);
	ui.loginTitleRow->setObjectName(QStringLiteral("loginTitleRow"));
	ui.loginTitleRow->setLayoutDirection(Qt::LeftToRight);
	ui.loginTitleLabel = makeLabel("loginTitleLabel", Qt::RightToLeft,
				       Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute, ui.loginTitleRow);
	ui.loginTitleLabel->setText(isolateBrand(localeText("Login.Title")));
	ui.loginTitleLabel->setStyleSheet(QString::fromLatin1(DockStyle::kLoginTitle));
	auto *titleLayout = new QHBoxLayout(ui.loginTitleRow);
	titleLayout->setContentsMargins(0, 0, 0, 0);
	titleLayout->setSpacing(0);
	titleLayout->addStretch();
	titleLayout->addWidget(ui.loginTitleLabel);

	ui.usernameEdit = new LumivexaLineEdit(ui.dockWidget);
	ui.usernameEdit->setObjectName(QStringLiteral("usernameEdit"));
	ui.passwordEdit = new LumivexaLineEdit(ui.dockWidget);
	ui.passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
	ui.passwordEdit->setEchoMode(QLineEdit::Password);
	ui.usernameEdit->setHint(localeText("Login.Username"));
	ui.passwordEdit->setHint(localeText("Login.Password"));
	for (LumivexaLineEdit *edit : {ui.usernameEdit.data(), ui.passwordEdit.data()}) {
		edit->setLayoutDirection(Qt::LeftToRight);
		edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	}

	ui.loginButton = makeButton("loginButton", "Login.Button", ui.dockWidget);

	ui.statusLabel =
		makeStatusLabel("statusLabel", Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute, ui.dockWidget);

	ui.welcomeLabel = makeLabel("welcomeLabel", Qt::RightToLeft,
				    Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute, ui.dockWidget);
	ui.welcomeLabel->setText(isolateBrand(localeText("Home.Welcome")));
	ui.welcomeLabel->setStyleSheet(QString::fromLatin1(DockStyle::kWelcome));
	ui.welcomeLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	ui.welcomeLabel->hide();

	ui.refreshButton = makeButton("refreshButton", "Gallery.Refresh", ui.dockWidget);
	ui.refreshButton->hide();
	ui.retryButton = makeButton("retryButton", "Session.Retry", ui.dockWidget);
	ui.retryButton->hide();
	// Renders itself once and stays hidden until a session asks for the quota.
	quotaStatus = new QuotaStatus(ui.dockWidget);

	productList = new ProductList(
		[quota = quotaStatus] {
			if (quota)
				quota->refresh();
		},
		ui.dockWidget);
	productList->setObjectName(QStringLiteral("productList"));
	objectIndex = std::make_unique<ObsObjectIndex>(host.obsOperations());
	objectIndex->followHistory(host.componentUndo());
	productList->setComponentServices(productDownloads, &host.obsOperations(), objectIndex.get(),
					  &host.componentUndo());
	ui.missingFilesLine = new MissingFilesLine(productDownloads, objectIndex.get(), ui.dockWidget);
	productPreviews = new ProductPreviews(ui.dockWidget, host.configPath("preview-cache"));
	productPreviews->setObjectName(QStringLiteral("productPreviews"));
	productList->setProductPreviews(productPreviews);
	productList->hide();

	ui.productsMessageLabel = makeStatusLabel("productsMessageLabel",
						  Qt::AlignRight | Qt::AlignTop | Qt::AlignAbsolute, ui.dockWidget);
	ui.productsMessageLabel->hide();
}

void LumivexaDock::buildTopRow()
{
	// Both widgets are born inside their row, so that nothing is moved (and styled again) afterwards.
	ui.topRow = new QWidget(ui.dockWidget);
	ui.topRow->setObjectName(QStringLiteral("topRow"));
	ui.topRow->setLayoutDirection(Qt::LeftToRight);

	ui.languageCombo = new QComboBox(ui.topRow);
	ui.languageCombo->setObjectName(QStringLiteral("languageCombo"));
	// The names of the languages are written in their own script and never translated.
	ui.languageCombo->addItem(QStringLiteral("فارسی"), QString::fromLatin1(kDefaultLanguage));
	ui.languageCombo->addItem(QStringLiteral("English"), QString::fromLatin1(kEnglishLanguage));
	ui.languageCombo->setCurrentIndex(currentLanguage() == QLatin1String(kEnglishLanguage) ? 1 : 0);
	ui.languageCombo->setLayoutDirection(Qt::LeftToRight);
	ui.languageCombo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	// Wide enough for the longer of the two names. Measured from a length instead of from the items, so
	// that start-up does not have to shape the Persian name before anything is painted.
	ui.languageCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
	ui.languageCombo->setMinimumContentsLength(7);

	ui.logoutButton = makeButton("logoutButton", "Logout.Button", ui.topRow);
	ui.logoutButton->hide();
	ui.logoutButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

	// The chooser and the logout button share one row, so they share one height: the larger natural one.
	// Measured once the module's load is over: the hidden button's natural size needs its text shaped, and
	// the first Persian text shaped makes Qt look up the fonts of the script, milliseconds that OBS's
	// start would otherwise wait for.
	QTimer::singleShot(0, ui.topRow, [combo = ui.languageCombo, logout = ui.logoutButton] {
		if (!combo || !logout)
			return;
		combo->ensurePolished();
		logout->ensurePolished();
		const int height = std::max(combo->sizeHint().height(), logout->sizeHint().height());
		combo->setFixedHeight(height);
		logout->setFixedHeight(height);
	});

	auto *rowLayout = new QHBoxLayout(ui.topRow);
	rowLayout->setContentsMargins(0, 0, 0, 0);
	rowLayout->setSpacing(8);
	rowLayout->addWidget(ui.languageCombo);
	rowLayout->addStretch();
	rowLayout->addWidget(ui.logoutButton);
}

void LumivexaDock::buildUpdateNotice()
{
	const QString version = QString::fromLatin1(kVersion);
	updateBanner = new UpdateBanner(version, ui.dockWidget);
	updateChecker = new UpdateChecker(ui.dockWidget, settingsPath, version);
	updateChecker->onLog = [](const QString &text) {
		pluginLog(PluginLogWarning, "%s", text.toUtf8().constData());
	};
	updateChecker->onResult = [banner = updateBanner](const UpdateInfo &info, bool newer) {
		if (banner)
			banner->showUpdate(info, newer);
	};
	updateBanner->onLater = [checker = updateChecker](const QString &shownVersion) {
		if (checker)
			checker->dismiss(shownVersion);
	};
}

void LumivexaDock::fillLayout()
{
	auto *layout = static_cast<QVBoxLayout *>(ui.dockWidget->layout());
	layout->addWidget(ui.topRow);
	layout->addWidget(updateBanner);
	layout->addWidget(ui.brandLabel);
	// Under the brand, above everything that changes with the session: a missing file matters signed in
	// or out.
	layout->addWidget(ui.missingFilesLine);
	layout->addWidget(ui.loginTitleRow);
	layout->addWidget(ui.usernameEdit);
	layout->addWidget(ui.passwordEdit);
	layout->addWidget(ui.loginButton);
	layout->addWidget(ui.statusLabel);
	layout->addWidget(ui.welcomeLabel);
	layout->addWidget(ui.productsMessageLabel);
	layout->addWidget(ui.retryButton);
	layout->addWidget(quotaStatus);
	layout->addWidget(ui.refreshButton);
	layout->addWidget(productList, 1);
	layout->addStretch();
}

QList<QWidget *> LumivexaDock::tabStops() const
{
	// The widgets were made in the order that styles them once, not in the order they are shown; the
	// keyboard follows the column from the top. The restore line's button is one of them, under the
	// banner: left out, it kept the place it was made at, after the whole list.
	QList<QWidget *> stops{ui.languageCombo, ui.logoutButton};
	for (QPushButton *button : updateBanner->findChildren<QPushButton *>())
		stops.append(button);
	for (QPushButton *button : ui.missingFilesLine->findChildren<QPushButton *>())
		stops.append(button);
	stops.append({ui.usernameEdit, ui.passwordEdit, ui.loginButton, ui.retryButton, ui.refreshButton});
	if (productList)
		stops.append(productList->tabStops());
	return stops;
}

void LumivexaDock::chainTabOrder()
{
	::chainTabOrder(tabStops());
	// OBS moves the dock between windows (docked, floating, docked again) after this; each move would
	// rotate the order.
	new TabOrderKeeper(ui.dockWidget, [this] { return tabStops(); });
}

void LumivexaDock::connectFlows()
{
	tokenProtector = makePlatformTokenProtector();
	tokenStore = std::make_unique<SessionTokenStore>(host.configPath(kSessionFileName), *tokenProtector);
	views = std::make_unique<DockViews>(ui, quotaStatus, productList, productPreviews);
	signIn = std::make_unique<SignInFlow>(*views, *tokenStore, ui.dockWidget);
	quotaStatus->onUnauthorized = [this] { signIn->showSessionExpired(); };
	ui.missingFilesLine->downloadsLeft = [quota = QPointer<QuotaStatus>(quotaStatus)] {
		if (!quota)
			return -1;
		const QuotaInfo &info = quota->quotaInfo();
		if (info.state != QuotaInfo::kLoaded || !info.enabled || info.unlimited)
			return -1;
		return int(std::clamp<std::int64_t>(info.remaining, 0, INT_MAX));
	};
	productDownloads->tokenProvider = [] { return sessionToken(); };
	productDownloads->sessionEpoch = [] { return ::sessionEpoch(); };
	productDownloads->onLoginRequired = [this] { signIn->showSessionExpired(); };
	productDownloads->onQuotaChanged = [quota = quotaStatus] {
		if (quota)
			quota->refresh();
	};

	QObject::connect(ui.refreshButton, &QPushButton::clicked, ui.dockWidget, [this] { signIn->refresh(); });
	QObject::connect(ui.retryButton, &QPushButton::clicked, ui.dockWidget, [this] { signIn->retry(); });
	// The sign-in and sign-out buttons stay enabled while they work (they keep the focus); a press then
	// does nothing.
	QObject::connect(ui.logoutButton, &QPushButton::clicked, ui.dockWidget, [this] {
		if (!isWorking(ui.logoutButton))
			signIn->signOut();
	});
	QObject::connect(ui.loginButton, &QPushButton::clicked, ui.dockWidget, [this] {
		if (!isWorking(ui.loginButton))
			signIn->signIn(ui.usernameEdit->text(), ui.passwordEdit->text());
	});
	// Enter in either field signs in, as the button would; nothing happens while a sign-in runs.
	for (LumivexaLineEdit *edit : {ui.usernameEdit.data(), ui.passwordEdit.data()})
		QObject::connect(edit, &QLineEdit::returnPressed, ui.loginButton, [button = ui.loginButton] {
			if (button->isEnabled() && button->isVisible() && !isWorking(button))
				button->click();
		});
}

void LumivexaDock::teardownForExit()
{
	if (tornDown)
		return;
	tornDown = true;
	// OBS still reports while it exits; nothing of the dock may hear it once the dock goes.
	if (objectIndex)
		objectIndex->stop();
	// The checker goes first, so that its timer is stopped and a request in flight aborted before the
	// widgets it reports to are gone.
	delete updateChecker;
	// Before the dock goes: it waits for its jobs, and nothing of it may call back into a dock that is
	// being destroyed.
	delete productDownloads;
	// Waits for its decode jobs while everything that asked for an image still exists.
	delete productPreviews;
	if (dockAdded) {
		// The frontend destroys the dock and with it every widget of ours.
		host.removeDock(kDockId);
		dockAdded = false;
	}
	delete ui.dockWidget;
	ui.networkManager = nullptr;
	passwordFilter.reset();
}

void LumivexaDock::unload()
{
	unloaded = true;
	if (!tornDown) {
		// Without an exit event (the dock was never shown, or the host went away first) only what we
		// still own is ours to delete; the frontend is not asked for anything any more.
		tornDown = true;
		if (!dockAdded)
			delete ui.dockWidget;
	}
	passwordFilter.reset();
	// The saved session stays on disk for the next start; only this run's copy is forgotten.
	endSession();
	pluginLog(PluginLogInfo, "plugin unloaded");
}

QWidget *LumivexaDock::widget() const
{
	return ui.dockWidget;
}

ProductDownloads *LumivexaDock::downloads() const
{
	return productDownloads;
}
