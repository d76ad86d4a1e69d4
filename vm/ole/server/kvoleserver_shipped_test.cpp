// The shipped virtual machine as an in-process COM server: a client that
// knows only the platform's COM runtime creates a registered script class
// by its class id, and the runtime loads "kvvm.dll" from the class's
// registry row and calls the script through IDispatch.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/classobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/runtime.h"
#include "platform/ole/ole.h"
#include "platform/registry/registry.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"

namespace {

using namespace kvp;

constexpr CLSID kAdder = {0xCCCC7101, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

void set_default(const std::u16string& key, const char16_t* name, const std::u16string& value) {
  HKEY k = HKEY_NULL;
  ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &k), 0);
  reg::set_value(k, name, REG_SZ, value.c_str(), static_cast<std::uint32_t>((value.size() + 1) * 2));
  reg::close_key(k);
}

TEST(ShippedInboundServer, AClientCreatesAScriptClassThroughTheRegisteredServer) {
  char tmpl[] = "/tmp/kv_olesrv_shipped_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  reg::set_registry_folder(std::u16string(dir.begin(), dir.end()));
  const std::u16string lib = std::u16string(dir.begin(), dir.end()) + u"/adder.kvd";
  {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(lib, &error);
    ASSERT_TRUE(w) << error;
    kvbuild::Group app;
    app.name = u"__kv_default_application";
    app.object_type = kvbuild::kObjApplication;
    app.add_class(u"__kv_default_application", u"application");
    kvbuild::Group adder;
    adder.name = u"n_adder";
    adder.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = adder.add_class(u"n_adder", u"nonvisualobject");
    kvbuild::Routine add;
    add.name = u"add";
    add.return_type = u"long";
    add.args = {{u"a", u"long", 0, std::nullopt}, {u"b", u"long", 0, std::nullopt}};
    add.assembly = "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:b\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
    c.routines.push_back(add);
    for (const kvbuild::Group& g : {app, adder}) {
      auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
      ASSERT_TRUE(built) << error;
      ASSERT_EQ(w->write_group(*built), 0);
    }
  }
  const std::u16string key = u"CLSID\\" + guid_to_string(kAdder);
  set_default(key + u"\\InProcServer32", nullptr, u"kvvm.dll");
  set_default(key + u"\\InProcServer32", u"ThreadingModel", u"Apartment");
  set_default(key + u"\\Kyvanestrand\\ClassName", nullptr, u"n_adder");
  set_default(key + u"\\Kyvanestrand\\LibraryList", nullptr, lib);

  ASSERT_EQ(com::co_initialize(nullptr), S_OK);
  IDispatch* adderObject = nullptr;
  ASSERT_EQ(com::co_create_instance(kAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(&adderObject)),
            S_OK);
  ASSERT_NE(adderObject, nullptr);
  EXPECT_TRUE(com::server_loaded(u"kvvm.dll"));
  char16_t* names[] = {const_cast<char16_t*>(u"Add")};
  DISPID id = -1;
  ASSERT_EQ(adderObject->GetIDsOfNames(IID_NULL, names, 1, 1033, &id), S_OK);
  Variant args[2]{};
  args[0].vt = args[1].vt = VT_I4;
  args[0].lVal = 40;  // the last argument first
  args[1].lVal = 2;
  DISPPARAMS params{args, nullptr, 2, 0};
  Variant result{};
  ASSERT_EQ(adderObject->Invoke(id, IID_NULL, 1033, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  EXPECT_EQ(adderObject->Release(), 0u);
  com::co_free_unused_libraries();
  EXPECT_FALSE(com::server_loaded(u"kvvm.dll")) << "nothing held the server any more";
  com::co_uninitialize();
  reg::set_registry_folder(u"");
  std::filesystem::remove_all(dir);
}

}  // namespace
