// The process-wide locale source and the default locale identifiers.
#include "base/locale/locale_source.h"

#include <unicode/uloc.h>

#include <atomic>
#include <string>

#include "platform/kernel/kernel.h"

namespace kvshared::locale {

namespace {

// Null stands for the ICU source. The pointer is not owned, so an installed source must outlive
// its use here.
std::atomic<LocaleSource*> g_source{nullptr};
// 0 means not set; the environment is then read again at each call.
std::atomic<std::uint32_t> g_user{0};
std::atomic<std::uint32_t> g_system{0};

// A POSIX locale value ("de_DE.UTF-8@euro") as a locale identifier; English
// (United States) for the C locale or a name ICU does not number.
std::uint32_t lcid_from_environment(std::initializer_list<const char*> variables) {
  // The first variable with a text decides. If ICU has no number for its name, the answer is
  // English and the later variables are not tried.
  for (const char* var : variables) {
    const char* v = kvp::kernel::get_env8(var);
    if (v == nullptr || *v == 0) continue;
    std::string name(v);
    // "de_DE.UTF-8@euro" becomes "de_DE"; a name with neither mark stays whole.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return kLcidEnglishUS;
    const std::uint32_t lcid = lcid_of_locale_name(name);
    return lcid != 0 ? lcid : kLcidEnglishUS;
  }
  return kLcidEnglishUS;
}

}  // namespace

void set_locale_source(LocaleSource* source) { g_source.store(source); }

LocaleSource& locale_source() {
  LocaleSource* s = g_source.load();
  return s != nullptr ? *s : icu_locale_source();
}

std::uint32_t user_default_lcid() {
  const std::uint32_t v = g_user.load();
  return v != 0 ? v : lcid_from_environment({"LC_ALL", "LC_TIME", "LANG"});
}

std::uint32_t system_default_lcid() {
  const std::uint32_t v = g_system.load();
  return v != 0 ? v : lcid_from_environment({"LANG"});
}

void set_default_lcids(std::uint32_t user, std::uint32_t system) {
  g_user.store(user);
  g_system.store(system);
}

std::string icu_locale_name(std::uint32_t lcid) {
  char buf[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = uloc_getLocaleForLCID(lcid, buf, sizeof buf, &status);
  // ICU reports a name that exactly fills the buffer, and so has no terminator, as a warning and
  // not as a failure; hence the check of the length.
  if (U_FAILURE(status) || n <= 0 || n >= static_cast<int32_t>(sizeof buf)) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

std::uint32_t lcid_of_locale_name(std::string_view name) {
  // A view need not end in a terminator, which ICU's C function relies on.
  const std::string s(name);
  return uloc_getLCID(s.c_str());
}

}  // namespace kvshared::locale
