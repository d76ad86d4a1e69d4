// Report definition syntax: a definition that compiles writes its syntax
// back, that text compiles again, and it writes the same; its compiled
// binary form loads and writes the same syntax too (naming the update table
// that the binary form gives update methods without one).
#include <cstdint>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/binary/rpbin.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Compiled {
  RPInstance* r = nullptr;
  explicit Compiled(const std::u16string& text) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(text.c_str(), error, nullptr, 0);
  }
  ~Compiled() {
    if (!r) return;
    delete r->report;
    rpDestroyTableBuffers(r);
    kvstg_end(r->storage);
  }
};

std::u16string write_back(RPInstance* r) {
  if (!r || !r->report) return u"";
  kvstg_pool* pool = kvstg_new_pool(r->storage);
  RPRequestContext req{};
  req.storage = r->storage;
  req.pool = pool;
  req.instance = req.receiving = r;
  req.exprContext = r->exprContext;
  r->report->WriteSyntax(&req);
  std::u16string out = req.answer ? std::u16string(req.answer, req.answerLength) : u"";
  if (req.answer) kvstg_fee(r->storage, req.answer);
  kvstg_free_pool(r->storage, pool);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Fuzzed definitions name web services: no proxy is generated, which
  // would read their description locations, files and addresses alike.
  static const RPWebServiceProxyStep kept = rpSetWebServiceProxyStep([](RPCompileContext*) {});
  (void)kept;
  kvfuzz::answer_boxes();
  const Compiled first(kvfuzz::text_of(data, size));
  if (!first.r) return 0;
  const std::u16string written = write_back(first.r);
  const Compiled second(written);
  if (!second.r) kvfuzz::broken("the written syntax of a compiled definition does not compile");
  if (write_back(second.r) != written) kvfuzz::broken("the written syntax changes when compiled and written again");
  const std::vector<std::uint8_t> image = rpBinSaveToImage(first.r);
  if (image.empty()) kvfuzz::broken("a compiled definition does not save");
  RPInstance* loaded = rpBinLoadFromImage(image.data(), image.size());
  if (!loaded) kvfuzz::broken("the saved image of a compiled definition does not load");
  // Update methods without an update table are stored, and load, under
  // the table name "Stored Procedure": the loaded syntax names it.
  std::u16string expected = written;
  if (RPDataTable* t = first.r->dataTable; t && t->methods && !t->updateTable) {
    static char16_t stored[] = u"Stored Procedure";
    t->updateTable = stored;
    expected = write_back(first.r);
    t->updateTable = nullptr;
  }
  const bool same = write_back(loaded) == expected;
  rpBinFreeInstance(loaded);
  if (!same) kvfuzz::broken("a compiled definition loaded from its image writes another syntax");
  return 0;
}
