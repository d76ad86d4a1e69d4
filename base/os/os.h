#pragma once
// The process entry of kvshared, the values it records for the other parts,
// the report of a failed internal check and the stock "not supported" box.
#include <cstdint>

#include "base/export.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/msgbox.h"

extern "C" {

// Reports a failed check: 0 after Retry, 1 after Ignore; Abort ends the process.
KVSHARED_API std::int32_t osAssert(const char16_t* message, const char16_t* file, std::uint32_t line);
// Tells the user that the platform lacks a feature; returns the box's answer.
KVSHARED_API std::int32_t KVSHARED_FeatureUnsupported(kvp::HWND owner);
KVSHARED_API void WEP(std::uint32_t);

}  // extern "C"

namespace kvshared::os {

// Values recorded when kvshared is attached to the process.
struct ProcessValues {
  kvp::HMODULE module;
  std::uint32_t version4;       // the platform is of major version 4 or later
  std::uint32_t version51;      // the platform is of the NT family at 5.1 or later
  std::uint32_t remoteSession;  // the process runs in a remote session of a terminal server
  std::uint32_t stubSize;       // bytes of the launcher stub resource, 0 when missing
};

const ProcessValues& process_values();
kvp::HMODULE module_handle();

// The attach and detach steps, run by the library's constructor and destructor.
void process_attach();
void process_detach();

// Resource ids of kvshared.
constexpr std::uint32_t kStubResourceType = 256;
constexpr std::uint32_t kStubResourceId = 305;
constexpr std::uint32_t kStrRelease = 107;
constexpr std::uint32_t kStrFeatureUnsupported = 108;

}  // namespace kvshared::os
