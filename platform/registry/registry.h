#pragma once
// The registry: a tree of keys holding named, typed values, kept in one file
// per root under the user's configuration folder
// ($XDG_CONFIG_HOME/kyvanestrand/registry, else ~/.config/kyvanestrand/registry).
//
// Key and value names compare without regard to case. Subkeys enumerate in
// the order of their upper-cased names, values in the order they were first
// set; both orders survive a save. Every change is written at once: the file
// is re-read under an exclusive lock, changed, written to a temporary file
// and renamed over the old one, so a crash leaves the old file whole and the
// changes of other processes are kept.
//
// Handles are small numbers from a process-wide table. A handle names its
// key by path: when the key is deleted (here or by another process) the
// handle answers ERROR_KEY_DELETED until it is closed.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/kernel/errors.h"

namespace kvp {

enum class HKEY : std::uint32_t {};
using REGSAM = std::uint32_t;
using LSTATUS = std::int32_t;

inline constexpr HKEY HKEY_NULL = HKEY(0);
inline constexpr HKEY HKEY_CLASSES_ROOT = HKEY(0x80000000u);
inline constexpr HKEY HKEY_CURRENT_USER = HKEY(0x80000001u);
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY(0x80000002u);
inline constexpr HKEY HKEY_USERS = HKEY(0x80000003u);
// Kept like the others, each in a file of its own.
inline constexpr HKEY HKEY_PERFORMANCE_DATA = HKEY(0x80000004u);
inline constexpr HKEY HKEY_CURRENT_CONFIG = HKEY(0x80000005u);
inline constexpr HKEY HKEY_DYN_DATA = HKEY(0x80000006u);

// Result codes of the registry and profile services: platform/kernel/errors.h.

// Access rights of an open key.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;  // accepted; there is one view
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;  // accepted; there is one view
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types. Any type code may be stored; these are the ones with a name.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;  // a text, stored like REG_SZ
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_QWORD = 11;

// Key creation options and dispositions.
inline constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr std::uint32_t REG_OPTION_VOLATILE = 1;  // accepted; kept like any key
inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

namespace reg {

// Names are zero-terminated UTF-16 texts. A null or empty sub_key names the
// key itself; a null or empty value name is the key's default value. Key
// paths separate their parts with backslashes; empty parts are skipped.

// Opens an existing key: ERROR_FILE_NOT_FOUND when it does not exist. The
// new handle carries the rights asked for.
KVP_API LSTATUS open_key(HKEY key, const char16_t* sub_key, std::uint32_t options, REGSAM sam, HKEY* result);

// Opens a key, creating it and the missing keys on its path. Creating needs
// KEY_CREATE_SUB_KEY on `key`; opening an existing key does not.
// *disposition (when given) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
KVP_API LSTATUS create_key(HKEY key, const char16_t* sub_key, std::uint32_t options, REGSAM sam, HKEY* result,
                           std::uint32_t* disposition = nullptr);

// Closes a handle. The predefined roots are never closed (ERROR_SUCCESS).
KVP_API LSTATUS close_key(HKEY key);

// Changes are on disk when the call that made them returns.
KVP_API LSTATUS flush_key(HKEY key);

// Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED when
// it has some). sub_key must name a key below `key`. sam may carry the view flags.
KVP_API LSTATUS delete_key(HKEY key, const char16_t* sub_key, REGSAM sam = 0);

// Reads a value (needs KEY_QUERY_VALUE). type and data may be null. With
// data null and size given, *size receives the size in bytes. When *size
// is smaller than the value, ERROR_MORE_DATA and *size = the size needed.
// Texts are returned as stored, with the terminator they were stored with.
KVP_API LSTATUS query_value(HKEY key, const char16_t* name, std::uint32_t* type, void* data, std::uint32_t* size);

// Creates or replaces a value (needs KEY_SET_VALUE). Texts are stored as
// given: pass the terminator in `size` (2 x (characters + 1) bytes).
KVP_API LSTATUS set_value(HKEY key, const char16_t* name, std::uint32_t type, const void* data, std::uint32_t size);

// Deletes a value (needs KEY_SET_VALUE).
KVP_API LSTATUS delete_value(HKEY key, const char16_t* name);

// The name of the index-th subkey (needs KEY_ENUMERATE_SUB_KEYS).
// *name_chars: the capacity in characters with the terminator; on success
// the characters written without it. A name that does not fit gives
// ERROR_MORE_DATA and *name_chars = its length without the terminator.
// Past the last subkey ERROR_NO_MORE_ITEMS.
KVP_API LSTATUS enum_key(HKEY key, std::uint32_t index, char16_t* name, std::uint32_t* name_chars);

// Name, type and data of the index-th value (needs KEY_QUERY_VALUE).
// name/name_chars as for enum_key; type, data and data_size as for
// query_value. When either does not fit, nothing is copied, ERROR_MORE_DATA
// is returned, *name_chars receives the name's length and *data_size the
// data's size, so the caller can tell which one was short.
KVP_API LSTATUS enum_value(HKEY key, std::uint32_t index, char16_t* name, std::uint32_t* name_chars,
                           std::uint32_t* type, void* data, std::uint32_t* data_size);

struct KeyInfo {
  std::uint32_t subkeys;             // number of subkeys
  std::uint32_t max_subkey_len;      // longest subkey name, characters without terminator
  std::uint32_t values;              // number of values
  std::uint32_t max_value_name_len;  // longest value name, characters without terminator
  std::uint32_t max_value_len;       // largest value, bytes
};

// Counts and sizes of a key (needs KEY_QUERY_VALUE).
KVP_API LSTATUS query_info_key(HKEY key, KeyInfo* info);

// The folder that holds the registry files. An empty folder restores the
// default. Open handles stay valid and go on by path in the new folder.
KVP_API void set_registry_folder(std::u16string_view folder);

// Imports a registry file ("REGEDIT4" in 8-bit text, or "Windows Registry
// Editor Version 5.00" in UTF-16LE with its mark or in 8-bit text): [key]
// creates a key, [-key] deletes it with its subkeys, "name"= or @= sets a
// value (a quoted text, dword:, hex:, hex(n): of any type), = - deletes it;
// lines continue after a trailing backslash; ';' starts a comment. Roots are
// HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
// HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA (and HKCR, HKCU,
// HKLM, HKCC). ERROR_FILE_NOT_FOUND for a missing file, ERROR_INVALID_DATA
// at the first line that does not read (what came before it stays imported).
KVP_API LSTATUS import_reg_file(std::u16string_view path);
KVP_API std::u16string registry_folder();

// The user's configuration folder of the system ($XDG_CONFIG_HOME or
// ~/.config, then "kyvanestrand"), used for the default places of the
// registry and of win.ini.
KVP_API std::u16string config_folder();

// For tests of crash safety: when set, the hook runs in every save of a
// registry or profile file after half of the temporary file is written and
// before it replaces the old file. A hook that ends the process shows that
// an interrupted save leaves the old file whole.
KVP_API void set_save_hook(void (*hook)());

}  // namespace reg
}  // namespace kvp
