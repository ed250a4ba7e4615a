/*
 * Turns the program's arguments into a Request with GLib's option parser, and maps file arguments,
 * whether paths or file URIs, to local paths. parse builds an argv with the package name in front
 * and lets GOption fill the flag variables and the remaining-file array. It then picks one action:
 * failure first, then help, then version, else run. dropped_file reuses local_path's file-URI
 * reading for the first entry of a URI list, and page_path chooses how such a path is handed to
 * the page.
 */
#include "command_line.h"

#include <glib.h>

#include "identity.h"

namespace folvo::command_line {
Request parse(const std::vector<std::string>& arguments) {
  gboolean help = FALSE;
  gboolean version = FALSE;
  // Stays null when no file is given; otherwise GOption allocates the array, and it is freed below
  // once its entries are copied.
  gchar** files = nullptr;
  const GOptionEntry entries[] = {
      {"help", 'h', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &help, "Show this help and exit", nullptr},
      {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &version, "Show the version and exit", nullptr},
      {G_OPTION_REMAINING, 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME_ARRAY, &files, nullptr, "[FILE…]"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};

  g_autoptr(GOptionContext) context = g_option_context_new(nullptr);
  g_option_context_set_summary(context,
                               "Opens FILE (a path or a file:// URI) in the editor; with "
                               "several files, the first.");
  g_option_context_set_description(context, std::string(identity::kDescription).c_str());
  // Help is an outcome like any other here: the caller prints it and decides the exit status.
  g_option_context_set_help_enabled(context, FALSE);
  g_option_context_add_main_entries(context, entries, nullptr);

  g_autoptr(GStrvBuilder) builder = g_strv_builder_new();
  // GOption takes argv[0] as the program name and skips it, and the caller's arguments start after
  // the name, so a name is put in front.
  g_strv_builder_add(builder, std::string(identity::kPackageName).c_str());
  for (const auto& argument : arguments) g_strv_builder_add(builder, argument.c_str());
  g_auto(GStrv) argv = g_strv_builder_end(builder);

  Request request;
  g_autoptr(GError) error = nullptr;
  const bool parsed = g_option_context_parse_strv(context, &argv, &error);
  // The files are copied and the array freed whatever the outcome, keeping the argument order.
  if (files) {
    for (gchar** file = files; *file; ++file) request.files.emplace_back(*file);
    g_strfreev(files);
  }
  // The order matters: a parse error wins over --help, and --help wins over --version, so "--help
  // --version" yields the help text.
  if (!parsed) {
    request.action = Request::Action::kFail;
    request.text = error->message;
  } else if (help) {
    request.action = Request::Action::kPrintHelp;
    g_autofree gchar* text = g_option_context_get_help(context, TRUE, nullptr);
    request.text = text;
  } else if (version) {
    request.action = Request::Action::kPrintVersion;
    request.text = std::string(identity::kProductName) + " " + std::string(identity::kVersion) + "\n";
  }
  return request;
}

std::optional<std::string> local_path(std::string_view argument, std::string_view working_directory) {
  const std::string text(argument);
  if (text.empty()) return std::nullopt;
  const char* scheme = g_uri_peek_scheme(text.c_str());  // interned, lower-case
  if (scheme && g_strcmp0(scheme, "file") == 0) {
    g_autofree gchar* host = nullptr;
    g_autofree gchar* path = g_filename_from_uri(text.c_str(), &host, nullptr);
    if (!path || (host && g_ascii_strcasecmp(host, "localhost") != 0)) return std::nullopt;
    g_autofree gchar* clean = g_canonicalize_filename(path, nullptr);
    return std::string(clean);
  }
  // Another scheme with an authority ("https://…") names no local file; a name such as
  // "notes:v2.pdf" is a relative path.
  if (scheme && text.compare(std::string_view(scheme).size(), 3, "://") == 0) return std::nullopt;
  const std::string directory(working_directory);
  // A relative "a/../b.pdf" against "/home/u" becomes "/home/u/b.pdf"; an absolute argument
  // ignores the directory.
  g_autofree gchar* absolute = g_canonicalize_filename(text.c_str(), directory.c_str());
  return std::string(absolute);
}

std::optional<std::string> dropped_file(std::string_view uri_list) {
  const std::string text(uri_list);
  g_auto(GStrv) uris = g_uri_list_extract_uris(text.c_str());
  if (!uris || !uris[0]) return std::nullopt;
  const char* scheme = g_uri_peek_scheme(uris[0]);
  if (!scheme || g_strcmp0(scheme, "file") != 0) return std::nullopt;
  // The scheme is already known to be "file", so local_path takes its file-URI branch and the "/"
  // directory is never used.
  return local_path(uris[0], "/");
}

std::string page_path(const std::string& path) {
  // Valid UTF-8 passes through unchanged, while other bytes become a percent-escaped file URI.
  // When that conversion fails too, for example for a relative path, the bytes are returned as
  // they are.
  if (g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) return path;
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri ? std::string(uri) : path;
}

}  // namespace folvo::command_line
