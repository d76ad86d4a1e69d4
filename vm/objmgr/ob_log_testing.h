#pragma once
// For the object manager's tests: a debug log that enables one trace class
// and counts the questions about it and its lines.
#include <cstdint>

#include "base/logs/kvlog.h"

namespace obtest {

// Its reference count is not kept: it lives on the test's stack.
class ClassLog final : public IKV_Log {
 public:
  explicit ClassLog(std::int32_t enabledClass) : enabled_(enabledClass) {}
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  kvp::HRESULT Write(std::int32_t traceClass, ISH_String*, ISH_String*, ISH_String*, ISH_String*) override {
    if (traceClass == enabled_) ++written;
    return kvp::S_OK;
  }
  kvp::HRESULT StartIndent() override { return kvp::S_OK; }
  kvp::HRESULT EndIndent() override { return kvp::S_OK; }
  kvp::HRESULT SetIndent(std::int32_t, std::int32_t*) override { return kvp::S_OK; }
  kvp::HRESULT EnableClass(std::int32_t) override { return kvp::S_OK; }
  kvp::HRESULT DisableClass(std::int32_t) override { return kvp::S_OK; }
  kvp::HRESULT IsClassEnabled(std::int32_t traceClass, std::int32_t* enabled) override {
    *enabled = traceClass == enabled_ ? 1 : 0;
    if (*enabled) ++asked;
    return kvp::S_OK;
  }
  kvp::HRESULT DisableAllClasses() override { return kvp::S_OK; }

  int asked = 0;    // questions about the enabled class
  int written = 0;  // lines of the enabled class

 private:
  std::int32_t enabled_;
};

}  // namespace obtest
