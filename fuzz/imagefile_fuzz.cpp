// Picture files (BMP, PNG, JPEG, GIF, TIFF) from memory through the image
// decoders, and the picture objects' own reader.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/gdi/gpcodec.h"
#include "platform/ole/hgstream.h"
#include "platform/ole/picture.h"
#include "platform/storage/storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::answer_boxes();
  kvp::gdiplus::GpImage* image = nullptr;
  if (kvp::gdiplus::load_image_from_memory(data, size, &image) == kvp::gdiplus::Ok) {
    kvp::gdiplus::image_pixel(image, 0, 0);
    kvp::gdiplus::dispose_image(image);
  }
  kvp::IStream* stream = nullptr;
  if (kvp::SUCCEEDED(kvp::ole::create_stream_on_hglobal(nullptr, true, &stream))) {
    stream->Write(data, static_cast<std::uint32_t>(size), nullptr);
    stream->Seek(0, kvp::STREAM_SEEK_SET, nullptr);
    kvp::IPicture* picture = nullptr;
    if (kvp::SUCCEEDED(kvp::ole::ole_load_picture(stream, 0, false, kvp::IID_IPicture, reinterpret_cast<void**>(&picture))))
      picture->Release();
    stream->Release();
  }
  return 0;
}
