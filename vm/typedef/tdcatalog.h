#pragma once
// The catalogue of the system classes: the one place where system classes,
// their fields, methods, events and enumeration items are declared. Two
// things are made from it by "kvbuild typedef": the system type group
// "_typedef.grp" (what scripts and the compiler see) and the dispatch table
// of the built-ins (tddispatch.cpp in the build tree), which maps each
// method id of a class to its native handler.
//
// Row format (one ClassRow per class, in any order; the generator sorts by
// type number):
//   word      the system type number, 0x4000 and up; unique
//   name      lower case; unique (name lookups ignore case)
//   ancestor  the type number of the ancestor; kRoot for the root class
//   kind      Class, Structure (its ancestor defaults to "structure") or
//             Enumeration (items only)
//   fields    {name, type word[, array]} in field order, after the
//             ancestor's; array makes an unbounded array of the type
//   methods   {script name, method id, arguments, return type word, binding}.
//             The method id is the id of the class's dispatch entry; ids are
//             unique within a class. A row with an empty script name makes a
//             dispatch entry only (an overload the group declares elsewhere
//             or not at all). Arguments are {name, type word, pass mode}
//             (0 by value, 1 by reference, 2 variable list, 3 read-only).
//             Binding: handler(symbol) names an extern "C" function
//             std::int32_t symbol(ob_this*, std::uint32_t) of kvvm;
//             engine(export) makes a handler of its own that binds the
//             export by name from "kvpane.dll" on its first call;
//             declared() makes no dispatch entry.
//   events    {name, token, arguments, return type word, routine number
//             (0: the next free one)}
//   eventList the events of the class that scripts fire by name or by
//             TrigEvent value: {name, token}, the token being the system
//             event's number (kNoSystemEvent for one that no message fires),
//             named by word in the rows. The TrigEvent table is made from
//             these lists; the system type group does not declare them.
//   items     enumeration items {name, value}
//
// A piece that adds system classes adds rows here and its handlers beside
// its own code; nothing else names a system class's method ids.
#include <cstdint>
#include <string>
#include <vector>

namespace kvvm::td {

inline constexpr std::uint16_t kRoot = 0xC000;  // no ancestor
// The root's GetParent and TypeOf, declared after its ClassName (2).
inline constexpr std::uint16_t kRootGetParent = 3, kRootTypeOf = 4;
// The root's getclassdefinition: a dispatch entry above every class's ids too.
inline constexpr std::uint16_t kRootGetClassDefinition = 0xFF02;
// The root's getcontextservice: a dispatch entry above every class's ids too.
inline constexpr std::uint16_t kRootGetContextService = 0xFF03;

enum class Kind : std::uint8_t { Class, Structure, Enumeration };
enum class Bind : std::uint8_t { Declared, Handler, Engine };

struct ArgRow {
  std::u16string name;
  std::uint16_t type = 0;
  std::uint8_t mode = 0;
};

struct Binding {
  Bind kind = Bind::Declared;
  std::string symbol;  // the handler's symbol or the engine's export name
};
inline Binding handler(std::string symbol) { return {Bind::Handler, std::move(symbol)}; }
inline Binding engine(std::string exportName) { return {Bind::Engine, std::move(exportName)}; }
inline Binding declared() { return {}; }

struct MethodRow {
  std::u16string name;
  std::uint16_t id = 0;
  std::vector<ArgRow> args;
  std::uint16_t returnType = 0;
  Binding binding;
};

struct EventRow {
  std::u16string name;
  std::uint16_t token = 0;
  std::vector<ArgRow> args;
  std::uint16_t returnType = 0;
  std::uint16_t number = 0;  // the event's routine number where the run time fixes it; 0 takes the next
};

struct FieldRow {
  std::u16string name;
  std::uint16_t type = 0;
  bool array = false;  // an unbounded array of the type
};

struct ItemRow {
  std::u16string name;
  std::int16_t value = 0;
};

struct ClassRow {
  std::uint16_t word = 0;
  std::u16string name;
  std::uint16_t ancestor = kRoot;
  Kind kind = Kind::Class;
  std::vector<FieldRow> fields{};
  std::vector<MethodRow> methods{};
  std::vector<EventRow> events{};
  std::vector<ItemRow> items{};
  std::vector<EventRow> eventList{};
};

inline constexpr std::uint16_t kNoSystemEvent = 0xFFFF;
inline constexpr std::uint16_t kUnknownSystemEvent = 0xFFFE;  // a word the system event table lacks
// The enumeration of the events that scripts fire by value.
inline constexpr std::uint16_t kTrigEventType = 0x4129;

// The catalogue, sorted by type number.
const std::vector<ClassRow>& catalogue();

// A catalogue row by type number or by name (without case); null when none.
const ClassRow* find_class(std::uint16_t word);
const ClassRow* find_class(std::u16string_view name);

// The rows that make dispatch entries, in class order then row order: the
// classes that have any (structures and classes alike, never enumerations).
struct DispatchRow {
  const ClassRow* cls;
  const MethodRow* method;
};
std::vector<DispatchRow> dispatch_rows(const std::vector<ClassRow>& rows);

// The TrigEvent table: for every class in type order, for each event of its
// event list (its own, then its ancestors' not named again) whose name is an
// item of the trigevent enumeration, the item's value, the event's name and
// its system event.
struct TrigEventRow {
  std::uint16_t word;
  std::uint16_t value;
  std::u16string name;
  std::uint16_t token;
};
std::vector<TrigEventRow> trig_event_rows(const std::vector<ClassRow>& rows);

// What is wrong with a set of rows (duplicate numbers, names or method ids,
// unknown ancestors, items outside enumerations); empty when nothing is.
std::vector<std::string> check_rows(const std::vector<ClassRow>& rows);

// The text of the dispatch table for a set of rows: a C++ source that
// declares the handlers, defines one engine-bound handler per engine row and
// fills the entries and the class descriptors, and the TrigEvent table.
std::string dispatch_source(const std::vector<ClassRow>& rows);

}  // namespace kvvm::td
