#pragma once
// What the two wrappers' sources share: the platform's true, MulDiv's
// rounding, the MousePointer mapping, and the steps that set a custom
// pointer and hand out a control's embedding interface.
#include <cstdint>

#include "platform/ole/oleobject.h"
#include "platform/ole/picture.h"

namespace kvink {

constexpr kvp::VARIANT_BOOL kTrue = -1;

// a * b / c rounded half away from zero; -1 for a zero divisor.
inline std::int32_t mul_div(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  std::int64_t p = static_cast<std::int64_t>(a) * b;
  std::int64_t d = c;
  if (d < 0) {
    p = -p;
    d = -d;
  }
  return static_cast<std::int32_t>(p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d));
}

// MousePointer as sent: 1 to 14 unchanged, 15 the custom pointer (99), any
// other the default (0); and as answered: 1 to 14 and 99, any other 0.
inline std::int32_t pointer_sent(std::int32_t pointer) {
  return pointer >= 1 && pointer <= 14 ? pointer : pointer == 15 ? 99 : 0;
}
inline std::int32_t pointer_answered(std::int32_t value) { return (value >= 1 && value <= 14) || value == 99 ? value : 0; }

// Loads the cursor or picture file and makes it the control's custom
// pointer; false when the file gives no picture or the control refuses it.
template <class Control>
bool set_custom_pointer(Control* control, const char16_t* path) {
  if (!control || !path) return false;
  kvp::IPicture* picture = nullptr;
  if (kvp::FAILED(kvp::ole::ole_load_picture_path(path, nullptr, 0, 0, kvp::IID_IPicture,
                                                  reinterpret_cast<void**>(&picture))) ||
      !picture) {
    return false;
  }
  kvp::IPictureDisp* disp = nullptr;
  bool done = false;
  if (kvp::SUCCEEDED(picture->QueryInterface(kvp::IID_IPictureDisp, reinterpret_cast<void**>(&disp))) && disp) {
    control->put_MousePointer(99);
    done = kvp::SUCCEEDED(control->putref_MouseIcon(disp));
    disp->Release();
  }
  picture->Release();
  return done;
}

// The control's embedding interface, a new reference, or none.
template <class Control>
kvp::IOleObject* embedding_of(Control* control) {
  if (!control) return nullptr;
  kvp::IOleObject* o = nullptr;
  if (kvp::FAILED(control->QueryInterface(kvp::IID_IOleObject, reinterpret_cast<void**>(&o)))) return nullptr;
  return o;
}

}  // namespace kvink
