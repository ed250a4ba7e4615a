// The program's command line: options, and the files to open named by path or by file URI.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folvo::command_line {

// What the command line asks for.
struct Request {
  enum class Action { kRun, kPrintHelp, kPrintVersion, kFail };
  Action action = Action::kRun;
  // The file arguments as given (bytes in the file-system encoding, or URIs), in order.
  std::vector<std::string> files;
  // kPrintHelp: the help text; kPrintVersion: the version line; kFail: the message.
  std::string text;
};

// Parses the arguments after the program name. An argument "--" ends the options; everything
// after it is a file, even when it starts with "-".
Request parse(const std::vector<std::string>& arguments);

// The local path that a file argument names: an absolute or relative path (made absolute against
// `working_directory` and cleaned of "." and ".." components), or a "file:" URI, percent-decoded
// into the file-system encoding. Empty when the argument names no local file (a URI of another
// scheme or of another host). The file need not exist.
std::optional<std::string> local_path(std::string_view argument, std::string_view working_directory);

// The local file that a drop of a "text/uri-list" (RFC 2483: one URI a line, "#" lines are
// comments) names: its first URI when that is a "file:" URI of this machine, as local_path reads
// it. Of several files the first is opened, as on the command line; anything else that is not a
// local file (a web link, a bare path, no URI at all) names nothing.
std::optional<std::string> dropped_file(std::string_view uri_list);

// How the page is told a local path: as it is when it is UTF-8 text, else as a file URI, which
// escapes the name's bytes (the bridge reads both).
std::string page_path(const std::string& path);

}  // namespace folvo::command_line
