// The rich-text presentation callbacks. The rich-text control reaches
// them through positions 151 to 178 of the semantic-functions table.
#include "engine/api/rprte.h"

#include <cstring>

#include "base/memory/kvstg.h"
#include "engine/api/apiseams.h"
#include "engine/api/rpsemantic_impl.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/rplive.h"

namespace {

using namespace rpsem;
using I32 = std::int32_t;
using I16 = std::int16_t;
using S = IKV_RP_SemanticFunctions*;

// This tab sequence value marks a column that cannot take the focus. can_be_current turns it into
// a plain no, and rprte_check_gobcol_update and rprte_column_updateable both rest on that.
constexpr std::int16_t kNoTabStop = 32766;

// The instance callbacks: result 0 and 0 without a report.
template <typename F>
I32 with_report(RPInstance* i, Res* result, F&& call) {
  // The 0 or 1 returned tells whether the callback ran, not whether it succeeded. The callback
  // stores its own answer through put, which accepts a null result, so callers without one pass
  // nullptr.
  RPRowpane* r = report_of(i);
  if (!r) {
    put(result, 0);
    return 0;
  }
  call(r);
  return 1;
}

// Four bytes are compared, so the terminating zero after "krp" must match too. A null instance
// counts as untagged.
bool tagged(const RPInstance* i) { return i && std::memcmp(i->tag, "krp", 4) == 0; }

// The cast from void* adjusts nothing, so the control must hand back exactly the definition
// pointer it was given, not a pointer to some other base or member.
const RPObjectDef* as_object(const void* o) { return static_cast<const RPObjectDef*>(o); }
// The kind is tested before the cast because only a column definition has the column field. Other
// objects answer 0, so a search of the chain for column 0 stops at the first object that is not a
// column.
std::int16_t column_id(const RPObjectDef* d) {
  return d->kind == RP_GOB_COLUMN ? static_cast<const RPColumnDef*>(d)->column : 0;
}
bool can_be_current(const RPObjectDef* d) {
  return d->kind == RP_GOB_COLUMN && static_cast<const RPColumnDef*>(d)->tabSequence != kNoTabStop;
}
// The page-range-include code of the engine and the record's parity swap
// 1 and 2.
std::int16_t swap_parity(std::int16_t code) { return code == 1 ? 2 : code == 2 ? 1 : code; }

// Copies the text with its terminator into the instance's pool: five characters take (5 + 1) * 2 =
// 12 bytes. Null text and a failed allocation both give null, so the caller cannot tell them
// apart.
char16_t* pool_copy(RPInstance* i, const char16_t* text) {
  if (!text) return nullptr;
  std::size_t n = 0;
  while (text[n]) ++n;
  auto* copy = static_cast<char16_t*>(kvstg_alc(i->storage, static_cast<std::uint32_t>((n + 1) * sizeof(char16_t)), i->pool));
  if (copy) std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
  return copy;
}

}  // namespace

I32 rprte_check_tblcol_compute(S, RPInstance* i, I16 column, std::intptr_t* result) {
  // The engine's answer is narrowed to 0 or 1, and a negative code counts as no compute.
  return with_report(i, result, [&](RPRowpane*) { put(result, rpApiSeams().RteHasColumnCompute(i, column) > 0 ? 1 : 0); });
}

I32 rprte_check_gobcol_update(S, void* column, std::intptr_t* result) {
  put(result, column && can_be_current(as_object(column)) ? 1 : 0);
  return 1;
}

I32 rprte_column(S, RPInstance* i, void* column, RPRteColumnInfo* info) {
  return with_report(i, nullptr, [&](RPRowpane*) {
    // With a null column or info the call still answers 1 and leaves info as the caller filled it.
    if (info && column) rpApiSeams().RteColumnInfo(i, column, info);
  });
}

I32 rprte_column_name(S, void* first, I16 column, std::intptr_t* result) {
  const char16_t* name = nullptr;
  // The first match in chain order wins. The name returned is the definition's own pointer, not a
  // copy, and null when no object has the column.
  for (const RPObjectDef* d = as_object(first); d; d = d->next)
    if (column_id(d) == column) {
      name = d->name;
      break;
    }
  put(result, reinterpret_cast<std::intptr_t>(name));
  return 1;
}

I32 rprte_column_updateable(S, void* first, I16 column, std::intptr_t* result) {
  std::intptr_t answer = 0;
  // A column may stand in the chain more than once. One without a tab stop does not end the
  // search, so a later object for the same column can still give 1.
  for (const RPObjectDef* d = as_object(first); d; d = d->next)
    if (column_id(d) == column && can_be_current(d)) {
      answer = 1;
      break;
    }
  put(result, answer);
  return 1;
}

I32 rprte_compute(S, RPInstance* i, void* compute, RPRteComputeInfo* info) {
  return with_report(i, nullptr, [&](RPRowpane*) {
    if (info && compute) rpApiSeams().RteComputeInfo(i, compute, info);
  });
}

I32 rprte_delete_row(S, RPInstance* i, I32 row, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) {
    // The deletion's own answer: -1 for a row that is not there.
    put(result, rpApiSeams().RteDeleteRow(i, row));
  });
}

I32 rprte_expr_compute(S, RPInstance* i, void* compute, I32 row, I32 pageFlag, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) {
    // The engine's pointer travels as an integer in the result, and the control casts it back to
    // read it.
    put(result, reinterpret_cast<std::intptr_t>(rpApiSeams().RteExprCompute(i, compute, row, pageFlag)));
  });
}

I32 rprte_format_column(S, RPInstance* i, const char16_t* format, I16 column, I32 row, I32* status,
                        std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) {
    put(result, reinterpret_cast<std::intptr_t>(rpApiSeams().RteFormatColumn(i, format, column, row, status)));
  });
}

I32 rprte_get_initial_value(S, RPInstance* i, I16 column, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) {
    put(result, reinterpret_cast<std::intptr_t>(rpApiSeams().RteInitialValue(i, column)));
  });
}

I32 rprte_insert_row(S, RPInstance* i, I32 row, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) { put(result, rpApiSeams().RteInsertRow(i, row)); });
}

I32 rprte_next_column(S, void* column, std::intptr_t* result) {
  // Follows the chain link whatever the kind of the next object, so the caller must test the kind
  // itself. Null in gives null out, which ends a walk.
  put(result, reinterpret_cast<std::intptr_t>(column ? as_object(column)->next : nullptr));
  return 1;
}

// Computes and columns hang on the same chain, so one step serves both.
I32 rprte_next_compute(S self, void* compute, std::intptr_t* result) { return rprte_next_column(self, compute, result); }

I32 rprte_notify(S, RPInstance* i, I32 code, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane* r) {
    // The owner is notified only for a tagged instance. The code is cut to 16 bits on the way, so
    // values beyond that range do not arrive unchanged.
    put(result, tagged(i) ? rpApiSeams().NotifyOwner(r, static_cast<std::int16_t>(code)) : 0);
  });
}

I32 rprte_print_info(S, RPInstance* i, RTC_PrintSpec* info) {
  return with_report(i, nullptr, [&](RPRowpane*) {
    if (!info) return;
    info->pageRange = i->printPageRange;
    // The names are the instance's own pointers, not copies, so the control must not free or
    // change them.
    info->documentName = i->printDocumentName;
    info->printerName = i->printerName;
    info->port = nullptr;
    info->marginLeft = i->marginLeft;
    info->marginRight = i->marginRight;
    info->marginTop = i->marginTop;
    info->marginBottom = i->marginBottom;
    info->copies = i->printCopies;
    // The engine and the record number the two parities the other way round: an engine 1 reaches
    // the control as 2, and rprte_print_info_set turns that 2 back into 1.
    info->parity = swap_parity(i->printRangeInclude);
    info->paperSize = i->printPaperSize;
    info->paperSource = i->printPaperSource;
    info->orientation = i->printOrientation;
    // Option bits are reduced to 0 or 1, since the mask alone would give the bit's own value.
    info->collate = (i->optionFlags & RP_OPTION_PRINT_COLLATE) ? 1 : 0;
    info->callerJob = i->printingMore ? 1 : 0;
    info->prompt = (i->optionFlags & RP_OPTION_PRINT_PROMPT) ? 1 : 0;
    info->noProgress = (i->optionFlags & RP_OPTION_NOUSERPROMPT) ? 1 : 0;
  });
}

I32 rprte_printingmore_off(S, RPInstance* i) {
  return with_report(i, nullptr, [&](RPRowpane*) { i->printingMore = 0; });
}

I32 rprte_print_cleanup(S, RPInstance* i) {
  return with_report(i, nullptr, [&](RPRowpane* r) {
    // The paint objects go first, through the report itself, and then the engine's own print
    // cleanup runs for the instance.
    r->ReleasePaintObjects(1);
    rpApiSeams().RtePrintCleanup(i);
  });
}

I32 rprte_print_info_set(S, RPInstance* i, const RTC_PrintSpec* info) {
  return with_report(i, nullptr, [&](RPRowpane*) {
    if (!info) return;
    // Only part of the record is taken back: orientation, paper, parity, prompt and document name.
    // Copies, collation and printer stay as they were, and margins have their own callback.
    i->printOrientation = info->orientation;
    i->printPaperSize = info->paperSize;
    i->printPaperSource = info->paperSource;
    i->printRangeInclude = swap_parity(info->parity);
    if (info->prompt) i->optionFlags |= RP_OPTION_PRINT_PROMPT;
    else i->optionFlags &= ~RP_OPTION_PRINT_PROMPT;
    // The previous name stays in the pool until the instance ends.
    i->printDocumentName = pool_copy(i, info->documentName);
  });
}

I32 rprte_print_info_set_margins(S, RPInstance* i, const I32* margins) {
  return with_report(i, nullptr, [&](RPRowpane*) {
    if (!margins) return;
    // The array holds four values in the order left, right, top, bottom.
    i->marginLeft = margins[0];
    i->marginRight = margins[1];
    i->marginTop = margins[2];
    i->marginBottom = margins[3];
  });
}

I32 rprte_print_preview_set(S, RPInstance* i, I32 flag) {
  return with_report(i, nullptr, [&](RPRowpane*) {
    if (flag) i->stateFlags |= RP_STATE_PRINT_PREVIEW;
    else i->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  });
}

I32 rprte_retrieve_as_required(S, RPInstance* i, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) {
    put(result, i->dataTable && (i->dataTable->flags & RP_TABLE_RETRIEVE_ASNEEDED) ? 1 : 0);
  });
}

I32 rprte_retrieve_pending(S, RPInstance* i, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) { put(result, rpApiSeams().RteRetrievePending(i) > 0 ? 1 : 0); });
}

// The rich-text control uses index 0; an index outside the area stores
// nothing.
I32 rprte_set_notifyarg(S, RPInstance* i, I32 index, std::intptr_t value, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) {
    if (!tagged(i)) return put(result, 0);
    // The bound comes from the array itself, so it follows a change of its size. The result is 1
    // even when the index is outside and nothing was stored.
    if (index >= 0 && index < static_cast<I32>(sizeof i->notifyArgs / sizeof i->notifyArgs[0]))
      i->notifyArgs[index] = value;
    put(result, 1);
  });
}

I32 rprte_set_notifyarg_rpo(S, RPInstance* i, I32 index, void* first, I16 column, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) {
    if (!tagged(i)) return put(result, 0);
    // A null first object skips the engine call but still answers 1.
    if (first) rpApiSeams().RteSetNotifyArgObject(i, index, first, column);
    put(result, 1);
  });
}

I32 rprte_set_units(S, RPInstance* i, I32 units) {
  // Only 1000 selects unit code 2. Any other number, 0 and negatives included, gives 3.
  return with_report(i, nullptr, [&](RPRowpane*) { i->units = units == 1000 ? 2 : 3; });
}

// The recovery point: an engine abort is an exception that the guarded
// call catches where it was armed; nothing crosses into the caller.
I32 rprte_run_guarded(RPInstance* i, RPGuardedHandler handler, void* data) {
  if (!i || !handler) return 0;
  // The wrapped handler returns 0, so a negative answer can come only from rpArmed and means that
  // the call was aborted. A null instance or handler gives 0 without running anything.
  return rpArmed(i, [&]() -> std::int32_t {
           handler(data);
           return 0;
         }) < 0
             ? 1
             : 0;
}

// The bracket of a control that arms each message itself: the instance's
// recovery record goes into the caller's save area and comes back at the
// end; result 1 when the instance is already gone (the control leaves the
// message at once).
I32 rprte_terminate_check(S, RPInstance* i, void* save, std::intptr_t* result) {
  // This test must come before with_report, which reads the instance's memory. For an instance
  // already freed that read would touch released storage, so only the pointer value is looked up
  // here.
  if (i && !rpLiveContains(i)) {
    put(result, 1);
    return 1;
  }
  return with_report(i, result, [&](RPRowpane*) {
    // The record is made on first use and zeroed, so the first save hands out defined bytes. The
    // caller's save area must hold 64 bytes, the size copied here and in rprte_terminate_save.
    if (!i->recoveryRecord) {
      i->recoveryRecord = kvstg_alc(i->storage, 64, i->pool);
      if (i->recoveryRecord) std::memset(i->recoveryRecord, 0, 64);
    }
    if (save && i->recoveryRecord) std::memcpy(save, i->recoveryRecord, 64);
    put(result, 0);
  });
}

I32 rprte_terminate_save(S, RPInstance* i, void* save) {
  return with_report(i, nullptr, [&](RPRowpane*) {
    // Without a record there is nothing to restore, for instance when no rprte_terminate_check ran
    // before or its allocation failed. The call still answers 1.
    if (save && i->recoveryRecord) std::memcpy(i->recoveryRecord, save, 64);
  });
}

I32 rprte_update_inputfield(S, RPInstance* i, I32 row, I16 column, const char16_t* text, void* first, I32 notify,
                            I32 clear, std::intptr_t* result) {
  return with_report(i, result, [&](RPRowpane*) {
    put(result, rpApiSeams().RteUpdateInputField(i, row, column, text, first, notify, clear));
  });
}
