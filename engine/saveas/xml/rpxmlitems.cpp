// The items of an XML export template: literal nodes, the values of report
// objects and the values of report expressions, each rendered for a row.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "base/saveas/xmltext.h"
#include "engine/data/rpexprdata.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpexpr.h"
#include "engine/saveas/xml/rpxmlexport.h"
#include "engine/saveas/xml/rpxmlitems.h"

using kvp::HRESULT;
using kvp::S_OK;

namespace {

std::u16string ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// A pool text of the instance taken over.
std::u16string take(RPInstance* r, char16_t* text) {
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return out;
}

// The C runtime's decimal point becomes "." (its first occurrence).
std::u16string point_decimal(std::u16string text) {
  const lconv* l = std::localeconv();
  const char point = l && l->decimal_point && l->decimal_point[0] ? l->decimal_point[0] : '.';
  if (point != '.') {
    const std::size_t at = text.find(static_cast<char16_t>(point));
    if (at != std::u16string::npos) text[at] = u'.';
  }
  return text;
}

// The value attribute of an object evaluated for the instance's evaluation
// row: a constant directly.
std::u16string attribute_text(RPInstance* r, RPAttrValue* attr, std::int32_t row) {
  if (!attr) return {};
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = row;
  const char16_t* t = rpEvalStringAttr(r, attr);
  std::u16string out = t ? t : u"";
  r->evaluationRow = saved;
  return out;
}

HRESULT text_node(RPXML* xml, const std::u16string& text, RPNodePtr* out) {
  if (!osXmlHoldsText(text)) return kvp::E_INVALIDARG;
  return xml->CreateTextNode(text.c_str(), out);
}

HRESULT attribute_node(RPXML* xml, const std::u16string& name, const std::u16string& text, RPNodePtr* out) {
  if (!osXmlHoldsText(text)) return kvp::E_INVALIDARG;
  return rpXMLAttributeNode(xml, name.c_str(), text.c_str(), out);
}

// Whether a number or real item is finite: an infinity or a not-a-number
// value has no text that reads back (the report's format writes it as 0).
bool finite_item(std::uint8_t type, const void* item) {
  if (type == RP_TYPE_NUMBER) return std::isfinite(*static_cast<const double*>(item));
  if (type == RP_TYPE_REAL) return std::isfinite(*static_cast<const float*>(item));
  return true;
}

std::int32_t last_row(RPInstance* r) {
  const RPDataTable* t = r->dataTable;
  const std::int32_t rows = t && t->primaryBuffer ? t->primaryBuffer->rowCount : 0;
  return rows > 0 ? rows - 1 : 0;
}

}  // namespace

std::u16string rpXMLFormatDate(const void* value) {
  const auto* v = static_cast<const SHTime*>(value);
  if (!v || v->year == SHTIME_NO_DATE) return {};
  char out[32];
  std::snprintf(out, sizeof out, "%4.4d-%2.2d-%2.2d", v->year + 1900, v->month + 1, v->day);
  return ascii(out);
}

std::u16string rpXMLFormatDateTime(const void* value, bool schema) {
  const auto* v = static_cast<const SHTime*>(value);
  if (!v || v->year == SHTIME_NO_DATE) return {};
  if (v->hour == SHTIME_NO_TIME) return rpXMLFormatDate(value);
  char out[64];
  const char separator = schema ? 'T' : ' ';
  if (v->microseconds)
    std::snprintf(out, sizeof out, "%4.4d-%2.2d-%2.2d%c%2.2d:%2.2d:%2.2d.%6.6d", v->year + 1900, v->month + 1, v->day,
                  separator, v->hour, v->minute, v->second, static_cast<int>(v->microseconds));
  else
    std::snprintf(out, sizeof out, "%4.4d-%2.2d-%2.2d%c%2.2d:%2.2d:%2.2d", v->year + 1900, v->month + 1, v->day,
                  separator, v->hour, v->minute, v->second);
  return ascii(out);
}

static std::u16string format_time(const SHTime& v) {
  if (v.hour == SHTIME_NO_TIME) return {};
  char out[32];
  if (v.microseconds)
    std::snprintf(out, sizeof out, "%2.2d:%2.2d:%2.2d.%6.6d", v.hour, v.minute, v.second,
                  static_cast<int>(v.microseconds));
  else
    std::snprintf(out, sizeof out, "%2.2d:%2.2d:%2.2d", v.hour, v.minute, v.second);
  return ascii(out);
}

// ---------------------------------------------------------------- literal items

HRESULT RPXMLElementItem::Render(RPXML* xml, IKV_XMLNode*, std::int32_t*, RPNodePtr* out) {
  return xml->CreateElement(name.c_str(), out);
}

HRESULT RPXMLAttributeItem::Render(RPXML* xml, IKV_XMLNode*, std::int32_t*, RPNodePtr* out) {
  return rpXMLAttributeNode(xml, name_.c_str(), value_.c_str(), out);
}

HRESULT RPXMLCDATASectionItem::Render(RPXML* xml, IKV_XMLNode*, std::int32_t*, RPNodePtr* out) {
  return xml->CreateCDATASection(text_.c_str(), out);
}

HRESULT RPXMLProcessingInstructionItem::Render(RPXML* xml, IKV_XMLNode*, std::int32_t*, RPNodePtr* out) {
  return xml->CreateProcessingInstruction(target_.c_str(), data_.c_str(), out);
}

HRESULT RPXMLCommentItem::Render(RPXML* xml, IKV_XMLNode*, std::int32_t*, RPNodePtr* out) {
  return xml->CreateComment(text_.c_str(), out);
}

HRESULT rpXMLAttributeNode(RPXML* xml, const char16_t* name, const char16_t* value, RPNodePtr* out) {
  HRESULT hr = xml->CreateAttribute(name, out);
  if (hr < 0) return hr;
  return xml->AppendText(out->get(), value);
}

// ---------------------------------------------------------------- report objects

RPXMLRPControlItem::RPXMLRPControlItem(RPXMLRPTemplateParser* parser, RPInstance* instance, RPObjectDef* object,
                                       bool schema)
    : parser_(parser), instance_(instance), object_(object), schema_(schema) {}

HRESULT RPXMLRPControlItem::Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) {
  parent_.Assign(parent);
  if (row) row_ = *row;
  const std::u16string text = ValueText(xml);
  Advance();
  if (unwritable_) return kvp::E_INVALIDARG;
  return text_node(xml, text, out);
}

void RPXMLRPControlItem::Advance() {
  switch (object_->kind) {
    case RP_GOB_COLUMN:
    case RP_GOB_COMPUTE:
    case RP_GOB_TABLEBLOB:
    case RP_GOB_REPORT: ++row_; break;
    default: break;
  }
}

std::u16string RPXMLRPControlItem::ValueText(RPXML*) {
  RPInstance* r = instance_;
  unwritable_ = false;
  const std::int32_t row = row_ - 1;
  switch (object_->kind) {
    case RP_GOB_BITMAP: {
      std::u16string name = attribute_text(r, static_cast<RPBitmapDef*>(object_)->filename, row);
      for (char16_t& c : name)
        if (c == u'\\') c = u'/';
      return name;
    }
    case RP_GOB_COLUMN: return ColumnValueText(row);
    case RP_GOB_COMPUTE: return ComputeValueText(row);
    case RP_GOB_TEXT: return attribute_text(r, static_cast<RPTextDef*>(object_)->text, row);
    case RP_GOB_GROUPBOX: return attribute_text(r, static_cast<RPGroupBoxDef*>(object_)->text, row);
    case RP_GOB_BUTTON: return attribute_text(r, static_cast<RPButtonDef*>(object_)->text, row);
    default: return {};
  }
}

std::int16_t RPXMLRPControlItem::Column() const {
  if (object_->kind == RP_GOB_COLUMN) return static_cast<RPColumnDef*>(object_)->column;
  return 0;
}

std::u16string RPXMLRPControlItem::ColumnValueText(std::int32_t row) {
  RPInstance* r = instance_;
  RPDataTable* t = r->dataTable;
  const std::int16_t column = Column();
  if (!t || !t->primaryBuffer || !t->primaryBuffer->rows || column <= 0 || column >= t->columnCount) return {};
  RPDataBuffer* b = t->primaryBuffer;
  if (!b->IsValidIndex(row)) return {};
  bool copy = false;
  void* item = b->GetItemValue(row, column, false, &copy);
  std::u16string text;
  const std::uint8_t type = t->columns[column].type;
  if (item) {
    switch (type) {
      case RP_TYPE_CHAR:
      case RP_TYPE_TIMESTAMP: text = static_cast<const char16_t*>(item); break;
      case RP_TYPE_NUMBER:
      case RP_TYPE_DECIMAL:
      case RP_TYPE_REAL:
        unwritable_ = !finite_item(type, item);
        text = point_decimal(take(r, tblValueToText(r, item, type, nullptr)));
        break;
      // A time in the form of the schema's xs:time, as the expressions and
      // the dates write theirs: the report's time format may put another
      // separator before the fraction of a second, or none at all.
      case RP_TYPE_TIME: text = format_time(*static_cast<const SHTime*>(item)); break;
      case RP_TYPE_LONG:
      case RP_TYPE_ULONG: text = take(r, tblValueToText(r, item, type, nullptr)); break;
      case RP_TYPE_DATETIME: text = rpXMLFormatDateTime(item, schema_); break;
      case RP_TYPE_DATE: text = rpXMLFormatDate(item); break;
      default: break;
    }
  }
  if (copy) b->FreeItemCopy(row, column, item);
  return text;
}

std::u16string RPXMLRPControlItem::ComputeValueText(std::int32_t row) {
  RPInstance* r = instance_;
  auto* c = static_cast<RPComputeDef*>(object_);
  if (r->stateFlags & RP_STATE_SHOW_DEFINITION) return c->expression && c->expression->text ? c->expression->text : u"";
  RPDataTable* t = r->dataTable;
  if (!c->expression || !t || !rpDataExprEngine()) return {};
  const std::int32_t at = row > last_row(r) ? last_row(r) : row;
  const RPValue v = rpDataExprEngine()->Evaluate(r, t, c->expression, at, RP_BUFFER_PRIMARY, 0);
  switch (v.type) {
    case RP_VALUE_DATE: return v.isNull ? std::u16string() : rpXMLFormatDateTime(&v.time, schema_);
    case RP_VALUE_NUMBER:
      if (v.isNull) return {};
      unwritable_ = !std::isfinite(v.number);
      return point_decimal(take(r, tblValueToText(r, &v.number, RP_TYPE_NUMBER, nullptr)));
    case RP_VALUE_DECIMAL:
      return v.isNull ? std::u16string()
                      : point_decimal(take(r, tblValueToText(r, &v.decimal, RP_TYPE_DECIMAL, nullptr)));
    default: {
      const std::int32_t saved = r->evaluationRow;
      r->evaluationRow = at;
      std::int32_t result = 0;
      std::u16string text = take(r, rpExprFormatValueWeb(r, object_, &result));
      r->evaluationRow = saved;
      return text;
    }
  }
}

HRESULT RPXMLRPAttributeItem::Render(RPXML* xml, IKV_XMLNode* parent, std::int32_t* row, RPNodePtr* out) {
  parent_.Assign(parent);
  if (row) row_ = *row;
  const std::u16string text = ValueText(xml);
  Advance();
  if (unwritable_) return kvp::E_INVALIDARG;
  return attribute_node(xml, name_, text, out);
}

// ---------------------------------------------------------------- expressions

RPXMLRPExprTextItem::RPXMLRPExprTextItem(RPInstance* instance, std::u16string text, bool schema, std::int16_t column)
    : instance_(instance), text_(std::move(text)), schema_(schema) {
  RPExprCompileContext* env = instance->exprContext ? instance->exprContext : rpExprCreateContext(instance);
  if (!env || text_.empty()) return;
  // A column by its number: its name need not read as an expression.
  const std::string number = std::to_string(column);
  const std::u16string source = column > 0 ? u"#" + std::u16string(number.begin(), number.end()) : text_;
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  expr_ = rpExprCompile(env, source.c_str(), 175, 0, error);
}

RPXMLRPExprTextItem::~RPXMLRPExprTextItem() {
  if (expr_) rpExprFree(instance_, expr_);
}

std::u16string RPXMLRPExprTextItem::Text(std::int32_t* row) {
  if (row) row_ = *row;
  if (!expr_) return text_;
  const std::u16string text = ValueText();
  ++row_;
  return text;
}

HRESULT RPXMLRPExprTextItem::Render(RPXML* xml, IKV_XMLNode*, std::int32_t* row, RPNodePtr* out) {
  const std::u16string text = Text(row);
  if (unwritable_) return kvp::E_INVALIDARG;
  return text_node(xml, text, out);
}

std::u16string RPXMLRPExprTextItem::ValueText() {
  RPInstance* r = instance_;
  RPDataTable* t = r->dataTable;
  if (!rpDataExprEngine()) return {};
  const std::int32_t row = row_ - 1 > last_row(r) ? last_row(r) : row_ - 1;
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = row;
  const RPValue v = rpDataExprEngine()->Evaluate(r, t, expr_, row, RP_BUFFER_PRIMARY, 0);
  r->evaluationRow = saved;
  unwritable_ = false;
  if (v.isNull) return {};
  switch (v.type) {
    case RP_VALUE_BOOLEAN: return v.integer ? u"true" : u"false";
    case RP_VALUE_NUMBER:
      unwritable_ = !std::isfinite(v.number);
      return point_decimal(take(r, tblValueToText(r, &v.number, RP_TYPE_NUMBER, nullptr)));
    case RP_VALUE_DECIMAL: return point_decimal(take(r, tblValueToText(r, &v.decimal, RP_TYPE_DECIMAL, nullptr)));
    case RP_VALUE_STRING: return v.text;
    case RP_VALUE_DATE: return rpXMLFormatDateTime(&v.time, schema_);
    case RP_VALUE_TIME: return format_time(v.time);
    default: return {};
  }
}

HRESULT RPXMLRPExprAttributeItem::Render(RPXML* xml, IKV_XMLNode*, std::int32_t* row, RPNodePtr* out) {
  const std::u16string text = Text(row);
  if (unwritable_) return kvp::E_INVALIDARG;
  return attribute_node(xml, name_, text, out);
}

HRESULT RPXMLRPExprCDATASectionItem::Render(RPXML* xml, IKV_XMLNode*, std::int32_t* row, RPNodePtr* out) {
  const std::u16string text = Text(row);
  if (unwritable_ || !osXmlHoldsText(text)) return kvp::E_INVALIDARG;
  return xml->CreateCDATASection(text.c_str(), out);
}
