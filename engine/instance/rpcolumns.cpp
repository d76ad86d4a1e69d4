// Column settings of an instance at run time (value lists, border styles,
// tab order, types) and the current row and cell with the row focus
// indicator.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rptaborder.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rprefresh.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

// Column numbers from here on mean computed fields, not columns of the data table.
constexpr std::int32_t kFirstCompute = 1001;
constexpr std::uint32_t kRichTextSetCell = 3122;
constexpr std::int16_t kFocusNone = 0;
constexpr std::int16_t kFocusRectangle = 1;
constexpr std::int16_t kFocusHand = 2;
constexpr std::int16_t kFocusPicture = 3;
constexpr std::uint16_t kHandBitmap = 10;

kvp::HWND hwnd(const RPInstance* r) { return static_cast<kvp::HWND>(r->window); }

bool nested(const RPInstance* r) { return rpInstanceServices().IsNestedReport(r); }

// Has to pass before dataTable->columns is indexed; it also covers an instance without a table.
bool valid_column(const RPInstance* r, std::int32_t column) {
  return r->dataTable && r->dataTable->IsValidColumn(column);
}

// Expects a checked column. Null when the column has no object, or one of another kind.
RPColumnDef* column_object(const RPInstance* r, std::int32_t column) {
  RPObjectDef* d = r->dataTable->columns[column].object;
  return d && d->kind == RP_GOB_COLUMN ? static_cast<RPColumnDef*>(d) : nullptr;
}

std::int32_t primary_rows(const RPInstance* r) { return rpPrimaryRowCount(r); }

// A tab position as the caller sees it: 0 for none.
std::int32_t shown_position(std::int16_t position) { return position == RP_TAB_NONE ? 0 : position; }

// The length is in units without the terminator, so the source may be a piece of a longer text.
// The copy lives in the instance's storage and is released with free_text.
char16_t* copy(RPInstance* r, const char16_t* text, std::size_t length) {
  auto* out = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((length + 1) * 2), r->pool));
  if (!out) return nullptr;
  std::memcpy(out, text, length * 2);
  out[length] = 0;
  return out;
}

// Nulls the caller's pointer, so a second call does nothing.
void free_text(RPInstance* r, char16_t*& text) {
  if (text) kvstg_fee(r->storage, text);
  text = nullptr;
}

// The entry as display text, a tab and data value; a part that is missing
// is left out.
std::u16string entry_text(const RPCodeTableEntry& e) {
  const std::u16string display = e.display ? e.display : u"";
  const std::u16string data = e.data ? e.data : u"";
  if (display.empty()) return data;
  if (data.empty()) return display;
  return display + u'\t' + data;
}

// Tells a bitmap from a number or a handle of another kind by what get_object fills in: enough
// bytes, type 0, positive sizes and an even row width.
bool is_bitmap(void* handle) {
  kvp::gdi::BitmapDesc desc{};
  if (!handle || kvp::gdi::get_object(handle, sizeof desc, &desc) < 24) return false;
  return desc.bmType == 0 && desc.bmWidth > 0 && desc.bmHeight > 0 && desc.bmWidthBytes % 2 == 0;
}

}  // namespace

// ---------------------------------------------------------------- types

std::int32_t RPRowpane::GetColumnType(std::int32_t column) {
  // Answers a small code for callers instead of the internal type; timestamps count as text.
  // Computed fields are split off first because their numbers lie outside the table.
  RPInstance* r = instance;
  if (!r) return -5;
  if (column >= kFirstCompute) return GetComputeValueType(column);
  if (!valid_column(r, column)) return -2;
  switch (r->dataTable->columns[column].type) {
    case RP_TYPE_CHAR:
    case RP_TYPE_TIMESTAMP: return 1;
    case RP_TYPE_NUMBER: return 2;
    case RP_TYPE_DATETIME: return 3;
    case RP_TYPE_DATE: return 4;
    case RP_TYPE_TIME: return 5;
    case RP_TYPE_DECIMAL: return 10;
    case RP_TYPE_REAL: return 11;
    case RP_TYPE_LONG: return 12;
    case RP_TYPE_ULONG: return 13;
    default: return -5;
  }
}

// The type follows from the kind of the field's expression. An unlisted kind gives -2, the same as
// a missing field or expression.
std::int32_t RPRowpane::GetComputeValueType(std::int32_t id) {
  if (!instance) return -5;
  RPGob* o = GetComputeObject(id);
  const auto* d = o ? static_cast<const RPComputeDef*>(o->definition) : nullptr;
  if (!d || !d->expression) return -2;
  switch (d->expression->kind) {
    case 34: case 37: case 38: case 42: case 43: return 1;
    case 35: case 36: return 2;
    case 39: return 4;
    case 40: return 5;
    case 41: return 3;
    case 299: return 10;
    default: return -2;
  }
}

// ---------------------------------------------------------------- value lists

std::int32_t RPRowpane::SetColumnCodeTableValue(std::int32_t column, const char16_t* text, std::int32_t index) {
  // Sets one entry of a column's value list, counted from 1. The text is display, tab, data:
  // "Open\t1" shows Open and stores 1, and a text without a tab serves as both.
  RPInstance* r = instance;
  if (!r || r->IsProcessing(RP_STYLE_RICHTEXT) || nested(r)) return -5;
  if (r->IsProcessing(RP_STYLE_CROSSTAB) || !valid_column(r, column)) return -2;
  if (index < 1) return -15;
  if (!text) return -5;
  RPColumnInfo& info = r->dataTable->columns[column];
  if (!info.codeTable) {
    auto* table = static_cast<RPCodeTable*>(kvstg_alc(r->storage, sizeof(RPCodeTable), r->pool));
    if (!table) return -1;
    *table = RPCodeTable{};
    info.codeTable = table;
  }
  RPCodeTable* table = info.codeTable;
  // An index past the end appends: with 3 entries, index 9 gives at = 3 and becomes entry 4,
  // leaving no gap.
  const std::int32_t at = std::min<std::int32_t>(index - 1, table->count);
  const std::u16string whole(text);
  const std::size_t tab = whole.find(u'\t');
  const std::u16string display = tab == std::u16string::npos ? whole : whole.substr(0, tab);
  const std::u16string data = tab == std::u16string::npos ? whole : whole.substr(tab + 1);
  // Both copies are made before the entries are touched, so running out of memory leaves the old
  // entry whole.
  char16_t* displayCopy = copy(r, display.data(), display.size());
  char16_t* dataCopy = copy(r, data.data(), data.size());
  if (!displayCopy || !dataCopy) {
    free_text(r, displayCopy);
    free_text(r, dataCopy);
    return -1;
  }
  if (at == table->count) {
    // The count is 16 bits wide, so entry 65536 is refused instead of wrapping to 0.
    if (table->count == 0xFFFF) {
      free_text(r, displayCopy);
      free_text(r, dataCopy);
      return -15;
    }
    const std::uint32_t count = table->count + 1u;
    auto* grown =
        static_cast<RPCodeTableEntry*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(count * sizeof(RPCodeTableEntry)), r->pool));
    if (!grown) {
      free_text(r, displayCopy);
      free_text(r, dataCopy);
      return -1;
    }
    // The entries are copied with their string pointers, so the strings now belong to the new
    // array and only the old array itself is freed.
    if (table->count) std::memcpy(grown, table->entries, table->count * sizeof(RPCodeTableEntry));
    if (table->entries) kvstg_fee(r->storage, table->entries);
    table->entries = grown;
    table->count = static_cast<std::uint16_t>(count);
  } else {
    free_text(r, table->entries[at].display);
    free_text(r, table->entries[at].data);
  }
  table->entries[at].display = displayCopy;
  table->entries[at].data = dataCopy;
  RepaintColumn(column, 1);
  return 0;
}

std::int32_t RPRowpane::ResetColumnValues(std::int32_t column) {
  RPInstance* r = instance;
  if (!r || r->IsProcessing(RP_STYLE_RICHTEXT) || r->IsProcessing(RP_STYLE_CROSSTAB)) return -5;
  if (!valid_column(r, column)) return -2;
  RPColumnInfo& info = r->dataTable->columns[column];
  if (!info.codeTable) return -4;
  return rpArmed(r, [&]() -> std::int32_t {
    rpFreeCodeTable(r, info.codeTable);
    // The column must not keep the freed list; with null here the next SetColumnCodeTableValue
    // starts a new one.
    info.codeTable = nullptr;
    RepaintColumn(column, 1);
    return 0;
  });
}

// Writes the entry cut to size - 1 units and terminated, and answers 0 even when it was cut.
// "Open\t1" needs a size of 7; a size of 5 yields "Open".
std::int32_t RPRowpane::GetColumnValue(std::int32_t column, char16_t* buffer, std::int32_t size, std::int32_t entry) {
  RPInstance* r = instance;
  if (!r || r->IsProcessing(RP_STYLE_RICHTEXT)) return -5;
  if (!valid_column(r, column)) return -2;
  const RPCodeTable* table = r->dataTable->columns[column].codeTable;
  if (!table) return -4;
  if (entry < 1 || entry > table->count) return -15;
  if (!buffer || size < 1) return -5;
  const std::u16string text = entry_text(table->entries[entry - 1]);
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), n * 2);
  buffer[n] = 0;
  return 0;
}

// The length leaves out the terminator, so a buffer for GetColumnValue needs one unit more.
std::int32_t RPRowpane::GetColumnValueLength(std::int32_t column, std::int32_t entry) {
  RPInstance* r = instance;
  if (!r || r->IsProcessing(RP_STYLE_RICHTEXT)) return -5;
  if (!valid_column(r, column)) return -2;
  const RPCodeTable* table = r->dataTable->columns[column].codeTable;
  if (!table) return -4;
  if (entry < 1 || entry > table->count) return -15;
  return static_cast<std::int32_t>(entry_text(table->entries[entry - 1]).size());
}

// ---------------------------------------------------------------- borders, repaint

std::int32_t RPRowpane::SetBorderStyle(std::int32_t column, std::int32_t style) {
  // The upper limit of 6 also keeps the style to the single digit that is compiled below.
  RPInstance* r = instance;
  if (!r || style < 0 || style > 6) return -5;
  if (!valid_column(r, column)) return -2;
  RPColumnDef* d = column_object(r, column);
  if (!d) return -4;
  char16_t text[8] = {};
  text[0] = static_cast<char16_t>(u'0' + style);
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  // The border is held as an expression, so the number is compiled as one. This comes before the
  // old border is freed, so a failure keeps it.
  RPAttrValue* compiled = rpExprCompile(r->exprContext, text, RP_KIND_NUMATTR, 1, error);
  if (!compiled) return -7;
  // One pass with the old border, without painting yet, and one after the change that paints at
  // once.
  RepaintColumn(column, 0);
  rpExprFree(r, d->border);
  d->border = compiled;
  RepaintColumn(column, 1);
  return 0;
}

std::int32_t RPRowpane::GetBorderStyle(std::int32_t column) {
  RPInstance* r = instance;
  if (!r) return -5;
  if (!valid_column(r, column)) return -2;
  const RPColumnDef* d = column_object(r, column);
  if (!d) return -4;
  // The border may be an expression, so the style is evaluated on each call; no border answers 0.
  return d->border ? rpAttrEval(r, d->border) : 0;
}

// Re-evaluates the column object's attributes and, on request, paints at once. Does nothing
// without a window, an object or a current row, or while drawing is off, so callers need not check
// these.
void RPRowpane::RepaintColumn(std::int32_t column, std::int32_t updateNow) {
  RPInstance* r = instance;
  if (!r || !r->window || !valid_column(r, column) || !r->dataTable->columns[column].object) return;
  if (r->dataTable->currentRow < 0 || (r->stateFlags & RP_STATE_DRAWING_OFF)) return;
  rpEvalObjectAttributes(r, r->dataTable->columns[column].object, -1, 1);
  if (updateNow) kvp::usr::update_window(hwnd(r));
}

// ---------------------------------------------------------------- current row and cell

void RPRowpane::MoveCurrentRow(std::int32_t newRow, std::int32_t oldRow, std::int32_t notify) {
  // Rows count from 0 here. A nested report moves its row only during a query switch. oldRow
  // serves only to invalidate the indicator; the caller passes the row that was current.
  RPInstance* r = instance;
  if (!r || !r->dataTable) return;
  if (nested(r) && !(r->stateFlags & RP_STATE_QUERY_SWITCHING)) return;
  const bool dependents = r->currentRowDependents != nullptr;
  if (r->focusKind != kFocusNone) InvalidateRowIndicator(oldRow);
  // Objects that depend on the current row are evaluated twice, once while the old row is still
  // current and once after the move.
  if (dependents) rpEvalAllObjectAttributes(r, r->currentRowDependents, -1);
  r->dataTable->currentRow = newRow;
  if (r->focusKind != kFocusNone) InvalidateRowIndicator(newRow);
  if (dependents) rpEvalAllObjectAttributes(r, r->currentRowDependents, -1);
  // While a notification is being sent, a move made from the owner's handler still changes the row
  // but sends no second one.
  if (notify && rpEventWanted(r, 2, 31) && !r->rowChangedSending) {
    // The owner sees rows from 1: newRow 4 is told as 5, and 0 means that there are no rows.
    r->notifyArgs[0] = primary_rows(r) == 0 ? 0 : newRow + 1;
    r->rowChangedSending = 1;
    // The flag is cleared on every way out, also when the owner's script
    // destroyed the instance (the notification then unwinds, and the
    // record is not touched).
    bool gone = false;
    struct Clear {
      RPInstance* r;
      bool* gone;
      ~Clear() {
        if (!*gone && rpLiveContains(r)) r->rowChangedSending = 0;
      }
    } clear{r, &gone};
    rpDeliverNotification(r, 2048, r->errorJmpBuf != nullptr, &gone);
    if (gone) return;
  }
  if ((r->style & RP_CSTYLE_ROWFOCUS) && r->window) kvp::usr::update_window(hwnd(r));
}

// Row and column count from 1, and column 0 moves only the row. Answers -1 for a bad row, -2 for a
// bad column, -3 for a nested report or crosstab and -4 for a column outside the tab order.
std::int32_t RPRowpane::SetCurrentRowCol(std::int32_t row, std::int32_t column) {
  RPInstance* r = instance;
  if (!r || !r->dataTable) return -5;
  if (nested(r) || r->IsProcessing(RP_STYLE_CROSSTAB)) return -3;
  RPDataTable* t = r->dataTable;
  if (row < 1 || row > primary_rows(r)) return -1;
  if (r->IsProcessing(RP_STYLE_RICHTEXT)) {
    const std::int32_t words = t->columnCount;
    if (column < 0 || column > words) return -2;
    // Column 0 is sent as the negated column count: with 4 columns it becomes -4. Without a window
    // the answer is -1, which ends as -2.
    const std::int32_t passed = column == 0 ? -words : column;
    const auto answer = r->window ? kvp::usr::send_message(hwnd(r), kRichTextSetCell,
                                                           static_cast<kvp::WPARAM>(passed), row)
                                  : -1;
    return answer >= 0 ? 0 : -2;
  }
  // With no column in the tab order there is no cell to enter, so only the row moves.
  // NotifyRowFocusChanging can refuse the move; the row then stays and the answer is still 0.
  if (t->tabSequenced == 0 || column == 0) {
    return rpArmed(r, [&]() -> std::int32_t {
      const std::int32_t old = t->currentRow;
      if (row - 1 != old && NotifyRowFocusChanging(old, row - 1)) MoveCurrentRow(row - 1, old, 1);
      return 0;
    });
  }
  if (!valid_column(r, column)) return -2;
  RPInstanceServices& s = rpInstanceServices();
  // Several rows can share one detail, each with its own tab entries. With 3 across, row 5 has
  // index 4 and offset 1, so the entry must have row offset 1.
  const std::int32_t across = r->rowsPerDetail > 1 ? r->rowsPerDetail : 1;
  std::int32_t entry = -1;
  for (std::int32_t i = 0; i < t->tabObjectCount; ++i) {
    RPGob* o = t->tabOrder[i];
    if (s.ColumnNumber(o) != column) continue;
    if (across > 1 && s.RowOffset(o) != (row - 1) % across) continue;
    entry = i;
    break;
  }
  if (entry < 0 || s.TabSequence(t->tabOrder[entry]) == RP_TAB_NONE) return -4;
  return rpArmed(r, [&]() -> std::int32_t {
    // The editor is given the first row of the detail: for row 5 with 3 across that is 4 - 1 = 3.
    // The chosen entry already carries the offset.
    const std::int32_t first = across > 1 ? (row - 1) - (row - 1) % across : row - 1;
    EditorMoveToCell(first, entry, 0);
    if (r->window) kvp::usr::update_window(hwnd(r));
    return 0;
  });
}

// Answers the former position, 0 for none, or a negative code. A given object must be in the tab
// list and belong to the column; without one the column's own object is looked up.
std::int32_t RPRowpane::SetColumnTabOrder(std::int32_t column, std::int32_t position, RPGob* object) {
  RPInstance* r = instance;
  if (!r || !r->dataTable || position < 0 || nested(r)) return -5;
  if (r->IsProcessing(RP_STYLE_CROSSTAB) || !valid_column(r, column)) return -2;
  RPDataTable* t = r->dataTable;
  RPInstanceServices& s = rpInstanceServices();
  if (object) {
    bool listed = false;
    for (std::int32_t i = 0; i < t->tabObjectCount && !listed; ++i)
      listed = t->tabOrder[i] == object && s.ColumnNumber(object) == column;
    if (!listed) return -2;
  } else {
    if (!t->columns[column].object) return -1;
    object = FindGob(t->columns[column].object);
    if (!object) return -2;
  }
  // Zero and anything from RP_TAB_NONE up take the object out of the tab order. The comparison is
  // made before narrowing to 16 bits, so a large position cannot wrap into a valid one.
  const std::int16_t wanted = position == 0 || position >= RP_TAB_NONE ? RP_TAB_NONE : static_cast<std::int16_t>(position);
  std::int16_t old = s.TabSequence(object);
  if (old == 0) old = RP_TAB_NONE;
  if (old == wanted) return shown_position(old);
  // currentColumn is an index into tabOrder, which the sort below rearranges, so the object itself
  // is remembered and looked up again afterwards.
  RPGob* current = t->currentColumn >= 0 && t->currentColumn < t->tabObjectCount ? t->tabOrder[t->currentColumn] : nullptr;
  const bool leaves = wanted == RP_TAB_NONE;
  const bool enters = old == RP_TAB_NONE;
  // tabSequenced counts the objects in the tab order and must follow each entry or exit, since
  // SetCurrentRowCol depends on it.
  if (leaves) --t->tabSequenced;
  if (enters) ++t->tabSequenced;
  s.SetTabSequence(object, wanted);
  tblSortTabOrder(r);
  // Stays -1 if there was no current object or it has just left the tab order.
  t->currentColumn = -1;
  for (std::int32_t i = 0; current && i < t->tabObjectCount; ++i)
    if (t->tabOrder[i] == current && s.TabSequence(current) != RP_TAB_NONE) t->currentColumn = static_cast<std::int16_t>(i);
  const bool currentLeft = current == object && leaves;
  const std::int32_t moved = rpArmed(r, [&]() -> std::int32_t {
    // If no cell was current, or the current one left, the first entry after the sort takes over
    // in the current row. A currentRow of -1 becomes row 1, and 4 becomes row 5.
    if (t->tabSequenced > 0 && primary_rows(r) > 0 && (!current || currentLeft)) {
      const std::int32_t firstColumn = s.ColumnNumber(t->tabOrder[0]);
      const std::int32_t row = t->currentRow < 0 ? 1 : t->currentRow + 1;
      SetCurrentRowCol(row, firstColumn);
    }
    return 0;
  });
  if (moved < 0) return -1;
  if ((leaves || enters) && current == object) RepaintColumn(column, 1);
  return shown_position(old);
}

// ---------------------------------------------------------------- row focus indicator

std::int32_t RPRowpane::SetRowFocusIndicator(std::int32_t position, std::intptr_t kindOrBitmap,
                                             const char16_t* pictureName) {
  // Values 0 to 2 choose a kind; any other is taken as a bitmap handle unless a picture name is
  // given. A handle that is no bitmap is refused before the old indicator is touched.
  RPInstance* r = instance;
  if (!r || nested(r)) return -5;
  // A value beyond the kinds names a bitmap: it must be one.
  void* bitmap = nullptr;
  std::int16_t kind = kindOrBitmap >= 0 && kindOrBitmap <= kFocusHand ? static_cast<std::int16_t>(kindOrBitmap)
                                                                     : kFocusPicture;
  const bool named = kind == kFocusPicture && pictureName && *pictureName;
  if (kind == kFocusPicture && !named) {
    bitmap = reinterpret_cast<void*>(kindOrBitmap);
    if (!is_bitmap(bitmap)) return -5;
  }
  // Only the hand is loaded here, so only that one is deleted; a bitmap passed in remains the
  // caller's. This needs the old focusKind and so comes before it is replaced.
  if (r->focusKind == kFocusHand && r->focusBitmap) kvp::gdi::delete_object(r->focusBitmap);
  free_text(r, r->focusPicture);
  r->focusBitmap = nullptr;
  r->focusHeight = r->focusWidth = 0;
  r->focusKind = kind;
  // The offset is packed with x in the low word and y in the high word, both signed: 0x00050003 is
  // x 3, y 5. A position of -1 stands for 0, 0 and not for -1, -1.
  const std::uint32_t at = position == -1 ? 0u : static_cast<std::uint32_t>(position);
  r->focusX = static_cast<std::int16_t>(at & 0xFFFF);
  r->focusY = static_cast<std::int16_t>(at >> 16);
  if (kind == kFocusHand) {
    bitmap = kvp::gdi::load_bitmap(rpModule().module,
                                   reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(kHandBitmap)));
  } else if (named) {
    r->focusPicture = kvstg_strdup(r->storage, pictureName, r->pool);
  }
  if (bitmap && is_bitmap(bitmap)) {
    kvp::gdi::BitmapDesc desc{};
    kvp::gdi::get_object(bitmap, sizeof desc, &desc);
    r->focusBitmap = bitmap;
    r->focusHeight = static_cast<std::int16_t>(desc.bmHeight);
    r->focusWidth = static_cast<std::int16_t>(desc.bmWidth);
  }
  // The whole window is invalidated, which covers the old indicator as well as the new one.
  if (r->window) kvp::usr::invalidate_rect(hwnd(r), nullptr, true);
  return 1;
}

// Does nothing for a negative row, so a move from or to no row needs no check, nor for a row
// without a rectangle.
void RPRowpane::InvalidateRowIndicator(std::int32_t row) {
  RPInstance* r = instance;
  if (!r || !r->window || row < 0) return;
  kvp::gdi::Rect rect{};
  if (!rpGetRowRect(r, &rect, row)) return;
  if (r->focusKind == kFocusRectangle) {
    // Four bands two pixels thick along the frame, so the inside of the row is not repainted: a
    // left edge at 10 gives a band from 9 to 11.
    const kvp::gdi::Rect edges[4] = {
        {rect.left - 1, rect.top - 1, rect.right + 1, rect.top + 1},
        {rect.left - 1, rect.bottom - 1, rect.right + 1, rect.bottom + 1},
        {rect.left - 1, rect.top - 1, rect.left + 1, rect.bottom + 1},
        {rect.right - 1, rect.top - 1, rect.right + 1, rect.bottom + 1},
    };
    for (const kvp::gdi::Rect& e : edges) kvp::usr::invalidate_rect(hwnd(r), &e, true);
    return;
  }
  // The picture hangs at the row's corner, moved by the offset and by the horizontal scroll: left
  // 0, focusX 4 and scrollX 10 put it at -6.
  const std::int32_t left = rect.left + r->focusX - r->view.scrollX;
  const std::int32_t top = rect.top + r->focusY;
  const kvp::gdi::Rect picture{left, top, left + r->focusWidth, top + r->focusHeight};
  kvp::usr::invalidate_rect(hwnd(r), &picture, true);
}
