// Serves the app protocol to a web context: each request is answered on a worker thread (a GTask)
// and its response finished on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "assets/asset_table.h"

namespace folvo::assets {

// Decides when a request is answered: given the request's address and the answering, it runs the
// answering at once or later, on the main thread. Unset, every request is answered at once.
using RequestGate = std::function<void(const std::string& url, std::function<void()> answer)>;

// Registers the app scheme on `context`. `table` and `policy` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable& table, const std::string& policy,
                         RequestGate gate = {});

// Lets a page of the app origin use storage, crypto and fetch as a secure, CORS-enabled origin.
void register_app_scheme_security(WebKitWebContext* context);

}  // namespace folvo::assets
