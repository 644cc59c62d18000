#pragma once

#include <atomic>
#include <functional>

// Runs the hold on the decoding thread at the start of every decode job that starts afterwards, with the
// flag that tells the job to stop, so that a test can keep a decode running while the loader goes away.
// Tests only: the plug-in itself never calls this. An empty function removes the hold.
void setPreviewDecodeHoldForTesting(std::function<void(const std::atomic<bool> &stop)> hold);
