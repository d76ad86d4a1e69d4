#pragma once
// Byte-packed records of the syntax information interface: each record is
// written from one field table (name and kind, in order), little-endian,
// without padding, into a buffer the caller allocated.
//
// A text field holds the address of the text with which the object's
// attribute was written in the definition (none when the object has no
// such attribute); a pointer field holds another address the definition
// keeps (a name, a style's name). Both are pointer-sized: the offsets and
// sizes below are derived from the table for this build's pointers, and
// the same table gives the layout of 4-byte pointers, which the checks
// below hold against the published one. rpInfoPrintFields prints a table
// as "name offset width kind" lines for tools that unpack records.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <string_view>
#include <tuple>

#include "engine/definition/exprengine.h"
#include "engine/definition/rprecords.h"
#include "engine/export.h"

enum class RPInfoKind : std::uint8_t {
  Text,     // address of an attribute's text
  Pointer,  // another address of the definition
  Value,    // a 32-bit value as stored
  Flag,     // 32-bit: 1 set, 0 not
  U16,      // 16-bit value
  Byte,     // 8-bit value
  Gap,      // 16 bits that stay zero
  Reserved, // 32 bits that the function never writes (zero in a cleared record)
  Chars,    // a text inside the record: units UTF-16 units, zero-filled
};

struct RPInfoField {
  std::string_view name;
  RPInfoKind kind;
  std::uint32_t units = 0;  // of a Chars field
};

constexpr std::uint32_t rpInfoWidth(RPInfoKind kind, std::uint32_t pointer) {
  switch (kind) {
    case RPInfoKind::Text: case RPInfoKind::Pointer: return pointer;
    case RPInfoKind::Value: case RPInfoKind::Flag: return 4;
    case RPInfoKind::U16: case RPInfoKind::Gap: return 2;
    case RPInfoKind::Reserved: return 4;
    case RPInfoKind::Chars: return 0;  // by the field's units
    case RPInfoKind::Byte: return 1;
  }
  return 0;
}

constexpr std::uint32_t rpInfoWidth(const RPInfoField& field, std::uint32_t pointer) {
  return field.kind == RPInfoKind::Chars ? 2 * field.units : rpInfoWidth(field.kind, pointer);
}

template <typename Fields>
constexpr std::uint32_t rpInfoSize(const Fields& fields, std::uint32_t pointer) {
  std::uint32_t at = 0;
  for (const RPInfoField& f : fields) at += rpInfoWidth(f, pointer);
  return at;
}

// The offset of the named field; a name the table does not hold stops the
// compile where it is asked for at compile time.
template <typename Fields>
constexpr std::uint32_t rpInfoOffset(const Fields& fields, std::string_view name, std::uint32_t pointer) {
  std::uint32_t at = 0;
  for (const RPInfoField& f : fields) {
    if (f.name == name) return at;
    at += rpInfoWidth(f, pointer);
  }
  throw "no such field";
}

// True when no two named fields of the table share a name (lookups by
// name find the first).
// The names are sorted first: a pairwise comparison of the large tables
// runs past the compilers' limits of constant evaluation.
template <typename Fields>
constexpr bool rpInfoNamesUnique(const Fields& fields) {
  std::array<std::string_view, std::tuple_size_v<Fields>> names{};
  for (std::size_t i = 0; i < fields.size(); ++i) names[i] = fields[i].name;
  std::sort(names.begin(), names.end());
  for (std::size_t i = 1; i < names.size(); ++i)
    if (!names[i].empty() && names[i] == names[i - 1]) return false;
  return true;
}

inline constexpr std::uint32_t RP_INFO_POINTER = sizeof(void*);

struct RPInfoSession;

// ---------------------------------------------------------------- shared blocks

// A table made of blocks in order.
template <std::size_t... N>
constexpr auto rpInfoJoin(const std::array<RPInfoField, N>&... parts) {
  std::array<RPInfoField, (N + ...)> out{};
  std::size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), out.begin() + at), at += N), ...);
  return out;
}

template <typename... T>
constexpr std::array<RPInfoField, sizeof...(T)> rpInfoTexts(T... names) {
  return {RPInfoField{names, RPInfoKind::Text}...};
}

inline constexpr std::array<RPInfoField, 2> rpInfoHead{{{"visible", RPInfoKind::Text}, {"name", RPInfoKind::Pointer}}};
inline constexpr auto rpInfoFontBlock =
    rpInfoTexts("font.height", "font.width", "font.weight", "font.italic", "font.underline", "font.strikethrough",
                "font.charset", "font.pitch", "font.family", "font.face", "font.orientation", "font.escapement");
inline constexpr auto rpInfoEffects = rpInfoTexts("transparency", "blur");
// background.mode, then the background block.
inline constexpr auto rpInfoBackground =
    rpInfoTexts("background.mode", "background.color", "background.transparency", "background.gradient.color",
                "background.gradient.transparency", "background.gradient.angle", "background.brushmode",
                "background.gradient.repetition.mode", "background.gradient.repetition.count",
                "background.gradient.repetition.length", "background.gradient.focus", "background.gradient.scale",
                "background.gradient.spread");
inline constexpr auto rpInfoTooltip =
    rpInfoTexts("tooltip.enabled", "tooltip.tip", "tooltip.title", "tooltip.isbubble", "tooltip.textcolor",
                "tooltip.backcolor", "tooltip.icon", "tooltip.maxwidth", "tooltip.transparency",
                "tooltip.delay.visible", "tooltip.delay.initial", "tooltip.hasclosebutton", "tooltip.position");
// The HTML block, then html.valueishtml and html.appendedhtml.
inline constexpr std::array<RPInfoField, 5> rpInfoHtml{{{"html.link", RPInfoKind::Text},
                                                        {"html.linktarget", RPInfoKind::Text},
                                                        {"html.linkargs", RPInfoKind::Pointer},
                                                        {"html.valueishtml", RPInfoKind::Text},
                                                        {"html.appendedhtml", RPInfoKind::Text}}};
inline constexpr std::array<RPInfoField, 7> rpInfoFlagRunB{{{"resizeable", RPInfoKind::Flag},
                                                           {"moveable", RPInfoKind::Flag},
                                                           {"height.autosize", RPInfoKind::Flag},
                                                           {"slideleft", RPInfoKind::Flag},
                                                           {"slideup.allabove", RPInfoKind::Flag},
                                                           {"slideup.directlyabove", RPInfoKind::Flag},
                                                           {"hidesnaked", RPInfoKind::Flag}}};
inline constexpr std::array<RPInfoField, 3> rpInfoAccessibility{{{"accessibledescription", RPInfoKind::Text},
                                                                {"accessiblename", RPInfoKind::Text},
                                                                {"accessiblerole", RPInfoKind::Value}}};

// ---------------------------------------------------------------- column record

// The column record of a column object (an object that shows a data column
// with its edit style).
inline constexpr auto rpInfoColumnFields = rpInfoJoin(
    rpInfoHead, rpInfoTexts("format"), rpInfoFontBlock, rpInfoEffects, rpInfoBackground, rpInfoTooltip,
    rpInfoTexts("color", "width", "height", "x", "y", "alignment", "border", "tag", "pointer"), rpInfoHtml,
    std::array<RPInfoField, 16>{{
        {"editstyle", RPInfoKind::Value},
        {"edit.name", RPInfoKind::Pointer},
        {"ddrp.name", RPInfoKind::Pointer},
        {"ddrp.displaycolumn", RPInfoKind::Pointer},  // or editmask.spinrange
        {"ddrp.datacolumn", RPInfoKind::Pointer},
        {"edit.format", RPInfoKind::Text},  // or editmask.mask
        {"protect", RPInfoKind::Text},
        {"row_in_detail", RPInfoKind::Value},
        {"ddrp.percentwidth", RPInfoKind::U16},
        {"limit", RPInfoKind::U16},
        {"id", RPInfoKind::U16},
        {"tabsequence", RPInfoKind::U16},
        {"ddrp.lines", RPInfoKind::U16},
        {"bitmapname", RPInfoKind::Flag},
        {"focusrectangle", RPInfoKind::Value},
        {"accelerator", RPInfoKind::U16},
    }},
    rpInfoFlagRunB, std::array<RPInfoField, 1>{{{"flags", RPInfoKind::Byte}}}, rpInfoAccessibility,
    std::array<RPInfoField, 18>{{
        {"ink.color", RPInfoKind::Value},
        {"ink.height", RPInfoKind::Value},
        {"ink.width", RPInfoKind::Value},
        {"ink.pentip", RPInfoKind::U16},
        {"ink.transparency", RPInfoKind::U16},
        {"ink.rasteroperation", RPInfoKind::U16},
        {"ink.options", RPInfoKind::U16},
        {"inkedit.factoid", RPInfoKind::Pointer},
        {"inkedit.recognitiontimer", RPInfoKind::Value},
        {"inkedit.inkmode", RPInfoKind::U16},
        {"", RPInfoKind::Gap},  // the record keeps two bytes here, always zero
        {"inkedit.zoom", RPInfoKind::U16},
        {"inkedit.options", RPInfoKind::U16},
        {"editmask.ddcal_textcolor", RPInfoKind::Value},
        {"editmask.ddcal_titletextcolor", RPInfoKind::Value},
        {"editmask.ddcal_trailingtextcolor", RPInfoKind::Value},
        {"editmask.ddcal_backcolor", RPInfoKind::Value},
        {"editmask.ddcal_titlebackcolor", RPInfoKind::Value},
    }},
    std::array<RPInfoField, 1>{{{"editmask.ddcal_options", RPInfoKind::Value}}});

// The layout of 4-byte pointers, as outside tools of such builds read it.
static_assert(rpInfoSize(rpInfoColumnFields, 4) == 381);
static_assert(rpInfoNamesUnique(rpInfoColumnFields));
static_assert(rpInfoOffset(rpInfoColumnFields, "font.height", 4) == 0x0c);
static_assert(rpInfoOffset(rpInfoColumnFields, "background.color", 4) == 0x48);
static_assert(rpInfoOffset(rpInfoColumnFields, "tooltip.enabled", 4) == 0x78);
static_assert(rpInfoOffset(rpInfoColumnFields, "html.link", 4) == 0xd0);
static_assert(rpInfoOffset(rpInfoColumnFields, "editstyle", 4) == 0xe4);
static_assert(rpInfoOffset(rpInfoColumnFields, "row_in_detail", 4) == 0x100);
static_assert(rpInfoOffset(rpInfoColumnFields, "bitmapname", 4) == 0x10e);
static_assert(rpInfoOffset(rpInfoColumnFields, "resizeable", 4) == 0x118);
static_assert(rpInfoOffset(rpInfoColumnFields, "flags", 4) == 0x134);
static_assert(rpInfoOffset(rpInfoColumnFields, "ink.color", 4) == 0x141);
static_assert(rpInfoOffset(rpInfoColumnFields, "inkedit.factoid", 4) == 0x155);
static_assert(rpInfoOffset(rpInfoColumnFields, "inkedit.inkmode", 4) == 0x15d);
static_assert(rpInfoOffset(rpInfoColumnFields, "inkedit.zoom", 4) == 0x161);
static_assert(rpInfoOffset(rpInfoColumnFields, "editmask.ddcal_textcolor", 4) == 0x165);
static_assert(rpInfoOffset(rpInfoColumnFields, "editmask.ddcal_options", 4) == 0x179);

// This build's layout.
inline constexpr std::uint32_t RP_INFO_COLUMN_SIZE = rpInfoSize(rpInfoColumnFields, RP_INFO_POINTER);
static_assert(RP_INFO_POINTER != 8 || RP_INFO_COLUMN_SIZE == 645);
static_assert(RP_INFO_POINTER != 8 || rpInfoOffset(rpInfoColumnFields, "editstyle", RP_INFO_POINTER) == 0x1c8);
static_assert(RP_INFO_POINTER != 8 || rpInfoOffset(rpInfoColumnFields, "inkedit.inkmode", RP_INFO_POINTER) == 0x265);

// ---------------------------------------------------------------- text and computed-field records

inline constexpr auto rpInfoTextFields =
    rpInfoJoin(rpInfoHead, rpInfoFontBlock, rpInfoEffects, rpInfoBackground, rpInfoTooltip,
               rpInfoTexts("color", "alignment", "x", "y", "width", "height", "text", "border", "tag", "pointer"),
               rpInfoHtml, rpInfoFlagRunB, rpInfoAccessibility);
static_assert(rpInfoSize(rpInfoTextFields, 4) == 268);
static_assert(rpInfoNamesUnique(rpInfoTextFields));
static_assert(rpInfoOffset(rpInfoTextFields, "font.height", 4) == 0x08);
static_assert(rpInfoOffset(rpInfoTextFields, "background.mode", 4) == 0x40);
static_assert(rpInfoOffset(rpInfoTextFields, "tooltip.enabled", 4) == 0x74);
static_assert(rpInfoOffset(rpInfoTextFields, "text", 4) == 0xc0);
static_assert(rpInfoOffset(rpInfoTextFields, "html.link", 4) == 0xd0);
static_assert(rpInfoOffset(rpInfoTextFields, "resizeable", 4) == 0xe4);
static_assert(rpInfoOffset(rpInfoTextFields, "accessibledescription", 4) == 0x100);
inline constexpr std::uint32_t RP_INFO_TEXT_SIZE = rpInfoSize(rpInfoTextFields, RP_INFO_POINTER);

inline constexpr auto rpInfoComputeFields = rpInfoJoin(
    rpInfoHead, rpInfoFontBlock, rpInfoEffects, rpInfoBackground, rpInfoTooltip,
    rpInfoTexts("color", "x", "y", "width", "height", "format", "expression", "alignment", "border", "tag",
                "pointer"),
    rpInfoHtml, std::array<RPInfoField, 1>{{{"resulttype", RPInfoKind::U16}}}, rpInfoFlagRunB,
    std::array<RPInfoField, 1>{{{"crosstab.repeat", RPInfoKind::Value}}}, rpInfoAccessibility);
static_assert(rpInfoSize(rpInfoComputeFields, 4) == 278);
static_assert(rpInfoNamesUnique(rpInfoComputeFields));
static_assert(rpInfoOffset(rpInfoComputeFields, "color", 4) == 0xa8);
static_assert(rpInfoOffset(rpInfoComputeFields, "format", 4) == 0xbc);
static_assert(rpInfoOffset(rpInfoComputeFields, "html.link", 4) == 0xd4);
static_assert(rpInfoOffset(rpInfoComputeFields, "resulttype", 4) == 0xe8);
static_assert(rpInfoOffset(rpInfoComputeFields, "resizeable", 4) == 0xea);
static_assert(rpInfoOffset(rpInfoComputeFields, "crosstab.repeat", 4) == 0x106);
static_assert(rpInfoOffset(rpInfoComputeFields, "accessibledescription", 4) == 0x10a);
inline constexpr std::uint32_t RP_INFO_COMPUTE_SIZE = rpInfoSize(rpInfoComputeFields, RP_INFO_POINTER);

// Fill the text and computed-field records as rpInfoColumn does its own.
// The computed field's result type is the data type of its expression's
// result (2 number, 5 time, 3 datetime, 10 decimal, else 1).
KVPANE_EXTERN_C void rpInfoText(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoCompute(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);

// ---------------------------------------------------------------- object records

template <typename... T>
constexpr std::array<RPInfoField, sizeof...(T)> rpInfoFlags(T... names) {
  return {RPInfoField{names, RPInfoKind::Flag}...};
}
inline constexpr std::array<RPInfoField, 1> rpInfoReserved{{{"", RPInfoKind::Reserved}}};
inline constexpr auto rpInfoBox = rpInfoTexts("x", "y", "width", "height");
inline constexpr auto rpInfoPen = rpInfoTexts("pen.style", "pen.width", "pen.color");
// html.link, html.linktarget and html.linkargs alone.
inline constexpr std::array<RPInfoField, 3> rpInfoHtmlLink{{rpInfoHtml[0], rpInfoHtml[1], rpInfoHtml[2]}};
inline constexpr auto rpInfoFlagRunA = rpInfoFlags("resizeable", "moveable", "slideleft", "slideup.allabove",
                                                   "slideup.directlyabove", "hidesnaked");
// The lead of the text-like records: head, font, effects, background,
// tooltip.
inline constexpr auto rpInfoTextLead = rpInfoJoin(rpInfoHead, rpInfoFontBlock, rpInfoEffects, rpInfoBackground,
                                                  rpInfoTooltip);

inline constexpr auto rpInfoBitmapFields = rpInfoJoin(
    rpInfoHead, rpInfoTexts("filename"), rpInfoBox, rpInfoEffects, rpInfoTooltip,
    rpInfoTexts("transparentcolor", "invert", "tag", "pointer", "border"), rpInfoHtmlLink,
    rpInfoTexts("html.appendedhtml"), rpInfoFlagRunA, rpInfoAccessibility, rpInfoFlags("originalsize"));
static_assert(rpInfoSize(rpInfoBitmapFields, 4) == 164);
static_assert(rpInfoNamesUnique(rpInfoBitmapFields));
static_assert(rpInfoOffset(rpInfoBitmapFields, "transparentcolor", 4) == 0x58);
static_assert(rpInfoOffset(rpInfoBitmapFields, "html.link", 4) == 0x6c);
static_assert(rpInfoOffset(rpInfoBitmapFields, "html.appendedhtml", 4) == 0x78);
static_assert(rpInfoOffset(rpInfoBitmapFields, "accessibledescription", 4) == 0x94);
inline constexpr std::uint32_t RP_INFO_BITMAP_SIZE = rpInfoSize(rpInfoBitmapFields, RP_INFO_POINTER);

// The column link of a table blob and an ink picture: table, key clause and
// the database name of the data column the object shows.
inline constexpr std::array<RPInfoField, 3> rpInfoBlobLink{{{"table", RPInfoKind::Pointer},
                                                           {"keyclause", RPInfoKind::Pointer},
                                                           {"dbname", RPInfoKind::Pointer}}};
inline constexpr auto rpInfoBlobFields =
    rpInfoJoin(rpInfoHead, rpInfoBox, rpInfoTooltip, rpInfoBlobLink,
               rpInfoTexts("template", "oleclass", "clientname", "tag", "pointer", "border"), rpInfoFlagRunA,
               rpInfoAccessibility);
static_assert(rpInfoSize(rpInfoBlobFields, 4) == 148);
static_assert(rpInfoNamesUnique(rpInfoBlobFields));
static_assert(rpInfoOffset(rpInfoBlobFields, "table", 4) == 0x4c);
static_assert(rpInfoOffset(rpInfoBlobFields, "template", 4) == 0x58);
static_assert(rpInfoOffset(rpInfoBlobFields, "resizeable", 4) == 0x70);
static_assert(rpInfoOffset(rpInfoBlobFields, "accessibledescription", 4) == 0x88);
inline constexpr std::uint32_t RP_INFO_BLOB_SIZE = rpInfoSize(rpInfoBlobFields, RP_INFO_POINTER);

inline constexpr auto rpInfoInkpicFields = rpInfoJoin(
    rpInfoHead, rpInfoBox, rpInfoTooltip, rpInfoBlobLink,
    std::array<RPInfoField, 25>{{
        {"backimage", RPInfoKind::Text},
        {"inkpic.autoerase", RPInfoKind::Value},
        {"inkpic.backcolor", RPInfoKind::Value},
        {"inkpic.collectionmode", RPInfoKind::U16},
        {"inkpic.dynamicrendering", RPInfoKind::Value},
        {"inkpic.editmode", RPInfoKind::U16},
        {"enabled", RPInfoKind::Value},
        {"inkpic.erasermode", RPInfoKind::U16},
        {"inkpic.eraserwidth", RPInfoKind::Value},
        {"inkpic.highcontrastink", RPInfoKind::Value},
        {"inkpic.inkenabled", RPInfoKind::Value},
        {"inkpic.marginx", RPInfoKind::Value},
        {"inkpic.marginy", RPInfoKind::Value},
        {"pointer", RPInfoKind::Text},
        {"inkpic.picturesizemode", RPInfoKind::U16},
        {"ink.antialiased", RPInfoKind::Value},
        {"ink.ignorepressure", RPInfoKind::Value},
        {"ink.color", RPInfoKind::Value},
        {"ink.height", RPInfoKind::Value},
        {"ink.width", RPInfoKind::Value},
        {"ink.pentip", RPInfoKind::U16},
        {"ink.transparency", RPInfoKind::U16},
        {"", RPInfoKind::Reserved},
        {"", RPInfoKind::Reserved},
        {"tag", RPInfoKind::Text},
    }},
    rpInfoReserved, rpInfoTexts("border"), rpInfoFlagRunA, rpInfoAccessibility,
    std::array<RPInfoField, 1>{{{"row_in_detail", RPInfoKind::U16}}});
static_assert(rpInfoSize(rpInfoInkpicFields, 4) == 222);
static_assert(rpInfoNamesUnique(rpInfoInkpicFields));
static_assert(rpInfoOffset(rpInfoInkpicFields, "backimage", 4) == 0x58);
static_assert(rpInfoOffset(rpInfoInkpicFields, "inkpic.dynamicrendering", 4) == 0x66);
static_assert(rpInfoOffset(rpInfoInkpicFields, "pointer", 4) == 0x86);
static_assert(rpInfoOffset(rpInfoInkpicFields, "ink.antialiased", 4) == 0x8c);
static_assert(rpInfoOffset(rpInfoInkpicFields, "ink.transparency", 4) == 0xa2);
static_assert(rpInfoOffset(rpInfoInkpicFields, "tag", 4) == 0xac);
static_assert(rpInfoOffset(rpInfoInkpicFields, "border", 4) == 0xb4);
static_assert(rpInfoOffset(rpInfoInkpicFields, "accessibledescription", 4) == 0xd0);
static_assert(rpInfoOffset(rpInfoInkpicFields, "row_in_detail", 4) == 0xdc);
inline constexpr std::uint32_t RP_INFO_INKPIC_SIZE = rpInfoSize(rpInfoInkpicFields, RP_INFO_POINTER);

// Rectangle and ellipse.
inline constexpr auto rpInfoRectFields =
    rpInfoJoin(rpInfoHead, rpInfoPen, rpInfoTexts("brush.color", "brush.hatch"), rpInfoBackground, rpInfoTooltip,
               rpInfoBox, rpInfoTexts("tag", "pointer"), rpInfoFlagRunA);
static_assert(rpInfoSize(rpInfoRectFields, 4) == 180);
static_assert(rpInfoNamesUnique(rpInfoRectFields));
static_assert(rpInfoOffset(rpInfoRectFields, "brush.color", 4) == 0x14);
static_assert(rpInfoOffset(rpInfoRectFields, "background.color", 4) == 0x20);
static_assert(rpInfoOffset(rpInfoRectFields, "tooltip.enabled", 4) == 0x50);
static_assert(rpInfoOffset(rpInfoRectFields, "x", 4) == 0x84);
static_assert(rpInfoOffset(rpInfoRectFields, "resizeable", 4) == 0x9c);
inline constexpr std::uint32_t RP_INFO_RECT_SIZE = rpInfoSize(rpInfoRectFields, RP_INFO_POINTER);

inline constexpr auto rpInfoRoundRectFields = rpInfoJoin(
    rpInfoHead, rpInfoPen, rpInfoTexts("brush.color", "brush.hatch"), rpInfoBackground, rpInfoTooltip, rpInfoBox,
    rpInfoTexts("ellipsewidth", "ellipseheight", "tag", "pointer"),
    rpInfoFlags("resizeable", "moveable", "slideleft", "slideup.allabove", "slideup.directlyabove"), rpInfoReserved,
    rpInfoFlags("hidesnaked"));
static_assert(rpInfoSize(rpInfoRoundRectFields, 4) == 192);
static_assert(rpInfoNamesUnique(rpInfoRoundRectFields));
static_assert(rpInfoOffset(rpInfoRoundRectFields, "ellipsewidth", 4) == 0x94);
static_assert(rpInfoOffset(rpInfoRoundRectFields, "resizeable", 4) == 0xa4);
static_assert(rpInfoOffset(rpInfoRoundRectFields, "hidesnaked", 4) == 0xbc);
inline constexpr std::uint32_t RP_INFO_ROUNDRECT_SIZE = rpInfoSize(rpInfoRoundRectFields, RP_INFO_POINTER);

inline constexpr auto rpInfoLineFields =
    rpInfoJoin(rpInfoHead, rpInfoPen, rpInfoBackground, rpInfoTooltip, rpInfoTexts("x1", "y1", "x2", "y2"),
               rpInfoTexts("tag", "pointer"), rpInfoFlagRunA);
static_assert(rpInfoSize(rpInfoLineFields, 4) == 172);
static_assert(rpInfoNamesUnique(rpInfoLineFields));
static_assert(rpInfoOffset(rpInfoLineFields, "background.mode", 4) == 0x14);
static_assert(rpInfoOffset(rpInfoLineFields, "tooltip.enabled", 4) == 0x48);
static_assert(rpInfoOffset(rpInfoLineFields, "x1", 4) == 0x7c);
static_assert(rpInfoOffset(rpInfoLineFields, "resizeable", 4) == 0x94);
inline constexpr std::uint32_t RP_INFO_LINE_SIZE = rpInfoSize(rpInfoLineFields, RP_INFO_POINTER);

inline constexpr auto rpInfoButtonFields = rpInfoJoin(
    rpInfoTextLead, rpInfoTexts("color"), rpInfoBox, rpInfoTexts("text"), rpInfoReserved,
    rpInfoTexts("tag", "pointer", "filename", "action", "vtextalign", "htextalign"), rpInfoFlagRunB,
    rpInfoFlags("defaultpicture", "suppresseventprocessing", "enabled", "originalsize"), rpInfoAccessibility);
static_assert(rpInfoSize(rpInfoButtonFields, 4) == 276);
static_assert(rpInfoNamesUnique(rpInfoButtonFields));
static_assert(rpInfoOffset(rpInfoButtonFields, "color", 4) == 0xa8);
static_assert(rpInfoOffset(rpInfoButtonFields, "tag", 4) == 0xc4);
static_assert(rpInfoOffset(rpInfoButtonFields, "resizeable", 4) == 0xdc);
static_assert(rpInfoOffset(rpInfoButtonFields, "defaultpicture", 4) == 0xf8);
static_assert(rpInfoOffset(rpInfoButtonFields, "accessibledescription", 4) == 0x108);
inline constexpr std::uint32_t RP_INFO_BUTTON_SIZE = rpInfoSize(rpInfoButtonFields, RP_INFO_POINTER);

inline constexpr auto rpInfoGroupBoxFields =
    rpInfoJoin(rpInfoTextLead, rpInfoTexts("color"), rpInfoBox, rpInfoTexts("text", "border", "tag", "pointer"),
               rpInfoFlagRunB, rpInfoFlags("righttoleft"), rpInfoAccessibility);
static_assert(rpInfoSize(rpInfoGroupBoxFields, 4) == 248);
static_assert(rpInfoNamesUnique(rpInfoGroupBoxFields));
static_assert(rpInfoOffset(rpInfoGroupBoxFields, "text", 4) == 0xbc);
static_assert(rpInfoOffset(rpInfoGroupBoxFields, "resizeable", 4) == 0xcc);
static_assert(rpInfoOffset(rpInfoGroupBoxFields, "righttoleft", 4) == 0xe8);
inline constexpr std::uint32_t RP_INFO_GROUPBOX_SIZE = rpInfoSize(rpInfoGroupBoxFields, RP_INFO_POINTER);

// The nested report; nest_arguments is a session block: a 16-bit count,
// then the address of each argument's expression text.
inline constexpr auto rpInfoReportFields = rpInfoJoin(
    rpInfoHead, rpInfoBox, rpInfoTooltip,
    std::array<RPInfoField, 2>{{{"criteria", RPInfoKind::Pointer}, {"dataobject", RPInfoKind::Pointer}}},
    rpInfoTexts("tag", "pointer", "border"), std::array<RPInfoField, 1>{{{"nest_arguments", RPInfoKind::Pointer}}},
    rpInfoFlags("resizeable", "moveable", "slideleft", "slideup.allabove", "slideup.directlyabove",
                "height.autosize", "hidesnaked", "newpage", "showbackground", "trail_footer"),
    rpInfoAccessibility);
static_assert(rpInfoSize(rpInfoReportFields, 4) == 152);
static_assert(rpInfoNamesUnique(rpInfoReportFields));
static_assert(rpInfoOffset(rpInfoReportFields, "criteria", 4) == 0x4c);
static_assert(rpInfoOffset(rpInfoReportFields, "nest_arguments", 4) == 0x60);
static_assert(rpInfoOffset(rpInfoReportFields, "height.autosize", 4) == 0x78);
static_assert(rpInfoOffset(rpInfoReportFields, "trail_footer", 4) == 0x88);
static_assert(rpInfoOffset(rpInfoReportFields, "accessibledescription", 4) == 0x8c);
inline constexpr std::uint32_t RP_INFO_REPORT_SIZE = rpInfoSize(rpInfoReportFields, RP_INFO_POINTER);

// The crosstab record is not cleared: only what the crosstab has is
// written, and of the flag byte only bits 7 (crosstabonly) and 6 (changed).
inline constexpr auto rpInfoCrosstabFields =
    rpInfoJoin(rpInfoTexts("columns", "rows", "values"),
               std::array<RPInfoField, 3>{{{"sourcenames", RPInfoKind::Pointer},
                                           {"", RPInfoKind::Reserved},
                                           {"flags", RPInfoKind::Byte}}},
               rpInfoAccessibility);
static_assert(rpInfoSize(rpInfoCrosstabFields, 4) == 33);
static_assert(rpInfoNamesUnique(rpInfoCrosstabFields));
static_assert(rpInfoOffset(rpInfoCrosstabFields, "flags", 4) == 0x14);
inline constexpr std::uint32_t RP_INFO_CROSSTAB_SIZE = rpInfoSize(rpInfoCrosstabFields, RP_INFO_POINTER);
inline constexpr std::uint8_t RP_INFO_CROSSTAB_ONLY = 0x80;
inline constexpr std::uint8_t RP_INFO_CROSSTAB_CHANGED = 0x40;

// Each fills its record (of the size above) for an object of its kind; the
// record is zeroed first and stays zero for an object of another kind. The
// session gives the data table (table blob, ink picture), the block list
// (nested report arguments) and the definition (crosstab source names).
KVPANE_EXTERN_C void rpInfoBitmap(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoBlob(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoInkpic(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoRect(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoOval(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoRoundRect(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoLine(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoButton(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoGroupBox(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoReport(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);

// ---------------------------------------------------------------- OLE object record

// The layout of the OLE object record. The three values and the flag
// without a syntax name are the OLE definition's own: its binary index, its
// link record's value and its type, and its binary-index flag.
inline constexpr auto rpInfoOleFields = rpInfoJoin(
    rpInfoHead, rpInfoBox, rpInfoTooltip, rpInfoTexts("tag", "pointer", "border", "target", "groupby"),
    std::array<RPInfoField, 10>{{{"definition.value1", RPInfoKind::Value},
                                 {"clientname", RPInfoKind::Pointer},
                                 {"definition.value2", RPInfoKind::Value},
                                 {"definition.word", RPInfoKind::U16},
                                 {"activation", RPInfoKind::Value},
                                 {"displaytype", RPInfoKind::Value},
                                 {"contentsallowed", RPInfoKind::Value},
                                 {"linkupdateoptions", RPInfoKind::Value},
                                 {"range", RPInfoKind::Value},
                                 {"isdragtarget", RPInfoKind::Flag}}},
    rpInfoFlags("definition.flag"), rpInfoFlagRunA, rpInfoFlags("sizetodisplay"), rpInfoAccessibility);
static_assert(rpInfoSize(rpInfoOleFields, 4) == 178);
static_assert(rpInfoNamesUnique(rpInfoOleFields));
static_assert(rpInfoOffset(rpInfoOleFields, "target", 4) == 0x58);
static_assert(rpInfoOffset(rpInfoOleFields, "definition.word", 4) == 0x6c);
static_assert(rpInfoOffset(rpInfoOleFields, "range", 4) == 0x7e);
static_assert(rpInfoOffset(rpInfoOleFields, "definition.flag", 4) == 0x86);
static_assert(rpInfoOffset(rpInfoOleFields, "resizeable", 4) == 0x8a);
static_assert(rpInfoOffset(rpInfoOleFields, "sizetodisplay", 4) == 0xa2);
static_assert(rpInfoOffset(rpInfoOleFields, "accessibledescription", 4) == 0xa6);
inline constexpr std::uint32_t RP_INFO_OLE_SIZE = rpInfoSize(rpInfoOleFields, RP_INFO_POINTER);
KVPANE_EXTERN_C void rpInfoOle(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);

// ---------------------------------------------------------------- graph record

// The layout of the graph record, which rpInfoGraph fills.
// A display of the graph under its syntax prefix: the font block and six
// texts.
#define RP_INFO_GRAPH_DISPLAY(p)                                                                                 \
  rpInfoTexts(p "font.height", p "font.width", p "font.weight", p "font.italic", p "font.underline",              \
              p "font.strikethrough", p "font.charset", p "font.pitch", p "font.family", p "font.face",           \
              p "font.orientation", p "font.escapement", p "backcolor", p "textcolor", p "alignment", p "format", \
              p "autosize", p "displayexpression")
// An axis: twenty-three texts, then its display and its label display.
#define RP_INFO_GRAPH_AXIS(p)                                                                                      \
  rpInfoJoin(rpInfoTexts(p "autoscale", p "displayeverynlabels", p "droplines", p "frame", p "label",              \
                         p "majordivisions", p "majorgridline", p "majortic", p "maximumvalue", p "minimumvalue",  \
                         p "maxvaldatetime", p "minvaldatetime", p "minordivisions", p "minorgridline",            \
                         p "minortic", p "originline", p "primaryline", p "roundto", p "roundtounit",              \
                         p "scaletype", p "scalevalue", p "secondaryline", p "shadebackedge"),                     \
             RP_INFO_GRAPH_DISPLAY(p "dispattr."), RP_INFO_GRAPH_DISPLAY(p "labeldispattr."))
inline constexpr auto rpInfoGraphFields = rpInfoJoin(
    rpInfoHead, rpInfoBox,
    rpInfoTexts("tag", "pointer", "graphtype", "render3d", "color", "backcolor", "shadecolor", "perspective",
                "rotation", "title"),
    rpInfoTooltip, RP_INFO_GRAPH_DISPLAY("title.dispattr."), RP_INFO_GRAPH_DISPLAY("pie.dispattr."),
    RP_INFO_GRAPH_AXIS("series."), RP_INFO_GRAPH_AXIS("category."), RP_INFO_GRAPH_AXIS("values."),
    rpInfoTexts("series", "series.sort", "category", "category.sort", "values", "spacing", "depth", "elevation",
                "overlappercent", "border", "legend", "plotnulldata"),
    RP_INFO_GRAPH_DISPLAY("legend.dispattr."), std::array<RPInfoField, 1>{{{"range", RPInfoKind::U16}}},
    rpInfoFlags("resizeable", "moveable", "sizetodisplay", "slideleft", "slideup.allabove", "slideup.directlyabove",
                "hidesnaked"),
    std::array<RPInfoField, 3>{{{"series.resulttype", RPInfoKind::U16},
                                {"category.resulttype", RPInfoKind::U16},
                                {"values.resulttype", RPInfoKind::U16}}},
    rpInfoAccessibility);
#undef RP_INFO_GRAPH_AXIS
#undef RP_INFO_GRAPH_DISPLAY
static_assert(rpInfoSize(rpInfoGraphFields, 4) == 1136);
static_assert(rpInfoNamesUnique(rpInfoGraphFields));
static_assert(rpInfoOffset(rpInfoGraphFields, "tooltip.enabled", 4) == 0x40);
static_assert(rpInfoOffset(rpInfoGraphFields, "title.dispattr.font.height", 4) == 0x74);
static_assert(rpInfoOffset(rpInfoGraphFields, "pie.dispattr.font.height", 4) == 0xbc);
static_assert(rpInfoOffset(rpInfoGraphFields, "series.autoscale", 4) == 0x104);
static_assert(rpInfoOffset(rpInfoGraphFields, "series.dispattr.font.height", 4) == 0x104 + 0x5c);
static_assert(rpInfoOffset(rpInfoGraphFields, "series.labeldispattr.font.height", 4) == 0x104 + 0xa4);
static_assert(rpInfoOffset(rpInfoGraphFields, "category.autoscale", 4) == 0x1f0);
static_assert(rpInfoOffset(rpInfoGraphFields, "values.autoscale", 4) == 0x2dc);
static_assert(rpInfoOffset(rpInfoGraphFields, "series", 4) == 0x3c8);
static_assert(rpInfoOffset(rpInfoGraphFields, "legend.dispattr.font.height", 4) == 0x3f8);
static_assert(rpInfoOffset(rpInfoGraphFields, "range", 4) == 0x440);
static_assert(rpInfoOffset(rpInfoGraphFields, "resizeable", 4) == 0x442);
static_assert(rpInfoOffset(rpInfoGraphFields, "series.resulttype", 4) == 0x45e);
static_assert(rpInfoOffset(rpInfoGraphFields, "accessibledescription", 4) == 0x464);
inline constexpr std::uint32_t RP_INFO_GRAPH_SIZE = rpInfoSize(rpInfoGraphFields, RP_INFO_POINTER);
KVPANE_EXTERN_C void rpInfoGraph(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);

// ---------------------------------------------------------------- table record

// The data source: sort, arguments, statement, update settings, stored rows,
// update methods and web-service settings.
inline constexpr auto rpInfoTableFields = rpInfoJoin(
    std::array<RPInfoField, 7>{{{"sort", RPInfoKind::Pointer},
                                {"arguments", RPInfoKind::Pointer},
                                {"update", RPInfoKind::Pointer},
                                {"filter", RPInfoKind::Text},
                                {"select", RPInfoKind::Pointer},
                                {"language", RPInfoKind::Pointer},
                                {"data", RPInfoKind::Pointer}}},
    std::array<RPInfoField, 3>{{{"columncount", RPInfoKind::U16},
                                {"sourcekind", RPInfoKind::U16},
                                {"updatewhere", RPInfoKind::U16}}},
    rpInfoFlags("updatekeyinplace", "updatable", "retrieve.asneeded", "inmemory"),
    std::array<RPInfoField, 8>{{{"crosstabdata", RPInfoKind::Pointer},
                                {"method.insert", RPInfoKind::Pointer},
                                {"method.delete", RPInfoKind::Pointer},
                                {"method.update", RPInfoKind::Pointer},
                                {"ws.assembly", RPInfoKind::Pointer},
                                {"ws.namespace", RPInfoKind::Pointer},
                                {"ws.classname", RPInfoKind::Pointer},
                                {"", RPInfoKind::Reserved}}},
    std::array<RPInfoField, 6>{{{"ws.method", RPInfoKind::Pointer},
                                {"ws.methoddefinition", RPInfoKind::Pointer},
                                {"ws.structurename", RPInfoKind::Pointer},
                                {"ws.inputparms", RPInfoKind::Pointer},
                                {"ws.wsdl", RPInfoKind::Pointer},
                                {"ws.resultsetparm", RPInfoKind::Value}}});
static_assert(rpInfoSize(rpInfoTableFields, 4) == 106);
static_assert(rpInfoNamesUnique(rpInfoTableFields));
static_assert(rpInfoOffset(rpInfoTableFields, "columncount", 4) == 0x1c);
static_assert(rpInfoOffset(rpInfoTableFields, "updatekeyinplace", 4) == 0x22);
static_assert(rpInfoOffset(rpInfoTableFields, "crosstabdata", 4) == 0x32);
static_assert(rpInfoOffset(rpInfoTableFields, "ws.assembly", 4) == 0x42);
static_assert(rpInfoOffset(rpInfoTableFields, "ws.method", 4) == 0x52);
static_assert(rpInfoOffset(rpInfoTableFields, "ws.resultsetparm", 4) == 0x66);
inline constexpr std::uint32_t RP_INFO_TABLE_SIZE = rpInfoSize(rpInfoTableFields, RP_INFO_POINTER);

// One retrieval argument of the argument array (which begins with its
// count, twice, as two 16-bit numbers).
inline constexpr std::array<RPInfoField, 3> rpInfoArgumentFields{{{"name", RPInfoKind::Chars, 129},
                                                                 {"type", RPInfoKind::Byte},
                                                                 {"text", RPInfoKind::Chars, 100}}};
static_assert(rpInfoSize(rpInfoArgumentFields, 4) == 459);
static_assert(rpInfoNamesUnique(rpInfoArgumentFields));
inline constexpr std::uint32_t RP_INFO_ARGUMENT_SIZE = rpInfoSize(rpInfoArgumentFields, RP_INFO_POINTER);

// An update method, with one argument record per argument and room for one
// more, all zero.
inline constexpr std::array<RPInfoField, 5> rpInfoMethodFields{{{"kind", RPInfoKind::U16},
                                                               {"method", RPInfoKind::Pointer},
                                                               {"webservice", RPInfoKind::Pointer},
                                                               {"count", RPInfoKind::U16},
                                                               {"", RPInfoKind::Gap}}};
static_assert(rpInfoSize(rpInfoMethodFields, 4) == 14);
static_assert(rpInfoNamesUnique(rpInfoMethodFields));
inline constexpr std::uint32_t RP_INFO_METHOD_SIZE = rpInfoSize(rpInfoMethodFields, RP_INFO_POINTER);
// The two 32-bit values are the argument's direction and column; the
// 16-bit value its version (4 for the original value, "ORIG").
inline constexpr std::array<RPInfoField, 8> rpInfoMethodArgFields{{{"direction", RPInfoKind::Value},
                                                                  {"column", RPInfoKind::Value},
                                                                  {"expression", RPInfoKind::Text},
                                                                  {"", RPInfoKind::Gap},
                                                                  {"version", RPInfoKind::U16},
                                                                  {"", RPInfoKind::Gap},
                                                                  {"kind", RPInfoKind::U16},
                                                                  {"orig", RPInfoKind::Flag}}};
static_assert(rpInfoSize(rpInfoMethodArgFields, 4) == 24);
static_assert(rpInfoNamesUnique(rpInfoMethodArgFields));
inline constexpr std::uint32_t RP_INFO_METHOD_ARG_SIZE = rpInfoSize(rpInfoMethodArgFields, RP_INFO_POINTER);

// ---------------------------------------------------------------- report record

template <typename... T>
constexpr std::array<RPInfoField, sizeof...(T)> rpInfoU16s(T... names) {
  return {RPInfoField{names, RPInfoKind::U16}...};
}
template <typename... T>
constexpr std::array<RPInfoField, sizeof...(T)> rpInfoValues(T... names) {
  return {RPInfoField{names, RPInfoKind::Value}...};
}
template <typename... T>
constexpr std::array<RPInfoField, sizeof...(T)> rpInfoPointers(T... names) {
  return {RPInfoField{names, RPInfoKind::Pointer}...};
}

// The report's background and picture as stored.
inline constexpr auto rpInfoReportBackground = rpInfoJoin(
    rpInfoU16s("background.brushmode"), rpInfoValues("background.color"), rpInfoU16s("background.transparency"),
    rpInfoValues("background.gradient.color"),
    rpInfoU16s("background.gradient.transparency", "background.gradient.angle",
               "background.gradient.repetition.mode"),
    rpInfoValues("background.gradient.repetition.count", "background.gradient.repetition.length"),
    rpInfoU16s("background.gradient.focus", "background.gradient.scale", "background.gradient.spread"),
    rpInfoPointers("picture.file"),
    rpInfoU16s("picture.mode", "picture.scale.x", "picture.scale.y", "picture.clip.left", "picture.clip.right",
               "picture.clip.top", "picture.clip.bottom", "picture.blur", "picture.transparency"),
    rpInfoPointers("picture.handle"));
static_assert(rpInfoSize(rpInfoReportBackground, 4) == 58);

inline constexpr auto rpInfoRowpaneFields = rpInfoJoin(
    rpInfoValues("timer_interval"), rpInfoReportBackground, rpInfoValues("rows_per_detail"), rpInfoTexts("pointer"),
    rpInfoU16s("units", "processing"),
    std::array<RPInfoField, 2>{{{"print.documentname", RPInfoKind::Chars, 32},
                                {"print.printername", RPInfoKind::Chars, 64}}},
    rpInfoValues("print.orientation", "print.margin.left", "print.margin.right", "print.margin.top",
                 "print.margin.bottom", "print.columns.width"),
    rpInfoU16s("print.columns", "print.paper.size", "print.paper.source"),
    rpInfoFlags("print.canusedefaultprinter", "print.prompt", "print.buttons", "print.preview.buttons",
                "print.overrideprintjob", "print.cliptext", "print.collate", "print.preview.outline",
                "print.background", "print.preview.background"),
    rpInfoPointers("ole.client.class", "ole.client.name", "label.name"),
    rpInfoU16s("label.width", "label.height", "label.rows", "label.rows.spacing", "label.columns",
               "label.columns.spacing"),
    rpInfoValues("label.topdown", "label.sheet", "label.shape"),
    rpInfoU16s("label.ellipse_height", "label.ellipse_width", "grid.lines", "row.resize"),
    rpInfoFlags("grid.columnmove", "selected.mouse", "htmlrp"),
    // htmltable
    rpInfoTexts("htmltable.generatecss", "htmltable.nowrap", "htmltable.border", "htmltable.cellspacing",
                "htmltable.cellpadding"),
    rpInfoPointers("htmltable.stylesheet"), rpInfoTexts("htmltable.width"),
    // htmlgen
    rpInfoTexts("htmlgen.generatejavascript", "htmlgen.clientevents", "htmlgen.clientvalidation",
                "htmlgen.clientcomputedfields", "htmlgen.clientformatting", "htmlgen.clientscriptable",
                "htmlgen.firstonpage", "htmlgen.pagesize", "htmlgen.selflink"),
    rpInfoPointers("htmlgen.selflinkargs"),
    rpInfoTexts("htmlgen.encodeselflinkargs", "htmlgen.objectname", "htmlgen.browser", "htmlgen.htmlversion",
                "htmlgen.resourcebase", "htmlgen.commonjsfile", "htmlgen.datejsfile", "htmlgen.numberjsfile",
                "htmlgen.stringjsfile", "htmlgen.userjsfile", "htmlgen.netscapelayers", "htmlgen.tabindexbase"),
    rpInfoU16s("htmlgen.pagingmethod"), rpInfoTexts("htmlgen.generateddrpframes"),
    rpInfoTexts("xhtmlgen.browser", "cssgen.resourcebase", "cssgen.publishpath", "cssgen.sessionspecific",
                "xmlgen.resourcebase", "xmlgen.publishpath", "xmlgen.inline", "xsltgen.resourcebase",
                "xsltgen.publishpath", "jsgen.resourcebase", "jsgen.publishpath"),
    rpInfoPointers("export.templates", "import.xml.templates"), rpInfoFlags("import.xml.trace"),
    rpInfoPointers("import.xml.tracefile"),
    // rich text
    rpInfoPointers("richtext.detail", "richtext.header", "richtext.footer", "richtext.computefields",
                   "richtext.columnfields"),
    rpInfoFlags("richtext.headerfooter", "richtext.wordwrap", "richtext.returnsvisible", "richtext.spacesvisible",
                "richtext.tabsvisible", "richtext.inputfieldsvisible", "richtext.pictureframe",
                "richtext.inputfieldnamesvisible", "richtext.popmenu", "richtext.toolbar", "richtext.tabbar",
                "richtext.rulerbar", "richtext.displayonly"),
    rpInfoU16s("richtext.scale"), rpInfoValues("richtext.inputfieldbackcolor", "richtext.backcolor"),
    rpInfoPointers("richtext.initialfile"), rpInfoFlags("hidegrayline", "showbackcoloronxp"),
    // viewport3d
    rpInfoValues("camera.distance", "camera.elevation", "camera.rotation", "animation.duration",
                 "animation.transitions", "current.page.on.click", "pages.width", "pages.height", "perspective",
                 "quality", "orthogonal", "refresh.on.mouseover"),
    rpInfoTexts("pages.total.visible", "pages.focal.position", "reflection", "rotation.x", "rotation.y",
                "rotation.z", "scaling.width", "scaling.height", "translation.x", "translation.y", "translation.z",
                "transparency"));
static_assert(rpInfoSize(rpInfoRowpaneFields, 4) == 764);
static_assert(rpInfoNamesUnique(rpInfoRowpaneFields));
static_assert(rpInfoOffset(rpInfoRowpaneFields, "rows_per_detail", 4) == 0x3e);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "print.documentname", 4) == 0x4a);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "print.printername", 4) == 0x8a);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "print.orientation", 4) == 0x10a);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "print.columns", 4) == 0x122);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "print.canusedefaultprinter", 4) == 0x128);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "ole.client.class", 4) == 0x150);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "label.width", 4) == 0x15c);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "label.topdown", 4) == 0x168);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "label.ellipse_height", 4) == 0x174);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "grid.lines", 4) == 0x178);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "htmltable.generatecss", 4) == 0x188);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "htmlgen.generatejavascript", 4) == 0x1a4);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "xhtmlgen.browser", 4) == 0x202);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "export.templates", 4) == 0x22e);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "import.xml.tracefile", 4) == 0x23a);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "richtext.detail", 4) == 0x23e);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "richtext.headerfooter", 4) == 0x252);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "richtext.scale", 4) == 0x286);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "richtext.initialfile", 4) == 0x290);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "hidegrayline", 4) == 0x294);
static_assert(rpInfoOffset(rpInfoRowpaneFields, "camera.distance", 4) == 0x29c);
inline constexpr std::uint32_t RP_INFO_ROWPANE_SIZE = rpInfoSize(rpInfoRowpaneFields, RP_INFO_POINTER);

// The input-field lists of the report record's rich-text block: one
// element per computed field and per column of the rich-text field lists,
// linked by their first field.
inline constexpr auto rpInfoComputeInputFields =
    rpInfoJoin(rpInfoPointers("next", "name"), rpInfoTexts("expression", "format"),
               std::array<RPInfoField, 4>{{{"options", RPInfoKind::Byte},
                                           {"options2", RPInfoKind::Byte},
                                           {"width", RPInfoKind::U16},
                                           {"resulttype", RPInfoKind::U16}}});
static_assert(rpInfoSize(rpInfoComputeInputFields, 4) == 22);
inline constexpr auto rpInfoColumnInputFields =
    rpInfoJoin(rpInfoPointers("next", "name"), rpInfoTexts("format"),
               std::array<RPInfoField, 3>{{{"options", RPInfoKind::Byte},
                                           {"options2", RPInfoKind::Byte},
                                           {"width", RPInfoKind::U16}}});
static_assert(rpInfoSize(rpInfoColumnInputFields, 4) == 16);
inline constexpr std::uint32_t RP_INFO_COMPUTE_INPUT_SIZE = rpInfoSize(rpInfoComputeInputFields, RP_INFO_POINTER);
inline constexpr std::uint32_t RP_INFO_COLUMN_INPUT_SIZE = rpInfoSize(rpInfoColumnInputFields, RP_INFO_POINTER);
// Bits of an input field's option byte.
inline constexpr std::uint8_t RP_INFO_INPUT_ALIGNED = 0x01;
inline constexpr std::uint8_t RP_INFO_INPUT_PLAIN = 0x20;
inline constexpr std::uint8_t RP_INFO_INPUT_LINEREMOVE = 0x40;  // in place of 0x20
inline constexpr std::uint8_t RP_INFO_INPUT_FIXED_WIDTH = 0x80;

// ---------------------------------------------------------------- session

// A session over a compiled definition: allocated by the caller, filled by
// rpInfoBegin, its blocks freed by rpInfoEnd. Packed like every record of
// the interface.
#pragma pack(push, 1)
struct RPInfoSession {
  RPInstance* definition;   // the one read: the instance or its crosstab source
  kvstg_context* storage;   // the definition's; every block of the session comes from it
  kvstg_pool* pool;
  shlist* blocks;           // blocks the record functions allocated, freed by rpInfoEnd
  shlist* regions;          // region records in order; the current node is the current region
  RPObjectDef* object;      // the object the enumeration returned last
  std::int16_t column;      // the next column to report; -1 after rpInfoBegin
  std::uint8_t* tree;       // the tree record, or none
};
#pragma pack(pop)

// Region kinds.
enum : std::uint16_t {
  RP_INFO_REGION_HEADER = 1, RP_INFO_REGION_DETAIL = 2, RP_INFO_REGION_SUMMARY = 3, RP_INFO_REGION_FOOTER = 4,
  RP_INFO_REGION_GROUP_HEADER = 5, RP_INFO_REGION_GROUP_TRAILER = 6, RP_INFO_REGION_BACKGROUND = 7,
  RP_INFO_REGION_FOREGROUND = 8,
};

// One band occurrence. The background texts are the band's, in the order
// of an object's background block.
inline constexpr auto rpInfoRegionFields = rpInfoJoin(
    std::array<RPInfoField, 7>{{{"firstobject", RPInfoKind::Pointer},
                                {"height", RPInfoKind::Value},
                                {"kind", RPInfoKind::U16},
                                {"index", RPInfoKind::U16},
                                {"groupcolumncount", RPInfoKind::U16},
                                {"groupcolumns", RPInfoKind::Pointer},
                                {"pointer", RPInfoKind::Text}}},
    rpInfoTexts("color", "transparency", "gradient.color", "gradient.transparency", "gradient.angle", "brushmode",
                "gradient.repetition.mode", "gradient.repetition.count", "gradient.repetition.length",
                "gradient.focus", "gradient.scale", "gradient.spread"),
    std::array<RPInfoField, 5>{{{"sort", RPInfoKind::Pointer},
                                {"newpage", RPInfoKind::Flag},
                                {"resetpagecount", RPInfoKind::Flag},
                                {"height.autosize", RPInfoKind::Value},
                                {"header.suppress", RPInfoKind::Flag}}});
static_assert(rpInfoSize(rpInfoRegionFields, 4) == 90);
static_assert(rpInfoNamesUnique(rpInfoRegionFields));
static_assert(rpInfoOffset(rpInfoRegionFields, "sort", 4) == 70);
inline constexpr std::uint32_t RP_INFO_REGION_SIZE = rpInfoSize(rpInfoRegionFields, RP_INFO_POINTER);

// One column of the data source.
inline constexpr auto rpInfoDataColumnFields = rpInfoJoin(
    rpInfoTexts("name", "dbname", "validation", "validationmsg", "values", "compute", "initial"),
    std::array<RPInfoField, 10>{{{"length", RPInfoKind::Value},
                                 {"column", RPInfoKind::U16},
                                 {"type", RPInfoKind::U16},
                                 {"key", RPInfoKind::Flag},
                                 {"update", RPInfoKind::Flag},
                                 {"criteria.dialog", RPInfoKind::Flag},
                                 {"identity", RPInfoKind::Flag},
                                 {"updatewhereclause", RPInfoKind::Flag},
                                 {"decimals", RPInfoKind::Byte},
                                 {"binaryhex", RPInfoKind::Flag}}});
static_assert(rpInfoSize(rpInfoDataColumnFields, 4) == 61);
static_assert(rpInfoNamesUnique(rpInfoDataColumnFields));
static_assert(rpInfoOffset(rpInfoDataColumnFields, "decimals", 4) == 56);
inline constexpr std::uint32_t RP_INFO_DATA_COLUMN_SIZE = rpInfoSize(rpInfoDataColumnFields, RP_INFO_POINTER);

// The tree record and its level records, made by rpInfoBegin for a report
// whose tree definition has type 1 (the levels linked both ways).
inline constexpr auto rpInfoTreeFields = rpInfoJoin(
    rpInfoValues("levels"), rpInfoFlags("showconnectlines", "showleafnodeconnectlines"), rpInfoValues("indent"),
    rpInfoFlags("showtreenodeicon"), rpInfoPointers("firstlevel", "lastlevel"), rpInfoValues("defaultexpandtolevel"),
    rpInfoU16s("stateiconalignmode"), rpInfoValues("selectnodebymouse", "rtollayout"));
static_assert(rpInfoSize(rpInfoTreeFields, 4) == 42);
static_assert(rpInfoNamesUnique(rpInfoTreeFields));
inline constexpr auto rpInfoTreeLevelFields = rpInfoJoin(
    std::array<RPInfoField, 4>{{{"", RPInfoKind::Reserved}, {"", RPInfoKind::Reserved},
                                {"", RPInfoKind::Reserved}, {"", RPInfoKind::Reserved}}},
    rpInfoPointers("next", "previous"),
    rpInfoTexts("expandedtreenodeiconname", "collapsedtreenodeiconname", "expandedtreenodeicontranscolor",
                "collapsedtreenodeicontranscolor"));
static_assert(rpInfoSize(rpInfoTreeLevelFields, 4) == 40);
inline constexpr std::uint32_t RP_INFO_TREE_SIZE = rpInfoSize(rpInfoTreeFields, RP_INFO_POINTER);
inline constexpr std::uint32_t RP_INFO_TREE_LEVEL_SIZE = rpInfoSize(rpInfoTreeLevelFields, RP_INFO_POINTER);

// A sort array (of a group or the table): a 16-bit key count, then per key
// the address of its expression's text and 'a' or 'd'.
inline constexpr std::uint32_t RP_INFO_SORT_ENTRY_SIZE = RP_INFO_POINTER + 1;

// ---------------------------------------------------------------- single values

// The instance's presentation style (4 crosstab), 0 for none.
KVPANE_EXTERN_C std::int32_t rpInfoProcessType(const RPInstance* instance);
// The instance's data table, or none.
KVPANE_EXTERN_C RPDataTable* rpInfoTableExtract(const RPInstance* instance);
// The print width in pixels of the report in the window: print.columns times
// print.columns.width when it prints two or more columns side by side, else
// the right edge of its objects; -5 for a window without a report.
KVPANE_EXTERN_C std::int32_t rpInfoGetRPWidth(void* window);

// ---------------------------------------------------------------- expression functions

// Offers the expression functions: each of the RP_INFO_FUNCTION_COUNT
// templates with the scope put in for its aggregates ("group n" for a
// scope of 1 or more, "page" for -2, "crosstab" for -3, else "all") is
// appended to the list box, or without one a copy in the storage context
// to the list; the count then becomes RP_INFO_FUNCTION_COUNT. With neither
// nothing is done.
inline constexpr std::int16_t RP_INFO_FUNCTION_COUNT = 125;
KVPANE_EXTERN_C void rpInfoFunctions(kvstg_context* storage, void* listBox, std::int32_t scope, std::int16_t* count,
                                     shlist* list);

// Bits of the column record's flag byte.
inline constexpr std::uint8_t RP_INFO_COLUMN_CRITERIA_REQUIRED = 0x80;
inline constexpr std::uint8_t RP_INFO_COLUMN_OVERRIDE_EDIT = 0x40;
inline constexpr std::uint8_t RP_INFO_COLUMN_CROSSTAB_REPEAT = 0x20;
inline constexpr std::uint8_t RP_INFO_COLUMN_RIGHTTOLEFT = 0x10;

// Fills the record (RP_INFO_COLUMN_SIZE bytes) for a column definition.
// The record is zeroed first; a definition of another kind leaves it zero.
// The session is not used.
KVPANE_EXTERN_C void rpInfoColumn(RPInfoSession* session, const RPObjectDef* object, std::uint8_t* record);

// Prints a field table: "name offset width kind" a line, gaps named "-".
template <typename Fields>
void rpInfoPrintFields(std::FILE* out, const Fields& fields, std::uint32_t pointer = RP_INFO_POINTER) {
  static constexpr const char* kKinds[] = {"text", "pointer", "value", "flag", "u16", "byte", "gap", "reserved", "chars"};
  std::uint32_t at = 0;
  for (const RPInfoField& f : fields) {
    const std::uint32_t width = rpInfoWidth(f, pointer);
    std::fprintf(out, "%.*s %u %u %s\n", f.name.empty() ? 1 : static_cast<int>(f.name.size()),
                 f.name.empty() ? "-" : f.name.data(), at, width, kKinds[static_cast<int>(f.kind)]);
    at += width;
  }
}
