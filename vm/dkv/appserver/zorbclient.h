#pragma once
// The process-wide entry table of the application server's ORB client
// library. The library is the platform's (kvp::orb), which kvvm links: both
// binding modes give its entries (a hosted component's server and a client
// script reach the same library).
#include <cstddef>
#include <cstdint>

#include "platform/orb/orb.h"
#include "vm/export.h"

namespace kvvm::dkv {

using ZephORB = kvp::orb::Orb;
using ZephObjectRef = kvp::orb::ObjectRef;
using ZephStream = kvp::orb::Stream;
using ZephMemoryTag = kvp::orb::MemoryTag;

// Bits of a session's flag word (ob_this::flags) that calls from the
// application server use.
inline constexpr std::uint32_t ZEPH_FLAG_RESULT_SETS = 0x10;   // the reply's result sets are announced
inline constexpr std::uint32_t ZEPH_FLAG_NO_ERROR_HOOK = 0x20;  // the run-time error hook reports nothing

struct ZephClientLib {
  std::int32_t mode = 0;
  void* library = nullptr;
  void (*ZephMemory_log)(const char* text);
  void* (*ZephMemory__alloc)(const ZephMemoryTag* tag, std::size_t count, std::int32_t flags);
  void (*ZephMemory__free)(void* block, std::int32_t flags);
  void (*ZephMemory_setParent)(void* block, void* parent);
  std::size_t (*ZephMemory_size)(const void* block);
  void (*ZephMemory_checkOn)();
  void (*ZephMemory_checkOff)();
  void (*ZephMemory_traceOn)();
  void (*ZephMemory_traceOff)();
  void (*ZephMemory_dump)();
  char* (*ZephString_alloc)(std::size_t length);
  char* (*ZephString_dup)(const char* text);
  ZephORB* (*ZephORB_init)(std::int32_t* ex, std::int32_t count, const char* const* arguments);
  void (*ZephORB_log)(const char* text);
  ZephObjectRef* (*new_ZephObjectRef)(const char* repositoryId, const char* host, std::uint16_t port, const void* key,
                                      std::size_t keyLength);
  ZephObjectRef* (*ZephObjectRef_dup)(std::int32_t* ex, const ZephObjectRef* reference);
  const char* (*ZephObjectRef_str)(const ZephObjectRef* reference);  // its repository id
  std::int32_t (*ZephObjectRef_isa)(std::int32_t* ex, ZephObjectRef* reference, const char* repositoryId);
  ZephStream* (*new_ZephStream)(std::int32_t* ex, ZephObjectRef* target, std::int32_t oneWay, const char* operation);
  ZephStream* (*new_ZephStreamAsync)(std::int32_t* ex, ZephObjectRef* target, std::int32_t oneWay,
                                     const char* operation, std::uint32_t sequence);
  std::int32_t (*ZephBCD_BinaryToString)(const std::uint8_t* bcd, std::uint32_t length, char* out, std::uint32_t size);
  std::int32_t (*ZephBCD_StringToBinary)(const char* text, std::uint8_t* out, std::uint32_t size, std::uint32_t* length);
  std::int32_t (*ZephResultSet_read)(void** rowSet, ZephStream* stream);
  std::int32_t (*ZephResultSet_write)(void* rowSet, ZephStream* stream, ZephObjectRef* writer);
  ZephORB* (*new_ZephORB)(std::int32_t* ex, std::int32_t count, const char* const* arguments);
  ZephObjectRef* (*ZephORB_string_to_object)(std::int32_t* ex, ZephORB* orb, const char* text);
  char* (*ZephORB_object_to_string)(std::int32_t* ex, ZephORB* orb, const ZephObjectRef* reference);
  void (*delete_ZephObjectRef)(ZephObjectRef* reference);
  ZephObjectRef* (*ZephObjectRef_narrow)(std::int32_t* ex, ZephObjectRef* reference, const char* repositoryId);
  ZephORB* (*default_ZephORB)();
  std::int32_t (*ZephORB_async)(ZephORB* orb);
  ZephStream* (*ZephStream_getReplyAsync)(ZephStream* stream);
  void* (*forward)(void* (*call)(void*, void*), void* first, void* second);
};

// The table, bound on the first call (whatever mode later calls pass); null
// only when it cannot be allocated.
KVVM_API ZephClientLib* ob_get_orb_client_lib(ZephClientLib** out, std::int32_t mode);

// Object references as the 32-bit handles that remote objects keep. A
// handle owns its reference until it is dropped; 0 is no reference.
KVVM_API std::uint32_t zeph_ref_handle(ZephObjectRef* reference);
KVVM_API ZephObjectRef* zeph_ref_of(std::uint32_t handle);
// Deletes the reference and frees the handle.
KVVM_API void zeph_drop_ref(std::uint32_t handle);

}  // namespace kvvm::dkv
