#pragma once
// Seam tables: the tables of function pointers, and the single replaceable
// pointers and service objects, through which one part of the run-time
// calls another part, in its own library or in another. Each is declared
// once, as an X-macro list, and registered with the process-wide registry
// below, so that anyone can ask which entries still hold a stand-in.
//
// The list. X(entry, type, default, kind), one line per entry:
//   entry    the member's name;
//   type     the function's type, `result(parameters)` (or a pointer type
//            that names one);
//   default  the function the table starts with: a name the table's own
//            source defines or sees (the header never expands this column);
//   kind     what that default is:
//              KV_SEAM_REAL                 the real call of a part that exists;
//              KV_SEAM_STANDIN("why")       a stand-in, which fails visibly, and why
//                                           it stays;
//              KV_SEAM_WEAK(symbol, "why")  the real call when `symbol`, a weak
//                                           reference, is in the process; a stand-in
//                                           when it is absent;
//              KV_SEAM_WHEN(condition, "why") the real call while the condition
//                                           holds (a neighbour bound by name), a
//                                           stand-in while it does not. A walk
//                                           runs under the registry's lock: the
//                                           condition reads state and loads no
//                                           library.
//
//   #define KV_OB_SEAMS(X)
//     X(rt_add_task, void(ob_this* context), add_task, KV_SEAM_REAL)
//     X(empty_debug_stack, void(ob_this* context), no_debug_stack, KV_SEAM_STANDIN("no debug call stack"))
//   struct Seams { KV_OB_SEAMS(KV_SEAM_MEMBER) };               // the header
//   const Seams kDefaults = {KV_OB_SEAMS(KV_SEAM_DEFAULT)};     // the source
//   KV_SEAM_REGISTER(g_obSeams, "kvvm::ob::Seams", KV_OB_SEAMS, seams(), kDefaults);
//
// An entry is at its stand-in while the table in force holds the default and
// the default's kind says stand-in; an entry that someone replaced (a
// library's entry point binding the real call, or a test) is not. A single
// replaceable pointer is a table of one entry, registered with
// KV_SEAM_REGISTER_ONE and the test whether the default is in force.
//
// Registrations are objects of static storage: they join the registry when
// their library is loaded and leave it when it is unloaded.
#include <cstdint>
#include <type_traits>

#include "base/export.h"

namespace kvseam {

// The member type of an entry: a function type names its pointer; a
// pointer type (a procedure type such as kvp::WNDPROC) stands as it is.
template <class F>
using Fn = std::conditional_t<std::is_function_v<F>, F*, F>;

// What an entry's default is, as its kind column says.
struct Kind {
  bool standIn = false;
  const char* why = nullptr;
};

// The state of one entry as a walk sees it.
struct Entry {
  const char* library;  // the file the table lives in, without "lib" and ".so" ("kvvm", "kvpane")
  const char* table;
  const char* entry;
  bool atDefault;       // the table in force holds the default
  bool standIn;         // at the default, and the default is a stand-in
  const char* why;      // the stand-in's reason (null for none)
};

using EntryVisit = void (*)(void* data, const char* entry, bool atDefault, Kind kind);

// A registered table. `walk` calls the visit once per entry, in list order.
struct Table {
  const char* name;
  void (*walk)(EntryVisit visit, void* data);
  Table* next = nullptr;
  std::uint64_t* reported = nullptr;  // the report's last word on each entry (the registry's)
  std::uint32_t reportedCount = 0;
};

// Adds and removes a table (what a Registration does).
KVSHARED_API void register_table(Table* table);
KVSHARED_API void unregister_table(Table* table);

// Every entry of every registered table, table by table in the order they
// were registered.
KVSHARED_API void walk(void (*visit)(void* data, const Entry& entry), void* data);

// The report of the wiring: what changed since the last report. Each entry
// that is at a stand-in now and was not before (or is new) is handed on
// once with standIn set; each that was reported at a stand-in and is not
// any longer, once with standIn clear. The first report thus lists every
// stand-in, and a report where nothing changed hands on nothing.
KVSHARED_API void report_changes(void (*line)(void* data, const Entry& entry), void* data);

class Registration {
 public:
  Registration(const char* name, void (*walk)(EntryVisit, void*)) : table_{name, walk} { register_table(&table_); }
  ~Registration() { unregister_table(&table_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  Table table_;
};

inline const void* address_of(const void* p) { return p; }

}  // namespace kvseam

#define KV_SEAM_REAL (::kvseam::Kind{})
#define KV_SEAM_STANDIN(why) (::kvseam::Kind{true, why})
#define KV_SEAM_WEAK(symbol, why) \
  (::kvseam::Kind{::kvseam::address_of(reinterpret_cast<const void*>(&symbol)) == nullptr, why})
#define KV_SEAM_WHEN(condition, why) (::kvseam::Kind{!(condition), why})

// The member of a table struct, and its default in the table's source.
#define KV_SEAM_MEMBER(entry, type, dflt, kind) ::kvseam::Fn<type> entry;
#define KV_SEAM_DEFAULT(entry, type, dflt, kind) .entry = dflt,

#define KV_SEAM_VISIT_(entry, type, dflt, kind) visit(data, #entry, inForce_.entry == defaults_.entry, kind);

// Registers a table whose list is LIST: `inForce` and `defaults` are
// expressions giving the table in force and the defaults.
#define KV_SEAM_REGISTER(object, name, LIST, inForce, defaults)              \
  static void object##_walk(::kvseam::EntryVisit visit, void* data) {        \
    const auto& inForce_ = (inForce);                                        \
    const auto& defaults_ = (defaults);                                      \
    LIST(KV_SEAM_VISIT_)                                                     \
  }                                                                          \
  static ::kvseam::Registration object(name, &object##_walk)

// Registers a single replaceable pointer: `atDefault` tells whether the
// default is in force.
#define KV_SEAM_REGISTER_ONE(object, name, entry, atDefault, kind)           \
  static void object##_walk(::kvseam::EntryVisit visit, void* data) {        \
    visit(data, entry, (atDefault), kind);                                   \
  }                                                                          \
  static ::kvseam::Registration object(name, &object##_walk)
