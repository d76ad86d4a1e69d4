// The outside pipeline library as the tests load it: the six entry points
// make and keep pipe records, record every call with its arguments
// ("kvdpl_standin_log"), answer what the test sets ("kvdpl_standin_answer")
// and send the runtime the notifications the test asks for
// ("kvdpl_standin_notify").
#include <cstdint>
#include <map>
#include <string>

#include "vm/sysfunc/fnpipeline.h"

namespace {

struct Pipe {
  KvPipeRecord record{};
  KvPipeHost host{};
  KvPipeNotify notify = nullptr;
};

std::string& log() {
  static std::string text;
  return text;
}
std::map<std::string, std::int32_t>& answers() {
  static std::map<std::string, std::int32_t> a;
  return a;
}
std::int32_t answer(const std::string& name) {
  auto it = answers().find(name);
  return it == answers().end() ? 0 : it->second;
}
std::string narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}
Pipe* pipe_of(KvPipeRecord* record) { return reinterpret_cast<Pipe*>(record); }

#define KV_STANDIN extern "C" __attribute__((visibility("default")))

}  // namespace

KV_STANDIN std::int32_t DP_RTRPRegister(std::intptr_t zero) {
  log() += "register " + std::to_string(zero) + ";";
  return 0;
}

KV_STANDIN KvPipeRecord* DP_RTCreatePipe(ob_this*, KvPipeNotify notify) {
  log() += "create;";
  if (answer("create") < 0) return nullptr;
  auto* p = new Pipe();
  p->record.host = &p->host;
  p->record.cleared = 0x5A5A;
  p->notify = notify;
  return &p->record;
}

KV_STANDIN std::int32_t DP_RTRunPipe(KvPipeRecord* record, const char16_t* definition) {
  std::string args;
  if (record->arguments) args = " args";
  log() += "run " + (definition ? narrow(definition) : std::string("<none>")) + args + ";";
  return answer("run");
}

KV_STANDIN std::int32_t DP_RTCancelPipe(KvPipeRecord*) {
  log() += "cancel;";
  return answer("cancel");
}

KV_STANDIN std::int32_t DP_RTClosePipe(KvPipeRecord* record) {
  log() += "close;";
  delete pipe_of(record);
  return answer("close");
}

KV_STANDIN std::int32_t DP_RTRepairPipe(KvPipeRecord*, KvDbRequest* destination, std::int32_t autocommit) {
  log() += "repair " + std::to_string(destination != nullptr) + " " + std::to_string(autocommit) + ";";
  return answer("repair");
}

// ---- For the tests ----

KV_STANDIN const char* kvdpl_standin_log() { return log().c_str(); }
KV_STANDIN void kvdpl_standin_clear() {
  log().clear();
  answers().clear();
}
KV_STANDIN void kvdpl_standin_answer(const char* entry, std::int32_t value) { answers()[entry] = value; }
// Sends the notification as the library does while a pipe runs.
KV_STANDIN void kvdpl_standin_notify(KvPipeRecord* record, KvPipeNotice* notice) {
  Pipe* p = pipe_of(record);
  if (p->notify) p->notify(notice, record->context);
}
