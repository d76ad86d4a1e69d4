// The payment operations as shipped (libtillbridge.so) against the local
// payment service: routing, request members as the service received them,
// the copy rules into sentinel-filled buffers, hostile and broken replies,
// peers that must be refused, settings, and calls from many threads.
#include "payment/tillbridge.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "payment/testing/payment_service.h"

// The REST library's worker threads keep OpenSSL's per-thread state until
// they end, which they do not before the process does.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

// The threads that shut a socket down while a test watches, recorded in
// front of the system's call: the REST library shuts a request's connection
// down when it ends the request.
namespace {
std::atomic<bool> g_watch_shutdowns{false};
std::mutex g_shutdowns_lock;
std::vector<std::thread::id> g_shutdown_threads;
}  // namespace

extern "C" __attribute__((visibility("default"))) int shutdown(int fd, int how) {
  using Call = int (*)(int, int);
  static const Call next = reinterpret_cast<Call>(dlsym(RTLD_NEXT, "shutdown"));
  if (g_watch_shutdowns) {
    const std::lock_guard<std::mutex> hold(g_shutdowns_lock);
    g_shutdown_threads.push_back(std::this_thread::get_id());
  }
  return next(fd, how);
}

namespace {

using tbtest::Reply;
using tbtest::Service;
namespace json = web::json;

// A TCP port of the system's choice on 127.0.0.1, and the same port on ::1
// where the system has it, bound and not listening while this lives: a
// connect to either is refused.
class HeldPort {
 public:
  HeldPort() {
    v4_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (v4_ < 0 || ::bind(v4_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(v4_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
    v6_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 b{};
    b.sin6_family = AF_INET6;
    b.sin6_addr = in6addr_loopback;
    b.sin6_port = a.sin_port;
    if (v6_ >= 0) ::bind(v6_, reinterpret_cast<sockaddr*>(&b), sizeof b);
  }
  ~HeldPort() {
    if (v4_ >= 0) ::close(v4_);
    if (v6_ >= 0) ::close(v6_);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return port_; }

 private:
  int v4_ = -1, v6_ = -1;
  int port_ = 0;
};

constexpr std::int32_t kText = TILLBRIDGE_TEXT_CAPACITY;
constexpr std::int32_t kReport = TILLBRIDGE_REPORT_CAPACITY;
constexpr std::int32_t kIntSentinel = 0x5A5A5A5A;
constexpr double kRealSentinel = -12345.5;

// Output storage filled with a sentinel, with room past the capacity to show
// a write beyond it.
template <typename C, std::int32_t N>
struct Buf {
  C b[N + 16];
  Buf() { std::fill(std::begin(b), std::end(b), C('~')); }
  bool untouched() const {
    return std::all_of(std::begin(b), std::end(b), [](C c) { return c == C('~'); });
  }
  // The text up to its terminator; "<unterminated>" when none within N.
  std::basic_string<C> text() const {
    for (std::int32_t i = 0; i < N; ++i)
      if (b[i] == C(0)) return std::basic_string<C>(b, b + i);
    std::basic_string<C> marker;
    for (char c : std::string("<unterminated>")) marker += C(c);
    return marker;
  }
  bool tail_untouched() const {
    return std::all_of(b + N, b + N + 16, [](C c) { return c == C('~'); });
  }
};
using Narrow = Buf<char, kText>;
using Wide = Buf<char16_t, kText>;
struct Int {
  std::int32_t v = kIntSentinel;
  bool untouched() const { return v == kIntSentinel; }
};
struct Real {
  double v = kRealSentinel;
  bool untouched() const { return v == kRealSentinel; }
};
struct Flag {
  bool v;
  Flag() { std::memset(&v, 0x7E, 1); }
  int byte() const {
    unsigned char c;
    std::memcpy(&c, &v, 1);
    return c;
  }
  bool untouched() const { return byte() == 0x7E; }
};

std::u16string u16(const std::string& s) { return utility::conversions::utf8_to_utf16(s); }

// ChargeSimple's and ChargeSimpleLumo's outputs, in parameter order.
struct ChargeOut {
  Narrow addData; Real amount; Int approvalBy; Narrow approvalReason; Narrow authNum; Int cardLabel; Wide cardName;
  Narrow cardNum; Int cardProducer; Narrow clubCode; Int cochavAmount; Int code; Int creditTerms; Int currency;
  Narrow customerTransactionId; Int defrayelCompany; Wide errorMessage; Narrow expDateMMYY; Narrow extraInformation;
  Narrow fileNum; Real firstAmount; Int foreignSign; Real nonFirstAmount; Int numOfPayment; Int paramJ;
  Int registerNum; Int serialNum; Narrow solekSapak; Int status; Wide terminalName; Narrow terminalNum; Narrow token;
  Int transactionType; Narrow version; Wide uniqueNum; Buf<char, TILLBRIDGE_DATE_CAPACITY> date;
};
#define CHARGE_OUTS(o)                                                                                            \
  o.addData.b, &o.amount.v, &o.approvalBy.v, o.approvalReason.b, o.authNum.b, &o.cardLabel.v, o.cardName.b,      \
      o.cardNum.b, &o.cardProducer.v, o.clubCode.b, &o.cochavAmount.v, &o.code.v, &o.creditTerms.v,              \
      &o.currency.v, o.customerTransactionId.b, &o.defrayelCompany.v, o.errorMessage.b, o.expDateMMYY.b,         \
      o.extraInformation.b, o.fileNum.b, &o.firstAmount.v, &o.foreignSign.v, &o.nonFirstAmount.v,                \
      &o.numOfPayment.v, &o.paramJ.v, &o.registerNum.v, &o.serialNum.v, o.solekSapak.b, &o.status.v,             \
      o.terminalName.b, o.terminalNum.b, o.token.b, &o.transactionType.v, o.version.b, o.uniqueNum.b, o.date.b

struct ChargeIn {
  const char* authNum = nullptr; const char* cardNum = nullptr; std::int32_t createToken = 0;
  std::int32_t creditTerms = 0; std::int32_t currency = 0; const char* cvv2 = nullptr;
  const char* expiry = nullptr; double firstAmount = 0; const char* id = nullptr; std::int32_t numOfPayment = 0;
  std::int32_t paramJ = 0; const char* token = nullptr; const char* track2 = "T2"; std::int32_t transactionType = 0;
  const char* cashcrateToken = "CT"; double amount = 10.5; const char16_t* uniqueNum = nullptr;
};

std::int32_t charge_simple(std::int32_t test, const ChargeIn& in, ChargeOut& o) {
  return ChargeSimple(test, in.authNum, in.cardNum, in.createToken, in.creditTerms, in.currency, in.cvv2, in.expiry,
                      in.firstAmount, in.id, in.numOfPayment, in.paramJ, in.token, in.track2, in.transactionType,
                      in.cashcrateToken, in.amount, in.uniqueNum, CHARGE_OUTS(o));
}

std::int32_t charge_simple_lumo(std::int32_t test, std::int32_t commission, const ChargeIn& in, ChargeOut& o) {
  return ChargeSimpleLumo(test, "lumo-user", "lumo-secret", commission, in.authNum, in.cardNum, in.createToken,
                          in.creditTerms, in.currency, in.cvv2, in.expiry, in.firstAmount, in.id, in.numOfPayment,
                          in.paramJ, in.token, in.track2, in.transactionType, in.cashcrateToken, in.amount,
                          in.uniqueNum, CHARGE_OUTS(o));
}

// TransactionDetails' outputs, in parameter order.
struct DetailsOut {
  Narrow addData; Real amount; Int approvalBy; Narrow approvalReason; Narrow authNum; Int cardLabel; Wide cardName;
  Narrow cardNum; Int cardProducer; Narrow clubCode; Int cochavAmount; Int code; Int creditTerms; Int currency;
  Int defrayelCompany; Narrow cardDueDate; Narrow extraInformation; Narrow fileNum; Real firstAmount;
  Int foreignSign; Real nonFirstAmount; Int numOfPayment; Int paramJ; Int registerNum; Int serialNum;
  Narrow solekSapak; Int status; Wide terminalName; Narrow terminalNum; Narrow token; Real transactionAmount;
  Narrow transactionCurrency; Buf<char, TILLBRIDGE_DATE_CAPACITY> date; Int transactionType; Narrow version;
  Wide uniqNum;
};

std::int32_t transaction_details(std::int32_t test, DetailsOut& o) {
  return TransactionDetails(test, "CTI-1", o.addData.b, &o.amount.v, &o.approvalBy.v, o.approvalReason.b,
                            o.authNum.b, &o.cardLabel.v, o.cardName.b, o.cardNum.b, &o.cardProducer.v, o.clubCode.b,
                            &o.cochavAmount.v, &o.code.v, &o.creditTerms.v, &o.currency.v, &o.defrayelCompany.v,
                            o.cardDueDate.b, o.extraInformation.b, o.fileNum.b, &o.firstAmount.v, &o.foreignSign.v,
                            &o.nonFirstAmount.v, &o.numOfPayment.v, &o.paramJ.v, &o.registerNum.v, &o.serialNum.v,
                            o.solekSapak.b, &o.status.v, o.terminalName.b, o.terminalNum.b, o.token.b,
                            &o.transactionAmount.v, o.transactionCurrency.b, o.date.b, &o.transactionType.v,
                            o.version.b, o.uniqNum.b);
}

struct TerminalOut {
  Wide name; Narrow num, status, endDate, version, isracardSapak, isracardTel, calSapak, calTel, dinersSapak,
      dinersTel, amexSapak, amexTel, leumiSapak, leumiTel;
  Flag casablanca;
  Narrow creditTerms, currencies;
  bool untouched() const {
    for (const Narrow* n : {&num, &status, &endDate, &version, &isracardSapak, &isracardTel, &calSapak, &calTel,
                            &dinersSapak, &dinersTel, &amexSapak, &amexTel, &leumiSapak, &leumiTel, &creditTerms,
                            &currencies})
      if (!n->untouched()) return false;
    return name.untouched() && casablanca.untouched();
  }
};

std::int32_t check_terminal(std::int32_t test, TerminalOut& o, const char* token = "CT") {
  return CheckTerminalStatus(test, token, o.name.b, o.num.b, o.status.b, o.endDate.b, o.version.b,
                             o.isracardSapak.b, o.isracardTel.b, o.calSapak.b, o.calTel.b, o.dinersSapak.b,
                             o.dinersTel.b, o.amexSapak.b, o.amexTel.b, o.leumiSapak.b, o.leumiTel.b, &o.casablanca.v,
                             o.creditTerms.b, o.currencies.b);
}

json::value parse(const std::string& text) { return json::value::parse(text); }

json::value charge_reply() {
  return parse(R"({"TransactionDatetime":"/Date(1420070400000+0000)/","AddData":"ad","ApprovalReason":"ok",
    "AuthNum":"A1","CardNum":"4580","ClubCode":"cc","ExpDate_MMYY":"1230","ExtraInformation":"ex","FileNum":"f7",
    "CustomerTransactionId":"cti","SolekSapak":"ss","TerminalNum":"0880","Token":"tk","Version":"3.1",
    "Amount":10.5,"FirstAmount":2.25,"NonFirstAmount":-1.5,"ApprovalBy":1,"CardLabel":2,"CardProducer":3,
    "CochavAmount":4,"Code":5,"CreditTerms":6,"Currency":7,"DefrayelCompany":8,"ForeignSign":9,"NumOfPayment":10,
    "ParamJ":11,"RegisterNum":12,"SerialNum":13,"Status":0,"TransactionType":14,"UniqueNum":"u-1",
    "TerminalName":"Kiosk","CardName":"Visa","ErrorMessage":null})");
}

json::value details_reply() {
  return parse(R"({"AddData":"ad","ApprovalReason":"ok","AuthNum":"A1","CardNum":"4580","ClubCode":"cc",
    "CardDueDateMMYY":"1230","ExtraInformation":"ex","FileNum":"f7","SolekSapak":"ss","TerminalNum":"0880",
    "Token":"tk","Version":"3.1","TransactionDateTime":"/Date(1420070400000+0000)/","TransactionCurrency":"ILS",
    "Amount":10.5,"FirstAmount":2.25,"NonFirstAmount":-1.5,"TransactionAmount":10.5,"ApprovalBy":1,"CardLabel":2,
    "CardProducer":3,"CochavAmount":4,"Code":5,"CreditTerms":6,"Currency":7,"DefrayelCompany":8,"ForeignSign":9,
    "NumOfPayment":10,"ParamJ":11,"RegisterNum":12,"SerialNum":13,"Status":0,"TransactionType":14,"UniqNum":"u-1",
    "TerminalName":"Kiosk","CardName":"Visa"})");
}

json::value terminal_reply(const std::string& version = "5", const std::string& status = "3") {
  return parse(R"({"Status":)" + status + R"(,"CasablancaVersion":)" + version +
               R"(,"TerminalName":"Kiosk","CreditTerms":"1,2","Currencies":"ILS","Version":"v2","AmexSapak":"as",
    "AmexTel":"at","CalSapak":"cs","CalTel":"ct","DinersSapak":"ds","DinersTel":"dt","IsracardSapak":"is",
    "IsracardTel":"it","LeumiSapak":"ls","LeumiTel":"lt","TerminalEndDate":"2030-01-01","TerminalNum":"0880",
    "TerminalStatus":"active"})");
}

// A terminal status whose name runs 64 MB, far past the body limit, sent
// with its length or without one.
Reply oversized_terminal_reply(bool length) {
  Reply r;
  r.prefix = R"({"Status":1,"CasablancaVersion":5,"TerminalName":")";
  r.unit = "x";
  r.count = 64 * 1024 * 1024;
  r.suffix = "\"}";
  r.no_length = !length;
  return r;
}

const char* const kCard = "/API/BrennetRestAPIService.svc/";
const char* const kTillcard = "/API/TillcardRestApiService.svc/";
const char* const kOffice = "/api/BrennetRestAPIService.svc/";

// Two services, production and test. The card-data host is reached as
// "localhost", the back-office host as "127.0.0.1", so that the Host header
// tells the two bases apart.
class Payment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tbtest::trust_test_authority();
    setenv("TZ", "UTC", 1);
    tzset();
    production_ = new Service;
    test_ = new Service;
    use_hosts(*production_, *test_);
  }
  static void TearDownTestSuite() {
    delete production_;
    delete test_;
  }
  void SetUp() override {
    unsetenv("TILLBRIDGE_TIMEOUT_SECONDS");
    use_hosts(*production_, *test_);
    production_->clear_log();
    test_->clear_log();
    production_->clear_replies();
    test_->clear_replies();
  }
  static void use_hosts(const Service& p, const Service& t) {
    setenv("TILLBRIDGE_CARDDATA", p.host("localhost").c_str(), 1);
    setenv("TILLBRIDGE_BACKOFFICE", p.host("127.0.0.1").c_str(), 1);
    setenv("TILLBRIDGE_CARDDATA_TEST", t.host("localhost").c_str(), 1);
    setenv("TILLBRIDGE_BACKOFFICE_TEST", t.host("127.0.0.1").c_str(), 1);
  }
  // The members of the only request the production service received, as
  // [key, value] pairs in the order sent.
  static std::string sent_members() {
    const auto log = production_->log();
    if (log.size() != 1) return "<" + std::to_string(log.size()) + " requests>";
    return log[0].at("members").serialize();
  }
  static std::string normal(const std::string& pairs) { return parse(pairs).serialize(); }

  static Service* production_;
  static Service* test_;
};
Service* Payment::production_ = nullptr;
Service* Payment::test_ = nullptr;

struct Route {
  const char* name;
  std::string path;  // base path + operation path
  const char* host;  // "localhost" (card-data) or "127.0.0.1" (back-office)
  json::value reply;
  std::function<std::int32_t(std::int32_t)> call;
  std::int32_t result;
};

TEST_F(Payment, EveryOperationGoesToItsBaseAndPathOnTheHostTheTestSwitchChooses) {
  const std::vector<Route> routes = {
      {"Charge", std::string(kCard) + "Charge", "localhost",
       parse(R"({"Status":0,"Token":"t","IntOt":"i","CustomerTransactionId":"c","TerminalName":"n",
                 "TerminalNum":"1","Version":"v","SolekSapak":"s"})"),
       [](std::int32_t t) {
         Narrow a, b, c, d, e;
         Wide w1, w2;
         Int s;
         return Charge(t, nullptr, nullptr, "CT", "T2", nullptr, "10.00", nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.b, w1.b,
                       b.b, &s.v, w2.b, c.b, d.b, e.b);
       },
       0},
      {"ChargeSimple", std::string(kTillcard) + "ChargeSimple/Full", "localhost", charge_reply(),
       [](std::int32_t t) {
         auto o = std::make_unique<ChargeOut>();
         return charge_simple(t, ChargeIn{}, *o);
       },
       0},
      {"ChargeSimpleLumo", std::string(kTillcard) + "ChargeSimpleLumo/Full", "localhost", charge_reply(),
       [](std::int32_t t) {
         auto o = std::make_unique<ChargeOut>();
         return charge_simple_lumo(t, 1, ChargeIn{}, *o);
       },
       0},
      {"CheckTerminalStatus", std::string(kCard) + "CheckTerminalStatus", "localhost", terminal_reply(),
       [](std::int32_t t) {
         auto o = std::make_unique<TerminalOut>();
         return check_terminal(t, *o);
       },
       3},
      {"GetTokenDetails", std::string(kCard) + "GetTokenDetails", "localhost",
       parse(R"({"CardholderName":"N","CardNumber":"4580","CardholderId":"1","CardDueDate":"1230"})"),
       [](std::int32_t t) {
         Wide n;
         Narrow a, b, c;
         return GetTokenDetails(t, "CT", "TK", n.b, a.b, b.b, c.b);
       },
       0},
      {"TillcardDetails", std::string(kOffice) + "TerminalDetails", "127.0.0.1",
       parse(R"({"HasTokenization":true,"LumoCommissionOnBusiness":false,"IsLumo":true,"Status":2,
                 "LumoPassword":"p","LumoUsername":"u"})"),
       [](std::int32_t t) {
         Flag a, b, c;
         Narrow u, p;
         return TillcardDetails(t, "CT", &a.v, &b.v, u.b, p.b, &c.v);
       },
       2},
      {"CalculateCommission", std::string(kCard) + "LumoCalculateCommission", "localhost",
       parse(R"({"Commission":1.5,"Status":0})"),
       [](std::int32_t t) {
         Real c;
         Int s;
         return CalculateCommission(t, 100, 3, 1, "u", "p", &c.v, &s.v);
       },
       0},
      {"AuthenticateUser", std::string(kOffice) + "AuthenticateUser", "127.0.0.1",
       parse(R"({"Cashcratees":"a,b"})"),
       [](std::int32_t t) {
         Wide w;
         return AuthenticateUser(t, "user", "secret", w.b);
       },
       0},
      {"DepositTransactions", std::string(kCard) + "DepositCashcrate", "localhost",
       parse(R"({"Status":0,"Id":"D1"})"),
       [](std::int32_t t) {
         Narrow id;
         Int s;
         return DepositTransactions(t, "CT", id.b, &s.v);
       },
       0},
      {"DepositList", std::string(kOffice) + "DepositList", "127.0.0.1", parse(R"({"Report":"r"})"),
       [](std::int32_t t) {
         auto r = std::make_unique<Buf<char, kReport>>();
         return DepositList(t, "CT", r->b);
       },
       0},
      {"TransactionList", std::string(kOffice) + "TransactionList", "127.0.0.1", parse(R"({"Report":"r"})"),
       [](std::int32_t t) {
         auto r = std::make_unique<Buf<char16_t, kReport>>();
         return TransactionList(t, "CT", r->b);
       },
       0},
      {"DepositDetails", std::string(kOffice) + "DepositDetails", "127.0.0.1", parse(R"({"Details":"d"})"),
       [](std::int32_t t) {
         auto r = std::make_unique<Buf<char16_t, kReport>>();
         return DepositDetails(t, "D1", r->b);
       },
       0},
      {"TransactionDetails", std::string(kTillcard) + "GetTransactionDetails/Full", "localhost", details_reply(),
       [](std::int32_t t) {
         auto o = std::make_unique<DetailsOut>();
         return transaction_details(t, *o);
       },
       0},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.name);
    production_->reply(r.path, r.reply.serialize());
    test_->reply(r.path, r.reply.serialize());
    // The test switch is read by its low byte: 0x100 is false.
    for (std::int32_t test : {0, 0x100, 1, 0x7F01}) {
      production_->clear_log();
      test_->clear_log();
      EXPECT_EQ(r.call(test), r.result) << "test switch " << test;
      const bool to_test = (test & 0xFF) != 0;
      const auto hit = (to_test ? test_ : production_)->log();
      EXPECT_TRUE((to_test ? production_ : test_)->log().empty());
      ASSERT_EQ(hit.size(), 1u);
      EXPECT_EQ(hit[0].at("method").as_string(), "POST");
      EXPECT_EQ(hit[0].at("path").as_string(), r.path);
      EXPECT_EQ(hit[0].at("host").as_string(), (to_test ? test_ : production_)->host(r.host));
      EXPECT_EQ(hit[0].at("content_type").as_string(), "application/json");
    }
  }
}

TEST_F(Payment, RequestMembersFollowTheirPresenceRulesInTheOrderListed) {
  production_->reply("*", charge_reply().serialize());
  production_->reply(std::string(kCard) + "LumoCalculateCommission", R"({"Commission":0,"Status":0})");
  production_->reply(std::string(kCard) + "Charge",
                     R"({"Status":0,"Token":"t","IntOt":"i","CustomerTransactionId":"c","TerminalName":"n",
                        "TerminalNum":"1","Version":"v","SolekSapak":"s"})");
  struct Case {
    const char* what;
    std::function<std::int32_t()> call;
    const char* members;
  };
  const std::vector<Case> cases = {
      {"zeros are absent, amount and the constant are always there, an empty text is sent",
       [] {
         ChargeIn in;
         in.amount = 0.0;
         in.authNum = "";
         in.firstAmount = -0.0;
         in.uniqueNum = u"ünï";
         auto o = std::make_unique<ChargeOut>();
         return charge_simple(0, in, *o);
       },
       R"([["CashcrateToken","CT"],["Amount",0],["PreventDuplicates",true],["Track2","T2"],["AuthNum",""],
           ["UniqueNum","ünï"]])"},
      {"negative numbers are sent, card number wins over the token",
       [] {
         ChargeIn in;
         in.cardNum = "4580";
         in.expiry = "3012";
         in.token = "TK";
         in.createToken = 0x201;
         in.creditTerms = -5;
         in.currency = 1;
         in.cvv2 = "123";
         in.firstAmount = -2.5;
         in.id = "ID";
         in.numOfPayment = 3;
         in.paramJ = 4;
         in.transactionType = -1;
         in.amount = -7.25;
         auto o = std::make_unique<ChargeOut>();
         return charge_simple(0, in, *o);
       },
       R"([["CashcrateToken","CT"],["Amount",-7.25],["PreventDuplicates",true],["CardNum","4580"],
           ["ExpDate_YYMM","3012"],["CreateToken",true],["CreditTerms",-5],["Currency",1],["Cvv2","123"],
           ["FirstAmount",-2.5],["Id","ID"],["NumOfPayment",3],["ParamJ",4],["TransactionType",-1]])"},
      {"a flag whose low byte is zero is false",
       [] {
         ChargeIn in;
         in.token = "TK";
         in.createToken = 0x100;
         auto o = std::make_unique<ChargeOut>();
         return charge_simple(0, in, *o);
       },
       R"([["CashcrateToken","CT"],["Amount",10.5],["PreventDuplicates",true],["Token","TK"]])"},
      {"the Lumo charge sends its flag even when false, and the unique number last",
       [] {
         ChargeIn in;
         in.token = "TK";
         in.uniqueNum = u"U";
         in.currency = 2;
         auto o = std::make_unique<ChargeOut>();
         return charge_simple_lumo(0, 0, in, *o);
       },
       R"([["CashcrateToken","CT"],["Amount",10.5],["PreventDuplicates",true],["LumoUsername","lumo-user"],
           ["LumoPassword","lumo-secret"],["LumoCommissionOnBusiness",false],["Token","TK"],["Currency",2],
           ["UniqueNum","U"]])"},
      {"Charge sends every member as a text, card number and expiry in place of the token",
       [] {
         Narrow a, b, c, d, e;
         Wide w1, w2;
         Int s;
         return Charge(0, "4580", "3012", "CT", "T2", "TK", "0", nullptr, "", nullptr, nullptr, nullptr, "0",
                       nullptr, nullptr, "3", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, "01", nullptr, "123456", a.b, w1.b, b.b, &s.v, w2.b, c.b,
                       d.b, e.b);
       },
       R"([["CashcrateToken","CT"],["Amount","0"],["CardNum","4580"],["ExpDate_YYMM","3012"],["AuthNum",""],
           ["CochavAmount","0"],["CreditTerms","3"],["TransactionType","01"],
           ["UniqueTransactionNumber_SixDigits","123456"]])"},
      {"Charge without card number or token sends the track",
       [] {
         Narrow a, b, c, d, e;
         Wide w1, w2;
         Int s;
         return Charge(0, nullptr, nullptr, "CT", "T2", nullptr, "1.00", nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.b, w1.b,
                       b.b, &s.v, w2.b, c.b, d.b, e.b);
       },
       R"([["CashcrateToken","CT"],["Amount","1.00"],["Track2","T2"]])"},
      {"the commission request always sends amount and payments",
       [] {
         Real c;
         Int s;
         return CalculateCommission(0, 0.0, 0, 0, "u", "p", &c.v, &s.v);
       },
       R"([["LumoPassword","p"],["LumoUsername","u"],["Amount",0],["NumOfPayments",0],
           ["LumoCommissionOnBusiness",false]])"},
      {"the terminal status request names the terminal in lower case",
       [] {
         auto o = std::make_unique<TerminalOut>();
         return check_terminal(0, *o, "CT9");
       },
       R"([["cashcrateToken","CT9"]])"},
  };
  production_->reply(std::string(kCard) + "CheckTerminalStatus", terminal_reply().serialize());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    production_->clear_log();
    EXPECT_GE(c.call(), 0);
    EXPECT_EQ(sent_members(), normal(c.members));
  }
}

TEST_F(Payment, ArgumentsThatCannotBeSentFailBeforeAnythingIsSent) {
  production_->reply("*", charge_reply().serialize());
  struct Case {
    const char* what;
    std::function<void(ChargeIn&)> change;
  };
  const std::vector<Case> cases = {
      {"null required text", [](ChargeIn& in) { in.cashcrateToken = nullptr; }},
      {"card number without expiry", [](ChargeIn& in) { in.cardNum = "4580"; }},
      {"neither card, token nor track", [](ChargeIn& in) { in.track2 = nullptr; }},
      {"invalid UTF-8", [](ChargeIn& in) { in.authNum = "\xC3\x28"; }},
      {"overlong UTF-8", [](ChargeIn& in) { in.id = "\xC0\xAF"; }},
      {"unpaired surrogate", [](ChargeIn& in) { in.uniqueNum = u"a\xD800"; }},
      {"NaN amount", [](ChargeIn& in) { in.amount = std::nan(""); }},
      {"infinite first amount", [](ChargeIn& in) { in.firstAmount = INFINITY; }},
      {"NaN that would be left out as zero", [](ChargeIn& in) { in.firstAmount = -std::nan(""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChargeIn in;
    c.change(in);
    auto o = std::make_unique<ChargeOut>();
    EXPECT_EQ(charge_simple(0, in, *o), -1);
    EXPECT_TRUE(o->date.untouched());
  }
  EXPECT_TRUE(production_->log().empty());

  // No host set: nothing is sent.
  unsetenv("TILLBRIDGE_BACKOFFICE_TEST");
  Buf<char, kReport>* r = new Buf<char, kReport>;
  EXPECT_EQ(DepositList(1, "CT", r->b), -1);
  setenv("TILLBRIDGE_BACKOFFICE", "bad host/name", 1);
  EXPECT_EQ(DepositList(0, "CT", r->b), -1);
  EXPECT_TRUE(r->untouched());
  delete r;
  EXPECT_TRUE(production_->log().empty());
  EXPECT_TRUE(test_->log().empty());
}

TEST_F(Payment, AChargeCopiesEveryMemberAndStopsAtTheFirstThatFails) {
  const std::string path = std::string(kTillcard) + "ChargeSimple/Full";
  production_->reply(path, charge_reply().serialize());
  auto o = std::make_unique<ChargeOut>();
  ASSERT_EQ(charge_simple(0, ChargeIn{}, *o), 0);
  EXPECT_EQ(o->date.text(), "01/01/2015 00:00:00");
  EXPECT_EQ(o->addData.text(), "ad");
  EXPECT_EQ(o->expDateMMYY.text(), "1230");
  EXPECT_EQ(o->version.text(), "3.1");
  EXPECT_EQ(o->amount.v, 10.5);
  EXPECT_EQ(o->nonFirstAmount.v, -1.5);
  EXPECT_EQ(o->transactionType.v, 14);
  EXPECT_EQ(o->status.v, 0);
  EXPECT_EQ(o->uniqueNum.text(), u"u-1");
  EXPECT_EQ(o->cardName.text(), u"Visa");
  EXPECT_EQ(o->errorMessage.text(), u"");  // JSON null
  EXPECT_TRUE(o->date.tail_untouched());

  // "Code" null: the date, the narrow texts, the reals and the integers
  // before it are written, the rest is untouched.
  json::value reply = charge_reply();
  reply["Code"] = json::value::null();
  production_->reply(path, reply.serialize());
  o = std::make_unique<ChargeOut>();
  EXPECT_EQ(charge_simple(0, ChargeIn{}, *o), -1);
  EXPECT_EQ(o->date.text(), "01/01/2015 00:00:00");
  for (const Narrow* n : {&o->addData, &o->approvalReason, &o->authNum, &o->cardNum, &o->clubCode, &o->expDateMMYY,
                          &o->extraInformation, &o->fileNum, &o->customerTransactionId, &o->solekSapak,
                          &o->terminalNum, &o->token, &o->version})
    EXPECT_FALSE(n->untouched());
  EXPECT_EQ(o->firstAmount.v, 2.25);
  EXPECT_EQ(o->cochavAmount.v, 4);
  EXPECT_EQ(o->approvalBy.v, 1);
  for (const Int* i : {&o->code, &o->creditTerms, &o->currency, &o->defrayelCompany, &o->foreignSign,
                       &o->numOfPayment, &o->paramJ, &o->registerNum, &o->serialNum, &o->status,
                       &o->transactionType})
    EXPECT_TRUE(i->untouched());
  for (const Wide* w : {&o->uniqueNum, &o->terminalName, &o->cardName, &o->errorMessage}) EXPECT_TRUE(w->untouched());
}

TEST_F(Payment, NumbersFollowTheIntegerAndRealRules) {
  const std::string path = std::string(kCard) + "DepositCashcrate";
  struct Case {
    const char* status;
    std::int32_t result;
    std::int32_t value;
  };
  const Case cases[] = {{"0", 0, 0},           {"-3", 0, -3},      {"7.0", 0, 7},          {"2147483647", 0, INT32_MAX},
                        {"3.5", -1, kIntSentinel}, {"3000000000", -1, kIntSentinel}, {"1e400", -1, kIntSentinel},
                        {"\"7\"", -1, kIntSentinel}, {"null", -1, kIntSentinel}, {"true", -1, kIntSentinel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    production_->reply(path, std::string(R"({"Id":"D1","Status":)") + c.status + "}");
    Narrow id;
    Int s;
    EXPECT_EQ(DepositTransactions(0, "CT", id.b, &s.v), c.result);
    EXPECT_EQ(s.v, c.value);
    EXPECT_EQ(id.untouched(), c.result != 0);
  }
  // "Id" null fails after the status is written.
  production_->reply(path, R"({"Id":null,"Status":4})");
  Narrow id;
  Int s;
  EXPECT_EQ(DepositTransactions(0, "CT", id.b, &s.v), -1);
  EXPECT_EQ(s.v, 4);
  EXPECT_TRUE(id.untouched());

  // A real must be a number that a double holds; null fails, an integer is
  // fine.
  const std::string commission = std::string(kCard) + "LumoCalculateCommission";
  for (const auto& [value, result] : std::vector<std::pair<std::string, std::int32_t>>{
           {"2", 0}, {"-0.25", 0}, {"null", -1}, {"\"1.5\"", -1}, {"1e400", -1}, {"-1e400", -1}}) {
    SCOPED_TRACE(value);
    production_->reply(commission, R"({"Status":0,"Commission":)" + value + "}");
    Real c;
    Int st;
    EXPECT_EQ(CalculateCommission(0, 10, 1, 0, "u", "p", &c.v, &st.v), result);
    if (result == 0) {
      EXPECT_EQ(c.v, std::stod(value));
    }
    EXPECT_EQ(c.untouched(), result != 0);
    EXPECT_EQ(st.untouched(), result != 0);
  }
}

TEST_F(Payment, TextsAreCutAtACharacterBoundaryAndConvertedInTheCurrentLocale) {
  const std::string narrow = std::string(kOffice) + "DepositList";
  const std::string wide = std::string(kOffice) + "TransactionList";
  auto report = std::make_unique<Buf<char, kReport>>();
  auto wreport = std::make_unique<Buf<char16_t, kReport>>();

  // "C" locale: characters up to U+00FF are one byte; one above empties the text.
  production_->reply(narrow, R"({"Report":"caf\u00e9"})");
  ASSERT_EQ(DepositList(0, "CT", report->b), 0);
  EXPECT_EQ(report->text(), "caf\xE9");
  production_->reply(narrow, R"({"Report":"caf\u00e9 \u20ac"})");
  ASSERT_EQ(DepositList(0, "CT", report->b), 0);
  EXPECT_EQ(report->text(), "");
  production_->reply(narrow, R"({"Report":null})");
  report = std::make_unique<Buf<char, kReport>>();
  ASSERT_EQ(DepositList(0, "CT", report->b), 0);
  EXPECT_EQ(report->text(), "");
  EXPECT_EQ(report->b[1], '~');

  // A report longer than its buffer, within the reply limit.
  Reply r;
  r.prefix = R"({"Report":")";
  r.unit = "\u00e9";
  r.count = 70000;
  r.suffix = R"("})";
  production_->reply(narrow, r);
  report = std::make_unique<Buf<char, kReport>>();
  ASSERT_EQ(DepositList(0, "CT", report->b), 0);
  EXPECT_TRUE(report->text() == std::string(kReport - 1, '\xE9')) << report->text().size();
  EXPECT_TRUE(report->tail_untouched());
  // In a UTF-8 locale é is two bytes: the cut falls before the last whole one.
  locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(utf8, static_cast<locale_t>(0));
  locale_t old = uselocale(utf8);
  report = std::make_unique<Buf<char, kReport>>();
  const std::int32_t rc = DepositList(0, "CT", report->b);
  uselocale(old);
  freelocale(utf8);
  ASSERT_EQ(rc, 0);
  std::string e2;
  for (int i = 0; i < (kReport - 1) / 2; ++i) e2 += "\xC3\xA9";
  EXPECT_TRUE(report->text() == e2) << report->text().size();
  EXPECT_EQ(report->b[kReport - 1], '~');

  // Wide: a surrogate pair is never split.
  r.unit = "\U0001F600";
  production_->reply(wide, r);
  ASSERT_EQ(TransactionList(0, "CT", wreport->b), 0);
  std::u16string pairs;
  for (int i = 0; i < (kReport - 1) / 2; ++i) pairs += u"\U0001F600";
  EXPECT_TRUE(wreport->text() == pairs) << wreport->text().size();
  EXPECT_TRUE(wreport->tail_untouched());
  production_->reply(wide, R"({"Report":null})");
  ASSERT_EQ(TransactionList(0, "CT", wreport->b), 0);
  EXPECT_EQ(wreport->text(), u"");
  production_->reply(std::string(kOffice) + "DepositDetails", R"({"Details":null})");
  auto details = std::make_unique<Buf<char16_t, kReport>>();
  ASSERT_EQ(DepositDetails(0, "D1", details->b), 0);
  EXPECT_EQ(details->text(), u"");
  EXPECT_EQ(details->b[1], u'~');

  // Ordinary texts stop at their own capacity.
  production_->reply(std::string(kOffice) + "AuthenticateUser", R"({"Cashcratees":")" + std::string(300, 'x') + "\"}");
  Wide w;
  ASSERT_EQ(AuthenticateUser(0, "u", "p", w.b), 0);
  EXPECT_TRUE(w.text() == u16(std::string(kText - 1, 'x'))) << w.text().size();
  EXPECT_TRUE(w.tail_untouched());
}

TEST_F(Payment, TerminalStatusReturnsTheServiceStatusAndChecksItsVersionFirst) {
  const std::string path = std::string(kCard) + "CheckTerminalStatus";
  struct Case {
    std::string version, status;
    std::int32_t result;
    int casablanca;  // byte written, or -1 for none
  };
  const Case cases[] = {{"5", "3", 3, 1},     {"4", "0", 0, 0},      {"6", "-7", -7, 0},     {"5.0", "1", 1, 1},
                        {"\"5\"", "1", -1, -1}, {"null", "1", -1, -1}, {"5", "\"1\"", -1, -1}, {"5", "null", -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " / " + c.status);
    production_->reply(path, terminal_reply(c.version, c.status).serialize());
    auto o = std::make_unique<TerminalOut>();
    EXPECT_EQ(check_terminal(0, *o), c.result);
    if (c.casablanca < 0) {
      EXPECT_TRUE(o->untouched());
    } else {
      EXPECT_EQ(o->casablanca.byte(), c.casablanca);
      EXPECT_EQ(o->name.text(), u"Kiosk");
      EXPECT_EQ(o->status.text(), "active");
    }
  }
}

TEST_F(Payment, DetailsAndLoginRepliesWithNullMembers) {
  // TillcardDetails: null texts are empty; a null boolean fails after the
  // booleans before it.
  const std::string details = std::string(kOffice) + "TerminalDetails";
  production_->reply(details, R"({"HasTokenization":true,"LumoCommissionOnBusiness":false,"IsLumo":true,"Status":6,
                                  "LumoPassword":null,"LumoUsername":null})");
  {
    Flag a, b, c;
    Narrow u, p;
    EXPECT_EQ(TillcardDetails(0, "CT", &a.v, &b.v, u.b, p.b, &c.v), 6);
    EXPECT_EQ(a.byte(), 1);
    EXPECT_EQ(b.byte(), 0);
    EXPECT_EQ(c.byte(), 1);
    EXPECT_EQ(u.text(), "");
    EXPECT_EQ(p.text(), "");
  }
  production_->reply(details, R"({"HasTokenization":false,"LumoCommissionOnBusiness":true,"IsLumo":null,"Status":6,
                                  "LumoPassword":"p","LumoUsername":"u"})");
  {
    Flag a, b, c;
    Narrow u, p;
    EXPECT_EQ(TillcardDetails(0, "CT", &a.v, &b.v, u.b, p.b, &c.v), -1);
    EXPECT_EQ(a.byte(), 0);
    EXPECT_EQ(b.byte(), 1);
    EXPECT_TRUE(c.untouched());
    EXPECT_TRUE(u.untouched());
    EXPECT_TRUE(p.untouched());
  }

  // AuthenticateUser: a reply of null or a null member is the empty text; an
  // array, another status than 200, or a reply that is neither object nor
  // null fails.
  const std::string login = std::string(kOffice) + "AuthenticateUser";
  struct Case {
    int status;
    std::string body;
    std::int32_t result;
  };
  const Case cases[] = {{200, "null", 0},       {200, R"({"Cashcratees":null})", 0}, {200, R"({"Cashcratees":"a;b"})", 0},
                        {200, R"({"Cashcratees":["a"]})", -1}, {200, "[]", -1}, {200, "{}", -1},
                        {401, "null", -1},      {401, R"({"Cashcratees":"a;b"})", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    Reply r;
    r.status = c.status;
    r.body = c.body;
    production_->reply(login, r);
    Wide w;
    EXPECT_EQ(AuthenticateUser(0, "user", "secret", w.b), c.result);
    if (c.result == 0) {
      EXPECT_EQ(w.text(), c.body.find("a;b") != std::string::npos ? u"a;b" : u"");
      EXPECT_EQ(w.b[w.text().size() + 1], u'~');
    } else {
      EXPECT_TRUE(w.untouched());
    }
  }

  // TransactionDetails: a null date is the empty text and the copy goes on;
  // a malformed one fails.
  const std::string tx = std::string(kTillcard) + "GetTransactionDetails/Full";
  json::value reply = details_reply();
  reply["TransactionDateTime"] = json::value::null();
  production_->reply(tx, reply.serialize());
  auto o = std::make_unique<DetailsOut>();
  EXPECT_EQ(transaction_details(0, *o), 0);
  EXPECT_EQ(o->date.text(), "");
  EXPECT_EQ(o->transactionCurrency.text(), "ILS");
  EXPECT_EQ(o->transactionAmount.v, 10.5);
  EXPECT_EQ(o->uniqNum.text(), u"u-1");
  EXPECT_EQ(o->cardName.text(), u"Visa");
  EXPECT_EQ(o->status.v, 0);
  reply["TransactionDateTime"] = json::value::string("/Date(14200704x0000+0000)/");
  production_->reply(tx, reply.serialize());
  o = std::make_unique<DetailsOut>();
  EXPECT_EQ(transaction_details(0, *o), -1);
  EXPECT_FALSE(o->version.untouched());
  EXPECT_TRUE(o->date.untouched());
  EXPECT_TRUE(o->transactionCurrency.untouched());
}

TEST_F(Payment, NoCallWritesToTheConsole) {
  const std::string login = std::string(kOffice) + "AuthenticateUser";
  tbtest::TempDir dir;
  const std::string path = dir.path() + "/console";
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1), saved_err = dup(2);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 1);
  dup2(file, 2);
  std::int32_t results[3];
  Wide w;
  production_->reply(login, R"({"Cashcratees":"a;b"})");
  results[0] = AuthenticateUser(0, "user", "s3cret-pass", w.b);
  Reply refused;
  refused.status = 401;
  refused.body = "{\"Message\":\"bad password s3cret-pass\"}";
  production_->reply(login, refused);
  results[1] = AuthenticateUser(0, "user", "s3cret-pass", w.b);
  setenv("TILLBRIDGE_BACKOFFICE", "localhost:1", 1);
  results[2] = AuthenticateUser(0, "user", "s3cret-pass", w.b);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(file);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], -1);
  EXPECT_EQ(results[2], -1);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(Payment, DatesAreShownInLocalTime) {
  const std::string tx = std::string(kTillcard) + "GetTransactionDetails/Full";
  production_->reply(tx, details_reply().serialize());
  for (const auto& [zone, text] : std::vector<std::pair<const char*, const char*>>{
           {"UTC", "01/01/2015 00:00:00"}, {"Etc/GMT-2", "01/01/2015 02:00:00"}}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    auto o = std::make_unique<DetailsOut>();
    EXPECT_EQ(transaction_details(0, *o), 0);
    EXPECT_EQ(o->date.text(), text);
    EXPECT_TRUE(o->date.tail_untouched());
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

// Runs the call with a deadline, so that a hang fails the test instead of
// stopping the run.
std::int32_t within_deadline(const std::function<std::int32_t()>& call) {
  auto f = std::async(std::launch::async, call);
  if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the call did not return within 60 seconds";
    std::abort();
  }
  return f.get();
}

TEST_F(Payment, HostileAndBrokenRepliesFailWithNothingWritten) {
  const std::string path = std::string(kCard) + "CheckTerminalStatus";
  const std::string good = terminal_reply().serialize();
  struct Case {
    const char* what;
    Reply reply;
  };
  auto make = [&](auto change) {
    Reply r;
    r.body = good;
    change(r);
    return r;
  };
  const std::vector<Case> cases = {
      {"status 500", make([](Reply& r) { r.status = 500; })},
      {"status 401", make([](Reply& r) { r.status = 401; })},
      {"status 201", make([](Reply& r) { r.status = 201; })},
      {"HTML", make([](Reply& r) { r.content_type = "text/html"; })},
      {"no content type", make([](Reply& r) { r.content_type = ""; })},
      {"JSON in another charset", make([](Reply& r) { r.content_type = "application/json; charset=iso-8859-1"; })},
      {"not JSON", make([](Reply& r) { r.body = "<html>error</html>"; })},
      {"cut short", make([&](Reply& r) { r.body = good.substr(0, good.size() / 2); })},
      {"an array", make([&](Reply& r) { r.body = "[" + good + "]"; })},
      {"invalid UTF-8 in a text", make([](Reply& r) { r.body = "{\"Status\":1,\"CasablancaVersion\":5,\"TerminalName\":\"\xFF\"}"; })},
      {"10 MB with its length", make([](Reply& r) {
         r.prefix = R"({"Status":1,"CasablancaVersion":5,"TerminalName":")";
         r.unit = "x";
         r.count = 10 * 1024 * 1024;
         r.suffix = "\"}";
       })},
      {"10 MB without a length", make([](Reply& r) {
         r.prefix = R"({"Status":1,"CasablancaVersion":5,"TerminalName":")";
         r.unit = "x";
         r.count = 10 * 1024 * 1024;
         r.suffix = "\"}";
         r.no_length = true;
       })},
      {"10,000 levels deep", make([](Reply& r) {
         r.prefix = R"({"Status":1,"CasablancaVersion":5,"TerminalName":)" + std::string(10000, '[');
         r.unit = "]";
         r.count = 10000;
         r.suffix = "}";
       })},
      {"dropped", make([](Reply& r) { r.drop = true; })},
      {"past the time-out", make([](Reply& r) { r.delay = 4; })},
      {"dripped past the time-out", make([](Reply& r) {
         r.chunks = 10;
         r.pause = 0.5;
       })},
  };
  setenv("TILLBRIDGE_TIMEOUT_SECONDS", "2", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    production_->reply(path, c.reply);
    auto o = std::make_unique<TerminalOut>();
    EXPECT_EQ(within_deadline([&] { return check_terminal(0, *o); }), -1);
    EXPECT_TRUE(o->untouched());
  }
  // The same reply, well formed, is accepted, also in chunks that end
  // within the time-out.
  Reply chunked;
  chunked.body = good;
  chunked.chunks = 4;
  chunked.pause = 0.2;
  for (const Reply& r : {make([](Reply&) {}), chunked}) {
    production_->reply(path, r);
    auto o = std::make_unique<TerminalOut>();
    EXPECT_EQ(check_terminal(0, *o), 3);
  }
}

// A reply beyond the limit fails the call, and its connection is closed
// with it: the rest of the body is not received into memory after the call
// has returned, so the service cannot write it to the end.
TEST_F(Payment, TheRestOfAReplyBeyondTheLimitIsNotReceived) {
  // A service of its own: the connection of an earlier test's call that
  // ended at its deadline is closed at the next piece of its body, and its
  // line can be logged after this test has begun.
  Service service;
  use_hosts(service, *test_);
  const std::string path = std::string(kCard) + "CheckTerminalStatus";
  for (const bool length : {true, false}) {
    SCOPED_TRACE(length ? "with its length" : "without a length");
    service.clear_log();
    service.reply(path, oversized_terminal_reply(length));
    auto o = std::make_unique<TerminalOut>();
    EXPECT_EQ(within_deadline([&] { return check_terminal(0, *o); }), -1);
    std::vector<json::value> sent;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sent = service.sent()).empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].at("whole").as_bool());
  }
}

// A call that ends while its reply's body is still arriving leaves the end
// of its request to the REST library's own threads: the library shuts the
// connection down there, never on the calling thread. Shut down from the
// calling thread while a read of the library's was under way on one of its
// threads, the read now and then went on on the closed socket and crashed
// the process inside the library.
TEST_F(Payment, ACallEndedWhileItsBodyArrivesLeavesTheConnectionToTheLibrary) {
  // A service of its own, as above.
  Service service;
  use_hosts(service, *test_);
  const std::string path = std::string(kCard) + "CheckTerminalStatus";
  Reply dripped;
  dripped.body = terminal_reply().serialize();
  dripped.chunks = 10;
  dripped.pause = 0.5;
  struct Case {
    const char* what;
    Reply reply;
    const char* timeout;  // seconds, or null for the default
  };
  const Case cases[] = {
      {"refused for its stated length", oversized_terminal_reply(true), nullptr},
      {"refused once past the limit", oversized_terminal_reply(false), nullptr},
      {"past the deadline", dripped, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.timeout) setenv("TILLBRIDGE_TIMEOUT_SECONDS", c.timeout, 1);
    else unsetenv("TILLBRIDGE_TIMEOUT_SECONDS");
    service.clear_log();
    service.reply(path, c.reply);
    {
      const std::lock_guard<std::mutex> hold(g_shutdowns_lock);
      g_shutdown_threads.clear();
    }
    g_watch_shutdowns = true;
    std::thread::id caller;
    auto o = std::make_unique<TerminalOut>();
    EXPECT_EQ(within_deadline([&] {
                caller = std::this_thread::get_id();
                return check_terminal(0, *o);
              }),
              -1);
    EXPECT_TRUE(o->untouched());
    // The service writes its line once the connection is gone.
    std::vector<json::value> sent;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sent = service.sent()).empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_watch_shutdowns = false;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].at("whole").as_bool());
    const std::lock_guard<std::mutex> hold(g_shutdowns_lock);
    EXPECT_FALSE(g_shutdown_threads.empty()) << "the connection was shut down";
    for (const std::thread::id& t : g_shutdown_threads) EXPECT_NE(t, caller) << "shut down on the calling thread";
  }
}

TEST_F(Payment, PeersThatCannotBeTrustedAreRefused) {
  production_->reply("*", R"({"Report":"r"})");
  struct Case {
    const char* what;
    const char* cert;  // "" for plain HTTP
    const char* host;
  };
  const Case cases[] = {{"untrusted authority", "rogue", "localhost"},
                        {"another host name", "otherhost", "localhost"},
                        {"expired", "expired", "localhost"},
                        {"plain HTTP on the TLS port", "", "localhost"},
                        {"trusted, but reached under a name it does not carry", "localhost", "127.0.0.2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Service peer(c.cert);
    ASSERT_NE(peer.port(), 0);
    peer.reply("*", R"({"Report":"r"})");
    setenv("TILLBRIDGE_BACKOFFICE", peer.host(c.host).c_str(), 1);
    auto r = std::make_unique<Buf<char, kReport>>();
    EXPECT_EQ(within_deadline([&] { return DepositList(0, "CT", r->b); }), -1);
    EXPECT_TRUE(r->untouched());
    EXPECT_TRUE(peer.log().empty()) << "the request reached an unchecked peer";
  }
  // Nothing listening: a port of the system's choice held bound, not
  // listening, on both loopback addresses while the call runs, so that no
  // other test process can be given it and listen on it meanwhile.
  HeldPort gone;
  ASSERT_NE(gone.port(), 0);
  setenv("TILLBRIDGE_BACKOFFICE", ("localhost:" + std::to_string(gone.port())).c_str(), 1);
  auto r = std::make_unique<Buf<char, kReport>>();
  EXPECT_EQ(within_deadline([&] { return DepositList(0, "CT", r->b); }), -1);
  EXPECT_TRUE(r->untouched());
  // The trusted peer under its own name is accepted.
  use_hosts(*production_, *test_);
  EXPECT_EQ(DepositList(0, "CT", r->b), 0);
  EXPECT_EQ(r->text(), "r");
}

// A call offers the service the TLS session of the last call to the same
// address, which spares the service its certificate; a service that was
// refused never leaves a session to resume, so it is refused every time.
TEST_F(Payment, ACallResumesTheSessionOfTheLastCallToTheSameServiceOnly) {
  production_->reply("*", R"({"Report":"r"})");
  auto r = std::make_unique<Buf<char, kReport>>();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(DepositList(0, "CT", r->b), 0);
  auto log = production_->log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[1].at("resumed").as_bool());
  EXPECT_TRUE(log[2].at("resumed").as_bool());
  EXPECT_EQ(r->text(), "r");

  // Another service on the same machine: a whole handshake first.
  Service other;
  ASSERT_NE(other.port(), 0);
  other.reply("*", R"({"Report":"o"})");
  setenv("TILLBRIDGE_BACKOFFICE", other.host("127.0.0.1").c_str(), 1);
  ASSERT_EQ(DepositList(0, "CT", r->b), 0);
  EXPECT_EQ(r->text(), "o");
  log = other.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].at("resumed").as_bool());

  Service rogue("rogue");
  ASSERT_NE(rogue.port(), 0);
  rogue.reply("*", R"({"Report":"x"})");
  setenv("TILLBRIDGE_BACKOFFICE", rogue.host("localhost").c_str(), 1);
  for (int i = 0; i < 2; ++i) {
    auto untouched = std::make_unique<Buf<char, kReport>>();
    EXPECT_EQ(within_deadline([&] { return DepositList(0, "CT", untouched->b); }), -1);
    EXPECT_TRUE(untouched->untouched());
  }
  EXPECT_TRUE(rogue.log().empty()) << "the request reached an unchecked peer";
}

TEST_F(Payment, ManyThreadsAtOnce) {
  production_->reply(std::string(kOffice) + "DepositList", R"({"Report":"deposits"})");
  production_->reply(std::string(kCard) + "CheckTerminalStatus", terminal_reply().serialize());
  production_->reply(std::string(kTillcard) + "ChargeSimple/Full", charge_reply().serialize());
  constexpr int kThreads = 8, kCalls = 20;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string token = "T" + std::to_string(t) + "-" + std::to_string(i);
        switch ((t + i) % 3) {
          case 0: {
            auto r = std::make_unique<Buf<char, kReport>>();
            if (DepositList(0, token.c_str(), r->b) != 0 || r->text() != "deposits") ++wrong[t];
            break;
          }
          case 1: {
            auto o = std::make_unique<TerminalOut>();
            if (check_terminal(0, *o, token.c_str()) != 3 || o->casablanca.byte() != 1 || o->leumiTel.text() != "lt")
              ++wrong[t];
            break;
          }
          default: {
            ChargeIn in;
            in.cashcrateToken = token.c_str();
            auto o = std::make_unique<ChargeOut>();
            if (charge_simple(0, in, *o) != 0 || o->date.text() != "01/01/2015 00:00:00" ||
                o->errorMessage.text() != u"" || o->transactionType.v != 14)
              ++wrong[t];
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  std::set<std::string> tokens;
  for (const auto& entry : production_->log()) tokens.insert(entry.at("members").as_array().at(0).as_array().at(1).as_string());
  EXPECT_EQ(tokens.size(), static_cast<std::size_t>(kThreads * kCalls));
}

// A copy of the library in a folder of its own, with its own settings file.
TEST_F(Payment, HostsComeFromTheSettingsFileBesideTheLibrary) {
  Dl_info info{};
  ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&DepositList), &info));
  tbtest::TempDir dir;
  const std::string copy = dir.path() + "/libtillbridge.so";
  std::filesystem::copy_file(info.dli_fname, copy);
  std::ofstream(dir.path() + "/tillbridge.ini") << "; payment hosts\n[Client]\nTimeoutSeconds=30\n[Hosts]\n"
                                                << "CardData = unused.invalid\nBackOffice = "
                                                << production_->host("127.0.0.1") << "\nBackOfficeTest=\n";
  void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto list = reinterpret_cast<decltype(&DepositList)>(dlsym(lib, "DepositList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(dlopen("libkvshared.so", RTLD_NOW | RTLD_NOLOAD), nullptr) << "tillbridge brought in kvshared";
  production_->reply(std::string(kOffice) + "DepositList", R"({"Report":"from the file"})");
  for (const char* name : {"TILLBRIDGE_CARDDATA", "TILLBRIDGE_BACKOFFICE", "TILLBRIDGE_CARDDATA_TEST",
                           "TILLBRIDGE_BACKOFFICE_TEST"})
    unsetenv(name);
  auto r = std::make_unique<Buf<char, kReport>>();
  EXPECT_EQ(list(0, "CT", r->b), 0);
  EXPECT_EQ(r->text(), "from the file");
  EXPECT_EQ(production_->log().size(), 1u);
  // The test host is empty in the file: nothing is sent.
  EXPECT_EQ(list(1, "CT", r->b), -1);
  // An environment variable wins over the file.
  setenv("TILLBRIDGE_BACKOFFICE", test_->host("127.0.0.1").c_str(), 1);
  test_->reply(std::string(kOffice) + "DepositList", R"({"Report":"from the environment"})");
  EXPECT_EQ(list(0, "CT", r->b), 0);
  EXPECT_EQ(r->text(), "from the environment");
  EXPECT_EQ(production_->log().size(), 1u);
  dlclose(lib);
}

}  // namespace
