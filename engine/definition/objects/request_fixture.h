#pragma once
// Test support for the object classes that needs no expression engine of
// its own: a request context with tokens over a compiled report.
#include <string>

#include "base/token/shtoken.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsyntax.h"
#include "engine/definition/table/rpdatatable.h"

namespace objtest {

// A Describe or Modify request over the instance, reading the given text.
// With ownBlocks its pool gives every block its own allocation, so that a
// late read of a freed value shows under ASan.
struct Req {
  RPInstance* r;
  std::u16string text;
  kvstg_pool* pool;
  sh_tokenizer* tokens;
  RPRequestContext req{};

  Req(RPInstance* instance, const std::u16string& source = u"", bool ownBlocks = false)
      : r(instance), text(source) {
    pool = ownBlocks ? kvstg_new_pool_nofast(r->storage) : kvstg_new_pool(r->storage);
    tokens = shtokenInit(r->storage, pool, text.c_str());
    req.storage = r->storage;
    req.pool = pool;
    req.tokenizer = tokens;
    req.instance = r;
    req.receiving = r;
    req.exprContext = r->exprContext;
    rpInitCompileContext(&req.compile, r->storage, pool, tokens, r, r->exprContext);
  }
  ~Req() {
    shtokenEnd(tokens);
    rpEndCompileContext(&req.compile);
    if (req.answer) kvstg_fee(r->storage, req.answer);
    kvstg_free_pool(r->storage, pool);
  }
  Req(const Req&) = delete;
  Req& operator=(const Req&) = delete;
  std::u16string Answer() const { return req.answer ? std::u16string(req.answer, req.answerLength) : u""; }
  RPCompileContext* Compile() { return &req.compile; }
};

// A report compiled from a text (its error text when it did not compile),
// freed with its storage; made ready for requests when asked.
struct CompiledReport {
  RPInstance* r = nullptr;
  std::u16string error;
  explicit CompiledReport(const std::u16string& text, bool prepare = false) {
    char16_t buffer[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(text.c_str(), buffer, nullptr, 0);
    if (!r) {
      error = buffer;
      return;
    }
    if (prepare) r->report->Prepare();
  }
  ~CompiledReport() {
    if (!r) return;
    delete r->report;
    rpDestroyTableBuffers(r);
    kvstg_end(r->storage);
  }
  CompiledReport(const CompiledReport&) = delete;
  CompiledReport& operator=(const CompiledReport&) = delete;
  explicit operator bool() const { return r != nullptr; }
  RPInstance* operator->() const { return r; }
};

}  // namespace objtest
