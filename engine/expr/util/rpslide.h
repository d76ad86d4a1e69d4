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
  // The height cache: sliding enables it on the objects that lie above a
  // sliding object and overlap it, so that the repeated height queries of
  // a pass are answered once per row; the page layout and the object's own
  // height operations drop the value before they compute a row's height.
  std::uint8_t heightCache;  // RP_HEIGHT_CACHE_ bits
  std::int32_t cachedHeight;
  std::int32_t cachedHeightRow;
};

// The bytes of an object's work record: the renderers keep thirteen
// 32-bit words of their own in the same record.
inline constexpr std::uint32_t RP_WORK_RECORD_SIZE = sizeof(RPSlideWork) > 52 ? sizeof(RPSlideWork) : 52;

inline constexpr std::uint16_t RP_SLIDE_IN_PASS = 0x8000;
inline constexpr std::uint16_t RP_SLIDE_X_CACHED = 0x4000;
inline constexpr std::uint16_t RP_SLIDE_Y_CACHED = 0x2000;
inline constexpr std::uint16_t RP_SLIDE_BOTTOM_CACHED = 0x1000;
inline constexpr std::uint16_t RP_SLIDE_VISIBLE_CACHED = 0x0200;

inline constexpr std::uint8_t RP_HEIGHT_CACHE_ENABLED = 0x01;
inline constexpr std::uint8_t RP_HEIGHT_CACHE_VALID = 0x02;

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

// The object's cached height for the row: false when its cache is not
// enabled or holds no value of that row.
bool rpSlideCachedHeight(const RPObjectDef* object, std::int32_t row, std::int32_t* height);
// Keeps a height computed for the row when the object's cache is enabled.
void rpSlideKeepHeight(RPObjectDef* object, std::int32_t row, std::int32_t height);
// Drops the cached value (the cache stays enabled).
void rpSlideDropHeight(RPObjectDef* object);

std::int32_t rpSlideObjectX(RPInstance* instance, RPObjectDef* object, RPAttrValue* x, std::int32_t row);
std::int32_t rpSlideObjectY(RPInstance* instance, RPObjectDef* object, RPAttrValue* y, std::int32_t row);
