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

#include "base/seams/seams.h"
#include "platform/orb/orb.h"

using ZephStream = kvp::orb::Stream;

namespace kvvm::zeph {

// The status word of a request stream.
inline std::int32_t status_of(const ZephStream* s) { return s->errorCode(); }
inline void set_status(ZephStream* s, std::int32_t status) { s->setErrorCode(status); }

// The library's entries that the host uses.
// X(entry, type, default, kind); the defaults are zephcall.cpp's.
#define KV_ZEPH_ORB_CALLS(X)                                                                                         \
  /* A zeroed block of the library's allocator, or null. */                                                          \
  X(alloc, void*(const char* typeName, std::size_t bytes),                                                           \
    orb_alloc, KV_SEAM_WEAK(kvvm::dkv::ob_get_orb_client_lib, "the ORB client library is not bound"))                \
  X(free, void(void* block),                                                                                         \
    orb_free, KV_SEAM_WEAK(kvvm::dkv::ob_get_orb_client_lib, "the ORB client library is not bound"))                 \
  /* Calls op(object, stream) and returns its result; the library's forwarder. */                                    \
  X(forward, std::int32_t(std::int32_t (*op)(void*, ZephStream*), void* object, ZephStream* stream),                 \
    orb_forward, KV_SEAM_REAL)

struct OrbCalls {
  KV_ZEPH_ORB_CALLS(KV_SEAM_MEMBER)
};
const OrbCalls& default_orb_calls();
const OrbCalls& orb_calls();
const OrbCalls* install_orb_calls(const OrbCalls* calls);

}  // namespace kvvm::zeph
