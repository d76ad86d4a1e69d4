#pragma once
// The definition record of a graph object (kind 9, the graph statement):
// its box, the graph-level values, three axes, the display attributes of
// its texts, the three expression lists that say where series, categories
// and values come from, and the run-time table of the engine graphs built
// for it. The class that reads, writes and draws it is RPGraphGob
// (engine/styles/graphobj); the record is here so that the binary form, the
// dependency walks and the aggregate runs can read it.
#include <cstdint>

#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/rprecords.h"

// Graph-level values of RPGraphDef::values, in the order the syntax names
// them in the graph table.
enum : int {
  RP_GRAPH_GRAPHTYPE = 0, RP_GRAPH_TITLE, RP_GRAPH_COLOR, RP_GRAPH_BACKCOLOR, RP_GRAPH_SHADECOLOR, RP_GRAPH_LEGEND,
  RP_GRAPH_DEPTH, RP_GRAPH_ELEVATION, RP_GRAPH_PERSPECTIVE, RP_GRAPH_ROTATION, RP_GRAPH_SPACING, RP_GRAPH_OVERLAP,
  RP_GRAPH_PLOTNULLDATA, RP_GRAPH_RENDER3D, RP_GRAPH_SERIES, RP_GRAPH_SERIESSORT, RP_GRAPH_CATEGORY,
  RP_GRAPH_CATEGORYSORT, RP_GRAPH_VALUES,
  RP_GRAPH_VALUE_COUNT
};

// Values of an axis, in the order of the axis table (and of the syntax).
enum : int {
  RP_AXIS_AUTOSCALE = 0, RP_AXIS_DISPLAYEVERYNLABELS, RP_AXIS_DROPLINES, RP_AXIS_FRAME, RP_AXIS_LABEL,
  RP_AXIS_MAJORDIVISIONS, RP_AXIS_MAJORGRIDLINE, RP_AXIS_MAJORTIC, RP_AXIS_MAXIMUMVALUE, RP_AXIS_MINIMUMVALUE,
  RP_AXIS_MAXVALDATETIME, RP_AXIS_MINVALDATETIME, RP_AXIS_MINORDIVISIONS, RP_AXIS_MINORGRIDLINE, RP_AXIS_MINORTIC,
  RP_AXIS_ORIGINLINE, RP_AXIS_PRIMARYLINE, RP_AXIS_ROUNDTO, RP_AXIS_ROUNDTOUNIT, RP_AXIS_SCALETYPE,
  RP_AXIS_SCALEVALUE, RP_AXIS_SECONDARYLINE, RP_AXIS_SHADEBACKEDGE,
  RP_AXIS_VALUE_COUNT
};

// The axes of a graph object: series, category, values (the graph engine's
// axis codes 0 to 2).
inline constexpr int RP_GRAPH_AXES = 3;

// One axis: its values and the display attributes of its value texts
// (dispattr) and of its label (labeldispattr); 260 bytes in the image.
struct RPGraphAxisDef {
  RPAttrValue* values[RP_AXIS_VALUE_COUNT];  // 0
  RPGraphDispBlock dispattr;                 // 92
  RPGraphDispBlock labeldispattr;            // 176
};

// One engine graph built for the object: a word that is always 0, and the
// graph.
struct RPGraphRecord {
  std::int32_t reserved;
  void* graph;
};

// Bits of RPGraphDef::graphFlags.
inline constexpr std::uint8_t RP_GRAPH_PAINTING = 0x01;     // the paint visitor builds and shows a graph
inline constexpr std::uint8_t RP_GRAPH_PRINT_FONTS = 0x02;  // the font heights were applied for printing

// The graph object (1248 bytes in the image). Values absent from the
// definition are none.
struct RPGraphDef : RPObjectDef {
  RPAttrValue* x;                               // 88
  RPAttrValue* y;                               // 92
  RPAttrValue* height;                          // 96
  RPAttrValue* width;                           // 100
  RPAttrValue* border;                          // 104
  RPAttrValue* values[RP_GRAPH_VALUE_COUNT];    // 108: by RP_GRAPH_*
  std::int16_t range;                           // 184: 0 all rows, n > 0 group n, < 0 the page
  std::int16_t reserved186;                     // 186
  RPGraphAxisDef axes[RP_GRAPH_AXES];           // 188
  RPGraphDispBlock titleDisp;                   // 968
  RPGraphDispBlock pieDisp;                     // 1052
  RPGraphDispBlock legendDisp;                  // 1136
  RPAttrValue* accessibleDescription;           // 1220
  RPAttrValue* accessibleName;                  // 1224
  std::int32_t accessibleRole;                  // 1228
  // The run-time graph table (empty when the record is made or loaded).
  std::int32_t graphCount;                      // 1232
  RPGraphRecord* graphs;                        // 1236
  std::uint8_t graphFlags;                      // 1240
  std::uint8_t reserved1241[3];                 // 1241
  // The run of the instance's object aggregate list that the values list
  // registered (first, end exclusive); both 0 while it registered none.
  std::int16_t aggregateFirst;                  // 1244
  std::int16_t aggregateEnd;                    // 1246
};

inline constexpr std::uint32_t RP_GRAPH_IMAGE_SIZE = 1248;

// The display block of a graph text part (1 to 9): 1 title, 2 to 4 the
// labels of the series, category and values axes, 5 to 7 their value
// texts, 8 legend, 9 pie labels; none for another part.
inline RPGraphDispBlock* rpGraphDisplayBlock(RPGraphDef* d, std::int32_t part) {
  if (!d) return nullptr;
  switch (part) {
    case 1: return &d->titleDisp;
    case 2: case 3: case 4: return &d->axes[part - 2].labeldispattr;
    case 5: case 6: case 7: return &d->axes[part - 5].dispattr;
    case 8: return &d->legendDisp;
    case 9: return &d->pieDisp;
    default: return nullptr;
  }
}

// Calls visit(RPAttrValue**) for the slot of every attribute value of the
// record (set or not): the box and border, the graph-level values, the
// axes, the nine display blocks and the accessibility texts.
template <typename V>
void rpForEachGraphSlot(RPGraphDef* d, V&& visit) {
  if (!d) return;
  for (RPAttrValue** v : {&d->x, &d->y, &d->height, &d->width, &d->border}) visit(v);
  for (RPAttrValue*& v : d->values) visit(&v);
  for (RPGraphAxisDef& a : d->axes)
    for (RPAttrValue*& v : a.values) visit(&v);
  for (std::int32_t part = 1; part <= 9; ++part) {
    RPGraphDispBlock* b = rpGraphDisplayBlock(d, part);
    for (RPAttrValue*& v : b->font) visit(&v);
    for (RPAttrValue** v : {&b->backcolor, &b->textcolor, &b->alignment, &b->format, &b->autosize,
                            &b->displayexpression})
      visit(v);
  }
  visit(&d->accessibleDescription);
  visit(&d->accessibleName);
}
