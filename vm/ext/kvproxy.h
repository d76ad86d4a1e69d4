#pragma once
// OB_OBJECT_PROXY: an instance of an ordinary user class whose methods are
// not run as script but handed, by name, to a native object that an
// extension library made (IKV_ProxyNativeObject). Methods that a script
// ancestor of the class defines still run as script. The proxy keeps field
// values like a local instance (the session reads and writes them in place)
// but refuses field writes through the instance operations, dynamic calls,
// and runs no constructor or destructor event.
//
// The proxy gains its native object once (the library that made it gains a
// reference then) and loses it when it is destroyed, which releases that
// reference; the library may unload then. The native object is held through
// a counted holder that a copy of the proxy shares (a copy takes a library
// reference of its own): the last proxy to go destroys the native object.
#include <cstdint>

#include "vm/ext/kvni.h"
#include "vm/objmgr/obobjloc.h"

namespace kvvm::ext {

class OB_OBJECT_PROXY final : public OB_OBJECT_LOCAL {
 public:
  // A new proxy of the class, without native object: 0, or E_FAIL with out null.
  static std::int32_t create(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord, OB_OBJECT_PROXY** out);
  // The proxy of an instance, or null for an instance of any other kind.
  static OB_OBJECT_PROXY* of(OB_OBJECT* instance);

  OB_OBJECT_PROXY() = default;
  ~OB_OBJECT_PROXY() override;

  // Attaches the native object when the extension library that made it is
  // loaded (the first attach takes a reference of that library).
  void attach(IKV_ProxyNativeObject* native);
  IKV_ProxyNativeObject* native() const;

  std::int32_t destroy(std::int32_t flag, std::int32_t force) override;
  std::int32_t setField(std::uint32_t index, const OT_DATA_NODE* value) override;
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                             std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result) override;
  std::int32_t invokeStatic(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount, OT_DATA_NODE* args,
                            OT_DATA_NODE* result) override;
  std::int32_t invokeDynamicAsync(OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                                  std::uint32_t argCount, OT_DATA_NODE* args) override;
  std::int32_t invokeStaticAsync(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                                 OT_DATA_NODE* args) override;
  std::int32_t isForeign() override { return 1; }
  // A copy shares the native object: whichever of them goes last destroys it.
  std::int32_t clone(OB_OBJECT_BASE** out) override;

 private:
  struct NativeHolder;

  OB_OBJECT_PROXY(const OB_OBJECT_PROXY& from);
  void release_native();

  NativeHolder* holder_ = nullptr;
};

}  // namespace kvvm::ext
