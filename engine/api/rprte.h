#pragma once
// The callbacks of the rich-text presentation: exported by name, and the
// same functions stand at positions 151 to 178 of the semantic-functions
// table, through which the rich-text control calls them. The instance
// callbacks answer 0 (result 0) without a report; the chain callbacks
// (152, 154, 155, 162, 163) work on the object chain alone.
#include <cstdint>

#include "base/contracts/rpinterfaces.h"

using kvrp::IKV_RP_ExternalFunctions;
using kvrp::IKV_RP_ExternalFunctionsVtbl;
using kvrp::IKV_RP_SemanticFunctions;
using kvrp::IKV_RP_SemanticFunctionsVtbl;
#include "engine/export.h"

KVPANE_EXTERN_C std::int32_t rprte_check_tblcol_compute(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int16_t column, std::intptr_t* result);  // 151
KVPANE_EXTERN_C std::int32_t rprte_check_gobcol_update(IKV_RP_SemanticFunctions* object, void* column, std::intptr_t* result);  // 152
KVPANE_EXTERN_C std::int32_t rprte_column(IKV_RP_SemanticFunctions* object, RPInstance* i, void* column, RPRteColumnInfo* info);  // 153
KVPANE_EXTERN_C std::int32_t rprte_column_name(IKV_RP_SemanticFunctions* object, void* first, std::int16_t column, std::intptr_t* result);  // 154
KVPANE_EXTERN_C std::int32_t rprte_column_updateable(IKV_RP_SemanticFunctions* object, void* first, std::int16_t column, std::intptr_t* result);  // 155
KVPANE_EXTERN_C std::int32_t rprte_compute(IKV_RP_SemanticFunctions* object, RPInstance* i, void* compute, RPRteComputeInfo* info);  // 156
KVPANE_EXTERN_C std::int32_t rprte_delete_row(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int32_t row, std::intptr_t* result);  // 157
KVPANE_EXTERN_C std::int32_t rprte_expr_compute(IKV_RP_SemanticFunctions* object, RPInstance* i, void* compute, std::int32_t row, std::int32_t pageFlag, std::intptr_t* result);  // 158
KVPANE_EXTERN_C std::int32_t rprte_format_column(IKV_RP_SemanticFunctions* object, RPInstance* i, const char16_t* format, std::int16_t column, std::int32_t row, std::int32_t* status, std::intptr_t* result);  // 159
KVPANE_EXTERN_C std::int32_t rprte_get_initial_value(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int16_t column, std::intptr_t* result);  // 160
KVPANE_EXTERN_C std::int32_t rprte_insert_row(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int32_t row, std::intptr_t* result);  // 161
KVPANE_EXTERN_C std::int32_t rprte_next_column(IKV_RP_SemanticFunctions* object, void* column, std::intptr_t* result);  // 162
KVPANE_EXTERN_C std::int32_t rprte_next_compute(IKV_RP_SemanticFunctions* object, void* compute, std::intptr_t* result);  // 163
KVPANE_EXTERN_C std::int32_t rprte_notify(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int32_t code, std::intptr_t* result);  // 164
KVPANE_EXTERN_C std::int32_t rprte_print_info(IKV_RP_SemanticFunctions* object, RPInstance* i, RTC_PrintSpec* info);  // 165
KVPANE_EXTERN_C std::int32_t rprte_printingmore_off(IKV_RP_SemanticFunctions* object, RPInstance* i);  // 166
KVPANE_EXTERN_C std::int32_t rprte_print_cleanup(IKV_RP_SemanticFunctions* object, RPInstance* i);  // 167
KVPANE_EXTERN_C std::int32_t rprte_print_info_set(IKV_RP_SemanticFunctions* object, RPInstance* i, const RTC_PrintSpec* info);  // 168
KVPANE_EXTERN_C std::int32_t rprte_print_info_set_margins(IKV_RP_SemanticFunctions* object, RPInstance* i, const std::int32_t* margins);  // 169
KVPANE_EXTERN_C std::int32_t rprte_print_preview_set(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int32_t flag);  // 170
KVPANE_EXTERN_C std::int32_t rprte_retrieve_as_required(IKV_RP_SemanticFunctions* object, RPInstance* i, std::intptr_t* result);  // 171
KVPANE_EXTERN_C std::int32_t rprte_retrieve_pending(IKV_RP_SemanticFunctions* object, RPInstance* i, std::intptr_t* result);  // 172
KVPANE_EXTERN_C std::int32_t rprte_set_notifyarg(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int32_t index, std::intptr_t value, std::intptr_t* result);  // 173
KVPANE_EXTERN_C std::int32_t rprte_set_notifyarg_rpo(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int32_t index, void* first, std::int16_t column, std::intptr_t* result);  // 174
KVPANE_EXTERN_C std::int32_t rprte_set_units(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int32_t units);  // 175
KVPANE_EXTERN_C std::int32_t rprte_terminate_check(IKV_RP_SemanticFunctions* object, RPInstance* i, void* save, std::intptr_t* result);  // 176
KVPANE_EXTERN_C std::int32_t rprte_terminate_save(IKV_RP_SemanticFunctions* object, RPInstance* i, void* save);  // 177
KVPANE_EXTERN_C std::int32_t rprte_update_inputfield(IKV_RP_SemanticFunctions* object, RPInstance* i, std::int32_t row, std::int16_t column, const char16_t* text, void* first, std::int32_t notify, std::int32_t clear, std::intptr_t* result);  // 178

// The guarded call of kvpane and kvrichtext: runs the handler with the
// data while the instance's recovery point is the caller's. 1 when the
// engine aborted to that point (the instance went during the call), else
// 0. rprte_terminate_check and rprte_terminate_save are its documented
// wrappers for a control that brackets each message itself.
using RPGuardedHandler = void (*)(void* data);
KVPANE_EXTERN_C std::int32_t rprte_run_guarded(RPInstance* instance, RPGuardedHandler handler, void* data);
