#include "account/PlatformTokenProtector.h"

#include "account/LinuxTokenProtector.h"

std::unique_ptr<TokenProtector> makePlatformTokenProtector()
{
	// Windows keeps the session with the system's data protection; that build is not made yet.
	return std::make_unique<LinuxTokenProtector>();
}
