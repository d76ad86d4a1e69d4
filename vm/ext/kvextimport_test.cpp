// Importing an extension library's classes: its description becomes one
// source entry per class in the first library of the list, from which the
// class's entry is compiled anew (the compiler is the tests' stand-in).
#include "vm/ext/kvextimport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "base/libfile/lmi.h"
#include "base/token/shtoken.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obcompiler.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupsave.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obtypedef.h"

namespace {

class ExtensionImport : public obtest::ClassTest {
 protected:
  static constexpr const char16_t* kSrc = u"Q:\\ext.kvl";

  void SetUp() override {
    ClassTest::SetUp();
    start({});
    ASSERT_EQ(LMI_CreateLibrary(storage_, kSrc, u""), 0);
    const char16_t* list[] = {kSrc, kLib};
    ob_set_liblist(s_, list, 2, 0);
    ASSERT_EQ(ob_bind_compiler_error(s_), 1) << "loads the compiler";
    if (auto clear = stand_in<void (*)()>("stand_in_clear")) clear();
  }
  template <typename F>
  F stand_in(const char* name) {
    kvp::HMODULE m = kvp::dl::loaded_module(u"kvcmp120.dll");
    return m ? reinterpret_cast<F>(kvp::dl::get_proc_address(m, name)) : nullptr;
  }
  // Every compile from now on answers this.
  void plan(std::intptr_t result) {
    auto f = stand_in<void (*)(std::intptr_t, void*, void*)>("stand_in_plan_compile");
    ASSERT_NE(f, nullptr);
    f(result, s_, reinterpret_cast<void*>(&ob_add_source_edit));
  }
  std::string compile_log() {
    auto f = stand_in<const char* (*)()>("stand_in_log");
    return f ? f() : "";
  }
  // The entry's text, or "<none>".
  std::u16string entry(const char16_t* name) {
    std::u16string text = u"<none>";
    LmiLibrary* lib = LMI_OpenLibrary(storage_, kSrc, LMI_MODE_READ, 0);
    if (!lib) return u"<no library>";
    LmiEntryInfo info{};
    if (LMI_EntryInformation(lib, name, &info) >= 0 && LMI_OpenEntry(lib, name, LMI_MODE_READ, nullptr) == 0) {
      std::u16string read(info.size / 2, u'\0');
      if (!read.empty() && LMI_ReadEntry(lib, read.data(), info.size) >= 0) text = read;
      LMI_CloseEntry(lib);
    }
    LMI_CloseLibrary(lib);
    return text;
  }
  void put(const char16_t* name) {
    LmiLibrary* lib = LMI_OpenLibrary(storage_, kSrc, LMI_MODE_WRITE, 0);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(LMI_OpenEntry(lib, name, LMI_MODE_WRITE, nullptr), 0);
    EXPECT_EQ(LMI_WriteEntry(lib, "old!", 4), 4);
    LMI_CloseEntry(lib);
    LMI_CloseLibrary(lib);
  }
  bool has_entry(const char16_t* name) {
    LmiLibrary* lib = LMI_OpenLibrary(storage_, kSrc, LMI_MODE_READ, 0);
    const bool found = lib && LMI_EntryExists(lib, name) == 0;
    if (lib) LMI_CloseLibrary(lib);
    return found;
  }
};

// A file's bytes, empty when it cannot be read.
std::string bytes(const char16_t* name) {
  const std::optional<std::string> host = kvp::file::host_path(name);
  std::string out;
  if (!host) return out;
  if (std::FILE* f = std::fopen(host->c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

std::u16string counter_source(const std::u16string& library) {
  return u"forward\nglobal type u_counter from nonvisualobject\nend type\nend forward\n\n"
         u"global type u_counter from nonvisualobject native \"" + library + u"\"\n"
         u"event type  long changed(long count)\n"
         u"end type\n\n"
         u"global u_counter u_counter\n\n"
         u"forward prototypes\n"
         u"public function  long add(long amount)\n"
         u"public function  bump(ref long value)\n"
         u"end prototypes\n\n"
         u"on u_counter.create\ncall super::create\nTriggerEvent( this, \"constructor\" )\nend on\n\n"
         u"on u_counter.destroy\nTriggerEvent( this, \"destructor\" )\ncall super::destroy\nend on\n\n";
}

TEST_F(ExtensionImport, EachClassBecomesASourceEntryAndItsEntryIsCompiledFromIt) {
  plan(1);
  EXPECT_EQ(ob_convert_kvx_to_native_groups(s_, u"unused.kvd", u"kvni_sample.dll"), 0);
  for (const std::u16string name : {u"u_counter.sru", u"u_counter.udo", u"u_dial.sru", u"u_dial.udo",
                                    u"triple.srf", u"triple.fun"}) {
    EXPECT_TRUE(has_entry(name.c_str())) << std::string(name.begin(), name.end());
  }
  // Three passes a class, the last with source; the compiler scanned each
  // class's text (five blocks of a class, two of a global function).
  const std::string log = compile_log();
  std::size_t compiles = 0;
  for (std::size_t at = log.find("cm_src_block_compile"); at != std::string::npos;
       at = log.find("cm_src_block_compile", at + 1)) {
    ++compiles;
  }
  EXPECT_EQ(compiles, 3u * 3u);
  EXPECT_NE(log.find("blocks 5 pass 2"), std::string::npos) << log;
  EXPECT_NE(log.find("blocks 2 pass 2"), std::string::npos) << log;
}

TEST_F(ExtensionImport, TheSourceOfAClassNamesItsLibraryAndDeclaresItsRoutinesAsWritten) {
  // A failed compile leaves the source entry as written and stops the
  // conversion; the class's old compiled entry is gone. The second library
  // has no version entry: its description is 8-bit text.
  plan(0);
  for (const std::u16string library : {u"kvni_sample.dll", u"kvni_sample8.dll"}) {
    SCOPED_TRACE(std::string(library.begin(), library.end()));
    put(u"u_counter.udo");
    ASSERT_TRUE(has_entry(u"u_counter.udo"));
    EXPECT_EQ(ob_convert_kvx_to_native_groups(s_, nullptr, library.c_str()), 4);
    // A subroutine is declared as a function.
    EXPECT_EQ(entry(u"u_counter.sru"), counter_source(library));
    EXPECT_FALSE(has_entry(u"u_counter.udo"));
    EXPECT_FALSE(has_entry(u"u_dial.sru"));
  }
}

TEST_F(ExtensionImport, FailuresAreToldByTheirResult) {
  struct Case {
    const char16_t* library;
    std::int32_t result;
  };
  plan(1);
  for (const Case& c : {Case{u"kvni_absent.dll", 1}, Case{u"kvcmp120.dll", 2}}) {
    EXPECT_EQ(ob_convert_kvx_to_native_groups(s_, nullptr, c.library), c.result);
  }
  EXPECT_EQ(ob_convert_kvx_to_native_groups(s_, nullptr, nullptr), OB_E_FAIL);
  EXPECT_FALSE(has_entry(u"u_counter.sru"));
}

// The text of the string literal after "native" on the class's type line,
// read back by the system's tokenizer (which resolves the escapes).
std::u16string native_text(kvstg_context* storage, const std::u16string& source) {
  const std::size_t at = source.find(u" native ");
  if (at == std::u16string::npos) return u"<no native>";
  const std::u16string line = source.substr(at + 8, source.find(u'\n', at) - at - 8);
  sh_tokenizer* t = shtokenInit(storage, nullptr, line.c_str());
  if (!t) return u"<no tokenizer>";
  sh_token* literal = shtoken(t, SHTOKEN_STRING);
  std::u16string text = literal ? std::u16string(literal->text) : u"<no string>";
  if (literal) kvstg_fee(storage, literal);
  if (!shtokenCheck(t, SHTOKEN_END)) text += u"<more after the string>";
  shtokenEnd(t);
  return text;
}

// An extension file name with a quote and a short name's "~1": the source
// of each class names it in a string literal that reads back as the name
// (a backslash stands as it is), and every class compiles.
TEST_F(ExtensionImport, AFileNameWithAQuoteOrATildeReadsBackFromTheSource) {
  const std::u16string exe = kvp::kernel::executable_path();
  const std::u16string folder = exe.substr(0, exe.find_last_of(u"\\/") + 1);
  const std::string sample = std::string(folder.begin(), folder.end()) + "libkvni_sample.so";
  const std::u16string name = u"Q:\\ext dir\\kv\"ni~1~n.dll";
  kvp::dl::set_library_double(name, sample);
  plan(1);
  EXPECT_EQ(ob_convert_kvx_to_native_groups(s_, nullptr, name.c_str()), 0);
  const std::string log = compile_log();
  EXPECT_NE(log.find("blocks 5 pass 2"), std::string::npos) << log;
  EXPECT_NE(log.find("blocks 2 pass 2"), std::string::npos) << log;
  // A compile that fails leaves the first class's source as it was written.
  plan(0);
  EXPECT_EQ(ob_convert_kvx_to_native_groups(s_, nullptr, name.c_str()), 4);
  kvp::dl::set_library_double(name, std::nullopt);
  const std::u16string source = entry(u"u_counter.sru");
  EXPECT_EQ(native_text(storage_, source), name) << std::string(source.begin(), source.end());
  EXPECT_NE(source.find(u"native \"Q:\\ext dir\\kv~\"ni~~1~~n.dll\"\n"), std::u16string::npos);
  // The class of a global function names it alike.
  kvvm::ext::OBExtensionDescriptionBuilder builder(s_, name, kSrc);
  auto* half = static_cast<kvvm::ext::ObQsppClassDT*>(builder.declareClassForConversion(u"half", u"function_object"));
  ASSERT_NE(half, nullptr);
  builder.addRoutineForConversion(half, 3, u"half", u" double half(double x)");
  EXPECT_EQ(native_text(storage_, half->conversionSource(s_, name)), name);
}

TEST_F(ExtensionImport, TheDescriptionBuilderKeepsTheFirstEventOfANameAndSortsClassesByTheirAncestor) {
  using kvvm::ext::ObQsppClassDT;
  using kvvm::ext::ObQsppRoutine;
  kvvm::ext::OBExtensionDescriptionBuilder builder(nullptr, u"x.dll", u"t.kvl");
  auto* counter = static_cast<ObQsppClassDT*>(builder.declareClassForConversion(u"c", u"nonvisualobject"));
  ASSERT_NE(counter, nullptr);
  EXPECT_FALSE(counter->isVisual());
  EXPECT_EQ(counter->entryName(), u"c.udo");
  EXPECT_NE(builder.addRoutineForConversion(counter, 2, u"changed", u" long changed()"), nullptr);
  EXPECT_EQ(builder.addRoutineForConversion(counter, 2, u"Changed", u" long Changed(long a)"), nullptr);
  EXPECT_NE(builder.addRoutineForConversion(counter, 0, u"add", u" long add()"), nullptr);
  EXPECT_NE(builder.addRoutineForConversion(counter, 0, u"add", u" long add(long a)"), nullptr) << "overloads stay";
  ASSERT_EQ(counter->routineTexts().size(), 3u);
  EXPECT_EQ(counter->routineTexts()[0].declaration, u" long changed()");

  auto* dial = static_cast<ObQsppClassDT*>(builder.declareClassForRuntime(u"d", u"UserObject"));
  ASSERT_NE(dial, nullptr);
  EXPECT_TRUE(dial->isVisual());
  auto* reset = static_cast<ObQsppRoutine*>(builder.addRoutineForRuntime(dial, u"reset", 1, nullptr));
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->returnTypeName, u"void");
  builder.addArgument(reset, u"a", u"long", 7);  // not a passing mode: by value
  const std::int32_t bounds[] = {2, 5};
  builder.addBoundedArrayArgument(reset, u"b", u"int", 1, bounds, 1);
  ASSERT_EQ(reset->arguments.size(), 2u);
  EXPECT_EQ(reset->arguments[0].passing, 0);
  EXPECT_EQ(reset->arguments[1].bounds, (std::vector<std::int32_t>{2, 5}));
  EXPECT_NE(builder.addRoutineForRuntime(dial, u"ue_go", 2, u"long"), nullptr);
  EXPECT_EQ(builder.addRoutineForRuntime(dial, u"UE_GO", 2, u"long"), nullptr);

  // The global functions gather in one class; a function object's entry is ".fun".
  void* globals = builder.declareClassForRuntime(u"__globalFuncClass___", u"__globalFuncClass___Super____");
  EXPECT_EQ(builder.declareClassForRuntime(u"__globalFuncClass___", u"__globalFuncClass___Super____"), globals);
  auto* half = static_cast<ObQsppClassDT*>(builder.declareClassForConversion(u"half", u"Function_Object"));
  EXPECT_EQ(half->entryName(), u"half.fun");
  builder.addRoutineForConversion(half, 3, u"half", u" double half(double x)");
  EXPECT_EQ(half->conversionSource(s_, u"x.dll"),
            u"global type half from function_object native \"x.dll\"\nend type\n\n"
            u"forward prototypes\nglobal function  double half(double x)\nend prototypes\n\n");
  EXPECT_EQ(builder.classes().size(), 4u);
}

// The import tool builds a compiled library from every extension library a
// wildcard argument matches, or extends one with "+".
TEST_F(ExtensionImport, TheImportToolAddsEveryMatchingLibraryToItsTarget) {
  const std::u16string exe = kvp::kernel::executable_path();
  const std::u16string folder = u"C:" + exe.substr(0, exe.find_last_of(u"\\/") + 1);
  const std::u16string pattern = folder + u"libkvni_sample*.so";
  const std::u16string narrow = folder + u"libkvni_sample8.so";
  // A library without a description.
  const std::u16string undescribed = folder + u"libkvshared.so";
  const char16_t* build[] = {u"tool", u"Q:\\tool.kvd", pattern.c_str()};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ob_save_dll_to_kvd(3, build), 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::size_t lines = 0;
  for (std::size_t at = out.find("... Succeeded!"); at != std::string::npos; at = out.find("... Succeeded!", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << out;
  auto has = [&](const char16_t* name) {
    LmiLibrary* lib = LMI_OpenLibrary(storage_, u"Q:\\tool.kvd", LMI_MODE_READ, 0);
    const bool found = lib && LMI_EntryExists(lib, name) == 0;
    if (lib) LMI_CloseLibrary(lib);
    return found;
  };
  // Each class was built and saved as its compiled entry, without source
  // and without the compiler; it reads back with the library's methods.
  for (const char16_t* entry : {u"u_counter.udo", u"u_dial.udo", u"triple.fun"}) {
    EXPECT_TRUE(has(entry)) << std::string(entry, entry + std::char_traits<char16_t>::length(entry));
  }
  EXPECT_FALSE(has(u"u_counter.sru"));
  EXPECT_EQ(compile_log().find("cm_src_block_compile"), std::string::npos);
  const char16_t* tool[] = {u"Q:\\tool.kvd"};
  ASSERT_EQ(ob_add_liblist(s_, tool, 1), 1);
  OB_GROUP_DATA* g = ob_loader_load_group(s_, tool[0], u"u_counter.udo", OB_LOCK_UNLOCKED, 0);
  ASSERT_NE(g, nullptr);
  const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, word(g, u"u_counter"));
  ASSERT_NE(d, nullptr);
  ASSERT_GE(d->classDef->w[OB_CDEF_PROTOS], 1);
  const OB_PROTOTYPE& add = *d->protoElements[0].proto;
  const auto* section = static_cast<OB_TYPEDEF*>(g->typeSection);
  EXPECT_EQ(std::u16string(kvvm::ob::conpool_text(section->names, add.name)), u"add");
  EXPECT_EQ((add.bits >> 9) & 7, 6) << "a method of the extension library";
  EXPECT_NE(std::u16string(kvvm::ob::conpool_text(section->names, add.library)).find(u"kvni_sample"),
            std::u16string::npos);

  // "+" keeps what the target holds; a name that matches nothing is told.
  const char16_t* extend[] = {u"tool", u"+", u"Q:\\tool.kvd", u"Q:\\none*.dll"};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ob_save_dll_to_kvd(4, extend), 0);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("File: Q:\\none*.dll was not found."), std::string::npos) << out;
  EXPECT_TRUE(has(u"u_counter.udo"));
  // Without "+" a run that adds no library leaves the target as it was,
  // byte for byte: when nothing is found, when no library has a
  // description, and when the new library cannot be created (a folder is in
  // its way).
  {
    // An entry of its own, which only a replaced target loses.
    LmiLibrary* lib = LMI_OpenLibrary(storage_, u"Q:\\tool.kvd", LMI_MODE_WRITE, 0);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(LMI_OpenEntry(lib, u"u_mine.udo", LMI_MODE_WRITE, nullptr), 0);
    EXPECT_EQ(LMI_WriteEntry(lib, "mine", 4), 4);
    LMI_CloseEntry(lib);
    LMI_CloseLibrary(lib);
  }
  const std::string kept = bytes(u"Q:\\tool.kvd");
  ASSERT_FALSE(kept.empty());
  const std::optional<std::string> blocker = kvp::file::host_path(u"Q:\\tool~new.kvd");
  ASSERT_TRUE(blocker);
  struct Case {
    const char* what;
    const char16_t* extension;
    bool blocked;
  } cases[] = {{"nothing found", u"Q:\\none*.dll", false},
               {"no description", undescribed.c_str(), false},
               {"no new library", pattern.c_str(), true}};
  for (const Case& c : cases) {
    if (c.blocked) std::filesystem::create_directory(*blocker);
    const char16_t* replace[] = {u"tool", u"Q:\\tool.kvd", c.extension};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ob_save_dll_to_kvd(3, replace), 0) << c.what;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(bytes(u"Q:\\tool.kvd"), kept) << c.what;
    if (c.blocked) std::filesystem::remove(*blocker);
    EXPECT_FALSE(std::filesystem::exists(*blocker)) << c.what << ": nothing is left beside the target";
  }
  // A run that adds one replaces the target whole.
  const char16_t* narrowOnly[] = {u"tool", u"Q:\\tool.kvd", narrow.c_str()};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(ob_save_dll_to_kvd(3, narrowOnly), 1);
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(has(u"u_mine.udo"));
  EXPECT_TRUE(has(u"u_counter.udo"));
  EXPECT_FALSE(std::filesystem::exists(*blocker));
}

}  // namespace
