// Kills a process at a moment it does not choose: the work runs in a child
// over and over, and the parent sends SIGKILL once a given number of runs
// have finished, so the kill lands somewhere in the next one. For the
// whole-file write guarantee (the old file or the new one, whole).
#pragma once

#include <functional>

// Runs body(0), body(1), ... in a forked child, which reports each
// finished run over a pipe; once `runs` have finished the parent kills the
// child with SIGKILL and reaps it. Returns the runs the child reported
// (>= runs), or -1 when it ended before (or the deadline passed).
int test_killAfterRuns(const std::function<void(int)>& body, int runs);

// How many kill cycles a test runs: TOLV_KILL_CYCLES when set (the long
// loops, e.g. 200), else the test's own count.
int test_killCycles(int fallback);
