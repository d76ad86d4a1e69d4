#pragma once
// Sliding objects: an object with "slideleft=yes" moves left past the
// objects to its left that are hidden or narrower in a row, one with
// "slideup=allabove" or "slideup=directlyabove" moves up past the objects
// above it that are hidden or shorter. The neighbours that can push an
// object are found once and kept in its work record; the values of one row
// are cached while a pass over the band runs.
#include <cstdint>

#include "engine/definition/rprecords.h"

// The work record of an object as sliding uses it (made on demand, freed
// with the report's pool).
struct RPSlideWork {
  struct RPSlideNeighbours* left;   // none until built
  struct RPSlideNeighbours* above;
  std::int16_t group;        // objects slide only against their own placement group
  std::uint16_t state;       // RP_SLIDE_ bits
  std::int32_t slidX;
  std::int32_t slidY;
  std::int32_t lowestBottom;
  std::int16_t visibleRow;   // the visibility cache: its value for the row of the pass
  bool leftBuilt;
  bool aboveBuilt;
};

// The bytes of an object's work record: the renderers keep thirteen
// 32-bit words of their own in the same record.
inline constexpr std::uint32_t RP_WORK_RECORD_SIZE = sizeof(RPSlideWork) > 52 ? sizeof(RPSlideWork) : 52;

inline constexpr std::uint16_t RP_SLIDE_IN_PASS = 0x8000;
inline constexpr std::uint16_t RP_SLIDE_X_CACHED = 0x4000;
inline constexpr std::uint16_t RP_SLIDE_Y_CACHED = 0x2000;
inline constexpr std::uint16_t RP_SLIDE_BOTTOM_CACHED = 0x1000;
inline constexpr std::uint16_t RP_SLIDE_VISIBLE_CACHED = 0x0200;

// Band flags: a pass over the band is running; the band has sliding objects.
inline constexpr std::uint32_t RP_BAND_SLIDE_PASS = 1u << 31;
inline constexpr std::uint32_t RP_BAND_HAS_SLIDING = 1u << 30;

class RPSlidingObject {
 public:
  explicit RPSlidingObject(RPInstance* instance) : instance_(instance) {}
  virtual ~RPSlidingObject() = default;

  // start: begins a pass over the band unless one runs (1 when started
  // here); clear: ends it and drops every cached value.
  std::int32_t MarkBandPass(RPBandDef* band, bool start);
  void FindLeftNeighbours(RPObjectDef* object, std::int32_t x);
  void FindAboveNeighbours(RPObjectDef* object, std::int32_t y);
  // The object's x, y after sliding, and the lowest bottom of its above
  // neighbours (0 without any), for the row; pixels.
  std::int32_t SlideX(RPObjectDef* object, RPAttrValue* x, std::int32_t row);
  std::int32_t SlideY(RPObjectDef* object, RPAttrValue* y, std::int32_t row);
  std::int32_t SlideBottom(RPObjectDef* object, std::int32_t row);

  // Computations made (not answered from a cache), for tests.
  static std::int32_t computations;

 private:
  RPInstance* instance_;
};

// The work record of an object, made when missing (none when the pool
// refuses or for no object).
RPSlideWork* rpSlideWork(RPInstance* instance, RPObjectDef* object);

std::int32_t rpSlideObjectX(RPInstance* instance, RPObjectDef* object, RPAttrValue* x, std::int32_t row);
std::int32_t rpSlideObjectY(RPInstance* instance, RPObjectDef* object, RPAttrValue* y, std::int32_t row);
