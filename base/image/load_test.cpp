// Loading pictures: names, the BMP reader against ImageMagick's decoding,
// palettes, library entries, memory blocks, PNG and enhanced metafiles, and
// damaged files that must be refused without reading past their bytes.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/image/image_internal.h"
#include "base/image/test_support.h"
#include "base/install/host.h"
#include "base/libexe/lmidouble.h"
#include "base/libsession/libsession.h"
#include "platform/dl/dl.h"
#include "platform/gdi/metafile.h"

namespace kvshared::image::testing {
namespace {

// The first five come straight from ImageMagick, apart from rle4.bmp, which rle4_of builds. The
// pixel test and the truncation test both walk this list.
const char* const kBitmaps[] = {"r1.bmp", "r4.bmp", "r8.bmp", "r24.bmp", "rle4.bmp", "rle8.bmp", "os2.bmp"};

// Fixtures from one ImageMagick picture, 23 x 17 (odd widths pad every row).
class LoadTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    // GTEST_SKIP returns from this function alone, so a derived SetUp has to ask IsSkipped()
    // before it uses the fixtures.
    if (!have_convert()) GTEST_SKIP() << "ImageMagick is not installed";
    // The exclamation mark makes ImageMagick ignore the aspect ratio; without it the picture would
    // not be exactly 23 x 17.
    run("convert rose: -resize 23x17! src.ppm");
    run("convert src.ppm BMP3:r24.bmp && convert src.ppm -colors 200 -type Palette -compress None BMP3:r8.bmp"
        " && convert src.ppm -colors 16 -type Palette BMP3:r4.bmp && convert src.ppm -monochrome BMP3:r1.bmp"
        " && convert src.ppm -colors 16 -type Palette BMP2:os2.bmp"
        " && convert -size 23x17 xc:red -fill blue -draw 'rectangle 3,3 12,9' -type Palette -compress RLE"
        " BMP3:rle8.bmp");
    // Needs r4.bmp on disk, so it has to follow the convert run above.
    put("rle4.bmp", rle4_of(file("r4.bmp")));
  }

  // Re-encodes an uncompressed 4-bit BMP as RLE4: runs of equal pixels.
  static Bytes rle4_of(const Bytes& plain) {
    // The fields are read at their places in the file: pixel offset at 10, width at 18, height at
    // 22.
    const std::uint32_t offset = rd32(plain, 10);
    const auto w = static_cast<std::int32_t>(rd32(plain, 18)), h = static_cast<std::int32_t>(rd32(plain, 22));
    // Rows are padded to 32 bits: 23 pixels take 92 bits, (92 + 31) / 32 = 3 words, so 12 bytes.
    const std::size_t stride = ((w * 4 + 31) / 32) * 4;
    Bytes data;
    // Rows are taken in stored order, so the encoded picture keeps the row direction of the plain
    // one.
    for (std::int32_t y = 0; y < h; ++y) {
      auto px = [&](std::int32_t x) {
        const std::uint8_t b = plain[offset + y * stride + x / 2];
        // Two pixels share a byte, and the left one (even x) is in the high half.
        return x % 2 ? b & 0xF : b >> 4;
      };
      // A run stays within its row and is 1 to 255 long: the count is one byte, and a count of 0
      // would start an escape code.
      for (std::int32_t x = 0; x < w;) {
        std::int32_t n = 1;
        while (x + n < w && n < 255 && px(x + n) == px(x)) ++n;
        data.push_back(static_cast<std::uint8_t>(n));
        // RLE4 alternates between the two halves of the colour byte, so a run of one colour needs
        // the same index in both. Five pixels of colour 3 become 05 33.
        data.push_back(static_cast<std::uint8_t>(px(x) << 4 | px(x)));
        x += n;
      }
      // 0, 0 is the end-of-line code.
      data.push_back(0);
      data.push_back(0);
    }
    // 0, 1 is the end-of-bitmap code.
    data.push_back(0);
    data.push_back(1);
    // File header, info header and colour table are kept as they are. Only the file size, the
    // compression and the image size have to be patched for the new data.
    Bytes out(plain.begin(), plain.begin() + offset);
    out.insert(out.end(), data.begin(), data.end());
    wr32(out, 2, static_cast<std::uint32_t>(out.size()));
    wr32(out, 30, 2);  // BI_RLE4
    wr32(out, 34, static_cast<std::uint32_t>(data.size()));
    return out;
  }
};

TEST_F(LoadTest, BitmapPixelsEqualImageMagicksDecoding) {
  for (const char* name : kBitmaps) {
    SCOPED_TRACE(name);
    OS_IMAGE* image = load(name);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->kind, OSIMG_KIND_BITMAP);
    EXPECT_EQ(image->naturalWidth, 23);
    EXPECT_EQ(image->naturalHeight, 17);
    EXPECT_EQ(image->width, 23) << "natural size asked for";
    ASSERT_NE(image->bits, nullptr);
    ASSERT_NE(image->header, nullptr);
    // Also holds for os2.bmp, whose own header has just 12 bytes: the loader hands out the 40-byte
    // form whatever the file used.
    EXPECT_EQ(image->header->biSize, 40u);
    EXPECT_EQ(rgb_of(image->bitmap), oracle(name));
    osImageDestroy(image);
  }
}

TEST_F(LoadTest, HeadersTablesAndPalettes) {
  // A 4-bit OS/2 file: 16 entries with zero fourth bytes.
  OS_IMAGE* os2 = load("os2.bmp");
  ASSERT_NE(os2, nullptr);
  EXPECT_EQ(osDibColorCount(os2->header), 16);
  // The loaded table follows the 40-byte header with 4 bytes an entry. The file's table starts at
  // 14 + 12 = 26 with 3 bytes an entry, so entry 5 is at 20 here and at 41 in the file.
  const auto* table = reinterpret_cast<const std::uint8_t*>(os2->header) + 40;
  const Bytes raw = file("os2.bmp");
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(table[i * 4 + 3], 0);
    EXPECT_EQ(table[i * 4], raw[26 + i * 3]);
  }
  osImageDestroy(os2);

  // 24 bits: the fixed 256-entry palette.
  OS_IMAGE* true24 = load("r24.bmp");
  ASSERT_NE(true24, nullptr);
  ASSERT_NE(true24->palette, nullptr);
  kvp::gdi::PaletteEntry e[256];
  ASSERT_EQ(kvp::gdi::get_palette_entries(true24->palette, 0, 256, e), 256u);
  // Red steps fastest, then green, then blue. Entry 77 gives red 32 * 5 = 160, green 32 * (9 % 8)
  // = 32 and blue 64 * 1 = 64.
  for (int i : {0, 9, 77, 255}) {
    EXPECT_EQ(e[i].peRed, 32 * (i % 8));
    EXPECT_EQ(e[i].peGreen, 32 * ((i / 8) % 8));
    EXPECT_EQ(e[i].peBlue, 64 * (i / 64));
  }
  osImageDestroy(true24);

  // 16 bits (5-5-5): no palette.
  Bytes b16(14 + 40 + 8, 0);
  // Built by hand: 14 + 40 header bytes and 2 x 2 pixels of 2 bytes. A row is exactly 4 bytes, so
  // there is no padding.
  b16[0] = 'B';
  b16[1] = 'M';
  wr32(b16, 2, static_cast<std::uint32_t>(b16.size()));
  wr32(b16, 10, 54);
  wr32(b16, 14, 40);
  wr32(b16, 18, 2);
  wr32(b16, 22, 2);
  b16[26] = 1;
  b16[28] = 16;
  // Rows are stored bottom-up, so these two pixels are the bottom row: 0x001F, then 0x7C00 with
  // its low byte first. The top row stays black.
  b16[54] = 0x1F;  // blue
  b16[56] = 0x00;
  b16[57] = 0x7C;  // red
  put("r16.bmp", b16);
  OS_IMAGE* hi = load("r16.bmp");
  ASSERT_NE(hi, nullptr);
  EXPECT_EQ(hi->palette, nullptr);
  EXPECT_EQ(rgb_of(hi->bitmap), oracle("r16.bmp"));
  osImageDestroy(hi);

  // The colours-used field counts when set, by its low 16 bits.
  kvp::gdi::BitmapInfoHeader h{};
  h.biSize = 40;
  h.biBitCount = 8;
  // With the colours-used field at zero, the count follows from the depth: 2^8 = 256.
  EXPECT_EQ(osDibColorCount(&h), 256);
  h.biClrUsed = 0x10021;
  EXPECT_EQ(osDibColorCount(&h), 0x21);
}

TEST_F(LoadTest, NamesAndFileHeaderQuirks) {
  // An empty or all-blank name gives no record. Trailing blanks are dropped before the file is
  // looked up, while a leading blank counts as part of the name.
  EXPECT_EQ(load(""), nullptr);
  EXPECT_EQ(load("    "), nullptr);
  EXPECT_EQ(load(" r8.bmp"), nullptr) << "a leading blank";
  OS_IMAGE* trimmed = load("r8.bmp   ");
  ASSERT_NE(trimmed, nullptr);
  osImageDestroy(trimmed);

  // The same bytes under an upper-case .RLE name and under a name with no extension must load too.
  put("PIC.RLE", file("rle8.bmp"));
  put("noext", file("r8.bmp"));
  for (const char* name : {"PIC.RLE", "noext"}) {
    OS_IMAGE* image = load(name);
    EXPECT_NE(image, nullptr) << name;
    osImageDestroy(image);
  }

  // A file-size field below the pixel offset: the computed length is read.
  Bytes small = file("r8.bmp");
  wr32(small, 2, 20);
  put("small.bmp", small);
  OS_IMAGE* image = load("small.bmp");
  ASSERT_NE(image, nullptr);
  // Only the size field differs from r8.bmp, so the undamaged file's decoding is the expected
  // result.
  EXPECT_EQ(rgb_of(image->bitmap), oracle("r8.bmp"));
  osImageDestroy(image);

  // RLE data shorter than the plain size load and keep their length.
  const Bytes rle = file("rle8.bmp");
  const std::uint32_t length = static_cast<std::uint32_t>(rle.size()) - rd32(rle, 10);
  // A plain 8-bit picture takes 24 bytes a row (23 padded to 4) times 17, or 408. The check makes
  // sure the fixture really is shorter, or the case below would prove nothing.
  ASSERT_LT(length, 24u * 17);
  image = load("rle8.bmp");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->header->biCompression, kvp::BI_RLE8);
  EXPECT_EQ(image->header->biSizeImage, length);
  osImageDestroy(image);

  // A name that does not load goes through the resolver once.
  struct Resolver : OS_IMAGE_NAME_RESOLVER {
    // Counts over both creates below, so the expected values are 1 and then 2.
    int calls = 0;
    kvp::HRESULT ResolveName(const char16_t* name, char16_t* buffer, std::int32_t length) override {
      ++calls;
      const std::u16string to = std::u16string(name) == u"alias.bmp" ? u"r8.bmp" : u"";
      // Refuses unknown names and names that would leave no room for the terminating zero:
      // "r8.bmp" has 6 characters and needs a length of at least 7.
      if (to.empty() || static_cast<std::int32_t>(to.size()) >= length) return static_cast<kvp::HRESULT>(0x80004005);
      std::copy(to.begin(), to.end(), buffer);
      buffer[to.size()] = 0;
      return 0;
    }
  } resolver;
  OS_IMAGE_PARMS rp = parms("alias.bmp", OSIMG_NATURAL_SIZE);
  rp.resolver = &resolver;
  image = osImageCreate(&rp);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(resolver.calls, 1);
  EXPECT_EQ(rgb_of(image->bitmap), oracle("r8.bmp"));
  osImageDestroy(image);
  // The fresh block replaces the old one, resolver included, so the resolver has to be set again.
  rp = parms("other.bmp");
  rp.resolver = &resolver;
  EXPECT_EQ(osImageCreate(&rp), nullptr);
  // One more call, not two: a refused name is not offered to the resolver a second time.
  EXPECT_EQ(resolver.calls, 2);

  // Without the device-independent data.
  image = load("r8.bmp", OSIMG_DISCARD_DIB);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->bits, nullptr);
  EXPECT_EQ(image->header, nullptr);
  EXPECT_NE(image->bitmap, nullptr);
  // The flags passed here leave out OSIMG_NATURAL_SIZE, so the width stays what the create block
  // asked for instead of becoming 23.
  EXPECT_EQ(image->width, 10) << "the block's display size";
  osImageDestroy(image);
}

// Each damaged form is refused, and every cut of every fixture is read
// without touching bytes past its end (the sanitizers watch).
TEST_F(LoadTest, DamagedFilesAreRefused) {
  const Bytes r8 = file("r8.bmp"), r24 = file("r24.bmp");
  // One damage: the 32-bit value written at byte offset at into a copy of base.
  struct Case {
    const char* what;
    const Bytes* base;
    std::size_t at;
    std::uint32_t value;
  };
  // Offsets count from the start of the file: 10 pixel offset, 14 header size, 18 width, 22
  // height, 26 planes and bit count, 30 compression, 46 colours used. At 26 one write covers two
  // 16-bit fields, so 0x00070001 means 1 plane and 7 bits.
  const Case cases[] = {
      {"colours used beyond 2^bits", &r8, 46, 65535},
      {"colours used beyond 256 at 24 bits", &r24, 46, 300},
      {"pixel offset with high bits", &r8, 10, rd32(r8, 10) + 0x10000},
      {"pixel offset past the end", &r8, 10, static_cast<std::uint32_t>(r8.size()) + 1},
      {"pixel offset inside the header", &r8, 10, 30},
      {"header of another size", &r8, 14, 64},
      {"width beyond the limit", &r8, 18, 0x7FFFFFFF},
      {"height beyond the limit", &r8, 22, 0x40000},
      {"bit count 7", &r8, 26, 0x00070001},
      {"RLE4 with 8 bits", &r8, 30, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an intact copy, so exactly one field is wrong at a time.
    Bytes b = *c.base;
    wr32(b, c.at, c.value);
    OS_IMAGE image{};
    EXPECT_EQ(osLoadPictureMemory(ctx, nullptr, hdc, b.data(), &image, static_cast<std::uint32_t>(b.size())), 0);
    EXPECT_EQ(image.bitmap, nullptr);
  }

  // Runs and moves that point past the bitmap stay inside it.
  Bytes rle = file("rle8.bmp");
  const std::uint32_t off = rd32(rle, 10);
  // In order: move 200 right and 200 rows on, a run of 255 pixels, move another 200 rows, then 3
  // literal pixels. The data stops there, without an end-of-bitmap code.
  const std::uint8_t wild[] = {0, 2, 200, 200, 255, 1, 0, 2, 0, 200, 0, 3, 9, 1, 2};
  rle.resize(off);
  rle.insert(rle.end(), std::begin(wild), std::end(wild));
  wr32(rle, 2, static_cast<std::uint32_t>(rle.size()));
  OS_IMAGE wildImage{};
  // With the bits and header discarded, the device bitmap and the palette are what is left to
  // release by hand.
  wildImage.flags = OSIMG_DISCARD_DIB;
  // Loading and refusing are both acceptable here; the case is about which memory gets touched.
  if (osLoadPictureMemory(ctx, nullptr, hdc, rle.data(), &wildImage, static_cast<std::uint32_t>(rle.size()))) {
    kvp::gdi::delete_object(wildImage.bitmap);
    kvp::gdi::delete_object(wildImage.palette);
  }

  for (const char* name : kBitmaps) {
    const Bytes whole = file(name);
    // Tries each length from 0 to 80, which covers the headers byte by byte, then goes on in steps
    // of 37 (117, 154 and so on) to keep the run short.
    for (std::size_t cut = 0; cut < whole.size(); cut += (cut < 80 ? 1 : 37)) {
      // A block of exactly the cut's size, so that reading past it is caught.
      std::unique_ptr<std::uint8_t[]> part(new std::uint8_t[cut ? cut : 1]);
      // For cut 0 the block still has one byte, so the loader gets a real pointer together with a
      // size of 0.
      std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut), part.get());
      OS_IMAGE image{};
      image.flags = OSIMG_DISCARD_DIB;
      if (osLoadPictureMemory(ctx, nullptr, hdc, part.get(), &image, static_cast<std::uint32_t>(cut))) {
        kvp::gdi::delete_object(image.bitmap);
        kvp::gdi::delete_object(image.palette);
      }
    }
  }
}

TEST_F(LoadTest, PngAlphaOverTheBackground) {
  // Alpha grows with the column as i / 23: 0 in column 0 and about 0.96 in column 22. The left
  // edge is therefore fully transparent.
  run("convert src.ppm -alpha set -channel A -fx 'i/w' +channel PNG32:alpha.png");
  OS_IMAGE_PARMS p = parms("alpha.png", OSIMG_NATURAL_SIZE);
  // For a PNG the colour field is the background, so the oracle flattens over the same blue.
  p.colour = kvp::rgb(0, 0, 255);
  OS_IMAGE* image = osImageCreate(&p);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, OSIMG_KIND_GDIPLUS);
  EXPECT_NE(image->gdiplusToken, 0u);
  EXPECT_NE(image->object, nullptr);
  EXPECT_EQ(image->naturalWidth, 23);
  const Bytes want = oracle("alpha.png", "-background blue -flatten");
  const Bytes got = rgb_of(image->bitmap);
  ASSERT_EQ(got.size(), want.size());
  int worst = 0;
  for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
  // One level of difference per channel is allowed, since the two blends may round differently.
  EXPECT_LE(worst, 1);
  osImageDestroy(image);

  // Drawn over the record's background, or over what is there already.
  p = parms("alpha.png", OSIMG_NATURAL_SIZE);
  p.colour = kvp::rgb(0, 0, 255);
  image = osImageCreate(&p);
  ASSERT_NE(image, nullptr);
  kvp::gdi::test_support::Canvas c(23, 17);
  // Green differs from the blue background, so the transparent pixel at (0, 0) tells which of the
  // two was left showing.
  c.clear(kvp::rgb(0, 255, 0));
  EXPECT_EQ(osImageDraw(image, c.dc(), 0, 0), 1);
  EXPECT_EQ(c.at(0, 0), kvp::rgb(0, 0, 255)) << "fully transparent at the left edge: the background";
  c.clear(kvp::rgb(0, 255, 0));
  // The flag is read when drawing, so it can be changed on a loaded record without loading it
  // again.
  image->flags |= OSIMG_NO_BACKGROUND;
  osImageDraw(image, c.dc(), 0, 0);
  EXPECT_EQ(c.at(0, 0), kvp::rgb(0, 255, 0)) << "no background: the target shows";
  EXPECT_EQ(osImagePrint(image, c.dc(), 0, 0), 0);
  osImageDestroy(image);

  std::int32_t w = 0, h = 0;
  // Works from the path alone, without a record or a storage context; a missing file shows as
  // height -1 below.
  osImageGetSize(u"alpha.png", &w, &h);
  EXPECT_EQ(w, 23);
  EXPECT_EQ(h, 17);
  EXPECT_EQ(osImageGetHeight(u"missing.png"), -1);
}

TEST_F(LoadTest, MemoryBlocksByContent) {
  // The name is empty, so the format can only be told from the bytes. No natural size is asked for
  // either.
  OS_IMAGE_PARMS p = parms("");
  const Bytes bmp = file("r8.bmp");
  OS_IMAGE* image = osImageCreateMemory(&p, bmp.data(), static_cast<std::uint32_t>(bmp.size()));
  ASSERT_NE(image, nullptr);
  kvp::gdi::BitmapDesc d{};
  // Asks the device bitmap itself, which shows that the pixels were scaled and not just the
  // record's width field.
  kvp::gdi::get_object(image->bitmap, sizeof d, &d);
  EXPECT_EQ(d.bmWidth, 10) << "stretched to the display size";
  osImageDestroy(image);

  run("convert src.ppm PNG24:plain.png");
  Bytes png = file("plain.png");
  image = osImageCreateMemory(&p, png.data(), static_cast<std::uint32_t>(png.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, OSIMG_KIND_GDIPLUS);
  osImageDestroy(image);
  // Turns the N of the signature into X; the rest of the file is untouched.
  png[2] = 'X';
  EXPECT_EQ(osImageCreateMemory(&p, png.data(), static_cast<std::uint32_t>(png.size())), nullptr)
      << "no \"PNG\" at bytes 1 to 3";
  EXPECT_EQ(osImageCreateMemory(&p, nullptr, 0), nullptr);
}

TEST_F(LoadTest, EnhancedMetafileSizeFromItsFrame) {
  // A frame of 2 x 1 inches (0.01 mm) on the 96-dpi screen.
  const kvp::gdi::Rect frame{0, 0, 5080, 2540};
  kvp::HDC rec = kvp::gdi::create_enh_meta_file(nullptr, u"C:\\pic.emf", &frame, nullptr);
  ASSERT_NE(rec, nullptr);
  kvp::gdi::rectangle(rec, 0, 0, 192, 96);
  // Closing finishes the file and returns a handle. Deleting that handle frees the memory side and
  // leaves the file on disk for the load below.
  kvp::gdi::delete_enh_meta_file(kvp::gdi::close_enh_meta_file(rec));
  OS_IMAGE* image = load("pic.emf");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, OSIMG_KIND_EMF);
  EXPECT_NE(image->flags & OSIMG_METAFILE, 0u);
  // A metafile record carries no device bitmap; its natural size comes from the frame, give or
  // take a pixel of rounding.
  EXPECT_EQ(image->bitmap, nullptr);
  EXPECT_NEAR(image->naturalWidth, 192, 1);
  EXPECT_NEAR(image->naturalHeight, 96, 1);
  osImageDestroy(image);
}

// Pictures from library entries.
class LibraryTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    // The skip in LoadTest::SetUp does not end this function, and without ImageMagick there are no
    // files to store.
    if (IsSkipped()) return;
    for (const char* lib : {"C:\\a.kvd", "C:\\b.kvd"}) ASSERT_EQ(LMI_CreateLibrary(ctx, u16(lib).c_str(), nullptr), 0);
    // pic.bmp is a different picture in each library, so the decoded pixels show which library was
    // used.
    write("C:\\a.kvd", "pic.bmp", file("r8.bmp"));
    write("C:\\b.kvd", "pic.bmp", file("r24.bmp"));
    write("C:\\b.kvd", "only.bmp", file("r4.bmp"));
    run("convert src.ppm PNG24:lib.png");
    write("C:\\b.kvd", "lib.png", file("lib.png"));
  }
  // Stores content as one entry. The entry is closed before its library, and a failed ASSERT
  // leaves only this helper, not the calling test.
  void write(const std::string& lib, const std::string& entry, const Bytes& content) {
    LmiLibrary* l = LMI_OpenLibrary(ctx, u16(lib).c_str(), LMI_MODE_READWRITE, 0);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(LMI_OpenEntry(l, u16(entry).c_str(), LMI_MODE_WRITE, nullptr), 0);
    ASSERT_GT(LMI_WriteEntry(l, content.data(), static_cast<std::uint32_t>(content.size())), 0);
    ASSERT_EQ(LMI_CloseEntry(l), 0);
    LMI_CloseLibrary(l);
  }
  // The search order, ended by null as the create block requires.
  const char16_t* libs[3] = {u"C:\\a.kvd", u"C:\\b.kvd", nullptr};
};

TEST_F(LibraryTest, EntriesInListOrderAndLibraryOnly) {
  OS_IMAGE* image = load("pic.bmp", OSIMG_NATURAL_SIZE, libs);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(rgb_of(image->bitmap), oracle("r8.bmp")) << "the first library's";
  osImageDestroy(image);
  // Only the second library has this entry, so the search has to go on after the first one misses.
  image = load("only.bmp", OSIMG_NATURAL_SIZE, libs);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(rgb_of(image->bitmap), oracle("r4.bmp"));
  osImageDestroy(image);
  image = load("lib.png", OSIMG_NATURAL_SIZE, libs);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, OSIMG_KIND_GDIPLUS);
  osImageDestroy(image);

  EXPECT_EQ(osLibraryEntryExists(ctx, 0, u"only.bmp", libs, nullptr), 1);
  EXPECT_EQ(osLibraryEntryExists(ctx, 0, u"r8.bmp", libs, nullptr), 0) << "a file, no entry";
  EXPECT_EQ(osLibraryEntryExists(ctx, 0, nullptr, libs, nullptr), 0);
  const char16_t* none[1] = {nullptr};
  EXPECT_EQ(osLibraryEntryExists(ctx, 0, u"only.bmp", none, nullptr), 0);

  // Library only: a GIF missing from the libraries fails; a .bmp still comes
  // from the file system, an .rle does not.
  run("convert src.ppm GIF:anim.gif && cp r8.bmp x.rle");
  // osLoadPicture fills a record supplied by the caller. It is allocated from the storage context
  // and zeroed, as osImageCreate's records are, so that osImageDestroy can release it at the end.
  auto* rec = static_cast<OS_IMAGE*>(kvstg_alc(ctx, sizeof(OS_IMAGE), nullptr));
  std::memset(rec, 0, sizeof *rec);
  EXPECT_EQ(osLoadPicture(ctx, nullptr, hdc, u"anim.gif", rec, libs, nullptr, 0, 0, nullptr, 1), 0);
  // x.rle is a byte-for-byte copy of r8.bmp, so the extension alone makes this call fail and the
  // next one succeed.
  EXPECT_EQ(osLoadPicture(ctx, nullptr, hdc, u"x.rle", rec, libs, nullptr, 0, 0, nullptr, 1), 0);
  EXPECT_EQ(osLoadPicture(ctx, nullptr, hdc, u"r8.bmp", rec, libs, nullptr, 0, 0, nullptr, 1), 1);
  osImageDestroy(rec);
}

// Takes the place of the virtual machine's session; kAccess casts the opaque pointer back to this
// type.
struct TestSession {
  kvstg_context* storage;
  LmiRuntimeSession* runtime;
};
// The second function returns the address of the runtime field, not its value, so the session
// pointer can be stored through it.
const LmiSessionAccess kAccess{
    [](ob_this* s) { return reinterpret_cast<TestSession*>(s)->storage; },
    [](ob_this* s) { return &reinterpret_cast<TestSession*>(s)->runtime; },
    nullptr,
};

TEST_F(LibraryTest, ThroughTheRunTimeSession) {
  lmidouble_reset();
  kvp::dl::set_library_double(u"kvvm", KV_LMI_DOUBLE);
  LMI_SetSessionAccess(&kAccess);
  kvshared::install::reset_process_values();
  kvshared::install::set_executable_path(u"C:\\app.exe");
  kvshared::libsession::forget_search_mode();
  kvstg_context* storage = kvstg_begin(0);
  TestSession session{storage, nullptr};
  LmiDoubleState* d = lmidouble_state();
  d->pathCount = 2;
  // The reverse of libs, so the result shows which of the two lists was followed.
  const std::u16string paths[2] = {u"C:\\b.kvd", u"C:\\a.kvd"};
  for (int i = 0; i < 2; ++i) {
    // Clearing the whole array first leaves the copied path zero-terminated.
    std::fill(std::begin(d->paths[i]), std::end(d->paths[i]), u'\0');
    std::copy(paths[i].begin(), paths[i].end(), d->paths[i]);
  }
  auto* s = reinterpret_cast<ob_this*>(&session);
  ASSERT_EQ(LMI_StartRuntimeSession(s, 1), 0);
  // The session's own list (b before a) decides, not the caller's order.
  OS_IMAGE_PARMS p = parms("pic.bmp", OSIMG_NATURAL_SIZE, libs);
  p.session = s;
  OS_IMAGE* image = osImageCreate(&p);
  ASSERT_NE(image, nullptr);
  // r24.bmp is b's pic.bmp; following the caller's list would have given a's r8.bmp.
  EXPECT_EQ(rgb_of(image->bitmap), oracle("r24.bmp"));
  osImageDestroy(image);
  EXPECT_EQ(osLibraryEntryExists(ctx, 0, u"only.bmp", libs, s), 1);
  // The runtime session is stopped while its storage and the access functions are still in place.
  // The process-wide settings are then put back for later tests.
  LMI_StopRuntimeSession(s, 1);
  kvstg_end(storage);
  LMI_SetSessionAccess(nullptr);
  kvshared::install::set_executable_path(std::nullopt);
  kvshared::install::reset_process_values();
  kvp::dl::set_library_double(u"kvvm", std::nullopt);
}

}  // namespace
}  // namespace kvshared::image::testing
