#include "engine/data/retrieve/rpstatement.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/util/rpqueryrewrite.h"
#include "platform/ui/msgbox.h"

namespace {

using Traits = std::char_traits<char16_t>;

constexpr std::int32_t kAttrBindRule = 392;
constexpr std::int32_t kAttrCommentOption = 394;
constexpr std::size_t kParmNameMax = 127;

std::u16string ascii(const char* s, std::size_t n) { return std::u16string(s, s + n); }

bool starts_folded(const char16_t* text, const char16_t* word) {
  for (; *word; ++text, ++word) {
    char16_t a = *text, b = *word;
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}

void show_error(RPInstance* r, const char16_t* text) {
  if (!text || (r->optionFlags & RP_OPTION_NOUSERPROMPT)) return;
  char16_t* title = r->messageTitle ? nullptr : rpLoadMessage(r->storage, nullptr, RP_MSG_ERROR_TITLE);
  kvp::usr::message_box(nullptr, text, r->messageTitle ? r->messageTitle : title ? title : u"Rowpane Error",
                        kvp::MB_TASKMODAL | kvp::MB_ICONEXCLAMATION | kvp::MB_OK);
  if (title) kvstg_fee(r->storage, title);
}

std::uint32_t value_size(std::uint8_t type) {
  switch (type) {
    case RP_ARGTYPE_NUMBER: return sizeof(double);
    case RP_ARGTYPE_DATETIME:
    case RP_ARGTYPE_DATE:
    case RP_ARGTYPE_TIME: return sizeof(SHTime);
    case RP_ARGTYPE_DECIMAL: return sizeof(SHDEC);
    default: return 0;
  }
}

// A copy of one value in the instance's pool; a decimal for a number
// argument becomes a number.
void* copy_value(RPInstance* r, std::uint8_t given, std::uint16_t defined, const void* v) {
  if (!v) return nullptr;
  if (given == RP_ARGTYPE_STRING) return kvstg_strdup(r->storage, static_cast<const char16_t*>(v), r->pool);
  if (given == RP_ARGTYPE_DECIMAL && defined != RP_ARGTYPE_DECIMAL) {
    auto* d = static_cast<double*>(kvstg_alc(r->storage, sizeof(double), r->pool));
    if (d) shDecToDouble(d, static_cast<const SHDEC*>(v));
    return d;
  }
  const std::uint32_t n = value_size(given);
  if (!n) return nullptr;
  void* out = kvstg_alc(r->storage, n, r->pool);
  if (out) std::memcpy(out, v, n);
  return out;
}

// ---------------------------------------------------------------- literals

// Numbers are written locale-independent, in the shortest form that reads
// back the same; beyond the 32-bit range in exponent form.
std::u16string number_text(double v) {
  char buf[64];
  const auto res = std::fabs(v) > 2147483647.0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                                                : std::to_chars(buf, buf + sizeof buf, v);
  return ascii(buf, static_cast<std::size_t>(res.ptr - buf));
}

std::u16string decimal_text(const SHDEC& d) {
  char16_t text[SHDEC_TEXT_SIZE + 2] = {};
  shDecToAscii(text, &d);
  return text;
}

// Drops trailing blanks of the buffer and answers how many were dropped.
std::size_t trim_blanks(std::u16string& s) {
  std::size_t n = 0;
  while (!s.empty() && s.back() == u' ') {
    s.pop_back();
    ++n;
  }
  return n;
}

// A NULL compared by "=" becomes IS NULL, by "<>" or "!=" IS NOT NULL, with
// or without blanks around the operator; any other NULL stays NULL.
void write_null(std::u16string& out, bool comparable) {
  if (comparable) {
    std::u16string probe = out;
    trim_blanks(probe);
    const std::size_t n = probe.size();
    bool notEqual = n >= 2 && ((probe[n - 2] == u'<' && probe[n - 1] == u'>') || (probe[n - 2] == u'!' && probe[n - 1] == u'='));
    bool equal = !notEqual && n >= 1 && probe[n - 1] == u'=' &&
                 !(n >= 2 && (probe[n - 2] == u'<' || probe[n - 2] == u'>' || probe[n - 2] == u'!' || probe[n - 2] == u'='));
    if (equal || notEqual) {
      probe.resize(n - (notEqual ? 2 : 1));
      trim_blanks(probe);
      out = probe + (notEqual ? u" IS NOT NULL" : u" IS NULL");
      return;
    }
  }
  out += u"NULL";
}

struct Builder {
  Builder(RPInstance* r, KvDbRequest* block, std::int32_t bindMode) : r(r), block(block), bindMode(bindMode) {}
  RPInstance* r;
  KvDbRequest* block;
  std::int32_t bindMode;
  bool procedure = false;
  std::u16string out;
  shlist* parms = nullptr;
  std::int32_t bound = 0;

  void literal(std::uint8_t type, const void* v, bool comparable) {
    if (!v) {
      write_null(out, comparable);
      return;
    }
    switch (type) {
      case RP_ARGTYPE_STRING: {
        out += u'\'';
        for (const char16_t* p = static_cast<const char16_t*>(v); *p; ++p) {
          if (*p == u'\'') out += u'\'';
          out += *p;
        }
        out += u'\'';
        break;
      }
      case RP_ARGTYPE_NUMBER: out += number_text(*static_cast<const double*>(v)); break;
      case RP_ARGTYPE_DECIMAL: out += decimal_text(*static_cast<const SHDEC*>(v)); break;
      case RP_ARGTYPE_DATETIME:
      case RP_ARGTYPE_DATE:
      case RP_ARGTYPE_TIME: {
        if (!block) break;  // no date literal without the database's syntax
        SHTime t = *static_cast<const SHTime*>(v);
        if (type == RP_ARGTYPE_DATE) t.hour = SHTIME_NO_TIME;
        if (type == RP_ARGTYPE_TIME) t.year = SHTIME_NO_DATE;
        char16_t text[128] = {};
        if (DBI_DateString(block, &t, text, 128) == 0) out += text;
        break;
      }
      default: break;
    }
  }

  // A bound parameter for a single value; false when it is written as a
  // literal instead (a NULL without the generate-equals-null setting).
  bool bind(const RPArgument& def, const RPRetrieveArg& a) {
    if (!block) return false;
    if (!a.value && !block->equalsNull) return false;
    auto* p = static_cast<RTDB_INPUT_PARM*>(kvstg_alc(block->storage, sizeof(RTDB_INPUT_PARM), block->pool));
    if (!p) return false;
    std::memset(p, 0, sizeof *p);
    p->name[0] = u':';
    const char16_t* name = def.name ? def.name : u"";
    std::size_t n = Traits::length(name);
    if (n > kParmNameMax) n = kParmNameMax;
    Traits::copy(p->name + 1, name, n);
    p->name[n + 1] = 0;
    p->length = a.value ? 0 : -1;
    switch (a.type) {
      case RP_ARGTYPE_STRING: p->type = KVDB_TYPE_TEXT; break;
      case RP_ARGTYPE_NUMBER: p->type = KVDB_TYPE_DOUBLE; break;
      case RP_ARGTYPE_DECIMAL: p->type = KVDB_TYPE_DECIMAL; break;
      case RP_ARGTYPE_DATE: p->type = KVDB_TYPE_DATE; break;
      case RP_ARGTYPE_TIME: p->type = KVDB_TYPE_TIME; break;
      default: p->type = KVDB_TYPE_DATETIME; break;
    }
    if (a.value) {
      if (a.type == RP_ARGTYPE_STRING) {
        p->value = kvstg_strdup(block->storage, static_cast<const char16_t*>(a.value), block->pool);
        p->length = p->length2 = static_cast<std::int32_t>(Traits::length(static_cast<const char16_t*>(a.value)));
      } else {
        const std::uint32_t size = a.type == RP_ARGTYPE_NUMBER ? 8 : 80;
        p->value = kvstg_alc(block->storage, size, block->pool);
        if (p->value) {
          std::memset(p->value, 0, size);
          std::memcpy(p->value, a.value, value_size(a.type));
        }
        if (size == 80) p->bufferSize = 80;
        if (a.type == RP_ARGTYPE_DECIMAL) p->scale = static_cast<const SHDEC*>(a.value)->scale & 0x1F;
      }
      if (!p->value) {
        kvstg_fee(block->storage, p);
        return false;
      }
    }
    if (!parms) parms = shlist_new(block->storage, block->pool);
    if (!parms || !shlist_insert(parms, p)) {
      if (p->value) kvstg_fee(block->storage, p->value);
      kvstg_fee(block->storage, p);
      return false;
    }
    ++bound;
    if (bindMode == 2) {
      out += u'?';
    } else if (bindMode == 1) {
      out += u':';
      out += name;
    } else {
      char buf[16];
      auto res = std::to_chars(buf, buf + sizeof buf, bound);
      out += u"@Parm" + ascii(buf, static_cast<std::size_t>(res.ptr - buf));
    }
    return true;
  }
};

char16_t* to_pool(RPInstance* r, const std::u16string& s) { return kvstg_strdup(r->storage, s.c_str(), r->pool); }

}  // namespace

// ---------------------------------------------------------------- arguments

std::int32_t tblSetRetrieveArgs(RPInstance* r, RPRetrieveArgs* given) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !given || !t->arguments || !t->arguments->count) return 1;
  const RPArgumentList* defined = t->arguments;
  auto fail = [&](RPRetrieveArgs* made, char16_t* text) {
    tblFreeArgBlock(r, made);
    show_error(r, text);
    if (text) kvstg_fee(r->storage, text);
    return 0;
  };
  if (given->count < defined->count)
    return fail(nullptr, rpLoadMessage(r->storage, nullptr, RP_MSG_RETRIEVE_ARGUMENTS, static_cast<int>(defined->count),
                                       static_cast<int>(given->count)));
  if (given->count > defined->count) given->count = defined->count;

  auto* made = static_cast<RPRetrieveArgs*>(kvstg_alc(r->storage, sizeof(RPRetrieveArgs), r->pool));
  if (!made) return 0;
  made->count = 0;
  made->entries = static_cast<RPRetrieveArg*>(kvstg_alc(r->storage, sizeof(RPRetrieveArg) * given->count, r->pool));
  if (!made->entries) return fail(made, nullptr);
  std::memset(made->entries, 0, sizeof(RPRetrieveArg) * given->count);
  made->count = given->count;
  for (std::uint16_t i = 0; i < given->count; ++i) {
    const RPRetrieveArg& g = given->entries[i];
    const RPArgument& d = defined->entries[i];
    RPRetrieveArg& m = made->entries[i];
    const bool isList = g.count != RP_SINGLE_VALUE;
    const bool typeOk = g.type == d.type || (g.type == RP_ARGTYPE_DECIMAL && d.type == RP_ARGTYPE_NUMBER);
    if (!typeOk || isList != (d.isList != 0) || (g.type != RP_ARGTYPE_STRING && !value_size(g.type)))
      return fail(made, rpLoadMessage(r->storage, nullptr, RP_MSG_ARGUMENT_TYPE, static_cast<int>(i + 1)));
    m.type = g.type == RP_ARGTYPE_DECIMAL && d.type != RP_ARGTYPE_DECIMAL ? RP_ARGTYPE_NUMBER : g.type;
    m.count = g.count;
    if (!g.value) continue;
    if (!isList) {
      m.value = copy_value(r, g.type, d.type, g.value);
      if (!m.value) return fail(made, nullptr);
      continue;
    }
    auto** elements = static_cast<void**>(kvstg_alc(r->storage, sizeof(void*) * (g.count + 1u), r->pool));
    if (!elements) return fail(made, nullptr);
    std::memset(elements, 0, sizeof(void*) * (g.count + 1u));
    m.value = elements;
    const auto* source = static_cast<void* const*>(g.value);
    for (std::uint16_t k = 0; k < g.count; ++k) {
      if (source[k] && !(elements[k] = copy_value(r, g.type, d.type, source[k]))) return fail(made, nullptr);
    }
  }
  tblFreeArgBlock(r, static_cast<RPRetrieveArgs*>(t->lastArguments));
  t->lastArguments = made;
  return 1;
}

// ---------------------------------------------------------------- select lists

void tblFindSelectLists(KvDbRequest* block, const char16_t* statement, RPSelectRanges* ranges) {
  ranges->count = 0;
  if (!statement) return;
  std::int32_t start = 0;
  while (ranges->count < 256) {
    const char16_t* found = nullptr;
    std::int32_t position = -1;
    if (!DBI_LookForKeyWord(block, u"FROM", statement + start, &found, &position, 0) || position < 0) return;
    ranges->range[ranges->count][0] = start;
    ranges->range[ranges->count][1] = start + position - 1;
    ++ranges->count;
    const std::int32_t from = start + position;
    if (!DBI_LookForKeyWord(block, u"SELECT", statement + from, &found, &position, 0) || position < 0) return;
    start = from + position;
  }
}

std::int32_t tblInSelectList(std::int32_t position, const RPSelectRanges* ranges) {
  for (std::int32_t i = 0; i < ranges->count; ++i) {
    if (position >= ranges->range[i][0] && position <= ranges->range[i][1]) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- statements

std::int32_t tblBuildRetrieveStatement(RPInstance* r, const char16_t* text, RPRetrieveArgs* arguments,
                                       KvDbRequest* block, std::int32_t bindMode, shlist** parameters,
                                       char16_t** statement) {
  if (parameters) *parameters = nullptr;
  *statement = nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !text) return RP_STATEMENT_BAD_SELECT;
  std::u16string source(text);
  // Query-mode criteria and sort, while the report holds them.
  std::u16string criteria, sort;
  if (rpDataServices().QueryTexts(r, &criteria, &sort)) {
    source = rpSqlAddOrderBy(block, rpSqlAddWhere(block, source, criteria), sort);
    text = source.c_str();
  }
  // The engine's select syntax becomes the database's SQL.
  if (starts_folded(text, u"kvselect")) {
    char16_t* sql = nullptr;
    if (DBI_KVToSQL(text, r->storage, r->pool, block, &sql) != 0 || !sql) return RP_STATEMENT_BAD_SELECT;
    source = sql;
    kvstg_fee(r->storage, sql);
  }
  for (char16_t& c : source) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  const RPBindVariableList* variables = t->bindVariables;
  if (!variables || !variables->count) {
    *statement = to_pool(r, source);
    return *statement ? RP_STATEMENT_OK : RP_STATEMENT_BAD_SELECT;
  }
  if (!arguments) return RP_STATEMENT_NO_ARGUMENTS;  // no prompt on this system

  Builder b(r, block, bindMode);
  std::size_t lead = 0;
  while (lead < source.size() && (source[lead] == u' ' || (source[lead] >= u'0' && source[lead] <= u'9'))) ++lead;
  const char16_t* rest = source.c_str() + lead;
  b.procedure = starts_folded(rest, u"exec ") || starts_folded(rest, u"execute ") || starts_folded(rest, u"use proc ");

  if (block) {
    block->opCode = kAttrBindRule;
    const auto rule = static_cast<std::int16_t>(DBI_AttrInfo(block));
    block->answer = 0;
    if (rule == 1 && b.bindMode != RP_BIND_LITERALS) {
      for (std::uint16_t i = 0; i < arguments->count; ++i) {
        if (arguments->entries[i].count != RP_SINGLE_VALUE) b.bindMode = RP_BIND_LITERALS;
      }
    }
  } else {
    b.bindMode = RP_BIND_LITERALS;
  }

  RPSelectRanges ranges{};
  if (!b.procedure) tblFindSelectLists(block, source.c_str(), &ranges);
  std::uint16_t next = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char16_t c = source[i];
    if (c != RP_BIND_MARKER || next >= variables->count) {
      b.out += c;
      continue;
    }
    const std::uint16_t index = variables->entries[next++].argument;
    if (index >= arguments->count || !t->arguments || index >= t->arguments->count) {
      b.out += u"NULL";
      continue;
    }
    const RPRetrieveArg& a = arguments->entries[index];
    const RPArgument& def = t->arguments->entries[index];
    const bool inSelect = tblInSelectList(static_cast<std::int32_t>(i), &ranges) != 0;
    const bool single = a.count == RP_SINGLE_VALUE;
    if (single && (b.bindMode == 1 || (b.bindMode != RP_BIND_LITERALS && !inSelect)) && b.bind(def, a)) continue;
    const bool comparable = !b.procedure && !inSelect && !(single && block && block->equalsNull);
    if (single) {
      b.literal(a.type, a.value, comparable);
    } else {
      const auto* elements = static_cast<void* const*>(a.value);
      for (std::uint16_t k = 0; k < a.count; ++k) {
        if (k) b.out += u',';
        b.literal(a.type, elements ? elements[k] : nullptr, false);
      }
    }
  }
  *statement = to_pool(r, b.out);
  if (parameters) {
    *parameters = b.parms;
  } else if (b.parms) {
    DBI_ReleaseInputParms(block, b.parms);
  }
  return *statement ? RP_STATEMENT_OK : RP_STATEMENT_BAD_SELECT;
}

std::int32_t tblPrepareRetrieveText(RPDataTable* t, char16_t** statement, RPRetrieveArgs* arguments,
                                    KvDbRequest* block, std::int32_t bindMode, shlist** parameters) {
  *statement = nullptr;
  if (!t || !t->owner || !t->retrieveText) return RP_STATEMENT_BAD_SELECT;
  const char16_t* text = t->retrieveText;
  std::u16string plain;
  if (!starts_folded(text, u"kvselect")) {
    std::int32_t option = 0;
    if (block) {
      block->opCode = kAttrCommentOption;
      option = static_cast<std::int32_t>(DBI_AttrInfo(block));
    }
    const std::size_t n = Traits::length(text);
    std::vector<char16_t> out(n + 1, 0);
    if (SQLST_RemoveComments(text, out.data(), static_cast<std::int32_t>(n + 1), option) == 1 && out[0] &&
        Traits::length(out.data()) <= n)
      plain.assign(out.data());
  }
  return tblBuildRetrieveStatement(t->owner, plain.empty() ? text : plain.c_str(), arguments, block, bindMode,
                                   parameters, statement);
}
