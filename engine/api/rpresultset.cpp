/*
 * Shows a report's buffer as a table of typed values, builds reports from such tables and streams
 * buffers to an application server. ResultSet keeps plain pointers and checks that the report
 * still exists before it touches the table. Going the other way, column descriptions become
 * definition syntax, which is compiled and attached before the rows are copied through the typed
 * getters. Sending bypasses the interface: send_buffer binds the columns to fixed memory and
 * place_item refills it before a row is sent. Item reads give -6 for a null item, which the
 * getters report as success.
 */
#include "engine/api/rpresultset.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/api/rpscript.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "platform/dl/dl.h"
#include "platform/text/text.h"
#include "platform/user/user.h"

namespace {

using kvp::E_FAIL;
using kvp::E_INVALIDARG;
using kvp::HRESULT;
using kvp::S_OK;

// Gives the type code that users of the interface see. type_name and the copy loop in
// rpCreateFromResultSet switch on the same codes, so a code added here is needed there too. 0
// marks a type without a code.
std::uint16_t script_type(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_CHAR: case 8: return 6;
    case RP_TYPE_NUMBER: return 4;
    case RP_TYPE_DATETIME: return 14;
    case RP_TYPE_DATE: return 12;
    case RP_TYPE_TIME: return 13;
    case RP_TYPE_BLOB: return 11;
    case 9: return 7;
    case RP_TYPE_DECIMAL: return 5;
    case RP_TYPE_REAL: return 3;
    case RP_TYPE_LONG: return 2;
    case RP_TYPE_ULONG: return 10;
    default: return 0;
  }
}

// Decides which columns GetDouble and GetDecimal read; for other types both return S_OK without
// reading the item.
bool numeric(std::uint8_t type) {
  return type == RP_TYPE_NUMBER || type == RP_TYPE_DECIMAL || type == RP_TYPE_REAL || type == RP_TYPE_LONG ||
         type == RP_TYPE_ULONG;
}

class ResultSet final : public IKV_ResultSet {
 public:
  // Takes no hold on the report, so Usable must run before table_ is followed. The count starts at
  // 0, so whoever constructs the object must also call AddRef.
  ResultSet(RPInstance* r, std::uint16_t buffer)
      : window_(r->window), report_(r->report), instance_(r), table_(r->dataTable), buffer_(buffer) {}


  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (iid == kvp::IID_IUnknown || iid == IID_IKV_ResultSet) {
      AddRef();
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++count_; }
  std::uint32_t Release() override {
    // Kept in a local because count_ lies in the block that may be freed below.
    const std::uint32_t left = --count_;
    if (left == 0) {
      // The object was built by placement new in a KvHeap_malloc block, so the destructor is
      // called by hand and the block goes back to that heap.
      this->~ResultSet();
      KvHeap_free(this);
    }
    return left;
  }

  HRESULT GetRowCount(std::int32_t* out) override {
    // The buffer code was stored unchecked at construction; codes above 2 are stopped here before
    // they reach the table.
    if (!Usable() || buffer_ > 2) return E_FAIL;
    if (out) *out = table_->BufferRowCount(buffer_);
    return S_OK;
  }
  HRESULT GetColumnCount(std::int32_t* out) override {
    if (!Usable()) return E_FAIL;
    if (out) *out = Columns();
    return S_OK;
  }
  HRESULT GetColumnInfo(std::int32_t column, ISH_String** name, std::int32_t* reserved1, std::uint16_t* type,
                        std::int32_t* width, std::int32_t* reserved2) override {
    // Usable comes first because Columns reads the table. Columns count from 1: of two columns, 1
    // and 2 pass and 3 is refused.
    if (!Usable() || column < 1 || column > Columns()) return E_INVALIDARG;
    const RPColumnInfo& c = table_->columns[column];
    if (reserved1) *reserved1 = 0;
    if (reserved2) *reserved2 = 0;
    if (type) *type = script_type(c.type);
    // The number rpSyntaxFromResultSet writes in parentheses for char and decimal. A char length
    // leaves out the terminator, so itemLength 21 gives 20; a decimal gives its decimals.
    if (width) {
      *width = c.type == RP_TYPE_DECIMAL ? c.decimals
               : c.type == RP_TYPE_CHAR  ? c.itemLength - 1
                                         : c.itemLength;
    }
    // A column without a name succeeds with *name null, so callers must test the pointer as well
    // as the result.
    if (!name) return S_OK;
    *name = nullptr;
    return c.name ? CreateString(c.name, name) : S_OK;
  }
  HRESULT GetString(std::int32_t row, std::int32_t column, ISH_String** out) override {
    if (!Usable() || !out || Type(column) != RP_TYPE_CHAR) return E_INVALIDARG;
    char16_t* text = nullptr;
    std::int32_t length = 0;
    // With a null text and size 0 the call hands back a text from the instance's storage, which
    // has to be freed there once CreateString has used it.
    const std::int32_t rc = tblGetItemString(instance_, buffer_, row, column, &text, 0, 0, &length, nullptr, 0);
    if (rc == -6) {
      *out = nullptr;
      return S_OK;
    }
    if (rc != 0 || !text) return E_INVALIDARG;
    const HRESULT hr = CreateString(text, out);
    kvstg_fee(instance_->storage, text);
    return hr;
  }
  HRESULT GetDateTime(std::int32_t row, std::int32_t column, ISH_DateTime** out) override {
    return Time(row, column, RP_TYPE_DATETIME, out, CreateDateTimeFromPSH_TIME);
  }
  HRESULT GetDate(std::int32_t row, std::int32_t column, ISH_Date** out) override {
    return Time(row, column, RP_TYPE_DATE, out, CreateDateFromPSH_TIME);
  }
  HRESULT GetTime(std::int32_t row, std::int32_t column, ISH_Time** out) override {
    return Time(row, column, RP_TYPE_TIME, out, CreateTimeFromPSH_TIME);
  }
  HRESULT GetDouble(std::int32_t row, std::int32_t column, double* out, std::int32_t* isNull) override {
    // Cleared before the checks, so it is 0 even when the call fails or the column is not numeric.
    if (isNull) *isNull = 0;
    if (!Usable()) return E_INVALIDARG;
    if (!numeric(Type(column))) return S_OK;
    double d = 0;
    const std::int32_t rc = tblGetItemDouble(instance_, buffer_, row, column, &d, 0);
    if (rc == -6) {
      if (isNull) *isNull = 1;
      if (out) *out = 0.0;
      return S_OK;
    }
    if (rc != 0) return E_INVALIDARG;
    if (out) *out = d;
    return S_OK;
  }
  // A null item gives S_OK with a null *out. For a column that is not numeric *out stays as it
  // was, so a caller that tests the pointer should set it to null first.
  HRESULT GetDecimal(std::int32_t row, std::int32_t column, ISH_Decimal** out) override {
    if (!Usable()) return E_INVALIDARG;
    if (!numeric(Type(column))) return S_OK;
    SHDEC d{};
    const std::int32_t rc = tblGetItemDecimal(instance_, buffer_, row, column, &d, 0);
    if (rc == -6) {
      if (out) *out = nullptr;
      return S_OK;
    }
    if (rc != 0 || !out) return E_INVALIDARG;
    return CreateDecimalFromPSH_DEC(&d, out);
  }
  HRESULT Reserved12(void*) override { return kvp::E_NOTIMPL; }
  HRESULT Reserved13(std::int32_t* out) override {
    if (out) *out = 1;
    return S_OK;
  }

 private:
  // The report still exists: its window still holds the instance, or the
  // window-less instance is still valid.
  bool Usable() const {
    // The saved instance pointer is compared but not followed, so the test also works after the
    // instance is gone or the window holds another one.
    if (window_) return rpInstanceOfWindow(window_) == instance_;
    return rpInstanceIsValid(instance_, nullptr) != 0;
  }
  // columnCount includes entry 0, which is not exposed as a column: a count of 3 means columns 1
  // and 2. An empty table gives 0, not -1.
  std::int32_t Columns() const { return table_->columnCount > 0 ? table_->columnCount - 1 : 0; }
  std::uint8_t Type(std::int32_t column) const {
    return column >= 1 && column <= Columns() ? table_->columns[column].type : 0;
  }
  // Shared body of the date and time getters: type is the one column type accepted, make builds
  // the matching object. Another type returns S_OK with *out unchanged, while a null item sets it
  // to null.
  template <typename I>
  HRESULT Time(std::int32_t row, std::int32_t column, std::uint8_t type, I** out,
               HRESULT (*make)(const SHTime*, I**)) {
    if (!Usable()) return E_INVALIDARG;
    if (Type(column) != type) return S_OK;
    SHTime t{};
    // A zero year means 1900, so the lack of a date has to be marked explicitly.
    t.year = SHTIME_NO_DATE;
    const std::int32_t rc = tblGetItemDateTime(instance_, buffer_, row, column, &t, 0);
    if (rc == -6) {
      if (out) *out = nullptr;
      return S_OK;
    }
    if (rc != 0 || !out) return E_INVALIDARG;
    return make(&t, out);
  }

  std::atomic<std::uint32_t> count_{0};
  void* window_;
  [[maybe_unused]] RPRowpane* report_;
  RPInstance* instance_;
  RPDataTable* table_;
  std::uint16_t buffer_;
};

const char16_t* type_name(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 9: return u"long";
    case 3: return u"real";
    case 4: return u"number";
    case 5: return u"decimal";
    case 6: return u"char";
    case 7: return u"boolean";
    case 10: return u"ulong";
    case 11: return u"blob";
    case 12: return u"date";
    case 13: return u"time";
    case 14: return u"datetime";
    default: return u"bad type";
  }
}

bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string number_text(std::int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// A column name the definition syntax takes.
std::u16string safe_name(const char16_t* name, std::int32_t column) {
  // Column 4 without a name becomes col4.
  if (!name || !*name) return u"col" + number_text(column);
  std::u16string text = name;
  // Drops everything up to the first dot, so t.qty gives qty. Later dots become underscores below:
  // a.b.c ends as b_c.
  const std::size_t dot = text.find(u'.');
  if (dot != std::u16string::npos) text = text.substr(dot + 1);
  if (text.size() > 390) text.resize(390);
  // The first character is replaced, not prefixed: 1price gives cprice.
  if (!text.empty() && !is_letter(text[0])) text[0] = u'c';
  std::u16string lower;
  for (char16_t c : text) lower += kvstg_ansitolower(c);
  // The word that opens a column declaration cannot serve as a name in whatever case it is
  // written: Column gives Column_c.
  if (lower == u"column") text += u"_c";
  for (char16_t& c : text)
    if (!is_letter(c) && !is_digit(c) && c != u'_' && c != u'$') c = u'_';
  return text;
}

// Callers must finish with the text before they release the string.
const char16_t* text_of(ISH_String* s) {
  const char16_t* text = nullptr;
  if (s) s->GetText(&text);
  return text;
}

bool leap(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1 January 1900 to the first of the year.
std::int32_t days_to_year(std::int32_t year) {
  // At most one of the loops runs: 1902 gives 730, 1900 gives 0 and 1898 gives -730.
  std::int32_t days = 0;
  for (std::int32_t y = 1900; y < year; ++y) days += leap(y) ? 366 : 365;
  for (std::int32_t y = year; y < 1900; ++y) days -= leap(y) ? 366 : 365;
  return days;
}

// ---------------------------------------------------------------- the application server

constexpr std::int32_t kServerOk = 1000;

using InZephran = std::int32_t (*)();
using BeginResults = std::int32_t (*)(std::int32_t columns);
using DescribeCol = std::int32_t (*)(std::int32_t column, std::int32_t zero, const char16_t* name, std::int32_t type,
                                     std::int32_t maxLength, std::int32_t precision, std::int32_t scale,
                                     std::int32_t one);
using BindCol = std::int32_t (*)(std::int32_t column, std::int32_t zero, std::int32_t type, void* buffer,
                                 std::int32_t size, std::int32_t* length, std::int16_t* indicator);
using SendData = std::int32_t (*)();
using EndResults = std::int32_t (*)(std::int32_t rows);
using CtxGlobal = std::int32_t (*)(std::int32_t version, void** context);
using Convert = std::int32_t (*)(void* context, void* sourceFormat, void* source, void* targetFormat, void* target,
                                 void* reserved);

// One column's bind record.
struct Bind {
  // The dispatcher gets the address of the buffer and of the other two fields once, so a bound
  // record must not move until the rows are sent.
  void* buffer;
  std::int32_t length;
  std::int16_t indicator;
};

// The server's data type and buffer size of a column.
void server_type(const RPColumnInfo& c, std::int32_t* type, std::int32_t* size) {
  switch (c.type) {
    // The size includes the terminator: char(20) has itemLength 21 and gets type 0 with 21 bytes.
    // From itemLength 256 on the type is 2.
    case RP_TYPE_CHAR: *type = c.itemLength < 256 ? 0 : 2; *size = c.itemLength; return;
    case RP_TYPE_NUMBER: *type = 10; *size = 8; return;
    case RP_TYPE_DATETIME: *type = 12; *size = 8; return;
    case RP_TYPE_DECIMAL: *type = 17; *size = 35; return;
    case RP_TYPE_REAL: *type = 9; *size = 4; return;
    case RP_TYPE_LONG: case RP_TYPE_ULONG: *type = 8; *size = 4; return;
    default: *type = 0; *size = 0; return;
  }
}

// A conversion format of the component-support library.
struct Format {
  std::uint8_t bytes[172] = {};
  // memcpy needs no alignment at the target; offset may be at most 168 to stay inside the 172
  // bytes.
  void Set(std::size_t offset, std::int32_t value) { std::memcpy(bytes + offset, &value, 4); }
};

// The 8-bit form of a text in the locale's code page.
std::string narrow(const char16_t* text) {
  // The first call measures and the second writes. The extra byte makes room for a terminator and
  // is cut off again, so size() is the length of the text.
  const std::int64_t n = kvp::text::to_multibyte(text, nullptr, 0);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  kvp::text::to_multibyte(text, out.data(), out.size());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A decimal's text converted into the server's 35-byte form: 0, or -10 when
// the conversion library, its functions or its context are missing.
std::int32_t convert_decimal(const char16_t* text, std::int32_t precision, std::int32_t scale, void* target) {
  kvp::HMODULE cs = kvp::dl::load_library(u"libzcs.dll");
  if (!cs) return -10;
  auto global = reinterpret_cast<CtxGlobal>(kvp::dl::get_proc_address(cs, "cs_ctx_global"));
  auto convert = reinterpret_cast<Convert>(kvp::dl::get_proc_address(cs, "cs_convert"));
  // Turns 0 only once both functions and a context were obtained, which lets one exit free the
  // library in either case.
  std::int32_t status = -10;
  void* context = nullptr;
  if (global && convert && global(1100, &context) == 1) {
    std::string source = narrow(text);
    Format from, to;
    from.Set(136, 0);
    from.Set(140, 1);
    from.Set(144, 80);
    from.Set(160, 1);
    // The target takes the column's scale and precision; 17 is also the type server_type gives a
    // decimal column.
    to.Set(136, 17);
    to.Set(140, 0);
    to.Set(144, 18);
    to.Set(148, scale);
    to.Set(152, precision);
    to.Set(160, 1);
    convert(context, from.bytes, source.data(), to.bytes, target, nullptr);
    status = 0;
  }
  kvp::dl::free_library(cs);
  return status;
}

// Places one item of a 0-based row into its bind record; a status other
// than 0 stops the rows.
std::int32_t place_item(RPInstance* r, RPDataBuffer* b, std::int32_t index, std::int32_t column, Bind* bind,
                        std::int32_t size) {
  const RPColumnInfo& c = r->dataTable->columns[column];
  // Set when the item is a separate copy, which must go back through FreeItemCopy, but not before
  // its value is in the bind buffer.
  bool copy = false;
  void* item = b->GetItemValue(index, column, false, &copy);
  std::int32_t status = 0;
  // A null item is told by the indicator alone; the buffer keeps the bytes of the row before.
  bind->indicator = item ? 0 : -1;
  if (item) {
    switch (c.type) {
      case RP_TYPE_DATETIME: {
        SHTime t;
        std::memcpy(&t, item, sizeof t);
        std::int32_t day = 0;
        std::uint32_t time = 0;
        rpServerDateTime(t, &day, &time);
        // The day fills the first four bytes and the time the next four: noon on 2 January 1900
        // gives 1 and 12960000.
        std::memcpy(bind->buffer, &day, 4);
        std::memcpy(static_cast<std::uint8_t*>(bind->buffer) + 4, &time, 4);
        break;
      }
      case RP_TYPE_DECIMAL: {
        SHDEC d;
        std::memcpy(&d, item, sizeof d);
        char16_t text[SHDEC_TEXT_SIZE + 2] = {};
        shDecToAscii(text, &d);
        std::memset(bind->buffer, 0, static_cast<std::size_t>(size));
        // itemLength serves as the precision. This is the one case that can give a status other
        // than 0.
        status = convert_decimal(text, c.itemLength, c.decimals, bind->buffer);
        break;
      }
      case RP_TYPE_CHAR: {
        const std::string text = narrow(static_cast<const char16_t*>(item));
        // A longer text is cut so that a zero byte remains: with size 21 at most 20 bytes are
        // copied.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size > 0 ? size - 1 : 0));
        std::memset(bind->buffer, 0, static_cast<std::size_t>(size));
        std::memcpy(bind->buffer, text.data(), n);
        bind->length = static_cast<std::int32_t>(n);
        // An empty text goes out as null.
        if (text.empty()) bind->indicator = -1;
        break;
      }
      case RP_TYPE_NUMBER: std::memcpy(bind->buffer, item, 8); break;
      case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: std::memcpy(bind->buffer, item, 4); break;
      default: break;
    }
  }
  if (copy) b->FreeItemCopy(index, column, item);
  return status;
}

// Runs the dispatcher's calls in order: begin, describe and bind by column, send by row, end. If
// begin, describe or bind is refused, no rows and no end follow; once the columns are bound, end
// is called even when a row fails.
std::int32_t send_buffer(RPInstance* r, std::uint16_t code) {
  kvp::HMODULE z = kvp::dl::load_library(u"libzdispatch.dll");
  if (!z) return -10;
  auto in = reinterpret_cast<InZephran>(kvp::dl::get_proc_address(z, "ZephInZephran"));
  auto begin = reinterpret_cast<BeginResults>(kvp::dl::get_proc_address(z, "ZephBeginResults"));
  auto describe = reinterpret_cast<DescribeCol>(kvp::dl::get_proc_address(z, "ZephDescribeCol"));
  auto bindCol = reinterpret_cast<BindCol>(kvp::dl::get_proc_address(z, "ZephBindCol"));
  auto send = reinterpret_cast<SendData>(kvp::dl::get_proc_address(z, "ZephSendData"));
  auto end = reinterpret_cast<EndResults>(kvp::dl::get_proc_address(z, "ZephEndResults"));
  if (!in || !begin || !describe || !bindCol || !send || !end) {
    kvp::dl::free_library(z);
    return -11;
  }
  // Asked before the host is notified and before begin, so outside the server no stream is
  // started.
  if (!in()) {
    kvp::dl::free_library(z);
    return -10;
  }
  rpScriptHost().ResultSetNotify(r->session);
  RPDataTable* t = r->dataTable;
  const std::int32_t columns = t->columnCount > 0 ? t->columnCount - 1 : 0;
  // Sized in full before binding, with entry 0 unused: the dispatcher gets pointers into these
  // vectors, and growing them would move the records.
  std::vector<Bind> binds(static_cast<std::size_t>(columns) + 1);
  std::vector<std::int32_t> sizes(binds.size(), 0);
  std::vector<std::vector<std::uint8_t>> buffers(binds.size());
  std::int32_t status = 0;
  bool described = begin(columns) == kServerOk;
  if (!described) status = -12;
  for (std::int32_t c = 1; c <= columns && described; ++c) {
    const RPColumnInfo& info = t->columns[c];
    std::int32_t type = 0, size = 0;
    server_type(info, &type, &size);
    // Text is described without its terminator, 20 for a 21-byte buffer, while the bind below
    // covers all 21.
    const std::int32_t maxLength = type == 0 || type == 2 ? size - 1 : size;
    const bool decimal = info.type == RP_TYPE_DECIMAL;
    // At least one byte, so that a column of size 0 still has an address to bind.
    buffers[c].assign(static_cast<std::size_t>(size > 0 ? size : 1), 0);
    Bind& b = binds[c];
    b.buffer = buffers[c].data();
    b.length = size;
    b.indicator = 0;
    sizes[c] = size;
    if (describe(c, 0, info.name, type, maxLength, decimal ? info.itemLength : 0, decimal ? info.decimals : 0, 1) !=
            kServerOk ||
        bindCol(c, 0, type, b.buffer, size, &b.length, &b.indicator) != kServerOk) {
      status = -12;
      described = false;
    }
  }
  if (described) {
    std::int32_t sent = 0;
    RPDataBuffer* b = code <= 2 ? t->BufferById(code) : nullptr;
    // A bad code is found after the columns were described, so the stream is still closed, with
    // end(0).
    if (code > 2) status = -5;
    const std::int32_t rows = b ? b->rowCount : 0;
    for (std::int32_t i = 0; i < rows && status == 0; ++i) {
      for (std::int32_t c = 1; c <= columns && status == 0; ++c) {
        // A char item sets the length to that of its text. Without this reset a null after a
        // one-letter text would still carry length 1.
        binds[c].length = sizes[c];
        status = place_item(r, b, i, c, &binds[c], sizes[c]);
      }
      if (status != 0) {
        // A row that cannot be placed closes the stream with a count of 0; a refused send keeps
        // the count of rows accepted before it.
        sent = 0;
        break;
      }
      if (send() != kServerOk) {
        status = -12;
        break;
      }
      ++sent;
    }
    if (end(sent) != kServerOk) status = -12;
  }
  kvp::dl::free_library(z);
  return status;
}

}  // namespace

std::int32_t rpGenerateResultSet(RPRowpane* report, std::uint16_t buffer) {
  if (!report || !report->instance || !report->instance->dataTable) return -5;
  RPInstance* r = report->instance;
  std::int32_t status = 0;
  RPInstance* owner = r->dataTable->shareOwner;
  // The test against r keeps a table that names its own instance as owner from recursing without
  // end.
  if (owner && owner != r && owner->report) status = rpGenerateResultSet(owner->report, buffer);
  const std::int32_t own = send_buffer(r, buffer);
  // This report's failure wins; the owner's status shows when the own transfer gave 0, so -12
  // there and 0 here return -12.
  return own != 0 ? own : status;
}

std::int32_t rpGenerateResultSetObject(RPRowpane* report, std::uint16_t buffer, IKV_ResultSet** out) {
  if (!report || !report->instance || !out) return -5;
  // Follows the sharing to the instance that holds the data, so the object lives and fails with
  // that owner, not with the report passed in.
  RPInstance* r = report->instance;
  while (r->dataTable && r->dataTable->shareOwner && r->dataTable->shareOwner != r) r = r->dataTable->shareOwner;
  if (!r->dataTable) return -5;
  void* block = KvHeap_malloc(sizeof(ResultSet));
  auto* set = block ? new (block) ResultSet(r, buffer) : nullptr;
  *out = set;
  if (!set) return -1;
  // The constructor leaves the count at 0; this is the caller's reference.
  set->AddRef();
  return 0;
}

char16_t* rpSyntaxFromResultSet(IKV_ResultSet* set) {
  std::int32_t columns = 0;
  if (!set || set->GetColumnCount(&columns) < 0) return nullptr;
  std::u16string text = u"release 12;\nrowpane()\nheader()\nsummary()\nfooter()\ndetail()\ntable(\n";
  for (std::int32_t c = 1; c <= columns; ++c) {
    ISH_String* name = nullptr;
    std::uint16_t type = 0;
    std::int32_t width = 0;
    if (set->GetColumnInfo(c, &name, nullptr, &type, &width, nullptr) < 0) return nullptr;
    std::u16string typeName = type_name(type);
    // Booleans are declared as number, and the copy loop matches this by reading them with
    // GetDouble.
    if (typeName == u"boolean") typeName = u"number";
    text += u"column=(type=" + typeName;
    if (type == 6 || type == 5) text += u"(" + number_text(width) + u")";
    const char16_t* own = text_of(name);
    // name gets the cleaned form while dbname keeps the original: t.qty gives name=qty
    // dbname='t.qty'.
    text += u" updatewhereclause=yes name=" + safe_name(own, c) + u" dbname='" + (own ? own : u"") + u"')\n";
    if (name) name->Release();
  }
  text += u")\n";
  const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
  auto* out = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>(bytes)));
  if (out) std::char_traits<char16_t>::copy(out, text.c_str(), text.size() + 1);
  return out;
}

std::int32_t rpCreateFromResultSet(void* window, RPInstance* instance, IKV_ResultSet* set, RPInstance** out) {
  if (out) *out = nullptr;
  if (!set || (window && !kvp::usr::is_window(static_cast<kvp::HWND>(window)))) return -5;
  char16_t* syntax = rpSyntaxFromResultSet(set);
  if (!syntax) return -5;
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  // Compiling happens while the old report is still intact, so a set that cannot be described or
  // compiled does not cost the caller that report.
  RPInstance* old = window ? rpInstanceOfWindow(window) : instance;
  RPInstance* r = rpCompile(syntax, error, old ? old->session : nullptr, 0);
  KvHeap_free(syntax);
  if (!r) return -5;
  // An old instance goes before the new one is attached; its flags say
  // whether the new one starts initialised.
  const std::uint32_t flags = old ? old->style : RP_CSTYLE_DATASTORE;
  if (old && old->report) old->report->Destroy();
  if (window) {
    // The control takes the new instance over as at its creation.
    kvp::usr::CreateStruct create{};
    create.createParams = r;
    create.style = static_cast<std::int32_t>(flags);
    kvp::usr::send_message(static_cast<kvp::HWND>(window), kvp::WM_CREATE, 0, reinterpret_cast<kvp::LPARAM>(&create));
      // The takeover counts only if the window now holds r; otherwise r is still ours to free.
      if (rpInstanceOfWindow(window) != r) {
      rpFree(r);
      return -5;
    }
  } else if ((flags & RP_CSTYLE_DATASTORE) && r->report->Init() != 1) {
    rpFree(r);
    return -5;
  }
  // From here on a failure leaves *out set to the new report with the rows copied so far.
  if (out) *out = r;
  std::int32_t columns = 0;
  if (set->GetColumnCount(&columns) < 0) return -5;
  std::vector<std::uint16_t> types;
  for (std::int32_t c = 1; c <= columns; ++c) {
    std::uint16_t type = 0;
    if (set->GetColumnInfo(c, nullptr, nullptr, &type, nullptr, nullptr) < 0) return -5;
    types.push_back(type);
  }
  std::int32_t rows = 0;
  if (set->GetRowCount(&rows) < 0) return -5;
  std::int32_t status = 0;
  for (std::int32_t row = 1; row <= rows && status >= 0; ++row) {
    // Row 0 appends, so the new row's number equals row, which the item calls below rely on.
    if (tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0) < 0) return -5;
    for (std::int32_t c = 1; c <= columns && status >= 0; ++c) {
      const std::uint16_t type = types[static_cast<std::size_t>(c - 1)];
      switch (type) {
        // The third argument of the set calls goes with the form of the value: 2 with a double, 10
        // with an SHDEC, 1 with a text and 3 with an SHTime.
        case 1: case 2: case 3: case 4: case 7: case 9: case 10: {
          double d = 0;
          std::int32_t isNull = 0;
          if (set->GetDouble(row, c, &d, &isNull) < 0) status = -5;
          else status = isNull ? tblSetItemNull(r, 0, 2, row, c) : tblSetItemValue(r, 0, 2, row, c, &d);
          break;
        }
        case 5: {
          ISH_Decimal* value = nullptr;
          SHDEC d{};
          if (set->GetDecimal(row, c, &value) < 0) {
            status = -5;
          } else if (!value) {
            status = tblSetItemNull(r, 0, 10, row, c);
          } else {
            CopyDecimalToPSH_DEC(value, &d);
            value->Release();
            status = tblSetItemValue(r, 0, 10, row, c, &d);
          }
          break;
        }
        case 6: {
          ISH_String* value = nullptr;
          if (set->GetString(row, c, &value) < 0) {
            status = -5;
          } else if (!value) {
            status = tblSetItemNull(r, 0, 1, row, c);
          } else {
            // The text is read while the string is still held, so Release must come after.
            status = tblSetItemValue(r, 0, 1, row, c, text_of(value));
            value->Release();
          }
          break;
        }
        case 12: case 13: case 14: {
          SHTime t{};
          HRESULT hr;
          if (type == 12) {
            ISH_Date* v = nullptr;
            hr = set->GetDate(row, c, &v);
            if (v) CopyDateToPSH_TIME(v, &t), v->Release();
            // v has been released by now and is tested for null, not followed.
            status = hr < 0 ? -5 : v ? tblSetItemValue(r, 0, 3, row, c, &t) : tblSetItemNull(r, 0, 3, row, c);
          } else if (type == 13) {
            ISH_Time* v = nullptr;
            hr = set->GetTime(row, c, &v);
            if (v) CopyTimeToPSH_TIME(v, &t), v->Release();
            status = hr < 0 ? -5 : v ? tblSetItemValue(r, 0, 3, row, c, &t) : tblSetItemNull(r, 0, 3, row, c);
          } else {
            ISH_DateTime* v = nullptr;
            hr = set->GetDateTime(row, c, &v);
            if (v) CopyDateTimeToPSH_TIME(v, &t), v->Release();
            status = hr < 0 ? -5 : v ? tblSetItemValue(r, 0, 3, row, c, &t) : tblSetItemNull(r, 0, 3, row, c);
          }
          break;
        }
        // A blob is not copied and does not stop the copy.
        case 11: status = 0; break;
        default: status = -4; break;
      }
    }
  }
  return status;
}

void rpServerDateTime(const SHTime& t, std::int32_t* day, std::uint32_t* time) {
  std::int32_t d = 0;
  if (t.year != SHTIME_NO_DATE) {
    static constexpr std::int32_t kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The year counts from 1900, the month from 0 and the day from 1. For 1 March 2000, held as
    // 100, 2, 1, the sum is 36524 + 31 + 29 + 0 = 36584.
    const std::int32_t year = 1900 + t.year;
    d = days_to_year(year);
    for (std::uint8_t m = 0; m < t.month && m < 12; ++m) d += kMonthDays[m] + (m == 1 && leap(year) ? 1 : 0);
    d += t.day - 1;
  }
  std::uint32_t units = 0;
  // 255 in second marks a value without a time of day, which gives 0.
  if (t.second != 255) {
    const std::uint64_t ms = ((t.hour * 60ull + t.minute) * 60ull + t.second) * 1000ull +
                             static_cast<std::uint64_t>(t.microseconds) / 1000ull;
    // Adding 5 rounds to the nearest 1/300 second: 1 ms gives 0, 2 ms gives 1 and noon, 43200000
    // ms, gives 12960000.
    units = static_cast<std::uint32_t>((ms * 3 + 5) / 10);
  }
  if (day) *day = d;
  if (time) *time = units;
}
