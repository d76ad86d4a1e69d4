// Executables (stub, resources, library and trailer) and resource lists.
#include "base/libexe/libexe.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "base/libexe/lmidouble.h"
#include "base/libfile/test_support.h"
#include "base/libsession/libsession.h"
#include "base/os/os.h"
#include "platform/dl/dl.h"
#include "platform/res/resources.h"
#include "platform/user/user.h"

namespace kvshared::libfile::testing {
namespace {

Bytes stub_image() {
  std::size_t size = 0;
  const void* p =
      kvp::res::find_binary(kvp::kernel::module_of(reinterpret_cast<const void*>(&stub_image)), 256, 305, &size);
  const auto* b = static_cast<const std::uint8_t*>(p);
  return Bytes(b, b + size);
}

std::uint32_t word_at(const Bytes& b, std::size_t at) { return get32(b.data() + at); }

class ExeTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    lmidouble_reset();
    kvp::dl::set_library_double(u"kvcmp120", KV_LMI_DOUBLE);
  }
  void TearDown() override {
    kvp::dl::set_library_double(u"kvcmp120", std::nullopt);
    LibTest::TearDown();
  }
  LmiLibrary* create(const char16_t* path, std::int32_t kind = 0, std::uint32_t batch = 0) {
    description = ob_executable_description{kind, path, &compilerData};
    return LMI_CreateExecutable(ctx, &description, batch, &extra);
  }
  ob_executable_description description{};
  int compilerData = 0;
  int extra = 0;
};

TEST_F(ExeTest, TheStubIsTheLauncherProgramAndSmallerThanTheRoomLeftForResources) {
  const Bytes stub = stub_image();
  ASSERT_GT(stub.size(), 64u);
  EXPECT_EQ(Bytes(stub.begin(), stub.begin() + 4), (Bytes{0x7F, 'E', 'L', 'F'}));
  EXPECT_LT(stub.size(), 23100u);
  EXPECT_EQ(kvshared::os::process_values().stubSize, stub.size());
}

TEST_F(ExeTest, CreationWritesTheStubCallsTheCompilerAndOpensTheTemporaryLibrary) {
  LmiLibrary* lib = create(u"C:\\out\\app.exe");
  ASSERT_NE(lib, nullptr);
  const LmiDoubleState& s = *lmidouble_state();
  EXPECT_EQ(s.addCalls, 1);
  EXPECT_EQ(s.sizeSeen, stub_image().size()) << "the compiler gets the stub written";
  EXPECT_EQ(std::u16string(s.lastPath), u"C:\\out\\app.exe");
  EXPECT_EQ(s.lastKind, 0);
  EXPECT_EQ(s.lastCompilerData, &compilerData);
  EXPECT_EQ(s.lastDescription, &description);
  EXPECT_EQ(s.lastExtra, &extra);
  EXPECT_EQ(s.lastContext, ctx);
  EXPECT_EQ(file("out/app.exe"), stub_image());
  struct stat st {};
  ASSERT_EQ(::stat(host("out/app.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, (st.st_mode & 0444) >> 2) << "executable wherever readable";
  EXPECT_TRUE(drive.exists("out/app.tmp"));
  LmiLibraryInfo info{};
  ASSERT_EQ(LMI_LibraryInformation(lib, &info), 0);
  EXPECT_EQ(std::u16string(info.comment), u"KVD For PCODE exe Generation");
  EXPECT_EQ(LMI_GetLibraryType(ctx, u"C:\\out\\app.tmp"), LMI_TYPE_TEMPORARY);
  EXPECT_EQ(LMI_CloseExecutable(lib), 0);
  EXPECT_FALSE(drive.exists("out/app.tmp"));
}

TEST_F(ExeTest, TheLibraryStartsAtTheNextMultipleOf512BehindTheGrownStub) {
  lmidouble_state()->growTo = 23100;
  LmiLibrary* lib = create(u"C:\\app.exe");
  ASSERT_NE(lib, nullptr);
  Bytes big(3000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(put(lib, "ob.exe", bytes_of("app")), 0);
  ASSERT_EQ(put(lib, "big.bin", big, u"a comment"), 0);
  ASSERT_EQ(LMI_CloseExecutable(lib), 0);
  EXPECT_FALSE(drive.exists("app.tmp"));

  const Bytes exe = file("app.exe");
  ASSERT_GT(exe.size(), 23552u + 4608u + 512u);
  EXPECT_EQ(exe[23099], 0xAB);
  EXPECT_EQ(Bytes(exe.begin() + 23100, exe.begin() + 23552), Bytes(452, 0));
  EXPECT_EQ(Bytes(exe.begin() + 23552, exe.begin() + 23556), bytes_of("HDR*"));
  EXPECT_EQ(exe.size() % 512, 0u);
  EXPECT_EQ(Bytes(exe.end() - 512, exe.end() - 508), bytes_of("TRL*"));
  EXPECT_EQ(word_at(exe, exe.size() - 508), 23552u);

  LmiLibrary* app = open("C:\\app.exe", LMI_MODE_READ);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->start, 23552u);
  EXPECT_EQ(get(app, "ob.exe"), bytes_of("app"));
  EXPECT_EQ(get(app, "big.bin"), big);
  LmiEntryInfoExtended x{};
  ASSERT_EQ(LMI_EntryInfoExtended(app, u"big.bin", &x), 0);
  EXPECT_EQ(std::u16string(x.comment), u"a comment");
  LmiLibraryInfo info{};
  ASSERT_EQ(LMI_LibraryInformation(app, &info), 0);
  EXPECT_EQ(std::u16string(info.comment), u"");
  expect_consistent(app);
  LMI_CloseLibrary(app);
  EXPECT_EQ(LMI_GetLibraryType(ctx, u"C:\\app.exe"), LMI_TYPE_COMPILED);
}

TEST_F(ExeTest, AFailedBuildLeavesNothingBehind) {
  // An existing file stays as it is.
  drive.put("old.exe", "keep me");
  EXPECT_EQ(create(u"C:\\old.exe"), nullptr);
  EXPECT_EQ(drive.read("old.exe"), "keep me");
  EXPECT_EQ(lmidouble_state()->addCalls, 0);

  struct Case {
    const char* what;
    std::int32_t kind;
    std::uint32_t batch;
    std::int32_t compilerResult;
    const char* compiler;
  };
  const Case cases[] = {
      {"batch size below a block", 0, 511, 1, KV_LMI_DOUBLE},
      {"machine code has no stub", 1, 0, 1, KV_LMI_DOUBLE},
      {"the compiler fails", 0, 0, 0, KV_LMI_DOUBLE},
      {"no compiler library", 0, 0, 1, "/nonexistent/libkvcmp120.so"},
  };
  for (const Case& c : cases) {
    lmidouble_reset();
    lmidouble_state()->addResult = c.compilerResult;
    kvp::dl::set_library_double(u"kvcmp120", c.compiler);
    EXPECT_EQ(create(u"C:\\new\\app.exe", c.kind, c.batch), nullptr) << c.what;
    EXPECT_FALSE(drive.exists("new/app.exe")) << c.what;
    EXPECT_FALSE(drive.exists("new/app.tmp")) << c.what;
  }
  EXPECT_EQ(LMI_CreateExecutable(ctx, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(LMI_CreateExecutable(nullptr, &description, 0, nullptr), nullptr);
}

TEST_F(ExeTest, AppendingChecksItsArguments) {
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"C:\\lib.kvd", nullptr), 0);
  EXPECT_EQ(LMI_AppendExecutable(nullptr, u"C:\\a.exe", u"C:\\lib.kvd"), LMI_E_NOCONTEXT);
  EXPECT_EQ(LMI_AppendExecutable(ctx, nullptr, u"C:\\lib.kvd"), LMI_E_BADARG);
  EXPECT_EQ(LMI_AppendExecutable(ctx, u"C:\\LIB.kvd", u"C:\\lib.kvd"), LMI_E_BADARG);
  EXPECT_EQ(LMI_AppendExecutable(ctx, u"C:\\a.exe", u"C:\\lib.kvd"), LMI_E_EXECUTABLE);
  EXPECT_FALSE(drive.exists("a.exe"));
  EXPECT_EQ(LMI_CloseExecutable(nullptr), LMI_E_NOHANDLE);
  // Another library's handle is simply closed.
  EXPECT_EQ(LMI_CloseExecutable(open("C:\\lib.kvd")), 0);
}

// ---- Resource lists -----------------------------------------------------------------

class ResourceTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    ASSERT_EQ(LMI_CreateLibrary(ctx, u"C:\\defs.kvl", nullptr), 0);
    LmiLibrary* defs = open("C:\\defs.kvl");
    ASSERT_EQ(put(defs, "report.rpo", bytes_of("RPO report")), 0);
    ASSERT_EQ(put(defs, "report.bin", bytes_of("BIN report")), 0);
    ASSERT_EQ(put(defs, "plain.rpo", bytes_of("RPO plain")), 0);
    LMI_CloseLibrary(defs);
    ASSERT_EQ(LMI_CreateLibrary(ctx, u"C:\\target.kvd", nullptr), 0);
    drive.put("pic.bmp", std::string(9000, 'p'));
    drive.put("sub/icon.ico", "icon");
    drive.put("extra/only.gif", "gif");
  }
  std::int32_t copy(std::u16string_view list, kvp::HWND window = nullptr, LmiLibrary* into = nullptr) {
    return LMI_CopyResourceFileBuffer(ctx, window, into, into ? nullptr : u"C:\\target.kvd", list.data(),
                                      static_cast<std::uint32_t>(list.size() * 2), u"C:\\extra");
  }
  std::vector<std::string> target_names() {
    LmiLibrary* t = open("C:\\target.kvd", LMI_MODE_READ);
    std::vector<std::string> names = listed(t);
    std::sort(names.begin(), names.end());
    LMI_CloseLibrary(t);
    return names;
  }
  Bytes target_entry(const std::string& name) {
    LmiLibrary* t = open("C:\\target.kvd", LMI_MODE_READ);
    Bytes b = get(t, name);
    LMI_CloseLibrary(t);
    return b;
  }
};

TEST_F(ResourceTest, FilesAndDefinitionsBecomeEntries) {
  EXPECT_EQ(copy(u"pic.bmp\r\n\r\n   sub\\icon.ico\nonly.gif\rC:\\defs.kvl(report)\r\nC:\\defs.kvl(plain)"), 1);
  EXPECT_EQ(target_names(), (std::vector<std::string>{"only.gif", "pic.bmp", "plain.rpo", "report.bin", "report.rpo",
                                                      "sub\\icon.ico"}));
  EXPECT_EQ(target_entry("pic.bmp"), bytes_of(std::string(9000, 'p')));
  EXPECT_EQ(target_entry("sub\\icon.ico"), bytes_of("icon"));
  EXPECT_EQ(target_entry("only.gif"), bytes_of("gif")) << "found in the folder given";
  EXPECT_EQ(target_entry("report.rpo"), bytes_of("RPO report"));
  EXPECT_EQ(target_entry("report.bin"), bytes_of("BIN report"));
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  // Into the library again: entries it has already are left as they are.
  drive.put("pic.bmp", "changed");
  EXPECT_EQ(copy(u"pic.bmp"), 1);
  EXPECT_EQ(target_entry("pic.bmp"), bytes_of(std::string(9000, 'p')));
  // Into an open handle they are written anew.
  LmiLibrary* t = open("C:\\target.kvd");
  EXPECT_EQ(copy(u"pic.bmp", nullptr, t), 1);
  LMI_CloseLibrary(t);
  EXPECT_EQ(target_entry("pic.bmp"), bytes_of("changed"));
}

TEST_F(ResourceTest, ItemsThatCannotBeCopiedPromptWithAWindowAndFailTheCall) {
  const std::u16string list = u"missing.bmp\r\nC:\\defs.kvl(absent)\r\npic.bmp";
  // Without a window: no prompt, the others copied, and the failure reported.
  EXPECT_EQ(copy(list), LMI_E_IO);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  EXPECT_EQ(target_names(), std::vector<std::string>{"pic.bmp"});

  kvp::usr::WindowClass wc{};
  wc.proc = &kvp::usr::def_window_proc;
  wc.className = u"kv_resource_prompt_owner";
  ASSERT_NE(kvp::usr::register_class(wc), 0);
  const std::u16string title(200, u't');
  kvp::HWND owner =
      kvp::usr::create_window(0, wc.className, title.c_str(), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  // Yes goes on, No ends the list.
  int answers = 0;
  kvp::usr::set_message_box_responder(
      [&](const kvp::usr::MessageBoxRecord&) { return ++answers == 1 ? kvp::IDYES : kvp::IDNO; });
  ASSERT_EQ(LMI_CreateLibrary(ctx, u"C:\\second.kvd", nullptr), 0);
  const std::u16string list2 = list + u"\r\nmissing2.bmp\r\nsub\\icon.ico";
  EXPECT_EQ(LMI_CopyResourceFileBuffer(ctx, owner, nullptr, u"C:\\second.kvd", list2.data(),
                                       static_cast<std::uint32_t>(list2.size() * 2), nullptr),
            LMI_E_IO);
  kvp::usr::set_message_box_responder(nullptr);
  const auto log = kvp::usr::message_box_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, u"Could not find resource file 'missing.bmp'. Continue?");
  EXPECT_EQ(log[1].text, u"Could not find resource file 'C:\\defs.kvl(absent)'. Continue?");
  EXPECT_EQ(log[0].caption, title.substr(0, 150));
  EXPECT_EQ(log[0].owner, owner);
  EXPECT_EQ(log[0].flags, kvp::MB_YESNO | kvp::MB_ICONQUESTION);
  LmiLibrary* second = open("C:\\second.kvd", LMI_MODE_READ);
  EXPECT_EQ(listed(second), std::vector<std::string>{}) << "No ended the list before pic.bmp";
  LMI_CloseLibrary(second);
  kvp::usr::destroy_window(owner);
  kvp::usr::unregister_class(wc.className, nullptr);
}

// The peak of the process's address space (kilobytes): a block taken from
// the storage context counts even while none of its pages is touched.
long peak_address_space_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
  }
  return 0;
}

// A definition whose directory record claims more bytes than the library
// holds is not copied, and its claimed size is never allocated.
TEST_F(ResourceTest, ADefinitionClaimingMoreThanItsLibraryHoldsIsNotCopied) {
  for (const std::uint32_t claim : {0x01000000u, 0x10000000u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(claim);
    LmiLibrary* defs = open("C:\\defs.kvl");
    ASSERT_NE(defs, nullptr);
    std::uint32_t pos = 0;
    ASSERT_EQ(search(defs, u"report.rpo", &pos), kFound);
    RecordFields f = record_fields(defs->currentNode + pos);
    f.length = claim;
    set_record_fields(defs->currentNode + pos, f);
    ASSERT_EQ(write_current_node(defs), 0);
    ASSERT_EQ(LMI_CloseLibrary(defs), 0);
    const long before = peak_address_space_kb();
    EXPECT_EQ(copy(u"C:\\defs.kvl(report)\r\nC:\\defs.kvl(plain)"), LMI_E_IO);
    EXPECT_LT(peak_address_space_kb() - before, 8L * 1024);
    const std::vector<std::string> names = target_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "report.rpo"), 0);
    EXPECT_EQ(target_entry("plain.rpo"), bytes_of("RPO plain"));
  }
}

// The session context as the library manager sees it through its accessors.
struct TestSession {
  kvstg_context* storage;
  LmiRuntimeSession* runtime;
  const char16_t* resourceFile;
};

TEST_F(ResourceTest, AListFileIsReadInAnyEncodingWithTheSessionsFolderAsFallback) {
  static const LmiSessionAccess access{[](ob_this* s) { return reinterpret_cast<TestSession*>(s)->storage; },
                                       [](ob_this* s) { return &reinterpret_cast<TestSession*>(s)->runtime; },
                                       [](ob_this* s) { return reinterpret_cast<TestSession*>(s)->resourceFile; }};
  LMI_SetSessionAccess(&access);
  TestSession session{ctx, nullptr, u"C:\\extra\\app.kvl"};
  auto* s = reinterpret_cast<ob_this*>(&session);
  // UTF-16 with its mark.
  const std::u16string text = u"\uFEFFonly.gif\r\npic.bmp\r\n";
  std::string bytes;
  for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  drive.put("list16.txt", bytes);
  EXPECT_EQ(LMI_CopyResourceFiles(s, nullptr, u"C:\\target.kvd", u"C:\\list16.txt"), 0);
  EXPECT_EQ(target_names(), (std::vector<std::string>{"only.gif", "pic.bmp"}));
  // UTF-8 with a missing item.
  drive.put("list8.txt", "\xEF\xBB\xBFsub\\icon.ico\nnone.txt\n");
  EXPECT_EQ(LMI_CopyResourceFiles(s, nullptr, u"C:\\target.kvd", u"C:\\list8.txt"), LMI_E_IO);
  EXPECT_EQ(target_names(), (std::vector<std::string>{"only.gif", "pic.bmp", "sub\\icon.ico"}));
  // Nothing to do.
  EXPECT_EQ(LMI_CopyResourceFiles(s, nullptr, u"C:\\target.kvd", u""), 0);
  EXPECT_EQ(LMI_CopyResourceFiles(s, nullptr, u"C:\\target.kvd", u"C:\\nolist.txt"), 0);
  EXPECT_EQ(LMI_CopyResourceFiles(nullptr, nullptr, u"C:\\target.kvd", u"C:\\list8.txt"), LMI_E_NOSESSION);
  LMI_SetSessionAccess(nullptr);
}

}  // namespace
}  // namespace kvshared::libfile::testing
