#include <unicode/uchar.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/contracts/retrieveargs.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

using Traits = std::char_traits<char16_t>;

// Attribute words of table(...).
enum : std::uint16_t {
  T_ARGUMENTS, T_COLUMN, T_COLUMNS, T_CROSSTABDATA, T_DATA, T_DATA_STORAGE,
  T_DELETE_ARGUMENTS, T_DELETE_METHOD, T_DELETE_TYPE, T_DELETE_WEBSERVICE,
  T_FILTER, T_GRIDCOLUMNS,
  T_INSERT_ARGUMENTS, T_INSERT_METHOD, T_INSERT_TYPE, T_INSERT_WEBSERVICE,
  T_LANGUAGE, T_PROCEDURE, T_RETRIEVE, T_RETRIEVE_ASNEEDED, T_SELECT, T_SORT, T_SORT_SEQUENCE, T_UNBOUND,
  T_UPDATE, T_UPDATE_ARGUMENTS, T_UPDATE_METHOD, T_UPDATE_TYPE, T_UPDATE_WEBSERVICE,
  T_UPDATEKEYINPLACE, T_UPDATEWHERE, T_WEBSERVICE, T_WORKCOLUMN,
};

constexpr RPKeyword kTableWords[] = {
    {u"ARGUMENTS", T_ARGUMENTS, 1},
    {u"COLUMN", T_COLUMN, 1},
    {u"COLUMNS", T_COLUMNS, 1},
    {u"CROSSTABDATA", T_CROSSTABDATA, 1},
    {u"DATA", T_DATA, 1},
    {u"DATA.STORAGE", T_DATA_STORAGE, 1},
    {u"DELETE.ARGUMENTS", T_DELETE_ARGUMENTS, 1},
    {u"DELETE.METHOD", T_DELETE_METHOD, 1},
    {u"DELETE.METHOD.ARGUMENTS", T_DELETE_ARGUMENTS, 1},
    {u"DELETE.METHOD.TYPE", T_DELETE_TYPE, 1},
    {u"DELETE.TYPE", T_DELETE_TYPE, 1},
    {u"DELETE.WEBSERVICE", T_DELETE_WEBSERVICE, 1},
    {u"FILTER", T_FILTER, 1},
    {u"GRIDCOLUMNS", T_GRIDCOLUMNS, 1},
    {u"INSERT.ARGUMENTS", T_INSERT_ARGUMENTS, 1},
    {u"INSERT.METHOD", T_INSERT_METHOD, 1},
    {u"INSERT.METHOD.ARGUMENTS", T_INSERT_ARGUMENTS, 1},
    {u"INSERT.METHOD.TYPE", T_INSERT_TYPE, 1},
    {u"INSERT.TYPE", T_INSERT_TYPE, 1},
    {u"INSERT.WEBSERVICE", T_INSERT_WEBSERVICE, 1},
    {u"LANGUAGE", T_LANGUAGE, 1},
    {u"PROCEDURE", T_PROCEDURE, 1},
    {u"RETRIEVE", T_RETRIEVE, 1},
    {u"RETRIEVE.ASNEEDED", T_RETRIEVE_ASNEEDED, 1},
    {u"SELECT", T_SELECT, 1},
    {u"SELECT.ATTRIBUTE", T_SELECT, 1},
    {u"SORT", T_SORT, 1},
    {u"SORT.SEQUENCE", T_SORT_SEQUENCE, 1},
    {u"SQLSELECT", T_SELECT, 1},
    {u"UNBOUND", T_UNBOUND, 1},
    {u"UPDATE", T_UPDATE, 1},
    {u"UPDATE.ARGUMENTS", T_UPDATE_ARGUMENTS, 1},
    {u"UPDATE.METHOD", T_UPDATE_METHOD, 1},
    {u"UPDATE.METHOD.ARGUMENTS", T_UPDATE_ARGUMENTS, 1},
    {u"UPDATE.METHOD.TYPE", T_UPDATE_TYPE, 1},
    {u"UPDATE.TYPE", T_UPDATE_TYPE, 1},
    {u"UPDATE.WEBSERVICE", T_UPDATE_WEBSERVICE, 1},
    {u"UPDATEKEYINPLACE", T_UPDATEKEYINPLACE, 1},
    {u"UPDATETABLE", T_UPDATE, 1},
    {u"UPDATEWHERE", T_UPDATEWHERE, 1},
    {u"WEBSERVICE", T_WEBSERVICE, 1},
    {u"WORKCOLUMN", T_WORKCOLUMN, 1},
};

enum : std::uint16_t {
  C_BINARYHEX, C_COMPUTE, C_CRITERIA, C_DBALIAS, C_DBNAME, C_ID, C_IDENTITY, C_INITIAL, C_KEY, C_NAME, C_TYPE,
  C_UPDATE, C_UPDATEWHERECLAUSE, C_VALIDATION, C_VALIDATIONMSG, C_VALUES,
};

constexpr RPKeyword kColumnWords[] = {
    {u"BINARYHEX", C_BINARYHEX, 1}, {u"COMPUTE", C_COMPUTE, 1},   {u"CRITERIA.DIALOG", C_CRITERIA, 1},
    {u"DBALIAS", C_DBALIAS, 1},     {u"DBNAME", C_DBNAME, 1},     {u"ID", C_ID, 1},
    {u"IDENTITY", C_IDENTITY, 1},   {u"INITIAL", C_INITIAL, 1},   {u"KEY", C_KEY, 1},
    {u"NAME", C_NAME, 1},           {u"TYPE", C_TYPE, 1},         {u"UPDATE", C_UPDATE, 1},
    {u"UPDATEWHERECLAUSE", C_UPDATEWHERECLAUSE, 1}, {u"VALIDATION", C_VALIDATION, 1},
    {u"VALIDATIONMSG", C_VALIDATIONMSG, 1}, {u"VALUES", C_VALUES, 1},
};

constexpr RPKeyword kTypeWords[] = {
    {u"BLOB", RP_TYPE_BLOB, 1},         {u"CHAR", RP_TYPE_CHAR, 1},   {u"DATE", RP_TYPE_DATE, 1},
    {u"DATETIME", RP_TYPE_DATETIME, 1}, {u"DECIMAL", RP_TYPE_DECIMAL, 1}, {u"LONG", RP_TYPE_LONG, 1},
    {u"NUMBER", RP_TYPE_NUMBER, 1},     {u"REAL", RP_TYPE_REAL, 1},   {u"TIME", RP_TYPE_TIME, 1},
    {u"TIMESTAMP", RP_TYPE_TIMESTAMP, 1}, {u"ULONG", RP_TYPE_ULONG, 1}, {u"UNSIGNEDLONG", RP_TYPE_ULONG, 1},
};

// Argument types; the list forms carry 0x100.
constexpr RPKeyword kArgumentTypes[] = {
    {u"DATE", RP_ARGTYPE_DATE, 1},
    {u"DATELIST", RP_ARGTYPE_DATE | 0x100, 1},
    {u"DATETIME", RP_ARGTYPE_DATETIME, 1},
    {u"DATETIMELIST", RP_ARGTYPE_DATETIME | 0x100, 1},
    {u"DECIMAL", RP_ARGTYPE_DECIMAL, 1},
    {u"DECIMALLIST", RP_ARGTYPE_DECIMAL | 0x100, 1},
    {u"NUMBER", RP_ARGTYPE_NUMBER, 1},
    {u"NUMBERLIST", RP_ARGTYPE_NUMBER | 0x100, 1},
    {u"STRING", RP_ARGTYPE_STRING, 1},
    {u"STRINGLIST", RP_ARGTYPE_STRING | 0x100, 1},
    {u"TIME", RP_ARGTYPE_TIME, 1},
    {u"TIMELIST", RP_ARGTYPE_TIME | 0x100, 1},
};

enum : std::uint16_t { W_ASSEMBLY, W_CLASSNAME, W_INPUTPARMS, W_METHOD, W_METHODDEFINITION, W_NAMESPACE,
                       W_RESULTSETPARM, W_STRUCTURENAME, W_WSDL };

constexpr RPKeyword kServiceWords[] = {
    {u"ASSEMBLY", W_ASSEMBLY, 1},     {u"CLASSNAME", W_CLASSNAME, 1},
    {u"INPUTPARMS", W_INPUTPARMS, 1}, {u"METHOD", W_METHOD, 1},
    {u"METHODDEFINITION", W_METHODDEFINITION, 1}, {u"NAMESPACE", W_NAMESPACE, 1},
    {u"RESULTSETPARM", W_RESULTSETPARM, 1}, {u"STRUCTURENAME", W_STRUCTURENAME, 1},
    {u"WSDL", W_WSDL, 1},
};

constexpr RPKeyword kMappingWords[] = {
    {u"COLUMN", RP_ARG_COLUMN, 1}, {u"COMPUTE", RP_ARG_COMPUTE, 1},
    {u"EXPRESSION", RP_ARG_EXPRESSION, 1}, {u"UNUSED", RP_ARG_UNUSED, 1},
};
constexpr RPKeyword kVersionWords[] = {{u"NEW", RP_ARG_NEW, 1}, {u"ORIG", RP_ARG_ORIG, 1}};
constexpr RPKeyword kDirectionWords[] = {{u"IN", RP_ARG_IN, 1}, {u"INOUT", RP_ARG_INOUT, 1}, {u"OUT", RP_ARG_OUT, 1}};

template <std::size_t N>
std::uint16_t search(const char16_t* word, const RPKeyword (&table)[N]) {
  return rpKeywordSearch(word, table, static_cast<std::int32_t>(N));
}

inline constexpr std::size_t kMaxColumns = 1000;

RPTableSortParser g_sortParser = nullptr;
KV_SEAM_REGISTER_ONE(g_tableSortParserRegistration, "rpSetTableSortParser", "tableSortParser", g_sortParser == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
inline constexpr std::int32_t kMaxCrosstabIndex = 65534;

bool equals_folded(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (kvstg_ansitolower(*a) != kvstg_ansitolower(*b)) return false;
    if (!*a) return true;
  }
}

void free_text(RPInstance* r, char16_t*& text) {
  if (text) kvstg_fee(r->storage, text);
  text = nullptr;
}

template <typename T>
T* alloc_zeroed(RPInstance* r, std::size_t count) {
  const std::size_t bytes = count * sizeof(T);
  if (!count || bytes > 0x7FFFFFFF) return nullptr;
  void* block = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
  if (block) std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

// The word after "=": a name token; none when another token follows.
sh_token* take_word(RPCompileContext* c) { return shtoken(c->tokenizer, SHTOKEN_IDENTIFIER); }

// Replaces a text attribute with the quoted string that follows; false when
// none follows.
bool read_text(RPCompileContext* c, char16_t*& field) {
  char16_t* text = rpParseString(c);
  if (!text) return false;
  free_text(c->instance, field);
  field = text;
  return true;
}

bool read_bool(RPCompileContext* c, bool* value) {
  std::int16_t error = 0;
  const std::int16_t v = rpParseBool(c, &error);
  if (error) return false;
  *value = v != 0;
  return true;
}

struct PendingMapping {
  RPArgMapping mapping;
  char16_t* expression;  // EXPRESSION entries, compiled when the table is built
};

struct Operation {
  bool typeGiven = false;
  bool serviceGiven = false;
  std::uint16_t type = RP_METHOD_SQL;
  char16_t* procedure = nullptr;
  RPWebService service{};
  bool argumentsGiven = false;
  std::vector<PendingMapping> arguments;
};

struct ParsedColumn {
  RPColumnInfo info;
  char16_t* validation;
  char16_t* validationMsg;
};

struct TableParse {
  std::vector<ParsedColumn> columns;
  std::vector<RPArgument> arguments;
  bool argumentsGiven = false;
  std::vector<char16_t*> crosstab;
  char16_t* retrieve = nullptr;
  char16_t* procedure = nullptr;
  char16_t* updateTable = nullptr;
  char16_t* filter = nullptr;
  char16_t* sort = nullptr;
  char16_t* sortSequence = nullptr;
  char16_t* language = nullptr;
  bool unbound = false;
  bool serviceGiven = false;
  RPWebService service{};
  bool asNeeded = false;
  bool keyInPlace = false;
  std::int16_t updateWhere = 0;
  std::int16_t storageMode = RP_STORAGE_MEMORY;
  Operation operations[3];

  TableParse() {
    service.resultSetParm = -1;
    for (Operation& o : operations) o.service.resultSetParm = -1;
  }
};

// "( word = value ... )": stops quietly at the first token that is not a
// word (a ")" there is taken), at an unknown word or one without "=", at a
// text without its string or a result-set parameter without its number.
void parse_service(RPCompileContext* c, RPWebService& s) {
  if (!shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) return;
  for (;;) {
    sh_token* w = take_word(c);
    if (!w) {
      shtokenCheck(c->tokenizer, SHTOKEN_RPAREN);
      return;
    }
    const std::uint16_t id = search(w->text, kServiceWords);
    rpReleaseToken(c, w);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return;
    if (id == W_RESULTSETPARM) {
      std::int32_t v = 0;
      if (rpParseLong(c, &v)) return;
      s.resultSetParm = v;
      continue;
    }
    char16_t** field = nullptr;
    switch (id) {
      case W_ASSEMBLY: field = &s.assembly; break;
      case W_CLASSNAME: field = &s.className; break;
      case W_INPUTPARMS: field = &s.inputParms; break;
      case W_METHOD: field = &s.method; break;
      case W_METHODDEFINITION: field = &s.methodDefinition; break;
      case W_NAMESPACE: field = &s.nameSpace; break;
      case W_STRUCTURENAME: field = &s.structureName; break;
      default: field = &s.wsdl; break;
    }
    if (!read_text(c, *field)) return;
  }
}

bool parse_arguments(RPCompileContext* c, std::vector<RPArgument>& out) {
  if (!shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) return false;
  for (;;) {
    if (shtokenCheck(c->tokenizer, SHTOKEN_RPAREN)) return true;
    if (!shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) return false;
    RPArgument a{};
    a.name = rpParseString(c);
    if (!a.name || !rpAcceptComma(c)) return false;
    sh_token* type = take_word(c);
    const std::uint16_t id = type ? search(type->text, kArgumentTypes) : RP_KEYWORD_NONE;
    rpReleaseToken(c, type);
    if (id == RP_KEYWORD_NONE) return false;
    a.type = id & 0xFF;
    a.isList = (id & 0x100) ? 1 : 0;
    if (rpAcceptComma(c)) {
      a.text = rpParseString(c);
      if (!a.text) return false;
    }
    if (!shtokenCheck(c->tokenizer, SHTOKEN_RPAREN)) return false;
    out.push_back(a);
    rpAcceptComma(c);
  }
}

bool parse_word_of(RPCompileContext* c, const RPKeyword* table, std::int32_t count, std::uint16_t* id) {
  sh_token* w = take_word(c);
  *id = w ? rpKeywordSearch(w->text, table, count) : RP_KEYWORD_NONE;
  rpReleaseToken(c, w);
  return *id != RP_KEYWORD_NONE;
}

bool parse_mapping(RPCompileContext* c, std::vector<PendingMapping>& out) {
  sh_tokenizer* t = c->tokenizer;
  if (!shtokenCheck(t, SHTOKEN_LPAREN)) return false;
  for (;;) {
    if (shtokenCheck(t, SHTOKEN_RPAREN)) return true;
    if (!shtokenCheck(t, SHTOKEN_LPAREN)) return false;
    PendingMapping m{};
    m.mapping.parameter = rpParseString(c);
    if (!m.mapping.parameter || !rpAcceptComma(c)) return false;
    std::uint16_t kind = 0;
    if (!parse_word_of(c, kMappingWords, 4, &kind)) return false;
    m.mapping.kind = static_cast<std::uint8_t>(kind);
    if (kind != RP_ARG_UNUSED) {
      if (!rpAcceptEquals(c) || !shtokenCheck(t, SHTOKEN_LPAREN)) return false;
      char16_t* text = rpParseString(c);
      if (!text) return false;
      if (kind == RP_ARG_EXPRESSION) {
        m.expression = text;
      } else {
        m.mapping.name = text;
      }
      if (kind == RP_ARG_COLUMN) {
        std::uint16_t version = 0, direction = 0;
        if (!rpAcceptComma(c) || !parse_word_of(c, kVersionWords, 2, &version) || !rpAcceptComma(c) ||
            !parse_word_of(c, kDirectionWords, 3, &direction))
          return false;
        m.mapping.version = version;
        m.mapping.direction = static_cast<std::uint8_t>(direction);
      }
      if (!shtokenCheck(t, SHTOKEN_RPAREN)) return false;
    }
    if (!shtokenCheck(t, SHTOKEN_RPAREN)) return false;
    out.push_back(m);
    if (!rpAcceptComma(c)) return shtokenCheck(t, SHTOKEN_RPAREN) != 0;
  }
}

// SQL, SP (any case) or WS (as written).
bool parse_method_type(RPCompileContext* c, std::uint16_t* type) {
  sh_token* w = take_word(c);
  if (!w) return false;
  bool ok = true;
  if (equals_folded(w->text, u"sql")) {
    *type = RP_METHOD_SQL;
  } else if (equals_folded(w->text, u"sp")) {
    *type = RP_METHOD_SP;
  } else if (Traits::compare(w->text, u"WS", 3) == 0) {
    *type = RP_METHOD_WS;
  } else {
    ok = false;
  }
  rpReleaseToken(c, w);
  return ok;
}

bool parse_column_group(RPCompileContext* c, ParsedColumn& p) {
  sh_tokenizer* t = c->tokenizer;
  RPColumnInfo& col = p.info;
  if (!shtokenCheck(t, SHTOKEN_LPAREN)) return false;
  bool typed = false, named = false;
  for (;;) {
    if (shtokenCheck(t, SHTOKEN_RPAREN)) break;
    sh_token* w = take_word(c);
    if (!w) return false;
    const std::uint16_t id = search(w->text, kColumnWords);
    rpReleaseToken(c, w);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return false;
    bool flag = false;
    switch (id) {
      case C_BINARYHEX:
      case C_CRITERIA:
      case C_IDENTITY:
      case C_KEY:
      case C_UPDATE:
      case C_UPDATEWHERECLAUSE: {
        if (!read_bool(c, &flag)) return false;
        std::uint8_t* flags = id == C_BINARYHEX ? &col.flags1 : &col.flags2;
        std::uint8_t mask = id == C_BINARYHEX ? RP_COLUMN_BINARYHEX
                            : id == C_CRITERIA ? RP_COLUMN_CRITERIA
                            : id == C_IDENTITY ? RP_COLUMN_IDENTITY
                            : id == C_KEY      ? RP_COLUMN_KEY
                            : id == C_UPDATE   ? RP_COLUMN_UPDATE
                                               : RP_COLUMN_NOWHERECLAUSE;
        if (id == C_UPDATEWHERECLAUSE) flag = !flag;  // the bit says "no"
        *flags = flag ? static_cast<std::uint8_t>(*flags | mask) : static_cast<std::uint8_t>(*flags & ~mask);
        break;
      }
      case C_COMPUTE:
        if (!read_text(c, col.compute)) return false;
        break;
      case C_DBALIAS:
        if (!read_text(c, col.dbAlias)) return false;
        break;
      case C_DBNAME:
        if (!read_text(c, col.dbName)) return false;
        named = true;
        break;
      case C_INITIAL:
        if (!read_text(c, col.initial)) return false;
        break;
      case C_VALUES:
        if (!read_text(c, col.values)) return false;
        break;
      case C_VALIDATION:
        if (!read_text(c, p.validation)) return false;
        break;
      case C_VALIDATIONMSG:
        if (!read_text(c, p.validationMsg)) return false;
        break;
      case C_ID: {
        std::int32_t v = 0;
        if (rpParseLong(c, &v)) return false;
        col.id = v;
        break;
      }
      case C_NAME: {
        // A word is kept in lower case, a quoted string as written.
        std::int16_t error = 0;
        char16_t* name = rpParseName(c, &error);
        if (error) name = rpParseString(c);
        if (!name) return false;
        free_text(c->instance, col.name);
        col.name = name;
        break;
      }
      default: {  // C_TYPE
        sh_token* word = take_word(c);
        const std::uint16_t type = word ? search(word->text, kTypeWords) : RP_KEYWORD_NONE;
        rpReleaseToken(c, word);
        if (type == RP_KEYWORD_NONE) return false;
        col.type = static_cast<std::uint8_t>(type);
        col.decimals = 0;
        if (type == RP_TYPE_CHAR || type == RP_TYPE_DECIMAL) {
          std::int32_t n = 0;
          if (!shtokenCheck(t, SHTOKEN_LPAREN) || rpParseLong(c, &n) || !shtokenCheck(t, SHTOKEN_RPAREN)) return false;
          if (n < 0 || (type == RP_TYPE_CHAR && n > 0x7FFFFFFE)) return false;
          col.itemLength = type == RP_TYPE_CHAR ? n + 1 : 16;
          if (type == RP_TYPE_DECIMAL) col.decimals = static_cast<std::uint8_t>(n < 30 ? n : 30);
        } else {
          switch (type) {
            case RP_TYPE_DATE:
            case RP_TYPE_DATETIME:
            case RP_TYPE_TIME: col.itemLength = 12; break;
            case RP_TYPE_NUMBER: col.itemLength = 8; break;
            case RP_TYPE_REAL:
            case RP_TYPE_LONG:
            case RP_TYPE_ULONG: col.itemLength = 4; break;
            default: col.itemLength = 0; break;
          }
        }
        typed = true;
        break;
      }
    }
  }
  // A data column needs its type and database name; a computed one neither.
  return col.compute || (typed && named);
}

void free_parsed(RPInstance* r, ParsedColumn& p) {
  rpFreeTableColumn(r, &p.info);
  free_text(r, p.validation);
  free_text(r, p.validationMsg);
}

bool is_variable_start(char16_t c) { return c < 0xD800 && u_isalpha(c); }
bool is_variable_char(char16_t c) { return c == u'_' || c == u'$' || (c < 0xD800 && u_isalnum(c)); }

RPWebService* copy_service(RPInstance* r, const RPWebService& s) {
  auto* copy = alloc_zeroed<RPWebService>(r, 1);
  if (copy) *copy = s;
  return copy;
}

RPArgMappingList* build_mapping(RPCompileContext* c, std::vector<PendingMapping>& pending, RPDataTable* t) {
  RPInstance* r = c->instance;
  auto* list = alloc_zeroed<RPArgMappingList>(r, 1);
  if (!list) return nullptr;
  if (pending.empty()) return list;
  list->entries = alloc_zeroed<RPArgMapping>(r, pending.size());
  if (!list->entries) return nullptr;
  for (PendingMapping& p : pending) {
    RPArgMapping m = p.mapping;
    if (m.kind == RP_ARG_EXPRESSION && p.expression) {
      m.expression = rpExprCompile(c->exprEnv, p.expression, RP_KIND_ANYTYPE, 0, nullptr);
      if (!m.expression) m.expression = rpDeferWholeExpr(c, RP_KIND_ANYTYPE, p.expression);
      free_text(r, p.expression);
    }
    m.column = 0;
    if (m.kind == RP_ARG_COLUMN && m.name) {
      // Every column that matches by database name or name; the last wins.
      for (std::uint16_t i = 1; i < t->columnCount; ++i) {
        const RPColumnInfo& col = t->columns[i];
        if ((col.dbName && equals_folded(col.dbName, m.name)) || (col.name && equals_folded(col.name, m.name)))
          m.column = static_cast<std::int16_t>(i);
      }
    }
    list->entries[list->count++] = m;
  }
  return list;
}

// Compiles a whole expression of the kind against the table's context; one
// that does not compile yet waits in the deferred list.
RPAttrValue* compile_or_defer(RPCompileContext* c, const char16_t* text, std::int16_t kind) {
  RPAttrValue* node = rpExprCompile(c->exprEnv, text, kind, 0, nullptr);
  return node ? node : rpDeferWholeExpr(c, kind, text);
}

std::int16_t build_table(RPCompileContext* c, TableParse& p) {
  RPInstance* r = c->instance;
  const std::size_t n = p.columns.size();
  auto* t = alloc_zeroed<RPDataTable>(r, 1);
  RPColumnInfo* columns = t ? alloc_zeroed<RPColumnInfo>(r, n + 1) : nullptr;
  if (!columns) return 1;
  t->columns = columns;
  columns[0].type = RP_TYPE_ROWHEADER;
  columns[0].itemLength = 26;
  t->rowSlotCount = 1;
  t->columnCount = t->addedCount = static_cast<std::uint16_t>(n + 1);
  t->updateTable = p.updateTable;
  t->owner = r;
  t->currentRow = -1;
  t->currentColumn = -1;
  if (!p.crosstab.empty()) {
    t->crosstabData = alloc_zeroed<RPCrosstabData>(r, 1);
    if (t->crosstabData) t->crosstabData->entries = alloc_zeroed<char16_t*>(r, p.crosstab.size());
    if (!t->crosstabData || !t->crosstabData->entries) return 1;
    t->crosstabData->count = static_cast<std::uint16_t>(p.crosstab.size());
    for (std::size_t i = 0; i < p.crosstab.size(); ++i) t->crosstabData->entries[i] = p.crosstab[i];
  }
  r->dataTable = t;

  // Columns in the order written.
  for (std::size_t i = 0; i < n; ++i) {
    columns[i + 1] = p.columns[i].info;
    p.columns[i].info = RPColumnInfo{};
    if (columns[i + 1].flags2 & RP_COLUMN_CRITERIA) columns[0].flags2 |= RP_COLUMN_CRITERIA;
  }

  // Retrieval arguments.
  RPArgumentList* arguments = nullptr;
  if (p.argumentsGiven) {
    arguments = alloc_zeroed<RPArgumentList>(r, 1);
    if (!arguments) return 1;
    if (!p.arguments.empty()) {
      arguments->entries = alloc_zeroed<RPArgument>(r, p.arguments.size());
      if (!arguments->entries) return 1;
      for (const RPArgument& a : p.arguments) arguments->entries[arguments->count++] = a;
    }
  }

  // The table's compile context; the compiler's own, when it had one, is
  // current again at the end.
  RPExprCompileContext* previous = c->exprEnv;
  RPExprCompileContext* env = rpExprCreateTableContext(r, t, arguments);
  if (env) c->exprEnv = env;

  // Key columns: the data columns marked key, in column order.
  std::uint16_t keys = 0;
  for (std::size_t i = 1; i <= n; ++i) keys += (columns[i].flags2 & RP_COLUMN_KEY) && !columns[i].compute;
  t->keyColumns = alloc_zeroed<RPKeyList>(r, 1);
  if (t->keyColumns && keys) {
    t->keyColumns->columns = alloc_zeroed<std::int16_t>(r, keys);
    if (!t->keyColumns->columns) keys = 0;
    for (std::size_t i = 1; i <= n && t->keyColumns->count < keys; ++i) {
      if ((columns[i].flags2 & RP_COLUMN_KEY) && !columns[i].compute)
        t->keyColumns->columns[t->keyColumns->count++] = static_cast<std::int16_t>(i);
    }
  }
  for (std::size_t i = 1; i <= n; ++i) {
    t->computedCount += columns[i].compute != nullptr;
    t->blobCount += columns[i].type == RP_TYPE_BLOB || columns[i].type == RP_TYPE_BLOB2;
  }

  // Validation rules and messages.
  for (std::size_t i = 0; i < n; ++i) {
    ParsedColumn& pc = p.columns[i];
    RPColumnInfo& col = columns[i + 1];
    if (pc.validation) col.validation = compile_or_defer(c, pc.validation, RP_KIND_YESNO);
    if (pc.validationMsg && pc.validationMsg[0]) col.validationMsg = compile_or_defer(c, pc.validationMsg, RP_KIND_TEXT);
    free_text(r, pc.validation);
    free_text(r, pc.validationMsg);
  }

  // Update methods.
  bool anyMethod = false;
  for (const Operation& o : p.operations) anyMethod |= o.typeGiven || o.serviceGiven;
  if (anyMethod) {
    t->methods = alloc_zeroed<RPMethodBlock>(r, 1);
    if (!t->methods) return 1;
    for (int op = 0; op < 3; ++op) {
      Operation& o = p.operations[op];
      if (!o.typeGiven && !o.serviceGiven) continue;
      auto* m = alloc_zeroed<RPMethod>(r, 1);
      if (!m) return 1;
      // A web service given without its type is a web-service method.
      m->type = o.typeGiven ? o.type : RP_METHOD_WS;
      if (m->type == RP_METHOD_SP) m->procedure = o.procedure;
      if (m->type == RP_METHOD_WS) m->webService = copy_service(r, o.service);
      if (o.argumentsGiven) m->arguments = build_mapping(c, o.arguments, t);
      t->methods->method[op] = m;
    }
  }

  rpExprSetColumnCount(c->exprEnv, static_cast<std::uint16_t>(t->columnCount - t->computedCount - t->blobCount));

  if (p.asNeeded) t->flags |= RP_TABLE_RETRIEVE_ASNEEDED;
  if (p.keyInPlace) t->flags |= RP_TABLE_UPDATEKEYINPLACE;
  t->updateWhere = p.updateWhere;
  t->storageMode = p.storageMode;
  t->language = p.language;

  if (p.retrieve || p.procedure) {
    t->sourceKind = p.retrieve ? RP_SOURCE_SQL : RP_SOURCE_PROCEDURE;
    t->retrieveText = rpScanBindVariables(r->storage, r->pool, p.retrieve ? p.retrieve : p.procedure, &t->bindVariables);
    if (!t->retrieveText) return 1;
    free_text(r, p.retrieve);
    free_text(r, p.procedure);
  } else if (p.unbound) {
    t->sourceKind = RP_SOURCE_EXTERNAL;
  } else if (p.serviceGiven) {
    t->sourceKind = RP_SOURCE_WEBSERVICE;
    t->webService = copy_service(r, p.service);
  } else {
    t->sourceKind = RP_SOURCE_NONE;
  }

  // The data store's sort parser builds the keys; when it is not there or
  // makes no keys, one key holding the whole text waits for a later parse.
  if (p.sort && g_sortParser) {
    g_sortParser(r, c->exprEnv, p.sort, &t->sortKeys);
    if (t->sortKeys && t->sortKeys->count) free_text(r, p.sort);
  }
  if (p.sort) {
    if (RPAttrValue* key = rpExprNewNode(c->exprEnv, RP_KIND_TEXT, p.sort)) {
      key->flags |= RP_ATTR_DEFAULT;
      t->sortKeys = alloc_zeroed<RPSortKeys>(r, 1);
      if (t->sortKeys) t->sortKeys->keys = alloc_zeroed<RPSortKey>(r, 1);
      if (!t->sortKeys || !t->sortKeys->keys) return 1;
      t->sortKeys->count = 1;
      t->sortKeys->keys[0] = RPSortKey{key, 0};
    }
    free_text(r, p.sort);
  }
  if (p.filter) {
    t->filter = compile_or_defer(c, p.filter, RP_KIND_YESNO);
    free_text(r, p.filter);
  }

  t->arguments = arguments;
  t->sortSequence = p.sortSequence;
  // The three row buffers (the filter goes to the filter buffer) and, for
  // disk storage, the spill file.
  if (!rpCreateTableBuffers(r, t)) return 1;

  if (previous && env) {
    rpExprFreeContext(r, env);
    c->exprEnv = previous;
  } else if (env) {
    r->exprContext = env;
  }
  return rpBindVariables(t->bindVariables, arguments) ? 0 : 1;
}

}  // namespace

RPTableSortParser rpSetTableSortParser(RPTableSortParser parser) {
  RPTableSortParser previous = g_sortParser;
  g_sortParser = parser;
  return previous;
}

RPTableSortParser rpTableSortParser() { return g_sortParser; }

RPArgMappingList* rpParseArgMapping(RPCompileContext* c, RPDataTable* t) {
  std::vector<PendingMapping> pending;
  if (!parse_mapping(c, pending)) {
    for (PendingMapping& m : pending) {
      free_text(c->instance, m.mapping.parameter);
      free_text(c->instance, m.mapping.name);
      free_text(c->instance, m.expression);
    }
    return nullptr;
  }
  return build_mapping(c, pending, t);
}

void rpFreeTableColumn(RPInstance* r, RPColumnInfo* col) {
  if (!r || !col) return;
  free_text(r, col->name);
  free_text(r, col->dbName);
  free_text(r, col->dbAlias);
  free_text(r, col->compute);
  free_text(r, col->initial);
  free_text(r, col->values);
  rpFreeCrosstabHeaders(r, col);
}

void rpFreeCrosstabHeaders(RPInstance* r, RPColumnInfo* col) {
  RPCrosstabHeaders* h = r ? rpCrosstabHeaders(col) : nullptr;
  if (!h) return;
  for (std::uint16_t k = 1; h->texts && k <= h->count; ++k) free_text(r, h->texts[k]);
  if (h->texts) kvstg_fee(r->storage, h->texts);
  kvstg_fee(r->storage, h);
  col->crosstabList = nullptr;
}

bool rpParseTableColumn(RPCompileContext* c, RPColumnInfo* column) {
  ParsedColumn p{};
  const bool ok = parse_column_group(c, p);
  free_text(c->instance, p.validation);
  free_text(c->instance, p.validationMsg);
  if (!ok) {
    rpFreeTableColumn(c->instance, &p.info);
    return false;
  }
  *column = p.info;
  return true;
}

std::int16_t rpParseTable(RPCompileContext* c) {
  RPInstance* r = c->instance;
  // A report has one data table.
  if (r->dataTable) return 1;
  TableParse p;
  auto fail = [&]() -> std::int16_t {
    for (ParsedColumn& pc : p.columns) free_parsed(r, pc);
    return 1;
  };
  while (sh_token* w = take_word(c)) {
    const std::uint16_t id = search(w->text, kTableWords);
    rpReleaseToken(c, w);
    if (id == RP_KEYWORD_NONE) return fail();
    std::int32_t index = 0;
    if (id == T_CROSSTABDATA && shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) {
      if (rpParseLong(c, &index) || !shtokenCheck(c->tokenizer, SHTOKEN_RPAREN)) return fail();
      if (index < 0 || index > kMaxCrosstabIndex) return fail();
    }
    if (!rpAcceptEquals(c)) return fail();
    Operation* op = nullptr;
    switch (id) {
      case T_DELETE_ARGUMENTS: case T_DELETE_METHOD: case T_DELETE_TYPE: case T_DELETE_WEBSERVICE:
        op = &p.operations[RP_METHOD_DELETE];
        break;
      case T_INSERT_ARGUMENTS: case T_INSERT_METHOD: case T_INSERT_TYPE: case T_INSERT_WEBSERVICE:
        op = &p.operations[RP_METHOD_INSERT];
        break;
      case T_UPDATE_ARGUMENTS: case T_UPDATE_METHOD: case T_UPDATE_TYPE: case T_UPDATE_WEBSERVICE:
        op = &p.operations[RP_METHOD_UPDATE];
        break;
      default:
        break;
    }
    bool ok = true;
    switch (id) {
      case T_ARGUMENTS:
        p.arguments.clear();
        p.argumentsGiven = true;
        ok = parse_arguments(c, p.arguments);
        break;
      case T_COLUMN:
      case T_WORKCOLUMN: {
        ParsedColumn pc{};
        ok = parse_column_group(c, pc);
        if (!ok || id == T_WORKCOLUMN) {
          free_parsed(r, pc);
          return fail();
        }
        p.columns.push_back(pc);
        p.columns.back().info.id = static_cast<std::int32_t>(p.columns.size());
        if (p.columns.size() > kMaxColumns) return fail();
        break;
      }
      case T_CROSSTABDATA: {
        char16_t* text = rpParseString(c);
        if (!text) return fail();
        if (p.crosstab.size() <= static_cast<std::size_t>(index)) p.crosstab.resize(index + 1, nullptr);
        free_text(r, p.crosstab[index]);
        p.crosstab[index] = text;
        break;
      }
      case T_DATA: {
        char16_t* text = rpParseString(c);
        ok = text != nullptr;
        free_text(r, text);
        break;
      }
      case T_DATA_STORAGE: {
        sh_token* word = take_word(c);
        if (word && equals_folded(word->text, u"memory")) {
          p.storageMode = RP_STORAGE_MEMORY;
        } else if (word && equals_folded(word->text, u"disk")) {
          p.storageMode = RP_STORAGE_DISK;
        } else {
          ok = false;
        }
        rpReleaseToken(c, word);
        break;
      }
      case T_DELETE_ARGUMENTS:
      case T_INSERT_ARGUMENTS:
      case T_UPDATE_ARGUMENTS:
        op->arguments.clear();
        op->argumentsGiven = true;
        ok = parse_mapping(c, op->arguments);
        break;
      case T_DELETE_METHOD:
      case T_INSERT_METHOD:
      case T_UPDATE_METHOD:
        ok = read_text(c, op->procedure);
        break;
      case T_DELETE_TYPE:
      case T_INSERT_TYPE:
      case T_UPDATE_TYPE:
        ok = parse_method_type(c, &op->type);
        op->typeGiven = true;
        break;
      case T_DELETE_WEBSERVICE:
      case T_INSERT_WEBSERVICE:
      case T_UPDATE_WEBSERVICE:
        parse_service(c, op->service);
        op->serviceGiven = true;
        break;
      case T_WEBSERVICE:
        parse_service(c, p.service);
        p.serviceGiven = true;
        break;
      case T_FILTER: ok = read_text(c, p.filter); break;
      case T_LANGUAGE: ok = read_text(c, p.language); break;
      case T_PROCEDURE: ok = read_text(c, p.procedure); break;
      case T_RETRIEVE: ok = read_text(c, p.retrieve); break;
      case T_SORT: ok = read_text(c, p.sort); break;
      case T_SORT_SEQUENCE: ok = read_text(c, p.sortSequence); break;
      case T_UPDATE: ok = read_text(c, p.updateTable); break;
      case T_RETRIEVE_ASNEEDED: ok = read_bool(c, &p.asNeeded); break;
      case T_UPDATEKEYINPLACE: ok = read_bool(c, &p.keyInPlace); break;
      case T_UNBOUND: {
        sh_token* value = shtoken(c->tokenizer, SHTOKEN_STRING);
        if (!value) value = take_word(c);
        ok = value != nullptr;
        rpReleaseToken(c, value);
        p.unbound = ok;
        break;
      }
      case T_UPDATEWHERE: {
        std::int32_t v = 0;
        // 0, 1 or 2; anything else is refused.
        ok = rpParseLong(c, &v) == 0 && v >= 0 && v <= 2;
        p.updateWhere = static_cast<std::int16_t>(v);
        break;
      }
      default:  // COLUMNS, GRIDCOLUMNS and the select words are not syntax
        ok = false;
        break;
    }
    if (!ok) return fail();
  }
  return build_table(c, p);
}

// ---------------------------------------------------------------- bind variables

char16_t* rpScanBindVariables(kvstg_context* storage, kvstg_pool* pool, const char16_t* text,
                              RPBindVariableList** variables) {
  if (variables) *variables = nullptr;
  std::u16string out;
  std::vector<std::u16string> found;
  const char16_t* p = text ? text : u"";
  // The stored text marks each variable with the marker character, so a
  // text that holds that character itself cannot be told apart from its
  // variables (it would take an argument's value in its place).
  if (std::u16string_view(p).find(RP_BIND_MARKER) != std::u16string_view::npos) return nullptr;
  while (*p) {
    const char16_t ch = *p;
    if (ch == u'/' && p[1] == u'*') {
      const char16_t* end = p + 2;
      while (*end && !(end[0] == u'*' && end[1] == u'/')) ++end;
      end = *end ? end + 2 : end;
      out.append(p, end);
      p = end;
    } else if (ch == u'-' && p[1] == u'-') {
      const char16_t* end = p + 2;
      while (*end && *end != u'\n') ++end;
      if (*end) ++end;
      out.append(p, end);
      p = end;
    } else if (ch == u'\'' || ch == u'"') {
      // A quoted text or identifier; a doubled quote stays inside.
      const char16_t* end = p + 1;
      while (*end) {
        if (*end == ch && end[1] == ch) {
          end += 2;
        } else if (*end == ch) {
          ++end;
          break;
        } else {
          ++end;
        }
      }
      out.append(p, end);
      p = end;
    } else if (ch == u':' && p[1] == u':') {
      out.append(p, p + 2);  // a cast
      p += 2;
    } else if (ch == u':' && is_variable_start(p[1])) {
      const char16_t* end = p + 1;
      while (*end && is_variable_char(*end)) ++end;
      found.emplace_back(p, end);
      out.push_back(RP_BIND_MARKER);
      p = end;
    } else {
      out.push_back(ch);
      ++p;
    }
  }
  if (out.size() >= 0x7FFFFFFF / sizeof(char16_t)) return nullptr;
  auto* copy = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((out.size() + 1) * sizeof(char16_t)), pool));
  if (!copy) return nullptr;
  Traits::copy(copy, out.c_str(), out.size() + 1);
  if (found.empty() || !variables) return copy;
  if (found.size() > 0xFFFF) {
    kvstg_fee(storage, copy);
    return nullptr;
  }
  auto* list = static_cast<RPBindVariableList*>(kvstg_alc(storage, sizeof(RPBindVariableList), pool));
  auto* entries = static_cast<RPBindVariable*>(
      kvstg_alc(storage, static_cast<std::uint32_t>(found.size() * sizeof(RPBindVariable)), pool));
  if (!list || !entries) {
    if (list) kvstg_fee(storage, list);
    if (entries) kvstg_fee(storage, entries);
    kvstg_fee(storage, copy);
    return nullptr;
  }
  list->count = 0;
  list->entries = entries;
  for (const std::u16string& v : found) {
    char16_t* name = kvstg_strdup(storage, v.c_str(), pool);
    if (!name) {
      for (std::uint16_t i = 0; i < list->count; ++i) kvstg_fee(storage, entries[i].text);
      kvstg_fee(storage, entries);
      kvstg_fee(storage, list);
      kvstg_fee(storage, copy);
      return nullptr;
    }
    entries[list->count++] = RPBindVariable{name, nullptr, 0};
  }
  *variables = list;
  return copy;
}

bool rpBindVariables(RPBindVariableList* variables, const RPArgumentList* arguments) {
  if (!variables || !variables->count) return true;
  if (!arguments || !arguments->count) return false;
  for (std::uint16_t i = 0; i < variables->count; ++i) {
    RPBindVariable& v = variables->entries[i];
    const char16_t* name = v.text && v.text[0] == u':' ? v.text + 1 : v.text;
    bool bound = false;
    for (std::uint16_t a = 0; a < arguments->count && !bound; ++a) {
      if (name && arguments->entries[a].name && equals_folded(name, arguments->entries[a].name)) {
        v.argument = a;
        bound = true;
      }
    }
    if (!bound) return false;
  }
  return true;
}

// ---------------------------------------------------------------- kept arguments

void tblFreeArgBlock(RPInstance* r, RPRetrieveArgs* a) {
  if (!r || !a) return;
  for (std::uint16_t i = 0; a->entries && i < a->count; ++i) {
    RPRetrieveArg& e = a->entries[i];
    if (!e.value) continue;
    if (e.count != RP_SINGLE_VALUE && e.count > 0) {
      void** elements = static_cast<void**>(e.value);
      for (std::uint16_t k = 0; k < e.count; ++k) {
        if (elements[k]) kvstg_fee(r->storage, elements[k]);
      }
    }
    kvstg_fee(r->storage, e.value);
  }
  if (a->entries) kvstg_fee(r->storage, a->entries);
  kvstg_fee(r->storage, a);
}
