#pragma once
// What the profiling model and the trace tree share: the trace file they
// read through their own reader, its name, the session a build runs for,
// the progress notifier and the record being looked at.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vm/objmgr/objapi.h"
#include "vm/trace/trreader.h"

namespace kvvm::trace {

// Called with (activities so far, number of activities): false stops counting
// the activity in.
using Progress = std::function<bool(std::uint32_t, std::uint32_t)>;

// Nesting deeper than this is treated as a broken trace.
inline constexpr std::uint32_t kMaxTraceDepth = 10000;

class TraceModel {
 public:
  // Opens the file to check it and copy its header: 13 when built; else 1, 5 or 11.
  std::int32_t set_trace_file_name(const char16_t* name);
  bool built() const { return built_; }
  SHDEC seconds(std::int64_t ticks) const;
  const Header& header() const { return reader_.header(); }
  const std::u16string& trace_file_name() const { return fileName_; }
  TraceFile& reader() { return reader_; }

 protected:
  // The start of a build: 15 without a name, 13 when built, the reader's
  // failures, 25 when the trace's libraries cannot be had; else 1 with the
  // reader at the first record.
  std::int32_t begin_build(ob_this* s, Progress progress);
  void end_build();
  // The end of a model: false when none was built.
  bool end_model();
  // Counts one more activity for the notifier: its answer.
  bool count_activity();
  // A line of the debug trace under the class of the accumulation.
  void trace(const char16_t* text);

  TraceFile reader_;
  ob_this* session_ = nullptr;
  std::optional<Activity> cur_;

 private:
  std::u16string fileName_;
  bool named_ = false;
  bool built_ = false;
  Progress progress_;
  std::uint32_t progressCount_ = 0;
};

}  // namespace kvvm::trace
