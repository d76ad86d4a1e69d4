// Transaction objects: CONNECT, DISCONNECT, COMMIT and ROLLBACK, the entries
// of connected transactions, the outcome of statements in the object's
// fields and its events, the end of a run.
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "base/dbi/dbattributes.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtenvir.h"
#include "vm/interp/rtevthnd.h"
#include "vm/sql/rtdbhost.h"
#include "vm/sql/rtdbseams.h"
#include "vm/trace/trhook.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fntask.h"

namespace kvvm::sql {
namespace {

// ---- Defaults: the real neighbours ----
bool d_get_field(ob_this* s, void* object, std::uint16_t index, OT_DATA_NODE* out) {
  if (!object || index >= ob_get_no_fields(s, static_cast<OB_OBJECT*>(object))) return false;
  ob_get_field(s, static_cast<OB_OBJECT*>(object), index, out);
  return true;
}
void d_set_long(ob_this* s, void* object, std::uint16_t index, std::int32_t value) {
  ob_set_long_field(s, static_cast<OB_OBJECT*>(object), index, value);
}
void d_set_text(ob_this* s, void* object, std::uint16_t index, const char16_t* text) {
  const std::size_t units = std::char_traits<char16_t>::length(text ? text : u"") + 1;
  auto* copy = static_cast<char16_t*>(kvstg_alc(s->storage, static_cast<std::uint32_t>(units * 2), nullptr));
  if (!copy) return;
  std::memcpy(copy, text ? text : u"", units * 2);
  ob_set_ptr_field(s, static_cast<OB_OBJECT*>(object), index, copy);
}
void d_set_int(ob_this* s, void* object, std::uint16_t index, std::int16_t value) {
  ob_set_int_field(s, static_cast<OB_OBJECT*>(object), index, value);
}
void* d_get_object(ob_this* s, void* object, std::uint16_t index) {
  return ob_get_inst_field(s, static_cast<OB_OBJECT*>(object), index);
}
void d_set_object(ob_this* s, void* object, std::uint16_t index, void* value) {
  ob_set_obinst_field(s, static_cast<OB_OBJECT*>(object), index, static_cast<OB_OBJECT*>(value));
}
const char16_t* const kEventNames[] = {u"dbnotification", u"dberror", u"sqlpreview"};
bool d_run_event(ob_this* s, void* object, std::int32_t kind, OT_DATA_NODE* args, std::uint32_t count,
                 std::int32_t* result) {
  *result = 0;
  if (kind < 0 || kind > 2) return false;
  RT_CALL_TARGET target{0, object, 0, 0};
  std::uint16_t routine = 0xFFFF;
  if (!rtRoutineSearch(s, target, kEventNames[kind], args, count, 1, &routine) || routine == 0xFFFF) return false;
  if (rtRoutineExecByName(s, kEventNames[kind], target, args, count, 1, 0) != RT_CALL_RAN) return false;
  if (kvvm::rt::run_context(s).pendingException) return true;
  if (OT_DATA_NODE* r = rtReturnValGet(s)) *result = static_cast<std::int32_t>(r->value);
  return true;
}
void d_broadcast(ob_this* s, std::uint32_t classId, std::uint32_t message, std::uintptr_t w, std::intptr_t l) {
  FN_WndBroadcast(s, classId, message, w, l);
}
bool d_app_running(ob_this* s) { return s->windowState && s->windowState->appActive; }
void* d_app_object(ob_this* s) { return kvvm::rt::call_seams().app_object(s); }
void d_raise(ob_this* s, std::int32_t id, const char16_t* argument) {
  if (argument) _rt_formatted_error(s, id, argument);
  else rt_error(s, id);
}
void d_close_cursors(ob_this* s, RTDB_TRANS_ENTRY* e) { close_all_cursors(s, e); }
OT_DATA_NODE* d_field_place(ob_this* s, void* object, std::uint16_t index) {
  return object ? ot_get_field_lv(s, object, index) : nullptr;
}
// The session's trace: the activity mask while tracing is begun, else 0.
std::uint32_t d_trace_options(ob_this* s) {
  const auto* t = static_cast<const kvvm::trace::TraceState*>(s ? s->profilingTrace : nullptr);
  return t && s->tracingActive ? t->eventMask : 0;
}
void d_trace_event(ob_this* s, std::int32_t kind, std::int32_t phase, std::int32_t value) {
  const auto word = static_cast<std::uint32_t>(value);
  kvvm::trace::report(s, kind, phase, &word, 1);
}

const Seams kDefaults = {KV_SQL_SEAMS(KV_SEAM_DEFAULT)};
const Seams* g_seams = &kDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::sql::Seams", KV_SQL_SEAMS, *g_seams, kDefaults);

// The connected transactions of each session. The map is shared; each list
// belongs to its session's thread.
std::mutex g_lists_lock;
std::map<ob_this*, std::vector<RTDB_TRANS_ENTRY*>> g_lists;
// A session's list stays where it is until drop_entries takes it out of the
// map, which counts each drop; a thread keeps the list it last found with the
// count it found it under, and finds it again without the lock while no list
// was dropped since (every statement asks for its session's list).
std::atomic<std::uint64_t> g_lists_drops{0};
struct LastList {
  ob_this* session = nullptr;
  std::uint64_t drops = 0;
  std::vector<RTDB_TRANS_ENTRY*>* list = nullptr;
};
thread_local LastList t_lastList;
// Every entry made or removed and every list dropped counts; a thread keeps
// the entry it last found with the count it found it under, and takes it
// again for the same session and object while nothing changed since (a
// fetch row after row asks for the same entry).
std::atomic<std::uint64_t> g_entries_changes{0};
struct LastEntry {
  ob_this* session = nullptr;
  void* transaction = nullptr;
  RTDB_TRANS_ENTRY* entry = nullptr;
  std::uint64_t changes = 0;
};
thread_local LastEntry t_lastEntry;

const Seams& S() { return *g_seams; }

// The texts of a field record.
std::u16string text_of(ob_this* s, const OT_DATA_NODE& node) {
  if (node.value == 0) return {};
  const auto* p = static_cast<const char16_t*>(ot_get_valptr(s, &node));
  return p ? std::u16string(p) : std::u16string();
}

}  // namespace

const Seams& default_seams() { return kDefaults; }
const Seams& seams() { return *g_seams; }
const Seams* install_seams(const Seams* table) {
  const Seams* old = g_seams;
  g_seams = table ? table : &kDefaults;
  return old;
}

std::vector<RTDB_TRANS_ENTRY*>* entries(ob_this* s, bool make) {
  LastList& last = t_lastList;
  if (last.list && last.session == s && last.drops == g_lists_drops.load(std::memory_order_acquire)) return last.list;
  std::lock_guard<std::mutex> hold(g_lists_lock);
  auto it = g_lists.find(s);
  if (it == g_lists.end()) {
    if (!make) return nullptr;
    it = g_lists.emplace(s, std::vector<RTDB_TRANS_ENTRY*>{}).first;
  }
  last = {s, g_lists_drops.load(std::memory_order_relaxed), &it->second};
  return &it->second;
}

void drop_entries(ob_this* s) {
  std::lock_guard<std::mutex> hold(g_lists_lock);
  if (g_lists.erase(s)) g_lists_drops.fetch_add(1, std::memory_order_release);
  g_entries_changes.fetch_add(1, std::memory_order_release);
}

void remove_entry(ob_this* s, RTDB_TRANS_ENTRY* entry) {
  auto* list = entries(s, false);
  if (!list) return;
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (*it != entry) continue;
    list->erase(it);
    g_entries_changes.fetch_add(1, std::memory_order_release);
    if (entry->attributes) static_cast<IDBI_Attributes*>(entry->attributes)->Release();
    delete entry;
    break;
  }
  if (list->empty()) drop_entries(s);
}

ob_this* root_of(ob_this* s) {
  while (s && s->parent) s = s->parent;
  return s;
}

RTDB_TRANS_ENTRY* statement_entry(ob_this* s, void* transaction) {
  if (!transaction) {
    S().raise(s, RTDB_MSG_NULL_OBJECT, nullptr);
    return nullptr;
  }
  return rtdb_transaction_resolve(s, transaction, 1);
}

std::u16string text_field(ob_this* s, void* object, std::uint16_t index) {
  OT_DATA_NODE node{};
  if (!S().get_field(s, object, index, &node)) return {};
  return text_of(s, node);
}

bool bool_field(ob_this* s, void* object, std::uint16_t index) {
  OT_DATA_NODE node{};
  return S().get_field(s, object, index, &node) && !ot_is_null(&node) && node.value != 0;
}

bool free_db_libraries(ob_this* s) {
  void* app = S().app_object(s);
  return app && bool_field(s, app, RTDB_APP_FREEDBLIBRARIES);
}

std::intptr_t send(KvDbRequest* block, std::int32_t code) {
  block->opCode = code;
  return DBI_AttrInfo(block);
}

}  // namespace kvvm::sql

using namespace kvvm::sql;

namespace {

RTDB_TRANS_ENTRY* find_entry(ob_this* s, void* transaction) {
  LastEntry& last = t_lastEntry;
  const std::uint64_t changes = g_entries_changes.load(std::memory_order_acquire);
  if (last.entry && last.session == s && last.transaction == transaction && last.changes == changes)
    return last.entry;
  auto* list = entries(s, false);
  if (!list) return nullptr;
  for (RTDB_TRANS_ENTRY* e : *list) {
    if (e->transaction != transaction) continue;
    last = {s, transaction, e, changes};
    return e;
  }
  return nullptr;
}

// The outcome of a statement on an unconnected transaction.
void not_connected(ob_this* s, void* transaction) {
  ob_this* root = root_of(s);
  const bool limit = root != s && pool_full(root);
  rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, limit ? RTDB_MSG_POOL_LIMIT : RTDB_MSG_NOT_CONNECTED,
                      nullptr);
}

void set_return_data(ob_this* s, void* transaction, KvDbRequest* block) {
  seams().set_text(s, transaction, RTDB_F_SQLRETURNDATA, block && block->returnData ? block->returnData : u"");
}

// What the entry knows of its block: the block, its quote style and the
// connection's attributes from the interface's attribute object, which the
// entry keeps while it is bound to that block; all read 0 without one. An
// entry bound to another block lets go of the first one's object and learns
// the new block as a first binding to it would.
void describe_block(RTDB_TRANS_ENTRY* e, KvDbRequest* block) {
  if (e->attributes) static_cast<IDBI_Attributes*>(e->attributes)->Release();
  e->attributes = nullptr;
  e->positioned = e->attribute86 = e->positionedOnCursor = 0;
  e->lateDescribe = e->separatePrepare = e->markerStyle = 0;
  e->request = block;
  e->quoteStyle = block->quoteStyle;
  void* face = nullptr;
  auto* object = static_cast<kvp::IUnknown*>(block->attrObject);
  if (!object || kvp::FAILED(object->QueryInterface(IID_IDBI_Attributes, &face)) || !face) return;
  auto* attributes = static_cast<IDBI_Attributes*>(face);
  e->attributes = attributes;
  const std::pair<std::int32_t, std::int32_t*> asked[] = {{95, &e->positioned},          {86, &e->attribute86},
                                                          {112, &e->positionedOnCursor}, {157, &e->lateDescribe},
                                                          {175, &e->separatePrepare},    {223, &e->markerStyle}};
  for (const auto& [number, value] : asked) attributes->GetAttribute(0, number, value);
}

RTDB_TRANS_ENTRY* add_entry(ob_this* s, void* transaction, KvDbRequest* block, std::int32_t autocommit,
                            std::int32_t external) {
  auto* e = new RTDB_TRANS_ENTRY{};
  e->autocommit = autocommit;
  e->defaultText[0] = u' ';
  e->transaction = transaction;
  e->external = external;
  describe_block(e, block);
  entries(s, true)->push_back(e);
  g_entries_changes.fetch_add(1, std::memory_order_release);
  return e;
}

// The connection's open work at a DISCONNECT and at the end of a run:
// committed when the connection commits on disconnect (its default), else
// rolled back; a component transaction's outcome is its own to decide.
void end_work(KvDbRequest* block) {
  if (block->componentOutcome) return;
  if (block->commitOnDisconnect) DBI_Commit(block);
  else DBI_RollBack(block);
}

void broadcast_drop(ob_this* s, KvDbRequest* block) {
  const auto l = reinterpret_cast<std::intptr_t>(block);
  seams().broadcast(s, RTDB_CLASS_ROWPANE, RTDB_BROADCAST_MESSAGE, 0, l);
  seams().broadcast(s, RTDB_CLASS_DATASTORE, RTDB_BROADCAST_MESSAGE, 0, l);
}

// Frees the block of a connect that failed: a pooled connection leaves the
// pool first; a block that never reached an interface (a pool that timed
// out) is a plain block of the root session.
void free_failed(ob_this* s, KvDbRequest* block) {
  ob_this* root = root_of(s);
  if (pool_owns(root, block)) {
    pool_forget(root, block);
  } else if (!block->router) {
    kvstg_fee(block->storage, block);
  } else if (block->connected) {
    DBI_Disconnect(block);
  } else {
    DBI_TerminateSQL(block);
  }
}

// Whether a text field holds a text, not null, of no characters: a string,
// or the text block a field write of the run time leaves (a native pointer).
bool holds_empty_text(ob_this* s, void* object, std::uint16_t index) {
  OT_DATA_NODE node{};
  if (!seams().get_field(s, object, index, &node) || (node.type != OT_STRING && node.type != OT_VOID) ||
      ot_is_null(&node) || ot_is_array(&node) || ot_storage(&node) != OT_STORE_POINTER || node.value == 0)
    return false;
  const auto* text = static_cast<const char16_t*>(ot_get_valptr(s, &node));
  return text && !*text;
}

// The message of every statement that worked (the table is fixed).
const char16_t* worked_message() {
  static const char16_t* const kEmpty = kvvm::rt::message_text(RTDB_MSG_EMPTY);
  return kEmpty;
}

// The outcome of a statement that worked, as rtdb_set_sql_status sets it
// with the codes 0, the count and the message of 25011, which is the empty
// text (a test of this library holds the table to it): nothing is looked up
// or copied and no event fires.
void set_worked(ob_this* s, void* transaction, std::int32_t rows) {
  const Seams& f = seams();
  f.set_long(s, transaction, RTDB_F_SQLCODE, 0);
  f.set_long(s, transaction, RTDB_F_SQLDBCODE, 0);
  f.set_long(s, transaction, RTDB_F_SQLNROWS, rows);
  if (!holds_empty_text(s, transaction, RTDB_F_SQLERRTEXT)) f.set_text(s, transaction, RTDB_F_SQLERRTEXT, u"");
}

std::u16string message_of(KvDbRequest* block) {
  std::size_t n = 0;
  while (n < KVDB_MESSAGE_SIZE && block->message[n]) ++n;
  return std::u16string(block->message, n);
}

// The outcome of a block that reports a failure or the end of its rows; out
// of line, so that the outcome of a statement that worked stays short.
[[gnu::noinline]] void set_failed(ob_this* s, KvDbRequest* block, void* transaction) {
  const std::u16string text = message_of(block);
  const std::int32_t status = block->status;
  const std::int32_t sqlCode = block->sqlCode;
  seams().set_long(s, transaction, RTDB_F_SQLCODE, sqlCode);
  seams().set_long(s, transaction, RTDB_F_SQLDBCODE, status);
  seams().set_long(s, transaction, RTDB_F_SQLNROWS, 0);
  seams().set_text(s, transaction, RTDB_F_SQLERRTEXT, text.c_str());
  if (status != KVDB_STOPPED && sqlCode == KVDB_SQL_ERROR) {
    RTDB_TRANS_EVENT_ARGS a{status, text.c_str(), block->statement};
    rtdb_fire_trans_event(s, transaction, &a, RTDB_EVENT_DBERROR);
  }
}

}  // namespace

extern "C" {

std::int32_t rtdb_status_from_request(ob_this* s, KvDbRequest* block, void* transaction, std::int32_t withRows) {
  std::int32_t rows = 0;
  if (block->status == KVDB_OK && withRows) {
    DBI_Rows(block, &rows);
    rows = static_cast<std::int32_t>(block->answer);
  } else {
    block->answer = 0;
  }
  if (block->status == KVDB_OK) {
    set_worked(s, transaction, rows);
    return 0;
  }
  set_failed(s, block, transaction);
  return 1;
}

void rtdb_set_sql_status(ob_this* s, void* transaction, std::int32_t sqlcode, std::int32_t sqldbcode,
                         std::int32_t sqlnrows, std::int32_t messageId, const char16_t* text) {
  // A message of the table as it stands (its first 1,000 units); a given
  // text is copied, as it may be a field's value that the status replaces.
  std::u16string copy;
  const char16_t* message = u"";
  if (messageId) {
    if (const char16_t* m = messageId == RTDB_MSG_EMPTY ? worked_message() : kvvm::rt::message_text(messageId)) {
      std::size_t n = 0;
      while (n <= 1000 && m[n]) ++n;
      message = n > 1000 ? (copy = std::u16string(m, 1000)).c_str() : m;
    }
  } else if (text) {
    message = (copy = text).c_str();
  }
  seams().set_long(s, transaction, RTDB_F_SQLCODE, sqlcode);
  seams().set_long(s, transaction, RTDB_F_SQLDBCODE, sqldbcode);
  seams().set_long(s, transaction, RTDB_F_SQLNROWS, sqlnrows);
  // The empty message of a statement that worked is not stored again into a
  // field that holds an empty text (a fetch row after row): a text stored
  // into the field is a block of its own each time.
  if (*message || !holds_empty_text(s, transaction, RTDB_F_SQLERRTEXT))
    seams().set_text(s, transaction, RTDB_F_SQLERRTEXT, message);
  if (sqldbcode == 0 && sqlcode != 0) {
    std::int32_t code = -4;
    if (messageId == RTDB_MSG_NOT_CONNECTED || messageId == RTDB_MSG_POOL_LIMIT) code = -1;
    else if (messageId == 25716 || messageId == 25717) code = -2;
    RTDB_TRANS_EVENT_ARGS a{code, message, text};
    rtdb_fire_trans_event(s, transaction, &a, RTDB_EVENT_DBERROR);
  }
}

std::int32_t rtdb_fire_trans_event(ob_this* s, void* transaction, const RTDB_TRANS_EVENT_ARGS* args,
                                   std::int32_t kind) {
  if (!transaction || !args || kind < 0 || kind > 2) return 0;
  OT_DATA_NODE nodes[3]{};
  std::uint32_t count = kind == RTDB_EVENT_SQLPREVIEW ? 2 : 3;
  switch (kind) {
    case RTDB_EVENT_DBNOTIFICATION: nodes[0] = {static_cast<std::uint16_t>(args->code), 0x0502, 0x400D}; break;
    case RTDB_EVENT_DBERROR: nodes[0] = {static_cast<std::uint32_t>(args->code), 0x1D00, OT_LONG}; break;
    default: nodes[0] = {static_cast<std::uint16_t>(args->code), 0x0502, 0x4075}; break;
  }
  const char16_t* texts[2] = {args->text, args->syntax};
  for (std::uint32_t i = 1; i < count; ++i)
    nodes[i] = {ot_word(kvvm::ot::dup_string(s, texts[i - 1] ? texts[i - 1] : u"")), 0x0D00, OT_STRING};
  std::int32_t result = 0;
  if (!seams().run_event(s, transaction, kind, nodes, count, &result)) result = 0;
  for (std::uint32_t i = 1; i < count; ++i) kvvm::ot::free_block(s, ot_ptr<void>(&nodes[i]));
  return result;
}

std::int32_t rtdb_trans_event_callback(KvDbRequest* block, void* args, std::int32_t kind) {
  if (!block || !block->session) return 0;
  auto* s = static_cast<ob_this*>(block->session);
  void* transaction = rtdb_transaction_reverse_resolve(s, block);
  if (!transaction) return 0;
  return rtdb_fire_trans_event(s, transaction, static_cast<const RTDB_TRANS_EVENT_ARGS*>(args), kind);
}

RTDB_TRANS_ENTRY* rtdb_find_trans_entry(ob_this* s, void* transaction, std::int32_t report) {
  RTDB_TRANS_ENTRY* e = find_entry(s, transaction);
  if (!e && report) {
    // "not connected" without the event.
    const char16_t* m = kvvm::rt::message_text(RTDB_MSG_NOT_CONNECTED);
    seams().set_long(s, transaction, RTDB_F_SQLCODE, KVDB_SQL_ERROR);
    seams().set_long(s, transaction, RTDB_F_SQLDBCODE, 0);
    seams().set_long(s, transaction, RTDB_F_SQLNROWS, 0);
    seams().set_text(s, transaction, RTDB_F_SQLERRTEXT, m ? m : u"");
  }
  return e;
}

RTDB_TRANS_ENTRY* rtdb_transaction_resolve(ob_this* s, void* transaction, std::int32_t mustBeConnected) {
  RTDB_TRANS_ENTRY* e = find_entry(s, transaction);
  if (mustBeConnected) {
    if (!e) not_connected(s, transaction);
    return e;
  }
  if (!e) return nullptr;
  rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_ALREADY_CONNECTED, nullptr);
  return e;
}

void* rtdb_transaction_reverse_resolve(ob_this* s, KvDbRequest* block) {
  auto* list = entries(s, false);
  if (!list || !block) return nullptr;
  for (RTDB_TRANS_ENTRY* e : *list)
    if (e->request == block || (block->parent && e->request == block->parent)) return e->transaction;
  return nullptr;
}

std::int32_t rtdb_start(ob_this* s, void* transaction) {
  if (!transaction) {
    seams().raise(s, RTDB_MSG_NULL_OBJECT, nullptr);
    return 1;
  }
  if (rtdb_transaction_resolve(s, transaction, 0)) return 1;
  const std::u16string database = text_field(s, transaction, RTDB_F_DATABASE);
  OT_DATA_NODE dbmsNode{};
  seams().get_field(s, transaction, RTDB_F_DBMS, &dbmsNode);
  const std::u16string dbms = text_of(s, dbmsNode);
  const std::u16string dbparm = text_field(s, transaction, RTDB_F_DBPARM);
  const std::u16string dbpass = text_field(s, transaction, RTDB_F_DBPASS);
  const std::u16string lock = text_field(s, transaction, RTDB_F_LOCK);
  const std::u16string logid = text_field(s, transaction, RTDB_F_LOGID);
  const std::u16string logpass = text_field(s, transaction, RTDB_F_LOGPASS);
  const std::u16string server = text_field(s, transaction, RTDB_F_SERVERNAME);
  const std::u16string userid = text_field(s, transaction, RTDB_F_USERID);
  bool autocommit = bool_field(s, transaction, RTDB_F_AUTOCOMMIT);

  ob_this* root = root_of(s);
  KvDbRequest* block = nullptr;
  std::int32_t fresh = 1;
  if (pool_live(root)) {
    block = rtdb_pool_connect(root, dbmsNode.value ? dbms.c_str() : nullptr, server.c_str(), logid.c_str(),
                              logpass.c_str(), dbparm.c_str(), database.c_str(), userid.c_str(), dbpass.c_str(),
                              lock.c_str(), transaction, &fresh);
  } else {
    DBI_LogIn(s->storage, dbmsNode.value ? dbms.c_str() : nullptr, server.c_str(), logid.c_str(), logpass.c_str(),
              dbparm.c_str(), free_db_libraries(s) ? KVDB_FREE_LIBRARY : 0, &block);
  }
  if (!block) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, KVDB_ERROR, 0, 0, u"");
    return 1;
  }
  if (autocommit && DBI_IsConnInServerTrans(block)) autocommit = false;
  if (rtdb_status_from_request(s, block, transaction, 0)) {
    free_failed(s, block);
    return 1;
  }
  if (fresh) {
    DBI_Connect(block, database.c_str(), userid.c_str(), dbpass.c_str(), lock.c_str());
    if (rtdb_status_from_request(s, block, transaction, 0)) {
      free_failed(s, block);
      return 1;
    }
    send(block, KVDB_REQ_FILL_USER);
  }
  block->session = s;
  add_entry(s, transaction, block, autocommit ? 1 : 0, 0);
  set_return_data(s, transaction, block);
  if (!autocommit) DBI_StartTran(block);
  block->eventHook = rtdb_trans_event_callback;
  return 1;
}

}  // extern "C"

namespace {
// What a DISCONNECT reports after the connection is gone: a failed commit or
// rollback of its open work.
struct EndOfWork {
  std::int32_t failed = 0;
  std::u16string failure;
};

// Lets an entry's block go as DISCONNECT does: its open work is committed or
// rolled back, its cursors close and the reports on it let go of it; a block
// the run time made goes back to the pool or is disconnected and freed, one
// made elsewhere only loses the entry's event hook. The entry stays.
EndOfWork let_go_of_block(ob_this* s, void* transaction, RTDB_TRANS_ENTRY* e) {
  KvDbRequest* block = e->request;
  end_work(block);
  EndOfWork end;
  end.failed = block->componentOutcome ? 0 : block->status;
  if (end.failed) end.failure = message_of(block);
  bool usable = true;
  if (end.failed) {
    block->errorCodeArg = end.failed;
    usable = send(block, KVDB_REQ_CONN_USABLE) != 0;
    block->errorCodeArg = 0;
  }
  seams().close_cursors(s, e);
  broadcast_drop(s, block);
  if (!e->external) {
    DBI_SQLCacheStatistics(block, 1);
    set_return_data(s, transaction, block);
    block->eventHook = nullptr;
    ob_this* root = root_of(s);
    if (pool_live(root) && usable && pool_owns(root, block)) {
      rtdb_pool_release(root, block);
    } else if (pool_owns(root, block)) {
      pool_forget(root, block);
    } else {
      DBI_Disconnect(block);
    }
  } else {
    block->eventHook = nullptr;
  }
  return end;
}
}  // namespace

extern "C" {

std::int32_t rtdb_stop(ob_this* s, void* transaction) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  const EndOfWork end = let_go_of_block(s, transaction, e);
  remove_entry(s, e);
  if (end.failed) rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, end.failed, 0, 0, end.failure.c_str());
  else rtdb_set_sql_status(s, transaction, 0, 0, 0, RTDB_MSG_EMPTY, nullptr);
  return 1;
}

namespace {
std::int32_t end_transaction(ob_this* s, void* transaction, bool commit) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  if (commit) DBI_Commit(e->request);
  else DBI_RollBack(e->request);
  seams().close_cursors(s, e);
  rtdb_status_from_request(s, e->request, transaction, 1);
  if (!e->autocommit) DBI_StartTran(e->request);
  return 1;
}
}  // namespace

std::int32_t rtdb_commit(ob_this* s, void* transaction) { return end_transaction(s, transaction, true); }
std::int32_t rtdb_rollback(ob_this* s, void* transaction) { return end_transaction(s, transaction, false); }

namespace {
// A transaction that lets go of its block. A block made elsewhere goes back to
// its maker as it is: the cursors close, and only the blocks they got for
// themselves are cancelled and disconnected. A connection the run time made
// for the object (its CONNECT) has nobody else to end it: it ends as a
// DISCONNECT ends it, a failed commit or rollback reported on the object.
void leave_block(ob_this* s, void* transaction, RTDB_TRANS_ENTRY* e) {
  if (e->external) {
    drop_all_cursors(s, e);
    return;
  }
  const EndOfWork end = let_go_of_block(s, transaction, e);
  if (end.failed) rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, end.failed, 0, 0, end.failure.c_str());
}
}  // namespace

std::int32_t rtdb_set_transaction(ob_this* s, void* transaction, KvDbRequest* block, std::int32_t autocommit) {
  if (block) {
    RTDB_TRANS_ENTRY* e = find_entry(s, transaction);
    if (e && e->request == block) {
      // The same block again (each form of a run binds it): the cursors stay,
      // and a block the run time made stays its own to disconnect.
      e->autocommit = autocommit ? 1 : 0;
      return 1;
    }
    if (e && !e->external) {
      // The entry described the connection that ends here: the new block
      // gets an entry of its own.
      leave_block(s, transaction, e);
      remove_entry(s, e);
      e = nullptr;
    }
    if (!e) {
      add_entry(s, transaction, block, autocommit ? 1 : 0, 1);
    } else {
      leave_block(s, transaction, e);
      describe_block(e, block);
      e->autocommit = autocommit ? 1 : 0;
    }
    return 1;
  }
  RTDB_TRANS_ENTRY* e = rtdb_transaction_resolve(s, transaction, 1);
  if (e) {
    leave_block(s, transaction, e);
    remove_entry(s, e);
  }
  return 1;
}

std::int32_t rtdb_reset_autocommit(ob_this* s, RTDB_TRANS_ENTRY* e, std::int32_t autocommit) {
  if (!e) return 1;
  const std::int32_t mode = autocommit ? 1 : 0;
  if (mode == e->autocommit) return 1;
  if (!mode) {
    DBI_StartTran(e->request);
  } else {
    DBI_Commit(e->request);
    seams().close_cursors(s, e);
  }
  e->autocommit = mode;
  return 1;
}

std::int32_t fnDestroyTrans(ob_this* s, std::uint32_t) {
  void* transaction = s->currentInstance;  // the object of the running call
  if (!transaction || !seams().app_running(s)) return 1;
  if (rtdb_find_trans_entry(s, transaction, 1)) rtdb_stop(s, transaction);
  return 1;
}

std::int32_t rtdb_close_trans_pool(ob_this* s) {
  ob_this* root = root_of(s);
  const bool live = pool_live(root);
  while (auto* list = entries(s, false)) {
    if (list->empty()) {
      drop_entries(s);
      break;
    }
    RTDB_TRANS_ENTRY* e = list->front();
    KvDbRequest* block = e->request;
    const bool pooled = pool_owns(root, block);
    if (!live || pooled) {
      end_work(block);
      seams().close_cursors(s, e);
      broadcast_drop(s, block);
      block->eventHook = nullptr;
      if (!e->external && !pooled && !s->haltFlag) {
        block->disconnectReason = -3;
        DBI_Disconnect(block);
      }
    }
    remove_entry(s, e);
  }
  if (root == s) close_pool(s);
  return 1;
}

}  // extern "C"
