/*
 * Converts between Qt's types and the plain C++ of the data protection functions, passing input as
 * a view and copying output into a QByteArray.
 */
#include "account/WindowsTokenProtector.h"

#include "account/WindowsDataProtection.h"

#include <string>

namespace {
std::span<const unsigned char> bytesOf(const QByteArray &array)
{
	return {reinterpret_cast<const unsigned char *>(array.constData()), static_cast<size_t>(array.size())};
}
}

std::optional<QByteArray> WindowsTokenProtector::protect(const QByteArray &plain, const QString &description)
{
	// Named so that the pointer from c_str() stays valid during the call.
	const std::wstring wideDescription = description.toStdWString();
	const std::optional<std::vector<unsigned char>> blob =
		protectForCurrentUser(bytesOf(plain), wideDescription.c_str());
	if (!blob)
		return std::nullopt;
	return QByteArray(reinterpret_cast<const char *>(blob->data()), static_cast<qsizetype>(blob->size()));
}

std::optional<QByteArray> WindowsTokenProtector::unprotect(const QByteArray &blob)
{
	QByteArray plain;
	const bool opened = unprotectForCurrentUser(bytesOf(blob), [&plain](std::span<const unsigned char> bytes) {
		// A deep copy, as the span's memory is wiped soon after this returns. Empty plain bytes
		// still give a value, not nullopt.
		plain = QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
	});
	if (!opened)
		return std::nullopt;
	return plain;
}
