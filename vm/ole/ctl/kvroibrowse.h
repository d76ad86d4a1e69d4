#pragma once
// The OLE class browser: a tree of the classes registered on the machine
// under three roots (insertable objects, ActiveX controls, programmable
// objects), each class with its registry entries and, when it has a type
// library, its properties, events and functions as script declaration
// lines. The tree window belongs to the caller (a window of the development
// environment, or the "OLE Object Browser" dialog); the selected node gives
// the text to paste into a script. Everything runs on the thread that owns
// the tree, with one browser state per process.
#include <cstdint>

#include "base/controls/treeview/treeview.h"
#include "platform/user/user.h"
#include "vm/export.h"

// What every tree item carries: its flags and a zero-terminated text (the
// class identity for classes and categories, the member's name for
// members).
struct KVROI_BrowseItem {
  std::uint32_t flags;
  char16_t text[1];
};

inline constexpr std::uint32_t KVROI_BROWSE_ROOT = 0x001, KVROI_BROWSE_MEMBER = 0x002,
                               KVROI_BROWSE_FUNCTIONS = 0x010, KVROI_BROWSE_EVENTS = 0x020,
                               KVROI_BROWSE_PROPERTIES = 0x040, KVROI_BROWSE_CLASSINFO = 0x080,
                               KVROI_BROWSE_INSERTABLE = 0x100, KVROI_BROWSE_CONTROL = 0x200,
                               KVROI_BROWSE_PROGRAMMABLE = 0x400, KVROI_BROWSE_LOADED = 0x1000;
inline constexpr std::uint32_t KVROI_BROWSE_KINDS = 0x700;

// A request to open the tree at one class: the kind bit of its root with
// bit 0x2, and the class id text.
struct KVROI_BrowseFind {
  std::uint32_t flags;
  char16_t clsid[64];
};

// The browser dialog's template and its tree.
inline constexpr std::uint32_t KVROI_BROWSER_DIALOG = 32240;
inline constexpr std::uint32_t KVROI_BROWSER_TREE = 3107;
// The dialog command that shows the paste text of the selected node.
inline constexpr std::uint32_t KVROI_BROWSER_SHOWPASTE = 2134;

extern "C" {

// Empties the tree (and the second window, when given) and, with a keep
// flag of 0, builds the roots and the image list afresh: 0; with another
// keep flag nothing is built and 0xF055FF9D is answered; the layer's
// packed failure when it cannot be started.
KVVM_API std::uint32_t KVROI_FindListLoadTree(kvp::HWND tree, kvp::HWND second, std::int32_t keep,
                                              const KVROI_BrowseFind* find);
// Fills the children of a node the notification expands, once.
KVVM_API void KVROI_TreeViewExpand(kvp::HWND tree, std::int32_t, const NMTREEVIEWW* notification);
// The paste text of the selected node (kept until the next request or its
// release), or null.
KVVM_API const char16_t* KVROI_TreeViewGetPasteText(kvp::HWND tree, std::int32_t);
KVVM_API void KVROI_TreeViewFreePasteText(void);
// Frees every node's record, the image list and the paste text.
KVVM_API void KVROI_TreeViewCleanup(kvp::HWND tree, std::int32_t);
KVVM_API void KVROI_TreeViewPrintIt(std::int32_t, std::int32_t);

}  // extern "C"

namespace kvvm::ole {

// The "OLE Object Browser" dialog, opened at the class of the request when
// one is given: the dialog's result.
std::intptr_t KVROI_BrowseClasses(kvp::HWND owner, const KVROI_BrowseFind* find);

}  // namespace kvvm::ole
