#include "uikit/DockQuestion.h"

#include "common/LanguageLocale.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

void askDockQuestion(QWidget *parent, const DockQuestionTexts &texts, bool rightToLeft, std::function<void()> confirmed)
{
	auto *box = new QMessageBox(parent);
	box->setObjectName(QStringLiteral("lumivexaQuestion"));
	box->setAttribute(Qt::WA_DeleteOnClose);
	box->setIcon(QMessageBox::Question);
	box->setWindowModality(Qt::WindowModal);
	box->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
	// A window of its own: the locale of the dock that asks does not reach it by itself.
	box->setLocale(languageLocale());
	// The question names what the streamer made and named: as written, never as markup.
	box->setTextFormat(Qt::PlainText);
	box->setText(texts.text);
	QPushButton *confirm = box->addButton(texts.confirm, QMessageBox::YesRole);
	confirm->setObjectName(QStringLiteral("lumivexaQuestionConfirm"));
	QPushButton *keep = box->addButton(texts.keep, QMessageBox::NoRole);
	keep->setObjectName(QStringLiteral("lumivexaQuestionKeep"));
	box->setDefaultButton(keep);
	box->setEscapeButton(keep);
	QObject::connect(box, &QMessageBox::finished, box, [box, confirm, confirmed = std::move(confirmed)] {
		if (box->clickedButton() == confirm && confirmed)
			confirmed();
	});
	box->open();
}
