/*
 * Runs inside the helper process. run_repair_child reads the whole PDF from standard input and
 * repair_pdf rebuilds it with libqpdf. The result goes to standard output, or the failure's text
 * goes to standard error with an exit status that the parent maps back. Brotli-compressed streams
 * are decoded by a pipeline stage that is registered once as a libqpdf stream filter, so the
 * writer's generalized decoding can expand them and recompress them with Flate. Each failure
 * becomes text starting with the protected or the unreadable prefix.
 */
#include <brotli/decode.h>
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

#include "bridge/pdf_repair.h"
#include "bridge/posix_file.h"

// The repair's own side, run by the helper program (helper_main.cpp): libqpdf is linked there only.
namespace folvo::bridge {
namespace {

// Decodes a Brotli stream as it is written through, into the next stage.
class BrotliDecodePipeline final : public Pipeline {
 public:
  explicit BrotliDecodePipeline(Pipeline* downstream)
      : Pipeline("brotli decode", downstream), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
    // A decoder that cannot be created throws here rather than leaving a null state for write and
    // the destructor.
    if (!state_) throw std::runtime_error("the Brotli decoder could not start");
  }
  ~BrotliDecodePipeline() override { BrotliDecoderDestroyInstance(state_); }

  // Feeds one chunk through the decoder in 64 KiB output slices and forwards each filled slice
  // downstream. It loops while the decoder wants more output room and returns once the chunk is
  // consumed or the stream has ended. For example, 10 input bytes that expand to 150 KiB take
  // three passes of 64, 64 and 22 KiB.
  void write(unsigned char const* data, size_t len) override {
    std::size_t available_in = len;
    const std::uint8_t* next_in = data;
    while (true) {
      if (result_ == BROTLI_DECODER_RESULT_SUCCESS) return;  // what follows the stream's end is ignored
      std::uint8_t out[65536];
      std::size_t available_out = sizeof out;
      std::uint8_t* next_out = out;
      result_ = BrotliDecoderDecompressStream(state_, &available_in, &next_in, &available_out, &next_out, nullptr);
      // Corrupt data throws rather than passing a partial stream on as if it were whole.
      if (result_ == BROTLI_DECODER_RESULT_ERROR) throw std::runtime_error("damaged Brotli data");
      if (next_out != out) getNext()->write(out, static_cast<size_t>(next_out - out));
      if (result_ == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return;
    }
  }

  // A stream cut off before the decoder reached its end is an error, not a silently short result.
  void finish() override {
    if (result_ != BROTLI_DECODER_RESULT_SUCCESS) throw std::runtime_error("truncated Brotli data");
    getNext()->finish();
  }

 private:
  BrotliDecoderState* state_;
  // Starts as needing input, so finish on a stream that was never written counts as truncated.
  BrotliDecoderResult result_ = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
};

class BrotliStreamFilter final : public QPDFStreamFilter {
 public:
  Pipeline* getDecodePipeline(Pipeline* downstream) override {
    // Each call makes a fresh decode stage and drops the previous one; the filter owns the stage,
    // so the pointer it returns stays valid as long as the filter does.
    pipeline_ = std::make_unique<BrotliDecodePipeline>(downstream);
    return pipeline_.get();
  }

 private:
  std::unique_ptr<BrotliDecodePipeline> pipeline_;
};

void register_brotli_filter() {
  // Registration is global to libqpdf, so it runs once per process however many documents are
  // repaired.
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

Result<std::string> repair_pdf(std::string_view bytes) {
  register_brotli_filter();
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // Opening uses libqpdf's recovery; a file that needs a password throws a password error, which
    // the handler below turns into a protected failure.
    pdf.processMemoryFile("document", bytes.data(), bytes.size());
    // Decrypting a file whose owner forbade changes would hand out an unrestricted copy.
    if (pdf.isEncrypted() && !pdf.allowModifyAll()) return protected_failure("the file forbids changes");
    // Walking the pages repairs the tree (a page listed twice becomes two pages) and copying the
    // inherited attributes makes every page stand on its own.
    pdf.getAllPages();
    pdf.pushInheritedAttributesToPage();
    // No encryption, no object streams, generalized decoding and Flate compression together give
    // the plain form the page's writer can parse.
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setPreserveEncryption(false);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setDecodeLevel(qpdf_dl_generalized);
    writer.setCompressStreams(true);
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    // Checked after writing: a rebuild that yields bytes but no pages leaves nothing to show, so
    // it counts as unreadable.
    if (pdf.getAllPages().empty()) return unreadable_failure("no pages could be found");
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const QPDFExc& error) {
    // Only a password error is reported as protected; every other libqpdf error and any other
    // exception is unreadable.
    if (error.getErrorCode() == qpdf_e_password) return protected_failure("a password is needed");
    return unreadable_failure(error.what());
  } catch (const std::exception& error) {
    return unreadable_failure(error.what());
  }
}

// Reads standard input to its end in 64 KiB chunks and retries on interruption; the size check
// after each chunk stops an oversize body at most one chunk past kMaxRepairBytes.
int run_repair_child() {
  std::string input;
  std::vector<char> chunk(1 << 16);
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    // A read error gives status 3 with no text, so the parent reports only the bare status.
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
    // The status follows the text's prefix, so the parent's check of status and prefix together
    // agrees.
    return repaired.error().starts_with(kRepairProtectedPrefix) ? kProtectedStatus : kUnreadableStatus;
  }
  return write_all(STDOUT_FILENO, *repaired) ? 0 : kUnreadableStatus;
}

}  // namespace folvo::bridge
