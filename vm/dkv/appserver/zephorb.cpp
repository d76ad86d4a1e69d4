// The script's application-server ORB: the native object in field 1 of a
// zephranorb instance and the built-ins of the orb class that call it.
#include "vm/dkv/appserver/zephorb.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "vm/dkv/appserver/zephconn.h"
#include "vm/dkv/remote/dkvconn.h"
#include "vm/dkv/smi.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obvalue.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"

namespace kvvm::dkv {

namespace {

// The texts of the ORB's arguments, and the array of their addresses that
// the library takes (two null entries after the last).
struct OrbArguments {
  // The pointers in argv point into these strings, so texts must not grow or change once seal()
  // has run: a moved short string takes its characters with it.
  std::vector<std::string> texts;
  std::vector<const char*> argv;
  // Call once, after the last text. Two texts give argv {t0, t1, null, null}, while the count
  // passed to the library stays 2.
  void seal() {
    for (const std::string& t : texts) argv.push_back(t.c_str());
    argv.push_back(nullptr);
    argv.push_back(nullptr);
  }
};

}  // namespace

// lib_ can still be null afterwards; init() tests for it and then makes no ORB.
DKV_OrbObject::DKV_OrbObject(ob_this* session, OB_OBJECT* instance) : session_(session), instance_(instance) {
  ob_get_orb_client_lib(&lib_, 0);
}

// This library's references do not depend on the ORB that made them, so an
// ORB that is no longer kept is released rather than left behind.
DKV_OrbObject::~DKV_OrbObject() { kvp::orb::orb_release(orb_); }

std::int32_t DKV_OrbObject::init(const char16_t* options) {
  // The field is cleared as the old ORB is released, so the early return below leaves no stale
  // pointer behind.
  kvp::orb::orb_release(std::exchange(orb_, nullptr));
  if (lib_ == nullptr) return -1;
  OrbArguments arguments;
  if (options != nullptr) {
    // Each name=value item of the text becomes a property, and the ORB's
    // properties its "-ORB" argument pairs.
    smi::PropertyList list;
    list.SetOptionList(u"__RawInitString", options);
    std::int32_t count = 0;
    const char16_t** texts = nullptr;
    // A list that yields no arguments is not an error: the ORB is then made with a count of 0.
    if (list.GetOrbArguments(&count, &texts) >= 0 && texts != nullptr) {
      for (std::int32_t i = 0; i < count; ++i)
        arguments.texts.push_back(texts[i] != nullptr ? kvp::text::to_utf8(texts[i]) : std::string());
      // The texts were copied as UTF-8 above, so the list's array can go before the ORB is made.
      smi::PropertyList::FreeArguments(texts);
    }
  }
  // Stands outside the option branch because a null option text also needs the terminated array.
  arguments.seal();
  std::int32_t ex = 0;
  orb_ = lib_->new_ZephORB(&ex, static_cast<std::int32_t>(arguments.texts.size()), arguments.argv.data());
  return orb_ != nullptr && ex == 0 ? 0 : -1;
}

std::int32_t DKV_OrbObject::stringToObject(const char16_t* text, const char16_t* className, OB_OBJECT** out) {
  *out = nullptr;
  // Only init() sets orb_, and only after its check of lib_, so an ORB here means lib_ can be used
  // below without a test.
  if (orb_ == nullptr) return -1;
  OB_LOCAL_SESSION* session = ob_get_local_classes(session_);
  if (session == nullptr) return -2;
  ZephConnection* connection = nullptr;
  ZephSessionProxy* channel = nullptr;
  // From here on the method holds one reference to the connection and one to the channel, so later
  // failures must run down to the releases at the end instead of returning.
  if (zeph_create_client_connection(session, &connection, &channel, instance_) < 0) return -3;
  connection->setProperty(u"__DriverName", u"zephran");
  std::int32_t ex = 0;
  const std::string reference = text != nullptr ? kvp::text::to_utf8(text) : std::string();
  ZephObjectRef* object = lib_->ZephORB_string_to_object(&ex, orb_, reference.c_str());
  std::int32_t result = -6;
  // A reference that comes together with an exception is given back and counts as none, which
  // leaves the result at -6.
  if (object != nullptr && ex != 0) {
    lib_->delete_ZephObjectRef(object);
    object = nullptr;
  }
  if (object != nullptr) {
    // The remote object keeps the channel, which keeps the connection.
    const kvp::HRESULT hr = connection->makeRemote(channel, object, className, className, out);
    // Success codes above zero become 0, since the caller assigns the object only when the result
    // is exactly 0.
    result = hr < 0 ? hr : 0;
  }
  // Gives up the references from the creation. After a success the remote object keeps the pair
  // alive; after a failure nothing here holds it any longer.
  channel->Release();
  connection->Release();
  return result;
}

std::int32_t DKV_OrbObject::objectToString(OB_OBJECT* instance, char16_t** out) {
  *out = nullptr;
  OB_OBJECT_REMOTE* remote = instance != nullptr ? OB_OBJECT_REMOTE::of(instance) : nullptr;
  ZephObjectRef* reference = remote != nullptr ? zeph_ref_of(remote->remoteHandle()) : nullptr;
  if (reference == nullptr || lib_ == nullptr) return -1;
  std::int32_t ex = 0;
  // Needs no earlier init(): without an ORB of its own the object uses the library's default one.
  char* text = lib_->ZephORB_object_to_string(&ex, orb_ != nullptr ? orb_ : lib_->default_ZephORB(), reference);
  if (text != nullptr && ex == 0) *out = ob_dup_string(session_, kvp::text::from_utf8(text).c_str());
  // The library's text goes back through the library's own free, after the copy into the session's
  // pool and also when an exception left it unused.
  if (text != nullptr) lib_->ZephMemory__free(text, 1);
  // Judged by the copy, so a failed duplication answers -1 too.
  return *out != nullptr ? 0 : -1;
}

kvp::HRESULT zeph_create_client_connection(OB_LOCAL_SESSION* session, ZephConnection** connection,
                                           ZephSessionProxy** channel, OB_OBJECT* instance) {
  *connection = nullptr;
  *channel = nullptr;
  if (session == nullptr || session->context() == nullptr) return kvp::E_FAIL;
  auto* store = new (std::nothrow) ConnectObject(session, nullptr);
  if (store == nullptr) return kvp::E_FAIL;
  store->AddRef();
  auto* made = new (std::nothrow) ZephConnection(session, store, instance, nullptr);
  // The local reference only had to keep the store alive while the connection was constructed. If
  // that allocation failed, this release disposes of the store.
  store->Release();
  if (made == nullptr) return kvp::E_FAIL;
  made->AddRef();
  auto* proxy = new (std::nothrow) ZephSessionProxy(made);
  if (proxy == nullptr) {
    // The out parameters are still null here, so the caller sees both objects or neither.
    made->Release();
    return kvp::E_FAIL;
  }
  proxy->AddRef();
  *connection = made;
  *channel = proxy;
  return 0;
}

}  // namespace kvvm::dkv

using kvvm::dkv::DKV_OrbObject;

namespace {

constexpr std::uint16_t kZephranOrb = 0x4107;
constexpr std::uint16_t kCorbaObject = 0x4103;

OB_OBJECT* self(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// Null both without a current instance and before DKVORB_Create has filled field 1; the callers
// answer 0 in either case.
DKV_OrbObject* orb_of(ob_this* s) {
  OB_OBJECT* instance = self(s);
  return instance != nullptr ? static_cast<DKV_OrbObject*>(ob_get_ptr_field(s, instance, 1)) : nullptr;
}

std::int32_t long_result(ob_this* s, std::int32_t value, bool null = false) {
  // The cast through uint32 keeps the upper half of the slot zero: -1 is stored as 0xFFFFFFFF, not
  // sign-extended. The style's low bit marks a null.
  const OT_DATA_NODE r{static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value)),
                       static_cast<std::uint16_t>(null ? 0x1D01 : 0x1D00), OT_LONG};
  ot_set_return_val(s, &r);
  return 1;
}

// string_to_object and resolve_initial_references: the object of the text
// into the by-reference argument.
std::int32_t string_to_object(ob_this* s, std::uint32_t argc) {
  if (s->mode == OB_MODE_BUILD) return 1;
  DKV_OrbObject* orb = orb_of(s);
  // A return of 0 means the call was not carried out; a failed conversion is carried out and gives
  // a negative long instead.
  if (argc != 2 || orb == nullptr) return 0;
  std::int32_t isNull = 0;
  const auto* text = static_cast<const char16_t*>(ot_get_valptr_arg(s, &isNull));
  const kvvm::sysfunc::Variable target = kvvm::sysfunc::variable_arg(s);
  // The variable's declared class decides the class of the new object: a reference to an n_teller
  // variable yields an n_teller.
  const char16_t* className = kvvm::dkv::dkv_declared_class(s, target.arg, target.record);
  OB_OBJECT* made = nullptr;
  const std::int32_t result = orb->stringToObject(isNull != 0 ? nullptr : text, className, &made);
  // On failure the script's variable keeps its former value.
  if (result == 0 && made != nullptr && target.arg != nullptr) {
    if (ot_is_refpkt(target.arg))
      ot_assign_ref_obinst(s, ot_ptr<void>(target.arg), made, 0, kCorbaObject);
    else
      ot_assign_obinst_checked(s, target.arg, made, 0, 0);
  }
  return long_result(s, result);
}

}  // namespace

extern "C" {

// Makes the native ORB of a zephranorb instance into its field 1: the
// field's value as a long, 0 for an instance of another class.
KVVM_API std::int32_t DKVORB_Create(ob_this* s, std::uint32_t) {
  if (s->mode == OB_MODE_BUILD) return 1;
  OB_OBJECT* instance = self(s);
  if (instance == nullptr) return 0;
  if (ob_get_obinst_system_class(s, instance) != kZephranOrb) return long_result(s, 0);
  // A repeated call keeps the existing native object, with its ORB, and answers 1 again.
  if (ob_get_ptr_field(s, instance, 1) == nullptr) {
    auto* orb = new (std::nothrow) DKV_OrbObject(s, instance);
    if (orb == nullptr) return long_result(s, 0);
    ob_set_ptr_field(s, instance, 1, orb);
  }
  return long_result(s, 1);
}

KVVM_API std::int32_t DKVORB_Destroy(ob_this* s, std::uint32_t) {
  if (s->mode == OB_MODE_BUILD) return 1;
  OB_OBJECT* instance = self(s);
  if (instance == nullptr) return 0;
  if (DKV_OrbObject* orb = orb_of(s)) {
    // The field is emptied before the delete so that the instance never names a freed object. A
    // second call finds null and still answers 0.
    ob_set_ptr_field(s, instance, 1, nullptr);
    delete orb;
  }
  const OT_DATA_NODE r{0, 0x0500, OT_INTEGER};
  ot_set_return_val(s, &r);
  return 1;
}

KVVM_API std::int32_t DKVORB_Init(ob_this* s, std::uint32_t argc) {
  if (s->mode == OB_MODE_BUILD) return 1;
  DKV_OrbObject* orb = orb_of(s);
  if (argc != 1 || orb == nullptr) return 0;
  std::int32_t isNull = 0;
  const auto* options = static_cast<const char16_t*>(ot_get_valptr_arg(s, &isNull));
  // A null option text still initialises the ORB, but the answer is then flagged null, whatever
  // init() returned.
  return long_result(s, orb->init(isNull != 0 ? nullptr : options), isNull != 0);
}

KVVM_API std::int32_t DKVORB_StringToObject(ob_this* s, std::uint32_t argc) { return string_to_object(s, argc); }

KVVM_API std::int32_t DKVORB_ResolveInitialReferences(ob_this* s, std::uint32_t argc) {
  return string_to_object(s, argc);
}

KVVM_API std::int32_t DKVORB_ObjectToString(ob_this* s, std::uint32_t argc) {
  if (s->mode == OB_MODE_BUILD) return 1;
  DKV_OrbObject* orb = orb_of(s);
  if (argc != 1 || orb == nullptr) return 0;
  void* object = nullptr;
  std::int32_t isNull = 0;
  ot_get_obinstarg(s, &object, &isNull);
  char16_t* text = nullptr;
  // The return code is not needed: on failure text stays null, which becomes the null string
  // below.
  if (object != nullptr && isNull == 0) orb->objectToString(static_cast<OB_OBJECT*>(object), &text);
  const OT_DATA_NODE r = text != nullptr ? OT_DATA_NODE{ot_word(text), 0x0D00, OT_STRING}
                                         : OT_DATA_NODE{0, 0x0D01, OT_STRING};
  ot_set_return_val(s, &r);
  return 1;
}

}  // extern "C"
