#pragma once
// Header texts of a generated crosstab layout: copies of the header text
// that stands above a layout position, given a new text, placed in an extra
// header band and made as wide as the columns that share their header.
#include <cstdint>
#include <string>

#include "engine/styles/crosstab/rpxtmodel.h"

class RPGob;
struct RPAttrValue;
struct RPBandDef;
struct RPObjectDef;
struct RPTextDef;

// How many adjacent columns of the detail band, from the column object on,
// carry the same header entry in the slot (1-based): 1 plus the following
// columns whose entry compares equal; the count stops at an object that is
// not a column or has no header list.
std::int32_t CrosstabCountSpan(RPInstance* instance, RPGob* column, std::int32_t slot);
// The span of a text in extra header band number `band` (1-based; its
// index L is band - 1) over the column object: 1 for a row column, for
// L = 0, above the column items, or at the column items with a single value
// (the columns' own headers); else CrosstabCountSpan of slot L. A span above 1 writes into the text's width the distance from the
// first column's x to the last one's x plus the last one's width and one
// pixel, in report units.
std::int32_t CrosstabSpanHeaderWidth(RPInstance* instance, const CrosstabBuild* build, std::int32_t band,
                                     RPGob* column, RPTextDef* text);
// A new text object in extra header band `band` (1-based), copied from the
// template text (appearance, font, format and the fixed position of the
// template), showing the text, spanning the columns from `column` on. None
// without that band or when the storage refuses.
RPTextDef* CrosstabMakeHeaderText(RPInstance* instance, const RPTextDef* templ, const std::u16string& text,
                                  const CrosstabBuild* build, std::int32_t band, RPGob* column, std::int32_t* span);
// Places a new definition as a request places a new object (at the band's
// end, the report widened to its right edge and border, its expressions
// bound) and makes its object; false without the band's object or when no
// object could be made.
bool CrosstabPlaceDefinition(RPInstance* instance, RPBandDef* band, RPObjectDef* definition,
                             const RPAttrValue* border = nullptr);
// A copy of an attribute value (in the instance's pool) whose string
// literals have their "@" names replaced by the substitution (the report's
// ExpandValueName); none for none.
RPAttrValue* CrosstabCopyExpr(RPInstance* instance, const RPAttrValue* value, const char16_t* substitution);
// The report's band that corresponds to the band of a template object: the
// band itself when it is the report's, else the band of the same kind of the
// report (the header band of the same number) for a band of the hidden
// source instance; none otherwise.
RPBandDef* CrosstabMapBand(RPInstance* instance, const RPObjectDef* templ);
// A clone of a template text for a column group: named after the template
// (made unique from the occurrence on when it is at least 1), at the x of
// the position object with the template's width, y and height, its text
// copied with the substitution; its other attributes copied, or with
// shareFrom taken over from that earlier clone (shared by both). None
// without a position object or a band for it.
RPTextDef* CrosstabCloneHeaderText(RPInstance* instance, const RPTextDef* templ, RPGob* positionObject,
                                   RPTextDef* shareFrom, const char16_t* substitution, std::uint32_t occurrence);
// The same from the first text object at the layout position (the grid
// column list's element), or none without one.
RPTextDef* CrosstabPlaceHeaderText(RPInstance* instance, const CrosstabBuild* build, std::int32_t position,
                                   const std::u16string& text, std::int32_t band, std::int32_t* span);
// The header texts of a generated report's upper header bands: the value's
// description and the column items' names in band 1, and per column level
// k in band k + 2 (the last level left out with a single value) the header
// values above their runs of columns (a dynamic report: the level's "@"
// name above the template group); in band 2 above each subtotal its level's
// value and its value's name, above the grand totals (more than one value)
// "Total " and the name.
void CrosstabPlaceHeaderTexts(RPInstance* newInstance, const CrosstabBuild* build, bool dynamic);
