/*
 * Parses the attribute list of a report statement and carries it over to the report record being
 * compiled. Keywords are looked up in a table that gives them a numeric id; the id decides which
 * field or flag bit of a local working copy takes the value that follows the equals sign. Only
 * when the whole list has been read without a failure is the working copy written to the record,
 * so a failed list leaves the record's attributes as they were. A few keywords bypass the working
 * copy and act on the compile context at once. Texts stay tokens until the final step copies them
 * into the record's storage, after which the tokens are released.
 */
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpreportids.h"

using namespace rpreport;

// The rows stand in ascending order of their text, while the ids follow no order; a new row
// belongs at its alphabetical place. The size here must agree with RP_REPORT_KEYWORD_COUNT, which
// rpParseReportAttrs hands to the search. Being listed does not make a word an attribute of the
// statement: COLUMN.COUNT is found with id 23, yet read_value has no case for it and answers 1.
const RPKeyword rpReportKeywords[173] = {
    {u"ATTRIBUTES", 0, 1},
    {u"BANDS", 152, 1},
    {u"BRUSHMODE", 1, 1},
    {u"COLOR", 2, 1},
    {u"COLUMN.COUNT", 23, 1},
    {u"CROSSTAB.COLUMNS", 112, 1},
    {u"CROSSTAB.DYNAMIC", 83, 0},
    {u"CROSSTAB.IGNORENEW", 84, 0},
    {u"CROSSTAB.ROWS", 113, 1},
    {u"CROSSTAB.SOURCENAMES", 114, 1},
    {u"CROSSTAB.STATICMODE", 115, 1},
    {u"CROSSTAB.VALUES", 116, 1},
    {u"DATA", 24, 1},
    {u"DATA.HTML", 25, 1},
    {u"DATA.HTMLTABLE", 26, 1},
    {u"DATA.XHTML", 27, 1},
    {u"DATA.XML", 28, 1},
    {u"DATA.XMLDTD", 29, 1},
    {u"DATA.XMLSCHEMA", 30, 1},
    {u"DATA.XMLWEB", 31, 1},
    {u"DATA.XSLFO", 32, 1},
    {u"DATASTOREHEIGHT", 172, 0},
    {u"DATASTOREWIDTH", 173, 0},
    {u"FIRSTROWONPAGE", 147, 1},
    {u"FONT.BIAS", 66, 1},
    {u"GRADIENT.ANGLE", 3, 1},
    {u"GRADIENT.COLOR", 4, 1},
    {u"GRADIENT.FOCUS", 10, 1},
    {u"GRADIENT.REPETITION.COUNT", 5, 1},
    {u"GRADIENT.REPETITION.LENGTH", 6, 1},
    {u"GRADIENT.REPETITION.MODE", 7, 1},
    {u"GRADIENT.SCALE", 11, 1},
    {u"GRADIENT.SPREAD", 12, 1},
    {u"GRADIENT.TRANSPARENCY", 8, 1},
    {u"GRID.COLOR", 79, 0},
    {u"GRID.COLUMNMOVE", 80, 1},
    {u"GRID.LINES", 81, 1},
    {u"HEADER", 117, 1},
    {u"HELP.COMMAND", 118, 1},
    {u"HELP.FILE", 119, 1},
    {u"HELP.TYPEID", 120, 1},
    {u"HELP.TYPEID.IMPORTFILE", 121, 1},
    {u"HELP.TYPEID.RETRIEVE.ARGUMENT", 122, 1},
    {u"HELP.TYPEID.RETRIEVE.CRITERIA", 123, 1},
    {u"HELP.TYPEID.SAVEAS", 124, 1},
    {u"HELP.TYPEID.SETCROSSTAB", 125, 1},
    {u"HELP.TYPEID.SETFILTER", 126, 1},
    {u"HELP.TYPEID.SETSORT", 127, 1},
    {u"HELP.TYPEID.SETSORTEXPR", 128, 1},
    {u"HIDEGRAYLINE", 168, 1},
    {u"HORIZONTALSCROLLMAXIMUM", 157, 1},
    {u"HORIZONTALSCROLLMAXIMUM2", 158, 1},
    {u"HORIZONTALSCROLLPOSITION", 129, 1},
    {u"HORIZONTALSCROLLPOSITION2", 130, 1},
    {u"HORIZONTALSCROLLSPLIT", 131, 1},
    {u"HTMLRP", 132, 1},
    {u"LABEL.COLUMNS", 70, 1},
    {u"LABEL.COLUMNS.SPACING", 71, 1},
    {u"LABEL.ELLIPSE_HEIGHT", 77, 1},
    {u"LABEL.ELLIPSE_WIDTH", 78, 1},
    {u"LABEL.HEIGHT", 69, 1},
    {u"LABEL.NAME", 67, 1},
    {u"LABEL.ROWS", 72, 1},
    {u"LABEL.ROWS.SPACING", 73, 1},
    {u"LABEL.SHAPE", 75, 1},
    {u"LABEL.SHEET", 76, 1},
    {u"LABEL.TOPDOWN", 74, 1},
    {u"LABEL.WIDTH", 68, 1},
    {u"LASTROWONPAGE", 148, 1},
    {u"MESSAGE.TITLE", 33, 1},
    {u"NAME", 160, 1},
    {u"NESTED", 149, 1},
    {u"NOUSERPROMPT", 167, 1},
    {u"OBJECTS", 150, 1},
    {u"OLE.CLIENT.CLASS", 36, 1},
    {u"OLE.CLIENT.NAME", 37, 1},
    {u"PICTURE.BLUR", 13, 1},
    {u"PICTURE.CLIP.BOTTOM", 14, 1},
    {u"PICTURE.CLIP.LEFT", 15, 1},
    {u"PICTURE.CLIP.RIGHT", 16, 1},
    {u"PICTURE.CLIP.TOP", 17, 1},
    {u"PICTURE.FILE", 18, 1},
    {u"PICTURE.MODE", 19, 1},
    {u"PICTURE.SCALE.X", 20, 1},
    {u"PICTURE.SCALE.Y", 21, 1},
    {u"PICTURE.TRANSPARENCY", 22, 1},
    {u"POINTER", 63, 1},
    {u"PRINT.BACKGROUND", 85, 1},
    {u"PRINT.BUTTONS", 38, 1},
    {u"PRINT.CANUSEDEFAULTPRINTER", 39, 1},
    {u"PRINT.CLIPTEXT", 40, 1},
    {u"PRINT.COLLATE", 60, 1},
    {u"PRINT.COLOR", 53, 1},
    {u"PRINT.COLUMNS", 88, 1},
    {u"PRINT.COLUMNS.WIDTH", 87, 1},
    {u"PRINT.COPIES", 54, 1},
    {u"PRINT.CUSTOMPAGE.LENGTH", 170, 1},
    {u"PRINT.CUSTOMPAGE.WIDTH", 169, 1},
    {u"PRINT.DOCUMENTNAME", 41, 1},
    {u"PRINT.DUPLEX", 55, 1},
    {u"PRINT.FILENAME", 58, 1},
    {u"PRINT.MARGIN.BOTTOM", 45, 1},
    {u"PRINT.MARGIN.LEFT", 42, 1},
    {u"PRINT.MARGIN.RIGHT", 43, 1},
    {u"PRINT.MARGIN.TOP", 44, 1},
    {u"PRINT.ORIENTATION", 46, 1},
    {u"PRINT.OVERRIDEPRINTJOB", 47, 1},
    {u"PRINT.PAGE.RANGE", 59, 1},
    {u"PRINT.PAGE.RANGEINCLUDE", 61, 1},
    {u"PRINT.PAPER.SIZE", 51, 1},
    {u"PRINT.PAPER.SOURCE", 52, 1},
    {u"PRINT.PREVIEW", 48, 1},
    {u"PRINT.PREVIEW.BACKGROUND", 86, 1},
    {u"PRINT.PREVIEW.BUTTONS", 89, 1},
    {u"PRINT.PREVIEW.OUTLINE", 92, 1},
    {u"PRINT.PREVIEW.RULERS", 90, 1},
    {u"PRINT.PREVIEW.ZOOM", 91, 1},
    {u"PRINT.PRINTERNAME", 49, 1},
    {u"PRINT.PROMPT", 50, 1},
    {u"PRINT.QUALITY", 56, 1},
    {u"PRINT.SCALE", 57, 1},
    {u"PRINTER", 151, 1},
    {u"PROCESSING", 34, 1},
    {u"PUSHCUTCONTROLTONEXTPAGE", 175, 0},
    {u"QUERYCLEAR", 133, 0},
    {u"QUERYMODE", 134, 1},
    {u"QUERYSORT", 135, 1},
    {u"READONLY", 136, 1},
    {u"REPLACETABWITHSPACE", 137, 1},
    {u"RETRIEVE.ASNEEDED", 138, 1},
    {u"RICHTEXT.BACKCOLOR", 94, 1},
    {u"RICHTEXT.CONTROLCHARSVISIBLE", 109, 1},
    {u"RICHTEXT.DISPLAYONLY", 103, 1},
    {u"RICHTEXT.HEADERFOOTER", 93, 1},
    {u"RICHTEXT.INITIALFILE", 95, 1},
    {u"RICHTEXT.INPUTFIELDBACKCOLOR", 96, 1},
    {u"RICHTEXT.INPUTFIELDNAMESVISIBLE", 98, 1},
    {u"RICHTEXT.INPUTFIELDSVISIBLE", 97, 1},
    {u"RICHTEXT.PICTUREFRAME", 101, 1},
    {u"RICHTEXT.POPMENU", 100, 1},
    {u"RICHTEXT.READONLY", 102, 1},
    {u"RICHTEXT.RETURNSVISIBLE", 104, 1},
    {u"RICHTEXT.RULERBAR", 105, 1},
    {u"RICHTEXT.SPACESVISIBLE", 106, 1},
    {u"RICHTEXT.STATUSBAR", 111, 1},
    {u"RICHTEXT.TABBAR", 107, 1},
    {u"RICHTEXT.TABSVISIBLE", 108, 1},
    {u"RICHTEXT.TOOLBAR", 110, 1},
    {u"RICHTEXT.WORDWRAP", 99, 1},
    {u"ROW.RESIZE", 82, 1},
    {u"ROWS_PER_DETAIL", 62, 1},
    {u"SCROLLBYPAGE", 171, 1},
    {u"SELECTED", 139, 1},
    {u"SELECTED.DATA", 155, 1},
    {u"SELECTED.MOUSE", 64, 1},
    {u"SHOWBACKCOLORONXP", 174, 1},
    {u"SHOWDEFINITION", 140, 1},
    {u"SPARSE", 141, 1},
    {u"STORAGE", 153, 1},
    {u"STORAGEFULL", 166, 1},
    {u"STORAGEPAGESIZE", 154, 1},
    {u"SYNTAX", 162, 1},
    {u"SYNTAX.DATA", 163, 1},
    {u"SYNTAX.MODIFIED", 142, 1},
    {u"TIMER_INTERVAL", 65, 1},
    {u"TRAILER", 143, 1},
    {u"TRANSPARENCY", 9, 1},
    {u"TYPE", 159, 1},
    {u"UNITS", 35, 1},
    {u"VERTICALSCROLLMAXIMUM", 156, 1},
    {u"VERTICALSCROLLPOSITION", 144, 1},
    {u"VISUALOBJECTS", 146, 1},
    {u"ZOOM", 145, 1},
};

namespace {


// The three masks here and kRichTextMask name the bits that the statement owns in the record's
// flag words. commit replaces just these and leaves the others as they are, so a flag newly added
// to kFlags must also be in its mask or its value is dropped.
constexpr std::uint32_t kPrintMask = RP_PRINT_CANUSEDEFAULTPRINTER | RP_PRINT_OVERRIDEPRINTJOB | RP_PRINT_CLIPTEXT;
constexpr std::uint32_t kDisplayMask = RP_DISPLAY_PREVIEW_BACKGROUND | RP_DISPLAY_PRINT_BACKGROUND |
                                       RP_DISPLAY_BACKCOLOR_THEMED | RP_DISPLAY_PREVIEW_OUTLINE |
                                       RP_DISPLAY_HIDEGRAYLINE | RP_DISPLAY_HTMLRP | RP_DISPLAY_PREVIEW_BUTTONS |
                                       RP_DISPLAY_PRINT_BUTTONS;
constexpr std::uint32_t kOptionMask =
    RP_OPTION_NOUSERPROMPT | RP_OPTION_GRID_COLUMNMOVE | RP_OPTION_PRINT_COLLATE | RP_OPTION_PRINT_PROMPT;
// A flag of the rich text word below bit 19 would be cut off by this mask when commit merges the
// words.
constexpr std::uint32_t kRichTextMask = 0xFFF80000u;  // bits 19 to 31

// Tells which flag word of the working copy a keyword's bit lives in; flag_word turns it into the
// field.
enum class Word : std::uint8_t { Print, Display, Option, State, RichText };

// Ties a yes/no keyword to one bit, so that read_value handles such keywords with a single piece
// of code instead of a case for each.
struct FlagKeyword {
  std::uint16_t id;
  Word word;
  std::uint32_t mask;
};

// Two keywords may share a bit: K_RICHTEXT_READONLY and K_RICHTEXT_DISPLAYONLY both drive
// RP_RICHTEXT_READONLY, so when a statement gives both, the later one decides.
constexpr FlagKeyword kFlags[] = {
    {K_PRINT_BUTTONS, Word::Display, RP_DISPLAY_PRINT_BUTTONS},
    {K_PRINT_CANUSEDEFAULTPRINTER, Word::Print, RP_PRINT_CANUSEDEFAULTPRINTER},
    {K_PRINT_CLIPTEXT, Word::Print, RP_PRINT_CLIPTEXT},
    {K_PRINT_OVERRIDEPRINTJOB, Word::Print, RP_PRINT_OVERRIDEPRINTJOB},
    {K_PRINT_PREVIEW, Word::State, RP_STATE_PRINT_PREVIEW},
    {K_PRINT_PROMPT, Word::Option, RP_OPTION_PRINT_PROMPT},
    {K_PRINT_COLLATE, Word::Option, RP_OPTION_PRINT_COLLATE},
    {K_GRID_COLUMNMOVE, Word::Option, RP_OPTION_GRID_COLUMNMOVE},
    {K_PRINT_BACKGROUND, Word::Display, RP_DISPLAY_PRINT_BACKGROUND},
    {K_PRINT_PREVIEW_BACKGROUND, Word::Display, RP_DISPLAY_PREVIEW_BACKGROUND},
    {K_PRINT_PREVIEW_BUTTONS, Word::Display, RP_DISPLAY_PREVIEW_BUTTONS},
    {K_PRINT_PREVIEW_OUTLINE, Word::Display, RP_DISPLAY_PREVIEW_OUTLINE},
    {K_HTMLRP, Word::Display, RP_DISPLAY_HTMLRP},
    {K_NOUSERPROMPT, Word::Option, RP_OPTION_NOUSERPROMPT},
    {K_HIDEGRAYLINE, Word::Display, RP_DISPLAY_HIDEGRAYLINE},
    {K_SHOWBACKCOLORONXP, Word::Display, RP_DISPLAY_BACKCOLOR_THEMED},
    {K_RICHTEXT_HEADERFOOTER, Word::RichText, RP_RICHTEXT_HEADERFOOTER},
    {K_RICHTEXT_INPUTFIELDSVISIBLE, Word::RichText, RP_RICHTEXT_FIELDS},
    {K_RICHTEXT_INPUTFIELDNAMESVISIBLE, Word::RichText, RP_RICHTEXT_FIELDNAMES},
    {K_RICHTEXT_WORDWRAP, Word::RichText, RP_RICHTEXT_WORDWRAP},
    {K_RICHTEXT_POPMENU, Word::RichText, RP_RICHTEXT_POPMENU},
    {K_RICHTEXT_PICTUREFRAME, Word::RichText, RP_RICHTEXT_PICTUREFRAME},
    {K_RICHTEXT_READONLY, Word::RichText, RP_RICHTEXT_READONLY},
    {K_RICHTEXT_DISPLAYONLY, Word::RichText, RP_RICHTEXT_READONLY},
    {K_RICHTEXT_RETURNSVISIBLE, Word::RichText, RP_RICHTEXT_RETURNS},
    {K_RICHTEXT_RULERBAR, Word::RichText, RP_RICHTEXT_RULERBAR},
    {K_RICHTEXT_SPACESVISIBLE, Word::RichText, RP_RICHTEXT_SPACES},
    {K_RICHTEXT_TABBAR, Word::RichText, RP_RICHTEXT_TABBAR},
    {K_RICHTEXT_TABSVISIBLE, Word::RichText, RP_RICHTEXT_TABS},
    {K_RICHTEXT_TOOLBAR, Word::RichText, RP_RICHTEXT_TOOLBAR},
};

// A number kept in a field of the working copy, with its accepted range.
struct NumberKeyword {
  std::uint16_t id;
  // Both limits are themselves accepted values: with 0 and 3, the values 0 and 3 pass, while -1
  // and 4 fail.
  std::int32_t low, high;
};

// As an upper limit this means none, since the parsed value is itself a 32-bit integer.
constexpr std::int32_t kMax = INT32_MAX;

// A numeric keyword without a row here takes whatever number rpParseLong delivers. The limits bind
// given values only, not the defaults of Attrs: K_ROW_RESIZE refuses 0, yet rowResize is 0 when
// the keyword is absent.
constexpr NumberKeyword kRanges[] = {
    {K_UNITS, 0, 3},           {K_PROCESSING, 0, 9},          {K_PRINT_ORIENTATION, 0, 3},
    {K_PRINT_DUPLEX, 0, 3},    {K_PRINT_PAPER_SIZE, 0, 32000}, {K_PRINT_PAPER_SOURCE, 0, 32000},
    {K_PRINT_COLOR, 0, 2},     {K_PRINT_QUALITY, 0, 4},        {K_PRINT_SCALE, 0, kMax},
    {K_PRINT_COPIES, 0, kMax}, {K_PRINT_COLUMNS, 1, kMax},     {K_PRINT_COLUMNS_WIDTH, 1, kMax},
    {K_ROWS_PER_DETAIL, 1, kMax}, {K_ROW_RESIZE, 1, kMax},     {K_PRINT_CUSTOMPAGE_WIDTH, 1, kMax},
    {K_PRINT_CUSTOMPAGE_LENGTH, 1, kMax},
};

// The working copy of the statement's attributes.
struct Attrs {
  // The initial values in this struct are what the record receives for keywords that the statement
  // leaves out, because commit writes the numbers and flags whether they were given or not.
  RPBackgroundBlock back{};
  std::int32_t timer = 0;
  std::int16_t units = 0, processing = 0, fontBias = 0, gridLines = 0;
  // Starts at -1 instead of 0, so an absent K_GRID_COLOR can be told from a given 0.
  std::int16_t gridColor = -1;
  std::int32_t rowsPerDetail = 1, rowResize = 0;
  // The index order is shared by number_field, which fills the array, and commit, which empties it
  // into four separate fields; change both together.
  std::int32_t margin[4] = {};  // left, right, top, bottom
  std::int32_t columnsWidth = 0, customWidth = 0, customLength = 0;
  std::int16_t orientation = 0, paperSize = 0, paperSource = 0, copies = 0, quality = 0, color = 0, duplex = 0,
               scale = 0, columns = 1, rangeInclude = 0;
  std::int16_t label[9] = {};  // width, height, rows, rows spacing, columns, columns spacing, ellipse h, w, -
  std::int16_t labelTopDown = 0, labelSheet = 0, labelShape = 6;
  // Three states in one field: -1 lets commit choose by the report's layout, 0 and other values
  // come from the statement.
  std::int16_t selectedMouse = -1;  // not given
  std::uint32_t print = 0;
  // Flags preset here and in the two words below that have presets stay on unless the statement
  // switches them off with an explicit no.
  std::uint32_t display = RP_DISPLAY_PREVIEW_OUTLINE;
  std::uint32_t option = RP_OPTION_PRINT_COLLATE | RP_OPTION_GRID_COLUMNMOVE;
  std::uint32_t state = 0;
  std::uint32_t richText = RP_RICHTEXT_HEADERFOOTER | RP_RICHTEXT_POPMENU | RP_RICHTEXT_WORDWRAP;
  std::int32_t richBackColor = RP_COLOR_WINDOW_BACKGROUND, richFieldBackColor = RP_COLOR_WINDOW_BACKGROUND;
  // Needed because a null printerName has two meanings: the keyword was absent, or it came without
  // a string. Only the second clears the record's printer name.
  bool printerGiven = false;
  // Texts as their tokens.
  sh_token* pictureFile = nullptr;
  // These pointers own their tokens until release; a text field added here also needs an entry in
  // tokens(), or its token is not released.
  sh_token* documentName = nullptr;
  sh_token* printerName = nullptr;
  sh_token* fileName = nullptr;
  sh_token* pageRange = nullptr;
  sh_token* pointer = nullptr;
  sh_token* messageTitle = nullptr;
  sh_token* labelName = nullptr;
  sh_token* initialFile = nullptr;

  // Sets the background values whose default is not zero; the braces on back have already cleared
  // the rest. A statement without gradient or picture keywords therefore still commits scales of
  // 100 and the grey 0x808080.
  Attrs() {
    back.color = RP_COLOR_WINDOW_BACKGROUND;
    back.gradientColor = 0x808080;
    back.gradientRepetitionLength = 100;
    back.gradientScale = 100;
    back.gradientSpread = 100;
    back.pictureScaleX = 100;
    back.pictureScaleY = 100;
  }

  // Lets release walk the text slots by index. The null for index 9 and above ends its loop, so
  // the bound must grow with the array.
  sh_token** tokens(int i) {
    sh_token** all[] = {&pictureFile, &documentName, &printerName, &fileName, &pageRange,
                        &pointer, &messageTitle, &labelName, &initialFile};
    return i < 9 ? all[i] : nullptr;
  }
  // Runs after success and failure alike. The slots are set to null afterwards, so no pointer to a
  // released token stays behind.
  void release(RPCompileContext* c) {
    for (int i = 0; sh_token** t = tokens(i); ++i) {
      rpReleaseToken(c, *t);
      *t = nullptr;
    }
  }
};

// Compares two texts without regard to case. A shorter text fails at its terminator, as with
// "oval" and "ovals", where 0 meets 's'; so neither text is read past its end.
bool equals_folded(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (kvstg_ansitolower(*a) != kvstg_ansitolower(*b)) return false;
    if (!*a) return true;
  }
}

// Takes over the token and releases the one the slot held before. This makes a repeated keyword
// harmless to ownership: of two K_PRINT_FILENAME values the second stays and the first is
// released.
void keep(RPCompileContext* c, sh_token** slot, sh_token* token) {
  rpReleaseToken(c, *slot);
  *slot = token;
}

// The record's copy of a token's text; the old text is freed.
void store_text(RPInstance* r, char16_t** field, const sh_token* token) {
  // The field must hold null or a block of this storage, since the old text is freed here. A null
  // token leaves the field null, which is how a printer name is cleared.
  if (*field) kvstg_fee(r->storage, *field);
  *field = token ? kvstg_strdup(r->storage, token->text, r->pool) : nullptr;
}

// Maps an id to its 32-bit field in the working copy. Null does not mean a failure but that the
// keyword is of another kind, and read_value then tries the next lookup.
std::int32_t* number_field(Attrs& a, std::uint16_t id) {
  switch (id) {
    case K_TIMER_INTERVAL: return &a.timer;
    case K_PRINT_MARGIN_LEFT: return &a.margin[0];
    case K_PRINT_MARGIN_RIGHT: return &a.margin[1];
    case K_PRINT_MARGIN_TOP: return &a.margin[2];
    case K_PRINT_MARGIN_BOTTOM: return &a.margin[3];
    case K_PRINT_COLUMNS_WIDTH: return &a.columnsWidth;
    case K_ROWS_PER_DETAIL: return &a.rowsPerDetail;
    case K_ROW_RESIZE: return &a.rowResize;
    case K_PRINT_CUSTOMPAGE_WIDTH: return &a.customWidth;
    case K_PRINT_CUSTOMPAGE_LENGTH: return &a.customLength;
    case K_COLOR: return &a.back.color;
    case K_GRADIENT_COLOR: return &a.back.gradientColor;
    case K_GRADIENT_REPETITION_COUNT: return &a.back.gradientRepetitionCount;
    case K_GRADIENT_REPETITION_LENGTH: return &a.back.gradientRepetitionLength;
    case K_RICHTEXT_BACKCOLOR: return &a.richBackColor;
    case K_RICHTEXT_INPUTFIELDBACKCOLOR: return &a.richFieldBackColor;
    default: return nullptr;
  }
}

// The counterpart of number_field for 16-bit fields. The two are separate because the caller must
// write through a pointer of the field's true width. An id belongs in one of them only; read_value
// asks number_field first and would not reach a second entry here.
std::int16_t* short_field(Attrs& a, std::uint16_t id) {
  switch (id) {
    case K_UNITS: return &a.units;
    case K_PROCESSING: return &a.processing;
    case K_FONT_BIAS: return &a.fontBias;
    case K_GRID_LINES: return &a.gridLines;
    case K_GRID_COLOR: return &a.gridColor;
    case K_PRINT_ORIENTATION: return &a.orientation;
    case K_PRINT_PAPER_SIZE: return &a.paperSize;
    case K_PRINT_PAPER_SOURCE: return &a.paperSource;
    case K_PRINT_COPIES: return &a.copies;
    case K_PRINT_QUALITY: return &a.quality;
    case K_PRINT_COLOR: return &a.color;
    case K_PRINT_DUPLEX: return &a.duplex;
    case K_PRINT_SCALE: return &a.scale;
    case K_PRINT_COLUMNS: return &a.columns;
    case K_PRINT_PAGE_RANGEINCLUDE: return &a.rangeInclude;
    case K_LABEL_WIDTH: return &a.label[0];
    case K_LABEL_HEIGHT: return &a.label[1];
    case K_LABEL_ROWS: return &a.label[2];
    case K_LABEL_ROWS_SPACING: return &a.label[3];
    case K_LABEL_COLUMNS: return &a.label[4];
    case K_LABEL_COLUMNS_SPACING: return &a.label[5];
    case K_LABEL_ELLIPSE_HEIGHT: return &a.label[6];
    case K_LABEL_ELLIPSE_WIDTH: return &a.label[7];
    case K_BRUSHMODE: return &a.back.brushMode;
    case K_TRANSPARENCY: return &a.back.transparency;
    case K_GRADIENT_TRANSPARENCY: return &a.back.gradientTransparency;
    case K_GRADIENT_ANGLE: return &a.back.gradientAngle;
    case K_GRADIENT_REPETITION_MODE: return &a.back.gradientRepetitionMode;
    case K_GRADIENT_FOCUS: return &a.back.gradientFocus;
    case K_GRADIENT_SCALE: return &a.back.gradientScale;
    case K_GRADIENT_SPREAD: return &a.back.gradientSpread;
    case K_PICTURE_MODE: return &a.back.pictureMode;
    case K_PICTURE_SCALE_X: return &a.back.pictureScaleX;
    case K_PICTURE_SCALE_Y: return &a.back.pictureScaleY;
    case K_PICTURE_CLIP_LEFT: return &a.back.pictureClipLeft;
    case K_PICTURE_CLIP_RIGHT: return &a.back.pictureClipRight;
    case K_PICTURE_CLIP_TOP: return &a.back.pictureClipTop;
    case K_PICTURE_CLIP_BOTTOM: return &a.back.pictureClipBottom;
    case K_PICTURE_BLUR: return &a.back.pictureBlur;
    case K_PICTURE_TRANSPARENCY: return &a.back.pictureTransparency;
    default: return nullptr;
  }
}

// Returns the slot, not the token, so that keep can release the old token and store the new one.
// The printer name is missing here on purpose of its optional string, which read_value handles in
// its own case.
sh_token** text_field(Attrs& a, std::uint16_t id) {
  switch (id) {
    case K_PICTURE_FILE: return &a.pictureFile;
    case K_MESSAGE_TITLE: return &a.messageTitle;
    case K_PRINT_DOCUMENTNAME: return &a.documentName;
    case K_PRINT_FILENAME: return &a.fileName;
    case K_PRINT_PAGE_RANGE: return &a.pageRange;
    case K_LABEL_NAME: return &a.labelName;
    case K_POINTER: return &a.pointer;
    case K_RICHTEXT_INITIALFILE: return &a.initialFile;
    default: return nullptr;
  }
}

// Returns a reference, so read_value changes the word in place. RichText is served by the default
// branch; a value added to Word needs its own case or its bits end up in richText.
std::uint32_t& flag_word(Attrs& a, Word word) {
  switch (word) {
    case Word::Print: return a.print;
    case Word::Display: return a.display;
    case Word::Option: return a.option;
    case Word::State: return a.state;
    default: return a.richText;
  }
}

// Reads the value of one keyword into the working copy: 0, or a failure
// code.
std::int16_t read_value(RPCompileContext* c, Attrs& a, std::uint16_t id) {
  // The lookups run from number to short to text to flag, and the switch at the end takes the
  // keywords that fit none of them. The first match consumes the value and returns, so the
  // tokenizer then stands behind the value.
  std::int16_t error = 0;
  if (std::int32_t* field = number_field(a, id)) {
    std::int32_t v = 0;
    // A failure code of the parser is passed on unchanged, while a number outside its range gives
    // 1.
    if (std::int16_t code = rpParseLong(c, &v)) return code;
    for (const NumberKeyword& r : kRanges) {
      // The range is tested before the field is written. For K_PRINT_COLUMNS_WIDTH with limits 1
      // and kMax, 0 returns 1 here and 1 is stored.
      if (r.id == id && (v < r.low || v > r.high)) return 1;
    }
    *field = v;
    return 0;
  }
  if (std::int16_t* field = short_field(a, id)) {
    std::int32_t v = 0;
    if (std::int16_t code = rpParseLong(c, &v)) return code;
    for (const NumberKeyword& r : kRanges) {
      if (r.id == id && (v < r.low || v > r.high)) return 1;
    }
    // The number given is not stored as it is: ValidBrushMode decides which mode the field
    // receives.
    if (id == K_BRUSHMODE) v = RPRowpane::ValidBrushMode(static_cast<std::int16_t>(v));
    // A given 0 passes the range test, whose lower limit is 0, and becomes 1 here; -1 has already
    // failed. Without the keyword the field keeps its default 0, so 0 in the record means that no
    // count was given.
    if (id == K_PRINT_COPIES && v < 1) v = 1;
    *field = static_cast<std::int16_t>(v);
    return 0;
  }
  if (sh_token** slot = text_field(a, id)) {
    // The string is required: without one the attribute fails, unlike the printer name below. On
    // success the slot owns the token.
    sh_token* s = shtoken(c->tokenizer, SHTOKEN_STRING);
    if (!s) return 1;
    keep(c, slot, s);
    return 0;
  }
  for (const FlagKeyword& f : kFlags) {
    if (f.id != id) continue;
    const std::int16_t on = rpParseBool(c, &error);
    // The error is tested before the word is touched, because the returned value means nothing
    // when the parse failed.
    if (error) return error;
    std::uint32_t& word = flag_word(a, f.word);
    // Only the keyword's own bit changes. With the word 0110 and the mask 0010, no gives 0100 and
    // yes leaves 0110.
    word = on ? (word | f.mask) : (word & ~f.mask);
    return 0;
  }
  switch (id) {
    case K_LABEL_TOPDOWN:
    case K_LABEL_SHEET:
    case K_SELECTED_MOUSE:
    // This keyword and K_RICHTEXT_STATUSBAR are accepted but have no effect: their value is
    // parsed, so a malformed one still fails the statement, and then it is dropped.
    case K_RICHTEXT_CONTROLCHARSVISIBLE:
    case K_RICHTEXT_STATUSBAR: {
      const std::int16_t on = rpParseBool(c, &error);
      if (error) return error;
      if (id == K_LABEL_TOPDOWN) a.labelTopDown = on;
      if (id == K_LABEL_SHEET) a.labelSheet = on;
      if (id == K_SELECTED_MOUSE) a.selectedMouse = on;
      return 0;
    }
    case K_PRINT_PRINTERNAME:
    case K_PRINTER:
      // The name is optional: without a string the printer name is none.
      keep(c, &a.printerName, shtoken(c->tokenizer, SHTOKEN_STRING));
      // Set even when no string followed, so that commit clears the name instead of keeping the
      // old one.
      a.printerGiven = true;
      return 0;
    case K_OLE_CLIENT_CLASS:
    case K_OLE_CLIENT_NAME: {
      sh_token* s = shtoken(c->tokenizer, SHTOKEN_STRING);
      if (!s) return 1;
      // Goes straight to the compile context, class in slot 0 and name in slot 1. The context
      // holds the token from here on: Attrs::release does not touch it, and a failure of a later
      // keyword does not take it back.
      keep(c, &c->pendingTokens[id == K_OLE_CLIENT_CLASS ? 0 : 1], s);
      return 0;
    }
    case K_LABEL_SHAPE: {
      sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
      if (!word) return 1;
      // 0 stands for no match, which works because the three known shapes are 5, 6 and 3.
      std::int16_t shape = 0;
      if (equals_folded(word->text, u"rectangle")) {
        shape = 5;
      } else if (equals_folded(word->text, u"roundrectangle")) {
        shape = 6;
      } else if (equals_folded(word->text, u"oval") || equals_folded(word->text, u"ellipse")) {
        shape = 3;
      }
      // The word is released before the shape is judged, so the failing return below leaves no
      // token behind.
      rpReleaseToken(c, word);
      if (!shape) return 1;
      a.labelShape = shape;
      return 0;
    }
    case K_CROSSTAB_DYNAMIC:
    case K_CROSSTAB_IGNORENEW: {
      const std::int16_t yes = rpParseBool(c, &error);
      if (error) return error;
      // The two keywords are opposites over one bit: K_CROSSTAB_DYNAMIC with no and
      // K_CROSSTAB_IGNORENEW with yes both clear RP_CROSSTAB_DYNAMIC. Like the OLE names, the bit
      // is changed in the context at once and not on commit.
      const bool dynamic = id == K_CROSSTAB_DYNAMIC ? yes != 0 : yes == 0;
      c->crosstabFlags = dynamic ? (c->crosstabFlags | RP_CROSSTAB_DYNAMIC)
                                 : static_cast<std::uint8_t>(c->crosstabFlags & ~RP_CROSSTAB_DYNAMIC);
      return 0;
    }
    default:
      return 1;  // not an attribute of the statement
  }
}

// Writes the working copy to the record. It cannot report a failure, so every check of a value has
// to happen in read_value. Numbers overwrite the record without condition; most texts replace the
// old one only if the statement gave them.
void commit(RPCompileContext* c, Attrs& a) {
  RPInstance* r = c->instance;
  r->timerInterval = a.timer;
  r->units = a.units;

  // The loaded picture is a cache of the painter; none is loaded while
  // compiling, so the block is replaced whole.
  if (r->back.pictureFile) kvstg_fee(r->storage, r->back.pictureFile);
  r->back = a.back;
  r->back.image = nullptr;
  // The old name was freed above because the block assignment overwrites its pointer. Unlike the
  // other texts, the picture file becomes null when the keyword was absent.
  r->back.pictureFile = a.pictureFile ? kvstg_strdup(r->storage, a.pictureFile->text, r->pool) : nullptr;

  r->processing = a.processing;
  r->fontBias = a.fontBias;
  r->rowsPerDetail = a.rowsPerDetail;
  r->rowResize = static_cast<std::int16_t>(a.rowResize);

  if (a.documentName) store_text(r, &r->printDocumentName, a.documentName);
  // Asks for the flag and not for the token: a printer keyword without a string arrives here with
  // a null token and must still reach store_text, which then clears the name.
  if (a.printerGiven) store_text(r, &r->printerName, a.printerName);
  r->marginLeft = a.margin[0];
  r->marginRight = a.margin[1];
  r->marginTop = a.margin[2];
  r->marginBottom = a.margin[3];
  r->printOrientation = a.orientation;
  r->printColor = a.color;
  r->printPaperSize = a.paperSize;
  r->printPaperSource = a.paperSource;
  r->printScale = a.scale;
  r->printQuality = a.quality;
  r->printDuplex = a.duplex;
  r->printCopies = a.copies;
  r->printColumns = a.columns;
  r->printColumnsWidth = a.columnsWidth;
  r->customPageWidth = a.customWidth;
  r->customPageLength = a.customLength;
  if (a.fileName) store_text(r, &r->printFileName, a.fileName);
  if (a.pageRange) store_text(r, &r->printPageRange, a.pageRange);
  r->printRangeInclude = a.rangeInclude;
  // Merges by mask: record bits outside it survive, those inside come from the statement. With
  // record 1011, mask 0011 and statement 0001 the result is 1001. The display, state, option and
  // rich text words are merged the same way.
  r->printFlags = (r->printFlags & ~kPrintMask) | (a.print & kPrintMask);
  r->displayFlags = (r->displayFlags & ~kDisplayMask) | (a.display & kDisplayMask);
  r->stateFlags = (r->stateFlags & ~RP_STATE_PRINT_PREVIEW) | (a.state & RP_STATE_PRINT_PREVIEW);

  // Without the keyword the report's layout decides. processing has already been stored by this
  // point, so an answer that depends on it sees the new style; keep this behind that assignment.
  const bool selected = a.selectedMouse < 0 ? r->IsGridLayout() : a.selectedMouse != 0;
  r->stateFlags = selected ? (r->stateFlags | RP_STATE_SELECTED_MOUSE) : (r->stateFlags & ~RP_STATE_SELECTED_MOUSE);

  if (a.pointer) store_text(r, &r->pendingPointer, a.pointer);
  if (a.messageTitle) store_text(r, &r->messageTitle, a.messageTitle);
  r->gridLines = a.gridLines;
  r->gridColor = a.gridColor;
  r->optionFlags = (r->optionFlags & ~kOptionMask) | (a.option & kOptionMask);

  if (a.labelName) store_text(r, &r->labelName, a.labelName);
  r->labelWidth = a.label[0];
  r->labelHeight = a.label[1];
  r->labelRows = a.label[2];
  r->labelRowsSpacing = a.label[3];
  r->labelColumns = a.label[4];
  r->labelColumnsSpacing = a.label[5];
  r->labelEllipseHeight = a.label[6];
  r->labelEllipseWidth = a.label[7];
  r->labelTopDown = a.labelTopDown;
  r->labelSheet = a.labelSheet;
  r->labelShape = a.labelShape;

  // Rich text values are kept only for this style; for another one they are parsed and dropped.
  // Deciding it here and not while reading lets the rich text keywords stand before K_PROCESSING
  // in the statement.
  if (a.processing == RP_STYLE_RICHTEXT) {
    if (!r->richText) {
      r->richText = static_cast<RPRichTextSettings*>(kvstg_alc(r->storage, sizeof(RPRichTextSettings), r->pool));
      // The new block needs defined contents before it is used: the flags below are merged with
      // the old ones, and store_text frees the old initialFile if it is not null.
      if (r->richText) *r->richText = RPRichTextSettings{};
    }
    // If the allocation gave nothing, the settings are left out and the commit still completes.
    if (RPRichTextSettings* rt = r->richText) {
      rt->flags = (rt->flags & ~kRichTextMask) | (a.richText & kRichTextMask);
      rt->backColor = a.richBackColor;
      rt->fieldBackColor = a.richFieldBackColor;
      // Depends on the units of the same statement: units 2 gives 1000, while 0, 1 and 3 give
      // 2540.
      rt->pageUnit = a.units == 2 ? 1000 : 2540;
      if (a.initialFile) store_text(r, &rt->initialFile, a.initialFile);
    }
  }
}

}  // namespace

// Returns 0 on success, otherwise 1 or the failure code of a value. As an example,
// PRINT.MARGIN.LEFT=250 is looked up, its equals sign is accepted, read_value puts 250 into
// margin[0], and commit copies it to marginLeft.
std::int16_t rpParseReportAttrs(RPCompileContext* c) {
  Attrs a;
  std::int16_t result = 0;
  // The list ends at the first token that is not an identifier, and that is no failure. An empty
  // list is valid too and commits the defaults.
  while (sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    const std::uint16_t id = rpKeywordSearch(name->text, rpReportKeywords, RP_REPORT_KEYWORD_COUNT);
    // Only the id is needed from here on, so the name is released before any of the exits from the
    // loop.
    rpReleaseToken(c, name);
    // An unknown word fails before an equals sign is looked for.
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) {
      result = 1;
      break;
    }
    if ((result = read_value(c, a, id)) != 0) break;
  }
  if (!result) commit(c, a);
  // Has to follow commit, which still reads the token texts. The record holds its own copies by
  // then, so releasing the tokens does not affect it.
  a.release(c);
  return result;
}
