#include "packages/ProductVersion.h"

#include <QStringList>

#include <optional>

namespace {
// The numbers of a version text without their leading zeros; none when the text is not dotted numbers.
std::optional<QStringList> versionNumbers(const QString &text)
{
	if (text.isEmpty())
		return std::nullopt;
	QStringList numbers = text.split(QLatin1Char('.'));
	for (QString &number : numbers) {
		if (number.isEmpty())
			return std::nullopt;
		for (const QChar character : number) {
			if (character < QLatin1Char('0') || character > QLatin1Char('9'))
				return std::nullopt;
		}
		// Compared as text of equal form, a number of any length orders as its value.
		qsizetype zeros = 0;
		while (zeros < number.size() - 1 && number.at(zeros) == QLatin1Char('0'))
			++zeros;
		number.remove(0, zeros);
	}
	return numbers;
}

int compareNumbers(const QString &left, const QString &right)
{
	if (left.size() != right.size())
		return left.size() < right.size() ? -1 : 1;
	return left.compare(right);
}
}

bool isLaterProductVersion(const QString &listed, const QString &recorded)
{
	const std::optional<QStringList> later = versionNumbers(listed);
	const std::optional<QStringList> earlier = versionNumbers(recorded);
	if (!later || !earlier)
		return false;
	const qsizetype count = qMax(later->size(), earlier->size());
	const QString zero = QStringLiteral("0");
	for (qsizetype index = 0; index < count; ++index) {
		const int order = compareNumbers(later->value(index, zero), earlier->value(index, zero));
		if (order != 0)
			return order > 0;
	}
	return false;
}
