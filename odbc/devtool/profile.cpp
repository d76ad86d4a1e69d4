// The database-profile pages: the page and control tables that the host
// reads through ProfileControlInfo, and the handlers of the controls whose
// values the host cannot build alone (the connect string, the table
// criteria, the lists whose shown text differs from the stored value, the
// connect options, the connection cache and the quoted values).
#include "odbc/devtool/profile.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/osfile.h"
#include "odbc/admin/odbadmin.h"
#include "odbc/catalog/odbcat.h"
#include "odbc/conn/odb.h"
#include "odbc/devtool/devtool.h"
#include "platform/file/filedlg.h"
#include "platform/res/resources.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"

namespace kvodb {
namespace {

constexpr std::int32_t kMagic = 547;
constexpr std::uint32_t kStrTitle = 7029, kStrName = 7038, kStrTraceFilter = 7026, kStrTraceTitle = 7027;

// ---- string tables ----

struct ListEntry {
  std::uint32_t id;
  const char16_t* value;
};
constexpr ListEntry kScrolling[] = {{6087, u"Forward"}, {6088, u"Static"}, {6089, u"KeySet"}, {6090, u"Dynamic"},
                                    {6104, u"Def"}};
constexpr ListEntry kLocking[] = {{6096, u"Lock"}, {6097, u"Opt"}, {6098, u"OptVal"}, {6099, u"ReadOnly"},
                                  {6104, u"Def"}};
constexpr ListEntry kCursorLib[] = {{6084, u"If_Needed"}, {6085, u"ODBC_Cur_Lib"}, {6086, u"Driver_Cursors"}};
constexpr ListEntry kIsolation[] = {{6091, u"RU"}, {6092, u"RC"}, {6093, u"RR"}, {6094, u"TS"}, {6095, u"TV"},
                                    {6104, u"Def"}};
constexpr ListEntry kOuterJoin[] = {{6146, u"ANSI_Escape"}, {6145, u"ANSI"}, {6144, u"KV"}};

}  // namespace
}  // namespace kvodb

namespace {
const kvp::res::StringEntry kProfileStrings[] = {
    {6084, u"Cursor Library If Needed"},
    {6085, u"Cursor Library"},
    {6086, u"Native Cursor Support"},
    {6087, u"Forward Scrolling Only"},
    {6088, u"Static Result Set"},
    {6089, u"Keyset-Driven"},
    {6090, u"Dynamic Scrolling"},
    {6091, u"Read Uncommitted"},
    {6092, u"Read Committed"},
    {6093, u"Repeatable Read"},
    {6094, u"Serializable Transactions"},
    {6095, u"Transaction Versioning"},
    {6096, u"Lock"},
    {6097, u"Optimistic Using Timestamps"},
    {6098, u"Optimistic Using Values"},
    {6099, u"Read Only"},
    {6104, u"(Default Driver Behavior)"},
    {6138, u"ZEPH_CM_NOWAIT"},
    {6139, u"ZEPH_CM_WAIT"},
    {6140, u"ZEPH_CM_FORCE"},
    {6141, u"ZEPH_CM_DROP"},
    {6142, u"ZEPH_CM_UNUSED"},
    {6144, u"KV"},
    {6145, u"ANSI"},
    {6146, u"ANSI_Escape"},
    {7026, u"Trace Files(*.log)\t*.log\tAll Files(*.*)\t*.*\t\t"},
    {7027, u"Select ODBC Trace File"},
    {7029, u"Database Profile Setup - ODBC"},
    {7038, u"ODBC"},
};
}  // namespace

KVP_RESOURCE_TABLES(kProfileStrings, sizeof kProfileStrings / sizeof kProfileStrings[0], nullptr, 0)

namespace kvodb {
namespace {

namespace usr = kvp::usr;

kvp::HMODULE this_module() {
  static const int anchor = 0;
  return kvp::kernel::module_of(&anchor);
}

std::u16string text_of(std::uint32_t id, std::size_t limit = 99) {
  return std::u16string(kvp::res::find_string(this_module(), id).substr(0, limit));
}

OdbProfileControl& current(OdbProfileHost* h) { return h->entries[h->index]; }
kvp::HWND item(OdbProfileHost* h, std::int32_t id) { return usr::get_dlg_item(h->dialog, id); }
std::u16string item_text(OdbProfileHost* h, std::int32_t id) { return usr::get_dlg_item_text(h->dialog, id); }
void set_item_text(OdbProfileHost* h, std::int32_t id, std::u16string_view text) {
  usr::set_dlg_item_text(h->dialog, id, std::u16string(text).c_str());
}
bool checked(OdbProfileHost* h, std::int32_t id) { return usr::is_dlg_button_checked(h->dialog, id) == kvp::BST_CHECKED; }
void check(OdbProfileHost* h, std::int32_t id, bool on) { usr::check_dlg_button(h->dialog, id, on ? kvp::BST_CHECKED : 0); }
void enable(OdbProfileHost* h, std::int32_t id, bool on) { usr::enable_window(item(h, id), on); }
kvp::LRESULT send(OdbProfileHost* h, std::int32_t id, std::uint32_t m, kvp::WPARAM w = 0, kvp::LPARAM l = 0) {
  return usr::send_dlg_item_message(h->dialog, id, m, w, l);
}

std::u16string_view value_of(const OdbProfileControl& c) { return c.value ? view(c.value) : std::u16string_view(); }

void drop_value(OdbProfileHost* h, OdbProfileControl& c) {
  if (c.value) kvstg_fee(h->context->storage, c.value);
  c.value = nullptr;
}

// Stores a text as the control's value; 0 (and no value) for its default.
std::int32_t store(OdbProfileHost* h, OdbProfileControl& c, std::u16string_view text) {
  drop_value(h, c);
  if (text.empty() || equals_nocase(text, view(c.defaultText))) return 0;
  auto* p = static_cast<char16_t*>(
      kvstg_alc(h->context->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), h->context->pool));
  if (!p) return 0;
  copy_text(p, text.size() + 1, text);
  c.value = p;
  return 1;
}

// ---- combo boxes ----

bool editable(OdbProfileHost* h, std::int32_t id) {
  return (static_cast<std::uint32_t>(usr::get_window_long(item(h, id), kvp::GWL_STYLE)) & 3u) == kvp::CBS_DROPDOWN;
}

void add_string(OdbProfileHost* h, std::int32_t id, std::u16string_view text) {
  const std::u16string t(text);
  send(h, id, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(t.c_str()));
}

bool select_text(OdbProfileHost* h, std::int32_t id, std::u16string_view text) {
  const std::u16string t(text);
  const kvp::LRESULT at = send(h, id, kvp::CB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                               reinterpret_cast<kvp::LPARAM>(t.c_str()));
  if (at < 0) return false;
  send(h, id, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(at));
  return true;
}

std::u16string combo_text(OdbProfileHost* h, std::int32_t id) {
  if (!editable(h, id)) {
    const kvp::LRESULT sel = send(h, id, kvp::CB_GETCURSEL);
    if (sel < 0) return {};
    char16_t buffer[260] = {};
    send(h, id, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(sel), reinterpret_cast<kvp::LPARAM>(buffer));
    return buffer;
  }
  return item_text(h, id);
}

template <std::size_t N>
std::int32_t list_handler(const ListEntry (&list)[N], std::int32_t request, OdbProfileHost* h) {
  OdbProfileControl& c = current(h);
  const std::int32_t id = c.id;
  switch (request) {
    case 0: {
      send(h, id, kvp::CB_RESETCONTENT);
      for (const ListEntry& e : list) add_string(h, id, text_of(e.id));
      for (const ListEntry& e : list)
        if (equals_nocase(e.value, view(c.defaultText))) return select_text(h, id, text_of(e.id)) ? 1 : 0;
      return 0;
    }
    case 1: {
      if (!c.value) return 0;
      for (const ListEntry& e : list)
        if (equals_nocase(e.value, value_of(c))) return select_text(h, id, text_of(e.id)) ? 1 : 0;
      if (editable(h, id)) set_item_text(h, id, value_of(c));
      return 0;
    }
    case 2: {
      const std::u16string text = combo_text(h, id);
      if (text.empty() || equals_nocase(text, view(c.defaultText))) return drop_value(h, c), 0;
      for (const ListEntry& e : list)
        if (text == text_of(e.id)) return store(h, c, e.value);
      if (editable(h, id)) return store(h, c, text);
      return drop_value(h, c), 0;
    }
    default:
      return 0;
  }
}

std::int32_t scrolling_list(std::int32_t q, OdbProfileHost* h) { return list_handler(kScrolling, q, h); }
std::int32_t locking_list(std::int32_t q, OdbProfileHost* h) { return list_handler(kLocking, q, h); }
std::int32_t cursor_list(std::int32_t q, OdbProfileHost* h) { return list_handler(kCursorLib, q, h); }
std::int32_t isolation_list(std::int32_t q, OdbProfileHost* h) { return list_handler(kIsolation, q, h); }
std::int32_t outer_join_list(std::int32_t q, OdbProfileHost* h) { return list_handler(kOuterJoin, q, h); }

// ---- the connect string ----

constexpr std::int32_t kDsn = 8001, kUidBox = 8002, kUid = 8003, kPwdBox = 8004, kPwd = 8005, kDriverParms = 8006;

void fill_data_sources(OdbProfileHost* h) {
  send(h, kDsn, kvp::CB_RESETCONTENT);
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest r{};
  r.storage = ctx;
  odb_list_data_sources(&r);
  if (auto* list = reinterpret_cast<shlist*>(r.answer))
    for (void* e = shlist_get_first(list); e; e = shlist_get_next(list))
      add_string(h, kDsn, view(static_cast<DbDataSource*>(e)->name));
  kvstg_end(ctx);
}

std::int32_t connect_string(std::int32_t request, OdbProfileHost* h) {
  OdbProfileControl& c = current(h);
  switch (request) {
    case 0:
      fill_data_sources(h);
      if (c.value) return 0;
      check(h, kUidBox, true);
      check(h, kPwdBox, true);
      return store(h, c, u"UID=;PWD=;");
    case 1: {
      if (!c.value) return 0;
      bool uid = false, pwd = false;
      std::u16string rest;
      for (const OdbConnectItem& it : odb_connect_items(value_of(c))) {
        if (equals_nocase(it.keyword, u"DSN")) {
          if (!select_text(h, kDsn, it.value)) set_item_text(h, kDsn, it.value);
        } else if (equals_nocase(it.keyword, u"UID")) {
          uid = true;
          set_item_text(h, kUid, it.value);
        } else if (equals_nocase(it.keyword, u"PWD")) {
          pwd = true;
          set_item_text(h, kPwd, it.value);
        } else {
          if (!rest.empty()) rest.push_back(u';');
          rest += it.text;
        }
      }
      check(h, kUidBox, uid);
      enable(h, kUid, uid);
      if (!uid) set_item_text(h, kUid, u"");
      check(h, kPwdBox, pwd);
      enable(h, kPwd, pwd);
      if (!pwd) set_item_text(h, kPwd, u"");
      set_item_text(h, kDriverParms, rest);
      return 0;
    }
    case 2: {
      std::vector<std::u16string> items;
      const std::u16string dsn = combo_text(h, kDsn);
      if (!dsn.empty()) items.push_back(u"DSN=" + odb_braced(dsn));
      const bool uid = checked(h, kUidBox), pwd = checked(h, kPwdBox);
      enable(h, kUid, uid);
      enable(h, kPwd, pwd);
      if (uid) items.push_back(u"UID=" + odb_braced(item_text(h, kUid)));
      if (pwd) items.push_back(u"PWD=" + odb_braced(item_text(h, kPwd)));
      const std::u16string parms = item_text(h, kDriverParms);
      if (!parms.empty()) items.push_back(parms);
      std::u16string value;
      for (const std::u16string& i : items) value += (value.empty() ? u"" : u";") + i;
      return store(h, c, value);
    }
    default:
      return 0;
  }
}

// ---- table criteria ----

constexpr std::int32_t kTableName = 8052, kTableOwner = 8053, kFirstInclude = 8054;
constexpr const char16_t* kIncludeTests[] = {u"'TABLE", u"VIEW", u"SYSTEM TABLE", u"ALIAS", u"SYNONYM"};
constexpr const char16_t* kIncludeTypes[] = {u"''TABLE''", u"''VIEW''", u"''SYSTEM TABLE''", u"''ALIAS''",
                                             u"''SYNONYM''"};

std::u16string unquoted(std::u16string_view s) {
  std::u16string out;
  for (char16_t ch : s)
    if (ch != u'\'') out.push_back(ch);
  return out;
}

std::int32_t table_criteria(std::int32_t request, OdbProfileHost* h) {
  OdbProfileControl& c = current(h);
  switch (request) {
    case 0:
      for (std::int32_t i = 0; i < 5; ++i) check(h, kFirstInclude + i, true);
      return 0;
    case 1: {
      if (!c.value) return 0;
      const std::u16string_view v = value_of(c);
      const std::size_t first = v.find(u',');
      set_item_text(h, kTableName, unquoted(v.substr(0, first)));
      std::u16string_view rest = first == std::u16string_view::npos ? std::u16string_view() : v.substr(first + 1);
      const std::size_t second = rest.find(u',');
      set_item_text(h, kTableOwner, unquoted(rest.substr(0, second)));
      const bool noTypes = second == std::u16string_view::npos;
      const std::u16string_view types = noTypes ? std::u16string_view() : rest.substr(second + 1);
      for (std::int32_t i = 0; i < 5; ++i)
        check(h, kFirstInclude + i, noTypes || types.find(kIncludeTests[i]) != std::u16string_view::npos);
      return 0;
    }
    case 2: {
      const std::u16string name = item_text(h, kTableName), owner = item_text(h, kTableOwner);
      std::u16string types;
      std::int32_t count = 0;
      for (std::int32_t i = 0; i < 5; ++i) {
        if (!checked(h, kFirstInclude + i)) continue;
        ++count;
        types += (types.empty() ? u"" : u",") + std::u16string(kIncludeTypes[i]);
      }
      if (count == 5 || count == 0) types.clear();
      if (name.empty() && owner.empty() && types.empty()) return drop_value(h, c), 0;
      std::u16string value = name + u"," + owner;
      if (!types.empty()) value += u"," + types;
      return store(h, c, value);
    }
    default:
      return 0;
  }
}

// ---- catalog owner ----

std::int32_t catalog_owner(std::int32_t request, OdbProfileHost* h) {
  OdbProfileControl& c = current(h);
  switch (request) {
    case 0:
      if (h->context->catalogOwner) set_item_text(h, c.id, view(h->context->catalogOwner));
      return 0;
    case 1:
      if (c.value) set_item_text(h, c.id, value_of(c));
      return 0;
    case 2: return store(h, c, item_text(h, c.id));
    default: return 0;
  }
}

// ---- connect options ----

constexpr std::int32_t kConnectType = 8250, kTrace = 8251, kTraceFile = 8252, kProcedures = 8254,
                       kIntegrated = 8255, kPreserve = 8256;

std::u16string connect_option_value(OdbProfileHost* h) {
  std::vector<std::u16string> pairs;
  const std::u16string type = combo_text(h, kConnectType);
  if (!type.empty() && type != u"SQL_DRIVER_COMPLETE") pairs.push_back(u"SQL_DRIVER_CONNECT," + type);
  if (checked(h, kIntegrated)) pairs.push_back(u"SQL_INTEGRATED_SECURITY,SQL_IS_ON");
  const bool trace = checked(h, kTrace);
  enable(h, kTraceFile, trace);
  if (trace) pairs.push_back(u"SQL_OPT_TRACE,SQL_OPT_TRACE_ON");
  const std::u16string file = item_text(h, kTraceFile);
  if (!file.empty()) pairs.push_back(u"SQL_OPT_TRACEFILE," + file);
  if (checked(h, kPreserve)) pairs.push_back(u"SQL_PRESERVE_CURSORS,SQL_PC_ON");
  const std::u16string procedures = combo_text(h, kProcedures);
  if (!procedures.empty() && procedures != u"SQL_UP_ON") pairs.push_back(u"SQL_USE_PROCEDURE_FOR_PREPARE," + procedures);
  return odb_join(pairs, u';');
}

std::int32_t store_connect_options(OdbProfileHost* h, OdbProfileControl& c) {
  const std::u16string value = connect_option_value(h);
  if (value.empty()) return drop_value(h, c), 0;
  return store(h, c, value);
}

std::int32_t connect_options(std::int32_t request, OdbProfileHost* h) {
  OdbProfileControl& c = current(h);
  switch (request) {
    case 0:
      send(h, kConnectType, kvp::CB_RESETCONTENT);
      for (const char16_t* t : {u"SQL_DRIVER_COMPLETE", u"SQL_DRIVER_COMPLETE_REQUIRED", u"SQL_DRIVER_PROMPT",
                                u"SQL_DRIVER_NOPROMPT"})
        add_string(h, kConnectType, t);
      select_text(h, kConnectType, u"SQL_DRIVER_COMPLETE");
      send(h, kProcedures, kvp::CB_RESETCONTENT);
      for (const char16_t* t : {u"SQL_UP_ON", u"SQL_UP_OFF", u"SQL_UP_ON_DROP"}) add_string(h, kProcedures, t);
      select_text(h, kProcedures, u"SQL_UP_ON");
      enable(h, kTraceFile, false);
      return 1;
    case 1: {
      if (!c.value) return 0;
      const std::u16string_view v = value_of(c);
      std::u16string value;
      auto has = [&](const char16_t* key) { return odb_find_keyword_value(key, v, u',', &value, nullptr) >= 0; };
      if (has(u"SQL_DRIVER_CONNECT")) select_text(h, kConnectType, value);
      check(h, kIntegrated, has(u"SQL_INTEGRATED_SECURITY") && value == u"SQL_IS_ON");
      const bool trace = has(u"SQL_OPT_TRACE");
      const bool on = trace && value == u"SQL_OPT_TRACE_ON";
      check(h, kTrace, on);
      enable(h, kTraceFile, on);
      if (trace && has(u"SQL_OPT_TRACEFILE")) set_item_text(h, kTraceFile, value);
      check(h, kPreserve, has(u"SQL_PRESERVE_CURSORS") && value == u"SQL_PC_ON");
      if (has(u"SQL_USE_PROCEDURE_FOR_PREPARE")) select_text(h, kProcedures, value);
      return 0;
    }
    case 2: return store_connect_options(h, c);
    default: return 0;
  }
}

// The Browse button of the trace file: the chosen file into the edit, and
// the connect options written again.
std::int32_t trace_browse(std::int32_t request, OdbProfileHost* h) {
  if (request != 2) return 0;
  std::u16string start = item_text(h, kTraceFile);
  if (start.empty()) start = u"SQL.LOG";
  char16_t file[260] = {};
  copy_text(file, 260, start);
  std::u16string filter = text_of(kStrTraceFilter, 200);
  for (char16_t& ch : filter)
    if (ch == u'\t') ch = 0;
  const std::u16string title = text_of(kStrTraceTitle);
  kvp::OpenFileName ofn{};
  ofn.owner = h->dialog;
  ofn.filter = filter.c_str();
  ofn.filter_index = 1;
  ofn.file = file;
  ofn.max_file = 260;
  ofn.title = title.c_str();
  ofn.def_ext = u"log";
  ofn.flags = kvp::OFN_HIDEREADONLY | kvp::OFN_OVERWRITEPROMPT;
  if (!osFileGetSaveFileName(&ofn)) return 0;
  set_item_text(h, kTraceFile, view(file));
  std::int32_t answer = 0;
  for (std::int32_t i = 0; i < h->count; ++i)
    if (equals_nocase(view(h->entries[i].keyword), u"ConnectOption")) answer = store_connect_options(h, h->entries[i]);
  return answer;
}

// ---- connection cache ----

constexpr std::int32_t kCacheName = 8301, kByName = 8302, kGetOption = 8304, kReleaseOption = 8305;

std::int32_t connection_cache(std::int32_t request, OdbProfileHost* h) {
  OdbProfileControl& c = current(h);
  const bool list = c.id == kGetOption || c.id == kReleaseOption;
  const std::u16string first = c.id == kGetOption ? text_of(6140) : text_of(6142);
  switch (request) {
    case 0:
      send(h, kGetOption, kvp::CB_RESETCONTENT);
      for (std::uint32_t id : {6140u, 6138u, 6139u}) add_string(h, kGetOption, text_of(id));
      send(h, kGetOption, kvp::CB_SETCURSEL, 0);
      send(h, kReleaseOption, kvp::CB_RESETCONTENT);
      for (std::uint32_t id : {6142u, 6141u}) add_string(h, kReleaseOption, text_of(id));
      send(h, kReleaseOption, kvp::CB_SETCURSEL, 0);
      set_item_text(h, kCacheName, u"");
      enable(h, kCacheName, false);
      return 0;
    case 1:
      if (list) {
        if (!c.value || !select_text(h, c.id, value_of(c))) send(h, c.id, kvp::CB_SETCURSEL, 0);
      } else if (c.value) {
        check(h, kByName, true);
        set_item_text(h, kCacheName, value_of(c));
        enable(h, kCacheName, true);
      }
      return 0;
    case 2: {
      if (list) {
        const std::u16string text = combo_text(h, c.id);
        if (text == first) return drop_value(h, c), 0;
        return store(h, c, text);
      }
      const bool byName = checked(h, kByName);
      enable(h, kCacheName, byName);
      if (!byName) return drop_value(h, c), 0;
      std::u16string name = item_text(h, kCacheName);
      while (!name.empty() && name.back() == u' ') name.pop_back();
      return store(h, c, name);
    }
    default:
      return 0;
  }
}

// ---- quoted values of text fields ----

std::int32_t wrapped(std::int32_t request, OdbProfileHost* h, std::u16string_view left, std::u16string_view right) {
  OdbProfileControl& c = current(h);
  if (request == 2) {
    drop_value(h, c);
    const std::u16string text = item_text(h, c.id);
    if (text.empty()) return 0;
    const std::u16string v = std::u16string(left) + text + std::u16string(right);
    auto* p = static_cast<char16_t*>(
        kvstg_alc(h->context->storage, static_cast<std::uint32_t>((v.size() + 1) * 2), h->context->pool));
    if (!p) return 0;
    copy_text(p, v.size() + 1, v);
    c.value = p;
    return 1;
  }
  if (request == 1 && c.value) {
    const std::u16string_view v = value_of(c);
    const std::size_t cut = left.size() + right.size();
    set_item_text(h, c.id, v.size() >= cut ? v.substr(left.size(), v.size() - cut) : std::u16string_view());
  }
  return 0;
}

std::int32_t quoted_value(std::int32_t q, OdbProfileHost* h) { return wrapped(q, h, u"''", u"''"); }
std::int32_t escaped_value(std::int32_t q, OdbProfileHost* h) { return wrapped(q, h, u" \\''", u"\\'' "); }

// ---- the tables ----

using Handler = std::int32_t (*)(std::int32_t, OdbProfileHost*);
struct ControlRow {
  std::int32_t id;
  const char16_t* keyword;
  std::int32_t kind;
  const char16_t* defaultText;
  Handler handler;
};

constexpr ControlRow kRows[] = {
    // Connection
    {8000, u"Profile", 0, u"", nullptr},
    {8001, u"ConnectString", 11, u"", connect_string},
    {8002, u"UID Enable", 10, u"1", connect_string},
    {8003, u"ConnectString", 8, u"", connect_string},
    {8004, u"PWD Enable", 10, u"1", connect_string},
    {8005, u"ConnectString", 8, u"", connect_string},
    {8006, u"ConnectString", 8, u"", connect_string},
    {8007, u"Lock", 1, u"Def", isolation_list},
    {8008, u"AutoCommit", 5, u"False", nullptr},
    {8009, u"CommitOnDisconnect", 14, u"Yes", nullptr},
    {8010, u"Prompt", 3, u"0", nullptr},
    {8011, u"DBMS", 6, u"ODBC", nullptr},
    // System
    {8050, u"MsgTerse", 14, u"No", nullptr},
    {8051, u"KVCatalogOwner", 11, u"", catalog_owner},
    {8052, u"TableCriteria", 11, u"", table_criteria},
    {8053, u"TableCriteria", 8, u"", table_criteria},
    {8054, u"TableCriteria", 10, u"", table_criteria},
    {8055, u"TableCriteria", 10, u"", table_criteria},
    {8056, u"TableCriteria", 10, u"", table_criteria},
    {8057, u"TableCriteria", 10, u"", table_criteria},
    {8058, u"TableCriteria", 10, u"", table_criteria},
    // Transaction
    {8100, u"Async", 13, u"0", nullptr},
    {8101, u"DBGetTime", 12, u"0", nullptr},
    {8102, u"CursorLib", 11, u"Driver_Cursors", cursor_list},
    {8103, u"CursorLock", 11, u"Def", locking_list},
    {8104, u"CursorScroll", 23, u"Def", scrolling_list},
    {8105, u"Block", 12, u"", nullptr},
    {8106, u"InsertBlock", 12, u"0", nullptr},
    {8107, u"SQLCache", 12, u"0", nullptr},
    {8108, u"StaticBind", 19, u"1", nullptr},
    {8109, u"DisableBind", 13, u"0", nullptr},
    {8110, u"KVUseProcOwner", 14, u"No", nullptr},
    {8111, u"RPCReBind", 13, u"0", nullptr},
    // Syntax
    {8150, u"DelimitIdentifier", 17, u"", nullptr},
    {8151, u"IdentifierQuoteChar", 11, u"", nullptr},
    {8152, u"Date", 11, u"", escaped_value},
    {8153, u"DateTime", 11, u"", escaped_value},
    {8154, u"Time", 11, u"", escaped_value},
    {8155, u"DecimalSeparator", 11, u".", nullptr},
    {8156, u"NumericFormat", 11, u"", quoted_value},
    {8157, u"FormatArgsAsExp", 14, u"No", nullptr},
    {8158, u"CallEscape", 14, u"Yes", nullptr},
    {8159, u"StripParmNames", 14, u"No", nullptr},
    {8160, u"TrimSpaces", 17, u"", nullptr},
    {8161, u"OJSyntax", 11, u"ANSI_Escape", outer_join_list},
    // Network
    {8200, u"PacketSize", 12, u"", nullptr},
    {8201, u"LoginTimeOut", 12, u"15", nullptr},
    // Options
    {8250, u"ConnectOption", 11, u"SQL_DRIVER_COMPLETE", connect_options},
    {8251, u"ConnectOption", 10, u"0", connect_options},
    {8252, u"ConnectOption", 8, u"SQL.LOG", connect_options},
    {8253, u"Trace Opt Button", 21, u"", trace_browse},
    {8254, u"ConnectOption", 8, u"SQL_UP_ON", connect_options},
    {8255, u"ConnectOption", 10, u"0", connect_options},
    {8256, u"ConnectOption", 10, u"0", connect_options},
    // Arkserver
    {8300, u"UseContextObject", 14, u"No", nullptr},
    {8301, u"CacheName", 11, u"", connection_cache},
    {8302, u"CacheName", 10, u"0", connection_cache},
    {8303, u"ProxyUserName", 11, u"", nullptr},
    {8304, u"GetConnectionOption", 11, u"", connection_cache},
    {8305, u"ReleaseConnectionOption", 11, u"", connection_cache},
    {8306, u"ODBCU_CONLIB", 13, u"0", nullptr},
};
static_assert(std::size(kRows) == 61);

struct PageRow {
  std::int32_t dialog, count, firstId;
};
constexpr PageRow kPageRows[] = {{7030, 12, 8000}, {7031, 9, 8050}, {7032, 12, 8100}, {7033, 12, 8150},
                                 {7034, 2, 8200},  {7035, 7, 8250}, {7039, 7, 8300}};

struct Tables {
  OdbProfileControl controls[std::size(kRows)] = {};
  OdbProfilePage pages[std::size(kPageRows)] = {};
  Tables() {
    std::size_t at = 0;
    for (std::size_t p = 0; p < std::size(kPageRows); ++p) {
      const PageRow& row = kPageRows[p];
      pages[p] = {row.dialog, kMagic, row.count, row.firstId, &controls[at]};
      for (std::int32_t i = 0; i < row.count; ++i, ++at) {
        const ControlRow& c = kRows[at];
        OdbProfileControl& e = controls[at];
        e.page = row.dialog;
        e.id = c.id;
        copy_text(e.keyword, std::size(e.keyword), c.keyword);
        e.kind = c.kind;
        copy_text(e.defaultText, std::size(e.defaultText), c.defaultText);
        e.handler = c.handler;
      }
    }
  }
};

Tables& tables() {
  static Tables t;
  return t;
}

}  // namespace

std::vector<OdbConnectItem> odb_connect_items(std::u16string_view s) {
  std::vector<OdbConnectItem> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    OdbConnectItem it;
    while (i < s.size() && s[i] != u'=' && s[i] != u';') it.keyword.push_back(s[i++]);
    if (i < s.size() && s[i] == u'=') {
      ++i;
      if (i < s.size() && s[i] == u'{') {
        ++i;
        while (i < s.size()) {
          if (s[i] == u'}') {
            if (i + 1 < s.size() && s[i + 1] == u'}') {
              it.value.push_back(u'}');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          it.value.push_back(s[i++]);
        }
        while (i < s.size() && s[i] != u';') ++i;
      } else {
        while (i < s.size() && s[i] != u';') it.value.push_back(s[i++]);
      }
    }
    it.text = std::u16string(s.substr(start, i - start));
    while (!it.keyword.empty() && it.keyword.back() == u' ') it.keyword.pop_back();
    while (!it.keyword.empty() && it.keyword.front() == u' ') it.keyword.erase(0, 1);
    if (!it.text.empty()) out.push_back(it);
    if (i < s.size()) ++i;  // the ";"
  }
  return out;
}

std::u16string odb_braced(std::u16string_view v) {
  if (v.empty()) return {};
  std::u16string out = u"{";
  for (char16_t ch : v) {
    out.push_back(ch);
    if (ch == u'}') out.push_back(ch);
  }
  return out + u"}";
}

const OdbProfilePage* odb_profile_pages(std::int32_t* count) {
  if (count) *count = static_cast<std::int32_t>(std::size(kPageRows));
  return tables().pages;
}

}  // namespace kvodb

std::int32_t ProfileControlInfo(std::int32_t request, OdbProfileHost* host) {
  using namespace kvodb;
  switch (request) {
    case 0:
    case 1:
    case 2: {
      if (!host || !host->entries || host->index < 0) return -1;
      OdbProfileControl& c = host->entries[host->index];
      return c.handler ? c.handler(request, host) : -1;
    }
    case 3: {
      if (!host || host->index < 0 || host->index >= static_cast<std::int32_t>(std::size(kPageRows))) return -1;
      const OdbProfilePage& p = tables().pages[host->index];
      host->answer1 = p.dialog;
      host->answer2 = p.magic;
      host->entries = p.entries;
      host->firstId = p.firstId;
      host->count = p.count;
      return host->index;
    }
    case 4:
      if (host) host->answer1 = kStrTitle;
      return static_cast<std::int32_t>(kStrTitle);
    case 5: {
      if (!host || !host->entries) return -1;
      OdbProfileControl& e = *host->entries;
      for (const OdbProfileControl& c : tables().controls) {
        if (!equals_nocase(view(c.keyword), view(e.keyword))) continue;
        e.page = c.page;
        e.id = c.id;
        e.kind = c.kind;
        e.handler = c.handler;
        return -1;
      }
      e.id = -1;
      e.handler = nullptr;
      return 7;
    }
    case 6:
      return static_cast<std::int32_t>(kStrName);
    default:
      return -1;
  }
}
