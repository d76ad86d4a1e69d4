#pragma once
// Test support for the expression tests: ASCII conversions, time values and
// the evaluation of a compiled tree on one row of a test table.
#include <string>

#include "base/datetime/shtime.h"
#include "engine/data/table_fixture.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

namespace evaltest {

inline std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// The text with every character beyond ASCII as "?".
inline std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

constexpr double kNull = RP_NULL_NUMBER;

inline SHTime Stamp(int y, int mo, int d, int h, int mi, int s, int us = 0) {
  SHTime t{};
  shdtBuildTime(&t, y, mo, d, h, mi, s, us);
  return t;
}

inline RPExprContext Frame(TestTable& t, std::int32_t row) {
  return RPExprContext{t.r(), &t.table, row, RP_BUFFER_PRIMARY};
}

inline double NumberOn(TestTable& t, const RPExprNode* tree, std::int32_t row) {
  RPExprContext f = Frame(t, row);
  return rpEvalDouble(tree, &f);
}

// The text of the tree on the row, or "<none>".
inline std::string StringOn(TestTable& t, const RPExprNode* tree, std::int32_t row) {
  RPExprContext f = Frame(t, row);
  RPExprString* s = rpEvalString(tree, &f);
  if (!s) return "<none>";
  std::string out = Ascii(s->text);
  rpExprStringRelease(t.r(), s);
  return out;
}

}  // namespace evaltest
