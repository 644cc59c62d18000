#pragma once

#include <QString>

#include <cstdint>

// The signed-in session of this run, shared by every request that needs the token. The epoch moves at
// every sign-in, restore, sign-out, expiry and unload; a reply handler that must not outlive its session
// records the epoch when it sends and does nothing when the epoch has moved on.

// The access token; empty when nobody is signed in.
const QString &sessionToken();
std::uint64_t sessionEpoch();

// A sign-in or a restore succeeded with this token.
void beginSession(const QString &token);
// The session ended (expiry, sign-out, unload): the token is forgotten in memory only.
void endSession();
