#pragma once
// Graph objects of generated pages: the engine graph drawn into an
// off-screen bitmap, made a device-independent section bitmap and handed
// to the host's picture store, whose address the page's image shows.
#include <cstdint>
#include <string>

#include "engine/definition/rphtmlgenrecord.h"
#include "platform/gdi/types.h"

// The instance's state flag that is cleared while a page's graph is drawn
// and set again afterwards.
inline constexpr std::uint32_t RP_STATE_GRAPH_PAINTING = 1u << 23;

// Whether a graph object takes the report's own size: it is sized to the
// display and the control's client area is wider than 0 and not 0 high.
bool rpGraphFillsClientArea(const RPInstance* instance, const RPObjectDef* object);

// Makes the bitmap of the handle a DIB section of its size and depth (a
// depth other than 4, 8, 24 or 32 becomes 32): 1 when the handle now holds
// the section, 0 when it holds an intermediate device-dependent copy (or,
// when not even that could be made, the bitmap given). The bitmap given is
// deleted whenever the handle changes.
std::int32_t rpConvertToDIBSection(kvp::HBITMAP* handle);

// The graph object drawn for the row at width x height pixels and handed
// to the store as a DIB section: the address the store gives; empty without
// a store, without a size, or when the store answers 0.
std::u16string rpStoreGraphPicture(RPInstance* instance, RPObjectDef* object, std::int32_t width, std::int32_t height,
                                   std::int32_t row, RPWebPictureStore store, void* context);
