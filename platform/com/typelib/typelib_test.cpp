// Type libraries: written, saved, read back, registered, refused when
// damaged, and used to call an interface late-bound.
#include "platform/com/typelib/typelib.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/storage/storage.h"

namespace {

using namespace kvp;
using namespace kvp::com;

// The four ids differ only in the last digit of their first field, so the dump expected below
// tells library, interfaces and class apart by B0, B1, B2 and B3.
constexpr GUID kLib = {0xCCCC12B0, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
constexpr GUID kIP = {0xCCCC12B1, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
constexpr GUID kDP = {0xCCCC12B2, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
constexpr GUID kP = {0xCCCC12B3, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

// Keys under HKEY_CLASSES_ROOT.
bool write_default(const std::u16string& path, const std::u16string& value) {
  HKEY key = HKEY_NULL;
  if (reg::create_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key) != 0) return false;
  // A null name addresses the key's default value. The size is in bytes and includes the
  // terminator: "p.tlb" has 5 characters, so 12 bytes are written.
  const bool ok = reg::set_value(key, nullptr, REG_SZ, value.c_str(),
                                 static_cast<std::uint32_t>((value.size() + 1) * sizeof(char16_t))) == 0;
  reg::close_key(key);
  return ok;
}
bool read_default(const std::u16string& path, std::u16string* out) {
  HKEY key = HKEY_NULL;
  // A key that cannot be opened returns false and leaves *out untouched. The registration test
  // relies on this to see that an unregistered interface is gone.
  if (reg::open_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  char16_t buf[512] = {};
  // Two bytes are held back from the zeroed buffer, so its last character stays 0 and the text
  // ends even if the stored value has no terminator.
  std::uint32_t type = 0, size = sizeof buf - 2;
  const bool ok = reg::query_value(key, nullptr, &type, buf, &size) == 0;
  reg::close_key(key);
  *out = buf;
  return ok;
}
// Removes a key with its subkeys, depth first, so that a parent is empty by the time it is deleted
// itself. A path that does not open is left alone.
void delete_tree(const std::u16string& path) {
  HKEY key = HKEY_NULL;
  if (reg::open_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != 0) return;
  // The names are gathered first and the handle closed before anything is deleted. Deleting during
  // the enumeration would shift the indexes and skip keys.
  std::vector<std::u16string> children;
  for (std::uint32_t i = 0;; ++i) {
    char16_t name[256];
    // Carries the buffer's capacity in and the name's length out, so it has to be set again on
    // each turn. The length then bounds the string built from the buffer.
    std::uint32_t chars = 256;
    if (reg::enum_key(key, i, name, &chars) != 0) break;
    children.emplace_back(name, chars);
  }
  reg::close_key(key);
  for (const std::u16string& c : children) delete_tree(path + u"\\" + c);
  reg::delete_key(HKEY_CLASSES_ROOT, path.c_str());
}

// Gives each test a new temporary directory that holds its library files and also serves as the
// registry folder. Keys written by one test are therefore not seen by another.
class TypeLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvp_typelib_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    reg::set_registry_folder(text::from_utf8(dir_));
  }
  void TearDown() override {
    // The registry is turned away from the directory before the directory is removed, so it is no
    // longer pointed at a folder that is gone.
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
  }
  std::u16string path(const char* name) const { return text::from_utf8(dir_ + "/" + name); }
  // A file that cannot be opened yields an empty vector, not an error, so the caller has to check
  // the size before relying on the contents.
  std::vector<std::uint8_t> bytes(const char* name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string dir_;
};

// The inner type is kept as a pointer, not copied, so the TYPEDESC passed for a VT_PTR has to
// outlive the use of the result. Return elements put their flags into paramdesc as well, which is
// where the read-back test looks for IDLFLAG_FRETVAL.
ELEMDESC elem(VARTYPE vt, std::uint16_t flags = 0, TYPEDESC* inner = nullptr) {
  ELEMDESC e{};
  e.tdesc.vt = vt;
  if (inner) e.tdesc.lptdesc = inner;
  e.paramdesc.wParamFlags = flags;
  return e;
}

// One accessor or function the way script classes are described: pure
// virtual and cdecl.
FUNCDESC func(MEMBERID id, INVOKEKIND kind, ELEMDESC ret, std::vector<ELEMDESC>& params) {
  FUNCDESC f{};
  f.memid = id;
  f.funckind = FUNC_PUREVIRTUAL;
  f.invkind = kind;
  // Only a default: calc_info overwrites it with CC_STDCALL before adding the function.
  f.callconv = CC_CDECL;
  f.cParams = static_cast<std::int16_t>(params.size());
  // The descriptor points into the caller's vector, which is why params is a reference and not a
  // copy. The vector must stay alive and must not be resized until AddFuncDesc has been called.
  f.lprgelemdescParam = params.empty() ? nullptr : params.data();
  f.elemdescFunc = ret;
  return f;
}

// The first name is the function's own and the rest belong to its parameters in order. The casts
// are there because the interface takes pointers to non-const characters.
HRESULT set_names(ICreateTypeInfo* ct, std::uint32_t index, std::vector<const char16_t*> names) {
  std::vector<char16_t*> n;
  for (const char16_t* s : names) n.push_back(const_cast<char16_t*>(s));
  return ct->SetFuncAndParamNames(index, n.data(), static_cast<std::uint32_t>(n.size()));
}

// Makes a reference to info that belongs to ct. Each type that refers to another asks for its own,
// as DP and P both do for IP. The check is an EXPECT because a fatal gtest assertion cannot be
// used in a function that returns a value.
HREFTYPE ref_to(ICreateTypeInfo* ct, ITypeInfo* info) {
  HREFTYPE ref = 0;
  EXPECT_EQ(ct->AddRefTypeInfo(info, &ref), S_OK);
  return ref;
}

// Gives the read interface of a type still being built, so that other types of the same library
// can refer to it before anything is saved. The caller owns the reference returned.
ITypeInfo* as_info(ICreateTypeInfo* ct) {
  void* p = nullptr;
  EXPECT_EQ(ct->QueryInterface(IID_ITypeInfo, &p), S_OK);
  return static_cast<ITypeInfo*>(p);
}

// The library that a published script class "P" gets: interface "IP" with
// the accessors of one variable and one function, dispatch interface "DP",
// class "P".
void build_script_class_library(const std::u16string& file) {
  ICreateTypeLib2* lib = nullptr;
  ASSERT_EQ(create_type_lib2(SYS_WIN32, file.c_str(), &lib), S_OK);
  ASSERT_EQ(lib->SetName(u"P"), S_OK);
  ASSERT_EQ(lib->SetLcid(1033), S_OK);
  ASSERT_EQ(lib->SetGuid(kLib), S_OK);
  ASSERT_EQ(lib->SetDocString(u"Published P"), S_OK);
  ASSERT_EQ(lib->SetVersion(12, 0), S_OK);
  ASSERT_EQ(lib->SetHelpFileName(u"p.hlp"), S_OK);
  ASSERT_EQ(lib->SetHelpContext(7), S_OK);
  ITypeLib* stdole = nullptr;
  ASSERT_EQ(load_type_lib(u"stdole32.tlb", &stdole), S_OK);
  ITypeInfo* unknown = nullptr;
  ITypeInfo* dispatch = nullptr;
  ASSERT_EQ(stdole->GetTypeInfoOfGuid(IID_IUnknown, &unknown), S_OK);
  ASSERT_EQ(stdole->GetTypeInfoOfGuid(IID_IDispatch, &dispatch), S_OK);

  ICreateTypeInfo* ip = nullptr;
  ASSERT_EQ(lib->CreateTypeInfo(u"IP", TKIND_INTERFACE, &ip), S_OK);
  ASSERT_EQ(ip->SetGuid(kIP), S_OK);
  ASSERT_EQ(ip->SetTypeFlags(TYPEFLAG_FHIDDEN), S_OK);
  std::vector<ELEMDESC> none;
  std::vector<ELEMDESC> one = {elem(VT_I4, PARAMFLAG_FIN)};
  TYPEDESC i4{};
  i4.vt = VT_I4;
  std::vector<ELEMDESC> add = {elem(VT_I4, PARAMFLAG_FIN), elem(VT_PTR, PARAMFLAG_FIN | PARAMFLAG_FOUT, &i4)};
  // The two accessors of Count have separate member ids, 0 and 1, though they share one name.
  // Looking one of them up later therefore takes the id together with the invoke kind.
  FUNCDESC get = func(0, INVOKE_PROPERTYGET, elem(VT_I4), none);
  FUNCDESC put = func(1, INVOKE_PROPERTYPUT, elem(VT_VOID), one);
  FUNCDESC fn = func(2, INVOKE_FUNC, elem(VT_R8, IDLFLAG_FRETVAL), add);
  ASSERT_EQ(ip->AddFuncDesc(0, &get), S_OK);
  ASSERT_EQ(set_names(ip, 0, {u"Count"}), S_OK);
  ASSERT_EQ(ip->AddFuncDesc(1, &put), S_OK);
  ASSERT_EQ(set_names(ip, 1, {u"Count"}), S_OK) << "a put accessor shares its get accessor's name";
  ASSERT_EQ(ip->AddFuncDesc(2, &fn), S_OK);
  ASSERT_EQ(set_names(ip, 2, {u"Add", u"a", u"b"}), S_OK);
  ASSERT_EQ(ip->SetFuncDocString(2, u"Adds"), S_OK);
  ASSERT_EQ(ip->AddImplType(0, ref_to(ip, unknown)), S_OK);
  // The base and the functions have to be in place before the layout. The three IUnknown slots
  // take 24 bytes, so the functions land at 24, 32 and 40 and the table is 48 bytes long.
  ASSERT_EQ(ip->LayOut(), S_OK);

  ICreateTypeInfo* dp = nullptr;
  ASSERT_EQ(lib->CreateTypeInfo(u"DP", TKIND_DISPATCH, &dp), S_OK);
  ASSERT_EQ(dp->SetGuid(kDP), S_OK);
  ASSERT_EQ(dp->SetDocString(u"Published P"), S_OK);
  ITypeInfo* ipInfo = as_info(ip);
  // Implementation 0 is IDispatch itself and 1 is the interface whose members are dispatched. The
  // dump shows a table of 56 bytes for DP, the seven IDispatch slots of 8 bytes, so the members of
  // IP add nothing to it.
  ASSERT_EQ(dp->AddImplType(0, ref_to(dp, dispatch)), S_OK);
  ASSERT_EQ(dp->AddImplType(1, ref_to(dp, ipInfo)), S_OK);
  ASSERT_EQ(dp->LayOut(), S_OK);

  ICreateTypeInfo* p = nullptr;
  ASSERT_EQ(lib->CreateTypeInfo(u"P", TKIND_COCLASS, &p), S_OK);
  ASSERT_EQ(p->SetGuid(kP), S_OK);
  ASSERT_EQ(p->SetDocString(u"Published P"), S_OK);
  ITypeInfo* dpInfo = as_info(dp);
  ASSERT_EQ(p->AddImplType(0, ref_to(p, dpInfo)), S_OK);
  // Marks the dispatch interface as the one a client gets by default from the class. It appears as
  // "impl 0 DP flags 1" in the dump, while IP keeps flags 0.
  ASSERT_EQ(p->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT), S_OK);
  ASSERT_EQ(p->AddImplType(1, ref_to(p, ipInfo)), S_OK);
  ASSERT_EQ(p->LayOut(), S_OK);
  ASSERT_EQ(lib->SaveAllChanges(), S_OK);
  // Drops the references taken above, including the two from as_info, with the library last.
  // Saving comes first because the library is still needed for it.
  for (IUnknown* u : std::initializer_list<IUnknown*>{ipInfo, dpInfo, ip, dp, p, unknown, dispatch, stdole, lib}) {
    u->Release();
  }
}

TEST_F(TypeLibraries, ScriptClassLibrarySavesAndReadsBack) {
  build_script_class_library(path("p.tlb"));
  ITypeLib* lib = nullptr;
  ASSERT_EQ(load_type_lib(path("p.tlb").c_str(), &lib), S_OK);
  // The dump is in order of its text, not of creation: DP, IP, P. Its lcid and flags are in
  // hexadecimal, so 1033 reads 409, the hidden flag reads 10, and flags 3 on parameter b is in
  // plus out.
  EXPECT_EQ(type_lib_text(lib),
            "library P {CCCC12B0-CCCC-1000-8000-080009AC61A9} 12.0 lcid 409 flags 0 doc \"Published P\" "
            "helpfile \"p.hlp\" helpcontext 7\n"
            "type DP dispinterface {CCCC12B2-CCCC-1000-8000-080009AC61A9} flags 0 vft 56 version 0.0 "
            "doc \"Published P\" helpcontext 0\n"
            "type DP impl 0 IDispatch flags 0\n"
            "type DP impl 1 IP flags 0\n"
            "type IP func 00000000 get Count slot 24 returns long params 0 optional 0 flags 0 doc \"\"\n"
            "type IP func 00000001 put Count slot 32 returns void params 1 optional 0 flags 0 doc \"\"\n"
            "type IP func 00000001 put param 0 - long flags 1\n"
            "type IP func 00000002 func Add slot 40 returns double params 2 optional 0 flags 0 doc \"Adds\"\n"
            "type IP func 00000002 func param 0 a long flags 1\n"
            "type IP func 00000002 func param 1 b long* flags 3\n"
            "type IP impl 0 IUnknown flags 0\n"
            "type IP interface {CCCC12B1-CCCC-1000-8000-080009AC61A9} flags 10 vft 48 version 0.0 doc \"\" "
            "helpcontext 0\n"
            "type P coclass {CCCC12B3-CCCC-1000-8000-080009AC61A9} flags 0 vft 0 version 0.0 doc \"Published P\" "
            "helpcontext 0\n"
            "type P impl 0 DP flags 1\n"
            "type P impl 1 IP flags 0\n");

  // The same facts through the reader's records.
  ITypeInfo* ip = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(kIP, &ip), S_OK);
  TYPEATTR* a = nullptr;
  ASSERT_EQ(ip->GetTypeAttr(&a), S_OK);
  EXPECT_EQ(a->typekind, TKIND_INTERFACE);
  EXPECT_EQ(a->wTypeFlags, TYPEFLAG_FHIDDEN);
  EXPECT_EQ(a->cFuncs, 3);
  EXPECT_EQ(a->cImplTypes, 1);
  EXPECT_EQ(a->cbSizeVft, 48);
  EXPECT_EQ(a->lcid, 1033u);
  // The attribute record belongs to the type information that handed it out and goes back to that
  // same object, as do the function descriptors below.
  ip->ReleaseTypeAttr(a);
  FUNCDESC* f = nullptr;
  ASSERT_EQ(ip->GetFuncDesc(2, &f), S_OK);
  EXPECT_EQ(f->memid, 2);
  EXPECT_EQ(f->invkind, INVOKE_FUNC);
  EXPECT_EQ(f->callconv, CC_CDECL);
  EXPECT_EQ(f->cParams, 2);
  EXPECT_EQ(f->oVft, 40);
  EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_R8);
  EXPECT_EQ(f->elemdescFunc.paramdesc.wParamFlags, IDLFLAG_FRETVAL);
  EXPECT_EQ(f->lprgelemdescParam[1].tdesc.vt, VT_PTR);
  EXPECT_EQ(f->lprgelemdescParam[1].tdesc.lptdesc->vt, VT_I4);
  ip->ReleaseFuncDesc(f);
  BSTR names[4] = {};
  std::uint32_t count = 0;
  ASSERT_EQ(ip->GetNames(2, names, 4, &count), S_OK);
  // One name for the function and one for each of its two parameters. The strings belong to the
  // caller, and only the first count entries are filled.
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(names[0]), u"Add");
  EXPECT_EQ(std::u16string(names[2]), u"b");
  for (std::uint32_t k = 0; k < count; ++k) ole::sys_free_string(names[k]);
  BSTR doc = nullptr, help = nullptr;
  ASSERT_EQ(ip->GetDocumentation(2, nullptr, &doc, nullptr, &help), S_OK);
  EXPECT_EQ(std::u16string(doc), u"Adds");
  // No help file was set on the function or its interface. The name comes from the library, where
  // SetHelpFileName put it.
  EXPECT_EQ(std::u16string(help), u"p.hlp");
  ole::sys_free_string(doc);
  ole::sys_free_string(help);
  // The base interface comes from the built-in library.
  HREFTYPE ref = 0;
  ASSERT_EQ(ip->GetRefTypeOfImplType(0, &ref), S_OK);
  ITypeInfo* base = nullptr;
  ASSERT_EQ(ip->GetRefTypeInfo(ref, &base), S_OK);
  TYPEATTR* ba = nullptr;
  ASSERT_EQ(base->GetTypeAttr(&ba), S_OK);
  EXPECT_EQ(ba->guid, IID_IUnknown);
  base->ReleaseTypeAttr(ba);
  base->Release();
  std::uint32_t index = 0;
  ASSERT_EQ(static_cast<ITypeInfo2*>(ip)->GetFuncIndexOfMemId(1, INVOKE_PROPERTYPUT, &index), S_OK);
  EXPECT_EQ(index, 1u);
  ip->Release();
  ITypeInfo* p = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(kP, &p), S_OK);
  // Starts at a value that is no valid flag set, so a call that succeeds without writing the
  // result would fail the check.
  std::int32_t flags = -1;
  ASSERT_EQ(p->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  ITypeLib* container = nullptr;
  ASSERT_EQ(p->GetContainingTypeLib(&container, &index), S_OK);
  EXPECT_EQ(container, lib);
  // The index follows creation order: IP is 0, DP is 1 and P is 2. The container returned carries
  // a reference of its own and is released separately from lib.
  EXPECT_EQ(index, 2u);
  container->Release();
  p->Release();
  // Names in any case.
  char16_t name[] = u"add";
  std::int32_t found = 0;
  ASSERT_EQ(lib->IsName(name, 0, &found), S_OK);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(std::u16string(name), u"Add");
  ITypeInfo* holders[2] = {};
  MEMBERID ids[2] = {};
  // Holds the room in the two arrays on the way in and the number of matches on the way out. Each
  // match comes with a reference to the type that holds it, so holders[0] has to be released.
  std::uint16_t many = 2;
  ASSERT_EQ(lib->FindName(name, 0, holders, ids, &many), S_OK);
  ASSERT_EQ(many, 1);
  EXPECT_EQ(ids[0], 2);
  holders[0]->Release();
  lib->Release();
}

TEST_F(TypeLibraries, NamesConflictExceptAPropertysAccessors) {
  ICreateTypeLib2* lib = nullptr;
  ASSERT_EQ(create_type_lib2(SYS_WIN32, path("n.tlb").c_str(), &lib), S_OK);
  ICreateTypeInfo* ct = nullptr;
  ASSERT_EQ(lib->CreateTypeInfo(u"IN", TKIND_INTERFACE, &ct), S_OK);
  ICreateTypeInfo* again = nullptr;
  // Type names are compared without regard to case and across kinds: "in" as a record collides
  // with the interface "IN".
  EXPECT_EQ(lib->CreateTypeInfo(u"in", TKIND_RECORD, &again), TYPE_E_NAMECONFLICT);
  std::vector<ELEMDESC> none;
  std::vector<ELEMDESC> one = {elem(VT_BSTR, PARAMFLAG_FIN)};
  // The rows depend on their order, since each is tried against the names the earlier ones left
  // behind. Run, the two Text accessors and Run@5 are accepted at indexes 0, 1, 2 and 3. A refused
  // row does not use up an index.
  const struct {
    INVOKEKIND kind;
    const char16_t* name;
    HRESULT hr;
  } cases[] = {
      {INVOKE_FUNC, u"Run", S_OK},
      {INVOKE_FUNC, u"run", TYPE_E_NAMECONFLICT},  // an overload of a function
      {INVOKE_PROPERTYGET, u"Text", S_OK},
      {INVOKE_PROPERTYPUT, u"Text", S_OK},          // the get accessor's partner
      {INVOKE_PROPERTYGET, u"Text", TYPE_E_NAMECONFLICT},
      {INVOKE_PROPERTYGET, u"Run", TYPE_E_NAMECONFLICT},
      {INVOKE_FUNC, u"Run@5", S_OK},                // the renaming of an overload
  };
  std::uint32_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    FUNCDESC f = func(static_cast<MEMBERID>(index), c.kind, elem(c.kind == INVOKE_PROPERTYPUT ? VT_VOID : VT_BSTR),
                      c.kind == INVOKE_PROPERTYPUT ? one : none);
    ASSERT_EQ(ct->AddFuncDesc(index, &f), S_OK);
    EXPECT_EQ(set_names(ct, index, {c.name}), c.hr);
    if (c.hr != S_OK) {
      // The function was added before its name was refused. Deleting it keeps the indexes dense,
      // so the next row can be added at the same index, and no unnamed function remains for
      // LayOut.
      ASSERT_EQ(static_cast<ICreateTypeInfo2*>(ct)->DeleteFuncDesc(index), S_OK);
    } else {
      ++index;
    }
  }
  EXPECT_EQ(ct->LayOut(), S_OK);
  // Too many names, and names of a function that is not there.
  EXPECT_EQ(set_names(ct, 0, {u"Run", u"x"}), TYPE_E_ELEMENTNOTFOUND);
  // Four functions were accepted, at indexes 0 to 3, so 9 is out of range. The call before it
  // offers a parameter name to Run, which takes no parameters.
  EXPECT_EQ(set_names(ct, 9, {u"Nine"}), TYPE_E_ELEMENTNOTFOUND);
  ct->Release();
  lib->Release();
}

TEST_F(TypeLibraries, RegisteredLibrariesAreFoundByVersionAndLocale) {
  build_script_class_library(path("p.tlb"));
  // The copy has the same contents under another name, so the path returned shows which registry
  // row was chosen.
  std::filesystem::copy_file(dir_ + "/p.tlb", dir_ + "/p407.tlb");
  const std::u16string root = u"TypeLib\\" + guid_to_string(kLib);
  ITypeLib* lib = nullptr;
  // Nothing is registered yet. The number spelled out is the value of TYPE_E_LIBNOTREGISTERED, and
  // the cast is needed because HRESULT is signed.
  EXPECT_EQ(static_cast<std::uint32_t>(load_reg_type_lib(kLib, 12, 0, 0x0407, &lib)), 0x8002801Du);
  // The key names the library, then major.minor, then the locale in hexadecimal, then the
  // platform, with the file's path as its default value. Here only 12.2 exists, under the neutral
  // locale 0.
  ASSERT_TRUE(write_default(root + u"\\12.2\\0\\win32", path("p.tlb")));
  // With only 12.2 registered, a request for 12.0 or 12.2 is met by it, since a higher minor of
  // the same major will do. A request for 12.3 is not, and neither is one for major 11.
  const struct {
    const char* what;
    std::uint16_t major, minor;
    LCID lcid;
    HRESULT hr;
    const char* file;
  } before[] = {
      {"German falls back to 0", 12, 0, 0x0407, S_OK, "p.tlb"},
      {"the minor asked is registered", 12, 2, 0x0409, S_OK, "p.tlb"},
      {"a higher minor than registered", 12, 3, 0, TYPE_E_LIBNOTREGISTERED, nullptr},
      {"another major", 11, 0, 0, TYPE_E_LIBNOTREGISTERED, nullptr},
  };
  for (const auto& c : before) {
    SCOPED_TRACE(c.what);
    BSTR where = nullptr;
    EXPECT_EQ(query_path_of_reg_type_lib(kLib, c.major, c.minor, c.lcid, &where), c.hr);
    if (c.file) {
      EXPECT_EQ(std::u16string(where), path(c.file));
      ASSERT_EQ(load_reg_type_lib(kLib, c.major, c.minor, c.lcid, &lib), S_OK);
      lib->Release();
    }
    ole::sys_free_string(where);
  }
  // Under 407 itself when present, and the highest minor of the major.
  ASSERT_TRUE(write_default(root + u"\\12.2\\407\\win32", path("p407.tlb")));
  // Minors are compared as numbers: 10 beats 2, though as text "10" sorts before "2". The version
  // is settled before the locale, so 12.10 is taken for German too and there is no way back to
  // 12.2, which does have 407.
  ASSERT_TRUE(write_default(root + u"\\12.10\\9\\win32", path("p.tlb")));
  BSTR where = nullptr;
  EXPECT_EQ(query_path_of_reg_type_lib(kLib, 12, 1, 0x0407, &where), TYPE_E_LIBNOTREGISTERED)
      << "12.10 is the version taken, and it has neither 407, 7 nor 0";
  ASSERT_EQ(query_path_of_reg_type_lib(kLib, 12, 1, 0x0409, &where), S_OK);
  EXPECT_EQ(std::u16string(where), path("p.tlb")) << "409 falls back to its primary language 9";
  ole::sys_free_string(where);
  delete_tree(root + u"\\12.10");
  // With 12.10 gone, 12.2 is the highest minor again. It has rows for both 0 and 407, and the
  // exact locale wins over the neutral one.
  ASSERT_EQ(query_path_of_reg_type_lib(kLib, 12, 1, 0x0407, &where), S_OK);
  EXPECT_EQ(std::u16string(where), path("p407.tlb"));
  ole::sys_free_string(where);
  // Clears the rows written by hand, so that what is found from here on was written by the
  // registration itself.
  delete_tree(root);

  // Registration writes those rows itself, and the rows of its interfaces.
  ASSERT_EQ(load_type_lib_ex(path("p.tlb").c_str(), REGKIND_REGISTER, &lib), S_OK);
  ASSERT_EQ(query_path_of_reg_type_lib(kLib, 12, 0, 1033, &where), S_OK);
  EXPECT_EQ(std::u16string(where), path("p.tlb"));
  ole::sys_free_string(where);
  std::u16string value;
  ASSERT_TRUE(read_default(root + u"\\12.0", &value));
  EXPECT_EQ(value, u"Published P");
  ASSERT_TRUE(read_default(u"Interface\\" + guid_to_string(kIP) + u"\\ProxyStubClsid32", &value));
  // The plain interface is given the marshaler that works from type libraries. The dispatch
  // interface below gets the one for IDispatch, so the two values differ.
  EXPECT_EQ(value, u"{00020424-0000-0000-C000-000000000046}");
  ASSERT_TRUE(read_default(u"Interface\\" + guid_to_string(kDP) + u"\\ProxyStubClsid32", &value));
  EXPECT_EQ(value, u"{00020420-0000-0000-C000-000000000046}");
  ASSERT_TRUE(read_default(u"Interface\\" + guid_to_string(kDP) + u"\\TypeLib", &value));
  EXPECT_EQ(value, guid_to_string(kLib));
  lib->Release();
  // Takes the same version, locale and platform under which the library was registered. The rows
  // of its interfaces must go along with it, which the last check looks at for IP.
  ASSERT_EQ(un_register_type_lib(kLib, 12, 0, 0x409, SYS_WIN32), S_OK);
  EXPECT_EQ(load_reg_type_lib(kLib, 12, 0, 1033, &lib), TYPE_E_LIBNOTREGISTERED);
  EXPECT_FALSE(read_default(u"Interface\\" + guid_to_string(kIP), &value));
}

TEST_F(TypeLibraries, DamagedFilesAreRefusedAtEveryCut) {
  build_script_class_library(path("p.tlb"));
  const std::vector<std::uint8_t> good = bytes("p.tlb");
  // Without this, an empty file would let the loop below run zero times and pass without testing
  // anything.
  ASSERT_GT(good.size(), 100u);
  ITypeLib* lib = nullptr;
  ASSERT_EQ(load_type_lib_from_memory(good.data(), good.size(), &lib), S_OK);
  lib->Release();
  // Tries each proper prefix, from no bytes at all up to one byte short of the whole file.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    // A copy of exactly `cut` bytes, so that a read past it shows under ASan.
    std::vector<std::uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    const HRESULT hr = load_type_lib_from_memory(part.data(), part.size(), &lib);
    ASSERT_TRUE(hr == TYPE_E_INVDATAREAD || hr == TYPE_E_UNSUPFORMAT) << "cut at " << cut << ": " << std::hex << hr;
    // On the first turn lib still holds the pointer released above, so this also shows that a
    // failed load clears its result and does not leave the old value there.
    ASSERT_EQ(lib, nullptr);
  }
  struct Damage {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  std::vector<std::uint8_t> trailing = good;
  // One extra byte after a complete library is refused as well: the contents have to end exactly
  // where the data ends.
  trailing.push_back(0);
  EXPECT_EQ(load_type_lib_from_memory(trailing.data(), trailing.size(), &lib), TYPE_E_UNSUPFORMAT);
  for (const Damage& d : {Damage{"another format", 0, 'M'}, Damage{"a later version", 4, 2}}) {
    SCOPED_TRACE(d.what);
    std::vector<std::uint8_t> bad = good;
    bad[d.at] = d.value;
    EXPECT_EQ(load_type_lib_from_memory(bad.data(), bad.size(), &lib), TYPE_E_UNSUPFORMAT);
  }
  // A reference to a type that is not there (the last impl of the class "P": its ref field).
  std::vector<std::uint8_t> bad = good;
  // The class is the last type: ... u16 impls(2) {u32 ref, i32 flags}x2, u16 funcs 0, u16 vars 0.
  const std::size_t lastRef = bad.size() - 4 - 8;
  // The file ends in two zero u16 counts, 4 bytes, after the last implementation entry of 8 bytes,
  // so that entry's ref starts 12 bytes before the end. 0x7C is 31 times 4, while the library has
  // only the types 0 to 2.
  bad[lastRef] = 0x7C;  // type 31
  EXPECT_EQ(load_type_lib_from_memory(bad.data(), bad.size(), &lib), TYPE_E_UNSUPFORMAT);
  // A missing file has its own error, apart from the two used for damaged contents.
  EXPECT_EQ(load_type_lib(path("absent.tlb").c_str(), &lib), STG_E_FILENOTFOUND);

  // An interface that names itself as its base: lookups end.
  ICreateTypeLib2* circle = nullptr;
  ASSERT_EQ(create_type_lib2(SYS_WIN32, path("c.tlb").c_str(), &circle), S_OK);
  ICreateTypeInfo* ct = nullptr;
  ASSERT_EQ(circle->CreateTypeInfo(u"IC", TKIND_INTERFACE, &ct), S_OK);
  ITypeInfo* self = as_info(ct);
  // The library is not saved; the lookups run on the type under construction. An unknown member is
  // sought in the base as well, and here the base is the type itself. Two searches by id and one
  // by name must each come back with "not found".
  ASSERT_EQ(ct->AddImplType(0, ref_to(ct, self)), S_OK);
  ASSERT_EQ(ct->LayOut(), S_OK);
  BSTR name = nullptr;
  std::uint32_t count = 0;
  EXPECT_EQ(self->GetNames(77, &name, 1, &count), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(self->GetDocumentation(77, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
  char16_t* names[1] = {const_cast<char16_t*>(u"Nothing")};
  MEMBERID id = 0;
  EXPECT_EQ(self->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);
  self->Release();
  ct->Release();
  circle->Release();
}

}  // namespace

namespace {

// An interface called through its type information.
class ICalc : public IUnknown {
 public:
  // The order of these declarations is the order of the slots, from Mix in slot 3 after IUnknown's
  // three to Noop in slot 9. Calls made through type information go by slot, so the members table
  // in calc_info has to keep the same order.
  virtual HRESULT Mix(std::int16_t a, std::int32_t b, double c, BSTR s, VARIANT_BOOL f, std::int32_t* io,
                      BSTR* out) = 0;
  virtual HRESULT get_Value(std::int32_t* out) = 0;
  virtual HRESULT put_Value(std::int32_t v) = 0;
  virtual HRESULT Fail(BSTR why) = 0;
  virtual HRESULT Echo(Variant v, DATE d, Variant* out) = 0;
  virtual std::int32_t Plain(std::int32_t a) = 0;
  virtual HRESULT Noop() = 0;

 protected:
  // Not virtual and not public, so an object cannot be deleted through the interface pointer; its
  // life ends through Release.
  ~ICalc() = default;
};

constexpr IID IID_ICalc = {0xCCCC12B4, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

class Calc final : public ICalc {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // IDispatch is not offered here. The dispatch interface used in the test comes from the object
    // that create_std_dispatch wraps around this one.
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_ICalc, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT Mix(std::int16_t a, std::int32_t b, double c, BSTR s, VARIANT_BOOL f, std::int32_t* io, BSTR* out) override {
    // Writes each argument into the result, so one that arrives in the wrong place or width shows
    // in the text. A boolean that is neither 0 nor VARIANT_TRUE gives "?". *io is recorded before
    // 100 is added to it.
    const std::string text = std::to_string(a) + "|" + std::to_string(b) + "|" + std::to_string(c) + "|" +
                             text::to_utf8(s ? s : u"") + "|" + (f == VARIANT_TRUE ? "true" : f ? "?" : "false") +
                             "|" + std::to_string(*io);
    *io += 100;
    *out = ole::sys_alloc_string(text::from_utf8(text).c_str());
    return S_OK;
  }
  HRESULT get_Value(std::int32_t* out) override {
    *out = value;
    return S_OK;
  }
  HRESULT put_Value(std::int32_t v) override {
    value = v;
    return S_OK;
  }
  HRESULT Fail(BSTR why) override {
    ICreateErrorInfo* create = nullptr;
    create_error_info(&create);
    create->SetDescription(why);
    create->SetSource(u"Calc");
    void* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, &info);
    // Leaves the error object for the current thread and then fails. The caller is expected to
    // pick it up and turn it into a DISP_E_EXCEPTION with this description and source.
    set_error_info(0, static_cast<IErrorInfo*>(info));
    static_cast<IErrorInfo*>(info)->Release();
    create->Release();
    return E_FAIL;
  }
  HRESULT Echo(Variant v, DATE d, Variant* out) override {
    // The result gets its own copy of the value, since the caller clears its argument and its
    // result separately.
    variant_copy(out, &v);
    lastDate = d;
    return S_OK;
  }
  // Returns its result directly, with no HRESULT and no out pointer, so Invoke has to take the
  // returned number as the value.
  std::int32_t Plain(std::int32_t a) override { return a * 3; }
  HRESULT Noop() override { return S_OK; }
  std::int32_t value = 0;
  DATE lastDate = 0;

 private:
  RefCount refs_;
};

// The type information of ICalc, saved and read back when `file` is given.
ITypeInfo* calc_info(const std::u16string& file) {
  ICreateTypeLib2* lib = nullptr;
  EXPECT_EQ(create_type_lib2(SYS_WIN64, file.c_str(), &lib), S_OK);
  lib->SetName(u"Calc");
  ITypeLib* stdole = nullptr;
  load_type_lib(u"stdole2.tlb", &stdole);
  ITypeInfo* unknown = nullptr;
  stdole->GetTypeInfoOfGuid(IID_IUnknown, &unknown);
  ICreateTypeInfo* ct = nullptr;
  lib->CreateTypeInfo(u"ICalc", TKIND_INTERFACE, &ct);
  ct->SetGuid(IID_ICalc);
  ct->AddImplType(0, ref_to(ct, unknown));
  // The parameter lists below point at these three, so they have to live until the loop has added
  // the functions.
  TYPEDESC i4{}, bstrT{}, var{};
  i4.vt = VT_I4;
  bstrT.vt = VT_BSTR;
  var.vt = VT_VARIANT;
  std::vector<ELEMDESC> mix = {elem(VT_I2, PARAMFLAG_FIN),   elem(VT_I4, PARAMFLAG_FIN),
                               elem(VT_R8, PARAMFLAG_FIN),   elem(VT_BSTR, PARAMFLAG_FIN),
                               elem(VT_BOOL, PARAMFLAG_FIN), elem(VT_PTR, PARAMFLAG_FIN | PARAMFLAG_FOUT, &i4),
                               elem(VT_PTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, &bstrT)};
  std::vector<ELEMDESC> getValue = {elem(VT_PTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, &i4)};
  std::vector<ELEMDESC> putValue = {elem(VT_I4, PARAMFLAG_FIN)};
  std::vector<ELEMDESC> fail = {elem(VT_BSTR, PARAMFLAG_FIN)};
  std::vector<ELEMDESC> echo = {elem(VT_VARIANT, PARAMFLAG_FIN), elem(VT_DATE, PARAMFLAG_FIN),
                                elem(VT_PTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, &var)};
  std::vector<ELEMDESC> plain = {elem(VT_I4, PARAMFLAG_FIN)};
  std::vector<ELEMDESC> none;
  // The names stop short of the return value: Mix has seven parameters but names for six. The put
  // accessor's parameter goes unnamed too.
  struct Member {
    INVOKEKIND kind;
    std::vector<ELEMDESC>* params;
    VARTYPE ret;
    std::vector<const char16_t*> names;
  } members[] = {
      {INVOKE_FUNC, &mix, VT_HRESULT, {u"Mix", u"a", u"b", u"c", u"s", u"f", u"io"}},
      {INVOKE_PROPERTYGET, &getValue, VT_HRESULT, {u"Value"}},
      {INVOKE_PROPERTYPUT, &putValue, VT_HRESULT, {u"Value"}},
      {INVOKE_FUNC, &fail, VT_HRESULT, {u"Fail", u"why"}},
      {INVOKE_FUNC, &echo, VT_HRESULT, {u"Echo", u"v", u"d"}},
      {INVOKE_FUNC, &plain, VT_I4, {u"Plain", u"a"}},
      {INVOKE_FUNC, &none, VT_HRESULT, {u"Noop"}},
  };
  std::uint32_t index = 0;
  for (Member& m : members) {
    // No member id is chosen here, so the test asks for ids by name. Both accessors of Value must
    // end up with one id, since the test puts and gets through the same one.
    FUNCDESC f = func(MEMBERID_NIL, m.kind, elem(m.ret), *m.params);
    f.callconv = CC_STDCALL;
    EXPECT_EQ(ct->AddFuncDesc(index, &f), S_OK);
    EXPECT_EQ(set_names(ct, index, m.names), S_OK);
    ++index;
  }
  EXPECT_EQ(ct->LayOut(), S_OK);
  ITypeInfo* info = as_info(ct);
  ct->Release();
  unknown->Release();
  stdole->Release();
  // With a file, the builder's objects are dropped and the type is loaded again, so the caller
  // gets what the reader made of it. In both cases the caller owns the one reference returned,
  // which stays usable after the library is released.
  if (!file.empty()) {
    EXPECT_EQ(lib->SaveAllChanges(), S_OK);
    info->Release();
    lib->Release();
    ITypeLib* loaded = nullptr;
    EXPECT_EQ(load_type_lib(file.c_str(), &loaded), S_OK);
    EXPECT_EQ(loaded->GetTypeInfoOfGuid(IID_ICalc, &info), S_OK);
    loaded->Release();
    return info;
  }
  lib->Release();
  return info;
}

Variant v_i4(std::int32_t v) {
  Variant x;
  variant_init(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
// The string is allocated here, so the variant has to be cleared by whoever receives it.
Variant v_text(const char16_t* s) {
  Variant x;
  variant_init(&x);
  x.vt = VT_BSTR;
  x.bstrVal = ole::sys_alloc_string(s);
  return x;
}
// A date is stored as a double, so the same member serves VT_DATE when that type is passed.
Variant v_r8(double d, VARTYPE vt = VT_R8) {
  Variant x;
  variant_init(&x);
  x.vt = vt;
  x.dblVal = d;
  return x;
}
Variant v_bool(bool b) {
  Variant x;
  variant_init(&x);
  x.vt = VT_BOOL;
  x.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return x;
}

TEST_F(TypeLibraries, InvokeThroughTypeInformationReachesTheRightSlot) {
  ITypeInfo* info = calc_info(path("calc.tlb"));
  ASSERT_NE(info, nullptr);
  auto* calc = new Calc();
  IUnknown* unknown = nullptr;
  ASSERT_EQ(create_std_dispatch(nullptr, static_cast<ICalc*>(calc), info, &unknown), S_OK);
  void* d = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IDispatch, &d), S_OK);
  auto* dispatch = static_cast<IDispatch*>(d);
  auto id_of = [&](const char16_t* name) {
    char16_t* names[1] = {const_cast<char16_t*>(name)};
    // An arbitrary start value that stands out if a failed lookup leaves the id unset.
    DISPID id = 12345;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << "name";
    return id;
  };
  EXPECT_EQ(id_of(u"value"), id_of(u"Value")) << "names are found in any case";
  char16_t* bad[1] = {const_cast<char16_t*>(u"Nothing")};
  DISPID none = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, bad, 1, 0, &none), DISP_E_UNKNOWNNAME);

  // Mix(short, long, double, BSTR, bool, ref long) -> BSTR, the arguments last first.
  std::int32_t io = 5;
  Variant ref;
  variant_init(&ref);
  ref.vt = VT_BYREF | VT_I4;
  // The variant only points at io and owns nothing, which is why the cleanup in the loop skips
  // by-reference arguments.
  ref.plVal = &io;
  // argError counts from the last argument, as rgvarg does. With six arguments, the second in call
  // order is at 4 and the first at 5. "abc" is no number for the long, and 40000 exceeds a short's
  // limit of 32767. The second case reads 105 because the first call raised io from 5, so the
  // cases depend on their order.
  struct Case {
    const char* what;
    std::vector<Variant> args;  // in call order
    HRESULT hr;
    const char* text;           // the result
    std::uint32_t argError;
  } cases[] = {
      {"each kind at its place", {v_i4(-7), v_i4(70000), v_r8(2.5), v_text(u"hi"), v_bool(true), ref}, S_OK,
       "-7|70000|2.500000|hi|true|5", 0},
      {"texts coerced", {v_text(u"12"), v_text(u"13"), v_text(u"0.25"), v_i4(4), v_i4(0), ref}, S_OK,
       "12|13|0.250000|4|false|105", 0},
      {"one missing", {v_i4(1), v_i4(2), v_r8(3), v_text(u"x"), v_bool(false)}, DISP_E_BADPARAMCOUNT, nullptr, 0},
      {"no number", {v_i4(1), v_text(u"abc"), v_r8(3), v_text(u"x"), v_bool(false), ref}, DISP_E_TYPEMISMATCH, nullptr,
       4},
      {"a short overflows", {v_i4(40000), v_i4(2), v_r8(3), v_text(u"x"), v_bool(false), ref}, DISP_E_OVERFLOW,
       nullptr, 5},
  };
  const DISPID mix = id_of(u"Mix");
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // DISPPARAMS wants the last argument first, while the table lists them in call order.
    std::vector<Variant> reversed(c.args.rbegin(), c.args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
    Variant result;
    variant_init(&result);
    std::uint32_t argError = 99;
    EXPECT_EQ(dispatch->Invoke(mix, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argError), c.hr);
    if (c.text) {
      ASSERT_EQ(result.vt, VT_BSTR);
      EXPECT_EQ(text::to_utf8(result.bstrVal), c.text);
    } else if (c.hr != DISP_E_BADPARAMCOUNT) {
      // Checked only where one particular argument is at fault. A wrong count has no such
      // position, so that case is left out.
      EXPECT_EQ(argError, c.argError) << "the position in rgvarg";
    }
    variant_clear(&result);
    for (Variant& a : c.args) {
      if (!(a.vt & VT_BYREF)) variant_clear(&a);
    }
  }
  // Only the two successful calls reach Mix, taking io from 5 to 105 to 205. The three refused
  // ones must fail before the method runs.
  EXPECT_EQ(io, 205) << "the by-reference argument was written twice";

  // The property: put with its named argument, then get.
  Variant seven = v_i4(7);
  // The new value of a property has to be passed as an argument named DISPID_PROPERTYPUT. Further
  // down, the same value without that name is refused with DISP_E_PARAMNOTFOUND.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS putParams{&seven, &put, 1, 1};
  const DISPID value = id_of(u"Value");
  ASSERT_EQ(dispatch->Invoke(value, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(calc->value, 7);
  DISPPARAMS noArgs{nullptr, nullptr, 0, 0};
  Variant got;
  variant_init(&got);
  ASSERT_EQ(dispatch->Invoke(value, IID_NULL, 0, DISPATCH_PROPERTYGET, &noArgs, &got, nullptr, nullptr), S_OK);
  EXPECT_EQ(got.vt, VT_I4);
  EXPECT_EQ(got.lVal, 7);
  DISPPARAMS unnamed{&seven, nullptr, 1, 0};
  EXPECT_EQ(dispatch->Invoke(value, IID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);

  // A variant and a date by value, a variant result; a plain result without HRESULT.
  Variant echoArgs[2] = {v_r8(-1.25, VT_DATE), v_text(u"back")};
  DISPPARAMS echoParams{echoArgs, nullptr, 2, 0};
  ASSERT_EQ(dispatch->Invoke(id_of(u"Echo"), IID_NULL, 0, DISPATCH_METHOD, &echoParams, &got, nullptr, nullptr), S_OK);
  EXPECT_EQ(got.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(got.bstrVal), u"back");
  EXPECT_EQ(calc->lastDate, -1.25);
  variant_clear(&got);
  variant_clear(&echoArgs[1]);
  Variant plainArg = v_i4(14);
  DISPPARAMS plainParams{&plainArg, nullptr, 1, 0};
  ASSERT_EQ(dispatch->Invoke(id_of(u"Plain"), IID_NULL, 0, DISPATCH_METHOD, &plainParams, &got, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(got.vt, VT_I4);
  EXPECT_EQ(got.lVal, 42);

  // A failure with error information comes back as an exception.
  Variant why = v_text(u"no way");
  DISPPARAMS failParams{&why, nullptr, 1, 0};
  EXCEPINFO e{};
  ASSERT_EQ(dispatch->Invoke(id_of(u"Fail"), IID_NULL, 0, DISPATCH_METHOD, &failParams, nullptr, &e, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(e.scode, E_FAIL);
  EXPECT_EQ(std::u16string(e.bstrDescription), u"no way");
  EXPECT_EQ(std::u16string(e.bstrSource), u"Calc");
  // The strings in the exception record belong to the caller, who has to free them.
  ole::sys_free_string(e.bstrDescription);
  ole::sys_free_string(e.bstrSource);
  ole::sys_free_string(e.bstrHelpFile);
  variant_clear(&why);
  IErrorInfo* left = nullptr;
  // S_FALSE means the thread has no error object left, so it cannot be mistaken for the cause of a
  // later failure.
  EXPECT_EQ(get_error_info(0, &left), S_FALSE) << "the error information went into the exception";

  EXPECT_EQ(dispatch->Invoke(4242, IID_NULL, 0, DISPATCH_METHOD, &noArgs, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  dispatch->Release();
  unknown->Release();
  info->Release();
  // The test keeps its own reference to the object up to here because it reads value and lastDate
  // directly, past the dispatch interface.
  calc->Release();
}

}  // namespace
