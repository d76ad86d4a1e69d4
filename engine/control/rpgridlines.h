#pragma once
// The grid lines of the grid-like presentation styles, drawn over the
// bands after they were painted: a line under the header, between header
// bands, under every row band, group header and trailer band and the
// summary, and one at the right border of every column of positive width
// (inside a header of several bands only where the neighbouring header
// cells differ, so that a heading over several columns stays whole).
// Where the next row repeats values (suppressed repeating values), the
// line under a row runs only under the columns whose value changes.
// Only the lines whose rectangles meet the paint region are drawn (all of
// them with optionFlags bit 18). On the screen they take the button-shadow
// colour when the detail band's background is the button face, else the
// button face; on paper they are black.
#include <cstdint>

#include "engine/control/rppaint.h"

inline constexpr std::uint32_t RP_OPTION_PAINT_ALL_LINES = 1u << 18;

// How far left of a column's x its segments of a horizontal line start:
// 1 in print preview, 5 while printing, 2 on the screen.
std::int32_t rpGridLineInset(const RPInstance* instance);
// The line colour for a background colour (resolved).
std::uint32_t rpGridLineColor(RPInstance* instance, std::uint32_t background);
// Draws the grid of a report: 1, also when grid behaviour is off.
std::int32_t rpPaintGridLines(RPRowpane* report, RPPaintContext* context);
// Makes rpPaintGridLines the reports' grid painter (the library's entry
// installs it).
void rpInstallGridLines();
