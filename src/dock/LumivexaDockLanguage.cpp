// The dock's language: re-translation of every widget and the switch in the language chooser.

#include "dock/LumivexaDock.h"

#include "catalogue/ProductList.h"
#include "quota/QuotaStatus.h"
#include "panel/MissingFilesLine.h"

#include "uikit/ChooserLabel.h"
#include "common/LanguageLocale.h"
#include "common/Locale.h"
#include "uikit/LumivexaLineEdit.h"
#include "common/PluginLog.h"
#include "uikit/StatusLabel.h"
#include "uikit/TextBinding.h"
#include "uikit/WindowLocale.h"
#include "uikit/PlainToolTip.h"
#include "update/UpdateBanner.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

void LumivexaDock::retranslateDock()
{
	const bool isFa = isRightToLeftLanguage();
	const Qt::LayoutDirection direction = isFa ? Qt::RightToLeft : Qt::LeftToRight;
	// Absolute: a plain label mirrors a right or left alignment whenever its text runs right to left,
	// which would put a Persian message at the left edge.
	const Qt::Alignment side = (isFa ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;

	updateBanner->retranslate();
	ui.dockWidget->setLayoutDirection(direction);
	setLocaleWithWindows(ui.dockWidget, languageLocale());
	// The row itself stays left to right; its layout runs from the right in Persian, so the chooser
	// sits at the right edge and the logout button at the left edge.
	static_cast<QBoxLayout *>(ui.topRow->layout())
		->setDirection(isFa ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight);
	ui.logoutButton->setLayoutDirection(direction);
	// A stretch followed by the title: the opposite direction puts the title at the language's edge.
	ui.loginTitleRow->setLayoutDirection(isFa ? Qt::LeftToRight : Qt::RightToLeft);

	const struct {
		QLabel *label;
		Qt::Alignment alignment;
	} labels[] = {
		{ui.loginTitleLabel, side | Qt::AlignVCenter},
		{ui.statusLabel, side | Qt::AlignVCenter},
		{ui.welcomeLabel, side | Qt::AlignVCenter},
		{ui.productsMessageLabel, side | Qt::AlignTop},
	};
	for (const auto &entry : labels) {
		entry.label->setLayoutDirection(direction);
		entry.label->setAlignment(entry.alignment);
	}
	ui.statusLabel->retranslate(isFa);
	ui.productsMessageLabel->retranslate(isFa);

	ui.loginTitleLabel->setText(isolateBrand(localeText("Login.Title")));
	ui.welcomeLabel->setText(isolateBrand(localeText("Home.Welcome")));

	ui.usernameEdit->setHint(localeText("Login.Username"));
	ui.passwordEdit->setHint(localeText("Login.Password"));

	ui.loginButton->setText(localeText("Login.Button"));
	ui.logoutButton->setText(localeText("Logout.Button"));
	ui.refreshButton->setText(localeText("Gallery.Refresh"));
	ui.refreshButton->setLayoutDirection(direction);
	ui.retryButton->setText(localeText("Session.Retry"));

	productList->retranslate();
	ui.missingFilesLine->retranslate(isFa);
	quotaStatus->render();

	const QString languageLabel = localeText("Language.Label");
	setChooserLabel(ui.languageCombo, languageLabel);
	setPlainToolTip(ui.languageCombo, languageLabel);
}

void LumivexaDock::onLanguageChosen(int index)
{
	setCurrentLanguage(ui.languageCombo->itemData(index).toString());
	reloadLocale();
	retranslateDock();

	if (settingsPath.isEmpty())
		return;
	QSettings settings(settingsPath, QSettings::IniFormat);
	settings.setValue(QStringLiteral("language"), currentLanguage());
	settings.sync();
	if (settings.status() != QSettings::NoError)
		pluginLog(PluginLogWarning, "Could not save Lumivexa language preference");
}
