#pragma once
// The room a frame leaves its client window beside the toolbars, which an
// in-place frame narrows by the border space its active object took. A
// frame window may keep a record in its window long 0; the object in the
// record's second field, asked through its fourth operation for
// IID_IFNClientRoom, gives the interface whose fifth operation narrows the
// rectangle left for the client window. The slot order is fixed.
#include "platform/com/com.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

// {00E541CD-AF00-11D1-BB3E-000086095DDA}
inline constexpr kvp::IID IID_IFNClientRoom = {0x00E541CD, 0xAF00, 0x11D1,
                                              {0xBB, 0x3E, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};

class IFNClientRoom : public kvp::IUnknown {
 public:
  // The frame window whose room it is.
  virtual kvp::HRESULT GetWindow(kvp::HWND* out) = 0;  // 3
  // The rectangle left for the client window, in the frame's client
  // pixels, narrowed by what the frame keeps for itself.
  virtual kvp::HRESULT AdjustClientRect(kvp::gdi::Rect* room) = 0;  // 4

 protected:
  ~IFNClientRoom() = default;
};

// The object of a frame's window record.
class IFNFrameObject : public kvp::IUnknown {
 public:
  // An interface of the frame's hosting, with a reference for the caller.
  virtual kvp::HRESULT FrameInterface(kvp::REFIID iid, void** out) = 0;  // 3

 protected:
  ~IFNFrameObject() = default;
};

// The record a frame window may keep in its window long 0.
struct FNFrameWindowRecord {
  void* owner;
  IFNFrameObject* object;
};
