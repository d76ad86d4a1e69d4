// A recording stand-in of the report painter's format-dialog library and of
// its help library, for the control's painter tests: each function notes
// its call with its text arguments; the log is read and cleared through
// two entries of its own.
#include <cstdint>
#include <set>
#include <string>

// C linkage keeps the names unmangled and the attribute exports them, so they can be found by name
// at run time.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
// One log for the whole library. Clearing it leaves g_computes as it is, so names added by one
// test remain known while the library stays loaded.
std::string g_log;
// "taken" is refused from the start, which lets a test meet a name clash without adding a compute
// first.
std::set<std::string> g_computes = {"taken"};

// A null pointer gives an empty string. Each unit above 127 becomes one question mark, so a
// surrogate pair shows as two.
std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
  return out;
}
// Two calls in a row read "SetNeedSave;RedoView;", so tests can compare both the calls and their
// order.
void note(const std::string& call) { g_log += call + ";"; }
}  // namespace

// The pointer leads into the log itself and holds only until the next note or clear, so callers
// copy the text.
FAKE_API const char* RtcFakePainterLog() { return g_log.c_str(); }
FAKE_API void RtcFakePainterClear() { g_log.clear(); }

FAKE_API std::int32_t KV_HelpForDialogEx(std::int32_t context, std::int32_t topic) {
  note("Help(" + std::to_string(context) + "," + std::to_string(topic) + ")");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_SetNeedSave(void*) {
  note("SetNeedSave");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_RedoView(void*) {
  note("RedoView");
  return 1;
}
// Only logged: the name stays in g_computes and is still reported as taken afterwards.
FAKE_API std::int32_t KRP_RTE_DeleteCompute(void*, const char16_t* name) {
  note("DeleteCompute(" + narrow(name) + ")");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_UpdateHeaderFooter(void*, std::int32_t on) {
  note("UpdateHeaderFooter(" + std::to_string(on) + ")");
  return 1;
}
// Answers 1 for a free name and 0 for a known one. It writes no log entry, so the number of checks
// does not affect a test's expected text.
FAKE_API std::int32_t KRP_RTE_VerifyComputeName(void*, const char16_t* name) {
  return g_computes.count(narrow(name)) ? 0 : 1;
}
// Accepts whatever expression it is given; only the show argument reaches the log.
FAKE_API std::int16_t KRP_RTE_VerifyExpr(void*, void*, std::int32_t show) {
  note("VerifyExpr(" + std::to_string(show) + ")");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_AddCompute(void*, const char16_t* name, const char16_t* expression, std::uint16_t attributes,
                                         std::uint16_t, std::int16_t type) {
  // Remembering the name makes a later KRP_RTE_VerifyComputeName answer 0 for it.
  g_computes.insert(narrow(name));
  note("AddCompute(" + narrow(name) + "," + narrow(expression) + "," + std::to_string(attributes) + "," +
       std::to_string(type) + ")");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_ModifyCompute(void*, const char16_t* name, const char16_t* expression, std::uint16_t,
                                            std::uint16_t, std::int16_t) {
  note("ModifyCompute(" + narrow(name) + "," + narrow(expression) + ")");
  return 1;
}
// The painter's report as the General page sees it: word wrap and the ruler
// on, centimetres, everything else off.
FAKE_API void KRP_RTE_GeneralInit(void*, std::int32_t* wordWrap, std::int32_t* popup, std::int32_t* headerFooter,
                                  std::int32_t* names, std::int32_t* visible, std::int32_t* controlChars,
                                  std::int32_t* frames, std::int32_t*, std::int32_t*, std::int32_t* ruler,
                                  std::int32_t* status, std::int32_t* tool, std::int32_t* displayOnly,
                                  std::int16_t* unit, std::int32_t* fieldBack, std::int32_t* back) {
  *wordWrap = 1, *popup = 0, *headerFooter = 1, *names = 0, *visible = 1, *controlChars = 0, *frames = 0;
  *ruler = 1, *status = 0, *tool = 0, *displayOnly = 0, *unit = 2540, *fieldBack = 0xFFFFFF, *back = 0xFFFFFF;
  // The two unnamed outputs are not written and keep the values the caller put there.
  note("GeneralInit");
}
FAKE_API void KRP_RTE_GeneralUpdate(void*, std::int32_t wordWrap, std::int32_t popup, std::int32_t headerFooter,
                                    std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t ruler, std::int32_t, std::int32_t, std::int32_t, std::uint16_t unit,
                                    std::int32_t, std::int32_t) {
  // Five of the values are logged. The settings of KRP_RTE_GeneralInit handed back unchanged read
  // "GeneralUpdate(1,0,1,1,2540)".
  note("GeneralUpdate(" + std::to_string(wordWrap) + "," + std::to_string(popup) + "," + std::to_string(headerFooter) +
       "," + std::to_string(ruler) + "," + std::to_string(unit) + ")");
}
FAKE_API void KRP_RTE_PrintSpecInit(void*, char16_t* name, std::int32_t* left, std::int32_t* right, std::int32_t* top,
                                    std::int32_t* bottom, std::int16_t* orientation, std::int16_t* size,
                                    std::int16_t* source, std::int16_t* prompt) {
  const char16_t text[] = u"Painted";
  for (int k = 0; text[k]; ++k) name[k] = text[k];
  *left = *right = *top = *bottom = 2540;
  *orientation = 2, *size = 0, *source = 0, *prompt = 1;
  note("PrintSpecInit");
}
FAKE_API void KRP_RTE_PrintSpecUpdate(void*, const char16_t* name, std::int32_t left, std::int32_t, std::int32_t,
                                      std::int32_t, std::uint16_t orientation, std::uint16_t, std::uint16_t,
                                      std::uint16_t prompt) {
  // Of the four margins only the left one is logged. The values of KRP_RTE_PrintSpecInit handed
  // back unchanged read "PrintSpecUpdate(Painted,2540,2,1)".
  note("PrintSpecUpdate(" + narrow(name) + "," + std::to_string(left) + "," + std::to_string(orientation) + "," +
       std::to_string(prompt) + ")");
}
FAKE_API const char16_t* KRP_RTE_PtrGet(void*) { return u"hourglass!"; }

// The library's Format and Validation pages stand in as kvshared's pointer
// page, found in the process at run time.
#include <dlfcn.h>

#include "base/controls/propsheet/propsheet.h"
#include "base/render/pages/pages.h"

namespace {
// Static because the page's lParam points here and is used after fill_page has returned. Slot 0
// serves the Format page and slot 1 the Validation page; each fill resets its slot.
KVPointerSheetData g_pageData[2];
std::int32_t fill_page(PROPSHEETPAGEW* page, int which) {
  // Searching the whole process avoids a link-time dependency on the library that holds the page.
  // If either symbol is absent the result is 0 and the caller's page stays untouched.
  auto proc = reinterpret_cast<kvp::DLGPROC>(dlsym(RTLD_DEFAULT, "KV_PointerSheetProc"));
  auto instance = reinterpret_cast<kvp::HMODULE (*)()>(dlsym(RTLD_DEFAULT, "shGetInstance"));
  if (!proc || !instance) return 0;
  *page = PROPSHEETPAGEW{};
  page->dwSize = sizeof *page;
  page->hInstance = instance();
  // A small number in place of a pointer is a resource id, looked up in the module given as
  // hInstance.
  page->pszTemplate = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(166));
  page->pfnDlgProc = proc;
  g_pageData[which] = KVPointerSheetData{};
  // The first letter, F or V, lets a test tell which of the two pages it is looking at.
  g_pageData[which].name[0] = which ? u'V' : u'F';
  page->lParam = reinterpret_cast<kvp::LPARAM>(&g_pageData[which]);
  return 1;
}
}  // namespace

FAKE_API std::int32_t KRP_RTE_FormatPropSheet(void*, const char16_t* name, PROPSHEETPAGEW* page, std::int32_t kind) {
  // Noted before the page is filled, so the log shows the request even when 0 is returned.
  note("FormatPropSheet(" + narrow(name) + "," + std::to_string(kind) + ")");
  return fill_page(page, 0);
}
FAKE_API std::int32_t KRP_RTE_ValidationPropSheet(void*, const char16_t* name, PROPSHEETPAGEW* page) {
  note("ValidationPropSheet(" + narrow(name) + ")");
  return fill_page(page, 1);
}
// Fixed answers. Passed back unchanged for a column named note, this and the width below are
// logged in decimal as "ModifyColumn(note,37,300)".
FAKE_API std::uint16_t KRP_RTE_GetColumnAttributes(void*, const char16_t*) { return 0x25; }
FAKE_API std::uint16_t KRP_RTE_GetColumnWidth(void*, const char16_t*) { return 300; }
FAKE_API std::int32_t KRP_RTE_ModifyColumn(void*, const char16_t* name, std::uint16_t attributes, std::uint16_t width) {
  note("ModifyColumn(" + narrow(name) + "," + std::to_string(attributes) + "," + std::to_string(width) + ")");
  return 1;
}
