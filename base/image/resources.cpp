// kvshared's own bitmaps: the check-box grid (4 x 3 cells of 14 x 13 pixels,
// 16 colours) and the 9 x 9 tree-state boxes, minus and plus, in the classic
// look and with a shaded lower right edge; packed DIBs built at compile time.
// And the texts of the picture functions.
#include <array>
#include <cstdint>

#include "base/image/resources.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace kvshared::image {
namespace {

// Writes v low byte first by shifting, as DIB headers need, and so does not depend on the byte
// order of the building machine. 56 becomes 38 00 00 00 in hex.
constexpr void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Fills a 40-byte BITMAPINFOHEADER. It skips the fields that are zero, so p must point to zeroed
// memory. bits is stored as one byte and must stay below 256. The positive height makes the DIB
// bottom-up, which is why the pixel writers below turn y around.
constexpr void header(std::uint8_t* p, std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t colours,
                      std::uint32_t imageSize) {
  put32(p, 40);
  put32(p + 4, static_cast<std::uint32_t>(w));
  put32(p + 8, static_cast<std::uint32_t>(h));
  p[12] = 1;
  p[14] = static_cast<std::uint8_t>(bits);
  put32(p + 20, imageSize);
  put32(p + 32, colours);
}

// ---- The check-box grid ------------------------------------------------------------

constexpr int kBoxW = 56, kBoxH = 39, kBoxStride = 28;
// Header, 16 palette entries of 4 bytes, then the rows: 40 + 64 + 28 * 39 = 1196 bytes. 56 pixels
// at 4 bits fill 28 bytes, a multiple of 4, so the rows need no padding.
constexpr std::size_t kBoxSize = 40 + 64 + kBoxStride * kBoxH;

// The standard 16 colours, as blue, green, red.
constexpr std::uint8_t kVga[16][3] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                      {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                                      {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                      {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
// Indexes into kVga, which check_boxes also writes out as the palette; the two must keep the same
// order.
constexpr std::uint8_t kBlack = 0, kLightGrey = 7, kDarkGrey = 8, kWhiteIx = 15;

// Sets one pixel, with y counted from the top although the rows are stored bottom-up. Two pixels
// share a byte, the even x in the high half, so the other half has to be kept. Pixel (3, 0) is the
// low half of byte 104 + 38 * 28 + 1 = 1169.
constexpr void box_pixel(std::array<std::uint8_t, kBoxSize>& a, int x, int y, std::uint8_t c) {
  std::uint8_t& b = a[40 + 64 + static_cast<std::size_t>(kBoxH - 1 - y) * kBoxStride + x / 2];
  b = (x % 2 == 0) ? static_cast<std::uint8_t>((b & 0x0F) | (c << 4)) : static_cast<std::uint8_t>((b & 0xF0) | c);
}

// Whether (x, y) of a 13 x 13 box lies on the check mark: three pixels
// thick, down from (3, 5) to (5, 7), then up to (9, 3).
constexpr bool on_check(int x, int y) {
  for (int d = 0; d < 3; ++d) {
    if (x >= 3 && x <= 5 && y == x + 2 + d) return true;
    if (x >= 6 && x <= 9 && y == 12 - x + d - 2) return true;
  }
  return false;
}

// Columns: clear, checked, pushed clear, pushed checked. Rows: check boxes,
// radio buttons, three-state boxes (a grey check).
constexpr std::array<std::uint8_t, kBoxSize> check_boxes() {
  std::array<std::uint8_t, kBoxSize> a{};
  header(a.data(), kBoxW, kBoxH, 4, 16, kBoxStride * kBoxH);
  for (int i = 0; i < 16; ++i) {
    // The fourth byte of a palette entry is reserved and stays 0 from the array's initialisation.
    a[40 + i * 4] = kVga[i][0];
    a[40 + i * 4 + 1] = kVga[i][1];
    a[40 + i * 4 + 2] = kVga[i][2];
  }
  // The ground comes first: the boxes leave the 14th column of a cell free and the circles leave
  // their corners free, and both must show light grey.
  for (int y = 0; y < kBoxH; ++y) {
    for (int x = 0; x < kBoxW; ++x) box_pixel(a, x, y, kLightGrey);
  }
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      const bool checked = col % 2 == 1, pushed = col >= 2;
      const std::uint8_t inside = pushed ? kLightGrey : kWhiteIx;
      for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 13; ++x) {
          std::uint8_t c = inside;
          if (row == 1) {
            // Doubled coordinates put the centre (6, 6) at 0 without fractions. The limit 144 is
            // 12 squared, a radius of 6 pixels; the corner (0, 0) gives 288 and keeps the ground.
            const int dx = 2 * x - 12, dy = 2 * y - 12, r2 = dx * dx + dy * dy;
            if (r2 > 144) continue;
            // An outer ring, an inner ring and the inside. The sign of dx + dy lights the rings
            // from the upper left: (0, 6) gives -12 and dark grey, (12, 6) gives 12 and white.
            c = r2 > 100 ? (dx + dy < 0 ? kDarkGrey : kWhiteIx) : r2 > 64 ? (dx + dy < 0 ? kBlack : kLightGrey) : inside;
            // dx and dy are even, so the limit of 12 admits -2, 0 and 2 for both: a dot of 3 x 3
            // pixels.
            if (checked && r2 <= 12) c = kBlack;
          } else if (x == 0 || y == 0) {
            // The order of these tests settles the corners: (12, 0) lies on the top and the right
            // edge and becomes dark grey because the top is asked first.
            c = kDarkGrey;
          } else if (x == 12 || y == 12) {
            c = kWhiteIx;
          } else if (x == 1 || y == 1) {
            c = kBlack;
          } else if (x == 11 || y == 11) {
            c = kLightGrey;
          } else if (checked && on_check(x, y)) {
            c = row == 2 ? kDarkGrey : kBlack;
          }
          box_pixel(a, col * 14 + x, row * 13 + y, c);
        }
      }
    }
  }
  return a;
}

// ---- Tree-state boxes ----------------------------------------------------------------

constexpr int kTreeSide = 9, kTreeStride = 28;
// Nine pixels of 3 bytes make 27, padded to 28 because DIB rows end on a multiple of 4. At 24 bits
// there is no palette, so the pixels follow the header directly.
constexpr std::size_t kTreeSize = 40 + kTreeStride * kTreeSide;

constexpr std::array<std::uint8_t, kTreeSize> tree_box(bool plus, bool shaded) {
  std::array<std::uint8_t, kTreeSize> a{};
  header(a.data(), kTreeSide, kTreeSide, 24, 0, kTreeStride * kTreeSide);
  for (int y = 0; y < kTreeSide; ++y) {
    for (int x = 0; x < kTreeSide; ++x) {
      std::uint8_t r = 255, g = 255, b = 255;
      // Frame, then sign, then shading: the shading reaches just the inner pixels that the sign
      // leaves free.
      if (x == 0 || y == 0 || x == 8 || y == 8) {
        r = g = b = 128;
      } else if ((y == 4 && x >= 2 && x <= 6) || (plus && x == 4 && y >= 2 && y <= 6)) {
        r = g = b = 0;
      } else if (shaded && x + y >= 9) {
        // Towards the lower right the box darkens.
        const int shade = 255 - (x + y - 8) * 6;
        // Inside the frame x + y runs from 9 to 14 here, so shade runs from 249 down to 219 and
        // the blue part from 241 to 211; neither leaves the range of a byte.
        r = g = static_cast<std::uint8_t>(shade);
        b = static_cast<std::uint8_t>(shade - 8);
      }
      std::uint8_t* p = a.data() + 40 + static_cast<std::size_t>(kTreeSide - 1 - y) * kTreeStride + x * 3;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  return a;
}

// Built by the compiler, so an index outside an array would stop the build. The objects have
// static storage, which keeps the pointers in kBitmaps valid.
constexpr auto kCheckBoxes = check_boxes();
constexpr auto kTreeMinus = tree_box(false, false);
constexpr auto kTreePlus = tree_box(true, false);
constexpr auto kTreeMinusXp = tree_box(false, true);
constexpr auto kTreePlusXp = tree_box(true, true);

constexpr std::uint32_t kBitmapType = 2;

// The data starts at the info header, without a BITMAPFILEHEADER, as bitmap resources do. The
// entries point at the arrays above.
const kvp::res::BinaryEntry kBitmaps[] = {
    {kBitmapType, kCheckBoxBitmap, kCheckBoxes.data(), kCheckBoxes.size()},
    {kBitmapType, kTreeMinusClassic, kTreeMinus.data(), kTreeMinus.size()},
    {kBitmapType, kTreePlusClassic, kTreePlus.data(), kTreePlus.size()},
    {kBitmapType, kTreeMinusShaded, kTreeMinusXp.data(), kTreeMinusXp.size()},
    {kBitmapType, kTreePlusShaded, kTreePlusXp.data(), kTreePlusXp.size()},
};

const kvp::res::StringEntry kStrings[] = {
    {kStrIconOpen, u"Cannot open icon file '%s'."},
    {kStrIconInvalid, u"File '%s' is not a valid icon."},
    {kStrCursorOpen, u"Cannot open cursor file '%s'."},
    {kStrCursorInvalid, u"File '%s' is not a valid cursor."},
    {kStrJpegCaption, u"JPEG Processing Error"},
};

}  // namespace

// Asks by the address of an object defined here, so the answer is the module that this code is
// linked into, whichever program has loaded it.
kvp::HMODULE resource_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&kBitmaps)); }

}  // namespace kvshared::image

// The counts come from sizeof, so a new entry in either table is included without a change here.
KVP_RESOURCE_TABLES(kvshared::image::kStrings, sizeof kvshared::image::kStrings / sizeof kvshared::image::kStrings[0],
                    kvshared::image::kBitmaps, sizeof kvshared::image::kBitmaps / sizeof kvshared::image::kBitmaps[0])
