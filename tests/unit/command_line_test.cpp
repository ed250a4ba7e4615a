/*
 * Checks how the command line is read: which action a list of arguments asks for and which files
 * it names, and the text printed for each outcome. It also checks how an argument or file URI
 * becomes an absolute local path, which file a dropped URI list yields, and when a path is turned
 * back into an escaped file URI. Each test runs a table of rows through one function, and the
 * row's label or argument is traced so that a failure names its row.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folvo::command_line {
namespace {

using Action = Request::Action;

// One row of the parse table; files is compared only when the expected action is not kFail.
struct ParseCase {
  const char* label;
  std::vector<std::string> arguments;
  Action action;
  std::vector<std::string> files;
};

TEST(CommandLine, ParsesOptionsAndFiles) {
  // The rows pin these rules: order is kept, names pass as raw bytes, and after "--" even
  // "--version" is a file. Help beats files but still collects them, and an unknown option, long
  // or short, fails the request even beside a file.
  const ParseCase cases[] = {
      {"no arguments", {}, Action::kRun, {}},
      {"one file", {"informe.pdf"}, Action::kRun, {"informe.pdf"}},
      {"several files keep their order",
       {"b.pdf", "file:///tmp/a.pdf", "c.pdf"},
       Action::kRun,
       {"b.pdf", "file:///tmp/a.pdf", "c.pdf"}},
      {"a name that is not UTF-8 stays as bytes", {"caf\xE9.pdf"}, Action::kRun, {"caf\xE9.pdf"}},
      {"after -- a leading dash is a name", {"--", "-raro.pdf", "--version"}, Action::kRun, {"-raro.pdf", "--version"}},
      {"--version", {"--version"}, Action::kPrintVersion, {}},
      {"--help", {"--help"}, Action::kPrintHelp, {}},
      {"-h", {"-h"}, Action::kPrintHelp, {}},
      {"help wins over files", {"a.pdf", "--help"}, Action::kPrintHelp, {"a.pdf"}},
      {"unknown long option", {"--unknown"}, Action::kFail, {}},
      {"unknown short option", {"-x", "a.pdf"}, Action::kFail, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Request request = parse(c.arguments);
    EXPECT_EQ(request.action, c.action) << request.text;
    // On kFail the files are left unchecked, so parse may stop at the bad option or go on past it
    // without breaking this test.
    if (c.action != Action::kFail) {
      EXPECT_EQ(request.files, c.files);
    }
  }
}

TEST(CommandLine, TextsOfEachOutcome) {
  EXPECT_EQ(parse({"--version"}).text, "FolvoPDF 0.3.1\n");
  const std::string help = parse({"--help"}).text;
  // Help is checked by fragments, not in full, so its wording may change as long as these parts
  // stay; "[FILE…]" holds a UTF-8 ellipsis, not three dots.
  for (const char* part : {"folvopdf", "[FILE…]", "--version", "--help", "Local-first desktop PDF editor"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part << " missing from:\n" << help;
  }
  // The error text must name the option that was refused.
  EXPECT_NE(parse({"--unknown"}).text.find("--unknown"), std::string::npos);
}

struct PathCase {
  const char* argument;
  const char* working_directory;
  std::optional<std::string> path;
};

TEST(CommandLine, LocalPathOfEachArgument) {
  // Plain arguments are joined to the working directory and cleaned lexically, without touching
  // the disk: "../informe.pdf" in /home/ana/docs gives /home/ana/docs/../informe.pdf, then
  // /home/ana/informe.pdf. Only file URIs are percent-decoded, so a literal "%20" in a plain name
  // stays. The scheme matches in any case, and "file:" without "//" counts as nothing local.
  const PathCase cases[] = {
      // Paths, relative to the working directory, cleaned of "." and "..".
      {"informe.pdf", "/home/ana", "/home/ana/informe.pdf"},
      {"./docs/../informe.pdf", "/home/ana", "/home/ana/informe.pdf"},
      {"../informe.pdf", "/home/ana/docs", "/home/ana/informe.pdf"},
      {"docs//informe.pdf", "/home/ana/", "/home/ana/docs/informe.pdf"},
      {"/tmp/../srv/informe.pdf", "/home/ana", "/srv/informe.pdf"},
      {"notas:v2.pdf", "/home/ana", "/home/ana/notas:v2.pdf"},
      {"informe con espacios %20.pdf", "/home/ana", "/home/ana/informe con espacios %20.pdf"},
      // A missing file is still a path: opening it is what fails.
      {"/no/existe/nada.pdf", "/home/ana", "/no/existe/nada.pdf"},
      // Not UTF-8: the bytes pass through.
      {"caf\xE9.pdf", "/home/ana", "/home/ana/caf\xE9.pdf"},
      // File URIs, as file managers pass them: percent-decoded, the host empty or localhost.
      {"file:///home/ana/informe.pdf", "/elsewhere", "/home/ana/informe.pdf"},
      {"file:///home/ana/a%20b%C3%A9%25.pdf", "/elsewhere", "/home/ana/a b\xC3\xA9%.pdf"},
      {"file:///home/ana/caf%E9.pdf", "/elsewhere", "/home/ana/caf\xE9.pdf"},
      {"file://localhost/srv/informe.pdf", "/elsewhere", "/srv/informe.pdf"},
      {"FILE:///srv/informe.pdf", "/elsewhere", "/srv/informe.pdf"},
      {"file:///srv/a/../informe.pdf", "/elsewhere", "/srv/informe.pdf"},
      // Nothing local to open.
      {"file://servidor/srv/informe.pdf", "/elsewhere", std::nullopt},
      {"file:informe.pdf", "/elsewhere", std::nullopt},
      {"https://example.com/informe.pdf", "/elsewhere", std::nullopt},
      {"sftp://servidor/informe.pdf", "/elsewhere", std::nullopt},
      {"", "/home/ana", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(local_path(c.argument, c.working_directory), c.path);
  }
}

TEST(CommandLine, DroppedFileOfEachUriList) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      // As file managers offer files: CRLF after each URI, percent-encoded.
      {"file:///home/ana/informe.pdf\r\n", "/home/ana/informe.pdf"},
      {"file:///home/ana/a%20b%C3%A9.pdf", "/home/ana/a b\xC3\xA9.pdf"},
      {"file://localhost/srv/informe.pdf\r\n", "/srv/informe.pdf"},
      {"file:///srv/a/../informe.pdf\r\n", "/srv/informe.pdf"},
      // Several files: the first; comments and blank lines are no files.
      {"file:///a/uno.pdf\r\nfile:///a/dos.pdf\r\n", "/a/uno.pdf"},
      {"# de Archivos\r\n\r\nfile:///a/uno.pdf\r\n", "/a/uno.pdf"},
      // A missing or non-PDF file is still a file: opening it is what fails.
      {"file:///no/existe.txt\r\n", "/no/existe.txt"},
      // Nothing local: a web link first, another machine, a bare path or plain text.
      {"https://example.com/informe.pdf\r\nfile:///a/uno.pdf\r\n", std::nullopt},
      {"file://servidor/srv/informe.pdf\r\n", std::nullopt},
      {"/home/ana/informe.pdf\r\n", std::nullopt},
      {"hola, mundo", std::nullopt},
      {"", std::nullopt},
  };
  // Only the first entry that is neither a comment nor blank decides, so a web link first yields
  // nothing even with a file URI after it.
  for (const auto& [list, expected] : cases) EXPECT_EQ(dropped_file(list), expected) << list;
}

TEST(CommandLine, PagePathEscapesOnlyNamesThatAreNotText) {
  EXPECT_EQ(page_path("/home/ana/informe #1 é.pdf"), "/home/ana/informe #1 é.pdf");
  // A name that is not valid UTF-8 becomes a file URI with its bytes and spaces percent-encoded:
  // the byte \xE9 gives %E9 and the space %20. Valid text, "#" and spaces included, is returned as
  // it stands.
  EXPECT_EQ(page_path("/home/ana/caf\xE9 1.pdf"), "file:///home/ana/caf%E9%201.pdf");
}

}  // namespace
}  // namespace folvo::command_line
