#include "tools/libbuilder/typedef_group.h"

namespace kvbuild {

const SystemCatalog& SystemCatalog::standard() {
  // Classes before their descendants. Later needs add classes, fields and
  // prototypes here; the system type group and every group that names a
  // system class are built from this one table.
  static const SystemCatalog catalog{{
      {0x4077, u"kyvobject", kNoClass, {}, {}},
      {0x4078, u"function_object", 0x4077, {}, {}},
      {0x4079, u"structure", 0x4077, {}, {}},
      {0x4080, u"userobject", 0x4077, {}, {}},
      {0x4081, u"application", 0x4077, {}, {}},
      {0x4085, u"window", 0x4077, {}, {}},
      {0x40D0, u"systemfunctions", kNoClass, {}, {}},
  }};
  return catalog;
}

Group system_type_group(const SystemCatalog& catalog) {
  Group g;
  g.name = kSystemGroupName;
  g.object_type = 0;  // no object type of its own: the entry is a ".grp"
  g.system_group = true;
  for (const SystemClass& sys : catalog.classes) {
    const SystemClass* ancestor = catalog.by_word(sys.ancestor);
    Class& c = g.add_class(sys.name, ancestor ? ancestor->name : std::u16string());
    c.system_word = sys.word;
    for (const SystemField& f : sys.fields) {
      Field field;
      field.name = f.name;
      field.type = type_word_text(f.type);
      c.fields.push_back(field);
    }
    for (const SystemPrototype& p : sys.prototypes) {
      Routine r;
      r.name = p.name;
      r.event = p.event;
      r.event_id = p.event_id;
      r.kind = p.event ? 0 : 3;
      r.has_routine = false;
      if (p.return_type) r.return_type = type_word_text(p.return_type);
      for (std::size_t i = 0; i < p.arg_types.size(); ++i) {
        r.args.push_back({u"a" + utf16_of(std::to_string(i + 1)), type_word_text(p.arg_types[i]), 0, std::nullopt});
      }
      c.routines.push_back(r);
    }
  }
  return g;
}

}  // namespace kvbuild
