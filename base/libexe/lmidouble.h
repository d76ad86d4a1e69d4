#pragma once
// For tests: a stand-in for the virtual machine's library-list exports and
// the script compiler library, in a shared library of its own (kvlmidouble)
// that the tests link and name through the platform's library doubles
// ("kvvm", "kvcmp120"). It records its calls in one process-wide record.
#include <cstdint>

extern "C" {

struct LmiDoubleState {
  // ob_get_liblist and ob_free_memory.
  std::int32_t liblistCalls;
  std::int32_t freeCalls;
  std::int32_t listsOut;  // lists handed out and not given back
  std::int32_t pathCount;
  char16_t paths[8][260];  // the list that ob_get_liblist hands out
  void* lastSession;
  // cm_addResourcesToExe.
  std::int32_t addCalls;
  std::int32_t addResult;  // what it returns (0 fails)
  std::uint32_t growTo;    // when non-zero, the executable is made this long first
  std::int32_t lastKind;
  char16_t lastPath[260];
  std::uint32_t sizeSeen;  // the executable's size when it was called
  void* lastCompilerData;
  void* lastDescription;
  void* lastExtra;
  void* lastContext;
};

__attribute__((visibility("default"))) LmiDoubleState* lmidouble_state();
// Back to the start: no calls, an empty list, success without change.
__attribute__((visibility("default"))) void lmidouble_reset();

}  // extern "C"
