#include "bridge/print_pages.h"

#include <gio/gio.h>
#include <sys/resource.h>
#include <unistd.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>

#include "bridge/pdf_repair.h"
#include "bridge/posix_file.h"
#include "glib_ptr.h"

namespace folvo::bridge {
namespace {

bool inside(const std::vector<PageRange>& ranges, int page) {
  for (const auto& range : ranges) {
    if (page >= range.first && page <= range.last) return true;
  }
  return false;
}

}  // namespace

std::string format_page_ranges(const std::vector<PageRange>& ranges) {
  std::string text;
  for (const auto& range : ranges) {
    if (!text.empty()) text += ',';
    text += std::to_string(range.first) + '-' + std::to_string(range.last);
  }
  return text;
}

Result<std::vector<PageRange>> parse_page_ranges(std::string_view text) {
  const Failure refused{"invalid page ranges: " + std::string(text)};
  std::vector<PageRange> ranges;
  if (text.empty()) return refused;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const auto dash = part.find('-');
    if (dash == std::string_view::npos) return refused;
    PageRange range;
    const auto number = [](std::string_view digits, int& out) {
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
      return !digits.empty() && error == std::errc{} && end == digits.data() + digits.size() && out >= 0;
    };
    if (!number(part.substr(0, dash), range.first) || !number(part.substr(dash + 1), range.last)) return refused;
    if (range.last < range.first) return refused;
    ranges.push_back(range);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ranges;
}

Result<std::string> select_pages(std::string_view pdf, const std::vector<PageRange>& ranges) {
  try {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("document", pdf.data(), pdf.size());
    QPDFPageDocumentHelper pages(document);
    const auto all = pages.getAllPages();
    int kept = 0;
    for (int index = 0; index < static_cast<int>(all.size()); ++index) {
      if (inside(ranges, index)) {
        ++kept;
      } else {
        pages.removePage(all[static_cast<std::size_t>(index)]);
      }
    }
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
    const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure{"the document could not be read"};
    if (got == 0) break;
    input.append(chunk.data(), static_cast<std::size_t>(got));
    if (input.size() > kMaxRepairBytes) return Failure{"the document is too large"};
  }
  return input;
}

bool write_child_output(std::string_view data) { return static_cast<bool>(write_all(STDOUT_FILENO, data)); }

int run_print_pages_child(int argc, char** argv) {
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

Result<std::string> run_print_child(const std::string& program, const std::vector<std::string>& arguments,
                                    std::string_view input) {
  if (input.size() > kMaxRepairBytes) return Failure{"the document is too large to print"};
  RepairLimits limits = repair_limits(input.size());
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  g_subprocess_launcher_set_child_setup(launcher.get(), apply_limits, &limits, nullptr);
  std::vector<const char*> argv{program.c_str()};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  GObjectPtr<GSubprocess> child(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
  if (!child) return Failure{std::string("the print preparation could not start: ") + error->message};
  g_autoptr(GBytes) bytes = g_bytes_new_static(input.data(), input.size());
  g_autoptr(GBytes) output = nullptr;
  g_autoptr(GBytes) messages = nullptr;
  if (!g_subprocess_communicate(child.get(), bytes, nullptr, &output, &messages, &error)) {
    g_subprocess_force_exit(child.get());
    g_subprocess_wait(child.get(), nullptr, nullptr);
    return Failure{std::string("the print preparation failed: ") + error->message};
  }
  if (!g_subprocess_get_if_exited(child.get()) || g_subprocess_get_exit_status(child.get()) != 0) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(messages ? g_bytes_get_data(messages, &size) : nullptr);
    const std::string message(data ? data : "", size);
    return Failure{message.empty() ? std::string("the print preparation stopped") : message};
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(output, &size));
  return std::string(data ? data : "", size);
}

Result<std::string> select_pages_in_child(const std::string& program, std::string_view pdf,
                                          const std::vector<PageRange>& ranges) {
  return run_print_child(program, {std::string(kPrintPagesChildArgument), format_page_ranges(ranges)}, pdf);
}

}  // namespace folvo::bridge
