#pragma once
// What the embedded-SQL run time needs of its neighbours: the transaction
// object's fields and event scripts (object manager, call door), the window
// layer's broadcast and run state, script errors, the activity trace. The
// defaults are the real neighbours; tests install recording fakes.
#include <cstdint>
#include <string>
#include <vector>

#include "base/seams/seams.h"
#include "vm/sql/rtdb.h"

namespace kvvm::sql {

// X(entry, type, default, kind); the defaults are rtdbtrans.cpp's.
#define KV_SQL_SEAMS(X)                                                                                              \
  /* A copy of the field's record; false when the object has no such field. */                                       \
  X(get_field, bool(ob_this* s, void* object, std::uint16_t index, OT_DATA_NODE* out), d_get_field, KV_SEAM_REAL)    \
  X(set_long, void(ob_this* s, void* object, std::uint16_t index, std::int32_t value), d_set_long, KV_SEAM_REAL)     \
  X(set_text, void(ob_this* s, void* object, std::uint16_t index, const char16_t* text), d_set_text, KV_SEAM_REAL)   \
  X(set_int, void(ob_this* s, void* object, std::uint16_t index, std::int16_t value), d_set_int, KV_SEAM_REAL)       \
  /* An instance field: the instance held, or null. */                                                               \
  X(get_object, void*(ob_this* s, void* object, std::uint16_t index), d_get_object, KV_SEAM_REAL)                    \
  X(set_object, void(ob_this* s, void* object, std::uint16_t index, void* value), d_set_object, KV_SEAM_REAL)        \
  /* Runs the object's event script of the kind with the arguments: true when */                                     \
  /* a script ran, its 32-bit result in *result. */                                                                  \
  X(run_event,                                                                                                       \
    bool(ob_this* s, void* object, std::int32_t kind, OT_DATA_NODE* args, std::uint32_t count,                       \
         std::int32_t* result),                                                                                      \
    d_run_event, KV_SEAM_REAL)                                                                                       \
  /* FN_WndBroadcast. */                                                                                             \
  X(broadcast,                                                                                                       \
    void(ob_this* s, std::uint32_t classId, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam),     \
    d_broadcast, KV_SEAM_REAL)                                                                                       \
  X(app_running, bool(ob_this* s), d_app_running, KV_SEAM_REAL)                                                      \
  X(app_object, void*(ob_this* s), d_app_object, KV_SEAM_REAL)                                                       \
  /* rt_error / _rt_formatted_error with the text argument (or none). */                                             \
  X(raise, void(ob_this* s, std::int32_t messageId, const char16_t* argument), d_raise, KV_SEAM_REAL)                \
  /* Closes the open cursors and procedures of a connected transaction. */                                           \
  X(close_cursors, void(ob_this* s, RTDB_TRANS_ENTRY* entry), d_close_cursors, KV_SEAM_REAL)                         \
  /* The record of an instance field (a description area's arrays), or null. */                                      \
  X(field_place, OT_DATA_NODE*(ob_this* s, void* object, std::uint16_t index), d_field_place, KV_SEAM_REAL)          \
  /* The options of the session's activity trace while it runs, else 0; and */                                       \
  /* one activity record (_ob_trace_event). */                                                                       \
  X(trace_options, std::uint32_t(ob_this* s), d_trace_options, KV_SEAM_REAL)                                         \
  X(trace_event, void(ob_this* s, std::int32_t kind, std::int32_t phase, std::int32_t value),                        \
    d_trace_event, KV_SEAM_REAL)

struct Seams {
  KV_SQL_SEAMS(KV_SEAM_MEMBER)
};

const Seams& default_seams();
const Seams& seams();
const Seams* install_seams(const Seams* table);  // null restores the defaults

// The connected transactions of a session (its own thread only).
std::vector<RTDB_TRANS_ENTRY*>* entries(ob_this* s, bool make);
void drop_entries(ob_this* s);
void remove_entry(ob_this* s, RTDB_TRANS_ENTRY* entry);

ob_this* root_of(ob_this* s);
// The entry of a statement's transaction: null after raising 20502 for a
// null object or reporting "not connected".
RTDB_TRANS_ENTRY* statement_entry(ob_this* s, void* transaction);
// The text of a connection field: the empty text for a null value word, the
// dbms field as it stands.
std::u16string text_field(ob_this* s, void* object, std::uint16_t index);
bool bool_field(ob_this* s, void* object, std::uint16_t index);
// Whether the application object's freedblibraries is true and not null.
bool free_db_libraries(ob_this* s);
// Sends the code through the block's router (DBI_AttrInfo).
std::intptr_t send(KvDbRequest* block, std::int32_t code);

// The pool's side of the transactions.
bool pool_live(ob_this* root);
// The pool holds its maximum of connections.
bool pool_full(ob_this* root);
bool pool_owns(ob_this* root, KvDbRequest* block);
// Drops a pooled connection whose block the caller frees (not released to the pool).
void pool_forget(ob_this* root, KvDbRequest* block);
void close_pool(ob_this* root);

}  // namespace kvvm::sql
