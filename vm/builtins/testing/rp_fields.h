#pragma once
// For the Rowpane built-ins' tests: an instance whose fields are kept as the
// object manager keeps them, so that reference packets reach their places
// (Base: OB_OBJECT_BASE, or OB_OBJECT_LOCAL where an underlying object is
// attached). Header only: the end-to-end test links the shipped library.
#include <cstdint>

#include "vm/objmgr/ob_fields_testing.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obtypedef.h"

namespace rptest {

template <class Base>
class WithFields : public ob_testing::FieldRecords<Base> {
 public:
  explicit WithFields(std::uint32_t count) : ob_testing::FieldRecords<Base>(count) {}
  std::int32_t getFieldPtrChecked(std::uint32_t i, OT_DATA_NODE** out) override {
    return this->getFieldPtr(i, out) == 0 ? 1 : -1;
  }
};

// A script object of a system class as the object manager keeps one, so that
// the window layer can attach the engine's instance as its underlying object.
class SystemObject : public WithFields<OB_OBJECT_LOCAL> {
 public:
  explicit SystemObject(std::uint16_t classWord, std::uint32_t fields = 0) : WithFields(fields) {
    rc_.classWord = classWord;
    this->runtimeClass = &rc_;
  }

 private:
  OB_RUNTIME_CLASS rc_{};
};

}  // namespace rptest
