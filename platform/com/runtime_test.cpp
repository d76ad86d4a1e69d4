// Apartments, task memory, error information, running objects and tokens.
#include "platform/com/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/classobj.h"
#include "platform/com/testing/counted.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_hooks.h"
#include "platform/user/oleinit.h"

namespace {

using namespace kvp;
using namespace kvp::com;

using kvp::com::testing::Counted;
using kvp::com::testing::g_alive;

TEST(Runtime, BuildVersionIsTwoOrLater) { EXPECT_GE(co_build_version() >> 16, 2u); }

std::vector<std::uint32_t> g_ended;
std::mutex g_endedLock;
// Installed below as a thread exit hook. The lock is shared with the searches in the test, so the
// list is not read while an ending thread appends to it.
void record_end(std::uint32_t thread) {
  std::lock_guard<std::mutex> lock(g_endedLock);
  g_ended.push_back(thread);
}

TEST(Runtime, ApartmentsCountPerThreadInOneMode) {
  // Each part runs on a fresh thread that is joined before the next one starts, so its count
  // begins at zero and whatever apartment the test runner's thread has stays out of it.
  std::thread([] {
    const CLSID none{};
    void* out = nullptr;
    EXPECT_EQ(co_create_instance(none, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    // ole_initialize shares the per-thread count with co_initialize. The count goes to 1 here,
    // stays there when the other mode is refused, reaches 2 with the next call and falls back to 0
    // after the two uninitialise calls.
    EXPECT_EQ(usr::ole_initialize(), S_OK);
    EXPECT_EQ(co_initialize_ex(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(co_initialize(nullptr), S_FALSE) << "the same mode counts";
    EXPECT_EQ(apartment_count(), 2u);
    co_uninitialize();
    usr::ole_uninitialize();
    EXPECT_FALSE(apartment_initialized());
    EXPECT_EQ(co_initialize_ex(nullptr, COINIT_MULTITHREADED), S_OK) << "after the last uninitialise any mode";
    // ole_initialize asks for the single-threaded mode, so a multithreaded apartment refuses it.
    // The refusal adds nothing to the count, which is why one co_uninitialize is enough.
    EXPECT_EQ(usr::ole_initialize(), RPC_E_CHANGED_MODE);
    co_uninitialize();
  }).join();

  // A thread that ends initialised (with error information set) leaves
  // nothing: the exit hook sees it end, the next thread starts afresh.
  kernel::add_thread_exit_hook(record_end);
  std::uint32_t first = 0;
  std::thread([&] {
    first = kernel::current_thread_id();
    EXPECT_EQ(co_initialize(nullptr), S_OK);
    ICreateErrorInfo* c = nullptr;
    ASSERT_EQ(create_error_info(&c), S_OK);
    IErrorInfo* e = nullptr;
    c->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&e));
    // The thread takes a reference of its own here. After the two releases below it is the last
    // holder of the object, and the thread then ends without co_uninitialize or get_error_info.
    set_error_info(0, e);
    e->Release();
    c->Release();
  }).join();
  {
    std::lock_guard<std::mutex> lock(g_endedLock);
    EXPECT_NE(std::find(g_ended.begin(), g_ended.end(), first), g_ended.end());
  }
  std::thread([] {
    EXPECT_FALSE(apartment_initialized());
    EXPECT_EQ(co_initialize_ex(nullptr, COINIT_MULTITHREADED), S_OK);
    IErrorInfo* e = nullptr;
    // S_FALSE shows that the error information set by the ended thread does not turn up in another
    // one.
    EXPECT_EQ(get_error_info(0, &e), S_FALSE);
    co_uninitialize();
  }).join();
  // A hook taken out is no longer called.
  kernel::remove_thread_exit_hook(record_end);
  std::uint32_t later = 0;
  std::thread([&] { later = kernel::current_thread_id(); }).join();
  std::lock_guard<std::mutex> lock(g_endedLock);
  EXPECT_EQ(std::find(g_ended.begin(), g_ended.end(), later), g_ended.end());
}

TEST(Runtime, TaskMemoryAndTheAllocator) {
  void* p = co_task_mem_alloc(10);
  ASSERT_NE(p, nullptr);
  std::memset(p, 7, 10);
  p = co_task_mem_realloc(p, 1000);
  ASSERT_NE(p, nullptr);
  // Index 9 is the last of the 10 bytes filled above, so the whole old content must have survived
  // the growth to 1000.
  EXPECT_EQ(static_cast<unsigned char*>(p)[9], 7);
  IMalloc* m = nullptr;
  ASSERT_EQ(co_get_malloc(1, &m), S_OK);
  EXPECT_EQ(m->GetSize(p), 1000u);
  // The block came from co_task_mem_alloc and is freed through IMalloc: both work on the same task
  // memory.
  m->Free(p);
  co_task_mem_free(nullptr);
  EXPECT_EQ(co_task_mem_realloc(co_task_mem_alloc(4), 0), nullptr) << "size 0 frees";
}

TEST(Runtime, ErrorInformationIsHandedOverOnce) {
  ICreateErrorInfo* c = nullptr;
  ASSERT_EQ(create_error_info(&c), S_OK);
  c->SetSource(u"KvTest.Auto");
  c->SetDescription(u"It broke");
  c->SetHelpContext(42);
  IErrorInfo* e = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&e)), S_OK);
  // c and e are two interfaces of one object, so the reference held by e keeps it alive after this
  // release.
  c->Release();
  EXPECT_EQ(set_error_info(0, e), S_OK);
  e->Release();
  IErrorInfo* got = nullptr;
  ASSERT_EQ(get_error_info(0, &got), S_OK);
  BSTR text = nullptr;
  got->GetDescription(&text);
  EXPECT_EQ(std::u16string(text), u"It broke");
  ole::sys_free_string(text);
  std::uint32_t ctx = 0;
  got->GetHelpContext(&ctx);
  EXPECT_EQ(ctx, 42u);
  got->Release();
  // got still holds the pointer released above. The call has to overwrite it with null as well as
  // answer S_FALSE.
  EXPECT_EQ(get_error_info(0, &got), S_FALSE);
  EXPECT_EQ(got, nullptr);
}

TEST(Runtime, RunningObjectsAndTokens) {
  const CLSID cls = {0xCCCC1202, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
  {
    auto* o = new Counted();
    std::uint32_t cookie = 0;
    ASSERT_EQ(register_active_object(o, cls, ACTIVEOBJECT_STRONG, &cookie), S_OK);
    IUnknown* got = nullptr;
    ASSERT_EQ(get_active_object(cls, nullptr, &got), S_OK);
    EXPECT_EQ(got, o);
    got->Release();
    // Revoking drops the reference of the strong registration. The release of o below is then the
    // last one, which the g_alive check after the block confirms.
    ASSERT_EQ(revoke_active_object(cookie, nullptr), S_OK);
    EXPECT_EQ(get_active_object(cls, nullptr, &got), MK_E_UNAVAILABLE);
    EXPECT_EQ(got, nullptr);
    o->Release();
  }
  EXPECT_EQ(g_alive.load(), 0);

  auto* a = new Counted();
  auto* b = new Counted();
  const std::uint32_t ta = token_of(a), tb = token_of(b);
  EXPECT_NE(ta, 0u);
  EXPECT_NE(ta, tb);
  EXPECT_EQ(token_of(nullptr), 0u);
  a->Release();  // only the token holds it now
  b->Release();
  EXPECT_EQ(pointer_of(ta), a);
  EXPECT_EQ(pointer_of(tb), b);
  // Releasing the token drops the last reference to a, and the token is dead from then on: a
  // second release answers false instead of dropping a reference twice.
  EXPECT_TRUE(release_token(ta));
  EXPECT_EQ(pointer_of(ta), nullptr);
  EXPECT_FALSE(release_token(ta));
  EXPECT_EQ(g_alive.load(), 1) << "the released token's reference is gone";
  EXPECT_TRUE(release_token(tb));
  EXPECT_EQ(g_alive.load(), 0);
}

}  // namespace

#include <cstdio>

#include "platform/dl/dl.h"

namespace {

using namespace kvp;

// Cuts each 16-bit unit down to a char, which loses nothing here because the texts consist of
// hexadecimal digits and hyphens.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(Uuids, RpcLibraryTextsParseWithPythonAndASeedRepeatsThem) {
  HMODULE rpc = dl::load_library(u"RPCRT4.DLL");
  ASSERT_NE(rpc, nullptr) << "the platform answers rpcrt4.dll";
  // The entry points are fetched by name from the loaded library, so the test takes the path of a
  // program that binds to it at run time. The signatures must match the extern "C" declarations in
  // runtime.h.
  auto create = reinterpret_cast<std::int32_t (*)(GUID*)>(dl::get_proc_address(rpc, "UuidCreate"));
  auto to_string = reinterpret_cast<std::int32_t (*)(const GUID*, char16_t**)>(dl::get_proc_address(rpc, "UuidToStringW"));
  auto free_string = reinterpret_cast<std::int32_t (*)(char16_t**)>(dl::get_proc_address(rpc, "RpcStringFreeW"));
  ASSERT_TRUE(create && to_string && free_string);
  EXPECT_EQ(dl::load_library(u"ole32.dll"), nullptr) << "no remote activation";

  auto texts = [&](int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      GUID g{};
      EXPECT_EQ(create(&g), 0);
      char16_t* s = nullptr;
      EXPECT_EQ(to_string(&g, &s), 0);
      // The text is copied before free_string gives the buffer back. That call also has to null
      // the caller's pointer.
      out.push_back(narrow(s));
      EXPECT_EQ(free_string(&s), 0);
      EXPECT_EQ(s, nullptr);
    }
    return out;
  };
  com::set_uuid_seed(77);
  const auto first = texts(3);
  // Setting the same seed again restarts the generator. Without the restart the second batch would
  // go on with the fourth identifier instead of repeating the first three.
  com::set_uuid_seed(77);
  EXPECT_EQ(texts(3), first) << "a seeded run repeats its identifiers";
  com::clear_uuid_seed();
  const auto random = texts(2);
  EXPECT_NE(random[0], random[1]);

  // Python's uuid reads each text back as a version-4 identifier of the RFC variant.
  std::string cmd = "/usr/bin/python3 -c \"import sys,uuid; [print(uuid.UUID(a).version, uuid.UUID(a).variant == uuid.RFC_4122, str(uuid.UUID(a)) == a) for a in sys.argv[1:]]\"";
  // Hexadecimal digits and hyphens mean nothing special to the shell, so the texts need no
  // quoting.
  for (const auto& t : first) cmd += " " + t;
  for (const auto& t : random) cmd += " " + t;
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[128];
  int lines = 0;
  while (std::fgets(line, sizeof line, f)) {
    EXPECT_STREQ(line, "4 True True\n");
    ++lines;
  }
  pclose(f);
  // Three seeded texts and two random ones give five lines. The count also catches an interpreter
  // that did not start, since the loop above would then have checked nothing.
  EXPECT_EQ(lines, 5);
  dl::free_library(rpc);
}

}  // namespace
