// A scripted ODBC driver for tests: it answers as the DBMS its script names,
// gives the rows the script holds for the statements that contain a given
// text, and writes every connection and statement to a log file. The
// driver manager loads it by the path in odbcinst.ini; the data source's
// "Script" and "Log" entries (or the connect text's) name the two files.
//
// Script lines ("key=value"):
//   dbms=NAME  version=TEXT  user=NAME  quote=CHAR (none: no quote)
//   when=TEXT         a result for statements containing TEXT (first wins);
//                     catalog calls read as "SQLColumns owner.table" and so on
//   columns=A,B,...   its column names
//   row=V1<TAB>V2...  one row; \N is NULL
//   fail=STATE TEXT   the statement fails instead
//   shortlength=N     the length of each wide text written whole is given N
//                     bytes short, as a driver that miscounts texts gives it
//   odbcversion=TEXT  the driver's ODBC version (SQL_DRIVER_ODBC_VER)
//   info=N=VALUE      SQLGetInfo of the number N answers VALUE
// A statement's rows per fetch (SQL_ATTR_ROW_ARRAY_SIZE) are logged as
// "rowset N".
#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// C linkage keeps the plain names by which the driver manager looks the entry points up, and
// default visibility exports them even when the library is built with hidden symbols.
#define REC_API extern "C" __attribute__((visibility("default")))

namespace {

using Value = std::optional<std::string>;

// One "when" block of the script. run picks a block by its text and either fails with it or copies
// its columns and rows into the statement.
struct Answer {
  std::string when;
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  // A non-empty failState makes the block a failure. run tests it before the rows, so a block that
  // has both fails.
  std::string failState, failText;
};

// The initial values stand for whatever keys the script leaves out. Each connection holds its own
// copy, read when it connects.
struct Script {
  std::string dbms = "RECORDER", version = "01.00.0000", user = "dba", quote = "\"";
  SQLLEN shortLength = 0;
  std::string odbcVersion = "03.00";
  // Looked up before number_info, so an entry here replaces the built-in answer. Infos that
  // is_string_info lists do not get this far.
  std::map<SQLUSMALLINT, SQLUINTEGER> numbers;  // SQLGetInfo answers of the script
  // Kept in file order, because run takes the first block that matches.
  std::vector<Answer> answers;
};

// The one diagnostic record a handle can hold. An empty state means there is none, which
// SQLGetDiagRecW turns into SQL_NO_DATA.
struct Diag {
  std::string state, text;
};

struct Env {
  // Handed back by SQLGetEnvAttr and used for nothing else: the driver behaves alike for each
  // version asked for.
  SQLINTEGER version = SQL_OV_ODBC3;
  Diag diag;
};

struct Dbc {
  Env* env = nullptr;
  Script script;
  // Path of the log file; while it is empty, log_line writes nothing.
  std::string log;
  // Starts each log line of this connection, so that the lines of several connections in one file
  // can be told apart. It stays 0 until the connect succeeds in reading its script.
  int serial = 0;
  Diag diag;
};

// A column buffer of the application, which owns the memory and must keep it valid until it is
// unbound. A null target marks a column that is not bound.
struct Binding {
  SQLSMALLINT type = 0;
  SQLPOINTER target = nullptr;
  SQLLEN length = 0;
  SQLLEN* indicator = nullptr;
};

// A statement with its own copy of the current result. The result is replaced on each run, while
// bindings, row array settings and prepared text stay.
struct Stmt {
  Dbc* dbc = nullptr;
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;
  // Index of the current row: -1 before the first fetch, rows.size() once the end was reached.
  // cell treats both as having no row.
  std::ptrdiff_t row = -1;
  std::vector<Binding> bindings;
  // How far each column of the current row has been read, in UTF-16 units for wide reads and in
  // bytes for narrow ones. It must have as many entries as columns, since SQLGetData checks its
  // index against columns only.
  std::vector<std::size_t> offsets;  // of SQLGetData per column
  std::string prepared;
  SQLULEN arraySize = 1;               // rows per fetch, bound by column
  // This and rowStatus point into the application's memory and are written by SQLFetch; null means
  // the application does not want them.
  SQLULEN* fetched = nullptr;
  SQLUSMALLINT* rowStatus = nullptr;
  Diag diag;
  // Only the addresses of these four are used: SQLGetStmtAttrW gives them out as distinct,
  // non-null descriptor handles.
  int descriptors[4] = {};
};

// Guards gSerial and the appending to log files. It is not recursive, so log_line must not be
// called while it is held.
std::mutex gLogLock;
int gSerial = 0;

// Turns UTF-16 into UTF-8. The length counts characters, not bytes, or is SQL_NTS for
// zero-terminated text; a null pointer gives an empty string.
std::string narrow(const SQLWCHAR* text, SQLINTEGER length) {
  std::string out;
  if (!text) return out;
  std::u16string s;
  if (length == SQL_NTS)
    for (const SQLWCHAR* p = text; *p; ++p) s.push_back(static_cast<char16_t>(*p));
  else
    for (SQLINTEGER i = 0; i < length; ++i) s.push_back(static_cast<char16_t>(text[i]));
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600. The bounds test keeps a high surrogate at the very end from reading
    // past the text.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    // The code point's size sets the number of bytes. 0xE9 takes two: 0xC0 | 3 = C3, then 0x80 |
    // 0x29 = A9.
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
      out += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    else
      out += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  return out;
}

// The reverse of narrow: UTF-8 to UTF-16, with a surrogate pair for code points from 0x10000 up.
std::u16string wide(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    // The lead byte tells how many bytes follow, and the shifted mask below keeps just its payload
    // bits. For E2 82 AC, extra is 2 and the mask 0x0F, so cp runs 0x2, 0x82, 0x20AC.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    // The test against the size ends the loop early when the text stops in the middle of a
    // sequence.
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (cp >= 0x10000) {
      // What is left has 20 bits, ten for each half: 0x1F600 becomes 0xF600, which splits into
      // D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Copies text into a wide buffer of bytes bytes; true when it fitted.
bool put_wide(const std::string& text, SQLPOINTER out, SQLLEN bytes, SQLLEN* lengthOut, std::size_t from = 0) {
  // The offset counts UTF-16 units, not bytes of the UTF-8 text. It is clamped because substr
  // throws when the start lies past the end.
  std::u16string w = wide(text).substr(std::min(from, wide(text).size()));
  // Reports the bytes of all the remaining text, without the terminator and before any cut, so the
  // caller can learn how large a buffer it needs.
  if (lengthOut) *lengthOut = static_cast<SQLLEN>(w.size() * 2);
  // Without space for even a terminator nothing is written, and the text counts as fitting only if
  // none was left.
  if (!out || bytes < 2) return w.empty();
  // One character is kept back for the terminator: 10 bytes hold 4 characters, 2 bytes hold none.
  std::size_t room = static_cast<std::size_t>(bytes / 2) - 1;
  std::size_t n = std::min(room, w.size());
  auto* p = static_cast<SQLWCHAR*>(out);
  for (std::size_t i = 0; i < n; ++i) p[i] = w[i];
  p[n] = 0;
  return n == w.size();
}

// The byte-wise twin of put_wide, for UTF-8 output: offset, room and reported length all count
// bytes, and the terminator takes one of them.
bool put_narrow(const std::string& text, SQLPOINTER out, SQLLEN bytes, SQLLEN* lengthOut, std::size_t from = 0) {
  std::string t = text.substr(std::min(from, text.size()));
  if (lengthOut) *lengthOut = static_cast<SQLLEN>(t.size());
  if (!out || bytes < 1) return t.empty();
  std::size_t n = std::min(static_cast<std::size_t>(bytes) - 1, t.size());
  std::memcpy(out, t.data(), n);
  static_cast<char*>(out)[n] = 0;
  return n == t.size();
}

// Strips the end of the line only, which also removes the CR of files with CRLF endings. Tabs
// stay, because a tab at the end of a "row" line stands for an empty last value.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Turns the two characters \n into a line feed, as a value in the line-based script cannot hold a
// real one. Other backslashes pass through unchanged.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Parses the script line by line. A file that cannot be opened yields no lines, so the result is
// the default Script without answers.
Script read_script(const std::string& path) {
  Script script;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first "=" only, so values may contain more of them: "when=WHERE a=1" has the
    // key "when" and the value "WHERE a=1".
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Keys up to "info" describe the connection and may stand anywhere. "columns", "row" and
    // "fail" belong to the latest "when" and are skipped when none has come yet.
    if (key == "dbms") script.dbms = value;
    else if (key == "version") script.version = value;
    else if (key == "user") script.user = value;
    else if (key == "quote") script.quote = value == "none" ? "" : value;
    else if (key == "shortlength") script.shortLength = std::stol(value);
    else if (key == "odbcversion") script.odbcVersion = value;
    else if (key == "info" && value.find('=') != std::string::npos)
      script.numbers[static_cast<SQLUSMALLINT>(std::stoul(value.substr(0, value.find('='))))] =
          static_cast<SQLUINTEGER>(std::stoul(value.substr(value.find('=') + 1)));
    else if (key == "when") script.answers.push_back(Answer{value, {}, {}, {}, {}});
    else if (script.answers.empty()) continue;
    else if (key == "columns") {
      Answer& a = script.answers.back();
      // Leaves from the middle, after the last piece is stored, so that n commas give n + 1 names.
      // For "ID,NAME" the first pass stores "ID" and moves on to 3, the second finds no comma,
      // stores "NAME" and stops.
      for (std::size_t at = 0;;) {
        std::size_t comma = value.find(',', at);
        a.columns.push_back(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (key == "row") {
      std::vector<Value> row;
      for (std::size_t at = 0;;) {
        std::size_t tab = value.find('\t', at);
        std::string v = value.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
        // NULL is recognised only when \N is the whole value. An empty value is an empty string,
        // not NULL.
        row.push_back(v == "\\N" ? Value() : Value(unescape(v)));
        if (tab == std::string::npos) break;
        at = tab + 1;
      }
      script.answers.back().rows.push_back(row);
    } else if (key == "fail") {
      // "42S02 no such table" splits into the state "42S02" and the text after the blank. With no
      // blank the whole value is the state and the text is empty.
      std::size_t blank = value.find(' ');
      script.answers.back().failState = value.substr(0, blank);
      script.answers.back().failText = blank == std::string::npos ? "" : value.substr(blank + 1);
    }
  }
  return script;
}

// Writes one entry such as "3 SELECT 1", led by the connection's serial. The text goes out as it
// is, so a statement with line breaks spans several lines of the log.
void log_line(Dbc* d, const std::string& text) {
  if (d->log.empty()) return;
  std::lock_guard<std::mutex> lock(gLogLock);
  // The stream is a temporary that is closed at the end of this statement, while the lock is held.
  // The entry is therefore out of the stream's buffer before the next writer or the caller goes
  // on.
  std::ofstream(d->log, std::ios::app) << d->serial << " " << text << "\n";
}

// "KEY=value;KEY={value}" pairs; keys compared without case.
std::string attribute(const std::string& text, const std::string& key) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string k = text.substr(i, eq - i);
    std::string v;
    std::size_t j = eq + 1;
    // Inside braces a ";" is part of the value and "}}" stands for one "}": "{a}}b;c}" gives
    // "a}b;c".
    if (j < text.size() && text[j] == '{') {
      for (++j; j < text.size(); ++j) {
        if (text[j] == '}') {
          if (j + 1 < text.size() && text[j + 1] == '}') {
            v.push_back('}');
            ++j;
            continue;
          }
          ++j;
          break;
        }
        v.push_back(text[j]);
      }
    } else {
      std::size_t semi = text.find(';', j);
      v = text.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
      j = semi == std::string::npos ? text.size() : semi;
    }
    if (j < text.size() && text[j] == ';') ++j;
    // The next pair starts after this value, so the scan moves on with every pass and ends on any
    // text.
    i = j;
    // The first pair with the key wins; later repeats are not looked at.
    if (strcasecmp(k.c_str(), key.c_str()) == 0) return v;
  }
  return {};
}

std::string dsn_entry(const std::string& dsn, const char* key) {
  // Zeroed so that it is a valid empty string even if the call below writes nothing.
  char buffer[1024] = {};
  SQLGetPrivateProfileString(dsn.c_str(), key, "", buffer, sizeof buffer, "odbc.ini");
  return buffer;
}

// Copies the result, so the script's answer stays intact for the next run of the same statement.
// Rewinding the row and renewing the offsets here keeps all four members in step.
void set_result(Stmt* s, const std::vector<std::string>& columns, const std::vector<std::vector<Value>>& rows) {
  s->columns = columns;
  s->rows = rows;
  s->row = -1;
  s->offsets.assign(columns.size(), 0);
}

// Fills the handle's record and returns SQL_ERROR, so that callers can report a failure in a
// single return.
SQLRETURN fail(Diag* diag, const std::string& state, const std::string& text) {
  diag->state = state;
  diag->text = text;
  return SQL_ERROR;
}

// Logs the statement and makes its result from the script.
SQLRETURN run(Stmt* s, const std::string& text) {
  Dbc* d = s->dbc;
  // Clears the record of an earlier call, which SQLGetDiagRecW would otherwise still show after a
  // success.
  s->diag = {};
  // Logged before the search, so statements that fail or match nothing appear in the log too.
  log_line(d, text);
  for (const Answer& a : d->script.answers) {
    // A plain substring test that minds case. Because the first hit wins, a specific text must
    // come before a general one: "when=SELECT" placed above "when=SELECT NAME" answers both.
    if (text.find(a.when) == std::string::npos) continue;
    // The earlier result is dropped first, so nothing of it can be fetched after the failure.
    if (!a.failState.empty()) return set_result(s, {}, {}), fail(&s->diag, a.failState, a.failText);
    std::vector<std::string> columns = a.columns;
    std::size_t widest = 0;
    for (const auto& r : a.rows) widest = std::max(widest, r.size());
    // Gives names to values beyond the listed columns: with "columns=A" and a row of three values
    // the result has A, c2 and c3. Rows without a "columns" line thus work too.
    for (std::size_t k = columns.size(); k < widest; ++k) columns.push_back("c" + std::to_string(k + 1));
    set_result(s, columns, a.rows);
    return SQL_SUCCESS;
  }
  // A statement the script does not know succeeds with no columns and no rows.
  set_result(s, {}, {});
  return SQL_SUCCESS;
}

// Builds the name that catalog calls show to the script: owner "dba" and name "T" give "dba.T",
// and without an owner just "T". Null arguments count as empty.
std::string catalog_name(SQLWCHAR* owner, SQLSMALLINT ownerLength, SQLWCHAR* name, SQLSMALLINT nameLength) {
  std::string o = narrow(owner, ownerLength), n = narrow(name, nameLength);
  return o.empty() ? n : o + "." + n;
}

// The longest value of a column, counted in UTF-8 bytes. That is at least its number of UTF-16
// units, so the size reported is enough for the text. It starts at 1, so a column with no data
// does not report 0.
std::size_t longest(const Stmt* s, std::size_t k) {
  std::size_t n = 1;
  for (const auto& r : s->rows)
    if (k < r.size() && r[k]) n = std::max(n, r[k]->size());
  return n;
}

// The result pointer is never null. Before the first row, after the last and for columns that a
// short row lacks, it points to a static NULL value.
const Value* cell(const Stmt* s, SQLUSMALLINT column) {
  static const Value none;
  if (s->row < 0 || static_cast<std::size_t>(s->row) >= s->rows.size()) return &none;
  const auto& r = s->rows[static_cast<std::size_t>(s->row)];
  return column >= 1 && column <= r.size() ? &r[column - 1] : &none;
}

// One value into the application's buffer; from is the character offset
// of a piecewise read.
SQLRETURN convert(Stmt* s, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN length, SQLLEN* ind,
                  std::size_t* from) {
  const Value& v = *cell(s, column);
  if (!v) {
    // A NULL can be told only through the indicator, so without one the read must fail with 22002.
    if (!ind) return fail(&s->diag, "22002", "indicator needed");
    *ind = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  const std::string& t = *v;
  switch (type) {
    case SQL_C_WCHAR: {
      // from is null for bound columns, which are converted in one go from the start. SQLGetData
      // passes the column's offset and so continues where the last call stopped.
      std::size_t start = from ? *from : 0;
      // Everything was handed out before. The test for start > 0 lets the first read of an empty
      // value through.
      if (from && start > 0 && start >= wide(t).size()) return SQL_NO_DATA;
      bool whole = put_wide(t, target, length, ind, start);
      if (whole) {
        // Marks the value as used up. An empty value stores 1 instead of 0, since an offset of 0
        // would look like a first read and the next call would not get SQL_NO_DATA.
        if (from) *from = wide(t).size() + (wide(t).empty() ? 1 : 0);
        const SQLLEN shortBy = s->dbc->script.shortLength;
        // Applies the script's "shortlength" to the reported length only; the text in the buffer
        // is complete. With 2, a length of 6 becomes 4, while a length of 0 stays as it is.
        if (ind && *ind >= shortBy) *ind -= shortBy;
        return SQL_SUCCESS;
      }
      // Moves on by the characters put_wide wrote, not counting the terminator. Eight characters
      // read through 10 bytes come as two halves: the first call reports 16 bytes and sets the
      // offset to 4, the second gets the other 4.
      if (from && length >= 2) *from = start + static_cast<std::size_t>(length / 2) - 1;
      s->diag = {"01004", "String data, right truncated"};
      return SQL_SUCCESS_WITH_INFO;
    }
    case SQL_C_CHAR:
    case SQL_C_DEFAULT: {
      std::size_t start = from ? *from : 0;
      if (from && start > 0 && start >= t.size()) return SQL_NO_DATA;
      bool whole = put_narrow(t, target, length, ind, start);
      if (whole) {
        if (from) *from = t.size() + (t.empty() ? 1 : 0);
        return SQL_SUCCESS;
      }
      // One byte of the buffer held the terminator, so a buffer of 5 moves the offset on by 4.
      if (from && length >= 1) *from = start + static_cast<std::size_t>(length) - 1;
      s->diag = {"01004", "String data, right truncated"};
      return SQL_SUCCESS_WITH_INFO;
    }
    // From here on the types have a fixed size: length and from are not used, and a repeated read
    // gives the same value again.
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
      *static_cast<SQLSMALLINT*>(target) = static_cast<SQLSMALLINT>(std::stol(t));
      if (ind) *ind = sizeof(SQLSMALLINT);
      return SQL_SUCCESS;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
      *static_cast<SQLINTEGER*>(target) = static_cast<SQLINTEGER>(std::stol(t));
      if (ind) *ind = sizeof(SQLINTEGER);
      return SQL_SUCCESS;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
      *static_cast<SQLBIGINT*>(target) = std::stoll(t);
      if (ind) *ind = sizeof(SQLBIGINT);
      return SQL_SUCCESS;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      // Starts at zero because sscanf leaves alone what it does not find: "08:30" gives 8, 30 and
      // second 0.
      SQL_TIME_STRUCT tm{};
      unsigned h = 0, m = 0, sec = 0;
      std::sscanf(t.c_str(), "%u:%u:%u", &h, &m, &sec);
      tm.hour = static_cast<SQLUSMALLINT>(h), tm.minute = static_cast<SQLUSMALLINT>(m), tm.second = static_cast<SQLUSMALLINT>(sec);
      *static_cast<SQL_TIME_STRUCT*>(target) = tm;
      if (ind) *ind = sizeof tm;
      return SQL_SUCCESS;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      // Zeroed for the same reason, so a plain date such as "2024-03-01" becomes midnight. The
      // fraction is not read from the text and stays 0.
      SQL_TIMESTAMP_STRUCT ts{};
      int y = 0;
      unsigned mo = 0, d = 0, h = 0, mi = 0, sec = 0;
      std::sscanf(t.c_str(), "%d-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &sec);
      ts.year = static_cast<SQLSMALLINT>(y), ts.month = static_cast<SQLUSMALLINT>(mo), ts.day = static_cast<SQLUSMALLINT>(d);
      ts.hour = static_cast<SQLUSMALLINT>(h), ts.minute = static_cast<SQLUSMALLINT>(mi), ts.second = static_cast<SQLUSMALLINT>(sec);
      *static_cast<SQL_TIMESTAMP_STRUCT*>(target) = ts;
      if (ind) *ind = sizeof ts;
      return SQL_SUCCESS;
    }
    default:
      return fail(&s->diag, "HY003", "type not supported by the recorder");
  }
}

// Tells SQLGetInfoW whether an answer is text or a number. An info that is not listed is answered
// as an integer, even if string_info had a text for it.
bool is_string_info(SQLUSMALLINT info) {
  static const SQLUSMALLINT kStrings[] = {
      SQL_DATA_SOURCE_NAME, SQL_DRIVER_NAME, SQL_DRIVER_VER, SQL_ODBC_VER, SQL_SERVER_NAME, SQL_SEARCH_PATTERN_ESCAPE,
      SQL_DBMS_NAME, SQL_DBMS_VER, SQL_ACCESSIBLE_TABLES, SQL_ACCESSIBLE_PROCEDURES, SQL_PROCEDURES,
      SQL_DATA_SOURCE_READ_ONLY, SQL_EXPRESSIONS_IN_ORDERBY, SQL_IDENTIFIER_QUOTE_CHAR, SQL_MULT_RESULT_SETS,
      SQL_MULTIPLE_ACTIVE_TXN, SQL_OUTER_JOINS, SQL_SCHEMA_TERM, SQL_PROCEDURE_TERM, SQL_CATALOG_NAME_SEPARATOR,
      SQL_TABLE_TERM, SQL_CATALOG_TERM, SQL_USER_NAME, SQL_ROW_UPDATES, SQL_DRIVER_ODBC_VER, SQL_COLUMN_ALIAS,
      SQL_KEYWORDS, SQL_ORDER_BY_COLUMNS_IN_SELECT, SQL_SPECIAL_CHARACTERS, SQL_MAX_ROW_SIZE_INCLUDES_LONG,
      SQL_NEED_LONG_DATA_LEN, SQL_LIKE_ESCAPE_CLAUSE, SQL_DATABASE_NAME, SQL_INTEGRITY, SQL_CATALOG_NAME,
      SQL_DESCRIBE_PARAMETER, SQL_COLLATION_SEQ, SQL_XOPEN_CLI_YEAR, SQL_DM_VER};
  for (SQLUSMALLINT s : kStrings)
    if (s == info) return true;
  return false;
}

std::string string_info(Dbc* d, SQLUSMALLINT info) {
  switch (info) {
    case SQL_DBMS_NAME: return d->script.dbms;
    case SQL_DBMS_VER: return d->script.version;
    case SQL_USER_NAME: return d->script.user;
    // In ODBC a single blank is the answer of a driver that has no quoted identifiers, which is
    // what "quote=none" asks for.
    case SQL_IDENTIFIER_QUOTE_CHAR: return d->script.quote.empty() ? " " : d->script.quote;
    case SQL_DRIVER_ODBC_VER: return d->script.odbcVersion;
    case SQL_DRIVER_NAME: return "libkvrecdrv.so";
    case SQL_DRIVER_VER: return "01.00.0000";
    case SQL_SEARCH_PATTERN_ESCAPE: return "\\";
    case SQL_CATALOG_NAME_SEPARATOR: return ".";
    case SQL_DATA_SOURCE_READ_ONLY: return "N";
    case SQL_SCHEMA_TERM: return "owner";
    case SQL_TABLE_TERM: return "table";
    case SQL_CATALOG_NAME: return "N";
    // Every other info on the string list answers with empty text.
    default: return "";
  }
}

SQLUINTEGER number_info(SQLUSMALLINT info) {
  switch (info) {
    case SQL_IDENTIFIER_CASE: return SQL_IC_UPPER;
    case SQL_QUOTED_IDENTIFIER_CASE: return SQL_IC_SENSITIVE;
    case SQL_SCHEMA_USAGE: return SQL_SU_DML_STATEMENTS | SQL_SU_TABLE_DEFINITION | SQL_SU_PRIVILEGE_DEFINITION;
    case SQL_TXN_CAPABLE: return SQL_TC_ALL;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR: return SQL_CB_PRESERVE;
    case SQL_ODBC_SQL_CONFORMANCE: return SQL_OSC_CORE;
    case SQL_MAX_TABLE_NAME_LEN:
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_CATALOG_NAME_LEN: return 128;
    // Matches SQLGetData here, which keeps an offset for each column and so can read them in any
    // order.
    case SQL_GETDATA_EXTENSIONS: return SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER;
    case SQL_ACTIVE_STATEMENTS: return 0;
    default: return 0;
  }
}

// The infos whose answer is 16 bits wide. It matters only when the caller gives no buffer size;
// see SQLGetInfoW.
bool is_small_info(SQLUSMALLINT info) {
  static const SQLUSMALLINT kSmall[] = {
      SQL_MAX_DRIVER_CONNECTIONS, SQL_MAX_CONCURRENT_ACTIVITIES, SQL_ODBC_API_CONFORMANCE, SQL_ODBC_SAG_CLI_CONFORMANCE,
      SQL_ODBC_SQL_CONFORMANCE, SQL_CONCAT_NULL_BEHAVIOR, SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CURSOR_ROLLBACK_BEHAVIOR,
      SQL_IDENTIFIER_CASE, SQL_MAX_COLUMN_NAME_LEN, SQL_MAX_CURSOR_NAME_LEN, SQL_MAX_SCHEMA_NAME_LEN,
      SQL_MAX_CATALOG_NAME_LEN, SQL_MAX_TABLE_NAME_LEN, SQL_TXN_CAPABLE, SQL_CORRELATION_NAME,
      SQL_NON_NULLABLE_COLUMNS, SQL_FILE_USAGE, SQL_NULL_COLLATION, SQL_GROUP_BY, SQL_QUOTED_IDENTIFIER_CASE,
      SQL_MAX_COLUMNS_IN_GROUP_BY, SQL_MAX_COLUMNS_IN_INDEX, SQL_MAX_COLUMNS_IN_ORDER_BY, SQL_MAX_COLUMNS_IN_SELECT,
      SQL_MAX_COLUMNS_IN_TABLE, SQL_MAX_TABLES_IN_SELECT, SQL_MAX_USER_NAME_LEN, SQL_MAX_PROCEDURE_NAME_LEN,
      SQL_CATALOG_LOCATION, SQL_MAX_IDENTIFIER_LEN};
  for (SQLUSMALLINT s : kSmall)
    if (s == info) return true;
  return false;
}

// The cast relies on the type argument alone, so it must be the handle's real type. Other types,
// descriptors among them, have no record and give null.
Diag* diag_of(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: return &static_cast<Env*>(handle)->diag;
    case SQL_HANDLE_DBC: return &static_cast<Dbc*>(handle)->diag;
    case SQL_HANDLE_STMT: return &static_cast<Stmt*>(handle)->diag;
    default: return nullptr;
  }
}

}  // namespace

// The caller owns the new object and gives it back through SQLFreeHandle with the same type. A
// statement keeps a bare pointer to its connection, so the connection must outlive its use.
REC_API SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (!output) return SQL_ERROR;
  switch (type) {
    case SQL_HANDLE_ENV: *output = new Env; return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
      auto* d = new Dbc;
      d->env = static_cast<Env*>(input);
      *output = d;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      auto* s = new Stmt;
      s->dbc = static_cast<Dbc*>(input);
      *output = s;
      return SQL_SUCCESS;
    }
    // Leaves a null handle rather than an undefined value for types this driver does not offer.
    default: *output = SQL_NULL_HANDLE; return SQL_ERROR;
  }
}

REC_API SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: delete static_cast<Env*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: delete static_cast<Dbc*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_STMT: delete static_cast<Stmt*>(handle); return SQL_SUCCESS;
    default: return SQL_ERROR;
  }
}

REC_API SQLRETURN SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  // ODBC passes integer attributes in the pointer argument itself, so the value is converted and
  // not dereferenced. Other attributes are accepted and dropped.
  if (attribute == SQL_ATTR_ODBC_VERSION) static_cast<Env*>(env)->version = static_cast<SQLINTEGER>(reinterpret_cast<std::intptr_t>(value));
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  if (value) *static_cast<SQLINTEGER*>(value) = attribute == SQL_ATTR_ODBC_VERSION ? static_cast<Env*>(env)->version : 0;
  if (length) *length = sizeof(SQLINTEGER);
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLDriverConnectW(SQLHDBC dbc, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                    SQLSMALLINT outLength, SQLSMALLINT* outLengthPtr, SQLUSMALLINT) {
  auto* d = static_cast<Dbc*>(dbc);
  const std::string text = narrow(in, inLength);
  const std::string dsn = attribute(text, "DSN");
  // Entries in the connect text come first; odbc.ini is asked only for what they leave empty.
  std::string script = attribute(text, "Script"), log = attribute(text, "Log");
  if (script.empty() && !dsn.empty()) script = dsn_entry(dsn, "Script");
  if (log.empty() && !dsn.empty()) log = dsn_entry(dsn, "Log");
  // A script is required, while a missing log merely turns logging off.
  if (script.empty()) return fail(&d->diag, "08001", "[recorder] no script");
  // Read anew on every connect, so an edited script takes effect with the next connection.
  d->script = read_script(script);
  d->log = log;
  {
    // The block releases the lock before log_line is called below. log_line takes the same lock,
    // so holding it any longer would deadlock.
    std::lock_guard<std::mutex> lock(gLogLock);
    d->serial = ++gSerial;
  }
  const std::string user = attribute(text, "UID");
  // Has to follow read_script, which replaces the whole script: the connecting user takes
  // precedence over the "user" line and is what SQL_USER_NAME reports.
  if (!user.empty()) d->script.user = user;
  log_line(d, "connect " + user);
  SQLLEN length = 0;
  // Returns the connect text as it came. outLength counts characters while put_wide works in
  // bytes, hence the factor here and the division below.
  put_wide(text, out, outLength * 2, &length);
  if (outLengthPtr) *outLengthPtr = static_cast<SQLSMALLINT>(length / 2);
  return SQL_SUCCESS;
}

// Rewrites its arguments as a connect text and leaves the work to SQLDriverConnectW. The braces
// keep a ";" in a name from ending the value. The password is neither used nor logged.
REC_API SQLRETURN SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user, SQLSMALLINT userLength,
                              SQLWCHAR*, SQLSMALLINT) {
  std::u16string text = u"DSN={" + wide(narrow(dsn, dsnLength)) + u"};UID={" + wide(narrow(user, userLength)) + u"}";
  // Copied because the callee takes a writable, zero-terminated SQLWCHAR buffer.
  std::vector<SQLWCHAR> w(text.begin(), text.end());
  w.push_back(0);
  return SQLDriverConnectW(dbc, nullptr, w.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
}

REC_API SQLRETURN SQLDisconnect(SQLHDBC dbc) {
  log_line(static_cast<Dbc*>(dbc), "disconnect");
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT info, SQLPOINTER value, SQLSMALLINT bytes, SQLSMALLINT* length) {
  auto* d = static_cast<Dbc*>(dbc);
  // Text answers measure the buffer and the returned length in bytes, unlike the connect and
  // describe calls.
  if (is_string_info(info)) {
    SQLLEN n = 0;
    put_wide(string_info(d, info), value, bytes, &n);
    if (length) *length = static_cast<SQLSMALLINT>(n);
    return SQL_SUCCESS;
  }
  const auto scripted = d->script.numbers.find(info);
  const SQLUINTEGER n = scripted != d->script.numbers.end() ? scripted->second : number_info(info);
  // The answer's width must fit the caller's variable, as four bytes written to a 16-bit one would
  // overwrite its neighbour. A size of 2 settles it. With size 0 the list decides: SQL_TXN_CAPABLE
  // takes 2 bytes, SQL_SCHEMA_USAGE 4.
  const bool small = bytes == 2 || (bytes == 0 && is_small_info(info));
  if (value) {
    if (small) *static_cast<SQLUSMALLINT*>(value) = static_cast<SQLUSMALLINT>(n);
    else *static_cast<SQLUINTEGER*>(value) = n;
  }
  if (length) *length = small ? 2 : 4;
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLSetConnectAttrW(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }

// Answers from constants, since SQLSetConnectAttrW stores nothing: autocommit reads as on and
// every other attribute as 0.
REC_API SQLRETURN SQLGetConnectAttrW(SQLHDBC, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  if (value) *static_cast<SQLUINTEGER*>(value) = attribute == SQL_ATTR_AUTOCOMMIT ? SQL_AUTOCOMMIT_ON : 0;
  if (length) *length = sizeof(SQLUINTEGER);
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  // Only logged; there is no data to commit or undo. A call on the environment succeeds without a
  // log entry.
  if (type == SQL_HANDLE_DBC) log_line(static_cast<Dbc*>(handle), completion == SQL_COMMIT ? "commit" : "rollback");
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  auto* s = static_cast<Stmt*>(stmt);
  switch (attribute) {
    case SQL_ATTR_ROW_ARRAY_SIZE:
      // A size of 0 is raised to 1, so that SQLFetch takes at least one row when one is left. The
      // log shows the raised number.
      s->arraySize = std::max<SQLULEN>(1, reinterpret_cast<SQLULEN>(value));
      log_line(s->dbc, "rowset " + std::to_string(s->arraySize));
      break;
    case SQL_ATTR_ROWS_FETCHED_PTR: s->fetched = static_cast<SQLULEN*>(value); break;
    case SQL_ATTR_ROW_STATUS_PTR: s->rowStatus = static_cast<SQLUSMALLINT*>(value); break;
    case SQL_ATTR_ROW_BIND_TYPE:
      // SQLFetch finds the buffer of each row by stepping through one array per column, which does
      // not work for row-wise structures.
      if (reinterpret_cast<SQLULEN>(value) != SQL_BIND_BY_COLUMN) return fail(&s->diag, "HYC00", "bound by column only");
      break;
    default: break;
  }
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  auto* s = static_cast<Stmt*>(stmt);
  if (!value) return SQL_SUCCESS;
  switch (attribute) {
    // The descriptor handles are only addresses inside the statement and become invalid with it.
    case SQL_ATTR_APP_ROW_DESC: *static_cast<SQLPOINTER*>(value) = &s->descriptors[0]; break;
    case SQL_ATTR_APP_PARAM_DESC: *static_cast<SQLPOINTER*>(value) = &s->descriptors[1]; break;
    case SQL_ATTR_IMP_ROW_DESC: *static_cast<SQLPOINTER*>(value) = &s->descriptors[2]; break;
    case SQL_ATTR_IMP_PARAM_DESC: *static_cast<SQLPOINTER*>(value) = &s->descriptors[3]; break;
    default: *static_cast<SQLULEN*>(value) = 0; break;
  }
  if (length) *length = sizeof(SQLPOINTER);
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return run(static_cast<Stmt*>(stmt), narrow(text, length));
}

// Just stores the text. Neither the log nor the script sees it until SQLExecute, so a scripted
// failure shows up there and not here.
REC_API SQLRETURN SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  static_cast<Stmt*>(stmt)->prepared = narrow(text, length);
  return SQL_SUCCESS;
}

// May be repeated: each call logs the text again and starts its result from the first row.
REC_API SQLRETURN SQLExecute(SQLHSTMT stmt) {
  auto* s = static_cast<Stmt*>(stmt);
  return run(s, s->prepared);
}

// A count of 0 tells the application that the statement has no result set.
REC_API SQLRETURN SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  if (count) *count = static_cast<SQLSMALLINT>(static_cast<Stmt*>(stmt)->columns.size());
  return SQL_SUCCESS;
}

// Gives the number of rows in the scripted result, known before anything is fetched; it is 0 for
// statements without an answer.
REC_API SQLRETURN SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
  if (count) *count = static_cast<SQLLEN>(static_cast<Stmt*>(stmt)->rows.size());
  return SQL_SUCCESS;
}

// Each statement has a single result, so loops over further results end at once.
REC_API SQLRETURN SQLMoreResults(SQLHSTMT) { return SQL_NO_DATA; }

REC_API SQLRETURN SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bytes,
                                  SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                  SQLSMALLINT* nullable) {
  auto* s = static_cast<Stmt*>(stmt);
  if (column < 1 || column > s->columns.size()) return fail(&s->diag, "07009", "no such column");
  SQLLEN n = 0;
  // The buffer is in characters here.
  put_wide(s->columns[column - 1], name, bytes * 2, &n);
  // put_wide reports bytes; the name's length is due in characters.
  if (nameLength) *nameLength = static_cast<SQLSMALLINT>(n / 2);
  // Every column is described as wide text, whatever its values look like. Conversion to numbers
  // or dates happens on reading, by the type the application asks for.
  if (type) *type = SQL_WVARCHAR;
  if (size) *size = longest(s, column - 1u);
  if (digits) *digits = 0;
  if (nullable) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT bytes, SQLSMALLINT* length, SQLLEN* number) {
  auto* s = static_cast<Stmt*>(stmt);
  // Handled before the column check because the count belongs to the whole result and may be asked
  // for with column 0.
  if (field == SQL_DESC_COUNT) {
    if (number) *number = static_cast<SQLLEN>(s->columns.size());
    return SQL_SUCCESS;
  }
  if (column < 1 || column > s->columns.size()) return fail(&s->diag, "07009", "no such column");
  switch (field) {
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME: {
      SQLLEN n = 0;
      // Here bytes really is a size in bytes, so it is passed on without the doubling in
      // SQLDescribeColW.
      put_wide(s->columns[column - 1], text, bytes, &n);
      if (length) *length = static_cast<SQLSMALLINT>(n);
      return SQL_SUCCESS;
    }
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_BASE_TABLE_NAME: {
      SQLLEN n = 0;
      put_wide(field == SQL_DESC_TYPE_NAME ? "varchar" : "", text, bytes, &n);
      if (length) *length = static_cast<SQLSMALLINT>(n);
      return SQL_SUCCESS;
    }
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
      if (number) *number = SQL_WVARCHAR;
      return SQL_SUCCESS;
    case SQL_DESC_LENGTH:
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_COLUMN_PRECISION:
    case SQL_DESC_PRECISION:
      if (number) *number = static_cast<SQLLEN>(longest(s, column - 1u));
      return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
      // Two bytes for each character that SQL_DESC_LENGTH reports.
      if (number) *number = static_cast<SQLLEN>(longest(s, column - 1u) * 2);
      return SQL_SUCCESS;
    case SQL_DESC_NULLABLE:
      if (number) *number = SQL_NULLABLE;
      return SQL_SUCCESS;
    default:
      if (number) *number = 0;
      return SQL_SUCCESS;
  }
}

REC_API SQLRETURN SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN length,
                             SQLLEN* indicator) {
  auto* s = static_cast<Stmt*>(stmt);
  if (column < 1) return fail(&s->diag, "07009", "no such column");
  // Columns may be bound in any order and before there is a result. Binding column 3 first leaves
  // 1 and 2 as empty entries, which SQLFetch skips.
  if (s->bindings.size() < column) s->bindings.resize(column);
  // A null target unbinds the one column.
  s->bindings[column - 1] = target ? Binding{type, target, length, indicator} : Binding{};
  return SQL_SUCCESS;
}

// The size of one element of a bound column's array.
SQLLEN element_size(const Binding& b) {
  switch (b.type) {
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return sizeof(SQLSMALLINT);
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: return sizeof(SQLINTEGER);
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: return sizeof(SQLBIGINT);
    case SQL_C_TIME: case SQL_C_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    // Text arrays step by the buffer length given to SQLBindCol: with a length of 20, the element
    // for n = 3 starts at byte 60.
    default: return b.length;
  }
}

// Moves on by up to arraySize rows and fills the bound buffers. With five rows and a size of 2 the
// calls deliver 2, 2 and 1 rows, and the fourth returns SQL_NO_DATA.
REC_API SQLRETURN SQLFetch(SQLHSTMT stmt) {
  auto* s = static_cast<Stmt*>(stmt);
  if (s->fetched) *s->fetched = 0;
  if (static_cast<std::size_t>(s->row + 1) >= s->rows.size()) {
    // Parks behind the last row, so further calls also end here and cell finds no current row.
    s->row = static_cast<std::ptrdiff_t>(s->rows.size());
    return SQL_NO_DATA;
  }
  SQLRETURN result = SQL_SUCCESS;
  SQLULEN n = 0;
  for (; n < s->arraySize && static_cast<std::size_t>(s->row + 1) < s->rows.size(); ++n) {
    ++s->row;
    // The offsets belong to the row that was left; without the reset SQLGetData would start the
    // new row's values in the middle or report no data.
    s->offsets.assign(s->columns.size(), 0);
    for (std::size_t k = 0; k < s->bindings.size(); ++k) {
      const Binding& b = s->bindings[k];
      // Bindings survive a new run, so there can be more of them than the present result has
      // columns.
      if (!b.target || k >= s->columns.size()) continue;
      SQLPOINTER target = static_cast<char*>(b.target) + element_size(b) * static_cast<SQLLEN>(n);
      SQLLEN* ind = b.indicator ? b.indicator + n : nullptr;
      // The null offset asks for the whole value: text that does not fit is cut, not continued in
      // a later call.
      SQLRETURN rc = convert(s, static_cast<SQLUSMALLINT>(k + 1), b.type, target, b.length, ind, nullptr);
      if (rc == SQL_ERROR) return rc;
      // One cut value makes the whole call return SQL_SUCCESS_WITH_INFO, but the remaining columns
      // and rows are still filled.
      if (rc == SQL_SUCCESS_WITH_INFO) result = rc;
    }
    if (s->rowStatus) s->rowStatus[n] = SQL_ROW_SUCCESS;
  }
  if (s->fetched) *s->fetched = n;
  // Marks the unused tail of the last, shorter set. With one row left and a size of 2, entry 1
  // becomes SQL_ROW_NOROW.
  for (SQLULEN i = n; s->rowStatus && i < s->arraySize; ++i) s->rowStatus[i] = SQL_ROW_NOROW;
  return result;
}

REC_API SQLRETURN SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN) {
  if (orientation != SQL_FETCH_NEXT) return fail(&static_cast<Stmt*>(stmt)->diag, "HY106", "only forward");
  return SQLFetch(stmt);
}

REC_API SQLRETURN SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN length,
                             SQLLEN* indicator) {
  auto* s = static_cast<Stmt*>(stmt);
  if (column < 1 || column > s->columns.size()) return fail(&s->diag, "07009", "no such column");
  // Passing the column's offset makes the read piecewise: repeated calls return successive parts
  // of a text and finally SQL_NO_DATA.
  return convert(s, column, type, target, length, indicator, &s->offsets[column - 1]);
}

REC_API SQLRETURN SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  auto* s = static_cast<Stmt*>(stmt);
  // Closing drops the result but keeps the prepared text and the bindings, so the statement can be
  // executed again.
  if (option == SQL_CLOSE) set_result(s, {}, {});
  else if (option == SQL_UNBIND) s->bindings.clear();
  else if (option == SQL_DROP) delete s;
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLCloseCursor(SQLHSTMT stmt) { return SQLFreeStmt(stmt, SQL_CLOSE); }

// Gives record 1 only. Reading does not clear it, so it can be fetched again, for instance with a
// larger buffer.
REC_API SQLRETURN SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                 SQLINTEGER* native, SQLWCHAR* text, SQLSMALLINT bytes, SQLSMALLINT* length) {
  Diag* d = diag_of(type, handle);
  if (!d || record != 1 || d->state.empty()) return SQL_NO_DATA;
  // 12 bytes are 12 / 2 - 1 = 5 characters, the length of an SQLSTATE, and the terminator.
  if (state) put_wide(d->state, state, 12, nullptr);
  if (native) *native = 0;
  SQLLEN n = 0;
  // The text buffer is in characters.
  put_wide("[recorder] " + d->text, text, bytes * 2, &n);
  if (length) *length = static_cast<SQLSMALLINT>(n / 2);
  return SQL_SUCCESS;
}

REC_API SQLRETURN SQLGetDiagFieldW(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                                   SQLSMALLINT*) {
  return SQL_NO_DATA;
}

// Catalog calls answer what the script holds for "SQLName owner.table".
REC_API SQLRETURN SQLTablesW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* owner, SQLSMALLINT ownerLength,
                             SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR*, SQLSMALLINT) {
  // Goes through run like any statement, so it is logged and can be scripted to fail. The catalog
  // and table type arguments are ignored. As the match is a substring, "SQLTables dba.T" also
  // answers for a table T2.
  return run(static_cast<Stmt*>(stmt), "SQLTables " + catalog_name(owner, ownerLength, name, nameLength));
}

REC_API SQLRETURN SQLColumnsW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* owner, SQLSMALLINT ownerLength,
                              SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR*, SQLSMALLINT) {
  // The column name pattern is not part of the text, so the script's rows come back whichever
  // columns were asked for.
  return run(static_cast<Stmt*>(stmt), "SQLColumns " + catalog_name(owner, ownerLength, name, nameLength));
}

REC_API SQLRETURN SQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* owner, SQLSMALLINT ownerLength,
                                       SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR*, SQLSMALLINT) {
  return run(static_cast<Stmt*>(stmt), "SQLProcedureColumns " + catalog_name(owner, ownerLength, name, nameLength));
}

REC_API SQLRETURN SQLTablePrivilegesW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* owner, SQLSMALLINT ownerLength,
                                      SQLWCHAR* name, SQLSMALLINT nameLength) {
  return run(static_cast<Stmt*>(stmt), "SQLTablePrivileges " + catalog_name(owner, ownerLength, name, nameLength));
}

REC_API SQLRETURN SQLColumnPrivilegesW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* owner, SQLSMALLINT ownerLength,
                                       SQLWCHAR* name, SQLSMALLINT nameLength, SQLWCHAR*, SQLSMALLINT) {
  return run(static_cast<Stmt*>(stmt), "SQLColumnPrivileges " + catalog_name(owner, ownerLength, name, nameLength));
}

REC_API SQLRETURN SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT type) {
  // The type appears as its number, so SQL_ALL_TYPES reads as "SQLGetTypeInfo 0". A block for
  // "SQLGetTypeInfo 1" also matches 12 and must come after a block for 12.
  return run(static_cast<Stmt*>(stmt), "SQLGetTypeInfo " + std::to_string(type));
}

REC_API SQLRETURN SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* owner, SQLSMALLINT ownerLength,
                                  SQLWCHAR* name, SQLSMALLINT nameLength) {
  return run(static_cast<Stmt*>(stmt), "SQLPrimaryKeys " + catalog_name(owner, ownerLength, name, nameLength));
}

REC_API SQLRETURN SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* owner, SQLSMALLINT ownerLength,
                                 SQLWCHAR* name, SQLSMALLINT nameLength, SQLUSMALLINT, SQLUSMALLINT) {
  // The two options, for unique indexes and for accuracy, do not reach the script either.
  return run(static_cast<Stmt*>(stmt), "SQLStatistics " + catalog_name(owner, ownerLength, name, nameLength));
}
