// The payment client against raw REST calls: 500 ChargeSimple calls through
// libtillbridge.so beside 500 POSTs of the same body to the same local
// service with cpprestsdk directly, once with a client made for each call
// (as the library does) and once with one client reused; ratios follow.
// The lines compare medians of repetitions run in one random order: each
// side took some 2.3 s, and a spell of other work on the machine moved one
// side's figure by a fifth while the next ran as before.
#include <cpprest/http_client.h>

#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "payment/testing/payment_service.h"
#include "payment/tillbridge.h"

namespace {

constexpr int kCalls = 500;
tbtest::Service* service = nullptr;
std::string body;  // what ChargeSimple sends, as the service logged it

const char* const kPath = "/API/TillcardRestApiService.svc/ChargeSimple/Full";

struct ChargeOut {
  char n[14][TILLBRIDGE_TEXT_CAPACITY];
  char16_t w[4][TILLBRIDGE_TEXT_CAPACITY];
  double d[3];
  int32_t i[15];
  char date[TILLBRIDGE_DATE_CAPACITY];
};

int32_t charge(ChargeOut& o) {
  return ChargeSimple(0, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, nullptr, 0, 0, "TK", nullptr, 0, "CT", 10.5,
                      u"u-1", o.n[0], &o.d[0], &o.i[0], o.n[1], o.n[2], &o.i[1], o.w[0], o.n[3], &o.i[2], o.n[4],
                      &o.i[3], &o.i[4], &o.i[5], &o.i[6], o.n[5], &o.i[7], o.w[1], o.n[6], o.n[7], o.n[8], &o.d[1],
                      &o.i[8], &o.d[2], &o.i[9], &o.i[10], &o.i[11], &o.i[12], o.n[9], &o.i[13], o.w[2], o.n[10],
                      o.n[11], &o.i[14], o.n[12], o.w[3], o.date);
}

// One raw POST and its JSON reply; false when it failed.
bool raw_post(web::http::client::http_client& client) {
  try {
    web::http::http_request request(web::http::methods::POST);
    request.set_request_uri("ChargeSimple/Full");
    request.set_body(body, "application/json");
    web::http::http_response reply = client.request(request).get();
    if (reply.status_code() != 200) return false;
    const web::json::value json = reply.extract_json().get();
    return json.at("Status").as_integer() == 0;
  } catch (const std::exception&) {
    return false;
  }
}

web::http::client::http_client_config config() {
  web::http::client::http_client_config c;
  c.set_timeout(std::chrono::seconds(120));
  return c;
}

std::string base() { return "https://" + service->host() + "/API/TillcardRestApiService.svc/"; }

void BM_Tillbridge(benchmark::State& state) {
  auto o = std::make_unique<ChargeOut>();
  for (auto _ : state) {
    if (charge(*o) != 0) {
      state.SkipWithError("ChargeSimple failed");
      return;
    }
  }
}

void BM_RawClientPerCall(benchmark::State& state) {
  for (auto _ : state) {
    web::http::client::http_client client(base(), config());
    if (!raw_post(client)) {
      state.SkipWithError("raw POST failed");
      return;
    }
  }
}

void BM_RawClientReused(benchmark::State& state) {
  web::http::client::http_client client(base(), config());
  for (auto _ : state) {
    if (!raw_post(client)) {
      state.SkipWithError("raw POST failed");
      return;
    }
  }
}

}  // namespace

constexpr int kChargeRepetitions = 5;
BENCHMARK(BM_Tillbridge)->Name("charge/tillbridge")->Iterations(kCalls)->Repetitions(kChargeRepetitions)->UseRealTime();
BENCHMARK(BM_RawClientPerCall)
    ->Name("charge/raw_client_per_call")
    ->Iterations(kCalls)
    ->Repetitions(kChargeRepetitions)
    ->UseRealTime();
BENCHMARK(BM_RawClientReused)
    ->Name("charge/raw_client_reused")
    ->Iterations(kCalls)
    ->Repetitions(kChargeRepetitions)
    ->UseRealTime();

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  tbtest::trust_test_authority();
  setenv("TZ", "UTC", 1);
  service = new tbtest::Service;
  setenv("TILLBRIDGE_CARDDATA", service->host().c_str(), 1);
  service->reply(kPath, R"({"TransactionDatetime":"/Date(1420070400000+0000)/","AddData":"ad","ApprovalReason":"ok",
    "AuthNum":"A1","CardNum":"4580","ClubCode":"cc","ExpDate_MMYY":"1230","ExtraInformation":"ex","FileNum":"f7",
    "CustomerTransactionId":"cti","SolekSapak":"ss","TerminalNum":"0880","Token":"tk","Version":"3.1","Amount":10.5,
    "FirstAmount":2.25,"NonFirstAmount":-1.5,"ApprovalBy":1,"CardLabel":2,"CardProducer":3,"CochavAmount":4,"Code":5,
    "CreditTerms":6,"Currency":7,"DefrayelCompany":8,"ForeignSign":9,"NumOfPayment":10,"ParamJ":11,"RegisterNum":12,
    "SerialNum":13,"Status":0,"TransactionType":14,"UniqueNum":"u-1","TerminalName":"Kiosk","CardName":"Visa",
    "ErrorMessage":null})");
  auto o = std::make_unique<ChargeOut>();
  if (service->port() != 0 && charge(*o) == 0) {
    const auto log = service->log();
    if (!log.empty()) body = log.back().at("body").as_string();
  }
  if (body.empty()) reporter.fail("warm-up charge");
  reporter.run_interleaved(&argc, argv);
  // Goals: the bridge adds its request and answer checks to a raw client (a quarter over
  // one made per call) and keeps its connection (no slower than a reused raw client).
  reporter.ratio_line("500 charges, tillbridge / raw client per call", "charge/tillbridge",
                      "charge/raw_client_per_call", 1.25);
  reporter.ratio_line("500 charges, tillbridge / raw client reused", "charge/tillbridge", "charge/raw_client_reused", 1);
  delete service;
  return reporter.exit_code();
}
