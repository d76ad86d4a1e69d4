// Creation and replacement of the engine instance behind a Rowpane control
// or data store: Create, DataStoreCreate and DataStoreDestroy, the event
// masks the engine gets, and the one replacement that a new definition
// (FN_RPRecreateControl) and a report the engine rebuilt from a full state
// (FN_RowpaneChange) share.
#include "vm/builtins/rowpane/rpcreate.h"

#include <string>

#include "base/memory/kvstg.h"
#include "base/render/ctldata.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obloader.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnwndopen.h"

namespace kvvm::rp {
namespace {

// Builds, swaps and tears down the engine instance behind a control or data store. Create compiles
// a syntax and FN_RowpaneChange brings a finished instance; both end in replace, which works on a
// copy of the record and touches the live one only once a window exists or none is needed. The
// window-layer work goes through the ReplaceSteps table, whose defaults are the small d_ functions
// here. Object, record, window and instance refer to one another, so the order of steps matters
// throughout.
std::int32_t d_refill(ob_this* s, CTLDATA* r) { return FN_FieldGetByClass(s, r); }
void d_release(ob_this* s, CTLDATA* r) { FN_FieldRecordFree(s, r); }
void d_unsubclass(ob_this* s, CTLDATA* r) { FN_CtlUnsubclass(s, r); }
void d_subclass(ob_this* s, CTLDATA* r) { FN_CtlSubclass(s, r); }
void d_tab_chain(ob_this* s, kvp::HWND parent) { FN_CtlBuildTabChain(s, parent); }
void d_last_focus(kvp::HWND control) { FN_WndSetLastFocus(control); }
// Goes through the control layer's own seam table, so a replacement installed there takes effect
// here too.
OB_OBJECT* d_child(ob_this* s, OB_OBJECT* parent, std::uint32_t field, std::uint32_t classId) {
  return kvvm::fn::ctl_seams().instantiate_child(s, parent, field, classId);
}
void d_destroy(ob_this* s, OB_OBJECT* o) { ob_destroy_rtinst(s, o); }
bool d_windows() { return FN_GetDataStoreHWNDUsage() != 0; }
// The record is taken off and its contents released while its memory is still valid; after the
// last call the pointer is dead for the caller.
void d_free_control(ob_this* s, CTLDATA* r) {
  FN_CtlUnattach(s, r);
  FN_CtlFree(s, r);
  kvstg_fee(s->storage, r);
}

constexpr ReplaceSteps kSteps = {KV_RP_REPLACE_STEPS(KV_SEAM_DEFAULT)};
// The table in force. It is held by pointer, so an installed table must outlive its use.
const ReplaceSteps* g_steps = &kSteps;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::rp::ReplaceSteps", KV_RP_REPLACE_STEPS, *g_steps, kSteps);

// The window-layer events behind the mask bits: first word bits 30 to 0
// (bit 7 always set), second word bits 31 to 11 (26 and 27 always set).
struct MaskBit {
  // 0 for the first mask, 1 for the second.
  std::uint8_t word;
  std::uint8_t bit;
  // The event's token as the dispatch layer's event_id takes it.
  std::uint16_t token;
};
// For example, {0, 1, 212}: a class with a script for token 212 gets bit 1 of the first word, so
// 80000080 becomes 80000082. Tokens do not follow the bit order in the second word (bit 22 is 218,
// bit 21 is 678), so the table cannot be replaced by arithmetic.
constexpr MaskBit kMaskBits[] = {
    {0, 30, 182}, {0, 29, 183}, {0, 28, 185}, {0, 27, 186}, {0, 26, 187}, {0, 25, 188}, {0, 24, 189},
    {0, 23, 190}, {0, 22, 191}, {0, 21, 192}, {0, 20, 193}, {0, 19, 194}, {0, 18, 195}, {0, 17, 196},
    {0, 16, 197}, {0, 15, 198}, {0, 14, 199}, {0, 13, 200}, {0, 12, 201}, {0, 11, 202}, {0, 10, 203},
    {0, 9, 204},  {0, 8, 205},  {0, 6, 207},  {0, 5, 208},  {0, 4, 209},  {0, 3, 210},  {0, 2, 211},
    {0, 1, 212},  {0, 0, 213},  {1, 31, 217}, {1, 30, 219}, {1, 29, 220}, {1, 28, 221}, {1, 25, 224},
    {1, 24, 225}, {1, 23, 226}, {1, 22, 218}, {1, 21, 678}, {1, 20, 231}, {1, 19, 232}, {1, 18, 233},
    {1, 17, 234}, {1, 16, 235}, {1, 15, 236}, {1, 14, 184}, {1, 13, 215}, {1, 12, 214}, {1, 11, 216},
};
// Bits 30 to 0 without 7 are 30 rows, and bits 31 to 11 without 26 and 27 are 19, together 49.
static_assert(std::size(kMaskBits) == 49);
// Bits 31 and 7 of the first word, bits 27 and 26 of the second.
constexpr std::uint32_t kAlwaysFirst = 0x80000080u, kAlwaysSecond = 0x0C000000u;

constexpr std::size_t kCompileErrorUnits = 258;
constexpr std::uint32_t kCloseBoxStyles = kvp::WS_MINIMIZEBOX | kvp::WS_MAXIMIZEBOX;

bool is_store(const CTLDATA* r) { return r->classId == FN_CLASS_DATASTORE; }

// Field 0 is a 32-bit number, so it receives the low 32 bits of the window handle.
void store_window_field(ob_this* s, OB_OBJECT* object, kvp::HWND window) {
  ob_set_ulong_field(s, object, 0, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window)));
}

// The replacement: the record's control gets the new window (made here when
// recreate, else the given one) and the new instance. Nothing changes when
// no window results for a control.
void replace(ob_this* s, CTLDATA* record, Engine instance, kvp::HWND given, bool recreate) {
  namespace usr = kvp::usr;
  const ReplaceSteps& steps = replace_steps();
  // Without an instance the interface is looked up through the given window.
  IKV_RP_ExternalFunctions* x = external(s, instance ? instance : given);
  if (!record || !x) return;
  const bool store = is_store(record);
  // Everything up to the window's creation happens on this copy, so giving up leaves the live
  // record as it was.
  CTLDATA copy = *record;
  if (!steps.refill(s, &copy)) return;
  bool greyClose = false;
  std::uint32_t style = copy.style;
  // WS_CAPTION consists of two bits, so it has to be compared as a whole; a plain border would
  // pass a simple nonzero test. Minimize and maximize boxes appear only with a system menu, which
  // also brings a close command; greyClose remembers to disable that one.
  if ((style & kCloseBoxStyles) && (style & kvp::WS_CAPTION) == kvp::WS_CAPTION && !(style & kvp::WS_SYSMENU)) {
    style |= kvp::WS_SYSMENU;
    greyClose = true;
  }
  // A handle whose window is already gone counts as no window.
  kvp::HWND old = record->hwnd && usr::is_window(record->hwnd) ? record->hwnd : nullptr;
  const kvp::HWND focus = usr::get_focus();
  // Has to be found out before the old window is destroyed, as the focus is lost with it. Focus in
  // a child of the control counts as well.
  const bool hadFocus = old && focus && (focus == old || usr::is_child(old, focus));
  kvp::HWND made = given;
  if (recreate) {
    // The new window keeps the old one's control id, taken as a signed 16-bit value: 0xFFFF is
    // passed on as -1.
    const auto id = reinterpret_cast<kvp::HMENU>(
        static_cast<std::intptr_t>(old ? static_cast<std::int16_t>(usr::get_window_long(old, kvp::GWL_ID)) : 0));
    // The old window still exists here, so its parent can be asked for and a failed creation costs
    // nothing.
    x->CreateWindowEx(copy.exStyle, copy.className, copy.text, style, copy.x, copy.y, copy.width, copy.height,
                      old ? usr::get_parent(old) : record->hwndParent, id, nullptr, instance, &made);
  }
  // A data store may go on without a window when it is handed an instance, or when data stores
  // have no windows in this process. A control never may.
  const bool windowless = store && (!recreate || !steps.data_store_windows());
  if (!made && !windowless) {
    steps.release(s, &copy);
    return;
  }
  // Keeps an added WS_SYSMENU in the record, in step with the window.
  copy.style = style;
  if (made && greyClose) {
    usr::enable_menu_item(usr::get_system_menu(made, false), kvp::SC_CLOSE, kvp::MF_BYCOMMAND | kvp::MF_GRAYED);
  }
  OB_OBJECT* object = record->object;
  const std::uint32_t field = store ? kReferenceFieldStore : kReferenceFieldControl;
  Engine remembered = nullptr;
  if (object) {
    if (OB_OBJECT* reference = ob_get_inst_field(s, object, field)) {
      // Read before the new instance is attached, which would hide the old one. With an old window
      // it stays null, so the DestroyInstance branch below serves windowless stores alone.
      if (store && !old) remembered = receivers().underlying(s, object);
      steps.destroy_object(s, reference);
    }
  }
  if (old) {
    usr::send_message(old, kvp::WM_SETICON, 1, 0);
    usr::send_message(old, kvp::WM_SETICON, 0, 0);
    // Destroying a window sends it messages; with the property gone they no longer find the
    // record. The unsubclassing must also come first, while record->hwnd still names the old
    // window.
    usr::remove_prop(old, kCtlDataProperty);
    steps.unsubclass(s, record);
    usr::destroy_window(old);
  } else if (remembered && remembered != instance) {
    // Skipped when the engine returned the instance the store already had, which would otherwise
    // be destroyed and then attached.
    x->DestroyInstance(remembered);
    if (object) receivers().attach(s, object, nullptr);
  }
  // What the old record owns is released before the copy overwrites the pointers to it.
  steps.release(s, record);
  *record = copy;
  // The copy still carried the old handle.
  record->hwnd = made;
  if (made) {
    usr::set_prop(made, kCtlDataProperty, record);
    if (object && !store) store_window_field(s, object, made);
    // Only a record that is part of a tab chain needs this, and only after the old window is gone
    // and the record names the new one.
    if (record->hwndTabNext || record->hwndTabPrev) steps.build_tab_chain(s, usr::get_parent(made));
  }
  if (object && (made || windowless)) {
    // The object gets its instance before events are bound and before the notify function is set,
    // so a notification finds the object already attached.
    receivers().attach(s, object, instance);
    FN_RPBindEvents(s, record, instance);
    void* storage = nullptr;
    x->CreateObjectStorage(instance, object, s, &storage);
    // The new reference takes the place of the one destroyed above, in the same field, and carries
    // the engine's storage in its field 1.
    if (OB_OBJECT* child = steps.instantiate_child(s, object, field, kReferenceClass))
      ob_set_ptr_field(s, child, 1, storage);
    if (store) x->SetNotifyFunc(instance, reinterpret_cast<NotifyFunc>(&fndsNotify));
  }
  if (hadFocus && made) {
    usr::set_focus(made);
    steps.set_last_focus(made);
  }
  // Last, because it works from the record's new window; it also runs for a store without one.
  steps.subclass(s, record);
}

}  // namespace

const ReplaceSteps& replace_steps() { return *g_steps; }
// Returns the table that was in force, for the caller to put back later.
const ReplaceSteps* install_replace_steps(const ReplaceSteps* table) {
  const ReplaceSteps* before = g_steps;
  g_steps = table ? table : &kSteps;
  return before;
}

void event_masks(ob_this* s, OB_OBJECT* object, std::uint32_t* first, std::uint32_t* second) {
  // Without an object, or for a class with no scripts, these fixed bits are the whole result.
  std::uint32_t words[2] = {kAlwaysFirst, kAlwaysSecond};
  if (object) {
    for (const MaskBit& m : kMaskBits) {
      if (kvvm::fn::dispatch_seams().event_id(s, object, m.token) != FN_TOKEN_NONE)
        words[m.word] |= 1u << m.bit;
    }
  }
  *first = words[0];
  *second = words[1];
}

}  // namespace kvvm::rp

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

extern "C" {

void FN_RPBindEvents(ob_this* s, CTLDATA* record, Engine instance) {
  if (!record) return;
  std::uint32_t first = 0, second = 0;
  event_masks(s, record->object, &first, &second);
  // The window stands in for a null instance in the lookup only; SetEventFlags still gets the
  // instance as passed.
  if (IKV_RP_ExternalFunctions* x = external(s, instance ? instance : record->hwnd))
    x->SetEventFlags(record->hwnd, instance, first, second);
}

void FN_RPRecreateControl(ob_this* s, CTLDATA* record, Engine instance) { replace(s, record, instance, nullptr, true); }

void FN_RowpaneChange(ob_this* s, OB_OBJECT* object, kvp::HWND window, Engine instance) {
  CTLDATA* record = object ? receivers().record(s, object) : nullptr;
  if (record) replace(s, record, instance, window, false);
}

// Compiles first and replaces afterwards, so a bad syntax leaves window and instance alone. A null
// syntax or a null in the error reference gives a null result before anything is compiled.
std::int32_t fnrpCreate(ob_this* s, std::uint32_t argc) {
  OB_OBJECT* self = receiver(s);
  bool isNull = false;
  const char16_t* syntax = sf::string_arg(s, &isNull);
  Ref error;
  if (argc >= 2) {
    error = ref_arg(s);
    if (error.holds_null()) isNull = true;
  }
  if (isNull) {
    set_int(s, 0, true);
    return 1;
  }
  std::int32_t result = -1;
  CTLDATA* record = self ? receivers().record(s, self) : nullptr;
  IKV_RP_ExternalFunctions* x = record ? external(s, record) : nullptr;
  if (x) {
    std::u16string message(kCompileErrorUnits, u'\0');
    Engine made = nullptr;
    // Without a reference argument there is nowhere to put a message, so none is asked for.
    x->Compile(syntax, error.arg ? message.data() : nullptr, s, 0, &made);
    if (made) {
      std::uint32_t count = 0;
      // The libraries are set before the instance goes into a window. The list came from the
      // session's storage and is freed here.
      if (char16_t** list = ob_get_liblist(s, &count)) {
        x->SetLibrary(made, list, static_cast<std::int32_t>(count));
        kvstg_fee(s->storage, list);
      }
      FN_RPRecreateControl(s, record, made);
      result = 1;
    } else if (error.arg) {
      message.resize(sf::text_length(message.c_str()));
      store_text(s, error, message.c_str());
    }
  }
  set_int(s, result);
  return 1;
}

// Unlike Create, this keeps the existing window and record: the engine is given the window and the
// current instance and returns a new one, which is attached directly without going through
// replace.
std::int32_t fnCreateRPFromRS(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  bool isNull = false;
  OB_OBJECT* set = object_arg(s, &isNull);
  if (isNull) {
    set_int(s, 0, true);
    return 1;
  }
  std::int32_t result = -1;
  const bool store = system_class(s, self) == kClassDataStore;
  kvp::HWND window = self ? FN_RPGetHandle(s, self) : nullptr;
  // A control needs its window here, a data store does not. Without a native result set in field 1
  // the engine is not called and the result stays -1.
  auto* native = set && (window || store) ? static_cast<IKV_ResultSet*>(ob_get_ptr_field(s, set, 1)) : nullptr;
  IKV_RP_SemanticFunctions* m = native ? semantic_objects(s) : nullptr;
  if (m) {
    Engine made = nullptr;
    std::int32_t code = -1;
    m->CreateFromResultSet(window, fnrpGetEngine(s, self), native, &made, &code);
    // An instance that came back is attached whatever the code; the reference object is rebuilt
    // only for a code of 0 or more.
    if (made) receivers().attach(s, self, made);
    if (made && code >= 0) {
      const std::uint32_t field = store ? kReferenceFieldStore : kReferenceFieldControl;
      if (OB_OBJECT* old = ob_get_inst_field(s, self, field)) replace_steps().destroy_object(s, old);
      void* storage = nullptr;
      if (IKV_RP_ExternalFunctions* x = external(s, made)) x->CreateObjectStorage(made, self, s, &storage);
      if (OB_OBJECT* child = replace_steps().instantiate_child(s, self, field, kReferenceClass))
        ob_set_ptr_field(s, child, 1, storage);
    }
    // 0 and above become 1, a negative code such as -4 reaches the script as it is.
    result = code >= 0 ? 1 : code;
  }
  set_int(s, result);
  return 1;
}

// On success the record stays allocated and attached to the task until DataStoreDestroy frees it;
// on failure it is freed here, contents first. It is zeroed before the first step that can fail,
// so the release never sees uninitialized pointers.
std::int32_t fnDataStoreCreate(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  std::int32_t result = -1;
  auto* record = static_cast<CTLDATA*>(kvstg_alc(s->storage, sizeof(CTLDATA), nullptr));
  if (record) {
    *record = CTLDATA{};
    if (self && FN_FieldGetRecord(s, self, FN_CLASS_DATASTORE, record) &&
        FN_CtlCreate(s, record, kvp::usr::get_desktop_window())) {
      FN_CtlSubclass(s, record);
      FN_CtlAttach(s, record, nullptr);
      result = 1;
    } else {
      FN_FieldRecordFree(s, record);
      kvstg_fee(s->storage, record);
    }
  }
  set_int(s, result);
  return 1;
}

std::int32_t fnDataStoreDestroy(ob_this* s, std::uint32_t) {
  OB_OBJECT* self = receiver(s);
  std::int32_t result = -1;
  // The record's link to the object is cleared before the record is freed. The record must not be
  // used afterwards.
  const auto drop = [&](CTLDATA* record) {
    if (record->object == self) ob_clear_instance_ref(s, reinterpret_cast<void**>(&record->object));
    replace_steps().free_control(s, record);
  };
  // With a window, destroying it is the main step; a windowless store has its instance destroyed
  // by an explicit call. In both branches the record is fetched before the object is detached.
  if (kvp::HWND window = self ? FN_RPGetHandle(s, self) : nullptr) {
    CTLDATA* record = receivers().record(s, self);
    kvp::usr::destroy_window(window);
    receivers().attach(s, self, nullptr);
    if (record) drop(record);
    result = 1;
  } else if (self) {
    Engine instance = receivers().underlying(s, self);
    CTLDATA* record = receivers().record(s, self);
    // A second call finds neither window nor record and returns -1 without reaching the engine.
    if (record) {
      if (instance) {
        if (IKV_RP_ExternalFunctions* x = external(s, instance)) x->DestroyInstance(instance);
      }
      receivers().attach(s, self, nullptr);
      if (record->object == self) {
        if (OB_OBJECT* reference = ob_get_inst_field(s, self, kReferenceFieldStore))
          replace_steps().destroy_object(s, reference);
      }
      drop(record);
      result = 1;
    }
  }
  set_int(s, result);
  return 1;
}

}  // extern "C"
