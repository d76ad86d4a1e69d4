// The engine library exports the generator, and what it generates compiles
// with the library's own compiler.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/definition/rpobject.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

using CompileFn = RPInstance* (*)(const char16_t*, char16_t*, ob_this*, std::int32_t);
using GenerateFn = decltype(&rpSyntaxFromDesc);

TEST(EngineLibrary, ExportsTheGeneratorWhoseTextCompiles) {
  void* library = dlopen(KVPANE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto generate = reinterpret_cast<GenerateFn>(dlsym(library, "rpSyntaxFromDesc"));
  auto compile = reinterpret_cast<CompileFn>(dlsym(library, "rpCompile"));
  ASSERT_NE(generate, nullptr);
  ASSERT_NE(compile, nullptr);
  std::vector<unsigned char> block(sizeof(RPSyntaxDesc) + sizeof(RPSyntaxDescColumn), 0);
  auto* d = reinterpret_cast<RPSyntaxDesc*>(block.data());
  d->columnCount = 2;
  const std::u16string a = u"orders.id", b = u"orders.name";
  std::copy(a.begin(), a.end(), d->columns[0].dbName);
  d->columns[0].type = 2;
  d->columns[0].key = 1;
  std::copy(b.begin(), b.end(), d->columns[1].dbName);
  d->columns[1].length = 30;
  kvstg_context* storage = kvstg_begin(0);
  char16_t error[256] = {};
  char16_t* text = generate(storage, nullptr, d, u"SELECT id, name FROM orders", nullptr, u"style(type=grid)", error);
  ASSERT_NE(text, nullptr);
  // the whole generated text compiles, its closing htmltable statement too
  std::u16string syntax(text);
  ASSERT_NE(syntax.find(u"\r\nhtmltable("), std::u16string::npos);
  kvstg_fee(storage, text);
  kvstg_end(storage);
  RPInstance* r = compile(syntax.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << std::string(error, error + 60).c_str();
  delete reinterpret_cast<RPObject*>(r->report);
  kvstg_end(r->storage);
  // every style's report compiles too
  for (const char16_t* style :
       {u"style(type=tabular)", u"style(type=grid)", u"style(type=query)", u"style(type=form)", u"style(type=label)",
        u"style(type=graph)", u"style(type=crosstab) crosstab(numrows=2 numvalues=1 computations=\"count\")",
        u"style(type=group) group(1)", u"style(type=nested)", u"style(type=ole)", u"style(type=richtext)",
        u"style(type=tree) group(1)", u"style(type=gridtree) group(1)"}) {
    const std::string name(style, style + std::char_traits<char16_t>::length(style));
    storage = kvstg_begin(0);
    text = generate(storage, nullptr, d, u"SELECT id, name FROM orders", nullptr, style, error);
    ASSERT_NE(text, nullptr) << name;
    syntax = text;
    kvstg_fee(storage, text);
    kvstg_end(storage);
    r = compile(syntax.c_str(), error, nullptr, 0);
    ASSERT_NE(r, nullptr) << name << ": " << std::string(error, error + 60).c_str();
    delete reinterpret_cast<RPObject*>(r->report);
    kvstg_end(r->storage);
  }
  // the SELECT road, the default arguments and the crosstab entry points
  for (const char* name : {"rpSyntaxFromSQL", "rpDefaultArgs", "rpDefaultArgsFree", "rpCrosstabDef",
                           "rpCrosstabDefDynamic", "rpCrosstabSortCmp", "rpDeleteCrosstabSourceList"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  dlclose(library);
}

}  // namespace
