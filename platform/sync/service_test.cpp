#include "platform/sync/service.h"

#include <gtest/gtest.h>

namespace {

using kvp::service::StartFacts;

TEST(Service, DecisionOnTheStartFacts) {
  struct Case {
    StartFacts facts;
    bool service;
  } cases[] = {
      {{false, true, false, std::nullopt}, true},   // started by init, no terminal
      {{false, false, true, std::nullopt}, true},   // an invocation id, no terminal
      {{true, true, true, std::nullopt}, false},    // a terminal: someone runs it by hand
      {{false, false, false, std::nullopt}, false}, // detached, but not by the manager
      {{true, false, false, true}, true},           // the setting decides
      {{false, true, true, false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvp::service::counts_as_service(c.facts), c.service)
        << c.facts.terminal << c.facts.parent_is_manager << c.facts.invocation_id;
  }
}

}  // namespace
