#pragma once
// Method and field descriptions of a script class for component calls: a
// small reference-counted object per class that answers, and keeps, the
// parameters and return type of a method asked for by name (optionally with
// an encoded signature) and the type and index of a field.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/com/com.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/ottools.h"

class OB_OBJECT;

// The component layer's session: the session context its calls run in.
class KVVM_API OB_SESSION_PROVIDER : public kvp::IUnknown {
 public:
  virtual ob_this* session() = 0;
};

struct OB_METHOD_DESCRIPTION {
  char16_t* name;  // as asked for
  std::uint16_t routine;
  std::uint32_t argCount;
  OT_DATA_NODE* args;  // one record per parameter
  std::uint16_t returnType;
};

struct OB_FIELD_DESCRIPTION {
  char16_t* name;
  std::uint32_t one;
  std::uint16_t index;
  OT_DATA_NODE* value;  // a copy of the field's value record
};

struct OB_NAME_VALUE_PAIR {
  void* name;
  void* value;
};

class KVVM_API OBClassCallInfo final : public kvp::IUnknown {
 public:
  OBClassCallInfo();
  OBClassCallInfo(std::uint32_t classHandle, std::uint32_t owner);
  OBClassCallInfo(const OBClassCallInfo&) = delete;
  OBClassCallInfo& operator=(const OBClassCallInfo&) = delete;

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  // 0 with the description; the search's failure result; 0x80004005 for a
  // method taking a variable argument list.
  kvp::HRESULT GetMethodDescription(const char16_t* name, OB_SESSION_PROVIDER* sessions, OB_OBJECT* instance,
                                    OB_METHOD_DESCRIPTION** out);
  // 0 with the description; 0x80004005 when the class has no such field (or
  // none at all); 0x8007000E when memory runs out.
  kvp::HRESULT GetFieldDescription(const char16_t* name, OB_SESSION_PROVIDER* sessions, OB_OBJECT* instance,
                                   OB_FIELD_DESCRIPTION** out);

  std::uint32_t classHandle() const { return classHandle_; }
  std::uint32_t owner() const { return owner_; }

 private:
  ~OBClassCallInfo();

  std::atomic<std::uint32_t> refs_{0};
  std::uint32_t classHandle_ = 0;
  std::uint32_t owner_ = 0;
  // The tables live on the heap, not in a session's storage, so that the
  // object may outlive the session that filled them.
  std::unordered_map<std::u16string, OB_METHOD_DESCRIPTION*>* methods_ = nullptr;
  std::uint32_t routineCount_ = 0;
  std::unordered_map<std::u16string, OB_FIELD_DESCRIPTION*>* fields_ = nullptr;
  OB_FIELD_DESCRIPTION* fieldArray_ = nullptr;
  std::uint32_t fieldCount_ = 0;
  OB_NAME_VALUE_PAIR* pairs_ = nullptr;
  std::uint32_t pairCount_ = 0;
};

namespace kvvm::rt {

// The object manager's signature text of a method name's encoded signature.
std::u16string decode_signature(std::u16string_view encoded);

}  // namespace kvvm::rt
