/*
 * Serves the app scheme in three steps: on_request wraps each request in a Job owned by a GTask,
 * answer_in_thread builds the AssetResponse on a worker thread, and finish_on_main_thread hands it
 * to WebKit. One heap Server per registration holds the table, the policy and the gate, and each
 * Job copies it. With a gate set, the worker starts only when the gate calls its answer.
 */
#include "assets/app_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <new>
#include <utility>

#include "assets/app_origin.h"
#include "assets/asset_response.h"
#include "glib_ptr.h"

namespace folvo::assets {
namespace {

struct Server {
  const AssetTable* table;
  const std::string* policy;
  RequestGate gate;
};

struct Job {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string url;
  Server server;  // a copy: a request in flight may outlive the registration
};

// The task frees the returned response if it is never taken; running out of memory becomes an I/O
// error that reaches the web view as a failed request.
void answer_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto* job = static_cast<const Job*>(data);
  try {
    auto* response = new AssetResponse(answer_request(job->url, *job->server.table, *job->server.policy));
    g_task_return_pointer(task, response, [](gpointer p) { delete static_cast<AssetResponse*>(p); });
  } catch (const std::bad_alloc&) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NO_SPACE, "not enough memory for %s", job->url.c_str());
  }
}

// Called in the main context the task was created in; from here the unique_ptr owns the result.
void finish_on_main_thread(GObject*, GAsyncResult* result, gpointer) {
  GTask* task = G_TASK(result);
  const auto* job = static_cast<const Job*>(g_task_get_task_data(task));
  g_autoptr(GError) error = nullptr;
  std::unique_ptr<AssetResponse> answer(static_cast<AssetResponse*>(g_task_propagate_pointer(task, &error)));
  if (!answer) {
    webkit_uri_scheme_request_finish_error(job->request.get(), error);
    return;
  }
  // Moved to the heap so the bytes object can use it without a copy and delete it with its last
  // reference.
  auto* body = new std::string(std::move(answer->body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, length);
  const auto status = static_cast<guint>(answer->status);
  // The reason phrase is libsoup's standard one for the code.
  webkit_uri_scheme_response_set_status(response, status, soup_status_get_phrase(status));
  // The web view takes the media type only from here, not from the header list.
  webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(job->request.get(), response);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* server = static_cast<const Server*>(data);
  // The request reference keeps it valid while its answer is computed or held back.
  auto* job = new Job{take_ref(request), webkit_uri_scheme_request_get_uri(request), *server};
  GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, finish_on_main_thread, nullptr));
  g_task_set_task_data(task.get(), job, [](gpointer p) { delete static_cast<Job*>(p); });
  if (!server->gate) {
    g_task_run_in_thread(task.get(), answer_in_thread);
    return;
  }
  // std::function must be copyable but the task pointer is move-only, so the task is shared; until
  // the gate answers, this copy keeps the task and its Job alive.
  auto shared = std::make_shared<GObjectPtr<GTask>>(std::move(task));
  server->gate(job->url, [shared] { g_task_run_in_thread(shared->get(), answer_in_thread); });
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetTable& table, const std::string& policy,
                         RequestGate gate) {
  const std::string scheme(kAppScheme);
  // The context frees the Server through the destroy callback when it drops the handler.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         new Server{&table, &policy, std::move(gate)},
                                         [](gpointer data) { delete static_cast<Server*>(data); });
}

void register_app_scheme_security(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  const std::string scheme(kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace folvo::assets
