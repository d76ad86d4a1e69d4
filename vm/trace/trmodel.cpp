/*
 * Takes a trace model through its states: named, built and ended. Naming opens the file once to
 * check it and closes it again; a build opens it anew, loads the group names and goes back to the
 * first record. The end of the build closes the file but leaves the names for later queries, until
 * the end of the model drops them.
 */
#include "vm/trace/trmodel.h"

#include "vm/objmgr/obinternal.h"

namespace kvvm::trace {

namespace {
constexpr std::uint32_t kDebugAccumulate = 401;
}  // namespace

std::int32_t TraceModel::set_trace_file_name(const char16_t* name) {
  if (built_) return kModelExistsError;
  const std::int32_t r = reader_.open(name);
  if (r != kSuccess) return r;
  fileName_ = name;
  named_ = true;
  reader_.close();
  return kSuccess;
}

SHDEC TraceModel::seconds(std::int64_t ticks) const {
  return ticks_to_seconds(static_cast<std::uint64_t>(ticks), reader_.header().ticksPerSecond);
}

std::int32_t TraceModel::begin_build(ob_this* s, Progress progress) {
  if (!named_) return kFileNotSetError;
  if (built_) return kModelExistsError;
  const std::int32_t r = reader_.open(fileName_.c_str());
  if (r != kSuccess) return r;
  session_ = s;
  if (reader_.build_group_map(s) < 0) {
    reader_.close();
    return kSourceKvlError;
  }
  reader_.reset();
  progress_ = std::move(progress);
  progressCount_ = 0;
  return kSuccess;
}

void TraceModel::end_build() {
  progress_ = nullptr;
  cur_.reset();
  reader_.close();
  built_ = true;
}

bool TraceModel::end_model() {
  if (!built_) return false;
  cur_.reset();
  reader_.set_names(nullptr);
  built_ = false;
  named_ = false;  // a new build needs the name again
  return true;
}

bool TraceModel::count_activity() {
  const std::uint32_t total = reader_.header().activityCount;
  // The count stops at the header's total, so a file with more records than its header states
  // never reports more than total.
  if (progressCount_ < total) ++progressCount_;
  return !progress_ || progress_(progressCount_, total);
}

void TraceModel::trace(const char16_t* text) {
  if (session_) OB_TRACE(session_, kDebugAccumulate, u"%s", text);
}

}  // namespace kvvm::trace
