#pragma once
// Settings stores: one COM-style interface, ISH_Registry, over a tree of
// named keys holding named, typed values, with four implementations: the
// platform registry, a text settings file, a read-only pair of stores read one
// after the other, and a read-only table compiled into a caller.
//
// Names and texts cross the interface as string objects borrowed by the
// callee; objects handed out carry a reference owned by the caller. Data
// lengths are in bytes.
#include <cstdint>

#include "base/export.h"
#include "base/values/values.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"

inline constexpr kvp::IID IID_ISH_Registry = {
    0x16E31C80, 0xAAD3, 0x11D1, {0xBB, 0x33, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
inline constexpr kvp::IID IID_ISH_RegistryFile = {
    0x00E541C4, 0xAF00, 0x11D1, {0xBB, 0x3E, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};
inline constexpr kvp::IID IID_ISH_RegistryLong = {
    0x00E541C5, 0xAF00, 0x11D1, {0xBB, 0x3E, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};

// Result codes shared by every store.
inline constexpr kvp::HRESULT SHREG_E_NOTFOUND = static_cast<kvp::HRESULT>(0x80040400u);
inline constexpr kvp::HRESULT SHREG_E_NOMOREITEMS = static_cast<kvp::HRESULT>(0x80040401u);
inline constexpr kvp::HRESULT SHREG_E_WRONGTYPE = static_cast<kvp::HRESULT>(0x80040402u);
inline constexpr kvp::HRESULT SHREG_E_NOTANUMBER = static_cast<kvp::HRESULT>(0x80040403u);
inline constexpr kvp::HRESULT SHREG_E_MOREDATA = static_cast<kvp::HRESULT>(0x80040404u);

// A settings store standing for one key. Enumeration indexes count from 0
// and run until SHREG_E_NOMOREITEMS. Stores that cannot change answer
// E_NOTIMPL to CreateKey, DeleteKey and the Set and Delete operations.
class ISH_Registry : public kvp::IUnknown {
 public:
  // Opens the subkey, creating it and the missing keys on its path.
  virtual kvp::HRESULT CreateKey(ISH_String* name, kvp::REGSAM access, ISH_Registry** out) = 0;
  virtual kvp::HRESULT OpenKey(ISH_String* name, kvp::REGSAM access, ISH_Registry** out) = 0;
  // Deletes the subkey with everything below it.
  virtual kvp::HRESULT DeleteKey(ISH_String* name) = 0;
  virtual kvp::HRESULT EnumKey(std::uint32_t index, ISH_String** name) = 0;
  // The index-th value, which must be text (SHREG_E_WRONGTYPE otherwise).
  virtual kvp::HRESULT EnumStringValue(std::uint32_t index, ISH_String** name, ISH_String** text) = 0;
  // Name, type and raw data of the index-th value; *length is the buffer's
  // size on entry and the data's on return.
  virtual kvp::HRESULT EnumValue(std::uint32_t index, ISH_String** name, std::uint32_t* type, void* data,
                                 std::uint32_t* length) = 0;
  virtual kvp::HRESULT SetStringValue(ISH_String* name, ISH_String* text) = 0;
  virtual kvp::HRESULT SetLongValue(ISH_String* name, std::int32_t value) = 0;
  virtual kvp::HRESULT SetValue(ISH_String* name, std::uint32_t type, const void* data, std::uint32_t length) = 0;
  virtual kvp::HRESULT GetStringValue(ISH_String* name, ISH_String** text) = 0;
  virtual kvp::HRESULT GetLongValue(ISH_String* name, std::int32_t* value) = 0;
  virtual kvp::HRESULT GetValue(ISH_String* name, std::uint32_t* type, void* data, std::uint32_t* length) = 0;
  virtual kvp::HRESULT DeleteValue(ISH_String* name) = 0;

 protected:
  ~ISH_Registry() = default;
};

// The second interface of a file store's keys.
class ISH_RegistryFile : public kvp::IUnknown {
 public:
  // Writes the whole tree to its file when it has changed since the last
  // load or save; a save of any key saves the root.
  virtual kvp::HRESULT Save() = 0;
  // The version text of the file ("3.0(19990112)" for a new store).
  virtual kvp::HRESULT GetVersion(ISH_String** out) = 0;

 protected:
  ~ISH_RegistryFile() = default;
};

// One record of a static settings table. The table starts with the root key,
// closes every key start with a key end and finishes with kind 3. The store
// fills in the two link fields, so the table must be writable and outlive
// every store made over it.
struct KV_StaticRegistryEntry {
  std::int32_t kind;  // 0 key start, 1 value, 2 key end, 3 end of table
  const char16_t* name;
  const char16_t* text;  // values only
  KV_StaticRegistryEntry* firstChild;
  KV_StaticRegistryEntry* nextSibling;
};

inline constexpr std::int32_t KV_STATIC_KEY = 0;
inline constexpr std::int32_t KV_STATIC_VALUE = 1;
inline constexpr std::int32_t KV_STATIC_KEY_END = 2;
inline constexpr std::int32_t KV_STATIC_END = 3;

extern "C" {

// A store over a key of the platform registry: root is an open key or a
// predefined root; an empty name wraps root itself, which is then never
// closed. With KEY_CREATE_SUB_KEY in access the key is created when missing.
KVSHARED_API kvp::HRESULT KV_CreateNTRegistry(kvp::HKEY root, ISH_String* name, kvp::REGSAM access, ISH_Registry** out);

// A store kept in memory and saved to a text settings file at its last
// release (or by ISH_RegistryFile::Save) when it has changed. An existing
// file is always loaded; without a file, KEY_READ fails and any other access
// starts an empty store that creates the file.
KVSHARED_API kvp::HRESULT KV_CreateFileRegistry(const char16_t* fileName, kvp::REGSAM access, ISH_Registry** out);

// A read-only store that answers from primary and falls back to secondary;
// enumerations list the primary's entries, then the secondary's.
KVSHARED_API kvp::HRESULT KV_CreateDualRegistry(ISH_Registry* primary, ISH_Registry* secondary, ISH_Registry** out);

// A read-only store over a static table. In values read by name, "%1" stands
// for the executable's folder, "%2" for kvshared's folder and "%%" for "%".
KVSHARED_API kvp::HRESULT KV_CreateStaticRegistry(KV_StaticRegistryEntry* table, ISH_Registry** out);

}  // extern "C"

namespace kvshared::settings {

// Where the file store reports a save that failed (trace class 0): the debug
// trace, unless a test installs a sink of its own.
using TraceSink = void (*)(std::int32_t traceClass, const char16_t* text);
void set_trace_sink(TraceSink sink);

}  // namespace kvshared::settings
