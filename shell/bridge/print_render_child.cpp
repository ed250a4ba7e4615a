/*
 * The helper's side of PostScript drawing. It reads a PDF from standard input and has poppler draw
 * each page into a cairo PostScript stream kept in memory. It then writes that stream to standard
 * output. The resolution argument becomes cairo's fallback resolution for content drawn as pixels.
 * Failures go to standard error with exit status 3.
 */
#include "bridge/print_render.h"

#include <cairo-ps.h>
#include <cairo.h>
#include <poppler.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "bridge/print_pages.h"
#include "glib_ptr.h"

// The PostScript drawing's own side, run by the helper program (helper_main.cpp): poppler is
// linked there only.
namespace folvo::bridge {
namespace {

// cairo's write callback appends each chunk to the string given as closure and never reports an
// error.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Result<std::string> render_postscript(std::string_view pdf, int dpi) {
  g_autoptr(GBytes) bytes = g_bytes_new(pdf.data(), pdf.size());
  g_autoptr(GError) error = nullptr;
  GObjectPtr<PopplerDocument> document(poppler_document_new_from_bytes(bytes, nullptr, &error));
  if (!document) return Failure{std::string("the document could not be read for printing: ") + error->message};
  const int count = poppler_document_get_n_pages(document.get());
  if (count <= 0) return Failure{"the document has no pages to print"};
  std::string out;
  // This size is only the start, since each page sets its own before drawing. The surface's status
  // is read only once, after finishing.
  cairo_surface_t* surface = cairo_ps_surface_create_for_stream(append, &out, 612, 792);
  cairo_surface_set_fallback_resolution(surface, dpi, dpi);
  cairo_t* cr = cairo_create(surface);
  for (int index = 0; index < count; ++index) {
    GObjectPtr<PopplerPage> page(poppler_document_get_page(document.get(), index));
    // A page poppler cannot give is skipped, so the output can hold fewer pages than count.
    if (!page) continue;
    double width = 0;
    double height = 0;
    poppler_page_get_size(page.get(), &width, &height);
    // Set before anything is drawn on the page, so it applies to this page.
    cairo_ps_surface_set_size(surface, width, height);
    // Saving and restoring keeps state changed by one page's drawing from reaching the next page.
    cairo_save(cr);
    poppler_page_render_for_printing(page.get(), cr);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing flushes the last output through append, so out is complete only afterwards. The
  // status is read before the surface is destroyed.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    return Failure{std::string("the pages could not be drawn: ") + cairo_status_to_string(status)};
  return out;
}

int run_print_postscript_child(int argc, char** argv) {
  if (argc != 3) return 3;
  const std::string_view text(argv[2]);
  int dpi = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), dpi);
  // Only a whole decimal number from 72 to 2400 passes. "300" does; "300dpi" and "50" exit with 3
  // and no message.
  if (error != std::errc{} || end != text.data() + text.size() || dpi < 72 || dpi > 2400) return 3;
  auto input = read_child_input();
  if (!input) {
    std::fputs(input.error().c_str(), stderr);
    return 3;
  }
  auto drawn = render_postscript(*input, dpi);
  if (!drawn) {
    std::fputs(drawn.error().c_str(), stderr);
    return 3;
  }
  return write_child_output(*drawn) ? 0 : 3;
}

}  // namespace folvo::bridge
