// The program's helper: the executable that the shell starts for the work on an untrusted PDF
// that it keeps out of its own process (rebuilding a document, cutting and drawing the pages of
// a print: libqpdf and poppler). Being another executable, the program itself links neither
// library, and its start does not wait for them to be loaded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folvo::helper {

// The helper's file name.
inline constexpr std::string_view kName = "folvopdf-helper";

// Where the helper may be, in the order tried, for a program at `program_path` whose installed
// helper lies at `installed_relative` from the program's folder: beside the program (a build
// folder), then where it is installed.
std::vector<std::string> candidates(std::string_view program_path, std::string_view installed_relative);

// The helper of the running program: the first candidate that is an executable file, or the
// installed one (whose start then fails, as a missing helper should).
std::string program();

}  // namespace folvo::helper
