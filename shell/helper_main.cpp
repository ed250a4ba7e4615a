// The program's helper (helper_program.h): one run does one piece of work on the PDF on its
// standard input, named by its first argument, and writes the result to its standard output.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "bridge/pdf_repair.h"
#include "bridge/print_pages.h"
#include "bridge/print_render.h"

int main(int argc, char** argv) {
  // A write past the user's file-size limit fails with EFBIG instead of ending the helper.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string_view work = argc > 1 ? argv[1] : "";
  if (argc == 2 && work == folvo::bridge::kRepairChildArgument) return folvo::bridge::run_repair_child();
  if (argc == 3 && work == folvo::bridge::kPrintPagesChildArgument) {
    return folvo::bridge::run_print_pages_child(argc, argv);
  }
  if (argc == 3 && work == folvo::bridge::kPrintPostScriptChildArgument) {
    return folvo::bridge::run_print_postscript_child(argc, argv);
  }
  std::fputs("folvopdf-helper: started by FolvoPDF only\n", stderr);
  return 3;
}
