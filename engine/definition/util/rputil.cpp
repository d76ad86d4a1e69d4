/*
 * Keeps two process-wide caches, for environment switches and for number separators, and offers
 * functions that work on one RPInstance: tab stops, edit flags, report width, page lookup, column
 * names and attribute values. What the record does not hold itself is asked of
 * rpInstanceServices(). rpGetReportPixelWidth converts the width that rpComputeReportWidth stored,
 * so the latter has to run first. Both page functions start from page_state and page_number, and
 * rpFindCurrentPage also writes the rows of the page it finds into the data table. Memory attached
 * to a report comes from that report's storage and pool.
 */
#include "engine/definition/util/rputil.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpgrouprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"

namespace {

using Traits = std::char_traits<char16_t>;

// ---------------------------------------------------------------- environment

// A variable as read into a buffer of 10 characters: a value of 10 or
// more characters does not fit and counts as absent.
std::optional<std::u16string> read_switch(std::u16string_view name) {
  std::optional<std::u16string> value = kvp::kernel::get_env(name);
  if (value && value->size() >= 10) return std::nullopt;
  return value;
}

// Slot n belongs to the rpEnv function that passes n to cached_switch; a new switch needs a new
// slot in both arrays. A value counts only while its read flag is set.
struct Switches {
  std::mutex lock;
  std::atomic<bool> read[3] = {};
  std::int32_t value[3] = {};
};

Switches& switches() {
  static Switches s;
  return s;
}

// Returns the cached number of one slot and calls compute only when the slot has not been read.
// The flag is tested again under the lock, because another thread may have filled the slot while
// this one waited.
template <typename F>
std::int32_t cached_switch(int which, F compute) {
  Switches& s = switches();
  // Read once, then without the lock (a layout asks for every pass).
  if (s.read[which].load(std::memory_order_acquire)) return s.value[which];
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.read[which].load(std::memory_order_relaxed)) {
    // The value has to be written before the flag: the release store pairs with the acquire load
    // above, so a thread that sees the flag without the lock also sees the value.
    s.value[which] = compute();
    s.read[which].store(true, std::memory_order_release);
  }
  return s.value[which];
}

// ---------------------------------------------------------------- separators

struct Separators {
  // Lets the first getter call read the profile once, while other threads calling at that moment
  // wait for it. The values below are also the fallbacks that read_separators uses.
  std::once_flag once;
  char16_t decimal = u'.';
  char16_t thousands = u',';
};

Separators& separators() {
  static Separators s;
  return s;
}

// Only the first character of the setting counts; a missing or empty setting leaves the buffer
// zeroed and gives the fallback.
char16_t first_intl(const char16_t* key, char16_t fallback) {
  char16_t buffer[16] = {};
  kvp::profile::get_profile_string(u"intl", key, nullptr, buffer, 16);
  return buffer[0] ? buffer[0] : fallback;
}

void read_separators() {
  Separators& s = separators();
  s.decimal = first_intl(u"sDecimal", u'.');
  s.thousands = first_intl(u"sThousand", u',');
}

// The C run time's decimal point as a UTF-16 character.
char16_t locale_decimal_point() {
  const std::lconv* conv = std::localeconv();
  if (!conv || !conv->decimal_point || !conv->decimal_point[0]) return u'.';
  wchar_t wide = 0;
  // Converts the first multibyte character of the locale's decimal point; an empty or
  // unconvertible one counts as '.'.
  if (std::mbtowc(&wide, conv->decimal_point, std::strlen(conv->decimal_point)) <= 0) return u'.';
  return static_cast<char16_t>(wide);
}

// ---------------------------------------------------------------- helpers

RPDataTable* table_of(const RPInstance* r) { return r ? r->dataTable : nullptr; }

// Turns a tab index into its object, or null when there is no table, no tab order or the index is
// outside 0 to tabObjectCount - 1. Callers can therefore pass an unchecked index.
RPGob* tab_object(const RPDataTable* t, std::int32_t index) {
  if (!t || !t->tabOrder || index < 0 || index >= t->tabObjectCount) return nullptr;
  return t->tabOrder[index];
}

// Calls f for each band the report has, skipping absent ones. The header is a chain of bands,
// while each group gives at most one header and one trailer; the trailers follow in the same group
// order as the headers.
template <typename F>
void for_each_band(RPInstance* r, F f) {
  if (r->background) f(r->background);
  for (RPBandDef* b = r->header; b; b = b->next) f(b);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    if (g->headerBand) f(g->headerBand);
  }
  if (r->detail) f(r->detail);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    if (g->trailerBand) f(g->trailerBand);
  }
  if (r->summary) f(r->summary);
  if (r->footer) f(r->footer);
  if (r->foreground) f(r->foreground);
}

// The starting page, as this report recorded it, of a row of the primary
// buffer.
std::int32_t row_start_page(RPInstance* r, std::int32_t row) {
  RPDataTable* t = table_of(r);
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  if (!b || !b->IsValidIndex(row) || !b->rows[row]) return 0;
  RPRowHeader* h = rpRowHeader(b->rows[row]);
  // Each report has its own slot in a row. A slot count of 0 is treated as 1, so slot 0 can still
  // be used when the table states no count.
  if (!h->rowSlots || t->ownRowSlot >= (t->rowSlotCount ? t->rowSlotCount : 1)) return 0;
  const RPRowSlot* slot = h->rowSlots[t->ownRowSlot];
  // 0 means that no page is recorded, the same answer as for a missing buffer, row or slot.
  return slot ? rpRowSlotPage(slot) : 0;
}

struct PageState {
  RPPageLayout* table;   // the report's own page table
  RPPageLayout* values;  // where the position values come from
  bool composite;
  std::int32_t start;    // s: starting page of the first row of the first record
};

// Collects what the page functions need and returns false when the report has no page table, in
// which case out is not filled. For a report inside a composite, the position comes from the
// composite's layout if it has one, while the page records remain the report's own.
bool page_state(RPInstance* r, PageState* out) {
  RPInstanceServices& s = rpInstanceServices();
  RPPageLayout* own = s.PageLayout(r);
  if (!own || !own->pages) return false;
  out->table = own;
  out->values = own;
  out->composite = false;
  out->start = 0;
  if (RPInstance* c = s.CompositeOf(r)) {
    out->composite = true;
    if (RPPageLayout* state = s.PageLayout(c)) out->values = state;
    out->start = row_start_page(r, own->pages[0].firstRow);
  }
  return true;
}

// The page number from the position values, without the exceptions of a
// report inside a composite; base is the quotient those exceptions compare.
std::int32_t page_number(const RPPageLayout* v, bool printing, std::int64_t* base) {
  const std::int64_t c = v->columns > 1 ? v->columns : 1;
  if (printing) {
    // With several columns, the height is divided among them before it is used as divisor. Traced
    // for 2 columns, height 1000, offset 500 and position 200: h is 500, base is 700 / 500 = 1,
    // and the page is (2 * 500 + 200) / 500 + 1 = 3.
    std::int64_t h = v->pageHeight;
    if (c > 1) h /= c;
    // A height of zero or less cannot be divided by and gives page 1 with base 0.
    if (h <= 0) {
      *base = 0;
      return 1;
    }
    *base = (std::int64_t{v->printOffset} + v->printPosition) / h;
    if (c > 1) return static_cast<std::int32_t>((c * v->printOffset + v->printPosition) / h + 1);
    return static_cast<std::int32_t>(*base + 1);
  }
  *base = v->pageIndex;
  // Each step of pageIndex covers one page per column: with 2 columns, index 2 and offset 1 the
  // page is 2 * 2 + 1 + 1 = 6, with one column it is 2 + 1 + 1 = 4.
  if (c > 1 && v->pageIndex != 0) return static_cast<std::int32_t>(c * v->pageIndex + v->pageOffset + 1);
  return static_cast<std::int32_t>(std::int64_t{v->pageIndex} + v->pageOffset + 1);
}

bool is_printing(const RPInstance* r) { return (r->stateFlags & RP_STATE_PRINTING) != 0; }

}  // namespace

// ---------------------------------------------------------------- switches

std::int32_t rpEnvNoPageBreakForNested() {
  // The result is the reverse of the variable: absent or "0" gives 1, "1" gives 0. A value of ten
  // characters such as "1000000000" counts as absent and also gives 1.
  return cached_switch(0, [] {
    const auto v = read_switch(u"KV_NoPageBreakForNestedReport");
    if (!v) return 1;
    return kvstg_atoi_imp(v->c_str()) == 0 ? 1 : 0;
  });
}

std::int32_t rpEnvPushCutControlToNextPage() {
  return cached_switch(1, [] {
    const auto v = read_switch(u"RP_PUSH_CUT_CONTROL_TO_NEXT_PAGE");
    // The length test comes first because the loop reads three characters; "yes" in any case gives
    // 1, everything else 0.
    if (!v || v->size() != 3) return 0;
    for (int i = 0; i < 3; ++i) {
      if (kvstg_ansitoupper((*v)[i]) != u"YES"[i]) return 0;
    }
    return 1;
  });
}

std::int32_t rpEnvForcePrintLineBreakSame() {
  return cached_switch(2, [] {
    const auto v = read_switch(u"KV_ForcePrintLineBreakSame");
    // Passes the number on as it stands, not reduced to 0 or 1.
    return v ? kvstg_atoi_imp(v->c_str()) : 0;
  });
}

// Clears only the flags, so each switch is read from the environment again at its next use.
void rpEnvForget() {
  Switches& s = switches();
  std::lock_guard<std::mutex> guard(s.lock);
  for (std::atomic<bool>& r : s.read) r.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------- buffers

std::int32_t rpBufAppendUnchecked(kvstg_context* context, kvstg_pool* pool, char16_t** text, std::uint32_t* capacity,
                                  std::uint32_t* length, const char16_t* append) {
  // The result is the new total length, not the number of characters added. As failure also gives
  // 0, a text that is still empty after the call cannot be told from an error.
  if (!rpBufAppend(context, pool, text, capacity, length, append)) return 0;
  return static_cast<std::int32_t>(*length);
}

// ---------------------------------------------------------------- files

char16_t* rpGetTempFileName(RPInstance* r) {
  if (!r) return nullptr;
  const std::u16string folder = kvp::file::temp_path();
  // A missing folder or one of 260 or more characters yields no name.
  if (folder.empty() || folder.size() >= 260) return nullptr;
  std::u16string name;
  if (!kvp::file::temp_file_name(folder, u"KVRP", 0, &name)) return nullptr;
  // The local string ends with this function, so the name is copied into the report's storage.
  return kvstg_strdup(r->storage, name.c_str(), r->pool);
}

std::int32_t rpDeleteFile(RPInstance*, const char16_t* name) { return kvstg_remove_imp(name); }

// ---------------------------------------------------------------- decimal point

void rpFixDecimalPointWeb(char16_t* text) {
  // Replaces only the first occurrence of the locale's point, in place and without changing the
  // length: where the point is a comma, "3,25" becomes "3.25". Nothing happens when the point is
  // '.' already.
  const char16_t point = locale_decimal_point();
  if (!text || point == u'.') return;
  for (char16_t* p = text; *p; ++p) {
    if (*p == point) {
      *p = u'.';
      return;
    }
  }
}

// The reverse of rpFixDecimalPointWeb: the first '.' becomes the locale's point. The point comes
// from the C run time, not from the cached engine separators.
void rpFixDecimalPoint(char16_t* text) {
  const char16_t point = locale_decimal_point();
  if (!text || point == u'.') return;
  for (char16_t* p = text; *p; ++p) {
    if (*p == u'.') {
      *p = point;
      return;
    }
  }
}

char16_t rpEngineDecimalPoint() {
  Separators& s = separators();
  std::call_once(s.once, read_separators);
  return s.decimal;
}

char16_t rpEngineThousandsSeparator() {
  Separators& s = separators();
  std::call_once(s.once, read_separators);
  return s.thousands;
}

void rpReadEngineSeparators() {
  Separators& s = separators();
  // Uses up the once flag with an empty function if no getter has run yet, so that a later getter
  // returns what is read here and does not read the profile again.
  std::call_once(s.once, [] {});
  read_separators();
}

// ---------------------------------------------------------------- date formats

std::int32_t rpDateFormatToEditForm(char16_t* format) {
  // Rewrites format codes in place, one for one, so the length never changes. For example, the
  // codes 1, 5, 9 become 2, 6, 10 and the result is 1; a second run over them finds nothing to
  // change and returns 0.
  if (!format || !format[0]) return 0;
  std::int32_t changed = 0;
  auto set = [&](char16_t* p, char16_t code) {
    if (*p != code) {
      *p = code;
      changed = 1;
    }
  };
  for (char16_t* p = format; *p; ++p) {
    switch (*p) {
      case 1: case 3: case 4: set(p, 2); break;
      case 5: case 7: case 8: set(p, 6); break;
      case 9: set(p, 10); break;
      case 11: case 13: case 14: set(p, 12); break;
      case 15: set(p, 16); break;
      case 17: set(p, 18); break;
      case 19: case 20: case 21: case 22: set(p, 32); break;
      case 23:
        // A literal section up to the next 24 (or the end).
        while (p[1] && p[1] != 24) ++p;
        // Stops on the closing 24 and lets the loop step past it. Without one, p is on the last
        // character and the loop ends at the terminator.
        if (p[1]) ++p;
        break;
      case 26:
        // The code after a 26 becomes 6 whatever it was and is consumed here. The test keeps a 26
        // at the end from overwriting the terminator.
        if (p[1]) set(++p, 6);
        break;
      default: break;
    }
  }
  return changed;
}

// ---------------------------------------------------------------- tab stops

void rpParseTabStops(RPInstance* r) {
  // Rebuilds the sparse list from the tab-separated sparseNames, dropping the old array first. An
  // item that starts with a digit is a column number, another one an object name; empty and
  // unknown items are skipped, and repeated ones are listed again.
  if (!r) return;
  if (r->sparseArray) kvstg_fee(r->storage, r->sparseArray);
  r->sparseArray = nullptr;
  r->sparseCount = 0;
  const char16_t* text = r->sparseNames;
  if (!text) return;
  RPDataTable* t = table_of(r);
  RPInstanceServices& s = rpInstanceServices();
  RPObjectDef** list = nullptr;
  std::int32_t count = 0;
  const char16_t* p = text;
  while (true) {
    const char16_t* end = p;
    while (*end && *end != u'\t') ++end;
    std::u16string item(p, end);
    RPObjectDef* found = nullptr;
    if (!item.empty() && item[0] >= u'0' && item[0] <= u'9') {
      const std::int32_t column = kvstg_atoi_imp(item.c_str());
      // Column numbers count from 1, and columnCount includes entry 0: with a columnCount of 5,
      // the numbers 1 to 4 are accepted.
      if (t && column >= 1 && column < t->columnCount) found = t->columns[column].object;
    } else if (!item.empty()) {
      for (char16_t& c : item) c = kvstg_ansitolower(c);
      found = s.FindObject(r, item.c_str());
    }
    // The count is stored in 16 bits, so the list stops growing at 32767 entries.
    if (found && count < 0x7FFF) {
      // Room is added ten entries at a time, whenever the count is a multiple of ten, including
      // the first entry. If memory runs out, the entries gathered so far are kept.
      if (count % 10 == 0) {
        const std::uint32_t bytes = static_cast<std::uint32_t>(sizeof(RPObjectDef*) * (count + 10));
        void* grown = kvstg_realc(r->storage, list, bytes, r->pool);
        if (!grown) break;
        list = static_cast<RPObjectDef**>(grown);
      }
      list[count++] = found;
      found->flags |= RP_OBJECT_SPARSE;
    }
    if (!*end) break;
    p = end + 1;
  }
  r->sparseArray = list;
  r->sparseCount = static_cast<std::int16_t>(count);
}

void rpTabIndexToRowCol(RPInstance* r, std::int32_t row, std::int32_t id, std::int32_t* outRow,
                        std::int32_t* outColumn) {
  if (outRow) *outRow = row;
  if (outColumn) *outColumn = id;
  // The unsigned comparison also catches negative ids. Row and id are then returned unchanged, as
  // they are when the report has one row across.
  if (!r || static_cast<std::uint32_t>(id) >= 65535) return;
  RPInstanceServices& s = rpInstanceServices();
  if (s.RowsAcross(r) <= 1) return;
  RPGob* object = tab_object(table_of(r), id);
  if (!object) return;
  if (outColumn) *outColumn = s.ColumnNumber(object);
  if (outRow) *outRow = row + s.RowOffset(object);
}

std::int32_t rpRowColToTabIndex(RPInstance* r, std::int32_t row, std::int32_t id, std::int32_t* outRow,
                                std::int32_t* outIndex) {
  // The outputs are set before any test, so they hold the plain row and id on each early return.
  if (outRow) *outRow = row;
  if (outIndex) *outIndex = id;
  if (!r || static_cast<std::uint32_t>(id) >= 65535) return 1;
  RPInstanceServices& s = rpInstanceServices();
  const std::int32_t n = s.RowsAcross(r);
  if (n <= 1) return 1;
  // With 3 rows across, row 7 has offset 1 and belongs to the block that starts at row 6. The
  // object sought must match that offset and the column number.
  const std::int32_t offset = row % n;
  if (outRow) *outRow = row - offset;
  RPDataTable* t = table_of(r);
  for (std::int32_t i = 0; t && i < t->tabObjectCount; ++i) {
    RPGob* object = tab_object(t, i);
    if (object && s.RowOffset(object) == offset && s.ColumnNumber(object) == id) {
      if (outIndex) *outIndex = i;
      return 1;
    }
  }
  // No object matched: outRow already holds the first row of the block, while outIndex still holds
  // the column number passed in.
  return 0;
}

// ---------------------------------------------------------------- edit flags

std::uint32_t rpGetColumnEditFlags(RPInstance* r, RPGob* column) {
  if (!r || !column) return 0;
  RPInstanceServices& s = rpInstanceServices();
  const std::int32_t state = s.QueryState(r);
  const bool queryEdit = s.IsQueryEdit(r);
  // The query flag is tested before protection, so a protected column in this state still gets
  // RP_EDIT_QUERY.
  if (state == 0 && queryEdit) return RP_EDIT_QUERY;
  if (s.QueryProtected(column) && (state != 0 || !queryEdit)) return RP_EDIT_PROTECTED;
  return s.EditStyleFlags(column);
}

std::uint32_t rpGetEditFlagsForCell(RPInstance* r, std::int32_t rowKind, std::int32_t columnId, RPGob* column) {
  if (!r) return 0;
  RPInstanceServices& s = rpInstanceServices();
  RPDataTable* t = table_of(r);
  // Query rules apply only while a current column is set; otherwise the cell has the flags of its
  // edit style.
  if (t && t->currentColumn >= 0 && s.IsQueryMode(r)) {
    const bool queryEdit = s.IsQueryEdit(r);
    if (rowKind == 0 && queryEdit) {
      RPGob* current = tab_object(t, t->currentColumn);
      // Only the cell in the current column gets RP_EDIT_QUERY, its neighbours get
      // RP_EDIT_QUERY_OTHER. This answer does not depend on column, which may be null.
      return current && s.ColumnNumber(current) == columnId ? RP_EDIT_QUERY : RP_EDIT_QUERY_OTHER;
    }
    if (column && s.QueryProtected(column) && (rowKind != 0 || !queryEdit)) return RP_EDIT_PROTECTED;
  }
  return column ? s.EditStyleFlags(column) : 0;
}

std::int32_t rpIsColumnEditable(RPInstance* r, RPGob* column) {
  if (!r) return 0;
  RPInstanceServices& s = rpInstanceServices();
  const std::int32_t state = s.QueryState(r);
  const bool queryEdit = s.IsQueryEdit(r);
  if (column && s.QueryProtected(column)) return state != 0 || !queryEdit ? 1 : 0;
  if (state != 0) return 0;
  return queryEdit ? 1 : 0;
}

// ---------------------------------------------------------------- report width

void rpComputeReportWidth(RPInstance* r) {
  if (!r) return;
  // The maximum starts at 0, so a report without visible objects, or with objects wholly left of
  // the origin, has width 0.
  r->reportWidth = 0;
  RPInstanceServices& s = rpInstanceServices();
  for_each_band(r, [&](RPBandDef* band) {
    for (RPObjectDef* d = band->firstObject; d; d = d->next) {
      if (!s.IsVisible(r, d) || s.IsHidden(r, d)) continue;
      RPObjectExtent e{};
      switch (d->kind) {
        case RP_GOB_BITMAP: case RP_GOB_GRAPH: case RP_GOB_COLUMN: case RP_GOB_COMPUTE: case RP_GOB_ELLIPSE:
        case RP_GOB_RECTANGLE: case RP_GOB_ROUNDRECTANGLE: case RP_GOB_BUTTON: case RP_GOB_TEXT:
        case RP_GOB_GROUPBOX: case RP_GOB_TABLEBLOB: case RP_GOB_REPORT: case RP_GOB_OLE: case RP_GOB_INKPIC:
          if (s.Extent(r, d, &e)) {
            // Added in 64 bits, because x and width can each fit 32 bits while their sum does not;
            // the result is then capped at the largest 32-bit value.
            const std::int64_t right = std::int64_t{e.x} + e.width;
            if (right > r->reportWidth) r->reportWidth = right > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(right);
          }
          break;
        case RP_GOB_LINE:
          // A line may run in either direction, so both of its ends are compared.
          if (s.Extent(r, d, &e)) r->reportWidth = std::max({r->reportWidth, e.x, e.x2});
          break;
        default: break;
      }
    }
  });
}

void rpGetReportPixelWidth(RPInstance* r, std::int32_t* width, std::int32_t* pageWidth, std::int32_t* pagesAcross) {
  if (!r) return;
  RPInstanceServices& s = rpInstanceServices();
  if (s.IsNestedReport(r)) {
    // From here on the enclosing report supplies the width, zoom, margins and style for a nested
    // one.
    if (RPInstance* enclosing = s.EnclosingOf(r)) r = enclosing;
  }
  const std::int32_t w = rpUnitsToPixelsX(r, r->reportWidth);
  const RPPageWidths pw = s.PageWidths(r);
  std::int32_t page;
  if (r->stateFlags & RP_STATE_PRINT_PREVIEW) {
    page = pw.previewPageWidth - pw.marginLeft - pw.marginRight;
  } else {
    page = pw.clientWidth - (is_printing(r) ? pw.marginRight : 0);
  }
  std::int32_t across = 1;
  // Rounds up to whole pages: a width of 1000 on pages of 400 gives (1000 + 399) / 400 = 3. A page
  // width of zero or less, possible once margins are subtracted, leaves the count at 1 and avoids
  // the division.
  if (pw.oneColumnPerPage && page > 0 && r->processing != RP_STYLE_LABEL && w > 0)
    across = static_cast<std::int32_t>((std::int64_t{w} + page - 1) / page);
  if (width) *width = w;
  if (pageWidth) *pageWidth = page;
  if (pagesAcross) *pagesAcross = across;
}

// ---------------------------------------------------------------- pages

std::int32_t rpCurrentPageNumber(RPInstance* r) {
  if (!r) return -1;
  PageState st;
  if (!page_state(r, &st)) return -1;
  const bool printing = is_printing(r);
  // With an outdated page table the position is ignored and page 1 is reported, except while
  // printing.
  if (st.table->outOfDate && !printing) return 1;
  std::int64_t base = 0;
  const std::int32_t number = page_number(st.values, printing, &base);
  // Inside a composite, positions before the report's own start count as its starting page: with
  // start 3, a base of 0, 1 or 2 gives 3.
  if (st.composite && base <= std::int64_t{st.start} - 1) return st.start;
  return number;
}

RPPageRecord* rpFindCurrentPage(RPInstance* r) {
  if (!r) return nullptr;
  PageState st;
  if (!page_state(r, &st)) return nullptr;
  RPPageRecord* pages = st.table->pages;
  const bool printing = is_printing(r);
  if (st.table->outOfDate && !printing) return &pages[0];
  std::int64_t base = 0;
  std::int64_t number = page_number(st.values, printing, &base);
  if (st.composite) {
    // Before the report's start its first record is returned directly, without recording rows or
    // calling ShowPage. With start 3 this covers a base of 0 or 1, and a base of 2 searches for
    // page 3.
    if (base < std::int64_t{st.start} - 1) return &pages[0];
    if (base == std::int64_t{st.start} - 1) number = st.start;
  }
  // A binary search, so the records must be in ascending order of starting page; lastIndex is
  // itself a valid index. A record that starts on page 4 with a pageCount of 2 matches 4 and 5.
  std::int32_t lo = 0, hi = st.table->lastIndex;
  RPPageRecord* found = nullptr;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const std::int64_t start = row_start_page(r, pages[mid].firstRow);
    if (number < start) {
      hi = mid - 1;
    } else if (number >= start + pages[mid].pageCount) {
      lo = mid + 1;
    } else {
      found = &pages[mid];
      break;
    }
  }
  if (!found) return nullptr;
  if (RPDataTable* t = table_of(r)) {
    // Recorded before ShowPage runs, so the table already describes the found page at that point.
    t->firstPageRow = found->firstRow;
    t->lastPageRow = found->lastRow;
  }
  rpInstanceServices().ShowPage(r, found);
  return found;
}

// ---------------------------------------------------------------- crosstabs and attribute values

void rpRefreshColumnNames(RPInstance* r) {
  RPDataTable* t = table_of(r);
  if (!t) return;
  RPInstanceServices& s = rpInstanceServices();
  char16_t** names = nullptr;
  std::int32_t count = 0;
  if (!s.CrosstabSourceNames(r, &names, &count)) return;
  // Column entry 0 takes no name, so name i goes to entry i + 1. If the counts differ, no name is
  // changed.
  if (names && count == t->columnCount - 1) {
    for (std::int32_t i = 0; i < count; ++i) {
      char16_t* copy = names[i] ? kvstg_strdup(r->storage, names[i], r->pool) : nullptr;
      // The copy is made before the old name is freed, so a missing source name or failed
      // allocation leaves the column with its old name.
      if (!copy) continue;
      RPColumnInfo& column = t->columns[i + 1];
      if (column.name) kvstg_fee(r->storage, column.name);
      column.name = copy;
    }
  }
  // Runs whether or not the names were used, as they were handed out by the successful call above.
  s.FreeCrosstabSourceNames(r, names, count);
}

// Replaces the value at place with a private copy, marked with mark, whose text is its own. The
// pointer is switched only once the copy is complete, so after a false result the old value is
// still in place. The old value is not freed here.
bool rpUnshareAttrValue(RPInstance* r, RPAttrValue** place, std::int16_t mark) {
  if (!r || !place || !*place) return false;
  const RPAttrValue* old = *place;
  auto* value = static_cast<RPAttrValue*>(kvstg_alc(r->storage, sizeof(RPAttrValue), r->pool));
  if (!value) return false;
  // Fields that are not copied below stay zero in the new value; a field added to RPAttrValue that
  // must survive needs a line here.
  std::memset(static_cast<void*>(value), 0, sizeof(RPAttrValue));
  value->kind = old->kind;
  value->flags = old->flags;
  value->unitKind = old->unitKind;
  value->dataType = old->dataType;
  if (old->text) {
    value->text = kvstg_strdup(r->storage, old->text, r->pool);
    if (!value->text) {
      kvstg_fee(r->storage, value);
      return false;
    }
  }
  value->current.integer = old->current.integer;
  value->constant.integer = old->constant.integer;
  value->shared = mark;
  *place = value;
  return true;
}
