// Code names from the engine's string table, codes by name, validators,
// rotations, the combo fillers and the text alignment flags.
#include "engine/graph/bgrnames.h"

#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrchoices.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/user/input.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/types.h"
#include "platform/user/controls/controls.h"

namespace {

// Narrows unit by unit, which suits the plain ASCII names compared here. A null pointer becomes
// "(null)", so the tables can tell a missing name from an empty one.
std::string N(const char16_t* s) { return s ? std::string(s, s + std::char_traits<char16_t>::length(s)) : "(null)"; }

// Checks the first and last codes of several ranges, the codes just outside them, and codes inside
// a range that have no name, such as scale type 50. The rotation rows cover a negative angle and a
// full turn, which must be normalised before they are classed.
TEST(GraphNames, NamesByCode) {
  struct Case {
    const char16_t* (*name)(std::int32_t);
    std::int32_t code;
    const char* expected;
  } cases[] = {
      {bgrDataTypeName, 0, "(null)"},          {bgrDataTypeName, 1, "String"},
      {bgrDataTypeName, 5, "Time"},            {bgrDataTypeName, 6, "(null)"},
      {bgrTextPartName, 1, "Title"},           {bgrTextPartName, 9, "Pie Graph Labels"},
      {bgrTextPartName, 0, "(null)"},          {bgrLegendName, 0, "(None)"},
      {bgrLegendName, 4, "Bottom"},            {bgrRoundToName, 0, "Default"},
      {bgrRoundToName, 9, "Default"},          {bgrRoundToName, 7, "Microseconds"},
      {bgrScaleTypeName, 2, "Log e"},          {bgrScaleTypeName, 50, "(null)"},
      {bgrSortName, 2, "Descending"},          {bgrSymbolResourceName, 0, "(null)"},
      {bgrSymbolResourceName, 13, "BGRSOLPL"}, {bgrSymbolResourceName, 14, "BGRHOLBX"}, {bgrTicName, 3, "Straddle"},
      {bgrValueTypeName, 3, "Cum Percent"},    {bgrAlignmentName, 1, "Center"},
      {bgrGraphTypeName, 16, "3D Line"},       {bgrGraphTypeName, 17, "(null)"},
      {bgrRotationName, 0, "(None)"},          {bgrRotationName, 450, "45 Degrees Left"},
      {bgrRotationName, 900, "90 Degrees Left"}, {bgrRotationName, 2700, "90 Degrees Right"},
      {bgrRotationName, 3150, "45 Degrees Right"}, {bgrRotationName, -450, "45 Degrees Right"},
      {bgrRotationName, 3600, "(None)"},       {bgrClickedName, 11, "Value Axis"},
      {bgrClickedName, 50, "Display Definition"}, {bgrClickedName, 51, "Owner"},
      {bgrClickedName, 53, "Invalid"},         {bgrClickedName, 20, ""},
  };
  // N copies the text at once, which matters because the next row may call the same function and
  // overwrite its buffer.
  for (const Case& c : cases) EXPECT_EQ(N(c.name(c.code)), c.expected) << c.code;
}

// The rows include a wrong case ("straddle"), an unknown name and a null name. "Default" belongs
// to two round-to codes and must give the lower one, 0.
TEST(GraphNames, CodesByNameAndValidators) {
  struct Case {
    std::int32_t (*code)(const char16_t*);
    const char16_t* name;
    std::int32_t expected;
  } cases[] = {
      {bgrRoundToCode, u"Default", 0}, {bgrRoundToCode, u"Years", 1},   {bgrTicCode, u"Straddle", 3},
      {bgrTicCode, u"Sideways", 99},   {bgrTicCode, u"straddle", 99},  {bgrDataTypeCode, u"Date", 4},
      {bgrTextPartCode, u"Legend", 8}, {bgrLegendCode, u"Top", 3},     {bgrScaleTypeCode, u"Log 10", 1},
      {bgrSortCode, u"Unsorted", 0},   {bgrValueTypeCode, u"Percentage", 2}, {bgrAlignmentCode, u"Right", 2},
      {bgrAlignmentCode, nullptr, 99}, {bgrRotationCode, u"45 Degrees Right", 3150},
      {bgrRotationCode, u"90 Degrees Right", 2700}, {bgrRotationCode, u"(None)", 0},
      {bgrRotationCode, u"Upside down", -1},
  };
  // The name is printed through N because one row passes null.
  for (const Case& c : cases) EXPECT_EQ(c.code(c.name), c.expected) << N(c.name);

  EXPECT_EQ(bgrValidDataType(0), 99);
  EXPECT_EQ(bgrValidDataType(5), 5);
  EXPECT_EQ(bgrValidTextPart(0), 99);
  EXPECT_EQ(bgrValidTextPartOrGraph(0), 0);
  EXPECT_EQ(bgrValidRoundTo(10), 99);
  EXPECT_EQ(bgrValidLegend(4), 4);
  EXPECT_EQ(bgrValidLineType(6), 99);
  // -450 + 3600 = 3150, while 7200 is two full turns and leaves 0.
  EXPECT_EQ(bgrNormalRotation(-450), 3150);
  EXPECT_EQ(bgrNormalRotation(7200), 0);

  // Sixteen units hold the longest text expected here, "char(255)", which takes nine and a
  // terminator.
  char16_t buffer[16];
  EXPECT_EQ(bgrColumnTypeOf(1, buffer, 16), 0);
  EXPECT_EQ(N(buffer), "char(255)");
  // Type 3 checks that the ids are looked up in their own order rather than counted up from the
  // first.
  EXPECT_EQ(bgrColumnTypeOf(3, buffer, 16), 0);
  EXPECT_EQ(N(buffer), "datetime");
  EXPECT_EQ(bgrColumnTypeOf(6, buffer, 16), -1);

  EXPECT_EQ(bgrTextAlignFlags(0, 0), kvp::TA_LEFT);
  EXPECT_EQ(bgrTextAlignFlags(1, 1), kvp::TA_CENTER | kvp::TA_BOTTOM);
  EXPECT_EQ(bgrTextAlignFlags(2, 2), kvp::TA_RIGHT | kvp::TA_BASELINE);
}

TEST(GraphNames, CombosListTheChoicesInOrder) {
  namespace usr = kvp::usr;
  // A plain window can stand in for a dialog, since the fillers need it only to find a child by
  // its id.
  kvp::HWND parent = usr::create_window(0, u"Static", u"", kvp::WS_OVERLAPPED, 0, 0, 200, 200, nullptr, nullptr,
                                        nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  // For a child window the menu argument carries the control id. It must be the 40 handed to the
  // fillers below.
  kvp::HWND combo = usr::create_window(0, u"ComboBox", u"", kvp::WS_CHILD | kvp::CBS_DROPDOWNLIST, 0, 0, 100, 100,
                                       parent, reinterpret_cast<kvp::HMENU>(std::intptr_t{40}), nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  // Joins the entries with bars, so one comparison checks their number, texts and order.
  auto items = [&] {
    std::string out;
    const auto n = usr::send_message(combo, kvp::CB_GETCOUNT, 0, 0);
    for (kvp::WPARAM i = 0; i < static_cast<kvp::WPARAM>(n); ++i) {
      // Zeroed for each entry, so a text that cannot be read shows up as empty and not as the
      // previous one.
      char16_t text[64] = {};
      usr::send_message(combo, kvp::CB_GETLBTEXT, i, reinterpret_cast<kvp::LPARAM>(text));
      out += (i ? "|" : "") + N(text);
    }
    return out;
  };
  // An entry put in beforehand shows that the filler empties the box; without it, a filler that
  // only appended would pass the next check.
  usr::send_message(combo, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(u"stale"));
  EXPECT_EQ(bgrFillAlignmentCombo(parent, 40), 0);
  EXPECT_EQ(items(), "Center|Left|Right");
  // Uses the box just filled with alignments, so these must disappear as well.
  EXPECT_EQ(bgrFillRotationCombo(parent, 40), 0);
  EXPECT_EQ(items(), "(None)|45 Degrees Left|90 Degrees Left|45 Degrees Right|90 Degrees Right");
  // Destroying the parent takes its child windows with it.
  usr::destroy_window(parent);
}

// The pages' choice lists: each list's names in the page's order, the
// boxes a page disables, and the positions and codes behind the lists.
TEST(GraphChoices, EachListHoldsItsNamesInThePagesOrder) {
  namespace usr = kvp::usr;
  kvp::HWND page = usr::create_window(0, u"Static", u"", kvp::WS_OVERLAPPED, 0, 0, 200, 200, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(page, nullptr);
  // Makes a control on the page; the id is what the fillers use to find it.
  const auto child = [&](const char16_t* cls, std::uint32_t style, std::int32_t id) {
    return usr::create_window(0, cls, u"", kvp::WS_CHILD | style, 0, 0, 100, 100, page,
                              reinterpret_cast<kvp::HMENU>(std::intptr_t{id}), nullptr, nullptr);
  };
  kvp::HWND combo = child(u"ComboBox", kvp::CBS_DROPDOWNLIST, 40);
  kvp::HWND list = child(u"ListBox", 0, 41);
  ASSERT_TRUE(combo && list);
  // List boxes and combo boxes answer to different messages, so the flag picks the window and the
  // matching messages together.
  const auto items = [&](bool fromList = false) {
    kvp::HWND c = fromList ? list : combo;
    std::string out;
    const auto n = usr::send_message(c, fromList ? kvp::LB_GETCOUNT : kvp::CB_GETCOUNT, 0, 0);
    for (kvp::WPARAM i = 0; i < static_cast<kvp::WPARAM>(n); ++i) {
      char16_t text[64] = {};
      usr::send_message(c, fromList ? kvp::LB_GETTEXT : kvp::CB_GETLBTEXT, i, reinterpret_cast<kvp::LPARAM>(text));
      out += (i ? "|" : "") + N(text);
    }
    return out;
  };
  const auto selected = [&] {
    char16_t text[64] = {};
    const auto at = usr::send_message(combo, kvp::CB_GETCURSEL, 0, 0);
    // Without a selection the position is negative and the text stays empty.
    if (at >= 0) usr::send_message(combo, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(at), reinterpret_cast<kvp::LPARAM>(text));
    return N(text);
  };
  BGRTestGraph g;
  EXPECT_EQ(BGRFillSortCombo(page, 40), 0);
  EXPECT_EQ(items(), "Unsorted|Ascending|Descending");
  // The page order differs from the code order: Bottom is code 4 and Top code 3, yet Bottom comes
  // first.
  BGRFillLegendCombo(page, 40);
  EXPECT_EQ(items(), "(None)|Bottom|Top|Left|Right");
  // With 0 as the last argument String is left out; with 1 it leads the list.
  BGRFillDataTypeCombo(page, 40, 0);
  EXPECT_EQ(items(), "Number|Date|Time|DateTime");
  BGRFillDataTypeCombo(page, 40, 1);
  EXPECT_EQ(items(), "String|Number|Date|Time|DateTime");
  BGRFillTickCombo(page, 40);
  EXPECT_EQ(items(), "(None)|Outside|Inside|Straddle");
  BGRFillFontStyleCombo(page, 40);
  EXPECT_EQ(items(), "Normal|Italic|Bold|Bold Italic");
  // The result tells whether there is a choice of scales: 1 here with three entries, 0 for the pie
  // below with one.
  EXPECT_EQ(BGRFillScaleTypeCombo(page, 40, g.g), 1);
  EXPECT_EQ(items(), "Linear|Log 10|Log e");
  EXPECT_EQ(BGRFillValueTypeCombo(page, 40, g.g), 0);
  EXPECT_EQ(items(), "Actual");
  // The type has to be set before the list is filled again, since the entries depend on the
  // graph's type at the time of the call.
  ASSERT_EQ(BGR_SetGraphType(g.g, 9), 0);
  BGRFillValueTypeCombo(page, 40, g.g);
  EXPECT_EQ(items(), "Cumulative");
  ASSERT_EQ(BGR_SetGraphType(g.g, 12), 0);
  EXPECT_EQ(BGRFillScaleTypeCombo(page, 40, g.g), 0) << "a pie scales linearly only";
  EXPECT_EQ(items(), "Linear");
  BGRFillValueTypeCombo(page, 40, g.g);
  EXPECT_EQ(items(), "Percentage");
  BGRFillTextPartList(page, 40, 1, 1);
  EXPECT_EQ(items(), "Title|Legend|Pie Graph Labels");
  // The same filler is pointed at the list box here, so the entries are read with the list box
  // messages.
  BGRFillTextPartList(page, 41, 0, 0);
  EXPECT_EQ(items(true), "Title|Legend|Series Axis Label|Category Axis Label|Value Axis Label|Series Axis Text|"
                         "Category Axis Text|Value Axis Text");

  // Round-to units by data type: the entries, the one selected, the box
  // enabled or not.
  struct Unit {
    std::int32_t type;
    std::size_t count;
    bool enabled;
  } units[] = {{BGR_STRING, 1, false}, {BGR_NUMBER, 1, false}, {BGR_DATE, 4, true}, {BGR_TIME, 5, true},
               {BGR_DATETIME, 8, true}, {0, 1, true}};
  // The rows share one box, so their order counts: the number row leaves it disabled and the date
  // row must enable it again.
  for (const Unit& u : units) {
    SCOPED_TRACE(u.type);
    BGRFillRoundToUnitCombo(page, 40, u.type);
    EXPECT_EQ(static_cast<std::size_t>(usr::send_message(combo, kvp::CB_GETCOUNT, 0, 0)), u.count);
    // The last entry is the one selected. Positions start at 0, so eight entries give position 7.
    EXPECT_EQ(usr::send_message(combo, kvp::CB_GETCURSEL, 0, 0), static_cast<kvp::LRESULT>(u.count - 1));
    EXPECT_EQ(usr::is_window_enabled(combo), u.enabled);
  }
  BGRFillRoundToUnitCombo(page, 40, BGR_STRING);
  EXPECT_EQ(selected(), "Default");
  usr::destroy_window(page);

  // Going from position to type and back must return each of the 17 positions, so no two positions
  // can share a type.
  for (std::int32_t p = 0; p < 17; ++p) EXPECT_EQ(BGRGraphTypeToListItem(BGRListItemToGraphType(p)), p) << p;
  // List positions are not type codes: position 2 stands for type 6. Position 17 is past the end
  // and gives 88, which in turn has no position and gives -1.
  EXPECT_EQ(BGRListItemToGraphType(2), 6);
  EXPECT_EQ(BGRListItemToGraphType(17), 88);
  EXPECT_EQ(BGRGraphTypeToListItem(88), -1);
  // Styles 0 and 5 map to combo codes 1 and 0, and codes 5 and 0 map back to styles 4 and 5: the
  // code is one above the style, except that style 5 takes code 0.
  EXPECT_EQ(BGRLineStyleToComboCode(0), 1);
  EXPECT_EQ(BGRLineStyleToComboCode(5), 0);
  EXPECT_EQ(BGRComboCodeToLineStyle(5), 4);
  EXPECT_EQ(BGRComboCodeToLineStyle(0), 5);
  // Codes above 13 go round in steps of 13: 14 becomes 1, 27 - 26 = 1, and 100 - 91 = 9. The codes
  // 0, 77 and 88 are kept as they are, and a negative code gives 99.
  const std::pair<std::int32_t, std::int32_t> symbols[] = {{13, 13}, {14, 1}, {26, 13}, {27, 1}, {77, 77},
                                                           {88, 88}, {-3, 99}, {100, 9}, {0, 0}};
  for (const auto& [code, normal] : symbols) EXPECT_EQ(BGRNormalizeSymbol(code), normal) << code;
}

}  // namespace
