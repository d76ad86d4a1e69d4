// Print jobs of the shipped library print Rowpanes through the shipped
// engine library, which kvshared loads by name: a report window through
// rpSendMessage, a report object through rpPrintObject.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/print/jobs.h"
#include "base/print/testing/pdf_testing.h"
#include "base/print/testing/shipped_engine.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"

namespace {

namespace fs = std::filesystem;
using pdf_testing::ReadPdf;
using pdf_testing::U16;

// One column, three rows of its own data.
const char16_t kThreeRows[] =
    u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
    u"rowpane(units=1)\ndetail(height=20)\n"
    u"column(band=detail id=1 x=\"2\" y=\"0\" height=\"18\" width=\"90\" name=a)\n"
    u"data(\"alpha\", \"beta\", \"gamma\",)\n";

// Prints the same report twice, once through its window and once through its object, and looks for
// the three rows in the text of the PDF each time.
TEST(ShippedPrintJobs, RowpanesPrintThroughTheEngineLibrary) {
  const fs::path dir = kvp::testing::make_scratch_folder("kvjobslib-");
  ASSERT_FALSE(dir.empty());
  const fs::path pdf = dir / "rows.pdf";
  kvp::profile::set_profile_file(U16(dir / "win.ini"));
  // The printer "Office" has the PDF path as its port, so a job started without a dialog writes to
  // that file.
  kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + U16(pdf)).c_str());
  kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + U16(pdf)).c_str());

  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  RPInstance* r = engine.Report(kThreeRows);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvjobslibowner");
  auto window = static_cast<kvp::HWND>(engine.Window(parent, r));
  ASSERT_NE(window, nullptr);

  // Each entry fills just one of window and object, which decides the way PRP_Print_Rowpane takes.
  struct Road {
    const char* name;
    kvp::HWND window;
    void* object;
  } roads[] = {{"rpSendMessage", window, nullptr}, {"rpPrintObject", nullptr, r}};
  for (const Road& road : roads) {
    kvp::print::clear_job_log();
    PRP_HJOB job = PRP_Start_Print(nullptr, u"Rows", 0);
    ASSERT_NE(job, reinterpret_cast<PRP_HJOB>(static_cast<std::intptr_t>(-1)));
    EXPECT_EQ(PRP_Print_Rowpane(job, road.window, road.object), 1) << road.name;
    EXPECT_EQ(PRP_End_Print(job), 0);
    // The PDF is read after the job has ended, and both rounds use the same path, so each round
    // must check its output before the next begins.
    const pdf_testing::Printed printed = ReadPdf(pdf, false);
    ASSERT_GE(printed.pages, 1) << road.name;
    for (const char* row : {"alpha", "beta", "gamma"}) {
      // The rows must be on the first page, whatever the page count.
      EXPECT_NE(printed.texts[0].find(row), std::string::npos) << road.name << ": " << printed.texts[0];
    }
  }
  kvp::usr::destroy_window(parent);
  // The profile is switched away from win.ini before the folder that holds it is removed.
  kvp::profile::set_profile_file(u"");
  fs::remove_all(dir);
}

}  // namespace
