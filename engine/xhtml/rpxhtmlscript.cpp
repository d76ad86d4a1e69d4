// The client script of an XHTML page: the page script (the library, the
// submit form, the client object, the international formats), the row
// script with a row object and a row-info object per row and the control's
// state, the post-back state string, the sections written once per page,
// and the client functions of report expressions.
#include <string>

#include "base/memory/kvstg.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rptreerecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpattr.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rpjsfile.h"
#include "engine/web/rpweblocale.h"
#include "engine/web/rpwebrowstate.h"
#include "engine/xhtml/rpxhtmlrenderer.h"
#include "platform/gdi/syscolor.h"

namespace {

// Runs the text through the writer's ScriptEncode and returns a string that owns the result, so
// the work buffer can be freed here. Callers must keep that string in a named local while a
// section is expanded, because templateArgs_ takes bare pointers into it.
std::u16string script_encoded(RPXHTML10* w, const std::u16string& text) {
  sh_stringbuffer b{};
  w->ScriptEncode(&b, text.c_str());
  std::u16string out = rpBufferText(&b);
  sh_stringbuffer_delete(&b);
  return out;
}

// A null instance counts as no tree, so AppendContextBody can ask before it tests instance_
// itself.
bool tree_style(const RPInstance* r) { return r && (r->processing == 8 || r->processing == 9); }

}  // namespace

// ---------------------------------------------------------------- the post-back state

void RPXHTMLRenderer::AppendContextText(sh_stringbuffer* out, const char16_t* text) {
  RPWebRowState::AppendContextText(out, text);
}

void RPXHTMLRenderer::AppendContextItem(sh_stringbuffer* out, RPDataTable* table, std::int32_t column,
                                        const void* item) {
  RPWebRowState(settings_).AppendContextItem(out, table, column, item);
}

void RPXHTMLRenderer::AppendScriptValue(sh_stringbuffer* out, RPDataTable* table, std::int32_t column,
                                        const void* item, std::int32_t clientSide) {
  // A nonzero clientSide picks single quotes, for a value that will stand inside a double-quoted
  // script string; zero picks double quotes, for a value written straight into the script.
  RPWebRowState(settings_).AppendScriptValue(out, table, column, item, clientSide ? u'\'' : u'"');
}

void RPXHTMLRenderer::AppendRowKey(sh_stringbuffer* out, RPDataTable* table, std::int32_t row, RPDataBuffer* rows) {
  RPWebRowState(settings_).AppendRowKey(out, table, row, rows);
}

// Writes one parenthesised group. With base number 3, counter 1, generation 7, expanded nodes 2
// and 5 and selected node X it begins "(xsl 3 1 (tree 2 5)(SelectNode X) 7 "; without a tree it
// begins "(xsl 3 1 7 ". The row groups follow, then the closing parenthesis.
void RPXHTMLRenderer::AppendContextBody(sh_stringbuffer* out) {
  RPXHTMLGenArgs* s = settings_;
  if (!out || !s) return;
  rpAppendFormat(out, "(xsl %d %d ", s->fileBaseNumber, s->fileCounter);
  // The selected node is written only within this branch: when hasExpandedNodes is not set,
  // neither group appears, even if selectedNode holds a text.
  if (tree_style(instance_) && s->hasExpandedNodes) {
    sh_stringbuffer_appendstring(out, u"(tree");
    for (std::int32_t node : s->expandedNodes) rpAppendFormat(out, " %d", node);
    sh_stringbuffer_appendchar(out, u')');
    if (!s->selectedNode.empty()) {
      sh_stringbuffer_appendstring(out, u"(SelectNode ");
      sh_stringbuffer_appendstring(out, s->selectedNode.c_str());
      sh_stringbuffer_appendchar(out, u')');
    }
    sh_stringbuffer_appendchar(out, u' ');
  }
  rpAppendFormat(out, "%u ", s->generation);
  const RPWebRowState state(s);
  RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  // The omit flags in the settings are negative and the parameters of AppendRowGroups are
  // positive, hence the two negations below. A missing instance gives a null table.
  RPWebRowState::ChangeForm form;
  form.clientPaging = s->pagingMethod == 2;
  form.skipMarked = true;
  state.AppendRowGroups(out, t, !s->omitRowChanges, !s->omitSelectedRows, form);
  sh_stringbuffer_appendchar(out, u')');
}

// The page group and the body are gathered in a buffer of their own because AppendSigned works on
// the finished state. Anything that belongs to the state has to be added before that call; text
// appended to out afterwards is not part of what was signed.
void RPXHTMLRenderer::AppendContext(sh_stringbuffer* out) {
  if (!out || !settings_) return;
  sh_stringbuffer context{};
  RPWebRowState(settings_).AppendPageGroup(&context, settings_->firstRowOfPage);
  AppendContextBody(&context);
  RPWebRowState::AppendSigned(out, &context);
  sh_stringbuffer_delete(&context);
}

// ---------------------------------------------------------------- rows

void RPXHTMLRenderer::WriteRowCreation(sh_stringbuffer* out, RPDataTable* table, std::int32_t row,
                                       RPDataBuffer* rows) {
  RPXHTML10* w = Writer();
  // The index test has to come first, since the row's header is dereferenced below to read its
  // status.
  if (!out || !w || !table || !rows || !rows->IsValidIndex(row)) return;
  RPXHTMLGenArgs* s = settings_;
  // The first pass of client-side paging keeps the last row as the pattern
  // of the rows the browser adds.
  const bool pattern = s->pagingMethod == 2 && !s->dataPass && row == rows->rowCount - 1;
  // With client-side paging and 11 rows in the buffer, rows 0 to 9 take the ordinary path on the
  // first pass and row 10 becomes the pattern. On the data pass row 10 is written like the others.
  templateArgs_.Reset(row, -1, nullptr, 0);
  w->ExpandSection(templateText_, pattern ? u"ClientSideRowCreation" : u"RowCreation", &templateArgs_, out);
  // Status 2 goes to a row flagged RP_ROW_NEW and to the pattern, which stands for rows yet to be
  // added; other rows get 0.
  const std::int32_t status = (rows->Header(row)->status & RP_ROW_NEW) || pattern ? 2 : 0;
  if (!pattern) {
    RPWebRowState(s).AppendRowValues(out, table, row, rows, status);
    return;
  }
  // The pattern is a script string of its own: its texts are quoted singly.
  sh_stringbuffer line{};
  RPWebRowState(s).AppendRowValues(&line, table, row, rows, status, u'\'');
  std::u16string text = rpBufferText(&line);
  sh_stringbuffer_delete(&line);
  // The size test keeps the subtraction from wrapping: for a text of one character, size() - 2
  // would be a huge unsigned number and resize would fail.
  if (text.size() >= 2) text.resize(text.size() - 2);  // the line end goes after the closing quote
  sh_stringbuffer_appendstring(out, text.c_str());
  sh_stringbuffer_appendstring(out, u"\";\r\n");
}

void RPXHTMLRenderer::WriteRowInfoCreation(sh_stringbuffer* out, RPDataTable* table, std::int32_t row,
                                           RPDataBuffer* rows, std::int32_t withKey) {
  RPXHTML10* w = Writer();
  RPInstance* r = instance_;
  if (!out || !w || !r || !table || !rows || !rows->IsValidIndex(row)) return;
  const RPWebRowState state(settings_);
  templateArgs_.Reset(row, -1, nullptr, 0);
  // With withKey set, the section's text is followed directly by the end of the row info.
  // Otherwise the key is built in a buffer first, because it has to be quoted as one script string
  // before it is appended.
  if (withKey) {
    w->ExpandSection(templateText_, u"RowInfoCreationWithKey", &templateArgs_, out);
  } else {
    w->ExpandSection(templateText_, u"RowInfoCreation", &templateArgs_, out);
    sh_stringbuffer key{};
    state.AppendRowKey(&key, table, row, rows);
    RPWebRowState::AppendScriptString(out, key.text);
    sh_stringbuffer_delete(&key);
  }
  // A selected row keeps the detail band's own background for when it is
  // no longer selected.
  std::u16string background = u"transparent";
  // The colour is used only if the band has a colour expression, the mode evaluates to nonzero and
  // bit 0x20000000 of the colour is clear. A band without a mode expression counts as mode 0, so
  // it stays "transparent" whatever its colour.
  RPBandDef* detail = r->detail;
  if (detail && detail->backgroundValues[1]) {
    const std::int32_t mode = detail->backgroundValues[0] ? rpEvalLongAttrWeb(r, detail->backgroundValues[0]) : 0;
    const auto color = static_cast<std::uint32_t>(rpEvalLongAttrWeb(r, detail->backgroundValues[1]));
    if (mode != 0 && !(color & 0x20000000u)) {
      char16_t text[32] = {};
      w->ColorToCSS(static_cast<std::int32_t>(color), text);
      background = text;
    }
  }
  state.AppendRowInfoEnd(out, row, background.c_str());
}

// ---------------------------------------------------------------- sections

void RPXHTMLRenderer::IncludeSection(sh_stringbuffer* out, const char16_t* name) {
  // Expands a named section at most once per page, with templateArgs_ as the caller left them. The
  // name is recorded even when nothing is written, either because the library reference returned 0
  // or because out is null, so later requests for it return at once.
  RPXHTMLGenArgs* s = settings_;
  RPXHTML10* w = Writer();
  if (!name || !name[0] || !s || !w || SectionWritten(name)) return;
  // Any nonzero start value does here: a name outside the four library groups keeps it and is
  // therefore written into the page. In the four groups, a return of 0 from the reference call
  // means the text is not to be written.
  std::uint32_t referenced = 0x80000000u;
  switch (rpClientLibraryGroup(name)) {
    case 0: referenced = s->ReferenceCommonLibrary(); break;
    case 1: referenced = s->ReferenceDateLibrary(); break;
    case 2: referenced = s->ReferenceNumberLibrary(); break;
    case 3: referenced = s->ReferenceStringLibrary(); break;
    default: break;
  }
  if (referenced != 0 && out) w->ExpandSection(templateText_, name, &templateArgs_, out);
  writtenSections_.insert(name);
}

void RPXHTMLRenderer::IncludeSections(sh_stringbuffer* out, const RPPtrList& names) {
  // One reset serves the whole list, so the sections are expanded without a row or column. A null
  // value ends the walk, and names after it are not included.
  templateArgs_.Reset(-1, -1, nullptr, 0);
  for (RPPtrList::Node* n = names.head; n; n = n->next) {
    if (!n->value) break;
    IncludeSection(out, static_cast<const char16_t*>(n->value));
  }
}

void RPXHTMLRenderer::WriteExpressionFunction(sh_stringbuffer* out, const char16_t* objectName, const char16_t* kind,
                                              RPAttrValue* expression, std::int32_t resultType, std::u16string* name) {
  // The column script object lives for this one call. What has to last from column to column, such
  // as the set of objects already defined, is in definedObjects_ and is passed by pointer; the
  // methods below work the same way.
  RPWebColumnScript(this, settings_, &templateArgs_, &definedObjects_)
      .WriteExpressionFunction(out, objectName, kind, expression, resultType, name);
}

void RPXHTMLRenderer::WriteColumnCreation(sh_stringbuffer* out, std::int32_t column, RPColumnInfo* info) {
  RPWebColumnScript(this, settings_, &templateArgs_, &definedObjects_).WriteColumnCreation(out, column, info);
}

void RPXHTMLRenderer::WriteColumnObjectDefinition(sh_stringbuffer* out, std::int32_t column, RPObjectDef* object) {
  RPWebColumnScript(this, settings_, &templateArgs_, &definedObjects_).DefineColumn(out, column, object);
}

void RPXHTMLRenderer::WriteComputeDefinition(sh_stringbuffer* out, std::int32_t column, RPObjectDef* object) {
  RPWebColumnScript(this, settings_, &templateArgs_, &definedObjects_).DefineCompute(out, column, object);
}

void RPXHTMLRenderer::ExpandScriptSection(const char16_t* section, SH_TEMPLATE_ARGS* args, sh_stringbuffer* out) {
  // Without a writer nothing is appended, and the caller is not told.
  if (RPXHTML10* w = Writer()) w->ExpandSection(templateText_, section, args, out);
}

// ---------------------------------------------------------------- the page script

void RPXHTMLRenderer::WriteCommonScript() {
  // Script text is collected in a local buffer while the submit form goes straight to the writer,
  // so the form's markup is complete before the script element is begun.
  RPXHTMLGenArgs* s = settings_;
  RPXHTML10* w = Writer();
  RPInstance* r = instance_;
  if (!s || !w || !r) return;
  RPDataTable* t = r->dataTable;
  if (s->callbackAnswer) {
    // The browser keeps its page script: only what it holds is noted.
    if (s->inputForm && t)
      for (std::int32_t c = 1; c < t->columnCount; ++c) {
        // A single named column with an object and a type from RP_TYPE_DATETIME to
        // RP_TYPE_TIMESTAMP is enough. Recording the section keeps IncludeSection from sending it
        // again and lets AppendTrailer write the calendar frame for a callback answer.
        const std::uint8_t type = t->columns[c].type;
        if (t->columns[c].name && t->columns[c].object && type >= RP_TYPE_DATETIME && type <= RP_TYPE_TIMESTAMP) {
          writtenSections_.insert(u"DatetimeManagement");
          break;
        }
      }
    return;
  }
  sh_stringbuffer text{};
  // Ends a block comment, so it has to be the first text in the buffer; script placed before it
  // would be swallowed by that comment.
  if (s->inlineStyleSheet) sh_stringbuffer_appendstring(&text, u" */\r\n");
  templateArgs_.Reset(-1, -1, nullptr, 0);
  templateArgs_.SetGenArgs(s);
  s->ReferenceUserLibrary();
  if (!s->nested) {
    if (s->ReferenceCommonLibrary() != 0) {
      w->ExpandSection(templateText_, u"CommonClassHeader", &templateArgs_, &text);
      w->ExpandSection(templateText_, u"CommonClass", &templateArgs_, &text);
    }
    // Recorded whether or not the text was written, the same rule IncludeSection follows. A nested
    // report skips both the text and the record.
    writtenSections_.insert(u"CommonClass");
  }

  // A nested report writes no form of its own; WriteControlScript hands it the parent's name
  // instead. For an object named list1 the names here are list1_submitForm, list1_action and
  // list1_context.
  if (!s->fourGLWeb && !s->nested) {
    const std::u16string form = s->objectName + u"_submitForm";
    std::u16string action = s->selfLink ? AttrText(s->selfLink->link) : std::u16string();
    if (action.empty()) action = RP_NO_SELF_LINK;
    const std::u16string actionField = s->objectName + u"_action", contextField = s->objectName + u"_context";
    // Both branches write the same fields in the same order: the self-link arguments, then the
    // action as "none", then an empty context. A field added to one is needed in the other too.
    if (!s->xmlWeb) {
      w->BeginForm(form.c_str(), u"POST", action.c_str(), nullptr);
      if (s->selfLink)
        for (std::uint16_t i = 0; i < s->selfLink->count; ++i) {
          const RPHtmlLinkPair& p = s->selfLink->pairs[i];
          w->InputHidden(p.name, rpLinkArgumentText(instance_, p.expression).c_str(), nullptr, nullptr);
        }
      w->InputHidden(actionField.c_str(), u"none", nullptr, nullptr);
      w->InputHidden(contextField.c_str(), u"", nullptr, nullptr);
      w->EndForm();
    } else {
      w->WriteFormStart(form.c_str(), u"POST", action.c_str());
      if (s->selfLink)
        for (std::uint16_t i = 0; i < s->selfLink->count; ++i) {
          const RPHtmlLinkPair& p = s->selfLink->pairs[i];
          // encodeSelfLinkArgs governs the link arguments only; the two fields of the control
          // itself are passed with a fixed 1.
          w->WriteHiddenInput(p.name, rpLinkArgumentText(instance_, p.expression).c_str(), s->encodeSelfLinkArgs);
        }
      w->WriteHiddenInput(actionField.c_str(), u"none", 1);
      w->WriteHiddenInput(contextField.c_str(), u"", 1);
      w->WriteFormEnd();
    }
  }

  templateArgs_.Reset(-1, -1, nullptr, 0);
  w->ExpandSection(templateText_, u"ControlCreation", &templateArgs_, &text);
  if (rowpane_ && rowpane_->HasWebContext())
    sh_stringbuffer_appendstring(&text, (s->objectName + u".oKVNETData = null;").c_str());

  // The locale's conventions go into script strings.
  const RPWebLocale locale(r);
  // These strings are named so that they outlive the expansion below. Assigning
  // script_encoded(...).c_str() directly would leave the arguments pointing at destroyed
  // temporaries.
  const std::u16string shortDate = script_encoded(w, locale.GetDateFormat(false)),
                       longDate = script_encoded(w, locale.GetDateFormat(true)),
                       time = script_encoded(w, locale.GetTimeFormat());
  templateArgs_.Reset(-1, -1, nullptr, 0);
  templateArgs_.a = shortDate.c_str();
  templateArgs_.b = longDate.c_str();
  templateArgs_.d = time.c_str();
  w->ExpandSection(templateText_, u"IntlDateFormats", &templateArgs_, &text);
  const std::u16string positive = script_encoded(w, locale.GetPositiveCurrencyFormat()),
                       negative = script_encoded(w, locale.GetNegativeCurrencyFormat()),
                       point = script_encoded(w, locale.Text(u"sDecimal", u".", 9)),
                       thousands = script_encoded(w, locale.Text(u"sThousand", u",", 9));
  templateArgs_.Reset(-1, -1, nullptr, 0);
  templateArgs_.a = positive.c_str();
  templateArgs_.b = negative.c_str();
  templateArgs_.d = point.c_str();
  templateArgs_.e = thousands.c_str();
  w->ExpandSection(templateText_, u"IntlNumberFormats", &templateArgs_, &text);

  sh_stringbuffer more{};
  IncludeSection(&more, u"RP_RightTrim");
  sh_stringbuffer_appendbuffer(&text, &more);
  // Column numbers start at 1 and stop before columnCount, so a count of 4 visits columns 1, 2 and
  // 3. The buffer is emptied for each column, otherwise earlier columns would be appended again.
  if (s->inputForm && t)
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      sh_stringbuffer_reset(&more);
      WriteColumnCreation(&more, c, &t->columns[c]);
      sh_stringbuffer_appendbuffer(&text, &more);
    }
  sh_stringbuffer_delete(&more);

  if (!s->xmlWeb) {
    // An inline style sheet keeps the script in the page as well: neither a URL nor a file path is
    // given. Otherwise an empty controlJsPath is passed as null.
    if (!s->inlineStyleSheet) {
      w->BeginScript(u"text/javascript", s->controlJsUrl.c_str(), nullptr);
      w->ScriptText(&text, s->controlJsPath.empty() ? nullptr : s->controlJsPath.c_str(), s->resourcesFirst);
    } else {
      w->BeginScript(u"text/javascript", nullptr, nullptr);
      w->ScriptText(&text, nullptr, 1);
    }
  } else {
    w->WriteScriptStart(u"text/javascript", s->controlJsUrl.c_str(), nullptr);
    // In this case the text is held in commonScript_ instead of being written, and
    // WriteControlScript puts it out ahead of the row script. That method repeats the test on
    // processing, resourcesFirst and the host value, so a change to one test has to be made in the
    // other.
    if ((r->processing == 8 || (r->processing == 9 && !s->resourcesFirst)) && rowpane_ && rowpane_->GetHostValue()) {
      sh_stringbuffer_reset(&commonScript_);
      sh_stringbuffer_appendbuffer(&commonScript_, &text);
    } else {
      w->WriteScriptEnd(&text, s->controlJsPath.empty() ? nullptr : s->controlJsPath.c_str(), s->resourcesFirst);
    }
  }
  sh_stringbuffer_delete(&text);
  // The arguments pointed at this function's texts.
  templateArgs_.Reset(-1, -1, nullptr, 0);
}

// ---------------------------------------------------------------- the row script

void RPXHTMLRenderer::WriteControlScript() {
  RPXHTMLGenArgs* s = settings_;
  RPXHTML10* w = Writer();
  RPInstance* r = instance_;
  if (!s || !w || !r) return;
  RPDataTable* t = r->dataTable;
  // Everything below is appended to pageScript_, after whatever the buffer already holds, and is
  // handed to the writer only at the end. The control's state comes first and its completion last.
  sh_stringbuffer* out = &pageScript_;
  const std::u16string id = s->objectName + u"_rowscript";
  // True when neither inlineXml nor inlineStyleSheet is set. Only then does a page that is not
  // XML-web name rowsJsUrl and rowsJsPath for its row script.
  const bool bothInline = !s->inlineXml && !s->inlineStyleSheet;
  if (s->xmlWeb && !s->rowScriptByDriver)
    w->WriteScriptStart(u"text/javascript", s->inlineXml ? nullptr : s->rowsJsUrl.c_str(), id.c_str());
  else if (!s->xmlWeb)
    w->BeginScript(u"text/javascript", bothInline ? s->rowsJsUrl.c_str() : nullptr, id.c_str());

  auto rows = [t](std::int32_t buffer) { return t ? t->BufferRowCount(buffer) : 0; };
  std::u16string sort;
  if (rowpane_) {
    // An answer beginning with '!' or '?' is not taken as a sort, which leaves the string empty.
    // The answer is copied before it is released, and it goes back to the instance's storage in
    // either case.
    if (char16_t* answer = rpDescribeRequest(rowpane_, u"rowpane.table.sort")) {
      if (answer[0] != u'!' && answer[0] != u'?') sort = answer;
      kvstg_fee(r->storage, answer);
    }
  }
  sort = script_encoded(w, sort);
  // Post-back is what remains when no other case applies. An XML-web page with method 1 that needs
  // paging, and has no forced callback, posts back; the same page without that need uses
  // callbacks, and method 2 pages in the browser.
  const char16_t* paging = u"RP_PAGING_POSTBACK";
  if (!s->xmlWeb) paging = s->requestedPaging == 1 || s->callbackAnswer ? u"RP_PAGING_CALLBACK" : u"RP_PAGING_POSTBACK";
  else if (s->pagingMethod == 1 && (!s->pagingNeeded || s->callbackForced)) paging = u"RP_PAGING_CALLBACK";
  else if (s->pagingMethod == 2) paging = u"RP_PAGING_XMLCLIENTSIDE";
  char16_t highlight[32] = {};
  w->ColorToCSS(static_cast<std::int32_t>(kvp::gdi::get_sys_color(kvp::COLOR_HIGHLIGHT)), highlight);
  const auto* tree = static_cast<const RPTreeAttrs*>(r->tree);
  templateArgs_.Reset(-1, -1, nullptr, 0);
  templateArgs_.numbers[0] = rows(RP_BUFFER_PRIMARY);
  // The pattern row lies in the primary buffer but is not a row of the report: with 11 rows there,
  // the script is told 10.
  if (s->pagingMethod == 2 && !s->dataPass) templateArgs_.numbers[0] -= 1;
  templateArgs_.numbers[1] = rows(RP_BUFFER_DELETE);
  templateArgs_.numbers[2] = rows(RP_BUFFER_FILTER);
  templateArgs_.numbers[3] = rowpane_ ? rowpane_->ModifiedCount() : 0;
  templateArgs_.numbers[4] = r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
  templateArgs_.a = sort.c_str();
  templateArgs_.b = u"true";
  templateArgs_.switches[0] = s->fourGLWeb;
  templateArgs_.d = paging;
  templateArgs_.switches[1] = s->rowFocusIndicator;
  templateArgs_.s = highlight;
  // The switch is 1 only for processing 8 or 9 with tree options present; a missing tree or
  // missing options gives 0 rather than a null access.
  templateArgs_.switches[2] = tree_style(r) && tree && tree->options && tree->options->selectNodeByMouse ? 1 : 0;
  w->ExpandSection(templateText_, u"ControlState", &templateArgs_, out);

  templateArgs_.Reset(-1, -1, nullptr, 0);
  templateArgs_.numbers[0] = r->processing;
  templateArgs_.numbers[1] = s->xmlWeb ? 2 : 1;
  templateArgs_.switches[0] = (r->stateFlags & RP_STATE_PRINT_PREVIEW) ? 1 : 0;
  w->ExpandSection(templateText_, u"ControlInfo", &templateArgs_, out);

  if (s->rowFocusIndicator) {
    templateArgs_.Reset(-1, -1, nullptr, 0);
    // The cast to 16 bits makes the number unsigned, so a position of -1 is passed as 65535.
    templateArgs_.numbers[0] = static_cast<std::uint16_t>(r->focusX);
    templateArgs_.numbers[1] = static_cast<std::uint16_t>(r->focusY);
    templateArgs_.switches[0] = r->focusKind == 1;
    w->ExpandSection(templateText_, u"RowFocusIndicator", &templateArgs_, out);
  }

  sh_stringbuffer context{};
  AppendContext(&context);
  // Script encoding comes after signing, so the signature is made over the plain state and the
  // script string, once read by the browser, yields that same text.
  const std::u16string contextText = script_encoded(w, rpBufferText(&context));
  sh_stringbuffer_delete(&context);
  templateArgs_.Reset(-1, -1, nullptr, 0);
  templateArgs_.a = contextText.c_str();
  w->ExpandSection(templateText_, u"AssignContext", &templateArgs_, out);

  if (!s->fourGLWeb) {
    templateArgs_.Reset(-1, -1, nullptr, 0);
    if (s->nested) {
      templateArgs_.a = s->parentName.c_str();
      w->ExpandSection(templateText_, u"NestedFormFieldAssign", &templateArgs_, out);
    } else {
      w->ExpandSection(templateText_, u"FormFieldAssign", &templateArgs_, out);
    }
  }

  templateArgs_.Reset(-1, -1, nullptr, 0);
  const std::int32_t perDetail = r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
  templateArgs_.numbers[0] = firstRow_;
  templateArgs_.numbers[1] = endRow_;
  // With client-side paging the end is raised to a full page. For first row 0, page size 10, 2
  // rows per detail and end row 14, 0 + 20 exceeds 14 and the script gets 20; an end row of 20 or
  // more is kept.
  if (s->pagingMethod == 2 && firstRow_ + s->pageSize * perDetail > endRow_)
    templateArgs_.numbers[1] = firstRow_ + s->pageSize * perDetail;
  w->ExpandSection(templateText_, u"ControlCompletion", &templateArgs_, out);

  if (!s->xmlWeb) {
    // The endings mirror the starts at the top of the method. With rowScriptByDriver set on an
    // XML-web page neither is written, and the text stays in pageScript_.
    w->ScriptText(out, bothInline && !s->rowsJsPath.empty() ? s->rowsJsPath.c_str() : nullptr, 1);
  } else if (!s->rowScriptByDriver) {
    if (s->inlineXml) {
      w->WriteScriptEnd(out, nullptr, 1);
    } else if ((r->processing == 8 || (r->processing == 9 && !s->resourcesFirst)) && rowpane_ &&
               rowpane_->GetHostValue()) {
      // The script held back by WriteCommonScript goes first, because the row script builds on the
      // objects it creates.
      sh_stringbuffer_appendbuffer(&commonScript_, out);
      w->WriteScriptEnd(&commonScript_, nullptr, 1);
    } else {
      w->WriteScriptEnd(out, s->rowsJsPath.empty() ? nullptr : s->rowsJsPath.c_str(), 1);
    }
  }
  templateArgs_.Reset(-1, -1, nullptr, 0);
}

// ---------------------------------------------------------------- the frame's extras

void RPXHTMLRenderer::RenderRowFocusIndicator() {
  RPXHTMLGenArgs* s = settings_;
  RPXHTML10* w = Writer();
  RPInstance* r = instance_;
  if (!s || !w || !r || !s->generateJavaScript || !s->rowFocusIndicator) return;
  // The same focusKind test sets the switch of the RowFocusIndicator section, so the script and
  // the elements agree on the form: empty divisions, one per side, or a single image.
  if (r->focusKind == 1) {
    for (const RPRowFocusSide& side : rpRowFocusSides(s->objectName)) {
      w->BeginDiv(nullptr, side.style.c_str(), nullptr, nullptr, side.id.c_str());
      w->EndDiv();
    }
    return;
  }
  // The image starts hidden at the origin. Its id is built from the object name, so list1 gives
  // list1_rowfocusindicator and several controls on one page stay apart.
  const std::u16string attributes = u" id=\"" + s->objectName +
                                    u"_rowfocusindicator\" style=\"POSITION:absolute; LEFT:0px; TOP:0px; "
                                    u"VISIBILITY: hidden;\"";
  w->Image(nullptr, r->focusPicture ? r->focusPicture : u"", u"Focus", -1, -1, attributes.c_str(), nullptr);
}

void RPXHTMLRenderer::AppendTrailer(sh_stringbuffer* output) {
  RPXHTML10* w = Writer();
  // The calendar frame needs both a use of the calendar and the DatetimeManagement section, which
  // may have been recorded by IncludeSection or by the callback branch of WriteCommonScript.
  // trailer_ is not emptied here, so this is to be called once per page: a second call would
  // append its contents again.
  if (calendarUsed_ && w && SectionWritten(u"DatetimeManagement")) w->WriteCalendarFrame(&trailer_);
  if (output) sh_stringbuffer_appendbuffer(output, &trailer_);
}
