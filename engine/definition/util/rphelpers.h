#pragma once
// Small services the engine shares: walking a report's object definitions,
// colour values with system-colour flags, whole files, character
// replacement in texts, sorted name tables, the top-level window of a
// window, and the hourglass guard of long operations.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "engine/definition/rprecords.h"
#include "platform/gdi/types.h"
#include "platform/ui/input.h"
#include "platform/user/user.h"

// Calls the callback for the object definitions of the report's bands
// (foreground, headers, detail, footer, summary, each group's header and
// trailer, background; each band in list order), only those of the kind
// when it is not 0. The first object for which the callback answers
// non-zero, or none.
using RPObjectCallback = std::int32_t (*)(RPInstance* instance, RPObjectDef* object, void* user);
RPObjectDef* rpForEachObject(RPInstance* instance, void* user, RPObjectCallback callback, std::int16_t kind);

// The same walk over each band's hit-test list; the object lists are the
// hit-test lists until the object model keeps lists of its own.
RPObjectDef* rpForEachHitObject(RPInstance* instance, void* user, RPObjectCallback callback, std::int16_t kind);

// Colour values: the low 24 bits are RGB unless a flag picks a colour of
// the system (bit 30 or 29 the window background, 28 the application
// workspace, 26 the button face, 25 the window text, 27 the system colour
// of the low 16 bits; indexes above 127 are the engine's own colours).
inline constexpr std::uint32_t RP_COLOR_BUTTONFACE = 1u << 26;
inline constexpr std::uint32_t RP_COLOR_WINDOWTEXT = 1u << 25;
inline constexpr std::uint32_t RP_COLOR_SYSTEM = 1u << 27;
inline constexpr std::uint32_t RP_COLOR_APPWORKSPACE = 1u << 28;
inline constexpr std::uint32_t RP_COLOR_WINDOW = 1u << 29;
std::uint32_t rpResolveColor(std::uint32_t color);

// The whole file as a block of the instance's pool: its byte count (32-bit)
// and the bytes; none for a missing or empty file or a short read.
void* rpReadWholeFile(RPInstance* instance, const char16_t* path);
// 1 when every byte was written to a new file, else 0.
std::int32_t rpWriteWholeFile(RPInstance* instance, const char16_t* path, const void* bytes, std::uint32_t count);

// A new text in the context's default pool with every occurrence of the
// character replaced by the replacement (which may be empty); none when the
// pool refuses.
char16_t* rpStrReplaceChar(kvstg_context* storage, const char16_t* text, char16_t character,
                           const char16_t* replacement);

// A sorted name table: entries sorted by text without regard to case.
struct RPNameEntry {
  const char16_t* text;
  std::int16_t value;
};
// The value of the entry whose text matches without regard to case, or -1.
std::int16_t rpTableSearch(const char16_t* text, const RPNameEntry* table, std::int32_t count);

// The outermost ancestor of the window; with stopAtPopup, the first window
// with the popup style on the way.
kvp::HWND rpGetTopLevelParent(kvp::HWND window, bool stopAtPopup);

// Lines drawn the engine's way: on a printer (printer set) as a pattern
// rectangle (a vertical line 1 pixel wide, a horizontal one 1 pixel high),
// on a screen with a one-pixel solid pen of the colour.
void rpDrawLine(RPInstance* instance, kvp::HDC dc, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                std::int32_t y2, kvp::COLORREF color, bool printer);
// The 20-byte record of the printer's pattern rectangle for a line.
void rpPatternRectRecord(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t out[20]);
// A dotted one-pixel line (vertical when y1 differs from y2).
void rpDrawDottedLine(RPInstance* instance, kvp::HDC dc, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                      std::int32_t y2);
// The focus rectangle, black on white; not while printing or previewing,
// nor when the instance hides it or paints without clipping.
void rpDrawFocusRect(RPInstance* instance, kvp::HDC dc, const kvp::gdi::Rect* rect);
// Stock objects selected back, then the context deleted or released.
void rpReleaseMemoryDC(kvp::HDC dc);
void rpReleaseWindowDC(kvp::HWND window, kvp::HDC dc);

// The text-drawing flag word for the alignment flags (bit 0 centred, bit 1
// right), by the "KVESCAPEMENTMODE" setting of section "KV" of the runtime's
// initialisation file (read once).
std::uint32_t rpGetEscapementMode(std::uint32_t alignment);

// Shows the hourglass (or another system cursor) while it lives; guards
// nest, and each puts back the cursor that was current when it began.
class RPCursor {
 public:
  explicit RPCursor(std::uintptr_t id = kvp::IDC_WAIT);
  virtual ~RPCursor();
  RPCursor(const RPCursor&) = delete;
  RPCursor& operator=(const RPCursor&) = delete;
  // The platform calls the guard makes.
  static kvp::HCURSOR SetCursor(kvp::HCURSOR cursor) { return kvp::usr::set_cursor(cursor); }
  static int ShowCursor(bool show) { return kvp::usr::show_cursor(show); }

 private:
  kvp::HCURSOR previous_;
};
