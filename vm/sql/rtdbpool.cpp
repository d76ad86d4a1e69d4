// The transaction pool of a root session: connections shared by the
// transaction objects of every session below it. The list and the in-use
// flags change only under the root session's lock; a connect waits for a
// free slot on the pool's counting semaphore outside it, and logs a new
// connection in outside it too.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/sync.h"
#include "vm/sql/rtdbseams.h"
#include "vm/values/otargs.h"

namespace {

struct RTDB_POOL_CONN {
  KvDbRequest* request;
  kvstg_context* storage;  // the connection's own, "otdbwork: Transaction connection"
  std::int32_t unused;
  std::int32_t inUse;
  std::u16string userid;   // the user id it was made for
};

struct RTDB_TRANS_POOL {
  std::int32_t maximum;
  std::int32_t minimum;
  std::uint32_t waitMs;
  std::int32_t unused;
  kvp::HANDLE semaphore;
  std::vector<RTDB_POOL_CONN*> connections;
};

RTDB_TRANS_POOL* const kClosed = reinterpret_cast<RTDB_TRANS_POOL*>(~std::uintptr_t{0});

// The pool pointer of each root session: absent (none made), a live pool, or
// kClosed. The map has its own small lock; a pool's contents are guarded by
// its root session's lock.
std::mutex g_pools_lock;
std::map<ob_this*, RTDB_TRANS_POOL*> g_pools;

RTDB_TRANS_POOL* pool_of(ob_this* root) {
  std::lock_guard<std::mutex> hold(g_pools_lock);
  auto it = g_pools.find(root);
  return it == g_pools.end() ? nullptr : it->second;
}
bool live(RTDB_TRANS_POOL* p) { return p && p != kClosed; }

void set_pool(ob_this* root, RTDB_TRANS_POOL* p) {
  std::lock_guard<std::mutex> hold(g_pools_lock);
  g_pools[root] = p;
}

struct Locked {
  explicit Locked(ob_this* root) : root_(root) { ob_enter_critical_section(root_); }
  ~Locked() { ob_leave_critical_section(root_); }
  ob_this* root_;
};

bool same_text(const char16_t* a, const char16_t* b) {
  a = a ? a : u"";
  b = b ? b : u"";
  for (;; ++a, ++b) {
    char16_t x = (*a >= u'A' && *a <= u'Z') ? char16_t(*a + 32) : *a;
    char16_t y = (*b >= u'A' && *b <= u'Z') ? char16_t(*b + 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

struct Wanted {
  const char16_t *dbms, *servername, *logid, *logpass, *dbparm, *database, *userid, *dbpass, *lock;
};

// Every credential of the connection equals the one asked for, ignoring case:
// a text the connection leaves unset only matches an empty one.
bool matches(const RTDB_POOL_CONN* c, const Wanted& w, bool keptUserid) {
  const KvDbRequest* b = c->request;
  return same_text(b->vendor, w.dbms) && same_text(b->serverName, w.servername) && same_text(b->logId, w.logid) &&
         same_text(b->logPass, w.logpass) && same_text(b->database, w.database) && same_text(b->dbParm, w.dbparm) &&
         same_text(keptUserid ? c->userid.c_str() : b->userId, w.userid) && same_text(b->password, w.dbpass) &&
         same_text(b->lock, w.lock);
}

// Under the lock: an idle matching connection, taken (request 342). Every
// connection in use holds one slot of the semaphore: without one in hand
// (slotHeld false) a free slot is taken at once, which an idle connection
// always leaves.
KvDbRequest* take_idle(RTDB_TRANS_POOL* p, const Wanted& w, bool keptUserid, bool slotHeld) {
  for (RTDB_POOL_CONN* c : p->connections) {
    if (c->inUse || !c->request || !matches(c, w, keptUserid)) continue;
    if (!slotHeld && kvp::sync::wait_for_single_object(p->semaphore, 0) != kvp::WAIT_OBJECT_0) return nullptr;
    kvvm::sql::send(c->request, KVDB_REQ_POOL_REACTIVATE);
    c->inUse = 1;
    return c->request;
  }
  return nullptr;
}

// A block that reports a connect refused by the pool: never reached an
// interface, freed by the caller with kvstg_fee.
KvDbRequest* refused_block(ob_this* root) {
  auto* b = static_cast<KvDbRequest*>(kvstg_alc(root->storage, sizeof(KvDbRequest), nullptr));
  if (!b) return nullptr;
  std::memset(b, 0, sizeof *b);
  b->status = KVDB_ERROR;
  b->sqlCode = KVDB_SQL_ERROR;
  b->storage = root->storage;
  return b;
}

void end_connection(RTDB_POOL_CONN* c) {
  if (c->request) {
    if (c->request->connected) DBI_Disconnect(c->request);
    else DBI_TerminateSQL(c->request);
  }
  kvstg_end(c->storage);
  delete c;
}

RTDB_POOL_CONN* find(RTDB_TRANS_POOL* p, KvDbRequest* block, std::size_t* at) {
  for (std::size_t i = 0; i < p->connections.size(); ++i) {
    if (p->connections[i]->request != block) continue;
    if (at) *at = i;
    return p->connections[i];
  }
  return nullptr;
}

// Closes every connection of a pool and its semaphore; nothing may be in use.
void close_all(RTDB_TRANS_POOL* p) {
  for (RTDB_POOL_CONN* c : p->connections) {
    if (c->request) kvp::sync::release_semaphore(p->semaphore, 1);
    end_connection(c);
  }
  p->connections.clear();
  kvp::sync::close_handle(p->semaphore);
  delete p;
}

}  // namespace

namespace kvvm::sql {

bool pool_live(ob_this* root) { return live(pool_of(root)); }

bool pool_full(ob_this* root) {
  RTDB_TRANS_POOL* p = pool_of(root);
  if (!live(p)) return false;
  Locked hold(root);
  return static_cast<std::int32_t>(p->connections.size()) >= p->maximum;
}

bool pool_owns(ob_this* root, KvDbRequest* block) {
  RTDB_TRANS_POOL* p = pool_of(root);
  if (!live(p) || !block) return false;
  Locked hold(root);
  return find(p, block, nullptr) != nullptr;
}

void pool_forget(ob_this* root, KvDbRequest* block) {
  RTDB_TRANS_POOL* p = pool_of(root);
  if (!live(p)) return;
  RTDB_POOL_CONN* c = nullptr;
  {
    Locked hold(root);
    std::size_t at = 0;
    c = find(p, block, &at);
    if (!c) return;
    p->connections.erase(p->connections.begin() + static_cast<std::ptrdiff_t>(at));
    if (c->inUse) kvp::sync::release_semaphore(p->semaphore, 1);
  }
  end_connection(c);
}

void close_pool(ob_this* root) {
  RTDB_TRANS_POOL* p = pool_of(root);
  if (!live(p)) return;
  Locked hold(root);
  close_all(p);
  set_pool(root, kClosed);
}

}  // namespace kvvm::sql

extern "C" {

std::int32_t rtdb_set_trans_pool(ob_this* s, std::uint32_t argCount) {
  std::int32_t answer = -1;
  if (argCount == 3 && !kvvm::sql::entries(s, false)) {
    std::int32_t isNull = 0;
    const std::int32_t minimum = ot_get_intarg(s, &isNull);
    const std::int32_t maximum = ot_get_intarg(s, &isNull);
    const std::int32_t timeout = ot_get_intarg(s, &isNull);
    if (minimum > 0 && maximum >= minimum && !s->parent && timeout >= 0) {
      Locked hold(s);
      RTDB_TRANS_POOL* old = pool_of(s);
      bool busy = false;
      if (live(old))
        for (const RTDB_POOL_CONN* c : old->connections) busy = busy || c->inUse;
      // A pool whose connections other sessions still hold stays in place.
      if (!busy) {
        auto* p = new RTDB_TRANS_POOL{maximum, minimum, static_cast<std::uint32_t>(timeout) * 1000u, 0,
                                      kvp::sync::create_semaphore(maximum, maximum), {}};
        if (live(old)) close_all(old);
        set_pool(s, p);
        answer = 1;
      }
    }
  }
  // The integer result, its value word sign-extended: a caller that reads it as a long sees the same number.
  OT_DATA_NODE r{static_cast<std::uint32_t>(answer), 0x0500, OT_INTEGER};
  ot_set_return_val(s, &r);
  return 1;
}

KvDbRequest* rtdb_pool_connect(ob_this* root, const char16_t* dbms, const char16_t* servername, const char16_t* logid,
                               const char16_t* logpass, const char16_t* dbparm, const char16_t* database,
                               const char16_t* userid, const char16_t* dbpass, const char16_t* lock, void*,
                               std::int32_t* fresh) {
  *fresh = 0;
  RTDB_TRANS_POOL* p = pool_of(root);
  if (!live(p)) return refused_block(root);
  const Wanted w{dbms, servername, logid, logpass, dbparm, database, userid, dbpass, lock};
  {
    Locked hold(root);
    if (KvDbRequest* b = take_idle(p, w, false, false)) return b;
  }
  if (kvp::sync::wait_for_single_object(p->semaphore, p->waitMs) != kvp::WAIT_OBJECT_0) return refused_block(root);
  RTDB_POOL_CONN* record = nullptr;
  {
    Locked hold(root);
    if (KvDbRequest* b = take_idle(p, w, true, true)) return b;
    if (static_cast<std::int32_t>(p->connections.size()) >= p->maximum) {
      auto idle = p->connections.begin();
      while (idle != p->connections.end() && (*idle)->inUse) ++idle;
      if (idle == p->connections.end()) {
        kvp::sync::release_semaphore(p->semaphore, 1);
        return refused_block(root);
      }
      RTDB_POOL_CONN* c = *idle;
      p->connections.erase(idle);
      end_connection(c);
    }
    record = new RTDB_POOL_CONN{nullptr, kvstg_begin(0), 0, 0, {}};
  }
  KvDbRequest* block = nullptr;
  DBI_LogIn(record->storage, dbms, servername, logid, logpass, dbparm,
            kvvm::sql::free_db_libraries(root) ? KVDB_FREE_LIBRARY : 0, &block);
  *fresh = 1;
  if (!block) {
    kvp::sync::release_semaphore(p->semaphore, 1);
    kvstg_end(record->storage);
    delete record;
    return refused_block(root);
  }
  // A failed log-in joins the list as well, in use: the connect that gets
  // it drops it again, which gives its slot back and ends its storage.
  Locked hold(root);
  record->request = block;
  record->inUse = 1;
  record->userid = userid ? userid : u"";
  p->connections.push_back(record);
  return block;
}

void rtdb_pool_release(ob_this* root, KvDbRequest* block) {
  RTDB_TRANS_POOL* p = pool_of(root);
  if (!live(p)) return;
  Locked hold(root);
  std::size_t at = 0;
  RTDB_POOL_CONN* c = find(p, block, &at);
  if (!c || !c->inUse) return;
  kvvm::sql::send(block, KVDB_REQ_POOL_RETURN);
  c->inUse = 0;
  kvp::sync::release_semaphore(p->semaphore, 1);
  if (static_cast<std::int32_t>(p->connections.size()) > p->minimum) {
    p->connections.erase(p->connections.begin() + static_cast<std::ptrdiff_t>(at));
    end_connection(c);
  }
}

}  // extern "C"
