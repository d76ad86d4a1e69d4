// Windows metafiles: handles over checked copies of their bytes and the
// record player.
#include "platform/gdi/wmf.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

namespace kvp::gdi {
namespace {

// Keeps Windows metafiles as checked byte copies behind handles and plays their records on a DC. A
// file enters through set_meta_file_bits_ex, which validates the header and the record chain
// before storing it in a table shared under one mutex. enum_meta_file walks the stored records and
// hands each to a callback together with a table of the objects created so far. play_meta_file is
// that walk with play_meta_file_record as the callback, wrapped in a save and restore of the DC.
// Numbers are little-endian and sizes count 16-bit words, so byte offsets are twice the stored
// values.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::int16_t i16(const std::uint8_t* p) { return static_cast<std::int16_t>(u16(p)); }
// The high half is widened before the shift, since a 16-bit value promotes to signed int and
// 0x8000 << 16 would not fit there. The bytes 01 02 03 04 give 0x04030201.
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16); }

struct Metafile {
  // Exactly the length the header declares; input after that is not kept.
  std::vector<std::uint8_t> bytes;
  // Taken from the header: how many object slots a playback gets.
  std::uint16_t objects = 0;
};

// Allocated once and never freed, like the table below, so both remain usable while other static
// objects are being destroyed at exit.
std::mutex& table_lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::uintptr_t, std::shared_ptr<Metafile>>& table() {
  static auto* t = new std::map<std::uintptr_t, std::shared_ptr<Metafile>>;
  return *t;
}
// Read and advanced under table_lock. It counts up, so the value of a deleted handle is not soon
// given to another metafile.
std::uintptr_t next_handle = 0x4D460000;

// Returns a shared owner, so the bytes stay alive for the caller even if delete_meta_file removes
// the handle meanwhile. The lock covers just the lookup; an unknown handle gives null.
std::shared_ptr<Metafile> find(HMETAFILE h) {
  std::lock_guard<std::mutex> g(table_lock());
  auto it = table().find(reinterpret_cast<std::uintptr_t>(h));
  return it == table().end() ? nullptr : it->second;
}

// Record function numbers.
enum : std::uint16_t {
  // The underscore avoids the EOF macro of the C library.
  EOF_ = 0x0000,
  SAVEDC = 0x001E,
  REALIZEPALETTE = 0x0035,
  SETBKMODE = 0x0102,
  SETMAPMODE = 0x0103,
  SETROP2 = 0x0104,
  SETPOLYFILLMODE = 0x0106,
  SETSTRETCHBLTMODE = 0x0107,
  RESTOREDC = 0x0127,
  SELECTCLIPREGION = 0x012C,
  SELECTOBJECT = 0x012D,
  SETTEXTALIGN = 0x012E,
  DELETEOBJECT = 0x01F0,
  SETBKCOLOR = 0x0201,
  SETTEXTCOLOR = 0x0209,
  SETWINDOWORG = 0x020B,
  SETWINDOWEXT = 0x020C,
  SETVIEWPORTORG = 0x020D,
  SETVIEWPORTEXT = 0x020E,
  OFFSETWINDOWORG = 0x020F,
  OFFSETVIEWPORTORG = 0x0211,
  LINETO = 0x0213,
  MOVETO = 0x0214,
  OFFSETCLIPRGN = 0x0220,
  SELECTPALETTE = 0x0234,
  CREATEPENINDIRECT = 0x02FA,
  CREATEFONTINDIRECT = 0x02FB,
  CREATEBRUSHINDIRECT = 0x02FC,
  CREATEPALETTE = 0x00F7,
  POLYGON = 0x0324,
  POLYLINE = 0x0325,
  SCALEWINDOWEXT = 0x0410,
  SCALEVIEWPORTEXT = 0x0412,
  EXCLUDECLIPRECT = 0x0415,
  INTERSECTCLIPRECT = 0x0416,
  ELLIPSE = 0x0418,
  RECTANGLE = 0x041B,
  SETPIXEL = 0x041F,
  TEXTOUT = 0x0521,
  POLYPOLYGON = 0x0538,
  ROUNDRECT = 0x061C,
  PATBLT = 0x061D,
  CREATEREGION = 0x06FF,
  ARC = 0x0817,
  PIE = 0x081A,
  CHORD = 0x0830,
  DIBBITBLT = 0x0940,
  EXTTEXTOUT = 0x0A32,
  DIBSTRETCHBLT = 0x0B41,
  STRETCHDIB = 0x0F43,
};

// Accepts an 18-byte header of 9 words followed by a chain of records that stays within the
// declared length. The chain may end with an EOF_ record or simply run out. The outputs are
// written only on success.
bool valid_header(const std::uint8_t* b, std::uint32_t size, std::uint32_t* bytes, std::uint16_t* objects) {
  if (!b || size < 18) return false;
  const std::uint16_t type = u16(b), headerWords = u16(b + 2);
  // Held in 64 bits so that doubling cannot wrap: in 32 bits, 0x80000009 words would become 18
  // bytes and pass the size test.
  const std::uint64_t words = u32(b + 6);
  if ((type != 1 && type != 2) || headerWords != 9 || words < 9 || words * 2 > size) return false;
  // Every record must lie inside the data.
  std::uint64_t at = 18;
  const std::uint64_t end = words * 2;
  while (at + 6 <= end) {
    const std::uint64_t recordWords = u32(b + at);
    // A record needs at least 3 words, 4 bytes of size and 2 of function number. Without that
    // lower bound a size of 0 would keep the loop in place forever.
    if (recordWords < 3 || at + recordWords * 2 > end) return false;
    if (u16(b + at + 4) == EOF_) break;
    at += recordWords * 2;
  }
  *bytes = static_cast<std::uint32_t>(end);
  *objects = u16(b + 10);
  return true;
}

// A packed DIB inside a record (header, table, bits, all within n bytes),
// copied to aligned storage: records put it at any even offset.
const BitmapInfo* record_dib(const std::uint8_t* p, std::size_t n, std::vector<std::uint32_t>* storage,
                             const std::uint8_t** bits) {
  // The offset of the bits: the header and its colour table come before them.
  const std::size_t head = packed_dib_header_size(p, n);
  if (head == 0 || head > n) return nullptr;
  // The bits must all be there: the blit reads them by the header's size.
  const bool core = u32(p) == 12;
  // The 12-byte header has unsigned 16-bit dimensions, the longer ones signed 32-bit. The sign
  // must survive, as a negative height marks a top-down bitmap.
  const std::int64_t w = core ? u16(p + 4) : static_cast<std::int32_t>(u32(p + 4));
  const std::int64_t h = core ? u16(p + 6) : static_cast<std::int32_t>(u32(p + 8));
  const std::uint32_t bpp = core ? u16(p + 10) : u16(p + 14);
  const std::uint32_t compression = core ? BI_RGB : u32(p + 16);
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 units, so 16
  // bytes.
  const std::uint64_t stride = ((static_cast<std::uint64_t>(w < 0 ? -w : w) * bpp + 31) / 32) * 4;
  // The length of run-length data does not follow from the dimensions, so the header's image size
  // is used.
  const std::uint64_t need = compression == BI_RLE4 || compression == BI_RLE8
                                 ? u32(p + 20)
                                 : stride * static_cast<std::uint64_t>(h < 0 ? -h : h);
  // A need of 0 covers an empty width or height and run-length data without a stated size. The
  // subtraction cannot wrap, because head <= n was checked above.
  if (need == 0 || need > n - head) return nullptr;
  // Rounded up to whole 32-bit units: 41 bytes take 11 units. Both the returned header and *bits
  // point into this vector, so the caller must keep it alive and unchanged until the blit is done.
  storage->assign((n + 3) / 4, 0);
  std::memcpy(storage->data(), p, n);
  const auto* base = reinterpret_cast<const std::uint8_t*>(storage->data());
  *bits = base + head;
  return reinterpret_cast<const BitmapInfo*>(base);
}

// Finds the lowest empty slot, since records refer to objects by the number this rule gives them.
// With slots 0 to 2 full, deleting 1 makes the next created object number 1 again. Returns -1 when
// all count slots are taken.
int free_slot(MetaHandleTable* t, std::uint32_t count) {
  if (t->objects.size() < count) t->objects.resize(count, nullptr);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!t->objects[i]) return static_cast<int>(i);
  }
  return -1;
}

// Takes ownership of the object: it goes into the table or, when that is full, is deleted at once.
// The stock null brush marks a slot without a usable object, and the select, delete and cleanup
// code compares against it.
void add_object(MetaHandleTable* t, std::uint32_t count, HGDIOBJ object) {
  const int slot = free_slot(t, count);
  if (slot < 0) {
    if (object) delete_object(object);
    return;
  }
  // Placeholders (palettes, regions) take a slot too, so later numbers match.
  t->objects[static_cast<std::size_t>(slot)] = object ? object : get_stock_object(NULL_BRUSH);
}

// Each byte becomes the code unit of the same value, without a code page: 0xE9 gives U+00E9. The
// count stays the same, so per-character advances still line up.
std::u16string text_of(const std::uint8_t* p, std::size_t n) {
  std::u16string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(p[i]);
  return s;
}

}  // namespace

HMETAFILE set_meta_file_bits_ex(std::uint32_t size, const std::uint8_t* bytes) {
  std::uint32_t n = 0;
  std::uint16_t objects = 0;
  if (!valid_header(bytes, size, &n, &objects)) return nullptr;
  auto m = std::make_shared<Metafile>();
  // Copied, so the caller may free its buffer after the call.
  m->bytes.assign(bytes, bytes + n);
  m->objects = objects;
  std::lock_guard<std::mutex> g(table_lock());
  const std::uintptr_t h = next_handle++;
  table()[h] = m;
  return reinterpret_cast<HMETAFILE>(h);
}

// True only if the handle was in the table. An enumeration already under way holds its own
// reference and runs to its end.
bool delete_meta_file(HMETAFILE metafile) {
  std::lock_guard<std::mutex> g(table_lock());
  return table().erase(reinterpret_cast<std::uintptr_t>(metafile)) == 1;
}

// A null out asks for the size. A buffer that is too small gets 0 and is left untouched.
std::uint32_t get_meta_file_bits_ex(HMETAFILE metafile, std::uint32_t size, std::uint8_t* out) {
  auto m = find(metafile);
  if (!m) return 0;
  const auto n = static_cast<std::uint32_t>(m->bytes.size());
  if (!out) return n;
  if (size < n) return 0;
  std::copy(m->bytes.begin(), m->bytes.end(), out);
  return n;
}

// Returns false only when the record's own size is broken. Unknown functions and records with too
// few parameters are mostly skipped and still give true, so one odd record does not end the
// playback.
bool play_meta_file_record(HDC hdc, MetaHandleTable* t, const std::uint8_t* r, std::uint32_t size,
                           std::uint32_t count) {
  if (!r || size < 6) return false;
  const std::uint64_t words = u32(r);
  if (words < 3 || words * 2 > size) return false;
  const std::uint16_t fn = u16(r + 4);
  const std::uint8_t* p = r + 6;
  const std::size_t n = static_cast<std::size_t>(words * 2 - 6);
  // Reads a parameter word, or 0 when the record is too short to hold it. Fixed parameters are
  // stored last first, hence the falling indexes below: a RECTANGLE holding 40, 30, 20, 10 calls
  // rectangle with 10, 20, 30, 40.
  auto arg = [&](std::size_t i) -> std::int16_t { return (i + 1) * 2 <= n ? i16(p + i * 2) : 0; };
  // Guards the cases that read through p directly, where arg's bounds check does not help.
  auto need = [&](std::size_t params) { return params * 2 <= n; };
  switch (fn) {
    case EOF_: return true;
    case SAVEDC: save_dc(hdc); break;
    case RESTOREDC: restore_dc(hdc, arg(0)); break;
    case SETBKMODE: set_bk_mode(hdc, arg(0)); break;
    case SETMAPMODE: set_map_mode(hdc, arg(0)); break;
    case SETROP2: set_rop2(hdc, arg(0)); break;
    case SETPOLYFILLMODE: set_poly_fill_mode(hdc, arg(0)); break;
    case SETSTRETCHBLTMODE: set_stretch_blt_mode(hdc, arg(0)); break;
    case SETTEXTALIGN: set_text_align(hdc, static_cast<std::uint16_t>(arg(0))); break;
    case SETBKCOLOR:
      if (need(2)) set_bk_color(hdc, u32(p));
      break;
    case SETTEXTCOLOR:
      if (need(2)) set_text_color(hdc, u32(p));
      break;
    case SETWINDOWORG: set_window_org_ex(hdc, arg(1), arg(0), nullptr); break;
    case SETWINDOWEXT: set_window_ext_ex(hdc, arg(1), arg(0), nullptr); break;
    case SETVIEWPORTORG: set_viewport_org_ex(hdc, arg(1), arg(0), nullptr); break;
    case SETVIEWPORTEXT: set_viewport_ext_ex(hdc, arg(1), arg(0), nullptr); break;
    case OFFSETWINDOWORG: offset_window_org_ex(hdc, arg(1), arg(0), nullptr); break;
    case OFFSETVIEWPORTORG: offset_viewport_org_ex(hdc, arg(1), arg(0), nullptr); break;
    case SCALEWINDOWEXT: scale_window_ext_ex(hdc, arg(3), arg(2), arg(1), arg(0), nullptr); break;
    case SCALEVIEWPORTEXT: scale_viewport_ext_ex(hdc, arg(3), arg(2), arg(1), arg(0), nullptr); break;
    case LINETO: line_to(hdc, arg(1), arg(0)); break;
    case MOVETO: move_to_ex(hdc, arg(1), arg(0), nullptr); break;
    case SETPIXEL:
      // The colour takes words 0 and 1, which moves y to word 2 and x to word 3.
      if (need(4)) set_pixel(hdc, arg(3), arg(2), u32(p));
      break;
    case EXCLUDECLIPRECT: exclude_clip_rect(hdc, arg(3), arg(2), arg(1), arg(0)); break;
    case INTERSECTCLIPRECT: intersect_clip_rect(hdc, arg(3), arg(2), arg(1), arg(0)); break;
    case OFFSETCLIPRGN: offset_clip_rgn(hdc, arg(1), arg(0)); break;
    // Regions exist only as placeholders in the table, so there is none to select; null removes
    // the clip region instead.
    case SELECTCLIPREGION: select_clip_rgn(hdc, nullptr); break;
    case ELLIPSE: ellipse(hdc, arg(3), arg(2), arg(1), arg(0)); break;
    case RECTANGLE: rectangle(hdc, arg(3), arg(2), arg(1), arg(0)); break;
    case ROUNDRECT: round_rect(hdc, arg(5), arg(4), arg(3), arg(2), arg(1), arg(0)); break;
    case ARC: arc(hdc, arg(7), arg(6), arg(5), arg(4), arg(3), arg(2), arg(1), arg(0)); break;
    case PIE: pie(hdc, arg(7), arg(6), arg(5), arg(4), arg(3), arg(2), arg(1), arg(0)); break;
    case CHORD: chord(hdc, arg(7), arg(6), arg(5), arg(4), arg(3), arg(2), arg(1), arg(0)); break;
    case POLYGON:
    case POLYLINE: {
      const int points = arg(0);
      // The count word and two words per point must be present: 3 points need 7 words.
      if (points <= 0 || !need(1 + 2 * static_cast<std::size_t>(points))) break;
      std::vector<Point> pts(static_cast<std::size_t>(points));
      // Points are stored in reading order, x before y, unlike the reversed fixed parameters.
      for (int i = 0; i < points; ++i) pts[static_cast<std::size_t>(i)] = {arg(1 + 2 * i), arg(2 + 2 * i)};
      if (fn == POLYGON) {
        polygon(hdc, pts.data(), points);
      } else {
        polyline(hdc, pts.data(), points);
      }
      break;
    }
    case POLYPOLYGON: {
      const int polys = arg(0);
      if (polys <= 0 || !need(1 + static_cast<std::size_t>(polys))) break;
      std::vector<int> counts(static_cast<std::size_t>(polys));
      std::size_t total = 0;
      for (int i = 0; i < polys; ++i) {
        // The cast makes a count with the top bit set large rather than negative: 0xFFFF is 65535
        // points, which the size check below then measures against the record.
        counts[static_cast<std::size_t>(i)] = std::max<int>(0, static_cast<std::uint16_t>(arg(1 + i)));
        total += static_cast<std::size_t>(counts[static_cast<std::size_t>(i)]);
      }
      // Checked before the points are allocated. Two polygons of 3 and 4 points need 1 + 2 + 14 =
      // 17 words, and their points start at word 3.
      if (!need(1 + static_cast<std::size_t>(polys) + 2 * total)) break;
      std::vector<Point> pts(total);
      const std::size_t base = 1 + static_cast<std::size_t>(polys);
      for (std::size_t i = 0; i < total; ++i) pts[i] = {arg(base + 2 * i), arg(base + 2 * i + 1)};
      poly_polygon(hdc, pts.data(), counts.data(), polys);
      break;
    }
    case TEXTOUT: {
      const int chars = arg(0);
      if (chars < 0) break;
      // The string is padded to an even length, with y and x after it: 5 characters take 6 bytes,
      // so the parameters need 2 + 6 + 4 = 12 bytes.
      const std::size_t padded = (static_cast<std::size_t>(chars) + 1) & ~std::size_t{1};
      if (2 + padded + 4 > n) break;
      const std::u16string s = text_of(p + 2, static_cast<std::size_t>(chars));
      const std::int16_t y = i16(p + 2 + padded), x = i16(p + 2 + padded + 2);
      text_out(hdc, x, y, s.data(), static_cast<int>(s.size()));
      break;
    }
    case EXTTEXTOUT: {
      if (!need(4)) break;
      const std::int16_t y = arg(0), x = arg(1);
      const int chars = arg(2);
      const std::uint16_t options = static_cast<std::uint16_t>(arg(3));
      std::size_t at = 8;
      Rect rect{};
      // The rectangle is in the record only when one of these options is set; otherwise the text
      // starts right at byte 8.
      const bool hasRect = (options & 0x0006) != 0;  // ETO_OPAQUE, ETO_CLIPPED
      if (hasRect) {
        if (at + 8 > n) break;
        rect = {i16(p + at), i16(p + at + 2), i16(p + at + 4), i16(p + at + 6)};
        at += 8;
      }
      if (chars < 0 || at + static_cast<std::size_t>(chars) > n) break;
      const std::u16string s = text_of(p + at, static_cast<std::size_t>(chars));
      at += (static_cast<std::size_t>(chars) + 1) & ~std::size_t{1};
      std::vector<std::int32_t> dx;
      // The advances are optional and are used only if there is one for each character. With a
      // rectangle and 5 characters the text starts at 16 and the advances at 22, so the parameters
      // must reach 32 bytes; if not, null is passed on.
      if (at + 2 * static_cast<std::size_t>(chars) <= n && chars > 0) {
        for (int i = 0; i < chars; ++i) dx.push_back(i16(p + at + 2 * static_cast<std::size_t>(i)));
      }
      ext_text_out(hdc, x, y, options, hasRect ? &rect : nullptr, s.data(), static_cast<std::uint32_t>(s.size()),
                   dx.empty() ? nullptr : dx.data());
      break;
    }
    case CREATEPENINDIRECT: {
      if (!need(5)) break;
      LogPen lp{};
      lp.lopnStyle = static_cast<std::uint16_t>(arg(0));
      lp.lopnWidth = {arg(1), arg(2)};
      // Three words of style and width come first, so the colour starts at byte 6.
      lp.lopnColor = u32(p + 6);
      add_object(t, count, create_pen_indirect(&lp));
      break;
    }
    case CREATEBRUSHINDIRECT: {
      if (!need(4)) break;
      LogBrush lb{};
      lb.lbStyle = static_cast<std::uint16_t>(arg(0));
      lb.lbColor = u32(p + 2);
      lb.lbHatch = static_cast<std::uint16_t>(arg(3));
      // Styles whose hatch word is a handle or an address have none in a file.
      if (lb.lbStyle == BS_PATTERN || lb.lbStyle == BS_DIBPATTERN || lb.lbStyle == BS_DIBPATTERNPT)
        lb = {BS_SOLID, lb.lbColor, 0};
      add_object(t, count, create_brush_indirect(&lb));
      break;
    }
    case CREATEFONTINDIRECT: {
      if (!need(9)) break;
      LogFont lf{};
      lf.lfHeight = arg(0);
      lf.lfWidth = arg(1);
      lf.lfEscapement = arg(2);
      lf.lfOrientation = arg(3);
      lf.lfWeight = arg(4);
      lf.lfItalic = p[10];
      lf.lfUnderline = p[11];
      lf.lfStrikeOut = p[12];
      lf.lfCharSet = p[13];
      lf.lfOutPrecision = n > 14 ? p[14] : 0;
      lf.lfClipPrecision = n > 15 ? p[15] : 0;
      lf.lfQuality = n > 16 ? p[16] : 0;
      lf.lfPitchAndFamily = n > 17 ? p[17] : 0;
      // Stops at a zero byte, at the end of the record or after 31 characters. As lf starts
      // zeroed, the name stays terminated.
      for (std::size_t i = 0; i + 18 < n && i < 31 && p[18 + i]; ++i) lf.lfFaceName[i] = p[18 + i];
      add_object(t, count, create_font_indirect(&lf));
      break;
    }
    case CREATEPALETTE:
    case CREATEREGION: add_object(t, count, nullptr); break;
    case SELECTOBJECT: {
      const auto slot = static_cast<std::uint16_t>(arg(0));
      // A number outside the table, an empty slot or a placeholder leaves the DC's current object
      // selected.
      if (slot < t->objects.size() && t->objects[slot] && t->objects[slot] != get_stock_object(NULL_BRUSH)) {
        select_object(hdc, t->objects[slot]);
      }
      break;
    }
    case DELETEOBJECT: {
      const auto slot = static_cast<std::uint16_t>(arg(0));
      if (slot < t->objects.size() && t->objects[slot]) {
        if (t->objects[slot] != get_stock_object(NULL_BRUSH)) {
          // An object still selected is replaced by the stock one of its kind first.
          const std::uint32_t type = get_object_type(t->objects[slot]);
          if (get_current_object(hdc, type) == t->objects[slot]) {
            // The font is the remaining case, because the records here create only pens, brushes
            // and fonts.
            select_object(hdc, get_stock_object(type == OBJ_PEN ? BLACK_PEN
                                                : type == OBJ_BRUSH ? WHITE_BRUSH
                                                                    : SYSTEM_FONT));
          }
          delete_object(t->objects[slot]);
        }
        // Emptying the slot lets free_slot hand the number out again.
        t->objects[slot] = nullptr;
      }
      break;
    }
    case SELECTPALETTE:
    case REALIZEPALETTE: break;
    case PATBLT:
      // The raster operation fills words 0 and 1; height, width, y and x follow.
      if (need(6)) pat_blt(hdc, arg(5), arg(4), arg(3), arg(2), u32(p));
      break;
    case DIBBITBLT: {
      if (!need(8)) break;
      const std::uint32_t rop = u32(p);
      const std::int16_t ySrc = arg(2), xSrc = arg(3), h = arg(4), w = arg(5), yDst = arg(6), xDst = arg(7);
      const std::uint8_t* bits = nullptr;
      std::vector<std::uint32_t> storage;
      if (n <= 16) {
        pat_blt(hdc, xDst, yDst, w, h, rop);
        break;
      }
      if (const BitmapInfo* info = record_dib(p + 16, n - 16, &storage, &bits)) {
        // The same width and height serve as source and destination, so nothing is scaled.
        stretch_dib_bits(hdc, xDst, yDst, w, h, xSrc, ySrc, w, h, bits, info, DIB_RGB_COLORS, rop);
      }
      break;
    }
    case DIBSTRETCHBLT:
    case STRETCHDIB: {
      const bool stretchDib = fn == STRETCHDIB;
      // STRETCHDIB has one more word after the raster operation, so its sizes begin at word 3
      // instead of 2 and its bitmap at byte 22 instead of 20.
      const std::size_t params = stretchDib ? 11 : 10;
      if (!need(params) || n <= params * 2) break;
      const std::uint32_t rop = u32(p);
      const std::size_t b = stretchDib ? 3 : 2;
      const std::int16_t srcH = arg(b), srcW = arg(b + 1), ySrc = arg(b + 2), xSrc = arg(b + 3);
      const std::int16_t dstH = arg(b + 4), dstW = arg(b + 5), yDst = arg(b + 6), xDst = arg(b + 7);
      const std::uint8_t* bits = nullptr;
      std::vector<std::uint32_t> storage;
      if (const BitmapInfo* info = record_dib(p + params * 2, n - params * 2, &storage, &bits)) {
        stretch_dib_bits(hdc, xDst, yDst, dstW, dstH, xSrc, ySrc, srcW, srcH, bits, info, DIB_RGB_COLORS, rop);
      }
      break;
    }
    default: break;
  }
  return true;
}

// Calls proc for each record up to and including EOF_. The result is false for an unknown handle,
// a null proc or a proc that returned 0. The table lock is not held during the calls, so proc may
// itself use the metafile functions.
bool enum_meta_file(HDC hdc, HMETAFILE metafile, MetaEnumProc proc, std::intptr_t data) {
  auto m = find(metafile);
  if (!m || !proc) return false;
  MetaHandleTable t;
  t.objects.resize(m->objects, nullptr);
  const std::uint8_t* b = m->bytes.data();
  const std::size_t end = m->bytes.size();
  // Skips the 18-byte header.
  std::size_t at = 18;
  bool ok = true;
  while (at + 6 <= end) {
    const std::uint64_t words = u32(b + at);
    if (words < 3 || at + words * 2 > end) break;
    if (!proc(hdc, &t, b + at, static_cast<std::uint32_t>(words * 2), m->objects, data)) {
      ok = false;
      break;
    }
    if (u16(b + at + 4) == EOF_) break;
    at += static_cast<std::size_t>(words * 2);
  }
  // The table owns what the records created and did not delete. Stock placeholders are left out.
  for (HGDIOBJ o : t.objects) {
    if (o && o != get_stock_object(NULL_BRUSH)) delete_object(o);
  }
  return ok;
}

bool play_meta_file(HDC hdc, HMETAFILE metafile) {
  // Tested first, so that an unknown handle leaves the DC untouched.
  if (!find(metafile)) return false;
  const int saved = save_dc(hdc);
  const bool ok = enum_meta_file(
      hdc, metafile,
      [](HDC dc, MetaHandleTable* t, const std::uint8_t* r, std::uint32_t size, std::int32_t objects, std::intptr_t) {
        return play_meta_file_record(dc, t, r, size, static_cast<std::uint32_t>(objects)) ? 1 : 0;
      },
      0);
  // Restores by the saved level rather than one step back, so saves the records left open are
  // dropped too. A level of 0 means the save failed and there is nothing to return to.
  if (saved) restore_dc(hdc, saved);
  return ok;
}

}  // namespace kvp::gdi
