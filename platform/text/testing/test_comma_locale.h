#pragma once
// For tests: a locale whose decimal point is a comma, built into a folder of
// the test and made the numeric locale for the length of each test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace kvshared::locale::testing {

// The comma locale as a scope of its own, for fixtures that derive from
// another: Enter builds it and makes it the numeric locale (false, with the
// reason, when it cannot), Leave restores the one before.
class CommaLocaleScope {
 public:
  bool Enter(std::string* why) {
    char folder[] = "/tmp/kv_locale_XXXXXX";
    if (!mkdtemp(folder)) {
      *why = "no temporary folder";
      return false;
    }
    dir_ = folder;
    const std::string command = "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      *why = "no locale sources to build de_DE";
      return false;
    }
    setenv("LOCPATH", dir_.c_str(), 1);
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
      *why = "the built locale does not load";
      return false;
    }
    return true;
  }
  void Leave() {
    if (!saved_.empty()) std::setlocale(LC_NUMERIC, saved_.c_str());
    saved_.clear();
    unsetenv("LOCPATH");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    dir_.clear();
  }

 private:
  std::string dir_;
  std::string saved_;
};

// A fixture that derives from another and runs each test under the comma
// locale.
template <typename Base>
class WithCommaLocale : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    std::string why;
    if (!comma_.Enter(&why)) GTEST_SKIP() << why;
  }
  void TearDown() override {
    comma_.Leave();
    Base::TearDown();
  }

 private:
  CommaLocaleScope comma_;
};

// Runs body under the "C" locale, then under the comma locale (noted and
// left out when it cannot be built); a failure names the locale.
template <typename Body>
void UnderTheCAndACommaLocale(Body body) {
  {
    SCOPED_TRACE("C locale");
    body();
  }
  CommaLocaleScope scope;
  std::string why;
  if (!scope.Enter(&why)) {
    scope.Leave();
    std::cout << "not under a comma locale: " << why << "\n";
    return;
  }
  {
    SCOPED_TRACE("comma locale");
    body();
  }
  scope.Leave();
}

class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!scope_.Enter(&why)) GTEST_SKIP() << why;
  }
  void TearDown() override { scope_.Leave(); }

 private:
  CommaLocaleScope scope_;
};

}  // namespace kvshared::locale::testing
