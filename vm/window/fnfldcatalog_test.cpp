// The attribute update's number tables against the catalogue's fields: a
// number that a table applies names, in the catalogue, the attribute the
// applier works on (fields of the ancestors first, as instances hold them).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vm/typedef/tdcatalog.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldrows.h"

namespace {

using kvvm::fn::FieldOp;

// The field names of a class as its instances number them.
std::vector<std::u16string> fields_of(std::uint16_t word) {
  std::vector<const kvvm::td::ClassRow*> chain;
  for (const kvvm::td::ClassRow* c = kvvm::td::find_class(word); c; c = kvvm::td::find_class(c->ancestor))
    chain.insert(chain.begin(), c);
  std::vector<std::u16string> out;
  for (const kvvm::td::ClassRow* c : chain)
    for (const kvvm::td::FieldRow& f : c->fields) out.push_back(f.name);
  return out;
}

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Whether another class runs the same rows and has an attribute of that
// number (a hyperlink's url, a round rectangle's corners).
bool shared_with_a_wider_class(std::uint16_t word, const kvvm::fn::FieldClass* table, std::uint32_t n) {
  for (const kvvm::td::ClassRow& d : kvvm::td::catalogue()) {
    const kvvm::fn::FieldClass* other = d.word == word ? nullptr : kvvm::fn::field_any_class(d.word);
    if (other && other->rows.data() == table->rows.data() && n < fields_of(d.word).size()) return true;
  }
  return false;
}

// The names an applier reads, from the first number of its row (the date
// picker names its font attributes its own way).
std::vector<std::u16string> names_for(FieldOp op, std::uint16_t word) {
  if (op == FieldOp::Font && word == FN_CLASS_DATEPICKER)
    return {u"textsize", u"fontweight", u"fontcharset", u"fontpitch", u"fontfamily", u"facename", u"italic", u"underline"};
  // A window's and a Rowpane control's title is their window text.
  if (op == FieldOp::Text && (word == FN_CLASS_WINDOW || word == FN_CLASS_ROWPANE)) return {u"title"};
  switch (op) {
    case FieldOp::Visible: return {u"visible"};
    case FieldOp::Geometry: return {u"x", u"y", u"width", u"height"};
    case FieldOp::TabOrder: return {u"taborder"};
    case FieldOp::DragIcon: return {u"dragicon"};
    case FieldOp::BringToTop: return {u"bringtotop"};
    case FieldOp::Font:
      return {u"textsize", u"weight", u"fontcharset", u"fontpitch", u"fontfamily", u"facename", u"italic", u"underline"};
    case FieldOp::Pointer: return {u"pointer"};
    case FieldOp::TextColor: return {u"textcolor"};
    case FieldOp::Color: return {u"backcolor"};
    case FieldOp::Enabled: return {u"enabled"};
    case FieldOp::Text: return {u"text"};
    case FieldOp::Limit: return {u"limit"};
    case FieldOp::Check: return {u"checked"};
    case FieldOp::ThirdState: return {u"thirdstate"};
    case FieldOp::Cancel: return {u"cancel"};
    case FieldOp::Default: return {u"default"};
    case FieldOp::Accelerator: return {u"accelerator"};
    default: return {};
  }
}

TEST(FieldTables, EveryAppliedNumberNamesItsAttributeInTheCatalogue) {
  std::map<std::uint16_t, int> checked;
  for (const kvvm::td::ClassRow& c : kvvm::td::catalogue()) {
    const kvvm::fn::FieldClass* table = kvvm::fn::field_any_class(c.word);
    if (!table) continue;
    const std::vector<std::u16string> fields = fields_of(c.word);
    const std::string who = narrow(c.name);
    for (std::uint32_t n = 0; n < 64; ++n) {
      const kvvm::fn::FieldRow* row = kvvm::fn::field_row(table, n);
      if (!row) continue;
      // Past the class's attributes only where another class shares its
      // rows and has that attribute.
      if (n >= fields.size()) {
        EXPECT_TRUE(shared_with_a_wider_class(c.word, table, n)) << who << " number " << n;
        continue;
      }
      const std::vector<std::u16string> names = names_for(row->op, c.word);
      if (row->op == FieldOp::Border) {
        // The row's border flag and borderstyle numbers.
        if (row->a) {
          EXPECT_EQ(narrow(fields.at(row->a)), "border") << who;
        }
        if (row->c) {
          EXPECT_EQ(narrow(fields.at(row->c)), "borderstyle") << who;
        }
        ++checked[c.word];
        continue;
      }
      if (names.empty()) continue;
      const std::uint32_t first = row->op == FieldOp::Geometry && row->a ? row->a : row->first;
      ASSERT_LT(n - first, names.size()) << who << " number " << n;
      EXPECT_EQ(narrow(fields[n]), narrow(names[n - first])) << who << " number " << n;
      ++checked[c.word];
    }
  }
  // The shared rows and each family's own.
  for (std::uint16_t word : {FN_CLASS_COMMANDBUTTON, FN_CLASS_CHECKBOX, FN_CLASS_RADIOBUTTON, FN_CLASS_STATICTEXT,
                             FN_CLASS_PICTURE, FN_CLASS_DROPDOWNLISTBOX, FN_CLASS_LISTBOX, FN_CLASS_SINGLELINEEDIT,
                             FN_CLASS_MULTILINEEDIT, FN_CLASS_EDITMASK, FN_CLASS_PICTUREBUTTON, FN_CLASS_HTRACKBAR}) {
    EXPECT_GE(checked[word], 9) << std::hex << word;
  }
  // The OLE, ink, date-picker, graph and group-box controls and the MDI
  // client are reached too.
  for (std::uint16_t word : {FN_CLASS_OLECONTROL, FN_CLASS_OLECUSTOMCONTROL, FN_CLASS_INKEDIT, FN_CLASS_INKPICTURE,
                             FN_CLASS_DATEPICKER, FN_CLASS_GRAPH, FN_CLASS_GROUPBOX, FN_CLASS_MDICLIENT}) {
    EXPECT_GE(checked[word], 4) << std::hex << word;
  }
}

// The class's own steps sit on the numbers of the attributes they apply:
// the drawing objects' ends and corners, the embedded object's settings,
// the graph's, the date picker's and the ink controls'.
TEST(FieldTables, OwnStepsSitOnTheirAttributesNumbers) {
  struct Case {
    std::uint16_t word;
    std::uint32_t number;
    const char* name;
  } cases[] = {
      {FN_CLASS_LINE, 2, "visible"},          {FN_CLASS_LINE, 3, "linecolor"},
      {FN_CLASS_LINE, 6, "beginx"},           {FN_CLASS_LINE, 9, "endy"},
      {FN_CLASS_OVAL, 7, "fillpattern"},      {FN_CLASS_RECTANGLE, 8, "x"},
      {FN_CLASS_RECTANGLE, 11, "height"},     {FN_CLASS_ROUNDRECTANGLE, 13, "cornerwidth"},
      {FN_CLASS_MDICLIENT, 8, "microhelpheight"},
      {FN_CLASS_OLECONTROL, 21, "focusrectangle"}, {FN_CLASS_OLECONTROL, 25, "displayname"},
      {FN_CLASS_OLECONTROL, 29, "displaytype"},    {FN_CLASS_OLECONTROL, 32, "sizemode"},
      {FN_CLASS_OLECUSTOMCONTROL, 37, "alignment"},
      {FN_CLASS_GRAPH, 17, "graphtype"},      {FN_CLASS_GRAPH, 24, "title"},
      {FN_CLASS_GRAPH, 33, "legend"},         {FN_CLASS_GRAPH, 36, "focusrectangle"},
      {FN_CLASS_GRAPH, 39, "categorysort"},
      {FN_CLASS_DATEPICKER, 19, "allowedit"}, {FN_CLASS_DATEPICKER, 26, "value"},
      {FN_CLASS_DATEPICKER, 35, "calendartextsize"}, {FN_CLASS_DATEPICKER, 47, "calendartitlebackcolor"},
      {FN_CLASS_DATEPICKER, 52, "righttoleft"},
      {FN_CLASS_INKEDIT, 14, "alignment"},    {FN_CLASS_INKEDIT, 36, "text"},
      {FN_CLASS_INKEDIT, 46, "vscrollbar"},   {FN_CLASS_INKPICTURE, 37, "picturesizemode"},
      {FN_CLASS_INKPICTURE, 38, "kyvtiptext"},
  };
  for (const Case& k : cases) {
    const kvvm::fn::FieldClass* table = kvvm::fn::field_any_class(k.word);
    ASSERT_NE(table, nullptr) << k.word;
    EXPECT_NE(kvvm::fn::field_row(table, k.number), nullptr) << k.word << " " << k.number;
    const std::vector<std::u16string> fields = fields_of(k.word);
    ASSERT_LT(k.number, fields.size()) << k.word;
    EXPECT_EQ(narrow(fields[k.number]), k.name) << k.word << " " << k.number;
  }
}

}  // namespace
