#include "engine/web/rpwebrowstate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/trace/shdbg.h"
#include "engine/data/rpitemread.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/expr/rpattr.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwalker.h"
#include "engine/web/rpwebargs.h"
#include "engine/web/rpwebsign.h"

namespace {

std::uint8_t type_of(const RPDataTable* t, std::int32_t column) {
  return t && t->IsValidColumn(column) ? t->columns[column].type : 0;
}

// Whether a number has a literal: NaN and the infinities are written null.
bool finite_number(std::uint8_t type, const void* value) {
  if (type == RP_TYPE_NUMBER) return std::isfinite(*static_cast<const double*>(value));
  if (type == RP_TYPE_REAL) return std::isfinite(*static_cast<const float*>(value));
  return true;
}

// A number as "%.Ng" writes it in the C locale: the point is "." whatever
// the runtime's locale, since a comma would split a script argument and the
// post-back reader and the client both read a period.
void append_number(sh_stringbuffer* b, double value, int digits) {
  char text[64];
  const auto made = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  for (const char* p = text; p < made.ptr; ++p) sh_stringbuffer_appendchar(b, static_cast<char16_t>(*p));
}

// Timestamps and blobs have no literal a post-back reads, and a null flag
// in their place would erase the stored value: their items are left out of
// the change groups.
bool carries_literal(std::uint8_t type) {
  return type != RP_TYPE_TIMESTAMP && type != RP_TYPE_BLOB && type != RP_TYPE_BLOB2;
}

std::int32_t buffer_rows(const RPDataBuffer* b) { return b ? b->rowCount : 0; }

}  // namespace

RPWebRowState::RPWebRowState(const RPWebGenArgs* settings)
    : settings_(settings),
      instance_(settings ? settings->instance : nullptr),
      report_(instance_ ? instance_->report : nullptr) {}

bool RPWebRowState::InQueryMode() const {
  return settings_ && settings_->queryModeRendering && instance_ && (instance_->stateFlags & RP_STATE_QUERYMODE);
}

void RPWebRowState::AppendContextText(sh_stringbuffer* b, const char16_t* text) {
  if (!b || !text) return;
  for (; *text; ++text) {
    switch (*text) {
      case u'\'': sh_stringbuffer_appendstring(b, u"~'"); break;
      case u'\n': sh_stringbuffer_appendstring(b, u"~n"); break;
      case u'\r': sh_stringbuffer_appendstring(b, u"~r"); break;
      case u'"': sh_stringbuffer_appendstring(b, u"~\""); break;
      case u'~': sh_stringbuffer_appendstring(b, u"~~"); break;
      default: sh_stringbuffer_appendchar(b, *text);
    }
  }
}

void RPWebRowState::AppendScriptString(sh_stringbuffer* b, const char16_t* text, char16_t quote) {
  if (!b) return;
  sh_stringbuffer_appendchar(b, quote);
  if (quote == u'"') {
    HTMLEscapeScriptString(b, text ? text : u"");
  } else {
    // The escapes write no quote of their own: every one left is the text's.
    sh_stringbuffer escaped{};
    HTMLEscapeScriptString(&escaped, text ? text : u"");
    for (std::uint32_t i = 0; i < escaped.length; ++i) {
      if (escaped.text[i] == quote) sh_stringbuffer_appendchar(b, u'\\');
      sh_stringbuffer_appendchar(b, escaped.text[i]);
    }
    sh_stringbuffer_delete(&escaped);
  }
  sh_stringbuffer_appendchar(b, quote);
}

void RPWebRowState::AppendContextItem(sh_stringbuffer* b, RPDataTable* t, std::int32_t column,
                                      const void* value) const {
  if (!b) return;
  rpAppendFormat(b, "(%d ", column);
  const std::uint8_t type = type_of(t, column);
  if (!value || !finite_number(type, value)) {
    sh_stringbuffer_appendstring(b, u"1 )");
    return;
  }
  sh_stringbuffer_appendstring(b, u"0 ");
  switch (type) {
    case RP_TYPE_CHAR:
      sh_stringbuffer_appendchar(b, u'\'');
      AppendContextText(b, static_cast<const char16_t*>(value));
      sh_stringbuffer_appendchar(b, u'\'');
      break;
    case RP_TYPE_NUMBER:
      sh_stringbuffer_appendchar(b, u'\'');
      append_number(b, *static_cast<const double*>(value), 20);
      sh_stringbuffer_appendchar(b, u'\'');
      break;
    case RP_TYPE_DATETIME: {
      const auto* d = static_cast<const SHTime*>(value);
      rpAppendFormat(b, "'%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d:%6.6ld'", d->year + 1900, d->month + 1, d->day, d->hour,
                     d->minute, d->second, static_cast<long>(d->microseconds));
      break;
    }
    case RP_TYPE_DATE: {
      const auto* d = static_cast<const SHTime*>(value);
      rpAppendFormat(b, "'%4.4d-%2.2d-%2.2d'", d->year + 1900, d->month + 1, d->day);
      break;
    }
    case RP_TYPE_TIME: {
      const auto* d = static_cast<const SHTime*>(value);
      rpAppendFormat(b, "'%2.2d:%2.2d:%2.2d:%6.6ld'", d->hour, d->minute, d->second, static_cast<long>(d->microseconds));
      break;
    }
    case 9: sh_stringbuffer_appendstring(b, *static_cast<const std::int32_t*>(value) ? u"'1'" : u"'0'"); break;
    case RP_TYPE_DECIMAL: {
      char16_t text[SHDEC_TEXT_SIZE] = {};
      shDecToAscii(text, static_cast<const SHDEC*>(value));
      sh_stringbuffer_appendchar(b, u'\'');
      sh_stringbuffer_appendstring(b, text);
      sh_stringbuffer_appendchar(b, u'\'');
      break;
    }
    case RP_TYPE_REAL:
      sh_stringbuffer_appendchar(b, u'\'');
      append_number(b, static_cast<double>(*static_cast<const float*>(value)), 10);
      sh_stringbuffer_appendchar(b, u'\'');
      break;
    case RP_TYPE_LONG: rpAppendFormat(b, "'%d'", *static_cast<const std::int32_t*>(value)); break;
    case RP_TYPE_ULONG: rpAppendFormat(b, "'%u'", *static_cast<const std::uint32_t*>(value)); break;
    default: break;  // timestamps and blobs carry no literal
  }
  sh_stringbuffer_appendchar(b, u')');
}

void RPWebRowState::AppendScriptValue(sh_stringbuffer* b, RPDataTable* t, std::int32_t column, const void* value,
                                      char16_t quote) const {
  if (!b) return;
  const std::uint8_t type = type_of(t, column);
  if (!value || !finite_number(type, value)) {
    sh_stringbuffer_appendstring(b, u"null");
    return;
  }
  switch (type) {
    case RP_TYPE_CHAR: AppendScriptString(b, static_cast<const char16_t*>(value), quote); break;
    case RP_TYPE_NUMBER: append_number(b, *static_cast<const double*>(value), 20); break;
    case RP_TYPE_DATETIME: {
      const auto* d = static_cast<const SHTime*>(value);
      rpAppendFormat(b, "new RP_DatetimeClass(%d,%d,%d,%d,%d,%d,%d)", d->year, d->month, d->day, d->hour, d->minute,
                     d->second, d->microseconds);
      break;
    }
    case RP_TYPE_DATE: {
      const auto* d = static_cast<const SHTime*>(value);
      rpAppendFormat(b, "new RP_DateClass(%d,%d,%d)", d->year, d->month, d->day);
      break;
    }
    case RP_TYPE_TIME: {
      const auto* d = static_cast<const SHTime*>(value);
      rpAppendFormat(b, "new RP_TimeClass(%d,%d,%d,%d)", d->hour, d->minute, d->second, d->microseconds);
      break;
    }
    case 9: sh_stringbuffer_appendstring(b, *static_cast<const std::int32_t*>(value) ? u"true" : u"false"); break;
    case RP_TYPE_DECIMAL: {
      char16_t text[SHDEC_TEXT_SIZE] = {};
      shDecToAscii(text, static_cast<const SHDEC*>(value));
      sh_stringbuffer_appendstring(b, text[0] ? text : u"null");
      break;
    }
    case RP_TYPE_REAL: append_number(b, static_cast<double>(*static_cast<const float*>(value)), 10); break;
    case RP_TYPE_LONG: rpAppendFormat(b, "%d", *static_cast<const std::int32_t*>(value)); break;
    case RP_TYPE_ULONG: rpAppendFormat(b, "%u", *static_cast<const std::uint32_t*>(value)); break;
    default: sh_stringbuffer_appendstring(b, u"null");
  }
}

void RPWebRowState::AppendRowKey(sh_stringbuffer* b, RPDataTable* t, std::int32_t row, RPDataBuffer* rows) const {
  if (!b) return;
  sh_stringbuffer_appendchar(b, u'(');
  const RPKeyList* keys = t ? t->keyColumns : nullptr;
  if (keys && rows && rows->IsValidIndex(row)) {
    const bool query = InQueryMode();
    for (std::uint16_t i = 0; i < keys->count; ++i) {
      const std::int32_t column = keys->columns[i];
      if (!t->IsValidColumn(column)) continue;
      if (query) {
        AppendContextItem(b, t, column, nullptr);
        continue;
      }
      // The key as it was retrieved, when the row kept it.
      const RPItemRead value(rows, row, column, rows->HasOriginal(row, column));
      AppendContextItem(b, t, column, value.value);
    }
  }
  sh_stringbuffer_appendchar(b, u')');
}

void RPWebRowState::AppendItems(sh_stringbuffer* b, RPDataTable* t, RPDataBuffer* rows, std::int32_t row,
                                bool all) const {
  const bool kept = rpRowHeader(rows->Row(row))->originals != nullptr;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    if (!carries_literal(type_of(t, c))) continue;
    if (!all && kept && !rows->HasOriginal(row, c)) continue;
    const RPItemRead value(rows, row, c, false);
    AppendContextItem(b, t, c, value.value);
  }
}

void RPWebRowState::AppendBufferChanges(sh_stringbuffer* b, RPDataTable* t, RPDataBuffer* rows, bool primary,
                                        const ChangeForm& form) const {
  for (std::int32_t i = 0; i < buffer_rows(rows); ++i) {
    const std::uint16_t status = rows->Header(i)->status;
    if (form.skipMarked && (status & RP_ROW_WRITTEN)) continue;
    const bool modified = (status & (RP_ROW_MODIFIED | RP_ROW_KEY_MODIFIED)) != 0;
    if ((status & RP_ROW_NEW) && !form.clientPaging) {
      if (primary) rpAppendFormat(b, "(InsertRow %d (", i);
      else sh_stringbuffer_appendstring(b, u"(InsertRow 0 (");
      AppendItems(b, t, rows, i, true);
      sh_stringbuffer_appendstring(b, u"))");
      if (!primary) continue;
      // A new row that holds values but was never edited keeps its status.
      bool anyValue = false;
      for (std::int32_t c = 1; c < t->columnCount && !anyValue; ++c) anyValue = RPItemRead(rows, i, c, false).value;
      if (anyValue && !modified) rpAppendFormat(b, "(UnModifyRow %d )", i);
    } else if (modified) {
      rpAppendFormat(b, primary ? "(ModifyRow %d " : "(ModifyRowF %d ", i);
      AppendRowKey(b, t, i, rows);
      sh_stringbuffer_appendstring(b, u" (");
      AppendItems(b, t, rows, i, false);
      sh_stringbuffer_appendstring(b, u"))");
    }
  }
}

void RPWebRowState::AppendRowChanges(sh_stringbuffer* b, RPDataTable* t, const ChangeForm& form) const {
  if (!b || !t) return;
  RPDataBuffer* deleted = t->BufferById(RP_BUFFER_DELETE);
  for (std::int32_t i = 0; i < buffer_rows(deleted); ++i) {
    if (!(deleted->Header(i)->status & RP_ROW_EXCLUDED)) continue;
    sh_stringbuffer_appendstring(b, u"(DeleteRow ");
    AppendRowKey(b, t, i, deleted);
    sh_stringbuffer_appendchar(b, u')');
  }
  AppendBufferChanges(b, t, t->BufferById(RP_BUFFER_FILTER), false, form);
  AppendBufferChanges(b, t, t->BufferById(RP_BUFFER_PRIMARY), true, form);
}

void RPWebRowState::AppendSelectedRows(sh_stringbuffer* b, RPDataTable* t) const {
  if (!b || !t || !report_) return;
  RPDataBuffer* primary = t->BufferById(RP_BUFFER_PRIMARY);
  for (std::int32_t r = 1; r <= buffer_rows(primary); ++r) {
    if (report_->IsSelected(r) != 1) continue;
    sh_stringbuffer_appendstring(b, u"(SelectRow ");
    AppendRowKey(b, t, r - 1, primary);
    rpAppendFormat(b, " %d %d 1)", r - 1, report_->GetRowIdFromRow(r, RP_BUFFER_PRIMARY));
  }
}

std::vector<std::int16_t> RPWebRowState::EditColumns() const {
  std::vector<std::int16_t> columns;
  const RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  if (!settings_ || !settings_->inputForm || !t || (instance_->stateFlags & RP_STATE_READONLY)) return columns;
  struct Walk {
    const RPDataTable* table;
    std::vector<std::int16_t>* columns;
  } walk{t, &columns};
  rpForEachObject(
      instance_, &walk,
      [](RPInstance* r, RPObjectDef* o, void* user) -> std::int32_t {
        auto* w = static_cast<Walk*>(user);
        const auto* c = static_cast<const RPColumnDef*>(o);
        const std::uint32_t kind = c->editStyle & RP_EDIT_STYLE_MASK;
        const bool input = kind == RP_EDIT_EDIT || kind == RP_EDIT_DDLB || kind == RP_EDIT_CHECKBOX ||
                           kind == RP_EDIT_RADIOBUTTONS || kind == RP_EDIT_DDRP || kind == RP_EDIT_EDITMASK ||
                           kind == RP_EDIT_INKEDIT;
        const bool displayOnly = (c->editStyle & RP_EDIT_DISPLAYONLY) && kind != RP_EDIT_DDRP;
        const bool protectedAlways = c->protect && !c->protect->expr && rpEvalLongAttr(r, c->protect) != 0;
        // A column outside the tab order is shown as text, not as a control.
        const bool inTabOrder = c->tabSequence > 0 && c->tabSequence != RP_COLUMN_NO_TAB;
        if (input && inTabOrder && !displayOnly && !protectedAlways && w->table->IsValidColumn(c->column) &&
            std::find(w->columns->begin(), w->columns->end(), c->column) == w->columns->end())
          w->columns->push_back(c->column);
        return 0;
      },
      RP_GOB_COLUMN);
  std::sort(columns.begin(), columns.end());
  return columns;
}

void RPWebRowState::AppendPageGroup(sh_stringbuffer* b, std::int32_t firstRow) const {
  if (!b || !settings_) return;
  sh_stringbuffer_appendchar(b, u'(');
  sh_stringbuffer_appendstring(b, settings_->objectName.c_str());
  rpAppendFormat(b, " %d", firstRow);
  const std::vector<std::int16_t> edit = EditColumns();
  if (!edit.empty()) {
    sh_stringbuffer_appendstring(b, u" (");
    for (std::size_t i = 0; i < edit.size(); ++i) rpAppendFormat(b, i ? " %d" : "%d", edit[i]);
    sh_stringbuffer_appendchar(b, u')');
  }
  sh_stringbuffer_appendchar(b, u')');
}

void RPWebRowState::AppendSigned(sh_stringbuffer* b, const sh_stringbuffer* context) {
  if (b) sh_stringbuffer_appendstring(b, rpWebContextSign(rpBufferText(context)).c_str());
}

void RPWebRowState::AppendRowGroups(sh_stringbuffer* b, RPDataTable* t, bool changes, bool selections,
                                    const ChangeForm& form) const {
  if (changes) AppendRowChanges(b, t, form);
  if (selections) AppendSelectedRows(b, t);
}

std::int32_t RPWebRowState::UnpostableKeyColumn(const RPDataTable* t) {
  const RPKeyList* keys = t ? t->keyColumns : nullptr;
  for (std::uint16_t i = 0; keys && i < keys->count; ++i)
    if (t->IsValidColumn(keys->columns[i]) && !carries_literal(type_of(t, keys->columns[i]))) return keys->columns[i];
  return 0;
}

bool RPWebRowState::KeysPostBack(const RPInstance* instance) {
  const RPDataTable* t = instance ? instance->dataTable : nullptr;
  const std::int32_t column = UnpostableKeyColumn(t);
  if (!column) return true;
  const char16_t* name = t->columns[column].name;
  _sh_dbg_out(0, u"web page not made: key column %d (%s) is a timestamp or blob, which a post-back cannot find",
              column, name ? name : u"");
  return false;
}

void RPWebRowState::AppendRowValues(sh_stringbuffer* b, RPDataTable* t, std::int32_t row, RPDataBuffer* rows,
                                    std::int32_t status, char16_t quote) const {
  if (!b || !t || !rows || !rows->IsValidIndex(row)) return;
  sh_stringbuffer key{};
  AppendRowKey(&key, t, row, rows);
  AppendScriptString(b, key.text, quote);
  sh_stringbuffer_delete(&key);
  rpAppendFormat(b, ",%d", status);
  const bool query = InQueryMode();
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    sh_stringbuffer_appendchar(b, u',');
    if (!query) {
      const RPItemRead value(rows, row, c, false);
      AppendScriptValue(b, t, c, value.value, quote);
      continue;
    }
    // In query mode the criteria row follows the sort row.
    if (row + 1 < rows->rowCount) {
      const RPItemRead value(rows, row + 1, c, false);
      if (value.value && type_of(t, c) == RP_TYPE_CHAR) {
        AppendScriptString(b, static_cast<const char16_t*>(value.value), quote);
        continue;
      }
    }
    sh_stringbuffer_appendstring(b, u"null");
  }
  sh_stringbuffer_appendstring(b, u");\r\n");
}

void RPWebRowState::AppendRowInfoEnd(sh_stringbuffer* b, std::int32_t row, const char16_t* selectedColor) const {
  if (!b) return;
  const std::int32_t id = report_ ? report_->GetRowIdFromRow(row + 1, RP_BUFFER_PRIMARY) : -1;
  rpAppendFormat(b, ",%d", id);
  if (report_ && report_->IsSelected(row + 1) == 1) {
    sh_stringbuffer_appendchar(b, u',');
    AppendScriptString(b, selectedColor);
    sh_stringbuffer_appendstring(b, u",1");
  }
  sh_stringbuffer_appendstring(b, u");\r\n");
}
