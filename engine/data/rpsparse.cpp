// Suppression of repeating values: which objects of the report's sparse
// list are not drawn again on a row because they repeat the row above.
#include "engine/data/rpgroup.h"
#include "engine/data/rpsort.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpattr.h"
#include "platform/text/text.h"

namespace {

// The column of a column object's definition, or 0.
std::int32_t column_of(const RPDataTable* t, const RPObjectDef* object) {
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    if (t->columns[c].object == object) return c;
  }
  return 0;
}

// -1: the column's type is not compared; 0 the items are equal; 1 they
// differ.
int items_differ(RPDataBuffer* b, std::int32_t row, std::int32_t column, std::uint8_t type) {
  bool copyA = false, copyB = false;
  void* a = b->GetItemValue(row, column, false, &copyA);
  void* p = b->GetItemValue(row - 1, column, false, &copyB);
  int result = -1;
  switch (type) {
    case RP_TYPE_CHAR:
    case RP_TYPE_TIMESTAMP:
      result = tblCompareText(static_cast<const char16_t*>(a), static_cast<const char16_t*>(p)) != 0;
      break;
    case RP_TYPE_NUMBER: result = tblCompareDouble(static_cast<const double*>(a), static_cast<const double*>(p)) != 0; break;
    case RP_TYPE_DATETIME:
      result = tblCompareDateTimeItems(static_cast<const SHTime*>(a), static_cast<const SHTime*>(p)) != 0;
      break;
    case RP_TYPE_DATE:
      result = tblCompareDateItems(static_cast<const SHTime*>(a), static_cast<const SHTime*>(p)) != 0;
      break;
    case RP_TYPE_TIME:
      result = tblCompareTimeItems(static_cast<const SHTime*>(a), static_cast<const SHTime*>(p)) != 0;
      break;
    case RP_TYPE_DECIMAL: result = tblCompareDecimal(static_cast<const SHDEC*>(a), static_cast<const SHDEC*>(p)) != 0; break;
    case RP_TYPE_REAL: result = tblCompareReal(static_cast<const float*>(a), static_cast<const float*>(p)) != 0; break;
    case RP_TYPE_LONG:
      result = tblCompareLong(static_cast<const std::int32_t*>(a), static_cast<const std::int32_t*>(p)) != 0;
      break;
    case RP_TYPE_ULONG:
      result = tblCompareULong(static_cast<const std::uint32_t*>(a), static_cast<const std::uint32_t*>(p)) != 0;
      break;
    default: break;
  }
  if (copyA && a) b->FreeItemCopy(row, column, a);
  if (copyB && p) b->FreeItemCopy(row - 1, column, p);
  return result;
}

// -1 both texts missing; 0 equal; 1 different.
int texts_differ(RPInstance* r, RPObjectDef* object, std::int32_t row) {
  const std::int32_t saved = r->evaluationRow;
  std::int32_t answer = 0;
  r->evaluationRow = row;
  char16_t* here = rpExprFormatValue(r, object, &answer);
  r->evaluationRow = row - 1;
  char16_t* above = rpExprFormatValue(r, object, &answer);
  r->evaluationRow = saved;
  int result;
  if (!here && !above) result = -1;
  else if (!here || !above) result = 1;
  else result = kvp::text::lstrcmp(here, above) != 0;
  if (here) kvstg_fee(r->storage, here);
  if (above) kvstg_fee(r->storage, above);
  return result;
}

bool first_row(RPInstance* r, RPDataTable* t, std::int32_t row) {
  if (row == 0 || row == t->firstPageRow) return true;
  const RPRowSlot* slot = rpOwnRowSlot(t, t->primaryBuffer->rows[row]);
  const RPRowSlot* above = rpOwnRowSlot(t, t->primaryBuffer->rows[row - 1]);
  if (!slot || !above) return true;
  const RPGroupBreak* brk = rpRowGroupBreak(slot);
  if (brk && brk->starting && r->processing != RP_STYLE_CROSSTAB) return true;
  if (rpInstanceServices().RowsAcross(r) >= 2 && slot->layoutColumn != above->layoutColumn) return true;
  if (rpGroupLevels(r) && slot->page != above->page) return true;
  return false;
}

}  // namespace

void tblSameAsPrevious(RPInstance* r, std::int32_t row) {
  if (!r || !r->sparseArray || r->sparseCount <= 0) return;
  RPDataTable* t = r->dataTable;
  auto** objects = static_cast<RPObjectDef**>(r->sparseArray);
  const bool valid = t && t->primaryBuffer && t->primaryBuffer->IsValidIndex(row);
  const bool first = !valid || first_row(r, t, row);
  bool repeat = true;
  for (std::int16_t i = 0; i < r->sparseCount; ++i) {
    RPObjectDef* o = objects[i];
    if (!o) continue;
    if (first || !repeat) {
      o->flags &= static_cast<std::uint16_t>(~RP_OBJECT_SUPPRESSED);
      continue;
    }
    if (o->kind == RP_GOB_COLUMN) {
      const std::int32_t c = column_of(t, o);
      if (c > 0 && items_differ(t->primaryBuffer, row, c, t->columns[c].type) == 1) repeat = false;
    } else if (o->kind == RP_GOB_COMPUTE) {
      if (texts_differ(r, o, row) == 1) repeat = false;
    }
    if (repeat) o->flags |= RP_OBJECT_SUPPRESSED;
    else o->flags &= static_cast<std::uint16_t>(~RP_OBJECT_SUPPRESSED);
  }
}
