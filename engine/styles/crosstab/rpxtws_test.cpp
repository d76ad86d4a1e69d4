// A crosstab whose rows come from a web service, through the tests' runtime
// library: the result structure's fields make the source table, and the
// crosstab is built from its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/testing/fakewsengine.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"
#include "platform/user/testing/testing.h"

namespace {

using fakews::Text;
using fakews::Number;

std::vector<std::string> Rows(RPInstance* r) {
  std::vector<std::string> out;
  RPDataTable* t = r->dataTable;
  for (std::int32_t row = 1; row <= t->primaryBuffer->rowCount; ++row) {
    std::string line;
    for (std::int32_t col = 1; col < t->columnCount; ++col) {
      char16_t* item = nullptr;
      std::int32_t length = 0;
      tblGetItemString(r, 0, row, col, &item, 0, 0, &length, nullptr, 0);
      if (col > 1) line += "|";
      if (item) {
        line += Ascii(item);
        kvstg_fee(r->storage, item);
      }
    }
    out.push_back(line);
  }
  return out;
}

kvp::HDC no_dc() { return nullptr; }

class WebServiceCrosstab : public ::testing::Test {
 protected:
  void SetUp() override {
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
    kvp::testing::reset_all();
    previousDC_ = rpSynSetScreenDC(no_dc);
    kvp::dl::set_library_double(u"kvNetWSRuntime120.dll", FAKEWS_LIBRARY);
    fakews::Reset();
    FakeWSScript& s = *FakeWS_Script();
    s.resultType = u"Ns.Sale[]";
    s.rows.push_back({Text(u"a"), Text(u"x"), Number(1)});
    s.rows.push_back({Text(u"a"), Text(u"y"), Number(2)});
    s.rows.push_back({Text(u"b"), Text(u"x"), Number(3)});
  }
  void TearDown() override {
    fakews::Reset();
    kvp::dl::clear_library_doubles();
    rpSynSetScreenDC(previousDC_);
    kvp::testing::reset_all();
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
  }
  RPSynScreenDC previousDC_ = nullptr;
};

TEST_F(WebServiceCrosstab, TheResultStructureIsTheSourceOfTheCrosstab) {
  Compiled c(Def(u"rowpane(units=0 processing=4)\n"
                 u"table(column=(type=char(8) name=r1 dbname=\"r1\") column=(type=char(8) name=c1 dbname=\"c1\")"
                 u" column=(type=number name=amount dbname=\"amount\")"
                 u" webservice=(assembly=\"sales.dll\" namespace=\"Ns\" classname=\"Sales\" method=\"Get\""
                 u" methoddefinition=\"<m><return name='r' ArrayDim='1'></m>\" inputparms=\"\" resultsetparm=-1"
                 u" structurename=\"Sale(System.String r1,System.String c1,System.Double amount\"))\n"
                 u"crosstab(crosstabonly = yes band = foreground columns = \"c1\" rows = \"r1\""
                 u" values = \"sum(amount for crosstab)\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // The definition's rows, then the crosstab report made from them.
  c.r->processing = 0;
  ASSERT_EQ(tblRetrieve(c.r, nullptr, 0), 3);
  c.r->processing = 4;
  RPInstance* n = nullptr;
  ASSERT_NE(rpCrosstabDef(c.r, &n), nullptr);
  // The generated report takes the definition's select only: its table is
  // made a web-service one, as a crosstab report saved with one has.
  RPDataTable* result = n->dataTable;
  result->sourceKind = RP_SOURCE_WEBSERVICE;
  result->webService = c->dataTable->webService;
  result->tableObject->RenewStrategy();
  ASSERT_EQ(tblRetrieve(n, nullptr, 0), 2) << *FakeWS_Log();
  EXPECT_EQ(n->dataTable, result);
  EXPECT_EQ(Rows(n), (std::vector<std::string>{"a|1|2", "b|3|"}));

  // A structure field of a type no column holds makes no source: the
  // retrieval fails and the report keeps its table.
  result->webService->structureName = const_cast<char16_t*>(u"Sale(System.Object r1");
  EXPECT_EQ(tblRetrieve(n, nullptr, 0), -1);
  EXPECT_EQ(n->dataTable, result);
  n->report->Destroy();
}

}  // namespace
