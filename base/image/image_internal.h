#pragma once
// Shared pieces of the picture functions: whole-block reads from libraries
// and files, device bitmaps, and the decoders that other sources of this
// module provide.
#include <cstdint>

#include "base/image/osimage.h"

namespace kvshared::image {

// Picture sizes beyond these are refused: a side of at most 32767 pixels and
// at most 256 MB of pixel data.
constexpr std::int64_t kMaxSide = 32767;
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{256} << 20;

// A block read whole, from the given context and pool (free with kvstg_fee).
struct Block {
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

// The entry of that name in the first library of the list that holds it
// (through the session's run-time libraries when a session is given).
bool read_library_entry(kvstg_context* ctx, kvstg_pool* pool, const char16_t* name, const char16_t** libraries,
                        ob_this* session, Block* out);
// A plain file read whole.
bool read_file(kvstg_context* ctx, kvstg_pool* pool, const char16_t* name, Block* out);

// The text after the last point of the name, compared without regard to case.
bool has_extension(const char16_t* name, const char16_t* lowerExtension);

// The device for device bitmaps: the screen's when hdc draws into a
// metafile (release with release_target).
kvp::HDC bitmap_target(kvp::HDC hdc, bool* own);
void release_target(kvp::HDC hdc, bool own);

// Makes the device bitmap of a DIB with its palette selected and realized.
kvp::HBITMAP device_bitmap(kvp::HDC hdc, const kvp::gdi::BitmapInfoHeader* header, const void* bits,
                           kvp::HPALETTE palette);

// Clips the DC to the rectangle (logical units) on top of its own clipping;
// prior receives the DC's previous clipping region (null when it had none).
void clip_to(kvp::HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
             kvp::HRGN* prior, kvp::HRGN* clip);
void unclip(kvp::HDC hdc, kvp::HRGN prior, kvp::HRGN clip);

// Decoders of GIF, JPEG and Windows metafiles, set by their own sources;
// until then the loader goes on without them.
using DecodeFn = std::int32_t (*)(kvstg_context*, kvstg_pool*, kvp::HDC, const void*, std::uint32_t, OS_IMAGE*);
using MetaMemoryFn = std::int32_t (*)(OS_METAFILE*, kvp::HDC, const void*, std::uint32_t);
using MetaFileFn = std::int32_t (*)(OS_METAFILE*, kvp::HDC, const char16_t*);
using MetaDrawFn = std::int32_t (*)(OS_METAFILE*, kvp::HDC, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
struct Decoders {
  DecodeFn gif = nullptr;
  DecodeFn jpeg = nullptr;
  MetaMemoryFn wmfMemory = nullptr;
  MetaFileFn wmfFile = nullptr;
  MetaDrawFn wmfDraw = nullptr;
  // Frees what a Windows metafile record holds (not the record).
  void (*wmfFree)(OS_METAFILE*) = nullptr;
};
Decoders& decoders();

// Frees the handle of a Windows metafile record.
void free_wmf(OS_METAFILE* metafile);

// A zeroed record from the parameters' storage holding their settings; null
// when no block is had.
OS_IMAGE* new_image_record(const OS_IMAGE_PARMS* parms);

}  // namespace kvshared::image
