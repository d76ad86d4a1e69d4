/*
 * Keeps one heap-allocated mutex behind an atomic pointer.
 */
#include "base/theme/theme_lock.h"

#include <atomic>

namespace kvshared::theme {

namespace {
std::atomic<std::mutex*> g_lock{nullptr};
}

void init_lock() {
  auto* m = new std::mutex();
  std::mutex* expected = nullptr;
  // If a mutex is already installed, the new one is discarded.
  if (!g_lock.compare_exchange_strong(expected, m)) delete m;
}

void delete_lock() { delete g_lock.exchange(nullptr); }

std::mutex* lock() { return g_lock.load(); }

}  // namespace kvshared::theme
