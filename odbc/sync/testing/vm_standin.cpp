// A stand-in for the four virtual-machine entry points the launcher binds by
// name: arguments the test sets, the script result and the events kept.
#include <cstdint>
#include <string>
#include <vector>

#include "base/contracts/calls.h"
#include "base/contracts/values.h"

#define STANDIN_API extern "C" __attribute__((visibility("default")))

namespace {
std::vector<std::u16string> gArgs;
std::vector<std::int32_t> gNulls;
// Index of the next argument to hand out; each fetch moves it on, and only standin_set_args puts
// it back to 0.
std::size_t gNext = 0;
bool gHasResult = false;
OT_DATA_NODE gResult{};
std::u16string gEvents;
void (*gOnEvent)(const char16_t* name, const char16_t* text) = nullptr;
}  // namespace

// Starts a new test case: the cursor, the result flag and the events are cleared, but a callback
// set by standin_on_event stays. A null value is stored as empty text, so the null flag alone
// marks an argument as null.
STANDIN_API void standin_set_args(const char16_t* const* values, const std::int32_t* nulls, std::int32_t n) {
  gArgs.clear();
  for (std::int32_t i = 0; i < n; ++i) gArgs.emplace_back(values[i] ? values[i] : u"");
  gNulls.assign(nulls, nulls + n);
  gNext = 0;
  gHasResult = false;
  gEvents.clear();
}
// Copies the node even when no result was set; only a return of 1 means it belongs to the current
// case.
STANDIN_API std::int32_t standin_result(OT_DATA_NODE* out) {
  *out = gResult;
  return gHasResult ? 1 : 0;
}
// The pointer goes stale once another event is recorded or the arguments are set again.
STANDIN_API const char16_t* standin_events() { return gEvents.c_str(); }
STANDIN_API void standin_on_event(void (*f)(const char16_t*, const char16_t*)) { gOnEvent = f; }

// The text returned lives in gArgs, so it holds until the next standin_set_args. Reading past the
// last argument reports null.
STANDIN_API void* ot_get_valptr_arg(ob_this*, std::int32_t* isNull) {
  if (gNext >= gArgs.size()) {
    *isNull = 1;
    return nullptr;
  }
  const std::size_t i = gNext++;
  *isNull = gNulls[i];
  return gNulls[i] ? nullptr : const_cast<char16_t*>(gArgs[i].c_str());
}
STANDIN_API void ot_set_return_val(ob_this*, const OT_DATA_NODE* r) {
  gResult = *r;
  gHasResult = true;
}
STANDIN_API OT_DATA_NODE* rtReturnValGet(ob_this*) { return nullptr; }
// Each event as "name(arguments)" on a line: longs as numbers, texts as
// their length and first characters.
STANDIN_API std::uint32_t rtRoutineExecByName(ob_this*, const char16_t* name, RT_CALL_TARGET target,
                                              OT_DATA_NODE* args, std::uint32_t count, std::uint32_t kind,
                                              std::uint32_t check) {
  std::u16string line = name;
  line += u"(";
  std::u16string firstText;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i) line += u",";
    const std::string n = args[i].type == OT_LONG
                              ? std::to_string(static_cast<std::int32_t>(args[i].value))
                              : std::string();
    if (args[i].type == OT_STRING) {
      const std::u16string t(reinterpret_cast<const char16_t*>(args[i].value));
      // Keeps the first text that is not empty, for the callback.
      if (firstText.empty()) firstText = t;
      const std::string len = std::to_string(t.size());
      // The length is that of the whole text, so 20 characters give "#20:" and the first 12.
      line += u"#" + std::u16string(len.begin(), len.end()) + u":" + t.substr(0, 12);
    } else {
      line += std::u16string(n.begin(), n.end());
    }
  }
  line += u")";
  if (target.classHandle != 0 || target.mode != 0 || target.callerContext != 1 || kind != 1 || check != 0)
    line += u"!";
  gEvents += line + u"\n";
  // Called after the line is stored, so a callback that reads standin_events already finds this
  // event.
  if (gOnEvent) gOnEvent(name, firstText.c_str());
  return 1;
}
