#pragma once
// The session service's messages: after the transport header each carries
// the session-service header (length 12, "SESNSRVC", stream version 0, the
// request or reply kind), then its body. Requests and replies travel as
// transport messages of service 0.
#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "vm/dkv/smi.h"
#include "vm/export.h"

namespace kvvm::dkv {

using kvp::HRESULT;
using smi::Connection;
using smi::Message;
using smi::MessageReader;

// Request kinds.
enum : std::uint8_t {
  DKV_CONNECT_SESSION = 0,
  DKV_CREATE_SESSION = 1,
  DKV_DISCONNECT = 2,
  DKV_CREATE_INSTANCE = 3,
  DKV_DELETE_INSTANCE = 4,
  DKV_RELEASE_INSTANCE = 5,
  DKV_INVOKE = 6,
  DKV_INVOKE_ASYNC = 7,
  DKV_GET_PROPERTY = 8,
  DKV_SET_PROPERTY = 9,
  DKV_LOOKUP_FUNCTION = 10,
  DKV_CHECK_DOWNCAST = 11,
  DKV_GET_CONNECTION_INFO = 12,
  DKV_GET_SESSION_INFO = 13,
  DKV_STOP_CONNECT = 14,
  DKV_STOP_SERVER = 15,
  DKV_WAS_FORCED_DISCONNECT = 16,
  DKV_EXEC_WEB_KV = 127,
};

// Reply kinds.
enum : std::uint8_t {
  DKV_REPLY_RESULT = 0x80,
  DKV_REPLY_ERROR = 0x81,
  DKV_REPLY_SESSION = 0x82,
  DKV_REPLY_INSTANCE = 0x83,
  DKV_REPLY_CALL = 0x84,
  DKV_REPLY_INFO = 0x85,
};

// Codes of the protocol.
inline constexpr HRESULT DKV_E_INTERNAL = static_cast<HRESULT>(0x80042001u);       // E01
inline constexpr HRESULT DKV_E_PARTIAL = static_cast<HRESULT>(0x80042002u);        // 20556
inline constexpr HRESULT DKV_E_ABNORMAL = static_cast<HRESULT>(0x80042008u);       // 20555
inline constexpr HRESULT DKV_E_BADHEADER = static_cast<HRESULT>(0x80042009u);      // E08
inline constexpr HRESULT DKV_E_FORMAT = static_cast<HRESULT>(0x8004200Fu);         // E07
inline constexpr HRESULT DKV_E_VERSION = static_cast<HRESULT>(0x80042010u);        // E09
inline constexpr HRESULT DKV_E_ANSI = static_cast<HRESULT>(0x80042015u);           // E22
inline constexpr HRESULT DKV_E_NOCLASS = static_cast<HRESULT>(0x80042064u);        // E10
inline constexpr HRESULT DKV_E_HEADERLENGTH = static_cast<HRESULT>(0x80042065u);
inline constexpr HRESULT DKV_E_SIGNATURE = static_cast<HRESULT>(0x80042066u);
inline constexpr HRESULT DKV_E_NOTREPLY = static_cast<HRESULT>(0x80042067u);
inline constexpr HRESULT DKV_E_NOINSTANCE = static_cast<HRESULT>(0x8004206Bu);     // 20558
inline constexpr HRESULT DKV_E_MESSAGEENDED = static_cast<HRESULT>(0x80042801u);  // a read beyond the body
// The far side reported an error, now in the connection's error record.
inline constexpr HRESULT DKV_E_REMOTEERROR = static_cast<HRESULT>(0x80042135u);

inline constexpr std::uint16_t DKV_HEADER_LENGTH = 12;
inline constexpr std::size_t DKV_REQUEST_ID_SIZE = 255;

// One connection of a server as the information reply lists it.
struct DKV_ConnectionInfo {
  std::int32_t busy = 0;
  std::u16string connectionName;  // "Connection:<id>"
  std::u16string computerName;
  std::u16string systemUserName;
  std::u16string userId;
  std::u16string connectString;
  std::int32_t requestCount = 0;
  SHTime connectTime{};
  SHTime lastRequestTime{};
};
using ConnectionInfoList = smi::LinkedList<DKV_ConnectionInfo*>;
// Frees every record of the list and empties it.
KVVM_API void dkv_free_connection_infos(ConnectionInfoList* list);

// ---- headers ----

// Initialises the message as a request of service 0 (a sequence number of 0
// draws the next) and writes the header with the kind.
KVVM_API HRESULT dkv_write_request_header(Message* message, std::uint8_t kind, std::uint32_t sequence);
// Initialises the message as a reply of service 0 to sequence (more flag 0)
// with the first flag, and writes the header with the kind.
KVVM_API HRESULT dkv_write_reply_header(Message* message, std::uint8_t kind, std::int32_t first,
                                        std::uint32_t sequence);
// Reads the header: kind, version and a reader at the body's first byte
// (the caller's). On failure kind and version are 0xFF and the reader null.
KVVM_API HRESULT dkv_read_header(Message* message, std::uint8_t* kind, std::uint8_t* version,
                                 MessageReader** reader);
KVVM_API const char16_t* dkv_request_kind_name(std::int32_t kind);
// The text form of a request queue's identifier, "{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}", copied when it fits below size units; E_FAIL otherwise,
// with the buffer left as it was.
KVVM_API HRESULT dkv_request_id_text(const kvp::GUID& id, char16_t* buffer, std::size_t size);
// The computer name (16 characters at most) and the process user's name (31
// at most) in heap blocks of the caller's (KvHeap_free), or null each.
KVVM_API void dkv_get_computer_and_user_name(char16_t** computer, char16_t** user);

// ---- client writers: each writes the header with a fresh sequence number,
// then the body; requestId identifies the sending session's request queue ----

KVVM_API HRESULT dkv_write_create_session(const kvp::GUID& requestId, Message* message, const char16_t* userId,
                                          const char16_t* password, const char16_t* connectString,
                                          std::uint32_t clientSessionId);
KVVM_API HRESULT dkv_write_disconnect(const kvp::GUID& requestId, Message* message);
KVVM_API HRESULT dkv_write_create_instance(const kvp::GUID& requestId, Message* message, const char16_t* className);
KVVM_API HRESULT dkv_write_get_connection_info(Message* message, std::int32_t getAll);
KVVM_API HRESULT dkv_write_get_session_info(Message* message, std::int32_t getAll);
KVVM_API HRESULT dkv_write_stop_connect(const kvp::GUID& requestId, Message* message, const char16_t* connectionName,
                                        std::int32_t flag);
KVVM_API HRESULT dkv_write_stop_server(const kvp::GUID& requestId, Message* message, std::int32_t force);

// ---- client readers: a message that is not a reply gives DKV_E_NOTREPLY;
// an error reply fills the connection's error record and gives
// DKV_E_REMOTEERROR; another kind than the reader's gives E01 ----

KVVM_API HRESULT dkv_read_result_reply(Message* message, Connection* connection);
// Also refuses a peer of 8-bit texts: the connection is closed and E22 recorded.
KVVM_API HRESULT dkv_read_session_reply(Message* message, std::uint32_t* sessionId, std::uint8_t* privilege,
                                        Connection* connection);
KVVM_API HRESULT dkv_read_instance_reply(Message* message, std::uint32_t* instanceId, Connection* connection);
KVVM_API HRESULT dkv_read_info_reply(Message* message, ConnectionInfoList* list, Connection* connection);
// No session-information reply exists: always E_FAIL.
KVVM_API HRESULT dkv_read_session_info_reply(Message* message, Connection* connection);
// The fields of an error reply after its header, as the connection's error
// information; DKV_E_REMOTEERROR when all were read.
KVVM_API HRESULT dkv_read_error_reply(MessageReader* reader, Connection* connection);
// One information record of the format (user id and connect string from
// format 1 on) appended to the list; a record that fails is not.
KVVM_API HRESULT dkv_read_connection_info(MessageReader* reader, std::uint8_t format, ConnectionInfoList* list);
KVVM_API HRESULT dkv_write_connection_info(Message* message, const DKV_ConnectionInfo& info);

// ---- server writers: each answers the request on its connection without
// waiting (the error record is cleared first); a request whose sequence
// number cannot be read records E08 and nothing is sent ----

KVVM_API HRESULT dkv_send_result_reply(Connection* connection, Message* request);
KVVM_API HRESULT dkv_send_session_reply(Connection* connection, Message* request, std::uint32_t sessionId,
                                        std::uint8_t privilege);
KVVM_API HRESULT dkv_send_instance_reply(Connection* connection, Message* request, std::uint32_t instanceId);
// Frees the records as they are written.
KVVM_API HRESULT dkv_send_info_reply(Connection* connection, Message* request, ConnectionInfoList* list);
// From the connection's error information: text, number, line and the
// object, script and routine names.
KVVM_API HRESULT dkv_send_error_reply(Connection* connection, Message* request);

}  // namespace kvvm::dkv
