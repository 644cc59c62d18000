#pragma once

// Shortens the two time-outs of every preview fetch that starts afterwards, so that tests of stalled and
// dripping hosts need not wait the full time. Tests only: the plug-in itself never calls this. 0 restores
// a time-out's own value.
void setPreviewTimeoutsForTesting(int transferTimeoutMs, int wholeFetchTimeoutMs);

// Shortens the pause after a failure for every request made afterwards; 0 restores its own value.
void setPreviewRetryPauseForTesting(int pauseMs);
