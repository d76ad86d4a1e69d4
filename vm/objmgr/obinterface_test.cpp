// Generated proxy and interface source as golden texts: literals with their
// escapes, constants, field and prototype lines, the proxy of a class and
// the interface of a derived class, and the stored source entry.
#include "vm/objmgr/obinterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/files/osfile.h"
#include "base/heap/kvheap.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/ob_class_testing.h"

namespace {

kvbuild::Routine routine(const char16_t* name, std::vector<kvbuild::Arg> args, bool event = false,
                         std::uint8_t access = 0) {
  kvbuild::Routine r;
  r.name = name;
  r.args = std::move(args);
  r.event = event;
  r.event_id = 0xFFFF;
  r.access = access;
  r.return_type = u"long";
  r.assembly = "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  return r;
}

kvbuild::Arg arg(const char16_t* name, const char16_t* type, std::uint8_t mode = 0) {
  kvbuild::Arg a;
  a.name = name;
  a.type = type;
  a.mode = mode;
  return a;
}

kvbuild::Field field(const char16_t* name, std::uint16_t access = 0) {
  kvbuild::Field f;
  f.name = name;
  f.type = u"long";
  f.access = access;
  return f;
}

// u_svc: a public and a private field, an event with a return type, a
// public function with a variable list and a private one; u_more adds a
// field and a function to it.
kvbuild::Group service_group() {
  kvbuild::Group g = obtest::user_group(u"u_svc");
  g.classes[0].fields = {field(u"count"), field(u"secret", 1)};
  g.classes[0].routines = {routine(u"ue_done", {}, true),
                           routine(u"f", {arg(u"a", u"long"), arg(u"rest", u"any", 2)}),
                           routine(u"hidden", {}, false, 1)};
  kvbuild::Class& more = g.add_class(u"u_more", u"u_svc");
  more.fields = {field(u"extra")};
  more.routines = {routine(u"g", {arg(u"s", u"string", 1)})};
  return g;
}

std::u16string take(ob_this* c, char16_t* text) {
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(c->storage, text);
  return out;
}

class Interfaces : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    start({service_group()});
    g_ = load(u"u_svc.udo");
    ASSERT_NE(g_, nullptr);
  }
  OB_TYPE_DESCRIPTOR* descriptor(const char16_t* name) { return kvvm::ob::type_descriptor(g_, word(g_, name)); }
  std::u16string constant(const OT_DATA_NODE& value) {
    OB_FIELD_INFO f{};
    f.value = value;
    f.flags = OB_FINFO_CONSTANT;
    OB_TEXT_BUILDER b{nullptr, 0, 0, s_};
    ob_gen_const_value(s_, &b, &f);
    return take(s_, b.text);
  }
  OB_GROUP_DATA* g_ = nullptr;
};

TEST_F(Interfaces, ConstantsAndLiterals) {
  const char16_t* tricky = u"say \"hi\" ~ now\nand\tthen";
  SHTime date{0, 104, 0, 5, 255, 0, 0};
  SHTime time{0, static_cast<std::int16_t>(0x8001), 0, 0, 9, 5, 3};
  struct Case {
    OT_DATA_NODE value;
    std::u16string text;
  };
  const Case cases[] = {
      {{reinterpret_cast<std::uintptr_t>(tricky), 0x0D00, 6}, u" = \"say ~\"hi~\" ~~ now~nand~tthen\""},
      {{reinterpret_cast<std::uintptr_t>(&date), 0x0D00, 12}, u" = Date(\"2004-1-5\")"},
      {{reinterpret_cast<std::uintptr_t>(&time), 0x0D00, 13}, u" = Time(\"9:5:3.0\")"},
      {{0xFFFD, 0x0500, 1}, u" = -3"},
      {{7, 0x1D00, 2}, u" = 7"},
      {{1, 0x0500, 7}, u" = TRUE"},
      {{0, 0x0500, 7}, u" = FALSE"},
      {{u'q', 0x0500, 18}, u" = \"q\""},
      {{0, 0x0D00, 8}, u" = "},
      {{0, 0x0D00, 0x8001}, u""},
  };
  for (const Case& k : cases) EXPECT_EQ(constant(k.value), k.text) << "type " << k.value.type;
}

// The proxy of u_svc: ProxyName defaults to the class's name (escaped),
// only public fields of its own, the event line with its return type, and
// the public function with "..." for the variable list.
TEST_F(Interfaces, ProxyText) {
  const std::u16string expected =
      u"\r\nglobal type p_svc from NonVisualObject\r\n"
      u"   private string ProxyName = \"u_svc\"\r\n"
      u"public:\r\n// public instance variables\r\n"
      u"   long count\r\n"
      u"// events\r\n"
      u"   event type long ue_done ()\r\n"
      u"end type\r\n\r\nforward prototypes\r\npublic:\r\n"
      u"   function long SetConnect (connection theConnection)\r\n\r\n"
      u"   // public scripts from u_svc\r\n"
      u"   function long f (long a, ...)\r\n"
      u"end prototypes\r\n\r\n"
      u"public function long SetConnect (connection theConnection)\r\n"
      u"   return theConnection.CreateInstanceFromProxy(this)\r\n"
      u"end function\r\n";
  EXPECT_EQ(take(s_, ob_gen_proxy_source(s_, u"p_svc", g_, descriptor(u"u_svc"), nullptr)), expected);
  const std::u16string named = take(s_, ob_gen_proxy_source(s_, u"p_svc", g_, descriptor(u"u_svc"), u"we\"ird"));
  EXPECT_NE(named.find(u"   private string ProxyName = \"we~\"ird\"\r\n"), std::u16string::npos);
}

// The interface of u_more: only what it adds to u_svc.
TEST_F(Interfaces, InterfaceText) {
  const std::u16string expected =
      u"\r\nglobal type u_more from u_svc\r\n"
      u"public:\r\n// public instance variables\r\n"
      u"   long extra\r\n"
      u"// events\r\n"
      u"end type\r\n\r\nforward prototypes\r\npublic:\r\n"
      u"   // public scripts from u_more\r\n"
      u"   function long g (Ref string s)\r\n"
      u"end prototypes\r\n\r\n";
  EXPECT_EQ(take(s_, ob_gen_interface_source(s_, g_, descriptor(u"u_more"))), expected);
}

// The proxy goes into "<name>.srx" with its terminating zero; a missing
// name, library or class fails.
TEST_F(Interfaces, StoredSource) {
  const ob_class_hndl h = ob_make_class_hndl(g_->groupId, word(g_, u"u_svc"));
  ob_create_interface_class(s_, h, u"p_svc", kLib, u"made", nullptr);
  auto stored = kvbuild::read_library_entry(kLib, u"p_svc.srx");
  ASSERT_TRUE(stored);
  const std::u16string text = take(s_, ob_gen_proxy_source(s_, u"p_svc", g_, descriptor(u"u_svc"), nullptr));
  ASSERT_EQ(stored->size(), (text.size() + 1) * 2);
  EXPECT_EQ(std::memcmp(stored->data(), text.c_str(), stored->size()), 0);
  const std::int32_t fail = static_cast<std::int32_t>(0x80004005u);
  EXPECT_EQ(ob_create_interface_class(s_, h, nullptr, kLib, nullptr, nullptr), fail);
  EXPECT_EQ(ob_create_interface_class(s_, h, u"p", nullptr, nullptr, nullptr), fail);
  EXPECT_EQ(ob_create_interface_class(s_, ob_make_class_hndl(g_->groupId, 0xBFFF), u"p", kLib, nullptr, nullptr), fail);
  EXPECT_EQ(ob_create_interface_class(s_, h, u"p", u"Q:\\missing\\none.kvd", nullptr, nullptr), fail);
}

// Interfaces of classes named by definition objects, into a library of
// their own: the library made or cleaned per class, a class not found or a
// definition without a name not generated, the list as it was afterwards.
class LibraryInterfaces : public Interfaces {
 protected:
  static constexpr const char16_t* kTarget = u"Q:\\ifc.kvd";
  // u_svc and a second group, u_two.
  void SetUp() override {
    ClassTest::SetUp();
    start({service_group(), obtest::user_group(u"u_two", u"u_svc")});
    g_ = load(u"u_svc.udo");
    two_ = load(u"u_two.udo");
    ASSERT_NE(g_, nullptr);
    ASSERT_NE(two_, nullptr);
  }
  struct Defs {
    std::vector<IKVIDefinition*> objects;
    ~Defs() {
      for (IKVIDefinition* d : objects) d->Release();
    }
  };
  void add(Defs& defs, const char16_t* name) {
    IKVIDefinition* d = nullptr;
    ASSERT_EQ(ob_def_object_ctor(s_, name, &d), 0);
    defs.objects.push_back(d);
  }
  void put(const char16_t* entry, const char* bytes) {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(kTarget, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_EQ(w->write_entry(entry, kvbuild::Bytes(bytes, bytes + std::strlen(bytes))), 0);
  }
  std::vector<std::u16string> liblist() {
    std::uint32_t n = 0;
    char16_t** names = ob_get_liblist(s_, &n);
    std::vector<std::u16string> out(names, names + n);
    if (names) kvstg_fee(s_->storage, names);
    return out;
  }
  std::u16string interface_of(const char16_t* name) {
    OB_GROUP_DATA* g = std::u16string(name) == u"u_two" ? two_ : g_;
    return take(s_, ob_gen_interface_source(s_, g, kvvm::ob::type_descriptor(g, word(g, name))));
  }
  OB_GROUP_DATA* two_ = nullptr;
  std::u16string stored(const char16_t* entry) {
    auto bytes = kvbuild::read_library_entry(kTarget, entry);
    if (!bytes || bytes->size() < 2) return u"<none>";
    return std::u16string(reinterpret_cast<const char16_t*>(bytes->data()), bytes->size() / 2 - 1);
  }
};

TEST_F(LibraryInterfaces, EachNamedClassIsGeneratedIntoTheLibrary) {
  const auto before = liblist();
  Defs defs;
  add(defs, u"u_two");
  add(defs, nullptr);  // no name: skipped
  add(defs, u"u_svc");
  ASSERT_FALSE(osFileExists(kTarget));
  ob_create_interface_in_library(defs.objects.data(), 3, kTarget, u"made", 0);
  EXPECT_EQ(stored(u"u_two.srx"), interface_of(u"u_two"));
  EXPECT_EQ(stored(u"u_svc.srx"), interface_of(u"u_svc"));
  EXPECT_EQ(liblist(), before);

  // The result is that of the last class: one not found fails.
  Defs missing;
  add(missing, u"u_svc");
  add(missing, u"no_such_class");
  EXPECT_EQ(ob_create_interface_in_library(missing.objects.data(), 2, kTarget, nullptr, 0),
            static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(liblist(), before);
}

TEST_F(LibraryInterfaces, OldEntriesGoOrTheLibraryIsMadeAnew) {
  put(u"u_two.srx", "stale source");
  put(u"u_two.xxy", "stale");
  put(u"keep.srx", "other");
  Defs defs;
  add(defs, u"u_two");
  ob_create_interface_in_library(defs.objects.data(), 1, kTarget, nullptr, 0);
  EXPECT_EQ(stored(u"u_two.srx"), interface_of(u"u_two"));
  const auto compiled = kvbuild::read_library_entry(kTarget, u"u_two.xxy");
  EXPECT_TRUE(!compiled || std::string(compiled->begin(), compiled->end()) != "stale");
  EXPECT_TRUE(kvbuild::read_library_entry(kTarget, u"keep.srx"));

  ob_create_interface_in_library(defs.objects.data(), 1, kTarget, nullptr, 1);
  EXPECT_FALSE(kvbuild::read_library_entry(kTarget, u"keep.srx"));
  EXPECT_EQ(stored(u"u_two.srx"), interface_of(u"u_two"));
}

TEST_F(LibraryInterfaces, NothingToNameFails) {
  const std::int32_t fail = static_cast<std::int32_t>(0x80004005u);
  Defs unnamed;
  add(unnamed, nullptr);
  EXPECT_EQ(ob_create_interface_in_library(unnamed.objects.data(), 1, kTarget, nullptr, 0), fail);
  EXPECT_EQ(ob_create_interface_in_library(unnamed.objects.data(), 0, kTarget, nullptr, 0), fail);
  IKVIDefinition* none[] = {nullptr};
  EXPECT_EQ(ob_create_interface_in_library(none, 1, kTarget, nullptr, 0), fail);
  EXPECT_EQ(ob_create_interface_in_library(unnamed.objects.data(), 1, nullptr, nullptr, 0), fail);
}

// A definition's name comes back as a new string object each time.
TEST(DefinitionObjects, NamesAreStringObjects) {
  IKVIDefinition* d = nullptr;
  auto* session = reinterpret_cast<ob_this*>(0x1000);
  ASSERT_EQ(ob_def_object_ctor(session, u"w_main", &d), 0);
  EXPECT_EQ(d->session(), session);
  IKVIString* name = nullptr;
  ASSERT_EQ(d->name(&name), 0);
  const char16_t* text = nullptr;
  ASSERT_EQ(name->getText(&text), 0);
  EXPECT_EQ(std::u16string(text), u"w_main");
  std::int32_t length = 0;
  ASSERT_EQ(name->getLength(&length), 0);
  EXPECT_EQ(length, 6);
  void* face = nullptr;
  EXPECT_EQ(name->queryInterface(IID_IKVIDefinition, &face), KVI_FAIL);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(name->release(), 0u);
  EXPECT_EQ(d->Release(), 0u);
  EXPECT_EQ(ob_def_object_ctor(nullptr, u"w", &d), kvp::E_INVALIDARG);
  EXPECT_EQ(ob_def_object_ctor(session, u"w", nullptr), kvp::E_POINTER);
}

}  // namespace
