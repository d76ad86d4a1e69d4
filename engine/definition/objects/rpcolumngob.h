#pragma once
// The column object (kind 1, statement column(...)): the cell that shows
// and edits one data column in a band. Its definition record, its edit
// styles with their records and the pen block, the statement parser, the
// writer, the slots, and Describe and Modify of its own, its edit-style and
// its data-column attributes. Objects made without a record stand for a
// data column that has no column object, for one request item.
#include <cstdint>

#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/rpobject.h"

// Edit-style codes (the low byte of the edit-style word).
inline constexpr std::uint32_t RP_EDIT_EDIT = 1;
inline constexpr std::uint32_t RP_EDIT_DDLB = 2;
inline constexpr std::uint32_t RP_EDIT_CHECKBOX = 4;
inline constexpr std::uint32_t RP_EDIT_RADIOBUTTONS = 8;
inline constexpr std::uint32_t RP_EDIT_DDRP = 16;
inline constexpr std::uint32_t RP_EDIT_EDITMASK = 32;
inline constexpr std::uint32_t RP_EDIT_INKEDIT = 64;
inline constexpr std::uint32_t RP_EDIT_RICHEDIT = 128;
inline constexpr std::uint32_t RP_EDIT_STYLE_MASK = 0xFF;
inline constexpr std::uint32_t RP_EDIT_USEELLIPSIS = 1u << 18;  // edit.useellipsis, any style
inline constexpr std::uint32_t RP_EDIT_DISPLAYONLY = 1u << 21;  // edit.displayonly, inkedit.displayonly

// Bits of RPColumnDef::columnFlags.
inline constexpr std::uint16_t RP_COLFLAG_MULTILINE = 1u << 1;
inline constexpr std::uint16_t RP_COLFLAG_LINEREMOVE = 1u << 2;
inline constexpr std::uint16_t RP_COLFLAG_CROSSTAB_REPEAT = 1u << 4;
inline constexpr std::uint16_t RP_COLFLAG_BITMAPNAME = 1u << 5;
inline constexpr std::uint16_t RP_COLFLAG_OVERRIDE_EDIT = 1u << 6;
inline constexpr std::uint16_t RP_COLFLAG_CRITERIA_REQUIRED = 1u << 7;
inline constexpr std::uint16_t RP_COLFLAG_INTERNAL_LEADING = 1u << 8;

// Not in the tab order.
inline constexpr std::int16_t RP_COLUMN_NO_TAB = 32766;

// The edit-style records (blocks of the report's pool).
struct RPEditRecord {          // edit, 8 bytes
  RPAttrValue* format;         // kind 38
  std::int16_t focusRectangle;
};
struct RPRichEditRecord {      // richedit, 2 bytes
  std::int16_t focusRectangle;
};
struct RPCheckboxRecord {      // checkbox, 16 bytes
  char16_t* text;
  char16_t* on;
  char16_t* off;
  char16_t* other;
};
inline constexpr std::uint16_t RP_INKEDIT_EDITBAR = 1u << 0;
inline constexpr std::uint16_t RP_INKEDIT_INSERTASTEXT = 1u << 1;
inline constexpr std::uint16_t RP_INKEDIT_USEMOUSE = 1u << 2;
inline constexpr std::uint16_t RP_INKEDIT_FOCUSRECT = 1u << 3;
struct RPInkEditRecord {       // inkedit, 16 bytes
  char16_t* factoid;
  std::int32_t recognitionTimer;
  std::int16_t inkMode;
  std::int16_t reserved;
  std::int16_t zoomFactor;
  std::uint16_t flags;
};
struct RPDdrpRecord {          // ddrp, 20 bytes
  char16_t* name;
  char16_t* displayColumn;
  char16_t* dataColumn;
  std::int16_t percentWidth;
  std::int16_t lines;
  std::int16_t runtime[2];     // the drop-down's, 0 after compile
};
struct RPEditMaskRecord {      // editmask, 36 bytes
  RPAttrValue* mask;           // kind 37
  char16_t* spinRange;
  std::int16_t focusRectangle;
  std::int16_t spinIncrement;
  std::int32_t textColor;
  std::int32_t titleTextColor;
  std::int32_t trailingTextColor;
  std::int32_t backColor;
  std::int32_t titleBackColor;
  std::uint16_t flags;         // bit 0: the calendar drops aligned right
  std::int16_t reserved;
};

// Calendar colours of a new edit mask.
inline constexpr std::int32_t RP_DDCAL_TEXTCOLOR = 33554432;
inline constexpr std::int32_t RP_DDCAL_BACKCOLOR = 1073741824;
inline constexpr std::int32_t RP_DDCAL_TITLETEXTCOLOR = 134217742;
inline constexpr std::int32_t RP_DDCAL_TITLEBACKCOLOR = 134217741;
inline constexpr std::int32_t RP_DDCAL_TRAILINGTEXTCOLOR = 134217745;

// The pen settings of an inkedit column (20 bytes).
inline constexpr std::uint16_t RP_INK_ANTIALIASED = 1u << 0;
inline constexpr std::uint16_t RP_INK_FITTOCURVE = 1u << 1;
inline constexpr std::uint16_t RP_INK_IGNOREPRESSURE = 1u << 2;
struct RPInkBlock {
  std::int32_t color;
  std::int32_t height;
  std::int32_t width;
  std::int16_t penTip;
  std::int16_t transparency;
  std::int16_t rasterOperation;
  std::uint16_t flags;
};

// The column definition (316 bytes in the image).
struct RPColumnDef : RPObjectDef {
  RPFontRecord* font;                  // 88
  RPObjectBackground background;       // 92
  RPAttrValue* color;                  // 180
  RPAttrValue* effects[2];             // 184
  RPAttrValue* x;                      // 192
  RPAttrValue* y;                      // 196
  RPAttrValue* height;                 // 200
  RPAttrValue* width;                  // 204
  RPAttrValue* alignment;              // 208
  RPAttrValue* border;                 // 212
  RPAttrValue* format;                 // 216: carries the data column's type
  RPAttrValue* protect;                // 220
  std::int32_t rowInDetail;            // 224: 0-based
  std::int16_t column;                 // 228: 1 to the column count - 1
  std::int16_t tabSequence;            // 230
  std::uint32_t editStyle;             // 232
  RPHtmlLinkBlock* html;               // 236
  RPAttrValue* htmlValueIsHtml;        // 240
  RPAttrValue* htmlAppendedHtml;       // 244
  std::uint32_t reserved248;           // 248
  char16_t* editName;                  // 252
  void* styleRecord;                   // 256: by the style, or none
  std::int16_t limit;                  // 260
  std::int16_t editorSlot;             // 262: -1 when none
  std::int16_t imeMode;                // 264
  std::uint32_t reserved266;           // 266
  char16_t accelerator;                // 270
  std::uint32_t reserved272;           // 272
  std::uint16_t columnFlags;           // 276
  std::uint16_t reserved278;           // 278
  RPAttrValue* accessibleName;         // 280
  RPAttrValue* accessibleDescription;  // 284
  std::int32_t accessibleRole;         // 288
  RPInkBlock* ink;                     // 292
  std::uint8_t reserved296[20];        // 296
};

extern const RPKeyword rpColumnKeywords[182];
inline constexpr std::int32_t RP_COLUMN_KEYWORD_COUNT = 182;

// Compiler entry of the column statement (after "column("): 0, or 1 with
// the failure. The new record goes to *out when given (none on failure).
// Before the table statement the data-column checks and bindings wait
// until the table has been read.
std::int16_t rpParseColumn(RPCompileContext* context, RPColumnDef** out);
// Enters the statement, the object maker and the column-to-compute step.
void rpInstallColumnStatement();

// The code-table text of a check box: text, tab, on, "/", text, tab, off
// (and "/", text, tab, other), each "/" inside a part doubled. A new text in
// the instance's pool.
char16_t* rpColumnCheckboxValues(RPInstance* instance, const char16_t* text, const char16_t* on,
                                 const char16_t* off, const char16_t* other);
// The built code table of a code-table text ("/" separated entries of
// display, tab, data; "//" is one "/"), in the instance's pool; none for an
// empty text. rpFreeCodeTable frees one.
RPCodeTable* rpBuildCodeTable(RPInstance* instance, const char16_t* text);
void rpFreeCodeTable(RPInstance* instance, RPCodeTable* table);
// The data table's key-column list made again from the key bits of the
// columns that are not computed, in ascending order (none when none).
void rpRebuildKeyColumnList(RPInstance* instance);
// The column enters the request's editor list (once); its editor is made
// again when the request is done.
void rpNoteColumnEditor(RPRequestContext* context, RPColumnDef* column);
// Modify helpers of the edit styles. The column takes the bare style code
// (the old style's record and options are gone; the new style's record is
// made empty). A yes/no word sets or clears option bits after switching
// the column to the style; a number sets the limit and reaches the live
// editor of the current column. 0 done, 1 the value did not read.
void rpColumnSetEditStyle(RPRequestContext* context, RPColumnDef* column, std::uint32_t style);
std::int16_t rpColumnSetStyleOption(RPRequestContext* context, RPColumnDef* column, std::uint32_t style,
                                    std::uint32_t bits);
std::int16_t rpColumnSetLimit(RPRequestContext* context, RPColumnDef* column);
// Size of the record of an edit style; 0 for the styles without one.
std::uint32_t rpEditStyleRecordSize(std::uint32_t style);
// The word Describe of edit.style answers for the style code.
const char16_t* rpEditStyleName(std::uint32_t style);

class RPColumnGob final : public RPGob {
 public:
  // Without a record: the bare object of one request item.
  explicit RPColumnGob(RPColumnDef* definition);
  ~RPColumnGob() override;
  RPColumnDef* Def() const { return static_cast<RPColumnDef*>(definition); }
  RPGobGroups Groups() const {
    return RPGobGroups{background, effects, static_cast<RPTooltip*>(tooltip), font};
  }

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  // The column number is used only by an object without a record.
  std::int16_t DescribeAttr(RPRequestContext* context, const char16_t* path, std::int16_t column);
  std::int16_t ModifyAttr(RPRequestContext* context, const char16_t* path, std::int16_t column);
  // The column's own general attributes, after the "=".
  std::int16_t ModifyOwn(RPRequestContext* context, std::uint16_t id, const char16_t* path);
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitColumn(this) : 0; }
  void Destroy(RPRequestContext* request) override;
  void RecompileExpressions(RPInstance* instance) override;
  void FreeExpressions(RPRequestContext* request) override;
  std::int32_t GetX(RPInstance* instance) override;
  std::int32_t GetY(RPInstance* instance) override;
  std::int32_t GetWidth(RPInstance* instance) override;
  std::int32_t NeededHeight(RPInstance* instance) override;
  std::int32_t GetTextAreaWidth(RPInstance* instance) override;
  std::int32_t GetHeight(RPInstance* instance) override;
  std::int32_t GetDesignX(RPInstance* instance) override;
  std::int32_t GetDesignWidth(RPInstance* instance) override;
  std::int16_t GetBorder(RPInstance* instance) override;
  std::uint32_t DefinitionSize() const override { return 316; }
  void InvalidateAttributes() override;
  void BindAttributeBlock() override;

  RPGobFields Fields() const;

  RPBackground* background = nullptr;
  RPFont* font = nullptr;
  RPEffects* effects = nullptr;
  // The keyboard layout the user last had in the column's editor (none
  // before the first visit) and the input method's open status and
  // conversion and sentence modes with it.
  void* keyboardLayout = nullptr;
  std::int32_t imeOpen = 1;
  std::uint32_t imeConversion = 0;
  std::uint32_t imeSentence = 0;
};

// The rich-text style's column fields (written by the report writer).
void rpWriteRichTextColumns(RPRequestContext* writer, const RPInstance* instance);
