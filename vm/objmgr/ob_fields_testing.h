#pragma once
// For tests and benchmarks: a script object whose attributes are plain
// records kept in the object, all starting as one value, so that reads,
// writes and reference packets reach their places as the object manager's
// own objects would give them. Header only: tests that link the shipped
// libraries use it too.
#include <cstdint>
#include <vector>

#include "vm/objmgr/obobject.h"
#include "vm/values/ottools.h"

namespace ob_testing {

template <class Base = OB_OBJECT>
class FieldRecords : public Base {
 public:
  explicit FieldRecords(std::uint32_t count, OT_DATA_NODE initial = OT_DATA_NODE{0, 0, OT_INTEGER})
      : fields_(count, initial) {}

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

  OT_DATA_NODE& at(std::uint32_t i) { return fields_[i]; }
  const OT_DATA_NODE& at(std::uint32_t i) const { return fields_[i]; }
  void set(std::uint32_t i, const OT_DATA_NODE& v) { fields_[i] = v; }

 protected:
  std::vector<OT_DATA_NODE> fields_;
};

}  // namespace ob_testing
