// kvrichtext is assembled from its modules. Loading the library registers
// the window class "KVRICHTEXT" and binds the engine's interface objects;
// unloading it undoes both. The host objects and the buffers that cross the
// library's edge come from the shared heap explicitly; the plain allocation
// operators stay the C++ run time's, since the standard library's own code
// outside this library allocates and frees the same strings.
#include "platform/kernel/kernel.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcinstance.h"

namespace {
struct LibraryEntry {
  LibraryEntry() { RTC_LibraryAttach(kvp::kernel::module_of(reinterpret_cast<const void*>(&RTC_WndProc))); }
  ~LibraryEntry() { RTC_LibraryDetach(); }
} gEntry;
}  // namespace

// The old library exit: nothing to do.
RTC_API std::int32_t WEP(std::int32_t) { return 1; }
