#include "engine/definition/rpsynreport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rphtmltable.h"
#include "engine/definition/rpsynwrite.h"

namespace {

void no_table(RPRequestContext*, RPRowpane*) {}

RPTableWriter g_tableWriter = no_table;
KV_SEAM_REGISTER_ONE(g_tableWriterRegistration, "rpSetTableWriter", "tableWriter", g_tableWriter == no_table,
                     KV_SEAM_REAL);

void put(RPRequestContext* w, const char16_t* text) {
  const RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner ? owner->storage : w->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

[[gnu::format(printf, 2, 3)]] void putf(RPRequestContext* w, const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  put(w, std::u16string(text, text + std::strlen(text)).c_str());
}

// A text as it stands between double quotes: its quotes and tildes escaped.
void put_escaped(RPRequestContext* w, const char16_t* text) {
  char16_t* escaped = rpSynEscape(w, text);
  put(w, escaped ? escaped : u"");
  if (escaped) kvstg_fee(w->storage, escaped);
}

// name="escaped text" with the leading blank of the rowpane statement's
// pieces and a trailing blank.
void put_quoted_text(RPRequestContext* w, const char* name, const char16_t* text) {
  putf(w, " %s=\"", name);
  put_escaped(w, text);
  put(w, u"\" ");
}

const char16_t* yes_no(bool on) { return on ? u"yes" : u"no"; }

// A rich-text setting: the control's answer when the report has its
// window, else the settings record.
std::intptr_t rich_setting(RPInstance* r, std::uint32_t code, std::intptr_t stored) {
  return r->window ? rpScreen().SendControl(r, RP_RTE_SETTING, code, 0) : stored;
}

// The text of a rich-text part: from the control when there is one (part
// made current, its length and text asked), else the stored text. A new
// text in the writer's pool, or none.
char16_t* rich_part_text(RPRequestContext* w, RPInstance* r, std::uint32_t part, const char16_t* stored) {
  if (!r->window) return stored && *stored ? kvstg_strdup(w->storage, stored, w->pool) : nullptr;
  RPScreen& screen = rpScreen();
  screen.SendControl(r, part, 0, 0);
  const std::intptr_t length = screen.SendControl(r, RP_RTE_GETLENGTH, 0, 0);
  if (length <= 0 || length > 0x3FFFFFFF) return nullptr;
  const auto bytes = static_cast<std::uint32_t>((length + 1) * sizeof(char16_t));
  auto* text = static_cast<char16_t*>(kvstg_alc(w->storage, bytes, w->pool));
  if (!text) return nullptr;
  std::memset(text, 0, bytes);
  screen.SendControl(r, RP_RTE_GETTEXT, 0, reinterpret_cast<std::intptr_t>(text));
  text[length] = 0;
  return text;
}

void write_objects(RPRequestContext* w, RPBand* band) {
  for (RPGob* o = band ? band->first : nullptr; o; o = o->next) {
    if (o->definition && !(o->definition->flags & RP_GOB_STYLE_OWN)) o->WriteSyntax(w);
  }
}

void write_rowpane(RPRequestContext* w, RPInstance* r, RPRowpane* report) {
  // The print settings come from the displayed instance of a crosstab.
  RPInstance* p = w->receiving && w->receiving != r ? w->receiving : r;
  const RPBackgroundBlock& b = r->back;
  putf(w, "rowpane ( units=%d timer_interval=%ld processing=%d", r->units, static_cast<long>(r->timerInterval),
       r->processing);
  putf(w, " color=%ld brushmode=%ld transparency=%ld gradient.color=%ld gradient.transparency=%ld",
       static_cast<long>(b.color), static_cast<long>(RPRowpane::BrushModeCode(b.brushMode)),
       static_cast<long>(b.transparency), static_cast<long>(b.gradientColor),
       static_cast<long>(b.gradientTransparency));
  putf(w, " gradient.angle=%ld gradient.repetition.mode=%ld gradient.repetition.count=%ld",
       static_cast<long>(b.gradientAngle), static_cast<long>(b.gradientRepetitionMode),
       static_cast<long>(b.gradientRepetitionCount));
  putf(w, " gradient.repetition.length=%ld gradient.focus=%ld gradient.scale=%ld gradient.spread=%ld",
       static_cast<long>(b.gradientRepetitionLength), static_cast<long>(b.gradientFocus),
       static_cast<long>(b.gradientScale), static_cast<long>(b.gradientSpread));
  if (b.pictureFile) put_quoted_text(w, "picture.file", b.pictureFile);
  putf(w, " picture.mode=%ld picture.scale.x=%ld picture.scale.y=%ld picture.clip.left=%ld",
       static_cast<long>(b.pictureMode), static_cast<long>(b.pictureScaleX), static_cast<long>(b.pictureScaleY),
       static_cast<long>(b.pictureClipLeft));
  putf(w, " picture.clip.right=%ld picture.clip.top=%ld picture.clip.bottom=%ld picture.blur=%ld",
       static_cast<long>(b.pictureClipRight), static_cast<long>(b.pictureClipTop),
       static_cast<long>(b.pictureClipBottom), static_cast<long>(b.pictureBlur));
  putf(w, " picture.transparency=%ld", static_cast<long>(b.pictureTransparency));
  if (r->pointer) {
    put(w, u" ");
    rpSynPutQuoted(w, r->pointer, u"pointer");
  }
  if (p->printerName) put_quoted_text(w, "print.printername", p->printerName);
  if (p->printDocumentName) put_quoted_text(w, "print.documentname", p->printDocumentName);
  if (p->printFileName) put_quoted_text(w, "print.filename", p->printFileName);
  putf(w, " print.orientation=%d print.margin.left=%ld print.margin.right=%ld print.margin.top=%ld",
       p->printOrientation, static_cast<long>(p->marginLeft), static_cast<long>(p->marginRight),
       static_cast<long>(p->marginTop));
  putf(w, " print.margin.bottom=%ld", static_cast<long>(p->marginBottom));
  putf(w, " print.paper.size=%d print.paper.source=%d", p->printPaperSize, p->printPaperSource);
  if (p->printFlags & RP_PRINT_CANUSEDEFAULTPRINTER) put(w, u" print.canusedefaultprinter=yes");
  if (p->optionFlags & RP_OPTION_PRINT_PROMPT) put(w, u" print.prompt=yes");
  if (p->displayFlags & RP_DISPLAY_PRINT_BUTTONS) put(w, u" print.buttons=yes");
  if (p->displayFlags & RP_DISPLAY_PREVIEW_BUTTONS) put(w, u" print.preview.buttons=yes");
  if (!(p->displayFlags & RP_DISPLAY_PREVIEW_OUTLINE)) put(w, u" print.preview.outline=no");
  if (p->displayFlags & RP_DISPLAY_PRINT_BACKGROUND) put(w, u" print.background=yes");
  if (p->displayFlags & RP_DISPLAY_PREVIEW_BACKGROUND) put(w, u" print.preview.background=yes");
  if (p->printFlags & RP_PRINT_CLIPTEXT) put(w, u" print.cliptext=yes");
  if (p->printFlags & RP_PRINT_OVERRIDEPRINTJOB) put(w, u" print.overrideprintjob=yes");
  if (p->displayFlags & RP_DISPLAY_HTMLRP) put(w, u" htmlrp=yes");
  if (p->printColumns > 1)
    putf(w, " print.columns=%d print.columns.width=%ld", p->printColumns, static_cast<long>(p->printColumnsWidth));
  // The print settings that the statement accepts, each when it is not its
  // default, so that a copy of the report keeps them.
  if (p->printCopies > 1) putf(w, " print.copies=%d", p->printCopies);
  if (p->printDuplex) putf(w, " print.duplex=%d", p->printDuplex);
  if (p->printQuality) putf(w, " print.quality=%d", p->printQuality);
  if (p->printColor) putf(w, " print.color=%d", p->printColor);
  if (p->printScale) putf(w, " print.scale=%d", p->printScale);
  if (p->printRangeInclude) putf(w, " print.page.rangeinclude=%d", p->printRangeInclude);
  if (!(p->optionFlags & RP_OPTION_PRINT_COLLATE)) put(w, u" print.collate=no");
  if (p->printPageRange) put_quoted_text(w, "print.page.range", p->printPageRange);
  if (p->customPageWidth > 0) putf(w, " print.custompage.width=%ld", static_cast<long>(p->customPageWidth));
  if (p->customPageLength > 0) putf(w, " print.custompage.length=%ld", static_cast<long>(p->customPageLength));
  if (r->messageTitle) put_quoted_text(w, "message.title", r->messageTitle);
  if (r->fontBias) putf(w, " font.bias=%d", r->fontBias);
  if (r->IsGridLayout()) {
    putf(w, " grid.lines=%d", r->gridLines);
    if (!(r->optionFlags & RP_OPTION_GRID_COLUMNMOVE)) put(w, u" grid.columnmove=no");
  }
  putf(w, " selected.mouse=%s", (r->stateFlags & RP_STATE_SELECTED_MOUSE) ? "yes" : "no");
  putf(w, " hidegrayline=%s", (r->displayFlags & RP_DISPLAY_HIDEGRAYLINE) ? "yes" : "no");
  putf(w, " showbackcoloronxp=%s", (r->displayFlags & RP_DISPLAY_BACKCOLOR_THEMED) ? "yes" : "no");
  if (r->rowResize) putf(w, " row.resize=%d", r->rowResize);
  if (r->processing == RP_STYLE_CROSSTAB && r->foreground) {
    for (RPObjectDef* o = r->foreground->firstObject; o; o = o->next) {
      if (o->kind != RP_GOB_CROSSTAB) continue;
      if (static_cast<RPCrosstabDef*>(o)->dynamic) put(w, u" crosstab.dynamic=yes");
      break;
    }
  }
  if (r->processing == RP_STYLE_LABEL) {
    put_quoted_text(w, "label.name", r->labelName);
    // The piece continues without the blank that the quoted text ends with.
    if (w->answerLength && w->answer[w->answerLength - 1] == u' ') w->answer[--w->answerLength] = 0;
    putf(w, " label.width=%d label.height=%d label.rows=%d label.rows.spacing=%d label.columns=%d",
         r->labelWidth, r->labelHeight, r->labelRows, r->labelRowsSpacing, r->labelColumns);
    putf(w, " label.columns.spacing=%d", r->labelColumnsSpacing);
    put(w, u" label.topdown=");
    put(w, yes_no(r->labelTopDown));
    put(w, u" label.sheet=");
    put(w, yes_no(r->labelSheet));
    put(w, u" label.shape=");
    put(w, r->labelShape == 3 ? u"oval" : r->labelShape == 5 ? u"rectangle" : u"roundrectangle");
    putf(w, " label.ellipse_height=%d label.ellipse_width=%d", r->labelEllipseHeight, r->labelEllipseWidth);
  } else if (r->rowsPerDetail != 1) {
    putf(w, " rows_per_detail=%ld", static_cast<long>(r->rowsPerDetail));
  }
  if (r->processing == RP_STYLE_RICHTEXT) {
    const RPRichTextSettings* s = r->richText;
    const std::uint32_t f = s ? s->flags : (RP_RICHTEXT_HEADERFOOTER | RP_RICHTEXT_POPMENU | RP_RICHTEXT_WORDWRAP);
    auto on = [&](std::uint32_t code, std::uint32_t bit) { return rich_setting(r, code, (f & bit) != 0) != 0; };
    putf(w, " richtext.inputfieldbackcolor=%ld richtext.backcolor=%ld ",
         static_cast<long>(rich_setting(r, 3083, s ? s->fieldBackColor : RP_COLOR_WINDOW_BACKGROUND)),
         static_cast<long>(rich_setting(r, 3082, s ? s->backColor : RP_COLOR_WINDOW_BACKGROUND)));
    if (!on(3076, RP_RICHTEXT_HEADERFOOTER)) put(w, u" richtext.headerfooter=no");
    if (!on(3080, RP_RICHTEXT_POPMENU)) put(w, u" richtext.popmenu=no");
    if (!on(3072, RP_RICHTEXT_WORDWRAP)) put(w, u" richtext.wordwrap=no");
    if (on(3079, RP_RICHTEXT_FIELDNAMES)) put(w, u" richtext.inputfieldnamesvisible=yes");
    if (on(3077, RP_RICHTEXT_FIELDS)) put(w, u" richtext.inputfieldsvisible=yes");
    if (on(3078, RP_RICHTEXT_PICTUREFRAME)) put(w, u" richtext.pictureframe=yes");
    if (on(3075, RP_RICHTEXT_TABS)) put(w, u" richtext.tabsvisible=yes");
    if (on(3073, RP_RICHTEXT_RETURNS)) put(w, u" richtext.returnsvisible=yes");
    if (on(3074, RP_RICHTEXT_SPACES)) put(w, u" richtext.spacesvisible=yes");
    if (on(3084, RP_RICHTEXT_TABBAR)) put(w, u" richtext.tabbar=yes");
    if (on(3085, RP_RICHTEXT_RULERBAR)) put(w, u" richtext.rulerbar=yes");
    if (on(3086, RP_RICHTEXT_TOOLBAR)) put(w, u" richtext.toolbar=yes");
    if (on(3087, RP_RICHTEXT_READONLY)) put(w, u" richtext.displayonly=yes");
  }
  put(w, u")\r\n");
  (void)report;
}

}  // namespace

RPTableWriter rpSetTableWriter(RPTableWriter writer) {
  RPTableWriter previous = g_tableWriter;
  g_tableWriter = writer ? writer : no_table;
  return previous;
}

void rpWriteTableSyntax(RPRequestContext* w, RPRowpane* report) { g_tableWriter(w, report); }

void rpWriteReportSyntax(RPRequestContext* w, RPRowpane* report) {
  if (!w || !report || !report->instance) return;
  RPInstance* r = report->instance;
  if (w->answerCapacity) put(w, u"\n");
  put(w, u"release 12;\r\n");
  write_rowpane(w, r, report);
  const bool richText = r->processing == RP_STYLE_RICHTEXT;
  if (!richText) {
    for (RPBand* b = report->firstHeader; b; b = b->next) b->WriteSyntax(w);
    for (RPBand* b : {static_cast<RPBand*>(report->summary), static_cast<RPBand*>(report->footer),
                      static_cast<RPBand*>(report->detail)}) {
      if (b) b->WriteSyntax(w);
    }
  } else {
    const RPRichTextSettings* s = r->richText;
    struct Part {
      const char16_t* statement;
      std::uint32_t message;
      const char16_t* stored;
    } parts[3] = {{u" detail(text=\"", RP_RTE_BODY, s ? s->detailText : nullptr},
                  {u" header(text=\"", RP_RTE_HEADER, s ? s->headerText : nullptr},
                  {u" footer(text=\"", RP_RTE_FOOTER, s ? s->footerText : nullptr}};
    for (const Part& part : parts) {
      put(w, part.statement);
      if (char16_t* text = rich_part_text(w, r, part.message, part.stored)) {
        put_escaped(w, text);
        kvstg_fee(w->storage, text);
      }
      put(w, u"\")\r\n");
    }
    if (r->window) rpScreen().SendControl(r, RP_RTE_BODY, 0, 0);
  }
  rpWriteTableSyntax(w, report);
  std::int32_t level = 1;
  for (RPGroup* g = report->firstGroup; g; g = g->next, ++level) {
    rpWriteGroupStart(w, g->definition, level);
    g->WriteSyntax(w);
  }
  if (richText) {
    // Computed fields in the order they were written (the list is linked
    // newest first).
    rpWriteRichTextColumns(w, r);
    rpWriteRichTextComputes(w, r);
    return;
  }
  write_objects(w, report->background);
  for (RPBand* b = report->firstHeader; b; b = b->next) write_objects(w, b);
  write_objects(w, report->summary);
  write_objects(w, report->footer);
  write_objects(w, report->detail);
  write_objects(w, report->foreground);
  for (RPGroup* g = report->firstGroup; g; g = g->next) {
    write_objects(w, g->headerBand);
    write_objects(w, g->trailerBand);
  }
  if (r->sparseNames) {
    put(w, u"sparse(names=\"");
    put_escaped(w, r->sparseNames);
    put(w, u"\")\r\n");
  }
  for (RPReportPart part : {RPReportPart::HtmlTable, RPReportPart::HtmlGen, RPReportPart::XhtmlGen,
                            RPReportPart::CssGen, RPReportPart::XmlGen, RPReportPart::XsltGen, RPReportPart::JsGen,
                            RPReportPart::XmlExport, RPReportPart::XmlImport, RPReportPart::PdfExport,
                            RPReportPart::XhtmlExport, RPReportPart::Tree, RPReportPart::Viewport}) {
    if (RPObject* o = report->Part(part)) o->WriteSyntax(w);
    // Until the web-generation objects are made, the statement read into
    // the record is written from it.
    else if (part == RPReportPart::HtmlTable) rpWriteHtmlTableSyntax(w, r);
  }
}

namespace {

struct Registrar {
  Registrar() { rpInstallReportWriter(); }
} g_registrar;

}  // namespace

void rpInstallReportWriter() { rpObjectHooks().reportWrite = rpWriteReportSyntax; }
