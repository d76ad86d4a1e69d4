#include "platform/text/text.h"

#include <langinfo.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <locale.h>
#include <memory>
#include <mutex>

namespace kvp::text {
namespace {

// The case-sensitive collator's weights of each ASCII character at each
// level (none for an ignorable one), read from the key of the character
// alone.
struct AsciiWeights {
  std::uint8_t primary[4][128];
  std::uint8_t primaryLength[128];
  std::uint8_t secondary[128];  // 0: none
  std::uint8_t tertiary[128];
};

// What one locale name gives: two collators and the codeset's name.
struct LocaleData {
  std::string name;
  std::string codeset;
  std::unique_ptr<icu::Collator> cased;
  std::unique_ptr<icu::Collator> nocase;
  std::unique_ptr<AsciiWeights> ascii;  // none: the locale's keys have no ASCII form
  bool turkic = false;
  std::uint64_t serial = 0;  // names this data among all made in the process
};

// A collator's key is its primary weights, 01, its secondary weights, 01,
// its tertiary weights, 00, runs of common weights compressed. Where ASCII
// characters carry one weight each at every level, untouched by the
// locale's tailoring and the level settings, the weights written out in
// full in the same layout order every text as the collator orders it.
std::unique_ptr<AsciiWeights> ascii_weights(const icu::Collator& c) {
  UErrorCode status = U_ZERO_ERROR;
  const std::pair<UColAttribute, UColAttributeValue> plain[] = {
      {UCOL_FRENCH_COLLATION, UCOL_OFF},  {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
      {UCOL_CASE_FIRST, UCOL_OFF},        {UCOL_CASE_LEVEL, UCOL_OFF},
      {UCOL_NUMERIC_COLLATION, UCOL_OFF}, {UCOL_STRENGTH, UCOL_TERTIARY}};
  for (const auto& [attribute, value] : plain) {
    if (c.getAttribute(attribute, status) != value || U_FAILURE(status)) return nullptr;
  }
  std::unique_ptr<icu::UnicodeSet> tailored(c.getTailoredSet(status));
  if (U_FAILURE(status) || !tailored) return nullptr;
  icu::UnicodeSet ascii(1, 127);
  if (tailored->containsSome(ascii)) return nullptr;
  icu::UnicodeSetIterator strings(*tailored);
  while (strings.next()) {
    if (!strings.isString()) continue;
    const icu::UnicodeString& s = strings.getString();
    for (std::int32_t i = 0; i < s.length(); ++i) {
      if (s[i] < 128) return nullptr;
    }
  }
  auto w = std::make_unique<AsciiWeights>();
  for (char16_t ch = 1; ch < 128; ++ch) {
    std::uint8_t key[32];
    const std::int32_t n = c.getSortKey(&ch, 1, key, sizeof key);
    if (n <= 0 || n > static_cast<std::int32_t>(sizeof key) || key[n - 1] != 0) return nullptr;
    // Three levels, each of at most one weight.
    std::int32_t at = 0, p = 0;
    while (at < n && key[at] > 1) {
      if (p == 4) return nullptr;
      w->primary[p++][ch] = key[at++];
    }
    w->primaryLength[ch] = static_cast<std::uint8_t>(p);
    std::uint8_t* levels[2] = {&w->secondary[ch], &w->tertiary[ch]};
    for (std::uint8_t* level : levels) {
      if (at >= n || key[at++] != 1) return nullptr;
      *level = 0;
      if (at < n && key[at] > 1) *level = key[at++];
    }
    if (at != n - 1) return nullptr;
    // An ignorable character has no weight at any level; every other one
    // has one at each.
    const bool none = p == 0 && !w->secondary[ch] && !w->tertiary[ch];
    if (!none && (p == 0 || !w->secondary[ch] || !w->tertiary[ch])) return nullptr;
  }
  return w;
}

bool is_c_locale(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

std::string codeset_of(const std::string& name) {
  auto dot = name.find('.');
  if (dot != std::string::npos) {
    std::string cs = name.substr(dot + 1);
    auto at = cs.find('@');
    if (at != std::string::npos) cs.resize(at);
    if (!cs.empty()) return cs;
  }
  if (is_c_locale(name)) return "US-ASCII";
  locale_t l = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (l) {
    std::string cs = nl_langinfo_l(CODESET, l);
    freelocale(l);
    if (!cs.empty()) return cs;
  }
  return "UTF-8";
}

std::shared_ptr<LocaleData> make(const std::string& name) {
  static std::atomic<std::uint64_t> made{0};
  auto d = std::make_shared<LocaleData>();
  d->serial = made.fetch_add(1, std::memory_order_relaxed) + 1;
  d->name = name;
  d->codeset = codeset_of(name);
  icu::Locale locale = icu::Locale::getRoot();
  if (!is_c_locale(name)) {
    std::string base = name.substr(0, name.find_first_of(".@"));
    locale = icu::Locale(base.c_str());
    d->turkic = base.rfind("tr", 0) == 0 || base.rfind("az", 0) == 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  d->cased.reset(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !d->cased) {
    status = U_ZERO_ERROR;
    d->cased.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (d->cased) {
    d->cased->setStrength(icu::Collator::TERTIARY);
    d->nocase.reset(d->cased->clone());
    if (d->nocase) d->nocase->setStrength(icu::Collator::SECONDARY);
    d->ascii = ascii_weights(*d->cased);
  }
  return d;
}

std::mutex g_mutex;
std::string g_pinned;  // empty: the process locale
std::shared_ptr<LocaleData> g_data;
std::atomic<std::uint64_t> g_pins{0};  // moves with each set_user_locale

std::string process_locale(const char* n, const char* c) {
  std::string collate = n ? n : "C";
  std::string ctype = c ? c : "C";
  // The collation's language with the character type's codeset.
  if (collate.find('.') == std::string::npos && ctype.find('.') != std::string::npos && !is_c_locale(collate))
    collate += ctype.substr(ctype.find('.'));
  return collate;
}

// The data of the locale in force. Each thread keeps the last it was given
// with what it was made from (the pin, or the process locale's two names as
// setlocale answers them), and asks again only when one of those changed:
// collation and case mapping ask for it at every call.
const std::shared_ptr<LocaleData>& current() {
  struct Kept {
    std::uint64_t pins = 0;
    bool pinned = false;
    const char* collatePointer = nullptr;
    const char* ctypePointer = nullptr;
    std::string collate, ctype;
    std::shared_ptr<LocaleData> data;
  };
  // kvplatform is loaded with the program: the initial-exec model serves.
  [[gnu::tls_model("initial-exec")]] thread_local Kept kept;
  const std::uint64_t pins = g_pins.load(std::memory_order_acquire);
  if (kept.data && kept.pins == pins) {
    if (kept.pinned) return kept.data;
    const char* n = std::setlocale(LC_COLLATE, nullptr);
    const char* c = std::setlocale(LC_CTYPE, nullptr);
    // The same texts at the same places: a name freed and another made where
    // it was is told apart by its text.
    if (n && c && n == kept.collatePointer && c == kept.ctypePointer && std::strcmp(kept.collate.c_str(), n) == 0 &&
        std::strcmp(kept.ctype.c_str(), c) == 0)
      return kept.data;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  const bool pinned = !g_pinned.empty();
  const char* n = std::setlocale(LC_COLLATE, nullptr);
  const char* c = std::setlocale(LC_CTYPE, nullptr);
  const std::string want = pinned ? g_pinned : process_locale(n, c);
  if (!g_data || g_data->name != want) g_data = make(want);
  kept.pins = g_pins.load(std::memory_order_relaxed);
  kept.pinned = pinned;
  kept.collatePointer = n;
  kept.ctypePointer = c;
  kept.collate = n ? n : "";
  kept.ctype = c ? c : "";
  kept.data = g_data;
  return kept.data;
}

std::int32_t collate(const icu::Collator* c, const char16_t* a, const char16_t* b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  if (!c) {
    std::u16string_view x(a), y(b);
    return x < y ? -1 : (x == y ? 0 : 1);
  }
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = c->compare(a, -1, b, -1, status);
  if (U_FAILURE(status)) return 0;
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

char16_t map_unit(char16_t c, bool upper, bool turkic) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  if (turkic) {
    if (upper && c == u'i') return 0x0130;
    if (!upper && c == u'I') return 0x0131;
  }
  UChar32 m = upper ? u_toupper(c) : u_tolower(c);
  return m <= 0xFFFF ? static_cast<char16_t>(m) : c;
}

char16_t* map_text(char16_t* text, bool upper) {
  if (!text) return text;
  bool turkic = current()->turkic;
  for (char16_t* p = text; *p; ++p) {
    if (U16_IS_LEAD(*p) && U16_IS_TRAIL(p[1])) {
      UChar32 cp = U16_GET_SUPPLEMENTARY(p[0], p[1]);
      UChar32 m = upper ? u_toupper(cp) : u_tolower(cp);
      if (m > 0xFFFF) {
        p[0] = U16_LEAD(m);
        p[1] = U16_TRAIL(m);
      }
      ++p;
      continue;
    }
    *p = map_unit(*p, upper, turkic);
  }
  return text;
}

}  // namespace

void set_user_locale(const char* posixName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_pinned = posixName ? posixName : "";
  g_data.reset();
  g_pins.fetch_add(1, std::memory_order_release);
}

std::string user_locale() { return current()->name; }

std::uint64_t collation_serial() { return current()->serial; }

std::int32_t lstrcmp(const char16_t* a, const char16_t* b) { return collate(current()->cased.get(), a, b); }
namespace {

// lstrcmpi of two ASCII texts from the weights the collator gives each
// character (the locale's ASCII form): the primary weights of the two texts
// in order, then their secondary weights, exactly as the collator compares
// them at that strength. False when either text has another character.
bool ascii_nocase(const AsciiWeights& w, const char16_t* a, const char16_t* b, std::int32_t* result) {
  // A stream of one level's weights of a text.
  struct Stream {
    const AsciiWeights& w;
    const char16_t* p;
    bool primary;
    std::uint8_t part = 0;  // the next of the character's primary weights
    // The next weight, 0 at the end.
    std::uint8_t next() {
      for (;;) {
        const char16_t ch = *p;
        if (!ch) return 0;
        if (primary) {
          if (part < w.primaryLength[ch]) return w.primary[part++][ch];
          part = 0;
          ++p;
          continue;
        }
        ++p;
        if (w.secondary[ch]) return w.secondary[ch];
      }
    }
  };
  for (const char16_t* t : {a, b}) {
    for (const char16_t* q = t; *q; ++q) {
      if (*q >= 128) return false;
    }
  }
  for (const bool primary : {true, false}) {
    Stream x{w, a, primary}, y{w, b, primary};
    for (;;) {
      const std::uint8_t u = x.next(), v = y.next();
      if (u != v) {
        *result = u < v ? -1 : 1;
        return true;
      }
      if (!u) break;
    }
  }
  *result = 0;
  return true;
}

}  // namespace

std::int32_t lstrcmpi(const char16_t* a, const char16_t* b) {
  const std::shared_ptr<LocaleData>& d = current();
  std::int32_t r = 0;
  if (a && b && d->ascii && d->nocase && ascii_nocase(*d->ascii, a, b, &r)) return r;
  return collate(d->nocase.get(), a, b);
}

CollationKeys::CollationKeys() {
  std::shared_ptr<LocaleData> d = current();
  collator_ = d->cased.get();
  ascii_ = d->ascii.get();
  hold_ = std::move(d);
}

bool CollationKeys::append_ascii(const char16_t* text, std::string* out, std::uint32_t* length) const {
  const auto* w = static_cast<const AsciiWeights*>(ascii_);
  if (!w) return false;
  // The sizes of the three levels first, so that each is written in place.
  std::size_t primaries = 0, weighted = 0, units = 0;
  for (; text[units]; ++units) {
    const char16_t ch = text[units];
    if (ch >= 128) return false;
    primaries += w->primaryLength[ch];
    weighted += w->primaryLength[ch] != 0;
  }
  const std::size_t at = out->size();
  *length = static_cast<std::uint32_t>(primaries + 2 * weighted + 2);
  out->resize(at + *length);
  auto* p = reinterpret_cast<std::uint8_t*>(&(*out)[at]);
  std::uint8_t* s = p + primaries;
  *s++ = 1;
  std::uint8_t* t = s + weighted;
  *t++ = 1;
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t ch = text[i];
    const std::uint8_t n = w->primaryLength[ch];
    if (!n) continue;
    for (std::uint8_t k = 0; k < n; ++k) *p++ = w->primary[k][ch];
    *s++ = w->secondary[ch];
    *t++ = w->tertiary[ch];
  }
  return true;
}

std::uint32_t CollationKeys::append(const char16_t* text, std::string* out) const {
  const auto units = static_cast<std::int32_t>(std::char_traits<char16_t>::length(text));
  const std::size_t at = out->size();
  const auto* c = static_cast<const icu::Collator*>(collator_);
  if (!c) {
    // Without a collator lstrcmp compares code units: big-endian units keep
    // that order under memcmp.
    out->resize(at + 2 * static_cast<std::size_t>(units));
    for (std::int32_t i = 0; i < units; ++i) {
      (*out)[at + 2 * i] = static_cast<char>(text[i] >> 8);
      (*out)[at + 2 * i + 1] = static_cast<char>(text[i] & 0xFF);
    }
    return static_cast<std::uint32_t>(2 * units);
  }
  std::int32_t room = 3 * units + 16;
  out->resize(at + static_cast<std::size_t>(room));
  std::int32_t need = c->getSortKey(text, units, reinterpret_cast<std::uint8_t*>(&(*out)[at]), room);
  if (need > room) {
    out->resize(at + static_cast<std::size_t>(need));
    need = c->getSortKey(text, units, reinterpret_cast<std::uint8_t*>(&(*out)[at]), need);
  }
  out->resize(at + static_cast<std::size_t>(need));
  return static_cast<std::uint32_t>(need);
}

char16_t* char_upper(char16_t* text) { return map_text(text, true); }
char16_t* char_lower(char16_t* text) { return map_text(text, false); }
char16_t char_upper(char16_t c) { return map_unit(c, true, current()->turkic); }
char16_t char_lower(char16_t c) { return map_unit(c, false, current()->turkic); }

std::string multibyte_codeset() { return current()->codeset; }

std::int64_t from_multibyte(const char* text, std::size_t bytes, char16_t* out, std::size_t units,
                            std::size_t* failedAt) {
  if (!text || !out || units == 0) return -1;
  std::size_t length = 0;
  while (length < bytes && text[length]) ++length;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(current()->codeset.c_str(), &status);
  if (U_FAILURE(status) || !cnv) return -1;
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  const char* source = text;
  char16_t* target = out;
  ucnv_toUnicode(cnv, &target, out + units - 1, &source, text + length, nullptr, true, &status);
  std::int64_t answer = target - out;
  if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;  // cut to the room given
  if (U_FAILURE(status)) {
    char bad[32];
    std::int8_t badLength = sizeof bad;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidChars(cnv, bad, &badLength, &ignored);
    if (failedAt) *failedAt = static_cast<std::size_t>(source - text) - (U_FAILURE(ignored) ? 0 : badLength);
    answer = -1;
  }
  *target = 0;
  ucnv_close(cnv);
  return answer;
}

std::int64_t to_multibyte(const char16_t* text, char* out, std::size_t size) {
  if (!text) return -1;
  std::string codeset = current()->codeset;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(codeset.c_str(), &status);
  if (U_FAILURE(status) || !cnv) return -1;
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::int32_t units = static_cast<std::int32_t>(std::char_traits<char16_t>::length(text));
  status = U_ZERO_ERROR;
  std::int32_t need = ucnv_fromUChars(cnv, nullptr, 0, text, units, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    ucnv_close(cnv);
    return -1;
  }
  if (out) {
    if (static_cast<std::size_t>(need) > size) {
      ucnv_close(cnv);
      return -1;
    }
    status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(cnv);
    // The converter writes a terminator only when there is room for it.
    std::int32_t n = ucnv_fromUChars(cnv, out, static_cast<std::int32_t>(size), text, units, &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
      ucnv_close(cnv);
      return -1;
    }
    need = n;
  }
  ucnv_close(cnv);
  return need;
}

}  // namespace kvp::text
