/*
 * Gives the engine its helpers on top of the platform's file, drawing and window layers. The
 * object walk sends each band through one routine and ends at the first callback that answers
 * non-zero, and the name lookup rests on a comparison of its own. The file and text helpers return
 * blocks allocated from the storage they are given, or null on failure. The drawing helpers choose
 * between printer and screen by a flag or the instance's state, and put back the drawing state
 * they change before they return.
 */
#include "engine/definition/util/rphelpers.h"

#include <cstring>
#include <string>

#include "base/files/osfile.h"
#include "base/install/install.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/print/spooler.h"

namespace {

RPObjectDef* walk_band(RPInstance* r, RPBandDef* band, void* user, RPObjectCallback callback, std::int16_t kind) {
  if (!band) return nullptr;
  // The next link is read after the callback returns, so a callback must not free or unlink the
  // object it is given.
  for (RPObjectDef* o = band->firstObject; o; o = o->next) {
    if (kind != 0 && o->kind != kind) continue;
    if (callback(r, o, user)) return o;
  }
  return nullptr;
}

// Folds A to Z only, so accented letters compare by their exact code. Folding to lower case also
// fixes the sort order: '_' (0x5F) comes before the letters, as 'a' is 0x61.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// A text that is the beginning of the other sorts first, because its terminator is below any other
// unit.
int compare_folded(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const char16_t x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

}  // namespace

RPObjectDef* rpForEachHitObject(RPInstance* r, void* user, RPObjectCallback callback, std::int16_t kind) {
  return rpForEachObject(r, user, callback, kind);
}

RPObjectDef* rpForEachObject(RPInstance* r, void* user, RPObjectCallback callback, std::int16_t kind) {
  if (!r || !callback) return nullptr;
  if (RPObjectDef* o = walk_band(r, r->foreground, user, callback, kind)) return o;
  // Headers form a chain, while detail, footer and summary are single bands. A missing band counts
  // as empty.
  for (RPBandDef* b = r->header; b; b = b->next)
    if (RPObjectDef* o = walk_band(r, b, user, callback, kind)) return o;
  if (RPObjectDef* o = walk_band(r, r->detail, user, callback, kind)) return o;
  if (RPObjectDef* o = walk_band(r, r->footer, user, callback, kind)) return o;
  if (RPObjectDef* o = walk_band(r, r->summary, user, callback, kind)) return o;
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    if (RPObjectDef* o = walk_band(r, g->headerBand, user, callback, kind)) return o;
    if (RPObjectDef* o = walk_band(r, g->trailerBand, user, callback, kind)) return o;
  }
  return walk_band(r, r->background, user, callback, kind);
}

std::uint32_t rpResolveColor(std::uint32_t color) {
  using kvp::gdi::get_sys_color;
  // The first flag found set wins, so the order of the tests matters: bits 30 and 26 together give
  // the window background. Bit 31 is not tested and falls away in the final mask, so 0x80345678
  // gives 0x345678.
  if (color & (1u << 30)) return get_sys_color(kvp::COLOR_WINDOW);
  if (color & RP_COLOR_APPWORKSPACE) return get_sys_color(kvp::COLOR_APPWORKSPACE);
  if (color & RP_COLOR_WINDOW) return get_sys_color(kvp::COLOR_WINDOW);
  if (color & RP_COLOR_BUTTONFACE) return get_sys_color(kvp::COLOR_BTNFACE);
  if (color & RP_COLOR_WINDOWTEXT) return get_sys_color(kvp::COLOR_WINDOWTEXT);
  if (color & RP_COLOR_SYSTEM) {
    // Index 15 is looked up in the system, 128 to 131 have fixed values here, and a higher one
    // such as 200 gives 0xFFFFFF.
    const std::uint32_t index = color & 0xFFFF;
    if (index <= 127) return get_sys_color(static_cast<int>(index));
    switch (index) {
      case 128: return 0xFF0000;
      case 129: return 255;
      case 130: case 131: return 0x800080;
      default: return 0xFFFFFF;
    }
  }
  return color & 0xFFFFFF;
}

void* rpReadWholeFile(RPInstance* r, const char16_t* path) {
  if (!r || !path) return nullptr;
  OS_FILE file{};
  if (!osFileOpenRead(r->storage, r->pool, &file, path, 0)) return nullptr;
  const std::uint32_t size = osFileSize(&file);
  void* block = nullptr;
  // The upper limit keeps size + 4 within 0x7FFFFFFF. An empty file gets no block and so gives
  // null, like a missing one.
  if (size > 0 && size <= 0x7FFFFFFBu) {
    block = kvstg_alc(r->storage, size + 4, r->pool);
    if (block) {
      // The count goes in front of the bytes: a file of 5 bytes makes a block of 9, with the 5
      // stored in the machine's byte order.
      std::memcpy(block, &size, 4);
      // After a short read the block is freed, so a caller never gets a count larger than the
      // bytes behind it.
      if (osFileRead(&file, static_cast<std::uint8_t*>(block) + 4, size) != size) {
        kvstg_fee(r->storage, block);
        block = nullptr;
      }
    }
  }
  osFileClose(&file, 0);
  return block;
}

std::int32_t rpWriteWholeFile(RPInstance* r, const char16_t* path, const void* bytes, std::uint32_t count) {
  // Null bytes are accepted with a count of 0, which creates an empty file.
  if (!r || !path || (!bytes && count)) return 0;
  OS_FILE file{};
  if (!osFileOpenNew(r->storage, r->pool, &file, path, 0)) return 0;
  const std::uint32_t written = count ? osFileWrite(&file, bytes, count) : 0;
  // The result of closing counts too, so a failure that shows up only then still gives 0.
  const std::int32_t flushed = osFileClose(&file, 1);
  return written == count && flushed ? 1 : 0;
}

char16_t* rpStrReplaceChar(kvstg_context* storage, const char16_t* text, char16_t character,
                           const char16_t* replacement) {
  if (!storage || !text) return nullptr;
  std::u16string out;
  // A null replacement acts like an empty one and drops the character.
  const std::u16string_view with = replacement ? replacement : u"";
  for (const char16_t* p = text; *p; ++p) {
    if (*p == character) out.append(with);
    else out.push_back(*p);
  }
  // Two bytes a unit plus the terminator: "a/b/" with '/' replaced by "//" becomes 6 units and
  // takes 14 bytes. The limit is checked before the size is narrowed to 32 bits.
  const std::size_t bytes = (out.size() + 1) * 2;
  if (bytes > 0xFFFFFFFFu) return nullptr;
  auto* made = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>(bytes), nullptr));
  if (made) std::memcpy(made, out.c_str(), bytes);
  return made;
}

// Binary search by compare_folded, so the table must be sorted in that order. For "hourglass!"
// among ARROW!, BEAM!, CROSS! and HOURGLASS!, mid goes 1, 2, 3 and the last entry's value is
// returned.
std::int16_t rpTableSearch(const char16_t* text, const RPNameEntry* table, std::int32_t count) {
  if (!text || !table || count <= 0) return -1;
  std::int32_t low = 0, high = count - 1;
  while (low <= high) {
    const std::int32_t mid = low + (high - low) / 2;
    const int c = compare_folded(text, table[mid].text);
    if (c == 0) return table[mid].value;
    if (c < 0) high = mid - 1;
    else low = mid + 1;
  }
  return -1;
}

kvp::HWND rpGetTopLevelParent(kvp::HWND window, bool stopAtPopup) {
  kvp::HWND last = window;
  // The window itself is tested before its parents, so a popup passed with stopAtPopup comes
  // straight back. Since w is null once the chain ends, last keeps the latest window; a null
  // window gives null.
  for (kvp::HWND w = window; w; w = kvp::usr::get_parent(w)) {
    last = w;
    if (stopAtPopup && (static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE)) & kvp::WS_POPUP)) break;
  }
  return last;
}

// SetCursor returns the cursor it replaced, which previous_ keeps. The show count goes up by one
// here and down by one in the destructor, so nested guards leave it balanced.
RPCursor::RPCursor(std::uintptr_t id) : previous_(SetCursor(kvp::usr::load_stock_cursor(id))) { ShowCursor(true); }

RPCursor::~RPCursor() {
  ShowCursor(false);
  SetCursor(previous_);
}

// ---------------------------------------------------------------- drawing

void rpPatternRectRecord(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t out[20]) {
  std::int32_t width = x2 - x1, height = y2 - y1;
  // The flat side of a line is made 1: (5,1) to (5,9) gives width 1 and height 8. A slanting line
  // keeps its box, 6 by 3 for (0,0) to (6,3).
  if (x1 == x2 && y1 != y2) width = 1;
  if (y1 == y2 && x1 != x2) height = 1;
  const std::int32_t fields[4] = {x1, y1, width, height};
  // Shifting writes each field lowest byte first on any machine: a width of 260 becomes 4, 1, 0,
  // 0.
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(fields[i]) >> (8 * b));
  for (int b = 16; b < 20; ++b) out[b] = 0;  // style 0 (black), pattern 0
}

void rpDrawLine(RPInstance*, kvp::HDC dc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                kvp::COLORREF color, bool printer) {
  if (!dc) return;
  if (printer) {
    std::uint8_t record[20];
    rpPatternRectRecord(x1, y1, x2, y2, record);
    kvp::print::escape(dc, kvp::DRAWPATTERNRECT, sizeof record, record, nullptr);
    return;
  }
  kvp::HPEN pen = kvp::gdi::create_pen(kvp::PS_SOLID, 1, color);
  kvp::HGDIOBJ old = kvp::gdi::select_object(dc, pen);
  kvp::gdi::move_to_ex(dc, x1, y1, nullptr);
  kvp::gdi::line_to(dc, x2, y2);
  // The pen must leave the context before it is deleted, as GDI does not delete a selected object.
  kvp::gdi::select_object(dc, old);
  kvp::gdi::delete_object(pen);
}

namespace {

// The 8 x 8 one-bit patterns of dotted lines: every other pixel along a
// horizontal line (1), along a vertical line (2). Rows are 16-bit words.
kvp::HBITMAP dotted_pattern(bool vertical) {
  std::uint8_t bits[16];
  for (int row = 0; row < 8; ++row) {
    // 0x55 is 01010101, so neighbouring pixels of a row differ; for a vertical line whole rows
    // alternate instead. Eight pixels fill one byte, and the second byte only pads the row.
    bits[row * 2] = vertical ? (row % 2 ? 0xFF : 0x00) : 0x55;
    bits[row * 2 + 1] = 0;
  }
  return kvp::gdi::create_bitmap(8, 8, 1, 1, bits);
}

// A null instance counts as not printing.
bool printing(const RPInstance* r) { return r && (r->stateFlags & RP_STATE_PRINTING); }

}  // namespace

void rpDrawDottedLine(RPInstance* r, kvp::HDC dc, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                      std::int32_t y2) {
  if (!dc) return;
  const kvp::COLORREF window = kvp::gdi::get_sys_color(kvp::COLOR_WINDOW);
  if (printing(r)) {
    // While printing, the line is solid and uses a stock pen, which needs no deleting. The pen is
    // white when the window colour is black (0).
    kvp::HGDIOBJ old = kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(window == 0 ? kvp::WHITE_PEN : kvp::BLACK_PEN));
    kvp::gdi::move_to_ex(dc, x1, y1, nullptr);
    kvp::gdi::line_to(dc, x2, y2);
    kvp::gdi::select_object(dc, old);
    return;
  }
  const bool vertical = y1 != y2;
  // A one-bit pattern brush takes its two colours from the context's text and background colours,
  // so both are set for the fill and restored after it.
  const kvp::COLORREF text = kvp::gdi::set_text_color(dc, window == 0 ? kvp::rgb(255, 255, 255) : kvp::rgb(0, 0, 0));
  const kvp::COLORREF back = kvp::gdi::set_bk_color(dc, window);
  kvp::HBITMAP bitmap = dotted_pattern(vertical);
  kvp::HBRUSH brush = kvp::gdi::create_pattern_brush(bitmap);
  // Right and bottom edges are excluded: (0,1) to (10,1) fills {0, 1, 10, 2}, ten pixels of one
  // row. A vertical line ignores x2.
  const kvp::gdi::Rect rect = vertical ? kvp::gdi::Rect{x1, y1, x1 + 1, y2} : kvp::gdi::Rect{x1, y1, x2, y1 + 1};
  kvp::gdi::fill_rect(dc, &rect, brush);
  kvp::gdi::set_text_color(dc, text);
  kvp::gdi::set_bk_color(dc, back);
  kvp::gdi::delete_object(brush);
  kvp::gdi::delete_object(bitmap);
}

void rpDrawFocusRect(RPInstance* r, kvp::HDC dc, const kvp::gdi::Rect* rect) {
  if (!dc || !rect || !r || (r->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW))) return;
  if (rpInstanceServices().FocusRectHidden(r) || rpInstanceServices().PaintsUnclipped(r)) return;
  // Mode, colours, brush and pen are fixed first, so the result does not depend on what the caller
  // left in the context. They are restored in reverse order.
  const int mode = kvp::gdi::set_bk_mode(dc, kvp::OPAQUE);
  const kvp::COLORREF back = kvp::gdi::set_bk_color(dc, kvp::rgb(255, 255, 255));
  const kvp::COLORREF text = kvp::gdi::set_text_color(dc, kvp::rgb(0, 0, 0));
  kvp::HGDIOBJ brush = kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::WHITE_BRUSH));
  kvp::HGDIOBJ pen = kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::BLACK_PEN));
  kvp::gdi::draw_focus_rect(dc, rect);
  kvp::gdi::select_object(dc, pen);
  kvp::gdi::select_object(dc, brush);
  kvp::gdi::set_text_color(dc, text);
  kvp::gdi::set_bk_color(dc, back);
  kvp::gdi::set_bk_mode(dc, mode);
}

namespace {

// Replaces the caller's pen, brush and font in the context, since GDI objects cannot be deleted
// while selected.
void select_stock_objects(kvp::HDC dc) {
  kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::BLACK_PEN));
  kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::WHITE_BRUSH));
  kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::SYSTEM_FONT));
}

}  // namespace

void rpReleaseMemoryDC(kvp::HDC dc) {
  if (!dc) return;
  select_stock_objects(dc);
  kvp::gdi::delete_dc(dc);
}

void rpReleaseWindowDC(kvp::HWND window, kvp::HDC dc) {
  if (!dc) return;
  select_stock_objects(dc);
  kvp::gdi::release_dc(window, dc);
}

std::uint32_t rpGetEscapementMode(std::uint32_t alignment) {
  // Read on the first call and kept for the rest of the run, so a later change of the setting has
  // no effect. Only the first character counts, and an empty value acts as '0'.
  static const char16_t mode = [] {
    char16_t value[2] = {u'0', 0};
    OS_UtilGetProfStr(u"KV", u"KVESCAPEMENTMODE", u"0", value, 2);
    return value[0] ? value[0] : u'0';
  }();
  // Bit 1 is tested before bit 0, so alignment 3 is treated as right: 2312 in mode 0, 2121 in
  // another mode.
  if (mode == u'0') return (alignment & 2) ? 2312 : (alignment & 1) ? 1092 : 642;
  return (alignment & 2) ? 2121 : (alignment & 1) ? 2117 : 2115;
}
