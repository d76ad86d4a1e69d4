// Names of generated crosstab objects and columns.
#include "engine/styles/crosstab/rpxtobjname.h"

#include <string>

#include "base/containers/shhash.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpinstance.h"

namespace {

constexpr std::size_t kPlainNameLimit = 40;  // a longer base name always takes a number
// Shorter than the plain limit, which leaves room for "_" and the number behind the stem.
constexpr std::size_t kBaseCut = 34;
constexpr std::size_t kColumnNameLimit = 390;

std::u16string lower(std::u16string s) {
  for (char16_t& c : s) c = kvstg_ansitolower(c);
  return s;
}

// Looks in the instance's own table and then in its source's, since a generated name must not meet
// a template object's either. A missing table or source counts as holding no name.
bool taken(const RPInstance* r, const std::u16string& name) {
  if (r->nameTable && shhash_search(r->nameTable, name.c_str())) return true;
  const auto* source = static_cast<const RPInstance*>(r->crosstabSource);
  return source && source->nameTable && shhash_search(source->nameTable, name.c_str());
}

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

bool CrosstabSetObjectName(RPInstance* r, RPObjectDef* object, const std::u16string& name) {
  if (!r || !object) return false;
  char16_t* copy = kvstg_strdup(r->storage, name.c_str(), r->pool);
  if (!copy) return false;
  // The old name is freed only after the copy exists, so a failed allocation leaves the object
  // named as before, and a text taken from the old name is still readable while it is copied.
  if (object->name) kvstg_fee(r->storage, object->name);
  object->name = copy;
  return true;
}

std::u16string CrosstabUniqueObjectName(RPInstance* r, RPObjectDef* object, std::uint32_t occurrence,
                                        const char16_t* baseName) {
  if (!r) return {};
  if (!r->nameTable && r->report) r->report->RebuildNameHashes();
  const std::u16string base = lower(baseName ? baseName : u"");
  std::u16string name;
  if (!base.empty() && base.size() <= kPlainNameLimit && !taken(r, base)) {
    name = base;
  } else {
    const std::u16string stem = base.empty() ? u"obj" : base.substr(0, kBaseCut);
    // Each number gives a different name, so the search passes over the taken ones: with "total_1"
    // in use, occurrence 1 yields "total_2" if that is free.
    for (std::uint32_t n = occurrence;; ++n) {
      name = stem + u"_" + ascii(std::to_string(n));
      if (!taken(r, name)) break;
    }
  }
  // The object gets its name before it enters the table, which is searched by name. Without an
  // object the name is only returned and not reserved.
  if (object && CrosstabSetObjectName(r, object, name) && r->nameTable) shhash_insert(r->nameTable, object);
  return name;
}

std::u16string CrosstabGroupColumnName(const char16_t* templateName, std::int32_t column, std::int32_t group) {
  std::u16string name = std::u16string(templateName ? templateName : u"") + u"_" + ascii(std::to_string(group));
  if (name.size() > kColumnNameLimit)
    name = u"column_" + ascii(std::to_string(column)) + u"_" + ascii(std::to_string(group));
  return name;
}
