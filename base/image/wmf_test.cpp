// Placeable Windows metafiles: natural size, playing into a rectangle with
// clipping, boxes away from the origin, and files that are no placeable ones.
#include <algorithm>

#include "base/image/test_support.h"
#include "platform/gdi/test_support.h"

namespace kvshared::image::testing {
namespace {

using kvp::gdi::test_support::Canvas;

// A metafile of records (function, 16-bit parameters), with the 22-byte
// placeable header for the box when placeable.
class Wmf {
 public:
  // Appends one record: its size in 16-bit words including the 3 words of size and function, then
  // the function and the parameters. SelectObject with one parameter has 4 words and starts 04 00
  // 00 00 2D 01. Returns the object for chaining.
  Wmf& record(std::uint16_t fn, std::vector<std::uint16_t> params) {
    const std::uint32_t words = 3 + static_cast<std::uint32_t>(params.size());
    put32(words);
    put16(fn);
    for (std::uint16_t v : params) put16(v);
    maxRecord_ = std::max(maxRecord_, words);
    return *this;
  }
  // Puts the headers before the records and the end record after them. It works on a copy of the
  // records, so one object can give several files.
  Bytes bytes(bool placeable, std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b,
              std::uint16_t unitsPerInch, std::uint16_t objects = 2) {
    Bytes body = records_;
    for (std::uint8_t v : {3, 0, 0, 0, 0, 0}) body.push_back(v);  // the end record
    Bytes out;
    auto w16 = [&](std::uint16_t v) { out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); };
    auto w32 = [&](std::uint32_t v) { w16(static_cast<std::uint16_t>(v)), w16(static_cast<std::uint16_t>(v >> 16)); };
    if (placeable) {
      // The placeable header: key, handle, box, units per inch, reserved field and checksum, 4 + 2
      // + 8 + 2 + 4 + 2 = 22 bytes. The checksum is written as 0, and the tests expect the picture
      // to load with it.
      w32(0x9AC6CDD7u);
      w16(0);
      for (std::int16_t v : {l, t, r, b}) w16(static_cast<std::uint16_t>(v));
      w16(unitsPerInch);
      w32(0);
      w16(0);
    }
    // The standard header of 9 words: type 1, its own size in words, and version 0x300.
    w16(1);
    w16(9);
    w16(0x300);
    // The size in words counts this header, the records and the end record, but not the placeable
    // header. For box_picture it is 9 + 30 + 3 = 42.
    w32(static_cast<std::uint32_t>(9 + body.size() / 2));
    w16(objects);
    // The end record has 3 words, so the largest record is at least that even when no other was
    // added.
    w32(std::max<std::uint32_t>(maxRecord_, 3));
    w16(0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

 private:
  void put16(std::uint16_t v) { records_.insert(records_.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
  // Low word first, which together with put16 gives little-endian order.
  void put32(std::uint32_t v) {
    put16(static_cast<std::uint16_t>(v));
    put16(static_cast<std::uint16_t>(v >> 16));
  }
  Bytes records_;
  std::uint32_t maxRecord_ = 0;
};

// A black brush, no pen, and a rectangle over the box.
Bytes box_picture(std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b) {
  Wmf w;
  // A created object takes the lowest free slot of the metafile's object table: the brush gets 0
  // and the pen 1, and SelectObject uses these numbers. Rectangle takes its parameters in reverse
  // order: bottom, right, top, left.
  w.record(0x02FC, {0, 0, 0, 0})                      // CreateBrushIndirect: solid black
      .record(0x012D, {0})                            // SelectObject 0
      .record(0x02FA, {5, 0, 0, 0, 0})                // CreatePenIndirect: PS_NULL
      .record(0x012D, {1})                            // SelectObject 1
      .record(0x041B, {static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(r + 1),
                       static_cast<std::uint16_t>(t), static_cast<std::uint16_t>(l)});  // Rectangle
  return w.bytes(true, l, t, r, b, 1440);
}

// The bounds of the non-white pixels.
kvp::gdi::Rect inked(const Canvas& c) {
  // Starts inside out, so the first inked pixel sets all four sides. right and bottom lie one past
  // the last inked pixel; a blank canvas keeps -1 for both.
  kvp::gdi::Rect r{c.width(), c.height(), -1, -1};
  const kvp::gdi::Pixels px = c.pixels();
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      if (px.at(x, y) != 0xFFFFFF) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
    }
  }
  return r;
}

using WmfTest = ImageTest;

TEST_F(WmfTest, PlaceableSizeAndPlaying) {
  // 2880 units at 1440 per inch are 2 inches, or 192 pixels at 96 per inch; 1440 units give 96.
  const Bytes wmf = box_picture(0, 0, 2880, 1440);
  OS_IMAGE_PARMS p = parms("", OSIMG_NATURAL_SIZE);
  OS_IMAGE* image = osImageCreateMemory(&p, wmf.data(), static_cast<std::uint32_t>(wmf.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, OSIMG_KIND_WMF);
  EXPECT_NE(image->flags & OSIMG_METAFILE, 0u);
  EXPECT_EQ(image->naturalWidth, 192);
  EXPECT_EQ(image->naturalHeight, 96);
  // OSIMG_NATURAL_SIZE wins over the 10 x 10 that parms asks for.
  EXPECT_EQ(image->width, 192);

  Canvas c(300, 200);
  EXPECT_EQ(osImageDraw(image, c.dc(), 10, 20), 0);
  const kvp::gdi::Rect r = inked(c);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  // Without a pen the fill leaves out the last column and row.
  EXPECT_EQ(r.right, 201);
  // Drawn at (10, 20) in 192 x 96 pixels, the fill covers 191 columns and 95 rows and so ends at
  // 201 and 115.
  EXPECT_EQ(r.bottom, 115);
  // get_clip_rgn needs an existing region to fill; its result 0 means that the DC has no clipping
  // region.
  kvp::HRGN rgn = kvp::gdi::create_rect_rgn(0, 0, 0, 0);
  EXPECT_EQ(kvp::gdi::get_clip_rgn(c.dc(), rgn), 0) << "no clipping before, none after";
  kvp::gdi::delete_object(rgn);
  EXPECT_EQ(kvp::gdi::get_map_mode(c.dc()), kvp::MM_TEXT);

  // With a clipping region of its own, the picture stays inside both.
  c.clear(kvp::rgb(255, 255, 255));
  // The picture would reach column 201; this clipping has to cut it at 100 and must still be there
  // after the drawing.
  kvp::gdi::intersect_clip_rect(c.dc(), 0, 0, 100, 200);
  osImageDraw(image, c.dc(), 10, 20);
  EXPECT_EQ(inked(c).right, 100);
  kvp::gdi::Rect box{};
  kvp::gdi::get_clip_box(c.dc(), &box);
  EXPECT_EQ(box.right, 100) << "the DC's own clipping is back";
  osImageDestroy(image);
}

TEST_F(WmfTest, BoxAwayFromTheOriginMapsWhole) {
  // The same size as before with the corner moved to (1000, 500). If the origin were not
  // subtracted, the ink would start near column 66, since 15 units make a pixel.
  const Bytes wmf = box_picture(1000, 500, 3880, 1940);
  OS_IMAGE_PARMS p = parms("", OSIMG_NATURAL_SIZE);
  OS_IMAGE* image = osImageCreateMemory(&p, wmf.data(), static_cast<std::uint32_t>(wmf.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->naturalWidth, 192);
  Canvas c(300, 200);
  osImageDraw(image, c.dc(), 0, 0);
  const kvp::gdi::Rect r = inked(c);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 191);
  EXPECT_EQ(r.bottom, 95);
  osImageDestroy(image);
}

TEST_F(WmfTest, FilesAndDamagedData) {
  const Bytes placeable = box_picture(0, 0, 2880, 1440);
  put("pic.wmf", placeable);
  OS_IMAGE* image = load("pic.wmf");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, OSIMG_KIND_WMF);
  osImageDestroy(image);

  // A plain metafile without the placeable header is refused by the file reader.
  put("plain.wmf", Bytes(placeable.begin() + 22, placeable.end()));
  OS_METAFILE m{};
  // 0 is the failure result, and the handle has to stay null with it.
  EXPECT_EQ(osMetaFileFromFile(&m, hdc, u"plain.wmf"), 0);
  EXPECT_EQ(m.handle, nullptr);
  EXPECT_EQ(load("plain.wmf"), nullptr);

  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  // Offsets into the placeable file, whose standard header starts at 22. Byte 28 is the low byte
  // of the size in words, raised from 42 to 255; byte 40 is the low byte of the first record's
  // size, raised from 7 to 240; byte 24 holds the header size, which should be 9.
  const Case cases[] = {
      {"size in words beyond the data", 28, 0xFF},
      {"record beyond the data", 40, 0xF0},
      {"no units per inch", 14, 0},
      {"not a metafile header", 24, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = placeable;
    b[c.at] = c.value;
    // 1440 is 0x05A0, so both bytes must be cleared to make the units per inch 0.
    if (c.at == 14) b[15] = 0;
    OS_METAFILE mf{};
    EXPECT_EQ(osMetaFileFromMemory(&mf, hdc, b.data(), static_cast<std::uint32_t>(b.size())), 0);
    EXPECT_EQ(mf.handle, nullptr);
  }
  // Tries each proper beginning of the file, from no bytes to one byte short; none may be
  // accepted.
  for (std::size_t cut = 0; cut < placeable.size(); ++cut) {
    // The block is exactly as long as the data, so reading past the end leaves the allocation,
    // where a memory checker can notice it. An empty part still gets one byte.
    std::unique_ptr<std::uint8_t[]> part(new std::uint8_t[cut ? cut : 1]);
    std::copy(placeable.begin(), placeable.begin() + static_cast<std::ptrdiff_t>(cut), part.get());
    OS_METAFILE mf{};
    EXPECT_EQ(osMetaFileFromMemory(&mf, hdc, part.get(), static_cast<std::uint32_t>(cut)), 0);
  }
}

}  // namespace
}  // namespace kvshared::image::testing
