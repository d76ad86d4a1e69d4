// The table(...) statement of a report written back as definition text, and
// the Describe and Modify properties of the data source.
#include <unicode/uchar.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/strings/kvstgstr.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpsort.h"
#include "engine/data/source/rptablesyntax.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"

namespace {

using Traits = std::char_traits<char16_t>;

bool g_methodChangeAllowed = false;

// Properties of the table statement.
enum : std::uint16_t {
  P_ARGUMENTS, P_COLUMN, P_COLUMNS, P_CROSSTABDATA, P_DATA, P_DATA_STORAGE,
  P_DELETE_ARGUMENTS, P_DELETE_METHOD, P_DELETE_TYPE, P_DELETE_WEBSERVICE,
  P_FILTER, P_GRIDCOLUMNS,
  P_INSERT_ARGUMENTS, P_INSERT_METHOD, P_INSERT_TYPE, P_INSERT_WEBSERVICE,
  P_LANGUAGE, P_PROCEDURE, P_RETRIEVE, P_RETRIEVE_ASNEEDED, P_SELECT, P_SELECT_ATTRIBUTE, P_SORT,
  P_SORT_SEQUENCE, P_UNBOUND,
  P_UPDATE, P_UPDATE_ARGUMENTS, P_UPDATE_METHOD, P_UPDATE_TYPE, P_UPDATE_WEBSERVICE,
  P_UPDATEKEYINPLACE, P_UPDATEWHERE, P_WEBSERVICE, P_WORKCOLUMN,
};

constexpr RPKeyword kProperties[] = {
    {u"ARGUMENTS", P_ARGUMENTS, 1},
    {u"COLUMN", P_COLUMN, 1},
    {u"COLUMNS", P_COLUMNS, 1},
    {u"CROSSTABDATA", P_CROSSTABDATA, 1},
    {u"DATA", P_DATA, 1},
    {u"DATA.STORAGE", P_DATA_STORAGE, 1},
    {u"DELETE.ARGUMENTS", P_DELETE_ARGUMENTS, 1},
    {u"DELETE.METHOD", P_DELETE_METHOD, 1},
    {u"DELETE.METHOD.ARGUMENTS", P_DELETE_ARGUMENTS, 1},
    {u"DELETE.METHOD.TYPE", P_DELETE_TYPE, 1},
    {u"DELETE.TYPE", P_DELETE_TYPE, 1},
    {u"DELETE.WEBSERVICE", P_DELETE_WEBSERVICE, 1},
    {u"FILTER", P_FILTER, 1},
    {u"GRIDCOLUMNS", P_GRIDCOLUMNS, 1},
    {u"INSERT.ARGUMENTS", P_INSERT_ARGUMENTS, 1},
    {u"INSERT.METHOD", P_INSERT_METHOD, 1},
    {u"INSERT.METHOD.ARGUMENTS", P_INSERT_ARGUMENTS, 1},
    {u"INSERT.METHOD.TYPE", P_INSERT_TYPE, 1},
    {u"INSERT.TYPE", P_INSERT_TYPE, 1},
    {u"INSERT.WEBSERVICE", P_INSERT_WEBSERVICE, 1},
    {u"LANGUAGE", P_LANGUAGE, 1},
    {u"PROCEDURE", P_PROCEDURE, 1},
    {u"RETRIEVE", P_RETRIEVE, 1},
    {u"RETRIEVE.ASNEEDED", P_RETRIEVE_ASNEEDED, 1},
    {u"SELECT", P_SELECT, 1},
    {u"SELECT.ATTRIBUTE", P_SELECT_ATTRIBUTE, 1},
    {u"SORT", P_SORT, 1},
    {u"SORT.SEQUENCE", P_SORT_SEQUENCE, 1},
    {u"SQLSELECT", P_SELECT, 1},
    {u"UNBOUND", P_UNBOUND, 1},
    {u"UPDATE", P_UPDATE, 1},
    {u"UPDATE.ARGUMENTS", P_UPDATE_ARGUMENTS, 1},
    {u"UPDATE.METHOD", P_UPDATE_METHOD, 1},
    {u"UPDATE.METHOD.ARGUMENTS", P_UPDATE_ARGUMENTS, 1},
    {u"UPDATE.METHOD.TYPE", P_UPDATE_TYPE, 1},
    {u"UPDATE.TYPE", P_UPDATE_TYPE, 1},
    {u"UPDATE.WEBSERVICE", P_UPDATE_WEBSERVICE, 1},
    {u"UPDATEKEYINPLACE", P_UPDATEKEYINPLACE, 1},
    {u"UPDATETABLE", P_UPDATE, 1},
    {u"UPDATEWHERE", P_UPDATEWHERE, 1},
    {u"WEBSERVICE", P_WEBSERVICE, 1},
    {u"WORKCOLUMN", P_WORKCOLUMN, 1},
};

kvstg_context* answer_storage(const RPRequestContext* c) {
  const RPInstance* owner = c->receiving ? c->receiving : c->instance;
  return owner ? owner->storage : c->storage;
}

void put(RPRequestContext* c, const char16_t* text) {
  rpBufAppend(answer_storage(c), nullptr, &c->answer, &c->answerCapacity, &c->answerLength, text ? text : u"");
}

void put(RPRequestContext* c, const std::u16string& text) { put(c, text.c_str()); }

void put_number(RPRequestContext* c, std::int64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  std::u16string s(buf, buf + std::strlen(buf));
  put(c, s);
}

// The escaped form of a text (none writes nothing).
std::u16string escaped(RPRequestContext* c, const char16_t* text) {
  char16_t* e = rpSynEscape(c, text ? text : u"");
  std::u16string out = e ? std::u16string(e) : std::u16string();
  if (e) kvstg_fee(c->storage, e);
  return out;
}

void put_escaped(RPRequestContext* c, const char16_t* text) { put(c, escaped(c, text)); }

// A column name as the syntax reads it back: a plain word as it stands, any
// other text as a quoted string.
bool is_word(const char16_t* s) {
  if (!s || !*s || !(s[0] < 0xD800 && u_isalpha(s[0]))) return false;
  for (; *s; ++s) {
    if (!(*s == u'_' || *s == u'$' || (*s < 0xD800 && u_isalnum(*s)))) return false;
  }
  return true;
}

const char16_t* type_word(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_NUMBER: return u"number";
    case RP_TYPE_DATETIME: return u"datetime";
    case RP_TYPE_DATE: return u"date";
    case RP_TYPE_TIME: return u"time";
    case RP_TYPE_TIMESTAMP: return u"timestamp";
    case RP_TYPE_BLOB: return u"blob";
    case RP_TYPE_REAL: return u"real";
    case RP_TYPE_LONG: return u"long";
    case RP_TYPE_ULONG: return u"ulong";
    default: return nullptr;
  }
}

const char16_t* argument_type_word(std::uint16_t type) {
  switch (type) {
    case RP_ARGTYPE_STRING: return u"string";
    case RP_ARGTYPE_NUMBER: return u"number";
    case RP_ARGTYPE_DATETIME: return u"datetime";
    case RP_ARGTYPE_DATE: return u"date";
    case RP_ARGTYPE_TIME: return u"time";
    case RP_ARGTYPE_DECIMAL: return u"decimal";
    default: return u"";
  }
}

bool crosstab_writes_data(const RPInstance* r) {
  if (!r || r->processing != RP_STYLE_CROSSTAB) return false;
  for (const RPBandDef* band = r->foreground; band; band = nullptr) {
    for (const RPObjectDef* o = band->firstObject; o; o = o->next) {
      if (o->kind == RP_GOB_CROSSTAB && static_cast<const RPCrosstabDef*>(o)->crosstabOnly) return false;
    }
  }
  return true;
}

void write_service(RPRequestContext* c, const RPWebService* s) {
  put(c, u"(");
  const struct {
    const char16_t* word;
    const char16_t* text;
  } texts[] = {
      {u" WSDL=\"", s->wsdl},
      {u" assembly=\"", s->assembly},
      {u" namespace=\"", s->nameSpace},
      {u" classname=\"", s->className},
      {u" method=\"", s->method},
      {u" methoddefinition=\"", s->methodDefinition},
      {u" structurename=\"", s->structureName},
      {u" inputparms=\"", s->inputParms},
  };
  for (const auto& t : texts) {
    if (!t.text) continue;
    put(c, t.word);
    put_escaped(c, t.text);
    put(c, u"\"");
  }
  // Unwritten, the number reads back as -1: every other value is written,
  // 0 (the first parameter) as well.
  if (s->resultSetParm != -1) {
    put(c, u" resultsetparm=");
    put_number(c, s->resultSetParm);
  }
  put(c, u")\r\n");
}

std::u16string mapping_text(RPRequestContext* c, const RPArgMappingList* list) {
  char16_t* text = rpSynUpdateArgsText(c, list);
  std::u16string out = text ? std::u16string(text) : std::u16string();
  if (text) kvstg_fee(answer_storage(c), text);
  return out;
}

std::u16string select_text(RPTable* table, RPRequestContext* c, std::int32_t mode) {
  char16_t* text = table->BuildSelectText(c, mode);
  std::u16string out = text ? std::u16string(text) : std::u16string();
  if (text) kvstg_fee(c->instance ? c->instance->storage : answer_storage(c), text);
  return out;
}

// The keys, each its expression text and its order word. For the written
// syntax, a key that still holds the whole sort text as written (the text
// did not parse when the definition was read) is that text alone: an order
// word after it would be read back as part of the text, and each write
// would add one more. A key's text loses the blanks that followed the comma
// before it, which the separator puts back.
std::u16string sort_text(RPRequestContext* c, const RPSortKeys* keys, const char16_t* separator, bool writing) {
  std::u16string out;
  for (std::uint16_t i = 0; i < keys->count; ++i) {
    if (i) out += separator;
    const RPAttrValue* e = keys->keys[i].expression;
    const char16_t* text = e && e->text ? e->text : u"";
    while (writing && (*text == u' ' || *text == u'\t')) ++text;
    if (writing && e && (e->flags & RP_ATTR_DEFAULT)) {
      out += escaped(c, text);
      continue;
    }
    out += writing ? escaped(c, rpSynSortKeyText(text).c_str()) : std::u16string(text);
    out += (keys->keys[i].order & 1) ? u" D" : u" A";
  }
  return out;
}

// The property name and its "(n)" index, from the text or, failing that,
// from the tokens. False for a malformed index.
bool split_property(RPRequestContext* c, const char16_t* property, std::u16string* name, std::int32_t* index,
                    bool* indexed) {
  std::u16string p(property ? property : u"");
  *index = 0;
  *indexed = false;
  const std::size_t open = p.find(u'(');
  if (open != std::u16string::npos) {
    const std::size_t close = p.find(u')', open);
    if (close == std::u16string::npos || close != p.size() - 1 || close == open + 1) return false;
    std::int64_t v = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (p[i] < u'0' || p[i] > u'9' || v > 65534) return false;
      v = v * 10 + (p[i] - u'0');
    }
    if (v > 65534) return false;
    *index = static_cast<std::int32_t>(v);
    *indexed = true;
    *name = p.substr(0, open);
    return true;
  }
  *name = p;
  if (c->tokenizer && shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) {
    std::int32_t v = 0;
    if (rpParseLong(c, &v) || v < 0 || v > 65534 || !shtokenCheck(c->tokenizer, SHTOKEN_RPAREN)) return false;
    *index = v;
    *indexed = true;
  }
  return true;
}

std::int32_t method_of(std::uint16_t id) {
  switch (id) {
    case P_DELETE_ARGUMENTS: case P_DELETE_METHOD: case P_DELETE_TYPE: return RP_METHOD_DELETE;
    case P_INSERT_ARGUMENTS: case P_INSERT_METHOD: case P_INSERT_TYPE: return RP_METHOD_INSERT;
    default: return RP_METHOD_UPDATE;
  }
}

RPMethod* method_record(RPDataTable* t, std::uint16_t id) {
  return t->methods ? t->methods->method[method_of(id)] : nullptr;
}

void free_text(RPInstance* r, char16_t*& text) {
  if (text) kvstg_fee(r->storage, text);
  text = nullptr;
}

void free_variables(RPInstance* r, RPBindVariableList* list) {
  if (!list) return;
  for (std::uint16_t i = 0; i < list->count; ++i) {
    if (list->entries[i].text) kvstg_fee(r->storage, list->entries[i].text);
    if (list->entries[i].text2) kvstg_fee(r->storage, list->entries[i].text2);
  }
  if (list->entries) kvstg_fee(r->storage, list->entries);
  kvstg_fee(r->storage, list);
}

void free_mapping(RPInstance* r, RPArgMappingList* list) {
  if (!list) return;
  for (std::uint16_t i = 0; i < list->count; ++i) {
    RPArgMapping& m = list->entries[i];
    free_text(r, m.name);
    free_text(r, m.parameter);
    rpExprFree(r, m.expression);
  }
  if (list->entries) kvstg_fee(r->storage, list->entries);
  kvstg_fee(r->storage, list);
}

// A new retrieve text of kind 2 or 3: scanned and bound to the current
// arguments; the old text and variables stay when it does not bind.
bool replace_retrieve_text(RPTable* object, RPDataTable* t, const char16_t* text, std::uint8_t kind) {
  RPInstance* r = object->instance ? object->instance : t->owner;
  RPBindVariableList* variables = nullptr;
  char16_t* stored = rpScanBindVariables(r->storage, r->pool, text, &variables);
  if (!stored) return false;
  if (!rpBindVariables(variables, t->arguments)) {
    free_variables(r, variables);
    kvstg_fee(r->storage, stored);
    return false;
  }
  free_variables(r, t->bindVariables);
  free_text(r, t->retrieveText);
  t->retrieveText = stored;
  t->bindVariables = variables;
  t->sourceKind = kind;
  object->RenewStrategy();
  return true;
}

// The next word or quoted string as written and folded to lower case;
// false when there is none.
bool read_word(RPRequestContext* c, std::u16string* word, std::u16string* folded) {
  sh_token* w = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
  if (!w) w = shtoken(c->tokenizer, SHTOKEN_STRING);
  const bool found = w != nullptr;
  if (found) {
    *word = *folded = w->text;
    for (char16_t& ch : *folded) ch = static_cast<char16_t>(u_tolower(ch));
  }
  rpReleaseToken(c, w);
  return found;
}

// "memory" or "disk", as a word or a quoted string, any case.
std::int16_t read_storage_mode(RPRequestContext* c) {
  std::u16string word, folded;
  std::int16_t mode = -1;
  if (read_word(c, &word, &folded)) {
    if (folded == u"memory") mode = RP_STORAGE_MEMORY;
    if (folded == u"disk") mode = RP_STORAGE_DISK;
  }
  return mode;
}

// SQL, SP (any case) or WS (as written); -1 for another word.
std::int32_t read_method_type(RPRequestContext* c) {
  std::u16string word, folded;
  std::int32_t type = -1;
  if (read_word(c, &word, &folded)) {
    if (folded == u"sql") type = RP_METHOD_SQL;
    else if (folded == u"sp") type = RP_METHOD_SP;
    else if (word == u"WS") type = RP_METHOD_WS;
  }
  return type;
}

template <typename T>
T* alloc_zeroed(RPInstance* r, std::size_t count) {
  const std::size_t bytes = count * sizeof(T);
  if (!count || bytes > 0x7FFFFFFF) return nullptr;
  void* block = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
  if (block) std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

}  // namespace

bool rpReplaceRetrieveText(RPTable* table, const char16_t* text, std::uint8_t kind) {
  if (!table || !table->table || !text) return false;
  return replace_retrieve_text(table, table->table, text, kind);
}

void rpSetUpdateMethodChangeAllowed(bool allowed) { g_methodChangeAllowed = allowed; }

// ---------------------------------------------------------------- writing

void RPTable::WriteSyntax(RPRequestContext* c) {
  RPDataTable* t = table;
  if (!c || !t) return;
  put(c, u"table(");
  std::int32_t position = 0;
  for (std::uint16_t i = 1; i < t->columnCount; ++i) {
    RPColumnInfo& col = t->columns[i];
    if (col.flags2 & RP_COLUMN_FREE) {
      col.id = 0;
      continue;
    }
    col.id = ++position;
    put(c, u"column=(");
    if (col.compute) {
      put(c, u"compute=\"");
      const char16_t* text = col.computeExpr && col.computeExpr->text ? col.computeExpr->text : col.compute;
      put_escaped(c, text);
      put(c, u"\" ");
    } else if (col.type == RP_TYPE_CHAR) {
      put(c, u"type=char(");
      put_number(c, static_cast<std::int64_t>(col.itemLength) - 1);
      put(c, u") ");
    } else if (col.type == RP_TYPE_DECIMAL) {
      put(c, u"type=decimal(");
      put_number(c, col.decimals);
      put(c, u") ");
    } else if (const char16_t* word = type_word(col.type)) {
      put(c, u"type=");
      put(c, word);
      put(c, u" ");
    }
    if (col.flags2 & RP_COLUMN_KEY) put(c, u"key=yes ");
    if (col.flags2 & RP_COLUMN_IDENTITY) put(c, u"identity=yes ");
    if (col.flags2 & RP_COLUMN_UPDATE) put(c, u"update=yes ");
    if (col.flags1 & RP_COLUMN_BINARYHEX) put(c, u"binaryhex=yes ");
    put(c, (col.flags2 & RP_COLUMN_NOWHERECLAUSE) ? u"updatewhereclause=no " : u"updatewhereclause=yes ");
    if (col.flags2 & RP_COLUMN_CRITERIA) put(c, u"criteria.dialog=yes ");
    const struct {
      const char16_t* word;
      const char16_t* text;
    } quoted[] = {
        {u"validation=\"", col.validation ? col.validation->text : nullptr},
        {u"validationmsg=\"", col.validationMsg ? col.validationMsg->text : nullptr},
        {u"initial=\"", col.initial},
    };
    for (const auto& q : quoted) {
      if (!q.text) continue;
      put(c, q.word);
      put_escaped(c, q.text);
      put(c, u"\" ");
    }
    if (col.name) {
      put(c, u"name=");
      if (is_word(col.name)) {
        put(c, col.name);
      } else {
        put(c, u"\"");
        put_escaped(c, col.name);
        put(c, u"\"");
      }
      put(c, u" ");
    }
    if (col.dbName) {
      put(c, u"dbname=\"");
      put_escaped(c, col.dbName);
      put(c, u"\" ");
    }
    char16_t* codes = col.codeTable ? rpSynPutCodeTable(c, static_cast<std::int16_t>(i)) : nullptr;
    if (codes || (col.values && col.values[0])) {
      put(c, u"\r\n values=\"");
      put_escaped(c, codes ? codes : col.values);
      put(c, u"\" ");
    }
    if (codes) kvstg_fee(answer_storage(c), codes);
    put(c, u" )\r\n");
  }
  if (t->crosstabData && crosstab_writes_data(instance)) {
    for (std::uint16_t k = 0; k < t->crosstabData->count; ++k) {
      if (!t->crosstabData->entries[k]) continue;
      if (k == 0) {
        put(c, u"crosstabdata=\"");
      } else {
        put(c, u"crosstabdata(");
        put_number(c, k);
        put(c, u")=\"");
      }
      put_escaped(c, t->crosstabData->entries[k]);
      put(c, u"\" ");
    }
  }
  switch (t->sourceKind) {
    case RP_SOURCE_SQL:
    case RP_SOURCE_PROCEDURE:
      put(c, t->sourceKind == RP_SOURCE_SQL ? u"retrieve=\"" : u"procedure=\"");
      put(c, escaped(c, select_text(this, c, 0).c_str()));
      put(c, u"\"\r\n ");
      break;
    case RP_SOURCE_EXTERNAL:
      put(c, u" unbound = \"yes\"\r\n ");
      break;
    case RP_SOURCE_WEBSERVICE:
      if (t->webService) {
        put(c, u" webservice=");
        write_service(c, t->webService);
      }
      break;
    default:
      break;
  }
  if (t->language) {
    put(c, u" language=\"");
    put_escaped(c, t->language);
    put(c, u"\"\r\n ");
  }
  if (t->methods) {
    const struct {
      std::int32_t index;
      const char16_t* word;
    } order[] = {{RP_METHOD_INSERT, u"insert"}, {RP_METHOD_DELETE, u"delete"}, {RP_METHOD_UPDATE, u"update"}};
    for (const auto& o : order) {
      const RPMethod* m = t->methods->method[o.index];
      if (!m) continue;
      const std::u16string word(o.word);
      put(c, u" " + word + u".method.type = ");
      if (m->type == RP_METHOD_SP) {
        put(c, u"SP " + word + u".method = \"");
        put_escaped(c, m->procedure);
        put(c, u"\"");
      } else if (m->type == RP_METHOD_WS) {
        put(c, u"WS " + word + u".webservice = ");
        RPWebService empty{};
        empty.resultSetParm = -1;
        write_service(c, m->webService ? m->webService : &empty);
      } else {
        put(c, u"SQL");
      }
      if (m->arguments) put(c, u" " + word + u".method.arguments = " + mapping_text(c, m->arguments));
      put(c, u"\r\n");
    }
  }
  if (t->updateTable) {
    put(c, u" update=\"");
    put_escaped(c, t->updateTable);
    put(c, u"\" updatewhere=");
    put_number(c, t->updateWhere);
    put(c, (t->flags & RP_TABLE_UPDATEKEYINPLACE) ? u" updatekeyinplace=yes\r\n " : u" updatekeyinplace=no\r\n ");
  }
  if (t->flags & RP_TABLE_RETRIEVE_ASNEEDED) put(c, u" retrieve.asneeded=yes\r\n ");
  if (t->storageMode == RP_STORAGE_DISK) put(c, u" data.storage=disk\r\n ");
  if (t->arguments && t->arguments->count) {
    put(c, u" arguments=(");
    for (std::uint16_t i = 0; i < t->arguments->count; ++i) {
      const RPArgument& a = t->arguments->entries[i];
      if (i) put(c, u", ");
      put(c, u"(\"");
      put_escaped(c, a.name);
      put(c, u"\", ");
      put(c, argument_type_word(a.type));
      if (a.isList) put(c, u"list");
      if (a.text) {
        put(c, u",\"");
        put_escaped(c, a.text);
        put(c, u"\"");
      }
      put(c, u")");
    }
    put(c, u")\r\n");
  }
  if (t->sortKeys && t->sortKeys->count) {
    put(c, u" sort=\"" + sort_text(c, t->sortKeys, u", ", true) + u"\"\r\n");
  }
  const RPAttrValue* filter = t->filterBuffer ? t->filterBuffer->filter : t->filter;
  if (filter) {
    put(c, u" filter=\"");
    put_escaped(c, filter->text);
    put(c, u"\"\r\n ");
  }
  put(c, u")\r\n");
}

// ---------------------------------------------------------------- describe

std::int16_t RPTable::Describe(RPRequestContext* c, const char16_t* property) {
  std::u16string name;
  std::int32_t index = 0;
  bool indexed = false;
  if (!c) return 0;
  if (!split_property(c, property, &name, &index, &indexed)) return 0;
  const std::uint16_t id = rpKeywordSearch(name.c_str(), kProperties, static_cast<std::int32_t>(std::size(kProperties)));
  if (id == RP_KEYWORD_NONE) return -1;
  RPDataTable* t = table;
  if (!t) {
    rpSynPutText(c, u"?");
    return 1;
  }
  auto answer_escaped = [&](const char16_t* text) { rpSynPutText(c, escaped(c, text).c_str()); };
  switch (id) {
    case P_ARGUMENTS: {
      if (!t->arguments || !t->arguments->count) {
        rpSynPutText(c, u"?");
        break;
      }
      std::u16string out;
      for (std::uint16_t i = 0; i < t->arguments->count; ++i) {
        const RPArgument& a = t->arguments->entries[i];
        if (i) out += u'\n';
        out += a.name ? a.name : u"";
        out += u'\t';
        out += argument_type_word(a.type);
        if (a.isList) out += u"list";
      }
      rpSynPutText(c, out.c_str());
      break;
    }
    case P_COLUMNS: {
      // The columns of the table the crosstab shows (a dynamic crosstab's
      // built table), not its template's.
      RPInstance* owner = c->crosstab && c->crosstab->dataTable ? c->crosstab : instance ? instance : t->owner;
      const RPDataTable* shown = c->crosstab && c->crosstab->dataTable ? c->crosstab->dataTable : t;
      std::u16string out;
      bool first = true;
      for (std::uint16_t i = 1; i < shown->columnCount; ++i) {
        RPColumnInfo& col = shown->columns[i];
        if (col.flags2 & RP_COLUMN_FREE) continue;
        if (!col.name) col.name = rpGenObjectName(owner, nullptr, &c->nameCounter);
        if (!first) out += u'\t';
        first = false;
        out += col.name ? col.name : u"";
      }
      rpSynPutText(c, out.c_str());
      break;
    }
    case P_CROSSTABDATA:
      if (!t->crosstabData) {
        rpSynPutText(c, u"?");
      } else if (index >= t->crosstabData->count || !t->crosstabData->entries[index]) {
        rpSynPutText(c, u"?");
      } else {
        rpSynPutText(c, t->crosstabData->entries[index]);
      }
      break;
    case P_DATA_STORAGE:
      rpSynPutText(c, t->storageMode == RP_STORAGE_DISK ? u"disk" : u"memory");
      break;
    case P_FILTER: {
      const RPAttrValue* filter = t->filterBuffer ? t->filterBuffer->filter : t->filter;
      if (!filter) rpSynPutText(c, u"?");
      else answer_escaped(filter->text);
      break;
    }
    case P_PROCEDURE:
      if (t->sourceKind != RP_SOURCE_PROCEDURE) rpSynPutText(c, u"!");
      else answer_escaped(select_text(this, c, 1).c_str());
      break;
    case P_DELETE_METHOD:
    case P_INSERT_METHOD:
    case P_UPDATE_METHOD: {
      const RPMethod* m = method_record(t, id);
      if (!m || !m->procedure) rpSynPutText(c, u"!");
      else rpSynPutText(c, (u"\"" + escaped(c, m->procedure) + u"\"").c_str());
      break;
    }
    case P_DELETE_ARGUMENTS:
    case P_INSERT_ARGUMENTS:
    case P_UPDATE_ARGUMENTS: {
      const RPMethod* m = method_record(t, id);
      if (!m || !m->arguments) rpSynPutText(c, u"!");
      else rpSynPutText(c, mapping_text(c, m->arguments).c_str());
      break;
    }
    case P_DELETE_TYPE:
    case P_INSERT_TYPE:
    case P_UPDATE_TYPE: {
      const RPMethod* m = method_record(t, id);
      rpSynPutText(c, !m || m->type == RP_METHOD_SQL ? u"SQL" : m->type == RP_METHOD_SP ? u"SP" : u"WS");
      break;
    }
    case P_GRIDCOLUMNS:
      rpSynPutText(c, u"?");  // no grid-column list is kept by this report
      break;
    case P_LANGUAGE:
      if (!t->language) rpSynPutText(c, u"?");
      else answer_escaped(t->language);
      break;
    case P_SELECT:
      if (t->sourceKind != RP_SOURCE_SQL) {
        rpSynPutText(c, u"!");
      } else {
        const std::u16string select = select_text(this, c, 1);
        if (select.empty()) rpSynPutText(c, u"!");
        else answer_escaped(select.c_str());
      }
      break;
    case P_SELECT_ATTRIBUTE:
      if (t->sourceKind == RP_SOURCE_SQL) rpSynPutText(c, select_text(this, c, 1).c_str());
      else rpSynPutText(c, t->sourceKind == RP_SOURCE_EXTERNAL ? u"?" : u"!");
      break;
    case P_SORT:
      if (!t->sortKeys || !t->sortKeys->count) rpSynPutText(c, u"?");
      else rpSynPutText(c, sort_text(c, t->sortKeys, u",", false).c_str());
      break;
    case P_UPDATE:
      if (t->updateTable) {
        answer_escaped(t->updateTable);
      } else {
        const RPMethod* m = t->methods ? t->methods->method[RP_METHOD_UPDATE] : nullptr;
        rpSynPutText(c, m && m->type == RP_METHOD_WS ? u"Method" : u"?");
      }
      break;
    case P_UPDATEWHERE:
      rpSynPutLong(c, t->updateWhere);
      break;
    case P_UPDATEKEYINPLACE:
      rpSynPutYesNo(c, (t->flags & RP_TABLE_UPDATEKEYINPLACE) ? 1 : 0);
      break;
    case P_WEBSERVICE:
      if (!t->webService) {
        rpSynPutText(c, u"!");
      } else {
        char16_t* text = rpSynWebServiceText(c, t->webService);
        rpSynPutText(c, text ? text : u"");
        if (text) kvstg_fee(answer_storage(c), text);
      }
      break;
    default:
      return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- modify

std::int16_t RPTable::Modify(RPRequestContext* c, const char16_t* property) {
  std::u16string name;
  std::int32_t index = 0;
  bool indexed = false;
  if (!c) return 0;
  if (!split_property(c, property, &name, &index, &indexed)) return 0;
  const std::uint16_t id = rpKeywordSearch(name.c_str(), kProperties, static_cast<std::int32_t>(std::size(kProperties)));
  if (id == RP_KEYWORD_NONE) return -1;
  RPDataTable* t = table;
  RPInstance* r = instance ? instance : (t ? t->owner : nullptr);
  if (!t || !r || !rpAcceptEqualsSign(c)) return 0;
  auto read_text = [&]() -> char16_t* { return rpParseString(c); };
  switch (id) {
    case P_CROSSTABDATA: {
      if (c->crosstab) return 0;
      char16_t* text = read_text();
      if (!text) return 0;
      const std::uint32_t need = static_cast<std::uint32_t>(index) + 1;
      if (!t->crosstabData) {
        t->crosstabData = alloc_zeroed<RPCrosstabData>(r, 1);
        if (!t->crosstabData) {
          kvstg_fee(r->storage, text);
          return 0;
        }
      }
      RPCrosstabData* d = t->crosstabData;
      if (d->count < need) {
        auto* entries = alloc_zeroed<char16_t*>(r, need);
        if (!entries) {
          kvstg_fee(r->storage, text);
          return 0;
        }
        for (std::uint16_t k = 0; k < d->count; ++k) entries[k] = d->entries[k];
        if (d->entries) kvstg_fee(r->storage, d->entries);
        d->entries = entries;
        d->count = static_cast<std::uint16_t>(need);
      }
      free_text(r, d->entries[index]);
      d->entries[index] = text;
      return 1;
    }
    case P_DATA_STORAGE: {
      const std::int16_t mode = read_storage_mode(c);
      if (mode < 0) return 0;
      return tblSetStorageMode(r, mode) == 1 ? 1 : 0;
    }
    case P_FILTER: {
      char16_t* text = read_text();
      if (!text) return 0;
      const std::int32_t result = tblSetFilter(r, text);
      kvstg_fee(r->storage, text);
      return result == 0 ? 1 : 0;
    }
    case P_PROCEDURE:
    case P_SELECT: {
      char16_t* text = read_text();
      if (!text) return 0;
      const bool ok = replace_retrieve_text(this, t, text, id == P_SELECT ? RP_SOURCE_SQL : RP_SOURCE_PROCEDURE);
      kvstg_fee(r->storage, text);
      return ok ? 1 : 0;
    }
    case P_DELETE_METHOD:
    case P_INSERT_METHOD:
    case P_UPDATE_METHOD: {
      RPMethod* m = method_record(t, id);
      if (!m) return 0;
      char16_t* text = read_text();
      if (!text) return 0;
      free_text(r, m->procedure);
      m->procedure = text;
      return 1;
    }
    case P_DELETE_ARGUMENTS:
    case P_INSERT_ARGUMENTS:
    case P_UPDATE_ARGUMENTS: {
      RPMethod* m = method_record(t, id);
      if (!m) return 0;
      RPArgMappingList* list = rpParseArgMapping(&c->compile, t);
      if (!list) return 0;
      free_mapping(r, m->arguments);
      m->arguments = list;
      return 1;
    }
    case P_DELETE_TYPE:
    case P_INSERT_TYPE:
    case P_UPDATE_TYPE: {
      if (!g_methodChangeAllowed) return 0;
      const std::int32_t type = read_method_type(c);
      if (type < 0) return 0;
      if (!t->methods && !(t->methods = alloc_zeroed<RPMethodBlock>(r, 1))) return 0;
      RPMethod*& m = t->methods->method[method_of(id)];
      if (!m && !(m = alloc_zeroed<RPMethod>(r, 1))) return 0;
      m->type = static_cast<std::uint16_t>(type);
      return 1;
    }
    case P_LANGUAGE: {
      char16_t* text = read_text();
      if (!text) return 0;
      free_text(r, t->language);
      t->language = text;
      return 1;
    }
    case P_SORT: {
      char16_t* text = read_text();
      if (!text) return 0;
      const std::int32_t result = tblParseSortSpec(r, r->exprContext, text, &t->sortKeys, RP_SORT_RUNTIME);
      kvstg_fee(r->storage, text);
      return result == 1 ? 1 : 0;
    }
    case P_UPDATE: {
      char16_t* text = read_text();
      if (!text) return 0;
      free_text(r, t->updateTable);
      t->updateTable = text;
      return 1;
    }
    case P_UPDATEWHERE: {
      std::int32_t v = 0;
      if (!rpParseSignedLong(c, &v) || v < 0 || v > 2) return 0;
      t->updateWhere = static_cast<std::int16_t>(v);
      return 1;
    }
    case P_UPDATEKEYINPLACE: {
      std::int16_t error = 0;
      const std::int16_t on = rpParseKeyword(c, &error);
      if (error) return 0;
      if (on) t->flags |= RP_TABLE_UPDATEKEYINPLACE;
      else t->flags &= ~RP_TABLE_UPDATEKEYINPLACE;
      return 1;
    }
    default:
      return 0;
  }
}
