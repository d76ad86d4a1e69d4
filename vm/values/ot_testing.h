#pragma once
// For the value layer's tests: a session over a storage context, a fake
// object manager (groups with constant pools, classes, instances) installed as
// the value layer's seams, and an expression stack.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"
#include "vm/values/ottools.h"

namespace ottest {

struct FakeGroup {
  std::uint16_t id;
  std::vector<std::uint8_t> pool;
  std::map<std::uint16_t, std::uint16_t> glbsyms;  // symbol -> group id
};

struct FakeInstance {
  int refs = 0;
  int copyOf = 0;
};

// The one fake object manager of a test (the seams are plain functions).
struct FakeObjects {
  std::map<std::uint16_t, FakeGroup*> groups;
  FakeGroup routinePool{0xFFFE, {}, {}};  // the open routine's pool
  struct ClassInfo {
    std::uint16_t entryFlags, classFlags;
  };
  std::map<std::uint16_t, ClassInfo> classes;
  std::map<std::pair<std::uint16_t, std::uint16_t>, int> ancestors;  // (class, of type) -> distance
  std::vector<FakeInstance*> instances;
  std::vector<std::string> log;
  std::vector<std::u16string> internalErrors;
  bool poolFull = false;

  ~FakeObjects() {
    for (auto& g : groups) delete g.second;
    for (auto* i : instances) delete i;
  }
  FakeGroup* group(std::uint16_t id) {
    auto*& g = groups[id];
    if (!g) g = new FakeGroup{id, std::vector<std::uint8_t>(16, 0), {}};
    return g;
  }
  // Adds a constant to a pool and returns its reference.
  std::uint32_t add(FakeGroup* g, const void* data, std::size_t size, bool groupPool = true) {
    FakeGroup* pool = groupPool ? g : &routinePool;
    while (pool->pool.size() % 8) pool->pool.push_back(0);
    std::uint32_t offset = static_cast<std::uint32_t>(pool->pool.size());
    pool->pool.insert(pool->pool.end(), static_cast<const std::uint8_t*>(data),
                      static_cast<const std::uint8_t*>(data) + size);
    return groupPool ? (offset | OT_CONST_GROUP_POOL) : offset;
  }
  std::uint32_t add_text(FakeGroup* g, const char16_t* text, bool groupPool = true) {
    return add(g, text, (std::char_traits<char16_t>::length(text) + 1) * 2, groupPool);
  }
};

FakeObjects*& fake();
const kvvm::ot::Seams& fake_seams();

class ValueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An expression stack of the given capacity, empty.
  void make_stack(std::uint32_t slots);
  OT_EXPR_SLOT* slot(std::uint32_t i) { return static_cast<OT_EXPR_SLOT*>(s_->exprStackBase) + i; }
  std::uint32_t depth() {
    return static_cast<std::uint32_t>(static_cast<OT_EXPR_SLOT*>(s_->exprStackTop) - slot(0));
  }

  // Owned pool data.
  OT_DATA_NODE owned_double(double d);
  OT_DATA_NODE owned_longlong(std::int64_t v);
  OT_DATA_NODE owned_decimal(const char16_t* text);
  OT_DATA_NODE owned_string(const char16_t* text);
  static OT_DATA_NODE held(std::uint16_t type, std::uint32_t value, std::uint16_t style = 0x0500) {
    return OT_DATA_NODE{value, style, type};
  }
  static OT_DATA_NODE real(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return OT_DATA_NODE{bits, 0x0900, OT_REAL};
  }

  kvstg_context* storage_ = nullptr;
  ob_this* s_ = nullptr;
  FakeObjects objects_;
  const kvvm::ot::Seams* previous_ = nullptr;
};

}  // namespace ottest
