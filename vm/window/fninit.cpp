// Start and stop of the window layer.
#include "vm/window/fninit.h"
#include "vm/window/fnhelper.h"

#include <atomic>

#include <cstring>
#include <string>

#include "base/install/install.h"
#include "base/memory/kvstg.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnaccess.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncallbind.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnhelpbar.h"
#include "vm/window/fnseams.h"

// The OLE layer's process-wide state (vm/ole), where it is linked.
extern "C" __attribute__((weak)) void KVROI_ProcessDetach(void);

namespace {

constexpr const char16_t* kAtomName = u"CTLDATA";
constexpr const char16_t* kTestApiKey = u"Software\\Halcyra\\Kyvanestrand\\12.0";

// The window procedures the classes are registered with forward to the
// seams, so that tests may record them.
kvp::LRESULT window_wnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // The seam is looked up for each message, so a procedure installed after the class was
  // registered still takes effect.
  return kvvm::fn::seams().window_proc(w, m, wp, lp);
}
kvp::LRESULT user_custom_wnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvvm::fn::seams().user_custom_proc(w, m, wp, lp);
}
kvp::LRESULT help_wnd(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvvm::fn::seams().help_proc(w, m, wp, lp);
}

struct ClassSpec {
  const char16_t* name;
  std::uint32_t style;
  std::int32_t windowExtra;
  int backgroundColor;
  kvp::WNDPROC proc;
};
// register_classes and unregister_classes both walk this table, so a row added here is also
// removed at the last stop. The help class lacks CS_GLOBALCLASS and so belongs to this module: its
// windows must be created with this module's instance.
const ClassSpec kClasses[] = {
    {u"FNWND3120", kvp::CS_GLOBALCLASS | kvp::CS_DBLCLKS, 8, kvp::COLOR_WINDOW, window_wnd},
    {u"FNWNS3120", kvp::CS_GLOBALCLASS | kvp::CS_DBLCLKS | kvp::CS_SAVEBITS, 8, kvp::COLOR_WINDOW, window_wnd},
    {u"FNUDO3120", kvp::CS_GLOBALCLASS | kvp::CS_DBLCLKS, 8, kvp::COLOR_WINDOW, user_custom_wnd},
    {u"FNHELP120", kvp::CS_VREDRAW | kvp::CS_HREDRAW | kvp::CS_DBLCLKS, 0, kvp::COLOR_BTNFACE, help_wnd},
};

kvp::HMODULE g_module = nullptr;
bool g_version4 = false;
// Counts the runs that have started and not yet stopped; read and changed under window_lock().
std::int32_t g_startCount = 0;
std::atomic<kvp::ATOM> g_atom{0};  // read without the lock by the property lookups
std::int32_t g_dataStoreWindows = 0;
kvp::HMODULE g_rteLibrary = nullptr;
kvp::HMODULE g_htmlHelpLibrary = nullptr;

kvp::HMODULE own_module() {
  // Finds the module from the address of a function inside it, which works even before
  // FN_ProcessAttach has passed a handle.
  if (!g_module) g_module = kvp::kernel::module_of(reinterpret_cast<const void*>(&FN_Init));
  return g_module;
}

void register_classes() {
  g_atom = kvp::usr::add_atom(kAtomName);
  for (const ClassSpec& c : kClasses) {
    kvp::usr::WindowClass wc{};
    wc.style = c.style;
    wc.proc = c.proc;
    wc.windowExtra = c.windowExtra;
    wc.instance = own_module();
    wc.cursor = kvp::usr::load_stock_cursor(kvp::IDC_ARROW);
    // A class background may be a system colour index plus one instead of a brush; the one keeps
    // index 0 apart from "no brush". COLOR_WINDOW, 5, becomes 6.
    wc.background = reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.backgroundColor + 1));
    wc.className = c.name;
    kvp::usr::register_class(wc);
  }
}

// What the last stop in the process removes.
void unregister_classes() {
  // The pointer is cleared along with the release, so a later start in the same process does not
  // use a module that is gone.
  if (g_rteLibrary) {
    kvp::dl::free_library(g_rteLibrary);
    g_rteLibrary = nullptr;
  }
  for (const ClassSpec& c : kClasses) kvp::usr::unregister_class(c.name, own_module());
  // The exchange clears the atom before it is deleted, so a lookup without the lock that comes
  // later reads 0 and not a dead atom; it also keeps a repeated call from deleting twice.
  if (const kvp::ATOM atom = g_atom.exchange(0)) kvp::usr::delete_atom(atom);
  if (g_htmlHelpLibrary) {
    kvp::dl::free_library(g_htmlHelpLibrary);
    g_htmlHelpLibrary = nullptr;
  }
}

// The 16 x 16 checkerboard of single pixels as a pattern brush.
kvp::HBRUSH make_halftone_brush() {
  // Sixteen rows of two bytes each. Even rows hold 0xAA (10101010) and odd rows 0x55 (01010101),
  // which shifts the pixels by one from row to row.
  std::uint8_t bits[32];
  for (int row = 0; row < 16; ++row) {
    const std::uint8_t b = row % 2 == 0 ? 0xAA : 0x55;
    bits[row * 2] = b;
    bits[row * 2 + 1] = b;
  }
  kvp::HBITMAP bitmap = kvp::gdi::create_bitmap(16, 16, 1, 1, bits);
  if (!bitmap) return nullptr;
  kvp::HBRUSH brush = kvp::gdi::create_pattern_brush(bitmap);
  // The bitmap goes whether or not the brush was made. The brush belongs to the caller; FN_Uninit
  // deletes it.
  kvp::gdi::delete_object(bitmap);
  return brush;
}

// "EnableTestAPI" of the current user's key: a 32-bit number read with a
// buffer of four bytes; anything else reads as 0.
bool test_api_enabled() {
  kvp::HKEY key = kvp::HKEY_NULL;
  if (kvp::reg::open_key(kvp::HKEY_CURRENT_USER, kTestApiKey, 0, kvp::KEY_QUERY_VALUE, &key) != 0) return false;
  std::uint32_t value = 0;
  // Tells the query how much room there is: a value longer than four bytes makes it fail, which
  // counts as disabled, as does a missing key.
  std::uint32_t size = sizeof value;
  std::uint32_t type = 0;
  const bool read = kvp::reg::query_value(key, u"EnableTestAPI", &type, &value, &size) == 0;
  kvp::reg::close_key(key);
  return read && value != 0;
}

bool server_context() {
  const std::int32_t kind = kvvm::fn::seams().hosting_kind();
  return kind == 1 || kind == 2 || kind == 3 || kind == 5;
}

__attribute__((constructor)) void library_attach() { FN_ProcessAttach(own_module()); }
__attribute__((destructor)) void library_detach() { FN_ProcessDetach(nullptr); }

}  // namespace

namespace kvvm::fn {

std::recursive_mutex& window_lock() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialised. It is recursive, so a thread that holds it may call start_count() or
  // ctldata_atom() again.
  static std::recursive_mutex lock;
  return lock;
}
kvp::HMODULE module_handle() { return own_module(); }
bool version4() { return g_version4; }
std::int32_t start_count() {
  std::lock_guard<std::recursive_mutex> hold(window_lock());
  return g_startCount;
}
kvp::ATOM ctldata_atom_fast() { return g_atom.load(std::memory_order_acquire); }
// Takes the lock, so it waits for a first start or last stop in progress, where
// ctldata_atom_fast() may read the atom halfway through; either gives 0 while no atom is
// registered.
kvp::ATOM ctldata_atom() {
  std::lock_guard<std::recursive_mutex> hold(window_lock());
  return g_atom;
}
// Hands out the variable itself: whoever loads the library stores the module here, and the last
// stop frees it.
kvp::HMODULE& rte_library() { return g_rteLibrary; }
kvp::HMODULE& html_help_library() { return g_htmlHelpLibrary; }

}  // namespace kvvm::fn

std::int32_t FN_ProcessAttach(kvp::HMODULE module) {
  if (module) g_module = module;
  // The low byte of the version is the major number.
  g_version4 = (kvp::kernel::get_version() & 0xFF) >= 4;
  return FN_OwnClassesRegister(own_module());
}

std::int32_t FN_ProcessDetach(void*) {
  FN_EngineUnload();
  // The symbol is weak, so its address is null when the OLE layer is not linked in.
  if (KVROI_ProcessDetach) KVROI_ProcessDetach();
  FN_OwnClassesUnregister(own_module());
  return 1;
}

void FN_ReadDataStoreBehavior() {
  char16_t text[10] = {};
  // The default is NO for hosting kinds 1, 2, 3 and 5, and YES for the rest. Only the exact word
  // turns the windows on, in any case: "Yes" gives 1, "YES1" gives 0 because its fourth character
  // is not the end.
  OS_UtilGetProfStr(u"DataStore Behavior", u"UseHwnd", server_context() ? u"NO" : u"YES", text, 10);
  auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  g_dataStoreWindows = up(text[0]) == u'Y' && up(text[1]) == u'E' && up(text[2]) == u'S' && text[3] == 0 ? 1 : 0;
}

extern "C" {

FnTaskState* FN_Init(ob_this* session, kvstg_context* storage, kvp::HINSTANCE instance, std::int32_t hosted) {
  using kvvm::fn::seams;
  if (!session) return nullptr;
  // The start count, the atom and the classes are shared by every run of
  // the process, whose starts may come from several threads.
  {
    std::lock_guard<std::recursive_mutex> hold(kvvm::fn::window_lock());
    // Tests the count before raising it, so just the first start registers. The count goes up
    // before the allocation below and must be taken back if that fails.
    if (g_startCount++ == 0) register_classes();
  }
  // The session's own pool comes before the one passed in. FN_Uninit chooses in the same order,
  // because the state has to be freed to the pool it came from.
  kvstg_context* from = session->storage ? session->storage : storage;
  auto* state = from ? static_cast<FnTaskState*>(kvstg_alc(from, sizeof(FnTaskState), nullptr)) : nullptr;
  if (!state) {
    std::lock_guard<std::recursive_mutex> hold(kvvm::fn::window_lock());
    if (--g_startCount == 0) {
      unregister_classes();
      FN_RTCFreeLibrary();
    }
    return nullptr;
  }
  // FN_Uninit tests the pointers and counts in the state, so those never set must read as null or
  // 0.
  std::memset(state, 0, sizeof *state);
  state->showCommand = -1;
  state->hosted = hosted;
  state->vmInstance = own_module();
  state->storage = storage;
  state->exeInstance = instance;
  if (hosted == 0) state->ditherBrush = make_halftone_brush();
  // The state is attached before the seams below run, so that a call given the session can already
  // find it.
  session->windowState = state;
  state->testApi = nullptr;
  // FN_Uninit repeats this test on the hosting kind; both must agree for the OLE calls to stay
  // paired.
  if (seams().hosting_kind() != 1) seams().ole_initialize();
  if (hosted == 0 && test_api_enabled()) state->testApi = seams().test_api_start(session, instance);
  seams().kvc_initialize(instance);
  kvvm::fn::bind_call_seams();
  return state;
}

void FN_Uninit(ob_this* session) {
  using kvvm::fn::seams;
  FnTaskState* state = kvvm::fn::task_state(session);
  // A run whose start failed has nothing to stop.
  if (!state) return;
  {
    std::lock_guard<std::recursive_mutex> hold(kvvm::fn::window_lock());
    if (--g_startCount == 0) {
      unregister_classes();
      FN_RTCFreeLibrary();
    }
    // A surplus stop would take the count from 0 to -1; resetting it lets the next start see 0 and
    // register the classes again.
    if (g_startCount < 0) g_startCount = 0;
  }
  if (state->testApi) {
    seams().test_api_stop(session, state->testApi);
    state->testApi = nullptr;
  }
  if (seams().hosting_kind() != 1) seams().ole_uninitialize();
  if (state->hosted == 0) seams().kvc_terminate();
  if (state->ditherBrush) {
    kvp::gdi::delete_object(state->ditherBrush);
    state->ditherBrush = nullptr;
  }
  // Chosen while the state is still readable, since state->storage is gone once the state itself
  // is freed.
  kvstg_context* pool = session->storage ? session->storage : state->storage;
  if (state->fileNumbers) {
    kvstg_fee(pool, state->fileNumbers);
    state->fileNumbers = nullptr;
    state->fileNumberCount = 0;
  }
  FN_AccessibleServiceRelease(state);
  FN_WndFreeDetached(session, 1);
  // One termination for each recorded start of the OLE layer, to keep its starts and stops
  // balanced.
  for (std::int32_t i = 0; i < state->oleLayerStarts; ++i) seams().kvroi_term();
  // Cleared before the memory is freed, so the session is not left pointing at it; it comes after
  // the calls above that take the session.
  session->windowState = nullptr;
  kvstg_fee(pool, state);
}

std::int32_t FN_MinimumVersion(void* module) {
  const std::uint32_t version = kvp::kernel::get_version();
  const std::uint32_t major = version & 0xFF;
  // The top bit marks a Windows that is not of the NT line, so 0x00000004 passes and 0x80000004 is
  // refused although both have major version 4.
  if (major >= 4 && (version & 0x80000000u) == 0) return 1;
  char16_t text[128] = {};
  kvp::res::load_string(own_module(), FN_IDS_VERSION_REFUSED, text, 128);
  std::u16string path = kvp::kernel::module_path(module);
  // Keeps the message box title to 127 characters.
  if (path.size() > 127) path.resize(127);
  kvp::usr::message_box(nullptr, text, path, kvp::MB_ICONHAND);
  return 0;
}

// Answers what FN_ReadDataStoreBehavior last read, and 0 before its first call.
std::int32_t FN_GetDataStoreHWNDUsage() { return g_dataStoreWindows; }

}  // extern "C"
