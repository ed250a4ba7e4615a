// A document drawn for a printer that takes no PDF: poppler draws every page through cairo into
// PostScript, with what cannot be said in PostScript (transparency) drawn at the printer's
// resolution. Runs in a child process, the program's helper, like the page selection.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace folvo::bridge {

// The argument that makes the program run as a PostScript child: the resolution (dots per inch)
// as the next argument, the PDF on standard input, the PostScript on standard output.
inline constexpr std::string_view kPrintPostScriptChildArgument = "--print-ps-child";

// Every page of `pdf`, each at its own size, as PostScript; `dpi`: the resolution of what is
// drawn as pixels.
Result<std::string> render_postscript(std::string_view pdf, int dpi);

// The child's whole run (arguments after the program's name): gives the exit status.
int run_print_postscript_child(int argc, char** argv);

// render_postscript() in a child process (`program`: the helper, started with
// kPrintPostScriptChildArgument), under the repair's limits.
Result<std::string> postscript_in_child(const std::string& program, std::string_view pdf, int dpi);

}  // namespace folvo::bridge
