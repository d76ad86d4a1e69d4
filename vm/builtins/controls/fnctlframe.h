#pragma once
// What the built-ins of the native controls share: the receiver and its
// control record, the arguments with their null flags, messages to the
// record's window, and the services the window layer calls too (the child
// of a class, the text-or-number argument).
//
// The frame of a handler: read the receiver and every argument; when any of
// them is null the result is null and nothing is done; without a control
// record (a control without a window) the result is the handler's default;
// otherwise the handler sends its messages.
#include <algorithm>
#include <cstdint>
#include <string>

#include "base/datetime/shtime.h"
#include "base/render/ctldata.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "vm/export.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/ottools.h"

struct ob_this;
class OB_OBJECT;

extern "C" {
// The first child of the window whose class name (at most 32 characters)
// equals the name given, ignoring case; null when none.
KVVM_API kvp::HWND FN_FindChildByClass(kvp::HWND window, const char16_t* className);
// The next argument: a string leaves its text in *text and answers true;
// any other type leaves the argument converted to a long in *number and
// answers false. *isNull is the argument's null flag.
KVVM_API bool fnArgIsString(ob_this* session, const char16_t** text, std::int32_t* number, bool* isNull);
}

namespace kvvm::ctl {

// Object attributes the built-ins keep in step.
enum : std::uint32_t {
  kDropDownText = 27,   // a drop-down list's text
  kProgressPosition = 17,
  kMaskDataType = 43,   // an edit mask's data type and mask
  kMask = 44,
  kPickerValue = 26,    // a date picker's date-time
};

// One call of a built-in on its receiver.
class Call {
 public:
  explicit Call(ob_this* s);

  ob_this* session() const { return s_; }
  OB_OBJECT* self() const { return self_; }
  // True when the receiver or an argument read so far was null.
  bool null() const { return null_; }
  // Marks the call null (an argument that names nothing).
  void set_null() { null_ = true; }

  // ---- Arguments, in order (each adds its null flag) ----
  const char16_t* text();
  std::int32_t integer();
  std::int32_t along();
  std::uint32_t ulong();
  bool boolean();
  // The next argument as it was passed (nothing read through it).
  sysfunc::Variable variable() { return sysfunc::variable_arg(s_); }
  // The text-or-number argument of the selection built-ins.
  bool text_or_number(const char16_t** text, std::int32_t* number);

  // The receiver's control record when it has a window; null otherwise.
  CTLDATA* record();
  kvp::HWND window() { return record() ? record()->hwnd : nullptr; }
  // A message to the record's window (0 without one).
  kvp::LRESULT send(std::uint32_t message, kvp::WPARAM w = 0, kvp::LPARAM l = 0);

  // ---- Results (each answers the 1 a handler returns) ----
  std::int32_t integer_result(std::int32_t v) { return sysfunc::int_result(s_, v); }
  std::int32_t long_result(std::int32_t v) {
    sysfunc::return_long(s_, v);
    return 1;
  }
  std::int32_t bool_result(bool v) {
    sysfunc::return_bool(s_, v);
    return 1;
  }
  std::int32_t text_result(std::u16string_view v) {
    sysfunc::return_text(s_, v);
    return 1;
  }
  std::int32_t null_result(std::uint16_t type = OT_INTEGER) { return sysfunc::null_result(s_, type); }

 private:
  ob_this* s_;
  OB_OBJECT* self_;
  CTLDATA* record_ = nullptr;
  bool looked_ = false;
  bool null_ = false;
};

// Stores a copy of a date-time record into a date, time or datetime
// variable (by its own type); false for another type or without memory.
bool assign_time(ob_this* s, const sysfunc::Variable& v, const SHTime& t);

// The item messages of a combo box or a list box.
struct ItemMessages {
  std::uint32_t count, length, text;
};
inline constexpr ItemMessages kComboItems{kvp::CB_GETCOUNT, kvp::CB_GETLBTEXTLEN, kvp::CB_GETLBTEXT};
inline constexpr ItemMessages kListItems{kvp::LB_GETCOUNT, kvp::LB_GETTEXTLEN, kvp::LB_GETTEXT};
// The text of a 0-based item (a block of length x 2 + 2 bytes); empty when
// the item does not exist.
std::u16string item_text(kvp::HWND w, const ItemMessages& m, kvp::WPARAM at);
// The width of the widest item's text as measure (DC, text) gives it, with
// the font selected into the window's DC.
template <typename Measure>
std::int32_t widest_item(kvp::HWND w, kvp::HFONT font, const ItemMessages& m, Measure measure);

// The text of a window (as long as its length says).
std::u16string window_text(kvp::HWND w);

// The packed 16-bit start and end of an edit selection.
inline std::int32_t sel_start(kvp::LRESULT sel) { return static_cast<std::int32_t>(sel & 0xFFFF); }
inline std::int32_t sel_end(kvp::LRESULT sel) { return static_cast<std::int32_t>((sel >> 16) & 0xFFFF); }

// The picture list of a picture list box or drop-down list (the record's
// run-time block): the image list, the picture width and height.
struct PictureList {
  void* images = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
};
PictureList picture_list(const CTLDATA* r);
void set_picture_list(CTLDATA* r, const PictureList& p);

// The picture built-ins of both picture lists, by the list's messages.
struct PictureMessages {
  std::int32_t attribute;  // the first of the object's three picture attributes
  std::uint32_t getItemHeight;
  std::uint32_t setItemHeight;
};
std::int32_t add_picture(Call& c, const PictureMessages& m);
std::int32_t delete_picture(Call& c);
std::int32_t delete_pictures(Call& c);

template <typename Measure>
std::int32_t widest_item(kvp::HWND w, kvp::HFONT font, const ItemMessages& m, Measure measure) {
  const kvp::HDC dc = kvp::gdi::get_dc(w);
  if (!dc) return 0;
  const kvp::HGDIOBJ old = font ? kvp::gdi::select_object(dc, font) : nullptr;
  std::int32_t widest = 0;
  const auto count = static_cast<std::int32_t>(kvp::usr::send_message(w, m.count, 0, 0));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::u16string text = item_text(w, m, static_cast<kvp::WPARAM>(i));
    widest = std::max(widest, measure(dc, text));
  }
  if (old) kvp::gdi::select_object(dc, old);
  kvp::gdi::release_dc(w, dc);
  return widest;
}

}  // namespace kvvm::ctl
