// Keeps the main window on the app: where its web view may go and what it may save.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace folvo::view_guard {

// Every navigation of `view` is checked against the navigation policy (navigation_policy.h): a
// web link the user clicked opens in the user's browser, anything else that would leave the app
// is refused; no second window is ever made; a response the view cannot show (a download, a
// data file) is refused. The mouse's back and forward buttons do nothing.
void lock_navigation(WebKitWebView* view);

// The web context saves no download anywhere: the page hands files over through the bridge.
void refuse_downloads(WebKitWebContext* context);

}  // namespace folvo::view_guard
