/*
 * Checks the helpers through their public functions, mostly with small tables of inputs and
 * expected results. Tests that need an instance take it from the table fixture, and the drawing
 * tests compare rows of a small canvas as text, one character a pixel. The cursor and the
 * installed instance services outlive a single call, so the tests that change them put them back;
 * the escapement mode is remembered after its first use and is tested only at its default.
 */
#include "engine/definition/util/rphelpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/data/table_fixture.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/util/rpgeometry.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"

namespace {

TEST(Helpers, ColoursBySystemFlags) {
  using kvp::gdi::get_sys_color;
  struct Case {
    std::uint32_t value;
    std::uint32_t expected;
  };
  // The first case sets two flags to pin down which one wins, and the last sets bit 31 to show
  // that it is ignored.
  const std::vector<Case> cases = {
      {(1u << 30) | (1u << 26), get_sys_color(kvp::COLOR_WINDOW)},
      {1u << 28, get_sys_color(kvp::COLOR_APPWORKSPACE)},
      {1u << 26, get_sys_color(kvp::COLOR_BTNFACE)},
      {1u << 25, get_sys_color(kvp::COLOR_WINDOWTEXT)},
      {(1u << 27) | 15, get_sys_color(15)},
      {(1u << 27) | 200, 0xFFFFFF},
      {(1u << 27) | 128, 0xFF0000},
      {(1u << 27) | 129, 255},
      {(1u << 27) | 131, 0x800080},
      {0x00345678, 0x345678},
      {0x80345678, 0x345678},
  };
  for (const Case& c : cases) EXPECT_EQ(rpResolveColor(c.value), c.expected) << std::hex << c.value;
}

TEST(Helpers, CharacterReplacement) {
  kvstg_context* storage = kvstg_begin(0);
  struct Case {
    const char16_t* text;
    const char16_t* replacement;
    std::u16string expected;
  };
  // Covers a replacement longer than the character, an empty one, a text without the character, an
  // empty text and a null replacement.
  for (const Case& c : std::vector<Case>{{u"a/b/", u"//", u"a//b//"}, {u"a/b/", u"", u"ab"}, {u"ab", u"x", u"ab"},
                                         {u"", u"x", u""}, {u"/", nullptr, u""}}) {
    char16_t* made = rpStrReplaceChar(storage, c.text, u'/', c.replacement);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::u16string(made), c.expected);
    kvstg_fee(storage, made);
  }
  kvstg_end(storage);
}

TEST(Helpers, WholeFiles) {
  TestTable t({{RP_TYPE_NUMBER}});
  const std::filesystem::path dir = kvp::testing::make_scratch_folder("rphelpers.");
  ASSERT_FALSE(dir.empty());
  // Widens byte by byte, which is right for ASCII paths only.
  const auto wide = [](const std::filesystem::path& p) {
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
  };
  std::ofstream(dir / "empty").close();
  // An empty file and a missing one give the same null, so a caller cannot tell them apart by the
  // result.
  EXPECT_EQ(rpReadWholeFile(t.r(), wide(dir / "empty").c_str()), nullptr);
  EXPECT_EQ(rpReadWholeFile(t.r(), wide(dir / "missing").c_str()), nullptr);
  // The 0 among the bytes shows that reading and writing go by count and do not stop at a
  // terminator.
  const std::uint8_t bytes[] = {1, 2, 3, 0, 250};
  EXPECT_EQ(rpWriteWholeFile(t.r(), wide(dir / "five").c_str(), bytes, 5), 1);
  auto* block = static_cast<const std::uint8_t*>(rpReadWholeFile(t.r(), wide(dir / "five").c_str()));
  ASSERT_NE(block, nullptr);
  std::uint32_t size = 0;
  // The count is copied out with memcpy, as the block is handled here as plain bytes; the data
  // starts at offset 4.
  std::memcpy(&size, block, 4);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(block + 4, block + 9), std::vector<std::uint8_t>(bytes, bytes + 5));
  // The parent folder does not exist, so opening the new file fails and nothing is written.
  EXPECT_EQ(rpWriteWholeFile(t.r(), wide(dir / "no" / "such" / "folder").c_str(), bytes, 5), 0);
  std::filesystem::remove_all(dir);
}

TEST(Helpers, SortedNameTables) {
  const RPNameEntry table[] = {{u"ARROW!", 1}, {u"BEAM!", 2}, {u"CROSS!", 3}, {u"HOURGLASS!", 4}};
  EXPECT_EQ(rpTableSearch(u"hourglass!", table, 4), 4);
  EXPECT_EQ(rpTableSearch(u"Arrow!", table, 4), 1);
  // "Beam" lacks the final '!', so it sorts before BEAM! and matches nothing: a beginning of a
  // name is not enough.
  EXPECT_EQ(rpTableSearch(u"Beam", table, 4), -1);
  // With a count of 0 the table is not looked at, even though the name is in it.
  EXPECT_EQ(rpTableSearch(u"ARROW!", table, 0), -1);
}

// Records each object it is shown and ends the walk at the one named "second", so the list shows
// both the order and the stopping point.
std::int32_t take_named(RPInstance*, RPObjectDef* o, void* user) {
  static_cast<std::vector<RPObjectDef*>*>(user)->push_back(o);
  return o->name && std::u16string_view(o->name) == u"second";
}

TEST(Helpers, ObjectWalksInBandOrderAndByKind) {
  TestTable t({{RP_TYPE_NUMBER}});
  RPBandDef foreground{}, header{}, background{};
  char16_t second[] = u"second";
  RPObjectDef text{}, column{}, column2{}, back{};
  text.kind = RP_GOB_TEXT;
  column.kind = RP_GOB_COLUMN;
  column2.kind = RP_GOB_COLUMN;
  column2.name = second;
  back.kind = RP_GOB_COLUMN;
  foreground.firstObject = &text;
  t.detail.firstObject = &column;
  column.next = &column2;
  background.firstObject = &back;
  t.instance.foreground = &foreground;
  // An empty band in the middle must be passed over without ending the walk.
  t.instance.header = &header;
  t.instance.background = &background;
  std::vector<RPObjectDef*> seen;
  EXPECT_EQ(rpForEachObject(t.r(), &seen, take_named, 0), &column2);
  // The walk stops at column2, so the background's object is not reached.
  EXPECT_EQ(seen, (std::vector<RPObjectDef*>{&text, &column, &column2}));
  seen.clear();
  // Without the name no callback answers non-zero, so the walk runs to the end and returns null.
  // The kind filter then leaves out the text object before the callback sees it.
  column2.name = nullptr;
  EXPECT_EQ(rpForEachObject(t.r(), &seen, take_named, RP_GOB_COLUMN), nullptr);
  EXPECT_EQ(seen, (std::vector<RPObjectDef*>{&column, &column2, &back}));
  // The definitions are destroyed before t, which was declared first, so its detail band is cut
  // off from them here.
  t.detail.firstObject = nullptr;
}

TEST(Helpers, NestedWaitCursorsPutBackWhatWasThere) {
  kvp::HCURSOR before = kvp::usr::load_stock_cursor(kvp::IDC_ARROW);
  kvp::usr::set_cursor(before);
  // show_cursor returns the new count, so one less is the count before the call; the next call
  // takes the increase back.
  const int count = kvp::usr::show_cursor(true) - 1;
  kvp::usr::show_cursor(false);
  {
    RPCursor outer;
    EXPECT_EQ(kvp::usr::get_cursor(), kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
    {
      RPCursor inner;
      EXPECT_EQ(kvp::usr::get_cursor(), kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
    }
    // Ending the inner guard must bring back the outer guard's hourglass, not the arrow from
    // before both.
    EXPECT_EQ(kvp::usr::get_cursor(), kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
  }
  EXPECT_EQ(kvp::usr::get_cursor(), before);
  // The same raise and subtract as above: an equal result shows that the guards left the show
  // count unchanged.
  EXPECT_EQ(kvp::usr::show_cursor(true) - 1, count);
  kvp::usr::show_cursor(false);
  // Leaving through an exception restores it too.
  try {
    RPCursor guard;
    // Unwinding destroys the guard before the handler runs, so the arrow is back by the check
    // below.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(kvp::usr::get_cursor(), before);
}

TEST(Helpers, PrintedLinesArePatternRectanglesOfOnePixel) {
  struct Case {
    std::int32_t x1, y1, x2, y2;
    // A vertical line gets width 1, a horizontal one height 1, and a slanting one keeps its full
    // box.
    std::int32_t width, height;
  } cases[] = {{5, 1, 5, 9, 1, 8}, {2, 4, 10, 4, 8, 1}, {0, 0, 6, 3, 6, 3}};
  for (const Case& c : cases) {
    std::uint8_t record[20];
    // Filled with a nonzero value first, so a byte the function failed to write would show up,
    // above all in the last field, which must be 0.
    std::memset(record, 0xCC, sizeof record);
    rpPatternRectRecord(c.x1, c.y1, c.x2, c.y2, record);
    // Puts four bytes together, lowest first. The top byte is made unsigned before its shift, so
    // it cannot run into the sign bit of an int.
    auto field = [&](int at) {
      return static_cast<std::int32_t>(record[at] | record[at + 1] << 8 | record[at + 2] << 16 |
                                       static_cast<std::uint32_t>(record[at + 3]) << 24);
    };
    EXPECT_EQ(field(0), c.x1);
    EXPECT_EQ(field(4), c.y1);
    EXPECT_EQ(field(8), c.width);
    EXPECT_EQ(field(12), c.height);
    EXPECT_EQ(field(16), 0);  // style and pattern
  }
}

// An instance that hides its focus rectangle, or paints without clipping.
struct PaintFlags : RPInstanceServices {
  // Installs itself as it is built and keeps the services it replaced for the destructor.
  PaintFlags(bool hidden, bool unclipped) : previous(rpSetInstanceServices(this)), hidden(hidden), unclipped(unclipped) {}
  ~PaintFlags() override { rpSetInstanceServices(previous); }
  bool FocusRectHidden(const RPInstance*) override { return hidden; }
  bool PaintsUnclipped(const RPInstance*) override { return unclipped; }
  RPInstanceServices* previous;
  bool hidden, unclipped;
};

TEST(Helpers, ScreenLinesDottedLinesAndTheFocusRectangle) {
  using kvp::gdi::test_support::Canvas;
  TestTable t({{RP_TYPE_LONG}});
  {
    Canvas c(12, 6);
    rpDrawLine(t.r(), c.dc(), 1, 2, 6, 2, kvp::rgb(0, 0, 0), false);
    // The end point is not painted: from x 1 to 6 the pixels 1 to 5 are set.
    EXPECT_EQ(c.row(2), ".#####......");
  }
  {
    Canvas c(12, 6);
    rpDrawDottedLine(t.r(), c.dc(), 0, 1, 10, 1);
    const std::string row = c.row(1);
    // With neither two set nor two clear pixels side by side, the ten pixels must alternate; which
    // of them comes first is left open.
    EXPECT_EQ(row.substr(0, 10).find("##"), std::string::npos) << row;
    EXPECT_EQ(row.substr(0, 10).find(".."), std::string::npos) << row;
    // The row below stays clear, so the line is one pixel high.
    EXPECT_EQ(c.row(2), "............");
  }
  {
    Canvas c(12, 6);
    const kvp::gdi::Rect rect{1, 1, 9, 5};
    t.r()->stateFlags |= RP_STATE_PRINTING;
    rpDrawFocusRect(t.r(), c.dc(), &rect);
    EXPECT_EQ(c.row(1), "............");  // not while printing
    // Cleared so that the next checks fail or pass for their own reason and not because of
    // printing.
    t.r()->stateFlags &= ~RP_STATE_PRINTING;
    // Nor when the instance hides it or paints without clipping.
    for (int which = 0; which < 2; ++which) {
      // Sets one reason at a time, hidden first and then unclipped. The flags end with each round,
      // which brings the earlier services back.
      PaintFlags flags(which == 0, which == 1);
      rpDrawFocusRect(t.r(), c.dc(), &rect);
      EXPECT_EQ(c.row(1), "............");
    }
    // The same call with no reason to hold back must paint, which shows that the empty rows above
    // were not due to a bad rectangle or canvas.
    rpDrawFocusRect(t.r(), c.dc(), &rect);
    EXPECT_NE(c.row(1), "............");
  }
}

TEST(Helpers, EscapementModeByAlignment) {
  // No initialisation file: mode 0.
  EXPECT_EQ(rpGetEscapementMode(0), 642u);
  EXPECT_EQ(rpGetEscapementMode(1), 1092u);
  EXPECT_EQ(rpGetEscapementMode(2), 2312u);
  // With both bits set, right wins over centred.
  EXPECT_EQ(rpGetEscapementMode(3), 2312u);
}

}  // namespace
