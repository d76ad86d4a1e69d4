#include "vm/objmgr/obcompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dl/dl.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obvalue.h"

namespace {

using kvbuild::Bytes;

std::vector<std::string>& errors() {
  static std::vector<std::string> e;
  return e;
}
int& binds() {
  static int n = 0;
  return n;
}

std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

Bytes utf16(const std::u16string& s) {
  kvbuild::ByteWriter w;
  w.text(s, false);
  return w.take();
}

class Compiler : public obtest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    errors().clear();
    binds() = 0;
    seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t* arg) {
      errors().push_back(std::to_string(id) + " " + narrow(arg));
    };
    seams_.ot_get_dll_funcptr_by_name = [](ob_this* c, const char16_t* l, const char* f) {
      ++binds();
      return kvvm::ob::default_seams().ot_get_dll_funcptr_by_name(c, l, f);
    };
    kvvm::ob::reset_compiler_bindings();
  }
  void TearDown() override {
    kvp::dl::clear_library_doubles();
    kvvm::ob::reset_compiler_bindings();
    RecordTest::TearDown();
  }
  std::string stand_in_log() {
    kvp::HMODULE m = kvp::dl::loaded_module(u"kvcmp120.dll");
    auto f = m ? reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(m, "stand_in_log")) : nullptr;
    return f ? f() : "";
  }
  // A function group's compiled entry with its version and flags patched.
  Bytes group_entry(std::uint32_t version, std::uint16_t flags = 0) {
    kvbuild::Group g;
    g.name = u"f";
    g.object_type = kvbuild::kObjFunction;
    std::string error;
    auto built = kvbuild::build_group(g, {}, &error);
    EXPECT_TRUE(built) << error;
    Bytes b = built ? built->compiled : Bytes{};
    kvbuild::patch_long(b, 0, version);
    kvbuild::patch_word(b, 8 + 12, flags);
    return b;
  }
};

TEST_F(Compiler, EntryPointsAreBoundOnceAndCalled) {
  c_->compilerContext = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(kvvm::ob::ob_cm_group_compile(c_, 1, 2), 11);
  EXPECT_EQ(kvvm::ob::ob_cm_group_compile(c_, 3, 4), 11);
  EXPECT_EQ(binds(), 1) << "bound once";
  EXPECT_EQ(kvvm::ob::ob_cm_get_curr_this(c_, 0, 0), c_->compilerContext) << "none in progress: the stored one";
  EXPECT_EQ(ob_cm_evaluate_expression(c_, 20, 22), 42);
  EXPECT_NE(kvvm::ob::ob_scn_init(c_), nullptr);
  EXPECT_EQ(c_->sourceScanner, kvvm::ob::ob_scn_init(c_));
  EXPECT_EQ(ob_bind_compiler_error(c_), 1);
  kvvm::ob::ob_cm_compiler_error(c_, 77, u"x");
  const std::string log = stand_in_log();
  for (const char* line : {"cm_group_compile 1 2", "cm_group_compile 3 4", "cm_evaluate_expression 20 22",
                           "_cm_compiler_error 77 0"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(Compiler, MissingLibraryOrEntryRaisesAndAnswersZero) {
  kvp::dl::set_library_double(u"kvcmp120.dll", "/nonexistent/libkvcmp120.so");
  EXPECT_EQ(kvvm::ob::ob_cm_gen_exe_setup(c_, 1, 2), 0);
  EXPECT_EQ(kvvm::ob::ob_cm_gen_exe_setup(c_, 1, 2), 0);
  EXPECT_EQ(binds(), 2) << "a failed bind is tried again";
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], "20514 kvcmp120.dll");
  kvp::dl::clear_library_doubles();

  errors().clear();
  EXPECT_EQ(kvvm::ob::default_seams().ot_get_dll_funcptr_by_name(c_, u"kvcmp120.dll", "no_such;more"), nullptr);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "20515 no_such");
}

TEST_F(Compiler, VersionCheckOfACompiledEntry) {
  put_entry(u"cur.fun", group_entry(0x00030145));
  put_entry(u"new.fun", group_entry(0x00030146));
  put_entry(u"old.fun", group_entry(0x00030144));
  put_entry(u"k1.fun", group_entry(0x00030145, 1 << 2));
  const struct {
    const char16_t* entry;
    std::int32_t answer, flag;
    std::uint32_t result;
  } cases[] = {
      {u"cur.fun", 1, 1, 0}, {u"new.fun", 1, 0, 5}, {u"old.fun", 0, 1, 5},
      {u"k1.fun", 0, 1, 7},  {u"none.fun", 0, 0, 0},
  };
  for (const auto& k : cases) {
    c_->groupSearchResult = 99;
    std::int32_t flag = -1;
    EXPECT_EQ(ob_is_vers2_obj(c_, kLibrary, k.entry, &flag), k.answer) << narrow(k.entry);
    EXPECT_EQ(flag, k.flag) << narrow(k.entry);
    EXPECT_EQ(c_->groupSearchResult, k.result) << narrow(k.entry);
  }
}

TEST_F(Compiler, OldFunctionSourcesGetAPrototypeBlock) {
  const std::u16string head = u"global type f from function_object\r\nend type\r\n";
  const std::u16string decl = u"global function integer f (integer a)";
  const std::u16string body = u"\r\nreturn a\r\nend function\r\n";
  put_entry(u"f.fun", group_entry(5));
  put_entry(u"f.srf", utf16(head + decl + body));
  put_entry(u"g.fun", group_entry(5));
  put_entry(u"g.srf", utf16(head + u"return 1\r\n"));
  put_entry(u"h.fun", group_entry(0x00030145));

  EXPECT_EQ(ob_convert_to_ver2_source(c_, kLibrary, u"f.fun"), 1);
  EXPECT_EQ(*kvbuild::read_library_entry(kLibrary, u"f.srf"),
            utf16(head + u"forward prototypes\r\n" + decl + u"\r\nend prototypes\r\n" + decl + body));

  EXPECT_EQ(ob_convert_to_ver2_source(c_, kLibrary, u"g.fun"), 0) << "no global declaration";
  EXPECT_EQ(*kvbuild::read_library_entry(kLibrary, u"g.srf"), utf16(head + u"return 1\r\n")) << "left as it was";
  EXPECT_EQ(ob_convert_to_ver2_source(c_, kLibrary, u"h.fun"), 1) << "nothing to do";
  EXPECT_EQ(ob_convert_to_ver2_source(c_, kLibrary, u"none.fun"), 0);
}

// Source entries as they may lie in a library: odd byte counts, a declaration
// at the very end, nothing but the keyword. Each is converted or left, and
// nothing is read past the entry (ASan).
TEST_F(Compiler, UnusualOldSourcesAreConvertedOrLeft) {
  const std::u16string head = u"global type f from function_object\r\nend type\r\n";
  struct Case {
    const char* what;
    Bytes source;
  } cases[] = {
      {"declaration at the end", utf16(head + u"global function integer f (integer a)")},
      {"keyword only", utf16(head + u"global function")},
      {"keyword only, no head", utf16(u"global")},
      {"empty", Bytes{}},
      {"one byte", Bytes{0x41}},
      {"odd length", [&] {
         Bytes b = utf16(head + u"global function integer f ()\r\nend function\r\n");
         b.push_back(0x41);
         return b;
       }()},
  };
  for (const auto& k : cases) {
    put_entry(u"f.fun", group_entry(5));
    put_entry(u"f.srf", k.source);
    const std::int32_t r = ob_convert_to_ver2_source(c_, kLibrary, u"f.fun");
    EXPECT_TRUE(r == 0 || r == 1) << k.what;
    if (r == 0) {
      EXPECT_EQ(*kvbuild::read_library_entry(kLibrary, u"f.srf"), k.source) << k.what << ": left as it was";
    }
  }
}

TEST_F(Compiler, EntryNames) {
  const struct {
    const char16_t* compiled;
    const char* source;
  } cases[] = {{u"w.win", "w.srw"}, {u"d.rpo", "d.srr"}, {u"a.b.apl", "a.b.sra"}};
  for (const auto& k : cases) {
    char16_t* s = ob_get_source_entry_name(c_, k.compiled);
    EXPECT_EQ(narrow(s), k.source);
    ob_free_memory(c_, s);
  }
  char16_t* q = ob_get_qualified_name(c_, u"w", 0x4085);
  EXPECT_EQ(narrow(q), "w.win");
  ob_free_memory(c_, q);
  q = ob_get_qualified_name(c_, u"x", 0x1234);
  EXPECT_EQ(narrow(q), "x.grp");
  ob_free_memory(c_, q);
}

}  // namespace
