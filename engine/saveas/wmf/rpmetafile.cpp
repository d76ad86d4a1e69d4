/*
 * Measures a report, records a painting of all its rows as an enhanced metafile, and repacks that
 * recording for the clipboard or for a file. Both rpMetaFile and rpSaveAsMetafile go through
 * rpEnhMetaFile, which finds the report from a window, so a report without one must be given a
 * window first. Sizes are screen pixels until to_frame turns them into 0.01 mm. The painting
 * borrows the live instance: draw changes its view, row range and client size and must put them
 * back afterwards.
 */
#include "engine/saveas/wmf/rpmetafile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/runtime_env/runtime_env.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/rpfixedscreen.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rppaintcontext.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpserviceif.h"
#include "engine/saveas/pdf/rppdfsaver.h"
#include "engine/saveas/wmf/rpwmf.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/windowdc.h"
#include "platform/gdi/wmf.h"
#include "platform/ole/ole.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
using kvp::gdi::Rect;

namespace {

// The application part, an empty picture part and the closing NUL.
constexpr char16_t kDescription[] = u"Kyvanestrand Rowpane Enhanced Metafile\0\0";
// The limit for either side in pixels; draw narrows both sides to 16 signed bits for
// SetClientSize, and a larger number would not fit.
constexpr std::int32_t kLargest = 32767;
// The Windows mapping mode MM_ANISOTROPIC, in which x and y scale independently to the extents of
// the place the picture is played into.
constexpr std::int32_t kMapAnisotropic = 8;
// A bit of the background colour value; when it is set, draw leaves the picture's background
// unfilled.
constexpr std::uint32_t kTransparent = 0x20000000u;
// The runtime environment (major part 1, minor part 2) in which a data
// store's picture is drawn from the data store itself.
constexpr std::uint32_t kSourceDrawnEnvironment = 0x10002;

// A report may lack a band; a null definition counts as 0 so that the sums need no checks of their
// own.
std::int32_t band_pixels(RPInstance* r, const RPBandDef* d) { return d ? rpUnitsToPixelsY(r, d->height) : 0; }

// The height of the first graph object that sizes to the display.
std::int32_t graph_height(RPInstance* r, RPObjectDef* o, void* out) {
  if (!(o->flags & RP_GOB_SIZETODISPLAY)) return 0;
  // The cast holds because rpMetafilePictureSize asks for objects of kind RP_GOB_GRAPH only.
  const auto* g = static_cast<const RPGraphDef*>(o);
  *static_cast<std::int32_t*>(out) = g->height ? rpUnitsToPixelsY(r, rpEvalLongAttr(r, g->height)) : 0;
  return 1;
}

// The 0.01-mm size of screen pixels.
void to_frame(std::int32_t width, std::int32_t height, std::int32_t* frameWidth, std::int32_t* frameHeight) {
  kvp::HDC screen = gdi::get_dc(nullptr);
  // The capabilities are held in 64 bits so that the products below are too. Without a screen
  // context they are 0, which selects the fallback of 96 pixels to the inch: 300 pixels become 300
  // * 2540 / 96 = 7937.
  const std::int64_t mmW = screen ? gdi::get_device_caps(screen, kvp::HORZSIZE) : 0;
  const std::int64_t mmH = screen ? gdi::get_device_caps(screen, kvp::VERTSIZE) : 0;
  const std::int64_t pxW = screen ? gdi::get_device_caps(screen, kvp::HORZRES) : 0;
  const std::int64_t pxH = screen ? gdi::get_device_caps(screen, kvp::VERTRES) : 0;
  if (screen) gdi::release_dc(nullptr, screen);
  *frameWidth = static_cast<std::int32_t>(pxW > 0 && mmW > 0 ? width * mmW * 100 / pxW : width * 2540 / 96);
  *frameHeight = static_cast<std::int32_t>(pxH > 0 && mmH > 0 ? height * mmH * 100 / pxH : height * 2540 / 96);
}

// Paints every row of the report into the device context as a window of
// the picture's size would show them, then puts the instance's display
// state back and repaints its window.
void draw(RPInstance* r, kvp::HDC dc, std::int32_t width, std::int32_t height) {
  RPRowpane* report = r->report;
  IRPPaintService* s = rpPaintService(report);
  if (!s) return;
  RPDataTable* t = r->dataTable;
  // What the painting overwrites is copied first: the view, the page's row range, the client size
  // and the preview flag. Anything further that is changed below needs a copy here too.
  const RPViewState view = r->view;
  const std::int32_t first = t ? t->firstPageRow : -1, last = t ? t->lastPageRow : -1;
  const std::int16_t clientWidth = r->paintClientWidth, clientHeight = r->paintClientHeight;
  // Only this one bit is kept, so that or-ing it back later leaves other state flags as the
  // painting set them.
  const std::uint32_t preview = r->stateFlags & RP_STATE_PRINT_PREVIEW;
  s->ReleasePaintObjects(1);
  r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  // With the scroll positions and origin at zero the picture starts at the first row and the left
  // edge, wherever the user has scrolled to.
  r->view.scrollX = r->view.scrollY = r->view.originX = r->view.splitOffset = 0;
  r->view.dataHeight = 0;
  s->SetClientSize(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height));
  if (t) {
    // The whole primary buffer becomes the visible page: 30 rows give 0 to 29, no rows give -1 for
    // both ends.
    const std::int32_t n = rpPrimaryRowCount(r);
    t->firstPageRow = n > 0 ? 0 : -1;
    t->lastPageRow = n - 1;
  }
  // The rows are laid across the picture, not across the window.
  auto screen = std::make_unique<RPFixedClientScreen>(r, width, height);
  const Rect all{0, 0, width, height};
  if (!(static_cast<std::uint32_t>(r->back.color) & kTransparent)) {
    kvp::HBRUSH back = gdi::create_solid_brush(rpResolveColor(static_cast<std::uint32_t>(r->back.color)) & 0xFFFFFF);
    gdi::fill_rect(dc, &all, back);
    gdi::delete_object(back);
  }
  // The paint context only borrows this region, so it is deleted here once the painting is over.
  kvp::HRGN clip = gdi::create_rect_rgn(0, 0, width, height);
  kvp::usr::PaintStruct ps{};
  ps.hdc = dc;
  ps.rcPaint = all;
  RPPaintContext c;
  c.dc = dc;
  c.paint = &ps;
  c.paintClip = clip;
  report->SetMapModeText(dc);
  report->PaintWithContext(&c);
  // A reference context left by the painting is deleted, unless it is the recording context
  // itself, which the caller still has to close.
  if (c.referenceDC && c.referenceDC != dc) gdi::delete_dc(c.referenceDC);
  gdi::delete_object(clip);
  // The fixed screen ends before RunLayout below, so that the restored layout is no longer made
  // across the picture's width.
  screen.reset();
  // A script run while painting may have destroyed the report.
  if (!rpLiveContains(r)) return;
  s->ReleasePaintObjects(1);
  r->view = view;
  r->stateFlags |= preview;
  // Back in print preview the pages are measured on the printer again.
  if (preview) report->PrinterComputeMetrics(nullptr);
  s->SetClientSize(clientWidth, clientHeight);
  if (t) {
    t->firstPageRow = first;
    t->lastPageRow = last;
  }
  // The layout runs only after the view, client size and row range are back, since it has to match
  // the window again.
  report->RunLayout(0, 1);
  rpUpdateVisibleRows(r);
  if (auto* window = static_cast<kvp::HWND>(r->window)) {
    kvp::usr::invalidate_rect(window, nullptr, true);
    kvp::usr::update_window(window);
  }
}

// Succeeds only if every byte was written, flushed and the handle closed; otherwise the partial
// file is removed.
bool write_file(const char16_t* name, const std::vector<std::uint8_t>& bytes) {
  const kvp::HFILE f = kvp::file::create_file(name ? name : u"", kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS,
                                              kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return false;
  std::uint32_t done = 0;
  const auto n = static_cast<std::uint32_t>(bytes.size());
  const bool written = kvp::file::write_file(f, bytes.data(), n, &done) && done == n && kvp::file::flush_file_buffers(f);
  // Closed in its own statement, so that the handle is released after a failed write too, and
  // before delete_file: the file was opened without sharing.
  const bool closed = kvp::file::close_handle(f);
  if (written && closed) return true;
  kvp::file::delete_file(name);
  return false;
}

// The first call, without a buffer, asks for the size and the second copies the bytes. A size of 0
// gives an empty vector.
std::vector<std::uint8_t> enh_bits(kvp::HENHMETAFILE metafile) {
  std::vector<std::uint8_t> bits(gdi::get_enh_meta_file_bits(metafile, 0, nullptr));
  if (!bits.empty()) gdi::get_enh_meta_file_bits(metafile, static_cast<std::uint32_t>(bits.size()), bits.data());
  return bits;
}

}  // namespace

void rpMetafilePictureSize(RPInstance* r, std::int32_t* width, std::int32_t* height) {
  // One zero is enough to have both sides measured: 300 by 0 loses its 300.
  if (*width != 0 && *height != 0) return;
  RPRowpane* report = r->report;
  const std::int64_t w = static_cast<std::int64_t>(rpUnitsToPixelsX(r, r->reportWidth)) + 8;
  // -1 means that no graph sizes to the display; 0 is a real answer, from a graph without a
  // height.
  std::int32_t graph = -1;
  rpForEachObject(r, &graph, graph_height, RP_GOB_GRAPH);
  std::int64_t h = graph;
  if (graph < 0) {
    h = report ? report->SumBandHeights() : 0;
    const std::int32_t n = rpPrimaryRowCount(r);
    if (n > 0) {
      RPRowLayout line{};
      const std::int32_t at = rpGetRowLayout(r, n - 1, &line);
      // The last row's offset and one detail band cover all the rows: an offset of 36 and a detail
      // of 18 pixels make 54.
      h += std::max(at, 0) + band_pixels(r, r->detail);
      // Every group ends at the last row: its trailer comes below it.
      for (const RPGroupDef* g = r->groups; g; g = g->next)
        h += rpUnitsToPixelsY(r, rpGroupTrailerHeightForRow(r, g, n - 1));
    }
    h += band_pixels(r, r->footer) + band_pixels(r, r->summary);
  }
  *width = static_cast<std::int32_t>(std::min<std::int64_t>(w, 0x7FFFFFFF));
  *height = static_cast<std::int32_t>(std::min<std::int64_t>(h, 0x7FFFFFFF));
}

kvp::HENHMETAFILE rpEnhMetaFile(kvp::HWND window, std::int32_t, std::int32_t width, std::int32_t height) {
  RPInstance* r = window ? rpInstanceOfWindow(window) : nullptr;
  if (!r || !r->report) return nullptr;
  std::int32_t w = width, h = height;
  rpMetafilePictureSize(r, &w, &h);
  // Refused before any recording starts: 2000 rows of 18 pixels already make 36000.
  if (w <= 0 || h <= 0 || std::max(w, h) > kLargest) return nullptr;
  Rect frame{0, 0, 0, 0};
  to_frame(w, h, &frame.right, &frame.bottom);
  // Without a reference device and file name the recording is relative to the screen, which
  // to_frame measured, and stays in memory.
  kvp::HDC dc = gdi::create_enh_meta_file(nullptr, nullptr, &frame, kDescription);
  if (!dc) return nullptr;
  draw(r, dc, w, h);
  return gdi::close_enh_meta_file(dc);
}

kvp::HGLOBAL rpMetaFile(kvp::HWND window, std::int32_t unused, std::int32_t width, std::int32_t height) {
  RPInstance* r = window ? rpInstanceOfWindow(window) : nullptr;
  if (!r || !r->report) return nullptr;
  std::int32_t w = width, h = height;
  // Measured here so that the recording and the size stored in the block below come from the same
  // two numbers.
  rpMetafilePictureSize(r, &w, &h);
  kvp::HENHMETAFILE enhanced = rpEnhMetaFile(window, unused, w, h);
  if (!enhanced) return nullptr;
  const std::vector<std::uint8_t> bits = enh_bits(enhanced);
  gdi::delete_enh_meta_file(enhanced);
  const std::vector<std::uint8_t> wmf = rpWinMetaFileBits(bits.data(), bits.size(), kMapAnisotropic);
  kvp::HMETAFILE metafile =
      wmf.empty() ? nullptr : gdi::set_meta_file_bits_ex(static_cast<std::uint32_t>(wmf.size()), wmf.data());
  if (!metafile) return nullptr;
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_SHARE | kvp::GMEM_ZEROINIT,
                                               sizeof(RPMetaFilePict));
  auto* picture = block ? static_cast<RPMetaFilePict*>(kvp::gmem::global_lock(block)) : nullptr;
  // Nothing reaches the caller on this path, so both the block and the metafile are released here.
  if (!picture) {
    if (block) kvp::gmem::global_free(block);
    gdi::delete_meta_file(metafile);
    return nullptr;
  }
  picture->mapMode = kMapAnisotropic;
  to_frame(w, h, &picture->width, &picture->height);
  picture->metafile = metafile;
  kvp::gmem::global_unlock(block);
  return block;
}

std::int32_t rpSaveAsMetafile(RPRowpane* report, const char16_t* file, std::int32_t type) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r) return -1;
  auto* window = static_cast<kvp::HWND>(r->window);
  // Declared at function level because the window drawn into belongs to the copy and must outlive
  // the recording.
  std::unique_ptr<RPHiddenReportCopy> hidden;
  if (!window) {
    // A data store is drawn from a copy in a hidden window.
    hidden = std::make_unique<RPHiddenReportCopy>(r);
    if (!hidden->copy) return -1;
    window = static_cast<kvp::HWND>(hidden->Window());
  }
  // The size is the source's: a copy is not laid out.
  std::int32_t width = 0, height = 0;
  rpMetafilePictureSize(r, &width, &height);
  if (width <= 0 || height <= 0) return -1;
  kvp::HENHMETAFILE enhanced = nullptr;
  if (hidden && KV_RT_GetEnvironment() == kSourceDrawnEnvironment) {
    // This host has the source itself drawn in the copy's window.
    kvp::usr::set_window_long_ptr(window, 0, reinterpret_cast<std::intptr_t>(r));
    enhanced = rpEnhMetaFile(window, 0, width, height);
    // The window gets its own copy back before the hidden copy is destroyed, so that it no longer
    // refers to the source by then.
    kvp::usr::set_window_long_ptr(window, 0, reinterpret_cast<std::intptr_t>(hidden->copy));
  } else {
    enhanced = rpEnhMetaFile(window, 0, width, height);
  }
  if (!enhanced) return -1;
  std::vector<std::uint8_t> bytes = enh_bits(enhanced);
  if (type == 13) {
    gdi::EnhMetaHeader header{};
    gdi::get_enh_meta_file_header(enhanced, sizeof header, &header);
    std::vector<std::uint8_t> out = rpPlaceableHeader(header.rclFrame.right - header.rclFrame.left,
                                                      header.rclFrame.bottom - header.rclFrame.top);
    const std::vector<std::uint8_t> wmf = rpWinMetaFileBits(bytes.data(), bytes.size(), kMapAnisotropic);
    out.insert(out.end(), wmf.begin(), wmf.end());
    // A failed conversion must not leave a lone placeable header; empty bytes make the check below
    // return -1 before a file is created.
    bytes = wmf.empty() ? std::vector<std::uint8_t>() : std::move(out);
  }
  gdi::delete_enh_meta_file(enhanced);
  if (bytes.empty() || !write_file(file, bytes)) return -1;
  // 0 is a success, a picture of the bands alone; only -1 means failure.
  return r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
}
