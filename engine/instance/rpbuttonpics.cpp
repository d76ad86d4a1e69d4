// The built-in pictures of report buttons, one per button action: bitmap
// resources 200 to 218 of the engine (16 by 16 pixels, 215 48 by 48), packed
// 16-colour DIBs built at compile time. Each face is the light grey of
// buttons with its own dark mark, so that pictures of different actions
// differ.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/definition/rpobject.h"
#include "platform/gdi/icons.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace {

constexpr void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

constexpr std::size_t stride(int side) { return static_cast<std::size_t>(((side * 4 + 31) / 32) * 4); }
constexpr std::size_t dib_size(int side) { return 40 + 64 + stride(side) * static_cast<std::size_t>(side); }

// The standard colours used: black, dark grey, light grey, white (blue,
// green, red order) at palette entries 0 to 3.
constexpr std::uint8_t kPalette[4][3] = {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}};

// Resource id's picture: a light grey face, a white top-left and dark grey
// bottom-right edge, and a black mark: (id % 5) + 1 bars whose length
// follows the id.
template <int Side>
constexpr std::array<std::uint8_t, dib_size(Side)> make_picture(std::uint32_t id) {
  std::array<std::uint8_t, dib_size(Side)> a{};
  put32(a.data(), 40);
  put32(a.data() + 4, Side);
  put32(a.data() + 8, Side);
  a[12] = 1;
  a[14] = 4;
  put32(a.data() + 20, static_cast<std::uint32_t>(stride(Side) * Side));
  put32(a.data() + 32, 16);
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) a[40 + static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(c)] = kPalette[i][c];
  const int bars = static_cast<int>(id % 5) + 1;
  const int length = Side / 4 + static_cast<int>(id % 7) * Side / 16;
  const int unit = Side / 16;
  for (int y = 0; y < Side; ++y) {
    for (int x = 0; x < Side; ++x) {
      std::uint8_t colour = 2;
      if (x == 0 || y == 0) colour = 3;
      if (x == Side - 1 || y == Side - 1) colour = 1;
      const int bar = (y - 3 * unit) / (2 * unit);
      if (y >= 3 * unit && bar < bars && (y - 3 * unit) % (2 * unit) < unit && x >= 3 * unit &&
          x < 3 * unit + length)
        colour = 0;
      std::uint8_t& b = a[40 + 64 + static_cast<std::size_t>(Side - 1 - y) * stride(Side) +
                          static_cast<std::size_t>(x / 2)];
      b = (x % 2 == 0) ? static_cast<std::uint8_t>((b & 0x0F) | (colour << 4))
                       : static_cast<std::uint8_t>((b & 0xF0) | colour);
    }
  }
  return a;
}

template <std::uint32_t First, std::size_t... I>
constexpr auto make_small(std::index_sequence<I...>) {
  return std::array<std::array<std::uint8_t, dib_size(16)>, sizeof...(I)>{make_picture<16>(First + I)...};
}

constexpr std::uint32_t kFirst = 200, kLarge = 215, kLast = 218;
// 200 to 214 and 216 to 218.
constexpr auto kSmallLow = make_small<kFirst>(std::make_index_sequence<kLarge - kFirst>{});
constexpr auto kSmallHigh = make_small<kLarge + 1>(std::make_index_sequence<kLast - kLarge>{});
constexpr auto kLargePicture = make_picture<48>(kLarge);

constexpr std::uint32_t kBitmap = kvp::RT_BITMAP;

constexpr auto make_table() {
  std::array<kvp::res::BinaryEntry, kLast - kFirst + 1> t{};
  std::size_t n = 0;
  for (std::uint32_t id = kFirst; id < kLarge; ++id, ++n)
    t[n] = {kBitmap, id, kSmallLow[id - kFirst].data(), kSmallLow[id - kFirst].size()};
  t[n++] = {kBitmap, kLarge, kLargePicture.data(), kLargePicture.size()};
  for (std::uint32_t id = kLarge + 1; id <= kLast; ++id, ++n)
    t[n] = {kBitmap, id, kSmallHigh[id - kLarge - 1].data(), kSmallHigh[id - kLarge - 1].size()};
  return t;
}
constexpr auto kPictures = make_table();

}  // namespace

KVP_RESOURCE_TABLES(nullptr, 0, kPictures.data(), kPictures.size())

kvp::HBITMAP RPRowpane::LoadButtonPicture(std::int32_t number, std::int32_t dib) {
  std::uint32_t id = 0;
  if (number == 1 || number == 2) {
    id = kFirst;
  } else if (number >= 3 && number <= 20) {
    id = static_cast<std::uint32_t>(198 + number);
  } else {
    return nullptr;
  }
  const std::uint32_t flags = kvp::LR_LOADMAP3DCOLORS | (dib ? kvp::LR_CREATEDIBSECTION : 0);
  return static_cast<kvp::HBITMAP>(kvp::gdi::load_image(kvp::kernel::module_of(kPictures.data()),
                                                        kvp::gdi::make_int_resource(id), kvp::IMAGE_BITMAP, 0, 0,
                                                        flags));
}
