// Cursors and icons: the image picked by size and display depth, the
// messages, animated cursors, and directories that do not hold up.
#include "base/image/test_support.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/test_support.h"
#include "platform/ui/msgbox.h"

namespace kvshared::image::testing {
namespace {

using kvp::gdi::test_support::Canvas;

// Runs the cursor and icon loaders on small files built anew for each test, and checks both the
// handle they return and the message box they raise. SetUp makes the images with ImageMagick and
// turns icons into cursors with as_cursor; a test then loads by name, compares size, hot spot or
// pixels, and reads the box texts through boxes(). The display settings and the box log are shared
// by the whole process, so SetUp clears the log and TearDown puts the settings back.
class IconTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    // The skip leaves SetUp at once, so none of the files below exist; the test body does not run,
    // but TearDown still does.
    if (!have_convert()) GTEST_SKIP() << "ImageMagick is not installed";
    kvp::usr::clear_message_box_log();
    // The order inside the .ico files matters: both.ico holds the 16-colour image first and the
    // 256-colour one second, and sizes.ico holds 16 x 16 before 48 x 48. The -negate gives the
    // paired images different pixels, so a test can tell which of them was picked.
    run("convert rose: -resize 32x32! -colors 16 -type Palette BMP3:i16.bmp"
        " && convert rose: -resize 32x32! -negate -colors 200 -type Palette -compress None BMP3:i256.bmp"
        " && convert i16.bmp i256.bmp both.ico"
        " && convert rose: -resize 16x16! small.png && convert rose: -resize 48x48! -negate big.png"
        " && convert small.png big.png sizes.ico"
        " && convert rose: -resize 32x32! c32.png && convert c32.png c32.ico"
        " && convert rose: -resize 48x48! c48.png && convert c48.png c48.ico");
    put("c32.cur", as_cursor(file("c32.ico"), 5, 7));
    put("c48.cur", as_cursor(file("c48.ico"), 1, 1));
  }
  void TearDown() override {
    // Done here as well as in the tests, because a failed ASSERT leaves a test early and would
    // pass a 4-bit display on to the next one.
    kvp::gdi::set_display_settings(kvp::gdi::DisplaySettings{});
    ImageTest::TearDown();
  }
  // An icon file made a cursor file: type 2 and a hot spot in each entry.
  static Bytes as_cursor(Bytes b, std::uint16_t x, std::uint16_t y) {
    b[2] = 2;
    // The entry count is the little-endian word at offset 4, and 16-byte entries follow the 6-byte
    // header. Bytes 4 to 7 of an entry are planes and bit count in an icon but the hot spot in a
    // cursor, so entry 1 gets its x at 6 + 16 + 4 = 26. Only the low byte of x and y is written,
    // so both must stay below 256.
    for (int i = 0; i < (b[4] | (b[5] << 8)); ++i) {
      b[6 + 16 * i + 4] = static_cast<std::uint8_t>(x);
      b[6 + 16 * i + 5] = 0;
      b[6 + 16 * i + 6] = static_cast<std::uint8_t>(y);
      b[6 + 16 * i + 7] = 0;
    }
    return b;
  }
  // The icon drawn on white, as RGB bytes.
  static Bytes drawn(kvp::HICON icon, int size) {
    Canvas c(size, size);
    kvp::gdi::draw_icon_ex(c.dc(), 0, 0, icon, size, size, 0, nullptr, kvp::DI_NORMAL);
    return rgb_of(c.bitmap());
  }
  // Returns the text of each box shown since the last call, each followed by "|", and empties the
  // log. An expectation thus covers only the calls made since the one before it, and "" means that
  // no box appeared.
  std::string boxes() {
    std::string s;
    for (const auto& b : kvp::usr::message_box_log()) s += std::string(b.text.begin(), b.text.end()) + "|";
    kvp::usr::clear_message_box_log();
    return s;
  }
};

TEST_F(IconTest, CursorsBySystemSize) {
  kvp::HCURSOR c = osLoadCursor(ctx, nullptr, nullptr, u"c32.cur", 1, nullptr, 0);
  ASSERT_NE(c, nullptr);
  std::int32_t w = 0, h = 0, hx = 0, hy = 0;
  kvp::gdi::icon_size(c, &w, &h, &hx, &hy);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(hx, 5);
  EXPECT_EQ(hy, 7);
  kvp::gdi::destroy_cursor(c);
  EXPECT_EQ(boxes(), "");

  // A well-formed cursor whose single image is 48 x 48 is refused, and with the "not a valid"
  // text, while a missing file gets "Cannot open".
  EXPECT_EQ(osLoadCursor(ctx, nullptr, nullptr, u"c48.cur", 1, nullptr, 0), nullptr);
  EXPECT_EQ(boxes(), "File 'c48.cur' is not a valid cursor.|");
  EXPECT_EQ(osLoadCursor(ctx, nullptr, nullptr, u"c48.cur", 0, nullptr, 0), nullptr);
  EXPECT_EQ(osLoadCursor(ctx, nullptr, nullptr, u"none.cur", 0, nullptr, 0), nullptr);
  EXPECT_EQ(boxes(), "") << "showMessages 0 shows nothing";
  EXPECT_EQ(osLoadCursor(ctx, nullptr, nullptr, u"none.cur", 1, nullptr, 0), nullptr);
  EXPECT_EQ(boxes(), "Cannot open cursor file 'none.cur'.|");
}

TEST_F(IconTest, MonochromeCursorRowsComeTopFirst) {
  // 32 x 32, 1 bit: the top row white, the rest transparent (mask set).
  Bytes b = {0, 0, 2, 0, 1, 0, 32, 32, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0, 22, 0, 0, 0};
  // 40 bytes of header, 8 for two colours, and 128 for each mask (32 rows of 4 bytes) make 304, or
  // 0x130, so the size field gets 0x30 and then 0x01. The image starts at 22, right after the
  // 6-byte header and one 16-byte entry.
  const std::uint32_t size = 40 + 8 + 128 + 128;
  b[14] = static_cast<std::uint8_t>(size);
  b[15] = static_cast<std::uint8_t>(size >> 8);
  Bytes header(40, 0);
  wr32(header, 0, 40);
  wr32(header, 4, 32);
  // The height counts both masks, 32 rows of colour and 32 rows of AND mask, hence 64 for a 32-row
  // cursor.
  wr32(header, 8, 64);
  header[12] = 1;
  header[14] = 1;
  b.insert(b.end(), header.begin(), header.end());
  b.insert(b.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  // AND 1 with XOR 0 keeps the background; AND 0 with XOR 1 gives white. The buffers start as all
  // background, and the loop turns one row white.
  Bytes xorBits(128, 0), andBits(128, 0xFF);
  for (int i = 0; i < 4; ++i) {
    xorBits[31 * 4 + i] = 0xFF;  // the last row of the file is the top row
    andBits[31 * 4 + i] = 0;
  }
  b.insert(b.end(), xorBits.begin(), xorBits.end());
  b.insert(b.end(), andBits.begin(), andBits.end());
  put("mono.cur", b);
  kvp::HCURSOR c = osLoadCursor(ctx, nullptr, nullptr, u"mono.cur", 1, nullptr, 0);
  ASSERT_NE(c, nullptr);
  std::int32_t hx = 0, hy = 0;
  kvp::gdi::icon_size(c, nullptr, nullptr, &hx, &hy);
  EXPECT_EQ(hx, 3);
  EXPECT_EQ(hy, 4);
  Canvas canvas(32, 32);
  // Green is neither of the cursor's colours, so a pixel that is still green was left alone by the
  // mask. With the rows upside down, (5, 0) would be green and the first check would fail.
  canvas.clear(kvp::rgb(0, 255, 0));
  kvp::gdi::draw_icon(canvas.dc(), 0, 0, c);
  EXPECT_EQ(canvas.at(5, 0), kvp::rgb(255, 255, 255));
  EXPECT_EQ(canvas.at(5, 20), kvp::rgb(0, 255, 0));
  kvp::gdi::destroy_cursor(c);
  EXPECT_EQ(boxes(), "");
}

TEST_F(IconTest, IconsBySizeAndDepth) {
  OS_IMAGE* i256 = load("i256.bmp");
  OS_IMAGE* i16 = load("i16.bmp");
  ASSERT_NE(i256, nullptr);
  ASSERT_NE(i16, nullptr);
  const Bytes want256 = rgb_of(i256->bitmap), want16 = rgb_of(i16->bitmap);
  // If the two images looked alike, the comparisons below would pass whichever one was loaded.
  ASSERT_NE(want256, want16);
  osImageDestroy(i256);
  osImageDestroy(i16);

  kvp::HICON icon = osLoadIconEx(ctx, nullptr, nullptr, u"both.ico", 1, nullptr, 32, 32, 0);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(drawn(icon, 32), want256) << "24-bit display: the 256-colour image";
  kvp::gdi::destroy_icon(icon);

  kvp::gdi::DisplaySettings four;
  four.bitsPixel = 4;
  kvp::gdi::set_display_settings(four);
  icon = osLoadIconEx(ctx, nullptr, nullptr, u"both.ico", 1, nullptr, 32, 32, 0);
  ASSERT_NE(icon, nullptr);
  // The depth matters when the image is picked, so the default display returns before drawing and
  // the 16-colour pixels are compared on the same kind of canvas as the others.
  kvp::gdi::set_display_settings(kvp::gdi::DisplaySettings{});
  EXPECT_EQ(drawn(icon, 32), want16) << "4-bit display: the 16-colour image";
  kvp::gdi::destroy_icon(icon);

  // Only 16 x 16 and 48 x 48: 32 asks for the first of the two.
  icon = osLoadIconEx(ctx, nullptr, nullptr, u"sizes.ico", 1, nullptr, 32, 32, 0);
  ASSERT_NE(icon, nullptr);
  std::int32_t w = 0;
  kvp::gdi::icon_size(icon, &w, nullptr, nullptr, nullptr);
  EXPECT_EQ(w, 16);
  kvp::gdi::destroy_icon(icon);

  EXPECT_EQ(osLoadIconEx(ctx, nullptr, nullptr, u"c32.cur", 1, nullptr, 32, 32, 0), nullptr);
  EXPECT_EQ(boxes(), "File 'c32.cur' is not a valid icon.|");
  icon = osLoadIcon(ctx, nullptr, nullptr, u"c32.ico", 0, nullptr, 0);
  EXPECT_NE(icon, nullptr);
  kvp::gdi::destroy_icon(icon);
}

TEST_F(IconTest, AnimatedCursorsGoToThePlatform) {
  // An animated cursor of one frame, and a library that holds junk of that name.
  const Bytes cur = file("c32.cur");
  // Appends one RIFF chunk: a four-letter id, the body length in little-endian order, the body,
  // and a zero byte if the length is odd. The padding is not counted: a 5-byte body is stored as
  // length 5 but takes 4 + 4 + 5 + 1 = 14 bytes.
  auto chunk = [](Bytes& b, const char* id, const Bytes& body) {
    b.insert(b.end(), id, id + 4);
    const auto n = static_cast<std::uint32_t>(body.size());
    b.insert(b.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                       static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
    b.insert(b.end(), body.begin(), body.end());
    if (n & 1) b.push_back(0);
  };
  // The lists are built from the inside out, because a chunk's length must be known before it is
  // written. Each body begins with its form type, so those four letters count towards the length.
  Bytes fram = {'f', 'r', 'a', 'm'}, body = {'A', 'C', 'O', 'N'}, ani;
  chunk(fram, "icon", cur);
  chunk(body, "anih", Bytes(36, 0));
  chunk(body, "LIST", fram);
  chunk(ani, "RIFF", body);
  put("busy.ANI", ani);
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"C:\\l.kvd", nullptr), 0);
  LmiLibrary* lib = LMI_OpenLibrary(ctx, u"C:\\l.kvd", LMI_MODE_READWRITE, 0);
  ASSERT_NE(lib, nullptr);
  ASSERT_EQ(LMI_OpenEntry(lib, u"busy.ANI", LMI_MODE_WRITE, nullptr), 0);
  // The junk could not load as a cursor, so a handle from the call below shows that the file on
  // disk was used although the library has an entry of that name.
  LMI_WriteEntry(lib, "junk", 4);
  LMI_CloseEntry(lib);
  LMI_CloseLibrary(lib);
  const char16_t* libs[] = {u"C:\\l.kvd", nullptr};
  kvp::HCURSOR c = osLoadCursor(ctx, nullptr, nullptr, u"busy.ANI", 1, libs, 0);
  ASSERT_NE(c, nullptr);
  kvp::gdi::destroy_cursor(c);
  EXPECT_EQ(boxes(), "");
}

TEST_F(IconTest, IconsFromLibraries) {
  const Bytes ico = file("c32.ico");
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"C:\\icons.kvd", nullptr), 0);
  LmiLibrary* lib = LMI_OpenLibrary(ctx, u"C:\\icons.kvd", LMI_MODE_READWRITE, 0);
  ASSERT_NE(lib, nullptr);
  ASSERT_EQ(LMI_OpenEntry(lib, u"app.ico", LMI_MODE_WRITE, nullptr), 0);
  LMI_WriteEntry(lib, ico.data(), static_cast<std::uint32_t>(ico.size()));
  LMI_CloseEntry(lib);
  LMI_CloseLibrary(lib);
  const char16_t* libs[] = {u"C:\\icons.kvd", nullptr};

  std::int32_t size = 0;
  void* raw = osLoadIconInfoFromLibrary(ctx, nullptr, libs, u"app.ico", &size);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(size, static_cast<std::int32_t>(ico.size()));
  EXPECT_EQ(std::memcmp(raw, ico.data(), ico.size()), 0);
  // The bytes come back as a block the caller has to free through the same context.
  kvstg_fee(ctx, raw);
  EXPECT_EQ(osLoadIconInfoFromLibrary(ctx, nullptr, libs, u"c32.ico", &size), nullptr) << "no file lookup";

  kvp::HICON icon = osLoadIconFromLibs(ctx, nullptr, u"app.ico", libs);
  ASSERT_NE(icon, nullptr);
  std::int32_t w = 0;
  kvp::gdi::icon_size(icon, &w, nullptr, nullptr, nullptr);
  EXPECT_EQ(w, 32);
  kvp::gdi::destroy_icon(icon);
  // Library only: the file of that name is not read.
  EXPECT_EQ(osLoadIconEx(ctx, nullptr, nullptr, u"c32.ico", 0, libs, 32, 32, 1), nullptr);
  // The same call with a name the library does hold succeeds, so the null above comes from where
  // the loader looked and not from the flag itself.
  icon = osLoadIconEx(ctx, nullptr, nullptr, u"app.ico", 0, libs, 32, 32, 1);
  EXPECT_NE(icon, nullptr);
  kvp::gdi::destroy_icon(icon);
}

TEST_F(IconTest, DirectoriesThatDoNotHoldUp) {
  const Bytes good = file("both.ico");
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    const char* message;
  };
  // Entry 1 starts at 22 and keeps its data offset 12 bytes in, at 34. Two bytes are enough while
  // the file is under 64 KB. The first image follows the two entries, at 6 + 2 * 16 = 38, which is
  // the 38 used in the table.
  const std::uint32_t second = good[6 + 16 + 12] | (good[6 + 16 + 13] << 8);
  const Case cases[] = {
      {"no entries", 4, 0, "File 'bad.ico' is not a valid icon.|"},
      {"an entry beyond the data", 6 + 12 + 1, 0x7F, "Cannot open icon file 'bad.ico'.|"},
      {"a header of another size", 38, 12, "File 'bad.ico' is not a valid icon.|"},
      {"a bit count of 7", 38 + 14, 7, "File 'bad.ico' is not a valid icon.|"},
      {"a table larger than the bit count", 6 + 2, 200, "File 'bad.ico' is not a valid icon.|"},
      {"an image taller than its data", second + 8 + 1, 0x10, "File 'bad.ico' is not a valid icon.|"},
  };
  kvp::gdi::DisplaySettings four;
  four.bitsPixel = 4;
  kvp::gdi::set_display_settings(four);  // the first (16-colour) image is chosen
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes one byte of a fresh copy, so the damage does not add up from case to case.
    Bytes b = good;
    b[c.at] = c.value;
    put("bad.ico", b);
    // This case damages the second image, which is only read on the default display. It is found
    // by the word "taller" in its text, so rewording that text would leave the first, intact image
    // chosen.
    if (std::string(c.what).find("taller") != std::string::npos) kvp::gdi::set_display_settings({});
    EXPECT_EQ(osLoadIconEx(ctx, nullptr, nullptr, u"bad.ico", 1, nullptr, 32, 32, 0), nullptr);
    EXPECT_EQ(boxes(), c.message);
    kvp::gdi::set_display_settings(four);
  }
  // Four bytes end before the entry count at offset 4, so this counts as a file that cannot be
  // opened, not as an invalid icon.
  Bytes tiny = {0, 0, 1, 0};
  put("tiny.ico", tiny);
  EXPECT_EQ(osLoadIconEx(ctx, nullptr, nullptr, u"tiny.ico", 1, nullptr, 32, 32, 0), nullptr);
  EXPECT_EQ(boxes(), "Cannot open icon file 'tiny.ico'.|");
  Bytes noCursor = as_cursor(good, 0, 0);
  noCursor[4] = 0;
  put("empty.cur", noCursor);
  EXPECT_EQ(osLoadCursor(ctx, nullptr, nullptr, u"empty.cur", 1, nullptr, 0), nullptr);
  EXPECT_EQ(boxes(), "File 'empty.cur' is not a valid cursor.|");
  // Cuts the file at 0, 7, 14 and so on, through the directory, the headers and the pixels. Either
  // result is accepted; the loader just has to return, and a handle it gives is destroyed.
  for (std::size_t cut = 0; cut < good.size(); cut += 7) {
    put("cut.ico", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
    kvp::HICON icon = osLoadIconEx(ctx, nullptr, nullptr, u"cut.ico", 0, nullptr, 32, 32, 0);
    if (icon) kvp::gdi::destroy_icon(icon);
  }
}

}  // namespace
}  // namespace kvshared::image::testing
