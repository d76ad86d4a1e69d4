#pragma once
// The layout of the distributed-object protocol's session messages: the
// service header that follows the transport's message header, the request
// and reply kinds, the text form of request ids, and the signature texts
// that an Invoke carries.
//
// A message is the transport's Message (vm/dkv/smi.h): numbers big-endian,
// texts UTF-16. After the 10-byte blob header and the 18-byte message
// header (service 0) comes the 12-byte service header: its length 12, the
// letters "SESNSRVC", the stream version 0 and the kind byte; the body
// follows it.
#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "vm/dkv/dkvmsg.h"
#include "vm/dkv/smi.h"

namespace kvvm::dkv {

using kvp::HRESULT;

// Codes of the service header reader (the others are in vm/dkv/dkvmsg.h).
inline constexpr HRESULT DKV_E_SERVICELENGTH = static_cast<HRESULT>(0x80042065u);
inline constexpr HRESULT DKV_E_SERVICETAG = static_cast<HRESULT>(0x80042066u);

inline constexpr std::uint8_t kDkvServiceId = 0;
inline constexpr std::uint16_t kDkvServiceHeaderLength = 12;

// Request kinds (the kind byte of a request).
enum DkvKind : std::uint8_t {
  kConnectSession = 0,
  kCreateSession = 1,
  kDisconnect = 2,
  kCreateInstance = 3,
  kDeleteInstance = 4,
  kReleaseInstance = 5,
  kInvoke = 6,
  kInvokeAsync = 7,
  kGetProperty = 8,
  kSetProperty = 9,
  kLookupFunction = 10,
  kCheckDowncast = 11,
  kGetConnectionInfo = 12,
  kGetSessionInfo = 13,
  kStopConnect = 14,
  kStopServer = 15,
  kWasForcedDisconnect = 16,
  kExecWebKv = 127,
  // Reply kinds.
  kReplyDone = 0x80,
  kReplyError = 0x81,
  kReplyResult = 0x84,
  kReplyWebString = 0xF0,
  kReplyWebBlob = 0xF1,
  kReplyWebError = 0xF2,
};

// The name that traces print for a request kind; "####<UNKNOWN>####" for
// any other byte.
const char16_t* dkv_kind_name(std::uint8_t kind);
// True for the reply kinds that carry the success flag (0x80, 0x84, 0xF0, 0xF1).
bool dkv_reply_succeeds(std::uint8_t kind);

// Begins a request of the session service: the message header (sequence 0
// draws the next process-wide number) and the service header. 0 or the
// transport's failure.
HRESULT dkv_begin_request(smi::Message* message, std::uint8_t kind, std::uint32_t sequence);
// Begins a reply to the request of that sequence number; the success flag
// follows the kind, more marks a blob chunk that is not the last.
HRESULT dkv_begin_reply(smi::Message* message, std::uint8_t kind, std::uint32_t sequence, bool more);

// Reads the service header at the reader's position. Both out values are
// 0xFF when it fails: a short read (0x80042801), a length other than 12
// (0x80042065) or another tag (0x80042066).
HRESULT dkv_read_service_header(smi::MessageReader* reader, std::uint8_t* version, std::uint8_t* kind);

// Reads a string into out (empty for a null text, which isNull tells).
HRESULT dkv_read_text(smi::MessageReader* reader, std::u16string* out, bool* isNull = nullptr);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper case.
std::u16string dkv_request_id_text(const kvp::GUID& id);

// Steps over one element of a routine's signature text (the return type
// first, then one per argument): an optional R or X, then "C<class name>."
// or one type letter of "QILFDMSBANUOYTWJPGHZKE", then an optional "[".
// Gives the class name of a C element, empty otherwise; at the end of the
// text the cursor stays there and the name is empty. A class name without
// its full stop runs to the end of the text.
std::u16string dkv_next_signature_element(const char16_t*& cursor);

}  // namespace kvvm::dkv
