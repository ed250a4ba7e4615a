// Bench-only: says on standard output when each phase of the start-up is reached, and
// "load-finished" when the view's first load finishes, then quits, so a script can time the
// start-up from outside. A phase is a line "phase NAME MICROSECONDS", the time read from the
// monotonic clock (the clock Node's process.hrtime reads), so the script can place it after the
// moment it started the process.
#pragma once

#include <webkit2/webkit2.h>

namespace folvo {
void report_phase(const char* name);
void report_load_finished(WebKitWebView* view);
}  // namespace folvo
