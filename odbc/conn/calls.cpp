// The driver calls that carry text in their arguments. A driver without wide
// entry points is reached through the driver manager, which converts the
// wide calls to its 8-bit ones after the process's character locale: under
// "C" anything beyond ASCII is lost ("Łukasz" arrives as "Aukasz"). Such a
// connection is told by a probe after log-in and is then spoken to in UTF-8
// through the 8-bit calls, whatever the locale. Values in bound buffers do
// not take that way: the drivers convert SQL_C_WCHAR data themselves.
#include <cstring>

#include "odbc/conn/odb.h"
#include "platform/kernel/kernel.h"

namespace kvodb {
namespace {

std::u16string wide(const SQLWCHAR* text) { return std::u16string(view(reinterpret_cast<const char16_t*>(text))); }

std::u16string from_bytes(const SQLCHAR* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return kvp::text::from_utf8(std::string_view(reinterpret_cast<const char*>(text), n));
}

}  // namespace

void choose_text_path(Connection* c) {
  // A literal that SQLNativeSql hands back as it stands. Letters of several
  // scripts and a character beyond the basic plane: no 8-bit code page
  // holds them all, so only a conversion that keeps every character
  // passes it.
  static const char16_t kProbe[] = u"'\u0141\u20AC\u00E9\u0416\u4E2D\U0001F600'";
  // Some drivers end the answer by writing a terminator into the *input* at
  // the answer's last place, however short the input is. The probe is
  // therefore padded with blanks to one less than the answer's room: that
  // place is then the input's own terminator, in the driver manager's
  // converted copy as in ours.
  constexpr SQLINTEGER kRoom = 64;
  auto trimmed = [](std::u16string text) {
    while (!text.empty() && text.back() == u' ') text.pop_back();
    return text;
  };
  const std::u16string probe(kProbe);
  std::u16string in = probe;
  in.resize(kRoom - 1, u' ');
  SQLWCHAR out[kRoom + 1] = {};
  SQLINTEGER len = 0;
  c->narrow = false;
  if (!SQL_SUCCEEDED(SQLNativeSqlW(c->dbc, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS, out, kRoom, &len)) ||
      trimmed(wide(out)) == probe)
    return;
  std::string bytes = kvp::text::to_utf8(probe);
  bytes.resize(kRoom - 1, ' ');
  SQLCHAR back[kRoom + 1] = {};
  if (SQL_SUCCEEDED(SQLNativeSql(c->dbc, reinterpret_cast<SQLCHAR*>(bytes.data()), SQL_NTS, back, kRoom, &len)))
    c->narrow = trimmed(from_bytes(back, sizeof back)) == probe;
}

SQLRETURN exec_direct_text(const Connection* c, SQLHSTMT stmt, std::u16string_view text) {
  if (c && c->narrow) {
    std::string bytes = kvp::text::to_utf8(text);
    return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(bytes.data()), static_cast<SQLINTEGER>(bytes.size()));
  }
  std::u16string copy(text);
  return SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(copy.data()), static_cast<SQLINTEGER>(copy.size()));
}

SQLRETURN prepare_text(const Connection* c, SQLHSTMT stmt, std::u16string_view text) {
  if (c && c->narrow) {
    std::string bytes = kvp::text::to_utf8(text);
    return SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(bytes.data()), static_cast<SQLINTEGER>(bytes.size()));
  }
  std::u16string copy(text);
  return SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(copy.data()), static_cast<SQLINTEGER>(copy.size()));
}

SQLRETURN set_cursor_name(const Connection* c, SQLHSTMT stmt, std::u16string_view name) {
  if (c && c->narrow) {
    std::string bytes = kvp::text::to_utf8(name);
    return SQLSetCursorName(stmt, reinterpret_cast<SQLCHAR*>(bytes.data()), static_cast<SQLSMALLINT>(bytes.size()));
  }
  std::u16string copy(name);
  return SQLSetCursorNameW(stmt, reinterpret_cast<SQLWCHAR*>(copy.data()), static_cast<SQLSMALLINT>(copy.size()));
}

SQLRETURN describe_column(const Connection* c, SQLHSTMT stmt, SQLUSMALLINT column, std::u16string* name,
                          SQLSMALLINT* sqlType, SQLULEN* size, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  SQLSMALLINT nameLen = 0;
  SQLRETURN rc;
  if (c && c->narrow) {
    SQLCHAR text[1024] = {};
    rc = SQLDescribeCol(stmt, column, text, sizeof text - 1, &nameLen, sqlType, size, scale, nullable);
    if (SQL_SUCCEEDED(rc) && name) *name = from_bytes(text, sizeof text);
  } else {
    SQLWCHAR text[256] = {};
    rc = SQLDescribeColW(stmt, column, text, 255, &nameLen, sqlType, size, scale, nullable);
    if (SQL_SUCCEEDED(rc) && name) *name = wide(text);
  }
  return rc;
}

SQLRETURN column_text(const Connection* c, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                      std::u16string* out) {
  SQLSMALLINT len = 0;
  SQLRETURN rc;
  if (c && c->narrow) {
    SQLCHAR text[1024] = {};
    rc = SQLColAttribute(stmt, column, field, text, sizeof text - 1, &len, nullptr);
    if (SQL_SUCCEEDED(rc)) *out = from_bytes(text, sizeof text);
  } else {
    SQLWCHAR text[256] = {};
    rc = SQLColAttributeW(stmt, column, field, text, sizeof text - 2, &len, nullptr);
    if (SQL_SUCCEEDED(rc)) *out = wide(text);
  }
  return rc;
}

SQLRETURN info_text(const Connection* c, SQLUSMALLINT info, std::u16string* out) {
  SQLSMALLINT len = 0;
  SQLRETURN rc;
  if (c->narrow) {
    SQLCHAR text[1024] = {};
    rc = SQLGetInfo(c->dbc, info, text, sizeof text - 1, &len);
    if (SQL_SUCCEEDED(rc)) *out = from_bytes(text, sizeof text);
  } else {
    SQLWCHAR text[256] = {};
    rc = SQLGetInfoW(c->dbc, info, text, sizeof text - 2, &len);
    if (SQL_SUCCEEDED(rc)) *out = wide(text);
  }
  return rc;
}

SQLRETURN diag_record(const Connection* c, SQLSMALLINT handleType, SQLHANDLE handle, char16_t state[6],
                      SQLINTEGER* native, std::u16string* text) {
  SQLSMALLINT len = 0;
  SQLRETURN rc;
  if (c && c->narrow) {
    SQLCHAR st[6] = {};
    std::string body(4 * KVDB_MESSAGE_SIZE, '\0');
    rc = SQLGetDiagRec(handleType, handle, 1, st, native, reinterpret_cast<SQLCHAR*>(body.data()),
                       static_cast<SQLSMALLINT>(body.size() - 1), &len);
    if (SQL_SUCCEEDED(rc)) {
      for (int i = 0; i < 6; ++i) state[i] = static_cast<char16_t>(st[i]);
      *text = from_bytes(reinterpret_cast<const SQLCHAR*>(body.data()), body.size());
    }
  } else {
    SQLWCHAR st[6] = {};
    std::vector<SQLWCHAR> body(KVDB_MESSAGE_SIZE, 0);
    rc = SQLGetDiagRecW(handleType, handle, 1, st, native, body.data(), static_cast<SQLSMALLINT>(body.size()), &len);
    if (SQL_SUCCEEDED(rc)) {
      std::memcpy(state, st, sizeof st);
      *text = wide(body.data());
    }
  }
  return rc;
}

}  // namespace kvodb
