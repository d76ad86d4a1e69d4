/*
 * Holds one counted COM-style reference and releases it on reset, reassignment or destruction; a
 * move empties the source, so each reference is released once.
 */
#pragma once
// A movable reference holder for the settings tests.
#include <utility>

namespace kvtest {

template <class T>
class Held {
 public:
  Held() = default;
  Held(Held&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Held& operator=(Held&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Held() { reset(); }
  // Drops the held reference first, because the callee overwrites the pointer without releasing
  // it.
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace kvtest
