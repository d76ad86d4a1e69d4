#pragma once
// A sequential byte stream, the part of an OLE stream that readers and writers
// of buffered data need.
#include <cstdint>

#include "platform/com/com.h"

namespace kvp {

// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

class ISequentialStream : public IUnknown {
 public:
  // Reads up to n bytes; *done (when given) holds the bytes read. S_OK when n
  // bytes were read, S_FALSE at the end, a failure code otherwise.
  virtual HRESULT Read(void* buffer, std::uint32_t n, std::uint32_t* done) = 0;
  // Writes n bytes; *done (when given) holds the bytes taken.
  virtual HRESULT Write(const void* data, std::uint32_t n, std::uint32_t* done) = 0;

 protected:
  ~ISequentialStream() = default;
};

}  // namespace kvp
