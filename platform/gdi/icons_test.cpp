// Icons, cursors, image files and resources, and the system's images.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"

using namespace kvp;
using namespace kvp::gdi;
using namespace kvp::gdi::test_support;

namespace {

// Appends the low byte first, as these file formats need: 0x0102 becomes 02 01. Bits above the
// sixteenth are dropped without notice.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Same byte order as put16, four bytes: 40 becomes 28 00 00 00 in hex.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One icon image: a 32-bit DIB (straight alpha) or a 1-bit one, with its mask.
// pixel(x, y) gives 0xAARRGGBB; a zero alpha is transparent in the mask.
template <class F>
std::vector<std::uint8_t> icon_image(int w, int h, int bpp, F&& pixel) {
  // The result is a 40-byte header, a palette for 1-bit images only, the colour rows and then the
  // mask rows, with no file header in front. pixel is called twice for each position, so it must
  // give the same answer both times.
  std::vector<std::uint8_t> b;
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(w));
  // The header's height counts the colour rows and the mask rows together, so a 32-pixel icon
  // stores 64.
  put32(b, static_cast<std::uint32_t>(2 * h));
  put16(b, 1);
  put16(b, static_cast<std::uint32_t>(bpp));
  // Six zero fields (24 bytes) bring the header to the 40 bytes it declares; zero compression
  // means plain uncompressed rows.
  for (int i = 0; i < 6; ++i) put32(b, 0);
  // A 1-bit image needs its two palette entries, black for 0 and white for 1, before the rows.
  if (bpp == 1) {
    put32(b, 0);
    put32(b, 0xFFFFFF);
  }
  // Rows are padded to whole 32-bit units: 16 pixels at 1 bit take 4 bytes, 32 pixels at 32 bits
  // take 128.
  const int row = ((w * bpp + 31) / 32) * 4;
  // A positive height means the rows are stored bottom up, so the last row is written first.
  for (int y = h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> r(static_cast<std::size_t>(row), 0);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = pixel(x, y);
      if (bpp == 32) {
        // Low byte first turns 0xAARRGGBB into the stored order blue, green, red, alpha:
        // 0x80FF0000 is written 00 00 FF 80.
        for (int k = 0; k < 4; ++k) r[static_cast<std::size_t>(4 * x + k)] = static_cast<std::uint8_t>(p >> (8 * k));
      } else if (p & 0xFFFFFF) {
        // The leftmost pixel is the high bit of its byte: x = 10 sets 0x20 in byte 1. Any colour
        // other than black becomes palette entry 1.
        r[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    b.insert(b.end(), r.begin(), r.end());
  }
  // The mask has one bit a pixel whatever bpp is, so its row length is worked out separately: 4
  // bytes for 32 pixels.
  const int mrow = ((w + 31) / 32) * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<std::uint8_t> r(static_cast<std::size_t>(mrow), 0);
    for (int x = 0; x < w; ++x) {
      // A set mask bit keeps the background. Only an alpha of exactly zero sets it;
      // half-transparent pixels count as part of the image.
      if ((pixel(x, y) >> 24) == 0) r[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

// One image and its directory data. ico_file uses bpp only for icons and hx, hy only for cursors,
// and it does not compare w and h with the header inside image, so the caller must keep them in
// step.
struct Entry {
  int w, h, bpp;
  std::uint16_t hx, hy;
  std::vector<std::uint8_t> image;
};

// Builds a whole .ico (type 1) or .cur (type 2) file: a 6-byte header, one 16-byte directory entry
// for each image, then the images in the same order.
std::vector<std::uint8_t> ico_file(int type, const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> b;
  put16(b, 0);
  put16(b, static_cast<std::uint32_t>(type));
  put16(b, static_cast<std::uint32_t>(entries.size()));
  // The first image follows the whole directory: with two entries it starts at 6 + 32 = 38.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const Entry& e : entries) {
    // Width and height have one byte each in the directory, so a size of 256 is stored as 0.
    b.push_back(static_cast<std::uint8_t>(e.w));
    b.push_back(static_cast<std::uint8_t>(e.h));
    b.push_back(0);
    b.push_back(0);
    // These two fields depend on the type: planes and bit depth for an icon, the hot spot's x and
    // y for a cursor.
    put16(b, type == 1 ? 1 : e.hx);
    put16(b, type == 1 ? static_cast<std::uint32_t>(e.bpp) : e.hy);
    put32(b, static_cast<std::uint32_t>(e.image.size()));
    put32(b, offset);
    // Each offset is the sum of the sizes before it, which is right only while the loop below
    // writes the images in this same order with nothing between them.
    offset += static_cast<std::uint32_t>(e.image.size());
  }
  for (const Entry& e : entries) b.insert(b.end(), e.image.begin(), e.image.end());
  return b;
}

// A red disc of half alpha on a transparent ground (32-bit), 32 x 32.
std::vector<std::uint8_t> red_disc(int size) {
  // The radius is a third of the size, rounded down: for 32 the centre is (16, 16) and the radius
  // 10, so (1, 1), at squared distance 450 against 100, is clear.
  return icon_image(size, size, 32, [size](int x, int y) -> std::uint32_t {
    const int dx = x - size / 2, dy = y - size / 2;
    return dx * dx + dy * dy < (size / 3) * (size / 3) ? 0x80FF0000u : 0u;
  });
}

// A monochrome cursor: black square, white border, an inverting dot.
std::vector<std::uint8_t> mono_cursor_image() {
  std::vector<std::uint8_t> b;
  put32(b, 40);
  put32(b, 32);
  // The 32 XOR rows and the 32 AND rows together give a height of 64.
  put32(b, 64);
  put16(b, 1);
  put16(b, 1);
  for (int i = 0; i < 6; ++i) put32(b, 0);
  put32(b, 0);
  put32(b, 0xFFFFFF);
  // XOR then AND rows, bottom up; 4 bytes a row.
  auto xorBit = [](int x, int y) { return (x == 4 || x == 11 || y == 4 || y == 11) && x >= 4 && x <= 11 && y >= 4 && y <= 11; };
  // The dot lies outside the square, where the AND bit is 1; with the XOR bit also 1 the screen
  // pixel is inverted.
  auto inv = [](int x, int y) { return x == 20 && y == 20; };
  // The AND bit is 0 only inside the square, x and y from 4 to 11. There XOR 1 gives the white
  // border and XOR 0 the black inside; elsewhere AND 1 with XOR 0 leaves the screen as it is.
  auto andBit = [&](int x, int y) { return !(x >= 4 && x <= 11 && y >= 4 && y <= 11); };
  for (int y = 31; y >= 0; --y) {
    std::uint8_t r[4] = {};
    for (int x = 0; x < 32; ++x)
      if (xorBit(x, y) || inv(x, y)) r[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), r, r + 4);
  }
  for (int y = 31; y >= 0; --y) {
    std::uint8_t r[4] = {};
    for (int x = 0; x < 32; ++x)
      if (andBit(x, y)) r[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), r, r + 4);
  }
  return b;
}

// The process id keeps test processes running at the same time from sharing a file; within one
// process the name must differ.
std::string temp_path(const char* name) { return "/tmp/kvp_icons_" + std::to_string(getpid()) + "_" + name; }

// Returns nothing because ASSERT_NE needs a void function. A failed assertion leaves only this
// helper, and the calling test goes on.
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

TEST(GdiIcons, IconFileChoosesTheSizeAndBlendsAlpha) {
  // The small image is opaque black and the large one a half-transparent red disc, so a drawn
  // pixel tells which entry was used.
  const std::vector<std::uint8_t> file =
      ico_file(1, {{16, 16, 1, 0, 0, icon_image(16, 16, 1, [](int, int) { return 0xFF000000u; })}, {32, 32, 32, 0, 0, red_disc(32)}});
  HICON big = icon_from_file_bytes(file.data(), file.size(), true, 32, 32, 0);
  HICON small = icon_from_file_bytes(file.data(), file.size(), true, 16, 16, 0);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  std::int32_t w = 0, h = 0;
  icon_size(big, &w, &h, nullptr, nullptr);
  EXPECT_EQ(w, 32);
  icon_size(small, &w, &h, nullptr, nullptr);
  EXPECT_EQ(w, 16);
  Canvas c(40, 40);
  ASSERT_TRUE(draw_icon_ex(c.dc(), 0, 0, big, 0, 0, 0, nullptr, DI_NORMAL));
  // Alpha 0x80 is 128 of 255, so white keeps 127 parts in green and blue, while red stays at 255.
  EXPECT_EQ(c.at(16, 16), rgb(255, 127, 127));  // half red over white
  EXPECT_EQ(c.at(1, 1), kWhite);
  // Stretched to twice its size.
  Canvas d(64, 64);
  draw_icon_ex(d.dc(), 0, 0, big, 64, 64, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(d.at(32, 32), rgb(255, 127, 127));
  // At double size (60, 60) comes from about (30, 30) in the icon, well outside the disc.
  EXPECT_EQ(d.at(60, 60), kWhite);
  destroy_icon(big);
  destroy_icon(small);
}

TEST(GdiIcons, MonochromeCursorMaskAndInvert) {
  // The hot spot (7, 9) is stored only in the directory entry; the image bytes do not contain it.
  const std::vector<std::uint8_t> cur = ico_file(2, {{32, 32, 1, 7, 9, mono_cursor_image()}});
  HCURSOR c = icon_from_file_bytes(cur.data(), cur.size(), false, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  std::int32_t hx = 0, hy = 0;
  icon_size(c, nullptr, nullptr, &hx, &hy);
  EXPECT_EQ(hx, 7);
  EXPECT_EQ(hy, 9);
  Canvas canvas(32, 32);
  // A green ground keeps the four mask cases apart; on white, the border and the transparent part
  // would look alike.
  canvas.clear(rgb(0, 128, 0));
  draw_icon_ex(canvas.dc(), 0, 0, c, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(canvas.at(4, 4), kWhite);              // border
  EXPECT_EQ(canvas.at(7, 7), kBlack);              // inside
  EXPECT_EQ(canvas.at(25, 25), rgb(0, 128, 0));    // transparent
  // Each channel of (0, 128, 0) is taken from 255, which gives (255, 127, 255).
  EXPECT_EQ(canvas.at(20, 20), rgb(255, 127, 255));  // inverted
  // The icon information gives the same picture back.
  IconInfo info{};
  ASSERT_TRUE(get_icon_info(c, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 7u);
  HCURSOR again = create_icon_indirect(&info);
  Canvas c2(32, 32);
  c2.clear(rgb(0, 128, 0));
  draw_icon_ex(c2.dc(), 0, 0, again, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_TRUE(same_pixels(canvas.pixels(), c2.pixels()));
  // get_icon_info handed out new bitmaps and create_icon_indirect copied them, so they still
  // belong to the test and can go while the new cursor lives.
  delete_object(info.hbmMask);
  delete_object(info.hbmColor);
  destroy_cursor(again);
  // A cursor resource starts with its hot spot.
  std::vector<std::uint8_t> res = {3, 0, 5, 0};
  const std::vector<std::uint8_t> img = mono_cursor_image();
  res.insert(res.end(), img.begin(), img.end());
  HCURSOR r = create_icon_from_resource_ex(res.data(), static_cast<std::uint32_t>(res.size()), false, 0x30000, 0, 0, 0);
  icon_size(r, nullptr, nullptr, &hx, &hy);
  EXPECT_EQ(hx, 3);
  EXPECT_EQ(hy, 5);
  destroy_cursor(r);
  destroy_cursor(c);
}

TEST(GdiIcons, AnimatedCursorGivesItsFirstFrame) {
  const std::vector<std::uint8_t> cur = ico_file(2, {{32, 32, 1, 7, 9, mono_cursor_image()}});
  std::vector<std::uint8_t> ani;
  // Writes a RIFF chunk: a four-letter id, the body's length, the body. The length must be final,
  // so the nested chunks are built from the inside out.
  auto chunk = [](std::vector<std::uint8_t>& b, const char* id, const std::vector<std::uint8_t>& body) {
    b.insert(b.end(), id, id + 4);
    put32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // Chunks start at even offsets; the padding byte is not counted in the length written above.
    if (body.size() & 1) b.push_back(0);
  };
  std::vector<std::uint8_t> anih(36, 0);
  // A LIST or RIFF body begins with its four-letter form type, so the vector starts with it before
  // any chunk is added.
  std::vector<std::uint8_t> fram = {'f', 'r', 'a', 'm'};
  // Each frame is a complete .cur file with its own directory, which is where the hot spot checked
  // below comes from.
  chunk(fram, "icon", cur);
  chunk(fram, "icon", cur);
  std::vector<std::uint8_t> body = {'A', 'C', 'O', 'N'};
  chunk(body, "anih", anih);
  chunk(body, "LIST", fram);
  chunk(ani, "RIFF", body);
  const std::string path = temp_path("busy.ani");
  write_file(path, ani);
  HCURSOR c = load_cursor_from_file(kvp::text::from_utf8(path).c_str());
  ASSERT_NE(c, nullptr);
  std::int32_t w = 0, hx = 0;
  icon_size(c, &w, nullptr, &hx, nullptr);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(hx, 7);
  std::remove(path.c_str());
}

TEST(GdiIcons, FilesThatDoNotHoldUpFailCleanly) {
  std::vector<std::uint8_t> file = ico_file(1, {{32, 32, 32, 0, 0, red_disc(32)}});
  // An entry past the data, a count past the directory, an odd DIB height.
  std::vector<std::uint8_t> past = file;
  // The directory entry starts at byte 6 and its data offset is 12 bytes in. Changing the lowest
  // and highest bytes turns 22 into 0x7F0000FF, far beyond the file.
  past[6 + 12] = 0xFF;
  past[6 + 15] = 0x7F;
  EXPECT_EQ(icon_from_file_bytes(past.data(), past.size(), true, 0, 0, 0), nullptr);
  std::vector<std::uint8_t> many = file;
  // A count of 200 would need 6 + 200 * 16 = 3206 bytes of directory, but only 22 are passed.
  many[4] = 200;
  EXPECT_EQ(icon_from_file_bytes(many.data(), 6 + 16, true, 0, 0, 0), nullptr);
  std::vector<std::uint8_t> odd = file;
  // The image starts at byte 22 and its height is 8 bytes into the header. 64 becomes 33, which
  // cannot be split into equal colour and mask halves.
  odd[6 + 16 + 8] = 33;
  EXPECT_EQ(icon_from_file_bytes(odd.data(), odd.size(), true, 0, 0, 0), nullptr);
  // Five bytes are less than the 6-byte file header.
  EXPECT_EQ(icon_from_file_bytes(file.data(), 5, true, 0, 0, 0), nullptr);
  // Cutting 200 bytes removes the whole 128-byte mask and the last 72 bytes of colour, while the
  // entry still states the full size.
  EXPECT_EQ(icon_from_file_bytes(file.data(), file.size() - 200, true, 0, 0, 0), nullptr);
  // Random damage never reads outside the bytes (the sanitizer checks).
  std::mt19937 rng(99);
  // The fixed seed repeats the same damage on each run. Either result is accepted, since a changed
  // pixel byte still leaves a valid icon; those that load are destroyed.
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> m = file;
    for (int k = 0; k < 4; ++k) m[rng() % m.size()] = static_cast<std::uint8_t>(rng());
    if (HICON h = icon_from_file_bytes(m.data(), m.size(), true, 0, 0, 0)) destroy_icon(h);
  }
  const std::uint8_t dir[] = {0, 0, 1, 0, 9, 0};  // nine entries, none there
  EXPECT_EQ(lookup_icon_id_from_directory_ex(dir, sizeof dir, true, 32, 32, 0), 0);
}

TEST(GdiIcons, LoadImageFromFilesAndResources) {
  // A .bmp file as a DIB section, its greys mapped to the 3-D colours.
  std::vector<std::uint8_t> bmp = {'B', 'M'};
  // The file size is 14 bytes of file header, 40 of DIB header and 16 of pixels; the pixels
  // therefore start at 54, written two fields later.
  put32(bmp, 14 + 40 + 16);
  put32(bmp, 0);
  put32(bmp, 14 + 40);
  put32(bmp, 40);
  put32(bmp, 2);
  put32(bmp, 2);
  put16(bmp, 1);
  put16(bmp, 24);
  for (int i = 0; i < 6; ++i) put32(bmp, 0);
  // Two rows, bottom one first, each with two blue-green-red pixels and two padding bytes: light
  // grey and red below, dark grey and white above.
  const std::uint8_t rows[] = {0xC0, 0xC0, 0xC0, 0, 0, 0xFF, 0, 0, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 0, 0};
  bmp.insert(bmp.end(), rows, rows + 16);
  const std::string path = temp_path("pic.bmp");
  write_file(path, bmp);
  HBITMAP b = static_cast<HBITMAP>(
      load_image(nullptr, kvp::text::from_utf8(path).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_LOADMAP3DCOLORS));
  ASSERT_NE(b, nullptr);
  DibSection ds{};
  // Getting the full DibSection size back shows that the bitmap is a DIB section.
  EXPECT_EQ(get_object(b, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biBitCount, 24);
  Pixels px;
  read_bitmap_pixels(b, &px);
  // This expects the 3-D face colour to be 0xC0C0C0 and has to change if that system colour does.
  EXPECT_EQ(px.at(0, 1), 0xC0C0C0u);  // 3-D face
  EXPECT_EQ(px.at(1, 1), 0xFF0000u);
  delete_object(b);
  std::remove(path.c_str());
  // Resources of a module: a group directory pointing at an icon image.
  static int module_marker;
  // The address of a static variable serves as a module handle that no other object shares.
  HMODULE module = &module_marker;
  static std::vector<std::uint8_t> image = red_disc(32);
  static std::vector<std::uint8_t> group;
  // The vector is static, so a repeated run in the same process would otherwise append a second
  // directory to the first.
  group.clear();
  put16(group, 0);
  put16(group, 1);
  put16(group, 1);
  group.insert(group.end(), {32, 32, 0, 0});
  put16(group, 1);
  put16(group, 32);
  put32(group, static_cast<std::uint32_t>(image.size()));
  // A group entry ends with the 16-bit id of its RT_ICON resource where a file entry has a 32-bit
  // offset; 7 must match the second entry registered below.
  put16(group, 7);
  static res::BinaryEntry entries[2];
  // The entries hold bare pointers into the vectors, so both must be complete before this and must
  // not grow afterwards.
  entries[0] = {RT_GROUP_ICON, 1, group.data(), group.size()};
  entries[1] = {RT_ICON, 7, image.data(), image.size()};
  res::register_binaries(module, entries, 2);
  HICON i = load_icon(module, make_int_resource(1));
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(load_icon(module, make_int_resource(1)), i);  // shared
  std::int32_t w = 0;
  icon_size(i, &w, nullptr, nullptr, nullptr);
  EXPECT_EQ(w, 32);
  // Only group 1 was registered, so id 2 finds nothing.
  EXPECT_EQ(load_icon(module, make_int_resource(2)), nullptr);
  res::unregister_module(module);
}

TEST(GdiIcons, SystemImages) {
  for (std::uintptr_t id : {IDI_APPLICATION, IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK, IDI_WINLOGO, IDI_SHIELD}) {
    HICON i = load_icon(nullptr, make_int_resource(id));
    ASSERT_NE(i, nullptr) << id;
    std::int32_t w = 0, h = 0;
    icon_size(i, &w, &h, nullptr, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    // Destroying a shared system icon reports success but leaves it in place, as the next load
    // shows by returning the same handle.
    EXPECT_TRUE(destroy_icon(i));
    EXPECT_EQ(load_icon(nullptr, make_int_resource(id)), i);  // shared images stay
  }
  for (std::uintptr_t id : {IDC_ARROW, IDC_IBEAM, IDC_WAIT, IDC_CROSS, IDC_UPARROW, IDC_SIZEWE, IDC_SIZENS, IDC_SIZENWSE,
                            IDC_SIZENESW, IDC_SIZEALL, IDC_NO, IDC_HAND, IDC_APPSTARTING, IDC_HELP}) {
    EXPECT_NE(load_cursor(nullptr, make_int_resource(id)), nullptr) << id;
  }
  std::int32_t hx = -1, hy = -1;
  icon_size(load_cursor(nullptr, make_int_resource(IDC_ARROW)), nullptr, nullptr, &hx, &hy);
  EXPECT_EQ(hx, 0);
  EXPECT_EQ(hy, 0);
  icon_size(load_cursor(nullptr, make_int_resource(IDC_IBEAM)), nullptr, nullptr, &hx, &hy);
  EXPECT_EQ(hx, 16);
  // The window manager's stock cursors are these.
  EXPECT_EQ(usr::load_stock_cursor(IDC_WAIT), load_cursor(nullptr, make_int_resource(IDC_WAIT)));
  // The hand icon is red in the middle and transparent in the corner.
  Canvas c(32, 32);
  draw_icon(c.dc(), 0, 0, load_icon(nullptr, make_int_resource(IDI_HAND)));
  EXPECT_EQ(c.at(5, 16), rgb(220, 0, 0));
  EXPECT_EQ(c.at(0, 0), kWhite);
  // The check-box bitmap: 4 x 3 cells of 13 x 13; checked cells have a mark.
  HBITMAP boxes = load_bitmap(nullptr, make_int_resource(OBM_CHECKBOXES));
  ASSERT_NE(boxes, nullptr);
  BitmapDesc d{};
  get_object(boxes, sizeof d, &d);
  EXPECT_EQ(d.bmWidth, 52);
  EXPECT_EQ(d.bmHeight, 39);
  Pixels px;
  read_bitmap_pixels(boxes, &px);
  // Counts the pure black pixels in the inner 7 x 7 of a cell, leaving out its 3-pixel edge so
  // that the box's frame does not count. Cell (1, 0) covers x 16 to 22 and y 3 to 9.
  auto dark = [&](int cx, int cy) {
    int n = 0;
    for (int y = cy * 13 + 3; y < cy * 13 + 10; ++y)
      for (int x = cx * 13 + 3; x < cx * 13 + 10; ++x) n += px.at(x, y) == 0;
    return n;
  };
  EXPECT_EQ(dark(0, 0), 0);
  EXPECT_GT(dark(1, 0), 5);
  EXPECT_GT(dark(1, 1), 5);  // the radio button's dot
  // The size grip: shadow ridges towards the bottom-right, the top-left
  // corner left in the button face.
  HBITMAP grip = load_bitmap(nullptr, make_int_resource(OBM_SIZE));
  ASSERT_NE(grip, nullptr);
  get_object(grip, sizeof d, &d);
  EXPECT_EQ(d.bmWidth, 16);
  EXPECT_EQ(d.bmHeight, 16);
  Pixels gp;
  read_bitmap_pixels(grip, &gp);
  const COLORREF face = get_sys_color(COLOR_BTNFACE);
  // Counts shadow pixels in the bottom-right quarter, 64 in all; the test asks for more than 8,
  // not an exact pattern.
  int shadow = 0;
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 16; ++x) shadow += gp.at(x, y) == get_sys_color(COLOR_BTNSHADOW);
  EXPECT_GT(shadow, 8);
  EXPECT_EQ(gp.at(1, 1), face);
  // An id that names no system bitmap gives null.
  EXPECT_EQ(load_bitmap(nullptr, make_int_resource(1)), nullptr);
}
