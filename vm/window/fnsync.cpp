// Write-backs of what the user changed in a native window, and the
// notification reports of controls to their window.
#include "vm/window/fnsync.h"

#include "platform/user/controls/controls.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnseams.h"

namespace {

using kvvm::fn::seams;

constexpr std::uint32_t kWindowStateAttr = 23;
constexpr std::uint32_t kThirdStateAttr = 31;
constexpr std::uint32_t kComboTextAttr = 27;
constexpr std::int32_t kToUnitsX = 1, kToUnitsY = 2, kToPixelsX = 3, kToPixelsY = 4;

// The record of a window and its session, when it has an object.
struct Target {
  CTLDATA* record;
  ob_this* session;
  explicit operator bool() const { return record && session; }
};
Target target(kvp::HWND window) {
  CTLDATA* r = FN_GetCtlData(window);
  if (!r || !r->object) return {nullptr, nullptr};
  return {r, FN_WndGetTaskContext(window)};
}

void set_long(const Target& t, std::uint32_t attr, std::int32_t value) {
  ob_set_long_field(t.session, t.record->object, attr, value);
}
void set_int(const Target& t, std::uint32_t attr, std::int32_t value) {
  ob_set_int_field(t.session, t.record->object, attr, static_cast<std::int16_t>(value));
}

}  // namespace

extern "C" {

void FN_WndSyncPosition(kvp::HWND window, std::uint32_t xAttr, std::uint32_t yAttr) {
  const Target t = target(window);
  if (!t) return;
  kvp::usr::Rect rect{};
  if (!kvp::usr::get_window_rect(window, &rect)) return;
  kvp::usr::Point corner{rect.left, rect.top};
  kvp::HWND parent = kvp::usr::get_parent(window);
  const bool child = (static_cast<std::uint32_t>(kvp::usr::get_window_long(window, kvp::GWL_STYLE)) & kvp::WS_CHILD) != 0;
  if (child && parent) kvp::usr::map_window_points(nullptr, parent, &corner, 1);
  const auto& sm = seams();
  std::int32_t x = sm.convert_units(corner.x, kToUnitsX);
  std::int32_t y = sm.convert_units(corner.y, kToUnitsY);
  CTLDATA* parentRecord = parent ? FN_GetCtlData(parent) : nullptr;
  void* toolbars = nullptr;
  if (!parentRecord || parentRecord->classId == FN_CLASS_WINDOW) {
    toolbars = sm.toolbar_from_window(t.session, parent ? parent : window);
  }
  if (toolbars && sm.toolbar_relayout(toolbars)) {
    // A move made by the toolbar layout itself: the script's position stands.
    if (FN_WndKind(t.record) != 4) return;
  } else if (toolbars && parentRecord) {
    std::int32_t left = 0, top = 0;
    sm.toolbar_offsets(toolbars, parent, &left, &top);
    x = sm.convert_units(sm.convert_units(x, kToPixelsX) - left, kToUnitsX);
    y = sm.convert_units(sm.convert_units(y, kToPixelsY) - top, kToUnitsY);
  }
  set_long(t, xAttr, x);
  set_long(t, yAttr, y);
}

void FN_WndSyncSize(kvp::HWND window, std::uint32_t widthAttr, std::uint32_t heightAttr) {
  const Target t = target(window);
  kvp::usr::Rect rect{};
  if (!t || !kvp::usr::get_window_rect(window, &rect)) return;
  set_long(t, widthAttr, seams().convert_units(rect.right - rect.left, kToUnitsX));
  set_long(t, heightAttr, seams().convert_units(rect.bottom - rect.top, kToUnitsY));
}

void FN_WndSyncVisible(kvp::HWND window, std::uint32_t attr, std::int32_t visible) {
  const Target t = target(window);
  if (!t) return;
  kvvm::fn::set_bits(t.record->style, kvp::WS_VISIBLE, visible != 0);
  set_int(t, attr, visible ? 1 : 0);
}

void FN_WndSyncState(kvp::HWND window, std::uint32_t sizeType) {
  const Target t = target(window);
  if (!t) return;
  set_int(t, kWindowStateAttr, sizeType == kvp::SIZE_MINIMIZED ? 1 : sizeType == kvp::SIZE_MAXIMIZED ? 2 : 0);
}

void FN_CtlSyncCheck(kvp::HWND control, std::uint32_t attr, std::int32_t check) {
  const Target t = target(control);
  if (!t) return;
  set_int(t, attr, check);
  if (t.record->classId == FN_CLASS_CHECKBOX) set_int(t, kThirdStateAttr, check == 2 ? 1 : 0);
}

void FN_CtlSyncText(kvp::HWND control, const char16_t* text, std::uint32_t attr) {
  const Target t = target(control);
  if (!t) return;
  // The record points at the attribute's own copy, as it does after the
  // attribute readers: one text, owned by the object.
  const char16_t* now = kvvm::fn::set_text(t.session, t.record->object, attr, text ? text : u"");
  if (now) t.record->text = const_cast<char16_t*>(now);
}

void FN_CtlSyncComboText(kvp::HWND control, const char16_t* text) {
  const Target t = target(control);
  if (t) kvvm::fn::set_text(t.session, t.record->object, kComboTextAttr, text ? text : u"");
}

kvp::LRESULT FN_CtlNotifyCommand(kvp::HWND control, std::uint32_t code) {
  const auto id = static_cast<std::uint32_t>(kvp::usr::get_window_long(control, kvp::GWL_ID)) & 0xFFFF;
  return kvp::usr::send_message(kvp::usr::get_parent(control), kvp::WM_COMMAND,
                                static_cast<kvp::WPARAM>(id | ((code & 0xFFFF) << 16)),
                                reinterpret_cast<kvp::LPARAM>(control));
}

void FN_CtlNotifyIfModified(kvp::HWND control, kvp::HWND edit, std::uint32_t code) {
  if (!kvp::usr::send_message(edit, kvp::EM_GETMODIFY, 0, 0)) return;
  kvp::usr::send_message(edit, kvp::EM_SETMODIFY, 0, 0);
  FN_CtlNotifyCommand(control, code);
}

}  // extern "C"
