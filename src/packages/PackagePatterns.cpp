/*
 * Builds the regular expressions for product keys, device names and hashes, and applies them
 * either to a whole text or anywhere in it.
 */
#include "packages/PackagePatterns.h"

namespace {

QRegularExpression compiled(const char *pattern, QRegularExpression::PatternOptions options)
{
	QRegularExpression expression(QString::fromLatin1(pattern), options);
	// Compiling now means that later matches only read the shared pattern, from any thread.
	expression.optimize();
	return expression;
}

} // namespace

namespace PackagePatterns {

const QRegularExpression &productKey()
{
	static const QRegularExpression pattern =
		compiled("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$", QRegularExpression::NoPatternOption);
	return pattern;
}

const QRegularExpression &reservedDevice()
{
	// A dot or the end must follow the device name: "con" and "COM1.txt" match, "console" and
	// "COM10" do not.
	static const QRegularExpression pattern =
		compiled("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(?:\\.|$)", QRegularExpression::CaseInsensitiveOption);
	return pattern;
}

const QRegularExpression &sha256Hex()
{
	static const QRegularExpression pattern = compiled("^[a-f0-9]{64}$", QRegularExpression::NoPatternOption);
	return pattern;
}

bool matchesWhole(const QRegularExpression &pattern, QStringView text)
{
	const QRegularExpressionMatch match = pattern.matchView(text);
	// For 64 hex digits and a line feed, "$" lets the match succeed with length 64, but the text
	// has 65 characters, so it is refused.
	return match.hasMatch() && match.capturedStart(0) == 0 && match.capturedLength(0) == text.size();
}

bool matchesAny(const QRegularExpression &pattern, QStringView text)
{
	return pattern.matchView(text).hasMatch();
}

}
