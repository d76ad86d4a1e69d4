#pragma once
// How the interpreter, the object manager and the embedded-SQL run time
// report activities to the session's trace: each asks wants() first (a trace
// is open, tracing is begun and the activity's bit is set), then records.
//
// The recorder lives in the trace module; its entry point is referenced
// weakly, so that code linked without the module still builds. Without it no
// trace can be opened, so wants() is never true there.
#include <cstdint>

#include "vm/objmgr/objapi.h"

namespace kvvm::trace {

class ObjectIds;

// The trace state of a session with an open trace (ob_this::profilingTrace).
struct TraceState {
  void* stream = nullptr;           // the file, a C stream
  std::uint32_t eventMask = 0;      // bit n: activities of kind n are recorded
  std::uint32_t timerKind = 0;      // 1 to 4
  std::uint32_t activityCount = 0;  // records written so far
  std::uint64_t timeSkew = 0;       // ticks spent writing records
  ObjectIds* objectIds = nullptr;   // the identities of the instances met (vm/trace/trids.h)
};

inline bool wants(const ob_this* s, std::uint32_t kind) {
  const auto* t = static_cast<const TraceState*>(s ? s->profilingTrace : nullptr);
  return t && s->tracingActive && kind < 32 && (t->eventMask & (1u << kind)) != 0;
}

inline std::uint32_t class_word_pair(std::uint16_t groupId, std::uint16_t classWord) {
  return static_cast<std::uint32_t>(groupId) | (static_cast<std::uint32_t>(classWord) << 16);
}

}  // namespace kvvm::trace

// One record: the payload words of kinds 1 to 6, or the value and text of
// kinds 7 and 8, or the label of a kind-9 entry. An errorreturn value.
extern "C" __attribute__((weak, visibility("hidden"))) std::int32_t kv_trace_record(
    ob_this* s, std::int32_t kind, std::int32_t category, const std::uint32_t* words, std::uint32_t count,
    std::int32_t value, const char16_t* text);

// The identity recorded for an instance (0 for none): kIdOf its number,
// given on first sight; kIdCreated a new number; kIdDestroyed its number,
// which is then forgotten.
extern "C" __attribute__((weak, visibility("hidden"))) std::uint32_t kv_trace_object_id(ob_this* s,
                                                                                       const void* instance,
                                                                                       std::int32_t use);

// Finishes and closes a trace the session still has open when it ends.
extern "C" __attribute__((weak, visibility("hidden"))) void kv_trace_session_end(ob_this* s);

namespace kvvm::trace {

enum : std::int32_t { kIdOf = 0, kIdCreated = 1, kIdDestroyed = 2 };

inline std::uint32_t identity(ob_this* s, const void* instance, std::int32_t use = kIdOf) {
  return instance && kv_trace_object_id ? kv_trace_object_id(s, instance, use) : 0;
}

inline void session_end(ob_this* s) {
  if (s && s->profilingTrace && kv_trace_session_end) kv_trace_session_end(s);
}

inline void report(ob_this* s, std::int32_t kind, std::int32_t category, const std::uint32_t* words,
                   std::uint32_t count, std::int32_t value = 0, const char16_t* text = nullptr) {
  if (kv_trace_record) kv_trace_record(s, kind, category, words, count, value, text);
}

// A routine's entry or exit.
inline void report_routine(ob_this* s, std::int32_t category, std::uint16_t groupId, std::uint16_t classWord,
                           std::uint16_t routine, const void* instance) {
  const std::uint32_t w[3] = {class_word_pair(groupId, classWord), routine, identity(s, instance)};
  report(s, 1, category, w, 3);
}

// An object creation (kind 5) or destruction (kind 6). The creation's exit
// gives the new instance its identity; the destruction's exit is the last
// record that carries it.
inline void report_object(ob_this* s, std::int32_t kind, std::int32_t category, std::uint16_t groupId,
                          std::uint16_t classWord, const void* instance) {
  const std::int32_t use = category != 2 ? kIdOf : kind == 5 ? kIdCreated : kIdDestroyed;
  const std::uint32_t w[2] = {class_word_pair(groupId, classWord), identity(s, instance, use)};
  report(s, kind, category, w, 2);
}

}  // namespace kvvm::trace
