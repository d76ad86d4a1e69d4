#pragma once
// The registered OLE classes of the machine in the groups that the Insert
// Object dialog and the class browser list: ActiveX controls, insertable
// objects and programmable objects, read from HKEY_CLASSES_ROOT only. Each
// accepted class goes to the caller's consumer.
#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "vm/export.h"

// What the enumeration fills before each call of the consumer.
struct KVOLE_ClassRecord {
  kvp::HKEY key;               // the open key of the pass
  const char16_t* serverPath;  // the server path as read
  const char16_t* keyName;     // the class's registry key name
  const char16_t* displayName;
  const char16_t* identity;    // the class id text, or the programmatic id
  char16_t server[257];        // a copy of the server path
};

struct KVOLE_EnumContext {
  kvp::HWND list;
  std::int32_t (*consumer)(kvp::HWND list, KVOLE_ClassRecord* record);
  KVOLE_ClassRecord record;
};

// A growable array of class ids (steps of 20).
class KVOLECLSIDITERATOR {
 public:
  KVOLECLSIDITERATOR() { AllocCLSIDs(20); }
  ~KVOLECLSIDITERATOR() { Free(); }
  KVOLECLSIDITERATOR(const KVOLECLSIDITERATOR&) = delete;
  KVOLECLSIDITERATOR& operator=(const KVOLECLSIDITERATOR&) = delete;
  std::int32_t AllocCLSIDs(std::int32_t n);
  std::int32_t ReAllocCLSIDs(std::int32_t n);
  std::int32_t Add(const kvp::CLSID& id);
  void Free();
  std::int32_t Count() const { return m_count; }
  const kvp::CLSID* CLSIDs() const { return m_ids; }

 private:
  kvp::CLSID* m_ids = nullptr;
  std::int32_t m_capacity = 0;
  std::int32_t m_count = 0;
};

inline constexpr std::int32_t KVOLE_GROUP_CONTROLS = 1, KVOLE_GROUP_INSERTABLE = 2, KVOLE_GROUP_PROGRAMMABLE = 3;

extern "C" {

// The classes of a group found under HKEY_CLASSES_ROOT\CLSID: the largest
// consumer result (0 when none was listed), -1 for an unknown group. The
// list is emptied first unless the group is the insertable one.
KVVM_API std::int32_t KVOLE_EnumClassesByClsid(KVOLE_EnumContext* context, std::int32_t exclusionCount,
                                               const kvp::CLSID* exclusions, KVOLECLSIDITERATOR* iterator,
                                               std::int32_t group);
// The insertable classes registered by a programmatic id with an OLE 1
// server entry; the last consumer result.
KVVM_API std::int32_t KVOLE_EnumClassesByProgId(KVOLE_EnumContext* context, std::int32_t exclusionCount,
                                                const kvp::CLSID* exclusions, KVOLECLSIDITERATOR* iterator);

}  // extern "C"

namespace kvvm::ole {

// A text value of a key (its default value for a null name; of the subkey
// when one is named), read with a limit of 256 bytes; false when it cannot
// be read.
bool RegistryText(kvp::HKEY key, const char16_t* subKey, const char16_t* name, std::u16string* out);

}  // namespace kvvm::ole
