/*
 * Runs the PDF repair in a separate helper process under resource limits and turns the child's
 * outcome into a Result. repair_document checks the call's body and hands it to repair_in_child.
 * That function sizes the limits with repair_limits, installs apply_limits as the child setup,
 * feeds the whole document on standard input and collects standard output and standard error. The
 * child's exit status and the prefix of its error text decide whether the caller gets the rebuilt
 * bytes, a protected failure or an unreadable one.
 */
#include "bridge/pdf_repair.h"

#include <gio/gio.h>
#include <sys/resource.h>

#include "glib_ptr.h"
#include "helper_program.h"

namespace folvo::bridge {
namespace {

Failure unreadable_failure(std::string_view why) {
  return Failure{std::string(kRepairUnreadablePrefix) + " " + std::string(why)};
}

}  // namespace

void apply_limits(void* data) {
  const auto* limits = static_cast<const RepairLimits*>(data);
  // Reaching the soft CPU limit sends the child a signal; the hard limit one second higher leaves
  // that second before the kernel kills it outright.
  const rlimit cpu{limits->cpu_seconds, limits->cpu_seconds + 1};
  const rlimit space{limits->address_space, limits->address_space};
  ::setrlimit(RLIMIT_CPU, &cpu);
  ::setrlimit(RLIMIT_AS, &space);
  // A zero core limit keeps a crashing child from writing a core file of its memory, which holds
  // the document.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
}

// One CPU second per whole 8 MiB (size >> 23) above a base of 20, and 1 GiB plus eight times the
// size of address space: a 100 MiB document gets 20 + 12 = 32 seconds and 1 GiB + 800 MiB.
RepairLimits repair_limits(std::size_t size) {
  // The library holds the input, its objects and the output at once; the program's own
  // libraries are mapped too, whence the fixed part.
  return {20 + static_cast<unsigned long>(size >> 23), (std::size_t{1} << 30) + 8 * size};
}

Result<std::string> repair_in_child(const std::string& program, std::string_view bytes) {
  // Checked before spawning, since the child refuses more than kMaxRepairBytes as well and
  // starting it would gain nothing.
  if (bytes.size() > kMaxRepairBytes) return unreadable_failure("too large to rebuild");
  RepairLimits limits = repair_limits(bytes.size());
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  // `limits` lives in this frame; the setup runs in the child between fork and exec, during the
  // spawn call below, so the pointer is still valid then.
  g_subprocess_launcher_set_child_setup(launcher.get(), apply_limits, &limits, nullptr);
  const std::string argument(kRepairChildArgument);
  g_autoptr(GError) error = nullptr;
  GObjectPtr<GSubprocess> child(
      g_subprocess_launcher_spawn(launcher.get(), &error, program.c_str(), argument.c_str(), nullptr));
  if (!child) return unreadable_failure(std::string("the repair could not start: ") + error->message);
  // Wraps the caller's bytes without copying them; `bytes` outlives the communicate call that
  // reads them.
  g_autoptr(GBytes) input = g_bytes_new_static(bytes.data(), bytes.size());
  g_autoptr(GBytes) output = nullptr;
  g_autoptr(GBytes) messages = nullptr;
  // communicate writes the input and drains both pipes together, so a child filling its output
  // cannot block against input still being written; on failure the child is killed and then waited
  // for, so it does not linger.
  if (!g_subprocess_communicate(child.get(), input, nullptr, &output, &messages, &error)) {
    g_subprocess_force_exit(child.get());
    g_subprocess_wait(child.get(), nullptr, nullptr);
    return unreadable_failure(std::string("the repair failed: ") + error->message);
  }
  gsize message_size = 0;
  // Standard error may be absent; its text is built from the exact size because the bytes are not
  // null-terminated.
  const auto* message_data = static_cast<const char*>(messages ? g_bytes_get_data(messages, &message_size) : nullptr);
  std::string message(message_data ? message_data : "", message_size);
  // A child ended by a signal, whether from the CPU limit or a crash, has no exit status, so this
  // is checked first and reported as unreadable.
  if (g_subprocess_get_if_signaled(child.get())) {
    const int signal = g_subprocess_get_term_sig(child.get());
    return unreadable_failure("the repair stopped (signal " + std::to_string(signal) + ")");
  }
  const int status = g_subprocess_get_exit_status(child.get());
  // Both the status and the prefix are required, so a child that ends with status 2 for another
  // reason is not taken for a protected file; the child's text is passed on as it is, prefix
  // included.
  if (status == kProtectedStatus && message.starts_with(kRepairProtectedPrefix)) return Failure{message};
  if (status != 0) {
    if (message.starts_with(kRepairUnreadablePrefix)) return Failure{message};
    // The allocator's failure under the address-space limit ends the child some other way.
    return unreadable_failure("the repair ended with status " + std::to_string(status));
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(output, &size));
  return std::string(data ? data : "", size);
}

Result<Reply> repair_document(const Call& call) {
  // Only a non-empty binary body is accepted; the reply carries the rebuilt bytes as they came
  // from the child.
  if (call.content_type != kBytesType || call.body.empty()) return Failure{"unexpected invoke body"};
  auto repaired = repair_in_child(helper::program(), call.body);
  if (!repaired) return std::move(repaired).failure();
  return Reply::bytes(std::move(*repaired));
}

}  // namespace folvo::bridge
