#pragma once
// The picture record of the whole system, its create block, and the loading,
// drawing and printing of pictures: BMP (with RLE and the OS/2 header), PNG,
// GIF (with animation), JPEG, placeable Windows metafiles and enhanced
// metafiles. The window layer and the report engine fill the create block,
// keep the record and read its fields, so the field order and the flag
// values below are fixed.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/com/com.h"
#include "platform/gdi/types.h"
#include "platform/gdi/wmf.h"

struct ob_this;
struct OS_METAFILE;
struct OS_IMAGE_FRAME;

extern "C" {

// Flag word of OS_IMAGE (no other bit is defined).
enum : std::uint32_t {
  OSIMG_TRANSPARENT = 0x80000000u,    // pixels of the colour field's colour are transparent
  OSIMG_NATURAL_SIZE = 0x20000000u,   // after loading, width and height become the natural size
  OSIMG_DISCARD_DIB = 0x10000000u,    // keep no bits and header once the device bitmap exists
  OSIMG_METAFILE = 0x08000000u,       // the picture is a Windows or enhanced metafile
  OSIMG_ANIMATE = 0x04000000u,        // decode every frame of a GIF
  OSIMG_NO_BACKGROUND = 0x02000000u,  // no background under a PNG picture when drawing
};

// Kinds of OS_IMAGE, and the classes of picture names (6 and 7 become 0 once decoded).
enum : std::int32_t {
  OSIMG_KIND_UNKNOWN = -1,
  OSIMG_KIND_BITMAP = 0,
  OSIMG_KIND_WMF = 1,
  OSIMG_KIND_GIF = 6,
  OSIMG_KIND_JPEG = 7,
  OSIMG_KIND_EMF = 8,
  OSIMG_KIND_GDIPLUS = 9,
};

// The image record: one zero-filled allocation from the caller's storage
// context and pool.
struct OS_IMAGE {
  kvstg_context* context;
  kvstg_pool* pool;
  std::uint32_t flags;
  kvp::COLORREF colour;  // transparent colour, or the background of a PNG picture
  std::int32_t width;    // display size, device units
  std::int32_t height;
  std::int32_t valueA;  // caller values, not interpreted here
  std::int32_t valueB;
  std::int32_t naturalWidth;  // pixels of the picture itself
  std::int32_t naturalHeight;
  std::uint8_t* bits;                // device-independent pixels of the (first) picture, or null
  kvp::gdi::BitmapInfoHeader* header;     // 40-byte header and colour table that go with bits, or null
  kvp::HBITMAP bitmap;               // device bitmap; an animation's canvas
  kvp::HPALETTE palette;             // logical palette, or null
  OS_METAFILE* metafile;             // kinds 1 and 8
  std::int32_t kind;                 // OSIMG_KIND_*
  std::int32_t firstDelay;           // hundredths of a second
  std::int32_t loopPasses;           // 0: without end
  std::int32_t passesDone;
  void* object;                      // kind 9: the bitmap object; an animation: copy of the first frame's bitmap
  OS_IMAGE_FRAME* firstFrame;        // further animation frames
  OS_IMAGE_FRAME* currentFrame;      // null while the first picture is shown
  std::uintptr_t gdiplusToken;       // kind 9: the drawing session started for it
};

// Maps a picture name that did not load to another one to try. The first
// operation of the object; the buffer holds bufferLength characters.
class OS_IMAGE_NAME_RESOLVER {
 public:
  virtual kvp::HRESULT ResolveName(const char16_t* name, char16_t* buffer, std::int32_t bufferLength) = 0;

 protected:
  ~OS_IMAGE_NAME_RESOLVER() = default;
};

// The create block of osImageCreate and osImageCreateMemory.
struct OS_IMAGE_PARMS {
  kvstg_context* context;
  kvstg_pool* pool;
  kvp::HDC hdc;                 // the device for which device bitmaps are made
  const char16_t* name;         // file name or library entry name
  const char16_t** libraries;   // null-terminated list of library file names, or null
  const char16_t* managerName;  // accepted and not used
  std::uint32_t flags;
  kvp::COLORREF colour;
  ob_this* session;             // the virtual machine's session, or null
  std::int32_t width;
  std::int32_t height;
  std::int32_t valueA;
  std::int32_t valueB;
  OS_IMAGE_NAME_RESOLVER* resolver;  // null, or the name resolver
};

// A further frame of an animation, from the record's context and pool.
struct OS_IMAGE_FRAME {
  std::int32_t delay;  // hundredths of a second
  std::int32_t left;
  std::int32_t top;
  std::int32_t width;
  std::int32_t height;
  std::uint8_t* bits;             // 8 bits a pixel, bottom-up rows
  kvp::gdi::BitmapInfoHeader* header;  // 40 bytes and 256 colours
  kvp::HBITMAP bitmap;
  kvp::HBITMAP mask;              // or null
  OS_IMAGE_FRAME* next;
};

// A Windows metafile as read (an enhanced metafile uses the handle only).
struct OS_METAFILE {
  void* handle;  // metafile handle (HENHMETAFILE for kind 8)
  struct {
    std::uint16_t type, headerSize, version;
    std::uint32_t sizeWords;
    std::uint16_t objects;
    std::uint32_t maxRecord;
    std::uint16_t parameters;
  } header;
  struct {
    std::uint32_t key;
    std::uint16_t handle;
    std::int16_t left, top, right, bottom;
    std::uint16_t unitsPerInch;
    std::uint32_t reserved;
    std::uint16_t checksum;
  } placeable;
  std::int32_t isPlaceable;
  std::int32_t pixelWidth;
  std::int32_t pixelHeight;
};

// ---- Records and loading ----------------------------------------------------

KVSHARED_API OS_IMAGE* osImageCreate(const OS_IMAGE_PARMS* parms);
KVSHARED_API OS_IMAGE* osImageCreateMemory(const OS_IMAGE_PARMS* parms, const void* data, std::uint32_t size);
KVSHARED_API std::int32_t osImageDestroy(OS_IMAGE* image);
KVSHARED_API std::int32_t osLoadPicture(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const char16_t* name,
                                        OS_IMAGE* image, const char16_t** libraries, const char16_t* managerName,
                                        std::int32_t valueA, std::int32_t valueB, ob_this* session,
                                        std::int32_t libraryOnly);
KVSHARED_API std::int32_t osLoadPictureMemory(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const void* data,
                                              OS_IMAGE* image, std::uint32_t size);
KVSHARED_API std::int32_t osImageGetHeight(const char16_t* path);
KVSHARED_API void osImageGetSize(const char16_t* path, std::int32_t* width, std::int32_t* height);
KVSHARED_API kvp::HBITMAP osPictureSize(kvp::HDC hdc, kvp::HBITMAP bitmap, std::uint16_t width, std::uint16_t height);
KVSHARED_API std::int32_t osLibraryEntryExists(kvstg_context* ctx, std::int32_t notUsed, const char16_t* name,
                                               const char16_t** libraries, ob_this* session);
KVSHARED_API kvp::HPALETTE osDibPalette(kvstg_context* ctx, kvstg_pool* pool, const kvp::gdi::BitmapInfoHeader* header);
KVSHARED_API std::uint16_t osDibColorCount(const kvp::gdi::BitmapInfoHeader* header);

// ---- Drawing and printing -------------------------------------------------------

KVSHARED_API std::int32_t osImageDraw(OS_IMAGE* image, kvp::HDC hdc, std::int32_t x, std::int32_t y);
KVSHARED_API std::int32_t osImagePrint(OS_IMAGE* image, kvp::HDC hdc, std::int32_t x, std::int32_t y);
KVSHARED_API kvp::HPALETTE osImagePalette(OS_IMAGE* image, kvp::HDC hdc, std::int32_t notUsed);
KVSHARED_API void osPictureDraw(kvp::HDC hdc, kvp::HBITMAP bitmap, std::int32_t x, std::int32_t y, std::int32_t width,
                                std::int32_t height);
KVSHARED_API void osPicturePrint(kvp::HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 const void* bits, const kvp::gdi::BitmapInfo* info);
KVSHARED_API void osDrawTransparentBitmap(kvp::HDC hdc, kvp::HBITMAP bitmap, std::int16_t x, std::int16_t y,
                                          kvp::COLORREF transparent);
KVSHARED_API void osDisableSrcImage(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, std::int32_t left,
                                    std::int32_t top, std::int32_t right, std::int32_t bottom);
KVSHARED_API kvp::HBITMAP osLoadCheckBoxBitmap(std::uint32_t cell, kvp::COLORREF background, std::int32_t ownBitmap);
KVSHARED_API void osLoadCheckBoxBitmapSize(std::int16_t* height, std::int16_t* width);
KVSHARED_API kvp::HBITMAP osLoadRPTreeStateBitmap(std::int32_t plus);

// ---- Edges and fills ------------------------------------------------------------------

// Side bits, and the colour bits of osDrawEdge2D and osDrawMiddle.
enum : std::uint32_t {
  OSDRAW_LEFT = 0x1,
  OSDRAW_TOP = 0x2,
  OSDRAW_RIGHT = 0x4,
  OSDRAW_BOTTOM = 0x8,
  OSDRAW_BLACK = 0x10,
  OSDRAW_WHITE = 0x20,
  OSDRAW_SYSCOLOR = 0x40,
};

KVSHARED_API kvp::COLORREF osGetSysColor(std::int32_t index);
KVSHARED_API std::int32_t osDrawMiddle(kvp::HDC hdc, const kvp::gdi::Rect* rect, kvp::COLORREF colour, std::uint32_t flags,
                                       std::int32_t inset);
KVSHARED_API std::int32_t osDrawEdge2D(kvp::HDC hdc, const kvp::gdi::Rect* rect, kvp::COLORREF colour,
                                       std::uint32_t flags);
KVSHARED_API void osDrawEdge3D(kvp::HDC hdc, const kvp::gdi::Rect* rect, std::uint32_t edges, std::uint32_t flags);

// ---- GIF, JPEG and metafiles ----------------------------------------------------------

KVSHARED_API std::int32_t osGifDecode(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const void* data,
                                      std::uint32_t size, OS_IMAGE* image);
KVSHARED_API OS_IMAGE* osAnimatedPictureNext(OS_IMAGE* image);
KVSHARED_API std::int32_t osAnimatedPictureReset(OS_IMAGE* image);
KVSHARED_API std::int32_t osAnimatedPictureTimer(OS_IMAGE* image, std::int32_t* milliseconds);
KVSHARED_API std::int32_t osAnimatedPictureDraw(OS_IMAGE* image, kvp::HWND window, std::int32_t x, std::int32_t y);
KVSHARED_API std::int32_t osJpegDecode(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const void* data,
                                       std::uint32_t size, OS_IMAGE* image);
KVSHARED_API std::int32_t osMetaFileFromMemory(OS_METAFILE* metafile, kvp::HDC hdc, const void* data,
                                               std::uint32_t size);
KVSHARED_API std::int32_t osMetaFileFromFile(OS_METAFILE* metafile, kvp::HDC hdc, const char16_t* name);
KVSHARED_API std::int32_t osMetaFileDraw(OS_METAFILE* metafile, kvp::HDC hdc, std::int32_t x, std::int32_t y,
                                         std::int32_t width, std::int32_t height);
// Plays one record of a Windows metafile (for enumerations); returns 1.
KVSHARED_API std::int32_t osImageMetaEnumProc(kvp::HDC hdc, kvp::gdi::MetaHandleTable* table,
                                              const std::uint8_t* record, std::int32_t objectCount,
                                              std::intptr_t data);
KVSHARED_API std::int32_t osEnhMetaFileDraw(OS_METAFILE* metafile, kvp::HDC hdc, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height);

// ---- Cursors and icons ----------------------------------------------------------------

KVSHARED_API kvp::HCURSOR osLoadCursor(kvstg_context* ctx, kvstg_pool* pool, kvp::HWND window, const char16_t* name,
                                       std::int32_t showMessages, const char16_t** libraries,
                                       std::int32_t libraryOnly);
KVSHARED_API kvp::HICON osLoadIconEx(kvstg_context* ctx, kvstg_pool* pool, kvp::HWND window, const char16_t* name,
                                     std::int32_t showMessages, const char16_t** libraries, std::int32_t width,
                                     std::int32_t height, std::int32_t libraryOnly);
KVSHARED_API kvp::HICON osLoadIcon(kvstg_context* ctx, kvstg_pool* pool, kvp::HWND window, const char16_t* name,
                                   std::int32_t showMessages, const char16_t** libraries, std::int32_t libraryOnly);
KVSHARED_API kvp::HICON osLoadIconFromLibs(kvstg_context* ctx, kvstg_pool* pool, const char16_t* name,
                                           const char16_t** libraries);
KVSHARED_API void* osLoadIconInfoFromLibrary(kvstg_context* ctx, kvstg_pool* pool, const char16_t** libraries,
                                             const char16_t* name, std::int32_t* size);

}  // extern "C"
