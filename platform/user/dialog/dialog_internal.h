#pragma once
// The modal run of a dialog for the other modal kinds (the message box).
#include "platform/user/dialog/dialog.h"
#include "platform/user/modal.h"

namespace kvp::usr {

std::intptr_t run_dialog_indirect(ModalKind kind, HINSTANCE instance, const void* tmpl, std::size_t size, HWND owner,
                                  DLGPROC proc, LPARAM param);

}  // namespace kvp::usr
