#pragma once

#include "service/ServiceReply.h"

#include <optional>

// Replaces the time limits of every request sent from now on, so that a test of a dripping service
// need not wait real minutes; std::nullopt restores the limits of the build. Tests only: the plug-in
// itself never calls this.
void setServiceTimeLimitsForTesting(const std::optional<ServiceTimeLimits> &limits);
