// Inside the report painter the control works on the painter's report
// through the format-dialog library kvrpp120 and shows help through
// kvsys120; both are bound by name when the control is made.
#include "platform/dl/dl.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;

namespace {

constexpr const char* kFormatNames[] = {
    "KRP_RTE_SetNeedSave", "KRP_RTE_GeneralInit", "KRP_RTE_GeneralUpdate", "KRP_RTE_PrintSpecInit",
    "KRP_RTE_PrintSpecUpdate", "KRP_RTE_PtrGet", "KRP_RTE_PtrUpdate", "KRP_RTE_GetColumnAttributes",
    "KRP_RTE_GetColumnWidth", "KRP_RTE_GetComputeExpression", "KRP_RTE_GetComputeAttributes",
    "KRP_RTE_GetComputeWidth", "KRP_RTE_VerifyComputeName", "KRP_RTE_VerifyExpr", "KRP_RTE_ModifyExpr",
    "KRP_RTE_ModifyCompute", "KRP_RTE_ModifyColumn", "KRP_RTE_DeleteCompute", "KRP_RTE_AddCompute",
    "KRP_RTE_ValidationPropSheet", "KRP_RTE_FormatPropSheet", "KRP_RTE_BackColorUpdate",
    "KRP_RTE_IFBackColorUpdate", "KRP_RTE_RedoView",
};
static_assert(std::size(kFormatNames) == KRP_REDO_VIEW);

}  // namespace

std::int32_t RTC_BindFormatLibrary(RTCInstance* r) {
  // a library that is not there is not loaded: its entries stay null
  r->hFormatLib = dl::load_library(u"kvrpp120.dll");
  if (!r->hFormatLib) return -1;
  r->hHelpLib = dl::load_library(u"kvsys120.dll");
  if (!r->hHelpLib) return -1;
  r->formatFns[KV_HELP_FOR_DIALOG] = dl::get_proc_address(r->hHelpLib, "KV_HelpForDialogEx");
  for (int k = 0; k < KRP_REDO_VIEW; ++k) r->formatFns[k + 1] = dl::get_proc_address(r->hFormatLib, kFormatNames[k]);
  r->formatFnsTail = dl::get_proc_address(r->hFormatLib, "KRP_RTE_UpdateHeaderFooter");
  return 0;
}

void* rtc_painter_report(const RTCInstance* r) {
  return r->painterContext ? static_cast<const RTCPainterContext*>(r->painterContext)->report : nullptr;
}

void rtc_painter_call(RTCInstance* r, RTCFormatFn fn) {
  if (auto f = reinterpret_cast<std::int32_t (*)(void*)>(r->painterContext ? r->formatFns[fn] : nullptr))
    f(rtc_painter_report(r));
}

void rtc_painter_call(RTCInstance* r, RTCFormatFn fn, const char16_t* name) {
  if (auto f = reinterpret_cast<std::int32_t (*)(void*, const char16_t*)>(r->painterContext ? r->formatFns[fn] : nullptr))
    f(rtc_painter_report(r), name);
}
