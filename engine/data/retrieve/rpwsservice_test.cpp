// Retrieval through the web-service runtime library against a local SOAP
// service: each result shape becomes the rows the service sent, faults and
// HTTP errors reach the web-service error, an unanswered call ends at the
// time-out; and proxy generation at compile time reads the service's
// description into a proxy whose definitions retrieve.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/contracts/retrieveargs.h"
#include "base/decimal/shdec.h"
#include "base/runtime_env/runtime_env.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/rpwebservice.h"
#include "engine/data/retrieve/testing/soapservice.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/text/testing/test_comma_locale.h"

namespace {

using soaptest::Wide;

class WebServiceCall : public soaptest::ServiceTest {
 protected:
  // A report over one method of the service at "/people".
  std::u16string Report(const std::u16string& columns, const std::string& method, const std::string& params,
                        const std::string& result, const std::string& wsdl = "") {
    const std::string definition = "<method name='" + method + "' ns='http://ws.example/people' url='" +
                                   service.url("/people") + "'>" + params + result +
                                   "<struct name='Person' fields='System.String name,System.Int32 age'></method>";
    return Def(u"table(" + columns +
               u" arguments=((\"n\", number),(\"big\", decimal)) webservice=(assembly=\"people.dll\" "
               u"namespace=\"People\" classname=\"PeopleSoap\" method=\"" +
               Wide(method) + u"\" methoddefinition=\"" + Wide(definition) +
               u"\" structurename=\"Person(System.String name,System.Int32 age\" "
               u"inputparms=\"System.Int32:n,System.Int64:big\" resultsetparm=-1" +
               (wsdl.empty() ? u"" : u" wsdl=\"" + Wide(wsdl) + u"\"") + u"))");
  }
  // Retrieves with n = 3.9 and big = 12345.
  static std::int32_t Retrieve(RPInstance* r) {
    double n = 3.9;
    SHDEC big{};
    shAsciiToDec(&big, u"12345");
    RPRetrieveArg values[] = {{2, RP_SINGLE_VALUE, &n}, {10, RP_SINGLE_VALUE, &big}};
    RPRetrieveArgs args{2, values};
    return tblRetrieve(r, &args, 0);
  }
  static std::string Rows(RPInstance* r) {
    std::string out;
    RPDataTable* t = r->dataTable;
    for (std::int32_t row = 0; row < t->primaryBuffer->rowCount; ++row) {
      for (std::int32_t c = 1; c < t->columnCount; ++c) {
        char16_t* text = tblGetItemRawText(r, row, c);
        out += (c > 1 ? " " : "") + Ascii(text ? text : u"");
        if (text) kvstg_fee(r->storage, text);
      }
      out += ";";
    }
    return out;
  }

  // With row events: the pump that answers a quit message (0: none).
  bool PumpMessages(RPInstance*) override { return ++pumps == quitAt; }
  std::int32_t pumps = 0, quitAt = 0;

  static inline const std::string kParams =
      "<param name='n' type='System.Int32'><param name='big' type='System.Int64'>";
  static inline const std::u16string kPerson =
      u"column=(type=char(20) name=name dbname=\"name\") column=(type=long name=age dbname=\"age\")";
};

TEST_F(WebServiceCall, EachResultShapeFillsTheRowsTheServiceSent) {
  const struct {
    std::string method, result;
    std::u16string columns;
    std::string rows;
  } cases[] = {
      {"GetPeople", "<return name='GetPeopleResult' type='People.Person[]' ArrayDim='1'>", kPerson,
       "Ann 31;Bo 42;Cy 50;"},
      {"GetPerson", "<return name='GetPersonResult' type='People.Person'>", kPerson, "Di 27;"},
      {"GetNames", "<return name='GetNamesResult' type='System.String[]' ArrayDim='1'>",
       u"column=(type=char(20) name=name dbname=\"name\")", "Ann;Bo;Cy;"},
      {"GetCount", "<return name='GetCountResult' type='System.Int32'>", u"column=(type=long name=n dbname=\"n\")",
       "42;"},
      {"GetFlag", "<return name='GetFlagResult' type='System.Boolean'>",
       u"column=(type=long name=flag dbname=\"flag\")", "1;"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.method);
    Compiled c(Report(k.columns, k.method, kParams, k.result));
    ASSERT_TRUE(c) << Ascii(c.error);
    EXPECT_GT(Retrieve(c.r), 0) << LastBox();
    EXPECT_EQ(Rows(c.r), k.rows);
    // The arguments went as the method's parameters: the number cut to an
    // integer, the decimal whole.
    EXPECT_EQ(service.TakeCalls(), k.method + " n=3 big=12345\n");
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WebServiceCall, FaultsErrorsAndTimeOutsReachTheWebServiceError) {
  const std::string url = service.url("/people");
  const struct {
    std::string method;
    std::int32_t timeout;
    const char16_t* endpoint;  // the connection's, else the definition's
    std::string wsdl, info;    // the record's location and the message's service
    std::string error;
  } cases[] = {
      {"Fail", 0, nullptr, "https://ws.example/people?wsdl", "https://ws.example/people?wsdl",
       "SOAP fault soap:Server: Person not found"},
      {"Boom", 0, nullptr, "", "Assembly:people.dll", "HTTP 500 Internal Server Error from " + url},
      {"Hang", 1, nullptr, "", "Assembly:people.dll",
       "No answer from 127.0.0.1:" + url.substr(17, url.find('/', 7) - 17) + " within 1 seconds"},
      {"GetCount", 0, u"http://127.0.0.1:9/people", "", "Assembly:people.dll",
       "Cannot connect to 127.0.0.1:9: Connection refused"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.method);
    Compiled c(Report(kPerson, k.method, kParams, "<return name='r' type='System.Int32'>", k.wsdl));
    ASSERT_TRUE(c) << Ascii(c.error);
    if (k.timeout || k.endpoint) {
      RPWSConnection connection{k.endpoint, 0,       nullptr, nullptr, nullptr, nullptr,   nullptr, nullptr,
                                0,          nullptr, nullptr, 0,       0,       k.timeout, 0};
      ASSERT_EQ(rpWSSetConnection(c.r, &connection), 0);
    }
    boxes.clear();
    double n = 1;
    SHDEC big{};
    RPRetrieveArg values[] = {{2, RP_SINGLE_VALUE, &n}, {10, RP_SINGLE_VALUE, &big}};
    RPRetrieveArgs args{2, values};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c->dataTable->tableObject->strategy->Execute(c.r, &args, 0, 0, 0), -17);
    if (k.timeout) { EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)); }
    EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Ascii(boxes[0]), "Operation: Retrieve\r\nBuffer: Primary\r\nWS Info: " + k.info +
                                   "\r\nMethod: " + k.method + "\r\nError message: " + k.error);
  }
}

TEST_F(WebServiceCall, TheConnectionsEndpointAndCredentialsReachTheService) {
  const std::string count = "<return name='GetCountResult' type='System.Int32'>";
  Compiled c(Report(u"column=(type=long name=n dbname=\"n\")", "GetCount", kParams, count));
  ASSERT_TRUE(c) << Ascii(c.error);
  // The connection's endpoint replaces the definition's; its user name and
  // password go as basic authentication.
  const std::u16string other = Wide(service.url("/other"));
  RPWSConnection connection{other.c_str(), 0,       nullptr, nullptr, u"ann", u"secret", nullptr, nullptr, 0,
                            nullptr,       nullptr, 0,       0,       30,     0};
  ASSERT_EQ(rpWSSetConnection(c.r, &connection), 0);
  ASSERT_EQ(Retrieve(c.r), 1) << LastBox();
  EXPECT_EQ(service.TakeCalls(), "GetCount n=3 big=12345 auth=ann:secret path=/other\n");
  // A table whose source is no web service keeps no connection.
  Compiled sql(Def(u"table(column=(type=long name=a dbname=\"a\") retrieve=\"select a from t\")"));
  ASSERT_TRUE(sql) << Ascii(sql.error);
  EXPECT_EQ(rpWSSetConnection(sql.r, &connection), -17);
}

TEST_F(WebServiceCall, WithRowEventsMessagesAreServedAndAQuitStopsTheRetrieval) {
  Compiled c(
      Report(kPerson, "GetPeople", kParams, "<return name='GetPeopleResult' type='People.Person[]' ArrayDim='1'>"));
  ASSERT_TRUE(c) << Ascii(c.error);
  const struct {
    std::int32_t quitAt;  // 0: no quit
    std::int32_t rows;
    bool called;
  } cases[] = {{1, -1, false}, {2, 0, true}, {0, 3, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.quitAt);
    pumps = 0;
    quitAt = k.quitAt;
    double n = 3.9;
    SHDEC big{};
    RPRetrieveArg values[] = {{2, RP_SINGLE_VALUE, &n}, {10, RP_SINGLE_VALUE, &big}};
    RPRetrieveArgs args{2, values};
    EXPECT_EQ(tblRetrieve(c.r, &args, 1), k.rows);
    EXPECT_EQ(!service.TakeCalls().empty(), k.called);
    EXPECT_EQ(pumps, k.quitAt == 1 ? 1 : 2);
  }
}

// Numbers go to the service and come back in the schema's form whatever the
// process's locale: under one whose decimal point is a comma, a double
// parameter 3.14 is sent as "3.14", and a reply "2.5" of a double or a single
// reads as 2.5.
using WebServiceCallUnderACommaLocale = kvshared::locale::testing::WithCommaLocale<WebServiceCall>;

TEST_F(WebServiceCallUnderACommaLocale, NumbersAreWrittenAndReadWithAPoint) {
  const struct {
    const char* type;
    const char16_t* column;
  } cases[] = {{"System.Double", u"number"}, {"System.Single", u"real"}};
  for (const auto& [type, column] : cases) {
    SCOPED_TRACE(type);
    const std::string definition = "<method name='GetRatio' ns='http://ws.example/people' url='" +
                                   service.url("/people") + "'><param name='x' type='System.Double'>" +
                                   "<return name='GetRatioResult' type='" + type + "'></method>";
    Compiled c(Def(u"table(column=(type=" + std::u16string(column) + u" name=r dbname=\"r\") arguments=((\"x\", number)) "
                   u"webservice=(assembly=\"people.dll\" namespace=\"People\" classname=\"PeopleSoap\" "
                   u"method=\"GetRatio\" methoddefinition=\"" +
                   Wide(definition) + u"\" inputparms=\"System.Double:x\" resultsetparm=-1))"));
    ASSERT_TRUE(c) << Ascii(c.error);
    double x = 3.14;
    RPRetrieveArg values[] = {{2, RP_SINGLE_VALUE, &x}};
    RPRetrieveArgs args{1, values};
    ASSERT_EQ(tblRetrieve(c.r, &args, 0), 1) << LastBox();
    EXPECT_EQ(service.TakeCalls(), "GetRatio x=3.14\n");
    double r = 0;
    ASSERT_EQ(tblGetItemDouble(c.r, 0, 1, 1, &r, 0), 0);
    EXPECT_EQ(r, 2.5);
  }
  EXPECT_TRUE(boxes.empty());
}

// The trusted authorities of this process for a while: those of one file.
class TrustOnly {
 public:
  explicit TrustOnly(const std::string& folder) {
    for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      const char* value = std::getenv(name);
      previous_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::filesystem::create_directories(folder + "/none");
    setenv("SSL_CERT_DIR", (folder + "/none").c_str(), 1);
  }
  void Use(const std::string& file) { setenv("SSL_CERT_FILE", file.c_str(), 1); }
  ~TrustOnly() {
    for (const auto& [name, value] : previous_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// A report of GetCount at the address.
std::u16string CountReport(const std::string& url) {
  const std::string definition = "<method name='GetCount' ns='http://ws.example/people' url='" + url +
                                 "'><return name='GetCountResult' type='System.Int32'></method>";
  return Def(
      u"table(column=(type=long name=n dbname=\"n\") webservice=(assembly=\"people.dll\" "
      u"namespace=\"People\" classname=\"PeopleSoap\" method=\"GetCount\" methoddefinition=\"" +
      Wide(definition) + u"\" resultsetparm=-1))");
}

// Over TLS only a certificate that the trusted authorities vouch for is
// taken.
TEST_F(WebServiceCall, HttpsCallsTakeOnlyATrustedCertificate) {
  soaptest::Service secure(true);
  ASSERT_TRUE(secure.running());
  Compiled c(CountReport(secure.url("/people")));
  ASSERT_TRUE(c) << Ascii(c.error);
  TrustOnly trust(secure.folder());
  const struct {
    std::string authorities;
    std::int32_t rows;
  } cases[] = {{secure.folder() + "/cert.pem", 1}, {secure.folder() + "/calls.log", -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.authorities);
    trust.Use(k.authorities);
    boxes.clear();
    EXPECT_EQ(tblRetrieve(c.r, nullptr, 0), k.rows) << LastBox();
    if (k.rows > 0) {
      EXPECT_EQ(Rows(c.r), "42;");
      EXPECT_EQ(secure.TakeCalls(), "GetCount\n");
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find(u"Error message: The certificate of 127.0.0.1 is not trusted: "), std::u16string::npos)
          << LastBox();
      EXPECT_EQ(secure.TakeCalls(), "");
    }
  }
}

// A server that asks for a client certificate takes the connection's.
TEST_F(WebServiceCall, TheConnectionsClientCertificateIsShownToTheServer) {
  soaptest::Service secure(true, true);
  ASSERT_TRUE(secure.running());
  TrustOnly trust(secure.folder());
  trust.Use(secure.folder() + "/cert.pem");
  const struct {
    std::string certificate;  // none: no client certificate
    bool called;
    const char16_t* error;  // the start of the error message's text, if given
  } cases[] = {
      {secure.folder() + "/client.pem", true, nullptr},
      {"", false, nullptr},
      {secure.folder() + "/calls.log", false, u"Error message: Cannot use the client certificate "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.certificate);
    Compiled c(CountReport(secure.url("/people")));
    ASSERT_TRUE(c) << Ascii(c.error);
    const std::u16string file = Wide(k.certificate);
    RPWSConnection connection{
        nullptr, 0, nullptr, nullptr, nullptr, nullptr, k.certificate.empty() ? nullptr : file.c_str(),
        nullptr, 0, nullptr, nullptr, 0,       0,       10,
        0};
    ASSERT_EQ(rpWSSetConnection(c.r, &connection), 0);
    boxes.clear();
    EXPECT_EQ(tblRetrieve(c.r, nullptr, 0), k.called ? 1 : -1) << LastBox();
    EXPECT_EQ(secure.TakeCalls(), k.called ? "GetCount\n" : "");
    if (!k.called) { ASSERT_EQ(boxes.size(), 1u); }
    if (k.error) { EXPECT_NE(boxes[0].find(k.error), std::u16string::npos) << LastBox(); }
  }
}

// The second build's host has the runtime under its other name.
TEST_F(WebServiceCall, TheSecondBuildsHostCallsThroughItsOwnRuntime) {
  const std::uint32_t previous = KV_RT_GetEnvironment();
  KV_RT_SetEnvironment(131072);
  {
    Compiled c(CountReport(service.url("/people")));
    ASSERT_TRUE(c) << Ascii(c.error);
    EXPECT_EQ(tblRetrieve(c.r, nullptr, 0), 1) << LastBox();
    EXPECT_EQ(service.TakeCalls(), "GetCount\n");
    EXPECT_TRUE(kvp::dl::is_loaded(u"rpNetWSRuntime110.dll"));
  }
  KV_RT_SetEnvironment(previous);
}

// Calls go through the connection's proxy server: a plain one passed on, a
// secure one through a tunnel.
TEST_F(WebServiceCall, CallsGoThroughTheConnectionsProxyServer) {
  soaptest::Service proxy(false, false, true), secure(true);
  ASSERT_TRUE(proxy.running() && secure.running());
  TrustOnly trust(secure.folder());
  trust.Use(secure.folder() + "/cert.pem");
  const struct {
    soaptest::Service* target;
    std::string via;
  } cases[] = {{&service, "proxy POST " + service.url("/people") + " auth=pu:pp\n"},
               {&secure, "proxy CONNECT 127.0.0.1:" + std::to_string(secure.port()) + " auth=pu:pp\n"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.via);
    Compiled c(CountReport(k.target->url("/people")));
    ASSERT_TRUE(c) << Ascii(c.error);
    RPWSConnection connection{nullptr,
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              u"127.0.0.1",
                              static_cast<std::uint16_t>(proxy.port()),
                              u"pu",
                              u"pp",
                              0,
                              0,
                              10,
                              0};
    ASSERT_EQ(rpWSSetConnection(c.r, &connection), 0);
    EXPECT_EQ(tblRetrieve(c.r, nullptr, 0), 1) << LastBox();
    EXPECT_EQ(Rows(c.r), "42;");
    EXPECT_EQ(proxy.TakeCalls(), k.via);
    EXPECT_EQ(k.target->TakeCalls(), "GetCount\n");
  }
  // A proxy server that is not there fails the call.
  Compiled c(CountReport(service.url("/people")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPWSConnection nowhere{nullptr, 0,       nullptr, nullptr, nullptr, nullptr, nullptr, u"127.0.0.1",
                         9,       nullptr, nullptr, 0,       0,       10,      0};
  ASSERT_EQ(rpWSSetConnection(c.r, &nowhere), 0);
  boxes.clear();
  EXPECT_EQ(tblRetrieve(c.r, nullptr, 0), -1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"Error message: Cannot connect to 127.0.0.1:9: Connection refused"), std::u16string::npos)
      << LastBox();
  EXPECT_EQ(service.TakeCalls(), "");
}

// Proxies are made in the current folder.
class WebServiceProxy : public WebServiceCall {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    previousFolder_ = kvp::file::current_directory();
    const std::optional<std::u16string> folder = kvp::file::from_host_path(service.folder());
    ASSERT_TRUE(folder && kvp::file::set_current_directory(*folder));
  }
  void TearDown() override {
    kvp::file::set_current_directory(previousFolder_);
    ServiceTest::TearDown();
  }
  std::u16string WithDescription(const std::string& wsdl) {
    return Def(u"table(" + kPerson +
               u" webservice=(assembly=\"people.dll\" namespace=\"People\" classname=\"PeopleSoap\" "
               u"method=\"GetPeople\" methoddefinition=\"\" wsdl=\"" +
               Wide(wsdl) + u"\" resultsetparm=-1))");
  }
  std::u16string previousFolder_;
};

TEST_F(WebServiceProxy, ACompileWritesTheProxyWhoseDefinitionsRetrieve) {
  Compiled c(WithDescription(service.url("/people?wsdl")));
  ASSERT_TRUE(c) << Ascii(c.error);
  EXPECT_EQ(c.error, u"");
  std::ifstream in(service.folder() + "/people.dll.wsproxy");
  ASSERT_TRUE(in);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string people =
      "definition <method name='GetPeople' ns='http://ws.example/people' "
      "action='http://ws.example/people/GetPeople' url='" +
      service.url("/people") +
      "'><param name='n' type='System.Int32'><param name='big' type='System.Int64'>"
      "<return name='GetPeopleResult' type='People.Person[]' ArrayDim='1'>"
      "<struct name='Person' fields='System.String name,System.Int32 age'></method>";
  const std::vector<std::string> expected = {
      "proxy People",
      "wsdl " + service.url("/people?wsdl"),
      "endpoint " + service.url("/people"),
      "namespace http://ws.example/people",
      "method GetPeople",
      people,
      "structure Person(System.String name,System.Int32 age",
      "method GetNames",
      "definition <method name='GetNames' ns='http://ws.example/people' action='http://ws.example/people/GetNames' "
      "url='" +
          service.url("/people") +
          "'><return name='GetNamesResult' type='System.String[]' ArrayDim='1'>"
          "</method>"};
  EXPECT_EQ(lines, expected);
  // The generated definition calls the service.
  const std::string definition = people.substr(11);
  Compiled generated(Def(u"table(" + kPerson +
                         u" arguments=((\"n\", number),(\"big\", decimal)) webservice=(assembly=\"people.dll\" "
                         u"namespace=\"People\" classname=\"PeopleSoap\" method=\"GetPeople\" methoddefinition=\"" +
                         Wide(definition) +
                         u"\" structurename=\"Person(System.String name,System.Int32 age\" "
                         u"inputparms=\"System.Int32:n,System.Int64:big\" resultsetparm=-1))"));
  ASSERT_TRUE(generated) << Ascii(generated.error);
  EXPECT_EQ(Retrieve(generated.r), 3) << LastBox();
  EXPECT_EQ(Rows(generated.r), "Ann 31;Bo 42;Cy 50;");
}

TEST_F(WebServiceProxy, ADescriptionThatCannotBeReadLeavesTheLibrarysError) {
  const struct {
    std::string wsdl, error;
  } cases[] = {
      {service.url("/gone.wsdl"), "HTTP 404 Not Found for " + service.url("/gone.wsdl")},
      {"file:///nonexistent/people.wsdl", "Cannot read file:///nonexistent/people.wsdl: No such file or directory"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.wsdl);
    // The compile itself goes on.
    char16_t buffer[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(WithDescription(k.wsdl).c_str(), buffer, nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Ascii(buffer), k.error);
    delete r->report;
    rpDestroyTableBuffers(r);
    kvstg_end(r->storage);
    EXPECT_FALSE(std::filesystem::exists(service.folder() + "/people.dll.wsproxy"));
  }
}

TEST_F(WebServiceProxy, TheUpdateMethodsServicesFollowUntilOneFails) {
  const std::string good = service.url("/people?wsdl"), bad = service.url("/gone.wsdl");
  const struct {
    std::string what, source, update;
    const char* library;     // the proxy library loaded in place of the one beside the engine
    std::vector<bool> made;  // people.dll.wsproxy, updates.dll.wsproxy
    std::string error;
  } cases[] = {
      {"both read", good, good, nullptr, {true, true}, ""},
      {"the source's fails", bad, good, nullptr, {false, false}, "HTTP 404 Not Found for " + bad},
      {"the update's fails", good, bad, nullptr, {true, false}, "HTTP 404 Not Found for " + bad},
      {"no library",
       good,
       good,
       "/nonexistent/libnone.so",
       {false, false},
       "The proxy-generation library kvNetWSDL120.dll cannot be loaded"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.library) kvp::dl::set_library_double(u"kvNetWSDL120.dll", std::string(k.library));
    const std::u16string text = WithDescription(k.source).insert(
        WithDescription(k.source).rfind(u')'),
        u" update.type=WS update.webservice=(assembly=\"updates.dll\" namespace=\"People\" classname=\"PeopleSoap\" "
        u"method=\"PutPerson\" methoddefinition=\"\" wsdl=\"" +
            Wide(k.update) + u"\")");
    char16_t buffer[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(text.c_str(), buffer, nullptr, 0);
    kvp::dl::clear_library_doubles();
    ASSERT_NE(r, nullptr) << Ascii(buffer);
    EXPECT_EQ(Ascii(buffer), k.error);
    delete r->report;
    rpDestroyTableBuffers(r);
    kvstg_end(r->storage);
    const std::vector<bool> made = {std::filesystem::remove(service.folder() + "/people.dll.wsproxy"),
                                    std::filesystem::remove(service.folder() + "/updates.dll.wsproxy")};
    EXPECT_EQ(made, k.made);
  }
}

}  // namespace
