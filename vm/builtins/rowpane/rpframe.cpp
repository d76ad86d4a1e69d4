// The frame of the Rowpane built-ins: receivers to engine handles and
// windows, column arguments, the restriction table, and the routines the
// engine and the window layer call from outside a script call.
#include "vm/builtins/rowpane/rpframe.h"

#include <array>

#include "base/render/ctldata.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnseams.h"

namespace kvvm::rp {

namespace {

void* d_underlying(ob_this* s, OB_OBJECT* object) { return ob_get_underlying_object(s, object); }

kvp::HWND d_control_window(ob_this* s, OB_OBJECT* object) {
  const CTLDATA* r = FN_GetCtlDataFromObject(s, object);
  return r ? r->hwnd : nullptr;
}

void d_attach(ob_this* s, OB_OBJECT* object, void* instance) { ob_set_underlying_object(s, object, instance); }

CTLDATA* d_record(ob_this* s, OB_OBJECT* object) { return FN_GetCtlDataFromObject(s, object); }

constexpr Receivers kDefaults = {KV_RP_RECEIVERS(KV_SEAM_DEFAULT)};
const Receivers* g_receivers = &kDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::rp::Receivers", KV_RP_RECEIVERS, *g_receivers, kDefaults);

EngineInterfaces g_engine;

ob_this* root_of(ob_this* s) {
  while (s->parent) s = s->parent;
  return s;
}

// The restriction bit each built-in tests; kAnyBit refuses under any bit.
constexpr std::uint32_t kDatabase = 0x04, kPrinting = 0x40, kAnyBit = 0xFFFFFFFFu;
struct Restriction {
  std::u16string_view name;
  std::uint32_t bits;
};
constexpr std::array<Restriction, 12> kRestrictions{{
    {u"Retrieve", kDatabase},        {u"Update", kDatabase},       {u"ResetTransObject", kDatabase},
    {u"SetTrans", kDatabase},        {u"SetTransObject", kDatabase}, {u"SetWSObject", kDatabase},
    {u"Print", kDatabase},           {u"PrintCancel", kPrinting},  {u"SaveAs", kAnyBit},
    {u"SaveAsAscii", kAnyBit},       {u"SaveAsFormattedText", kAnyBit}, {u"ImportFile", kAnyBit},
}};

}  // namespace

const Receivers& receivers() { return *g_receivers; }
const Receivers* install_receivers(const Receivers* table) {
  const Receivers* before = g_receivers;
  g_receivers = table ? table : &kDefaults;
  return before;
}

const EngineInterfaces& engine_interfaces() { return g_engine; }
EngineInterfaces rp_set_engine_interfaces(EngineInterfaces objects) {
  const EngineInterfaces before = g_engine;
  g_engine = objects;
  return before;
}

// The window layer installs the engine's objects when it binds the engine.
const kvseam::Registration g_engineRegistration("kvvm::rp::rp_set_engine_interfaces", [](kvseam::EntryVisit visit,
                                                                                          void* data) {
  visit(data, "semantic", g_engine.semantic == nullptr, KV_SEAM_STANDIN("the engine is not bound"));
  visit(data, "external", g_engine.external == nullptr, KV_SEAM_STANDIN("the engine is not bound"));
});

std::uint16_t system_class(ob_this* s, OB_OBJECT* object) { return kvvm::fn::system_class(s, object); }

OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

bool refused(ob_this* s, std::u16string_view scriptName) {
  const std::uint32_t word = root_of(s)->secureModeFlags;
  if (!word) return false;
  for (const Restriction& r : kRestrictions) {
    if (r.name != scriptName) continue;
    if (!(word & r.bits)) return false;
    const std::u16string name(scriptName);
    _rt_formatted_error(s, kErrSecured, name.c_str());
    return true;
  }
  return false;
}

IKV_RP_SemanticFunctions* semantic(ob_this* s, Engine e) {
  if (!e) return nullptr;
  if (!g_engine.semantic) kvvm::fn::missing(s, u"the engine's semantic functions");
  return g_engine.semantic;
}

IKV_RP_SemanticFunctions* semantic_objects(ob_this* s) {
  if (!g_engine.semantic) kvvm::fn::missing(s, u"the engine's semantic functions");
  return g_engine.semantic;
}

IKV_RP_ExternalFunctions* external(ob_this* s, Engine e) {
  if (!e) return nullptr;
  if (!g_engine.external) kvvm::fn::missing(s, u"the engine's external functions");
  return g_engine.external;
}

void set_int(ob_this* s, std::int32_t value, bool isNull) {
  if (isNull) {
    kvvm::sysfunc::return_null(s, OT_INTEGER);
  } else {
    kvvm::sysfunc::return_int(s, value);
  }
}

void set_long(ob_this* s, std::int32_t value, bool isNull) {
  if (isNull) {
    kvvm::sysfunc::return_null(s, OT_LONG);
  } else {
    kvvm::sysfunc::return_long(s, value);
  }
}

OB_OBJECT* object_arg(ob_this* s, bool* isNull) {
  std::int32_t null = 0;
  void* instance = nullptr;
  ot_get_obinstarg(s, &instance, &null);
  *isNull = null != 0;
  return static_cast<OB_OBJECT*>(instance);
}

std::int32_t long_arg(ob_this* s, bool* isNull) {
  std::int32_t n = 0;
  const std::int32_t v = ot_get_longarg(s, &n);
  if (n) *isNull = true;
  return v;
}

std::int32_t word_arg(ob_this* s, bool* isNull) {
  std::int32_t n = 0;
  const std::int32_t v = ot_get_simple_intarg(s, &n);
  if (n) *isNull = true;
  return v;
}

std::int32_t int_arg(ob_this* s, bool* isNull) {
  std::int32_t n = 0;
  const std::int32_t v = ot_get_intarg(s, &n);
  if (n) *isNull = true;
  return v;
}

bool Ref::holds_null() const { return !record || ot_is_null(record); }

Ref ref_arg(ob_this* s) {
  Ref r;
  r.arg = ot_get_next_lvalue_arg(s, nullptr);
  if (!r.arg) return r;
  r.record = ot_is_refpkt(r.arg) ? (r.arg->value ? kvvm::ot::packet_record(s, ot_ptr<void>(r.arg)) : nullptr) : r.arg;
  return r;
}

void store_long(ob_this* s, const Ref& r, std::int32_t value) {
  if (!r.arg) return;
  if (ot_is_refpkt(r.arg)) {
    ot_assign_ref_long(s, ot_ptr<void>(r.arg), value, 0);
  } else if (r.record) {
    r.record->value = static_cast<std::uint32_t>(value);
    r.record->style = static_cast<std::uint16_t>(r.record->style & ~OT_STYLE_NULL);
  }
}

void store_word(ob_this* s, const Ref& r, std::int16_t value,
                void (*byPacket)(ob_this*, void*, std::int16_t, std::int32_t)) {
  if (!r.arg) return;
  if (ot_is_refpkt(r.arg)) {
    byPacket(s, ot_ptr<void>(r.arg), value, 0);
  } else if (r.record) {
    r.record->value = static_cast<std::uint16_t>(value);
    r.record->style = static_cast<std::uint16_t>(r.record->style & ~OT_STYLE_NULL);
  }
}

void store_int(ob_this* s, const Ref& r, std::int16_t value) { store_word(s, r, value, ot_assign_ref_int); }

void store_text(ob_this* s, const Ref& r, const char16_t* text) {
  if (!r.arg) return;
  char16_t* copy = kvvm::ot::dup_string(s, text ? text : u"");
  if (ot_is_refpkt(r.arg)) {
    ot_assign_ref_string(s, ot_ptr<void>(r.arg), copy, 0);
  } else if (r.record) {
    if (!ot_is_null(r.record) && r.record->value) kvvm::ot::free_block(s, ot_ptr<void>(r.record));
    r.record->value = ot_word(copy);
    r.record->style = static_cast<std::uint16_t>((r.record->style & ~OT_STYLE_NULL) | OT_STORE_POINTER);
  }
}

}  // namespace kvvm::rp

using namespace kvvm::rp;

extern "C" {

kvp::HWND FN_RPGetHandle(ob_this* s, OB_OBJECT* object) {
  switch (system_class(s, object)) {
    case kClassRowpane:
    case kClassDataStore: return receivers().control_window(s, object);
    case kClassChild:
      return reinterpret_cast<kvp::HWND>(static_cast<std::uintptr_t>(ob_get_ulong_field(s, object, 0)));
    default: return nullptr;
  }
}

Engine fnrpGetEngine(ob_this* s, OB_OBJECT* object) {
  switch (system_class(s, object)) {
    case 0: return nullptr;
    case kClassDataStore: return receivers().underlying(s, object);
    case kClassChild: {
      kvp::HWND window = FN_RPGetHandle(s, object);
      Engine e = receivers().underlying(s, object);
      if (!e) return nullptr;
      IKV_RP_ExternalFunctions* x = external(s, e);
      if (!x) return nullptr;
      std::int32_t flag = 1;
      x->IsValid(e, window, &flag);
      return flag ? e : nullptr;
    }
    default: {
      // The instance pointer sits in the first pointer-sized slot of the
      // control window's extra memory.
      kvp::HWND window = FN_RPGetHandle(s, object);
      return window ? reinterpret_cast<Engine>(kvp::usr::get_window_long_ptr(window, 0)) : nullptr;
    }
  }
}

std::int16_t fnrpGetColumnArg(ob_this* s, Engine e, std::int32_t* isNull, std::int32_t keepText) {
  OT_DATA_NODE* arg = ot_get_next_evaled_arg(s);
  const bool null = !arg || ot_is_null(arg);
  *isNull = null ? 1 : 0;
  if (!e || null) {
    *isNull = 1;
    return 0;
  }
  if (arg->type != OT_STRING) return static_cast<std::int16_t>(ot_convert_to_int(s, arg));
  auto* name = static_cast<char16_t*>(ot_get_valptr(s, arg));
  std::int16_t column = 0;
  if (IKV_RP_ExternalFunctions* x = external(s, e)) x->GetColumnNumber(e, name ? name : u"", &column);
  if (!keepText && name) kvvm::ot::free_block(s, name);
  if (column <= 0) {
    *isNull = 1;
    kvvm::sysfunc::raise(s, kErrBadRowColumn);
  }
  return column;
}

void FN_RPGetPointerObject(ob_this* s, OB_OBJECT* object, OB_OBJECT** reference, std::int32_t* row) {
  kvp::HWND window = receivers().control_window(s, object);
  IKV_RP_ExternalFunctions* x = window ? external(s, window) : nullptr;
  if (!x) return;
  const std::uint32_t pos = kvp::usr::get_message_pos();
  kvp::gdi::Point pt{static_cast<std::int16_t>(pos & 0xFFFF), static_cast<std::int16_t>(pos >> 16)};
  kvp::usr::screen_to_client(window, &pt);
  x->DragObjectCreate(window, pt.x, pt.y, reference, row);
}

kvp::LRESULT fndsNotify(kvp::HWND, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM, ob_this* s,
                        OB_OBJECT* object) {
  return FN_RPNotifyDataStore(nullptr, message, wParam, 0, s, object);
}

void fnrpDataStoreMessage(ob_this* s, CTLDATA* record, std::uint32_t classId, std::uint32_t message,
                          kvp::WPARAM wParam, kvp::LPARAM lParam) {
  if (!record) return;
  Engine e = fnrpGetEngine(s, record->object);
  IKV_RP_SemanticFunctions* m = semantic(s, e);
  if (!m) return;
  std::int32_t result = 0;
  m->ResetTransObjectEx(e, classId, message, wParam, lParam, &result);
}

std::int32_t fnrpResetByWindow(ob_this* s, OB_OBJECT* object) {
  kvp::HWND window = FN_RPGetHandle(s, object);
  IKV_RP_SemanticFunctions* m = window ? semantic(s, window) : nullptr;
  if (!m) return -1;
  std::int32_t result = 0;
  m->ResetByWindow(window, &result);
  return result > 0 ? 1 : -1;
}

}  // extern "C"
