// Enhanced metafiles: the recording DC and the player.
#include "platform/gdi/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/file/file.h"
#include "platform/gdi/dib_internal.h"
#include "platform/gdi/draw_internal.h"
#include "platform/gdi/metafile_internal.h"
#include "platform/gdi/text.h"

namespace kvp::gdi {
namespace detail {

namespace {

// Records drawing calls as enhanced metafile bytes and plays such bytes back onto a DC. While
// recording, the record_ functions build one record at a time in an Out and append it to the DC's
// Recorder, which also numbers the objects used and grows the picture's bounds. Closing the DC
// adds the end record, puts a header in front and stores the bytes as a metafile object. Playing
// checks the header, fits the frame to the target rectangle through a base matrix, resets the DC's
// state, replays the records in order and then restores the caller's state. Live recorders are
// also listed in a locked set, so that recorders_forget can reach them.
constexpr std::size_t kHeaderSize = 108;

// A record being written: type, size (patched), then fields.
struct Out {
  // Holds the whole record from its type word on, so an index into b is also the byte offset
  // within the record. The player reads the fields back by those same offsets.
  std::vector<std::uint8_t> b;
  explicit Out(std::uint32_t type) {
    u32(type);
    // Placeholder for the size at offset 4. Recorder::emit patches it once the record is complete;
    // finish_bytes patches the header record by hand.
    u32(0);
  }
  void u8(std::uint8_t v) { b.push_back(v); }
  // Low byte first, whatever the host's byte order; 0x1234 is stored as 34 12.
  void u16(std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v) {
    // Copies the bit pattern, so that 1.0f goes out as 0x3F800000 and rdf gets the same float
    // back.
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    u32(u);
  }
  void rect(const Rect& r) {
    i32(r.left);
    i32(r.top);
    i32(r.right);
    i32(r.bottom);
  }
  // Bounds fields are inclusive.
  void bounds(const Rect& r) {
    // Rect excludes its right and bottom edges while the record includes them: {10, 20, 30, 40} is
    // written as 10, 20, 29, 39. An empty box becomes 0, 0, -1, -1, because taking one off its
    // edges could not be told from a real box.
    if (r.right <= r.left || r.bottom <= r.top) {
      rect({0, 0, -1, -1});
    } else {
      rect({r.left, r.top, r.right - 1, r.bottom - 1});
    }
  }
  void pad() {
    while (b.size() % 4) b.push_back(0);
  }
  // Overwrites four bytes that are already there and does not grow the buffer, so at + 4 must not
  // pass size().
  void put_u32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::size_t size() const { return b.size(); }
};

std::uint32_t rd32(const std::uint8_t* p) {
  // Built from single bytes, so p needs no alignment and the host's byte order does not matter.
  // The caller must have checked that four bytes are there.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t rdi(const std::uint8_t* p) { return static_cast<std::int32_t>(rd32(p)); }
// The cast to 16 bits restores the sign: bytes FF FF give -1 here and 65535 in rd16.
std::int16_t rd16s(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
std::uint16_t rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
float rdf(const std::uint8_t* p) {
  const std::uint32_t u = rd32(p);
  float f;
  std::memcpy(&f, &u, 4);
  // Infinities and NaN in a record become 0, so they do not get into the DC's transform.
  return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

// What a recording DC gathers until it is closed. records holds finished records back to back
// without the header, which can be written only when the totals are known.
struct Recorder {
  std::vector<std::uint8_t> records;
  // Counts the records emitted so far, without the header; finish_bytes adds one for it.
  std::uint32_t count = 0;
  // Union of the boxes passed to add_bounds, right and bottom excluded. It means nothing until
  // hasBounds is set.
  Rect bounds{0, 0, 0, 0};
  bool hasBounds = false;
  bool hasFrame = false;
  // The caller's frame, copied into the header as given. Without one, finish_bytes derives a frame
  // from bounds.
  Rect frame{0, 0, 0, 0};
  std::u16string description;
  std::u16string file;
  DeviceCaps ref;
  // Objects whose creation record has been written, by handle. An entry must go when its handle
  // dies, or a new object given the same handle value would be recorded as the old one.
  std::map<HGDIOBJ, std::uint32_t> handles;
  // Indexes given up by deleted objects, handed out again before nextIndex grows. This keeps the
  // player's object table small.
  std::vector<std::uint32_t> freeIndexes;
  // Starts at 1 because index 0 means no object, both in object_index's result and in
  // Player::set_object.
  std::uint32_t nextIndex = 1;
  std::uint32_t maxIndex = 0;

  // Finishes a record and appends it. Padding comes before the size is patched, so the stored size
  // is a multiple of 4, which the player requires of a record before it goes on.
  void emit(Out& o) {
    o.pad();
    o.put_u32(4, static_cast<std::uint32_t>(o.size()));
    records.insert(records.end(), o.b.begin(), o.b.end());
    ++count;
  }
};

namespace {

// Guards the set of live recorders, which is changed when a recording DC is created or closed and
// walked in recorders_forget.
std::mutex& recorders_lock() {
  static std::mutex m;
  return m;
}
std::set<Recorder*>& recorders() {
  // Allocated once and not destroyed, so the set still exists while static objects are torn down
  // at exit.
  static auto* s = new std::set<Recorder*>();
  return *s;
}

// Region data: header and rectangles.
void region_data(Out& o, const RectSet& set) {
  // The header takes 32 bytes (four words and the bounding box) and each rectangle 16, so two
  // rectangles make 64 bytes, as region_data_size computes. The edges are written as they are,
  // without the one taken off in Out::bounds.
  const auto n = static_cast<std::uint32_t>(set.rects().size());
  o.u32(32);
  o.u32(1);  // RDH_RECTANGLES
  o.u32(n);
  o.u32(16 * n);
  o.rect(set.bounds());
  for (const Rect& r : set.rects()) o.rect(r);
}
std::uint32_t region_data_size(const RectSet& set) { return 32 + 16 * static_cast<std::uint32_t>(set.rects().size()); }

// A 32-bit bottom-up DIB (or 1-bit for monochrome pixels) of the pixels.
void dib_of(const std::uint32_t* px, std::int32_t stride, std::int32_t w, std::int32_t h, bool mono,
            std::vector<std::uint8_t>& bmi, std::vector<std::uint8_t>& bits) {
  // Describes the target layout to dib_encode. The header bytes written further down repeat the
  // same width, height, depth and compression and must stay in step with it.
  DibFormat f;
  f.width = w;
  f.height = h;
  f.topDown = false;
  f.bpp = mono ? 1 : 32;
  f.compression = BI_RGB;
  f.masks[0] = 0xFF0000;
  f.masks[1] = 0xFF00;
  f.masks[2] = 0xFF;
  if (mono) {
    f.table = default_table(1);
    // Black first, then white. bitmap_dc looks for exactly this pair in a 1-bit bitmap to mark it
    // monochrome again on playback.
    f.palette = {0, 0xFFFFFF};
  }
  f.rowBytes = dib_row_bytes(w, f.bpp);
  Out hdr(0);
  // Drops the type and size words that Out's constructor wrote, as this is a bare bitmap header
  // and not a record.
  hdr.b.clear();
  hdr.u32(40);
  hdr.i32(w);
  hdr.i32(h);
  hdr.u16(1);
  hdr.u16(f.bpp);
  hdr.u32(BI_RGB);
  hdr.u32(static_cast<std::uint32_t>(f.rowBytes) * static_cast<std::uint32_t>(h));
  hdr.i32(0);
  hdr.i32(0);
  hdr.u32(mono ? 2 : 0);
  hdr.u32(0);
  // The two-entry colour table follows the 40-byte header, so bmi is 48 bytes for monochrome
  // pixels and 40 for 32-bit ones.
  if (mono) {
    hdr.u32(0);
    hdr.u32(0xFFFFFF);
  }
  bmi = hdr.b;
  bits.assign(static_cast<std::size_t>(f.rowBytes) * h, 0);
  dib_encode(f, px, stride, 0, static_cast<std::uint32_t>(h), bits.data());
}

// Stock objects need no creation record: the index is the stock number with the top bit set, and
// Player::object turns it back into the handle. Stock number 0 gives 0x80000000, so a result of 0
// clearly means not stock.
std::uint32_t stock_index(HGDIOBJ h) {
  for (int i = 0; i < 20; ++i) {
    if (stock(i) == h) return 0x80000000u | static_cast<std::uint32_t>(i);
  }
  return 0;
}

// Takes the most recently freed index first, else the next unused one. After indexes 1 to 3 and a
// delete of 2, the next object gets 2 and maxIndex stays 3.
std::uint32_t new_index(Recorder& r) {
  std::uint32_t i;
  if (!r.freeIndexes.empty()) {
    i = r.freeIndexes.back();
    r.freeIndexes.pop_back();
  } else {
    i = r.nextIndex++;
  }
  r.maxIndex = std::max(r.maxIndex, i);
  return i;
}

// The index of an object in the metafile, writing its creation record the
// first time.
std::uint32_t object_index(Recorder& r, HGDIOBJ handle, const Object& o) {
  // A return of 0 means an object of a kind that has no creation record; record_select and
  // record_select_palette then write nothing.
  if (const std::uint32_t s = stock_index(handle)) return s;
  auto it = r.handles.find(handle);
  if (it != r.handles.end()) return it->second;
  const std::uint32_t index = new_index(r);
  switch (o.type) {
    case OBJ_PEN: {
      const Pen& p = static_cast<const Pen&>(o);
      if (p.extended) {
        Out out(EMR_EXTCREATEPEN);
        out.u32(index);
        // Offsets and sizes of a pattern bitmap, all zero since none is written. They fill bytes
        // 12 to 27, which puts the style at 28 and the dash count at 48, where the player reads
        // them.
        out.u32(0);
        out.u32(0);
        out.u32(0);
        out.u32(0);
        out.u32(p.style);
        out.u32(static_cast<std::uint32_t>(p.width));
        out.u32(p.kind() == PS_NULL ? BS_NULL : BS_SOLID);
        out.u32(p.color);
        out.u32(0);
        out.u32(static_cast<std::uint32_t>(p.user.size()));
        for (std::uint32_t v : p.user) out.u32(v);
        r.emit(out);
      } else {
        Out out(EMR_CREATEPEN);
        out.u32(index);
        out.u32(p.style);
        out.i32(p.width);
        out.i32(0);
        out.u32(p.color);
        r.emit(out);
      }
      break;
    }
    case OBJ_BRUSH: {
      const Brush& b = static_cast<const Brush&>(o);
      if (b.pattern) {
        std::vector<std::uint8_t> bmi, bits;
        // The pattern's pixels are embedded in the record, so playback does not depend on the
        // bitmap the brush came from.
        dib_of(b.pattern->px, b.pattern->stride, b.pattern->width, b.pattern->height, b.pattern->mono, bmi, bits);
        Out out(b.pattern->mono ? EMR_CREATEMONOBRUSH : EMR_CREATEDIBPATTERNBRUSHPT);
        out.u32(index);
        out.u32(DIB_RGB_COLORS);
        // 32 is the length of the fields before the bitmap header, and the bits follow that header
        // directly. A monochrome pattern has a 48-byte header, so its bits start at 80.
        out.u32(32);
        out.u32(static_cast<std::uint32_t>(bmi.size()));
        out.u32(static_cast<std::uint32_t>(32 + bmi.size()));
        out.u32(static_cast<std::uint32_t>(bits.size()));
        out.b.insert(out.b.end(), bmi.begin(), bmi.end());
        out.b.insert(out.b.end(), bits.begin(), bits.end());
        r.emit(out);
      } else {
        Out out(EMR_CREATEBRUSHINDIRECT);
        out.u32(index);
        out.u32(b.style);
        out.u32(b.color);
        out.u32(b.hatch);
        r.emit(out);
      }
      break;
    }
    case OBJ_FONT: {
      const LogFont& lf = static_cast<const Font&>(o).lf;
      Out out(EMR_EXTCREATEFONTINDIRECTW);
      out.u32(index);
      out.i32(lf.lfHeight);
      out.i32(lf.lfWidth);
      out.i32(lf.lfEscapement);
      out.i32(lf.lfOrientation);
      out.i32(lf.lfWeight);
      out.u8(lf.lfItalic);
      out.u8(lf.lfUnderline);
      out.u8(lf.lfStrikeOut);
      out.u8(lf.lfCharSet);
      out.u8(lf.lfOutPrecision);
      out.u8(lf.lfClipPrecision);
      out.u8(lf.lfQuality);
      out.u8(lf.lfPitchAndFamily);
      // The face name is written at its full fixed length, zeros included, which makes the record
      // 104 bytes, the least the player accepts.
      for (int i = 0; i < LF_FACESIZE; ++i) out.u16(lf.lfFaceName[i]);
      r.emit(out);
      break;
    }
    case OBJ_PAL: {
      const Palette& p = static_cast<const Palette&>(o);
      Out out(EMR_CREATEPALETTE);
      out.u32(index);
      // From here on the record has the memory layout of a LogPalette: version, count, then four
      // bytes per entry. The player copies it out in one piece.
      out.u16(0x300);
      out.u16(static_cast<std::uint16_t>(p.entries.size()));
      for (const PaletteEntry& e : p.entries) {
        out.u8(e.peRed);
        out.u8(e.peGreen);
        out.u8(e.peBlue);
        out.u8(e.peFlags);
      }
      r.emit(out);
      break;
    }
    default: return 0;
  }
  // Entered after the creation record has been emitted, so later uses of this handle find the
  // index and write no second one.
  r.handles[handle] = index;
  return index;
}

}  // namespace

// Gives null for other kinds of DC, which tells the drawing calls to draw and not record.
Recorder* recorder(DC& dc) { return dc.kind == DcKind::Metafile ? dc.rec.get() : nullptr; }

void add_bounds(Recorder& r, const Rect& b) {
  // An empty box leaves the bounds alone; otherwise a call that drew nothing could pull them
  // towards its position. The first real box replaces the initial zeros instead of being joined
  // with them, so the origin is not dragged in.
  if (b.right <= b.left || b.bottom <= b.top) return;
  if (!r.hasBounds) {
    r.bounds = b;
    r.hasBounds = true;
    return;
  }
  r.bounds.left = std::min(r.bounds.left, b.left);
  r.bounds.top = std::min(r.bounds.top, b.top);
  r.bounds.right = std::max(r.bounds.right, b.right);
  r.bounds.bottom = std::max(r.bounds.bottom, b.bottom);
}

void record_simple(Recorder& r, std::uint32_t type) {
  Out o(type);
  r.emit(o);
}

void record_u32(Recorder& r, std::uint32_t type, std::uint32_t value) {
  Out o(type);
  o.u32(value);
  r.emit(o);
}

void record_i32(Recorder& r, std::uint32_t type, std::int32_t value) { record_u32(r, type, static_cast<std::uint32_t>(value)); }

void record_pair(Recorder& r, std::uint32_t type, std::int32_t x, std::int32_t y) {
  Out o(type);
  o.i32(x);
  o.i32(y);
  r.emit(o);
}

void record_xform(Recorder& r, std::uint32_t type, const XForm& x, std::uint32_t mode) {
  Out o(type);
  o.f32(x.eM11);
  o.f32(x.eM12);
  o.f32(x.eM21);
  o.f32(x.eM22);
  o.f32(x.eDx);
  o.f32(x.eDy);
  // The mode word exists in the modify record alone, giving 36 bytes against 32 for a plain set.
  if (type == EMR_MODIFYWORLDTRANSFORM) o.u32(mode);
  r.emit(o);
}

void record_rect(Recorder& r, std::uint32_t type, const Rect& rect, bool) {
  Out o(type);
  o.rect(rect);
  r.emit(o);
}

void record_clip_region(Recorder& r, const RectSet* set, int mode) {
  Out o(EMR_EXTSELECTCLIPRGN);
  // No region is written as a region size of 0, which the player takes, together with RGN_COPY, as
  // the order to remove the clip.
  o.u32(set ? region_data_size(*set) : 0);
  o.u32(static_cast<std::uint32_t>(mode));
  if (set) region_data(o, *set);
  r.emit(o);
}

void record_select(Recorder& r, HGDIOBJ handle, const Object& object) {
  // May emit the creation record, which therefore stands before the select record that refers to
  // it.
  const std::uint32_t index = object_index(r, handle, object);
  if (!index) return;
  record_u32(r, EMR_SELECTOBJECT, index);
}

void record_select_palette(Recorder& r, HPALETTE handle, const Palette& palette) {
  const std::uint32_t index = object_index(r, handle, palette);
  if (!index) return;
  record_u32(r, EMR_SELECTPALETTE, index);
}

// Called with a handle that is going away. Each live recorder that knows it gets a delete record,
// and the index becomes free for the next object.
void recorders_forget(HGDIOBJ handle) {
  std::lock_guard<std::mutex> g(recorders_lock());
  for (Recorder* r : recorders()) {
    auto it = r->handles.find(handle);
    if (it == r->handles.end()) continue;
    record_u32(*r, EMR_DELETEOBJECT, it->second);
    // The index is read through the iterator, so the entry can be erased only after this line.
    r->freeIndexes.push_back(it->second);
    r->handles.erase(it);
  }
}

void record_round_rect(Recorder& r, const Rect& box, Size corner) {
  Out o(EMR_ROUNDRECT);
  o.rect(box);
  o.i32(corner.cx);
  o.i32(corner.cy);
  r.emit(o);
}

void record_arc(Recorder& r, std::uint32_t type, const Rect& box, Point start, Point end) {
  Out o(type);
  o.rect(box);
  o.i32(start.x);
  o.i32(start.y);
  o.i32(end.x);
  o.i32(end.y);
  r.emit(o);
}

namespace {
bool fits16(const Point* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Both ends of the signed 16-bit range are allowed. An empty list fits too and so takes the
    // small form.
    if (p[i].x < -32768 || p[i].x > 32767 || p[i].y < -32768 || p[i].y > 32767) return false;
  }
  return true;
}
}  // namespace

// The points of a poly record: 16-bit pairs in the small form, else 32-bit.
void put_points(Out& o, const Point* points, std::size_t count, bool small) {
  for (std::size_t i = 0; i < count; ++i) {
    if (small) {
      // Keeps the low 16 bits; -5 goes out as 0xFFFB and rd16s turns it back into -5.
      o.u16(static_cast<std::uint16_t>(points[i].x));
      o.u16(static_cast<std::uint16_t>(points[i].y));
    } else {
      o.i32(points[i].x);
      o.i32(points[i].y);
    }
  }
}

void record_poly(Recorder& r, std::uint32_t type16, const Point* points, std::uint32_t count, const Rect& bounds) {
  const bool small = fits16(points, count);
  // The number of a 16-bit poly record is 83 above that of its 32-bit twin, as EMR_POLYGON16 (86)
  // and EMR_POLYGON (3). One point outside the 16-bit range switches the whole record to the wide
  // form.
  Out o(small ? type16 : type16 - 83);
  o.bounds(bounds);
  o.u32(count);
  put_points(o, points, count, small);
  r.emit(o);
  add_bounds(r, bounds);
}

void record_poly_poly(Recorder& r, std::uint32_t type16, const Point* points, const std::uint32_t* counts,
                      std::uint32_t polys, const Rect& bounds) {
  std::size_t total = 0;
  // The points of all the polygons lie in one array, so their number is the sum of the counts. The
  // record stores both, and the player rejects it if they disagree.
  for (std::uint32_t i = 0; i < polys; ++i) total += counts[i];
  const bool small = fits16(points, total);
  Out o(small ? type16 : type16 - 83);
  o.bounds(bounds);
  o.u32(polys);
  o.u32(static_cast<std::uint32_t>(total));
  for (std::uint32_t i = 0; i < polys; ++i) o.u32(counts[i]);
  put_points(o, points, total, small);
  r.emit(o);
  add_bounds(r, bounds);
}

void record_pixel(Recorder& r, Point p, COLORREF color) {
  Out o(EMR_SETPIXELV);
  o.i32(p.x);
  o.i32(p.y);
  o.u32(color);
  r.emit(o);
}

void record_region_op(Recorder& r, std::uint32_t type, const RectSet& region, HGDIOBJ brush, const Object* brushObject,
                      Size stroke, const Rect& bounds) {
  std::uint32_t index = 0;
  // Must run before this record is emitted, as it may write the brush's creation record. The index
  // stays 0 when no brush is given.
  if (brush && brushObject) index = object_index(r, brush, *brushObject);
  Out o(type);
  o.bounds(bounds);
  o.u32(region_data_size(region));
  // The extra fields move the start of the region data: offset 28 for paint and invert, 32 for
  // fill, 40 for frame. play_record picks the same offsets by type.
  if (type == EMR_FILLRGN || type == EMR_FRAMERGN) o.u32(index);
  if (type == EMR_FRAMERGN) {
    o.i32(stroke.cx);
    o.i32(stroke.cy);
  }
  region_data(o, region);
  r.emit(o);
  add_bounds(r, bounds);
}

void record_blt(Recorder& r, const BltRecord& b) {
  const bool stretch = b.type != EMR_BITBLT;
  Out o(b.type);
  o.bounds(b.bounds);
  // The player reads the last two words of this rectangle as width and height, so dest.right and
  // dest.bottom have to carry a size and not edges. The same holds for src.
  o.rect(b.dest);
  o.u32(b.rop);
  o.i32(b.src.left);
  o.i32(b.src.top);
  // Source transform: identity.
  o.f32(1);
  o.f32(0);
  o.f32(0);
  o.f32(1);
  o.f32(0);
  o.f32(0);
  o.u32(b.srcBk);
  o.u32(DIB_RGB_COLORS);
  std::vector<std::uint8_t> bmi, bits;
  if (b.px && b.w > 0 && b.h > 0) dib_of(b.px, b.stride, b.w, b.h, b.mono, bmi, bits);
  // Length of the fixed part, and so the offset of the bitmap header. The stretching types have
  // two more words, the source size, after the common 100 bytes.
  const std::uint32_t fixed = stretch ? 108 : 100;
  // Without source pixels the offsets and sizes are all 0, and the player treats the record as a
  // pattern fill.
  o.u32(bmi.empty() ? 0 : fixed);
  o.u32(static_cast<std::uint32_t>(bmi.size()));
  o.u32(bmi.empty() ? 0 : static_cast<std::uint32_t>(fixed + bmi.size()));
  o.u32(static_cast<std::uint32_t>(bits.size()));
  if (stretch) {
    o.i32(b.src.right);
    o.i32(b.src.bottom);
  }
  o.b.insert(o.b.end(), bmi.begin(), bmi.end());
  o.b.insert(o.b.end(), bits.begin(), bits.end());
  r.emit(o);
  add_bounds(r, b.bounds);
}

void record_stretch_dib(Recorder& r, const Rect& dest, const Rect& src, const std::uint8_t* info, std::size_t infoSize,
                        const std::uint8_t* bits, std::size_t bitsSize, std::uint32_t usage, std::uint32_t rop,
                        const Rect& bounds) {
  Out o(EMR_STRETCHDIBITS);
  o.bounds(bounds);
  o.i32(dest.left);
  o.i32(dest.top);
  o.i32(src.left);
  o.i32(src.top);
  o.i32(src.right);
  o.i32(src.bottom);
  // The fixed fields fill 80 bytes; the caller's header follows unchanged and the bits come right
  // behind it. With a 40-byte header the bits start at 120.
  o.u32(80);
  o.u32(static_cast<std::uint32_t>(infoSize));
  o.u32(static_cast<std::uint32_t>(80 + infoSize));
  o.u32(static_cast<std::uint32_t>(bitsSize));
  o.u32(usage);
  o.u32(rop);
  // The destination size stands at the end of the fixed part, apart from its position. As in the
  // blit records, right and bottom carry width and height.
  o.i32(dest.right);
  o.i32(dest.bottom);
  o.b.insert(o.b.end(), info, info + infoSize);
  o.b.insert(o.b.end(), bits, bits + bitsSize);
  r.emit(o);
  add_bounds(r, bounds);
}

void record_text(Recorder& r, std::int32_t x, std::int32_t y, std::uint32_t options, const Rect* rect,
                 const std::u16string& text, const std::vector<std::int32_t>& dx, int graphicsMode, const Rect& bounds) {
  Out o(EMR_EXTTEXTOUTW);
  o.bounds(bounds);
  o.u32(static_cast<std::uint32_t>(graphicsMode));
  o.f32(1);
  o.f32(1);
  o.i32(x);
  o.i32(y);
  const auto n = static_cast<std::uint32_t>(text.size());
  o.u32(n);
  const std::uint32_t offString = 76;
  // The advances start after the string, rounded up to 4 bytes: three characters take 6 bytes,
  // rounded to 8, so offDx is 84. The pad call after the string must land on the same offset.
  const std::uint32_t offDx = offString + ((2 * n + 3) & ~3u);
  o.u32(offString);
  o.u32(options);
  o.rect(rect ? *rect : Rect{0, 0, -1, -1});
  o.u32(offDx);
  for (char16_t c : text) o.u16(c);
  o.pad();
  // Writes one advance per character; where the caller gave fewer than n, the rest are 0.
  for (std::uint32_t i = 0; i < n; ++i) o.i32(i < dx.size() ? dx[i] : 0);
  r.emit(o);
  add_bounds(r, bounds);
}

}  // namespace detail

using namespace detail;

// ---- Recording DCs ------------------------------------------------------------------------------

HDC create_enh_meta_file(HDC reference, const char16_t* file, const Rect* frame, const char16_t* description) {
  // The reference device supplies the resolution and physical size that go into the header.
  // Without a reference DC the screen's values are used.
  DeviceCaps caps = screen_caps();
  if (reference) {
    auto ref = dc_of(reference);
    if (!ref) return nullptr;
    caps = ref->caps;
  }
  auto dc = std::make_shared<DC>();
  dc->kind = DcKind::Metafile;
  dc->type = OBJ_DC;
  dc->caps = caps;
  dc->rec = std::make_shared<Recorder>();
  Recorder& r = *dc->rec;
  r.ref = caps;
  if (frame) {
    r.hasFrame = true;
    r.frame = *frame;
  }
  if (file) r.file = file;
  if (description) {
    // Up to the double terminator.
    std::size_t i = 0;
    while (i < 1024 && !(description[i] == 0 && (i > 0 && description[i - 1] == 0))) ++i;
    // Keeps both closing zeros: "App\0Pic\0\0" stops the scan at index 8 and stores 9 characters.
    // A text without a double zero is cut at 1024 characters and then given a zero if it does not
    // end in one.
    r.description.assign(description, std::min<std::size_t>(i + 1, 1024));
    if (r.description.empty() || r.description.back() != 0) r.description.push_back(0);
  }
  {
    // From here on recorders_forget can write to this recorder. The set holds a bare pointer, so
    // close_enh_meta_file takes it out again before it removes the DC.
    std::lock_guard<std::mutex> g(recorders_lock());
    recorders().insert(&r);
  }
  return new_dc(dc);
}

namespace {

// Turns the gathered records into a complete metafile. The end record has to be emitted first,
// because the header states the total size and record count with it included.
std::vector<std::uint8_t> finish_bytes(Recorder& r) {
  // EOF record.
  Out eof(EMR_EOF);
  eof.u32(0);
  eof.u32(16);
  // The last word repeats the end record's own size: 8 bytes of type and size plus these three
  // words make 20.
  eof.u32(20);
  r.emit(eof);
  // The description is rounded up to 4 bytes, so that the first record after the header is
  // aligned. Nine characters take 18 bytes, padded to 20, for a header of 128.
  const std::size_t descBytes = (r.description.size() * 2 + 3) & ~std::size_t{3};
  const std::size_t headerBytes = kHeaderSize + descBytes;
  Rect frame = r.frame;
  if (!r.hasFrame) {
    // The bounds in 0.01 mm.
    const double kx = r.ref.horzRes ? r.ref.horzSize * 100.0 / r.ref.horzRes : 26.4583;
    const double ky = r.ref.vertRes ? r.ref.vertSize * 100.0 / r.ref.vertRes : 26.4583;
    const Rect b = r.hasBounds ? r.bounds : Rect{0, 0, 0, 0};
    frame = {static_cast<std::int32_t>(std::lround(b.left * kx)), static_cast<std::int32_t>(std::lround(b.top * ky)),
             static_cast<std::int32_t>(std::lround(b.right * kx)), static_cast<std::int32_t>(std::lround(b.bottom * ky))};
  }
  Out h(EMR_HEADER);
  h.bounds(r.hasBounds ? r.bounds : Rect{0, 0, 0, 0});
  h.rect(frame);
  h.u32(ENHMETA_SIGNATURE);
  h.u32(0x10000);
  h.u32(static_cast<std::uint32_t>(headerBytes + r.records.size()));
  h.u32(r.count + 1);
  // One more than the highest index, since slot 0 counts as well. The player sizes its object
  // table from this field, so a value too low would make it drop objects.
  h.u16(static_cast<std::uint16_t>(std::min<std::uint32_t>(r.maxIndex + 1, 0xFFFF)));
  h.u16(0);
  h.u32(static_cast<std::uint32_t>(r.description.size()));
  h.u32(r.description.empty() ? 0 : static_cast<std::uint32_t>(kHeaderSize));
  h.u32(0);
  h.i32(r.ref.horzRes);
  h.i32(r.ref.vertRes);
  h.i32(r.ref.horzSize);
  h.i32(r.ref.vertSize);
  h.u32(0);
  h.u32(0);
  h.u32(0);
  // Micrometres from the exact resolution.
  h.i32(static_cast<std::int32_t>(std::lround(r.ref.horzRes * 25400.0 / std::max(1, r.ref.logPixelsX))));
  h.i32(static_cast<std::int32_t>(std::lround(r.ref.vertRes * 25400.0 / std::max(1, r.ref.logPixelsY))));
  for (char16_t c : r.description) h.u16(c);
  h.pad();
  // The header does not pass through emit, which would append it behind the other records, so its
  // size is patched here. It equals headerBytes, which already went into the total.
  h.put_u32(4, static_cast<std::uint32_t>(h.size()));
  std::vector<std::uint8_t> out = std::move(h.b);
  out.insert(out.end(), r.records.begin(), r.records.end());
  return out;
}

bool write_file(const std::u16string& name, const std::vector<std::uint8_t>& bytes) {
  std::optional<std::string> path = kvp::file::host_path(name);
  if (!path) return false;
  std::FILE* f = std::fopen(path->c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first, so the file is closed even after a short write. Its result counts because
  // buffered data may fail to reach the disk only at that point.
  return std::fclose(f) == 0 && ok;
}

HENHMETAFILE new_metafile(std::vector<std::uint8_t> bytes) {
  auto m = std::make_shared<EnhMetaFile>();
  m->bytes = std::move(bytes);
  return add_object(m);
}

// Header fields read from checked bytes.
bool read_header(const std::uint8_t* p, std::size_t size, EnhMetaHeader& h) {
  // 88 bytes is the shortest header, without the pixel format and micrometre fields. Those stay at
  // their initial values when the header is too short for them.
  if (size < 88) return false;
  if (rd32(p) != EMR_HEADER) return false;
  h = EnhMetaHeader{};
  h.iType = rd32(p);
  h.nSize = rd32(p + 4);
  h.rclBounds = {rdi(p + 8), rdi(p + 12), rdi(p + 16), rdi(p + 20)};
  h.rclFrame = {rdi(p + 24), rdi(p + 28), rdi(p + 32), rdi(p + 36)};
  h.dSignature = rd32(p + 40);
  h.nVersion = rd32(p + 44);
  h.nBytes = rd32(p + 48);
  h.nRecords = rd32(p + 52);
  h.nHandles = rd16(p + 56);
  h.sReserved = rd16(p + 58);
  h.nDescription = rd32(p + 60);
  h.offDescription = rd32(p + 64);
  h.nPalEntries = rd32(p + 68);
  h.szlDevice = {rdi(p + 72), rdi(p + 76)};
  h.szlMillimeters = {rdi(p + 80), rdi(p + 84)};
  if (h.nSize >= 100 && size >= 100) {
    h.cbPixelFormat = rd32(p + 88);
    h.offPixelFormat = rd32(p + 92);
    h.bOpenGL = rd32(p + 96);
  }
  if (h.nSize >= 108 && size >= 108) h.szlMicrometers = {rdi(p + 100), rdi(p + 104)};
  // The fields are filled in before these checks, so h may be used only when the result is true. A
  // multiple of 4 is needed because the first record starts at nSize.
  if (h.dSignature != ENHMETA_SIGNATURE || h.nSize < 88 || h.nSize > size || h.nSize % 4) return false;
  // The stated total may be smaller than the buffer but not larger, so a reader that stops at
  // nBytes stays inside it.
  if (h.nBytes < h.nSize || h.nBytes > size) return false;
  return true;
}

std::shared_ptr<EnhMetaFile> metafile_of(HENHMETAFILE h) { return get<EnhMetaFile>(h, OBJ_ENHMETAFILE); }

}  // namespace

HENHMETAFILE close_enh_meta_file(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc || dc->kind != DcKind::Metafile || !dc->rec) return nullptr;
  {
    // Taken off the list before the bytes are finished, so that objects deleted from now on add no
    // records behind the end record.
    std::lock_guard<std::mutex> g(recorders_lock());
    recorders().erase(dc->rec.get());
  }
  std::vector<std::uint8_t> bytes = finish_bytes(*dc->rec);
  const std::u16string file = dc->rec->file;
  // The DC handle is gone from here on, even if writing the file then fails and the call returns
  // null. The local dc keeps the recorder alive until the function returns.
  remove_object(hdc);
  if (!file.empty() && !write_file(file, bytes)) return nullptr;
  return new_metafile(std::move(bytes));
}

bool delete_enh_meta_file(HENHMETAFILE metafile) {
  if (!metafile_of(metafile)) return false;
  remove_object(metafile);
  return true;
}

HENHMETAFILE copy_enh_meta_file(HENHMETAFILE metafile, const char16_t* file) {
  auto m = metafile_of(metafile);
  if (!m) return nullptr;
  // With a file name, the copy in memory is made only after the file was written. Without one, the
  // call just duplicates the bytes.
  if (file && !write_file(file, m->bytes)) return nullptr;
  return new_metafile(m->bytes);
}

std::uint32_t get_enh_meta_file_bits(HENHMETAFILE metafile, std::uint32_t size, std::uint8_t* out) {
  auto m = metafile_of(metafile);
  if (!m) return 0;
  const auto n = static_cast<std::uint32_t>(m->bytes.size());
  // A null buffer asks for the length. A buffer that is too small gets nothing and the result is
  // 0, not a partial copy.
  if (!out) return n;
  if (size < n) return 0;
  std::memcpy(out, m->bytes.data(), n);
  return n;
}

HENHMETAFILE set_enh_meta_file_bits(std::uint32_t size, const std::uint8_t* bytes) {
  EnhMetaHeader h;
  if (!bytes || !read_header(bytes, size, h)) {
    set_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Keeps nBytes bytes, as the header states, and drops whatever follows them in the caller's
  // buffer.
  return new_metafile(std::vector<std::uint8_t>(bytes, bytes + h.nBytes));
}

HENHMETAFILE get_enh_meta_file(const char16_t* file) {
  if (!file) return nullptr;
  std::optional<std::string> path = kvp::file::host_path(file);
  if (!path) return nullptr;
  std::FILE* f = std::fopen(path->c_str(), "rb");
  if (!f) {
    set_error(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  // Reading stops once 1 GiB has been gathered, which keeps the length within the 32-bit size
  // passed on below. A file cut off there is still checked against the total in its header.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (std::size_t{1} << 30)) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return set_enh_meta_file_bits(static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

std::uint32_t get_enh_meta_file_header(HENHMETAFILE metafile, std::uint32_t size, EnhMetaHeader* out) {
  auto m = metafile_of(metafile);
  EnhMetaHeader h;
  if (!m || !read_header(m->bytes.data(), m->bytes.size(), h)) return 0;
  if (!out) return sizeof(EnhMetaHeader);
  // Unlike the header in the bytes, which may be 88 bytes long, the caller's buffer must hold the
  // full structure.
  if (size < sizeof(EnhMetaHeader)) return 0;
  *out = h;
  return sizeof(EnhMetaHeader);
}

std::u16string get_enh_meta_file_description(HENHMETAFILE metafile) {
  auto m = metafile_of(metafile);
  EnhMetaHeader h;
  if (!m || !read_header(m->bytes.data(), m->bytes.size(), h) || !h.nDescription || !h.offDescription) return {};
  // The text must lie inside the header record. Dividing the room left, instead of doubling
  // nDescription, keeps a huge count from wrapping round to a small one.
  if (h.offDescription > h.nSize || (h.nSize - h.offDescription) / 2 < h.nDescription) return {};
  std::u16string s;
  for (std::uint32_t i = 0; i < h.nDescription; ++i) s.push_back(rd16(m->bytes.data() + h.offDescription + 2 * i));
  return s;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> enh_meta_file_records(HENHMETAFILE metafile) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  auto m = metafile_of(metafile);
  if (!m) return out;
  std::size_t pos = 0;
  const std::vector<std::uint8_t>& b = m->bytes;
  while (pos + 8 <= b.size()) {
    const std::uint32_t type = rd32(&b[pos]), size = rd32(&b[pos + 4]);
    // A size below 8 could keep the walk from advancing, and the last test stops a record from
    // reaching past the end. A bad record ends the list, and those before it are still returned.
    if (size < 8 || size % 4 || size > b.size() - pos) break;
    out.emplace_back(type, size);
    pos += size;
    if (type == EMR_EOF) break;
  }
  return out;
}

// ---- Playing -------------------------------------------------------------------------------------------

namespace {

// State of one playback: the target DC, the table of objects created by records, and the matrix
// from reference pixels to device coordinates. The table owns the objects that set_object puts
// into it.
struct Player {
  HDC hdc;
  // Save depth after the player's own save_dc. Restore records may come back to this depth but not
  // go below it.
  int level = 0;
  std::shared_ptr<DC> dc;
  std::vector<HGDIOBJ> objects;
  Matrix base;

  HGDIOBJ object(std::uint32_t index) const {
    if (index & 0x80000000u) return stock(static_cast<int>(index & 0x7FFFFFFF));
    return index < objects.size() ? objects[index] : nullptr;
  }
  void set_object(std::uint32_t index, HGDIOBJ h) {
    // Takes ownership of h. If the index has no slot, the object is deleted at once, as nothing
    // could refer to it or free it later.
    if (index == 0 || index >= objects.size() || (index & 0x80000000u)) {
      if (h) delete_object(h);
      return;
    }
    // A creation record may reuse an index without a delete record before it, so the old object is
    // released here.
    if (objects[index]) delete_object(objects[index]);
    objects[index] = h;
  }
};

// Reads region data from a record; false when its counts do not fit.
bool read_region(const std::uint8_t* p, std::size_t size, RectSet& out) {
  if (size < 32) return false;
  const std::uint32_t hs = rd32(p), n = rd32(p + 8);
  // The rectangles start after hs, which may be more than 32. Testing n against the room left by
  // division avoids overflow and limits the reserve below to what the record really holds.
  if (hs < 32 || hs > size || (size - hs) / 16 < n) return false;
  std::vector<Rect> rects;
  rects.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* q = p + hs + 16 * i;
    rects.push_back({rdi(q), rdi(q + 4), rdi(q + 8), rdi(q + 12)});
  }
  out = RectSet::from_rects(rects.data(), rects.size());
  return true;
}

RectSet map_region(const Player& pl, const RectSet& s) {
  // Region data holds device coordinates, so base alone is applied. Its b and c stay 0, so
  // rectangles remain rectangles; with scale 2 and offset 10, x = 5 maps to 20.
  return s.scaled(pl.base.a, pl.base.d, pl.base.e, pl.base.f);
}

// A memory DC holding the record's bitmap (header at offBmi, bits at offBits).
HDC bitmap_dc(const std::uint8_t* rec, std::uint32_t size, std::uint32_t offBmi, std::uint32_t cbBmi,
              std::uint32_t offBits, std::uint32_t cbBits, HBITMAP* bitmap) {
  // Each offset is checked before it is subtracted from size, as the unsigned difference would
  // otherwise wrap and let any length pass.
  if (!cbBmi || offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits) return nullptr;
  DibFormat f;
  std::size_t hs = 0;
  if (!dib_format_checked(rec + offBmi, cbBmi, f, hs)) return nullptr;
  // Nothing has to be undone on a failed decode, because the bitmap gets a handle only after it.
  // On success the caller owns both the DC and the bitmap and gives them to release_bitmap_dc.
  auto bm = make_bitmap(f.width, f.height, false);
  if (!dib_decode(f, rec + offBits, cbBits, 0, static_cast<std::uint32_t>(f.height), bm->px, bm->stride, nullptr)) return nullptr;
  if (f.bpp == 1 && f.palette.size() == 2 && f.palette[0] == 0 && (f.palette[1] & 0xFFFFFF) == 0xFFFFFF) bm->mono = true;
  *bitmap = add_object(bm);
  HDC mem = create_compatible_dc(nullptr);
  select_object(mem, *bitmap);
  return mem;
}

void release_bitmap_dc(HDC mem, HBITMAP bitmap) {
  // The DC goes first, so that the bitmap is no longer selected anywhere when it is deleted.
  delete_dc(mem);
  delete_object(bitmap);
}

std::vector<Point> read_points(const std::uint8_t* p, std::uint32_t n, bool small) {
  // Takes n as it is; callers must have checked that the record holds n points of 4 bytes (small)
  // or 8 bytes each.
  std::vector<Point> pts(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (small) {
      pts[i] = {rd16s(p + 4 * i), rd16s(p + 4 * i + 2)};
    } else {
      pts[i] = {rdi(p + 8 * i), rdi(p + 8 * i + 4)};
    }
  }
  return pts;
}

void play_record(Player& pl, std::uint32_t type, const std::uint8_t* r, std::uint32_t size) {
  HDC hdc = pl.hdc;
  // Each case states the length its fixed fields need, and a record shorter than that is skipped.
  // r points at the type word, so the first field is at offset 8.
  auto need = [&](std::uint32_t n) { return size >= n; };
  switch (type) {
    case EMR_SETWINDOWEXTEX:
      if (need(16)) set_window_ext_ex(hdc, rdi(r + 8), rdi(r + 12), nullptr);
      break;
    case EMR_SETWINDOWORGEX:
      if (need(16)) set_window_org_ex(hdc, rdi(r + 8), rdi(r + 12), nullptr);
      break;
    case EMR_SETVIEWPORTEXTEX:
      if (need(16)) set_viewport_ext_ex(hdc, rdi(r + 8), rdi(r + 12), nullptr);
      break;
    case EMR_SETVIEWPORTORGEX:
      if (need(16)) set_viewport_org_ex(hdc, rdi(r + 8), rdi(r + 12), nullptr);
      break;
    case EMR_SETBRUSHORGEX:
      if (need(16)) set_brush_org_ex(hdc, rdi(r + 8), rdi(r + 12), nullptr);
      break;
    case EMR_SETPIXELV:
      if (need(20)) set_pixel_v(hdc, rdi(r + 8), rdi(r + 12), rd32(r + 16));
      break;
    case EMR_SETMAPPERFLAGS:
      if (need(12)) set_mapper_flags(hdc, rd32(r + 8));
      break;
    case EMR_SETMAPMODE:
      if (need(12)) set_map_mode(hdc, rdi(r + 8));
      break;
    case EMR_SETBKMODE:
      if (need(12)) set_bk_mode(hdc, rdi(r + 8));
      break;
    case EMR_SETPOLYFILLMODE:
      if (need(12)) set_poly_fill_mode(hdc, rdi(r + 8));
      break;
    case EMR_SETROP2:
      if (need(12)) set_rop2(hdc, rdi(r + 8));
      break;
    case EMR_SETSTRETCHBLTMODE:
      if (need(12)) set_stretch_blt_mode(hdc, rdi(r + 8));
      break;
    case EMR_SETTEXTALIGN:
      if (need(12)) set_text_align(hdc, rd32(r + 8));
      break;
    case EMR_SETTEXTCOLOR:
      if (need(12)) set_text_color(hdc, rd32(r + 8));
      break;
    case EMR_SETBKCOLOR:
      if (need(12)) set_bk_color(hdc, rd32(r + 8));
      break;
    case EMR_SETARCDIRECTION:
      if (need(12)) set_arc_direction(hdc, rdi(r + 8));
      break;
    case EMR_MOVETOEX:
      if (need(16)) move_to_ex(hdc, rdi(r + 8), rdi(r + 12), nullptr);
      break;
    case EMR_LINETO:
      if (need(16)) line_to(hdc, rdi(r + 8), rdi(r + 12));
      break;
    case EMR_SAVEDC: save_dc(hdc); break;
    case EMR_RESTOREDC:
      // Never below the level the player itself saved.
      if (need(12)) {
        const int rel = rdi(r + 8);
        const int depth = static_cast<int>(pl.dc->saved.size());
        // Accepts relative restores that stay at or above the player's level. With level 1 and
        // depth 2, -1 leads to 1 and is done; another -1 would lead to 0, drop the caller's saved
        // state, and is ignored.
        if (rel < 0 && depth + rel >= pl.level) restore_dc(hdc, rel);
      }
      break;
    case EMR_SETWORLDTRANSFORM:
      if (need(32)) {
        const XForm x{rdf(r + 8), rdf(r + 12), rdf(r + 16), rdf(r + 20), rdf(r + 24), rdf(r + 28)};
        // GDI accepts a world transform only in the advanced graphics mode, so the mode has to be
        // set first.
        set_graphics_mode(hdc, GM_ADVANCED);
        set_world_transform(hdc, &x);
      }
      break;
    case EMR_MODIFYWORLDTRANSFORM:
      if (need(36)) {
        const XForm x{rdf(r + 8), rdf(r + 12), rdf(r + 16), rdf(r + 20), rdf(r + 24), rdf(r + 28)};
        set_graphics_mode(hdc, GM_ADVANCED);
        const std::uint32_t mode = rd32(r + 32);
        if (mode == 4) {  // MWT_SET
          set_world_transform(hdc, &x);
        } else {
          modify_world_transform(hdc, &x, mode);
        }
      }
      break;
    case EMR_RECTANGLE:
      if (need(24)) rectangle(hdc, rdi(r + 8), rdi(r + 12), rdi(r + 16), rdi(r + 20));
      break;
    case EMR_ELLIPSE:
      if (need(24)) ellipse(hdc, rdi(r + 8), rdi(r + 12), rdi(r + 16), rdi(r + 20));
      break;
    case EMR_ROUNDRECT:
      if (need(32)) round_rect(hdc, rdi(r + 8), rdi(r + 12), rdi(r + 16), rdi(r + 20), rdi(r + 24), rdi(r + 28));
      break;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
      if (need(40)) {
        auto f = type == EMR_ARC ? arc : type == EMR_CHORD ? chord : pie;
        f(hdc, rdi(r + 8), rdi(r + 12), rdi(r + 16), rdi(r + 20), rdi(r + 24), rdi(r + 28), rdi(r + 32), rdi(r + 36));
      }
      break;
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: {
      if (!need(28)) break;
      const bool small = type >= EMR_POLYBEZIER16;
      const std::uint32_t n = rd32(r + 24);
      // Compares by division, since n times the point size could overflow. The limit also keeps n
      // small enough for the int count below.
      if ((size - 28) / (small ? 4 : 8) < n) break;
      const std::vector<Point> pts = read_points(r + 28, n, small);
      // Folds the 16-bit types onto their 32-bit twins, the reverse of the choice in record_poly,
      // so one switch serves both forms.
      const std::uint32_t kind = small ? type - 83 : type;
      const int count = static_cast<int>(n);
      switch (kind) {
        case EMR_POLYBEZIER: poly_bezier(hdc, pts.data(), n); break;
        case EMR_POLYGON: polygon(hdc, pts.data(), count); break;
        case EMR_POLYLINE: polyline(hdc, pts.data(), count); break;
        case EMR_POLYBEZIERTO: poly_bezier_to(hdc, pts.data(), n); break;
        case EMR_POLYLINETO: polyline_to(hdc, pts.data(), count); break;
        default: break;
      }
      break;
    }
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: {
      if (!need(32)) break;
      const bool small = type >= EMR_POLYPOLYLINE16;
      const std::uint32_t polys = rd32(r + 24), total = rd32(r + 28);
      if ((size - 32) / 4 < polys) break;
      const std::uint32_t at = 32 + 4 * polys;
      if ((size - at) / (small ? 4 : 8) < total) break;
      std::vector<std::uint32_t> counts(polys);
      // Summed in 64 bits: in 32 bits large counts could wrap round to total, and the drawing call
      // would then read beyond pts.
      std::uint64_t sum = 0;
      for (std::uint32_t i = 0; i < polys; ++i) {
        counts[i] = rd32(r + 32 + 4 * i);
        sum += counts[i];
      }
      if (sum != total) break;
      const std::vector<Point> pts = read_points(r + at, total, small);
      if (type == EMR_POLYPOLYLINE || type == EMR_POLYPOLYLINE16) {
        poly_polyline(hdc, pts.data(), counts.data(), polys);
      } else {
        std::vector<int> ic(counts.begin(), counts.end());
        poly_polygon(hdc, pts.data(), ic.data(), static_cast<int>(polys));
      }
      break;
    }
    case EMR_CREATEPEN:
      if (need(28)) {
        LogPen lp{rd32(r + 12), {rdi(r + 16), rdi(r + 20)}, rd32(r + 24)};
        pl.set_object(rd32(r + 8), create_pen_indirect(&lp));
      }
      break;
    case EMR_EXTCREATEPEN:
      if (need(52)) {
        const std::uint32_t n = rd32(r + 48);
        // Allows up to 16 dash lengths, and no more than the record has room for.
        if (n > 16 || (size - 52) / 4 < n) break;
        std::vector<std::uint32_t> styles(n);
        for (std::uint32_t i = 0; i < n; ++i) styles[i] = rd32(r + 52 + 4 * i);
        LogBrush lb{rd32(r + 36), rd32(r + 40), rd32(r + 44)};
        HPEN p = ext_create_pen(rd32(r + 28), rd32(r + 32), &lb, n, n ? styles.data() : nullptr);
        // If the extended pen is refused, a plain one with the same line style, width and colour
        // takes its slot, so that later select records still find a pen.
        if (!p) p = create_pen(rd32(r + 28) & PS_STYLE_MASK, static_cast<std::int32_t>(rd32(r + 32)), rd32(r + 40));
        pl.set_object(rd32(r + 8), p);
      }
      break;
    case EMR_CREATEBRUSHINDIRECT:
      if (need(24)) {
        const std::uint32_t style = rd32(r + 12);
        HBRUSH b = nullptr;
        if (style == BS_SOLID) b = create_solid_brush(rd32(r + 16));
        else if (style == BS_HATCHED) b = create_hatch_brush(rd32(r + 20), rd32(r + 16));
        else if (style == BS_NULL) b = nullptr;
        // For a null brush this empties the slot and frees what it held; the next line then stores
        // the stock brush in it. The cleanup after playback passes over stock objects.
        pl.set_object(rd32(r + 8), b ? b : nullptr);
        if (style == BS_NULL && rd32(r + 8) < pl.objects.size()) pl.objects[rd32(r + 8)] = stock(NULL_BRUSH);
      }
      break;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
      if (need(32)) {
        HBITMAP bm = nullptr;
        HDC mem = bitmap_dc(r, size, rd32(r + 16), rd32(r + 20), rd32(r + 24), rd32(r + 28), &bm);
        if (!mem) break;
        // Takes the pattern bitmap out of the DC before the brush is made from it. The brush keeps
        // a private copy, so the bitmap can be released right after.
        select_object(mem, stock_bitmap());
        HBRUSH b = create_pattern_brush(bm);
        release_bitmap_dc(mem, bm);
        pl.set_object(rd32(r + 8), b);
      }
      break;
    case EMR_EXTCREATEFONTINDIRECTW:
      if (need(104)) {
        LogFont lf{};
        lf.lfHeight = rdi(r + 12);
        lf.lfWidth = rdi(r + 16);
        lf.lfEscapement = rdi(r + 20);
        lf.lfOrientation = rdi(r + 24);
        lf.lfWeight = rdi(r + 28);
        lf.lfItalic = r[32];
        lf.lfUnderline = r[33];
        lf.lfStrikeOut = r[34];
        lf.lfCharSet = r[35];
        lf.lfOutPrecision = r[36];
        lf.lfClipPrecision = r[37];
        lf.lfQuality = r[38];
        lf.lfPitchAndFamily = r[39];
        for (int i = 0; i < LF_FACESIZE; ++i) lf.lfFaceName[i] = rd16(r + 40 + 2 * i);
        // The name comes from the record and may fill the whole array, so the last character is
        // forced to zero.
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
        pl.set_object(rd32(r + 8), create_font_indirect(&lf));
      }
      break;
    case EMR_CREATEPALETTE:
      if (need(16)) {
        const std::uint32_t n = rd16(r + 14);
        if (n == 0 || (size - 16) / 4 < n) break;
        std::vector<std::uint8_t> buf(4 + 4 * n);
        // Copies version, count and entries, 4 + 4n bytes from offset 12, into the layout
        // create_palette takes. The room for n entries was checked above.
        std::memcpy(buf.data(), r + 12, buf.size());
        auto* lp = reinterpret_cast<LogPalette*>(buf.data());
        pl.set_object(rd32(r + 8), create_palette(lp));
      }
      break;
    case EMR_SELECTOBJECT:
      if (need(12)) {
        if (HGDIOBJ o = pl.object(rd32(r + 8))) select_object(hdc, o);
      }
      break;
    case EMR_SELECTPALETTE:
      if (need(12)) {
        if (HGDIOBJ o = pl.object(rd32(r + 8))) select_palette(hdc, o, true);
      }
      break;
    case EMR_DELETEOBJECT:
      if (need(12)) {
        const std::uint32_t i = rd32(r + 8);
        if (!(i & 0x80000000u) && i < pl.objects.size() && pl.objects[i]) {
          // Deselect first: the DC takes its stock objects back.
          HGDIOBJ o = pl.objects[i];
          if (pl.dc->st.penHandle == o) select_object(hdc, stock(BLACK_PEN));
          if (pl.dc->st.brushHandle == o) select_object(hdc, stock(WHITE_BRUSH));
          if (pl.dc->st.fontHandle == o) select_object(hdc, stock(SYSTEM_FONT));
          delete_object(o);
          // An empty slot tells later selects that there is no object and keeps the cleanup from
          // deleting it a second time.
          pl.objects[i] = nullptr;
        }
      }
      break;
    case EMR_INTERSECTCLIPRECT:
      if (need(24)) intersect_clip_rect(hdc, rdi(r + 8), rdi(r + 12), rdi(r + 16), rdi(r + 20));
      break;
    case EMR_EXCLUDECLIPRECT:
      if (need(24)) exclude_clip_rect(hdc, rdi(r + 8), rdi(r + 12), rdi(r + 16), rdi(r + 20));
      break;
    case EMR_OFFSETCLIPRGN:
      if (need(16)) offset_clip_rgn(hdc, rdi(r + 8), rdi(r + 12));
      break;
    case EMR_SETMETARGN: set_meta_rgn(hdc); break;
    case EMR_EXTSELECTCLIPRGN:
      if (need(16)) {
        const std::uint32_t cb = rd32(r + 8);
        const int mode = rdi(r + 12);
        // An empty region with RGN_COPY removes the clip that records have set. The caller's own
        // clipping is unaffected, because play_enh_meta_file moved it into metaRgn.
        if (cb == 0) {
          if (mode == RGN_COPY) apply_clip(*pl.dc, nullptr, RGN_COPY);
          break;
        }
        RectSet s;
        if (cb > size - 16 || !read_region(r + 16, cb, s)) break;
        const RectSet mapped = map_region(pl, s);
        apply_clip(*pl.dc, &mapped, mode);
      }
      break;
    case EMR_FILLRGN:
    case EMR_FRAMERGN:
    case EMR_INVERTRGN:
    case EMR_PAINTRGN: {
      const std::uint32_t at = type == EMR_FRAMERGN ? 40 : (type == EMR_FILLRGN ? 32 : 28);
      if (!need(at)) break;
      const std::uint32_t cb = rd32(r + 24);
      RectSet s;
      if (cb > size - at || !read_region(r + at, cb, s)) break;
      HRGN rg = create_region_from_set(map_region(pl, s));
      if (type == EMR_FILLRGN) {
        fill_rgn(hdc, rg, pl.object(rd32(r + 28)));
      } else if (type == EMR_FRAMERGN) {
        frame_rgn(hdc, rg, pl.object(rd32(r + 28)), rdi(r + 32), rdi(r + 36));
      } else if (type == EMR_INVERTRGN) {
        invert_rgn(hdc, rg);
      } else {
        paint_rgn(hdc, rg);
      }
      delete_object(rg);
      break;
    }
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT: {
      const bool stretch = type != EMR_BITBLT;
      if (!need(stretch ? 108 : 100)) break;
      const std::int32_t x = rdi(r + 24), y = rdi(r + 28), cx = rdi(r + 32), cy = rdi(r + 36);
      // Its meaning depends on the type: a raster operation for the two blits, a packed blend
      // function for alpha, and the transparent colour for the last.
      const std::uint32_t word = rd32(r + 40);
      const std::int32_t xs = rdi(r + 44), ys = rdi(r + 48);
      const std::uint32_t offBmi = rd32(r + 84), cbBmi = rd32(r + 88), offBits = rd32(r + 92), cbBits = rd32(r + 96);
      // A plain bit blit has no source size fields; its source is as large as the destination.
      const std::int32_t cxs = stretch ? rdi(r + 100) : cx, cys = stretch ? rdi(r + 104) : cy;
      if (cbBmi == 0) {
        if (type == EMR_BITBLT || type == EMR_STRETCHBLT) pat_blt(hdc, x, y, cx, cy, word);
        break;
      }
      HBITMAP bm = nullptr;
      HDC mem = bitmap_dc(r, size, offBmi, cbBmi, offBits, cbBits, &bm);
      if (!mem) break;
      // GDI uses the source DC's background colour when it turns colour pixels into monochrome
      // ones, so it must be set before the copy.
      set_bk_color(mem, rd32(r + 76));
      if (type == EMR_BITBLT) {
        bit_blt(hdc, x, y, cx, cy, mem, xs, ys, word);
      } else if (type == EMR_STRETCHBLT) {
        stretch_blt(hdc, x, y, cx, cy, mem, xs, ys, cxs, cys, word);
      } else if (type == EMR_ALPHABLEND) {
        // Unpacks from the low byte up: 0x01800000 gives operation 0, flags 0, constant alpha 128
        // and alpha format 1.
        BlendFunction bf{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                         static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
        alpha_blend(hdc, x, y, cx, cy, mem, xs, ys, cxs, cys, bf);
      } else {
        transparent_blt(hdc, x, y, cx, cy, mem, xs, ys, cxs, cys, word);
      }
      release_bitmap_dc(mem, bm);
      break;
    }
    case EMR_STRETCHDIBITS:
    case EMR_SETDIBITSTODEVICE: {
      const bool stretchDib = type == EMR_STRETCHDIBITS;
      if (!need(stretchDib ? 80 : 76)) break;
      const std::int32_t x = rdi(r + 24), y = rdi(r + 28), xs = rdi(r + 32), ys = rdi(r + 36);
      const std::int32_t cxs = rdi(r + 40), cys = rdi(r + 44);
      const std::uint32_t offBmi = rd32(r + 48), cbBmi = rd32(r + 52), offBits = rd32(r + 56), cbBits = rd32(r + 60);
      if (!cbBmi || offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits) break;
      DibFormat f;
      std::size_t hs = 0;
      if (!dib_format_checked(r + offBmi, cbBmi, f, hs)) break;
      // Uncompressed bits must cover the full height. Run-length data has no fixed length, so it
      // is exempt from this test.
      if (cbBits < dib_bits_size(f, static_cast<std::uint32_t>(f.height)) && f.compression != BI_RLE4 &&
          f.compression != BI_RLE8)
        break;
      // A header of the checked format with its table, as the transfer takes it.
      std::vector<std::uint8_t> info(40 + 4 * std::max<std::size_t>(f.table.size(), 3));
      BitmapInfoHeader h = f.header;
      h.biSizeImage = cbBits;
      std::memcpy(info.data(), &h, 40);
      if (!f.table.empty()) std::memcpy(info.data() + 40, f.table.data(), 4 * f.table.size());
      if (f.compression == BI_BITFIELDS) std::memcpy(info.data() + 40, f.masks, 12);
      const auto* bi = reinterpret_cast<const BitmapInfo*>(info.data());
      if (stretchDib) {
        stretch_dib_bits(hdc, x, y, rdi(r + 72), rdi(r + 76), xs, ys, cxs, cys, r + offBits, bi, DIB_RGB_COLORS,
                         rd32(r + 68));
      } else {
        const std::uint32_t start = rd32(r + 68), scans = rd32(r + 72);
        set_dib_bits_to_device(hdc, x, y, static_cast<std::uint32_t>(cxs), static_cast<std::uint32_t>(cys), xs, ys, start,
                               std::min<std::uint32_t>(scans, static_cast<std::uint32_t>(cbBits / std::max(1, f.rowBytes))),
                               r + offBits, bi, DIB_RGB_COLORS);
      }
      break;
    }
    case EMR_EXTTEXTOUTW: {
      if (!need(76)) break;
      const std::int32_t x = rdi(r + 36), y = rdi(r + 40);
      const std::uint32_t n = rd32(r + 44), offString = rd32(r + 48), options = rd32(r + 52);
      const Rect rc{rdi(r + 56), rdi(r + 60), rdi(r + 64), rdi(r + 68)};
      const std::uint32_t offDx = rd32(r + 72);
      // Caps the text at 2^20 characters before anything is allocated, and checks by division that
      // the string lies inside the record.
      if (n > (1u << 20) || offString > size || (size - offString) / 2 < n) break;
      std::u16string s(n, 0);
      for (std::uint32_t i = 0; i < n; ++i) s[i] = rd16(r + offString + 2 * i);
      std::vector<std::int32_t> dx;
      // With ETO_PDY the advances are pairs of x and y, so there are 2n numbers. If they do not
      // fit, dx stays empty and the text is drawn with the font's own spacing.
      const std::uint32_t per = (options & ETO_PDY) ? 2 : 1;
      if (offDx && offDx <= size && (size - offDx) / (4 * per) >= n) {
        dx.resize(static_cast<std::size_t>(n) * per);
        for (std::size_t i = 0; i < dx.size(); ++i) dx[i] = rdi(r + offDx + 4 * i);
      }
      const bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) && rc.right >= rc.left && rc.bottom >= rc.top;
      ext_text_out(hdc, x, y, options, hasRect ? &rc : nullptr, s.data(), n, dx.empty() ? nullptr : dx.data());
      break;
    }
    default: break;  // records this player does not know are skipped
  }
}

}  // namespace

bool play_enh_meta_file(HDC hdc, HENHMETAFILE metafile, const Rect* rect) {
  auto dc = dc_of(hdc);
  auto m = metafile_of(metafile);
  EnhMetaHeader h;
  if (!dc || !m || !rect || !read_header(m->bytes.data(), m->bytes.size(), h)) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The frame in reference pixels, mapped onto the rectangle's device area.
  const double umW = h.szlMicrometers.cx > 0 ? h.szlMicrometers.cx : h.szlMillimeters.cx * 1000.0;
  const double umH = h.szlMicrometers.cy > 0 ? h.szlMicrometers.cy : h.szlMillimeters.cy * 1000.0;
  // A frame unit is 0.01 mm, or 10 micrometres. With 1280 pixels over 320000 micrometres it is
  // 0.04 pixel, so a frame edge at 2500 lies at pixel 100.
  const double pxPerFrameX = umW > 0 ? h.szlDevice.cx * 10.0 / umW : 96 / 2540.0;
  const double pxPerFrameY = umH > 0 ? h.szlDevice.cy * 10.0 / umH : 96 / 2540.0;
  const double fx0 = h.rclFrame.left * pxPerFrameX, fy0 = h.rclFrame.top * pxPerFrameY;
  double fw = (h.rclFrame.right - h.rclFrame.left) * pxPerFrameX, fh = (h.rclFrame.bottom - h.rclFrame.top) * pxPerFrameY;
  // An empty frame would make the scale divide by zero, so it counts as one pixel.
  if (std::abs(fw) < 1e-9) fw = 1;
  if (std::abs(fh) < 1e-9) fh = 1;
  const Matrix t = dc->transform();
  double dx0, dy0, dx1, dy1;
  // Two opposite corners are mapped, so base can scale, shift and mirror the picture but does not
  // take over a rotation of the DC.
  t.map(rect->left, rect->top, dx0, dy0);
  t.map(rect->right, rect->bottom, dx1, dy1);
  Player pl;
  pl.hdc = hdc;
  pl.dc = dc;
  pl.base.a = (dx1 - dx0) / fw;
  pl.base.d = (dy1 - dy0) / fh;
  // Chosen so that the frame's left edge lands on dx0. A frame from 100 to 300 played onto 50 to
  // 450 gives scale 2 and offset 50 - 200 = -150, so 100 maps to 50 and 300 to 450.
  pl.base.e = dx0 - fx0 * pl.base.a;
  pl.base.f = dy0 - fy0 * pl.base.d;
  // Snap a scale that is one to within rounding, so a picture played at its
  // own size lands on the same pixels.
  auto snap = [](double& s, double& off) {
    // For example, scale 0.9997 with offset 12.4 becomes 1 and 12.
    if (std::abs(s - 1) < 1e-3) {
      s = 1;
      off = std::round(off);
    }
  };
  snap(pl.base.a, pl.base.e);
  snap(pl.base.d, pl.base.f);
  pl.objects.assign(std::max<std::size_t>(h.nHandles, 1), nullptr);
  // Saved before the first change to the state, so that all of what follows can be undone by one
  // restore to this level.
  const int level = save_dc(hdc);
  if (!level) return false;
  pl.level = level;
  // The playback starts from a default state inside the caller's clipping.
  DcState& s = dc->st;
  // The caller's clip is merged into metaRgn and clip is left empty. Records can then set or reset
  // clip freely without drawing outside the area the caller allowed.
  std::optional<RectSet> meta = s.clip;
  if (s.metaRgn) meta = meta ? meta->intersect(*s.metaRgn) : *s.metaRgn;
  s.metaRgn = meta;
  s.clip.reset();
  s.mapMode = MM_TEXT;
  s.winOrg = {0, 0};
  s.vpOrg = {0, 0};
  s.winExt = {1, 1};
  s.vpExt = {1, 1};
  s.world = XForm{1, 0, 0, 1, 0, 0};
  s.graphicsMode = GM_COMPATIBLE;
  // Sits below the page mapping, so records that change the window, viewport or world transform
  // work on top of it and cannot undo the fit to the rectangle.
  s.base = pl.base;
  s.cur = {0, 0};
  s.textAlign = 0;
  s.bkMode = OPAQUE;
  s.rop2 = R2_COPYPEN;
  s.textColor = 0;
  s.bkColor = 0xFFFFFF;
  select_object(hdc, stock(BLACK_PEN));
  select_object(hdc, stock(WHITE_BRUSH));
  select_object(hdc, stock(SYSTEM_FONT));
  const std::vector<std::uint8_t>& b = m->bytes;
  // Starts behind the header record, whose size has been checked. A malformed record ends playback
  // early, and the call still restores the state and returns true.
  std::size_t pos = h.nSize;
  const std::size_t end = h.nBytes;
  while (pos + 8 <= end) {
    const std::uint32_t type = rd32(&b[pos]), size = rd32(&b[pos + 4]);
    if (size < 8 || size % 4 || size > end - pos) break;
    if (type == EMR_EOF) break;
    play_record(pl, type, &b[pos], size);
    pos += size;
  }
  // Back to the caller's state; the player's objects go.
  while (static_cast<int>(dc->saved.size()) > level) restore_dc(hdc, -1);
  // Comes before the objects are deleted, so the caller's own pen, brush and font are selected
  // again by then.
  restore_dc(hdc, level);
  for (HGDIOBJ o : pl.objects) {
    auto p = o ? get_object_ptr(o) : nullptr;
    // Slots may hold a stock handle or one that is already gone; both are skipped.
    if (p && !p->stock) delete_object(o);
  }
  return true;
}

}  // namespace kvp::gdi
