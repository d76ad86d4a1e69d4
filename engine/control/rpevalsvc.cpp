/*
 * Answers what report expressions ask while they are evaluated: script function lookups and calls,
 * page numbers and counts, heights, display text and host values. Script calls go through vm(), a
 * shared table of kvvm exports bound once per process; what FuncSearch returns is passed to
 * FuncCall and must end in DelFuncCallInfo. Page and PageCount ask the rich-text control first,
 * then use the page table while printing or previewing, and otherwise the row slots; Page also
 * limits its result by PageCount. rpInstallEvalServices hands the two service objects to the
 * engine.
 */
#include "engine/control/rpevalsvc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/contracts/calls.h"
#include "base/contracts/richtext.h"
#include "base/contracts/session.h"
#include "base/contracts/values.h"
#include "base/datetime/shtime.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/buildvariant.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rpprinter.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/util/rplayout.h"
#include "platform/dl/dl.h"
#include "platform/ole/ole.h"
#include "platform/user/user.h"

// node_of and FuncCall cast between the two record types without converting anything. This checks
// only the size, so the order and meaning of the fields must be kept alike by hand.
static_assert(sizeof(RPScriptNode) == sizeof(OT_DATA_NODE), "the engine reads the machine's value records as its own");

namespace {

// ---------------------------------------------------------------- the virtual machine

// kvvm loads the engine, so while a report evaluates a script function the
// machine is in the process: its exports are bound by name on first use,
// all or none (tried again while kvvm is not there).
struct VmCalls {
  OB_FUNCCALL_INFO* (*search)(ob_this*, const char16_t*, const std::uint16_t*, std::uint32_t, std::uint16_t*,
                              std::int32_t*);
  void (*release)(ob_this*, OB_FUNCCALL_INFO*);
  OT_DATA_NODE* (*call)(ob_this*, const OT_FUNC_DESCRIPTOR*, void* const*);
  void* (*valuePtr)(ob_this*, const OT_DATA_NODE*);
  double (*toDouble)(ob_this*, const OT_DATA_NODE*);
  SHDEC* (*toDecimal)(ob_this*, const OT_DATA_NODE*);
  void (*freeValue)(ob_this*, OT_DATA_NODE*);
};

// g_calls is written once, under the lock, and only then published through g_bound. Readers go
// through the pointer and never touch g_calls directly, so they can't see a half-filled table.
std::mutex g_bindLock;
std::atomic<const VmCalls*> g_bound{nullptr};
VmCalls g_calls{};

// False for a missing export, which ends the && chain in vm() and leaves the machine unbound.
template <typename F>
bool bind(kvp::HMODULE vm, const char* name, F* out) {
  *out = reinterpret_cast<F>(kvp::dl::get_proc_address(vm, name));
  return *out != nullptr;
}

// Null means there is no machine to call, and each caller must handle that. A failure isn't
// remembered: the next call looks for the module again, while a success is kept for good.
const VmCalls* vm() {
  if constexpr (kvengine::kSecondBuild) return nullptr;
  if (const VmCalls* done = g_bound.load(std::memory_order_acquire)) return done;
  std::lock_guard<std::mutex> hold(g_bindLock);
  // Another thread may have finished binding while this one waited. Relaxed order is enough here
  // because the store was made under the same lock.
  if (const VmCalls* done = g_bound.load(std::memory_order_relaxed)) return done;
  const kvp::HMODULE m = kvp::dl::loaded_module(u"kvvm.dll");
  if (!m) return nullptr;
  // The exports are gathered in a local table first, so a failed lookup leaves g_calls untouched.
  VmCalls c{};
  if (!(bind(m, "ob_func_search", &c.search) && bind(m, "ob_del_funccall_info", &c.release) &&
        bind(m, "ot_func_call", &c.call) && bind(m, "ot_get_valptr", &c.valuePtr) &&
        bind(m, "ot_get_double_value", &c.toDouble) && bind(m, "ot_get_dec_value", &c.toDecimal) &&
        bind(m, "ot_free_val_ptr", &c.freeValue)))
    return nullptr;
  g_calls = c;
  // Pairs with the acquire load above: a thread that sees the pointer also sees the filled table.
  g_bound.store(&g_calls, std::memory_order_release);
  return &g_calls;
}

// What a search hands the evaluator: the machine's record and the call
// description it runs the function from.
struct FoundFunction {
  // Kept for as long as the description built from it is in use, since DelFuncCallInfo needs it
  // for the machine's release call.
  OB_FUNCCALL_INFO* info;
  OT_FUNC_DESCRIPTOR call;
};

OT_DATA_NODE* node_of(RPScriptNode* n) { return reinterpret_cast<OT_DATA_NODE*>(n); }

// ---------------------------------------------------------------- pages

bool printing_or_preview(const RPInstance* r) {
  return (r->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW)) != 0;
}

// Null unless the table has at least one record. lastIndex is an index, not a count, so 0 means
// one record; record_of relies on this when it reads pages[0].
const RPPageLayout* page_table(RPInstance* r) {
  const RPPageLayout* t = rpInstanceServices().PageLayout(r);
  return t && t->pages && t->lastIndex >= 0 ? t : nullptr;
}

// The record that holds a row: the last one starting at or before it.
const RPPageRecord* record_of(const RPPageLayout* t, std::int32_t row) {
  // Records must be in ascending order of firstRow, as the walk stops at the first one beyond the
  // row. With first rows 0, 10 and 25, row 12 gives the second record. A row before the first
  // record still gets the first.
  const RPPageRecord* found = &t->pages[0];
  for (std::int32_t i = 1; i <= t->lastIndex; ++i) {
    if (t->pages[i].firstRow > row) break;
    found = &t->pages[i];
  }
  return found;
}

// The row's page since the last page-count reset, from the page table. Its
// records count the pages down the report: the panels printed across a
// page share that page's number.
std::int32_t printed_page(RPInstance* r, const RPPageLayout* t, std::int32_t row) {
  const RPPageRecord* p = record_of(t, row < 0 ? 0 : row);
  std::int32_t within = 0;
  // The slot's page counts from 1 over the whole report, so taking off 1 and the record's
  // pagesBefore gives a 0-based page within the record. Slot page 7 with pagesBefore 4 gives 2;
  // with pagesSinceReset 1 the result is 1 + 2 + 1 = 4.
  if (const RPRowSlot* slot = rpRowSlotAt(r, row)) within = slot->page - 1 - p->pagesBefore;
  // A slot with no page yet would give a negative offset, which becomes the record's first page.
  // The inner max keeps the upper bound at 0 or more, as std::clamp needs a valid range.
  within = std::clamp(within, 0, std::max(p->pageCount, 1) - 1);
  return p->pagesSinceReset + within + 1;
}

// On screen: the row's recorded page, else its position over the page
// height.
std::int32_t screen_page(RPInstance* r, std::int32_t row) {
  const RPRowSlot* slot = rpRowSlotAt(r, row);
  if (!slot) return 1;
  if (const std::int32_t recorded = rpRowSlotPage(slot); recorded > 0) return recorded;
  const std::int32_t height = rpDataAreaHeight(r);
  // A top of 2500 over a height of 1000 gives page 3. Without a usable height everything is on
  // page 1.
  return height > 0 ? slot->top / height + 1 : 1;
}

// A rich-text report's pages are the rich-text control's: while it prints,
// the page it prints among the pages of its job; otherwise the control's
// current page and page count (RTCM_GETPAGENO, RTCM_GETPAGECOUNT). False for
// another report, or one whose window holds no control.
bool rich_text_pages(RPInstance* r, std::int32_t* page, std::int32_t* count) {
  // The outputs are written only when the result is true, so callers can fall through to their own
  // calculation on false.
  if (!r->IsProcessing(RP_STYLE_RICHTEXT)) return false;
  auto* window = static_cast<kvp::HWND>(r->window);
  if (!window || !kvp::usr::is_window(window)) return false;
  // The control's record: property "RTC", a movable block holding its address.
  auto block = static_cast<kvp::HGLOBAL>(kvp::usr::get_prop(window, u"RTC"));
  const RTCInstance* control = nullptr;
  // Only the address is copied out, and the block is unlocked before the control is used; the
  // control itself isn't owned here.
  if (void* p = block ? kvp::gmem::global_lock(block) : nullptr) {
    std::memcpy(&control, p, sizeof control);
    kvp::gmem::global_unlock(block);
  }
  if (!control) return false;
  // Whichever source is used, the count is raised to at least 1 before the page is limited by it,
  // so the range 1 to count is never empty.
  if (control->printing) {
    *page = control->printPage;
    *count = control->printPageCount;
  } else {
    *page = static_cast<std::int32_t>(kvp::usr::send_message(window, 3055, 0, 0));
    *count = static_cast<std::int32_t>(kvp::usr::send_message(window, 3010, 0, 0));
  }
  *count = std::max(*count, 1);
  *page = std::clamp(*page, 1, *count);
  return true;
}

// Walks the whole chain of levels that start or end at a row: one resetting level is enough, and a
// null chain gives false.
bool resets_count(const RPGroupLevel* l) {
  for (; l; l = l->next) {
    if (l->definition && l->definition->resetPageCount) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- script functions

void* RPReportEvalServices::FuncSearch(ob_this* session, const char16_t* name, const std::int16_t* types,
                                       std::int32_t count, std::int16_t* returnType, std::int32_t* status) {
  const VmCalls* v = vm();
  // Without a machine or a session the base class decides.
  if (!v || !session) return RPEvalServices::FuncSearch(session, name, types, count, returnType, status);
  std::uint16_t returns = 0;
  *status = 1;
  OB_FUNCCALL_INFO* info = v->search(session, name, reinterpret_cast<const std::uint16_t*>(types),
                                     static_cast<std::uint32_t>(count < 0 ? 0 : count), &returns, status);
  // Written even when no function is found; the caller may pass null for it, but not for status.
  if (returnType) *returnType = static_cast<std::int16_t>(returns);
  if (!info) return nullptr;
  // The caller owns this record and must give it back through DelFuncCallInfo.
  auto* found = new FoundFunction{info, {info->argCount, info->argTypes, info->vtableId, info->groupId, info->classWord}};
  return found;
}

RPScriptNode* RPReportEvalServices::FuncCall(ob_this* session, void* callInfo, void* const* values) {
  const VmCalls* v = vm();
  if (!v || !callInfo) return nullptr;
  // The cast takes callInfo for a FoundFunction, so only a pointer made by FuncSearch above may be
  // passed.
  return reinterpret_cast<RPScriptNode*>(v->call(session, &static_cast<FoundFunction*>(callInfo)->call, values));
}

const void* RPReportEvalServices::GetValPtr(ob_this* session, RPScriptNode* node) {
  const VmCalls* v = vm();
  return v ? v->valuePtr(session, node_of(node)) : RPEvalServices::GetValPtr(session, node);
}

double RPReportEvalServices::GetDouble(ob_this* session, RPScriptNode* node) {
  const VmCalls* v = vm();
  return v ? v->toDouble(session, node_of(node)) : RPEvalServices::GetDouble(session, node);
}

const SHDEC* RPReportEvalServices::GetDecimal(ob_this* session, RPScriptNode* node) {
  const VmCalls* v = vm();
  // Unlike the pointer and double readers, this gives null rather than asking the base class when
  // there is no machine.
  return v ? v->toDecimal(session, node_of(node)) : nullptr;
}

void RPReportEvalServices::FreeValPtr(ob_this* session, RPScriptNode* node) {
  if (const VmCalls* v = vm()) v->freeValue(session, node_of(node));
}

void RPReportEvalServices::DelFuncCallInfo(ob_this* session, void* callInfo) {
  auto* found = static_cast<FoundFunction*>(callInfo);
  if (!found) return;
  // The machine's record goes back before the delete, because its address is read from found. The
  // wrapper is freed even if the machine can't be reached.
  if (const VmCalls* v = vm()) v->release(session, found->info);
  delete found;
}

RPHostFunctionCallback RPReportEvalServices::HostCallback(RPInstance* r, void** host) {
  if (!r || !r->report) return nullptr;
  RPHostCallback callback = r->report->GetHostCallback2();
  if (!callback) return nullptr;
  // Set only when a callback exists; on a null result the caller's host value is unchanged.
  if (host) *host = r->report->GetHostValue();
  // The second slot holds the host's function callback under the slot's
  // common type; it goes back to its own type through a generic pointer.
  return reinterpret_cast<RPHostFunctionCallback>(reinterpret_cast<void (*)()>(callback));
}

// The same constant makes vm() return null, so a build that answers true here never binds the
// machine.
bool RPReportEvalServices::UsesHostCallback() const { return kvengine::kSecondBuild; }

std::int32_t RPReportExprServices::FindFunction(ob_this* session, const char16_t* name,
                                                const std::int16_t* argumentTypes, std::int32_t count,
                                                std::int16_t* returnType) {
  const VmCalls* v = vm();
  if (!v || !session) return RPExprServices::FindFunction(session, name, argumentTypes, count, returnType);
  std::uint16_t returns = 0;
  std::int32_t status = 1;
  OB_FUNCCALL_INFO* info = v->search(session, name, reinterpret_cast<const std::uint16_t*>(argumentTypes),
                                     static_cast<std::uint32_t>(count < 0 ? 0 : count), &returns, &status);
  // Only the status and return type are wanted, so the record is released at once and nothing is
  // left for the caller to free.
  if (info) v->release(session, info);
  // A status of 0 is passed on only when a record was really found.
  if (status == 0 && !info) status = 1;
  if (returnType) *returnType = static_cast<std::int16_t>(returns);
  return status;
}

// ---------------------------------------------------------------- the instance

bool RPReportEvalServices::PrintDateTime(RPInstance* r, SHTime* out) {
  return r && rpPrintJobStart(r, out);
}

char16_t* RPReportEvalServices::Describe(RPInstance* r, const char16_t* request) {
  if (!r || !request || !r->report) return nullptr;
  return Get_Describe(r, request);
}

char16_t* RPReportEvalServices::LookupDisplay(RPInstance* r, std::int32_t row, std::int16_t column) {
  // A null report instance gives a null table, so the test below returns before r is used.
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !r->report || !t->IsValidColumn(column)) return nullptr;
  // Both display paths cut the text at 512 characters.
  char16_t buffer[513] = {};
  RPGob* object = r->report->FindGob(t->columns[column].object);
  // A drop-down column shows its list's text for the value; other columns, and those with no
  // object found, use the column's format.
  if (object && (rpInstanceServices().EditStyleFlags(object) & RP_EDIT_STYLE_MASK) == RP_EDIT_DDRP)
    r->report->GetDropDownDisplayText(buffer, row, object, 1);
  else
    r->report->FormatColumnValue(buffer, row, column);
  // The buffer ends with this call, so the text is copied into the report's own storage and pool.
  return kvstg_strdup(r->storage, buffer, r->pool);
}

std::int32_t RPReportEvalServices::Page(RPInstance* r, std::int32_t row, bool absolute) {
  if (!r) return 1;
  std::int32_t richPage = 1, richCount = 1;
  if (rich_text_pages(r, &richPage, &richCount)) return richPage;
  std::int32_t page = 1;
  const RPPageLayout* t = page_table(r);
  const bool printed = printing_or_preview(r);
  if (printed) {
    // While printing or previewing without a page table the page stays 1.
    if (t) page = printed_page(r, t, row);
  } else {
    page = screen_page(r, row);
  }
  const std::int32_t count = PageCount(r, row);
  // Keeps the page within the count for the same row, so "page 4 of 3" can't appear.
  page = std::clamp(page, 1, std::max(count, 1));
  if (!absolute || row < 0 || row >= rpPrimaryRowCount(r)) return page;
  // The pages of the groups before the one whose count the row's page
  // restarted.
  std::int32_t start = row;
  // Goes back from the row itself to the nearest one where a resetting group starts, or to row 0
  // if there is none.
  while (start > 0) {
    const RPGroupBreak* gb = rpRowGroupBreak(rpRowSlotAt(r, start));
    if (gb && resets_count(gb->starting)) break;
    --start;
  }
  // The page is relative to the reset, so the recorded page of the starting row is added, less the
  // one both count. Page 2 of a group starting on page 5 is 2 + 5 - 1 = 6.
  std::int32_t first = 1;
  if (const RPRowSlot* slot = rpRowSlotAt(r, start)) first = std::max(rpRowSlotPage(slot), 1);
  return page + first - 1;
}

std::int32_t RPReportEvalServices::PageCount(RPInstance* r, std::int32_t row) {
  if (!r) return 1;
  std::int32_t richPage = 1, richCount = 1;
  if (rich_text_pages(r, &richPage, &richCount)) return richCount;
  const std::int32_t rows = rpPrimaryRowCount(r);
  const bool printed = printing_or_preview(r);
  const RPPageLayout* t = page_table(r);
  // The row whose page ends the count: the end of the group that restarts
  // the count, else the last row.
  std::int32_t last = rows - 1;
  const RPGroupLevel* outer = rpGroupLevel(r, 0);
  // Rows are searched only when the outermost group restarts the count; otherwise the count runs
  // to the last row. A negative row searches from the first.
  if (rows > 0 && outer && outer->definition && outer->definition->resetPageCount) {
    for (std::int32_t i = std::max(row, 0); i < rows; ++i) {
      const RPGroupBreak* gb = rpRowGroupBreak(rpRowSlotAt(r, i));
      if (gb && resets_count(gb->ending)) {
        last = i;
        break;
      }
    }
  }
  if (printed) {
    if (!t) return 1;
    // With no rows last is -1, so there is no row to look up and the table's final record is used.
    if (last < 0) {
      const RPPageRecord& end = t->pages[t->lastIndex];
      return end.pagesSinceReset + end.pageCount + 1;
    }
    const RPPageRecord* p = record_of(t, last);
    // Equals the highest number printed_page can give in this record: pagesSinceReset 3 and
    // pageCount 2 make 5.
    return std::max(p->pagesSinceReset + p->pageCount, 1);
  }
  if (last < 0) return 1;
  return std::max(screen_page(r, last), 1);
}

std::int32_t RPReportEvalServices::PageAcross(RPInstance* r, bool count) {
  if (!r) return 1;
  RPInstance* own = r;
  // A nested report has no pages across of its own: the width, scroll position and print panel are
  // those of the enclosing report, if there is one.
  if (rpInstanceServices().IsNestedReport(r)) {
    if (RPInstance* enclosing = rpInstanceServices().EnclosingOf(r)) own = enclosing;
  }
  const bool preview = (own->stateFlags & RP_STATE_PRINT_PREVIEW) != 0;
  const bool printing = (own->stateFlags & RP_STATE_PRINTING) != 0;
  const std::int32_t width = rpUnitsToPixelsX(own, own->reportWidth);
  const std::int32_t usable = rpUsableClientWidth(own);
  // Rounds up, so a partly filled page counts: width 2500 over 1000 usable pixels is 3499 / 1000 =
  // 3.
  const std::int32_t pages = usable > 0 && own->processing != 2 ? (width + usable - 1) / usable : 1;
  if (count) return (preview || printing) ? std::max(pages, 1) : 1;
  // printPanel counts from 0. When both state flags are set, preview takes precedence and the
  // scroll position decides.
  if (printing && !preview) return own->printPanel + 1;
  // Scrolled 1200 pixels over pages of 1000 gives page 2.
  if (preview && pages > 1 && own->view.scrollX > 0 && usable > 0) return own->view.scrollX / usable + 1;
  return 1;
}

std::int32_t RPReportEvalServices::FontHeight(RPInstance* r, RPObjectDef* object) {
  if (!r || !object) return -1;
  RPFontRecord* font = nullptr;
  // The kind decides which definition the object is cast to, so a new kind with a font needs its
  // own case; the rest give -1, as does a missing font.
  switch (object->kind) {
    case RP_GOB_COLUMN: font = static_cast<RPColumnDef*>(object)->font; break;
    case RP_GOB_COMPUTE: font = static_cast<RPComputeDef*>(object)->font; break;
    case RP_GOB_TEXT: font = static_cast<RPTextDef*>(object)->font; break;
    default: return -1;
  }
  if (!font) return -1;
  // A positive height is in report units, a negative one in points.
  const std::int32_t height = rpEngineServices().EvalLong(r, font->values[RP_FONT_HEIGHT]);
  if (height >= 0) return rpUnitsToPixelsY(r, height);
  // Adding 36, half of 72, rounds to the nearest pixel: -11 points at 96 dpi is (1056 + 36) / 72 =
  // 15. The 64-bit product can't overflow for large heights.
  return static_cast<std::int32_t>((-static_cast<std::int64_t>(height) * r->dpiY + 36) / 72);
}

std::int32_t RPReportEvalServices::RowHeight(RPInstance* r, std::int32_t row) {
  const RPRowSlot* slot = r ? rpRowSlotAt(r, row) : nullptr;
  if (!slot) return -1;
  // A row with its own height keeps it in spare, which is returned as it stands; the slot's height
  // below is in pixels and has to be converted.
  if (slot->state & RP_ROW_OWN_HEIGHT) return slot->spare;
  // A detail band of a fixed height: the band's height (the evaluator's).
  if (!r->detail || !r->detail->heightAutosize) return -1;
  return rpPixelsToUnitsY(r, slot->height);
}

void* RPReportEvalServices::ClassCursor(RPInstance* r) {
  if (!r || !r->window) return nullptr;
  // The cursor belongs to the window class, so the caller must not destroy it.
  return reinterpret_cast<void*>(kvp::usr::get_class_long_ptr(static_cast<kvp::HWND>(r->window), kvp::GCLP_HCURSOR));
}

bool RPReportEvalServices::WebContextValue(RPInstance* r, const char16_t* name, std::u16string* value) {
  if (!r || !r->report || !name) return false;
  char16_t buffer[1024] = {};
  if (!r->report->GetWebContextValue(name, buffer, 1024)) return false;
  // Ends the text inside the buffer even if all 1024 characters were filled. On the failures
  // above, value keeps what it held.
  buffer[1023] = 0;
  *value = buffer;
  return true;
}

namespace {
// Static objects, because the engine is given their addresses and uses them after
// rpInstallEvalServices has returned.
RPReportEvalServices g_evalServices;
RPReportExprServices g_exprServices;
}  // namespace

void rpInstallEvalServices() {
  rpSetEvalServices(&g_evalServices);
  rpSetExprServices(&g_exprServices);
}
