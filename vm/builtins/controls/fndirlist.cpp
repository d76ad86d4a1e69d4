// Directory lists of list boxes and drop-down lists, and the native side of
// dragging a control.
#include <algorithm>
#include <array>
#include <string>

#include "base/files/osfile.h"
#include "platform/dl/dl.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/builtins/controls/fndirlist.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fndrag.h"
#include "vm/window/fnfield.h"

using kvvm::ctl::Call;

namespace {

// Fills and reads directory lists through the dialog functions and carries out the native side of
// a drag. Those dialog functions find a control by parent window and id, so both list built-ins
// first turn the control's record into that pair and then work on a path buffer of 260 units,
// terminator included. Null arguments are answered with null before a missing record is answered
// with false. The drag state is not held here: FN_CtlDrag changes it through the drag functions,
// and fnDraggedObject reads it back through drag_source.
constexpr std::size_t kPathUnits = 260;
constexpr std::uint16_t kDragObjectClass = 0x407D;

bool is_dropdown(const CTLDATA* r) {
  return r->classId == FN_CLASS_DROPDOWNLISTBOX || r->classId == FN_CLASS_DROPDOWNPICTURELISTBOX;
}
// Ids are cut to a signed 16-bit value, so 40000 reads as -25536. List and static text go through
// the same cut.
std::int32_t control_id(kvp::HWND w) {
  return static_cast<std::int16_t>(kvp::usr::get_window_long(w, kvp::GWL_ID));
}

// A static text stands in beside the list: its id moves to a temporary
// static under the list's parent, which the listing writes the folder into.
class StaticStandIn {
 public:
  StaticStandIn(kvp::HWND parent, CTLDATA* staticText) {
    if (!staticText) return;
    original_ = staticText->hwnd;
    id_ = control_id(original_);
    // The original gives up its id before the temporary takes it. With both under one parent, a
    // lookup by id could otherwise find the wrong window.
    kvp::usr::set_window_long(original_, kvp::GWL_ID, -1);
    const auto instance = reinterpret_cast<kvp::HINSTANCE>(kvp::usr::get_window_long_ptr(original_, kvp::GWLP_HINSTANCE));
    // A child of the list's parent, so the listing can find it by id. It has no height and no
    // visible style, so it does not show.
    temporary_ = kvp::usr::create_window(0, u"static", u"", kvp::WS_CHILD, 0, 0, 480, 0, parent,
                                         reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(id_)), instance, nullptr);
  }
  // The temporary goes first, so the id is not borne twice. The original gets its id back even
  // when the temporary could not be created.
  ~StaticStandIn() {
    if (temporary_) kvp::usr::destroy_window(temporary_);
    if (original_) kvp::usr::set_window_long(original_, kvp::GWL_ID, id_);
  }
  // Zero tells the listing that there is no static to write the folder into.
  std::int32_t id() const { return original_ ? id_ : 0; }
  // Must run while the object lives, since the folder text exists only in the temporary window.
  void show() {
    if (original_ && temporary_) kvp::usr::set_window_text(original_, kvp::usr::get_window_text(temporary_).c_str());
  }

 private:
  kvp::HWND original_ = nullptr;
  kvp::HWND temporary_ = nullptr;
  std::int32_t id_ = 0;
};

}  // namespace

extern "C" {

std::int32_t fnDirList(ob_this* s, std::uint32_t argc) {
  if (kvvm::sysfunc::refused_secured(s, u"DirList")) return 0;
  Call c(s);
  const char16_t* spec = c.text();
  const std::uint32_t type = c.ulong() & 0xFFFF;
  CTLDATA* staticText = nullptr;
  // The third argument is read only when the call passed one.
  if (argc > 2) {
    void* o = nullptr;
    std::int32_t null = 0;
    ot_get_obinstarg(s, &o, &null);
    if (null || !o) return c.null_result(OT_BOOLEAN);
    staticText = FN_GetCtlDataFromObject(s, static_cast<OB_OBJECT*>(o));
    // A static text without a window counts as not given: the list is still filled and no folder
    // is shown.
    if (staticText && !staticText->hwnd) staticText = nullptr;
  }
  if (c.null()) return c.null_result(OT_BOOLEAN);
  CTLDATA* r = c.record();
  if (!r) return c.bool_result(false);
  const kvp::HWND parent = kvp::usr::get_parent(r->hwnd);
  const std::int32_t id = control_id(r->hwnd);
  // Stays in scope until the return, so the id is restored whether or not the listing succeeds.
  StaticStandIn shown(parent, staticText);
  std::array<char16_t, kPathUnits> buffer{};
  const std::u16string_view given = kvvm::sysfunc::view(spec);
  // The listing writes into its path argument, so it gets a copy and not the script's own text. At
  // most 259 units are copied; the zero-filled array supplies the terminator.
  std::copy_n(given.begin(), std::min(given.size(), kPathUnits - 1), buffer.begin());
  const std::int32_t ok = is_dropdown(r) ? osDlgDirListComboBox(parent, buffer.data(), id, shown.id(), type)
                                         : osDlgDirList(parent, buffer.data(), id, shown.id(), type);
  // After a failed listing the static text keeps what it showed before.
  if (ok) shown.show();
  return c.bool_result(ok != 0);
}

std::int32_t fnDirSelect(ob_this* s, std::uint32_t) {
  if (kvvm::sysfunc::refused_secured(s, u"DirSelect")) return 0;
  Call c(s);
  const kvvm::sysfunc::Variable v = c.variable();
  // The variable is there to be filled, yet one that is null on entry makes the answer null and is
  // left as it was.
  if (c.null() || !v.record || ot_is_null(v.record)) return c.null_result(OT_BOOLEAN);
  CTLDATA* r = c.record();
  if (!r) return c.bool_result(false);
  const kvp::HWND parent = kvp::usr::get_parent(r->hwnd);
  const std::int32_t id = control_id(r->hwnd);
  std::array<char16_t, kPathUnits> buffer{};
  const bool folder = is_dropdown(r) ? FN_DlgDirSelectComboBox(parent, buffer.data(), kPathUnits, id) != 0
                                     : kvp::usr::dlg_dir_select_ex(parent, buffer.data(), kPathUnits, id);
  // Written for a file as well as for a folder; the boolean only tells which of them it was.
  kvvm::sysfunc::assign_text(s, v, kvvm::sysfunc::view(buffer.data()));
  return c.bool_result(folder);
}

std::int32_t fnDraggedObject(ob_this* s, std::uint32_t) {
  const kvp::HWND source = kvvm::fn::drag_source();
  CTLDATA* r = source ? FN_GetCtlData(source) : nullptr;
  if (r && r->object) {
    kvvm::sysfunc::return_object(s, r->object, kvvm::fn::system_class(s, r->object));
    return 1;
  }
  // An empty reference, never a null one.
  const OT_DATA_NODE empty{0, OT_STORE_POINTER, kDragObjectClass};
  ot_set_return_val(s, &empty);
  // The empty reference also needs the group its class belongs to: looked up from the system group
  // when there is one, else the id kept in the session.
  if (OT_EXPR_SLOT* slot = kvvm::ot::return_slot(s))
    slot->groupId = s->systemGroup ? kvvm::ot::seams().group_id(s->systemGroup) : s->systemGroupId;
  return 1;
}

std::int32_t FN_CtlDrag(ob_this* s, OB_OBJECT* object, std::int32_t* isNull) {
  bool null = false;
  const std::int32_t mode = static_cast<std::int16_t>(kvvm::sysfunc::int_arg(s, &null));
  // Added with OR, so a null the caller has already noted stays noted, and the next line then
  // answers -1 even for a valid mode.
  if (isNull) *isNull |= null ? 1 : 0;
  if (null || (isNull && *isNull)) return -1;
  CTLDATA* r = object ? FN_GetCtlDataFromObject(s, object) : nullptr;
  if (!r || !r->hwnd) return -1;
  const kvp::HWND w = r->hwnd;
  switch (mode) {
    case 0: {
      kvp::gdi::Point cursor{};
      kvp::usr::get_cursor_pos(&cursor);
      kvp::gdi::Rect box{};
      kvp::usr::get_window_rect(w, &box);
      const bool outside = cursor.x < box.left || cursor.x >= box.right || cursor.y < box.top || cursor.y >= box.bottom;
      // The test for an empty box also guards std::clamp, whose upper bound right - 1 would
      // otherwise lie below left. A hidden window leaves the pointer where it is.
      if (kvp::usr::is_window_visible(w) && outside && box.right > box.left && box.bottom > box.top) {
        // For a box from 100,200 to 180,230, a pointer at 230,160 moves to 179,200.
        cursor.x = std::clamp(cursor.x, box.left, box.right - 1);
        cursor.y = std::clamp(cursor.y, box.top, box.bottom - 1);
        kvp::usr::set_cursor_pos(cursor.x, cursor.y);
      }
      kvp::usr::screen_to_client(w, &cursor);
      // Packed as in a mouse message, x in the low word and y in the high word. The masks keep a
      // negative x out of y: -1 and 5 give 0x0005FFFF.
      const auto packed = static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(cursor.x) & 0xFFFF) |
                                                   ((static_cast<std::uint32_t>(cursor.y) & 0xFFFF) << 16));
      return FN_DragBegin(w, packed);
    }
    case 1: return FN_DragDrop(w);
    case 2: {
      // The answer is taken before the cancel, which clears the state it comes from.
      const std::int32_t answer = FN_DragEnd(w);
      FN_DragCancel(w);  // clears the drag's source and target
      return answer;
    }
    default: return -1;
  }
}

std::int32_t FN_ComCtl32Version6() {
  // Worked out on the first call and kept, so a library loaded later does not change the answer.
  static const bool six = [] {
    kvp::HMODULE module = kvp::dl::loaded_module(u"comctl32.dll");
    if (!module) return false;
    struct Version {
      // DllGetVersion expects the structure's size in its first field: five 32-bit values make the
      // 20 set below.
      std::uint32_t size, major, minor, build, platform;
    } v{20, 0, 0, 0, 0};
    using GetVersion = std::int32_t (*)(Version*);
    auto get = reinterpret_cast<GetVersion>(kvp::dl::get_proc_address(module, "DllGetVersion"));
    return get && get(&v) == 0 && v.major >= 6;
  }();
  return six ? 1 : 0;
}

std::int32_t FN_DlgDirSelectComboBox(kvp::HWND parent, char16_t* buffer, std::int32_t length, std::int32_t id) {
  if (!FN_ComCtl32Version6()) return kvp::usr::dlg_dir_select_combo_box_ex(parent, buffer, length, id) ? 1 : 0;
  const kvp::HWND combo = buffer && length > 0 ? kvp::usr::get_dlg_item(parent, id) : nullptr;
  if (!combo) return 0;
  const kvp::LRESULT at = kvp::usr::send_message(combo, kvp::CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers -1 when nothing is selected. The buffer is left untouched then.
  if (at < 0) return 0;
  const kvp::LRESULT n = kvp::usr::send_message(combo, kvp::CB_GETLBTEXTLEN, static_cast<kvp::WPARAM>(at), 0);
  if (n < 0 || n > static_cast<kvp::LRESULT>(kPathUnits)) return 0;
  // One unit more than the length, for the terminator that CB_GETLBTEXT writes; the resize below
  // drops it again.
  std::u16string item(static_cast<std::size_t>(n) + 1, u'\0');
  kvp::usr::send_message(combo, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(at), reinterpret_cast<kvp::LPARAM>(item.data()));
  item.resize(static_cast<std::size_t>(n));
  std::int32_t folder = 1;
  std::u16string out;
  // Tested before the folder form, which a drive fits too: "[-c-]" must give "c:" and not "-c-\".
  // Five units is the shortest drive entry.
  if (item.size() > 4 && item.compare(0, 2, u"[-") == 0 && item.compare(item.size() - 2, 2, u"-]") == 0) {
    out = item.substr(2, 1) + u":";
  } else if (item.size() > 2 && item.front() == u'[' && item.back() == u']') {
    out = item.substr(1, item.size() - 2) + u"\\";
  } else {
    folder = 0;
    out = item.find(u'.') == std::u16string::npos ? item + u"." : item;
  }
  // Cut to leave room for the terminator: with a length of 4, "sub\" becomes "sub". The length was
  // checked to be positive above, so length - 1 cannot wrap.
  const std::size_t copied = std::min(out.size(), static_cast<std::size_t>(length - 1));
  std::copy_n(out.begin(), copied, buffer);
  buffer[copied] = 0;
  return folder;
}

}  // extern "C"
