// Comparison, case mapping and the wide space test over ICU, and the ANSI code
// page over ICU's converters.
#include "base/strings/kvtext.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/kernel.h"

namespace kvshared::text {
namespace {

// The collators of the user's locale at two strengths. The POSIX locale has no
// linguistic order of its own, so it compares by the root order instead.
struct Collators {
  std::unique_ptr<icu::Collator> cased;
  std::unique_ptr<icu::Collator> nocase;

  Collators() {
    const char* name = uloc_getDefault();
    // The null test comes first so that strstr and strcmp get a valid pointer. Under the C locale
    // ICU names its default en_US_POSIX, which the POSIX search catches.
    icu::Locale locale = (!name || std::strstr(name, "POSIX") || !std::strcmp(name, "c") || !*name)
                             ? icu::Locale::getRoot()
                             : icu::Locale(name);
    UErrorCode status = U_ZERO_ERROR;
    cased.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !cased) {
      status = U_ZERO_ERROR;
      cased.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (cased) {
      cased->setStrength(icu::Collator::TERTIARY);
      // The clone keeps the locale's rules and lowers only the strength: TERTIARY tells a from A,
      // SECONDARY takes them as equal but still tells a from an accented a.
      nocase.reset(cased->clone());
      if (nocase) nocase->setStrength(icu::Collator::SECONDARY);
    }
  }
};

// Built on the first call, once even with several threads, so a later change of the default locale
// has no effect.
const Collators& collators() {
  static const Collators c;
  return c;
}

std::int32_t binary_order(std::u16string_view a, std::u16string_view b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Lengths are passed, so the views need no terminator. A null collator or an ICU error gives an
// order by UTF-16 unit instead, in which B (0x42) comes before a (0x61).
std::int32_t collate(const icu::Collator* c, std::u16string_view a, std::u16string_view b) {
  if (!c) return binary_order(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = c->compare(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                        static_cast<std::int32_t>(b.size()), status);
  if (U_FAILURE(status)) return binary_order(a, b);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::u16string_view view(const char16_t* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// The ANSI code page: the converter name in use.
struct CodePage {
  std::mutex lock;
  std::string name;
};

// Returns the first candidate that ICU can open, or an empty string. A number is tried under three
// prefixes, so 65001 becomes windows-65001 if ICU knows that name; a name is tried as it stands.
std::string resolve(std::string_view wanted) {
  std::string candidates[3];
  std::size_t n = 0;
  const bool numeric = !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string_view::npos;
  if (numeric) {
    candidates[n++] = "windows-" + std::string(wanted);
    candidates[n++] = "cp" + std::string(wanted);
    candidates[n++] = "ibm-" + std::string(wanted);
  } else if (!wanted.empty()) {
    candidates[n++] = std::string(wanted);
  }
  for (std::size_t i = 0; i < n; ++i) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(candidates[i].c_str(), &status);
    if (c && U_SUCCESS(status)) {
      ucnv_close(c);
      return candidates[i];
    }
    if (c) ucnv_close(c);
  }
  return {};
}

CodePage& code_page() {
  static CodePage* cp = [] {
    auto* p = new CodePage;  // lives to the end of the process
    const char* env = kvp::kernel::get_env8("KV_ANSI_CODEPAGE");
    // The variable is read once, and a value that does not resolve is dropped for windows-1252, so
    // the name is never empty.
    if (env && *env) p->name = resolve(env);
    if (p->name.empty()) p->name = "windows-1252";
    return p;
  }();
  return *cp;
}

// A converter of the ANSI code page that stops at the first character it
// cannot convert, either way.
struct Converter {
  UConverter* c = nullptr;
  Converter() {
    // Works on a copy of the name taken under the lock, so a change of page meanwhile touches
    // later converters and not this one. A fresh converter each time also means threads share no
    // conversion state.
    const std::string name = ansi_codepage();
    UErrorCode status = U_ZERO_ERROR;
    c = ucnv_open(name.c_str(), &status);
    if (U_FAILURE(status)) {
      if (c) ucnv_close(c);
      c = nullptr;
      return;
    }
    // ICU substitutes by default, which would hide unconvertible characters from to_ansi and
    // from_ansi. Both calls do nothing once status holds a failure, so one check after them covers
    // the two.
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
      ucnv_close(c);
      c = nullptr;
    }
  }
  ~Converter() {
    if (c) ucnv_close(c);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
};

}  // namespace

std::int32_t compare(std::u16string_view a, std::u16string_view b) { return collate(collators().cased.get(), a, b); }

std::int32_t compare_nocase(std::u16string_view a, std::u16string_view b) {
  return collate(collators().nocase.get(), a, b);
}

std::int32_t compare(const char16_t* a, const char16_t* b) { return compare(view(a), view(b)); }

std::int32_t compare_nocase(const char16_t* a, const char16_t* b) { return compare_nocase(view(a), view(b)); }

char16_t to_upper(char16_t c) {
  // Simple mapping gives one code point. A result above U+FFFF does not fit in a unit, so c is
  // returned unchanged; U+00DF also stays, as it has no single upper-case character here.
  const UChar32 u = u_toupper(c);
  return u >= 0 && u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

char16_t to_lower(char16_t c) {
  const UChar32 u = u_tolower(c);
  return u >= 0 && u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

bool is_wspace(char16_t c) { return u_isspace(c) != 0; }

bool is_any_space(char16_t c) {
  // U+200B and U+FEFF are format characters and not Unicode spaces, so the list must name them.
  return is_wspace(c) || c == 0x00A0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000 || c == 0xFEFF;
}

bool set_ansi_codepage(std::string_view name) {
  // Resolving comes before the lock and the assignment, so an unknown name leaves the current page
  // as it was.
  const std::string resolved = resolve(name);
  if (resolved.empty()) return false;
  CodePage& cp = code_page();
  std::lock_guard<std::mutex> g(cp.lock);
  cp.name = resolved;
  return true;
}

std::string ansi_codepage() {
  CodePage& cp = code_page();
  std::lock_guard<std::mutex> g(cp.lock);
  return cp.name;
}

std::optional<std::string> to_ansi(std::u16string_view text) {
  Converter cnv;
  if (!cnv.c) return std::nullopt;
  if (text.empty()) return std::string();
  if (text.size() > 0x0FFFFFFF) return std::nullopt;
  std::string out(text.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(cnv.c)) + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = ucnv_fromUChars(cnv.c, out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                                         static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::u16string> from_ansi(std::string_view ansi) {
  Converter cnv;
  if (!cnv.c) return std::nullopt;
  if (ansi.empty()) return std::u16string();
  if (ansi.size() > 0x1FFFFFFF) return std::nullopt;
  std::u16string out(ansi.size() * 2 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t n = ucnv_toUChars(cnv.c, out.data(), static_cast<std::int32_t>(out.size()), ansi.data(),
                                 static_cast<std::int32_t>(ansi.size()), &status);
  // On overflow n already holds the full length, so one retry is enough. The status must be
  // cleared first, as ICU functions return at once on a failure status.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // A code page whose bytes expand to more than two units each.
    out.assign(static_cast<std::size_t>(n) + 1, u'\0');
    status = U_ZERO_ERROR;
    ucnv_resetToUnicode(cnv.c);
    n = ucnv_toUChars(cnv.c, out.data(), static_cast<std::int32_t>(out.size()), ansi.data(),
                      static_cast<std::int32_t>(ansi.size()), &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

namespace {

// The byte sets of a converter. A pair counts when the two bytes convert to
// one character together.
DoubleByteSets double_byte_sets(UConverter* c) {
  DoubleByteSets sets;
  char16_t buf[4];
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    ucnv_resetToUnicode(c);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUChars(c, buf, 4, &byte, 1, &status);
    // A byte that is incomplete alone is a lead byte: in UTF-8, C3 is one and an ASCII letter is
    // not.
    if (status == U_TRUNCATED_CHAR_FOUND) sets.lead.set(static_cast<std::size_t>(b));
  }
  for (int l = 0; l < 256; ++l) {
    if (!sets.lead.test(static_cast<std::size_t>(l))) continue;
    for (int t = 0; t < 256; ++t) {
      const char pair[2] = {static_cast<char>(l), static_cast<char>(t)};
      ucnv_resetToUnicode(c);
      UErrorCode status = U_ZERO_ERROR;
      const std::int32_t n = ucnv_toUChars(c, buf, 4, pair, 2, &status);
      // Two units whose second equals the trail byte are two characters, the byte having stood for
      // itself, so the pair does not count. C3 A9 in UTF-8 gives the single unit U+00E9 and marks
      // A9 as a trail byte.
      if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING && n >= 1 && n <= 2 &&
          !(n == 2 && buf[1] == static_cast<char16_t>(t)))
        sets.trail.set(static_cast<std::size_t>(t));
    }
  }
  return sets;
}

}  // namespace

const DoubleByteSets& ansi_double_byte_sets() {
  static std::mutex lock;
  static auto* cache = new std::map<std::string, std::unique_ptr<DoubleByteSets>>;  // to the end of the process
  const std::string name = ansi_codepage();
  std::lock_guard<std::mutex> g(lock);
  // The map holds pointers, so a returned reference stays good while more pages are added. The
  // lock is kept during the computation, so two threads do not build the same entry twice.
  std::unique_ptr<DoubleByteSets>& sets = (*cache)[name];
  if (!sets) {
    Converter cnv;
    sets = std::make_unique<DoubleByteSets>(cnv.c ? double_byte_sets(cnv.c) : DoubleByteSets{});
  }
  return *sets;
}

std::size_t ansi_char(std::string_view bytes, char16_t out[2], std::size_t* units) {
  *units = 0;
  Converter cnv;
  if (!cnv.c) return 0;
  const std::size_t most = bytes.size() < 4 ? bytes.size() : 4;
  // Tries ever longer prefixes and takes the shortest that converts whole. For C3 A9 in UTF-8 one
  // byte is truncated and two give U+00E9, so 2 is returned; F0 9F 98 80 needs all four and gives
  // two units.
  for (std::size_t k = 1; k <= most; ++k) {
    ucnv_resetToUnicode(cnv.c);
    char16_t buf[4];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t n = ucnv_toUChars(cnv.c, buf, 4, bytes.data(), static_cast<std::int32_t>(k), &status);
    if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING && n >= 1 && n <= 2) {
      out[0] = buf[0];
      out[1] = n == 2 ? buf[1] : 0;
      *units = static_cast<std::size_t>(n);
      return k;
    }
  }
  return 0;
}

}  // namespace kvshared::text
