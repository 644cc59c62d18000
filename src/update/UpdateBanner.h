#pragma once

#include "update/UpdateInfo.h"

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// The dock's notice of a newer plug-in: a framed box with a title, the installed and the new version,
// short release notes, a button that opens the download page in the user's browser and one that puts the
// update off. Hidden until a check reports a newer version.
class UpdateBanner : public QFrame {
public:
	static constexpr qsizetype kNotesLength = 160;

	UpdateBanner(const QString &installedVersion, QWidget *parent);
	~UpdateBanner() override;

	// Shows the record when newer is true, hides the banner otherwise; the checker's result callback.
	void showUpdate(const UpdateInfo &info, bool newer);
	// Applies the current language to the texts, the direction and the alignments.
	void retranslate();
	// Opens the shown download page, only when it is a trusted link.
	void openDownloadPage();
	// Hides the banner and hands the shown version to onLater, which keeps it put off.
	void putOff();

	// Called with the shown version when the streamer puts the update off; may be empty.
	std::function<void(const QString &version)> onLater;

private:
	QString installedVersion;
	QLabel *titleLabel = nullptr;
	QLabel *versionLabel = nullptr;
	QLabel *notesLabel = nullptr;
	QPushButton *downloadButton = nullptr;
	QPushButton *laterButton = nullptr;
};
