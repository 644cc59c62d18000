#pragma once

#include "dock/DockWidgets.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class DockViews;
class ObsObjectIndex;
class PasswordAccessibilityFilter;
class PluginHost;
class ProductDownloads;
class ProductList;
class ProductPreviews;
class QuotaStatus;
class SessionTokenStore;
class SignInFlow;
class TokenProtector;
class UpdateBanner;
class UpdateChecker;
class LumivexaLineEdit;
class QComboBox;
class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QWidget;

// The module's one dock and everything that lives as long as it: built at module load, handed to the
// OBS frontend, taken down when OBS exits. Every member points into the dock's widget tree, which the
// frontend destroys, hence the guarded pointers.
class LumivexaDock {
public:
	static constexpr char kDockId[] = "lumivexa-dock";
	static constexpr char kDockTitle[] = "Lumivexa";
	static constexpr char kSettingsFile[] = "settings.ini";

	explicit LumivexaDock(PluginHost &host);
	~LumivexaDock();

	LumivexaDock(const LumivexaDock &) = delete;
	LumivexaDock &operator=(const LumivexaDock &) = delete;

	// Builds the dock and hands it to the frontend; false when the frontend refused it.
	bool load();
	// Takes down what needs the frontend while it still exists (OBS's exit event).
	void teardownForExit();
	// The module's unload: what is still safe once the main window is gone.
	void unload();

	// Applies the current language to every text, direction and alignment of the dock.
	void retranslateDock();
	// The language chooser's handler: switch, re-translate and remember the choice.
	void onLanguageChosen(int index);

	QWidget *widget() const;
	// The module's one way to product files; null before load and after the exit.
	ProductDownloads *downloads() const;

private:
	void readLanguageSetting();
	void reloadLocale();
	void buildWidgets();
	void buildTopRow();
	void fillLayout();
	// Every widget that Tab stops at, in reading order: the header's, then the list's.
	QList<QWidget *> tabStops() const;
	void chainTabOrder();
	void connectFlows();
	void buildUpdateNotice();

	PluginHost &host;
	QString settingsPath;
	bool dockAdded = false;
	bool tornDown = false;
	bool unloaded = false;

	DockWidgets ui;
	QPointer<QuotaStatus> quotaStatus;
	QPointer<ProductList> productList;
	QPointer<ProductDownloads> productDownloads;
	QPointer<UpdateBanner> updateBanner;
	QPointer<UpdateChecker> updateChecker;
	QPointer<ProductPreviews> productPreviews;
	std::unique_ptr<TokenProtector> tokenProtector;
	std::unique_ptr<SessionTokenStore> tokenStore;
	std::unique_ptr<DockViews> views;
	std::unique_ptr<SignInFlow> signIn;
	// What the dock put into OBS, for the component rows; follows OBS until the exit event.
	std::unique_ptr<ObsObjectIndex> objectIndex;
	// Keeps the password out of every accessibility event while the dock lives.
	std::unique_ptr<PasswordAccessibilityFilter> passwordFilter;
};
