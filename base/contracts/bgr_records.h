#pragma once
// The caller's records of the graph engine: the display attributes of one
// text, a whole axis, and the definition from which the graph control
// re-creates a graph. They hold pointers, so they are laid out naturally
// for this machine in the order of their fields; the offsets below are
// checked so that a change of layout fails the build. The texts they point
// to belong to the caller when written by the caller, and to the graph when
// filled by a getter (valid until the next change of that text).
#include <cstddef>
#include <cstdint>

#include "base/datetime/shtime.h"
#include "platform/gdi/types.h"

static_assert(sizeof(kvp::gdi::LogFont) == 92);
static_assert(sizeof(SHTime) == 12);

// The display attributes of one text.
struct BGRDisplayAttrBlock {
  std::int32_t callerData[2];  // the caller's own, not read here
  std::uint32_t color;         // text colour
  std::uint32_t bkColor;
  std::int16_t fill;
  std::int32_t autosize;
  std::int32_t alignment;  // 0 left, 1 centre, 2 right; others read as left
  kvp::gdi::LogFont font;
  const char16_t* format;
  const char16_t* expression;
};

// A whole axis.
struct BGRAxisBlock {
  const char16_t* label;
  std::int32_t autoScale;
  double minVal;  // 0 when auto-scaled or not a Number axis
  double maxVal;
  double roundTo;
  std::int16_t majorDivs;
  std::int16_t minorDivs;
  std::int32_t valueType;
  std::int32_t scaleType;
  std::int32_t frame;
  std::int32_t primaryLine;
  std::int32_t secondaryLine;
  std::int32_t majorGridLine;
  std::int32_t minorGridLine;
  std::int32_t dropLines;
  std::int32_t originLine;
  std::int32_t majorTic;
  std::int32_t minorTic;
  std::int32_t shadeBackEdge;
  BGRDisplayAttrBlock values;
  BGRDisplayAttrBlock labelAttr;
  std::int32_t dataType;  // 1 String, 2 Number, 3 DateTime, 4 Date, 5 Time
  std::int32_t roundToUnit;
  std::int16_t labelEveryN;
  SHTime minimum;  // zero when auto-scaled or not a date-time axis
  SHTime maximum;
};

// What the graph control gives to re-create a graph. With defaults set only
// the window, type, New3DRendering, size and colours are read (the shade
// colour derived from the background, spacing as for a new graph).
struct BGRDefinitionBlock {
  std::int32_t defaults;
  void* window;
  std::int32_t type;
  std::int32_t new3D;
  std::int32_t width;
  std::int32_t height;
  const char16_t* title;  // null or empty: the empty text
  std::uint32_t color;
  std::uint32_t shadeColor;
  std::uint32_t bkColor;
  std::int32_t callerData[3];  // not read
  std::int32_t border;
  std::int32_t nullData;
  std::int16_t overlap;  // percent
  std::int16_t gap;      // percent
  std::int16_t elevation;
  std::int16_t rotation;
  std::int16_t perspective;
  std::int16_t depth;  // percent
  BGRAxisBlock seriesAxis;
  BGRAxisBlock categoryAxis;
  BGRAxisBlock valueAxis;
  BGRDisplayAttrBlock unread;  // the caller's, not read
  BGRDisplayAttrBlock titleAttr;
  std::int32_t legend;
  BGRDisplayAttrBlock graphAttr;  // also the legend's
  std::int32_t seriesSort;
  std::int32_t categorySort;
  BGRDisplayAttrBlock pieAttr;
};

static_assert(offsetof(BGRDisplayAttrBlock, color) == 8 && offsetof(BGRDisplayAttrBlock, fill) == 16 &&
              offsetof(BGRDisplayAttrBlock, autosize) == 20 && offsetof(BGRDisplayAttrBlock, alignment) == 24 &&
              offsetof(BGRDisplayAttrBlock, font) == 28 && offsetof(BGRDisplayAttrBlock, format) == 120 &&
              offsetof(BGRDisplayAttrBlock, expression) == 128 && sizeof(BGRDisplayAttrBlock) == 136);
static_assert(offsetof(BGRAxisBlock, autoScale) == 8 && offsetof(BGRAxisBlock, minVal) == 16 &&
              offsetof(BGRAxisBlock, roundTo) == 32 && offsetof(BGRAxisBlock, majorDivs) == 40 &&
              offsetof(BGRAxisBlock, valueType) == 44 && offsetof(BGRAxisBlock, majorTic) == 80 &&
              offsetof(BGRAxisBlock, shadeBackEdge) == 88 && offsetof(BGRAxisBlock, values) == 96 &&
              offsetof(BGRAxisBlock, labelAttr) == 232 && offsetof(BGRAxisBlock, dataType) == 368 &&
              offsetof(BGRAxisBlock, labelEveryN) == 376 && offsetof(BGRAxisBlock, minimum) == 380 &&
              offsetof(BGRAxisBlock, maximum) == 392 && sizeof(BGRAxisBlock) == 408);
static_assert(offsetof(BGRDefinitionBlock, window) == 8 && offsetof(BGRDefinitionBlock, type) == 16 &&
              offsetof(BGRDefinitionBlock, title) == 32 && offsetof(BGRDefinitionBlock, color) == 40 &&
              offsetof(BGRDefinitionBlock, border) == 64 && offsetof(BGRDefinitionBlock, overlap) == 72 &&
              offsetof(BGRDefinitionBlock, depth) == 82 && offsetof(BGRDefinitionBlock, seriesAxis) == 88 &&
              offsetof(BGRDefinitionBlock, categoryAxis) == 496 && offsetof(BGRDefinitionBlock, valueAxis) == 904 &&
              offsetof(BGRDefinitionBlock, unread) == 1312 && offsetof(BGRDefinitionBlock, titleAttr) == 1448 &&
              offsetof(BGRDefinitionBlock, legend) == 1584 && offsetof(BGRDefinitionBlock, graphAttr) == 1592 &&
              offsetof(BGRDefinitionBlock, seriesSort) == 1728 && offsetof(BGRDefinitionBlock, pieAttr) == 1736 &&
              sizeof(BGRDefinitionBlock) == 1872);
