#pragma once
// The global folder functions and the dialogs that choose files and
// folders: the current folder, folders' existence, creation and removal, the
// folder browser, and the open and save dialogs (one file, or several into a
// string array). Every function first refuses to run in secure mode
// (run-time error 20569, answer -1).
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

#define KV_FOLDER_FUNCTIONS(X)                                                                                   \
  X(fnGetCurrentDirectory) X(fnDirectoryExists) X(fnChangeDirectory) X(fnCreateDirectory) X(fnRemoveDirectory) \
  X(fnGetFolder) X(fnGetFileOpenName) X(fnGetFileSaveName)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_FOLDER_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER

// The hook of both file dialogs: centres a dialog without the explorer
// style when it starts; always 0, so the dialog's own handling goes on.
KVVM_API std::intptr_t FN_FileDlgHook(kvp::HWND dialog, std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam);
// The folder browser's callback: selects the initial folder (data) when the
// browser starts; always 1.
KVVM_API std::int32_t FN_BrowseFolderCallback(void* browser, std::uint32_t message, std::intptr_t lParam,
                                              std::intptr_t data);
}  // extern "C"
