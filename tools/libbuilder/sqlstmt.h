#pragma once
// Compiled embedded-SQL statements in a constant pool: the 56-byte statement
// record with its text, host-variable position table, cursor or procedure
// name and INTO flag words, as the SQL opcodes name them by pool offset.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/libbuilder/conpool.h"

namespace kvbuild {

inline constexpr std::uint32_t kSqlStmtSize = 56;

struct SqlStatement {
  // The text as written, host references (":name") included; empty for a
  // FETCH or CLOSE, whose text is the cursor's.
  std::u16string text{};
  // Per host variable, where its reference starts and where the text
  // resumes; computed from the text's references when not given.
  std::optional<std::vector<std::pair<std::uint16_t, std::uint16_t>>> hosts{};
  std::u16string name{};               // of a cursor or procedure
  std::vector<std::uint16_t> into{};   // INTO flag words: 1 indicator follows, 2 packet owned
  bool inner = false;                  // SELECT and SELECTBLOB: text and hosts in an inner record
  bool dynamic = false;                // declared over a dynamic staging area
  std::uint16_t direction = 0;         // FETCH: 2 first, 3 prior, 4 last
  std::uint16_t columns = 0;
  std::uint32_t identity = 0;          // declaration identity of a cursor or procedure
};

// The position pairs of the text's host references: a ":" outside single
// quotes followed by a name (letters, digits, "_", "$", "#").
std::vector<std::pair<std::uint16_t, std::uint16_t>> host_references(std::u16string_view text);

// Adds the record and what it names to the pool: the record's offset.
std::uint32_t add_sql_statement(ConstPool& pool, const SqlStatement& statement);

}  // namespace kvbuild
