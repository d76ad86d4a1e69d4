// The shipped virtual machine with its system-class library beside it: the
// group reads from the library the build made, its classes bind to the
// library's own dispatch table, and a script's global functions reach the
// real built-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypes.h"
#include "vm/typedef/tdcatalog.h"
#include "vm/values/ottools.h"

namespace {

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A session over the library beside the machine; its tables are the
// machine's own.
class ShippedSystemClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    storage = kvstg_begin(0);
    s = ob_mgr_init_ex(nullptr, storage, library.c_str());
    ASSERT_EQ(ob_open_typedef_group(s, library.c_str(), u"_typedef.grp", 0), 1);
    g = static_cast<OB_GROUP_DATA*>(s->systemGroup);
  }
  void TearDown() override {
    ob_mgr_terminate(s);
    kvstg_end(storage);
  }
  const std::u16string library = wide(KV_SYSTEM_LIBRARY);
  kvstg_context* storage = nullptr;
  ob_this* s = nullptr;
  OB_GROUP_DATA* g = nullptr;
};

TEST_F(ShippedSystemClasses, TheLibraryBesideTheMachineBindsItsOwnTable) {

  OB_RUNTIME_CLASS* functions = ob_get_runtime_class(s, g, 0x40D0);
  ASSERT_NE(functions, nullptr);
  ASSERT_NE(functions->functionTable, nullptr);
  OB_CLASS_DESCRIPTOR run;
  std::memcpy(&run, functions->classDescriptor, sizeof run);
  EXPECT_EQ(run.classId, 0x40D0);
  EXPECT_EQ(std::uint32_t{run.count}, kvvm::td::find_class(0x40D0)->methods.size());  // packed: by value

  s->collectionInterval = 250;
  OT_DATA_NODE limit{500, 0x1C00, OT_LONG}, result{};
  EXPECT_EQ(ob_runtime_class_invoke_static(functions, s, nullptr, 84, 1, &limit, &result), 0);
  EXPECT_EQ(result.value, 250u);
  EXPECT_EQ(s->collectionInterval, 500u);

  // Mid(s, start, n) runs the machine's own string function.
  std::uint16_t midId = 0;
  for (const kvvm::td::MethodRow& m : kvvm::td::find_class(0x40D0)->methods)
    if (m.name == u"mid" && m.args.size() == 3) midId = m.id;
  ASSERT_NE(midId, 0);
  static const char16_t kText[] = u"abcdef";
  OT_DATA_NODE midArgs[3] = {{reinterpret_cast<std::uintptr_t>(kText), 0x0C00, OT_STRING}, {2, 0x1C00, OT_LONG},
                             {3, 0x1C00, OT_LONG}};
  EXPECT_EQ(ob_runtime_class_invoke_static(functions, s, nullptr, midId, 3, midArgs, &result), 0);
  ASSERT_EQ(result.type, OT_STRING);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(result.value)), u"bcd");

  // FileLength(name) runs the machine's own file function.
  std::uint16_t lengthId = 0;
  for (const kvvm::td::MethodRow& m : kvvm::td::find_class(0x40D0)->methods)
    if (m.name == u"filelength") lengthId = m.id;
  ASSERT_NE(lengthId, 0);
  OT_DATA_NODE nameArg{reinterpret_cast<std::uintptr_t>(library.c_str()), 0x0C00, OT_STRING};
  EXPECT_EQ(ob_runtime_class_invoke_static(functions, s, nullptr, lengthId, 1, &nameArg, &result), 0);
  ASSERT_EQ(result.type, OT_LONG);
  EXPECT_EQ(static_cast<std::int32_t>(result.value), static_cast<std::int32_t>(std::filesystem::file_size(KV_SYSTEM_LIBRARY)));

  // The application's transaction pool is the embedded-SQL run time's own:
  // without its three arguments it answers the integer -1.
  OB_RUNTIME_CLASS* app = ob_get_runtime_class(s, g, 0x4081);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(ob_runtime_class_invoke_static(app, s, nullptr, 26, 0, nullptr, &result), 0);
  EXPECT_EQ(result.type, OT_INTEGER);
  EXPECT_EQ(static_cast<std::int32_t>(result.value), -1);

  std::uint32_t count = 0;
  OB_ENUM_ITEM_INFO* items = ob_get_type_enum_info(s, g, 0x4016, &count);
  ASSERT_EQ(count, 4u);
  for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(items[i].value, i);

}

// The group lists the enumerations of the global functions and the
// controls: a script's item resolves by its name alone to its value and its
// enumeration, and each enumeration holds all its items.
TEST_F(ShippedSystemClasses, TheEnumerationsOfTheFunctionsResolveByTheirItems) {
  struct Enumeration {
    const char16_t* name;
    std::vector<std::pair<const char16_t*, std::int32_t>> items;
    std::uint32_t count;  // 0: not checked
  } cases[] = {
      {u"filemode", {{u"linemode", 0}, {u"streammode", 1}, {u"textmode", 2}}, 3},
      {u"filelock", {{u"lockreadwrite", 0}, {u"lockread", 1}, {u"lockwrite", 2}, {u"shared", 3}}, 4},
      {u"fileaccess", {{u"read", 0}, {u"write", 1}}, 2},
      {u"writemode", {{u"append", 0}, {u"replace", 1}}, 2},
      {u"seektype", {{u"frombeginning", 0}, {u"fromcurrent", 1}, {u"fromend", 2}}, 3},
      {u"converttype", {{u"xpixelstounits", 1}, {u"ypixelstounits", 2}, {u"xunitstopixels", 3}, {u"yunitstopixels", 4}}, 4},
      {u"icon", {{u"information", 0}, {u"question", 3}, {u"none", 4}}, 5},
      {u"button", {{u"ok", 0}, {u"yesno", 4}, {u"yesnocancel", 5}}, 6},
      {u"pointer", {{u"arrow", 0}, {u"hourglass", 8}, {u"hyperlink", 14}}, 15},
      {u"keycode", {{u"keyleftbutton", 1}, {u"keyenter", 13}, {u"keya", 65}, {u"keyf12", 123}}, 0},
      {u"languageid", {{u"languageenglish", 9}, {u"languagegerman", 1031}, {u"languagejapanese", 1041}}, 10},
      {u"registryvaluetype", {{u"regstring", 1}, {u"regbinary", 3}, {u"regmultistring", 7}}, 7},
      {u"mailreturncode", {{u"mailreturnsuccess", 0}, {u"mailreturnfailure", 1}, {u"mailreturnnomessages", 17}}, 18},
      {u"maillogonoption", {{u"maildownload", 0}, {u"mailnewsession", 1}, {u"mailnewsessionwithdownload", 2}}, 3},
      {u"arrangetypes", {{u"tile", 0}, {u"layer", 1}, {u"cascade", 2}, {u"icons", 3}, {u"tilehorizontal", 4}}, 5},
      {u"libdirtype", {{u"dirall", 0}, {u"dirwindow", 10}}, 11},
      {u"stgreadmode", {{u"stgreadwrite", 0}, {u"stgread", 1}, {u"stgwrite", 2}}, 3},
      {u"stgsharemode", {{u"stgexclusive", 0}, {u"stgdenywrite", 3}}, 4},
      {u"moncalrepeattype", {{u"once", 0}, {u"monthly", 1}, {u"yearly", 2}}, 3},
      {u"listviewview", {{u"listviewlargeicon", 0}, {u"listviewlist", 3}}, 4},
      {u"htickmarks", {{u"hticksonbottom", 0}, {u"hticksonneither", 3}}, 4},
      {u"vtickmarks", {{u"vticksonright", 0}, {u"vticksonleft", 1}, {u"vticksonneither", 3}}, 4},
  };
  for (const Enumeration& e : cases) {
    const std::string who(e.name, e.name + std::char_traits<char16_t>::length(e.name));
    const kvvm::td::ClassRow* row = kvvm::td::find_class(e.name);
    ASSERT_NE(row, nullptr) << who;
    for (const auto& [item, value] : e.items) {
      std::int32_t found = -1;
      std::uint16_t type = 0, groupId = 0;
      ASSERT_TRUE(ob_enum_reference(s, g, item, &found, &type, &groupId)) << who;
      EXPECT_EQ(found, value) << who;
      EXPECT_EQ(type, row->word) << who;
    }
    std::uint32_t count = 0;
    OB_ENUM_ITEM_INFO* items = ob_get_type_enum_info(s, g, row->word, &count);
    ASSERT_NE(items, nullptr) << who;
    if (e.count) { EXPECT_EQ(count, e.count) << who; }
    // The group's table holds each item once, under its name.
    for (const auto& want : e.items) {
      OB_ENUM_ITEM_INFO* end = items + count;
      OB_ENUM_ITEM_INFO* at =
          std::find_if(items, end, [&](const OB_ENUM_ITEM_INFO& i) { return std::u16string(i.name) == want.first; });
      ASSERT_NE(at, end) << who;
      EXPECT_EQ(at->value, want.second) << who;
    }
  }
}

// A window as far as TypeOf asks: its class is the system class window.
class AWindow : public OB_OBJECT {
 public:
  explicit AWindow(OB_RUNTIME_CLASS* cls) : cls_(cls) {}
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = cls_;
    return 0;
  }

 private:
  OB_RUNTIME_CLASS* cls_;
};

TEST_F(ShippedSystemClasses, TypeOfAnswersTheObjectValueOfTheClass) {
  OB_RUNTIME_CLASS* root = ob_get_runtime_class(s, g, 0x4077);
  ASSERT_NE(root, nullptr);
  const kvvm::td::ClassRow* objects = kvvm::td::find_class(u"object");
  ASSERT_NE(objects, nullptr);
  for (auto [word, item] : {std::pair<std::uint16_t, const char16_t*>{0x4085, u"window"}, {0x4081, u"application"},
                            {0x4078, u"functionobject"}}) {
    OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s, g, word);
    ASSERT_NE(cls, nullptr);
    AWindow o(cls);
    OT_DATA_NODE result{};
    EXPECT_EQ(ob_runtime_class_invoke_static(root, s, &o, kvvm::td::kRootTypeOf, 0, nullptr, &result), 0);
    std::int32_t want = -1;
    for (const kvvm::td::ItemRow& i : objects->items)
      if (i.name == item) want = i.value;
    EXPECT_EQ(result.type, objects->word);
    EXPECT_FALSE(result.style & 1) << "not null";
    EXPECT_EQ(static_cast<std::int16_t>(result.value), want) << word;
    // Method 2 of the root class is ClassName, which the OLE object's create
    // routine asks for its class's name.
    OT_DATA_NODE name{};
    EXPECT_EQ(ob_runtime_class_invoke_static(root, s, &o, 2, 0, nullptr, &name), 0);
    ASSERT_EQ(name.type, OT_STRING) << word;
    const std::u16string expected = word == 0x4078 ? u"function_object" : item;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name.value)), expected);
    ot_free_out_node(s, &name);
  }
  // Items are found by name across the group: none of the object
  // enumeration's names may stand in another enumeration too.
  for (const kvvm::td::ClassRow& c : kvvm::td::catalogue()) {
    if (c.kind != kvvm::td::Kind::Enumeration || &c == objects) continue;
    for (const kvvm::td::ItemRow& i : c.items)
      for (const kvvm::td::ItemRow& o : objects->items)
        EXPECT_NE(i.name, o.name) << "in " << std::string(c.name.begin(), c.name.end());
  }
}

}  // namespace
