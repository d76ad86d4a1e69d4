// The message-to-event road, the triggers and the event arguments by shape.
#include "vm/window/fndispatch.h"
#include "vm/window/fnhelper.h"

#include <atomic>
#include <cstring>

#include "base/controls/tabcontrol/tabcontrol.h"
#include "base/controls/treeview/treeview.h"
#include "base/memory/kvstg.h"
#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obvalue.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnengine.h"
#include "vm/window/fndrag.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrequest.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntoken.h"

// The list-box built-ins (vm/builtins/controls) and the tab pages'
// (vm/builtins/windows), which not every test of the window layer links.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_ListBoxIndexAtPointer(ob_this* s, OB_OBJECT* listBox);
// Weak symbols have a null address when nothing defines them, so the defaults below test each of
// these functions before calling it and fall back to a trace line or a plain value. A direct call
// without that test would jump to address zero in a program that leaves the built-ins out.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_ListViewItemAtPointer(ob_this* s, OB_OBJECT* listView);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_TreeViewItemAtPointer(ob_this* s, OB_OBJECT* treeView);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_TabItemAtPointer(ob_this* s, OB_OBJECT* tab);
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_TreeViewGetItem(ob_this* s, CTLDATA* record, HTREEITEM item);
// The Rowpane built-ins' hit test at the mouse position (vm/builtins/rowpane).
extern "C" KVVM_API __attribute__((weak)) void FN_RPGetPointerObject(ob_this* s, OB_OBJECT* object,
                                                                     OB_OBJECT** reference, std::int32_t* row);

namespace kvvm::fn {

// Packs the two halves of an object's class into one handle: the gid in the low word, the class
// word in the high one. Gid 3 with class word 0x4001 gives 0x40010003. On a null object or a
// failed lookup the handle is left as it was, so callers must look at the result first.
bool object_class(ob_this* s, OB_OBJECT* object, std::uint32_t* handle) {
  std::uint16_t gid = 0, cw = 0;
  if (!object || !kvvm::rt::call_seams().instance_class(s, object, &gid, &cw)) return false;
  *handle = static_cast<std::uint32_t>(gid) | (static_cast<std::uint32_t>(cw) << 16);
  return true;
}

// Finds the system class an object is or descends from, 0 when there is none. A class word is a
// system class when its top two bits are 01: 0x40A0 >> 14 is 1, while 0x8005 >> 14 is 2 and sends
// the search on to the ancestors.
std::uint16_t system_class(ob_this* s, OB_OBJECT* object) {
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!object || object->getClassRef(&rc) < 0 || !rc) return 0;
  std::uint16_t word = rc->classWord;
  if ((word >> 14) == 1) return word;
  // The ancestor search takes the group by address and may change it, so it works on a local copy
  // and the runtime class keeps its own pointer.
  OB_GROUP_DATA* group = rc->group;
  word = ob_get_ancestor_system_class(s, &group, word);
  return (word >> 14) == 1 ? word : 0;
}

namespace {

bool class_of(ob_this* s, OB_OBJECT* object, ob_class_hndl* handle) { return object_class(s, object, handle); }
// Folds an object without a class and a negative id into FN_TOKEN_NONE, the one value callers
// compare with to learn that the event has no script.
std::uint16_t d_event_id(ob_this* s, OB_OBJECT* object, std::uint16_t token) {
  ob_class_hndl h = 0;
  if (!class_of(s, object, &h)) return FN_TOKEN_NONE;
  const std::int32_t id = ob_get_event_id_from_token(s, h, token);
  return id < 0 ? FN_TOKEN_NONE : static_cast<std::uint16_t>(id);
}
// Looks an event up by name: the routine is the result and the token goes out through the pointer,
// which may be null. Without a class both are FN_TOKEN_NONE, because the routine starts with that
// value and the lookup is skipped.
std::uint16_t d_event_by_name(ob_this* s, OB_OBJECT* object, const char16_t* name, std::uint16_t* token) {
  ob_class_hndl h = 0;
  std::uint16_t routine = FN_TOKEN_NONE;
  const std::uint16_t t = class_of(s, object, &h) ? ob_get_event_token_id(s, h, name, &routine) : FN_TOKEN_NONE;
  if (token) *token = t;
  return routine;
}
// 0xFFFF from the lookup means the vtable entry has no routine; FN_TriggerVtableEvent then reports
// that there is no script instead of dispatching.
bool d_has_vtable_routine(ob_this* s, OB_OBJECT* object, std::uint16_t id) {
  ob_class_hndl h = 0;
  return class_of(s, object, &h) && ob_get_routid_from_vtable_id(s, h, id) != 0xFFFF;
}
// Runs the routine with the object as the call's target. The result goes up unchanged through the
// dispatch, and run_event compares it with RT_CALL_RAN before it reads a return value.
std::uint32_t d_run_event(ob_this* s, OB_OBJECT* object, std::uint16_t id, OT_DATA_NODE* args, std::uint32_t count) {
  return rtRoutineExec(s, RT_CALL_TARGET{0, object, 0, 0}, args, count, id, 1, 0);
}
// A missing return value and a null one both count as 0, which run_event takes as no answer from
// the script. Otherwise the low 32 bits are the answer, read as signed: 0xFFFFFFFF becomes -1.
std::int32_t d_return_value(ob_this* s) {
  const OT_DATA_NODE* r = rtReturnValGet(s);
  return r && !ot_is_null(r) ? static_cast<std::int32_t>(r->value & 0xFFFFFFFFu) : 0;
}
// The engine's notification block and answer, through its external
// functions; without a bound engine the event gets no arguments and the
// answer is dropped, each with a line in the debug trace.
const std::uintptr_t* d_notify_args(ob_this* s, kvp::HWND window, OB_OBJECT* object) {
  rp::IKV_RP_ExternalFunctions* x = engine_external();
  if (!x) {
    missing(s, u"the Rowpane engine's notification block");
    return nullptr;
  }
  // The engine is given the object's underlying object, not the script object itself; without a
  // session or an object it gets null.
  void* underlying = s && object ? ob_get_underlying_object(s, object) : nullptr;
  return reinterpret_cast<const std::uintptr_t*>(x->GetNotifyArgs(window, underlying));
}
void d_set_rc(ob_this* s, kvp::HWND window, void* object, std::int32_t result) {
  rp::IKV_RP_ExternalFunctions* x = engine_external();
  if (!x) {
    missing(s, u"the Rowpane engine's SetRC");
    return;
  }
  x->SetRC(window, object, result);
}
std::uint16_t d_user_object_event(ob_this*, CTLDATA*, std::uint32_t, kvp::WPARAM, kvp::LPARAM) {
  return FN_TOKEN_NONE;  // only native-extension user objects map their own
}
// The engine makes a script object of the column-object class for each
// object word of its block. A word that is no such object (a number, an
// object of another class) gives none.
constexpr std::uint16_t kColumnObjectClass = 0x40A0;
OB_OBJECT* d_column_object(ob_this* s, OB_OBJECT*, std::uintptr_t word) {
  // These tests come before system_class because that calls through the pointer. A small number
  // such as 5 is turned away by the first test and an odd value by the alignment test.
  if (word < 0x10000 || word % alignof(OB_OBJECT)) return nullptr;
  auto* object = reinterpret_cast<OB_OBJECT*>(word);
  return system_class(s, object) == kColumnObjectClass ? object : nullptr;
}
// A list box's item under the mouse comes from the list-box built-ins and
// a tab control's tab from the tab pages' (both 1-based there).
std::int32_t d_item_at_mouse(ob_this* s, CTLDATA* r) {
  if (r && (r->classId == FN_CLASS_LISTBOX || r->classId == FN_CLASS_PICTURELISTBOX) && FN_ListBoxIndexAtPointer) {
    const std::int32_t at = FN_ListBoxIndexAtPointer(s, r->object);
    // Turns the 1-based answer into a 0-based one, with -1 for nothing hit. Item 3 becomes 2 and
    // both 0 and -1 become -1; one_based later turns 2 back into 3 and leaves -1 alone.
    return at < 0 ? -1 : at - 1;
  }
  if (r && r->classId == FN_CLASS_TAB && FN_TabItemAtPointer) {
    const std::int32_t at = FN_TabItemAtPointer(s, r->object);
    return at < 0 ? -1 : at - 1;
  }
  // A list view's item 0-based as for the other lists; a tree view's is
  // the script handle (0 for none).
  if (r && r->classId == FN_CLASS_LISTVIEW && FN_ListViewItemAtPointer) {
    const std::int32_t at = FN_ListViewItemAtPointer(s, r->object);
    return at < 0 ? -1 : at - 1;
  }
  // The handle goes out unshifted, so the users of this seam must not pass a tree view's answer
  // through one_based as they do for the other lists.
  if (r && r->classId == FN_CLASS_TREEVIEW && FN_TreeViewItemAtPointer) return FN_TreeViewItemAtPointer(s, r->object);
  missing(s, u"the item hit tests of list controls");
  return -1;
}
// Without the hit test the two outputs are not written, so the caller has to set them to their
// empty values beforehand, as drag_args does.
void d_rowpane_at_mouse(ob_this* s, OB_OBJECT* rowpane, OB_OBJECT** object, std::int32_t* row) {
  if (FN_RPGetPointerObject) return FN_RPGetPointerObject(s, rowpane, object, row);
  missing(s, u"the Rowpane control's hit test");
}
// Translates a native item into the script's handle. A null item is 0 in either branch, and the
// trace line is written only when there was an item to translate.
std::int32_t d_tree_item(ob_this* s, CTLDATA* r, void* item) {
  if (FN_TreeViewGetItem) return item ? FN_TreeViewGetItem(s, r, static_cast<HTREEITEM>(item)) : 0;
  if (item) missing(s, u"the tree view's item handles");
  return 0;
}

const DispatchSeams kDefaults = {KV_FN_DISPATCH_SEAMS(KV_SEAM_DEFAULT)};
// The table in force is a single pointer, so one store replaces the whole set of seams and a
// reader sees either the old table or the new one, not a mixture.
std::atomic<const DispatchSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::DispatchSeams", KV_FN_DISPATCH_SEAMS, *g_seams.load(), kDefaults);

// ---- Argument records ----
OT_DATA_NODE boolean(std::uintptr_t v) { return {v ? 1u : 0u, OT_STORE_SHORT, OT_BOOLEAN}; }
OT_DATA_NODE integer(std::uint16_t v) { return {v, OT_STORE_SHORT, OT_INTEGER}; }
OT_DATA_NODE uinteger(std::uint16_t v) { return {v, OT_STORE_SHORT, OT_UINT}; }
OT_DATA_NODE character(std::uint16_t v) { return {v, OT_STORE_SHORT, OT_CHARACTER}; }
// Message parameters are pointer-sized but a script long has 32 bits: the cast keeps the low half
// and the upper half is dropped.
OT_DATA_NODE along(std::uintptr_t v) { return {static_cast<std::uint32_t>(v), OT_STORE_LONG, OT_LONG}; }
OT_DATA_NODE ulong(std::uintptr_t v) { return {static_cast<std::uint32_t>(v), OT_STORE_LONG, OT_ULONG}; }
// Splits a packed parameter: for 0x00050003 lo gives 3 and hi gives 5. Bits above the low 32 are
// ignored.
std::uint16_t lo(std::uintptr_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
std::uint16_t hi(std::uintptr_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }
// The signed forms serve mouse coordinates, which can be negative: 0xFFF6 is -10 here and would be
// 65526 through lo.
std::int16_t slo(std::uintptr_t v) { return static_cast<std::int16_t>(lo(v)); }
std::int16_t shi(std::uintptr_t v) { return static_cast<std::int16_t>(hi(v)); }
std::int32_t units(std::int32_t v, std::int32_t kind) { return seams().convert_units(v, kind); }

// The arguments of one dispatch: values, the records that by-reference
// arguments point to, and what they were made from. Only the first n
// values (and own records of by-reference ones) and the first nHeld holds
// are ever read, so the arrays are not cleared for each message.
struct Args {
  // What the event is called with. After by_ref an entry is a reference and the value itself lies
  // at the same index of own.
  OT_DATA_NODE v[6];
  OT_DATA_NODE own[6];
  // Cleared, unlike the arrays beside it, because release and after test it for plain arguments
  // too, which nothing else sets.
  bool byRef[6]{};
  std::uint32_t n = 0;
  ob_this* s;
  explicit Args(ob_this* session) : s(session) {}
  void add(const OT_DATA_NODE& value) {
    // A seventh value would be dropped silently. Six is also the longest list built here: the
    // layout of token 184, an item change of a list view and a window position each fill the
    // array.
    if (n < 6) v[n++] = value;
  }
  void text(const char16_t* t) {
    // The script gets a copy from the session's storage, so what it does to the text does not
    // touch the sender's buffer. A null pointer or a failed copy gives a null string, not an empty
    // one.
    char16_t* copy = t ? kvstg_strdup(s->storage, t, nullptr) : nullptr;
    add(copy ? OT_DATA_NODE{ot_word(copy), OT_STORE_POINTER, OT_STRING} : OT_DATA_NODE{0, OT_STYLE_NULL, OT_STRING});
  }
  // Makes the last argument a reference to a record of the dispatch's own.
  void by_ref() {
    // Works on the argument added last, so an add has to come directly before it; with no argument
    // yet, n - 1 would wrap around.
    const std::uint32_t i = n - 1;
    own[i] = v[i];
    // The reference is made to the address of own[i], inside this structure. An Args must
    // therefore stay where it is, neither copied nor moved, until release has run.
    RT_REFERENCE_SOURCE source{nullptr, &own[i]};
    byRef[i] = rtReferenceArgCreate(s, &v[i], &source) != 0;
    // When no reference could be made the argument goes by value. The record is put back since the
    // failed call may have altered it, and after then reads v instead of own.
    if (!byRef[i]) v[i] = own[i];
  }
  // The value of an argument once the event has run: for a reference, what the script stored
  // through it, otherwise the value passed in. It has to be read before release.
  OT_DATA_NODE after(std::uint32_t i) { return byRef[i] ? own[i] : v[i]; }
  // An object made for this event alone: it goes after the event unless
  // the script kept a reference to it. The dispatch holds it by a reference
  // of its own while the event runs, so that the event's frame letting its
  // argument go on return does not destroy it; a script that destroys it
  // clears the hold, and nothing is left to release.
  OB_OBJECT* held[6];
  std::uint32_t nHeld = 0;
  // The engine's object of a Rowpane drop, held the same way, which the
  // engine destroys after the event.
  kvp::HWND dragWindow = nullptr;
  OB_OBJECT* dragObject = nullptr;
  void hold(OB_OBJECT* object) {
    // A null object takes no slot, so callers can pass the result of a lookup without testing it.
    if (!object || nHeld >= 6) return;
    held[nHeld] = object;
    // The slot's address is registered along with the object, which lets the object manager clear
    // the slot if the script destroys the object. The slot must hold the pointer before this call.
    ob_insert_inst_ref_dbg(s, object, reinterpret_cast<void**>(&held[nHeld]), __FILE__, __LINE__);
    ++nHeld;
  }
  void hold_drag(kvp::HWND window, OB_OBJECT* object) {
    dragWindow = window;
    dragObject = object;
    if (object) ob_insert_inst_ref_dbg(s, object, reinterpret_cast<void**>(&dragObject), __FILE__, __LINE__);
  }
  // The object of a hold, its reference dropped; none when the script
  // destroyed it.
  OB_OBJECT* let_go(OB_OBJECT** place) {
    // The pointer is copied out before the reference on its place is cleared, so that the caller
    // still has the object to count or destroy.
    OB_OBJECT* object = *place;
    ob_clear_instance_ref_no_del(s, reinterpret_cast<void**>(place));
    return object;
  }
  // Ends a dispatch: frees the references, then the held objects. It must follow write_back, which
  // still reads the by-reference records.
  void release() {
    for (std::uint32_t i = 0; i < n; ++i) {
      if (byRef[i]) rtReferenceArgFree(s, &v[i]);
    }
    for (std::uint32_t i = 0; i < nHeld; ++i) {
      OB_OBJECT* object = let_go(&held[i]);
      // A count below 1, with the dispatch's own reference already dropped, means nobody else
      // holds the object and it can go. If the script stored it in a variable the count is at
      // least 1 and the object lives on.
      if (object && ob_object_reference_count(s, object) < 1) ob_destroy_rtinst(s, object);
    }
    nHeld = 0;
    if (!dragObject) return;  // no drop object was held (or the script destroyed it)
    if (OB_OBJECT* object = let_go(&dragObject)) {
      // The drop object goes back to the engine that made it, with the window it was asked for,
      // instead of being destroyed by the object manager like the held ones.
      if (rp::IKV_RP_ExternalFunctions* x = engine_external()) x->DragObjectDestroy(dragWindow, object);
    }
  }
};

// The enumerated type of an argument, as the event declares it.
std::uint16_t declared_type(std::uint16_t token, std::int32_t index, std::uint16_t otherwise) {
  std::uint16_t type = 0;
  // The index counts the event's arguments from 0. The fallback type is used when the event
  // declares nothing at that position.
  return FN_LookupEventDecl(token, nullptr, &type, nullptr, nullptr, index) ? type : otherwise;
}

// Builds the key flags of the key events from the keyboard state: 1 for Shift, 2 for Ctrl, 3 for
// both. A negative state means the key is down; the low bit, the toggle state, must not count.
std::uint32_t key_flags() {
  std::uint32_t flags = 0;
  if (kvp::usr::get_key_state(kvp::VK_SHIFT) < 0) flags |= 1;
  if (kvp::usr::get_key_state(kvp::VK_CONTROL) < 0) flags |= 2;
  return flags;
}

const char16_t* text_at(kvp::LPARAM l) { return reinterpret_cast<const char16_t*>(l); }

void rect_args(Args& a, kvp::LPARAM l, bool byRef) {
  // Starts as an empty rectangle, so that a null parameter still yields four arguments, made from
  // zeros, and the event keeps its declared argument count.
  kvp::gdi::Rect r{};
  if (l) std::memcpy(&r, reinterpret_cast<const void*>(l), sizeof r);
  // Horizontal edges convert with kind 1 and vertical ones with kind 2, since the two directions
  // can have different scales. write_back uses kinds 3 and 4 for the way back.
  const std::int32_t values[4] = {units(r.left, 1), units(r.top, 2), units(r.right, 1), units(r.bottom, 2)};
  for (std::int32_t v : values) {
    a.add(along(static_cast<std::uint32_t>(v)));
    // Each value is made a reference straight after its add, because by_ref reaches only the last
    // argument.
    if (byRef) a.by_ref();
  }
}

// The copy back of a text into the sender's buffer: at most capacity - 1
// characters and the terminating zero.
void copy_back(const OT_DATA_NODE& value, kvp::LPARAM l, std::size_t capacity) {
  auto* buffer = reinterpret_cast<char16_t*>(l);
  if (!buffer || capacity == 0) return;
  // A null text is written back as an empty one: the loop copies nothing and the terminating zero
  // goes to the first place.
  const char16_t* text = ot_is_null(&value) ? nullptr : ot_ptr<const char16_t>(&value);
  std::size_t n = 0;
  // The test n + 1 < capacity reserves room for the zero. With capacity 4, "hello" is cut to "hel"
  // and the zero lands at index 3.
  for (; text && text[n] && n + 1 < capacity; ++n) buffer[n] = text[n];
  buffer[n] = 0;
}

// Counts the characters before the terminating zero; a null text has length 0.
std::size_t length(const char16_t* t) {
  std::size_t n = 0;
  while (t && t[n]) ++n;
  return n;
}

// The arguments of a Rowpane notification by token, one letter per block
// word: L long, I integer, U unsigned long, S text, O column object, E
// enumerated value (16 bits).
const char* rowpane_layout(std::uint16_t token) {
  // The position of a letter is the index of the block word and of the declared argument alike.
  // For 185's neighbour 184, "SLSSSS" reads words 0 to 5 and the second one as a long.
  switch (token) {
    case 180: return "LLO";
    case 181: case 193: case 214: case 216: return "LO";
    case 182: case 192: case 194: case 215: return "LOS";
    case 183: return "LSSEL";
    case 184: return "SLSSSS";
    case 191: return "LI";
    case 195: return "EU";
    case 197: case 198: case 199: case 201: case 207: case 208: case 209: return "IILO";
    case 200: case 678: return "S";
    case 202: case 205: case 211: case 212: case 217: case 226: return "L";
    case 204: case 218: return "LL";
    case 210: return "UII";
    case 220: return "EESEL";
    case 224: return "LLL";
    case 231: case 232: case 233: case 234: case 235: case 236: return "LL";
    // A token without a layout runs its event with no arguments, and rowpane_args then does not
    // ask the engine for a block at all.
    default: return "";
  }
}

void rowpane_args(Args& a, CTLDATA* record, std::uint16_t token) {
  const char* layout = rowpane_layout(token);
  if (!*layout || !record) return;
  // The block belongs to the engine and is read here, before the event runs; texts are copied out
  // of it by Args::text. A null block leaves the event without arguments.
  const std::uintptr_t* block = dispatch_seams().notify_args(a.s, record->hwnd, record->object);
  if (!block) return;
  for (std::int32_t i = 0; layout[i]; ++i) {
    const std::uintptr_t word = block[i];
    switch (layout[i]) {
      case 'L': a.add(along(word)); break;
      case 'I': a.add(integer(lo(word))); break;
      case 'U': a.add(ulong(word)); break;
      case 'S': a.text(reinterpret_cast<const char16_t*>(word)); break;
      // Enumerated values carry the style bit as well as the declared type, so the script sees the
      // enumeration and not a bare number. OT_UINT stands in when the event declares no type.
      case 'E': a.add(OT_DATA_NODE{lo(word), static_cast<std::uint16_t>(std::uint16_t{OT_STORE_SHORT} | std::uint16_t{OT_STYLE_ENUM}),
                                   declared_type(token, i, OT_UINT)}); break;
      case 'O': {
        OB_OBJECT* column = word ? dispatch_seams().column_object(a.s, record->object, word) : nullptr;
        // Held before it is passed, so the object outlives the event's frame and release can
        // decide about it. For a null column this does nothing.
        a.hold(column);
        const std::uint16_t type = declared_type(token, i, OT_ANY);
        // A word that is no column object still takes its place in the list as a typed null;
        // leaving it out would shift the arguments behind it.
        a.add(column ? OT_DATA_NODE{ot_word(column), OT_STORE_POINTER, type} : OT_DATA_NODE{0, OT_STYLE_NULL, type});
        break;
      }
      default: break;
    }
  }
}

// A list view's key-down notification.
struct NmLvKeyDown {
  // The structure is laid over the memory that the notification's lParam points to, so the order
  // and sizes of its fields must match what the control sends.
  kvp::NmHdr hdr;
  std::uint16_t wVKey;
  std::uint32_t flags;
};

// Goes from the control's 0-based index to the script's 1-based one: 0 becomes 1, 4 becomes 5, and
// a negative index stays -1 for no item. Callers cast the result to 16 unsigned bits, where -1 is
// stored as 0xFFFF.
std::int16_t one_based(std::int32_t index) { return static_cast<std::int16_t>(index < 0 ? -1 : index + 1); }

void listview_args(Args& a, CTLDATA* record, std::uint16_t token, kvp::WPARAM w, kvp::LPARAM l) {
  // Two views of the same parameter. The token tells which structure the sender used, so each case
  // may read only the view that belongs to it; both are null together.
  const auto* nm = reinterpret_cast<const kvp::NmListView*>(l);
  const auto* info = reinterpret_cast<const kvp::NmLvDispInfo*>(l);
  switch (token) {
    case FN_EVT_lvnbegindrag: case FN_EVT_lvnbeginrightdrag: case FN_EVT_lvndeleteitem: case FN_EVT_lvninsertitem:
      a.add(integer(static_cast<std::uint16_t>(one_based(nm ? nm->iItem : -1))));
      break;
    case FN_EVT_lvnbeginlabeledit:
      a.add(integer(static_cast<std::uint16_t>(one_based(info ? info->item.iItem : -1))));
      break;
    case FN_EVT_lvncolumnclick:
      a.add(integer(static_cast<std::uint16_t>(one_based(nm ? nm->iSubItem : -1))));
      break;
    case FN_EVT_lvnendlabeledit:
      a.add(integer(static_cast<std::uint16_t>(one_based(info ? info->item.iItem : -1))));
      a.text(info ? info->item.pszText : nullptr);  // null when the edit was cancelled
      break;
    case FN_EVT_lvnitemchanged:
    case FN_EVT_lvnitemchanging: {
      // The exclusive or leaves the bits that differ between the two states. From selected to
      // selected and focused, only the focus bit is set: the arguments then say focus changed to
      // true, selection unchanged and still true.
      const std::uint32_t changed = nm ? nm->uNewState ^ nm->uOldState : 0;
      constexpr std::uint32_t kFocusSelect = kvp::LVIS_FOCUSED | kvp::LVIS_SELECTED;
      a.add(integer(static_cast<std::uint16_t>(one_based(nm ? nm->iItem : -1))));
      a.add(boolean(changed & kvp::LVIS_FOCUSED));
      a.add(boolean(nm && (nm->uNewState & kvp::LVIS_FOCUSED)));
      a.add(boolean(changed & kvp::LVIS_SELECTED));
      a.add(boolean(nm && (nm->uNewState & kvp::LVIS_SELECTED)));
      // True when something other than focus and selection changed: either a part of the item
      // besides its state, or another state bit.
      a.add(boolean(nm && ((nm->uChanged & ~kvp::LVIF_STATE) || (changed & ~kFocusSelect))));
      break;
    }
    case FN_EVT_lvnkeydown: {
      const auto* key = reinterpret_cast<const NmLvKeyDown*>(l);
      a.add(character(key ? key->wVKey : 0));
      a.add(ulong(key_flags()));
      break;
    }
    case FN_EVT_lvnclicked: case FN_EVT_lvndoubleclicked: case FN_EVT_lvnrclicked: case FN_EVT_lvnrdoubleclicked:
    case FN_EVT_lvnitemactivate:
      // The row is taken from the mouse position at this moment, not from the notification, so a
      // click outside the items gives -1.
      a.add(integer(static_cast<std::uint16_t>(one_based(dispatch_seams().item_at_mouse(a.s, record)))));
      break;
    case FN_EVT_lvnsort: {
      // The two item numbers come whole in a record of their own.
      const auto* items = reinterpret_cast<const FN_LVSORTITEMS*>(l);
      a.add(integer(static_cast<std::uint16_t>(items ? items->item1 : 0)));
      a.add(integer(static_cast<std::uint16_t>(items ? items->item2 : 0)));
      // The third number of the sort event comes from the word parameter; the record behind lParam
      // carries the two items alone.
      a.add(integer(lo(w)));
      break;
    }
    default: break;
  }
}

void tab_args(Args& a, CTLDATA* record, std::uint16_t token, kvp::LPARAM l) {
  switch (token) {
    case FN_EVT_tcnclicked: case FN_EVT_tcndoubleclicked: case FN_EVT_tcnrclicked: case FN_EVT_tcnrdoubleclicked:
      a.add(integer(static_cast<std::uint16_t>(one_based(dispatch_seams().item_at_mouse(a.s, record)))));
      break;
    case FN_EVT_tcnkeydown: {
      const auto* key = reinterpret_cast<const KVNmTcKeyDown*>(l);
      a.add(character(key ? key->wVKey : 0));
      a.add(ulong(key_flags()));
      break;
    }
    case FN_EVT_tcnselchanged:
    case FN_EVT_tcnselchanging: {
      const auto* nm = reinterpret_cast<const KVNmTabSelChange*>(l);
      // Old tab first, new tab second, both 1-based. A tab control without a previous selection
      // reports a negative index, which arrives as -1.
      a.add(integer(static_cast<std::uint16_t>(one_based(nm ? nm->oldIndex : -1))));
      a.add(integer(static_cast<std::uint16_t>(one_based(nm ? nm->newIndex : -1))));
      break;
    }
    default: break;
  }
}

void treeview_args(Args& a, CTLDATA* record, std::uint16_t token, kvp::LPARAM l) {
  const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(l);
  const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(l);
  // Native item pointers do not go to the script; the seam exchanges each for a script handle, and
  // a null item becomes 0.
  auto handle = [&](void* item) { return along(static_cast<std::uint32_t>(dispatch_seams().tree_item(a.s, record, item))); };
  switch (token) {
    case FN_EVT_tvnbegindrag: case FN_EVT_tvnbeginrightdrag: case FN_EVT_tvnitemcollapsed:
    case FN_EVT_tvnitemcollapsing: case FN_EVT_tvnitemexpanded: case FN_EVT_tvnitemexpanding:
    case FN_EVT_tvnitempopulate:
      a.add(handle(nm ? nm->itemNew.hItem : nullptr));
      break;
    case FN_EVT_tvnbeginlabeledit: a.add(handle(info ? info->item.hItem : nullptr)); break;
    case FN_EVT_tvnclicked: case FN_EVT_tvndoubleclicked: case FN_EVT_tvnrclicked: case FN_EVT_tvnrdoubleclicked:
      a.add(along(static_cast<std::uint32_t>(dispatch_seams().item_at_mouse(a.s, record))));
      break;
    // A deletion describes the item in itemOld, unlike the events above, which use itemNew.
    case FN_EVT_tvndeleteitem: a.add(handle(nm ? nm->itemOld.hItem : nullptr)); break;
    case FN_EVT_tvnendlabeledit:
      a.add(handle(info ? info->item.hItem : nullptr));
      a.text(info ? info->item.pszText : nullptr);  // null when the edit was cancelled
      break;
    case FN_EVT_tvnkeydown: {
      const auto* key = reinterpret_cast<const NMTVKEYDOWN*>(l);
      a.add(character(key ? key->wVKey : 0));
      a.add(ulong(key_flags()));
      break;
    }
    case FN_EVT_tvnselchanged: case FN_EVT_tvnselchanging: case FN_EVT_tvnsort:
      // The old item comes before the new one. Either may be null, as when nothing was selected
      // before, and is then passed as handle 0.
      a.add(handle(nm ? nm->itemOld.hItem : nullptr));
      a.add(handle(nm ? nm->itemNew.hItem : nullptr));
      break;
    default: break;
  }
}

// The rich-text control's event block (private message 0x0C19): one
// pointer-sized word per argument.
constexpr std::uint32_t kRichTextEventBlock = 0x0C19;

void richtext_args(Args& a, CTLDATA* record, std::uint16_t token) {
  // The arguments are not in the message but are fetched from the control by a second, synchronous
  // message, whose answer is the block's address. No window or a zero answer means an event
  // without arguments.
  const auto* block = record && record->hwnd ? reinterpret_cast<const std::uintptr_t*>(kvp::usr::send_message(
                                                   record->hwnd, kRichTextEventBlock, 0, 0))
                                             : nullptr;
  if (!block) return;
  switch (token) {
    case FN_EVT_renfileexists:
    case FN_EVT_reninputfieldselected: a.text(reinterpret_cast<const char16_t*>(block[0])); break;
    case FN_EVT_renprintfooter:
    case FN_EVT_renprintheader:
      for (int i = 0; i < 3; ++i) a.add(along(block[i]));
      break;
    case FN_EVT_renkey:
      a.add(OT_DATA_NODE{lo(block[0]), static_cast<std::uint16_t>(std::uint16_t{OT_STORE_SHORT} | std::uint16_t{OT_STYLE_ENUM}),
                         declared_type(token, 0, OT_UINT)});
      a.add(ulong(block[1]));
      break;
    default: break;
  }
}

// Drag and drop: the drag source (the object of the control this thread's
// drag began on, typed by its system class; a null value of the declared
// type without a drag), then what lies under the mouse.
void drag_args(Args& a, CTLDATA* record, std::uint16_t token) {
  // The source is looked up when the event is built. A source window that has no control record
  // counts as no drag, and the first argument is then null.
  const kvp::HWND source = drag_source();
  CTLDATA* from = source ? FN_GetCtlData(source) : nullptr;
  OB_OBJECT* dragged = from ? from->object : nullptr;
  const std::uint16_t sourceClass = dragged ? system_class(a.s, dragged) : 0;
  a.add(dragged ? OT_DATA_NODE{ot_word(dragged), OT_STORE_POINTER, sourceClass ? sourceClass : declared_type(token, 0, OT_ANY)}
                : OT_DATA_NODE{0, OT_STYLE_NULL, declared_type(token, 0, OT_ANY)});
  switch (token) {
    case FN_EVT_rpndragdrop: case FN_EVT_rpndragwithin: {
      // The engine's row and object at the mouse; the object is destroyed
      // through the engine after the event.
      OB_OBJECT* object = nullptr;
      std::int32_t row = 0;
      if (record && record->object) dispatch_seams().rowpane_at_mouse(a.s, record->object, &object, &row);
      a.add(along(static_cast<std::uint32_t>(row)));
      const std::uint16_t type = declared_type(token, 2, OT_ANY);
      a.add(object ? OT_DATA_NODE{ot_word(object), OT_STORE_POINTER, type} : OT_DATA_NODE{0, OT_STYLE_NULL, type});
      // The argument holds a copy of the pointer, so registering the hold after the add changes
      // nothing for the script. The window is kept because the engine needs it to destroy the
      // object.
      a.hold_drag(record ? record->hwnd : nullptr, object);
      break;
    }
    case FN_EVT_lbndragdrop: case FN_EVT_lbndragwithin: case FN_EVT_lvndragdrop: case FN_EVT_lvndragwithin:
    case FN_EVT_tcndragdrop: case FN_EVT_tcndragwithin:
      a.add(integer(static_cast<std::uint16_t>(one_based(dispatch_seams().item_at_mouse(a.s, record)))));
      break;
    case FN_EVT_tvndragdrop: case FN_EVT_tvndragwithin:
      a.add(along(static_cast<std::uint32_t>(dispatch_seams().item_at_mouse(a.s, record))));
      break;
    default: break;
  }
}

// A date picker's user-string notification.
struct NmDateTimeString {
  // The common notification header comes first, as in the other notification structures.
  // write_back stores the date and the flag into this same memory, so it belongs to the sender and
  // must stay valid until the event has ended.
  kvp::NmHdr hdr;
  const char16_t* pszUserString;
  kvp::SystemTime st;
  std::uint32_t dwFlags;
};

OT_DATA_NODE datetime(ob_this* s, const kvp::SystemTime& st) {
  SHTime* t = ob_alloc_time(s);
  if (!t) return {0, OT_STYLE_NULL, OT_DATETIME};
  // The stored form counts years from 1900 and months from 0, with fractions in microseconds. 15
  // March 2024 with 250 milliseconds is stored as year 124, month 2, day 15 and 250000
  // microseconds.
  t->year = static_cast<std::int16_t>(st.wYear - 1900);
  // A month of 0 in the system time stays 0; subtracting 1 would wrap to 255 in the 8-bit field.
  t->month = static_cast<std::uint8_t>(st.wMonth ? st.wMonth - 1 : 0);
  t->day = static_cast<std::uint8_t>(st.wDay);
  t->hour = static_cast<std::uint8_t>(st.wHour);
  t->minute = static_cast<std::uint8_t>(st.wMinute);
  t->second = static_cast<std::uint8_t>(st.wSecond);
  t->microseconds = st.wMilliseconds * 1000;
  return {ot_word(t), OT_STORE_POINTER, OT_DATETIME};
}

void datepicker_args(Args& a, std::uint16_t token, kvp::LPARAM l) {
  if (token == FN_EVT_dtpvaluechanged) {
    const auto* nm = reinterpret_cast<const kvp::NmDateTimeChange*>(l);
    a.add(along(nm ? nm->dwFlags : 0));
    a.add(nm ? datetime(a.s, nm->st) : OT_DATA_NODE{0, OT_STYLE_NULL, OT_DATETIME});
  } else if (token == FN_EVT_dtpuserstring) {
    const auto* nm = reinterpret_cast<const NmDateTimeString*>(l);
    // The flag starts at 0, so an event that leaves it alone reports a valid date. Flag and date,
    // arguments 0 and 2, are references and the text between them is not; write_back relies on
    // these positions.
    a.add(ulong(0));
    a.by_ref();
    a.text(nm ? nm->pszUserString : nullptr);
    a.add(nm ? datetime(a.s, nm->st) : OT_DATA_NODE{0, OT_STYLE_NULL, OT_DATETIME});
    a.by_ref();
  }
}

// Builds the arguments of a shape; capacity is what a shape-23 buffer holds.
void build(Args& a, CTLDATA* record, std::uint32_t shape, std::uint16_t token, kvp::WPARAM w, kvp::LPARAM l,
           std::size_t* capacity) {
  switch (shape) {
    // A boolean is taken from the low word alone, so bits in the high word do not make it true.
    case 1: a.add(boolean(lo(w))); break;
    case 2: a.add(ulong(w)); break;
    case 3: a.add(character(lo(w))); break;
    case 4: a.add(along(l)); break;
    case 5: a.add(along(w)); break;
    case 6: a.add(along(w)); a.add(along(l)); break;
    case 7: a.add(ulong(w)); a.add(along(l)); break;
    case 8: a.add(ulong(w)); a.add(boolean(lo(l))); break;
    case 9: a.add(boolean(lo(w))); a.add(ulong(l)); break;
    case 10: a.add(ulong(w)); a.add(uinteger(lo(l))); break;
    case 11: a.add(boolean(lo(w))); a.add(boolean(lo(l))); break;
    case 12: a.add(uinteger(lo(w))); a.add(boolean(lo(l))); break;
    case 13: a.add(uinteger(lo(l))); a.add(uinteger(hi(l))); break;
    case 14: a.add(along(w)); a.add(uinteger(lo(l))); a.add(integer(hi(l))); break;
    case 15: a.add(along(w)); a.add(uinteger(lo(l))); a.add(uinteger(hi(l))); break;
    case 16: a.add(along(w)); a.add(uinteger(lo(l))); a.add(boolean(hi(l))); break;
    case 17: a.add(boolean(lo(w))); a.add(uinteger(lo(l))); a.add(uinteger(hi(l))); break;
    case 18: a.add(boolean(lo(w))); a.add(along(l)); break;
    case 19: a.add(along(w)); a.add(boolean(lo(l))); break;
    case 20: a.text(text_at(l)); break;
    case 21: a.add(ulong(w)); a.text(text_at(l)); break;
    case 22: a.add(boolean(lo(w))); a.text(text_at(l)); break;
    case 23:
      // The buffer holds what the message's sender gave: for EM_GETLINE the
      // size in its first word, else the item's text as it stands.
      *capacity = !l ? 0 : token == FN_EVT_emgetline ? *reinterpret_cast<const std::uint16_t*>(l)
                                                     : length(text_at(l)) + 1;
      // The word parameter goes in first, which makes the text argument 1, the index write_back
      // copies from. For an item holding "abc" the capacity is 4, so a longer text from the script
      // is cut to three characters.
      a.add(ulong(w));
      a.text(token == FN_EVT_emgetline ? u"" : text_at(l));
      a.by_ref();
      break;
    case 24: a.text(text_at(l)); a.by_ref(); break;
    case 25: a.add(character(lo(w))); break;
    case 26:
      a.add(OT_DATA_NODE{lo(w), static_cast<std::uint16_t>(std::uint16_t{OT_STORE_SHORT} | std::uint16_t{OT_STYLE_ENUM}), declared_type(token, 0, OT_UINT)});
      a.add(ulong(key_flags()));
      break;
    case 27:
      // Shape 27 is shape 28 with the word parameter in front; the fall-through adds the two
      // coordinates.
      a.add(ulong(w));
      [[fallthrough]];
    case 28: {
      const auto convert = seams().convert_units;
      // Each half is sign-extended before the conversion. For 0xFFF60014 the horizontal value
      // starts as 20 and the vertical one as -10, as happens when the mouse is captured and leaves
      // the window.
      a.add(integer(static_cast<std::uint16_t>(convert(slo(l), 1))));
      a.add(integer(static_cast<std::uint16_t>(convert(shi(l), 2))));
      break;
    }
    case 29: rect_args(a, l, false); break;
    case 30: rect_args(a, l, true); break;
    case 31: a.add(ulong(w)); rect_args(a, l, true); break;
    case 32:
    case 33: a.add(uinteger(lo(w))); a.add(uinteger(hi(w))); a.add(along(l)); break;
    case 34: a.add(along(w)); a.add(along(l)); break;
    case 35: a.add(uinteger(lo(w))); a.add(uinteger(hi(w))); break;
    case 36: {
      // Copied into a zeroed local, so that a null parameter gives six arguments made from zeros,
      // not a read through null.
      kvp::usr::WindowPos p{};
      if (l) std::memcpy(&p, reinterpret_cast<const void*>(l), sizeof p);
      a.add(along(reinterpret_cast<std::uintptr_t>(p.hwndInsertAfter)));
      a.add(along(static_cast<std::uint32_t>(units(p.x, 1))));
      a.add(along(static_cast<std::uint32_t>(units(p.y, 2))));
      a.add(along(static_cast<std::uint32_t>(units(p.cx, 1))));
      a.add(along(static_cast<std::uint32_t>(units(p.cy, 2))));
      a.add(ulong(p.flags));
      break;
    }
    case 38:
    case 40: {
      const std::uint32_t get = shape == 38 ? kvp::CB_GETCURSEL : kvp::LB_GETCURSEL;
      // Asks the control for its selection while the arguments are built. Index 0 is passed as 1;
      // a negative answer, no selection, and a record without a window both give -1.
      const auto sel = record && record->hwnd ? static_cast<std::int32_t>(kvp::usr::send_message(record->hwnd, get, 0, 0)) : -1;
      a.add(integer(static_cast<std::uint16_t>(sel < 0 ? -1 : sel + 1)));
      break;
    }
    case 43: a.add(integer(hi(w))); break;
    case 46: a.add(along(l)); a.add(uinteger(lo(w))); a.add(uinteger(hi(w))); break;
    case 48:
      for (int i = 0; i < 3; ++i) {
        a.add(ulong(0));
        a.by_ref();
      }
      break;
    case 39: rowpane_args(a, record, token); break;
    case 41: listview_args(a, record, token, w, l); break;
    case 47: datepicker_args(a, token, l); break;
    case 44: tab_args(a, record, token, l); break;
    case 45: treeview_args(a, record, token, l); break;
    case 37: drag_args(a, record, token); break;
    case 42: richtext_args(a, record, token); break;
    default: break;  // 0 and 49: none
  }
}

// What the script left in by-reference arguments goes back to the message.
void write_back(Args& a, std::uint32_t shape, std::uint16_t token, kvp::WPARAM w, kvp::LPARAM l,
                std::size_t capacity) {
  switch (shape) {
    case 47: {
      auto* nm = reinterpret_cast<NmDateTimeString*>(l);
      // The other event of this shape passes its arguments by value in a different structure, so
      // nothing may be written through this view for it.
      if (token != FN_EVT_dtpuserstring || !nm) break;
      nm->dwFlags = a.after(0).value & 0xFFFFFFFFu ? 1u : 0u;  // GDT_NONE, else GDT_VALID
      const OT_DATA_NODE d = a.after(2);
      // A date the script set to null leaves the sender's date as it stood; only the flag is then
      // updated.
      if (const SHTime* t = ot_is_null(&d) ? nullptr : ot_ptr<const SHTime>(&d)) {
        // Cleared first because the script's date has no day of the week, which would otherwise
        // keep the value of the old date.
        nm->st = kvp::SystemTime{};
        // The reverse of datetime: year 124 becomes 2024 and month 2 becomes 3. Microseconds are
        // cut down to whole milliseconds, 250999 to 250.
        nm->st.wYear = static_cast<std::uint16_t>(t->year + 1900);
        nm->st.wMonth = static_cast<std::uint16_t>(t->month + 1);
        nm->st.wDay = t->day;
        nm->st.wHour = t->hour;
        nm->st.wMinute = t->minute;
        nm->st.wSecond = t->second;
        nm->st.wMilliseconds = static_cast<std::uint16_t>(t->microseconds / 1000);
      }
      break;
    }
    case 23: copy_back(a.after(1), l, capacity); break;
    // For this shape the sender states the buffer's size in the word parameter, counted in
    // characters with the zero included. A size of 0 writes nothing.
    case 24: copy_back(a.after(0), l, static_cast<std::size_t>(w)); break;
    case 30:
    case 31: {
      if (!l) break;
      // Shape 31 has the word parameter in front of the rectangle, so its edges are arguments 1 to
      // 4 and not 0 to 3.
      const std::uint32_t first = shape == 31 ? 1 : 0;
      auto value = [&](std::uint32_t i, std::int32_t kind) {
        return units(static_cast<std::int32_t>(a.after(first + i).value & 0xFFFFFFFFu), kind);
      };
      // Kinds 3 and 4 convert back what rect_args converted with 1 and 2. The four edges are
      // written even if the script changed none, so a rounding in the conversions can reach the
      // sender.
      kvp::gdi::Rect r{value(0, 3), value(1, 4), value(2, 3), value(3, 4)};
      std::memcpy(reinterpret_cast<void*>(l), &r, sizeof r);
      break;
    }
    default: break;
  }
}

// After an event has run: the current window is the one remembered before
// the event while it lives (else the frame window), and when the event closed
// the frame window the current window's frame becomes the frame window (the
// top of an MDI child's parents, else the current window itself).
void restore_current(FnTaskState* task, kvp::HWND remembered) {
  using namespace kvp::usr;
  // The event may have closed any window, so handles kept from before it are tested with is_window
  // before they are used again.
  const bool rememberedLives = remembered && is_window(remembered);
  if (rememberedLives) {
    task->currentWindow = remembered;
  } else if (!task->currentWindow || !is_window(task->currentWindow)) {
    // Reached when the remembered window is gone and the current one is missing or dead too. A
    // live window that the script made current is kept.
    task->currentWindow = task->frameWindow;
  }
  // A living frame window needs no replacement. The comparison comes first to spare a second
  // is_window call when the frame is the window just tested.
  if (task->frameWindow && ((rememberedLives && task->frameWindow == remembered) || is_window(task->frameWindow))) return;
  kvp::HWND current = task->currentWindow;
  if (!current || !is_window(current)) return;
  if (get_window_long(current, kvp::GWL_EXSTYLE) & kvp::WS_EX_MDICHILD) {
    kvp::HWND w = current;
    // Climbs from the MDI child through its parents while they are child windows and stops at the
    // first that is not: child, then MDI client, then the frame. If a parent is missing on the
    // way, the current window itself is taken.
    while (w && (get_window_long(w, kvp::GWL_STYLE) & kvp::WS_CHILD)) {
      const auto parent = reinterpret_cast<kvp::HWND>(get_window_long_ptr(w, kvp::GWL_HWNDPARENT));
      if (!parent) {
        w = current;
        break;
      }
      w = parent;
    }
    kvvm::fn::set_frame_window(task, w ? w : current);
  } else {
    kvvm::fn::set_frame_window(task, current);
  }
}

// A session without task state counts as not suspended; callers that need the state have to test
// for it themselves.
bool suspended(ob_this* s) {
  FnTaskState* task = task_state(s);
  return task && task->eventsSuspended;
}

// Fills the session's message object before a script runs. Without such an object nothing is
// stored.
void set_message(ob_this* s, FnTaskState* task, kvp::HWND window, std::uint32_t message, kvp::WPARAM w,
                 std::uint32_t l) {
  OB_OBJECT* m = task ? task->messageObject : nullptr;
  if (!m) return;
  // Handle, number, word and long parameter, processed, return value: the
  // records ob_set_long_field, ob_set_ulong_field and ob_set_int_field
  // store, in one call.
  static_assert(FN_MSG_NUMBER == FN_MSG_HANDLE + 1 && FN_MSG_WORDPARM == FN_MSG_HANDLE + 2 &&
                FN_MSG_LONGPARM == FN_MSG_HANDLE + 3 && FN_MSG_PROCESSED == FN_MSG_HANDLE + 4 &&
                FN_MSG_RETURNVALUE == FN_MSG_HANDLE + 5);
  // Cuts a pointer-sized value to the 32 bits of a script long: 0x100000005 is stored as 5. Window
  // handles pass through here as well.
  const auto long_word = [](std::uintptr_t v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); };
  OT_DATA_NODE r[6];
  ob_put_record(&r[0], long_word(reinterpret_cast<std::uintptr_t>(window)), OB_LONG_FIELD_STYLE, OT_LONG);
  ob_put_record(&r[1], message, OB_LONG_FIELD_STYLE, OT_ULONG);
  ob_put_record(&r[2], long_word(w), OB_LONG_FIELD_STYLE, OT_LONG);
  ob_put_record(&r[3], l, OB_LONG_FIELD_STYLE, OT_LONG);
  // Processed and return value are reset for each message. Left over from an earlier event, the
  // processed flag would make run_event take the new message as handled.
  ob_put_record(&r[4], 0, OB_INT_FIELD_STYLE, OT_INTEGER);
  ob_put_record(&r[5], 0, OB_LONG_FIELD_STYLE, OT_LONG);
  // The six records go to consecutive fields from FN_MSG_HANDLE on, so their order in r must be
  // the order of the field numbers asserted above.
  ob_set_fields(s, m, FN_MSG_HANDLE, r, 6);
}

// The long parameter as a script sees it: a token for a text, else its low
// 32 bits.
std::uint32_t script_long(std::uint32_t shape, kvp::LPARAM l, std::uint32_t* issued) {
  *issued = 0;
  // Shapes 20 to 24 are the ones whose long parameter points to text. The token stays valid until
  // run_event releases it, and write_back keeps using the real pointer, not the token.
  if (l && shape >= 20 && shape <= 24) return *issued = FN_TokenAdd(reinterpret_cast<const void*>(l));
  return static_cast<std::uint32_t>(l);
}

}  // namespace

const DispatchSeams& default_dispatch_seams() { return kDefaults; }
const DispatchSeams& dispatch_seams() { return *g_seams.load(std::memory_order_acquire); }
// Puts another table in force and returns the former one, so that a caller can restore it later.
// Null brings back the defaults. The pointer is kept, not the contents, so a table must live as
// long as it is installed.
const DispatchSeams* install_dispatch_seams(const DispatchSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

}  // namespace kvvm::fn

using kvvm::fn::dispatch_seams;
using kvvm::fn::task_state;

extern "C" {

std::uint32_t FN_EventDispatch(ob_this* session, OB_OBJECT* object, kvp::WPARAM wParam, kvp::LPARAM lParam,
                               std::uint16_t token, std::uint16_t eventId) {
  return kvvm::fn::event_dispatch(session, object, object ? FN_GetCtlDataFromObject(session, object) : nullptr,
                                  wParam, lParam, token, eventId);
}

}  // extern "C"

namespace kvvm::fn {
namespace {

// A dispatch whose argument shape the caller has looked up already.
std::uint32_t dispatch_shaped(ob_this* session, OB_OBJECT* object, CTLDATA* record, kvp::WPARAM wParam,
                              kvp::LPARAM lParam, std::uint16_t token, std::uint16_t eventId, std::uint32_t shape) {
  // Order matters from here on: the arguments are built, the event runs, its results are written
  // back, the arguments are released and the current window is restored.
  FnTaskState* task = task_state(session);
  kvp::HWND remembered = nullptr;
  if (record && task) {
    remembered = task->currentWindow;
    // While the script runs the current window is the window the event belongs to: the window
    // itself, or the parent when the event is a control's.
    task->currentWindow = record->classId == FN_CLASS_WINDOW ? record->hwnd : record->hwndParent;
  }
  if (!object) return FN_TRIGGER_REFUSED;
  kvvm::fn::Args args(session);
  std::size_t capacity = 0;
  kvvm::fn::build(args, record, shape, token, wParam, lParam, &capacity);
  // The event gets a null pointer, not an empty array, when there are no arguments; the values are
  // uninitialized in that case.
  const std::uint32_t result = dispatch_seams().run_event(session, object, eventId, args.n ? args.v : nullptr, args.n);
  // Must come before the release, since it reads the by-reference records, and after the event,
  // since it carries what the script stored in them.
  kvvm::fn::write_back(args, shape, token, wParam, lParam, capacity);
  // A held object destroyed here runs its destructor, which keeps the
  // event's answer for the caller (the object manager's destruction).
  args.release();
  // Done last, because the destructors that a release can start are script code too and should
  // still see the event's window as the current one.
  if (task && record) kvvm::fn::restore_current(task, remembered);
  return result;
}

}  // namespace
}  // namespace kvvm::fn

// For callers that have the control record at hand already. An event without a token has no
// declared shape and takes shape 0, which means no arguments.
std::uint32_t kvvm::fn::event_dispatch(ob_this* session, OB_OBJECT* object, CTLDATA* record, kvp::WPARAM wParam,
                                       kvp::LPARAM lParam, std::uint16_t token, std::uint16_t eventId) {
  return dispatch_shaped(session, object, record, wParam, lParam, token, eventId,
                         token == FN_TOKEN_NONE ? 0 : FN_SysEvtShape(token));
}

extern "C" {

// Passes a message on to a native procedure. A null procedure answers 0, and the default window
// procedure is called directly, without the detour through call_window_proc.
kvp::LRESULT FN_CtlCallProc(kvp::WNDPROC proc, kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                            kvp::LPARAM lParam) {
  if (!proc) return 0;
  if (proc == kvp::usr::def_window_proc) return kvp::usr::def_window_proc(window, message, wParam, lParam);
  return kvp::usr::call_window_proc(proc, window, message, wParam, lParam);
}

}  // extern "C"

namespace kvvm::fn {
namespace {

// The script's part of a message: *handled is 0 on entry. Inlined into
// both entry points, so that a message coming through FN_CtlProcessMessage
// passes through one frame less.
[[gnu::always_inline]] inline kvp::LRESULT run_event(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                                     kvp::LPARAM lParam, std::uint16_t token, std::int32_t* handled) {
  CTLDATA* record = FN_GetCtlData(window);
  auto* session = record ? static_cast<ob_this*>(record->task) : nullptr;
  FnTaskState* task = task_state(session);
  // Without a message object the script could not read the message, so no event runs and the
  // caller goes on to the native procedure, as it does while events are suspended.
  if (!task || task->eventsSuspended || !task->messageObject) return 0;
  OB_OBJECT* object = record->object;
  if (!object) return 0;
  const kvvm::fn::DispatchSeams& d = dispatch_seams();
  std::uint16_t id = token != FN_TOKEN_NONE ? d.event_id(session, object, token) : FN_TOKEN_NONE;
  // A message that has no token, or whose event has no script here, gets a second chance as the
  // general event. The token is replaced too, so the arguments are built in the general event's
  // shape and not in that of the first token.
  if (id == FN_TOKEN_NONE) {
    token = FN_EVT_other;
    id = d.event_id(session, object, token);
    if (id == FN_TOKEN_NONE) return 0;
  }
  // token is never FN_TOKEN_NONE here: the event and the dispatch share one shape.
  const std::uint32_t shape = FN_SysEvtShape(token);
  std::uint32_t issued = 0;
  const std::uint32_t scriptLong = kvvm::fn::script_long(shape, lParam, &issued);
  // Stored before the dispatch, since the script reads the message object while its event runs.
  kvvm::fn::set_message(session, task, window, message, wParam, scriptLong);
  kvp::LRESULT result = 0;
  {
    // The block ends the guard's level before the token is released, and after the answer and the
    // processed flag have been read.
    FnCallLevelGuard level(session);
    const std::uint32_t ran = kvvm::fn::dispatch_shaped(session, object, record, wParam, lParam, token, id, shape);
    if (ran == RT_CALL_RAN) {
      // Only an event that really ran has an answer. A value other than 0 both handles the message
      // and becomes its result; with 0 the processed flag decides, and a message handled that way
      // answers 0.
      const std::int32_t value = d.return_value(session);
      // Read again from the task instead of being kept from before the event, because the script
      // may have replaced or destroyed the object meanwhile.
      OB_OBJECT* m = task->messageObject;
      if (value != 0) {
        result = value;
        *handled = 1;
      } else if (m && ob_get_int_field(session, m, FN_MSG_PROCESSED)) {
        *handled = 1;
      }
    }
  }
  // Released only now because the script could use the token up to the end of its event; 0 says
  // that none was issued.
  if (issued) FN_TokenRelease(issued);
  return result;
}

}  // namespace
}  // namespace kvvm::fn

extern "C" {

// Runs the event without calling a native procedure, leaving that choice to the caller. The flag
// is collected in a local, so a null pointer is accepted and the caller's variable is set to 0 or
// 1 in each case.
kvp::LRESULT FN_CtlRunEvent(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam,
                            std::uint16_t token, std::int32_t* handled) {
  std::int32_t done = 0;
  const kvp::LRESULT result = kvvm::fn::run_event(window, message, wParam, lParam, token, &done);
  if (handled) *handled = done;
  return result;
}

kvp::LRESULT FN_CtlProcessMessage(kvp::WNDPROC original, kvp::HWND window, std::uint32_t message,
                                  kvp::WPARAM wParam, kvp::LPARAM lParam, std::uint16_t token) {
  std::int32_t handled = 0;
  const kvp::LRESULT result = kvvm::fn::run_event(window, message, wParam, lParam, token, &handled);
  // The native procedure gets the message only if the script did not handle it. A script that
  // answers 1 therefore suppresses the control's own treatment, while one that answers 0 without
  // setting processed lets it happen.
  return handled ? result : FN_CtlCallProc(original, window, message, wParam, lParam);
}

// Fires an event from within the runtime, with no window message behind it. The results tell apart
// a refused call, an object without a script for the event, and the result of the run.
std::uint32_t FN_TriggerObjectEvent(ob_this* session, OB_OBJECT* object, kvp::WPARAM wParam, kvp::LPARAM lParam,
                                    std::uint16_t token) {
  if (!object || !session) return FN_TRIGGER_REFUSED;
  const std::int32_t mode = ob_get_mode(session);
  if (mode == 5 || mode == 9 || kvvm::fn::suspended(session)) return FN_TRIGGER_REFUSED;
  // The lookup comes before the message object is touched, so a trigger that finds no script
  // leaves the fields of a message in progress as they were.
  const std::uint16_t id = dispatch_seams().event_id(session, object, token);
  if (id == FN_TOKEN_NONE) return FN_TRIGGER_NO_SCRIPT;
  FnTaskState* task = task_state(session);
  // Only the two parameters are updated. Handle, number, processed flag and return value keep what
  // the last window message stored, and the lack of a message object does not stop the event.
  if (OB_OBJECT* m = task ? task->messageObject : nullptr) {
    ob_set_long_field(session, m, FN_MSG_WORDPARM, static_cast<std::int32_t>(wParam));
    ob_set_long_field(session, m, FN_MSG_LONGPARM, static_cast<std::int32_t>(lParam));
  }
  return FN_EventDispatch(session, object, wParam, lParam, token, id);
}

// The same trigger for a caller that knows only the window: session and object come from its
// control record, and a window without one is refused.
std::uint32_t FN_TriggerWndEvent(kvp::HWND window, kvp::WPARAM wParam, kvp::LPARAM lParam, std::uint16_t token) {
  CTLDATA* record = FN_GetCtlData(window);
  ob_this* session = record ? static_cast<ob_this*>(record->task) : nullptr;
  if (!record || !session || kvvm::fn::suspended(session)) return FN_TRIGGER_REFUSED;
  return FN_TriggerObjectEvent(session, record->object, wParam, lParam, token);
}

std::uint32_t FN_TriggerVtableEvent(ob_this* session, OB_OBJECT* object, std::uint16_t eventId) {
  if (!object || !session || kvvm::fn::suspended(session)) return FN_TRIGGER_REFUSED;
  if (!dispatch_seams().has_vtable_routine(session, object, eventId)) return FN_TRIGGER_NO_SCRIPT;
  // The event is known by its number and not by a token, so the dispatch gets FN_TOKEN_NONE and
  // passes no arguments. The message object is left untouched.
  return FN_EventDispatch(session, object, 0, 0, FN_TOKEN_NONE, eventId);
}

}  // extern "C"
