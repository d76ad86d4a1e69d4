// Header texts, code tables and blank-header clean-up of generated crosstab
// reports.
#include "engine/styles/crosstab/rpxtheader.h"

#include <cstring>

#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rprequest.h"
#include "engine/instance/rpgrid.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtnames.h"

namespace {

// The kind a definition must have before CrossTabCleanupHeader casts it to RPTextDef.
constexpr std::int16_t kTextObject = 7;

// The length counts characters without the terminator, for which one more is allocated: "Q1" has
// length 2 and takes 6 bytes. The result is none when the storage refuses.
char16_t* copy_text(RPInstance* r, const char16_t* text, std::size_t length) {
  auto* p = static_cast<char16_t*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>((length + 1) * sizeof(char16_t)), r->pool));
  if (!p) return nullptr;
  std::memcpy(p, text, length * sizeof(char16_t));
  p[length] = 0;
  return p;
}

}  // namespace

bool CrosstabSetHeaderTexts(RPInstance* r, RPColumnInfo* column, const std::vector<std::u16string>& texts) {
  if (!r || !column) return false;
  rpFreeCrosstabHeaders(r, column);
  auto* h = static_cast<RPCrosstabHeaders*>(kvstg_alc(r->storage, sizeof(RPCrosstabHeaders), r->pool));
  if (!h) return false;
  // Slot 0 stays empty because entries are numbered from 1: two texts need three slots, while
  // count stays 2.
  const std::size_t slots = texts.size() + 1;
  h->count = static_cast<std::uint16_t>(texts.size());
  h->texts = static_cast<char16_t**>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(slots * sizeof(char16_t*)), r->pool));
  // The list hangs on the column before its array is checked, because rpFreeCrosstabHeaders is
  // given only the column and has to find the half-built list there.
  column->crosstabList = h;
  if (!h->texts) {
    h->count = 0;
    rpFreeCrosstabHeaders(r, column);
    return false;
  }
  // The slots must be none before the copying starts: when a copy fails midway, the clean-up finds
  // a copy or none in each slot, not leftover memory.
  std::memset(h->texts, 0, slots * sizeof(char16_t*));
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (texts[k].empty()) continue;
    h->texts[k + 1] = copy_text(r, texts[k].c_str(), texts[k].size());
    if (!h->texts[k + 1]) {
      rpFreeCrosstabHeaders(r, column);
      return false;
    }
  }
  return true;
}

std::int32_t CrosstabInstallHeaderTexts(RPInstance* n, const CrosstabBuild* b, bool dynamic) {
  RPDataTable* t = n && b ? n->dataTable : nullptr;
  if (!t) return 1;
  // With 2 row columns and a columnCount of 6, first is 3 and the 3 value columns are 3 to 5.
  const std::int32_t first = b->rowColumnCount + 1;
  const std::int32_t valueColumns = t->columnCount - first;
  if (valueColumns <= 0) return 0;
  std::vector<std::vector<std::u16string>> headers;
  std::int32_t result = 0;
  if (dynamic) {
    headers.assign(static_cast<std::size_t>(valueColumns), CrosstabMakeHeaderNames(b));
  } else {
    std::vector<std::u16string> lines;
    const RPCrosstabData* d = t->crosstabData;
    // A null entry becomes an empty line instead of being skipped, so that the lines after it keep
    // their places.
    for (std::uint16_t k = 0; d && k < d->count; ++k) lines.emplace_back(d->entries[k] ? d->entries[k] : u"");
    result = CrosstabSplitHeaderTexts(lines, valueColumns, &headers);
  }
  for (std::int32_t c = 0; c < valueColumns && static_cast<std::size_t>(c) < headers.size(); ++c) {
    CrosstabSetHeaderTexts(n, &t->columns[first + c], headers[static_cast<std::size_t>(c)]);
  }
  return result;
}

void CrosstabCopyCodeTables(RPInstance* source, RPInstance* n, const CrosstabBuild* b) {
  const RPDataTable* from = source ? source->dataTable : nullptr;
  RPDataTable* to = n ? n->dataTable : nullptr;
  if (!from || !to || !b) return;
  // Table columns count from 1 and build columns from 0, so table column c belongs to build column
  // c - 1. A source column of 0 means there is none to copy from.
  for (std::int32_t c = 1; c < to->columnCount && c - 1 < b->columnCount; ++c) {
    const CrosstabColumn* column = b->columns[c - 1];
    const std::int32_t s = column ? column->sourceColumn : 0;
    if (s <= 0 || s >= from->columnCount) continue;
    const char16_t* values = from->columns[s].values;
    if (!values || !*values) continue;
    // The copy is made before the old text is freed, so a refusal by the storage leaves the column
    // with the text it had.
    char16_t* copy = copy_text(n, values, std::char_traits<char16_t>::length(values));
    if (!copy) continue;
    if (to->columns[c].values) kvstg_fee(n->storage, to->columns[c].values);
    to->columns[c].values = copy;
    // the window was made before: its column tables are built here
    if (!to->columns[c].codeTable) to->columns[c].codeTable = rpBuildCodeTable(n, copy);
  }
}

void CrosstabMarkSourceObjects(RPInstance* n, const CrosstabBuild* b) {
  RPObjectList* list = rpObjectList(n);
  if (!list || !b) return;
  // The grand totals are the last aggregateValueCount entries: with 8 objects and 2 such values,
  // entries 0 to 5 are looked at.
  const std::int32_t end = list->count - b->aggregateValueCount;
  for (std::int32_t i = 0; i < end; ++i) {
    RPGob* o = list->ObjectAt(i);
    RPObjectDef* d = o ? o->definition : nullptr;
    if (!d) continue;
    if (d->kind == RP_GOB_COLUMN && static_cast<RPColumnDef*>(d)->column > b->rowColumnCount) {
      static_cast<RPColumnDef*>(d)->columnFlags |= RP_COLFLAG_CROSSTAB_REPEAT;
    } else if (d->kind == RP_GOB_COMPUTE) {
      static_cast<RPComputeDef*>(d)->crosstabRepeat = 1;
    }
  }
}

void CrossTabCleanupHeader(RPInstance* r, const CrosstabBuild* b) {
  (void)b;
  if (!r || !r->report || !r->header) return;
  RPBandDef* last = r->header;
  while (last->next) last = last->next;
  // Names first: each removal changes the band's list.
  std::vector<std::u16string> names;
  for (RPObjectDef* d = last->firstObject; d; d = d->next) {
    if (d->kind != kTextObject || !d->name) continue;
    const RPAttrValue* text = static_cast<RPTextDef*>(d)->text;
    // Only exactly one blank counts; an empty text or two blanks stay. Objects without a name were
    // passed over above, since the destroy request addresses them by name.
    if (text && text->text && std::u16string_view(text->text) == u" ") names.emplace_back(d->name);
  }
  for (const std::u16string& name : names) {
    const std::u16string request = u"destroy " + name;
    // A returned text means the request failed. It is freed here and the remaining names are still
    // tried.
    if (char16_t* failed = rpModifyApply(r->report, request.c_str())) kvstg_fee(r->storage, failed);
  }
}
