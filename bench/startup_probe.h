// Bench-only: prints "load-finished" on standard output when the view's first load finishes, then
// quits, so a script can time the start-up from outside.
#pragma once

#include <webkit2/webkit2.h>

namespace folvo {
void report_load_finished(WebKitWebView* view);
}
