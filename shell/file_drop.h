// Files dragged onto the window from another program. The web view shows such a drag to the page
// as text ("text/uri-list"), never as files the page could read; the shell takes the file from
// the toolkit's own view of the drop instead, admits exactly that file to the bridge's file scope
// (as a file named on the command line) and has the editor open it as a picked one.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/bridge.h"

namespace folvo::file_drop {

// The editor registers its opening under this name on its global object: a function of the
// dropped file's path (in the form command_line::page_path gives).
inline constexpr const char* kPageHook = "__FOLVO_OPEN_DROPPED_FILE__";

// From now on a drop on `view` whose first item is a local file opens that file in the editor,
// when the view shows the editor. A drop of anything else (a web link, text), one that starts in
// this program (from the page itself) or one on another page does nothing of the shell's; the
// page sees the drop as before. `bridge` must outlive `view`.
void open_dropped_files(WebKitWebView* view, bridge::Bridge& bridge);

}  // namespace folvo::file_drop
