#pragma once
// The definition objects through which native and generated code see
// classes: a definition object stands for one class of a session by its
// name and belongs to that session. Its name comes as a string object of
// generated components (vm/ext/component/kvi.h).
#include <cstdint>

#include "platform/com/com.h"
#include "vm/export.h"
#include "vm/ext/component/kvi.h"
#include "vm/objmgr/objapi.h"

// Slots in order: QueryInterface, AddRef, Release, name, session.
class IKVIDefinition : public kvp::IUnknown {
 public:
  // A new string object with the definition's name (one reference for the
  // caller): 0, or a negative result when the name cannot be had.
  virtual kvp::HRESULT name(IKVIString** out) = 0;
  // The session context the definition belongs to.
  virtual ob_this* session() = 0;

 protected:
  ~IKVIDefinition() = default;
};

inline constexpr kvp::IID IID_IKVIDefinition = {0x5E2B7C11, 0x3A41, 0x4C7E, {0x9B, 0x12, 0x4F, 0x60, 0x1D, 0x8A, 0x22, 0x01}};

extern "C" {

// A definition object of the named class of the session: 0, E_POINTER
// without an out place, E_INVALIDARG without a session. A null name makes a
// definition whose name cannot be had.
KVVM_API kvp::HRESULT ob_def_object_ctor(ob_this* session, const char16_t* className, IKVIDefinition** out);

}  // extern "C"
