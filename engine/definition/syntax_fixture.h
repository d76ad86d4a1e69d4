#pragma once
// Test fixture: a report's storage, an instance record over an expression
// engine (the real one through RecordingExprEngine, or the recording stand-in
// that the syntax primitives' tests use), and compile and request contexts
// over a text.
#include <gtest/gtest.h>

#include <string>

#include "base/memory/kvstg.h"
#include "base/token/shtoken.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/rpsyntax.h"

template <typename Engine>
class SyntaxTestOver : public ::testing::Test {
 protected:
  void SetUp() override {
    storage = kvstg_begin(0);
    pool = kvstg_new_pool(storage);
    instance = RPInstance{};
    instance.storage = storage;
    env = rpExprCreateTableContext(&instance, nullptr, nullptr);
    ASSERT_NE(env, nullptr);
    instance.exprContext = env;
    ASSERT_TRUE(rpInitCompileContext(&ctx, storage, pool, nullptr, &instance, env));
    ResetRequest();
  }

  void TearDown() override {
    EndTokens();
    rpEndCompileContext(&ctx);
    rpEndCompileContext(&req.compile);
    rpExprFreeContext(&instance, env);
    kvstg_end(storage);
  }

  void ResetRequest() {
    rpEndCompileContext(&req.compile);
    req = RPRequestContext{};
    req.storage = storage;
    req.pool = pool;
    req.instance = &instance;
    req.receiving = &instance;
    req.exprContext = env;
    rpInitCompileContext(&req.compile, storage, pool, nullptr, &instance, env);
  }

  // Starts both contexts' tokenizers over the text.
  void Read(const std::u16string& text) {
    EndTokens();
    source = text;
    tokens = shtokenInit(storage, pool, source.c_str());
    ctx.tokenizer = tokens;
    req.tokenizer = tokens;
    req.compile.tokenizer = tokens;
  }

  void EndTokens() {
    if (tokens) shtokenEnd(tokens);
    tokens = nullptr;
  }

  bool AtEnd() { return shtokenCheck(tokens, SHTOKEN_END) != 0; }

  std::u16string Answer() const { return req.answer ? std::u16string(req.answer) : std::u16string(); }

  Engine engine;
  kvstg_context* storage = nullptr;
  kvstg_pool* pool = nullptr;
  RPExprCompileContext* env = nullptr;
  RPInstance instance{};
  RPCompileContext ctx{};
  RPRequestContext req{};
  std::u16string source;
  sh_tokenizer* tokens = nullptr;
};

// Lets gtest print UTF-16 texts in failure messages.
inline std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}
