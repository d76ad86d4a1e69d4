// A stand-in database interface library for the layer's tests: records the
// codes it is sent and answers a few of them.
#include <cstdint>
#include <cstring>

#include "base/dbi/dbi.h"

extern "C" {

__attribute__((visibility("default"))) std::int32_t kvfak_codes[64];
__attribute__((visibility("default"))) std::int32_t kvfak_count;
__attribute__((visibility("default"))) std::int32_t kvfak_fail_code;  // this code answers 999

__attribute__((visibility("default"))) void KV_DB_Rout(KvDbRequest* block) {
  if (kvfak_count < 64) kvfak_codes[kvfak_count++] = block->opCode;
  block->status = 0;
  block->sqlCode = 0;
  if (block->opCode != KVDB_REQ_DB_HANDLE) block->answer = 0;  // 226 keeps the preset, as interfaces do
  block->message[0] = 0;
  static const char16_t kLiteral[] = u"{d '2024-03-05'}";
  static const char16_t kLong[] = u"{ts '2024-03-05 13:45:00.123456'}";
  switch (block->opCode) {
    case KVDB_REQ_LOGIN:
      block->connected = 1;
      break;
    case KVDB_REQ_DATE_STRING: {
      auto* t = reinterpret_cast<const SHTime*>(block->input1);
      block->answer = reinterpret_cast<std::intptr_t>(t->microseconds ? kLong : kLiteral);
      break;
    }
    case KVDB_REQ_DESCRIBE_OUTPUT_ASK:
    case KVDB_REQ_CURSOR_SEPARATE:
      block->answer = 1;
      break;
    default:
      break;
  }
  if (block->opCode == kvfak_fail_code) {
    block->status = KVDB_ERROR;
    block->sqlCode = KVDB_SQL_ERROR;
    std::memcpy(block->message, u"refused", sizeof(u"refused"));
  }
}

}  // extern "C"
