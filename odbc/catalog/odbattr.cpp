// The extended attributes of tables and columns from the catalog: the
// fonts and comment of a table (kvcattbl) and the label, heading, format,
// validation and edit style of its columns (kvcatcol), read into the
// descriptions the design tools and the database layer hand over.
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/containers/shhash.h"
#include "base/memory/kvstg.h"
#include "odbc/catalog/odbcat.h"

namespace kvodb {
namespace {

struct Stmt {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Stmt() {
    if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

std::u16string quoted_value(std::u16string_view text) {
  std::u16string out;
  for (char16_t ch : text) {
    out.push_back(ch);
    if (ch == u'\'') out.push_back(ch);
  }
  return out;
}

void trim_right(std::u16string& s) {
  while (!s.empty() && s.back() == u' ') s.pop_back();
}

void fold(std::u16string& s, bool toUpper) {
  for (char16_t& ch : s) {
    if (toUpper && ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - u'a' + u'A');
    if (!toUpper && ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  }
}

char16_t* pool_copy(KvDbRequest* r, std::u16string_view text) {
  auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
  if (p) {
    std::memcpy(p, text.data(), text.size() * 2);
    p[text.size()] = 0;
  }
  return p;
}

// Replaces a description's text by a copy (the old one freed).
void replace_text(KvDbRequest* r, char16_t** field, std::u16string_view text) {
  char16_t* copy = pool_copy(r, text);
  if (!copy) return;
  if (*field) kvstg_fee(r->storage, *field);
  *field = copy;
}

// Owners are in use, or a catalog owner is set: the qualifier part and the
// owner conditions of the table dictionary are written.
bool qualified(KvDbRequest* r) { return odb_table_owner_usage(r) != 0 || !odb_catalog_owner(r).empty(); }

std::u16string qualifier_part(KvDbRequest* r) {
  if (!qualified(r)) return {};
  std::u16string q = odb_catalog_qualifier(r, view(r->logId));
  if (q.empty()) {  // owners in use, but neither a catalog owner nor a log-in id
    char16_t quote = odb_identifier_quote_char(r);
    if (quote) q = std::u16string(2, quote) + u".";
  }
  return q;
}

// The whole query in the identifier case of the DBMS.
std::u16string in_identifier_case(KvDbRequest* r, std::u16string text) {
  std::int16_t ic = odb_identifier_case(r);
  if (ic == SQL_IC_UPPER) fold(text, true);
  else if (ic == SQL_IC_LOWER) fold(text, false);
  return text;
}

constexpr const char16_t* kColumnSelect =
    u"select kvc_tnam, kvc_ownr, kvc_cnam,  kvc_labl, kvc_lpos,  kvc_hdr, kvc_hpos,  kvc_jtfy, kvc_mask, kvc_case,  "
    u"kvc_hght, kvc_wdth, kvc_ptrn, kvc_bmap,  kvc_init, kvc_cmnt, kvc_edit  from ";

// Passes the first warning of a catalog read on as information (request
// 241) through the request's own dispatcher, then clears it.
void pass_information(KvDbRequest* r, const char16_t* what) {
  std::u16string text(view(r->message));
  text += u"\r\n";
  text += what;
  const std::int32_t op = r->opCode;
  const std::intptr_t input1 = r->input1, answer = r->answer;
  r->opCode = KVDB_REQ_ATTRIBUTE_INFO;
  r->input1 = reinterpret_cast<std::intptr_t>(text.c_str());
  if (r->router) r->router(r);
  r->opCode = op;
  r->input1 = input1;
  r->answer = answer;
  r->message[0] = 0;
  r->status = KVDB_OK;
  r->sqlCode = KVDB_SQL_OK;
}

// A bound text column: capacity characters and the terminator. A character
// beyond the basic plane takes two units, so the buffer has room for two
// units a character: a column at its width reads whole.
struct TextCol {
  std::vector<SQLWCHAR> buffer;
  SQLLEN ind = 0;
  bool bind(SQLHSTMT st, SQLUSMALLINT n, std::size_t capacity) {
    buffer.assign(2 * capacity + 1, 0);
    return SQL_SUCCEEDED(SQLBindCol(st, n, SQL_C_WCHAR, buffer.data(),
                                    static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &ind));
  }
  bool null() const { return ind == SQL_NULL_DATA; }
  std::u16string text() const { return null() ? std::u16string() : std::u16string(view(reinterpret_cast<const char16_t*>(buffer.data()))); }
};

struct SmallCol {
  SQLSMALLINT value = 0;
  SQLLEN ind = 0;
  bool bind(SQLHSTMT st, SQLUSMALLINT n) { return SQL_SUCCEEDED(SQLBindCol(st, n, SQL_C_SSHORT, &value, 0, &ind)); }
  bool null() const { return ind == SQL_NULL_DATA; }
};

// The key form of a column name in a column hash.
bool key_upper(KvDbRequest* r, Connection* c) {
  if (!c) return true;
  std::int16_t ic = odb_identifier_case(r);
  return ic == SQL_IC_MIXED || ic == SQL_IC_LOWER;
}

std::u16string key_of(std::u16string name, bool upperKeys) {
  if (upperKeys) fold(name, true);
  return name;
}

// The entries of a column hash by their key in this connection's key form.
std::multimap<std::u16string, DbColumnHashEntry*> entries_by_key(shhash* hash, bool upperKeys) {
  std::multimap<std::u16string, DbColumnHashEntry*> out;
  if (!hash) return out;
  for (void* e = shhash_get_first(hash); e; e = shhash_get_next(hash)) {
    auto* entry = static_cast<DbColumnHashEntry*>(e);
    out.emplace(key_of(std::u16string(view(entry->key)), upperKeys), entry);
  }
  return out;
}

void free_hash(KvDbRequest* r, shhash* hash) {
  if (!hash) return;
  std::vector<void*> entries;
  for (void* e = shhash_get_first(hash); e; e = shhash_get_next(hash)) entries.push_back(e);
  shhash_delete(hash);
  for (void* e : entries) kvstg_fee(r->storage, e);
}

shhash* new_hash(KvDbRequest* r) {
  return shhash_new(KVDB_COLUMN_HASH_BUCKETS, nullptr, 0, 0, r->storage, r->pool);
}

bool add_entry(KvDbRequest* r, shhash* hash, DbColumnDesc* column, std::u16string_view table,
               std::u16string_view owner, bool upperKeys) {
  auto* e = static_cast<DbColumnHashEntry*>(kvstg_alc(r->storage, sizeof(DbColumnHashEntry), r->pool));
  if (!e) return false;
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  copy_text(e->key, std::size(e->key), key_of(std::u16string(view(column->name)), upperKeys));
  copy_text(e->table, std::size(e->table), table);
  copy_text(e->owner, std::size(e->owner), owner);
  e->column = column;
  if (shhash_insert(hash, e) == 1) return true;
  kvstg_fee(r->storage, e);
  return false;
}

}  // namespace

void odb_read_table_dictionary(KvDbRequest* r, DbTableDesc* table) {
  Connection* c = connection_of(r);
  if (!c) return fail(r, kMsgNoRecord);
  std::u16string query =
      u"select kvd_fhgt, kvd_fwgt, kvd_fitl, kvd_funl,        kvd_fchr, kvd_fptc, kvd_ffce,        "
      u"kvh_fhgt, kvh_fwgt, kvh_fitl, kvh_funl,        kvh_fchr, kvh_fptc, kvh_ffce,        "
      u"kvl_fhgt, kvl_fwgt, kvl_fitl, kvl_funl,        kvl_fchr, kvl_fptc, kvl_ffce, kvt_cmnt from ";
  query += qualifier_part(r);
  query += u"kvcattbl where kvt_tnam = '" + quoted_value(view(table->name)) + u"' ";
  if (qualified(r)) query += u"and kvt_ownr = '" + quoted_value(view(table->owner)) + u"'";
  query = in_identifier_case(r, query);
  Stmt st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  if (!report(r, exec_direct_text(c, st.h, query), SQL_HANDLE_STMT, st.h)) return;
  struct Font {
    kvp::gdi::LogFont font;
    SQLLEN heightInd = 0, weightInd = 0, faceInd = 0;
    TextCol italic, underline;
    SmallCol charset, pitch;
  } fonts[3];
  TextCol comment;
  bool bound = true;
  for (SQLUSMALLINT f = 0; f < 3; ++f) {
    Font& x = fonts[f];
    const SQLUSMALLINT base = static_cast<SQLUSMALLINT>(1 + 7 * f);
    bound = bound && SQL_SUCCEEDED(SQLBindCol(st.h, base, SQL_C_SLONG, &x.font.lfHeight, 0, &x.heightInd)) &&
            SQL_SUCCEEDED(SQLBindCol(st.h, base + 1, SQL_C_SLONG, &x.font.lfWeight, 0, &x.weightInd)) &&
            x.italic.bind(st.h, base + 2, 1) && x.underline.bind(st.h, base + 3, 1) &&
            x.charset.bind(st.h, base + 4) && x.pitch.bind(st.h, base + 5) &&
            SQL_SUCCEEDED(SQLBindCol(st.h, base + 6, SQL_C_WCHAR, x.font.lfFaceName, sizeof x.font.lfFaceName,
                                     &x.faceInd));
  }
  bound = bound && comment.bind(st.h, 22, 255);
  if (!bound) {
    report(r, SQL_ERROR, SQL_HANDLE_STMT, st.h);
    return;
  }
  const bool trim = odb_option_equals(r, u"KVTrimCatCharColumns", u"YES") == 1;
  kvp::gdi::LogFont* targets[3] = {&table->dataFont, &table->headingFont, &table->labelFont};
  bool informed = false;
  for (;;) {
    for (Font& x : fonts) std::memset(static_cast<void*>(&x.font), 0, sizeof x.font);
    std::int32_t got = odb_fetch_next(r, st.h);
    if (got == 1) break;
    if (got == KVDB_ERROR) return;
    if (got == 2) {
      if (!informed) pass_information(r, u"Retrieving KV Table Dictionary information");
      informed = true;
      r->message[0] = 0;
    }
    for (int f = 0; f < 3; ++f) {
      Font& x = fonts[f];
      kvp::gdi::LogFont out = x.font;
      out.lfCharSet = static_cast<std::uint8_t>(x.charset.value & 0xFF);
      out.lfPitchAndFamily = static_cast<std::uint8_t>(x.pitch.value & 0xFF);
      std::u16string i = x.italic.text(), u = x.underline.text();
      out.lfItalic = !i.empty() && (i[0] == u'Y' || i[0] == u'y');
      out.lfUnderline = !u.empty() && (u[0] == u'Y' || u[0] == u'y');
      if (x.faceInd == SQL_NULL_DATA) out.lfFaceName[0] = 0;
      out.lfFaceName[kvp::gdi::LF_FACESIZE - 1] = 0;
      for (std::size_t n = std::char_traits<char16_t>::length(out.lfFaceName); n > 0 && out.lfFaceName[n - 1] == u' ';)
        out.lfFaceName[--n] = 0;
      *targets[f] = out;
    }
    if (!comment.null()) {
      std::u16string text = comment.text();
      if (trim) trim_right(text);
      if (!text.empty()) replace_text(r, &table->comment, text);
    }
  }
}

void odb_apply_column_dictionary(KvDbRequest* r, Connection* c, shhash* hash, std::u16string_view query,
                                 std::int32_t formatMode) {
  r->status = KVDB_OK;
  r->sqlCode = KVDB_SQL_OK;
  Stmt st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  if (!report(r, exec_direct_text(c, st.h, query), SQL_HANDLE_STMT, st.h)) return;
  TextCol tnam, ownr, cnam, labl, hdr, mask, ptrn, bmap, init, cmnt, edit;
  SmallCol lpos, hpos, jtfy, kase, hght, wdth;
  const bool bound = tnam.bind(st.h, 1, 255) && ownr.bind(st.h, 2, 255) && cnam.bind(st.h, 3, 255) &&
                     labl.bind(st.h, 4, 255) && lpos.bind(st.h, 5) && hdr.bind(st.h, 6, 255) && hpos.bind(st.h, 7) &&
                     jtfy.bind(st.h, 8) && mask.bind(st.h, 9, 129) && kase.bind(st.h, 10) && hght.bind(st.h, 11) &&
                     wdth.bind(st.h, 12) && ptrn.bind(st.h, 13, 129) && bmap.bind(st.h, 14, 1) &&
                     init.bind(st.h, 15, 255) && cmnt.bind(st.h, 16, 255) && edit.bind(st.h, 17, 129);
  if (!bound) {
    report(r, SQL_ERROR, SQL_HANDLE_STMT, st.h);
    return;
  }
  const bool trim = odb_option_equals(r, u"KVTrimCatCharColumns", u"YES") == 1;
  const auto byKey = entries_by_key(hash, key_upper(r, c));
  const bool upperKeys = key_upper(r, c);
  bool informed = false;
  for (;;) {
    std::int32_t got = odb_fetch_next(r, st.h);
    if (got == 1) break;
    if (got == KVDB_ERROR) return;
    if (got == 2) {
      if (!informed) pass_information(r, u"Retrieving KV Column Dictionary information");
      informed = true;
      r->message[0] = 0;
    }
    std::u16string table = tnam.text(), owner = ownr.text(), column = cnam.text();
    trim_right(table), trim_right(owner), trim_right(column);
    DbColumnHashEntry* match = nullptr;
    auto range = byKey.equal_range(key_of(column, upperKeys));
    for (auto it = range.first; it != range.second && !match; ++it) {
      DbColumnHashEntry* e = it->second;
      if (e->table[0] == 0 || (equals_nocase(view(e->table), table) && equals_nocase(view(e->owner), owner)))
        match = e;
    }
    if (!match || !match->column) continue;
    DbColumnDesc* d = match->column;
    copy_text(d->catalogTable, std::size(d->catalogTable), table);
    auto text = [&](const TextCol& col, char16_t** field) {
      if (col.null()) return;
      std::u16string v = col.text();
      if (trim) trim_right(v);
      if (!v.empty()) replace_text(r, field, v);
    };
    text(labl, &d->label);
    text(hdr, &d->heading);
    text(init, &d->initial);
    text(cmnt, &d->comment);
    if (!lpos.null()) d->labelPosition = lpos.value;
    if (!hpos.null()) d->headingPosition = hpos.value;
    if (!jtfy.null()) d->justification = jtfy.value;
    if (!kase.null()) d->caseKind = kase.value;
    if (!hght.null()) d->height = hght.value;
    if (!wdth.null()) d->width = wdth.value;
    if (!mask.null()) {
      std::u16string v = mask.text();
      trim_right(v);
      if (formatMode == 0) {
        if (!v.empty() && v[0] != u' ') replace_text(r, &d->format, v);
      } else {
        auto f = c->formats.find(v);
        if (f != c->formats.end()) {
          replace_text(r, &d->format, f->second.text);
        } else if (d->format) {
          kvstg_fee(r->storage, d->format);
          d->format = nullptr;
        }
      }
    }
    if (!ptrn.null()) {
      std::u16string v = ptrn.text();
      trim_right(v);
      if (!v.empty() && v[0] != u' ') replace_text(r, &d->validation, v);
    }
    std::u16string pictureFlag = bmap.text();
    d->picture = !bmap.null() && !pictureFlag.empty() && (pictureFlag[0] == u'Y' || pictureFlag[0] == u'y');
    if (!edit.null()) {
      std::u16string v = edit.text();
      trim_right(v);
      replace_text(r, &d->editStyle, v);
    }
  }
}

void odb_read_column_dictionary(KvDbRequest* r, std::u16string_view table, shhash* hash, const DbColumnDesc* column) {
  Connection* c = connection_of(r);
  if (!c) return fail(r, kMsgNoRecord);
  std::u16string query = kColumnSelect + qualifier_part(r) + u"kvcatcol where kvc_tnam = '" + quoted_value(table) +
                         u"' and kvc_ownr = '" + quoted_value(view(r->owner)) + u"'";
  if (column) query += u" and kvc_cnam = '" + quoted_value(view(column->name)) + u"'";
  odb_apply_column_dictionary(r, c, hash, in_identifier_case(r, query), 0);
  if (r->status == KVDB_OK) free_hash(r, hash);
}

void odb_table_attributes(KvDbRequest* r, Connection* c) {
  r->status = KVDB_OK;
  auto* t = reinterpret_cast<DbTableDesc*>(r->input1);
  if (!c) return fail(r, kMsgNoRecord);
  if (!t) return;
  char16_t* savedOwner = r->owner;
  r->owner = t->owner;
  const std::u16string& catalogOwner = odb_catalog_owner(r);
  std::u16string prefix = std::u16string(view(t->owner)) + u".";
  if (!catalogOwner.empty() && !equals_nocase(catalogOwner, view(r->logId)) && t->owner && t->owner[0] &&
      std::u16string_view(t->name).substr(0, prefix.size()) == prefix)
    copy_text(t->name, std::size(t->name), std::u16string(view(t->name)).substr(prefix.size()));
  odb_read_table_dictionary(r, t);
  if (r->status == KVDB_OK) {
    shhash* hash = new_hash(r);
    const bool upperKeys = key_upper(r, c);
    for (void* e = t->columns ? shlist_get_first(t->columns) : nullptr; e; e = shlist_get_next(t->columns))
      if (static_cast<DbColumnDesc*>(e)->name)
        add_entry(r, hash, static_cast<DbColumnDesc*>(e), view(t->name), view(t->owner), upperKeys);
    odb_read_column_dictionary(r, view(t->name), hash, nullptr);
    if (r->status != KVDB_OK) free_hash(r, hash);
  }
  r->owner = savedOwner;
}

void odb_find_table_attributes(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  const std::int32_t op = r->opCode;
  r->opCode = KVDB_REQ_TABLE_LOAD;
  odb_table_list(r, c);
  r->opCode = op;
  auto* list = reinterpret_cast<shlist*>(r->answer);
  r->answer = 0;
  if (!list) return;
  if (!r->catalogUnavailable) odb_read_table_dictionary(r, static_cast<DbTableDesc*>(shlist_get_first(list)));
  if (r->status == KVDB_OK) r->answer = reinterpret_cast<std::intptr_t>(list);
  else odb_free_table_list(r, list);
}

void odb_column_attributes(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  auto* given = reinterpret_cast<const DbColumnDesc*>(r->input1);
  if (!given) return;
  auto* copy = static_cast<DbColumnDesc*>(kvstg_alc(r->storage, sizeof(DbColumnDesc), r->pool));
  if (!copy) return fail(r, kMsgInternal);
  *copy = *given;
  copy->name = pool_copy(r, view(given->name));
  // The copy's other texts stay the caller's; only those the catalog gives are new.
  copy->typeName = nullptr;
  copy->oldName = nullptr;
  copy->defaultValue = nullptr;
  const std::u16string table(view(r->tableName));
  copy_text(copy->catalogTable, std::size(copy->catalogTable), table);
  if (!table.empty() && copy->name) {
    shhash* hash = new_hash(r);
    add_entry(r, hash, copy, table, view(r->owner), key_upper(r, c));
    odb_read_column_dictionary(r, table, hash, copy);
    if (r->status != KVDB_OK) free_hash(r, hash);
  }
  shlist* list = r->status == KVDB_OK ? shlist_new(r->storage, r->pool) : nullptr;
  if (list && shlist_insert(list, copy)) {
    r->answer = reinterpret_cast<std::intptr_t>(list);
    return;
  }
  if (list) shlist_delete(list);
  odb_free_column_copy(r, copy);
}

void odb_column_dictionary_for_tables(KvDbRequest* r, Connection* c) {
  if (!c) return fail(r, kMsgNoRecord);
  auto* hash = static_cast<shhash*>(r->columnHash);
  auto* tables = reinterpret_cast<shlist*>(r->input1);
  std::u16string query = kColumnSelect + qualifier_part(r) + u"kvcatcol where ";
  bool first = true;
  for (void* e = tables ? shlist_get_first(tables) : nullptr; e; e = shlist_get_next(tables)) {
    auto* item = static_cast<const KvDbFromItem*>(e);
    if (!first) query += u" or ";
    first = false;
    query += u" (kvc_tnam = '" + quoted_value(view(item->table)) + u"' and kvc_ownr = '" +
             quoted_value(view(item->owner)) + u"')";
  }
  if (first) return;  // no tables: nothing to read
  odb_apply_column_dictionary(r, c, hash, in_identifier_case(r, query), 1);
  if (r->status == KVDB_OK) {
    free_hash(r, hash);
    r->columnHash = nullptr;
  }
}

void odb_attribute_info(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  const char16_t* text = reinterpret_cast<const char16_t*>(r->input1);
  if (text) {
    if (!c->catalogInfo.empty()) c->catalogInfo += u"\r\n";
    c->catalogInfo += text;
    return;
  }
  // Asked without a text: what the catalog reads went on without, once.
  c->answerText = c->catalogInfo;
  c->catalogInfo.clear();
  if (!c->answerText.empty()) r->answer = reinterpret_cast<std::intptr_t>(c->answerText.c_str());
}

}  // namespace kvodb
