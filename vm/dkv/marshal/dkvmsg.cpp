// The session messages' headers, kinds, request ids and signatures (dkvmsg.h).
#include "vm/dkv/marshal/dkvmsg.h"

#include <cstdio>

#include "base/heap/kvheap.h"

namespace kvvm::dkv {

namespace {
constexpr char kServiceTag[] = "SESNSRVC";

HRESULT write_service_header(smi::Message* message, std::uint8_t kind) {
  HRESULT hr = message->addUShort(kDkvServiceHeaderLength);
  for (const char* p = kServiceTag; hr >= 0 && *p != 0; ++p) hr = message->addByte(static_cast<std::uint8_t>(*p));
  if (hr >= 0) hr = message->addByte(0);
  if (hr >= 0) hr = message->addByte(kind);
  return hr < 0 ? hr : 0;
}
}  // namespace

const char16_t* dkv_kind_name(std::uint8_t kind) {
  static const char16_t* const kNames[] = {
      u"CONNECT_SESSION",   u"CREATE_SESSION",      u"DISCONNECT",       u"CREATE_INSTANCE",
      u"DELETE_INSTANCE",   u"RELEASE_INSTANCE",    u"INVOKE",           u"INVOKE_ASYNC",
      u"GET_PROPERTY",      u"SET_PROPERTY",        u"LOOKUP_FUNCTION",  u"CHECK_DOWNCAST",
      u"GET_CONNECTION_INFO", u"GET_SESSION_INFO",  u"STOP_CONNECT",     u"STOP_SERVER",
      u"WAS_FORCED_DISCONNECT"};
  if (kind < sizeof kNames / sizeof kNames[0]) return kNames[kind];
  if (kind == kExecWebKv) return u"EXEC_WEB_KV";
  return u"####<UNKNOWN>####";
}

bool dkv_reply_succeeds(std::uint8_t kind) {
  return kind == kReplyDone || kind == kReplyResult || kind == kReplyWebString || kind == kReplyWebBlob;
}

HRESULT dkv_begin_request(smi::Message* message, std::uint8_t kind, std::uint32_t sequence) {
  const HRESULT hr = message->InitRequest(kDkvServiceId, sequence);
  return hr < 0 ? hr : write_service_header(message, kind);
}

HRESULT dkv_begin_reply(smi::Message* message, std::uint8_t kind, std::uint32_t sequence, bool more) {
  const HRESULT hr = message->InitReply(kDkvServiceId, dkv_reply_succeeds(kind) ? 1 : 0, sequence, more ? 1 : 0);
  return hr < 0 ? hr : write_service_header(message, kind);
}

HRESULT dkv_read_service_header(smi::MessageReader* reader, std::uint8_t* version, std::uint8_t* kind) {
  *version = 0xFF;
  *kind = 0xFF;
  std::uint16_t length = 0;
  HRESULT hr = reader->GetUShort(&length);
  if (hr < 0) return hr;
  if (length != kDkvServiceHeaderLength) return DKV_E_SERVICELENGTH;
  for (const char* p = kServiceTag; *p != 0; ++p) {
    std::uint8_t b = 0;
    hr = reader->GetByte(&b);
    if (hr < 0) return hr;
    if (b != static_cast<std::uint8_t>(*p)) return DKV_E_SERVICETAG;
  }
  std::uint8_t v = 0, k = 0;
  if ((hr = reader->GetByte(&v)) < 0 || (hr = reader->GetByte(&k)) < 0) return hr;
  *version = v;
  *kind = k;
  return 0;
}

HRESULT dkv_read_text(smi::MessageReader* reader, std::u16string* out, bool* isNull) {
  char16_t* text = nullptr;
  const HRESULT hr = reader->GetString(&text);
  if (hr < 0) return hr;
  if (isNull != nullptr) *isNull = text == nullptr;
  out->assign(text != nullptr ? text : u"");
  if (text != nullptr) KvHeap_free(text);
  return 0;
}

std::u16string dkv_request_id_text(const kvp::GUID& id) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(id.Data1), static_cast<unsigned>(id.Data2), static_cast<unsigned>(id.Data3),
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                id.Data4[7]);
  return std::u16string(text, text + 38);
}

std::u16string dkv_next_signature_element(const char16_t*& cursor) {
  std::u16string name;
  if (cursor == nullptr || *cursor == 0) return name;
  if (*cursor == u'R' || *cursor == u'X') ++cursor;
  if (*cursor == u'C') {
    ++cursor;
    while (*cursor != 0 && *cursor != u'.') name += *cursor++;
    if (*cursor == u'.') ++cursor;
  } else if (*cursor != 0) {
    ++cursor;
  }
  if (*cursor == u'[') ++cursor;
  return name;
}

}  // namespace kvvm::dkv
