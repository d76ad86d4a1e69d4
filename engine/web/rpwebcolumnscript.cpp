/*
 * Writes the client script that sets up a report's columns: the script sections a column's type
 * needs, its validation functions and its creation call, then the objects whose values follow the
 * column. WriteColumnCreation passes those objects to DefineColumn or DefineCompute, which define
 * an object once and then link it to the column. Text goes straight into the caller's buffer, so
 * helper functions have to be written before the statement that names them is begun. The methods
 * share one template argument object, which they reset, fill and expand in turn, and a set of
 * objects already defined.
 */
#include "engine/web/rpwebcolumnscript.h"

#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpdepend.h"
#include "engine/web/rpexprscript.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwalker.h"
#include "engine/web/rpwebargs.h"
#include "engine/web/rpweblocale.h"

namespace {

// Section entries may be null and are then skipped. The parse and check texts go into the script
// unquoted, as function names or the word null, so they can't be null pointers.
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
    // Differs from the signed case in its check alone, which turns away negative numbers.
    case RP_TYPE_ULONG: return {{u"NumberManagement", u"RP_FormatNumber"}, u"RP_IntParse", u"RP_IsNonNegativeNumber"};
    default: return {{nullptr, nullptr}, u"null", u"null"};
  }
}

}  // namespace

// The pointers are borrowed and must outlive this object. Settings may be null, which leaves the
// instance null as well; the methods that need either one test for it.
RPWebColumnScript::RPWebColumnScript(RPWebScriptHost* host, RPWebGenArgs* settings, RPHTMLTemplateArgs* args,
                                     std::set<const RPObjectDef*>* defined)
    : host_(host), settings_(settings), instance_(settings ? settings->instance : nullptr), args_(args),
      defined_(defined) {}

// The section reads whatever args_ holds at this moment, so callers reset and fill it first.
void RPWebColumnScript::Expand(const char16_t* section, sh_stringbuffer* out) {
  host_->ExpandScriptSection(section, args_, out);
}

// Translates an expression into script and writes it as a named function. The name comes back as
// the word null unless a function was really written, so a caller can put it into an argument list
// without testing for failure. The arguments are reset on the way, so a caller must fill its own
// after this call, not before.
void RPWebColumnScript::WriteExpressionFunction(sh_stringbuffer* buffer, const char16_t* owner, const char16_t* purpose,
                                             RPAttrValue* expression, std::int32_t kind, std::u16string* name) {
  if (name) *name = u"null";
  if (!expression || !buffer || !settings_) return;
  RPExprScript script(instance_, settings_->scriptLevel4);
  RPPtrList sections;
  const char16_t* body = script.Translate(kind, expression, u"result", &sections);
  if (!body) {
    // A failed translation leaves a script comment with the source expression in the page, and the
    // name stays null, so the page simply has no such function.
    sh_stringbuffer_appendstring(buffer, u"// could not generate ");
    sh_stringbuffer_appendstring(buffer, purpose ? purpose : u"");
    sh_stringbuffer_appendstring(buffer, u" expression function for ");
    if (owner) sh_stringbuffer_appendstring(buffer, owner);
    sh_stringbuffer_appendstring(buffer, u"\r\n");
    RPExprScript::WriteSourceComment(buffer, expression);
    return;
  }
  // An own copy, so the function body doesn't depend on the translator's text while the host
  // writes the needed sections.
  const std::u16string text = body;
  args_->Reset(-1, -1, nullptr);
  for (RPPtrList::Node* n = sections.head; n; n = n->next)
    host_->IncludeScriptSection(buffer, static_cast<const char16_t*>(n->value));
  // For the object name "rp1", owner "salary" and purpose "validate" the function is
  // "rp1_salary_validate". The purpose keeps several functions of one owner apart.
  const std::u16string function =
      settings_->objectName + u"_" + (owner ? owner : u"") + u"_" + (purpose ? purpose : u"");
  args_->Reset(-1, -1, nullptr);
  // Both pointers refer to local strings, so the expansion must happen before this method returns,
  // and the next user of the arguments has to reset them.
  args_->b = text.c_str();
  args_->s = function.c_str();
  Expand(u"ExprFunction", buffer);
  if (name) *name = function;
}

// A column with flag 0x20 gets no creation call, and its dependents are not visited from here
// either.
void RPWebColumnScript::WriteColumnCreation(sh_stringbuffer* buffer, std::int32_t column, RPColumnInfo* info) {
  if (!buffer || !info || (info->flags1 & 0x20)) return;
  const TypeInfo type = type_info(info->type);
  args_->Reset(-1, -1, nullptr);
  for (const char16_t* section : type.sections)
    if (section) host_->IncludeScriptSection(buffer, section);
  const char16_t* name = info->name ? info->name : u"";
  std::u16string validate, message;
  // Both functions go into the same buffer as the creation call, so they are written before
  // ColumnCreation begins; later they would land inside its argument list.
  WriteExpressionFunction(buffer, name, u"validate", info->validation, 0, &validate);
  WriteExpressionFunction(buffer, name, u"validateMsg", info->validationMsg, 1, &message);
  const std::u16string display =
      info->object && info->object->name ? u"'" + std::u16string(info->object->name) + u"'" : u"null";
  args_->Reset(-1, column, nullptr);
  // The section leaves the call open: the quoted name, the further arguments and the closing
  // bracket are appended by hand below.
  Expand(u"ColumnCreation", buffer);
  sh_stringbuffer_appendchar(buffer, u'\'');
  HTMLEscapeScriptString(buffer, name);
  sh_stringbuffer_appendstring(buffer, u"',");
  // The order is that of the call's arguments. A long column "qty" without validation expressions
  // or an object ends as 'qty',RP_IntParse,RP_IsNumber,null,null,null,null);
  const std::u16string fields[] = {type.parse, type.check, validate, message, u"null", display};
  for (const std::u16string& field : fields) {
    // Compares addresses to recognise the first element, which takes no comma because one already
    // follows the name.
    if (&field != fields) sh_stringbuffer_appendchar(buffer, u',');
    sh_stringbuffer_appendstring(buffer, field.c_str());
  }
  sh_stringbuffer_appendstring(buffer, u");\r\n");
  // The objects whose values follow the column.
  for (RPDependNode* d = info->dependents; d; d = d->next) {
    if (!d->object) continue;
    // The number passed is that of the column being followed; a dependent column object has its
    // own number in its definition.
    if (d->object->kind == RP_GOB_COLUMN) DefineColumn(buffer, column, d->object);
    else if (d->object->kind == RP_GOB_COMPUTE) DefineCompute(buffer, column, d->object);
  }
}

namespace {

// The format function, result kind and default format of a data type.
struct ClientFormat {
  const char16_t* function;
  const char16_t* fallback;
  // Becomes the leading digit of the code given to the browser's mask check, so it must stay
  // between 0 and 9.
  std::int32_t validation;
  std::int32_t typeClass;  // 0 string, 1 number, 2 date-like
};

// Fractional number types get 6 and whole ones 2, though both use the same format function. An
// unknown type is formatted as a string.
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

// Gives a format as script source: a double-quoted literal for a constant, the name of a newly
// written function for an expression, or the word null. The function goes into the buffer at once,
// so this must not be called in the middle of another statement.
std::u16string RPWebColumnScript::FormatText(sh_stringbuffer* buffer, const char16_t* owner, const char16_t* purpose,
                                                RPAttrValue* format, const char16_t* fallback) {
  std::u16string out = u"null";
  if (format && !format->expr && format->constant.text) {
    sh_stringbuffer b{};
    sh_stringbuffer_appendchar(&b, u'"');
    HTMLEscapeScriptString(&b, format->constant.text);
    sh_stringbuffer_appendchar(&b, u'"');
    out = rpBufferText(&b);
    sh_stringbuffer_delete(&b);
  } else if (format && format->expr) {
    WriteExpressionFunction(buffer, owner, purpose, format, 3, &out);
  }
  // The default also steps in when an expression could not be translated. A constant that is
  // present but empty has become a pair of quotes by now, so it doesn't get the default.
  if (out == u"null" && fallback) out = u"\"" + std::u16string(fallback) + u"\"";
  return out;
}

// Turns an edit format into a mask in double quotes, replacing the currency, date and time
// keywords by the instance's locale masks. The code is filled for currency alone and cleared
// otherwise; a format of null passes through unchanged.
std::u16string RPWebColumnScript::WebMask(const std::u16string& quoted, std::int32_t typeClass, std::u16string* code) {
  code->clear();
  if (quoted == u"null") return quoted;
  auto lower = [](std::u16string t) {
    for (char16_t& ch : t)
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    return t;
  };
  // Keywords are matched on the lower-case copy, while the mask is built from the original so that
  // its other letters keep their case.
  const std::u16string l = lower(quoted);
  std::u16string mask;
  // A prefix test, so anything may follow the word currency. The code records the symbol and its
  // side: a leading "$" gives "CH$", a trailing one "CT$".
  if (l.rfind(u"\"[currency", 0) == 0) {
    std::u16string symbol;
    bool leading = true;
    RPWebLocale(instance_).BuildCurrencyMask(quoted.c_str(), &mask, &symbol, &leading);
    *code = u"C" + std::u16string(leading ? u"H" : u"T") + symbol;
  } else if (l == u"\"[datetime]\"") {
    mask = RPWebLocale(instance_).GetMaskDateFormat() + u" " + RPWebLocale(instance_).GetMaskTimeFormat(true);
  } else if (l.find(u"[date]") != std::u16string::npos && l.find(u"[time]") != std::u16string::npos) {
    mask = RPWebLocale(instance_).GetMaskDateFormat() + u" " + RPWebLocale(instance_).GetMaskTimeFormat(false);
  } else if (l == u"\"[date]\"") {
    mask = RPWebLocale(instance_).GetMaskDateFormat();
  } else if (l == u"\"[time]\"") {
    mask = RPWebLocale(instance_).GetMaskTimeFormat(false);
  } else {
    // Takes off the surrounding quotes, since the mask is quoted anew at the end.
    mask = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
  }
  if (typeClass == 2) {
    // AM and PM markers in capitals.
    for (std::size_t i = 0; i + 4 < mask.size(); ++i) {
      // Looks at five characters at a time and accepts any separator in the middle. In "hh:mm
      // am/pm" the match is at index 6, giving "hh:mm AM/PM".
      const std::u16string m = lower(mask.substr(i, 5));
      if (m[0] == u'a' && m[1] == u'm' && m[3] == u'p' && m[4] == u'm') {
        mask[i] = u'A';
        mask[i + 1] = u'M';
        mask[i + 3] = u'P';
        mask[i + 4] = u'M';
      }
    }
  } else if (typeClass == 0) {
    // String masks get these two letters in lower case, so "AAA-XX" becomes "aaa-xx". Number masks
    // are left as they are.
    for (char16_t& ch : mask) {
      if (ch == u'A') ch = u'a';
      else if (ch == u'X') ch = u'x';
    }
  }
  sh_stringbuffer b{};
  sh_stringbuffer_appendchar(&b, u'"');
  HTMLEscapeScriptString(&b, mask.c_str());
  sh_stringbuffer_appendchar(&b, u'"');
  std::u16string out = rpBufferText(&b);
  sh_stringbuffer_delete(&b);
  return out;
}

// Writes a column object's definition the first time it is met, then links it to the followed
// column on each call. An object that depends on several columns therefore has one definition and
// several links.
void RPWebColumnScript::DefineColumn(sh_stringbuffer* buffer, std::int32_t column, RPObjectDef* object) {
  RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  RPRowpane* report = instance_ ? instance_->report : nullptr;
  if (!t || !object || !settings_) return;
  auto* c = static_cast<RPColumnDef*>(object);
  if (!defined_->count(object) && t->IsValidColumn(c->column)) {
    const RPColumnInfo& info = t->columns[c->column];
    const ClientFormat f = client_format(info.type);
    const std::uint32_t k = c->editStyle;
    const std::uint32_t kind = k & RP_EDIT_STYLE_MASK;
    const char16_t* name = c->name ? c->name : u"";
    // With client formatting switched off these stay null, and the definition is written without
    // formats.
    std::u16string function = u"null", display = u"null", edit = u"null", maskCode;
    if (settings_->clientFormatting) {
      function = f.function;
      RPAttrValue* editFormat = nullptr;
      if (kind == RP_EDIT_EDITMASK && c->styleRecord) editFormat = static_cast<RPEditMaskRecord*>(c->styleRecord)->mask;
      if (kind == RP_EDIT_EDIT && c->styleRecord) editFormat = static_cast<RPEditRecord*>(c->styleRecord)->format;
      // Edit styles other than these two have no format of their own here and take the type's
      // default, if it has one.
      if (kind == RP_EDIT_EDITMASK || kind == RP_EDIT_EDIT)
        edit = FormatText(buffer, name, u"editformat", editFormat, f.fallback);
      else if (f.fallback)
        edit = u"\"" + std::u16string(f.fallback) + u"\"";
      if (f.typeClass == 0 && rpSameNoCase(edit, u"\"[general]\"")) edit = u"null";
      // Comes before the display format is chosen, because a mask column without one copies the
      // edit text below and must receive the converted mask.
      if (kind == RP_EDIT_EDITMASK && report && report->HasWebContext()) edit = WebMask(edit, f.typeClass, &maskCode);
      const bool general = c->format && !c->format->expr && c->format->constant.text &&
                           rpSameNoCase(c->format->constant.text, u"[general]");
      // A mask column with no display format, or with the constant [general], is displayed through
      // its edit mask.
      if (kind == RP_EDIT_EDITMASK && (!c->format || general)) {
        display = edit;
      } else {
        display = FormatText(buffer, name, u"dispformat", c->format, f.fallback);
        if (f.typeClass == 0 && rpSameNoCase(display, u"\"[general]\"")) display = u"null";
      }
      host_->IncludeScriptSection(buffer, f.function);
    }
    // Must follow the format steps above: writing an expression function resets the shared
    // arguments and would wipe these values.
    args_->Reset(-1, c->column, c->name, 0);
    args_->numbers[0] = c->rowInDetail;
    std::int32_t region = 0, level = -1;
    host_->ScriptBandRegion(c->band, &region, &level);
    args_->numbers[1] = region;
    args_->numbers[2] = level;
    const bool mask = kind == RP_EDIT_EDITMASK;
    bool required = false, nilIsNull = false, focus = false;
    // The same bit means different things under different edit styles. Bit 22 makes a drop-down
    // list required, but for a plain edit it turns on the code table check further down; bit 23 is
    // nilIsNull for a drop-down report and the code table switch for a plain edit. The required
    // bits match those stated for rpEditStyleRequired, so a change belongs in both places.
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
    // Check boxes and radio buttons have the focus rectangle set above; edits and masks take it
    // from their style record, and without a record have none.
    if (kind == RP_EDIT_EDIT && c->styleRecord) focus = static_cast<RPEditRecord*>(c->styleRecord)->focusRectangle != 0;
    if (mask && c->styleRecord) focus = static_cast<RPEditMaskRecord*>(c->styleRecord)->focusRectangle != 0;
    // Drops the edit format of number columns in plain edits within a web context. It has to come
    // before the text is handed to the arguments.
    if (kind == RP_EDIT_EDIT && report && report->HasWebContext() && f.typeClass == 1) edit = u"null";
    args_->switches[0] = required;
    args_->autoSelect = mask || (kind == RP_EDIT_EDIT && ((k >> 29) & 1)) || (kind == RP_EDIT_INKEDIT && ((k >> 29) & 1));
    args_->switches[1] = nilIsNull;
    args_->switches[2] = focus;
    args_->switches[3] = mask && ((k >> 25) & 1);
    args_->s = function.c_str();
    args_->d = display.c_str();
    args_->e = edit.c_str();
    Expand(u"DefineColumnGob", buffer);
    // The code is the validation digit followed by the currency code, if any: a decimal mask with
    // a leading "$" gives "6CH$", a plain date mask just "3".
    if (mask && report && report->HasWebContext()) {
      // The browser's own mask check.
      const std::u16string code = std::u16string(1, static_cast<char16_t>(u'0' + f.validation)) + maskCode;
      args_->Reset(-1, c->column, c->name, 0);
      args_->s = code.c_str();
      args_->e = edit.c_str();
      Expand(u"EditmaskFunctions", buffer);
    }
    // Writes one section per code table entry, numbered from 0, and then the functions that use
    // them. A missing display or data text is written as an empty one.
    if (kind == RP_EDIT_EDIT && ((k >> 23) & 1) && info.codeTable) {
      // The code table: display and data values.
      host_->IncludeScriptSection(buffer, u"RP_ShowCodeTableDisplayValue");
      for (std::uint16_t i = 0; i < info.codeTable->count; ++i) {
        sh_stringbuffer d{}, e{};
        HTMLEscapeScriptString(&d, info.codeTable->entries[i].display ? info.codeTable->entries[i].display : u"");
        HTMLEscapeScriptString(&e, info.codeTable->entries[i].data ? info.codeTable->entries[i].data : u"");
        // Copies that live until the expansion below, since the arguments hold pointers and the
        // buffers are released first.
        const std::u16string dt = rpBufferText(&d), et = rpBufferText(&e);
        sh_stringbuffer_delete(&d);
        sh_stringbuffer_delete(&e);
        args_->Reset(-1, c->column, c->name, 0);
        args_->numbers[0] = i;
        args_->d = dt.c_str();
        args_->e = et.c_str();
        Expand(u"ColumnClassDisplayAndDataValues", buffer);
      }
      args_->Reset(-1, c->column, c->name, 0);
      args_->d = ((k >> 22) & 1) ? u"RP_IsValidDisplayOrDataValue" : u"null";
      Expand(u"CodeTableFunctions", buffer);
    }
    defined_->insert(object);
  }
  // Uses the followed column's number, not the object's own, and runs even if the definition was
  // written earlier.
  args_->Reset(-1, column, c->name, 0);
  Expand(u"DependentColumn", buffer);
}

// Works like DefineColumn for a computed object, but writes nothing at all when client computed
// fields are switched off.
void RPWebColumnScript::DefineCompute(sh_stringbuffer* buffer, std::int32_t column, RPObjectDef* object) {
  if (!object || !settings_ || !settings_->clientComputedFields) return;
  auto* c = static_cast<RPComputeDef*>(object);
  if (!defined_->count(object)) {
    // The expression's kind selects the format function, the default format and the result kind
    // passed to the translator. A missing expression counts as 0 and takes the default case.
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
    // Without a script function there is nothing to compute in the browser, so neither definition
    // nor link is written. The object isn't marked as defined, and a later call tries again.
    if (compute == u"null") return;
    std::u16string display = u"null", formatter = u"null";
    if (settings_->clientFormatting) {
      display = FormatText(buffer, name, u"dispformat", c->format, fallback);
      if (function && rpSameNoCase(display, u"\"[general]\"")) display = u"null";
      // A formatter is named, and its section included, just when there is both a format to apply
      // and a function for the kind; otherwise the definition says null.
      if (display != u"null" && function) {
        formatter = function;
        host_->IncludeScriptSection(buffer, function);
      }
    }
    // Reset after the compute and format functions are written, as both steps may have used the
    // shared arguments.
    args_->Reset(-1, -1, c->name, 0);
    std::int32_t region = 0, level = -1;
    host_->ScriptBandRegion(c->band, &region, &level);
    args_->numbers[1] = region;
    args_->numbers[2] = level;
    args_->b = compute.c_str();
    args_->s = formatter.c_str();
    args_->d = display.c_str();
    Expand(u"DefineComputeGob", buffer);
    defined_->insert(object);
  }
  args_->Reset(-1, column, c->name, 0);
  Expand(u"DependentCompute", buffer);
}

