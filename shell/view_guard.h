// Keeps the main window on the app: where its web view may go, what its context menu offers,
// and bringing the editor back when the web process dies.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace folvo::view_guard {

// Every navigation of `view` is checked against the navigation policy (navigation_policy.h): a
// web link the user clicked opens in the user's browser, anything else that would leave the app
// is refused; no second window is ever made; a response the view cannot show (a download, a
// data file) is refused. The context menu keeps only what edits a field (cut, copy, paste,
// select all, spelling), and the mouse's back and forward buttons do nothing.
void lock_navigation(WebKitWebView* view);

// The web context saves no download anywhere: the page hands files over through the bridge.
void refuse_downloads(WebKitWebContext* context);

// When the web process of `view` ends abnormally, the editor is loaded again with the document
// that was on show and the status line says what happened; the third time within a minute an
// error dialog over `window` offers to try again or to close instead.
void recover_from_crashes(WebKitWebView* view, GtkWindow* window);

}  // namespace folvo::view_guard
