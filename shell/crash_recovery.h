// Bringing the editor back when its web process dies.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace folvo::crash_recovery {

// The page registers, in the shell only, an async function under this name on its global
// object: called once the reloaded editor has finished loading, it resolves once the page's own
// start-up restore has ended and the page has said in its status line what happened.
inline constexpr const char* kPageHook = "__FOLVO_AFTER_RECOVERY__";

// When the web process of `view` ends abnormally, the editor is loaded again at the address it
// was on (with the document that was on show) and then the page's hook is called; the third time
// within a minute an error dialog over `window` offers to try again or to close instead.
void recover_from_crashes(WebKitWebView* view, GtkWindow* window);

}  // namespace folvo::crash_recovery
