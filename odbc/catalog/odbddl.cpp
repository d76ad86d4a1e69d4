// Table and column statements built from the syntax templates, the drop
// statements, the capability answers of the templates and options, and the
// router entries of this module.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "odbc/catalog/odbcat.h"
#include "odbc/catalog/odbout.h"

namespace kvodb {
namespace {

// Request codes of this module.
enum : std::int32_t {
  kReqCreateTable = 139,
  kReqRenameTable = 141,
  kReqRenameColumn = 142,
  kReqModifyColumn = 143,
  kReqDeleteColumn = 144,
  kReqDropIndex = 145,
  kReqAddColumn = 147,
  kReqDropTable = 148,
  kReqCreateIndex = 140,
};

DbTableDesc* first_table(KvDbRequest* r) {
  auto* tables = reinterpret_cast<shlist*>(r->input1);
  return tables ? static_cast<DbTableDesc*>(shlist_get_first(tables)) : nullptr;
}

std::vector<DbColumnDesc*> columns_of(DbTableDesc* t) {
  std::vector<DbColumnDesc*> out;
  if (t && t->columns)
    for (void* e = shlist_get_first(t->columns); e; e = shlist_get_next(t->columns))
      out.push_back(static_cast<DbColumnDesc*>(e));
  return out;
}

// The text of one key of a template section, empty when it has none.
std::u16string profile_text(Connection* c, const std::u16string& section, const std::u16string& key) {
  std::u16string buffer(kTemplateCapacity, u'\0');
  std::int32_t n = odb_cached_profile_string(c, section.c_str(), key.c_str(), buffer.data(), kTemplateCapacity - 1);
  return std::u16string(buffer.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}

// The context a column element is expanded in.
struct ElementContext {
  const std::u16string* section = nullptr;  // the section that answered the statement's key
  const DbIndexDesc* index = nullptr;
};

// 0 when the column's text was written, 1 after a reported failure.
std::int32_t expand_column_element(Out& out, shlist* tokens, std::u16string_view table, const DbColumnDesc* col,
                                   const ElementContext& ctx, std::u16string_view element) {
  KvDbRequest* r = out.request();
  Connection* c = out.connection();
  shlist* subTokens = nullptr;  // read and tokenized once per column
  bool subRead = false;
  std::int32_t result = 0;
  out.dot = false;
  for (void* e = shlist_get_first(tokens); e && result == 0; e = shlist_get_next(tokens)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    if (out.literal(t)) continue;
    switch (t->kind) {
      case kTokPlaceholder: {
        std::u16string_view p = view(t->text);
        bool allow = false;
        if (p == u"&ColumnName" || p == u"&NewColumnName") {
          out.name(view(col->name));
        } else if (p == u"&OldColumnName") {
          out.name(view(col->oldName));
        } else if (p == u"&TableName") {
          out.name(table);
          allow = true;
        } else if (p == u"&DataType") {
          std::u16string type;
          out.text(odb_map_column_type(r, col, &type) ? type : u"?????");
        } else if (p == u"&Null") {
          if (col->nullMode == KVDB_NULL_MODE_NULL) out.text(u"NULL");
        } else if (p == u"&NotNull") {
          if (col->nullMode == KVDB_NULL_MODE_NOT_NULL) out.text(u"NOT NULL");
          else if (c->kind == kDbmsServerFamily) out.text(u"NULL");
        } else if (p == u"&Descending") {
          if (ctx.index && !ctx.index->ascending) out.text(u"DESC");
        } else if (p == u"&Ascending") {
          if (ctx.index && ctx.index->ascending) out.text(u"ASC");
        } else if (p == u"&default") {
          out.text(col->defaultValue ? view(col->defaultValue) : u"NULL");
          allow = out.dot;
        } else {
          fail_with(r, kMsgPattern, element, false);
          result = 1;
          break;
        }
        out.dot = allow;
        break;
      }
      case kTokElement: {
        // A sub-element carries the default clause, from the context section.
        if (!ctx.section) {
          fail_with(r, kMsgPattern, element, false);
          result = 1;
          break;
        }
        if (!subRead) {
          subRead = true;
          std::u16string sub = profile_text(c, *ctx.section, col->defaultValue ? text_of(t) : u"NoDefault");
          if (sub.empty() && col->defaultValue) sub = message(kStrDefault);
          if (!sub.empty()) {
            subTokens = odb_tokenize_template(r, sub);
            if (!subTokens) {
              fail_with(r, kMsgPattern, view(t->text), true);
              result = 1;
              break;
            }
          }
        }
        if (subTokens) result = expand_column_element(out, subTokens, table, col, ElementContext{}, view(t->text));
        break;
      }
      default:
        fail_with(r, kMsgPattern, element, false);
        result = 1;
        break;
    }
    if (result == 0) out.blank_if(t);
  }
  odb_free_tokens(r, subTokens);
  if (result == 0 && !out.ok()) {
    fail(r, kMsgInternal);
    result = 1;
  }
  return result;
}

// An element token expanded once for each column. With a repeat group the
// columns are joined by its separator; without one each further column is a
// statement of its own, the text before the element written again, unless
// `statementKey` names the statement, which then takes one column only and
// fails on a second. False after a reported failure.
bool column_elements(Out& out, const OdbTemplateToken* t, const std::u16string& elementTemplate,
                     std::u16string_view table, const std::vector<DbColumnDesc*>& cols, const ElementContext& ctx,
                     std::u16string_view statementKey) {
  KvDbRequest* r = out.request();
  const std::u16string element = text_of(t);
  Tokens tokens{r, odb_tokenize_template(r, elementTemplate)};
  if (!tokens.list) return fail_with(r, kMsgPattern, element, true), false;
  const std::u16string before = statementKey.empty() ? out.written() : std::u16string();
  for (std::size_t k = 0; k < cols.size(); ++k) {
    if (k > 0) {
      if (t->repeat) {
        out.separator(t);
      } else if (statementKey.empty()) {
        out.add_statement();
        out.reset_to(before);
      } else {
        return fail_with(r, kMsgPattern, statementKey, true), false;
      }
      out.end_line();
    }
    if (expand_column_element(out, tokens.list, table, cols[k], ctx, element)) return false;
  }
  out.dot = false;
  return true;
}

// The last statement into the list; after a failure the list is emptied.
void finish_statements(Out& out) {
  out.finish();
  if (!out.ok()) fail(out.request(), kMsgInternal), discard(out.request());
}

// A column element's template from the statement's section, else the
// built-in one.
std::u16string element_or_default(Connection* c, const std::u16string& section, const OdbTemplateToken* t,
                                  std::uint32_t builtIn) {
  std::u16string text = section.empty() ? std::u16string() : profile_text(c, section, text_of(t));
  return text.empty() ? message(builtIn) : text;
}

// The table's placeholders of CREATE statements, in any case: the database,
// the table's name ending a line and its owner. False for any other.
bool table_placeholder(Out& out, const OdbTemplateToken* t, const DbTableDesc* table) {
  if (named(t, u"&Database", true)) {
    out.text(view(out.request()->database));
    out.dot = false;
  } else if (named(t, u"&TableName", true)) {
    out.name(view(table->name));
    out.end_line();
    out.dot = false;
  } else if (named(t, u"&TableOwner", true)) {
    out.dot = out.owner(view(table->owner));
  } else {
    return false;
  }
  return true;
}

void create_table(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  DbTableDesc* table = first_table(r);
  std::vector<DbColumnDesc*> cols = columns_of(table);
  Out out(r, c, static_cast<std::int32_t>(cols.size()) + 10);
  if (!c) return fail(r, kMsgNoRecord);
  if (!table || !out.ok()) return fail(r, kMsgInternal);
  std::u16string templ, section;
  if (!odb_get_syntax_option(r, u"CreateTable", &templ, &section)) templ = message(kStrCreateTable);
  if (templ.empty()) return fail(r, kMsgInternal), discard(r);
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return fail_with(r, kMsgPattern, u"CreateTable", true), discard(r);
  std::u16string_view tableName = view(table->name);
  for (void* e = shlist_get_first(tokens.list); e; e = shlist_get_next(tokens.list)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    if (out.literal(t)) continue;
    switch (t->kind) {
      case kTokPlaceholder:
        if (!table_placeholder(out, t, table)) return fail_with(r, kMsgPattern, u"CreateTable", true), discard(r);
        break;
      case kTokElement: {
        std::u16string elementTemplate = element_or_default(c, section, t, kStrColumnElement);
        if (elementTemplate.empty()) return fail(r, kMsgInternal), discard(r);
        ElementContext ctx;
        ctx.section = &section;
        if (!column_elements(out, t, elementTemplate, tableName, cols, ctx, u"CreateTable")) return discard(r);
        break;
      }
      default:
        return fail_with(r, kMsgPattern, u"CreateTable", true), discard(r);
    }
    out.blank_if(t);
  }
  out.finish();
  if (!out.ok()) return fail(r, kMsgInternal), discard(r);
  r->keptWindow = out.buffer()->window;
  r->widestWidth = out.buffer()->widest;
}

// Add, modify, delete and rename columns: one statement, or one per column
// when the element has no repeat group.
void alter_column(KvDbRequest* r, Connection* c, const char16_t* key, bool rename) {
  r->answer = 0;
  DbTableDesc* table = first_table(r);
  std::vector<DbColumnDesc*> cols = columns_of(table);
  Out out(r, c, static_cast<std::int32_t>(cols.size()) + 10);
  const bool question = !rename;
  if (!c) return fail_with(r, kMsgNoRecord, u"", question), discard(r);
  if (!table || !out.ok()) return fail(r, kMsgInternal), discard(r);
  std::u16string templ, section;
  if (!odb_get_syntax_option(r, key, &templ, &section))
    return fail_with(r, kMsgNotSupported, view(key), question), discard(r);
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return fail_with(r, kMsgPattern, view(key), question), discard(r);
  std::u16string_view tableName = view(table->name);
  for (void* e = shlist_get_first(tokens.list); e; e = shlist_get_next(tokens.list)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    if (out.literal(t)) continue;
    switch (t->kind) {
      case kTokPlaceholder:
        if (named(t, u"&TableName", false)) {
          out.name(tableName);
          out.dot = false;
        } else if (named(t, u"&TableOwner", false)) {
          out.dot = out.owner(view(table->owner));
        } else if (rename && !cols.empty() && named(t, u"&OldColumnName", false)) {
          out.name(view(cols[0]->oldName));
          out.dot = false;
        } else if (rename && !cols.empty() && named(t, u"&NewColumnName", false)) {
          out.name(view(cols[0]->name));
          out.dot = false;
        } else {
          return fail_with(r, kMsgPattern, view(key), question), discard(r);
        }
        break;
      case kTokElement: {
        std::u16string element = text_of(t);
        std::u16string elementTemplate = profile_text(c, section, element);
        if (elementTemplate.empty() || elementTemplate == u" ")
          return fail_with(r, kMsgNotSupported, element, true), discard(r);
        if (!column_elements(out, t, elementTemplate, tableName, cols, ElementContext{}, {})) return discard(r);
        break;
      }
      default:
        return fail_with(r, kMsgPattern, view(key), question), discard(r);
    }
    out.blank_if(t);
  }
  finish_statements(out);
}

void rename_table(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  DbTableDesc* table = first_table(r);
  Out out(r, c, 2);
  if (!c) return fail(r, kMsgNoRecord), discard(r);
  if (!table || !out.ok()) return fail(r, kMsgInternal), discard(r);
  std::u16string templ;
  if (!odb_get_syntax_option(r, u"RenameTable", &templ, nullptr))
    return fail_with(r, kMsgNotSupported, u"RenameTable", false), discard(r);
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return fail_with(r, kMsgPattern, u"RenameTable", false), discard(r);
  for (void* e = shlist_get_first(tokens.list); e; e = shlist_get_next(tokens.list)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    if (out.literal(t)) continue;
    switch (t->kind) {
      case kTokPlaceholder:
        if (named(t, u"&TableOwner", false)) {
          out.dot = out.owner(view(table->owner));
        } else if (named(t, u"&NewTableName", false)) {
          out.name(view(table->name));
          out.dot = false;
        } else if (named(t, u"&OldTableName", false)) {
          out.name(view(table->oldName));
          out.dot = false;
        } else {
          return fail_with(r, kMsgPattern, u"RenameTable", false), discard(r);
        }
        break;
      default:
        return fail_with(r, kMsgPattern, u"RenameTable", false), discard(r);
    }
    out.blank_if(t);
  }
  finish_statements(out);
}

void drop_object(KvDbRequest* r, Connection* c, bool index) {
  r->answer = 0;
  DbTableDesc* table = first_table(r);
  Out out(r, c, 2);
  if (!c) return fail(r, kMsgNoRecord);
  if (!table || !out.ok()) return fail(r, kMsgInternal), discard(r);
  const char16_t* key = index ? u"DropIndex" : table->view ? u"DropView" : u"DropTable";
  const DbIndexDesc* ix =
      index && table->indexes ? static_cast<const DbIndexDesc*>(shlist_get_first(table->indexes)) : nullptr;
  std::u16string templ;
  if (!odb_get_syntax_option(r, key, &templ, nullptr))
    return fail_with(r, kMsgNotSupported, view(key), false), discard(r);
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return fail_with(r, kMsgPattern, view(key), false), discard(r);
  for (void* e = shlist_get_first(tokens.list); e; e = shlist_get_next(tokens.list)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    if (out.literal(t)) continue;
    switch (t->kind) {
      case kTokPlaceholder:
        if (named(t, u"&TableOwner", false)) {
          out.dot = out.owner(view(table->owner));
        } else if (named(t, u"&TableName", false)) {
          out.name(view(table->name));
          out.dot = true;
        } else if (named(t, u"&IndexName", false) && ix) {
          out.name(view(ix->name));
          out.dot = true;
        } else if (named(t, u"&IndexOwner", false) && ix) {
          out.dot = out.owner(view(ix->owner));
        } else {
          return fail_with(r, kMsgPattern, view(key), false), discard(r);
        }
        break;
      default:
        return fail_with(r, kMsgPattern, view(key), false), discard(r);
    }
    out.blank_if(t);
  }
  finish_statements(out);
}

void create_index(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  DbTableDesc* table = first_table(r);
  std::vector<DbColumnDesc*> cols = columns_of(table);
  Out out(r, c, static_cast<std::int32_t>(cols.size()) + 10);
  if (!c) return fail(r, kMsgNoRecord);
  if (!table || !out.ok()) return fail(r, kMsgInternal), discard(r);
  const DbIndexDesc* ix = table->indexes ? static_cast<const DbIndexDesc*>(shlist_get_first(table->indexes)) : nullptr;
  if (!ix || cols.empty()) return fail(r, kMsgInternal), discard(r);  // an index needs a name and a column
  std::u16string templ, section;
  if (!odb_get_syntax_option(r, u"CreateIndex", &templ, &section)) templ = message(kStrCreateIndex);
  if (templ.empty()) return fail_with(r, kMsgInternal, u"", true), discard(r);
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return fail_with(r, kMsgPattern, u"CreateIndex", true), discard(r);
  std::u16string_view tableName = view(table->name);
  for (void* e = shlist_get_first(tokens.list); e; e = shlist_get_next(tokens.list)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    if (out.literal(t)) continue;
    switch (t->kind) {
      case kTokPlaceholder:
        if (table_placeholder(out, t, table)) break;
        if (named(t, u"&IndexName", true)) {
          out.name(view(ix->name));
          out.end_line();
          out.dot = false;
        } else if (named(t, u"&Unique", true) || named(t, u"&NonUnique", true)) {
          if (ix->unique) out.text(u"UNIQUE");
          out.dot = false;
        } else if (named(t, u"&Clustered", true)) {
          if (ix->clustered) out.text(u"CLUSTERED");
          out.dot = false;
        } else {
          return fail_with(r, kMsgPattern, u"CreateIndex", true), discard(r);
        }
        break;
      case kTokElement: {
        std::u16string elementTemplate = element_or_default(c, section, t, kStrColumnIndex);
        if (elementTemplate.empty()) return fail(r, kMsgInternal), discard(r);
        ElementContext ctx;
        ctx.index = ix;
        if (!column_elements(out, t, elementTemplate, tableName, cols, ctx, {})) return discard(r);
        break;
      }
      default:
        return fail_with(r, kMsgPattern, u"CreateIndex", true), discard(r);
    }
    out.blank_if(t);
  }
  finish_statements(out);
}

}  // namespace

void odb_table_privilege(KvDbRequest* r, const OdbPrivilegeChange* change, bool lineEnds) {
  r->answer = 0;
  Connection* c = connection_of(r);
  auto count = [](shlist* l) { return l ? shlist_get_count(l) : 0; };
  Out out(r, c, change ? count(change->users) + count(change->updateColumns) + 10 : 10);
  if (!c) return fail(r, kMsgNoRecord);
  if (!change || !out.ok()) return fail(r, kMsgInternal), discard(r);
  const char16_t* key = change->kind == u'R' ? u"RevokeTablePrivilege" : u"GrantTablePrivilege";
  std::u16string templ;
  if (!odb_get_syntax_option(r, key, &templ, nullptr)) return fail(r, kMsgInternal), discard(r);
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return fail_with(r, kMsgPattern, view(key), true), discard(r);
  const char16_t quote = odb_identifier_quote_char(r);
  for (void* e = shlist_get_first(tokens.list); e; e = shlist_get_next(tokens.list)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    if (out.literal(t)) continue;
    bool blank = true;
    switch (t->kind) {
      case kTokPlaceholder:
        if (named(t, u"&Privilege", true)) {
          bool first = true;
          bool endsInBlank = false;
          for (void* p = change->privileges ? shlist_get_first(change->privileges) : nullptr; p;
               p = shlist_get_next(change->privileges)) {
            if (!first) out.separator(t);
            first = false;
            std::u16string_view word = view(static_cast<const char16_t*>(p));
            out.text(word);
            if (equals_nocase(word, u"UPDATE") && count(change->updateColumns) > 0) {
              std::u16string list = u" (";
              bool firstColumn = true;
              for (void* k = shlist_get_first(change->updateColumns); k; k = shlist_get_next(change->updateColumns)) {
                if (!firstColumn) {
                  if (t->separator) list.push_back(t->separator);
                  if (t->blankFollows) list.push_back(u' ');
                }
                firstColumn = false;
                const std::u16string_view column = view(static_cast<const char16_t*>(k));
                list += quote ? quoted(quote, column) : std::u16string(column);
              }
              out.text(list + u") ");
              endsInBlank = true;
            } else {
              endsInBlank = false;
            }
          }
          out.dot = false;
          if (endsInBlank) blank = false;  // the column list's ") " already ends in one
        } else if (named(t, u"&TableName", true)) {
          // Between quote characters like the owner: a name with a blank, a
          // quote or capitals must name this table and nothing else.
          out.name(view(change->table));
          if (lineEnds) out.end_line();
          out.dot = false;
        } else if (named(t, u"&TableOwner", true)) {
          out.dot = change->owner[0] != 0;
          if (out.dot) out.name(view(change->owner));
        } else if (named(t, u"&UserName", true)) {
          bool first = true;
          for (void* u = change->users ? shlist_get_first(change->users) : nullptr; u; u = shlist_get_next(change->users)) {
            if (!first) {
              out.separator(t);
              if (lineEnds) out.end_line();
            }
            first = false;
            out.text(view(static_cast<const char16_t*>(u)));
          }
          out.dot = false;
        } else {
          return fail_with(r, kMsgPattern, view(key), true), discard(r);
        }
        break;
      default:
        return fail_with(r, kMsgPattern, view(key), true), discard(r);
    }
    if (blank) out.blank_if(t);
  }
  finish_statements(out);
}

namespace {

// Operation 172: the name quoted, an owner before the first "." quoted apart.
void quote_qualified_name(KvDbRequest* r, Connection* c) {
  auto* out = reinterpret_cast<char16_t*>(r->input1);
  if (!c) return fail(r, kMsgNoRecord);
  if (!out) return;
  std::size_t capacity = r->input2 > 0 ? static_cast<std::size_t>(r->input2) : KVDB_NAME_SIZE * 2;
  out[0] = 0;
  char16_t q = odb_identifier_quote_char(r);
  if (!q) return;
  std::u16string_view name = view(r->tableName);
  std::size_t dot = name.find(u'.');
  std::u16string text = dot == std::u16string_view::npos
                            ? quoted(q, name)
                            : quoted(q, name.substr(0, dot)) + u"." + quoted(q, name.substr(dot + 1));
  if (text.size() + 1 > capacity) {
    r->truncated = 1;
    return fail(r, kMsgTruncated);
  }
  copy_text(out, capacity, text);
}

// Operations 194 and 232: date-time or time values cannot be compared in
// search conditions.
std::int32_t not_searchable(KvDbRequest* r, Connection* c, const char16_t* option, SQLSMALLINT type,
                            std::int32_t* cached) {
  if (*cached >= 0) return *cached;
  std::u16string v = odb_get_option_string(r, option, 6);
  if (equals_nocase(v, u"NO")) {
    *cached = 0;
  } else if (equals_nocase(v, u"YES")) {
    *cached = 1;
  } else {
    *cached = 0;
    for (const DriverType& t : odb_type_list(c))
      if (t.sqlType == type || (type == SQL_TYPE_TIMESTAMP && t.sqlType == SQL_TIMESTAMP) ||
          (type == SQL_TYPE_TIME && t.sqlType == SQL_TIME)) {
        *cached = (t.searchable != SQL_ALL_EXCEPT_LIKE && t.searchable != SQL_SEARCHABLE) ? 1 : 0;
        break;
      }
  }
  return *cached;
}

// ---- key statements ----

enum class KeyMode { CreatePrimary, AlterPrimary, CreateForeign, AlterForeign };

// The key's columns exist in its table; else 999 with the reason.
bool key_columns_valid(KvDbRequest* r, const DbKeyDesc* key) {
  std::vector<DbColumnDesc*> cols = columns_of(key->table);
  for (std::int32_t i = 0; i < key->columnCount; ++i) {
    std::int32_t n = key->columns ? key->columns[i] : 0;
    if (n < 1 || n > static_cast<std::int32_t>(cols.size())) {
      fail(r, kMsgBadKeyColumn);
      return false;
    }
  }
  return true;
}

// The delete clause of a foreign key: one blank, the rule's text, one blank.
void delete_clause(Out& out, Connection* c, const DbKeyDesc* key, bool create) {
  const std::u16string* rule = nullptr;
  auto text = [&](int k) { return c->deleteRules[k].empty() ? nullptr : &c->deleteRules[k]; };
  if (create) {
    if (key->deleteRule[1] && text(1)) rule = text(1);
    else if (key->deleteRule[2] && text(2)) rule = text(2);
    else rule = text(0);
  } else {
    if (key->deleteRule[0]) rule = text(0);
    else if (key->deleteRule[1]) rule = text(1);
    else if (key->deleteRule[2]) rule = text(2);
  }
  if (!rule) return;
  out.text(u" " + *rule + u" ");
  out.end_line();
}

// Expands a key template for one key into the statement; false after a
// reported failure.
bool expand_key(Out& out, shlist* tokens, const DbKeyDesc* key, KeyMode mode, const char16_t* templateKey) {
  KvDbRequest* r = out.request();
  Connection* c = out.connection();
  const bool foreign = mode == KeyMode::CreateForeign || mode == KeyMode::AlterForeign;
  const bool alter = mode == KeyMode::AlterPrimary || mode == KeyMode::AlterForeign;
  std::vector<DbColumnDesc*> cols = columns_of(key->table);
  auto is = [&](const OdbTemplateToken* t, std::u16string_view name) { return named(t, name, alter); };
  for (void* e = shlist_get_first(tokens); e; e = shlist_get_next(tokens)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    // A primary key inside CREATE TABLE takes no qualified names.
    if (t->kind == kTokDot && mode == KeyMode::CreatePrimary)
      return fail_with(r, kMsgPattern, view(templateKey), true), false;
    if (out.literal(t)) continue;
    bool blank = true;
    switch (t->kind) {
      case kTokPlaceholder:
        if (alter && is(t, u"&TableName")) {
          out.name(view(key->table->name));
          out.end_line();
          out.dot = true;
          blank = false;
        } else if (alter && is(t, u"&TableOwner")) {
          out.dot = out.owner(view(key->table->owner));
          blank = false;
        } else if (is(t, u"&KeyName")) {
          out.name(view(key->name));
          out.dot = false;
        } else if (is(t, u"&ColumnName")) {
          for (std::int32_t i = 0; i < key->columnCount; ++i) {
            if (i > 0) {
              out.separator(t);
              out.end_line();
            }
            out.name(view(cols[static_cast<std::size_t>(key->columns[i] - 1)]->name));
            if (t->blankFollows) out.text(u" ");
          }
          if (foreign) out.end_line();
          out.dot = false;
          blank = false;
        } else if (!foreign && (named(t, u"&Clustered", false) || named(t, u"&NonClustered", false))) {
          out.dot = false;
        } else if (foreign && is(t, u"&RefTableOwner")) {
          out.dot = out.owner(view(key->refOwner));
          blank = false;
        } else if (foreign && is(t, u"&RefTableName")) {
          out.name(view(key->refTable));
          out.end_line();
          out.dot = false;
        } else if (foreign && is(t, u"&DeleteRule")) {
          delete_clause(out, c, key, mode == KeyMode::CreateForeign);
          out.dot = false;
          blank = false;
        } else {
          return fail_with(r, kMsgPattern, view(templateKey), true), false;
        }
        break;
      default:
        return fail_with(r, kMsgPattern, view(templateKey), true), false;
    }
    if (blank) out.blank_if(t);
  }
  return out.ok();
}

// Key clauses inside the CREATE TABLE statement at the end of the list.
void create_keys(KvDbRequest* r, Connection* c, bool foreign) {
  r->answer = 0;
  const char16_t* key = foreign ? u"CreateForeignKey" : u"CreatePrimaryKey";
  std::u16string templ;
  bool have = c && odb_get_syntax_option(r, key, &templ, nullptr, foreign ? 1026 : kTemplateCapacity);
  if (c && !have && r->status2 == 0) {
    r->status = KVDB_OK;
    r->message[0] = 0;
    return;
  }
  std::vector<const DbKeyDesc*> keys;
  if (foreign) {
    auto* list = reinterpret_cast<shlist*>(r->input1);
    if (list)
      for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) keys.push_back(static_cast<DbKeyDesc*>(e));
  } else if (r->input1) {
    keys.push_back(reinterpret_cast<const DbKeyDesc*>(r->input1));
  }
  // The CREATE TABLE statement, cut at its last ")".
  std::u16string statement;
  if (r->statementList && shlist_get_count(r->statementList) > 0) {
    void* last = shlist_get_last(r->statementList);
    statement = view(static_cast<const char16_t*>(last));
    shlist_remove(r->statementList);  // the current node: the last
    kvstg_fee(r->storage, last);
  }
  std::size_t close = statement.rfind(u')');
  if (close == std::u16string::npos) return fail(r, kMsgInternal), discard(r);
  statement.resize(close);
  std::int32_t lines = static_cast<std::int32_t>((statement.size() + 1) / KVDB_SYNTAX_LINE);
  for (const DbKeyDesc* k : keys) lines += k->columnCount + (foreign ? 3 : 0);
  lines += foreign ? 10 : 13;
  void* window = r->measureWindow;
  const std::int16_t width = r->startWidth;
  r->measureWindow = r->keptWindow;
  r->startWidth = static_cast<std::int16_t>(r->widestWidth);
  Out out(r, c, lines);
  r->measureWindow = window;
  r->startWidth = width;
  if (!c) return fail(r, kMsgNoRecord), discard(r);
  if (!out.ok()) return fail(r, kMsgInternal), discard(r);
  out.text(statement);
  if (!r->noLayout) {
    // The laid-out lines stand as they were; the last, cut one goes on.
    out.buffer()->lineStart = static_cast<std::int32_t>(statement.size() / KVDB_SYNTAX_LINE * KVDB_SYNTAX_LINE);
  }
  if (foreign && !c->deleteRulesRead) odb_read_delete_rules(r, c);
  if (!have) return fail(r, kMsgInternal), discard(r);
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return fail_with(r, kMsgPattern, view(key), true), discard(r);
  for (const DbKeyDesc* k : keys) {
    if (!key_columns_valid(r, k)) return discard(r);
    if (!expand_key(out, tokens.list, k, foreign ? KeyMode::CreateForeign : KeyMode::CreatePrimary, key))
      return discard(r);
  }
  out.text(u")");
  finish_statements(out);
}

// One statement for one key; false after a reported failure.
bool key_statement(KvDbRequest* r, Connection* c, const DbKeyDesc* key, const char16_t* templateKey,
                   std::int32_t estimate, bool foreign) {
  Out out(r, c, estimate + 10);
  if (!out.ok()) return fail(r, kMsgInternal), false;
  std::u16string templ;
  if (!odb_get_syntax_option(r, templateKey, &templ, nullptr, foreign ? 1026 : kTemplateCapacity))
    return fail(r, kMsgInternal), false;
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return fail_with(r, kMsgPattern, view(templateKey), true), false;
  if (!key->table || !key_columns_valid(r, key)) {
    if (!key->table) fail(r, kMsgBadKeyColumn);
    return false;
  }
  if (!expand_key(out, tokens.list, key, foreign ? KeyMode::AlterForeign : KeyMode::AlterPrimary, templateKey))
    return false;
  std::int32_t widest = out.buffer()->widest;
  out.finish();
  if (widest > r->answer) r->answer = widest;
  return out.ok();
}

void alter_primary_key(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  auto* fresh = reinterpret_cast<DbKeyDesc*>(r->input1);
  auto* old = reinterpret_cast<DbKeyDesc*>(r->input2);
  if (old) {
    if (!old->table && fresh) old->table = fresh->table;
    if (!key_statement(r, c, old, u"DropPrimaryKey", 3, false)) return discard(r);
  }
  if (fresh && fresh->columnCount > 0 &&
      !key_statement(r, c, fresh, u"AlterPrimaryKey", fresh->columnCount, false))
    return discard(r);
}

bool same_key(const DbKeyDesc* a, const DbKeyDesc* b) {
  if (view(a->name) != view(b->name) || a->columnCount != b->columnCount) return false;
  for (std::int32_t i = 0; i < a->columnCount; ++i)
    if (!a->columns || !b->columns || a->columns[i] != b->columns[i]) return false;
  return view(a->refTable) == view(b->refTable) && view(a->refOwner) == view(b->refOwner) &&
         std::memcmp(a->deleteRule, b->deleteRule, 3) == 0 && a->changed == b->changed;
}

// Drops and adds the foreign keys that changed. A failure stops the request
// with an empty list.
void alter_foreign_keys(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  auto keys = [](std::intptr_t list) {
    std::vector<DbKeyDesc*> v;
    auto* l = reinterpret_cast<shlist*>(list);
    if (l)
      for (void* e = shlist_get_first(l); e; e = shlist_get_next(l)) v.push_back(static_cast<DbKeyDesc*>(e));
    return v;
  };
  std::vector<DbKeyDesc*> fresh = keys(r->input1), old = keys(r->input2);
  for (DbKeyDesc* k : old) k->partner = nullptr;
  for (DbKeyDesc* k : fresh) {
    k->partner = nullptr;
    for (DbKeyDesc* o : old)
      if (equals_nocase(view(k->name), view(o->name))) {
        k->partner = o;
        o->partner = k;
        break;
      }
  }
  if (!c->deleteRulesRead) odb_read_delete_rules(r, c);
  for (DbKeyDesc* o : old)
    if (!o->partner && !key_statement(r, c, o, u"DropForeignKey", 3, true)) return discard(r);
  for (DbKeyDesc* k : fresh) {
    if (k->partner) {
      if (same_key(k, k->partner) && !k->changed) continue;
      k->changed = 0;
      if (!key_statement(r, c, k->partner, u"DropForeignKey", 3, true)) return discard(r);
    }
    if (!key_statement(r, c, k, u"AlterForeignKey", k->columnCount + 5, true)) return discard(r);
  }
}

}  // namespace

// Query templates: words and comments as they stand, quoted strings with
// each doubled quote reduced to one, "&TableName" and "&TableOwner" bare with
// the quotes of their values doubled. 0, or 1 after a reported failure.
std::int32_t odb_object_query(KvDbRequest* r, Connection* c, const char16_t* key, std::int32_t capacity,
                              std::u16string_view name, std::u16string_view owner, std::u16string* query) {
  query->clear();
  std::u16string templ;
  if (!c) return fail(r, kMsgNoRecord), 1;
  if (!odb_get_syntax_option(r, key, &templ, nullptr, capacity)) return fail(r, kMsgInternal), 1;
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return fail_with(r, kMsgPattern, view(key), true), 1;
  auto value = [](std::u16string_view v) {
    std::u16string t;
    for (char16_t ch : v) {
      t.push_back(ch);
      if (ch == u'\'') t.push_back(ch);
    }
    return t;
  };
  for (void* e = shlist_get_first(tokens.list); e; e = shlist_get_next(tokens.list)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    switch (t->kind) {
      case kTokWord:
      case kTokComment:
        *query += view(t->text);
        if (t->blankFollows) *query += u" ";
        break;
      case kTokQuoted: {
        std::u16string_view text = view(t->text);
        for (std::size_t i = 0; i < text.size(); ++i) {
          query->push_back(text[i]);
          if (text[i] == u'\'' && i + 1 < text.size() && text[i + 1] == u'\'') ++i;
        }
        if (t->blankFollows) *query += u" ";
        break;
      }
      case kTokPlaceholder:
        if (named(t, u"&TableName", true)) {
          *query += value(name);
        } else if (named(t, u"&TableOwner", true)) {
          *query += value(owner);
        } else {
          query->clear();
          return fail_with(r, kMsgPattern, view(key), true), 1;
        }
        break;
      default:
        query->clear();
        return fail_with(r, kMsgPattern, view(key), true), 1;
    }
  }
  return 0;
}

std::int32_t odb_foreign_key_list_query(KvDbRequest* r, Connection* c) {
  void* window = r->measureWindow;
  const std::int16_t width = r->startWidth;
  r->measureWindow = nullptr;
  r->startWidth = 0;
  r->answer = 0;
  std::int32_t result = 1;
  {
    Out out(r, c, 20);
    std::u16string query;
    std::u16string_view owner = view(r->owner && *r->owner ? r->owner : r->userId);
    if (!out.ok()) {
      fail(r, kMsgInternal);
    } else if (odb_object_query(r, c, u"KVFKeyListSyntax", 1025, view(r->tableName), owner, &query) == 0) {
      out.text(query);
      out.finish();
      result = out.ok() ? 0 : 1;
    }
    if (result) {
      if (r->status == KVDB_OK) fail(r, kMsgInternal);
      if (view(r->message).find(u"KVFKeyListSyntax") != std::u16string::npos) {
        // The message names the key as this request always has.
        std::u16string m(view(r->message));
        m.replace(m.find(u"KVFKeyListSyntax"), 16, u"KVFkeyListSyntax");
        copy_text(r->message, KVDB_MESSAGE_SIZE, m);
      }
      discard(r);
    }
  }
  r->measureWindow = window;
  r->startWidth = width;
  return result;
}

namespace {

// Request 97: the text that defines a view, from its select keyword on.
}  // namespace

bool odb_run_text_query(KvDbRequest* r, Connection* c, std::u16string_view query, std::u16string* text) {
  text->clear();
  SQLHSTMT st = SQL_NULL_HSTMT;
  bool ok = report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st), SQL_HANDLE_DBC, c->dbc) &&
            report(r, exec_direct_text(c, st, query), SQL_HANDLE_STMT, st);
  SQLSMALLINT columns = 0;
  if (ok) SQLNumResultCols(st, &columns);
  while (ok && SQL_SUCCEEDED(SQLFetch(st))) {
    for (SQLUSMALLINT k = 1; k <= columns; ++k) {
      std::u16string part;
      for (;;) {
        SQLWCHAR chunk[1024] = {};
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(st, k, SQL_C_WCHAR, chunk, sizeof chunk, &ind);
        if (!SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA) break;
        part += view(reinterpret_cast<const char16_t*>(chunk));
        if (rc == SQL_SUCCESS) break;
      }
      *text += part.empty() ? u" " : part;
    }
  }
  if (st) SQLFreeHandle(SQL_HANDLE_STMT, st);
  return ok;
}

namespace {

void view_text(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  std::u16string query;
  std::u16string text;
  if (odb_object_query(r, c, u"KVSelectViewSyntax", kTemplateCapacity, view(r->tableName), view(r->owner), &query) ||
      query.empty()) {
    text = message(kMsgNoViews).substr(0, 255);
    r->status = KVDB_OK;
    r->sqlCode = KVDB_SQL_OK;
    r->message[0] = 0;
    r->dbCode = 4;
  } else {
    const bool ok = odb_run_text_query(r, c, query, &text);
    if (!ok) {
      r->status = KVDB_OK;
      r->sqlCode = KVDB_SQL_OK;
      r->dbCode = 0;
      r->message[0] = 0;
      text.clear();
    } else {
      std::u16string low = text;
      for (char16_t& ch : low)
        if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
      std::size_t at = std::u16string::npos;
      for (std::size_t i = low.find(u"select"); i != std::u16string::npos; i = low.find(u"select", i + 1)) {
        char16_t next = i + 6 < low.size() ? low[i + 6] : 0;
        if (next == u' ' || next == u'\r' || next == u'\n' || (next == u'*' && i + 7 < low.size() && low[i + 7] == u' ')) {
          at = i;
          break;
        }
      }
      text = at == std::u16string::npos ? u"" : text.substr(at);
    }
  }
  if (text.empty()) return;
  r->answer = reinterpret_cast<std::intptr_t>(DBI_FormatWindowsEOL(r->storage, text.c_str()));
}


// ---- catalog clean-up ----

std::u16string sql_literal(std::u16string_view v) {
  std::u16string t = u"'";
  for (char16_t ch : v) {
    t.push_back(ch);
    if (ch == u'\'') t.push_back(ch);
  }
  return t + u"'";
}

// The owner that qualifies the catalog tables, quoted and with its ".", or
// empty when the tables stand bare.
std::u16string catalog_prefix(KvDbRequest* r) {
  std::u16string owner = odb_catalog_owner(r);
  if (owner.empty() && odb_table_owner_usage(r)) owner = view(r->userId);
  if (owner.empty()) return {};
  char16_t q = odb_identifier_quote_char(r);
  return (q ? quoted(q, owner) : owner) + u".";
}

// Names in the connection's identifier case, changed in place.
void apply_case(char16_t* text, std::int16_t identifierCase, bool upperToo) {
  if (!text) return;
  for (char16_t* p = text; *p; ++p) {
    if (identifierCase == 2 || identifierCase == 4) {
      if (*p >= u'A' && *p <= u'Z') *p = char16_t(*p + 32);
    } else if (identifierCase == 1 || upperToo) {
      if (*p >= u'a' && *p <= u'z') *p = char16_t(*p - 32);
    }
  }
}

void drop_table_rows(KvDbRequest* r, Connection* c, bool oldName) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  if (r->dbCode == -1) {
    if (!oldName) {
      r->status = KVDB_ERROR;
      r->sqlCode = KVDB_SQL_ERROR;
    }
    return;
  }
  DbTableDesc* table = first_table(r);
  Out out(r, c, 10);
  if (!table || !out.ok()) return fail(r, kMsgInternal), discard(r);
  const std::int16_t ic = odb_identifier_case(r);
  const bool oracle = c->kind == kDbmsOracle;
  apply_case(table->owner, ic, oracle);
  char16_t* name = oldName ? table->oldName : table->name;
  apply_case(name, ic, oracle);
  const std::u16string prefix = catalog_prefix(r);
  const bool owners = odb_table_owner_usage(r) != 0;
  const struct {
    const char16_t* head;
    const char16_t* table;
    const char16_t* nameColumn;
    const char16_t* ownerColumn;
  } statements[] = {{u"DELETE FROM ", u"kvcattbl ", u" where kvt_tnam = ", u" and kvt_ownr = "},
                    {u"delete from ", u"kvcatcol ", u" where kvc_tnam = ", u" and kvc_ownr = "}};
  for (std::size_t k = 0; k < 2; ++k) {
    if (k) out.reset_to(u"");
    out.text(std::u16string(statements[k].head) + prefix + statements[k].table);
    out.end_line();
    out.text(statements[k].nameColumn + sql_literal(view(name)));
    if (owners) {
      out.end_line();
      out.text(statements[k].ownerColumn + sql_literal(view(table->owner)) + u" ");
    }
    if (k == 0) out.add_statement();
  }
  finish_statements(out);
}

void drop_column_rows(KvDbRequest* r, Connection* c, bool oldNames) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  if (r->dbCode == -1) return;
  DbTableDesc* table = first_table(r);
  Out out(r, c, 30);
  if (!table || !out.ok()) return fail(r, kMsgInternal), discard(r);
  const std::int16_t ic = odb_identifier_case(r);
  apply_case(table->name, ic, false);
  apply_case(table->owner, ic, false);
  const std::u16string prefix = catalog_prefix(r);
  const bool owners = odb_table_owner_usage(r) != 0;
  std::vector<DbColumnDesc*> cols = columns_of(table);
  for (std::size_t k = 0; k < cols.size(); ++k) {
    char16_t* name = oldNames ? cols[k]->oldName : cols[k]->name;
    apply_case(name, ic, false);
    if (k) out.reset_to(u"");
    out.text(u"DELETE FROM " + prefix + u"kvcatcol ");
    out.end_line();
    out.text(u" where kvc_tnam = " + sql_literal(view(table->name)) + u" ");
    if (owners) {
      out.end_line();
      out.text(u" and kvc_ownr = " + sql_literal(view(table->owner)) + u" ");
    }
    out.end_line();
    out.text(u" and kvc_cnam = " + sql_literal(view(name)));
    if (k + 1 < cols.size()) out.add_statement();
  }
  if (cols.empty()) return discard(r);
  finish_statements(out);
}

struct Handle {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Handle() {
    if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

// The rows of a catalog query as texts, trailing blanks removed; false
// after a reported failure.
bool query_rows(KvDbRequest* r, Connection* c, std::u16string text, std::int32_t columns,
                std::vector<std::vector<std::optional<std::u16string>>>* rows) {
  if (odb_identifier_case(r) == 1) text = upper(text);
  Handle st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return false;
  if (!report(r, exec_direct_text(c, st.h, text), SQL_HANDLE_STMT, st.h)) return false;
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) return true;
    if (!report(r, rc, SQL_HANDLE_STMT, st.h)) return false;
    std::vector<std::optional<std::u16string>> row;
    for (SQLUSMALLINT k = 1; k <= columns; ++k) {
      SQLWCHAR value[256] = {};
      SQLLEN ind = 0;
      if (!report(r, SQLGetData(st.h, k, SQL_C_WCHAR, value, sizeof value, &ind), SQL_HANDLE_STMT, st.h))
        return false;
      if (ind == SQL_NULL_DATA) {
        row.emplace_back();
        continue;
      }
      std::u16string v(view(reinterpret_cast<const char16_t*>(value)));
      while (!v.empty() && v.back() == u' ') v.pop_back();
      row.emplace_back(v);
    }
    rows->push_back(std::move(row));
  }
}

// SQLTables or SQLColumns for one name: 1 found, 0 not, -1 after a reported
// failure. The names go escaped, so that "_" and "%" in them stand for
// themselves: a row is an orphan unless its own table or column is there.
std::int32_t exists(KvDbRequest* r, Connection* c, const std::u16string& owner, const std::u16string& table,
                    const std::u16string* column) {
  Handle st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return -1;
  std::u16string o = odb_escape_pattern(r, owner), t = odb_escape_pattern(r, table),
                 k = column ? odb_escape_pattern(r, *column) : u"";
  SQLWCHAR* ow = o.empty() ? nullptr : reinterpret_cast<SQLWCHAR*>(o.data());
  SQLSMALLINT on = o.empty() ? 0 : SQL_NTS;
  SQLWCHAR* qual = c->qualifierIsOwner ? ow : nullptr;
  SQLWCHAR* sch = c->qualifierIsOwner ? nullptr : ow;
  SQLRETURN rc = column ? SQLColumnsW(st.h, qual, qual ? on : 0, sch, sch ? on : 0, reinterpret_cast<SQLWCHAR*>(t.data()),
                                      SQL_NTS, reinterpret_cast<SQLWCHAR*>(k.data()), SQL_NTS)
                        : SQLTablesW(st.h, qual, qual ? on : 0, sch, sch ? on : 0, reinterpret_cast<SQLWCHAR*>(t.data()),
                                     SQL_NTS, nullptr, 0);
  if (!report(r, rc, SQL_HANDLE_STMT, st.h)) return -1;
  rc = SQLFetch(st.h);
  if (rc == SQL_NO_DATA) return 0;
  return report(r, rc, SQL_HANDLE_STMT, st.h) ? 1 : -1;
}

void purge_orphans(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  Out out(r, c, 12);
  if (!out.ok()) return fail(r, kMsgInternal), discard(r);
  const std::u16string prefix = catalog_prefix(r);
  const bool owners = odb_table_owner_usage(r) != 0;
  c->qualifierIsOwner = odb_option_equals(r, u"KVQualifierIsOwner", u"YES") == 1;
  bool any = false;
  auto add = [&](const std::u16string& text) {
    if (any) out.add_statement(), out.reset_to(u"");
    any = true;
    out.text(text);
  };
  std::vector<std::vector<std::optional<std::u16string>>> rows;
  if (!query_rows(r, c, u"select kvt_ownr, kvt_tnam from " + prefix + u"kvcattbl ", 2, &rows)) return discard(r);
  for (auto& row : rows) {
    if (!row[1] || (owners && !row[0])) continue;
    std::u16string owner = owners ? *row[0] : u"";
    std::int32_t found = exists(r, c, owner, *row[1], nullptr);
    if (found < 0) return discard(r);
    if (found) continue;
    add(u"DELETE FROM " + prefix + u"kvcattbl  where kvt_tnam = " + sql_literal(*row[1]) +
        (owners ? u" and kvt_ownr = " + sql_literal(owner) + u" " : u""));
  }
  rows.clear();
  if (!query_rows(r, c, u"select kvc_tnam, kvc_ownr, kvc_cnam from " + prefix + u"kvcatcol", 3, &rows))
    return discard(r);
  for (auto& row : rows) {
    if (!row[0] || !row[2] || (owners && !row[1])) continue;
    std::u16string owner = owners ? *row[1] : u"";
    std::int32_t found = exists(r, c, owner, *row[0], &*row[2]);
    if (found < 0) return discard(r);
    if (found) continue;
    add(u"DELETE FROM " + prefix + u"kvcatcol  where kvc_cnam = " + sql_literal(*row[2]) + u" and kvc_tnam = " +
        sql_literal(*row[0]) + u" " + (owners ? u" and kvc_ownr = " + sql_literal(owner) + u" " : u""));
  }
  if (any) out.finish();
  if (!out.ok()) return fail(r, kMsgInternal), discard(r);
}

bool has(KvDbRequest* r, const char16_t* key) { return odb_get_syntax_option(r, key, nullptr, nullptr) == 1; }

}  // namespace

bool odb_dispatch_more(KvDbRequest* r, Connection* c) {
  switch (r->opCode) {
    case kReqCreateTable: return create_table(r, c), true;
    case kReqAddColumn: return alter_column(r, c, u"AddColumn", false), true;
    case kReqModifyColumn: return alter_column(r, c, u"ModifyColumn", false), true;
    case kReqDeleteColumn: return alter_column(r, c, u"DeleteColumn", false), true;
    case kReqRenameColumn: return alter_column(r, c, u"RenameColumn", true), true;
    case kReqRenameTable: return rename_table(r, c), true;
    case kReqDropTable: return drop_object(r, c, false), true;
    case kReqDropIndex: return drop_object(r, c, true), true;
    case kReqCreateIndex: return create_index(r, c), true;
    case 205: return create_keys(r, c, false), true;
    case 208: return create_keys(r, c, true), true;
    case 206: return alter_primary_key(r, c), true;
    case 209: return alter_foreign_keys(r, c), true;
    case 97: return view_text(r, c), true;
    case KVDB_REQ_TABLE_ATTRIBUTES: return odb_table_attributes(r, c), true;
    case KVDB_REQ_FIND_TABLE_ATTRIBUTES: return odb_find_table_attributes(r, c), true;
    case KVDB_REQ_COLUMN_ATTRIBUTES: return odb_column_attributes(r, c), true;
    case KVDB_REQ_COLUMN_DICTIONARY: return odb_column_dictionary_for_tables(r, c), true;
    case KVDB_REQ_DESCRIBE_EXTRA_ASK: return r->answer = 1, true;
    case KVDB_REQ_ATTRIBUTE_INFO: return odb_attribute_info(r, c), true;
    case 7:
    case 8: return odb_table_list(r, c), true;
    case 9: return odb_table_columns(r, c), true;
    case 61: return odb_unique_key_columns(r, c), true;
    case 182: return odb_has_primary_key(r, c), true;
    case 199: return odb_primary_key(r, c), true;
    case 200: return odb_foreign_keys(r, c), true;
    case 10: return odb_table_indexes(r, c), true;
    case 89:
    case 90:
    case 215: return odb_read_catalog_table(r, c, r->opCode), true;
    case KVDB_REQ_CATALOG_EDIT_STYLE_WRITE: return odb_write_edit_style(r, c), true;
    case 60: return drop_table_rows(r, c, false), true;
    case 150: return drop_table_rows(r, c, true), true;
    case 151: return drop_column_rows(r, c, false), true;
    case 149: return drop_column_rows(r, c, true), true;
    case 153: return purge_orphans(r, c), true;
    case KVDB_REQ_DIALOG_CONNECT: return odb_dialog_connect(r, c), true;
    case 42: return r->answer = odb_is_system_table(r, view(r->tableName), view(r->owner)), true;
    case 47:
      return r->answer = odb_is_catalog_column(view(reinterpret_cast<const char16_t*>(r->input1)), view(r->tableName)),
             true;
    case KVDB_REQ_DELIMIT: return quote_qualified_name(r, c), true;
    case 194: return r->answer = not_searchable(r, c, u"KVDateTimeInvalidInSearch", SQL_TYPE_TIMESTAMP, &c->answer194), true;
    case 232: return r->answer = not_searchable(r, c, u"KVTimeInvalidInSearch", SQL_TYPE_TIME, &c->answer232), true;
    case 127: return r->answer = has(r, u"RenameTable"), true;
    case 128: return r->answer = has(r, u"RenameColumn"), true;
    case 129: return r->answer = has(r, u"DeleteColumn"), true;
    case 104:
    case 130: return r->answer = has(r, u"ModifyColumn"), true;
    case 181: return r->answer = !has(r, u"AddColumn"), true;
    case 195: return r->answer = has(r, u"CreatePrimaryKey"), true;
    case 196: return r->answer = has(r, u"CreateForeignKey"), true;
    case 197: return r->answer = has(r, u"AlterPrimaryKey"), true;
    case 198: return r->answer = has(r, u"AlterForeignKey"), true;
    case 213: return r->answer = !has(r, u"DropPrimaryKey"), true;
    case 214: return r->answer = !has(r, u"DropForeignKey"), true;
    case 156: return r->answer = has(r, u"ShowPlanSyntax"), true;
    case 81: return r->answer = odb_template_has_placeholder(r, u"CreateIndex", u"&Clustered"), true;
    case 133: return r->answer = odb_template_has_placeholder(r, u"ColumnIndex", u"&Descending"), true;
    case 358: return r->answer = has(r, u"DeleteProc"), true;
    case 359: return r->answer = has(r, u"GetSysEvents"), true;
    case 362: return r->answer = has(r, u"DeleteEvent"), true;
    default: return false;
  }
}

}  // namespace kvodb
