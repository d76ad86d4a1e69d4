// Page numbers in computed fields: a value with the marker "$$PAGENO$$" in
// the header or footer is written as a run of fields, the text around the
// markers under the field's text key (id 8) and each marker as a page-number
// field of the computed field (id 9) that starts at the current row's first
// page, so that every row's copy of the document numbers its own pages.
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;

namespace {

constexpr std::u16string_view kMarker = u"$$PAGENO$$";
constexpr std::int32_t kTextRun = 8, kPageNumber = 9, kPageNumberType = 3;

bool in_header_or_footer(std::int32_t part) { return part == 1 || part == 4; }
std::int32_t part_of(std::int32_t ref) { return (ref >> 16) & 0xFF; }
std::int32_t field_of(std::int32_t ref) { return ref & 0xFFFF; }

RTC_FieldEntry* entry_with(RTCInstance* r, std::int32_t id, const std::u16string& key) {
  auto* table = static_cast<RTC_FieldTable*>(r->fieldTable);
  for (std::int32_t k = 0; table && k < table->count; ++k) {
    RTC_FieldEntry& e = table->entries[k];
    if (e.id == id && e.name && text::lstrcmpi(e.name, key.c_str()) == 0) return &e;
  }
  return nullptr;
}

void write_key(CKVTxTextCtl* t, std::int32_t field, const std::u16string& key) {
  const std::int32_t type = t->GetFieldType(field);
  if (type == 1 || type == 2 || type == 4 || type == 7 || type == 8) t->SetFieldTypeDataText(field, key.c_str());
  else t->SetFieldData(field, key.c_str());
}

// Deletes a field with its text; the caret stays where it was.
bool delete_field(CKVTxTextCtl* t, std::int32_t field) {
  const std::int32_t caret = t->GetSelStart();
  t->SetFieldCurrent(field);
  t->FieldGoto(field);
  const bool ok = t->FieldDelete(false);
  t->SetSelStart(caret);
  return ok;
}

// Removes every field registered under the key with the id.
void delete_occurrences(RTCInstance* r, const std::u16string& key, std::int32_t id) {
  RTC_FieldEntry* e = entry_with(r, id, key);
  if (!e) return;
  CKVTxTextCtl* t = r->textHost;
  for (std::int32_t k = e->occurrenceCount; k-- > 0;) {
    const std::int32_t ref = e->occurrences[k];
    if (ref <= 0) continue;
    t->SelectHeaderFooter(part_of(ref), false);
    delete_field(t, field_of(ref));
  }
  e->occurrenceCount = 0;
}

// A field with the text at the caret, keyed and registered; its number, or 0.
std::int32_t insert_run(RTCInstance* r, const std::u16string& text, const std::u16string& key, std::int32_t id,
                          std::int32_t part, std::int32_t slot) {
  CKVTxTextCtl* t = r->textHost;
  if (!t->FieldInsert(text.c_str())) return 0;
  const std::int32_t field = t->GetFieldCurrent();
  write_key(t, field, key);
  RTC_IFRegisterOccurrence(r, key.c_str(), id, part, field, slot);
  t->FieldSetInputPos(2);
  return field;
}

// Every page-number field of the name in the header and footer starts at the page.
void set_page_number_start(RTCInstance* r, const std::u16string& name, std::int32_t start) {
  RTC_FieldEntry* e = entry_with(r, kPageNumber, name);
  if (!e) return;
  CKVTxTextCtl* t = r->textHost;
  for (std::int32_t k = 0; k < e->occurrenceCount; ++k) {
    const std::int32_t ref = e->occurrences[k];
    if (ref <= 0 || !in_header_or_footer(part_of(ref))) continue;
    t->SelectHeaderFooter(part_of(ref), false);
    t->SetFieldCurrent(field_of(ref));
    t->SetFieldType(field_of(ref), kPageNumberType);
    t->SetFieldTypeDataLong(field_of(ref), start);
  }
}

}  // namespace

std::int32_t RTC_IFExpandPageNumbers(RTCInstance* r, std::int32_t id, const char16_t* key, const char16_t* value) {
  CKVTxTextCtl* t = r ? r->textHost : nullptr;
  if (!t || !key || !value || std::u16string_view(value).find(kMarker) == std::u16string_view::npos) return 0;
  const std::int32_t start = (r->currentRow - 1) * t->GetCurrentPages() + 1;
  std::u16string ownKey = key;
  for (char16_t& c : ownKey) c = text::char_upper(c);
  const std::u16string textKey = ownKey + u"PAGENUMGCFIELD";
  RTC_FieldEntry* e = id == kPageNumber ? entry_with(r, kPageNumber, ownKey) : RTC_IFEntry(r, id);
  if (!e) return 0;
  const bool repeated = e->id == kPageNumber;
  const std::vector<std::int32_t> refs(e->occurrences, e->occurrences + e->occurrenceCount);
  std::vector<std::u16string> runs;
  const std::u16string_view v = value;
  for (std::size_t from = 0;;) {
    const std::size_t at = v.find(kMarker, from);
    runs.emplace_back(v.substr(from, at == std::u16string_view::npos ? std::u16string_view::npos : at - from));
    if (at == std::u16string_view::npos) break;
    from = at + kMarker.size();
  }
  const std::int32_t savedPart = t->GetHeaderFooterAtInputPos();
  std::int32_t lastPageField = 0;
  bool runsRemoved = false;
  for (std::size_t k = refs.size(); k-- > 0;) {
    const std::int32_t ref = refs[k];
    if (ref <= 0 || !in_header_or_footer(part_of(ref))) continue;
    if (repeated && !runsRemoved) {
      delete_occurrences(r, textKey, kTextRun);
      runsRemoved = true;
    }
    t->SelectHeaderFooter(part_of(ref), false);
    t->SetFieldCurrent(field_of(ref));
    t->FieldGoto(field_of(ref));
    const std::int32_t begin = t->GetFieldStart() - 1;
    if (!t->FieldDelete(false)) continue;
    t->SetSelStart(begin);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (!runs[i].empty()) insert_run(r, runs[i], textKey, kTextRun, part_of(ref), 0);
      if (i + 1 < runs.size())
        lastPageField = insert_run(r, u"a", ownKey, kPageNumber, part_of(ref), i == 0 ? static_cast<std::int32_t>(k) + 1 : 0);
    }
  }
  set_page_number_start(r, ownKey, start);
  if (repeated && lastPageField) t->SetFieldTypeDataLong(lastPageField, start);
  t->SelectHeaderFooter(savedPart, false);
  return 1;
}
