// The frame of the control built-ins and the services they share with the
// window layer.
#include "vm/builtins/controls/fnctlframe.h"

#include <algorithm>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "platform/text/text.h"
#include "platform/user/paint.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnowner.h"

using namespace kvvm::sysfunc;

namespace {
// Carries out the shared work behind the control built-ins: reading arguments and collecting their
// null flags, finding the control record, sending messages, and reading texts and picture lists. A
// Call holds the state of one built-in; its argument methods consume the arguments in order, and
// send goes through window and record to reach the control. The picture functions copy the list
// out of the record's run-time block, change the copy and write it back with set_picture_list.
std::u16string lowered(std::u16string t) {
  for (char16_t& ch : t) ch = kvp::text::char_lower(ch);
  return t;
}
}  // namespace

extern "C" {

kvp::HWND FN_FindChildByClass(kvp::HWND window, const char16_t* className) {
  if (!window || !className) return nullptr;
  const std::u16string wanted = lowered(className);
  for (kvp::HWND c = kvp::usr::get_window(window, kvp::GW_CHILD); c; c = kvp::usr::get_window(c, kvp::GW_HWNDNEXT)) {
    // Only direct children are visited. The class name is cut to 32 characters but the wanted name
    // is not, so a longer wanted name never matches.
    if (lowered(kvp::usr::get_class_name(c).substr(0, 32)) == wanted) return c;
  }
  return nullptr;
}

bool fnArgIsString(ob_this* s, const char16_t** text, std::int32_t* number, bool* isNull) {
  bool null = false;
  OT_DATA_NODE* r = any_arg(s, &null);
  *isNull = null || !r;
  *text = nullptr;
  *number = 0;
  // A missing argument is reported as a null number.
  if (!r) return false;
  // A null string still answers true with a null text, so the caller can tell its type from that
  // of a null number.
  if (r->type == OT_STRING) {
    *text = null ? nullptr : text_of(s, r);
    return true;
  }
  if (!null) *number = ot_get_long_value(s, r);
  return false;
}

}  // extern "C"

namespace kvvm::ctl {

// A null receiver makes the call null from the start, whatever the arguments are.
Call::Call(ob_this* s) : s_(s), self_(static_cast<OB_OBJECT*>(s->currentInstance)) { null_ = !self_; }

const char16_t* Call::text() {
  bool n = false;
  const char16_t* t = string_arg(s_, &n);
  // The flag only accumulates, so one null argument is remembered through later good ones. A null
  // pointer counts as null even when the flag is clear.
  null_ = null_ || n || !t;
  return t;
}
std::int32_t Call::integer() {
  bool n = false;
  const std::int32_t v = int_arg(s_, &n);
  null_ = null_ || n;
  return v;
}
std::int32_t Call::along() {
  bool n = false;
  const std::int32_t v = long_arg(s_, &n);
  null_ = null_ || n;
  return v;
}
std::uint32_t Call::ulong() {
  bool n = false;
  const std::uint32_t v = ulong_arg(s_, &n);
  null_ = null_ || n;
  return v;
}
bool Call::boolean() { return integer() != 0; }
bool Call::text_or_number(const char16_t** text, std::int32_t* number) {
  bool n = false;
  const bool isText = fnArgIsString(s_, text, number, &n);
  null_ = null_ || n;
  return isText;
}

CTLDATA* Call::record() {
  // The lookup runs once per Call; looked_ is needed because a null record_ can also be the
  // outcome of a lookup. The window is tested on every call.
  if (!looked_) {
    looked_ = true;
    record_ = self_ ? FN_GetCtlDataFromObject(s_, self_) : nullptr;
  }
  return record_ && record_->hwnd ? record_ : nullptr;
}

kvp::LRESULT Call::send(std::uint32_t message, kvp::WPARAM w, kvp::LPARAM l) {
  const kvp::HWND h = window();
  // The 0 given without a window is not an error code, so handlers that must answer -1 check
  // record() before sending.
  return h ? kvp::usr::send_message(h, message, w, l) : 0;
}

bool assign_time(ob_this* s, const sysfunc::Variable& v, const SHTime& t) {
  if (!v.record) return false;
  const std::uint16_t type = v.record->type;
  if (type != OT_DATE && type != OT_TIME && type != OT_DATETIME) return false;
  // The copy is made before the old value is released, so running out of memory leaves the
  // variable unchanged.
  void* copy = kvvm::ot::dup_bytes(s, &t, sizeof t);
  if (!copy) return false;
  if (ot_is_refpkt(v.arg)) {
    void* p = ot_ptr<void>(v.arg);
    if (type == OT_DATE) ot_assign_ref_date(s, p, copy, 0);
    else if (type == OT_TIME) ot_assign_ref_time(s, p, copy, 0);
    else ot_assign_ref_datetime(s, p, copy, 0);
    return true;
  }
  // A variable that is not a reference owns its value through the record: the old block is freed,
  // the copy takes its place and the null mark is cleared.
  ot_free_val_ptr(s, v.record);
  v.record->value = ot_word(copy);
  v.record->style = static_cast<std::uint16_t>(v.record->style & ~OT_STYLE_NULL);
  return true;
}

std::u16string item_text(kvp::HWND w, const ItemMessages& m, kvp::WPARAM at) {
  const kvp::LRESULT length = w ? kvp::usr::send_message(w, m.length, at, 0) : -1;
  if (length < 0) return {};
  // One more element than the length leaves room for the terminator the control writes. For a
  // length of 5 the block holds 6 and at most 5 are returned.
  std::vector<char16_t> block(static_cast<std::size_t>(length) + 1, u'\0');
  const kvp::LRESULT got = kvp::usr::send_message(w, m.text, at, reinterpret_cast<kvp::LPARAM>(block.data()));
  if (got < 0) return {};
  return std::u16string(block.data(), std::min<std::size_t>(static_cast<std::size_t>(got), block.size() - 1));
}

std::u16string window_text(kvp::HWND w) {
  if (!w) return {};
  std::u16string t = kvp::usr::get_window_text(w);
  const std::int32_t n = kvp::usr::get_window_text_length(w);
  // The text is only ever cut to the reported length, never padded.
  if (n >= 0 && static_cast<std::size_t>(n) < t.size()) t.resize(static_cast<std::size_t>(n));
  return t;
}

// ---- Picture lists ----

PictureList picture_list(const CTLDATA* r) {
  PictureList p;
  // Without a run-time block the list reads as empty, so callers may ask before they have checked
  // the record.
  if (!r || !r->runData) return p;
  const auto* run = static_cast<const std::uintptr_t*>(r->runData);
  p.images = reinterpret_cast<void*>(run[FN_PICLISTRUN_IMAGES]);
  p.width = static_cast<std::int32_t>(run[FN_PICLISTRUN_WIDTH]);
  p.height = static_cast<std::int32_t>(run[FN_PICLISTRUN_HEIGHT]);
  return p;
}

void set_picture_list(CTLDATA* r, const PictureList& p) {
  if (!r || !r->runData) return;
  auto* run = static_cast<std::uintptr_t*>(r->runData);
  run[FN_PICLISTRUN_IMAGES] = reinterpret_cast<std::uintptr_t>(p.images);
  run[FN_PICLISTRUN_WIDTH] = static_cast<std::uintptr_t>(p.width);
  run[FN_PICLISTRUN_HEIGHT] = static_cast<std::uintptr_t>(p.height);
}

std::int32_t add_picture(Call& c, const PictureMessages& m) {
  const char16_t* name = c.text();
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  PictureList p = picture_list(r);
  std::uint32_t mask = 0;
  void* made = nullptr;
  const std::int32_t at = kvvm::fn::ctl_seams().image_list_add(c.session(), c.self(), m.attribute, r->hwnd, name,
                                                               &p.width, &p.height, &mask, p.images, &made);
  // A null made keeps the current image list. The width and height may have been changed through
  // their pointers, so the list is written back in either case.
  if (made) p.images = made;
  set_picture_list(r, p);
  // Item height only grows, so smaller pictures added later do not shrink the rows.
  if (c.send(m.getItemHeight, 0, 0) < p.height) c.send(m.setItemHeight, 0, p.height);
  if (at == 1) kvp::usr::invalidate_rect(r->hwnd, nullptr, true);
  return c.integer_result(at);
}

std::int32_t delete_picture(Call& c) {
  const std::int32_t picture = c.integer();
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  PictureList p = picture_list(r);
  auto* images = static_cast<HKVIMAGELIST>(p.images);
  // Picture numbers run from 1 to the image count, while the image list counts from 0. The test
  // for images comes first because the count is taken from it.
  if (!r || !images || picture < 1 || picture > KVImageList_GetImageCount(images)) return c.integer_result(-1);
  KVImageList_Remove(images, picture - 1);
  if (KVImageList_GetImageCount(images) == 0) {
    KVImageList_Destroy(images);
    // The stored pointer must be cleared along with the destroyed list, or the next call would use
    // a dead handle. Width and height stay as they were.
    p.images = nullptr;
    set_picture_list(r, p);
  }
  kvp::usr::invalidate_rect(r->hwnd, nullptr, true);
  return c.integer_result(1);
}

std::int32_t delete_pictures(Call& c) {
  // No arguments are read, so only a null receiver gives a null result. Having no pictures to
  // delete answers -1.
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  PictureList p = picture_list(r);
  if (!r || !p.images) return c.integer_result(-1);
  KVImageList_Destroy(static_cast<HKVIMAGELIST>(p.images));
  p.images = nullptr;
  set_picture_list(r, p);
  kvp::usr::invalidate_rect(r->hwnd, nullptr, true);
  return c.integer_result(1);
}

}  // namespace kvvm::ctl
