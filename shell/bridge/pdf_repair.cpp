#include "bridge/pdf_repair.h"

#include <brotli/decode.h>
#include <gio/gio.h>
#include <sys/resource.h>
#include <unistd.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFStreamFilter.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "bridge/posix_file.h"
#include "glib_ptr.h"

namespace folvo::bridge {
namespace {

constexpr int kProtectedStatus = 2;
constexpr int kUnreadableStatus = 3;

// Decodes a Brotli stream as it is written through, into the next stage.
class BrotliDecodePipeline final : public Pipeline {
 public:
  explicit BrotliDecodePipeline(Pipeline* downstream)
      : Pipeline("brotli decode", downstream), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
    if (!state_) throw std::runtime_error("the Brotli decoder could not start");
  }
  ~BrotliDecodePipeline() override { BrotliDecoderDestroyInstance(state_); }

  void write(unsigned char const* data, size_t len) override {
    std::size_t available_in = len;
    const std::uint8_t* next_in = data;
    while (true) {
      if (result_ == BROTLI_DECODER_RESULT_SUCCESS) return;  // what follows the stream's end is ignored
      std::uint8_t out[65536];
      std::size_t available_out = sizeof out;
      std::uint8_t* next_out = out;
      result_ = BrotliDecoderDecompressStream(state_, &available_in, &next_in, &available_out, &next_out, nullptr);
      if (result_ == BROTLI_DECODER_RESULT_ERROR) throw std::runtime_error("damaged Brotli data");
      if (next_out != out) getNext()->write(out, static_cast<size_t>(next_out - out));
      if (result_ == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return;
    }
  }

  void finish() override {
    if (result_ != BROTLI_DECODER_RESULT_SUCCESS) throw std::runtime_error("truncated Brotli data");
    getNext()->finish();
  }

 private:
  BrotliDecoderState* state_;
  BrotliDecoderResult result_ = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
};

class BrotliStreamFilter final : public QPDFStreamFilter {
 public:
  Pipeline* getDecodePipeline(Pipeline* downstream) override {
    pipeline_ = std::make_unique<BrotliDecodePipeline>(downstream);
    return pipeline_.get();
  }

 private:
  std::unique_ptr<BrotliDecodePipeline> pipeline_;
};

void register_brotli_filter() {
  static std::once_flag once;
  std::call_once(
      once, [] { QPDF::registerStreamFilter("/BrotliDecode", [] { return std::make_shared<BrotliStreamFilter>(); }); });
}

Failure protected_failure(std::string_view why) {
  return Failure{std::string(kRepairProtectedPrefix) + " " + std::string(why)};
}

Failure unreadable_failure(std::string_view why) {
  return Failure{std::string(kRepairUnreadablePrefix) + " " + std::string(why)};
}

}  // namespace

void apply_limits(void* data) {
  const auto* limits = static_cast<const RepairLimits*>(data);
  const rlimit cpu{limits->cpu_seconds, limits->cpu_seconds + 1};
  const rlimit space{limits->address_space, limits->address_space};
  ::setrlimit(RLIMIT_CPU, &cpu);
  ::setrlimit(RLIMIT_AS, &space);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
}

Result<std::string> repair_pdf(std::string_view bytes) {
  register_brotli_filter();
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("document", bytes.data(), bytes.size());
    // Decrypting a file whose owner forbade changes would hand out an unrestricted copy.
    if (pdf.isEncrypted() && !pdf.allowModifyAll()) return protected_failure("the file forbids changes");
    // Walking the pages repairs the tree (a page listed twice becomes two pages) and copying the
    // inherited attributes makes every page stand on its own.
    pdf.getAllPages();
    pdf.pushInheritedAttributesToPage();
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setPreserveEncryption(false);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setDecodeLevel(qpdf_dl_generalized);
    writer.setCompressStreams(true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    if (pdf.getAllPages().empty()) return unreadable_failure("no pages could be found");
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const QPDFExc& error) {
    if (error.getErrorCode() == qpdf_e_password) return protected_failure("a password is needed");
    return unreadable_failure(error.what());
  } catch (const std::exception& error) {
    return unreadable_failure(error.what());
  }
}

int run_repair_child() {
  std::string input;
  std::vector<char> chunk(1 << 16);
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return kUnreadableStatus;
    if (got == 0) break;
    input.append(chunk.data(), static_cast<std::size_t>(got));
    if (input.size() > kMaxRepairBytes) {
      std::fputs("unreadable: too large", stderr);
      return kUnreadableStatus;
    }
  }
  auto repaired = repair_pdf(input);
  if (!repaired) {
    std::fputs(repaired.error().c_str(), stderr);
    return repaired.error().starts_with(kRepairProtectedPrefix) ? kProtectedStatus : kUnreadableStatus;
  }
  return write_all(STDOUT_FILENO, *repaired) ? 0 : kUnreadableStatus;
}

RepairLimits repair_limits(std::size_t size) {
  // The library holds the input, its objects and the output at once; the program's own
  // libraries are mapped too, whence the fixed part.
  return {20 + static_cast<unsigned long>(size >> 23), (std::size_t{1} << 30) + 8 * size};
}

Result<std::string> repair_in_child(const std::string& program, std::string_view bytes) {
  if (bytes.size() > kMaxRepairBytes) return unreadable_failure("too large to rebuild");
  RepairLimits limits = repair_limits(bytes.size());
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  g_subprocess_launcher_set_child_setup(launcher.get(), apply_limits, &limits, nullptr);
  const std::string argument(kRepairChildArgument);
  g_autoptr(GError) error = nullptr;
  GObjectPtr<GSubprocess> child(
      g_subprocess_launcher_spawn(launcher.get(), &error, program.c_str(), argument.c_str(), nullptr));
  if (!child) return unreadable_failure(std::string("the repair could not start: ") + error->message);
  g_autoptr(GBytes) input = g_bytes_new_static(bytes.data(), bytes.size());
  g_autoptr(GBytes) output = nullptr;
  g_autoptr(GBytes) messages = nullptr;
  if (!g_subprocess_communicate(child.get(), input, nullptr, &output, &messages, &error)) {
    g_subprocess_force_exit(child.get());
    g_subprocess_wait(child.get(), nullptr, nullptr);
    return unreadable_failure(std::string("the repair failed: ") + error->message);
  }
  gsize message_size = 0;
  const auto* message_data = static_cast<const char*>(messages ? g_bytes_get_data(messages, &message_size) : nullptr);
  std::string message(message_data ? message_data : "", message_size);
  if (g_subprocess_get_if_signaled(child.get())) {
    const int signal = g_subprocess_get_term_sig(child.get());
    return unreadable_failure("the repair stopped (signal " + std::to_string(signal) + ")");
  }
  const int status = g_subprocess_get_exit_status(child.get());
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
  if (call.content_type != kBytesType || call.body.empty()) return Failure{"unexpected invoke body"};
  auto repaired = repair_in_child("/proc/self/exe", call.body);
  if (!repaired) return std::move(repaired).failure();
  return Reply::bytes(std::move(*repaired));
}

}  // namespace folvo::bridge
