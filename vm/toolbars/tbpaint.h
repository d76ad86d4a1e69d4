#pragma once
// Painting the bar windows of a frame and their items, in the classic
// three-dimensional look or through the frame's contemporary toolbar
// renderer; the look of an item by its state; the greyed and embossed
// disabled pictures; the small and split drop-down arrows; loading the
// pictures an item names (stock names, resources, bitmap, icon, ".png" and
// ".gif" files); the stock picture of a command id.
//
// The hot item (the one under the mouse) belongs to the thread: helper
// applications run their windows on threads of their own.
#include <cstdint>

#include "vm/toolbars/tbmanager.h"

extern "C" {

KVVM_API void FN_ToolBarPaint(kvp::HWND bar, kvp::HDC dc, std::int32_t topOffset);
KVVM_API void FN_ToolBarPaintItem(fn_toolthis* tb, fn_toolitem* item, kvp::HDC dc, kvp::HDC scratch, kvp::HDC mask);
KVVM_API void FN_ToolItemApplyState(fn_toolthis* tb, fn_toolitem* item, std::uint16_t state, kvp::HWND bar);
KVVM_API void FN_ToolBarClearHot(fn_toolitem* item);
// The label (flag non-zero) or the tip part of "label,tip"; the text
// itself when it has no comma, else a copy the caller frees (tb_free).
KVVM_API char16_t* FN_ToolItemTextPart(fn_toolthis* tb, const char16_t* text, std::int32_t label);
KVVM_API std::uint16_t FN_ToolItemMap(std::uint16_t id);
KVVM_API void FN_ToolItemLoadStock(fn_toolthis* tb, fn_toolitem* item, std::uint16_t id);
KVVM_API kvp::HBITMAP FN_ToolItemRenderStock(fn_toolthis* tb, kvp::HBITMAP bitmap, const char16_t* text);
// The normal (flag non-zero) or down picture file through the image loader
// (the application's libraries searched too), or 0; the late load of a
// ".png" picture at paint, kept in the item.
KVVM_API kvp::HBITMAP FN_ToolItemLoadImage(ob_this* task, fn_toolitem* item, std::int32_t normal);
KVVM_API kvp::HBITMAP FN_ToolItemEnsureImage(ob_this* task, fn_toolitem* item, std::int32_t normal);
// A stock ("name!") or file picture drawn as a button labelled "None".
KVVM_API void FN_ToolItemDrawStock(fn_toolthis* tb, kvp::HDC dc, std::int32_t x, std::int32_t y, const char16_t* name);
KVVM_API void FN_ToolItemLoadPictures(ob_this* task, fn_toolitem* item, kvp::HWND bar);
// Frees an item (taken out of its toolbar's list when it is there).
KVVM_API void FN_ToolItemFree(fn_toolthis* tb, fn_toolgroup* group, fn_toolitem* item);

}  // extern "C"

namespace kvvm::toolbars {

// The look of an item by its state and its current choice's (first match
// of: disabled 2, 34, 32, down 1, marked 8, checked 4, hot 64, else 0).
std::uint16_t item_look(const fn_toolitem* item);
// The hot item of this thread, its toolbar and bar window.
struct HotItem {
  fn_toolitem* item;
  fn_toolgroup* group;
  kvp::HWND bar;
  std::uintptr_t timer;
};
HotItem& hot_item();
// Frees an item's pictures, menu item reference, text, control and record.
void free_item_record(fn_toolthis* tb, fn_toolitem* item);

}  // namespace kvvm::toolbars
