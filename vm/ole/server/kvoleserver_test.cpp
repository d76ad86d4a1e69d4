// The in-process automation server as an outside client sees it: a script
// class registered as a COM class is created through the class factory and
// called by dispatch in a runtime of its own; the generic session class
// creates script objects by name through its type library; script errors
// come back as COM errors; and the host entry points drive a runtime.
#include "vm/ole/server/kvoleserver.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "platform/com/runtime.h"
#include "platform/com/typelib/typelib.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/registry/registry.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/ole/auto/kvoleerr.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/server/kvolesyntax.h"
#include "vm/ole/server/kvolepropertypage.h"
#include "vm/ole/server/kvolememberlist.h"
#include "base/controls/propsheet/propsheet.h"
#include "platform/kernel/kernel.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/user.h"
#include "platform/com/testing/kvtestauto.h"
#include "platform/dl/dl.h"

namespace {

using namespace kvp;
using namespace kvvm::ole;

// The three class ids differ only in their first number. SetUp registers kCalcClass with a class
// name, a library list and a binary type, gives kEmptyClass a class name entry alone, and leaves
// kUnknownClass out of the registry, so each stands for one way a lookup can end.
constexpr CLSID kCalcClass = {0xCCCC7001, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
constexpr CLSID kEmptyClass = {0xCCCC7002, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
constexpr CLSID kUnknownClass = {0xCCCC7003, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

// Both helpers convert unit by unit with no decoding, so they suit the plain ASCII names and paths
// used here. A character beyond that range would come out changed.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Several callers pass c_str() of a temporary string, which lives only until the end of the
// statement that fills the routine list. The routine has to own its text by then.
kvbuild::Routine routine(const char16_t* name, std::vector<kvbuild::Arg> args, const char16_t* ret,
                         const char* code) {
  kvbuild::Routine r;
  r.name = name;
  r.args = std::move(args);
  r.return_type = ret;
  r.assembly = code;
  return r;
}
// A mode of 0 passes by value. bump gives its argument mode 1, and its assignment is then seen by
// the caller.
kvbuild::Arg arg(const char16_t* name, const char16_t* type, std::uint8_t mode = 0) {
  return kvbuild::Arg{name, type, mode, std::nullopt};
}
// An access of 0 leaves the variable open to outside callers. The value 1, given to secret, hides
// it from name lookup and from the type library.
kvbuild::Field field(const char16_t* name, const char16_t* type, std::uint16_t access = 0) {
  kvbuild::Field f;
  f.name = name;
  f.type = type;
  f.access = access;
  return f;
}

// n_calc: public variables (one an array), a private one, functions with
// an overload, a by-reference argument, a blob, a run-time error, and a
// private function and an event that stay hidden from outside callers.
kvbuild::Group calc_group() {
  kvbuild::Group g;
  g.name = u"n_calc";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"n_calc", u"nonvisualobject");
  kvbuild::Field scores = field(u"scores", u"long");
  // The bounds list is empty. The dispatch test stores to subscript 2 without sizing the array
  // first and expects to read the item back.
  scores.array = kvbuild::ArrayBounds{false, {}};
  c.fields = {field(u"total", u"long"), field(u"label", u"string"), scores, field(u"secret", u"long", 1)};
  // Every body that leaves a value on the stack ends with this tail, which stores the value as the
  // result and returns. bump has no return type and so carries its own plain SM_RETURN.
  const char* ret = "SM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  auto code = [&](const std::string& body) { return body + ret; };
  c.routines = {
      routine(u"add", {arg(u"a", u"long"), arg(u"b", u"long")}, u"long",
              code("SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:b\nSM_ADD_LONG\n").c_str()),
      routine(u"greet", {arg(u"who", u"string")}, u"string", code("SM_PUSH_LOCAL_VAR local:who\n").c_str()),
      routine(u"bump", {arg(u"n", u"long", 1)}, u"",
              "SM_PUSH_LOCAL_ARGREF_LV local:n\nSM_PUSH_CONST_LONG 42L\nSM_ASSIGN_LONG 1\nSM_RETURN\n"),
      routine(u"twice", {arg(u"n", u"long")}, u"long",
              code("SM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 2L\nSM_MULT_LONG\n").c_str()),
      routine(u"twice", {arg(u"t", u"string")}, u"string", code("SM_PUSH_CONST_STRING gstr:\"twice\"\n").c_str()),
      routine(u"readtotal", {}, u"long",
              code("SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_calc.total\"\nSM_DOT 0\n").c_str()),
      routine(u"fail", {}, u"long", code("SM_PUSH_CONST_LONG 1L\nSM_PUSH_CONST_LONG 0L\nSM_DIV_LONG\n").c_str()),
      routine(u"me", {}, u"n_calc", code("SM_PUSH_THIS\n").c_str()),
      routine(u"keep", {arg(u"b", u"blob")}, u"long", code("SM_PUSH_CONST_LONG 1L\n").c_str()),
  };
  kvbuild::Routine hidden = routine(u"hidden", {}, u"long", code("SM_PUSH_CONST_LONG 7L\n").c_str());
  hidden.access = 1;
  kvbuild::Routine event = routine(u"ue_go", {}, u"long", code("SM_PUSH_CONST_LONG 3L\n").c_str());
  event.event = true;
  c.routines.push_back(hidden);
  c.routines.push_back(event);
  return g;
}

// Builds the application object of the test library with two global variables. sqlca has the type
// transaction, while message has a type of its own name.
kvbuild::Group application_group() {
  kvbuild::Group g;
  g.name = u"__kv_default_application";
  g.object_type = kvbuild::kObjApplication;
  g.add_class(u"__kv_default_application", u"application");
  for (const char16_t* name : {u"sqlca", u"message"}) {
    kvbuild::Variable v;
    v.name = name;
    // The view makes this a comparison of text. Comparing the bare pointer with a literal would
    // compare addresses, which need not match for equal strings.
    v.type = name == std::u16string_view(u"sqlca") ? u"transaction" : u"message";
    v.global = true;
    g.variables.push_back(v);
  }
  return g;
}

Variant lng(std::int32_t v) {
  Variant x{};
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
// The variant owns a newly allocated string. InboundServer::call clears its arguments once Invoke
// has returned, so a str() passed there needs no further care, but one used elsewhere must be
// cleared by its user.
Variant str(const char16_t* t) {
  Variant x{};
  x.vt = VT_BSTR;
  x.bstrVal = ole::sys_alloc_string_len(t, static_cast<std::uint32_t>(std::char_traits<char16_t>::length(t)));
  return x;
}
std::u16string text_of(const Variant& v) {
  return v.vt == VT_BSTR && v.bstrVal ? std::u16string(v.bstrVal, ole::sys_string_len(v.bstrVal)) : u"<none>";
}

// Invoke hands the three strings over to the caller, who must free them. Resetting the record
// afterwards lets the same variable serve the next call without a stale code or a dangling
// pointer.
void clear(EXCEPINFO* e) {
  ole::sys_free_string(e->bstrSource);
  ole::sys_free_string(e->bstrDescription);
  ole::sys_free_string(e->bstrHelpFile);
  *e = EXCEPINFO{};
}

// The ASSERT returns from this helper only. The calling test carries on after a failed create,
// with the failure recorded.
void set_default(const std::u16string& key, const std::u16string& value) {
  HKEY k = HKEY_NULL;
  ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &k), 0);
  // The null name addresses the key's default value. The size is in bytes and includes the
  // terminator: "pcode" has 5 characters, so (5 + 1) * 2 = 12 bytes are stored.
  reg::set_value(k, nullptr, REG_SZ, value.c_str(), static_cast<std::uint32_t>((value.size() + 1) * 2));
  reg::close_key(k);
}
// A key that cannot be opened gives <absent>, whereas a key without a default value gives empty
// text, because the buffer starts zeroed and the query's result is not looked at.
std::u16string read_default(HKEY root, const std::u16string& key) {
  HKEY k = HKEY_NULL;
  if (reg::open_key(root, key.c_str(), 0, KEY_READ, &k) != 0) return u"<absent>";
  char16_t buffer[512] = {};
  // Two bytes fewer than the buffer are offered, 1022 of 1024, so the last character stays zero
  // and the text ends even if the stored value has no terminator.
  std::uint32_t type = 0, size = sizeof(buffer) - 2;
  reg::query_value(k, nullptr, &type, buffer, &size);
  reg::close_key(k);
  return buffer;
}

// A folder of the test's own that holds the registry.
std::string scratch_registry(const char* prefix) {
  // mkdtemp needs the six X characters at the end and overwrites them in place. That is why the
  // string is passed by its own data and used as the folder's name afterwards.
  std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
  if (!mkdtemp(tmpl.data())) return {};
  reg::set_registry_folder(wide(tmpl));
  return tmpl;
}
void drop_scratch_registry(const std::string& dir) {
  // The registry is turned away from the folder before the folder is deleted, so nothing still
  // points at files that are gone.
  reg::set_registry_folder(u"");
  std::filesystem::remove_all(dir);
}

// Each test starts with a fresh registry, a freshly built library and COM initialised on the
// thread. A test must release every object and undo every server lock it takes, because TearDown
// expects the server to be ready to unload.
class InboundServer : public ::testing::Test {
 protected:
  // An ASSERT that fails here makes the framework skip the test body, but TearDown still runs.
  void SetUp() override {
    dir_ = scratch_registry("kv_olesrv");
    ASSERT_FALSE(dir_.empty());
    ASSERT_EQ(com::co_initialize(nullptr), S_OK);
    lib_ = wide(dir_ + "/app.kvd");
    std::string error;
    auto w = kvbuild::LibraryWriter::open(lib_, &error);
    ASSERT_TRUE(w) << error;
    for (const kvbuild::Group& g : {application_group(), calc_group()}) {
      auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
      ASSERT_TRUE(built) << error;
      ASSERT_EQ(w->write_group(*built), 0);
    }
    // Dropping the writer ends its hold on the library file before a runtime opens that file by
    // the path stored under LibraryList.
    w.reset();
    // The values under this key drive creation. TheRegistryEntriesOfAClassDecideWhetherItCanBeMade
    // replaces them one at a time to show what each decides.
    const std::u16string key = u"CLSID\\" + guid_to_string(kCalcClass) + u"\\Kyvanestrand";
    set_default(key + u"\\ClassName", u"n_calc");
    set_default(key + u"\\LibraryList", lib_);
    set_default(key + u"\\BinaryType", u"pcode");
    set_default(u"CLSID\\" + guid_to_string(kEmptyClass) + u"\\Kyvanestrand\\ClassName", u"");
    // The session's type library beside the machine, as an installation registers it.
    const std::u16string exe = kernel::executable_path();
    // The part before the last slash is the program's folder: "/out/bin/test" gives "/out/bin". It
    // is converted from a host path to the platform's own form because the registry rows append a
    // backslash and a file name to it. A failed conversion yields an empty string, which the next
    // line catches.
    bin_ = file::from_host_path(narrow(exe.substr(0, exe.rfind(u'/')))).value_or(u"");
    ASSERT_FALSE(bin_.empty());
    // With 0 as the last argument the call writes the rows of the server itself. The rows of the
    // report files need a 1, as the registry rows test shows.
    ASSERT_EQ(KVROI_OLEUpdateRegistry(wide(dir_).c_str(), bin_.c_str(), nullptr, nullptr, 0), 0);
  }
  void TearDown() override {
    // These are EXPECTs so that a leak is reported and the clean-up below still runs. The check
    // has to come before COM is shut down, while the layer can still answer.
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "every object went and the layer with them";
    EXPECT_EQ(KVROI_GetThreadData(), nullptr);
    com::co_uninitialize();
    drop_scratch_registry(dir_);
  }

  // Returns a reference that the caller must release, or null after a recorded failure.
  IClassFactory* factory(const CLSID& clsid) {
    void* f = nullptr;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, &f), S_OK);
    return static_cast<IClassFactory*>(f);
  }
  IDispatch* create(const CLSID& clsid) {
    IClassFactory* f = factory(clsid);
    if (!f) return nullptr;
    void* d = nullptr;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IDispatch, &d), S_OK);
    // The factory is needed only for the creation. The object keeps living on the one reference
    // returned, which is why tests can expect 0 from its last Release.
    f->Release();
    return static_cast<IDispatch*>(d);
  }
  // A late-bound call with the arguments in source order.
  static HRESULT call(IDispatch* d, const char16_t* name, std::uint16_t flags, std::vector<Variant> args,
                      Variant* result = nullptr, EXCEPINFO* e = nullptr, std::uint32_t* argError = nullptr) {
    DISPID id = 0;
    char16_t* names[] = {const_cast<char16_t*>(name)};
    // The name is looked up afresh on each call, so a lookup failure such as an unknown name is
    // returned as the result and Invoke is not reached.
    HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, 1033, &id);
    if (FAILED(hr)) return hr;
    // Dispatch arguments travel last first. For a put to scores with 2 and 9 the array becomes 9,
    // 2: the new value leads and the subscript follows. No named arguments are passed, even for a
    // put.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPPARAMS p{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
    // A caller that wants no result still gets one collected here, so that a returned string or
    // object can be released.
    Variant ignored{};
    hr = d->Invoke(id, IID_NULL, 1033, flags, &p, result ? result : &ignored, e, argError);
    com::variant_clear(&ignored);
    // The call consumes its arguments: strings and arrays are freed here and must not be used by
    // the caller again. A by-reference variant does not own its target, so clearing it leaves the
    // caller's variable alone.
    for (Variant& v : reversed) com::variant_clear(&v);
    return hr;
  }
  // Asks for a method and a property get at once, so one helper reads both functions and
  // variables. The result is converted to a long, which also accepts a short. A failed call is
  // recorded and the test continues with whatever the empty result converts to.
  static std::int32_t long_of(IDispatch* d, const char16_t* name, std::vector<Variant> args = {}) {
    Variant r{};
    const HRESULT hr = call(d, name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, std::move(args), &r);
    EXPECT_EQ(hr, S_OK) << narrow(name);
    Variant n{};
    com::variant_change_type(&n, &r, 0, VT_I4);
    com::variant_clear(&r);
    return n.lVal;
  }

  std::string dir_;
  std::u16string lib_;
  std::u16string bin_;
};

TEST_F(InboundServer, TheClassFactoryServesTheRegisteredClassesOnly) {
  // The pointer starts as a value that is neither null nor valid, so the null check below proves
  // that a failing call cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(kUnknownClass, IID_IClassFactory, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DllGetClassObject(kEmptyClass, IID_IClassFactory, &out), E_FAIL) << "an empty class name names none";
  // The class is known here and only the interface is wrong, which gives a code different from the
  // E_FAIL of an unknown class.
  EXPECT_EQ(DllGetClassObject(kCalcClass, IID_IDispatch, &out), E_NOINTERFACE);
  IClassFactory* a = factory(kCalcClass);
  IClassFactory* b = factory(kCalcClass);
  ASSERT_NE(a, nullptr);
  // Both pointers are the same object, yet each request added a reference, so each is released
  // further down.
  EXPECT_EQ(a, b) << "one factory per class on a thread";
  EXPECT_EQ(a->CreateInstance(reinterpret_cast<IUnknown*>(a), IID_IDispatch, &out), CLASS_E_NOAGGREGATION);
  // The lock outlives the factory references released next and is undone through a factory
  // requested later. It therefore belongs to the server and not to a reference, and leaving out
  // the unlock would make TearDown's unload check fail.
  EXPECT_EQ(a->LockServer(1), S_OK);
  b->Release();
  a->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a lock holds the server";
  a = factory(kCalcClass);
  EXPECT_EQ(a->LockServer(0), S_OK);
  a->Release();
}

TEST_F(InboundServer, AClientCreatesARegisteredScriptClassAndCallsItByDispatch) {
  // One object serves the whole test and its state carries over: total stays 17 and scores item 2
  // stays 9 for checks much further down. Moving a block can change what later blocks read.
  IDispatch* calc = create(kCalcClass);
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a created object holds the server";
  // Names without regard to case; further names number from 3.
  DISPID ids[3] = {};
  char16_t* names[] = {const_cast<char16_t*>(u"ADD"), const_cast<char16_t*>(u"a"), const_cast<char16_t*>(u"b")};
  ASSERT_EQ(calc->GetIDsOfNames(IID_NULL, names, 3, 1033, ids), S_OK);
  DISPID lower = -1;
  char16_t* add[] = {const_cast<char16_t*>(u"add")};
  ASSERT_EQ(calc->GetIDsOfNames(IID_NULL, add, 1, 1033, &lower), S_OK);
  EXPECT_EQ(ids[0], lower);
  EXPECT_EQ(ids[1], 3);
  EXPECT_EQ(ids[2], 4);
  // A private function, an event, a private variable and a name that does not exist all get the
  // same answer, so a client cannot tell a hidden member from a missing one.
  for (const char16_t* hiddenName : {u"hidden", u"ue_go", u"secret", u"nothing"}) {
    char16_t* n[] = {const_cast<char16_t*>(hiddenName)};
    DISPID id = 0;
    EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, n, 1, 1033, &id), DISP_E_UNKNOWNNAME) << narrow(hiddenName);
  }
  // The interface id argument is reserved and must be IID_NULL. Even a name that exists is refused
  // otherwise.
  EXPECT_EQ(calc->GetIDsOfNames(IID_IDispatch, add, 1, 1033, ids), DISP_E_UNKNOWNINTERFACE);

  EXPECT_EQ(long_of(calc, u"add", {lng(2), lng(40)}), 42);
  Variant r{};
  ASSERT_EQ(call(calc, u"greet", DISPATCH_METHOD, {str(u"hello")}, &r), S_OK);
  EXPECT_EQ(text_of(r), u"hello");
  com::variant_clear(&r);
  // Overloads are chosen by the argument list when the call runs.
  EXPECT_EQ(long_of(calc, u"twice", {lng(21)}), 42);
  ASSERT_EQ(call(calc, u"twice", DISPATCH_METHOD, {str(u"x")}, &r), S_OK);
  // The string overload returns a constant and not its argument, so getting "twice" for "x" shows
  // which of the two routines ran.
  EXPECT_EQ(text_of(r), u"twice");
  com::variant_clear(&r);

  // Properties: a put reaches the script's own variable.
  ASSERT_EQ(call(calc, u"total", DISPATCH_PROPERTYPUT, {lng(17)}), S_OK);
  EXPECT_EQ(long_of(calc, u"Total"), 17);
  // readtotal fetches the variable through script code, so the value 17 proves that the put
  // changed the script object itself and not a copy held by the wrapper.
  EXPECT_EQ(long_of(calc, u"readtotal"), 17);
  ASSERT_EQ(call(calc, u"label", DISPATCH_PROPERTYPUT, {str(u"name")}), S_OK);
  ASSERT_EQ(call(calc, u"label", DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(text_of(r), u"name");
  com::variant_clear(&r);
  // Array items by subscript; a scalar put to the whole array is refused.
  ASSERT_EQ(call(calc, u"scores", DISPATCH_PROPERTYPUT, {lng(2), lng(9)}), S_OK);
  EXPECT_EQ(long_of(calc, u"scores", {lng(2)}), 9);
  std::uint32_t argError = 99;
  EXPECT_EQ(call(calc, u"scores", DISPATCH_PROPERTYGET, {str(u"two")}, &r, nullptr, &argError), DISP_E_TYPEMISMATCH);
  // The index counts in the order in which dispatch passes arguments. The start value of 99 shows
  // that the call really wrote it.
  EXPECT_EQ(argError, 0u);
  ASSERT_EQ(call(calc, u"scores", DISPATCH_PROPERTYGET, {lng(1), lng(1)}, &r), S_OK) << "more subscripts than dimensions";
  EXPECT_EQ(r.vt, VT_EMPTY) << "nothing was read";
  // The put reports S_OK although nothing is stored, so the result alone does not tell a client
  // that it was turned down. The item read afterwards does.
  EXPECT_EQ(call(calc, u"scores", DISPATCH_PROPERTYPUT, {lng(5)}), S_OK);
  EXPECT_EQ(long_of(calc, u"scores", {lng(2)}), 9) << "the array kept its items";

  // A by-reference argument comes back with what the script assigned.
  std::int32_t n = 1;
  Variant ref{};
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &n;
  ASSERT_EQ(call(calc, u"bump", DISPATCH_METHOD, {ref}), S_OK);
  EXPECT_EQ(n, 42);

  // Failures reach the client as exceptions with the layer's codes.
  EXCEPINFO e{};
  // Both overloads of twice take one argument, so two arguments fit neither.
  EXPECT_EQ(call(calc, u"twice", DISPATCH_METHOD, {lng(1), lng(2)}, &r, &e), DISP_E_EXCEPTION);
  EXPECT_EQ(e.wCode, 1007) << "no overload matches";
  EXPECT_EQ(std::u16string(e.bstrSource ? e.bstrSource : u""), u"n_calc");
  clear(&e);
  Variant bad{};
  bad.vt = VT_ARRAY | VT_I4;  // an array without its safe array
  // The type word promises an array while the pointer is null, so the conversion fails before the
  // routine runs. That gives 1008 and not the 1007 of a failed overload search.
  EXPECT_EQ(call(calc, u"add", DISPATCH_METHOD, {bad, lng(1)}, &r, &e), DISP_E_EXCEPTION);
  EXPECT_EQ(e.wCode, 1008) << "the argument could not be converted";
  clear(&e);

  // A script object going out is wrapped for the client, and an incoming
  // wrapper of this session stands for its script object.
  ASSERT_EQ(call(calc, u"me", DISPATCH_METHOD, {}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_DISPATCH);
  void* inbound = nullptr;
  // The query succeeds only for a wrapper made by this server. It adds a reference, which
  // self->Release() returns before the variant gives up its own.
  ASSERT_EQ(r.pdispVal->QueryInterface(IID_IKVInboundObject, &inbound), S_OK);
  auto* self = static_cast<IKVInboundObject*>(inbound);
  EXPECT_NE(self->ScriptObject(), nullptr);
  // The comparison is between script objects and not between wrappers, since that is the identity
  // that matters. The cast of calc is unchecked and is valid because calc is known to come from
  // this server in the same process.
  EXPECT_EQ(self->ScriptObject(), static_cast<IKVInboundObject*>(calc)->ScriptObject());
  EXPECT_EQ(long_of(r.pdispVal, u"readtotal"), 17) << "the same object";
  self->Release();
  com::variant_clear(&r);

  // A byte array becomes a blob only for a routine that alone bears the name and takes a blob there.
  {
    auto* wrapper = static_cast<KVOLEInBoundAutomationObject*>(static_cast<IKVInboundObject*>(calc));
    ob_this* s = wrapper->Session()->Context();
    // The server's functions are called directly here, not through dispatch, so the test binds the
    // runtime itself for as long as the block runs. The dispatch call at the end of the block runs
    // with the binding still held.
    ThreadBinding bind(s);
    Variant bytes{};
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = com::safe_array_create_vector(VT_UI1, 0, 3);
    struct Case {
      const char16_t* routine;
      std::int32_t flag;
    };
    // keep has a unique name and a blob argument, so its flag is 1. twice is overloaded and add
    // takes a long, so both give 0. The flag starts at -1, which would expose a call that left it
    // unwritten.
    for (const Case& c : {Case{u"keep", 1}, Case{u"twice", 0}, Case{u"add", 0}}) {
      std::int32_t flag = -1;
      EXPECT_EQ(KVOLE_CheckFuncConvertToBlob(s, wrapper->ScriptObject(), c.routine, &bytes, 1, &flag), 0);
      EXPECT_EQ(flag, c.flag) << narrow(c.routine);
    }
    // This must be the last use of the byte array, because call clears the variant and frees the
    // array with it.
    ASSERT_EQ(call(calc, u"keep", DISPATCH_METHOD, {bytes}, &r), S_OK) << "the blob reaches the routine";
    EXPECT_EQ(r.lVal, 1);
  }

  void* control = nullptr;
  void* again = nullptr;
  ASSERT_EQ(calc->QueryInterface(IID_IObjectControl, &control), S_OK);
  ASSERT_EQ(calc->QueryInterface(IID_IObjectControl, &again), S_OK);
  EXPECT_EQ(control, again);
  EXPECT_EQ(static_cast<IObjectControl*>(control)->CanBePooled(), 0) << "the class has no can-be-pooled event";
  // Both references go back before the object itself is released, whose last Release is expected
  // to report that none remain.
  static_cast<IObjectControl*>(again)->Release();
  static_cast<IObjectControl*>(control)->Release();
  EXPECT_EQ(calc->Release(), 0u);
}

TEST_F(InboundServer, TheRegistryEntriesOfAClassDecideWhetherItCanBeMade) {
  const std::u16string key = u"CLSID\\" + guid_to_string(kCalcClass) + u"\\Kyvanestrand";
  struct Case {
    const char16_t* subkey;
    std::u16string value;
    bool made;
  };
  // The framework has already run SetUp for this test, so that state is taken down before the loop
  // starts its own rounds. The checks inside TearDown then also prove that a refused creation
  // leaves nothing behind.
  TearDown();  // each case gets a registry and a library of its own
  // Each case overwrites one value of an otherwise good registration. PCode succeeds where SetUp
  // wrote pcode, so the case of the binary type does not matter.
  for (const Case& c : std::vector<Case>{{u"\\BinaryType", u"PCode", true},
                                         {u"\\BinaryType", u"native", false},
                                         {u"\\LibraryList", u"", false},
                                         {u"\\ClassName", u"n_nothing", false}}) {
    SetUp();
    set_default(key + c.subkey, c.value);
    IClassFactory* f = factory(kCalcClass);
    ASSERT_NE(f, nullptr);
    void* object = nullptr;
    const HRESULT hr = f->CreateInstance(nullptr, IID_IDispatch, &object);
    // The factory is handed out in every case, and a bad entry shows only when an object is
    // requested. All the refusals share one code, so a client cannot learn from it which entry was
    // wrong.
    EXPECT_EQ(hr, c.made ? S_OK : E_OUTOFMEMORY) << narrow(c.subkey) << " " << narrow(c.value);
    if (object) static_cast<IDispatch*>(object)->Release();
    f->Release();
    TearDown();
  }
  // The framework will call TearDown once more after the body, so the fixture must be standing
  // again for it.
  SetUp();
}

TEST_F(InboundServer, AScriptErrorBecomesTheCallsResultWithErrorInformation) {
  IDispatch* calc = create(kCalcClass);
  ASSERT_NE(calc, nullptr);
  Variant r{};
  // No exception record is passed, so what went wrong is read from the result code and from the
  // thread's error object. The routine divides 1 by 0.
  const HRESULT hr = call(calc, u"fail", DISPATCH_METHOD, {}, &r);
  IErrorInfo* info = nullptr;
  // Fetching the error object also takes it off the thread, so the later call in this test does
  // not find it again.
  ASSERT_EQ(com::get_error_info(0, &info), S_OK);
  BSTR source = nullptr, description = nullptr;
  info->GetSource(&source);
  info->GetDescription(&description);
  const std::u16string text(description, ole::sys_string_len(description));
  EXPECT_EQ(std::u16string(source, ole::sys_string_len(source)), u"Kyvanestrand.Automation");
  // "message : number : object : class : routine : line"
  std::vector<std::u16string> parts;
  // Splits at each three-character separator. For "a : b" the first find gives 1, "a" is stored
  // and the search resumes at 4. The next find fails, the remainder "b" is stored and the loop
  // ends. A message that itself held the separator would give more than six parts and fail the
  // count.
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(u" : ", at);
    parts.push_back(text.substr(at, next - at));
    if (next == std::u16string::npos) break;
    at = next + 3;
  }
  ASSERT_EQ(parts.size(), 6u) << narrow(text);
  const std::int32_t number = std::stoi(narrow(parts[1]));
  EXPECT_NE(number, 0) << narrow(text);
  // The result code is computed from the script's error number, so a client can work with the code
  // alone and needs the text only for display.
  EXPECT_EQ(hr, script_error_result(number)) << narrow(text);
  ole::sys_free_string(source);
  ole::sys_free_string(description);
  info->Release();
  com::variant_clear(&r);
  // The next call is clean.
  EXPECT_EQ(long_of(calc, u"add", {lng(1), lng(1)}), 2);
  calc->Release();
}

TEST_F(InboundServer, TheGenericSessionCreatesScriptObjectsByName) {
  IDispatch* session = create(CLSID_KyvanestrandSession);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(long_of(session, u"ReadBinaryKind"), 0);
  Variant r{};
  ASSERT_EQ(call(session, u"ReadLibraryList", DISPATCH_METHOD, {}, &r), S_OK);
  EXPECT_EQ(text_of(r), u"");
  com::variant_clear(&r);
  // The text splits into "a", an empty entry and "b". Entries count from 0, so 1 is the empty one
  // and 2 is "b".
  ASSERT_EQ(call(session, u"AssignLibraryList", DISPATCH_METHOD, {str(u"a;;b")}), S_OK);
  auto* own = static_cast<KVOLEKyvanestrandSession*>(session);
  ASSERT_EQ(own->LibraryCount(), 3u);
  EXPECT_EQ(std::u16string(own->LibraryEntry(1)), u"") << "the empty entry is kept";
  EXPECT_EQ(std::u16string(own->LibraryEntry(2)), u"b");
  // Replaces the trial list with one that names the runtime's library and the test's own. The
  // creation of n_calc below depends on it.
  ASSERT_EQ(call(session, u"AssignLibraryList", DISPATCH_METHOD, {str((u"kvvm.dll;" + lib_).c_str())}), S_OK);

  ASSERT_EQ(call(session, u"NewScriptObject", DISPATCH_METHOD, {str(u"{CCCC0001-CCCC-1000-8000-080009AC61A9}")}, &r),
            S_OK);
  ASSERT_EQ(r.vt, VT_DISPATCH);
  // The returned variant holds a reference of its own to the session. Clearing it gives back that
  // one, and the test's reference remains until the end.
  EXPECT_EQ(r.pdispVal, session) << "the generic class is the session itself";
  com::variant_clear(&r);
  ASSERT_EQ(call(session, u"NewScriptObject", DISPATCH_METHOD, {str(u"n_nothing")}, &r), S_OK);
  // Either form of nothing is accepted. A client therefore has to check for an object even though
  // the call succeeded.
  EXPECT_TRUE(r.vt == VT_EMPTY || (r.vt == VT_DISPATCH && !r.pdispVal)) << "no object and no error";
  com::variant_clear(&r);
  ASSERT_EQ(call(session, u"NewScriptObject", DISPATCH_METHOD, {str(u"n_calc")}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_DISPATCH);
  ASSERT_NE(r.pdispVal, nullptr);
  EXPECT_EQ(long_of(r.pdispVal, u"add", {lng(3), lng(4)}), 7);
  com::variant_clear(&r);

  std::int32_t parts[5] = {};
  Variant refs[5];
  for (int i = 0; i < 5; ++i) refs[i].vt = VT_BYREF | VT_I4, refs[i].plVal = &parts[i];
  // Each argument points at one slot of parts. The variants are consumed by the call but own
  // nothing, so the five numbers can be read afterwards.
  ASSERT_EQ(call(session, u"ReadVersionParts", DISPATCH_METHOD, {refs[0], refs[1], refs[2], refs[3], refs[4]}), S_OK);
  EXPECT_EQ(std::vector<std::int32_t>(parts, parts + 5), (std::vector<std::int32_t>{12, 1, 0, 7228, 65552}));
  EXPECT_EQ(session->Release(), 0u);
}

TEST_F(InboundServer, AComServedRuntimeAsksTheServersContextFactoryFirst) {
  IDispatch* session = create(CLSID_KyvanestrandSession);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(call(session, u"AssignLibraryList", DISPATCH_METHOD, {str((u"kvvm.dll;" + lib_).c_str())}), S_OK);
  Variant r{};
  // The object is dropped at once. It is made for its effect on the session, and the test
  // continues with the runtime that Context() then returns.
  ASSERT_EQ(call(session, u"NewScriptObject", DISPATCH_METHOD, {str(u"n_calc")}, &r), S_OK);
  com::variant_clear(&r);
  ob_this* s = static_cast<KVOLEKyvanestrandSession*>(session)->Context();
  ASSERT_NE(s, nullptr);
  auto* provider = static_cast<OB_CONTEXT_PROVIDER*>(s->firstInterface);
  ASSERT_NE(provider, nullptr) << "the runtime's context provider is the server's factory";

  OB_OBJECT* info = nullptr;
  // The odd case of the service name is deliberate: the class made is still contextinformation, so
  // names are matched without regard to case.
  ASSERT_EQ(provider->createService(s, u"contextINFORMATION", nullptr, &info), S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::u16string(ob_get_obinst_class_name(s, info)), u"contextinformation");
  // The script object carries its native host as a pointer in a field. The calls below go straight
  // to that host and not through script methods.
  auto* host = static_cast<OB_CONTEXT_INFO_HOST*>(ob_get_ptr_field(s, info, OB_SERVICE_HOST_FIELD));
  ASSERT_NE(host, nullptr);
  std::u16string text;
  ASSERT_EQ(host->name(s, &text), S_OK);
  EXPECT_EQ(text, u"Kyvanestrand ActiveX Server");
  ASSERT_EQ(host->shortName(s, &text), S_OK);
  EXPECT_EQ(text, u"KVActXSvr");
  // E_NOTIMPL is an answer here and not a failure: it tells the script method to use its own
  // default. hostObject differs and gives E_FAIL.
  EXPECT_EQ(host->companyName(s, &text), E_NOTIMPL) << "the script method gives the runtime's own answer";
  std::int16_t number = 0;
  EXPECT_EQ(host->majorVersion(s, &number), E_NOTIMPL);
  OB_OBJECT* hostObject = nullptr;
  EXPECT_EQ(host->hostObject(s, &hostObject), E_FAIL);
  // The host is released while the object holding its pointer still exists. Once the instance is
  // destroyed the field can no longer be read.
  kvvm::dkv::release_service_host(s, info, OB_SERVICE_HOST_FIELD);
  ob_destroy_rtinst(s, info);

  OB_OBJECT* keyword = nullptr;
  ASSERT_EQ(provider->createService(s, u"KEYWORD", nullptr, &keyword), S_OK);
  EXPECT_EQ(std::u16string(ob_get_obinst_class_name(s, keyword)), u"contextkeyword");
  EXPECT_EQ(ob_get_ptr_field(s, keyword, OB_SERVICE_HOST_FIELD), nullptr) << "keywords come from the environment";
  // No release of a host comes first this time, because the field was just shown to be null.
  ob_destroy_rtinst(s, keyword);
  EXPECT_EQ(session->Release(), 0u) << "the factory goes with the runtime";
}

TEST_F(InboundServer, TheEventsOfAControlBecomeEventsOfItsScriptClass) {
  HMODULE server = dl::load_library(u"kvtestauto.dll");
  ASSERT_NE(server, nullptr);
  // Registration writes into the scratch registry that SetUp selected, so it vanishes with the
  // test's folder.
  ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dl::get_proc_address(server, "DllRegisterServer"))(), S_OK);
  IDispatch* calc = create(kCalcClass);
  ASSERT_NE(calc, nullptr);
  auto* wrapper = static_cast<KVOLEInBoundAutomationObject*>(static_cast<IKVInboundObject*>(calc));
  ob_this* s = wrapper->Session()->Context();
  OB_RUNTIME_CLASS* cls = nullptr;
  ASSERT_GE(wrapper->ScriptObject()->getClassRef(&cls), 0);
  // Packs two 16-bit ids into one word, the group in the low half and the class in the high half.
  // Group 3 with class 2 gives 0x00020003.
  KVOLEEVENTTARGET target{s, static_cast<std::uint32_t>(cls->group->groupId) |
                                 (static_cast<std::uint32_t>(cls->classWord) << 16)};
  // Kind 6 adds the control's events to the target class. It has no line consumer, so the callback
  // is null and the third member carries the target where the other kinds carry the consumer's
  // context.
  KVOLEENUMSYNTAX request{6, nullptr, &target, 0, nullptr, nullptr};
  {
    ThreadBinding bind(s);
    const std::int32_t last =
        KVOLE_EnumClassSyntax(guid_to_string(kvtest::CLSID_KvTestAuto).c_str(), &request);
    EXPECT_GT(last, 0);
    // 0xFFFF is the value for an event that was not found, as the lookups below use it, so a real
    // id must stay under it.
    EXPECT_LT(last, 0xFFFF);
    std::uint16_t changed = 0xFFFF, clicked = 0xFFFF;
    ob_get_event_token_id(s, target.classHandle, u"changed", &changed);
    ob_get_event_token_id(s, target.classHandle, u"ocx_clicked", &clicked);
    EXPECT_NE(changed, 0xFFFF);
    EXPECT_NE(clicked, 0xFFFF) << "a name of the control classes' own events is prefixed";
    EXPECT_EQ(clicked, last) << "the last event made";
  }
  calc->Release();
  dl::free_library(server);
}

// Lives on the test's stack, so Release only counts down and deletes nothing. The count starts at
// 1 for the test's own reference, and the test reads it to see when the page takes the site and
// lets it go. Beyond the locale the site offers the page nothing.
class LocaleSite final : public IPropertyPageSite {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  HRESULT OnStatusChange(std::uint32_t) override { return S_OK; }
  HRESULT GetLocaleID(LCID* out) override {
    *out = 1031;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(usr::Message*) override { return E_NOTIMPL; }
  std::uint32_t refs = 1;
};

TEST_F(InboundServer, ThePropertyPageShowsTheMachinesDialog) {
  IClassFactory* f = factory(CLSID_KVOLEPropertyPage);
  ASSERT_NE(f, nullptr);
  void* made = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IPropertyPage, &made), S_OK);
  f->Release();
  auto* page = static_cast<IPropertyPage*>(made);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"Kyvanestrand");
  EXPECT_EQ(info.size.cx, 300) << "the default size until a site is given";
  // The title is allocated for the caller, so it is freed after each GetPageInfo and before info
  // is filled again.
  com::co_task_mem_free(info.pszTitle);
  LocaleSite site;
  ASSERT_EQ(page->SetPageSite(&site), S_OK);
  EXPECT_EQ(site.refs, 2u);
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_NE(info.size.cx, 300) << "the measured dialog";
  EXPECT_GT(info.size.cx, 0);
  com::co_task_mem_free(info.pszTitle);
  // Show and Deactivate need the dialog that Activate creates. The same calls succeed further
  // down, once it exists.
  EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED) << "no dialog yet";
  EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
  gdi::Rect where{10, 10, 400, 200};
  HWND frame = usr::create_window(0, u"#32770", u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                                  nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(page->Activate(frame, &where, 0), S_OK);
  // A page holds one dialog at a time, so a second Activate without a Deactivate between them is
  // turned down.
  EXPECT_EQ(page->Activate(frame, &where, 0), E_UNEXPECTED);
  EXPECT_EQ(page->Show(SW_SHOW), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->Help(nullptr), S_FALSE);
  EXPECT_EQ(page->TranslateAccelerator(nullptr), E_NOTIMPL);
  // The dialog goes before the window that is its parent.
  EXPECT_EQ(page->Deactivate(), S_OK);
  usr::destroy_window(frame);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the page holds the server";
  // The site is a local variable, so the page must give up its reference before the test ends. The
  // count returns from 2 to 1.
  ASSERT_EQ(page->SetPageSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 1u);
  EXPECT_EQ(page->Release(), 0u);
}

TEST_F(InboundServer, TheRegistryRowsOfTheServerAndOfTheReportFiles) {
  // These rows come from the call in SetUp, and bin_ is the folder that was passed to it.
  EXPECT_EQ(read_default(HKEY_CLASSES_ROOT, u"CLSID\\{CCCC0001-CCCC-1000-8000-080009AC61A9}\\InProcServer32"),
            bin_ + u"\\kvvm.dll");
  EXPECT_EQ(read_default(HKEY_CLASSES_ROOT, u"Kyvanestrand.Application\\CurVer"), u"Kyvanestrand.Application.12");
  // Missing folders are refused with -1 before any row is written, as the next check confirms with
  // the extension key.
  EXPECT_EQ(KVROI_OLEUpdateRegistry(nullptr, nullptr, nullptr, nullptr, 1), -1);
  EXPECT_EQ(read_default(HKEY_CLASSES_ROOT, u".zqr"), u"<absent>") << "nothing written";
  // The first folder supplies the path of the program in the rows below. The open command puts
  // that path in quotes, so a folder with spaces would still be read as one name.
  ASSERT_EQ(KVROI_OLEUpdateRegistry(u"C:\\Apps", u"C:\\Bin", nullptr, nullptr, 1), 0);
  EXPECT_EQ(read_default(HKEY_CLASSES_ROOT, u".zqr"), u"Ombrel.Report.12");
  EXPECT_EQ(read_default(HKEY_CLASSES_ROOT, u"Ombrel.Report.12\\Shell\\Open\\command"), u"\"C:\\Apps\\QV120.EXE\" %1");
  EXPECT_EQ(read_default(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QV120.EXE"),
            u"C:\\Apps\\QV120.EXE");
}

}  // namespace

namespace {

// Joins byte pairs with the low byte first: 41 00 becomes "A". The mark FF FE is reported through
// the flag and left out of the text. A single byte left over at the end is ignored.
std::u16string read_utf16(const std::string& path, bool* marked) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  const std::string bytes = b.str();
  *marked = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
            static_cast<unsigned char>(bytes[1]) == 0xFE;
  std::u16string text;
  for (std::size_t i = *marked ? 2 : 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// Requires a line break on both sides, so part of a longer line does not count. The first line of
// a file cannot be found this way, which is why the REGEDIT4 heading is checked separately.
bool has_line(const std::u16string& text, const std::u16string& line) {
  return text.find(u"\r\n" + line + u"\r\n") != std::u16string::npos;
}

}  // namespace

TEST_F(InboundServer, AScriptClassIsPublishedWithARegistrationFileAndATypeLibrary) {
  IDispatch* session = create(CLSID_KyvanestrandSession);
  ASSERT_NE(session, nullptr);
  const std::u16string list = u"kvvm.dll;" + lib_;
  ASSERT_EQ(call(session, u"AssignLibraryList", DISPATCH_METHOD, {str(list.c_str())}), S_OK);
  Variant guid{};
  Variant guidRef{};
  guidRef.vt = VT_BYREF | VT_BSTR;
  // The session writes its new string straight into guid.bstrVal. guid is marked as a string only
  // after the call, and from then on text_of can read it and variant_clear can free it.
  guidRef.pbstrVal = &guid.bstrVal;
  EXPECT_EQ(long_of(session, u"NewGuidText", {guidRef}), 0);
  guid.vt = VT_BSTR;
  const std::u16string clsid = text_of(guid);
  CLSID parsed{};
  ASSERT_TRUE(guid_from_string(clsid, &parsed)) << narrow(clsid);
  // Converting the parsed id back to text must give the same characters, which catches lower case
  // letters or missing braces that the parser might have accepted.
  EXPECT_EQ(clsid, guid_to_string(parsed)) << "upper case in braces";
  com::variant_clear(&guid);

  const std::u16string regFile = wide(dir_ + "/calc.reg"), tlbFile = wide(dir_ + "/calc.tlb");
  // Makes a 16-bit integer variant, used for the version and option arguments where lng would pass
  // a 32-bit one.
  auto sh = [](std::int32_t v) {
    Variant x{};
    x.vt = VT_I2;
    x.iVal = static_cast<std::int16_t>(v);
    return x;
  };
  EXPECT_EQ(long_of(session, u"WriteRegistrationFile",
                    {str(clsid.c_str()), str(u"n_calc"), str(u"Calc.Tool"), sh(1), sh(0), str(u"A calculator"),
                     str(regFile.c_str())}),
            0);
  bool marked = false;
  std::u16string text = read_utf16(dir_ + "/calc.reg", &marked);
  EXPECT_TRUE(marked);
  // A reverse search limited to position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind(u"REGEDIT4\r\n", 0), 0u);
  // The bracket is left open so that the list below can extend the key, as in k + "\\ProgID]".
  const std::u16string k = u"[HKEY_CLASSES_ROOT\\CLSID\\" + clsid;
  for (const std::u16string& line : std::vector<std::u16string>{
           u"[HKEY_CLASSES_ROOT\\Calc.Tool\\CurVer]", std::u16string(u"@=\"Calc.Tool.1\""), k + u"\\ProgID]",
        std::u16string(u"\"ThreadingModel\"=\"Apartment\""), k + u"\\Kyvanestrand\\ClassName]",
        u"@=\"" + std::u16string(u"kvvm.dll;") + lib_ + u"\"", std::u16string(u"@=\"PCODE\""),
        u"\"AppID\"=\"" + clsid + u"\""})
    EXPECT_TRUE(has_line(text, line)) << narrow(line);
  EXPECT_EQ(long_of(session, u"WriteRegistrationFile",
                    {str(clsid.c_str()), str(u"n_calc"), str(u"Calc.Tool"), sh(1), sh(2), str(u"d"), str(u"")}),
            -2) << "no file name";

  // Quotes and backslashes of a value are escaped and read back as written.
  const std::u16string quotedFile = wide(dir_ + "/quoted.reg");
  ASSERT_EQ(long_of(session, u"WriteRegistrationFile",
                    {str(clsid.c_str()), str(u"n_calc"), str(u"Quoted.Tool"), sh(1), sh(0),
                     str(u"A \"quoted\" \\ tool"), str(quotedFile.c_str())}),
            0);
  // In the file each quote and each backslash of the value is preceded by a backslash. Importing
  // the file and reading the key must then give back the original text, which shows that writer
  // and importer agree.
  EXPECT_TRUE(has_line(read_utf16(dir_ + "/quoted.reg", &marked), u"@=\"A \\\"quoted\\\" \\\\ tool\""));
  ASSERT_EQ(reg::import_reg_file(quotedFile), ERROR_SUCCESS);
  // Returns <no key> when the key is missing, so the last check on the planted key can tell that
  // case from a key with an empty value.
  auto default_value = [](const char16_t* key) {
    HKEY k{};
    if (reg::open_key(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return std::u16string(u"<no key>");
    char16_t data[256] = {};
    std::uint32_t size = sizeof data;
    reg::query_value(k, nullptr, nullptr, data, &size);
    reg::close_key(k);
    return std::u16string(data);
  };
  EXPECT_EQ(default_value(u"Quoted.Tool"), u"A \"quoted\" \\ tool");
  // A text that ends its line, or a key part that names another key, would
  // plant rows of its own: no file is made.
  const std::u16string planted = u"CLSID\\{11111111-1111-1111-1111-111111111111}\\InProcServer32";
  const struct {
    const char* what;
    std::u16string clsid, progId, description;
  } refused[] = {
      {"a description with a key line", clsid, u"Planted.Tool", u"Tool\"\r\n[HKEY_CLASSES_ROOT\\" + planted + u"]\r\n@=\"planted.dll"},
      {"a ProgID naming another key", clsid, planted, u"planted.dll"},
      {"a line feed alone", clsid, u"Planted.Tool", u"two\nlines"},
      {"a class id with a bracket", u"{1]", u"Planted.Tool", u"d"},
  };
  // All four cases end with the same code. The file must not exist afterwards, since a
  // half-written one could still be imported by someone who overlooked the code.
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    const std::u16string file = wide(dir_ + "/planted.reg");
    EXPECT_EQ(long_of(session, u"WriteRegistrationFile",
                      {str(r.clsid.c_str()), str(u"n_calc"), str(r.progId.c_str()), sh(1), sh(0),
                       str(r.description.c_str()), str(file.c_str())}),
              -5);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/planted.reg"));
  }
  EXPECT_EQ(default_value(planted.c_str()), u"<no key>");

  const std::u16string libid = u"{CCCC7010-CCCC-1000-8000-080009AC61A9}";
  // Only the registration file varies between the two uses, so a different result comes from that
  // path alone.
  auto build = [&](const std::u16string& registration) {
    return long_of(session, u"BuildTypeLibrary",
                   {str(clsid.c_str()), str(u"n_calc"), str(u""), lng(1033), sh(1), sh(0), str(u"A calculator"), lng(0),
                    str(u""), str(libid.c_str()), str(tlbFile.c_str()), str(registration.c_str())});
  };
  // Names the file that WriteRegistrationFile filled earlier, and the library's rows are then
  // expected in it.
  ASSERT_EQ(build(regFile), 0);
  text = read_utf16(dir_ + "/calc.reg", &marked);
  EXPECT_TRUE(has_line(text, u"; Type Library Registration entries:"));
  // The language folder is the locale in hexadecimal: 1033 = 4 * 256 + 9, which is 409. The 1.0
  // comes from the version arguments 1 and 0.
  EXPECT_TRUE(has_line(text, u"[HKEY_CLASSES_ROOT\\TypeLib\\" + libid + u"\\1.0\\409\\Win32]"));
  EXPECT_TRUE(has_line(text, u"@=\"Type Library for A calculator\""));
  ITypeLib* lib = nullptr;
  ASSERT_EQ(com::load_type_lib(tlbFile.c_str(), &lib), S_OK);
  const std::string described = com::type_lib_text(lib);
  // Released before the next build, which writes to the same library file.
  lib->Release();
  // An overloaded routine appears with an @ after its name, so "twice@" finds the second
  // description and not just the plain name.
  for (const char* name : {"In_calc", "Dn_calc", "total", "label", "add", "twice@"})
    EXPECT_NE(described.find(name), std::string::npos) << name << "\n" << described;
  EXPECT_EQ(described.find("secret"), std::string::npos) << "a private variable is not described";
  EXPECT_EQ(described.find("hidden"), std::string::npos);
  EXPECT_EQ(build(wide(dir_ + "/missing/calc.reg")), -36) << "the library is saved, the rows have nowhere to go";
  EXPECT_EQ(long_of(session, u"BuildTypeLibrary",
                    {str(clsid.c_str()), str(u"n_calc"), str(u""), lng(1033), sh(1), sh(0), str(u"two\r\nlines"), lng(0),
                     str(u""), str(libid.c_str()), str(tlbFile.c_str()), str(regFile.c_str())}),
            -37)
      << "a description that ends its row";
  EXPECT_EQ(session->Release(), 0u);
}

std::vector<RT_ERROR_STRUCT> g_hooked;
// Serves in the test below as a hook that can be told apart from the session's own, so what counts
// there is its address.
void record_error(RT_ERROR_STRUCT* r, std::int32_t*, std::int32_t* action) {
  g_hooked.push_back(*r);
  *action = 1;
}

TEST_F(InboundServer, HostsCallScriptFunctionsAndLockARuntimeDown) {
  IDispatch* calc = create(kCalcClass);
  ASSERT_NE(calc, nullptr);
  auto* wrapper = static_cast<KVOLEInBoundAutomationObject*>(static_cast<IKVInboundObject*>(calc));
  ob_this* s = wrapper->Session()->Context();
  OB_OBJECT* object = wrapper->ScriptObject();
  ASSERT_TRUE(s && object);
  {
    // Every call in this block enters the runtime directly, so the binding covers them all. It
    // ends before calc is released.
    ThreadBinding bind(s);
    // Builds a one-dimensional array of variants counted from 0 and consumes its items. Storing an
    // element makes a copy, so each original is cleared at once, and the array's owner frees the
    // copies.
    auto vector_of = [](std::vector<Variant> items) {
      SafeArrayBound bound{static_cast<std::uint32_t>(items.size()), 0};
      Variant v{};
      v.vt = VT_ARRAY | VT_VARIANT;
      v.parray = com::safe_array_create(VT_VARIANT, 1, &bound);
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(items.size()); ++i) {
        com::safe_array_put_element(v.parray, &i, &items[static_cast<std::size_t>(i)]);
        com::variant_clear(&items[static_cast<std::size_t>(i)]);
      }
      return v;
    };
    // Returns a copy of the element, which the caller has to clear separately from the array.
    auto element = [](Variant& array, std::int32_t i) {
      Variant v{};
      com::safe_array_get_element(array.parray, &i, &v);
      return v;
    };
    BSTR add = ole::sys_alloc_string_len(u"add", 3), bump = ole::sys_alloc_string_len(u"bump", 4),
         read = ole::sys_alloc_string_len(u"readtotal", 9);
    Variant args = vector_of({lng(20), lng(22)});
    Variant result{};
    ASSERT_EQ(KVOLE_InvokeKVFunction(s, object, 0, 0, add, 2, &args, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    com::variant_clear(&args);
    // Every element can be assigned by the script, by reference or not.
    std::int32_t counter = 5;
    Variant ref{};
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &counter;
    // First the plain value 1 is passed, then a reference to counter. Both elements must read 42
    // afterwards, because the script's assignment is written back into the array as well as
    // through a reference.
    for (Variant given : {lng(1), ref}) {
      Variant one = vector_of({given});
      ASSERT_EQ(KVOLE_InvokeKVFunction(s, object, 0, 0, bump, 1, &one, &result), S_OK);
      Variant back = element(one, 0);
      Variant value{};
      // The element may still be a reference, and the conversion follows it and gives a plain long
      // in both cases.
      com::variant_change_type(&value, &back, 0, VT_I4);
      EXPECT_EQ(value.lVal, 42) << "element of type " << given.vt;
      com::variant_clear(&back);
      com::variant_clear(&one);
    }
    EXPECT_EQ(counter, 42);
    SafeArrayBound two{2, 0};
    Variant longs{};
    longs.vt = VT_ARRAY | VT_I4;
    longs.parray = com::safe_array_create(VT_I4, 1, &two);
    // The array holds longs and not variants, so it is refused as an argument list. With a count
    // of 0 the same array passes, because it is not looked at.
    EXPECT_EQ(KVOLE_InvokeKVFunction(s, object, 0, 0, add, 2, &longs, &result), DISP_E_EXCEPTION);
    EXPECT_EQ(KVOLE_InvokeKVFunction(s, object, 0, 0, read, 0, &longs, &result), S_OK) << "no arguments, none read";
    com::variant_clear(&longs);
    com::variant_clear(&result);
    ole::sys_free_string(add);
    ole::sys_free_string(bump);
    ole::sys_free_string(read);

    // Switching the mode on gives -97 the first time and again when it is already on. Switching it
    // off gives 0, as does a call without a runtime.
    EXPECT_EQ(KVOLE_SetSecureMode(s, 1), -97);
    EXPECT_EQ(KVOLE_SetSecureMode(s, 1), -97);
    EXPECT_EQ(KVOLE_SetSecureMode(s, 0), 0);
    EXPECT_EQ(KVOLE_SetSecureMode(nullptr, 1), 0);
    // A last argument of 0 reads the hook and 1 replaces it. Replacing returns null and not the
    // old hook, so whoever wants to restore one must read it first.
    EXPECT_EQ(KVOLE_AccessErrCallBack(s, nullptr, 0), &SessionErrorHook) << "the session's hook";
    EXPECT_EQ(KVOLE_AccessErrCallBack(s, record_error, 1), nullptr);
    EXPECT_EQ(KVOLE_AccessErrCallBack(s, nullptr, 0), &record_error);
    // Puts the session's own hook back, so the runtime does not close with the test's function
    // still installed.
    EXPECT_EQ(KVOLE_AccessErrCallBack(s, SessionErrorHook, 1), nullptr);
    const char16_t* names[] = {u"n_calc"};
    EXPECT_EQ(KVOLE_ObGlobalRefInLib(s, lib_.c_str(), names, 0), 0);

    OB_OBJECT* host = nullptr;
    ASSERT_EQ(KVOLE_CreateHostObject(s, &host, calc), S_OK);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(dispatch_of_object(s, host), calc) << "the host's interface stands behind the OLEObject";
    OB_OBJECT* none = reinterpret_cast<OB_OBJECT*>(1);
    EXPECT_EQ(KVOLE_CreateHostObject(nullptr, &none, calc), E_FAIL);
    EXPECT_EQ(none, nullptr);
    // Destroying the OLEObject gives up its reference to calc. Without this step the final Release
    // could not come down to 0.
    ob_destroy_obinst(s, host);
  }
  EXPECT_EQ(calc->Release(), 0u) << "the OLEObject let the interface go";
}

// Runs without the fixture: storage and runtime are made by hand and no COM server takes part.
// They end in reverse order, the runtime before the storage it was given.
TEST(ContextServices, TheComponentKindNamesTheHost) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init_ex(nullptr, storage, u"kvvm.kvd");
  ASSERT_NE(s, nullptr);
  KVOLEContextInformation* zephran = KVOLEContextInformation::Make(1);
  ASSERT_NE(zephran, nullptr);
  char16_t* name = nullptr;
  ASSERT_EQ(zephran->GetName(s, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Kyvanestrand Zephran Component");
  ASSERT_EQ(zephran->GetShortName(s, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"KVZephran");
  EXPECT_EQ(zephran->GetCompanyName(s, &name), E_NOTIMPL) << "the script method answers from its own default";
  zephran->Release();
  // A kind without names of its own answers E_NOTIMPL for both, just as the company name does for
  // a known kind.
  KVOLEContextInformation* other = KVOLEContextInformation::Make(7);
  EXPECT_EQ(other->GetName(s, &name), E_NOTIMPL);
  EXPECT_EQ(other->GetShortName(s, &name), E_NOTIMPL);
  other->Release();
  KVOLEContextFactory* factory = KVOLEContextFactory::Make();
  // The information objects above are released without an AddRef, but the factory is given one to
  // match the single Release at the end.
  factory->AddRef();
  OB_OBJECT* made = nullptr;
  EXPECT_EQ(factory->CreateContextObject(s, u"Inet", nullptr, &made), E_FAIL);
  EXPECT_EQ(made, nullptr);
  void* face = reinterpret_cast<void*>(1);
  // Even IUnknown is refused, and the pointer is cleared. The factory cannot be reached as an
  // ordinary COM object.
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  factory->Release();
  ob_mgr_terminate(s);
  kvstg_end(storage);
}

namespace {

// The consumer handed to the enumeration. A null text stands for a request that only counts, and
// it is recorded as a marker so that a test can see the call happened. The return value is the
// number of lines so far.
std::int32_t collect(const char16_t* text, void* context) {
  auto* lines = static_cast<std::vector<std::u16string>*>(context);
  lines->push_back(text ? text : u"<count>");
  return static_cast<std::int32_t>(lines->size());
}

// The tests here read a registered control's type library and need no script runtime. Storage and
// pool exist for the strings that some of the calls take.
class ControlSyntax : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_registry("kv_olesyntax");
    ASSERT_FALSE(dir_.empty());
    storage_ = kvstg_begin(0);
    pool_ = kvstg_new_pool(storage_);
    module_ = dl::load_library(u"kvtestauto.dll");
    ASSERT_NE(module_, nullptr);
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dl::get_proc_address(module_, "DllRegisterServer"));
    ASSERT_EQ(registerServer(), S_OK);
  }
  void TearDown() override {
    // SetUp may have stopped before the module was loaded, and TearDown runs even then.
    if (module_) dl::free_library(module_);
    kvstg_end(storage_);
    drop_scratch_registry(dir_);
  }
  // Runs one enumeration and returns its lines. Kind 0 gives functions, 1 events and 2 properties;
  // 4 and 5 are used for the count that comes back in the request.
  std::vector<std::u16string> lines(std::int32_t kind, SCPPSTRING** exclusions = nullptr, std::int32_t* count = nullptr) {
    std::vector<std::u16string> out;
    KVOLEENUMSYNTAX r{kind, collect, &out, -1, exclusions, nullptr};
    const std::u16string clsid = guid_to_string(kvtest::CLSID_KvTestAuto);
    EXPECT_GE(KVOLE_EnumClassSyntax(clsid.c_str(), &r), 0);
    if (count) *count = r.count;
    return out;
  }
  std::string dir_;
  HMODULE module_ = nullptr;
  kvstg_context* storage_ = nullptr;
  kvstg_pool* pool_ = nullptr;
};

// The properties of every interface but the events: accessors first, then
// the variables, an enumeration-typed one followed by its names; a list box
// takes those names as lines of their own.
TEST_F(ControlSyntax, AnEnumerationTypedVariableIsFollowedByItsNames) {
  using Lines = std::vector<std::u16string>;
  const Lines look = {u"string Caption", u"int BorderStyle", u"enum 0 -- Flat", u"enum 1 -- Raised"};
  const Lines properties = lines(2);
  // Must be fatal, because the next line steps back four places from the end and a shorter list
  // would not have them.
  ASSERT_GE(properties.size(), look.size());
  EXPECT_EQ(Lines(properties.end() - 4, properties.end()), look) << "DKvTestAutoLook comes last";
  std::int32_t count = 0;
  lines(5, nullptr, &count);
  EXPECT_EQ(count, 2) << "set by the last interface: its variable and its getter";

  // The list box is created without sorting, so its items can be compared with the enumeration in
  // order.
  HWND box = usr::create_window(0, u"listbox", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(box, nullptr);
  // The middle value is 0 for a list box and 1 for a combo box, and the last one is the kind of
  // line wanted, here properties.
  KVOLELISTCONTEXT list{box, 0, 2};
  EXPECT_GE(KVOLE_FillListFromClass(guid_to_string(kvtest::CLSID_KvTestAuto).c_str(), &list), 0);
  Lines shown;
  for (LRESULT i = 0; i < usr::send_message(box, LB_GETCOUNT, 0, 0); ++i) {
    // The reported length leaves out the terminator. LB_GETTEXT writes that too, and it lands on
    // the string's own terminating position.
    std::u16string line(static_cast<std::size_t>(usr::send_message(box, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)), u' ');
    usr::send_message(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    shown.push_back(line);
  }
  EXPECT_EQ(shown, properties);
  usr::destroy_window(box);
}

TEST_F(ControlSyntax, TheMembersOfAClassBecomeDeclarationLines) {
  const std::vector<std::u16string> functions = lines(0);
  // The expected lines show the form of a declaration: the return type leads and is left out when
  // there is none, and by-reference parameters carry REF.
  for (const char16_t* line : {u"string Concat(string a, string b)", u"long Add(long a, long b)",
                               u"datetime NextDay(datetime d)", u"Bump(REF long n, REF string s)", u"Die()"})
    EXPECT_NE(std::find(functions.begin(), functions.end(), line), functions.end())
        << narrow(line) << " in " << ::testing::PrintToString(functions.size());
  EXPECT_EQ(std::find(functions.begin(), functions.end(), u"string Value"), functions.end())
      << "a getter without parameters is a property";
  EXPECT_EQ(lines(1), (std::vector<std::u16string>{u"Changed(string value)", u"Clicked(long x, long y)"}))
      << "the default source interface alone";
  const std::vector<std::u16string> properties = lines(2);
  EXPECT_NE(std::find(properties.begin(), properties.end(), u"string Value"), properties.end());
  SCPPSTRING add(storage_, pool_);
  add.Assign(u"Add");
  // The list of exclusions is ended by a null pointer and has no count.
  SCPPSTRING* exclusions[] = {&add, nullptr};
  const std::vector<std::u16string> kept = lines(0, exclusions);
  EXPECT_EQ(kept.size() + 1, functions.size()) << "excluded by exact name";
  std::int32_t count = 0;
  // A counting request calls the consumer once with no text. The number itself comes back in the
  // request.
  EXPECT_EQ(lines(4, nullptr, &count), (std::vector<std::u16string>{u"<count>"}));
  EXPECT_EQ(count, 2) << "two events";
  std::vector<std::u16string> none;
  KVOLEENUMSYNTAX nothing{0, nullptr, &none, 0, nullptr, nullptr};
  EXPECT_EQ(KVOLE_EnumClassSyntax(u"{CCCC1299-CCCC-1000-8000-080009AC61A9}", &nothing), -1) << "no consumer";
  KVOLEENUMSYNTAX unknown{0, collect, &none, 0, nullptr, nullptr};
  EXPECT_EQ(KVOLE_EnumClassSyntax(u"{CCCC7099-CCCC-1000-8000-080009AC61A9}", &unknown), kNoTypeLibId);
  SCPPSTRING path(storage_, pool_);
  // 38 is the length of a class id as text: 32 digits, 4 hyphens and 2 braces.
  EXPECT_EQ(KVOLE_GetTypeLibPathOfClass(ole::sys_alloc_string_len(u"{CCCC1299-CCCC-1000-8000-080009AC61A9}", 38), &path),
            0);
  EXPECT_NE(std::u16string(path.TextOrEmpty()).find(u"kvtestauto.tlb"), std::u16string::npos)
      << narrow(path.TextOrEmpty());
}

TEST_F(ControlSyntax, ListsAndTheBrowsePagesHoldEachLineOnce) {
  HWND frame = usr::create_window(0, u"#32770", u"frame", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  HWND list = usr::create_window(0, u"ListBox", u"", WS_CHILD | LBS_SORT, 0, 0, 200, 100, frame, nullptr, nullptr,
                                 nullptr);
  HWND combo = usr::create_window(0, u"ComboBox", u"", WS_CHILD, 0, 0, 200, 100, frame, nullptr, nullptr, nullptr);
  ASSERT_TRUE(list && combo);
  KVOLELISTCONTEXT lines{list, 0, 2};
  KVOLELISTCONTEXT choices{combo, 1, 2};
  for (KVOLELISTCONTEXT* c : {&lines, &choices}) {
    // The first line is added. "long Value" is the beginning of it and is skipped, the repeated
    // line is skipped too, and the caption is added, which leaves 2. The example depends on the
    // longer name coming before the shorter one.
    for (const char16_t* line : {u"long ValueMax", u"long Value", u"long ValueMax", u"string Caption"})
      EXPECT_EQ(KVOLE_AddSyntaxToList(line, c), 0);
  }
  EXPECT_EQ(usr::send_message(list, LB_GETCOUNT, 0, 0), 2) << "a line that begins an item is not added again";
  EXPECT_EQ(usr::send_message(combo, CB_GETCOUNT, 0, 0), 2);
  const LRESULT wide = usr::send_message(list, LB_GETHORIZONTALEXTENT, 0, 0);
  EXPECT_GT(wide, 0);
  KVOLE_AddSyntaxToList(u"int X", &lines);
  // "int X" is narrower than the lines already there, so the scroll width set by the widest of
  // them must remain.
  EXPECT_EQ(usr::send_message(list, LB_GETHORIZONTALEXTENT, 0, 0), wide) << "the extent only grows";

  // The Events page fills its own list when it starts.
  const std::u16string clsid = guid_to_string(kvtest::CLSID_KvTestAuto);
  for (const std::u16string& id : {clsid, std::u16string(u"{CCCC7099-CCCC-1000-8000-080009AC61A9}")}) {
    KVOLEBROWSEPAGE record{1, 99, id.c_str()};
    PROPSHEETPAGEW description{};
    // A property sheet hands each page its description when the dialog starts, and the page finds
    // its record through that. The test creates the dialog directly and so has to pass the same
    // structure.
    description.lParam = reinterpret_cast<LPARAM>(&record);
    // The dialog template is looked for in the module that contains the page's procedure, found
    // from the procedure's address, and not in the test program.
    HWND page = usr::create_dialog_param(kernel::module_of(reinterpret_cast<const void*>(&KVOLE_BrowseControlPageProc)),
                                         32246, frame, KVOLE_BrowseControlPageProc,
                                         reinterpret_cast<LPARAM>(&description));
    ASSERT_NE(page, nullptr);
    if (id == clsid) {
      EXPECT_EQ(record.result, 0);
      EXPECT_EQ(usr::send_message(usr::get_dlg_item(page, 3103), LB_GETCOUNT, 0, 0), 2) << "the two events";
    } else {
      EXPECT_EQ(record.result, kNoTypeLibId) << "an unregistered class leaves the page empty";
    }
    usr::destroy_window(page);
  }
  usr::destroy_window(frame);
}

TEST(ControlNames, ReservedAndBuiltInNamesArePrefixed) {
  struct Case {
    const char16_t* name;
    const char16_t* expected;
  };
  // Stands in for the caller's keyword check and knows only "event". The lambda captures nothing,
  // so it can be passed as a plain function. The names prefixed without its help come from the
  // converter's own list.
  auto reserved = [](void*, const char16_t* n) -> std::int32_t { return std::u16string(n) == u"event" ? 1 : 0; };
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  for (const Case& c : {Case{u"visible", u"OCX_visible"}, Case{u"Width", u"OCX_Width"}, Case{u"datachange", u"OCX_datachange"},
                        Case{u"event", u"OCX_event"}, Case{u"Caption", u"Caption"}}) {
    // The string is made inside the loop, so it is gone before the storage behind its pool is
    // ended. The prefix leaves the rest of the name as it was: Width becomes OCX_Width.
    SCPPSTRING name(storage, pool);
    name.Assign(c.name);
    KVROI_ConvertIfKeyWord(&name, reserved, nullptr);
    EXPECT_EQ(std::u16string(name.TextOrEmpty()), c.expected);
  }
  kvstg_end(storage);
}

}  // namespace
