// Column objects in a generated page: static text (with its link), or the
// form control of the column's edit style with the client events that keep
// the page's row objects in step with what the user types.
#include <algorithm>
#include <cstdio>

#include "base/containers/shsort.h"
#include "base/memory/kvstg.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rphtmlgenrecord.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmlsave.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwebrowstate.h"

namespace {

// The paging state of the page's instance, which its drop-down frames take over.
const RPHtmlGenRuntime* page_state(RPInstance* r) {
  // A missing instance and one without a generation record both give null, so callers hand the
  // result on without a test of their own.
  const auto* h = r ? static_cast<const RPHtmlGenRecord*>(r->htmlGen) : nullptr;
  return h ? h->runtime : nullptr;
}

// The child's htmlgen browser becomes a copy of the parent's.
void copy_browser(RPInstance* parent, RPInstance* child) {
  // The parent must not be null here. The child's record is asked for only when the parent has a
  // browser value to give; otherwise the child keeps what it has.
  const auto* from = static_cast<const RPHtmlGenRecord*>(parent->htmlGen);
  RPHtmlGenRecord* to = from && from->browser ? rpHtmlGenRecord(child) : nullptr;
  if (!to) return;
  // The attribute is copied as an expression tree with the child as its instance, the same
  // instance that later frees it.
  auto* copy = reinterpret_cast<RPAttrValue*>(rpExprCopy(child, reinterpret_cast<const RPExprNode*>(from->browser),
                                                         nullptr));
  if (!copy) return;
  // The old value goes only after the copy has succeeded, so a failed copy leaves the child's
  // browser as it was. A shared value is left alone because others still point to it.
  if (to->browser && !to->browser->shared) rpExprFree(child, to->browser);
  to->browser = copy;
}

// A missing attribute and one that evaluates to null both become the empty string, so callers need
// to test only for empty.
std::u16string attr_text(RPInstance* r, RPAttrValue* attr) {
  if (!attr) return {};
  const char16_t* t = rpEvalStringAttr(r, attr);
  return t ? std::u16string(t) : std::u16string();
}

// Bits count from 0 at the low end; n must stay within 0 to 31, since a wider shift of a 32-bit
// word is undefined.
bool bit(std::uint32_t word, int n) { return (word >> n) & 1u; }

}  // namespace

// Picks between the two forms AppendEvents can write: attributes describing the cell, or expanded
// template sections. Every condition must hold for the attribute form; without settings the answer
// is false.
bool RPHTMLRenderer::HookForm() const {
  return settings_ && settings_->dynamicEventHook && !settings_->dropDownPage && settings_->isIE;
}

// Reads the cell from args_, so the caller must have reset and filled args_ for this cell first.
// hookExtra and afterLevel appear only in the attribute form, and section matters only in the
// template form; a caller has to supply both kinds to be right in either. A null column leaves out
// colno and tabseq.
void RPHTMLRenderer::AppendEvents(sh_stringbuffer* events, const char16_t* section, const std::u16string& hookExtra,
                                  RPColumnDef* column, const char16_t* afterLevel) {
  RPHTML32* w = Writer();
  if (!w) return;
  if (HookForm()) {
    rpAppendFormat(events, " rowno=%d", currentRow_);
    if (column) rpAppendFormat(events, " colno=%d", column->column);
    sh_stringbuffer_appendstring(events, u" gobname=\"");
    // The placeholder name no_name is written as an empty gobname, the same as a missing name.
    sh_stringbuffer_appendstring(events, args_.g && std::u16string_view(args_.g) != u"no_name" ? args_.g : u"");
    sh_stringbuffer_appendchar(events, u'"');
    sh_stringbuffer_appendstring(events, hookExtra.c_str());
    rpAppendFormat(events, " bandid=%d grouplevel=%d", args_.numbers[1], args_.numbers[2]);
    if (afterLevel) sh_stringbuffer_appendstring(events, afterLevel);
    if (column && column->tabSequence != RP_COLUMN_NO_TAB) rpAppendFormat(events, " tabseq=%d", column->tabSequence);
    return;
  }
  // The control's own section comes first, then the double-click and right-button sections, each
  // under its own setting.
  w->ExpandTemplateSection(template_, section, &args_, events);
  if (settings_->doubleClickedEvent) w->ExpandTemplateSection(template_, u"DoubleClickedEvent", &args_, events);
  if (settings_->rButtonDownEvent) w->ExpandTemplateSection(template_, u"RButtonDownEvent", &args_, events);
}

// A positioned page on Netscape below 6 gets a span with a form of its own inside it; with
// spanAlways the span is written elsewhere too. The result must be handed to CloseLayeredForm with
// the same spanAlways, or the opened and closed elements no longer match.
bool RPHTMLRenderer::OpenLayeredForm(RPHTMLStyle* style, bool spanAlways) {
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  const bool layered = s->positioned && s->isNetscape && s->browserVersion < 6;
  if (layered || spanAlways) w->WriteSpanStart(nullptr, style, nullptr, nullptr);
  if (layered) w->WriteFormStart(formName_.c_str(), u"", u"", nullptr);
  return layered;
}

// Closes in the reverse order of OpenLayeredForm: the form, then the script that registers its
// controls, and last the span around both.
void RPHTMLRenderer::CloseLayeredForm(bool layered, bool spanAlways) {
  RPHTML32* w = Writer();
  if (layered) {
    w->WriteFormEnd();
    if (settings_->generateScript) WriteLayerFormControl();
  }
  if (layered || spanAlways) w->WriteSpanEnd();
}

// Writes a three-choice sort list for one column; text is the sort order now in force, compared
// with the loaded messages without regard to case.
void RPHTMLRenderer::WriteQuerySortColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* c = static_cast<RPColumnDef*>(object);
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !c || !instance_) return;
  sh_stringbuffer events{};
  if (WebReport() && s->generateScript) {
    // Fills args_ for this column, which AppendEvents then reads; the two calls can't change
    // places.
    PrepareControlArguments(c);
    AppendEvents(&events, u"InputEventsWithAcceptText", std::u16string(), c);
  }
  if (style && s->controlDisable) style->enabled = 0;
  if (style && style->borderStyle == 0) {
    // Placed as a control with the sunken edge, drawn without a border.
    style->borderStyle = 5;
    ShiftForBorder(style, 2);
    style->borderStyle = 0;
  }
  const bool layered = OpenLayeredForm(style, false);
  const std::u16string name = GetObjectName(c, -1);
  w->WriteSelectStart(name.c_str(), events.length ? events.text : u"", style, nullptr, nullptr);
  // Ascending, descending and "(not sorted)", the last chosen when the
  // criteria name neither of the others.
  const std::u16string current = text ? text : u"";
  bool chosen = false;
  // The id 283 must stay last, because it is selected by the absence of an earlier match. If text
  // equals the message for 282, chosen is already set when 283 comes up and it stays unselected;
  // if text matches neither of the first two, 283 is selected.
  for (const std::int32_t id : {281, 282, 283}) {
    char16_t* label = rpLoadMessage(instance_->storage, instance_->pool, id);
    const std::u16string choice = label ? label : u"";
    // The message is allocated from the instance's storage, so it is copied into a string and
    // given back there at once. A message that fails to load becomes an empty choice.
    if (label) kvstg_fee(instance_->storage, label);
    const bool selected = id == 283 ? !chosen : rpSameNoCase(choice, current);
    chosen = chosen || selected;
    w->WriteOption(choice.c_str(), selected);
    w->WriteText(choice.c_str(), 0, 0);
    w->WriteLineEnd();
  }
  w->WriteSelectEnd();
  CloseLayeredForm(layered, false);
  sh_stringbuffer_delete(&events);
}

// Sends the column to the writer of its edit style. A column flagged as a picture name skips all
// the controls and ends in WriteTextElement, as does an edit style without a branch here.
void RPHTMLRenderer::WriteColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* c = static_cast<RPColumnDef*>(object);
  RPHTMLGenArgs* s = settings_;
  if (!c || !s) return;
  const std::uint32_t k = c->editStyle;
  const std::uint32_t kind = k & RP_EDIT_STYLE_MASK;
  const bool picture = (c->columnFlags & RP_COLFLAG_BITMAPNAME) != 0;
  if (style && (c->flags & 0x10)) style->rightToLeft = 1;
  // Without an input form, radio buttons and check boxes keep their shape but the style is marked
  // read-only, which ButtonState picks up. Everything else becomes text.
  if (!s->inputForm) {
    if (style) style->readOnly = 1;
    if (!picture && kind == RP_EDIT_RADIOBUTTONS) return WriteRadioButtonColumn(object, style, text, 0);
    if (!picture && kind == RP_EDIT_CHECKBOX) return WriteCheckBoxColumn(object, style, text, 0);
    WriteTextElement(object, style, text, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
    return;
  }
  const bool readOnly = style && style->readOnly;
  const std::int32_t tab = style ? style->tabIndex : -1;
  bool editable = true;
  // A read-only or untabbed column may still be drawn as an edit control, but only at a high
  // enough browser level and without a link or HTML content, since those need the text form to
  // show. This affects the edit, ink and mask styles; the drop-downs and buttons decide for
  // themselves.
  if (readOnly || tab == RP_COLUMN_NO_TAB) {
    const bool level4 = s->isNetscape ? s->browserVersion >= 5 : s->scriptLevel4 != 0;
    const bool linked = (c->html && c->html->link) || (c->htmlValueIsHtml && rpEvalLongAttr(instance_, c->htmlValueIsHtml));
    editable = level4 && !linked;
  }
  if (!picture) {
    if (kind == RP_EDIT_DDLB) return WriteDropDownListColumn(object, style, text);
    if (kind == RP_EDIT_DDRP) return WriteDropDownRowpaneColumn(object, style, text);
    if (kind == RP_EDIT_RADIOBUTTONS) return WriteRadioButtonColumn(object, style, text, 0);
    if (kind == RP_EDIT_CHECKBOX) return WriteCheckBoxColumn(object, style, text, 0);
    if (editable && (kind == RP_EDIT_EDIT || kind == RP_EDIT_INKEDIT || kind == RP_EDIT_EDITMASK))
      return WriteEditControl(c, style, text, kind);
  }
  WriteTextElement(object, style, text, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
}

// This and the two wrappers below fix the kind instead of taking it from the edit style, so a
// caller can ask for a particular control. A drop-down list whose code table is empty uses it to
// become a plain edit.
void RPHTMLRenderer::WriteEditColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  WriteEditControl(static_cast<RPColumnDef*>(object), style, text, RP_EDIT_EDIT);
}
void RPHTMLRenderer::WriteEditMaskColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  WriteEditControl(static_cast<RPColumnDef*>(object), style, text, RP_EDIT_EDITMASK);
}
void RPHTMLRenderer::WriteInkEditColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  WriteEditControl(static_cast<RPColumnDef*>(object), style, text, RP_EDIT_INKEDIT);
}

// Writes a password box, a text input or a text area. The kind argument decides which meaning the
// style bits get, so bits that count for an edit, such as the password bit, are ignored for a
// mask.
void RPHTMLRenderer::WriteEditControl(RPColumnDef* c, RPHTMLStyle* style, const char16_t* text, std::uint32_t kind) {
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !c) return;
  const std::uint32_t k = c->editStyle;
  const bool mask = kind == RP_EDIT_EDITMASK;
  // The input's size in characters, rounded down: a width of 100 with characters 7 wide gives 14.
  // Without a usable width or character width it is 0, which also avoids dividing by zero.
  const std::int32_t size = style && style->charWidth > 0 && style->width > 0 ? style->width / style->charWidth : 0;
  const std::u16string name = GetObjectName(c, -1);
  sh_stringbuffer events{}, cellId{};
  if (WebReport() && s->generateScript) {
    // Reset comes before the other assignments, which fill in this cell's switches and numbers on
    // top of it.
    args_.Reset(currentRow_, c->column, c->name, c->rowInDetail);
    const bool autoSelect = mask || bit(k, 29);
    args_.autoSelect = autoSelect;
    args_.switches[0] = rpEditStyleRequired(k);
    // The letter case code: bit 31 gives 1, bit 30 alone gives 2, neither gives -1. Bit 31 wins
    // when both are set, and a mask gets -1 whatever its bits are.
    args_.numbers[0] = mask ? -1 : bit(k, 31) ? 1 : bit(k, 30) ? 2 : -1;
    args_.switches[1] = mask ? 0 : bit(k, 20);
    // Edit and mask records keep the focus rectangle as a field, the ink record as a flag bit;
    // without a record it stays off.
    std::int32_t focus = 0;
    if (kind == RP_EDIT_EDIT && c->styleRecord) focus = static_cast<RPEditRecord*>(c->styleRecord)->focusRectangle;
    if (kind == RP_EDIT_EDITMASK && c->styleRecord) focus = static_cast<RPEditMaskRecord*>(c->styleRecord)->focusRectangle;
    if (kind == RP_EDIT_INKEDIT && c->styleRecord)
      focus = (static_cast<RPInkEditRecord*>(c->styleRecord)->flags & RP_INKEDIT_FOCUSRECT) != 0;
    args_.switches[2] = focus != 0;
    const bool calendar = mask && bit(k, 25);
    args_.switches[3] = calendar;
    // Kept on the renderer, not the cell, so a single calendar column is enough to set it for the
    // code that runs after the cells.
    if (calendar) calendarWritten_ = 1;
    std::int32_t region = 0, level = -1;
    GetBandRegion(c->band, &region, &level);
    args_.numbers[1] = region;
    args_.numbers[2] = level;
    const bool keyPress = rpModule().htmlGenOnKeyPress != 0;
    // These attributes reach the page only in AppendEvents' attribute form. The template form
    // takes the same facts from args_, so a new switch has to be added in both places.
    std::u16string extra;
    if (autoSelect) extra += u" autoselect=1";
    if (mask) {
      if (calendar) extra += u" iscalendar=1";
    } else if (keyPress) {
      char text[32];
      // The text needs at most 22 characters with its end mark: 10 for the name part, 11 for the
      // longest number and 1 for the null, so 32 are enough. It is plain ASCII, which lets the
      // next step widen it one character at a time.
      std::snprintf(text, sizeof text, " casetype=%d", args_.numbers[0]);
      for (const char* p = text; *p; ++p) extra += static_cast<char16_t>(*p);
    }
    // A mask chooses by calendar and any other kind by the key press setting, so the calendar
    // section can't come up for an edit.
    const char16_t* section = mask ? (calendar ? u"InputEventsCalendar" : u"InputEvents")
                                   : (keyPress ? u"InputEventsEdit" : u"InputEvents");
    AppendEvents(&events, section, extra, c);
    if (s->shareDataRendering) w->ExpandTemplateSection(template_, u"CellControlId", &args_, &cellId);
  }
  if (style && s->controlDisable) style->enabled = 0;
  // The pointers taken below look into this string and the two buffers. They must stay alive until
  // the last write, which is why the buffers are deleted only at the end.
  const std::u16string appended = attr_text(instance_, c->htmlAppendedHtml);
  const char16_t* more = appended.empty() ? nullptr : appended.c_str();
  const char16_t* id = cellId.length ? cellId.text : nullptr;
  const char16_t* ev = events.length ? events.text : u"";
  const bool layered = OpenLayeredForm(style, false);
  // Being true implies a style, so the text area branch uses style without testing it again. A
  // mask stays on one line even if its style asks for several.
  const bool multiLine = style && style->multiLine && !mask;
  if (!multiLine) {
    // The null passed in place of the value is deliberate: text must not be handed on in this
    // branch.
    if (kind == RP_EDIT_EDIT && bit(k, 28)) {
      // A password's value never goes into the page.
      w->WritePasswordInput(name.c_str(), size, c->limit, nullptr, ev, style, more, id);
    } else {
      // This covers the read-only state of the whole instance; the column's own read-only mark
      // travels in the style.
      const std::int32_t readOnly = instance_ && (instance_->stateFlags & RP_STATE_READONLY) ? 1 : 0;
      w->WriteTextInput(name.c_str(), size, c->limit, text, ev, style, readOnly, more, id);
    }
  } else {
    std::int32_t wrap = 1;
    if (kind == RP_EDIT_EDIT) {
      // The overflow is replaced only while it is 6 and flag 0x800 is clear. Bits 24 and 25
      // together give 1, bit 24 alone 5, bit 25 alone 4 and neither 2. Bit 25 also turns wrapping
      // off, as bit 27 does, so a style with just bit 25 ends with overflow 4 and wrap 0.
      if (!(c->flags & 0x800) && style->overflow == 6)
        style->overflow = bit(k, 24) && bit(k, 25) ? 1 : bit(k, 24) ? 5 : bit(k, 25) ? 4 : 2;
      wrap = !bit(k, 27) && !bit(k, 25);
    } else {
      // The ink kind ignores bits 24 and 25: the overflow becomes 2 under the same condition, and
      // bit 27 alone turns wrapping off.
      if (!(c->flags & 0x800) && style->overflow == 6) style->overflow = 2;
      wrap = !bit(k, 27);
    }
    w->WriteTextAreaStart(name.c_str(), style->textLines, -1, wrap, ev, style, more, id);
    w->WriteText(text, 1, 0);
    w->WriteTextAreaEnd();
  }
  CloseLayeredForm(layered, false);
  sh_stringbuffer_delete(&events);
  sh_stringbuffer_delete(&cellId);
}

// Elements nest as span, anchor, content, and are closed in the reverse order. The span and its
// events exist only on a positioned page; elsewhere the style isn't written, and appendedHtml is
// evaluated but has no element to sit in.
void RPHTMLRenderer::WriteTextElement(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text,
                                      const RPHtmlLinkBlock* link, RPAttrValue* valueIsHtml, RPAttrValue* appendedHtml,
                                      std::int32_t accelerator) {
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !object) return;
  const bool positioned = s->positioned != 0;
  const std::u16string appended = attr_text(instance_, appendedHtml);
  if (positioned) {
    sh_stringbuffer events{};
    if (WebReport() && s->generateScript) {
      const bool column = object->kind == RP_GOB_COLUMN && s->shareDataRendering;
      // The column number goes into args_ only for a column on a page that shares its data;
      // anything else gets -1.
      args_.Reset(currentRow_, column ? static_cast<RPColumnDef*>(object)->column : -1, object->name, 0);
      std::int32_t region = 0, level = -1;
      GetBandRegion(object->band, &region, &level);
      args_.numbers[1] = region;
      args_.numbers[2] = level;
      // A null column is passed, so in the attribute form a text element carries no colno or
      // tabseq.
      AppendEvents(&events, u"TextEvents", std::u16string(), nullptr);
    }
    w->WriteSpanStart(events.length ? events.text : nullptr, style, appended.empty() ? nullptr : appended.c_str(),
                      nullptr);
    sh_stringbuffer_delete(&events);
  }
  bool anchor = false;
  if (link && link->link) {
    // The link is evaluated before the anchor is opened: an expression that yields nothing for
    // this row leaves plain text, without an anchor, even if the link has arguments.
    if (!attr_text(instance_, link->link).empty()) {
      const std::u16string href = LinkHref(link);
      const std::u16string target = attr_text(instance_, link->linkTarget);
      w->WriteAnchor(GetObjectName(object, -1).c_str(), href.c_str(), target.empty() ? nullptr : target.c_str(),
                     nullptr, nullptr);
      anchor = true;
    }
  }
  std::u16string value = text ? text : u"";
  bool markup = false;
  if (object->kind == RP_GOB_COLUMN &&
      (static_cast<RPColumnDef*>(object)->editStyle & RP_EDIT_STYLE_MASK) == RP_EDIT_RICHEDIT && s->html40 &&
      !WebReport()) {
    // A rich text is shown as its markup, without anything that would run.
    sh_stringbuffer rich{};
    // When no markup can be had the buffer stays empty, and the column falls back to the text the
    // caller passed.
    instance_->RichTextAsHTML(&rich, currentRow_, object);
    if (rich.length) {
      value = HTMLSafeMarkup(rpBufferText(&rich));
      markup = true;
    }
    sh_stringbuffer_delete(&rich);
  }
  // Rich markup found above settles the matter; only otherwise is the attribute evaluated. The
  // result chooses between WriteMarkup and WriteText below.
  if (!markup) markup = valueIsHtml && rpEvalLongAttr(instance_, valueIsHtml) != 0;
  // This has to follow the decision on markup, because the accelerator is marked differently
  // depending on what the value is.
  if (accelerator) {
    sh_stringbuffer marked{};
    AppendAcceleratorText(&marked, value.c_str(), markup);
    value = rpBufferText(&marked);
    sh_stringbuffer_delete(&marked);
  }
  if (markup) w->WriteMarkup(value.c_str());
  else w->WriteText(value.c_str(), 0, 0);
  if (anchor) w->WriteAnchorEnd();
  if (positioned) w->WriteSpanEnd();
}

// Joins the evaluated link and its arguments. A link of page.htm with one argument a of 1 becomes
// page.htm?a=1, while page.htm?x=2 becomes page.htm?x=2&a=1. Without arguments the link is
// returned unchanged, with no question mark added.
std::u16string RPHTMLRenderer::LinkHref(const RPHtmlLinkBlock* link) {
  std::u16string href = link ? attr_text(instance_, link->link) : std::u16string();
  if (link && link->count > 0) {
    // Taken before the question mark is added, since it also tells WriteURLArguments whether its
    // first pair needs a separator.
    const bool hadQuery = href.find(u'?') != std::u16string::npos;
    if (!hadQuery) href += u'?';
    sh_stringbuffer b{};
    WriteURLArguments(&b, link, !hadQuery);
    href += rpBufferText(&b);
    sh_stringbuffer_delete(&b);
  }
  return href;
}

// Appends name and value pairs to b. With first set, the leading pair goes without its ampersand;
// otherwise each pair has one, so the result can follow an existing query.
void RPHTMLRenderer::WriteURLArguments(sh_stringbuffer* b, const RPHtmlLinkBlock* link, bool first) {
  RPHTML32* w = Writer();
  if (!b || !link || !w) return;
  for (std::uint16_t i = 0; i < link->count; ++i) {
    const RPHtmlLinkPair& p = link->pairs[i];
    if (!(first && i == 0)) sh_stringbuffer_appendchar(b, u'&');
    if (p.name) sh_stringbuffer_appendstring(b, p.name);
    sh_stringbuffer_appendchar(b, u'=');
    const std::u16string value = rpLinkArgumentText(instance_, p.expression);
    // An argument without a value is sent as the word NULL, so the receiver gets that word and not
    // an empty value.
    w->AppendUrlEscaped(b, value.empty() ? u"NULL" : value.c_str());
  }
}

// ---------------------------------------------------------------- lists and buttons

const RPCodeTable* RPHTMLRenderer::CodeTableOf(const RPColumnDef* c) const {
  // Gives null without an instance or data table, or when the column number is not one of the
  // table's. The code table still belongs to the data table; callers read it and don't free it.
  const RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  return t && t->IsValidColumn(c->column) ? t->columns[c->column].codeTable : nullptr;
}

// The common setup for lists and buttons. It overwrites args_, which all cells share, so it must
// run for each cell before any template section is expanded; WriteEditControl does the same by
// itself because it has more switches to fill.
void RPHTMLRenderer::PrepareControlArguments(RPColumnDef* c) {
  args_.Reset(currentRow_, c->column, c->name, c->rowInDetail);
  args_.switches[0] = rpEditStyleRequired(c->editStyle);
  std::int32_t region = 0, level = -1;
  GetBandRegion(c->band, &region, &level);
  args_.numbers[1] = region;
  args_.numbers[2] = level;
}

// Decides between an input with an arrow that opens a frame and an ordinary select element. Any
// missing condition, including a report without a web context, leads to the select.
bool RPHTMLRenderer::UsesDropDownFrames() const {
  return settings_ && settings_->isIE && settings_->generateDropDownFrames && !settings_->suppressDynamicOptions &&
         report_ && report_->HasWebContext();
}

namespace {

// The report object keeps no look code of its own: its arrows are drawn in
// the classic look.
constexpr std::int32_t kDropDownArrowLook = 0;

// A style without a border of its own is shifted as a sunken one.
void shift_borderless(RPHTMLRenderer* renderer, RPHTMLStyle* style) {
  // A style that has a border passes through untouched. The border code is 5 only while
  // ShiftForBorder runs and is put back to 0 before anything is drawn.
  if (!style || style->borderStyle != 0) return;
  style->borderStyle = 5;
  renderer->ShiftForBorder(style, 2);
  style->borderStyle = 0;
}

}  // namespace

void RPInstance::RichTextAsHTML(sh_stringbuffer* out, std::int32_t row, RPObjectDef* column) {
  RPRowpane* report = this->report;
  // Each early return leaves out as it was, and WriteTextElement takes an empty buffer as the sign
  // to show the plain text.
  if (!report || !out || !column || (report->flags & RP_REPORT_RICHTEXT_BLOCKED)) return;
  RPGob* gob = report->FindGob(column);
  // A reference to the report's slot, so an editor created here is stored there and the following
  // rich text cells use it again.
  RPRuntimeService*& slot = report->services[static_cast<int>(RPServiceSlot::RichTextEditor)];
  if (!slot && rpObjectHooks().createService) slot = rpObjectHooks().createService(report, RPServiceSlot::RichTextEditor);
  // Gives null both when the slot is empty and when the service there doesn't offer this
  // interface; the next test covers the two cases at once.
  auto* editor = dynamic_cast<IRPRichTextMarkup*>(slot);
  if (!gob || !editor) return;
  std::u16string html;
  editor->GetCellHtml(&html, row, gob);
  sh_stringbuffer_appendstring(out, html.c_str());
}

// Wraps the buffer call so that callers can join the result with other strings. The text is copied
// out before the buffer is deleted.
std::u16string RPHTMLRenderer::AttributeText(const std::u16string& text) {
  sh_stringbuffer b{};
  HTMLEscapeAttribute(&b, text.c_str());
  std::u16string out = rpBufferText(&b);
  sh_stringbuffer_delete(&b);
  return out;
}

// Adds one pair to the options array, display text first and data second. The display Red with the
// data 1 gives [\"Red\",\"1\"] with a comma before it unless first is set. Null parts become empty
// strings, and both are escaped for a script string. The writer is used untested, so callers check
// it first.
void RPHTMLRenderer::AppendOptionPair(sh_stringbuffer* script, bool first, const char16_t* display,
                                      const char16_t* data) {
  RPHTML32* w = Writer();
  if (!first) sh_stringbuffer_appendchar(script, u',');
  sh_stringbuffer_appendstring(script, u" [\"");
  w->AppendScriptStringEscaped(script, display ? display : u"");
  sh_stringbuffer_appendstring(script, u"\",\"");
  w->AppendScriptStringEscaped(script, data ? data : u"");
  sh_stringbuffer_appendstring(script, u"\"]");
}

// Writes the text input and then the arrow that opens the frame. Both drop-down writers use it in
// frame mode, and both measure the frame from style afterwards, so the changes made to style here
// also count for them.
void RPHTMLRenderer::WriteDropDownInput(RPColumnDef* c, RPHTMLStyle* style, const char16_t* text,
                                        const sh_stringbuffer& events, const char16_t* cellId,
                                        const std::u16string& appended, std::int32_t readOnly,
                                        std::int32_t unitCode) {
  RPHTML32* w = Writer();
  sh_stringbuffer arrow{};
  // The arrow gets the same events as the input, followed by a control id section of its own.
  if (events.length) sh_stringbuffer_appendstring(&arrow, events.text);
  w->ExpandTemplateSection(template_, u"DDRPCellControlId", &args_, &arrow);
  if (style) style->hAlign = 0;
  const std::u16string name = GetObjectName(c, -1);
  w->WriteTextInput(name.c_str(), -1, -1, text ? text : u"", events.length ? events.text : u"", style, readOnly,
                    appended.empty() ? nullptr : appended.c_str(), cellId);
  // Comes after the input is written, so the input keeps the full box and just the arrow is fitted
  // inside the border. Border codes -1 and 0 need no fitting.
  if (style && thinBorders && style->borderStyle != -1 && style->borderStyle != 0) {
    const std::int32_t u = PixelSize();
    std::int32_t width = 0, top = 0, height = 0;
    // The height lost is twice the shift of the top, which keeps the arrow centred in the cell.
    // With border 5 and a pixel size of 1, a box at top 10, 100 wide and 20 high becomes top 13,
    // width 97 and height 14. An unlisted border changes nothing.
    switch (style->borderStyle) {
      case 1: case 6: case 7: case 9: case 10: width = 2 * u; top = 2 * u; height = 4 * u; break;
      case 2: case 4: width = u; top = u; height = 2 * u; break;
      case 3: width = u; top = 2 * u; height = 4 * u; break;
      case 5: case 8: width = 3 * u; top = 3 * u; height = 6 * u; break;
      default: break;
    }
    // A negative measure is left as it is, so it doesn't take part in the arithmetic.
    if (style->width >= 0) style->width -= width;
    if (style->top >= 0) style->top += top;
    if (style->height >= 0) style->height -= height;
  }
  w->WriteDropDownArrow(name.c_str(), arrow.length ? arrow.text : u"", style, kDropDownArrowLook, unitCode);
  sh_stringbuffer_delete(&arrow);
}

// Writes a read-only or untabbed drop-down as plain text and reports true; the caller must then
// return at once, or the column would appear twice. Without a style only the instance's read-only
// state counts.
bool RPHTMLRenderer::WrittenAsText(RPColumnDef* c, RPHTMLStyle* style, const char16_t* text) {
  if (!(style && (style->readOnly || style->tabIndex == RP_COLUMN_NO_TAB)) &&
      !(instance_ && (instance_->stateFlags & RP_STATE_READONLY)))
    return false;
  WriteTextElement(c, style, text, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
  return true;
}

// Writes a column whose choices come from its code table, as a select or, in frame mode, as an
// input with an arrow. The options array and the frame's content are made once per column, the
// input and arrow for each cell.
void RPHTMLRenderer::WriteDropDownListColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* c = static_cast<RPColumnDef*>(object);
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !c || WrittenAsText(c, style, text)) return;
  const RPCodeTable* codes = CodeTableOf(c);
  // With nothing to choose from, the column becomes an ordinary edit, so the user can still type a
  // value.
  if (!codes || codes->count == 0) {
    WriteEditColumn(object, style, text);
    return;
  }
  sh_stringbuffer events{}, cellId{};
  std::u16string appended;
  bool frames = false;
  if (WebReport() && s->generateScript) {
    PrepareControlArguments(c);
    // Set only where scripts are generated: the frame form depends on script, so a page without it
    // gets the select.
    frames = UsesDropDownFrames();
    AppendEvents(&events, u"InputEventsWithAcceptText", frames ? u" autoselect=1" : u"", c,
                 frames ? u" isddrp=1" : nullptr);
    if (frames || s->shareDataRendering) w->ExpandTemplateSection(template_, u"CellControlId", &args_, &cellId);
    appended = attr_text(instance_, c->htmlAppendedHtml);
  }
  const bool layered = OpenLayeredForm(style, false);
  if (style && s->controlDisable) style->enabled = 0;
  shift_borderless(this, style);
  const std::u16string cell = text ? text : u"";
  const std::u16string columnName = c->name ? c->name : u"";
  bool arrayWritten = false;
  if (!frames) {
    const std::u16string name = GetObjectName(c, -1);
    w->WriteSelectStart(name.c_str(), events.length ? events.text : u"", style,
                        appended.empty() ? nullptr : appended.c_str(), cellId.length ? cellId.text : nullptr);
    bool found = false;
    for (std::uint16_t i = 0; i < codes->count; ++i) {
      const RPCodeTableEntry& e = codes->entries[i];
      // The cell arrives as display text, so it is matched against the display, while the option
      // carries the data. An entry without a display text can't be the match.
      const bool selected = e.display && cell == e.display;
      found = found || selected;
      w->WriteOption(e.data ? e.data : u"", selected);
      w->WriteText(e.display ? e.display : u"", 0, 0);
      w->WriteLineEnd();
    }
    // This holds for an empty cell too: if no entry has an empty display, an empty choice is added
    // and selected, and the browser doesn't fall back to the first entry.
    if (!found) {
      // A value outside the list stays the selected choice.
      w->WriteOption(cell.c_str(), 1);
      w->WriteText(cell.c_str(), 0, 0);
      w->WriteLineEnd();
    }
    w->WriteSelectEnd();
  } else {
    // The page holds one options array per column, however many rows show it.
    if (optionArrays_.insert(columnName).second) {
      arrayWritten = true;
      sh_stringbuffer script{};
      sh_stringbuffer_appendstring(&script, s->objectName.c_str());
      sh_stringbuffer_appendchar(&script, u'.');
      sh_stringbuffer_appendstring(&script, columnName.c_str());
      sh_stringbuffer_appendstring(&script, u"_options = [");
      for (std::uint16_t i = 0; i < codes->count; ++i)
        AppendOptionPair(&script, i == 0, codes->entries[i].display, codes->entries[i].data);
      sh_stringbuffer_appendstring(&script, u" ];");
      w->WriteLineEnd();
      w->WriteScriptStart(u"JavaScript", nullptr);
      // The finished statement assigns the array to a member of the page object; for an object p
      // and a column color it begins p.color_options = [ and ends with ];
      w->WriteScriptText(script.text);
      w->WriteLineEnd();
      w->WriteScriptEnd();
      sh_stringbuffer_delete(&script);
    }
    WriteDropDownInput(c, style, text, events, cellId.length ? cellId.text : nullptr, appended, 1, 0);
  }
  CloseLayeredForm(layered, false);
  // Made only by the cell that wrote the array, so the frame too exists once per column. It is
  // rendered into buffers of its own because it belongs after the page, not inside the cell.
  if (arrayWritten && style) {
    sh_stringbuffer after{}, resources{};
    // The height allows for one row more than there are codes: 4 codes at a cell height of 20 ask
    // for 100. A negative height counts as 0. A result other than 0 means failure, and what was
    // rendered is then dropped.
    if (rpRenderDropDownHTMLTable(instance_, c, &after, &resources, s->objectName.c_str(), columnName.c_str(),
                                  style->width, (codes->count + 1) * std::max(style->height, 0), 5,
                                  page_state(instance_), style, codes->count, s) == 0) {
      if (after.length) sh_stringbuffer_appendstring(&afterPage_, after.text);
      if (resources.length) sh_stringbuffer_appendstring(&resources_, resources.text);
    }
    sh_stringbuffer_delete(&after);
    sh_stringbuffer_delete(&resources);
  }
  sh_stringbuffer_delete(&events);
  sh_stringbuffer_delete(&cellId);
}

namespace {

// An item of a drop-down child as text: 0, -6 for a null item, -1 outside
// the rows or columns. Rows from 1.
std::int32_t child_item(RPInstance* child, std::int32_t row, std::int32_t column, std::u16string* text) {
  // Cleared first, so any return other than 0 leaves an empty text. Callers rely on this when they
  // ignore the result.
  text->clear();
  RPDataTable* t = child ? child->dataTable : nullptr;
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  // Callers count rows from 1 and the buffer from 0, hence row - 1 here and in the calls below:
  // row 1 is index 0.
  if (!b || !b->IsValidIndex(row - 1) || !t->IsValidColumn(column)) return -1;
  bool copy = false;
  // The value is fetched just to tell a null item from an empty one. If the buffer handed out a
  // copy, it is freed right away; the text comes from a separate call.
  void* item = b->GetItemValue(row - 1, column, false, &copy);
  if (!item) return -6;
  if (copy) b->FreeItemCopy(row - 1, column, item);
  char16_t* raw = tblGetItemRawText(child, row - 1, column);
  if (!raw) return -1;
  // The drop-down reads at most 255 characters of an item.
  *text = std::u16string(raw).substr(0, 255);
  // The raw text was allocated in the child's storage and goes back there, after the string above
  // has taken its copy.
  kvstg_fee(child->storage, raw);
  return 0;
}

}  // namespace

// Like the code table list, but the choices are the rows of a child report. Control goes from
// finding the child, through the options array and the cell's control, to rendering the child as
// the page's frame; the last step is done once per column.
void RPHTMLRenderer::WriteDropDownRowpaneColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* c = static_cast<RPColumnDef*>(object);
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !c || WrittenAsText(c, style, text)) return;
  // The child report the column's editor made.
  RPInstance* child = nullptr;
  // Any missing link in this chain, or an instance showing its definition, leaves child null, and
  // the column is then written without choices. The search stops at the first object drawn from
  // this column that has a child.
  if (report_ && !(instance_->stateFlags & RP_STATE_SHOW_DEFINITION))
    if (auto* styles = rpFindService<IRPEditStyleService>(report_))
      if (RPBand* band = report_->FindBand(c->band))
        for (RPGob* g = band->first; g && !child; g = g->next)
          if (g->definition == c) child = styles->DropDownChild(g);
  // The report is needed for the column numbers and the row count, so a child without one is
  // treated as no child.
  if (child && !child->report) child = nullptr;
  const auto* record = static_cast<const RPDdrpRecord*>(c->styleRecord);
  // n stays 0 unless both the child and the style record exist, and that alone keeps the row loops
  // below from running without a child.
  std::int32_t data = 0, display = 0, n = 0;
  if (child && record) {
    data = record->dataColumn ? child->report->GetColumnNumber(record->dataColumn) : 0;
    display = record->displayColumn ? child->report->GetColumnNumber(record->displayColumn) : 0;
    n = child->report->RowCount();
  }
  sh_stringbuffer events{}, cellId{};
  bool frames = false, options = false;
  if (WebReport() && s->generateScript) {
    PrepareControlArguments(c);
    const bool webContext = report_ && report_->HasWebContext();
    frames = webContext && UsesDropDownFrames();
    options = frames && n >= 1;
    // Outside frame mode the plain input section is used; in frame mode the browser version
    // chooses, with 7 and above getting the newer section. A child without rows still gets the
    // frame section.
    const char16_t* section = !options && !frames ? u"InputEventsWithAcceptText"
                              : s->browserVersion < 7 ? u"InputEventsDDRPTextIE6"
                                                      : u"InputEventsDDRPText";
    AppendEvents(&events, section, frames ? u" autoselect=1" : u"", c, options || frames ? u" isddrp=1" : nullptr);
    if (frames || s->shareDataRendering) w->ExpandTemplateSection(template_, u"CellControlId", &args_, &cellId);
  }
  const std::u16string appended = attr_text(instance_, c->htmlAppendedHtml);
  const bool layered = OpenLayeredForm(style, false);
  if (style && s->controlDisable) style->enabled = 0;
  shift_borderless(this, style);
  const std::u16string columnName = c->name ? c->name : u"";
  const std::u16string cell = text ? text : u"";
  // The options array: every row of the child, once per page and column.
  bool arrayWritten = false, emptyDisplay = false, nullEntry = false;
  sh_stringbuffer script{};
  // Only the first cell of a column opens the array. The script element started here is ended
  // after the row loop, so nothing else may be written to the page in between.
  if ((options || frames) && !optionArrays_.count(columnName)) {
    optionArrays_.insert(columnName);
    arrayWritten = true;
    w->WriteLineEnd();
    w->WriteScriptStart(u"JavaScript", nullptr);
    sh_stringbuffer_appendstring(&script, s->objectName.c_str());
    sh_stringbuffer_appendchar(&script, u'.');
    sh_stringbuffer_appendstring(&script, columnName.c_str());
    sh_stringbuffer_appendstring(&script, u"_options = [");
  }
  bool firstPair = true;
  // Runs for each cell, even when the array exists already, because the select below needs to know
  // whether some row has an empty display text.
  for (std::int32_t row = 1; row <= n; ++row) {
    std::u16string shown, value;
    const std::int32_t got = child_item(child, row, display, &shown);
    if (got == 0 && shown.empty()) emptyDisplay = true;
    if (!arrayWritten) continue;
    // A row with a null display text gives a blank pair, while a row that can't be read gives
    // none. firstPair is tracked separately from the row number so that a skipped first row
    // doesn't leave a leading comma.
    if (got == -6) {
      AppendOptionPair(&script, firstPair, u"", u"");
      firstPair = false;
      nullEntry = true;
    } else if (got >= 0) {
      // The result is ignored on purpose: null data leaves value empty, and the display text is
      // still offered with it.
      child_item(child, row, data, &value);
      AppendOptionPair(&script, firstPair, shown.c_str(), value.c_str());
      firstPair = false;
    }
  }
  const bool allowEdit = (c->editStyle & (1u << 31)) != 0;
  const bool nilIsNull = (c->editStyle & (1u << 23)) != 0;
  const bool emptyCell = cell.empty();
  if (arrayWritten) {
    // A blank choice closes the array when the cell is empty or bits 31 and 23 are both set,
    // unless a row has already supplied one through an empty or null display text.
    if (((allowEdit && nilIsNull) || emptyCell) && !emptyDisplay && !nullEntry) AppendOptionPair(&script, firstPair, u"", u"");
    sh_stringbuffer_appendstring(&script, u" ];");
    w->WriteScriptText(script.text);
    w->WriteLineEnd();
    w->WriteScriptEnd();
    // A drop-down whose rows another page object shares.
    const RPHtmlGenRecord* childGen = child ? static_cast<const RPHtmlGenRecord*>(child->htmlGen) : nullptr;
    const RPHtmlGenRuntime* childRun = childGen ? childGen->runtime : nullptr;
    const std::u16string master = childRun && childRun->masterObjectName ? childRun->masterObjectName : u"";
    // Without a master name there is no object to share rows with, and the plain options array is
    // enough.
    if (s->shareDataRendering && !master.empty()) {
      sh_stringbuffer shared{};
      const std::u16string& o = s->objectName;
      w->WriteLineEnd();
      w->WriteScriptStart(u"JavaScript", nullptr);
      w->WriteLineEnd();
      const std::u16string prefix = o + u"." + columnName;
      // This must follow the options array, since the constructor receives it. For an object p, a
      // column c, data column 2, display column 1 and column number 3 the arguments are p,
      // p.c_options, 2, 1, \"c\" and 3.
      sh_stringbuffer_appendstring(&shared, (prefix + u"_DDRPObj = new HTRP_DDRPClass(" + o + u"," + prefix +
                                             u"_options,").c_str());
      rpAppendFormat(&shared, "%d,%d,\"", data, display);
      sh_stringbuffer_appendstring(&shared, columnName.c_str());
      rpAppendFormat(&shared, "\",%d);", c->column);
      // Only a child marked as a slave is tied to the master; otherwise the object is created and
      // left to itself.
      if (childRun->shareDataRenderingAsSlave) {
        sh_stringbuffer_appendstring(&shared, (prefix + u"_DDRPObj.share(").c_str());
        sh_stringbuffer_appendstring(&shared, master.c_str());
        sh_stringbuffer_appendstring(&shared, u");");
      }
      w->WriteScriptText(shared.text);
      w->WriteLineEnd();
      w->WriteScriptEnd();
      w->WriteLineEnd();
      sh_stringbuffer_delete(&shared);
    }
  }
  sh_stringbuffer_delete(&script);
  if (!frames) {
    const std::u16string name = GetObjectName(c, -1);
    w->WriteSelectStart(name.c_str(), events.length ? events.text : u"", style,
                        appended.empty() ? nullptr : appended.c_str(), cellId.length ? cellId.text : nullptr);
    bool emptyWritten = false, found = false;
    // The blank choice stands ahead of the rows and is left out when a row already displays as
    // empty. It is selected just for an empty cell; when the two style bits ask for it, it is
    // offered unselected.
    const bool wantsEmpty = options ? emptyCell : ((allowEdit && nilIsNull) || emptyCell) && !emptyDisplay;
    if (wantsEmpty) {
      w->WriteOption(u"", emptyCell);
      w->WriteText(u"", 0, 0);
      w->WriteLineEnd();
      emptyWritten = true;
    }
    for (std::int32_t row = 1; row <= n; ++row) {
      std::u16string shown, value;
      child_item(child, row, display, &shown);
      const std::int32_t d = child_item(child, row, data, &value);
      // Unreadable data is skipped, and an empty value is offered once: of two rows with null data
      // the first is written and sets emptyWritten, the second is passed over.
      if (!((d >= 0 || (d == -6 && !emptyWritten)) && (!value.empty() || !emptyWritten))) continue;
      const bool selected = cell == shown;
      if (!options || selected) {
        w->WriteOption(value.c_str(), selected);
        w->WriteText(shown.c_str(), 0, 0);
        w->WriteLineEnd();
        if (value.empty()) emptyWritten = true;
      }
      found = found || selected;
    }
    // A cell text that no written row displays is kept as a selected choice of its own. Empty
    // cells are left out here, as the blank choice above serves them.
    if ((n == 0 || !found) && !cell.empty()) {
      w->WriteOption(cell.c_str(), 1);
      w->WriteText(cell.c_str(), 0, 0);
      w->WriteLineEnd();
    }
    w->WriteSelectEnd();
  } else {
    // Bit 31 lets the user type in the input; without it the input is read-only and the arrow is
    // the way to change the value.
    WriteDropDownInput(c, style, text, events, cellId.length ? cellId.text : nullptr, appended, allowEdit ? 0 : 1,
                       instance_->units);
  }
  CloseLayeredForm(layered, false);
  if (arrayWritten && child && style && record) {
    // The child's page is made for the parent's browser.
    copy_browser(instance_, child);
    // The frame is as wide as the cell in the child's units, twice as high,
    // then widened by the drop-down's percentage.
    std::int32_t width = style->width;
    // A resolution that isn't set falls back to 96, which also keeps the division below away from
    // zero.
    const std::int32_t dpi = instance_->dpiX > 0 ? instance_->dpiX : 96;
    // Converts only when exactly one of the two reports uses unit 1. At 120 dots, a width of 100
    // becomes (9600 - 96) / 120 = 79 for a child in unit 1, and 120 * 100 / 96 = 125 the other
    // way.
    if (child->units == 1 && instance_->units != 1) width = (width * 96 - 96) / dpi;
    else if (instance_->units == 1 && child->units != 1) width = dpi * width / 96;
    // Taken before the percentage, so that changes the width alone: a width of 100 at 150 percent
    // gives a frame 150 wide and 200 high. A percentage of 0 leaves the width as it is.
    const std::int32_t height = 2 * width;
    if (record->percentWidth > 0) width = record->percentWidth * width / 100;
    sh_stringbuffer after{}, resources{};
    // A result of 0 means success; otherwise both buffers are discarded and the page gets the cell
    // without a frame.
    if (rpRenderDropDownHTML(child, &after, &resources, s->objectName.c_str(), columnName.c_str(), width, height,
                             record->lines, page_state(instance_), s) == 0) {
      if (after.length) sh_stringbuffer_appendstring(&afterPage_, after.text);
      if (resources.length) sh_stringbuffer_appendstring(&resources_, resources.text);
    }
    sh_stringbuffer_delete(&after);
    sh_stringbuffer_delete(&resources);
  }
  sh_stringbuffer_delete(&events);
  sh_stringbuffer_delete(&cellId);
}

// The tab index as the button writers take it and whether the buttons are
// read-only.
void RPHTMLRenderer::ButtonState(RPHTMLStyle* style, std::int32_t readOnlyArgument, std::uint16_t* tab,
                                 std::int32_t* readOnly) {
  *tab = style ? static_cast<std::uint16_t>(style->tabIndex) : 0xFFFF;
  *readOnly = readOnlyArgument;
  // A caller that passes 0 doesn't make the buttons editable: the style or the instance can still
  // make them read-only.
  if (!*readOnly) *readOnly = (style && style->readOnly) || (instance_ && (instance_->stateFlags & RP_STATE_READONLY));
  // A column outside the tab order can't be reached by keyboard, so its buttons are made read-only
  // as well. Its tab value becomes 0xFFFF, the one a missing style gives.
  if (*tab == RP_COLUMN_NO_TAB) {
    *tab = 0xFFFF;
    *readOnly = 1;
  }
}

// Builds the event text that read-only buttons use. With the event hook it is the normal events
// plus a marker attribute; otherwise the given section and the two mouse sections are expanded
// from args_, which must still describe the same cell.
void RPHTMLRenderer::ReadOnlyEvents(sh_stringbuffer* out, const sh_stringbuffer& events, const char16_t* section) {
  RPHTML32* w = Writer();
  if (!w) return;
  if (settings_->dynamicEventHook) {
    if (events.length) sh_stringbuffer_appendstring(out, events.text);
    sh_stringbuffer_appendstring(out, u" kvnetreadonly=1 ");
    return;
  }
  w->ExpandTemplateSection(template_, section, &args_, out);
  w->ExpandTemplateSection(template_, u"DoubleClickedEvent", &args_, out);
  w->ExpandTemplateSection(template_, u"RButtonDownEvent", &args_, out);
}

// Writes one button per code, either placed in a grid or flowing with the text. The grid computes
// a position for each button and caption; the flow leaves that to the browser and just breaks
// lines.
void RPHTMLRenderer::WriteRadioButtonColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text,
                                            std::int32_t readOnlyArgument) {
  auto* c = static_cast<RPColumnDef*>(object);
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !c) return;
  const RPCodeTable* codes = CodeTableOf(c);
  const std::int32_t n = codes ? codes->count : 0;
  const bool webContext = report_ && report_->HasWebContext();
  // In a web context a single code isn't a choice either, so the column becomes text and its style
  // is hidden; elsewhere one code still makes a button.
  if ((webContext && n <= 1) || (!webContext && n == 0)) {
    if (webContext && style) style->hidden = 1;
    WriteTextElement(object, style, text, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
    return;
  }
  const bool wrapped = s->positioned != 0;
  // On a positioned page the span is wanted whatever the browser, so the same value of wrapped has
  // to reach CloseLayeredForm at the end.
  const bool layered = OpenLayeredForm(style, wrapped);
  sh_stringbuffer events{}, cellId{};
  const bool script = WebReport() && s->generateScript;
  if (script) {
    PrepareControlArguments(c);
    AppendEvents(&events, u"InputEventsRadio", webContext ? u" HIDEFOCUS " : u"", c);
    if (s->shareDataRendering) w->ExpandTemplateSection(template_, u"CellControlId", &args_, &cellId);
  }
  const std::u16string appended = attr_text(instance_, c->htmlAppendedHtml);
  const char16_t* more = appended.empty() ? nullptr : appended.c_str();
  std::uint16_t tab = 0;
  std::int32_t readOnly = 0;
  ButtonState(style, readOnlyArgument, &tab, &readOnly);
  sh_stringbuffer disabled{};
  // Left empty in every other case, and the button writer then gets a null pointer for the
  // read-only events.
  if (script && readOnly && s->readOnlyEvents) ReadOnlyEvents(&disabled, events, u"ReadOnlyRadioEvents");
  // For radio buttons the column's limit is the number of buttons across; anything below 1 counts
  // as 1, since it divides below.
  const std::int32_t perRow = c->limit > 0 ? c->limit : 1;
  const bool left = bit(c->editStyle, 31);
  const std::u16string cell = text ? text : u"";
  // On a positioned page the buttons fill a grid inside the column's box,
  // column by column; elsewhere they flow, perRow to a line.
  const bool grid = style && WebReport() && s->html40 && (webContext || !s->gridLike);
  // Rounded up, so a last incomplete row counts: 5 codes at 2 across need (5 + 1) / 2 = 3 rows.
  const std::int32_t rows = std::max<std::int32_t>(1, (n + perRow - 1) / perRow);
  const std::int32_t b = PixelsToOutputY(14);
  // A grid cell is the column's width divided by the buttons across; 200 wide at 2 across gives
  // 100. A negative width counts as 0.
  const std::int32_t cw = grid ? std::max(0, style->width) / perRow : 0;
  const std::int32_t frame = grid && style->borderPixels > 0 ? PixelsToOutputY(style->borderPixels) : 0;
  // The frame is taken off at top and bottom before dividing: a height of 66 with a frame of 3 and
  // 3 rows leaves 60 / 3 = 20 for each row.
  const std::int32_t rh = grid ? (std::max(0, style->height) - 2 * frame) / rows : 0;
  RPHTMLStyle box{}, label{};
  if (grid) {
    // box and label start as copies of the column's style, so font and other settings carry over.
    // Each gets a new styleId because its measures differ from the column's.
    box = *style;
    // The button is square and shrinks with the row when the row is lower than b.
    box.width = box.height = std::min(rh, b);
    box.styleId = sh_get_next_sequence_number();
    box.textColor = box.backColor = 0xFFFFFFFFu;
    box.borderStyle = 0;
    box.transparent = 0;
    label = *style;
    label.styleId = sh_get_next_sequence_number();
    label.width = cw - b;
    label.hAlign = 0;
    label.borderStyle = 0;
    label.transparent = 1;
    // The caption is one character high if the row has room for it; with a lower row or an unknown
    // character height it takes the row's height.
    label.height = rh < style->charHeight || style->charHeight <= 0 ? rh : style->charHeight;
  }
  // The elements' ids: the cell's control id, else the page's name, the
  // row and the column.
  std::u16string idBase;
  // The first 5 and the last 2 characters of the expanded control id are cut off, leaving the bare
  // id: 20 characters become 13. The size test guards a remainder too short to lose two.
  if (cellId.length > 5) {
    idBase = rpBufferText(&cellId).substr(5);
    idBase.resize(idBase.size() >= 2 ? idBase.size() - 2 : 0);
  } else {
    sh_stringbuffer made{};
    sh_stringbuffer_appendstring(&made, s->objectName.c_str());
    rpAppendFormat(&made, "_%d_%d", currentRow_, c->column);
    idBase = rpBufferText(&made);
    sh_stringbuffer_delete(&made);
  }
  // x is the left edge of the current grid column and k the row within it; the flowing layout uses
  // neither.
  std::int32_t x = 0, k = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const RPCodeTableEntry& e = codes->entries[i];
    // Editable buttons share one name, which makes the browser treat them as one group. Read-only
    // ones ask for a name by index instead.
    std::u16string name = GetObjectName(c, readOnly ? i : -1);
    // The prefix keeps groups of several page objects apart within one form. A layered column has
    // a form of its own and doesn't need it.
    if (!s->objectName.empty() && !layered) name = s->objectName + u"_" + name;
    // Here the cell is compared with the data, unlike in the drop-downs, which compare the display
    // text. An entry without data can't be chosen.
    const bool on = e.data && cell == e.data;
    // The grid fills downwards. With 5 codes in 3 rows, entries 0 to 2 stand in the first column;
    // entry 3 moves x on by one column width and starts again at the top.
    if (grid && i > 0 && i % rows == 0) {
      x += cw;
      k = 0;
    } else if (!grid && i > 0 && i % perRow == 0) {
      w->WriteLineBreak();
      w->WriteLineEnd();
    }
    const char16_t* ev = events.length ? events.text : u"";
    const char16_t* off = disabled.length ? disabled.text : nullptr;
    sh_stringbuffer shown{};
    AppendAcceleratorText(&shown, e.display ? e.display : u"", false);
    const std::u16string caption = rpBufferText(&shown);
    sh_stringbuffer_delete(&shown);
    if (!grid) {
      const char16_t* id = cellId.length ? cellId.text : nullptr;
      // Bit 31 of the edit style puts the caption before the button. The grid below gets the same
      // effect from the left edges.
      if (left) w->WriteText(caption.c_str(), 0, 0);
      w->WriteRadioButton(name.c_str(), e.data ? e.data : u"", on, ev, tab, readOnly, more, id, nullptr, off);
      if (!left) w->WriteText(caption.c_str(), 0, 0);
      continue;
    }
    // A button lower than its row is centred in it: with rows of 20 and a button of 14 the tops
    // are 3, 23 and 43.
    box.top = (rh > b ? (rh - b) / 2 : 0) + k * rh;
    label.top = box.top;
    std::u16string id = idBase;
    // The chosen button carries the bare id, so a lookup by the cell's id finds the current
    // choice; the others add their index, as in _2.
    if (!on) {
      sh_stringbuffer numbered{};
      rpAppendFormat(&numbered, "_%d", i);
      id += rpBufferText(&numbered);
      sh_stringbuffer_delete(&numbered);
    }
    const std::u16string idAttribute = u"ID=\"" + id + u"\"";
    const std::u16string labelId = id + u"_t";
    // With the caption on the left the button sits at the right end of its grid cell: at x 100, a
    // width of 100 and a button of 14 it starts at 186 and its caption at 100. Otherwise the
    // button starts at 100 and the caption at 114.
    box.left = left ? x + cw - b : x;
    label.left = left ? x : x + b;
    // Fresh copies for each button, so a change made to a style while writing can't carry over to
    // the next one.
    RPHTMLStyle boxStyle = box, labelStyle = label;
    w->WriteRadioButton(name.c_str(), e.data ? e.data : u"", on, ev, tab, readOnly, more, idAttribute.c_str(), &boxStyle,
                        off);
    w->WriteSpanStart(nullptr, &labelStyle, nullptr, labelId.c_str());
    w->WriteText(caption.c_str(), 0, 0);
    w->WriteSpanEnd();
    ++k;
  }
  CloseLayeredForm(layered, wrapped);
  sh_stringbuffer_delete(&events);
  sh_stringbuffer_delete(&cellId);
  sh_stringbuffer_delete(&disabled);
}

// Writes one box whose state comes from comparing the cell with the style record's on value. Both
// values are sent to the client, which needs them to change the cell.
void RPHTMLRenderer::WriteCheckBoxColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text,
                                         std::int32_t readOnlyArgument) {
  auto* c = static_cast<RPColumnDef*>(object);
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !c) return;
  const auto* box = static_cast<const RPCheckboxRecord*>(c->styleRecord);
  const std::u16string onValue = box && box->on ? box->on : u"", offValue = box && box->off ? box->off : u"";
  const std::u16string cell = text ? text : u"";
  // Anything other than the on value leaves the box unchecked, including values that match
  // neither. With no on value recorded, an empty cell counts as checked.
  const bool on = cell == onValue;
  sh_stringbuffer events{}, cellId{};
  const bool script = WebReport() && s->generateScript;
  const bool webContext = report_ && report_->HasWebContext();
  if (script) {
    PrepareControlArguments(c);
    // The client swaps the box's value between the two.
    sh_stringbuffer values{};
    // Builds two quoted script strings with a comma between, such as 'Y', 'N', for use as
    // arguments in the event section.
    RPWebRowState::AppendScriptString(&values, onValue.c_str(), u'\'');
    sh_stringbuffer_appendstring(&values, u", ");
    RPWebRowState::AppendScriptString(&values, offValue.c_str(), u'\'');
    // Both stand inside attributes: the script text too.
    const std::u16string both = AttributeText(rpBufferText(&values));
    sh_stringbuffer_delete(&values);
    // args_ only borrows this pointer. It is cleared again after AppendEvents, because the string
    // ends with this block while args_ lives on.
    args_.s = both.c_str();
    // Carries the two values for the attribute form of the events; the template form gets them
    // through args_.s.
    std::u16string extra =
        u" checkvalue=\"" + AttributeText(onValue) + u"\" uncheckvalue=\"" + AttributeText(offValue) + u"\"";
    if (webContext) extra += u" HIDEFOCUS ";
    AppendEvents(&events, u"InputEventsCheckbox", extra, c);
    args_.s = nullptr;
    if (s->shareDataRendering) w->ExpandTemplateSection(template_, u"CellControlId", &args_, &cellId);
  }
  const std::u16string appended = attr_text(instance_, c->htmlAppendedHtml);
  // Set before the span is opened, so that both the span and the box see the changed alignment.
  if (style) style->hAlign = 0;
  const bool wrapped = s->positioned != 0;
  const bool layered = OpenLayeredForm(style, wrapped);
  std::uint16_t tab = 0;
  std::int32_t readOnly = 0;
  ButtonState(style, readOnlyArgument, &tab, &readOnly);
  sh_stringbuffer disabled{};
  // By now args_.s is null again, so the read-only section is expanded without the two values.
  if (script && readOnly && s->readOnlyEvents) ReadOnlyEvents(&disabled, events, u"ReadOnlyCheckboxEvents");
  const std::u16string label = box && box->text ? box->text : u"";
  const std::u16string name = GetObjectName(c, -1);
  const char16_t* ev = events.length ? events.text : u"";
  const char16_t* off = disabled.length ? disabled.text : nullptr;
  const char16_t* id = cellId.length ? cellId.text : nullptr;
  const bool left = bit(c->editStyle, 31);
  if (left && !label.empty()) w->WriteText(label.c_str(), 0, 0);
  // The cell's own text is sent as the box's value, so one that is neither on nor off isn't
  // replaced just by writing the page.
  w->WriteCheckBox(name.c_str(), cell.c_str(), on, ev, tab, readOnly, appended.empty() ? nullptr : appended.c_str(), id,
                   off, nullptr);
  if (!left && !label.empty()) w->WriteText(label.c_str(), 0, 0);
  CloseLayeredForm(layered, wrapped);
  w->WriteLineEnd();
  sh_stringbuffer_delete(&events);
  sh_stringbuffer_delete(&cellId);
  sh_stringbuffer_delete(&disabled);
}
