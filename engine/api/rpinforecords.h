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
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

template <std::size_t N>
constexpr std::uint32_t rpInfoSize(const RPInfoField (&fields)[N], std::uint32_t pointer) {
  std::uint32_t at = 0;
  for (const RPInfoField& f : fields) at += rpInfoWidth(f.kind, pointer);
  return at;
}

// The offset of the named field; a name the table does not hold stops the
// compile where it is asked for at compile time.
template <std::size_t N>
constexpr std::uint32_t rpInfoOffset(const RPInfoField (&fields)[N], std::string_view name, std::uint32_t pointer) {
  std::uint32_t at = 0;
  for (const RPInfoField& f : fields) {
    if (f.name == name) return at;
    at += rpInfoWidth(f.kind, pointer);
  }
  throw "no such field";
}

inline constexpr std::uint32_t RP_INFO_POINTER = sizeof(void*);

// ---------------------------------------------------------------- column record

// The column record of a column object (an object that shows a data column
// with its edit style).
inline constexpr RPInfoField rpInfoColumnFields[] = {
    {"visible", RPInfoKind::Text}, {"name", RPInfoKind::Pointer},
    {"format", RPInfoKind::Text},
    {"font.height", RPInfoKind::Text}, {"font.width", RPInfoKind::Text}, {"font.weight", RPInfoKind::Text},
    {"font.italic", RPInfoKind::Text}, {"font.underline", RPInfoKind::Text},
    {"font.strikethrough", RPInfoKind::Text}, {"font.charset", RPInfoKind::Text}, {"font.pitch", RPInfoKind::Text},
    {"font.family", RPInfoKind::Text}, {"font.face", RPInfoKind::Text}, {"font.orientation", RPInfoKind::Text},
    {"font.escapement", RPInfoKind::Text},
    {"transparency", RPInfoKind::Text}, {"blur", RPInfoKind::Text},
    {"background.mode", RPInfoKind::Text},
    {"background.color", RPInfoKind::Text}, {"background.transparency", RPInfoKind::Text},
    {"background.gradient.color", RPInfoKind::Text}, {"background.gradient.transparency", RPInfoKind::Text},
    {"background.gradient.angle", RPInfoKind::Text}, {"background.brushmode", RPInfoKind::Text},
    {"background.gradient.repetition.mode", RPInfoKind::Text},
    {"background.gradient.repetition.count", RPInfoKind::Text},
    {"background.gradient.repetition.length", RPInfoKind::Text}, {"background.gradient.focus", RPInfoKind::Text},
    {"background.gradient.scale", RPInfoKind::Text}, {"background.gradient.spread", RPInfoKind::Text},
    {"tooltip.enabled", RPInfoKind::Text}, {"tooltip.tip", RPInfoKind::Text}, {"tooltip.title", RPInfoKind::Text},
    {"tooltip.isbubble", RPInfoKind::Text}, {"tooltip.textcolor", RPInfoKind::Text},
    {"tooltip.backcolor", RPInfoKind::Text}, {"tooltip.icon", RPInfoKind::Text},
    {"tooltip.maxwidth", RPInfoKind::Text}, {"tooltip.transparency", RPInfoKind::Text},
    {"tooltip.delay.visible", RPInfoKind::Text}, {"tooltip.delay.initial", RPInfoKind::Text},
    {"tooltip.hasclosebutton", RPInfoKind::Text}, {"tooltip.position", RPInfoKind::Text},
    {"color", RPInfoKind::Text},
    {"width", RPInfoKind::Text}, {"height", RPInfoKind::Text},
    {"x", RPInfoKind::Text}, {"y", RPInfoKind::Text},
    {"alignment", RPInfoKind::Text}, {"border", RPInfoKind::Text},
    {"tag", RPInfoKind::Text}, {"pointer", RPInfoKind::Text},
    {"html.link", RPInfoKind::Text}, {"html.linktarget", RPInfoKind::Text}, {"html.linkargs", RPInfoKind::Pointer},
    {"html.valueishtml", RPInfoKind::Text}, {"html.appendedhtml", RPInfoKind::Text},
    {"editstyle", RPInfoKind::Value},
    {"edit.name", RPInfoKind::Pointer},
    {"ddrp.name", RPInfoKind::Pointer},
    {"ddrp.displaycolumn", RPInfoKind::Pointer},  // or editmask.spinrange
    {"ddrp.datacolumn", RPInfoKind::Pointer},
    {"edit.format", RPInfoKind::Text},  // or editmask.mask
    {"protect", RPInfoKind::Text},
    {"row_in_detail", RPInfoKind::Value},
    {"ddrp.percentwidth", RPInfoKind::U16}, {"limit", RPInfoKind::U16}, {"id", RPInfoKind::U16},
    {"tabsequence", RPInfoKind::U16}, {"ddrp.lines", RPInfoKind::U16},
    {"bitmapname", RPInfoKind::Flag},
    {"focusrectangle", RPInfoKind::Value},
    {"accelerator", RPInfoKind::U16},
    {"resizeable", RPInfoKind::Flag}, {"moveable", RPInfoKind::Flag}, {"height.autosize", RPInfoKind::Flag},
    {"slideleft", RPInfoKind::Flag}, {"slideup.allabove", RPInfoKind::Flag},
    {"slideup.directlyabove", RPInfoKind::Flag}, {"hidesnaked", RPInfoKind::Flag},
    {"flags", RPInfoKind::Byte},
    {"accessibledescription", RPInfoKind::Text}, {"accessiblename", RPInfoKind::Text},
    {"accessiblerole", RPInfoKind::Value},
    {"ink.color", RPInfoKind::Value}, {"ink.height", RPInfoKind::Value}, {"ink.width", RPInfoKind::Value},
    {"ink.pentip", RPInfoKind::U16}, {"ink.transparency", RPInfoKind::U16},
    {"ink.rasteroperation", RPInfoKind::U16}, {"ink.options", RPInfoKind::U16},
    {"inkedit.factoid", RPInfoKind::Pointer},
    {"inkedit.recognitiontimer", RPInfoKind::Value},
    {"inkedit.inkmode", RPInfoKind::U16},
    {"", RPInfoKind::Gap},  // the record keeps two bytes here, always zero
    {"inkedit.zoom", RPInfoKind::U16},
    {"inkedit.options", RPInfoKind::U16},
    {"editmask.ddcal_textcolor", RPInfoKind::Value}, {"editmask.ddcal_titletextcolor", RPInfoKind::Value},
    {"editmask.ddcal_trailingtextcolor", RPInfoKind::Value}, {"editmask.ddcal_backcolor", RPInfoKind::Value},
    {"editmask.ddcal_titlebackcolor", RPInfoKind::Value},
    {"editmask.ddcal_options", RPInfoKind::Value},
};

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
template <std::size_t N>
void rpInfoPrintFields(std::FILE* out, const RPInfoField (&fields)[N], std::uint32_t pointer = RP_INFO_POINTER) {
  static constexpr const char* kKinds[] = {"text", "pointer", "value", "flag", "u16", "byte", "gap"};
  std::uint32_t at = 0;
  for (const RPInfoField& f : fields) {
    const std::uint32_t width = rpInfoWidth(f.kind, pointer);
    std::fprintf(out, "%.*s %u %u %s\n", f.name.empty() ? 1 : static_cast<int>(f.name.size()),
                 f.name.empty() ? "-" : f.name.data(), at, width, kKinds[static_cast<int>(f.kind)]);
    at += width;
  }
}
