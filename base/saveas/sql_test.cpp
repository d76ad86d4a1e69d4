// SQL scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "base/saveas/saveas_testing.h"

namespace {

using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

std::u16string script(const ScratchDrive& drive, const char* name) { return from_utf16le(drive.read(name)); }

TEST(Sql, CreateAndInsert) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"id", 0, OS_SAVE_NUMBER}, {u"name", 20, OS_SAVE_TEXT}};
  ASSERT_TRUE(save(10, u"C:\\orders.sql", cols, {{num(7), text(u"O'Brien")}}, OS_SAVE_HEADER).all_ok());
  EXPECT_EQ(script(drive, "orders.sql"),
            u"CREATE TABLE orders (\r\n"
            u"\tid float,\r\n"
            u"\tname char(20));\r\n"
            u"INSERT INTO orders VALUES (\r\n"
            u"\t7,\r\n"
            u"\t'O''Brien');\r\n");
}

TEST(Sql, NamesThatAreNotPlainIdentifiersAreQuoted) {
  ScratchDrive drive;
  DecimalComma comma;  // numbers are written with '.' all the same
  const std::vector<Col> cols = {{u"x); DROP TABLE t; --", 0, OS_SAVE_NUMBER},
                                 {u"say \"hi\"", 2, OS_SAVE_DECIMAL},
                                 {u"2nd", 0, OS_SAVE_DATE},
                                 {u"_ok9", 0, OS_SAVE_TIME}};
  ASSERT_TRUE(save(10, u"C:\\my orders.sql", cols,
                   {{num(1.5), dec(u"-2.25"), text(u"'2024-03-05'"), null_cell()}})
                  .all_ok());
  EXPECT_EQ(script(drive, "my orders.sql"),
            u"CREATE TABLE \"my orders\" (\r\n"
            u"\t\"x); DROP TABLE t; --\" float,\r\n"
            u"\t\"say \"\"hi\"\"\" decimal(16, 2),\r\n"
            u"\t\"2nd\" date,\r\n"
            u"\t_ok9 time);\r\n"
            u"INSERT INTO \"my orders\" VALUES (\r\n"
            u"\t1.5,\r\n"
            u"\t-2.25,\r\n"
            u"\t'2024-03-05',\r\n"
            u"\tNULL);\r\n");
}

TEST(Sql, Sqlite3RunsAGeneratedScript) {
  ScratchDrive drive;
  DecimalComma comma;
  const std::vector<Col> cols = {{u"id", 0, OS_SAVE_NUMBER},
                                 {u"name", 40, OS_SAVE_TEXT},
                                 {u"price", 2, OS_SAVE_DECIMAL},
                                 {u"stamp", 0, OS_SAVE_DATETIME},
                                 {u"a\"b", 10, OS_SAVE_TEXT}};
  const Rows rows = {
      {num(1), text(u"O'Brien"), dec(u"19.99"), text(u"'2024-03-05 10:20:30'"), text(u"x")},
      {num(-2.5), text(u"'); DROP TABLE orders; --"), dec(u"-0.5"), null_cell(), null_cell()},
      {num(1e20), text(u"Gr\u00fc\u00dfe \u20ac\nline\ttab"), null_cell(), text(u"NULL"), text(u"")},
  };
  ASSERT_TRUE(save(10, u"C:\\orders.v1.sql", cols, rows, 0, OS_TEXT_UTF8).all_ok());
  int status = 0;
  const std::string db = drive.host() + "/orders.db";
  const std::string out = run_program("sqlite3 -batch -bail " + db + " < " + drive.host() + "/orders.v1.sql 2>&1 && " +
                                          "sqlite3 -separator '|' " + db +
                                          " \"select id, hex(name), price, typeof(stamp), stamp, "
                                          "hex(\\\"a\\\"\\\"b\\\") from orders order by rowid\" 2>&1",
                                      &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "1.0|" + std::string("4F27427269656E") + "|19.99|text|2024-03-05 10:20:30|78\n" +
                     "-2.5|" + "27293B2044524F50205441424C45206F72646572733B202D2D" + "|-0.5|null||\n" +
                     "1.0e+20|" + "4772C3BCC39F6520E282AC0A6C696E6509746162" + "||null||\n");
}

// Every keyword of the SQL reader that the tests run, as a column name and
// some as the table name (the file's name), in the case given: the script
// runs and the names read back as they were given. A keyword that the reader
// takes as a name where a name stands is written bare, as any plain name.
TEST(Sql, NamesThatAreWordsOfTheGrammarAreQuoted) {
  ScratchDrive drive;
  static const char* const kKeywords[] = {
      "ABORT", "ACTION", "ADD", "AFTER", "ALL", "ALTER", "ALWAYS", "ANALYZE", "AND", "AS", "ASC", "ATTACH",
      "AUTOINCREMENT", "BEFORE", "BEGIN", "BETWEEN", "BY", "CASCADE", "CASE", "CAST", "CHECK", "COLLATE", "COLUMN",
      "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
      "CURRENT_TIMESTAMP", "DATABASE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DETACH", "DISTINCT",
      "DO", "DROP", "EACH", "ELSE", "END", "ESCAPE", "EXCEPT", "EXCLUDE", "EXCLUSIVE", "EXISTS", "EXPLAIN", "FAIL",
      "FILTER", "FIRST", "FOLLOWING", "FOR", "FOREIGN", "FROM", "FULL", "GENERATED", "GLOB", "GROUP", "GROUPS",
      "HAVING", "IF", "IGNORE", "IMMEDIATE", "IN", "INDEX", "INDEXED", "INITIALLY", "INNER", "INSERT", "INSTEAD",
      "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "KEY", "LAST", "LEFT", "LIKE", "LIMIT", "MATCH", "MATERIALIZED",
      "NATURAL", "NO", "NOT", "NOTHING", "NOTNULL", "NULL", "NULLS", "OF", "OFFSET", "ON", "OR", "ORDER", "OTHERS",
      "OUTER", "OVER", "PARTITION", "PLAN", "PRAGMA", "PRECEDING", "PRIMARY", "QUERY", "RAISE", "RANGE",
      "RECURSIVE", "REFERENCES", "REGEXP", "REINDEX", "RELEASE", "RENAME", "REPLACE", "RESTRICT", "RETURNING",
      "RIGHT", "ROLLBACK", "ROW", "ROWS", "SAVEPOINT", "SELECT", "SET", "TABLE", "TEMP", "TEMPORARY", "THEN",
      "TIES", "TO", "TRANSACTION", "TRIGGER", "UNBOUNDED", "UNION", "UNIQUE", "UPDATE", "USING", "VACUUM", "VALUES",
      "VIEW", "VIRTUAL", "WHEN", "WHERE", "WINDOW", "WITH", "WITHOUT",
  };
  std::vector<Col> cols;
  std::vector<Cell> row;
  std::string want;
  for (std::size_t i = 0; i < std::size(kKeywords); ++i) {
    std::string name = kKeywords[i];
    if (i % 2) std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c | 0x20; });
    cols.push_back({u16(name), 0, OS_SAVE_NUMBER});
    row.push_back(num(static_cast<double>(i)));
    want += name + "|" + std::to_string(i) + ".0\n";
  }
  int status = 0;
  for (const char* table : {"select", "Order", "group", "values", "key", "date", "index"}) {
    SCOPED_TRACE(table);
    const std::u16string file = u"C:\\" + u16(table) + u".sql";
    ASSERT_TRUE(save(10, file.c_str(), cols, {row}, 0, OS_TEXT_UTF8).all_ok());
    const std::string db = drive.host() + "/" + table + ".db";
    const std::string out =
        run_program("sqlite3 -batch -bail " + db + " < '" + drive.host() + "/" + table + ".sql' 2>&1 && sqlite3 " + db +
                        " \"select name, 0.0 + cid from pragma_table_info('" + table + "') order by cid\" 2>&1",
                    &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, want);
  }
  // Plain names and keywords that stand as names stay bare.
  const std::u16string saved = u16(drive.read("key.sql").substr(3));  // behind the UTF-8 mark
  for (const char16_t* bare : {u"CREATE TABLE key (", u"\r\n\tABORT float,", u"\r\n\taction float,",
                               u"\r\n\tEND float,", u"INSERT INTO key VALUES"})
    EXPECT_NE(saved.find(bare), std::u16string::npos) << kvshared::saveas::testing::hex_utf8(bare);
  EXPECT_NE(saved.find(u"\r\n\t\"select\" float,"), std::u16string::npos);
  EXPECT_NE(saved.find(u"\r\n\t\"order\" float,"), std::u16string::npos);
  EXPECT_NE(u16(drive.read("Order.sql")).find(u"CREATE TABLE \"Order\" ("), std::u16string::npos);
}

}  // namespace
