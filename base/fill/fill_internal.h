#pragma once
// Pieces the fill, translucency and snapshot sources share.
#include <cstdint>

#include "base/image/osimage.h"
#include "platform/gdi/gpgraphics.h"

namespace kvfill {

// The COLORREF of a colour word.
kvp::COLORREF resolve_color(std::uint32_t word);

// Alpha of a transparency percentage: (100 - t) x 255 / 100, truncated;
// percentages outside 0 to 100 count as the nearer end.
std::uint32_t alpha_of(std::int32_t transparency);

// A drawing session for the length of a scope.
class Session {
 public:
  Session() { kvp::gdiplus::startup(&token_); }
  ~Session() { kvp::gdiplus::shutdown(token_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  std::uintptr_t token_ = 0;
};

// The picture of a record as an image: a kind-9 record's bitmap object, its
// device bitmap, else (metafiles) the record drawn at (0, 0) into width x
// height pixels, where what the drawing leaves untouched stays transparent.
// Null when there is nothing to draw.
kvp::gdiplus::GpImage* picture_image(OS_IMAGE* image, bool useObject, std::int32_t width, std::int32_t height);
// The record drawn into width x height pixels (see above).
kvp::gdiplus::GpImage* drawn_image(OS_IMAGE* image, std::int32_t width, std::int32_t height);

// Image attributes scaling alpha by (100 - transparency) / 100, with the key
// colour as both ends of the colour key when given.
kvp::gdiplus::GpImageAttributes* attributes(std::int32_t transparency, const kvp::COLORREF* key);

}  // namespace kvfill
