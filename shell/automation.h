// Test-only: lets WebKit's WebDriver drive the main window. Compiled only into the automation
// build of the program, never into the shipped one.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "assets/app_scheme.h"

namespace folvo::automation {

// Takes the automation switch out of the arguments after the program name; the rest are the
// program's own.
std::vector<std::string> take_arguments(std::vector<std::string> arguments);
bool requested();

// Allows automation on `context`; a session started by the driver gets the main window's view,
// which `*main_view` points at by the time the driver asks for it.
void enable(WebKitWebContext* context, WebKitWebView** main_view);

// The driver closes a session by closing its view: close the window with it.
void close_window_with_view(GtkWindow* window, WebKitWebView* view);

// Holds back requests of the app protocol whose path is a line of `directory`/hold (read at
// each request) until a file `directory`/release exists; the rest are answered at once. Tests
// stop the page's work at a known point with it.
assets::RequestGate hold_assets(std::string directory);

}  // namespace folvo::automation
