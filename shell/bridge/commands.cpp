/*
 * Turns admitted bridge calls into work: Facilities sends each command to the facility registered
 * for it and refuses any identifier none carries. Dialog, link and print commands are answered
 * later through the presenters, whose main-thread callbacks build the reply; paths the user picks
 * in a dialog join the file scope there. File and font commands run at once through run(), and
 * check_before_body tests a write's target against the scope before its body is read. The dialog
 * and print parsers turn the page's JSON options and headers into requests, or into refusals built
 * with invalid_args_text.
 */
#include "bridge/commands.h"

#include <glib.h>
#include <sys/stat.h>

#include <charconv>

#include "bridge/admission.h"
#include "bridge/file_commands.h"
#include "bridge/json.h"
#include "bridge/pdf_repair.h"
#include "bridge/web_link.h"
#include "localization.h"

namespace folvo::bridge {
namespace {

// A path that cannot be stat'ed counts as no directory; stat follows symlinks, so a link to a
// directory counts as one.
bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// With as_list false only the first path is sent, as one JSON text; otherwise every path goes in a
// JSON array, e.g. "/a" and "/b" give ["/a","/b"]. front() needs a non-empty vector, which
// run_later makes sure of before calling.
std::string reply_paths(const std::vector<std::string>& paths, bool as_list) {
  if (!as_list) return json_quote(paths.front());
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ",";
    out += json_quote(paths[i]);
  }
  return out + "]";
}

}  // namespace

void apply_default_path(const std::string& default_path, DialogRequest& request) {
  if (default_path.empty()) return;
  if (is_directory(default_path)) {
    request.folder = default_path;
    return;
  }
  // Examples: "/home/u/doc.pdf" (no directory) gives folder "/home/u" and name "doc.pdf"; "/x"
  // gives folder "/" and name "x"; a missing "dir/" gives folder "dir" and no name; "doc.pdf" with
  // no slash sets only the name.
  const auto slash = default_path.rfind('/');
  if (slash == std::string::npos) {
    request.name = default_path;
    return;
  }
  request.folder = slash == 0 ? "/" : default_path.substr(0, slash);
  if (slash + 1 < default_path.size()) request.name = default_path.substr(slash + 1);
}

Result<DialogRequest> parse_dialog_arguments(const Call& call, bool save) {
  const auto invalid = [&](std::string_view reason) {
    return Failure{invalid_args_text("options", call.command, reason)};
  };
  DialogRequest request;
  request.save = save;
  // In the user's language when the program has a translation for it.
  request.title = g_dgettext(kTextDomain, save ? "Save File" : "Open File");
  // An empty body is read as an empty object, so a call without arguments gets the default
  // request.
  const auto args = parse_json(call.body.empty() ? std::string_view("{}") : std::string_view(call.body));
  if (!args || !args->as_object()) return invalid("expected an object holding `options`");
  const JsonValue* options = args->member("options");
  // Missing or null options keep the translated default title and the other defaults.
  if (!options || options->is_null()) return request;
  if (!options->as_object()) return invalid("invalid type: expected an object");

  // The text and flag readers leave `out` untouched when the member is absent or null, and fail
  // only on a wrong type.
  const auto text = [&](std::string_view name, std::string& out) -> Result<void> {
    const JsonValue* member = options->member(name);
    if (!member || member->is_null()) return {};
    if (!member->as_string()) return invalid("invalid type for `" + std::string(name) + "`: expected a string");
    out = *member->as_string();
    return {};
  };
  const auto flag = [&](std::string_view name, bool& out) -> Result<void> {
    const JsonValue* member = options->member(name);
    if (!member || member->is_null()) return {};
    if (!member->as_bool()) return invalid("invalid type for `" + std::string(name) + "`: expected a boolean");
    out = *member->as_bool();
    return {};
  };

  if (auto taken = text("title", request.title); !taken) return taken.failure();
  std::string default_path;
  if (auto taken = text("defaultPath", default_path); !taken) return taken.failure();
  if (auto taken = flag("canCreateDirectories", request.can_create_directories); !taken) return taken.failure();
  // These members only matter when opening; for a save they are not read at all, so wrong types
  // there are not refused.
  if (!save) {
    if (auto taken = flag("multiple", request.multiple); !taken) return taken.failure();
    if (auto taken = flag("directory", request.directory); !taken) return taken.failure();
    bool recursive = false;
    if (auto taken = flag("recursive", recursive); !taken) return taken.failure();
  }

  if (const JsonValue* filters = options->member("filters"); filters && !filters->is_null()) {
    if (!filters->as_array()) return invalid("invalid type for `filters`: expected a list");
    for (const JsonValue& entry : *filters->as_array()) {
      const JsonValue* name = entry.member("name");
      const JsonValue* extensions = entry.member("extensions");
      if (!name || !name->as_string() || !extensions || !extensions->as_array()) {
        return invalid("a filter needs a `name` and a list of `extensions`");
      }
      DialogFilter filter{*name->as_string(), {}};
      for (const JsonValue& extension : *extensions->as_array()) {
        if (!extension.as_string()) return invalid("a filter's extensions must be texts");
        // Each extension becomes a glob as given, e.g. "pdf" gives "*.pdf".
        filter.patterns.push_back("*." + *extension.as_string());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  // Applied last, after every check, so a refused call never stats its default path.
  apply_default_path(default_path, request);
  return request;
}

Result<PrintRequest> parse_print_arguments(const Call& call) {
  const auto invalid = [&](std::string_view arg, std::string_view reason) {
    return Failure{invalid_args_text(arg, call.command, reason)};
  };
  // The body must be raw bytes beginning with the PDF header; a JSON body is refused even if it
  // holds a PDF.
  if (call.content_type != kBytesType || !call.body.starts_with("%PDF-")) {
    return invalid("document", "expected the bytes of a PDF");
  }
  PrintRequest request;
  if (const auto title = call.headers.find("title"); title != call.headers.end()) {
    // g_uri_unescape_string gives null for a malformed escape, which is refused like text that is
    // not UTF-8.
    g_autofree char* decoded = g_uri_unescape_string(title->second.c_str(), nullptr);
    if (!decoded || !g_utf8_validate(decoded, -1, nullptr)) return invalid("title", "expected percent-encoded UTF-8");
    request.title = decoded;
  }
  if (const auto page = call.headers.find("current-page"); page != call.headers.end()) {
    const std::string& text = page->second;
    int value = -1;
    // Example: "3" gives 3; "", "3a", "-1" and numbers past int's range are all refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) {
      return invalid("current-page", "expected a page number from 0");
    }
    request.current_page = value;
  }
  request.document = call.body;
  return request;
}

bool Facilities::answers_later(std::string_view command) const {
  // These commands count only when their presenter was registered; otherwise they fall to run(),
  // which refuses them.
  if (printing_ && command == commands::kPrintPdf) return true;
  return dialogs_ &&
         (command == commands::kDialogOpen || command == commands::kDialogSave || command == commands::kOpenLink);
}

void Facilities::run_later(const Call& call, std::function<void(Result<Reply>)> done) {
  if (call.command == commands::kOpenLink) {
    // Nothing is opened but what the user confirms in the shell's own dialog.
    const auto address = parse_link_arguments(call);
    if (!address) return done(address.failure());
    dialogs_->confirm_and_open_link(
        *address, [done = std::move(done)](bool opened) { done(Reply::json(opened ? "true" : "false")); });
    return;
  }
  if (call.command == commands::kPrintPdf) {
    auto request = parse_print_arguments(call);
    if (!request) return done(request.failure());
    printing_->show(std::move(request).value(), [done = std::move(done)](Result<PrintOutcome> outcome) {
      if (!outcome) return done(outcome.failure());
      done(Reply::json(*outcome == PrintOutcome::kPrinted ? R"({"outcome":"printed"})" : R"({"outcome":"cancelled"})"));
    });
    return;
  }
  // Any other command that reaches here is a dialog command, so anything but a save is an open.
  const bool save = call.command == commands::kDialogSave;
  const auto request = parse_dialog_arguments(call, save);
  if (!request) return done(request.failure());
  // Only an open with `multiple` answers with a list; a save or a single open answers with one
  // path.
  const bool as_list = request->multiple && !save;
  // The callback keeps `this`, so the Facilities must outlive the dialog it shows.
  dialogs_->show(*request, [this, as_list, done = std::move(done)](DialogAnswer chosen) {
    // A cancel or an empty choice answers null and adds nothing to the scope.
    if (!chosen || chosen->empty()) return done(Reply::json("null"));
    for (const auto& path : *chosen) scope_.allow(path);
    done(Reply::json(reply_paths(*chosen, as_list)));
  });
}

Result<Reply> Facilities::run(const Call& call) {
  if (file_access_ && call.command == commands::kReadFile) return read_file(call, scope_);
  if (file_access_ && call.command == commands::kWriteFile) return write_file(call, scope_);
  // Reads nothing but the bytes the page sends, so it needs no file scope.
  if (file_access_ && call.command == commands::kRepairPdf) return repair_document(call);
  if (fonts_ && call.command == commands::kFontMatch) return fonts_->match_command(call);
  if (fonts_ && call.command == commands::kFontRead) return fonts_->read_command(call);
  return Failure{not_allowed_text(call.command)};
}

// Only writes are checked here; a read's path comes from its body, so read_file checks it once the
// body is in.
Result<void> Facilities::check_before_body(const Call& call) const {
  if (file_access_ && call.command == commands::kWriteFile) return check_write_target(call, scope_);
  return {};
}

}  // namespace folvo::bridge
