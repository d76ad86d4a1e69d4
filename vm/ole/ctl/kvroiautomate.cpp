// The engine's method calls and property reads on a report's OLE object.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "vm/ole/ctl/fnolectl.h"
#include "vm/ole/ctl/kvroisys.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"
#include "platform/ui/help.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/server/kvolememberlist.h"
#include "vm/ole/server/kvolesyntax.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/ottools.h"

namespace {

using namespace kvvm::sysfunc;

// Carries out a script's method calls and property reads on the OLE object behind a site, and
// opens lists, syntax, a class browser and help for that object's class. Method calls take their
// arguments from the engine in a fixed order, match the name without regard to case and become
// site calls, whose status goes back to the script. The class functions first ask the site for its
// class id text and pass it on; all but the help call pack a failure into one unsigned result.
constexpr std::uint32_t kPrimaryKind = 7, kVerbKind = 6;

// Only A to Z are folded, by adding 32; other letters must match exactly. The last comparison is
// true only if both texts end together, so "copy" does not match "copyx".
bool same_blind(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    const char16_t x = (*a >= u'A' && *a <= u'Z') ? static_cast<char16_t>(*a + 32) : *a;
    const char16_t y = (*b >= u'A' && *b <= u'Z') ? static_cast<char16_t>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The activation request of the container's window and the object's
// rectangle.
KVROI_ActivateInfo request_for(KVROICONTROL* site, std::uint32_t kind) {
  KVROI_ActivateInfo r{};
  r.kind = kind;
  site->Window(&r.parent);
  site->Rectangle(&r.position);
  return r;
}

// An OT_INTEGER is cut to its low 16 bits and sign-extended, so a stored 65535 reads as -1. A
// missing, null or non-numeric value is refused and leaves the output untouched.
bool integer_value(ob_this* s, const OT_DATA_NODE* v, std::int32_t* out) {
  if (!v || ot_is_null(v) || !is_number_type(v->type)) return false;
  *out = v->type == OT_INTEGER ? static_cast<std::int16_t>(v->value) : static_cast<std::int32_t>(v->value);
  (void)s;
  return true;
}

}  // namespace

extern "C" {

// Returns 0 without setting a result when the arguments do not fit, and 1 once the status was
// handed to return_int. The arguments must be fetched in the order name, count, array, since each
// fetch takes the next one.
std::int32_t KVROI_ControlInvokeKVMethod(KVROICONTROL* site, ob_this* s, std::uint32_t) {
  if (!site || !s) return 0;
  std::int32_t isNull = 0;
  const auto* name = static_cast<const char16_t*>(ot_get_valptr_arg(s, &isNull));
  if (isNull || !name) return 0;
  const std::uint32_t count = ot_get_uintarg(s, &isNull);
  if (isNull) return 0;
  void* array = nullptr;
  std::uint32_t have = 0;
  // With a count of 0 no array argument is fetched. An array longer than the count is accepted, a
  // shorter one is refused.
  if (count > 0) {
    OT_DATA_NODE* a = ot_get_next_evaled_arg(s);
    array = a && !ot_is_null(a) ? ot_ptr<void>(a) : nullptr;
    ot_get_array_values(s, &array, &have);
    if (have < count) return 0;
  }
  // Gives null without an array, which integer_value refuses.
  auto arg = [&](std::uint32_t i) { return array ? ot_array_index(s, array, i) : nullptr; };
  std::int32_t status = 0;
  if (same_blind(name, u"activate")) {
    // Without an argument the kind is 7; a given number replaces it.
    std::uint32_t kind = kPrimaryKind;
    std::int32_t given = 0;
    if (count >= 1) {
      if (!integer_value(s, arg(0), &given)) return 0;
      kind = static_cast<std::uint32_t>(given);
    }
    KVROI_ActivateInfo r = request_for(site, kind);
    status = site->Activate(&r);
  } else if (same_blind(name, u"copy")) {
    if (count != 0) return 0;
    status = site->ClipboardCopy();
  } else if (same_blind(name, u"doverb")) {
    std::int32_t verb = 0;
    if (count != 1 || !integer_value(s, arg(0), &verb)) return 0;
    KVROI_ActivateInfo r = request_for(site, kVerbKind);
    // The verb number is narrowed to 16 bits with its sign, so -1 stays -1.
    r.verb = static_cast<std::int16_t>(verb);
    status = site->Activate(&r);
  }
  return_int(s, static_cast<std::int16_t>(status));
  return 1;
}

std::int32_t KVROI_ControlGetPropertyForRP(KVROICONTROL* site, ob_this* s, const char16_t* name) {
  using kvvm::ole::SiteProperty;
  if (!site || !s || !name) return 0;
  static constexpr std::pair<const char16_t*, SiteProperty> kNames[] = {
      {u"classlongname", SiteProperty::ClassLongName},
      {u"classshortname", SiteProperty::ClassShortName},
      {u"linkitem", SiteProperty::LinkItem},
      {u"objectdata", SiteProperty::ObjectData}};
  // The names in the table must be lower case only by habit, as both sides are folded; an unlisted
  // name returns 0.
  for (const auto& [known, which] : kNames)
    if (same_blind(name, known)) return kvvm::ole::return_site_property(s, site, which);
  return 0;
}

}  // extern "C"

// ---- The members of the object's class ----

namespace {

constexpr std::uint32_t kNullSiteStatus = 0xF058FFF7u;

// The class id text of the site's object, then the call with it; packed,
// -1 for a site without an object.
template <class Run>
std::uint32_t with_class_id(KVROICONTROL* site, Run run) {
  if (!site) return kNullSiteStatus;
  std::u16string clsid;
  std::int32_t status = site->ClassIDAsString(&clsid);
  if (status == 0) status = run(clsid.c_str());
  if (status >= 0) return 0;
  return kvvm::ole::pack(status, status == kvvm::ole::kNoObject ? -1 : -9);
}

}  // namespace

std::uint32_t KVROI_ControlListBox(KVROICONTROL* site, void* listContext) {
  return with_class_id(site, [&](const char16_t* clsid) {
    // A null context gives 0, but only after the class id was read, so a site without an object
    // still reports its failure.
    return listContext ? KVOLE_FillListFromClass(clsid, static_cast<KVOLELISTCONTEXT*>(listContext)) : 0;
  });
}

std::uint32_t KVROI_ControlEnumSyntax(KVROICONTROL* site, void* request) {
  return with_class_id(site, [&](const char16_t* clsid) {
    return request ? KVOLE_EnumClassSyntax(clsid, static_cast<KVOLEENUMSYNTAX*>(request)) : 0;
  });
}

std::uint32_t KVROI_ControlBrowseClass(KVROICONTROL* site, kvp::HWND owner) {
  return with_class_id(site, [&](const char16_t* clsid) { return KVOLE_BrowseControlSheet(owner, clsid); });
}

// Returns plain status codes, not packed ones: 0 once a help window was opened, the site's own
// status if it gives no class id, and otherwise one of the two constants.
std::int32_t KVROI_ControlRunHelp(KVROICONTROL* site, kvp::HWND window) {
  constexpr std::int32_t kNoHelpFile = -6141, kHelpFailed = -6119;
  if (!site) return kvvm::ole::kNoSite;
  std::u16string clsid;
  if (const std::int32_t s = site->ClassIDAsString(&clsid)) return s;
  kvp::ITypeLib* lib = nullptr;
  if (KVOLE_LoadTypeLibOfClass(clsid.c_str(), &lib) != 0 || !lib) return kNoHelpFile;
  kvp::BSTR helpFile = nullptr;
  std::uint32_t context = 0;
  // Index -1 asks for the documentation of the library itself, not of one of its types.
  const kvp::HRESULT hr = lib->GetDocumentation(-1, nullptr, nullptr, &context, &helpFile);
  lib->Release();
  // The text is copied by its stored length and the BSTR freed before the result is checked, so
  // the early return below does not leak it.
  const std::u16string file = helpFile ? std::u16string(helpFile, kvp::ole::sys_string_len(helpFile)) : u"";
  kvp::ole::sys_free_string(helpFile);
  if (kvp::FAILED(hr) || file.empty()) return kNoHelpFile;
  auto ends_with = [&](std::u16string_view tail) {
    // Five characters are the least a name with a four-character ending can have; the check also
    // keeps the subtraction below from wrapping. Only the file's letters are folded, so the tail
    // must be given in lower case: "A.HLP" matches ".hlp".
    if (file.size() < 5) return false;
    const std::u16string end = file.substr(file.size() - tail.size());
    return std::equal(end.begin(), end.end(), tail.begin(), [](char16_t a, char16_t b) {
      return (a >= u'A' && a <= u'Z' ? a + 32 : a) == b;
    });
  };
  bool shown = false;
  if (ends_with(u".hlp")) {
    shown = kvp::usr::win_help(window, file.c_str(), kvp::HELP_CONTENTS, context);
  } else if (ends_with(u".chm")) {
    using HtmlHelp = kvp::HWND (*)(kvp::HWND, const char16_t*, std::uint32_t, std::uintptr_t);
    constexpr std::uint32_t kDisplayTopic = 0;
    // The viewer stays loaded: its window lives on after the call.
    if (kvp::HMODULE viewer = kvp::dl::load_library(u"hhctrl.ocx")) {
      // A viewer that cannot be loaded, or that lacks the function, leaves shown false and ends in
      // kHelpFailed, as does a file with another ending.
      if (auto show = reinterpret_cast<HtmlHelp>(kvp::dl::get_proc_address(viewer, "HtmlHelpW")))
        shown = show(window, file.c_str(), kDisplayTopic, 0) != nullptr;
    }
  }
  return shown ? 0 : kHelpFailed;
}
