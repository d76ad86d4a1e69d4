#pragma once
// For tests: the visual-theme library's stand-in loaded for the whole test
// program (the theme helpers are process-wide), with the drawing switched
// on, and its controls: the log of theme calls and the active switch.
#include <gtest/gtest.h>

#include <string>

#include "base/render/themehelp.h"
#include "platform/dl/dl.h"

namespace kvshared::render::testing {

class ThemeStandin : public ::testing::Environment {
 public:
  explicit ThemeStandin(const char* file) : file_(file) {}
  void SetUp() override {
    kvp::dl::set_library_double(u"UxTheme.dll", std::string(file_));
    module_ = kvp::dl::load_library(u"UxTheme.dll");
    log_ = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(module_, "UxStandin_Log"));
    clear_ = reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(module_, "UxStandin_Clear"));
    active_ = reinterpret_cast<void (*)(int)>(kvp::dl::get_proc_address(module_, "UxStandin_SetActive"));
    // A helper of the program's own keeps the library bound; drawing is
    // switched on once it is (binding clears the earlier verdicts).
    helper_ = new KVXPThemeHelp();
    KVXPThemeHelp::SetDoXPDrawing(1);
  }
  void TearDown() override { delete helper_; }

  static std::string log() { return log_ ? log_() : ""; }
  static void clear() {
    if (clear_) clear_();
  }
  static void set_active(int active) {
    if (active_) active_(active);
  }

 private:
  const char* file_;
  kvp::HMODULE module_ = nullptr;
  KVXPThemeHelp* helper_ = nullptr;
  static inline const char* (*log_)() = nullptr;
  static inline void (*clear_)() = nullptr;
  static inline void (*active_)(int) = nullptr;
};

}  // namespace kvshared::render::testing
