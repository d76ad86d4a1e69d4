#include "engine/definition/rpcompile.h"

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/arena.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rpdatasection.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpmessage.h"
#include "platform/ui/msgbox.h"

namespace {

using Traits = std::char_traits<char16_t>;

std::int16_t parse_rowpane(RPCompileContext* c, std::int32_t) { return rpParseReportAttrs(c); }
std::int16_t parse_table(RPCompileContext* c, std::int32_t) { return rpParseTable(c); }
std::int16_t parse_data(RPCompileContext* c, std::int32_t) { return rpParseDataSection(c); }
std::int16_t parse_sparse(RPCompileContext* c, std::int32_t) { return rpParseSparse(c); }
std::int16_t parse_combine(RPCompileContext* c, std::int32_t) { return rpParseCombine(c); }

struct StatementTable {
  RPStatementEntry entries[RP_STMT_COUNT];
};

constexpr StatementTable default_statements() {
  StatementTable t{};
  t.entries[RP_STMT_ROWPANE] = {parse_rowpane, 0};
  t.entries[RP_STMT_TABLE] = {parse_table, 0};
  // The rows of a data statement fill the data table's columns.
  t.entries[RP_STMT_DATA] = {parse_data, 1};
  t.entries[RP_STMT_SPARSE] = {parse_sparse, 0};
  t.entries[RP_STMT_COMBINE] = {parse_combine, 0};
  // A group's by-list names columns by number.
  t.entries[RP_STMT_GROUP] = {nullptr, 1};
  return t;
}

// Constant-initialised, so the statement parsers that other modules install
// from their static constructors are never overwritten by these defaults.
constinit StatementTable g_table = default_statements();
RPStatementEntry (&g_statements)[RP_STMT_COUNT] = g_table.entries;

std::int16_t value_form(std::int16_t kind) { return kind != RP_KIND_ANYTYPE && kind != RP_KIND_EXPRLIST; }

void set_message(RPCompileContext* c, std::int32_t id) {
  if (c->errorText[0]) return;
  if (char16_t* text = rpLoadMessage(c->storage, c->pool, id)) {
    rpSetErrorText(c, text);
    kvstg_fee(c->storage, text);
  } else {
    rpSetErrorText(c, id == RP_MSG_RELEASE ? u"Rowpane syntax has incorrect release number."
                                           : u"Message 93 not in resource file.");
  }
}

// Skips the export header lines; false for a last one without a line feed.
bool starts_with(const char16_t* text, const char16_t* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

bool skip_export_lines(const char16_t*& text) {
  while (starts_with(text, u"$KVExport")) {
    const char16_t* end = text;
    while (*end && *end != u'\n') ++end;
    if (!*end) return false;
    text = end + 1;
  }
  return true;
}

void* definition_key(void* element) { return static_cast<RPObjectDef*>(element)->name; }

RPInstance* new_instance(RPCompileContext* c, ob_this* session) {
  auto* r = static_cast<RPInstance*>(kvstg_alc(c->storage, sizeof(RPInstance), nullptr));
  if (!r) return nullptr;
  *r = RPInstance{};
  rpLiveMade(r);
  std::memcpy(r->tag, "krp", 4);
  r->storage = c->storage;
  r->pool = nullptr;
  r->back.color = RP_COLOR_WINDOW_BACKGROUND;
  r->back.gradientColor = 0x808080;
  r->back.gradientRepetitionLength = 100;
  r->back.gradientScale = 100;
  r->back.gradientSpread = 100;
  r->back.pictureScaleX = 100;
  r->back.pictureScaleY = 100;
  r->word322 = static_cast<std::int16_t>(0xFFFF);
  r->session = session;
  if (session && rpEngineServices().SessionNoUserInterface(session)) r->optionFlags |= RP_OPTION_NOUSERPROMPT;
  r->rowsPerDetail = 1;
  r->objectCounter = 1000;
  r->nameTable = shhash_new(503, definition_key, 1, 0, c->storage, c->pool);
  rpReadScreenMetrics(r);
  r->word1054 = 0;
  return r;
}

// Every band of the report in the order the object binding walks them.
template <typename F>
void for_each_band(RPInstance* r, F f) {
  if (r->background) f(r->background);
  for (RPBandDef* b = r->header; b; b = b->next) f(b);
  if (r->detail) f(r->detail);
  if (r->footer) f(r->footer);
  if (r->summary) f(r->summary);
}

std::int32_t item_length(std::uint8_t type, std::int32_t width) {
  switch (type) {
    case RP_TYPE_CHAR: return width < 0 ? 1 : (width >= 0x7FFFFFFF ? 0x7FFFFFFF : width + 1);
    case RP_TYPE_NUMBER: return 8;
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: return 12;
    case RP_TYPE_DECIMAL: return 16;
    default: return 4;
  }
}

std::uint8_t data_type_of_kind(std::int16_t kind) {
  switch (kind) {
    case RP_KIND_NUMBER: return RP_TYPE_NUMBER;
    case RP_KIND_DATE: return RP_TYPE_DATE;
    case RP_KIND_TIME: return RP_TYPE_TIME;
    case RP_KIND_DATETIME: return RP_TYPE_DATETIME;
    case RP_KIND_DECIMAL: return RP_TYPE_DECIMAL;
    default: return RP_TYPE_CHAR;
  }
}

// The deferred list is compiled again in passes; an entry that compiles
// leaves the list and its node is copied over the placeholder, which every
// reference keeps. Errors are reported once no pass makes progress, so that
// an entry that compiles only after another one does not fail the compile.
void resolve_deferred(RPCompileContext* c) {
  if (!c->deferred) return;
  struct Waiting {
    RPDeferredExpr* entry;
    std::u16string error;
  };
  std::vector<Waiting> waiting;
  while (void* e = shlist_get_first(c->deferred)) {
    shlist_remove(c->deferred);
    waiting.push_back({static_cast<RPDeferredExpr*>(e), {}});
  }
  bool progress = true;
  while (progress && !waiting.empty()) {
    progress = false;
    std::vector<Waiting> still;
    for (Waiting& w : waiting) {
      RPAttrValue* placeholder = w.entry->node;
      char16_t error[RP_EXPR_ERROR_SIZE];
      const std::int16_t form = w.entry->wholeExpression ? 0 : value_form(w.entry->kind);
      RPAttrValue* node =
          placeholder ? rpExprCompile(c->exprEnv, placeholder->text, w.entry->kind, form, error) : nullptr;
      if (!node) {
        w.error = error;
        still.push_back(std::move(w));
        continue;
      }
      if (w.entry->kind == RP_KIND_NUMATTR) node->unitKind = placeholder->unitKind;
      char16_t* oldText = placeholder->text;
      const std::uint32_t size = rpExprNodeSize(node);
      std::memcpy(static_cast<void*>(placeholder), node, size ? size : sizeof(RPAttrValue));
      kvstg_fee(c->storage, node);  // the block only: its parts now belong to the placeholder
      if (oldText) kvstg_fee(c->storage, oldText);
      kvstg_fee(c->storage, w.entry);
      progress = true;
    }
    waiting.swap(still);
  }
  // A text that never compiles fails the compile with the first one's
  // message, whatever its kind: a field would otherwise show null without
  // any report.
  for (Waiting& w : waiting) {
    if (w.error.empty()) {
      rpSyntaxError(c, 1);
    } else {
      rpSetErrorText(c, w.error.c_str());
    }
    if (!shlist_insert(c->deferred, w.entry)) kvstg_fee(c->storage, w.entry);
  }
}

bool is_pending_sort(const RPAttrValue* expression) {
  return expression && (expression->flags & RP_ATTR_DEFAULT);
}

char16_t* take_token_text(RPCompileContext* c, sh_token*& token) {
  if (!token) return nullptr;
  char16_t* copy = kvstg_strdup(c->instance->storage, token->text, c->instance->pool);
  rpReleaseToken(c, token);
  token = nullptr;
  return copy;
}

}  // namespace

const RPKeyword rpObjectKeywords[41] = {
    {u"BITMAP", RP_STMT_BITMAP, 1},
    {u"BUTTON", RP_STMT_BUTTON, 1},
    {u"COLUMN", RP_STMT_COLUMN, 1},
    {u"COMBINE", RP_STMT_COMBINE, 1},
    {u"COMPUTE", RP_STMT_COMPUTE, 1},
    {u"CROSSTAB", RP_STMT_CROSSTAB, 1},
    {u"CSSGEN", RP_STMT_CSSGEN, 1},
    {u"DATA", RP_STMT_DATA, 1},
    {u"DETAIL", RP_STMT_DETAIL, 1},
    {u"ELLIPSE", RP_STMT_ELLIPSE, 1},
    {u"EXPORT.PDF", RP_STMT_EXPORT_PDF, 1},
    {u"EXPORT.XHTML", RP_STMT_EXPORT_XHTML, 1},
    {u"EXPORT.XML", RP_STMT_EXPORT_XML, 1},
    {u"FOOTER", RP_STMT_FOOTER, 1},
    {u"GRAPH", RP_STMT_GRAPH, 1},
    {u"GROUP", RP_STMT_GROUP, 1},
    {u"GROUPBOX", RP_STMT_GROUPBOX, 1},
    {u"HEADER", RP_STMT_HEADER, 1},
    {u"HTMLGEN", RP_STMT_HTMLGEN, 1},
    {u"HTMLTABLE", RP_STMT_HTMLTABLE, 1},
    {u"IMPORT.XML", RP_STMT_IMPORT_XML, 1},
    {u"INKPIC", RP_STMT_INKPIC, 1},
    {u"JSGEN", RP_STMT_JSGEN, 1},
    {u"LINE", RP_STMT_LINE, 1},
    {u"OLE", RP_STMT_OLE, 1},
    {u"OVAL", RP_STMT_ELLIPSE, 1},
    {u"RECTANGLE", RP_STMT_RECTANGLE, 1},
    {u"REPORT", RP_STMT_REPORT, 1},
    {u"ROUNDRECTANGLE", RP_STMT_ROUNDRECTANGLE, 1},
    {u"ROWPANE", RP_STMT_ROWPANE, 1},
    {u"SPARSE", RP_STMT_SPARSE, 1},
    {u"SUMMARY", RP_STMT_SUMMARY, 1},
    {u"TABLE", RP_STMT_TABLE, 1},
    {u"TABLEBLOB", RP_STMT_TABLEBLOB, 1},
    {u"TABLECOLUMN", RP_STMT_TABLECOLUMN, 1},
    {u"TEXT", RP_STMT_TEXT, 1},
    {u"TREE", RP_STMT_TREE, 1},
    {u"VIEWPORT3D", RP_STMT_VIEWPORT3D, 1},
    {u"XHTMLGEN", RP_STMT_XHTMLGEN, 1},
    {u"XMLGEN", RP_STMT_XMLGEN, 1},
    {u"XSLTGEN", RP_STMT_XSLTGEN, 1},
};

RPStatementEntry rpStatementEntry(std::uint16_t id) {
  return id < RP_STMT_COUNT ? g_statements[id] : RPStatementEntry{};
}

RPStatementEntry rpSetStatementEntry(std::uint16_t id, RPStatementEntry entry) {
  if (id >= RP_STMT_COUNT) return RPStatementEntry{};
  const RPStatementEntry previous = g_statements[id];
  g_statements[id] = entry;
  return previous;
}

// ---------------------------------------------------------------- driver

bool rpIsAcceptedRelease(float release) {
  static constexpr float kAccepted[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 10.5f, 11, 11.5f, 12};
  for (float a : kAccepted) {
    if (release == a) return true;
  }
  return false;
}

float rpParseRelease(RPCompileContext* c) {
  sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!word) return 0;
  char16_t folded[8] = {};
  std::size_t n = 0;
  for (const char16_t* p = word->text; *p && n < 8; ++p) folded[n++] = kvstg_ansitolower(*p);
  if (n == 8 || Traits::compare(folded, u"release", 8) != 0) {
    shtokenReject(c->tokenizer, word, SHTOKEN_IDENTIFIER);
    return 0;
  }
  rpReleaseToken(c, word);
  if (sh_token* number = shtoken(c->tokenizer, SHTOKEN_INTEGER)) {
    const float value = static_cast<float>(kvstg_strtod_imp(number->text, nullptr));
    rpReleaseToken(c, number);
    return rpAcceptSemicolon(c) ? value : 0;
  }
  if (sh_token* number = shtoken(c->tokenizer, SHTOKEN_REAL)) {
    const float value = static_cast<float>(kvstg_strtod_imp(number->text, nullptr));
    rpReleaseToken(c, number);
    return rpAcceptSemicolon(c) ? value : 0;
  }
  return 0;
}

void rpSyntaxError(RPCompileContext* c, std::int16_t) {
  if (!c || c->errorText[0]) return;
  const int line = shtokenLine(c->tokenizer);
  const int column = shtokenColumn(c->tokenizer);
  if (char16_t* text = rpLoadMessage(c->storage, c->pool, RP_MSG_SYNTAX, line, column)) {
    rpSetErrorText(c, text);
    kvstg_fee(c->storage, text);
  } else {
    rpSetErrorText(c, u"Message 93 not in resource file.");
  }
}

std::int16_t rpCompileObjects(RPCompileContext* c) {
  auto fail = [c](std::int16_t code) {
    rpSyntaxError(c, code);
    return code;
  };
  for (;;) {
    if (shtokenCheck(c->tokenizer, SHTOKEN_END)) {
      if (c->instance->dataTable) return rpCompileFinish(c);
      return fail(1);
    }
    sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!name) return fail(1);
    std::int32_t header = 1;
    bool numbered = false;
    if (sh_token* op = shtoken(c->tokenizer, SHTOKEN_OPERATOR)) {
      const bool bracket = Traits::compare(op->text, u"[", 2) == 0;
      rpReleaseToken(c, op);
      if (bracket) {
        if (rpParseLong(c, &header) || !rpAcceptOperator(c, u"]")) {
          rpReleaseToken(c, name);
          return fail(1);
        }
        numbered = true;
      }
    }
    const std::uint16_t id = rpKeywordSearch(name->text, rpObjectKeywords, RP_OBJECT_KEYWORD_COUNT);
    rpReleaseToken(c, name);
    if (id == RP_KEYWORD_NONE) return fail(1);
    if (!shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) return fail(1);
    if ((numbered && id != RP_STMT_HEADER) || id == RP_STMT_TABLECOLUMN || id >= RP_STMT_COUNT) return fail(1);
    const RPStatementEntry entry = g_statements[id];
    // A statement that reads column numbers needs the data table first.
    if (!entry.parser || (entry.needsTable && !c->instance->dataTable)) return fail(1);
    // A statement read before the table compiles its values in a context
    // without columns; what names a column waits for the end of the compile.
    RPExprCompileContext* early = nullptr;
    if (!c->exprEnv && !c->instance->dataTable && id != RP_STMT_TABLE) {
      early = rpExprCreateTableContext(c->instance, nullptr, nullptr);
      c->exprEnv = early;
    }
    const std::int16_t code = entry.parser(c, header);
    if (early && c->exprEnv == early) c->exprEnv = nullptr;
    if (early) rpExprFreeContext(c->instance, early);
    if (code) return fail(code);
    if (!shtokenCheck(c->tokenizer, SHTOKEN_RPAREN)) return fail(1);
    if (c->awaitingTable && c->instance->dataTable) {
      if (const std::int16_t code = rpBindAwaitingTable(c)) return fail(code);
    }
  }
}

bool rpAwaitTable(RPCompileContext* c, RPTableBinder bind, void* item) {
  if (!c || !bind) return false;
  if (!c->awaitingTable) c->awaitingTable = shlist_new(c->storage, c->pool);
  if (!c->awaitingTable) return false;
  auto* entry = static_cast<RPAwaitingTable*>(kvstg_alc(c->storage, sizeof(RPAwaitingTable), c->pool));
  if (!entry) return false;
  entry->bind = bind;
  entry->item = item;
  if (shlist_insert(c->awaitingTable, entry)) return true;
  kvstg_fee(c->storage, entry);
  return false;
}

std::int16_t rpBindAwaitingTable(RPCompileContext* c) {
  if (!c || !c->awaitingTable) return 0;
  std::int16_t result = 0;
  while (void* e = shlist_get_first(c->awaitingTable)) {
    shlist_remove(c->awaitingTable);
    auto* entry = static_cast<RPAwaitingTable*>(e);
    if (!result) result = entry->bind(c, entry->item);
    kvstg_fee(c->storage, entry);
  }
  return result;
}

// ---------------------------------------------------------------- finish

RPAttrValue* rpCompilePendingExpr(RPCompileContext* c, char16_t** text, std::int16_t kind) {
  if (!text || !*text) return nullptr;
  char16_t error[RP_EXPR_ERROR_SIZE];
  RPAttrValue* node = rpExprCompile(c->exprEnv, *text, kind, value_form(kind), error);
  if (!node) {
    if (error[0]) rpSetErrorText(c, error);
    node = rpDeferExpr(c, kind, *text);
  } else if (node->expr) {
    c->instance->stateFlags |= RP_STATE_ATTR_EXPRESSIONS;
  }
  node = rpShareConstExpr(c, node);
  kvstg_fee(c->storage, *text);
  *text = nullptr;
  return node;
}

void rpCompileBandAttrExprs(RPCompileContext* c, RPBandDef* band) {
  if (!band) return;
  for (int i = 0; i < RP_BAND_BACKGROUND_VALUES; ++i) {
    if (band->pendingBackground[i])
      band->backgroundValues[i] = rpCompilePendingExpr(c, &band->pendingBackground[i], RP_KIND_NUMATTR);
  }
  if (band->pendingPointer) band->pointer = rpCompilePendingExpr(c, &band->pendingPointer, RP_KIND_POINTER);
}

void rpCompilePendingExprs(RPCompileContext* c) {
  if (!c->columnsPending) return;
  c->columnsPending = 0;
  RPInstance* r = c->instance;
  if (r->pendingPointer) {
    char16_t error[RP_EXPR_ERROR_SIZE];
    RPAttrValue* node = rpExprCompile(c->exprEnv, r->pendingPointer, RP_KIND_POINTER, 1, error);
    if (!node && error[0]) rpSetErrorText(c, error);
    if (node && node->expr) r->stateFlags |= RP_STATE_ATTR_EXPRESSIONS;
    r->pointer = rpShareConstExpr(c, node);
    kvstg_fee(c->storage, r->pendingPointer);
    r->pendingPointer = nullptr;
  }
  for (RPBandDef* b = r->header; b; b = b->next) rpCompileBandAttrExprs(c, b);
  rpCompileBandAttrExprs(c, r->footer);
  rpCompileBandAttrExprs(c, r->detail);
  rpCompileBandAttrExprs(c, r->summary);
  RPDataTable* t = r->dataTable;
  if (!t || !t->columns) return;
  for (std::uint16_t i = 1; i < t->columnCount; ++i) {
    RPColumnInfo& column = t->columns[i];
    if (!column.compute || column.computeExpr) continue;
    RPAttrValue* node = rpExprCompile(c->exprEnv, column.compute, RP_KIND_ANYTYPE, 0, nullptr);
    if (!node) {
      column.computeExpr = rpDeferExpr(c, RP_KIND_ANYTYPE, column.compute);
      continue;
    }
    if (node->kind == RP_KIND_NUMBER) node->current.number = DBL_MAX;
    std::uint8_t type = RP_TYPE_CHAR;
    std::int32_t width = 0;
    rpExprLastResult(c->exprEnv, &type, &width);
    column.type = type;
    column.itemLength = item_length(type, width);
    column.computeExpr = node;
  }
}

void rpComputeColumnsToObjects(RPCompileContext* c) {
  RPInstance* r = c->instance;
  RPDataTable* t = r->dataTable;
  if (!t || !t->columns || t->columnCount < 2) return;
  RPEngineServices& services = rpEngineServices();
  // New number of every old column; 0 for a computed column that leaves.
  std::vector<std::int16_t> renumber(t->columnCount, 0);
  std::uint16_t kept = 1;
  for (std::uint16_t i = 1; i < t->columnCount; ++i) {
    RPColumnInfo& column = t->columns[i];
    if (column.compute) {
      RPObjectDef* made = column.object ? services.ColumnToCompute(c, column.object, column.computeExpr) : nullptr;
      if (!made) rpFreeExpr(c, column.computeExpr);
      continue;
    }
    if (kept != i) {
      t->columns[kept] = column;
      services.ColumnMoved(r, static_cast<std::int16_t>(i), static_cast<std::int16_t>(kept));
    }
    renumber[i] = static_cast<std::int16_t>(kept);
    ++kept;
  }
  const std::uint16_t removed = static_cast<std::uint16_t>(t->columnCount - kept);
  if (!removed) return;
  for (std::uint16_t i = kept; i < t->columnCount; ++i) t->columns[i] = RPColumnInfo{};
  t->columnCount = kept;
  t->addedCount = static_cast<std::uint16_t>(t->addedCount >= removed ? t->addedCount - removed : kept);
  t->computedCount = 0;
  // Column numbers held by the key list and the method mappings follow the
  // columns that moved down.
  auto moved = [&renumber](std::int16_t column) -> std::int16_t {
    return column > 0 && static_cast<std::size_t>(column) < renumber.size() ? renumber[column] : column;
  };
  if (t->keyColumns) {
    for (std::uint16_t i = 0; i < t->keyColumns->count; ++i) t->keyColumns->columns[i] = moved(t->keyColumns->columns[i]);
  }
  if (t->methods) {
    for (RPMethod* m : t->methods->method) {
      if (!m || !m->arguments) continue;
      for (std::uint16_t i = 0; i < m->arguments->count; ++i) {
        RPArgMapping& a = m->arguments->entries[i];
        if (a.kind == RP_ARG_COLUMN) a.column = moved(a.column);
      }
    }
  }
}

void rpBindBandObjects(RPCompileContext* c, RPBandDef* band) {
  if (!band) return;
  RPEngineServices& services = rpEngineServices();
  for (RPObjectDef* o = band->firstObject; o; o = o->next) services.BindObject(c->instance, o);
}

namespace {

bool is_dynamic_crosstab(const RPInstance* r) {
  if (r->processing != RP_STYLE_CROSSTAB || !r->foreground) return false;
  for (const RPObjectDef* o = r->foreground->firstObject; o; o = o->next) {
    if (o->kind == RP_GOB_CROSSTAB) return static_cast<const RPCrosstabDef*>(o)->dynamic != 0;
  }
  return false;
}

void bind_band(RPInstance* r, RPBandDef* band) {
  RPEngineServices& services = rpEngineServices();
  for (RPObjectDef* o = band ? band->firstObject : nullptr; o; o = o->next) services.BindObject(r, o);
}

}  // namespace

void rpBindDefinitionObjects(RPInstance* r) {
  if (!r || is_dynamic_crosstab(r)) return;
  for_each_band(r, [r](RPBandDef* b) { bind_band(r, b); });
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    bind_band(r, g->headerBand);
    bind_band(r, g->trailerBand);
  }
  bind_band(r, r->foreground);
}

std::int16_t rpCompileFinish(RPCompileContext* c) {
  RPInstance* r = c->instance;
  RPEngineServices& services = rpEngineServices();

  if (r->processing == RP_STYLE_CROSSTAB && r->foreground) {
    for (RPObjectDef* o = r->foreground->firstObject; o; o = o->next) {
      if (o->kind != RP_GOB_CROSSTAB) continue;
      if (!static_cast<RPCrosstabDef*>(o)->crosstabOnly) services.RefreshColumnNames(r);
      break;
    }
  }

  std::int16_t level = 0;
  for (RPGroupDef* g = r->groups; g; g = g->next) g->level = level++;
  rpSumGroupHeaderHeights(r);

  rpCompilePendingExprs(c);
  rpComputeColumnsToObjects(c);
  resolve_deferred(c);

  if (c->kindAdjust) {
    for (void* e = shlist_get_first(c->kindAdjust); e; e = shlist_get_next(c->kindAdjust)) {
      auto* adjust = static_cast<RPKindAdjust*>(e);
      if (adjust->expression && *adjust->expression && adjust->dataType)
        *adjust->dataType = data_type_of_kind((*adjust->expression)->kind);
    }
  }

  if (!is_dynamic_crosstab(r)) {
    rpBindDefinitionObjects(r);
    for (RPGroupDef* g = r->groups; g; g = g->next) {
      if (g->sort && g->sort->count == 1 && is_pending_sort(g->sort->entries[0].expression))
        services.ParseGroupSort(r, g);
    }
  }

  RPDataTable* t = r->dataTable;
  if (t && t->sortKeys && t->sortKeys->count == 1 && is_pending_sort(t->sortKeys->keys[0].expression))
    services.ParseTableSort(r);

  if (t) {
    if (c->pendingTokens[0]) t->oleClientClass = take_token_text(c, c->pendingTokens[0]);
    if (c->pendingTokens[1]) t->oleClientName = take_token_text(c, c->pendingTokens[1]);
  }
  if (r->IsGridLayout()) rpReadScreenMetrics(r);
  return 0;
}

// ---------------------------------------------------------------- compile

RPInstance* rpCompile(const char16_t* syntax, char16_t* errorBuffer, ob_this* session, std::int32_t) {
  if (!syntax || !*syntax) return nullptr;
  kvstg_context* storage = kvstg_begin_nofast(0);
  if (!storage) return nullptr;
  kvstg_set_pool_name(storage, nullptr, u"rpCompile");
  // The working pool takes the tokens and the parser's passing blocks, each
  // freed soon after it is made: as an arena, they come from its own chunks
  // and free lists, not from the heap's families.
  kvstg_pool* work = kvstg_new_arena_pool(storage, 0);
  RPCompileContext c;
  if (!work || !rpInitCompileContext(&c, storage, work, nullptr, nullptr, nullptr)) {
    kvstg_end(storage);
    return nullptr;
  }
  kvstg_set_pool_name(storage, work, u"rpCompile");

  RPInstance* r = new_instance(&c, session);
  if (!r) {
    rpEndCompileContext(&c);
    kvstg_end(storage);
    return nullptr;
  }
  c.instance = r;
  rpNewDetailBandDef(r);
  rpNewFooterBandDef(r);
  rpNewHeaderBandDef(r);
  rpNewSummaryBandDef(r);

  const char16_t* text = syntax;
  if (!skip_export_lines(text)) {
    set_message(&c, RP_MSG_RELEASE);
  } else {
    c.tokenizer = shtokenInit(storage, work, text);
    c.release = c.tokenizer ? rpParseRelease(&c) : 0;
    if (!rpIsAcceptedRelease(c.release)) {
      set_message(&c, RP_MSG_RELEASE);
    } else if (rpCompileObjects(&c) == 0 && !c.errorText[0]) {
      if (!rpCreateRowpaneObject(r, &r->report)) rpSyntaxError(&c, 1);
      if (r->report && r->processing == 9) rpEngineServices().BuildColumnList(r->report);
    }
  }
  if (c.tokenizer) shtokenEnd(c.tokenizer);
  c.tokenizer = nullptr;
  // The name table lives in the working pool.
  r->nameTable = nullptr;
  rpExprSetNameTable(r->exprContext, nullptr);

  if (!c.errorText[0] && r->report) {
    // The proxies of the web services it names: a failure leaves its text
    // for the caller but does not fail the compile.
    if (r->dataTable && r->dataTable->webService) {
      rpEngineServices().WebServiceCompileStep(&c);
      if (errorBuffer && c.errorText[0]) Traits::copy(errorBuffer, c.errorText, Traits::length(c.errorText) + 1);
      c.errorText[0] = 0;
    }
    rpEndCompileContext(&c);
    kvstg_free_pool(storage, work);
    return r;
  }

  // Failure: nothing of the new record survives.
  if (!c.errorText[0]) rpSyntaxError(&c, 1);
  delete r->report;
  r->report = nullptr;
  if (errorBuffer) {
    Traits::copy(errorBuffer, c.errorText, Traits::length(c.errorText) + 1);
  } else if (!(r->optionFlags & RP_OPTION_NOUSERPROMPT) &&
             !(session && rpEngineServices().SessionNoUserInterface(session))) {
    char16_t* caption = rpLoadMessage(storage, work, RP_MSG_ERROR_TITLE);
    kvp::usr::message_box(nullptr, c.errorText, caption ? caption : u"Rowpane Error",
                          kvp::MB_TASKMODAL | kvp::MB_ICONEXCLAMATION);
  }
  rpDestroyTableBuffers(r);
  if (auto release = rpObjectHooks().releaseRecords) release(r);
  rpEndCompileContext(&c);
  kvstg_end(storage);
  return nullptr;
}
