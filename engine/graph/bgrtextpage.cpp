// The text page, "Text": the display attributes of the working copy's nine
// text parts, one current at a time, with a sample of the current part.
#include <cstdint>

#include "engine/export.h"
#include "engine/graph/bgrpages.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;

// The page is not offered yet: it ends itself at its creation.
KVPANE_EXTERN_C std::intptr_t KVBGraphTextDlgProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM, kvp::LPARAM) {
  if (message == kvp::WM_INITDIALOG) usr::end_dialog(page, -1);
  return 0;
}

KVPANE_EXTERN_C kvp::LRESULT BGR_TextSampleWindowProc(kvp::HWND, std::uint32_t, kvp::WPARAM, kvp::LPARAM) { return 0; }
