#pragma once
// What the list-view and tree-view built-ins share: texts of the session's
// storage, the case-free comparison of the label sorts, the fields of the
// item structures, variables passed by reference, the pointer's position.
#include <cstdint>
#include <string_view>

#include "platform/gdi/types.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/values/ottools.h"

struct ob_this;
class OB_OBJECT;

// A built-in that hands its call to one of the shared steps (the step may
// read the call c and the argument count n).
#define KV_VIEW_HANDLER(name, step)                                    \
  std::int32_t name(ob_this* s, [[maybe_unused]] std::uint32_t n) {      \
    kvvm::ctl::Call c(s);                                               \
    return step;                                                        \
  }

namespace kvvm::ctl::view {

std::size_t length(const char16_t* text);
// A copy of n units of the text, terminated, from the session's storage.
char16_t* dup_text(ob_this* s, const char16_t* text, std::size_t n);
// The C run-time's case-free comparison of wide texts.
std::int32_t fold_compare(const char16_t* a, const char16_t* b);
// A null value of type any.
OT_DATA_NODE null_any();

// The fields of a structure instance.
OT_DATA_NODE field(OB_OBJECT* o, std::uint32_t f);
std::int32_t int_field(ob_this* s, OB_OBJECT* o, std::uint32_t f);
bool bool_field(ob_this* s, OB_OBJECT* o, std::uint32_t f);
const char16_t* text_field(ob_this* s, OB_OBJECT* o, std::uint32_t f);
void set_bool(OB_OBJECT* o, std::uint32_t f, bool on);
void set_int(OB_OBJECT* o, std::uint32_t f, std::int32_t n);
void set_long(OB_OBJECT* o, std::uint32_t f, std::int32_t n);
void set_text(ob_this* s, OB_OBJECT* o, std::uint32_t f, std::u16string_view text);
// A copy of a Data value into a field, and a field's value copied into a
// Data value (which gives up its old one).
void set_data(ob_this* s, OB_OBJECT* o, std::uint32_t f, const OT_DATA_NODE& data);
void take_data(ob_this* s, OT_DATA_NODE* into, OB_OBJECT* o, std::uint32_t f);

// The structure instance a variable holds, null when none; the argument
// form marks the call null when there is none.
OB_OBJECT* structure(const sysfunc::Variable& v);
OB_OBJECT* structure_arg(Call& c);
// An integer (or, with a type, an enumerated value) stored into a variable.
void assign_int(ob_this* s, const sysfunc::Variable& v, std::int16_t value, std::uint16_t enumType);

// The position of the last message in the window's client area.
kvp::gdi::Point message_point(kvp::HWND w);
void redraw(kvp::HWND w);

}  // namespace kvvm::ctl::view
