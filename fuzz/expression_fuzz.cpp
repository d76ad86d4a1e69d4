// Expression text over a table of four columns (number, text, date, decimal):
// the first byte chooses the expected kind and the value form. A text that
// compiles is evaluated as well, on the table's one row and on no row.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpeval.h"
#include "fuzz/fuzz_support.h"

namespace {

// The compiled table, kept for the whole run and freed at its end.
struct Table {
  RPInstance* r = nullptr;
  const void* reportTable = nullptr;
  Table() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(
        u"release 12;\ntable(column=(type=number name=n dbname=\"t.n\") column=(type=char(20) name=s dbname=\"t.s\")"
        u" column=(type=date name=d dbname=\"t.d\") column=(type=decimal(2) name=m dbname=\"t.m\"))",
        error, nullptr, 0);
    // The report object lives in the engine's heap, which the leak checker
    // does not read: the table object it holds is named here as well, so
    // that a leak check between inputs does not count it lost.
    reportTable = r && r->report ? r->report->table : nullptr;
    if (r && r->dataTable && r->dataTable->primaryBuffer) AddRow();
  }
  // One row whose columns hold values: a leap day, a text with a blank, a
  // negative number and a decimal.
  void AddRow() {
    RPDataBuffer* b = r->dataTable->primaryBuffer;
    const auto block = [&](const void* v, std::uint32_t size) {
      void* p = kvstg_alc(r->storage, size, nullptr);
      if (p) std::memcpy(p, v, size);
      return p;
    };
    const double n = -12.5;
    const char16_t s[] = u"ab c";
    SHTime d{};
    shdtBuildTime(&d, 2024, 2, 29, 0, 0, 0, 0);
    d.hour = SHTIME_NO_TIME;
    SHDEC m{};
    shAsciiToDec(&m, u"1234.56");
    b->PutItem(0, 1, block(&n, sizeof n));
    b->PutItem(0, 2, block(s, sizeof s));
    b->PutItem(0, 3, block(&d, sizeof d));
    b->PutItem(0, 4, block(&m, sizeof m));
  }
  ~Table() {
    if (!r) return;
    delete r->report;
    rpDestroyTableBuffers(r);
    kvstg_end(r->storage);
  }
};

RPInstance* report() {
  static Table table;
  return table.r;
}

bool names_profile(const std::u16string& text) {
  std::u16string lower(text);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return lower.find(u"profile") != std::u16string::npos;
}

// The compiled tree evaluated by its result type on the table's row and on
// no row, where every column is null: the functions meet the constants of
// the text, the row's values and nulls. A tree that may read a profile file
// is not evaluated, since its text can name any path.
void evaluate(RPInstance* r, const RPAttrValue* v, const std::u16string& text, std::int32_t row) {
  if (v->kind == RP_KIND_EXPRLIST || !v->expr || names_profile(text)) return;
  const RPExprContext f{r, r->dataTable, row, RP_BUFFER_PRIMARY};
  switch (rpExprResultType(v->expr)) {
    case RP_RESULT_STRING:
    case RP_RESULT_BITMAP: rpExprStringRelease(r, rpEvalString(v->expr, &f)); break;
    case RP_RESULT_NUMBER: (void)rpEvalDouble(v->expr, &f); break;
    case RP_RESULT_BOOLEAN: (void)rpEvalGeneric(v->expr, &f); break;
    case RP_RESULT_TIME:
    case RP_RESULT_DATE: {
      SHTime t;
      rpEvalDateTime(&t, v->expr, &f);
      break;
    }
    case RP_RESULT_DECIMAL: {
      SHDEC d;
      rpEvalDecimal(v->expr, &f, &d);
      break;
    }
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Fuzzed definitions name web services: no proxy is generated, which
  // would read their description locations, files and addresses alike.
  static const RPWebServiceProxyStep kept = rpSetWebServiceProxyStep([](RPCompileContext*) {});
  (void)kept;
  static const std::int16_t kinds[] = {RP_KIND_ANYTYPE, RP_KIND_YESNO,    RP_KIND_NUMBER, RP_KIND_NUMATTR,
                                       RP_KIND_TEXT,    RP_KIND_FORMAT,   RP_KIND_DATE,   RP_KIND_DATETIME,
                                       RP_KIND_POINTER, RP_KIND_EXPRLIST, RP_KIND_DECIMAL, RP_KIND_TIME};
  if (size < 1) return 0;
  kvfuzz::answer_boxes();
  RPInstance* r = report();
  if (!r || !r->exprContext) kvfuzz::broken("the fixed table definition does not compile");
  const std::int16_t kind = kinds[(data[0] & 0x7F) % (sizeof kinds / sizeof kinds[0])];
  const std::int16_t valueForm = data[0] & 0x80 ? 1 : 0;
  const std::u16string text = kvfuzz::text_of(data + 1, size - 1);
  char16_t error[RP_EXPR_ERROR_SIZE];
  RPAttrValue* v = rpExprCompile(r->exprContext, text.c_str(), kind, valueForm, error);
  if (!v) {
    std::size_t n = 0;
    while (n < RP_EXPR_ERROR_SIZE && error[n]) ++n;
    if (n == RP_EXPR_ERROR_SIZE) kvfuzz::broken("the error record is not terminated");
    return 0;
  }
  evaluate(r, v, text, 0);
  evaluate(r, v, text, -1);
  rpExprFree(r, v);
  return 0;
}
