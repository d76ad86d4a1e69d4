#pragma once
// Test fixture of the save-as suites: the report renderer installed for the
// suite, window-less data stores compiled from definitions, saves through
// the report object, and the saved files on the test's scratch drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "engine/api/window_fixture.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/control/rpprinter.h"
#include "engine/saveas/rprenderer.h"
#include "engine/web/rpwebsign.h"
#include "engine/xhtml/rpxhtmlsave.h"
#include "platform/file/scratch_drive.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"

class SaveAsReportTest : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallRenderer();
    rpInstallXHTMLWriter();
    rpInstallPrinter();
  }
  // Printers (saving as PDF installs one) go into a profile on the scratch
  // drive, never the user's own, and so does the registry (the key that
  // signs the pages' contexts is made there).
  void SetUp() override {
    ReportWindowTest::SetUp();
    kvp::profile::set_profile_file(kvp::text::from_utf8(drive_.host() + "/win.ini"));
    drive_.use_for_registry();
    rpWebContextForgetKey();
  }
  void TearDown() override {
    ReportWindowTest::TearDown();
    kvp::profile::set_profile_file(u"");
    rpWebContextForgetKey();
    kvp::reg::set_registry_folder(u"");
  }
  static void TearDownTestSuite() {
    rpObjectHooks().createService = nullptr;
    ReportWindowTest::TearDownTestSuite();
  }
  // A window-less data store of the definition, destroyed after the test.
  RPInstance* Store(const std::u16string& text) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return nullptr;
    made_.push_back(r);
    EXPECT_EQ(r->report->Init(), 1);
    return r;
  }
  // Rows of a text in column 1 and a number in column 2.
  static void Fill(RPInstance* r, const std::vector<std::pair<std::u16string, std::int32_t>>& rows) {
    for (const auto& [name, qty] : rows) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      ASSERT_GT(row, 0);
      tblSetItemString(r, row - 1, 1, name.c_str());
      const double q = qty;
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 2, &q);
    }
  }
  // Saves through the report object: the save's result.
  static std::int32_t Save(RPInstance* r, const std::u16string& file, std::int32_t type, std::int32_t options = 2) {
    RPSaveAsBlock block{};
    for (std::size_t i = 0; i < file.size() && i + 1 < RP_SAVEAS_NAME_UNITS; ++i) block.file[i] = file[i];
    block.type = type;
    block.options = options;
    return r->report->SaveAs(&block);
  }
  // The bytes of a file of the scratch drive's root.
  std::string Read(const std::string& name) const {
    std::ifstream in(drive_.host() + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) const { return std::ifstream(drive_.host() + "/" + name).good(); }
  // The names of the files of the scratch drive's root, sorted.
  std::vector<std::string> DriveFiles() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(drive_.host())) found.push_back(e.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }

  kvp::testing::ScratchDrive drive_;
};
