#pragma once
// Class objects of the process, instances made through them, the text forms
// of class identifiers over the registry (HKEY_CLASSES_ROOT). Type
// libraries are platform/com/typelib's.
//
// A class object registered with a context that includes CLSCTX_INPROC_SERVER
// or CLSCTX_LOCAL_SERVER serves requests from this process that ask for an
// in-process server; a request for a local or remote server alone fails as
// for an unregistered class (there are no other processes to serve it).
#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "platform/export.h"

namespace kvp {

constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr std::uint32_t CLSCTX_INPROC_HANDLER = 0x2;
constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
constexpr std::uint32_t CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr std::uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr std::uint32_t CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

constexpr std::uint32_t REGCLS_SINGLEUSE = 0;
constexpr std::uint32_t REGCLS_MULTIPLEUSE = 1;
constexpr std::uint32_t REGCLS_MULTI_SEPARATE = 2;
constexpr std::uint32_t REGCLS_SUSPENDED = 4;

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FBu);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);

// Automation's boolean: -1 true, 0 false.
using VARIANT_BOOL = std::int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// IClassFactory.
class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(std::int32_t lock) = 0;

 protected:
  ~IClassFactory() = default;
};

namespace com {

// Registers a class object (one reference is kept until it is revoked); the
// cookie names the registration.
KVP_API HRESULT co_register_class_object(const CLSID& clsid, IUnknown* object, std::uint32_t context,
                                         std::uint32_t flags, std::uint32_t* cookie);
// CO_E_OBJNOTREG for a cookie that names no registration.
KVP_API HRESULT co_revoke_class_object(std::uint32_t cookie);
// The registered class object's interface iid.
KVP_API HRESULT co_get_class_object(const CLSID& clsid, std::uint32_t context, void* serverInfo, REFIID iid,
                                    void** out);
// Classes not registered in the process are served by their registered
// in-process server: HKCR\CLSID\{id}\InProcServer32 (after one TreatAs)
// names a library, loaded once by the dynamic-library loader, whose
// DllGetClassObject answers.
// Unloads the servers whose DllCanUnloadNow answers S_OK.
KVP_API void co_free_unused_libraries();
// A server of that registered name is loaded (tests).
KVP_API bool server_loaded(const char16_t* name);
// An instance through the class object's IClassFactory; the factory's
// answer (CLASS_E_NOAGGREGATION for an outer object it refuses) is passed on.
KVP_API HRESULT co_create_instance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, REFIID iid, void** out);

// "{...}" into buffer (39 units with the terminator); the units written, 0
// when the buffer is too small.
KVP_API std::int32_t string_from_guid2(const GUID& guid, char16_t* buffer, std::int32_t size);
// The text form of a class: braced GUID text, or a ProgID.
KVP_API HRESULT clsid_from_string(const char16_t* text, CLSID* out);
// HKCR\<ProgID>\CLSID, following HKCR\<ProgID>\CurVer once; CO_E_CLASSSTRING
// for an unknown ProgID.
KVP_API HRESULT clsid_from_prog_id(const char16_t* progId, CLSID* out);
// HKCR\CLSID\{clsid}\ProgID; REGDB_E_CLASSNOTREG when absent.
KVP_API HRESULT prog_id_from_clsid(const CLSID& clsid, std::u16string* out);

}  // namespace com
}  // namespace kvp
