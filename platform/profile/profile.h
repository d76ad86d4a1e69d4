#pragma once
// Profile (ini) files: sections of key=value lines.
//
// Files are UTF-8 (a UTF-8 byte-order mark is kept), or UTF-16LE when they
// begin with its byte-order mark, which a write keeps. Section and key names
// compare without regard to case; the first section and the first key of a
// name count. Lines whose first non-blank character is ';' are comments.
// Values are read with blanks trimmed and one pair of enclosing quotation
// marks (" or ') removed. A write changes only the lines it must: every
// other line, comments and blank lines included, keeps its bytes. Writes
// are saved through a temporary file renamed over the old one, under an
// exclusive lock on the file.
//
// A file name without '/' is looked for in the folder of the system
// profile (win.ini), as the platform looks for such names in its own folder.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace kvp::profile {

// Copies the value of key in section into buf, at most size - 1 characters
// and a terminator, and returns the number of characters copied. A missing
// file, section or key gives the default (null: empty) without its trailing
// blanks. With key null the buffer receives the section's key names, with
// section null the file's section names: each name zero-terminated and one
// more zero after the last. When the names do not fit, the last one is cut,
// two zeros end the buffer and the result is size - 2. size 0 gives 0.
KVP_API std::uint32_t get_private_profile_string(const char16_t* section, const char16_t* key,
                                                 const char16_t* default_text, char16_t* buf, std::uint32_t size,
                                                 const char16_t* file);

// The entry lines of a section, each "key=value" (both trimmed, quotes
// kept) and zero-terminated, one more zero after the last; cut as the name
// lists are. A missing section gives an empty list.
KVP_API std::uint32_t get_private_profile_section(const char16_t* section, char16_t* buf, std::uint32_t size,
                                                  const char16_t* file);

// The value of key read as a decimal integer (leading blanks and a '-'
// allowed, stopping at the first non-digit; a value without digits gives 0),
// or the default when the key is missing.
KVP_API std::int32_t get_private_profile_int(const char16_t* section, const char16_t* key, std::int32_t default_value,
                                             const char16_t* file);

// Sets key in section to value, creating the section (at the end of the
// file) and the key (after the last entry of its section) when missing.
// A null value deletes the key; a null key deletes the section with all its
// lines. The file is created when missing. All of section, key and value
// null is a flush, which succeeds. Returns false when the file cannot be
// written, when section is null otherwise, or when a name or the value
// cannot be held by a line of the file (a line break anywhere, '=' in a key,
// ']' in a section name, a key beginning with '[' or ';').
KVP_API bool write_private_profile_string(const char16_t* section, const char16_t* key, const char16_t* value,
                                          const char16_t* file);

// The same on the system profile, win.ini.
KVP_API std::uint32_t get_profile_string(const char16_t* section, const char16_t* key, const char16_t* default_text,
                                         char16_t* buf, std::uint32_t size);
KVP_API std::int32_t get_profile_int(const char16_t* section, const char16_t* key, std::int32_t default_value);
KVP_API bool write_profile_string(const char16_t* section, const char16_t* key, const char16_t* value);

// The path of win.ini: by default "win.ini" in the user's configuration
// folder (kvp::reg::config_folder()). An empty path restores the default.
KVP_API void set_profile_file(std::u16string_view path);
KVP_API std::u16string profile_file();

}  // namespace kvp::profile
