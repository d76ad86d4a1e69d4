#pragma once
// Small helpers of the site's sources: the wait cursor for a scope and an
// interface asked of an object.
#include "platform/com/com.h"
#include "platform/ui/input.h"
#include "platform/user/user.h"

namespace kvvm::ole::detail {

// The wait cursor for a scope.
struct WaitCursor {
  WaitCursor() : previous(kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT))) {}
  ~WaitCursor() { kvp::usr::set_cursor(previous); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  kvp::HCURSOR previous;
};

// The object's interface (a new reference), or null.
template <class T>
T* query(kvp::IUnknown* object, kvp::REFIID iid) {
  T* face = nullptr;
  if (!object || kvp::FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&face)))) return nullptr;
  return face;
}

}  // namespace kvvm::ole::detail
