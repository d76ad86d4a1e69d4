// Describe and Modify of the report object: the routing of "rowpane." items
// to bands, group bands and the report's definition objects, and the
// answers and changes of the report-level keywords.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpdatasection.h"
#include "engine/definition/rpgrouprecords.h"
#include "engine/definition/rprenderservice.h"
#include "engine/definition/rpreportids.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"

using namespace rpreport;

namespace {

// One name for the bit, so that Describe and Modify of crosstab.staticmode cannot drift apart.
constexpr std::uint32_t kStaticModeBit = RP_OPTION_CROSSTAB_STATIC;

void put_text(RPRequestContext* c, const char16_t* text) { rpSynPutText(c, text); }

// Keeps two situations apart: a null text writes the caller's placeholder ("?" or nothing), while
// a text that gives no escaped copy writes an empty one. The escaped copy comes from the request's
// storage and is freed here once written.
void put_escaped(RPRequestContext* c, const char16_t* text, const char16_t* none) {
  if (!text) {
    rpSynPutText(c, none);
    return;
  }
  char16_t* escaped = rpSynEscape(c, text);
  rpSynPutText(c, escaped ? escaped : u"");
  if (escaped) kvstg_fee(c->storage, escaped);
}

// The record answers and changes go to, and the displayed one (a crosstab
// shown by a generated instance), or none.
RPInstance* displayed(RPRequestContext* c) { return c->crosstab; }

// A yes/no bit of one of the record's flag words.
struct FlagEntry {
  std::uint16_t id;
  // A pointer to member, so one table can reach all the flag words, and the same entry can be
  // applied to the record and to the displayed crosstab.
  std::uint32_t RPInstance::*word;
  std::uint32_t mask;
};

// Describe answers every entry from this table alone, but Modify does not follow it automatically.
// A new entry is readable at once and stays refused by Modify until it is also listed in the
// switch of modify_report_attr or handled earlier. Print.collate and grid.columnmove are handled
// earlier by modify_own, and querymode by modify_query.
constexpr FlagEntry kFlagEntries[] = {
    {K_PRINT_BUTTONS, &RPInstance::displayFlags, RP_DISPLAY_PRINT_BUTTONS},
    {K_PRINT_CANUSEDEFAULTPRINTER, &RPInstance::printFlags, RP_PRINT_CANUSEDEFAULTPRINTER},
    {K_PRINT_CLIPTEXT, &RPInstance::printFlags, RP_PRINT_CLIPTEXT},
    {K_PRINT_OVERRIDEPRINTJOB, &RPInstance::printFlags, RP_PRINT_OVERRIDEPRINTJOB},
    {K_PRINT_PREVIEW, &RPInstance::stateFlags, RP_STATE_PRINT_PREVIEW},
    {K_PRINT_PROMPT, &RPInstance::optionFlags, RP_OPTION_PRINT_PROMPT},
    {K_PRINT_COLLATE, &RPInstance::optionFlags, RP_OPTION_PRINT_COLLATE},
    {K_PRINT_BACKGROUND, &RPInstance::displayFlags, RP_DISPLAY_PRINT_BACKGROUND},
    {K_PRINT_PREVIEW_BACKGROUND, &RPInstance::displayFlags, RP_DISPLAY_PREVIEW_BACKGROUND},
    {K_PRINT_PREVIEW_BUTTONS, &RPInstance::displayFlags, RP_DISPLAY_PREVIEW_BUTTONS},
    {K_PRINT_PREVIEW_RULERS, &RPInstance::stateFlags, RP_STATE_PREVIEW_RULERS},
    {K_PRINT_PREVIEW_OUTLINE, &RPInstance::displayFlags, RP_DISPLAY_PREVIEW_OUTLINE},
    {K_SELECTED_MOUSE, &RPInstance::stateFlags, RP_STATE_SELECTED_MOUSE},
    {K_GRID_COLUMNMOVE, &RPInstance::optionFlags, RP_OPTION_GRID_COLUMNMOVE},
    {K_HTMLRP, &RPInstance::displayFlags, RP_DISPLAY_HTMLRP},
    {K_QUERYMODE, &RPInstance::stateFlags, RP_STATE_QUERYMODE},
    {K_READONLY, &RPInstance::stateFlags, RP_STATE_READONLY},
    {K_REPLACETABWITHSPACE, &RPInstance::displayFlags, RP_DISPLAY_REPLACE_TAB},
    {K_SHOWDEFINITION, &RPInstance::stateFlags, RP_STATE_SHOW_DEFINITION},
    {K_SYNTAX_MODIFIED, &RPInstance::stateFlags, RP_STATE_SYNTAX_MODIFIED},
    {K_NESTED, &RPInstance::optionFlags, RP_OPTION_NESTED},
    {K_NOUSERPROMPT, &RPInstance::optionFlags, RP_OPTION_NOUSERPROMPT},
    {K_HIDEGRAYLINE, &RPInstance::displayFlags, RP_DISPLAY_HIDEGRAYLINE},
    {K_SCROLLBYPAGE, &RPInstance::displayFlags, RP_DISPLAY_SCROLLBYPAGE},
    {K_SHOWBACKCOLORONXP, &RPInstance::displayFlags, RP_DISPLAY_BACKCOLOR_THEMED},
};

// A linear search that gives null for an id without a flag; the callers use that null to go on to
// the next kind of keyword.
const FlagEntry* flag_entry(std::uint16_t id) {
  for (const FlagEntry& f : kFlagEntries) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// A number of the record; kind tells the field's width.
struct NumberEntry {
  std::uint16_t id;
  // Exactly one of small and wide is set in an entry. The readers test small first and use wide
  // when it is null, so an entry with neither would dereference a null member pointer.
  std::int16_t RPInstance::*small;
  std::int32_t RPInstance::*wide;
  // Both limits are inclusive. They take effect only where the code compares against them: in the
  // number branch of modify_report_attr and in the margin and orientation case of modify_own. The
  // other numbers that modify_own handles have checks of their own, so changing their limits here
  // changes nothing.
  std::int32_t low, high;  // accepted by Modify
};

// The largest 32-bit signed value, 2147483647. Its negative is representable as well, so -kMax is
// a valid lower limit.
constexpr std::int32_t kMax = 0x7FFFFFFF;

// Being listed does not mean that an item works both ways. Units and rows_per_detail can be read
// but are refused by Modify, while datastorewidth and datastoreheight can be set but are refused
// by Describe. For the 16-bit fields the limits must stay within -32768 to 32767, because
// store_number narrows the value without a check.
constexpr NumberEntry kNumbers[] = {
    {K_PROCESSING, &RPInstance::processing, nullptr, 0, 9},
    {K_UNITS, &RPInstance::units, nullptr, 0, 3},
    {K_PRINT_MARGIN_LEFT, nullptr, &RPInstance::marginLeft, -kMax, kMax},
    {K_PRINT_MARGIN_RIGHT, nullptr, &RPInstance::marginRight, -kMax, kMax},
    {K_PRINT_MARGIN_TOP, nullptr, &RPInstance::marginTop, -kMax, kMax},
    {K_PRINT_MARGIN_BOTTOM, nullptr, &RPInstance::marginBottom, -kMax, kMax},
    {K_PRINT_ORIENTATION, &RPInstance::printOrientation, nullptr, 0, 3},
    {K_PRINT_PAPER_SIZE, &RPInstance::printPaperSize, nullptr, 0, 32000},
    {K_PRINT_PAPER_SOURCE, &RPInstance::printPaperSource, nullptr, 0, 32000},
    {K_PRINT_COLOR, &RPInstance::printColor, nullptr, 0, 2},
    {K_PRINT_DUPLEX, &RPInstance::printDuplex, nullptr, 0, 3},
    {K_PRINT_QUALITY, &RPInstance::printQuality, nullptr, 0, 4},
    {K_PRINT_SCALE, &RPInstance::printScale, nullptr, 0, 32767},
    {K_PRINT_COLUMNS, &RPInstance::printColumns, nullptr, 1, 32000},
    {K_PRINT_COLUMNS_WIDTH, nullptr, &RPInstance::printColumnsWidth, 0, kMax},
    {K_PRINT_PAGE_RANGEINCLUDE, &RPInstance::printRangeInclude, nullptr, 0, 2},
    {K_PRINT_CUSTOMPAGE_WIDTH, nullptr, &RPInstance::customPageWidth, 1, kMax},
    {K_PRINT_CUSTOMPAGE_LENGTH, nullptr, &RPInstance::customPageLength, 1, kMax},
    {K_ROWS_PER_DETAIL, nullptr, &RPInstance::rowsPerDetail, 1, kMax},
    {K_TIMER_INTERVAL, nullptr, &RPInstance::timerInterval, 0, kMax},
    {K_GRID_LINES, &RPInstance::gridLines, nullptr, -32768, 32767},
    {K_ROW_RESIZE, &RPInstance::rowResize, nullptr, 0, 32767},
    {K_FONT_BIAS, &RPInstance::fontBias, nullptr, -32768, 32767},
    {K_HELP_COMMAND, &RPInstance::helpCommand, nullptr, -32768, 32767},
    {K_LABEL_WIDTH, &RPInstance::labelWidth, nullptr, 0, 32000},
    {K_LABEL_HEIGHT, &RPInstance::labelHeight, nullptr, 0, 32000},
    {K_LABEL_ROWS, &RPInstance::labelRows, nullptr, 0, 32000},
    {K_LABEL_ROWS_SPACING, &RPInstance::labelRowsSpacing, nullptr, 0, 32000},
    {K_LABEL_COLUMNS, &RPInstance::labelColumns, nullptr, 0, 32000},
    {K_LABEL_COLUMNS_SPACING, &RPInstance::labelColumnsSpacing, nullptr, 0, 32000},
    {K_LABEL_ELLIPSE_HEIGHT, &RPInstance::labelEllipseHeight, nullptr, 0, 32000},
    {K_LABEL_ELLIPSE_WIDTH, &RPInstance::labelEllipseWidth, nullptr, 0, 32000},
    {K_DATASTOREWIDTH, &RPInstance::dataStoreWidth, nullptr, 0, 32767},
    {K_DATASTOREHEIGHT, &RPInstance::dataStoreHeight, nullptr, 0, 32767},
};

const NumberEntry* number_entry(std::uint16_t id) {
  for (const NumberEntry& n : kNumbers) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

std::int32_t read_number(const RPInstance* r, const NumberEntry& n) { return n.small ? r->*n.small : r->*n.wide; }
// The range test is the caller's job. The cast loses nothing as long as the value was first
// compared with the entry's limits, which for 16-bit fields never exceed 32767.
void store_number(RPInstance* r, const NumberEntry& n, std::int32_t v) {
  if (n.small) {
    r->*n.small = static_cast<std::int16_t>(v);
  } else {
    r->*n.wide = v;
  }
}

// The background block's numbers.
std::int32_t* back_wide(RPBackgroundBlock& b, std::uint16_t id) {
  // The address of the field is returned rather than its value, so Describe can read and Modify
  // can write through the same switch. Null means that the id is not a 32-bit background number.
  switch (id) {
    case K_COLOR: return &b.color;
    case K_GRADIENT_COLOR: return &b.gradientColor;
    case K_GRADIENT_REPETITION_COUNT: return &b.gradientRepetitionCount;
    case K_GRADIENT_REPETITION_LENGTH: return &b.gradientRepetitionLength;
    default: return nullptr;
  }
}

// The 16-bit counterpart of back_wide, separate because the pointer type differs. The address lies
// inside the block that was passed in, so a change that must reach two records calls this once for
// each.
std::int16_t* back_small(RPBackgroundBlock& b, std::uint16_t id) {
  switch (id) {
    case K_BRUSHMODE: return &b.brushMode;
    case K_TRANSPARENCY: return &b.transparency;
    case K_GRADIENT_TRANSPARENCY: return &b.gradientTransparency;
    case K_GRADIENT_ANGLE: return &b.gradientAngle;
    case K_GRADIENT_REPETITION_MODE: return &b.gradientRepetitionMode;
    case K_GRADIENT_FOCUS: return &b.gradientFocus;
    case K_GRADIENT_SCALE: return &b.gradientScale;
    case K_GRADIENT_SPREAD: return &b.gradientSpread;
    case K_PICTURE_MODE: return &b.pictureMode;
    case K_PICTURE_SCALE_X: return &b.pictureScaleX;
    case K_PICTURE_SCALE_Y: return &b.pictureScaleY;
    case K_PICTURE_CLIP_LEFT: return &b.pictureClipLeft;
    case K_PICTURE_CLIP_RIGHT: return &b.pictureClipRight;
    case K_PICTURE_CLIP_TOP: return &b.pictureClipTop;
    case K_PICTURE_CLIP_BOTTOM: return &b.pictureClipBottom;
    case K_PICTURE_BLUR: return &b.pictureBlur;
    case K_PICTURE_TRANSPARENCY: return &b.pictureTransparency;
    default: return nullptr;
  }
}

// A text field of the record.
char16_t** text_field(RPInstance* r, std::uint16_t id) {
  // Gives the address of the pointer, so modify_text can free and replace the text. Callers
  // dereference the result without a test, so an id that is added to one of their case lists must
  // be added here too.
  switch (id) {
    case K_MESSAGE_TITLE: return &r->messageTitle;
    case K_PRINT_DOCUMENTNAME: return &r->printDocumentName;
    case K_LABEL_NAME: return &r->labelName;
    case K_PRINT_FILENAME: return &r->printFileName;
    case K_PRINT_PAGE_RANGE: return &r->printPageRange;
    case K_PICTURE_FILE: return &r->back.pictureFile;
    case K_SPARSE: return &r->sparseNames;
    case K_HELP_FILE: return &r->helpFile;
    case K_HELP_TYPEID: return &r->helpTypeId;
    case K_HELP_TYPEID_IMPORTFILE: return &r->helpImportFile;
    case K_HELP_TYPEID_RETRIEVE_ARGUMENT: return &r->helpRetrieveArgument;
    case K_HELP_TYPEID_RETRIEVE_CRITERIA: return &r->helpRetrieveCriteria;
    case K_HELP_TYPEID_SAVEAS: return &r->helpSaveAs;
    case K_HELP_TYPEID_SETCROSSTAB: return &r->helpSetCrosstab;
    case K_HELP_TYPEID_SETFILTER: return &r->helpSetFilter;
    case K_HELP_TYPEID_SETSORT: return &r->helpSetSort;
    case K_HELP_TYPEID_SETSORTEXPR: return &r->helpSetSortExpr;
    default: return nullptr;
  }
}

// Gives null for a null record, for any style but crosstab, for a record without a foreground and
// when no crosstab object is in the foreground's list. The cast is valid because the kind was
// compared first. Callers turn null into a failed request.
RPCrosstabDef* crosstab_of(RPInstance* r) {
  if (!r || r->processing != RP_STYLE_CROSSTAB || !r->foreground) return nullptr;
  for (RPObjectDef* o = r->foreground->firstObject; o; o = o->next) {
    if (o->kind == RP_GOB_CROSSTAB) return static_cast<RPCrosstabDef*>(o);
  }
  return nullptr;
}

// The report's definition object of an object keyword, and whether the
// keyword names one.
RPObject* keyword_object(RPRowpane* report, std::uint16_t id, bool* named) {
  *named = true;
  // A null result has two meanings, told apart by named: either the keyword is an object keyword
  // but the report has no such object, or it is not an object keyword and the item may still be a
  // report keyword.
  switch (id) {
    case RP_STMT_DETAIL: return report->detail;
    case RP_STMT_FOOTER: return report->footer;
    case RP_STMT_SUMMARY: return report->summary;
    case RP_STMT_HEADER: return report->firstHeader;
    case RP_STMT_HTMLTABLE: return report->Part(RPReportPart::HtmlTable);
    case RP_STMT_HTMLGEN: return report->Part(RPReportPart::HtmlGen);
    case RP_STMT_CSSGEN: return report->Part(RPReportPart::CssGen);
    case RP_STMT_JSGEN: return report->Part(RPReportPart::JsGen);
    case RP_STMT_XHTMLGEN: return report->Part(RPReportPart::XhtmlGen);
    case RP_STMT_XMLGEN: return report->Part(RPReportPart::XmlGen);
    case RP_STMT_XSLTGEN: return report->Part(RPReportPart::XsltGen);
    case RP_STMT_EXPORT_XML: return report->Part(RPReportPart::XmlExport);
    case RP_STMT_IMPORT_XML: return report->Part(RPReportPart::XmlImport);
    case RP_STMT_EXPORT_XHTML: return report->Part(RPReportPart::XhtmlExport);
    case RP_STMT_EXPORT_PDF: return report->Part(RPReportPart::PdfExport);
    case RP_STMT_TREE: return report->Part(RPReportPart::Tree);
    case RP_STMT_VIEWPORT3D: return report->Part(RPReportPart::Viewport);
    default: *named = false; return nullptr;
  }
}

bool is_digit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// The rich-text control's setting code of a richtext keyword; 0 for none.
constexpr std::uint32_t kRichTextGet = 3071;
constexpr std::uint32_t kRichTextSet = 3070;
// Also serves as the test for a rich-text keyword, since no real code is 0. Readonly and
// displayonly give the same code and therefore read and change one and the same setting.
std::uint32_t rich_text_code(std::uint16_t id) {
  switch (id) {
    case K_RICHTEXT_HEADERFOOTER: return 3076;
    case K_RICHTEXT_BACKCOLOR: return 3082;
    case K_RICHTEXT_INPUTFIELDBACKCOLOR: return 3083;
    case K_RICHTEXT_INPUTFIELDSVISIBLE: return 3077;
    case K_RICHTEXT_INPUTFIELDNAMESVISIBLE: return 3079;
    case K_RICHTEXT_WORDWRAP: return 3072;
    case K_RICHTEXT_POPMENU: return 3080;
    case K_RICHTEXT_PICTUREFRAME: return 3078;
    case K_RICHTEXT_READONLY:
    case K_RICHTEXT_DISPLAYONLY: return 3087;
    case K_RICHTEXT_RETURNSVISIBLE: return 3073;
    case K_RICHTEXT_RULERBAR: return 3085;
    case K_RICHTEXT_SPACESVISIBLE: return 3074;
    case K_RICHTEXT_TABBAR: return 3084;
    case K_RICHTEXT_TABSVISIBLE: return 3075;
    case K_RICHTEXT_CONTROLCHARSVISIBLE: return 3128;
    case K_RICHTEXT_TOOLBAR: return 3086;
    case K_RICHTEXT_STATUSBAR: return 3089;
    default: return 0;
  }
}
// Colours travel as numbers in both directions; the other rich-text settings are written and
// parsed as yes/no.
bool is_rich_text_color(std::uint16_t id) { return id == K_RICHTEXT_BACKCOLOR || id == K_RICHTEXT_INPUTFIELDBACKCOLOR; }

// Routing result: -1 not routed (go on with the report keywords), else the
// item's result (0 done, 1 failed).
std::int16_t route(RPRequestContext* c, RPRowpane* report, const std::u16string& item, bool modify) {
  // header[n].name
  if (item == u"header") {
    // With "header" alone the index is still in the tokenizer, so the next operator decides. Only
    // "[" continues here; any other operator is handed back, because the code that runs after -1
    // still has to read it.
    sh_token* open = shtoken(c->tokenizer, SHTOKEN_OPERATOR);
    if (!open) return -1;
    const bool bracket = open->text[0] == u'[' && !open->text[1];
    if (!bracket) {
      shtokenReject(c->tokenizer, open, SHTOKEN_OPERATOR);
      return -1;
    }
    rpReleaseToken(c, open);
    std::int32_t n = 0;
    // The two number parsers report in opposite ways: rpParseLong gives non-zero on failure, while
    // rpParseSignedLong, used by the Modify code, gives true on success.
    if (rpParseLong(c, &n) || !rpAcceptOperator(c, u"]")) return 1;
    sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!name) {
      // The name may arrive as one token that starts with the dot, or as a dot followed by an
      // identifier. Both forms are accepted.
      if (!shtokenCheck(c->tokenizer, SHTOKEN_DOT)) return 1;
      name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    }
    if (!name) return 1;
    std::u16string path;
    // Drops a leading dot and lowers the case, so "header[2].Height" asks the second header band
    // for "height". The copy is made before the token is released.
    for (const char16_t* p = name->text[0] == u'.' ? name->text + 1 : name->text; *p; ++p)
      path += kvstg_ansitolower(*p);
    rpReleaseToken(c, name);
    RPBand* band = report->firstHeader;
    // The index is 1-based: for n = 2 the loop steps once from firstHeader. A number beyond the
    // last header leaves band null and fails, and so does n below 1, for which the loop never
    // runs.
    for (std::int32_t i = 1; band && i < n; ++i) band = band->next;
    if (n < 1 || !band) return 1;
    // The band answers with a positive value for success. Anything else fails the request, with no
    // second try as a report keyword.
    const std::int16_t result = modify ? band->Modify(c, path.c_str()) : band->Describe(c, path.c_str());
    return result > 0 ? 0 : 1;
  }
  const std::size_t dot = item.find(u'.');
  if (dot == std::u16string::npos) return -1;
  const std::u16string first = item.substr(0, dot);
  // A digit after the first dot marks a group band, as in "header.2.height". Only header and
  // trailer have numbered bands, so any other word before the digit fails at once.
  if (dot + 1 < item.size() && is_digit(item[dot + 1])) {
    if (first != u"header" && first != u"trailer") return 1;
    // At most 40 characters are kept after the first dot, and the number, the second dot and the
    // property's name have to share them.
    const std::u16string tail = item.substr(dot + 1, 40);
    const std::size_t second = tail.find(u'.');
    if (second == std::u16string::npos) return 1;
    std::int32_t n = 0;
    // The loop stops once n has reached 100000. The largest value it can produce is 99999 * 10 + 9
    // = 999999, so a long run of digits cannot overflow n.
    for (std::size_t i = 0; i < second && n < 100000; ++i) {
      if (!is_digit(tail[i])) return 1;
      n = n * 10 + (tail[i] - u'0');
    }
    RPGroupDef* g = c->instance->groups;
    for (std::int32_t i = 1; g && i < n; ++i) {
      // A number past the last group fails for Modify, but Describe stays at the last one. With
      // two groups, describing "header.5.height" therefore answers for group 2.
      if (!g->next) {
        if (modify) return 1;
        break;
      }
      g = g->next;
    }
    // The definition record is turned into the report's group object here. Number 0 is caught by
    // the n >= 1 test, since the loop above would otherwise leave g at the first group.
    RPGroup* group = g && n >= 1 ? report->FindGroup(g) : nullptr;
    if (!group) return 1;
    // The number is cut out, because the group object already stands for it: "header.2.height"
    // becomes "header.height".
    const std::u16string path = first + u"." + tail.substr(second + 1);
    const std::int16_t result = modify ? group->Modify(c, path.c_str()) : group->Describe(c, path.c_str());
    return result > 0 ? 0 : 1;
  }
  std::u16string keyword = first;
  std::u16string rest = item.substr(dot + 1);
  // These keywords consist of two words, so the split moves to the second dot: "export.pdf.method"
  // gives the keyword "export.pdf" and the rest "method". Without a second dot the item is left to
  // the report keywords.
  if (first == u"export" || first == u"import") {
    const std::size_t second = item.find(u'.', dot + 1);
    if (second == std::u16string::npos) return -1;
    keyword = item.substr(0, second);
    rest = item.substr(second + 1);
  }
  const std::uint16_t id = rpKeywordSearch(keyword.c_str(), rpObjectKeywords, RP_OBJECT_KEYWORD_COUNT);
  if (id == RP_STMT_TABLE) {
    if (!report->table) return 1;
    const std::int16_t result =
        modify ? report->table->Modify(c, rest.c_str()) : report->table->Describe(c, rest.c_str());
    // Three answers are translated: positive is done, 0 is a failure, and a negative one means
    // that the table does not know the item, so the search goes on among the report keywords.
    return result > 0 ? 0 : result == 0 ? 1 : -1;
  }
  bool named = false;
  RPObject* object = keyword_object(report, id, &named);
  // Items such as "print.preview.zoom" end here: "print" is not one of the object keywords
  // handled, so the full item is looked up as a report keyword.
  if (!named) return -1;
  if (!object) {
    // A report without a tree or a 3D viewport answers Describe successfully with no text, but
    // cannot be modified. For the other objects absence is a failure in both directions.
    if (id == RP_STMT_TREE || id == RP_STMT_VIEWPORT3D) return modify ? 1 : 0;
    return 1;
  }
  const std::int16_t result = modify ? object->Modify(c, rest.c_str()) : object->Describe(c, rest.c_str());
  return result > 0 ? 0 : result == 0 ? 1 : -1;
}

void put_attribute_list(RPRequestContext* c) {
  rpSynPutAttrList(c, rpReportKeywords, RP_REPORT_KEYWORD_COUNT, 1, nullptr);
}

std::int16_t describe_keyword(RPRequestContext* c, RPRowpane* report, std::uint16_t id) {
  RPInstance* r = c->instance;
  // Settings are mostly read from the record that was asked. What depends on the rows, columns,
  // objects or selection on view is read from the displayed crosstab when there is one.
  RPInstance* shown = displayed(c) ? displayed(c) : r;
  // The tables are tried before the switch, from flags through rich-text settings and numbers to
  // the background. A case added to the switch for an id that one of them already holds would
  // never be reached.
  if (const FlagEntry* f = flag_entry(id)) {
    rpSynPutYesNo(c, (r->*f->word & f->mask) != 0);
    return 0;
  }
  if (const std::uint32_t code = rich_text_code(id)) {
    // The setting lives in the control and not in the record, so a report of another style has
    // nothing to ask and fails.
    if (r->processing != RP_STYLE_RICHTEXT) return 1;
    const std::intptr_t answer = rpScreen().SendControl(r, kRichTextGet, code, 0);
    if (is_rich_text_color(id)) {
      rpSynPutLong(c, static_cast<std::int32_t>(answer));
    } else {
      rpSynPutYesNo(c, answer != 0);
    }
    return 0;
  }
  if (const NumberEntry* n = number_entry(id)) {
    // These two numbers can be set through Modify but give no answer here.
    if (id == K_DATASTOREWIDTH || id == K_DATASTOREHEIGHT) return 1;
    rpSynPutLong(c, read_number(id == K_FONT_BIAS ? shown : r, *n));
    return 0;
  }
  if (std::int32_t* wide = back_wide(r->back, id)) {
    rpSynPutLong(c, *wide);
    return 0;
  }
  if (std::int16_t* small = back_small(r->back, id)) {
    // A brush mode is converted to its outward code before it is written, so the answer can differ
    // from the stored number.
    rpSynPutLong(c, id == K_BRUSHMODE ? RPRowpane::BrushModeCode(*small) : *small);
    return 0;
  }
  switch (id) {
    case K_ATTRIBUTES: put_attribute_list(c); return 0;
    case K_TYPE:
    case K_NAME: put_text(c, u"rowpane"); return 0;
    case K_SYNTAX: report->WriteSyntax(c); return 0;
    case K_SYNTAX_DATA: return rpWriteDataSection(c);
    case K_DATA: return rpWriteRowsAsText(c);
    case K_DATA_HTML:
    case K_DATA_HTMLTABLE:
    case K_DATA_XHTML:
    case K_DATA_XMLWEB: {
      // The renderer writes the body alone, without the title block.
      IRPRenderService* renderer = rpFindService<IRPRenderService>(report);
      sh_stringbuffer page{};
      const bool html = id == K_DATA_HTML || id == K_DATA_HTMLTABLE;
      // Without a renderer, or with a negative result from it, nothing is written and the request
      // fails. The buffer is deleted on both paths.
      const bool made = renderer && (html ? renderer->GenerateHTML(id == K_DATA_HTMLTABLE, &page)
                                          : renderer->GenerateXHTML(id == K_DATA_XMLWEB, &page)) >= 0;
      if (made) put_text(c, page.text ? page.text : u"");
      sh_stringbuffer_delete(&page);
      return made ? 0 : 1;
    }
    case K_DATA_XML:
    case K_DATA_XMLDTD:
    case K_DATA_XMLSCHEMA:
    case K_DATA_XSLFO: {
      IRPRenderService* renderer = rpFindService<IRPRenderService>(report);
      sh_stringbuffer document{};
      const bool made = renderer && (id == K_DATA_XML      ? renderer->GenerateXML(&document)
                                     : id == K_DATA_XMLDTD ? renderer->GenerateDTD(&document)
                                     : id == K_DATA_XMLSCHEMA ? renderer->GenerateXSD(&document)
                                                              : renderer->GenerateXSLFO(&document)) >= 0;
      if (made) put_text(c, document.text ? document.text : u"");
      sh_stringbuffer_delete(&document);
      return made ? 0 : 1;
    }
    case K_FIRSTROWONPAGE:
    case K_LASTROWONPAGE: {
      if (shown->processing == RP_STYLE_RICHTEXT) {
        rpSynPutLong(c, static_cast<std::int32_t>(rpScreen().SendControl(shown, 3096, 0, 0)));
        return 0;
      }
      const RPDataTable* t = shown->dataTable;
      const std::int32_t rows = t && t->primaryBuffer ? t->primaryBuffer->rowCount : 0;
      // The stored row is 0-based and the answer 1-based. The result is held between 0 and the row
      // count: a firstPageRow of 4 with 3 rows gives min(5, 3) = 3, and one of -1 gives 0.
      const std::int32_t row = t ? (id == K_FIRSTROWONPAGE ? t->firstPageRow : t->lastPageRow) + 1 : 0;
      rpSynPutLong(c, std::max(0, std::min(row, rows)));
      return 0;
    }
    case K_SELECTED:
    case K_SELECTED_DATA: {
      // The displayed record's control object answers; a report without one
      // (a data store) has no selection.
      auto text_of = rpObjectHooks().selectionText;
      if (!text_of) return 1;
      char16_t* text = shown->report ? text_of(shown->report, id == K_SELECTED_DATA ? 1 : 0) : nullptr;
      // With no selected text, "selected" writes an empty string, while "selected.data" writes
      // nothing; both succeed. The text is then freed to the displayed record's storage, not to
      // the storage of the request.
      if (id == K_SELECTED) put_text(c, text ? text : u"");
      else if (text) rpSynPutRawText(c, text);
      if (text) kvstg_fee(shown->storage, text);
      return 0;
    }
    case K_OBJECTS:
    case K_VISUALOBJECTS: {
      // The objects the crosstab shows (a dynamic crosstab's built layout),
      // not its template's.
      RPInstance* const asked = c->instance;
      // rpDescribeObjects works on c->instance, so the displayed record is put there for this one
      // call. It has to be restored before the return, or the rest of the request would go on with
      // the wrong record.
      c->instance = shown;
      const std::int16_t result = rpDescribeObjects(c, id == K_VISUALOBJECTS);
      c->instance = asked;
      return result;
    }
    case K_BANDS: return rpDescribeBands(c);
    case K_PRINT_COPIES:
      // Reading this item can change the record: a count below 1, such as the 0 of a definition
      // without print.copies, is stored as 1 before it is written.
      if (r->printCopies < 1) r->printCopies = 1;
      rpSynPutLong(c, r->printCopies);
      return 0;
    // A zoom of 0 stands for one that was never set and reads as 100.
    case K_ZOOM: rpSynPutLong(c, r->zoom == 0 ? 100 : r->zoom); return 0;
    case K_PRINT_PREVIEW_ZOOM: rpSynPutLong(c, r->previewZoom == 0 ? 100 : r->previewZoom); return 0;
    case K_LABEL_SHAPE:
      // Any code other than 5 or 3 reads as "roundrectangle". Modify accepts "ellipse" as well,
      // but it reads back as "oval".
      put_text(c, r->labelShape == 5 ? u"rectangle" : r->labelShape == 3 ? u"oval" : u"roundrectangle");
      return 0;
    case K_LABEL_TOPDOWN: rpSynPutYesNo(c, r->labelTopDown); return 0;
    case K_LABEL_SHEET: rpSynPutYesNo(c, r->labelSheet); return 0;
    case K_MESSAGE_TITLE:
    case K_PRINT_DOCUMENTNAME:
    case K_LABEL_NAME: put_escaped(c, *text_field(r, id), u"?"); return 0;
    case K_PRINT_FILENAME:
    case K_PRINT_PAGE_RANGE: put_escaped(c, *text_field(r, id), u""); return 0;
    case K_PICTURE_FILE: put_text(c, r->back.pictureFile ? r->back.pictureFile : u"?"); return 0;
    case K_SPARSE:
    case K_HELP_FILE: put_text(c, *text_field(r, id)); return 0;
    case K_HELP_TYPEID: case K_HELP_TYPEID_IMPORTFILE: case K_HELP_TYPEID_RETRIEVE_ARGUMENT:
    case K_HELP_TYPEID_RETRIEVE_CRITERIA: case K_HELP_TYPEID_SAVEAS: case K_HELP_TYPEID_SETCROSSTAB:
    case K_HELP_TYPEID_SETFILTER: case K_HELP_TYPEID_SETSORT: case K_HELP_TYPEID_SETSORTEXPR:
      put_text(c, *text_field(shown, id));
      return 0;
    case K_OLE_CLIENT_CLASS:
    case K_OLE_CLIENT_NAME: {
      const RPDataTable* t = r->dataTable;
      put_escaped(c, t ? (id == K_OLE_CLIENT_CLASS ? t->oleClientClass : t->oleClientName) : nullptr, u"?");
      return 0;
    }
    case K_POINTER: rpSynPutConstant(c, r->pointer, u"?"); return 0;
    case K_QUERYSORT:
      // Sorting by name is tested first, because a plain yes/no answer would hide it.
      if (r->optionFlags & RP_OPTION_QUERYSORT_BYNAME) {
        put_text(c, u"name");
      } else {
        rpSynPutYesNo(c, (r->optionFlags & RP_OPTION_QUERYSORT) != 0);
      }
      return 0;
    case K_RETRIEVE_ASNEEDED:
      rpSynPutYesNo(c, r->dataTable && (r->dataTable->flags & RP_TABLE_RETRIEVE_ASNEEDED));
      return 0;
    case K_COLUMN_COUNT: {
      // The columns of the table the crosstab shows (a dynamic crosstab's
      // built table), not its template's.
      std::int32_t n = 0;
      const RPDataTable* t = shown->dataTable;
      // Entry 0 of the column array is skipped and columnCount includes it. With a columnCount of
      // 5, entries 1 to 4 are looked at, and one marked free leaves an answer of 3.
      for (std::uint16_t i = 1; t && t->columns && i < t->columnCount; ++i) n += !(t->columns[i].flags2 & RP_COLUMN_FREE);
      rpSynPutLong(c, n);
      return 0;
    }
    case K_STORAGEPAGESIZE: put_text(c, u"default"); return 0;
    case K_CROSSTAB_COLUMNS:
    case K_CROSSTAB_ROWS:
    case K_CROSSTAB_VALUES: {
      const RPCrosstabDef* x = crosstab_of(r);
      if (!x) return 1;
      rpSynPutConstant(c, id == K_CROSSTAB_COLUMNS ? x->columns : id == K_CROSSTAB_ROWS ? x->rows : x->values, u"?");
      return 0;
    }
    case K_CROSSTAB_SOURCENAMES: {
      const RPCrosstabDef* x = crosstab_of(r);
      if (!x) return 1;
      put_text(c, x->sourceNames);
      return 0;
    }
    case K_CROSSTAB_STATICMODE:
      // The displayed crosstab decides if there is one. Otherwise the record answers for itself,
      // but only if it has a crosstab source; any other report fails. Modify picks its target by
      // the same rule.
      if (displayed(c)) {
        rpSynPutYesNo(c, (displayed(c)->optionFlags & kStaticModeBit) != 0);
      } else if (r->crosstabSource) {
        rpSynPutYesNo(c, (r->optionFlags & kStaticModeBit) != 0);
      } else {
        return 1;
      }
      return 0;
    default:
      // Run-time items of the control window, the renderers and the printer,
      // and the keywords that answer nothing.
      return 1;
  }
}

// ---------------------------------------------------------------- Modify

struct ModifyState {
  RPRequestContext* c;
  RPInstance* r;
  // Changes that matter on screen are written to this record too, usually together with
  // followUp.crosstabRebuild. It can be null, so each use has to test it.
  RPInstance* second;  // the displayed crosstab, or none
};

void repaint(RPInstance* r) { rpScreen().Invalidate(r, nullptr); }

// A word or a quoted text of the value, in lower case.
bool read_word(RPRequestContext* c, std::u16string* out) {
  sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!word) word = shtoken(c->tokenizer, SHTOKEN_STRING);
  if (!word) return false;
  out->clear();
  // The text is copied out before the token is released, and lowered so that callers can compare
  // with lower-case literals. When neither kind of token is found, out keeps its old content.
  for (const char16_t* p = word->text; *p; ++p) *out += kvstg_ansitolower(*p);
  rpReleaseToken(c, word);
  return true;
}

// The return value tells whether a value could be read; the value itself is in on. On is written
// even when parsing fails, so callers must test the result before they use it.
bool read_yes_no(RPRequestContext* c, std::int16_t* on) {
  std::int16_t error = 0;
  *on = rpParseKeyword(c, &error);
  return !error;
}

std::int16_t modify_text(RPRequestContext* c, RPInstance* r, char16_t** field) {
  char16_t* text = rpParseString(c);
  // The new text is parsed before the old one is freed, so a value that cannot be read leaves the
  // field as it was. On success the record owns the new text, which a later change frees to the
  // record's storage.
  if (!text) return 1;
  if (*field) kvstg_fee(r->storage, *field);
  *field = text;
  return 0;
}

// The keywords that the report object handles itself: 0 done, 1 failed, -1
// not one of them.
std::int16_t modify_own(ModifyState& m, std::uint16_t id) {
  // The -1 at the end must be returned before any token of the value is read. The equals sign has
  // already been taken, and modify_report_attr expects to find the value untouched.
  RPRequestContext* c = m.c;
  RPInstance* r = m.r;
  RPRequestFollowUp& f = c->followUp;
  if (std::int16_t* small = back_small(r->back, id)) {
    std::int32_t v = 0;
    if (!rpParseSignedLong(c, &v)) return 1;
    // The brush mode passes through ValidBrushMode first, so both records receive the checked
    // value and not the raw one.
    if (id == K_BRUSHMODE) v = RPRowpane::ValidBrushMode(static_cast<std::int16_t>(v));
    *small = static_cast<std::int16_t>(v);
    // Both records get the value: Describe reads the background from the asked record, while the
    // displayed crosstab is the one repainted.
    if (m.second) {
      *back_small(m.second->back, id) = static_cast<std::int16_t>(v);
      f.crosstabRebuild = 1;
    }
    repaint(m.second ? m.second : r);
    return 0;
  }
  if (std::int32_t* wide = back_wide(r->back, id)) {
    std::int32_t v = 0;
    if (!rpParseSignedLong(c, &v)) return 1;
    *wide = v;
    if (m.second) {
      *back_wide(m.second->back, id) = v;
      f.crosstabRebuild = 1;
    }
    repaint(m.second ? m.second : r);
    return 0;
  }
  switch (id) {
    case K_PRINT_ORIENTATION:
    case K_PRINT_MARGIN_LEFT:
    case K_PRINT_MARGIN_RIGHT:
    case K_PRINT_MARGIN_TOP:
    case K_PRINT_MARGIN_BOTTOM: {
      const NumberEntry* n = number_entry(id);
      std::int32_t v = 0;
      // Here a value out of range is a failure: print.orientation=4 returns 1. In the number
      // branch of modify_report_attr the same mistake is reported as success without a change.
      if (!rpParseSignedLong(c, &v) || v < n->low || v > n->high) return 1;
      store_number(r, *n, v);
      if (m.second) {
        store_number(m.second, *n, v);
        f.crosstabRebuild = 1;
      }
      // Margins and orientation change the space available on a page, so the layout has to be made
      // again after the request.
      f.relayout = 1;
      return 0;
    }
    case K_PRINT_DOCUMENTNAME:
    case K_PRINT_FILENAME:
    case K_PRINT_PAGE_RANGE:
    case K_PICTURE_FILE:
      return modify_text(c, r, text_field(r, id));
    case K_PRINT_PRINTERNAME:
    case K_PRINTER: {
      char16_t* text = rpParseString(c);
      // Without a readable text the old name stays and the request fails, but the default printer
      // becomes allowed all the same.
      if (!text) {
        r->printFlags |= RP_PRINT_CANUSEDEFAULTPRINTER;
        return 1;
      }
      if (r->printerName) kvstg_fee(r->storage, r->printerName);
      r->printerName = text;
      // An empty name is stored like any other and also allows the default printer.
      if (!*text) r->printFlags |= RP_PRINT_CANUSEDEFAULTPRINTER;
      return 0;
    }
    case K_PRINT_COLLATE: {
      std::int16_t on = 0;
      if (!read_yes_no(c, &on)) return 1;
      r->optionFlags = on ? r->optionFlags | RP_OPTION_PRINT_COLLATE : r->optionFlags & ~RP_OPTION_PRINT_COLLATE;
      return 0;
    }
    case K_PRINT_PAGE_RANGEINCLUDE: {
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v) || v < 0 || v > 2) return 1;
      r->printRangeInclude = static_cast<std::int16_t>(v);
      return 0;
    }
    case K_POINTER: {
      std::int16_t error = 0;
      RPAttrValue* node = rpParseModifyValue(c, &error, RP_KIND_POINTER);
      if (error || !node) return 1;
      RPInstance* target = m.second ? m.second : r;
      if (m.second) f.crosstabRebuild = 1;
      // The old pointer is released only after the new value has parsed, so a refused value leaves
      // the cursor unchanged.
      rpReleaseExpr(c, target->pointer);
      target->pointer = node;
      rpRefreshCursor(c);
      return 0;
    }
    case K_TIMER_INTERVAL: {
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v)) return 1;
      RPEngineServices& s = rpEngineServices();
      // A running timer is stopped before the interval changes. An interval of 0 is stored as
      // 60000, and a longer one is stored in full although the timer is started with at most
      // 60000: 90000 is kept as 90000 but ticks every 60000. With chain386 empty the interval is
      // only stored.
      if (r->timerInterval) s.StopTimer(r);
      r->timerInterval = v == 0 ? 60000 : v;
      if (r->chain386) s.StartTimer(r, r->timerInterval > 60000 ? 60000 : r->timerInterval);
      return 0;
    }
    case K_FONT_BIAS: {
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v)) return 1;
      r->fontBias = static_cast<std::int16_t>(v);
      repaint(r);
      return 0;
    }
    case K_GRID_COLUMNMOVE: {
      std::int16_t on = 0;
      if (!read_yes_no(c, &on)) return 1;
      // The displayed crosstab may be null, hence the test inside the loop. Each record keeps its
      // other option bits.
      for (RPInstance* x : {r, m.second}) {
        if (x) x->optionFlags = on ? x->optionFlags | RP_OPTION_GRID_COLUMNMOVE : x->optionFlags & ~RP_OPTION_GRID_COLUMNMOVE;
      }
      if (m.second) f.crosstabRebuild = 1;
      return 0;
    }
    case K_GRID_LINES: {
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v)) return 1;
      for (RPInstance* x : {r, m.second}) {
        if (x) x->gridLines = static_cast<std::int16_t>(v);
      }
      if (m.second) f.crosstabRebuild = 1;
      rpRefreshCursor(c);
      repaint(r);
      return 0;
    }
    case K_CROSSTAB_DYNAMIC:
    case K_CROSSTAB_IGNORENEW: {
      std::int16_t on = 0;
      if (!read_yes_no(c, &on)) return 1;
      RPCrosstabDef* x = crosstab_of(m.second ? m.second : r);
      if (!x || (on != 0) == (x->dynamic != 0) || !on) return 1;
      if (rpCrosstabChanges().DynamicOn(c)) return 1;
      f.noCrosstabRebuild = 1;
      return 0;
    }
    case K_CROSSTAB_COLUMNS:
    case K_CROSSTAB_ROWS:
    case K_CROSSTAB_VALUES: {
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      const RPCrosstabList list = id == K_CROSSTAB_COLUMNS ? RPCrosstabList::Columns
                                  : id == K_CROSSTAB_ROWS  ? RPCrosstabList::Rows
                                                           : RPCrosstabList::Values;
      // The text is only lent to the change service and is freed here before the result is tested,
      // so neither outcome leaks it.
      const std::int16_t failed = rpCrosstabChanges().Change(c, list, text);
      kvstg_fee(r->storage, text);
      if (failed) return 1;
      // Set only after the change has succeeded; a failed change leaves the follow-up marks as
      // they were.
      f.noCrosstabRebuild = 1;
      return 0;
    }
    case K_CROSSTAB_SOURCENAMES: {
      // The crosstab object is looked up before the value is read, and in the asked record, which
      // is also where Describe finds the source names.
      RPCrosstabDef* x = crosstab_of(r);
      if (!x) return 1;
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      if (x->sourceNames) kvstg_fee(r->storage, x->sourceNames);
      x->sourceNames = text;
      f.crosstabRebuild = 1;
      return 0;
    }
    case K_CROSSTAB_STATICMODE: {
      std::int16_t on = 0;
      if (!read_yes_no(c, &on)) return 1;
      f.crosstabRebuild = 1;
      RPInstance* x = m.second ? m.second : (r->crosstabSource ? r : nullptr);
      if (!x) return 1;
      x->optionFlags = on ? x->optionFlags | kStaticModeBit : x->optionFlags & ~kStaticModeBit;
      return 0;
    }
    case K_HELP_COMMAND: {
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v)) return 1;
      r->helpCommand = static_cast<std::int16_t>(v);
      return 0;
    }
    case K_HELP_FILE: case K_HELP_TYPEID: case K_HELP_TYPEID_IMPORTFILE: case K_HELP_TYPEID_RETRIEVE_ARGUMENT:
    case K_HELP_TYPEID_RETRIEVE_CRITERIA: case K_HELP_TYPEID_SAVEAS: case K_HELP_TYPEID_SETCROSSTAB:
    case K_HELP_TYPEID_SETFILTER: case K_HELP_TYPEID_SETSORT: case K_HELP_TYPEID_SETSORTEXPR:
      return modify_text(c, r, text_field(r, id));
    case K_PRINT_CUSTOMPAGE_WIDTH:
    case K_PRINT_CUSTOMPAGE_LENGTH: {
      std::int32_t v = 0;
      // The page sizes have no upper limit, but 0 and negative values fail and leave the old size.
      if (!rpParseSignedLong(c, &v) || v <= 0) return 1;
      store_number(r, *number_entry(id), v);
      return 0;
    }
    case K_SELECTED: {
      // The control object of the displayed record takes the text; a text
      // it refuses leaves the selection as it was.
      auto set = rpObjectHooks().setSelection;
      RPInstance* shown = m.second ? m.second : r;
      char16_t* text = rpParseString(c);
      if (!text) return 1;
      // Without a selection hook or a control object nothing can take the text, and that counts as
      // a refusal. The text is freed in every case.
      const std::int32_t taken = set && shown->report ? set(shown->report, text) : 0;
      kvstg_fee(r->storage, text);
      return taken ? 0 : 1;
    }
    case K_PUSHCUTCONTROLTONEXTPAGE: {
      std::int16_t on = 0;
      const bool read = read_yes_no(c, &on);
      // A value that cannot be read clears the bit just as "no" does, and the request is still
      // reported as failed.
      r->displayFlags = read && on ? r->displayFlags | RP_DISPLAY_PUSH_CUT_CONTROL
                                   : r->displayFlags & ~RP_DISPLAY_PUSH_CUT_CONTROL;
      return read ? 0 : 1;
    }
    default: return -1;
  }
}

// The query-mode items, carried out by the query-mode object: 0 done, 1
// refused (or no query-mode object). "querysort" also takes "name", which
// sorts by column names.
std::int16_t modify_query(ModifyState& m, std::uint16_t id) {
  std::u16string w;
  if (!read_word(m.c, &w)) return 1;
  // "name" counts only for querysort. With querymode or queryclear it falls through to the yes/no
  // words below and is refused.
  const bool byName = id == K_QUERYSORT && w == u"name";
  std::int16_t on = 0;
  if (byName || w == u"yes" || w == u"true") on = 1;
  else if (w != u"no" && w != u"false") return 1;
  auto modify = rpObjectHooks().queryModify;
  if (!modify || !m.r->report) return 1;
  // Of the three ids that reach this function, whatever is neither querymode nor querysort is
  // queryclear.
  const RPQueryItem item = id == K_QUERYMODE ? RPQueryItem::Mode : id == K_QUERYSORT ? RPQueryItem::Sort : RPQueryItem::Clear;
  return modify(m.r->report, item, on, byName ? 1 : 0);
}

// The other report keywords: 0 success (also for a value left unchanged),
// 1 failure.
std::int16_t modify_report_attr(ModifyState& m, std::uint16_t id) {
  RPRequestContext* c = m.c;
  RPInstance* r = m.r;
  RPRequestFollowUp& f = c->followUp;
  // Has to come before the flag table: querymode is listed there for Describe, and the switch
  // below would refuse it.
  if (id == K_QUERYMODE || id == K_QUERYSORT || id == K_QUERYCLEAR) return modify_query(m, id);
  if (const FlagEntry* flag = flag_entry(id)) {
    switch (id) {
      case K_PRINT_BUTTONS: case K_PRINT_CLIPTEXT: case K_PRINT_OVERRIDEPRINTJOB: case K_PRINT_PROMPT:
      case K_NOUSERPROMPT: case K_HIDEGRAYLINE: case K_PRINT_PREVIEW_BUTTONS: case K_PRINT_PREVIEW_OUTLINE:
      case K_PRINT_CANUSEDEFAULTPRINTER: case K_PRINT_BACKGROUND: case K_PRINT_PREVIEW_BACKGROUND:
      case K_PRINT_PREVIEW_RULERS: case K_SELECTED_MOUSE: case K_HTMLRP: case K_READONLY:
      case K_REPLACETABWITHSPACE: case K_SHOWDEFINITION: case K_SYNTAX_MODIFIED: case K_SCROLLBYPAGE:
      case K_SHOWBACKCOLORONXP: case K_PRINT_PREVIEW:
        break;
      default: return 1;  // answered by Describe only
    }
    std::int16_t on = 0;
    // From here on an unreadable value counts as success without a change, unlike in modify_own,
    // where it fails.
    if (!read_yes_no(c, &on)) return 0;
    // Combinations that must not happen are stopped before the bit is written. A crosstab cannot
    // be made read-only, and preview cannot be turned off for a label report or a nested one.
    // Allowing the default printer while no printer is named is passed over as success.
    if (id == K_READONLY && r->processing == RP_STYLE_CROSSTAB) return 1;
    if (id == K_PRINT_CANUSEDEFAULTPRINTER && !r->HasPrinterName()) return 0;
    if (id == K_PRINT_PREVIEW && !on && (r->processing == RP_STYLE_LABEL || (r->optionFlags & RP_OPTION_NESTED)))
      return 1;
    // Changes just the entry's own bit in whichever flag word it names, so the same step works for
    // the asked and the displayed record.
    auto apply = [&](RPInstance* x) { x->*flag->word = on ? x->*flag->word | flag->mask : x->*flag->word & ~flag->mask; };
    apply(r);
    // These bits are copied to the displayed crosstab as well. The others stay in the asked
    // record, so a new flag that affects what is shown has to be added to this list.
    const bool both = id == K_PRINT_PROMPT || id == K_NOUSERPROMPT || id == K_PRINT_BACKGROUND ||
                      id == K_PRINT_PREVIEW_BACKGROUND || id == K_HTMLRP || id == K_SHOWDEFINITION ||
                      id == K_SELECTED_MOUSE || id == K_PRINT_PREVIEW;
    if (both && m.second) {
      apply(m.second);
      f.crosstabRebuild = 1;
    }
    if (id == K_SYNTAX_MODIFIED) f.crosstabRebuild = 1;
    // These flags change how pages are laid out or previewed, so the layout is marked to be made
    // again rather than just repainted.
    if (id == K_PRINT_PREVIEW_BUTTONS || id == K_PRINT_PREVIEW_OUTLINE || id == K_PRINT_BACKGROUND ||
        id == K_PRINT_PREVIEW_BACKGROUND || id == K_PRINT_PREVIEW)
      f.relayout = 1;
    if (id == K_READONLY || id == K_REPLACETABWITHSPACE || id == K_SHOWDEFINITION) repaint(r);
    return 0;
  }
  if (const NumberEntry* n = number_entry(id)) {
    std::int32_t v = 0;
    // Refused as failures although they are in the table: their entries serve Describe only. A
    // crosstab's processing style is fixed too.
    if (id == K_UNITS || id == K_ROWS_PER_DETAIL) return 1;
    if (id == K_PROCESSING && r->processing == RP_STYLE_CROSSTAB) return 1;
    // An out-of-range number is ignored and reported as success: print.scale=40000 keeps the old
    // scale and returns 0.
    if (!rpParseSignedLong(c, &v) || v < n->low || v > n->high) return 0;
    if (id == K_PRINT_COPIES && v < 1) v = 1;
    store_number(r, *n, v);
    switch (id) {
      case K_PROCESSING: repaint(r); break;
      case K_LABEL_WIDTH: case K_LABEL_HEIGHT: case K_LABEL_ROWS: case K_LABEL_ROWS_SPACING: case K_LABEL_COLUMNS:
      case K_LABEL_COLUMNS_SPACING: case K_LABEL_ELLIPSE_HEIGHT: case K_LABEL_ELLIPSE_WIDTH:
        f.labelRelayout = 1;
        break;
      case K_ROW_RESIZE:
        // The comma joins both assignments under the if, so the rebuild is requested only when
        // there is a displayed crosstab to update.
        if (m.second) m.second->rowResize = static_cast<std::int16_t>(v), f.crosstabRebuild = 1;
        repaint(r);
        break;
      case K_PRINT_PAPER_SIZE: case K_PRINT_PAPER_SOURCE: case K_PRINT_COLOR: case K_PRINT_SCALE:
      case K_PRINT_COLUMNS: case K_PRINT_COLUMNS_WIDTH:
        if (m.second) store_number(m.second, *n, v), f.crosstabRebuild = 1;
        // Paper, colour, scale and column settings ask for a new layout; duplex and quality below
        // are stored without one.
        f.relayout = 1;
        break;
      case K_PRINT_DUPLEX: case K_PRINT_QUALITY:
        if (m.second) store_number(m.second, *n, v), f.crosstabRebuild = 1;
        break;
      default: break;
    }
    return 0;
  }
  switch (id) {
    case K_PRINT_COPIES: {
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v) || v < 0) return 0;
      // The count is held between 1 and 32767: 0 becomes 1 and 40000 becomes 32767. A negative one
      // was already passed over with the old count kept.
      r->printCopies = static_cast<std::int16_t>(v < 1 ? 1 : v > 32767 ? 32767 : v);
      if (m.second) m.second->printCopies = r->printCopies, f.crosstabRebuild = 1;
      return 0;
    }
    // Success is returned either way; a text that cannot be read leaves the title as it was.
    case K_MESSAGE_TITLE: return modify_text(c, r, text_field(r, id)) ? 0 : 0;
    case K_LABEL_NAME:
      modify_text(c, r, text_field(r, id));
      f.labelRelayout = 1;
      return 0;
    case K_LABEL_TOPDOWN:
    case K_LABEL_SHEET: {
      std::int16_t on = 0;
      if (!read_yes_no(c, &on)) return 0;
      (id == K_LABEL_TOPDOWN ? r->labelTopDown : r->labelSheet) = on ? 1 : 0;
      f.labelRelayout = 1;
      return 0;
    }
    case K_LABEL_SHAPE: {
      std::u16string w;
      if (!read_word(c, &w)) return 0;
      // The codes match those that Describe translates back. An unknown word leaves the shape
      // alone but still asks for the label layout to be redone and reports success.
      if (w == u"rectangle") r->labelShape = 5;
      if (w == u"ellipse" || w == u"oval") r->labelShape = 3;
      if (w == u"roundrectangle") r->labelShape = 6;
      f.labelRelayout = 1;
      return 0;
    }
    case K_ZOOM:
    case K_PRINT_PREVIEW_ZOOM: {
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v)) return 0;
      // A zoom below 1 or above 32000 is ignored, and so is any zoom while processing is 3 or 6.
      // The preview zoom has only the upper limit, because negative values have a meaning of their
      // own there.
      if (id == K_ZOOM && (v < 1 || v > 32000 || r->processing == 3 || r->processing == 6)) return 0;
      if (id == K_PRINT_PREVIEW_ZOOM && v > 32000) return 0;
      RPInstance* shown = m.second ? m.second : r;
      if (id == K_ZOOM) {
        // The old zoom is saved before it is overwritten, with an unset 0 saved as 100: going from
        // 0 to 150 leaves previousZoom at 100 and zoom at 150.
        shown->previousZoom = shown->zoom == 0 ? 100 : shown->zoom;
        shown->zoom = static_cast<std::int16_t>(v);
        // Copied back so that Describe, which reads the asked record, gives the zoom in use.
        // Without a displayed crosstab both names mean the same record.
        r->previousZoom = shown->previousZoom;
        r->zoom = shown->zoom;
      } else {
        shown->previewZoom = static_cast<std::int16_t>(v);
        // The sign is kept as a state bit next to the number, and a later value of 0 or more
        // clears it again.
        shown->stateFlags = v < 0 ? shown->stateFlags | RP_STATE_PREVIEW_ZOOM_NEGATIVE
                                  : shown->stateFlags & ~RP_STATE_PREVIEW_ZOOM_NEGATIVE;
        r->previewZoom = shown->previewZoom;
      }
      f.relayout = 1;
      return 0;
    }
    case K_RETRIEVE_ASNEEDED: {
      std::int16_t on = 0;
      if (!read_yes_no(c, &on) || !r->dataTable) return 0;
      r->dataTable->flags = on ? r->dataTable->flags | RP_TABLE_RETRIEVE_ASNEEDED
                               : r->dataTable->flags & ~RP_TABLE_RETRIEVE_ASNEEDED;
      return 0;
    }
    case K_SPARSE: {
      char16_t* text = rpParseString(c);
      if (!text) return 0;
      // The objects of the old list lose their marks before the new names
      // are parsed into the list.
      auto** listed = static_cast<RPObjectDef**>(r->sparseArray);
      // The array may be null and so may single entries. Only the two sparse marks are cleared;
      // the other flags of each object stay.
      for (std::int16_t i = 0; listed && i < r->sparseCount; ++i)
        if (listed[i]) listed[i]->flags &= static_cast<std::uint16_t>(~(RP_OBJECT_SPARSE | RP_OBJECT_SUPPRESSED));
      if (r->sparseNames) kvstg_fee(r->storage, r->sparseNames);
      r->sparseNames = text;
      // Reads the names from the record, so sparseNames must already hold the new text.
      rpEngineServices().ParseTabStops(r);
      repaint(r);
      return 0;
    }
    case K_STORAGEPAGESIZE: {
      std::u16string w;
      if (!read_word(c, &w)) return 1;
      // The word is checked but not stored, which is why Describe answers "default" whatever was
      // set.
      return w == u"large" || w == u"medium" || w == u"default" ? 0 : 1;
    }
    case K_RICHTEXT_INITIALFILE: {
      char16_t* text = rpParseString(c);
      // The file name is read and freed again: the item is accepted but changes nothing in an open
      // report.
      if (text) kvstg_fee(r->storage, text);
      return 0;
    }
    case K_RICHTEXT_BACKCOLOR: case K_RICHTEXT_INPUTFIELDBACKCOLOR: case K_RICHTEXT_INPUTFIELDSVISIBLE:
    case K_RICHTEXT_INPUTFIELDNAMESVISIBLE: case K_RICHTEXT_WORDWRAP: case K_RICHTEXT_POPMENU:
    case K_RICHTEXT_PICTUREFRAME: case K_RICHTEXT_READONLY: case K_RICHTEXT_DISPLAYONLY:
    case K_RICHTEXT_RETURNSVISIBLE: case K_RICHTEXT_RULERBAR: case K_RICHTEXT_SPACESVISIBLE: case K_RICHTEXT_TABBAR:
    case K_RICHTEXT_TABSVISIBLE: case K_RICHTEXT_CONTROLCHARSVISIBLE: case K_RICHTEXT_TOOLBAR:
    case K_RICHTEXT_STATUSBAR: {
      std::int32_t value = 0;
      if (is_rich_text_color(id)) {
        if (!rpParseSignedLong(c, &value)) return 0;
      } else {
        std::int16_t on = 0;
        if (!read_yes_no(c, &on)) return 0;
        value = on;
      }
      // The value has been parsed by now, so a report of another style takes the item as a success
      // without effect, whereas Describe fails for the same item.
      if (r->processing != RP_STYLE_RICHTEXT) return 0;
      rpScreen().SendControl(r, kRichTextSet, rich_text_code(id), value);
      // Switching bars, word wrap and the like can change the room the text has, so the layout is
      // marked too.
      f.relayout = 1;
      return 0;
    }
    default:
      // units, richtext.headerfooter, the run-time items of the control and
      // every keyword without a change.
      return 1;
  }
}

// Objects get the first chance, and only an item that route leaves open is looked up among the
// report keywords. A null path is treated as an empty item.
std::int16_t report_describe(RPRequestContext* c, RPRowpane* report, const char16_t* path) {
  const std::u16string item = path ? path : u"";
  const std::int16_t routed = route(c, report, item, false);
  if (routed >= 0) return routed;
  const std::uint16_t id = rpKeywordSearch(item.c_str(), rpReportKeywords, RP_REPORT_KEYWORD_COUNT);
  if (id == RP_KEYWORD_NONE) return 1;
  return describe_keyword(c, report, id);
}

std::int16_t report_modify(RPRequestContext* c, RPRowpane* report, const char16_t* path) {
  const std::u16string item = path ? path : u"";
  // Routing happens before the equals sign is taken here, so a band or object that is addressed
  // finds it still in the tokenizer.
  const std::int16_t routed = route(c, report, item, true);
  if (routed >= 0) return routed;
  const std::uint16_t id = rpKeywordSearch(item.c_str(), rpReportKeywords, RP_REPORT_KEYWORD_COUNT);
  // An unknown keyword fails before anything of the value is read.
  if (id == RP_KEYWORD_NONE || !rpAcceptEqualsSign(c)) return 1;
  ModifyState m{c, c->instance, c->crosstab};
  std::int16_t result = modify_own(m, id);
  // Only -1 passes the item on. A failure inside modify_own is final, because part of the value
  // may already have been consumed.
  if (result < 0) result = modify_report_attr(m, id);
  return result;
}

// The constructor of the one static object puts the functions into the hooks during static
// initialization, so no explicit call is needed where this object is linked in.
struct Registrar {
  Registrar() { rpInstallReportRequests(); }
} g_registrar;

}  // namespace

// Stores the same three pointers on every call, so repeating it changes nothing. The modify
// functions mostly leave marks in c->followUp instead of doing a layout or a rebuild themselves,
// and rpModifyApply is installed beside them as the apply hook.
void rpInstallReportRequests() {
  rpObjectHooks().reportDescribe = report_describe;
  rpObjectHooks().reportModify = report_modify;
  rpObjectHooks().modifyApply = rpModifyApply;
}
