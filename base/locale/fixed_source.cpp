// Fixed locale data for English (United States) and German (Germany), so that
// results do not depend on the platform's locale library.
#include <vector>

#include "base/locale/locale_source.h"

namespace kvshared::locale {

namespace {

// Filled by position in the table below, so a reordered or inserted field here, or in
// LocaleDefaults and LocaleNames, shifts the data.
struct FixedLocale {
  std::uint32_t lcid;
  LocaleDefaults defaults;
  LocaleNames names;
  std::vector<std::u16string> shortDates, longDates, times;
};

const std::vector<FixedLocale>& table() {
  // Built once, on the first call, and never changed afterwards, so pointers and views into it
  // stay valid. Days run from Monday, and the month lists end in an empty thirteenth slot. The
  // first entry of each format list repeats the matching default, so keep the two in step.
  static const std::vector<FixedLocale> t = {
      {kLcidEnglishUS,
       {u"M/d/yyyy", u"dddd, MMMM d, yyyy", u"h:mm:ss tt", 2029},
       {u"AM",
        u"PM",
        {u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"Sunday"},
        {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"},
        {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
         u"October", u"November", u"December", u""},
        {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec", u""}},
       {u"M/d/yyyy", u"M/d/yy", u"MM/dd/yy", u"MM/dd/yyyy", u"yy/MM/dd", u"yyyy-MM-dd", u"dd-MMM-yy"},
       {u"dddd, MMMM d, yyyy", u"MMMM d, yyyy", u"dddd, d MMMM, yyyy", u"d MMMM, yyyy"},
       {u"h:mm:ss tt", u"hh:mm:ss tt", u"H:mm:ss", u"HH:mm:ss"}},
      {kLcidGerman,
       {u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss", 2029},
       {u"",
        u"",
        {u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag", u"Sonntag"},
        {u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa", u"So"},
        {u"Januar", u"Februar", u"M\u00e4rz", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September",
         u"Oktober", u"November", u"Dezember", u""},
        {u"Jan", u"Feb", u"Mrz", u"Apr", u"Mai", u"Jun", u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez", u""}},
       {u"dd.MM.yyyy", u"dd.MM.yy", u"d.M.yy", u"dd.M.yy", u"d.MM.yy", u"yyyy-MM-dd"},
       {u"dddd, d. MMMM yyyy", u"d. MMMM yyyy", u"dddd, d. MMM yyyy"},
       {u"HH:mm:ss", u"H:mm:ss", u"HH.mm.ss", u"HH.mm' Uhr '"}},
  };
  return t;
}

// Returns null for an unlisted lcid and for any calendar but the Gregorian one, even when the lcid
// itself is listed. The three readers below turn that null into false.
const FixedLocale* find(std::uint32_t lcid, std::uint32_t calendar) {
  if (calendar != kCalendarGregorian) return nullptr;
  for (const FixedLocale& l : table())
    if (l.lcid == lcid) return &l;
  return nullptr;
}

class FixedSource final : public LocaleSource {
 public:
  bool defaults(std::uint32_t lcid, std::uint32_t calendar, LocaleDefaults& out) override {
    const FixedLocale* l = find(lcid, calendar);
    if (l == nullptr) return false;
    // Overwrites the whole structure, so nothing from an earlier locale survives in out; when the
    // lookup fails, out is left untouched.
    out = l->defaults;
    return true;
  }
  bool names(std::uint32_t lcid, std::uint32_t calendar, LocaleNames& out) override {
    const FixedLocale* l = find(lcid, calendar);
    if (l == nullptr) return false;
    out = l->names;
    return true;
  }
  // Offers the formats in table order until add returns false. Stopping early still counts as
  // success: false is returned only when the locale or calendar is unknown.
  bool enumerate(std::uint32_t lcid, std::uint32_t calendar, FormatList list,
                 const std::function<bool(std::u16string_view)>& add) override {
    const FixedLocale* l = find(lcid, calendar);
    if (l == nullptr) return false;
    // Binds a reference to the chosen list without copying it; any value other than the two date
    // kinds selects the times.
    const auto& formats = list == FormatList::kShortDate ? l->shortDates
                          : list == FormatList::kLongDate ? l->longDates
                                                          : l->times;
    for (const std::u16string& f : formats)
      if (!add(f)) break;
    return true;
  }
};

}  // namespace

// One stateless object serves all callers. It is created on the first call, so it can be used even
// while other globals are still being constructed.
LocaleSource& fixed_locale_source() {
  static FixedSource source;
  return source;
}

}  // namespace kvshared::locale
