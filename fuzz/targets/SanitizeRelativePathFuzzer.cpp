// Relative paths from outside, as sanitizeRelativePath receives them: a name refused is empty, and a
// name accepted is one that the file system takes literally, below the folder it is joined to.

#include "FuzzCheck.h"

#include "packages/SafePaths.h"

#include <QByteArrayView>
#include <QDir>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <cstring>

namespace {

constexpr qsizetype kLongestPath = 1024;

bool isForbiddenCharacter(QChar c)
{
	return c.unicode() < 32 || QStringView(u":<>\"|?*").contains(c);
}

// Device names that Windows resolves whatever the folder, with or without an extension. They are
// spelt in ASCII, so only ASCII letters are folded here.
bool isReservedDevice(QStringView segment)
{
	const qsizetype dot = segment.indexOf(u'.');
	QString base = segment.left(dot < 0 ? segment.size() : dot).toString();
	for (QChar &c : base) {
		if (c >= u'a' && c <= u'z')
			c = QChar(c.unicode() - u'a' + u'A');
	}
	if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL")
		return true;
	return base.size() == 4 && (base.startsWith(u"COM") || base.startsWith(u"LPT")) && base[3] >= u'0' &&
	       base[3] <= u'9';
}

void checkSegment(QStringView segment)
{
	FUZZ_CHECK(!segment.isEmpty());
	FUZZ_CHECK(segment != u"." && segment != u"..");
	FUZZ_CHECK(!segment.endsWith(u'.') && !segment.endsWith(u' '));
	FUZZ_CHECK(!isReservedDevice(segment));
	for (QChar c : segment)
		FUZZ_CHECK(!isForbiddenCharacter(c));
}

void checkPath(const QString &input)
{
	const QString result = sanitizeRelativePath(input);
	if (result.isEmpty())
		return;

	// An accepted path is the input itself with forward slashes and without one trailing slash.
	QString expected = input;
	expected.replace(u'\\', u'/');
	if (expected.endsWith(u'/'))
		expected.chop(1);
	FUZZ_CHECK(result == expected);

	FUZZ_CHECK(!result.contains(u'\\'));
	FUZZ_CHECK(!result.startsWith(u'/') && !result.endsWith(u'/'));
	FUZZ_CHECK(result.size() <= kLongestPath);
	for (const QStringView segment : QStringView(result).split(u'/'))
		checkSegment(segment);

	FUZZ_CHECK(sanitizeRelativePath(result) == result);
	// Joined to a folder, nothing is left for path cleaning to resolve: the path stays below it.
	const QString joined = QStringLiteral("/products/") + result;
	FUZZ_CHECK(QDir::cleanPath(joined) == joined);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Names decoded from UTF-8, as archive entries and JSON texts arrive.
	checkPath(QString::fromUtf8(QByteArrayView(data, qsizetype(size))));
	// The same bytes as raw UTF-16 code units, so that lone surrogates and every control unit occur too.
	if (size >= sizeof(char16_t)) {
		QString units(qsizetype(size / sizeof(char16_t)), Qt::Uninitialized);
		std::memcpy(units.data(), data, size_t(units.size()) * sizeof(char16_t));
		checkPath(units);
	}
	return 0;
}
