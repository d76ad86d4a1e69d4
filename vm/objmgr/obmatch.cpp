// Choosing a routine of a class by name and argument types.
#include "vm/objmgr/obmatch.h"

#include <cstring>

#include "platform/text/text.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/ottools.h"

namespace kvvm::ob {
namespace {

// Picks the slot of a class's prototype vtable that best fits a call. A caller starts a call with
// ob_new_match_call and appends the arguments in order with ob_add_match_arg, which sorts them
// into categories and resolves object classes with their ancestors. ob_match_function then walks
// the slots, drops those that fail on kind, name, access or count, and ranks the rest argument by
// argument through arg_rank. The best ranks so far stay in an array that a later candidate has to
// beat from the left. Matching frees the call, so ob_free_match_call is for calls that are never
// matched.
constexpr std::uint16_t kEventBit = 0x0100;
// Bounds the walks up an inheritance chain, so that even a cyclic chain ends. It also keeps
// ancestor distances, at most 4096, far below OB_RANK_DESCENDANT.
constexpr int kMaxChain = 4096;

// Columns and rows of the numeric table, by simple type.
int numeric_index(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER: return 0;
    case OT_LONG: return 1;
    case OT_REAL: return 2;
    case OT_DOUBLE: return 3;
    case OT_DECIMAL: return 4;
    case OT_UINT: return 5;
    case OT_ULONG: return 6;
    case OT_LONGLONG: return 7;
    case OT_BYTE: return 8;
    // numeric_rank turns -1 into a reject. The numbers above must keep the order of the rows and
    // columns of kNumericRanks.
    default: return -1;
  }
}

// The row is the argument, the column the parameter. Each row holds 0 to 8 once, so two different
// numeric parameter types never tie for one argument. An integer reads 2 under long and 5 under
// double, so long wins.
constexpr std::uint8_t kNumericRanks[9][9] = {
    {0, 2, 4, 5, 6, 1, 3, 7, 8},  // integer
    {6, 0, 2, 3, 4, 5, 1, 7, 8},  // long
    {6, 4, 0, 1, 2, 5, 3, 7, 8},  // real
    {6, 4, 2, 0, 1, 5, 3, 7, 8},  // double
    {6, 4, 2, 1, 0, 5, 3, 7, 8},  // decimal
    {6, 2, 3, 4, 5, 0, 1, 7, 8},  // unsignedinteger
    {6, 1, 2, 3, 4, 5, 0, 7, 8},  // unsignedlong
    {7, 5, 2, 3, 1, 6, 4, 0, 8},  // longlong
    {1, 3, 5, 6, 7, 2, 4, 8, 0},  // byte
};

// Words from 0x4000 to 0xBFFF have 1 or 2 in their top two bits and name classes. Top bits 0 are
// simple types, and 3 is refused by ob_add_match_arg.
bool is_class_type(std::uint16_t type) {
  const std::uint16_t top = type >> 14;
  return top == 1 || top == 2;
}

bool param_is_any(std::uint16_t type) { return type == OT_ANY || type == OT_VOID; }

// A plain class (kind bits 1-3 of its slot word zero) and its descriptor.
OB_TYPE_DESCRIPTOR* plain_class(OB_GROUP_DATA* g, std::uint16_t w) {
  OB_TYPE_DESCRIPTOR* d = g ? type_descriptor(g, w) : nullptr;
  return d && d->classDef && d->slot && slot_kind(d->slot->word) == OB_SLOT_CLASS ? d : nullptr;
}

// The parent of a resolved plain class, resolved; false at the root or at a
// class of another kind.
bool parent_of(ob_this* c, OB_GROUP_DATA** g, std::uint16_t* w) {
  OB_TYPE_DESCRIPTOR* d = plain_class(*g, *w);
  if (!d) return false;
  std::uint16_t parent = d->classDef->w[OB_CDEF_ANCESTOR];
  if (parent == OB_NO_CLASS) return false;
  OB_GROUP_DATA* pg = *g;
  // The ancestor word is relative to the child's group, so pg starts there and may come back as
  // another group. The caller's pair is written only once the parent has passed these checks.
  if (!ob_class_indirect(c, &pg, &parent) || !pg || !plain_class(pg, parent)) return false;
  *g = pg;
  *w = parent;
  return true;
}

bool name_is_one_of(const char16_t* name, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names) {
    if (kvp::text::lstrcmpi(name, n) == 0) return true;
  }
  return false;
}

// Text conversions depend on which side is an array, so that is weighed here and not in arg_rank.
// A character array fits a string (1), a string prefers a character array (1) to a single
// character (2), and a string array fits only a string array.
std::uint16_t text_rank(const OB_MATCH_ARG& a, std::uint16_t ptype, bool parray) {
  const bool achar = a.type == OT_CHARACTER, astr = a.type == OT_STRING;
  const bool pchar = ptype == OT_CHARACTER, pstr = ptype == OT_STRING;
  if (achar && !a.array) {
    if (pchar && !parray) return 0;
    if (pstr && !parray) return 1;
  } else if (achar && a.array) {
    if (pchar && parray) return 0;
    if (pstr && !parray) return 1;
  } else if (astr && !a.array) {
    if (pstr && !parray) return 0;
    if (pchar && parray) return 1;
    if (pchar && !parray) return 2;
  } else if (astr && a.array) {
    if (pstr && parray) return 0;
  }
  return OB_RANK_REJECT;
}

std::uint16_t object_rank(ob_this* c, const OB_MATCH_ARG& a, OB_GROUP_DATA* pg, std::uint16_t ptype,
                          bool* paramResolved) {
  *paramResolved = false;
  if (!is_class_type(ptype)) return OB_RANK_REJECT;
  // Class words compare only after resolution and together with their group. paramResolved lets
  // the caller tell a class that was not found from one that is unrelated, which a reject alone
  // does not show.
  if (!ob_class_indirect(c, &pg, &ptype) || !pg) return OB_RANK_REJECT;
  *paramResolved = true;
  if (pg == a.group && ptype == a.type) return 0;
  // The list runs from the parent upwards, so the position is the distance: 1 for the parent, 2
  // for the grandparent.
  std::uint16_t k = 1;
  for (const OB_MATCH_ANCESTOR* n = a.ancestors; n; n = n->next, ++k) {
    if (n->group == pg && n->classWord == ptype) return k;
  }
  // The parameter may be a descendant of the argument's class.
  OB_GROUP_DATA* g = pg;
  std::uint16_t w = ptype;
  // Climbs from the parameter's class towards the argument's. With fewer than 4096 steps these
  // ranks stay under 36096: behind any ancestor fit, ahead of OB_RANK_ANY.
  for (std::uint16_t steps = 1; steps < kMaxChain && parent_of(c, &g, &w); ++steps) {
    if (g == a.group && w == a.type) return static_cast<std::uint16_t>(OB_RANK_DESCENDANT + steps);
  }
  return OB_RANK_REJECT;
}

// The rank of one argument against one parameter (passing modes 0 and 3,
// and the first step of mode 1).
std::uint16_t arg_rank(ob_this* c, const OB_MATCH_ARG& a, OB_GROUP_DATA* pg, const OB_PROTO_ARG& p,
                       bool* paramResolved) {
  *paramResolved = false;
  const bool parray = proto_arg_is_array(pg, p);
  // Decided before arrays are compared, so an argument of type any fits every parameter, exactly
  // or weakly.
  if (a.category == OB_MATCH_ANYTYPE) return param_is_any(p.type) ? 0 : OB_RANK_ANY;
  if (param_is_any(p.type)) return parray && !a.array ? OB_RANK_REJECT : OB_RANK_ANY;
  // Has to come before the array check, which would refuse a character array for a string.
  if (a.category == OB_MATCH_TEXT) return text_rank(a, p.type, parray);
  if (parray != (a.array != 0)) return OB_RANK_REJECT;
  switch (a.category) {
    case OB_MATCH_NUMERIC:
      return ot_type_attr(p.type) == 1 ? numeric_rank(a.type, p.type) : OB_RANK_REJECT;
    case OB_MATCH_OBJECT:
      return object_rank(c, a, pg, p.type, paramResolved);
    case OB_MATCH_EXACT:
      return a.type == p.type ? 0 : OB_RANK_REJECT;
    default:
      return OB_RANK_REJECT;
  }
}

// The parameter's array definition against the argument's dimensions.
std::uint16_t bound_rank(OB_GROUP_DATA* pg, const OB_PROTO_ARG& p, const OB_MATCH_ARG& a, std::int32_t mode) {
  if (!proto_arg_is_array(pg, p)) return OB_RANK_REJECT;
  const auto* s = pg ? static_cast<const OB_TYPEDEF*>(pg->typeSection) : nullptr;
  const OB_CONPOOL* pool = s ? s->names : nullptr;
  // The low 31 bits are an offset into the names pool. A 16-bit word there holds the dimension
  // count in its low 14 bits and a nonzero top pair when bounds are declared; from byte 4 on, each
  // dimension has a lower and an upper bound.
  const std::uint32_t offset = p.arrayDef & 0x7FFFFFFFu;
  std::uint16_t packed = 0;
  const std::uint8_t* def = nullptr;
  if (pool && pool->data && offset + 4 <= pool->dataUsed) {
    def = pool->data + offset;
    packed = get16(def);
  }
  const bool defBounded = (packed & 0xC000) != 0;
  if ((a.dimCount != 0) != defBounded) return OB_RANK_REJECT;
  if (!a.dimCount) return 0;
  const std::uint32_t dims = packed & 0x3FFF;
  // Reached only with declared bounds, so packed was read and pool and def are not null. The 8ull
  // makes the size check 64-bit, so it cannot wrap.
  if (dims != a.dimCount || offset + 4 + 8ull * dims > pool->dataUsed || !a.bounds) return OB_RANK_REJECT;
  for (std::uint32_t d = 0; d < dims; ++d) {
    const auto lower = static_cast<std::int32_t>(get32(def + 4 + 8 * d));
    const auto upper = static_cast<std::int32_t>(get32(def + 8 + 8 * d));
    const std::int32_t alower = a.bounds[2 * d], aupper = a.bounds[2 * d + 1];
    // Mode 1 wants equal bounds, any other mode equal spans: 1 to 3 against 0 to 2 fails in mode 1
    // but passes otherwise, as both span 2. The subtraction is 64-bit because extreme bounds would
    // overflow 32.
    if (mode == 1 ? (lower != alower || upper != aupper)
                  : (static_cast<std::int64_t>(upper) - lower != static_cast<std::int64_t>(aupper) - alower)) {
      return OB_RANK_REJECT;
    }
  }
  return 0;
}

void free_ancestors(ob_this* c, OB_MATCH_ANCESTOR* n) {
  while (n) {
    OB_MATCH_ANCESTOR* next = n->next;
    ob_free_memory(c, n);
    n = next;
  }
}

}  // namespace

std::uint16_t numeric_rank(std::uint16_t argument, std::uint16_t parameter) {
  const int a = numeric_index(argument), p = numeric_index(parameter);
  return a < 0 || p < 0 ? OB_RANK_REJECT : kNumericRanks[a][p];
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

OB_MATCH_CALL* ob_new_match_call(ob_this* c, const char16_t* name, std::uint32_t event, std::uint32_t access) {
  auto* call = static_cast<OB_MATCH_CALL*>(ob_pool_alloc(c, sizeof(OB_MATCH_CALL), nullptr));
  if (!call) return nullptr;
  *call = OB_MATCH_CALL{};
  call->name = ob_pool_dup_wstring(c, name ? name : u"", nullptr);
  call->event = event;
  call->access = access;
  if (!call->name) {
    ob_free_memory(c, call);
    return nullptr;
  }
  return call;
}

// A null call or a failed allocation also gives 3 but appends nothing, so the caller has to look
// at the result.
std::int32_t ob_add_match_arg(ob_this* c, OB_MATCH_CALL* call, OB_GROUP_DATA* g, std::uint16_t type,
                              std::uint32_t array, std::uint32_t assignable, std::uint32_t dimCount,
                              const std::int32_t* bounds) {
  if (!call) return OB_SRCH_ARG_TYPE;
  auto* a = static_cast<OB_MATCH_ARG*>(ob_pool_alloc(c, sizeof(OB_MATCH_ARG), nullptr));
  if (!a) return OB_SRCH_ARG_TYPE;
  *a = OB_MATCH_ARG{};
  a->assignable = assignable;
  a->array = array;
  a->type = type;
  a->dimCount = dimCount;
  // Only the pointer is kept; the array must live until ob_match_function has read it.
  a->bounds = bounds;
  if (type == OT_VOID || type == OT_ANY) {
    a->category = OB_MATCH_ANYTYPE;
  } else if (type == OT_STRING || type == OT_CHARACTER) {
    a->category = OB_MATCH_TEXT;
  } else if ((type >> 14) == 3) {
    a->category = OB_MATCH_INVALID;
    a->status = OB_SRCH_ARG_TYPE;
  } else if (is_class_type(type)) {
    a->category = OB_MATCH_OBJECT;
    OB_GROUP_DATA* ag = g;
    std::uint16_t w = type;
    if (!ag || !ob_class_indirect(c, &ag, &w) || !ag) {
      a->status = OB_SRCH_ARG_TYPE;
    } else {
      a->group = ag;
      a->type = w;
      OB_MATCH_ANCESTOR** tail = &a->ancestors;
      // ag and w climb while a keeps the argument's own class. Appending at the tail keeps the
      // nearest ancestor first, as object_rank needs.
      for (int i = 0; i < kMaxChain && parent_of(c, &ag, &w); ++i) {
        auto* n = static_cast<OB_MATCH_ANCESTOR*>(ob_pool_alloc(c, sizeof(OB_MATCH_ANCESTOR), nullptr));
        if (!n) break;
        *n = OB_MATCH_ANCESTOR{nullptr, w, ag};
        *tail = n;
        tail = &n->next;
      }
    }
  } else if (ot_type_attr(type) == 1) {
    a->category = OB_MATCH_NUMERIC;
  } else {
    a->category = OB_MATCH_EXACT;
  }
  if (call->last) {
    call->last->next = a;
  } else {
    call->first = a;
  }
  call->last = a;
  ++call->argCount;
  return a->status;
}

void ob_free_match_call(ob_this* c, OB_MATCH_CALL* call) {
  if (!call) return;
  for (OB_MATCH_ARG* a = call->first; a;) {
    OB_MATCH_ARG* next = a->next;
    free_ancestors(c, a->ancestors);
    ob_free_memory(c, a);
    a = next;
  }
  if (call->name) ob_free_memory(c, call->name);
  ob_free_memory(c, call);
}

// Success shows in the answer, not in the status: a status left by a refused slot stays when a
// later slot wins, and only OB_SRCH_AMBIGUOUS is cleared by a better candidate.
std::int32_t ob_match_function(ob_this* c, OB_MATCH_CALL* call, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d,
                               std::int32_t* statusOut, std::int32_t boundMode) {
  std::int32_t status = OB_SRCH_FOUND;
  std::int32_t best = -1;
  // Every return passes through here, so the call is freed on failure too and must not be used
  // afterwards.
  auto finish = [&](std::int32_t answer) {
    if (statusOut) *statusOut = status;
    ob_free_match_call(c, call);
    return answer;
  };
  if (!call || !g || !d || !d->classDef) {
    status = OB_SRCH_NO_NAME;
    return finish(-1);
  }
  for (const OB_MATCH_ARG* a = call->first; a; a = a->next) {
    if (a->status) {
      status = OB_SRCH_ARG_TYPE;
      return finish(-1);
    }
  }
  const bool boundPseudo = !call->event && name_is_one_of(call->name, {u"get1dlowerbound", u"getindirectarrayupperbound",
                                                                       u"getindirectarray2upperbound",
                                                                       u"getindirectarray3upperbound"});
  if (!d->protoVtable && d->classDef->w[OB_CDEF_VTABLE]) ob_build_proto_vtable(c, g, d);
  const std::uint32_t slots = d->protoVtable ? d->classDef->w[OB_CDEF_VTABLE] : 0;
  const std::uint32_t a = call->argCount;
  // Argument nodes by position.
  constexpr std::uint32_t kInline = 16;
  const OB_MATCH_ARG* inlineArgs[kInline];
  // Two rows of ranks, the best so far and the current candidate's; hence 4 * a bytes when they
  // come from the pool.
  std::uint16_t inlineRanks[2 * kInline];
  const OB_MATCH_ARG** args = inlineArgs;
  std::uint16_t* ranks = inlineRanks;
  if (a > kInline) {
    args = static_cast<const OB_MATCH_ARG**>(ob_pool_alloc(c, a * static_cast<std::uint32_t>(sizeof(void*)), nullptr));
    ranks = static_cast<std::uint16_t*>(ob_pool_alloc(c, 4 * a, nullptr));
    if (!args || !ranks) {
      if (args) ob_free_memory(c, args);
      if (ranks) ob_free_memory(c, ranks);
      status = OB_SRCH_ARG_TYPE;
      return finish(-1);
    }
  }
  {
    std::uint32_t i = 0;
    for (const OB_MATCH_ARG* n = call->first; n && i < a; n = n->next) args[i++] = n;
  }
  std::uint16_t* bestRanks = ranks;
  std::uint16_t* current = ranks + a;
  // Lies above every rank a candidate can keep, so the first fit is better than nothing.
  for (std::uint32_t i = 0; i < a; ++i) bestRanks[i] = OB_RANK_START;

  for (std::uint32_t slot = 0; slot < slots; ++slot) {
    const OB_VTABLE_ENTRY& e = d->protoVtable[slot];
    if (e.protoIndex == 0xFFFF) continue;
    // An inherited slot may lead to another group; its names and class words are read against pg.
    OB_GROUP_DATA* pg = e.groupId == g->groupId ? g : group_data_of(c, e.groupId);
    OB_TYPE_DESCRIPTOR* pd = pg ? type_descriptor(pg, e.classWord) : nullptr;
    if (!pd || !pd->classDef || !pd->protoElements || e.protoIndex >= pd->classDef->w[OB_CDEF_PROTOS]) continue;
    const OB_PROTOTYPE* p = pd->protoElements[e.protoIndex].proto;
    if (!p) continue;
    // a. events and functions apart
    if (((p->bits & kEventBit) != 0) != (call->event != 0)) continue;
    // b. the name
    const auto* s = static_cast<const OB_TYPEDEF*>(pg->typeSection);
    const char16_t* name = s ? conpool_text(s->names, p->name) : nullptr;
    if (!name || kvp::text::lstrcmpi(name, call->name) != 0) {
      if (status == OB_SRCH_FOUND) status = OB_SRCH_NO_NAME;
      continue;
    }
    // c. access
    const std::int32_t access = boundPseudo && pg == c->systemGroup ? 0 : static_cast<std::int32_t>(call->access);
    if (!ob_is_class_member_accessable(c, (p->bits >> 12) & 3, access, pg != g ? 1 : 0, 0)) {
      if (status == OB_SRCH_FOUND || status == OB_SRCH_NO_NAME) status = OB_SRCH_ACCESS;
      continue;
    }
    // d. too few arguments for the parameters
    const std::uint32_t n = p->bits & 0xFF;
    // One parameter too many is let through, since the last may be a variable list that takes
    // nothing: with 1 argument, 2 parameters go on and 3 stop. Signed arithmetic keeps n = 0 from
    // wrapping.
    if (static_cast<std::int64_t>(n) - 1 > static_cast<std::int64_t>(a)) {
      if (status == OB_SRCH_FOUND || status == OB_SRCH_NO_NAME || status == OB_SRCH_ACCESS) status = OB_SRCH_ARG_COUNT;
      continue;
    }
    // e. rank argument by argument
    bool variadic = false, better = n == 0 && a == 0, exact = true, rejected = false, aheadOfBest = false;
    std::uint32_t i = 0;
    for (; i < n && i < a; ++i) {
      OB_PROTO_ARG param{};
      if (!proto_arg(pg, *p, i, &param)) {
        rejected = true;
        if (status != OB_SRCH_NOT_ASSIGNABLE && status != OB_SRCH_REF_TYPE && status != OB_SRCH_REF_DESCENDANT) {
          status = OB_SRCH_ARG_TYPE;
        }
        break;
      }
      const OB_MATCH_ARG& arg = *args[i];
      const std::uint16_t mode = (param.flags >> 1) & 3;
      std::uint16_t rank = OB_RANK_REJECT;
      bool resolved = false;
      if (mode == OB_PASS_VARLIST) {
        rank = OB_RANK_VARLIST;
        variadic = true;
      } else if (mode != OB_PASS_REF) {
        rank = arg_rank(c, arg, pg, param, &resolved);
      } else if (!arg.assignable) {
        status = OB_SRCH_NOT_ASSIGNABLE;
      } else {
        rank = arg_rank(c, arg, pg, param, &resolved);
        const bool boundsFree = name_is_one_of(name, {u"lowerBound", u"upperBound", u"setNull"});
        if (rank == 0 && arg.array && !boundsFree) {
          rank = bound_rank(pg, param, arg, boundMode);
        } else if (rank == OB_RANK_ANY) {
          if (c->mode == 3 && !boundsFree) {
            status = OB_SRCH_REF_TYPE;
            rank = OB_RANK_REJECT;
          }
        } else if (arg.category == OB_MATCH_OBJECT && rank >= OB_RANK_DESCENDANT) {
          // OB_RANK_REJECT is also above OB_RANK_DESCENDANT, so unrelated classes come here too.
          // An unresolved class keeps its plain reject and ends as OB_SRCH_ARG_TYPE.
          if (arg.array) {
            status = OB_SRCH_REF_TYPE;
            rank = OB_RANK_REJECT;
          } else if (resolved) {
            status = OB_SRCH_REF_DESCENDANT;
            rank = OB_RANK_REJECT;
          }
        } else if (arg.category != OB_MATCH_OBJECT && rank != 0) {
          // A long for an integer reference ranks 6 and is refused here; by value it would pass.
          status = OB_SRCH_REF_TYPE;
          rank = OB_RANK_REJECT;
        }
      }
      // Ranks compare from the left. Until one position is ahead, a worse rank ends the candidate;
      // after that later positions no longer matter. With two integers, ranks (0, 5) beat (2, 0).
      if (!aheadOfBest && rank != OB_RANK_REJECT && rank > bestRanks[i]) rank = OB_RANK_REJECT;
      if (rank == OB_RANK_REJECT) {
        rejected = true;
        if (status != OB_SRCH_NOT_ASSIGNABLE && status != OB_SRCH_REF_TYPE && status != OB_SRCH_REF_DESCENDANT) {
          status = OB_SRCH_ARG_TYPE;
        }
        break;
      }
      current[i] = rank;
      if (rank < bestRanks[i]) {
        better = true;
        aheadOfBest = true;
      }
      if (rank != 0) exact = false;
    }
    if (rejected) continue;
    // f. a variable list that takes no argument
    if (a < n) {
      // Here a is n - 1 and i equals a, so this is the last parameter.
      OB_PROTO_ARG param{};
      if (proto_arg(pg, *p, i, &param) && ((param.flags >> 1) & 3) == OB_PASS_VARLIST) variadic = true;
    }
    // g. the count must fit
    if (!variadic && a != n) {
      status = OB_SRCH_ARG_COUNT;
      continue;
    }
    const std::uint32_t ranked = n < a ? n : a;
    if (better) {
      best = static_cast<std::int32_t>(slot);
      for (std::uint32_t k = 0; k < ranked; ++k) bestRanks[k] = current[k];
      // Arguments beyond the parameters belong to the variable list and get its rank, so a later
      // candidate with real parameters there can win.
      for (std::uint32_t k = ranked; k < a; ++k) bestRanks[k] = OB_RANK_VARLIST;
      if (status == OB_SRCH_AMBIGUOUS) status = OB_SRCH_FOUND;
      // All ranks are 0, which no later slot can beat.
      if (exact) break;
    } else if (variadic) {
      // A variable list that only equals the best is passed over without a tie. It is taken when
      // nothing was chosen yet, as in a call without arguments.
      if (best == -1) {
        best = static_cast<std::int32_t>(slot);
        for (std::uint32_t k = 0; k < ranked; ++k) bestRanks[k] = current[k];
        for (std::uint32_t k = ranked; k < a; ++k) bestRanks[k] = OB_RANK_VARLIST;
      }
    } else {
      // Equal in every position: the earlier slot stays chosen.
      status = OB_SRCH_AMBIGUOUS;
      if (best == -1) best = -2;
    }
  }
  if (best < 0 && status == OB_SRCH_FOUND) status = OB_SRCH_NO_NAME;
  if (ranks != inlineRanks) {
    ob_free_memory(c, ranks);
    ob_free_memory(c, args);
  }
  return finish(best);
}

}  // extern "C"
