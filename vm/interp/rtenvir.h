#pragma once
// Run start and stop, messages and the error box, moving execution to a line.
#include <cstdint>
#include <string>

#include "vm/export.h"
#include "vm/objmgr/objapi.h"

extern "C" {

KVVM_API ob_this* rt_init(ob_this* s, kvstg_context* storage);
// Names the application's class (group id low half, class word high half)
// and object; the session holds a reference to the object while it is named.
KVVM_API void rt_set_class_handle(ob_this* s, std::uint32_t classHandle, void* applicationObject);
KVVM_API std::int32_t rt_start_run(ob_this* s);
KVVM_API std::int32_t rt_stop_run(ob_this* s);
KVVM_API char16_t* rt_load_message(ob_this* s, std::int32_t id, kvstg_pool* pool);
KVVM_API std::int32_t rt_error_message_box(const char16_t* text, const char16_t* title, std::int32_t systemModal);
KVVM_API std::int32_t rt_set_pcode_to_line(ob_this* s, std::uint32_t line);

}  // extern "C"

namespace kvvm::rt {

// The text of a message id of kvvm's string table, null when there is none.
const char16_t* message_text(std::int32_t id);
// The locale the machine is configured with (not the user's).
std::string system_locale_name();

}  // namespace kvvm::rt
