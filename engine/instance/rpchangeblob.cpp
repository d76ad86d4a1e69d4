// The change blob of an instance: the changed rows of its three buffers
// with a header, the column layout and one section per buffer, written so
// that another instance with the same columns can take them over. Numbers
// are big-endian.
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpsort.h"
#include "engine/data/update/rpchange.h"
#include "engine/data/update/rpsqlupdater.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"

namespace {

// SetChanges compares the header and section names without regard to ASCII case; the version only
// has to be readable. The sections stand in the order of the buffer ids 0, 1 and 2.
constexpr const char16_t* kHeader = u"Kyvanestrand ChangeBlob";
constexpr const char16_t* kVersion = u"Version 12.0";
constexpr const char16_t* kSections[3] = {u"DATA", u"DELETE", u"FILTER"};

// A count of units with the terminator, then the units; false when the
// bytes end first or the text is null.
bool get_text(RPChangeReader* rd, std::u16string* out) {
  // The count includes the terminator: "DATA" is a count of 5 and five units, 14 bytes in all, and
  // an empty text has count 1. Bounding the count by the remaining bytes stops a damaged one
  // before the loop starts.
  std::uint32_t n = 0;
  if (!rd->Get32(&n) || n == 0xFFFFFFFFu || n == 0 || n > rd->Remaining() / 2) return false;
  out->clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t u = 0;
    if (!rd->Get16(&u)) return false;
    // The last unit is consumed but not kept, so the reader stands at the next field.
    if (i + 1 < n) out->push_back(static_cast<char16_t>(u));
  }
  return true;
}

// Folds only a to z; other letters must match exactly.
bool same_text_nocase(const std::u16string& a, const char16_t* b) {
  const std::size_t n = std::char_traits<char16_t>::length(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A row counts as changed when its status is not 0; a buffer that does not exist has none.
std::uint32_t changed_rows(RPDataBuffer* b) {
  std::uint32_t n = 0;
  for (std::int32_t i = 0; b && i < b->rowCount; ++i)
    if (b->Header(i)->status != 0) ++n;
  return n;
}

bool date_like(std::uint32_t code) { return code == RP_TYPE_DATETIME || code == RP_TYPE_DATE; }

}  // namespace

// Answers the blob's length in bytes, or -1 when nothing changed or a step failed. The outputs are
// cleared first, so after a failure *blob is null if blob was given. The block comes from the
// instance's storage and pool.
std::int32_t RPRowpane::GetChanges(std::uint8_t** blob, void* ignored, std::int32_t* rows) {
  (void)ignored;
  RPInstance* r = instance;
  if (blob) *blob = nullptr;
  if (rows) *rows = 0;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !blob) return -1;
  std::uint32_t counts[3] = {};
  for (std::int32_t b = 0; b < 3; ++b) counts[b] = changed_rows(t->BufferById(b));
  if (counts[0] + counts[1] + counts[2] == 0) return -1;

  // Column 0 is the row header and is written as a fixed type and width; the others give their
  // type only. A columnCount of 3 therefore yields 3, the row header type, 4 and two type codes.
  RPChangeBytes out;
  bool ok = out.PutText(kHeader) && out.PutText(kVersion) && out.Put32(t->columnCount) &&
            out.Put32(RP_TYPE_ROWHEADER) && out.Put32(4);
  for (std::uint16_t c = 1; ok && c < t->columnCount; ++c) ok = out.Put32(t->columns[c].type);
  for (std::int32_t b = 0; ok && b < 3; ++b) {
    // Both identifiers of a row travel equal: the reader matches on the second.
    RPDataBuffer* buffer = t->BufferById(b);
    for (std::int32_t i = 0; buffer && i < buffer->rowCount; ++i) {
      RPRowHeader* h = buffer->Header(i);
      if (h->status != 0) h->sourceRowId = h->rowId;
    }
    // A buffer without changes still gets its name and a count of 0, because the reader expects
    // all three sections.
    ok = out.PutText(kSections[b]) && out.Put32(counts[b]) && tblWriteChangeRows(r, t, b, &out);
  }
  if (!ok) return -1;
  auto* block = static_cast<std::uint8_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(out.data.size()), r->pool));
  if (!block) return -1;
  std::memcpy(block, out.data.data(), out.data.size());
  *blob = block;
  if (rows) *rows = static_cast<std::int32_t>(counts[0] + counts[1] + counts[2]);

  // Rows already written keep no written mark once they travelled.
  bool hadWritten = false;
  // The written marks are cleared only once the blob exists, so a failed call leaves them alone.
  // The scan ends at the last changed row: with counts[1] at 2 it stops after the second one.
  if (RPDataBuffer* d = t->deleteBuffer) {
    std::uint32_t seen = 0;
    for (std::int32_t i = 0; i < d->rowCount && seen < counts[1]; ++i) {
      RPRowHeader* h = d->Header(i);
      if (h->status == 0) continue;
      ++seen;
      if (h->status & RP_ROW_WRITTEN) {
        h->status &= static_cast<std::uint16_t>(~RP_ROW_WRITTEN);
        hadWritten = true;
      }
    }
  }
  if (hadWritten) tblResetUpdate(r);
  return static_cast<std::int32_t>(out.data.size());
}

// Answers 0, -5 for null data, -3 when the columns do not match and -1 for other failures. The
// whole column layout is checked before a row is touched; a failure in a later section keeps the
// rows of the earlier ones.
std::int32_t RPRowpane::SetChanges(const std::uint8_t* data, std::int32_t length, void* ignored) {
  (void)ignored;
  RPInstance* r = instance;
  if (!data) return -5;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->primaryBuffer || length < 0) return -1;
  // Taken before any row is read, so the rows of the first section do not change the answer for
  // the other two.
  const bool empty = t->BufferRowCount(0) + t->BufferRowCount(1) + t->BufferRowCount(2) == 0;
  RPChangeBytes in;
  in.data.assign(data, data + length);
  std::u16string text;
  if (!get_text(&in, &text) || !same_text_nocase(text, kHeader)) return -1;
  if (!get_text(&in, &text)) return -1;  // any version is read the same way
  std::uint32_t columns = 0;
  if (!in.Get32(&columns)) return -1;
  if (columns != t->columnCount) return -3;
  std::uint32_t code = 0, width = 0;
  if (!in.Get32(&code) || !in.Get32(&width)) return -1;
  if (code != RP_TYPE_ROWHEADER || width != 4) return -3;
  for (std::uint16_t c = 1; c < t->columnCount; ++c) {
    if (!in.Get32(&code)) return -1;
    const std::uint32_t type = t->columns[c].type;
    // Date and datetime columns may stand in for each other; any other difference in type refuses
    // the blob.
    if (code != type && !(date_like(code) && date_like(type))) return -3;
  }
  bool anyMarked = false;
  std::int32_t result = 0;
  for (std::int32_t b = 0; b < 3; ++b) {
    std::uint32_t count = 0;
    if (!get_text(&in, &text) || !same_text_nocase(text, kSections[b]) || !in.Get32(&count)) {
      result = -1;
      break;
    }
    // The delete and filter buffers may not exist yet and are made on demand; the primary buffer
    // was required above.
    if (b != RP_BUFFER_PRIMARY && !t->BufferById(b)) {
      if (b == RP_BUFFER_DELETE) t->deleteBuffer = new RPDeleteBuffer(r, t);
      else t->filterBuffer = new RPFilterBuffer(r, t);
      if (!t->BufferById(b)) {
        result = -1;
        break;
      }
    }
    bool marked = false;
    const bool read = tblReadChangeRows(r, t, b, count, &in, &marked, empty);
    anyMarked = anyMarked || marked;
    if (!read) {
      result = -1;
      break;
    }
  }
  // What was applied stays applied.
  if (anyMarked) tblResetUpdate(r);
  // Sorting, filtering and refreshing also run after a failed section, since rows from earlier
  // sections may already be in the buffers.
  if (t->sortKeys) tblSort(r, 1);
  if (t->HasFilter()) tblFilter(r, 0, 1);
  t->flags |= RP_TABLE_POSITIONS_STALE;
  rpDataServices().Refresh(r);
  if (t->sharers) rpDataServices().NotifySharers(r, 1);
  return result;
}
