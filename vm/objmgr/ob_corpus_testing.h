#pragma once
// Builder groups that the object manager's tests read: the hand-computed
// fixtures of tests/fixtures/builder and a corpus of models that cover
// classes, nested and inherited classes, enumerations, arrays and constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/libbuilder/group.h"
#include "tools/libbuilder/test_support.h"
#include "tools/libbuilder/typedef_group.h"

namespace obtest {

inline kvbuild::Group one_class_model() {
  kvbuild::Group g;
  g.name = u"u1";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"u1", u"userobject");
  kvbuild::Field count;
  count.name = u"count";
  count.type = u"integer";
  count.value = 5;
  c.fields.push_back(count);
  kvbuild::Routine f;
  f.name = u"f";
  f.return_type = u"integer";
  f.assembly = ".line 1\nSM_PUSH_CONST_INT 7\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  c.routines.push_back(f);
  return g;
}

// A window with a nested control, a descendant overriding a function, a
// structure, an enumeration, an inherited secondary class and variables.
inline kvbuild::Group window_model() {
  using namespace kvbuild;
  Group g;
  g.name = u"w_main";
  g.object_type = kObjWindow;
  Class& w = g.add_class(u"W_Main", u"window");
  w.source = u"global type w_main from window\r\nend type";
  Field title;
  title.name = u"title";
  title.type = u"string";
  title.text = u"hello";
  w.fields.push_back(title);
  Routine open;
  open.name = u"open";
  open.event = true;
  open.event_id = 5;
  open.script = u"event open;end event";
  open.assembly = "SM_RETURN";
  w.routines.push_back(open);
  Routine calc;
  calc.name = u"calc";
  calc.return_type = u"long";
  calc.args = {{u"a", u"integer", 0, std::nullopt}, {u"b", u"long", 1, std::nullopt}};
  calc.assembly = "SM_PUSH_LOCAL_VAR local:b\nSM_STORE_RETURN_VAL 1\nSM_RETURN";
  w.routines.push_back(calc);
  g.add_class(u"s_point", u"structure");
  g.add_class(u"cb_ok", u"kyvobject", u"w_main");
  Class& child = g.add_class(u"w_child", u"w_main");
  Routine calc2 = calc;
  calc2.assembly = "SM_PUSH_CONST_LONG 2L\nSM_STORE_RETURN_VAL 1\nSM_RETURN";
  child.routines.push_back(calc2);
  Routine close;
  close.name = u"close";
  close.event = true;
  close.event_id = 6;
  close.has_routine = false;
  child.routines.push_back(close);
  Field extra;
  extra.name = u"extra";
  extra.type = u"w_child";
  child.fields.push_back(extra);
  Field arr;
  arr.name = u"arr";
  arr.type = u"long";
  arr.array = ArrayBounds{true, {{1, 10}, {0, 4}}};
  child.fields.push_back(arr);
  Routine g2;
  g2.name = u"g";
  g2.args = {{u"a", u"integer", 0, ArrayBounds{true, {{1, 10}}}}, {u"d", u"any", 2, std::nullopt}};
  g2.assembly =
      "SM_PUSH_CONST_STRING str:\"hi\"\nSM_POP\nSM_PUSH_CONST_DOUBLE dbl:0.5\nSM_POP\n"
      "SM_PUSH_CONST_LONGLONG gi64:-2\nSM_POP\nSM_RETURN";
  child.routines.push_back(g2);
  g.add_enum(u"mode", {{u"a"}, {u"b", -1}});
  g.add_inherited(u"w_base", u"cb_x", 0x8003);
  g.variables.push_back({u"counter", u"integer", false, std::nullopt, 0, 0, std::nullopt});
  g.variables.push_back({u"gs", u"string", true, std::nullopt, 0, 0, std::nullopt});
  return g;
}

// A group of many classes with routines, for size.
inline kvbuild::Group many_classes_model(int classes, int routinesPerClass) {
  using namespace kvbuild;
  Group g;
  g.name = u"big";
  g.object_type = kObjUserObject;
  for (int i = 0; i < classes; ++i) {
    const std::string n = "c" + std::to_string(i);
    Class& c = g.add_class(std::u16string(n.begin(), n.end()), u"nonvisualobject");
    Field f;
    f.name = u"v";
    f.type = u"long";
    c.fields.push_back(f);
    for (int r = 0; r < routinesPerClass; ++r) {
      const std::string rn = "r" + std::to_string(r);
      Routine rt;
      rt.name = std::u16string(rn.begin(), rn.end());
      rt.return_type = u"long";
      rt.args = {{u"a", u"long", 0, std::nullopt}};
      rt.assembly = ".line 1\nSM_PUSH_LOCAL_VAR local:a\nSM_STORE_RETURN_VAL 1\n.line 2\nSM_RETURN";
      c.routines.push_back(rt);
    }
  }
  return g;
}

inline kvbuild::Bytes built(const kvbuild::Group& g) {
  std::string error;
  auto b = kvbuild::build_group(g, {}, &error);
  EXPECT_TRUE(b) << error;
  return b ? b->compiled : kvbuild::Bytes{};
}

struct CorpusEntry {
  std::string name;
  kvbuild::Bytes bytes;
};

inline std::vector<CorpusEntry> corpus() {
  std::vector<CorpusEntry> c = {
      {"empty_function.hex", kvbuild::testing::fixture("empty_function.hex")},
      {"one_class.hex", kvbuild::testing::fixture("one_class.hex")},
      {"one_enum.hex", kvbuild::testing::fixture("one_enum.hex")},
      {"one class model", built(one_class_model())},
      {"window model", built(window_model())},
      {"system type group", built(kvbuild::system_type_group())},
      {"five classes", built(many_classes_model(5, 3))},
  };
  return c;
}

}  // namespace obtest
