#pragma once
// Path texts: folder and name parts, joining, long forms, application and
// library extensions; the path object that finds a file and derives the name
// of a companion file; formatted UTF-16 output to a file handle; shortening a
// text, above all a path, to fit a width. The separator is the backslash.
//
// Destination sizes are in UTF-16 units including the terminator. A result
// that does not fit gives -1 and leaves the destination unchanged.
#include <cstdarg>
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/file/file.h"
#include "platform/ui/msgbox.h"

namespace kvp {
using HDC = void*;
}  // namespace kvp

extern "C" {

// The path object; callers read its fields directly.
struct OS_PATH {
  kvstg_context* context;
  kvstg_pool* pool;
  char16_t fullPath[260];
  char16_t fileName[256];  // with its extension; at most 254 characters
  char16_t extension[4];   // without the dot; at most 3 characters
  void* attrs;             // a block of the context holding the caller's bytes, or null
  char16_t separator;      // the backslash
  std::int32_t valid;      // 1 when a path was given at creation
};

KVSHARED_API std::int32_t osFileGetDirectory(const char16_t* path, char16_t* destination, std::int32_t size);
KVSHARED_API std::int32_t osFileGetFileName(const char16_t* path, char16_t* destination, std::int32_t size);
KVSHARED_API std::int32_t osFileMakePath(const char16_t* folder, const char16_t* name, char16_t* destination,
                                         std::int32_t size);
KVSHARED_API std::int32_t osFileGetLongName(const char16_t* path, char16_t* destination, std::int32_t size);

// Extensions compare without case.
KVSHARED_API std::int32_t osIsApplication(const char16_t* path);
KVSHARED_API std::int32_t osIsApplicationOrLibrary(const char16_t* path);

KVSHARED_API OS_PATH* osPathCreate(kvstg_context* context, kvstg_pool* pool, const char16_t* path);
KVSHARED_API std::int32_t osPathAddExtension(OS_PATH* path, const char16_t* extension);
KVSHARED_API std::int32_t osPathRemExtension(OS_PATH* path);
KVSHARED_API void* osPathGetAttrs(OS_PATH* path);
KVSHARED_API std::uint32_t osPathGetAttrSize(OS_PATH* path);
KVSHARED_API std::int32_t osPathSetAttrs(OS_PATH* path, const void* bytes, std::uint32_t count);
KVSHARED_API std::int32_t osPathResolve(OS_PATH* path, void* argument);
KVSHARED_API std::int32_t osPathDestroy(OS_PATH* path);

// Formats with the window-text formatter (at most 1023 units) and writes the
// text without its terminator: the bytes written, or -1.
KVSHARED_API std::int32_t os_vfprintf(kvp::HFILE file, const char16_t* format, va_list args);
KVSHARED_API std::int32_t _os_fprintf(kvp::HFILE file, const char16_t* format, ...);

// Shortens text in place to fit width device units (at most 258 units).
KVSHARED_API void osFitTextArea(kvp::HDC dc, std::int32_t width, char16_t* text);
// The same with a window's font and width; the device-context release result.
KVSHARED_API std::int32_t osFitTextCtrl(kvp::HWND window, char16_t* text);

}  // extern "C"

namespace kvshared::paths {

// The drawing services that fitting a text needs, behind a seam: until the
// drawing layer exists nothing is measured (texts stay as they are), and
// tests install a fake.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // The width of count units of text, or a negative value on failure.
  virtual std::int32_t text_width(kvp::HDC dc, const char16_t* text, std::int32_t count) = 0;
  virtual kvp::HDC get_dc(kvp::HWND window) = 0;
  virtual std::int32_t release_dc(kvp::HWND window, kvp::HDC dc) = 0;
  // The font a window draws with (its answer to WM_GETFONT).
  virtual void* window_font(kvp::HWND window) = 0;
  // Selects a font into the device context and returns the one it replaces.
  virtual void* select_font(kvp::HDC dc, void* font) = 0;
  // The width of the window's client rectangle.
  virtual std::int32_t client_width(kvp::HWND window) = 0;
};

// Installs the services (null restores the default) and returns the previous.
TextMeasure* set_text_measure(TextMeasure* measure);
TextMeasure& text_measure();

}  // namespace kvshared::paths
