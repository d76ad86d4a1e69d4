#pragma once
// For tests: a transaction server (service 1) of one kind that answers 0 to
// every vote and question.
#include <cstdint>

#include "base/services/services.h"

namespace kvshared::testing {

class TxnServerOfKind : public KVTxnServerService {
 public:
  explicit TxnServerOfKind(std::int32_t kind) : kind_(kind) {}
  std::int32_t Which() override { return kind_; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t SetComplete() override { return 0; }
  std::int32_t SetAbort() override { return 0; }
  std::int32_t EnableCommit() override { return 0; }
  std::int32_t DisableCommit() override { return 0; }
  std::int32_t IsInTransaction() override { return 0; }
  std::int32_t IsTransactionDoomed() override { return 0; }

 private:
  std::int32_t kind_;
};

}  // namespace kvshared::testing
