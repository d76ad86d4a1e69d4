// Vector DCs over cairo's PDF and PostScript surfaces.
#include "platform/gdi/vector.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "platform/file/file.h"
#include "platform/gdi/draw_internal.h"
#include "platform/gdi/vector_internal.h"

namespace kvp::gdi {
namespace detail {

// The document state behind a vector DC. A non-null surface means a document is open, and inPage
// means drawing is accepted. Cairo keeps the address of this object as its write closure, so it
// must not move or be copied while a surface exists.
struct VectorTarget {
  VectorDevice device;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::string path;
  bool inPage = false;
  // Set by reset_vector_dc and consumed by the next start_page, because the paper size may change
  // only between pages.
  bool sizeChanged = false;
  int pages = 0;
  int job = 0;
  // The document's file: cairo writes through `write`, which remembers a
  // failed write (the PostScript surface does not report one itself).
  std::FILE* file = nullptr;
  // Sticky until finish() reads and clears it, so one failed write spoils the result of the whole
  // document.
  bool writeFailed = false;
  ~VectorTarget() { finish(); }
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* t = static_cast<VectorTarget*>(closure);
    // A short write counts as a failure. Because stdio buffers, a full disk may show up only in
    // the fclose of finish().
    if (!t->file || std::fwrite(data, 1, length, t->file) != length) {
      t->writeFailed = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }
  // Writes out what is left and closes the file; false when the file could
  // not be written in full (a full disk, a write error on close).
  bool finish() {
    // The order matters: the context goes before its surface, and the surface is finished while
    // the file is still open, since finishing sends the remaining output through write(). The
    // status has to be read before the surface is destroyed. With every pointer cleared, a second
    // call, such as the one from the destructor, does nothing and returns true.
    if (cr) cairo_destroy(cr);
    cr = nullptr;
    bool written = true;
    if (surface) {
      cairo_surface_finish(surface);
      written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
      cairo_surface_destroy(surface);
    }
    surface = nullptr;
    if (file && std::fclose(file) != 0) written = false;
    file = nullptr;
    if (writeFailed) written = false;
    writeFailed = false;
    return written;
  }
};

namespace {

std::atomic<int> g_jobs{0};

// Paper size in points of 1/72 inch, the unit cairo uses for these surfaces: 4960 pixels at 600
// dpi are 595.2 points. Needs a non-zero dpi, which valid() ensures.
double points_w(const VectorDevice& d) { return d.paperWidth * 72.0 / d.dpiX; }
double points_h(const VectorDevice& d) { return d.paperHeight * 72.0 / d.dpiY; }

// Fills the capabilities callers query, in device pixels and millimetres. Without an explicit
// printable size the offset is taken off both sides: paper 4960 wide with offset 100 gives 4760
// pixels, which at 600 dpi is 201.5 mm, rounded to 202.
void apply_caps(DC& dc, const VectorDevice& d) {
  DeviceCaps& c = dc.caps;
  c.technology = DT_RASPRINTER;
  c.logPixelsX = d.dpiX;
  c.logPixelsY = d.dpiY;
  c.physicalWidth = d.paperWidth;
  c.physicalHeight = d.paperHeight;
  c.offsetX = d.offsetX;
  c.offsetY = d.offsetY;
  c.horzRes = d.printableWidth > 0 ? d.printableWidth : d.paperWidth - 2 * d.offsetX;
  c.vertRes = d.printableHeight > 0 ? d.printableHeight : d.paperHeight - 2 * d.offsetY;
  c.horzSize = static_cast<int>(std::lround(c.horzRes * 25.4 / d.dpiX));
  c.vertSize = static_cast<int>(std::lround(c.vertRes * 25.4 / d.dpiY));
  c.bitsPixel = d.bitsPixel;
  // Up to 8 bits the count is exact, 256 for 8; deeper devices report -1.
  c.numColors = d.bitsPixel > 8 ? -1 : (1 << d.bitsPixel);
  c.sizePalette = 0;
}

bool valid(const VectorDevice& d) {
  return d.dpiX > 0 && d.dpiY > 0 && d.dpiX <= 4800 && d.dpiY <= 4800 && d.paperWidth > 0 && d.paperHeight > 0 &&
         d.offsetX >= 0 && d.offsetY >= 0;
}

// Returns null unless the handle is a vector DC with a target, so callers may use dc->vec without
// checking it again. The shared pointer keeps the DC alive for the length of the call.
std::shared_ptr<DC> vector_dc(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc || dc->kind != DcKind::Vector || !dc->vec) return nullptr;
  return dc;
}

// Makes the brush the current source. A solid brush becomes a plain colour; a hatch or pattern is
// rendered once into a small image that cairo repeats.
void set_cairo_source(cairo_t* cr, const DC& dc, const Brush& brush) {
  Paint p;
  if (!brush_paint(dc, brush, p)) return;
  if (p.type == Paint::Solid) {
    // Paint colours have red in bits 16 to 23, unlike COLORREF, so get_r and its siblings do not
    // fit here.
    cairo_set_source_rgb(cr, ((p.color >> 16) & 0xFF) / 255.0, ((p.color >> 8) & 0xFF) / 255.0, (p.color & 0xFF) / 255.0);
    return;
  }
  const int w = p.type == Paint::Hatch ? 8 : p.iw, h = p.type == Paint::Hatch ? 8 : p.ih;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    return;
  }
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(img));
  // Cairo's stride is in bytes and may exceed the row width; dividing by 4 turns it into pixels.
  const int stride = cairo_image_surface_get_stride(img) / 4;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t c = 0;
      Paint q = p;
      // The tile is sampled from its own origin, because the brush origin is applied by the
      // pattern matrix below; keeping it here would shift the pattern twice.
      q.orgX = q.orgY = 0;
      // Pixels the brush leaves unpainted become fully transparent, so the background shows
      // between hatch lines.
      data[y * stride + x] = q.at(x, y, c) ? (0xFF000000u | c) : 0;
    }
  }
  cairo_surface_mark_dirty(img);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(img);
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  cairo_matrix_t m;
  // A pattern matrix maps page positions to tile positions, hence the minus signs: with a brush
  // origin of x = 3, page x 3 reads tile column 0.
  cairo_matrix_init_translate(&m, -dc.st.brushOrg.x, -dc.st.brushOrg.y);
  cairo_pattern_set_matrix(pat, &m);
  cairo_set_source(cr, pat);
  // The context holds its own reference to the pattern, and the pattern one to the image, so both
  // local references can go.
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(img);
}

}  // namespace

void vector_close(DC& dc) {
  if (dc.vec) dc.vec->finish();
}

// Opens a drawing step: returns the context in device pixels with the DC's clip applied, or null
// outside a page. Its state has been saved, so a non-null result must be handed to vector_release.
cairo_t* vector_cairo(DC& dc) {
  if (dc.kind != DcKind::Vector || !dc.vec || !dc.vec->cr || !dc.vec->inPage) return nullptr;
  cairo_t* cr = dc.vec->cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // The later call applies first, so the offset is added in pixels and then scaled: x = 500 with
  // offset 100 at 600 dpi lands at 72 points, one inch from the edge.
  cairo_scale(cr, 72.0 / dc.vec->device.dpiX, 72.0 / dc.vec->device.dpiY);
  cairo_translate(cr, dc.vec->device.offsetX, dc.vec->device.offsetY);
  std::optional<RectSet> clip = dc.st.clip;
  if (dc.st.metaRgn) clip = clip ? clip->intersect(*dc.st.metaRgn) : *dc.st.metaRgn;
  if (clip) {
    for (const Rect& r : clip->rects()) cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    // An empty clip must hide everything, while no clip at all leaves the page open; the
    // zero-sized rectangle gives cairo a path with no area. cairo_clip then consumes the path, so
    // it does not leak into the shape drawn next.
    if (clip->empty()) cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
  }
  return cr;
}

// Undoes the save of vector_cairo and accepts null. The passed context may be destroyed here, so
// it must not be used afterwards.
void vector_release(DC& dc, cairo_t* cr) {
  if (!cr) return;
  cairo_restore(cr);
  // A drawing cairo refused leaves its context in error for good: the page
  // goes on with a fresh one.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS && dc.vec && dc.vec->cr == cr && dc.vec->surface) {
    cairo_destroy(cr);
    dc.vec->cr = cairo_create(dc.vec->surface);
  }
}

// xy holds x, y pairs for the polygons back to back, and counts gives the points of each. All
// outlines go into one path and are filled once, so the fill mode can cut holes where they
// overlap.
void vector_fill_polygons(DC& dc, const std::vector<double>& xy, const std::vector<int>& counts, int fillMode,
                          const Brush& brush) {
  cairo_t* cr = vector_cairo(dc);
  if (!cr) return;
  std::size_t base = 0;
  for (int n : counts) {
    for (int i = 0; i < n; ++i) {
      const double x = xy[2 * (base + i)], y = xy[2 * (base + i) + 1];
      if (i == 0) {
        cairo_move_to(cr, x, y);
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    cairo_close_path(cr);
    // Counts points, not doubles: with counts {3, 4} the second polygon starts at xy[6].
    base += static_cast<std::size_t>(n);
  }
  cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  set_cairo_source(cr, dc, brush);
  cairo_fill(cr);
  vector_release(dc, cr);
}

// Takes the same point layout as vector_fill_polygons, plus one closed flag per figure, so closed
// must be at least as long as counts.
void vector_stroke(DC& dc, const std::vector<double>& xy, const std::vector<int>& counts,
                   const std::vector<bool>& closed, const Pen& pen) {
  cairo_t* cr = vector_cairo(dc);
  if (!cr) return;
  std::size_t base = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    const int n = counts[s];
    for (int i = 0; i < n; ++i) {
      // The half pixel puts the line on pixel centres: a line of width 1 at y = 10 covers 10 to 11
      // instead of 9.5 to 10.5.
      const double x = xy[2 * (base + i)] + 0.5, y = xy[2 * (base + i) + 1] + 0.5;
      if (i == 0) {
        cairo_move_to(cr, x, y);
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    if (closed[s]) cairo_close_path(cr);
    base += static_cast<std::size_t>(n);
  }
  const COLORREF c = resolve_color(dc, pen.dcPen ? dc.st.dcPenColor : pen.color);
  cairo_set_source_rgb(cr, get_r(c) / 255.0, get_g(c) / 255.0, get_b(c) / 255.0);
  const double w = pen_width(dc, pen);
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Alternating on and off lengths in device pixels, independent of the pen width. The dash is
  // part of the saved state, so a solid pen needs no reset.
  static const double kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6}, kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  switch (pen.kind()) {
    case PS_DASH: cairo_set_dash(cr, kDash, 2, 0); break;
    case PS_DOT:
    case PS_ALTERNATE: cairo_set_dash(cr, kDot, 2, 0); break;
    case PS_DASHDOT: cairo_set_dash(cr, kDashDot, 4, 0); break;
    case PS_DASHDOTDOT: cairo_set_dash(cr, kDashDotDot, 6, 0); break;
    default: break;
  }
  cairo_stroke(cr);
  vector_release(dc, cr);
}

// Draws w by h pixels stretched over dst. stride is counted in pixels and may be negative for rows
// stored upwards; alpha is packed at w bytes per row, and null means opaque.
void vector_image(DC& dc, const Rect& dst, const std::uint32_t* px, std::int32_t stride, std::int32_t w, std::int32_t h,
                  const std::uint8_t* alpha) {
  cairo_t* cr = vector_cairo(dc);
  if (!cr || w <= 0 || h <= 0) {
    vector_release(dc, cr);
    return;
  }
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    vector_release(dc, cr);
    return;
  }
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(img));
  const int istride = cairo_image_surface_get_stride(img) / 4;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = px[static_cast<std::ptrdiff_t>(y) * stride + x] & 0xFFFFFF;
      const std::uint32_t a = alpha ? alpha[static_cast<std::size_t>(y) * w + x] : 255;
      // ARGB32 wants colours multiplied by alpha: 0xFF8000 with alpha 128 is stored as 0x80804000.
      const std::uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255, b = (c & 0xFF) * a / 255;
      data[y * istride + x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(img);
  const double sx = static_cast<double>(dst.right - dst.left) / w, sy = static_cast<double>(dst.bottom - dst.top) / h;
  // Move first, then scale, so image column 0 falls on dst.left and column w on dst.right.
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, img, 0, 0);
  // Setting a source creates a new pattern, so the filter has to be chosen after it.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_surface_destroy(img);
  vector_release(dc, cr);
}

}  // namespace detail

using namespace detail;

// Touches no file; the output is opened only by start_doc.
HDC create_vector_dc(const VectorDevice& device) {
  if (!valid(device)) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_shared<DC>();
  dc->kind = DcKind::Vector;
  dc->vec = std::make_shared<VectorTarget>();
  dc->vec->device = device;
  apply_caps(*dc, device);
  return new_dc(dc);
}

bool reset_vector_dc(HDC hdc, const VectorDevice& device) {
  auto dc = vector_dc(hdc);
  // Refused inside a page, whose size and scale are already in use.
  if (!dc || !valid(device) || dc->vec->inPage) return false;
  const std::u16string output = dc->vec->device.output;
  dc->vec->device = device;
  // An empty output in the new settings keeps the earlier one, which is why it was copied before
  // the assignment.
  if (device.output.empty()) dc->vec->device.output = output;
  dc->vec->sizeChanged = true;
  apply_caps(*dc, device);
  return true;
}

int start_doc(HDC hdc, const DocInfo* info) {
  auto dc = vector_dc(hdc);
  if (!dc || dc->vec->surface) return SP_ERROR;
  // The name in the document info wins over the one stored in the device; with neither, the call
  // fails.
  std::u16string out = info && info->lpszOutput && info->lpszOutput[0] ? std::u16string(info->lpszOutput) : dc->vec->device.output;
  if (out.empty()) {
    set_error(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  std::optional<std::string> path = kvp::file::host_path(out);
  if (!path) return SP_ERROR;
  VectorTarget& v = *dc->vec;
  const double w = points_w(v.device), h = points_h(v.device);
  v.file = std::fopen(path->c_str(), "wb");
  if (!v.file) return SP_ERROR;
  v.writeFailed = false;
  v.surface = v.device.kind == VectorKind::PostScript
                  ? cairo_ps_surface_create_for_stream(&VectorTarget::write, &v, w, h)
                  : cairo_pdf_surface_create_for_stream(&VectorTarget::write, &v, w, h);
  // Cairo reports failure through an error surface, not a null pointer, so it still has to be
  // destroyed, and before the file is closed.
  if (cairo_surface_status(v.surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(v.surface);
    v.surface = nullptr;
    std::fclose(v.file);
    v.file = nullptr;
    return SP_ERROR;
  }
  if (info && info->lpszDocName && v.device.kind == VectorKind::Pdf) {
    cairo_pdf_surface_set_metadata(v.surface, CAIRO_PDF_METADATA_TITLE, text::to_utf8(info->lpszDocName).c_str());
  }
  v.cr = cairo_create(v.surface);
  v.path = *path;
  v.pages = 0;
  v.inPage = false;
  v.sizeChanged = false;
  // Job numbers start at 1 and are shared by all vector DCs in the process.
  v.job = ++g_jobs;
  return v.job;
}

int start_page(HDC hdc) {
  auto dc = vector_dc(hdc);
  if (!dc || !dc->vec->surface || dc->vec->inPage) return SP_ERROR;
  VectorTarget& v = *dc->vec;
  // Applied here, before anything is drawn, because cairo takes the new size for the current page.
  if (v.sizeChanged) {
    const double w = points_w(v.device), h = points_h(v.device);
    if (v.device.kind == VectorKind::Pdf) {
      cairo_pdf_surface_set_size(v.surface, w, h);
    } else {
      cairo_ps_surface_set_size(v.surface, w, h);
    }
    v.sizeChanged = false;
  }
  v.inPage = true;
  // Each page starts with a fresh DC state, as a printer DC does.
  if (dc->logging) log_call(*dc, "StartPage");
  return 1;
}

int end_page(HDC hdc) {
  auto dc = vector_dc(hdc);
  if (!dc || !dc->vec->inPage) return SP_ERROR;
  cairo_show_page(dc->vec->cr);
  dc->vec->inPage = false;
  ++dc->vec->pages;
  if (dc->logging) log_call(*dc, "EndPage");
  return 1;
}

// Ends a page left open, so its content is written and counted. finish() clears the surface, so
// the same DC can start another document.
int end_doc(HDC hdc) {
  auto dc = vector_dc(hdc);
  if (!dc || !dc->vec->surface) return SP_ERROR;
  if (dc->vec->inPage) end_page(hdc);
  // A document whose file was not written in full is not reported as printed.
  if (!dc->vec->finish()) {
    set_error(ERROR_GEN_FAILURE);
    return SP_ERROR;
  }
  return 1;
}

int abort_doc(HDC hdc) {
  auto dc = vector_dc(hdc);
  if (!dc || !dc->vec->surface) return SP_ERROR;
  // Drops the open page without counting it. The file is closed before it is removed, and the
  // result of finish() does not matter since the output is discarded.
  dc->vec->inPage = false;
  dc->vec->finish();
  std::remove(dc->vec->path.c_str());
  return 1;
}

// Counts pages already ended, not the open one. The number survives end_doc until the next
// start_doc resets it.
int vector_page_count(HDC hdc) {
  auto dc = vector_dc(hdc);
  return dc ? dc->vec->pages : 0;
}

}  // namespace kvp::gdi
