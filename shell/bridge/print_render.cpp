/*
 * Starts the PostScript child through the shared runner, with the resolution as decimal text after
 * the child argument.
 */
#include "bridge/print_render.h"

#include <string>

#include "bridge/print_pages.h"

namespace folvo::bridge {

Result<std::string> postscript_in_child(const std::string& program, std::string_view pdf, int dpi) {
  return run_print_child(program, {std::string(kPrintPostScriptChildArgument), std::to_string(dpi)}, pdf);
}

}  // namespace folvo::bridge
