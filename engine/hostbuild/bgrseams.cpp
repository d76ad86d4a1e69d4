/*
 * Sends graph engine operations through one replaceable table, read with ops(). Until install()
 * supplies another, a fallback table reports each called operation by name and returns its failure
 * value.
 */
#include "engine/hostbuild/bgrseams.h"

#include "base/trace/shdbg.h"

namespace kvengine::bgr {
namespace {

void report(const char16_t* operation) { _sh_dbg_out(0, u"graph engine not available: BGR_%s", operation); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KV_BGR_MISSING(result, name, params, args, failure) \
  result missing_##name params {                            \
    report(u## #name);                                      \
    return failure;                                         \
  }
KV_BGR_OPERATIONS(KV_BGR_MISSING)
#undef KV_BGR_MISSING
#pragma GCC diagnostic pop

#define KV_BGR_ENTRY(result, name, params, args, failure) missing_##name,
const Operations kMissing = {KV_BGR_OPERATIONS(KV_BGR_ENTRY)};
#undef KV_BGR_ENTRY

const Operations* gCurrent = &kMissing;

}  // namespace

const Operations& ops() { return *gCurrent; }

// Null brings back the fallback. Only the pointer is kept, so the table must outlive its use; the
// returned one allows restoring.
const Operations* install(const Operations* table) {
  const Operations* previous = gCurrent;
  gCurrent = table ? table : &kMissing;
  return previous;
}

const Operations& missing_engine() { return kMissing; }

}  // namespace kvengine::bgr
