#pragma once
// Test support: records what the definition layer asks of the expression
// engine and hands every call on to the engine installed before it (the
// real one, when the test links it). It installs itself while it lives.
// Texts listed in `failing` are refused with `errorText`, for tests that
// need a failure no real expression gives.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/definition/exprengine.h"

class RecordingExprEngine : public RPExprEngine {
 public:
  struct Call {
    std::u16string text;
    std::int16_t kind;
    std::int16_t valueForm;
  };

  RecordingExprEngine() : real_(rpSetExprEngine(this)) {}
  ~RecordingExprEngine() override { rpSetExprEngine(real_); }
  RecordingExprEngine(const RecordingExprEngine&) = delete;
  RecordingExprEngine& operator=(const RecordingExprEngine&) = delete;

  RPExprEngine* real() const { return real_; }
  // Values made through this engine and not freed yet.
  std::int32_t live() const { return made - freed; }

  RPAttrValue* Compile(RPExprCompileContext* env, const char16_t* text, std::int16_t kind, std::int16_t valueForm,
                       char16_t* errorRecord) override {
    if (text) compiles.push_back(Call{text, kind, valueForm});
    if (text && failing.count(text)) {
      if (errorRecord) {
        std::u16string m = errorText;
        m.resize(std::min<std::size_t>(m.size(), RP_EXPR_ERROR_SIZE - 1));
        std::memcpy(errorRecord, m.c_str(), (m.size() + 1) * sizeof(char16_t));
      }
      return nullptr;
    }
    RPAttrValue* v = real_ ? real_->Compile(env, text, kind, valueForm, errorRecord) : nullptr;
    if (v) ++made;
    return v;
  }
  RPAttrValue* NewNode(RPExprCompileContext* env, std::int16_t kind, const char16_t* text) override {
    RPAttrValue* v = real_ ? real_->NewNode(env, kind, text) : nullptr;
    if (v) ++made;
    return v;
  }
  void Free(RPInstance* instance, RPAttrValue* node) override {
    if (node) ++freed;
    if (real_) real_->Free(instance, node);
  }
  std::uint32_t NodeSize(const RPAttrValue* node) override { return real_ ? real_->NodeSize(node) : 0; }
  char16_t* GenObjectName(RPInstance* instance, RPObjectDef* definition, std::uint32_t* counter) override {
    return real_ ? real_->GenObjectName(instance, definition, counter) : nullptr;
  }
  char16_t* SqlSetWhere(RPInstance* instance, const char16_t* select) override {
    sqlCalls.push_back(u"where:" + std::u16string(select ? select : u""));
    return real_ ? real_->SqlSetWhere(instance, select) : nullptr;
  }
  char16_t* SqlSetOrderBy(RPInstance* instance, const char16_t* select) override {
    sqlCalls.push_back(u"order:" + std::u16string(select ? select : u""));
    return real_ ? real_->SqlSetOrderBy(instance, select) : nullptr;
  }
  RPExprCompileContext* CreateContext(RPInstance* instance, RPDataTable* table, RPArgumentList* arguments) override {
    RPExprCompileContext* env = real_ ? real_->CreateContext(instance, table, arguments) : nullptr;
    if (env) ++contextsMade;
    return env;
  }
  void FreeContext(RPInstance* instance, RPExprCompileContext* env) override {
    if (env) ++contextsFreed;
    if (real_) real_->FreeContext(instance, env);
  }
  void SetColumnCount(RPExprCompileContext* env, std::uint16_t count) override {
    if (real_) real_->SetColumnCount(env, count);
  }
  void SetNameTable(RPExprCompileContext* env, shhash* names) override {
    if (real_) real_->SetNameTable(env, names);
  }
  shhash* NameTable(const RPExprCompileContext* env) override { return real_ ? real_->NameTable(env) : nullptr; }
  void LastResult(RPExprCompileContext* env, std::uint8_t* dataType, std::int32_t* width) override {
    if (real_) real_->LastResult(env, dataType, width);
  }
  char16_t* ValueText(RPInstance* instance, RPAttrValue* value) override {
    return real_ ? real_->ValueText(instance, value) : nullptr;
  }
  bool HasAggregates(const RPAttrValue* value) override { return real_ && real_->HasAggregates(value); }
  void JoinAggregates(RPInstance* instance, RPAttrValue* value) override {
    if (real_) real_->JoinAggregates(instance, value);
  }

  std::set<std::u16string> failing;
  const char16_t* errorText = u"Expression is not valid.";

  std::vector<Call> compiles;
  std::vector<std::u16string> sqlCalls;  // "where:<text>" and "order:<text>"
  std::int32_t made = 0;
  std::int32_t freed = 0;
  std::int32_t contextsMade = 0;
  std::int32_t contextsFreed = 0;

 private:
  RPExprEngine* real_;
};
