#pragma once
// Choosing a routine of a class by name and argument types. Each argument
// gets a rank against the declared parameter (0 exact, small numbers for
// numeric and text conversions, the inheritance distance for objects, large
// values for weak fits); the candidate whose ranks are best, compared from
// the first argument on, wins.
#include <cstdint>

#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

// Ranks (smaller is better).
constexpr std::uint16_t OB_RANK_EXACT = 0;
constexpr std::uint16_t OB_RANK_DESCENDANT = 32000;  // plus the steps from the argument's class down to the parameter's
constexpr std::uint16_t OB_RANK_ANY = 0xFFD2;
constexpr std::uint16_t OB_RANK_VARLIST = 0xFFDC;
constexpr std::uint16_t OB_RANK_REJECT = 0xFFFD;
constexpr std::uint16_t OB_RANK_START = 0xFFFE;

// Search status codes (the matcher and the routine searches).
enum : std::int32_t {
  OB_SRCH_FOUND = 0,
  OB_SRCH_NO_NAME = 1,
  OB_SRCH_ARG_COUNT = 2,
  OB_SRCH_ARG_TYPE = 3,
  OB_SRCH_ACCESS = 4,
  OB_SRCH_NOT_ASSIGNABLE = 5,
  OB_SRCH_NO_DECL = 6,
  OB_SRCH_REF_TYPE = 7,
  OB_SRCH_CONFLICT = 8,
  OB_SRCH_REF_DESCENDANT = 9,
  OB_SRCH_AMBIGUOUS = 10,
};

// An ancestor of an object argument's class.
struct OB_MATCH_ANCESTOR {
  OB_MATCH_ANCESTOR* next;
  std::uint16_t classWord;
  OB_GROUP_DATA* group;
};

// Argument categories.
enum : std::uint32_t {
  OB_MATCH_NUMERIC = 0,
  OB_MATCH_TEXT = 1,
  OB_MATCH_ANYTYPE = 2,
  OB_MATCH_OBJECT = 3,
  OB_MATCH_EXACT = 4,
  OB_MATCH_INVALID = 5,
};

struct OB_MATCH_ARG {
  OB_MATCH_ARG* next;
  std::uint32_t category;
  std::uint32_t assignable;
  std::uint32_t array;
  std::uint16_t type;            // resolved class word for objects
  OB_GROUP_DATA* group;          // the class's group (objects)
  OB_MATCH_ANCESTOR* ancestors;  // parent, grandparent, ...
  std::uint32_t dimCount;
  const std::int32_t* bounds;    // lower and upper per dimension (the caller's)
  std::int32_t status;           // 3 when the argument cannot take part
};

struct OB_MATCH_CALL {
  char16_t* name;  // without qualifier; "+" in front for an event
  OB_MATCH_ARG* first;
  OB_MATCH_ARG* last;
  std::uint16_t argCount;
  std::uint32_t event;
  std::uint32_t access;
};

extern "C" {

KVVM_API OB_MATCH_CALL* ob_new_match_call(ob_this* context, const char16_t* name, std::uint32_t event,
                                          std::uint32_t access);
// 0, or 3 when the argument's class cannot be resolved or its type word is
// invalid; the argument is appended either way.
KVVM_API std::int32_t ob_add_match_arg(ob_this* context, OB_MATCH_CALL* call, OB_GROUP_DATA* group,
                                       std::uint16_t type, std::uint32_t array, std::uint32_t assignable,
                                       std::uint32_t dimCount, const std::int32_t* bounds);
// The vtable id of the chosen routine, or -1 (-2 when candidates tied and
// none was chosen). Bound mode 1 compares array bounds, 0 their spans.
// Frees the match call.
KVVM_API std::int32_t ob_match_function(ob_this* context, OB_MATCH_CALL* call, OB_GROUP_DATA* group,
                                        OB_TYPE_DESCRIPTOR* descriptor, std::int32_t* status,
                                        std::int32_t boundMode);
KVVM_API void ob_free_match_call(ob_this* context, OB_MATCH_CALL* call);

}  // extern "C"

namespace kvvm::ob {

// The rank of a numeric argument type against a numeric parameter type.
std::uint16_t numeric_rank(std::uint16_t argument, std::uint16_t parameter);

}  // namespace kvvm::ob
