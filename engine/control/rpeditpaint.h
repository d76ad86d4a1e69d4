#pragma once
// The check-box and radio-button painters of the paint service: item
// states and the values clicks and keys give, glyph sizes and the forms a
// box is drawn in, the cells of a set of radio buttons.
#include <cstdint>
#include <string>

#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpobject.h"
#include "platform/gdi/types.h"

// Check-box states.
enum : std::int32_t { RP_CHECK_ON = 0, RP_CHECK_OFF = 1, RP_CHECK_OTHER = 2 };

// The state a value paints as: compared exactly with on, off, other (each
// only when defined); no match is off when an off value exists, else on.
std::int32_t rpCheckBoxState(const RPCheckboxRecord* box, const char16_t* value);
// The value a click gives (none for null), compared without regard to case.
const char16_t* rpCheckBoxNextValue(const RPCheckboxRecord* box, const char16_t* value);

// The check mark of the glyph form for a system locale: its character and
// the font it is drawn in (height s, bold).
char16_t rpCheckMarkGlyph(std::uint32_t lcid, std::int32_t size, kvp::gdi::LogFont* font);

// The box of the printer form: the screen bitmap's size scaled to the
// printer, and the pen width.
struct RPPrinterBox {
  std::int32_t width, height, pen;
};
RPPrinterBox rpPrinterCheckBox(std::int32_t bitmapSize, std::int32_t printerX, std::int32_t printerY,
                               std::int32_t screenX, std::int32_t screenY);

// The cells of a set of radio buttons: n columns, the entry count, rows
// per column; button i lies in column i / rows and row i % rows.
struct RPRadioLayout {
  std::int32_t columns, count, rows, cellWidth, cellHeight;
  bool Usable() const { return columns > 0 && rows > 0 && cellWidth > 0 && cellHeight > 0; }
  std::int32_t ColumnOf(std::int32_t i) const { return rows ? i / rows : 0; }
  std::int32_t RowOf(std::int32_t i) const { return rows ? i % rows : 0; }
};
RPRadioLayout rpRadioLayout(std::int32_t columns, std::int32_t count, const kvp::gdi::Rect& item);
// The button a click selects (x, y client; -1, -1 previous; -2, -2 next;
// -3 and an index), or -1 for none: selected is the index of the item's
// value (count when none matches).
std::int32_t rpRadioTarget(const RPRadioLayout& layout, const kvp::gdi::Rect& item, std::int32_t selected,
                           std::int32_t x, std::int32_t y);

// The metrics of a drop-down button in an item rectangle: the border (0
// for items up to 2 pixels high, 1 up to 4, else 2 scaled), the face
// inside it and the button.
struct RPDropDownMetrics {
  kvp::gdi::Size border, inner, button;
};
RPDropDownMetrics rpDropDownMetrics(const kvp::gdi::Rect& item, std::int32_t buttonWidth, std::int32_t scaledBorder);

// Where a list of a height and a width percentage goes for an item (screen
// coordinates, grown by a pixel on each side): below it, or above it when
// it does not fit (never above the screen's top); a width beyond the
// screen's right edge is moved back, and limited to the screen.
kvp::gdi::Rect rpPlaceDropDownList(kvp::gdi::Rect item, std::int32_t listHeight, std::int32_t percent,
                                   std::int32_t screenWidth, std::int32_t screenHeight, bool rightToLeft);

// The list window of an edit style and its width percentage, as the
// in-place editor table keeps them; without one installed no edit style
// has a list and the drop-down operations do nothing.
using RPDropDownListOf = bool (*)(RPInstance* instance, std::int32_t style, void** list, std::int16_t* percent);
RPDropDownListOf rpSetDropDownListOf(RPDropDownListOf source);

// The child id of a report's current item (-1 none) for the events its
// clicks raise: the report's accessible object's (rpAccFocusChildId) unless
// another is installed; null restores it.
using RPAccessibleChildOf = std::int32_t (*)(RPInstance* instance);
RPAccessibleChildOf rpSetAccessibleChildOf(RPAccessibleChildOf source);

// The text a drop-down column shows for an item: its name (or its data
// column's) in show-definition mode, else the code table's display text
// of the item's value (the value itself when no entry holds it; empty for
// a null item).
std::u16string rpDropDownText(RPInstance* instance, std::int32_t row, RPGob* column);

// The rich-text editor of a report paints its rich-text items; it is made
// on the first such item and kept with the report. Without a maker
// installed no report has one and rich-text items stay unpainted.
class IRPRichTextEditor : public RPRuntimeService {
 public:
  virtual std::int32_t PaintItem(kvp::HDC dc, std::int32_t row, RPGob* column, const kvp::gdi::Rect& rect) = 0;
};
using RPRichTextEditorMaker = IRPRichTextEditor* (*)(RPRowpane* report);
RPRichTextEditorMaker rpSetRichTextEditorMaker(RPRichTextEditorMaker maker);
