#pragma once
// The model of one compiled object group and its translation into the
// group's library entries: the compiled entry, its source entry and its
// property entry.
//
// The model holds what a compiler knows (names, types, ancestors, fields,
// routines with their code); build_group() computes everything the entry
// derives from it: pool offsets and mapping entries, class words, slot and
// class-definition words, routine ids, module and vtable ids, the instance
// image, the own vtable and event tables, and the global symbols.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/libbuilder/assembler.h"
#include "tools/libbuilder/bytes.h"
#include "tools/libbuilder/conpool.h"
#include "tools/libbuilder/records.h"
#include "tools/libbuilder/sqlstmt.h"

namespace kvbuild {

// Object types of groups (the system type word in the entry header).
enum : std::uint16_t {
  kObjFunction = 0x4078,
  kObjStructure = 0x4079,
  kObjUserObject = 0x4080,
  kObjApplication = 0x4081,
  kObjWindow = 0x4085,
  kObjRowpane = 0x408A,
  kObjMenu = 0x40AF,
  kObjProxy = 0x40D5,
};

inline constexpr std::uint32_t kCurrentVersion = 0x00030145;

// ".fun", ".str", ".udo", ".apl", ".win", ".rpo", ".men", ".xxy", else ".grp".
std::u16string extension_of(std::uint16_t object_type);
// The compiled entry name: the group name and the extension of its type.
std::u16string compiled_entry_name(std::u16string_view name, std::uint16_t object_type);
// The source entry name of a compiled entry name ("w.win" gives "w.srw").
std::u16string source_entry_name(std::u16string_view compiled_name);

// ---- System classes ------------------------------------------------------

// A prototype that a system class declares.
struct SystemPrototype {
  std::u16string name;  // without "+"
  bool event = false;
  std::uint16_t event_id = 0;
  std::vector<std::uint16_t> arg_types;
  std::uint16_t return_type = 0;
  std::vector<std::u16string> arg_names{};  // empty: "a1", "a2", ...
  std::vector<std::uint8_t> arg_modes{};    // empty: all by value
  // A method of the dispatch table: its routine number is its method id,
  // and it is a built-in (kind 3) with that system number.
  std::optional<std::uint16_t> method_id{};
  // An event whose routine number the run time fixes.
  std::optional<std::uint16_t> event_number{};
};

struct SystemField {
  std::u16string name;
  std::uint16_t type = 0;
  bool array = false;  // an unbounded array
};

struct SystemClass {
  std::uint16_t word;  // 0x4000 and up
  std::u16string name;
  std::uint16_t ancestor = 0xC000;
  std::vector<SystemField> fields;          // its own fields
  std::vector<SystemPrototype> prototypes;  // its own prototypes
  bool enumeration = false;                 // an enumeration: items only
  std::vector<std::pair<std::u16string, std::int16_t>> items{};
  // The numbers of its dispatch methods without a name, which objects of
  // the class run by number.
  std::vector<std::uint16_t> unnamed_methods{};
};

// The system classes that groups can name: the classes of the system type
// group. The standard catalog is the one the system type group is built from.
struct SystemCatalog {
  std::vector<SystemClass> classes;
  const SystemClass* by_name(std::u16string_view name) const;
  const SystemClass* by_word(std::uint16_t word) const;
  // The instance image of a class (value low, value high, style, type per
  // field, the root class's fields first) with the field names, and its
  // prototype vtable in routine-number order, as a group built from the
  // catalog has them.
  std::vector<std::array<std::uint16_t, 4>> image(std::uint16_t word, std::vector<std::u16string>* names = nullptr) const;
  std::vector<SystemPrototype> vtable(std::uint16_t word) const;
  static const SystemCatalog& standard();
};

// The style word of a field that nothing else is said of: the type's style,
// the instance-variable mark, the access code in bits 14-15.
std::uint16_t field_style(std::uint16_t type, bool instance_var = true, std::uint16_t access = 0);

// ---- The model -------------------------------------------------------------

struct ArrayBounds {
  bool bounded = true;                                  // false: an unbounded array "[]"
  std::vector<std::pair<std::int32_t, std::int32_t>> dims;  // {lower, upper} per dimension
};

struct Field {
  std::u16string name;
  std::u16string type;                 // a simple type, a class of the group or a system class
  std::uint16_t flags = 0;             // lookup-entry flags: 2 indirect, 4 constant, 8 redeclaration, access bits
  std::uint16_t access = 0;            // style bits 14-15
  bool instance_var = true;            // style bit 9
  std::optional<std::uint16_t> style;  // the whole style word instead of the computed one
  std::uint32_t value = 0;             // initial value word
  std::optional<std::u16string> text;  // an initial text, kept in the group's pool
  std::optional<ArrayBounds> array;
  // A property field: the names of its set and get functions (either may be
  // absent). Such a field is indirect and has no place in the instance image.
  std::optional<std::u16string> set_function;
  std::optional<std::u16string> get_function;
  std::uint32_t line = 0;  // of its declaration in the source file, 0: none
};

struct Arg {
  std::u16string name;
  std::u16string type;
  std::uint8_t mode = 0;  // 0 by value, 1 by reference, 2 variable list, 3 read-only
  std::optional<ArrayBounds> array;
};

struct Local {
  std::u16string name;
  std::u16string type;
  std::optional<std::uint16_t> style;
  std::uint16_t flags = 0;
  std::optional<ArrayBounds> array;
};

struct Routine {
  std::u16string name;  // without "+"
  bool event = false;
  std::uint16_t event_id = 0;
  std::u16string return_type;  // empty: none
  std::vector<Arg> args;
  std::uint8_t kind = 0;        // prototype kind: 0 script, 2 external, 3 system, 4 remote, 5, 6
  std::uint8_t access = 0;      // 0 public, 1 private, 2 protected, 3 system
  std::uint8_t extra_bits = 0;  // the prototype's bits 14-15
  bool local = true;
  bool obsolete = false;
  bool external = false;
  std::u16string library;  // kinds 2, 5 and 6
  std::u16string alias;
  std::uint16_t system_number = 0;  // kind 3
  std::optional<std::uint16_t> number;  // a routine number of its own (system classes), else the next
  std::vector<std::u16string> throws;
  bool has_routine = true;       // a routine of its own (byte code)
  std::uint8_t name_kind = 0;    // kind bits of the routine-name entry
  bool global_function = false;  // declared as a global function of the group
  std::vector<Local> locals;     // after the arguments
  // Byte code: assembly text (assembled when the group is built), or words.
  std::string assembly;
  // The source file's line of each line of the assembly text, and of the
  // routine's declaration (0: none), for the build's messages.
  std::vector<std::uint32_t> assembly_lines;
  std::uint32_t line = 0;
  std::vector<std::uint16_t> code;
  std::vector<LineEntry> lines;
  std::optional<std::uint16_t> max_stack;  // computed by the stack check when not given
  std::u16string script;                   // source text of the routine
};

struct Class {
  std::u16string name;
  std::u16string ancestor;  // a class of the group, a system class, or empty
  std::u16string within;    // the enclosing class of a nested class, or empty
  bool autoinstantiate = false;
  std::vector<Field> fields;
  std::vector<Routine> routines;
  std::vector<std::array<std::uint8_t, 16>> indirect_attrs;
  std::uint16_t edit_stamp = 0;
  std::u16string source, prototype_source, instvar_source, forward_text;
  bool declare_global = true;
  // For an ancestor in another group, what the builder cannot know of it.
  struct Inherited {
    std::vector<std::array<std::uint16_t, 4>> image;  // value word low, high, style, type
    std::uint16_t routines = 0, functions = 0, events = 0, first_user_field = 0;
  } inherited;
  std::uint16_t system_word = 0;  // system type group: the class's system class word
  std::uint32_t line = 0;         // of its declaration in the source file, 0: none
};

struct EnumItem {
  EnumItem(std::u16string name, std::optional<std::int16_t> value = std::nullopt)
      : name(std::move(name)), value(value) {}
  std::u16string name;
  std::optional<std::int16_t> value;  // default: its position
};

struct Enumeration {
  std::u16string name;
  std::vector<EnumItem> items;
  std::u16string source;
  std::uint16_t system_word = 0;
};

// An inherited secondary class: a nested class that a class of the group
// inherits from the group of its ancestor.
struct InheritedClass {
  std::u16string primary;    // the primary class, defined in another group
  std::u16string secondary;  // the nested class in the primary's group
  std::uint16_t secondary_word = kNoClass;  // its class word there
};

// "_initsrc" (kind 2) and "_globsrc"/"_sharsrc" (kind 4): carriers of source.
struct PseudoType {
  std::u16string name;
  std::uint8_t kind = 4;
  std::u16string source;
  std::u16string namespace_source;  // Init_Source only
};

struct Variable {
  std::u16string name;
  std::u16string type;
  bool global = false;  // also declared in the global symbols
  std::optional<std::uint16_t> style;
  std::uint16_t flags = 0;
  std::uint32_t value = 0;
  std::optional<ArrayBounds> array;
  // A cursor or procedure variable: the name of the statement (of
  // `statements`) it declares, whose record in the group's pool it holds.
  std::optional<std::u16string> statement{};
};

// A global symbol naming something of another group.
struct SymbolRef {
  std::uint16_t kind = kSymClass;
  std::u16string name;
  std::uint16_t first = kNone16, second = kNoClass, third = kNoClass;
  std::uint16_t level = 2;
};

struct PropertySet {
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
};
struct ArgProperties {
  std::uint32_t id;
  PropertySet set;
};
struct RoutineProperties {
  std::uint16_t vtable_id;
  PropertySet set;
  std::vector<ArgProperties> args;
};
struct FieldProperties {
  std::uint32_t id;
  PropertySet set;
};
struct ClassProperties {
  std::u16string class_name;  // a class of the group
  PropertySet set;
  std::vector<RoutineProperties> routines;
  std::vector<FieldProperties> fields;
};

struct Group {
  std::u16string name;
  std::uint16_t object_type = kObjFunction;
  std::uint32_t version = kCurrentVersion;
  std::uint32_t change_time = 0;
  std::uint32_t second_stamp = 0;
  std::uint16_t flags = 0;
  std::uint16_t reserved = 0;
  bool system_group = false;  // the system type group: classes at their system class words
  // The source file the group was declared in and the line of its
  // declaration: the build's messages begin "FILE:LINE: " when known.
  std::string source_file;
  std::uint32_t line = 0;

  // Types in class-table order. Elements keep their addresses while others are added.
  std::deque<Class> classes;
  std::deque<Enumeration> enums;
  std::deque<InheritedClass> inherited;
  std::deque<PseudoType> pseudo;
  struct TypeRef {
    enum Kind : std::uint8_t { kClass, kEnum, kInherited, kPseudo } kind;
    std::size_t index;
  };
  std::vector<TypeRef> order;

  std::vector<Variable> variables;
  std::vector<SymbolRef> references;
  std::vector<ClassProperties> properties;
  // Embedded SQL statements by name, written into the group's pool where an
  // instruction names one ("sql:NAME"), each once.
  std::map<std::u16string, SqlStatement> statements;

  Class& add_class(std::u16string name, std::u16string ancestor = {}, std::u16string within = {});
  Enumeration& add_enum(std::u16string name, std::vector<EnumItem> items = {});
  InheritedClass& add_inherited(std::u16string primary, std::u16string secondary, std::uint16_t secondary_word);
  PseudoType& add_pseudo(std::u16string name, std::uint8_t kind);
};

// ---- Building ----------------------------------------------------------------

struct BuiltGroup;

struct BuildOptions {
  // Write a routine's line table even when it has no code (the reader then
  // reads no line entries: a damaged entry, for robustness tests only).
  bool keep_lines_without_code = false;
  const SystemCatalog* catalog = nullptr;  // null: the standard catalog
  // Set the reference flag (bit 10) of the global symbols of ancestors in
  // other groups, as the compiler does for an inherited object.
  bool flag_ancestor_references = false;
  // Groups built before this one that its code may name: "class:NAME" of
  // their classes (a reference to another group's class), "vt:CLASS.NAME"
  // of their routines and "module:NAME" of their global functions (a
  // routine-name entry that refers to the function through a global symbol).
  std::vector<std::pair<const Group*, const BuiltGroup*>> neighbours;
};

// What the builder computed for one class, for callers that address it.
struct ClassLayout {
  std::u16string name;
  std::uint16_t class_word;
  std::uint16_t slot;
  std::vector<std::uint16_t> module_ids;   // per routine of the model, in order
  std::vector<std::uint16_t> vtable_ids;   // per routine
  std::vector<std::uint16_t> routine_ids;  // per routine (0xFFFF without a routine)
  std::vector<std::uint16_t> max_stacks;   // per routine
};

struct BuiltGroup {
  std::u16string entry_name;
  Bytes compiled;
  std::u16string source_name;
  Bytes source;      // empty: the group has no source entry
  Bytes properties;  // empty: the group has no property entry
  std::map<std::u16string, std::uint16_t> class_words;  // every class-table name, lower case
  std::vector<ClassLayout> classes;
  std::vector<std::u16string> symbol_names;  // global symbols in order
};

// Builds the group's entries; on failure null with the reason in *error.
std::optional<BuiltGroup> build_group(const Group& group, const BuildOptions& options, std::string* error);

// The entry of a group in an older format, as far as the declarations-only
// reader goes: header, group record, global symbols and constant pool in the
// forms of that version (0x00010000, 0x00030001, 0x00030003, 0x00030011).
std::optional<Bytes> build_declarations_only(const Group& group, std::uint32_t version, std::string* error);

// Lower case of A to Z.
std::u16string lower_ascii(std::u16string_view s);

}  // namespace kvbuild
