// The rows of a painted OLE object handed to its server: as text for
// charting and other servers, as an RTF table for word-processor documents,
// and cell by cell through automation for spreadsheets.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/containers/shsort.h"
#include "base/strings/kvstgstr.h"
#include "base/textfile/textfile.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpexpr.h"
#include "engine/styles/ole/rpolegob.h"
#include "engine/styles/ole/rpolelayer.h"
#include "platform/clipboard/clipboard.h"
#include "platform/com/classobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/ole/ole.h"
#include "platform/ole/oledata.h"
#include "platform/ole/oleobject.h"

using kvp::HRESULT;

namespace {

// {51A42C60-F781-11D0-AFB2-00A0C903B2B3}: a server that says whether it
// wants a header line of target names.
constexpr kvp::IID IID_IRPOleHeaderQuery = {0x51A42C60, 0xF781, 0x11D0,
                                            {0xAF, 0xB2, 0x00, 0xA0, 0xC9, 0x03, 0xB2, 0xB3}};
// The operation is called through a foreign object's function table, so its position is the
// contract: it must directly follow the three that IUnknown declares, and a virtual added before
// it would shift the call to another slot.
class IRPOleHeaderQuery : public kvp::IUnknown {
 public:
  virtual HRESULT WantsHeader(std::int32_t* out) = 0;  // the fourth operation
 protected:
  // Protected and non-virtual: a virtual destructor would take a slot of its own in the table, and
  // a caller lets go of the object through Release, not delete.
  ~IRPOleHeaderQuery() = default;
};

// {00020820-0000-0000-C000-000000000046}: the spreadsheet written cell by cell.
constexpr kvp::CLSID CLSID_Worksheet = {0x00020820, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Given both to the name lookup and to the call itself in invoke, so a member is resolved and run
// under one locale.
constexpr kvp::LCID kLocale = 2048;
// Row counts above this go to the huge heap sort; exactly 16000 still takes the ordinary one.
constexpr std::int32_t kHugeSort = 16000;

// The cast relies on the kind tag: a value tagged RP_KIND_EXPRLIST begins an RPExprListValue. A
// null or differently tagged value gives null, which the callers treat as having no targets.
const RPExprListValue* list_of(const RPAttrValue* v) {
  return v && v->kind == RP_KIND_EXPRLIST ? reinterpret_cast<const RPExprListValue*>(v) : nullptr;
}

std::uint16_t target_count(const RPOleDef* d) {
  const RPExprListValue* l = list_of(d->target);
  return l ? l->count : 0;
}

// A target that is not a list has no aggregates. Entries of the list may be null and are skipped
// here, as the other readers of the list also allow for.
bool has_aggregate(const RPOleDef* d) {
  const RPExprListValue* l = list_of(d->target);
  for (std::uint16_t i = 0; l && i < l->count; ++i)
    if (l->items[i] && rpExprContainsAggregate(rpAsNode(l->items[i]))) return true;
  return false;
}

// Compares unit by unit after lowering both sides. The lengths are compared first, so the loop can
// index both strings up to n.
bool same_case_free(const std::u16string& a, const char16_t* b) {
  const std::size_t n = std::char_traits<char16_t>::length(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (kvstg_ansitolower(a[i]) != kvstg_ansitolower(b[i])) return false;
  return true;
}

// The length test has to come before the substr comparison: a shorter string can't match. With the
// prefix "Excel.Sheet", a program ID such as "excel.sheet.8" matches.
bool starts_case_free(const std::u16string& a, const char16_t* prefix) {
  const std::size_t n = std::char_traits<char16_t>::length(prefix);
  return a.size() >= n && same_case_free(a.substr(0, n), prefix);
}

// The lines of the transfer: [first, end) row runs of the primary buffer,
// one per row, or one per run of rows equal by the group-by list.
template <typename Line>
void for_each_line(RPInstance* r, const RPOleDef* d, std::int32_t count, bool grouped, Line&& line) {
  // Callers must keep count within the rows of the buffer, since rows are indexed without a check
  // here. Without a buffer no line is produced at all.
  RPDataBuffer* b = r->dataTable ? r->dataTable->primaryBuffer : nullptr;
  if (!b) return;
  RPOleSortContext sort{r, d};
  std::int32_t first = 0;
  while (first < count) {
    // Rows are compared with the first of their run, so equal rows must already be adjacent;
    // TransferData sorts them with the same comparison beforehand. With keys A, A, B and count 3
    // the runs are [0,2) and [2,3). Ungrouped, the loop condition fails at once and each run is a
    // single row.
    std::int32_t end = first + 1;
    while (grouped && end < count && rpOleSortCmp(&sort, b->rows[first], b->rows[end]) == 0) ++end;
    line(first, end);
    first = end;
  }
}

// A field of a text line: in double quotes, the quotes it holds doubled, so
// that the receiver reads it whole whatever it contains.
std::u16string quoted(const std::u16string& text) {
  // The text a"b becomes "a""b", and an empty text becomes "", so an empty field still holds its
  // place between the tabs.
  std::u16string out = u"\"";
  for (char16_t c : text) {
    if (c == u'"') out += u'"';
    out += c;
  }
  return out + u'"';
}

// A value as RTF text, which is 7-bit: backslashes and braces escaped, a
// character of the code page as its bytes in hex, any other as its \u control
// word with "?" for readers that do not know it.
std::u16string rtf_text(const std::u16string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::u16string out;
  for (char16_t c : text) {
    char bytes[8];
    std::int32_t n = 0;
    // The three characters RTF gives a meaning of its own are tested before the plain 7-bit case,
    // which would otherwise let them through unescaped and break the group structure.
    if (c == u'\\' || c == u'{' || c == u'}') {
      out += u'\\';
      out += c;
    } else if (c < 0x80) {
      out += c;
    } else if ((n = kvstg_strtoansi_with_zero(nullptr, &c, 1)) > 0 && n <= 8 &&
               kvstg_strtoansi_with_zero(bytes, &c, 1) == n) {
      // The first conversion call only measured; n is at most 8 here, so the bytes fit the buffer.
      // A byte E9 is written as \'e9, its high half from b >> 4 and its low half from b & 15. A
      // double-byte character gives two such escapes.
      for (std::int32_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += {u'\\', u'\'', static_cast<char16_t>(kHex[b >> 4]), static_cast<char16_t>(kHex[b & 15])};
      }
    } else {
      const std::string word = "\\u" + std::to_string(static_cast<std::int16_t>(c)) + "?";
      out.append(word.begin(), word.end());
    }
  }
  return out;
}

// Each target's value text for the first row of a line, after the line's
// aggregates were computed; quoted unless the target is a number or date
// constant.
std::u16string value_text(RPInstance* r, RPAttrValue* item, bool quoteConstants) {
  // The text belongs to this function and goes back to the report's storage once copied. A null
  // item or a null text gives an empty string, which is still quoted when quoting is asked for.
  char16_t* text = item ? rpExprValueText(r, item) : nullptr;
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  const bool bare = item && !item->expr && (item->kind == 35 || item->kind == 36);
  return quoteConstants && !bare ? quoted(out) : out;
}

// Runs the callback over the target list with the report positioned on a line. The callback gets
// the target's index and its item, which may be null. The data table must exist: it is used
// unchecked, and the callers establish it first.
template <typename Value>
void line_values(RPInstance* r, const RPOleDef* d, std::int32_t first, std::int32_t end, Value&& value) {
  const RPExprListValue* l = list_of(d->target);
  if (!l) return;
  // Aggregates are computed over the whole run [first, end) before any value is asked for, while
  // plain targets are then evaluated on the first row alone.
  tblComputeAggregate(r, const_cast<RPOleDef*>(static_cast<const RPOleDef*>(d)), first, end);
  RPDataTable* t = r->dataTable;
  // Both row positions are state shared with the rest of the report, so they are saved and put
  // back after the callbacks; otherwise later evaluation would go on from this line's row.
  const std::int32_t savedCurrent = t->currentRow, savedEval = r->evaluationRow;
  t->currentRow = first;
  r->evaluationRow = first;
  for (std::uint16_t i = 0; i < l->count; ++i) value(i, l->items[i]);
  t->currentRow = savedCurrent;
  r->evaluationRow = savedEval;
}

// A non-null result carries a reference from QueryInterface that the caller must release.
kvp::IDispatch* dispatch_of(kvp::IUnknown* object) {
  void* face = nullptr;
  if (!object || kvp::FAILED(object->QueryInterface(kvp::IID_IDispatch, &face))) return nullptr;
  return static_cast<kvp::IDispatch*>(face);
}

// A call through IDispatch: the member by name, the arguments in order
// (given last first, as the interface takes them).
HRESULT invoke(kvp::IDispatch* d, const char16_t* name, std::uint16_t flags, std::vector<kvp::Variant> args,
               kvp::Variant* result) {
  kvp::DISPID id = 0;
  char16_t* names[1] = {const_cast<char16_t*>(name)};
  HRESULT hr = d->GetIDsOfNames(kvp::IID_NULL, names, 1, kLocale, &id);
  if (kvp::FAILED(hr)) return hr;
  // The vector is a by-value parameter, so reversing it leaves the caller's order alone. For Cells
  // the arguments row, column, value become value, column, row.
  std::reverse(args.begin(), args.end());
  kvp::DISPID named = kvp::DISPID_PROPERTYPUT;
  kvp::DISPPARAMS params{args.data(), nullptr, static_cast<std::uint32_t>(args.size()), 0};
  // Automation expects the new value of a property put to be a named argument with the ID
  // DISPID_PROPERTYPUT. Named arguments come first in the array, and the reversal has put the
  // value there, so callers must pass it last.
  if (flags & kvp::DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  return d->Invoke(id, kvp::IID_NULL, kLocale, flags, &params, result, nullptr, nullptr);
}

// Value-initialised first, so the fields not set here are zero; the result owns nothing and needs
// no clearing.
kvp::Variant long_value(std::int32_t v) {
  kvp::Variant out{};
  out.vt = kvp::VT_I4;
  out.lVal = v;
  return out;
}

// The active sheet written cell by cell: 137 into the last cell first,
// then each row's target values as texts (the first failure ends it).
HRESULT fill_sheet(RPInstance* r, const RPOleDef* d, kvp::IUnknown* object, std::int32_t count) {
  kvp::IDispatch* book = dispatch_of(object);
  if (!book) return kvp::E_FAIL;
  kvp::Variant sheetValue{};
  HRESULT hr = invoke(book, u"ActiveSheet", kvp::DISPATCH_METHOD | kvp::DISPATCH_PROPERTYGET, {}, &sheetValue);
  // The sheet pointer is borrowed from sheetValue and has no reference of its own, so it is valid
  // only until that variant is cleared below, after the last cell is written.
  kvp::IDispatch* sheet = kvp::SUCCEEDED(hr) && sheetValue.vt == kvp::VT_DISPATCH ? sheetValue.pdispVal : nullptr;
  if (sheet) {
    const std::int32_t targets = target_count(d);
    // The limits of 1000 and 256 apply to this one cell. With 30 rows and 4 targets it is row 30,
    // column 4, and the loop later replaces the 137 if that target yields a text.
    hr = invoke(sheet, u"Cells", kvp::DISPATCH_PROPERTYPUT,
                {long_value(std::min(count, 1000)), long_value(std::min<std::int32_t>(targets, 256)), long_value(137)},
                nullptr);
    // Sheet rows and columns count from 1 and the buffer's from 0: sheet row i takes buffer row i
    // - 1, and target j goes to column j + 1.
    for (std::int32_t i = 1; kvp::SUCCEEDED(hr) && i <= count; ++i) {
      line_values(r, d, i - 1, i, [&](std::uint16_t j, RPAttrValue* item) {
        // line_values has no early exit, so after a failure the remaining targets of the row are
        // passed over here and the outer loop then stops on hr.
        if (kvp::FAILED(hr)) return;
        char16_t* text = item ? rpExprValueText(r, item) : nullptr;
        // A target without a text leaves its cell untouched and does not count as a failure.
        if (!text) return;
        kvp::Variant cell{};
        cell.vt = kvp::VT_BSTR;
        cell.bstrVal = kvp::ole::sys_alloc_string(text);
        kvstg_fee(r->storage, text);
        hr = invoke(sheet, u"Cells", kvp::DISPATCH_PROPERTYPUT, {long_value(i), long_value(j + 1), cell}, nullptr);
        // Frees the string allocated for this cell, whether or not the call succeeded; the
        // report's own text was released as soon as it was copied.
        kvp::com::variant_clear(&cell);
      });
    }
  } else if (kvp::SUCCEEDED(hr)) {
    // The call succeeded but returned no object to write to, which has to be reported as a failure
    // because hr still says success.
    hr = kvp::E_FAIL;
  }
  kvp::com::variant_clear(&sheetValue);
  book->Release();
  return hr;
}

// Another spreadsheet class: the range of the last cell primed with 99.
HRESULT prime_range(const RPOleDef* d, kvp::IUnknown* object, std::int32_t count) {
  kvp::IDispatch* book = dispatch_of(object);
  if (!book) return kvp::E_FAIL;
  kvp::Variant range{};
  HRESULT hr = invoke(book, u"Cells", kvp::DISPATCH_METHOD | kvp::DISPATCH_PROPERTYGET,
                      {long_value(std::min(count, 1000)), long_value(std::min<std::int32_t>(target_count(d), 256))},
                      &range);
  // The range stays owned by the variant, and clearing it below releases the object, so there is
  // no separate Release. Anything but an object in a successful reply counts as failure.
  if (kvp::SUCCEEDED(hr) && range.vt == kvp::VT_DISPATCH && range.pdispVal) {
    kvp::Variant value{};
    value.vt = kvp::VT_R8;
    value.dblVal = 99.0;
    hr = invoke(range.pdispVal, u"Value", kvp::DISPATCH_PROPERTYPUT, {value}, nullptr);
  } else if (kvp::SUCCEEDED(hr)) {
    hr = kvp::E_FAIL;
  }
  kvp::com::variant_clear(&range);
  book->Release();
  return hr;
}

// The form in which the rows travel. Graph is text with an empty line in front, OtherSheet is text
// sent after prime_range has succeeded, and Sheet bypasses the data block and is filled by
// fill_sheet.
enum class Server { Text, Graph, Rtf, Sheet, OtherSheet };

// While rows go over, the target list is compiled afresh so that its
// aggregates are the report's only object aggregates: the object's run.
class AggregateScope {
 public:
  AggregateScope(RPInstance* r, RPOleDef* d) : r_(r), d_(d) {
    // Without aggregates, or without the source text needed to compile again, the scope stays
    // inactive and the destructor changes nothing.
    if (!has_aggregate(d) || !d->target->text) return;
    RPExprCompileContext* env = r->exprContext ? r->exprContext : rpExprCreateContext(r);
    if (!env) return;
    aggregates_ = r->objectAggregates;
    results_ = r->objectResults;
    // The report's lists are set aside before compiling, so the aggregates the compiler registers
    // start a new list at index 0 instead of being appended to the report's own.
    r->objectAggregates = nullptr;
    r->objectResults = nullptr;
    // Set before the compile, so that a failure from here on still gets the saved lists put back
    // by the destructor.
    active_ = true;
    own_ = d->target;
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    RPAttrValue* list = rpExprCompile(env, own_->text, RP_KIND_EXPRLIST, 0, error);
    if (!list || list->kind != RP_KIND_EXPRLIST) {
      if (list) rpExprFree(r, list);
      return;
    }
    auto* items = reinterpret_cast<RPExprListValue*>(list);
    for (std::uint16_t i = 0; items->items && i < items->count; ++i)
      if (items->items[i] && items->items[i]->expr) rpExprRebind(r, &items->items[i]->expr);
    d->target = list;
    // The object's range spans the whole fresh list, from 0 to its count: three aggregates in the
    // targets give [0, 3).
    d->aggregateFirst = 0;
    d->aggregateEnd = r->objectAggregates ? r->objectAggregates->count : 0;
  }
  ~AggregateScope() {
    if (!active_) return;
    // The results are freed together with the list they were computed for, so this must come
    // before the report's own pointers are put back.
    if (r_->objectResults) tblFreeAggregateResults(r_, r_->objectResults, r_->objectAggregates);
    // The target differs from own_ only if the compile succeeded; comparing them keeps the
    // object's original list from being freed.
    if (d_->target != own_) rpExprFree(r_, d_->target);
    d_->target = own_;
    d_->aggregateFirst = d_->aggregateEnd = 0;
    r_->objectAggregates = aggregates_;
    r_->objectResults = results_;
  }
  AggregateScope(const AggregateScope&) = delete;
  AggregateScope& operator=(const AggregateScope&) = delete;

 private:
  RPInstance* r_;
  RPOleDef* d_;
  RPAttrValue* own_ = nullptr;
  RPExprAggregateList* aggregates_ = nullptr;
  RPAggregateResults* results_ = nullptr;
  bool active_ = false;
};

}  // namespace

// Builds tab-separated lines ending in CR LF. The optional header and the data lines both follow
// the target order, so columns agree. A missing report or target list gives an empty string,
// without even the empty first line.
std::u16string rpOleBuildText(RPInstance* r, const RPOleDef* d, std::int32_t count, bool grouped, bool header,
                              bool emptyFirst) {
  std::u16string out;
  const RPExprListValue* l = list_of(d->target);
  if (!r || !l) return out;
  if (emptyFirst) out += u"\r\n";
  if (header) {
    for (std::uint16_t i = 0; i < l->count; ++i) {
      if (i) out += u'\t';
      std::u16string name = l->items[i] && l->items[i]->text ? l->items[i]->text : u"";
      const std::size_t first = name.find_first_not_of(u" \t\r\n");
      // Trims white space at both ends and keeps it inside: for "  a b " first is 2 and the last
      // kept index 4, so 3 characters remain. A name of white space alone becomes an empty quoted
      // field.
      name = first == std::u16string::npos ? u"" : name.substr(first, name.find_last_not_of(u" \t\r\n") - first + 1);
      out += quoted(name);
    }
    out += u"\r\n";
  }
  for_each_line(r, d, count, grouped, [&](std::int32_t first, std::int32_t end) {
    line_values(r, d, first, end, [&](std::uint16_t i, RPAttrValue* item) {
      if (i) out += u'\t';
      out += value_text(r, item, true);
    });
    out += u"\r\n";
  });
  return out;
}

// The preamble opens the outer RTF group, and both returns close it with the final brace, so the
// document is complete even with no rows. With no columns it holds just an empty paragraph.
std::u16string rpOleBuildRtf(RPInstance* r, const RPOleDef* d, std::int32_t count, bool grouped) {
  static constexpr char16_t kPreamble[] =
      u"{\\rtf1\\ansi \\deff4\\deflang1033{\\fonttbl{\\f4\\froman\\fcharset0\\fprq2 Times New Roman;}}"
      u"{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green255\\blue255;\\red0\\green255\\blue0;"
      u"\\red255\\green0\\blue255;\\red255\\green0\\blue0;\\red255\\green255\\blue0;\\red255\\green255\\blue255;"
      u"\\red0\\green0\\blue128;\\red0\\green128\\blue128;\\red0\\green128\\blue0;\\red128\\green0\\blue128;"
      u"\\red128\\green0\\blue0;\\red128\\green128\\blue0;\\red128\\green128\\blue128;\\red192\\green192\\blue192;}"
      u"{\\stylesheet{\\f4\\fs20 \\snext0 Normal;}{\\*\\cs10 \\additive Default Paragraph Font;}}"
      u"{\\info{\\version1}{\\edmins1}{\\nofpages0}{\\nofwords0}{\\nofchars0}{\\vern49203}}"
      u"\\widowctrl\\ftnbj\\aenddoc\\formshade \\fet0\\sectd \\linex0\\endnhere "
      u"{\\*\\pnseclvl1\\pnucrm\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}"
      u"{\\*\\pnseclvl2\\pnucltr\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}"
      u"{\\*\\pnseclvl3\\pndec\\pnstart1\\pnindent720\\pnhang{\\pntxta .}}"
      u"{\\*\\pnseclvl4\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxta )}}"
      u"{\\*\\pnseclvl5\\pndec\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}"
      u"{\\*\\pnseclvl6\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}"
      u"{\\*\\pnseclvl7\\pnlcrm\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}"
      u"{\\*\\pnseclvl8\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}"
      u"{\\*\\pnseclvl9\\pnlcrm\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}";
  std::u16string out = kPreamble;
  const std::uint16_t columns = target_count(d);
  if (!r || !columns) return out + u" \\pard \\par }";
  bool firstLine = true;
  for_each_line(r, d, count, grouped, [&](std::int32_t first, std::int32_t end) {
    if (!firstLine) out += u' ';
    out += u"\\trowd \\trgaph108\\trleft-108 ";
    for (std::uint16_t k = 0; k < columns; ++k) {
      // The right edge of column k, in RTF's twips: 1157 for the first, 2657 for the second, 4157
      // for the third. Each row repeats its own edges, as RTF rows carry no shared table
      // definition.
      const std::string cell = " \\cellx" + std::to_string(1157 + 1500 * k);
      out.append(cell.begin(), cell.end());
    }
    // The first row resets the character formatting and sets font and size; later rows rely on
    // these still being in force.
    out += firstLine ? u" \\pard\\plain \\intbl \\f4\\fs20 " : u" \\pard \\intbl ";
    line_values(r, d, first, end, [&](std::uint16_t, RPAttrValue* item) {
      out += rtf_text(value_text(r, item, false));
      out += u"\\cell ";
    });
    out += u"\\pard \\intbl \\row";
    firstLine = false;
  });
  return out + u" \\pard \\par }";
}

// Returns a block the caller must free, or null if it can't be allocated. The text is converted to
// the code page and ends in a zero byte, as CF_TEXT readers expect.
void* rpOleGlobalText(const std::u16string& text) {
  const auto units = static_cast<std::int32_t>(text.size());
  std::string converted;
  // The first call measures and the second fills. A negative length means the text can't be
  // converted as a whole, and then everything beyond 7-bit becomes "?". Text from rpOleBuildRtf is
  // already 7-bit, so it loses nothing.
  const std::int32_t n = kvstg_strtoansi_with_zero(nullptr, text.data(), units);
  if (n >= 0) {
    converted.resize(static_cast<std::size_t>(n));
    kvstg_strtoansi_with_zero(converted.data(), text.data(), units);
  } else {
    // A character the code page lacks becomes "?".
    for (char16_t c : text) converted += c < 0x80 ? static_cast<char>(c) : '?';
  }
  constexpr std::uint32_t kFlags = 0x2042;  // movable, zero-filled, shareable
  // One byte is added for the terminator, and the block is at least 4000 bytes: 10 characters need
  // 11 but get 4000, the rest staying zero.
  kvp::HGLOBAL block = kvp::gmem::global_alloc(kFlags, std::max<std::size_t>(converted.size() + 1, 4000));
  if (!block) return nullptr;
  if (void* p = kvp::gmem::global_lock(block)) {
    std::memcpy(p, converted.data(), converted.size());
    static_cast<char*>(p)[converted.size()] = 0;
    kvp::gmem::global_unlock(block);
  }
  return block;
}

// Takes over the caller's reference on data and releases it on every path, including the early
// failures. The result is 0 on success, and count must not exceed the rows of the primary buffer.
std::int32_t RPOleGob::TransferData(RPInstance* r, void* control, std::int32_t count, kvp::IDataObject* data) {
  RPOleDef* d = Def();
  if (!data) return RP_OLE_TRANSFER_FAILED;
  if (!d || !r || !r->dataTable || !r->dataTable->primaryBuffer) {
    data->Release();
    return RP_OLE_TRANSFER_FAILED;
  }
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  // Rows are merged into one line per group only if some target aggregates; a group-by list alone
  // still sends a line per row. This is decided before AggregateScope swaps the target list.
  const bool grouped = d->groupBy && has_aggregate(d);
  if (grouped && count > 1) {
    RPOleSortContext sort{r, d};
    auto** rows = reinterpret_cast<void**>(b->rows);
    // Sorts the buffer's row pointers in place, so the new order remains after the transfer.
    // for_each_line needs it to find equal rows side by side.
    if (count > kHugeSort) sh_hugeheapsort_param(&sort, rows, count, rpOleSortCmp);
    else sh_heapsort_param(&sort, rows, count, rpOleSortCmp);
  }
  // Lives until the function returns, so the fresh target list serves all the builders below and
  // the report's own is restored on each exit.
  AggregateScope aggregates(r, d);
  kvp::IOleObject* ole = nullptr;
  bool ran = false;
  std::int32_t result = 0;
  kvp::HGLOBAL block = nullptr;
  // The way out for every return below. It closes the server only if this call started it, leaving
  // one that was already running open, and it reads ole, block and result as they stand at that
  // moment.
  auto finish = [&]() {
    if (ole) {
      if (ran) ole->Close(0);
      ole->Release();
    }
    data->Release();
    if (block) kvp::gmem::global_free(block);
    return result;
  };
  void* face = nullptr;
  if (kvp::FAILED(data->QueryInterface(kvp::IID_IOleObject, &face)) || !face) {
    result = RP_OLE_TRANSFER_FAILED;
    return finish();
  }
  ole = static_cast<kvp::IOleObject*>(face);
  if (!kvp::ole::ole_is_running(ole)) {
    RPCursor wait;
    ran = kvp::SUCCEEDED(kvp::ole::ole_run(ole));
  }
  char16_t* typeName = nullptr;
  if (kvp::FAILED(ole->GetUserType(1, &typeName))) {
    result = RP_OLE_TRANSFER_FAILED;
    return finish();
  }
  // The name is cut to 256 characters and copied, so the server's string can be freed straight
  // away.
  std::u16string userType = typeName ? std::u16string(typeName).substr(0, 256) : std::u16string();
  if (typeName) kvp::com::co_task_mem_free(typeName);
  Server server = Server::Text;
  bool header = false;
  void* query = nullptr;
  if (kvp::SUCCEEDED(ole->QueryInterface(IID_IRPOleHeaderQuery, &query)) && query) {
    auto* q = static_cast<IRPOleHeaderQuery*>(query);
    // Starts at 0, so a server that leaves it untouched gets no header. An object that answers
    // this interface receives text, and its class is not looked at.
    std::int32_t wants = 0;
    q->WantsHeader(&wants);
    q->Release();
    header = wants != 0;
  } else {
    kvp::CLSID clsid{};
    std::u16string progId;
    const bool haveClass = kvp::SUCCEEDED(ole->GetUserClassID(&clsid));
    if (haveClass) kvp::com::prog_id_from_clsid(clsid, &progId);
    if (starts_case_free(userType, u"Microsoft Graph")) {
      server = Server::Graph;
    } else if (starts_case_free(progId, u"Excel.Sheet") || same_case_free(userType, u"Microsoft Excel 5.0 Worksheet") ||
               same_case_free(userType, u"Microsoft Excel Worksheet") ||
               same_case_free(userType, u"Microsoft Excel Macrosheet") ||
               same_case_free(userType, u"Microsoft Excel 5.0 Macrosheet")) {
      // The user type alone can match without a class ID, but the choice between the two sheet
      // servers depends on that ID, so the transfer can't go on without it.
      if (!haveClass) {
        result = RP_OLE_TRANSFER_FAILED;
        return finish();
      }
      server = clsid == CLSID_Worksheet ? Server::Sheet : Server::OtherSheet;
    } else if (starts_case_free(progId, u"Word.Document") || same_case_free(userType, u"Microsoft Word 6.0 Document") ||
               same_case_free(userType, u"Microsoft Word Document")) {
      server = Server::Rtf;
    }
  }
  if (server == Server::Sheet) {
    if (kvp::FAILED(fill_sheet(r, d, ole, count))) result = RP_OLE_TRANSFER_FAILED;
    return finish();
  }
  // The range is primed before any data is sent, and a failure there ends the transfer. On success
  // the rows still go over as plain text below.
  if (server == Server::OtherSheet && kvp::FAILED(prime_range(d, ole, count))) {
    result = RP_OLE_TRANSFER_FAILED;
    return finish();
  }
  const std::u16string text = server == Server::Rtf ? rpOleBuildRtf(r, d, count, grouped)
                                                    : rpOleBuildText(r, d, count, grouped, header,
                                                                     server == Server::Graph);
  block = rpOleGlobalText(text);
  if (!block) {
    result = RP_OLE_TRANSFER_FAILED;
    return finish();
  }
  const std::uint32_t format = server == Server::Rtf ? kvp::clip::register_clipboard_format(u"Rich Text Format")
                                                     : kvp::CF_TEXT;
  kvp::FORMATETC fmt{static_cast<kvp::CLIPFORMAT>(format), nullptr, kvp::DVASPECT_CONTENT, -1, kvp::TYMED_HGLOBAL};
  kvp::STGMEDIUM medium{};
  medium.tymed = kvp::TYMED_HGLOBAL;
  medium.hGlobal = block;
  medium.pUnkForRelease = nullptr;
  // The last argument 0 leaves ownership of the block here, so finish frees it whether or not the
  // object took the data.
  if (kvp::FAILED(data->SetData(&fmt, &medium, 0))) {
    result = RP_OLE_TRANSFER_FAILED;
    return finish();
  }
  ole->Update();
  // Comes after Update, so what is saved includes the rows just handed over; the other servers get
  // no save from this function.
  if (server == Server::Rtf) rpOleLayer().SaveSameStorage(control, 0);
  return finish();
}
