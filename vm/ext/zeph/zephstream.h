#pragma once
// What the component host needs of the application server's ORB client
// library: its request stream, whose error code is the status word that
// tells the server how a call ended, the library's allocator and its call
// forwarder.
//
// The host reaches the allocator and forwarder through OrbCalls, whose
// defaults are the entries of the process-wide table of the ORB client
// library (bound in mode 1 on first use). Tests install calls of their own.
#include <cstddef>
#include <cstdint>

#include "platform/orb/orb.h"

using ZephStream = kvp::orb::Stream;

namespace kvvm::zeph {

// The status word of a request stream.
inline std::int32_t status_of(const ZephStream* s) { return s->errorCode(); }
inline void set_status(ZephStream* s, std::int32_t status) { s->setErrorCode(status); }

// The library's entries that the host uses.
struct OrbCalls {
  // A zeroed block of the library's allocator, or null.
  void* (*alloc)(const char* typeName, std::size_t bytes);
  void (*free)(void* block);
  // Calls op(object, stream) and returns its result; the library's forwarder.
  std::int32_t (*forward)(std::int32_t (*op)(void*, ZephStream*), void* object, ZephStream* stream);
};
const OrbCalls& default_orb_calls();
const OrbCalls& orb_calls();
const OrbCalls* install_orb_calls(const OrbCalls* calls);

}  // namespace kvvm::zeph
