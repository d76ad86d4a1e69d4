// Profiles and the registry: files found along the search path only, keys
// named by their root (prefixes, case, a leading backslash), every value
// type to and from script values, deleting keys and values, listings, and
// the refusals of a secured session.
#include "vm/builtins/services/fnprofile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/values/otseams.h"
#include "vm/window/fn_testing.h"

namespace {

using fntest::narrow;
namespace reg = kvp::reg;

// Drives the profile and registry handlers as a script would and checks both their results and
// what ends up stored. The Registry fixture keeps the registry in a temporary folder of its own,
// and the profile test puts its files on a scratch drive. A test passes an argument list to call,
// reads the result with int_value, text or is_null, and finds reference variables afterwards in
// args_. A second fixture covers the secured session. The constants here are the registry type
// numbers a script passes.
constexpr std::int32_t kString = 1, kExpand = 2, kBinary = 3, kUlong = 4, kBigEndian = 5, kLink = 6, kMulti = 7;

// Each test gets a new, empty registry folder, so keys written by one are not seen by another and
// the listings can be compared in full.
class Registry : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/kv_fnreg_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Copying char by char into 16-bit units is enough here, since the path is plain ASCII.
    reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
    arrays_ = std::make_unique<fntest::Arrays>(s_);
  }
  void TearDown() override {
    // The helper was built on s_, so it goes before the base class tears down.
    arrays_.reset();
    // The registry layer is turned away from the folder before the folder is deleted.
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
    SysFuncTest::TearDown();
  }
  // The string array a reference argument now holds.
  std::vector<std::u16string> texts_of(const OT_DATA_NODE& node) {
    // A node without an array gives an empty list, and a null element an empty text, so check the
    // handler's result as well when an empty list is expected.
    std::vector<std::u16string> out;
    void* array = ot_ptr<void>(&node);
    const auto& seams = kvvm::ot::seams();
    for (std::uint32_t i = 0; array && i < seams.array_count(s_, array); ++i) {
      const OT_DATA_NODE* item = seams.array_item(s_, array, i, false);
      out.emplace_back(item && ot_ptr<const char16_t>(item) ? ot_ptr<const char16_t>(item) : u"");
    }
    return out;
  }
  // Builds the argument node for an array: a pointer to it, the array style flag beside the
  // storage kind, and the element type as the node's type. Without the flag the handler would see
  // a plain value and RegistrySet would answer -1.
  OT_DATA_NODE array_variable(OB_NARRAY* a) {
    return OT_DATA_NODE{ot_word(a),
                        static_cast<std::uint16_t>(OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_ARRAY)),
                        OT_STRING};
  }
  // A string array for a reference argument: the handler's store frees it,
  // so the fixture does not.
  OT_DATA_NODE loose_array(std::initializer_list<const char16_t*> items = {}) {
    OB_NARRAY* a = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, OT_STRING, sizeof(OT_DATA_NODE),
                                            OT_STORE_POINTER, 0, 0, nullptr);
    std::uint32_t i = 0;
    for (const char16_t* t : items)
      *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i++, 1)) = str(t);
    return array_variable(a);
  }
  OT_DATA_NODE empty_array() { return loose_array(); }
  // Reads an argument after the call, counted from zero: string_at(2) is the third one, the
  // reference variable of the short RegistryGet.
  std::u16string string_at(std::size_t i) { return ot_ptr<const char16_t>(&args_[i]); }

  std::string dir_;
  std::unique_ptr<fntest::Arrays> arrays_;
};

// Roots by name, in any case, by prefix (the first name it begins) or
// empty before a leading backslash.
TEST_F(Registry, KeysAreNamedByTheirRoot) {
  struct Case {
    const char16_t* path;
    kvp::HKEY root;
    const char16_t* subkey;
  } cases[] = {
      {u"hkey_local_machine\\Software\\Acme", kvp::HKEY_LOCAL_MACHINE, u"Software\\Acme"},
      {u"HKEY_CURRENT\\Software", kvp::HKEY_CURRENT_USER, u"Software"},
      {u"HKEY_C\\x", kvp::HKEY_CLASSES_ROOT, u"x"},
      {u"\\CLSID", kvp::HKEY_CLASSES_ROOT, u"CLSID"},
      {u"HKEY_USERS", kvp::HKEY_USERS, u""},
      {u"HKEY_DYN_DATA\\a", kvp::HKEY_DYN_DATA, u"a"},
      {u"HKEY_CURRENT_CONFIG\\a", kvp::HKEY_CURRENT_CONFIG, u"a"},
      {u"HKEY_PERFORMANCE_DATA\\a", kvp::HKEY_PERFORMANCE_DATA, u"a"},
  };
  for (const Case& c : cases) {
    kvp::HKEY root{};
    std::u16string_view sub;
    ASSERT_TRUE(kvvm::services::split_registry_key(c.path, &root, &sub)) << narrow(c.path);
    EXPECT_EQ(root, c.root) << narrow(c.path);
    EXPECT_EQ(sub, c.subkey) << narrow(c.path);
  }
  kvp::HKEY root{};
  std::u16string_view sub;
  // "HKLM" differs from all the root names at its third character. The next head is two characters
  // longer than the root it starts with, so that root is passed over, and no other fits.
  EXPECT_FALSE(kvvm::services::split_registry_key(u"HKLM\\Software", &root, &sub));
  EXPECT_FALSE(kvvm::services::split_registry_key(u"HKEY_LOCAL_MACHINE_X\\a", &root, &sub));

  call(fnRegistrySet, {str(u"HKEY_LOCAL_MACHINE\\Software\\Acme"), str(u"Where"), str(u"/opt/acme")});
  EXPECT_EQ(int_value(), 1);
  // Key path and value name are written in another case than when they were stored, and the value
  // is still found.
  call(fnRegistryGet, {str(u"hkey_local_machine\\software\\acme"), str(u"where"), str(u"<old>")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(string_at(2), u"/opt/acme");
  // The marker "<old>" shows that a failed read leaves the reference variable untouched.
  call(fnRegistryGet, {str(u"HKLM\\Software\\Acme"), str(u"Where"), str(u"<old>")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(string_at(2), u"<old>");
}

// Every type to and from script values; a type other than the stored one
// reads nothing.
TEST_F(Registry, ValuesOfEveryTypeRoundTrip) {
  const char16_t* key = u"HKEY_CURRENT_USER\\Software\\KvTest";
  call(fnRegistrySet2, {str(key), str(u"s"), i16(kString), str(u"text")});
  EXPECT_EQ(int_value(), 1);
  call(fnRegistrySet2, {str(key), str(u"e"), i16(kExpand), str(u"%HOME%/x")});
  call(fnRegistrySet2, {str(key), str(u"l"), i16(kLink), str(u"\\Registry\\Other")});
  // The length is given because the first byte is zero and would otherwise end the string.
  call(fnRegistrySet2, {str(key), str(u"b"), i16(kBinary), blob(std::string("\x00\x01\xFF", 3))});
  EXPECT_EQ(int_value(), 1);
  call(fnRegistrySet2, {str(key), str(u"u"), i16(kUlong), ulng(0xDEADBEEFu)});
  call(fnRegistrySet2, {str(key), str(u"be"), i16(kBigEndian), ulng(7)});
  // The empty middle element is deliberate: it is stored like the others, but it ends the list
  // when the value is read back further down.
  call(fnRegistrySet2, {str(key), str(u"m"), i16(kMulti), array_variable(arrays_->texts({u"one", u"", u"three"}))});
  EXPECT_EQ(int_value(), 1);
  // Three refusals: a text where an array is needed, an empty blob, and a type number the handler
  // does not know. They share the value name "none", so one query below can show that nothing was
  // written.
  call(fnRegistrySet2, {str(key), str(u"none"), i16(kMulti), str(u"not an array")});
  EXPECT_EQ(int_value(), -1);
  call(fnRegistrySet2, {str(key), str(u"none"), i16(kBinary), blob("")});
  EXPECT_EQ(int_value(), -1);
  call(fnRegistrySet2, {str(key), str(u"none"), i16(9), str(u"x")});
  EXPECT_EQ(int_value(), -1);

  // The stored bytes are the platform's forms.
  kvp::HKEY k{};
  ASSERT_EQ(reg::open_key(kvp::HKEY_CURRENT_USER, u"Software\\KvTest", 0, kvp::KEY_READ, &k), 0);
  std::uint8_t buf[64];
  std::uint32_t type = 0, size = sizeof buf;
  ASSERT_EQ(reg::query_value(k, u"m", &type, buf, &size), 0);
  EXPECT_EQ(type, 7u);
  // size counts bytes, so half of it is the number of units.
  const std::u16string multi(reinterpret_cast<const char16_t*>(buf), size / 2);
  // The length 12 is spelled out because the text contains zeros: 3+1, 0+1, 5+1 and the closing 1.
  EXPECT_EQ(multi, std::u16string(u"one\0\0three\0\0", 12));
  size = sizeof buf;
  ASSERT_EQ(reg::query_value(k, u"u", &type, buf, &size), 0);
  EXPECT_EQ(size, 4u);
  // The lowest byte of 0xDEADBEEF comes first.
  EXPECT_EQ(buf[0], 0xEF);
  // The last query left 4 in size, so the full room has to be given again.
  size = sizeof buf;
  ASSERT_EQ(reg::query_value(k, u"none", &type, buf, &size), 2);  // nothing written
  reg::close_key(k);

  for (auto [name, t] : {std::pair{u"s", kString}, {u"e", kExpand}, {u"l", kLink}}) {
    call(fnRegistryGet2, {str(key), str(name), i16(t), str(u"<old>")});
    EXPECT_EQ(int_value(), 1) << narrow(name);
  }
  // The text comes back with %HOME% still in it, so reading does not expand it.
  call(fnRegistryGet2, {str(key), str(u"e"), i16(kExpand), str(u"<old>")});
  EXPECT_EQ(string_at(3), u"%HOME%/x");
  call(fnRegistryGet2, {str(key), str(u"b"), i16(kBinary), blob("old")});
  EXPECT_EQ(int_value(), 1);
  {
    const void* b = ot_ptr<const void>(&args_[3]);
    // Compared with its size, so the zero byte at the front counts.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b)), std::string("\x00\x01\xFF", 3));
  }
  call(fnRegistryGet2, {str(key), str(u"u"), i16(kUlong), ulng(1)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(args_[3].value, 0xDEADBEEFu);
  call(fnRegistryGet2, {str(key), str(u"be"), i16(kBigEndian), ulng(1)});
  EXPECT_EQ(args_[3].value, 7u);
  call(fnRegistryGet2, {str(key), str(u"m"), i16(kMulti), empty_array()});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(texts_of(args_[3]), (std::vector<std::u16string>{u"one"}));  // up to the first empty string

  // Another type than the stored one: -1 and the variable as it was.
  call(fnRegistryGet2, {str(key), str(u"s"), i16(kUlong), ulng(5)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(args_[3].value, 5u);
  call(fnRegistryGet, {str(key), str(u"u"), str(u"<old>")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(string_at(2), u"<old>");
  // The short form takes expandable text as well as plain text, while the number just above was
  // refused.
  call(fnRegistryGet, {str(key), str(u"e"), str(u"<old>")});
  EXPECT_EQ(int_value(), 1);
  call(fnRegistryGet, {null(OT_STRING), str(u"e"), str(u"<old>")});
  EXPECT_TRUE(is_null());
}

TEST_F(Registry, KeysAndValuesAreListedAndDeleted) {
  const char16_t* key = u"HKEY_CURRENT_USER\\Software\\KvList";
  // Writing to Beta also makes its parent KvList. Beta is written before Alpha, yet the listing is
  // expected with Alpha first, so the order is not that of creation.
  call(fnRegistrySet, {str(u"HKEY_CURRENT_USER\\Software\\KvList\\Beta"), str(u"v"), str(u"1")});
  // The empty value name sets the key's unnamed value here; given to RegistryDelete, the same
  // empty name removes the key.
  call(fnRegistrySet, {str(u"HKEY_CURRENT_USER\\Software\\KvList\\Alpha"), str(u""), str(u"default")});
  call(fnRegistrySet, {str(key), str(u"first"), str(u"1")});
  call(fnRegistrySet, {str(key), str(u"second"), str(u"2")});
  call(fnRegistryKeys, {str(key), empty_array()});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(texts_of(args_[1]), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  call(fnRegistryValues, {str(key), empty_array()});
  EXPECT_EQ(texts_of(args_[1]), (std::vector<std::u16string>{u"first", u"second"}));
  // The array starts with an "x" so that an empty list afterwards proves it was replaced, not just
  // left alone.
  call(fnRegistryKeys, {str(u"HKEY_CURRENT_USER\\Software\\KvList\\Beta"), loose_array({u"x"})});
  EXPECT_EQ(int_value(), 1);
  EXPECT_TRUE(texts_of(args_[1]).empty());  // a leaf: an empty array
  // For a missing key the same "x" has to survive, next to the result -1.
  call(fnRegistryKeys, {str(u"HKEY_CURRENT_USER\\Software\\KvNone"), loose_array({u"x"})});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(texts_of(args_[1]), (std::vector<std::u16string>{u"x"}));

  // An empty value name deletes the key; another name the value.
  call(fnRegistryDelete, {str(u"HKEY_CURRENT_USER\\Software\\KvList\\Alpha"), str(u"")});
  EXPECT_EQ(int_value(), 1);
  call(fnRegistryDelete, {str(key), str(u"first")});
  EXPECT_EQ(int_value(), 1);
  // Deleting the same value again finds nothing and says so with -1.
  call(fnRegistryDelete, {str(key), str(u"first")});
  EXPECT_EQ(int_value(), -1);
  call(fnRegistryKeys, {str(key), empty_array()});
  EXPECT_EQ(texts_of(args_[1]), (std::vector<std::u16string>{u"Beta"}));
  call(fnRegistryValues, {str(key), empty_array()});
  EXPECT_EQ(texts_of(args_[1]), (std::vector<std::u16string>{u"second"}));
  call(fnRegistryDelete, {str(key), str(u"")});
  EXPECT_EQ(int_value(), -1);  // it still has a subkey
}

// Profiles: only files found along the search path, never created.
TEST_F(Registry, ProfilesAreReadAndWrittenOnlyWhereFound) {
  kvp::testing::ScratchDrive drive;
  drive.put("app.ini", "[Run]\r\nCount=42\r\nName=acme\r\n");
  // This file exists, but in a folder the search does not visit. Its count of 7 would show up if
  // it were read by mistake.
  drive.put("elsewhere/hidden.ini", "[Run]\r\nCount=7\r\n");
  // The default -5 differs from both stored counts, so the result tells whether a file was read.
  call(fnProfileInt, {str(u"app.ini"), str(u"Run"), str(u"Count"), i16(-5)});
  EXPECT_EQ(int_value(), 42);
  call(fnProfileInt, {str(u"hidden.ini"), str(u"Run"), str(u"Count"), i16(-5)});
  EXPECT_EQ(int_value(), -5);  // not on the search path
  // Here the file is found and the key is missing, so the default comes from the profile read
  // itself.
  call(fnProfileInt, {str(u"app.ini"), str(u"Run"), str(u"Missing"), i16(3)});
  EXPECT_EQ(int_value(), 3);
  call(fnProfileString, {str(u"app.ini"), str(u"Run"), str(u"Name"), str(u"none")});
  EXPECT_EQ(text(), u"acme");
  call(fnProfileString, {str(u"missing.ini"), str(u"Run"), str(u"Name"), str(u"none")});
  EXPECT_EQ(text(), u"none");
  call(fnSetProfileString, {str(u"app.ini"), str(u"Run"), str(u"Name"), str(u"other")});
  EXPECT_EQ(int_value(), 1);
  // Reading the value again shows that the write reached the file, beyond the result 1.
  call(fnProfileString, {str(u"app.ini"), str(u"Run"), str(u"Name"), str(u"none")});
  EXPECT_EQ(text(), u"other");
  call(fnSetProfileString, {str(u"new.ini"), str(u"Run"), str(u"Name"), str(u"x")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_FALSE(drive.exists("new.ini"));
  // A null argument gives null and not the default, even though the file is there.
  call(fnProfileInt, {str(u"app.ini"), null(OT_STRING), str(u"Count"), i16(-5)});
  EXPECT_TRUE(is_null());
}

// A fixture of its own, because these calls need a secured session and the tests above an open
// one.
class RegistrySecured : public fntest::SecuredTest {};

// Each function refuses with its own name before it reads anything.
TEST_F(RegistrySecured, EveryFunctionIsRefusedWithItsName) {
  // The handlers ending in 2 are listed under the same name as their shorter forms, since a script
  // calls both by one name.
  struct Case {
    fntest::Handler h;
    const char16_t* name;
  } cases[] = {{fnProfileInt, u"ProfileInt"},         {fnProfileString, u"ProfileString"},
               {fnSetProfileString, u"SetProfileString"}, {fnRegistryGet, u"RegistryGet"},
               {fnRegistryGet2, u"RegistryGet"},       {fnRegistrySet, u"RegistrySet"},
               {fnRegistrySet2, u"RegistrySet"},       {fnRegistryDelete, u"RegistryDelete"},
               {fnRegistryKeys, u"RegistryKeys"},      {fnRegistryValues, u"RegistryValues"}};
  for (const Case& c : cases) {
    // Names the case in a failure message, as all of them run through the same line.
    SCOPED_TRACE(narrow(c.name));
    expect_refused(c.h, c.name);
  }
}

}  // namespace
