#include "engine/data/update/rpsqlupdater.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/runtime_env/runtime_env.h"
#include "base/strings/kvstgstr.h"
#include "base/strings/kvtext.h"
#include "engine/data/retrieve/rpconnect.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpargument.h"
#include "engine/data/update/rpwsupdater.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/definition/util/rputil.h"
#include "platform/ui/msgbox.h"

using namespace std::string_view_literals;

namespace {

using Traits = std::char_traits<char16_t>;

constexpr std::uint32_t kNoMessagesEnvironment = 0x20000;
constexpr std::int32_t kAttrDatetimeUnusable = 194;
constexpr std::int32_t kAttrDecimalForm = 221;
constexpr std::int32_t kAttrBindStyle = 242;
constexpr std::int32_t kAttrTimestampQuoted = 289;
constexpr std::int32_t kAttrTimestampDelimited = 290;
constexpr std::int32_t kAttrTimestampCompare = 382;
constexpr std::size_t kTimestampBytes = 64;  // a timestamp parameter's block
constexpr std::int32_t kMsgNoUpdateMethod = 110;
constexpr std::int32_t kMsgNoDeleteMethod = 111;
constexpr std::int32_t kMsgNoInsertMethod = 112;
constexpr std::u16string_view kStoredProcedure = u"stored procedure";

std::u16string ascii(const char* s, std::size_t n) { return std::u16string(s, s + n); }

// Whether two statement texts are the same: compared as bytes in one call,
// not unit by unit, since every row's statement is compared with the
// prepared one.
bool same_text(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// Compared where the texts lie: the table name is asked about for every row.
bool equals_folded(std::u16string_view a, std::u16string_view b) { return kvshared::text::same_ascii_nocase(a, b); }

std::u16string after_last_dot(const char16_t* s) {
  std::u16string name(s ? s : u"");
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(dot + 1);
}

std::u16string delimited(KvDbRequest* block, const std::u16string& name) {
  if (!block || block->noDelimit) return name;
  char16_t out[KVDB_NAME_SIZE * 2] = {};
  if (DBI_DelimitReservedWord(block, name.c_str(), out, KVDB_NAME_SIZE * 2) == 0 && out[0]) return out;
  return name;
}

std::intptr_t attribute(KvDbRequest* block, std::int32_t code) {
  block->opCode = code;
  const std::intptr_t answer = DBI_AttrInfo(block);
  block->answer = 0;
  return answer;
}

// Numbers locale-independent: the shortest form that reads back the same
// within the 32-bit range, else the exponent form of the mask
// "0.0##############e+##0".
std::u16string number_text(double v) {
  char buf[64];
  if (std::fabs(v) <= 2147483647.0) {
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return ascii(buf, static_cast<std::size_t>(res.ptr - buf));
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  const std::size_t e = s.find('e');
  std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  if (exponent[0] != '-' && exponent[0] != '+') exponent = "+" + exponent;
  // "##0": no leading zeros beyond one digit.
  std::size_t digits = 1;
  while (digits + 1 < exponent.size() && exponent[digits] == '0') ++digits;
  exponent = exponent.substr(0, 1) + exponent.substr(digits);
  s = mantissa + "e" + exponent;
  return ascii(s.c_str(), s.size());
}

// A plain number or hexadecimal text may stand unquoted in a statement.
bool is_plain_number(const std::u16string& s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    for (i = 2; i < s.size(); ++i) {
      const char16_t c = s[i];
      if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
    }
    return true;
  }
  if (s[0] == u'-' || s[0] == u'+') i = 1;
  bool digit = false, dot = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= u'0' && s[i] <= u'9') {
      digit = true;
    } else if (s[i] == u'.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digit;
}

std::u16string quoted(KvDbRequest* block, const char16_t* text) {
  char16_t* out = nullptr;
  if (DBI_DoubleTheQuotes(block, text, &out) == 0 && out) {
    std::u16string s(out);
    kvstg_fee(block->storage, out);
    return s;
  }
  std::u16string s = u"'";
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'\'') s += u'\'';
    s += *p;
  }
  return s + u"'";
}

bool is_blob(std::uint8_t type) { return type == RP_TYPE_BLOB || type == RP_TYPE_BLOB2; }

// Bytes of a procedure parameter's value of a column of fixed size; 0 for
// the other types.
std::size_t fixed_value_size(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_NUMBER: return 8;
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: return sizeof(SHTime);
    case RP_TYPE_REAL:
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: return 4;
    default: return 0;
  }
}

void show(RPInstance* r, const char16_t* text) {
  if (r->optionFlags & RP_OPTION_NOUSERPROMPT) return;
  char16_t* title = r->messageTitle ? nullptr : rpLoadMessage(r->storage, nullptr, RP_MSG_ERROR_TITLE);
  rpDataServices().MessageBox(r, text ? text : u"", r->messageTitle ? r->messageTitle : title ? title : u"",
                              kvp::MB_TASKMODAL | kvp::MB_ICONEXCLAMATION | kvp::MB_OK);
  if (rpInstanceLost(r)) return;  // the title went with the report's storage
  if (title) kvstg_fee(r->storage, title);
}

std::u16string message(RPInstance* r, std::int32_t id, const char16_t* a = nullptr, const char16_t* b = nullptr) {
  char16_t* text = rpLoadMessage(r->storage, nullptr, id, a ? a : u"", b ? b : u"");
  std::u16string s = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- driver

void tblResetUpdate(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  for (RPDataBuffer* b : {t->primaryBuffer, static_cast<RPDataBuffer*>(t->filterBuffer)}) {
    for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
      if (b->Header(i)->originals) b->FreeOriginals(i);
      b->Header(i)->status = 0;
    }
  }
  if (RPDataBuffer* d = t->deleteBuffer; d && d->rows) {
    d->FreeAllRows();
    d->rowCount = 0;
  }
  // The changed blob cells were written with their rows.
  if (t->blobCount) rpResetBlobColumns(r);
}

namespace {

std::int32_t update(RPInstance* r, std::int32_t keepFlags, std::int32_t noAccept) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return -1;
  const bool methods = t->methods && (t->methods->method[0] || t->methods->method[1] || t->methods->method[2]);
  if (!t->updateTable && !methods) {
    if (KV_RT_GetEnvironment() != kNoMessagesEnvironment) show(r, message(r, RP_MSG_NO_UPDATE).c_str());
    return -1;
  }
  // The text pending in the editor (this report's and its sharers') first.
  if (!noAccept) {
    const bool accepted = rpDataServices().AcceptText(r);
    if (rpInstanceLost(r) || !accepted) return -1;
  }
  RPNotifyArgs start;
  const std::int16_t answer = rpNotifyOwner(r, RP_NOTIFY_UPDATE_START, &start);
  if (rpInstanceLost(r)) return -1;
  if (answer != 0) return RP_CANCELLED;
  bool webService = false;
  for (int op = 0; methods && op < 3; ++op)
    webService |= t->methods->method[op] && t->methods->method[op]->type == RP_METHOD_WS;
  RPWaitCursor wait(r);
  std::int32_t result;
  if (webService) {
    result = rpWSUpdate(r, keepFlags);
    if (rpInstanceWasLost()) return -1;
  } else {
    RPSqlUpdater updater(r, t);
    if (!updater.Prepare()) return -1;
    result = updater.Run(keepFlags);
    if (rpInstanceWasLost()) {
      updater.Abandon();
      return -1;
    }
  }
  rpDataServices().Refresh(r);
  return result;
}

}  // namespace

std::int32_t tblUpdate(RPInstance* r, std::int32_t keepFlags, std::int32_t noAccept) {
  rpTakeInstanceLost();
  const std::int32_t result = update(r, keepFlags, noAccept);
  return rpTakeInstanceLost() ? -1 : result;
}

std::int32_t RPTable::Update(RPInstance* instance, std::int32_t keepFlags, std::int32_t noAccept) {
  return tblUpdate(instance ? instance : this->instance, keepFlags, noAccept);
}

// ---------------------------------------------------------------- updater

RPSqlUpdater::RPSqlUpdater(RPInstance* r, RPDataTable* t) : r_(r), t_(t) {}

RPSqlUpdater::~RPSqlUpdater() {
  if (r_) DropBefore();  // else the copies went with the report's storage
  if (block_) {
    ReleasePrepared();
    if (parms_) DBI_ReleaseInputParms(block_, parms_);
  }
  EndUnit(false);  // a run that never ended writes nothing
  if (own_) tblDisconnect(connection_);
}

void RPSqlUpdater::Abandon() {
  // The report is gone; the connection and the statements still are the
  // updater's to close.
  r_ = nullptr;
  t_ = nullptr;
}

std::int32_t RPSqlUpdater::Prepare() {
  // The transaction the owner attached, else a private connection with a
  // transaction of the updater's own.
  for (void*& w : connection_) w = nullptr;
  if (t_->transaction) {
    connection_[RP_CONNECT_INSTANCE] = r_;
    connection_[RP_CONNECT_TRANSACTION] = t_->transaction;
    // On a transaction that commits each statement by itself, the run is
    // one unit of work of the updater's own: a failing row takes back the
    // rows written before it, as the failure report tells the user, and
    // they stay changed for the next update to send once.
    auto* attached = static_cast<KvDbRequest*>(t_->transaction);
    // (Where none can be started, the rows are written one by one as before.)
    if (attribute(attached, KVDB_REQ_AUTOCOMMIT_ASK) != 0) {
      attached->status = 0;
      unit_ = DBI_StartTran(attached) == 0 && attached->status == 0;
      attached->status = 0;
    }
  } else {
    if (!tblConnect(r_, connection_)) return 0;
    own_ = true;
    if (!tblStartTransaction(connection_)) return 0;  // closed by the destructor
  }
  block_ = static_cast<KvDbRequest*>(connection_[RP_CONNECT_TRANSACTION]);
  if (!block_) return 0;
  keysInPlace_ = (t_->flags & RP_TABLE_UPDATEKEYINPLACE) != 0;
  updateWhere_ = t_->updateWhere;
  const char16_t point = rpEngineDecimalPoint();
  decimalSeparator_ = point == u'.' ? 0 : point;
  datetimeUnusable_ = attribute(block_, kAttrDatetimeUnusable) != 0;
  decimalForm_ = attribute(block_, kAttrDecimalForm) != 0;
  bindStyle_ = static_cast<std::int32_t>(attribute(block_, kAttrBindStyle));
  std::u16string table(t_->updateTable ? t_->updateTable : u"");
  if (table.size() > 267) table.resize(267);
  // An owner-qualified name is delimited part by part.
  table_.clear();
  for (std::size_t from = 0;;) {
    const std::size_t dot = table.find(u'.', from);
    table_ += delimited(block_, table.substr(from, dot == std::u16string::npos ? std::u16string::npos : dot - from));
    if (dot == std::u16string::npos) break;
    table_ += u'.';
    from = dot + 1;
  }
  names_.assign(t_->columnCount, std::u16string());
  for (std::uint16_t c = 1; c < t_->columnCount; ++c) {
    const RPColumnInfo& col = t_->columns[c];
    if (col.compute || is_blob(col.type) || (col.flags2 & RP_COLUMN_FREE)) continue;
    if (col.type == RP_TYPE_TIMESTAMP) {
      std::u16string owner(col.dbName ? col.dbName : u"");
      owner = owner.substr(0, owner.find(u'.'));
      if (!timestampColumn_ || equals_folded(owner, t_->updateTable ? t_->updateTable : u"")) timestampColumn_ = c;
    }
    if (col.flags2 & RP_COLUMN_IDENTITY) identityColumn_ = c;
    names_[c] = delimited(block_, after_last_dot(col.dbName));
  }
  if (timestampColumn_) {
    const RPColumnInfo& col = t_->columns[timestampColumn_];
    std::u16string name = col.dbName && col.dbName[0] ? after_last_dot(col.dbName) : u"timestamp";
    timestampName_ = attribute(block_, kAttrTimestampDelimited) ? delimited(block_, name) : name;
    timestampQuoted_ = attribute(block_, kAttrTimestampQuoted) != 0;
  }
  t_->retrieveTransaction = block_;
  return 1;
}

bool RPSqlUpdater::IsNull(RPDataBuffer* b, std::int32_t row, std::int32_t column, bool original) {
  bool copy = false;
  void* v = b->GetItemValue(row, column, original && b->HasOriginal(row, column), &copy);
  const bool null = v == nullptr;
  if (copy) b->FreeItemCopy(row, column, v);
  return null;
}

bool RPSqlUpdater::AppendValue(RPDataBuffer* b, std::int32_t row, std::int32_t column, bool original, bool bind) {
  const RPColumnInfo& col = t_->columns[column];
  bool copy = false;
  void* v = b->GetItemValue(row, column, original && b->HasOriginal(row, column), &copy);
  bool ok = true;
  if (bindStyle_ != 0 && bind) {
    Bound p{};
    // The value buffer of an earlier statement's value, if any is left.
    if (!spare_.empty()) {
      p.value = std::move(spare_.back());
      spare_.pop_back();
    }
    p.null = v == nullptr;
    switch (col.type) {
      case RP_TYPE_CHAR: {
        p.type = KVDB_TYPE_TEXT;
        // The whole text, as a literal has it: the database takes or refuses
        // what does not fit its column; a cut one would be stored as written.
        std::u16string s = v ? std::u16string(static_cast<const char16_t*>(v)) : std::u16string();
        p.length = static_cast<std::int32_t>(s.size());
        p.value.resize((s.size() + 1) * 2);
        std::memcpy(p.value.data(), s.c_str(), p.value.size());
        if (col.flags1 & RP_COLUMN_BINARYHEX) p.binaryHex = KVDB_BINARY_HEX;
        break;
      }
      case RP_TYPE_NUMBER: p.type = KVDB_TYPE_DOUBLE; p.value.resize(8); break;
      case RP_TYPE_DATETIME: p.type = KVDB_TYPE_DATETIME; p.value.resize(12); break;
      case RP_TYPE_DATE: p.type = KVDB_TYPE_DATE; p.value.resize(12); break;
      case RP_TYPE_TIME: p.type = KVDB_TYPE_TIME; p.value.resize(12); break;
      case RP_TYPE_DECIMAL: p.type = KVDB_TYPE_DECIMAL; p.value.resize(16); p.scale = col.decimals; break;
      case RP_TYPE_REAL: p.type = KVDB_TYPE_REAL; p.value.resize(4); break;
      case RP_TYPE_LONG: p.type = KVDB_TYPE_LONG32; p.value.resize(4); break;
      case RP_TYPE_ULONG: p.type = KVDB_TYPE_ULONG; p.value.resize(4); break;
      default: p.type = KVDB_TYPE_TEXT; p.null = true; p.value.resize(2); break;
    }
    if (v && col.type != RP_TYPE_CHAR) std::memcpy(p.value.data(), v, p.value.size());
    bound_.push_back(std::move(p));
    const std::int32_t n = static_cast<std::int32_t>(bound_.size());
    if (bindStyle_ == 2) {
      text_ += u'?';
    } else {
      char buf[24];
      const int len = std::snprintf(buf, sizeof buf, bindStyle_ == 1 ? ":%d" : "@Parm%d", n);
      text_ += ascii(buf, static_cast<std::size_t>(len));
    }
  } else if (!v) {
    text_ += u"NULL"sv;
  } else {
    switch (col.type) {
      case RP_TYPE_CHAR:
        if (col.flags1 & RP_COLUMN_BINARYHEX) ok = AppendHexLiteral(static_cast<const char16_t*>(v));
        else text_ += quoted(block_, static_cast<const char16_t*>(v));
        break;
      case RP_TYPE_NUMBER:
      case RP_TYPE_REAL:
      case RP_TYPE_LONG:
      case RP_TYPE_ULONG: {
        double d = 0;
        if (col.type == RP_TYPE_NUMBER) std::memcpy(&d, v, 8);
        if (col.type == RP_TYPE_REAL) d = *static_cast<const float*>(v);
        if (col.type == RP_TYPE_LONG) d = *static_cast<const std::int32_t*>(v);
        if (col.type == RP_TYPE_ULONG) d = *static_cast<const std::uint32_t*>(v);
        char16_t text[256] = {};
        const std::u16string s = number_text(d);
        Traits::copy(text, s.c_str(), s.size() < 255 ? s.size() : 255);
        if (decimalSeparator_) DBI_NumericString(block_, text, 256, decimalSeparator_, 0, 0);
        text_ += text;
        break;
      }
      case RP_TYPE_DECIMAL: {
        char16_t text[SHDEC_TEXT_SIZE + 2] = {};
        shDecToAscii(text, static_cast<const SHDEC*>(v));
        if (decimalForm_) DBI_DecimalString(block_, text);
        text_ += text;
        break;
      }
      case RP_TYPE_DATETIME:
      case RP_TYPE_DATE:
      case RP_TYPE_TIME: {
        SHTime tm = *static_cast<const SHTime*>(v);
        if (col.type == RP_TYPE_DATE) tm.hour = SHTIME_NO_TIME;
        if (col.type == RP_TYPE_TIME) tm.year = SHTIME_NO_DATE;
        char16_t text[128] = {};
        if (DBI_DateString(block_, &tm, text, 128) == 0) text_ += text;
        else ok = false;
        break;
      }
      default: break;
    }
  }
  if (copy) b->FreeItemCopy(row, column, v);
  return ok;
}

// Binary data held as hexadecimal text goes as the database's binary literal,
// not as a text of its digits; a text that is not hexadecimal fails the value
// with the interface's message.
bool RPSqlUpdater::AppendHexLiteral(const char16_t* hex) {
  std::u16string out;
  if (tblBinaryLiteral(block_, hex, out) == 0 && out.empty()) {
    // An interface without binary literals: nothing would say what was lost.
    failure_ = u"The database interface cannot write binary data as a literal.";
    Traits::copy(block_->message, failure_.c_str(), failure_.size() + 1);
    block_->status = KVDB_ERROR;
  }
  if (block_->status != 0) return false;
  text_ += out;
  return true;
}

// A timestamp text goes into the statement with its quotes doubled; where
// the interface wants it unquoted, only a plain number or hexadecimal text
// stands bare, any other text is quoted.
void RPSqlUpdater::AppendTimestampValue(RPDataBuffer* b, std::int32_t row) {
  bool copy = false;
  void* v = b->GetItemValue(row, timestampColumn_, false, &copy);
  const std::u16string text = v ? std::u16string(static_cast<const char16_t*>(v)) : std::u16string();
  if (copy) b->FreeItemCopy(row, timestampColumn_, v);
  if (!v) {
    text_ += u"NULL"sv;
  } else if (timestampQuoted_ || !is_plain_number(text)) {
    text_ += quoted(block_, text.c_str());
  } else {
    text_ += text;
  }
}

bool RPSqlUpdater::AppendWhere(RPDataBuffer* b, std::int32_t row, std::int32_t* nulls) {
  *nulls = 0;
  // " WHERE " goes in with the first condition: a statement without one
  // would reach every row of the table.
  bool first = true;
  auto next = [&] {
    text_ += first ? u" WHERE "sv : u"AND "sv;
    first = false;
  };
  auto condition = [&](std::int32_t c) {
    next();
    text_ += names_[c];
    if (IsNull(b, row, c, true)) {
      text_ += u" IS NULL "sv;
      ++*nulls;
    } else {
      text_ += u" = "sv;
      AppendValue(b, row, c, true, true);
      text_ += u" "sv;
    }
  };
  if (updateWhere_ == 0 || timestampColumn_) {
    for (std::uint16_t k = 0; t_->keyColumns && k < t_->keyColumns->count; ++k) {
      const std::int16_t c = t_->keyColumns->columns[k];
      if (t_->IsValidColumn(c) && !names_[c].empty()) condition(c);
    }
    if (timestampColumn_) {
      block_->opCode = kAttrTimestampCompare;
      const std::intptr_t form = DBI_DatabaseInfo(block_);
      block_->answer = 0;
      // (After the keys the timestamp's condition keeps its own blank.)
      text_ += first ? u" WHERE "sv : u" AND "sv;
      first = false;
      if (form == 0) {
        text_ += u"tsequal(" + timestampName_ + u", ";
        AppendTimestampValue(b, row);
        text_ += u") "sv;
      } else {
        if (block_->quoteChar) text_ += block_->quoteChar;
        text_ += timestampName_;
        if (block_->quoteChar) text_ += block_->quoteChar;
        if (IsNull(b, row, timestampColumn_, false)) {
          text_ += u" IS NULL "sv;
          ++*nulls;
        } else {
          text_ += u" = "sv;
          AppendTimestampValue(b, row);
          text_ += u" "sv;
        }
      }
    }
    return !first;
  }
  for (std::uint16_t c = 1; c < t_->columnCount; ++c) {
    const RPColumnInfo& col = t_->columns[c];
    if (names_[c].empty()) continue;
    const bool key = (col.flags2 & RP_COLUMN_KEY) != 0;
    if ((col.flags2 & RP_COLUMN_NOWHERECLAUSE) && !key) continue;
    if (datetimeUnusable_ && col.type == RP_TYPE_DATETIME && !key) continue;
    const bool wanted = key || (updateWhere_ == 1 && (col.flags2 & RP_COLUMN_UPDATE)) ||
                        (updateWhere_ == 2 && b->HasOriginal(row, c));
    if (wanted) condition(c);
  }
  return !first;
}

void RPSqlUpdater::ReleasePrepared() {
  if (prepared_.empty()) return;
  block_->statement = nullptr;
  DBI_Direct(block_, KVDB_REQ_DIRECT_RELEASE);
  block_->status = 0;
  prepared_.clear();
}

// The bound values as the interface's parameter records. A statement run
// again with as many values keeps its records and refreshes them in place
// (a value buffer of another size is made anew); else the list is made
// afresh.
bool RPSqlUpdater::FillParms() {
  bool reuse = parms_ && records_.size() == bound_.size();
  for (std::size_t i = 0; reuse && i < records_.size(); ++i) reuse = !records_[i].record->buffer2;
  if (!reuse) {
    if (parms_) DBI_ReleaseInputParms(block_, parms_);
    records_.clear();
    parms_ = shlist_new(block_->storage, block_->pool);
    if (!parms_) return false;
  }
  for (std::size_t i = 0; i < bound_.size(); ++i) {
    const Bound& p = bound_[i];
    if (!reuse) {
      auto* made = static_cast<RTDB_INPUT_PARM*>(kvstg_alc(block_->storage, sizeof(RTDB_INPUT_PARM), block_->pool));
      if (!made) return false;
      std::memset(made, 0, sizeof *made);
      const std::string name = ":" + std::to_string(i + 1);
      for (std::size_t k = 0; k < name.size(); ++k) made->name[k] = static_cast<char16_t>(name[k]);
      shlist_insert(parms_, made);
      records_.push_back(Record{made, 0});
    }
    Record& held = records_[i];
    RTDB_INPUT_PARM* rec = held.record;
    rec->type = p.type;
    rec->binaryKind = p.binaryHex;
    rec->scale = p.scale;
    const std::size_t size = p.null ? 0 : p.value.size() < 80 && p.type != KVDB_TYPE_TEXT ? 80 : p.value.size();
    if (rec->value && held.size != size) {
      kvstg_fee(block_->storage, rec->value);
      rec->value = nullptr;
    }
    held.size = 0;
    rec->length = rec->length2 = rec->bufferSize = 0;
    if (p.null) {
      rec->length = -1;
      continue;
    }
    if (!rec->value) rec->value = kvstg_alc(block_->storage, static_cast<std::uint32_t>(size), block_->pool);
    if (!rec->value) return false;
    held.size = size;
    std::memset(rec->value, 0, size);
    std::memcpy(rec->value, p.value.data(), p.value.size());
    rec->length = p.type == KVDB_TYPE_TEXT ? p.length : 0;
    rec->length2 = rec->length;
    if (size == 80) rec->bufferSize = 80;
  }
  return true;
}

// A statement on the table starts with no bound values; the text and the
// earlier values' buffers are kept for the new ones.
void RPSqlUpdater::BeginStatement(std::u16string_view head, std::u16string_view tail) {
  text_.assign(head);
  text_ += table_;
  text_ += tail;
  for (Bound& p : bound_) {
    p.value.clear();
    spare_.push_back(std::move(p.value));
  }
  bound_.clear();
}

std::int32_t RPSqlUpdater::Execute(char kind, bool reusable) {
  // The notification record is kept between statements, so that its copy
  // of the text reuses its buffer.
  RPNotifyArgs& preview = preview_;
  preview.message.clear();
  for (std::intptr_t& w : preview.word) w = 0;
  preview.word[1] = 3;
  preview.word[2] = kind == 'S' ? 1 : kind == 'I' ? 2 : kind == 'D' ? 3 : 4;
  preview.word[4] = buffer_;
  preview.word[5] = row_;
  preview.statement = text_;
  const std::int16_t answer = rpNotifyOwner(r_, RP_NOTIFY_SQL_PREVIEW, &preview);
  if (rpInstanceLost(r_)) return 0;  // the run ends without the report (Run)
  if (answer == 1) return 0;
  if (answer != 0) return 2;
  if (block_->eventHook) {
    KvDbEventArgs record{static_cast<std::int32_t>(preview.word[2]), text_.c_str(), nullptr};
    block_->eventHook(block_, &record, KVDB_EVENT_PREVIEW);
    if (rpInstanceLost(r_)) return 0;
  }
  text_.swap(preview.statement);
  const std::u16string& statement = text_;
  block_->status = 0;
  if (bindStyle_ != 0 && !bound_.empty()) {
    // A prepared statement runs again only for the very same text, so that
    // its markers stand for the same columns.
    if (!(reusable && same_text(statement, prepared_))) {
      ReleasePrepared();
      std::u16string copy = statement;
      block_->statement = copy.data();
      DBI_Direct(block_, KVDB_REQ_DIRECT_PREPARE);
      block_->statement = nullptr;
      if (block_->status != 0) return 0;
      prepared_ = reusable ? statement : u"\x01";
    }
    if (!FillParms()) return 0;
    block_->inputParms = parms_;
    DBI_Direct(block_, KVDB_REQ_DIRECT_BIND);
    if (block_->status == 0) {
      scratch_ = statement;  // the interface's copy of the text
      block_->statement = scratch_.data();
      DBI_Direct(block_, KVDB_REQ_DIRECT_EXECUTE);
      block_->statement = nullptr;
    }
    block_->inputParms = nullptr;
    return Executed(kind);
  }
  ReleasePrepared();
  DBI_Execute(block_, 0, statement.c_str());
  return Executed(kind);
}

// A DELETE or UPDATE that matched no row comes back as "no data": it ran,
// and the row-count check tells what that means.
std::int32_t RPSqlUpdater::Executed(char kind) {
  if (block_->status == KVDB_NO_DATA && (kind == 'D' || kind == 'U')) {
    block_->status = 0;
    block_->message[0] = 0;
  }
  return block_->status == 0 ? 1 : 0;
}

void RPSqlUpdater::FailWith(std::int32_t messageId, std::int32_t code, const char16_t* argument) {
  failure_ = message(r_, messageId, argument);
  const std::size_t n = failure_.size() < KVDB_MESSAGE_SIZE - 1 ? failure_.size() : KVDB_MESSAGE_SIZE - 1;
  std::memcpy(block_->message, failure_.c_str(), n * 2);
  block_->message[n] = 0;
  block_->status = code;
}

bool RPSqlUpdater::CheckRowCount() {
  std::int32_t count = 0;
  if (DBI_Rows(block_, &count) != 0) return false;
  if (count >= 1) return true;
  FailWith(count == 0 ? RP_MSG_ROW_CHANGED : RP_MSG_KEY_NOT_UNIQUE, -3);
  return false;
}

bool RPSqlUpdater::FetchIdentity(RPDataBuffer* b, std::int32_t row) {
  if (!identityColumn_ || !IsNull(b, row, identityColumn_, false)) return true;
  const RPColumnInfo& col = t_->columns[identityColumn_];
  std::int32_t type = KVDB_TYPE_DOUBLE, size = 8;
  switch (col.type) {
    case RP_TYPE_LONG: type = KVDB_TYPE_LONG32; size = 4; break;
    case RP_TYPE_ULONG: type = KVDB_TYPE_ULONG; size = 4; break;
    case RP_TYPE_REAL: type = KVDB_TYPE_REAL; size = 4; break;
    case RP_TYPE_DECIMAL: type = KVDB_TYPE_DECIMAL; size = 16; break;
    case RP_TYPE_NUMBER: break;
    default: return true;  // only numeric identities are fetched back
  }
  std::uint8_t buffer[80] = {};
  std::int32_t found = 0;
  const std::u16string table(t_->updateTable ? t_->updateTable : u"");
  DBI_GetIdentityValue(block_, buffer, 80, type, table.c_str(), after_last_dot(col.dbName).c_str(), col.decimals,
                       &found);
  if (!found) return true;
  if (block_->status != 0) return false;
  void* value = kvstg_alc(r_->storage, static_cast<std::uint32_t>(size), r_->pool);
  if (!value) return false;
  std::memcpy(value, buffer, static_cast<std::size_t>(size));
  KeepBefore(b, row, identityColumn_);
  b->FreeItem(row, identityColumn_);
  b->StoreItem(row, identityColumn_, value);
  b->BumpChangeCount(row);
  return true;
}

// An item about to take a value back from the database keeps a copy of the
// one it had, so that a run that fails can put it back: its statements went
// with the run, and the values they gave the rows went with them.
void RPSqlUpdater::KeepBefore(RPDataBuffer* b, std::int32_t row, std::int32_t column) {
  bool copy = false;
  void* v = b->GetItemValue(row, column, false, &copy);
  void* before = v ? rpCopyItemValue(r_, t_->columns[column].type, v) : nullptr;
  if (copy) b->FreeItemCopy(row, column, v);
  fetched_.push_back(Fetched{b, row, column, before});
}

// The items the failed run gave values back take their values from before;
// the rows' statuses stay as they are.
void RPSqlUpdater::PutBack() {
  for (auto it = fetched_.rbegin(); it != fetched_.rend(); ++it) {
    it->buffer->FreeItem(it->row, it->column);
    if (!it->buffer->StoreItem(it->row, it->column, it->before) && it->before) kvstg_fee(r_->storage, it->before);
    it->buffer->BumpChangeCount(it->row);
  }
  fetched_.clear();
}

void RPSqlUpdater::DropBefore() {
  for (const Fetched& f : fetched_) {
    if (f.before) kvstg_fee(r_->storage, f.before);
  }
  fetched_.clear();
}

bool RPSqlUpdater::ProcedureRow(std::int32_t op, RPDataBuffer* b, std::int32_t row, char kind) {
  const RPMethod* m = t_->methods ? t_->methods->method[op] : nullptr;
  const std::u16string name(m && m->procedure ? m->procedure : u"");
  auto fail_text = [&](const std::u16string& text) {
    failure_ = text;
    const std::size_t n = text.size() < KVDB_MESSAGE_SIZE - 1 ? text.size() : KVDB_MESSAGE_SIZE - 1;
    std::memcpy(block_->message, text.c_str(), n * 2);
    block_->message[n] = 0;
    block_->status = -5;
    return false;
  };
  // Without procedure calls in the interface nothing would be written: the
  // row fails with a clear text instead of counting an earlier statement's
  // rows.
  block_->opCode = KVDB_REQ_RPC_CAPS;
  OT_RPC_CAPS caps{};
  block_->capabilities = &caps;
  const std::intptr_t callable = DBI_AttrInfo(block_);
  block_->capabilities = nullptr;
  block_->answer = 0;
  if (!callable || name.empty())
    return fail_text(u"The database interface cannot call the stored procedure \"" + name + u"\".");

  text_ = u"execute " + name + u" ";
  RPNotifyArgs preview;
  preview.word[1] = 3;
  preview.word[2] = kind == 'D' ? 3 : kind == 'I' ? 2 : 4;
  preview.word[4] = buffer_;
  preview.word[5] = row_;
  preview.statement = text_;
  const std::int16_t answer = rpNotifyOwner(r_, RP_NOTIFY_SQL_PREVIEW, &preview);
  if (rpInstanceLost(r_)) return false;
  if (answer == 1) return false;
  if (answer == 2) return true;
  if (answer == 0 && block_->eventHook) {
    KvDbEventArgs record{5, text_.c_str(), nullptr};
    block_->eventHook(block_, &record, KVDB_EVENT_PREVIEW);
    if (rpInstanceLost(r_)) return false;
  }

  // One parameter per mapping entry, in entry order.
  shlist* list = shlist_new(block_->storage, block_->pool);
  if (!list) return false;
  const RPArgMappingList* args = m->arguments;
  std::vector<OT_RPC_PARM*> records;
  auto alloc = [&](std::size_t size) -> void* {
    void* p = kvstg_alc(block_->storage, static_cast<std::uint32_t>(size), block_->pool);
    if (p) std::memset(p, 0, size);
    return p;
  };
  bool ok = true;
  for (std::uint16_t i = 0; ok && args && i < args->count; ++i) {
    const RPArgMapping& a = args->entries[i];
    auto* p = static_cast<OT_RPC_PARM*>(alloc(sizeof(OT_RPC_PARM)));
    if (!p) {
      ok = false;
      break;
    }
    p->position = i + 1;
    if (a.kind == RP_ARG_COLUMN && t_->IsValidColumn(a.column)) {
      const RPColumnInfo& col = t_->columns[a.column];
      const bool original = a.version == RP_ARG_ORIG && b->HasOriginal(row, a.column);
      bool copy = false;
      void* v = b->GetItemValue(row, a.column, original, &copy);
      p->byRef = a.direction == RP_ARG_OUT || a.direction == RP_ARG_INOUT;
      p->nullInd = v ? 0 : -1;
      switch (col.type) {
        case RP_TYPE_CHAR: {
          // Room for the column's text, or for the whole of a longer one: the
          // database takes or refuses it, as it does a statement's.
          const std::size_t given = v ? Traits::length(static_cast<const char16_t*>(v)) : 0;
          std::size_t units = static_cast<std::size_t>(col.itemLength > 0 ? col.itemLength : 1) + 1;
          if (given >= units) units = given + 1;
          p->type = KVDB_TYPE_TEXT;
          p->length = static_cast<std::int32_t>(units * 2);
          p->value = alloc(units * 2);
          if (p->value && v) std::memcpy(p->value, v, (given + 1) * 2);
          break;
        }
        case RP_TYPE_TIMESTAMP: {
          // The text in a block of 64 bytes, or whole when it is longer.
          const std::size_t given = v ? Traits::length(static_cast<const char16_t*>(v)) : 0;
          const std::size_t bytes = (given + 1) * 2 > kTimestampBytes ? (given + 1) * 2 : kTimestampBytes;
          p->type = KVDB_TYPE_TIMESTAMP;
          p->length = static_cast<std::int32_t>(bytes);
          p->value = alloc(bytes);
          if (p->value && v) std::memcpy(p->value, v, (given + 1) * 2);
          break;
        }
        case RP_TYPE_NUMBER: p->type = KVDB_TYPE_DOUBLE; p->length = 8; p->value = alloc(8); break;
        case RP_TYPE_DATETIME: p->type = KVDB_TYPE_DATETIME; p->length = 80; p->value = alloc(80); break;
        case RP_TYPE_DATE: p->type = KVDB_TYPE_DATE; p->length = 80; p->value = alloc(80); break;
        case RP_TYPE_TIME: p->type = KVDB_TYPE_TIME; p->length = 80; p->value = alloc(80); break;
        case RP_TYPE_DECIMAL:
          p->type = KVDB_TYPE_TEXT;
          p->length = 80;
          p->decimalText = 1;
          p->value = alloc(80);
          if (p->value && v) {
            shDecToAscii(static_cast<char16_t*>(p->value), static_cast<const SHDEC*>(v));
            p->scale = static_cast<const SHDEC*>(v)->scale;
          }
          break;
        case RP_TYPE_REAL: p->type = KVDB_TYPE_REAL; p->length = 4; p->value = alloc(4); break;
        case RP_TYPE_LONG: p->type = KVDB_TYPE_LONG; p->length = 4; p->value = alloc(4); break;
        case RP_TYPE_ULONG: p->type = KVDB_TYPE_ULONG; p->length = 4; p->value = alloc(4); break;
        default: p->type = KVDB_TYPE_TEXT; p->length = 2; p->value = alloc(2); p->nullInd = -1; break;
      }
      // The bytes of a value of fixed size; a blob column, which has no
      // parameter form, goes as NULL with nothing copied into its small block.
      if (const std::size_t n = fixed_value_size(col.type); p->value && v && n) std::memcpy(p->value, v, n);
      if (copy) b->FreeItemCopy(row, a.column, v);
      if (!p->value) ok = false;
    } else if (std::u16string text;
               (a.kind == RP_ARG_EXPRESSION || a.kind == RP_ARG_COMPUTE) &&
               rpArgumentText(r_, a, b, row, &text)) {
      // An expression or computed field goes as the text of its value.
      p->type = KVDB_TYPE_TEXT;
      p->length = static_cast<std::int32_t>((text.size() + 1) * 2);
      p->value = alloc((text.size() + 1) * 2);
      if (p->value) std::memcpy(p->value, text.c_str(), (text.size() + 1) * 2);
      p->nullInd = 0;
      if (!p->value) ok = false;
    } else {
      // UNUSED entries, and expressions and computed fields without a
      // value for the row, go as NULL.
      const char16_t* vendor = block_->vendor;
      const bool old = equals_folded(std::u16string(vendor).substr(0, 3), u"hcc") ||
                       equals_folded(std::u16string(vendor).substr(0, 3), u"hcz") ||
                       equals_folded(std::u16string(vendor).substr(0, 3), u"bvt");
      p->type = a.kind == RP_ARG_UNUSED ? (old ? 15 : 20) : KVDB_TYPE_TEXT;
      p->length = 8;
      p->value = alloc(8);
      p->nullInd = -1;
      if (!p->value) ok = false;
    }
    records.push_back(p);
    if (ok) shlist_insert(list, p);
  }
  if (ok) {
    block_->status = 0;
    DBI_RPC_DoCall(block_, name.c_str(), list, -1, nullptr, 0);
    ok = block_->status == 0;
  }
  // Output parameters into the row, without changing its status; a NULL
  // output is a null item.
  for (std::uint16_t i = 0; ok && args && i < args->count && i < records.size(); ++i) {
    const RPArgMapping& a = args->entries[i];
    const OT_RPC_PARM* p = records[i];
    if (a.kind != RP_ARG_COLUMN || !p->byRef || !t_->IsValidColumn(a.column)) continue;
    const RPColumnInfo& col = t_->columns[a.column];
    // A blob column, whose value went as NULL, keeps its item.
    if (col.type != RP_TYPE_CHAR && col.type != RP_TYPE_TIMESTAMP && col.type != RP_TYPE_DECIMAL &&
        !fixed_value_size(col.type))
      continue;
    void* value = nullptr;
    if (p->nullInd >= 0 && p->value) {
      switch (col.type) {
        case RP_TYPE_CHAR:
        case RP_TYPE_TIMESTAMP: {
          // The text as far as its terminator within the record's block; a
          // timestamp keeps a block of at least 64 bytes.
          const auto* text = static_cast<const char16_t*>(p->value);
          std::size_t n = 0;
          while (n < static_cast<std::size_t>(p->length / 2) && text[n]) ++n;
          std::size_t bytes = (n + 1) * 2;
          if (col.type == RP_TYPE_TIMESTAMP && bytes < kTimestampBytes) bytes = kTimestampBytes;
          value = kvstg_alc(r_->storage, static_cast<std::uint32_t>(bytes), r_->pool);
          if (value) {
            std::memset(value, 0, bytes);
            std::memcpy(value, text, n * 2);
          }
          break;
        }
        case RP_TYPE_DECIMAL: {
          value = kvstg_alc(r_->storage, sizeof(SHDEC), r_->pool);
          if (value) shAsciiToDec(static_cast<SHDEC*>(value), static_cast<const char16_t*>(p->value));
          break;
        }
        default: {
          const std::size_t n = fixed_value_size(col.type);
          value = kvstg_alc(r_->storage, static_cast<std::uint32_t>(n), r_->pool);
          if (value) std::memcpy(value, p->value, n);
          break;
        }
      }
    }
    KeepBefore(b, row, a.column);
    b->FreeItem(row, a.column);
    b->StoreItem(row, a.column, value);
    b->BumpChangeCount(row);
  }
  for (OT_RPC_PARM* p : records) {
    for (void* attached : p->attached) {
      if (attached) kvstg_fee(block_->storage, attached);
    }
    if (p->value) kvstg_fee(block_->storage, p->value);
  }
  shlist_delete(list);
  for (OT_RPC_PARM* p : records) kvstg_fee(block_->storage, p);
  return ok;
}

// The row's timestamp item takes a new text, without changing the row.
void RPSqlUpdater::StoreTimestamp(RPDataBuffer* b, std::int32_t row, const std::u16string& text) {
  const std::size_t n = text.size() < 63 ? text.size() : 63;
  auto* value = static_cast<char16_t*>(kvstg_alc(r_->storage, 64 * sizeof(char16_t), r_->pool));
  if (!value) return;
  std::memset(value, 0, 64 * sizeof(char16_t));
  Traits::copy(value, text.c_str(), n);
  KeepBefore(b, row, timestampColumn_);
  b->FreeItem(row, timestampColumn_);
  b->StoreItem(row, timestampColumn_, value);
  b->BumpChangeCount(row);
}

// Reads the row's new timestamp by its keys (literals, no preview).
bool RPSqlUpdater::ReselectTimestamp(RPDataBuffer* b, std::int32_t row) {
  const std::int32_t style = bindStyle_;
  bindStyle_ = 0;
  const std::u16string saved = text_;
  text_ = u"select " + timestampName_ + u" from " + table_ + u" where ";
  for (std::uint16_t k = 0; t_->keyColumns && k < t_->keyColumns->count; ++k) {
    const std::int16_t c = t_->keyColumns->columns[k];
    if (!t_->IsValidColumn(c) || names_[c].empty()) continue;
    if (k) text_ += u"AND "sv;
    text_ += names_[c];
    if (IsNull(b, row, c, false)) {
      text_ += u" IS NULL "sv;
    } else {
      text_ += u" = "sv;
      AppendValue(b, row, c, false, false);
      text_ += u" "sv;
    }
  }
  bindStyle_ = style;
  const std::u16string statement = text_;
  text_ = saved;
  ReleasePrepared();
  block_->status = 0;
  DBI_Prepare(block_, statement.c_str(), 1);
  if (block_->status != 0) return false;
  shlist* columns = nullptr;
  DBI_Describe(block_, 1, &columns);
  if (block_->status != 0 || !block_->columns) return false;
  std::vector<std::uint8_t> buffer(4 + 128 * sizeof(char16_t), 0);
  if (auto* d = static_cast<KvDbColumnDesc*>(shlist_get_first(block_->columns))) {
    d->type = KVDB_TYPE_CHAR;
    d->bindBuffer = buffer.data();
    d->value = buffer.data() + 4;
    d->valueLength = 128 * sizeof(char16_t);
  }
  DBI_Execute(block_, 1, nullptr);
  bool ok = block_->status == 0;
  if (ok) {
    shlist* list = block_->columns;
    DBI_FetchNext(block_, &list);
    ok = block_->status == 0;
  }
  if (ok) {
    std::int32_t indicator = -1;
    std::memcpy(&indicator, buffer.data(), 4);
    std::u16string text;
    if (indicator >= 0) {
      const auto* p = reinterpret_cast<const char16_t*>(buffer.data() + 4);
      for (std::size_t i = 0; i < 127 && p[i]; ++i) text += p[i];
    }
    StoreTimestamp(b, row, text);
  }
  for (void* e = shlist_get_first(block_->columns); e; e = shlist_get_next(block_->columns)) {
    auto* d = static_cast<KvDbColumnDesc*>(e);
    d->bindBuffer = nullptr;
    d->value = nullptr;
  }
  DBI_Cancel(block_);
  if (ok) block_->status = 0;
  return ok;
}

// A row whose operation has a stored-procedure method goes through it; a
// table updated by stored procedures refuses an operation without one.
// Empty when the row goes by SQL, else the row's result.
std::optional<bool> RPSqlUpdater::ByMethod(std::int32_t op, RPDataBuffer* b, std::int32_t row, char kind,
                                           std::int32_t refusal) {
  const RPMethod* m = t_->methods ? t_->methods->method[op] : nullptr;
  if (m && m->type == RP_METHOD_SP) return ProcedureRow(op, b, row, kind);
  if (equals_folded(t_->updateTable ? t_->updateTable : u"", kStoredProcedure)) {
    ReportMessage(refusal);
    return false;
  }
  return std::nullopt;
}

bool RPSqlUpdater::DeleteRow(RPDataBuffer* b, std::int32_t row) {
  if (const auto done = ByMethod(RP_METHOD_DELETE, b, row, 'D', kMsgNoDeleteMethod)) return *done;
  BeginStatement(u"DELETE FROM "sv, u""sv);
  std::int32_t nulls = 0;
  if (!AppendWhere(b, row, &nulls)) {
    FailWith(RP_MSG_NO_KEY_COLUMNS, KVDB_SQL_ERROR, t_->updateTable ? t_->updateTable : u"");
    return false;
  }
  const std::int32_t done = Execute('D', !timestampColumn_ && nulls == 0);
  if (done == 2) return true;
  return done == 1 && CheckRowCount();
}

bool RPSqlUpdater::InsertWritesEveryColumn() {
  if (insertCoversTable_ >= 0) return insertCoversTable_ == 1;
  // Learned once: the columns of the update table against the columns an
  // INSERT writes.
  std::int32_t written = 0;
  for (std::uint16_t c = 1; c < t_->columnCount; ++c) {
    const RPColumnInfo& col = t_->columns[c];
    if ((col.flags2 & RP_COLUMN_UPDATE) && !names_[c].empty() && col.type != RP_TYPE_TIMESTAMP &&
        !(col.flags2 & RP_COLUMN_IDENTITY))
      ++written;
  }
  ReleasePrepared();
  const std::u16string probe = u"select * from " + table_ + u" where 1 = 0";
  block_->status = 0;
  DBI_Prepare(block_, probe.c_str(), 1);
  std::int32_t total = -1;
  if (block_->status == 0) {
    shlist* columns = nullptr;
    DBI_Describe(block_, 1, &columns);
    if (block_->status == 0 && block_->columns) total = shlist_get_count(block_->columns);
    DBI_Cancel(block_);
    DBI_CleanUpColumnList(block_);
  }
  block_->status = 0;
  insertCoversTable_ = total >= 0 && written >= total ? 1 : 0;
  return insertCoversTable_ == 1;
}

bool RPSqlUpdater::InsertRow(RPDataBuffer* b, std::int32_t row) {
  if (const auto done = ByMethod(RP_METHOD_INSERT, b, row, 'I', kMsgNoInsertMethod)) return *done;
  std::vector<std::uint16_t>& columns = columns_;
  columns.clear();
  for (std::uint16_t c = 1; c < t_->columnCount; ++c) {
    const RPColumnInfo& col = t_->columns[c];
    if (!(col.flags2 & RP_COLUMN_UPDATE) || names_[c].empty() || col.type == RP_TYPE_TIMESTAMP ||
        (col.flags2 & RP_COLUMN_IDENTITY))
      continue;
    if (bindStyle_ == 0 && IsNull(b, row, c, false)) continue;
    columns.push_back(c);
  }
  if (columns.empty()) return true;
  BeginStatement(u"INSERT INTO "sv, u" ( "sv);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) text_ += u", "sv;
    text_ += names_[columns[i]];
  }
  text_ += u" ) VALUES ( "sv;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) text_ += u", "sv;
    if (!AppendValue(b, row, columns[i], false, true)) return false;
  }
  text_ += u" )"sv;
  const std::int32_t done = Execute('I', !timestampColumn_);
  if (done == 2) return true;
  if (done != 1 || !FetchIdentity(b, row)) return false;
  return !timestampColumn_ || ReselectTimestamp(b, row);
}

bool RPSqlUpdater::UpdateRow(RPDataBuffer* b, std::int32_t row, bool keyChange) {
  if (const auto done = ByMethod(RP_METHOD_UPDATE, b, row, 'U', kMsgNoUpdateMethod)) return *done;
  std::vector<std::uint16_t>& columns = columns_;
  columns.clear();
  for (std::uint16_t c = 1; c < t_->columnCount; ++c) {
    const RPColumnInfo& col = t_->columns[c];
    if (names_[c].empty() || col.type == RP_TYPE_TIMESTAMP || !b->HasOriginal(row, c)) continue;
    // A changed key goes into the SET list of the one UPDATE that moves it.
    if (!(col.flags2 & RP_COLUMN_UPDATE) && !(keyChange && (col.flags2 & RP_COLUMN_KEY))) continue;
    columns.push_back(c);
  }
  if (columns.empty()) return true;
  BeginStatement(u"UPDATE "sv, u" SET "sv);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) text_ += u", "sv;
    text_ += names_[columns[i]];
    text_ += u" = "sv;
    if (!AppendValue(b, row, columns[i], false, true)) return false;
  }
  std::int32_t nulls = 0;
  if (!AppendWhere(b, row, &nulls)) {
    FailWith(RP_MSG_NO_KEY_COLUMNS, KVDB_SQL_ERROR, t_->updateTable ? t_->updateTable : u"");
    return false;
  }
  const std::int32_t done = Execute('U', !timestampColumn_);
  if (done == 2) return true;
  if (done != 1 || !CheckRowCount()) return false;
  if (!timestampColumn_) return true;
  // The interface may give the new timestamp; else it is read back.
  char16_t stamp[64] = {};
  if (DBI_GetTimestamp(block_, stamp, 64) != 0) return false;
  if (!stamp[0]) return ReselectTimestamp(b, row);
  StoreTimestamp(b, row, stamp);
  return true;
}

void RPSqlUpdater::ReportMessage(std::int32_t id) {
  failure_ = message(r_, id);
  const std::size_t n = failure_.size() < KVDB_MESSAGE_SIZE - 1 ? failure_.size() : KVDB_MESSAGE_SIZE - 1;
  std::memcpy(block_->message, failure_.c_str(), n * 2);
  block_->message[n] = 0;
  block_->status = -5;
}

void RPSqlUpdater::ReportDbError() {
  const std::u16string text = message(r_, RP_MSG_UPDATE_FAILED, block_->message, text_.c_str());
  // The request's code is taken before the cancel, which clears it; the
  // buffer and row are those being written when the run failed.
  const std::int32_t code = block_->status;
  t_->lastDbError = code;
  DBI_Cancel(block_);
  RPNotifyArgs args;
  args.word[1] = code;
  args.message = text;
  args.statement = text_;
  args.word[4] = buffer_;
  args.word[5] = row_;
  const std::int16_t answer = rpNotifyOwner(r_, RP_NOTIFY_DB_ERROR, &args);
  if (rpInstanceLost(r_)) return;
  if (!(answer & 1)) show(r_, text.c_str());
  if (rpInstanceWasLost()) return;
  if (!(answer & 2) && block_->eventHook && code != KVDB_STOPPED) {
    KvDbEventArgs record{code, text.c_str(), text_.c_str()};
    block_->eventHook(block_, &record, KVDB_EVENT_ERROR);
    if (rpInstanceLost(r_)) return;
  }
  t_->lastDbError = 0;
}

// Ends the unit of work the run opened on the owner's transaction; the
// connection commits each statement by itself again.
bool RPSqlUpdater::EndUnit(bool commit) {
  if (!unit_ || !block_) return true;
  unit_ = false;
  block_->status = 0;
  if (commit) return DBI_Commit(block_) == 0 && block_->status == 0;
  const std::int32_t status = block_->status;
  DBI_RollBack(block_);
  block_->status = status;
  return true;
}

std::int32_t RPSqlUpdater::Run(std::int32_t keepFlags) {
  inserted = updated = deleted = 0;
  DropBefore();
  bool ok = true;
  RPDataBuffer* del = t_->deleteBuffer;
  buffer_ = RP_BUFFER_DELETE;
  for (std::int32_t i = 0; ok && del && i < del->rowCount; ++i) {
    if (del->IsNew(i)) continue;  // never reached the database
    row_ = i + 1;
    ok = DeleteRow(del, i);
    if (ok) {
      ++deleted;
      del->SetWritten(i, true);
    }
  }
  // (A failed delete pass may have lost the report with it: its buffers are
  // not looked at then.)
  RPDataBuffer* buffers[] = {ok ? t_->primaryBuffer : nullptr, ok ? t_->filterBuffer : nullptr};
  // A changed key without keys updated in place: DELETE and INSERT only
  // when the INSERT writes every column of the table, else one UPDATE that
  // moves the key, so no value of a column the report does not hold is lost.
  bool anyKeyChange = false;
  for (RPDataBuffer* b : buffers) {
    for (std::int32_t i = 0; b && i < b->rowCount; ++i)
      anyKeyChange |= !b->IsNew(i) && (b->Header(i)->status & RP_ROW_KEY_MODIFIED);
  }
  const bool deleteInsert = ok && !keysInPlace_ && anyKeyChange && InsertWritesEveryColumn();
  for (RPDataBuffer* b : buffers) {
    if (!ok) break;  // the failed row's buffer stays named for the report
    buffer_ = b ? b->Id() : 0;
    for (std::int32_t i = 0; ok && deleteInsert && b && i < b->rowCount; ++i) {
      if (b->IsNew(i) || !(b->Header(i)->status & RP_ROW_KEY_MODIFIED)) continue;
      row_ = i + 1;
      ok = DeleteRow(b, i);
      if (ok) b->SetWritten(i, true);
    }
  }
  for (RPDataBuffer* b : buffers) {
    if (!ok) break;
    buffer_ = b ? b->Id() : 0;
    for (std::int32_t i = 0; ok && b && i < b->rowCount; ++i) {
      if (!b->IsModified(i)) continue;
      row_ = i + 1;
      const bool keyChanged = !b->IsNew(i) && (b->Header(i)->status & RP_ROW_KEY_MODIFIED);
      if (b->IsNew(i)) {
        ok = InsertRow(b, i);
        if (ok) ++inserted;
      } else if (keyChanged && deleteInsert) {
        ok = InsertRow(b, i);
        if (ok) ++updated;
      } else {
        // Keys updated in place or not, the one UPDATE moves a changed key.
        ok = UpdateRow(b, i, keyChanged);
        if (ok) ++updated;
      }
      if (ok && t_->blobCount) ok = rpDataServices().WriteBlobs(r_, block_, b, i, &text_) != 0;
      if (ok) b->SetWritten(i, true);
    }
    // The release clears the request's code: a failed row keeps its own for
    // the report.
    const std::int32_t status = block_->status;
    ReleasePrepared();
    if (!ok) block_->status = status;
  }
  if (!ok && rpInstanceWasLost()) {
    // The report went in a notification of the run: nothing of it is
    // touched again (the kept values went with its storage), and what was
    // written goes back.
    fetched_.clear();
    if (own_) tblRollback(connection_);
    EndUnit(false);
    return -1;
  }
  if (ok && own_ && !tblCommit(connection_)) ok = false;
  if (ok && unit_ && !EndUnit(true)) ok = false;
  if (ok) {
    DropBefore();
    if (!keepFlags && !rpDataServices().ResetUpdate(r_)) tblResetUpdate(r_);
  } else {
    // The values the run's statements gave the rows went with it: a new row
    // gets its identity from the insert that writes it, and a procedure's
    // outputs come from the call that is made again.
    PutBack();
    ReportDbError();
    if (rpInstanceWasLost()) {
      if (own_) tblRollback(connection_);
      EndUnit(false);
      return -1;
    }
    if (own_) tblRollback(connection_);
    EndUnit(false);
    for (RPDataBuffer* b : {t_->primaryBuffer, static_cast<RPDataBuffer*>(t_->deleteBuffer),
                            static_cast<RPDataBuffer*>(t_->filterBuffer)}) {
      for (std::int32_t i = 0; b && i < b->rowCount; ++i) b->SetWritten(i, false);
    }
    inserted = updated = deleted = 0;
  }
  row_ = buffer_ = 0;
  t_->retrieveTransaction = nullptr;
  RPNotifyArgs end;
  end.word[1] = inserted;
  end.word[2] = updated;
  end.word[3] = deleted;
  if (own_) {
    ReleasePrepared();
    tblDisconnect(connection_);
    own_ = false;
    block_ = nullptr;
  }
  rpNotifyOwner(r_, RP_NOTIFY_UPDATE_END, &end);
  if (rpInstanceLost(r_)) return -1;
  return ok ? 0 : -1;
}
