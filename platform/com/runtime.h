#pragma once
// The COM runtime of a process: apartments counted per thread, task memory,
// the error information of a thread, the running objects of the process,
// and 32-bit tokens for interface pointers that scripts keep as numbers.
#include <cstddef>
#include <cstdint>

#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/export.h"
#include "platform/ole/ole.h"

namespace kvp {

class IStorage;

constexpr std::uint32_t COINIT_MULTITHREADED = 0x0;
constexpr std::uint32_t COINIT_APARTMENTTHREADED = 0x2;
constexpr std::uint32_t COINIT_DISABLE_OLE1DDE = 0x4;
constexpr std::uint32_t COINIT_SPEED_OVER_MEMORY = 0x8;

constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3u);

constexpr std::uint32_t ACTIVEOBJECT_STRONG = 0;
constexpr std::uint32_t ACTIVEOBJECT_WEAK = 1;

inline constexpr IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// IMalloc: the task allocator.
class IMalloc : public IUnknown {
 public:
  virtual void* Alloc(std::size_t bytes) = 0;
  virtual void* Realloc(void* block, std::size_t bytes) = 0;
  virtual void Free(void* block) = 0;
  virtual std::size_t GetSize(void* block) = 0;
  virtual std::int32_t DidAlloc(void* block) = 0;
  virtual void HeapMinimize() = 0;

 protected:
  ~IMalloc() = default;
};

// IErrorInfo and ICreateErrorInfo.
class IErrorInfo : public IUnknown {
 public:
  virtual HRESULT GetGUID(GUID* out) = 0;
  virtual HRESULT GetSource(BSTR* out) = 0;
  virtual HRESULT GetDescription(BSTR* out) = 0;
  virtual HRESULT GetHelpFile(BSTR* out) = 0;
  virtual HRESULT GetHelpContext(std::uint32_t* out) = 0;

 protected:
  ~IErrorInfo() = default;
};

class ICreateErrorInfo : public IUnknown {
 public:
  virtual HRESULT SetGUID(const GUID& guid) = 0;
  virtual HRESULT SetSource(const char16_t* source) = 0;
  virtual HRESULT SetDescription(const char16_t* description) = 0;
  virtual HRESULT SetHelpFile(const char16_t* file) = 0;
  virtual HRESULT SetHelpContext(std::uint32_t context) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

namespace com {

// Apartments: the first initialisation of a thread answers S_OK, further
// ones S_FALSE; asking for the other mode than the thread's gives
// RPC_E_CHANGED_MODE (and counts nothing). Each success is matched by one
// uninitialise; a thread that ends initialised leaves nothing behind.
KVP_API HRESULT co_initialize_ex(void* reserved, std::uint32_t flags);
KVP_API HRESULT co_initialize(void* reserved);  // the single-threaded apartment
KVP_API void co_uninitialize();
// The calling thread's count and mode (COINIT_ flags; tests).
KVP_API std::uint32_t apartment_count();
KVP_API bool apartment_initialized();
// Major version in the high word (23), minor in the low word.
KVP_API std::uint32_t co_build_version();

// Task memory: blocks any module may free.
KVP_API void* co_task_mem_alloc(std::size_t bytes);
KVP_API void* co_task_mem_realloc(void* block, std::size_t bytes);
KVP_API void co_task_mem_free(void* block);
KVP_API HRESULT co_get_malloc(std::uint32_t context, IMalloc** out);

// The error information of the calling thread: set replaces it (null clears);
// get hands it over once (S_FALSE and null when there is none).
KVP_API HRESULT set_error_info(std::uint32_t reserved, IErrorInfo* info);
KVP_API HRESULT get_error_info(std::uint32_t reserved, IErrorInfo** out);
KVP_API HRESULT create_error_info(ICreateErrorInfo** out);

// The running objects of the process, by class.
KVP_API HRESULT register_active_object(IUnknown* object, const CLSID& clsid, std::uint32_t flags,
                                       std::uint32_t* cookie);
KVP_API HRESULT revoke_active_object(std::uint32_t cookie, void* reserved);
// MK_E_UNAVAILABLE when no object of the class is registered.
KVP_API HRESULT get_active_object(const CLSID& clsid, void* reserved, IUnknown** out);

// Tokens: a 32-bit number for an interface pointer, holding one reference
// until it is released. Every call gives a new token; 0 stands for null.
KVP_API std::uint32_t token_of(IUnknown* object);
// The pointer (no reference added), null for a token that is not alive.
KVP_API IUnknown* pointer_of(std::uint32_t token);
// Drops the token's reference; false for a token that is not alive.
KVP_API bool release_token(std::uint32_t token);

// External locks: the first lock of an object holds one reference for the
// locks; the last unlock drops it when lastUnlockReleases is set (otherwise
// the reference stays until such an unlock). Unlocking an object that holds
// no lock answers S_OK and does nothing.
KVP_API HRESULT co_lock_object_external(IUnknown* object, bool lock, bool lastUnlockReleases);
// The locks an object holds (tests).
KVP_API std::uint32_t external_locks(IUnknown* object);

// The message filter of the calling thread's apartment: registering one
// (null removes it) hands back the one registered before, with its
// reference; CO_E_NOTINITIALIZED outside an apartment.
KVP_API HRESULT co_register_message_filter(IMessageFilter* filter, IMessageFilter** previous);
// The registered filter (no reference added), for the code that waits on a
// call; null when none is registered.
KVP_API IMessageFilter* thread_message_filter();

// A free-threaded marshaler aggregated by outer: its IMarshal passes
// interface pointers through a stream as they are (one process).
KVP_API HRESULT co_create_free_threaded_marshaler(IUnknown* outer, IUnknown** out);

// HKCR\CLSID\{old}\AutoConvertTo: S_OK with the class to convert to,
// REGDB_E_KEYMISSING (out = old) when the class converts to none.
KVP_API HRESULT ole_get_auto_convert(const CLSID& old, CLSID* out);
// The storage's class converted when it has a conversion (the storage's
// class is rewritten); otherwise the failure of ole_get_auto_convert with
// the storage's own class.
KVP_API HRESULT ole_do_auto_convert(IStorage* storage, CLSID* out);

// New identifiers: random (version 4) from libuuid, or, after
// set_uuid_seed, from a generator with that seed so that a run repeats them.
KVP_API HRESULT co_create_guid(GUID* out);
KVP_API void set_uuid_seed(std::uint64_t seed);
KVP_API void clear_uuid_seed();
// The registry-free text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower case).
KVP_API std::u16string uuid_to_string(const GUID& guid);

}  // namespace com
}  // namespace kvp

// The calls of "rpcrt4.dll", which the platform layer answers itself (the
// dynamic-library name map points that name here), with the platform's
// signatures and result codes (RPC_S_OK 0).
extern "C" {
KVP_API std::int32_t UuidCreate(kvp::GUID* out);
KVP_API std::int32_t UuidToStringW(const kvp::GUID* uuid, char16_t** out);
KVP_API std::int32_t RpcStringFreeW(char16_t** text);
}
