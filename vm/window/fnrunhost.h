#pragma once
// Runtime contexts for hosts: modules that embed the runtime without running
// an executable ask for a session with its type definitions, library list
// and default application (the full form also with the window layer and the
// application object), and give it back on the thread that made it.
#include <cstdint>

#include "vm/export.h"

struct ob_this;
struct kvstg_context;

extern "C" {

// The full runtime: the session, or null with *ok = 0. A null application
// name means "__kv_default_application"; a sharing runtime lends its trace
// context and system type group (and becomes the parent).
KVVM_API ob_this* FN_RuntimeCreate(void* instance, const char16_t* application, const char16_t* const* libraries,
                                   std::uint32_t libraryCount, kvstg_context* storage, std::int32_t machineCode,
                                   ob_this* sharing, std::int32_t* ok);
// Tears a runtime down (the application object goes with the session, no
// Close event) and makes the parent the thread's current task again: 1.
KVVM_API std::int32_t FN_RuntimeDestroy(ob_this* session);
// The same without window layer and application object (mode 3).
KVVM_API ob_this* FN_RuntimeCreateMinimum(void* instance, const char16_t* application,
                                          const char16_t* const* libraries, std::uint32_t libraryCount,
                                          kvstg_context* storage, std::int32_t machineCode, ob_this* sharing,
                                          std::int32_t* ok);
KVVM_API std::int32_t FN_RuntimeDestroyMinimum(ob_this* session);

}  // extern "C"

namespace kvvm::fn {

constexpr const char16_t* kDefaultApplication = u"__kv_default_application";

// What a runtime's creation asks of the object manager beyond the session
// itself, as one table; the defaults call the object manager.
struct HostSeams {
  // The library that holds the system type group "_typedef.grp".
  const char16_t* (*system_library)();
  std::int32_t (*open_typedef)(ob_this* session, const char16_t* library);
  std::int32_t (*share_typedef)(ob_this* session, ob_this* source);
  void (*unshare_typedef)(ob_this* session);
  // The application's group id (0xFFFF when there is none), its class
  // handle (0 when none) after it became the default application.
  std::uint16_t (*application_group)(ob_this* session, const char16_t* name);
  std::uint32_t (*application_class)(ob_this* session, std::uint16_t group, const char16_t* name);
  std::int32_t (*link)(ob_this* session, std::uint16_t group);
};

const HostSeams& default_host_seams();
const HostSeams& host_seams();
const HostSeams* install_host_seams(const HostSeams* table);  // null restores the defaults

}  // namespace kvvm::fn
