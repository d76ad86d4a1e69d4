#pragma once
// The class u_fib of the call benchmarks: fib(n) as a function of a loaded
// group that calls itself twice per step through SM_PUSH_FUNC_CLASS and
// SM_CLASS_CALL, its result taken up by SM_POP_N_TIMES, and a session on a
// library that holds it.
#include <cstdint>

#include "bench/vm_library.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"

namespace kvbench {

inline constexpr const char* kFibCode =
    "SM_PUSH_LOCAL_VAR local:n\n"
    "SM_PUSH_CONST_LONG 2L\n"
    "SM_LT_LONG\n"
    "SM_JUMPFALSE rec\n"
    "SM_PUSH_LOCAL_VAR local:n\n"
    "SM_STORE_RETURN_VAL 1\n"
    "SM_RETURN\n"
    "rec:\n"
    "SM_PUSH_LOCAL_VAR local:n\n"
    "SM_PUSH_CONST_LONG 1L\n"
    "SM_SUB_LONG\n"
    "SM_PUSH_FUNC_CLASS vt:fib class:u_fib\n"
    "SM_CLASS_CALL vt:fib 1 0\n"
    "SM_POP_N_TIMES 1\n"
    "SM_PUSH_LOCAL_VAR local:n\n"
    "SM_PUSH_CONST_LONG 2L\n"
    "SM_SUB_LONG\n"
    "SM_PUSH_FUNC_CLASS vt:fib class:u_fib\n"
    "SM_CLASS_CALL vt:fib 1 0\n"
    "SM_POP_N_TIMES 1\n"
    "SM_ADD_LONG\n"
    "SM_STORE_RETURN_VAL 1\n"
    "SM_RETURN\n";

inline kvbuild::Group fib_group() {
  kvbuild::Group g;
  g.name = u"u_fib";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"u_fib", u"userobject");
  kvbuild::Routine r;
  r.name = u"fib";
  kvbuild::Arg n;
  n.name = u"n";
  n.type = u"long";
  r.args = {n};
  r.return_type = u"long";
  r.assembly = kFibCode;
  c.routines = {r};
  return g;
}

// A session on a library with the class u_fib and its runtime class.
struct FibWorld {
  FibWorld() {
    if (!lib.open(kVm, kLib, fib_group(), kvbuild::compiled_entry_name(u"u_fib", kvbuild::kObjUserObject))) return;
    s = lib.s;
    word = ob_type_reference(s, lib.g, u"u_fib");
    cls = ob_get_runtime_class(s, lib.g, word);
    void* group = lib.g;
    std::uint16_t cw = word;
    OT_DATA_NODE probe{1, 0x1C00, OT_LONG};
    rt_routine_srch_core(s, &group, &cw, u"fib", &probe, 1, 0, nullptr, &routine, nullptr, nullptr, nullptr, nullptr);
  }
  ~FibWorld() {
    lib.close();
    kvvm::ob::install_seams(nullptr);
  }
  bool ready() const { return cls && routine != 0xFFFF; }
  std::int32_t fib(std::int32_t n) {
    OT_DATA_NODE arg{static_cast<std::uint32_t>(n), 0x1C00, OT_LONG}, result{};
    if (kvvm::ob::invoke_routine(s, cls, nullptr, routine, 1, &arg, &result) < 0) return -1;
    return static_cast<std::int32_t>(result.value);
  }

  static constexpr const char16_t* kVm = u"G:\\vm.kvd";
  static constexpr const char16_t* kLib = u"G:\\fib.kvd";
  LibrarySession lib;
  ob_this* s = nullptr;
  OB_RUNTIME_CLASS* cls = nullptr;
  std::uint16_t word = 0;  // the class word of u_fib
  std::uint16_t routine = 0xFFFF;
};

}  // namespace kvbench
