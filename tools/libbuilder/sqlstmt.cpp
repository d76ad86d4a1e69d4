/*
 * Packs an embedded SQL statement into a fixed-size record that names its parts by pool offset.
 * The parts go into the pool first, because the record needs the offsets that adding them returns,
 * and an empty part is stored as 0.
 */
#include "tools/libbuilder/sqlstmt.h"

namespace kvbuild {

namespace {

bool name_char(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'$' || c == u'#';
}

void put(Bytes& b, std::uint32_t at, std::uint32_t v) { put_u32(b, at, v); }

std::uint32_t words(ConstPool& pool, const std::vector<std::uint16_t>& w) {
  return w.empty() ? 0 : pool.add_u16s(w, kConstU16);
}

}  // namespace

std::vector<std::pair<std::uint16_t, std::uint16_t>> host_references(std::u16string_view text) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A doubled quote inside a literal flips the flag twice, so the scan is still inside the
    // literal after it.
    if (c == u'\'') {
      quoted = !quoted;
    } else if (!quoted && c == u':' && i + 1 < text.size() && name_char(text[i + 1])) {
      std::size_t end = i + 1;
      while (end < text.size() && name_char(text[end])) ++end;
      // For id=:x1 the pair is (3, 6): the colon, and the position just after the name. The index
      // then steps back by one because the loop adds one.
      out.emplace_back(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(end));
      i = end - 1;
    }
  }
  return out;
}

std::uint32_t add_sql_statement(ConstPool& pool, const SqlStatement& st) {
  std::vector<std::uint16_t> positions;
  // Positions given by the caller replace the scan, even when the list is empty.
  for (const auto& [start, resume] : st.hosts ? *st.hosts : host_references(st.text)) {
    positions.push_back(start);
    positions.push_back(resume);
  }
  const std::uint32_t text = st.text.empty() ? 0 : pool.add_text(st.text);
  const std::uint32_t table = words(pool, positions);
  Bytes record(kSqlStmtSize, 0);
  // Here the outer record holds the inner one's offset at 8 and leaves 16 and 24 zero, while the
  // host count stays in the outer record.
  if (st.inner) {
    Bytes in(kSqlStmtSize, 0);
    put(in, 16, table);
    put(in, 24, text);
    put_u16(in, 44, st.columns);
    put(record, 8, pool.add(in.data(), in.size(), kConstU32, kSqlStmtSize / 4));
  } else {
    put(record, 16, table);
    put(record, 24, text);
  }
  put(record, 4, words(pool, st.into));
  if (!st.name.empty()) put(record, 12, pool.add_text(st.name));
  if (st.dynamic) put(record, 28, 0xFFFF);
  put_u16(record, 36, st.direction);
  put_u16(record, 40, static_cast<std::uint16_t>(positions.size() / 2));
  put_u16(record, 44, st.columns);
  put(record, 48, st.identity);
  return pool.add(record.data(), record.size(), kConstU32, kSqlStmtSize / 4);
}

}  // namespace kvbuild
