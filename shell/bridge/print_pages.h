// The pages of a print: the ranges chosen in the print dialog are cut out of the document before
// it goes to the printer, so that every printer gets exactly those pages whatever it does with
// ranges itself. The cut runs in a child process, the program's helper (the document
// comes from the page, so its parsing stays out of the shell), under the repair's limits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace folvo::bridge {

// The argument that makes the program run as a page-selection child: the ranges as the next
// argument ("0-2,5-5"), the PDF on standard input, the selected pages' PDF on standard output.
inline constexpr std::string_view kPrintPagesChildArgument = "--print-pages-child";

// Pages counted from 0, both ends included.
struct PageRange {
  int first = 0;
  int last = 0;
  bool operator==(const PageRange&) const = default;
};

// "0-2,5-5" ↔ the ranges. A range with its ends swapped, a negative page or any other text is
// refused.
std::string format_page_ranges(const std::vector<PageRange>& ranges);
Result<std::vector<PageRange>> parse_page_ranges(std::string_view text);

// The document with only the pages inside `ranges`, in the document's order, each once. Ranges
// past the last page are cut to it; no page left is a failure.
Result<std::string> select_pages(std::string_view pdf, const std::vector<PageRange>& ranges);

// The child's whole run (arguments after the program's name): gives the exit status.
int run_print_pages_child(int argc, char** argv);

// What the print children share: reading the document from standard input (kMaxRepairBytes at
// most), writing the result to standard output, and starting one (`program` with `arguments`)
// under the repair's limits for the size of `input`, giving what it wrote or its message.
Result<std::string> read_child_input();
bool write_child_output(std::string_view data);
Result<std::string> run_print_child(const std::string& program, const std::vector<std::string>& arguments,
                                    std::string_view input);

// select_pages() in a child process (`program`: the helper, started with
// kPrintPagesChildArgument).
Result<std::string> select_pages_in_child(const std::string& program, std::string_view pdf,
                                          const std::vector<PageRange>& ranges);

}  // namespace folvo::bridge
