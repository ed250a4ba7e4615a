/*
 * Serves the bridge's URI scheme. Each POST is parsed into a target and admitted, then either
 * stored as a body piece, answered with a stored reply piece, or turned into a Job that runs a
 * facility command. A Job runs on a GTask worker thread once the slot limiter grants a ticket;
 * otherwise it waits in waiting_, which drains when a job ends and on a periodic sweep that also
 * drops idle pieces. A bytes reply longer than one piece stays in the piece store, and only its
 * first piece is sent. Dialog and print presenters must be registered before prepare, which
 * registers them and creates the key.
 */
#include "bridge/bridge.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>

#include "assets/app_origin.h"
#include "bridge/admission.h"
#include "bridge/json.h"
#include "bridge/large_buffer.h"
#include "bridge/random_token.h"
#include "bridge_startup_script.h"
#include "glib_ptr.h"

namespace folvo::bridge {
namespace {

// attach stores the window label on the view under this key, and handle reads it back to name the
// caller's window.
constexpr const char* kLabelKey = "folvo-window-label";
// How often the pieces left behind, and calls stuck in their slots, are looked for.
constexpr guint kSweepSeconds = 5;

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
  // class_init runs before any instance exists, so memory_read is set before chunked_read can run.
  memory_read = stream_class->read_fn;
  stream_class->read_fn = chunked_read;
}
void chunked_stream_init(ChunkedStream*) {}

// The heap copy of the shared_ptr keeps the string alive until the GBytes is freed. The GBytes
// covers `[offset, offset + length)` of it in place, so that range must lie within the string.
GBytes* bytes_of(std::shared_ptr<const std::string> data, std::size_t offset, std::size_t length) {
  auto* holder = new std::shared_ptr<const std::string>(std::move(data));
  return g_bytes_new_with_free_func((*holder)->data() + offset, length,
                                    [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                    holder);
}

void finish(WebKitURISchemeRequest* request, bool ok, std::string_view content_type, GBytes* body,
            const std::vector<std::pair<std::string, std::string>>& extra_headers = {}) {
  g_autoptr(GInputStream) stream = G_INPUT_STREAM(g_object_new(chunked_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), body);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  // The engine reports 200 whatever the status unless a reason phrase comes with it.
  webkit_uri_scheme_response_set_status(response, ok ? 200 : 400, ok ? "OK" : "Bad Request");
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Cross-origin reads of the answer are allowed for the app origin only.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(assets::kAppOrigin).c_str());
  const std::string exposed = std::string(kReplyIdHeader) + ", " + std::string(kReplySizeHeader);
  // Without this, page script could not read the reply id and size headers.
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", exposed.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The page reads the media type from the header list, which the call above does not fill.
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  for (const auto& [name, value] : extra_headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_text(WebKitURISchemeRequest* request, bool ok, std::string_view type, std::string text) {
  auto data = std::make_shared<const std::string>(std::move(text));
  const std::size_t size = data->size();
  g_autoptr(GBytes) bytes = bytes_of(std::move(data), 0, size);
  finish(request, ok, type, bytes);
}

// The request's body; fails when the body is longer than `limit` (nothing past the limit is read)
// or the stream fails. A failed read is never taken for the end.
Result<std::string> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  std::string body;
  g_autoptr(GInputStream) stream = webkit_uri_scheme_request_get_http_body(request);
  // No body stream counts as an empty body.
  if (!stream) return body;
  // The engine announces no length. Room for a whole piece lets a piece arrive in one read,
  // without growing the buffer on the way.
  reserve_large(body, std::min(limit, kPieceSize) + 64 * 1024);
  // Growing to the capacity makes all reserved room usable by reads.
  body.resize(body.capacity());
  std::size_t used = 0;
  for (;;) {
    if (used == body.size()) {
      if (used > limit) break;
      // Doubles, but never past `limit + 1`: one byte beyond the limit is enough to show the body
      // is too long.
      body.resize(std::min(used * 2, limit + 1));
    }
    g_autoptr(GError) error = nullptr;
    const gssize got = g_input_stream_read(stream, body.data() + used, body.size() - used, nullptr, &error);
    if (got < 0) return Failure{error->message};
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > limit) return Failure{"invoke body larger than " + std::to_string(limit) + " bytes"};
  body.resize(used);
  return body;
}

std::string lower(std::string text) {
  // Going through unsigned char keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The request's headers, names lower-cased, without the key; and the body's media type.
void take_headers(SoupMessageHeaders* headers, Call& call) {
  soup_message_headers_foreach(
      headers,
      [](const char* header, const char* value, gpointer data) {
        std::string lowered = lower(header);
        if (lowered == lower(std::string(kKeyHeader))) return;  // the key goes no further
        // insert_or_assign keeps the last value of a repeated header.
        static_cast<Call*>(data)->headers.insert_or_assign(std::move(lowered), value);
      },
      &call);
  if (const auto type = call.headers.find("content-type"); type != call.headers.end()) {
    // Parameters after ";" and trailing spaces are dropped, so "Application/Octet-Stream ; x=1"
    // becomes "application/octet-stream".
    call.content_type = lower(type->second.substr(0, type->second.find(';')));
    while (!call.content_type.empty() && call.content_type.back() == ' ') call.content_type.pop_back();
  }
}

std::string refusal_text(PieceStore::Added added) {
  switch (added) {
    case PieceStore::Added::kKept:
      break;
    case PieceStore::Added::kRepeated:
      return "unexpected invoke body";
    case PieceStore::Added::kTooManyPieces:
      return "invoke body too large";
    case PieceStore::Added::kTooManyBodies:
    case PieceStore::Added::kStoreFull:
      return "too many invoke bodies on their way";
  }
  // kKept yields empty text; callers only ask for the other values.
  return {};
}

std::string fill_in(std::string text, std::string_view placeholder, std::string_view value) {
  // The search resumes after the inserted value, so a value containing the placeholder is not
  // expanded again.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace

void Bridge::register_dialog_facility(std::unique_ptr<DialogPresenter> presenter) { dialogs_ = std::move(presenter); }

void Bridge::register_file_access_facility() { facilities_.register_file_access(); }

void Bridge::register_system_fonts_facility() { facilities_.register_system_fonts(); }

void Bridge::register_print_facility(std::unique_ptr<PrintPresenter> presenter) { printing_ = std::move(presenter); }

// The request is held by a reference; ticket stays 0 until start or start_waiting grants a slot.
struct Bridge::Job {
  GObjectPtr<WebKitURISchemeRequest> request;
  Call call;
  Bridge* bridge;
  std::uint64_t ticket = 0;
};

Bridge::Bridge() = default;
Bridge::~Bridge() = default;

Result<void> Bridge::prepare() {
  auto key = random_hex(32);
  // On failure nothing is registered and no sweep timer is started.
  if (!key) return std::move(key).failure();
  key_ = std::move(key).value();
  if (dialogs_) facilities_.register_dialogs(*dialogs_);
  if (printing_) facilities_.register_printing(*printing_);
  // The timer keeps a raw `this` and is not removed here, so the Bridge must outlive the main loop
  // that runs it.
  g_timeout_add_seconds(
      kSweepSeconds,
      [](gpointer self) -> gboolean {
        auto* bridge = static_cast<Bridge*>(self);
        bridge->pieces_.drop_idle();
        bridge->start_waiting();
        return G_SOURCE_CONTINUE;
      },
      this);
  return {};
}

void Bridge::serve(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), on_request, this, nullptr);
}

void Bridge::set_startup_file(const std::optional<std::string>& path, std::string page_path) {
  // The real path is allowed in the file scope; page_path is only what the page is told.
  if (path) facilities_.scope().allow(*path);
  startup_file_ = std::move(page_path);
}

void Bridge::admit_dropped_file(const std::string& path) { facilities_.scope().allow(path); }

WebKitUserContentManager* Bridge::create_content_manager() const {
  std::string source = fill_in(std::string(kStartupScript), "@GLOBAL@", kGlobalName);
  source = fill_in(std::move(source), "@PIECE_SIZE@", std::to_string(kPieceSize));
  source = fill_in(std::move(source), "@KEY@", key_);
  source = fill_in(std::move(source), "@ORIGIN@", assets::kAppOrigin);
  // Last, so that a file name is never read as a placeholder.
  source = fill_in(std::move(source), "@STARTUP_FILE@", startup_file_ ? json_quote(*startup_file_) : "null");
  // The script is injected into every frame, but only where the frame's URL matches the app
  // origin.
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
  // Each attach replaces parent_, so the last window attached is the parent.
  parent_ = window;
}

void Bridge::on_request(WebKitURISchemeRequest* request, gpointer self) { static_cast<Bridge*>(self)->handle(request); }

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
  // Missing values become empty, which admission refuses: no key, no origin, or a label that does
  // not match.
  const Caller caller{key ? key : "", page_uri ? page_uri : "", origin ? origin : "", label ? label : ""};

  const auto* command = std::get_if<CommandTarget>(&*target);
  const std::string name = command ? command->command : webkit_uri_scheme_request_get_path(request);
  // A piece request passes only the transport checks here; handle_body_piece checks the command
  // its header names.
  const auto admitted = command ? admit_call(caller, key_, name) : admit_caller(caller, key_, name);
  if (!admitted) {
    finish_text(request, false, kTextType, admitted.error());
    return;
  }

  if (const auto* piece = std::get_if<BodyPieceTarget>(&*target)) {
    handle_body_piece(request, caller, piece->id, piece->index);
    return;
  }
  if (const auto* piece = std::get_if<ReplyPieceTarget>(&*target)) {
    auto slice = pieces_.take_reply_piece(piece->id, piece->index);
    if (!slice) {
      finish_text(request, false, kTextType, "unknown reply piece");
      return;
    }
    g_autoptr(GBytes) bytes = bytes_of(std::move(slice->reply), slice->offset, slice->length);
    finish(request, true, kBytesType, bytes);
    return;
  }

  auto job = std::make_unique<Job>(Job{take_ref(request), {}, this});
  Call& call = job->call;
  call.command = name;
  take_headers(headers, call);
  const auto id = call.headers.find(lower(std::string(kBodyIdHeader)));
  // What the headers alone refuse is refused before the body is read.
  if (const auto early = facilities_.check_before_body(call); !early) {
    // take_body with count 0 drops the pieces already stored under this id.
    if (id != call.headers.end()) pieces_.take_body(id->second, 0, {});
    finish_text(request, false, kTextType, early.error());
    return;
  }
  std::size_t count = 1;
  if (id != call.headers.end()) {
    const auto pieces = call.headers.find(lower(std::string(kBodyPiecesHeader)));
    count = pieces == call.headers.end() ? 0 : std::strtoul(pieces->second.c_str(), nullptr, 10);
  }
  // Bytes may come whole in one request; the arguments of a call are JSON text, and short.
  const std::size_t limit = call.content_type != kBytesType ? kMaxJsonBodyBytes
                            : count > 1                     ? kPieceSize
                                                            : kMaxBodyBytes;
  auto body = count == 0 || count > kMaxBodyPieces ? Result<std::string>(Failure{"unexpected invoke body"})
                                                   : read_body(request, limit);
  if (!body) {
    if (id != call.headers.end()) pieces_.take_body(id->second, 0, {});  // drops what came ahead
    finish_text(request, false, kTextType, body.error());
    return;
  }
  call.body = std::move(body).value();
  if (id != call.headers.end()) {
    // The last piece arrives with the call itself; take_body joins it to the stored ones, or gives
    // nothing when the set is incomplete.
    auto whole = pieces_.take_body(id->second, count, call.body);
    if (!whole) {
      finish_text(request, false, kTextType, "unexpected invoke body");
      return;
    }
    call.body = std::move(*whole);
  }
  // These commands run outside the slots and the queue; the callback answers through answer. The
  // Job itself is freed when handle returns.
  if (facilities_.answers_later(call.command)) {
    std::shared_ptr<WebKitURISchemeRequest> waiting = std::move(job->request);
    facilities_.run_later(call, [this, waiting](Result<Reply> reply) { answer(waiting.get(), std::move(reply)); });
    return;
  }
  start(std::move(job));
}

void Bridge::handle_body_piece(WebKitURISchemeRequest* request, const Caller& caller, const std::string& id,
                               std::size_t index) {
  // A piece names its command and carries the command's headers, so that it is refused before it
  // is read when the command would be.
  Call call;
  take_headers(webkit_uri_scheme_request_get_http_headers(request), call);
  const auto named = call.headers.find(lower(std::string(kBodyCommandHeader)));
  if (named == call.headers.end()) {
    finish_text(request, false, kTextType, "unexpected invoke body");
    return;
  }
  call.command = named->second;
  // Admission, header checks, the read and the store step run in order, and the first refusal
  // stops the rest.
  auto taken = admit_call(caller, key_, call.command);
  if (taken) taken = facilities_.check_before_body(call);
  if (taken) {
    if (auto body = read_body(request, kPieceSize); !body) {
      taken = std::move(body).failure();
    } else if (const auto added = pieces_.add_body_piece(id, index, std::move(body).value());
               added != PieceStore::Added::kKept) {
      taken = Failure{refusal_text(added)};
    }
  }
  if (!taken) {
    pieces_.take_body(id, 0, {});  // a body that lost a piece is of no use
    finish_text(request, false, kTextType, taken.error());
    return;
  }
  // A stored piece is acknowledged with JSON null.
  finish_text(request, true, kJsonType, "null");
}

void Bridge::start(std::unique_ptr<Job> job) {
  // While jobs are waiting, a new job joins the end of the queue without asking for a slot, which
  // keeps calls in arrival order.
  const auto ticket = waiting_.empty() ? slots_.try_start() : std::nullopt;
  if (!ticket) {
    waiting_.push_back(std::move(job));
    return;
  }
  job->ticket = *ticket;
  run(std::move(job));
}

void Bridge::run(std::unique_ptr<Job> job) {
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, on_done, this);
  // The task now owns the Job and frees it with its task data after on_done.
  g_task_set_task_data(task, job.release(), [](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task, run_in_thread);
}

// Runs on a worker thread, so facilities_.run is called off the main thread. Only bad_alloc is
// turned into an error reply.
void Bridge::run_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  try {
    auto reply = std::make_unique<Result<Reply>>(job->bridge->facilities_.run(job->call));
    // The arguments are no longer needed: a large body goes before the reply travels.
    std::string().swap(job->call.body);
    g_task_return_pointer(task, reply.release(), [](gpointer p) { delete static_cast<Result<Reply>*>(p); });
  } catch (const std::bad_alloc&) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_NO_SPACE, "not enough memory for the call");
  }
}

// The slot is freed only after the answer is sent; the queue is then drained into the slots that
// are free.
void Bridge::on_done(GObject*, GAsyncResult* result, gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  GTask* task = G_TASK(result);
  auto* job = static_cast<Job*>(g_task_get_task_data(task));
  g_autoptr(GError) error = nullptr;
  std::unique_ptr<Result<Reply>> reply(static_cast<Result<Reply>*>(g_task_propagate_pointer(task, &error)));
  // A null reply means the task returned the error set by run_in_thread.
  bridge->answer(job->request.get(), reply ? std::move(*reply) : Failure{error->message});
  bridge->slots_.finish(job->ticket);
  bridge->start_waiting();
}

void Bridge::start_waiting() {
  while (!waiting_.empty()) {
    const auto ticket = slots_.try_start();
    if (!ticket) return;
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    next->ticket = *ticket;
    run(std::move(next));
  }
}

void Bridge::answer(WebKitURISchemeRequest* request, Result<Reply> reply) {
  if (!reply) {
    finish_text(request, false, kTextType, std::move(reply).failure().message);
    return;
  }
  auto body = std::make_shared<const std::string>(std::move(reply->body));
  const std::size_t size = body->size();
  std::vector<std::pair<std::string, std::string>> headers;
  // For example, a bytes reply of two and a half pieces is stored whole. The headers give its id
  // and size, and this answer carries the first kPieceSize bytes; the page fetches the rest as
  // reply pieces by that id.
  if (reply->content_type == kBytesType && size > kPieceSize) {
    auto id = pieces_.keep_reply(body);
    if (!id) {
      // When the store refuses to keep the reply, the refusal goes to the page as an error.
      finish_text(request, false, kTextType, id.error());
      return;
    }
    headers.emplace_back(std::string(kReplyIdHeader), std::move(*id));
    headers.emplace_back(std::string(kReplySizeHeader), std::to_string(size));
    // The first piece travels as a copy: the whole reply then lives only in the store, which
    // frees it when it drops it, however long the engine keeps this answer.
    body = std::make_shared<const std::string>(*body, 0, kPieceSize);
  }
  const std::size_t first = body->size();
  g_autoptr(GBytes) bytes = bytes_of(std::move(body), 0, first);
  finish(request, true, reply->content_type, bytes, headers);
}

}  // namespace folvo::bridge
