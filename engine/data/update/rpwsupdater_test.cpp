// Writing changes through web-service methods with the tests' recording
// runtime library, for what a real service cannot show: the engine slot
// each column and parameter type sets, a method that the library cannot
// load, and no method object at all. The calls of a real service are in
// rpwsupdate_service_test.cpp.
#include "engine/data/update/rpwsupdater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/contracts/retrieveargs.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/testing/fakewsengine.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/data/update/rpsqlupdater.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"

namespace {

using fakews::Text;
using fakews::Long;

// What the owner hears: web-service errors and the update's end.
struct Owner : RPDataServices {
  std::vector<std::u16string> boxes;
  bool lost = false, loseAtBox = false;
  std::int32_t refreshes = 0;
  std::int32_t MessageBox(RPInstance*, const char16_t* text, const char16_t*, std::uint32_t) override {
    boxes.emplace_back(text ? text : u"");
    if (loseAtBox) lost = true;
    return 1;
  }
  bool InstanceAlive(RPInstance*) override { return !lost; }
  void Refresh(RPInstance*) override { ++refreshes; }
};

const std::u16string kClass = u"assembly=\"people.dll\" namespace=\"Ns\" classname=\"People\" ";

// name (char), age (long), id (decimal, set by the service on insert), a
// computed field "twice"; the rows come from GetPeople.
std::u16string Report(const std::u16string& methods) {
  return Def(u"table(column=(type=char(20) name=name dbname=\"name\") column=(type=long name=age dbname=\"age\") "
             u"column=(type=decimal(0) name=id dbname=\"id\") "
             u"webservice=(" + kClass +
             u"method=\"GetPeople\" methoddefinition=\"<m><return name='r' ArrayDim='1'></m>\" "
             u"structurename=\"Person(System.String name,System.Int32 age,System.Int64 id\" inputparms=\"\" "
             u"resultsetparm=-1) " +
             methods + u")\ncompute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=twice "
                       u"expression=\"age * 2\")");
}

const std::u16string kMethods =
    u"insert.type=WS insert.webservice=(" + kClass +
    u"method=\"Add\" methoddefinition=\"<m><param name='who'><param name='id' dir='inout'></m>\" "
    u"inputparms=\"System.String:who,System.Int64:id\") "
    u"insert.arguments=((\"who\", COLUMN=(\"name\", NEW, IN)), (\"id\", COLUMN=(\"id\", NEW, INOUT))) "
    u"update.type=WS update.webservice=(" + kClass +
    u"method=\"Put\" methoddefinition=\"<m><param name='who'><param name='was'><param name='age'>"
    u"<param name='double'><param name='tag'></m>\" "
    u"inputparms=\"System.String:who,System.String:was,System.Int16:age,System.Int32:double,System.Decimal:tag\") "
    u"update.arguments=((\"who\", COLUMN=(\"name\", NEW, IN)), (\"was\", COLUMN=(\"name\", ORIG, IN)), "
    u"(\"age\", COLUMN=(\"age\", NEW, IN)), (\"double\", COMPUTE=(\"twice\")), "
    u"(\"tag\", EXPRESSION=(\"age + 0.5\"))) "
    u"delete.type=WS delete.webservice=(" + kClass +
    u"method=\"Drop\" methoddefinition=\"<m><param name='who'></m>\" inputparms=\"System.String:who\") "
    u"delete.arguments=((\"who\", COLUMN=(\"name\", ORIG, IN)))";

class WebServiceUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    kvp::dl::set_library_double(u"kvNetWSRuntime120.dll", FAKEWS_LIBRARY);
    previous_ = rpSetDataServices(&owner_);
    fakews::Reset();
  }
  void TearDown() override {
    fakews::Reset();
    rpSetDataServices(previous_);
    kvp::dl::clear_library_doubles();
  }
  // Retrieves Ann 31 #1, Bo 42 #2, Cy 50 #3 and forgets the calls.
  static void Retrieve(RPInstance* r) {
    FakeWSScript& s = *FakeWS_Script();
    s.resultType = u"Ns.Person[]";
    s.rows.push_back({Text(u"Ann"), Long(31), Text(u"1")});
    s.rows.push_back({Text(u"Bo"), Long(42), Text(u"2")});
    s.rows.push_back({Text(u"Cy"), Long(50), Text(u"3")});
    ASSERT_EQ(tblRetrieve(r, nullptr, 0), 3);
    FakeWS_Log()->clear();
  }
  static std::string Item(RPInstance* r, RPDataBuffer* b, std::int32_t row, std::int32_t column) {
    bool copy = false;
    void* v = b->GetItemValue(row, column, false, &copy);
    std::string out;
    if (!v) return "null";
    RPDataTable* t = r->dataTable;
    switch (t->columns[column].type) {
      case RP_TYPE_CHAR: out = Ascii(static_cast<const char16_t*>(v)); break;
      case RP_TYPE_LONG: out = std::to_string(*static_cast<const std::int32_t*>(v)); break;
      case RP_TYPE_DECIMAL: {
        char16_t text[64] = {};
        shDecToAscii(text, static_cast<const SHDEC*>(v));
        out = Ascii(text);
        break;
      }
      default: out = "?";
    }
    if (copy) b->FreeItemCopy(row, column, v);
    return out;
  }
  // The calls of the log that set parameters or invoke a method.
  static std::string Calls() {
    std::string out;
    const std::string& log = *FakeWS_Log();
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      if (line.rfind("slot 7 ", 0) == 0) out += "method\n";
      else if (line.rfind("param", 0) == 0 || line == "invoke") out += line + "\n";
      at = end == std::string::npos ? log.size() : end + 1;
    }
    return out;
  }

  Owner owner_;
  RPDataServices* previous_ = nullptr;
};

TEST_F(WebServiceUpdate, AFailedCallIsReportedAndEndsTheUpdate) {
  struct Case {
    const char* what;
    std::int32_t failSlot;
    const char* report;  // the start of the box's text
    std::size_t invokes;
  } cases[] = {
      {"the method cannot be loaded", RP_WS_SLOT_ASSEMBLY, "Operation: Connect\r\nBuffer: Primary\r\n", 0},
      {"the method cannot be set", RP_WS_SLOT_METHOD, "Operation: Connect\r\nBuffer: Primary\r\n", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fakews::Reset();
    owner_.boxes.clear();
    Compiled c(Report(kMethods));
    ASSERT_TRUE(c) << Ascii(c.error);
    Retrieve(c.r);
    RPDataTable* t = c->dataTable;
    for (std::int32_t row : {0, 1}) ASSERT_EQ(tblAssignString(t, c.r, t->primaryBuffer, row, 1, u"X"), 0);
    FakeWS_Script()->failSlot = k.failSlot;
    FakeWS_Script()->failText = u"refused";
    EXPECT_EQ(tblUpdate(c.r, 0, 1), -17);
    ASSERT_EQ(owner_.boxes.size(), 1u);
    EXPECT_EQ(Ascii(owner_.boxes[0]).rfind(k.report, 0), 0u) << Ascii(owner_.boxes[0]);
    EXPECT_NE(owner_.boxes[0].find(u"Error message: refused"), std::u16string::npos);
    // Nothing after the failure was called, and no flag was reset.
    const std::string calls = Calls();
    std::size_t invokes = 0;
    for (std::size_t at = calls.find("invoke"); at != std::string::npos; at = calls.find("invoke", at + 1)) ++invokes;
    EXPECT_EQ(invokes, k.invokes) << calls;
    EXPECT_TRUE(t->primaryBuffer->IsModified(0));
    EXPECT_TRUE(t->primaryBuffer->IsModified(1));
    EXPECT_FALSE(t->primaryBuffer->Header(1)->status & RP_ROW_WRITTEN);
  }
}

TEST_F(WebServiceUpdate, ValuesGoToTheParameterTypeTheServiceTakes) {
  Compiled c(Report(kMethods));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPWSRuntime runtime(c.r);
  RPWSEngine* e = runtime.NewEngine(1);
  ASSERT_EQ(e->EnsureEngine(), 0);
  RPWebServiceUpdater u(c.r, c->dataTable, &runtime);
  const std::int32_t minus = -2, one = 1;
  const std::uint32_t big = 70000;
  SHDEC d{};
  shAsciiToDec(&d, u"-123456789012");
  const struct {
    std::uint8_t column;
    std::int32_t wsType;
    const void* value;
    const char* call;
  } cases[] = {
      {RP_TYPE_LONG, 1, &minus, "param 0 slot 13 -2\n"},
      {RP_TYPE_LONG, 2, &minus, "param 0 slot 14 -2\n"},
      {RP_TYPE_LONG, 12, &one, "param 0 slot 22 1\n"},
      {RP_TYPE_LONG, 12, &minus, "param 0 slot 22 0\n"},
      {RP_TYPE_LONG, 9, &one, ""},  // no such pair
      {RP_TYPE_ULONG, 0, &big, "param 0 slot 12 112\n"},
      {RP_TYPE_ULONG, 3, &big, "param 0 slot 15 4464\n"},
      {RP_TYPE_ULONG, 5, &big, "param 0 slot 17 70000\n"},
      {RP_TYPE_DECIMAL, 6, &d, "param 0 slot 18 -123456789012\n"},
      {RP_TYPE_DECIMAL, 13, &d, "param 0 slot 25 -123456789012\n"},
      {RP_TYPE_DECIMAL, 11, &d, ""},
  };
  for (const auto& k : cases) {
    FakeWS_Log()->clear();
    u.SetParameterFromValue(e, 0, k.column, k.wsType, k.value);
    EXPECT_EQ(*FakeWS_Log(), k.call) << int(k.column) << " " << k.wsType;
  }
}

TEST_F(WebServiceUpdate, WithoutAMethodObjectNothingIsCalled) {
  Compiled c(Report(kMethods));
  ASSERT_TRUE(c) << Ascii(c.error);
  Retrieve(c.r);
  RPDataTable* t = c->dataTable;
  ASSERT_EQ(tblDeleteRow(c.r, 1, 0), 1);
  RPWSRuntime empty(c.r);  // no method objects
  RPWebServiceUpdater u(c.r, t, &empty);
  EXPECT_EQ(u.Run(1), 0);
  EXPECT_EQ(u.deleted, 0);
  EXPECT_EQ(Calls(), "");
}

// An expression's number beyond an integer parameter's range goes as the
// nearest value the parameter holds (a conversion out of range has no
// defined result); numbers in range are truncated toward zero as before.
TEST_F(WebServiceUpdate, ExpressionNumbersBeyondAnIntegerParameter) {
  const std::u16string methods =
      u"update.type=WS update.webservice=(" + kClass +
      u"method=\"Put\" methoddefinition=\"<m><param name='a'><param name='b'><param name='c'><param name='d'></m>\" "
      u"inputparms=\"System.Int32:a,System.Int16:b,System.UInt32:c,System.Int32:d\") "
      u"update.arguments=((\"a\", EXPRESSION=(\"age * 1e20\")), (\"b\", EXPRESSION=(\"age * -1e20\")), "
      u"(\"c\", EXPRESSION=(\"age * 1e30\")), (\"d\", EXPRESSION=(\"age + 0.75\")))";
  Compiled c(Report(methods));
  ASSERT_TRUE(c) << Ascii(c.error);
  Retrieve(c.r);
  RPDataTable* t = c->dataTable;
  ASSERT_EQ(tblAssignString(t, c.r, t->primaryBuffer, 0, 1, u"X"), 0);
  EXPECT_EQ(tblUpdate(c.r, 0, 1), 0);
  EXPECT_EQ(Calls(), "method\nparam 0 slot 16 2147483647\nparam 1 slot 14 -32768\nparam 2 slot 17 4294967295\n"
                     "param 3 slot 16 31\ninvoke\n");
}

// A report destroyed while the update tells of a failed call, or of its end,
// is touched no more: the update gives -1 and nothing refreshes the report.
struct LosingOwner : RPReportOwner {
  bool* lost = nullptr;
  std::int32_t at = 0;  // the notification in whose handler the report goes
  bool Handles(RPInstance*, std::int32_t code) override { return code == at; }
  std::int16_t Notify(RPInstance*, std::int32_t code, RPNotifyArgs*) override {
    if (code == at && lost) *lost = true;
    return 0;
  }
};

TEST_F(WebServiceUpdate, AReportLostInTheUpdatesNotificationsIsLeftAlone) {
  const struct {
    const char* what;
    std::int32_t notification;  // 0: the report goes with the message box
    bool fails;
    std::size_t boxes;
  } cases[] = {
      {"failed call, message box", 0, true, 1},
      {"failed call, owner's notification", RP_NOTIFY_WS_ERROR, true, 0},
      {"update end", RP_NOTIFY_UPDATE_END, false, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    fakews::Reset();
    owner_.boxes.clear();
    owner_.lost = false;
    owner_.loseAtBox = k.notification == 0;
    Compiled c(Report(kMethods));
    ASSERT_TRUE(c) << Ascii(c.error);
    Retrieve(c.r);
    RPDataTable* t = c->dataTable;
    ASSERT_EQ(tblAssignString(t, c.r, t->primaryBuffer, 0, 1, u"X"), 0);
    if (k.fails) FakeWS_Script()->failSlot = RP_WS_SLOT_METHOD;
    LosingOwner owner;
    owner.at = k.notification;
    owner.lost = &owner_.lost;
    RPReportOwner* before = rpSetReportOwner(&owner);
    owner_.refreshes = 0;
    EXPECT_EQ(tblUpdate(c.r, 0, 1), -1);
    rpSetReportOwner(before);
    EXPECT_EQ(owner_.refreshes, 0);
    EXPECT_EQ(owner_.boxes.size(), k.boxes);
    owner_.lost = owner_.loseAtBox = false;
  }
}

}  // namespace

