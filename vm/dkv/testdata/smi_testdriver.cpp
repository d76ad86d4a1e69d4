// A transport driver in a library of its own, bound by name: its links hand
// every message sent straight back to the sending connection.
#include "vm/dkv/smi.h"

namespace {

class EchoLink final : public kvvm::smi::DriverConnection {
 public:
  std::int32_t GetErrorFormat(std::int32_t, char16_t*, std::int32_t) override { return 0; }
  kvp::HRESULT Connect(const kvvm::smi::ConnectRecord*) override { return 0; }
  kvp::HRESULT SetOwner(kvvm::smi::Connection*) override { return 0; }
  kvp::HRESULT Send(kvvm::smi::Message* message) override {
    return sink_ != nullptr ? sink_->MessageReceived(message) : kvp::E_FAIL;
  }
  kvp::HRESULT SetSink(kvvm::smi::ConnectionSink* sink) override {
    sink_ = sink;
    return 0;
  }
  kvp::HRESULT Disconnect() override { return 0; }
  kvp::HRESULT WaitForDisconnect() override { return 0; }

 private:
  kvvm::smi::ConnectionSink* sink_ = nullptr;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) kvvm::smi::DriverConnection* GetConnection_Echo(
    kvvm::smi::Connection*) {
  auto* link = new EchoLink();
  link->AddRef();
  return link;
}
