// The rich-text control's library state, its instance record from WM_CREATE
// to WM_DESTROY, and its window procedure.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/heap/kvheap.h"
#include "base/install/install.h"
#include "base/memory/kvstg.h"
#include "base/files/osfile.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/menu/menu.h"
#include "platform/user/scroll.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/profile/profile.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "richtext/component/txtext.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinstance.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;
using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;
namespace usr = kvp::usr;

namespace {

constexpr const char16_t* kClassName = u"KVRICHTEXT";
constexpr const char16_t* kRecordProp = u"RTC";

RTCLibraryState g_state;

}  // namespace

RTCLibraryState& rtc_state() { return g_state; }

std::u16string rtc_string(std::uint32_t id) {
  char16_t buffer[256] = {};
  res::load_string(g_state.moduleHandle, id, buffer, 256);
  return buffer;
}

// ------------------------------------------------------------ library state

namespace {
void host_of(HWND control, CKVTxTextCtl** host, std::int32_t** inPlace) {
  RTCInstance* r = rtc_instance(control);
  *host = r ? r->textHost : nullptr;
  *inPlace = r ? &r->inPlaceEditor : nullptr;
}
}  // namespace

void RTC_LibraryAttach(HMODULE module) {
  CKVTxTextCtl::SetHostLookup(&host_of);
  usr::WindowClass wc{};
  wc.style = kvp::CS_DBLCLKS | kvp::CS_GLOBALCLASS;
  wc.proc = &RTC_WndProc;
  wc.windowExtra = 8;
  wc.instance = module;
  wc.cursor = gdi::load_cursor(nullptr, reinterpret_cast<const char16_t*>(kvp::IDC_ARROW));
  wc.background = gdi::get_stock_object(kvp::LTGRAY_BRUSH);
  wc.className = kClassName;
  usr::register_class(wc);
  g_state.moduleHandle = module;
  // the engine when its file is there: a load that finds no file fails
  g_state.engineModule = dl::load_library(u"kvpane.dll");
  {
    if (g_state.engineModule) {
      using Ext = kvrp::IKV_RP_ExternalFunctions* (*)();
      using Sem = kvrp::IKV_RP_SemanticFunctions* (*)();
      if (auto f = reinterpret_cast<Ext>(dl::get_proc_address(g_state.engineModule, "CreateExternalFunctions")))
        g_state.externalFunctions = f();
      if (auto f = reinterpret_cast<Sem>(dl::get_proc_address(g_state.engineModule, "CreateSemanticFunctions")))
        g_state.semanticFunctions = f();
    }
  }
}

void RTC_LibraryDetach() {
  usr::unregister_class(kClassName, g_state.moduleHandle);
  if (g_state.engineModule) {
    if (g_state.externalFunctions) g_state.externalFunctions->vtbl->Destroy(g_state.externalFunctions);
    if (g_state.semanticFunctions) g_state.semanticFunctions->vtbl->Destroy(g_state.semanticFunctions);
    g_state.externalFunctions = nullptr;
    g_state.semanticFunctions = nullptr;
    dl::free_library(g_state.engineModule);
    g_state.engineModule = nullptr;
  }
}

// ------------------------------------------------------------------ record

RTCInstance* rtc_instance(HWND control) {
  if (!control) return nullptr;
  auto block = static_cast<HGLOBAL>(usr::get_prop(control, kRecordProp));
  if (!block) return nullptr;
  RTCInstance* record = nullptr;
  if (void* p = global_lock(block)) {
    std::memcpy(&record, p, sizeof record);
    global_unlock(block);
  }
  return record;
}

RTCInstance* rtc_ready(HWND control) {
  RTCInstance* r = rtc_instance(control);
  return r && r->textHost ? r : nullptr;
}

char16_t* rtc_pool_copy(RTCInstance* r, const char16_t* text) {
  if (!text) return nullptr;
  const std::size_t n = std::char_traits<char16_t>::length(text);
  auto* out = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((n + 1) * 2), r->pool));
  if (out) std::memcpy(out, text, (n + 1) * 2);
  return out;
}

namespace {

// Colours of the creation block and of the properties: the system colour
// codes with the high bit map onto the system's colours.
std::uint32_t convert_color(std::uint32_t c) {
  if (c & 0x80000000u) return gdi::get_sys_color(static_cast<std::int32_t>(c & 0xFF)) & 0xFFFFFF;
  return c & 0xFFFFFF;
}

template <typename Host>
Host* make_host(Host* host, gdi::Rect rect, HWND parent, std::uint32_t style, std::uint32_t exStyle, bool nonStatic) {
  if (!host) return nullptr;
  const bool ok = nonStatic ? host->CreateNonStatic(rect, parent, style, exStyle) : host->Create(rect, parent, style, exStyle);
  return ok ? host : nullptr;
}

template <typename T, typename... A>
T* heap_new(A... args) {
  void* p = KvHeap_malloc(sizeof(T));
  return p ? new (p) T(args...) : nullptr;
}
template <typename T>
void heap_delete(T* p) {
  if (!p) return;
  p->~T();
  KvHeap_free(p);
}

}  // namespace

std::int32_t RTC_CreateInstance(HWND control, const RPRichTextOptions* o) {
  // Without a creation block the control starts from an empty one of its
  // own, into which the settings it takes from elsewhere are written back.
  RPRichTextOptions none{};
  if (!o) o = &none;
  auto* options = const_cast<RPRichTextOptions*>(o);
  kvstg_context* storage = kvstg_begin(0);
  if (!storage) return -1;
  kvstg_pool* pool = kvstg_new_pool(storage);
  auto* r = pool ? static_cast<RTCInstance*>(kvstg_alc(storage, sizeof(RTCInstance), pool)) : nullptr;
  if (!r) {
    kvstg_end(storage);
    return -1;
  }
  std::memset(r, 0, sizeof *r);
  HGLOBAL block = global_alloc(GMEM_MOVEABLE, sizeof(void*));
  if (!block) return -1;
  std::memcpy(global_lock(block), &r, sizeof r);
  global_unlock(block);
  usr::set_prop(control, kRecordProp, block);

  r->hinstWindow = reinterpret_cast<HINSTANCE>(usr::get_window_long_ptr(control, kvp::GWLP_HINSTANCE));
  r->hinstLibrary = g_state.moduleHandle;
  r->storage = storage;
  r->pool = pool;
  r->computeList = o->computeList;
  r->columnList = o->columnList;
  r->painterContext = o->painterContext;
  r->rowpaneBound = o->rowpaneBound;
  r->option30 = o->option30;
  r->retrieved = 0;
  r->wndProc = &RTC_WndProc;
  r->scratch = static_cast<char16_t*>(kvstg_alc(storage, 2048, pool));
  if (r->scratch && r->painterContext) RTC_BindFormatLibrary(r);
  r->findDialogState = kvstg_alc(storage, sizeof(RTCFindState), pool);
  r->fieldTable = rtc_if_new_table(r);
  if (!r->scratch || !r->findDialogState || !r->fieldTable) return -1;
  std::memset(r->scratch, 0, 2048);
  std::memset(r->findDialogState, 0, sizeof(RTCFindState));
  static_cast<RTCFindState*>(r->findDialogState)->control = control;

  // measure: 1000 thousandths of an inch, 2540 of a centimetre
  if (o->measure != 2540 && o->measure != 1000 && o->measure != 2541)
    options->measure = profile::get_profile_int(u"intl", u"iMeasure", 1) == 1 ? 1000 : 2540;
  if (o->documentName) r->printSetup.documentName = rtc_pool_copy(r, o->documentName);
  r->printSetup.marginLeft = o->marginLeft;
  r->printSetup.marginRight = o->marginRight;
  r->printSetup.marginTop = o->marginTop;
  r->printSetup.marginBottom = o->marginBottom;
  rtc_print_init_spec(r);
  if (o->paperSize == 0) options->paperSize = r->printSetup.paperSize;
  else r->printSetup.paperSize = static_cast<std::int16_t>(o->paperSize);
  if (o->orientation == 0) options->orientation = r->printSetup.orientation;
  else r->printSetup.orientation = static_cast<std::int16_t>(o->orientation);

  r->headerFooter = o->headerFooter;
  r->showButtonBar = o->showButtonBar;
  r->inPlaceEditor = o->inPlaceEditor;
  r->hiddenEditor = o->hiddenEditor;
  r->showRuler = o->showRuler;
  r->showStatusBar = o->showStatusBar;

  // the hosted windows: button bar, ruler, status bar, text
  const gdi::Rect empty{0, 0, 0, 0};
  if (r->inPlaceEditor) {
    r->buttonBarHost = make_host(heap_new<CKVTxButtonBarCtl>(), empty, usr::get_parent(control),
                                 kvp::WS_POPUP | kvp::WS_CAPTION | kvp::WS_CLIPCHILDREN, kvp::WS_EX_TOOLWINDOW, true);
    if (!r->buttonBarHost) return -1;
    const std::uint32_t style = static_cast<std::uint32_t>(usr::get_window_long(r->buttonBarHost->m_hWnd, kvp::GWL_STYLE));
    if (style & kvp::WS_VISIBLE) usr::show_window(r->buttonBarHost->m_hWnd, kvp::SW_HIDE);
  } else if (!r->hiddenEditor) {
    r->buttonBarHost = make_host(heap_new<CKVTxButtonBarCtl>(), empty, control, kvp::WS_CHILD | kvp::WS_VISIBLE, 0, false);
    if (!r->buttonBarHost) return -1;
  }
  if (r->buttonBarHost) r->hwndButtonBar = reinterpret_cast<HWND>(static_cast<std::intptr_t>(r->buttonBarHost->GethWnd()));
  if (!r->inPlaceEditor && !r->hiddenEditor) {
    r->rulerHost = make_host(heap_new<CKVTxRulerCtl>(), empty, control, kvp::WS_CHILD | kvp::WS_VISIBLE, 0, false);
    if (!r->rulerHost) return -1;
    r->hwndRuler = reinterpret_cast<HWND>(static_cast<std::intptr_t>(r->rulerHost->GethWnd()));
    r->rulerHost->SetScaleUnits(options->measure == 1000 ? 2 : 1);
    r->statusBarHost = make_host(heap_new<CKVTxStatusBarCtl>(), empty, control, kvp::WS_CHILD | kvp::WS_VISIBLE, 0, false);
    if (!r->statusBarHost) return -1;
    r->hwndStatusBar = reinterpret_cast<HWND>(static_cast<std::intptr_t>(r->statusBarHost->GethWnd()));
  }
  CKVTxTextCtl* text = make_host(heap_new<CKVTxTextCtl>(), empty, control, kvp::WS_CHILD | kvp::WS_VISIBLE, 0, false);
  if (!text) return -1;
  r->hwndText = reinterpret_cast<HWND>(static_cast<std::intptr_t>(text->GethWnd()));
  text->SetEventWindow(control);
  r->textHost = text;

  // the bars
  auto show = [&](auto* host, std::int32_t on) -> std::int32_t {
    if (!host) return 0;
    if (!r->inPlaceEditor || static_cast<CKVAxTxContainer*>(host) != r->buttonBarHost) usr::show_window(host->m_hWnd, on ? kvp::SW_SHOW : kvp::SW_HIDE);
    return on ? host->GethWnd() : 0;
  };
  text->SetRulerHandle(show(r->rulerHost, r->showRuler));
  text->SetButtonBarHandle(r->inPlaceEditor ? (r->buttonBarHost ? r->buttonBarHost->GethWnd() : 0) : show(r->buttonBarHost, r->showButtonBar));
  text->SetStatusBarHandle(show(r->statusBarHost, r->showStatusBar));

  text->SetBorderStyle(0);
  if (o->headerFooter || o->marginLeft || o->marginTop || o->marginRight || o->marginBottom) {
    text->SetViewMode(2);
    if (o->headerFooter) {
      text->SetHeaderFooter(5);
      text->SetHeaderFooterStyle(0);
    }
  } else {
    text->SetViewMode(0);
  }
  text->SetMeasureUnit(options->measure == 1000 ? 2 : 1);
  rtc_set_margins(control, r->printSetup.marginLeft, r->printSetup.marginRight, r->printSetup.marginTop,
                  r->printSetup.marginBottom);
  RTC_SetPaperSize(control, options->paperSize, options->orientation);

  text->SetHideSelection(0);
  text->SetFormatSelection(0);
  text->SetFontName(u"Tahoma");
  text->SetFontSize(10);
  if (!r->hiddenEditor && !r->inPlaceEditor && r->statusBarHost) {
    r->statusBarHost->SetFontName(u"Tahoma");
    r->statusBarHost->SetFontSize(8.0);
  }
  text->SetFormatSelection(1);

  r->hScrollBar = o->hScrollBar;
  r->vScrollBar = o->vScrollBar;
  rtc_layout(control, r);
  r->hMenu = usr::load_menu(g_state.moduleHandle, reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(300)));
  if (r->hMenu) r->hPopupMenu = usr::get_sub_menu(static_cast<HMENU>(r->hMenu), 0);

  r->backColor = convert_color(o->backColor);
  options->backColor = r->backColor;
  text->SetBackColor(static_cast<std::int32_t>(r->backColor));
  r->pointerName = rtc_pool_copy(r, o->pointerName ? o->pointerName : u"ARROW!");

  text->SetLoadSaveAttribute(16, 1);
  text->SetLoadSaveAttribute(15, 1);
  text->SetLoadSaveAttribute(38, 1);
  if (o->documentFile && *o->documentFile) RTC_InsertDocument(control, o->documentFile, 1, 3);
  if (o->headerFooter) {
    if (o->headerRtf && *o->headerRtf) RTC_PasteRTF(control, o->headerRtf, 1, 1);
    if (o->footerRtf && *o->footerRtf) RTC_PasteRTF(control, o->footerRtf, 2, 1);
  }
  if (o->bodyRtf && *o->bodyRtf) RTC_PasteRTF(control, o->bodyRtf, 0, 1);

  r->popMenu = o->popMenu;
  r->displayOnly = o->displayOnly;
  text->SetEditMode(o->displayOnly ? 1 : 0);
  r->inputFieldBackColor = convert_color(o->inputFieldBackColor);
  options->inputFieldBackColor = r->inputFieldBackColor;
  text->SetInputFieldBackColor(r->inputFieldBackColor);
  text->SetInputFieldNamesVisible(o->inputFieldNamesVisible != 0);
  text->SetInputFieldsVisible(o->inputFieldsVisible != 0);
  text->SetWordWrapMode(o->wordWrap ? 1 : 0);
  text->SetControlChars(o->controlCharsVisible ? 1 : 0);

  if (r->hwndText) usr::send_message(r->hwndText, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
  text->SetLockWindowUpdate(0);
  text->Refresh();
  text->SetAllowUndo(0);
  text->SetAllowUndo(1);
  text->SetSelLength(0);
  text->SetScrollPosX(0);
  if (!r->hiddenEditor && !r->inPlaceEditor) {
    if (text->m_hWnd) usr::set_focus(text->m_hWnd);
  } else if (r->hwndText) {
    usr::send_message(r->hwndText, 1169, 2, 2);
  }
  if (r->hiddenEditor) text->SetBackStyle(0);
  text->SetModified(o->modified != 0);
  return 0;
}

void rtc_destroy_instance(HWND control, RTCInstance* r) {
  if (r->hMenu) usr::destroy_menu(static_cast<HMENU>(r->hMenu));
  if (r->hbrBack) gdi::delete_object(r->hbrBack);
  if (auto block = static_cast<HGLOBAL>(usr::remove_prop(control, kRecordProp))) global_free(block);
  if (r->textHost) {
    if (r->textHost->IsPreviewShown()) r->textHost->ClosePreview();
    if (r->hwndText) usr::destroy_window(r->hwndText);
    heap_delete(r->textHost);
    r->textHost = nullptr;
  }
  const auto drop = [](auto*& host, HWND window) {
    if (window) usr::destroy_window(window);
    heap_delete(host);
    host = nullptr;
  };
  drop(r->buttonBarHost, r->hwndButtonBar);
  drop(r->rulerHost, r->hwndRuler);
  drop(r->statusBarHost, r->hwndStatusBar);
  if (r->hFormatLib) dl::free_library(r->hFormatLib);
  if (r->hHelpLib) dl::free_library(r->hHelpLib);
  kvstg_context* storage = r->storage;
  kvstg_pool* pool = r->pool;
  std::memset(r, 0, sizeof *r);
  kvstg_free_pool(storage, pool);
  kvstg_end(storage);
}
