/*
 * Keeps a label's locale key and suffix in dynamic properties beside its text, so that a refresh
 * can look the key up in the current language and append the same suffix.
 */
#include "uikit/TextBinding.h"

#include "common/Locale.h"

#include <QLabel>
#include <QVariant>

void setBoundText(QLabel *label, const char *key, const QString &suffix)
{
	label->setProperty(kTextKeyProperty, QString::fromUtf8(key));
	label->setProperty(kTextSuffixProperty, suffix);
	label->setText(localeText(key) + suffix);
}

void refreshBoundText(QLabel *label)
{
	// A label never bound has no such property and reads as an empty key, just like a cleared one.
	const QString key = label->property(kTextKeyProperty).toString();
	if (key.isEmpty())
		return;
	label->setText(localeText(key.toUtf8().constData()) + label->property(kTextSuffixProperty).toString());
}

void clearBoundText(QLabel *label)
{
	label->setProperty(kTextKeyProperty, QString());
	label->setProperty(kTextSuffixProperty, QString());
}

QString isolateBrand(const QString &text)
{
	static const QString brand = QStringLiteral("Lumivexa");
	static const QString isolated = QChar(0x2066) + brand + QChar(0x2069);
	QString result = text;
	return result.replace(brand, isolated);
}
