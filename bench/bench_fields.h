#pragma once
// A script object for benchmarks whose attributes are plain records, all
// starting as one value.
#include <cstdint>
#include <vector>

#include "vm/objmgr/obobject.h"
#include "vm/values/ottools.h"

namespace kvbench {

class Fields : public OB_OBJECT {
 public:
  Fields(std::uint32_t count, OT_DATA_NODE initial) : fields_(count, initial) {}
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
  std::int32_t setField(std::uint32_t i, const OT_DATA_NODE* v) override {
    if (i >= fields_.size()) return -1;
    fields_[i] = *v;
    return 0;
  }
  void set(std::uint32_t i, const OT_DATA_NODE& v) { fields_[i] = v; }

 private:
  std::vector<OT_DATA_NODE> fields_;
};

}  // namespace kvbench
