// Instance services: columns and objects found by name, the owner's event
// masks.
#include <algorithm>
#include <string>

#include "base/containers/shhash.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "platform/user/user.h"

namespace {

// The longest name an instance knows; longer names are never found.
constexpr std::size_t kNameLimit = 390;
// Compute numbers begin here and the compute table is indexed from it: number 1001 is entry 0 and
// number 1003 is entry 2.
constexpr std::int16_t kFirstComputeNumber = 1001;

// Files a compute object under its number. The table grows to exactly index + 1 entries, so number
// 1004 in an empty table allocates four and leaves the first three null. False means a number
// below 1001 or a failed allocation, and the old table then stays in place.
bool remember_compute(RPInstance* r, std::int16_t number, RPGob* object) {
  const std::int32_t index = number - kFirstComputeNumber;
  if (index < 0) return false;
  if (index >= r->computeCount) {
    const std::int32_t count = index + 1;
    auto* grown = static_cast<RPGob**>(kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPGob*) * count), r->pool));
    if (!grown) return false;
    // Entries in use are carried over and the added ones start null. The old block can be freed
    // only after this loop has read it.
    for (std::int32_t i = 0; i < count; ++i) grown[i] = i < r->computeCount ? r->computeTable[i] : nullptr;
    if (r->computeTable) kvstg_fee(r->storage, r->computeTable);
    r->computeTable = grown;
    r->computeCount = count;
  }
  r->computeTable[index] = object;
  return true;
}

}  // namespace

// Answers -5 without an instance or a name, 0 when nothing fits, else the number. The hash of the
// compiled expression context is asked first and the report's objects only after a miss, so a name
// known to both gets the hash's number.
std::int32_t RPRowpane::GetColumnNumber(const char16_t* name) {
  RPInstance* r = instance;
  if (!r || !name) return -5;
  std::u16string key(name);
  // The name ends at its first tab, and whatever follows the tab plays no part in the search.
  if (const std::size_t tab = key.find(u'\t'); tab != std::u16string::npos) key.resize(tab);
  if (key.empty() || key.size() > kNameLimit) return 0;
  // Only A to Z are lowered. The hash and the object search both get this folded key.
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  RPExprCompileContext* env = r->exprContext;
  if (env && env->columnHash) {
    if (auto* column = static_cast<RPExprColumnEntry*>(shhash_search(env->columnHash, key.c_str())))
      return column->number;
  }
  RPGob* object = FindObjectByName(key.c_str());
  RPObjectDef* d = object ? object->definition : nullptr;
  if (!d) return 0;
  // A compute's number is given out only once its object is in the compute table, so whoever
  // receives the number can find the object by it.
  if (d->kind == RP_GOB_COMPUTE) {
    const std::int16_t number = static_cast<RPComputeDef*>(d)->number;
    if (number < kFirstComputeNumber || !remember_compute(r, number, object)) return 0;
    return number;
  }
  return rpGobColumnNumber(d);
}

// Both masks are replaced whole, not merged: to add one bit, a caller has to pass the bits already
// set as well.
void RPRowpane::SetEventFlags(std::uint32_t first, std::uint32_t second) {
  if (!instance) return;
  instance->eventFlags[0] = first;
  instance->eventFlags[1] = second;
}

// ---------------------------------------------------------------- column texts

namespace {

// Reads the column entry untested, so callers must have checked the table and the column number
// first. Null means the entry has no object or one of another kind.
RPColumnDef* column_def(RPInstance* r, std::int32_t column) {
  RPObjectDef* d = r->dataTable->columns[column].object;
  return d && d->kind == RP_GOB_COLUMN ? static_cast<RPColumnDef*>(d) : nullptr;
}

// Copies at most size - 1 characters and terminates.
void put_text(const char16_t* text, char16_t* buffer, std::int32_t size) {
  // The size must be at least 1, which the callers test: size - 1 becomes unsigned here, and 0
  // would turn into a huge limit. With size 4, "abcdef" is stored as "abc" and a terminator.
  const std::u16string t = text ? text : u"";
  const std::size_t n = std::min<std::size_t>(t.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(t.data(), n, buffer);
  buffer[n] = 0;
}

// The terminator is not counted, so a buffer for the whole text needs one character more than
// this.
std::int32_t text_length(const char16_t* text) {
  return text ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(text)) : 0;
}

// A missing format reads as empty text, which callers cannot tell from a format that is empty.
const char16_t* format_text(RPColumnDef* d) { return d->format && d->format->text ? d->format->text : u""; }

const char16_t* rule_text(const RPColumnInfo& info) {
  return info.validation && info.validation->text ? info.validation->text : u"";
}

}  // namespace

// An entry that is no column object gives -4, and that is tested before the buffer is. A text too
// long for the buffer is cut and still returns 0; GetColumnFormatLength tells the size needed.
std::int32_t RPRowpane::GetColumnFormat(std::int32_t column, char16_t* buffer, std::int32_t size) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  if (!r->dataTable->IsValidColumn(column)) return -2;
  RPColumnDef* d = column_def(r, column);
  if (!d) return -4;
  if (!buffer || size < 1) return -5;
  put_text(format_text(d), buffer, size);
  return 0;
}

std::int32_t RPRowpane::GetColumnFormatLength(std::int32_t column) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  if (!r->dataTable->IsValidColumn(column)) return -2;
  RPColumnDef* d = column_def(r, column);
  return d ? text_length(format_text(d)) : -4;
}

std::int32_t RPRowpane::GetColumnValidation(std::int32_t column, char16_t* buffer, std::int32_t size) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || !buffer || size < 1) return -5;
  if (!r->dataTable->IsValidColumn(column)) return -2;
  put_text(rule_text(r->dataTable->columns[column]), buffer, size);
  return 0;
}

std::int32_t RPRowpane::GetColumnValidationLength(std::int32_t column) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  if (!r->dataTable->IsValidColumn(column)) return -2;
  return text_length(rule_text(r->dataTable->columns[column]));
}

// A null or empty rule removes the validation. Crosstabs answer -2 and nested reports -5 before
// anything changes.
std::int32_t RPRowpane::SetColumnValidation(std::int32_t column, const char16_t* rule) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  if (r->IsProcessing(RP_STYLE_CROSSTAB) || !r->dataTable->IsValidColumn(column)) return -2;
  if (rpInstanceServices().IsNestedReport(r)) return -5;
  RPColumnInfo& info = r->dataTable->columns[column];
  RPAttrValue* compiled = nullptr;
  if (rule && *rule) {
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    compiled = rpExprCompile(r->exprContext, rule, RP_KIND_YESNO, 0, error);
    if (!compiled) return -7;
  }
  // The old rule is freed only after the new one has compiled, so a rule refused with -7 leaves
  // the column as it was.
  rpExprFree(r, info.validation);
  info.validation = compiled;
  return 0;
}

// The result on success is the stored database error number itself, while the buffer receives the
// message that goes with it.
std::int32_t RPRowpane::GetDBError(char16_t* buffer, std::int32_t size) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || !buffer || size < 1) return -5;
  put_text(r->dataTable->lastDbMessage, buffer, size);
  return r->dataTable->lastDbError;
}

std::int32_t RPRowpane::GetDBErrorLength() {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  return text_length(r->dataTable->lastDbMessage);
}

// ---------------------------------------------------------------- transaction fields

namespace {

// The report's own connection values: only SQL selects and stored
// procedures have them.
RPConnectValues* own_connection(RPInstance* r) {
  // The result points into the table object and is not the caller's to free. Null, for want of a
  // table or for another kind of source, becomes -5 in the three functions below.
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tableObject) return nullptr;
  if (t->sourceKind != RP_SOURCE_SQL && t->sourceKind != RP_SOURCE_PROCEDURE) return nullptr;
  return &t->tableObject->connectValues;
}

std::int32_t get_field(RPInstance* r, RPConnectValues::Which which, char16_t* buffer, std::int32_t size) {
  RPConnectValues* v = own_connection(r);
  if (!v || !buffer || size < 1) return -5;
  put_text(v->Text(which), buffer, size);
  return 0;
}

std::int32_t field_length(RPInstance* r, RPConnectValues::Which which) {
  RPConnectValues* v = own_connection(r);
  return v ? text_length(v->Text(which)) : -5;
}

// Null text is stored as an empty value, so a field can be cleared with either.
std::int32_t set_field(RPInstance* r, RPConnectValues::Which which, const char16_t* text) {
  RPConnectValues* v = own_connection(r);
  if (!v) return -5;
  v->Set(which, text ? text : u"");
  return 0;
}

}  // namespace

// Each use makes three methods over get_field, field_length and set_field; GetDBparm, for
// instance, also yields GetDBparmLength. Getter and setter names are given separately because
// their spelling differs, as in GetDBvendor and SetDBVendor.
#define RP_TRANSACTION_FIELD(getter, setter, which)                                                   \
  std::int32_t RPRowpane::getter(char16_t* buffer, std::int32_t size) {                               \
    return get_field(instance, RPConnectValues::which, buffer, size);                                 \
  }                                                                                                   \
  std::int32_t RPRowpane::getter##Length() { return field_length(instance, RPConnectValues::which); } \
  std::int32_t RPRowpane::setter(const char16_t* text) { return set_field(instance, RPConnectValues::which, text); }

RP_TRANSACTION_FIELD(GetDBvendor, SetDBVendor, Vendor)
RP_TRANSACTION_FIELD(GetDBlogid, SetDBLogId, LogId)
RP_TRANSACTION_FIELD(GetDBlogpass, SetDBLogPass, LogPass)
RP_TRANSACTION_FIELD(GetDBserver, SetDBServer, Server)
RP_TRANSACTION_FIELD(GetDBdatabase, SetDBDatabase, Database)
RP_TRANSACTION_FIELD(GetDBuserid, SetDBUserId, UserId)
RP_TRANSACTION_FIELD(GetDBdatabasepass, SetDBDatabasePass, DbPass)
RP_TRANSACTION_FIELD(GetDBparm, SetDBParm, DbParm)
#undef RP_TRANSACTION_FIELD

std::int32_t RPRowpane::SetTransObject(void* transaction) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  // Only the pointer is stored, so the transaction must outlive its use by the table. The source
  // instance of a crosstab gets the same pointer, which keeps both on one connection.
  r->dataTable->transaction = transaction;
  auto* source = static_cast<RPInstance*>(r->crosstabSource);
  if (source && source->dataTable) source->dataTable->transaction = transaction;
  return 0;
}

std::int32_t RPRowpane::SetColumnFormat(std::int32_t column, const char16_t* format) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || !format) return -5;
  if (!r->dataTable->IsValidColumn(column)) return -2;
  RPColumnDef* d = column_def(r, column);
  if (!d) return -2;
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  // Compiling comes before anything is replaced: a format that fails gives -7 and the column keeps
  // its old one.
  RPAttrValue* compiled = rpExprCompile(r->exprContext, format, RP_KIND_FORMAT, 1, error);
  if (!compiled) return -7;
  // The compile call is not told the column's data type, so the compiled format receives it here.
  compiled->dataType = r->dataTable->columns[column].type;
  rpExprFree(r, d->format);
  d->format = compiled;
  // A rich-text report is told through a message, and only if it has a window; other styles
  // repaint just this column.
  if (r->IsProcessing(RP_STYLE_RICHTEXT)) {
    if (r->window) kvp::usr::send_message(static_cast<kvp::HWND>(r->window), 3106, 0, 0);
  } else {
    RepaintColumn(column, 1);
  }
  return 0;
}

// ---------------------------------------------------------------- editor text and the statement

namespace {

// A current cell needs a top-level report, at least one row and both positions set. Nested
// instances fail here whatever their own position is.
bool has_current_cell(const RPInstance* r) {
  const RPDataTable* t = r ? r->dataTable : nullptr;
  return t && !rpIsNestedInstance(r) && t->primaryBuffer && t->primaryBuffer->rowCount > 0 &&
         t->currentRow >= 0 && t->currentColumn >= 0;
}

// The editor's text when it is not the item's: the text a script put
// there, else what the editor holds when it differs from the item.
bool changed_editor_text(RPInstance* r, std::u16string* out) {
  // Text put there by SetEditText wins over the editor and counts as changed even when it equals
  // the item.
  if (r->pendingEditText) {
    *out = r->pendingEditText;
    return true;
  }
  std::u16string held;
  if (!rpDataServices().EditorText(r, &held)) return false;
  // This text is a block to be freed here, after the comparison has read it. Having no item text
  // counts as a difference.
  char16_t* item = rpGetCurrentItemText(r);
  const bool differs = !item || held != item;
  if (item) kvstg_fee(r->storage, item);
  if (differs) *out = held;
  return differs;
}

}  // namespace

// Gives -3 without a current cell and -6 when the editor holds nothing new. Without a usable
// buffer it still returns 0, so it can serve as a plain test for changed text.
std::int32_t RPRowpane::GetCurrentText(char16_t* buffer, std::int32_t size) {
  RPInstance* r = instance;
  if (!has_current_cell(r)) return -3;
  std::u16string text;
  if (!changed_editor_text(r, &text)) return -6;
  if (buffer && size > 0) put_text(text.c_str(), buffer, size);
  return 0;
}

std::int32_t RPRowpane::GetCurrentTextLength() {
  RPInstance* r = instance;
  if (!has_current_cell(r)) return -3;
  std::u16string text;
  if (!changed_editor_text(r, &text)) return -6;
  return static_cast<std::int32_t>(text.size());
}

// The copy is made before the earlier pending text is freed. A failed allocation (-1) therefore
// leaves that text standing, and a caller may pass in the pending text itself.
std::int32_t RPRowpane::SetEditText(const char16_t* text) {
  RPInstance* r = instance;
  if (!has_current_cell(r) || r->IsProcessing(RP_STYLE_CROSSTAB)) return -3;
  char16_t* copy = kvstg_strdup(r->storage, text ? text : u"", r->pool);
  if (!copy) return -1;
  if (r->pendingEditText) kvstg_fee(r->storage, r->pendingEditText);
  r->pendingEditText = copy;
  r->stateFlags |= RP_STATE_EDIT_CHANGED;
  // Without an editor service the call still succeeds, since changed_editor_text answers from the
  // pending text alone.
  if (IRPEditorService* s = rpEditorService(this)) s->PutText(copy);
  return 0;
}

// The pointer is borrowed from the pending statement, and a later SetSQLSyntax can make it stale.
const char16_t* RPRowpane::GetSQLPreview() const {
  return instance && instance->pendingStatement ? instance->pendingStatement->c_str() : nullptr;
}

// Works only while a statement is pending in a top-level report. Assigning can move the string's
// buffer, which is why the notification argument is pointed at it again.
std::int32_t RPRowpane::SetSQLSyntax(const char16_t* text) {
  RPInstance* r = instance;
  if (!r || rpIsNestedInstance(r) || !r->pendingStatement) return -5;
  *r->pendingStatement = text ? text : u"";
  // The argument area names the statement the owner sees.
  r->notifyArgs[2] = reinterpret_cast<std::intptr_t>(r->pendingStatement->c_str());
  return 0;
}

// ---------------------------------------------------------------- the update preview, the editor, names

namespace {

// The arguments of an update statement's preview (kind 3) that is out.
const RPNotifyArgs* update_preview(const RPInstance* r) {
  // Null for a nested instance, for no pending preview and for a preview of another kind; both
  // callers turn that into -5.
  if (!r || rpIsNestedInstance(r)) return nullptr;
  const RPNotifyArgs* args = rpPendingPreview(r);
  return args && args->word[1] == 3 ? args : nullptr;
}

}  // namespace

// The argument holds a row counted from 0 and the result counts from 1, so 4 is reported as 5.
std::int32_t RPRowpane::GetUpdateSQLRow() const {
  const RPNotifyArgs* args = update_preview(instance);
  return args ? static_cast<std::int32_t>(args->word[5]) + 1 : -5;
}

std::int32_t RPRowpane::GetUpdateSQLQueue() const {
  // The updater sends each statement as soon as it is made: one waits.
  return update_preview(instance) ? 1 : -5;
}

void* RPRowpane::GetCurrentObjectHandle() const {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return nullptr;
  IRPEditorService* editor = rpEditorService(this);
  if (!editor) return nullptr;
  // The criteria editor of query mode is the editor service's window too.
  if (r->stateFlags & RP_STATE_QUERYMODE) return editor->EditWindow();
  RPDataTable* t = r->dataTable;
  // The current column is used as an index into the tab order here, so it is checked against the
  // number of tab objects.
  if (!t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return nullptr;
  RPGob* object = t->tabOrder[t->currentColumn];
  const RPObjectDef* d = object ? object->definition : nullptr;
  if (!d || d->kind != RP_GOB_COLUMN) return nullptr;
  const std::uint32_t style = static_cast<const RPColumnDef*>(d)->editStyle;
  // The four text-entry styles count by themselves, while the two drop-down styles count only with
  // their extra style bit set as well.
  const bool editing = (style & (RP_EDIT_EDIT | RP_EDIT_EDITMASK | RP_EDIT_INKEDIT | RP_EDIT_RICHEDIT)) != 0 ||
                       ((style & RP_EDIT_DDLB) && (style & 0x40000000u)) ||
                       ((style & RP_EDIT_DDRP) && (style & 0x80000000u));
  return editing ? editor->EditWindow() : nullptr;
}

// The walk begins with the instance itself, so a report's own definition name also answers 1.
std::int32_t RPRowpane::IsAncestorNamed(const char16_t* name) const {
  if (!name) return 0;
  auto lower = [](std::u16string text) {
    for (char16_t& c : text)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return text;
  };
  const std::u16string wanted = lower(name);
  std::int32_t depth = 0;
  // Each instance is checked to be live before its name is read, and 64 levels end the walk even
  // if the parent links form a ring.
  for (const RPInstance* r = instance; r && rpLiveContains(r) && depth < 64; r = r->parentInstance, ++depth)
    if (r->definitionName && lower(r->definitionName) == wanted) return 1;
  return 0;
}
