// The pages of a print and the print call's arguments: ranges as the child process takes them,
// the pages kept from a five-page document made here (each page says its number), and what a
// print call must carry.
#include "bridge/print_pages.h"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>
#include <vector>

#include "bridge/commands.h"
#include "bridge/print_render.h"
#include "bridge_commands.h"

namespace folvo::bridge {
namespace {

// Builds a document from nothing whose Nth page's content stream is the text "% page N". Streams
// are left uncompressed and each page is appended at the end (addPage with false), so page N is
// the Nth page.
std::string numbered_pages(int count) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pages(pdf);
  for (int number = 1; number <= count; ++number) {
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>"));
    page.replaceKey("/Contents", pdf.newStream("% page " + std::to_string(number)));
    pages.addPage(QPDFPageObjectHelper(page), false);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setCompressStreams(false);
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

// The numbers the pages of `bytes` say, in order.
std::vector<std::string> page_texts(const std::string& bytes) {
  QPDF pdf;
  pdf.processMemoryFile("selected", bytes.data(), bytes.size());
  std::vector<std::string> texts;
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    const auto data = page.getObjectHandle().getKey("/Contents").getStreamData();
    texts.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return texts;
}

// Ranges are zero-based, inclusive "a-b" pairs joined by commas, with a not above b. There are no
// spaces, signs, single numbers or trailing commas. Each valid text must format back to exactly
// itself.
TEST(PrintPages, RangesReadAsTheChildTakesThem) {
  struct Case {
    const char* text;
    bool valid;
    std::vector<PageRange> ranges;
  };
  const std::vector<Case> cases = {
      {"0-0", true, {{0, 0}}}, {"0-2,5-5", true, {{0, 2}, {5, 5}}},
      {"3-1", false, {}},      {"-1-2", false, {}},
      {"", false, {}},         {"1", false, {}},
      {"1-2,", false, {}},     {"a-b", false, {}},
      {"1-2 ", false, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_page_ranges(c.text);
    EXPECT_EQ(static_cast<bool>(parsed), c.valid) << c.text;
    // Comparing only when both sides say valid avoids dereferencing a failed parse; the mismatch
    // is already reported above.
    if (parsed && c.valid) {
      EXPECT_EQ(*parsed, c.ranges) << c.text;
      EXPECT_EQ(format_page_ranges(*parsed), c.text);
    }
  }
}

// The selection keeps pages in the document's order, whatever the order of the ranges, and an
// overlap keeps a page once. An end past the last page is cut, as in 4-99 giving page 5, but a
// start past it, as 5-9 on five pages, fails.
TEST(PrintPages, KeepsThePagesInsideTheRangesInTheDocumentsOrder) {
  const std::string document = numbered_pages(5);
  struct Case {
    std::vector<PageRange> ranges;
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {{{1, 1}}, {"% page 2"}},
      {{{3, 4}, {0, 0}}, {"% page 1", "% page 4", "% page 5"}},
      {{{0, 2}, {1, 3}}, {"% page 1", "% page 2", "% page 3", "% page 4"}},
      {{{4, 99}}, {"% page 5"}},
  };
  for (const auto& c : cases) {
    const auto selected = select_pages(document, c.ranges);
    ASSERT_TRUE(selected) << selected.error();
    EXPECT_EQ(page_texts(*selected), c.pages) << format_page_ranges(c.ranges);
  }
  EXPECT_FALSE(select_pages(document, {{5, 9}}));
  // A header with no document behind it fails rather than giving an empty selection.
  EXPECT_FALSE(select_pages("%PDF-1.7 not a document", {{0, 0}}));
}

TEST(PrintPages, DrawsEveryPageAsPostScriptForAPrinterWithoutPdf) {
  const auto drawn = render_postscript(numbered_pages(3), 300);
  ASSERT_TRUE(drawn) << drawn.error();
  EXPECT_TRUE(drawn->starts_with("%!PS-Adobe"));
  // The "%%Pages:" comment must count the three pages of the input.
  EXPECT_NE(drawn->find("%%Pages: 3"), std::string::npos);
  EXPECT_FALSE(render_postscript("%PDF-1.7 not a document", 300));
}

// The body must be PDF bytes sent under the bytes content type. The title header is
// percent-decoded ("acci%C3%B3n" becomes "acción") and current-page must be a plain non-negative
// integer.
TEST(PrintCall, NeedsAPdfAndTakesItsTitleAndPage) {
  Call call;
  call.command = std::string(commands::kPrintPdf);
  call.content_type = std::string(kBytesType);
  call.body = numbered_pages(1);
  call.headers = {{"title", "Informe%20de%20acci%C3%B3n.pdf"}, {"current-page", "3"}};
  const auto request = parse_print_arguments(call);
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->title, "Informe de acción.pdf");
  EXPECT_EQ(request->current_page, 3);
  EXPECT_EQ(request->document, call.body);

  // Each change is applied to its own copy of the valid call, so a refusal is caused by that
  // change alone.
  const auto refused = [&](auto change) {
    Call changed = call;
    change(changed);
    return !parse_print_arguments(changed);
  };
  EXPECT_TRUE(refused([](Call& c) { c.body = "<html>"; }));
  EXPECT_TRUE(refused([](Call& c) { c.content_type = std::string(kJsonType); }));
  // "%FF" decodes to a byte that is not valid UTF-8, and such a title is refused, not repaired.
  EXPECT_TRUE(refused([](Call& c) { c.headers["title"] = "%FF"; }));
  EXPECT_TRUE(refused([](Call& c) { c.headers["current-page"] = "-1"; }));
  EXPECT_TRUE(refused([](Call& c) { c.headers["current-page"] = "2x"; }));
  // Both headers are optional: a call without them still parses.
  EXPECT_FALSE(refused([](Call& c) { c.headers.clear(); }));
}

}  // namespace
}  // namespace folvo::bridge
