/*
 * Picks the token protector at compile time; any build without _WIN32 gets the Linux one with its
 * default paths.
 */
#include "account/PlatformTokenProtector.h"

#ifdef _WIN32
#include "account/WindowsTokenProtector.h"
#else
#include "account/LinuxTokenProtector.h"
#endif

std::unique_ptr<TokenProtector> makePlatformTokenProtector()
{
#ifdef _WIN32
	return std::make_unique<WindowsTokenProtector>();
#else
	return std::make_unique<LinuxTokenProtector>();
#endif
}
