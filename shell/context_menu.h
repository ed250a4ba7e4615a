// The main view's context menu: what edits a field, nothing that would browse.
#pragma once

#include <webkit2/webkit2.h>

namespace folvo::context_menu {

// The context menu of `view` keeps only what edits a field (cut, copy, paste, select all,
// spelling), with separators only between kept items; a menu left empty is not shown.
void keep_editing_actions(WebKitWebView* view);

}  // namespace folvo::context_menu
