#include <glib.h>
#include <libintl.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "command_line.h"
#include "localization.h"
#ifdef FOLVO_AUTOMATION
#include "automation.h"
#endif
#ifdef FOLVO_STARTUP_PROBE
#include "startup_probe.h"
#endif

// Where the program's message catalogues are; a relative folder counts from the program's own.
#ifndef FOLVO_LOCALE_DIR
#define FOLVO_LOCALE_DIR "../share/locale"
#endif

namespace {

constexpr int kFailedStart = 101;

std::string locale_directory() {
  const char* configured = FOLVO_LOCALE_DIR;
  if (g_path_is_absolute(configured)) return configured;
  g_autofree gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  if (!program) return configured;
  g_autofree gchar* folder = g_path_get_dirname(program);
  g_autofree gchar* directory = g_canonicalize_filename(configured, folder);
  return directory;
}

// The user's locale, for the toolkit's own texts and for the program's messages.
void set_up_localization() {
  std::setlocale(LC_ALL, "");
  bindtextdomain(folvo::kTextDomain, locale_directory().c_str());
  bind_textdomain_codeset(folvo::kTextDomain, "UTF-8");
  textdomain(folvo::kTextDomain);
}

// The file the window opens at start: the first one named, as a path the page can read.
folvo::StartupFile startup_file(const std::vector<std::string>& files) {
  for (std::size_t i = 1; i < files.size(); ++i) {
    g_autofree gchar* ignored = g_utf8_make_valid(files[i].c_str(), static_cast<gssize>(files[i].size()));
    std::fprintf(stderr, "folvopdf: opens one file per window; not opened: %s\n", ignored);
  }
  const std::string& argument = files.front();
  g_autofree gchar* directory = g_get_current_dir();
  auto path = folvo::command_line::local_path(argument, directory);
  if (!path) {
    // The page reports it as a file that cannot be opened.
    g_autofree gchar* shown = g_utf8_make_valid(argument.c_str(), static_cast<gssize>(argument.size()));
    std::fprintf(stderr, "folvopdf: %s names no local file\n", shown);
    return {std::nullopt, shown};
  }
  std::string shown = folvo::command_line::page_path(*path);
  return {std::move(path), std::move(shown)};
}

}  // namespace

int main(int argc, char** argv) {
#ifdef FOLVO_STARTUP_PROBE
  folvo::report_phase("main");
#endif
  // A write past the user's file-size limit then fails with EFBIG, which the save reports and
  // undoes, instead of ending the program with SIGXFSZ halfway through the file.
  std::signal(SIGXFSZ, SIG_IGN);
  set_up_localization();
  std::vector<std::string> arguments(argv + 1, argv + argc);
#ifdef FOLVO_AUTOMATION
  arguments = folvo::automation::take_arguments(std::move(arguments));
#endif
  const auto request = folvo::command_line::parse(arguments);
  using Action = folvo::command_line::Request::Action;
  switch (request.action) {
    case Action::kPrintHelp:
    case Action::kPrintVersion:
      std::fputs(request.text.c_str(), stdout);
      return 0;
    case Action::kFail:
      std::fprintf(stderr, "folvopdf: %s\nTry \"folvopdf --help\".\n", request.text.c_str());
      return kFailedStart;
    case Action::kRun:
      break;
  }
  folvo::run(request.files.empty() ? std::nullopt : std::optional(startup_file(request.files)));
}
