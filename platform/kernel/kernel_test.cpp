#include "platform/kernel/kernel.h"

#include <errno.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/run_testing.h"

extern char** environ;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_KERNEL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_KERNEL_ADDRESS_SANITIZER 1
#endif

// This program started with KV_KERNEL_OVERFLOWING_CHILD set reads a byte
// past a block of 8 and ends before any test runs.
const bool g_overflowingChild = [] {
  if (std::getenv("KV_KERNEL_OVERFLOWING_CHILD") == nullptr) return false;
  auto* block = static_cast<volatile char*>(std::malloc(8));
  const int past = block[8];
  std::free(const_cast<char*>(block));
  std::exit(past == 0x7F ? 3 : 0);
}();

TEST(Kernel, ReserveCommitDecommit) {
  const std::size_t page = kvp::kernel::page_size();
  ASSERT_GE(page, 4096u);
  auto* p = static_cast<unsigned char*>(kvp::kernel::vm_reserve(page * 4));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(kvp::kernel::vm_commit(p + page, page));
  std::memset(p + page, 0xAB, page);
  ASSERT_TRUE(kvp::kernel::vm_decommit(p + page, page));
  ASSERT_TRUE(kvp::kernel::vm_commit(p + page, page));
  EXPECT_EQ(p[page], 0);  // decommitted pages come back zeroed
  EXPECT_TRUE(kvp::kernel::vm_release(p, page * 4));
}

TEST(Kernel, FactsAndEnvironment) {
  EXPECT_GE(kvp::kernel::processor_count(), 1u);
  auto as = kvp::kernel::address_space();
  EXPECT_GT(as.total, as.available / 2);
  EXPECT_NE(kvp::kernel::current_thread_id(), 0u);

  ASSERT_TRUE(kvp::kernel::set_env(u"KVP_TEST_VAR", std::u16string_view(u"h\u00e9llo")));
  EXPECT_EQ(kvp::kernel::get_env(u"KVP_TEST_VAR"), std::u16string(u"h\u00e9llo"));
  ASSERT_TRUE(kvp::kernel::set_env(u"KVP_TEST_VAR", std::nullopt));
  EXPECT_FALSE(kvp::kernel::get_env(u"KVP_TEST_VAR").has_value());
}

// Thread ids are the system's: one per thread, and a forked child (whose
// single thread has the child's process id) does not keep its parent's.
TEST(Kernel, ThreadIdsPerThreadAndAfterFork) {
  const std::uint32_t mine = kvp::kernel::current_thread_id();
  EXPECT_EQ(mine, static_cast<std::uint32_t>(::getpid()));  // the test's main thread
  std::uint32_t other = 0;
  std::thread([&] { other = kvp::kernel::current_thread_id(); }).join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, mine);
  EXPECT_EQ(kvp::kernel::current_thread_id(), mine);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(kvp::kernel::current_thread_id() == static_cast<std::uint32_t>(::getpid()) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Kernel, ComputerAndUserNamesFitTheirCapacity) {
  const auto computer = kvp::kernel::computer_name(256);
  ASSERT_TRUE(computer.has_value());
  EXPECT_EQ(computer->find(u'.'), std::u16string::npos);
  EXPECT_FALSE(kvp::kernel::computer_name(computer->size()).has_value());
  EXPECT_EQ(kvp::kernel::computer_name(computer->size() + 1), computer);
  const auto user = kvp::kernel::user_name(256);
  ASSERT_TRUE(user.has_value());
  EXPECT_FALSE(kvp::kernel::user_name(user->size()).has_value());
  EXPECT_FALSE(kvp::kernel::user_name(0).has_value());
}

TEST(Kernel, ModulePaths) {
  auto exe = kvp::kernel::executable_path();
  const std::string program = program_invocation_short_name;  // the name the test program was started by
  EXPECT_NE(exe.find(std::u16string(program.begin(), program.end())), std::u16string::npos);
  // A function of the platform library lives in libkvplatform.so.
  auto lib = kvp::kernel::module_path(kvp::kernel::module_of(reinterpret_cast<const void*>(&kvp::kernel::page_size)));
  EXPECT_NE(lib.find(u"libkvplatform.so"), std::u16string::npos);
}

// The main program's path does not depend on how it was started or on the
// current folder: started by a relative name, it changes folder and asks.
TEST(Kernel, TheMainProgramsPathHoldsWhateverTheCurrentFolder) {
  static const auto in_main = [] {};
  const void* here = reinterpret_cast<const void*>(+in_main);
  if (std::getenv("KVP_KERNEL_RELATIVE_START")) {
    const std::u16string exe = kvp::kernel::executable_path();
    if (::chdir("/") != 0) _exit(2);
    _exit(kvp::kernel::module_path(kvp::kernel::module_of(here)) == exe && exe.front() == u'/' ? 0 : 1);
  }
  EXPECT_EQ(kvp::kernel::module_path(kvp::kernel::module_of(here)), kvp::kernel::executable_path());
  const std::string exe = kvp::text::to_utf8(kvp::kernel::executable_path());
  std::string name = "./" + exe.substr(exe.rfind('/') + 1);
  std::string filter = "--gtest_filter=Kernel.TheMainProgramsPathHoldsWhateverTheCurrentFolder";
  std::string flag = "KVP_KERNEL_RELATIVE_START=1";
  char* argv[] = {name.data(), filter.data(), nullptr};
  std::vector<char*> env{flag.data()};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "started as " << name << ", then in /";
}

// A program's sanitizer report fails the test that ran it, with the report,
// whatever status the program ends with.
TEST(Kernel, AProgramsSanitizerReportFailsTheTestThatRanIt) {
#if !defined(KV_KERNEL_ADDRESS_SANITIZER)
  GTEST_SKIP() << "a build without AddressSanitizer writes no report";
#else
  EXPECT_NONFATAL_FAILURE(
      {
        kvp::testing::run_program("/proc/self/exe", {}, {"KV_KERNEL_OVERFLOWING_CHILD=1"});
      },
      "heap-buffer-overflow");
  EXPECT_EQ(kvp::testing::run_program("/bin/sh", {"-c", "exit 4"}), 4) << "a program that reports nothing fails nothing";
#endif
}

TEST(Text, Utf8RoundTripAndMalformedInput) {
  const std::u16string s = u"a\u00e9\u20ac\U0001F600";
  EXPECT_EQ(kvp::text::from_utf8(kvp::text::to_utf8(s)), s);
  struct Case {
    const char* in;
    std::u16string out;
  } cases[] = {
      {"\xC0\x80", u"\uFFFD\uFFFD"},        // overlong
      {"\xE2\x82", u"\uFFFD"},              // truncated
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"ok\xFF", u"ok\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvp::text::from_utf8(c.in), c.out) << c.in;
  EXPECT_EQ(kvp::text::to_utf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
}

}  // namespace
