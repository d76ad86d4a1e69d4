/*
 * Compiles a group model into the binary entry, the source entry and the property block of a
 * library. build_group first adds the create routines that controls, menus and application globals
 * need, then runs a Compiler over that copy. The Compiler works in passes: it declares the types
 * and then the variables, lays out the members of every class, assembles the code, and finally
 * writes the sections from its pools and tables. The order matters, since assembly refers to
 * numbers that the layout pass hands out. Errors travel as a BuildError exception and become a
 * text at the public functions.
 */
#include "tools/libbuilder/group.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "base/strings/kvstgstr.h"

namespace kvbuild {

// Folds only A to Z and leaves other characters alone, so the result does not depend on a locale.
// Names are put through this before they serve as keys; two names that differ in the case of an
// accented letter therefore stay different.
std::u16string lower_ascii(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

// A type that is not listed gets ".grp" rather than an error, because a model may give its object
// type as a bare number.
std::u16string extension_of(std::uint16_t object_type) {
  switch (object_type) {
    case kObjFunction: return u".fun";
    case kObjStructure: return u".str";
    case kObjUserObject: return u".udo";
    case kObjApplication: return u".apl";
    case kObjWindow: return u".win";
    case kObjRowpane: return u".rpo";
    case kObjMenu: return u".men";
    case kObjProxy: return u".xxy";
    default: return u".grp";
  }
}

std::u16string compiled_entry_name(std::u16string_view name, std::uint16_t object_type) {
  return std::u16string(name) + extension_of(object_type);
}

// The source entry keeps the name up to the last dot and takes ".sr" with the first letter of the
// old extension: "w_main.win" becomes "w_main.srw". Without a dot, or with nothing after it, the
// result ends in plain ".sr".
std::u16string source_entry_name(std::u16string_view compiled) {
  std::size_t dot = compiled.rfind(u'.');
  if (dot == std::u16string_view::npos) return std::u16string(compiled) + u".sr";
  std::u16string out(compiled.substr(0, dot));
  out += u".sr";
  if (dot + 1 < compiled.size()) out += compiled[dot + 1];
  return out;
}

// Only the argument is lowered. The catalogue's own names are compared as they stand, so a
// catalogue must hold them in lower case to be found. The result points into the catalogue and
// lives as long as its list of classes is left unchanged.
const SystemClass* SystemCatalog::by_name(std::u16string_view name) const {
  std::u16string lower = lower_ascii(name);
  for (const SystemClass& c : classes) {
    if (c.name == lower) return &c;
  }
  return nullptr;
}

const SystemClass* SystemCatalog::by_word(std::uint16_t word) const {
  for (const SystemClass& c : classes) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

// The style of an enumeration's field: the value is held in the record itself.
std::uint16_t enum_field_style(std::uint16_t style) {
  // The bits 0x1C00 say how the value is held. They are cleared as a whole before 0x0400 is set,
  // because a leftover bit of the default style would select another form.
  return static_cast<std::uint16_t>((style & ~0x1C00) | 0x0400 | 0x0002);
}

// Adds to the default style of the type the bit 0x0200 for an instance variable and the access
// level in the top two bits. An access of 2, for example, gives 0x8000.
std::uint16_t field_style(std::uint16_t type, bool instance_var, std::uint16_t access) {
  return static_cast<std::uint16_t>(default_style(type) | (instance_var ? 0x0200 : 0) | ((access & 3) << 14));
}

std::vector<std::array<std::uint16_t, 4>> SystemCatalog::image(std::uint16_t word,
                                                               std::vector<std::u16string>* names) const {
  // The chain is collected from the class upwards and then walked backwards, so the fields of the
  // root come first and those of the class last. That keeps the index of an inherited field the
  // same in each descendant. The limit of 64 ends the walk even if the ancestors in a catalogue
  // form a circle.
  std::vector<const SystemClass*> chain;
  for (const SystemClass* c = by_word(word); c && chain.size() < 64; c = by_word(c->ancestor)) chain.push_back(c);
  std::vector<std::array<std::uint16_t, 4>> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const SystemField& f : (*it)->fields) {
      std::uint16_t style = field_style(f.type);
      // Words from 0x4000 to 0x7FFF name system types; smaller ones are simple types and have no
      // catalogue entry to look up.
      const SystemClass* type = f.type >= 0x4000 && f.type < 0x8000 ? by_word(f.type) : nullptr;
      if (type && type->enumeration) style = enum_field_style(style);
      // An array field holds its array, as a script class's does.
      if (f.array) style = static_cast<std::uint16_t>((style & ~0x1000) | 0x0C00 | 0x2000);
      // The record is value low, value high, style and type, so each system field starts with the
      // value 0. The name goes to the parallel list at the same index, which is how callers turn a
      // field name into its index.
      out.push_back({0, 0, style, f.type});
      if (names) names->push_back(lower_ascii(f.name));
    }
  }
  return out;
}

std::vector<SystemPrototype> SystemCatalog::vtable(std::uint16_t word) const {
  // Builds the routine table of a system class from its root down, so that a class replaces its
  // ancestor's entry in place and the number stays valid for both. Entries with a fixed number go
  // to exactly that index, others match by kind, name and argument types, and a prototype without
  // a match is appended. Callers have to expect entries with an empty name where numbers were
  // skipped.
  std::vector<const SystemClass*> chain;
  for (const SystemClass* c = by_word(word); c && chain.size() < 64; c = by_word(c->ancestor)) chain.push_back(c);
  std::vector<SystemPrototype> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const SystemPrototype& p : (*it)->prototypes) {
      if (p.method_id || p.event_number) {
        // A dispatch method, and an event the run time calls by number, keep
        // their numbers; the numbers between stay unused.
        const std::uint16_t n = p.method_id ? *p.method_id : *p.event_number;
        // Grows the table just far enough. If it holds 3 entries and the number is 7, the size
        // becomes 8 and the indexes 3 to 6 stay empty.
        if (out.size() <= n) out.resize(n + 1u);
        out[n] = p;
        continue;
      }
      auto same = std::find_if(out.begin(), out.end(), [&](const SystemPrototype& q) {
        return q.event == p.event && lower_ascii(q.name) == lower_ascii(p.name) && q.arg_types == p.arg_types;
      });
      if (same != out.end()) {
        // The id is saved before the entry is overwritten, because an overriding prototype may
        // leave it at 0. It then goes on answering to the event id of its ancestor.
        std::uint16_t id = same->event_id;
        *same = p;
        if (same->event_id == 0) same->event_id = id;
      } else {
        out.push_back(p);
      }
    }
  }
  return out;
}

Class& Group::add_class(std::u16string name, std::u16string ancestor, std::u16string within) {
  Class& c = classes.emplace_back();
  c.name = std::move(name);
  c.ancestor = std::move(ancestor);
  c.within = std::move(within);
  // The position in the list of its kind is noted in the common order list. The compiler walks
  // that list, so types of different kinds are numbered in the order in which they were added, and
  // an ancestor or enclosing class has to be added before the class that names it.
  order.push_back({TypeRef::kClass, classes.size() - 1});
  return c;
}

Enumeration& Group::add_enum(std::u16string name, std::vector<EnumItem> items) {
  Enumeration& e = enums.emplace_back();
  e.name = std::move(name);
  e.items = std::move(items);
  order.push_back({TypeRef::kEnum, enums.size() - 1});
  return e;
}

// The pair stands for a class nested in a class of another group. The compiler later joins the two
// names with a backquote and enters the primary one as an outside reference.
InheritedClass& Group::add_inherited(std::u16string primary, std::u16string secondary, std::uint16_t word) {
  InheritedClass& c = inherited.emplace_back();
  c.primary = std::move(primary);
  c.secondary = std::move(secondary);
  c.secondary_word = word;
  order.push_back({TypeRef::kInherited, inherited.size() - 1});
  return c;
}

PseudoType& Group::add_pseudo(std::u16string name, std::uint8_t kind) {
  PseudoType& p = pseudo.emplace_back();
  p.name = std::move(name);
  p.kind = kind;
  order.push_back({TypeRef::kPseudo, pseudo.size() - 1});
  return p;
}

namespace {

// Slot kinds.
enum : std::uint16_t { kSlotClass = 0, kSlotEnum = 1, kSlotInitSource = 2, kSlotVarBlock = 4, kSlotInherited = 5 };

// Thrown by fail, and caught in build_group and build_declarations_only, the two functions that
// run a Compiler. The line is copied at the throw, so later changes to t_line cannot alter it.
struct BuildError {
  std::string what;
  std::uint32_t line;  // of the source file, 0: not known
};

// The line of the source file whose declaration the build is at, so that a
// message names it.
thread_local std::uint32_t t_line = 0;

[[noreturn]] void fail(std::string what) { throw BuildError{std::move(what), t_line}; }

std::string u8(std::u16string_view s) { return utf8_of(s); }

// Case-insensitive comparison as names of a class's members compare.
int compare_nocase(std::u16string_view a, std::u16string_view b) {
  // Orders by UTF-16 code unit after folding A to Z, giving a negative number, zero or a positive
  // one. The sort of enumeration items depends on this order as well as on the test for equality.
  std::u16string la = lower_ascii(a), lb = lower_ascii(b);
  return la.compare(lb);
}

// One routine number of a class, inherited or its own. The plus sign in front of an event keeps it
// apart from a function of the same name. An empty name marks a number that is reserved but not
// described, and lookups and call checks pass over it.
struct VtableEntry {
  std::u16string name;  // with "+" for events
  bool event = false;
  std::vector<std::uint16_t> args;
  std::uint16_t event_id = 0;
  int variable_from = -1;  // the index of a variable argument list, -1: none
};

// The index of the first argument passed as a variable list, or -1.
template <typename Modes>
int variable_list_of(const Modes& modes) {
  // Mode 2 marks the variable list. Its index is also the number of arguments that must be given
  // at least, which is how count_refusal uses it.
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (modes[i] == 2) return static_cast<int>(i);
  }
  return -1;
}

// "takes 3 arguments, 2 given" (at least, before a variable list), or empty
// when the count fits.
std::string count_refusal(std::size_t declared, int variable_from, std::size_t given) {
  // With a variable list at index 2, three declared arguments accept 2 or more: giving 1 yields
  // "takes at least 2 arguments, 1 given". Without a list the count must be equal.
  const bool fits = variable_from < 0 ? given == declared : given >= static_cast<std::size_t>(variable_from);
  if (fits) return {};
  const std::size_t n = variable_from < 0 ? declared : static_cast<std::size_t>(variable_from);
  return std::string(variable_from < 0 ? "takes " : "takes at least ") + std::to_string(n) +
         (n == 1 ? " argument, " : " arguments, ") + std::to_string(given) + " given";
}

// The first word packs bit 0, the slot kind from bit 1 upwards and flags for the source texts that
// the type carries. The meaning of w4 and w6 depends on the kind: an enumeration keeps its item
// count in w4, an inherited class its secondary word in w4 and the word of its primary class in
// w6.
struct SlotRecord {
  std::uint16_t word = 0;
  std::uint16_t class_word = 0;
  std::uint16_t w4 = 0;
  std::uint16_t w6 = 0;
};

// What the passes learn about one class of the group. declare_types sets the identity and the
// ancestor, fill_class the members and the definition words, assemble_class the body. Descendants
// copy the image, the routine table and the events from here, so a class must be filled before the
// classes that descend from it.
struct ClassState {
  const Class* decl = nullptr;
  std::uint16_t word = kNoClass;
  std::uint16_t entry = 0;
  std::uint16_t slot = 0;
  std::uint16_t ancestor_word = kNoClass;
  std::uint16_t within_word = kNoClass;
  // At most one of ancestor_model, ancestor_system and ancestor_external is set, and none of them
  // for a class without an ancestor. fill_class tests them in this order to decide where the
  // inherited members come from.
  const ClassState* ancestor_model = nullptr;
  const SystemClass* ancestor_system = nullptr;
  bool ancestor_external = false;  // a class of another group the builder does not know
  std::uint16_t system_ancestor = kNoClass;
  bool autoinstantiate = false;
  bool structure = false;

  LookSym routine_names = class_member_block();
  LookSym fields = class_member_block();
  std::vector<std::array<std::uint16_t, 4>> image;  // value low, value high, style, type
  // Runs parallel to image. The names are empty for records inherited from a class that the
  // builder does not know, so those fields can neither be redeclared nor be named in code.
  std::vector<std::u16string> image_names;
  std::vector<VtableEntry> vtable;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> events;  // event id, routine number
  std::uint16_t functions = 0, event_count = 0, first_user_field = 0;
  // The fields at the front of the image that a system class of the
  // catalogue declares: its attributes, whose assignments notify.
  std::uint16_t system_fields = 0;
  // The sixteen words are written ahead of the class bodies. Indexes 9 and 10 are not assigned and
  // stay zero.
  std::array<std::uint16_t, 16> def{};
  ByteWriter body;
  std::u16string forward_text;
  std::vector<std::uint16_t> proto_routine_ids;  // per prototype
  // One row for each prototype of the class: routine number, prototype index and class word. It is
  // sorted by number before it is written.
  std::vector<std::array<std::uint16_t, 3>> own_vtable;
  Bytes protos;
  ClassLayout layout;
};

// Runs parallel to the slot records, with one element per type in declaration order. The entry is
// the index in the class table, which differs from the slot as soon as references to outside
// classes have taken entries in between.
struct TypeState {
  Group::TypeRef ref;
  std::uint16_t entry;
  std::uint16_t slot;
  std::uint16_t word;
  ClassState* cls = nullptr;  // slot kind 0
};

// Holds everything for compiling one group. Call run once and first: the writers read the tables
// that it fills. The group, the options and the catalogue are kept as references, so they have to
// outlive the object.
class Compiler {
 public:
  Compiler(const Group& g, const BuildOptions& o)
      : g_(g), opt_(o), catalog_(o.catalog ? *o.catalog : SystemCatalog::standard()) {}

  void run() {
    // The group name is the first text to enter the pool, ahead of symbols and constants. The
    // order of additions decides the offsets, so moving this line changes the bytes of the entry.
    name_offset_ = pool_.add_text(g_.name);
    declare_types();
    declare_variables();
    for (const SymbolRef& r : g_.references) {
      // Explicit references come after the types and variables. If a symbol of the same kind,
      // state and name exists by now, add_symbol updates its words instead of adding a second one.
      add_symbol(r.kind, kSymReference, lower_ascii(r.name), r.first, r.second, r.third, r.level);
    }
    // All classes are filled before the first one is assembled, because code may name a field or
    // routine of a class declared further down. Within this loop declaration order matters, since
    // a class copies the finished state of its ancestor.
    for (TypeState& t : types_) {
      if (t.cls) fill_class(*t.cls);
    }
    for (TypeState& t : types_) {
      if (t.cls) assemble_class(*t.cls);
    }
  }

  // Writes the sections in their fixed order: header, group record, symbols, pool, variables,
  // types. Nothing may be written before run has ended, because assembling code can still add
  // symbols and pool texts, and the symbol count goes out ahead of both.
  Bytes compiled() {
    ByteWriter out;
    out.u32(g_.version);
    out.u16(g_.object_type);
    out.u16(1);
    write_group_record(out, 16);
    out.u16(static_cast<std::uint16_t>(symbols_.size()));
    for (const GlobalSymbol& s : symbols_) {
      out.u32(s.name);
      out.u16(s.first);
      out.u16(s.second);
      out.u16(s.third);
      out.u16(s.flags);
    }
    pool_.write(out);
    variables_.write(out);
    write_type_section(out);
    return out.take();
  }

  // Writes the entry up to and including the pool in the form of an older version. Three limits
  // choose the form independently: 0x00030001 and 0x00030011 for the pool, 0x00030003 and
  // 0x00030011 for the group record and the symbols. Version 0x00030002, for instance, has the
  // 12-byte record and 16-bit symbol names but already the second pool form.
  Bytes declarations_only(std::uint32_t version) {
    ByteWriter out;
    out.u32(version);
    out.u16(g_.object_type);
    out.u16(1);
    bool narrow = version < 0x00030003;
    if (narrow) {
      write_group_record(out, 12);
    } else {
      write_group_record(out, version < 0x00030011 ? 14 : 16);
    }
    out.u16(static_cast<std::uint16_t>(symbols_.size()));
    for (const GlobalSymbol& s : symbols_) {
      if (narrow) {
        // Narrow symbols store the pool offset in 16 bits. A larger offset would be cut and point
        // at another text, so the build stops instead.
        if (s.name > 0xFFFF) fail("a symbol name lies beyond 64 KB of the pool, too far for the old form");
        out.u16(static_cast<std::uint16_t>(s.name));
      } else {
        out.u32(s.name);
      }
      out.u16(s.first);
      out.u16(s.second);
      out.u16(s.third);
      out.u16(s.flags);
    }
    if (version < 0x00030001) {
      pool_.write_oldest(out);
    } else if (version < 0x00030011) {
      pool_.write_old_mapping(out);
    } else {
      pool_.write(out);
    }
    return out.take();
  }

  Bytes source() {
    ByteWriter out;
    // Ends each text with CR LF and leaves out empty ones completely, so a type without source
    // adds no blank line.
    auto block = [&](const std::u16string& text) {
      if (text.empty()) return;
      out.text(text, false);
      out.text(u"\r\n", false);
    };
    std::vector<const TypeState*> table;
    for (const TypeState& t : types_) table.push_back(&t);
    // The source follows the class table, not the order of declaration. The two differ in a system
    // group, where an entry sits at the index taken from its class word.
    std::sort(table.begin(), table.end(), [](const TypeState* a, const TypeState* b) { return a->entry < b->entry; });
    // 1. the first Init_Source type
    for (const TypeState* t : table) {
      if (t->ref.kind == Group::TypeRef::kPseudo && g_.pseudo[t->ref.index].kind == kSlotInitSource) {
        block(g_.pseudo[t->ref.index].namespace_source);
        block(g_.pseudo[t->ref.index].source);
        break;
      }
    }
    // 2. structure classes
    for (const TypeState* t : table) {
      if (t->cls && t->cls->structure) block(t->cls->decl->source);
    }
    // 3. Var_Block types
    for (const TypeState* t : table) {
      if (t->ref.kind == Group::TypeRef::kPseudo && g_.pseudo[t->ref.index].kind == kSlotVarBlock) {
        block(g_.pseudo[t->ref.index].source);
      }
    }
    // 4. everything else
    for (const TypeState* t : table) {
      switch (t->ref.kind) {
        case Group::TypeRef::kInherited:
          break;
        case Group::TypeRef::kPseudo: {
          const PseudoType& p = g_.pseudo[t->ref.index];
          if (p.kind != kSlotInitSource && p.kind != kSlotVarBlock) block(p.source);
          break;
        }
        case Group::TypeRef::kEnum:
          block(g_.enums[t->ref.index].source);
          break;
        case Group::TypeRef::kClass: {
          const ClassState& c = *t->cls;
          // Structures have been written in step 2, ahead of the variable blocks, and must not
          // appear a second time.
          if (c.structure) break;
          block(c.decl->source);
          block(c.decl->prototype_source);
          block(c.decl->instvar_source);
          block(c.forward_text);
          for (std::size_t i = 0; i < c.decl->routines.size(); ++i) {
            const Routine& r = c.decl->routines[i];
            // Routines with another name kind or without a body have no script of their own to
            // show. An event passes this test like a function does.
            if (r.name_kind == 0 && r.has_routine) block(r.script);
          }
          break;
        }
      }
    }
    return out.take();
  }

  Bytes properties() {
    if (g_.properties.empty()) return {};
    // Names and values go into a pool of their own, which is written ahead of the records. The
    // records are built first because adding a text is what yields its offset. Both writers are
    // therefore kept apart until the end.
    ConstPool strings;
    ByteWriter records;
    auto set = [&](const PropertySet& s) {
      records.u32(static_cast<std::uint32_t>(s.pairs.size()));
      for (const auto& [name, value] : s.pairs) {
        records.u32(strings.add_text(name));
        records.u32(strings.add_text(value));
      }
    };
    records.u32(static_cast<std::uint32_t>(g_.properties.size()));
    for (const ClassProperties& c : g_.properties) {
      // The class is found by name among the words handed out by run, which include references to
      // outside classes. An unknown name is an error, since the record has no other way to
      // identify its class.
      auto it = class_words_.find(lower_ascii(c.class_name));
      if (it == class_words_.end()) fail("properties of an unknown class " + u8(c.class_name));
      records.u16(it->second);
      set(c.set);
      records.u32(static_cast<std::uint32_t>(c.routines.size()));
      for (const RoutineProperties& r : c.routines) {
        records.u16(r.vtable_id);
        set(r.set);
        records.u32(static_cast<std::uint32_t>(r.args.size()));
        for (const ArgProperties& a : r.args) {
          records.u32(a.id);
          set(a.set);
        }
      }
      records.u32(static_cast<std::uint32_t>(c.fields.size()));
      for (const FieldProperties& f : c.fields) {
        records.u32(f.id);
        set(f.set);
      }
    }
    ByteWriter out;
    strings.write(out);
    out.bytes(records.data());
    return out.take();
  }

  // Reports the numbers that were chosen, for callers that compile later groups against this one
  // as a neighbour. The classes come in declaration order, and the symbols in the order of their
  // indexes.
  void layout(BuiltGroup& b) const {
    b.class_words = class_words_;
    for (const TypeState& t : types_) {
      if (t.cls) b.classes.push_back(t.cls->layout);
    }
    for (const GlobalSymbol& s : symbols_) b.symbol_names.push_back(pool_.text_at(s.name));
  }

 private:
  // ---- Declarations -----------------------------------------------------

  std::uint16_t add_symbol(std::uint16_t kind, std::uint16_t state, const std::u16string& name, std::uint16_t first,
                           std::uint16_t second, std::uint16_t third, std::uint16_t level) {
    // A symbol is identified by kind (bits 0 to 2 of its flags), state (bits 3 and 4) and name
    // without regard to case. A second call for the same one overwrites its three words and
    // returns the old index, so indexes already stored in entries stay valid.
    for (std::size_t i = 0; i < symbols_.size(); ++i) {
      GlobalSymbol& s = symbols_[i];
      if ((s.flags & 7) == kind && ((s.flags >> 3) & 3) == state && compare_nocase(pool_.text_at(s.name), name) == 0) {
        // The level sits in bits 7 to 9 and can only go down for a class that is named again: a
        // symbol of level 2 that is added with level 0 drops to 0, while one of level 0 stays
        // there.
        if (kind == kSymClass && level < ((s.flags >> 7) & 7)) {
          s.flags = static_cast<std::uint16_t>((s.flags & ~0x0380) | (level << 7));
        }
        s.first = first;
        s.second = second;
        s.third = third;
        return static_cast<std::uint16_t>(i);
      }
    }
    // Symbol indexes and their count are written as 16-bit words, and 0xFFFF is left free as the
    // mark for none.
    if (symbols_.size() >= 0xFFFF) fail("too many global symbols");
    GlobalSymbol s;
    s.name = pool_.add_text(name);
    s.first = first;
    s.second = second;
    s.third = third;
    s.flags = global_symbol_flags(kind, state, level);
    symbols_.push_back(s);
    return static_cast<std::uint16_t>(symbols_.size() - 1);
  }

  // A class-table entry for a new type; its class word.
  std::uint16_t new_type_entry(const std::u16string& name, std::optional<std::uint16_t> system_word,
                               std::uint16_t slot, std::uint16_t& entry) {
    // The map holds the group's own types and its references to outside classes alike, so a type
    // cannot take the name of a class that was already referred to.
    if (class_words_.count(name)) fail("the type name " + u8(name) + " is declared twice");
    std::optional<std::uint16_t> index;
    std::uint16_t word;
    // A system group fixes its words: the low 14 bits are the index, so 0x4005 goes to index 5 and
    // keeps its word. Elsewhere the entry is appended and the word is derived from where it
    // landed: index 5 gives 0x8005.
    if (g_.system_group && system_word) {
      if (*system_word < 0x4000 || *system_word >= 0x8000) {
        fail("system type " + u8(name) + " needs a system class word");
      }
      index = class_table_.place(*system_word & 0x3FFF, name);
      if (!index) fail("two system types at class word " + std::to_string(*system_word));
      word = *system_word;
    } else {
      index = class_table_.append(name);
      word = static_cast<std::uint16_t>(0x8000 | *index);
    }
    LookupEntry& e = class_table_.entries[*index];
    // The value leads from the class word to the slot record. External references use the same
    // field for a symbol index, and the style tells the two apart.
    e.value = slot;
    e.style = 0x1500;
    e.type = 0;
    entry = *index;
    class_words_[name] = word;
    return word;
  }

  // The reference flag of an ancestor's global symbol, when asked for.
  std::uint16_t ancestor_flag() const { return opt_.flag_ancestor_references ? 0x0400 : 0; }

  // The class word by which this group names a class of another group,
  // through a global symbol and a global indirect class entry.
  std::uint16_t external_class(const std::u16string& name, std::uint16_t group_id, std::uint16_t system_ancestor,
                               std::uint16_t target_word, std::uint16_t level, std::uint16_t extra_flags = 0) {
    // The symbol comes first because the entry stores its index. add_symbol reuses an existing
    // symbol, and the loop below then finds the entry made for it, so naming an outside class
    // again gives the same word.
    std::uint16_t symbol = add_symbol(kSymClass, kSymReference, name, group_id, system_ancestor, target_word, level);
    symbols_[symbol].flags |= extra_flags;
    for (std::size_t i = 0; i < class_table_.entries.size(); ++i) {
      const LookupEntry& e = class_table_.entries[i];
      if ((e.style & 0x01C0) == 0x0140 && e.value == symbol) return static_cast<std::uint16_t>(0x8000 | i);
    }
    // Reaching this line means that no entry refers to the symbol yet. If the name is known all
    // the same, it belongs to a type of this group, and a reference would hide that type.
    if (class_words_.count(name)) fail("the name " + u8(name) + " is taken by a type of the group");
    std::uint16_t index = class_table_.append(name);
    LookupEntry& e = class_table_.entries[index];
    e.value = symbol;
    e.style = 0x1540;
    e.type = 0;
    std::uint16_t word = static_cast<std::uint16_t>(0x8000 | index);
    class_words_[name] = word;
    // Remembers that this word stands for a class reached through a symbol. resolve_ancestor and
    // the test for structures depend on it to tell such a class from one of the group.
    indirect_symbol_[word] = symbol;
    return word;
  }

  // Goes through the types once, in the order they were added, and gives each a slot, a table
  // entry and a word. Ancestors and enclosing classes are looked up among what has been declared
  // so far, so they have to come earlier in the order.
  void declare_types() {
    std::uint16_t slot = 0;
    for (const Group::TypeRef& ref : g_.order) {
      TypeState t{ref, 0, slot, 0, nullptr};
      SlotRecord rec;
      switch (ref.kind) {
        case Group::TypeRef::kClass: {
          const Class& c = g_.classes[ref.index];
          auto state = std::make_unique<ClassState>();
          ClassState& cs = *state;
          cs.decl = &c;
          std::u16string name = lower_ascii(c.name);
          // This runs before the class gets its own entry. For an outside ancestor it appends a
          // symbol and a table entry, which therefore precede those of the class, and the numbers
          // of both depend on that.
          resolve_ancestor(cs, lower_ascii(c.ancestor));
          if (!c.within.empty()) {
            auto it = class_words_.find(lower_ascii(c.within));
            if (it == class_words_.end()) fail("class " + u8(name) + ": unknown enclosing class " + u8(c.within));
            cs.within_word = it->second;
          }
          cs.word = new_type_entry(name, c.system_word, slot, cs.entry);
          cs.slot = slot;
          cs.autoinstantiate = c.autoinstantiate;
          // The setting passes down from an ancestor in the same group even if the class does not
          // repeat it.
          if (!cs.autoinstantiate && cs.ancestor_model) cs.autoinstantiate = cs.ancestor_model->autoinstantiate;
          if (cs.ancestor_model) cs.system_ancestor = cs.ancestor_model->system_ancestor;
          if (g_.system_group) cs.system_ancestor = cs.word;
          // Nested classes get no symbol of their own. For the others the symbol records the
          // system ancestor and the class word, with group id 0 in a system group and none
          // elsewhere.
          if (c.declare_global && c.within.empty()) {
            add_symbol(kSymClass, kSymDeclaration, name, g_.system_group ? 0 : kNone16, cs.system_ancestor, cs.word, 0);
          }
          t.word = cs.word;
          t.entry = cs.entry;
          // Slot kind 0 adds nothing above bit 0. The flags say which texts exist: 0x80 source,
          // 0x10 prototypes, 0x20 instance variables. The bit 0x40 for forward prototypes follows
          // in fill_class, where that text is made.
          rec.word = static_cast<std::uint16_t>(1 | (cs.autoinstantiate ? 0x100 : 0) | (c.source.empty() ? 0 : 0x80) |
                                                (c.prototype_source.empty() ? 0 : 0x10) |
                                                (c.instvar_source.empty() ? 0 : 0x20));
          rec.class_word = cs.word;
          cs.layout.name = name;
          cs.layout.class_word = cs.word;
          cs.layout.slot = slot;
          // The raw pointer stays good when the state moves into class_states_, because only the
          // unique_ptr moves. Ancestor pointers rely on the same thing while the list grows.
          t.cls = state.get();
          class_states_.push_back(std::move(state));
          break;
        }
        case Group::TypeRef::kEnum: {
          const Enumeration& e = g_.enums[ref.index];
          std::u16string name = lower_ascii(e.name);
          t.word = new_type_entry(name, e.system_word, slot, t.entry);
          enum_words_.insert(t.word);
          rec.word = static_cast<std::uint16_t>(1 | (kSlotEnum << 1) | (e.source.empty() ? 0 : 0x80));
          rec.class_word = t.word;
          rec.w4 = static_cast<std::uint16_t>(e.items.size());
          declare_items(e, t.word);
          break;
        }
        case Group::TypeRef::kInherited: {
          const InheritedClass& ic = g_.inherited[ref.index];
          std::u16string primary = lower_ascii(ic.primary);
          std::uint16_t primary_word;
          auto it = class_words_.find(primary);
          // A known name is reused only if it is already an outside reference. If it is a type of
          // this group, external_class refuses it, since the primary class must lie in another
          // group.
          if (it != class_words_.end() && indirect_symbol_.count(it->second)) {
            primary_word = it->second;
          } else {
            primary_word = external_class(primary, kNone16, kNoClass, kNoClass, 2);
          }
          // For the primary w_base and the secondary cb_ok the entry is named "w_base`cb_ok". Its
          // style is then changed to 0x1580, so that it reads neither as a class of the group nor
          // as a symbol reference.
          std::u16string name = primary + u"`" + lower_ascii(ic.secondary);
          t.word = new_type_entry(name, std::nullopt, slot, t.entry);
          class_table_.entries[t.entry].style = 0x1580;
          rec.word = 1 | (kSlotInherited << 1);
          rec.class_word = t.word;
          rec.w4 = ic.secondary_word;
          rec.w6 = primary_word;
          break;
        }
        case Group::TypeRef::kPseudo: {
          const PseudoType& p = g_.pseudo[ref.index];
          if (p.kind != kSlotInitSource && p.kind != kSlotVarBlock && p.kind != 3) {
            fail("pseudo-type " + u8(p.name) + " must be of kind 2, 3 or 4");
          }
          t.word = new_type_entry(lower_ascii(p.name), std::nullopt, slot, t.entry);
          rec.word = static_cast<std::uint16_t>(1 | (p.kind << 1) | (p.source.empty() ? 0 : 0x80) |
                                                (p.namespace_source.empty() ? 0 : 0x20));
          rec.class_word = t.word;
          break;
        }
      }
      // One record and one state are added for each type, at the same index as the slot number
      // that was written into the table entry above.
      slots_.push_back(rec);
      types_.push_back(t);
      ++slot;
    }
  }

  // Sorts the ancestor into one of the cases that fill_class handles: a class of this group, a
  // class already referred to, a system class, or a class that nothing here describes. A class of
  // the group is tried first and so takes precedence over a system class of the same name.
  void resolve_ancestor(ClassState& cs, const std::u16string& ancestor) {
    if (ancestor.empty()) return;
    auto it = class_words_.find(ancestor);
    if (it != class_words_.end()) {
      for (const auto& other : class_states_) {
        if (other->word == it->second) {
          cs.ancestor_model = other.get();
          cs.ancestor_word = other->word;
          return;
        }
      }
      // An existing global indirect entry: a class of another group.
      if (!indirect_symbol_.count(it->second)) fail("the ancestor " + u8(ancestor) + " is not a class");
      cs.ancestor_word = it->second;
      // The reference carries what is known about the class: its second word is the system
      // ancestor and its third the word of the class. If the catalogue has no class for the
      // latter, the ancestor counts as external.
      const GlobalSymbol& s = symbols_[indirect_symbol_.at(it->second)];
      cs.ancestor_system = catalog_.by_word(s.third);
      cs.ancestor_external = cs.ancestor_system == nullptr;
      cs.system_ancestor = s.second;
      return;
    }
    // A system group does not refer to other groups, so an ancestor that has not been declared by
    // now cannot be resolved.
    if (g_.system_group) fail("the ancestor " + u8(ancestor) + " must be a class declared before it");
    if (const SystemClass* sys = catalog_.by_name(ancestor)) {
      cs.ancestor_system = sys;
      cs.system_ancestor = sys->word;
      cs.ancestor_word = external_class(ancestor, 0, sys->word, sys->word, 0, ancestor_flag());
      return;
    }
    // An unknown name is not an error here. It becomes a reference without numbers, and the
    // inherited counts and records have to come from the class declaration.
    cs.ancestor_external = true;
    cs.ancestor_word = external_class(ancestor, kNone16, kNoClass, kNoClass, 0, ancestor_flag());
  }

  void declare_items(const Enumeration& e, std::uint16_t word) {
    struct Rec {
      std::uint32_t name;
      std::uint16_t value;
      std::u16string text;
    };
    std::vector<Rec> recs;
    // The position advances for items with an explicit value as well, so a default is the place in
    // the list and not the previous value plus one: "a b = -1 c" gives 0, -1 and 2.
    std::int32_t position = 0;
    for (const EnumItem& item : e.items) {
      std::u16string name = lower_ascii(item.name);
      // The item table serves all enumerations of the group, so the same item name in two of them
      // is refused too.
      if (items_.find(name)) fail("enumeration item " + u8(name) + " is declared twice in the group");
      std::uint16_t index = items_.append(name);
      std::int16_t value = item.value ? *item.value : static_cast<std::int16_t>(position);
      ++position;
      LookupEntry& entry = items_.entries[index];
      // A negative value is stored as its 16-bit pattern, so -1 becomes 0xFFFF.
      entry.value = static_cast<std::uint16_t>(value);
      entry.type = word;
      recs.push_back({entry.name, static_cast<std::uint16_t>(value), name});
    }
    // The body lists the items by name while the item table keeps the declared order. The record
    // refers to the pool offset of the table's entry, so the names are stored once.
    std::stable_sort(recs.begin(), recs.end(),
                     [](const Rec& a, const Rec& b) { return compare_nocase(a.text, b.text) < 0; });
    ByteWriter body;
    for (const Rec& r : recs) {
      body.u32(r.name);
      body.u16(r.value);
      body.u16(0);
    }
    enum_bodies_[word] = body.take();
  }

  std::uint16_t resolve_type(std::u16string_view type_name, const std::string& where) {
    // Tries the meanings of a type name in turn: none is void, then a simple type, a literal word
    // such as 0x4005, a name of this group, a system class and last a class of a neighbour. The
    // first match wins, so a class of the group hides a system class of the same name. The
    // neighbour case adds a symbol and a table entry as a side effect.
    if (type_name.empty()) return kTypeVoid;
    if (auto code = simple_type_code(type_name)) return *code;
    std::u16string name = lower_ascii(type_name);
    if (name.size() > 2 && name[0] == u'0' && name[1] == u'x') {
      std::uint32_t v = 0;
      for (std::size_t i = 2; i < name.size(); ++i) {
        char16_t c = name[i];
        int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
        // The size is checked before the next digit is shifted in. After four digits a value such
        // as 0x1234 is above 0xFFF, so a fifth digit fails instead of overflowing 16 bits.
        if (d < 0 || v > 0xFFF) fail(where + ": bad type word " + u8(type_name));
        v = v * 16 + static_cast<std::uint32_t>(d);
      }
      return static_cast<std::uint16_t>(v);
    }
    auto it = class_words_.find(name);
    if (it != class_words_.end()) return it->second;
    if (const SystemClass* sys = catalog_.by_name(name)) return sys->word;
    // A class of a group before this one: a reference the run time resolves
    // by name.
    if (neighbour_class(name).first) return external_class(name, kNone16, kNoClass, kNoClass, 2);
    fail(where + ": unknown type " + u8(type_name));
  }

  // Whether a type word names an enumeration, of this group or of the system.
  bool is_enumeration(std::uint16_t word) const {
    // Enumerations of the group are known by the set that declare_types fills. Those of the system
    // are looked up only for words in the system range.
    if (enum_words_.count(word)) return true;
    const SystemClass* sys = word >= 0x4000 && word < 0x8000 ? catalog_.by_word(word) : nullptr;
    return sys && sys->enumeration;
  }

  // The name of a class type as this group names it (for signatures).
  std::u16string type_name_for_signature(std::uint16_t word) {
    // Looks the word up backwards through the names. A system class that the group never named
    // falls through to the catalogue, and an unknown word yields a question mark so that the
    // signature can still be written.
    for (const auto& [name, w] : class_words_) {
      if (w == word) return name;
    }
    if (const SystemClass* sys = catalog_.by_word(word)) return sys->name;
    return u"?";
  }

  std::uint32_t array_definition(ConstPool& pool, const ArrayBounds& a, std::uint16_t element_style) {
    std::vector<std::uint16_t> words;
    auto dims = static_cast<std::uint16_t>(a.dims.size());
    // The first word holds the number of dimensions and 0x4000 for a bounded array, the second the
    // style of the elements without the array bit 0x2000. Each dimension adds its bounds as two
    // 32-bit values, low word first. long[1 to 3] thus becomes 0x4001, the style, 1, 0, 3, 0, and
    // a lower bound of -1 becomes 0xFFFF, 0xFFFF.
    words.push_back(static_cast<std::uint16_t>((a.bounded ? 0x4000 : 0) | (dims & 0x3FFF)));
    words.push_back(static_cast<std::uint16_t>(element_style & ~0x2000));
    for (const auto& [lo, hi] : a.dims) {
      words.push_back(static_cast<std::uint16_t>(lo));
      words.push_back(static_cast<std::uint16_t>(static_cast<std::uint32_t>(lo) >> 16));
      words.push_back(static_cast<std::uint16_t>(hi));
      words.push_back(static_cast<std::uint16_t>(static_cast<std::uint32_t>(hi) >> 16));
    }
    return pool.add_u16s(words, kConstArrayDef);
  }

  static std::u16string bounds_suffix(const ArrayBounds& a) {
    // A lower bound of 1 is left out and others are written with TO, so the dimensions 1 to 2 and
    // 0 to 4 give "[2,0TO4]". An array without bounds gives "[]" whatever its element type.
    if (!a.bounded) return u"[]";
    std::string s = "[";
    for (std::size_t i = 0; i < a.dims.size(); ++i) {
      if (i) s += ",";
      if (a.dims[i].first != 1) s += std::to_string(a.dims[i].first) + "TO";
      s += std::to_string(a.dims[i].second);
    }
    s += "]";
    return utf16_of(s);
  }

  // The group-pool reference of a statement's record, written once; none
  // for a name the group does not declare.
  std::optional<std::uint32_t> statement_offset(const std::u16string& name) {
    // The name is looked up exactly as it is given, without lowering its case. try_emplace adds
    // the record to the pool on the first use only, so a cursor variable and the instructions that
    // name the statement share one record. The offset is kept without the top bit, which is set on
    // return to mark a reference to the group's pool.
    auto it = g_.statements.find(name);
    if (it == g_.statements.end()) return std::nullopt;
    auto [at, made] = statement_offsets_.try_emplace(it->first, 0);
    if (made) at->second = add_sql_statement(pool_, it->second);
    return at->second | 0x80000000u;
  }

  // Enters the shared and global variables of the group. This follows the types, since a variable
  // may be of a class or enumeration declared here, and precedes the code, which finds variables
  // by their index.
  void declare_variables() {
    for (const Variable& v : g_.variables) {
      std::u16string name = lower_ascii(v.name);
      if (variables_.find(name)) fail("variable " + u8(name) + " is declared twice");
      std::uint16_t type = resolve_type(v.type, "variable " + u8(name));
      std::uint16_t index = variables_.append(name);
      LookupEntry& e = variables_.entries[index];
      e.flags = v.flags;
      e.type = type;
      e.value = v.value;
      std::uint16_t style = v.style ? *v.style : default_style(type);
      // The value is replaced by the reference to the statement's record, and the style has to
      // change with it. With its default style the value would be read as something other than a
      // pool reference.
      if (v.statement) {
        const auto offset = statement_offset(*v.statement);
        if (!offset) fail("variable " + u8(name) + ": no statement " + u8(*v.statement));
        variables_.entries[index].value = *offset;
        style = static_cast<std::uint16_t>((style & ~0x1C00) | 0x1000);  // held in the constant pool
      }
      if (v.array) {
        // The definition is made before the style is changed, because it records the style of an
        // element, not that of the array that holds the elements.
        std::uint32_t def = array_definition(variables_.pool, *v.array, style);
        variables_.entries[index].array_def = def;
        style = static_cast<std::uint16_t>((style & ~0x1000) | 0x0C00 | 0x2000);
        variables_.entries[index].value = 0;
      }
      variables_.entries[index].style = style;
      // The symbol of a global variable leads back to it through its type and its index in this
      // table. Shared variables have no symbol and are reached by the index alone.
      if (v.global) add_symbol(kSymVariable, kSymDeclaration, name, kNone16, type, index, 0);
    }
  }

  // ---- Classes -------------------------------------------------------------

  void fill_class(ClassState& cs) {
    // Computes the members of one class: what it inherits, its fields and its routines with their
    // numbers. Code is not looked at yet. By the end the definition words and prototypes are
    // complete, and the layout holds the numbers that assembly and later groups use.
    const Class& c = *cs.decl;
    const std::string who = "class " + u8(cs.layout.name);
    if (c.line) t_line = c.line;
    // Inherited state.
    std::uint16_t inherited_routines = 0, inherited_functions = 0, inherited_events = 0;
    // Copies the finished tables of the ancestor, which is why that class has to have been filled
    // earlier. The copies start with the ancestor's members, so their indexes and numbers stay the
    // same here.
    if (cs.ancestor_model) {
      const ClassState& a = *cs.ancestor_model;
      cs.image = a.image;
      cs.image_names = a.image_names;
      cs.vtable = a.vtable;
      cs.events = a.events;
      inherited_functions = a.functions;
      inherited_events = a.event_count;
      cs.first_user_field = a.first_user_field;
      cs.system_fields = a.system_fields;
    } else if (cs.ancestor_system) {
      for (const SystemPrototype& p : catalog_.vtable(cs.ancestor_system->word)) {
        // A number between dispatch methods that no prototype holds stays
        // unused: it is neither a function nor an event.
        if (p.name.empty()) {
          // The empty entry is still added, because the position in this list is the routine
          // number. Leaving it out would shift the number of each routine after it.
          cs.vtable.emplace_back();
          continue;
        }
        VtableEntry v{lower_ascii(p.name), p.event, p.arg_types, p.event_id, variable_list_of(p.arg_modes)};
        if (p.event) v.name = u"+" + v.name;
        cs.vtable.push_back(v);
        if (p.event) {
          ++inherited_events;
        } else {
          ++inherited_functions;
        }
      }
      cs.image = catalog_.image(cs.ancestor_system->word, &cs.image_names);
      cs.first_user_field = static_cast<std::uint16_t>(cs.image.size());
      // The whole image comes from the system class at this point, so its size is the boundary
      // below which a field is a system attribute. Descendants in the group inherit the boundary,
      // not their own larger size.
      cs.system_fields = cs.first_user_field;
    } else if (cs.ancestor_external) {
      for (const auto& r : c.inherited.image) {
        cs.image.push_back(r);
        cs.image_names.emplace_back();
      }
      // Reserves the numbers of the unknown ancestor with nameless entries. No routine can match
      // them by name, so one that gives no number of its own is placed after them.
      cs.vtable.resize(c.inherited.routines);
      inherited_functions = c.inherited.functions;
      inherited_events = c.inherited.events;
      cs.first_user_field = c.inherited.first_user_field;
    }
    inherited_routines = static_cast<std::uint16_t>(cs.vtable.size());

    // Fields.
    for (const Field& f : c.fields) {
      std::u16string name = lower_ascii(f.name);
      if (f.line) t_line = f.line;
      // Only fields of this class are compared. A field may share its name with an inherited one,
      // and without the redeclare flag it then becomes a further record.
      if (cs.fields.find(name)) fail(who + ": field " + u8(name) + " is declared twice");
      std::uint16_t type = resolve_type(f.type, who + ", field " + u8(name));
      std::uint16_t index = cs.fields.append(name);
      std::uint16_t style = f.style ? *f.style : field_style(type, f.instance_var, f.access);
      // An explicit style is taken as it is. Without one, a field of an enumeration needs the form
      // that holds the value in the record.
      if (!f.style && is_enumeration(type)) style = enum_field_style(style);
      std::uint32_t value = f.value;
      std::uint32_t def = 0xFFFF;
      // An array comes before a text: its value is 0 and its bounds are reached through the
      // definition offset, so an initial text would have no place. The value 0xFFFF in the
      // definition means that there is none.
      if (f.array) {
        def = array_definition(cs.fields.pool, *f.array, style);
        style = static_cast<std::uint16_t>((style & ~0x1000) | 0x0C00 | 0x2000);
        value = 0;
      } else if (f.text) {
        // The text goes into the pool of the group, not into that of the class's fields, and the
        // top bit says so. The value and the changed style belong together.
        value = pool_.add_text(*f.text) | 0x80000000u;
        style = static_cast<std::uint16_t>((style & ~0x1C00) | 0x1000);  // held in the constant pool
      }
      std::uint16_t flags = f.flags;
      if (f.set_function || f.get_function) {
        // The routine block: five 16-byte records whose first word is the
        // pool offset of a routine's name (0xFFFF none), set function first.
        Bytes block(5 * 16, 0);
        const std::optional<std::u16string>* names[5] = {&f.set_function, &f.get_function, nullptr, nullptr, nullptr};
        for (int i = 0; i < 5; ++i) {
          const std::uint32_t offset =
              names[i] && *names[i] ? cs.fields.pool.add_text(lower_ascii(**names[i])) : 0xFFFFu;
          for (int b = 0; b < 4; ++b) block[16 * i + b] = static_cast<std::uint8_t>(offset >> (8 * b));
        }
        value = cs.fields.pool.add(block.data(), block.size(), kConstRoutineBlock, 5);
        // Bit 0x0002 tells that the value is the offset of the routine block. It also keeps the
        // field out of the instance image below, since reading or assigning it runs a routine.
        flags |= 0x0002;
      }
      LookupEntry& e = cs.fields.entries[index];
      e.flags = flags;
      e.array_def = def;
      e.value = value;
      e.style = style;
      e.type = type;
      std::array<std::uint16_t, 4> rec{static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(value >> 16),
                                       style, type};
      if (f.flags & 0x0008) {  // a redeclaration: the ancestor's record takes the new value
        bool found = false;
        for (std::size_t i = 0; i < cs.image_names.size(); ++i) {
          // The record is replaced where it stands, so the index is unchanged and code of the
          // ancestor that uses the index sees the new value. The first record of the name is the
          // one that changes.
          if (compare_nocase(cs.image_names[i], name) == 0) {
            cs.image[i] = rec;
            found = true;
            break;
          }
        }
        if (!found) fail(who + ": field " + u8(name) + " redeclares no field of the ancestors");
      } else if ((flags & 0x0006) == 0) {
        // The image and its names grow together, as a lookup by name uses the position in one as
        // the index into the other.
        cs.image.push_back(rec);
        cs.image_names.push_back(name);
      }
    }
    // A class without an ancestor and a class of a system group count their own fields as not
    // being user fields, so the boundary moves behind them.
    if (!cs.ancestor_model && !cs.ancestor_system && !cs.ancestor_external) {
      cs.first_user_field = static_cast<std::uint16_t>(cs.image.size());
    }
    if (g_.system_group) cs.first_user_field = static_cast<std::uint16_t>(cs.image.size());

    // Prototypes, routine names, vtable.
    ByteWriter protos;
    std::uint16_t new_functions = 0, new_events = 0, local_events = 0;
    std::uint16_t routine_count = 0;
    std::vector<std::array<std::uint16_t, 3>> own_vtable;
    for (std::size_t i = 0; i < c.routines.size(); ++i) {
      const Routine& r = c.routines[i];
      const std::string rwho = who + ", routine " + u8(r.name);
      if (r.line) t_line = r.line;
      // The plus sign goes into the name table, the prototype and the routine table alike, so a
      // lookup for an event has to include it.
      std::u16string name = (r.event ? u"+" : u"") + lower_ascii(r.name);
      auto proto_index = static_cast<std::uint16_t>(i);
      // The count shares a word with the event bit 0x100 in the prototype record, so it must fit
      // into eight bits.
      if (r.args.size() > 255) fail(rwho + ": more than 255 arguments");

      std::vector<std::uint16_t> arg_types;
      ByteWriter args;
      std::u16string signature;
      std::uint16_t ret = resolve_type(r.return_type, rwho);
      // A simple type is one letter. A class or enumeration is written as C, its name and a full
      // stop, where the full stop ends a name of unknown length.
      auto code_of = [&](std::uint16_t w) -> std::u16string {
        if (w < 0x4000) return std::u16string(1, signature_letter(w));
        return u"C" + type_name_for_signature(w) + u".";
      };
      // The signature starts with the return type and goes on with the arguments. R marks a
      // reference, X a readonly argument, and V stands for a whole variable list in place of its
      // type. For calc (integer a, ref long b) returning long it is the letter of long, that of
      // integer, R and again that of long.
      signature = code_of(ret);
      for (const Arg& a : r.args) {
        std::uint16_t t = resolve_type(a.type, rwho + ", argument " + u8(a.name));
        arg_types.push_back(t);
        std::uint32_t arg_name = a.name.empty() ? 0xFFFF : names_.add_text(lower_ascii(a.name));
        std::uint32_t def = 0;
        if (a.array) def = array_definition(names_, *a.array, default_style(t));
        args.u32(arg_name);
        args.u32(def);
        args.u16(t);
        // Bit 0 tells whether the definition offset is in use, and the two bits above it hold the
        // mode. A reference to an array thus gives 3.
        args.u16(static_cast<std::uint16_t>((a.array ? 1 : 0) | ((a.mode & 3) << 1)));
        if (a.mode == 1) signature += u"R";
        if (a.mode == 3) signature += u"X";
        if (a.mode == 2) {
          signature += u"V";
        } else {
          signature += code_of(t);
        }
        if (a.array) signature += bounds_suffix(*a.array);
      }
      std::uint32_t name_off = names_.add_text(name);
      std::uint32_t args_off = 0;
      if (!r.args.empty()) {
        args_off = signatures_.add(args.data().data(), args.size(), kConstProtoArgs,
                                   static_cast<std::uint16_t>(r.args.size()));
      }
      std::uint32_t throws_off = 0;
      if (!r.throws.empty()) {
        std::vector<std::uint16_t> words;
        for (const auto& t : r.throws) words.push_back(resolve_type(t, rwho + ", thrown type"));
        throws_off = names_.add_u16s(words, kConstTypeList);
      }
      std::uint32_t sig_off = signatures_.add_text(signature);
      std::uint32_t lib_off = 0;
      // Routines of these kinds lie in a library, whose name is stored for them. The others leave
      // the offset at 0, while a missing alias is marked by 0xFFFF.
      if (r.kind == 2 || r.kind == 5 || r.kind == 6) lib_off = names_.add_text(r.library);
      std::uint32_t alias_off = r.alias.empty() ? 0xFFFF : names_.add_text(r.alias);

      // Routine number: an ancestor's prototype of the same name, kind and
      // arguments keeps its number; anything else takes the next one.
      std::uint16_t event_id = r.event_id;
      std::optional<std::uint16_t> number;
      // The search stops at the inherited entries. Two routines of the same class are therefore
      // never merged, and one that differs from its ancestor in a single argument type is an
      // overload with a new number.
      for (std::size_t v = 0; v < inherited_routines; ++v) {
        const VtableEntry& e = cs.vtable[v];
        if (e.event == r.event && compare_nocase(e.name, name) == 0 && e.args == arg_types) {
          number = static_cast<std::uint16_t>(v);
          // An override that gives no event id takes over that of the event it replaces, so it
          // stays bound to the same id.
          if (r.event && event_id == 0) event_id = e.event_id;
          break;
        }
      }
      // A number given by the model counts only if nothing inherited matched. The table grows up
      // to it, leaving nameless entries between, and further routines are numbered after it.
      if (!number && r.number) {
        number = *r.number;
        if (cs.vtable.size() <= *number) cs.vtable.resize(*number + 1u);
        ++new_functions;
      } else if (!number) {
        number = static_cast<std::uint16_t>(cs.vtable.size());
        cs.vtable.push_back({});
        if (r.event) {
          ++new_events;
        } else {
          ++new_functions;
        }
      }
      std::vector<std::uint8_t> modes;
      for (const Arg& a : r.args) modes.push_back(a.mode);
      // For an override this replaces the entry of the ancestor in the copy held by this class.
      // The ancestor keeps its own, so calls compiled for its class word are checked against its
      // declaration.
      cs.vtable[*number] = {name, r.event, arg_types, event_id, variable_list_of(modes)};
      if (r.event && r.local) ++local_events;

      std::uint16_t module = cs.routine_names.append(name);
      LookupEntry& ne = cs.routine_names.entries[module];
      ne.value = proto_index;
      ne.style = static_cast<std::uint16_t>(0x1500 | ((r.name_kind & 0x1F) << 1));
      ne.type = kNoClass;

      std::uint16_t routine_id = kNone16;
      // Bodies are numbered in the order of declaration, with events and functions in one sequence
      // and 0x8000 added for an event. A routine without a body leaves no gap in the numbers.
      if (r.has_routine) routine_id = static_cast<std::uint16_t>((r.event ? 0x8000 : 0) | routine_count++);
      cs.proto_routine_ids.push_back(routine_id);
      if (r.event && event_id != 0 && routine_id != kNone16) {
        // The id may have been listed by an ancestor. An override keeps the ancestor's routine
        // number, so that pair still leads to the right entry and a second one is not needed.
        bool present = std::any_of(cs.events.begin(), cs.events.end(),
                                   [&](const auto& ev) { return ev.first == event_id; });
        if (!present) cs.events.emplace_back(event_id, *number);
      }
      own_vtable.push_back({*number, proto_index, cs.word});
      if (r.global_function && !r.event) add_symbol(kSymFunction, kSymDeclaration, name, kNone16, cs.word, module, 0);

      // Each prototype takes 48 bytes: five offsets, eight 16-bit words and three more 32-bit
      // values. The first offset points into names_ and the second into signatures_, so the pools
      // must not be exchanged.
      protos.u32(name_off);
      protos.u32(sig_off);
      protos.u32(args_off);
      protos.u32(alias_off);
      protos.u32(lib_off);
      protos.u16(*number);
      protos.u16(module);
      protos.u16(routine_id);
      protos.u16(r.kind == 3 ? r.system_number : 0);
      protos.u16(ret);
      // Packs the argument count into bits 0 to 7, the event bit into 8, the kind into 9 to 11,
      // the access into 12 and 13 and two further bits on top. An event with one argument and
      // zeros elsewhere gives 0x0101.
      protos.u16(static_cast<std::uint16_t>(r.args.size() | (r.event ? 0x100 : 0) | ((r.kind & 7) << 9) |
                                            ((r.access & 3) << 12) | ((r.extra_bits & 3) << 14)));
      protos.u16(r.event ? event_id : 0);
      protos.u16(static_cast<std::uint16_t>((r.obsolete ? 1 : 0) | (r.local ? 2 : 0) | (r.external ? 8 : 0) |
                                            ((r.throws.size() & 0xFF) << 8)));
      protos.u32(0);
      protos.u32(0);
      protos.u32(throws_off);

      // One value for each prototype goes into each of these lists, with or without a body.
      // Neighbour groups rely on that when they match a declared routine with its number by
      // position.
      cs.layout.module_ids.push_back(module);
      cs.layout.vtable_ids.push_back(*number);
      cs.layout.routine_ids.push_back(routine_id);
    }
    // Sorting orders the rows by routine number and the events by id. The order of declaration
    // remains visible through the prototype index in each row.
    std::sort(own_vtable.begin(), own_vtable.end());
    std::sort(cs.events.begin(), cs.events.end());
    cs.functions = static_cast<std::uint16_t>(inherited_functions + new_functions);
    cs.event_count = static_cast<std::uint16_t>(inherited_events + new_events);

    auto& d = cs.def;
    d[0] = cs.ancestor_word;
    d[1] = cs.within_word;
    d[2] = static_cast<std::uint16_t>(c.routines.size());
    d[3] = cs.functions;
    d[4] = cs.event_count;
    d[5] = local_events;
    d[6] = c.edit_stamp;
    // The index of the last prototype if it is a function, and the mark for none if the class has
    // no routine or ends with an event.
    d[7] = (!c.routines.empty() && !c.routines.back().event) ? static_cast<std::uint16_t>(c.routines.size() - 1)
                                                             : kNone16;
    d[8] = static_cast<std::uint16_t>(cs.vtable.size());
    d[11] = static_cast<std::uint16_t>(cs.events.size());
    d[12] = static_cast<std::uint16_t>(own_vtable.size());
    d[13] = static_cast<std::uint16_t>(c.indirect_attrs.size());
    d[14] = static_cast<std::uint16_t>(cs.image.size());
    d[15] = cs.first_user_field;
    cs.own_vtable = std::move(own_vtable);
    cs.protos = protos.take();

    // The forward prototypes that the source entry carries.
    cs.forward_text = c.forward_text.empty() ? forward_prototypes(c) : c.forward_text;
    // The slot records were made before this text existed, so the flag for it is added now. The
    // type section is written later still and picks it up.
    if (!cs.forward_text.empty()) slots_[cs.slot].word |= 0x40;
    // Structure classes: an ancestor reached through a global symbol whose
    // system ancestor is the structure class.
    if (indirect_symbol_.count(cs.ancestor_word)) {
      cs.structure = symbols_[indirect_symbol_.at(cs.ancestor_word)].second == kObjStructure;
    }
  }

  // Derives the block of forward prototypes from the scripts: for each function with a body and a
  // script, the text up to the first closing bracket and the types it throws. Events and the other
  // name kinds are passed over. Without any such function the result is empty, not an empty block.
  static std::u16string forward_prototypes(const Class& c) {
    auto is_name = [](char16_t ch) {
      return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_' ||
             ch == u'#' || ch == u'%' || ch == u'$' || ch == u'-' || ch == 1 || (ch >= 128 && ch <= 255);
    };
    std::u16string out;
    for (const Routine& r : c.routines) {
      if (r.name_kind != 0 || r.event || !r.has_routine || r.script.empty()) continue;
      const std::u16string& s = r.script;
      std::size_t close = s.find(u')');
      // A script without a closing bracket is taken whole, and the search for throws then starts
      // at its end and finds nothing.
      std::size_t end = close == std::u16string::npos ? s.size() : close + 1;
      std::size_t p = end;
      while (p < s.size() && (s[p] == u' ' || s[p] == u'\t')) ++p;
      if (p + 6 <= s.size() && lower_ascii(s.substr(p, 6)) == u"throws") {
        p += 6;
        // Reads the list of thrown types, where a name may have a second part after a backquote.
        // The end moves only after a complete name, so "throws a, b" followed by a line break is
        // kept up to b, and a comma with no name behind it is left out.
        for (;;) {
          while (p < s.size() && (s[p] == u' ' || s[p] == u'\t')) ++p;
          std::size_t q = p;
          while (q < s.size() && is_name(s[q])) ++q;
          if (q == p) break;
          p = q;
          if (p < s.size() && s[p] == u'`') {
            ++p;
            while (p < s.size() && is_name(s[p])) ++p;
          }
          end = p;
          while (p < s.size() && (s[p] == u' ' || s[p] == u'\t')) ++p;
          if (p < s.size() && s[p] == u',') {
            ++p;
            continue;
          }
          break;
        }
      }
      if (out.empty()) out = u"forward prototypes\r\n";
      out += s.substr(0, end);
      out += u"\r\n";
    }
    if (!out.empty()) out += u"end prototypes\r\n";
    return out;
  }

  // The class of a neighbour group of that (lower-case) name and its layout, or null.
  std::pair<const Class*, const ClassLayout*> neighbour_class(const std::u16string& name) const {
    // Neighbours are searched in the order given, and the first one with the class wins. The built
    // layout is needed as well as the model, because the model has the declarations and the layout
    // the numbers that were given to them.
    for (const auto& [group, built] : opt_.neighbours) {
      if (!group || !built) continue;
      const Class* decl = nullptr;
      for (const Class& cls : group->classes) {
        if (lower_ascii(cls.name) == name) decl = &cls;
      }
      for (const ClassLayout& layout : built->classes) {
        if (decl && lower_ascii(layout.name) == name) return {decl, &layout};
      }
    }
    return {nullptr, nullptr};
  }
  // Whether a neighbour declares a global function of that name.
  bool neighbour_function(const std::u16string& name) const {
    // Needs only the declarations, not a built layout: the function is reached by name through a
    // symbol, so its number there plays no part.
    for (const auto& neighbour : opt_.neighbours) {
      const Group* group = neighbour.first;
      if (!group) continue;
      for (const Class& cls : group->classes) {
        for (const Routine& r : cls.routines) {
          if (r.global_function && !r.event && lower_ascii(r.name) == name) return true;
        }
      }
    }
    return false;
  }
  // The routine number of a routine of a neighbour's class.
  std::optional<std::uint16_t> neighbour_vtable_id(const std::u16string& cls, const std::u16string& routine) const {
    auto [decl, layout] = neighbour_class(cls);
    // The lists of declarations and of numbers are parallel; the shorter one ends the search.
    for (std::size_t i = 0; decl && i < decl->routines.size() && i < layout->vtable_ids.size(); ++i) {
      if (lower_ascii(decl->routines[i].name) == routine) return layout->vtable_ids[i];
    }
    return std::nullopt;
  }

  // The class of the group of that (lower-case) name, or null.
  const ClassState* class_state(const std::u16string& name) const {
    for (const auto& other : class_states_) {
      if (lower_ascii(other->layout.name) == name) return other.get();
    }
    return nullptr;
  }

  // Turns the names in one routine's assembly into operands. Each routine gets a new object,
  // because references without the top bit are offsets into that routine's own pool. What constant
  // hands out for calls and for system attributes is remembered, and check_call and
  // notify_attributes use it afterwards.
  class Resolver : public AsmResolver {
   public:
    Resolver(Compiler& c, ClassState& cs, LookSym& locals, ConstPool& local_pool)
        : c_(c), cs_(cs), locals_(locals), local_pool_(local_pool) {}
    std::string refusal() const override { return why_; }

    // A call instruction whose argument count differs from what its routine
    // declares: an object call through its call constant, a class call
    // through the class that SM_PUSH_FUNC_CLASS pushed (a group's own class
    // or a system class, the global functions by their ids).
    std::string check_call(std::uint16_t opcode, std::span<const std::uint16_t> ops,
                           std::optional<std::uint16_t> class_word) override {
      switch (opcode) {
        case 44: case 333: case 334: case 369: case 539: {  // SM_DOTFUNCCALL and its typed forms
          // The operand pair is the constant reference, low word first, in the same form that
          // constant returned. A reference that is not on record, such as one written as plain
          // numbers, is not checked.
          const std::uint32_t ref = ops[0] | (static_cast<std::uint32_t>(ops[1]) << 16);
          auto it = calls_.find(ref);
          if (it == calls_.end()) return {};
          const std::string why = count_refusal(it->second.declared, it->second.variable_from, ops[2]);
          return why.empty() ? why : it->second.name + " " + why;
        }
        case 445: case 446: case 447: case 448: case 540: {  // SM_CLASS_CALL and its typed forms
          if (!class_word) return {};
          for (const auto& other : c_.class_states_) {
            if (other->word != *class_word) continue;
            // The operands are the routine number and the argument count. A number beyond the
            // table or without a description is accepted, as nothing is known to compare the count
            // with.
            if (ops[0] >= other->vtable.size() || other->vtable[ops[0]].name.empty()) return {};
            const VtableEntry& e = other->vtable[ops[0]];
            const std::string why = count_refusal(e.args.size(), e.variable_from, ops[1]);
            return why.empty() ? why : u8(other->layout.name) + "." + u8(e.name) + " " + why;
          }
          // The class is none of this group, so the catalogue is asked. Classes it does not hold
          // either, such as those of a neighbour, are accepted as they are.
          const SystemClass* sys = c_.catalog_.by_word(*class_word);
          if (!sys || sys->enumeration) return {};
          const std::vector<SystemPrototype> vtable = c_.catalog_.vtable(sys->word);
          if (ops[0] >= vtable.size() || vtable[ops[0]].name.empty()) return {};
          const SystemPrototype& p = vtable[ops[0]];
          const std::string why = count_refusal(p.arg_types.size(), variable_list_of(p.arg_modes), ops[1]);
          return why.empty() ? why : u8(p.name) + " (" + std::to_string(ops[0]) + ") " + why;
        }
        default:
          return {};
      }
    }

    std::optional<std::uint32_t> constant(std::string_view kind, std::u16string_view text) override {
      why_.clear();
      // A leading g selects the pool of the group, so "gstr" stores a text there and "str" in the
      // routine's own pool. The kind must not be empty, since its first character is read without
      // a test.
      bool group = kind[0] == 'g';
      ConstPool& pool = group ? c_.pool_ : local_pool_;
      std::string_view base = group ? kind.substr(1) : kind;
      std::uint32_t off;
      if (base == "str") {
        off = pool.add_text(text);
      } else if (base == "dbl") {
        const std::u16string s(text);
        char16_t* end = nullptr;
        double v = kvstg_strtod_imp(s.c_str(), &end);
        // The number must take up the whole text; anything left over refuses the constant.
        if (s.empty() || *end) return std::nullopt;
        off = pool.add_double(v);
      } else if (base == "i64") {
        std::string s = utf8_of(text);
        char* end = nullptr;
        // Base 0 follows the C rules for prefixes, so 0x10 is 16 and 010 is 8.
        long long v = std::strtoll(s.c_str(), &end, 0);
        if (s.empty() || *end) return std::nullopt;
        off = pool.add_longlong(v);
      } else if (kind == "sql") {
        // A statement record lives in the group's pool whatever its operand says.
        return c_.statement_offset(std::u16string(text));
      } else if (base == "call" && group) {
        // The call constant of an object call: the routine's vtable id in
        // the named class ("class.routine") or this class, the class word
        // 0xC000 (the object's own class), the name in the group's pool.
        // Argument types in parentheses after the name ("getitemnumber(long,
        // string)") pick that overload; without them the first of the name.
        std::u16string t;
        std::optional<std::vector<std::uint16_t>> want;
        if (!overload(text, t, want)) {
          why_ = "bad argument types in gcall:\"" + u8(text) + "\"";
          return std::nullopt;
        }
        const std::size_t dot = t.find(u'.');
        const std::u16string cls = dot == std::u16string::npos ? std::u16string() : t.substr(0, dot);
        const std::u16string routine = dot == std::u16string::npos ? t : t.substr(dot + 1);
        // A text without a dot means a routine of the class being assembled. Otherwise the class
        // is looked for in this group, then among the neighbours and last in the catalogue, and
        // each of these finds the number in its own way.
        const ClassState* in = cls.empty() ? &cs_ : c_.class_state(cls);
        // The routine as the text names it, and the class it is looked for in.
        const std::u16string_view written = dot == std::u16string::npos ? text : text.substr(dot + 1);
        const std::string where = in ? u8(in->layout.name) : u8(cls);
        std::uint16_t vt = 0xFFFF;
        CallRecord record{u8(written), 0, -1};
        const auto [neighbour, built] = in ? std::pair<const Class*, const ClassLayout*>{} : c_.neighbour_class(cls);
        if (!in && neighbour) {
          // A method of a class of a group before this one, by its routine
          // number there.
          for (std::size_t i = 0; i < neighbour->routines.size() && i < built->vtable_ids.size(); ++i) {
            const Routine& r = neighbour->routines[i];
            if (lower_ascii(r.name) == routine && !r.event) {
              vt = built->vtable_ids[i];
              record.declared = r.args.size();
              break;
            }
          }
        } else if (!in) {
          // A method of a system class, called on an object of that class
          // ("rpobject.#22": a dispatch method by its number).
          const SystemClass* sys = c_.catalog_.by_name(cls);
          if (!sys || sys->enumeration) {
            why_ = "unknown class " + u8(cls) + " in gcall:\"" + u8(text) + "\"";
            return std::nullopt;
          }
          const std::optional<std::uint16_t> id = system_routine(text);
          if (!id) {
            why_ = "no function " + u8(written) + " in " + where;
            return std::nullopt;
          }
          vt = *id;
          const std::vector<SystemPrototype> vtable = c_.catalog_.vtable(sys->word);
          if (vt < vtable.size() && !vtable[vt].name.empty()) {
            record.declared = vtable[vt].arg_types.size();
            record.variable_from = variable_list_of(vtable[vt].arg_modes);
          } else {
            // A dispatch method without a name has a number but no declaration. It is marked so
            // that no call record is made and its argument count is not judged.
            record.declared = kUnknownCount;
          }
        }
        for (std::size_t v = 0; in && v < in->vtable.size() && vt == 0xFFFF; ++v) {
          // Names in the table are in lower case, as is the routine by now. Events carry a plus
          // sign there, so a plain name finds functions only. If argument types were given, the
          // whole list has to match.
          if (in->vtable[v].name == routine && (!want || in->vtable[v].args == *want)) {
            vt = static_cast<std::uint16_t>(v);
            record.declared = in->vtable[v].args.size();
            record.variable_from = in->vtable[v].variable_from;
          }
        }
        if (vt == 0xFFFF) {
          why_ = "no function " + u8(written) + " in " + where;
          return std::nullopt;
        }
        const std::uint32_t name = c_.pool_.add_text(routine) | 0x80000000u;
        off = pool.add_u16s({vt, 0xC000, static_cast<std::uint16_t>(name), static_cast<std::uint16_t>(name >> 16)},
                            kConstU16);
        // The key must equal the operand that the instruction will hold, so the top bit is added
        // here just as in the return statement below.
        if (record.declared != kUnknownCount) calls_[group ? (off | 0x80000000u) : off] = record;
      } else if (base == "field" && group) {
        // A field reference: the field's name in the group's pool and its
        // index in the instance image of the named class ("class.field") or
        // of this class.
        const std::u16string t = lower_ascii(text);
        const std::size_t dot = t.find(u'.');
        const std::u16string cls = dot == std::u16string::npos ? std::u16string() : t.substr(0, dot);
        const std::u16string field = dot == std::u16string::npos ? t : t.substr(dot + 1);
        const ClassState* in = cls.empty() ? &cs_ : c_.class_state(cls);
        std::vector<std::u16string> system_names;
        if (!in) {
          const SystemClass* sys = c_.catalog_.by_name(cls);
          if (!sys) {
            why_ = "unknown class " + u8(cls) + " in gfield:\"" + u8(text) + "\"";
            return std::nullopt;
          }
          c_.catalog_.image(sys->word, &system_names);
        }
        const std::vector<std::u16string>& names = in ? in->image_names : system_names;
        std::optional<std::uint16_t> index;
        // Takes the first field of that name. Inherited fields come first, so a name used twice
        // means the ancestor's record.
        for (std::size_t i = 0; i < names.size() && !index; ++i) {
          if (names[i] == field) index = static_cast<std::uint16_t>(i);
        }
        if (!index) {
          const std::u16string_view written = dot == std::u16string::npos ? text : text.substr(dot + 1);
          why_ = "no field " + u8(written) + " in " + (in ? u8(in->layout.name) : u8(cls));
          return std::nullopt;
        }
        const std::uint32_t name = c_.pool_.add_text(field) | 0x80000000u;
        off = pool.add_u16s({static_cast<std::uint16_t>(name), static_cast<std::uint16_t>(name >> 16), *index, 0},
                            kConstU16);
        // A field of a class of the system, or one below the boundary that a class of the group
        // inherited, is an attribute. The reference is noted so that notify_attributes can
        // recognise assignments to it.
        if (!in || *index < in->system_fields) attributes_.insert(off | 0x80000000u);
      } else if (base == "create" && group) {
        // What an object creation names: the class's name in the group's
        // pool and its class word.
        const std::u16string t = lower_ascii(text);
        std::uint16_t word;
        if (auto it = c_.class_words_.find(t); it != c_.class_words_.end()) {
          word = it->second;
        } else if (const SystemClass* sys = c_.catalog_.by_name(t)) {
          word = sys->word;
        } else {
          why_ = "unknown class " + u8(text) + " in gcreate:\"" + u8(text) + "\"";
          return std::nullopt;
        }
        const std::uint32_t name = c_.pool_.add_text(t) | 0x80000000u;
        off = pool.add_u16s({static_cast<std::uint16_t>(name), static_cast<std::uint16_t>(name >> 16), word, 0},
                            kConstU16);
      } else {
        return std::nullopt;
      }
      // Offsets into the two pools would look alike, so the top bit tells whoever reads the
      // operand which pool to use.
      return group ? (off | 0x80000000u) : off;
    }
    std::optional<std::uint16_t> name(std::string_view kind, std::u16string_view text) override {
      why_.clear();
      std::u16string n = lower_ascii(text);
      if (kind == "class") {
        auto it = c_.class_words_.find(n);
        if (it != c_.class_words_.end()) return it->second;
        if (const SystemClass* sys = c_.catalog_.by_name(n)) return sys->word;
        // A class of a neighbour: a reference that the run time resolves by name.
        if (c_.neighbour_class(n).first) return c_.external_class(n, kNone16, kNoClass, kNoClass, 2);
        return std::nullopt;
      }
      if (kind == "local") return locals_.find(n);
      if (kind == "shared") return c_.variables_.find(n);
      if (kind == "global") {
        for (std::size_t i = 0; i < c_.symbols_.size(); ++i) {
          // The first symbol of the name is taken, whatever its kind, because an instruction names
          // it by nothing but its index.
          if (c_.pool_.text_at(c_.symbols_[i].name) == n) return static_cast<std::uint16_t>(i);
        }
        return std::nullopt;
      }
      if (kind == "module") {
        if (auto own = cs_.routine_names.find(n)) return own;
        // A global function of a neighbour: a routine-name entry of kind 1
        // whose value is a global symbol naming the function.
        if (!c_.neighbour_function(n)) return std::nullopt;
        const std::uint16_t symbol = c_.add_symbol(kSymFunction, kSymReference, n, kNone16, kNoClass, kNone16, 0);
        // Adds to the class's routine names while code is being assembled. This works because the
        // table is written only after the last routine. Once added, the entry is found as the
        // class's own, so a function called twice has one entry.
        const std::uint16_t module = cs_.routine_names.append(n);
        LookupEntry& e = cs_.routine_names.entries[module];
        e.value = symbol;
        e.style = static_cast<std::uint16_t>(0x1500 | (1 << 1));
        e.type = kNoClass;
        return module;
      }
      if (kind == "vt") {
        const std::size_t dot = n.find(u'.');
        if (dot != std::u16string::npos) {
          // A class of a neighbour is tried before the system class of the same name. Without a
          // dot the name is looked up in the class being assembled, its inherited entries
          // included.
          if (auto id = c_.neighbour_vtable_id(n.substr(0, dot), n.substr(dot + 1))) return id;
          return system_routine(text);
        }
        for (std::size_t v = 0; v < cs_.vtable.size(); ++v) {
          if (cs_.vtable[v].name == n) return static_cast<std::uint16_t>(v);
        }
        return std::nullopt;
      }
      if (kind == "item") {
        // An item of an enumeration of the system catalogue, by its name.
        for (const SystemClass& e : c_.catalog_.classes) {
          if (!e.enumeration) continue;
          for (const auto& [name, value] : e.items)
            if (lower_ascii(name) == n) return static_cast<std::uint16_t>(value);
        }
        return std::nullopt;
      }
      return std::nullopt;
    }

   private:
    // "name" or "name(type, ...)": the lower-case name and, when given, the
    // argument types that pick one overload; false when the list is malformed.
    bool overload(std::u16string_view text, std::u16string& name, std::optional<std::vector<std::uint16_t>>& want) {
      // Separates the name from an optional list of argument types. Without brackets want stays
      // empty and any overload will do, whereas "f()" sets it to a list of no types and so picks
      // the one without arguments.
      name = lower_ascii(text);
      const std::size_t open = name.find(u'(');
      if (open == std::u16string::npos) return true;
      if (name.back() != u')') return false;
      std::vector<std::uint16_t> types;
      std::u16string list = name.substr(open + 1, name.size() - open - 2);
      auto trimmed = [](std::u16string v) {
        while (!v.empty() && v.front() == u' ') v.erase(v.begin());
        while (!v.empty() && v.back() == u' ') v.pop_back();
        return v;
      };
      for (std::size_t at = 0; !trimmed(list).empty();) {
        const std::size_t comma = list.find(u',', at);
        const std::u16string type = trimmed(list.substr(at, comma == std::u16string::npos ? comma : comma - at));
        // An empty part, as after the comma in "f(long,)", makes the list malformed. An unknown
        // type name is a different matter: resolve_type ends the build with its own message.
        if (type.empty()) return false;
        types.push_back(c_.resolve_type(type, "call " + u8(text)));
        if (comma == std::u16string::npos) break;
        at = comma + 1;
      }
      want = std::move(types);
      name.resize(open);
      return true;
    }
    // The routine number of a method of a system class ("class.method",
    // optionally with argument types): its method id.
    std::optional<std::uint16_t> system_routine(std::u16string_view text) {
      std::u16string t;
      std::optional<std::vector<std::uint16_t>> want;
      if (!overload(text, t, want)) return std::nullopt;
      const std::size_t dot = t.find(u'.');
      const SystemClass* sys = c_.catalog_.by_name(t.substr(0, dot));
      if (!sys || sys->enumeration) return std::nullopt;
      const std::u16string routine = t.substr(dot + 1);
      const std::vector<SystemPrototype> vtable = c_.catalog_.vtable(sys->word);
      // "#N": the dispatch method of number N, which may have no name.
      if (routine.size() > 1 && routine[0] == u'#' && !want) {
        std::uint32_t n = 0;
        for (std::size_t i = 1; i < routine.size(); ++i) {
          // The limit is tested before the next digit is added, so n cannot overflow its 32 bits
          // however many digits follow.
          if (routine[i] < u'0' || routine[i] > u'9' || n > 0xFFFF) return std::nullopt;
          n = n * 10 + (routine[i] - u'0');
        }
        // The method id is compared as well, because an event with that number or an ordinary
        // prototype at that index is not a dispatch method.
        if (n < vtable.size() && vtable[n].method_id == n) return static_cast<std::uint16_t>(n);
        const SystemClass* c = sys;
        for (int depth = 0; c && depth < 64; ++depth, c = c_.catalog_.by_word(c->ancestor)) {
          if (std::find(c->unnamed_methods.begin(), c->unnamed_methods.end(), n) != c->unnamed_methods.end())
            return static_cast<std::uint16_t>(n);
        }
        return std::nullopt;
      }
      // Takes the lowest number among the functions of that name, which is the first declared from
      // the root down. Argument types, when given, narrow the choice.
      for (std::size_t v = 0; v < vtable.size(); ++v) {
        const SystemPrototype& p = vtable[v];
        if (!p.event && lower_ascii(p.name) == routine && (!want || p.arg_types == *want))
          return static_cast<std::uint16_t>(v);
      }
      return std::nullopt;
    }

    // What a call constant calls: the routine as the text named it and its
    // declared arguments.
    static constexpr std::size_t kUnknownCount = static_cast<std::size_t>(-1);
    struct CallRecord {
      std::string name;
      std::size_t declared;
      int variable_from;
    };

    Compiler& c_;
    ClassState& cs_;
    LookSym& locals_;
    ConstPool& local_pool_;
    std::string why_;
    std::map<std::uint32_t, CallRecord> calls_;  // by constant reference
    std::set<std::uint32_t> attributes_;  // field references that name a system class's attribute

   public:
    // SM_DOT_LV 1 right after SM_PUSH_CONST_REF of an attribute of a system
    // class becomes SM_DOT_LV 2, as the system's compiler writes it: an
    // assignment through the reference tells the window layer, so that the
    // control, window or connection behind the object follows the new value.
    // A script class's own fields keep the plain reference.
    void notify_attributes(Assembled& a) const {
      constexpr std::uint16_t kSmPushConstRef = 32, kSmDotLv = 290;
      // Looks at pairs of neighbouring instructions, so the rewrite applies only where the
      // reference is pushed directly before the dot. The loop starts at 1 and does nothing for
      // fewer than two instructions.
      for (std::size_t i = 1; i < a.instructions.size(); ++i) {
        const Instruction& ref = a.instructions[i - 1];
        Instruction& dot = a.instructions[i];
        if (dot.opcode != kSmDotLv || dot.operands.size() != 1 || dot.operands[0] != 1) continue;
        if (ref.opcode != kSmPushConstRef || ref.operands.size() != 2) continue;
        const std::uint32_t constant = ref.operands[0] | (static_cast<std::uint32_t>(ref.operands[1]) << 16);
        if (!attributes_.count(constant)) continue;
        dot.operands[0] = 2;
        // The code is an array of 16-bit words while the offset counts bytes. An instruction at
        // byte 6 has its opcode in word 3 and its operand in word 4. The code is changed together
        // with the instruction list so that both agree.
        a.code[dot.offset / 2 + 1] = 2;
      }
    }
  };

  // Writes the body of one class: the list of bodies, each routine with its code, lines, locals
  // and pool, then the routine rows, events, names, fields, image and prototypes. It uses what
  // fill_class computed, for this class and for the others its code refers to.
  void assemble_class(ClassState& cs) {
    const Class& c = *cs.decl;
    const std::string who = "class " + u8(cs.layout.name);
    if (c.line) t_line = c.line;
    ByteWriter& b = cs.body;
    std::uint16_t routine_count = 0;
    for (const Routine& r : c.routines) routine_count = static_cast<std::uint16_t>(routine_count + r.has_routine);
    b.u16(routine_count);
    for (std::size_t i = 0; i < c.routines.size(); ++i) {
      if (!c.routines[i].has_routine) continue;
      b.u16(1);
      // One pair for each body, with the index of its prototype. The count above includes only
      // routines with a body, so both loops have to apply the same test.
      b.u16(static_cast<std::uint16_t>(i));
    }
    for (std::size_t i = 0; i < c.routines.size(); ++i) {
      const Routine& r = c.routines[i];
      const std::string rwho = who + ", routine " + u8(r.name);
      if (r.line) t_line = r.line;
      if (!r.has_routine) {
        // Keeps the list parallel to the prototypes, so a routine without code still has its
        // place.
        cs.layout.max_stacks.push_back(0);
        continue;
      }
      LookSym locals = routine_local_block();
      ConstPool local_pool;
      // Arguments take the first indexes and locals follow in the same table. That is why a local
      // may not have the name of an argument.
      for (const Arg& a : r.args) {
        std::u16string name = lower_ascii(a.name);
        if (locals.find(name)) fail(rwho + ": argument " + u8(name) + " is declared twice");
        std::uint16_t t = resolve_type(a.type, rwho);
        std::uint16_t index = locals.append(name);
        std::uint16_t style = default_style(t);
        if (a.array) {
          locals.entries[index].array_def = array_definition(locals.pool, *a.array, style);
          style = static_cast<std::uint16_t>((style & ~0x1000) | 0x0C00 | 0x2000);
        }
        locals.entries[index].style = style;
        locals.entries[index].type = t;
      }
      for (const Local& l : r.locals) {
        std::u16string name = lower_ascii(l.name);
        if (locals.find(name)) fail(rwho + ": local " + u8(name) + " is declared twice");
        std::uint16_t t = resolve_type(l.type, rwho);
        std::uint16_t index = locals.append(name);
        locals.entries[index].flags = l.flags;
        std::uint16_t style = l.style ? *l.style : default_style(t);
        if (l.array) {
          locals.entries[index].array_def = array_definition(locals.pool, *l.array, style);
          style = static_cast<std::uint16_t>((style & ~0x1000) | 0x0C00 | 0x2000);
        }
        locals.entries[index].style = style;
        locals.entries[index].type = t;
      }
      if (locals.entries.size() > kMaxLookupEntries) fail(rwho + ": too many locals");

      std::vector<std::uint16_t> code = r.code;
      std::vector<LineEntry> lines = r.lines;
      // Assembly text takes the place of ready code and its line table. A routine given as words
      // keeps both as they are.
      if (!r.assembly.empty()) {
        Resolver resolver(*this, cs, locals, local_pool);
        std::string error;
        std::size_t at = 0;
        auto assembled = assemble(r.assembly, &resolver, &error, &at);
        if (!assembled) {
          // The message names the source file's line of the code line.
          if (at > 0 && at <= r.assembly_lines.size()) {
            t_line = r.assembly_lines[at - 1];
            const std::string prefix = "line " + std::to_string(at) + ": ";
            if (error.rfind(prefix, 0) == 0) error.erase(0, prefix.size());
          }
          fail(error + " (" + rwho + ")");
        }
        // Has to run before the code is moved out of the result on the next line, since it changes
        // both the instructions and the words.
        resolver.notify_attributes(*assembled);
        code = std::move(assembled->code);
        lines = std::move(assembled->lines);
      }
      // The length is written in bytes as a 16-bit word, so the limit is 32767 words of code.
      if (code.size() * 2 > 0xFFFF) fail(rwho + ": code longer than 65535 bytes");
      std::uint16_t max_stack = 0;
      if (!code.empty()) {
        // Ready code is checked as well as assembled code. The depth it finds is written with the
        // routine, unless the model gives one, which replaces the number but does not skip the
        // check.
        StackCheck check = check_stack(code);
        if (!check.ok) fail(rwho + ": " + check.error);
        max_stack = check.max_depth;
      }
      if (r.max_stack) max_stack = *r.max_stack;
      // A routine without code has nothing for its lines to point at, so they are dropped unless
      // the options ask to keep them.
      if (code.empty() && !opt_.keep_lines_without_code) lines.clear();
      cs.layout.max_stacks.push_back(max_stack);

      b.u16(static_cast<std::uint16_t>(code.size() * 2));
      b.u16(static_cast<std::uint16_t>(lines.size()));
      b.u16(max_stack);
      for (std::uint16_t w : code) b.u16(w);
      for (const LineEntry& l : lines) {
        b.u16(l.line);
        b.u16(l.offset);
      }
      locals.write(b);
      local_pool.write(b);
    }
    for (const auto& v : cs.own_vtable) {
      b.u16(v[0]);
      b.u16(v[1]);
      b.u16(v[2]);
    }
    for (const auto& [id, number] : cs.events) {
      b.u16(id);
      b.u16(number);
    }
    // Checked here and not earlier, because assembling the routines may have added names of
    // functions in neighbour groups.
    if (cs.routine_names.entries.size() > kMaxLookupEntries || cs.fields.entries.size() > kMaxLookupEntries) {
      fail(who + ": too many routines or fields");
    }
    cs.routine_names.write(b);
    cs.fields.write(b);
    for (const auto& rec : cs.image) {
      for (std::uint16_t w : rec) b.u16(w);
    }
    for (const auto& rec : c.indirect_attrs) b.bytes(rec.data(), rec.size());
    b.bytes(cs.protos);
  }

  // ---- Writing -------------------------------------------------------------

  void write_group_record(ByteWriter& out, int size) {
    // The three sizes differ in two places. 12 has a 16-bit name offset and 14 a 32-bit one, each
    // followed by two 32-bit stamps and the flags; 16 adds one reserved word.
    if (size == 12) {
      if (name_offset_ > 0xFFFF) fail("the group name lies too far into the pool for the old form");
      out.u16(static_cast<std::uint16_t>(name_offset_));
    } else {
      out.u32(name_offset_);
    }
    out.u32(g_.change_time);
    out.u32(g_.second_stamp);
    out.u16(g_.flags);
    if (size == 16) out.u16(g_.reserved);
  }

  // Writes the tables that all types share, then the slot records, the definitions of the classes
  // and last the bodies. Slots, definitions and bodies follow declaration order, which is what
  // links a body to its slot.
  void write_type_section(ByteWriter& out) {
    std::uint16_t defs = 0;
    for (const TypeState& t : types_) defs = static_cast<std::uint16_t>(defs + (t.cls != nullptr));
    out.u16(static_cast<std::uint16_t>(slots_.size()));
    out.u16(defs);
    names_.write(out);
    signatures_.write(out);
    if (class_table_.entries.size() > kMaxLookupEntries || items_.entries.size() > kMaxLookupEntries) {
      fail("too many types or enumeration items");
    }
    class_table_.write(out);
    items_.write(out);
    // A group without types ends after the shared tables, which are written even when empty.
    if (slots_.empty()) return;
    for (const SlotRecord& s : slots_) {
      out.u16(s.word);
      out.u16(s.class_word);
      out.u16(s.w4);
      out.u16(s.w6);
      out.u32(0);
      out.u32(0);
    }
    for (const TypeState& t : types_) {
      if (!t.cls) continue;
      for (std::uint16_t w : t.cls->def) out.u16(w);
    }
    for (const TypeState& t : types_) {
      if (t.cls) {
        out.bytes(t.cls->body.data());
      } else if (t.ref.kind == Group::TypeRef::kEnum) {
        // Only classes and enumerations have a body. For the other kinds the slot record and the
        // table entry say everything.
        out.bytes(enum_bodies_[t.word]);
      }
    }
  }

  const Group& g_;
  const BuildOptions& opt_;
  const SystemCatalog& catalog_;

  // Symbol names, texts and statement records live here, and references from code and fields carry
  // the top bit. Names of routines and arguments go to names_ and signatures to signatures_, each
  // with offsets of its own.
  ConstPool pool_;
  std::map<std::u16string, std::uint32_t> statement_offsets_;  // of the statements written
  std::uint32_t name_offset_ = 0;
  std::vector<GlobalSymbol> symbols_;
  LookSym variables_ = group_variable_block();
  ConstPool names_;
  ConstPool signatures_;
  LookSym class_table_ = class_table_block();
  LookSym items_ = enum_item_block();
  std::vector<SlotRecord> slots_;
  std::vector<TypeState> types_;
  std::vector<std::unique_ptr<ClassState>> class_states_;
  // Lower-case names of the types and of the outside classes referred to, with the word that
  // stands for each in this group.
  std::map<std::u16string, std::uint16_t> class_words_;
  std::set<std::uint16_t> enum_words_;
  std::map<std::uint16_t, std::uint16_t> indirect_symbol_;  // class word of an indirect entry -> symbol
  std::map<std::uint16_t, Bytes> enum_bodies_;
};

// The system class a class of the group descends from, or null (an
// ancestor in another group).
const SystemClass* system_root(const Group& g, const Class& c, const SystemCatalog& catalog) {
  // Climbs from ancestor to ancestor until a name is not a class of the group and asks the
  // catalogue for that one. The limit of 64 steps ends the walk if classes name each other in a
  // circle, and the result is then null, as for a class without an ancestor.
  std::u16string name = lower_ascii(c.ancestor);
  for (int depth = 0; depth < 64 && !name.empty(); ++depth) {
    const Class* up = nullptr;
    for (const Class& other : g.classes) {
      if (lower_ascii(other.name) == name) up = &other;
    }
    if (!up) return catalog.by_name(name);
    name = lower_ascii(up->ancestor);
  }
  return nullptr;
}

bool descends_from(const SystemCatalog& catalog, const SystemClass* c, std::uint16_t word) {
  // A class counts as descending from itself, and a null class descends from nothing, so callers
  // can pass the result of a failed lookup.
  for (int depth = 0; c && depth < 64; ++depth, c = catalog.by_word(c->ancestor)) {
    if (c->word == word) return true;
  }
  return false;
}

// The application's group gets the global objects of a run that it does
// not declare itself, the default transaction "sqlca" and the Message
// object "message": the builder declares them and the application class's
// create routine creates them, so that they exist before its Open event
// and the run finds the Message object (its longparm after Close is the
// exit code). A global the group declares is the group's own to create.
void add_application_globals(Group& g, Class& app, const SystemCatalog& catalog) {
  // A routine with the number 0 is the create routine. If the class brings its own, neither code
  // nor variables are added.
  if (std::any_of(app.routines.begin(), app.routines.end(), [](const Routine& r) { return r.number == 0; })) return;
  std::string code;
  for (const auto& global : {std::pair<std::u16string, std::u16string>{u"sqlca", u"transaction"},
                              {u"message", u"message"}}) {
    const std::u16string& name = global.first;
    const std::u16string& type = global.second;
    // A catalogue without the type could not resolve the variable later, so the global is left out
    // instead of making the build fail.
    if (!catalog.by_name(type)) continue;
    const bool declared = std::any_of(g.variables.begin(), g.variables.end(),
                                      [&](const Variable& v) { return lower_ascii(v.name) == name; });
    if (declared) continue;
    Variable v;
    v.name = name;
    v.type = type;
    v.global = true;
    g.variables.push_back(v);
    // Three instructions for each global: push a reference to the variable, create the object,
    // assign it. The type of message has the same name as the variable, which causes no clash
    // because variables and classes are looked up in separate tables.
    code += "SM_PUSH_LOCAL_GLOBREF_LV global:" + utf8_of(name) + "\nSM_CREATE gcreate:\"" + utf8_of(type) +
            "\"\nSM_ASSIGN_OBINST 0\n";
  }
  if (code.empty()) return;
  Routine create;
  create.name = u"create";
  create.number = 0;
  create.assembly = code + "SM_RETURN\n";
  app.routines.push_back(std::move(create));
}

// A class that holds controls (a window, a user object, a tab: a system
// ancestor with a "control" array) gets a field for each control class
// nested in it, and a create routine (routine number 0, which the object
// manager runs when it has built an instance) that creates an instance of
// each nested control in the order of declaration, stores it in its field,
// and lists them all in the control array, where the window layer finds
// the controls to make when the window opens. A menu does the same with
// the menus nested in it and its "item" array, the items it opens. A
// window whose menuname is redeclared creates that menu into its menuid
// first, the menu its opening attaches. A class that declares routine
// number 0 itself keeps its own.
Group with_control_creation(const Group& given, const SystemCatalog& catalog) {
  // Works on a copy and leaves the caller's model as it was. The added fields and routines are
  // therefore seen by the compiler but not by whoever passed the group in.
  Group g = given;
  if (g.system_group) return g;
  for (Class& outer : g.classes) {
    const SystemClass* root = system_root(g, outer, catalog);
    if (!root) continue;
    if (root->word == kObjApplication && outer.within.empty()) {
      add_application_globals(g, outer, catalog);
      continue;
    }
    const bool menu = descends_from(catalog, root, kObjMenu);
    const std::u16string list = menu ? u"item" : u"control";
    std::vector<std::u16string> names;
    const auto image = catalog.image(root->word, &names);
    std::optional<std::size_t> slot;
    for (std::size_t i = 0; i < names.size() && !slot; ++i) {
      // The name alone is not enough: the style must have the array bit 0x2000, because the list
      // built below is assigned to this field as an array.
      if (names[i] == list && (image[i][2] & 0x2000)) slot = i;
    }
    if (!slot) continue;
    const std::uint16_t element = image[*slot][3];
    std::vector<std::u16string> controls;
    for (const Class& inner : g.classes) {
      if (inner.within.empty() || lower_ascii(inner.within) != lower_ascii(outer.name)) continue;
      // Nested classes that are not of the element type, such as a structure inside a window, are
      // left out, as they could not be stored in the array.
      if (!descends_from(catalog, system_root(g, inner, catalog), element)) continue;
      controls.push_back(lower_ascii(inner.name));
    }
    std::u16string menuName;
    if (descends_from(catalog, root, kObjWindow)) {
      for (const Field& f : outer.fields) {
        // Only a redeclared menuname with a text counts, since flag 8 is what makes it the
        // window's attribute and not a field of its own.
        if (lower_ascii(f.name) == u"menuname" && (f.flags & 8) && f.text && !f.text->empty())
          menuName = lower_ascii(*f.text);
      }
    }
    if (controls.empty() && menuName.empty()) continue;
    if (std::any_of(outer.routines.begin(), outer.routines.end(), [](const Routine& r) { return r.number == 0; }))
      continue;
    for (const std::u16string& name : controls) {
      // A field that the model declares already is used as it stands, so the class does not end up
      // with two fields of one name.
      const bool declared = std::any_of(outer.fields.begin(), outer.fields.end(),
                                        [&](const Field& f) { return lower_ascii(f.name) == name; });
      if (!declared) {
        Field f;
        f.name = name;
        f.type = name;
        outer.fields.push_back(f);
      }
    }
    const std::string self = utf8_of(lower_ascii(outer.name));
    // Pushes the object and a reference to one of its fields. The class is named in the text, so
    // the reference resolves the same way for inherited and added fields. What follows decides the
    // use: SM_DOT_LV for assigning, SM_DOT for reading.
    auto field = [&](const std::u16string& name) {
      return "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"" + self + "." + utf8_of(name) + "\"\n";
    };
    std::string code;
    // The menu comes before the controls. menuid is an attribute of the window, so the SM_DOT_LV 1
    // written here is turned into 2 by notify_attributes when the routine is assembled.
    if (!menuName.empty())
      code += field(u"menuid") + "SM_DOT_LV 1\nSM_CREATE gcreate:\"" + utf8_of(menuName) + "\"\nSM_ASSIGN_OBINST 2\n";
    for (const std::u16string& name : controls) {
      code += field(name) + "SM_DOT_LV 1\nSM_CREATE gcreate:\"" + utf8_of(name) + "\"\nSM_ASSIGN_OBINST 2\n";
    }
    // The list can be filled only after the loop above has created the controls. The target is
    // pushed first, then the value of each control field, and the count tells the instruction how
    // many values to take off the stack. For two buttons the count is 2.
    if (!controls.empty()) {
      code += field(list) + "SM_DOT_LV 1\n";
      for (const std::u16string& name : controls) code += field(name) + "SM_DOT 0\n";
      code += "SM_BUILD_UNBOUNDED_ARRAYLIST " + std::to_string(element) + " " + std::to_string(default_style(element)) +
              " " + std::to_string(controls.size()) + "\nSM_ASSIGN_ARRAY 2\n";
    }
    Routine create;
    create.name = u"create";
    // Number 0 makes this the routine that is run for a new instance. If an inherited routine has
    // the same name and no arguments, fill_class uses that routine's number instead.
    create.number = 0;
    create.assembly = code + "SM_RETURN\n";
    outer.routines.push_back(std::move(create));
  }
  return g;
}

}  // namespace

std::optional<BuiltGroup> build_group(const Group& group, const BuildOptions& options, std::string* error) {
  // The variable belongs to the thread and keeps its value between builds. Without the reset, an
  // error raised before the first declaration with a line would name a line of an earlier group.
  t_line = 0;
  try {
    // The compiler keeps a reference to this copy, so it has to live until the last section has
    // been taken.
    const Group made = with_control_creation(group, options.catalog ? *options.catalog : SystemCatalog::standard());
    Compiler c(made, options);
    c.run();
    BuiltGroup b;
    b.entry_name = compiled_entry_name(group.name, group.object_type);
    b.compiled = c.compiled();
    // Derived from the compiled name, so both entries share the part before the extension.
    b.source_name = source_entry_name(b.entry_name);
    b.source = c.source();
    b.properties = c.properties();
    c.layout(b);
    return b;
  } catch (const BuildError& e) {
    if (error) {
      // A line noted during the build is preferred and the line of the group is the fallback. If
      // there is no file name or neither line is known, the message goes out without a position.
      const std::uint32_t line = e.line ? e.line : group.line;
      *error = group.source_file.empty() || !line ? e.what
                                                  : group.source_file + ":" + std::to_string(line) + ": " + e.what;
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

// Compiles the group as it is given, without adding create routines, and with default options, so
// there are no neighbours. The whole group still has to compile, code included, although only the
// part up to the pool is returned. Messages carry no file or line here.
std::optional<Bytes> build_declarations_only(const Group& group, std::uint32_t version, std::string* error) {
  try {
    BuildOptions options;
    Compiler c(group, options);
    c.run();
    return c.declarations_only(version);
  } catch (const BuildError& e) {
    if (error) *error = e.what;
    return std::nullopt;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace kvbuild
