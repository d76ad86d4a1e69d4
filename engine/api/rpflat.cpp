/*
 * Gives callers a flat set of functions over the report engine, many of them keyed by a window. A
 * window is resolved to its instance and then to the instance's report object; the call is
 * forwarded there and the result is narrowed to the function's width, with -5 as the usual answer
 * when no report is found. Other functions work on the instance, its data table or its view fields
 * directly, or take an instance or storage in place of a window. Rendering and dialog calls pass
 * through two process-wide function tables, g_renderer and g_control, whose entries can be
 * replaced at run time.
 */
#include "engine/api/rpflat.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/api/rpobjstore.h"
#include "engine/binary/rpbin.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rphittest.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace {

// The report object of a window: a window whose word 0 holds a live
// instance that has one; none otherwise.
RPRowpane* report_of(void* window) {
  RPInstance* r = rpInstanceOfWindow(window);
  // An instance can be found and still have no report. Both cases come back as null here, so
  // callers answer the same for a window without an instance and for an instance without a report.
  return r ? r->report : nullptr;
}

// Runs op on the window's report object, or answers bad.
template <typename R, typename F>
R forward(void* window, R bad, F&& op) {
  // op runs only with a non-null report, which is why the lambdas below use p without a test. The
  // cast fixes the width of the answer: a result of 70000 forwarded as 16 bits arrives as 4464.
  RPRowpane* p = report_of(window);
  return p ? static_cast<R>(op(p)) : bad;
}

// For functions whose answer is a short code. The -5 for a missing report has the same form as a
// code returned by the report itself, so callers can't tell the two apart.
template <typename F>
std::int16_t forward16(void* window, F&& op) {
  return forward<std::int16_t>(window, -5, op);
}

// The same path with a 32-bit answer, for row numbers, counts and text lengths that may pass
// 32767.
template <typename F>
std::int32_t forward32(void* window, F&& op) {
  return forward<std::int32_t>(window, -5, op);
}

// The report's renderer writes its presentation as 8-bit text.
std::int32_t ascii(RPRowpane* report, const char16_t* file, const char16_t* separator, const char16_t* quote,
                   const char16_t* lineEnd, std::int32_t flag) {
  // The service is looked up on each call rather than kept, so nothing here outlives the report.
  // Without a render service the answer is -1, which differs from the -5 that forward32 gives for
  // a missing report.
  IRPRenderService* s = rpFindService<IRPRenderService>(report);
  return s ? s->SaveAsAscii(file, separator, quote, lineEnd, flag) : -1;
}
// The report's renderer builds the template documents.
std::int32_t xhtml_template(RPRowpane* report, void* first, void* second) {
  IRPRenderService* s = rpFindService<IRPRenderService>(report);
  return s ? s->BuildXHTMLTemplate(first, second) : -1;
}
// The report's renderer writes the input form.
std::int32_t html_form(RPRowpane* report, void* const arguments[8]) {
  IRPRenderService* s = rpFindService<IRPRenderService>(report);
  return s ? s->GenerateHTMLForm(arguments) : -1;
}
// The report's renderer applies what a page posted back.
std::int32_t html_action(RPRowpane* report, const char16_t* action, const char16_t* context) {
  IRPRenderService* s = rpFindService<IRPRenderService>(report);
  return s ? s->SetHTMLAction(action, context) : -1;
}

// The defaults must stand before g_renderer, because objects in one source file are initialized in
// the order of their definitions and g_renderer is copied from this one.
const RPFlatRenderer kRendererDefaults = {RP_FLAT_RENDERER(KV_SEAM_DEFAULT)};
RPFlatRenderer g_renderer = kRendererDefaults;
// The registration receives both the live table and the constant defaults, so the two must be
// built from the same RP_FLAT_RENDERER list.
KV_SEAM_REGISTER(g_rendererRegistration, "rpFlatRenderer", RP_FLAT_RENDERER, g_renderer, kRendererDefaults);

}  // namespace

// Returns the live table by reference, not a copy. An entry written through it takes effect for
// the next rendering call on any window.
RPFlatRenderer& rpFlatRenderer() { return g_renderer; }

// ---------------------------------------------------------------- reports, rows and items

std::int32_t rpClearOriginalValues(void* w) {
  return forward32(w, [](RPRowpane* p) { return p->ResetUpdate(); });
}

std::int32_t rpFind(void* w, const char16_t* expression, std::int32_t start, std::int32_t end) {
  return forward32(w, [&](RPRowpane* p) { return p->Find(expression, start, end, 0); });
}

std::int32_t rpGetCurrentCol(void* w, std::int16_t* column) {
  // The null test comes before the window lookup, because the lambda writes through the pointer.
  // If the window has no report, -5 is returned and *column keeps its old value.
  if (!column) return -5;
  return forward32(w, [&](RPRowpane* p) {
    *column = static_cast<std::int16_t>(p->GetCurrentColumn());
    // The column goes out twice, through the pointer and as the result, whereas rpGetCurrentRowCol
    // answers 0 on success.
    return *column;
  });
}

std::int16_t rpGetCurrentRowCol(void* w, std::int32_t* row, std::int16_t* column) {
  // Both pointers are required, even when the caller wants just one of the values. On -5 neither
  // of them has been written.
  if (!row || !column) return -5;
  return forward16(w, [&](RPRowpane* p) {
    *row = p->GetCurrentRow();
    *column = static_cast<std::int16_t>(p->GetCurrentColumn());
    return 0;
  });
}

std::int16_t rpSetCurrentRowCol(void* w, std::int32_t row, std::int32_t column) {
  return forward16(w, [&](RPRowpane* p) { return p->SetCurrentRowCol(row, column); });
}

std::int32_t rpGetCurrentText(void* w, char16_t* buffer, std::int32_t length) {
  return forward32(w, [&](RPRowpane* p) { return p->GetCurrentText(buffer, length); });
}

std::int32_t rpGetCurrentTextLength(void* w) {
  return forward32(w, [](RPRowpane* p) { return p->GetCurrentTextLength(); });
}

std::int16_t rpSetCurrentText(void* w, const char16_t* text) {
  return forward16(w, [&](RPRowpane* p) { return p->SetEditText(text); });
}

std::int16_t rpPosition(void* w, const char16_t* object, const char16_t* band, std::int32_t toFront) {
  return forward16(w, [&](RPRowpane* p) { return p->SetObjectPosition(object, band, toFront); });
}

std::int32_t rpGetNextModifiedRow(void* w, std::int32_t row, std::int32_t buffer) {
  return forward32(w, [&](RPRowpane* p) { return p->GetNextModified(row, buffer); });
}

std::int32_t rpRetrieve(void* w, RPRetrieveArgs* arguments, std::int32_t routine) {
  return forward32(w, [&](RPRowpane* p) { return p->Retrieve(arguments, routine); });
}

std::int16_t rpRowsDiscard(void* w, std::int32_t start, std::int32_t end, std::int32_t buffer) {
  return forward16(w, [&](RPRowpane* p) { return p->RowsDiscard(start, end, buffer); });
}

std::int16_t rpRowsMove(void* w, std::int32_t start, std::int32_t end, std::int32_t source, void* target,
                        std::int32_t before, std::int32_t targetBuffer, std::int32_t flag) {
  // The target is resolved here and passed on as an instance, not as a window. A target without an
  // instance ends the call before the source window is looked at, so no rows move.
  RPInstance* other = rpInstanceOfWindow(target);
  if (!other) return -5;
  return forward16(w, [&](RPRowpane* p) { return p->RowsMove(start, end, source, other, before, targetBuffer, flag); });
}

std::int16_t rpShareData(void* w, void* secondary) {
  RPInstance* other = rpInstanceOfWindow(secondary);
  // The secondary must already have a data table. A report object is required of the first window
  // but is not tested for the secondary.
  if (!other || !other->dataTable) return -5;
  return forward16(w, [&](RPRowpane* p) { return p->ShareData(other); });
}

std::int16_t rpShareDataOff(void* w) {
  return forward16(w, [](RPRowpane* p) {
    RPDataTable* t = p->instance->dataTable;
    // Sharing is ended only when the instance has a data table and that table has a table object;
    // otherwise the answer is -5 and ShareDataOff is not called.
    return t && t->tableObject ? p->ShareDataOff() : -5;
  });
}

std::int16_t rpSetDetailHeight(void* w, std::int32_t start, std::int32_t end, std::int32_t height) {
  return forward16(w, [&](RPRowpane* p) { return p->SetDetailHeight(start, end, height); });
}

const char16_t* rpSQLGetSyntax(void* w) {
  RPRowpane* p = report_of(w);
  // The report's pointer is handed on without a copy being made here. Null stands for a missing
  // report, since a text result has no room for -5.
  return p ? p->GetSQLPreview() : nullptr;
}

std::int16_t rpSQLSetSyntax(void* w, const char16_t* text) {
  return forward16(w, [&](RPRowpane* p) { return p->SetSQLSyntax(text); });
}

std::int16_t rpSetTrans(void* w, void* transaction) {
  return forward16(w, [&](RPRowpane* p) { return p->SetTransObject(transaction); });
}

std::int16_t rpResetTrans(void* w) {
  return forward16(w, [](RPRowpane* p) { return p->ResetTransObject(); });
}

std::int32_t rpSaveAsAscii(void* w, const char16_t* file, const char16_t* separator, const char16_t* quote,
                           const char16_t* lineEnd, std::int32_t flag) {
  // A missing report answers -1 here, not -5, which is also what ascii gives for a missing render
  // service. The caller therefore sees one value for both.
  return forward<std::int32_t>(w, -1, [&](RPRowpane* p) {
    return rpFlatRenderer().saveAsAscii(p, file, separator, quote, lineEnd, flag);
  });
}

std::int32_t rpBuildXHTMLTemplate(void* w, void* first, void* second) {
  return forward32(w, [&](RPRowpane* p) { return rpFlatRenderer().buildXhtmlTemplate(p, first, second); });
}

std::int32_t rpGenerateHTMLForm(void* w, void* a1, void* a2, void* a3, void* a4, void* a5, void* a6, void* a7,
                                void* a8) {
  // The eight pointers travel as one array, a1 at index 0 and a8 at index 7. It lives on this
  // stack frame, so a renderer entry must not keep its address after returning.
  void* const arguments[8] = {a1, a2, a3, a4, a5, a6, a7, a8};
  return forward32(w, [&](RPRowpane* p) { return rpFlatRenderer().generateHtmlForm(p, arguments); });
}

std::int16_t rpSetHTMLAction(void* w, const char16_t* action, const char16_t* context) {
  return forward16(w, [&](RPRowpane* p) { return rpFlatRenderer().setHtmlAction(p, action, context); });
}

std::int16_t rpDBCancel(void* w) {
  return forward16(w, [](RPRowpane* p) { return p->DBCancel(); });
}

std::int32_t rpFindGroupChange(void* w, std::int32_t row, std::int32_t level) {
  return forward32(w, [&](RPRowpane* p) { return p->FindGroupChange(row, level); });
}

std::int16_t rpFindRequired(void* w, std::int32_t buffer, std::int32_t* row, std::int32_t* column,
                            const char16_t** name, std::int32_t onlyModified) {
  return forward16(w, [&](RPRowpane* p) { return p->FindRequired(buffer, row, column, name, onlyModified); });
}

const char16_t* rpGetMessageText(void* w) {
  RPRowpane* p = report_of(w);
  return p ? p->GetMessageText() : nullptr;
}

std::int16_t rpGroupCalc(void* w) {
  return forward16(w, [](RPRowpane* p) { return p->GroupCalc(); });
}

std::int16_t rpOleActivateItem(void* w, std::int32_t row, std::int32_t column, std::int32_t verb) {
  return forward16(w, [&](RPRowpane* p) { return p->OleActivate(row, column, verb); });
}

std::int16_t rpUpdateSQLGetQ(void* w) {
  return forward16(w, [](RPRowpane* p) { return p->GetUpdateSQLQueue(); });
}

std::int32_t rpUpdateSQLGetRow(void* w) {
  return forward32(w, [](RPRowpane* p) { return p->GetUpdateSQLRow(); });
}

std::int16_t rpLoadData(kvp::IStorage* image, void* w) {
  return forward16(w, [&](RPRowpane* p) { return p->LoadDataFromStorage(image); });
}

std::int16_t rpLoadDataProg(kvp::IStorage* image, RPInstance* r) {
  // The caller passes a pointer instead of a window, so it is looked up among the live instances
  // before any field is read. The order of the tests matters: reading r->report first could touch
  // an instance already gone.
  if (!r || !rpLiveContains(r) || !r->report) return -5;
  return static_cast<std::int16_t>(r->report->LoadDataFromStorage(image));
}

// ---------------------------------------------------------------- columns

std::int16_t rpGetColumnNumber(void* w, const char16_t* name) {
  return forward16(w, [&](RPRowpane* p) { return p->GetColumnNumber(name); });
}

std::int16_t rpGetColumnType(void* w, std::int32_t column) {
  return forward16(w, [&](RPRowpane* p) { return p->GetColumnType(column); });
}

std::int16_t rpGetColumnFormat(void* w, std::int32_t column, char16_t** buffer, std::int32_t length) {
  // The buffer sits behind one more pointer than in rpGetColumnValidation. The outer pointer is
  // dereferenced here, so it has to be non-null.
  if (!buffer) return -5;
  return forward16(w, [&](RPRowpane* p) { return p->GetColumnFormat(column, *buffer, length); });
}

std::int16_t rpGetColumnFormatLength(void* w, std::int32_t column) {
  return forward16(w, [&](RPRowpane* p) { return p->GetColumnFormatLength(column); });
}

std::int16_t rpSetColumnFormat(void* w, std::int32_t column, const char16_t* format) {
  return forward16(w, [&](RPRowpane* p) { return p->SetColumnFormat(column, format); });
}

std::int16_t rpGetColumnValidation(void* w, std::int32_t column, char16_t* buffer, std::int32_t length) {
  return forward16(w, [&](RPRowpane* p) { return p->GetColumnValidation(column, buffer, length); });
}

std::int16_t rpGetColumnValidationLength(void* w, std::int32_t column) {
  return forward16(w, [&](RPRowpane* p) { return p->GetColumnValidationLength(column); });
}

std::int16_t rpSetColumnValidation(void* w, std::int32_t column, const char16_t* rule) {
  return forward16(w, [&](RPRowpane* p) { return p->SetColumnValidation(column, rule); });
}

std::int16_t rpGetColumnValue(void* w, std::int32_t column, char16_t* buffer, std::int32_t length,
                              std::int32_t entry) {
  return forward16(w, [&](RPRowpane* p) { return p->GetColumnValue(column, buffer, length, entry); });
}

std::int16_t rpGetColumnValueLength(void* w, std::int32_t column, std::int32_t entry) {
  return forward16(w, [&](RPRowpane* p) { return p->GetColumnValueLength(column, entry); });
}

std::int16_t rpSetColumnValue(void* w, std::int32_t column, std::int32_t entry, const char16_t* value) {
  // The order of the arguments changes on the way: this function takes the entry before the value,
  // the report's method takes the value before the entry.
  return forward16(w, [&](RPRowpane* p) { return p->SetColumnCodeTableValue(column, value, entry); });
}

std::int16_t rpResetColumnValues(void* w, std::int32_t column) {
  return forward16(w, [&](RPRowpane* p) { return p->ResetColumnValues(column); });
}

std::int16_t rpFitColumn(void* w, std::int32_t column, std::int32_t rows, std::int32_t, const char16_t* extra) {
  // Finds the widest text among the first rows of the column and sets the column's width through a
  // modify request, the same text form a script would use. The fourth parameter is ignored.
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report) return -5;
  RPDataTable* t = r->dataTable;
  // Columns are addressed from 1. With a columnCount of 5, the numbers 1 to 4 are accepted and 0
  // and 5 answer -2, as does a column without an object.
  if (!t || column < 1 || column >= t->columnCount || !t->columns[column].object) return -2;
  const RPObjectDef* object = t->columns[column].object;
  // The cast to RPColumnDef is valid only for an object of the column kind. For other kinds the
  // measuring calls receive a null font.
  const RPFontRecord* font = object->kind == RP_GOB_COLUMN ? static_cast<const RPColumnDef*>(object)->font : nullptr;
  // Texts are measured by the screen in the column's font.
  std::int32_t width = 4;
  // rows is an upper limit: asking for 10 when the primary buffer holds 3 measures 3. With zero or
  // less the loop doesn't run and the width stays at its starting value of 4 pixels.
  const std::int32_t last = std::min(rows, t->BufferRowCount(RP_BUFFER_PRIMARY));
  for (std::int32_t row = 1; row <= last; ++row) {
    // The buffer is cleared for each row, so no text is left over from the row before.
    char16_t text[512] = {};
    char16_t* out = text;
    std::int32_t full = 0;
    // A row whose text can't be fetched is passed over and has no influence on the width.
    if (tblGetItemString(r, RP_BUFFER_PRIMARY, row, column, &out, 0, 512, &full, nullptr, 0) != 0) continue;
    width = std::max(width, rpScreen().MeasureTextWidth(r, font, text));
  }
  // The extra text is added once to the widest row, not to each row: a widest text of 80 pixels
  // and an extra of 12 give 92.
  if (extra) width += rpScreen().MeasureTextWidth(r, font, extra);
  // Measuring yields pixels but the request needs report units, hence the conversion first. For
  // column 3 and a converted width of 400 the request reads "#3.width=400".
  const std::string request = "#" + std::to_string(column) + ".width=" + std::to_string(rpPixelsToUnitsX(r, width));
  // Copying char by char into 16-bit text is correct here because the request holds nothing but
  // ASCII characters.
  const std::u16string wide(request.begin(), request.end());
  // A returned error text belongs to the instance's storage, so it is given back with that same
  // storage. The answer is 0 with or without such a text.
  if (char16_t* error = rpModifyApply(r->report, wide.c_str())) kvstg_fee(r->storage, error);
  return 0;
}

// ---------------------------------------------------------------- typed items

namespace {

// Column numbers divide here: 1000 still names a data item of the table, 1001 and above name
// computed fields, which the report evaluates.
constexpr std::int32_t kFirstCompute = 1001;

// A number of a computed field (evaluated for the row) or of a data item.
std::int16_t get_number(void* w, std::int32_t row, std::int32_t column, void* value, std::int32_t kind,
                        std::int32_t buffer, std::int32_t original) {
  if (!value) return -5;
  return forward16(w, [&](RPRowpane* p) -> std::int32_t {
    // The table counts rows from 1, while the computed field methods below count from 0, hence
    // their row - 1. The buffer and original arguments matter only on this path.
    if (column < kFirstCompute) return tblGetItemNumber(p->instance, buffer, kind, row, column, value, original);
    // kind chooses both the method and the type behind the untyped pointer: 2 means double, 3
    // means SHTime, and the rest is written as SHDEC. A new caller with another kind must
    // therefore pass an SHDEC or add a case.
    switch (kind) {
      case 2: return p->GetComputeDouble(column, static_cast<double*>(value), row - 1);
      case 3: return p->GetComputeDateTime(column, static_cast<SHTime*>(value), row - 1);
      default: return p->GetComputeDecimal(column, static_cast<SHDEC*>(value), row - 1);
    }
  });
}

// Common path of the typed setters. The table learns from kind how to read the untyped pointer, so
// the two must agree. Unlike the getters, the column number isn't split at kFirstCompute, and the
// buffer argument is fixed at 0.
std::int16_t set_item(void* w, std::int32_t row, std::int32_t column, std::int32_t kind, const void* value) {
  return forward16(w, [&](RPRowpane* p) { return tblSetItemValue(p->instance, 0, kind, row, column, value); });
}

std::int32_t get_text(void* w, std::int32_t row, std::int32_t column, char16_t* text, std::int32_t length,
                      std::int32_t buffer, std::int32_t original) {
  if (!text) return -5;
  return forward32(w, [&](RPRowpane* p) -> std::int32_t {
    // The callee gets the address of a local copy of the pointer, so a change to it doesn't reach
    // the caller, who goes on reading text.
    char16_t* out = text;
    std::int32_t full = 0;
    // Here the row goes in as given, counted from 1, unlike in get_number. The length also comes
    // before the buffer in this call, while the table's function takes the buffer first.
    if (column >= kFirstCompute) return p->GetItemStringAlloc(row, column, &out, length, buffer, &full, nullptr);
    return tblGetItemString(p->instance, buffer, row, column, &out, original, length, &full, nullptr, 0);
  });
}

}  // namespace

std::int16_t rpGetItemDateTime(void* w, std::int32_t row, std::int32_t column, SHTime* value, std::int32_t buffer,
                               std::int32_t original) {
  // The three getters differ in the kind they pass, which must match the type of value: 3 for
  // SHTime, 10 for SHDEC, 2 for double.
  return get_number(w, row, column, value, 3, buffer, original);
}

std::int16_t rpGetItemDecimal(void* w, std::int32_t row, std::int32_t column, SHDEC* value, std::int32_t buffer,
                              std::int32_t original) {
  return get_number(w, row, column, value, 10, buffer, original);
}

std::int16_t rpGetItemDouble(void* w, std::int32_t row, std::int32_t column, double* value, std::int32_t buffer,
                             std::int32_t original) {
  return get_number(w, row, column, value, 2, buffer, original);
}

// In this group of setters the kind number stands for the C++ type: 1 text, 2 double, 3 SHTime, 10
// SHDEC, 11 float, 12 signed and 13 unsigned 32-bit integer. A wrong number would make the table
// read the value's bytes as another type.
std::int16_t rpSetItemString(void* w, std::int32_t row, std::int32_t column, const char16_t* value) {
  return set_item(w, row, column, 1, value);
}
std::int16_t rpSetItemDouble(void* w, std::int32_t row, std::int32_t column, double value) {
  // Values passed by value are handed on by address. The parameter lives until this function
  // returns, which covers the whole call.
  return set_item(w, row, column, 2, &value);
}
std::int16_t rpSetItemDateTime(void* w, std::int32_t row, std::int32_t column, const SHTime* value) {
  return set_item(w, row, column, 3, value);
}
std::int16_t rpSetItemDecimal(void* w, std::int32_t row, std::int32_t column, const SHDEC* value) {
  return set_item(w, row, column, 10, value);
}
std::int16_t rpSetItemReal(void* w, std::int32_t row, std::int32_t column, float value) {
  return set_item(w, row, column, 11, &value);
}
std::int16_t rpSetItemLong(void* w, std::int32_t row, std::int32_t column, std::int32_t value) {
  return set_item(w, row, column, 12, &value);
}
std::int16_t rpSetItemULong(void* w, std::int32_t row, std::int32_t column, std::uint32_t value) {
  return set_item(w, row, column, 13, &value);
}

std::int16_t rpGetItemString(void* w, std::int32_t row, std::int32_t column, char16_t* text, std::int32_t length,
                             std::int32_t buffer, std::int32_t original) {
  // The length is taken as 16 bits here, so buffer lengths up to 32767 pass unchanged;
  // rpGetItemStringLong passes the full 32 bits.
  return static_cast<std::int16_t>(
      get_text(w, row, column, text, static_cast<std::int16_t>(length), buffer, original));
}

std::int16_t rpGetItemStringLong(void* w, std::int32_t row, std::int32_t column, char16_t* text, std::int32_t length,
                                 std::int32_t buffer, std::int32_t original) {
  return static_cast<std::int16_t>(get_text(w, row, column, text, length, buffer, original));
}

std::int32_t rpGetItemLength(void* w, std::int32_t row, std::int32_t column, std::int32_t buffer,
                             std::int32_t original) {
  return forward32(w, [&](RPRowpane* p) -> std::int32_t {
    // A computed field has no stored length, so its value for the row is asked of the report,
    // counting rows from 0. Row 1 of the caller is row 0 there.
    if (column >= kFirstCompute) return p->GetComputeValueLength(column, row - 1);
    return tblGetItemLength(p->instance, buffer, row, column, original);
  });
}

std::int32_t rpGetItemLengthLong(void* w, std::int32_t row, std::int32_t column, std::int32_t buffer,
                                 std::int32_t original) {
  // Both names give the same 32-bit answer, so a change in rpGetItemLength reaches this one too.
  return rpGetItemLength(w, row, column, buffer, original);
}

std::int16_t rpGetItemStatus(void* w, std::int32_t row, std::int32_t column, std::int32_t buffer) {
  return forward16(w, [&](RPRowpane* p) {
    // Column 0 stands for the row as a whole. With column 0 the answer is the row's status, with 1
    // or more it is the state of that single item.
    return column == 0 ? tblGetRowStatus(p->instance, buffer, row) : tblIsItemModified(p->instance, buffer, row, column);
  });
}

std::int16_t rpSetItemStatus(void* w, std::int32_t row, std::int32_t column, std::int32_t buffer,
                             std::int32_t status) {
  return forward16(w, [&](RPRowpane* p) {
    // The same split as in rpGetItemStatus: column 0 sets the status of the row, another number
    // sets that of one item.
    return column == 0 ? tblSetRowStatus(p->instance, buffer, row, status)
                       : tblSetItemStatus(p->instance, buffer, row, column, status);
  });
}

std::int16_t rpGetItemType(void* w, std::int32_t column) {
  return forward16(w, [&](RPRowpane* p) -> std::int32_t {
    // The type belongs to the column, so no row is needed even for a computed field.
    if (column >= kFirstCompute) return p->GetComputeValueType(column);
    return static_cast<std::int16_t>(tblGetColumnType(p->instance, column));
  });
}

// ---------------------------------------------------------------- transaction fields

#define RP_FLAT_DB_DEFINE(field, setter)                                                                    \
  std::int16_t rpGetDB##field(void* w, char16_t* buffer, std::int32_t length) {                             \
    return forward16(w, [&](RPRowpane* p) { return p->GetDB##field(buffer, length); });                     \
  }                                                                                                         \
  std::int16_t rpGetDB##field##Length(void* w) {                                                            \
    return forward16(w, [](RPRowpane* p) { return p->GetDB##field##Length(); });                            \
  }                                                                                                         \
  std::int16_t rpSetDB##field(void* w, const char16_t* text) {                                              \
    return forward16(w, [&](RPRowpane* p) { return p->SetDB##setter(text); });                              \
  }
// Each entry of the list becomes three functions. An entry (A, B) yields rpGetDBA, rpGetDBALength
// and rpSetDBA, the last one calling SetDBB. The setter's name is a separate argument, so it may
// differ from the getter's.
RP_FLAT_DB_FIELDS(RP_FLAT_DB_DEFINE)
#undef RP_FLAT_DB_DEFINE

std::int32_t rpGetDBError(void* w, char16_t* buffer, std::int32_t length) {
  return forward32(w, [&](RPRowpane* p) { return p->GetDBError(buffer, length); });
}

std::int16_t rpGetDBErrorLength(void* w) {
  return forward16(w, [](RPRowpane* p) { return p->GetDBErrorLength(); });
}

// ---------------------------------------------------------------- owner communication and points

std::int16_t rpSetEventFlags(void* w, std::uint32_t first, std::uint32_t second, RPInstance* instance) {
  // A live instance takes precedence over the window. A null pointer, or one not among the live
  // instances, is not dereferenced; the window decides instead.
  RPInstance* r = instance && rpLiveContains(instance) ? instance : rpInstanceOfWindow(w);
  if (!r || !r->report) return -5;
  r->report->SetEventFlags(first, second);
  return 0;
}

std::int16_t rpGDICacheControl(void* w, std::int32_t flag) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r) return -5;
  // The flag is stored as 0 or 1, so a caller's 7 becomes 1. The setting lives in the instance and
  // needs no report object.
  r->gdiCache = flag ? 1 : 0;
  return 0;
}

std::int32_t rpSetWebLoadCallback(void* w, void* callback) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r) return -5;
  // The pointer is merely stored, and a later call replaces it. Null is stored like any other
  // value.
  r->webLoadCallback = callback;
  return 0;
}

RPInstance* rpGetProgram(void* w) {
  RPInstance* r = rpInstanceOfWindow(w);
  // A nested instance answers null, the same as a window without one, so the caller gets only
  // instances that stand on their own.
  return r && !rpIsNestedInstance(r) ? r : nullptr;
}

std::int16_t rpStorageDump(void* w, const char* name) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r) return -5;
  kvstg_write_debug(r->storage, 0, name);
  return 0;
}

std::int32_t rpGetRowColUnderPoint(void* w, std::int32_t x, std::int32_t y, std::int32_t* row,
                                   std::int16_t* column) {
  // A null pointer returns before anything is written. After this test both outputs are set to 0,
  // so even the -5 for a missing report leaves them defined.
  if (!row || !column) return -5;
  *row = 0;
  *column = 0;
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report) return -5;
  // The search has no result of its own that is used here; it leaves what it found in r->view,
  // from where it is read next.
  rpFindObjectAtPoint(r, x, y, 0);
  const std::int32_t hit = r->view.foundRow;
  const RPObjectDef* object = r->view.foundObject;
  // The two fields are reset once copied, so that a later reader of the view doesn't take this
  // point's hit for its own.
  r->view.foundRow = -1;
  r->view.foundObject = nullptr;
  *row = hit > 0 ? hit : 0;
  // The column is set whenever a column object was hit, even if no row was. The result speaks for
  // the row alone: a hit on row 3 gives *row 3 and answer 1, a found row of 0 or -1 gives *row 0
  // and answer 0.
  if (object && object->kind == RP_GOB_COLUMN) *column = static_cast<const RPColumnDef*>(object)->column;
  return hit > 0 ? 1 : 0;
}

std::int32_t rpIsPointOutsideEditCol(void* w, std::int32_t x, std::int32_t y) {
  RPInstance* r = rpInstanceOfWindow(w);
  // Without a report the answer is 0, the same as for a point inside a column, not the -5 used
  // elsewhere.
  if (!r || !r->report) return 0;
  std::int32_t row = 0, tab = 0;
  return rpRowColFromPoint(r, x, y, &row, &tab) <= 0 ? 1 : 0;
}

std::int16_t rpClientToObject(void* w, const char16_t* name, std::int32_t* point, std::int32_t row) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report || !point || !name) return -5;
  RPRowpane* p = r->report;
  const std::int32_t rows = r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  // The upper limit is applied before the lower one, so an empty table ends at row 1: rows is 0, a
  // requested 7 becomes 0 and then 1. With 4 rows the 7 becomes 4.
  if (row > rows) row = rows;
  if (row < 1) row = 1;
  // The whole name is looked up: a cut name could find another object.
  std::u16string lower;
  // The name is lowered before the search, so the caller's upper and lower case make no difference
  // to the text looked up.
  for (const char16_t* c = name; *c; ++c) lower += kvstg_ansitolower(*c);
  RPGob* object = p->FindObjectByName(lower.c_str());
  if (!object || !object->definition) return -6;
  // GetObjectRect takes no row, so the row to evaluate is set in the instance, counted from 0: row
  // 5 becomes 4. The old value is put back right after, because the field is shared by the whole
  // instance.
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = row - 1;
  kvp::gdi::Rect rect{};
  p->GetObjectRect(object, &rect, 0);
  r->evaluationRow = saved;
  const std::int32_t split = rpSplitPosition(r);
  // Pane 1 applies from the split position on: with a split at 200, x 200 is in pane 1 and x 199
  // in pane 0. This has to be worked out before point[0] is changed below.
  const std::int16_t pane = split > 0 && point[0] >= split ? 1 : 0;
  // The point is rewritten in place, relative to the object's top left corner. If the left edge
  // lies at client x 50, an incoming 70 becomes 20; a point left of the edge becomes negative.
  point[0] -= rpToClientX(r, rect.left, pane);
  point[1] -= rpToClientY(r, rect.top, object->definition->band);
  return 0;
}

std::int16_t rpDragObjectCreate(void* w, std::int32_t x, std::int32_t y, void** object, std::int32_t* row) {
  if (!object || !row) return -5;
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report) return -5;
  rpFindObjectAtPoint(r, x, y, 0);
  // As in rpGetRowColUnderPoint, the hit is copied out of the view before the fields are reset.
  // The row is passed on as found here, without turning values below 1 into 0.
  RPObjectDef* hit = r->view.foundObject;
  *row = r->view.foundRow;
  r->view.foundRow = -1;
  r->view.foundObject = nullptr;
  // Objects that aren't columns get column number 0. Where nothing was hit, *object becomes null
  // and the answer is still 0.
  const std::int16_t column =
      hit && hit->kind == RP_GOB_COLUMN ? static_cast<std::int16_t>(static_cast<const RPColumnDef*>(hit)->column) : 0;
  *object = hit ? rpCreateScriptObject(r, hit, column) : nullptr;
  return 0;
}

std::int16_t rpDragObjectDestroy(void* w, void* object) {
  // Null is accepted with 0 before the window is looked up, so the null object of a miss in
  // rpDragObjectCreate can be handed back.
  if (!object) return 0;
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report) return -5;
  // The object is given up through the session of the window's instance, and only if nothing else
  // refers to it; a script that still holds it keeps it.
  rpScriptHost().ReleaseIfUnreferenced(r->session, object);
  return 0;
}

// ---------------------------------------------------------------- the control object

namespace {

// The control object of a window's instance answers through its slots
// (21 send, 20 style, 10 crosstab, 12 expression, 19 true/false expression).
IRPRowpaneCtrl* slots(void* control) { return static_cast<IRPRowpaneCtrl*>(control); }
std::intptr_t send_message(void* c, std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
  // The control travels as an untyped pointer and is cast straight back, so what is stored in the
  // instance's control field must have been an IRPRowpaneCtrl pointer when it was stored.
  return slots(c)->SendMessage(m, wp, lp);
}
std::int32_t apply_style(void* c, std::int32_t style) {
  return slots(c)->SetWindowStyle(static_cast<std::uint32_t>(style));
}
std::int32_t crosstab_dialog(void* c) { return slots(c)->CrosstabDialog(); }
// The unnamed parameters exist to match the table's entry type. This default ignores the flags; a
// replacement entry receives them. condition_slot has the same shape, which lets expression_dialog
// take either one.
std::int32_t expression_slot(void* c, void* parent, std::int32_t, char16_t** e, std::int32_t) {
  return slots(c)->ExpressionDialog(parent, e);
}
std::int32_t condition_slot(void* c, void* parent, std::int32_t, char16_t** e, std::int32_t) {
  return slots(c)->ConditionDialog(parent, e);
}
const RPFlatControl kControlDefaults = {RP_FLAT_CONTROL(KV_SEAM_DEFAULT)};
// Copied from the defaults defined just above, so the order of these two lines matters, as with
// the renderer table.
RPFlatControl g_control = kControlDefaults;
KV_SEAM_REGISTER(g_controlRegistration, "rpFlatControl", RP_FLAT_CONTROL, g_control, kControlDefaults);

void* control_of(void* w) {
  RPInstance* r = rpInstanceOfWindow(w);
  // A control counts only while the instance has a report; otherwise callers see null, as for an
  // unknown window.
  return r && r->report ? r->control : nullptr;
}

std::int16_t expression_dialog(void* w, void* parent, char16_t** expression, std::int32_t flags,
                               decltype(RPFlatControl::expressionDialog) dialog) {
  if (!expression) return -5;
  void* control = control_of(w);
  // -9 covers each way of ending without an accepted expression: no control, an empty table entry,
  // prompts turned off, or a dialog answer below 1. Only a null expression pointer gives -5.
  if (!control || !dialog) return -9;
  // The result needs no null test, since control_of has just found a control through the same
  // window.
  RPInstance* r = rpInstanceOfWindow(w);
  // This has to be tested before the dialog is called, as the option forbids showing one at all.
  if (r->optionFlags & RP_OPTION_NOUSERPROMPT) return -9;
  return dialog(control, parent, 0, expression, flags) < 1 ? -9 : 0;
}

}  // namespace

RPFlatControl& rpFlatControl() { return g_control; }

std::intptr_t rpSendMessage(void* w, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  void* control = control_of(w);
  // 0 is returned both when there is nothing to send to and when the handler itself answers 0.
  return control && g_control.sendMessage ? g_control.sendMessage(control, message, wParam, lParam) : 0;
}

std::int16_t rpStyleChange(void* w, std::int32_t style) {
  void* control = control_of(w);
  // An empty table entry is treated like a missing control and gives -5.
  return control && g_control.applyStyle ? static_cast<std::int16_t>(g_control.applyStyle(control, style)) : -5;
}

std::int32_t rpCrosstabDLG(void* w) {
  void* control = control_of(w);
  return control && g_control.crosstabDialog ? g_control.crosstabDialog(control) : 0;
}

std::int16_t rpExprDialog(void* w, void* parent, std::int32_t, char16_t** expression, std::int32_t flags) {
  // The entry is read from the table at the time of the call, so a replaced dialog is used at
  // once. The third parameter is ignored.
  return expression_dialog(w, parent, expression, flags, g_control.expressionDialog);
}

std::int16_t rpValidationExprDialog(void* w, void* parent, std::int32_t, char16_t** expression, std::int32_t flags) {
  return expression_dialog(w, parent, expression, flags, g_control.validationDialog);
}

std::int32_t rpExprValidate(void* w, const char16_t* expression) {
  if (!expression) return -5;
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report) return -5;
  // The expression is checked by compiling it against the report without evaluating it. The tree
  // serves only as proof: null means it didn't compile and gives -7.
  RPAttrValue* tree = rpExprCompileReport(r, expression, 175, 0);
  if (!tree) return -7;
  // The tree must be freed with the instance it was compiled for, and on this path nothing else
  // refers to it.
  rpExprFree(r, tree);
  return 0;
}

namespace {

// The buffer must have room for RP_MOUSE_TEXT_SIZE characters. Longer text is cut to one less,
// which leaves the last place for the terminating zero.
void put_text(char16_t* buffer, const std::u16string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), RP_MOUSE_TEXT_SIZE - 1);
  text.copy(buffer, n);
  buffer[n] = 0;
}

std::u16string number(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The initial values describe a miss. A row of -1 fits the texts below, which print row + 1 and so
// show 0 when no row was hit.
struct MouseHit {
  std::int32_t answer = 0;
  RPObjectDef* object = nullptr;
  std::int32_t row = -1;
  RPBandDef* band = nullptr;
};

MouseHit hit_under_mouse(RPInstance* r) {
  MouseHit h;
  kvp::gdi::Point pt{};
  void* window = r->window;
  // An instance may have no window of its own; then the window of its direct parent serves, both
  // for the conversion of the point and as the reference for the hit test.
  if (!window && r->parentInstance) window = r->parentInstance->window;
  // If no window is found or the cursor can't be read or converted, the untouched miss is
  // returned, which callers handle like empty background.
  if (!window || !kvp::usr::get_cursor_pos(&pt) || !kvp::usr::screen_to_client(static_cast<kvp::HWND>(window), &pt))
    return h;
  std::int16_t offset = 0;
  // The hit test expects client coordinates, so it must follow the conversion from screen
  // coordinates above.
  h.answer = rpHitTest(r, pt.x, pt.y, &h.object, &h.row, &h.band, &offset, 0);
  return h;
}

std::u16string band_text(RPInstance* r, const RPBandDef* band, std::int32_t row) {
  // The ending is the same for each band: a tab and the row counted from 1. Row 4 in the detail
  // band gives "detail", a tab and "5".
  const std::u16string tail = u"\t" + number(row + 1);
  if (!band) return u"background" + tail;
  if (band == r->detail) return u"detail" + tail;
  // Several bands can be header bands, so a test function is used in place of a comparison. A
  // headerIndex of 2 gives "header[2]"; below 1 the plain "header" is used.
  if (rpIsHeaderBand(r, band))
    return band->headerIndex >= 1 ? u"header[" + number(band->headerIndex) + u"]" + tail : u"header" + tail;
  if (band == r->footer) return u"footer" + tail;
  if (band == r->summary) return u"summary" + tail;
  if (band == r->foreground) return u"foreground" + tail;
  // Group levels are stored from 0 and shown from 1: the header of level 0 reads "header.1", or
  // "tree.level.1" in a tree, and its trailer "trailer.1". A band that matches no group falls
  // through to "background", like a null band.
  for (const RPGroupDef* g = r->groups; g; g = g->next) {
    if (band == g->headerBand)
      return (r->tree ? u"tree.level." : u"header.") + number(g->level + 1) + tail;
    if (band == g->trailerBand) return u"trailer." + number(g->level + 1) + tail;
  }
  return u"background" + tail;
}

}  // namespace

std::int16_t rpGetBandUnderMouse(void* w, char16_t* buffer) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report || !buffer) return -5;
  buffer[0] = 0;
  // A miss isn't an error here: it yields "background" with row 0, and the answer is still 1.
  const MouseHit h = hit_under_mouse(r);
  put_text(buffer, band_text(r, h.band, h.row));
  return 1;
}

std::int16_t rpGetObjectUnderMouse(void* w, char16_t* buffer) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report || !buffer) return -5;
  buffer[0] = 0;
  const MouseHit h = hit_under_mouse(r);
  // The buffer stays empty when nothing was hit or the object has no name, while the answer is 1
  // in either case. Otherwise the text is the name, a tab and the row counted from 1.
  if (h.answer > 0 && h.object && h.object->name)
    put_text(buffer, h.object->name + (u"\t" + number(h.row + 1)));
  return 1;
}

// ---------------------------------------------------------------- instances, libraries and files

std::int16_t rpSetLibrary(RPInstance* r, const char16_t* const* libraries, std::int32_t count) {
  // The comparison covers four bytes, so the tag has to be "krp" including its terminating zero.
  // Nested instances are refused.
  if (!r || std::memcmp(r->tag, "krp", 4) != 0 || rpIsNestedInstance(r)) return -5;
  // The old list has to go before the new one is built into the same instance. The count is
  // narrowed to 16 bits on the way.
  rpFreeLibraryList(r);
  rpBuildLibraryList(r, libraries, static_cast<std::int16_t>(count));
  return 0;
}

std::int16_t rpSaveLibrary(RPInstance* r, const char16_t* library, const char16_t* entry) {
  // Here 0 means that nothing was saved; the same value is returned if describing, compiling or
  // preparing the definition fails.
  if (!r || !library || !entry) return 0;
  RPInstance* saved = r;
  RPInstance* temporary = nullptr;
  if (r->processing == 5) {
    // Such instances keep run-time state in their objects: the definition
    // is saved as it describes itself.
    char16_t* syntax = Get_Describe(r, u"rowpane.syntax");
    if (!syntax) return 0;
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    temporary = rpCompile(syntax, error, r->session, 0);
    // The description came from r's storage and is returned to it. This comes before the test of
    // the compiled copy, so the text is released whether or not compiling worked.
    kvstg_fee(r->storage, syntax);
    if (!temporary) return 0;
    saved = temporary;
  }
  RPBinWriteContext writer(saved);
  std::int16_t result = 0;
  if (rpBinSaveInstance(&writer, saved)) {
    result = static_cast<std::int16_t>(rpBinWriteLibraryEntry(&writer, saved->storage, library, entry));
  }
  // The test is on temporary, not on saved, because saved may be the caller's own instance, which
  // must stay alive.
  if (temporary) rpFree(temporary);
  return result;
}

namespace {

// The size of a binary form from its header and block lengths; 0 when the
// header is not one.
std::size_t image_size(const std::uint8_t* image) {
  // A header starts with the letters KRP and has 0 or 1 in byte 7, which gives the byte order of
  // the lengths: 1 for the high byte first, 0 for the low byte first.
  if (!image || image[0] != 'K' || image[1] != 'R' || image[2] != 'P' || image[7] > 1) return 0;
  const bool big = image[7] == 1;
  // Numbers are put together byte by byte, so neither the machine's own byte order nor the
  // alignment of the image matters. The bytes 0, 0, 1, 0 give 256 with the high byte first and
  // 65536 with the low byte first.
  auto word = [big](const std::uint8_t* p) {
    return big ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]
               : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  };
  const std::uint32_t count = word(image + 8);
  std::size_t at = 12;
  // Each block is a 4-byte length followed by that many bytes. Two blocks with lengths 10 and 6
  // give 12 + 14 + 10 = 36.
  for (std::uint32_t i = 0; i < count; ++i) at += 4 + word(image + at);
  return at;
}

}  // namespace

RPInstance* rpLoadMemory(const std::uint8_t* image) {
  // The caller passes no length, so it is worked out from the image. A size of 0 marks a header
  // that wasn't recognized and gives null.
  const std::size_t size = image_size(image);
  return size ? rpBinLoadFromImage(image, size, nullptr) : nullptr;
}

std::int32_t rpGetZqrDataVersion(const char16_t* file) {
  if (!file) return -1;
  kvp::IStorage* storage = nullptr;
  if (KVStgOpenStorage(file, nullptr, kvp::STGM_READ | kvp::STGM_SHARE_DENY_WRITE, nullptr, 0, &storage) != 0 ||
      !storage)
    return -1;
  // Stays -1 when the stream is missing or shorter than the 12-byte head, so the caller can tell
  // this from a version of 0.
  std::int32_t version = -1;
  kvp::IStream* stream = nullptr;
  // Structured storage requires exclusive sharing for a stream, even though the storage itself was
  // opened to allow other readers.
  if (storage->OpenStream(u"data", nullptr, kvp::STGM_READ | kvp::STGM_SHARE_EXCLUSIVE, 0, &stream) == 0 && stream) {
    std::uint8_t head[12] = {};
    std::uint32_t got = 0;
    stream->Read(head, sizeof head, &got);
    if (got == sizeof head) {
      version = 0;
      // The version is the run of decimal digits in bytes 3 to 6, ending at the first other
      // character: "0125" gives 125, "12" followed by a letter gives 12. Without any digit it is
      // 0.
      for (int i = 3; i < 7 && head[i] >= '0' && head[i] <= '9'; ++i) version = version * 10 + (head[i] - '0');
    }
    stream->Release();
  }
  storage->Release();
  return version;
}

std::int16_t rpSaveFile(const char16_t* file, const char16_t* syntax, RPInstance* r, void*, void*) {
  return rpSaveReportFile(file, syntax, r);
}

std::int16_t rpSaveStorage(kvp::IStorage* storage, const char16_t* syntax, RPInstance* r, void*, void*) {
  if (!storage || !r) return -5;
  RPStorage* wrapped = nullptr;
  // The engine writes through its own RPStorage type, so the platform's storage is wrapped for the
  // duration of the call. A failed wrapping gives -1, missing arguments -5.
  if (RPWinStorage::Create(storage, 0, &wrapped) != 0 || !wrapped) return -1;
  const std::int16_t result = rpSaveStorageStg(wrapped, syntax, r);
  wrapped->Release();
  return result;
}

std::int16_t rpSaveOle(const char16_t* file, void* w) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !file) return -5;
  return rpSaveOleFile(file, r);
}

RPInstance* rpLoadStorage(kvp::IStorage* storage, ob_this* context) {
  RPStorage* wrapped = nullptr;
  if (!storage || RPWinStorage::Create(storage, 0, &wrapped) != 0 || !wrapped) return nullptr;
  RPZQRFile* reader = nullptr;
  // If the storage's information can't be read, loading goes on with the Unicode reader instead of
  // giving up.
  if (kvp::FAILED(rpReadStorageInfo(wrapped, &reader)) || !reader) RPUnicodeZQRFile::Create(&reader);
  RPInstance* made = reader ? rpLoadObjectStream(reader, wrapped, context) : nullptr;
  // The loaded instance may go on using the reader, so it isn't released outright; the instance
  // made is passed along so that a reader it has kept survives.
  if (reader) rpReleaseUnlessKept(reader, made);
  wrapped->Release();
  return made;
}

std::int16_t rpSaveObjects(const char16_t* file, void* w) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report || !file) return -5;
  char16_t* syntax = Get_Describe(r, u"rowpane.syntax");
  if (!syntax) return -1;
  // The file gets the definition as the live instance describes it now, including changes made
  // since loading. The text must stay allocated until the save returns.
  const std::int16_t result = rpSaveReportFile(file, syntax, r);
  kvstg_fee(r->storage, syntax);
  return result;
}

std::int16_t rpSaveData(const char16_t* file, void* w) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report || !file) return -5;
  return rpSaveDataFile(file, r);
}

std::int16_t rpSaveDataStorage(kvp::IStorage* storage, void* w) {
  RPInstance* r = rpInstanceOfWindow(w);
  if (!r || !r->report || !storage) return -5;
  RPStorage* wrapped = nullptr;
  // RP_STG_FAILED reports that the wrapping failed, as distinct from the -5 for missing arguments
  // or a missing report.
  if (RPWinStorage::Create(storage, 0, &wrapped) != 0 || !wrapped) return RP_STG_FAILED;
  const std::int16_t result = rpSaveDataStreams(wrapped, r, false);
  wrapped->Release();
  return result;
}

namespace {

// A transfer in the caller's storage context, or in one made for it.
template <typename F>
std::int16_t with_context(kvstg_context* context, kvstg_pool* pool, F&& copy) {
  // A context from the caller is used with the caller's pool and left open, since the caller owns
  // it.
  if (context) return copy(context, pool);
  kvstg_context* own = kvstg_begin(8192);
  if (!own) return 0;
  // The pool is passed as null here: the caller's pool is not used with a context it didn't come
  // with. Ending the context afterwards drops what the copy allocated in it.
  const std::int16_t result = copy(own, nullptr);
  kvstg_end(own);
  return result;
}

}  // namespace

std::int16_t rpSaveDataCopy(const char16_t* target, const char16_t* source, kvstg_context* context,
                            kvstg_pool* pool) {
  if (!target || !source) return -5;
  return with_context(context, pool, [&](kvstg_context* c, kvstg_pool* p) {
    return rpSaveDataCopyFile(target, source, c, p);
  });
}

std::int16_t rpSaveDataCopyStorage(kvp::IStorage* target, kvp::IStorage* source, kvstg_context* context,
                                   kvstg_pool* pool) {
  if (!target || !source) return -5;
  RPStorage* to = nullptr;
  RPStorage* from = nullptr;
  std::int16_t result = RP_STG_FAILED;
  // The tests run from left to right, so the source is wrapped only once the target has been. If
  // either step fails, result keeps RP_STG_FAILED and no copying starts.
  if (RPWinStorage::Create(target, 0, &to) == 0 && to && RPWinStorage::Create(source, 0, &from) == 0 && from) {
    result = with_context(context, pool, [&](kvstg_context* c, kvstg_pool* p) {
      return rpSaveDataCopyStg(to, from, c, p);
    });
  }
  // Both pointers began as null, so this cleanup fits each point at which the wrapping may have
  // stopped.
  if (from) from->Release();
  if (to) to->Release();
  return result;
}

void rpLoadDataOle(const char16_t* file, RPInstance* r) {
  if (file && r) rpLoadOleFile(file, r);
}

RPInstance* rpLoadRP(RPInstance* r, const char16_t* name) {
  // The named report is loaded from the storage that r itself came from, so r must have a storage
  // record with a file; otherwise the answer is null.
  if (!r || !r->storageRecord || !r->storageRecord->file) return nullptr;
  return rpLoadFromStorage(r, name);
}

void DS_Destroy(RPInstance* r) {
  // The live test comes before r->report is read, so a pointer to an instance no longer listed is
  // ignored without being dereferenced.
  if (r && rpLiveContains(r) && r->report) r->report->Destroy();
}

std::int32_t RP_User_Prompts_Are_NOT_Allowed(RPInstance* r) {
  // Tests the same option that makes expression_dialog refuse to open. A null instance gives 0, as
  // if prompts were allowed.
  return r && (r->optionFlags & RP_OPTION_NOUSERPROMPT) ? 1 : 0;
}

std::int32_t rpTabSortCmp(const RPColumnDef* a, const RPColumnDef* b) {
  // Orders columns by rising tab sequence with null entries last; two nulls count as equal, which
  // keeps the ordering consistent for a sort. Sequences 10 and 30 give -20, so the first column
  // comes first.
  if (!a && !b) return 0;
  if (!a) return 1;
  if (!b) return -1;
  return static_cast<std::int16_t>(a->tabSequence - b->tabSequence);
}
