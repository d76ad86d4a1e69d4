// The locale calendar cache.
#include "base/locale/calendar_cache.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/locale/locale_source.h"

namespace kvshared::locale {

namespace {

// Serialises the enumerations of concurrent loads.
std::mutex g_enumerationLock;

// A heap copy of the text, or null for an empty one.
char16_t* dup(std::u16string_view s) {
  // Null stands for "no text", so the accessors never return an empty string. A failed allocation
  // gives null as well.
  if (s.empty()) return nullptr;
  auto* p = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((s.size() + 1) * sizeof(char16_t))));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(char16_t));
  p[s.size()] = 0;
  return p;
}

// Takes the pointer by reference and sets it to null, so dropping it a second time does nothing.
void drop(char16_t*& p) {
  if (p != nullptr) KvHeap_free(p);
  p = nullptr;
}

}  // namespace

LocaleCalendarCache::LocaleCalendarCache() : lcid_(user_default_lcid()), calendar_(kCalendarGregorian) {}

void LocaleCalendarCache::read_defaults() {
  LocaleDefaults d;
  // The old formats go first, so if the source has no defaults the three formats are null rather
  // than left over from before.
  drop(shortDate_);
  drop(longDate_);
  drop(time_);
  if (!locale_source().defaults(lcid_, calendar_, d)) return;
  shortDate_ = dup(d.shortDate);
  longDate_ = dup(d.longDate);
  time_ = dup(d.time);
  // A maximum of zero or less is ignored and the present value stays.
  if (d.twoDigitYearMax > 0) twoDigitYearMax_ = d.twoDigitYearMax;
}

// Reports 1 even when the source gives nothing; missing texts are then null and the lists empty.
int LocaleCalendarCache::load(std::uint32_t lcid, std::uint32_t calendar) {
  if (loaded_ && lcid == lcid_ && calendar == calendar_) return 1;
  release();
  // Both members must be set before read_defaults, which takes the locale and calendar from them.
  lcid_ = lcid;
  calendar_ = calendar;
  twoDigitYearMax_ = kDefaultTwoDigitYearMax;
  read_defaults();

  LocaleSource& source = locale_source();
  LocaleNames n;
  if (source.names(lcid, calendar, n)) {
    am_ = dup(n.am);
    pm_ = dup(n.pm);
    for (int i = 0; i < 7; ++i) {
      days_[i] = dup(n.days[i]);
      dayAbbrevs_[i] = dup(n.dayAbbreviations[i]);
    }
    // Calendars such as the Hebrew one can have a thirteenth month; where a name is empty the
    // entry is null.
    for (int i = 0; i < 13; ++i) {
      months_[i] = dup(n.months[i]);
      monthAbbrevs_[i] = dup(n.monthAbbreviations[i]);
    }
  }

  const auto collect = [&](FormatList which, List& into) {
    std::vector<std::u16string> found;
    source.enumerate(lcid, calendar, which, [&](std::u16string_view f) {
      if (found.size() >= kMaxFormats) return false;
      if (!f.empty()) found.emplace_back(f.substr(0, kMaxFormatChars));
      // Returning false asks the source to stop, which happens once the 15th format is stored. The
      // check at the top covers a source that calls again anyway.
      return found.size() < kMaxFormats;
    });
    if (found.empty()) return;
    into.items = static_cast<char16_t**>(KvHeap_calloc(static_cast<std::uint32_t>(found.size()), sizeof(char16_t*)));
    if (into.items == nullptr) return;
    for (const std::u16string& f : found) {
      char16_t* copy = dup(f);
      // A failed copy is skipped without leaving a gap. Entries below count are therefore never
      // null, and next can use null to mean the end.
      if (copy != nullptr) into.items[into.count++] = copy;
    }
  };
  {
    // The lock covers just the calls into the source that list formats. It does not protect this
    // object, which belongs to one user.
    std::lock_guard g(g_enumerationLock);
    collect(FormatList::kLongDate, longDates_);
    collect(FormatList::kShortDate, shortDates_);
    collect(FormatList::kTime, times_);
  }
  loaded_ = true;
  return 1;
}

int LocaleCalendarCache::refresh() {
  if (!loaded_) return 0;
  // Names and enumerated formats are not read again. For a locale other than the user's default
  // nothing changes, yet the result is still 1.
  if (lcid_ == user_default_lcid()) read_defaults();
  return 1;
}

// Also runs from load and the destructor. Pointers handed out by the accessors end here, so
// callers must not keep them across a reload.
void LocaleCalendarCache::release() {
  drop(am_);
  drop(pm_);
  for (auto& p : days_) drop(p);
  for (auto& p : dayAbbrevs_) drop(p);
  for (auto& p : months_) drop(p);
  for (auto& p : monthAbbrevs_) drop(p);
  drop(time_);
  drop(shortDate_);
  drop(longDate_);
  for (List* l : {&times_, &shortDates_, &longDates_}) {
    for (int i = 0; i < l->count; ++i) drop(l->items[i]);
    if (l->items != nullptr) KvHeap_free(l->items);
    *l = List{};
  }
  loaded_ = false;
}

const char16_t* LocaleCalendarCache::next(const List& list, int* position) const {
  // At the end the position stays put: with two formats the calls give items 0 and 1, then null
  // with *position still 2.
  if (!loaded_ || position == nullptr || *position < 0 || *position >= list.count) return nullptr;
  return list.items[(*position)++];
}

}  // namespace kvshared::locale
