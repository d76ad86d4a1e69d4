// Triggers and events of the database, read with the queries of the ini
// file's templates, and their drop statements.
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "odbc/admin/odbadmin.h"
#include "odbc/catalog/odbout.h"
#include "platform/ui/msgbox.h"

namespace kvodb {
namespace {

constexpr std::int32_t kPiece = 32766;  // characters of one read of a long text column

char16_t* pool_text(KvDbRequest* r, std::u16string_view text) {
  auto* p = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
  if (p) copy_text(p, text.size() + 1, text);
  return p;
}

// The text with CR LF line ends, a pool copy.
char16_t* windows_text(KvDbRequest* r, std::u16string_view text) {
  std::u16string holder(text);
  char16_t* formatted = DBI_FormatWindowsEOL(r->storage, holder.c_str());
  if (!formatted) return nullptr;
  char16_t* copy = pool_text(r, view(formatted));
  kvstg_fee(r->storage, formatted);
  return copy;
}

void free_text(KvDbRequest* r, char16_t*& text) {
  if (text) kvstg_fee(r->storage, text);
  text = nullptr;
}

// A text column read in pieces for as long as the driver has more; an
// empty or null piece counts as one blank.
std::u16string long_text(SQLHSTMT st, SQLUSMALLINT column, std::int32_t piece) {
  std::u16string out;
  std::vector<SQLWCHAR> buffer(static_cast<std::size_t>(piece) + 1);
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(st, column, SQL_C_WCHAR, buffer.data(),
                              static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &ind);
    if (!SQL_SUCCEEDED(rc)) break;
    std::u16string_view got = ind == SQL_NULL_DATA ? std::u16string_view() : view(reinterpret_cast<const char16_t*>(buffer.data()));
    if (got.empty()) out += u" ";
    else out += got;
    if (rc == SQL_SUCCESS || ind == SQL_NULL_DATA) break;
  }
  return out;
}

void template_error(KvDbRequest* r, const char16_t* key) {
  Connection* c = connection_of(r);
  std::u16string k(view(key));
  odb_syntax_pattern_error(c ? c->iniPath : std::u16string(), k.c_str(), r);
  append_message(r, kQuestion);
}

bool dbms_blocks_triggers(Connection* c) {
  if (upper(c->dbmsName).find(u"CORVID SERVER") == std::u16string::npos) return false;
  std::u16string version;
  info_text(c, SQL_DBMS_VER, &version);
  return version.size() > 3 && (version.rfind(u"12.", 0) == 0 || version.rfind(u"15.", 0) == 0);
}

struct Stmt {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Stmt() {
    if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

}  // namespace

std::u16string odb_build_object_query(KvDbRequest* r, const char16_t* key, std::u16string_view name,
                                      std::u16string_view owner) {
  r->status = KVDB_OK;
  r->answer = 0;
  std::u16string templ, out;
  if (odb_get_syntax_option(r, key, &templ, nullptr) != 1) return out;
  Tokens tokens{r, odb_tokenize_template(r, templ)};
  if (!tokens.list) return out;
  const std::u16string_view k = view(key);
  const bool proc = k == u"KVSelectProcSyntax";
  const bool idKey = k == u"GetTriggerSyntax" || k == u"GetEventText" || k == u"GetEventSchedule";
  // A value written where an odd number of single quotes has been written
  // stands in a string literal: its quotes are doubled there.
  auto value = [&](std::u16string_view v) {
    std::size_t quotes = 0;
    for (char16_t ch : out) quotes += ch == u'\'';
    if (quotes % 2 == 0) return out += v, void();
    for (char16_t ch : v) {
      out.push_back(ch);
      if (ch == u'\'') out.push_back(ch);
    }
  };
  bool dot = false;
  for (void* e = shlist_get_first(tokens.list); e; e = shlist_get_next(tokens.list)) {
    auto* t = static_cast<const OdbTemplateToken*>(e);
    switch (t->kind) {
      case kTokWord:
      case kTokComment:
        out += view(t->text);
        dot = false;
        break;
      case kTokQuoted: {
        std::u16string_view text = view(t->text);
        for (std::size_t i = 0; i < text.size(); ++i) {
          out.push_back(text[i]);
          if (text[i] == u'\'' && i + 1 < text.size() && text[i + 1] == u'\'') ++i;
        }
        dot = false;
        break;
      }
      case kTokDot:
        if (dot) out += u".";
        dot = false;
        break;
      case kTokPlaceholder: {
        dot = false;
        if (named(t, u"&ObjectName", true)) {
          std::u16string_view n = name;
          if (proc) n = n.substr(0, n.find(u';'));
          value(n);
          dot = k == u"DeleteTrigger";
        } else if (named(t, u"&ObjectOwner", true)) {
          if (!owner.empty()) value(owner), dot = true;
        } else if (named(t, u"&TriggerName", true)) {
          if (r->input1) value(view(reinterpret_cast<const DbTriggerDesc*>(r->input1)->name));
        } else if (proc && named(t, u"&ObjectNumber", true)) {
          std::size_t semi = name.find(u';');
          std::u16string number = semi == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(semi + 1));
          if (number.empty() && r->input1) {
            // Procedure numbers are written as one or two digits; others as none.
            std::int32_t n = reinterpret_cast<const DbTriggerDesc*>(r->input1)->procedureNumber;
            if (n >= 0 && n <= 99) {
              std::string d = std::to_string(n);
              number.assign(d.begin(), d.end());
            }
          }
          value(number);
        } else if (idKey && named(t, u"&ObjectId", true)) {
          // Triggers and events share the leading name and id of their records.
          std::int32_t id = r->input1 ? reinterpret_cast<const DbTriggerDesc*>(r->input1)->id : 0;
          if (id == 0) return r->status = -1, out;
          std::string d = std::to_string(id);
          out.append(d.begin(), d.end());
        } else {
          r->status = -1;
          return out;
        }
        break;
      }
      default:
        return out;
    }
    if (t->blankFollows && t->kind != kTokDot) out += u" ";
  }
  return out;
}

std::int32_t odb_triggers_supported(KvDbRequest* r, Connection* c) {
  if (!c) return 0;
  if (c->answer354 < 0)
    c->answer354 = odb_get_syntax_option(r, u"GetTriggers", nullptr, nullptr) == 1 && !dbms_blocks_triggers(c) ? 1 : 0;
  return c->answer354;
}

std::int32_t odb_delete_trigger_supported(KvDbRequest* r, Connection* c) {
  if (!c) return 0;
  if (c->answer357 < 0) c->answer357 = odb_get_syntax_option(r, u"DeleteTrigger", nullptr, nullptr) == 1 ? 1 : 0;
  return c->answer357;
}

void odb_get_triggers(KvDbRequest* r, Connection* c) {
  auto* table = reinterpret_cast<DbTableDesc*>(r->input1);
  if (!c || !table || !odb_triggers_supported(r, c)) return;
  const std::intptr_t input = r->input1;
  r->input1 = 0;
  std::u16string query = odb_build_object_query(r, u"GetTriggers", view(table->name), view(table->owner));
  r->input1 = input;
  if (r->status != KVDB_OK || query.empty()) return template_error(r, u"GetTriggers");
  Stmt st;
  SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h);
  if (SQL_SUCCEEDED(rc)) rc = exec_direct_text(c, st.h, query);
  if (!SQL_SUCCEEDED(rc)) {
    // Shown to the user; the caller sees no triggers.
    report(r, rc, st.h ? SQL_HANDLE_STMT : SQL_HANDLE_DBC, st.h ? st.h : c->dbc);
    kvp::usr::message_box(nullptr, view(r->message), u"GetTriggers", kvp::MB_ICONEXCLAMATION);
    r->message[0] = 0;
    r->status = KVDB_OK;
    r->sqlCode = KVDB_SQL_OK;
    return;
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(st.h, &columns);
  if (columns < 2) return;
  SQLULEN nameSize = 0;
  SQLSMALLINT sqlType = 0, scale = 0, nullable = 0;
  describe_column(c, st.h, 2, nullptr, &sqlType, &nameSize, &scale, &nullable);
  if (nameSize == 0 || nameSize > 255) nameSize = 255;
  SQLINTEGER id = 0;
  SQLLEN idInd = 0, nameInd = 0;
  std::vector<SQLWCHAR> name(nameSize + 1);
  SQLBindCol(st.h, 1, SQL_C_SLONG, &id, 0, &idInd);
  SQLBindCol(st.h, 2, SQL_C_WCHAR, name.data(), static_cast<SQLLEN>(name.size() * sizeof(SQLWCHAR)), &nameInd);
  shlist* list = shlist_new(r->storage, r->pool);
  for (;;) {
    rc = SQLFetch(st.h);
    if (!SQL_SUCCEEDED(rc)) break;
    if (idInd == SQL_NULL_DATA || id <= 0) continue;
    auto* t = static_cast<DbTriggerDesc*>(kvstg_alc(r->storage, sizeof(DbTriggerDesc), r->pool));
    if (!t) break;
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    if (nameInd != SQL_NULL_DATA) copy_text(t->name, std::size(t->name), view(reinterpret_cast<const char16_t*>(name.data())));
    t->id = id;
    t->owner = table->owner ? pool_text(r, view(table->owner)) : nullptr;
    t->trigger = 1;
    t->table = table;
    if (columns == 3) t->text = windows_text(r, long_text(st.h, 3, kPiece));
    shlist_insert(list, t);
  }
  if (list && shlist_get_first(list) && r->status == KVDB_OK) {
    table->triggers = list;
  } else if (list) {
    for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
      auto* t = static_cast<DbTriggerDesc*>(e);
      free_text(r, t->owner);
      free_text(r, t->text);
      kvstg_fee(r->storage, t);
    }
    shlist_delete(list);
    table->triggers = nullptr;
  }
}

void odb_get_trigger_syntax(KvDbRequest* r, Connection* c) {
  auto* t = reinterpret_cast<DbTriggerDesc*>(r->input1);
  if (!c || !t || t->text) return;
  std::u16string query = odb_build_object_query(r, u"GetTriggerSyntax", view(t->name), view(t->owner));
  r->status = KVDB_OK;
  if (query.empty()) return;
  std::u16string text;
  if (odb_run_text_query(r, c, query, &text)) t->text = windows_text(r, text.empty() ? u" " : text);
}

namespace {

// A drop statement of an object query into the statement list.
void drop_statement(KvDbRequest* r, Connection* c, const char16_t* key, std::u16string_view name,
                    std::u16string_view owner) {
  std::u16string query = odb_build_object_query(r, key, name, owner);
  if (r->status != KVDB_OK || query.empty()) return template_error(r, key);
  Out out(r, c, 2);
  out.text(query);
  out.finish();
  if (!out.ok()) fail(r, kMsgInternal), discard(r);
  else r->status = KVDB_OK;
}

}  // namespace

void odb_delete_trigger(KvDbRequest* r, Connection* c) {
  auto* t = reinterpret_cast<DbTriggerDesc*>(r->input1);
  if (!c || !t || !odb_delete_trigger_supported(r, c)) {
    r->status = KVDB_ERROR;
    r->sqlCode = KVDB_SQL_ERROR;
    return;
  }
  drop_statement(r, c, u"DeleteTrigger", t->table ? view(t->table->name) : std::u16string_view(), view(t->owner));
}

void odb_delete_event(KvDbRequest* r, Connection* c) {
  const char16_t* name = reinterpret_cast<const char16_t*>(r->input1);
  if (!c || !name || !*name) {
    r->status = KVDB_ERROR;
    r->sqlCode = KVDB_SQL_ERROR;
    return;
  }
  r->input1 = 0;  // the name is no record of its own
  drop_statement(r, c, u"DeleteEvent", view(name), u"");
  r->input1 = reinterpret_cast<std::intptr_t>(name);
}

void odb_get_sys_events(KvDbRequest* r, Connection* c) {
  r->answer = 0;
  if (!c) return fail(r, kMsgNoRecord);
  const std::intptr_t input = r->input1;
  r->input1 = 0;
  std::u16string query = odb_build_object_query(r, u"GetSysEvents", u"", u"");
  r->input1 = input;
  if (r->status != KVDB_OK || query.empty()) return template_error(r, u"GetSysEvents");
  Stmt st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  if (!report(r, exec_direct_text(c, st.h, query), SQL_HANDLE_STMT, st.h)) return;
  SQLINTEGER id = 0;
  SQLWCHAR owner[256] = {}, name[256] = {};
  SQLLEN ind[3] = {};
  SQLBindCol(st.h, 1, SQL_C_SLONG, &id, 0, &ind[0]);
  SQLBindCol(st.h, 2, SQL_C_WCHAR, owner, sizeof owner, &ind[1]);
  SQLBindCol(st.h, 3, SQL_C_WCHAR, name, sizeof name, &ind[2]);
  shlist* list = shlist_new(r->storage, r->pool);
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) break;
    if (!report(r, rc, SQL_HANDLE_STMT, st.h)) break;
    auto* e = static_cast<DbEventDesc*>(kvstg_alc(r->storage, sizeof(DbEventDesc), r->pool));
    if (!e) break;
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    if (ind[2] != SQL_NULL_DATA) copy_text(e->name, std::size(e->name), view(reinterpret_cast<const char16_t*>(name)));
    e->id = ind[0] == SQL_NULL_DATA ? 0 : id;
    std::u16string_view o = ind[1] == SQL_NULL_DATA ? std::u16string_view() : view(reinterpret_cast<const char16_t*>(owner));
    if (!o.empty()) e->owner = pool_text(r, o);
    shlist_insert(list, e);
  }
  r->status = r->status == KVDB_ERROR ? KVDB_ERROR : KVDB_OK;
  if (list && shlist_get_first(list)) r->answer = reinterpret_cast<std::intptr_t>(list);
  else if (list) shlist_delete(list);
}

namespace {

void time_of(const SQL_TIME_STRUCT& t, SQLLEN ind, SHTime* out) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  out->year = SHTIME_NO_DATE;
  if (ind == SQL_NULL_DATA) {
    out->hour = 255;
    return;
  }
  out->hour = static_cast<std::uint8_t>(t.hour);
  out->minute = static_cast<std::uint8_t>(t.minute);
  out->second = static_cast<std::uint8_t>(t.second);
}

void release_event(KvDbRequest* r, DbEventDesc* e) {
  for (char16_t*& text : e->text) free_text(r, text);
  if (e->schedules) {
    for (void* s = shlist_get_first(e->schedules); s; s = shlist_get_next(e->schedules)) kvstg_fee(r->storage, s);
    shlist_delete(e->schedules);
    e->schedules = nullptr;
  }
}

}  // namespace

void odb_get_event_schedule(KvDbRequest* r, Connection* c, DbEventDesc* e) {
  std::u16string query = odb_build_object_query(r, u"GetEventSchedule", view(e->name), view(e->owner));
  if (r->status != KVDB_OK || query.empty()) return template_error(r, u"GetEventSchedule");
  Stmt st;
  if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
  if (!report(r, exec_direct_text(c, st.h, query), SQL_HANDLE_STMT, st.h)) return;
  SQLWCHAR name[129] = {}, unit[11] = {};
  SQLSMALLINT v2 = 0, v6 = 0;
  SQLINTEGER v7 = 0, v9 = 0;
  SQL_TIME_STRUCT start{}, stop{};
  SQL_TIMESTAMP_STRUCT date{};
  SQLLEN ind[9] = {};
  SQLBindCol(st.h, 1, SQL_C_WCHAR, name, sizeof name, &ind[0]);
  SQLBindCol(st.h, 2, SQL_C_SSHORT, &v2, 0, &ind[1]);
  SQLBindCol(st.h, 3, SQL_C_TYPE_TIME, &start, sizeof start, &ind[2]);
  SQLBindCol(st.h, 4, SQL_C_TYPE_TIME, &stop, sizeof stop, &ind[3]);
  SQLBindCol(st.h, 5, SQL_C_TYPE_TIMESTAMP, &date, sizeof date, &ind[4]);
  SQLBindCol(st.h, 6, SQL_C_SSHORT, &v6, 0, &ind[5]);
  SQLBindCol(st.h, 7, SQL_C_SLONG, &v7, 0, &ind[6]);
  SQLBindCol(st.h, 8, SQL_C_WCHAR, unit, sizeof unit, &ind[7]);
  SQLBindCol(st.h, 9, SQL_C_SLONG, &v9, 0, &ind[8]);
  shlist* list = shlist_new(r->storage, r->pool);
  for (;;) {
    SQLRETURN rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) break;
    if (!report(r, rc, SQL_HANDLE_STMT, st.h)) break;
    auto* s = static_cast<DbEventSchedule*>(kvstg_alc(r->storage, sizeof(DbEventSchedule), r->pool));
    if (!s) break;
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    if (ind[0] != SQL_NULL_DATA) copy_text(s->name, std::size(s->name), view(reinterpret_cast<const char16_t*>(name)));
    if (ind[1] != SQL_NULL_DATA) s->value2 = v2;
    if (ind[5] != SQL_NULL_DATA) s->value6 = v6;
    if (ind[6] != SQL_NULL_DATA) s->value7 = v7;
    if (ind[8] != SQL_NULL_DATA) s->value9 = v9;
    time_of(start, ind[2], &s->startTime);
    time_of(stop, ind[3], &s->stopTime);
    if (ind[4] == SQL_NULL_DATA) {
      s->startDate.hour = 255;
      s->startDate.year = SHTIME_NO_DATE;
    } else {
      s->startDate.year = static_cast<std::int16_t>(date.year - 1900);
      s->startDate.month = static_cast<std::uint8_t>(date.month - 1);
      s->startDate.day = static_cast<std::uint8_t>(date.day);
      s->startDate.hour = static_cast<std::uint8_t>(date.hour);
      s->startDate.minute = static_cast<std::uint8_t>(date.minute);
      s->startDate.second = static_cast<std::uint8_t>(date.second);
    }
    if (ind[7] != SQL_NULL_DATA) copy_text(s->unit, std::size(s->unit), view(reinterpret_cast<const char16_t*>(unit)));
    shlist_insert(list, s);
  }
  if (list && shlist_get_first(list)) e->schedules = list;
  else if (list) shlist_delete(list);
}

void odb_get_event_text(KvDbRequest* r, Connection* c) {
  auto* e = reinterpret_cast<DbEventDesc*>(r->input1);
  if (!c || !e) return;
  std::u16string query = odb_build_object_query(r, u"GetEventText", view(e->name), view(e->owner));
  if (r->status != KVDB_OK || query.empty()) return template_error(r, u"GetEventText");
  {
    Stmt st;
    if (!report(r, SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &st.h), SQL_HANDLE_DBC, c->dbc)) return;
    if (!report(r, exec_direct_text(c, st.h, query), SQL_HANDLE_STMT, st.h)) return;
    SQLWCHAR f1[2] = {}, f2[2] = {};
    std::vector<SQLWCHAR> texts[4];
    SQLLEN ind[7] = {};
    SQLBindCol(st.h, 1, SQL_C_WCHAR, f1, sizeof f1, &ind[0]);
    SQLBindCol(st.h, 2, SQL_C_WCHAR, f2, sizeof f2, &ind[1]);
    SQLBindCol(st.h, 3, SQL_C_WCHAR, e->type, sizeof e->type, &ind[2]);
    for (SQLUSMALLINT k = 0; k < 4; ++k) {
      texts[k].assign(65536, 0);
      SQLBindCol(st.h, static_cast<SQLUSMALLINT>(4 + k), SQL_C_WCHAR, texts[k].data(),
                 static_cast<SQLLEN>(texts[k].size() * sizeof(SQLWCHAR)), &ind[3 + k]);
    }
    for (;;) {
      SQLRETURN rc = SQLFetch(st.h);
      if (rc == SQL_NO_DATA) break;
      if (!report(r, rc, SQL_HANDLE_STMT, st.h)) return;
      release_event(r, e);
      e->flag1 = ind[0] == SQL_NULL_DATA ? 0 : f1[0];
      e->flag2 = ind[1] == SQL_NULL_DATA ? 0 : f2[0];
      for (int k = 0; k < 4; ++k) {
        std::u16string_view v =
            ind[3 + k] == SQL_NULL_DATA ? std::u16string_view() : view(reinterpret_cast<const char16_t*>(texts[k].data()));
        if (!v.empty()) e->text[k] = windows_text(r, v);
      }
    }
  }
  odb_get_event_schedule(r, c, e);
  r->answer = 0;
}

}  // namespace kvodb

namespace kvodb {

void odb_procedure_text(KvDbRequest* r, Connection* c) {
  auto* p = reinterpret_cast<DbTriggerDesc*>(r->input1);
  if (!c || !p) return;
  if (p->trigger == 1) return odb_get_trigger_syntax(r, c);
  const char16_t* key =
      c->kind == kDbmsMsSql && equals_nocase(view(p->owner), u"SYS") ? u"KVSelectSysProcSyntax" : u"KVSelectProcSyntax";
  std::u16string query = odb_build_object_query(r, key, view(p->name), view(p->owner));
  if (r->status != KVDB_OK || query.empty()) return;
  std::u16string text;
  if (!odb_run_text_query(r, c, query, &text)) return;
  free_text(r, p->text);
  p->text = windows_text(r, text.empty() ? u" " : text);
}

}  // namespace kvodb
