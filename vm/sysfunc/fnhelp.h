#pragma once
// Opening an application's help: the older help format through the
// platform's help viewer, compiled HTML help (".chm", ".htm", ".html")
// through the HTML Help module "hhctrl.ocx", loaded by name on first need.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

extern "C" {

// ShowHelp(file, helpcommand [, data]): 1 when the help opened, -1 when not.
KVVM_API std::int32_t fnShowHelp(ob_this* s, std::uint32_t argCount);
// ShowPopupHelp(file, control, contextid): 1 when the pop-up opened.
KVVM_API std::int32_t fnShowPopupHelp(ob_this* s, std::uint32_t argCount);

}  // extern "C"

namespace kvvm::sysfunc {

// HTML Help's entry: (owner window, file or null, command, data) -> the help
// window, or null.
using HtmlHelpEntry = kvp::HWND (*)(kvp::HWND owner, const char16_t* file, std::uint32_t command,
                                    std::uintptr_t data);

// Commands of HTML Help.
constexpr std::uint32_t kHhDisplayTopic = 0;
constexpr std::uint32_t kHhKeywordLookup = 13;
constexpr std::uint32_t kHhDisplayTextPopup = 14;
constexpr std::uint32_t kHhHelpContext = 15;

// The keyword lookup record HTML Help reads (cbStruct its size).
struct HhKeywordLink {
  std::int32_t cbStruct;
  std::int32_t reserved;
  const char16_t* keywords;
  const char16_t* url;
  const char16_t* messageText;
  const char16_t* messageTitle;
  const char16_t* window;
  std::int32_t indexOnFail;
};

// The pop-up record HTML Help reads (cbStruct its size).
struct HhPopup {
  std::int32_t cbStruct;
  kvp::HINSTANCE instance;
  std::uint32_t stringId;
  const char16_t* text;
  std::int32_t x;
  std::int32_t y;
  std::int32_t foreground;
  std::int32_t background;
  std::int32_t margins[4];
  const char16_t* font;
};

// The bound entry of HTML Help: the module loaded on first need (kept in the
// window layer's slot, which frees it at the last stop); null when the module
// or its entry is missing, and the load is tried again on the next request.
HtmlHelpEntry html_help();

}  // namespace kvvm::sysfunc
