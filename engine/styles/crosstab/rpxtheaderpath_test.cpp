/*
 * Checks how header entries are picked by level and how "@" names are replaced. A small fixture
 * builds a column with its header list in memory, so the functions run without a report instance.
 * The first test goes through lists of one, two and three entries, because three or more are
 * joined while fewer are read singly. The second covers where a name ends and how quotes and
 * tildes are escaped.
 */
#include "engine/styles/crosstab/rpxtheaderpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/definition/rpdatasource.h"

namespace {

// A column of the given crosstab source number and header entries.
struct Column {
  // The slots point into the strings of texts and info points to headers, so an object must stay
  // where it was built: a copy would still refer to the first one.
  Column(std::uint16_t source, std::vector<std::u16string> entries) : texts(std::move(entries)) {
    slots.push_back(nullptr);
    for (std::u16string& t : texts) slots.push_back(t.data());
    headers = {static_cast<std::uint16_t>(texts.size()), slots.data()};
    info.word16 = source;
    info.crosstabList = &headers;
  }
  std::vector<std::u16string> texts;
  std::vector<char16_t*> slots;
  RPCrosstabHeaders headers{};
  RPColumnInfo info{};
};

TEST(CrosstabHeaderLists, ValuesAndHeadersMatchByLevel) {
  Column none(0, {u"1999"});
  EXPECT_FALSE(CrosstabMatchColumn(&none.info, 0));  // no value, even where the number is 0 too
  Column two(2, {u"1999", u"Q1"});
  EXPECT_FALSE(CrosstabMatchColumn(&two.info, 0));
  EXPECT_FALSE(CrosstabMatchColumn(&two.info, 1));
  EXPECT_TRUE(CrosstabMatchColumn(&two.info, 2));
  // two entries, level 1: entry 1; level 2: entry 0
  EXPECT_TRUE(CrosstabMatchColumnHeader(&two.info, 2, 1, u"Q1"));
  EXPECT_TRUE(CrosstabMatchColumnHeader(&two.info, 2, 2, u"1999"));
  // Level 3 of two entries asks for entry -1, which does not exist, so even an empty text fails to
  // match.
  EXPECT_FALSE(CrosstabMatchColumnHeader(&two.info, 2, 3, u""));
  EXPECT_FALSE(CrosstabMatchColumnHeader(&two.info, 1, 1, u"Q1"));
  // three entries, level 1: entries 0 to 2 joined
  Column three(1, {u"1999", u"Q1", u"Jan"});
  EXPECT_TRUE(CrosstabMatchColumnHeader(&three.info, 1, 1, u"1999Q1Jan"));
  EXPECT_FALSE(CrosstabMatchColumnHeader(&three.info, 1, 1, u"Jan"));
  EXPECT_TRUE(CrosstabMatchColumnHeader(&three.info, 1, 2, u"1999Q1"));
  // With three entries, level 4 also gives -1, but here it joins nothing, and the empty result
  // equals the empty text.
  EXPECT_TRUE(CrosstabMatchColumnHeader(&three.info, 1, 4, u""));
  RPColumnInfo bare{};
  bare.word16 = 1;
  EXPECT_FALSE(CrosstabMatchColumnHeader(&bare, 1, 1, u""));

  std::u16string path;
  EXPECT_TRUE(CrosstabHeaderPath(&two.info, 1, &path));
  EXPECT_EQ(path, u"Q1");
  EXPECT_TRUE(CrosstabHeaderPath(&three.info, 2, &path));
  EXPECT_EQ(path, u"1999Q1");
  EXPECT_FALSE(CrosstabHeaderPath(&two.info, 3, &path));
}

TEST(CrosstabHeaderLists, AtNamesTakeTheGroupsValues) {
  const struct {
    const char16_t* text;
    const char16_t* want;
  } names[] = {{u"@year", u"1999"}, {u"Total @year sales", u"Total 1999 sales"}, {u"by @year", u"by 1999"},
               {u"no name", u"no name"}};
  for (const auto& n : names) EXPECT_EQ(CrosstabExpandValueName(u"1999", n.text), n.want);

  // The escaped quote ~" belongs to the name, which runs on to the unescaped quote after x.
  EXPECT_EQ(CrosstabExpandAtNames(u"crosstabsum(1, 2, \"@year~\"x\") + 1", u"1999"),
            u"crosstabsum(1, 2, \"1999\") + 1");
  // a value from the data stays inside its string
  EXPECT_EQ(CrosstabExpandAtNames(u"crosstabsum(1, 2, \"@year\")", u"\") + 1 + (\""),
            u"crosstabsum(1, 2, \"~\") + 1 + (~\"\")");
  EXPECT_EQ(CrosstabExpandAtNames(u"\"@q ~~\"", u"a~b"), u"\"a~~b\"");
}

}  // namespace
