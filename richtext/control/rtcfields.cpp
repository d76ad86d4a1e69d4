// Input fields and their name table.
#include "richtext/control/rtcfields.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "platform/text/text.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;
namespace usr = kvp::usr;

namespace {

// The part codes that each_field hands to SelectHeaderFooter. They also go into bits 16 to 23 of
// an occurrence, so a code has to stay below 256.
constexpr std::int32_t kParts[3] = {1, 4, 16};
constexpr std::int32_t kKeyRoom = 1024;  // units of the scratch buffer

RTC_FieldTable* table(RTCInstance* r) { return static_cast<RTC_FieldTable*>(r->fieldTable); }

// The struct already declares one entry, so the size counts from the offset of entries; sizeof the
// table plus the capacity would count that entry twice.
std::size_t table_bytes(std::int32_t capacity) {
  return offsetof(RTC_FieldTable, entries) + static_cast<std::size_t>(capacity) * sizeof(RTC_FieldEntry);
}

// Works on a copy, unit by unit, so the caller's text stays as it was. Names are stored in this
// form, which is why lookups ignore case.
std::u16string upper(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = text::char_upper(c);
  return out;
}

// Fields of these types carry no name for the table: RTC_IFRebuild and RTC_IFCountDataFields pass
// over them.
bool keyless_type(std::int32_t type) { return type == 1 || type == 2 || type == 4; }

// The key of a component field: its type data for types 7 and 8, else its data.
std::u16string field_key(CKVTxTextCtl* t, std::int32_t field, std::int32_t type) {
  // A null from the component becomes an empty key, which callers take as "not a named field".
  const char16_t* k = (type == 7 || type == 8) ? t->GetFieldTypeDataText(field, type) : t->GetFieldData(field);
  return k ? std::u16string(k) : std::u16string();
}

// Only the first letter counts, so "true", "T" and "t" all switch it on. The environment is read
// at each call, not cached.
bool replace_null_with_space() {
  const char* v = std::getenv("RTE_REPLACE_NULL_WT_SPACE");
  return v && (v[0] == 't' || v[0] == 'T');
}

// A new entry with the key, the value "??" and the id; null when memory
// runs out.
RTC_FieldEntry* new_entry(RTCInstance* r, const char16_t* key, std::int32_t id) {
  // Growing may move the table, so an RTC_FieldEntry pointer taken earlier must not be used after
  // this call, nor a table pointer.
  RTC_FieldTable* t = table(r);
  if (t->count >= t->capacity) {
    auto* grown = static_cast<RTC_FieldTable*>(
        kvstg_realc(r->storage, t, static_cast<std::uint32_t>(table_bytes(t->capacity + 32)), r->pool));
    if (!grown) return nullptr;
    // The capacity still has its old value here, so the clearing starts just behind the old
    // entries: growing from 32 clears entries 32 to 63. Raising the capacity first would clear
    // beyond the block.
    std::memset(&grown->entries[grown->capacity], 0, 32 * sizeof(RTC_FieldEntry));
    grown->capacity += 32;
    r->fieldTable = grown;
    t = grown;
  }
  RTC_FieldEntry& e = t->entries[t->count];
  std::memset(&e, 0, sizeof e);
  e.name = rtc_pool_copy(r, key);
  e.data = rtc_pool_copy(r, u"??");
  if (!e.name || !e.data) return nullptr;
  e.id = id;
  // Counted only once both copies exist. After a failed copy the slot stays outside the count and
  // the next call clears and reuses it.
  ++t->count;
  return &e;
}

}  // namespace

// The table is only returned, not attached; the caller stores it in r->fieldTable.
RTC_FieldTable* rtc_if_new_table(RTCInstance* r) {
  auto* t = static_cast<RTC_FieldTable*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(table_bytes(32)), r->pool));
  if (!t) return nullptr;
  std::memset(t, 0, table_bytes(32));
  t->capacity = 32;
  // RTC_IFLookupName hands out lastId + 1, so the first name gets 10 and stays clear of 8 and 9.
  t->lastId = 9;
  return t;
}

// A linear search by id, not an index: ids keep growing while RTC_IFRebuild closes gaps, so id 12
// may well stand in slot 0. The pointer holds only until the table grows or is rebuilt.
RTC_FieldEntry* RTC_IFEntry(RTCInstance* r, std::int32_t id) {
  RTC_FieldTable* t = r ? table(r) : nullptr;
  if (!t) return nullptr;
  for (std::int32_t k = 0; k < t->count; ++k)
    if (t->entries[k].id == id) return &t->entries[k];
  return nullptr;
}

// A new entry is zeroed and so reports column 0 until one is stored; -1 is the answer for an
// unknown id.
std::int32_t RTC_IFEntryColumn(RTCInstance* r, std::int32_t id) {
  RTC_FieldEntry* e = RTC_IFEntry(r, id);
  return e ? e->column : -1;
}

std::int32_t RTC_IFSetEntryColumn(RTCInstance* r, std::int32_t id, std::int16_t column, std::int32_t flag) {
  RTC_FieldEntry* e = RTC_IFEntry(r, id);
  if (!e) return -1;
  e->column = column;
  e->columnFlag = flag;
  return 0;
}

// The result lives in r->scratch and is overwritten by the next use of that buffer, so look it up
// or copy it at once. A null result can go straight into RTC_IFLookupName, which answers 0 for it.
const char16_t* rtc_if_key(RTCInstance* r, const char16_t* name) {
  if (!name || !r->scratch) return nullptr;
  const std::size_t n = std::char_traits<char16_t>::length(name);
  // the work buffer holds the key and its terminator
  if (n + 3 > static_cast<std::size_t>(kKeyRoom)) return nullptr;
  // Two braces and the terminator make n + 3 units: "ab" becomes "{AB}" and takes 5. The longest
  // name that fits 1024 units has 1021.
  r->scratch[0] = u'{';
  std::memcpy(r->scratch + 1, name, n * sizeof(char16_t));
  r->scratch[n + 1] = u'}';
  r->scratch[n + 2] = 0;
  text::char_upper(r->scratch);
  return r->scratch;
}

// Returns the id of the key, which must already have its braces, or 0 when it is missing, empty or
// could not be created. Slots with id 0 are skipped, so a dropped entry's name is never matched.
std::int32_t RTC_IFLookupName(RTCInstance* r, const char16_t* key, bool create) {
  if (!r || !key || !*key) return 0;
  RTC_FieldTable* t = table(r);
  if (!t) return 0;
  const std::u16string k = upper(key);
  for (std::int32_t i = 0; i < t->count; ++i)
    if (t->entries[i].id != 0 && t->entries[i].name && text::lstrcmp(t->entries[i].name, k.c_str()) == 0)
      return t->entries[i].id;
  if (!create) return 0;
  RTC_FieldEntry* e = new_entry(r, k.c_str(), t->lastId + 1);
  if (!e) return 0;
  // The table is fetched again because new_entry may have replaced it, leaving t stale. The id is
  // used up only on success, so a failed creation leaves no gap.
  ++table(r)->lastId;
  return e->id;
}

// Unlike RTC_IFLookupName, this compares the key as it is given, without upper-casing it first, so
// pass it in its stored form.
std::int32_t RTC_IFRegisterOccurrence(RTCInstance* r, const char16_t* key, std::int32_t id, std::int32_t part,
                                      std::int32_t field, std::int32_t slot) {
  if (id < 8 || !key || !*key || !table(r)) return 0;
  RTC_FieldEntry* e = nullptr;
  RTC_FieldTable* t = table(r);
  for (std::int32_t i = 0; i < t->count && !e; ++i)
    if (t->entries[i].id != 0 && t->entries[i].name && text::lstrcmp(t->entries[i].name, key) == 0) e = &t->entries[i];
  if (!e) e = new_entry(r, key, id);
  if (!e) return 0;
  // Packs part and field into one number: part 4, field 3 gives 0x40003. The other occurrence
  // methods build the same form, so they can compare plain integers.
  const std::int32_t ref = (part & 0xFF) << 16 | (field & 0xFFFF);
  // With two occurrences, slot 2 overwrites the second, while slot 0 or 3 appends a third.
  if (slot >= 1 && slot <= e->occurrenceCount) {
    e->occurrences[slot - 1] = ref;
  } else {
    const auto bytes = static_cast<std::uint32_t>((e->occurrenceCount + 1) * 4);
    auto* grown = static_cast<std::int32_t*>(e->occurrences ? kvstg_realc(r->storage, e->occurrences, bytes, r->pool)
                                                            : kvstg_alc(r->storage, bytes, r->pool));
    if (!grown) return 0;
    grown[e->occurrenceCount++] = ref;
    e->occurrences = grown;
  }
  // An existing entry is renumbered too, so an id held for this key from before may no longer find
  // it.
  e->id = id;
  return 1;
}

// Returns the key, the value or a literal without copying, so the result lasts only as long as
// those do. Hidden fields take precedence over shown names. It needs a text component, which it
// does not check for.
const char16_t* rtc_if_shown_text(RTCInstance* r, const char16_t* key, const char16_t* value) {
  CKVTxTextCtl* t = r->textHost;
  const char16_t* shown = !t->GetInputFieldsVisible() ? u"" : t->GetInputFieldNamesVisible() ? key : value;
  if (!shown) shown = u"";
  if (!*shown && replace_null_with_space()) shown = u" ";
  return shown;
}

std::int32_t RTC_IFSetFieldText(RTCInstance* r, std::int32_t id, const char16_t* value) {
  if (!r || !r->textHost || !value) return 0;
  RTC_FieldEntry* e = RTC_IFEntry(r, id);
  if (!e) return 0;
  // Copied before the old value is freed: the value may point into that old value, and when memory
  // runs out the entry keeps what it had.
  char16_t* copy = rtc_pool_copy(r, value);
  if (!copy) return 0;
  rtc_pool_free(r, e->data);
  e->data = copy;
  CKVTxTextCtl* t = r->textHost;
  const std::u16string shown = rtc_if_shown_text(r, e->name, e->data);
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  const std::int32_t current = t->GetFieldCurrent();
  // The loop runs over a snapshot, so it does not depend on the entry's own array while the
  // component is being called.
  const std::vector<std::int32_t> refs(e->occurrences, e->occurrences + e->occurrenceCount);
  for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
    if (*it <= 0) continue;
    t->SelectHeaderFooter((*it >> 16) & 0xFF, false);
    t->SetFieldCurrent(*it & 0xFFFF);
    const char16_t* now = t->GetFieldText();
    // Written only when the text differs, which spares the component needless changes.
    if (!now || shown != now) t->SetFieldText(shown.c_str());
  }
  // The part goes back first, because a field number means something only within its part.
  t->SelectHeaderFooter(part, false);
  t->SetFieldCurrent(current);
  return 1;
}

std::int32_t RTC_IFAddOccurrence(RTCInstance* r, std::int32_t id, std::int32_t field, std::int32_t part) {
  RTC_FieldEntry* e = RTC_IFEntry(r, id);
  if (!e) return 0;
  const std::int32_t ref = (part & 0xFF) << 16 | (field & 0xFFFF);
  // A known occurrence is left alone and gives 0, so 0 does not have to mean failure. This lets
  // RTC_IFRebuild offer the same field again without doubling it.
  for (std::int32_t k = 0; k < e->occurrenceCount; ++k)
    if (e->occurrences[k] == ref) return 0;
  const auto bytes = static_cast<std::uint32_t>((e->occurrenceCount + 1) * 4);
  auto* grown = static_cast<std::int32_t*>(e->occurrences ? kvstg_realc(r->storage, e->occurrences, bytes, r->pool)
                                                          : kvstg_alc(r->storage, bytes, r->pool));
  if (!grown) return 0;
  grown[e->occurrenceCount++] = ref;
  e->occurrences = grown;
  return 1;
}

// Takes only the reference out of the table; the component's field is left to the caller. The
// entry stays with its name and value even when its last occurrence goes.
std::int32_t RTC_IFRemoveOccurrence(RTCInstance* r, std::int32_t id, std::int32_t field, std::int32_t part) {
  RTC_FieldEntry* e = RTC_IFEntry(r, id);
  if (!e) return 0;
  const std::int32_t ref = (part & 0xFF) << 16 | (field & 0xFFFF);
  std::int32_t* at = std::find(e->occurrences, e->occurrences + e->occurrenceCount, ref);
  if (at == e->occurrences + e->occurrenceCount) return 0;
  std::copy(at + 1, e->occurrences + e->occurrenceCount, at);
  if (--e->occurrenceCount == 0) {
    rtc_pool_free(r, e->occurrences);
    // Null has to stand for "no occurrences": RTC_IFRebuild tests the pointer, not the count, to
    // decide what to keep.
    e->occurrences = nullptr;
  }
  return 1;
}

// Searches every live entry for the packed reference and returns the first owner's id. Callers
// wanting a data field must still test for 10 or more, since 8 and 9 can come back too.
std::int32_t RTC_IFFindByOccurrence(RTCInstance* r, std::int32_t field, std::int32_t part) {
  RTC_FieldTable* t = r ? table(r) : nullptr;
  if (!t) return -1;
  const std::int32_t ref = (part & 0xFF) << 16 | (field & 0xFFFF);
  for (std::int32_t k = 0; k < t->count; ++k) {
    const RTC_FieldEntry& e = t->entries[k];
    if (e.id != 0 && std::find(e.occurrences, e.occurrences + e.occurrenceCount, ref) != e.occurrences + e.occurrenceCount)
      return e.id;
  }
  return -1;
}

std::int32_t rtc_if_caret_field(RTCInstance* r) {
  CKVTxTextCtl* t = r->textHost;
  return RTC_IFFindByOccurrence(r, static_cast<std::int16_t>(t->GetFieldAtInputPos()), t->GetHeaderFooterAtInputPos());
}

// "{CITY}" becomes "city", and a name of two units or fewer becomes "". The caller releases the
// block with rtc_pool_free.
char16_t* rtc_if_plain_name(RTCInstance* r, std::int32_t id) {
  RTC_FieldEntry* e = RTC_IFEntry(r, id);
  if (!e || !e->name) return nullptr;
  std::u16string n(e->name);
  n = n.size() > 2 ? n.substr(1, n.size() - 2) : std::u16string();
  for (char16_t& c : n) c = text::char_lower(c);
  return rtc_pool_copy(r, n.c_str());
}

namespace {

// Walks the fields of the three parts: (field, type, part) for each.
template <typename F>
void each_field(CKVTxTextCtl* t, F visit) {
  // Visiting moves the component to other parts and does not move it back, so callers save the
  // part and current field before and restore them after. A part that cannot be selected is
  // skipped.
  for (std::int32_t part : kParts) {
    if (!t->SelectHeaderFooter(part, false)) continue;
    for (std::int32_t f = t->FieldNext(0); f >= 1; f = t->FieldNext(f)) visit(f, t->GetFieldType(f), part);
  }
}

}  // namespace

// Brings the table in line with the document by walking its fields. With reset, entries that had
// occurrences are dropped first and found anew, so their ids can change: if 10 had a field and 11
// had none, 11 stays and the first name becomes 12. Do not keep ids across a reset.
std::int32_t RTC_IFRebuild(HWND control, std::int32_t reset, std::int32_t keepSplit) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return 0;
  CKVTxTextCtl* t = r->textHost;
  RTC_FieldTable* tab = table(r);
  if (reset && tab) {
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < tab->count; ++k) {
      RTC_FieldEntry& e = tab->entries[k];
      // A name without a field is kept, since the document could not give its value back.
      if (!e.occurrences) {
        if (e.id != 0) ++kept;
        continue;
      }
      if (keepSplit && (e.id == 8 || e.id == 9)) {
        ++kept;
        continue;
      }
      rtc_pool_free(r, e.occurrences);
      e.occurrences = nullptr;
      e.occurrenceCount = 0;
      e.id = 0;  // dropped
    }
    if (kept == 0) {
      // A fresh table starts numbering at 10 again. The old one is freed only after the new one
      // exists; otherwise it stays in use with its entries marked 0, which lookups skip.
      if (RTC_FieldTable* fresh = rtc_if_new_table(r)) {
        rtc_pool_free(r, tab);
        r->fieldTable = tab = fresh;
      }
    } else {
      std::int32_t to = 0;
      for (std::int32_t k = 0; k < tab->count; ++k)
        if (tab->entries[k].id != 0) tab->entries[to++] = tab->entries[k];
      std::memset(&tab->entries[to], 0, static_cast<std::size_t>(tab->count - to) * sizeof(RTC_FieldEntry));
      tab->count = to;
    }
  }
  const std::int32_t current = t->GetFieldCurrent();
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  each_field(t, [&](std::int32_t f, std::int32_t type, std::int32_t p) {
    t->SetFieldCurrent(f);
    if (!t->GetFieldDeleteable()) t->SetFieldDeleteable(true);
    if (keyless_type(type)) return;
    std::u16string key = field_key(t, f, type);
    if (key.empty()) return;
    // A bare key such as "city" becomes "{CITY}" and is written back to the field, so the next
    // walk finds it in stored form.
    if (key[0] != u'{') {
      key = upper(u"{" + key + u"}");
      if (type == 7 || type == 8) t->SetFieldTypeDataText(f, key.c_str());
      else t->SetFieldData(f, key.c_str());
    }
    const std::int32_t id = RTC_IFLookupName(r, key.c_str(), true);
    // Entries 8 and 9 are left out, so their occurrences and values stay untouched here.
    if (id >= 10) {
      RTC_IFAddOccurrence(r, id, f, p);
      t->SetFieldCurrent(f);
      if (RTC_FieldEntry* e = RTC_IFEntry(r, id)) {
        const char16_t* shown = t->GetFieldText();
        if (char16_t* copy = rtc_pool_copy(r, shown ? shown : u"")) {
          // The document's text replaces the table's value. When a name stands in several fields,
          // the last one visited decides.
          rtc_pool_free(r, e->data);
          e->data = copy;
        }
      }
    }
  });
  t->SelectHeaderFooter(part, false);
  t->SetFieldCurrent(current);
  return 1;
}

// Counts fields, not names, and reads the document rather than the table: one name used three
// times adds 3.
std::int32_t RTC_IFCountDataFields(RTCInstance* r) {
  if (!r || !r->textHost) return 0;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t current = t->GetFieldCurrent();
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  std::int32_t n = 0;
  each_field(t, [&](std::int32_t f, std::int32_t type, std::int32_t) {
    if (!keyless_type(type) && !field_key(t, f, type).empty()) ++n;
  });
  t->SelectHeaderFooter(part, false);
  t->SetFieldCurrent(current);
  return n;
}

// ---------------------------------------------------------------- exports

RTC_API std::int32_t RTC_IFChangeData(HWND control, const char16_t* name, const char16_t* value) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  // A new name is created here, so a value can be set before any field shows it; RTC_IFInsert
  // later picks that value up.
  const std::int32_t id = RTC_IFLookupName(r, rtc_if_key(r, name), true);
  // The longest value accepted has 15999 units.
  if (!id || !value || std::char_traits<char16_t>::length(value) >= 16000) return -1;
  return RTC_IFSetFieldText(r, id, value) ? 1 : -1;
}

RTC_API std::int32_t RTC_IFDeleteAll(HWND control, const char16_t* name) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  const std::int32_t id = RTC_IFLookupName(r, rtc_if_key(r, name), false);
  RTC_FieldEntry* e = RTC_IFEntry(r, id);
  if (!id || !e) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t start = t->GetSelStart(), length = t->GetSelLength();
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  // A copy is needed because RTC_IFRemoveOccurrence shifts the entry's array and frees it with the
  // last occurrence.
  const std::vector<std::int32_t> refs(e->occurrences, e->occurrences + e->occurrenceCount);
  for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
    if (*it <= 0) continue;
    // The entry survives the loop with no occurrences, so its value is still there for a later
    // RTC_IFInsert of the name.
    if (!RTC_IFRemoveOccurrence(r, id, *it & 0xFFFF, (*it >> 16) & 0xFF)) continue;
    t->SelectHeaderFooter((*it >> 16) & 0xFF, false);
    t->SetFieldCurrent(*it & 0xFFFF);
    t->FieldDelete(true);
  }
  t->SelectHeaderFooter(part, false);
  t->SetSelStart(start);
  t->SetSelLength(length);
  return 1;
}

RTC_API std::int32_t RTC_IFDeleteCurrent(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t field = t->GetFieldCurrent();
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  // Looked up before the deletion, while the current field still identifies the entry. A field
  // unknown to the table is deleted as well, but the result is then -1.
  const std::int32_t id = RTC_IFFindByOccurrence(r, field, part);
  if (!t->FieldDelete(true)) return -1;
  if (id < 0) return -1;
  return RTC_IFRemoveOccurrence(r, id, field, part) ? 1 : -1;
}

namespace {
// Goes by the component's current field, whereas rtc_if_caret_field goes by the field at the
// caret.
std::int32_t current_entry(RTCInstance* r) {
  CKVTxTextCtl* t = r->textHost;
  return RTC_IFFindByOccurrence(r, t->GetFieldCurrent(), t->GetHeaderFooterAtInputPos());
}
}  // namespace

// Returns 1 even when there is no named field; the empty buffer tells the difference. No size is
// passed, so the buffer must have room for the name and its terminator.
RTC_API std::int32_t RTC_IFGetCurrentName(HWND control, char16_t* buffer) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  if (!buffer) return 1;
  buffer[0] = 0;
  const std::int32_t id = current_entry(r);
  if (id < 10) return 1;
  if (char16_t* name = rtc_if_plain_name(r, id)) {
    const std::size_t n = std::char_traits<char16_t>::length(name);
    std::memcpy(buffer, name, (n + 1) * sizeof(char16_t));
    rtc_pool_free(r, name);
  }
  return 1;
}

RTC_API std::int16_t RTC_IFGetCurrentNameLength(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  const std::int32_t id = current_entry(r);
  RTC_FieldEntry* e = id >= 10 ? RTC_IFEntry(r, id) : nullptr;
  return e && e->name ? static_cast<std::int16_t>(std::char_traits<char16_t>::length(e->name)) : 0;
}

// Returns the length without the terminator, and with a null buffer only that, so a caller can ask
// first and then provide length + 1 units. An unknown name gives 0, just as an empty value does.
RTC_API std::int32_t RTC_IFGetData(HWND control, const char16_t* name, char16_t* buffer) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  if (buffer) buffer[0] = 0;
  RTC_FieldEntry* e = RTC_IFEntry(r, RTC_IFLookupName(r, rtc_if_key(r, name), false));
  if (!e || !e->data) return 0;
  const std::size_t n = std::char_traits<char16_t>::length(e->data);
  if (buffer) std::memcpy(buffer, e->data, (n + 1) * sizeof(char16_t));
  return static_cast<std::int32_t>(n);
}

// Unlike RTC_IFGetData, this tells an unknown name (-1) from an empty value (0).
RTC_API std::int16_t RTC_IFGetDataLength(HWND control, const char16_t* name) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !name) return -1;
  RTC_FieldEntry* e = RTC_IFEntry(r, RTC_IFLookupName(r, rtc_if_key(r, name), false));
  if (!e) return -1;
  return static_cast<std::int16_t>(e->data ? std::char_traits<char16_t>::length(e->data) : 0);
}

RTC_API std::int32_t RTC_IFInsert(HWND control, std::int32_t, const char16_t* name) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !name) return -1;
  CKVTxTextCtl* t = r->textHost;
  // With the caret in a field, the insertion point first moves to that field's end and out of it,
  // so the new field does not land inside the old one.
  if (t->GetFieldAtInputPos() > 0) {
    t->SetFieldCurrent(t->GetFieldAtInputPos());
    const std::int32_t end = t->GetFieldEnd();
    if (end > 0) {
      t->SetSelStart(end);
      t->FieldSetInputPos(2);
    }
  }
  // Matched exactly, so "pageno" is an ordinary name. The test comes before the lookup, which
  // keeps page-number fields out of the table.
  if (std::u16string_view(name) == u"PAGENO") {
    if (t->FieldInsert(u"a")) {
      t->SetFieldType(t->GetFieldCurrent(), 3);
      t->FieldSetInputPos(2);
    }
    return -1;
  }
  const char16_t* key = rtc_if_key(r, name);
  const std::int32_t id = RTC_IFLookupName(r, key, true);
  RTC_FieldEntry* e = RTC_IFEntry(r, id);
  if (!id || !e) return -1;
  // Copied out of the entry, so the text to store does not hang on table memory during the
  // component calls below.
  const std::u16string keyText = e->name;
  const std::u16string inserted = t->GetInputFieldNamesVisible() ? keyText : std::u16string(e->data ? e->data : u"");
  if (!t->FieldInsert(inserted.c_str())) return -1;
  const std::int32_t field = t->GetFieldCurrent();
  t->SetFieldEditAttr(field, 17);
  const std::int32_t type = t->GetFieldType(field);
  // The key is stored in the field itself; from it RTC_IFRebuild can recover the entry. Types 7
  // and 8 must use the type data, because field_key reads it there.
  if (type == 1 || type == 2 || type == 4 || type == 7 || type == 8) t->SetFieldTypeDataText(field, keyText.c_str());
  else t->SetFieldData(field, keyText.c_str());
  RTC_IFAddOccurrence(r, id, field, t->GetHeaderFooterAtInputPos());
  // A hidden field shows one blank in place of its value, while the entry keeps the real value.
  if (!t->GetInputFieldsVisible()) t->SetFieldText(u" ");
  rtc_lock_update(control, 1);
  return 1;
}

// Selects a field in the caret's text part, any field or only those of the name. Directions are 1
// next, 2 previous, 3 first and 4 last, in the order FieldNext gives. The selection is collapsed
// before the search, so it is lost even when nothing is found.
RTC_API std::int32_t RTC_IFLocate(HWND control, std::int32_t direction, const char16_t* name) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t atCaret = t->GetFieldAtInputPos();
  t->SetSelLength(0);
  const std::int32_t caret = t->GetSelStart();
  const std::int32_t remembered = t->GetFieldCurrent();
  if (t->FieldNext(0) < 1) return -1;
  RTC_FieldEntry* e = nullptr;
  if (name) {
    e = RTC_IFEntry(r, RTC_IFLookupName(r, rtc_if_key(r, name), false));
    // A known name without occurrences ends the search here, before the current field is changed.
    if (!e || e->occurrenceCount < 1) return -1;
  }
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  auto qualifies = [&](std::int32_t f) {
    if (!e) return true;
    const std::int32_t ref = (part & 0xFF) << 16 | (f & 0xFFFF);
    return std::find(e->occurrences, e->occurrences + e->occurrenceCount, ref) != e->occurrences + e->occurrenceCount;
  };
  std::int32_t found = 0, foundStart = 0;
  for (std::int32_t f = t->FieldNext(0); f >= 1; f = t->FieldNext(f)) {
    if (!qualifies(f)) continue;
    // GetFieldStart takes no field number, so each candidate has to be made current before its
    // start can be read.
    t->SetFieldCurrent(f);
    const std::int32_t start = t->GetFieldStart();
    // Directions 1 and 3 keep the first match, while 2 and 4 let later ones overwrite it. With
    // fields starting at 5, 20 and 40 and the caret at 25, direction 1 takes 40 and direction 2
    // takes 5, then 20. The field under the caret is left out of 1 and 2, so repeated calls move
    // on.
    const bool take = direction == 1   ? (f != atCaret && start > caret && !found)
                      : direction == 2 ? (f != atCaret && start < caret)
                      : direction == 3 ? !found
                      : direction == 4;
    if (take) {
      found = f;
      foundStart = start;
    }
  }
  // The loop has changed the current field, so a failed search must put the remembered one back.
  t->SetFieldCurrent(found ? found : remembered);
  if (found) t->SetSelStart(foundStart);
  t->SetOwnFocusChange(true);
  usr::set_focus(r->hwndText);
  t->SetOwnFocusChange(false);
  return found ? 1 : -1;
}
