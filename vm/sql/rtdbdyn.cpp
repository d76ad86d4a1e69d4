// Dynamic SQL over a staging area: PREPARE and EXECUTE with host values,
// dynamic cursors and procedures, and description areas.
#include "vm/sql/rtdbhost.h"
#include "vm/sql/rtdbseams.h"
#include "vm/sql/rtdbstmt.h"
#include "vm/values/otarray.h"
#include "vm/values/ottools.h"

namespace {

// Fields of class dynamicstagingarea.
constexpr std::uint16_t kStagingText = 1;
constexpr std::uint16_t kStagingCount = 2;
constexpr std::uint16_t kStagingTransaction = 3;

}  // namespace

using namespace kvvm::sql;

extern "C" {

// Sends nothing to the database. It stores the text, its placeholder count and the transaction in
// the staging area, and the later dynamic statements read them from there. "delete from emp where
// id = ?" stores a count of 1. A mistake in the SQL therefore shows up only when the statement is
// described, opened or executed. The result is 1 on failure too; errors travel through raise or
// the transaction's status.
std::int32_t rtdb_prepare(ob_this* s, void* staging, const char16_t* text, void* transaction) {
  if (!staging) {
    seams().raise(s, RTDB_MSG_NULL_OBJECT, nullptr);
    return 1;
  }
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  // A null text stands for the entry's default text, so what is counted and stored from here on is
  // the text really used.
  const char16_t* sql = text ? text : e->defaultText;
  const std::int32_t count = count_placeholders(sql, e->quoteStyle, nullptr);
  seams().set_int(s, staging, kStagingCount, static_cast<std::int16_t>(count));
  seams().set_text(s, staging, kStagingText, sql);
  seams().set_object(s, staging, kStagingTransaction, transaction);
  rtdb_set_sql_status(s, transaction, 0, 0, 0, RTDB_MSG_EMPTY, nullptr);
  return 1;
}

// Runs the prepared text once with the given inputs. The transaction comes from the staging area,
// not from the caller, so a staging area without one has not been prepared. The result is 1 in
// each case.
std::int32_t rtdb_executedyn(ob_this* s, std::uint32_t, std::uint32_t count, const OT_DATA_NODE* inputs,
                             void* staging) {
  if (!staging) {
    seams().raise(s, RTDB_MSG_NULL_OBJECT, nullptr);
    return 1;
  }
  void* transaction = seams().get_object(s, staging, kStagingTransaction);
  if (!transaction) {
    seams().raise(s, RTDB_MSG_NOT_PREPARED, nullptr);
    return 1;
  }
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  const std::u16string text = text_field(s, staging, kStagingText);
  char16_t* substituted = nullptr;
  if (count) {
    std::vector<std::uint16_t> positions;
    // The placeholders are counted again from the text, because their positions are needed as well
    // and are not stored. Two inputs for "id = ?" end here with a mismatch status, before anything
    // is sent.
    if (count_placeholders(text.c_str(), e->quoteStyle, &positions) != static_cast<std::int32_t>(count)) {
      rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_MISMATCH, text.c_str());
      return 1;
    }
    substituted = rtdb_substitute_host_args(s, e->request, text.c_str(), positions.data(), inputs, count, 0,
                                            e->markerStyle, e);
    if (!substituted) return 1;
  }
  rtdb_exec_sql(s, e->request, nullptr, transaction, substituted ? substituted : text.c_str(), 1, e);
  DBI_Cancel(e->request);
  // The substituted text was allocated from the storage of s and goes back there. rtdb_exec_sql
  // keeps its own copy on the request, so freeing this one leaves the request's statement intact.
  if (substituted) kvstg_fee(s->storage, substituted);
  return 1;
}

}  // extern "C"

// ---------------------------------------------------------------- dynamic cursors and description areas

namespace {

// Fields of class dynamicdescriptionarea.
constexpr std::uint16_t kNumInputs = 1;
constexpr std::uint16_t kInParmType = 2;
// The input arrays are fourteen consecutive fields, one for each parameter type from 1 to 14, so
// type t lives in field 3 + t - 1. The output arrays follow the same order from field 19.
// in_array_of and out_array_of rely on this order.
constexpr std::uint16_t kFirstInArray = 3;   // inintparm
constexpr std::uint16_t kLastInArray = 16;   // inbyteparm
constexpr std::uint16_t kNumOutputs = 17;
constexpr std::uint16_t kOutParmType = 18;
constexpr std::uint16_t kFirstOutArray = 19;  // outintparm
constexpr std::uint16_t kLastOutArray = 32;   // outbyteparm
constexpr std::uint16_t kParmTypeEnum = 0x4053;
constexpr std::int32_t kDescribeAsk = 177;

// Parameter types (the enumeration's values) and the simple types they hold.
constexpr std::uint16_t kParmString = 6;
// Indexed by parameter type, 0 to 14. Entry 0 stands for a missing type and holds string, as entry
// 6 does. The order must match the numbers parm_type_of returns and the order of the array fields.
const std::uint16_t kParmValueType[] = {OT_STRING, OT_INTEGER, OT_LONG,   OT_REAL,     OT_DOUBLE,
                                        OT_DECIMAL, OT_STRING,  OT_BOOLEAN, OT_UINT,    OT_ULONG,
                                        OT_DATE,    OT_TIME,    OT_DATETIME, OT_LONGLONG, OT_BYTE};

// The parameter type a column of an interface type code is stored as. A
// describe reports the type that a fetch into the area stores.
std::uint16_t parm_type_of(std::int32_t code) {
  // The results stay within 1 to 14, so a caller may use them as an index into kParmValueType
  // without a check. Codes not listed are stored as strings.
  switch (code) {
    case KVDB_TYPE_DOUBLE: return 4;
    case KVDB_TYPE_DECIMAL: case KVDB_TYPE_BIGINT: case 25: return 5;
    case KVDB_TYPE_LONG: case KVDB_TYPE_LONG32: return 2;
    case KVDB_TYPE_INT: return 1;
    case KVDB_TYPE_DATE: return 10;
    case KVDB_TYPE_TIME: return 11;
    case KVDB_TYPE_DATETIME: return 12;
    case KVDB_TYPE_BYTE: return 14;
    case 16: return 7;
    case KVDB_TYPE_UINT: return 8;
    case KVDB_TYPE_ULONG: return 9;
    case KVDB_TYPE_REAL: return 3;
    case KVDB_TYPE_LONGLONG: return 13;
    default: return kParmString;
  }
}

std::uint16_t in_array_of(std::uint16_t parmType) {
  // Type 10, a date, gives field 12. A type outside 1 to 14 falls back to field 8, which is also
  // the field of type 6, the string array.
  return parmType >= 1 && parmType <= 14 ? static_cast<std::uint16_t>(kFirstInArray + parmType - 1) : 8;
}
std::uint16_t out_array_of(std::uint16_t parmType) {
  // Works like in_array_of from field 19: a decimal, type 5, gives field 23, and the fallback 24
  // is again the string array.
  return parmType >= 1 && parmType <= 14 ? static_cast<std::uint16_t>(kFirstOutArray + parmType - 1) : 24;
}

void* array_of(ob_this* s, void* area, std::uint16_t field) {
  // Null means that the field is missing, is no array or holds none. Callers test for that instead
  // of raising.
  OT_DATA_NODE* r = seams().field_place(s, area, field);
  return r && ot_is_array(r) ? reinterpret_cast<void*>(r->value) : nullptr;
}

// The field's array made anew with count items of its element type.
void resize(ob_this* s, void* area, std::uint16_t field, std::uint32_t count) {
  OT_DATA_NODE* r = seams().field_place(s, area, field);
  if (!r || !ot_is_array(r) || !r->value) return;
  void* old = reinterpret_cast<void*>(r->value);
  ot_reset_array(s, r, count);
  // The old array is freed only if the reset put another one in the field. If the pointer is
  // unchanged, the field still uses that array. Pointers to items taken before a resize may no
  // longer be valid after it.
  if (reinterpret_cast<void*>(r->value) != old) ot_free_array_value(s, old);
}

void resize_range(ob_this* s, void* area, std::uint16_t first, std::uint16_t last, std::uint32_t count) {
  for (std::uint16_t f = first; f <= last; ++f) resize(s, area, f, count);
}

OT_DATA_NODE* item_of(ob_this* s, void* area, std::uint16_t field, std::uint32_t i) {
  void* array = array_of(s, area, field);
  // The index is zero-based. An index past the end gives null, which protects callers whose count
  // and array size differ, as can happen in area_inputs.
  return array && i < ot_array_num_items(s, array) ? ot_array_index(s, array, i) : nullptr;
}

void set_parm_type(ob_this* s, void* area, std::uint16_t field, std::uint32_t i, std::uint16_t type) {
  // The whole node is replaced, so a null or an earlier value in the item does not remain. Without
  // an item nothing is written.
  if (OT_DATA_NODE* item = item_of(s, area, field, i)) *item = {type, 0x0500, kParmTypeEnum};
}

// The staging area's transaction after the checks every dynamic statement
// makes: null after raising.
void* prepared_transaction(ob_this* s, void* staging, bool needArea, void* area) {
  // Statements without a description area pass needArea as false, and a null area is then
  // accepted.
  if (!staging || (needArea && !area)) {
    seams().raise(s, RTDB_MSG_NULL_OBJECT, nullptr);
    return nullptr;
  }
  void* transaction = seams().get_object(s, staging, kStagingTransaction);
  if (!transaction) seams().raise(s, RTDB_MSG_NOT_PREPARED, nullptr);
  return transaction;
}

// The inputs of a description area: input i is item i of the array its
// parameter type chooses.
std::vector<OT_DATA_NODE> area_inputs(ob_this* s, void* area) {
  OT_DATA_NODE n{};
  seams().get_field(s, area, kNumInputs, &n);
  // Only the low 16 bits of the node hold the count, so they are cut out before widening.
  const auto count = static_cast<std::uint32_t>(static_cast<std::uint16_t>(n.value));
  std::vector<OT_DATA_NODE> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const OT_DATA_NODE* t = item_of(s, area, kInParmType, i);
    // A null or missing type counts as 0, which in_array_of turns into the string array. With type
    // 10 in item 1, the value is item 1 of field 12, not item 0: the items of all arrays are
    // numbered by input, not by type.
    const auto type = static_cast<std::uint16_t>(t && !ot_is_null(t) ? t->value : 0);
    const OT_DATA_NODE* v = item_of(s, area, in_array_of(type), i);
    // A value that cannot be found becomes a null of the type's simple type, so the list still has
    // one entry for each input and the later count check compares the right number. A found node
    // is copied as it stands, and what it points to stays with the area.
    out.push_back(v ? *v : OT_DATA_NODE{0, static_cast<std::uint16_t>(0x0C00 | OT_STYLE_NULL),
                                        kParmValueType[type <= 14 ? type : 0]});
  }
  return out;
}

// OPEN of a dynamic cursor (kind 1) or EXECUTE of a dynamic procedure (3).
void open_dynamic(ob_this* s, std::uint32_t statement, const OT_DATA_NODE* inputs, std::uint32_t count,
                  void* staging, void* record, std::int32_t kind, void* area, bool withArea) {
  // The shared path of the four OPEN and EXECUTE entry points below. It checks the staging area,
  // chooses the inputs, refuses a cursor that is already open, compares the placeholder count and
  // then hands over to open_cursor. Each failing check reports and leaves before the next one
  // runs.
  void* transaction = prepared_transaction(s, staging, withArea, area);
  if (!transaction) return;
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return;
  const Stmt st = stmt_at(s, statement);
  const Stmt cur = stmt_of(s, record);
  // The name in the statement goes first; the record's own name serves when the statement has
  // none.
  const char16_t* name = st.name() ? st.name() : cur.name();
  std::vector<OT_DATA_NODE> fromArea;
  if (withArea) {
    fromArea = area_inputs(s, area);
    // inputs now points into fromArea, which is declared outside this block so that it lives until
    // open_cursor has returned.
    inputs = fromArea.data();
    count = static_cast<std::uint32_t>(fromArea.size());
  }
  // A column count of 0 or more means that the cursor is already open. Opening it again is refused
  // with a message that fits the kind.
  if (cursor_columns(e, name, cur.identity(), nullptr) >= 0) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, kind == 3 ? RTDB_MSG_PROC_RUN : RTDB_MSG_CURSOR_OPEN,
                        nullptr);
    return;
  }
  const std::u16string text = text_field(s, staging, kStagingText);
  std::vector<std::uint16_t> positions;
  // The counts are compared even when there are no inputs, so a text with one "?" and a count of 0
  // is refused here.
  if (count_placeholders(text.c_str(), e->quoteStyle, &positions) != static_cast<std::int32_t>(count)) {
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_MISMATCH, text.c_str());
    return;
  }
  const std::int32_t columns =
      open_cursor(s, e, transaction,
                  OpenArgs{name, cur.identity(), kind, text.c_str(), count ? positions.data() : nullptr, inputs, count,
                           true});
  // A negative number reports a failed open, and the record then keeps the column count it had.
  if (columns >= 0) cur.set_columns(static_cast<std::uint16_t>(columns));
}

}  // namespace

extern "C" {

std::int32_t rtdb_opendyn(ob_this* s, std::uint32_t statement, std::uint32_t count, const OT_DATA_NODE* inputs,
                          void* staging, void* cursor) {
  open_dynamic(s, statement, inputs, count, staging, cursor, 1, nullptr, false);
  return 1;
}

std::int32_t rtdb_execdynproc(ob_this* s, std::uint32_t statement, std::uint32_t count, const OT_DATA_NODE* inputs,
                              void* staging, void* procedure) {
  open_dynamic(s, statement, inputs, count, staging, procedure, 3, nullptr, false);
  return 1;
}

std::int32_t rtdb_opendynwithdesc(ob_this* s, std::uint32_t statement, void* staging, void* cursor,
                                  void* description) {
  open_dynamic(s, statement, nullptr, 0, staging, cursor, 1, description, true);
  return 1;
}

std::int32_t rtdb_execdynwithdesc(ob_this* s, std::uint32_t statement, void* staging, void* procedure,
                                  void* description) {
  open_dynamic(s, statement, nullptr, 0, staging, procedure, 3, description, true);
  return 1;
}

// Fills a description area for a prepared statement without running it: first the input count and
// arrays from the text, then the output types and arrays from what the interface describes. Input
// types cannot be learned from the text, so their array is only sized and the script sets them.
std::int32_t rtdb_describe(ob_this* s, void* staging, void* description) {
  void* transaction = prepared_transaction(s, staging, true, description);
  if (!transaction) return 1;
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  KvDbRequest* block = e->request;
  const std::u16string text = text_field(s, staging, kStagingText);
  const auto inputs = static_cast<std::uint32_t>(count_placeholders(text.c_str(), e->quoteStyle, nullptr));
  seams().set_int(s, description, kNumInputs, static_cast<std::int16_t>(inputs));
  resize(s, description, kInParmType, inputs);
  // Every input array, the longlong and byte arrays too: an input of those
  // types reads item i of its array.
  resize_range(s, description, kFirstInArray, kLastInArray, inputs);
  bool failed = false;
  std::vector<std::uint16_t> types;
  // An interface that answers 0 is not asked to describe. The list of types stays empty and the
  // area reports zero outputs.
  if (send(block, kDescribeAsk) != 0) {
    DBI_DescribeOutput(block, text.c_str());
    // Nothing ran, so no row count is asked for: the ODBC interface refuses
    // one on a statement that is prepared only.
    failed = rtdb_status_from_request(s, block, transaction, 0) != 0;
    if (!failed && block->columns)
      for (void* c = shlist_get_first(block->columns); c; c = shlist_get_next(block->columns))
        types.push_back(parm_type_of(static_cast<const KvDbColumnDesc*>(c)->type));
  }
  const auto outputs = static_cast<std::uint32_t>(types.size());
  resize(s, description, kOutParmType, outputs);
  for (std::uint32_t i = 0; i < outputs; ++i) set_parm_type(s, description, kOutParmType, i, types[i]);
  DBI_CleanUpColumnList(block);
  seams().set_int(s, description, kNumOutputs, static_cast<std::int16_t>(outputs));
  resize_range(s, description, kFirstOutArray, kLastOutArray, outputs);
  // After a failure the status taken from the request must stay, so the success status is set only
  // if the describe did not fail.
  if (!failed) rtdb_set_sql_status(s, transaction, 0, 0, 0, RTDB_MSG_EMPTY, nullptr);
  return 1;
}

// Fetches one row of an open dynamic cursor into the area. The column codes kept for the cursor
// choose a parameter type for each column, and the type chooses the array that receives the value.
// A decimal in the second column goes to item 1 of field 23, and item 1 of the type array says 5.
std::int32_t rtdb_fetchwithdesc(ob_this* s, std::uint32_t statement, void* staging, void* cursor,
                                void* description) {
  void* transaction = prepared_transaction(s, staging, true, description);
  if (!transaction) return 1;
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  const Stmt st = stmt_at(s, statement);
  const Stmt cur = stmt_of(s, cursor);
  const auto direction = static_cast<std::int16_t>(st.half(RTDB_STMT_DIRECTION));
  std::vector<std::int32_t> codes;
  const std::int32_t columns = cursor_columns(e, cur.name(), cur.identity(), &codes);
  if (columns < 0 || !check_direction(s, e, transaction, direction)) {
    // Reports the direction or the cursor that is not open.
    fetch_cursor(s, e, transaction, cur.name(), cur.identity(), direction, nullptr, 0);
    return 1;
  }
  // The cursor is open but has no column descriptions, so no targets can be chosen for the values.
  if (columns == 0 || codes.empty()) {
    const std::u16string text = text_field(s, staging, kStagingText);
    rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_NO_DESCRIPTOR, text.c_str());
    return 1;
  }
  const auto n = static_cast<std::uint32_t>(codes.size());
  void* ints = array_of(s, description, kFirstOutArray);
  // The first output array stands for all of them, since they are resized together. With a
  // matching size they are kept, so a describe followed by fetches does not build them anew for
  // each row.
  if (!ints || ot_array_num_items(s, ints) != n) resize_range(s, description, kFirstOutArray, kLastOutArray, n);
  resize(s, description, kOutParmType, n);
  std::vector<RTDB_INTO> targets(n, RTDB_INTO{nullptr, false});
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint16_t type = parm_type_of(codes[i]);
    set_parm_type(s, description, kOutParmType, i, type);
    // The places are pointers into the arrays, so they are taken only after the resizing above. A
    // place that cannot be found stays null in the target.
    targets[i].place = item_of(s, description, out_array_of(type), i);
    // An item that has no type yet gets the one its array is meant for, before the fetch stores
    // into it.
    if (targets[i].place && targets[i].place->type == OT_VOID) targets[i].place->type = kParmValueType[type];
  }
  seams().set_int(s, description, kNumOutputs, static_cast<std::int16_t>(n));
  fetch_cursor(s, e, transaction, cur.name(), cur.identity(), direction, targets.data(), n);
  return 1;
}

}  // extern "C"
