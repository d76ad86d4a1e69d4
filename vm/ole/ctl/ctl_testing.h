#pragma once
// What the tests of the class lists, the browser and the pictures share: a
// default value written under HKEY_CLASSES_ROOT of the test's registry.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"

namespace kvvm::ole::testing {

inline void set_class_value(const std::u16string& path, const std::u16string& text) {
  kvp::HKEY k{};
  ASSERT_EQ(kvp::reg::create_key(kvp::HKEY_CLASSES_ROOT, path.c_str(), 0, kvp::KEY_ALL_ACCESS, &k), 0);
  kvp::reg::set_value(k, nullptr, kvp::REG_SZ, text.c_str(), static_cast<std::uint32_t>((text.size() + 1) * 2));
  kvp::reg::close_key(k);
}

}  // namespace kvvm::ole::testing
