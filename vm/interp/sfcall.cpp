// Handlers of the call opcodes: the call is made through the dynamic-call
// operations and its result moved from the finished call's return slot into
// the run's result slot, which then holds the only reference to its data.
#include <bit>
#include <cfloat>
#include <cstring>

#include "vm/interp/rtdyncall.h"
#include "vm/interp/rthandlers.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/obinternal.h"
#include "vm/values/otargs.h"

namespace kvvm::rt {
namespace {

constexpr std::int32_t kOverflow = 20525;
constexpr std::uint32_t kLargestReal = 0x7F7FFFFFu;

enum class Move { Record, Double, LongLong, Decimal, ByType };

Move move_of(std::uint16_t opcode) {
  switch (opcode) {
    case 333:
    case 447:
      return Move::Double;
    case 539:
    case 540:
      return Move::LongLong;
    case 334:
    case 446:
      return Move::Decimal;
    case 369:
    case 448:
    case 19:
      return Move::ByType;
    default:
      return Move::Record;
  }
}

// The value in the result slot's room, null giving zero (a zero decimal has
// two fraction digits).
void move_inline(OT_EXPR_SLOT* result, const OT_EXPR_SLOT* from, std::uint16_t type, std::uint16_t groupId) {
  const bool null = !from || ot_is_null(&from->node);
  std::memset(result->room, 0, sizeof result->room);
  if (null && type == OT_DECIMAL) reinterpret_cast<SHDEC*>(result->room)->scale = 2;
  if (!null) {
    const void* data = ot_storage(&from->node) == OT_STORE_POINTER && from->node.value
                           ? ot_ptr<const void>(&from->node)
                           : static_cast<const void*>(from->room);
    std::memcpy(result->room, data, type == OT_DECIMAL ? 16 : 8);
  }
  result->node = {ot_word(result->room), static_cast<std::uint16_t>(0x0D00 | (null ? OT_STYLE_NULL : 0)), type};
  result->groupId = groupId;
}

bool is_largest_double(const OT_EXPR_SLOT* from) {
  if (!from || ot_is_null(&from->node)) return false;
  double d;
  const void* data = ot_storage(&from->node) == OT_STORE_POINTER && from->node.value
                         ? ot_ptr<const void>(&from->node)
                         : static_cast<const void*>(from->room);
  std::memcpy(&d, data, 8);
  return d == DBL_MAX;
}

}  // namespace

#define KV_HANDLER(name) \
  std::uint32_t name(ob_this* run, const std::uint16_t* ip, ob_this* s, OT_EXPR_SLOT* result, std::int32_t)

KV_HANDLER(sm_call) {
  (void)run;
  const std::uint16_t op = ip[0];
  const bool classCall = op == 445 || op == 447 || op == 540 || op == 446 || op == 448;
  if (op != 445 && op != 19 && ob_get_mode(s) == OB_MODE_MINIMAL) return 0;
  std::int32_t made;
  if (classCall) {
    auto* t = static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - 1;
    s->exprStackTop = t;
    made = ot_process_classcall(s, t->groupId, ot_ptr<void>(&t->node), t->node.type, ip[1], ip[2], ip[3]);
  } else if (op == 19) {
    OB_ENTER(s, 32, u"sf_eventcall");
    made = ot_process_eventcall(s, ip[1], ip[2], ip[3]);
  } else {
    made = ot_process_dotfunccall(s, static_cast<std::uint32_t>(ip[1]) | (static_cast<std::uint32_t>(ip[2]) << 16),
                                  ip[3], ip[4]);
  }
  if (made != 1) return 0;
  return take_call_result(op, s, result);
}

std::uint32_t take_call_result(std::uint16_t op, ob_this* s, OT_EXPR_SLOT* result) {
  std::uint16_t groupId = OB_NO_GROUP;
  OT_EXPR_SLOT* from = ot_get_call_result(s, &groupId);
  static constexpr OT_EXPR_SLOT kNone{{0, 0x0100, OT_VOID}, {}, OB_NO_GROUP, 0};
  const OT_EXPR_SLOT* r = from ? from : &kNone;
  Move move = move_of(op);
  const bool array = ot_is_array(&r->node);
  if (move == Move::ByType) {
    switch (array ? std::uint16_t{OT_VOID} : r->node.type) {
      case OT_DOUBLE:
        move = Move::Double;
        break;
      case OT_LONGLONG:
        move = Move::LongLong;
        break;
      case OT_DECIMAL:
        move = Move::Decimal;
        break;
      default:
        move = Move::Record;
        break;
    }
  }
  std::uint32_t answer = 1;
  switch (move) {
    case Move::Record:
      if (!array && r->node.type == OT_REAL && !ot_is_null(&r->node) && r->node.value == kLargestReal &&
          move_of(op) != Move::LongLong && move_of(op) != Move::Decimal) {
        // An overflowed real: the result slot is left unwritten.
        if (from) from->node.value = 0;
        return static_cast<std::uint32_t>(seams().raise_error(s, kOverflow));
      }
      result->node = r->node;
      result->groupId = groupId;
      break;
    case Move::Double:
      if (is_largest_double(r)) {
        answer = static_cast<std::uint32_t>(seams().raise_error(s, kOverflow));
        if (!answer || move_of(op) == Move::Double) {
          if (from) from->node.value = 0;
          return answer;
        }
      }
      move_inline(result, r, OT_DOUBLE, groupId);
      break;
    case Move::LongLong:
      move_inline(result, r, OT_LONGLONG, groupId);
      break;
    case Move::Decimal:
      move_inline(result, r, OT_DECIMAL, groupId);
      break;
    case Move::ByType:
      break;
  }
  if (from) from->node.value = 0;
  return answer;
}

}  // namespace kvvm::rt
