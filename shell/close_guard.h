// Closing the main window without losing the page's last edits: the page writes its library
// snapshots a moment after each change, so a close request first gives it a short, bounded time
// to write what is pending.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace folvo::close_guard {

// The page registers its flush under this name on its global object: an async function that
// writes what the page has pending.
inline constexpr const char* kPageHook = "__FOLVO_BEFORE_CLOSE__";
// How long the window stays on screen at most while the page writes: after that it is hidden,
// so closing feels immediate, and the process goes on waiting in the background.
inline constexpr guint kHideAfterMs = 1000;
// How long a close request waits for the page at most: writing a large document's last snapshot
// takes seconds.
inline constexpr guint kLimitMs = 4000;

// From now on a close request of `window` (its close button, the window manager) calls the
// page's hook in `view` and destroys the window once the hook's promise settles or kLimitMs have
// passed, whichever comes first; the window is hidden after kHideAfterMs. Without a hook the
// window closes at once (as soon as the web process has answered); a second close request while
// the window is still shown closes it at once. The page cannot keep the program running: a hook
// that throws, never settles, or a web process that is gone or hung only costs the time limit.
void guard(GtkWindow* window, WebKitWebView* view);

}  // namespace folvo::close_guard
