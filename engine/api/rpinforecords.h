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
};

struct RPInfoField {
  std::string_view name;
  RPInfoKind kind;
};

constexpr std::uint32_t rpInfoWidth(RPInfoKind kind, std::uint32_t pointer) {
  switch (kind) {
    case RPInfoKind::Text: case RPInfoKind::Pointer: return pointer;
    case RPInfoKind::Value: case RPInfoKind::Flag: return 4;
    case RPInfoKind::U16: case RPInfoKind::Gap: return 2;
    case RPInfoKind::Byte: return 1;
  }
  return 0;
}

template <typename Fields>
constexpr std::uint32_t rpInfoSize(const Fields& fields, std::uint32_t pointer) {
  std::uint32_t at = 0;
  for (const RPInfoField& f : fields) at += rpInfoWidth(f.kind, pointer);
  return at;
}

// The offset of the named field; a name the table does not hold stops the
// compile where it is asked for at compile time.
template <typename Fields>
constexpr std::uint32_t rpInfoOffset(const Fields& fields, std::string_view name, std::uint32_t pointer) {
  std::uint32_t at = 0;
  for (const RPInfoField& f : fields) {
    if (f.name == name) return at;
    at += rpInfoWidth(f.kind, pointer);
  }
  throw "no such field";
}

inline constexpr std::uint32_t RP_INFO_POINTER = sizeof(void*);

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
KVPANE_EXTERN_C void rpInfoText(void* session, const RPObjectDef* object, std::uint8_t* record);
KVPANE_EXTERN_C void rpInfoCompute(void* session, const RPObjectDef* object, std::uint8_t* record);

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
struct shlist;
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
KVPANE_EXTERN_C void rpInfoColumn(void* session, const RPObjectDef* object, std::uint8_t* record);

// Prints a field table: "name offset width kind" a line, gaps named "-".
template <typename Fields>
void rpInfoPrintFields(std::FILE* out, const Fields& fields, std::uint32_t pointer = RP_INFO_POINTER) {
  static constexpr const char* kKinds[] = {"text", "pointer", "value", "flag", "u16", "byte", "gap"};
  std::uint32_t at = 0;
  for (const RPInfoField& f : fields) {
    const std::uint32_t width = rpInfoWidth(f.kind, pointer);
    std::fprintf(out, "%.*s %u %u %s\n", f.name.empty() ? 1 : static_cast<int>(f.name.size()),
                 f.name.empty() ? "-" : f.name.data(), at, width, kKinds[static_cast<int>(f.kind)]);
    at += width;
  }
}
