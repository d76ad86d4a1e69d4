#include "engine/instance/rpinstance.h"

#include <clocale>
#include <cstring>

#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "engine/buildvariant.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rptaborder.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/instance/rpaccevents.h"
#include "engine/instance/rpctrlif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/types.h"
#include "platform/profile/profile.h"
#include "platform/ui/input.h"
#include "platform/user/dde.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;
using kvp::HINSTANCE;
using kvp::HMENU;
using kvp::HWND;
using kvp::LPARAM;
using kvp::LRESULT;
using kvp::WPARAM;

constexpr const char16_t* kRichTextClass = u"KVRICHTEXT120RP";
constexpr const char16_t* kControlProperty = u"Rowpane_Control_Property";
constexpr const char16_t* kPropName = u"rpprop";
constexpr std::uint32_t kRowpaneClassStyle = 0x400B;
constexpr std::uint32_t kListBoxClassStyle = 0x480B;
constexpr std::uint32_t kRichTextClassStyle = 0x4008;
constexpr std::uintptr_t kRefreshTimer = 1;

// Mode bits that completion clears.
constexpr std::uint32_t kModeClearedByInit = 0x100u | 0x2000u | 0x8000u | 0x2000000u;
constexpr std::uint32_t kOptionCompleted = 0x80u;
constexpr std::uint32_t kOptionModernSystem = 0x20u;
constexpr std::uint32_t kOptionRowsOwnNested = 0x2000000u;

RPModuleSettings g_module{nullptr, u'.', u',', 1, 1, 1, 0, 0, 0, 0, 0};

HWND hwnd(void* w) { return static_cast<HWND>(w); }

char16_t first_char_of(const char16_t* section, const char16_t* key, char16_t fallback) {
  char16_t buffer[11] = {};
  const char16_t text[2] = {fallback, 0};
  kvp::profile::get_profile_string(section, key, text, buffer, 10);
  return buffer[0] ? buffer[0] : fallback;
}

bool profile_flag(const char16_t* section, const char16_t* key, const char16_t* fallback) {
  char16_t buffer[64] = {};
  kvp::profile::get_profile_string(section, key, fallback, buffer, 64);
  auto equals = [&](const char* word) {
    std::size_t i = 0;
    for (; word[i]; ++i) {
      char16_t c = buffer[i];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if (c != static_cast<char16_t>(word[i])) return false;
    }
    return buffer[i] == 0;
  };
  return equals("YES") || equals("1") || equals("TRUE");
}

kvp::WNDPROC g_reportProc = nullptr;
KV_SEAM_REGISTER_ONE(g_reportWindowProcRegistration, "rpSetReportWindowProc", "reportWindowProc", g_reportProc == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

// The control window's procedure until the control window brings its own:
// it ties the window to its instance, completes the instance when the
// window is made and tears it down when the window goes.
LRESULT stand_in_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// The report windows' procedure: the control window's own once it is
// linked, else the stand-in.
LRESULT report_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return g_reportProc ? g_reportProc(window, message, wParam, lParam) : stand_in_proc(window, message, wParam, lParam);
}

// The rich-text presentation's window procedure and window maker, once the
// style brings them.
kvp::WNDPROC g_richTextProc = nullptr;
RPRichTextPresentationMaker g_richTextMaker = nullptr;
LRESULT rich_text_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return g_richTextProc ? g_richTextProc(window, message, wParam, lParam)
                        : stand_in_proc(window, message, wParam, lParam);
}

// The drop-down list and static windows' procedures once the control layer
// brings them.
kvp::WNDPROC g_listProc = nullptr;
kvp::WNDPROC g_staticProc = nullptr;
LRESULT list_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return g_listProc ? g_listProc(window, message, wParam, lParam) : stand_in_proc(window, message, wParam, lParam);
}
LRESULT static_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return g_staticProc ? g_staticProc(window, message, wParam, lParam)
                      : stand_in_proc(window, message, wParam, lParam);
}

void register_classes(void* module) {
  auto* instance = static_cast<HINSTANCE>(module);
  void* arrow = kvp::gdi::load_cursor(nullptr, reinterpret_cast<const char16_t*>(kvp::IDC_ARROW));
  void* window = reinterpret_cast<void*>(static_cast<std::intptr_t>(kvp::COLOR_WINDOW + 1));
  const struct {
    const char16_t* name;
    std::uint32_t style;
    std::int32_t extra;
    void* background;
  } classes[] = {
      {kvengine::kReportClass, kRowpaneClassStyle, 4, window},
      {kvengine::kListBoxClass, kListBoxClassStyle, 4, window},
      {kvengine::kStaticClass, kRowpaneClassStyle, 4, window},
      {kRichTextClass, kRichTextClassStyle, 8, kvp::gdi::get_stock_object(kvp::LTGRAY_BRUSH)},
  };
  for (const auto& c : classes) {
    usr::WindowClass wc{};
    wc.style = c.style;
    wc.proc = c.name == kvengine::kReportClass  ? report_proc
              : c.name == kvengine::kListBoxClass ? list_proc
              : c.name == kvengine::kStaticClass  ? static_proc
                                                  : rich_text_proc;
    // The extra bytes hold a pointer on this platform.
    wc.windowExtra = c.extra < static_cast<std::int32_t>(sizeof(void*)) ? static_cast<std::int32_t>(sizeof(void*))
                                                                       : c.extra;
    wc.instance = instance;
    wc.cursor = arrow;
    wc.background = c.background;
    wc.className = c.name;
    usr::register_class(wc);
  }
}

void unregister_classes(void* module) {
  auto* instance = static_cast<HINSTANCE>(module);
  for (const char16_t* name : {kvengine::kReportClass, kvengine::kListBoxClass, kvengine::kStaticClass, kRichTextClass})
    usr::unregister_class(name, instance);
}

void start_module(void* module) {
  register_classes(module);
  g_module.propAtom = static_cast<std::uint16_t>(usr::global_add_atom(kPropName) & 0xFFFF);
  g_module.module = module;
  g_module.decimalChar = first_char_of(u"intl", u"sDecimal", u'.');
  g_module.thousandChar = first_char_of(u"intl", u"sThousand", u',');
  g_module.dataStoreHWndBehavior = 1;
  const char16_t* ds = u"DataStore Behavior";
  g_module.htmlGenOnKeyPress = profile_flag(ds, u"HTMLGenOnKeyPress", u"YES");
  // The web output reads the flag only; thin borders are always on.
  (void)profile_flag(ds, u"HTMLThinBorder", u"FALSE");
  g_module.htmlThinBorder = 1;
  g_module.htmlEnhancedGrid = profile_flag(ds, u"HTMLEnhancedGrid", u"FALSE");
  g_module.htmlClipText = profile_flag(ds, u"HTMLClipText", u"FALSE");
  g_module.htmlDynamicEventHook = profile_flag(ds, u"HTMLDynamicEventHook", u"FALSE");
  g_module.rtlNoAlignment = profile_flag(u"Row Pane", u"RTL_NoAlignment", u"NO");
  if constexpr (kvengine::kSecondBuild) std::setlocale(LC_ALL, "");
}

// What completion does for both forms: the metrics of no device, the event
// masks, the separators, the timer and the mode bits; the record becomes live.
void complete(RPInstance* r) {
  r->optionFlags |= kOptionCompleted | kOptionModernSystem;
  r->charWidth = 16;
  r->charHeight = 10;
  r->dpiX = r->dpiX2 = r->dpiY = r->dpiY2 = 96;
  r->eventFlags[0] = r->eventFlags[1] = ~0u;
  r->decimalChar = first_char_of(u"intl", u"sDecimal", u'.');
  if (r->processing == RP_STYLE_LABEL && r->report) r->report->SetupRowVisibility();
  if ((r->optionFlags & kOptionRowsOwnNested) && !rpIsNestedInstance(r))
    r->stateFlags |= RP_STATE_PRINT_PREVIEW;
  if (r->style & RP_CSTYLE_CHILD) r->style |= RP_CSTYLE_ROWFOCUS;
  // The report object finishes: its name tables, tab stops and run-time state.
  if (r->report) r->report->Prepare();
  // The columns' value lists, then the column objects in tab order.
  if (RPDataTable* t = r->dataTable) {
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      RPColumnInfo& info = t->columns[c];
      if (!info.codeTable && info.values && *info.values) info.codeTable = rpBuildCodeTable(r, info.values);
    }
    // A rich-text presentation has no tab order and no editors of its own:
    // its fields keep their tab sequences, which tell the control which of
    // them take input.
    if (r->processing != RP_STYLE_RICHTEXT) rpPrepareColumns(r);
  }
  rpLiveAdd(r);
  if (r->chain386) {
    if (r->timerInterval == 0) r->timerInterval = 60000;
    if (r->window) {
      const std::uint32_t period = rpTimerPeriod(r->timerInterval);
      if (usr::set_timer(hwnd(r->window), kRefreshTimer, period, nullptr)) r->timerRunning = period;
    }
  }
  r->stateFlags &= ~kModeClearedByInit;
}

bool has_tag(const RPInstance* r) { return std::memcmp(r->tag, "krp", 4) == 0; }

LRESULT stand_in_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == kvp::WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lParam);
    auto* r = static_cast<RPInstance*>(cs->createParams);
    const std::u16string cls = usr::get_class_name(window);
    if (r && cls == std::u16string(kvengine::kReportClass) && has_tag(r)) {
      usr::set_window_long_ptr(window, 0, reinterpret_cast<std::intptr_t>(r));
      r->window = window;
      r->style = static_cast<std::uint32_t>(cs->style);
    }
  } else if (message == kvp::WM_CREATE) {
    auto* r = reinterpret_cast<RPInstance*>(usr::get_window_long_ptr(window, 0));
    if (r && r->window == window) {
      if (r->report) r->report->CreateExportObjects();
      if (r->dataTable && !r->dataTable->primaryBuffer) rpCreateTableBuffers(r, r->dataTable);
      complete(r);
    }
  } else if (message == kvp::WM_DESTROY) {
    auto* r = reinterpret_cast<RPInstance*>(usr::get_window_long_ptr(window, 0));
    if (rpLiveContains(r) && r->report) r->report->Destroy();
  }
  return usr::def_window_proc(window, message, wParam, lParam);
}

void* create_window(bool extended, std::uint32_t exStyle, const char16_t* name, std::uint32_t style, std::int32_t x,
                    std::int32_t y, std::int32_t width, std::int32_t height, void* parent, std::int32_t id,
                    RPInstance* r) {
  if (!r) return nullptr;
  if (r->processing == RP_STYLE_RICHTEXT)
    return g_richTextMaker ? g_richTextMaker(extended, exStyle, name, style, x, y, width, height, parent, id, r)
                           : nullptr;
  std::uint32_t windowStyle = style;
  if (style & RP_CSTYLE_HSCROLL) windowStyle |= kvp::WS_HSCROLL;
  if (style & RP_CSTYLE_RTL) {
    if (r->processing == 8 || r->processing == 9) {
      exStyle = (exStyle | kvp::WS_EX_LAYOUTRTL) & ~(kvp::WS_EX_RIGHT | kvp::WS_EX_RTLREADING | kvp::WS_EX_LEFTSCROLLBAR);
    } else {
      exStyle |= kvp::WS_EX_RIGHT | kvp::WS_EX_RTLREADING | kvp::WS_EX_LEFTSCROLLBAR;
    }
  }
  if ((style & RP_CSTYLE_DATASTORE) && g_module.dataStoreHWndBehavior == 0) {
    if (!extended) r->style = style;
    if (r->report) r->report->Init();
    return nullptr;
  }
  HWND w = usr::create_window(exStyle, kvengine::kReportClass, name,
                              windowStyle | kvp::WS_CLIPCHILDREN | kvp::WS_CLIPSIBLINGS, x, y, width, height,
                              hwnd(parent), reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                              static_cast<HINSTANCE>(g_module.module), r);
  if (!w) return nullptr;
  if (width != 0 && width != kvp::CW_USEDEFAULT && height != 0) {
    // A first layout at the final size.
    usr::move_window(w, x, y, width + 5, height, false);
    usr::move_window(w, x, y, width, height, true);
    usr::invalidate_rect(w, nullptr, true);
  }
  return w;
}

void free_buffers_and_report(RPInstance* r) {
  rpReleaseReportStorage(r);
  rpDestroyTableBuffers(r);
  delete r->report;
  r->report = nullptr;
}

}  // namespace

const RPModuleSettings& rpModule() { return g_module; }

void rpSetReportWindowProc(kvp::WNDPROC procedure) { g_reportProc = procedure; }

void rpSetRichTextWindow(kvp::WNDPROC procedure, RPRichTextPresentationMaker maker) {
  g_richTextProc = procedure;
  g_richTextMaker = maker;
}

namespace {
RPControlMaker g_controlMaker = nullptr;
KV_SEAM_REGISTER_ONE(g_controlMakerRegistration, "rpSetControlMaker", "controlMaker", g_controlMaker == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
}  // namespace
void rpSetControlMaker(RPControlMaker maker) { g_controlMaker = maker; }
IRPRowpaneCtrl* rpMakeControlObject() { return g_controlMaker ? g_controlMaker() : nullptr; }
void rpSetDropDownWindowProcs(kvp::WNDPROC list, kvp::WNDPROC staticPart) {
  g_listProc = list;
  g_staticProc = staticPart;
}

void rpCompleteInstance(RPInstance* r) {
  if (r) complete(r);
}

std::int32_t rpLibraryEntry(void* module, std::uint32_t reason) {
  if (reason == RP_MODULE_ATTACH) {
    start_module(module);
  } else if (reason == RP_MODULE_DETACH) {
    unregister_classes(module);
  }
  return 1;
}

std::int32_t WEP(std::int32_t code) {
  (void)code;
  return 1;
}

std::int32_t rpSetDataStoreHWndBehavior(std::int32_t value) {
  const std::int32_t previous = g_module.dataStoreHWndBehavior;
  g_module.dataStoreHWndBehavior = value;
  return previous;
}

void* rpCreateWindow(void* reserved, const char16_t* windowName, std::uint32_t style, std::int32_t x, std::int32_t y,
                     std::int32_t width, std::int32_t height, void* parent, std::int32_t id, void* reserved2,
                     RPInstance* instance) {
  (void)reserved;
  (void)reserved2;
  return create_window(false, 0, windowName, style, x, y, width, height, parent, id, instance);
}

void* rpCreateWindowEx(std::uint32_t exStyle, void* reserved, const char16_t* windowName, std::uint32_t style,
                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, void* parent,
                       std::int32_t id, void* reserved2, RPInstance* instance) {
  (void)reserved;
  (void)reserved2;
  return create_window(true, exStyle, windowName, style, x, y, width, height, parent, id, instance);
}

std::int32_t RPRowpane::Init() {
  RPInstance* r = instance;
  if (!r || !has_tag(r)) return 0;
  CreateExportObjects();
  r->ownerObject = 0;
  r->style |= RP_CSTYLE_DATASTORE;
  if (r->dataTable && !r->dataTable->primaryBuffer) rpCreateTableBuffers(r, r->dataTable);
  complete(r);
  return 1;
}

void RPRowpane::Destroy() {
  RPInstance* r = instance;
  if (!r || !rpLiveContains(r)) return;
  HWND window = hwnd(r->window);
  if (r->timerRunning && window) usr::kill_timer(window, kRefreshTimer);
  r->timerRunning = 0;
  if (r->dataTable) tblCancelRetrieve(r);
  // The OLE objects' controls go before the windows they draw into.
  if (r->oleFlags & RP_OLE_HAS_CONTROLS) DestroyOleControls(1);
  rpReleaseInkPictures(r);
  if (RPInstance* companion = r->companionInstance) {
    r->companionInstance = nullptr;
    if (companion->window && usr::is_window(hwnd(companion->window))) {
      usr::destroy_window(hwnd(companion->window));
    } else if (rpLiveContains(companion) && companion->report) {
      companion->report->Destroy();
    }
  }
  if (window && usr::is_window(window)) usr::set_window_long_ptr(window, 0, 0);
  if (r->focusKind == 2 && r->focusBitmap) kvp::gdi::delete_object(r->focusBitmap);
  r->focusBitmap = nullptr;
  r->tag[0] = 'x';
  if (window && (r->style & RP_CSTYLE_CHILD)) usr::remove_prop(window, kPropName);
  if (window && usr::is_window(window)) usr::remove_prop(window, kControlProperty);
  delete static_cast<IRPRowpaneCtrl*>(r->control);
  r->control = nullptr;
  rpLiveRemove(r);
  kvstg_context* storage = r->storage;
  free_buffers_and_report(r);
  // The record lives in its storage context: nothing of it is touched now.
  kvstg_end(storage);
}

std::int32_t rpFree(RPInstance* r) {
  if (!r) return 0;
  HWND window = hwnd(r->window);
  if (window && usr::is_window(window)) usr::remove_prop(window, kControlProperty);
  rpReleaseInkPictures(r);
  rpLiveRemove(r);
  kvstg_context* storage = r->storage;
  free_buffers_and_report(r);
  kvstg_end(storage);
  return 1;
}

// ---------------------------------------------------------------- notifications

std::int32_t RPRowpane::NotifyOwner(std::int16_t code) { return rpDeliverNotification(instance, code, true, nullptr); }

namespace {
RPAccessibilityEvents g_accessibilityEvents{};
constexpr RPAccessibilityEvents kNoAccessibilityEvents{};
KV_SEAM_REGISTER(g_accessibilityRegistration, "rpAccessibilityEvents", RP_ACCESSIBILITY_EVENTS,
                 g_accessibilityEvents, kNoAccessibilityEvents);
}  // namespace

RPAccessibilityEvents& rpAccessibilityEvents() {
  RPAccessibilityEvents& events = g_accessibilityEvents;
  return events;
}

void RPRowpane::NotifyItemFocusChanged(std::int32_t row, std::int32_t columnId, void* columnObject) {
  RPInstance* r = instance;
  if (auto moved = rpAccessibilityEvents().currentItemMoved; moved && r) moved(r);
  if (!rpEventWanted(r, 1, 20)) return;
  if (columnObject) {
    r->notifyArgs[2] = columnId;
    r->notifyArgs[1] = reinterpret_cast<std::intptr_t>(columnObject);
  } else {
    r->notifyArgs[1] = 0;
  }
  r->notifyArgs[0] = row + 1;
  NotifyOwner(1792);
}

std::int32_t RPRowpane::NotifyRowFocusChanging(std::int32_t currentRow, std::int32_t newRow) {
  RPInstance* r = instance;
  if (!rpEventWanted(r, 2, 22)) return 1;
  if (rpIsNestedInstance(r) && !(r->stateFlags & RP_STATE_QUERY_SWITCHING)) return 1;
  r->notifyArgs[0] = currentRow + 1;
  r->notifyArgs[1] = newRow + 1;
  return NotifyOwner(2050) == 0 ? 1 : 0;
}

namespace {

std::int32_t tree_event(RPRowpane* report, std::int16_t code, int bit, std::int32_t row, std::int32_t level) {
  RPInstance* r = report->instance;
  if (!rpEventWanted(r, 2, bit)) return 1;
  r->notifyArgs[0] = row;
  r->notifyArgs[1] = level;
  return report->NotifyOwner(code) == 0 ? 1 : 0;
}

}  // namespace

std::int32_t RPRowpane::NotifyTreeExpanding(std::int32_t row, std::int32_t level) {
  return tree_event(this, 3073, 20, row, level);
}
std::int32_t RPRowpane::NotifyTreeCollapsing(std::int32_t row, std::int32_t level) {
  return tree_event(this, 3074, 19, row, level);
}
std::int32_t RPRowpane::NotifyTreeNodeSelecting(std::int32_t row, std::int32_t level) {
  return tree_event(this, 3077, 16, row, level);
}
void RPRowpane::NotifyTreeExpanded(std::int32_t row, std::int32_t level) { tree_event(this, 3075, 18, row, level); }
void RPRowpane::NotifyTreeCollapsed(std::int32_t row, std::int32_t level) { tree_event(this, 3076, 17, row, level); }
void RPRowpane::NotifyTreeNodeSelected(std::int32_t row, std::int32_t level) {
  tree_event(this, 3078, 15, row, level);
}
