// The seam defaults that still stand for work not built answer a failure,
// never a success.
#include "vm/objmgr/obseams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/memory/kvstg.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/obloader.h"

namespace {

TEST(StandInSeams, EachAnswersItsFailure) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* c = ob_mgr_init(nullptr, storage);
  ASSERT_NE(c, nullptr);
  const kvvm::rt::Seams& rt = kvvm::rt::default_seams();
  const kvvm::ob::Seams& ob = kvvm::ob::default_seams();
  std::uint16_t word = 0x0001, gid = 0;

  struct Case {
    const char* seam;
    std::function<bool()> failed;
  };
  const Case cases[] = {
      {"rt class_entry_ids of no entry -> false", [&] { return !rt.class_entry_ids(c, nullptr, &gid, &word); }},
      {"ob invoke_dynamic -> failure", [&] { return ob.invoke_dynamic(c, nullptr, nullptr, 0, u"f", 0, nullptr, nullptr) < 0; }},
      {"ob post_static -> failure", [&] { return ob.post_static(c, nullptr, nullptr, 0, 0, nullptr) < 0; }},
      {"ob post_dynamic -> failure", [&] { return ob.post_dynamic(c, nullptr, nullptr, 0, u"f", 0, nullptr) < 0; }},
      {"ob invoke_static without a class -> failure", [&] { return ob.invoke_static(c, nullptr, nullptr, 0, 0, nullptr, nullptr) < 0; }},
  };
  for (const Case& k : cases) EXPECT_TRUE(k.failed()) << k.seam;

  ob_mgr_terminate(c);
  kvstg_end(storage);
  ob_destroy_group_loader_registry();
}

}  // namespace
