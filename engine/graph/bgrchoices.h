#pragma once
// The choice lists of the graph pages. Each fill empties the control of the
// page and adds the names of its codes in the order the page shows them (a
// name that does not load is an entry without text):
// - sort orders: Unsorted, Ascending, Descending;
// - legend locations: (None), Bottom, Top, Left, Right;
// - data types: String (only with withString), Number, Date, Time, DateTime;
// - scale types: Linear, Log 10, Log e; a pie graph gets Linear alone and
//   the answer 0 (the page disables the box), others 1;
// - tick styles: (None), Outside, Inside, Straddle;
// - round-to units for an axis's data type: String and Number one entry,
//   selected and disabled; Date its three units, Time its four, DateTime
//   all seven, then Default, which is selected, the box enabled (any other
//   type Default alone);
// - the value type the graph type implies (Cumulative for stacked types,
//   Percentage for pies, else Actual), answer 0;
// - font styles: Normal, Italic, Bold, Bold Italic;
// - text parts into a combo box (combo non-zero) or a list box: Title,
//   Legend, then the six axis labels and texts, or for a pie the pie labels.
// Every fill answers 0 unless said above.
#include <cstdint>

#include "platform/user/user.h"

class BGRGraph;

std::int32_t BGRFillSortCombo(kvp::HWND page, std::int32_t control);
std::int32_t BGRFillLegendCombo(kvp::HWND page, std::int32_t control);
std::int32_t BGRFillDataTypeCombo(kvp::HWND page, std::int32_t control, std::int32_t withString);
std::int32_t BGRFillScaleTypeCombo(kvp::HWND page, std::int32_t control, const BGRGraph* graph);
std::int32_t BGRFillTickCombo(kvp::HWND page, std::int32_t control);
std::int32_t BGRFillRoundToUnitCombo(kvp::HWND page, std::int32_t control, std::int32_t dataType);
std::int32_t BGRFillValueTypeCombo(kvp::HWND page, std::int32_t control, const BGRGraph* graph);
std::int32_t BGRFillFontStyleCombo(kvp::HWND page, std::int32_t control);
std::int32_t BGRFillTextPartList(kvp::HWND page, std::int32_t control, std::int32_t combo, std::int32_t pie);

// The line combo boxes' item codes (0 no line, 1 to 5 the drawn styles
// 0 to 4) and back (any other code: style 5, none).
std::int32_t BGRLineStyleToComboCode(std::int32_t style);
std::int32_t BGRComboCodeToLineStyle(std::int32_t code);

// The definition page's graph type list: the position of a graph type (-1
// outside 0 to 16) and the type of a position (88 outside 0 to 16).
std::int32_t BGRGraphTypeToListItem(std::int32_t type);
std::int32_t BGRListItemToGraphType(std::int32_t position);

// A symbol code as series and items keep it: 77 and 88 as they are, codes
// above 13 round again from 1, 0 to 13 as they are, any other 99.
std::int32_t BGRNormalizeSymbol(std::int32_t code);
