#pragma once
// The tree-view control "KVTreeView32_100": the common-controls tree-view
// message protocol (wide forms) over an own item model. Item handles are
// 32-bit values handed out from a live table of the control, so that a handle
// kept in a 32-bit slot stays valid and a stale or foreign one is refused by
// every message.
#include <cstdint>

#include "base/export.h"
#include "platform/gdi/gdi.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

struct KVTreeItemTag;
using HTREEITEM = KVTreeItemTag*;

inline HTREEITEM kv_tree_handle(std::uint32_t v) { return reinterpret_cast<HTREEITEM>(static_cast<std::uintptr_t>(v)); }
inline const HTREEITEM TVI_ROOT = kv_tree_handle(0xFFFF0000u);
inline const HTREEITEM TVI_FIRST = kv_tree_handle(0xFFFF0001u);
inline const HTREEITEM TVI_LAST = kv_tree_handle(0xFFFF0002u);
inline const HTREEITEM TVI_SORT = kv_tree_handle(0xFFFF0003u);
inline char16_t* const LPSTR_TEXTCALLBACKW = reinterpret_cast<char16_t*>(static_cast<std::intptr_t>(-1));
constexpr std::int32_t I_IMAGECALLBACK = -1;
constexpr std::int32_t I_CHILDRENCALLBACK = -1;

constexpr std::uint32_t TV_FIRST = 0x1100;
constexpr std::uint32_t TVM_DELETEITEM = TV_FIRST + 1;
constexpr std::uint32_t TVM_EXPAND = TV_FIRST + 2;
constexpr std::uint32_t TVM_GETITEMRECT = TV_FIRST + 4;
constexpr std::uint32_t TVM_GETCOUNT = TV_FIRST + 5;
constexpr std::uint32_t TVM_GETINDENT = TV_FIRST + 6;
constexpr std::uint32_t TVM_SETINDENT = TV_FIRST + 7;
constexpr std::uint32_t TVM_GETIMAGELIST = TV_FIRST + 8;
constexpr std::uint32_t TVM_SETIMAGELIST = TV_FIRST + 9;
constexpr std::uint32_t TVM_GETNEXTITEM = TV_FIRST + 10;
constexpr std::uint32_t TVM_SELECTITEM = TV_FIRST + 11;
constexpr std::uint32_t TVM_GETEDITCONTROL = TV_FIRST + 15;
constexpr std::uint32_t TVM_GETVISIBLECOUNT = TV_FIRST + 16;
constexpr std::uint32_t TVM_HITTEST = TV_FIRST + 17;
constexpr std::uint32_t TVM_CREATEDRAGIMAGE = TV_FIRST + 18;
constexpr std::uint32_t TVM_SORTCHILDREN = TV_FIRST + 19;
constexpr std::uint32_t TVM_ENSUREVISIBLE = TV_FIRST + 20;
constexpr std::uint32_t TVM_SORTCHILDRENCB = TV_FIRST + 21;
constexpr std::uint32_t TVM_ENDEDITLABELNOW = TV_FIRST + 22;
constexpr std::uint32_t TVM_GETTOOLTIPS = TV_FIRST + 25;
constexpr std::uint32_t TVM_SETBKCOLOR = TV_FIRST + 29;
constexpr std::uint32_t TVM_SETTEXTCOLOR = TV_FIRST + 30;
constexpr std::uint32_t TVM_GETBKCOLOR = TV_FIRST + 31;
constexpr std::uint32_t TVM_GETTEXTCOLOR = TV_FIRST + 32;
constexpr std::uint32_t TVM_INSERTITEMW = TV_FIRST + 50;
constexpr std::uint32_t TVM_GETITEMW = TV_FIRST + 62;
constexpr std::uint32_t TVM_SETITEMW = TV_FIRST + 63;
constexpr std::uint32_t TVM_GETISEARCHSTRINGW = TV_FIRST + 64;
constexpr std::uint32_t TVM_EDITLABELW = TV_FIRST + 65;

constexpr std::uint32_t TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_EDITLABELS = 0x8,
                        TVS_DISABLEDRAGDROP = 0x10, TVS_SHOWSELALWAYS = 0x20;
constexpr std::uint32_t TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
                        TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
constexpr std::uint32_t TVIS_FOCUSED = 0x1, TVIS_SELECTED = 0x2, TVIS_CUT = 0x4, TVIS_DROPHILITED = 0x8,
                        TVIS_BOLD = 0x10, TVIS_EXPANDED = 0x20, TVIS_EXPANDEDONCE = 0x40,
                        TVIS_OVERLAYMASK = 0xF00, TVIS_STATEIMAGEMASK = 0xF000;
constexpr std::uint32_t TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3, TVE_COLLAPSERESET = 0x8000;
constexpr std::uint32_t TVC_UNKNOWN = 0, TVC_BYMOUSE = 1, TVC_BYKEYBOARD = 2;
constexpr std::uint32_t TVGN_ROOT = 0, TVGN_NEXT = 1, TVGN_PREVIOUS = 2, TVGN_PARENT = 3, TVGN_CHILD = 4,
                        TVGN_FIRSTVISIBLE = 5, TVGN_NEXTVISIBLE = 6, TVGN_PREVIOUSVISIBLE = 7,
                        TVGN_DROPHILITE = 8, TVGN_CARET = 9;
// Walks of the full order and the two ends.
constexpr std::uint32_t KV_TVGN_NEXTFULL = 100, KV_TVGN_PREVIOUSFULL = 101, KV_TVGN_LASTFULL = 102,
                        KV_TVGN_LASTVISIBLE = 105;
constexpr std::uint32_t TVSIL_NORMAL = 0, TVSIL_STATE = 2;
constexpr std::uint32_t TVHT_NOWHERE = 0x1, TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEMINDENT = 0x8,
                        TVHT_ONITEMBUTTON = 0x10, TVHT_ONITEMRIGHT = 0x20, TVHT_ONITEMSTATEICON = 0x40,
                        TVHT_ONITEM = 0x46, TVHT_ABOVE = 0x100, TVHT_BELOW = 0x200, TVHT_TORIGHT = 0x400,
                        TVHT_TOLEFT = 0x800;

constexpr std::uint32_t TVN_KEYDOWN = static_cast<std::uint32_t>(-412);
constexpr std::uint32_t TVN_SELCHANGINGW = static_cast<std::uint32_t>(-450);
constexpr std::uint32_t TVN_SELCHANGEDW = static_cast<std::uint32_t>(-451);
constexpr std::uint32_t TVN_GETDISPINFOW = static_cast<std::uint32_t>(-452);
constexpr std::uint32_t TVN_SETDISPINFOW = static_cast<std::uint32_t>(-453);
constexpr std::uint32_t TVN_ITEMEXPANDINGW = static_cast<std::uint32_t>(-454);
constexpr std::uint32_t TVN_ITEMEXPANDEDW = static_cast<std::uint32_t>(-455);
constexpr std::uint32_t TVN_BEGINDRAGW = static_cast<std::uint32_t>(-456);
constexpr std::uint32_t TVN_BEGINRDRAGW = static_cast<std::uint32_t>(-457);
constexpr std::uint32_t TVN_DELETEITEMW = static_cast<std::uint32_t>(-458);
constexpr std::uint32_t TVN_BEGINLABELEDITW = static_cast<std::uint32_t>(-459);
constexpr std::uint32_t TVN_ENDLABELEDITW = static_cast<std::uint32_t>(-460);
constexpr std::uint32_t KV_NM_CLICK = static_cast<std::uint32_t>(-2), KV_NM_DBLCLK = static_cast<std::uint32_t>(-3),
                        KV_NM_RETURN = static_cast<std::uint32_t>(-4), KV_NM_RCLICK = static_cast<std::uint32_t>(-5),
                        KV_NM_RDBLCLK = static_cast<std::uint32_t>(-6),
                        KV_NM_SETFOCUS = static_cast<std::uint32_t>(-7),
                        KV_NM_KILLFOCUS = static_cast<std::uint32_t>(-8);

struct TVITEMW {
  std::uint32_t mask;
  HTREEITEM hItem;
  std::uint32_t state;
  std::uint32_t stateMask;
  char16_t* pszText;
  std::int32_t cchTextMax;
  std::int32_t iImage;
  std::int32_t iSelectedImage;
  std::int32_t cChildren;
  kvp::LPARAM lParam;
};

struct TVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMW item;
};

struct TVHITTESTINFO {
  kvp::gdi::Point pt;
  std::uint32_t flags;
  HTREEITEM hItem;
};

using PFNTVCOMPARE = std::int32_t (*)(kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM data);
struct TVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  kvp::LPARAM lParam;
};

struct NMTREEVIEWW {
  kvp::NmHdr hdr;
  std::uint32_t action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  kvp::gdi::Point ptDrag;
};

struct NMTVDISPINFOW {
  kvp::NmHdr hdr;
  TVITEMW item;
};

struct NMTVKEYDOWN {
  kvp::NmHdr hdr;
  std::uint16_t wVKey;
  std::uint32_t flags;
};

namespace kvshared::treeview {

bool KVTreeView_Register();
void KVTreeView_Unregister();

kvp::LRESULT KVTreeProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
kvp::LRESULT KVTreeEditProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

// ExpandAll's walk below `top` by direct calls, from the item *at on, for as
// long as only the control's own procedure would see the messages it stands
// for. kNothing: nothing done, the item at *at goes by messages; kExpanded:
// the item at *at has had its expand step and the walk goes on by messages
// from it; kDone: the walk is over.
enum class ExpandStep { kNothing, kExpanded, kDone };
ExpandStep expand_walk(kvp::HWND window, HTREEITEM top, HTREEITEM* at);

}  // namespace kvshared::treeview

// Exported helpers; they work on the control through its messages, or by
// direct calls that do the same where nobody else would see the messages.
KVSHARED_API kvp::LRESULT KVTreeView_ExpandAll(kvp::HWND window, HTREEITEM item);
KVSHARED_API std::int32_t KVTreeView_GetLevel(kvp::HWND window, HTREEITEM item);
KVSHARED_API kvp::LRESULT KVTreeView_SetIntegralHeight(kvp::HWND window);
KVSHARED_API kvp::LRESULT KVTreeView_SortAllCB(kvp::HWND window, const TVSORTCB* block);
