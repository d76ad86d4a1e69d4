// Class objects of the process, instances through them, ProgIDs over the
// registry and registered type libraries.
#include "platform/com/classobj.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/runtime.h"
#include "platform/com/typelib/typelib.h"
#include "platform/registry/registry.h"

namespace {

using namespace kvp;
using namespace kvp::com;

// In the text form the first two Data4 bytes make the fourth group and the other six the last one,
// so this value reads {CCCC1202-CCCC-1000-8000-080009AC61A9}, the spelling the registry paths and
// text checks below use.
constexpr CLSID kClass = {0xCCCC1202, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
constexpr IID kThing = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// The smallest object a factory can hand out. Its count starts at one, and Release deletes the
// object at zero, so an instance on the stack must never reach zero.
class Thing final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The rows store this as a plain void pointer. That works because the class has a single base,
    // so the object and its interface share one address.
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&kThing, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }

 private:
  RefCount refs_;
};

// Counts its creations; an outer object is refused; it may revoke its own
// registration while it creates.
class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IClassFactory, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    // Revoking here drops the registration's reference while the call is still running; the lines
    // below touch members, so they rely on the creation holding a reference of its own.
    if (revokeDuring) co_revoke_class_object(cookie);
    ++created;  // after a revocation too: the creation still holds the factory
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* t = new Thing();
    const HRESULT hr = t->QueryInterface(iid, out);
    // Drops the reference from construction. After a successful query the count goes 1, 2, 1 and
    // the caller owns the last one; after a failed query it goes 1, 0 and the object is deleted.
    t->Release();
    return hr;
  }
  HRESULT LockServer(std::int32_t) override { return S_OK; }

  int created = 0;
  bool revokeDuring = false;
  // The registration that CreateInstance revokes; it has to be filled in before revokeDuring is
  // set.
  std::uint32_t cookie = 0;

 private:
  RefCount refs_;
};

// Gives each test a registry folder of its own, so that keys written by one test are not seen by
// another, and an initialized COM runtime around the test body.
class ClassObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char tmpl[] = "/tmp/kvp_classobj_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
    ASSERT_EQ(co_initialize(nullptr), S_OK);
  }
  void TearDown() override {
    co_uninitialize();
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
  }
  // Writes a key's default value as text. The size is in bytes and counts the terminator: the 15
  // characters of KvTest.Object.1 give 16 units, 32 bytes. A failed assertion leaves only this
  // helper, and the calling test goes on.
  static void set_default(const char16_t* path, const std::u16string& value) {
    HKEY k = HKEY_NULL;
    ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, path, 0, KEY_ALL_ACCESS, &k), 0);
    ASSERT_EQ(reg::set_value(k, nullptr, REG_SZ, value.c_str(),
                             static_cast<std::uint32_t>((value.size() + 1) * sizeof(char16_t))),
              0);
    reg::close_key(k);
  }
  std::string dir_;
};

// Follows one registration from creation to revocation. The test keeps its own reference to the
// factory throughout, so it can read the counter and check the final count.
TEST_F(ClassObjects, CreateThroughTheRegisteredFactory) {
  auto* f = new Factory();
  std::uint32_t cookie = 0;
  ASSERT_EQ(co_register_class_object(kClass, f, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  EXPECT_NE(cookie, 0u);

  void* out = nullptr;
  ASSERT_EQ(co_create_instance(kClass, nullptr, CLSCTX_INPROC_SERVER, kThing, &out), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(f->created, 1) << "the factory is asked once";
  static_cast<IUnknown*>(out)->Release();

  struct Case {
    const char* what;
    std::uint32_t context;
    bool outer;
    HRESULT expected;
  };
  Thing outerThing;
  // The object is on the stack, so a second reference keeps a balanced AddRef and Release pair
  // from reaching the delete in Release.
  outerThing.AddRef();
  // The registration names both the in-process and the local server, yet a request for the local
  // one alone is refused. CLSCTX_ALL is 0x17 and contains the in-process bit 0x1, so it is served.
  const Case cases[] = {
      {"an outer object: the factory's answer", CLSCTX_INPROC_SERVER, true, CLASS_E_NOAGGREGATION},
      {"a local server alone", CLSCTX_LOCAL_SERVER, false, REGDB_E_CLASSNOTREG},
      {"any server", CLSCTX_ALL, false, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A non-null start value, so that the null check after a failure proves that the call cleared
    // the pointer.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(co_create_instance(kClass, c.outer ? &outerThing : nullptr, c.context, kThing, &out), c.expected);
    if (SUCCEEDED(c.expected)) {
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  void* factory = nullptr;
  ASSERT_EQ(co_get_class_object(kClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &factory), S_OK);
  EXPECT_EQ(factory, static_cast<IClassFactory*>(f));
  static_cast<IClassFactory*>(factory)->Release();

  ASSERT_EQ(co_revoke_class_object(cookie), S_OK);
  // A cookie is good for one revocation; the second finds no registration.
  EXPECT_EQ(co_revoke_class_object(cookie), CO_E_OBJNOTREG);
  EXPECT_EQ(co_create_instance(kClass, nullptr, CLSCTX_INPROC_SERVER, kThing, &out), REGDB_E_CLASSNOTREG);
  // Revoking released the table's reference: the test's own is the last (a leak shows under ASan).
  EXPECT_EQ(f->Release(), 0u);
}

// Covers a factory whose only owner is its registration and which revokes that registration from
// inside CreateInstance.
TEST_F(ClassObjects, RevokedDuringACreationTheFactoryLivesUntilItReturns) {
  auto* f = new Factory();
  // The cookie is written straight into the factory, which needs it to revoke itself.
  ASSERT_EQ(co_register_class_object(kClass, f, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &f->cookie), S_OK);
  f->Release();  // only the registration holds it now
  f->revokeDuring = true;
  void* out = nullptr;
  ASSERT_EQ(co_create_instance(kClass, nullptr, CLSCTX_INPROC_SERVER, kThing, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  // The first creation removed the registration, so this one finds no class. The test holds no
  // reference any more and must not use f from here on.
  EXPECT_EQ(co_create_instance(kClass, nullptr, CLSCTX_INPROC_SERVER, kThing, &out), REGDB_E_CLASSNOTREG);
}

TEST_F(ClassObjects, ProgIdsTypeLibrariesAndTexts) {
  char16_t buf[39];
  // A braced GUID has 38 characters, and the terminator makes 39; a buffer of 38 is therefore
  // refused with 0 below.
  EXPECT_EQ(string_from_guid2(kClass, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{CCCC1202-CCCC-1000-8000-080009AC61A9}");
  EXPECT_EQ(string_from_guid2(kClass, buf, 38), 0);

  CLSID got{};
  // Both lookups run before any key is written, to get the answers for an unknown class.
  EXPECT_EQ(clsid_from_prog_id(u"KvTest.Object", &got), CO_E_CLASSSTRING);
  std::u16string prog;
  EXPECT_EQ(prog_id_from_clsid(kClass, &prog), REGDB_E_CLASSNOTREG);

  set_default(u"KvTest.Object.1\\CLSID", guid_to_string(kClass));
  // This name gets no CLSID key of its own, so resolving it has to go through CurVer to
  // KvTest.Object.1 and read the CLSID there.
  set_default(u"KvTest.Object\\CurVer", u"KvTest.Object.1");
  set_default(u"CLSID\\{CCCC1202-CCCC-1000-8000-080009AC61A9}\\ProgID", u"KvTest.Object.1");
  ASSERT_EQ(clsid_from_prog_id(u"KvTest.Object", &got), S_OK) << "through CurVer";
  EXPECT_EQ(got, kClass);
  ASSERT_EQ(prog_id_from_clsid(got, &prog), S_OK);
  EXPECT_EQ(prog, u"KvTest.Object.1");
  ASSERT_EQ(clsid_from_prog_id(prog.c_str(), &got), S_OK);
  EXPECT_EQ(got, kClass);
  EXPECT_EQ(clsid_from_string(u"{CCCC1202-CCCC-1000-8000-080009AC61A9}", &got), S_OK);
  // Cut off after the fourth group, the text is neither a whole GUID nor a registered ProgID.
  EXPECT_EQ(clsid_from_string(u"{CCCC1202-CCCC-1000-8000", &got), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid_from_string(u"KvTest.Object.1", &got), S_OK);

  constexpr GUID kLib = {0xCCCC1201, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
  ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(load_reg_type_lib(kLib, 1, 0, 9, &lib), TYPE_E_LIBNOTREGISTERED);
  // HRESULT is signed, so the cast lets the bit pattern be compared with the unsigned literal.
  EXPECT_EQ(static_cast<std::uint32_t>(load_reg_type_lib(kLib, 1, 0, 9, &lib)), 0x8002801Du);
  EXPECT_EQ(lib, nullptr);

}

}  // namespace

#include <fstream>

#include "platform/dl/dl.h"

namespace {

// Takes a server from its registry entries through loading, use and locking to unloading. It needs
// the kvtestauto.dll test library to be found by the loader.
TEST_F(ClassObjects, RegisteredServersAreLoadedOnceAndUnloadedWhenUnused) {
  const std::string reg = dir_ + "/kvtestauto.reg";
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the
  // import reads the complete file.
  std::ofstream(reg) << "REGEDIT4\n"
                        "[HKEY_CLASSES_ROOT\\KvTest.Auto\\CurVer]\n@=\"KvTest.Auto.1\"\n"
                        "[HKEY_CLASSES_ROOT\\KvTest.Auto.1\\CLSID]\n@=\"{CCCC1299-CCCC-1000-8000-080009AC61A9}\"\n"
                        "[HKEY_CLASSES_ROOT\\CLSID\\{CCCC1299-CCCC-1000-8000-080009AC61A9}\\InProcServer32]\n"
                        "@=\"kvtestauto.dll\"\n";
  ASSERT_EQ(reg::import_reg_file(std::u16string(reg.begin(), reg.end())), 0);
  CLSID cls{};
  ASSERT_EQ(clsid_from_prog_id(u"KvTest.Auto", &cls), S_OK);
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(co_create_instance(cls, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &a), S_OK);
  ASSERT_EQ(co_create_instance(cls, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &b), S_OK);
  EXPECT_TRUE(server_loaded(u"kvtestauto.dll"));
  HMODULE m = dl::loaded_module(u"kvtestauto.dll");
  ASSERT_NE(m, nullptr) << "loaded once by its registered name";
  // The counter is read from the library itself. Neither m nor created may be used after the
  // server is unloaded at the end.
  auto created = reinterpret_cast<int (*)()>(dl::get_proc_address(m, "KvTestAuto_Created"));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created(), 2) << "the factory is asked twice";
  void* none = nullptr;
  // The class has only an InProcServer32 entry, and asking for a local server alone does not fall
  // back to it.
  EXPECT_EQ(co_create_instance(cls, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &none), REGDB_E_CLASSNOTREG);

  // Unused only after both releases and without a lock.
  void* f = nullptr;
  ASSERT_EQ(co_get_class_object(cls, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &f), S_OK);
  static_cast<IClassFactory*>(f)->LockServer(1);
  static_cast<IUnknown*>(a)->Release();
  // One instance and the lock remain, so the library has to stay.
  co_free_unused_libraries();
  EXPECT_TRUE(server_loaded(u"kvtestauto.dll"));
  static_cast<IUnknown*>(b)->Release();
  co_free_unused_libraries();
  EXPECT_TRUE(server_loaded(u"kvtestauto.dll")) << "locked";
  static_cast<IClassFactory*>(f)->LockServer(0);
  static_cast<IClassFactory*>(f)->Release();
  co_free_unused_libraries();
  EXPECT_FALSE(server_loaded(u"kvtestauto.dll"));
}

}  // namespace
