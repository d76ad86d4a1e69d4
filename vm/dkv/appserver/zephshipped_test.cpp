// The application server's calls as libkvvm.so ships them: the engine's
// result-set sender finds the announcement by name in the library, and it
// answers for a session that runs no call from the server.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "base/memory/kvstg.h"
#include "platform/com/com.h"
#include "vm/objmgr/objapi.h"

namespace {

TEST(ShippedAppServerCalls, TheResultSetAnnouncementIsTheLibrarysOwn) {
  using Notify = std::int32_t (*)(ob_this*);
  void* found = ::dlsym(RTLD_DEFAULT, "obZephResultsetNotify");
  ASSERT_NE(found, nullptr);
  Dl_info info{};
  ASSERT_NE(::dladdr(found, &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << info.dli_fname;
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init(nullptr, storage);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(reinterpret_cast<Notify>(found)(s), kvp::E_FAIL) << "the session runs no call of the server";
  ob_mgr_terminate(s);
  kvstg_end(storage);
}

}  // namespace
