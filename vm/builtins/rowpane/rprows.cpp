// Current row and column, column attributes, rows and buffers, row
// identifiers and item status, find, filter and sort of the Rowpane control,
// the data store and the Rowpane child.
#include <string>

#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

using Sem = IKV_RP_SemanticFunctions;

// Room for a column name written back by FindRequired, terminator included.
constexpr std::int32_t kNameRoom = 1024;

// Buffers travel to the engine as 16-bit numbers, so the argument word is narrowed here for all
// callers.
std::int16_t buffer_arg(ob_this* s, bool* isNull) { return static_cast<std::int16_t>(word_arg(s, isNull)); }

// Keeps null and empty apart: a null argument gives a null pointer and raises the flag, and a
// missing text pointer without the null mark gives an empty string. The flag is raised but not
// lowered, so one flag can collect the nulls of several arguments.
const char16_t* text_arg(ob_this* s, bool* isNull) {
  std::int32_t n = 0;
  const auto* t = static_cast<const char16_t*>(ot_get_valptr_arg(s, &n));
  if (n) *isNull = true;
  return n ? nullptr : (t ? t : u"");
}

// Shared body of RowsCopy and RowsMove. All seven arguments are fetched in the script's order
// before anything is checked, because each fetch takes the next argument.
std::int32_t rows_copy_move(ob_this* s, bool copy) {
  bool isNull = false;
  const std::int32_t start = long_arg(s, &isNull);
  const std::int32_t end = long_arg(s, &isNull);
  const std::int16_t sourceBuffer = buffer_arg(s, &isNull);
  bool targetNull = false;
  OB_OBJECT* target = object_arg(s, &targetNull);
  isNull = isNull || targetNull;
  const std::int32_t before = long_arg(s, &isNull);
  const std::int16_t targetBuffer = buffer_arg(s, &isNull);
  // A missing target raises the null-object error and comes before the null check, so it is
  // reported even if another argument is null too. A result is set all the same.
  if (!target) {
    sf::raise(s, kErrNullObject);
    set_int(s, -1, isNull);
    return 1;
  }
  if (isNull) {
    set_int(s, 0, true);
    return 1;
  }
  Engine e = fnrpGetEngine(s, receiver(s));
  Engine other = fnrpGetEngine(s, target);
  std::int32_t result = -1;
  // Both ends need an engine handle: without the target's, the source's interface isn't even asked
  // for and the result stays -1.
  if (Sem* m = other ? semantic(s, e) : nullptr) {
    std::int32_t code = -1;
    // The engine has one entry for both operations; 2 selects copy and 1 selects move.
    m->RowsMove(e, start, end, sourceBuffer, other, before, targetBuffer, copy ? 2 : 1, &code);
    result = one_or_minus(code);
  }
  set_int(s, result);
  return 1;
}

// The row counts: 0 without an engine handle.
template <typename Call>
std::int32_t count_of(ob_this* s, Call call) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t count = 0;
  // The count is preset, so a missing engine yields 0 and not a failure code.
  if (Sem* m = semantic(s, e)) call(*m, e, &count);
  set_long(s, count);
  return 1;
}

// SetFilter and SetSort: a null text asks the engine for the criteria.
template <typename Call>
std::int32_t set_criteria(ob_this* s, std::int32_t withoutEngine, Call call) {
  bool isNull = false;
  // The null flag isn't consulted afterwards: a null text goes on to the engine as a null pointer,
  // which differs from the empty string that clears nothing by itself here.
  const char16_t* text = text_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  // The caller chooses the answer for a missing handle. A handle whose interface can't be had
  // gives -1 in either case.
  std::int32_t result = e ? -1 : withoutEngine;
  if (Sem* m = semantic(s, e)) {
    std::int32_t code = -1;
    call(*m, e, text, &code);
    result = one_or_minus(code);
  }
  set_int(s, result);
  return 1;
}

// A column attribute's setter: the column, then (only for a column) the
// text; 1/-1, -1 without an engine handle, null for a null argument.
template <typename Call>
std::int32_t set_column_text(ob_this* s, Call call) {
  // The engine is looked up before the arguments because reading a column argument needs its
  // handle.
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t columnNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &columnNull, 1);
  // A column that can't be resolved counts as null only when there is an engine; without one the
  // result is a plain -1.
  bool isNull = e && columnNull;
  const char16_t* text = nullptr;
  if (!columnNull) text = text_arg(s, &isNull);
  std::int32_t result = -1;
  // A null in either argument leaves the engine uncalled, so a null text can't change the
  // attribute.
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    call(*m, e, column, text, &code);
    result = one_or_minus(code);
  }
  set_int(s, result, isNull);
  return 1;
}

// GetRowIdFromRow and GetRowFromRowId: the null bits are not consulted and
// the answer is never null; 0 without an engine handle.
template <typename Call>
std::int32_t row_id_lookup(ob_this* s, std::uint32_t argc, Call call) {
  bool ignored = false;
  const std::int32_t value = long_arg(s, &ignored);
  // The buffer is optional, and leaving it out means buffer 0.
  const std::int16_t buffer = argc > 1 ? buffer_arg(s, &ignored) : std::int16_t{0};
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t answer = 0;
  if (Sem* m = semantic(s, e)) call(*m, e, value, buffer, &answer);
  set_long(s, answer);
  return 1;
}

// The enumeration of item states, handed to and from the engine unchanged.
constexpr std::uint16_t kItemStatusType = 0x40F1;

}  // namespace

extern "C" {

// ---- Current row and column ----

std::int32_t fnGetRow(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t row = 0;
  if (Sem* m = semantic(s, e)) m->GetRow(e, &row);
  // Row 0 is the answer when there is no engine, since the preset value isn't overwritten.
  set_long(s, row);
  return 1;
}

std::int32_t fnSetRow(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = -1;
  // A null row skips the engine call, and the result is null instead of a code.
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    m->SetRow(e, row, &code);
    result = one_or_minus(code);
  }
  set_int(s, result, isNull);
  return 1;
}

// Without an engine the column is 0, in line with GetRow.
std::int32_t fnGetColumn(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int16_t column = 0;
  if (Sem* m = semantic(s, e)) m->GetColumn(e, &column);
  set_int(s, column);
  return 1;
}

std::int32_t fnSetColumn(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t isNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &isNull, 1);
  // Setting a column without an engine handle counts as success, where SetRow answers -1.
  std::int32_t result = e ? -1 : 1;
  if (Sem* m = e && !isNull ? semantic(s, e) : nullptr) {
    std::int32_t code = -1;
    m->SetColumn(e, column, &code);
    result = one_or_minus(code);
  }
  // The column's null mark counts only with an engine present; without one the answer is 1, not
  // null.
  set_int(s, result, e && isNull);
  return 1;
}

std::int32_t fnGetFormat(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t isNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &isNull, 1);
  std::u16string text;
  // A null column or a missing engine ends in an empty text, whereas GetValidate returns null for
  // a null column.
  Sem* m = e && !isNull ? semantic(s, e) : nullptr;
  IKV_RP_ExternalFunctions* x = m ? external(s, e) : nullptr;
  std::int16_t length = 0;
  // The length comes from the external interface and the text itself from the semantic one, so
  // both are needed. A length of zero or less skips the read.
  if (x) x->GetColumnFormatLength(e, column, &length);
  if (length > 0) {
    // One character more than the length leaves room for the terminator: a format of 5 characters
    // gets a buffer of 6.
    text.assign(static_cast<std::size_t>(length) + 1, u'\0');
    char16_t* place = text.data();
    m->GetFormat(e, column, &place, length + 1);
    // Cuts the text at its terminator, so the spare characters of the buffer don't reach the
    // script.
    text.resize(sf::text_length(text.c_str()));
  }
  sf::return_text(s, text);
  return 1;
}

std::int32_t fnSetFormat(ob_this* s, std::uint32_t) {
  return set_column_text(s, [](Sem& m, Engine e, std::int16_t c, const char16_t* t, std::int32_t* code) {
    m.SetFormat(e, c, t, code);
  });
}

std::int32_t fnGetValidate(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t isNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &isNull, 1);
  // Null is returned only when an engine exists; without one the script gets an empty text.
  if (e && isNull) {
    sf::return_null(s, OT_STRING);
    return 1;
  }
  std::u16string text;
  Sem* m = semantic(s, e);
  if (IKV_RP_ExternalFunctions* x = m ? external(s, e) : nullptr) {
    text = measured_text(
        [&](std::int32_t* n) {
          // The interface reports a 16-bit length, which is widened for the measuring helper. The
          // preset -1 stands if the engine writes nothing.
          std::int16_t length = -1;
          x->GetValidateLength(e, column, &length);
          *n = length;
        },
        // The engine's code is not consulted: the text is what it wrote.
        [&](char16_t* t, std::int32_t room, std::int32_t* code) {
          std::int32_t ignored = 0;
          m->GetValidate(e, column, t, room, &ignored);
          *code = 0;
        });
  }
  sf::return_text(s, text);
  return 1;
}

std::int32_t fnSetValidate(ob_this* s, std::uint32_t) {
  return set_column_text(s, [](Sem& m, Engine e, std::int16_t c, const char16_t* t, std::int32_t* code) {
    m.SetValidate(e, c, t, code);
  });
}

std::int32_t fnGetColumnName(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  const char16_t* name = nullptr;
  // The name stays a null pointer when there is no engine or no name was given, and the script
  // then receives an empty text.
  if (Sem* m = semantic(s, e)) m->GetColumnName(e, &name);
  // A copy: the engine's own text is never handed to the script.
  sf::return_text(s, name ? sf::view(name) : std::u16string_view());
  return 1;
}

std::int32_t fnGetClickedRow(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t row = -1;
  if (Sem* m = semantic(s, e)) m->GetClickedRow(e, &row);
  // Negative answers all become -1, which is also what a missing engine gives.
  set_long(s, minus_if_negative(row));
  return 1;
}

std::int32_t fnGetClickedColumn(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  // Held in 32 bits, unlike the current column, because this call writes its answer through a
  // wider pointer.
  std::int32_t column = -1;
  if (Sem* m = semantic(s, e)) m->GetClickedColumn(e, &column);
  set_int(s, minus_if_negative(column));
  return 1;
}

// ---- Rows and buffers ----

std::int32_t fnRowCount(ob_this* s, std::uint32_t) {
  // The four counts differ only in the engine call they pass; fetching the handle and setting the
  // long result are shared.
  return count_of(s, [](Sem& m, Engine e, std::int32_t* n) { m.RowCount(e, n); });
}
std::int32_t fnModifiedCount(ob_this* s, std::uint32_t) {
  return count_of(s, [](Sem& m, Engine e, std::int32_t* n) { m.ModifiedCount(e, n); });
}
std::int32_t fnDeletedCount(ob_this* s, std::uint32_t) {
  return count_of(s, [](Sem& m, Engine e, std::int32_t* n) { m.DeletedCount(e, n); });
}
std::int32_t fnFilteredCount(ob_this* s, std::uint32_t) {
  return count_of(s, [](Sem& m, Engine e, std::int32_t* n) { m.FilteredCount(e, n); });
}

std::int32_t fnInsertRow(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t code = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) m->InsertRow(e, row, &code);
  // The engine's answer goes back unchanged, where DeleteRow folds negative codes to -1.
  set_long(s, code, isNull);
  return 1;
}

std::int32_t fnDeleteRow(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t code = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) m->DeleteRow(e, row, &code);
  // Codes of zero and above are kept as they are, so the result isn't reduced to 1 or -1.
  set_int(s, minus_if_negative(code), isNull);
  return 1;
}

std::int32_t fnrpRowsDiscard(ob_this* s, std::uint32_t) {
  bool isNull = false;
  // The flag gathers nulls over all three arguments, and one null among them is enough to leave
  // the rows untouched.
  const std::int32_t start = long_arg(s, &isNull);
  const std::int32_t end = long_arg(s, &isNull);
  const std::int16_t buffer = buffer_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t result = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    m->RowsDiscard(e, start, end, buffer, &code);
    result = one_or_minus(code);
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnrpRowsCopy(ob_this* s, std::uint32_t) { return rows_copy_move(s, true); }
std::int32_t fnrpRowsMove(ob_this* s, std::uint32_t) { return rows_copy_move(s, false); }

// ---- Row identifiers, changed rows and item status ----

std::int32_t fnrpGetRowId(ob_this* s, std::uint32_t argc) {
  // The two lookups share argument handling and differ in direction: this one turns a row into an
  // identifier, the next an identifier into a row.
  return row_id_lookup(s, argc, [](Sem& m, Engine e, std::int32_t row, std::int16_t b, std::int32_t* id) {
    m.GetRowIdFromRow(e, row, b, id);
  });
}

std::int32_t fnrpGetRowFromId(ob_this* s, std::uint32_t argc) {
  return row_id_lookup(s, argc, [](Sem& m, Engine e, std::int32_t id, std::int16_t b, std::int32_t* row) {
    m.GetRowFromRowId(e, id, b, row);
  });
}

std::int32_t fnrpGetNextModified(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  const std::int16_t buffer = buffer_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t found = -1;
  // The starting row is passed on as given; the preset -1 is what remains when no engine answers.
  if (Sem* m = isNull ? nullptr : semantic(s, e)) m->GetNextModified(e, row, buffer, &found);
  set_long(s, minus_if_negative(found), isNull);
  return 1;
}

std::int32_t fnrpGetItemStatus(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  // The engine is fetched between the arguments: the column, which comes next, can't be resolved
  // without it, and the buffer must be read after the column.
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t columnNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &columnNull, 1);
  isNull = isNull || (e && columnNull);
  const std::int16_t buffer = buffer_arg(s, &isNull);
  std::int32_t status = 0;  // notmodified
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    m->GetItemStatus(e, row, column, buffer, &status);
    // A negative status isn't a state; it turns into a null result, with 0 stored as its value.
    if (status < 0) {
      isNull = true;
      status = 0;
    }
  }
  // The record is built by hand so that it carries the enumeration's type. The low bit of the
  // style is the null mark: 0x0502 holds a value and 0x0503 is null.
  const OT_DATA_NODE r{static_cast<std::uint16_t>(status), static_cast<std::uint16_t>(0x0502 | (isNull ? 1 : 0)),
                       kItemStatusType};
  ot_set_return_val(s, &r);
  return 1;
}

std::int32_t fnrpSetItemStatus(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t columnNull = 0;
  const std::int16_t column = fnrpGetColumnArg(s, e, &columnNull, 1);
  isNull = isNull || (e && columnNull);
  const std::int16_t buffer = buffer_arg(s, &isNull);
  // The status goes to the engine whatever its null bit.
  bool ignored = false;
  // buffer_arg is reused for its narrowing to 16 bits; the argument read here is the status.
  const std::int16_t status = buffer_arg(s, &ignored);
  std::int32_t result = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t code = -1;
    m->SetItemStatus(e, row, column, buffer, status, &code);
    result = one_or_minus(code);
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnReset(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  // Success is the default, so a missing handle answers 1, while a handle whose interface can't be
  // had gives -1 further down.
  std::int32_t result = 1;
  if (Sem* m = semantic(s, e)) {
    std::int32_t code = -1;
    m->Reset(e, &code);
    // The code must be above zero: an engine answer of 0 counts as a failure here.
    result = code > 0 ? 1 : -1;
  } else if (e) {
    result = -1;
  }
  set_int(s, result);
  return 1;
}

// ---- Find, filter and sort ----

std::int32_t fnrpFind(ob_this* s, std::uint32_t argc) {
  bool isNull = false;
  const char16_t* expression = text_arg(s, &isNull);
  const std::int32_t start = long_arg(s, &isNull);
  const std::int32_t end = long_arg(s, &isNull);
  std::int16_t buffer = 0;
  // The fourth argument is optional. If it is null, buffer 0 is searched and the result doesn't
  // become null, unlike a null in the first three.
  if (argc == 4) {
    bool bufferNull = false;
    buffer = buffer_arg(s, &bufferNull);
    if (bufferNull) buffer = 0;
  }
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t row = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) m->Find(e, expression, start, end, buffer, &row);
  // The found row goes back exactly as the engine gave it, negative answers included.
  set_long(s, row, isNull);
  return 1;
}

std::int32_t fnrpFindRequired(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int16_t buffer = buffer_arg(s, &isNull);
  const Ref rowRef = ref_arg(s);
  const Ref columnRef = ref_arg(s);
  const Ref nameRef = ref_arg(s);
  std::int32_t n = 0;
  const std::int32_t flag = ot_get_simple_intarg(s, &n);
  // The row and column references must hold values because the search starts from them. The name
  // is purely an output, so its reference may hold null and just has to exist.
  isNull = isNull || n || rowRef.holds_null() || columnRef.holds_null() || !nameRef.record;
  Engine e = fnrpGetEngine(s, receiver(s));
  Sem* m = isNull ? nullptr : semantic(s, e);
  // Leaves before any reference is read or written, so the script's variables keep their values.
  if (!m) {
    set_int(s, -1, isNull);
    return 1;
  }
  // Row and column go both ways: they are loaded with the script's starting position and
  // overwritten by the engine.
  std::int32_t row = static_cast<std::int32_t>(rowRef.record->value);
  auto column = static_cast<std::int16_t>(columnRef.record->value);
  // The engine is told the room of the name, so a long name cannot run past it.
  std::u16string name(kNameRoom, u'\0');
  std::int32_t code = -1;
  m->FindRequired(e, buffer, &row, &column, name.data(), kNameRoom, flag, &code);
  // The buffer was filled with zeros to its full room; cutting at the terminator leaves the name
  // alone.
  name.resize(sf::text_length(name.c_str()));
  // The three references are written whatever the code says, so a failed search also replaces the
  // script's values with what the locals hold.
  store_long(s, rowRef, row);
  store_int(s, columnRef, column);
  store_text(s, nameRef, name.c_str());
  // Here 0 is success and every other code gives -1.
  set_int(s, code == 0 ? 1 : -1);
  return 1;
}

std::int32_t fnrpFindGroupChange(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const std::int32_t row = long_arg(s, &isNull);
  std::int32_t n = 0;
  // The group level is narrowed to the 16 bits the engine call takes.
  const auto level = static_cast<std::int16_t>(ot_get_intarg(s, &n));
  isNull = isNull || n;
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t found = -1;
  if (Sem* m = isNull ? nullptr : semantic(s, e)) m->FindGroupChange(e, row, level, &found);
  // Passed on unchanged, so the script sees the engine's own number when no group change is
  // reported.
  set_long(s, found, isNull);
  return 1;
}

std::int32_t fnrpGroupCalc(ob_this* s, std::uint32_t) {
  return engine_int(s, [](Sem& m, Engine e, std::int32_t* code) { m.GroupCalc(e, code); });
}

std::int32_t fnFilter(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  // The engine gives no code for this call, so the result is 1 with or without an engine.
  if (Sem* m = semantic(s, e)) m->Filter(e);
  set_int(s, 1);
  return 1;
}

std::int32_t fnSetFilter(ob_this* s, std::uint32_t) {
  // Without an engine handle setting a filter fails with -1, in contrast to SetSort.
  return set_criteria(s, -1, [](Sem& m, Engine e, const char16_t* t, std::int32_t* c) { m.SetFilter(e, t, c); });
}

std::int32_t fnSort(ob_this* s, std::uint32_t) {
  return engine_int(s, [](Sem& m, Engine e, std::int32_t* code) { m.Sort(e, code); }, one_or_minus, 1);
}

std::int32_t fnSetSort(ob_this* s, std::uint32_t) {
  // Without an engine handle the answer is 1, so a script's sort setup passes on a control that
  // has no engine.
  return set_criteria(s, 1, [](Sem& m, Engine e, const char16_t* t, std::int32_t* c) { m.SetSort(e, t, c); });
}

}  // extern "C"
