#pragma once
// For the Rowpane built-ins' tests: an instance whose fields are kept as the
// object manager keeps them, so that reference packets reach their places
// (Base: OB_OBJECT_BASE, or OB_OBJECT_LOCAL where an underlying object is
// attached). Header only: the end-to-end test links the shipped library.
#include <cstdint>
#include <vector>

#include "vm/objmgr/obobject.h"
#include "vm/values/ottools.h"

namespace rptest {

template <class Base>
class WithFields : public Base {
 public:
  explicit WithFields(std::uint32_t count) : fields_(count, OT_DATA_NODE{0, 0, OT_INTEGER}) {}
  std::int32_t getFieldCount(std::uint32_t* out) override {
    *out = static_cast<std::uint32_t>(fields_.size());
    return 0;
  }
  std::int32_t getField(std::uint32_t i, OT_DATA_NODE* out) override {
    if (i >= fields_.size()) return -1;
    *out = fields_[i];
    return 0;
  }
  std::int32_t getFieldPtr(std::uint32_t i, OT_DATA_NODE** out) override {
    if (i >= fields_.size()) return -1;
    *out = &fields_[i];
    return 0;
  }
  std::int32_t getFieldPtrChecked(std::uint32_t i, OT_DATA_NODE** out) override {
    return getFieldPtr(i, out) == 0 ? 1 : -1;
  }
  std::int32_t setField(std::uint32_t i, const OT_DATA_NODE* v) override {
    if (i >= fields_.size()) return -1;
    fields_[i] = *v;
    return 0;
  }
  OT_DATA_NODE& at(std::uint32_t i) { return fields_[i]; }

 private:
  std::vector<OT_DATA_NODE> fields_;
};

}  // namespace rptest
