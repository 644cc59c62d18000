/*
 * Builds the banner hidden, fills it from an update record and hands a put-off version to its
 * callback. The shown version and the download address live in dynamic properties that
 * showUpdate() writes and the later steps read back, so a language switch or a click needs no
 * record.
 */
#include "update/UpdateBanner.h"

#include "common/Locale.h"
#include "uikit/PlainToolTip.h"
#include "uikit/DockButton.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Both rules match by the object name set in the constructor; changing it only there would lose
// the box.
constexpr char kStyle[] = "QFrame#lumivexaUpdateBanner { background: #151a17; border: 1px solid #3a443d; "
			  "border-radius: 7px; }"
			  "QFrame#lumivexaUpdateBanner QLabel { background: transparent; border: none; }";
constexpr char kTitleStyle[] = "color: #55ff22; font-weight: 700;";
// Two pixels less than it looks: the dock's buttons keep a border of two for the focus outline.
constexpr char kButtonStyle[] = "padding: 3px 6px; font-size: 13px;";
constexpr char kVersionProperty[] = "version";
constexpr char kDownloadUrlProperty[] = "downloadUrl";

QPushButton *makeButton(const char *name, QWidget *parent)
{
	QPushButton *button = makeDockButton(name, parent, EnterPresses::AsQtDecides);
	button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
	button->setStyleSheet(QString::fromLatin1(kButtonStyle));
	return button;
}

QLabel *makeLabel(const char *name, QWidget *parent)
{
	auto *label = new QLabel(parent);
	label->setObjectName(QString::fromLatin1(name));
	// Release notes come from the update record, so markup in them is shown as characters and not
	// rendered.
	label->setTextFormat(Qt::PlainText);
	label->setWordWrap(true);
	return label;
}
}

UpdateBanner::UpdateBanner(const QString &version, QWidget *parent) : QFrame(parent), installedVersion(version)
{
	setObjectName(QStringLiteral("lumivexaUpdateBanner"));
	setStyleSheet(QString::fromLatin1(kStyle));
	// An explicit hide keeps the banner closed when its parent is shown.
	hide();

	titleLabel = makeLabel("updateTitleLabel", this);
	titleLabel->setStyleSheet(QString::fromLatin1(kTitleStyle));
	versionLabel = makeLabel("updateVersionLabel", this);
	notesLabel = makeLabel("updateNotesLabel", this);
	notesLabel->hide();
	downloadButton = makeButton("updateDownloadButton", this);
	downloadButton->setAutoDefault(true);
	downloadButton->hide();
	connect(downloadButton, &QPushButton::clicked, this, [this] { openDownloadPage(); });
	laterButton = makeButton("updateLaterButton", this);
	connect(laterButton, &QPushButton::clicked, this, [this] { putOff(); });

	auto *layout = new QVBoxLayout(this);
	layout->setContentsMargins(10, 8, 10, 8);
	layout->setSpacing(6);
	layout->addWidget(titleLabel);
	layout->addWidget(versionLabel);
	layout->addWidget(notesLabel);
	auto *buttons = new QHBoxLayout();
	buttons->setSpacing(6);
	buttons->addWidget(downloadButton);
	buttons->addWidget(laterButton);
	buttons->addStretch(1);
	layout->addLayout(buttons);
}

UpdateBanner::~UpdateBanner() = default;

void UpdateBanner::showUpdate(const UpdateInfo &info, bool newer)
{
	// Stored before retranslate() runs, since that reads the version back from here.
	setProperty(kVersionProperty, info.version);
	downloadButton->setProperty(kDownloadUrlProperty, info.downloadUrl);
	downloadButton->setVisible(isTrustedLink(info.downloadUrl));

	// Line breaks and runs of blanks become single spaces, so blank notes end up empty and their
	// label hidden.
	const QString notes = info.releaseNotes.simplified();
	// Notes of 160 units stay whole; for 161, the first 157 are asked for and an ellipsis follows.
	// The tool tip gets the full text.
	if (notes.size() > kNotesLength)
		notesLabel->setText(leadingCharacters(notes, kNotesLength - 3) + QChar(0x2026));
	else
		notesLabel->setText(notes);
	setPlainToolTip(notesLabel, notes);
	notesLabel->setVisible(!notes.isEmpty());

	retranslate();
	// Comes last, so the banner appears with its texts in place; they are filled even when it
	// stays hidden.
	setVisible(newer);
}

void UpdateBanner::retranslate()
{
	const bool rightToLeft = isRightToLeftLanguage();
	setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
	// Without AlignAbsolute, Qt would mirror the right alignment in a right-to-left layout and put
	// the text back on the left.
	const Qt::Alignment alignment = (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter |
					Qt::AlignAbsolute;
	for (QLabel *label : {titleLabel, versionLabel, notesLabel})
		label->setAlignment(alignment);

	titleLabel->setText(localeText("Update.Available"));
	versionLabel->setText(localeText("Update.CurrentVersion").arg(installedVersion) + QLatin1Char('\n') +
			      localeText("Update.NewVersion").arg(property(kVersionProperty).toString()));
	downloadButton->setText(localeText("Update.Download"));
	downloadButton->setAccessibleDescription(
		localeText("Update.NewVersion").arg(property(kVersionProperty).toString()));
	laterButton->setText(localeText("Update.Later"));
}

void UpdateBanner::putOff()
{
	// Hidden before the callback, so that a showUpdate() called from it decides whether the banner
	// is visible.
	hide();
	if (onLater)
		onLater(property(kVersionProperty).toString());
}

void UpdateBanner::openDownloadPage()
{
	// Checked again here because this method can also be called while the button is hidden.
	const QUrl url = downloadButton->property(kDownloadUrlProperty).toUrl();
	if (isTrustedLink(url))
		QDesktopServices::openUrl(url);
}
