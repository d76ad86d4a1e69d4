#pragma once
// Ready-made property pages for a pointer, a drag icon and an icon, and the
// resource-name dialog that their Browse buttons open.
#include <cstdint>
#include <string>

#include "base/export.h"
#include "platform/user/user.h"

struct kvstg_context;
namespace kvp::gdi {
struct LogFont;
}

struct KVFontSheetData {
  std::int32_t helpTopic;
  std::uint32_t background;  // a colour value of the colour lists; in and out
  std::uint32_t flags;       // 0x1 printer fonts, 0x2 screen fonts, 0x8 text colour, 0x10 background, 0x20
                             // "Transparent", 0x40 read-only, 0x80 strike-out, 0x100 underline, 0x200 size,
                             // 0x400 style fixed
  std::uint32_t textColor;   // in and out
  kvp::gdi::LogFont* font;   // in and out; lfHeight holds minus the size in points
  kvstg_context* context;
  std::intptr_t owner;
  std::intptr_t unused;
  std::int32_t (*apply)(KVFontSheetData* data);  // non-zero accepts the values
};

struct KVPointerSheetData {
  char16_t name[260];  // in and out
  std::int32_t helpTopic;
  std::int32_t unused;
  kvstg_context* context;
  std::intptr_t owner;  // first argument of the help call; no help when 0
  std::intptr_t unused2;
  std::int32_t (*apply)(KVPointerSheetData* data);
};

struct KVDragDropSheetData {
  std::int32_t dragAuto;  // in and out
  char16_t name[260];     // in and out
  std::int32_t helpTopic;
  std::uint32_t flags;  // 0x2 "Drag Auto" box, 0x4 icons, 0x8 stock list disabled, 0x10 stock list hidden
  kvstg_context* context;
  std::intptr_t owner;
  std::intptr_t unused;
  std::int32_t (*apply)(KVDragDropSheetData* data);
};

// The record an owner value of the icon page points to, as far as the page
// reads it: the application's block, whose UTF-16 text from byte 512 is the
// name of the application's icon.
struct KVPageOwner {
  std::int32_t words[9];
  const void* application;
};

extern "C" {

KVSHARED_API std::intptr_t KV_FontSheetProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                            kvp::LPARAM lParam);
KVSHARED_API kvp::LRESULT KV_FontSheetSubClass(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                               kvp::LPARAM lParam);
KVSHARED_API std::intptr_t KV_PointerSheetProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                               kvp::LPARAM lParam);
KVSHARED_API std::intptr_t KV_DragDropSheetProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                                kvp::LPARAM lParam);
// Non-zero when a file was chosen; the buffer then holds it.
KVSHARED_API std::int32_t KV_GetResourceName(std::intptr_t owner, kvp::HWND parent, std::int32_t kind, char16_t* file,
                                             std::int32_t size, std::int32_t helpTopic);
KVSHARED_API kvp::LRESULT KV_GetResourceNameSubProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                                    kvp::LPARAM lParam);
KVSHARED_API std::intptr_t KV_GetResourceNameProc(kvp::HWND dialog, std::uint32_t message, std::uintptr_t wParam,
                                                  std::intptr_t lParam);

}  // extern "C"

namespace kvshared::pages {

// What the resource-name dialog is opened with for a kind and the caller's text.
struct ResourceRequest {
  std::u16string title;
  std::u16string filter;  // alternatives separated by terminators
  std::uint32_t flags = 0;
  std::u16string folder;  // empty: none
  std::u16string file;    // the name the dialog starts with
};
ResourceRequest resource_request(std::int32_t kind, const char16_t* text);

// The system cursor of a stock pointer name ("SizeWE!", any case), 0 when none.
std::uintptr_t stock_cursor(const std::u16string& name);
// The system icon of a stock icon name; 0 for "None!" or an unknown name, 1 for "Application!".
std::uintptr_t stock_icon(const std::u16string& name);
// The icon the icon page previews for a name: a stock icon (shared), an icon
// file loaded for the call (*owned: the caller destroys it), and for
// "Application!" the application's icon named by the owner record; null for
// "None!", an unknown name, a missing block or a block naming "Application!".
kvp::HICON preview_icon(std::intptr_t owner, const std::u16string& name, kvstg_context* context, kvp::HWND window,
                        bool* owned);

}  // namespace kvshared::pages
