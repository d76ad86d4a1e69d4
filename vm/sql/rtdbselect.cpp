// SELECT INTO: the statement described into column buffers, one row
// fetched into the INTO targets, a second row refused.
#include <algorithm>
#include <cstring>
#include <vector>

#include "vm/sql/rtdbhost.h"
#include "vm/sql/rtdbseams.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace {

// The value of a fetched column as a record of the target's type, read
// within the column's buffer.
OT_DATA_NODE column_value(ob_this* s, const RTDB_COLUMN_BUF& c, std::uint16_t type) {
  const auto* b = static_cast<const std::uint8_t*>(c.data);
  const auto size = static_cast<std::size_t>(c.length);
  auto bits = [&](std::size_t n) {
    std::uint64_t x = 0;
    std::memcpy(&x, b, std::min(n, size));
    return x;
  };
  switch (type) {
    case OT_INTEGER: case OT_UINT: return {static_cast<std::uint16_t>(bits(2)), 0x0500, type};
    case OT_BOOLEAN: return {bits(2) ? 1u : 0u, 0x0500, type};
    case OT_BYTE: return {static_cast<std::uint8_t>(bits(1)), 0x0500, type};
    case OT_LONG: case OT_ULONG: case OT_REAL: return {static_cast<std::uint32_t>(bits(4)), 0x1D00, type};
    case OT_DOUBLE: case OT_LONGLONG: case OT_DECIMAL: case OT_DATE: case OT_TIME: case OT_DATETIME: {
      const std::size_t n = type == OT_DECIMAL ? sizeof(SHDEC) : (type == OT_DOUBLE || type == OT_LONGLONG) ? 8
                                                                                                            : sizeof(SHTime);
      std::uint8_t copy[16] = {};
      std::memcpy(copy, b, std::min(n, size));
      return {ot_word(kvvm::ot::dup_bytes(s, copy, static_cast<std::uint32_t>(n))), 0x0D00, type};
    }
    case OT_BLOB: {
      std::uint32_t n = 0;
      std::memcpy(&n, b, std::min<std::size_t>(4, size));
      n = static_cast<std::uint32_t>(std::min<std::size_t>(n, size >= 4 ? size - 4 : 0));
      void* blob = kvvm::ot::alloc_blob(s, n);
      if (blob) {
        std::memcpy(blob, &n, 4);
        std::memcpy(static_cast<std::uint8_t*>(blob) + 4, b + 4, n);
      }
      return {ot_word(blob), 0x0D00, type};
    }
    default: {
      // Text up to its terminator or the end of the buffer, whichever comes first.
      const auto* t = reinterpret_cast<const char16_t*>(b);
      std::size_t n = 0;
      while (2 * (n + 1) <= size && t[n]) ++n;
      const std::u16string text(t, n);
      if (type == OT_CHARACTER) return {n ? text[0] : 0u, 0x0500, type};
      return {ot_word(kvvm::ot::dup_string(s, text.c_str())), 0x0D00, OT_STRING};
    }
  }
}

void write_row(ob_this* s, const std::vector<RTDB_COLUMN_BUF>& cols, const RTDB_INTO* into, std::uint32_t count) {
  std::size_t column = 0;
  for (std::uint32_t i = 0; i < count && column < cols.size(); ++i, ++column) {
    OT_DATA_NODE* target = into[i].place;
    const RTDB_COLUMN_BUF& c = cols[column];
    const bool isNull = c.indicator && *c.indicator == -1;
    if (isNull) {
      OT_DATA_NODE n{0, static_cast<std::uint16_t>(0x0C00 | OT_STYLE_NULL), target->type};
      ot_set_lvalue(s, OB_NO_GROUP, target, &n, 0);
    } else {
      OT_DATA_NODE v = column_value(s, c, target->type);
      ot_set_lvalue(s, OB_NO_GROUP, target, &v, 0);
    }
    if (i + 1 < count && into[i + 1].indicator) {
      ++i;
      OT_DATA_NODE ind{static_cast<std::uint16_t>(c.indicator ? *c.indicator : 0), 0x0500, OT_INTEGER};
      ot_set_lvalue(s, OB_NO_GROUP, into[i].place, &ind, 0);
    }
  }
}

}  // namespace

using namespace kvvm::sql;

extern "C" {

std::int32_t rtdb_select_text(ob_this* s, void* transaction, const char16_t* sql, const RTDB_INTO* into,
                              std::uint32_t count) {
  RTDB_TRANS_ENTRY* e = statement_entry(s, transaction);
  if (!e) return 1;
  KvDbRequest* block = e->request;
  std::uint32_t expected = 0;
  for (std::uint32_t i = 0; i < count; ++i) expected += into[i].indicator ? 0 : 1;
  if (rtdb_exec_sql(s, block, nullptr, transaction, sql, 0, e)) {
    std::int32_t described = 0;
    DBI_GetSelectItems(block, &described);
    std::vector<RTDB_COLUMN_BUF> cols(static_cast<std::size_t>(std::max(described, 0)));
    std::vector<std::vector<std::uint8_t>> data(cols.size());
    std::vector<std::int32_t> indicators(cols.size(), 0);
    bool ok = described > 0;
    if (ok) {
      DBI_GetSelectInfo(block, cols.data(), described);
      for (std::size_t i = 0; i < cols.size(); ++i) {
        data[i].assign(static_cast<std::size_t>(std::max(cols[i].length, 40)) + 2, 0);
        cols[i].data = data[i].data();
        cols[i].length = static_cast<std::int32_t>(data[i].size() - 2);  // a terminator's room kept
        cols[i].indicator = &indicators[i];
      }
      if (e->separatePrepare) {
        send(block, KVDB_REQ_EXECUTE_PREPARED);
        ok = rtdb_status_from_request(s, block, transaction, 0) == 0;
      }
    }
    if (ok && static_cast<std::uint32_t>(described) != expected) {
      rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_COLUMN_MISMATCH, block->statement);
      block->sqlCode = KVDB_SQL_ERROR;
    } else if (ok) {
      std::size_t column = 0;
      for (std::uint32_t i = 0; i < count; ++i)
        if (!into[i].indicator && column < cols.size()) cols[column++].type = type_code(into[i].place->type, true);
      DBI_BindSelectBuffer(block, cols.data(), described);
      DBI_RuntimeFetchNext(block);
      if (rtdb_status_from_request(s, block, transaction, 1) == 0 && block->sqlCode == KVDB_SQL_OK) {
        write_row(s, cols, into, count);
        DBI_RuntimeFetchNext(block);
        if (block->status == KVDB_OK && block->sqlCode == KVDB_SQL_OK)
          rtdb_set_sql_status(s, transaction, KVDB_SQL_ERROR, 0, 0, RTDB_MSG_MORE_ROWS, sql);
      }
    }
  }
  DBI_Cancel(block);
  return 1;
}

}  // extern "C"
