// The colours of native controls.
#include "vm/window/fncolor.h"

#include "base/controls/editmask/editmask.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/input.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnseams.h"

namespace {

constexpr std::uint32_t kTransparent = 0x20000000u;

// The brush in a field of the record's run-time block, null without one.
kvp::HBRUSH run_brush(const CTLDATA* r, int field) {
  if (!r->runData) return nullptr;
  return reinterpret_cast<kvp::HBRUSH>(static_cast<const std::uintptr_t*>(r->runData)[field]);
}
kvp::HBRUSH null_brush() { return static_cast<kvp::HBRUSH>(kvp::gdi::get_stock_object(kvp::NULL_BRUSH)); }
bool is_dropdown(std::uint32_t c) { return c == FN_CLASS_DROPDOWNLISTBOX || c == FN_CLASS_DROPDOWNPICTURELISTBOX; }

bool colored(std::uint32_t c) {
  switch (c) {
    case FN_CLASS_STATICTEXT: case FN_CLASS_STATICHYPERLINK: case FN_CLASS_CHECKBOX: case FN_CLASS_RADIOBUTTON:
    case FN_CLASS_COMMANDBUTTON: case FN_CLASS_PICTUREBUTTON: case FN_CLASS_GROUPBOX: case FN_CLASS_DROPDOWNLISTBOX:
    case FN_CLASS_DROPDOWNPICTURELISTBOX: case FN_CLASS_LISTBOX: case FN_CLASS_PICTURELISTBOX: case FN_CLASS_LISTVIEW:
    case FN_CLASS_TREEVIEW: case FN_CLASS_TAB: case FN_CLASS_SINGLELINEEDIT: case FN_CLASS_MULTILINEEDIT:
    case FN_CLASS_EDITMASK: case FN_CLASS_MONTHCALENDAR: case FN_CLASS_DATEPICKER: case FN_CLASS_ANIMATION:
      return true;
    default: return false;
  }
}
bool edit_like(std::uint32_t c) {
  return is_dropdown(c) || c == FN_CLASS_EDITMASK || c == FN_CLASS_MULTILINEEDIT || c == FN_CLASS_SINGLELINEEDIT ||
         c == FN_CLASS_DATEPICKER || c == FN_CLASS_LISTVIEW || c == FN_CLASS_TREEVIEW;
}
bool parent_colored(std::uint32_t c) {
  return c == FN_CLASS_COMMANDBUTTON || c == FN_CLASS_PICTUREBUTTON || c == FN_CLASS_ANIMATION;
}

}  // namespace

extern "C" kvp::HBRUSH FN_CtlColor(ob_this*, CTLDATA* r, kvp::HDC dc) {
  if (!r || !colored(r->classId)) return nullptr;
  const std::uint32_t kind = r->classId;
  auto rgb = [](std::uint32_t c) { return kvvm::fn::seams().color_to_rgb(c) & 0xFFFFFFu; };
  kvp::HBRUSH brush = nullptr;
  const bool disabled = kvvm::fn::version4() && r->hwnd && !kvp::usr::is_window_enabled(r->hwnd) && edit_like(kind);
  if (!disabled) {
    if (!(r->backColor & kTransparent)) {
      kvp::gdi::set_bk_color(dc, rgb(r->backColor));
      if (kind == FN_CLASS_EDITMASK && r->hwnd) KVE_SetSpinBkColor(r->hwnd, rgb(r->backColor));
      if (r->hBackBrush) {
        kvp::gdi::Point origin{0, 0};
        kvp::usr::client_to_screen(r->hwnd, &origin);
        kvp::gdi::set_brush_org_ex(dc, origin.x, origin.y, nullptr);
        brush = r->hBackBrush;
      }
    } else {
      bool select = true;
      switch (kind) {
        case FN_CLASS_SINGLELINEEDIT:
        case FN_CLASS_MULTILINEEDIT:
        case FN_CLASS_EDITMASK:
          brush = run_brush(r, 0);
          break;
        case FN_CLASS_RADIOBUTTON:
        case FN_CLASS_LISTBOX:
        case FN_CLASS_PICTURELISTBOX:
          brush = run_brush(r, 4);
          break;
        case FN_CLASS_CHECKBOX:
          brush = run_brush(r, 0);
          break;
        case FN_CLASS_DROPDOWNLISTBOX:
        case FN_CLASS_DROPDOWNPICTURELISTBOX:
          if (r->runData) {
            const auto* run = static_cast<const std::uintptr_t*>(r->runData);
            brush = reinterpret_cast<kvp::HBRUSH>(run[4] == kvp::WM_CTLCOLOREDIT ? run[5] : run[7]);
          }
          break;
        default:
          brush = null_brush();
          select = false;
      }
      if (!brush && (kind == FN_CLASS_RADIOBUTTON || kind == FN_CLASS_LISTBOX || kind == FN_CLASS_PICTURELISTBOX ||
                     kind == FN_CLASS_CHECKBOX)) {
        brush = null_brush();
        select = false;
      }
      if (brush && select) kvp::gdi::select_object(dc, brush);
      kvp::gdi::set_bk_mode(dc, kvp::TRANSPARENT);
    }
  }
  if (!parent_colored(kind)) {
    kvp::gdi::set_text_color(dc, (r->textColor & kTransparent) ? kvp::gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)
                                                               : rgb(r->textColor));
  }
  return brush;
}

kvp::HBRUSH FN_CtlColorMessage(kvp::HWND first, kvp::HWND second, kvp::HDC dc, std::uint32_t message) {
  kvp::HWND window = first ? first : second;
  CTLDATA* r = FN_GetCtlData(window);
  if (!r && window) {
    // The drop-down list of a combo box is no child of it: the combo is the
    // window just above the list's top-left corner.
    kvp::gdi::Rect box{};
    kvp::usr::get_window_rect(window, &box);
    kvp::HWND above = kvp::usr::window_from_point(kvp::gdi::Point{box.left, box.top - 1});
    CTLDATA* combo = FN_GetCtlData(above);
    if (combo && is_dropdown(combo->classId)) {
      r = combo;
      window = above;
    }
  }
  if (!r) return nullptr;
  bool parentColors = parent_colored(r->classId);
  if (is_dropdown(r->classId)) {
    if (r->runData) static_cast<std::uintptr_t*>(r->runData)[4] = message;
    if (!kvvm::fn::version4() && !first && (r->style & 3u) == 2u) parentColors = true;
  }
  const CTLDATA* parent = parentColors ? FN_GetCtlData(kvp::usr::get_parent(window)) : nullptr;
  const kvp::HBRUSH keptBrush = r->hBackBrush;
  const std::uint32_t keptColor = r->backColor;
  if (parent) {
    r->hBackBrush = parent->hBackBrush;
    r->backColor = parent->backColor;
  }
  kvp::HBRUSH brush = FN_CtlColor(FN_WndGetTaskContext(window), r, dc);
  r->hBackBrush = keptBrush;
  r->backColor = keptColor;
  return brush;
}
