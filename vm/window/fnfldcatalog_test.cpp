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

// The names an applier reads, from the first number of its row.
std::vector<std::u16string> names_for(FieldOp op) {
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
    const kvvm::fn::FieldClass* table = kvvm::fn::field_class(c.word);
    if (!table) continue;
    const std::vector<std::u16string> fields = fields_of(c.word);
    ASSERT_GE(fields.size(), 14u) << std::hex << c.word << ": a control's shared attributes";
    const std::string who = narrow(c.name);
    for (std::uint32_t n = 0; n < 64; ++n) {
      const kvvm::fn::FieldRow* row = kvvm::fn::field_row(table, n);
      if (!row) continue;
      // Past the class's attributes: a table that the class shares with its
      // hyperlink variant (the url), or a class whose own attributes the
      // catalogue does not declare yet.
      if (n >= fields.size()) continue;
      const std::vector<std::u16string> names = names_for(row->op);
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
}

}  // namespace
