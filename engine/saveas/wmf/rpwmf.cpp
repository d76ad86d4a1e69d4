// Enhanced metafile records written again as Windows metafile records.
// Both formats are little-endian; a Windows record is its size in 16-bit
// words (32 bits), its function number and its parameters, last parameter
// first for the coordinate records.
#include "engine/saveas/wmf/rpwmf.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/gdi/metafile.h"

namespace {

using namespace kvp::gdi;  // the record types of enhanced metafiles

// Windows metafile functions written here.
enum : std::uint16_t {
  // In the fixed-length drawing records written here, the high byte equals the number of parameter
  // words: RECTANGLE 0x041B takes 4, ROUNDRECT 0x061C takes 6, ARC 0x0817 takes 8. This is a quick
  // check when a parameter list is changed; the object creation records don't follow it.
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_RESTOREDC = 0x0127,
  META_SELECTCLIPREGION = 0x012C,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_DELETEOBJECT = 0x01F0,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418,
  META_RECTANGLE = 0x041B,
  META_SETPIXEL = 0x041F,
  META_POLYPOLYGON = 0x0538,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_ARC = 0x0817,
  META_PIE = 0x081A,
  META_CHORD = 0x0830,
  META_EXTTEXTOUT = 0x0A32,
  META_STRETCHDIB = 0x0F43,
};

// Marks an index in a select record as a stock object rather than one created by the picture.
constexpr std::uint32_t kStockFlag = 0x80000000u;
constexpr std::int32_t kMapAnisotropic = 8;

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p. The caller must have checked that four bytes are there.
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::int32_t i32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }
std::int16_t i16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

// Coordinates saturate instead of wrapping: 40000 becomes 32767, where a plain cast would give
// -25536 and throw the point to the other side of the picture. Negative values keep their two's
// complement form, so -1 is 0xFFFF.
std::uint16_t cut(std::int64_t v) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)));
}

// Made for one conversion: Run appends records to body_, and Bytes then puts the file header in
// front of them. The input buffer is borrowed, not copied, so it must stay alive while Run works.
class Converter {
 public:
  Converter(const std::uint8_t* emf, std::size_t size) : p_(emf), size_(size) {}

  bool Run(std::int32_t mapMode) {
    // 88 bytes is the smallest enhanced header, and the device size in millimetres read below ends
    // exactly there. The size test must come first because the other two read from the buffer.
    if (size_ < 88 || u32(p_) != EMR_HEADER || u32(p_ + 40) != ENHMETA_SIGNATURE) return false;
    const std::size_t headerSize = u32(p_ + 4);
    // The size stated in the header may be larger than the buffer or leave trailing bytes after
    // the picture; the smaller of the two bounds the record loop.
    const std::size_t total = std::min<std::size_t>(u32(p_ + 48), size_);
    if (headerSize < 88 || headerSize > total) return false;
    // The picture in the reference device's pixels: the frame (0.01 mm)
    // scaled by the device's size in pixels and millimetres.
    const std::int64_t frameW = i32(p_ + 32) - i32(p_ + 24), frameH = i32(p_ + 36) - i32(p_ + 28);
    const std::int64_t devW = i32(p_ + 72), devH = i32(p_ + 76), mmW = i32(p_ + 80), mmH = i32(p_ + 84);
    // The frame is in 0.01 mm and the device in whole millimetres, hence the factor 100; adding
    // mmW * 50, half the divisor, rounds to nearest. A frame of 10000 on a device of 1920 pixels
    // and 508 mm gives (19200000 + 25400) / 50800 = 378. Without a usable millimetre size the
    // frame is taken unscaled.
    const std::int64_t width = mmW > 0 ? (frameW * devW + mmW * 50) / (mmW * 100) : frameW;
    const std::int64_t height = mmH > 0 ? (frameH * devH + mmH * 50) / (mmH * 100) : frameH;
    Record(META_SETMAPMODE, {static_cast<std::uint16_t>(mapMode)});
    if (mapMode == kMapAnisotropic) {
      // Extents are written in this mode only, and before the picture's own records, so that an
      // origin or extent set by the picture itself comes later and takes over. Height precedes
      // width, as parameters are stored last first.
      Record(META_SETWINDOWORG, {0, 0});
      Record(META_SETWINDOWEXT, {cut(height), cut(width)});
    }
    for (std::size_t at = headerSize; at + 8 <= total;) {
      const std::uint32_t type = u32(p_ + at), n = u32(p_ + at + 4);
      // A record length below 8 would not cover its own type and size fields, and 0 would keep the
      // loop on the same record forever. Passing this test also guarantees that n bytes from the
      // record's start lie in the buffer, which is what the handlers measure their offsets
      // against.
      if (n < 8 || n % 4 || at + n > total) return false;
      // The end record is not passed on; the Windows one is written after the loop, also when the
      // data stops without an end record.
      if (type == EMR_EOF) break;
      One(type, p_ + at, n);
      at += n;
    }
    Record(META_EOF, {});
    return true;
  }

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out;
    // The file size is counted in words and includes the 9 header words, so it can be computed
    // only once body_ is complete.
    const std::uint32_t words = static_cast<std::uint32_t>(9 + body_.size());
    // In order: file type, header size in words, version, file size as low and high word, number
    // of object slots, largest record as low and high word, and an unused word.
    for (std::uint16_t w : {std::uint16_t{1}, std::uint16_t{9}, std::uint16_t{0x0300}, static_cast<std::uint16_t>(words),
                            static_cast<std::uint16_t>(words >> 16), static_cast<std::uint16_t>(slots_.size()),
                            static_cast<std::uint16_t>(maxRecord_), static_cast<std::uint16_t>(maxRecord_ >> 16),
                            std::uint16_t{0}})
      Word(&out, w);
    for (std::uint16_t w : body_) Word(&out, w);
    return out;
  }

 private:
  static void Word(std::vector<std::uint8_t>* out, std::uint16_t w) {
    out->push_back(static_cast<std::uint8_t>(w));
    out->push_back(static_cast<std::uint8_t>(w >> 8));
  }
  // Every record goes through here, which keeps the size field and maxRecord_ right. The size
  // counts its own two words and the function word: a background mode of 1 becomes 4, 0, 0x0102,
  // 1.
  void Record(std::uint16_t function, const std::vector<std::uint16_t>& params) {
    const std::uint32_t words = static_cast<std::uint32_t>(3 + params.size());
    body_.push_back(static_cast<std::uint16_t>(words));
    body_.push_back(static_cast<std::uint16_t>(words >> 16));
    body_.push_back(function);
    body_.insert(body_.end(), params.begin(), params.end());
    maxRecord_ = std::max(maxRecord_, words);
  }
  // A colour takes two words, low word first: 0x00C08040 gives 0x8040 and then 0x00C0.
  static void Color(std::vector<std::uint16_t>* params, std::uint32_t color) {
    params->push_back(static_cast<std::uint16_t>(color));
    params->push_back(static_cast<std::uint16_t>(color >> 16));
  }
  // Bytes as words (an odd count padded with 0).
  static void Bytes(std::vector<std::uint16_t>* params, const std::uint8_t* p, std::size_t n) {
    // The first byte of each pair is the low one, so 0x41 0x42 0x43 becomes 0x4241, 0x0043, and
    // writing the words out again restores the byte order.
    for (std::size_t i = 0; i < n; i += 2)
      params->push_back(static_cast<std::uint16_t>(p[i] | (i + 1 < n ? p[i + 1] << 8 : 0)));
  }
  // Reads left, top, right, bottom as 32-bit values and returns them reversed: 10, 20, 110, 70
  // becomes 70, 110, 20, 10. The caller must make sure that 16 bytes are there.
  std::vector<std::uint16_t> Box(const std::uint8_t* r) {
    return {cut(i32(r + 12)), cut(i32(r + 8)), cut(i32(r + 4)), cut(i32(r))};
  }
  // The point in reversed order, y before x. It serves window and viewport extents too, where that
  // means height before width.
  std::vector<std::uint16_t> XY(const std::uint8_t* p) { return {cut(i32(p + 4)), cut(i32(p))}; }

  // The lowest free slot, which is where the player puts a new object.
  std::uint16_t TakeSlot() {
    // Freed slots are reused before the table grows: with 0, 1 and 2 in use and 1 freed, the next
    // call gives 1 and the one after it 3. The table never shrinks, so its size is the peak number
    // of slots, which the file header reports.
    for (std::size_t i = 0; i < slots_.size(); ++i)
      if (!slots_[i]) {
        slots_[i] = true;
        return static_cast<std::uint16_t>(i);
      }
    slots_.push_back(true);
    return static_cast<std::uint16_t>(slots_.size() - 1);
  }
  // Ties the picture's own object index to a slot. Callers write the create record themselves,
  // since its parameters differ by object type.
  void Made(std::uint32_t index) {
    Forget(index);
    objects_[index] = TakeSlot();
  }
  void Forget(std::uint32_t index) {
    auto it = objects_.find(index);
    // An index that is not in the map writes nothing. That covers objects whose create records
    // have no conversion here, such as pattern brushes.
    if (it == objects_.end()) return;
    Record(META_DELETEOBJECT, {it->second});
    slots_[it->second] = false;
    objects_.erase(it);
  }
  // A stock object has no Windows metafile form: an equal object is made
  // once and kept.
  void SelectStock(std::uint32_t id) {
    // Stock objects have their own map, so their small ids can't collide with the picture's
    // indices, and Forget, which looks only at objects_, never frees their slots.
    auto it = stock_.find(id);
    if (it == stock_.end()) {
      std::vector<std::uint16_t> params;
      std::uint16_t function = META_CREATEBRUSHINDIRECT;
      switch (id) {
        case 0: case 1: case 2: case 3: case 4: {  // white, light grey, grey, dark grey, black brush
          static const std::uint32_t kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
          // Brush parameters are the style, the two colour words and the hatch. Style 0 is solid;
          // the null brush below uses style 1, for which the colour has no effect.
          params = {0};
          Color(&params, kGreys[id]);
          params.push_back(0);
          break;
        }
        case 5: params = {1, 0, 0, 0}; break;  // null brush
        case 6: case 7: case 8:                 // white, black, null pen
          function = META_CREATEPENINDIRECT;
          // Pen parameters are the style, the width as a point of which only x counts, and the
          // colour. Style 5 is the null pen, 0 a solid one.
          params = {static_cast<std::uint16_t>(id == 8 ? 5 : 0), 1, 0};
          Color(&params, id == 6 ? 0xFFFFFF : 0);
          break;
        default:  // the fonts: a default face
          function = META_CREATEFONTINDIRECT;
          // The first five words are height, width, escapement, orientation and weight, as in
          // Font. A negative height asks for character height rather than cell height; -13 is
          // stored as 0xFFF3.
          params = {static_cast<std::uint16_t>(-13 & 0xFFFF), 0, 0, 0, 400, 0, 0, 0, 0};
          break;
      }
      Record(function, params);
      // The slot is taken once per create record, right after it; later selections of the same id
      // reuse it and add only a select record.
      it = stock_.emplace(id, TakeSlot()).first;
    }
    Record(META_SELECTOBJECT, {it->second});
  }

  // Writes polygons and polylines from 32-bit (wide) or 16-bit points. Unlike the box records, the
  // points keep their order here, x before y, first point first.
  void Poly(std::uint16_t function, const std::uint8_t* r, std::uint32_t n, bool wide) {
    const std::uint32_t count = u32(r + 24);
    const std::size_t step = wide ? 8 : 4;
    // The count sits at 24 after the bounds, and the points start at 28: three points need 52
    // bytes when wide and 40 when not. The count must also fit a signed 16-bit word. A record that
    // fails either test is dropped whole rather than shortened.
    if (28 + count * step > n || count > 0x7FFF) return;
    std::vector<std::uint16_t> params = {static_cast<std::uint16_t>(count)};
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* q = r + 28 + i * step;
      params.push_back(wide ? cut(i32(q)) : static_cast<std::uint16_t>(i16(q)));
      params.push_back(wide ? cut(i32(q + 4)) : static_cast<std::uint16_t>(i16(q + 2)));
    }
    Record(function, params);
  }
  void PolyPoly(const std::uint8_t* r, std::uint32_t n, bool wide) {
    const std::uint32_t polys = u32(r + 24), total = u32(r + 28);
    const std::size_t step = wide ? 8 : 4;
    // The array of per-polygon counts stands between the fixed part and the points, so two
    // polygons with 7 short points in total need 32 + 8 + 28 = 68 bytes. The 64-bit factor keeps
    // the sum from wrapping.
    if (polys > 0x7FFF || total > 0x7FFF || 32 + polys * 4ull + total * step > n) return;
    std::vector<std::uint16_t> params = {static_cast<std::uint16_t>(polys)};
    for (std::uint32_t i = 0; i < polys; ++i) params.push_back(static_cast<std::uint16_t>(u32(r + 32 + 4 * i)));
    // The points of all polygons follow one another without separators; only the counts written
    // before them tell where each polygon ends, so both must keep their order.
    const std::uint8_t* q = r + 32 + 4 * polys;
    for (std::uint32_t i = 0; i < total; ++i, q += step) {
      params.push_back(wide ? cut(i32(q)) : static_cast<std::uint16_t>(i16(q)));
      params.push_back(wide ? cut(i32(q + 4)) : static_cast<std::uint16_t>(i16(q + 2)));
    }
    Record(META_POLYPOLYGON, params);
  }

  void Text(const std::uint8_t* r, std::uint32_t n) {
    // The fixed part ends with the offset of the spacing array at 72. That offset and the string's
    // are counted from the start of the record.
    if (n < 76) return;
    const std::int32_t x = i32(r + 36), y = i32(r + 40);
    const std::uint32_t chars = u32(r + 44), offString = u32(r + 48), options = u32(r + 52), offDx = u32(r + 72);
    if (chars > 0x7FFF || offString + chars * 2ull > n) return;
    std::vector<std::uint16_t> params = {cut(y), cut(x), static_cast<std::uint16_t>(chars),
                                         static_cast<std::uint16_t>(options & 0xFFFF)};
    if (options & 0x0006) {  // opaque or clipped: the rectangle goes along
      // The rectangle keeps the order left, top, right, bottom, so Box can't be used. It is
      // written only when an option bit announces it, because a reader would otherwise take its
      // four words for text.
      for (std::size_t i = 0; i < 4; ++i) params.push_back(cut(i32(r + 56 + 4 * i)));
    }
    std::vector<std::uint8_t> text(chars);
    for (std::uint32_t i = 0; i < chars; ++i) {
      const std::uint16_t c = static_cast<std::uint16_t>(r[offString + 2 * i] | r[offString + 2 * i + 1] << 8);
      // Each UTF-16 unit becomes exactly one byte, with a question mark above 0xFF. Keeping the
      // count unchanged keeps the spacing array in step with the characters.
      text[i] = c <= 0xFF ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>('?');
    }
    Bytes(&params, text.data(), text.size());
    // Spacing is optional: when it is absent or does not fit in the record, the text is still
    // written and the font's own advances apply. The padding of an odd text makes it start on a
    // whole word, so 5 characters take 3 words and 5 spacing words follow.
    if (offDx && offDx + chars * 4ull <= n) {
      for (std::uint32_t i = 0; i < chars; ++i) params.push_back(cut(i32(r + offDx + 4 * i)));
    }
    Record(META_EXTTEXTOUT, params);
  }

  void Font(const std::uint8_t* r, std::uint32_t n) {
    // The font description is 92 bytes at offset 12: five 32-bit numbers, eight single bytes and a
    // face name of 32 UTF-16 units.
    if (n < 12 + 92) return;
    const std::uint8_t* lf = r + 12;
    std::vector<std::uint16_t> params;
    for (int i = 0; i < 5; ++i) params.push_back(cut(i32(lf + 4 * i)));
    Bytes(&params, lf + 20, 8);  // italic to pitch and family
    std::uint8_t face[32] = {};
    // Stopping at 31 leaves the last byte 0, so even a name that fills the field stays terminated.
    // All 32 bytes are written whatever the length of the name.
    for (int i = 0; i < 31; ++i) {
      const std::uint16_t c = static_cast<std::uint16_t>(lf[28 + 2 * i] | lf[29 + 2 * i] << 8);
      if (!c) break;
      face[i] = c <= 0xFF ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>('?');
    }
    Bytes(&params, face, sizeof face);
    Record(META_CREATEFONTINDIRECT, params);
    Made(u32(r + 8));
  }

  // A DIB carried by a record: the header and the bits as a packed DIB.
  void Dib(const std::uint8_t* r, std::uint32_t n, std::uint32_t offBmi, std::uint32_t cbBmi, std::uint32_t offBits,
           std::uint32_t cbBits, std::uint32_t rop, std::int32_t xDest, std::int32_t yDest, std::int32_t wDest,
           std::int32_t hDest, std::int32_t xSrc, std::int32_t ySrc, std::int32_t wSrc, std::int32_t hSrc) {
    // The sums are made in 64 bits, since an offset and a length near 4 GB would wrap in 32 and
    // pass the test. Without a bitmap header there is nothing to draw, and the record is dropped.
    if (!cbBmi || offBmi + static_cast<std::uint64_t>(cbBmi) > n || offBits + static_cast<std::uint64_t>(cbBits) > n)
      return;
    std::vector<std::uint16_t> params;
    Color(&params, rop);
    // After the raster operation come a colour usage of 0, meaning RGB colour table entries, then
    // the source and the destination, each as height, width, y, x.
    params.insert(params.end(), {0, cut(hSrc), cut(wSrc), cut(ySrc), cut(xSrc), cut(hDest), cut(wDest), cut(yDest),
                                 cut(xDest)});
    std::vector<std::uint8_t> dib(r + offBmi, r + offBmi + cbBmi);
    // A packed DIB has no offset to its pixels; they must follow the header and colour table
    // directly, even if the enhanced record had a gap between them.
    dib.insert(dib.end(), r + offBits, r + offBits + cbBits);
    Bytes(&params, dib.data(), dib.size());
    Record(META_STRETCHDIB, params);
  }

  void One(std::uint32_t type, const std::uint8_t* r, std::uint32_t n) {
    // Reads the low 16 bits of a mode value. A record too short to hold it yields 0, whereas the
    // cases below that test n themselves drop the record.
    auto word = [&](std::size_t at) { return n >= at + 4 ? static_cast<std::uint16_t>(u32(r + at)) : std::uint16_t{0}; };
    switch (type) {
      case EMR_SETMAPMODE: Record(META_SETMAPMODE, {word(8)}); break;
      case EMR_SETBKMODE: Record(META_SETBKMODE, {word(8)}); break;
      case EMR_SETPOLYFILLMODE: Record(META_SETPOLYFILLMODE, {word(8)}); break;
      case EMR_SETROP2: Record(META_SETROP2, {word(8)}); break;
      case EMR_SETSTRETCHBLTMODE: Record(META_SETSTRETCHBLTMODE, {word(8)}); break;
      case EMR_SETTEXTALIGN: Record(META_SETTEXTALIGN, {word(8)}); break;
      case EMR_SETTEXTCOLOR:
      case EMR_SETBKCOLOR: {
        if (n < 12) break;
        std::vector<std::uint16_t> params;
        Color(&params, u32(r + 8));
        Record(type == EMR_SETTEXTCOLOR ? META_SETTEXTCOLOR : META_SETBKCOLOR, params);
        break;
      }
      case EMR_SETWINDOWEXTEX:
      case EMR_SETWINDOWORGEX:
      case EMR_SETVIEWPORTEXTEX:
      case EMR_SETVIEWPORTORGEX: {
        if (n < 16) break;
        static const std::map<std::uint32_t, std::uint16_t> kFunctions = {
            {EMR_SETWINDOWEXTEX, META_SETWINDOWEXT}, {EMR_SETWINDOWORGEX, META_SETWINDOWORG},
            {EMR_SETVIEWPORTEXTEX, META_SETVIEWPORTEXT}, {EMR_SETVIEWPORTORGEX, META_SETVIEWPORTORG}};
        // The four cases above are exactly the keys of the map, so the lookup can't fail; a case
        // added there needs an entry as well.
        Record(kFunctions.at(type), XY(r + 8));
        break;
      }
      case EMR_MOVETOEX: if (n >= 16) Record(META_MOVETO, XY(r + 8)); break;
      case EMR_LINETO: if (n >= 16) Record(META_LINETO, XY(r + 8)); break;
      case EMR_SETPIXELV: {
        if (n < 20) break;
        std::vector<std::uint16_t> params;
        Color(&params, u32(r + 16));
        const std::vector<std::uint16_t> at = XY(r + 8);
        params.insert(params.end(), at.begin(), at.end());
        Record(META_SETPIXEL, params);
        break;
      }
      case EMR_RECTANGLE: if (n >= 24) Record(META_RECTANGLE, Box(r + 8)); break;
      case EMR_ELLIPSE: if (n >= 24) Record(META_ELLIPSE, Box(r + 8)); break;
      case EMR_ROUNDRECT: {
        if (n < 32) break;
        // Last parameter first: the corner's height and width go before the box.
        std::vector<std::uint16_t> params = {cut(i32(r + 28)), cut(i32(r + 24))};
        const std::vector<std::uint16_t> box = Box(r + 8);
        params.insert(params.end(), box.begin(), box.end());
        Record(META_ROUNDRECT, params);
        break;
      }
      case EMR_ARC:
      case EMR_CHORD:
      case EMR_PIE: {
        if (n < 40) break;
        // The enhanced record holds box, start point, end point; the Windows record wants the end
        // point first, then the start point, then the box, each reversed in itself.
        std::vector<std::uint16_t> params = XY(r + 32);
        const std::vector<std::uint16_t> start = XY(r + 24), box = Box(r + 8);
        params.insert(params.end(), start.begin(), start.end());
        params.insert(params.end(), box.begin(), box.end());
        Record(type == EMR_ARC ? META_ARC : type == EMR_CHORD ? META_CHORD : META_PIE, params);
        break;
      }
      case EMR_POLYGON: Poly(META_POLYGON, r, n, true); break;
      case EMR_POLYLINE: Poly(META_POLYLINE, r, n, true); break;
      case EMR_POLYGON16: Poly(META_POLYGON, r, n, false); break;
      case EMR_POLYLINE16: Poly(META_POLYLINE, r, n, false); break;
      case EMR_POLYPOLYGON: PolyPoly(r, n, true); break;
      case EMR_POLYPOLYGON16: PolyPoly(r, n, false); break;
      case EMR_EXCLUDECLIPRECT: if (n >= 24) Record(META_EXCLUDECLIPRECT, Box(r + 8)); break;
      case EMR_INTERSECTCLIPRECT: if (n >= 24) Record(META_INTERSECTCLIPRECT, Box(r + 8)); break;
      case EMR_EXTSELECTCLIPRGN: {
        if (n < 16) break;
        const std::uint32_t bytes = u32(r + 8), mode = u32(r + 12);
        // Copy (5) starts over; a region then clips to its bounds.
        if (mode == 5) Record(META_SELECTCLIPREGION, {0});
        if (bytes >= 32 && 16 + bytes <= n && (mode == 5 || mode == 1)) Record(META_INTERSECTCLIPRECT, Box(r + 16 + 16));
        break;
      }
      case EMR_SAVEDC: Record(META_SAVEDC, {}); break;
      // The level may be relative: -1, the most recent save, is written as 0xFFFF.
      case EMR_RESTOREDC: if (n >= 12) Record(META_RESTOREDC, {cut(i32(r + 8))}); break;
      case EMR_CREATEPEN: {
        if (n < 28) break;
        std::vector<std::uint16_t> params = {static_cast<std::uint16_t>(u32(r + 12)), cut(i32(r + 16)), 0};
        Color(&params, u32(r + 24));
        Record(META_CREATEPENINDIRECT, params);
        Made(u32(r + 8));
        break;
      }
      case EMR_EXTCREATEPEN: {
        if (n < 52) break;
        // The low four bits hold the line style; the bits above, for pen type, end caps and joins,
        // have no place in a Windows pen. Style 0x00010201, a geometric dashed pen with flat caps,
        // becomes 1.
        std::vector<std::uint16_t> params = {static_cast<std::uint16_t>(u32(r + 28) & 0x0F), cut(i32(r + 32)), 0};
        Color(&params, u32(r + 40));
        Record(META_CREATEPENINDIRECT, params);
        Made(u32(r + 8));
        break;
      }
      case EMR_CREATEBRUSHINDIRECT: {
        if (n < 24) break;
        std::vector<std::uint16_t> params = {static_cast<std::uint16_t>(u32(r + 12))};
        Color(&params, u32(r + 16));
        params.push_back(static_cast<std::uint16_t>(u32(r + 20)));
        Record(META_CREATEBRUSHINDIRECT, params);
        Made(u32(r + 8));
        break;
      }
      case EMR_EXTCREATEFONTINDIRECTW: Font(r, n); break;
      case EMR_SELECTOBJECT: {
        if (n < 12) break;
        const std::uint32_t index = u32(r + 8);
        // The flag is stripped before the lookup: 0x80000005 selects stock object 5, the null
        // brush. An ordinary index with no slot writes nothing, so the object selected before
        // stays in use.
        if (index & kStockFlag) {
          SelectStock(index & ~kStockFlag);
        } else if (auto it = objects_.find(index); it != objects_.end()) {
          Record(META_SELECTOBJECT, {it->second});
        }
        break;
      }
      case EMR_DELETEOBJECT: if (n >= 12) Forget(u32(r + 8)); break;
      case EMR_EXTTEXTOUTW: Text(r, n); break;
      case EMR_STRETCHDIBITS:
        // The destination's width and height are the last fields of the fixed part, at 72 and 76,
        // apart from its position at 24 and 28; hence the order of the arguments.
        if (n >= 80)
          Dib(r, n, u32(r + 48), u32(r + 52), u32(r + 56), u32(r + 60), u32(r + 68), i32(r + 24), i32(r + 28),
              i32(r + 72), i32(r + 76), i32(r + 32), i32(r + 36), i32(r + 40), i32(r + 44));
        break;
      case EMR_BITBLT:
      case EMR_STRETCHBLT: {
        if (n < 100) break;
        const std::int32_t x = i32(r + 24), y = i32(r + 28), w = i32(r + 32), h = i32(r + 36);
        const std::uint32_t rop = u32(r + 40);
        const std::uint32_t offBmi = u32(r + 84), cbBmi = u32(r + 88), offBits = u32(r + 92), cbBits = u32(r + 96);
        if (!cbBmi) {
          // No source: a pattern fill with the selected brush.
          std::vector<std::uint16_t> params;
          Color(&params, rop);
          params.insert(params.end(), {cut(h), cut(w), cut(y), cut(x)});
          Record(META_PATBLT, params);
          break;
        }
        // Only the stretching record has a source size, in the 8 bytes after the part both share.
        // A plain blit copies one to one, so its source is as large as its destination.
        const std::int32_t wSrc = type == EMR_STRETCHBLT && n >= 108 ? i32(r + 100) : w;
        const std::int32_t hSrc = type == EMR_STRETCHBLT && n >= 108 ? i32(r + 104) : h;
        Dib(r, n, offBmi, cbBmi, offBits, cbBits, rop, x, y, w, h, i32(r + 44), i32(r + 48), wSrc, hSrc);
        break;
      }
      default: break;  // no Windows metafile form (world transforms, paths, palettes)
    }
  }

  const std::uint8_t* p_;
  std::size_t size_;
  // The records only, as 16-bit words; the file header is not part of it.
  std::vector<std::uint16_t> body_;
  // In words. It starts at 3, the size of a record without parameters such as the end record.
  std::uint32_t maxRecord_ = 3;
  // True for slots in use, those of stock objects included; both maps below hold indices into it.
  std::vector<bool> slots_;
  std::map<std::uint32_t, std::uint16_t> objects_;  // enhanced index -> slot
  std::map<std::uint32_t, std::uint16_t> stock_;    // stock object -> slot
};

}  // namespace

// Empty on a null pointer, a bad header or a malformed record length; records converted before
// such an error are discarded. Single records that can't be converted are left out without failing
// the call.
std::vector<std::uint8_t> rpWinMetaFileBits(const std::uint8_t* emf, std::size_t size, std::int32_t mapMode) {
  if (!emf) return {};
  Converter c(emf, size);
  if (!c.Run(mapMode)) return {};
  return c.Bytes();
}

// Builds the 22 bytes that go in front of a Windows metafile to give its bounds and scale. The
// frame is in 0.01 mm, so 2540 units make an inch.
std::vector<std::uint8_t> rpPlaceableHeader(std::int32_t frameWidth, std::int32_t frameHeight) {
  constexpr std::int64_t kLargest = 32767;
  constexpr std::int64_t kHundredthsPerInch = 2540;
  // A frame given right to left is as wide.
  const std::int64_t w = frameWidth < 0 ? -static_cast<std::int64_t>(frameWidth) : frameWidth;
  const std::int64_t h = frameHeight < 0 ? -static_cast<std::int64_t>(frameHeight) : frameHeight;
  const std::int64_t larger = std::max(w, h);
  // Bounds beyond 16 bits are scaled, with the units per inch, so that the
  // larger side is 32767: the picture keeps its shape and its size.
  auto scaled = [&](std::int64_t v) {
    // A frame of 50000 by 25000 becomes 32767 by 16384, and its 2540 units per inch become 1665.
    // Adding half the divisor rounds to nearest; the products need 64 bits.
    return static_cast<std::uint16_t>(larger > kLargest ? (v * kLargest + larger / 2) / larger : v);
  };
  // For very large frames the scaled value rounds to 0, which would leave the picture without a
  // scale, so it is held at 1 or more.
  const std::uint16_t inch = larger > kLargest ? std::max<std::uint16_t>(1, scaled(kHundredthsPerInch)) : kHundredthsPerInch;
  // The key as low and high word, a handle of 0, the bounds as left, top, right, bottom, the units
  // per inch, and two reserved words.
  const std::uint16_t words[10] = {0xCDD7, 0x9AC6, 0, 0, 0, scaled(w), scaled(h), inch, 0, 0};
  std::uint16_t sum = 0;
  // The checksum is the exclusive or of the ten words before it, so it has to be taken after they
  // are final.
  for (std::uint16_t w : words) sum ^= w;
  std::vector<std::uint8_t> out;
  for (std::uint16_t w : words) out.insert(out.end(), {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)});
  out.insert(out.end(), {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8)});
  return out;
}
