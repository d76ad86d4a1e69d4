// A report built from a result set in place of a control window's report:
// the control takes the new instance over as at its creation, and the
// rows are copied into the window's new instance.
#include <gtest/gtest.h>

#include <string>

#include "engine/api/rpresultset.h"
#include "engine/api/window_fixture.h"
#include "engine/data/recorddataexpr.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpinstance.h"

namespace {

class ResultSetWindow : public ReportWindowTest {
 protected:
  RecordingDataExprEngine data;
};

TEST_F(ResultSetWindow, TheControlTakesTheNewReportOverAndGetsTheRows) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  // The source: rows of (code, price) in a report window.
  RPInstance* source = rpCompile(
      Def(u"table(column=(type=char(10) name=code dbname=\"code\") column=(type=number name=price dbname=\"price\") "
          u"retrieve=\"select code, price from p\")\n")
          .c_str(),
      error, nullptr, 0);
  ASSERT_NE(source, nullptr);
  made_.push_back(source);
  ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 300, 200, Parent(), 2, nullptr, source), nullptr);
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(tblInsertRow(source, 0, RP_BUFFER_PRIMARY, 0), i);
    tblSetItemString(source, i - 1, 1, i == 1 ? u"k1" : u"k2");
    const double price = i * 10.0;
    tblSetItemValue(source, 0, 2, i, 2, &price);
  }
  IKV_ResultSet* set = nullptr;
  ASSERT_EQ(rpGenerateResultSetObject(source->report, 0, &set), 0);

  // The target: a control window showing another report.
  RPInstance* before = rpCompile(Def(u"table(column=(type=long name=n dbname=\"n\") retrieve=\"select n from q\")\n").c_str(),
                                 error, nullptr, 0);
  ASSERT_NE(before, nullptr);
  void* window = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 300, 200, Parent(), 1, nullptr, before);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(rpInstanceOfWindow(window), before);

  RPInstance* made = nullptr;
  EXPECT_EQ(rpCreateFromResultSet(window, nullptr, set, &made), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(rpInstanceOfWindow(window), made) << "the window shows the new report";
  EXPECT_FALSE(rpLiveContains(before)) << "the old report is gone";
  made_.push_back(made);
  EXPECT_EQ(made->window, window);
  ASSERT_EQ(made->dataTable->BufferRowCount(RP_BUFFER_PRIMARY), 2);
  char16_t text[16] = {};
  char16_t* out = text;
  std::int32_t length = 0;
  EXPECT_EQ(tblGetItemString(made, 0, 2, 1, &out, 0, 16, &length, nullptr, 0), 0);
  EXPECT_EQ(std::u16string(text), u"k2");
  double price = 0;
  EXPECT_EQ(tblGetItemDouble(made, 0, 2, 2, &price, 0), 0);
  EXPECT_EQ(price, 20.0);
  set->Release();
}

}  // namespace
