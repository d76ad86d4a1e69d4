// The orders example: an application's use of the report engine from start
// to end. It compiles a report definition, saves it into a library and
// loads it back, shows it in a report window and reaches it through the
// window's C interface from then on; it connects through the database
// interface layer, creates the tables from a script, retrieves the orders
// with an argument, changes, inserts and deletes rows and writes them back in
// one transaction, retrieves again and saves the rows as CSV and as
// tab-separated text with column headers, and as XML through a template of
// the customers with their orders and through a template of the orders
// alone. Every step it runs is printed, with the statements sent to the
// database.
//
//   kv_orders --definition FILE --script FILE --out DIR
//             (--database FILE [--driver NAME] | --connect STRING)
//             [--min-qty N] [--bind markers|literals]
//   kv_orders --create-only --script FILE (--database FILE [--driver NAME] | --connect STRING)
//
// With --create-only the program only makes the tables from the script (the
// database that the orders application runs on) and exits.
//
// Without --database and --connect the connection string is taken from
// KV_ORDERS_CONNECT.
//
// Exit codes: 0 done; 1 bad command line; 2 cannot connect; 3 the definition
// does not compile or does not fit the example; 4 the script failed; 5 the
// retrieval failed; 6 the update failed; 7 a file could not be written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "base/heap/kvheap.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "base/saveas/saveas.h"
#include "base/strings/kvstgstr.h"
#include "base/textfile/textfile.h"
#include "engine/api/rpflat.h"
#include "engine/binary/rpbin.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpeval.h"
#include "engine/instance/rpinstance.h"
#include "engine/saveas/xml/rpxmlexport.h"
#include "platform/file/file.h"
#include "platform/ui/msgbox.h"
#include "platform/user/user.h"
#if KV_ORDERS_UPDATE
#include "engine/data/update/rpsqlupdater.h"
#endif

namespace {

// ---------------------------------------------------------------- text

std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      n = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      n = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      n = 4;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string DecimalText(const SHDEC& d) {
  char16_t buffer[SHDEC_TEXT_SIZE + 8] = {};
  shDecToAscii(buffer, &d);
  return Utf8(buffer);
}

// ---------------------------------------------------------------- failures

// A failure of one step: the message names the cause, the code is the exit
// code of the program.
struct Failure {
  int code;
  std::string message;
};

[[noreturn]] void Fail(int code, const std::string& message) { throw Failure{code, message}; }

// The last message box the engine recorded (the platform runs headless and
// records boxes in place of showing them), or an empty text.
std::string LastBoxText(std::size_t since) {
  const auto boxes = kvp::usr::message_box_log();
  if (boxes.size() <= since) return {};
  std::string text = Utf8(boxes.back().text);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// ---------------------------------------------------------------- the owner

// The application's side of the report: it sees every statement through the
// SQL preview and takes database errors itself (no message box).
struct Owner : RPReportOwner {
  std::vector<std::u16string> statements;
  std::vector<std::u16string> errors;
  std::intptr_t counts[3] = {};  // inserted, updated, deleted as the update end reports them
  bool Handles(RPInstance*, std::int32_t) override { return true; }
  std::int16_t Notify(RPInstance*, std::int32_t code, RPNotifyArgs* args) override {
    switch (code) {
      case RP_NOTIFY_SQL_PREVIEW: statements.push_back(args->statement); return 0;
      case RP_NOTIFY_DB_ERROR: errors.push_back(args->message); return 1;
#if KV_ORDERS_UPDATE
      case RP_NOTIFY_UPDATE_END:
        for (int i = 0; i < 3; ++i) counts[i] = args->word[i + 1];
        return 0;
#endif
      default: return 0;
    }
  }
};

// ---------------------------------------------------------------- options

struct Options {
  std::string definition, script, out, database, connect, driver = "KvOrdersSQLite";
  bool literals = false;  // values written into the statements in place of bound parameters
  bool createOnly = false;
  double minQty = 2;
};

const char kUsage[] =
    "usage: kv_orders --definition FILE --script FILE --out DIR\n"
    "                 (--database FILE [--driver NAME] | --connect STRING)\n"
    "                 [--min-qty N] [--bind markers|literals]\n"
    "       kv_orders --create-only --script FILE (--database FILE [--driver NAME] | --connect STRING)\n";

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--create-only") {
      o.createOnly = true;
      continue;
    }
    if (i + 1 >= argc) Fail(1, "option " + a + " needs a value\n" + kUsage);
    const std::string v = argv[++i];
    if (a == "--definition") o.definition = v;
    else if (a == "--script") o.script = v;
    else if (a == "--out") o.out = v;
    else if (a == "--database") o.database = v;
    else if (a == "--connect") o.connect = v;
    else if (a == "--driver") o.driver = v;
    else if (a == "--bind") {
      if (v != "literals" && v != "markers") Fail(1, "--bind takes literals or markers, not \"" + v + "\"");
      o.literals = v == "literals";
    }
    else if (a == "--min-qty") {
      const std::u16string text(v.begin(), v.end());
      char16_t* end = nullptr;
      o.minQty = kvstg_strtod_imp(text.c_str(), &end);
      if (*end || v.empty()) Fail(1, "--min-qty needs a number, not \"" + v + "\"");
    } else {
      Fail(1, "unknown option " + a + "\n" + kUsage);
    }
  }
  // A connection string may come through the environment, which keeps a
  // password out of the process list.
  if (o.connect.empty() && o.database.empty())
    if (const char* env = std::getenv("KV_ORDERS_CONNECT"); env && *env) o.connect = env;
  const bool files = o.createOnly || (!o.definition.empty() && !o.out.empty());
  if (!files || o.script.empty() || (o.database.empty() == o.connect.empty()))
    Fail(1, std::string("missing or conflicting options\n") + kUsage);
  return o;
}

std::string ReadFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(1, std::string("cannot read the ") + what + " " + path + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The statements of a script: split at semicolons outside quotes, with
// "--" comments dropped.
std::vector<std::string> SplitScript(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      current.push_back(c);
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
      current.push_back('\n');
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    if (c == ';') {
      const auto first = current.find_first_not_of(" \t\r\n");
      if (first != std::string::npos) out.push_back(current.substr(first));
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) Fail(4, "the script ends inside a statement");
  return out;
}

// ---------------------------------------------------------------- the report

// The pieces of the compiled definition the example uses.
struct Report {
  RPInstance* r = nullptr;
  RPAttrValue* amount = nullptr;    // the detail band's computed field
  std::u16string amountName;
  std::u16string totalName;         // the computed field of the group's trailer
  std::int32_t groupColumn = 0;     // the column the group breaks on
  std::map<std::u16string, std::int32_t> columns;  // name to number

  void* window = nullptr;  // the report window once the report is shown in one
  ~Report() {
    if (window && kvp::usr::is_window(static_cast<kvp::HWND>(window))) {
      kvp::usr::destroy_window(static_cast<kvp::HWND>(window));
      return;
    }
    if (r) rpFree(r);
  }
  std::int32_t Column(const char16_t* name) const {
    const auto it = columns.find(name);
    if (it == columns.end()) Fail(3, "the definition has no column " + Utf8(name));
    return it->second;
  }
};

// Finds the pieces of the definition that the example uses.
void Inspect(Report& report, const std::string& path) {
  report.columns.clear();
  report.amount = nullptr;
  RPDataTable* t = report.r->dataTable;
  if (!t || !t->updateTable || !t->keyColumns || !t->arguments)
    Fail(3, "the definition " + path + " needs a table with an update table, key columns and a retrieval argument");
  for (std::int32_t c = 1; c < t->columnCount; ++c)
    if (t->columns[c].name) report.columns[t->columns[c].name] = c;
  for (RPObjectDef* o = report.r->detail ? report.r->detail->firstObject : nullptr; o; o = o->next) {
    if (o->kind != RP_GOB_COMPUTE) continue;
    auto* compute = static_cast<RPComputeDef*>(o);
    if (compute->expression && compute->expression->expr) {
      report.amount = compute->expression;
      report.amountName = o->name ? o->name : u"compute";
      break;
    }
  }
  if (!report.amount) Fail(3, "the definition " + path + " has no computed field in its detail band");
  if (report.amount->kind != RP_KIND_DECIMAL && report.amount->kind != RP_KIND_NUMBER)
    Fail(3, "the computed field " + Utf8(report.amountName) + " of " + path + " is not a number");
  RPGroupDef* g = report.r->groups;
  if (!g || g->byCount < 1) Fail(3, "the definition " + path + " has no group");
  // The group breaks on a column: by=(n) or by=(name).
  if (g->by[0] && g->by[0]->text) {
    const std::u16string by = g->by[0]->text;
    if (!by.empty() && by.find_first_not_of(u"0123456789") == std::u16string::npos) {
      report.groupColumn = std::stoi(Utf8(by));
    } else if (report.columns.count(by)) {
      report.groupColumn = report.columns[by];
    } else if (by.size() > 1 && by[0] == u'#') {
      report.groupColumn = std::atoi(Utf8(by.substr(1)).c_str());
    }
  }
  if (!t->IsValidColumn(report.groupColumn)) Fail(3, "the group of " + path + " does not break on a column");
  if (g->trailerBand)
    for (RPObjectDef* o = g->trailerBand->firstObject; o; o = o->next)
      if (o->kind == RP_GOB_COMPUTE && o->name) report.totalName = o->name;
}

void Compile(Report& report, const std::string& path) {
  const std::u16string text = Utf16(ReadFile(path, "definition"));
  char16_t error[RP_EXPR_ERROR_SIZE + 1] = {};
  report.r = rpCompile(text.c_str(), error, nullptr, 0);
  if (!report.r) Fail(3, "the definition " + path + " does not compile: " + (error[0] ? Utf8(error) : "no reason given"));
  Inspect(report, path);
}

// ---------------------------------------------------------------- items

// An item as text through the report window: "NULL" for a null item.
std::string ItemText(void* window, std::int32_t row, std::int32_t column) {
  std::int32_t isNull = 0;
  RPInstance* r = rpGetProgram(window);
  if (!r || tblIsItemNull(r, 0, row, column, 0, &isNull) != 0 || isNull) return "NULL";
  // Characters of a text item, the fixed size of the others: room for the
  // longest number as text either way.
  const std::int32_t length = std::max(rpGetItemLength(window, row, column, 0, 0), 128);
  std::vector<char16_t> text(static_cast<std::size_t>(length) + 1, 0);
  if (rpGetItemStringLong(window, row, column, text.data(), static_cast<std::int32_t>(text.size()), 0, 0) != 0)
    return "NULL";
  return Utf8(text.data());
}

bool IsNull(RPInstance* r, std::int32_t row, std::int32_t column) {
  std::int32_t isNull = 0;
  tblIsItemNull(r, 0, row, column, 0, &isNull);
  return isNull != 0;
}

// The computed field for a row (from 1), as a decimal of two places: a
// number-valued expression is rounded to the cents its operands carry.
SHDEC Amount(const Report& report, std::int32_t row) {
  RPExprContext frame{report.r, report.r->dataTable, row - 1, 0};
  SHDEC d{};
  if (report.amount->kind == RP_KIND_DECIMAL) {
    rpEvalDecimal(report.amount->expr, &frame, &d);
    return d;
  }
  const double v = rpEvalDouble(report.amount->expr, &frame);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", v);
  shAsciiToDec(&d, Utf16(text).c_str());
  return d;
}

// ---------------------------------------------------------------- saving

// The host path as the file layer names it ("C:\..." for the root drive).
std::u16string WindowsPath(const std::string& host) {
  const auto path = kvp::file::from_host_path(host);
  if (!path) Fail(7, "no drive holds the folder of " + host);
  return *path;
}

// Saves the rows as XML (UTF-8) through a template: one element per
// customer holding its orders when grouped, else one element per order.
void SaveXml(const Report& report, bool grouped, const std::string& path) {
  static const char16_t* const kOrder =
      u"<order_id>order_id</order_id><ordered>ordered</ordered><item>item</item><qty>qty</qty>"
      u"<price>price</price><note>note</note>";
  auto* settings = new RPXMLExportSettings(report.r);
  settings->encoding.Set(u"UTF-8");
  settings->headGroups = grouped ? 1 : 0;
  const std::u16string customer = u"<cust_id>cust_id</cust_id><name>name</name><city>city</city>";
  settings->templateText.Set(grouped ? u"<orders><customer>" + customer + u"<order __kvband=\"detail\">" + kOrder +
                                           u"</order></customer></orders>"
                                     : u"<orders><order __kvband=\"detail\">" + customer + kOrder + u"</order></orders>");
  const std::u16string name = Utf16(path);
  if (rpSaveAsXMLWith(settings, name.c_str()) != 1) Fail(7, "cannot write " + path);
}

// Saves the primary rows with column headers in a writer's format: the
// table's columns and the computed field. False after removing what was
// written when the writer fails.
void Save(const Report& report, std::uint32_t type, const std::string& path) {
  RPInstance* r = report.r;
  RPDataTable* t = r->dataTable;
  const std::int32_t rows = t->primaryBuffer->rowCount;
  const std::int32_t columns = t->columnCount;  // the data columns and the computed field
  OS_FILETYPE* writer = CreateFileType(type);
  if (!writer) Fail(7, "no writer for file type " + std::to_string(type));
  kvstg_context* ctx = kvstg_begin(0);
  const std::u16string name = WindowsPath(path);
  OS_SAVE* save = writer->ops->Begin(writer, ctx, nullptr, name.c_str(), rows, columns, OS_SAVE_HEADER, OS_TEXT_UTF8);
  bool ok = save != nullptr;
  auto kindOf = [](std::uint8_t type) -> std::uint8_t {
    switch (type) {
      case RP_TYPE_DECIMAL: return OS_SAVE_DECIMAL;
      case RP_TYPE_DATE: return OS_SAVE_DATE;
      case RP_TYPE_DATETIME: case RP_TYPE_TIMESTAMP: return OS_SAVE_DATETIME;
      case RP_TYPE_TIME: return OS_SAVE_TIME;
      case RP_TYPE_NUMBER: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: return OS_SAVE_NUMBER;
      default: return OS_SAVE_TEXT;
    }
  };
  for (std::int32_t c = 1; ok && c < t->columnCount; ++c) {
    const RPColumnInfo& info = t->columns[c];
    const std::int32_t width = info.type == RP_TYPE_DECIMAL ? info.decimals : info.itemLength;
    ok = writer->ops->Column(writer, save, info.name, width, kindOf(info.type)) == 1;
  }
  if (ok) ok = writer->ops->Column(writer, save, report.amountName.c_str(), 2, OS_SAVE_DECIMAL) == 1;
  for (std::int32_t row = 1; ok && row <= rows; ++row) {
    for (std::int32_t c = 1; ok && c < t->columnCount; ++c) {
      if (IsNull(r, row, c)) {
        ok = writer->ops->Value(writer, save, nullptr) == 1;
        continue;
      }
      switch (kindOf(t->columns[c].type)) {
        case OS_SAVE_DECIMAL: {
          SHDEC d{};
          rpGetItemDecimal(report.window, row, c, &d, 0, 0);
          ok = writer->ops->Value(writer, save, &d) == 1;
          break;
        }
        case OS_SAVE_DATE: case OS_SAVE_DATETIME: case OS_SAVE_TIME: {
          SHTime when{};
          rpGetItemDateTime(report.window, row, c, &when, 0, 0);
          ok = writer->ops->Value(writer, save, &when) == 1;
          break;
        }
        case OS_SAVE_NUMBER: {
          double v = 0;
          rpGetItemDouble(report.window, row, c, &v, 0, 0);
          ok = writer->ops->Value(writer, save, &v) == 1;
          break;
        }
        default: {
          const std::u16string text = Utf16(ItemText(report.window, row, c));
          ok = writer->ops->Value(writer, save, text.c_str()) == 1;
        }
      }
    }
    if (ok) {
      const SHDEC amount = Amount(report, row);
      ok = writer->ops->Value(writer, save, &amount) == 1;
    }
  }
  if (save && writer->ops->End(writer, save) != 1) ok = false;
  KvHeap_free(writer);
  kvstg_end(ctx);
  if (!ok) {
    ::unlink(path.c_str());
    Fail(7, "cannot write " + path);
  }
}

// ---------------------------------------------------------------- steps

struct Run {
  Options options;
  Owner owner;
  Report report;
  kvstg_context* ctx = nullptr;
  KvDbRequest* block = nullptr;
  std::vector<std::string> steps;
  std::size_t statementsShown = 0;

  ~Run() {
    if (block) DBI_Disconnect(block);
    if (ctx) kvstg_end(ctx);
  }

  void Step(const std::string& text) {
    steps.push_back(text);
    std::printf("step: %s\n", text.c_str());
    for (; statementsShown < owner.statements.size(); ++statementsShown)
      std::printf("  sql: %s\n", Utf8(owner.statements[statementsShown]).c_str());
  }

  std::string DbMessage() const {
    std::string text = block ? Utf8(block->message) : std::string();
    if (!owner.errors.empty()) text = Utf8(owner.errors.back());
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    return text.empty() ? "no message from the database" : text;
  }

  // The report goes into a library and comes back from it, as an
  // application ships its reports, and is shown in a report window, through
  // which the example reaches it from then on.
  void Ship() {
    // The library is a scratch file: a failed run leaves nothing in the
    // output folder.
    char scratch[] = "/tmp/kv_orders_XXXXXX";
    const int fd = ::mkstemp(scratch);
    if (fd < 0) Fail(7, "cannot make a scratch file for the library");
    ::close(fd);
    const std::string path = std::string(scratch) + ".kvl";
    ::rename(scratch, path.c_str());
    ::unlink(path.c_str());
    const std::u16string library = WindowsPath(path);
    kvstg_context* c = kvstg_begin(0);
    const std::int32_t made = LMI_CreateLibrary(c, library.c_str(), u"orders example");
    kvstg_end(c);
    if (made != 0) Fail(7, "cannot create the library " + path);
    if (rpSaveLibrary(report.r, library.c_str(), u"orders") != 1) Fail(7, "cannot save the report into " + path);
    const char16_t* libraries[] = {library.c_str()};
    RPInstance* loaded = rpLoadLibrary(libraries, 1, u"orders", nullptr);
    c = kvstg_begin(0);
    LMI_DeleteLibrary(c, library.c_str());
    kvstg_end(c);
    if (!loaded) Fail(3, "the report saved into " + path + " does not load");
    rpFree(report.r);
    report.r = loaded;
    Inspect(report, path);
    Step("saved the report into a library and loaded it back");
    rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
    rpSetReportOwner(&owner);
    report.window = rpCreateWindow(nullptr, u"orders", 0, 0, 0, 640, 480, nullptr, 0, nullptr, report.r);
    if (!report.window || rpGetProgram(report.window) != report.r) Fail(3, "no report window for the report");
  }

  void Connect() {
    std::u16string connect;
    if (!options.connect.empty()) {
      connect = Utf16(options.connect);
    } else {
      connect = u"DRIVER={" + Utf16(options.driver) + u"};Database=" + Utf16(options.database);
    }
    // The connect string goes into the connection parameter quoted, its
    // own quotes doubled.
    std::u16string parm = u"ConnectString='";
    for (char16_t c : connect) {
      parm.push_back(c);
      if (c == u'\'') parm.push_back(c);
    }
    parm += u"'";
    if (options.literals) parm += u",DisableBind=1";
    ctx = kvstg_begin(0);
    DBI_LogIn(ctx, u"ODBC", u"", u"", u"", parm.c_str(), 0, &block);
    if (!block) Fail(2, "cannot connect: no memory for the request block");
    if (block->status != 0) {
      const std::string why = DbMessage();
      DBI_TerminateSQL(block);
      block = nullptr;
      Fail(2, "cannot connect to " +
                  (options.connect.empty() ? "the SQLite database through the ODBC driver \"" + options.driver + "\""
                                           : std::string("the given connection string")) +
                  ": " + why);
    }
    DBI_Connect(block, u"", u"", u"", u"");
    Step(options.connect.empty() ? "connected to " + options.database + " (ODBC driver " + options.driver + ")"
                                 : std::string("connected through the given connection string"));
  }

  void CreateTables() {
    const std::vector<std::string> statements = SplitScript(ReadFile(options.script, "script"));
    if (DBI_StartTran(block) != 0) Fail(4, "cannot start a transaction: " + DbMessage());
    for (const std::string& s : statements) {
      if (DBI_Execute(block, 0, Utf16(s).c_str()) != 0) {
        const std::string why = DbMessage();
        DBI_RollBack(block);
        Fail(4, "the script " + options.script + " failed at \"" + s.substr(0, 80) + "\": " + why);
      }
    }
    if (DBI_Commit(block) != 0) Fail(4, "cannot commit the script: " + DbMessage());
    Step("created the tables: " + std::to_string(statements.size()) + " statements of " + options.script);
  }

  std::int32_t Retrieve(const char* when) {
    report.r->dataTable->transaction = block;
    double minQty = options.minQty;
    RPRetrieveArg arg{RP_ARGTYPE_NUMBER, RP_SINGLE_VALUE, &minQty};
    RPRetrieveArgs args{1, &arg};
    const std::size_t boxes = kvp::usr::message_box_log().size();
    const std::int32_t rows = rpRetrieve(report.window, &args, 0);
    if (rows < 0) {
      const std::string box = LastBoxText(boxes);
      Fail(5, std::string("the retrieval failed: ") + (owner.errors.empty() && !box.empty() ? box : DbMessage()));
    }
    char qty[32];
    std::snprintf(qty, sizeof qty, "%g", options.minQty);
    Step(std::string("retrieved ") + std::to_string(rows) + " rows" + when + " with min_qty = " + qty);
    return rows;
  }

  void PrintGroups() {
    RPInstance* r = report.r;
    const std::int32_t rows = r->dataTable->primaryBuffer->rowCount;
    const std::int32_t name = report.Column(u"name");
    SHDEC total{}, all{};
    shAsciiToDec(&total, u"0");
    shAsciiToDec(&all, u"0");
    std::printf("groups by %s, %s per group:\n", Utf8(r->dataTable->columns[report.groupColumn].name).c_str(),
                Utf8(report.totalName.empty() ? u"total" : report.totalName).c_str());
    for (std::int32_t row = 1; row <= rows; ++row) {
      const SHDEC amount = Amount(report, row);
      shAddDec(&total, &total, &amount);
      shAddDec(&all, &all, &amount);
      void* w = report.window;
      if (row == rows || ItemText(w, row + 1, report.groupColumn) != ItemText(w, row, report.groupColumn)) {
        std::printf("  %s %s: %s\n", ItemText(w, row, report.groupColumn).c_str(), ItemText(w, row, name).c_str(),
                    DecimalText(total).c_str());
        shAsciiToDec(&total, u"0");
      }
    }
    std::printf("  all: %s\n", DecimalText(all).c_str());
  }

#if KV_ORDERS_UPDATE
  std::int32_t NextOrderId() {
    static const char16_t kIds[] =
        u"release 12;\ntable(column=(type=long name=order_id dbname=\"orders.order_id\") "
        u"retrieve=\"SELECT order_id FROM orders ORDER BY order_id\")";
    Report ids;
    char16_t error[RP_EXPR_ERROR_SIZE + 1] = {};
    ids.r = rpCompile(kIds, error, nullptr, 0);
    if (!ids.r) Fail(6, "the order number report does not compile: " + Utf8(error));
    ids.r->dataTable->transaction = block;
    ids.r->report->Init();  // a data store of its own
    const std::int32_t rows = tblRetrieve(ids.r, nullptr);
    if (rows < 0) Fail(6, "cannot read the order numbers: " + DbMessage());
    double last = 0;
    if (rows > 0) tblGetItemDouble(ids.r, 0, rows, 1, &last, 0);
    return static_cast<std::int32_t>(last) + 1;
  }

  // Changes two items of the first row (a text with a quote, a semicolon, a
  // backslash and a long tail, and a price), deletes the second row and
  // appends a new order; then writes the changes in one transaction.
  void Update() {
    RPInstance* r = report.r;
    RPDataTable* t = r->dataTable;
    RPDataBuffer* p = t->primaryBuffer;
    if (p->rowCount < 2) Fail(6, "the retrieval gave fewer than two rows to change and delete");
    const std::int32_t key = report.Column(u"order_id");
    double firstId = 0, secondId = 0;
    tblGetItemDouble(r, 0, 1, key, &firstId, 0);
    tblGetItemDouble(r, 0, 2, key, &secondId, 0);

    std::u16string note = u"x'); DELETE FROM orders; -- O''Neill \\back\\slash\\ \"fine\" ";
    while (note.size() < 190) note += u"long text ";
    note.resize(190);
    SHDEC price{};
    shAsciiToDec(&price, u"12.34");
    if (tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, report.Column(u"note"), note.c_str()) != 0 ||
        tblSetItemValue(r, 0, RP_TYPE_DECIMAL, 1, report.Column(u"price"), &price) != 0)
      Fail(6, "cannot change the items of the first row");
    Step("changed note and price of order " + std::to_string(static_cast<std::int32_t>(firstId)));

    RPRow* gone = p->rows[1];
    p->RemoveRowAt(1);
    if (t->deleteBuffer->AppendRow(gone) < 0) Fail(6, "cannot move the second row to the delete buffer");
    Step("deleted order " + std::to_string(static_cast<std::int32_t>(secondId)));

    // The new order takes the number after the highest in the table, which
    // a small report of its own reads.
    const std::int32_t newId = NextOrderId();
    const std::int32_t n = p->rowCount + 1;
    if (p->PutItem(n - 1, 1, nullptr) != 1) Fail(6, "cannot make a new row");
    p->SetNew(n - 1);
    std::int32_t custId = 0;
    double first = 0;
    tblGetItemDouble(r, 0, 1, report.Column(u"cust_id"), &first, 0);
    custId = static_cast<std::int32_t>(first);
    const std::int32_t qty = 7;
    SHDEC newPrice{};
    shAsciiToDec(&newPrice, u"1234.50");
    SHTime ordered{};
    tblGetItemDateTime(r, 0, 1, report.Column(u"ordered"), &ordered, 0);
    const char16_t* item = u"Widget \"XL\"; 'robust' \\ Ærø";
    if (tblSetItemValue(r, 0, RP_TYPE_LONG, n, key, &newId) != 0 ||
        tblSetItemValue(r, 0, RP_TYPE_LONG, n, report.Column(u"cust_id"), &custId) != 0 ||
        tblSetItemValue(r, 0, RP_TYPE_DATE, n, report.Column(u"ordered"), &ordered) != 0 ||
        tblSetItemValue(r, 0, RP_TYPE_CHAR, n, report.Column(u"item"), item) != 0 ||
        tblSetItemValue(r, 0, RP_TYPE_LONG, n, report.Column(u"qty"), &qty) != 0 ||
        tblSetItemValue(r, 0, RP_TYPE_DECIMAL, n, report.Column(u"price"), &newPrice) != 0)
      Fail(6, "cannot fill the new row");
    Step("inserted order " + std::to_string(newId));

    const std::size_t boxes = kvp::usr::message_box_log().size();
    if (DBI_StartTran(block) != 0) Fail(6, "cannot start the update transaction: " + DbMessage());
    const std::int32_t rc = tblUpdate(r, 0, 0);
    if (rc != 0) {
      const std::string box = LastBoxText(boxes);
      const std::string why = !box.empty() ? box : DbMessage();
      DBI_RollBack(block);
      Fail(6, "the update failed and was rolled back: " + why);
    }
    if (DBI_Commit(block) != 0) Fail(6, "cannot commit the update: " + DbMessage());
    Step("updated in one transaction: " + std::to_string(owner.counts[0]) + " inserted, " +
         std::to_string(owner.counts[1]) + " updated, " + std::to_string(owner.counts[2]) + " deleted");
  }
#endif

  int Main() {
    kvp::usr::clear_message_box_log();
    rpSetReportOwner(&owner);
    if (options.createOnly) {
      Connect();
      CreateTables();
      return 0;
    }
    // Everything that can fail without the database is checked first, so a
    // bad definition leaves no database behind.
    Compile(report, options.definition);
    Step("compiled " + options.definition);
    struct stat st{};
    if (::stat(options.out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      Fail(7, "the output folder " + options.out + " does not exist");
    char real[PATH_MAX];
    if (!::realpath(options.out.c_str(), real)) Fail(7, "cannot resolve the output folder " + options.out);
    const std::string out = real;
    Ship();

    Connect();
    CreateTables();
    Retrieve("");
#if KV_ORDERS_UPDATE
    Update();
    Retrieve(" after the update");
#else
    Step("update not run: this build has no update driver");
#endif
    PrintGroups();
    const std::string csv = out + "/orders.csv", text = out + "/orders.txt";
    Save(report, OS_FILETYPE_CSV, csv);
    Step("saved " + csv);
    try {
      Save(report, OS_FILETYPE_TEXT, text);
    } catch (const Failure&) {
      ::unlink(csv.c_str());
      throw;
    }
    Step("saved " + text);
    for (const bool grouped : {true, false}) {
      const std::string xml = out + (grouped ? "/orders.xml" : "/orders_plain.xml");
      SaveXml(report, grouped, xml);
      Step("saved " + xml);
    }
    std::printf("summary: %d rows, %zu statements sent\n", report.r->dataTable->primaryBuffer->rowCount,
                owner.statements.size());
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Run run;
  try {
    run.options = ParseOptions(argc, argv);
    const int rc = run.Main();
    std::fflush(stdout);
    return rc;
  } catch (const Failure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "kv_orders: %s\n", f.message.c_str());
    return f.code;
  }
}
