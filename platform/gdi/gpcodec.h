#pragma once
// Picture files of the second drawing interface: images read from BMP, PNG,
// JPEG, GIF and TIFF files or streams, and written by the image encoders
// (BMP, JPEG with a quality, GIF, TIFF, PNG), each named by its class id and
// MIME type as the encoder list gives them.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/export.h"
#include "platform/gdi/gpgraphics.h"

namespace kvp {
class IStream;
}

namespace kvp::gdiplus {

// One encoder of the list. The texts lie in the same block as the list.
struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const char16_t* CodecName;
  const char16_t* DllName;
  const char16_t* FormatDescription;
  const char16_t* FilenameExtension;
  const char16_t* MimeType;
  std::uint32_t Flags;
  std::uint32_t Version;
  std::uint32_t SigCount;
  std::uint32_t SigSize;
  const std::uint8_t* SigPattern;
  const std::uint8_t* SigMask;
};

// The quality of the JPEG encoder, 0-100 (TIFF takes it and keeps its own
// lossless form).
inline constexpr GUID EncoderQuality = {0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
constexpr std::uint32_t EncoderParameterValueTypeLong = 4;

struct EncoderParameter {
  GUID Guid;
  std::uint32_t NumberOfValues;
  std::uint32_t Type;
  void* Value;
};

struct EncoderParameters {
  std::uint32_t Count;
  EncoderParameter Parameter[1];
};

// The number of encoders and the bytes their list takes with its texts.
KVP_API Status get_image_encoders_size(std::uint32_t* count, std::uint32_t* size);
// Fills a block of that many bytes; InvalidParameter when count or size
// differ from what get_image_encoders_size answers.
KVP_API Status get_image_encoders(std::uint32_t count, std::uint32_t size, ImageCodecInfo* encoders);

// An image of a picture file (a platform path) or of a stream's bytes from
// its current position to its end. UnknownImageFormat for bytes no decoder
// takes.
KVP_API Status load_image_from_file(const char16_t* path, GpImage** out);
KVP_API Status load_image_from_stream(IStream* stream, GpImage** out);
KVP_API Status load_image_from_memory(const std::uint8_t* bytes, std::size_t size, GpImage** out);

// Writes the image with the encoder of that class id; the file is written
// whole or not at all, the stream from its current position.
KVP_API Status save_image_to_file(const GpImage* image, const char16_t* path, const CLSID* encoder,
                                  const EncoderParameters* parameters);
KVP_API Status save_image_to_stream(const GpImage* image, IStream* stream, const CLSID* encoder,
                                    const EncoderParameters* parameters);

}  // namespace kvp::gdiplus
