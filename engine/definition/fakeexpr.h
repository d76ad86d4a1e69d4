#pragma once
// A recording stand-in for the expression engine, for tests. It installs
// itself while it lives.
//
// Compiles: with the value form, "constant" or "constant<tab>expression";
// without it (and for kinds 175 and 182) the whole text is an expression.
// Constants are read by kind: 34 yes/true/1, 35 and 36 numbers (36 as an
// integer), 37, 38, 42, 43 texts, 39 to 41 dates and times, 299 decimals.
// An expression becomes one tree node; kind 175 makes kind 35 for a numeric
// expression and 37 otherwise. Every value and tree node made and freed is
// counted.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rprecords.h"

// The fake's expression environment: where its nodes are allocated.
struct RPExprCompileContext {
  kvstg_context* storage;
  kvstg_pool* pool;
  std::uint16_t columnCount;   // from CreateContext and SetColumnCount
  RPArgumentList* arguments;
  shhash* names;
  std::uint8_t lastType;       // of the last compile: 2 for numbers, 3 dates, 5 times, 10 decimals, else 1
  std::int32_t lastWidth;      // 8 for numbers, the text length otherwise
};

class FakeExprEngine : public RPExprEngine {
 public:
  struct Call {
    std::u16string text;
    std::int16_t kind;
    std::int16_t valueForm;
  };

  FakeExprEngine();
  ~FakeExprEngine() override;

  RPAttrValue* Compile(RPExprCompileContext* env, const char16_t* text, std::int16_t kind, std::int16_t valueForm,
                       char16_t* errorRecord) override;
  RPAttrValue* NewNode(RPExprCompileContext* env, std::int16_t kind, const char16_t* text) override;
  void Free(RPInstance* instance, RPAttrValue* node) override;
  std::uint32_t NodeSize(const RPAttrValue* node) override;
  char16_t* GenObjectName(RPInstance* instance, RPObjectDef* definition, std::uint32_t* counter) override;
  char16_t* SqlSetWhere(RPInstance* instance, const char16_t* select) override;
  char16_t* SqlSetOrderBy(RPInstance* instance, const char16_t* select) override;
  RPExprCompileContext* CreateContext(RPInstance* instance, RPDataTable* table, RPArgumentList* arguments) override;
  void FreeContext(RPInstance* instance, RPExprCompileContext* env) override;
  void SetColumnCount(RPExprCompileContext* env, std::uint16_t count) override;
  void SetNameTable(RPExprCompileContext* env, shhash* names) override;
  void LastResult(RPExprCompileContext* env, std::uint8_t* dataType, std::int32_t* width) override;

  std::int32_t live() const { return made - freed; }

  // Failing on demand: every compile, or the texts listed.
  bool failAll = false;
  std::set<std::u16string> failing;
  const char16_t* errorText = u"Expression is not valid.";
  // Appended by the SQL rewrites; a rewrite answers none when its suffix is
  // "!fail".
  std::u16string whereSuffix = u" /*where*/";
  std::u16string orderSuffix = u" /*order*/";

  std::int32_t made = 0;
  std::int32_t freed = 0;
  std::vector<Call> compiles;
  std::vector<std::u16string> sqlCalls;  // "where:<text>" and "order:<text>"
  std::vector<std::uint32_t> nameCounters;  // the counter each name was made from
  std::int32_t contextsMade = 0;
  std::int32_t contextsFreed = 0;

 private:
  RPExprEngine* previous_;
  kvstg_context* storage_ = nullptr;  // of the last environment, for frees
  std::set<std::u16string> names_;
};
