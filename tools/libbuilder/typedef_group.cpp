/*
 * Turns the declared class rows into a system catalogue, and a catalogue into a group of classes
 * and enumerations. The first step keeps types as words; the second writes them as hexadecimal
 * text, because the group's fields and routines take type names. Routines are added in the order
 * of the prototypes, so the order set in the first step, events before methods, carries through to
 * the group.
 */
#include "tools/libbuilder/typedef_group.h"

#include "vm/typedef/tdcatalog.h"

namespace kvbuild {

namespace {

// The three lists run in parallel with one slot per argument, so they must grow together.
void add_args(SystemPrototype& p, const std::vector<kvvm::td::ArgRow>& args) {
  for (const auto& a : args) {
    p.arg_types.push_back(a.type);
    p.arg_names.push_back(a.name);
    p.arg_modes.push_back(a.mode);
  }
}

}  // namespace

SystemCatalog catalog_of(const std::vector<kvvm::td::ClassRow>& rows) {
  SystemCatalog out;
  for (const kvvm::td::ClassRow& row : rows) {
    SystemClass c{row.word, row.name, row.ancestor, {}, {}};
    // A structure declared directly under kRoot gets 0x4079 as its ancestor; other rows keep the
    // one they name.
    if (row.kind == kvvm::td::Kind::Structure && row.ancestor == kvvm::td::kRoot) c.ancestor = 0x4079;
    c.enumeration = row.kind == kvvm::td::Kind::Enumeration;
    for (const auto& item : row.items) c.items.emplace_back(item.name, item.value);
    for (const auto& f : row.fields) c.fields.push_back({f.name, f.type, f.array});
    // Events first: they take the first routine numbers, in order.
    for (const auto& e : row.events) {
      SystemPrototype p;
      p.name = e.name;
      p.event = true;
      p.event_id = e.token;
      p.return_type = e.returnType;
      // A number of 0 leaves event_number unset, and system_type_group then does not set the
      // routine's number from it.
      if (e.number) p.event_number = e.number;
      add_args(p, e.args);
      c.prototypes.push_back(std::move(p));
    }
    for (const auto& m : row.methods) {
      if (m.name.empty()) {  // a dispatch entry only
        // Nothing but the id is kept, so system_type_group, which goes through the prototypes,
        // makes no routine for it.
        c.unnamed_methods.push_back(m.id);
        continue;
      }
      SystemPrototype p;
      p.name = m.name;
      p.return_type = m.returnType;
      p.method_id = m.id;
      add_args(p, m.args);
      c.prototypes.push_back(std::move(p));
    }
    out.classes.push_back(std::move(c));
  }
  return out;
}

// The catalogue is built on the first call and shared by later ones, so a caller that needs a
// changed catalogue must work on a copy.
const SystemCatalog& SystemCatalog::standard() {
  // The system classes are declared in the catalogue (vm/typedef); the
  // system type group and every group that names a system class are built
  // from it.
  static const SystemCatalog catalog = catalog_of(kvvm::td::catalogue());
  return catalog;
}

Group system_type_group(const SystemCatalog& catalog) {
  Group g;
  g.name = kSystemGroupName;
  g.object_type = 0;  // no object type of its own: the entry is a ".grp"
  g.system_group = true;
  for (const SystemClass& sys : catalog.classes) {
    if (sys.enumeration) {
      std::vector<EnumItem> items;
      for (const auto& [name, value] : sys.items) items.emplace_back(name, value);
      g.add_enum(sys.name, std::move(items)).system_word = sys.word;
      continue;
    }
    const SystemClass* ancestor = catalog.by_word(sys.ancestor);
    // An ancestor word that the catalogue does not hold gives an empty ancestor name.
    Class& c = g.add_class(sys.name, ancestor ? ancestor->name : std::u16string());
    c.system_word = sys.word;
    for (const SystemField& f : sys.fields) {
      Field field;
      field.name = f.name;
      field.type = type_word_text(f.type);
      if (f.array) field.array = ArrayBounds{false, {}};
      c.fields.push_back(field);
    }
    for (const SystemPrototype& p : sys.prototypes) {
      Routine r;
      r.name = p.name;
      r.event = p.event;
      r.event_id = p.event_id;
      r.kind = p.event ? 0 : 3;
      r.has_routine = false;
      // In a catalogue from catalog_of, methods carry an id and events may carry a number; an
      // event without one keeps the routine's default number.
      if (p.method_id) {
        r.number = *p.method_id;
        r.system_number = *p.method_id;
      }
      if (p.event_number) r.number = *p.event_number;
      // Type 0 is void, so such a routine is left without a return type text.
      if (p.return_type) r.return_type = type_word_text(p.return_type);
      for (std::size_t i = 0; i < p.arg_types.size(); ++i) {
        // An argument without a name gets one from its position, counted from 1: a1, then a2.
        std::u16string name = i < p.arg_names.size() && !p.arg_names[i].empty()
                                  ? p.arg_names[i]
                                  : u"a" + utf16_of(std::to_string(i + 1));
        const std::uint8_t mode = i < p.arg_modes.size() ? p.arg_modes[i] : 0;
        r.args.push_back({name, type_word_text(p.arg_types[i]), mode, std::nullopt});
      }
      c.routines.push_back(r);
    }
  }
  return g;
}

}  // namespace kvbuild
