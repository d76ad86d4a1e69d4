#pragma once
// For tests: a registry folder and a win.ini of their own in a temporary
// folder, removed at the end of the run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/profile/profile.h"
#include "platform/registry/registry.h"

namespace kvshared::locale::testing {

class TempSettings : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/kv_locale_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    kvp::reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
    const std::string ini = dir_ + "/win.ini";
    kvp::profile::set_profile_file(std::u16string(ini.begin(), ini.end()));
  }
  void TearDown() override {
    kvp::reg::set_registry_folder(u"");
    kvp::profile::set_profile_file(u"");
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
};

// Installs the environment once per test program.
inline const bool kTempSettingsInstalled = (::testing::AddGlobalTestEnvironment(new TempSettings), true);

}  // namespace kvshared::locale::testing
