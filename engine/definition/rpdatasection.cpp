#include "engine/definition/rpdatasection.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"

namespace {

bool is_data_column(const RPColumnInfo& c) {
  return !c.compute && c.type != RP_TYPE_BLOB && c.type != RP_TYPE_BLOB2 && !(c.flags2 & RP_COLUMN_FREE);
}

std::uint16_t next_data_column(const RPDataTable* t, std::uint16_t after) {
  for (std::uint16_t i = static_cast<std::uint16_t>(after + 1); i < t->columnCount; ++i) {
    if (is_data_column(t->columns[i])) return i;
  }
  return 0;
}

template <typename T>
void* block_of(RPInstance* r, const T& value) {
  void* block = kvstg_alc(r->storage, sizeof(T), nullptr);
  if (block) std::memcpy(block, &value, sizeof(T));
  return block;
}

std::string ascii(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p && *p; ++p) out += *p < 128 ? static_cast<char>(*p) : '?';
  return out;
}

// A number's text as the column's value; none when it does not convert.
// The text is read with a period as its decimal point whatever the locale,
// so a definition reads the same everywhere.
void* number_value(RPInstance* r, const RPColumnInfo& column, const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  switch (column.type) {
    case RP_TYPE_NUMBER: {
      double v = 0;
      auto [p, ec] = std::from_chars(begin, end, v);
      return ec == std::errc() && p == end ? block_of(r, v) : nullptr;
    }
    case RP_TYPE_REAL: {
      // A value that a real cannot hold fails, as a long's does: it would
      // be kept as an infinity, which the written data cannot give back.
      // From here up a value rounds to an infinity.
      const double limit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
      double v = 0;
      auto [p, ec] = std::from_chars(begin, end, v);
      if (ec != std::errc() || p != end || std::fabs(v) >= limit) return nullptr;
      return block_of(r, static_cast<float>(v));
    }
    case RP_TYPE_LONG: {
      std::int32_t v = 0;
      auto [p, ec] = std::from_chars(begin, end, v);
      return ec == std::errc() && p == end ? block_of(r, v) : nullptr;
    }
    case RP_TYPE_ULONG: {
      std::uint32_t v = 0;
      auto [p, ec] = std::from_chars(begin, end, v);
      return ec == std::errc() && p == end ? block_of(r, v) : nullptr;
    }
    case RP_TYPE_DECIMAL: {
      std::u16string wide(text.begin(), text.end());
      SHDEC d{};
      if (!shAsciiToDecRnd(&d, wide.c_str(), column.decimals)) return nullptr;
      return block_of(r, d);
    }
    default: return nullptr;
  }
}

// A date, time or date-time literal as the column's value.
void* time_value(RPInstance* r, const RPColumnInfo& column, std::int16_t kind, const char16_t* text) {
  const bool fits = (kind == SHTOKEN_TIME && (column.type == RP_TYPE_TIME || column.type == RP_TYPE_DATETIME)) ||
                    (kind != SHTOKEN_TIME && (column.type == RP_TYPE_DATE || column.type == RP_TYPE_DATETIME));
  if (!fits) return nullptr;
  const int mode = kind == SHTOKEN_TIME ? SHDT_KIND_TIME : kind == SHTOKEN_DATE ? SHDT_KIND_DATE : SHDT_KIND_DATETIME;
  SHTime t{};
  if (shdtParse(&t, text, mode) != SHDT_OK && shdtParseEx(&t, text, mode, nullptr) != SHDT_OK) return nullptr;
  return block_of(r, t);
}

// Reads one value: 1 read (into *value, none for null), 0 the list ended,
// -1 a value of the wrong form.
int read_value(RPCompileContext* c, const RPColumnInfo& column, void** value) {
  RPInstance* r = c->instance;
  *value = nullptr;
  if (sh_token* s = shtoken(c->tokenizer, SHTOKEN_STRING)) {
    const bool text = column.type == RP_TYPE_CHAR;
    if (text) *value = kvstg_strdup(r->storage, s->text, nullptr);
    rpReleaseToken(c, s);
    return text && *value ? 1 : -1;
  }
  bool negative = false;
  if (sh_token* op = shtoken(c->tokenizer, SHTOKEN_OPERATOR)) {
    if (op->text[0] != u'-' || op->text[1]) {
      shtokenReject(c->tokenizer, op, SHTOKEN_OPERATOR);
      return 0;
    }
    rpReleaseToken(c, op);
    negative = true;
  }
  for (std::int16_t kind : {SHTOKEN_INTEGER, SHTOKEN_REAL, SHTOKEN_DECIMAL}) {
    sh_token* n = shtoken(c->tokenizer, kind);
    if (!n) continue;
    std::string text = (negative ? "-" : "") + ascii(n->text);
    rpReleaseToken(c, n);
    if (kind == SHTOKEN_DECIMAL && !text.empty() && (text.back() == 'd' || text.back() == 'D')) text.pop_back();
    *value = number_value(r, column, text);
    return *value ? 1 : -1;
  }
  if (negative) return -1;
  for (std::int16_t kind : {SHTOKEN_DATETIME, SHTOKEN_DATE, SHTOKEN_TIME}) {
    sh_token* t = shtoken(c->tokenizer, kind);
    if (!t) continue;
    *value = time_value(r, column, kind, t->text);
    rpReleaseToken(c, t);
    return *value ? 1 : -1;
  }
  if (sh_token* name = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    std::u16string word;
    for (const char16_t* p = name->text; *p; ++p) word += kvstg_ansitolower(*p);
    rpReleaseToken(c, name);
    return word == u"null" ? 1 : -1;
  }
  return 0;
}

void put(RPRequestContext* w, const char16_t* text) {
  RPInstance* owner = w->receiving ? w->receiving : w->instance;
  rpBufAppend(owner->storage, nullptr, &w->answer, &w->answerCapacity, &w->answerLength, text);
}

void put_ascii(RPRequestContext* w, const std::string& text) {
  const std::u16string wide(text.begin(), text.end());
  put(w, wide.c_str());
}

// A value as the data statement writes it; false for null. An infinite or
// not-a-number value of a number or real column has no form that the data
// statement reads back: it clears *written and writes nothing.
bool write_value(RPRequestContext* w, const RPColumnInfo& column, const void* item, bool* written) {
  if (!item) {
    put(w, u"null ");
    return false;
  }
  char text[96] = {};
  switch (column.type) {
    case RP_TYPE_CHAR:
    case RP_TYPE_TIMESTAMP: {
      char16_t* escaped = rpSynEscape(w, static_cast<const char16_t*>(item));
      put(w, u"\"");
      put(w, escaped ? escaped : u"");
      put(w, u"\"");
      if (escaped) kvstg_fee(w->storage, escaped);
      return true;
    }
    case RP_TYPE_NUMBER: {
      double v;
      std::memcpy(&v, item, sizeof v);
      if (!std::isfinite(v)) {
        *written = false;
        return false;
      }
      auto [p, ec] = std::to_chars(text, text + sizeof text - 1, v);
      *p = 0;
      break;
    }
    case RP_TYPE_REAL: {
      float v;
      std::memcpy(&v, item, sizeof v);
      if (!std::isfinite(v)) {
        *written = false;
        return false;
      }
      auto [p, ec] = std::to_chars(text, text + sizeof text - 1, v);
      *p = 0;
      break;
    }
    case RP_TYPE_LONG: {
      std::int32_t v;
      std::memcpy(&v, item, sizeof v);
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(v));
      break;
    }
    case RP_TYPE_ULONG: {
      std::uint32_t v;
      std::memcpy(&v, item, sizeof v);
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(v));
      break;
    }
    case RP_TYPE_DECIMAL: {
      SHDEC d;
      std::memcpy(&d, item, sizeof d);
      char16_t wide[SHDEC_TEXT_SIZE] = {};
      shDecToAscii(wide, &d);
      std::string s = ascii(wide);
      for (char& ch : s) {
        if (ch == ',') ch = '.';
      }
      std::snprintf(text, sizeof text, "%s", s.c_str());
      break;
    }
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      SHTime t;
      std::memcpy(&t, item, sizeof t);
      rpDataTimeText(column.type, t, text, sizeof text);
      put_ascii(w, text);
      return true;
    }
    default: return true;
  }
  put(w, u" ");
  put_ascii(w, text);
  return true;
}

}  // namespace

void rpDataTimeText(std::uint8_t type, const SHTime& t, char* out, std::size_t size) {
  const int year = t.year + 1900, month = t.month + 1;
  if (type == RP_TYPE_DATE) {
    std::snprintf(out, size, "%4.4d-%2.2d-%2.2d", year, month, t.day);
  } else if (type == RP_TYPE_TIME) {
    std::snprintf(out, size, "%2.2d:%2.2d:%2.2d:%6.6ld", t.hour, t.minute, t.second, static_cast<long>(t.microseconds));
  } else {
    std::snprintf(out, size, "%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d:%6.6ld", year, month, t.day, t.hour, t.minute,
                  t.second, static_cast<long>(t.microseconds));
  }
}

std::int16_t rpParseDataSection(RPCompileContext* c) {
  RPInstance* r = c->instance;
  RPDataTable* t = r->dataTable;
  if (!t || !t->columns) return 1;
  RPDataBuffer* rows = t->primaryBuffer;
  const std::uint16_t first = next_data_column(t, 0);
  if (!first || !rows) return 0;
  std::int32_t row = rows->rowCount;
  std::uint16_t column = first;
  for (;;) {
    void* value = nullptr;
    const int read = read_value(c, t->columns[column], &value);
    if (read == 0) return 0;
    if (read < 0) return 1;
    if (!rows->PutItem(row, column, value)) {
      if (value) kvstg_fee(r->storage, value);
      return 1;
    }
    rpAcceptComma(c);
    column = next_data_column(t, column);
    if (!column) {
      column = first;
      ++row;
    }
  }
}

std::int16_t rpWriteDataSection(RPRequestContext* w) {
  RPInstance* r = w->instance;
  RPDataTable* t = r ? r->dataTable : nullptr;
  const std::uint32_t before = w->answerLength;
  if (w->answerCapacity) put(w, u"\n");
  put(w, u"data(");
  RPDataBuffer* rows = t ? t->primaryBuffer : nullptr;
  bool written = true;
  for (std::int32_t i = 0; written && rows && i < rows->rowCount; ++i) {
    for (std::uint16_t c = next_data_column(t, 0); written && c; c = next_data_column(t, c)) {
      bool copy = false;
      void* item = rows->GetItemValue(i, c, false, &copy);
      if (write_value(w, t->columns[c], item, &written)) put(w, u",");
      if (copy) rows->FreeItemCopy(i, c, item);
    }
  }
  if (!written) {
    // Nothing of a section that would not read back.
    w->answerLength = before;
    if (w->answer) w->answer[before] = 0;
    return 1;
  }
  put(w, u") ");
  return 0;
}

std::int16_t rpWriteRowsAsText(RPRequestContext* w) {
  RPInstance* r = w->instance;
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* rows = t ? t->primaryBuffer : nullptr;
  if (!rows || rows->rowCount == 0) return 0;
  std::u16string out;
  for (std::int32_t i = 0; i < rows->rowCount; ++i) {
    if (i) out += u"\r\n";
    bool firstColumn = true;
    for (std::uint16_t c = 1; c < t->columnCount; ++c) {
      const RPColumnInfo& info = t->columns[c];
      if (info.type == RP_TYPE_BLOB || (info.flags2 & RP_COLUMN_FREE)) continue;
      if (!firstColumn) out += u'\t';
      firstColumn = false;
      bool copy = false;
      void* item = rows->GetItemValue(i, c, false, &copy);
      char16_t* text = nullptr;
      if (r->stateFlags & RP_STATE_QUERYMODE) {
        text = kvstg_strdup(r->storage, item ? static_cast<const char16_t*>(item) : u"", r->pool);
      } else {
        RPGob* object = info.object && r->report ? r->report->FindGob(info.object) : nullptr;
        text = tblFormatItemText(r, item, info.type, object, 0);
      }
      if (copy) rows->FreeItemCopy(i, c, item);
      if (text) {
        out += text;
        kvstg_fee(r->storage, text);
      }
    }
  }
  if (w->answerCapacity) put(w, u"\n");
  const std::uint32_t before = w->answerLength;
  put(w, out.c_str());
  return w->answerLength == before + out.size() ? 0 : 1;
}

std::int16_t rpParseSparse(RPCompileContext* c) {
  static const RPKeyword kNames[1] = {{u"NAMES", 0, 1}};
  RPInstance* r = c->instance;
  int pairs = 0;
  for (;;) {
    sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER);
    if (!word) return pairs ? 0 : 1;
    const std::uint16_t id = rpKeywordSearch(word->text, kNames, 1);
    rpReleaseToken(c, word);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return 1;
    char16_t* text = rpParseString(c);
    if (!text) return 1;
    if (r->sparseNames) kvstg_fee(r->storage, r->sparseNames);
    r->sparseNames = text;
    ++pairs;
  }
}

std::int16_t rpParseCombine(RPCompileContext*) { return 0; }
