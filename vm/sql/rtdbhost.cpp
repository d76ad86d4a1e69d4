// Host values into a statement text: as literals, or as parameter markers
// with a parameter record each in the entry's input list.
#include "vm/sql/rtdbhost.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/format/shformat.h"
#include "vm/interp/rtenvir.h"
#include "platform/profile/profile.h"
#include "vm/sql/rtdbseams.h"
#include "vm/sql/rtdbstmt.h"
#include "vm/values/ottools.h"

namespace {

std::u16string ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// The quoted literal of a text. Style 0: single quotes, each one doubled.
// Otherwise double quotes, each embedded double quote doubled too, so that
// the value cannot end the literal early.
std::u16string quoted(const char16_t* text, std::int32_t quoteStyle) {
  // Doubling the quote in use keeps the text one literal: in style 0, it's becomes 'it''s'. The
  // other kind of quote needs no change and is copied as it is. A null text gives an empty
  // literal.
  const char16_t q = quoteStyle ? u'"' : u'\'';
  std::u16string out(1, q);
  for (const char16_t* p = text ? text : u""; *p; ++p) {
    if (*p == q) out += q;
    out += *p;
  }
  out += q;
  return out;
}

}  // namespace

namespace kvvm::sql {

// The column flag matters only for types that have no case of their own, such as strings: a column
// then counts as CHAR and a parameter as TEXT.
std::int32_t type_code(std::uint16_t type, bool column) {
  switch (type) {
    case OT_INTEGER: case OT_BOOLEAN: return KVDB_TYPE_INT;
    case OT_LONG: return KVDB_TYPE_LONG32;
    case OT_REAL: return KVDB_TYPE_REAL;
    case OT_DOUBLE: return KVDB_TYPE_DOUBLE;
    case OT_DECIMAL: return KVDB_TYPE_DECIMAL;
    case OT_UINT: return KVDB_TYPE_UINT;
    case OT_ULONG: return KVDB_TYPE_ULONG;
    case OT_BLOB: return KVDB_TYPE_BLOB;
    case OT_DATE: return KVDB_TYPE_DATE;
    case OT_TIME: return KVDB_TYPE_TIME;
    case OT_DATETIME: return KVDB_TYPE_DATETIME;
    case OT_LONGLONG: return KVDB_TYPE_LONGLONG;
    case OT_BYTE: return KVDB_TYPE_BYTE;
    default: return column ? KVDB_TYPE_CHAR : KVDB_TYPE_TEXT;
  }
}

}  // namespace kvvm::sql

namespace {

// A date or a time fills only half of the structure, so the other half is marked: hour 0xFF for a
// date without a time, and year 0x8001 for a time without a date. Both make_parm and literal go
// through here, so markers and literals treat the value alike. Without a value pointer the rest
// stays zero.
SHTime marked_time(ob_this* s, const OT_DATA_NODE* v) {
  SHTime t{};
  if (const void* p = ot_get_valptr(s, v)) std::memcpy(&t, p, sizeof t);
  if (v->type == OT_DATE) t.hour = 0xFF;
  if (v->type == OT_TIME) t.year = static_cast<std::int16_t>(0x8001);
  return t;
}

void* copy_into(KvDbRequest* block, const void* data, std::size_t size) {
  // At least one byte is requested, so an empty value does not turn into a request for zero bytes.
  // The copy belongs to the block's storage and pool and does not depend on the script's value
  // afterwards.
  void* p = kvstg_alc(block->storage, static_cast<std::uint32_t>(size ? size : 1), block->pool);
  if (p) std::memcpy(p, data, size);
  return p;
}

// Builds the record that travels with one marker. The value is copied in binary form, and the
// lengths are in bytes. Null comes back only when the record itself cannot be allocated.
RTDB_INPUT_PARM* make_parm(ob_this* s, KvDbRequest* block, const OT_DATA_NODE* v, const std::u16string& marker) {
  auto* p = static_cast<RTDB_INPUT_PARM*>(kvstg_alc(block->storage, sizeof(RTDB_INPUT_PARM), block->pool));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof *p);
  p->type = kvvm::sql::type_code(v->type, false);
  // A name is cut to KVDB_NAME_SIZE - 1 characters. The memset above leaves the zero that ends it.
  std::memcpy(p->name, marker.c_str(), 2 * std::min<std::size_t>(marker.size(), KVDB_NAME_SIZE - 1));
  if (ot_is_null(v)) {
    // A length of -1 tells a null from an empty string, whose length is 0. No value is copied for
    // it.
    p->length = -1;
    return p;
  }
  auto fixed = [&](const void* data, std::size_t n) {
    p->value = copy_into(block, data, n);
    p->length = static_cast<std::int32_t>(n);
  };
  switch (v->type) {
    case OT_INTEGER: case OT_BOOLEAN: {
      auto x = static_cast<std::int16_t>(ot_get_int_value(s, v));
      fixed(&x, 2);
      break;
    }
    case OT_UINT: {
      auto x = static_cast<std::uint16_t>(ot_get_uint_value(s, v));
      fixed(&x, 2);
      break;
    }
    case OT_BYTE: {
      std::uint8_t x = ot_get_byte_value(s, v);
      fixed(&x, 1);
      break;
    }
    case OT_LONG: {
      std::int32_t x = ot_get_long_value(s, v);
      fixed(&x, 4);
      break;
    }
    case OT_ULONG: {
      std::uint32_t x = ot_get_ulong_value(s, v);
      fixed(&x, 4);
      break;
    }
    case OT_REAL: {
      float x = ot_get_float_value(s, v);
      fixed(&x, 4);
      break;
    }
    case OT_DOUBLE: {
      double x = ot_get_double_value(s, v);
      fixed(&x, 8);
      break;
    }
    case OT_LONGLONG: {
      std::int64_t x = ot_get_longlong_value(s, v);
      fixed(&x, 8);
      p->bufferSize = 80;
      break;
    }
    case OT_DECIMAL: {
      SHDEC d{};
      // The decimal starts as zero, so a missing value pointer sends 0. The scale is taken from
      // the value itself.
      if (const SHDEC* q = ot_get_dec_value(s, v)) d = *q;
      fixed(&d, sizeof d);
      p->digits = 28;
      p->scale = d.scale;
      p->bufferSize = 80;
      break;
    }
    case OT_DATE: case OT_TIME: case OT_DATETIME: {
      SHTime t = marked_time(s, v);
      fixed(&t, sizeof t);
      p->bufferSize = 80;
      break;
    }
    case OT_BLOB: {
      const auto* b = static_cast<const std::uint8_t*>(ot_get_valptr(s, v));
      std::uint32_t n = 0;
      if (b) std::memcpy(&n, b, 4);
      // A blob starts with its 4-byte length. The copy includes that prefix while the length
      // fields count only the data: for three bytes, 7 are copied and the length is 3. A missing
      // blob is sent as four zero bytes, a length of 0.
      p->value = copy_into(block, b ? b : reinterpret_cast<const std::uint8_t*>("\0\0\0\0"), 4 + n);
      p->length = p->length2 = static_cast<std::int32_t>(n);
      p->bufferSize = n ? static_cast<std::int32_t>(n + 4) : 80;
      break;
    }
    default: {
      std::u16string text;
      if (v->type == OT_CHARACTER) text = std::u16string(1, ot_get_char_value(s, v));
      else if (const auto* t = static_cast<const char16_t*>(ot_get_valptr(s, v))) text = t;
      // Characters take two bytes and the copy includes the ending zero: "ab" copies 6 bytes, with
      // a length of 4 and a buffer size of 6. Types without a case above are read as text as well.
      p->value = copy_into(block, text.c_str(), 2 * (text.size() + 1));
      p->length = p->length2 = static_cast<std::int32_t>(2 * text.size());
      p->bufferSize = static_cast<std::int32_t>(2 * text.size() + 2);
      break;
    }
  }
  return p;
}

// The user's decimal separator (the system profile's [intl] sDecimal), 0
// for '.', read when a number first needs it.
class DecimalSeparator {
 public:
  char16_t get() {
    // The profile is read at most once for each substitution, however many numbers it has, and not
    // at all if no number needs it.
    if (!read_) {
      char16_t sep[8] = {};
      kvp::profile::get_profile_string(u"intl", u"sDecimal", u".", sep, 8);
      separator_ = sep[0] == u'.' ? 0 : sep[0];
      read_ = true;
    }
    return separator_;
  }

 private:
  bool read_ = false;
  char16_t separator_ = 0;
};

// The literal of a number text, in the database's form where it asks for one.
std::u16string number(KvDbRequest* block, std::u16string text, DecimalSeparator& decimalSeparator, bool convert,
                      bool decimal, bool decimalString) {
  const char16_t separator = decimalSeparator.get();
  char16_t buf[128]{};
  // At most 99 characters are copied into the zeroed buffer, so the text keeps an ending zero
  // within the 100 given to DBI_NumericString.
  std::memcpy(buf, text.c_str(), 2 * std::min<std::size_t>(text.size(), 99));
  // The call is skipped when the user's separator is '.' and the database asks for no conversion,
  // since the text already has the right form.
  if (separator || convert) DBI_NumericString(block, buf, 100, separator ? separator : u'.', convert ? 1 : 0, 0);
  if (decimal && decimalString) DBI_DecimalString(block, buf);
  return buf;
}

// Writes one value the way it stands in SQL. Numbers and dates are passed through the interface's
// own formatting calls where the database may want another form, whole numbers are printed
// directly, and the remaining types become quoted text.
std::u16string literal(ob_this* s, KvDbRequest* block, const OT_DATA_NODE* v, std::int32_t quoteStyle,
                       DecimalSeparator& separator, bool convert, bool decimalString) {
  // The bare word, without quotes: 'null' in quotes would be a four-letter string.
  if (ot_is_null(v)) return u"null";
  char text[64];
  switch (v->type) {
    case OT_INTEGER: case OT_BOOLEAN:
      std::snprintf(text, sizeof text, "%i", ot_get_int_value(s, v));
      return ascii(text);
    case OT_LONG: std::snprintf(text, sizeof text, "%li", static_cast<long>(ot_get_long_value(s, v))); return ascii(text);
    case OT_UINT: case OT_BYTE:
      std::snprintf(text, sizeof text, "%u", v->type == OT_BYTE ? ot_get_byte_value(s, v) : ot_get_uint_value(s, v));
      return ascii(text);
    case OT_ULONG:
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(ot_get_ulong_value(s, v)));
      return ascii(text);
    case OT_LONGLONG:
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(ot_get_longlong_value(s, v)));
      return ascii(text);
    case OT_REAL: case OT_DOUBLE: {
      char16_t out[51]{};
      // The formatter takes a compiled mask.
      char16_t mask[64]{};
      shformatCmplNumericMask(mask, u"[GENERAL]", 64);
      shformatDouble(out, 50, mask, ot_get_double_value(s, v), SHFMT_REQUEST_VALUE);
      return number(block, out, separator, convert, false, false);
    }
    case OT_DECIMAL: {
      char16_t out[SHDEC_TEXT_SIZE]{};
      if (const SHDEC* d = ot_get_dec_value(s, v)) shDecToAscii(out, d);
      return number(block, out, separator, convert, true, decimalString);
    }
    case OT_DATE: case OT_TIME: case OT_DATETIME: {
      const SHTime t = marked_time(s, v);
      char16_t out[128]{};
      DBI_DateString(block, &t, out, 128);
      return out;
    }
    case OT_CHARACTER: {
      const char16_t c[2] = {ot_get_char_value(s, v), 0};
      return quoted(c, quoteStyle);
    }
    default: return quoted(static_cast<const char16_t*>(ot_get_valptr(s, v)), quoteStyle);
  }
}

}  // namespace

extern "C" {

// Copies the text piece by piece and puts a literal or a marker in place of each host reference. A
// pair of positions gives the start and the end, the end not included. "a = ? and b = ?" with the
// pairs 4, 5 and 14, 15 becomes "a = :1 and b = :2" in marker style 1. With a marker style of 0
// the values themselves go into the text.
char16_t* rtdb_substitute_host_args(ob_this* s, KvDbRequest* block, const char16_t* sql,
                                    const std::uint16_t* positions, const OT_DATA_NODE* inputs, std::uint32_t count,
                                    std::int32_t skipFirst, std::int32_t markerStyle, RTDB_TRANS_ENTRY* entry) {
  DecimalSeparator separator;
  const bool decimalString = kvvm::sql::send(block, 221) != 0;
  const bool convert = kvvm::sql::send(block, 250) != 0;
  // Parameter records left from an earlier statement are released first. Otherwise the new ones
  // would be added behind them and the markers would no longer match their records.
  if (entry && entry->inputParms) {
    DBI_ReleaseInputParms(block, entry->inputParms);
    entry->inputParms = nullptr;
  }
  const std::u16string text = sql ? sql : u"";
  // skipFirst passes over one pair of positions but no input: inputs[0] then belongs to the second
  // pair.
  const std::uint16_t* pair = positions + (skipFirst ? 2 : 0);
  std::u16string out;
  out.reserve(text.size() + 1000);
  std::size_t at = 0;
  for (std::uint32_t n = 0; n < count; ++n, pair += 2) {
    const std::size_t start = pair[0];
    if (start > text.size()) {
      out += u' ';
    } else if (start >= at) {
      out.append(text, at, start - at);
    }
    const OT_DATA_NODE* v = &inputs[n];
    // Markers are numbered from 1 in the order of the inputs. The record gets the same marker as
    // its name, and the list keeps that order, which is what links a bare "?" to its value.
    if (markerStyle) {
      std::u16string marker;
      if (markerStyle == 1) marker = u":" + ascii(std::to_string(n + 1).c_str());
      else if (markerStyle == 2) marker = u"?";
      else marker = u"@Parm" + ascii(std::to_string(n + 1).c_str());
      out += marker;
      if (entry) {
        if (!entry->inputParms) entry->inputParms = shlist_new(block->storage, block->pool);
        if (RTDB_INPUT_PARM* p = make_parm(s, block, v, marker)) shlist_insert(entry->inputParms, p);
      }
    } else {
      out += literal(s, block, v, entry ? entry->quoteStyle : 0, separator, convert, decimalString);
    }
    // The position never moves back, and an end beyond the text is cut to its length, so the copy
    // of the tail below stays in range.
    at = std::max<std::size_t>(at, std::min<std::size_t>(pair[1], text.size()));
  }
  if (at < text.size()) out.append(text, at, std::u16string::npos);
  // The result comes from the storage of s, unlike the parameter records, which live in the
  // block's. The caller frees it with kvstg_fee. Null means that the allocation failed.
  auto* result = static_cast<char16_t*>(kvstg_alc(s->storage, static_cast<std::uint32_t>(2 * (out.size() + 1)), nullptr));
  if (result) std::memcpy(result, out.c_str(), 2 * (out.size() + 1));
  return result;
}

}  // extern "C"

namespace kvvm::sql {

// Counts the question marks outside quoted strings and, if asked, stores a start and an end for
// each in the form rtdb_substitute_host_args takes. In "a = '?' and b = ?" only the last one
// counts, with the pair 16, 17. A null text has none.
std::int32_t count_placeholders(const char16_t* text, std::int32_t quoteStyle, std::vector<std::uint16_t>* positions) {
  std::int32_t n = 0;
  char16_t open = 0;  // the quote of the string being read, 0 outside
  for (std::size_t i = 0; text && text[i]; ++i) {
    const char16_t c = text[i];
    if (open) {
      if (c == open) {
        if (text[i + 1] == open) ++i;  // two in a row are one character
        else open = 0;
      }
    } else if (c == u'\'' || (c == u'"' && quoteStyle)) {
      open = c;
    } else if (c == u'?') {
      if (positions) {
        positions->push_back(static_cast<std::uint16_t>(i));
        positions->push_back(static_cast<std::uint16_t>(i + 1));
      }
      ++n;
    }
  }
  return n;
}

}  // namespace kvvm::sql

namespace {

// Compares only the beginning of the text, without regard to ASCII case, so "EXECUTE p" also
// counts as exec and gives 5. Leading blanks are not skipped here; the caller does that. Other
// statements give 0.
std::int32_t statement_kind(const char16_t* text) {
  struct Kind {
    const char16_t* word;
    std::int32_t kind;
  } kinds[] = {{u"select", 1}, {u"insert", 2}, {u"delete", 3}, {u"update", 4}, {u"exec", 5}};
  for (const Kind& k : kinds) {
    std::size_t i = 0;
    while (k.word[i] && text[i] && (text[i] >= u'A' && text[i] <= u'Z' ? char16_t(text[i] + 32) : text[i]) == k.word[i])
      ++i;
    if (!k.word[i]) return k.kind;
  }
  return 0;
}

}  // namespace

extern "C" {

// The common way out for the statements here: keep a copy, show the statement to the preview hook,
// prepare or execute it, and report the outcome to the transaction. The result is 1 when the
// status is 0, and 0 otherwise.
std::int32_t rtdb_exec_sql(ob_this* s, KvDbRequest* block, const char16_t* cursorName, void* transaction,
                           const char16_t* text, std::int32_t execute, RTDB_TRANS_ENTRY* entry) {
  // The block keeps a copy of its own: the texts sent here are often
  // working copies that are freed once the statement has run.
  const std::size_t units = text ? std::char_traits<char16_t>::length(text) + 1 : 0;
  auto* copy = units ? static_cast<char16_t*>(kvstg_alc(block->storage, static_cast<std::uint32_t>(2 * units), block->pool))
                     : nullptr;
  if (copy) std::memcpy(copy, text, 2 * units);
  if (block->statementCopy) kvstg_fee(block->storage, block->statementCopy);
  block->statementCopy = copy;
  block->statement = copy;
  // Only the preview sees the text without its leading blanks. The interface receives it
  // unchanged.
  const char16_t* start = text ? text : u"";
  while (*start == u' ' || *start == u'\t' || *start == u'\r' || *start == u'\n') ++start;
  bool stop = false;
  if (block->eventHook) {
    KvDbEventArgs a{statement_kind(start), start, nullptr};
    stop = block->eventHook(block, &a, KVDB_EVENT_PREVIEW) != 0;
  }
  if (stop) {
    // A stopped statement is never sent, so the block is filled in as if the interface had failed.
    // The common status call at the end then reports it like any other error. Without a message
    // text the message is left empty.
    block->sqlCode = KVDB_SQL_ERROR;
    block->status = KVDB_STOPPED;
    const char16_t* m = kvvm::rt::message_text(RTDB_MSG_PREVIEW_STOPPED);
    std::size_t n = 0;
    for (; m && m[n] && n + 1 < KVDB_MESSAGE_SIZE; ++n) block->message[n] = m[n];
    block->message[n] = 0;
  } else {
    // A procedure executed on a block of its own asks that block whether it
    // binds markers; everything else follows the entry.
    bool ownBlock = false;
    const bool procedure = kvvm::sql::last_is_procedure(entry, block, &ownBlock);
    const std::intptr_t style = ownBlock ? kvvm::sql::send(block, 297) : entry ? entry->markerStyle : 0;
    // The list is used only if markers are in force and it has at least one record. In all other
    // cases the text runs without parameters.
    shlist* parms = entry && style && entry->inputParms && shlist_get_count(entry->inputParms) > 0
                        ? entry->inputParms
                        : nullptr;
    // Clearing the field keeps the next substitution from releasing a list that has been handed
    // over.
    if (parms) entry->inputParms = nullptr;  // the interface's from here on
    // Preparing alone happens only when the caller does not want execution and the entry prepares
    // separately. With execute 0 but no separate prepare, the statement goes on to the branches
    // below.
    if (!execute && entry && entry->separatePrepare) {
      if (parms) DBI_PrepareWithParms(block, text, parms, nullptr);
      else DBI_Prepare(block, text, 1);
    } else if (parms) {
      DBI_PrepareWithParms(block, text, parms, cursorName);
      // A failed prepare is not followed by an execute, so its error stays in the block for the
      // status call.
      if (block->status == KVDB_OK) kvvm::sql::send(block, KVDB_REQ_EXECUTE_PREPARED);
    } else {
      DBI_RuntimeExecute(block, cursorName, procedure ? 1 : 0, text);
    }
    // Set after each statement that was sent, with an empty text when nothing came back, so data
    // from an earlier statement does not linger.
    kvvm::sql::seams().set_text(s, transaction, RTDB_F_SQLRETURNDATA, block->returnData ? block->returnData : u"");
  }
  return rtdb_status_from_request(s, block, transaction, 1) == 0;
}

// Without inputs or positions the text goes out as it stands. The substituted text can be freed
// right after the call, because the block holds its own copy.
std::int32_t rtdb_execsql_text(ob_this* s, void* transaction, const char16_t* sql, const std::uint16_t* positions,
                               const OT_DATA_NODE* inputs, std::uint32_t count) {
  RTDB_TRANS_ENTRY* e = kvvm::sql::statement_entry(s, transaction);
  if (!e) return 1;
  char16_t* text = count && positions ? rtdb_substitute_host_args(s, e->request, sql, positions, inputs, count, 0,
                                                                  e->markerStyle, e)
                                      : nullptr;
  rtdb_exec_sql(s, e->request, nullptr, transaction, text ? text : sql, 1, e);
  if (text) kvstg_fee(s->storage, text);
  return 1;
}

// Takes a text that needs no host values and is not searched for placeholders. Unlike
// rtdb_execsql_text it cancels the request afterwards, as rtdb_executedyn does.
std::int32_t rtdb_executeimmed(ob_this* s, const char16_t* text, void* transaction) {
  RTDB_TRANS_ENTRY* e = kvvm::sql::statement_entry(s, transaction);
  if (!e) return 1;
  rtdb_exec_sql(s, e->request, nullptr, transaction, text, 1, e);
  DBI_Cancel(e->request);
  return 1;
}

}  // extern "C"
