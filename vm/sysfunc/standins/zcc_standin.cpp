// A stand-in of the application server's ORB library, loaded by name in
// its place: records every call as one line and keeps one transaction of
// the calling process, as the transaction service's current would.
//
// Control entries for the tests: zcc_standin_fail(operation, status, user
// exception id) makes the next call of that operation (or of an entry:
// "new_ZephORB", "string_to_object", "narrow") end with that status or
// user exception; zcc_standin_set("no_current" | "not_current", 1) makes
// the name lookup find nothing or narrowing refuse the object.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "vm/sysfunc/fnorb.h"

#define ZCC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::string g_log;
std::map<std::string, std::pair<std::int32_t, std::string>> g_fail;
std::map<std::string, int> g_flags;
int g_live = 0;                 // ORBs, references and blocks not yet released
int g_status = 6;               // StatusNoTransaction
std::set<void*> g_controls;     // controls handed out by suspend
std::map<void*, int> g_suspended;

struct Ref {
  std::string what;
};

void log(const std::string& line) { g_log += line + "\n"; }

// The failure forced for a call, once.
bool forced(const std::string& op, std::int32_t* status, const char** userException) {
  auto it = g_fail.find(op);
  if (it == g_fail.end()) return false;
  *status = it->second.first;
  static std::string id;
  id = it->second.second;
  if (userException) *userException = id.empty() ? nullptr : id.c_str();
  g_fail.erase(it);
  return true;
}

Ref* make(const std::string& what) {
  ++g_live;
  return new Ref{what};
}

const char* no_transaction() { return "IDL:omg.org/CosTransactions/NoTransaction:1.0"; }

}  // namespace

ZCC_EXPORT void* new_ZephORB(std::int32_t* status, std::int32_t argc, char** argv) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::string line = "orb argc=" + std::to_string(argc);
  for (std::int32_t i = 0; i < argc; ++i) line += " [" + std::string(argv[i]) + "]";
  log(line);
  *status = 0;
  if (forced("new_ZephORB", status, nullptr)) return nullptr;
  return make("orb");
}

ZCC_EXPORT void delete_ZephORB(void* orb) {
  std::lock_guard<std::mutex> hold(g_lock);
  --g_live;
  delete static_cast<Ref*>(orb);
}

ZCC_EXPORT void* ZephORB_string_to_object(std::int32_t* status, void*, const char* text) {
  std::lock_guard<std::mutex> hold(g_lock);
  log(std::string("resolve ") + text);
  *status = 0;
  if (forced("string_to_object", status, nullptr)) return nullptr;
  if (g_flags["no_current"] || std::strcmp(text, "TransactionCurrent") != 0) return nullptr;
  return make("object");
}

ZCC_EXPORT void* ZephObjectRef_narrow(std::int32_t* status, void*, const char* repositoryId) {
  std::lock_guard<std::mutex> hold(g_lock);
  log(std::string("narrow ") + repositoryId);
  *status = 0;
  if (forced("narrow", status, nullptr)) return nullptr;
  if (g_flags["not_current"] || std::strcmp(repositoryId, "IDL:omg.org/CosTransactions/Current:1.0") != 0)
    return nullptr;
  return make("current");
}

ZCC_EXPORT void delete_ZephObjectRef(void* reference) {
  std::lock_guard<std::mutex> hold(g_lock);
  --g_live;
  g_controls.erase(reference);
  g_suspended.erase(reference);
  delete static_cast<Ref*>(reference);
}

ZCC_EXPORT void* ZephMemory__alloc(std::size_t bytes, const void*) {
  std::lock_guard<std::mutex> hold(g_lock);
  ++g_live;
  return std::malloc(bytes ? bytes : 1);
}

ZCC_EXPORT void ZephMemory__free(void* block) {
  std::lock_guard<std::mutex> hold(g_lock);
  --g_live;
  std::free(block);
}

ZCC_EXPORT void ZephObjectRef_invoke(std::int32_t* status, void*, ZephRequest* r) {
  std::lock_guard<std::mutex> hold(g_lock);
  const std::string op = r->operation;
  log("call " + op + (op == "commit" || op == "set_timeout" ? " " + std::to_string(r->inLong) : ""));
  *status = 0;
  if (forced(op, status, &r->userException)) return;
  const bool active = g_status == 0 || g_status == 1;
  if (op == "begin") {
    g_status = 0;
  } else if (op == "commit") {
    if (!active) r->userException = no_transaction();
    else if (g_status == 1) r->userException = "IDL:omg.org/CosTransactions/HeuristicRollback:1.0";
    g_status = 6;
  } else if (op == "rollback") {
    if (!active) r->userException = no_transaction();
    g_status = 6;
  } else if (op == "rollback_only") {
    if (!active) r->userException = no_transaction();
    else g_status = 1;
  } else if (op == "get_status") {
    r->outLong = g_status;
  } else if (op == "get_transaction_name") {
    const char* name = active ? "tx-1" : "";
    ++g_live;
    r->outText = static_cast<char*>(std::malloc(std::strlen(name) + 1));
    std::strcpy(r->outText, name);
  } else if (op == "set_timeout") {
  } else if (op == "suspend") {
    if (!active) return;
    Ref* control = make("control");
    g_controls.insert(control);
    g_suspended[control] = g_status;
    g_status = 6;
    r->outObject = control;
  } else if (op == "resume") {
    auto it = g_suspended.find(r->inObject);
    if (it == g_suspended.end()) {
      r->userException = "IDL:omg.org/CosTransactions/InvalidControl:1.0";
      return;
    }
    g_status = it->second;
    g_suspended.erase(it);
  } else {
    *status = 5;  // BAD_OPERATION
  }
}

ZCC_EXPORT void zcc_standin_fail(const char* operation, std::int32_t status, const char* userException) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_fail[operation] = {status, userException ? userException : ""};
}

ZCC_EXPORT void zcc_standin_set(const char* flag, int value) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_flags[flag] = value;
}

ZCC_EXPORT const char* zcc_standin_log() {
  std::lock_guard<std::mutex> hold(g_lock);
  static std::string copy;
  copy = g_log;
  return copy.c_str();
}

// What is not yet released; the log and the forced answers cleared.
ZCC_EXPORT int zcc_standin_reset() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.clear();
  g_fail.clear();
  g_flags.clear();
  g_status = 6;
  return g_live;
}

ZCC_EXPORT int zcc_standin_live() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_live;
}
