/*
 * Wraps the two data protection calls of Windows. Input spans become DATA_BLOB views without
 * copying, and the system's output lives in a SystemBuffer, whose destructor wipes and frees it on
 * every way out. Protecting returns a copy of the blob; unprotecting lends the bytes to the
 * receiver.
 */
#include "account/WindowsDataProtection.h"

#include <windows.h>
#include <dpapi.h>

#include <limits>

namespace {

// The buffers that the data protection calls allocate; wiped before they go back, since an unprotected
// buffer holds the plain bytes.
class SystemBuffer {
public:
	SystemBuffer() = default;
	SystemBuffer(const SystemBuffer &) = delete;
	SystemBuffer &operator=(const SystemBuffer &) = delete;
	~SystemBuffer()
	{
		// Null when no call has filled the blob. SecureZeroMemory is used because a plain memset
		// before a free may be optimised away.
		if (blob.pbData) {
			SecureZeroMemory(blob.pbData, blob.cbData);
			LocalFree(blob.pbData);
		}
	}
	DATA_BLOB *out() { return &blob; }
	std::span<const unsigned char> bytes() const { return {blob.pbData, blob.cbData}; }

private:
	DATA_BLOB blob{0, nullptr};
};

// The calls want a buffer even for no bytes at all.
bool inputBlob(std::span<const unsigned char> bytes, DATA_BLOB &blob)
{
	// Static because the blob's pointer is used after this function returns.
	static BYTE none = 0;
	// DWORD has 32 bits: a size of 4294967297 would otherwise be cast to 1.
	if (bytes.size() > std::numeric_limits<DWORD>::max())
		return false;
	blob.cbData = static_cast<DWORD>(bytes.size());
	blob.pbData = bytes.empty() ? &none : const_cast<BYTE *>(bytes.data());
	return true;
}

} // namespace

std::optional<std::vector<unsigned char>> protectForCurrentUser(std::span<const unsigned char> plain,
								const wchar_t *description)
{
	DATA_BLOB in;
	if (!inputBlob(plain, in))
		return std::nullopt;
	SystemBuffer protectedBlob;
	if (!CryptProtectData(&in, description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
			      protectedBlob.out()))
		return std::nullopt;
	const std::span<const unsigned char> bytes = protectedBlob.bytes();
	return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

bool unprotectForCurrentUser(std::span<const unsigned char> blob,
			     const std::function<void(std::span<const unsigned char>)> &receive)
{
	DATA_BLOB in;
	if (blob.empty() || !inputBlob(blob, in))
		return false;
	SystemBuffer plain;
	if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, plain.out()))
		return false;
	// The span dies with plain on return, so the receiver must not keep it.
	receive(plain.bytes());
	return true;
}
