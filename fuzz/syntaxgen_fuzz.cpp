// A style option string over a description of three columns, and the same
// bytes as a statement whose argument references get default values: the
// first byte chooses which. The option string is the bytes themselves, or
// a well-formed one that the bytes choose (a style, group columns of the
// description, rows per detail and a title of any text but a tab), whose
// report compiles: the bytes' own options may carry values that the
// generator hands on unchecked (a unit code, a processing code, a group
// column the description does not have), which the compiler refuses.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/styles/rptree.h"
#include "engine/styles/syntaxgen/rpdefaultargs.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "fuzz/fuzz_support.h"

namespace {

kvp::HDC no_dc() { return nullptr; }

struct Description {
  std::vector<unsigned char> block = std::vector<unsigned char>(sizeof(RPSyntaxDesc) + 2 * sizeof(RPSyntaxDescColumn));
  Description() {
    auto* d = reinterpret_cast<RPSyntaxDesc*>(block.data());
    const char16_t* names[] = {u"emp.id", u"name", u"amount"};
    const std::uint8_t types[] = {12, 1, 10};
    d->columnCount = 3;
    for (int i = 0; i < 3; ++i) {
      std::memcpy(d->columns[i].dbName, names[i], std::char_traits<char16_t>::length(names[i]) * 2);
      d->columns[i].type = types[i];
      d->columns[i].length = 10;
    }
  }
};

struct Arguments {
  std::vector<unsigned char> block = std::vector<unsigned char>(sizeof(RPSyntaxArgList) + sizeof(RPSyntaxArg));
  Arguments() {
    auto* a = reinterpret_cast<RPSyntaxArgList*>(block.data());
    a->count = a->used = 2;
    const char16_t* names[] = {u"id", u"who"};
    const std::int16_t types[] = {1, 3};
    for (int i = 0; i < 2; ++i) {
      unsigned char* e = reinterpret_cast<unsigned char*>(a->entries) + i * sizeof(RPSyntaxArg);
      std::memcpy(e + offsetof(RPSyntaxArg, name), names[i], std::char_traits<char16_t>::length(names[i]) * 2);
      std::memcpy(e + offsetof(RPSyntaxArg, type), &types[i], 2);
    }
  }
};

// The options that the bytes choose: the style, the group columns, the rows
// per detail, and the rest as the title.
std::u16string well_formed_options(const std::uint8_t* data, std::size_t size) {
  static const char16_t* const kStyles[] = {
      u"tabular", u"grid", u"spreadsheet", u"query", u"form", u"label", u"graph", u"group", u"nested", u"ole",
      u"tree", u"gridtree", u"crosstab"};
  const std::uint8_t style = size > 0 ? data[0] : 0, groups = size > 1 ? data[1] : 0, flags = size > 2 ? data[2] : 0;
  const char16_t* name = kStyles[style % std::size(kStyles)];
  std::u16string options = u"style(type=" + std::u16string(name) + u")";
  if (std::u16string(name) == u"crosstab") options += u" crosstab(numrows=2 numvalues=1 computations=\"sum\")";
  std::u16string group;
  for (int k = 0; k < 3; ++k) {
    const int column = (groups >> (2 * k)) & 3;
    if (column) group += u" " + std::u16string(1, static_cast<char16_t>(u'0' + column));
  }
  if (flags & 1) group += u" newpage";
  if (flags & 2) group += u" resetpagecount";
  if (!group.empty()) options += u" group(" + group + u")";
  if (flags & 12) {
    options += u" rowpane(rows_per_detail=" + std::u16string(1, static_cast<char16_t>(u'0' + (flags >> 2 & 3))) + u")";
  }
  if (size > 3) {
    std::u16string title;
    // A tab in a quoted value parts a constant from its expression, in the
    // title of a generated report too: the title holds none.
    for (char16_t c : kvfuzz::text_of(data + 3, size - 3)) {
      if (c == u'"') title += u'"';
      if (c == u'~') title += u'~';
      title += c == u'\t' ? u' ' : c;
    }
    options += u" title(\"" + title + u"\")";
  }
  return options;
}

// The first "units=" of the options, wherever it stands, sets the unit code
// by the digit after it; a title may hold one that names no unit code.
bool names_a_unit_code(const std::u16string& options) {
  const std::size_t at = options.find(u"units=");
  return at == std::u16string::npos || at + 6 >= options.size() || options[at + 6] < u'4' || options[at + 6] > u'9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kvfuzz::answer_boxes();
  // Tree reports compile with the tree style's statement; the rich-text
  // control is not loaded.
  static const bool screen = (rpSynSetScreenDC(no_dc), rpInstallTreeStyle(),
                              rpSynSetRichTextLibrary({[]() -> void* { return nullptr; }, [](void*) {}}), true);
  (void)screen;
  static Description description;
  static Arguments arguments;
  const std::u16string text = kvfuzz::text_of(data + 1, size - 1);
  kvstg_context* storage = kvstg_begin(0);
  if (data[0] & 1) {
    std::int16_t status = 0;
    char16_t* out = rpDefaultArgs(storage, text.c_str(), nullptr,
                                  reinterpret_cast<const RPSyntaxArgList*>(arguments.block.data()), &status);
    if (out) {
      if (status < -1 || status > 1) kvfuzz::broken("the status names no argument");
      rpDefaultArgsFree(storage, out);
    } else if (status != -2) {
      kvfuzz::broken("a refused text has another status");
    }
  } else {
    const bool wellFormed = (data[0] & 2) != 0;
    const std::u16string options = wellFormed ? well_formed_options(data + 1, size - 1) : text;
    char16_t error[256];
    std::memset(error, 0xFF, sizeof error);
    char16_t* out = rpSyntaxFromDesc(storage, nullptr, reinterpret_cast<RPSyntaxDesc*>(description.block.data()),
                                     u"SELECT id, name, amount FROM emp", nullptr, options.c_str(), error);
    std::size_t n = 0;
    while (n < 256 && error[n]) ++n;
    if (n == 256) kvfuzz::broken("the error buffer is not terminated");
    if (out) {
      const std::u16string generated(out);
      kvstg_fee(storage, out);
      if (wellFormed && names_a_unit_code(options)) {
        char16_t message[RP_EXPR_ERROR_SIZE + 8] = {};
        RPInstance* r = rpCompile(generated.c_str(), message, nullptr, 0);
        if (!r) kvfuzz::broken("the report generated with well-formed options does not compile");
        delete r->report;
        rpDestroyTableBuffers(r);
        kvstg_end(r->storage);
      }
    }
  }
  kvstg_end(storage);
  return 0;
}
