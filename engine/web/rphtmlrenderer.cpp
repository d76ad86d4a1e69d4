/*
 * Builds the frame of a report's HTML page and the pieces that fill it: row scripts, event
 * attributes, band and object names, colours and visibility tests. SetInstance binds the data,
 * GetRowRange picks the rows, BeginDocument opens the wrapper and form, and EndDocument closes
 * them and writes the page, after which FinishPage appends the text gathered in afterPage_. The
 * current row is shared state: BeginRow stores it, and names, event attributes and object text are
 * built from it, so BeginRow has to come first for a row. Client script comes from a template
 * resource whose sections are expanded with arguments such as the row, region and group level.
 */
#include "engine/web/rphtmlrenderer.h"

#include <cstdio>
#include <cstring>

#include "base/containers/shsort.h"
#include "base/memory/kvstg.h"
#include "base/runtime_env/runtime_env.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/expr/rpattr.h"
#include "engine/instance/rpinstance.h"
#include "engine/web/rphtmltags.h"
#include "platform/gdi/syscolor.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace {

// The host environment whose drop-down boxes are always as high as their list.
constexpr std::uint32_t kListHeightEnvironment = 0x40000;

// Going through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes U+00E9,
// not U+FFE9.
std::u16string widen(const char* text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

std::u16string decimal(std::int32_t v) {
  // The longest value, -2147483648, needs 11 characters and a terminator, so 16 is enough.
  char text[16];
  std::snprintf(text, sizeof text, "%d", v);
  return widen(text);
}

void put(sh_stringbuffer* b, const std::u16string& text) { sh_stringbuffer_appendstring(b, text.c_str()); }

}  // namespace

// Takes ownership of the settings, which must come from new because the destructor deletes them.
// Null is accepted here; SetInstance then creates a set.
RPHTMLRenderer::RPHTMLRenderer(RPHTMLGenArgs* settings)
    : thinBorders(rpModule().htmlThinBorder), settings_(settings), template_(rpClientScriptTemplate()), args_(settings) {}

RPHTMLRenderer::~RPHTMLRenderer() {
  sh_stringbuffer_delete(&afterPage_);
  sh_stringbuffer_delete(&resources_);
  delete settings_;
}

void RPHTMLRenderer::SetInstance(RPInstance* instance) {
  instance_ = instance;
  report_ = instance ? instance->report : nullptr;
  // Settings passed to the constructor are kept. When new ones are made, args_ has to be pointed
  // at them too, since it was built with the null pointer.
  if (!settings_) {
    settings_ = new RPHTMLGenArgs(instance);
    args_.SetGenArgs(settings_);
  }
  formName_ = (settings_ ? settings_->objectName : std::u16string(u"Default")) + u"_dataForm";
}

// Yields a half-open range: end is one past the last row. The step is the number of rows that
// share one detail band, at least 1. The result is also kept in first_ and end_.
void RPHTMLRenderer::GetRowRange(std::int32_t* first, std::int32_t* end, std::int32_t* step) {
  RPInstance* r = instance_;
  const std::int32_t perDetail = r && r->rowsPerDetail > 0 ? r->rowsPerDetail : 1;
  const std::int32_t count = r && r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  *step = perDetail;
  RPHTMLGenArgs* s = settings_;
  // Paged web report. With one row per detail, a page size of 10 and a first row of 20, the range
  // is 20 to 30; if the buffer holds 25 rows, the end is cut to 25. With processing 2 and several
  // rows per detail, a page covers a single detail, so 3 rows per detail gives 20 to 23.
  if (s && s->webReport && s->pageSize > 0) {
    *first = s->pageFirstRow;
    *end = r->processing == 2 && perDetail > 1 ? *first + perDetail : *first + perDetail * s->pageSize;
    if (*end > count) *end = count;
  } else if (s && s->inputForm && s->firstRow != -1) {
    *first = s->firstRow;
    *end = s->endRow == -1 ? count : s->endRow;
  } else {
    *first = 0;
    *end = count;
  }
  first_ = *first;
  end_ = *end;
}

void RPHTMLRenderer::BeginDocument() {
  RPHTML32* w = Writer();
  if (!w || !settings_) return;
  if (settings_->webReport) {
    // No row is current until BeginRow runs, so anything written before that sees -1.
    currentRow_ = -1;
    if (settings_->clientCallbackable)
      w->AddBefore((u"<DIV ID=\"" + settings_->objectName + u"\" >\r\n").c_str(), 1);
    if (settings_->generateScript) {
      WriteClientScript();
      if (settings_->rowFocusIndicator) WriteRowFocusIndicator();
    }
    // The form gets no action and its submit handler returns false, so the browser does not post
    // it by itself. EndDocument repeats the same tests to close what was opened here, so the
    // conditions in both must change together.
    if (!settings_->fourGLWeb)
      w->WriteFormStart(formName_.c_str(), u"", u"", u" onSubmit=\"{return false;}\"");
  } else if (!settings_->formAction.empty()) {
    w->WriteFormStart(u"", u"POST", settings_->formAction.c_str(), nullptr);
  }
}

void RPHTMLRenderer::WriteRowFocusIndicator() {
  RPHTML32* w = Writer();
  RPHTMLGenArgs* s = settings_;
  RPInstance* r = instance_;
  if (!w || !s || !r || !s->webReport || !s->html40 || !s->generateScript || !s->rowFocusIndicator) return;
  // Focus kind 1 is drawn as separate elements, one for each side that rpRowFocusSides returns.
  // Other kinds use a picture inside a wrapper that starts hidden. The ids begin with the object
  // name, which keeps several reports on one page apart.
  if (r->focusKind == 1) {
    for (const RPRowFocusSide& side : rpRowFocusSides(s->objectName)) {
      w->WriteDivStart(side.style.c_str(), nullptr, side.id.c_str());
      w->WriteDivEnd();
    }
    return;
  }
  w->WriteDivStart(u" style=\"POSITION:absolute;height:2in;width:32px;LEFT:0px; TOP:0px; OVERFLOW: hidden; "
                   u"VISIBILITY: hidden;\"",
                   nullptr, (s->objectName + u"_rowfocusindicator_wrapper").c_str());
  const std::u16string attributes =
      u" id=\"" + s->objectName + u"_rowfocusindicator\" style=\"POSITION:absolute; LEFT:0px; TOP:0px;\"";
  w->WriteImage(r->focusPicture ? r->focusPicture : u"", u"Focus", -1, -1, attributes.c_str(), nullptr, 1);
  w->WriteLineEnd();
  w->WriteDivEnd();
}

// Makes the row current and, for a web report, writes the script that describes it. A nonzero
// outer value still updates the state but writes no script.
void RPHTMLRenderer::BeginRow(std::int32_t row, std::int32_t outer) {
  const std::int32_t count = instance_ && instance_->dataTable ? instance_->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  // An empty buffer is still rendered with row 0; it is recorded as -1 so that no script is
  // written for a row that does not exist.
  currentRow_ = row == 0 && count == 0 ? -1 : row;
  outer_ = outer;
  RPHTML32* w = Writer();
  if (outer || !w || !WebReport() || currentRow_ < 0) return;
  RPDataTable* t = instance_->dataTable;
  RPDataBuffer* rows = t ? t->BufferById(RP_BUFFER_PRIMARY) : nullptr;
  sh_stringbuffer work{};
  bool rowObject = false;
  // A slave that shares its data leaves out the row creation, except in query mode, where it
  // writes its own.
  const bool slave = settings_->shareDataRendering && settings_->shareDataRenderingAsSlave &&
                     !(instance_->stateFlags & RP_STATE_QUERYMODE);
  if (settings_->inputForm && !slave) {
    WriteRowCreation(&work, t, currentRow_, rows);
    // The second writer needs to know whether the first one produced anything, so this order
    // matters and the length is tested before more text is added.
    rowObject = work.length != 0;
  }
  if (settings_->clientScriptable) WriteRowInfoCreation(&work, t, currentRow_, rows, rowObject);
  if (work.length) {
    w->WriteScriptStart(u"JavaScript", nullptr);
    w->WriteScriptText(rpBufferText(&work).c_str());
    w->WriteScriptEnd();
  }
  sh_stringbuffer_delete(&work);
}

// Maps a band to the region code used in event attributes: 0 detail, 1 header, background or
// foreground, 2 footer, 3 summary, 4 group header, 5 group trailer. A null or unknown band also
// gives 5. The level is written for group bands alone, so callers preset it, here to -1. The
// header band of the second group gives region 4, level 1.
void rpBandRegion(const RPInstance* r, const RPBandDef* band, std::int32_t* region, std::int32_t* level) {
  *region = 5;
  if (!r || !band) return;
  if (band == r->detail) {
    *region = 0;
    return;
  }
  // Headers form a linked list, and any one of them counts as the header region.
  for (const RPBandDef* h = r->header; h; h = h->next)
    if (h == band) {
      *region = 1;
      return;
    }
  if (band == r->background || band == r->foreground) *region = 1;
  else if (band == r->footer) *region = 2;
  else if (band == r->summary) *region = 3;
  else {
    std::int32_t index = 0;
    for (const RPGroupDef* g = r->groups; g; g = g->next, ++index) {
      if (g->headerBand == band || g->trailerBand == band) {
        *region = g->headerBand == band ? 4 : 5;
        *level = index;
        return;
      }
    }
  }
}

void RPHTMLRenderer::GetBandRegion(RPBandDef* band, std::int32_t* region, std::int32_t* level) {
  rpBandRegion(instance_, band, region, level);
}

void RPHTMLRenderer::WriteRegionEvents(sh_stringbuffer* buffer, RPBandDef* band) {
  RPHTML32* w = Writer();
  if (!w || !settings_ || !settings_->generateScript) return;
  // Reset comes before the region and level are stored, as the argument set is reused from one
  // band or object to the next.
  args_.Reset(currentRow_, -1, u"rowpane");
  std::int32_t region = 0, level = -1;
  GetBandRegion(band, &region, &level);
  args_.numbers[1] = region;
  args_.numbers[2] = level;
  // With the dynamic hook on IE, the element carries plain attributes in place of handlers
  // expanded from the template. The text goes inside an open tag, hence the leading space. A
  // drop-down page gets neither attributes nor handlers for its bands.
  if (settings_->dynamicEventHook && settings_->isIE) {
    if (settings_->dropDownPage) return;
    put(buffer, u" rowno=" + decimal(currentRow_) + u" bandid=" + decimal(region) + u" grouplevel=" + decimal(level));
    return;
  }
  w->ExpandTemplateSection(template_, u"RegionEvents", &args_, buffer);
  if (settings_->doubleClickedEvent) w->ExpandTemplateSection(template_, u"DoubleClickedEvent", &args_, buffer);
  if (settings_->rButtonDownEvent) w->ExpandTemplateSection(template_, u"RButtonDownEvent", &args_, buffer);
}

void RPHTMLRenderer::WriteObjectEvents(sh_stringbuffer* buffer, RPObjectDef* object) {
  RPHTML32* w = Writer();
  if (!w || !settings_ || !settings_->webReport || !settings_->generateScript || !IsObjectVisible(object)) return;
  // The name ends in the current row for objects of the detail band, so it has to be built after
  // BeginRow.
  const std::u16string name = GetObjectName(object, -1);
  args_.Reset(currentRow_, -1, name.c_str());
  std::int32_t region = 0, level = -1;
  GetBandRegion(object->band, &region, &level);
  args_.numbers[1] = region;
  args_.numbers[2] = level;
  if (settings_->dynamicEventHook && settings_->isIE) {
    put(buffer, u" rowno=" + decimal(currentRow_) + u" gobname=\"" + name + u"\" bandid=" + decimal(region) +
                    u" grouplevel=" + decimal(level));
  } else {
    w->ExpandTemplateSection(template_, u"TextEvents", &args_, buffer);
    if (settings_->doubleClickedEvent) w->ExpandTemplateSection(template_, u"DoubleClickedEvent", &args_, buffer);
    if (settings_->rButtonDownEvent) w->ExpandTemplateSection(template_, u"RButtonDownEvent", &args_, buffer);
  }
  // The object's tag is evaluated and appended as it stands, after a space, so it can add
  // attributes of its own to the element.
  if (object->tag) {
    const char16_t* tag = rpEvalStringAttr(instance_, object->tag);
    if (tag && tag[0]) {
      sh_stringbuffer_appendchar(buffer, u' ');
      sh_stringbuffer_appendstring(buffer, tag);
    }
  }
}

// Fills in the band's background and returns whether the row is shown as selected, in which case
// the band takes the system highlight colour.
bool RPHTMLRenderer::BandRowStyle(RPBandDef* band, std::int32_t row, RPHTMLStyle* style) {
  RPInstance* r = instance_;
  if (!r || !band || !style) return false;
  // A band without a background expression is white. The bit 0x20000000 marks a colour as
  // transparent, and a band of zero height is treated the same way.
  const std::uint32_t color =
      band->backgroundValues[1] ? static_cast<std::uint32_t>(rpEvalLongAttr(r, band->backgroundValues[1])) : 0xFFFFFFu;
  if (band->height == 0 || (color & 0x20000000u)) style->transparent = 1;
  else style->backColor = color;
  // Rows count from 0 here but from 1 in IsSelected, so row 4 is asked for as 5. Selection is not
  // shown when several rows share one detail band, since the highlight would cover them all.
  const bool selected = band == r->detail && band->height != 0 && r->rowsPerDetail <= 1 && WebReport() && r->report &&
                        r->report->IsSelected(row + 1) > 0;
  if (selected) {
    style->backColor = kvp::gdi::get_sys_color(kvp::COLOR_HIGHLIGHT);
    // The flag may have been set just above for a transparent band and would otherwise remain set
    // next to the highlight colour.
    style->transparent = 0;
  }
  return selected;
}

void RPHTMLRenderer::HighlightObject(RPObjectDef* object, RPHTMLStyle* style) {
  if (!object || !style) return;
  // Columns whose edit style has either bit of 0x12 keep their own colours even in a selected row.
  if (object->kind == RP_GOB_COLUMN && (static_cast<RPColumnDef*>(object)->editStyle & 0x12u)) return;
  style->textColor = kvp::gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT);
  style->backColor = kvp::gdi::get_sys_color(kvp::COLOR_HIGHLIGHT);
  style->transparent = 0;
}

void RPHTMLRenderer::EndDocument(sh_stringbuffer* output) {
  RPHTML32* w = Writer();
  if (!w || !settings_) return;
  if (settings_->webReport) {
    // The form is closed before the surrounding DIV, the reverse of the order in which
    // BeginDocument opens them.
    if (!settings_->fourGLWeb) w->WriteFormEnd();
    if (settings_->clientCallbackable) w->AddAfter(u"</DIV>\r\n", 0);
    if (settings_->generateScript) WriteControlCompletion();
  } else if (!settings_->formAction.empty()) {
    w->WriteFormEnd();
  }
  w->WritePage(output);
}

void RPHTMLRenderer::FinishPage(sh_stringbuffer* output) {
  if (!output) return;
  // The drop-down calendar of the page's edit masks, once.
  RPHTMLGenArgs* s = settings_;
  // The calendar frame is needed only if a date edit mask was written and the matching script
  // section is on the page. It goes into afterPage_, so it lands behind the page text.
  if (s && s->webReport && calendarWritten_ && s->html40 && s->inputForm && s->generateScript &&
      includedSections_.count(u"DatetimeManagement"))
    if (RPHTML32* w = Writer()) w->WriteCalendarFrame(&afterPage_, s->objectName.c_str());
  if (afterPage_.length) sh_stringbuffer_appendbuffer(output, &afterPage_);
}

bool RPHTMLRenderer::IsObjectKindWritten(RPObjectDef* object) {
  if (!object) return false;
  switch (object->kind) {
    case RP_GOB_BITMAP:
    case RP_GOB_COLUMN:
    case RP_GOB_COMPUTE:
    case RP_GOB_TEXT:
    case RP_GOB_RECTANGLE:
    case RP_GOB_GROUPBOX: return true;
    case RP_GOB_GRAPH: return settings_ && settings_->renderGraph;
    // Buttons are left out in print preview.
    case RP_GOB_BUTTON: return !(instance_ && (instance_->stateFlags & RP_STATE_PRINT_PREVIEW));
    case RP_GOB_LINE: return false;  // the table layouts have no line lists
    case RP_GOB_ELLIPSE:
    case RP_GOB_ROUNDRECTANGLE:
    case RP_GOB_TABLEBLOB:
    case RP_GOB_CROSSTAB:
    case RP_GOB_REPORT:
    case RP_GOB_OLE:
    case RP_GOB_INKPIC: return false;
    default: return true;
  }
}

// The kind is tested first, so the visible expression is not evaluated for objects that are never
// written, and a null object is simply not visible. An object without such an expression is
// visible.
bool RPHTMLRenderer::IsObjectVisible(RPObjectDef* object) {
  if (!IsObjectKindWritten(object)) return false;
  return !object->visible || rpEvalBoolAttr(instance_, object->visible) != 0;
}

void RPHTMLRenderer::RenderVisibleObject(RPObjectDef* object) {
  RPHTML32* w = Writer();
  if (!object) {
    // An empty cell keeps its height.
    if (w) w->WriteMarkup(u"&nbsp;");
    return;
  }
  // An object that exists but is hidden writes nothing, not even the space that a missing one
  // gets.
  if (IsObjectVisible(object)) RenderObject(object);
}

// Runs the full style computation for the current row and keeps just the text; the style is
// discarded.
std::u16string RPHTMLRenderer::ObjectText(RPObjectDef* object) {
  RPHTMLStyle style;
  HTMLStyleInit(&style);
  std::u16string text;
  FillObjectStyle(object, &style, &text, currentRow_, 0, 0);
  return text;
}

// Element name of a band, empty if the band is not part of the report. Detail and group bands
// carry the row, the others occur under one name. Group levels start at 1 here, while rpBandRegion
// counts from 0: the header of the second group at row 12 ends in _groupheader2_12.
std::u16string RPHTMLRenderer::GetBandName(RPBandDef* band, std::int32_t row) {
  RPInstance* r = instance_;
  const std::u16string& n = settings_ ? settings_->objectName : std::u16string();
  if (!r || !band) return {};
  if (band == r->detail) return n + u"_detail_" + decimal(row);
  for (RPBandDef* h = r->header; h; h = h->next)
    if (h == band) return h->headerIndex >= 1 ? n + u"_header" + decimal(h->headerIndex) : n + u"_header";
  if (band == r->footer) return n + u"_footer";
  if (band == r->summary) return n + u"_summary";
  if (band == r->background) return n + u"_background";
  if (band == r->foreground) return n + u"_foreground";
  std::int32_t level = 1;
  for (RPGroupDef* g = r->groups; g; g = g->next, ++level) {
    if (g->headerBand == band) return n + u"_groupheader" + decimal(level) + u"_" + decimal(row);
    if (g->trailerBand == band) return n + u"_grouptrailer" + decimal(level) + u"_" + decimal(row);
  }
  return {};
}

// Detail objects get the row appended, with the index before it if one is given: name x, index 2,
// row 5 gives x_2_5, and index -1 gives x_5. An object without a name draws a new sequence number
// on every call, so keep the returned string if the same name is needed twice.
std::u16string RPHTMLRenderer::GetObjectName(RPObjectDef* object, std::int32_t index) {
  if (!object) return {};
  const std::u16string name =
      object->name ? std::u16string(object->name) : u"no_name_" + decimal(static_cast<std::int32_t>(sh_get_next_sequence_number()));
  if (instance_ && object->band == instance_->detail) {
    if (index >= 0) return name + u"_" + decimal(index) + u"_" + decimal(currentRow_);
    return name + u"_" + decimal(currentRow_);
  }
  return name;
}

std::u16string RPHTMLRenderer::GetRowpaneName() {
  return (settings_ ? settings_->objectName : std::u16string()) + u"_rowpane";
}

// ---------------------------------------------------------------- the client-script template

const char16_t* rpClientScriptTemplate() {
  // The initializer of a function-local static runs once, even with several threads, and the copy
  // stays allocated for the life of the process. A missing resource is remembered as null and not
  // looked up again.
  static const char16_t* text = [] {
    std::size_t size = 0;
    const kvp::HMODULE module = kvp::kernel::module_of(reinterpret_cast<const void*>(&rpClientScriptTemplate));
    const void* data = kvp::res::find_resource(module, u"TEMPLATE", reinterpret_cast<const char16_t*>(std::uintptr_t{400}),
                                               &size);
    if (!data || size < 2) return static_cast<const char16_t*>(nullptr);
    // The stored text has no terminator: a copy ends it.
    const std::size_t units = size / 2;
    auto* copy = new char16_t[units + 1];
    std::memcpy(copy, data, units * 2);
    copy[units] = 0;
    // A leading byte order mark is skipped so that it does not become part of the template text.
    return static_cast<const char16_t*>(copy[0] == 0xFEFF ? copy + 1 : copy);
  }();
  return text;
}

// Writes a drop-down as two hidden elements, an empty iframe and a div that holds the child
// report's HTML. Both ids are built from prefix and name. The script texts go into the page and,
// if a script buffer is given, into that buffer as well.
void RPHTMLRenderer::WriteDropDownFrame(sh_stringbuffer* out, const char16_t* childText, sh_stringbuffer* script,
                                        const char16_t* prefix, const char16_t* name, std::int32_t width,
                                        std::int32_t height, std::int32_t dropDownHeight, std::int32_t rowOffset,
                                        RPWebGenArgs* page) {
  RPHTML32* w = Writer();
  if (!w || !out) return;
  const std::u16string id = std::u16string(prefix ? prefix : u"") + u"_" + (name ? name : u"");
  sh_stringbuffer_appendstring(out, (u"<iframe src=\"javascript:false;\" id=\"" + id + u"_frame\" ").c_str());
  sh_stringbuffer_appendstring(out, u"marginheight=\"0\" marginwidth=\"0\" noresize frameborder=\"0\" scrolling=\"no\" "
                                    u"style=\"position:absolute;display:none;\"></iframe>\r\n");
  const std::int32_t selected = report_ ? report_->GetSelectedRow(0) : 0;
  sh_stringbuffer_appendstring(out, (u"<div id=\"" + id + u"_ddrp\" ").c_str());
  rpAppendFormat(out, "selected=\"%d\" ", selected);
  // The box is the drop-down's height and a border, but never higher than
  // the list; without a height of its own (and in the environment that
  // always asks for it) it is the list's.
  if (KV_RT_GetEnvironment() == kListHeightEnvironment) dropDownHeight = height;
  // With a list height of 300, a drop-down height of 100 gives a box of 120, while 290 would give
  // 310 and is held to 300. A height of 0 gives 300.
  std::int32_t boxHeight = dropDownHeight + 20;
  if (dropDownHeight <= 0 || boxHeight >= height) boxHeight = height;
  const std::int32_t unit = instance_ ? instance_->units : 0;
  char16_t length[32];
  sh_stringbuffer_appendstring(out, u"style=\"position:absolute;display:none;width:");
  sh_stringbuffer_appendstring(out, FormatHTMLLength(width, unit, length));
  sh_stringbuffer_appendstring(out, u";height:");
  sh_stringbuffer_appendstring(out, FormatHTMLLength(boxHeight, unit, length));
  sh_stringbuffer_appendstring(out, u";z-index:32767;border:1px solid black;overflow:auto;background-color:");
  const std::uint32_t back = instance_ ? static_cast<std::uint32_t>(instance_->back.color) : 0xFFFFFFu;
  char16_t color[32];
  // A colour with any bit of 0x7F000000 set is no plain RGB value, so white is used instead.
  sh_stringbuffer_appendstring(out, back & 0x7F000000u ? u"#FFFFFF" : w->FormatColor(back, color));
  sh_stringbuffer_appendstring(out, u";\" ");
  // A local argument set leaves args_ untouched and lets the expansion use the settings of the
  // enclosing page when those are passed.
  RPHTMLTemplateArgs args(page ? page : settings_);
  args.Reset(-1, -1, name);
  const std::int32_t rows = instance_ && instance_->dataTable ? instance_->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  // A row offset of 1 or more is passed on as given; otherwise the number of rows in the buffer
  // takes its place.
  args.numbers[0] = rowOffset >= 1 ? rowOffset : rows;
  w->ExpandTemplateSection(template_, u"InputEventsDDRP", &args, out);
  sh_stringbuffer_appendstring(out, u">\r\n<script language=\"JavaScript\">\r\n");
  sh_stringbuffer frame{};
  w->ExpandTemplateSection(template_, u"DropDownRPFrame", &args, &frame);
  if (frame.length) sh_stringbuffer_appendstring(out, frame.text);
  sh_stringbuffer_appendstring(out, u"\r\n</script>\r\n");
  if (script) {
    if (frame.length) sh_stringbuffer_appendstring(script, frame.text);
    sh_stringbuffer_appendstring(script, u"\r\n");
  }
  sh_stringbuffer_delete(&frame);
  if (childText) sh_stringbuffer_appendstring(out, childText);
  sh_stringbuffer_appendstring(out, u"</div>");
  // The hook call comes after the div is closed, so the child's elements already exist when the
  // script runs.
  if (settings_->dynamicEventHook && settings_->isIE) {
    const std::u16string hook = std::u16string(prefix ? prefix : u"") + u".hookElementsEvent();";
    sh_stringbuffer_appendstring(out, (u"<script language=\"JavaScript\">\r\n" + hook + u"\r\n</script>").c_str());
    if (script) sh_stringbuffer_appendstring(script, (hook + u"\r\n").c_str());
  }
  sh_stringbuffer_appendstring(out, u"\r\n");
}
