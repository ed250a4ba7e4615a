// Serves the app protocol to a web context: each request is answered on a worker thread (a GTask)
// and its response finished on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "assets/asset_table.h"

namespace folvo::assets {

// Registers the app scheme on `context`. `table` and `policy` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable& table, const std::string& policy);

// Lets a page of the app origin use storage, crypto and fetch as a secure, CORS-enabled origin.
void register_app_scheme_security(WebKitWebContext* context);

}  // namespace folvo::assets
