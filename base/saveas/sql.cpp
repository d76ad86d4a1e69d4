// An SQL script that creates the table and inserts the rows.
//
// Table and column names that are not plain identifiers (letters, digits and
// '_', not beginning with a digit) or that are words of the statements'
// grammar are written as quoted identifiers with their quote characters
// doubled, so that no name can end the statement or change its meaning.
// Numbers are written with '.' before their fraction whatever the locale.
#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/heap/kvheap.h"
#include "base/saveas/saveas_internal.h"

namespace kvshared::saveas {
namespace {

struct SqlWriter {
  OS_FILETYPE base;
  std::uint32_t encoding;
};

SqlWriter* self(OS_FILETYPE* writer) { return reinterpret_cast<SqlWriter*>(writer); }

bool ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool ascii_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The words that SQL readers take for their grammar wherever they stand, so
// that a bare name of that spelling fails the statement (in any case of its
// letters); sorted. Other keywords stay bare: readers take them as names
// where a name is expected, and plain names' scripts stay as they were.
constexpr std::string_view kGrammarWords[] = {
    "add",      "all",     "alter",  "and",         "as",         "autoincrement", "between",    "case",
    "check",    "collate", "commit", "constraint",  "create",     "default",       "deferrable", "delete",
    "distinct", "drop",    "else",   "escape",      "except",     "exists",        "foreign",    "from",
    "group",    "having",  "if",     "in",          "index",      "insert",        "intersect",  "into",
    "is",       "isnull",  "join",   "limit",       "not",        "nothing",       "notnull",    "null",
    "on",       "or",      "order",  "primary",     "references", "returning",     "select",     "set",
    "table",    "then",    "to",     "transaction", "union",      "unique",        "update",     "using",
    "values",   "when",    "where"};

bool grammar_word(std::u16string_view name) {
  if (name.size() > 16) return false;
  std::string lower;
  for (char16_t c : name) lower.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c));
  return std::binary_search(std::begin(kGrammarWords), std::end(kGrammarWords), std::string_view(lower));
}

bool plain_identifier(std::u16string_view name) {
  if (name.empty() || ascii_digit(name[0])) return false;
  for (char16_t c : name)
    if (!ascii_letter(c) && !ascii_digit(c) && c != u'_') return false;
  return !grammar_word(name);
}

void identifier(std::u16string* out, std::u16string_view name) {
  if (plain_identifier(name)) {
    out->append(name);
    return;
  }
  out->push_back(u'"');
  for (char16_t c : name) {
    out->push_back(c);
    if (c == u'"') out->push_back(u'"');
  }
  out->push_back(u'"');
}

OS_SAVE* sql_begin(OS_FILETYPE* writer, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                   std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  self(writer)->encoding = encoding;
  OS_SAVE* save = osSaveBegin32(context, pool, fileName, rowCount, columnCount, flags, encoding);
  if (!save) return nullptr;
  std::u16string text = u"CREATE TABLE ";
  identifier(&text, save->tableName);
  text.append(u" (");
  if (!write_text(save, encoding, text)) return fail_begin(save);
  return save;
}

std::int32_t sql_column(OS_FILETYPE* writer, OS_SAVE* save, const char16_t* name, std::int32_t width,
                        std::int32_t kind) {
  const auto k = static_cast<std::uint8_t>(kind);
  if (!store_column(save, name, width, k)) return 0;
  std::u16string text = u"\r\n\t";
  identifier(&text, view(name));
  switch (k) {
    case OS_SAVE_TEXT: text.append(u" char(" + to_u16(std::to_string(width)) + u")"); break;
    case OS_SAVE_NUMBER: text.append(u" float"); break;
    case OS_SAVE_DATETIME: text.append(u" datetime"); break;
    case OS_SAVE_DATE: text.append(u" date"); break;
    case OS_SAVE_TIME: text.append(u" time"); break;
    case OS_SAVE_DECIMAL: text.append(u" decimal(16, " + to_u16(std::to_string(width)) + u")"); break;
    default: break;
  }
  text.append(next_column(save, false) ? u");" : u",");
  return write_text(save, self(writer)->encoding, text) ? 1 : 0;
}

std::int32_t sql_value(OS_FILETYPE* writer, OS_SAVE* save, const void* value) {
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  if (!number_writable(col->kind, value)) {
    next_value(save);
    return 0;
  }
  std::u16string text;
  if (save->columnIndex == 0) {
    text = u"\r\nINSERT INTO ";
    identifier(&text, save->tableName);
    text.append(u" VALUES (\r\n\t");
  } else {
    text = u",\r\n\t";
  }
  if (!value) {
    text.append(u"NULL");
  } else {
    switch (col->kind) {
      case OS_SAVE_TEXT:
        text.push_back(u'\'');
        for (const char16_t* p = static_cast<const char16_t*>(value); *p; ++p) {
          text.push_back(*p);
          if (*p == u'\'') text.push_back(u'\'');
        }
        text.push_back(u'\'');
        break;
      case OS_SAVE_NUMBER: text.append(format_number(save, static_cast<const double*>(value), 30, true)); break;
      case OS_SAVE_DECIMAL: text.append(format_decimal(save, static_cast<const SHDEC*>(value), 30, true)); break;
      case OS_SAVE_DATETIME:
      case OS_SAVE_DATE:
      case OS_SAVE_TIME: text.append(static_cast<const char16_t*>(value)); break;  // the caller's literal
      default: break;
    }
  }
  if (save->columnIndex + 1 >= save->columnCount) text.append(u");");
  const bool ok = write_text(save, self(writer)->encoding, text);
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t sql_end(OS_FILETYPE* writer, OS_SAVE* save) {
  const std::uint32_t encoding = self(writer)->encoding;
  std::int32_t result = 0;
  if (write_text(save, encoding, u"\r\n")) {
    result = osFileClose32(&save->output.file, 1, encoding) ? 1 : 0;
  } else {
    osFileClose32(&save->output.file, 0, encoding);
  }
  osSaveEnd(save);
  return result;
}

const OS_FILETYPE_OPS kSqlOps = {sql_begin, sql_column, sql_value, sql_end};

}  // namespace

OS_FILETYPE* new_sql_writer() {
  auto* w = static_cast<SqlWriter*>(KvHeap_malloc(sizeof(SqlWriter)));
  if (!w) return nullptr;
  w->base.ops = &kSqlOps;
  w->encoding = 0;
  return &w->base;
}

}  // namespace kvshared::saveas
