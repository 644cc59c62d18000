#include "plugin/LumivexaDock.h"

#include "plugin/DockStyle.h"
#include "plugin/Locale.h"
#include "plugin/LumivexaLineEdit.h"
#include "plugin/PluginHost.h"
#include "plugin/PluginLog.h"
#include "plugin/TextBinding.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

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

QPushButton *makeButton(const char *name, const char *key, QWidget *parent)
{
	auto *button = new QPushButton(localeText(key), parent);
	button->setObjectName(QString::fromLatin1(name));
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

	dockWidget = new QWidget();
	dockWidget->setObjectName(QStringLiteral("lumivexaDockContent"));
	dockWidget->setMinimumWidth(300);
	dockWidget->setLayoutDirection(Qt::RightToLeft);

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
	// handed over afterwards, every widget would be styled a second time on the move, which took more
	// than half of the module's start-up.
	if (!host.addDock(kDockId, kDockTitle, dockWidget)) {
		pluginLog(PluginLogError, "Failed to add Lumivexa dock");
		return false;
	}
	dockAdded = true;

	networkManager = new QNetworkAccessManager(dockWidget);

	auto *layout = new QVBoxLayout(dockWidget);
	layout->setContentsMargins(20, 20, 20, 20);
	layout->setSpacing(12);

	// Set before the children exist, so that none of them is styled twice.
	dockWidget->setStyleSheet(QString::fromLatin1(DockStyle::kDock));
	buildWidgets();
	buildTopRow();

	// Connected only now, so that choosing the saved language above did not count as a switch.
	QObject::connect(languageCombo, &QComboBox::currentIndexChanged, dockWidget,
			 [this](int index) { onLanguageChosen(index); });

	retranslateDock();
	fillLayout();

	pluginLog(PluginLogInfo, "Lumivexa dock added successfully");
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
	brandLabel = makeLabel("brandLabel", Qt::LeftToRight, Qt::AlignCenter, dockWidget);
	brandLabel->setText(QStringLiteral("Lumivexa"));
	brandLabel->setStyleSheet(QString::fromLatin1(DockStyle::kBrand));

	loginTitleRow = new QWidget(dockWidget);
	loginTitleRow->setObjectName(QStringLiteral("loginTitleRow"));
	loginTitleRow->setLayoutDirection(Qt::LeftToRight);
	loginTitleLabel =
		makeLabel("loginTitleLabel", Qt::RightToLeft, Qt::AlignRight | Qt::AlignVCenter, loginTitleRow);
	loginTitleLabel->setText(isolateBrand(localeText("Login.Title")));
	loginTitleLabel->setStyleSheet(QString::fromLatin1(DockStyle::kLoginTitle));
	auto *titleLayout = new QHBoxLayout(loginTitleRow);
	titleLayout->setContentsMargins(0, 0, 0, 0);
	titleLayout->setSpacing(0);
	titleLayout->addStretch();
	titleLayout->addWidget(loginTitleLabel);

	usernameEdit = new LumivexaLineEdit(dockWidget);
	usernameEdit->setObjectName(QStringLiteral("usernameEdit"));
	passwordEdit = new LumivexaLineEdit(dockWidget);
	passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
	passwordEdit->setEchoMode(QLineEdit::Password);
	usernameEdit->setHint(localeText("Login.Username"));
	passwordEdit->setHint(localeText("Login.Password"));
	for (LumivexaLineEdit *edit : {usernameEdit.data(), passwordEdit.data()}) {
		edit->setLayoutDirection(Qt::LeftToRight);
		edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
	}

	loginButton = makeButton("loginButton", "Login.Button", dockWidget);

	statusLabel = makeLabel("statusLabel", Qt::RightToLeft, Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute,
				dockWidget);
	statusLabel->setWordWrap(true);

	welcomeLabel = makeLabel("welcomeLabel", Qt::RightToLeft, Qt::AlignRight | Qt::AlignVCenter | Qt::AlignAbsolute,
				 dockWidget);
	welcomeLabel->setText(isolateBrand(localeText("Home.Welcome")));
	welcomeLabel->setStyleSheet(QString::fromLatin1(DockStyle::kWelcome));
	welcomeLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	welcomeLabel->hide();

	refreshButton = makeButton("refreshButton", "Gallery.Refresh", dockWidget);
	refreshButton->hide();
	retryButton = makeButton("retryButton", "Session.Retry", dockWidget);
	retryButton->hide();

	productsMessageLabel =
		makeLabel("productsMessageLabel", Qt::RightToLeft, Qt::AlignRight | Qt::AlignTop, dockWidget);
	productsMessageLabel->setWordWrap(true);
	productsMessageLabel->hide();
}

void LumivexaDock::buildTopRow()
{
	// Both widgets are born inside their row, so that nothing is moved (and styled again) afterwards.
	topRow = new QWidget(dockWidget);
	topRow->setObjectName(QStringLiteral("topRow"));
	topRow->setLayoutDirection(Qt::LeftToRight);

	languageCombo = new QComboBox(topRow);
	languageCombo->setObjectName(QStringLiteral("languageCombo"));
	// The names of the languages are written in their own script and never translated.
	languageCombo->addItem(QStringLiteral("فارسی"), QString::fromLatin1(kDefaultLanguage));
	languageCombo->addItem(QStringLiteral("English"), QString::fromLatin1(kEnglishLanguage));
	languageCombo->setCurrentIndex(currentLanguage() == QLatin1String(kEnglishLanguage) ? 1 : 0);
	languageCombo->setLayoutDirection(Qt::LeftToRight);
	languageCombo->setStyleSheet(QString::fromLatin1(DockStyle::kLanguageCombo));
	languageCombo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

	logoutButton = makeButton("logoutButton", "Logout.Button", topRow);
	logoutButton->hide();
	logoutButton->setStyleSheet(QString::fromLatin1(DockStyle::kLogoutButton));
	logoutButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

	// The chooser and the logout button share one row, so they share one height: the larger natural one.
	languageCombo->ensurePolished();
	logoutButton->ensurePolished();
	const int height = std::max(languageCombo->sizeHint().height(), logoutButton->sizeHint().height());
	languageCombo->setFixedHeight(height);
	logoutButton->setFixedHeight(height);

	auto *rowLayout = new QHBoxLayout(topRow);
	rowLayout->setContentsMargins(0, 0, 0, 0);
	rowLayout->setSpacing(8);
	rowLayout->addWidget(languageCombo);
	rowLayout->addStretch();
	rowLayout->addWidget(logoutButton);
}

void LumivexaDock::fillLayout()
{
	auto *layout = static_cast<QVBoxLayout *>(dockWidget->layout());
	layout->addWidget(topRow);
	layout->addWidget(brandLabel);
	layout->addWidget(loginTitleRow);
	layout->addWidget(usernameEdit);
	layout->addWidget(passwordEdit);
	layout->addWidget(loginButton);
	layout->addWidget(statusLabel);
	layout->addWidget(welcomeLabel);
	layout->addWidget(productsMessageLabel);
	layout->addWidget(retryButton);
	layout->addWidget(refreshButton);
	layout->addStretch();
}

void LumivexaDock::teardownForExit()
{
	if (tornDown)
		return;
	tornDown = true;
	if (dockAdded) {
		// The frontend destroys the dock and with it every widget of ours.
		host.removeDock(kDockId);
		dockAdded = false;
	}
	delete dockWidget;
	networkManager = nullptr;
}

void LumivexaDock::unload()
{
	unloaded = true;
	if (!tornDown) {
		// Without an exit event (the dock was never shown, or the host went away first) only what we
		// still own is ours to delete; the frontend is not asked for anything any more.
		tornDown = true;
		if (!dockAdded)
			delete dockWidget;
	}
	pluginLog(PluginLogInfo, "plugin unloaded");
}

QWidget *LumivexaDock::widget() const
{
	return dockWidget;
}
