// Column objects in a generated page: static text (with its link), or the
// form control of the column's edit style with the client events that keep
// the page's row objects in step with what the user types.
#include <cstdio>

#include "base/memory/kvstg.h"
#include "engine/data/rpdatatable.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/rpattr.h"
#include "engine/instance/rpinstance.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmltags.h"

namespace {

std::u16string attr_text(RPInstance* r, RPAttrValue* attr) {
  if (!attr) return {};
  const char16_t* t = rpEvalStringAttr(r, attr);
  return t ? std::u16string(t) : std::u16string();
}

bool bit(std::uint32_t word, int n) { return (word >> n) & 1u; }

// Whether the column's edit style asks for a value.
bool required(std::uint32_t k) {
  switch (k & RP_EDIT_STYLE_MASK) {
    case RP_EDIT_EDIT:
    case RP_EDIT_INKEDIT: return bit(k, 19);
    case RP_EDIT_RICHEDIT: return bit(k, 24) || bit(k, 19);
    case RP_EDIT_DDRP:
    case RP_EDIT_DDLB: return bit(k, 22);
    case RP_EDIT_EDITMASK: return bit(k, 31);
    default: return false;
  }
}

}  // namespace

bool RPHTMLRenderer::HookForm() const {
  return settings_ && settings_->dynamicEventHook && !settings_->dropDownPage && settings_->isIE;
}

void RPHTMLRenderer::AppendEvents(sh_stringbuffer* events, const char16_t* section, const std::u16string& hookExtra,
                                  RPColumnDef* column) {
  RPHTML32* w = Writer();
  if (!w) return;
  if (HookForm()) {
    rpAppendFormat(events, " rowno=%d", currentRow_);
    if (column) rpAppendFormat(events, " colno=%d", column->column);
    sh_stringbuffer_appendstring(events, u" gobname=\"");
    sh_stringbuffer_appendstring(events, args_.g && std::u16string_view(args_.g) != u"no_name" ? args_.g : u"");
    sh_stringbuffer_appendchar(events, u'"');
    sh_stringbuffer_appendstring(events, hookExtra.c_str());
    rpAppendFormat(events, " bandid=%d grouplevel=%d", args_.numbers[1], args_.numbers[2]);
    if (column && column->tabSequence != RP_COLUMN_NO_TAB) rpAppendFormat(events, " tabseq=%d", column->tabSequence);
    return;
  }
  w->ExpandTemplateSection(template_, section, &args_, events);
  if (settings_->doubleClickedEvent) w->ExpandTemplateSection(template_, u"DoubleClickedEvent", &args_, events);
  if (settings_->rButtonDownEvent) w->ExpandTemplateSection(template_, u"RButtonDownEvent", &args_, events);
}

void RPHTMLRenderer::WriteColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  auto* c = static_cast<RPColumnDef*>(object);
  RPHTMLGenArgs* s = settings_;
  if (!c || !s) return;
  const std::uint32_t k = c->editStyle;
  const std::uint32_t kind = k & RP_EDIT_STYLE_MASK;
  const bool picture = (c->columnFlags & RP_COLFLAG_BITMAPNAME) != 0;
  if (style && (c->flags & 0x10)) style->rightToLeft = 1;
  if (!s->inputForm) {
    if (style) style->readOnly = 1;
    WriteTextElement(object, style, text, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
    return;
  }
  const bool readOnly = style && style->readOnly;
  const std::int32_t tab = style ? style->tabIndex : -1;
  bool editable = true;
  if (readOnly || tab == RP_COLUMN_NO_TAB) {
    const bool level4 = s->isNetscape ? s->browserVersion >= 5 : s->scriptLevel4 != 0;
    const bool linked = (c->html && c->html->link) || (c->htmlValueIsHtml && rpEvalLongAttr(instance_, c->htmlValueIsHtml));
    editable = level4 && !linked;
  }
  if (!picture && editable && (kind == RP_EDIT_EDIT || kind == RP_EDIT_INKEDIT || kind == RP_EDIT_EDITMASK)) {
    WriteEditControl(c, style, text, kind);
    return;
  }
  WriteTextElement(object, style, text, c->html, c->htmlValueIsHtml, c->htmlAppendedHtml, 0);
}

void RPHTMLRenderer::WriteEditColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  WriteEditControl(static_cast<RPColumnDef*>(object), style, text, RP_EDIT_EDIT);
}
void RPHTMLRenderer::WriteEditMaskColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  WriteEditControl(static_cast<RPColumnDef*>(object), style, text, RP_EDIT_EDITMASK);
}
void RPHTMLRenderer::WriteInkEditColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
  WriteEditControl(static_cast<RPColumnDef*>(object), style, text, RP_EDIT_INKEDIT);
}

void RPHTMLRenderer::WriteEditControl(RPColumnDef* c, RPHTMLStyle* style, const char16_t* text, std::uint32_t kind) {
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  if (!w || !s || !c) return;
  const std::uint32_t k = c->editStyle;
  const bool mask = kind == RP_EDIT_EDITMASK;
  const std::int32_t size = style && style->charWidth > 0 && style->width > 0 ? style->width / style->charWidth : 0;
  const std::u16string name = GetObjectName(c, -1);
  sh_stringbuffer events{}, cellId{};
  if (WebReport() && s->generateScript) {
    args_.Reset(currentRow_, c->column, c->name, c->rowInDetail);
    const bool autoSelect = mask || bit(k, 29);
    args_.autoSelect = autoSelect;
    args_.switches[0] = required(k);
    args_.numbers[0] = mask ? -1 : bit(k, 31) ? 1 : bit(k, 30) ? 2 : -1;
    args_.switches[1] = mask ? 0 : bit(k, 20);
    std::int32_t focus = 0;
    if (kind == RP_EDIT_EDIT && c->styleRecord) focus = static_cast<RPEditRecord*>(c->styleRecord)->focusRectangle;
    if (kind == RP_EDIT_EDITMASK && c->styleRecord) focus = static_cast<RPEditMaskRecord*>(c->styleRecord)->focusRectangle;
    if (kind == RP_EDIT_INKEDIT && c->styleRecord)
      focus = (static_cast<RPInkEditRecord*>(c->styleRecord)->flags & RP_INKEDIT_FOCUSRECT) != 0;
    args_.switches[2] = focus != 0;
    const bool calendar = mask && bit(k, 25);
    args_.switches[3] = calendar;
    if (calendar) calendarWritten_ = 1;
    std::int32_t region = 0, level = -1;
    GetBandRegion(c->band, &region, &level);
    args_.numbers[1] = region;
    args_.numbers[2] = level;
    const bool keyPress = rpModule().htmlGenOnKeyPress != 0;
    std::u16string extra;
    if (autoSelect) extra += u" autoselect=1";
    if (mask) {
      if (calendar) extra += u" iscalendar=1";
    } else if (keyPress) {
      char text[32];
      std::snprintf(text, sizeof text, " casetype=%d", args_.numbers[0]);
      for (const char* p = text; *p; ++p) extra += static_cast<char16_t>(*p);
    }
    const char16_t* section = mask ? (calendar ? u"InputEventsCalendar" : u"InputEvents")
                                   : (keyPress ? u"InputEventsEdit" : u"InputEvents");
    AppendEvents(&events, section, extra, c);
    if (s->shareDataRendering) w->ExpandTemplateSection(template_, u"CellControlId", &args_, &cellId);
  }
  if (style && s->controlDisable) style->enabled = 0;
  const std::u16string appended = attr_text(instance_, c->htmlAppendedHtml);
  const char16_t* more = appended.empty() ? nullptr : appended.c_str();
  const char16_t* id = cellId.length ? cellId.text : nullptr;
  const char16_t* ev = events.length ? events.text : u"";
  const bool layered = s->positioned && s->isNetscape && s->browserVersion < 6;
  if (layered) {
    w->WriteSpanStart(nullptr, style, nullptr, nullptr);
    w->WriteFormStart(formName_.c_str(), u"", u"", nullptr);
  }
  const bool multiLine = style && style->multiLine && !mask;
  if (!multiLine) {
    if (kind == RP_EDIT_EDIT && bit(k, 28)) {
      // A password's value never goes into the page.
      w->WritePasswordInput(name.c_str(), size, c->limit, nullptr, ev, style, more, id);
    } else {
      const std::int32_t readOnly = instance_ && (instance_->stateFlags & RP_STATE_READONLY) ? 1 : 0;
      w->WriteTextInput(name.c_str(), size, c->limit, text, ev, style, readOnly, more, id);
    }
  } else {
    std::int32_t wrap = 1;
    if (kind == RP_EDIT_EDIT) {
      if (!(c->flags & 0x800) && style->overflow == 6)
        style->overflow = bit(k, 24) && bit(k, 25) ? 1 : bit(k, 24) ? 5 : bit(k, 25) ? 4 : 2;
      wrap = !bit(k, 27) && !bit(k, 25);
    } else {
      if (!(c->flags & 0x800) && style->overflow == 6) style->overflow = 2;
      wrap = !bit(k, 27);
    }
    w->WriteTextAreaStart(name.c_str(), style->textLines, -1, wrap, ev, style, more, id);
    w->WriteText(text, 1, 0);
    w->WriteTextAreaEnd();
  }
  if (layered) {
    w->WriteFormEnd();
    if (s->generateScript) WriteLayerFormControl();
    w->WriteSpanEnd();
  }
  sh_stringbuffer_delete(&events);
  sh_stringbuffer_delete(&cellId);
}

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
      args_.Reset(currentRow_, column ? static_cast<RPColumnDef*>(object)->column : -1, object->name, 0);
      std::int32_t region = 0, level = -1;
      GetBandRegion(object->band, &region, &level);
      args_.numbers[1] = region;
      args_.numbers[2] = level;
      AppendEvents(&events, u"TextEvents", std::u16string(), nullptr);
    }
    w->WriteSpanStart(events.length ? events.text : nullptr, style, appended.empty() ? nullptr : appended.c_str(),
                      nullptr);
    sh_stringbuffer_delete(&events);
  }
  bool anchor = false;
  if (link && link->link) {
    std::u16string href = attr_text(instance_, link->link);
    if (!href.empty()) {
      const bool hadQuery = href.find(u'?') != std::u16string::npos;
      if (link->count > 0) {
        if (!hadQuery) href += u'?';
        sh_stringbuffer b{};
        WriteURLArguments(&b, link, !hadQuery);
        href += rpBufferText(&b);
        sh_stringbuffer_delete(&b);
      }
      const std::u16string target = attr_text(instance_, link->linkTarget);
      w->WriteAnchor(GetObjectName(object, -1).c_str(), href.c_str(), target.empty() ? nullptr : target.c_str(),
                     nullptr, nullptr);
      anchor = true;
    }
  }
  std::u16string value = text ? text : u"";
  if (accelerator) {
    std::u16string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] != u'&') {
        out += value[i];
      } else if (i + 1 < value.size() && value[i + 1] == u'&') {
        out += u"&amp;";
        ++i;
      } else if (value.compare(i, 6, u"&nbsp;") == 0) {
        out += u'&';
      }
    }
    value = out;
  }
  if (valueIsHtml && rpEvalLongAttr(instance_, valueIsHtml) != 0) w->WriteMarkup(value.c_str());
  else w->WriteText(value.c_str(), 0, 0);
  if (anchor) w->WriteAnchorEnd();
  if (positioned) w->WriteSpanEnd();
}

void RPHTMLRenderer::WriteURLArguments(sh_stringbuffer* b, const RPHtmlLinkBlock* link, bool first) {
  RPHTML32* w = Writer();
  if (!b || !link || !w) return;
  for (std::uint16_t i = 0; i < link->count; ++i) {
    const RPHtmlLinkPair& p = link->pairs[i];
    if (!(first && i == 0)) sh_stringbuffer_appendchar(b, u'&');
    if (p.name) sh_stringbuffer_appendstring(b, p.name);
    sh_stringbuffer_appendchar(b, u'=');
    const std::u16string value = attr_text(instance_, p.expression);
    w->AppendUrlEscaped(b, value.empty() ? u"NULL" : value.c_str());
  }
}
