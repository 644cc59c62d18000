#include "uikit/ChooserLabel.h"

#include <QComboBox>
#include <QLabel>

void setChooserLabel(QComboBox *chooser, const QString &text)
{
	chooser->setAccessibleName(text);
	QWidget *parent = chooser->parentWidget();
	if (!parent)
		return;
	// The bridge looks for the label among the chooser's siblings.
	QLabel *label = nullptr;
	for (QLabel *sibling : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
		if (sibling->buddy() == chooser)
			label = sibling;
	}
	if (!label) {
		label = new QLabel(parent);
		label->setObjectName(chooser->objectName() + QStringLiteral("Label"));
		label->setBuddy(chooser);
		label->hide();
	}
	// A buddy's text is read for a mnemonic: an ampersand of the text stays one.
	label->setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
}
