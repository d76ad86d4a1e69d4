// The crosstab's own fetch of its source rows.
#include "engine/styles/crosstab/rpxtsource.h"

#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpcrosstabsource.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/syntaxgen/rpdefaultargs.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

void name_columns(RPInstance* r, RPDataTable* t, shlist* names) {
  // columnCount includes the unused slot 0: three names fit a table whose columnCount is 4. On any
  // other number no column is renamed, rather than some of them wrongly.
  if (!names || shlist_get_count(names) != t->columnCount - 1) return;
  std::uint16_t c = 1;
  for (void* e = shlist_get_first(names); e && c < t->columnCount; e = shlist_get_next(names), ++c) {
    if (t->columns[c].name) kvstg_fee(r->storage, t->columns[c].name);
    // The name is copied because the callers free the name list afterwards.
    t->columns[c].name = kvstg_strdup(r->storage, static_cast<const char16_t*>(e), r->pool);
  }
}

// Only the letters A to Z are folded; other characters must be identical. A missing name equals
// nothing, not even another missing name.
bool same_name(const char16_t* a, const char16_t* b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // Both texts must end together, so "ab" does not match "abc".
  return *a == *b;
}

const RPColumnInfo* declared_column(const RPDataTable* t, const char16_t* name) {
  for (std::uint16_t c = 1; t && c < t->columnCount; ++c)
    if (same_name(t->columns[c].name, name)) return &t->columns[c];
  return nullptr;
}

// A source column that the database describes only as text (SQLite so
// describes a column computed by the SELECT) takes the type that the
// crosstab's definition declares for the column of its name, the source
// name at its place when there are as many, as the rows of a report of
// that definition are fetched: else its numeric values would reach the
// crosstab's aggregates as text. The definition is the dynamic crosstab's
// template when it has one, else the report's own table.
void declare_source_types(RPInstance* r, RPDataTable* source, const RPDataTable* own) {
  if (!r || !source) return;
  const auto* hidden = static_cast<const RPInstance*>(r->crosstabSource);
  // The template's table is searched before the own one, and the first declaration found wins. An
  // instance that is its own crosstab source counts as having no template.
  const RPDataTable* definitions[] = {hidden && hidden != r ? hidden->dataTable : nullptr, own};
  shlist* names = CrosstabParseSourceNames(r);
  const bool named = names && shlist_get_count(names) == source->columnCount - 1;
  void* e = named ? shlist_get_first(names) : nullptr;
  // The name entry advances in the loop header, so it keeps step with the column even when the
  // body continues early. When the numbers differ, e stays none and the column's own name is used.
  for (std::uint16_t c = 1; c < source->columnCount; ++c, e = e ? shlist_get_next(names) : nullptr) {
    RPColumnInfo& column = source->columns[c];
    if (column.type != RP_TYPE_CHAR) continue;
    const char16_t* name = e ? static_cast<const char16_t*>(e) : column.name;
    const RPColumnInfo* declared = nullptr;
    for (const RPDataTable* d : definitions)
      if (!declared) declared = declared_column(d, name);
    // A declaration as text or blob gives nothing to convert to, so the described type stays.
    if (!declared || declared->type == RP_TYPE_CHAR || declared->type == RP_TYPE_BLOB) continue;
    column.type = declared->type;
    column.itemLength = declared->itemLength;
    column.decimals = declared->decimals;
  }
  CrosstabFreeSourceList(r, names);
}

// The table of the described result set, its columns named by the source
// names when there are as many, filled with every row.
RPDataTable* build_source_table(RPInstance* r, KvDbRequest* block, shlist* names, std::int32_t tables) {
  RPDataTable* own = r->dataTable;
  RPDataTable* t = tblCreateResultTable(r, block->columns, tables);
  if (!t) return nullptr;
  // The types have to stand before tblFillResultTable stores the rows. The own table was read
  // first, so that its declarations can be looked up here.
  declare_source_types(r, t, own);
  name_columns(r, t, names);
  // A table that could not be filled is freed whole, so the caller gets a filled table or none.
  if (!tblFillResultTable(r, t, block)) {
    CrosstabFreeSourceTable(r, t);
    return nullptr;
  }
  return t;
}

CrosstabSourceTableBuilder gBuilder = build_source_table;
// Initialising this constant registers declare_source_types while the program loads, so that the
// other fetch of source rows applies the same types. The comma expression merely supplies a value
// to initialise with.
[[maybe_unused]] const bool gTyperInstalled = (rpSetCrosstabSourceTyper(declare_source_types), true);

// The prefix must be given in lower case, since only the text is folded.
bool starts_with(const char16_t* text, const char* prefix) {
  for (; *prefix; ++prefix, ++text) {
    if (!*text) return false;
    char16_t c = *text;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(*prefix)) return false;
  }
  return true;
}

// A call has failed when either its return code or the status left in the transaction is not 0, so
// both are looked at after each step.
bool failed(const KvDbRequest* b, std::int32_t rc) { return rc != 0 || b->status != 0; }

}  // namespace

void CrosstabNameSourceColumns(RPInstance* r, RPDataTable* t) {
  if (!r || !t) return;
  shlist* names = CrosstabParseSourceNames(r);
  name_columns(r, t, names);
  CrosstabFreeSourceList(r, names);
}

void CrosstabReleaseRows(RPInstance* r, RPDataTable* t) {
  RPDataBuffer* b = r && t ? t->primaryBuffer : nullptr;
  // An empty buffer returns here, before the flag is touched.
  if (!b || b->rowCount <= 0) return;
  if (b->ownsRows) b->FreeAllRows();
  b->rowCount = 0;
  t->flags &= ~(1u << 28);
}

void CrosstabFreeColumns(RPInstance* r, RPDataTable* t) {
  if (RPCrosstabData* d = t->crosstabData) {
    // The texts go first, then the array that holds them, then the record that holds the array.
    for (std::uint16_t k = 0; k < d->count; ++k)
      if (d->entries && d->entries[k]) kvstg_fee(r->storage, d->entries[k]);
    if (d->entries) kvstg_fee(r->storage, d->entries);
    kvstg_fee(r->storage, d);
    t->crosstabData = nullptr;
  }
  // Slot 0 is no column and owns nothing that is freed here.
  for (std::uint16_t c = 1; c < t->columnCount; ++c) {
    RPColumnInfo& column = t->columns[c];
    rpFreeTableColumn(r, &column);
    if (column.codeTable) rpFreeCodeTable(r, column.codeTable);
    for (RPAttrValue* e : {column.validation, column.validationMsg, column.computeExpr})
      if (e) rpExprFree(r, e);
  }
  if (t->columns) kvstg_fee(r->storage, t->columns);
  // columnCount keeps its value, so code that still uses the table must not walk its columns by
  // that count.
  t->columns = nullptr;
}

void CrosstabFreeTable(RPInstance* r, RPDataTable* t, std::initializer_list<const RPDataTable*> sharing) {
  if (!r || !t) return;
  CrosstabReleaseRows(r, t);
  RPDataTable* own = r->dataTable;
  // rpDestroyTableBuffers takes the instance and not a table, so the table to be freed stands in
  // as the current one for this call and the own table is put back at once.
  r->dataTable = t;
  rpDestroyTableBuffers(r);
  r->dataTable = own;
  CrosstabFreeColumns(r, t);
  bool shared = false;
  // Sharing means the same pointer, not equal wording: a text with the same content at another
  // address is freed. The table itself in the list is passed over, or it would always seem shared.
  for (const RPDataTable* other : sharing) shared = shared || (other && other != t && other->retrieveText == t->retrieveText);
  if (t->retrieveText && !shared) kvstg_fee(r->storage, t->retrieveText);
  kvstg_fee(r->storage, t);
}

void CrosstabFreeSourceTable(RPInstance* r, RPDataTable* t) {
  // The check is needed here because the sharing list reads the instance before CrosstabFreeTable
  // can test it.
  if (r) CrosstabFreeTable(r, t, {r->dataTable});
}

CrosstabSourceTableBuilder CrosstabSetSourceTableBuilder(CrosstabSourceTableBuilder builder) {
  const CrosstabSourceTableBuilder previous = gBuilder;
  // The builder is never none, which lets CrosstabRetrieveSource call it unchecked. It is one
  // setting for all instances.
  gBuilder = builder ? builder : build_source_table;
  return previous;
}

RPDataTable* CrosstabRetrieveSource(RPRowpane* report) {
  RPInstance* r = report ? report->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  auto* b = t ? static_cast<KvDbRequest*>(t->transaction) : nullptr;
  if (!b) return nullptr;
  std::u16string text;
  if (!CrosstabInsertArgumentReferences(t->retrieveText, t, &text) || text.empty()) return nullptr;
  // A statement in kvselect form is turned into SQL first, so the steps after this see only SQL or
  // a procedure call. The result is copied into text and its buffer freed at once.
  if (starts_with(text.c_str(), "kvselect")) {
    char16_t* sql = nullptr;
    if (DBI_KVToSQL(text.c_str(), r->storage, r->pool, b, &sql) != 0 || !sql) return nullptr;
    text = sql;
    kvstg_fee(r->storage, sql);
  }
  // Each line break from the second character on becomes one blank, so words on separate lines
  // stay apart and the length does not change.
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') text[i] = u' ';
  }
  // The block must outlive the rpDefaultArgs call, which gets a pointer into it. Without arguments
  // the call gets none instead of a pointer to an empty block.
  const std::vector<unsigned char> args = CrosstabArgumentBlock(t->arguments);
  std::int16_t status = 0;
  char16_t* defaulted = rpDefaultArgs(r->storage, text.c_str(), b,
                                      args.empty() ? nullptr : reinterpret_cast<const RPSyntaxArgList*>(args.data()),
                                      &status);
  if (!defaulted) return nullptr;
  // The blank in "exec " keeps a longer word that starts with the same letters from being taken
  // for a procedure call. A statement that begins with a digit counts as a procedure too.
  const bool procedure = starts_with(text.c_str(), "execute") || starts_with(text.c_str(), "exec ") ||
                         (text[0] >= u'0' && text[0] <= u'9');
  RPDataTable* result = nullptr;
  const std::int32_t rc = procedure ? tblPrepareProcedure(b, defaulted) : DBI_Prepare(b, defaulted, 0);
  shlist* columns = nullptr;
  // The describe runs only when the prepare succeeded.
  if (!failed(b, rc) && !failed(b, DBI_Describe(b, 0, &columns))) {
    // A SELECT is passed on with a table count of 1. Only for a procedure does DBI_ParseFrom set
    // the count, and its list serves just as proof that the parse worked.
    std::int32_t tables = 1;
    bool ok = true;
    if (procedure) {
      shlist* from = nullptr;
      ok = DBI_ParseFrom(b, defaulted, &from, &tables) == 0 && from;
      if (from) DBI_FreePrepList(b, from);
    }
    if (ok) {
      shlist* names = CrosstabParseSourceNames(r);
      // The names are freed right after the builder returns, so a builder must copy those it
      // keeps, as name_columns does.
      result = gBuilder(r, b, names, tables);
      CrosstabFreeSourceList(r, names);
    }
  }
  // From the check of defaulted on there is no early return: failures only leave result at none,
  // so this text is freed on each path.
  rpDefaultArgsFree(r->storage, defaulted);
  return result;
}
