#pragma once
// The process-wide lock of the visual-theme service, taken while it binds the
// theme library. Made by the process attach before anything else and deleted
// first at detach.
#include <mutex>

namespace kvshared::theme {

void init_lock();
void delete_lock();
// Null outside the attach/detach window.
std::mutex* lock();

}  // namespace kvshared::theme
