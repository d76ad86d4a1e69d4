// Retrieval from a web service through the tests' runtime library: the
// engine's calls in order, the result shapes turned into rows, parameters
// from the retrieval arguments, failures and their messages, and the type
// and date-time conversions.
#include "engine/data/retrieve/rpwebservice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/decimal/shdec.h"
#include "base/dbi/retrieveargs.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/testing/fakewsengine.h"
#include "engine/data/rpdatatable.h"
#include "engine/data/rpitemtext.h"
#include "engine/definition/compile_fixture.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"

namespace {

using fakews::Text;
using fakews::Long;
using fakews::Bool;

// The message boxes the retrieval shows.
struct Boxes : RPDataServices {
  std::vector<std::u16string> texts, titles;
  std::int32_t pumps = 0, quitAt = 0;  // the pump that answers a quit message
  bool PumpMessages(RPInstance*) override { return ++pumps == quitAt; }
  std::int32_t MessageBox(RPInstance*, const char16_t* text, const char16_t* title, std::uint32_t) override {
    texts.emplace_back(text ? text : u"");
    titles.emplace_back(title ? title : u"");
    return 1;
  }
};

std::u16string Report(const std::u16string& columns, const std::u16string& service) {
  return Def(u"table(" + columns +
             u" arguments=((\"n\", number),(\"big\", decimal)) webservice=(assembly=\"people.dll\" namespace=\"Ns\" "
             u"classname=\"People\" method=\"GetPeople\" " +
             service + u"))");
}

const std::u16string kTwoColumns =
    u"column=(type=char(20) name=name dbname=\"name\") column=(type=long name=age dbname=\"age\")";
const std::u16string kPeople =
    u"methoddefinition=\"<m><param name='n'><param name='big'><return name='r' ArrayDim='1'></m>\" "
    u"structurename=\"Person(System.String name,System.Int32 age\" inputparms=\"System.Int32:n,System.Int64:big\" "
    u"resultsetparm=-1 wsdl=\"https://ws.example/people?wsdl\"";

class WebService : public ::testing::Test {
 protected:
  void SetUp() override {
    kvp::dl::set_library_double(u"kvNetWSRuntime120.dll", FAKEWS_LIBRARY);
    previous_ = rpSetDataServices(&boxes_);
    fakews::Reset();
  }
  void TearDown() override {
    fakews::Reset();
    rpSetDataServices(previous_);
    kvp::dl::clear_library_doubles();
  }
  // Retrieves with n = 3.9 and big = 12345: the row count or -1.
  std::int32_t Retrieve(RPInstance* r, std::int32_t rowEvents = 0) {
    double n = 3.9;
    SHDEC big{};
    shAsciiToDec(&big, u"12345");
    RPRetrieveArg values[] = {{2, RP_SINGLE_VALUE, &n}, {10, RP_SINGLE_VALUE, &big}};
    RPRetrieveArgs args{2, values};
    return tblRetrieve(r, &args, rowEvents);
  }
  static std::string Item(RPInstance* r, std::int32_t row, std::int32_t column) {
    char16_t* text = tblGetItemRawText(r, row, column);
    std::string out = Ascii(text ? text : u"");
    if (text) kvstg_fee(r->storage, text);
    return out;
  }
  Boxes boxes_;
  RPDataServices* previous_ = nullptr;
};

TEST_F(WebService, AnArrayOfStructuresBecomesRowsAfterTheCallsInOrder) {
  Compiled c(Report(kTwoColumns, kPeople));
  ASSERT_TRUE(c) << Ascii(c.error);
  FakeWSScript& s = *FakeWS_Script();
  s.resultType = u"Ns.Person[]";
  s.rows.push_back({Text(u"Ann"), Long(31)});
  s.rows.push_back({Text(u"Bo"), Long(42)});
  ASSERT_EQ(Retrieve(c.r), 2) << Ascii(boxes_.texts.empty() ? u"" : boxes_.texts[0]);
  EXPECT_EQ(Item(c.r, 0, 1) + " " + Item(c.r, 0, 2) + " " + Item(c.r, 1, 1) + " " + Item(c.r, 1, 2), "Ann 31 Bo 42");
  // The number argument is cut to the integer, the decimal reaches the
  // 64-bit parameter whole.
  EXPECT_EQ(*FakeWS_Log(),
            "GetWSEngine\ncreated\nslot 5 people.dll\nslot 6 Ns.People\n"
            "slot 7 <m><param name='n'><param name='big'><return name='r' ArrayDim='1'></m>\n"
            "slot 74 \ncredentials  \nauthentication   0\nslot 77 \nproxy  0 \ntimeout 0\n"
            "param 0 slot 16 3\nparam 1 slot 18 12345\ninvoke\n");
  // The same method again is not set again.
  FakeWS_Log()->clear();
  for (kvp::Variant& v : s.rows.back()) kvp::com::variant_clear(&v);
  s.rows.pop_back();
  ASSERT_EQ(Retrieve(c.r), 1);
  EXPECT_EQ(FakeWS_Log()->find("slot 7 <"), std::string::npos) << *FakeWS_Log();
  EXPECT_EQ(FakeWS_Log()->find("slot 5 "), std::string::npos) << *FakeWS_Log();
  EXPECT_TRUE(boxes_.texts.empty());
}

// The connection a script gives reaches the engine before each call.
TEST_F(WebService, TheScriptsConnectionSettingsReachTheEngine) {
  Compiled c(Report(kTwoColumns, kPeople));
  ASSERT_TRUE(c) << Ascii(c.error);
  FakeWS_Script()->resultType = u"Ns.Person[]";
  RPWSConnection connection{u"https://ws.example/people", 1, u"basic", u"corp", u"ann", u"secret", nullptr,
                            u"proxy.example", 8080, u"pu", u"pp", 0, 0, 30, 0};
  ASSERT_EQ(rpWSSetConnection(c.r, &connection), 0);
  ASSERT_EQ(Retrieve(c.r), 0);
  EXPECT_NE(FakeWS_Log()->find("slot 74 https://ws.example/people\ncredentials ann secret\n"
                               "authentication basic corp 1\nslot 77 \nproxy proxy.example 8080 pu\ntimeout 30\n"),
            std::string::npos)
      << *FakeWS_Log();
  // A table whose source is no web service keeps no connection.
  Compiled sql(Def(u"table(column=(type=long name=a dbname=\"a\") retrieve=\"select a from t\")"));
  ASSERT_TRUE(sql) << Ascii(sql.error);
  EXPECT_EQ(rpWSSetConnection(sql.r, &connection), -17);
}

TEST_F(WebService, SimpleResultsFillTheFirstColumn) {
  struct Case {
    const char16_t* type;
    const char16_t* definition;
    std::vector<const char16_t*> texts;  // an array of texts, or none
    bool flag;                           // else a boolean
    std::vector<std::string> rows;
  } cases[] = {
      {u"System.String[]", u"<return name='r' ArrayDim='1'>", {u"x", u"y", u"z"}, false, {"x", "y", "z"}},
      {u"System.Boolean", u"<return name='r'>", {}, true, {"1"}},
      {u"System.Boolean", u"<return name='r'>", {}, false, {"0"}},
  };
  for (const Case& k : cases) {
    const bool texts = !k.texts.empty();
    Compiled c(Report(texts ? u"column=(type=char(20) name=name dbname=\"name\")"
                            : u"column=(type=long name=flag dbname=\"flag\")",
                      u"methoddefinition=\"" + std::u16string(k.definition) +
                          u"\" inputparms=\"System.Int32:n,System.Int64:big\" resultsetparm=-1"));
    ASSERT_TRUE(c) << Ascii(c.error);
    FakeWSScript& s = *FakeWS_Script();
    kvp::com::variant_clear(&s.value);
    for (kvp::Variant& v : s.values) kvp::com::variant_clear(&v);
    s.values.clear();
    s.resultType = k.type;
    for (const char16_t* t : k.texts) s.values.push_back(Text(t));
    if (!texts) s.value = Bool(k.flag);
    ASSERT_EQ(Retrieve(c.r), static_cast<std::int32_t>(k.rows.size())) << Ascii(k.type);
    for (std::size_t i = 0; i < k.rows.size(); ++i) EXPECT_EQ(Item(c.r, static_cast<std::int32_t>(i), 1), k.rows[i]);
  }
}

TEST_F(WebService, FailuresShowTheWebServiceErrorAndRetrieveNothing) {
  struct Case {
    const char* what;
    bool library;
    std::int32_t failSlot;
    bool throws;
    const char16_t* wsdl;
    std::vector<const char16_t*> lines;  // of the message
  } cases[] = {
      {"invoke refused", true, RP_WS_SLOT_INVOKE, false, u"https://ws.example/people?wsdl",
       {u"Operation: Retrieve\r\nBuffer: Primary\r\nWS Info: https://ws.example/people?wsdl\r\nMethod: GetPeople\r\n"
        u"Error message: no such person"}},
      {"class refused, only an assembly", true, RP_WS_SLOT_CLASS, false, nullptr,
       {u"Operation: Connect\r\n", u"WS Info: Assembly:people.dll\r\n", u"Error message: no such person"}},
      {"no runtime library", false, -1, false, nullptr, {u"Operation: Connect\r\n"}},
  };
  for (const Case& k : cases) {
    if (!k.library) kvp::dl::set_library_double(u"kvNetWSRuntime120.dll", "/nonexistent/libnone.so");
    std::u16string service =
        u"methoddefinition=\"<return name='r'>\" inputparms=\"System.Int32:n,System.Int64:big\" resultsetparm=-1";
    if (k.wsdl) service += u" wsdl=\"" + std::u16string(k.wsdl) + u"\"";
    Compiled c(Report(u"column=(type=long name=flag dbname=\"flag\")", service));
    ASSERT_TRUE(c) << Ascii(c.error);
    FakeWSScript& s = *FakeWS_Script();
    s.resultType = u"System.Int32";
    s.failSlot = k.failSlot;
    s.failText = u"no such person";
    boxes_.texts.clear();
    EXPECT_EQ(Retrieve(c.r), -1) << k.what;
    EXPECT_EQ(c.r->dataTable->primaryBuffer->rowCount, 0) << k.what;
    ASSERT_EQ(boxes_.texts.size(), 1u) << k.what;
    EXPECT_EQ(boxes_.titles[0], u"Web Service Error");
    for (const char16_t* line : k.lines)
      EXPECT_NE(boxes_.texts[0].find(line), std::u16string::npos) << k.what << "\n" << Ascii(boxes_.texts[0]);
    // Row 0 leaves the row line out.
    EXPECT_EQ(boxes_.texts[0].find(u"Row: "), std::u16string::npos) << k.what;
    kvp::dl::set_library_double(u"kvNetWSRuntime120.dll", FAKEWS_LIBRARY);
  }
}

TEST(WebServiceValues, TypeNamesVariantsAndDateTimeTexts) {
  struct Type {
    const char16_t* name;
    std::uint8_t column;
    std::int32_t engine;
  } types[] = {
      {u"System.Int64", RP_TYPE_DECIMAL, 6},  {u"system.string[]", RP_TYPE_CHAR, 11},
      {u"System.Nullable`1[System.Int32]", RP_TYPE_LONG, 4}, {u"System.Nullable`1[System.Double][]", RP_TYPE_NUMBER, 9},
      {u"System.Byte[]", 0, 0},                {u"Ns.Person", 0, 0},
  };
  for (const Type& t : types) {
    EXPECT_EQ(rpWSTypeToColumnType(t.name), t.column) << Ascii(t.name);
    EXPECT_EQ(rpWSTypeToEngineType(t.name), t.engine) << Ascii(t.name);
  }
  SHTime t{};
  rpWSParseDateTime(&t, u"2004-02-29T13:45:10.1234567+01:00");
  EXPECT_EQ(t.year, 104);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 45);
  EXPECT_EQ(t.second, 10);
  EXPECT_EQ(t.microseconds, 123456);
  rpWSParseDateTime(&t, u"");
  EXPECT_EQ(t.year, SHTIME_NO_DATE);
  EXPECT_EQ(t.hour, SHTIME_NO_TIME);
  // The element of a parameter and its marks.
  const std::u16string def = u"<m><param name='a'><param name='list' ArrayDim='1' dir='inout'><return name='r'></m>";
  EXPECT_EQ(rpWSFindParamElement(def, 1), u"<param name='list' ArrayDim='1' dir='inout'>");
  EXPECT_EQ(rpWSParamName(rpWSFindParamElement(def, -1)), u"r");
  EXPECT_TRUE(rpWSParamIsArray(rpWSFindParamElement(def, 1)));
  EXPECT_TRUE(rpWSParamIsInOut(rpWSFindParamElement(def, 1)));
  EXPECT_FALSE(rpWSParamIsArray(rpWSFindParamElement(def, 0)));
  EXPECT_TRUE(rpWSFindParamElement(def, 2).empty());
}

TEST_F(WebService, WithRowEventsMessagesAreServedAndAQuitStopsTheRetrieval) {
  Compiled c(Report(kTwoColumns, kPeople));
  ASSERT_TRUE(c) << Ascii(c.error);
  const struct {
    std::int32_t quitAt;  // 0: no quit
    std::int32_t rows;
    bool invoked;
  } cases[] = {{1, -1, false}, {2, 0, true}, {0, 2, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.quitAt);
    fakews::Reset();
    FakeWSScript& s = *FakeWS_Script();
    s.resultType = u"Ns.Person[]";
    s.rows.push_back({Text(u"Ann"), Long(31)});
    s.rows.push_back({Text(u"Bo"), Long(42)});
    boxes_.pumps = 0;
    boxes_.quitAt = k.quitAt;
    EXPECT_EQ(Retrieve(c.r, 1), k.rows);
    EXPECT_EQ(FakeWS_Log()->find("invoke") != std::string::npos, k.invoked);
    EXPECT_EQ(boxes_.pumps, k.quitAt == 1 ? 1 : 2);
  }
}

}  // namespace
