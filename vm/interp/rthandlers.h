#pragma once
// The opcode handlers of the control-flow, stack and push families, and the
// handler of every opcode whose family is not built yet.
#include <cstdint>
#include <cstring>

#include "vm/interp/rtengine.h"

namespace kvvm::rt {

#define KV_HANDLER(name) \
  std::uint32_t name(ob_this* run, const std::uint16_t* ip, ob_this* stack, OT_EXPR_SLOT* result, std::int32_t)

KV_HANDLER(sm_not_built);
KV_HANDLER(sm_obsolete);
// The embedded-SQL opcodes: the handler the SQL run time installs when it is
// part of the program, else the handler of an opcode not built.
KV_HANDLER(sm_sql);
// Control flow and stack.
KV_HANDLER(sm_return);
KV_HANDLER(sm_store_return_val);
KV_HANDLER(sm_jumptrue);
KV_HANDLER(sm_jumpfalse);
KV_HANDLER(sm_jump);
KV_HANDLER(sm_halt);
KV_HANDLER(sm_breakpoint);
KV_HANDLER(sm_pop);
KV_HANDLER(sm_free);
KV_HANDLER(sm_pop_pop);
KV_HANDLER(sm_pop_free);
KV_HANDLER(sm_free_pop);
KV_HANDLER(sm_free_free);
KV_HANDLER(sm_pop_n_times);
KV_HANDLER(sm_free_node_n);
KV_HANDLER(sm_free_ref_pak_n);
KV_HANDLER(sm_free_inv_meth_args);
// Pushes.
KV_HANDLER(sm_push_result);
KV_HANDLER(sm_push_var);        // local, shared, global and argument places by sharing
KV_HANDLER(sm_push_var_inline);  // the DOUBLE, DEC and LONGLONG members
KV_HANDLER(sm_push_var_any);
KV_HANDLER(sm_push_var_lv);
KV_HANDLER(sm_push_var_rp);
KV_HANDLER(sm_push_argref_packet);  // SM_PUSH_LOCAL_ARGREF_LV and _RP
KV_HANDLER(sm_push_const_short);    // INT, UINT, BYTE, BOOL
KV_HANDLER(sm_push_const_long);     // LONG, ULONG, FLOAT
KV_HANDLER(sm_push_const_inline);   // DOUBLE, LONGLONG, DEC
KV_HANDLER(sm_push_const_ptr);      // STRING, DATE, TIME
KV_HANDLER(sm_push_const_enum);
KV_HANDLER(sm_push_const_ref);
KV_HANDLER(sm_push_null);
KV_HANDLER(sm_push_this);
KV_HANDLER(sm_push_parent);
KV_HANDLER(sm_push_nth_parent);
KV_HANDLER(sm_push_primary);
KV_HANDLER(sm_push_func_class);
// Try, catch, throw and gosub.
KV_HANDLER(sm_push_try);
KV_HANDLER(sm_pop_try);
KV_HANDLER(sm_catch_exception);
KV_HANDLER(sm_throw_exception);
KV_HANDLER(sm_gosub);
KV_HANDLER(sm_return_sub);
// Arrays, indexes and concatenation.
KV_HANDLER(sm_transform_to_bounded);    // BOUNDED, UNBOUNDED and ANY to bounded
KV_HANDLER(sm_transform_to_unbounded);  // BOUNDED, UNBOUNDED and ANY to unbounded
KV_HANDLER(sm_build_arraylist);         // unbounded and bounded
KV_HANDLER(sm_index);                   // the index family
KV_HANDLER(sm_calc_array_bound);        // unbounded and simple
KV_HANDLER(sm_calc_complex_array_bound);
KV_HANDLER(sm_array_bound_info);
KV_HANDLER(sm_bound);                   // lower and upper
KV_HANDLER(sm_cat);                     // strings and blobs
KV_HANDLER(sm_dup_stacked_lvalue);
// Assignment, compound assignment, increment and decrement.
KV_HANDLER(sm_assign);
KV_HANDLER(sm_compound_assign);
KV_HANDLER(sm_step);
KV_HANDLER(sm_step_any);  // INCR_ANY and DECR_ANY
// Arithmetic, logic and destroy.
KV_HANDLER(sm_arith);  // the typed and any members of add, subtract, multiply, divide, power and negate
KV_HANDLER(sm_logic);  // the typed and, or and not
KV_HANDLER(sm_destroy);
KV_HANDLER(sm_logic_any);  // AND_ANY, OR_ANY, NOT_ANY
KV_HANDLER(sm_compare);    // the typed and any comparisons
KV_HANDLER(sm_convert);    // the numeric conversions and the room-to-record opcodes
KV_HANDLER(sm_cnv_text);   // strings to characters and character arrays, and back
KV_HANDLER(sm_cnv_any);    // conversions from any

// The intrinsic functions.
KV_HANDLER(sm_intrinsic_unary);  // Int, Abs, Ceiling, the functions of doubles, Fact, IntHigh, IntLow, IsValid, Pi, Rand
KV_HANDLER(sm_intrinsic_text);   // Asc, Blob, IsDate, IsNull, IsNumber, IsTime, Len, Lower, Upper
KV_HANDLER(sm_intrinsic_pair);   // the Mod, Min and Max members
KV_HANDLER(sm_intrinsic_any);    // ABS_ANY, CEILING_ANY, MOD_ANY, MIN_ANY, MAX_ANY
// Copies, the discard of a value, and embedded groups.
KV_HANDLER(sm_copy_instance);  // arrays and structures
KV_HANDLER(sm_copy_value);     // the constant, lvalue and expression copies
KV_HANDLER(sm_lvalue_expr);
KV_HANDLER(sm_enter_embedded);
KV_HANDLER(sm_exit_embedded);
KV_HANDLER(sm_call);  // object, class and event calls
// The call opcode's second half once its call was made: the finished
// call's result moved into the run's result slot as the opcode moves it.
std::uint32_t take_call_result(std::uint16_t opcode, ob_this* stack, OT_EXPR_SLOT* result);
// A whole number or a boolean, not an array: a value the return slot and a
// call's result slot take as it stands (a text, a date or a blob may be
// copied on the way, a real is checked for overflow, a double, longlong or
// decimal moves into a room of its own).
inline bool whole_word(const OT_DATA_NODE& n) {
  switch (n.type) {
    case OT_INTEGER: case OT_LONG: case OT_BOOLEAN: case OT_UINT: case OT_ULONG: case OT_BYTE:
      return !ot_is_array(&n);
    default:
      return false;
  }
}
// What SM_STORE_RETURN_VAL hands to the return slot as it stands: a whole
// word, a null or an array.
inline bool returns_as_is(const OT_DATA_NODE& n) { return whole_word(n) || ot_is_array(&n) || ot_is_null(&n); }
// Whether a call opcode takes the record as it stands or by its type (not
// as a double, a decimal, a longlong or an any).
constexpr bool takes_record(std::uint16_t opcode) {
  return opcode != 333 && opcode != 447 && opcode != 539 && opcode != 540 && opcode != 334 && opcode != 446;
}
// take_call_result with its common case inline: a whole word the routine
// returned, for a call opcode that takes_record (byRecord, known before).
// The common case alone: false, with nothing done, for any other.
inline bool take_whole_result(bool byRecord, ob_this* stack, OT_EXPR_SLOT* result) {
  kvvm::ot::SessionState& st = kvvm::ot::state(stack);
  OT_EXPR_SLOT* from = st.callResult;
  if (from && st.returnSet && byRecord && whole_word(from->node)) [[likely]] {
    st.returnSet = 0;
    result->node = from->node;
    result->groupId = from->groupId;
    from->node.value = 0;
    return true;
  }
  return false;
}
inline std::uint32_t take_result(std::uint16_t opcode, bool byRecord, ob_this* stack, OT_EXPR_SLOT* result) {
  if (take_whole_result(byRecord, stack, result)) [[likely]]
    return 1;
  return take_call_result(opcode, stack, result);
}
KV_HANDLER(sm_create);  // by a class name or a class word of the current group
KV_HANDLER(sm_create_using);
KV_HANDLER(sm_dot_value);  // DOT, DOT_DOUBLE, DOT_LONGLONG, DOT_DEC, DOT_ANY
KV_HANDLER(sm_dot_lv);
KV_HANDLER(sm_dot_fld_update_index_rp);

#undef KV_HANDLER

void install_sql_opcodes(SM_HANDLER handler);

// The inline room of a slot read and written as a value of a type.
template <typename T>
T room_of(const OT_EXPR_SLOT* t) {
  T v;
  std::memcpy(&v, t->room, sizeof v);
  return v;
}
template <typename T>
void set_room(OT_EXPR_SLOT* t, const T& v) {
  std::memcpy(t->room, &v, sizeof v);
}

// An any operation's result of an inline type moves from its block into the
// slot's room; the block is freed.
void any_result_into_room(ob_this* run, OT_EXPR_SLOT* t);

constexpr SM_HANDLER handler_of(int opcode) {
  switch (opcode) {
    case 0: return sm_return;
    case 1: return sm_store_return_val;
    case 2: return sm_jumptrue;
    case 3: return sm_jumpfalse;
    case 4: return sm_jump;
    case 18: return sm_halt;
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 21:
    case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 450: case 451: case 452: case 453:
    case 454: case 455: return sm_sql;
    case 319: return sm_breakpoint;
    case 293: return sm_pop;
    case 294: return sm_free;
    case 296: return sm_pop_pop;
    case 297: return sm_pop_free;
    case 298: return sm_free_pop;
    case 299: return sm_free_free;
    case 315: return sm_pop_n_times;
    case 316: return sm_free_node_n;
    case 438: return sm_free_ref_pak_n;
    case 459: return sm_free_inv_meth_args;
    case 41: case 42: case 43: case 46: case 284: case 292: case 327: case 328: case 329: case 330:
    case 331: case 332: case 366: case 367: case 368: case 421: case 436: case 437: case 536: case 537:
    case 538: return sm_obsolete;
    case 295: return sm_push_result;
    case 30: case 31: case 47: case 48: case 49: return sm_push_var;
    case 335: case 336: case 337: case 338: case 339: case 340: case 341: case 342: case 343: case 344:
    case 512: case 513: case 514: case 515: case 516: return sm_push_var_inline;
    case 370: case 371: case 372: case 373: case 374: return sm_push_var_any;
    case 285: case 286: case 287: case 289: return sm_push_var_lv;
    case 425: case 426: case 422: case 424: return sm_push_var_rp;
    case 288: case 423: return sm_push_argref_packet;
    case 50: case 51: case 547: case 60: return sm_push_const_short;
    case 52: case 53: case 55: return sm_push_const_long;
    case 56: case 511: case 54: return sm_push_const_inline;
    case 59: case 58: case 57: return sm_push_const_ptr;
    case 61: return sm_push_const_enum;
    case 32: return sm_push_const_ref;
    case 460: return sm_push_null;
    case 33: return sm_push_this;
    case 34: return sm_push_parent;
    case 466: return sm_push_nth_parent;
    case 35: return sm_push_primary;
    case 444: return sm_push_func_class;
    case 485: return sm_push_try;
    case 486: return sm_pop_try;
    case 487: return sm_catch_exception;
    case 488: return sm_throw_exception;
    case 489: return sm_gosub;
    case 490: return sm_return_sub;
    case 427: case 429: case 458: return sm_transform_to_bounded;
    case 428: case 430: case 457: return sm_transform_to_unbounded;
    case 434: case 435: return sm_build_arraylist;
    case 40: case 323: case 543: case 324: case 391: case 320: case 325: case 546: case 326: case 392: case 291:
    case 449: return sm_index;
    case 431: case 432: return sm_calc_array_bound;
    case 433: return sm_calc_complex_array_bound;
    case 439: return sm_array_bound_info;
    case 440: case 441: return sm_bound;
    case 125: case 126: return sm_cat;
    case 281: return sm_dup_stacked_lvalue;
    case 127: case 128: case 129: case 573: case 130: case 131: case 132: case 133: case 134: case 135: case 136:
    case 137: case 138: case 139: case 140: case 345: case 517: return sm_assign;
    case 260: case 261: case 574: case 262: case 263: case 264: case 265: case 266: case 519:
    case 267: case 268: case 575: case 269: case 270: case 271: case 272: case 273: case 520:
    case 274: case 275: case 576: case 276: case 277: case 278: case 279: case 280: case 521: return sm_compound_assign;
    case 246: case 247: case 571: case 248: case 249: case 250: case 251: case 252: case 522:
    case 253: case 254: case 572: case 255: case 256: case 257: case 258: case 259: case 523: return sm_step;
    case 442: case 443: return sm_step_any;
    case 36: case 37: case 38: return sm_logic;
    case 17: return sm_destroy;
    case 387: case 388: case 389: return sm_logic_any;
    case 282: case 283: return sm_compare;
    case 317: case 545: case 363: return sm_convert;
    case 162: case 163: case 164: case 165: case 465: return sm_cnv_text;
    case 346: case 347: case 555: case 348: case 349: case 350: case 351: case 352: case 544: case 353: case 354:
    case 355: case 356: case 357: case 358: case 359: case 360: case 361: case 362: return sm_cnv_any;
    case 393: case 394: case 395: case 525: case 472: case 398: case 399: case 400: case 401: case 402: case 403:
    case 408: case 411: case 412: case 414: case 415: case 416: case 526: case 417: case 418: case 419:
      return sm_intrinsic_unary;
    case 396: case 397: case 404: case 405: case 406: case 407: case 409: case 410: case 413:
    case 420: return sm_intrinsic_text;
    case 467: case 468: case 469: case 533: case 470: case 475: case 476: case 477: case 534: case 478: case 480:
    case 481: case 482: case 535: case 483: return sm_intrinsic_pair;
    case 473: case 474: case 471: case 479: case 484: return sm_intrinsic_any;
    case 300: case 301: return sm_copy_instance;
    case 302: case 518: case 303: case 304: case 305: case 306: case 307: case 308: case 524: case 309: case 310:
    case 311: case 312: case 313: case 314: case 461: case 318: case 541: case 364: return sm_copy_value;
    case 20: return sm_lvalue_expr;
    case 462: return sm_enter_embedded;
    case 463: return sm_exit_embedded;
    case 44: case 333: case 539: case 334: case 369: case 445: case 447: case 540: case 446: case 448: case 19:
      return sm_call;
    case 45: case 365: return sm_create;
    case 456: return sm_create_using;
    case 39: case 321: case 542: case 322: case 390: return sm_dot_value;
    case 290: return sm_dot_lv;
    case 464: return sm_dot_fld_update_index_rp;
    default:
      if ((opcode >= 83 && opcode <= 124) || (opcode >= 565 && opcode <= 570) || (opcode >= 505 && opcode <= 510) ||
          (opcode >= 375 && opcode <= 380))
        return sm_arith;
      if ((opcode >= 166 && opcode <= 245) || (opcode >= 577 && opcode <= 582) || (opcode >= 527 && opcode <= 532) ||
          (opcode >= 381 && opcode <= 386))
        return sm_compare;
      if ((opcode >= 62 && opcode <= 82) || (opcode >= 141 && opcode <= 161) || (opcode >= 491 && opcode <= 504) ||
          (opcode >= 548 && opcode <= 564 && opcode != 555))
        return sm_convert;
      return sm_not_built;
  }
}

}  // namespace kvvm::rt
