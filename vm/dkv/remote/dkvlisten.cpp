#include "vm/dkv/dkvsess.h"
#include "vm/dkv/remote/dkvconn.h"
#include "vm/dkv/smiinternal.h"

namespace kvvm::dkv {
namespace {

constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kListening = static_cast<HRESULT>(0x8004200Bu);     // E04
constexpr HRESULT kNotListening = static_cast<HRESULT>(0x8004200Cu);  // E05
constexpr HRESULT kLocalUnsupported = static_cast<HRESULT>(0x80042012u);  // E18

const char16_t* outcome(HRESULT hr) { return hr >= 0 ? u"SUCCEEDED" : u"FAILED"; }

}  // namespace

DKV_LISTENER::DKV_LISTENER(OB_LOCAL_SESSION* session) : session_(session) {
  smi::ServiceManager* manager = nullptr;
  smi_get_service_manager(&manager);
  if (manager == nullptr || dkv_register_session_service(manager) < 0) return;
  if (manager->CreateListener(&listener_) < 0) listener_ = nullptr;
  if (listener_ != nullptr) listener_->SetUserData(reinterpret_cast<std::uintptr_t>(this));
}

DKV_LISTENER::~DKV_LISTENER() {
  if (listener_ == nullptr) return;
  smi::ServiceManager* manager = nullptr;
  smi_get_service_manager(&manager);
  listener_->SetUserData(0);
  // Removing it from the manager also ends what it still serves.
  if (manager != nullptr) manager->RemoveListener(listener_);
}

HRESULT DKV_LISTENER::QueryInterface(kvp::REFIID, void** out) {
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

void DKV_LISTENER::TraceLine(std::uint32_t classes, std::uint32_t id, std::initializer_list<smi::ErrorArg> args) {
  smi::Trace* trace = listener_ != nullptr ? listener_->GetTrace() : nullptr;
  if (trace != nullptr && trace->IsEnabled(classes)) trace->TraceMessage(classes, id, args);
}

std::uint32_t DKV_LISTENER::AddRef() {
  const std::uint32_t count = ++refs_;
  TraceLine(smi::TRACE_REFCOUNT, 25300, {u"DKV_LISTENER", this, count});
  return count;
}

std::uint32_t DKV_LISTENER::Release() {
  const std::uint32_t count = --refs_;
  TraceLine(smi::TRACE_REFCOUNT, 25301, {u"DKV_LISTENER", this, count});
  if (count == 0) delete this;
  return 0;
}

HRESULT DKV_LISTENER::setProperty(const char16_t* name, const char16_t* value) {
  return listener_ != nullptr ? listener_->SetProperty(name, value) : kFail;
}
HRESULT DKV_LISTENER::setOptionList(const char16_t* name, const char16_t* value) {
  return listener_ != nullptr ? listener_->SetOptionList(name, value) : kFail;
}
HRESULT DKV_LISTENER::getProperty(const char16_t* name, const char16_t** out) {
  *out = listener_ != nullptr ? listener_->GetProperty(name, nullptr) : nullptr;
  return *out != nullptr ? 0 : kFail;
}
HRESULT DKV_LISTENER::getPropertyInt(const char16_t* name, std::int32_t* out) {
  const char16_t* text = nullptr;
  *out = 0;
  if (getProperty(name, &text) < 0) return kFail;
  *out = listener_->GetPropertyInt(name, 0);
  return 0;
}
HRESULT DKV_LISTENER::setTraceOptions(const char16_t* text) {
  return listener_ != nullptr ? listener_->SetTraceOptions(text) : kFail;
}
HRESULT DKV_LISTENER::getTraceOptions(const char16_t** out) {
  *out = listener_ != nullptr ? listener_->GetTraceOptions() : nullptr;
  return *out != nullptr ? 0 : kFail;
}
HRESULT DKV_LISTENER::getErrorCode(HRESULT* out) {
  *out = listener_ != nullptr ? listener_->GetErrorCode() : kFail;
  return 0;
}
std::u16string DKV_LISTENER::getErrorText() { return listener_ != nullptr ? listener_->GetErrorText() : u""; }
HRESULT DKV_LISTENER::setError(HRESULT code, std::initializer_list<smi::ErrorArg> args) {
  if (listener_ != nullptr) listener_->SetError(code, args);
  return 0;
}

HRESULT DKV_LISTENER::startListening() {
  if (listener_ == nullptr) return kFail;
  if (listening_ != 0) {
    setError(kListening, {static_cast<std::uint32_t>(kListening)});
    return kListening;
  }
  const char16_t* driver = listener_->GetProperty(u"__DriverName", u"");
  HRESULT hr;
  if (smi::detail::same_name(smi::detail::view(driver), u"Local")) {
    hr = kLocalUnsupported;
    setError(hr, {static_cast<std::uint32_t>(hr)});
  } else {
    hr = listener_->StartListening(idleTimeout_);
    if (hr >= 0) listening_ = 1;
  }
  TraceLine(smi::TRACE_CONNECTION, 25311,
            {this, listener_->GetProperty(u"__ApplicationName", u""), listener_->GetProperty(u"__Location", u""),
             driver, outcome(hr), hr});
  return hr;
}

HRESULT DKV_LISTENER::stopListening() {
  if (listener_ == nullptr) return kFail;
  if (listening_ == 0) {
    setError(kNotListening, {static_cast<std::uint32_t>(kNotListening)});
    return kNotListening;
  }
  TraceLine(smi::TRACE_OBJECTCALLS, 25312, {this, u"...", 0u});
  listener_->StopListening();
  const HRESULT hr = listener_->CloseAllConnections();
  listening_ = 0;
  TraceLine(smi::TRACE_CONNECTION, 25312, {this, outcome(hr), hr});
  return hr;
}

}  // namespace kvvm::dkv
