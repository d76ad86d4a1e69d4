/*
 * Keeps a per-thread registry of live instance records and carries notifications from an instance
 * to its owner. Liveness is judged by address alone, so a pointer can be tested after its record
 * was destroyed. The sender finds the owner window or callback, delivers the code as a WM_COMMAND,
 * and asks the registry again before it touches the record, since the handler may have destroyed
 * it. The armed operation found in errorJmpBuf decides whether a lost instance is reported by an
 * exception or by -1.
 */
#include "engine/definition/rplive.h"

#include <cstring>
#include <unordered_set>

#include "base/seams/seams.h"
#include "platform/user/user.h"

namespace {

RPScriptObjectMaker g_scriptObjects = nullptr;
KV_SEAM_REGISTER_ONE(g_scriptObjectMakerRegistration, "rpSetScriptObjectMaker", "scriptObjectMaker", g_scriptObjects == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

}  // namespace

RPScriptObjectMaker rpSetScriptObjectMaker(RPScriptObjectMaker maker) {
  RPScriptObjectMaker previous = g_scriptObjects;
  g_scriptObjects = maker;
  return previous;
}

void* rpMakeScriptObject(RPInstance* r, RPObjectDef* object, std::int16_t column) {
  return g_scriptObjects && r && object ? g_scriptObjects(r, object, column) : nullptr;
}

namespace {

namespace usr = kvp::usr;
using kvp::HWND;
using kvp::LPARAM;

// Instances are made and destroyed on the thread that owns their windows;
// the registry is per thread.
thread_local std::unordered_set<const RPInstance*> t_live;

HWND hwnd_of(void* window) { return static_cast<HWND>(window); }

// The registry is asked first. A data store without a window needs no more than that; any other
// instance must also still have its window, and one that never had a window counts as gone.
bool survived(const RPInstance* r, HWND window, bool dataStore) {
  if (!rpLiveContains(r)) return false;
  if (!dataStore || window) return window && usr::is_window(window);
  return true;
}

}  // namespace

void rpLiveAdd(const RPInstance* instance) {
  if (!instance) return;
  // On one thread an address is in at most one of the two sets, because a new record may be given
  // the memory of a destroyed one.
  rpRetiredRecords.erase(instance);
  t_live.insert(instance);
}

void rpLiveRemove(const RPInstance* instance) {
  if (!instance) return;
  t_live.erase(instance);
  rpRetiredRecords.insert(instance);
}

bool rpLiveContains(const RPInstance* instance) { return instance && t_live.count(instance) != 0; }

bool rpLiveRetired(const RPInstance* instance) { return instance && rpRetiredRecords.count(instance) != 0; }

std::int32_t rpInstanceIsValid(const RPInstance* r, void* window) {
  if (!r || !rpLiveContains(r)) return 0;
  // Only a live record is read: its style and window.
  if (!(r->style & RP_CSTYLE_DATASTORE) || r->window) return window && usr::is_window(hwnd_of(window)) ? 1 : 0;
  // A window-less data store has no window to ask, so the window argument is ignored and the
  // record's tag decides.
  return std::memcmp(r->tag, "krp", 3) == 0 ? 1 : 0;
}

// The instance must be a live record: its field is read at once, without a check.
RPArmedCall::RPArmedCall(RPInstance* instance) : instance_(instance), previous_(instance->errorJmpBuf) {
  instance->errorJmpBuf = this;
}

RPArmedCall::~RPArmedCall() {
  // The record of a destroyed instance may no longer be written, so the chain is mended only while
  // the registry still knows it.
  if (rpLiveContains(instance_)) instance_->errorJmpBuf = previous_;
}

bool rpCheckInstance(RPInstance* instance, void* window) { return rpInstanceIsValid(instance, window) != 0; }

RPInstance* rpInstanceOfWindow(void* window) {
  HWND w = hwnd_of(window);
  if (!w || !usr::is_window(w)) return nullptr;
  auto* r = reinterpret_cast<RPInstance*>(usr::get_window_long_ptr(w, 0));
  // The value in the window's extra bytes is only compared with the registry before it is
  // returned, so a stale or foreign value gives null instead of being followed.
  return rpLiveContains(r) ? r : nullptr;
}

std::int32_t rpDeliverNotification(RPInstance* r, std::int16_t code, bool unwind, bool* gone) {
  if (gone) *gone = false;
  if (!r || !rpLiveContains(r)) return 0;
  // The held object is the notification's own; the script side releases it
  // with the notification (no script session in this build holds it).
  r->heldObject = nullptr;
  HWND window = hwnd_of(r->window);
  HWND owner = nullptr;
  std::uint16_t id = 0;
  if (r->stateFlags & RP_STATE_QUERY_SWITCHING) {
    // No owner is looked up in this state, so the notification can reach only the callback, and
    // the code fills both halves of wParam.
    id = static_cast<std::uint16_t>(code);
  } else if (r->style & RP_CSTYLE_OWNER_PROPERTY) {
    owner = window ? static_cast<HWND>(usr::get_prop(window, u"rpprop")) : nullptr;
    id = 10;
  } else if (window) {
    owner = usr::get_parent(window);
    id = static_cast<std::uint16_t>(usr::get_window_long(window, kvp::GWL_ID));
  }
  const bool dataStore = (r->style & RP_CSTYLE_DATASTORE) != 0;
  if (!owner && !r->notifyFunc) return 0;
  // Read before sending: afterwards the record may be gone, yet the choice between throwing and
  // returning -1 still depends on it.
  RPArmedCall* armed = r->errorJmpBuf;
  r->notifyAnswer = 0;
  // The id goes in the low word and the code in the high word: id 10 with code 3 gives 0x0003000A.
  // The code is made unsigned 16-bit first, so that a negative one does not spread its sign.
  const std::uintptr_t wParam = static_cast<std::uintptr_t>(id) |
                                (static_cast<std::uintptr_t>(static_cast<std::uint16_t>(code)) << 16);
  if (owner && !dataStore) {
    usr::send_message(owner, kvp::WM_COMMAND, wParam, reinterpret_cast<LPARAM>(window));
  } else if (r->notifyFunc) {
    r->notifyFunc(window, kvp::WM_COMMAND, wParam, reinterpret_cast<std::intptr_t>(window), r->session,
                  r->scriptObject);
  }
  if (!survived(r, window, dataStore)) {
    if (gone) *gone = true;
    if (unwind && armed) throw RPInstanceGone{code};
    return -1;
  }
  r->errorJmpBuf = armed;
  const std::int32_t answer = r->notifyAnswer;
  r->notifyAnswer = 0;
  // Cleared so that the next notification does not start with the arguments of this one.
  std::memset(r->notifyArgs, 0, sizeof r->notifyArgs);
  return answer;
}

std::int32_t rpSetRC(void* window, std::int32_t answer, RPInstance* instance) {
  // The instance given, else the window's.
  RPInstance* r = instance && rpLiveContains(instance) ? instance : nullptr;
  if (!r && window) r = rpInstanceOfWindow(window);
  if (!r) return -5;
  r->notifyAnswer = answer;
  return 0;
}

std::intptr_t* rpGetNotifyArgs(void* window, RPInstance* instance) {
  // The window comes first here and the instance second, the reverse of rpSetRC.
  RPInstance* r = window ? rpInstanceOfWindow(window) : nullptr;
  if (!r) r = rpLiveContains(instance) ? instance : nullptr;
  return r ? r->notifyArgs : nullptr;
}

std::int32_t DS_SetNotifyFunc(RPInstance* instance, RPNotifyCallback callback) {
  if (instance && rpLiveContains(instance)) instance->notifyFunc = callback;
  return 0;
}
