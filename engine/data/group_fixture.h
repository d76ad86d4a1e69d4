#pragma once
// Test fixture for groups and aggregates: a test table with named columns,
// group levels whose keys are compiled by the expression engine, and
// expressions compiled and registered in the report's aggregate lists.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/rpgroup.h"
#include "engine/data/table_fixture.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

struct NamedColumn {
  const char16_t* name;
  std::uint8_t type;
};

class GroupTable {
 public:
  // Columns by name and type; `levels` group levels without keys yet. Rows
  // are added after the levels are made, so that they carry a result slot
  // per level.
  GroupTable(std::initializer_list<NamedColumn> columns, int levels = 0)
      : t(make_columns(columns)) {
    for (const NamedColumn& c : columns) names.emplace_back(c.name);
    for (std::size_t k = 0; k < names.size(); ++k) t.cols[k + 1].name = names[k].data();
    RPGroupDef* previous = nullptr;
    for (int l = 0; l < levels; ++l) {
      const std::size_t size = sizeof(RPGroupDef) + 4 * sizeof(RPAttrValue*);
      auto* g = static_cast<RPGroupDef*>(kvstg_alc(t.context, static_cast<std::uint32_t>(size), nullptr));
      std::memset(static_cast<void*>(g), 0, size);
      g->level = static_cast<std::int16_t>(l);
      g->prev = previous;
      if (previous) previous->next = g; else t.instance.groups = g;
      previous = g;
      defs.push_back(g);
    }
    env = rpExprCreateContext(r());
  }

  RPInstance* r() { return &t.instance; }
  RPDataBuffer* primary() { return t.primary(); }

  // A key of a level (0-based), compiled as an attribute value of the kind.
  void By(int level, const char16_t* text, std::int16_t kind) {
    RPGroupDef* g = defs[static_cast<std::size_t>(level)];
    g->by[g->byCount++] = Compile(text, kind);
  }
  // The level's sort list: expressions with their descending flags.
  void Sort(int level, std::initializer_list<std::pair<const char16_t*, bool>> keys) {
    auto* list = static_cast<RPGroupSortList*>(kvstg_alc(t.context, sizeof(RPGroupSortList), nullptr));
    list->count = static_cast<std::uint16_t>(keys.size());
    list->entries = static_cast<RPGroupSortEntry*>(
        kvstg_alc(t.context, static_cast<std::uint32_t>(sizeof(RPGroupSortEntry) * keys.size()), nullptr));
    std::size_t i = 0;
    for (const auto& k : keys) {
      RPAttrValue* v = Compile(k.first, 35);
      rpExprRebind(r(), &v->expr);
      list->entries[i++] = RPGroupSortEntry{v, k.second ? 1u : 0u};
    }
    defs[static_cast<std::size_t>(level)]->sort = list;
  }

  RPAttrValue* Compile(const char16_t* text, std::int16_t kind = 175) {
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    RPAttrValue* v = rpExprCompile(env, text, kind, 0, error);
    EXPECT_NE(v, nullptr) << std::string(text, text + std::char_traits<char16_t>::length(text));
    return v;
  }
  // A compiled expression whose aggregates are registered in the report's
  // lists.
  RPAttrValue* Aggregate(const char16_t* text) {
    RPAttrValue* v = Compile(text);
    if (v) rpExprRebind(r(), &v->expr);
    return v;
  }

  // Row values: a number, text or decimal per column, or none for null.
  void* Num(std::optional<double> v) { return v ? t.Value(*v) : nullptr; }
  void* Str(const char16_t* s) { return s ? t.Text(s) : nullptr; }
  void* Dec(const char16_t* s) {
    if (!s) return nullptr;
    SHDEC d{};
    shAsciiToDec(&d, s);
    return t.Value(d);
  }
  std::int32_t Add(std::initializer_list<void*> values) { return t.AddRow(values); }

  RPExprContext Frame(std::int32_t row) { return RPExprContext{r(), &t.table, row, RP_BUFFER_PRIMARY}; }
  double Number(const RPAttrValue* v, std::int32_t row) {
    const RPExprContext f = Frame(row);
    return rpEvalDouble(v->expr, &f);
  }
  std::optional<std::u16string> Text(const RPAttrValue* v, std::int32_t row) {
    const RPExprContext f = Frame(row);
    RPExprString* s = rpEvalString(v->expr, &f);
    if (!s) return std::nullopt;
    std::u16string out(s->text);
    rpExprStringRelease(r(), s);
    return out;
  }
  std::optional<std::u16string> Decimal(const RPAttrValue* v, std::int32_t row) {
    const RPExprContext f = Frame(row);
    SHDEC d{};
    rpEvalDecimal(v->expr, &f, &d);
    if (rpIsNullDecimal(d)) return std::nullopt;
    char16_t text[SHDEC_TEXT_SIZE] = {};
    shDecToAscii(text, &d);
    return std::u16string(text);
  }

  // The group-break record of a row.
  const RPGroupBreak* Break(std::int32_t row) { return rpRowGroupBreak(rpOwnRowSlot(&t.table, primary()->rows[row])); }
  // The level index starting (or ending) at each row, -1 for none.
  std::vector<int> Starts() {
    std::vector<int> out;
    for (std::int32_t i = 0; i < primary()->rowCount; ++i) {
      const RPGroupBreak* b = Break(i);
      out.push_back(b && b->starting ? b->starting->level : -1);
    }
    return out;
  }
  std::vector<int> Ends() {
    std::vector<int> out;
    for (std::int32_t i = 0; i < primary()->rowCount; ++i) {
      const RPGroupBreak* b = Break(i);
      out.push_back(b && b->ending ? b->ending->level : -1);
    }
    return out;
  }
  // The value of a number column in each row, in row order.
  std::vector<double> Column(std::int32_t column) {
    std::vector<double> out;
    for (std::int32_t i = 0; i < primary()->rowCount; ++i) {
      const auto* v = static_cast<const double*>(rpRowItems(primary()->rows[i])[column]);
      out.push_back(v ? *v : -1);
    }
    return out;
  }

  TestTable t;
  std::vector<std::u16string> names;
  std::vector<RPGroupDef*> defs;
  RPExprCompileContext* env = nullptr;

 private:
  static std::vector<TestColumn> make_columns(std::initializer_list<NamedColumn> columns) {
    std::vector<TestColumn> made;
    for (const NamedColumn& c : columns) made.push_back(TestColumn{c.type});
    return made;
  }
};
