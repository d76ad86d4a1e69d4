// A scripted database interface library for the embedded-SQL tests
// (vendor "SCRIPTED"): logs every request code, answers each code with the
// answer word the script gives, fails the codes the script names, and hands
// every request to the script's hook last.
#include "vm/sql/rtdb_scripted_router.h"

#include <cstring>

extern "C" {

__attribute__((visibility("default"))) KvScriptedRouter kvscr_script;

__attribute__((visibility("default"))) void KV_DB_Rout(KvDbRequest* block) {
  KvScriptedRouter& s = kvscr_script;
  const std::int32_t code = block->opCode;
  const std::int32_t at = __atomic_fetch_add(&s.count, 1, __ATOMIC_SEQ_CST);
  if (at < KvScriptedRouter::kMaxCodes) __atomic_store_n(&s.codes[at], code, __ATOMIC_SEQ_CST);
  block->status = 0;
  block->sqlCode = 0;
  block->message[0] = 0;
  if (code >= 0 && code < KvScriptedRouter::kMaxAnswers) block->answer = s.answers[code];
  if (code == KVDB_REQ_LOGIN) {
    block->connected = 1;
    __atomic_fetch_add(&s.logins, 1, __ATOMIC_SEQ_CST);
  }
  if (code == KVDB_REQ_RPC_CAPS && block->capabilities)
    std::memcpy(block->capabilities, &s.caps, sizeof s.caps);
  for (std::int32_t f : s.failCodes) {
    if (f && f == code) {
      block->status = s.failStatus ? s.failStatus : KVDB_ERROR;
      block->sqlCode = KVDB_SQL_ERROR;
      std::memcpy(block->message, u"refused", sizeof(u"refused"));
    }
  }
  if (s.hook) s.hook(block);
}

}  // extern "C"
