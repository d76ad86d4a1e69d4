#pragma once
// The call message of the distributed-object protocol: on the calling side
// it writes a remote object's call as an object request into a transport
// message and reads the reply; on the serving side it reads a received
// object request and answers it. The marshaller does the encoding.
#include <cstdint>

#include "platform/com/com.h"
#include "vm/dkv/smi.h"
#include "vm/export.h"

class OB_LOCAL_SESSION;
class OB_SESSION_CLIENT;
class ObCallMessageFactory;
class ObRemoteChannel;

namespace kvvm::dkv {

class SessionService;

// What a protocol call message (and the request that carries it) answers
// for IID_DKV_CALL_MESSAGE: the transport message of the call.
class DkvTransportMessageHolder : public kvp::IUnknown {
 public:
  // No reference added; null before the call was written.
  virtual smi::Message* transportMessage() = 0;

 protected:
  ~DkvTransportMessageHolder() = default;
};
inline constexpr kvp::IID IID_DKV_CALL_MESSAGE = {
    0xEE7EF630, 0xBF49, 0x11D1, {0x97, 0xB1, 0x00, 0x80, 0x5F, 0x8A, 0x48, 0x32}};

// The factory of the calling side's messages of a channel (no reference yet).
KVVM_API ObCallMessageFactory* dkv_make_call_message_factory(ObRemoteChannel* channel, OB_LOCAL_SESSION* session,
                                                             smi::Connection* connection);

// Runs a received object request (kinds 4-9) in the session's thread and
// answers it: the session service's handler of those requests.
KVVM_API kvp::HRESULT dkv_object_request(SessionService* service, smi::Connection* connection,
                                         OB_LOCAL_SESSION* session, std::uint8_t kind, std::uint8_t version,
                                         smi::Message* message, smi::MessageReader* reader,
                                         OB_SESSION_CLIENT* target);

}  // namespace kvvm::dkv
