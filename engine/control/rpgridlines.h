#pragma once
// The grid lines of the grid-like presentation styles, drawn over the
// bands after they were painted: a line under the header and under every
// row band, and one at the right border of every column of positive width.
// Only the lines whose rectangles meet the paint region are drawn (all of
// them with optionFlags bit 18). On the screen they take the button-shadow
// colour when the detail band's background is the button face, else the
// button face; on paper they are black.
#include <cstdint>

#include "engine/control/rppaint.h"

inline constexpr std::uint32_t RP_OPTION_PAINT_ALL_LINES = 1u << 18;

// The line colour for a background colour (resolved).
std::uint32_t rpGridLineColor(RPInstance* instance, std::uint32_t background);
// Draws the grid of a report: 1, also when grid behaviour is off.
std::int32_t rpPaintGridLines(RPRowpane* report, RPPaintContext* context);
// Makes rpPaintGridLines the reports' grid painter (the library's entry
// installs it).
void rpInstallGridLines();
