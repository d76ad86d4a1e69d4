#pragma once
// Recolouring of bitmaps: palette entries of a 4-bit or 8-bit reading set to
// system or given colours, colour pairs mapped, one colour replaced in a
// 32-bit copy, and the background colour of a picture. Colours are COLORREFs
// unless a function says otherwise.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"

extern "C" {

// Work buffers come from the storage context and pool when a context is given.
// shBitmapColor and shBitmapColorSet give the pixels of the colour that the
// palette index stands for in a 16-colour reading the new colour.
KVSHARED_API void shBitmapColor(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap, std::int32_t index,
                                std::int32_t sysColor);
KVSHARED_API void shBitmapColorSet(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap, std::int32_t index,
                                   kvp::COLORREF color);
// Each of the 256 table entries goes through the pairs in order, so a later
// pair sees what an earlier one made.
KVSHARED_API void shBitmapColorMap(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap,
                                   const kvp::COLORREF* from, const kvp::COLORREF* to, std::int32_t count);
// The three greys of the three-dimensional pictures to the button colours.
KVSHARED_API void shBitmapColorMap3D(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap);
// The colour that color becomes in a 256-colour version of the bitmap.
KVSHARED_API kvp::COLORREF shGetMappedColor256(kvstg_context* context, kvstg_pool* pool, kvp::HBITMAP bitmap,
                                               kvp::COLORREF color);
// A 32-bit copy with from replaced by to, selected into dc; the source is
// deleted. Null (the source left alone) when no copy can be made.
KVSHARED_API kvp::HBITMAP shReplaceColor(kvp::HBITMAP bitmap, kvp::COLORREF from, kvp::COLORREF to, kvp::HDC dc);
// The bottom-left pixel of a 32-bit copy in the section's order (blue in
// bits 0-7, red in 16-23); 0 when no copy can be made.
KVSHARED_API std::uint32_t shGetBackgroundColor(kvp::HBITMAP bitmap, std::int32_t deleteSource);

}  // extern "C"
