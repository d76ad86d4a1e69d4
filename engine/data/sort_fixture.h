#pragma once
// Test fixture: a named data table over the real expression engine (its
// compile and data sides recorded on the way), with rows added by value and
// read back by column.
#include <gtest/gtest.h>

#include <cfloat>
#include <optional>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/data/recorddataexpr.h"
#include "engine/data/table_fixture.h"
#include "engine/definition/recordexpr.h"

struct NamedColumn {
  const char16_t* name;
  std::uint8_t type;
};

class RowTable : public TestTable {
 public:
  RowTable(std::initializer_list<TestColumn> types, std::initializer_list<const char16_t*> names,
           std::int16_t storage = RP_STORAGE_MEMORY)
      : TestTable(types, storage) {
    // The expression context lower-cases the names in place: they live in
    // the table's storage.
    std::size_t i = 1;
    for (const char16_t* n : names) cols[i++].name = kvstg_strdup(context, n, nullptr);
    ResetContext();
  }

  // A new compile context over the columns as they are now.
  void ResetContext() {
    if (env) rpExprFreeContext(&instance, env);
    env = rpExprCreateTableContext(&instance, &table, nullptr);
    instance.exprContext = env;
  }

  // nullopt stores null.
  std::int32_t Add(std::optional<double> number, std::optional<std::u16string> text) {
    return AddRow({number ? Value(*number) : nullptr, text ? Text(*text) : nullptr});
  }

  // The items of a column of the primary buffer, "~" for null.
  std::vector<std::u16string> Texts(std::int16_t column, std::int32_t buffer = RP_BUFFER_PRIMARY) {
    std::vector<std::u16string> out;
    RPDataBuffer* b = table.BufferById(buffer);
    for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
      void* v = b->GetItem(i, column);
      out.push_back(v ? std::u16string(static_cast<char16_t*>(v)) : u"~");
      b->FreeItemCopy(i, column, v);
    }
    return out;
  }
  std::vector<double> Numbers(std::int16_t column, std::int32_t buffer = RP_BUFFER_PRIMARY) {
    std::vector<double> out;
    RPDataBuffer* b = table.BufferById(buffer);
    for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
      void* v = b->GetItem(i, column);
      out.push_back(v ? *static_cast<double*>(v) : DBL_MAX);
      b->FreeItemCopy(i, column, v);
    }
    return out;
  }

  RPExprCompileContext* env = nullptr;
};

inline std::string Narrow16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}
