#pragma once
// The toolbar manager of a frame window (fn_toolthis): its toolbars and
// their shared positions, the docked bar windows along the four sides and
// the floating ones, the metrics and drawing objects they share, the text
// and tips modes, the label font, the layout of the frame's client area
// around the docked bars (deferred to the next paint of a bar), and the
// toolbar sets of an MDI frame's sheets; the toolbars (fn_toolgroup) and
// their items (fn_toolitem).
//
// Toolbar and item ids that name nothing are answered with 0, null or -1,
// never with an error. Everything runs on the frame's thread.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/containers/shlist.h"
#include "base/render/menu/menurecords.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
struct kvstg_context;
class OB_OBJECT;

// Notification codes to the frame (WM_COMMAND, the code in the high word).
enum : std::uint16_t {
  FN_TBN_SHOWN = 100, FN_TBN_HIDDEN = 101, FN_TBN_LEFT = 102, FN_TBN_RIGHT = 103, FN_TBN_TOP = 104,
  FN_TBN_BOTTOM = 105, FN_TBN_FLOATMOVED = 106, FN_TBN_TEXT = 110, FN_TBN_TIPS = 113
};
// Kinds of toolbars and alignments.
enum : std::uint16_t { FN_TB_FRAMEBAR = 1000, FN_TB_SHEETBAR = 1001 };
enum : std::uint16_t { FN_TB_LEFT = 0, FN_TB_TOP = 1, FN_TB_RIGHT = 2, FN_TB_BOTTOM = 3, FN_TB_FLOAT = 4 };

#pragma pack(push, 1)
// The description of a toolbar (exported interface, no gaps).
struct fn_toolgroupinfo {
  std::uint16_t kind;
  std::uint16_t index;
  kvp::HWND owner;
  std::int32_t visible;
  std::uint16_t alignment;
  std::uint16_t lastDocked;
  std::int32_t offset;
  std::int32_t row;  // negative: the next free row
  std::int32_t floatRect[4];
  const char16_t* caption;
  std::uint16_t flags;
  std::int32_t userData;
};
// The description of a control item (exported interface, no gaps).
struct fn_toolctlinfo {
  std::uint16_t kind;
  std::uint16_t id;
  const char16_t* className;
  std::uint32_t style;
  std::int32_t width;
  std::int32_t height;
  std::uint16_t currentId;
  std::int32_t dropDownData[2];
};
#pragma pack(pop)

extern "C" {

// ---- The manager ----
KVVM_API fn_toolthis* FN_ToolBarInit(kvstg_context* storage, ob_this* task, kvp::HWND window, std::int32_t bottomReserve);
// A manager whose window is its one bar, showing every toolbar (the window
// needs a pointer-wide first window field); its task context carries only
// the storage and this library.
KVVM_API fn_toolthis* FN_ToolBarInitForMenuPainter(kvp::HWND window, kvstg_context* storage);
KVVM_API void FN_ToolBarUninit(fn_toolthis* tb);
KVVM_API void FN_ToolBarCreateRenderer(ob_this* session, OB_OBJECT* menu, fn_toolthis* tb);
// The contemporary renderer that a menu asks for (toolbarstyle 1), made
// for the manager but not yet drawing for it; null for the classic look.
KVVM_API KVContempToolBar* FN_ToolBarMakeRenderer(ob_this* session, OB_OBJECT* menu, fn_toolthis* tb);
// The colours of a menu's toolbars given to the manager's renderer (none
// without one), and every window of its toolbars repainted.
KVVM_API void FN_ToolBarApplyColors(ob_this* session, OB_OBJECT* menu, fn_toolthis* tb);
// The manager draws with the renderer (null: the classic look) and hands
// back the one it had, which the caller then owns.
KVVM_API KVContempToolBar* FN_ToolBarSwapRenderer(fn_toolthis* tb, KVContempToolBar* renderer);
KVVM_API void FN_ToolBarSetFrame(fn_toolthis* tb, kvp::HWND frame);
KVVM_API void FN_ToolBarActivate(fn_toolthis* tb, std::int32_t active);
KVVM_API void FN_ToolBarBorderSpace(fn_toolthis* tb, kvp::gdi::Rect* out);
KVVM_API void FN_ToolBarShowText(fn_toolthis* tb, std::int32_t show);
KVVM_API void FN_ToolBarShowTips(fn_toolthis* tb, std::int32_t show);
KVVM_API std::int32_t FN_ToolBarTextMode(fn_toolthis* tb);
KVVM_API std::int32_t FN_ToolBarTipsMode(fn_toolthis* tb);
KVVM_API kvp::HWND FN_ToolBarTipsControl(fn_toolthis* tb);
KVVM_API void FN_ToolBarSetFlags(fn_toolthis* tb, std::uint16_t bits);
KVVM_API void FN_ToolBarSetDropDown(fn_toolthis* tb, kvp::HWND window);
KVVM_API void FN_ToolBarSetFont(fn_toolthis* tb, const char16_t* face, std::int32_t height, kvp::HBITMAP picture,
                                const char16_t* sample);
KVVM_API void FN_ToolBarSize(fn_toolthis* tb, std::uint32_t flags);
KVVM_API void FN_ToolBarSizeRect(fn_toolthis* tb, std::uint32_t flags, const kvp::gdi::Rect* rect);
KVVM_API void FN_ToolBarSizeFloat(fn_toolthis* tb, std::uint16_t id);
KVVM_API void FN_ToolSetActivate(fn_toolthis* tb, kvp::HWND owner, std::int32_t isFrame);
KVVM_API void FN_ToolSetDestroy(fn_toolthis* tb, kvp::HWND owner);
KVVM_API void FN_ToolBarRequestLayout(fn_toolthis* tb);
KVVM_API void FN_ToolBarFrameArea(fn_toolthis* tb, kvp::gdi::Rect* out);
KVVM_API kvp::HWND FN_ToolBarFindByCaption(fn_toolthis* tb, const char16_t* caption);
KVVM_API kvp::HWND FN_ToolBarFindSide(fn_toolthis* tb, std::uint16_t alignment);
KVVM_API void FN_ToolBarSysColors(kvp::HWND bar);
// The manager of a window (its record's run-time block), null when none.
KVVM_API fn_toolthis* FN_ToolBarFromWnd(kvp::HWND window);
// The procedure shared by the docked and floating bar windows.
KVVM_API kvp::LRESULT FN_ToolBarBarProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                        kvp::LPARAM lParam);
// The room of the toolbars docked at the left and at the top of a window.
KVVM_API void FN_ToolBarGetOffsets(fn_toolthis* tb, kvp::HWND window, std::int32_t* x, std::int32_t* y);

// ---- Toolbars ----
KVVM_API std::uint16_t FN_ToolGroupCreate(fn_toolthis* tb, const fn_toolgroupinfo* info);
KVVM_API void FN_ToolGroupDestroy(fn_toolthis* tb, std::uint16_t id);
KVVM_API void FN_ToolGroupEnable(fn_toolthis* tb, std::uint16_t id, std::int32_t enable);
KVVM_API kvp::HWND FN_ToolGroupFind(fn_toolthis* tb, std::uint16_t id);
KVVM_API std::uint16_t FN_ToolGroupFirst(fn_toolthis* tb);
KVVM_API std::uint16_t FN_ToolGroupNext(fn_toolthis* tb);
KVVM_API void FN_ToolGroupInfo(fn_toolthis* tb, std::uint16_t id, fn_toolgroupinfo* out);
KVVM_API void FN_ToolGroupMove(fn_toolthis* tb, std::uint16_t id, std::uint16_t alignment);
KVVM_API void FN_ToolGroupMoveTo(fn_toolthis* tb, fn_toolgroup* group, std::uint16_t alignment, std::int32_t row,
                                 std::int32_t offset);
KVVM_API void FN_ToolGroupSetRow(fn_toolthis* tb, std::uint16_t id, std::int32_t row, std::int32_t offset,
                                 std::int32_t insert);
KVVM_API void FN_ToolGroupShow(fn_toolthis* tb, std::uint16_t id, std::int32_t show, std::int32_t notify);
KVVM_API std::int32_t FN_ToolGroupRemove(fn_toolthis* tb, std::uint16_t id);
KVVM_API void FN_ToolGroupReset(fn_toolthis* tb, std::uint16_t id);
KVVM_API void FN_ToolGroupSetCaption(fn_toolthis* tb, std::uint16_t id, const char16_t* caption);
KVVM_API void FN_ToolGroupSetClass(fn_toolthis* tb, std::uint16_t id, std::uint16_t kind);
KVVM_API void FN_ToolBarShiftRows(fn_toolthis* tb, fn_toolgroup* group, std::uint16_t alignment, std::int32_t row);

// ---- Items ----
KVVM_API fn_toolitem* FN_ToolItemAddBitmap(fn_toolthis* tb, std::uint16_t groupId, std::uint16_t id,
                                           const char16_t* text, kvp::HBITMAP bitmap);
KVVM_API fn_toolitem* FN_ToolItemAddControl(fn_toolthis* tb, std::uint16_t groupId, const fn_toolctlinfo* info,
                                            const char16_t* text);
KVVM_API std::int32_t FN_ToolItemSetState(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id, std::uint16_t state);
KVVM_API std::int32_t FN_ToolItemGetState(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id);
KVVM_API std::int32_t FN_ToolItemGetColor(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id);
KVVM_API std::int32_t FN_ToolItemDisabled(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id);
KVVM_API kvp::HWND FN_ToolItemHwndFirst(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id);
KVVM_API kvp::HWND FN_ToolItemHwndNext(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id);
KVVM_API void FN_ToolItemSetItem(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id, std::uint16_t newId,
                                 const char16_t* text);
KVVM_API void FN_ToolItemReplace(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id, std::uint16_t newId,
                                 const char16_t* text);
KVVM_API void FN_ToolItemSetColor(fn_toolthis* tb, kvp::HWND owner, std::uint16_t id, std::uint32_t colour);
KVVM_API void FN_ToolItemLoad(fn_toolthis* tb, fn_toolitem* item, std::uint16_t id);
KVVM_API std::uint32_t FN_ToolItemGetExtents(fn_toolthis* tb);
KVVM_API kvp::HBITMAP FN_ToolItemGetBitmap(fn_toolthis* tb, std::uint16_t stockId, const char16_t* label,
                                           kvp::HBITMAP bitmap);
KVVM_API std::int32_t FN_ToolItemListStock(fn_toolthis* tb, void* unused, kvp::HWND window, std::uint32_t message);
KVVM_API void FN_ToolBarInitMenu(fn_toolthis* tb, std::int32_t clearDown);

}  // extern "C"

namespace kvvm::toolbars {

// The bits the toolbar records keep, shared by every part of the manager.
namespace bits {
constexpr std::uint16_t kSeparator = 0xFFFF;  // an item id that stands for a separator
// An item's state.
constexpr std::uint16_t kDown = 1, kDisabled = 2, kChecked = 4, kMarked = 8, kArrowDown = 0x10, kChoiceDisabled = 0x20,
                        kHot = 0x40;
// A toolbar's flags.
constexpr std::uint16_t kExclusive = 2, kHasControls = 4, kNoErase = 8, kAdjacent = 0x10, kNeedsLayout = 0x20;
// The manager's flags.
constexpr std::uint16_t kFlagSizeEvents = 2, kFlagText = 4, kFlagTips = 8, kFlagPending = 0x10, kFlagShared = 0x20;
}  // namespace bits

// What the manager asks of the parts around it, through seams that tests
// replace: docking a toolbar in its side's bar window (made when the side
// has none) or taking it out, laying out the toolbars inside one bar, the
// frame's room for its bars (sign -1 shrinks the frame, 1 grows it),
// showing or hiding a toolbar, the bar's order, the tips of a bar, a
// floating bar window, an item's stock picture, the state applied to an
// item (stored, its menu item told, repainted), an item's release and the
// current stock id of a command. The defaults call those parts.
// X(entry, type, default, kind); the defaults are tbmanager.cpp's.
#define KV_TB_SEAMS(X)                                                                                               \
  X(group_dock, void(fn_toolthis* tb, fn_toolgroup* group, bool enter), d_group_dock, KV_SEAM_REAL)                  \
  X(bar_layout, void(fn_toolthis* tb, kvp::HWND bar), d_bar_layout, KV_SEAM_REAL)                                    \
  X(frame_layout, void(fn_toolthis* tb, std::int32_t sign), d_frame_layout, KV_SEAM_REAL)                            \
  X(group_toggle, void(fn_toolthis* tb, fn_toolgroup* group, std::uint32_t options), d_group_toggle, KV_SEAM_REAL)   \
  X(bar_sort, void(fn_toolthis* tb, kvp::HWND bar), d_bar_sort, KV_SEAM_REAL)                                        \
  X(bar_tips, void(fn_toolthis* tb, kvp::HWND bar, bool add), d_bar_tips, KV_SEAM_REAL)                              \
  X(float_bar_create, kvp::HWND(fn_toolthis* tb, fn_toolgroup* group), float_bar_create, KV_SEAM_REAL)               \
  X(item_load_stock, void(fn_toolthis* tb, fn_toolitem* item, std::uint16_t id), d_item_load_stock, KV_SEAM_REAL)    \
  X(item_apply_state, void(fn_toolthis* tb, fn_toolgroup* group, fn_toolitem* item, std::uint16_t state),            \
    d_item_apply_state, KV_SEAM_REAL)                                                                                \
  X(item_free, void(fn_toolthis* tb, fn_toolitem* item), d_item_free, KV_SEAM_REAL)                                  \
  X(item_map, std::uint16_t(fn_toolthis* tb, std::uint16_t id), d_item_map, KV_SEAM_REAL)

struct ToolbarSeams {
  KV_TB_SEAMS(KV_SEAM_MEMBER)
};
const ToolbarSeams& default_toolbar_seams();
const ToolbarSeams* install_toolbar_seams(const ToolbarSeams* table);  // null restores the defaults

const ToolbarSeams& seams_of();

// Allocates a zeroed block from the manager's pool; frees one; a copy of a
// text (empty for none).
void* tb_alloc(fn_toolthis* tb, std::size_t bytes);
void tb_free(fn_toolthis* tb, void* block);
char16_t* tb_copy(fn_toolthis* tb, const char16_t* text);
// The toolbar of an id, null when none.
fn_toolgroup* tb_group(fn_toolthis* tb, std::uint16_t id);
// Whether the frame's toolbarvisible attribute is set (false without a task).
bool tb_toolbar_visible(fn_toolthis* tb);

// Walks the manager's toolbars (the list's cursor moves).
template <typename F>
void each_group(fn_toolthis* tb, F&& f) {
  if (!tb || !tb->groups) return;
  for (auto* g = static_cast<fn_toolgroup*>(shlist_get_first(tb->groups)); g;
       g = static_cast<fn_toolgroup*>(shlist_get_next(tb->groups))) {
    f(g);
  }
}
// Walks a toolbar's items (the list's cursor moves).
template <typename F>
void each_item(fn_toolgroup* g, F&& f) {
  if (!g->items) return;
  for (auto* i = static_cast<fn_toolitem*>(shlist_get_first(g->items)); i;
       i = static_cast<fn_toolitem*>(shlist_get_next(g->items))) {
    f(i);
  }
}
void tb_metrics(fn_toolthis* tb);
// The letter drawn on a colour drop-down's swatch for a colour that stands
// for a system colour, 0 for none.
char16_t colour_letter(std::uint32_t colour);
void tb_make_faces(fn_toolthis* tb);

}  // namespace kvvm::toolbars
