#pragma once
// For the benchmarks of requests between sessions: a call that answers its
// sender with a reply, and the reply.
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obrequest.h"

namespace kvbench {

class Reply final : public OB_REQUEST {
 public:
  explicit Reply(std::uint32_t sequenceNumber) { setSequenceNumber(sequenceNumber); }
  kvp::HRESULT execute(ob_this*) override { return OB_E_FAIL; }
  std::int32_t isSynchronous() override { return 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 1; }
};

// Answers its sender with a reply.
class Call final : public OB_REQUEST {
 public:
  explicit Call(ob_this* sender) : sender_(sender) {}
  kvp::HRESULT execute(ob_this*) override {
    auto* reply = new Reply(getSequenceNumber());
    const kvp::HRESULT hr = ob_add_request(sender_, reply);
    reply->Release();
    return hr;
  }
  std::int32_t isSynchronous() override { return 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }

 private:
  ob_this* sender_;
};

}  // namespace kvbench
