#include "vm/builtins/testing/rp_testing.h"

#include <cstring>

#include "vm/typedef/tddispatch.h"

namespace rptest {

using Engine = kvvm::rp::Engine;

// ---- The fixture ----

std::map<const OB_OBJECT*, Facts>& receiver_facts() {
  static std::map<const OB_OBJECT*, Facts> f;
  return f;
}

namespace {

void* fake_underlying(ob_this*, OB_OBJECT* o) {
  auto it = receiver_facts().find(o);
  return it == receiver_facts().end() ? nullptr : it->second.engine;
}

kvp::HWND fake_control_window(ob_this*, OB_OBJECT* o) {
  auto it = receiver_facts().find(o);
  return it == receiver_facts().end() ? nullptr : it->second.window;
}

void fake_attach(ob_this*, OB_OBJECT* o, void* instance) { receiver_facts()[o].engine = instance; }

CTLDATA* fake_record(ob_this*, OB_OBJECT* o) {
  auto it = receiver_facts().find(o);
  return it == receiver_facts().end() ? nullptr : it->second.record;
}

constexpr kvvm::rp::Receivers kFakeReceivers{fake_underlying, fake_control_window, fake_attach, fake_record};

constexpr char16_t kWindowClass[] = u"KvRpTestPane";

void ensure_class() {
  static const bool registered = [] {
    kvp::usr::WindowClass wc{};
    wc.proc = kvp::usr::def_window_proc;
    wc.windowExtra = static_cast<std::int32_t>(sizeof(void*));
    wc.className = kWindowClass;
    return kvp::usr::register_class(wc) != 0;
  }();
  (void)registered;
}

}  // namespace

void RpTest::SetUp() {
  SysFuncTest::SetUp();
  previous_ = kvvm::rp::rp_set_engine_interfaces({&engine_, &engine_});
  previousReceivers_ = kvvm::rp::install_receivers(&kFakeReceivers);
}

void RpTest::TearDown() {
  for (kvp::HWND w : windows_) kvp::usr::destroy_window(w);
  for (auto& r : receivers_) receiver_facts().erase(r.get());
  kvvm::rp::install_receivers(previousReceivers_);
  kvvm::rp::rp_set_engine_interfaces(previous_);
  s_->currentInstance = nullptr;
  SysFuncTest::TearDown();
}

Receiver& RpTest::datastore(Engine engine) {
  receivers_.push_back(std::make_unique<Receiver>(kvvm::rp::kClassDataStore));
  receiver_facts()[receivers_.back().get()] = {engine, nullptr};
  return *receivers_.back();
}

Receiver& RpTest::rowpane(Engine engine) {
  ensure_class();
  kvp::HWND w = kvp::usr::create_window(0, kWindowClass, u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  windows_.push_back(w);
  kvp::usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(engine));
  receivers_.push_back(std::make_unique<Receiver>(kvvm::rp::kClassRowpane));
  receiver_facts()[receivers_.back().get()] = {nullptr, w};
  return *receivers_.back();
}

Receiver& RpTest::child(Engine engine, kvp::HWND window) {
  receivers_.push_back(std::make_unique<Receiver>(kvvm::rp::kClassChild));
  Receiver& r = *receivers_.back();
  r.longint(0, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(window)));
  receiver_facts()[&r] = {engine, nullptr};
  return r;
}

std::int32_t RpTest::call_on(OB_OBJECT& self, fntest::Handler h, std::vector<OT_DATA_NODE> args) {
  return call(h, std::move(args), &self);
}

fntest::Handler RpTest::dispatch(std::uint16_t classWord, std::uint16_t methodId) {
  using namespace kvvm::td;
  for (std::uint32_t c = 0; c < kDispatchClassCount; ++c) {
    if (kDispatchClasses[c].classId != classWord) continue;
    for (std::uint32_t i = kDispatchClasses[c].first; i < kDispatchClasses[c].end; ++i) {
      if (kDispatchEntries[i].methodId == methodId) return reinterpret_cast<fntest::Handler>(kDispatchEntries[i].handler);
    }
  }
  return nullptr;
}

}  // namespace rptest
