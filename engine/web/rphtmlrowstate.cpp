// The rows' state in a generated page: the context text that the page
// carries and posts back (read again by RPHTMLRPContext), and the client row
// objects through which the page's script knows each row's key, status and
// values.
#include <cstring>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "engine/data/rpdatatable.h"
#include "engine/data/rpitemread.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rputil.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmltags.h"

namespace {


std::uint8_t type_of(const RPDataTable* t, std::int32_t column) {
  return t && t->IsValidColumn(column) ? t->columns[column].type : 0;
}

// A number in the C runtime's form, its decimal point made "." for a report
// that answers a post-back.
void append_number(sh_stringbuffer* b, const char* format, double value, bool fixPoint) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  char16_t wide[64] = {};
  for (int i = 0; text[i]; ++i) wide[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  if (fixPoint) rpFixDecimalPointWeb(wide);
  sh_stringbuffer_appendstring(b, wide);
}

std::int32_t buffer_rows(const RPDataBuffer* b) { return b ? b->rowCount : 0; }

}  // namespace

bool RPHTMLRenderer::InQueryMode() const {
  return settings_ && settings_->queryModeRendering && instance_ && (instance_->stateFlags & RP_STATE_QUERYMODE);
}

void RPHTMLRenderer::AppendContextString(sh_stringbuffer* b, const char16_t* text) {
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

void RPHTMLRenderer::WriteContextItem(sh_stringbuffer* b, RPDataTable* t, std::int32_t column, const void* value) {
  rpAppendFormat(b, "(%d ", column);
  if (!value) {
    sh_stringbuffer_appendstring(b, u"1 )");
    return;
  }
  sh_stringbuffer_appendstring(b, u"0 ");
  const bool fix = report_ && report_->HasWebContext();
  switch (type_of(t, column)) {
    case RP_TYPE_CHAR:
      sh_stringbuffer_appendchar(b, u'\'');
      AppendContextString(b, static_cast<const char16_t*>(value));
      sh_stringbuffer_appendchar(b, u'\'');
      break;
    case RP_TYPE_NUMBER:
      sh_stringbuffer_appendchar(b, u'\'');
      append_number(b, "%.20g", *static_cast<const double*>(value), fix);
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
      append_number(b, "%.10g", static_cast<double>(*static_cast<const float*>(value)), fix);
      sh_stringbuffer_appendchar(b, u'\'');
      break;
    case RP_TYPE_LONG: rpAppendFormat(b, "'%d'", *static_cast<const std::int32_t*>(value)); break;
    case RP_TYPE_ULONG: rpAppendFormat(b, "'%u'", *static_cast<const std::uint32_t*>(value)); break;
    default: break;  // timestamps and blobs carry no literal
  }
  sh_stringbuffer_appendchar(b, u')');
}

void RPHTMLRenderer::WriteScriptString(sh_stringbuffer* b, const char16_t* text) {
  sh_stringbuffer_appendchar(b, u'"');
  if (RPHTML32* w = Writer()) w->AppendScriptStringEscaped(b, text ? text : u"");
  else HTMLEscapeScriptString(b, text ? text : u"");
  sh_stringbuffer_appendchar(b, u'"');
}

void RPHTMLRenderer::WriteScriptValue(sh_stringbuffer* b, RPDataTable* t, std::int32_t column, const void* value) {
  if (!value) {
    sh_stringbuffer_appendstring(b, u"null");
    return;
  }
  const bool fix = report_ && report_->HasWebContext();
  switch (type_of(t, column)) {
    case RP_TYPE_CHAR: WriteScriptString(b, static_cast<const char16_t*>(value)); break;
    case RP_TYPE_NUMBER: append_number(b, "%.20g", *static_cast<const double*>(value), fix); break;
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
    case RP_TYPE_REAL:
      append_number(b, "%.10g", static_cast<double>(*static_cast<const float*>(value)), fix);
      break;
    case RP_TYPE_LONG: rpAppendFormat(b, "%d", *static_cast<const std::int32_t*>(value)); break;
    case RP_TYPE_ULONG: rpAppendFormat(b, "%u", *static_cast<const std::uint32_t*>(value)); break;
    default: sh_stringbuffer_appendstring(b, u"null");
  }
}

void RPHTMLRenderer::WriteRowKey(sh_stringbuffer* b, RPDataTable* t, std::int32_t row, RPDataBuffer* rows) {
  sh_stringbuffer_appendchar(b, u'(');
  const RPKeyList* keys = t ? t->keyColumns : nullptr;
  if (keys && rows && rows->IsValidIndex(row)) {
    const bool query = InQueryMode();
    for (std::uint16_t i = 0; i < keys->count; ++i) {
      const std::int32_t column = keys->columns[i];
      if (!t->IsValidColumn(column)) continue;
      if (query) {
        WriteContextItem(b, t, column, nullptr);
        continue;
      }
      // The key as it was retrieved, when the row kept it.
      const RPItemRead value(rows, row, column, rows->HasOriginal(row, column));
      WriteContextItem(b, t, column, value.value);
    }
  }
  sh_stringbuffer_appendchar(b, u')');
}

void RPHTMLRenderer::WriteModifiedItems(sh_stringbuffer* b, RPDataTable* t, RPDataBuffer* rows, std::int32_t row,
                                        bool all) {
  const bool kept = rpRowHeader(rows->Row(row))->originals != nullptr;
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    if (!all && kept && !rows->HasOriginal(row, c)) continue;
    const RPItemRead value(rows, row, c, false);
    WriteContextItem(b, t, c, value.value);
  }
}

void RPHTMLRenderer::WriteRowState(sh_stringbuffer* b, RPDataTable* t, RPDataBuffer* rows, bool primary) {
  for (std::int32_t i = 0; i < buffer_rows(rows); ++i) {
    const std::uint16_t status = rows->Header(i)->status;
    if (status & RP_ROW_NEW) {
      if (primary) rpAppendFormat(b, "(InsertRow %d (", i);
      else sh_stringbuffer_appendstring(b, u"(InsertRow 0 (");
      WriteModifiedItems(b, t, rows, i, true);
      sh_stringbuffer_appendstring(b, u"))");
      if (!primary) continue;
      // A new row that holds values but was never edited keeps its status.
      bool anyValue = false;
      for (std::int32_t c = 1; c < t->columnCount && !anyValue; ++c) anyValue = RPItemRead(rows, i, c, false).value;
      if (anyValue && !(status & (RP_ROW_MODIFIED | RP_ROW_KEY_MODIFIED))) rpAppendFormat(b, "(UnModifyRow %d )", i);
    } else if (status & (RP_ROW_MODIFIED | RP_ROW_KEY_MODIFIED)) {
      rpAppendFormat(b, primary ? "(ModifyRow %d " : "(ModifyRowF %d ", i);
      WriteRowKey(b, t, i, rows);
      sh_stringbuffer_appendstring(b, u" (");
      WriteModifiedItems(b, t, rows, i, false);
      sh_stringbuffer_appendstring(b, u"))");
    }
  }
}

void RPHTMLRenderer::WriteRowStateContext(sh_stringbuffer* b) {
  if (!b || !settings_) return;
  rpAppendFormat(b, "(%u ", settings_->generation);
  RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  if (t && !settings_->disableDataContext) {
    RPDataBuffer* deleted = t->BufferById(RP_BUFFER_DELETE);
    for (std::int32_t i = 0; i < buffer_rows(deleted); ++i) {
      if (!(deleted->Header(i)->status & RP_ROW_EXCLUDED)) continue;
      sh_stringbuffer_appendstring(b, u"(DeleteRow ");
      WriteRowKey(b, t, i, deleted);
      sh_stringbuffer_appendchar(b, u')');
    }
    WriteRowState(b, t, t->BufferById(RP_BUFFER_FILTER), false);
    WriteRowState(b, t, t->BufferById(RP_BUFFER_PRIMARY), true);
  }
  if (t && report_ && !settings_->disableRowSelectedState) {
    RPDataBuffer* primary = t->BufferById(RP_BUFFER_PRIMARY);
    for (std::int32_t r = 1; r <= buffer_rows(primary); ++r) {
      if (report_->IsSelected(r) != 1) continue;
      sh_stringbuffer_appendstring(b, u"(SelectRow ");
      WriteRowKey(b, t, r - 1, primary);
      rpAppendFormat(b, " %d %d 1)", r - 1, report_->GetRowIdFromRow(r, RP_BUFFER_PRIMARY));
    }
  }
  sh_stringbuffer_appendchar(b, u')');
}

void RPHTMLRenderer::WriteContext(sh_stringbuffer* b) {
  if (!b || !settings_) return;
  sh_stringbuffer_appendchar(b, u'(');
  sh_stringbuffer_appendstring(b, settings_->objectName.c_str());
  rpAppendFormat(b, " %d)", settings_->pageFirstRow);
  WriteRowStateContext(b);
}

std::u16string RPHTMLRenderer::OriginalBackground() {
  RPBandDef* detail = instance_ ? instance_->detail : nullptr;
  RPAttrValue* color = detail ? detail->backgroundValues[1] : nullptr;
  if (!color) return u"transparent";
  const auto value = static_cast<std::uint32_t>(rpEvalLongAttr(instance_, color));
  if (value & (1u << 29)) return u"transparent";
  char16_t text[64] = {};
  RPHTML32* w = Writer();
  if (w) w->FormatColor(value, text);
  return text;
}

void RPHTMLRenderer::WriteRowCreation(sh_stringbuffer* b, RPDataTable* t, std::int32_t row, RPDataBuffer* rows) {
  if (!b || !t || !rows || !rows->IsValidIndex(row)) return;
  RPHTML32* w = Writer();
  if (!w) return;
  args_.Reset(row, -1, nullptr);
  w->ExpandTemplateSection(template_, u"RowCreation", &args_, b);
  sh_stringbuffer key{};
  WriteRowKey(&key, t, row, rows);
  WriteScriptString(b, rpBufferText(&key).c_str());
  sh_stringbuffer_delete(&key);
  sh_stringbuffer_appendstring(b, (rows->Header(row)->status & RP_ROW_NEW) ? u",2" : u",0");
  const bool query = InQueryMode();
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    sh_stringbuffer_appendchar(b, u',');
    if (!query) {
      const RPItemRead value(rows, row, c, false);
      WriteScriptValue(b, t, c, value.value);
      continue;
    }
    // In query mode the criteria row follows the sort row.
    const char16_t* criteria = nullptr;
    std::u16string text;
    if (row + 1 < rows->rowCount) {
      const RPItemRead value(rows, row + 1, c, false);
      if (value.value && type_of(t, c) == RP_TYPE_CHAR) {
        text = static_cast<const char16_t*>(value.value);
        criteria = text.c_str();
      }
    }
    if (criteria) WriteScriptString(b, criteria);
    else sh_stringbuffer_appendstring(b, u"null");
  }
  sh_stringbuffer_appendstring(b, u");\r\n");
}

void RPHTMLRenderer::WriteRowInfoCreation(sh_stringbuffer* b, RPDataTable* t, std::int32_t row, RPDataBuffer* rows,
                                          std::int32_t afterRowObject) {
  if (!b || !t || !rows || !rows->IsValidIndex(row)) return;
  RPHTML32* w = Writer();
  if (!w) return;
  args_.Reset(row, -1, nullptr);
  if (afterRowObject) {
    w->ExpandTemplateSection(template_, u"RowInfoCreationWithKey", &args_, b);
  } else {
    w->ExpandTemplateSection(template_, u"RowInfoCreation", &args_, b);
    sh_stringbuffer key{};
    WriteRowKey(&key, t, row, rows);
    WriteScriptString(b, rpBufferText(&key).c_str());
    sh_stringbuffer_delete(&key);
  }
  const std::int32_t id = report_ ? report_->GetRowIdFromRow(row + 1, RP_BUFFER_PRIMARY) : -1;
  rpAppendFormat(b, ",%d", id);
  if (report_ && report_->IsSelected(row + 1) == 1) {
    sh_stringbuffer_appendchar(b, u',');
    WriteScriptString(b, OriginalBackground().c_str());
    sh_stringbuffer_appendstring(b, u",1");
  }
  sh_stringbuffer_appendstring(b, u");\r\n");
}
