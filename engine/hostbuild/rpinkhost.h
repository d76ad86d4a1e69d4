#pragma once
// Ink controls in the second build: the control is created in its
// container window through the platform's ActiveX hosting while a hook of
// the creating thread replaces the procedure that hosting subclasses the
// container with by InkHostWndProc, which runs the host object it finds in
// the window's "KVRPINK_HOST" property. The container keeps the procedure
// it had before in "KVRPINK_ORG_PROC" while the control is created.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/user/user.h"

inline constexpr const char16_t* kRPInkHostProperty = u"KVRPINK_HOST";
inline constexpr const char16_t* kRPInkOriginalProcProperty = u"KVRPINK_ORG_PROC";

// Creates the control of the class in the container: true when the
// creation's HRESULT was not negative (the control in *control as a new
// reference when asked). A class without a programmatic identifier fails
// before anything is set.
bool rpInkHostCreateControl(kvp::HWND container, const kvp::CLSID& clsid, kvp::IUnknown** control);

kvp::LRESULT InkHostCallWndProcHook(std::int32_t code, kvp::WPARAM wParam, kvp::LPARAM lParam);
kvp::LRESULT InkHostWndProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
