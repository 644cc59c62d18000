#pragma once

#include <QPointer>

class LumivexaLineEdit;
class MissingFilesLine;
class QComboBox;
class QLabel;
class QNetworkAccessManager;
class QPushButton;
class StatusLabel;
class QWidget;

// The dock's own widgets, as its views show and hide them. The frontend destroys the dock and
// everything in it, so every pointer is a guarded one.
struct DockWidgets {
	QPointer<QWidget> dockWidget;
	QPointer<QNetworkAccessManager> networkManager;

	QPointer<QWidget> topRow;
	QPointer<QComboBox> languageCombo;
	QPointer<QPushButton> logoutButton;
	QPointer<QLabel> brandLabel;
	QPointer<QWidget> loginTitleRow;
	QPointer<QLabel> loginTitleLabel;
	QPointer<LumivexaLineEdit> usernameEdit;
	QPointer<LumivexaLineEdit> passwordEdit;
	QPointer<QPushButton> loginButton;
	QPointer<StatusLabel> statusLabel;
	QPointer<QLabel> welcomeLabel;
	QPointer<StatusLabel> productsMessageLabel;
	QPointer<QPushButton> retryButton;
	QPointer<QPushButton> refreshButton;
	QPointer<MissingFilesLine> missingFilesLine;
};
