// The client side of a generated page: the script library (inline, or the
// script files the settings name), the form that posts the action and the
// context back, the client object with its state and the locale's
// conventions, the column objects of an input form, and the statements
// that complete the client object after the body.
#include <cstring>

#include "base/memory/kvstg.h"
#include "engine/data/rpdatatable.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/expr/rpdepend.h"
#include "engine/expr/rpattr.h"
#include "engine/web/rpexprscript.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpjsfile.h"
#include "engine/web/rpweblocale.h"
#include "platform/gdi/syscolor.h"

namespace {

const char16_t* const kNoSelfLink = u"****** ERROR NO SELF LINK SPECIFIED! ******";

std::u16string text_of(RPInstance* r, RPAttrValue* attr) {
  if (!attr) return {};
  const char16_t* t = rpEvalStringAttr(r, attr);
  return t ? std::u16string(t) : std::u16string();
}


struct TypeInfo {
  const char16_t* sections[2];
  const char16_t* parse;
  const char16_t* check;
};

// What the client column object of a data type needs.
TypeInfo type_info(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_CHAR: return {{u"StringManagement", u"RP_FormatString"}, u"RP_StringParse", u"RP_IsString"};
    case RP_TYPE_NUMBER:
    case RP_TYPE_DECIMAL:
    case RP_TYPE_REAL: return {{u"NumberManagement", u"RP_FormatNumber"}, u"RP_FloatParse", u"RP_IsNumber"};
    case RP_TYPE_DATETIME:
    case RP_TYPE_TIMESTAMP: return {{u"DatetimeManagement", nullptr}, u"RP_DatetimeParse", u"RP_IsDatetime"};
    case RP_TYPE_DATE: return {{u"DatetimeManagement", nullptr}, u"RP_DateParse", u"RP_IsDate"};
    case RP_TYPE_TIME: return {{u"DatetimeManagement", nullptr}, u"RP_TimeParse", u"RP_IsTime"};
    case RP_TYPE_LONG: return {{u"NumberManagement", u"RP_FormatNumber"}, u"RP_IntParse", u"RP_IsNumber"};
    case RP_TYPE_ULONG: return {{u"NumberManagement", u"RP_FormatNumber"}, u"RP_IntParse", u"RP_IsNonNegativeNumber"};
    default: return {{nullptr, nullptr}, u"null", u"null"};
  }
}

}  // namespace

// ---------------------------------------------------------------- library sections

void RPHTMLRenderer::IncludeLibrarySection(sh_stringbuffer* buffer, const char16_t* section) {
  if (!section || !settings_) return;
  if (includedSections_.count(section)) return;
  bool byFile = false;
  switch (rpClientLibraryGroup(section)) {
    case 0: byFile = static_cast<std::int32_t>(settings_->IncludeCommonJSFile(1)) >= 0; break;
    case 1: byFile = static_cast<std::int32_t>(settings_->IncludeDateJSFile(1)) >= 0; break;
    case 2: byFile = static_cast<std::int32_t>(settings_->IncludeNumberJSFile(1)) >= 0; break;
    case 3: byFile = static_cast<std::int32_t>(settings_->IncludeStringJSFile(1)) >= 0; break;
    default: break;
  }
  if (!byFile && buffer)
    if (RPHTML32* w = Writer()) w->ExpandTemplateSection(template_, section, &args_, buffer);
  includedSections_.insert(section);
}

void RPHTMLRenderer::IncludeLibrarySections(sh_stringbuffer* buffer, const RPPtrList& sections) {
  args_.Reset(-1, -1, nullptr);
  for (RPPtrList::Node* n = sections.head; n; n = n->next)
    IncludeLibrarySection(buffer, static_cast<const char16_t*>(n->value));
}

// ---------------------------------------------------------------- the page's script

void RPHTMLRenderer::WriteClientScript() {
  RPHTML32* w = Writer();
  RPInstance* r = instance_;
  if (!w || !settings_ || !r) return;
  RPHTMLGenArgs* s = settings_;
  args_.Reset(-1, -1, nullptr);
  args_.SetGenArgs(s);
  RPDataTable* t = r->dataTable;
  auto rows = [t](std::int32_t id) { return t ? t->BufferRowCount(id) : 0; };

  // The sort text, ready for a script string.
  std::u16string sort;
  if (report_) {
    char16_t* answer = rpDescribeRequest(report_, u"rowpane.table.sort");
    if (answer) {
      if (answer[0] != u'!' && answer[0] != u'?') sort = answer;
      kvstg_fee(r->storage, answer);
    }
  }
  sh_stringbuffer sortText{};
  w->AppendScriptStringEscaped(&sortText, sort.c_str());
  const std::u16string sortEscaped = rpBufferText(&sortText);
  sh_stringbuffer_delete(&sortText);
  char16_t highlight[64] = {};
  w->FormatColor(kvp::gdi::get_sys_color(kvp::COLOR_HIGHLIGHT), highlight);

  auto state_arguments = [&](const char16_t* paging) {
    args_.Reset(-1, -1, nullptr);
    args_.numbers[0] = rows(RP_BUFFER_PRIMARY);
    args_.numbers[1] = rows(RP_BUFFER_DELETE);
    args_.numbers[2] = rows(RP_BUFFER_FILTER);
    args_.numbers[3] = report_ ? report_->ModifiedCount() : 0;
    args_.numbers[4] = r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
    args_.a = sortEscaped.c_str();
    args_.b = s->html40 ? u"true" : u"false";
    args_.switches[0] = s->fourGLWeb;
    args_.d = paging;
    args_.switches[1] = s->rowFocusIndicator;
    args_.switches[2] = 0;
    args_.s = highlight;
  };
  // The context, escaped for a script string.
  auto assign_context = [&] {
    sh_stringbuffer context{}, escaped{};
    WriteContext(&context);
    w->AppendScriptStringEscaped(&escaped, rpBufferText(&context).c_str());
    const std::u16string text = rpBufferText(&escaped);
    sh_stringbuffer_delete(&context);
    sh_stringbuffer_delete(&escaped);
    args_.Reset(-1, -1, nullptr);
    args_.a = text.c_str();
    w->ExpandTemplateSection(template_, u"AssignContext", &args_, nullptr);
  };

  if (s->pageCallbackRendering) {
    // The page goes into a client object that exists already.
    w->WriteScriptStart(u"JavaScript", nullptr);
    state_arguments(u"RP_PAGING_CALLBACK");
    w->ExpandTemplateSection(template_, u"ControlState", &args_, nullptr);
    assign_context();
    w->WriteScriptEnd();
    if (s->inputForm && t)
      for (std::int32_t c = 1; c < t->columnCount; ++c) {
        const std::uint8_t type = t->columns[c].type;
        if (type >= RP_TYPE_DATETIME && type <= RP_TYPE_TIMESTAMP && t->columns[c].name && t->columns[c].object) {
          includedSections_.insert(u"DatetimeManagement");
          break;
        }
      }
    return;
  }

  s->IncludeUserJSFile(0);
  if (static_cast<std::int32_t>(s->IncludeCommonJSFile(0)) < 0) {
    w->WriteScriptStart(u"JavaScript", nullptr);
    w->ExpandTemplateSection(template_, u"CommonClassHeader", &args_, nullptr);
    w->ExpandTemplateSection(template_, u"CommonClass", &args_, nullptr);
    w->WriteScriptEnd();
  }
  includedSections_.insert(u"CommonClass");

  if (!s->fourGLWeb) {
    const std::u16string form = s->objectName + u"_submitForm";
    std::u16string action = s->selfLink ? text_of(r, s->selfLink->link) : std::u16string();
    if (action.empty()) action = kNoSelfLink;
    w->WriteFormStart(form.c_str(), u"POST", action.c_str(), nullptr);
    if (s->selfLink)
      for (std::uint16_t i = 0; i < s->selfLink->count; ++i) {
        const RPHtmlLinkPair& p = s->selfLink->pairs[i];
        const std::u16string value = text_of(r, p.expression);
        w->WriteHiddenInput(p.name, value.c_str(), nullptr, nullptr, s->encodeSelfLinkArgs, nullptr);
        w->WriteLineEnd();
      }
    w->WriteHiddenInput((s->objectName + u"_action").c_str(), u"none", nullptr, nullptr, 1, nullptr);
    w->WriteLineEnd();
    w->WriteHiddenInput((s->objectName + u"_context").c_str(), u"", nullptr, nullptr, 1, nullptr);
    w->WriteLineEnd();
    w->WriteFormEnd();
  }

  w->WriteScriptStart(u"JavaScript", nullptr);
  state_arguments(u"RP_PAGING_POSTBACK");
  w->ExpandTemplateSection(template_, u"ControlCreation", &args_, nullptr);
  w->ExpandTemplateSection(template_, u"ControlState", &args_, nullptr);
  if (report_ && report_->HasWebContext()) {
    w->WriteScriptText((s->objectName + u".oKVNETData = null;").c_str());
    w->WriteScriptText((s->objectName + u".bSubmitted = false;").c_str());
  }
  args_.Reset(-1, -1, nullptr);
  args_.numbers[0] = r->processing;
  args_.numbers[1] = 0;
  args_.switches[0] = (r->stateFlags & RP_STATE_PRINT_PREVIEW) ? 1 : 0;
  w->ExpandTemplateSection(template_, u"ControlInfo", &args_, nullptr);
  const bool query = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
  if (!query && s->shareDataRendering && s->shareDataRenderingAsSlave)
    w->ExpandTemplateSection(template_, u"ShareData", &args_, nullptr);
  if (s->queryModeRendering && query) {
    w->ExpandTemplateSection(template_, u"QueryModeOn", &args_, nullptr);
    if (r->optionFlags & RP_OPTION_QUERYSORT) w->ExpandTemplateSection(template_, u"QuerySortOn", &args_, nullptr);
  }
  if (s->rowFocusIndicator) {
    args_.Reset(-1, -1, nullptr);
    args_.numbers[0] = r->focusX;
    args_.numbers[1] = r->focusY;
    args_.switches[0] = r->focusKind == 1;
    w->ExpandTemplateSection(template_, u"RowFocusIndicator", &args_, nullptr);
  }
  assign_context();

  // Locale texts go into script strings.
  auto script_string = [w](const std::u16string& text) {
    sh_stringbuffer b{};
    w->AppendScriptStringEscaped(&b, text.c_str());
    std::u16string out = rpBufferText(&b);
    sh_stringbuffer_delete(&b);
    return out;
  };
  const std::u16string shortDate = script_string(GetDateFormat(false)), time = script_string(GetTimeFormat()),
                       longDate = script_string(GetDateFormat(true));
  args_.Reset(-1, -1, nullptr);
  args_.a = shortDate.c_str();
  args_.d = time.c_str();
  args_.b = longDate.c_str();
  w->ExpandTemplateSection(template_, u"IntlDateFormats", &args_, nullptr);
  const std::u16string positive = script_string(GetPositiveCurrencyFormat()),
                       negative = script_string(GetNegativeCurrencyFormat());
  const std::u16string decimalText = script_string(LocaleText(u"sDecimal", u".", 10)),
                       thousand = script_string(LocaleText(u"sThousand", u",", 10));
  args_.Reset(-1, -1, nullptr);
  args_.a = positive.c_str();
  args_.b = negative.c_str();
  args_.d = decimalText.c_str();
  args_.e = thousand.c_str();
  w->ExpandTemplateSection(template_, u"IntlNumberFormats", &args_, nullptr);
  w->WriteScriptEnd();

  sh_stringbuffer scratch{};
  IncludeLibrarySection(&scratch, u"RP_RightTrim");
  w->WriteScriptStart(u"JavaScript", nullptr);
  if (scratch.length) w->WriteScriptText(rpBufferText(&scratch).c_str());
  w->WriteScriptEnd();

  if (s->inputForm && t) {
    w->WriteScriptStart(u"JavaScript", nullptr);
    for (std::int32_t c = 1; c < t->columnCount; ++c) WriteColumnCreation(&scratch, c, &t->columns[c]);
    w->WriteScriptEnd();
  }
  sh_stringbuffer_delete(&scratch);
}

void RPHTMLRenderer::WriteControlCompletion() {
  RPHTML32* w = Writer();
  if (!w || !settings_) return;
  const std::int32_t previous = w->SetScriptMode(2);
  w->WriteScriptStart(u"JavaScript", nullptr);
  args_.Reset(-1, -1, nullptr);
  args_.numbers[0] = first_;
  args_.numbers[1] = end_;
  if (!settings_->fourGLWeb) w->ExpandTemplateSection(template_, u"FormFieldAssign", &args_, nullptr);
  w->ExpandTemplateSection(template_, u"ControlCompletion", &args_, nullptr);
  w->WriteScriptEnd();
  w->SetScriptMode(previous);
}

void RPHTMLRenderer::WriteLayerFormControl() {
  RPHTML32* w = Writer();
  if (!w) return;
  w->WriteScriptStart(u"JavaScript", nullptr);
  args_.Reset(-1, -1, nullptr);
  args_.numbers[4] = layerForms_++;
  w->ExpandTemplateSection(template_, u"NSLayerFormCtrl", &args_, nullptr);
  w->WriteScriptEnd();
}

// ---------------------------------------------------------------- column objects

void RPHTMLRenderer::WriteExpressionFunction(sh_stringbuffer* buffer, const char16_t* owner, const char16_t* purpose,
                                             RPAttrValue* expression, std::int32_t kind, std::u16string* name) {
  if (name) *name = u"null";
  if (!expression || !buffer || !settings_) return;
  RPExprScript script(instance_, settings_->scriptLevel4);
  RPPtrList sections;
  const char16_t* body = script.Translate(kind, expression, u"result", &sections);
  if (!body) {
    sh_stringbuffer_appendstring(buffer, u"// could not generate ");
    sh_stringbuffer_appendstring(buffer, purpose ? purpose : u"");
    sh_stringbuffer_appendstring(buffer, u" expression function for ");
    if (owner) sh_stringbuffer_appendstring(buffer, owner);
    sh_stringbuffer_appendstring(buffer, u"\r\n");
    RPExprScript::WriteSourceComment(buffer, expression);
    return;
  }
  const std::u16string text = body;
  IncludeLibrarySections(buffer, sections);
  const std::u16string function =
      settings_->objectName + u"_" + (owner ? owner : u"") + u"_" + (purpose ? purpose : u"");
  args_.Reset(-1, -1, nullptr);
  args_.b = text.c_str();
  args_.s = function.c_str();
  if (RPHTML32* w = Writer()) w->ExpandTemplateSection(template_, u"ExprFunction", &args_, buffer);
  if (name) *name = function;
}

void RPHTMLRenderer::WriteColumnCreation(sh_stringbuffer* buffer, std::int32_t column, RPColumnInfo* info) {
  RPHTML32* w = Writer();
  if (!w || !buffer || !info || (info->flags1 & 0x20)) return;
  sh_stringbuffer_reset(buffer);
  const TypeInfo type = type_info(info->type);
  args_.Reset(-1, -1, nullptr);
  for (const char16_t* section : type.sections)
    if (section) IncludeLibrarySection(buffer, section);
  const char16_t* name = info->name ? info->name : u"";
  std::u16string validate, message;
  WriteExpressionFunction(buffer, name, u"validate", info->validation, 0, &validate);
  WriteExpressionFunction(buffer, name, u"validateMsg", info->validationMsg, 1, &message);
  const std::u16string display =
      info->object && info->object->name ? u"'" + std::u16string(info->object->name) + u"'" : u"null";
  args_.Reset(-1, column, nullptr);
  w->ExpandTemplateSection(template_, u"ColumnCreation", &args_, buffer);
  sh_stringbuffer_appendchar(buffer, u'\'');
  w->AppendScriptStringEscaped(buffer, name);
  sh_stringbuffer_appendstring(buffer, u"',");
  const std::u16string fields[] = {type.parse, type.check, validate, message, u"null", display};
  for (const std::u16string& field : fields) {
    if (&field != fields) sh_stringbuffer_appendchar(buffer, u',');
    sh_stringbuffer_appendstring(buffer, field.c_str());
  }
  sh_stringbuffer_appendstring(buffer, u");\r\n");
  // The objects whose values follow the column.
  for (RPDependNode* d = info->dependents; d; d = d->next) {
    if (!d->object) continue;
    if (d->object->kind == RP_GOB_COLUMN) DefineClientColumn(buffer, column, d->object);
    else if (d->object->kind == RP_GOB_COMPUTE) DefineClientCompute(buffer, column, d->object);
  }
  w->WriteScriptText(rpBufferText(buffer).c_str());
}

namespace {

// The format function, result kind and default format of a data type.
struct ClientFormat {
  const char16_t* function;
  const char16_t* fallback;
  std::int32_t validation;
  std::int32_t typeClass;  // 0 string, 1 number, 2 date-like
};

ClientFormat client_format(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_CHAR: return {u"RP_FormatString", nullptr, 1, 0};
    case RP_TYPE_NUMBER:
    case RP_TYPE_DECIMAL:
    case RP_TYPE_REAL: return {u"RP_FormatNumber", nullptr, 6, 1};
    case RP_TYPE_DATETIME:
    case RP_TYPE_TIMESTAMP: return {u"RP_FormatDate", u"[SHORTDATE] [TIME]", 5, 2};
    case RP_TYPE_DATE: return {u"RP_FormatDate", u"[SHORTDATE]", 3, 2};
    case RP_TYPE_TIME: return {u"RP_FormatDate", u"[TIME]", 4, 2};
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: return {u"RP_FormatNumber", nullptr, 2, 1};
    default: return {u"RP_FormatString", nullptr, 1, 0};
  }
}


}  // namespace

std::u16string RPHTMLRenderer::ClientFormatText(sh_stringbuffer* buffer, const char16_t* owner, const char16_t* purpose,
                                                RPAttrValue* format, const char16_t* fallback) {
  std::u16string out = u"null";
  if (format && !format->expr && format->constant.text) {
    sh_stringbuffer b{};
    sh_stringbuffer_appendchar(&b, u'"');
    if (RPHTML32* w = Writer()) w->AppendScriptStringEscaped(&b, format->constant.text);
    sh_stringbuffer_appendchar(&b, u'"');
    out = rpBufferText(&b);
    sh_stringbuffer_delete(&b);
  } else if (format && format->expr) {
    WriteExpressionFunction(buffer, owner, purpose, format, 3, &out);
  }
  if (out == u"null" && fallback) out = u"\"" + std::u16string(fallback) + u"\"";
  return out;
}

std::u16string RPHTMLRenderer::WebMask(const std::u16string& quoted, std::int32_t typeClass, std::u16string* code) {
  code->clear();
  if (quoted == u"null") return quoted;
  auto lower = [](std::u16string t) {
    for (char16_t& ch : t)
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    return t;
  };
  const std::u16string l = lower(quoted);
  std::u16string mask;
  if (l.rfind(u"\"[currency", 0) == 0) {
    std::u16string symbol;
    bool leading = true;
    BuildCurrencyMask(quoted.c_str(), &mask, &symbol, &leading);
    *code = u"C" + std::u16string(leading ? u"H" : u"T") + symbol;
  } else if (l == u"\"[datetime]\"") {
    mask = GetMaskDateFormat() + u" " + GetMaskTimeFormat(true);
  } else if (l.find(u"[date]") != std::u16string::npos && l.find(u"[time]") != std::u16string::npos) {
    mask = GetMaskDateFormat() + u" " + GetMaskTimeFormat(false);
  } else if (l == u"\"[date]\"") {
    mask = GetMaskDateFormat();
  } else if (l == u"\"[time]\"") {
    mask = GetMaskTimeFormat(false);
  } else {
    mask = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
  }
  if (typeClass == 2) {
    // AM and PM markers in capitals.
    for (std::size_t i = 0; i + 4 < mask.size(); ++i) {
      const std::u16string m = lower(mask.substr(i, 5));
      if (m[0] == u'a' && m[1] == u'm' && m[3] == u'p' && m[4] == u'm') {
        mask[i] = u'A';
        mask[i + 1] = u'M';
        mask[i + 3] = u'P';
        mask[i + 4] = u'M';
      }
    }
  } else if (typeClass == 0) {
    for (char16_t& ch : mask) {
      if (ch == u'A') ch = u'a';
      else if (ch == u'X') ch = u'x';
    }
  }
  sh_stringbuffer b{};
  sh_stringbuffer_appendchar(&b, u'"');
  if (RPHTML32* w = Writer()) w->AppendScriptStringEscaped(&b, mask.c_str());
  sh_stringbuffer_appendchar(&b, u'"');
  std::u16string out = rpBufferText(&b);
  sh_stringbuffer_delete(&b);
  return out;
}

void RPHTMLRenderer::DefineClientColumn(sh_stringbuffer* buffer, std::int32_t column, RPObjectDef* object) {
  RPHTML32* w = Writer();
  RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  if (!w || !t || !object || !settings_) return;
  auto* c = static_cast<RPColumnDef*>(object);
  if (!definedObjects_.count(object) && t->IsValidColumn(c->column)) {
    const RPColumnInfo& info = t->columns[c->column];
    const ClientFormat f = client_format(info.type);
    const std::uint32_t k = c->editStyle;
    const std::uint32_t kind = k & RP_EDIT_STYLE_MASK;
    const char16_t* name = c->name ? c->name : u"";
    std::u16string function = u"null", display = u"null", edit = u"null", maskCode;
    if (settings_->clientFormatting) {
      function = f.function;
      RPAttrValue* editFormat = nullptr;
      if (kind == RP_EDIT_EDITMASK && c->styleRecord) editFormat = static_cast<RPEditMaskRecord*>(c->styleRecord)->mask;
      if (kind == RP_EDIT_EDIT && c->styleRecord) editFormat = static_cast<RPEditRecord*>(c->styleRecord)->format;
      if (kind == RP_EDIT_EDITMASK || kind == RP_EDIT_EDIT)
        edit = ClientFormatText(buffer, name, u"editformat", editFormat, f.fallback);
      else if (f.fallback)
        edit = u"\"" + std::u16string(f.fallback) + u"\"";
      if (f.typeClass == 0 && rpSameNoCase(edit, u"\"[general]\"")) edit = u"null";
      if (kind == RP_EDIT_EDITMASK && report_ && report_->HasWebContext()) edit = WebMask(edit, f.typeClass, &maskCode);
      const bool general = c->format && !c->format->expr && c->format->constant.text &&
                           rpSameNoCase(c->format->constant.text, u"[general]");
      if (kind == RP_EDIT_EDITMASK && (!c->format || general)) {
        display = edit;
      } else {
        display = ClientFormatText(buffer, name, u"dispformat", c->format, f.fallback);
        if (f.typeClass == 0 && rpSameNoCase(display, u"\"[general]\"")) display = u"null";
      }
      IncludeLibrarySection(buffer, f.function);
    }
    args_.Reset(-1, c->column, c->name, 0);
    args_.numbers[0] = c->rowInDetail;
    std::int32_t region = 0, level = -1;
    GetBandRegion(c->band, &region, &level);
    args_.numbers[1] = region;
    args_.numbers[2] = level;
    const bool mask = kind == RP_EDIT_EDITMASK;
    bool required = false, nilIsNull = false, focus = false;
    switch (kind) {
      case RP_EDIT_EDIT: required = (k >> 19) & 1; nilIsNull = (k >> 20) & 1; break;
      case RP_EDIT_INKEDIT: required = (k >> 19) & 1; nilIsNull = (k >> 20) & 1; break;
      case RP_EDIT_EDITMASK: required = (k >> 31) & 1; break;
      case RP_EDIT_RICHEDIT: required = ((k >> 24) & 1) || ((k >> 19) & 1); break;
      case RP_EDIT_DDLB: required = (k >> 22) & 1; break;
      case RP_EDIT_DDRP: required = (k >> 22) & 1; nilIsNull = (k >> 23) & 1; break;
      case RP_EDIT_CHECKBOX:
      case RP_EDIT_RADIOBUTTONS: focus = true; break;
      default: break;
    }
    if (kind == RP_EDIT_EDIT && c->styleRecord) focus = static_cast<RPEditRecord*>(c->styleRecord)->focusRectangle != 0;
    if (mask && c->styleRecord) focus = static_cast<RPEditMaskRecord*>(c->styleRecord)->focusRectangle != 0;
    if (kind == RP_EDIT_EDIT && report_ && report_->HasWebContext() && f.typeClass == 1) edit = u"null";
    args_.switches[0] = required;
    args_.autoSelect = mask || (kind == RP_EDIT_EDIT && ((k >> 29) & 1)) || (kind == RP_EDIT_INKEDIT && ((k >> 29) & 1));
    args_.switches[1] = nilIsNull;
    args_.switches[2] = focus;
    args_.switches[3] = mask && ((k >> 25) & 1);
    args_.s = function.c_str();
    args_.d = display.c_str();
    args_.e = edit.c_str();
    w->ExpandTemplateSection(template_, u"DefineColumnGob", &args_, buffer);
    if (mask && report_ && report_->HasWebContext()) {
      // The browser's own mask check.
      const std::u16string code = std::u16string(1, static_cast<char16_t>(u'0' + f.validation)) + maskCode;
      args_.Reset(-1, c->column, c->name, 0);
      args_.s = code.c_str();
      args_.e = edit.c_str();
      w->ExpandTemplateSection(template_, u"EditmaskFunctions", &args_, buffer);
    }
    if (kind == RP_EDIT_EDIT && ((k >> 23) & 1) && info.codeTable) {
      // The code table: display and data values.
      IncludeLibrarySection(buffer, u"RP_ShowCodeTableDisplayValue");
      for (std::uint16_t i = 0; i < info.codeTable->count; ++i) {
        sh_stringbuffer d{}, e{};
        w->AppendScriptStringEscaped(&d, info.codeTable->entries[i].display ? info.codeTable->entries[i].display : u"");
        w->AppendScriptStringEscaped(&e, info.codeTable->entries[i].data ? info.codeTable->entries[i].data : u"");
        const std::u16string dt = rpBufferText(&d), et = rpBufferText(&e);
        sh_stringbuffer_delete(&d);
        sh_stringbuffer_delete(&e);
        args_.Reset(-1, c->column, c->name, 0);
        args_.numbers[0] = i;
        args_.d = dt.c_str();
        args_.e = et.c_str();
        w->ExpandTemplateSection(template_, u"ColumnClassDisplayAndDataValues", &args_, buffer);
      }
      args_.Reset(-1, c->column, c->name, 0);
      args_.d = ((k >> 22) & 1) ? u"RP_IsValidDisplayOrDataValue" : u"null";
      w->ExpandTemplateSection(template_, u"CodeTableFunctions", &args_, buffer);
    }
    definedObjects_.insert(object);
  }
  args_.Reset(-1, column, c->name, 0);
  w->ExpandTemplateSection(template_, u"DependentColumn", &args_, buffer);
}

void RPHTMLRenderer::DefineClientCompute(sh_stringbuffer* buffer, std::int32_t column, RPObjectDef* object) {
  RPHTML32* w = Writer();
  if (!w || !object || !settings_ || !settings_->clientComputedFields) return;
  auto* c = static_cast<RPComputeDef*>(object);
  if (!definedObjects_.count(object)) {
    const std::int16_t code = c->expression ? c->expression->kind : 0;
    const char16_t* function = nullptr;
    const char16_t* fallback = nullptr;
    std::int32_t kind = 1;
    switch (code) {
      case 34: function = u"RP_FormatString"; kind = 0; break;
      case 35: case 299: function = u"RP_FormatNumber"; kind = 2; break;
      case 37: case 42: function = u"RP_FormatString"; kind = 1; break;
      case 39: function = u"RP_FormatDate"; kind = 5; fallback = u"[SHORTDATE]"; break;
      case 40: function = u"RP_FormatDate"; kind = 5; fallback = u"[TIME]"; break;
      case 41: function = u"RP_FormatDate"; kind = 5; fallback = u"[SHORTDATE] [TIME]"; break;
      default: function = nullptr; kind = 1; break;  // no client form of its own
    }
    const char16_t* name = c->name ? c->name : u"";
    std::u16string compute;
    WriteExpressionFunction(buffer, name, u"compute", c->expression, kind, &compute);
    if (compute == u"null") return;
    std::u16string display = u"null", formatter = u"null";
    if (settings_->clientFormatting) {
      display = ClientFormatText(buffer, name, u"dispformat", c->format, fallback);
      if (function && rpSameNoCase(display, u"\"[general]\"")) display = u"null";
      if (display != u"null" && function) {
        formatter = function;
        IncludeLibrarySection(buffer, function);
      }
    }
    args_.Reset(-1, -1, c->name, 0);
    std::int32_t region = 0, level = -1;
    GetBandRegion(c->band, &region, &level);
    args_.numbers[1] = region;
    args_.numbers[2] = level;
    args_.b = compute.c_str();
    args_.s = formatter.c_str();
    args_.d = display.c_str();
    w->ExpandTemplateSection(template_, u"DefineComputeGob", &args_, buffer);
    definedObjects_.insert(object);
  }
  args_.Reset(-1, column, c->name, 0);
  w->ExpandTemplateSection(template_, u"DependentCompute", &args_, buffer);
}

// ---------------------------------------------------------------- the locale

std::u16string RPHTMLRenderer::LocaleText(const char16_t* key, const char16_t* fallback, std::size_t limit) {
  return RPWebLocale(instance_).Text(key, fallback, limit);
}
std::u16string RPHTMLRenderer::GetDateFormat(bool longDate) { return RPWebLocale(instance_).GetDateFormat(longDate); }
std::u16string RPHTMLRenderer::GetTimeFormat() { return RPWebLocale(instance_).GetTimeFormat(); }
std::u16string RPHTMLRenderer::GetPositiveCurrencyFormat() {
  return RPWebLocale(instance_).GetPositiveCurrencyFormat();
}
std::u16string RPHTMLRenderer::GetNegativeCurrencyFormat() {
  return RPWebLocale(instance_).GetNegativeCurrencyFormat();
}
std::u16string RPHTMLRenderer::LocalizeNumberFormat(std::u16string text) {
  return RPWebLocale(instance_).LocalizeNumberFormat(std::move(text));
}
std::u16string RPHTMLRenderer::GetMaskDateFormat() { return RPWebLocale(instance_).GetMaskDateFormat(); }
std::u16string RPHTMLRenderer::GetMaskTimeFormat(bool fraction) {
  return RPWebLocale(instance_).GetMaskTimeFormat(fraction);
}
void RPHTMLRenderer::BuildCurrencyMask(const char16_t* maskText, std::u16string* mask, std::u16string* symbol,
                                       bool* leading) {
  RPWebLocale(instance_).BuildCurrencyMask(maskText, mask, symbol, leading);
}
