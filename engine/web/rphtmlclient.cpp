// The client side of a generated page: the script library (inline, or the
// script files the settings name), the form that posts the action and the
// context back, the client object with its state and the locale's
// conventions, the column objects of an input form, and the statements
// that complete the client object after the body.
#include <cstring>

#include "base/memory/kvstg.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpdepend.h"
#include "engine/web/rpexprscript.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpjsfile.h"
#include "engine/web/rpwebcolumnscript.h"
#include "engine/web/rpweblocale.h"
#include "platform/gdi/syscolor.h"

namespace {

// Becomes the form's action when there is no self link or its link text evaluates to nothing.
const char16_t* const kNoSelfLink = u"****** ERROR NO SELF LINK SPECIFIED! ******";

// A missing attribute and a null result both come back as an empty string, so callers need only
// test for empty.
std::u16string text_of(RPInstance* r, RPAttrValue* attr) {
  if (!attr) return {};
  const char16_t* t = rpEvalStringAttr(r, attr);
  return t ? std::u16string(t) : std::u16string();
}


}  // namespace

// ---------------------------------------------------------------- library sections

void RPHTMLRenderer::IncludeLibrarySection(sh_stringbuffer* buffer, const char16_t* section) {
  if (!section || !settings_) return;
  // Section lists may name a section repeatedly; the set lets the first request through and drops
  // the others.
  if (includedSections_.count(section)) return;
  bool byFile = false;
  // The section's group picks the script file that would hold it. A result of zero or more means
  // the file serves the section; a negative one, or a group outside 0 to 3, leaves byFile false
  // and the text is expanded inline.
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
  // args_ is shared by the methods here, so values left by an earlier expansion are cleared before
  // the sections read it.
  args_.Reset(-1, -1, nullptr);
  for (RPPtrList::Node* n = sections.head; n; n = n->next)
    IncludeLibrarySection(buffer, static_cast<const char16_t*>(n->value));
}

// ---------------------------------------------------------------- the page's script

void RPHTMLRenderer::WriteClientScript() {
  RPHTML32* w = Writer();
  RPInstance* r = instance_;
  // Two paths follow. A callback page refreshes state and context and returns early; a full page
  // writes the common class, the form, the client object, the locale formats and the column
  // objects, in that order.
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
      // An answer starting with ! or ? is not a sort expression and leaves the sort empty. The
      // answer is freed in either case, since sort holds its own copy.
      if (answer[0] != u'!' && answer[0] != u'?') sort = answer;
      kvstg_fee(r->storage, answer);
    }
  }
  sh_stringbuffer sortText{};
  w->AppendScriptStringEscaped(&sortText, sort.c_str());
  // Kept as a local of the whole method because state_arguments stores only a pointer to its
  // characters.
  const std::u16string sortEscaped = rpBufferText(&sortText);
  sh_stringbuffer_delete(&sortText);
  char16_t highlight[64] = {};
  w->FormatColor(kvp::gdi::get_sys_color(kvp::COLOR_HIGHLIGHT), highlight);

  // Resets args_ before filling it, so it must run directly before the sections that read the
  // state. Counts fall back to 0 without a data table or report, while rows per detail is never
  // below 1.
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
    // The context is built in one buffer and escaped into a second, since quotes or line ends in
    // it would break the script string. The reset discards whatever arguments were set before, so
    // later sections have to set their own.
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
        // One named date or time column with an object is enough to mark the section as included,
        // hence the break. Later requests for it then write nothing into the callback's output.
        const std::uint8_t type = t->columns[c].type;
        if (type >= RP_TYPE_DATETIME && type <= RP_TYPE_TIMESTAMP && t->columns[c].name && t->columns[c].object) {
          includedSections_.insert(u"DatetimeManagement");
          break;
        }
      }
    return;
  }

  s->IncludeUserJSFile(0);
  // The class is written inline only when no script file could be included for it.
  if (static_cast<std::int32_t>(s->IncludeCommonJSFile(0)) < 0) {
    w->WriteScriptStart(u"JavaScript", nullptr);
    w->ExpandTemplateSection(template_, u"CommonClassHeader", &args_, nullptr);
    w->ExpandTemplateSection(template_, u"CommonClass", &args_, nullptr);
    w->WriteScriptEnd();
  }
  // Recorded for both the file and the inline case, so that a later request does not write the
  // class again.
  includedSections_.insert(u"CommonClass");

  if (!s->fourGLWeb) {
    // The form and its fields take their names from the object: for an object dw_1 they are
    // dw_1_submitForm, dw_1_action and dw_1_context.
    const std::u16string form = s->objectName + u"_submitForm";
    std::u16string action = s->selfLink ? text_of(r, s->selfLink->link) : std::u16string();
    if (action.empty()) action = kNoSelfLink;
    w->WriteFormStart(form.c_str(), u"POST", action.c_str(), nullptr);
    if (s->selfLink)
      for (std::uint16_t i = 0; i < s->selfLink->count; ++i) {
        const RPHtmlLinkPair& p = s->selfLink->pairs[i];
        // Link arguments are evaluated now, while the page is generated, and travel as hidden
        // fields; only these follow the encodeSelfLinkArgs setting.
        const std::u16string value = rpLinkArgumentText(r, p.expression);
        w->WriteHiddenInput(p.name, value.c_str(), nullptr, nullptr, s->encodeSelfLinkArgs, nullptr);
        w->WriteLineEnd();
      }
    // The action starts as none and the context as empty text, so the two fields exist in the form
    // before any script fills them.
    w->WriteHiddenInput((s->objectName + u"_action").c_str(), u"none", nullptr, nullptr, 1, nullptr);
    w->WriteLineEnd();
    w->WriteHiddenInput((s->objectName + u"_context").c_str(), u"", nullptr, nullptr, 1, nullptr);
    w->WriteLineEnd();
    w->WriteFormEnd();
  }

  w->WriteScriptStart(u"JavaScript", nullptr);
  state_arguments(u"RP_PAGING_POSTBACK");
  // Creation comes before state because the state is assigned to the object just created; both
  // sections read the same arguments.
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
  // This section and the two query sections below set no arguments of their own and are expanded
  // with those of ControlInfo still in args_.
  if (!query && s->shareDataRendering && s->shareDataRenderingAsSlave)
    w->ExpandTemplateSection(template_, u"ShareData", &args_, nullptr);
  if (s->queryModeRendering && query) {
    w->ExpandTemplateSection(template_, u"QueryModeOn", &args_, nullptr);
    // Query sorting is switched on only inside query mode; the option flag alone has no effect
    // here.
    if (r->optionFlags & RP_OPTION_QUERYSORT) w->ExpandTemplateSection(template_, u"QuerySortOn", &args_, nullptr);
  }
  if (s->rowFocusIndicator) {
    args_.Reset(-1, -1, nullptr);
    args_.numbers[0] = r->focusX;
    args_.numbers[1] = r->focusY;
    args_.switches[0] = r->focusKind == 1;
    w->ExpandTemplateSection(template_, u"RowFocusIndicator", &args_, nullptr);
  }
  // Comes after the focus section because it resets args_; the locale sections below fill it
  // afresh.
  assign_context();

  // Locale texts go into script strings.
  auto script_string = [w](const std::u16string& text) {
    // The result is copied out before the buffer is deleted, so the returned string owns its text.
    sh_stringbuffer b{};
    w->AppendScriptStringEscaped(&b, text.c_str());
    std::u16string out = rpBufferText(&b);
    sh_stringbuffer_delete(&b);
    return out;
  };
  // These stay in named strings because args_ keeps bare pointers, which must remain valid until
  // the section has been expanded.
  const std::u16string shortDate = script_string(GetDateFormat(false)), time = script_string(GetTimeFormat()),
                       longDate = script_string(GetDateFormat(true));
  args_.Reset(-1, -1, nullptr);
  args_.a = shortDate.c_str();
  args_.d = time.c_str();
  args_.b = longDate.c_str();
  w->ExpandTemplateSection(template_, u"IntlDateFormats", &args_, nullptr);
  const std::u16string positive = script_string(GetPositiveCurrencyFormat()),
                       negative = script_string(GetNegativeCurrencyFormat());
  // The full stop and the comma are passed as fallback separators, and both go through the same
  // escaping as the formats.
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
  // The buffer stays empty when a script file already serves the section or it was included
  // before; the script element is then written without text.
  if (scratch.length) w->WriteScriptText(rpBufferText(&scratch).c_str());
  w->WriteScriptEnd();

  if (s->inputForm && t) {
    w->WriteScriptStart(u"JavaScript", nullptr);
    // Column numbering starts at 1, so entry 0 is passed over. The scratch buffer can be reused
    // because WriteColumnCreation resets it for each column.
    for (std::int32_t c = 1; c < t->columnCount; ++c) WriteColumnCreation(&scratch, c, &t->columns[c]);
    w->WriteScriptEnd();
  }
  sh_stringbuffer_delete(&scratch);
}

void RPHTMLRenderer::WriteControlCompletion() {
  RPHTML32* w = Writer();
  if (!w || !settings_) return;
  // Script mode 2 applies to this block alone; the former mode is kept and put back at the end so
  // that later scripts are unaffected.
  const std::int32_t previous = w->SetScriptMode(2);
  w->WriteScriptStart(u"JavaScript", nullptr);
  args_.Reset(-1, -1, nullptr);
  args_.numbers[0] = first_;
  args_.numbers[1] = end_;
  // Matches the condition under which WriteClientScript writes the form: without that form there
  // are no fields to assign.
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
  // The counter advances after its value is taken, so successive calls hand out successive
  // numbers.
  args_.numbers[4] = layerForms_++;
  w->ExpandTemplateSection(template_, u"NSLayerFormCtrl", &args_, nullptr);
  w->WriteScriptEnd();
}

// ---------------------------------------------------------------- column objects

void RPHTMLRenderer::WriteExpressionFunction(sh_stringbuffer* buffer, const char16_t* owner, const char16_t* purpose,
                                             RPAttrValue* expression, std::int32_t kind, std::u16string* name) {
  // The helper lives for this one call. It is given the addresses of args_ and definedObjects_, so
  // what it records there outlasts it and is seen by the next helper.
  RPWebColumnScript(this, settings_, &args_, &definedObjects_)
      .WriteExpressionFunction(buffer, owner, purpose, expression, kind, name);
}

void RPHTMLRenderer::WriteColumnCreation(sh_stringbuffer* buffer, std::int32_t column, RPColumnInfo* info) {
  RPHTML32* w = Writer();
  if (!w || !buffer) return;
  // Clears what the previous column left, so the text written below belongs to this column alone.
  // A column that yields no text writes nothing to the page.
  sh_stringbuffer_reset(buffer);
  RPWebColumnScript(this, settings_, &args_, &definedObjects_).WriteColumnCreation(buffer, column, info);
  if (buffer->length) w->WriteScriptText(rpBufferText(buffer).c_str());
}

void RPHTMLRenderer::DefineClientColumn(sh_stringbuffer* buffer, std::int32_t column, RPObjectDef* object) {
  // Unlike WriteColumnCreation, this neither resets the buffer nor writes it to the page; the text
  // is left for the caller, as in DefineClientCompute.
  RPWebColumnScript(this, settings_, &args_, &definedObjects_).DefineColumn(buffer, column, object);
}

void RPHTMLRenderer::DefineClientCompute(sh_stringbuffer* buffer, std::int32_t column, RPObjectDef* object) {
  RPWebColumnScript(this, settings_, &args_, &definedObjects_).DefineCompute(buffer, column, object);
}

void RPHTMLRenderer::ExpandScriptSection(const char16_t* section, SH_TEMPLATE_ARGS* args, sh_stringbuffer* out) {
  // Expands with the caller's arguments instead of args_, and does not record the section, so it
  // can be expanded repeatedly.
  if (RPHTML32* w = Writer()) w->ExpandTemplateSection(template_, section, args, out);
}

void RPHTMLRenderer::IncludeScriptSection(sh_stringbuffer* out, const char16_t* section) {
  // Going through IncludeLibrarySection keeps column scripts under the same once-only record as
  // the page script.
  IncludeLibrarySection(out, section);
}

void RPHTMLRenderer::ScriptBandRegion(RPBandDef* band, std::int32_t* region, std::int32_t* level) {
  GetBandRegion(band, region, level);
}

// ---------------------------------------------------------------- the locale

std::u16string RPHTMLRenderer::LocaleText(const char16_t* key, const char16_t* fallback, std::size_t limit) {
  // Each locale method builds a helper from the current instance_, so the renderer itself holds no
  // locale object that could go stale when the instance changes.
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
  // The results come back through the three pointers, which are handed on unchecked, so callers
  // pass valid ones.
  RPWebLocale(instance_).BuildCurrencyMask(maskText, mask, symbol, leading);
}
