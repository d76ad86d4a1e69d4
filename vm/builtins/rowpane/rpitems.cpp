// Reading and writing items of the Rowpane control, the data store and the
// Rowpane child: the typed getters, the string getters, SetItem and the
// edit control's text.
#include <cstring>
#include <string>

#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

// Column types of the engine.
enum : std::int32_t { kColString = 1, kColNumber = 2, kColDateTime = 3, kColDate = 4, kColTime = 5,
                      kColDecimal = 10, kColReal = 11, kColLong = 12, kColULong = 13 };
// The engine's code for an item that holds null. The getters test for it before they test for
// errors, because it is also a nonzero code and would otherwise raise one.
constexpr std::int32_t kNullItem = -6;

// Row, column, buffer and original flag of a getter, in script order.
struct ItemArgs {
  Engine e = nullptr;
  std::int32_t row = 0;
  std::int16_t column = 0;
  std::int16_t buffer = 0;
  std::int32_t original = 0;
  bool isNull = false;  // an argument was null (not: no engine)
};

// The reads must keep script order, as each takes the next argument. The engine is looked up
// between row and column because a column given by name can only be resolved with it. Buffer and
// original flag stay 0 when argc does not cover them.
ItemArgs item_args(ob_this* s, std::uint32_t argc) {
  ItemArgs a;
  std::int32_t n = 0;
  a.row = ot_get_longarg(s, &n);
  a.isNull = n != 0;
  a.e = fnrpGetEngine(s, receiver(s));
  std::int32_t columnNull = 0;
  a.column = fnrpGetColumnArg(s, a.e, &columnNull, 1);
  // Without an engine the column cannot be resolved, and that is not counted as a null argument.
  // Callers rely on the difference: fnGetItemNumber returns null for a null argument but -1
  // without an engine.
  if (a.e && columnNull) a.isNull = true;
  if (argc > 2) {
    a.buffer = static_cast<std::int16_t>(ot_get_simple_intarg(s, &n));
    // Added to the earlier result rather than stored over it, so a valid buffer does not hide a
    // null row or column.
    a.isNull = a.isNull || n;
  }
  if (argc > 3) {
    a.original = ot_get_simple_intarg(s, &n);
    a.isNull = a.isNull || n;
  }
  return a;
}

std::int32_t column_type(ob_this* s, const ItemArgs& a) {
  // -2 matches none of the column types, so if the type cannot be read the callers take their path
  // for a wrong type.
  std::int32_t type = -2;
  if (IKV_RP_ExternalFunctions* x = external(s, a.e)) x->GetColumnType(a.e, a.column, &type);
  return type;
}

bool numeric_column(std::int32_t t) {
  return t == kColNumber || t == kColDecimal || t == kColReal || t == kColLong || t == kColULong;
}

bool time_value(std::uint16_t type) { return type == OT_DATE || type == OT_TIME || type == OT_DATETIME; }

// The date getters: the column must be of the getter's own kind.
std::int32_t get_item_time(ob_this* s, std::uint32_t argc, std::int32_t kind) {
  // A kind other than date or time is returned as a datetime.
  const std::uint16_t resultType = kind == kColDate ? OT_DATE : kind == kColTime ? OT_TIME : OT_DATETIME;
  const ItemArgs a = item_args(s, argc);
  IKV_RP_SemanticFunctions* m = a.isNull ? nullptr : semantic(s, a.e);
  if (!m) {
    sf::return_null(s, resultType);
    return 1;
  }
  // The kinds must be equal, with no conversion between them. GetItemDate (4) on a datetime column
  // (3) raises the type error and returns a null date.
  if (column_type(s, a) != kind) {
    sf::raise(s, kErrItemType);
    sf::return_null(s, resultType);
    return 1;
  }
  SHTime t{};
  std::int32_t code = 0;
  m->GetItemDateTime(a.e, a.row, a.column, &t, a.buffer, a.original, &code);
  if (code == kNullItem) {
    sf::return_null(s, resultType);
    return 1;
  }
  // The error is raised but a value is still returned; t was cleared beforehand, so it is defined
  // even if the engine wrote nothing.
  if (code != 0) sf::raise(s, kErrBadRowColumn);
  sf::return_time(s, resultType, t);
  return 1;
}

// The string getters' forms: plain (no error for another column type),
// formatted with the column's display format, or raw.
enum class Form { Plain, Formatted, Unformatted };

// Works in two steps: the engine first reports the length of the text in the wanted form, then
// fills a buffer of that size. Both steps must use the same form, or the length would not fit the
// text.
std::int32_t get_item_text(ob_this* s, std::uint32_t argc, Form form) {
  const ItemArgs a = item_args(s, argc);
  IKV_RP_SemanticFunctions* m = a.isNull ? nullptr : semantic(s, a.e);
  IKV_RP_ExternalFunctions* x = m ? external(s, a.e) : nullptr;
  const bool strict = form != Form::Plain;
  if (a.isNull) {
    sf::return_null(s, OT_STRING);
    return 1;
  }
  // A missing engine gives an empty string, while a null argument gave null above. The order of
  // these two checks matters, since x is null in both cases.
  if (!x) {
    sf::return_text(s, u"");
    return 1;
  }
  if (column_type(s, a) != kColString) {
    // The plain getter returns an empty string for a column of another type without an error; the
    // other two forms raise one and return the same empty string.
    if (strict) sf::raise(s, kErrItemType);
    sf::return_text(s, u"");
    return 1;
  }
  std::int32_t length = 0;
  switch (form) {
    case Form::Plain: x->GetItemStringAlloc(a.e, a.row, a.column, a.buffer, a.original, &length); break;
    case Form::Formatted: x->GetItemFormattedStringAlloc(a.e, a.row, a.column, a.buffer, a.original, &length); break;
    case Form::Unformatted:
      x->GetItemUnformattedStringAlloc(a.e, a.row, a.column, a.buffer, a.original, &length);
      break;
  }
  // A negative length is itself the result code and the second step is skipped. With -6 the getter
  // returns null; another negative value raises an error in the strict forms.
  std::int32_t code = length;
  std::u16string text;
  if (length >= 0) {
    // One unit more than the length leaves space for the terminating zero. For a length of 5 the
    // buffer has 6 units and the engine is told 6.
    text.assign(static_cast<std::size_t>(length) + 1, u'\0');
    code = 0;
    char16_t* t = text.data();
    const std::int32_t room = length + 1;
    switch (form) {
      case Form::Plain: m->GetItemString(a.e, a.row, a.column, t, room, a.buffer, a.original, &code); break;
      case Form::Formatted:
        m->GetItemFormattedString(a.e, a.row, a.column, t, room, a.buffer, a.original, &code);
        break;
      case Form::Unformatted:
        m->GetItemUnformattedString(a.e, a.row, a.column, t, room, a.buffer, a.original, &code);
        break;
    }
    // Cuts the text at its first zero, which drops the terminator and the unused rest if the
    // engine wrote less than it announced.
    text.resize(sf::text_length(text.c_str()));
  }
  if (code == kNullItem) {
    sf::return_null(s, OT_STRING);
    return 1;
  }
  if (code != 0 && strict) sf::raise(s, kErrBadRowColumn);
  sf::return_text(s, text);
  return 1;
}

}  // namespace

extern "C" {

// Makes the routine in the unnamed namespace callable from outside, with the kind chosen by the
// caller.
std::int32_t fnrpGetItemDateTimeOfKind(ob_this* s, std::uint32_t argc, std::int32_t kind) {
  return get_item_time(s, argc, kind);
}

std::int32_t fnGetItemDate(ob_this* s, std::uint32_t argc) { return get_item_time(s, argc, kColDate); }
std::int32_t fnGetItemDateTime(ob_this* s, std::uint32_t argc) { return get_item_time(s, argc, kColDateTime); }
std::int32_t fnGetItemTime(ob_this* s, std::uint32_t argc) { return get_item_time(s, argc, kColTime); }

std::int32_t fnGetItemNumber(ob_this* s, std::uint32_t argc) {
  const ItemArgs a = item_args(s, argc);
  if (a.isNull) {
    sf::return_null(s, OT_DOUBLE);
    return 1;
  }
  IKV_RP_SemanticFunctions* m = semantic(s, a.e);
  // Returned as it stands when there is no engine or the column is not numeric. Null is kept for a
  // null argument and a null item.
  double value = -1.0;
  if (m) {
    if (!numeric_column(column_type(s, a))) {
      sf::raise(s, kErrItemType);
    } else {
      std::int32_t code = 0;
      m->GetItemNumber(a.e, a.row, a.column, &value, a.buffer, a.original, &code);
      if (code == kNullItem) {
        sf::return_null(s, OT_DOUBLE);
        return 1;
      }
      if (code != 0) sf::raise(s, kErrBadRowColumn);
    }
  }
  sf::return_double(s, value);
  return 1;
}

std::int32_t fnGetItemDecimal(ob_this* s, std::uint32_t argc) {
  const ItemArgs a = item_args(s, argc);
  IKV_RP_SemanticFunctions* m = a.isNull ? nullptr : semantic(s, a.e);
  // Unlike fnGetItemNumber, a missing engine gives null here, the same as a null argument.
  if (!m) {
    sf::return_dec(s, nullptr);
    return 1;
  }
  if (!numeric_column(column_type(s, a))) {
    sf::raise(s, kErrItemType);
    sf::return_dec(s, nullptr);
    return 1;
  }
  SHDEC d{};
  const char16_t zero[] = u"0.00";
  // Gives the decimal a valid value before the call, because it is returned even when the engine
  // reports a bad row or column.
  shAsciiToDec(&d, zero);
  std::int32_t code = 0;
  m->GetItemDecimal(a.e, a.row, a.column, &d, a.buffer, a.original, &code);
  if (code == kNullItem) {
    sf::return_dec(s, nullptr);
    return 1;
  }
  if (code != 0) sf::raise(s, kErrBadRowColumn);
  sf::return_dec(s, &d);
  return 1;
}

std::int32_t fnGetItemString(ob_this* s, std::uint32_t argc) { return get_item_text(s, argc, Form::Plain); }
std::int32_t fnGetItemFormattedString(ob_this* s, std::uint32_t argc) {
  return get_item_text(s, argc, Form::Formatted);
}
std::int32_t fnGetItemUnformattedString(ob_this* s, std::uint32_t argc) {
  return get_item_text(s, argc, Form::Unformatted);
}

// The value argument must suit the column's type. It is converted to the C type the column needs
// and handed over by address, with kind telling the engine what the address points to.
std::int32_t fnrpSetItem(ob_this* s, std::uint32_t) {
  std::int32_t n = 0;
  const std::int32_t row = ot_get_longarg(s, &n);
  bool isNull = n != 0;
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t columnNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &columnNull, 1);
  OT_DATA_NODE* v = nullptr;
  // The value is read only if the column was resolved. Otherwise v stays null and the call ends in
  // null, or in -1 without an engine.
  if (!columnNull) v = ot_get_next_evaled_arg(s);
  if (e && columnNull) isNull = true;
  if (isNull) {
    set_int(s, 0, true);
    return 1;
  }
  IKV_RP_SemanticFunctions* m = semantic(s, e);
  if (!m || !v || ot_is_array(v)) {
    set_int(s, -1);
    return 1;
  }
  // column_type looks at the engine and the column only; the other members just fill the
  // structure.
  const std::int32_t type = column_type(s, {e, row, column, 0, 0, false});
  const bool valueNull = ot_is_null(v);
  // Stays 0 if value and column do not go together, such as a string for a number column. The
  // engine is then not called and the result is -1.
  std::int32_t kind = 0;
  // The value forms, alive until the engine call returns.
  std::u16string text;
  double d = 0;
  float f = 0;
  std::int32_t l = 0;
  std::uint32_t u = 0;
  SHDEC dec{};
  SHTime t{};
  // Stays a null pointer for a null value while kind is still set, which is how a null of the
  // right type reaches the engine.
  const void* value = nullptr;
  if (type == kColString && v->type == OT_STRING) {
    kind = 1;
    if (!valueNull) {
      const char16_t* p = sf::text_of(s, v);
      text = p ? p : u"";
      value = text.c_str();
    }
  } else if (numeric_column(type) && sf::is_number_type(v->type)) {
    // The column's own type becomes the kind, so each case below must fill the variable of exactly
    // that type. An integer 7 for a long column (12) is stored in l and sent as kind 12 with the
    // address of l.
    kind = type;
    if (!valueNull) {
      switch (type) {
        case kColNumber: d = ot_convert_to_double(s, v); value = &d; break;
        case kColReal: f = ot_convert_to_float(s, v); value = &f; break;
        case kColLong: l = ot_convert_to_long(s, v); value = &l; break;
        case kColULong: u = ot_convert_to_ulong(s, v); value = &u; break;
        default: {
          SHDEC* made = ot_convert_to_dec(s, v);
          if (made) {
            dec = *made;
            // The conversion returns an allocated decimal. Its contents are copied to dec first,
            // so the block can be released before the engine call.
            kvvm::ot::free_block(s, made);
          }
          value = &dec;
        }
      }
    }
  } else if ((type == kColDateTime || type == kColDate || type == kColTime) && time_value(v->type)) {
    // Date, time and datetime columns are all written as a datetime, since an SHTime holds the
    // value in each case. A date value for a time column passes this check too.
    kind = kColDateTime;
    if (!valueNull) {
      t = sf::time_of(s, v);
      value = &t;
    }
  }
  std::int32_t result = -1;
  if (kind) {
    std::int32_t code = -1;
    m->SetItem(e, kind, row, column, 0, value, &code);
    result = one_or_minus(code);
  }
  set_int(s, result);
  return 1;
}

// Without an engine the result is an empty string; this getter has no arguments and never returns
// null.
std::int32_t fnGetText(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  IKV_RP_SemanticFunctions* m = semantic(s, e);
  IKV_RP_ExternalFunctions* x = m ? external(s, e) : nullptr;
  std::u16string text;
  if (x) {
    // An empty edit text is not read.
    text = measured_text(
        [&](std::int32_t* n) {
          x->GetTextLength(e, n);
          if (*n == 0) *n = -1;
        },
        [&](char16_t* t, std::int32_t room, std::int32_t* code) { m->GetText(e, t, room, code); });
  }
  sf::return_text(s, text);
  return 1;
}

std::int32_t fnSetText(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const char16_t* text = sf::string_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = -1;
  // A null text is not passed on: the engine call is skipped and the result is null. An empty
  // string is passed on like other text.
  if (IKV_RP_SemanticFunctions* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    m->SetText(e, text ? text : u"", &code);
    result = one_or_minus(code);
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnAcceptText(ob_this* s, std::uint32_t) {
  return engine_int(
      s, [](IKV_RP_SemanticFunctions& m, Engine e, std::int32_t* code) { m.AcceptText(e, code); }, one_or_minus, 1);
}

std::int32_t fnGetValue(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t columnNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &columnNull, 1);
  std::int32_t n = 0;
  const std::int32_t index = ot_get_intarg(s, &n);
  // As in item_args, an unresolved column counts as null only when there is an engine. A null
  // index counts in either case.
  const bool isNull = (e && columnNull) || n;
  if (isNull) {
    sf::return_null(s, OT_STRING);
    return 1;
  }
  IKV_RP_SemanticFunctions* m = semantic(s, e);
  IKV_RP_ExternalFunctions* x = m ? external(s, e) : nullptr;
  std::u16string text;
  if (x) {
    text = measured_text(
        [&](std::int32_t* length) {
          // The engine reports this length in 16 bits while measured_text expects 32, hence the
          // step through l. It starts at -1 so that a call that sets nothing does not look like a
          // valid length.
          std::int16_t l = -1;
          x->GetValueLength(e, column, index, &l);
          *length = l;
        },
        [&](char16_t* t, std::int32_t room, std::int32_t* code) { m->GetValue(e, column, index, t, room, code); });
  }
  sf::return_text(s, text);
  return 1;
}

std::int32_t fnSetValue(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t columnNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &columnNull, 1);
  std::int32_t n = 0;
  const std::int32_t index = ot_get_intarg(s, &n);
  bool isNull = (e && columnNull) || n;
  const char16_t* value = nullptr;
  // The value comes last in the script's order, after column and index, and is read only if the
  // column was resolved.
  if (!columnNull) {
    bool valueNull = false;
    value = sf::string_arg(s, &valueNull);
    isNull = isNull || valueNull;
  }
  std::int32_t result = -1;
  if (IKV_RP_SemanticFunctions* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    // The engine takes the value before the index, the reverse of the script's order.
    m->SetValue(e, column, value ? value : u"", index, &code);
    result = one_or_minus(code);
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnClearValues(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t columnNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &columnNull, 1);
  // A null or unknown column gives null, but a missing engine gives -1.
  const bool isNull = e && columnNull;
  std::int32_t result = -1;
  if (IKV_RP_SemanticFunctions* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    m->ClearValues(e, column, &code);
    result = one_or_minus(code);
  }
  set_int(s, result, isNull);
  return 1;
}

}  // extern "C"
