#pragma once
// The steps every control reader shares: the window class, geometry from 6,
// the drag attributes from 11, tab order from 10, the tag, and from the
// attribute indexes each kind gives the font, colours, pointer, text,
// enabled flag and border.
#include <cstdint>

#include "base/render/ctldata.h"
#include "vm/window/fnattr.h"

namespace kvvm::fn {

constexpr std::int32_t kNone = -1;

struct Common {
  const char16_t* windowClass;
  std::uint32_t style;
  std::int32_t font = kNone;
  std::int32_t colors = kNone;      // textcolor, then backcolor
  std::int32_t pointer = kNone;
  std::int32_t text = kNone;
  std::int32_t enabled = kNone;
  std::int32_t border = kNone;      // the border flag; with borderStyle the border code
  std::int32_t borderStyle = kNone;
};

// Runs the shared steps and gives the object's attributes for the rest.
Attrs read_common(ob_this* s, CTLDATA* r, const Common& c);

}  // namespace kvvm::fn
