// Rowpane binding: the input fields bound to a Rowpane's columns and
// computed fields, filled per row; the row and page scrolling exports, rows
// inserted and deleted, and sharing data with a Rowpane control.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "platform/user/scroll.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;
namespace usr = kvp::usr;

void rtc_notify_engine(RTCInstance* r, std::int32_t code, std::initializer_list<std::intptr_t> args);

std::int32_t rtc_row_count(RTCInstance* r) {
  kvrp::IKV_RP_SemanticFunctions* e = rtc_engine();
  std::intptr_t n = -1;
  if (!e || !e->vtbl->RowCount(e, r->rowpaneHandle, &n)) return -1;
  return static_cast<std::int32_t>(n);
}

namespace {

constexpr std::int32_t kRowChanged = 2048;

kvrp::IKV_RP_SemanticFunctions* sem() { return rtc_engine(); }
kvrp::IKV_RP_ExternalFunctions* ext() { return rtc_state().externalFunctions; }

void redraw(HWND control, bool on) { usr::send_message(control, kvp::WM_SETREDRAW, on ? 1 : 0, 0); }


void tell_row(RTCInstance* r, std::int32_t row) {
  if (rtc_presentation(r)) rtc_notify_engine(r, kRowChanged, {row});
}

const char16_t* engine_text(std::intptr_t v) { return reinterpret_cast<const char16_t*>(v); }

// The computed value of a computed-field record for a row index (0-based);
// null when the engine gives none.
const char16_t* compute_value(RTCInstance* r, const RPRteComputeInfo* c, std::int32_t rowIndex, std::int32_t inHeader) {
  if (!sem() || !c || !c->object) return nullptr;
  std::intptr_t v = 0;
  sem()->vtbl->rprte_expr_compute(sem(), r->rowpaneHandle, c->object, rowIndex, inHeader, &v);
  return engine_text(v);
}

// Whether the first occurrence of an entry lies outside the header and
// footer (the caret is then moved into it).
std::int32_t first_occurrence_outside(RTCInstance* r, const RTC_FieldEntry* e) {
  if (!e || e->id == 9) return e ? 0 : 1;
  for (std::int32_t k = e->occurrenceCount; k-- > 0;) {
    const std::int32_t ref = e->occurrences[k];
    if (ref <= 0) continue;
    const std::int32_t part = (ref >> 16) & 0xFF;
    if (part == 1 || part == 4) return 0;
    r->textHost->SetFieldCurrent(ref & 0xFFFF);
    r->textHost->FieldGoto(ref & 0xFFFF);
    return 1;
  }
  return 1;
}

// The entry of a key (names are unique; ids 8 and 9 are not).
RTC_FieldEntry* entry_named(RTCInstance* r, const char16_t* key) {
  auto* table = static_cast<RTC_FieldTable*>(r->fieldTable);
  for (std::int32_t k = 0; table && key && k < table->count; ++k)
    if (table->entries[k].id != 0 && table->entries[k].name && std::u16string_view(table->entries[k].name) == key)
      return &table->entries[k];
  return nullptr;
}

// Shows a computed field's value for a row index; a value with page-number
// markers is split (true).
bool set_compute(RTCInstance* r, const char16_t* name, std::int32_t rowIndex, bool keepValues) {
  const std::u16string key = name ? name : u"";
  RTC_FieldEntry* e = entry_named(r, key.c_str());
  if (!e || !e->compute) return false;
  const auto* c = static_cast<const RPRteComputeInfo*>(e->compute);
  const std::int32_t outside = first_occurrence_outside(r, e);
  const char16_t* value = compute_value(r, c, rowIndex, outside ? 0 : 1);
  if (!value) return false;
  if (std::u16string_view(value).find(u"$$PAGENO$$") != std::u16string_view::npos)
    return RTC_IFExpandPageNumbers(r, e->id, key.c_str(), value) == 1;
  if (!keepValues) RTC_IFSetFieldText(r, e->id, value);
  return false;
}

// A column's display value for the presentation style, or null.
const char16_t* format_column(RTCInstance* r, const char16_t* format, std::int32_t column, std::int32_t rowIndex) {
  if (!sem()) return nullptr;
  std::int32_t status = 0;
  std::intptr_t v = 0;
  sem()->vtbl->rprte_format_column(sem(), r->rowpaneHandle, format, static_cast<std::int16_t>(column), rowIndex,
                                   &status, &v);
  return engine_text(v);
}

bool scroll_allowed(RTCInstance* r) { return rtc_presentation(r) || r->sharedData; }

}  // namespace

std::int32_t RTC_IFLoadColumnValue(HWND control, RPInstance* handle, std::int32_t column, std::int32_t row,
                                   std::int32_t id) {
  RTCInstance* r = rtc_instance(control);
  if (!r) return -1;
  std::int32_t length = 0;
  if (ext()) ext()->vtbl->GetItemLength(ext(), handle, row, column, 0, 0, &length);
  if (length < 1) return RTC_IFSetFieldText(r, id, u"") ? 1 : 1;
  const std::int32_t size = std::max(length, 256) + 1;
  std::vector<char16_t> buffer(static_cast<std::size_t>(size) + 1, u'\0');
  std::intptr_t result = 0;
  if (sem()) sem()->vtbl->GetItemString(sem(), handle, row, column, buffer.data(), size, 0, 0, &result);
  buffer[static_cast<std::size_t>(size)] = 0;
  RTC_IFSetFieldText(r, id, buffer.data());
  return 1;
}

std::int32_t RTC_IFBindRowpane(HWND control, RPInstance* handle, RTCInstance* r, std::int32_t noValues,
                               std::int32_t resetRow) {
  r->rowpaneHandle = handle;
  if (!handle || !sem() || !r->textHost) return -1;
  CKVTxTextCtl* t = r->textHost;
  redraw(control, false);
  r->bound = 1;
  const std::int32_t count = rtc_row_count(r);
  const bool values = noValues == 0;
  std::int32_t index = r->currentRow - 1;
  bool valid = false;
  if (!resetRow) {
    if (count < 1) r->currentRow = 0;
    valid = index >= 0 && index < count;
  } else if (count >= 0) {
    r->currentRow = 1;
    if (rtc_presentation(r) && values) tell_row(r, 1);
  } else {
    r->currentRow = 0;
  }
  if (resetRow || !valid) index = 0;
  std::int32_t n = 0;
  std::int32_t* caret = t->GetCurrentInputPosition(&n);
  const std::int32_t current = t->GetFieldCurrent();
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  auto finish = [&](std::int32_t result) {
    t->SelectHeaderFooter(part, false);
    t->SetFieldCurrent(current);
    if (caret && n >= 3) t->SetCurrentInputPosition(caret[0], caret[1], caret[2]);
    KvHeap_free(caret);
    redraw(control, true);
    return result;
  };
  std::intptr_t answer = 0;
  sem()->vtbl->Describe(sem(), handle, u"rowpane.column.count", &answer);
  const char16_t* countText = engine_text(answer);
  std::int32_t columns = 0;
  for (const char16_t* c = countText; c && *c >= u'0' && *c <= u'9' && columns < 100000; ++c)
    columns = columns * 10 + (*c - u'0');
  r->columnCount = static_cast<std::int16_t>(columns);
  for (std::int32_t c = 1; c <= columns; ++c) {
    const std::string number = std::to_string(c);
    const std::u16string request = u"#" + std::u16string(number.begin(), number.end()) + u".name";
    sem()->vtbl->Describe(sem(), handle, request.c_str(), &answer);
    const char16_t* name = engine_text(answer);
    if (!name || *name == u'?') continue;
    const std::u16string columnName = name;
    std::intptr_t flag = 0;
    sem()->vtbl->rprte_check_tblcol_compute(sem(), handle, static_cast<std::int16_t>(c), &flag);
    const std::int32_t id = RTC_IFLookupName(r, rtc_if_key(r, columnName.c_str()), !rtc_presentation(r));
    if (!id) {
      if (rtc_presentation(r)) continue;
      return finish(-1);
    }
    RTC_IFSetEntryColumn(r, id, static_cast<std::int16_t>(c), static_cast<std::int32_t>(flag));
    if (count > 0 && values) {
      if (rtc_presentation(r)) {
        RTC_FieldEntry* e = RTC_IFEntry(r, id);
        if (const char16_t* v = format_column(r, e ? e->format : nullptr, c, index)) RTC_IFSetFieldText(r, id, v);
      } else {
        RTC_IFLoadColumnValue(control, handle, c, index + 1, id);
      }
    }
  }
  if (!r->sharedData) {
    std::intptr_t next = 0;
    for (void* compute = r->computeList; compute; compute = reinterpret_cast<void*>(next)) {
      auto* record = static_cast<RPRteComputeInfo*>(kvstg_alc(r->storage, sizeof(RPRteComputeInfo), r->pool));
      if (!record) return finish(-1);
      std::memset(record, 0, sizeof *record);
      sem()->vtbl->rprte_compute(sem(), handle, compute, record);
      const std::int32_t id = record->name ? RTC_IFLookupName(r, rtc_if_key(r, record->name), true) : 0;
      if (!id) return finish(-1);
      RTC_FieldEntry* e = RTC_IFEntry(r, id);
      rtc_pool_free(r, e->compute);
      e->compute = record;
      e->format = record->format;
      if (values) set_compute(r, e->name, index, false);
      next = 0;
      sem()->vtbl->rprte_next_compute(sem(), compute, &next);
    }
  }
  return finish(1);
}

std::int32_t RTC_IFClearValues(HWND control, RTCInstance* r) {
  r->currentRow = 0;
  redraw(control, false);
  const auto* table = static_cast<const RTC_FieldTable*>(r->fieldTable);
  for (std::int32_t k = 0; table && k < table->count; ++k) {
    const RTC_FieldEntry& e = table->entries[k];
    if (e.id != 0 && (e.column >= 1 || e.compute)) RTC_IFSetFieldText(r, e.id, u"??");
  }
  tell_row(r, 0);
  redraw(control, true);
  return 1;
}

std::int32_t RTC_IFRefreshRow(HWND control, std::int32_t withRedraw) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  redraw(control, false);
  std::int32_t count = rtc_row_count(r);
  if (count < 1) {
    RTC_IFClearValues(control, r);
    return -1;
  }
  if (r->currentRow < 1) r->currentRow = 1;
  if (r->currentRow > count) {
    if (r->retrieveAsRequired && sem()) {
      std::intptr_t pending = 0;
      sem()->vtbl->rprte_retrieve_pending(sem(), r->rowpaneHandle, &pending);
      count = rtc_row_count(r);
    }
    if (r->currentRow > count) r->currentRow = count;
  }
  const std::int32_t index = r->currentRow - 1;
  bool split = false;
  for (std::int32_t k = 0; r->fieldTable && k < static_cast<const RTC_FieldTable*>(r->fieldTable)->count; ++k) {
    // a split enters new entries: the table may move
    const RTC_FieldEntry e = static_cast<const RTC_FieldTable*>(r->fieldTable)->entries[k];
    if (e.id == 0) continue;
    if (e.column < 1 && e.compute) {
      if (set_compute(r, e.name, index, false)) split = true;
    } else if (e.column >= 1) {
      if (rtc_presentation(r)) {
        if (const char16_t* v = format_column(r, e.format, e.column, index)) RTC_IFSetFieldText(r, e.id, v);
      } else {
        RTC_IFLoadColumnValue(control, r->rowpaneHandle, e.column, r->currentRow, e.id);
      }
    }
  }
  if (withRedraw) redraw(control, true);
  return split ? 1 : 0;
}

std::int32_t RTC_IFRefreshComputes(HWND control, std::int32_t keepValues) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !r->bound) return 0;
  for (std::int32_t k = 0; r->fieldTable && k < static_cast<const RTC_FieldTable*>(r->fieldTable)->count; ++k) {
    const RTC_FieldEntry e = static_cast<const RTC_FieldTable*>(r->fieldTable)->entries[k];
    if (e.id != 0 && e.compute) set_compute(r, e.name, r->currentRow - 1, keepValues != 0);
  }
  return 1;
}

std::int32_t RTC_IFBindColumns(HWND, RTCInstance* r) {
  if (!r || !r->textHost || !sem()) return 0;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  auto bind = [&](const char16_t* name, char16_t* format) -> std::int32_t {
    const std::int32_t id = name ? RTC_IFLookupName(r, rtc_if_key(r, name), true) : 0;
    if (!id) return 0;
    const std::u16string key = RTC_IFEntry(r, id)->name;
    for (std::int32_t p : {1, 4, 16}) {
      if (!t->SelectHeaderFooter(p, false)) continue;
      for (std::int32_t f = t->FieldNext(0); f >= 1; f = t->FieldNext(f)) {
        const std::int32_t type = t->GetFieldType(f);
        const char16_t* k = (type == 7 || type == 8) ? t->GetFieldTypeDataText(f, type) : t->GetFieldData(f);
        if (k && key == k) RTC_IFAddOccurrence(r, id, f, p);
      }
    }
    RTC_IFEntry(r, id)->format = format;
    return id;
  };
  std::intptr_t next = 0;
  for (void* column = r->columnList; column; column = reinterpret_cast<void*>(next)) {
    auto* record = static_cast<RPRteColumnInfo*>(kvstg_alc(r->storage, sizeof(RPRteColumnInfo), r->pool));
    if (!record) break;
    std::memset(record, 0, sizeof *record);
    sem()->vtbl->rprte_column(sem(), r->rowpaneHandle, column, record);
    if (!bind(record->name, record->format)) break;
    next = 0;
    sem()->vtbl->rprte_next_column(sem(), column, &next);
  }
  for (void* compute = r->computeList; compute; compute = reinterpret_cast<void*>(next)) {
    auto* record = static_cast<RPRteComputeInfo*>(kvstg_alc(r->storage, sizeof(RPRteComputeInfo), r->pool));
    if (!record) break;
    std::memset(record, 0, sizeof *record);
    sem()->vtbl->rprte_compute(sem(), r->rowpaneHandle, compute, record);
    const std::int32_t id = bind(record->name, record->format);
    if (!id) break;
    RTC_IFEntry(r, id)->compute = record;
    next = 0;
    sem()->vtbl->rprte_next_compute(sem(), compute, &next);
  }
  t->SelectHeaderFooter(part, false);
  return 1;
}

std::int32_t RTC_IFUpdateEngineField(HWND control, RTCInstance* r, std::int32_t column, std::int32_t, const char16_t* text,
                                     std::int32_t notify, std::int32_t clear) {
  if (!sem()) return 0;
  std::intptr_t answer = 0;
  sem()->vtbl->rprte_update_inputfield(sem(), r->rowpaneHandle, r->currentRow, static_cast<std::int16_t>(column), text,
                                       r->columnList, notify, clear, &answer);
  if (answer) RTC_IFBindColumns(control, r);
  return static_cast<std::int32_t>(answer);
}

std::int32_t RTC_IFAddComputedField(RTCInstance* r, const RPRteComputeInfo* field) {
  if (!r || !field || !field->name) return 0;
  const char16_t* key = rtc_if_key(r, field->name);
  const std::int32_t id = key ? RTC_IFLookupName(r, key, false) : 0;
  RTC_FieldEntry* e = id ? RTC_IFEntry(r, id) : nullptr;
  if (!e) return 0;
  auto* record = static_cast<RPRteComputeInfo*>(kvstg_alc(r->storage, sizeof(RPRteComputeInfo), r->pool));
  if (!record) return 0;
  *record = RPRteComputeInfo{};
  record->name = rtc_pool_copy(r, field->name);
  record->expression = rtc_pool_copy(r, field->expression);
  record->format = rtc_pool_copy(r, field->format);
  rtc_pool_free(r, e->compute);
  e->compute = record;
  return 1;
}

std::int32_t RTC_IFHasUpdatableColumn(HWND, RTCInstance* r) {
  if (!sem()) return 0;
  std::intptr_t next = 0;
  for (void* column = r->columnList; column; column = reinterpret_cast<void*>(next)) {
    std::intptr_t flag = 0;
    sem()->vtbl->rprte_check_gobcol_update(sem(), column, &flag);
    if (flag) return 1;
    next = 0;
    sem()->vtbl->rprte_next_column(sem(), column, &next);
  }
  return 0;
}

std::int32_t RTC_IFDeleteRow(HWND control, RTCInstance* r, std::int32_t row) {
  const std::int32_t count = rtc_row_count(r);
  if (count <= 0) return -1;
  if (row == 0) row = r->currentRow;
  if (row < 0 || row > count) return -1;
  std::intptr_t answer = -1;
  sem()->vtbl->rprte_delete_row(sem(), r->rowpaneHandle, row, &answer);
  if (answer < 0) return -1;
  r->currentRow = row == 1 ? 1 : row - 1;
  if (r->currentRow >= 1 && rtc_row_count(r) >= 1) RTC_IFRefreshRow(control, 1);
  else RTC_IFClearValues(control, r);
  tell_row(r, r->currentRow);
  return 1;
}

std::int32_t RTC_IFInsertRow(HWND control, RTCInstance* r, std::int32_t row) {
  if (!r->rowpaneHandle)
    RTC_IFBindRowpane(control, reinterpret_cast<RPInstance*>(usr::get_window_long_ptr(control, 0)), r, 1, 1);
  if (!sem() || !r->rowpaneHandle) return -1;
  std::intptr_t added = -1;
  sem()->vtbl->rprte_insert_row(sem(), r->rowpaneHandle, row, &added);
  if (added < 0) return -1;
  r->currentRow = static_cast<std::int32_t>(added);
  redraw(control, false);
  const auto* table = static_cast<const RTC_FieldTable*>(r->fieldTable);
  for (std::int32_t k = 0; table && k < table->count; ++k) {
    const RTC_FieldEntry e = table->entries[k];
    if (e.id == 0) continue;
    if (e.column < 1) {
      RTC_IFSetFieldText(r, e.id, u"??");
      continue;
    }
    std::intptr_t initial = 0;
    sem()->vtbl->rprte_get_initial_value(sem(), r->rowpaneHandle, e.column, &initial);
    const char16_t* v = format_column(r, e.format, e.column, r->currentRow - 1);
    if (!initial || !v) {
      RTC_IFSetFieldText(r, e.id, u"??");
    } else {
      const std::u16string value = v;
      RTC_IFUpdateEngineField(control, r, e.column, e.id, value.c_str(), 0, 1);
      RTC_IFSetFieldText(r, e.id, value.c_str());
    }
  }
  tell_row(r, r->currentRow);
  if (r->rowpaneHandle) RTC_IFRefreshComputes(control, 0);
  redraw(control, true);
  return r->currentRow;
}

// ------------------------------------------------------------------ exports

RTC_API std::int32_t RTC_Scroll(HWND control, std::int32_t lines) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  for (std::int32_t k = 0; k < std::abs(lines); ++k)
    usr::send_message(r->hwndText, kvp::WM_VSCROLL, lines > 0 ? kvp::SB_LINEDOWN : kvp::SB_LINEUP, 0);
  return 1;
}

namespace {
std::int32_t scroll_row(HWND control, std::int32_t step) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  if (!scroll_allowed(r)) return -1;
  const std::int32_t before = r->currentRow;
  r->currentRow += step;
  if (RTC_IFRefreshRow(control, 0) == 1) usr::send_message(r->hwndText, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
  redraw(control, true);
  if (r->currentRow != before) tell_row(r, r->currentRow);
  return r->currentRow;
}
}  // namespace

RTC_API std::int32_t RTC_ScrollNextRow(HWND control) { return scroll_row(control, 1); }
RTC_API std::int32_t RTC_ScrollPriorRow(HWND control) { return scroll_row(control, -1); }

RTC_API std::int32_t RTC_ScrollToRow(HWND control, std::int32_t row) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  if (!scroll_allowed(r) || row < 0) return -1;
  if (row == 0) row = 1;
  usr::send_message(r->hwndText, kvp::WM_VSCROLL, kvp::SB_THUMBPOSITION, 0);
  r->currentRow = row;
  if (RTC_IFRefreshRow(control, 0) == 1) usr::send_message(r->hwndText, kvp::WM_VSCROLL, kvp::SB_THUMBPOSITION, 0);
  redraw(control, true);
  tell_row(r, r->currentRow);
  return 1;
}

namespace {
std::int32_t scroll_page(HWND control, bool forward) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  if (t->IsPreviewShown()) return (forward ? t->PreviewNextPage() : t->PreviewPriorPage()) ? 1 : 0;
  const std::int32_t pages = t->GetCurrentPages();
  std::int32_t result = -1;
  rtc_with_focus_moved(r, [&] {
    std::int32_t n = 0;
    std::int32_t* p = t->GetCurrentInputPosition(&n);
    if (!p || n < 3) {
      KvHeap_free(p);
      return;
    }
    const std::int32_t page = p[0];
    KvHeap_free(p);
    if (forward ? page >= pages : page <= 1) {
      const std::int32_t before = r->currentRow;
      const std::int32_t row = forward ? RTC_ScrollNextRow(control) : RTC_ScrollPriorRow(control);
      if (row != before && row > 0) t->SetCurrentInputPosition(forward ? 1 : pages, 1, 0);
    } else {
      t->SetCurrentInputPosition(forward ? page + 1 : page - 1, 1, 0);
    }
    result = r->bound ? r->currentRow : 1;
  });
  return result;
}
}  // namespace

RTC_API std::int32_t RTC_ScrollNextPage(HWND control) { return scroll_page(control, true); }
RTC_API std::int32_t RTC_ScrollPriorPage(HWND control) { return scroll_page(control, false); }

RTC_API std::int32_t RTC_RPShareData(HWND control, RPInstance* rowpane) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  r->rowpaneHandle = rowpane;
  r->sharedData = 1;
  return RTC_IFBindRowpane(control, rowpane, r, 0, 1);
}
