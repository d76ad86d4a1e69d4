#include "engine/instance/rplive.h"
#include "base/seams/seams.h"
#include "engine/instance/rplivecrosstab.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/rplayout.h"
#include "engine/definition/rpservices.h"
#include "engine/instance/rpserviceif.h"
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

bool survived(const RPInstance* r, HWND window, bool dataStore) {
  if (!rpLiveContains(r)) return false;
  if (!dataStore || window) return window && usr::is_window(window);
  return true;
}

}  // namespace

void rpLiveAdd(const RPInstance* instance) {
  if (!instance) return;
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
  return std::memcmp(r->tag, "krp", 3) == 0 ? 1 : 0;
}

RPArmedCall::RPArmedCall(RPInstance* instance) : instance_(instance), previous_(instance->errorJmpBuf) {
  instance->errorJmpBuf = this;
}

RPArmedCall::~RPArmedCall() {
  if (rpLiveContains(instance_)) instance_->errorJmpBuf = previous_;
}

bool rpCheckInstance(RPInstance* instance, void* window) { return rpInstanceIsValid(instance, window) != 0; }

RPInstance* rpInstanceOfWindow(void* window) {
  HWND w = hwnd_of(window);
  if (!w || !usr::is_window(w)) return nullptr;
  auto* r = reinterpret_cast<RPInstance*>(usr::get_window_long_ptr(w, 0));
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
  RPArmedCall* armed = r->errorJmpBuf;
  r->notifyAnswer = 0;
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
  RPInstance* r = window ? rpInstanceOfWindow(window) : nullptr;
  if (!r) r = rpLiveContains(instance) ? instance : nullptr;
  return r ? r->notifyArgs : nullptr;
}

std::int32_t DS_SetNotifyFunc(RPInstance* instance, RPNotifyCallback callback) {
  if (instance && rpLiveContains(instance)) instance->notifyFunc = callback;
  return 0;
}

// ---------------------------------------------------------------- the data store's owner

namespace {

// The event flag (word, bit) of the notifications that retrievals and
// updates send; word 0 for those whose sender always sends.
struct CodeFlag {
  std::int32_t code;
  int word;
  int bit;
};
constexpr CodeFlag kDataFlags[] = {
    {RP_NOTIFY_RETRIEVE_START, 1, 0}, {RP_NOTIFY_RETRIEVE_END, 1, 2}, {RP_NOTIFY_RETRIEVE_ROW, 1, 1},
    {RP_NOTIFY_DB_ERROR, 1, 29},      {RP_NOTIFY_SQL_PREVIEW, 2, 29}, {1024, 2, 24},
    {1025, 2, 25},                    {256, 0, 0},                    {512, 1, 19},
};

// The previews that are out, innermost last.
struct Preview {
  const RPInstance* instance;
  const RPNotifyArgs* args;
};
std::vector<Preview> g_previews;

class InstanceOwner final : public RPReportOwner {
 public:
  // The rows' area of a control window: the scroller's body, else the
  // client height; a window-less data store shows no rows.
  std::int32_t RowAreaHeight(RPInstance* r) override {
    if (!rpLiveContains(r) || !r->window || (r->style & RP_CSTYLE_DATASTORE)) return 0;
    if (r->scroll.bodyHeight > 0) return r->scroll.bodyHeight;
    kvp::gdi::Rect client{};
    return usr::get_client_rect(static_cast<HWND>(r->window), &client) ? client.bottom - client.top : 0;
  }
  bool Handles(RPInstance* r, std::int32_t code) override {
    if (!rpLiveContains(r)) return false;
    for (const CodeFlag& f : kDataFlags) {
      if (f.code == code) return f.word == 0 || rpEventWanted(r, f.word, f.bit);
    }
    return true;
  }
  std::int16_t Notify(RPInstance* r, std::int32_t code, RPNotifyArgs* args) override {
    if (!rpLiveContains(r)) return 0;
    // The data path numbers its words from 1; the area from 0.
    for (int i = 0; i < 5; ++i) r->notifyArgs[i] = args ? args->word[i + 1] : 0;
    if (args && code == RP_NOTIFY_DB_ERROR) {
      r->notifyArgs[1] = reinterpret_cast<std::intptr_t>(args->message.c_str());
      r->notifyArgs[2] = reinterpret_cast<std::intptr_t>(args->statement.c_str());
    } else if (args && code == RP_NOTIFY_SQL_PREVIEW) {
      r->notifyArgs[2] = reinterpret_cast<std::intptr_t>(args->statement.c_str());
    }
    // While the preview is out the owner may replace the statement.
    std::u16string* outer = r->pendingStatement;
    const bool preview = args && code == RP_NOTIFY_SQL_PREVIEW;
    if (preview) {
      r->pendingStatement = &args->statement;
      g_previews.push_back({r, args});
    }
    // The data path is left by its own checks of the instance (rpInstanceLost).
    const auto answer =
        static_cast<std::int16_t>(rpDeliverNotification(r, static_cast<std::int16_t>(code), false, nullptr));
    if (preview) g_previews.pop_back();
    if (rpLiveContains(r)) r->pendingStatement = outer;
    return answer;
  }
};

InstanceOwner g_instanceOwner;

}  // namespace

RPReportOwner* rpInstanceOwner() { return &g_instanceOwner; }

namespace {

IRPGridService* grid_of(const RPInstance* r) {
  return r && r->report ? dynamic_cast<IRPGridService*>(r->report->Service(RPServiceSlot::Service7)) : nullptr;
}

RPCrosstabRebuilder g_crosstabRebuilder = nullptr;
KV_SEAM_REGISTER_ONE(g_crosstabRebuilderRegistration, "rpSetCrosstabRebuilder", "crosstabRebuilder", g_crosstabRebuilder == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

class LiveServices final : public RPEngineServices {
 public:
  bool RebuildCrosstab(RPInstance* crosstab) override {
    return g_crosstabRebuilder && crosstab && g_crosstabRebuilder(crosstab);
  }
  RPInstance* WindowInstance(void* window) override { return rpInstanceOfWindow(window); }
  // The grid column list follows what a Modify changed.
  bool ObjectListContainsVisible(RPInstance* r, RPObjectDef* definition) override {
    IRPGridService* grid = grid_of(r);
    return grid && grid->ColumnVisibilityChanged(definition) != 0;
  }
  // Objects that came or went are taken into the list by the request's
  // follow-up (RebuildGridColumnList), once the request is complete.
  void RebuildGridColumnList(RPInstance* r) override {
    if (IRPGridService* grid = grid_of(r)) grid->RebuildColumns();
  }
  void RefreshObjectList(RPInstance* r) override {
    if (IRPGridService* grid = grid_of(r)) grid->RefreshColumns();
  }
  void RefreshGrid(RPInstance* r) override { RefreshObjectList(r); }
  // A column whose edit style a request changed gets its editor anew.
  void RecreateEditor(RPInstance* r, RPObjectDef* column) override { rpColumnEditors().CreateEditor(r, column); }
  // Aggregates that joined the report are computed with its own: the
  // report-level ones when next read, the groups' at once with the group
  // data over the primary rows.
  void RecomputeAggregates(RPInstance* r) override {
    if (!r || !r->dataTable) return;
    r->stateFlags |= RP_STATE_AGGREGATES_PENDING;
    rpRebuildGroups(r, 0);
  }
  // A label report's copies made again for the changed cells.
  void LabelRelayout(RPInstance* r) override {
    if (!r || !r->report) return;
    r->report->FreeStyleResources();
    r->report->SetupRowVisibility();
  }
};

LiveServices g_liveServices;

}  // namespace

void rpInstallLiveServices() { rpSetEngineServices(&g_liveServices); }

const RPNotifyArgs* rpPendingPreview(const RPInstance* instance) {
  for (auto it = g_previews.rbegin(); it != g_previews.rend(); ++it)
    if (it->instance == instance) return it->args;
  return nullptr;
}

RPCrosstabRebuilder rpSetCrosstabRebuilder(RPCrosstabRebuilder rebuilder) {
  const RPCrosstabRebuilder previous = g_crosstabRebuilder;
  g_crosstabRebuilder = rebuilder;
  return previous;
}
