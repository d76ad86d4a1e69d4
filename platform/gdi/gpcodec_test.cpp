// The picture file decoders and encoders, and the streams over global
// memory that carry them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/gpcodec.h"
#include "platform/ole/hgstream.h"
#include "platform/storage/storage.h"

using namespace kvp;
using namespace kvp::gdiplus;

namespace {

// Asks for the count and byte size first, then hands back exactly those figures; a block one byte
// smaller must be refused. That refused call sits between the filling and the search, so it also
// has to leave the list as it was. The class id is returned by value because the block, with the
// texts MimeType points to, ends with this function.
CLSID EncoderOf(const char16_t* mime) {
  std::uint32_t count = 0, size = 0;
  EXPECT_EQ(get_image_encoders_size(&count, &size), Ok);
  std::vector<std::uint8_t> block(size);
  auto* list = reinterpret_cast<ImageCodecInfo*>(block.data());
  EXPECT_EQ(get_image_encoders(count, size, list), Ok);
  EXPECT_EQ(get_image_encoders(count, size - 1, list), InvalidParameter);
  for (std::uint32_t i = 0; i < count; ++i)
    if (std::u16string_view(list[i].MimeType) == mime) return list[i].Clsid;
  ADD_FAILURE() << "no encoder";
  return CLSID{};
}

// Every format written and read back, and every cut of each file refused
// or read without reading past its end.
TEST(PictureFiles, EveryFormatRoundTripsAndCutFilesAreRefused) {
  std::vector<ARGB> px(16 * 8, 0xFF102030u);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) px[y * 16 + x] = 0xFFFF0000u;  // red on the left half
  GpImage* image = nullptr;
  ASSERT_EQ(image_from_argb(16, 8, px.data(), &image), Ok);
  for (const char16_t* mime : {u"image/bmp", u"image/png", u"image/gif", u"image/tiff", u"image/jpeg"}) {
    IStream* stream = nullptr;
    ASSERT_EQ(ole::create_stream_on_hglobal(nullptr, true, &stream), S_OK);
    const CLSID encoder = EncoderOf(mime);
    // Value points at this local, so it has to live until the save returns. The same parameters go
    // to all five encoders, not just JPEG.
    std::int32_t quality = 100;
    EncoderParameters parameters{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality}}};
    ASSERT_EQ(save_image_to_stream(image, stream, &encoder, &parameters), Ok);
    STATSTG st{};
    stream->Stat(&st, STATFLAG_NONAME);
    std::vector<std::uint8_t> bytes(st.cbSize);
    // Saving leaves the position at the end of the written bytes, so a read without this step
    // would get nothing.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
    stream->Release();

    GpImage* back = nullptr;
    ASSERT_EQ(load_image_from_memory(bytes.data(), bytes.size(), &back), Ok) << std::string(mime, mime + 10);
    EXPECT_EQ(image_width(back), 16);
    EXPECT_EQ(image_height(back), 8);
    // Pixel (2, 3) is well inside the red half. The bounds are loose, red above 0xE0 and blue
    // below 0x40, because JPEG does not give back exact colours.
    const ARGB red = image_pixel(back, 2, 3);
    EXPECT_GT((red >> 16) & 0xFF, 0xE0u);
    EXPECT_LT(red & 0xFF, 0x40u);
    dispose_image(back);
    // The step gives at most 16 cuts: a file of 1000 bytes is cut at 0, 63, 126 and so on up to
    // 945. Either answer is accepted, but a part that does load has to be disposed of.
    for (std::size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 16 + 1) {
      GpImage* part = nullptr;
      if (load_image_from_memory(bytes.data(), cut, &part) == Ok) dispose_image(part);
    }
  }
  // A few bytes that claim a frame of a billion pixels are refused before
  // anything is made for it.
  const std::uint8_t huge[] = {'G', 'I', 'F', '8', '9', 'a', 5, 0, 3, 0, 0x81, 0, 0, 0xFF, 0, 0, 0, 0xCC, 0, 0x33,
                               0xCC, 0, 0, 0xCC, 0x33, 0x2C, 0, 0, 0, 0, 0x05, 0x49, 0xE5, 0xE5, 8, 0, 0x3B};
  GpImage* none = nullptr;
  EXPECT_EQ(load_image_from_memory(huge, sizeof huge, &none), UnknownImageFormat);
  const std::uint8_t junk[] = {'G', 'I', 'F', '8', '9', 'a', 0xFF};
  EXPECT_EQ(load_image_from_memory(junk, sizeof junk, &none), UnknownImageFormat);
  // Without its first byte the signature no longer matches.
  EXPECT_EQ(load_image_from_memory(junk + 1, sizeof junk - 1, &none), UnknownImageFormat);
  const CLSID unknown{};
  IStream* stream = nullptr;
  ASSERT_EQ(ole::create_stream_on_hglobal(nullptr, true, &stream), S_OK);
  EXPECT_EQ(save_image_to_stream(image, stream, &unknown, nullptr), InvalidParameter);
  stream->Release();
  dispose_image(image);
}

TEST(GlobalStreams, GrowTheirBlockShareItWithClonesAndFreeItWhenAsked) {
  const std::size_t before = gmem::global_block_count();
  IStream* s = nullptr;
  ASSERT_EQ(ole::create_stream_on_hglobal(nullptr, true, &s), S_OK);
  std::uint32_t done = 0;
  ASSERT_EQ(s->Write("abcdef", 6, &done), S_OK);
  IStream* c = nullptr;
  ASSERT_EQ(s->Clone(&c), S_OK);
  c->Seek(2, STREAM_SEEK_SET, nullptr);
  char got[8] = {};
  // Only four bytes lie after position 2, so a read of eight is short: S_FALSE, with done set to
  // 4.
  EXPECT_EQ(c->Read(got, 8, &done), S_FALSE);
  EXPECT_EQ(std::string(got, done), "cdef");
  // The size is changed through one stream and read through the other, which shows that both use
  // one block.
  s->SetSize(3);
  STATSTG st{};
  c->Stat(&st, STATFLAG_NONAME);
  EXPECT_EQ(st.cbSize, 3u);
  EXPECT_EQ(s->Seek(-1, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  // The clone outlives the stream it came from; the block count may fall back only after both
  // releases.
  s->Release();
  c->Release();
  EXPECT_EQ(gmem::global_block_count(), before);

  // A caller's block stays the caller's.
  HGLOBAL block = gmem::global_alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
  ASSERT_EQ(ole::create_stream_on_hglobal(block, false, &s), S_OK);
  s->Stat(&st, STATFLAG_NONAME);
  EXPECT_EQ(st.cbSize, 4u);
  s->Release();
  // A null answer means the block was still there to free, so the stream's release had left it
  // alone.
  EXPECT_EQ(gmem::global_free(block), nullptr);
}

}  // namespace
