#pragma once
// The colours of native controls: the answer to the WM_CTLCOLOR messages
// from the control record (background and text colour, its brush, the
// parent-background brushes of transparent controls).
#include <cstdint>

#include "base/render/ctldata.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

extern "C" {

// Sets the device context's background colour or mode and text colour and
// gives the brush to answer with; 0 for kinds without colour handling (the
// device context is then unchanged) and for disabled edit-like controls.
KVVM_API kvp::HBRUSH FN_CtlColor(ob_this* session, CTLDATA* record, kvp::HDC dc);

}  // extern "C"

// The WM_CTLCOLOR answer for the control window (first when not null, else
// second); 0 when no control record stands behind it.
kvp::HBRUSH FN_CtlColorMessage(kvp::HWND first, kvp::HWND second, kvp::HDC dc, std::uint32_t message);
