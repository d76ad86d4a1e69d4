#pragma once
// For tests: a locale whose decimal point is a comma, built into a folder of
// the test and made the numeric locale for the length of each test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kvshared::locale::testing {

class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kv_locale_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    const std::string command = "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no locale sources to build de_DE";
    setenv("LOCPATH", dir_.c_str(), 1);
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "the built locale does not load";
  }
  void TearDown() override {
    if (!saved_.empty()) std::setlocale(LC_NUMERIC, saved_.c_str());
    unsetenv("LOCPATH");
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
  std::string saved_;
};

}  // namespace kvshared::locale::testing
