// Late-bound calls on the test automation server, message filters with the
// busy-server double, external locks, the free-threaded marshaler and
// automatic class conversion.
#include "platform/com/dispatch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/runtime.h"
#include "platform/com/testing/busy_server.h"
#include "platform/com/testing/counted.h"
#include "platform/com/testing/kvtestauto.h"
#include "platform/com/typelib/typelib.h"
#include "platform/dl/dl.h"
#include "platform/registry/registry.h"
#include "platform/storage/storage.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace kvp;
using namespace kvp::com;

class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvp_dispatch_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
    ASSERT_EQ(co_initialize(nullptr), S_OK);
  }
  void TearDown() override {
    if (server_) server_->Release();
    if (module_) reinterpret_cast<KvTestAutoAcceptLocaleFn>(dl::get_proc_address(module_, "KvTestAuto_AcceptLocale"))(
        0xFFFFFFFFu);
    if (module_) reinterpret_cast<KvTestAutoSetDeadFn>(dl::get_proc_address(module_, "KvTestAuto_SetDead"))(0);
    co_free_unused_libraries();
    co_uninitialize();
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
  }

  // Registers the server by its own DllRegisterServer and creates an object by ProgID.
  void start_server() {
    HMODULE m = dl::load_library(u"kvtestauto.dll");
    ASSERT_NE(m, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(dl::get_proc_address(m, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    CLSID cls{};
    ASSERT_EQ(clsid_from_prog_id(u"KvTest.Auto", &cls), S_OK);
    EXPECT_EQ(cls, kvtest::CLSID_KvTestAuto);
    void* p = nullptr;
    ASSERT_EQ(co_create_instance(cls, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &p), S_OK);
    server_ = static_cast<IDispatch*>(p);
    module_ = dl::loaded_module(u"kvtestauto.dll");
    ASSERT_NE(module_, nullptr);
    dl::free_library(m);
    clear_log();
  }
  std::string log() { return reinterpret_cast<KvTestAutoLogFn>(dl::get_proc_address(module_, "KvTestAuto_Log"))(); }
  void clear_log() { reinterpret_cast<KvTestAutoClearLogFn>(dl::get_proc_address(module_, "KvTestAuto_ClearLog"))(); }

  DISPID id_of(const char16_t* name, LCID lcid = 1033, HRESULT* hr = nullptr) {
    char16_t* names[1] = {const_cast<char16_t*>(name)};
    DISPID id = 12345;
    const HRESULT got = server_->GetIDsOfNames(IID_NULL, names, 1, lcid, &id);
    if (hr) *hr = got;
    return id;
  }

  std::string dir_;
  IDispatch* server_ = nullptr;
  HMODULE module_ = nullptr;
};

Variant i4(std::int32_t v) {
  Variant x;
  variant_init(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
Variant r8(double v, VARTYPE vt = VT_R8) {
  Variant x;
  variant_init(&x);
  x.vt = vt;
  x.dblVal = v;
  return x;
}
Variant str(const char16_t* s) {
  Variant x;
  variant_init(&x);
  x.vt = VT_BSTR;
  x.bstrVal = ole::sys_alloc_string(s);
  return x;
}

TEST_F(Automation, LateBoundCallsCoerceTheirArgumentsAndAnswer) {
  start_server();
  EXPECT_EQ(id_of(u"add"), 2) << "names are found without regard to case";
  HRESULT hr = S_OK;
  EXPECT_EQ(id_of(u"Nothing", 1033, &hr), DISPID_UNKNOWN);
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);

  SafeArray* ints = safe_array_create_vector(VT_I4, 0, 3);
  for (std::int32_t k = 0; k < 3; ++k) {
    const std::int32_t v = k + 1;
    safe_array_put_element(ints, &k, &v);
  }
  Variant ints_v;
  variant_init(&ints_v);
  ints_v.vt = VT_ARRAY | VT_I4;
  ints_v.parray = ints;

  struct Case {
    const char* what;
    const char16_t* name;
    std::vector<Variant> args;  // in call order (they go last first)
    HRESULT hr;
    Variant expected;
    std::uint32_t argError;
  };
  Case cases[] = {
      {"texts", u"Concat", {str(u"ab"), str(u"cd")}, S_OK, str(u"abcd"), 0},
      {"a text coerced to I4", u"Add", {str(u"12"), i4(30)}, S_OK, i4(42), 0},
      {"doubles", u"Scale", {r8(2.5), i4(4)}, S_OK, r8(10), 0},
      {"a date", u"NextDay", {r8(2.5, VT_DATE)}, S_OK, r8(3.5, VT_DATE), 0},
      {"an array", u"Sum", {ints_v}, S_OK, r8(6), 0},
      {"too few arguments", u"Add", {i4(1)}, DISP_E_BADPARAMCOUNT, {}, 0},
      {"no number in the first", u"Add", {str(u"abc"), i4(1)}, DISP_E_TYPEMISMATCH, {}, 1},
      {"no number in the second", u"Add", {i4(1), str(u"abc")}, DISP_E_TYPEMISMATCH, {}, 0},
      {"no array", u"Sum", {i4(1)}, DISP_E_TYPEMISMATCH, {}, 0},
      {"a property called as a method", u"Value", {}, DISP_E_MEMBERNOTFOUND, {}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Variant> reversed(c.args.rbegin(), c.args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
    Variant result;
    variant_init(&result);
    std::uint32_t argError = 99;
    EXPECT_EQ(server_->Invoke(id_of(c.name), IID_NULL, 1033, DISPATCH_METHOD, &params, &result, nullptr, &argError),
              c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(result.vt, c.expected.vt);
      if (result.vt == VT_BSTR) {
        EXPECT_EQ(std::u16string(result.bstrVal), std::u16string(c.expected.bstrVal));
      }
      if (result.vt == VT_I4) {
        EXPECT_EQ(result.lVal, c.expected.lVal);
      }
      if (result.vt == VT_R8 || result.vt == VT_DATE) {
        EXPECT_EQ(result.dblVal, c.expected.dblVal);
      }
    } else if (c.hr == DISP_E_TYPEMISMATCH) {
      EXPECT_EQ(argError, c.argError) << "the position in rgvarg";
    }
    variant_clear(&result);
    for (Variant& a : c.args) variant_clear(&a);
    variant_clear(&c.expected);
  }

  // By reference: the caller's variables change.
  std::int32_t n = 1;
  BSTR s = ole::sys_alloc_string(u"hi");
  Variant refs[2];
  variant_init(&refs[0]);
  variant_init(&refs[1]);
  refs[1].vt = VT_BYREF | VT_I4;
  refs[1].plVal = &n;
  refs[0].vt = VT_BYREF | VT_BSTR;
  refs[0].pbstrVal = &s;
  DISPPARAMS byRef{refs, nullptr, 2, 0};
  ASSERT_EQ(server_->Invoke(6, IID_NULL, 1033, DISPATCH_METHOD, &byRef, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::u16string(s), u"hi!");
  ole::sys_free_string(s);

  // The property-only member: put with the named argument, then get.
  Variant value = str(u"twelve");
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS putParams{&value, &put, 1, 1};
  ASSERT_EQ(server_->Invoke(DISPID_VALUE, IID_NULL, 1033, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr),
            S_OK);
  variant_clear(&value);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant got;
  variant_init(&got);
  ASSERT_EQ(server_->Invoke(DISPID_VALUE, IID_NULL, 1033, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(got.bstrVal), u"twelve");
  variant_clear(&got);
  // Its value property is what a conversion of the object reads.
  Variant object;
  variant_init(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = server_;
  EXPECT_EQ(variant_change_type(&got, &object, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(got.bstrVal), u"twelve");
  variant_clear(&got);

  // The look: a border of Flat (0) or Raised (1), a caption to read.
  struct Put {
    DISPID id;
    std::int32_t value;
    HRESULT expected;
  } puts[] = {{10, 1, S_OK}, {10, 5, E_INVALIDARG}, {11, 1, DISP_E_MEMBERNOTFOUND}};
  for (const Put& p : puts) {
    Variant v = i4(p.value);
    DISPPARAMS one{&v, &put, 1, 1};
    EXPECT_EQ(server_->Invoke(p.id, IID_NULL, 1033, DISPATCH_PROPERTYPUT, &one, nullptr, nullptr, nullptr), p.expected)
        << p.id << " " << p.value;
  }
  ASSERT_EQ(server_->Invoke(10, IID_NULL, 1033, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
  EXPECT_EQ(got.vt, VT_I4);
  EXPECT_EQ(got.lVal, 1) << "Raised, the refused 5 left it";
  ASSERT_EQ(server_->Invoke(11, IID_NULL, 1033, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(got.bstrVal), u"KvTest");
  variant_clear(&got);
}

TEST_F(Automation, ExceptionsComeBackInTheExceptionRecord) {
  start_server();
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred fill-in" : "filled at once");
    Variant arg = str(u"boom");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXCEPINFO e{};
    ASSERT_EQ(server_->Invoke(deferred ? 8 : 7, IID_NULL, 1033, DISPATCH_METHOD, &params, nullptr, &e, nullptr),
              DISP_E_EXCEPTION);
    variant_clear(&arg);
    if (deferred) {
      EXPECT_EQ(e.bstrDescription, nullptr);
      ASSERT_NE(e.pfnDeferredFillIn, nullptr);
      ASSERT_EQ(e.pfnDeferredFillIn(&e), S_OK);
    } else {
      EXPECT_EQ(e.pfnDeferredFillIn, nullptr);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(e.scode), 0x80040201u);
    ASSERT_NE(e.bstrDescription, nullptr);
    EXPECT_EQ(std::u16string(e.bstrSource), u"KvTest.Auto");
    EXPECT_EQ(std::u16string(e.bstrDescription), u"boom");
    EXPECT_EQ(std::u16string(e.bstrHelpFile), u"kvtestauto.hlp");
    EXPECT_EQ(e.dwHelpContext, 42u);
    ole::sys_free_string(e.bstrSource);
    ole::sys_free_string(e.bstrDescription);
    ole::sys_free_string(e.bstrHelpFile);
  }
  void* support = nullptr;
  ASSERT_EQ(server_->QueryInterface(IID_ISupportErrorInfo, &support), S_OK);
  EXPECT_EQ(static_cast<ISupportErrorInfo*>(support)->InterfaceSupportsErrorInfo(kvtest::IID_IKvTestAuto), S_OK);
  static_cast<ISupportErrorInfo*>(support)->Release();
}

TEST_F(Automation, LocaleRefusalDeadServerAndTheCallLog) {
  start_server();
  reinterpret_cast<KvTestAutoAcceptLocaleFn>(dl::get_proc_address(module_, "KvTestAuto_AcceptLocale"))(9);
  HRESULT hr = S_OK;
  for (const LCID lcid : {1033u, 0x800u, 0u}) {
    id_of(u"Add", lcid, &hr);
    EXPECT_EQ(hr, DISP_E_UNKNOWNLCID) << lcid;
  }
  EXPECT_EQ(id_of(u"Add", 9, &hr), 2);
  EXPECT_EQ(hr, S_OK);
  Variant args[2] = {i4(1), i4(2)};
  DISPPARAMS params{args, nullptr, 2, 0};
  Variant result;
  variant_init(&result);
  EXPECT_EQ(server_->Invoke(2, IID_NULL, 1033, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            DISP_E_UNKNOWNLCID);
  ASSERT_EQ(server_->Invoke(2, IID_NULL, 9, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 3);
  EXPECT_EQ(log(),
            "GetIDsOfNames Add 1033\nGetIDsOfNames Add 2048\nGetIDsOfNames Add 0\nGetIDsOfNames Add 9\n"
            "Invoke 2 1 2 1033\nInvoke 2 1 2 9\n");

  // Die: from then on the server is unavailable.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(server_->Invoke(9, IID_NULL, 9, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(static_cast<std::uint32_t>(server_->Invoke(2, IID_NULL, 9, DISPATCH_METHOD, &params, &result, nullptr,
                                                       nullptr)),
            0x800706BAu);
  id_of(u"Add", 9, &hr);
  EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x800706BAu);
}

// A filter with the usual policy: retry at once during the first 300 ms,
// every 300 ms until the time-out, then cancel.
class Filter final : public IMessageFilter {
 public:
  explicit Filter(std::uint32_t timeout) : timeout_(timeout) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IMessageFilter, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  std::uint32_t HandleInComingCall(std::uint32_t, HTASK, std::uint32_t, INTERFACEINFO*) override {
    return SERVERCALL_ISHANDLED;
  }
  std::uint32_t RetryRejectedCall(HTASK, std::uint32_t elapsed, std::uint32_t) override {
    if (elapsed < 301) return 0;
    return elapsed > timeout_ ? 0xFFFFFFFFu : 300;
  }
  std::uint32_t MessagePending(HTASK, std::uint32_t elapsed, std::uint32_t type) override {
    return elapsed > timeout_ && type == PENDINGTYPE_TOPLEVEL ? PENDINGMSG_CANCELCALL : PENDINGMSG_WAITNOPROCESS;
  }

 private:
  RefCount refs_;
  std::uint32_t timeout_;
};

TEST_F(Automation, MessageFiltersDecideOnBusyServers) {
  // Registration hands back the filter registered before.
  auto* first = new Filter(1000);
  auto* second = new Filter(1000);
  IMessageFilter* previous = reinterpret_cast<IMessageFilter*>(1);
  ASSERT_EQ(co_register_message_filter(first, &previous), S_OK);
  EXPECT_EQ(previous, nullptr);
  ASSERT_EQ(co_register_message_filter(second, &previous), S_OK);
  EXPECT_EQ(previous, first);
  previous->Release();
  first->Release();
  second->Release();  // the apartment keeps its own
  EXPECT_EQ(thread_message_filter(), second);

  kvp::testing::VirtualClock clock;
  struct Case {
    const char* what;
    std::uint32_t rejectFor, workFor;
    HRESULT hr;
  } cases[] = {
      {"refused past the time-out", 5000, 0, RPC_E_CALL_REJECTED},
      {"working past the time-out", 0, 5000, RPC_E_CALL_CANCELED},
      {"refused for a while", 600, 200, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* busy = new kvp::testing::BusyServer(c.rejectFor, c.workFor);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant result;
    variant_init(&result);
    EXPECT_EQ(busy->Invoke(1, IID_NULL, 0x800, DISPATCH_METHOD, &none, &result, nullptr, nullptr), c.hr);
    if (c.rejectFor) {
      // Retries at once in the first 300 ms (one step each), then every 300 ms.
      std::uint32_t last = 0;
      for (const auto& a : busy->asked()) {
        if (!a.retry) continue;
        if (a.elapsed >= 301 && a.answer != 0xFFFFFFFFu) {
          EXPECT_EQ(a.answer, 300u);
        }
        if (a.elapsed > 1000) {
          EXPECT_EQ(a.answer, 0xFFFFFFFFu);
        }
        last = a.elapsed;
      }
      if (c.hr == RPC_E_CALL_REJECTED) {
        EXPECT_GT(last, 1000u);
      }
    }
    if (c.hr == RPC_E_CALL_CANCELED) {
      ASSERT_FALSE(busy->asked().empty());
      EXPECT_EQ(busy->asked().back().answer, PENDINGMSG_CANCELCALL);
      EXPECT_GT(busy->asked().back().elapsed, 1000u);
    }
    if (c.hr == S_OK) {
      EXPECT_EQ(result.lVal, 1);
    }
    busy->Release();
  }
  // Without a filter a refused call fails at once.
  ASSERT_EQ(co_register_message_filter(nullptr, nullptr), S_OK);
  auto* busy = new kvp::testing::BusyServer(500, 0);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(busy->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), RPC_E_CALL_REJECTED);
  EXPECT_TRUE(busy->asked().empty());
  busy->Release();
}

using kvp::com::testing::Counted;
using kvp::com::testing::g_alive;

TEST_F(Automation, ExternalLocksHoldOneReference) {
  auto* o = new Counted();
  ASSERT_EQ(co_lock_object_external(o, true, false), S_OK);
  ASSERT_EQ(co_lock_object_external(o, true, false), S_OK);
  EXPECT_EQ(external_locks(o), 2u);
  EXPECT_EQ(o->refs(), 2u) << "one reference for all the locks";
  o->Release();  // the caller's own
  ASSERT_EQ(co_lock_object_external(o, false, true), S_OK);
  EXPECT_EQ(g_alive, 1);
  ASSERT_EQ(co_lock_object_external(o, false, true), S_OK);
  EXPECT_EQ(g_alive, 0) << "the last unlock released it";

  // Without lastUnlockReleases the reference stays until an unlock that releases.
  auto* p = new Counted();
  co_lock_object_external(p, true, false);
  co_lock_object_external(p, false, false);
  EXPECT_EQ(p->refs(), 2u);
  co_lock_object_external(p, false, true);
  EXPECT_EQ(p->refs(), 1u);
  EXPECT_EQ(co_lock_object_external(p, false, true), S_OK) << "nothing to unlock";
  p->Release();
  EXPECT_EQ(g_alive, 0);
}

TEST_F(Automation, FreeThreadedMarshalerPassesPointersAsTheyAre) {
  auto* o = new Counted();
  IUnknown* marshaler = nullptr;
  ASSERT_EQ(co_create_free_threaded_marshaler(nullptr, &marshaler), S_OK);
  void* m = nullptr;
  ASSERT_EQ(marshaler->QueryInterface(IID_IMarshal, &m), S_OK);
  auto* marshal = static_cast<IMarshal*>(m);
  IStorage* storage = nullptr;
  ASSERT_EQ(stg::create_docfile(nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_DELETEONRELEASE, 0,
                                &storage),
            S_OK);
  IStream* stream = nullptr;
  ASSERT_EQ(storage->CreateStream(u"m", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &stream), S_OK);
  ASSERT_EQ(marshal->MarshalInterface(stream, IID_IUnknown, o, 0, nullptr, 0), S_OK);
  EXPECT_EQ(o->refs(), 2u) << "the marshalled data holds a reference";
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  void* back = nullptr;
  ASSERT_EQ(marshal->UnmarshalInterface(stream, IID_IUnknown, &back), S_OK);
  EXPECT_EQ(back, static_cast<IUnknown*>(o));
  EXPECT_EQ(o->refs(), 2u);
  static_cast<IUnknown*>(back)->Release();
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  stream->SetSize(0);
  EXPECT_EQ(marshal->UnmarshalInterface(stream, IID_IUnknown, &back), E_FAIL) << "no data";
  stream->Release();
  storage->Release();
  marshal->Release();
  marshaler->Release();
  o->Release();
  EXPECT_EQ(g_alive, 0);
}

TEST_F(Automation, AnAggregatedMarshalerCountsItsFaceOnTheOuterObject) {
  auto* outer = new Counted();
  IUnknown* inner = nullptr;
  ASSERT_EQ(co_create_free_threaded_marshaler(outer, &inner), S_OK);
  void* m = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IMarshal, &m), S_OK);
  EXPECT_EQ(outer->refs(), 2u) << "the face is the outer object's reference";
  static_cast<IMarshal*>(m)->Release();
  EXPECT_EQ(outer->refs(), 1u);
  inner->Release();  // the marshaler goes with its own last reference
  outer->Release();
  EXPECT_EQ(g_alive, 0);
}

TEST_F(Automation, ClassesConvertAutomatically) {
  const CLSID old = {0xCCCC1290, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
  const CLSID to = {0xCCCC1291, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
  CLSID got{};
  EXPECT_EQ(ole_get_auto_convert(old, &got), REGDB_E_KEYMISSING);
  EXPECT_EQ(got, old);
  IStorage* storage = nullptr;
  ASSERT_EQ(stg::create_docfile(nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE | STGM_DELETEONRELEASE, 0,
                                &storage),
            S_OK);
  storage->SetClass(old);
  EXPECT_EQ(ole_do_auto_convert(storage, &got), REGDB_E_KEYMISSING);
  EXPECT_EQ(got, old) << "the storage's own class";

  HKEY key = HKEY_NULL;
  const std::u16string path = u"CLSID\\" + guid_to_string(old) + u"\\AutoConvertTo";
  ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key), 0);
  const std::u16string target = guid_to_string(to);
  reg::set_value(key, nullptr, REG_SZ, target.c_str(), static_cast<std::uint32_t>((target.size() + 1) * 2));
  reg::close_key(key);
  ASSERT_EQ(ole_get_auto_convert(old, &got), S_OK);
  EXPECT_EQ(got, to);
  ASSERT_EQ(ole_do_auto_convert(storage, &got), S_OK);
  EXPECT_EQ(got, to);
  STATSTG st{};
  storage->Stat(&st, STATFLAG_NONAME);
  EXPECT_EQ(st.clsid, to) << "the storage now names the new class";
  storage->Release();
}

// The folder of this test program, where the build puts the tools and the server.
std::string bin_folder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

TEST_F(Automation, TheServerDescribesItselfThroughItsTypeLibrary) {
  start_server();  // its DllRegisterServer registers the library too
  std::uint32_t count = 0;
  ASSERT_EQ(server_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(server_->GetTypeInfo(0, 0, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, kvtest::IID_IKvTestAuto);
  EXPECT_EQ(attr->cbSizeVft, (7 + 11) * 8) << "IDispatch's slots and the eleven of IKvTestAuto";
  info->ReleaseTypeAttr(attr);

  // The library's member ids are the server's DISPIDs, and its slots the server's vtable.
  char16_t* names[1] = {const_cast<char16_t*>(u"value")};
  DISPID id = 99;
  ASSERT_EQ(disp_get_ids_of_names(info, names, 1, &id), S_OK);
  EXPECT_EQ(id, DISPID_VALUE);
  void* face = nullptr;
  ASSERT_EQ(server_->QueryInterface(kvtest::IID_IKvTestAuto, &face), S_OK);
  clear_log();
  Variant args[2] = {i4(40), str(u"2")};  // Add("2", 40): last first
  DISPPARAMS params{args, nullptr, 2, 0};
  Variant result;
  variant_init(&result);
  ASSERT_EQ(disp_invoke(face, info, 2, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  EXPECT_EQ(log(), "") << "called at its vtable slot, not through its Invoke";
  variant_clear(&args[1]);
  std::int32_t n = 1;
  BSTR s = ole::sys_alloc_string(u"a");
  Variant refs[2];
  variant_init(&refs[0]);
  variant_init(&refs[1]);
  refs[1].vt = VT_BYREF | VT_I4;
  refs[1].plVal = &n;
  refs[0].vt = VT_BYREF | VT_BSTR;
  refs[0].pbstrVal = &s;
  DISPPARAMS byRef{refs, nullptr, 2, 0};
  ASSERT_EQ(disp_invoke(face, info, 6, DISPATCH_METHOD, &byRef, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::u16string(s), u"a!");
  ole::sys_free_string(s);
  // A failure of the server reaches the caller as an exception with its error information.
  Variant why = str(u"through the vtable");
  DISPPARAMS failParams{&why, nullptr, 1, 0};
  EXCEPINFO e{};
  ASSERT_EQ(disp_invoke(face, info, 7, DISPATCH_METHOD, &failParams, nullptr, &e, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(static_cast<std::uint32_t>(e.scode), 0x80040201u);
  EXPECT_EQ(std::u16string(e.bstrDescription), u"through the vtable");
  ole::sys_free_string(e.bstrSource);
  ole::sys_free_string(e.bstrDescription);
  ole::sys_free_string(e.bstrHelpFile);
  variant_clear(&why);
  static_cast<IUnknown*>(face)->Release();
  info->Release();

  // The class and its outgoing events.
  void* p = nullptr;
  ASSERT_EQ(server_->QueryInterface(IID_IProvideClassInfo, &p), S_OK);
  ITypeInfo* cls = nullptr;
  ASSERT_EQ(static_cast<IProvideClassInfo*>(p)->GetClassInfo(&cls), S_OK);
  static_cast<IProvideClassInfo*>(p)->Release();
  std::int32_t flags = 0;
  ASSERT_EQ(cls->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  HREFTYPE ref = 0;
  ASSERT_EQ(cls->GetRefTypeOfImplType(1, &ref), S_OK);
  ITypeInfo* events = nullptr;
  ASSERT_EQ(cls->GetRefTypeInfo(ref, &events), S_OK);
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, 2);
  events->ReleaseTypeAttr(attr);
  events->Release();
  cls->Release();

  // Registered: found by the class's library id for any locale.
  ITypeLib* lib = nullptr;
  ASSERT_EQ(load_reg_type_lib(kvtest::LIBID_KvTestAuto, 1, 0, 0x0409, &lib), S_OK);
  lib->Release();

  // The dump tool gives the text kept beside the description.
  const std::string tool = bin_folder() + "/kvtlbdump " + bin_folder() + "/kvtestauto.tlb";
  FILE* pipe = popen(tool.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string dumped;
  char buf[4096];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;) dumped.append(buf, got);
  EXPECT_EQ(pclose(pipe), 0);
  const char* fixtures = std::getenv("KV_TEST_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  std::ifstream expected(std::string(fixtures) + "/../../platform/com/testing/kvtestauto.tlb.txt");
  ASSERT_TRUE(expected.good());
  EXPECT_EQ(dumped, std::string(std::istreambuf_iterator<char>(expected), std::istreambuf_iterator<char>()));
}

}  // namespace
