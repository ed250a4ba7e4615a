#include "bridge/bridge.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "assets/app_origin.h"
#include "bridge/admission.h"
#include "bridge/json.h"
#include "bridge/large_buffer.h"
#include "bridge/random_token.h"
#include "bridge_startup_script.h"

namespace folvo::bridge {
namespace {

constexpr const char* kLabelKey = "folvo-window-label";
constexpr int kWorkers = 8;

// A memory stream that hands out at most kReplyChunkSize bytes per read (see transport.h).
struct ChunkedStream {
  GMemoryInputStream parent;
};
struct ChunkedStreamClass {
  GMemoryInputStreamClass parent;
};
G_DEFINE_TYPE(ChunkedStream, chunked_stream, G_TYPE_MEMORY_INPUT_STREAM)
gssize (*memory_read)(GInputStream*, void*, gsize, GCancellable*, GError**) = nullptr;
gssize chunked_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  return memory_read(stream, buffer, std::min<gsize>(count, kReplyChunkSize), cancellable, error);
}
void chunked_stream_class_init(ChunkedStreamClass* klass) {
  auto* stream_class = G_INPUT_STREAM_CLASS(klass);
  memory_read = stream_class->read_fn;
  stream_class->read_fn = chunked_read;
}
void chunked_stream_init(ChunkedStream*) {}

GBytes* bytes_of(std::shared_ptr<const std::string> data, std::size_t offset, std::size_t length) {
  auto* holder = new std::shared_ptr<const std::string>(std::move(data));
  return g_bytes_new_with_free_func(
      (*holder)->data() + offset, length,
      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, holder);
}

void finish(WebKitURISchemeRequest* request, bool ok, std::string_view content_type, GBytes* body,
            const std::vector<std::pair<std::string, std::string>>& extra_headers = {}) {
  auto* stream = G_INPUT_STREAM(g_object_new(chunked_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  // The engine reports 200 whatever the status unless a reason phrase comes with it.
  webkit_uri_scheme_response_set_status(response, ok ? 200 : 400, ok ? "OK" : "Bad Request");
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(assets::kAppOrigin).c_str());
  const std::string exposed = std::string(kReplyIdHeader) + ", " + std::string(kReplySizeHeader);
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", exposed.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The page reads the media type from the header list, which the call above does not fill.
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  for (const auto& [name, value] : extra_headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_text(WebKitURISchemeRequest* request, bool ok, std::string_view type, std::string text) {
  auto data = std::make_shared<const std::string>(std::move(text));
  const std::size_t size = data->size();
  GBytes* bytes = bytes_of(std::move(data), 0, size);
  finish(request, ok, type, bytes);
  g_bytes_unref(bytes);
}

std::string read_body(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  // The engine announces no length. Raw bytes come in pieces of at most kPieceSize: room for a
  // whole piece lets it arrive in one read, without growing the buffer on the way.
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  const bool bytes = type && g_ascii_strcasecmp(type, std::string(kBytesType).c_str()) == 0;
  reserve_large(body, bytes ? kPieceSize + 64 * 1024 : 64 * 1024);
  body.resize(body.capacity());
  std::size_t used = 0;
  for (;;) {
    if (used == body.size()) body.resize(used * 2);
    const gssize got = g_input_stream_read(stream, body.data() + used, body.size() - used, nullptr, nullptr);
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  body.resize(used);
  g_object_unref(stream);
  return body;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

struct Job {
  WebKitURISchemeRequest* request;  // owned reference
  Call call;
  Reply reply;
  PieceStore* pieces;
};

gboolean finish_job(gpointer data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  Reply& reply = job->reply;
  auto body = std::make_shared<const std::string>(std::move(reply.body));
  const std::size_t size = body->size();
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t first = size;
  if (reply.ok && reply.content_type == kBytesType && size > kPieceSize) {
    headers.emplace_back(std::string(kReplyIdHeader), job->pieces->keep_reply(body));
    headers.emplace_back(std::string(kReplySizeHeader), std::to_string(size));
    first = kPieceSize;
  }
  GBytes* bytes = bytes_of(std::move(body), 0, first);
  finish(job->request, reply.ok, reply.content_type, bytes, headers);
  g_bytes_unref(bytes);
  g_object_unref(job->request);
  return G_SOURCE_REMOVE;
}

std::string fill_in(std::string text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace

void Bridge::register_dialog_facility(std::unique_ptr<DialogPresenter> presenter) {
  dialogs_ = std::move(presenter);
}

void Bridge::register_file_access_facility() { facilities_.register_file_access(); }

void Bridge::prepare() {
  key_ = random_hex(32);
  workers_ = g_thread_pool_new(run_on_worker, this, kWorkers, FALSE, nullptr);
  if (dialogs_) facilities_.register_dialogs(*dialogs_);
}

void Bridge::serve(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_request, this, nullptr);
}

void Bridge::set_startup_file(const std::optional<std::string>& path, std::string page_path) {
  if (path) facilities_.scope().allow(*path);
  startup_file_ = std::move(page_path);
}

WebKitUserContentManager* Bridge::create_content_manager() const {
  std::string source = fill_in(std::string(kStartupScript), "@GLOBAL@", kGlobalName);
  source = fill_in(std::move(source), "@PIECE_SIZE@", std::to_string(kPieceSize));
  source = fill_in(std::move(source), "@KEY@", key_);
  source = fill_in(std::move(source), "@ORIGIN@", assets::kAppOrigin);
  // Last, so that a file name is never read as a placeholder.
  source = fill_in(std::move(source), "@STARTUP_FILE@", startup_file_ ? json_quote(*startup_file_) : "null");
  const std::string pattern = std::string(assets::kAppOrigin) + "/*";
  const gchar* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

void Bridge::attach(WebKitWebView* view, GtkWindow* window, std::string_view label) {
  g_object_set_data_full(G_OBJECT(view), kLabelKey, g_strndup(label.data(), label.size()), g_free);
  parent_ = window;
}

void Bridge::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Bridge*>(self)->handle(request);
}

void Bridge::handle(WebKitURISchemeRequest* request) {
  const auto target = parse_target(webkit_uri_scheme_request_get_path(request));
  if (!target || g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) {
    finish_text(request, false, kTextType, "unexpected invoke request");
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey)) : nullptr;
  const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const char* key = soup_message_headers_get_one(headers, std::string(kKeyHeader).c_str());
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  const Caller caller{key ? key : "", page_uri ? page_uri : "", origin ? origin : "", label ? label : ""};

  const auto* command = std::get_if<CommandTarget>(&*target);
  const std::string name = command ? command->command : webkit_uri_scheme_request_get_path(request);
  const auto refusal = command ? refuse_call(caller, key_, name) : refuse_caller(caller, key_, name);
  if (refusal) {
    finish_text(request, false, kTextType, *refusal);
    return;
  }

  if (const auto* piece = std::get_if<BodyPieceTarget>(&*target)) {
    pieces_.add_body_piece(piece->id, piece->index, read_body(request, headers));
    finish_text(request, true, kJsonType, "null");
    return;
  }
  if (const auto* piece = std::get_if<ReplyPieceTarget>(&*target)) {
    auto slice = pieces_.take_reply_piece(piece->id, piece->index);
    if (!slice) {
      finish_text(request, false, kTextType, "unknown reply piece");
      return;
    }
    GBytes* bytes = bytes_of(std::move(slice->reply), slice->offset, slice->length);
    finish(request, true, kBytesType, bytes);
    g_bytes_unref(bytes);
    return;
  }

  Call call;
  call.command = name;
  soup_message_headers_foreach(
      headers,
      [](const char* header, const char* value, gpointer data) {
        std::string lowered = lower(header);
        if (lowered == lower(std::string(kKeyHeader))) return;  // the key goes no further
        static_cast<Call*>(data)->headers.insert_or_assign(std::move(lowered), value);
      },
      &call);
  if (const auto type = call.headers.find("content-type"); type != call.headers.end()) {
    call.content_type = lower(type->second.substr(0, type->second.find(';')));
    while (!call.content_type.empty() && call.content_type.back() == ' ') call.content_type.pop_back();
  }
  call.body = read_body(request, headers);
  if (const auto id = call.headers.find(lower(std::string(kBodyIdHeader))); id != call.headers.end()) {
    const auto count = call.headers.find(lower(std::string(kBodyPiecesHeader)));
    const std::size_t pieces = count == call.headers.end() ? 0 : std::strtoul(count->second.c_str(), nullptr, 10);
    auto whole = pieces_.take_body(id->second, pieces, call.body);
    if (!whole) {
      finish_text(request, false, kTextType, "unexpected invoke body");
      return;
    }
    call.body = std::move(*whole);
  }
  auto* job = new Job{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(call), {}, &pieces_};
  g_thread_pool_push(workers_, job, nullptr);
}

void Bridge::run_on_worker(gpointer data, gpointer self) {
  auto* job = static_cast<Job*>(data);
  job->reply = static_cast<Bridge*>(self)->facilities_.run(job->call);
  g_idle_add_full(G_PRIORITY_DEFAULT, finish_job, job, nullptr);
}

}  // namespace folvo::bridge
