/*
 * Turns page ranges into the "first-last,first-last" text a child gets as its argument, and reads
 * that text back. It also runs the helper program as a child process that reads a document on
 * standard input and writes its answer on standard output. run_print_child is the runner for every
 * print child. select_pages_in_child gives it the selection argument and the formatted ranges,
 * which the child reads back with parse_page_ranges.
 */
#include "bridge/print_pages.h"

#include <gio/gio.h>

#include <charconv>

#include "bridge/pdf_repair.h"
#include "glib_ptr.h"

namespace folvo::bridge {

// Every range is written as "first-last", a single page too, so {0,2},{5,5} gives "0-2,5-5". An
// empty list gives an empty string, which parse_page_ranges refuses.
std::string format_page_ranges(const std::vector<PageRange>& ranges) {
  std::string text;
  for (const auto& range : ranges) {
    if (!text.empty()) text += ',';
    text += std::to_string(range.first) + '-' + std::to_string(range.last);
  }
  return text;
}

// Splits the text at commas, then each part at its first dash. A part with no dash, a bad end, or
// an end below its start refuses the whole text with one failure. "0-2,5-5" gives {0,2},{5,5},
// while "3", "2-1" and "1-2," are refused, the last because its empty final part has no dash.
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
    // from_chars accepts a leading minus, hence the out >= 0 test. The end must reach the last
    // digit, so "1x" fails, and an overflowing number fails with result_out_of_range. "-1-3" fails
    // too: its first dash is at position 0, so the start is empty.
    const auto number = [](std::string_view digits, int& out) {
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
      return !digits.empty() && error == std::errc{} && end == digits.data() + digits.size() && out >= 0;
    };
    if (!number(part.substr(0, dash), range.first) || !number(part.substr(dash + 1), range.last)) return refused;
    if (range.last < range.first) return refused;
    ranges.push_back(range);
    // With no comma left, substr took the whole rest, so the last part is already stored when the
    // loop stops.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ranges;
}

Result<std::string> run_print_child(const std::string& program, const std::vector<std::string>& arguments,
                                    std::string_view input) {
  // Checked before spawning, since the child refuses any input beyond the same bound.
  if (input.size() > kMaxRepairBytes) return Failure{"the document is too large to print"};
  // The child-setup callback reads limits through a pointer in the forked child before exec, so
  // limits must stay alive until spawnv returns.
  RepairLimits limits = repair_limits(input.size());
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  g_subprocess_launcher_set_child_setup(launcher.get(), apply_limits, &limits, nullptr);
  // The program, then the arguments in order, then the null terminator spawnv needs.
  std::vector<const char*> argv{program.c_str()};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  GObjectPtr<GSubprocess> child(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &error));
  if (!child) return Failure{std::string("the print preparation could not start: ") + error->message};
  // The bytes borrow input without copying; communicate finishes before this function returns.
  g_autoptr(GBytes) bytes = g_bytes_new_static(input.data(), input.size());
  g_autoptr(GBytes) output = nullptr;
  g_autoptr(GBytes) messages = nullptr;
  // communicate writes all the input, closes the child's standard input, and collects its output
  // and messages until it exits. On failure the child is killed and reaped so that no process is
  // left over.
  if (!g_subprocess_communicate(child.get(), bytes, nullptr, &output, &messages, &error)) {
    g_subprocess_force_exit(child.get());
    g_subprocess_wait(child.get(), nullptr, nullptr);
    return Failure{std::string("the print preparation failed: ") + error->message};
  }
  // A child ended by a signal or by a non-zero status is a failure. Its standard error, where the
  // children write their failure text, becomes the message.
  if (!g_subprocess_get_if_exited(child.get()) || g_subprocess_get_exit_status(child.get()) != 0) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(messages ? g_bytes_get_data(messages, &size) : nullptr);
    const std::string message(data ? data : "", size);
    return Failure{message.empty() ? std::string("the print preparation stopped") : message};
  }
  // Success gives standard output byte for byte.
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(output, &size));
  return std::string(data ? data : "", size);
}

Result<std::string> select_pages_in_child(const std::string& program, std::string_view pdf,
                                          const std::vector<PageRange>& ranges) {
  return run_print_child(program, {std::string(kPrintPagesChildArgument), format_page_ranges(ranges)}, pdf);
}

}  // namespace folvo::bridge
