// The semantic-functions object: the report operations that kvvm's
// built-ins and kvrichtext reach by position. Most operations forward to
// one engine operation (through rpApiSeams) and convert its answer; under
// the rich-text style some send a message to the rich-text control
// instead.
#include "engine/api/rptables.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "base/heap/kvheap.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "engine/api/apiseams.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/api/rprte.h"
#include "engine/api/rpsemantic_impl.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "platform/user/user.h"

namespace rpsem {

// The instance's report as rpGetRowpaneOfInstance gives it, read in place:
// every operation of the table starts here, and inlined it costs no call.
RPRowpane* report_of(RPInstance* i) { return i ? i->report : nullptr; }

// Finds the instance from the pointer kept in the window's extra bytes at offset 0. A null or dead
// handle gives null, which the ByWindow operations pass on so that the plain operation reports the
// missing report.
RPInstance* instance_of_window(void* window) {
  if (!window || !kvp::usr::is_window(static_cast<kvp::HWND>(window))) return nullptr;
  return reinterpret_cast<RPInstance*>(kvp::usr::get_window_long_ptr(static_cast<kvp::HWND>(window), 0));
}

// A null instance is not rich text, so this can be asked before the instance is checked.
bool rich_text(const RPInstance* i) { return i && i->processing == RP_STYLE_RICHTEXT; }

// Null is allowed for result throughout the table. An operation that stores through put therefore
// needs no test of its own.
void put(Res* result, std::intptr_t value) {
  if (result) *result = value;
}

// The common failure answer: -13 in the result and 0 as the return value, so a caller that reads
// only one of them still notices the missing report.
std::int32_t missing(Res* result) {
  put(result, -13);
  return 0;
}

// Sends the operation to the rich-text control and stores its answer. Without a window it returns
// 1 all the same, and the result stays as the caller set it unless failWithoutWindow asks for -1.
std::int32_t rt_send(RPInstance* i, Res* result, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                     bool failWithoutWindow) {
  if (!i->window) {
    if (failWithoutWindow) put(result, -1);
    return 1;
  }
  put(result, rpApiSeams().SendWindowMessage(i->window, message, wParam, lParam));
  return 1;
}

// The culture name kept by the report (a copy in the instance's pool;
// none clears it), then the same for every nested report object's
// instance through again.
std::int32_t set_culture(RPInstance* i, const char16_t* culture, int which,
                         std::int32_t (*again)(RPInstance*, const char16_t*)) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  char16_t* copy = nullptr;
  if (culture) {
    std::size_t n = 0;
    while (culture[n]) ++n;
    // The length includes the terminator, so "en" takes 6 bytes. When the pool gives nothing the
    // slot ends up null, as if the culture had been cleared.
    copy = static_cast<char16_t*>(kvstg_alc(i->storage, static_cast<std::uint32_t>((n + 1) * sizeof(char16_t)), i->pool));
    if (copy) std::memcpy(copy, culture, (n + 1) * sizeof(char16_t));
  }
  // The old name is released before the slot is overwritten, because the slot holds the only
  // pointer this function has to it.
  if (i->cultureName[which]) kvstg_fee(i->storage, i->cultureName[which]);
  i->cultureName[which] = copy;
  // The visitor below is a plain function without captures, so what it needs travels through this
  // structure on the stack. The walk ends before the structure goes out of scope.
  struct Visit {
    RPInstance* parent;
    const char16_t* culture;
    std::int32_t (*again)(RPInstance*, const char16_t*);
  } visit{i, culture, again};
  r->ForEachObjectOfKind(&visit, [](RPGob* g, void* context) -> std::int32_t {
    auto* v = static_cast<Visit*>(context);
    // A nested report without an instance is passed over. Otherwise the callback runs the whole
    // operation on the nested instance, which then visits its own nested reports, so the culture
    // reaches every depth.
    if (RPInstance* nested = rpApiSeams().NestedInstance(v->parent, g)) v->again(nested, v->culture);
    return 0;
  }, RP_GOB_REPORT);
  return 1;
}

}  // namespace rpsem

namespace {

using namespace rpsem;
using S = IKV_RP_SemanticFunctions*;
using Inst = RPInstance*;
using Win = void*;
using Text = const char16_t*;
using I32 = std::int32_t;
using I16 = std::int16_t;

// The seam table lives as long as the library and never moves: asked for
// once, not on every operation.
RPApiSeams& api() {
  static RPApiSeams& seams = rpApiSeams();
  return seams;
}

// The common contract: the report or -13 and 0; the answer stored, 1.
template <typename F>
I32 standard(Inst i, Res* result, F&& call) {
  // The report is looked up once and handed to the callback, so the callbacks can use it without a
  // null test. Nothing is called when it is missing.
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  put(result, static_cast<std::intptr_t>(call(r)));
  return 1;
}
// The same for an engine operation with a 16-bit answer.
template <typename F>
I32 standard16(Inst i, Res* result, F&& call) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  // The cut to 16 bits restores the sign of a short answer: an engine value of 65535 becomes -1.
  // An answer beyond 32767 would change, so operations returning row counts or pointers use
  // standard instead.
  put(result, static_cast<std::intptr_t>(static_cast<std::int16_t>(call(r))));
  return 1;
}
// Under the rich-text style the message goes to the control instead.
template <typename F>
I32 standard_rt(Inst i, Res* result, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, F&& call,
                bool failWithoutWindow = false) {
  // The report is checked before the style, so a rich-text instance without a report answers -13
  // and sends no message. The callback is skipped altogether when the message goes out.
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  if (rich_text(i)) return rt_send(i, result, message, wParam, lParam, failWithoutWindow);
  put(result, static_cast<std::intptr_t>(call(r)));
  return 1;
}
// Only the engine's own answer is cut to 16 bits here. The control's answer is stored in full
// width by rt_send.
template <typename F>
I32 standard16_rt(Inst i, Res* result, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, F&& call) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  if (rich_text(i)) return rt_send(i, result, message, wParam, lParam, false);
  put(result, static_cast<std::intptr_t>(static_cast<std::int16_t>(call(r))));
  return 1;
}

std::uintptr_t wp(std::intptr_t v) { return static_cast<std::uintptr_t>(v); }
// Cuts a column number to 16 bits and then extends its sign, so -1 arrives as all ones in the full
// message parameter and 70000 arrives as 70000 - 65536 = 4464.
std::uintptr_t wp16(std::int32_t v) { return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(static_cast<std::int16_t>(v))); }
std::intptr_t lp16(std::int32_t v) { return static_cast<std::intptr_t>(static_cast<std::int16_t>(v)); }

// ---------------------------------------------------------------- 0 to 49

IKV_RP_SemanticFunctions* DeletingDestructor(S self, I32 flag) {
  // Bit 0 of the flag asks for the memory to be freed. The pointer is returned even then, but only
  // as a value: it must not be followed after a call with flag 1.
  if (flag & 1) KvHeap_free(self);
  return self;
}

// Goes through the object's own table, so the object must still be intact. A null object counts as
// done.
I32 Destroy(S self) {
  if (!self) return 1;
  self->vtbl->DeletingDestructor(self, 1);
  return 1;
}

I32 AcceptText(S, Inst i, Res* result) {
  // The two zeros are fixed arguments of the engine operation. The rich-text control gets message
  // 1338 without parameters.
  return standard_rt(i, result, 1338, 0, 0, [](RPRowpane* r) { return api().AcceptText(r, 0, 0); });
}
I32 ClearValues(S, Inst i, I32 column, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().ResetColumnValues(r, column); });
}
I32 Compile(S, Text syntax, char16_t* error, Res* result) {
  // Needs no instance: the compiled report comes back as a pointer in the result, and the error
  // text goes into the caller's buffer.
  put(result, reinterpret_cast<std::intptr_t>(api().Compile(syntax, error)));
  return 1;
}
I32 CreateFromResultSet(S, Win window, Inst i, IKV_ResultSet* set, RPInstance** made, Res* result) {
  put(result, api().CreateFromResultSet(window, i, set, made));
  return 1;
}
I32 CrosstabDialogByWindow(S, Win window, Res* result) {
  Inst i = instance_of_window(window);
  // Without a control behind the window the dialog is not opened, and the caller sees 0 with an
  // untouched result.
  if (!i || !i->control) return 0;
  put(result, api().CrosstabDialog(i));
  return 1;
}
// The answer is a pointer to text, so a missing report returns 0 without storing -13, which a
// caller could otherwise take for an address. Modify, GetSQLPreview and GetMessageText follow the
// same rule.
I32 Describe(S, Inst i, Text request, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  put(result, reinterpret_cast<std::intptr_t>(api().Describe(r, request)));
  return 1;
}
I32 DescribeByWindow(S self, Win window, Text request, Res* result) {
  // The call goes through the table rather than straight to Describe, as in the other ByWindow
  // operations, so it runs whatever function stands in the object's table.
  return self->vtbl->Describe(self, instance_of_window(window), request, result);
}

// Declared ahead because the two functions below refer to each other: the setter passes
// culture_again to set_culture, which calls it for nested instances, and it calls the setter.
I32 SetCultureFormat(S, Inst i, Text culture);
std::int32_t culture_again(RPInstance* i, const char16_t* culture) { return SetCultureFormat(nullptr, i, culture); }
I32 SetCultureFormat(S, Inst i, Text culture) { return set_culture(i, culture, 0, &culture_again); }

I32 Find(S, Inst i, Text expression, I32 start, I32 end, I32 mode, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().Find(r, expression, start, end, mode); });
}
I32 FindEx(S, Inst i, Text expression, I32 start, I32 end, Res* result) {
  // The same search as Find with the mode fixed at 0.
  return standard(i, result, [&](RPRowpane* r) { return api().Find(r, expression, start, end, 0); });
}
I32 FindGroupChange(S, Inst i, I32 row, I32 level, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().FindGroupChange(r, row, level); });
}
// The name of the column found is copied within the caller's room.
I32 FindRequired(S, Inst i, I32 buffer, I32* row, I32* column, char16_t* name, I32 room, I32 flag, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) {
    const char16_t* found = nullptr;
    // The engine updates row and column in place and gives the name as its own pointer, which is
    // why the text is copied below before returning.
    const std::int32_t answer = api().FindRequired(r, buffer, row, column, &found, flag);
    if (name && room > 0) {
      std::int32_t n = 0;
      // One unit is kept for the terminator: with room 4 the name "salary" is cut to "sal". When
      // no name was found the loop does not run and the caller gets an empty string.
      for (; found && found[n] && n < room - 1; ++n) name[n] = found[n];
      name[n] = 0;
    }
    return answer;
  });
}
I32 GenerateResultSetRS(S, Inst i, I16 kind, IKV_ResultSet** set, Res* result) {
  return standard(i, result, [&](RPRowpane* r) {
    // The 16-bit kind is passed on as unsigned, so a negative value from the caller would reach
    // the engine as a large number, for example -1 as 65535.
    return api().GenerateResultSetObject(r, static_cast<std::uint16_t>(kind), set);
  });
}
I32 GenerateResultSet(S, Inst i, I16 buffer, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().GenerateResultSet(r, static_cast<std::uint16_t>(buffer)); });
}
I32 GetBandAtPointer(S, Inst i, char16_t* text) {
  // The report is only tested for here; the engine operation works on the instance. There is no
  // result, so the return value alone tells that the text was asked for.
  if (!report_of(i)) return 0;
  api().BandUnderMouse(i, text);
  return 1;
}
I32 GetObjectAtPointer(S, Inst i, char16_t* text) {
  if (!report_of(i)) return 0;
  api().ObjectUnderMouse(i, text);
  return 1;
}
I32 GetChild(S, Inst i, Text name, void** child, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  // The child is given twice, through child and through result, and null in both means that no
  // report of that name was found.
  RPInstance* found = api().GetObjectIdByName(r, name);
  if (child) *child = found;
  put(result, reinterpret_cast<std::intptr_t>(found));
  return 1;
}
I32 GetItemStatus(S, Inst i, I32 row, I32 column, I32 buffer, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().GetItemStatus(r, row, column, buffer); });
}
I32 GetNextModified(S, Inst i, I32 row, I32 buffer, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().GetNextModified(r, row, buffer); });
}
I32 GetNextModifiedByWindow(S self, Win window, I32 row, I32 buffer, Res* result) {
  RPRowpane* r = nullptr;
  // Both the lookup and the report are tested, as the window may be found without a report. The
  // instance is then taken from the report, so the operation runs on the one that owns it.
  if (!rpGetRowpaneOfWindow(window, &r) || !r) return missing(result);
  return self->vtbl->GetNextModified(self, r->instance, row, buffer, result);
}
I32 GetSQLPreview(S, Inst i, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  put(result, reinterpret_cast<std::intptr_t>(api().GetSQLPreview(r)));
  return 1;
}
I32 GetUpdateStatus(S, Inst i, I32* row, I16* buffer) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  // Row and buffer are fetched separately and either pointer may be null when the caller wants
  // just the other one.
  if (row) *row = api().GetUpdateSQLRow(r);
  if (buffer) *buffer = static_cast<I16>(api().GetUpdateSQLQueue(r));
  return 1;
}
I32 GetChanges(S, Inst i, std::uint8_t** blob, void* second, I32* status, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) {
    // The missing report is reported through status here, not through result, which stays
    // untouched.
    if (status) *status = -13;
    return 0;
  }
  put(result, api().GetChanges(r, blob, second, status));
  return 1;
}
I32 GroupCalc(S, Inst i, Res* result) {
  return standard16(i, result, [](RPRowpane* r) { return api().GroupCalc(r); });
}
I32 GetFullState(S, Inst i, std::uint8_t** blob, I32* length, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) {
    if (length) *length = -13;
    return 0;
  }
  const std::int32_t size = api().GetFullState(r, blob, length);
  // A size of 0 or more replaces the length and gives result 0: 4096 bytes give length 4096 and
  // result 0. A negative size gives result -1, and length keeps what the engine left in it.
  if (length && size >= 0) *length = size;
  put(result, size < 0 ? -1 : 0);
  return 1;
}
I32 GetRowIdFromRow(S, Inst i, I32 row, I32 buffer, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().GetRowIdFromRow(r, row, buffer); });
}
I32 GetRowFromRowId(S, Inst i, I32 id, I32 buffer, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().GetRowFromRowId(r, id, buffer); });
}
I32 Modify(S, Inst i, Text request, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  put(result, reinterpret_cast<std::intptr_t>(api().Modify(r, request)));
  return 1;
}
I32 ModifyByWindow(S self, Win window, Text request, Res* result) {
  return self->vtbl->Modify(self, instance_of_window(window), request, result);
}
I32 OleActivate(S, Inst i, I32 row, I32 column, I32 verb, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().OleActivate(r, row, column, verb); });
}
I32 ResetUpdate(S, Inst i, Res* result) {
  return standard(i, result, [](RPRowpane* r) { return api().ResetUpdate(r); });
}
I32 SetItemStatus(S, Inst i, I32 row, I32 column, I32 buffer, I32 status, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetItemStatus(r, row, column, buffer, status); });
}
I32 SetPosition(S, Inst i, Text object, Text band, I32 toFront, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetEditPosition(r, object, band, toFront); });
}
I32 SetSQLPreview(S, Inst i, Text sql, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetSQLSyntax(r, sql); });
}
I32 ShareData(S, Inst i, Inst secondary, Res* result) {
  // A missing secondary is treated like a missing report, and this is tested before the primary is
  // looked at.
  if (!secondary) return missing(result);
  return standard16(i, result, [&](RPRowpane* r) { return api().ShareData(r, secondary); });
}
I32 ShareDataOff(S, Inst i, Res* result) {
  return standard16(i, result, [](RPRowpane* r) { return api().ShareDataOff(r); });
}
I32 DBCancel(S, Inst i, Res* result) {
  return standard16(i, result, [](RPRowpane* r) { return api().DBCancel(r); });
}
I32 GetDBError(S, Inst i, char16_t* text, I32 length, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().GetDBError(r, text, length); });
}
I32 DeletedCount(S, Inst i, Res* result) {
  return standard_rt(i, result, 1321, 0, 0, [](RPRowpane* r) { return api().DeletedCount(r); });
}
I32 DeleteRowEx(S, Inst i, I32 row, I32 flag, Res* result) {
  return standard_rt(i, result, 1307, 0, row, [&](RPRowpane* r) { return api().DeleteRow(r, row, flag); });
}
I32 DeleteRow(S self, Inst i, I32 row, Res* result) {
  // Keeps the flag at 0 and drops the return value of DeleteRowEx, so a missing report shows only
  // as -13 in the result while the return value is 1. InsertRow behaves the same way.
  self->vtbl->DeleteRowEx(self, i, row, 0, result);
  return 1;
}
I32 Filter(S, Inst i) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  // The rich-text control gets the message with no result pointer, so its answer is dropped.
  if (rich_text(i)) return rt_send(i, nullptr, 1310, 0, 0, false);
  api().Filter(r);
  // Filtering changes which rows belong to which group, so a report with a tree has its groups
  // computed again afterwards. Sort does the same.
  if (api().HasTree(r)) api().GroupCalc(r);
  return 1;
}
I32 FilteredCount(S, Inst i, Res* result) {
  return standard_rt(i, result, 1322, 0, 0, [](RPRowpane* r) { return api().FilteredCount(r); });
}
I32 GetBorderStyle(S, Inst i, I32 column, Res* result) {
  return standard16_rt(i, result, 1343, wp16(column), 0, [&](RPRowpane* r) { return api().GetBorderStyle(r, column); });
}
I32 GetClickedColumn(S, Inst i, Res* result) {
  return standard_rt(i, result, 1335, 0, 0, [](RPRowpane* r) { return api().GetClickedColumn(r); });
}
I32 GetClickedRow(S, Inst i, Res* result) {
  return standard_rt(i, result, 1336, 0, 0, [](RPRowpane* r) { return api().GetClickedRow(r); });
}
I32 GetColumn(S, Inst i, Res* result) {
  return standard_rt(i, result, 1314, 0, 0, [](RPRowpane* r) { return api().GetCurrentColumn(r); });
}
I32 GetColumnByWindow(S self, Win window, Res* result) {
  return self->vtbl->GetColumn(self, instance_of_window(window), result);
}
I32 GetColumnName(S, Inst i, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  // Message 1314 serves two requests: wParam 1 asks for the name of the current column, while
  // GetColumn sends 0 for its number.
  if (rich_text(i)) return rt_send(i, result, 1314, 1, 0, false);
  put(result, api().GetCurrentColumnName(r));
  return 1;
}

// ---------------------------------------------------------------- 50 to 99

I32 GetFormat(S, Inst i, I32 column, char16_t** text, I32 length) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  // The caller passes a pointer to its buffer pointer. The buffer is filled in place, so a
  // different address is not given back.
  api().GetColumnFormat(r, column, text ? *text : nullptr, length);
  return 1;
}
// Shared by the three typed getters. The type code must match what value points to: 2 for a
// double, 3 for an SHTime, 10 for an SHDEC, since the pointer itself carries no type.
I32 item_number(Inst i, I32 row, I32 column, void* value, I32 type, I32 buffer, I32 original, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) {
    return api().GetItemNumber(r, row, column, value, type, buffer, original);
  });
}
I32 GetItemDateTime(S, Inst i, I32 row, I32 column, SHTime* value, I32 buffer, I32 original, Res* result) {
  return item_number(i, row, column, value, 3, buffer, original, result);
}
I32 GetItemDateTimeByWindow(S self, Win window, I32 row, I32 column, SHTime* value, I32 buffer, I32 original,
                            Res* result) {
  return self->vtbl->GetItemDateTime(self, instance_of_window(window), row, column, value, buffer, original, result);
}
I32 GetItemDecimal(S, Inst i, I32 row, I32 column, SHDEC* value, I32 buffer, I32 original, Res* result) {
  return item_number(i, row, column, value, 10, buffer, original, result);
}
I32 GetItemNumber(S, Inst i, I32 row, I32 column, double* value, I32 buffer, I32 original, Res* result) {
  return item_number(i, row, column, value, 2, buffer, original, result);
}
I32 GetItemString(S, Inst i, I32 row, I32 column, char16_t* text, I32 length, I32 buffer, I32 original,
                  Res* result) {
  return standard16(i, result, [&](RPRowpane* r) {
    std::int32_t textLength = 0;
    // The engine takes the address of a buffer pointer, so a local copy is passed. Whatever the
    // engine does to it, the caller's own pointer does not change, and the text length is not
    // given back.
    char16_t* target = text;
    return api().GetItemValue(r, row, column, &target, buffer, original, length, &textLength, 0);
  });
}
I32 GetItemStringByWindow(S self, Win window, I32 row, I32 column, char16_t* text, I32 length, I32 buffer,
                          I32 original, Res* result) {
  return self->vtbl->GetItemString(self, instance_of_window(window), row, column, text, length, buffer, original,
                                   result);
}
I32 GetItemStringEx(S, Inst i, I32 row, I32 column, char16_t* text, I32 length, I32 buffer, I32 original,
                    Res* result, I32 option) {
  return standard16(i, result, [&](RPRowpane* r) {
    char16_t* target = text;
    // Column numbers up to 1000 are read as plain items with the option passed on. Higher numbers
    // take another engine call, which has no option, so the option has no effect for them.
    if (column <= 1000) {
      std::int32_t textLength = 0;
      return api().GetItemValue(r, row, column, &target, buffer, original, length, &textLength, option);
    }
    return api().GetItemStringAlloc(r, row, column, &target, length, buffer, original);
  });
}
I32 GetItemUnformattedString(S self, Inst i, I32 row, I32 column, char16_t* text, I32 length, I32 buffer,
                             I32 original, Res* result) {
  // The unformatted text is the extended getter with option 0, so numbers above 1000 work here
  // too.
  return self->vtbl->GetItemStringEx(self, i, row, column, text, length, buffer, original, result, 0);
}
I32 GetItemFormattedString(S, Inst i, I32 row, I32 column, char16_t* text, I32 length, I32 buffer, I32 original,
                           Res* result) {
  return standard16(i, result, [&](RPRowpane* r) {
    std::int32_t textLength = 0;
    char16_t* target = text;
    return api().GetItemFormatted(r, row, column, &target, buffer, original, length, &textLength);
  });
}
I32 GetRow(S, Inst i, Res* result) {
  return standard_rt(i, result, 1313, 0, 0, [](RPRowpane* r) { return api().GetCurrentRow(r); });
}
I32 GetSelectedRow(S, Inst i, I32 start, Res* result) {
  return standard_rt(i, result, 1334, 0, start, [&](RPRowpane* r) { return api().GetSelectedRow(r, start); });
}
I32 GetSQLSelect(S, Inst i, char16_t** text, Res* result) {
  return standard_rt(i, result, 1339, 0, reinterpret_cast<std::intptr_t>(text),
                     [&](RPRowpane* r) { return api().GetSQLSelect(r, text); });
}
I32 GetText(S, Inst i, char16_t* text, I32 length, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().GetCurrentText(r, text, length); });
}
// One reader for the connection settings; the callers below differ only in the setting they name.
// The text goes into the caller's buffer of the given length.
I32 trans(Inst i, I32 setting, char16_t* text, I32 length, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().GetDBSetting(r, setting, text, length); });
}
I32 GetTransVendor(S, Inst i, char16_t* t, I32 n, Res* result) { return trans(i, RP_DB_VENDOR, t, n, result); }
I32 GetTransLogid(S, Inst i, char16_t* t, I32 n, Res* result) { return trans(i, RP_DB_LOGID, t, n, result); }
I32 GetTransLogpass(S, Inst i, char16_t* t, I32 n, Res* result) { return trans(i, RP_DB_LOGPASS, t, n, result); }
I32 GetTransServer(S, Inst i, char16_t* t, I32 n, Res* result) { return trans(i, RP_DB_SERVER, t, n, result); }
I32 GetTransDatabase(S, Inst i, char16_t* t, I32 n, Res* result) { return trans(i, RP_DB_DATABASE, t, n, result); }
I32 GetTransUserid(S, Inst i, char16_t* t, I32 n, Res* result) { return trans(i, RP_DB_USERID, t, n, result); }
I32 GetTransDatabasepass(S, Inst i, char16_t* t, I32 n, Res* result) {
  return trans(i, RP_DB_DATABASEPASS, t, n, result);
}
I32 GetTransParm(S, Inst i, char16_t* t, I32 n, Res* result) { return trans(i, RP_DB_PARM, t, n, result); }
I32 GetValidate(S, Inst i, I32 column, char16_t* text, I32 length, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().GetColumnValidation(r, column, text, length); });
}
I32 GetValue(S, Inst i, I32 column, I32 index, char16_t* text, I32 length, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().GetColumnValue(r, column, text, length, index); });
}
I32 HasCodeTable(S, Inst i, I32 column, I32* has, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  // The question is not passed to the rich-text control. It is answered with -5 and return value
  // 1, and has stays as the caller set it.
  if (rich_text(i)) {
    put(result, -5);
    return 1;
  }
  put(result, static_cast<std::int16_t>(api().HasCodeTable(r, column, has)));
  return 1;
}
I32 ImportData(S, Inst i, I32 kind, void* request, Res* result) {
  return standard_rt(i, result, 1328, wp(kind), reinterpret_cast<std::intptr_t>(request),
                     [&](RPRowpane* r) { return api().ImportData(r, kind, request); });
}
I32 InsertRowEx(S, Inst i, I32 before, I32 flag, Res* result) {
  return standard_rt(i, result, 1312, 0, before, [&](RPRowpane* r) { return api().InsertRow(r, before, flag); });
}
I32 InsertRow(S self, Inst i, I32 before, Res* result) {
  self->vtbl->InsertRowEx(self, i, before, 0, result);
  return 1;
}
I32 IsSelected(S, Inst i, I32 row, Res* result) {
  return standard_rt(i, result, 1337, 0, row, [&](RPRowpane* r) { return api().IsSelected(r, row); });
}
I32 GetMessageText(S, Inst i, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return 0;
  put(result, reinterpret_cast<std::intptr_t>(api().GetMessageText(r)));
  return 1;
}
I32 SetDetailHeight(S, Inst i, I32 start, I32 end, I32 height, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetDetailHeight(r, start, end, height); });
}
I32 SetHTMLAction(S, Inst i, Text action, Text context, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetHTMLAction(r, action, context); });
}
I32 Print(S, Inst i, I32 flag, Res* result) {
  // The final true makes a rich-text report without a window answer -1, so the caller learns that
  // nothing was printed instead of reading a stale result.
  return standard_rt(i, result, 1303, wp(flag), 0, [&](RPRowpane* r) { return api().Print(r, flag, nullptr); }, true);
}
I32 SetPrinter(S, Text printer) { return api().SetPrinter(printer); }
I32 SetDevMode(S, void* devMode) {
  api().SetDevMode(devMode);
  return 1;
}
I32 PrintStart(S, Inst i, I32 flag, Res* result) {
  // Uses the same message as Print. The value 16 marks a start and bit 0 carries the flag, giving
  // 17 for a set flag and 16 for a clear one.
  return standard_rt(i, result, 1303, flag ? 17 : 16, 0, [&](RPRowpane* r) { return api().PrintStart(r, flag, nullptr); },
                     true);
}
I32 PrintCancel(S, Inst i, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  if (rich_text(i)) {
    // A missing window is no failure for a cancel: there is nothing to send to, and the result is
    // 0 on both paths whatever the engine or control answered.
    if (i->window) api().SendWindowMessage(i->window, 1351, 0, 0);
  } else {
    api().PrintCancel(r);
  }
  put(result, 0);
  return 1;
}
I32 PrintEx(S, Inst i, void* options) {
  RPRowpane* r = report_of(i);
  // This operation has no result pointer, so the outcome is the return value itself: -1 for a
  // missing report or a negative answer, else 1. A 0 is not returned here, unlike in most of the
  // table.
  if (!r) return -1;
  // The choice depends on the control, not on the rich-text style. With a control the options
  // travel as the message's lParam, and without one the report prints directly.
  const std::intptr_t answer = i->control ? api().ControlMessage(i, 1303, 0, reinterpret_cast<std::intptr_t>(options))
                                          : api().Print(r, 0, options);
  return answer < 0 ? -1 : 1;
}
I32 RowsMove(S, Inst i, I32 start, I32 end, I32 source, Inst target, I32 before, I32 targetBuffer, I32 flag,
             Res* result) {
  return standard16(i, result, [&](RPRowpane* r) {
    return api().RowsMove(r, start, end, source, target, before, targetBuffer, flag);
  });
}
I32 RowsDiscard(S, Inst i, I32 start, I32 end, I32 buffer, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().RowsDiscard(r, start, end, buffer); });
}
I32 RowsDiscardByWindow(S self, Win window, I32 start, I32 end, I32 buffer, Res* result) {
  return self->vtbl->RowsDiscard(self, instance_of_window(window), start, end, buffer, result);
}
I32 ModifiedCount(S, Inst i, Res* result) {
  return standard_rt(i, result, 1323, 0, 0, [](RPRowpane* r) { return api().ModifiedCount(r); });
}
I32 Reset(S, Inst i, Res* result) {
  return standard_rt(i, result, 1329, 0, 0, [](RPRowpane* r) { return api().Reset(r); });
}
I32 ResetByWindow(S self, Win window, Res* result) {
  return self->vtbl->Reset(self, instance_of_window(window), result);
}
I32 ReselectRow(S, Inst i, I32 row, Res* result) {
  return standard_rt(i, result, 1342, 0, row, [&](RPRowpane* r) { return api().ReselectRow(r, row); });
}
I32 ResetTransObject(S, Inst i, Res* result) {
  return standard16(i, result, [](RPRowpane* r) { return api().ResetTransObject(r); });
}
// The caller's row-notification flag: any non-zero is 1.
I32 Retrieve(S, Inst i, I32 rowNotify, RPRetrieveArgs* arguments, Res* result) {
  // Both paths get the same normalised value, so a caller's 5 reaches the engine and the control
  // as 1.
  const I32 flag = rowNotify ? 1 : 0;
  return standard_rt(i, result, 1306, wp(flag), reinterpret_cast<std::intptr_t>(arguments),
                     [&](RPRowpane* r) { return api().Retrieve(r, arguments, flag); }, true);
}
I32 RowCount(S, Inst i, Res* result) {
  return standard_rt(i, result, 1320, 0, 0, [](RPRowpane* r) { return api().RowCount(r); });
}

// Ink pictures by name: -13 and 0; a row past the rows -5 and 0; no such
// ink picture or a row below the first (below -1 for ResetInk) -5 and 1.
template <typename F>
I32 ink(Inst i, Text object, I32 row, I32 lowest, Res* result, F&& call) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  // The row is tested before the object is looked up, so a row past the end returns 0 even when
  // the name is wrong as well. With 10 rows, row 11 gives -5 and 0.
  if (row > api().RowCount(r)) {
    put(result, -5);
    return 0;
  }
  RPGob* g = api().FindObjectByName(r, object);
  // The definition pointer is tested before its kind is read. The order matters, because an object
  // may come without a definition.
  if (!g || row < lowest || !g->definition || g->definition->kind != RP_GOB_INKPIC) {
    put(result, -5);
    return 1;
  }
  put(result, call(r, g));
  return 1;
}
I32 ResetInk(S, Inst i, Text object, I32 index, Res* result) {
  // The lowest index is -1 here, so both -1 and 0 pass. The index is handed on unchanged, while
  // the Save operations subtract 1 from theirs.
  return ink(i, object, index, -1, result, [&](RPRowpane* r, RPGob* g) { return api().ResetInk(r, g, index); });
}

// SaveAs: names of 256 units or more do not fit the request: -1.
bool fill_request(RPSaveAsBlock* q, Text file, I32 type, I32 options) {
  // Zeroing the whole block first also supplies the terminator of the name, as the copy below
  // leaves it out.
  std::memset(q, 0, sizeof *q);
  q->type = type;
  q->options = options;
  if (!file) return true;
  std::size_t n = 0;
  while (file[n]) {
    // The count is raised before the test, which keeps one unit for the terminator. With 256
    // units, a name of 255 passes and the 256th character makes the function fail with the name
    // still empty.
    if (++n >= RP_SAVEAS_NAME_UNITS) return false;
  }
  std::memcpy(q->file, file, n * sizeof(char16_t));
  return true;
}
I32 SaveAs(S, Inst i, I32 type, Text file, I32 options, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  // The block lives on this stack frame and the message carries its address, so the receiver must
  // be done with it when the send returns.
  RPSaveAsBlock request;
  if (!fill_request(&request, file, type, options)) {
    put(result, -1);
    return 1;
  }
  if (rich_text(i)) return rt_send(i, result, 1305, 0, reinterpret_cast<std::intptr_t>(&request), false);
  put(result, api().SaveAs(r, &request));
  return 1;
}

// ---------------------------------------------------------------- 100 to 150

I32 SaveAsAscii(S, Inst i, Text file, Text separator, Text quote, Text lineEnd, I32 flag, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().SaveAsAscii(r, file, separator, quote, lineEnd, flag); });
}
I32 SaveAsFormattedText(S, Inst i, Text file, I32 encoding, Text separator, Text quote, Text lineEnd, I32 flag,
                        Res* result) {
  return standard(i, result, [&](RPRowpane* r) {
    return api().SaveAsFormattedText(r, file, encoding, separator, quote, lineEnd, flag);
  });
}
I32 SaveInk(S, Inst i, Text object, I32 row, Text file, I32 format, I32 third, Res* result) {
  (void)third;
  // The script's rows start at 1 and the engine call counts from 0, so row 1 is passed as 0. The
  // lowest value of 1 given to ink keeps the difference from going negative.
  return ink(i, object, row, 1, result, [&](RPRowpane* r, RPGob* g) { return api().SaveInk(r, g, row - 1, file, format); });
}
I32 SaveInkBlob(S, Inst i, Text object, I32 row, void** blob, Res* result) {
  return ink(i, object, row, 1, result, [&](RPRowpane* r, RPGob* g) { return api().SaveInkBlob(r, g, row - 1, blob); });
}
I32 SaveInkPicture(S, Inst i, Text object, I32 row, Text file, I32 third, I32 format, Res* result) {
  (void)third;
  return ink(i, object, row, 1, result,
             [&](RPRowpane* r, RPGob* g) { return api().SaveInkPicture(r, g, row - 1, file, format); });
}
// Scroll codes: 1315 to a row; 1316 to 1319, 1324 and 1326 by the
// scroller's codes 2, 1, 10, 9, 6 and 8; others leave the result.
std::int32_t scroller_code(std::int32_t code) {
  switch (code) {
    case 1316: return 2;
    case 1317: return 1;
    case 1318: return 10;
    case 1319: return 9;
    case 1324: return 6;
    case 1326: return 8;
    default: return 0;
  }
}
I32 Scroll(S, Inst i, I32 code, I32 row, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  // The caller's scroll code is itself the message number, so the rich-text control gets it
  // without any mapping, unknown codes included.
  if (rich_text(i)) return rt_send(i, result, static_cast<std::uint32_t>(code), 0, row, false);
  if (code == 1315) {
    put(result, api().ScrollToRow(r, row));
  } else if (const std::int32_t mapped = scroller_code(code)) {
    put(result, api().ScrollByCode(r, mapped));
  }
  return 1;
}
I32 SelectRow(S, Inst i, I32 row, I32 select, Res* result) {
  return standard16_rt(i, result, 1333, wp(select), row, [&](RPRowpane* r) { return api().SelectRow(r, row, select, 1); });
}
I32 SetBorderStyle(S, Inst i, I32 column, I32 style, Res* result) {
  return standard16_rt(i, result, 1344, wp16(column), lp16(style),
                       [&](RPRowpane* r) { return api().SetBorderStyle(r, column, style); });
}
I32 SetColumn(S, Inst i, I32 column, Res* result) {
  // Row and column are set together, so the current row is read first and given back unchanged.
  // SetRow does the reverse with the column.
  return standard16(i, result, [&](RPRowpane* r) { return api().SetCurrentRowCol(r, api().GetCurrentRow(r), column); });
}
I32 SetColumnByWindow(S self, Win window, I32 column, Res* result) {
  return self->vtbl->SetColumn(self, instance_of_window(window), column, result);
}
I32 SetFilter(S, Inst i, Text filter, Res* result) {
  return standard_rt(i, result, 1311, 0, reinterpret_cast<std::intptr_t>(filter),
                     [&](RPRowpane* r) { return api().SetFilter(r, filter); });
}
I32 SetFormat(S, Inst i, I32 column, Text format, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetColumnFormat(r, column, format); });
}
// A report that shows another report's rows takes the changes through the
// report that owns them.
I32 SetChanges(S, Inst i, const std::uint8_t* blob, I32 length, I32 flag, Res* result) {
  return standard(i, result, [&](RPRowpane* r) {
    RPRowpane* target = r;
    if (r->table && r->table->IsSharingData()) {
      RPInstance* owner = r->table->table->shareOwner;
      // The owner replaces the target only when it has a report. Otherwise the changes go to the
      // report that was asked.
      if (RPRowpane* o = report_of(owner)) target = o;
    }
    return api().SetChanges(target, blob, length, flag);
  });
}
I32 CreateFromFullState(S, Inst i, const std::uint8_t* blob, I32 length, void** storage, RPInstance** made,
                        Res* result) {
  // The outputs are cleared before any test, so each failing exit leaves null pointers and a
  // result of -1 instead of the caller's old values.
  if (storage) *storage = nullptr;
  if (made) *made = nullptr;
  put(result, -1);
  if (!storage || !made || !result) return 0;
  if (!blob) return 0;
  put(result, api().LoadFromFullState(i, blob, nullptr, length, storage, made));
  return 1;
}
// The control window of a report rebuilt from a full state, in the old
// window's place: its style, extended style, id, parent, rectangle and
// z-order (a window-less data store's: no rectangle, the old parent or the
// desktop). None for a data store while data stores are window-less.
// False when the window could not be made.
bool full_state_window(RPInstance* made, kvp::HWND old, std::int32_t dataStore, kvp::HWND* out) {
  namespace usr = kvp::usr;
  *out = nullptr;
  // Either sign is enough: the style bit saved with the report or the caller's own word that this
  // is a data store.
  const bool windowless = (made->style & RP_CSTYLE_DATASTORE) || dataStore;
  // Three conditions must hold to go without a window. A rich-text data store fails the last one
  // and gets a window, since its operations are sent to one. In the window-less case the report is
  // initialised here and the function succeeds with a null window.
  if (windowless && rpModule().dataStoreHWndBehavior == 0 && made->processing != RP_STYLE_RICHTEXT) {
    if (made->report) made->report->Init();
    return true;
  }
  // All values of the old window are read only while it still exists. Otherwise the new window
  // starts with style 0, id 0, no parent and an empty rectangle.
  const bool live = old && usr::is_window(old);
  std::uint32_t style = live ? static_cast<std::uint32_t>(usr::get_window_long(old, kvp::GWL_STYLE)) : 0;
  const std::uint32_t exStyle = live ? static_cast<std::uint32_t>(usr::get_window_long(old, kvp::GWL_EXSTYLE)) : 0;
  const std::int32_t id = live ? static_cast<std::int16_t>(usr::get_window_long(old, kvp::GWL_ID)) : 0;
  kvp::HWND parent = live ? usr::get_parent(old) : nullptr;
  kvp::gdi::Rect rect{};
  // A data store keeps the empty rectangle set above even if an old window is there. The desktop
  // stands in as parent only when the old window had none.
  if (made->style & RP_CSTYLE_DATASTORE) {
    style |= RP_CSTYLE_DATASTORE;
    if (!parent) parent = usr::get_desktop_window();
  } else if (live) {
    usr::get_window_rect(old, &rect);
    // The rectangle is read in screen coordinates but a child is placed in its parent's. With the
    // parent's client area at (100, 200), the corners (110, 220) and (310, 320) become (10, 20)
    // and (210, 120), so the size stays 200 by 100.
    kvp::gdi::Point corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    usr::map_window_points(nullptr, parent, corners, 2);
    rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  }
  // The instance goes along as the creation parameter, so the new window is made for this report
  // and not for a fresh one.
  auto* window = static_cast<kvp::HWND>(rpCreateWindowEx(exStyle, nullptr, u"", style, rect.left, rect.top,
                                                         rect.right - rect.left, rect.bottom - rect.top, parent, id,
                                                         rpModule().module, made));
  if (window && live && !(made->style & RP_CSTYLE_DATASTORE)) {
    // The window just above the old one is the one to insert after, which puts the new window
    // directly above the old. When nothing is above it, the new window goes to the top. Size,
    // place and activation are left alone.
    const kvp::HWND before = usr::get_window(old, kvp::GW_HWNDPREV);
    usr::set_window_pos(window, before ? before : kvp::HWND_TOP, 0, 0, 0, 0,
                        kvp::SWP_NOMOVE | kvp::SWP_NOSIZE | kvp::SWP_NOACTIVATE);
  }
  *out = window;
  return window != nullptr;
}

I32 SetFullState(S, Win window, const std::uint8_t* blob, I32 length, I32 dataStore, void* session, void* context,
                 void* receiver, void** storage, RPInstance** made, Win* madeWindow, Res* result) {
  if (storage) *storage = nullptr;
  if (made) *made = nullptr;
  if (madeWindow) *madeWindow = nullptr;
  // The failure answer is stored at the start and replaced only at the very end, so each early
  // exit below, even one that returns 1, leaves -1 in the result.
  put(result, -1);
  if (!storage || !made || !result || !blob) return 0;
  RPInstance* previous = instance_of_window(window);
  // The previous instance may be null, as when the window is not alive; the load then runs without
  // one.
  const std::int32_t answer = api().LoadFromFullState(previous, blob, session, length, storage, made);
  RPInstance* n = *made;
  if (!n) return 1;
  // The style is kept before the window is made, because making it can change the instance. The
  // bits are put back with an OR after the window stands, so bits added meanwhile stay set as
  // well.
  const std::uint32_t flags = n->style;
  // The window recorded in the previous instance is preferred to the one passed in, as that is the
  // one the new window must replace.
  auto* old = static_cast<kvp::HWND>(previous && previous->window ? previous->window : window);
  kvp::HWND made_window = nullptr;
  if (!full_state_window(n, old, dataStore, &made_window)) {
    // The new instance belongs to this function until it is handed over, so it is freed here, and
    // made is cleared so that the caller does not hold a freed pointer.
    rpFree(n);
    *made = nullptr;
    return 1;
  }
  n->style |= flags;
  // The script object drives the new report from here on; when kvvm cannot
  // take it over, the new report is dropped and the old one stays.
  if (context && api().RowpaneChange(context, receiver, made_window, n) != 1) {
    // With a window the cleanup goes through destroying it, and rpFree is called only for a report
    // that has none. The two are alternatives and must not both run.
    if (made_window) kvp::usr::destroy_window(made_window);
    else rpFree(n);
    *made = nullptr;
    return 1;
  }
  // The saved data is loaded only after the takeover succeeded, so a dropped report costs no load.
  if (*storage) rpLoadDataStorage(static_cast<kvp::IStorage*>(*storage), n, 1);
  *madeWindow = made_window;
  put(result, answer);
  return 1;
}
I32 SetItem(S, Inst i, I32 type, I32 row, I32 column, I32 buffer, const void* value, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetItem(r, row, column, type, buffer, value); });
}
I32 SetItemDefault(S self, Inst i, I32 type, I32 row, I32 column, const void* value, Res* result) {
  // Writes to buffer 0 and returns 1 in any case. A missing report shows only as -13 in the
  // result.
  self->vtbl->SetItem(self, i, type, row, column, 0, value, result);
  return 1;
}
I32 SetItemFromText(S, Inst i, I32 row, I32 column, Text text, I32 buffer, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetItemFromText(r, row, column, text, buffer); });
}
I32 SetRow(S, Inst i, I32 row, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) {
    std::int32_t column = 0;
    // The current column must come from the side that keeps it, which under the rich-text style is
    // the control. Without a window column 0 is used, and the row is then set through the engine
    // on both paths.
    if (rich_text(i))
      column = i->window ? static_cast<std::int32_t>(api().SendWindowMessage(i->window, 1314, 0, 0)) : 0;
    else
      column = api().GetCurrentColumn(r);
    return api().SetCurrentRowCol(r, row, column);
  });
}
I32 SetRowByWindow(S self, Win window, I32 row, Res* result) {
  return self->vtbl->SetRow(self, instance_of_window(window), row, result);
}
I32 SetSQLSelect(S, Inst i, Text sql, Res* result) {
  return standard_rt(i, result, 1341, 0, reinterpret_cast<std::intptr_t>(sql),
                     [&](RPRowpane* r) { return api().SetSQLSelect(r, sql); });
}
I32 SetSort(S, Inst i, Text criteria, Res* result) {
  return standard_rt(i, result, 1309, 0, reinterpret_cast<std::intptr_t>(criteria),
                     [&](RPRowpane* r) { return api().SetSort(r, criteria); });
}
I32 SetTabOrder(S, Inst i, I32 column, I32 value, Res* result) {
  return standard_rt(i, result, 1330, wp16(column), lp16(value),
                     [&](RPRowpane* r) { return api().SetTabOrder(r, column, value); });
}
I32 SetText(S, Inst i, Text text, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetEditText(r, text); });
}
I32 SetTrans(S, Inst i, Text database, Text dbms, Text dbpass, Text logid, Text logpass, Text server, Text userid,
             Text parm, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  // Null settings are written as empty text, so a setting left out by the caller replaces the old
  // value and does not keep it.
  auto text = [](Text t) { return t ? t : u""; };
  api().SetDBSetting(r, RP_DB_DATABASE, text(database));
  api().SetDBSetting(r, RP_DB_VENDOR, text(dbms));
  api().SetDBSetting(r, RP_DB_DATABASEPASS, text(dbpass));
  api().SetDBSetting(r, RP_DB_LOGID, text(logid));
  api().SetDBSetting(r, RP_DB_LOGPASS, text(logpass));
  api().SetDBSetting(r, RP_DB_SERVER, text(server));
  api().SetDBSetting(r, RP_DB_USERID, text(userid));
  const std::int32_t answer = api().SetDBSetting(r, RP_DB_PARM, text(parm));
  // Only the answer to the last setting is looked at, and it is stored only when the caller gave
  // parm. Otherwise the result stays as it was.
  if (parm) put(result, static_cast<std::int16_t>(answer));
  return 1;
}
I32 SetTransObject(S, Inst i, void* transaction, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetTransObject(r, transaction); });
}
I32 SetValidate(S, Inst i, I32 column, Text rule, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetColumnValidation(r, column, rule); });
}
I32 SetValue(S, Inst i, I32 column, I32 index, Text value, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetColumnCodeTableValue(r, column, index, value); });
}
I32 Sort(S, Inst i, Res* result) {
  return standard_rt(i, result, 1308, 0, 0, [](RPRowpane* r) {
    // The sort's answer is kept aside so that the group calculation afterwards cannot replace it
    // in the result.
    const std::int32_t answer = api().Sort(r);
    if (api().HasTree(r)) api().GroupCalc(r);
    return answer;
  });
}
I32 Update(S, Inst i, I32 accept, I32 reset, Res* result) {
  return standard_rt(i, result, 1304, wp(accept), reset, [&](RPRowpane* r) { return api().Update(r, accept, reset); });
}
I32 SetRowFocusIndicatorEx(S, Inst i, Text picture, I32 offset, Res* result) {
  // The picture form passes kind 0 with a name, and the form below passes a kind with no name, so
  // the engine gets one of the two.
  return standard16(i, result, [&](RPRowpane* r) { return api().SetRowFocusIndicator(r, offset, 0, picture); });
}
I32 SetRowFocusIndicator(S, Inst i, I32 kind, I32 offset, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetRowFocusIndicator(r, offset, kind, nullptr); });
}
I32 SetItemTyped(S, Inst i, I32 row, I32 column, I32 buffer, I32 type, const void* value, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) { return api().SetItemTyped(r, row, column, buffer, type, value); });
}
I32 SetItemNull(S, Inst i, I32 row, I32 column, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  // Only numbers up to 1000 name items that can be set to null. Others answer -2 before the engine
  // is asked.
  if (column > 1000) {
    put(result, -2);
    return 1;
  }
  // The column's own type is looked up because the engine call needs one. A negative type means
  // that there is no such column to write, and it gives the same -2.
  const std::int32_t type = api().GetItemType(r, column);
  put(result, type < 0 ? -2 : api().SetItemNull(r, row, column, type, 0));
  return 1;
}

// "kind\tname" or "kind\tname\tnumber" within the caller's capacity (the
// text is cut, always terminated); false when nothing fits.
void write_info(char16_t* out, I32 capacity, std::int32_t kind, const char16_t* name, const std::int32_t* number) {
  if (!out || capacity < 1) return;
  std::u16string text;
  for (char c : std::to_string(kind)) text += static_cast<char16_t>(c);
  text += u'\t';
  if (name) text += name;
  if (number) {
    text += u'\t';
    for (char c : std::to_string(*number)) text += static_cast<char16_t>(c);
  }
  // Room for the terminator comes off first. With kind 1, name "dept" and number 3 the text has 8
  // units, and a capacity of 6 leaves 5 of them: the 1, the tab and "dep".
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
}
bool same_name(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    char16_t x = *a, y = *b;
    // Only the letters A to Z are folded, so "Salary" equals "SALARY" but accented letters must
    // match exactly. Names do not depend on the user's locale this way.
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  // One of the two has ended here. They are equal only if both have, which keeps "dept" from
  // matching "dept_id".
  return *a == *b;
}
std::int32_t column_of(RPInstance*, const RPObjectDef* d) { return static_cast<const RPColumnDef*>(d)->column; }
I32 GetObjectInfoByName(S, Inst i, Text name, char16_t* text, I32 capacity, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  // Objects of the report are searched first and table columns after them, so a visible object
  // hides a table column of the same name. On a hit only the text is written and the result stays
  // as the caller set it.
  if (RPGob* g = api().FindObjectByName(r, name); g && g->definition) {
    RPObjectDef* d = g->definition;
    if (d->kind == RP_GOB_COLUMN) {
      // The cast to a column definition is valid only after the kind test above. The number
      // written is the table column, and the kind is written as 1.
      const std::int32_t number = column_of(i, d);
      write_info(text, capacity, 1, d->name, &number);
    } else {
      write_info(text, capacity, d->kind, d->name, nullptr);
    }
    return 1;
  }
  RPDataTable* t = i->dataTable;
  // Columns count from 1 and slot 0 is passed over, so columnCount is one more than the last valid
  // number: a count of 4 covers columns 1 to 3. GetColumnInfo uses the same bound.
  for (std::int32_t c = 1; t && t->columns && c < t->columnCount; ++c) {
    if (same_name(t->columns[c].name, name)) {
      write_info(text, capacity, 1, t->columns[c].name, &c);
      return 1;
    }
  }
  put(result, -5);
  return 1;
}
I32 GetColumnInfo(S, Inst i, I32 column, char16_t* text, I32 capacity, Res* result) {
  if (!report_of(i)) return missing(result);
  RPDataTable* t = i->dataTable;
  if (!t || !t->columns || column < 1 || column >= t->columnCount) {
    put(result, -2);
    return 1;
  }
  write_info(text, capacity, 1, t->columns[column].name, &column);
  return 1;
}
std::int32_t tab_value_of(const RPObjectDef* d) { return static_cast<const RPColumnDef*>(d)->tabSequence; }
I32 GetObjectTabValue(S, Inst i, Text name, I16* value, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  RPGob* g = api().FindObjectByName(r, name);
  if (!g || !g->definition || g->definition->kind != RP_GOB_COLUMN) {
    put(result, -5);
    return 1;
  }
  const std::int32_t tab = tab_value_of(g->definition);
  // The value for "no tab stop" is shown to the caller as 0, while a tab sequence of 30 stays 30.
  if (value) *value = static_cast<I16>(tab == 32766 ? 0 : tab);
  put(result, 0);
  return 1;
}
I32 SetItemDecimalString(S, Inst i, I32 row, I32 column, Text decimal, I32 buffer, Res* result) {
  return standard16(i, result, [&](RPRowpane* r) {
    SHDEC value{};
    // The scale is set before the conversion, so null text writes a zero with scale 2. With text,
    // the conversion fills the value.
    value.scale = 2;
    if (decimal) shAsciiToDec(&value, decimal);
    return api().SetItem(r, row, column, 10, buffer, &value);
  });
}
// A null instance gives -13 and 0 here too.
I32 PrintStartEx(S, Inst i, I32 flag, Res* result) {
  return standard(i, result, [&](RPRowpane* r) { return api().PrintStart(r, flag, nullptr); });
}
// All tree operations meet here and differ in the operation code. Those without a row or level
// pass 0, and only IsExpanded passes a state to be filled.
I32 tree(Inst i, I32 operation, I32 row, I32 level, I32 flag, I32* state, Res* result) {
  put(result, 1);
  return standard(i, result, [&](RPRowpane* r) { return api().Tree(r, operation, row, level, flag, state); });
}
I32 Expand(S, Inst i, I32 row, I32 level, Res* result) { return tree(i, RP_TREE_EXPAND, row, level, 0, nullptr, result); }
I32 Collapse(S, Inst i, I32 row, I32 level, Res* result) {
  return tree(i, RP_TREE_COLLAPSE, row, level, 0, nullptr, result);
}
I32 ExpandAll(S, Inst i, Res* result) { return tree(i, RP_TREE_EXPAND_ALL, 0, 0, 0, nullptr, result); }
I32 CollapseAll(S, Inst i, Res* result) { return tree(i, RP_TREE_COLLAPSE_ALL, 0, 0, 0, nullptr, result); }
I32 ExpandAllChildren(S, Inst i, I32 row, I32 level, Res* result) {
  return tree(i, RP_TREE_EXPAND_ALL_CHILDREN, row, level, 0, nullptr, result);
}
I32 CollapseAllChildren(S, Inst i, I32 row, I32 level, Res* result) {
  return tree(i, RP_TREE_COLLAPSE_ALL_CHILDREN, row, level, 0, nullptr, result);
}
I32 ExpandLevel(S, Inst i, I32 level, Res* result) { return tree(i, RP_TREE_EXPAND_LEVEL, 0, level, 0, nullptr, result); }
I32 CollapseLevel(S, Inst i, I32 level, Res* result) {
  return tree(i, RP_TREE_COLLAPSE_LEVEL, 0, level, 0, nullptr, result);
}
I32 IsExpanded(S, Inst i, I32 row, I32 level, I32* expanded, Res* result) {
  return tree(i, RP_TREE_IS_EXPANDED, row, level, 0, expanded, result);
}
I32 SelectTreeNode(S, Inst i, I32 row, I32 level, I32 select, Res* result) {
  return tree(i, RP_TREE_SELECT_NODE, row, level, select, nullptr, result);
}
I32 SetWSObject(S, Inst i, const void* connection, Res* result) {
  put(result, 1);
  return standard16(i, result, [&](RPRowpane* r) { return api().SetWSObject(r, connection); });
}
I32 GetWindowHandle(S, Inst i, Win* window) {
  // Looks at the instance alone, so a window is given even without a report. A return value of 1
  // does not promise a window, as the stored one may be null.
  if (!i) {
    if (window) *window = nullptr;
    return 0;
  }
  if (window) *window = i->window;
  return 1;
}

// ---------------------------------------------------------------- 179 to 193

I32 CallOriginalWindowProc(S self, Inst i, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                           Res* result) {
  void* window = nullptr;
  // The window starts as null and is filled through the table, so a null instance and an instance
  // without a window end in the same answer, 0 and 0.
  self->vtbl->GetWindowHandle(self, i, &window);
  if (!window) {
    put(result, 0);
    return 0;
  }
  put(result, api().CallOriginalWindowProc(window, message, wParam, lParam));
  return 1;
}

// The in-place rich-text editor of the current edit column: -1 without one.
template <typename F>
I32 with_editor(Inst i, Res* result, F&& call) {
  // A null instance counts as having no editor, so these operations answer -1 with return value 1,
  // not the -13 of the rest of the table. The callback stores the result itself.
  void* editor = i ? api().EditorWindow(i) : nullptr;
  if (!editor) {
    put(result, -1);
    return 1;
  }
  call(editor);
  return 1;
}
std::intptr_t get_attr(void* editor, std::uint32_t code) { return api().SendWindowMessage(editor, 3071, code, 0); }
void set_attr(Inst i, void* editor, std::uint32_t code, std::intptr_t value) {
  api().SendWindowMessage(editor, 3070, code, value);
  (void)i;
}
// Maps the interface's style indexes 0 to 5 to the editor's attribute codes. They are not in
// sequence: index 3 is 3150 and index 5 is 3147. Getter and setter share the table, so an index
// means the same in both.
constexpr std::uint32_t kStyleAttr[6] = {3145, 3146, 3148, 3150, 3149, 3147};
I32 GetRichTextStyle(S, Inst i, I32 style, I32* on, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    // The index is checked before the table is read. An index outside 0 to 5 becomes -1, which
    // falls into the -2 branch together with any editor answer other than 0 or 1, and on is then
    // left alone.
    const std::intptr_t answer = style >= 0 && style <= 5 ? get_attr(editor, kStyleAttr[style]) : -1;
    if (answer == 0 || answer == 1) {
      if (on) *on = static_cast<I32>(answer);
      put(result, 0);
    } else {
      put(result, -2);
    }
  });
}
I32 SetRichTextStyle(S, Inst i, I32 style0, I32 style5, I32 style3, I32 style4, I32 style1, I32 style2, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    // The parameters arrive in the order 0, 5, 3, 4, 1, 2 and are put into index order here, so
    // that the loop can pair them with kStyleAttr.
    const I32 byIndex[6] = {style0, style1, style2, style3, style4, style5};
    for (int k = 0; k < 6; ++k) set_attr(i, editor, kStyleAttr[k], byIndex[k]);
    // The column is evaluated once, after the six attributes are set, so it does not see a
    // half-changed style.
    api().ReevaluateEditColumn(i);
    put(result, 0);
  });
}
I32 GetRichTextColor(S, Inst i, I32* colour, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    // The answer is cut to 32 bits before it is compared, so a sign-extended 0x80000000 is still
    // recognised. That value gives -2, though colour receives it as well.
    const auto answer = static_cast<std::uint32_t>(get_attr(editor, 3151));
    if (colour) *colour = static_cast<I32>(answer);
    put(result, answer == 0x80000000u ? -2 : 0);
  });
}
I32 SetRichTextColor(S, Inst i, I32 colour, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    // The step through an unsigned type keeps a negative colour from being sign-extended: -1 is
    // sent as 4294967295 on a 64-bit system.
    set_attr(i, editor, 3151, static_cast<std::uint32_t>(colour));
    api().ReevaluateEditColumn(i);
    put(result, 0);
  });
}
I32 GetRichTextSize(S, Inst i, I32* size, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    if (size) *size = static_cast<I32>(get_attr(editor, 3152));
    put(result, 0);
  });
}
I32 SetRichTextSize(S, Inst i, I32 size, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    set_attr(i, editor, 3152, size);
    api().ReevaluateEditColumn(i);
    put(result, 0);
  });
}
// The interface's alignments 0 to 3 and the editor's: 1 and 2 swap.
std::int32_t swap_alignment(std::intptr_t a) { return a == 1 ? 2 : a == 2 ? 1 : static_cast<std::int32_t>(a); }
I32 GetRichTextAlign(S, Inst i, I32* alignment, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    const std::intptr_t answer = get_attr(editor, 3153);
    // The range is checked before the swap, since swap_alignment passes other values through
    // unchanged. An answer outside 0 to 3 gives -2 and leaves the alignment alone.
    if (answer < 0 || answer > 3) {
      put(result, -2);
      return;
    }
    if (alignment) *alignment = swap_alignment(answer);
    put(result, 0);
  });
}
I32 SetRichTextAlign(S, Inst i, I32 alignment, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    // The swap is its own inverse, so an alignment set as 1 goes out as 2 and is read back as 1.
    set_attr(i, editor, 3153, swap_alignment(alignment));
    api().ReevaluateEditColumn(i);
    put(result, 0);
  });
}
I32 GetRichTextFaceName(S, Inst i, const char16_t** face, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    const auto* answer = reinterpret_cast<const char16_t*>(get_attr(editor, 3154));
    // The pointer is passed on without a copy, and it is stored even when the name is empty and
    // the result is -2.
    if (face) *face = answer;
    put(result, !answer || !answer[0] ? -2 : 0);
  });
}
I32 SetRichTextFaceName(S, Inst i, Text face, Res* result) {
  return with_editor(i, result, [&](void* editor) {
    set_attr(i, editor, 3154, reinterpret_cast<std::intptr_t>(face));
    api().ReevaluateEditColumn(i);
    put(result, 0);
  });
}
// The user's choice of file is copied within the caller's capacity.
I32 SaveAsEx(S, Inst i, I32* type, char16_t* file, I32 capacity, I32* options, Res* result) {
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  RPSaveAsBlock request;
  // No name is given, so the fill cannot fail and its answer is not needed. Null type and options
  // count as 0, and the user-choice bit is added to the options in the copy alone.
  fill_request(&request, nullptr, type ? *type : 0, (options ? *options : 0) | RP_SAVEAS_USER_CHOICE);
  std::intptr_t answer = 0;
  if (rich_text(i)) {
    // Without a window there is nobody to ask, and the call ends with 1 and an untouched result.
    if (!i->window) return 1;
    answer = api().SendWindowMessage(i->window, 1305, 0, reinterpret_cast<std::intptr_t>(&request));
  } else {
    answer = api().SaveAs(r, &request);
  }
  put(result, answer);
  // The caller's variables change only when the answer is exactly 1, so any other answer keeps the
  // previous type, file and options.
  if (answer == 1) {
    if (file && capacity > 0) {
      std::int32_t n = 0;
      // Two limits apply, the caller's capacity and the block's own size, each less one for the
      // terminator. With capacity 5 the name "report" is cut to "repo".
      for (; n < capacity - 1 && n < RP_SAVEAS_NAME_UNITS - 1 && request.file[n]; ++n) file[n] = request.file[n];
      file[n] = 0;
    }
    if (type) *type = request.type;
    if (options) *options = request.options;
  }
  return 1;
}
// The caller's request stays as it was: the engine works on a copy whose
// source kind is negated (the import then asks the user for the file).
I32 ImportDataEx(S self, Inst i, I32 kind, void* request, Res* result) {
  if (!report_of(i)) return missing(result);
  if (!request) return missing(result);
  RPImportRequest copy = *static_cast<const RPImportRequest*>(request);
  // A source kind of 3 becomes -3, while 0 stays 0. The cast is needed because the negation is
  // done in int.
  copy.sourceKind = static_cast<std::int16_t>(-copy.sourceKind);
  // The copy's address is passed on, so it must not be kept beyond this call.
  return self->vtbl->ImportData(self, i, kind, &copy, result);
}
I32 BroadcastMessage(S, Inst i, std::uint32_t classId, std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam, Res* result) {
  (void)wParam;
  RPRowpane* r = report_of(i);
  if (!r) return missing(result);
  // Only one pair of class and message is handled. Others return 1 and leave the result untouched.
  if (classId != 16523 || message != 1350) return 1;
  put(result, 0);
  RPDataTable* t = i->dataTable;
  // The message names a transaction by its address in lParam. It is compared but not followed, so
  // only a report that uses this very transaction lets go of it.
  if (t && t->transaction && reinterpret_cast<std::intptr_t>(t->transaction) == lParam) api().ResetTransObject(r);
  return 1;
}

}  // namespace

namespace rpsem {
// The macro turns each name of the shared list into a function address. The entries fill the
// structure by position, so the list must keep the order of the table's members; a moved name
// would make callers reach another operation.
const IKV_RP_SemanticFunctionsVtbl kTable = {
#define RP_SEM_ENTRY(name) &name,
    RP_SEMANTIC_ENTRIES(RP_SEM_ENTRY)
#undef RP_SEM_ENTRY
};
}  // namespace rpsem

const IKV_RP_SemanticFunctionsVtbl& rpSemanticTable() { return rpsem::kTable; }

IKV_RP_SemanticFunctions* CreateSemanticFunctions() {
  // The memory comes from KvHeap, and DeletingDestructor gives it back to the same heap, so the
  // object must be released through Destroy and not with delete.
  auto* object = static_cast<IKV_RP_SemanticFunctions*>(KvHeap_malloc(sizeof(IKV_RP_SemanticFunctions)));
  if (!object) return nullptr;
  // The table is shared by the objects made here and is constant, so an object carries no state of
  // its own beyond this pointer as far as it is set up here.
  object->vtbl = &rpsem::kTable;
  return object;
}
