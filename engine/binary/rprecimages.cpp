/*
 * Describes, as constant tables, how the records of a report definition lie in their stored
 * images, so that code walking a table can move each field between image and memory. An entry
 * gives the place and width in the image, the place and size in memory, a kind and a name; an
 * entry of kind Block points to a further layout, so headers, pens, backgrounds and graph axes are
 * described once and nested. Layouts of graphic objects and edit styles are reached through the
 * two lookup functions at the end, the others by name. Image offsets are fixed numbers, while
 * memory offsets follow the structs.
 */
#include "engine/binary/rprecimages.h"

#include <cstddef>

#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/objects/rpoledef.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rphtmlgenrecord.h"
#include "engine/definition/rphtmltable.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/rptreerecords.h"
#include "engine/definition/rpviewport.h"
#include "engine/definition/rpwebgenrecords.h"

// The class records extend the common header by single inheritance without
// virtual members; their member offsets are taken as those of plain records.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

using K = RPFieldKind;

// The explicit cast hides overflow: a member more than 65535 bytes into its record would get a
// wrong offset without an error.
constexpr std::uint16_t off(std::size_t v) { return static_cast<std::uint16_t>(v); }

// The image width is taken from the member, so changing the type of a member changes the stored
// form and can make the entry run into the next offset.
#define NUM(S, m, at) RPImageField{at, sizeof(S::m), off(offsetof(S, m)), sizeof(S::m), K::Number, #m, nullptr}
// A reference is 4 bytes in the image and a pointer in memory, so the two offsets drift apart
// after the first one on a 64-bit machine. `kind` is pasted after K:: and has to be a bare
// enumerator name.
#define REF(S, m, at, kind, name) RPImageField{at, 4, off(offsetof(S, m)), sizeof(void*), K::kind, name, nullptr}
#define EXPR(S, m, at) REF(S, m, at, Expr, #m)
#define TEXT(S, m, at) REF(S, m, at, Text, #m)
// Describes one element of a pointer array. The elements share the name of the array, so the name
// alone does not tell them apart; the image offset does.
#define ARR(S, m, i, at) \
  RPImageField{at, 4, off(offsetof(S, m) + (i) * sizeof(void*)), sizeof(void*), K::Expr, #m, nullptr}
// The width is passed by hand because a run-time member, such as a pointer, may be larger in
// memory than the place the image keeps for it.
#define RUN(S, m, at, width) RPImageField{at, width, off(offsetof(S, m)), sizeof(S::m), K::Runtime, #m, nullptr}
// Nests a layout in place, not by reference. `width` has to equal the size given to that layout,
// or the fields after the block would be off, and the layout has to be declared above its use.
#define BLOCK(S, m, at, width, layout) \
  RPImageField{at, width, off(offsetof(S, m)), sizeof(S::m), K::Block, #m, &layout}
// Memory offset 0 holds because the common header is the single base of the object records and
// they have no virtual members; a virtual function would put a table pointer in front of it.
#define HEADER RPImageField{0, 88, 0, sizeof(RPObjectDef), K::Block, "header", &rpObjectHeaderImage}
// The count follows the table, but the size is written by hand, since many images end in bytes
// that no entry describes. A field added at the end therefore needs a check of the size as well.
#define LAYOUT(name, table, size) \
  const RPImageLayout name{table, static_cast<std::uint16_t>(sizeof table / sizeof table[0]), size}

// The mode and twelve values end at 4 + 12 * 4 = 52. The image is 88 bytes long, so the last 36
// have no entry, yet they count in the offsets of the objects that nest it.
constexpr RPImageField kBackground[] = {
    EXPR(RPObjectBackground, mode, 0),       ARR(RPObjectBackground, values, 0, 4),
    ARR(RPObjectBackground, values, 1, 8),   ARR(RPObjectBackground, values, 2, 12),
    ARR(RPObjectBackground, values, 3, 16),  ARR(RPObjectBackground, values, 4, 20),
    ARR(RPObjectBackground, values, 5, 24),  ARR(RPObjectBackground, values, 6, 28),
    ARR(RPObjectBackground, values, 7, 32),  ARR(RPObjectBackground, values, 8, 36),
    ARR(RPObjectBackground, values, 9, 40),  ARR(RPObjectBackground, values, 10, 44),
    ARR(RPObjectBackground, values, 11, 48),
};
LAYOUT(kBackgroundImage, kBackground, 88);

// Three expressions fill 12 bytes, and the two run-time words bring the image to the 20 bytes that
// BLOCK entries for a pen state.
constexpr RPImageField kPen[] = {
    EXPR(RPPenBlock, style, 0), EXPR(RPPenBlock, width, 4), EXPR(RPPenBlock, color, 8),
    RUN(RPPenBlock, cache, 12, 4), RUN(RPPenBlock, changed, 16, 4),
};
LAYOUT(kPenImage, kPen, 20);

// Same pattern as the pen with one expression fewer: 2 * 4 + 2 * 4 = 16 bytes.
constexpr RPImageField kBrush[] = {
    EXPR(RPBrushBlock, hatch, 0), EXPR(RPBrushBlock, color, 4), RUN(RPBrushBlock, cache, 8, 4),
    RUN(RPBrushBlock, changed, 12, 4),
};
LAYOUT(kBrushImage, kBrush, 16);

// The twelve expressions end at 48. `changed` is held to 2 bytes in the image so that `shared`
// fits at 54, and `reserved` closes the 60 bytes.
constexpr RPImageField kFont[] = {
    ARR(RPFontRecord, values, 0, 0),   ARR(RPFontRecord, values, 1, 4),   ARR(RPFontRecord, values, 2, 8),
    ARR(RPFontRecord, values, 3, 12),  ARR(RPFontRecord, values, 4, 16),  ARR(RPFontRecord, values, 5, 20),
    ARR(RPFontRecord, values, 6, 24),  ARR(RPFontRecord, values, 7, 28),  ARR(RPFontRecord, values, 8, 32),
    ARR(RPFontRecord, values, 9, 36),  ARR(RPFontRecord, values, 10, 40), ARR(RPFontRecord, values, 11, 44),
    RUN(RPFontRecord, cache, 48, 4),   RUN(RPFontRecord, changed, 52, 2),  NUM(RPFontRecord, shared, 54),
    NUM(RPFontRecord, reserved, 56),
};

// Plain numbers without references, so a copy of this block needs no other block to be entered
// first.
constexpr RPImageField kInk[] = {
    NUM(RPInkBlock, color, 0),         NUM(RPInkBlock, height, 4), NUM(RPInkBlock, width, 8),
    NUM(RPInkBlock, penTip, 12),       NUM(RPInkBlock, transparency, 14),
    NUM(RPInkBlock, rasterOperation, 16), NUM(RPInkBlock, flags, 18),
};

// Holds four kinds of entry side by side: run-time styles, texts, references to two records, and
// numbers. The last number starts at 56 and the image ends at 58, which is not a multiple of 4, so
// the size must not be rounded up.
constexpr RPImageField kRichText[] = {
    RUN(RPRichTextSettings, style0, 0, 4),      RUN(RPRichTextSettings, style4, 4, 4),
    RUN(RPRichTextSettings, style8, 8, 4),      TEXT(RPRichTextSettings, detailText, 12),
    TEXT(RPRichTextSettings, headerText, 16),   TEXT(RPRichTextSettings, footerText, 20),
    TEXT(RPRichTextSettings, initialFile, 24),  RUN(RPRichTextSettings, style28, 28, 4),
    REF(RPRichTextSettings, firstCompute, 32, Record, "first compute"),
    REF(RPRichTextSettings, firstColumn, 36, Record, "first column"),
    NUM(RPRichTextSettings, backColor, 40),     NUM(RPRichTextSettings, fieldBackColor, 44),
    NUM(RPRichTextSettings, pageUnit, 48),      NUM(RPRichTextSettings, flags, 50),
    NUM(RPRichTextSettings, style54, 54),       NUM(RPRichTextSettings, word56, 56),
};

// ---------------------------------------------------------------- edit styles

constexpr RPImageField kEdit[] = {EXPR(RPEditRecord, format, 0), NUM(RPEditRecord, focusRectangle, 4)};
// The 8 bytes leave room after `focusRectangle`, which starts at 4, if that member is narrower
// than 4 bytes.
LAYOUT(kEditImage, kEdit, 8);
// The image is 2 bytes long, so `focusRectangle` must not grow beyond 16 bits here.
constexpr RPImageField kRichEdit[] = {NUM(RPRichEditRecord, focusRectangle, 0)};
LAYOUT(kRichEditImage, kRichEdit, 2);
// Four text references fill the 16 bytes exactly; the texts themselves are not part of this image.
constexpr RPImageField kCheckbox[] = {TEXT(RPCheckboxRecord, text, 0), TEXT(RPCheckboxRecord, on, 4),
                                      TEXT(RPCheckboxRecord, off, 8), TEXT(RPCheckboxRecord, other, 12)};
LAYOUT(kCheckboxImage, kCheckbox, 16);
constexpr RPImageField kInkEdit[] = {
    TEXT(RPInkEditRecord, factoid, 0),   NUM(RPInkEditRecord, recognitionTimer, 4), NUM(RPInkEditRecord, inkMode, 8),
    NUM(RPInkEditRecord, reserved, 10), NUM(RPInkEditRecord, zoomFactor, 12),       NUM(RPInkEditRecord, flags, 14),
};
LAYOUT(kInkEditImage, kInkEdit, 16);
// `runtime` keeps its 4 bytes at the end, so the size is 20 although the stored settings end at
// 16.
constexpr RPImageField kDdrp[] = {
    TEXT(RPDdrpRecord, name, 0),         TEXT(RPDdrpRecord, displayColumn, 4), TEXT(RPDdrpRecord, dataColumn, 8),
    NUM(RPDdrpRecord, percentWidth, 12), NUM(RPDdrpRecord, lines, 14),         RUN(RPDdrpRecord, runtime, 16, 4),
};
LAYOUT(kDdrpImage, kDdrp, 20);
// The mask is an expression while the spin range is a plain text, so the two references have to be
// resolved in different ways.
constexpr RPImageField kEditMask[] = {
    EXPR(RPEditMaskRecord, mask, 0),           TEXT(RPEditMaskRecord, spinRange, 4),
    NUM(RPEditMaskRecord, focusRectangle, 8),  NUM(RPEditMaskRecord, spinIncrement, 10),
    NUM(RPEditMaskRecord, textColor, 12),      NUM(RPEditMaskRecord, titleTextColor, 16),
    NUM(RPEditMaskRecord, trailingTextColor, 20), NUM(RPEditMaskRecord, backColor, 24),
    NUM(RPEditMaskRecord, titleBackColor, 28), NUM(RPEditMaskRecord, flags, 32),
    NUM(RPEditMaskRecord, reserved, 34),
};
LAYOUT(kEditMaskImage, kEditMask, 36);

// ---------------------------------------------------------------- object kinds

#define FONT(S) REF(S, font, 88, Record, "font")
// The offset is a parameter because the background does not have one fixed place: it is at 92
// after a font, at 88 in a line, and at 124 after a pen and brush.
#define BACKGROUND(S, at) BLOCK(S, background, at, 88, kBackgroundImage)
// Expands to two entries, 4 bytes apart, so the next field of the object starts at `at` + 8.
#define EFFECTS(S, at) ARR(S, effects, 0, at), ARR(S, effects, 1, at + 4)
#define HTML(S, at) REF(S, html, at, Record, "html")

// The chain of offsets can be checked by adding sizes: header 88, font reference to 92, background
// 92 + 88 = 180, color to 184, two effects to 192. From there the order is that of this kind
// alone.
constexpr RPImageField kText[] = {
    HEADER, FONT(RPTextDef), BACKGROUND(RPTextDef, 92), EXPR(RPTextDef, color, 180), EFFECTS(RPTextDef, 184),
    EXPR(RPTextDef, alignment, 192), EXPR(RPTextDef, border, 196), EXPR(RPTextDef, x, 200), EXPR(RPTextDef, y, 204),
    EXPR(RPTextDef, height, 208), EXPR(RPTextDef, width, 212), EXPR(RPTextDef, text, 216), HTML(RPTextDef, 220),
    EXPR(RPTextDef, htmlValueIsHtml, 224), EXPR(RPTextDef, htmlAppendedHtml, 228),
    EXPR(RPTextDef, accessibleName, 232), EXPR(RPTextDef, accessibleDescription, 236),
    NUM(RPTextDef, accessibleRole, 240),
};
LAYOUT(kTextImage, kText, 244);

// Shares the first 192 bytes of its plan with the text object, but then x comes first where a text
// has its alignment, so the two tables cannot be merged. The reserved members have entries too, so
// their values are described like other numbers.
constexpr RPImageField kCompute[] = {
    HEADER, FONT(RPComputeDef), BACKGROUND(RPComputeDef, 92), EXPR(RPComputeDef, color, 180),
    EFFECTS(RPComputeDef, 184), EXPR(RPComputeDef, x, 192), EXPR(RPComputeDef, y, 196),
    EXPR(RPComputeDef, height, 200), EXPR(RPComputeDef, width, 204), EXPR(RPComputeDef, format, 208),
    EXPR(RPComputeDef, expression, 212), EXPR(RPComputeDef, alignment, 216), EXPR(RPComputeDef, border, 220),
    HTML(RPComputeDef, 224), EXPR(RPComputeDef, htmlValueIsHtml, 228), EXPR(RPComputeDef, htmlAppendedHtml, 232),
    NUM(RPComputeDef, reserved236, 236), NUM(RPComputeDef, number, 240), NUM(RPComputeDef, crosstabRepeat, 242),
    NUM(RPComputeDef, lineRemove, 244), NUM(RPComputeDef, reserved246, 246), NUM(RPComputeDef, multiline, 248),
    NUM(RPComputeDef, reserved250, 250), EXPR(RPComputeDef, accessibleName, 252),
    EXPR(RPComputeDef, accessibleDescription, 256), NUM(RPComputeDef, accessibleRole, 260),
};
LAYOUT(kComputeImage, kCompute, 264);

// `styleRecord` is a reference whose entry names no layout, as the record differs by edit style;
// rpEditStyleImage gives the layout for a style. The last entry, `ink`, ends at 296 and the image
// at 316, which leaves 20 bytes without an entry.
constexpr RPImageField kColumn[] = {
    HEADER, FONT(RPColumnDef), BACKGROUND(RPColumnDef, 92), EXPR(RPColumnDef, color, 180),
    EFFECTS(RPColumnDef, 184), EXPR(RPColumnDef, x, 192), EXPR(RPColumnDef, y, 196), EXPR(RPColumnDef, height, 200),
    EXPR(RPColumnDef, width, 204), EXPR(RPColumnDef, alignment, 208), EXPR(RPColumnDef, border, 212),
    EXPR(RPColumnDef, format, 216), EXPR(RPColumnDef, protect, 220), NUM(RPColumnDef, rowInDetail, 224),
    NUM(RPColumnDef, column, 228), NUM(RPColumnDef, tabSequence, 230), NUM(RPColumnDef, editStyle, 232),
    HTML(RPColumnDef, 236), EXPR(RPColumnDef, htmlValueIsHtml, 240), EXPR(RPColumnDef, htmlAppendedHtml, 244),
    NUM(RPColumnDef, reserved248, 248), TEXT(RPColumnDef, editName, 252),
    REF(RPColumnDef, styleRecord, 256, Record, "style"), NUM(RPColumnDef, limit, 260),
    NUM(RPColumnDef, editorSlot, 262), NUM(RPColumnDef, imeMode, 264), NUM(RPColumnDef, reserved266, 266),
    NUM(RPColumnDef, accelerator, 270), NUM(RPColumnDef, reserved272, 272), NUM(RPColumnDef, columnFlags, 276),
    NUM(RPColumnDef, reserved278, 278), EXPR(RPColumnDef, accessibleName, 280),
    EXPR(RPColumnDef, accessibleDescription, 284), NUM(RPColumnDef, accessibleRole, 288),
    REF(RPColumnDef, ink, 292, Record, "ink"),
};
LAYOUT(kColumnImage, kColumn, 316);

// Has neither font nor background, so its own fields start right after the header at 88. The
// loaded picture is marked Runtime and keeps 4 bytes at 140, which holds `html` at 144.
constexpr RPImageField kBitmap[] = {
    HEADER, EXPR(RPBitmapDef, filename, 88), EXPR(RPBitmapDef, x, 92), EXPR(RPBitmapDef, y, 96),
    EXPR(RPBitmapDef, height, 100), EXPR(RPBitmapDef, width, 104), EXPR(RPBitmapDef, stretch, 108),
    EXPR(RPBitmapDef, invert, 112), EXPR(RPBitmapDef, border, 116), EXPR(RPBitmapDef, transparentColor, 120),
    EFFECTS(RPBitmapDef, 124), EXPR(RPBitmapDef, rotation, 132), EXPR(RPBitmapDef, page, 136),
    RUN(RPBitmapDef, image, 140, 4), HTML(RPBitmapDef, 144), EXPR(RPBitmapDef, htmlAppendedHtml, 148),
    EXPR(RPBitmapDef, accessibleName, 152), EXPR(RPBitmapDef, accessibleDescription, 156),
    NUM(RPBitmapDef, accessibleRole, 160), NUM(RPBitmapDef, flags, 164),
};
LAYOUT(kBitmapImage, kBitmap, 168);

// Follows the text plan up to 192. `picture` is a run-time word in the middle of the stored
// fields, so leaving its entry out would not move the others, but its bytes would then be
// undescribed.
constexpr RPImageField kButton[] = {
    HEADER, FONT(RPButtonDef), BACKGROUND(RPButtonDef, 92), EXPR(RPButtonDef, color, 180),
    EFFECTS(RPButtonDef, 184), EXPR(RPButtonDef, action, 192), EXPR(RPButtonDef, border, 196),
    EXPR(RPButtonDef, vtextalign, 200), EXPR(RPButtonDef, htextalign, 204), EXPR(RPButtonDef, filename, 208),
    EXPR(RPButtonDef, x, 212), EXPR(RPButtonDef, y, 216), EXPR(RPButtonDef, height, 220),
    EXPR(RPButtonDef, width, 224), EXPR(RPButtonDef, text, 228), EXPR(RPButtonDef, transparentColor, 232),
    EXPR(RPButtonDef, rotation, 236), EXPR(RPButtonDef, page, 240), RUN(RPButtonDef, picture, 244, 4),
    NUM(RPButtonDef, flags, 248), EXPR(RPButtonDef, accessibleName, 256),
    EXPR(RPButtonDef, accessibleDescription, 260), NUM(RPButtonDef, accessibleRole, 264),
};
LAYOUT(kButtonImage, kButton, 268);

// The common part of the box shapes: pen 88 + 20 = 108, brush 108 + 16 = 124, background 124 + 88
// = 212, then four expressions to 228. A macro is used because `S` has to be the concrete record
// for offsetof.
#define BOX_PARTS(S)                                                                                          \
  HEADER, BLOCK(S, pen, 88, 20, kPenImage), BLOCK(S, brush, 108, 16, kBrushImage), BACKGROUND(S, 124),        \
      EXPR(S, x, 212), EXPR(S, y, 216), EXPR(S, height, 220), EXPR(S, width, 224)
// Serves rectangles and ellipses alike; rpObjectImage gives both kinds this layout and the size of
// RPRectDef.
constexpr RPImageField kRect[] = {BOX_PARTS(RPRectDef)};
LAYOUT(kRectImage, kRect, 228);
// Extends the box by the two ellipse measures, 228 + 2 * 4 = 236.
constexpr RPImageField kRoundRect[] = {BOX_PARTS(RPRoundRectDef), EXPR(RPRoundRectDef, ellipseHeight, 228),
                                       EXPR(RPRoundRectDef, ellipseWidth, 232)};
LAYOUT(kRoundRectImage, kRoundRect, 236);

// The background comes before the pen here, the reverse of the boxes: 88 + 88 = 176, then 176 + 20
// = 196 for the first end point. A line has no brush.
constexpr RPImageField kLine[] = {
    HEADER, BACKGROUND(RPLineDef, 88), BLOCK(RPLineDef, pen, 176, 20, kPenImage), EXPR(RPLineDef, x1, 196),
    EXPR(RPLineDef, y1, 200), EXPR(RPLineDef, x2, 204), EXPR(RPLineDef, y2, 208),
};
LAYOUT(kLineImage, kLine, 212);

// Offset 192 holds a reserved number where a text has its alignment; after it border, position,
// size and text have the same offsets as in the text object.
constexpr RPImageField kGroupBox[] = {
    HEADER, FONT(RPGroupBoxDef), BACKGROUND(RPGroupBoxDef, 92), EXPR(RPGroupBoxDef, color, 180),
    EFFECTS(RPGroupBoxDef, 184), NUM(RPGroupBoxDef, reserved192, 192), EXPR(RPGroupBoxDef, border, 196),
    EXPR(RPGroupBoxDef, x, 200), EXPR(RPGroupBoxDef, y, 204), EXPR(RPGroupBoxDef, height, 208),
    EXPR(RPGroupBoxDef, width, 212), EXPR(RPGroupBoxDef, text, 216), EXPR(RPGroupBoxDef, accessibleName, 220),
    EXPR(RPGroupBoxDef, accessibleDescription, 224), NUM(RPGroupBoxDef, accessibleRole, 228),
};
LAYOUT(kGroupBoxImage, kGroupBox, 232);

// `criteria` and `dataObject` are plain texts, not expressions. `arguments` refers to a record of
// its own, and `runtimeRow` between them and it keeps its 4 bytes.
constexpr RPImageField kReport[] = {
    HEADER, EXPR(RPReportDef, x, 88), EXPR(RPReportDef, y, 92), EXPR(RPReportDef, height, 96),
    EXPR(RPReportDef, width, 100), EXPR(RPReportDef, border, 104), TEXT(RPReportDef, criteria, 108),
    TEXT(RPReportDef, dataObject, 112), RUN(RPReportDef, runtimeRow, 116, 4),
    REF(RPReportDef, arguments, 120, Record, "arguments"), NUM(RPReportDef, sequence, 124),
    NUM(RPReportDef, nestFlags, 126), EXPR(RPReportDef, accessibleName, 128),
    EXPR(RPReportDef, accessibleDescription, 132), NUM(RPReportDef, accessibleRole, 136),
};
LAYOUT(kReportImage, kReport, 140);

// `crosstabOnly`, `dynamic` and `changed` follow each other at 112, 113 and 114, so the first two
// have to stay single bytes; a wider type would make NUM overlap its neighbour.
constexpr RPImageField kCrosstab[] = {
    HEADER, EXPR(RPCrosstabDef, columns, 88), EXPR(RPCrosstabDef, rows, 92), EXPR(RPCrosstabDef, values, 96),
    TEXT(RPCrosstabDef, sourceNames, 100), RUN(RPCrosstabDef, style104, 104, 4),
    RUN(RPCrosstabDef, style108, 108, 4), NUM(RPCrosstabDef, crosstabOnly, 112), NUM(RPCrosstabDef, dynamic, 113),
    NUM(RPCrosstabDef, changed, 114), EXPR(RPCrosstabDef, accessibleName, 116),
    EXPR(RPCrosstabDef, accessibleDescription, 120), NUM(RPCrosstabDef, accessibleRole, 124),
};
LAYOUT(kCrosstabImage, kCrosstab, 128);

// The offsets leave gaps: nothing starts between `accessibleRole` at 140 and `drawMode` at 152,
// and the image runs on to 168. The entries cannot be packed without changing the stored form.
constexpr RPImageField kTableBlob[] = {
    HEADER, EXPR(RPTableBlobDef, x, 88), EXPR(RPTableBlobDef, y, 92), EXPR(RPTableBlobDef, height, 96),
    EXPR(RPTableBlobDef, width, 100), TEXT(RPTableBlobDef, table, 104), TEXT(RPTableBlobDef, keyClause, 108),
    EXPR(RPTableBlobDef, templateFile, 112), EXPR(RPTableBlobDef, oleClass, 116),
    EXPR(RPTableBlobDef, clientName, 120), EXPR(RPTableBlobDef, border, 124), NUM(RPTableBlobDef, id, 128),
    NUM(RPTableBlobDef, reserved130, 130), EXPR(RPTableBlobDef, accessibleName, 132),
    EXPR(RPTableBlobDef, accessibleDescription, 136), NUM(RPTableBlobDef, accessibleRole, 140),
    NUM(RPTableBlobDef, drawMode, 152),
};
LAYOUT(kTableBlobImage, kTableBlob, 168);

// Nearly all settings are numbers whose width comes from the member, so the offsets tell how wide
// each may be: `marginX` at 156 has 4 bytes before `marginY`, `eraserMode` at 168 has 2 before
// `pictureSizeMode`.
constexpr RPImageField kInkPic[] = {
    HEADER, EXPR(RPInkPicDef, x, 88), EXPR(RPInkPicDef, y, 92), EXPR(RPInkPicDef, height, 96),
    EXPR(RPInkPicDef, width, 100), TEXT(RPInkPicDef, table, 104), TEXT(RPInkPicDef, keyClause, 108),
    EXPR(RPInkPicDef, backImage, 112), EXPR(RPInkPicDef, border, 116), NUM(RPInkPicDef, id, 120),
    NUM(RPInkPicDef, rowInDetail, 122), NUM(RPInkPicDef, autoErase, 124), NUM(RPInkPicDef, backColor, 128),
    NUM(RPInkPicDef, collectionMode, 132), NUM(RPInkPicDef, editMode, 134),
    NUM(RPInkPicDef, dynamicRendering, 136), NUM(RPInkPicDef, enabled, 140), NUM(RPInkPicDef, eraserWidth, 144),
    NUM(RPInkPicDef, highContrastInk, 148), NUM(RPInkPicDef, inkEnabled, 152), NUM(RPInkPicDef, marginX, 156),
    NUM(RPInkPicDef, marginY, 160), EXPR(RPInkPicDef, inkPointer, 164), NUM(RPInkPicDef, eraserMode, 168),
    NUM(RPInkPicDef, pictureSizeMode, 170), NUM(RPInkPicDef, antiAliased, 172),
    NUM(RPInkPicDef, ignorePressure, 176), NUM(RPInkPicDef, inkColor, 180), NUM(RPInkPicDef, inkHeight, 184),
    NUM(RPInkPicDef, inkWidth, 188), NUM(RPInkPicDef, penTip, 192), NUM(RPInkPicDef, transparency, 194),
    EXPR(RPInkPicDef, accessibleName, 204), EXPR(RPInkPicDef, accessibleDescription, 208),
    NUM(RPInkPicDef, accessibleRole, 212),
};
LAYOUT(kInkPicImage, kInkPic, 240);

// The three run-time words from 116 to 127 and the control list at 156 and 160 are places of the
// running object; the settings around them are stored. `link` is a reference to a separate record.
constexpr RPImageField kOle[] = {
    HEADER, EXPR(RPOleDef, x, 88), EXPR(RPOleDef, y, 92), EXPR(RPOleDef, height, 96), EXPR(RPOleDef, width, 100),
    EXPR(RPOleDef, border, 104), EXPR(RPOleDef, groupBy, 108), EXPR(RPOleDef, target, 112),
    RUN(RPOleDef, objectData, 116, 4), RUN(RPOleDef, self, 120, 4), RUN(RPOleDef, owner, 124, 4),
    NUM(RPOleDef, activation, 128), NUM(RPOleDef, displayType, 132), NUM(RPOleDef, contentsAllowed, 136),
    NUM(RPOleDef, linkUpdateOptions, 140), NUM(RPOleDef, binaryIndex, 144), RUN(RPOleDef, controlCount, 156, 4),
    RUN(RPOleDef, controls, 160, 4), NUM(RPOleDef, range, 164), NUM(RPOleDef, oleFlags, 166),
    TEXT(RPOleDef, clientName, 168), REF(RPOleDef, link, 172, Record, "link"), NUM(RPOleDef, type, 176),
    EXPR(RPOleDef, accessibleName, 180), EXPR(RPOleDef, accessibleDescription, 184),
    NUM(RPOleDef, accessibleRole, 188),
};
// The last entry starts at 188, and the size of 216 covers the bytes behind it.
LAYOUT(kOleImage, kOle, 216);
// The graph object: the display blocks of its texts, its axes (the two
// date-time limits are not stored: they are none after a load), and the
// run-time graph table, which a load leaves empty.
constexpr RPImageField kGraphDisp[] = {
    ARR(RPGraphDispBlock, font, 0, 0),   ARR(RPGraphDispBlock, font, 1, 4),   ARR(RPGraphDispBlock, font, 2, 8),
    ARR(RPGraphDispBlock, font, 3, 12),  ARR(RPGraphDispBlock, font, 4, 16),  ARR(RPGraphDispBlock, font, 5, 20),
    ARR(RPGraphDispBlock, font, 6, 24),  ARR(RPGraphDispBlock, font, 7, 28),  ARR(RPGraphDispBlock, font, 8, 32),
    ARR(RPGraphDispBlock, font, 9, 36),  ARR(RPGraphDispBlock, font, 10, 40), ARR(RPGraphDispBlock, font, 11, 44),
    RUN(RPGraphDispBlock, runtime, 48, 12), EXPR(RPGraphDispBlock, backcolor, 60), EXPR(RPGraphDispBlock, textcolor, 64),
    EXPR(RPGraphDispBlock, alignment, 68), EXPR(RPGraphDispBlock, format, 72), EXPR(RPGraphDispBlock, autosize, 76),
    EXPR(RPGraphDispBlock, displayexpression, 80),
};
// Twelve font values take 48 bytes, the run-time part 12 more, and six expressions end at 60 + 6 *
// 4 = 84.
LAYOUT(kGraphDispImage, kGraphDisp, 84);

#define AXV(i) ARR(RPGraphAxisDef, values, i, (i) * 4)
// Spelled out because RUN takes sizeof the whole member, which would be the full array and not one
// pointer.
#define AXRUN(i) \
  RPImageField{(i) * 4, 4, off(offsetof(RPGraphAxisDef, values) + (i) * sizeof(void*)), sizeof(void*), K::Runtime, "values", nullptr}
// The 23 values end at 92, and the two display blocks follow: 92 + 84 = 176 and 176 + 84 = 260.
// Values 10 and 11 keep their places at 40 and 44, so the index times 4 stays the offset for the
// values after them.
constexpr RPImageField kGraphAxis[] = {
    AXV(0),  AXV(1),  AXV(2),  AXV(3),  AXV(4),  AXV(5),  AXV(6),  AXV(7),  AXV(8),  AXV(9),  AXRUN(10), AXRUN(11),
    AXV(12), AXV(13), AXV(14), AXV(15), AXV(16), AXV(17), AXV(18), AXV(19), AXV(20), AXV(21), AXV(22),
    BLOCK(RPGraphAxisDef, dispattr, 92, 84, kGraphDispImage), BLOCK(RPGraphAxisDef, labeldispattr, 176, 84, kGraphDispImage),
};
LAYOUT(kGraphAxisImage, kGraphAxis, 260);
#undef AXV
#undef AXRUN

// Value 0 is at 108 and value 18 at 108 + 18 * 4 = 180, so the run ends at 184, where `range`
// starts.
#define GV(i) ARR(RPGraphDef, values, i, 108 + (i) * 4)
// Three axes of 260 bytes run from 188 to 968, and three display blocks of 84 from there to 1220.
// The accessible description comes before the name, the reverse of the other object kinds. The
// run-time entries at the end still count, so the image ends at 1246 + 2 = 1248.
constexpr RPImageField kGraph[] = {
    HEADER, EXPR(RPGraphDef, x, 88), EXPR(RPGraphDef, y, 92), EXPR(RPGraphDef, height, 96),
    EXPR(RPGraphDef, width, 100), EXPR(RPGraphDef, border, 104),
    GV(0),  GV(1),  GV(2),  GV(3),  GV(4),  GV(5),  GV(6),  GV(7),  GV(8),  GV(9),
    GV(10), GV(11), GV(12), GV(13), GV(14), GV(15), GV(16), GV(17), GV(18),
    NUM(RPGraphDef, range, 184), BLOCK(RPGraphDef, axes[0], 188, 260, kGraphAxisImage),
    BLOCK(RPGraphDef, axes[1], 448, 260, kGraphAxisImage), BLOCK(RPGraphDef, axes[2], 708, 260, kGraphAxisImage),
    BLOCK(RPGraphDef, titleDisp, 968, 84, kGraphDispImage), BLOCK(RPGraphDef, pieDisp, 1052, 84, kGraphDispImage),
    BLOCK(RPGraphDef, legendDisp, 1136, 84, kGraphDispImage), EXPR(RPGraphDef, accessibleDescription, 1220),
    EXPR(RPGraphDef, accessibleName, 1224), NUM(RPGraphDef, accessibleRole, 1228), RUN(RPGraphDef, graphCount, 1232, 4),
    RUN(RPGraphDef, graphs, 1236, 4), RUN(RPGraphDef, graphFlags, 1240, 1), RUN(RPGraphDef, aggregateFirst, 1244, 2),
    RUN(RPGraphDef, aggregateEnd, 1246, 2),
};
#undef GV
LAYOUT(kGraphImage, kGraph, 1248);

// Pointers between the tree records are block numbers; the padding of each
// image is zero.
constexpr RPImageField kTreeAttrs[] = {
    NUM(RPTreeAttrs, levelCount, 0), NUM(RPTreeAttrs, showConnectLines, 4),
    NUM(RPTreeAttrs, showLeafNodeConnectLines, 8), NUM(RPTreeAttrs, indent, 12),
    NUM(RPTreeAttrs, showTreeNodeIcon, 16), REF(RPTreeAttrs, firstLevel, 20, Record, "first level"),
    REF(RPTreeAttrs, lastLevel, 24, Record, "last level"), NUM(RPTreeAttrs, type, 28),
    REF(RPTreeAttrs, options, 32, Record, "options"), NUM(RPTreeAttrs, defaultExpandToLevel, 36),
    NUM(RPTreeAttrs, stateIconAlignMode, 40),
};
// `next` and `previous` link the levels in both directions, so a level refers to a block that
// refers back to it; code that follows the references has to keep track of the blocks it has seen.
constexpr RPImageField kTreeLevel[] = {
    EXPR(RPTreeLevel, expandedIconName, 0),   EXPR(RPTreeLevel, collapsedIconName, 4),
    EXPR(RPTreeLevel, expandedTransColor, 8), EXPR(RPTreeLevel, collapsedTransColor, 12),
    REF(RPTreeLevel, next, 16, Record, "next"), REF(RPTreeLevel, previous, 20, Record, "previous"),
};
// Two numbers at the start of a 32-byte image.
constexpr RPImageField kTreeOptions[] = {
    NUM(RPTreeOptions, selectNodeByMouse, 0), NUM(RPTreeOptions, rtolLayout, 4),
};

// The same step of 4 is used in the image and in memory, which holds as long as the elements of
// `numbers` are 4 bytes wide.
#define V3N(i) RPImageField{(i) * 4, 4, off(offsetof(RPViewport3DRecord, numbers) + (i) * 4), 4, K::Number, "numbers", nullptr}
// The expressions start at 48, right behind the twelve numbers. Their step in memory is
// sizeof(void*), unlike that of the numbers.
#define V3E(i) ARR(RPViewport3DRecord, expressions, i, 48 + (i) * 4)
// Numbers and expressions with the same index belong to separate arrays; 12 * 4 + 12 * 4 gives the
// 96 bytes.
constexpr RPImageField kViewport3D[] = {
    V3N(0), V3N(1), V3N(2), V3N(3), V3N(4),  V3N(5),  V3N(6),  V3N(7),  V3N(8),  V3N(9),  V3N(10), V3N(11),
    V3E(0), V3E(1), V3E(2), V3E(3), V3E(4),  V3E(5),  V3E(6),  V3E(7),  V3E(8),  V3E(9),  V3E(10), V3E(11),
};
#undef V3N
#undef V3E

constexpr RPImageField kWebFileGen[] = {
    EXPR(RPWebFileGenRecord, resourceBase, 0), EXPR(RPWebFileGenRecord, publishPath, 4),
    NUM(RPWebFileGenRecord, reserved, 8),
};
// Like the table above with `flag` put in at 8, which moves `reserved` to 12. The two images
// differ from that offset on, so one layout cannot read the other's block.
constexpr RPImageField kWebFileGenFlag[] = {
    EXPR(RPWebFileGenFlagRecord, resourceBase, 0), EXPR(RPWebFileGenFlagRecord, publishPath, 4),
    EXPR(RPWebFileGenFlagRecord, flag, 8), NUM(RPWebFileGenFlagRecord, reserved, 12),
};
// The run-time word sits between the stored fields, so `reserved` stays at 8.
constexpr RPImageField kXhtmlGen[] = {
    EXPR(RPXhtmlGenRecord, browser, 0), RUN(RPXhtmlGenRecord, runtime, 4, 4), NUM(RPXhtmlGenRecord, reserved, 8),
};

// Seven references of 4 bytes make the 28 bytes; `styleSheet` is the one plain text among
// expressions.
constexpr RPImageField kHtmlTable[] = {
    EXPR(RPHtmlTableRecord, generateCss, 0), EXPR(RPHtmlTableRecord, noWrap, 4),
    EXPR(RPHtmlTableRecord, border, 8),      EXPR(RPHtmlTableRecord, cellSpacing, 12),
    EXPR(RPHtmlTableRecord, cellPadding, 16), TEXT(RPHtmlTableRecord, styleSheet, 20),
    EXPR(RPHtmlTableRecord, width, 24),
};
#define GEN(m, at) EXPR(RPHtmlGenRecord, m, at)
// `reserved` is split into two numbers of 4 bytes, so that each is handled as a 32-bit value; NUM
// would make one entry as wide as the whole member. Besides expressions, the record has a
// reference to the self-link record, the paging method and one run-time word.
constexpr RPImageField kHtmlGen[] = {
    GEN(generateJavaScript, 0), GEN(clientEvents, 4),    GEN(clientValidation, 8), GEN(clientComputedFields, 12),
    GEN(clientFormatting, 16),  GEN(clientScriptable, 20), GEN(firstOnPage, 24),   GEN(pageSize, 28),
    REF(RPHtmlGenRecord, selfLink, 32, Record, "self link"), GEN(encodeSelfLinkArgs, 36), GEN(objectName, 40),
    GEN(browser, 44),           GEN(htmlVersion, 48),    GEN(resourceBase, 52),    GEN(commonJSFile, 56),
    GEN(dateJSFile, 60),        GEN(numberJSFile, 64),   GEN(stringJSFile, 68),    GEN(userJSFile, 72),
    GEN(netscapeLayers, 76),    GEN(tabIndexBase, 80),   NUM(RPHtmlGenRecord, pagingMethod, 84),
    GEN(generateDDRPFrames, 88), RUN(RPHtmlGenRecord, runtime, 92, 4),
    RPImageField{96, 4, off(offsetof(RPHtmlGenRecord, reserved)), 4, K::Number, "reserved", nullptr},
    RPImageField{100, 4, off(offsetof(RPHtmlGenRecord, reserved) + 4), 4, K::Number, "reserved", nullptr},
};
#undef GEN

}  // namespace

// These layouts stand outside the unnamed namespace so that other files can name them. A const
// object at namespace scope is still private to its file unless an earlier declaration makes it
// extern.
LAYOUT(rpHtmlTableImage, kHtmlTable, 28);
LAYOUT(rpHtmlGenImage, kHtmlGen, 104);
LAYOUT(rpWebFileGenImage, kWebFileGen, 12);
LAYOUT(rpWebFileGenFlagImage, kWebFileGenFlag, 16);
LAYOUT(rpXhtmlGenImage, kXhtmlGen, 12);
LAYOUT(rpTreeAttrsImage, kTreeAttrs, 44);
// The six entries end at 24, so the last 8 of the 32 bytes are padding.
LAYOUT(rpTreeLevelImage, kTreeLevel, 32);
LAYOUT(rpTreeOptionsImage, kTreeOptions, 32);
LAYOUT(rpViewport3DImage, kViewport3D, 96);
// Used for the record that the FONT entries refer to; it is a block of its own and not nested, so
// an object carries 4 bytes for it.
LAYOUT(rpFontImage, kFont, 60);
LAYOUT(rpInkBlockImage, kInk, 20);
LAYOUT(rpRichTextImage, kRichText, 58);

// Gives the stored layout of a graphic object and, if asked, the size of its record in memory. The
// two sizes differ: layout->size counts image bytes, while memorySize is what a loader has to
// allocate. For a kind without a case the result is null and the size 0.
const RPImageLayout* rpObjectImage(std::int16_t kind, std::uint32_t* memorySize) {
  const RPImageLayout* layout = nullptr;
  std::uint32_t size = 0;
  switch (kind) {
    case RP_GOB_BITMAP: layout = &kBitmapImage; size = sizeof(RPBitmapDef); break;
    case RP_GOB_COLUMN: layout = &kColumnImage; size = sizeof(RPColumnDef); break;
    case RP_GOB_COMPUTE: layout = &kComputeImage; size = sizeof(RPComputeDef); break;
    case RP_GOB_ELLIPSE:
    // Both shapes use one record, so the kind itself has to be kept elsewhere than in the choice
    // of layout.
    case RP_GOB_RECTANGLE: layout = &kRectImage; size = sizeof(RPRectDef); break;
    case RP_GOB_LINE: layout = &kLineImage; size = sizeof(RPLineDef); break;
    case RP_GOB_ROUNDRECTANGLE: layout = &kRoundRectImage; size = sizeof(RPRoundRectDef); break;
    case RP_GOB_TEXT: layout = &kTextImage; size = sizeof(RPTextDef); break;
    case RP_GOB_TABLEBLOB: layout = &kTableBlobImage; size = sizeof(RPTableBlobDef); break;
    case RP_GOB_CROSSTAB: layout = &kCrosstabImage; size = sizeof(RPCrosstabDef); break;
    case RP_GOB_REPORT: layout = &kReportImage; size = sizeof(RPReportDef); break;
    case RP_GOB_BUTTON: layout = &kButtonImage; size = sizeof(RPButtonDef); break;
    case RP_GOB_GROUPBOX: layout = &kGroupBoxImage; size = sizeof(RPGroupBoxDef); break;
    case RP_GOB_INKPIC: layout = &kInkPicImage; size = sizeof(RPInkPicDef); break;
    case RP_GOB_OLE: layout = &kOleImage; size = sizeof(RPOleDef); break;
    case RP_GOB_GRAPH: layout = &kGraphImage; size = sizeof(RPGraphDef); break;
    default: break;
  }
  // Written for an unknown kind as well, so the caller's variable is set to 0 and does not keep an
  // old value.
  if (memorySize) *memorySize = size;
  return layout;
}

// The counterpart of rpObjectImage for the record behind a column's style reference, with the same
// answers for an unknown style: null and size 0.
const RPImageLayout* rpEditStyleImage(std::uint32_t style, std::uint32_t* memorySize) {
  const RPImageLayout* layout = nullptr;
  std::uint32_t size = 0;
  // The mask drops the other bits of `style`, so a caller can pass the whole word; without it a
  // set flag bit would miss each case.
  switch (style & RP_EDIT_STYLE_MASK) {
    case RP_EDIT_EDIT: layout = &kEditImage; size = sizeof(RPEditRecord); break;
    case RP_EDIT_RICHEDIT: layout = &kRichEditImage; size = sizeof(RPRichEditRecord); break;
    case RP_EDIT_CHECKBOX: layout = &kCheckboxImage; size = sizeof(RPCheckboxRecord); break;
    case RP_EDIT_INKEDIT: layout = &kInkEditImage; size = sizeof(RPInkEditRecord); break;
    case RP_EDIT_DDRP: layout = &kDdrpImage; size = sizeof(RPDdrpRecord); break;
    case RP_EDIT_EDITMASK: layout = &kEditMaskImage; size = sizeof(RPEditMaskRecord); break;
    default: break;
  }
  if (memorySize) *memorySize = size;
  return layout;
}
