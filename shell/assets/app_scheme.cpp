#include "assets/app_scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <memory>

#include "assets/app_origin.h"
#include "assets/asset_response.h"

namespace folvo::assets {
namespace {

struct Server {
  const AssetTable* table;
  const std::string* policy;
  GThreadPool* pool;
};

struct Job {
  WebKitURISchemeRequest* request;  // owned reference
  std::string url;
  const Server* server;
  AssetResponse response;

  ~Job() { g_object_unref(request); }
};

gboolean finish_on_main_thread(gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  auto* body = new std::string(std::move(job->response.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, length);
  const auto status = static_cast<guint>(job->response.status);
  webkit_uri_scheme_response_set_status(response, status, soup_status_get_phrase(status));
  // The web view takes the media type only from here, not from the header list.
  webkit_uri_scheme_response_set_content_type(response, job->response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : job->response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(job->request, response);
  return G_SOURCE_REMOVE;
}

void answer_on_worker(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  job->response = answer_request(job->url, *job->server->table, *job->server->policy);
  g_idle_add_full(G_PRIORITY_DEFAULT, finish_on_main_thread, job, nullptr);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* server = static_cast<Server*>(data);
  auto* job = new Job{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                      webkit_uri_scheme_request_get_uri(request), server, {}};
  g_thread_pool_push(server->pool, job, nullptr);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& table, const std::string& policy) {
  const int workers = static_cast<int>(std::max(2u, g_get_num_processors()));
  auto* server = new Server{&table, &policy, nullptr};
  server->pool = g_thread_pool_new(answer_on_worker, server, workers, FALSE, nullptr);
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), on_request, server, [](gpointer data) {
        auto* stopping = static_cast<Server*>(data);
        // Let requests in flight finish before the server goes away.
        g_thread_pool_free(stopping->pool, FALSE, TRUE);
        delete stopping;
      });
}

void register_app_scheme_security(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace folvo::assets
