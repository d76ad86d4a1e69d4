#pragma once
// The script compiler, the separate library "kvcmp120.dll", bound by name on
// first use: one thin operation per entry point, which binds it (once per
// process; a failed bind is tried again next time) and passes the call on.
// A missing library or entry point raises run-time error 20514 or 20515 and
// the operation answers 0 without calling. Also the version check of a
// compiled entry and the conversion of old function sources.
#include <cstdint>

#include "vm/objmgr/objapi.h"

// The character source of the scanner: the next character, 0 at the end.
using ob_scn_source_fn = std::int32_t (*)(void* argument);

extern "C" {

KVVM_API std::int32_t ob_is_vers2_obj(ob_this* context, const char16_t* library, const char16_t* entry,
                                      std::int32_t* flag);
KVVM_API std::int32_t ob_convert_to_ver2_source(ob_this* context, const char16_t* library, const char16_t* entry);
KVVM_API std::intptr_t ob_cm_evaluate_expression(ob_this* context, std::intptr_t a, std::intptr_t b);
KVVM_API std::int32_t ob_bind_compiler_error(ob_this* context);

}  // extern "C"

namespace kvvm::ob {

// The other entry points, in the order of their arguments.
void ob_cm_compiler_error(ob_this* context, std::int32_t messageNumber, const char16_t* text);
void ob_cm_free_error_list(ob_this* context);
// The compiler context of the compile in progress, or the context's stored one.
void* ob_cm_get_curr_this(ob_this* context, std::intptr_t a, std::intptr_t b);
std::intptr_t ob_cm_group_compile(ob_this* context, std::intptr_t a, std::intptr_t b);
std::intptr_t ob_cm_src_block_compile(ob_this* context, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                                      std::intptr_t d, std::intptr_t e);
// Makes the scanner object and keeps it in the context.
void* ob_scn_init(ob_this* context);
std::int32_t ob_scn_source(ob_this* context, ob_scn_source_fn source);
std::intptr_t ob_cm_gen_exe_setup(ob_this* context, std::intptr_t a, std::intptr_t b);
std::intptr_t ob_cm_gen_group_code(ob_this* context, std::intptr_t a, std::intptr_t b, std::intptr_t c);
std::intptr_t ob_cm_gen_finish_up(ob_this* context, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                                  std::intptr_t d);

// The old layout of a function source rewritten with a prototype block;
// false when it has no type block or no global declaration after it.
bool ob_rewrite_function_source(const std::u16string& text, std::u16string* out);

// Forgets the process's bound entry points (tests).
void reset_compiler_bindings();

}  // namespace kvvm::ob
