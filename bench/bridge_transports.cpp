// The transports considered for the bridge, side by side in one bare WebKitGTK window: how fast
// 100 MiB travel from the UI process to a page and back on a custom scheme (one reply or request
// for everything, or 2 MiB pieces; replies read by the engine in 8 KiB or in 3840-byte blocks)
// and as the reply of a script message. bench/bridge.mjs measures the bridge itself.
// Usage: xvfb-run -a build/bench/bridge-transports [runs]
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The page's N and PIECE must match these: the page checks that every transfer adds up to kSize,
// and piece transfers take kSize / kPiece = 50 requests.
constexpr std::size_t kSize = 100u * 1024 * 1024;
constexpr std::size_t kPiece = 2u * 1024 * 1024;
// Allocated once in main and shared by both measurements. /whole serves all of it and /piece its
// first kPiece bytes, without copying.
std::vector<char>* payload = nullptr;
// Set by measure before each load and read by capped_read on every read.
std::size_t read_cap = 0;  // 0: the engine's own block size

// A memory stream that hands out at most `read_cap` bytes per read.
struct CappedStream {
  GMemoryInputStream parent;
};
struct CappedStreamClass {
  GMemoryInputStreamClass parent;
};
G_DEFINE_TYPE(CappedStream, capped_stream, G_TYPE_MEMORY_INPUT_STREAM)
gssize (*memory_read)(GInputStream*, void*, gsize, GCancellable*, GError**) = nullptr;
// Forwards to the memory stream's own read_fn with the count cut to read_cap. If the engine asks
// for 8192 bytes and read_cap is 3840, 100 MiB takes 27,307 reads instead of 12,800.
gssize capped_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  return memory_read(stream, buffer, read_cap ? std::min<gsize>(count, read_cap) : count, cancellable, error);
}
void capped_stream_class_init(CappedStreamClass* klass) {
  // Saves the parent class's read_fn before replacing it, since capped_read forwards to it.
  memory_read = G_INPUT_STREAM_CLASS(klass)->read_fn;
  G_INPUT_STREAM_CLASS(klass)->read_fn = capped_read;
}
void capped_stream_init(CappedStream*) {}

// Each transport resolves to a byte count that must equal N. The script-message read runs only in
// the first round. Each transport's median time is reported as one line, then 'done'.
const char* kPage = R"(<!doctype html><script>
const N = 100 * 1024 * 1024, PIECE = 2 * 1024 * 1024;
const report = (text) => window.webkit.messageHandlers.report.postMessage(text);
const post = (path, body) => fetch('ipc://x/' + path, { method: 'POST', body });
async function time(fn) { const start = performance.now(); const n = await fn(); if (n !== N) throw new Error('got ' + n); return performance.now() - start; }
const transports = {
  'read: one reply': () => time(async () => (await (await post('whole', '')).arrayBuffer()).byteLength),
  'read: 2 MiB pieces, one at a time': () => time(async () => {
    let n = 0;
    for (let i = 0; i < N / PIECE; i += 1) n += (await (await post('piece', '')).arrayBuffer()).byteLength;
    return n;
  }),
  'read: script-message reply, text': () => time(async () => (await window.webkit.messageHandlers.text.postMessage('')).length),
  'write: one request': () => time(async () => Number(await (await post('sink', window.data)).text())),
  'write: 2 MiB pieces, one at a time': () => time(async () => {
    let n = 0;
    for (let o = 0; o < N; o += PIECE) n += Number(await (await post('sink', window.data.subarray(o, o + PIECE))).text());
    return n;
  }),
};
(async () => {
  window.data = new Uint8Array(N).map((_, i) => i * 7);
  const runs = Number(location.hash.slice(1));
  const times = {};
  for (let run = 0; run < runs; run += 1) {
    for (const [name, measure] of Object.entries(transports)) {
      if (name.startsWith('read: script') && run > 0) continue;  // slow: once is enough
      (times[name] ||= []).push(await measure());
    }
  }
  for (const [name, values] of Object.entries(times)) {
    const ms = [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    report(`${name.padEnd(40)} ${(100 / (ms / 1000)).toFixed(0).padStart(4)} MB/s (median of ${values.length})`);
  }
  report('done');
})().catch((error) => { report(String(error)); report('done'); });
</script>)";

void finish(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
  // Every reply goes through a capped stream, so read_cap applies to the page, the byte replies
  // and the count replies alike.
  auto* stream = G_INPUT_STREAM(g_object_new(capped_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "bench://x");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_page(WebKitURISchemeRequest* request, gpointer) {
  GBytes* bytes = g_bytes_new_static(kPage, std::strlen(kPage));
  finish(request, bytes, "text/html");
  g_bytes_unref(bytes);
}

void on_ipc(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/whole" || path == "/piece") {
    // Both paths serve the same static payload; /piece serves only its first kPiece bytes, and the
    // page asks for it 50 times.
    GBytes* bytes = g_bytes_new_static(payload->data(), path == "/whole" ? kSize : kPiece);
    finish(request, bytes, "application/octet-stream");
    g_bytes_unref(bytes);
    return;
  }
  // Any other path is a write. The body is drained in 1 MiB blocks, and the reply is its length as
  // decimal text, which the page adds up and compares with N.
  std::size_t total = 0;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    std::vector<char> block(1 << 20);
    // A read result of 0 (end) or -1 (error) ends the loop; on error the count so far is reported.
    for (gssize got; (got = g_input_stream_read(body, block.data(), block.size(), nullptr, nullptr)) > 0;) total += got;
    g_object_unref(body);
  }
  const std::string text = std::to_string(total);
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  finish(request, bytes, "text/plain");
  g_bytes_unref(bytes);
}

gboolean on_text_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // The whole reply is 100 MiB of 'a', handed back as one JavaScript string whose length the page
  // checks.
  std::string text(kSize, 'a');
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  if (std::strcmp(text, "done") == 0) {
    gtk_main_quit();
  } else {
    std::printf("  %s\n", text);
    std::fflush(stdout);
  }
  g_free(text);
}

void measure(std::size_t cap, const std::string& runs) {
  // Set before the view loads, so every capped read of this run uses it.
  read_cap = cap;
  std::printf("replies read in %s blocks:\n", cap ? "3840-byte" : "the engine's 8 KiB");
  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  webkit_web_context_register_uri_scheme(context, "bench", on_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // "text" answers its script messages with a reply, while "report" only receives them. Both names
  // match the page's window.webkit.messageHandlers entries.
  g_signal_connect(content, "script-message-with-reply-received::text", G_CALLBACK(on_text_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "text", nullptr);
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  // The fragment carries the run count to the page, which reads it from location.hash.
  webkit_web_view_load_uri(view, ("bench://x/#" + runs).c_str());
  gtk_main();
  // Torn down after each run, since main measures twice in one process.
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_object_unref(context);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string runs = argc > 1 ? argv[1] : "3";
  payload = new std::vector<char>(kSize, 'p');
  // The engine's own read size first, then 3840-byte reads, with the same payload.
  measure(0, runs);
  measure(3840, runs);
}
