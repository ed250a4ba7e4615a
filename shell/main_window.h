// The one main window and its web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app_context.h"
#include "assets/app_scheme.h"
#include "storage_quota.h"

namespace folvo {

struct MainWindow {
  GtkWindow* window;
  WebKitWebView* view;
};

// The web context that keeps its data in `data_directory` and serves the app protocol. The app
// origin may fill `origin_storage_share` of the volume that holds `data_directory`. Its network
// session reaches nothing but `dead_end_proxy` (network_seal.h), which refuses every connection.
// `gate` decides when each request of the app protocol is answered (at once when unset).
WebKitWebContext* create_web_context(const AppContext& context, const std::string& data_directory,
                                     const std::string& dead_end_proxy,
                                     double origin_storage_share = storage_quota::kOriginShare,
                                     assets::RequestGate gate = {});

// Creates, shows and centres the window, and starts loading the editor page. The web view takes
// its scripts from `content_manager` (a reference is taken).
MainWindow create_main_window(const AppContext& context, WebKitWebContext* web_context,
                              WebKitUserContentManager* content_manager, bool controlled_by_automation);

}  // namespace folvo
