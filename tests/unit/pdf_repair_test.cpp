// The PDF rebuild before writing: small PDFs made here with the faults that stop the page's writer
// (junk before the header and shifted offsets, a Brotli-compressed content stream, encryption),
// rebuilt, and read back with the same library.
#include "bridge/pdf_repair.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>
#include <vector>

namespace folvo::bridge {
namespace {

// The rebuilt first page must decode back to exactly these bytes, so any filter the rebuild
// removes has to leave the content intact.
constexpr std::string_view kContent = "BT /F1 12 Tf 72 700 Td (Rebuilt) Tj ET";

std::string brotli(std::string_view data) {
  // The buffer is first sized to Brotli's worst-case bound. The encoder then writes the real
  // length back through size.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value. A
  // failed compression is reported, but the test goes on.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A one-page PDF whose content stream is `stream` under `filter` (none when empty), with a correct
// cross-reference table, after `junk` (whose length then shifts every offset the table gives).
std::string one_page_pdf(std::string_view stream, std::string_view filter = {}, std::string_view junk = {}) {
  // Object numbers are index plus one: catalog 1, pages 2, page 3, content 4, font 5. The "n 0 R"
  // references inside the dictionaries depend on this order.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + (filter.empty() ? "" : " /Filter " + std::string(filter)) +
          " >>\nstream\n" + std::string(stream) + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  // Offsets are measured from this header. Junk is only prepended at the end, so it is not counted
  // in them.
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's "n 0 obj"
    // line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The subsection starts at object 0, the free-list head, so it holds one more entry than there
  // are objects. With five objects it reads "0 6".
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[24];
    // Each entry has a 10-digit offset, a space, a 5-digit generation, " n " and a newline: 20
    // characters, which fit in line[24] with the terminator.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  // The junk goes in front after the table was computed. The 17 bytes of the test's junk put every
  // offset and startxref 17 bytes short of the real positions.
  return std::string(junk) + pdf;
}

// One flag drives all the change-related permissions at once. The user password may be empty, so
// the document opens without one.
struct Permissions {
  const char* user;
  bool modify;
};

std::string encrypted(const std::string& plain, Permissions permissions) {
  QPDF pdf;
  pdf.processMemoryFile("plain", plain.data(), plain.size());
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // The owner password is fixed. The last two true arguments ask for encrypted metadata and AES
  // under the R4 scheme.
  writer.setR4EncryptionParametersInsecure(permissions.user, "owner", true, true, permissions.modify,
                                           permissions.modify, permissions.modify, permissions.modify, qpdf_r3p_full,
                                           true, true);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  // The writer's buffer is copied into a string, so the result does not depend on the writer
  // living on.
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The first page's decoded content, whether the document is encrypted, and its page count.
struct ReadBack {
  std::string content;
  bool encrypted;
  std::size_t pages;
};

// Reads the bytes back with qpdf. pages.at(0) throws if the rebuilt document has no page, and
// qpdf_dl_all asks for every filter qpdf can decode to be applied.
ReadBack read_back(const std::string& bytes) {
  QPDF pdf;
  pdf.processMemoryFile("rebuilt", bytes.data(), bytes.size());
  const auto pages = pdf.getAllPages();
  QPDFObjectHandle page = pages.at(0);
  const auto data = page.getKey("/Contents").getStreamData(qpdf_dl_all);
  return {std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()), pdf.isEncrypted(),
          pages.size()};
}

// Each input must come back as a plain, unencrypted one-page PDF whose first page decodes to
// kContent. This covers shifted offsets, Brotli alone or in a filter array, and encryption that
// needs no password and allows changes.
TEST(PdfRepair, RebuildsWhatTheWriterCannotRead) {
  const std::string plain = one_page_pdf(kContent);
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"plain", plain},
      {"junk before the header, every offset shifted", one_page_pdf(kContent, {}, "garbage\r\n\x01\x02 junk\n")},
      {"content under the Brotli filter", one_page_pdf(brotli(kContent), "/BrotliDecode")},
      {"Brotli in a filter list", one_page_pdf(brotli(kContent), "[/BrotliDecode]")},
      {"encrypted, no user password, every change allowed", encrypted(plain, {"", true})},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case's name to every failure raised in this loop pass.
    SCOPED_TRACE(c.name);
    const auto repaired = repair_pdf(c.input);
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_TRUE(repaired->starts_with("%PDF-"));
    // The checks search the raw output bytes, so the literal names must not remain anywhere in the
    // file.
    EXPECT_EQ(repaired->find("/BrotliDecode"), std::string::npos);
    EXPECT_EQ(repaired->find("/Encrypt"), std::string::npos);
    const auto back = read_back(*repaired);
    EXPECT_EQ(back.content, kContent);
    EXPECT_FALSE(back.encrypted);
    EXPECT_EQ(back.pages, 1u);
  }
}

// A user password, or forbidden changes, is refused with the protected prefix. Input that is not a
// readable PDF is refused with the unreadable prefix, even when it carries a valid header.
TEST(PdfRepair, RefusesWithTheCause) {
  const std::string plain = one_page_pdf(kContent);
  const struct {
    const char* name;
    std::string input;
    std::string_view prefix;
  } cases[] = {
      {"a user password", encrypted(plain, {"secret", true}), kRepairProtectedPrefix},
      {"no password, changes forbidden", encrypted(plain, {"", false}), kRepairProtectedPrefix},
      {"not a PDF", "oops\n", kRepairUnreadablePrefix},
      {"a header and nothing else", "%PDF-1.3\nnothing here\n%%EOF\n", kRepairUnreadablePrefix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto repaired = repair_pdf(c.input);
    ASSERT_FALSE(repaired);
    // Only the prefix is fixed. The text after it may carry the library's own detail, which the
    // streamed message prints on failure.
    EXPECT_TRUE(repaired.error().starts_with(c.prefix)) << repaired.error();
  }
}

}  // namespace
}  // namespace folvo::bridge
