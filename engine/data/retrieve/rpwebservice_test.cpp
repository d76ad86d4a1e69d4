// Retrieval from a web service through the tests' recording runtime
// library, for what a real service cannot show: the engine's calls in
// order, a method set once, and failures of the library itself; and the
// type and date-time conversions. The calls of a real service are in
// rpwsservice_test.cpp.
#include "engine/data/retrieve/rpwebservice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/contracts/retrieveargs.h"
#include "base/decimal/shdec.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/testing/fakewsengine.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"

namespace {

using fakews::Text;
using fakews::Long;

// The message boxes the retrieval shows.
struct Boxes : RPDataServices {
  std::vector<std::u16string> texts, titles;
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

// What a real service cannot cause: a refused class, a missing library or
// export, an exception inside the call.
TEST_F(WebService, FailuresShowTheWebServiceErrorAndRetrieveNothing) {
  struct Case {
    const char* what;
    const char* library;  // the runtime library loaded, none for the tests' own
    std::int32_t failSlot;
    bool throws;
    std::vector<const char16_t*> lines;  // of the web-service error's message
    const char16_t* first;               // the text of a message box before it
  } cases[] = {
      {"class refused, only an assembly", nullptr, RP_WS_SLOT_CLASS, false,
       {u"Operation: Connect\r\n", u"WS Info: Assembly:people.dll\r\n", u"Error message: no such person"}, nullptr},
      {"no runtime library", "/nonexistent/libnone.so", -1, false, {u"Operation: Connect\r\n"}, nullptr},
      {"a library without GetWSEngine", KV_WSDL_LIBRARY, -1, false, {u"Operation: Connect\r\n"}, nullptr},
      {"an exception inside the call", nullptr, -1, true, {u"Operation: Retrieve\r\n"}, u"Caught excption"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fakews::Reset();
    kvp::dl::set_library_double(u"kvNetWSRuntime120.dll", k.library ? k.library : FAKEWS_LIBRARY);
    Compiled c(Report(u"column=(type=long name=flag dbname=\"flag\")",
                      u"methoddefinition=\"<return name='r'>\" inputparms=\"System.Int32:n,System.Int64:big\" "
                      u"resultsetparm=-1"));
    ASSERT_TRUE(c) << Ascii(c.error);
    FakeWSScript& s = *FakeWS_Script();
    s.resultType = u"System.Int32";
    s.failSlot = k.failSlot;
    s.failText = u"no such person";
    s.throwOnInvoke = k.throws;
    boxes_.texts.clear();
    boxes_.titles.clear();
    EXPECT_EQ(Retrieve(c.r), -1);
    EXPECT_EQ(c.r->dataTable->primaryBuffer->rowCount, 0);
    ASSERT_EQ(boxes_.texts.size(), k.first ? 2u : 1u);
    if (k.first) {
      EXPECT_EQ(boxes_.texts[0], k.first);
      EXPECT_EQ(boxes_.titles[0], u"WS Execption");
    }
    const std::u16string& text = boxes_.texts.back();
    EXPECT_EQ(boxes_.titles.back(), u"Web Service Error");
    for (const char16_t* line : k.lines) EXPECT_NE(text.find(line), std::u16string::npos) << Ascii(text);
    // Row 0 leaves the row line out.
    EXPECT_EQ(text.find(u"Row: "), std::u16string::npos);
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

}  // namespace
