// Environment code, locale, developer trace and the Java bridge.
#include "base/runtime_env/runtime_env.h"

#include <clocale>
#include <string>

#include "base/runtime_env/runtime_internal.h"
#include "platform/dl/dl.h"
#include "platform/kernel/kernel.h"

namespace kvshared::runtime {

namespace {

std::uint32_t g_environment = 0;
void* g_devTrace = nullptr;

struct Name {
  const char* name;  // lower case
  const char* code;
};

// Languages by their English names and three-letter abbreviations, each with
// the country its bare name means.
struct Language {
  const char* name;
  const char* abbreviation;
  const char* code;
  const char* country;
};

constexpr Language kLanguages[] = {
    {"english", "enu", "en", "US"},    {"german", "deu", "de", "DE"},     {"french", "fra", "fr", "FR"},
    {"spanish", "esp", "es", "ES"},    {"italian", "ita", "it", "IT"},    {"dutch", "nld", "nl", "NL"},
    {"portuguese", "ptg", "pt", "PT"}, {"swedish", "sve", "sv", "SE"},    {"danish", "dan", "da", "DK"},
    {"norwegian", "nor", "nb", "NO"},  {"finnish", "fin", "fi", "FI"},    {"polish", "plk", "pl", "PL"},
    {"czech", "csy", "cs", "CZ"},      {"hungarian", "hun", "hu", "HU"},  {"russian", "rus", "ru", "RU"},
    {"greek", "ell", "el", "GR"},      {"turkish", "trk", "tr", "TR"},    {"japanese", "jpn", "ja", "JP"},
    {"korean", "kor", "ko", "KR"},     {"chinese", "chs", "zh", "CN"},    {"hebrew", "heb", "he", "IL"},
    {"arabic", "ara", "ar", "SA"},     {"thai", "tha", "th", "TH"},       {"catalan", "cat", "ca", "ES"},
};

constexpr Name kCountries[] = {
    {"united states", "US"}, {"usa", "US"},          {"america", "US"},     {"united kingdom", "GB"},
    {"britain", "GB"},       {"great britain", "GB"}, {"uk", "GB"},          {"england", "GB"},
    {"ireland", "IE"},       {"canada", "CA"},       {"australia", "AU"},   {"new zealand", "NZ"},
    {"south africa", "ZA"},  {"germany", "DE"},      {"austria", "AT"},     {"switzerland", "CH"},
    {"france", "FR"},        {"belgium", "BE"},      {"luxembourg", "LU"},  {"spain", "ES"},
    {"mexico", "MX"},        {"argentina", "AR"},    {"italy", "IT"},       {"netherlands", "NL"},
    {"holland", "NL"},       {"portugal", "PT"},     {"brazil", "BR"},      {"sweden", "SE"},
    {"denmark", "DK"},       {"norway", "NO"},       {"finland", "FI"},     {"poland", "PL"},
    {"czech republic", "CZ"}, {"hungary", "HU"},     {"russia", "RU"},      {"greece", "GR"},
    {"turkey", "TR"},        {"japan", "JP"},        {"korea", "KR"},       {"china", "CN"},
    {"prc", "CN"},           {"taiwan", "TW"},       {"hong kong", "HK"},   {"singapore", "SG"},
    {"israel", "IL"},        {"saudi arabia", "SA"}, {"thailand", "TH"},    {"india", "IN"},
};

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool is_letters(const std::string& s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

void add_forms(std::vector<std::string>& out, const std::string& base) {
  for (const char* suffix : {".UTF-8", ".utf8", ""}) {
    std::string name = base + suffix;
    bool seen = false;
    for (const std::string& o : out) seen = seen || o == name;
    if (!seen) out.push_back(std::move(name));
  }
}

const Language* find_language(const std::string& name) {
  for (const Language& l : kLanguages)
    if (name == l.name || name == l.abbreviation || name == l.code) return &l;
  return nullptr;
}

const char* find_country(const std::string& name) {
  for (const Name& c : kCountries)
    if (name == c.name) return c.code;
  return nullptr;
}

// A thread's copy of the last locale name handed out.
std::u16string& name_buffer() {
  thread_local std::u16string buffer;
  return buffer;
}

const char16_t* hand_out(const char* name) {
  if (!name) return nullptr;
  std::u16string& buffer = name_buffer();
  buffer = kvp::text::from_utf8(name);
  return buffer.c_str();
}

}  // namespace

std::vector<std::string> locale_candidates(std::u16string_view text) {
  std::vector<std::string> out;
  const std::string given = kvp::text::to_utf8(text);
  out.push_back(given);  // a host name stands as it is
  // Windows forms: language[_country][.code page], or language-COUNTRY.
  std::string body = given.substr(0, given.find('.'));
  std::string language = body, country;
  const std::size_t cut = body.find_first_of("_-");
  if (cut != std::string::npos) {
    language = body.substr(0, cut);
    country = body.substr(cut + 1);
  }
  const Language* l = find_language(lower(language));
  if (!l) return out;
  std::string region;
  if (country.empty()) {
    region = l->country;
  } else if (const char* c = find_country(lower(country))) {
    region = c;
  } else if (is_letters(country, 2)) {
    region = upper(country);
  } else {
    return out;
  }
  add_forms(out, std::string(l->code) + "_" + region);
  return out;
}

}  // namespace kvshared::runtime

using namespace kvshared::runtime;

extern "C" {

std::uint32_t KV_RT_SetEnvironment(std::uint32_t code) {
  g_environment = code;
  return code;
}

std::uint32_t KV_RT_GetEnvironment(void) { return g_environment; }

const char16_t* KV_RT_SetLocale(const char16_t* locale) {
  if (!locale) return hand_out(std::setlocale(LC_ALL, nullptr));
  if (!*locale) return hand_out(std::setlocale(LC_ALL, ""));
  for (const std::string& name : locale_candidates(locale)) {
    if (name.empty()) continue;
    if (const char* set = std::setlocale(LC_ALL, name.c_str())) return hand_out(set);
  }
  return nullptr;
}

void* SetKVDevDebugTrace(void* trace) {
  g_devTrace = trace;
  return trace;
}

void* KVDevDbgTraceActive(void) { return g_devTrace; }

kvp::HRESULT KV_CreateJavaVM(void** bridge, std::int32_t options) {
  static constexpr char16_t kBridge[] = u"kvjvm120.dll";
  if (bridge) *bridge = nullptr;
  kvp::HMODULE library = kvp::dl::loaded_module(kBridge);
  if (!library) library = kvp::dl::load_library(kBridge);
  if (!library) return kvp::E_FAIL;
  using CreateJavaVM = kvp::HRESULT (*)(void**, std::int32_t);
  auto create = reinterpret_cast<CreateJavaVM>(kvp::dl::get_proc_address(library, "KV_CreateJavaVM"));
  if (!create) return kvp::E_FAIL;
  return create(bridge, options);
}

}  // extern "C"
