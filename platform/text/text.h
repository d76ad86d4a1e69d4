#pragma once
// Locale text services: the user's collation (lstrcmpW, lstrcmpiW), case
// mapping (CharUpperW, CharLowerW) and the multibyte code page of the locale's
// codeset (wcstombs).
//
// The user's locale is the process locale (setlocale) unless a test or the
// run start pins one with set_user_locale.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/export.h"

namespace kvp::text {

// Pins the user's locale by its POSIX name ("de_DE.UTF-8", "C"); null or ""
// goes back to the process locale. Collators and the converter follow.
KVP_API void set_user_locale(const char* posixName);
// The POSIX name of the locale in force.
KVP_API std::string user_locale();
// A number for the collation in force: it stays the same only while lstrcmp
// and lstrcmpi (and the case mapping) answer every pair of texts alike, so
// that an answer built from their comparisons may be kept under it.
KVP_API std::uint64_t collation_serial();

// Locale collation: negative, 0 or positive. lstrcmp is case-sensitive, a
// difference of case orders after every difference of letters; lstrcmpi
// ignores case. A null text orders before every other text, two nulls equal.
KVP_API std::int32_t lstrcmp(const char16_t* a, const char16_t* b);
KVP_API std::int32_t lstrcmpi(const char16_t* a, const char16_t* b);

// Collation keys of lstrcmp's order, for sorting many texts: the bytes of
// two keys compared with memcmp (over the shorter length, then the shorter
// first) order as lstrcmp orders the texts, equal keys for texts lstrcmp
// calls equal. The locale in force when the object is made holds for its
// life.
class KVP_API CollationKeys {
 public:
  CollationKeys();
  // Appends the key of a text (not null) to out; gives its length in bytes.
  std::uint32_t append(const char16_t* text, std::string* out) const;

  // A cheaper key for texts of ASCII characters (1-127), where the locale
  // leaves them as the root collation has them (no contractions among them,
  // default level settings): each character's weights are read once from the
  // collator, so these keys order and compare equal exactly as append's do.
  // Keys of this form compare only with keys of this form: a caller uses it
  // for every text it compares, or for none. ascii_form() says whether the
  // locale has it; append_ascii appends nothing and answers false for a text
  // with another character (or without the form).
  bool ascii_form() const { return ascii_ != nullptr; }
  bool append_ascii(const char16_t* text, std::string* out, std::uint32_t* length) const;

 private:
  std::shared_ptr<const void> hold_;
  const void* collator_ = nullptr;
  const void* ascii_ = nullptr;
};

// Upper and lower case in place, one character at a time (a character never
// changes its length in units); returns the text. Null stays null.
KVP_API char16_t* char_upper(char16_t* text);
KVP_API char16_t* char_lower(char16_t* text);
KVP_API char16_t char_upper(char16_t c);
KVP_API char16_t char_lower(char16_t c);

// The locale's codeset: the multibyte form of a zero-terminated text without
// its terminator. With out null, only the length is measured. Answers the byte
// count, or -1 when a character has no form in the codeset (nothing is
// written then) or out (of size bytes) is too small.
KVP_API std::int64_t to_multibyte(const char16_t* text, char* out, std::size_t size);
// The reverse: the zero-terminated multibyte text (at most `bytes` bytes read)
// as UTF-16 in out (room for `units` units, terminator included). Answers the
// units written without the terminator; at a byte sequence that has no
// character in the codeset it stops, keeps (terminated) what converted before
// it, sets *failedAt to the byte offset of the sequence and answers -1.
KVP_API std::int64_t from_multibyte(const char* text, std::size_t bytes, char16_t* out, std::size_t units,
                                    std::size_t* failedAt);
// The codeset's name as the converter knows it ("UTF-8", "ISO-8859-1", "US-ASCII").
KVP_API std::string multibyte_codeset();

}  // namespace kvp::text
