// The one place that decides whether a run may start threads beside discovery (kelbo's printer
// of standard output and its copy of fw_all.bin while the firmware image is read).
#pragma once

#include <functional>

namespace kelbo {

// True unless the environment variable KELBO_HELPER_THREADS is 0: the switch that runs the plain
// path, everything on the run's own thread, which the tests run end to end as well. Where a
// thread is allowed but cannot be started (a limit on processes or on memory), the run goes on
// without it all the same. Decided at the first call.
bool helperThreadsAllowed();

// Runs `beside` on a helper thread while `here` runs on the caller's, and returns when both are
// done; where no helper thread may or can be had, runs `here`, then `beside`, on the caller's
// thread. An exception of `beside` (std::bad_alloc) reaches the caller after both are done.
void runBeside(const std::function<void()>& beside, const std::function<void()>& here);

}  // namespace kelbo
