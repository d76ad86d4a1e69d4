/*
 * Writes and reads the messages of a session protocol between client and server. The header holds
 * a length, a signature, a version byte and a kind byte; the body follows in a fixed field order,
 * so the writer and the reader of a kind must change together. Request writers only fill a message
 * that the caller supplies. Replies pass through two templates: send_reply creates, fills and
 * sends one under the request's sequence number, and read_reply checks header and kind before a
 * callback reads the body. Steps are chained on hr, so the first negative result skips the
 * remaining reads or writes.
 */
#include "vm/dkv/dkvmsg.h"

#include <cstdio>
#include <cstring>

#include "base/heap/kvheap.h"
#include "platform/kernel/kernel.h"

namespace kvvm::dkv {
namespace {

// Goes out as eight single bytes without its terminator. The zero byte that the writers add after
// it is what dkv_read_header returns as the version.
constexpr char kSignature[] = "SESNSRVC";
constexpr char16_t kUnknownName[] = u"<unknown>";

// Where a read failure is recorded from (shown in the message).
enum : std::uint32_t {
  // The values count up from here, so kAtInfoReply is 0x1204. An entry inserted in the middle
  // would change the numbers shown for those after it.
  kAtErrorReply = 0x1201,
  kAtSessionReply,
  kAtInstanceReply,
  kAtInfoReply,
};

// A heap copy of a name for the caller, or null.
char16_t* heap_copy(const std::optional<std::u16string>& name) {
  // The extra element is the terminator: a name of 4 characters takes 5 * 2 = 10 bytes. Null can
  // mean no name or no memory, and the caller frees the block with KvHeap_free.
  if (!name) return nullptr;
  auto* block = static_cast<char16_t*>(KvHeap_malloc((name->size() + 1) * sizeof(char16_t)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, name->c_str(), (name->size() + 1) * sizeof(char16_t));
  return block;
}

// A text read from the body, or an empty one for a null text; the read's result.
HRESULT read_text(MessageReader* reader, std::u16string* out) {
  // GetString hands over a heap block, which is freed here even when the read failed. The output
  // is cleared in between, so a failure or a null text leaves it empty.
  char16_t* text = nullptr;
  const HRESULT hr = reader->GetString(&text);
  out->clear();
  if (text != nullptr) {
    if (hr >= 0) *out = text;
    KvHeap_free(text);
  }
  return hr;
}

HRESULT write_id(Message* message, const kvp::GUID& requestId) {
  char16_t text[DKV_REQUEST_ID_SIZE] = {};
  HRESULT hr = dkv_request_id_text(requestId, text, DKV_REQUEST_ID_SIZE);
  if (hr >= 0) hr = message->addString(text);
  return hr;
}

// Checks that the message is a reply and reads its header; the reader on success.
HRESULT open_reply(Message* message, std::uint8_t* kind, MessageReader** reader) {
  *reader = nullptr;
  // A message not flagged as a reply is refused before its header is parsed. The reader is null on
  // failure, so the caller releases it only after success.
  std::int32_t reply = 0;
  HRESULT hr = message->GetFlags(&reply, nullptr, nullptr);
  if (hr < 0) return hr;
  if (reply == 0) return DKV_E_NOTREPLY;
  std::uint8_t version = 0;
  return dkv_read_header(message, kind, &version, reader);
}

// A read failure of a reader: a message that ended is one not fully
// transmitted; anything else a format error with the failure.
void record_read_failure(Connection* connection, HRESULT hr, std::uint32_t place) {
  // Without a connection, the failure shows only in the result that the callers return.
  if (connection == nullptr) return;
  if (hr == DKV_E_MESSAGEENDED)
    connection->SetError(smi::SMI_E_PARTIALSEND);
  else
    connection->SetError(DKV_E_FORMAT, {static_cast<std::uint32_t>(hr), place});
}

// Reads a reply of the accepted kind with read(reader); an error reply
// goes to the connection's record.
template <class Read>
HRESULT read_reply(Message* message, std::uint8_t accepted, Connection* connection, std::uint32_t place, Read read) {
  std::uint8_t kind = 0;
  MessageReader* reader = nullptr;
  HRESULT hr = open_reply(message, &kind, &reader);
  if (hr < 0) return hr;
  if (kind == accepted) {
    hr = read(reader);
    // The info reader has already recorded DKV_E_VERSION together with the format number;
    // recording again here would replace that with a plain format error.
    if (hr < 0 && hr != DKV_E_VERSION) record_read_failure(connection, hr, place);
  } else if (kind == DKV_REPLY_ERROR) {
    hr = dkv_read_error_reply(reader, connection);
  } else {
    // Neither the accepted kind nor an error reply: the body is left unread and nothing is
    // recorded on the connection.
    hr = DKV_E_INTERNAL;
  }
  reader->Release();
  return hr;
}

// Creates the reply to request on the connection and lets write fill its
// body; then sends it without waiting.
template <class Write>
HRESULT send_reply(Connection* connection, Message* request, std::uint8_t kind, Write write) {
  // The reply must repeat the request's number to be matched with it, so without one no reply is
  // created. The original failure is kept as the first argument of the recorded error.
  std::uint32_t sequence = 0;
  HRESULT hr = request->GetSequenceNumber(&sequence);
  if (hr < 0) {
    connection->SetError(DKV_E_BADHEADER, {static_cast<std::uint32_t>(hr), 0x1210u});
    return DKV_E_BADHEADER;
  }
  Message* reply = nullptr;
  hr = connection->CreateMessage(&reply);
  if (hr < 0) return hr;
  hr = dkv_write_reply_header(reply, kind, kind == DKV_REPLY_ERROR ? 0 : 1, sequence);
  if (hr >= 0) hr = write(reply);
  if (hr >= 0) {
    // The old error is cleared only when the body is complete, so a failed write leaves the record
    // as it was. Clearing before the send, not after it, keeps whatever the send itself records.
    connection->SetError(0);
    hr = connection->SendMessage(reply, false);
  }
  // Drops this function's own reference, whether or not the message was written and sent.
  reply->Release();
  return hr;
}

}  // namespace

void dkv_free_connection_infos(ConnectionInfoList* list) {
  while (DKV_ConnectionInfo* info = list->RemoveHead()) delete info;
}

// On success this returns what InitRequest returned and not the result of the last add, so a
// success code other than 0 survives. The request writers below pass it on in the same way.
HRESULT dkv_write_request_header(Message* message, std::uint8_t kind, std::uint32_t sequence) {
  const HRESULT result = message->InitRequest(0, sequence);
  if (result < 0) return result;
  HRESULT hr = message->addUShort(DKV_HEADER_LENGTH);
  for (const char* p = kSignature; hr >= 0 && *p != 0; ++p) hr = message->addByte(static_cast<std::uint8_t>(*p));
  if (hr >= 0) hr = message->addByte(0);
  if (hr >= 0) hr = message->addByte(kind);
  return hr < 0 ? hr : result;
}

// The header bytes must stay the same as those of dkv_write_request_header, because
// dkv_read_header parses both.
HRESULT dkv_write_reply_header(Message* message, std::uint8_t kind, std::int32_t first, std::uint32_t sequence) {
  const HRESULT result = message->InitReply(0, first, sequence, 0);
  if (result < 0) return result;
  HRESULT hr = message->addUShort(DKV_HEADER_LENGTH);
  for (const char* p = kSignature; hr >= 0 && *p != 0; ++p) hr = message->addByte(static_cast<std::uint8_t>(*p));
  if (hr >= 0) hr = message->addByte(0);
  if (hr >= 0) hr = message->addByte(kind);
  return hr < 0 ? hr : result;
}

HRESULT dkv_read_header(Message* message, std::uint8_t* kind, std::uint8_t* version, MessageReader** reader) {
  *kind = 0xFF;
  *version = 0xFF;
  *reader = nullptr;
  std::uint8_t service = 0;
  HRESULT hr = message->GetServiceId(&service);
  MessageReader* r = nullptr;
  if (hr >= 0) hr = message->GetReader(&r);
  // Parsing starts at the beginning of the body, wherever the reader stood before.
  if (hr >= 0) hr = r->Rewind();
  std::uint16_t length = 0;
  if (hr >= 0) hr = r->GetUShort(&length);
  if (hr >= 0 && length != DKV_HEADER_LENGTH) hr = DKV_E_HEADERLENGTH;
  // Stops at the first byte that differs. A message that ends inside the signature keeps the
  // reader's own error and does not become DKV_E_SIGNATURE.
  for (const char* p = kSignature; hr >= 0 && *p != 0; ++p) {
    std::uint8_t b = 0;
    hr = r->GetByte(&b);
    if (hr >= 0 && b != static_cast<std::uint8_t>(*p)) hr = DKV_E_SIGNATURE;
  }
  std::uint8_t v = 0, k = 0;
  if (hr >= 0) hr = r->GetByte(&v);
  if (hr >= 0) hr = r->GetByte(&k);
  // The reader may already exist when a later check fails, so it is released here. The outputs
  // keep the 0xFF and null set at the top, and only success hands the reader to the caller, who
  // must release it.
  if (hr < 0) {
    if (r != nullptr) r->Release();
    return hr;
  }
  *kind = k;
  *version = v;
  *reader = r;
  return 0;
}

// The kind is the index into the table, so the names must stay in the order of the kind values,
// here 0 to 16. Other numbers, negative ones included, get the unknown text unless they equal
// DKV_EXEC_WEB_KV. The result is static text and must not be freed.
const char16_t* dkv_request_kind_name(std::int32_t kind) {
  static const char16_t* const kNames[] = {
      u"CONNECT_SESSION",     u"CREATE_SESSION",   u"DISCONNECT",      u"CREATE_INSTANCE",
      u"DELETE_INSTANCE",     u"RELEASE_INSTANCE", u"INVOKE",          u"INVOKE_ASYNC",
      u"GET_PROPERTY",        u"SET_PROPERTY",     u"LOOKUP_FUNCTION", u"CHECK_DOWNCAST",
      u"GET_CONNECTION_INFO", u"GET_SESSION_INFO", u"STOP_CONNECT",    u"STOP_SERVER",
      u"WAS_FORCED_DISCONNECT",
  };
  if (kind >= 0 && kind < static_cast<std::int32_t>(sizeof kNames / sizeof kNames[0])) return kNames[kind];
  if (kind == DKV_EXEC_WEB_KV) return u"EXEC_WEB_KV";
  return u"####<UNKNOWN>####";
}

HRESULT dkv_request_id_text(const kvp::GUID& id, char16_t* buffer, std::size_t size) {
  // The text has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all, so with the
  // terminator it takes 39 of the 40 bytes.
  char text[40];
  const int n = std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                              static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                              id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  // n does not count the terminator, so the buffer needs at least 39 elements: with a size of 38
  // the call fails and writes nothing.
  if (n <= 0 || static_cast<std::size_t>(n) >= size) return kvp::E_FAIL;
  // Runs up to and including n, to copy the terminator too. The characters are all ASCII, so
  // widening them one by one is exact.
  for (int i = 0; i <= n; ++i) buffer[i] = static_cast<char16_t>(text[i]);
  return 0;
}

// Both results are heap copies that the caller frees with KvHeap_free; either is null when the
// name could not be had or copied.
void dkv_get_computer_and_user_name(char16_t** computer, char16_t** user) {
  *computer = heap_copy(kvp::kernel::computer_name(17));
  *user = heap_copy(kvp::kernel::user_name(32));
}

// ---- client writers ----

HRESULT dkv_write_create_session(const kvp::GUID& requestId, Message* message, const char16_t* userId,
                                 const char16_t* password, const char16_t* connectString,
                                 std::uint32_t clientSessionId) {
  const HRESULT result = dkv_write_request_header(message, DKV_CREATE_SESSION, 0);
  if (result < 0) return result;
  // The names are fetched only after the header is written, so the early return above has nothing
  // to free.
  char16_t* computer = nullptr;
  char16_t* user = nullptr;
  dkv_get_computer_and_user_name(&computer, &user);
  HRESULT hr = write_id(message, requestId);
  // A name that could not be had goes out as a fixed text, so the field is still there and the
  // ones after it keep their places.
  if (hr >= 0) hr = message->addString(computer != nullptr ? computer : kUnknownName);
  if (hr >= 0) hr = message->addString(user != nullptr ? user : kUnknownName);
  if (hr >= 0) hr = message->addString(userId);
  if (hr >= 0) hr = message->addString(password);
  if (hr >= 0) hr = message->addString(connectString);
  if (hr >= 0) hr = message->addULong(clientSessionId);
  // Reached on success and failure alike, since a failed write only skips the writes after it.
  KvHeap_free(computer);
  KvHeap_free(user);
  return hr < 0 ? hr : result;
}

HRESULT dkv_write_disconnect(const kvp::GUID& requestId, Message* message) {
  const HRESULT result = dkv_write_request_header(message, DKV_DISCONNECT, 0);
  if (result < 0) return result;
  const HRESULT hr = write_id(message, requestId);
  return hr < 0 ? hr : result;
}

HRESULT dkv_write_create_instance(const kvp::GUID& requestId, Message* message, const char16_t* className) {
  const HRESULT result = dkv_write_request_header(message, DKV_CREATE_INSTANCE, 0);
  if (result < 0) return result;
  HRESULT hr = write_id(message, requestId);
  if (hr >= 0) hr = message->addString(className);
  return hr < 0 ? hr : result;
}

// The body is the flag alone. Unlike the session, instance and stop requests, the two info
// requests carry no request id.
HRESULT dkv_write_get_connection_info(Message* message, std::int32_t getAll) {
  const HRESULT result = dkv_write_request_header(message, DKV_GET_CONNECTION_INFO, 0);
  if (result < 0) return result;
  const HRESULT hr = message->addBool(getAll);
  return hr < 0 ? hr : result;
}

HRESULT dkv_write_get_session_info(Message* message, std::int32_t getAll) {
  const HRESULT result = dkv_write_request_header(message, DKV_GET_SESSION_INFO, 0);
  if (result < 0) return result;
  const HRESULT hr = message->addBool(getAll);
  return hr < 0 ? hr : result;
}

// The body is the request id, the connection name and the flag, in that order.
HRESULT dkv_write_stop_connect(const kvp::GUID& requestId, Message* message, const char16_t* connectionName,
                               std::int32_t flag) {
  const HRESULT result = dkv_write_request_header(message, DKV_STOP_CONNECT, 0);
  if (result < 0) return result;
  HRESULT hr = write_id(message, requestId);
  if (hr >= 0) hr = message->addString(connectionName);
  if (hr >= 0) hr = message->addBool(flag);
  return hr < 0 ? hr : result;
}

HRESULT dkv_write_stop_server(const kvp::GUID& requestId, Message* message, std::int32_t force) {
  const HRESULT result = dkv_write_request_header(message, DKV_STOP_SERVER, 0);
  if (result < 0) return result;
  HRESULT hr = write_id(message, requestId);
  if (hr >= 0) hr = message->addBool(force);
  return hr < 0 ? hr : result;
}

// ---- client readers ----

HRESULT dkv_read_error_reply(MessageReader* reader, Connection* connection) {
  // Fields come in the order that dkv_send_error_reply writes them: text, number, line, then the
  // three names.
  std::u16string text, object, script, routine;
  std::int16_t number = 0;
  std::uint16_t line = 0;
  HRESULT hr = read_text(reader, &text);
  if (hr >= 0) hr = reader->GetShort(&number);
  if (hr >= 0) hr = reader->GetUShort(&line);
  if (hr >= 0) hr = read_text(reader, &object);
  if (hr >= 0) hr = read_text(reader, &script);
  if (hr >= 0) hr = read_text(reader, &routine);
  // An incomplete error reply is recorded as a read failure; the fields read so far are discarded.
  if (hr < 0) {
    record_read_failure(connection, hr, kAtErrorReply);
    return hr;
  }
  if (connection != nullptr) {
    smi::Error info;
    // The reply carries a number but no result code, so the record gets E_FAIL as its code.
    info.SetInfo(kvp::E_FAIL, number, text, line, object, script, routine);
    connection->SetErrorInfo(info);
  }
  // Returned although the reading went well: it tells an error reported by the peer from a failure
  // to read the reply.
  return DKV_E_REMOTEERROR;
}

HRESULT dkv_read_result_reply(Message* message, Connection* connection) {
  // This reply has no body. The callback cannot fail, so the place 0 is never recorded.
  return read_reply(message, DKV_REPLY_RESULT, connection, 0, [](MessageReader*) { return HRESULT{0}; });
}

HRESULT dkv_read_session_reply(Message* message, std::uint32_t* sessionId, std::uint8_t* privilege,
                               Connection* connection) {
  *privilege = 0;
  // The test comes before read_reply, so that a peer with 8-bit text gets its own error and not
  // one from parsing. A message that is no reply, or whose flags cannot be read, goes on to
  // read_reply, which returns the failure.
  std::int32_t reply = 0;
  if (message->GetFlags(&reply, nullptr, nullptr) >= 0 && reply != 0 && !message->IsUnicode()) {
    // A peer of the 8-bit build cannot speak this protocol.
    if (connection != nullptr) {
      // The wait comes first, so that DKV_E_ANSI is the error set last and nothing recorded during
      // the wait replaces it.
      connection->WaitForDisconnect();
      connection->SetError(DKV_E_ANSI);
    }
    return DKV_E_ANSI;
  }
  return read_reply(message, DKV_REPLY_SESSION, connection, kAtSessionReply, [&](MessageReader* r) {
    HRESULT hr = r->GetULong(sessionId);
    if (hr >= 0) hr = r->GetByte(privilege);
    return hr;
  });
}

HRESULT dkv_read_instance_reply(Message* message, std::uint32_t* instanceId, Connection* connection) {
  return read_reply(message, DKV_REPLY_INSTANCE, connection, kAtInstanceReply,
                    [&](MessageReader* r) { return r->GetULong(instanceId); });
}

HRESULT dkv_read_connection_info(MessageReader* reader, std::uint8_t format, ConnectionInfoList* list) {
  auto* info = new (std::nothrow) DKV_ConnectionInfo();
  if (info == nullptr) return smi::SMI_E_OUTOFMEMORY;
  std::int32_t busy = 0;
  HRESULT hr = read_text(reader, &info->connectionName);
  if (hr >= 0) hr = read_text(reader, &info->computerName);
  if (hr >= 0) hr = read_text(reader, &info->systemUserName);
  if (hr >= 0) hr = reader->GetBool(&busy);
  if (hr >= 0) hr = reader->GetLong(&info->requestCount);
  if (hr >= 0) hr = reader->GetDateTime(&info->connectTime);
  if (hr >= 0) hr = reader->GetDateTime(&info->lastRequestTime);
  // Format 0 ends with the two times, and the user id and connect string then stay empty; format 1
  // carries both.
  if (hr >= 0 && format >= 1) hr = read_text(reader, &info->userId);
  if (hr >= 0 && format >= 1) hr = read_text(reader, &info->connectString);
  info->busy = busy;
  // Once added, the entry belongs to the list. A failed read or a failed add leaves it here to be
  // deleted, while entries from earlier calls stay in the list.
  if (hr >= 0 && list->AddTail(info) == nullptr) hr = smi::SMI_E_OUTOFMEMORY;
  if (hr < 0) delete info;
  return hr;
}

// Writes the format 1 layout, so the format byte sent ahead of the entries must be 1.
HRESULT dkv_write_connection_info(Message* message, const DKV_ConnectionInfo& info) {
  HRESULT hr = message->addString(info.connectionName.c_str());
  if (hr >= 0) hr = message->addString(info.computerName.c_str());
  if (hr >= 0) hr = message->addString(info.systemUserName.c_str());
  if (hr >= 0) hr = message->addBool(info.busy != 0 ? 1 : 0);
  if (hr >= 0) hr = message->addLong(info.requestCount);
  if (hr >= 0) hr = message->addDateTime(info.connectTime);
  if (hr >= 0) hr = message->addDateTime(info.lastRequestTime);
  if (hr >= 0) hr = message->addString(info.userId.c_str());
  if (hr >= 0) hr = message->addString(info.connectString.c_str());
  return hr;
}

HRESULT dkv_read_info_reply(Message* message, ConnectionInfoList* list, Connection* connection) {
  return read_reply(message, DKV_REPLY_INFO, connection, kAtInfoReply, [&](MessageReader* r) {
    std::uint8_t format = 0;
    HRESULT hr = r->GetByte(&format);
    if (hr < 0) return hr;
    // Formats 0 and 1 are understood. A format byte of 2 is refused before the count is read, and
    // is recorded here because read_reply leaves this error alone.
    if (format >= 2) {
      if (connection != nullptr) connection->SetError(DKV_E_VERSION, {static_cast<std::uint32_t>(format), 0x1220u});
      return DKV_E_VERSION;
    }
    std::uint32_t count = 0;
    hr = r->GetULong(&count);
    // The count comes from the message, but the first failed read ends the loop, so a count of 5
    // with only 3 entries present ends in a read error. The 3 entries stay in the list for the
    // caller to free.
    for (std::uint32_t i = 0; hr >= 0 && i < count; ++i) hr = dkv_read_connection_info(r, format, list);
    return hr;
  });
}

HRESULT dkv_read_session_info_reply(Message*, Connection*) { return kvp::E_FAIL; }

// ---- server writers ----

HRESULT dkv_send_result_reply(Connection* connection, Message* request) {
  return send_reply(connection, request, DKV_REPLY_RESULT, [](Message*) { return HRESULT{0}; });
}

HRESULT dkv_send_session_reply(Connection* connection, Message* request, std::uint32_t sessionId,
                               std::uint8_t privilege) {
  return send_reply(connection, request, DKV_REPLY_SESSION, [&](Message* m) {
    HRESULT hr = m->addULong(sessionId);
    if (hr >= 0) hr = m->addByte(privilege);
    return hr;
  });
}

HRESULT dkv_send_instance_reply(Connection* connection, Message* request, std::uint32_t instanceId) {
  return send_reply(connection, request, DKV_REPLY_INSTANCE, [&](Message* m) { return m->addULong(instanceId); });
}

HRESULT dkv_send_info_reply(Connection* connection, Message* request, ConnectionInfoList* list) {
  const HRESULT hr = send_reply(connection, request, DKV_REPLY_INFO, [&](Message* m) {
    // Format 1 tells the reader that each entry ends with a user id and a connect string.
    HRESULT written = m->addByte(1);
    // The count must be taken before the loop below, which empties the list.
    if (written >= 0) written = m->addULong(static_cast<std::uint32_t>(list->GetCount()));
    // After a failed write the loop goes on without writing, so that the remaining entries are
    // still deleted.
    while (DKV_ConnectionInfo* info = list->RemoveHead()) {
      if (written >= 0) written = dkv_write_connection_info(m, *info);
      delete info;
    }
    return written;
  });
  // When send_reply fails before it calls the callback, for example because no message could be
  // created, the entries are still in the list. Freeing them here means that the list is used up
  // whatever the result.
  dkv_free_connection_infos(list);
  return hr;
}

HRESULT dkv_send_error_reply(Connection* connection, Message* request) {
  // The record is copied before send_reply, which can change it. The connection must still hold
  // the error to report, so nothing may clear it between the failure and this call.
  smi::Error info;
  connection->GetErrorInfo(&info);
  return send_reply(connection, request, DKV_REPLY_ERROR, [&](Message* m) {
    HRESULT hr = m->addString(info.Text().c_str());
    // The number travels as 16 bits, so values from -32768 to 32767 arrive unchanged.
    if (hr >= 0) hr = m->addShort(static_cast<std::int16_t>(info.Number()));
    if (hr >= 0) hr = m->addUShort(info.Line());
    // Names 0, 1 and 2 are read back as object, script and routine.
    for (int i = 0; hr >= 0 && i < 3; ++i) hr = m->addString(info.Name(i).c_str());
    return hr;
  });
}

}  // namespace kvvm::dkv
