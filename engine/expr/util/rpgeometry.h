#pragma once
// Object geometry: the object of a band's list under a point, bands and
// their group levels, rectangle overlap and repainting part of the report's
// window. Client pixels of the control window.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "platform/gdi/types.h"

// The first object of the list (from `first` on) under the point, or none;
// its client rectangle into *rect when given. Invisible objects and
// crosstab definitions are never found; group boxes are tested after every
// other object, so that what lies inside a box wins over the box. The
// instance's evaluation row is the row the objects are evaluated for.
RPObjectDef* rpFindObjectInBand(RPInstance* instance, RPObjectDef* first, kvp::gdi::Point point, kvp::gdi::Rect* rect);

// The client rectangle of an object in the evaluation row (a line's
// bounding box); false for an object without geometry.
bool rpObjectClientRect(RPInstance* instance, RPObjectDef* object, std::int16_t pane, kvp::gdi::Rect* rect);

// The group level of the object's band: the detail band 0 (the detail
// level), a group band its group's number, any other -1.
std::int32_t rpBandGroupLevel(RPInstance* instance, const RPObjectDef* object);
bool rpIsHeaderBand(const RPInstance* instance, const RPBandDef* band);

// Overlap; touching edges count.
bool rpRectsIntersect(const kvp::gdi::Rect& a, const kvp::gdi::Rect& b);

// Repaints a rectangle of the report's window (none: all of it); a nested
// report repaints the enclosing report's window, a data store without a
// window nothing.
void rpInvalidate(RPInstance* instance, const kvp::gdi::Rect* rect, bool erase);
