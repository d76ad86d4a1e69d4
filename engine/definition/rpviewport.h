#pragma once
// The three-dimensional page view settings of a report (the viewport3d
// statement): one record per instance, made by the first viewport3d
// statement or Modify of one of its attributes (96 bytes in the image).
#include <cstdint>

#include "engine/definition/rprecords.h"

// The numbers of the record, in its order.
enum : int {
  RP_V3D_CAMERA_DISTANCE = 0, RP_V3D_CAMERA_ELEVATION, RP_V3D_CAMERA_ROTATION, RP_V3D_ANIMATION_DURATION,
  RP_V3D_ANIMATION_TRANSITIONS, RP_V3D_CURRENT_PAGE_ON_CLICK, RP_V3D_PAGES_WIDTH, RP_V3D_PAGES_HEIGHT,
  RP_V3D_PERSPECTIVE, RP_V3D_QUALITY, RP_V3D_ORTHOGONAL, RP_V3D_REFRESH_ON_MOUSEOVER,
  RP_V3D_NUMBERS
};
// Its expressions (whole-number attribute values), in its order.
enum : int {
  RP_V3D_PAGES_TOTAL_VISIBLE = 0, RP_V3D_PAGES_FOCAL_POSITION, RP_V3D_REFLECTION, RP_V3D_ROTATION_X,
  RP_V3D_ROTATION_Y, RP_V3D_ROTATION_Z, RP_V3D_SCALING_WIDTH, RP_V3D_SCALING_HEIGHT, RP_V3D_TRANSLATION_X,
  RP_V3D_TRANSLATION_Y, RP_V3D_TRANSLATION_Z, RP_V3D_TRANSPARENCY,
  RP_V3D_EXPRESSIONS
};

struct RPViewport3DRecord {
  std::int32_t numbers[RP_V3D_NUMBERS];          // 0
  RPAttrValue* expressions[RP_V3D_EXPRESSIONS];  // 48: none when not set
};

inline constexpr std::uint32_t RP_VIEWPORT3D_IMAGE_SIZE = 96;

// The record of an instance (RPInstance::viewport), none while it has none.
inline RPViewport3DRecord* rpViewport3D(const RPInstance* instance) {
  return instance ? static_cast<RPViewport3DRecord*>(instance->viewport) : nullptr;
}

// Whether the instance's page view is on: the settings are there with a
// quality above 0.
inline bool rpViewport3DActive(const RPInstance* instance) {
  const RPViewport3DRecord* v = rpViewport3D(instance);
  return v && v->numbers[RP_V3D_QUALITY] > 0;
}
