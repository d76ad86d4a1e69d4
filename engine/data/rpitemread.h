#pragma once
// A read item value of a row buffer, released at the end of its scope when
// the buffer gave a copy (disk storage).
#include <cstdint>

#include "engine/definition/table/rpdatatable.h"

class RPItemRead {
 public:
  RPItemRead(RPDataBuffer* b, std::int32_t index, std::int32_t column, bool original)
      : b_(b), index_(index), column_(column) {
    value = b->GetItemValue(index, column, original, &copy_);
  }
  ~RPItemRead() {
    if (copy_) b_->FreeItemCopy(index_, column_, value);
  }
  RPItemRead(const RPItemRead&) = delete;
  RPItemRead& operator=(const RPItemRead&) = delete;
  void* value;

 private:
  RPDataBuffer* b_;
  std::int32_t index_, column_;
  bool copy_ = false;
};
