/*
 * The helper's side of the page selection, and the input and output every print child uses.
 * run_print_pages_child parses the ranges argument, reads the whole document from standard input,
 * and keeps only the chosen pages with qpdf. It then writes the new PDF to standard output. Each
 * failure writes its text to standard error and exits with status 3, which run_print_child turns
 * into the failure's message.
 */
#include <unistd.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "bridge/pdf_repair.h"
#include "bridge/posix_file.h"
#include "bridge/print_pages.h"

// The page selection's own side, run by the helper program (helper_main.cpp): libqpdf is linked
// there only.
namespace folvo::bridge {
namespace {

// A page is kept when any range holds it, so overlapping ranges keep it once.
bool inside(const std::vector<PageRange>& ranges, int page) {
  for (const auto& range : ranges) {
    if (page >= range.first && page <= range.last) return true;
  }
  return false;
}

}  // namespace

Result<std::string> select_pages(std::string_view pdf, const std::vector<PageRange>& ranges) {
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("document", pdf.data(), pdf.size());
    QPDFPageDocumentHelper pages(document);
    const auto all = pages.getAllPages();
    int kept = 0;
    // Indexes come from the list taken before any removal, so removing a page does not shift later
    // ones. Ranges past the end find no index: 0-99 on a three-page document keeps all three.
    for (int index = 0; index < static_cast<int>(all.size()); ++index) {
      if (inside(ranges, index)) {
        ++kept;
      } else {
        pages.removePage(all[static_cast<std::size_t>(index)]);
      }
    }
    // Checked before writing, so no empty document is produced.
    if (kept == 0) return Failure{"none of the pages asked for is in the document"};
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& error) {
    return Failure{std::string("the pages could not be selected: ") + error.what()};
  }
}

Result<std::string> read_child_input() {
  std::string input;
  std::vector<char> chunk(1 << 16);
  while (true) {
    // Reads 64 KiB chunks, retrying when interrupted, until end of file.
    const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure{"the document could not be read"};
    if (got == 0) break;
    input.append(chunk.data(), static_cast<std::size_t>(got));
    // Checked after each chunk, so reading stops at most one chunk past the bound instead of
    // taking all of standard input.
    if (input.size() > kMaxRepairBytes) return Failure{"the document is too large"};
  }
  return input;
}

bool write_child_output(std::string_view data) { return static_cast<bool>(write_all(STDOUT_FILENO, data)); }

int run_print_pages_child(int argc, char** argv) {
  // A wrong argument count exits with 3 and writes no message.
  if (argc != 3) return 3;
  const auto ranges = parse_page_ranges(argv[2]);
  if (!ranges) {
    std::fputs(ranges.error().c_str(), stderr);
    return 3;
  }
  auto input = read_child_input();
  if (!input) {
    std::fputs(input.error().c_str(), stderr);
    return 3;
  }
  auto selected = select_pages(*input, *ranges);
  if (!selected) {
    std::fputs(selected.error().c_str(), stderr);
    return 3;
  }
  return write_child_output(*selected) ? 0 : 3;
}

}  // namespace folvo::bridge
