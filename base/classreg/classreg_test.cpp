/*
 * Checks the GUID text functions, the registry utilities and the image service against a registry
 * kept in a temporary folder and a host implemented here. The host answers for the class registry,
 * the image list, the system images and, once a test has stored one in it, the image service, so a
 * listing reaches its icons by way of the host. It records the requests it gets and numbers added
 * icons from 101 and system images from 500, so an index tells which path produced it. Its
 * reference count starts at 1 and must be back at 1 when its users are gone.
 */
#include "base/classreg/classreg.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/values/test_support.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace {

using kvtest::make_string;
using kvtest::Ref;
using kvtest::text_of;
namespace reg = kvp::reg;

std::u16string widen(const std::string& s) { return kvp::text::from_utf8(s); }

// The shell gets the script in single quotes, so the script must not contain one; double quotes
// and newlines pass through unchanged. An exit status of 0 from pclose shows that Python was found
// and ran without an error.
std::string python(const std::string& script) {
  FILE* p = ::popen(("python3 -c '" + script + "'").c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0);
  return out;
}

TEST(GuidText, AgreesWithPythonUuid) {
  // Prints one fixed GUID and eight random ones, each as braced text followed by its fields in
  // decimal, so the expected values do not depend on the code under test.
  std::string expected = python(
      "import uuid\n"
      "for u in [uuid.UUID(\"00000000-0000-0000-c000-000000000046\")] + [uuid.uuid4() for i in range(8)]:\n"
      "    print(\"{%s}\" % str(u).upper(), u.time_low, u.time_mid, u.time_hi_version,"
      " u.clock_seq_hi_variant, u.clock_seq_low, u.node)\n");
  std::istringstream lines(expected);
  std::string text;
  int count = 0;
  // Read as wide integers and narrowed below, because extraction into a uint8_t would take one
  // character instead of a number.
  std::uint64_t d1, d2, d3, c0, c1, node;
  while (lines >> text >> d1 >> d2 >> d3 >> c0 >> c1 >> node) {
    kvp::GUID want{static_cast<std::uint32_t>(d1), static_cast<std::uint16_t>(d2), static_cast<std::uint16_t>(d3),
                   {static_cast<std::uint8_t>(c0), static_cast<std::uint8_t>(c1)}};
    // The node is a 48-bit number stored highest byte first: i = 0 shifts by 40 and fills
    // Data4[2], i = 5 shifts by 0 and fills Data4[7]. A node of 0x46 thus sets only Data4[7].
    for (int i = 0; i < 6; ++i) want.Data4[2 + i] = static_cast<std::uint8_t>(node >> (8 * (5 - i)));
    Ref<ISH_String> s;
    ASSERT_EQ(KV_StringFromGUID(want, s.out()), kvp::S_OK);
    EXPECT_EQ(text_of(s.get()), widen(text));
    kvp::GUID got{};
    // The required positions count from the brace, after the two spaces put in front here.
    ASSERT_EQ(KV_GUIDFromString(make_string((u"  " + widen(text)).c_str()).get(), &got), kvp::S_OK);
    EXPECT_TRUE(got == want) << text;
    ++count;
  }
  // A line that failed to parse would end the loop early without any other failure; 1 + 8 passes
  // rule that out.
  EXPECT_EQ(count, 9);

  Ref<ISH_String> unknown;
  KV_StringFromGUID(kvp::IID_IUnknown, unknown.out());
  EXPECT_EQ(text_of(unknown.get()), u"{00000000-0000-0000-C000-000000000046}");
}

TEST(GuidText, ShapeIsCheckedDigitsAreReadAsFarAsTheyGo) {
  kvp::GUID g{};
  // Each text breaks one rule of the shape: no braces, no closing brace, a plus sign where
  // position 9 needs a dash, a character before the opening brace, and nothing left to read in the
  // last two.
  for (const char16_t* bad : {u"00000000-0000-0000-C000-000000000046",  // 36 characters, no braces
                              u"{00000000-0000-0000-C000-000000000046", u"{00000000+0000-0000-C000-000000000046}",
                              u"x{00000000-0000-0000-C000-000000000046}", u"", u"   "}) {
    EXPECT_EQ(KV_GUIDFromString(make_string(bad).get(), &g), kvp::E_FAIL) << kvp::text::to_utf8(bad);
  }
  // Each group stops at its first character that is not a hexadecimal digit: 12zz5678 gives 0x12
  // and drops the 5678, 00g0 gives 0, and X0 gives 0 because it stops at once. The dashes and
  // braces are in place, so the result is still S_OK.
  ASSERT_EQ(KV_GUIDFromString(make_string(u"{12zz5678-00g0-abcd-C0X0-0000000000zz}").get(), &g), kvp::S_OK);
  EXPECT_EQ(g.Data1, 0x12u);
  EXPECT_EQ(g.Data2, 0x00);
  EXPECT_EQ(g.Data3, 0xABCD);
  EXPECT_EQ(g.Data4[0], 0xC0);
  EXPECT_EQ(g.Data4[1], 0x00);
  EXPECT_EQ(g.Data4[7], 0x00);
}

// An icon file with images of the given sizes; image k's bytes all hold k + 1.
std::vector<std::uint8_t> icon_file(const std::vector<int>& sizes) {
  // The six header bytes are little-endian words: 0, the type 1 for icons, and the number of
  // images. Only the low byte of the count is filled, which limits sizes to 255 entries.
  std::vector<std::uint8_t> f = {0, 0, 1, 0, static_cast<std::uint8_t>(sizes.size()), 0};
  // Image data starts after the header and the 16-byte entries: for two images the first lies at 6
  // + 32 = 38 and the second at 38 + 40 = 78.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    // Lengths run 40, 41, 42 and so on, and must agree with what is appended at the end.
    const std::uint32_t bytes = 40 + k;
    // An entry has one byte for a side, in which 0 stands for 256.
    const std::uint8_t side = static_cast<std::uint8_t>(sizes[k] == 256 ? 0 : sizes[k]);
    std::uint8_t e[16] = {side, side, 0, 0, 1, 0, 32, 0};
    // Both numbers are stored lowest byte first, the length at 8 and the offset at 12; 78 becomes
    // 4E 00 00 00.
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<std::uint8_t>(bytes >> (8 * i));
      e[12 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    f.insert(f.end(), e, e + 16);
    offset += bytes;
  }
  for (std::size_t k = 0; k < sizes.size(); ++k) f.insert(f.end(), 40 + k, static_cast<std::uint8_t>(k + 1));
  return f;
}

// The host: its class registry, image list and system images.
class Host final : public ISH_HostImageList, public ISH_HostSystemImages {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_KV_HostClassRegistry) {
      // The store is a separate object with its own count, so this returns before refs is raised.
      return KV_CreateNTRegistry(kvp::HKEY_CLASSES_ROOT, make_string(u"").get(), kvp::KEY_READ,
                                 reinterpret_cast<ISH_Registry**>(out));
    }
    // While images is null the request falls through to E_NOINTERFACE, as with a host that offers
    // no image service.
    if (iid == IID_ISH_RegistryImageService && images) {
      images->AddRef();
      *out = images;
      return kvp::S_OK;
    }
    // The casts matter because the two interfaces sit at different addresses within the object.
    // IUnknown is answered with the same base each time, as COM compares objects by that pointer.
    if (iid == IID_ISH_HostImageList) *out = static_cast<ISH_HostImageList*>(this);
    if (iid == IID_ISH_HostSystemImages) *out = static_cast<ISH_HostSystemImages*>(this);
    if (iid == kvp::IID_IUnknown) *out = static_cast<ISH_HostImageList*>(this);
    if (!*out) return kvp::E_NOINTERFACE;
    ++refs;
    return kvp::S_OK;
  }
  std::uint32_t AddRef() override { return ++refs; }
  // Hosts are locals of a test, so reaching 0 must not delete anything; the count only shows
  // whether references were given back.
  std::uint32_t Release() override { return --refs; }
  kvp::HRESULT Reserved3() override { return kvp::S_OK; }
  kvp::HRESULT Reserved4() override { return kvp::S_OK; }
  kvp::HRESULT Reserved5() override { return kvp::S_OK; }
  kvp::HRESULT Reserved6() override { return kvp::S_OK; }
  kvp::HRESULT Reserved7() override { return kvp::S_OK; }
  kvp::HRESULT Reserved8() override { return kvp::S_OK; }
  kvp::HRESULT Reserved9() override { return kvp::S_OK; }
  kvp::HRESULT Reserved10() override { return kvp::S_OK; }
  kvp::HRESULT AddIcons(const KV_IconImage* large, const KV_IconImage* small, std::int32_t* index) override {
    // Widths and first bytes are copied out because the images belong to the caller. The index is
    // formed after the push, so the first icon gets 101.
    added.push_back({large->width, small ? small->width : 0u, large->data[0], small ? small->data[0] : std::uint8_t{0}});
    *index = 100 + static_cast<std::int32_t>(added.size());
    return kvp::S_OK;
  }
  kvp::HRESULT GetImageIndex(std::int32_t iconIndex, std::int32_t* imageIndex) override {
    // Repeated requests are recorded too, which shows what the cache let through.
    systemAsked.push_back(iconIndex);
    *imageIndex = 500 + iconIndex;
    return kvp::S_OK;
  }

  struct Added {
    std::uint32_t largeWidth, smallWidth;
    std::uint8_t largeByte, smallByte;
  };
  std::vector<Added> added;
  std::vector<std::int32_t> systemAsked;
  // Holds a reference that the test creating the service must release before it compares refs.
  ISH_RegistryImageService* images = nullptr;
  std::uint32_t refs = 1;
};

class ClassRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/kv_classreg_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Must come before the first key is created, so that the keys land in the temporary folder.
    reg::set_registry_folder(widen(dir_ + "/registry"));
  }
  void TearDown() override {
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
  }

  std::u16string write_icon(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return *kvp::file::from_host_path(path);
  }

  static void set_text(kvp::HKEY key, const char16_t* name, const std::u16string& text) {
    // The size is in bytes and includes the terminating null: three characters take (3 + 1) * 2 =
    // 8.
    ASSERT_EQ(reg::set_value(key, name, kvp::REG_SZ, text.c_str(), static_cast<std::uint32_t>((text.size() + 1) * 2)),
              kvp::ERROR_SUCCESS);
  }

  // A class key below CLSID with its values (name, text).
  static void add_class(const std::u16string& name, const std::vector<std::pair<const char16_t*, std::u16string>>& values) {
    kvp::HKEY key{};
    // The name is used as it stands, which lets a test add a key that is not a GUID.
    ASSERT_EQ(reg::create_key(kvp::HKEY_CLASSES_ROOT, (u"CLSID\\" + name).c_str(), 0, kvp::KEY_ALL_ACCESS, &key),
              kvp::ERROR_SUCCESS);
    for (const auto& [n, t] : values) set_text(key, n, t);
    reg::close_key(key);
  }

  std::string dir_;
};

constexpr kvp::GUID kFirst = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// The first two bytes of Data4 form the fourth group of the text and the other six the last one,
// hence 0102-030405060708 in the key names below.
constexpr kvp::GUID kSecond = {0xAAAAAAAA, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr kvp::GUID kThird = {0xBBBBBBBB, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr kvp::GUID kUnmarked = {0xCCCCCCCC, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST_F(ClassRegistry, ListsMarkedClassesWithDescriptionAndImage) {
  const std::u16string icon = write_icon("first.ico", icon_file({16, 32}));
  add_class(u"{11111111-2222-3333-4444-555555555555}",
            {{u"", u"First control"}, {u"Control", u""}, {u"DefaultIcon", icon + u",0"}});
  // The text of Control differs among the marked classes, since the presence of the value is the
  // mark.
  add_class(u"{AAAAAAAA-0001-0002-0102-030405060708}", {{u"Control", u"yes"}, {u"DefaultIcon", u"system,5"}});
  add_class(u"{BBBBBBBB-0001-0002-0102-030405060708}", {{u"Control", u"1"}, {u"DefaultIcon", u"nocomma"}});
  add_class(u"{CCCCCCCC-0001-0002-0102-030405060708}", {{u"", u"Not a control"}});
  // Marked, but its name does not read as a GUID, so the listing passes over it: five keys give
  // three records.
  add_class(u"NotAGuid", {{u"Control", u"1"}});

  Host host;
  // The cast chooses one of the host's two IUnknown bases; without it the conversion is ambiguous.
  // The service must be in the host before the listing, which gets its image indexes from there.
  ASSERT_EQ(KV_CreateRegistryImageService(static_cast<ISH_HostImageList*>(&host), &host.images), kvp::S_OK);
  Ref<ISH_RegistryUtilities> utilities;
  ASSERT_EQ(KV_CreateRegistryUtilities(static_cast<ISH_HostImageList*>(&host), utilities.out()), kvp::S_OK);

  Ref<ISH_EnumUnknown> classes;
  ASSERT_EQ(utilities->ListClasses(make_string(u"Control").get(), classes.out()), kvp::S_OK);
  struct Listed {
    kvp::GUID id;
    std::u16string description;
    std::int32_t image;
  };
  std::vector<Listed> listed;
  kvp::IUnknown* item = nullptr;
  // One item is asked for at a time, so S_OK means that item holds a record with a reference for
  // this loop, and any other result ends the walk.
  while (classes->Next(1, &item, nullptr) == kvp::S_OK) {
    auto* record = static_cast<ISH_RegistryClass*>(item);
    Listed l{};
    ISH_String* description = nullptr;
    ASSERT_EQ(record->GetInfo(&l.id, &description, &l.image), kvp::S_OK);
    l.description = text_of(description);
    description->Release();
    item->Release();
    listed.push_back(l);
  }
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_TRUE(listed[0].id == kFirst);
  EXPECT_EQ(listed[0].description, u"First control");
  EXPECT_EQ(listed[0].image, 101);  // the host's image list
  EXPECT_TRUE(listed[1].id == kSecond);
  EXPECT_EQ(listed[1].description, u"");
  EXPECT_EQ(listed[1].image, 505);  // the host's system images
  EXPECT_TRUE(listed[2].id == kThird);
  EXPECT_EQ(listed[2].image, 0);  // no comma: no image

  // Starts at 9, so a 0 afterwards was written by the call.
  std::int32_t marked = 9;
  EXPECT_EQ(utilities->IsClassMarked(kUnmarked, make_string(u"Control").get(), &marked), kvp::S_OK);
  EXPECT_EQ(marked, 0);
  EXPECT_EQ(utilities->IsClassMarked(kSecond, make_string(u"Control").get(), &marked), kvp::S_OK);
  EXPECT_EQ(marked, 1);
  // Has no key, so the opening fails; the flag is cleared all the same, over the 1 left by the
  // call before.
  const kvp::GUID absent = {1, 2, 3, {4}};
  EXPECT_LT(utilities->IsClassMarked(absent, make_string(u"Control").get(), &marked), 0);
  EXPECT_EQ(marked, 0);
  // The utilities and the service must go before the count is read. The enumerator is still held
  // and is expected to keep no reference to the host.
  utilities.reset();
  host.images->Release();
  EXPECT_EQ(host.refs, 1u);  // every reference to the host given back
}

TEST_F(ClassRegistry, ClassStringsIdsAndProcedures) {
  // The C library is already loaded in the test process, which matters because GetClassProc does
  // not load modules. getpid takes no arguments and its result can be compared with a direct call.
  add_class(u"{11111111-2222-3333-4444-555555555555}",
            {{u"InProcServer32", u"libc.so.6"}, {u"Entry", u"getpid"}, {u"Missing", u"no_such_function_here"}});
  kvp::HKEY prog{};
  ASSERT_EQ(reg::create_key(kvp::HKEY_CLASSES_ROOT, u"Kv.Control\\Info", 0, kvp::KEY_ALL_ACCESS, &prog),
            kvp::ERROR_SUCCESS);
  set_text(prog, u"CLSID", u"{11111111-2222-3333-4444-555555555555}");
  reg::close_key(prog);

  // Declared before the references, so it is destroyed after them and their releases still reach a
  // living host.
  Host host;
  Ref<ISH_RegistryUtilities> utilities;
  ASSERT_EQ(KV_CreateRegistryUtilities(static_cast<ISH_HostImageList*>(&host), utilities.out()), kvp::S_OK);
  kvp::GUID id{};
  ASSERT_EQ(utilities->GetClassId(make_string(u"Kv.Control").get(), make_string(u"Info").get(), &id), kvp::S_OK);
  EXPECT_TRUE(id == kFirst);
  Ref<ISH_String> text;
  // The subkey does not exist. Only the sign is checked, because the code comes from the failed
  // opening.
  EXPECT_LT(utilities->GetClassString(make_string(u"Kv.Control").get(), make_string(u"None").get(),
                                      make_string(u"CLSID").get(), text.out()),
            0);

  void* function = nullptr;
  ASSERT_EQ(utilities->GetClassProc(kFirst, make_string(u"Entry").get(), &function), kvp::S_OK);
  EXPECT_EQ(reinterpret_cast<int (*)()>(function)(), ::getpid());
  // Here the value exists but the module has no such function, which gives E_FAIL and clears the
  // pointer left by the call above. A value that is absent fails earlier, at the reading.
  EXPECT_EQ(utilities->GetClassProc(kFirst, make_string(u"Missing").get(), &function), kvp::E_FAIL);
  EXPECT_EQ(function, nullptr);
  EXPECT_LT(utilities->GetClassProc(kFirst, make_string(u"NoValue").get(), &function), 0);
  EXPECT_EQ(utilities->Reserved(1, 2, 3, 4, 5), kvp::S_OK);
}

TEST_F(ClassRegistry, ImageServiceAsksOncePerFileAndIndex) {
  // Neither 32 nor 16 comes first, so a choice by position would show. The 32 image is the third
  // and is filled with 3, the 16 image is the second and is filled with 2.
  const std::u16string icon = write_icon("pick.ico", icon_file({48, 16, 32, 24}));
  const std::u16string other = write_icon("other.ico", icon_file({24}));
  Host host;
  Ref<ISH_RegistryImageService> images;
  ASSERT_EQ(KV_CreateRegistryImageService(static_cast<ISH_HostImageList*>(&host), images.out()), kvp::S_OK);
  std::int32_t index = 0;
  ASSERT_EQ(images->GetImageIndex(make_string(icon.c_str()).get(), 0, &index), kvp::S_OK);
  EXPECT_EQ(index, 101);
  // A new string object with the same text, so the cache has to match by content and not by
  // pointer.
  ASSERT_EQ(images->GetImageIndex(make_string(icon.c_str()).get(), 0, &index), kvp::S_OK);
  EXPECT_EQ(index, 101);
  ASSERT_EQ(host.added.size(), 1u);  // asked once
  EXPECT_EQ(host.added[0].largeWidth, 32u);
  EXPECT_EQ(host.added[0].largeByte, 3);  // the bytes of the 32 x 32 image
  EXPECT_EQ(host.added[0].smallWidth, 16u);
  EXPECT_EQ(host.added[0].smallByte, 2);
  EXPECT_EQ(images->GetImageIndex(make_string(icon.c_str()).get(), 1, &index), kvp::E_FAIL);  // one icon per file
  ASSERT_EQ(images->GetImageIndex(make_string(other.c_str()).get(), 0, &index), kvp::S_OK);
  EXPECT_EQ(host.added.back().largeWidth, 24u);  // the only image serves as both
  EXPECT_EQ(host.added.back().smallWidth, 24u);

  // The name of the system set is recognised in any case, but the cache keeps spellings apart:
  // SYSTEM with 3 and system with 3 both reach the host.
  ASSERT_EQ(images->GetImageIndex(make_string(u"SYSTEM").get(), 3, &index), kvp::S_OK);
  EXPECT_EQ(index, 503);
  images->GetImageIndex(make_string(u"system").get(), 3, &index);
  images->GetImageIndex(make_string(u"System").get(), 4, &index);
  EXPECT_EQ(host.systemAsked, (std::vector<std::int32_t>{3, 3, 4}));  // the cache compares with regard to case
  images.reset();
  EXPECT_EQ(host.refs, 1u);
}

// A class whose DefaultIcon names a library of this system (as the
// component generator registers it) gets that library's icon group, read
// from its file without loading it.
TEST_F(ClassRegistry, ALibraryNamedByItsDefaultIconGivesItsIconGroup) {
  // The path in loaded goes to the library through the environment; the library leaves a file
  // there if it is loaded, so the file's absence at the end shows that it was only read.
  const std::string copy = dir_ + "/icons.so", loaded = dir_ + "/loaded";
  std::filesystem::copy_file(KV_ICON_LIB, copy);
  const std::u16string library = *kvp::file::from_host_path(copy);
  ::setenv("KV_ICON_LIB_LOADED", loaded.c_str(), 1);
  add_class(u"{11111111-2222-3333-4444-555555555555}",
            {{u"", u"Generated"}, {u"Control", u""}, {u"DefaultIcon", library + u",1"}});
  Host host;
  ASSERT_EQ(KV_CreateRegistryImageService(static_cast<ISH_HostImageList*>(&host), &host.images), kvp::S_OK);
  Ref<ISH_RegistryUtilities> utilities;
  ASSERT_EQ(KV_CreateRegistryUtilities(static_cast<ISH_HostImageList*>(&host), utilities.out()), kvp::S_OK);
  Ref<ISH_EnumUnknown> classes;
  ASSERT_EQ(utilities->ListClasses(make_string(u"Control").get(), classes.out()), kvp::S_OK);
  kvp::IUnknown* item = nullptr;
  ASSERT_EQ(classes->Next(1, &item, nullptr), kvp::S_OK);
  kvp::GUID id{};
  ISH_String* description = nullptr;
  std::int32_t listed = 0;
  ASSERT_EQ(static_cast<ISH_RegistryClass*>(item)->GetInfo(&id, &description, &listed), kvp::S_OK);
  description->Release();
  item->Release();
  EXPECT_EQ(listed, 101) << "the host's image list has the group's icon";
  ASSERT_EQ(host.added.size(), 1u);
  EXPECT_EQ(host.added[0].largeWidth, 32u);
  EXPECT_EQ(host.added[0].smallWidth, 32u);  // the only image serves as both

  // The same pair again comes from the cache; the other group is another icon.
  std::int32_t index = 0;
  // The listing used this same service through the host, so the pair is already cached and the
  // host gets no second icon.
  ASSERT_EQ(host.images->GetImageIndex(make_string(library.c_str()).get(), 1, &index), kvp::S_OK);
  EXPECT_EQ(index, 101);
  EXPECT_EQ(host.added.size(), 1u);
  ASSERT_EQ(host.images->GetImageIndex(make_string(library.c_str()).get(), 0, &index), kvp::S_OK);
  EXPECT_EQ(index, 102);
  // Groups count from 0 and this library has two, so 2 is the first index that fails.
  EXPECT_EQ(host.images->GetImageIndex(make_string(library.c_str()).get(), 2, &index), kvp::E_FAIL)
      << "past the last group";
  ::unsetenv("KV_ICON_LIB_LOADED");
  EXPECT_FALSE(std::filesystem::exists(loaded)) << "the library was loaded";
  host.images->Release();
  host.images = nullptr;
}

TEST_F(ClassRegistry, DamagedIconFilesGiveNoImage) {
  std::vector<std::uint8_t> tooMany = icon_file({32});
  // The low byte of the count: 200 entries would need 6 + 3200 bytes, and the file has 6 + 16 + 40
  // = 62.
  tooMany[4] = 200;  // more entries than the file holds
  std::vector<std::uint8_t> outside = icon_file({32});
  // The first entry starts at 6 and its offset field lies 12 bytes into it; the offset changes
  // from 22 to 240, beyond the 62 bytes.
  outside[6 + 12] = 0xF0;  // image offset past the end
  std::vector<std::uint8_t> cursor = icon_file({32});
  cursor[2] = 2;  // a cursor file, not an icon file
  Host host;
  Ref<ISH_RegistryImageService> images;
  KV_CreateRegistryImageService(static_cast<ISH_HostImageList*>(&host), images.out());
  for (const auto& [name, bytes] : {std::pair{"many.ico", tooMany}, {"outside.ico", outside}, {"cursor.cur", cursor},
                                    {"empty.ico", std::vector<std::uint8_t>{}}}) {
    std::int32_t index = 7;
    EXPECT_EQ(images->GetImageIndex(make_string(write_icon(name, bytes).c_str()).get(), 0, &index), kvp::E_FAIL)
        << name;
  }
  std::int32_t index = 0;
  EXPECT_EQ(images->GetImageIndex(make_string(u"C:\\no\\such.ico").get(), 0, &index), kvp::E_FAIL);
  // A file is checked before the host is asked, so none of the failures may leave an icon in its
  // list.
  EXPECT_TRUE(host.added.empty());
}

}  // namespace
