// The generator registry over a registry of this process's own and the
// tests' generator module: registration writes the six values, enumeration
// lists the generators of one project kind, removal takes the key away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/settings/settings.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/registry/registry.h"
#include "vm/ext/component/kvi.h"

namespace {

// Gives each test a fresh scratch folder, set as the registry's folder before the generator
// registry is created. The tests register identifiers built by id against one sample module and
// then look at the result from two sides: value reads the written keys straight through the
// settings interface, while listed and the enumerator go through the code under test. Teardown
// releases the module string and the registry object before it deletes the folder.
class GeneratorRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = kvp::testing::make_scratch_folder("kvgen-reg-");
    ASSERT_FALSE(folder_.empty());
    const std::string f = folder_.string();
    kvp::reg::set_registry_folder(std::u16string(f.begin(), f.end()));
    ASSERT_EQ(CreateKVIGeneratorRegistry(&registry_), KVI_OK);
    ASSERT_EQ(CreateKVIString(u"kvi_generator_sample.dll", &module_), KVI_OK);
  }
  void TearDown() override {
    module_->release();
    registry_->release();
    kvp::reg::set_registry_folder(u"");
    std::filesystem::remove_all(folder_);
  }
  // Only the first field varies, so a test can tell its generators apart by one number: id(0xA1)
  // has the text {000000A1-1111-2222-0102-030405060708}, where the first two of the eight bytes
  // form the fourth group.
  static KVCLSID id(std::uint32_t first) { return KVCLSID{first, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }
  // A value of the generator's key, or "<none>".
  std::u16string value(const KVCLSID& cls, const char16_t* name) {
    IKVIString* text = nullptr;
    KVUtil_StringForKVCLSID(&cls, &text);
    const char16_t* t = nullptr;
    text->getText(&t);
    // The path takes a copy of the identifier's text, so text can be released right after.
    const std::u16string path = std::u16string(u"Software\\Halcyra\\Kyvanestrand\\12.0\\CLSID\\") + t;
    text->release();
    ISH_String* keyName = nullptr;
    CreateString(path.c_str(), &keyName);
    ISH_Registry* key = nullptr;
    std::u16string out = u"<none>";
    if (kvp::SUCCEEDED(KV_CreateNTRegistry(kvp::HKEY_LOCAL_MACHINE, keyName, kvp::KEY_READ, &key)) && key) {
      ISH_String* n = nullptr;
      ISH_String* v = nullptr;
      CreateString(name, &n);
      if (kvp::SUCCEEDED(key->GetStringValue(n, &v)) && v) {
        const char16_t* vt = nullptr;
        v->GetText(&vt);
        out = vt ? vt : u"";
        v->Release();
      }
      n->Release();
      key->Release();
    }
    keyName->Release();
    return out;
  }
  // How many generators an enumeration of the project kind lists, or -1.
  std::int32_t listed(std::int32_t kind) {
    IKVIGeneratorEnumerator* list = nullptr;
    std::int32_t count = -1;
    // The -1 tells a failed enumeration from one that succeeds with 0 entries.
    if (registry_->enumerateGenerators(kind, &list) != KVI_OK || !list) return -1;
    if (list->count(&count) != KVI_OK) count = -1;
    list->release();
    return count;
  }
  std::u16string name_of(IKVIGenerator* g) {
    IKVIString* n = nullptr;
    if (g->getName(&n) != KVI_OK || !n) return u"<none>";
    const char16_t* t = nullptr;
    n->getText(&t);
    std::u16string out = t ? t : u"";
    n->release();
    return out;
  }

  std::filesystem::path folder_;
  IKVIGeneratorRegistry* registry_ = nullptr;
  IKVIString* module_ = nullptr;
};

TEST_F(GeneratorRegistry, RegisteredGeneratorsAreListedByTheirProjectKind) {
  const KVCLSID a = id(0xA1), b = id(0xB2), c = id(0xC3);
  ASSERT_EQ(registry_->registerGenerator(a, 7, module_), KVI_OK);
  ASSERT_EQ(registry_->registerGenerator(a, 7, module_), KVI_OK) << "again: the same values";
  ASSERT_EQ(registry_->registerGenerator(b, 7, module_), KVI_OK);
  ASSERT_EQ(registry_->registerGenerator(c, 9, module_), KVI_OK);
  EXPECT_EQ(value(a, u"InProcServer32"), u"kvi_generator_sample.dll");
  EXPECT_EQ(value(a, u""), u"Generator A1");
  EXPECT_EQ(value(a, u"URL"), u"project://?action=new&guid={000000A1-1111-2222-0102-030405060708}");
  EXPECT_EQ(value(a, u"KVObjectType"), u"7");
  EXPECT_EQ(value(a, u"DefaultIcon"), u"kvi_generator_sample.dll,0");
  EXPECT_EQ(value(a, u"ProjectTool"), u" ");

  IKVIGeneratorEnumerator* list = nullptr;
  ASSERT_EQ(registry_->enumerateGenerators(7, &list), KVI_OK);
  std::int32_t count = 0;
  EXPECT_EQ(list->count(&count), KVI_OK);
  // Generator a was registered twice but has one key, and c is of kind 9, so kind 7 lists just a
  // and b.
  EXPECT_EQ(count, 2);
  IKVIGenerator* g = nullptr;
  ASSERT_EQ(list->first(&g), KVI_OK);
  EXPECT_EQ(name_of(g), u"Generator A1");
  g->release();
  ASSERT_EQ(list->next(&g), KVI_OK);
  EXPECT_EQ(name_of(g), u"Generator B2");
  g->release();
  // The cursor is now 2 with 2 entries, so nothing is left to hand out.
  EXPECT_EQ(list->next(&g), KVI_FAIL);
  list->release();

  ASSERT_EQ(registry_->enumerateGenerators(8, &list), KVI_OK);
  EXPECT_EQ(list->first(&g), KVI_FAIL) << "no generator of that kind";
  list->release();

  ASSERT_EQ(registry_->createGenerator(c, &g), KVI_OK);
  EXPECT_EQ(name_of(g), u"Generator C3");
  g->release();
  EXPECT_EQ(registry_->unregisterGenerator(c), KVI_OK);
  EXPECT_EQ(value(c, u"InProcServer32"), u"<none>");
  EXPECT_EQ(registry_->createGenerator(c, &g), KVI_FAIL);
  // g still held the pointer of the generator released above; createGenerator clears *out before
  // it looks anything up, so a failure leaves no stale pointer.
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(registry_->unregisterGenerator(c), KVI_FAIL) << "a key already gone";
}

// A registry whose keys can be neither made nor opened (its folder lies
// below a plain file): registering and removing fail, and nothing is listed.
TEST_F(GeneratorRegistry, RegisteringOrRemovingWhereNoKeyCanBeMadeFails) {
  const KVCLSID a = id(0xA1);
  ASSERT_EQ(registry_->registerGenerator(a, 7, module_), KVI_OK);
  const std::filesystem::path plain = folder_ / "plain";
  std::FILE* file = std::fopen(plain.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  const std::string unusable = (plain / "registry").string();
  // registry_ opens its keys anew in each call, so the same object meets the changed folder.
  kvp::reg::set_registry_folder(std::u16string(unusable.begin(), unusable.end()));
  EXPECT_EQ(registry_->registerGenerator(id(0xB2), 7, module_), KVI_FAIL);
  EXPECT_EQ(registry_->unregisterGenerator(a), KVI_FAIL);
  // Enumeration succeeds with an empty list here, hence 0 and not -1.
  EXPECT_EQ(listed(7), 0);
  // Back in the usable folder the first registration is still there.
  const std::string f = folder_.string();
  kvp::reg::set_registry_folder(std::u16string(f.begin(), f.end()));
  EXPECT_EQ(value(a, u"KVObjectType"), u"7");
  EXPECT_EQ(registry_->unregisterGenerator(a), KVI_OK);
}

TEST_F(GeneratorRegistry, AGeneratorThatCannotBeMadeIsNeitherRecordedWholeNorListed) {
  const KVCLSID refused = id(0xDEAD);
  EXPECT_EQ(registry_->registerGenerator(refused, 7, module_), KVI_FAIL);
  EXPECT_EQ(value(refused, u"InProcServer32"), u"kvi_generator_sample.dll") << "written before the failure";
  EXPECT_EQ(value(refused, u"URL"), u"<none>");
  // The refused class has no KVObjectType value, so enumeration passes it over before it would
  // load the module.
  EXPECT_EQ(listed(7), 0);
  // A null module path is turned down before any key is opened.
  EXPECT_EQ(registry_->registerGenerator(id(1), 7, nullptr), KVI_FAIL);
}

}  // namespace
