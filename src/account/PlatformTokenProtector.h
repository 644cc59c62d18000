#pragma once

#include <memory>

class TokenProtector;

// The protection of the saved session for this operating system's current user.
std::unique_ptr<TokenProtector> makePlatformTokenProtector();
