#pragma once
// The embedding interface of a control, as hosts ask a control for it. Its
// methods belong to the host window that embeds the control; callers here
// only pass the interface on.
#include "platform/com/com.h"

namespace kvp {

inline constexpr IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IOleObject : public IUnknown {
 protected:
  ~IOleObject() = default;
};

}  // namespace kvp
