// Definition syntax of a new report over the result of a SELECT (or a
// procedure call) that the database describes: the table section with its
// update decision, and the per-style layouts over the described columns
// with the attributes the catalog keeps for them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/dbi/dbi.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/source/rpgenname.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/styles/syntaxgen/rpdefaultargs.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

constexpr std::int32_t kMaxColumns = 1000;

void ascii(RPSyntaxGenContext* g, const char* text) { rpSynAppendAscii(g, text); }

void set_error(RPSyntaxGenContext* g, const char16_t* message) {
  if (!g->error) return;
  std::size_t n = 0;
  for (; message && message[n] && n < 255; ++n) g->error[n] = message[n];
  g->error[n] = 0;
}

void message(RPSyntaxGenContext* g, std::int32_t id, const char16_t* a = nullptr, const char16_t* b = nullptr) {
  char16_t* text = rpLoadMessage(g->storage, g->pool, id, a, b);
  set_error(g, text);
  if (text) kvstg_fee(g->storage, text);
}

bool starts_with(const char16_t* text, const char* word) {
  for (std::size_t i = 0; word[i]; ++i) {
    if (!text[i] || kvstg_ansitolower(text[i]) != static_cast<char16_t>(word[i])) return false;
  }
  return true;
}

bool is_procedure(const char16_t* text) {
  return text && (starts_with(text, "execute") || starts_with(text, "exec ") || (text[0] >= u'0' && text[0] <= u'9'));
}

std::int32_t count_of(const RPSyntaxGenContext* g) { return g->columnCount; }
KvDbColumnDesc* col(const RPSyntaxGenContext* g, std::int32_t i) { return g->sqlColumns[i]; }

bool is_text_type(std::int32_t t) { return t == 1 || t == 2 || t == 14; }

// Binary data travels as hexadecimal text in a character column.
bool is_binary(const KvDbColumnDesc* c) {
  return is_text_type(c->type) && (c->binaryKind == -2 || c->binaryKind == -3 || c->binaryKind == -4);
}

bool is_numeric(std::int32_t t) {
  switch (t) {
    case 3: case 4: case 5: case 6: case 11: case 16: case 17: case 19: case 20: case 21: case 22: case 23: case 25:
      return true;
    default: return false;
  }
}

bool is_computed(const KvDbColumnDesc* c) { return c->isExpression != 0; }

std::u16string after_last_point(const KvDbColumnDesc* c) {
  std::u16string name = c->name ? c->name : u"";
  if (is_computed(c)) return name;
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(dot + 1);
}

// A catalog text with its ~r, ~n and ~~ turned into characters.
std::u16string control_chars(RPSyntaxGenContext* g, const char16_t* text) {
  char16_t* out = nullptr;
  if (!g->transaction || DBI_Text2CtrlChars(g->transaction, text, &out) != 0 || !out) return text;
  std::u16string s(out);
  kvstg_fee(g->transaction->storage, out);
  return s;
}

// Request 378: whether binary columns may stand in the WHERE clause of updates.
bool binary_in_where(RPSyntaxGenContext* g) {
  if (!g->transaction) return false;
  g->transaction->opCode = 378;
  return DBI_AttrInfo(g->transaction) != 0;
}

char16_t* gen_name(RPSyntaxGenContext* g, const KvDbColumnDesc* c, std::int32_t number) {
  return rpGenTableName(g->storage, g->pool, 0, -1, 1, c, g->tableCount, 0, number);
}

const char* type_text(const KvDbColumnDesc* c, char* buffer, std::size_t size) {
  switch (c->type) {
    case 1: case 2: case 14: std::snprintf(buffer, size, "char(%d)", c->length - 1); return buffer;
    case 4: case 17: case 23: case 25: std::snprintf(buffer, size, "decimal(%d)", c->scale); return buffer;
    case 21: return "real";
    case 5: case 6: case 11: case 22: return "long";
    case 19: case 20: return "ulong";
    case 3: case 16: return "number";
    case 7: return "date";
    case 8: return "time";
    case 9: return "datetime";
    case 18: return "timestamp";
    default: return nullptr;
  }
}

// The working text of a statement: painter form turned into SQL, comments
// dropped, line breaks after the first character made blanks.
char16_t* working_text(RPSyntaxGenContext* g, const char16_t* statement) {
  KvDbRequest* b = g->transaction;
  char16_t* work = nullptr;
  if (starts_with(statement, "kvselect")) {
    if (DBI_KVToSQL(statement, g->storage, g->pool, b, &work) != 0 || !work) return nullptr;
  } else {
    work = kvstg_strdup(g->storage, statement, g->pool);
    if (!work) return nullptr;
    const std::size_t length = std::char_traits<char16_t>::length(work);
    if (length >= 2 && length <= static_cast<std::size_t>(KVDB_COMMENTS_MAX)) {
      std::vector<char16_t> out(length + 1);
      if (SQLST_RemoveComments(work, out.data(), static_cast<std::int32_t>(out.size()), 1) == 1 && out[0] &&
          std::char_traits<char16_t>::length(out.data()) <= length) {
        std::memcpy(work, out.data(), (std::char_traits<char16_t>::length(out.data()) + 1) * sizeof(char16_t));
      }
    }
  }
  for (char16_t* p = work + (work[0] ? 1 : 0); *p; ++p) {
    if (*p == u'\r' || *p == u'\n') *p = u' ';
  }
  return work;
}

bool database_failed(KvDbRequest* b, std::int32_t rc) { return rc != 0 || b->status != 0; }

void database_message(RPSyntaxGenContext* g, const char16_t* work) {
  message(g, 58, g->transaction->message, work ? work : u"");
}

// Prepares and describes the statement; false with the message written.
bool describe(RPSyntaxGenContext* g, char16_t* work) {
  KvDbRequest* b = g->transaction;
  std::int16_t status = 0;
  char16_t* defaulted = rpDefaultArgs(g->storage, work, b, g->args, &status);
  if (!defaulted) {
    message(g, 68);
    return false;
  }
  g->procedure = is_procedure(defaulted);
  const std::int32_t rc = g->procedure ? tblPrepareProcedure(b, defaulted) : DBI_Prepare(b, defaulted, 0);
  rpDefaultArgsFree(g->storage, defaulted);
  if (database_failed(b, rc)) {
    database_message(g, work);
    return false;
  }
  shlist* columns = nullptr;
  if (database_failed(b, DBI_Describe(b, 0, &columns))) {
    database_message(g, work);
    return false;
  }
  if (!g->procedure && database_failed(b, DBI_DescribeExtra(b, work, &columns))) {
    // the catalog's attributes are a help, not a need
    b->status = 0;
    b->sqlCode = 0;
    b->message[0] = 0;
  }
  return true;
}

bool collect_columns(RPSyntaxGenContext* g) {
  shlist* list = g->transaction ? g->transaction->columns : nullptr;
  const std::int32_t n = list ? shlist_get_count(list) : 0;
  if (n > kMaxColumns) {
    message(g, 92, u"1000");
    return false;
  }
  g->columnCount = n;
  g->sqlColumns = static_cast<KvDbColumnDesc**>(
      kvstg_alc(g->storage, static_cast<std::uint32_t>(sizeof(KvDbColumnDesc*) * (n > 0 ? n : 1)), g->pool));
  if (!g->sqlColumns) return false;
  std::int32_t i = 0;
  for (void* e = list ? shlist_get_first(list) : nullptr; e && i < n; e = shlist_get_next(list)) {
    g->sqlColumns[i++] = static_cast<KvDbColumnDesc*>(e);
  }
  g->columnCount = i;
  // The interface names the table of every column it read from one; where
  // it does, a column without a table is an expression.
  bool tables = false;
  for (std::int32_t k = 0; k < i; ++k) tables = tables || g->sqlColumns[k]->table[0];
  for (std::int32_t k = 0; tables && !g->procedure && k < i; ++k) {
    if (!g->sqlColumns[k]->table[0]) g->sqlColumns[k]->isExpression = 1;
  }
  return true;
}

bool same_text(const std::u16string& a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (kvstg_ansitolower(a[i]) != kvstg_ansitolower(b[i])) return false;
  }
  return i == a.size() && !b[i];
}

// Whether the report may update its one table, and the table's name for the
// update clause; sets the key flags.
bool decide_update(RPSyntaxGenContext* g, const char16_t* work, std::vector<bool>& keys, std::u16string* table) {
  KvDbRequest* b = g->transaction;
  bool updatable = !g->reportOnly && g->statement != nullptr;
  if (g->procedure || !work) return false;
  shlist* items = nullptr;
  std::int32_t tables = 0;
  std::u16string name, owner;
  if (DBI_ParseFrom(b, work, &items, &tables) == 0 && items) {
    if (tables == 1) {
      auto* item = static_cast<KvDbFromItem*>(shlist_get_first(items));
      if (item) {
        name = item->table;
        owner = item->owner;
      }
    }
  }
  if (items) DBI_FreePrepList(b, items);
  g->tableCount = std::max<std::int32_t>(tables, 1);
  if (tables != 1 || g->style == 6 || name.empty()) updatable = false;
  if (!updatable) return false;
  for (std::int32_t i = 0; i < count_of(g); ++i) {
    if (is_computed(col(g, i))) return false;
  }
  char16_t* keyList = nullptr;
  if (DBI_UniqueKey(b, name.c_str(), owner.empty() ? nullptr : owner.c_str(), &keyList) != 0 || !keyList) {
    b->status = 0;
    b->message[0] = 0;
    if (keyList) DBI_FreeMem(b, keyList);
    return false;
  }
  const std::u16string user = b->logId ? b->logId : u"";
  *table = !owner.empty() && owner != user ? owner + u"." + name : name;
  for (const char16_t* k = keyList; *k && updatable; k += std::char_traits<char16_t>::length(k) + 1) {
    bool matched = false;
    for (std::int32_t i = 0; i < count_of(g); ++i) {
      if (!same_text(after_last_point(col(g, i)), k)) continue;
      matched = true;
      if (col(g, i)->type == 18) {
        updatable = false;
      } else {
        keys[i] = true;
      }
      break;
    }
    if (!matched) updatable = false;
  }
  DBI_FreeMem(b, keyList);
  return updatable;
}

void write_dbname(RPSyntaxGenContext* g, const KvDbColumnDesc* c, std::int32_t number) {
  std::u16string dbname;
  char generated[32];
  if (is_computed(c)) {
    std::snprintf(generated, sizeof generated, "compute_%4.4d", number);
    dbname.assign(generated, generated + std::strlen(generated));
  } else if (!c->name || !*c->name) {
    std::snprintf(generated, sizeof generated, "column_%4.4d", number);
    dbname.assign(generated, generated + std::strlen(generated));
  } else {
    if (c->qualifier && *c->qualifier) dbname = std::u16string(c->qualifier) + u".";
    dbname += after_last_point(c);
  }
  ascii(g, " dbname=");
  rpSynAppendQuoted(g, dbname.c_str());
  ascii(g, ")");
}

void write_binary_validation(RPSyntaxGenContext* g) {
  ascii(g,
        " validation=\"isnull(gettext()) or len(gettext()) = 0 or (match(gettext(), ~\"^0[xX][0-9a-fA-F]+"
        "[0-9a-fA-F]+$~\") and mod(len(gettext()), 2) = 0)\" validationmsg=\"'Item ~~'' +  gettext()  + '~~' must "
        "be binary hexadecimal data.'\"");
}

// ---- layouts

std::int32_t column_height(RPSyntaxGenContext* g, const KvDbColumnDesc* c, bool displayHeights = true) {
  if (displayHeights && c->displayHeight > 0) {
    return rpSynPixelsToUnitsY(g, c->displayHeight * g->screenHeight * 2 / 128);
  }
  return rpSynPixelsToUnitsY(g, g->columnFont.lineHeight + 3);
}

std::int32_t default_height(RPSyntaxGenContext* g) { return rpSynPixelsToUnitsY(g, g->columnFont.lineHeight + 3); }

bool heading_from_catalog(RPSyntaxGenContext* g, const KvDbColumnDesc* c, bool tabular) {
  return c->heading && *c->heading && !(tabular && g->queryMode);
}

std::u16string heading_of(RPSyntaxGenContext* g, const KvDbColumnDesc* c, bool tabular) {
  if (heading_from_catalog(g, c, tabular)) return control_chars(g, c->heading);
  std::u16string s;
  if (g->tableCount >= 2 && c->table[0]) s = std::u16string(c->table) + u"\r\n";
  return rpSynWordCap(s + after_last_point(c));
}

std::int32_t heading_lines(RPSyntaxGenContext* g, const KvDbColumnDesc* c, bool tabular) {
  if (!heading_from_catalog(g, c, tabular)) return g->tableCount > 1 ? 2 : 1;
  const std::u16string h = control_chars(g, c->heading);
  return 1 + static_cast<std::int32_t>(std::count(h.begin(), h.end(), u'\n'));
}

std::int32_t numeric_alignment(const KvDbColumnDesc* c) { return c->alignment == 25 ? 2 : c->alignment == 24 ? 1 : 0; }

std::int32_t text_alignment(RPSyntaxGenContext* g, const KvDbColumnDesc* c) {
  switch (c->headingAlignment) {
    case 23: return 0;
    case 24: return 1;
    case 25: return 2;
    default: return g->textAlignment;
  }
}

// The header text's alignment stands in for the option's while it is written.
void write_text_attrs(RPSyntaxGenContext* g, const KvDbColumnDesc* c) {
  const std::int32_t kept = g->textAlignment;
  g->textAlignment = text_alignment(g, c);
  rpSynWriteTextAttrs(g);
  g->textAlignment = kept;
}

enum LayoutKind { kTabular, kForm, kOther };

struct ColumnLook {
  LayoutKind kind;
  std::int32_t* tab;  // the tab-order counter, none without tab order
  std::int32_t occurrence;
  bool fixedAlignment = false;  // alignment 0 whatever the column's
};

void write_column_attrs(RPSyntaxGenContext* g, const KvDbColumnDesc* c, std::int32_t number, const ColumnLook& look) {
  const bool query = look.kind == kTabular && g->queryMode;
  if (look.tab && (g->updatable || query) && (!c->identity || query) && c->type != 18 &&
      (!is_binary(c) || binary_in_where(g))) {
    rpSynAppendf(g, "tabsequence=%d ", *look.tab);
    *look.tab += 10;
  }
  if (!query && c->bitmap) ascii(g, "bitmapname=yes ");
  if (!query && c->format && *c->format) {
    ascii(g, "format=");
    rpSynAppendQuoted(g, c->format);
    ascii(g, " ");
  }
  if (!rpSynWriteEditStyle(g, c->editStyle)) {
    if (is_text_type(c->type)) rpSynAppendf(g, "edit.limit=%d ", query ? 0 : c->length - 1);
    if (c->caseKind == 27) ascii(g, "edit.case=upper ");
    if (c->caseKind == 28) ascii(g, "edit.case=lower ");
    if (look.kind != kOther && is_binary(c)) {
      ascii(g, "edit.autohscroll=yes ");
      if (c->nullable == KVDB_NULLABLE) ascii(g, "edit.nilisnull=yes ");
    }
  }
  rpSynAppendf(g, "alignment=\"%d\" ", query || look.fixedAlignment ? 0 : numeric_alignment(c));
  rpSynWriteColumnAttrsOf(g, c);
  rpSynWriteObjectName(g, c, 0, look.occurrence, number, 0);
  ascii(g, ")");
}

void write_header_text(RPSyntaxGenContext* g, const KvDbColumnDesc* c, const std::u16string& heading,
                       std::int32_t number, std::int32_t occurrence, std::int32_t x, std::int32_t y,
                       std::int32_t height, std::int32_t width) {
  ascii(g, "\r\ntext(band=header text=");
  rpSynAppendQuotedShown(g, heading.c_str());
  ascii(g, " ");
  rpSynWritePosition(g, 0, x, y, height, width);
  write_text_attrs(g, c);
  rpSynWriteObjectName(g, c, 1, occurrence, number, 0);
  ascii(g, ")");
}

bool is_group_column(const RPSyntaxGenContext* g, std::int32_t number) {
  for (std::int32_t i = 0; i < g->groupCount; ++i) {
    if (g->groupColumns[i] == number) return true;
  }
  return false;
}

void write_group_line(RPSyntaxGenContext* g, std::int32_t headerHeight, std::int32_t trailerHeight) {
  rpSynAppendf(g, "\r\ngroup(level=1 header.height=%d trailer.height=%d newpage=%s resetpagecount=%s by=(",
               headerHeight, trailerHeight, g->groupNewPage ? "yes" : "no", g->groupResetPageCount ? "yes" : "no");
  for (std::int32_t i = 0; i < g->groupCount; ++i) {
    const std::int32_t n = g->groupColumns[i];
    ascii(g, " \"");
    if (n >= 1 && n <= count_of(g)) {
      if (char16_t* name = gen_name(g, col(g, n - 1), n)) {
        rpSynAppendEscaped(g, name);
        kvstg_fee(g->storage, name);
      }
    }
    ascii(g, "\"");
  }
  ascii(g, "))");
}

// The column's edit attributes of the group and tree layouts: the catalog
// style, or the limit and case.
void write_group_column(RPSyntaxGenContext* g, const KvDbColumnDesc* c, std::int32_t number, bool fixedAlignment) {
  ColumnLook look{kOther, nullptr, 0, fixedAlignment};
  write_column_attrs(g, c, number, look);
}

}  // namespace

std::int32_t rpSynSQLTableSection(RPSyntaxGenContext* g) {
  g->tableCount = 1;
  g->procedure = 0;
  KvDbRequest* b = g->transaction;
  char16_t* work = nullptr;
  struct Free {
    RPSyntaxGenContext* g;
    char16_t** work;
    ~Free() {
      if (*work) kvstg_fee(g->storage, *work);
    }
  } freeWork{g, &work};
  // A statement is always described afresh: the interface marks every
  // select list it describes as described, so the mark cannot tell that
  // this statement's list is already there.
  if (g->statement && b) {
    work = working_text(g, g->statement);
    if (!work) {
      database_message(g, g->statement);
      return 0;
    }
    if (!describe(g, work)) return 0;
  }
  if (!collect_columns(g)) return 0;
  ascii(g, "\r\ntable(");
  std::vector<bool> keys(static_cast<std::size_t>(count_of(g)), false);
  std::u16string updateTable;
  const bool updatable = b && decide_update(g, work, keys, &updateTable);
  for (std::int32_t i = 0; i < count_of(g); ++i) {
    KvDbColumnDesc* c = col(g, i);
    char buffer[32];
    const char* type = type_text(c, buffer, sizeof buffer);
    if (!type) {
      message(g, 57, c->name ? c->name : u"");
      return 0;
    }
    if (c->alignment != 23 && c->alignment != 24 && c->alignment != 25) c->alignment = is_numeric(c->type) ? 24 : 23;
    ascii(g, "\r\n\tcolumn=(type=");
    ascii(g, type);
    const bool binary = is_binary(c);
    if (c->validation && *c->validation) {
      rpSynWriteValidation(g, c);
    } else if (binary) {
      write_binary_validation(g);
    }
    if (updatable) {
      ascii(g, " update=yes");
      if (keys[static_cast<std::size_t>(i)]) ascii(g, " key=yes");
    }
    if (c->identity) ascii(g, " identity=yes");
    if (binary) {
      ascii(g, " binaryhex = yes");
      ascii(g, binary_in_where(g) ? " updatewhereclause = yes" : " updatewhereclause = no");
    } else {
      ascii(g, c->type == 14 ? " updatewhereclause = no" : " updatewhereclause = yes");
    }
    if (c->initial && *c->initial) {
      ascii(g, " initial=");
      rpSynAppendQuoted(g, c->initial);
      ascii(g, " ");
    }
    if (c->editStyle && *c->editStyle) rpSynWriteCodeTableValues(g, c->editStyle);
    rpSynWriteObjectName(g, c, 0, -1, i + 1, 1);
    write_dbname(g, c, i + 1);
  }
  if (!g->statement) {
    ascii(g, "\r\n\tretrieve=\"\"");
  } else {
    ascii(g, g->procedure ? "\r\n\tprocedure=" : "\r\n\tretrieve=");
    rpSynAppendQuoted(g, g->statement);
  }
  if (updatable) {
    ascii(g, "\r\n\tupdate=");
    rpSynAppendQuoted(g, updateTable.c_str());
    ascii(g, " updatewhere=1");
    g->updatable = 1;
  }
  if (g->args) rpSynWriteArguments(g);
  if (g->style == 6) {
    ascii(g, " sort=\"");
    for (std::int32_t k = 0; k < g->groupCount; ++k) {
      const std::int32_t n = g->groupColumns[k];
      if (n < 1 || n > count_of(g)) continue;
      if (char16_t* name = gen_name(g, col(g, n - 1), n)) {
        rpSynAppendEscaped(g, name);
        kvstg_fee(g->storage, name);
        ascii(g, " a ");
      }
    }
    ascii(g, "\"");
  }
  ascii(g, ")");
  return 1;
}

std::int32_t rpSynSQLLayoutTabular(RPSyntaxGenContext* g) {
  if (!rpSynSQLTableSection(g)) return 0;
  rpSynSetupFonts(g, 0);
  const std::int32_t n = count_of(g);
  std::int32_t lines = 1, detail = default_height(g);
  for (std::int32_t i = 0; i < n; ++i) {
    lines = std::max(lines, heading_lines(g, col(g, i), true));
    detail = std::max(detail, column_height(g, col(g, i), !g->queryMode));
  }
  const std::int32_t line = g->textFont.lineHeight;
  rpSynAppendf(g, "\r\nheader(height=%d)", rpSynPixelsToUnitsY(g, line * lines) + g->headerTop + g->headerBottom);
  rpSynAppendf(g, "\r\ndetail(height=%d)", g->detailTop + detail + g->detailBottom);
  std::int32_t x = g->leftMargin, tab = 10;
  const bool measured = g->processing == 1 || g->processing == 4;
  for (std::int32_t r = 1; r <= g->rowsPerDetail; ++r) {
    for (std::int32_t i = 0; i < n; ++i) {
      const KvDbColumnDesc* c = col(g, i);
      const std::u16string heading = heading_of(g, c, true);
      std::int32_t th = 0, tw = 0;
      rpSynMeasureText(g, heading.c_str(), 0, &th, &tw);
      std::int32_t w = rpSynCatalogColumnWidth(g, c);
      if (measured) w = std::max(w, tw);
      ascii(g, "\r\ncolumn(band=detail ");
      rpSynWritePosition(g, i + 1, x, g->detailTop, column_height(g, c, !g->queryMode), w);
      if (g->rowsPerDetail > 1) rpSynAppendf(g, "row_in_detail=%d ", r);
      write_column_attrs(g, c, i + 1, ColumnLook{kTabular, &tab, r - 1});
      const std::int32_t used = std::max(w, tw);
      if (!heading.empty()) write_header_text(g, c, heading, i + 1, r - 1, x, g->headerTop, th, used);
      x += g->hSpread + used;
    }
    x += g->leftMargin;
  }
  return 1;
}

namespace {

std::u16string label_of(const KvDbColumnDesc* c) {
  if (c->label && *c->label) return c->label;
  return rpSynWordCap(after_last_point(c)) + u":";
}

bool label_right(const KvDbColumnDesc* c) { return c->labelPosition == 24; }

}  // namespace

std::int32_t rpSynSQLLayoutForm(RPSyntaxGenContext* g) {
  if (!rpSynSQLTableSection(g)) return 0;
  const std::int32_t limit = g->vSize < 1 ? 0x7FFFFFFF : g->vSize;
  rpSynSetupFonts(g, 1);
  const std::int32_t n = count_of(g);
  std::int32_t x = g->leftMargin, tab = 10, deepest = 0;
  auto advance = [&](std::int32_t i) {
    std::int32_t lh = 0, lw = 0;
    rpSynMeasureText(g, label_of(col(g, i)).c_str(), 0, &lh, &lw);
    return g->vSpread + std::max(column_height(g, col(g, i)), lh);
  };
  for (std::int32_t r = 1; r <= g->rowsPerDetail; ++r) {
    std::int32_t i = 0;
    while (i < n) {
      // the run's columns, measured first
      std::int32_t end = i, y = g->detailTop;
      do {
        y += advance(end);
        ++end;
      } while (end < n && y < limit);
      std::int32_t widest = 0, left = 0, right = 0;
      for (std::int32_t k = i; k < end; ++k) {
        widest = std::max(widest, rpSynCatalogColumnWidth(g, col(g, k)));
        std::int32_t lh = 0, lw = 0;
        rpSynMeasureText(g, label_of(col(g, k)).c_str(), 0, &lh, &lw);
        (label_right(col(g, k)) ? right : left) = std::max(label_right(col(g, k)) ? right : left, lw);
      }
      y = g->detailTop;
      for (std::int32_t k = i; k < end; ++k) {
        const KvDbColumnDesc* c = col(g, k);
        const std::u16string label = label_of(c);
        std::int32_t lh = 0, lw = 0;
        rpSynMeasureText(g, label.c_str(), 0, &lh, &lw);
        if (!label.empty()) {
          ascii(g, "\r\ntext(band=detail text=");
          rpSynAppendQuotedShown(g, label.c_str());
          ascii(g, " ");
          if (label_right(c)) {
            rpSynWritePosition(g, 0, x + left + widest + 2 * g->hSpread, y, lh, right);
          } else {
            rpSynWritePosition(g, 0, x, y, lh, left);
          }
          write_text_attrs(g, c);
          rpSynWriteObjectName(g, c, 1, 0, k + 1, 0);
          ascii(g, ")");
        }
        ascii(g, "\r\ncolumn(band=detail ");
        rpSynWritePosition(g, k + 1, x + left + g->hSpread / 2, y, column_height(g, c), rpSynCatalogColumnWidth(g, c));
        write_column_attrs(g, c, k + 1, ColumnLook{kForm, &tab, 0});
        y += advance(k);
        deepest = std::max(deepest, y);
      }
      i = end;
      x += g->hSpread + widest + left + right;
    }
    x += g->leftMargin;
  }
  rpSynAppendf(g, "\r\ndetail(height=%d)", deepest + g->detailBottom);
  return 1;
}

std::int32_t rpSynSQLLayoutColumns(RPSyntaxGenContext* g) {
  if (!rpSynSQLTableSection(g)) return 0;
  rpSynSetupFonts(g, 1);
  std::int32_t y = 0;
  for (std::int32_t i = 0; i < count_of(g); ++i) {
    const KvDbColumnDesc* c = col(g, i);
    const std::int32_t h = column_height(g, c);
    ascii(g, "\r\ncolumn(band=detail ");
    rpSynWritePosition(g, i + 1, g->leftMargin, g->detailTop + y, h, rpSynCatalogColumnWidth(g, c));
    write_column_attrs(g, c, i + 1, ColumnLook{kOther, nullptr, -1});
    y += g->vSpread + h;
  }
  rpSynAppendf(g, "\r\ndetail(height=%d)", y);
  return 1;
}

std::int32_t rpSynSQLLayoutGroup(RPSyntaxGenContext* g) {
  if (!rpSynSQLTableSection(g)) return 0;
  rpSynSetupFonts(g, 0);
  const std::int32_t n = count_of(g);
  const std::int32_t line = g->textFont.lineHeight;
  std::int32_t titleLines = 1;
  if (g->title) {
    const std::u16string t(g->title);
    titleLines = 2 + static_cast<std::int32_t>(std::count(t.begin(), t.end(), u'\n'));
  }
  // Display heights are in 64ths of the screen text height; a group
  // column's is converted like any column's before it is compared.
  std::int32_t groupHeight = rpSynPixelsToUnitsY(g, line), lines = 1, detail = default_height(g);
  bool totals = false;
  for (std::int32_t i = 0; i < n; ++i) {
    const KvDbColumnDesc* c = col(g, i);
    if (is_group_column(g, i + 1) && c->displayHeight > 0) groupHeight = std::max(groupHeight, column_height(g, c));
    lines = std::max(lines, heading_lines(g, c, false));
    detail = std::max(detail, column_height(g, c));
    if (!is_group_column(g, i + 1) && is_numeric(c->type)) totals = true;
  }
  const std::int32_t band = rpSynPixelsToUnitsY(g, line) * 3 / 2;
  if (totals) rpSynAppendf(g, "\r\nsummary(height=%d)", band);
  rpSynAppendf(g, "\r\nfooter(height=%d)", band);
  char16_t* page = rpLoadMessage(g->storage, g->pool, 275);
  char16_t* of = rpLoadMessage(g->storage, g->pool, 276);
  std::u16string pageWord = page ? std::u16string(page).substr(0, 50) : u"";
  std::u16string ofWord = of ? std::u16string(of).substr(0, 50) : u"";
  if (page) kvstg_fee(g->storage, page);
  if (of) kvstg_fee(g->storage, of);
  std::int32_t ph = 0, pw = 0;
  rpSynMeasureText(g, (pageWord + u" 99999 " + ofWord + u" 99999").c_str(), 0, &ph, &pw);
  ascii(g, "\r\ncompute(band=footer ");
  rpSynWritePosition(g, 0, rpSynPixelsToUnitsX(g, 1), rpSynPixelsToUnitsY(g, 1), ph, pw);
  ascii(g, "alignment=\"0\" expression=");
  rpSynAppendQuoted(g, (u"'" + pageWord + u" ' + page() + ' " + ofWord + u" ' + pagecount()").c_str());
  ascii(g, " ");
  rpSynWriteComputeFont(g);
  ascii(g, ")");
  const std::int32_t headerHeight = rpSynPixelsToUnitsY(g, (lines + titleLines) * line) +
                                    rpSynPixelsToUnitsY(g, g->dpiY * 8 / 100) + g->headerBottom + g->headerTop;
  rpSynAppendf(g, "\r\nheader(height=%d)", headerHeight);
  write_group_line(g, g->headerBottom + g->headerTop + groupHeight, totals ? band : rpSynPixelsToUnitsY(g, 0));
  rpSynAppendf(g, "\r\ndetail(height=%d)", g->detailBottom + g->detailTop + detail);
  std::int32_t x = g->leftMargin;
  const std::int32_t textY = rpSynPixelsToUnitsY(g, line * titleLines) + rpSynPixelsToUnitsY(g, g->dpiY / 16) + g->headerTop;
  for (std::int32_t k = 1; k <= n; ++k) {
    const KvDbColumnDesc* c = col(g, k - 1);
    const bool grouped = is_group_column(g, k);
    const std::int32_t w = rpSynCatalogColumnWidth(g, c);
    ascii(g, grouped ? "\r\ncolumn(band=header.1 " : "\r\ncolumn(band=detail ");
    rpSynWritePosition(g, k, x, g->detailTop, column_height(g, c), w);
    ColumnLook look{kOther, nullptr, 0};
    write_column_attrs(g, c, k, look);
    if (!grouped && is_numeric(c->type)) {
      char16_t* name = gen_name(g, c, k);
      const std::u16string base = name ? name : u"";
      if (name) kvstg_fee(g->storage, name);
      for (int total = 0; total < 2; ++total) {
        ascii(g, total == 0 ? "\r\ncompute(band=trailer.1 " : "\r\ncompute(band=summary ");
        rpSynWritePosition(g, 0, x, g->detailTop, default_height(g), w);
        ascii(g, "alignment=\"1\" expression=");
        rpSynAppendQuoted(g, (u"sum(" + base + (total == 0 ? u" for group 1)" : u" for all)")).c_str());
        ascii(g, " ");
        rpSynWriteComputeFont(g);
        if (c->format && *c->format) {
          ascii(g, "format=");
          rpSynAppendQuoted(g, c->format);
          ascii(g, " ");
        }
        ascii(g, ")");
      }
    }
    const std::u16string heading = heading_of(g, c, false);
    std::int32_t used = w;
    if (!heading.empty()) {
      std::int32_t th = 0, tw = 0;
      rpSynMeasureText(g, heading.c_str(), 0, &th, &tw);
      used = std::max(tw, w);
      write_header_text(g, c, heading, k, 0, x, textY, th, used);
    }
    x += g->hSpread + used;
  }
  rpSynWriteSeparators(g, x, rpSynPixelsToUnitsY(g, line * titleLines) + rpSynPixelsToUnitsX(g, 1), headerHeight);
  rpSynWriteGroupTitleAndDate(g, rpSynPixelsToUnitsY(g, (titleLines - 1) * line + 1));
  return 1;
}

std::int32_t rpSynSQLLayoutTree(RPSyntaxGenContext* g) {
  if (!rpSynSQLTableSection(g)) return 0;
  rpSynSetupFonts(g, 0);
  const bool gridtree = g->processing == 9;
  // The indent is a horizontal size: it is converted as one.
  const std::int32_t indent = rpSynPixelsToUnitsX(g, g->treeIndent);
  rpSynAppendf(g,
               "\r\ntree(type=1 showconnectlines=%s showleafnodeconnectLines=%s showtreenodeicon=%s indent=%d  "
               "defaultexpandtolevel=%d StateIconAlignMode=%d )\r\n",
               g->treeConnectLines ? "yes" : "no", g->treeLeafConnectLines ? "yes" : "no",
               g->treeNodeIcon ? "yes" : "no", indent, g->treeExpandLevel, 0);
  const std::int32_t n = count_of(g);
  const std::int32_t line = g->textFont.lineHeight;
  const std::int32_t lineUnits = rpSynPixelsToUnitsY(g, line);
  std::int32_t groupHeight = gridtree ? 0 : lineUnits, lines = 1, detail = default_height(g);
  for (std::int32_t i = 0; i < n; ++i) {
    const KvDbColumnDesc* c = col(g, i);
    const bool grouped = is_group_column(g, i + 1);
    const std::int32_t h = c->displayHeight > 0 ? column_height(g, c) : 0;
    if (grouped) {
      groupHeight = gridtree ? groupHeight + std::max(h, lineUnits) : std::max(groupHeight, h);
    } else {
      detail = std::max(detail, column_height(g, c));
    }
    if (grouped || !heading_from_catalog(g, c, false)) {
      lines = std::max(lines, g->tableCount > 1 ? 2 : 1);
    } else {
      lines = std::max(lines, heading_lines(g, c, false));
    }
  }
  std::int32_t headerHeight = rpSynPixelsToUnitsY(g, line * lines) + g->headerBottom + g->headerTop;
  if (!gridtree) headerHeight += rpSynPixelsToUnitsY(g, g->dpiY * 8 / 100);
  rpSynAppendf(g, "\r\nheader(height=%d)", headerHeight);
  write_group_line(g, g->headerBottom + g->headerTop + groupHeight, 0);
  rpSynAppendf(g, "\r\ndetail(height=%d)", g->detailBottom + g->detailTop + detail);
  const std::int32_t groupStart = rpSynPixelsToUnitsX(g, 32) + g->leftMargin + indent;
  std::int32_t groupX = groupStart, otherX = groupStart + indent, textX = groupStart, gridY = g->detailTop;
  std::int32_t textY = g->headerTop + rpSynPixelsToUnitsY(g, 0);
  if (!gridtree) textY += rpSynPixelsToUnitsY(g, g->dpiY / 16);
  bool headerTextSeen = false;
  for (std::int32_t k = 1; k <= n; ++k) {
    const KvDbColumnDesc* c = col(g, k - 1);
    const bool grouped = is_group_column(g, k);
    const std::u16string heading = grouped ? std::u16string() : heading_of(g, c, false);
    std::int32_t w = rpSynCatalogColumnWidth(g, c);
    std::int32_t th = 0, tw = 0;
    if (!heading.empty()) rpSynMeasureText(g, heading.c_str(), 0, &th, &tw);
    ascii(g, grouped ? "\r\ncolumn(band=header.1 " : "\r\ncolumn(band=detail ");
    const std::int32_t h = column_height(g, c);
    if (grouped && gridtree) {
      // the group columns stand one below the other, as wide as the group band
      rpSynWritePosition(g, k, groupStart, gridY, h, w);
      gridY += h;
    } else if (grouped) {
      rpSynWritePosition(g, k, groupX, g->detailTop, h, w);
    } else {
      if (gridtree) w = std::max(w, tw);
      rpSynWritePosition(g, k, otherX, g->detailTop, h, w);
    }
    const bool fixed = grouped || !headerTextSeen;
    if (!grouped && !heading.empty()) headerTextSeen = true;
    write_group_column(g, c, k, fixed);
    if (grouped) {
      groupX += g->hSpread + w;
      continue;
    }
    if (!heading.empty()) {
      std::int32_t used = std::max(tw, w);
      const std::int32_t textWidth = used + (textX == groupStart ? indent : 0);
      write_header_text(g, c, heading, k, 0, textX, textY, th, textWidth);
      otherX += g->hSpread + used;
      textX += g->hSpread + textWidth;
    } else {
      otherX += g->hSpread + w;
      textX += g->hSpread + w;
    }
  }
  if (!gridtree) rpSynWriteSeparators(g, textX, g->headerTop + rpSynPixelsToUnitsY(g, 0), headerHeight);
  return 1;
}

char16_t* rpSyntaxFromSQL(kvstg_context* storage, kvstg_pool* pool, KvDbRequest* transaction,
                          const char16_t* statement, const RPSyntaxArgList* args, const char16_t* options,
                          char16_t* error) {
  RPSyntaxGenContext* g = rpSynBeginContext(storage, pool, nullptr, nullptr, args, options, error);
  if (!g) return nullptr;
  kvstg_set_pool_name(storage, g->pool, u"rpSyntaxFromSQL");
  g->transaction = transaction;
  g->statement = statement;
  // An invalid option string leaves its message and generation goes on.
  if (!rpSynParseStyleOptions(g, options)) rpSynFinishStyleOptions(g);
  std::int32_t ok = rpSynWriteReportHeader(g);
  if (ok && statement && !*statement) {
    message(g, 103);
    ok = 0;
  }
  if (ok && !transaction) ok = 0;
  if (ok) {
    switch (g->style) {
      case 1:
      case 5: ok = rpSynSQLLayoutTabular(g); break;
      case 2: ok = rpSynSQLLayoutForm(g); break;
      case 4:
        ok = rpSynSQLTableSection(g);
        if (ok) rpSynWriteGraphObject(g);
        break;
      case 8:
        ok = rpSynSQLTableSection(g);
        if (ok) rpSynWriteOleObject(g);
        break;
      case 6: ok = g->processing == 8 || g->processing == 9 ? rpSynSQLLayoutTree(g) : rpSynSQLLayoutGroup(g); break;
      case 9: ok = rpSynSQLLayoutRichText(g); break;
      default: ok = rpSynSQLLayoutColumns(g); break;
    }
  }
  if (ok) ok = rpSynWriteHtmlTable(g);
  if (ok && g->failed) ok = 0;
  char16_t* text = g->text;
  if (!ok && text) {
    kvstg_fee(storage, text);
    text = nullptr;
  }
  rpSynEndContext(g);
  return text;
}
