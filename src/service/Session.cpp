#include "service/Session.h"

namespace {
// User-interface thread only, like everything that reads them.
QString token;
std::uint64_t epoch = 0;
}

const QString &sessionToken()
{
	return token;
}

std::uint64_t sessionEpoch()
{
	return epoch;
}

void beginSession(const QString &newToken)
{
	token = newToken;
	++epoch;
}

void endSession()
{
	++epoch;
	token.clear();
}
