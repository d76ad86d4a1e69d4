// The rows' state in a generated HTML page: the context text that the page
// carries and posts back and the client row objects, written by the row
// state shared with the XHTML pages.
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwebrowstate.h"

void RPHTMLRenderer::AppendContextString(sh_stringbuffer* b, const char16_t* text) {
  RPWebRowState::AppendContextText(b, text);
}

void RPHTMLRenderer::WriteContextItem(sh_stringbuffer* b, RPDataTable* t, std::int32_t column, const void* value) {
  RPWebRowState(settings_).AppendContextItem(b, t, column, value);
}

void RPHTMLRenderer::WriteScriptValue(sh_stringbuffer* b, RPDataTable* t, std::int32_t column, const void* value) {
  RPWebRowState(settings_).AppendScriptValue(b, t, column, value);
}

void RPHTMLRenderer::WriteRowKey(sh_stringbuffer* b, RPDataTable* t, std::int32_t row, RPDataBuffer* rows) {
  RPWebRowState(settings_).AppendRowKey(b, t, row, rows);
}

void RPHTMLRenderer::WriteRowStateContext(sh_stringbuffer* b) {
  if (!b || !settings_) return;
  rpAppendFormat(b, "(%u ", settings_->generation);
  const RPWebRowState state(settings_);
  RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  state.AppendRowGroups(b, t, !settings_->disableDataContext, !settings_->disableRowSelectedState, {});
  sh_stringbuffer_appendchar(b, u')');
}

void RPHTMLRenderer::WriteContext(sh_stringbuffer* b) {
  if (!b || !settings_) return;
  sh_stringbuffer context{};
  RPWebRowState(settings_).AppendPageGroup(&context, settings_->pageFirstRow);
  WriteRowStateContext(&context);
  RPWebRowState::AppendSigned(b, &context);
  sh_stringbuffer_delete(&context);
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
  RPWebRowState(settings_).AppendRowValues(b, t, row, rows, (rows->Header(row)->status & RP_ROW_NEW) ? 2 : 0);
}

void RPHTMLRenderer::WriteRowInfoCreation(sh_stringbuffer* b, RPDataTable* t, std::int32_t row, RPDataBuffer* rows,
                                          std::int32_t afterRowObject) {
  if (!b || !t || !rows || !rows->IsValidIndex(row)) return;
  RPHTML32* w = Writer();
  if (!w) return;
  const RPWebRowState state(settings_);
  args_.Reset(row, -1, nullptr);
  if (afterRowObject) {
    w->ExpandTemplateSection(template_, u"RowInfoCreationWithKey", &args_, b);
  } else {
    w->ExpandTemplateSection(template_, u"RowInfoCreation", &args_, b);
    sh_stringbuffer key{};
    state.AppendRowKey(&key, t, row, rows);
    RPWebRowState::AppendScriptString(b, key.text);
    sh_stringbuffer_delete(&key);
  }
  state.AppendRowInfoEnd(b, row, OriginalBackground().c_str());
}
