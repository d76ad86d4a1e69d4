// The text wrapper, its event sink, the bar wrappers and the host windows.
#include "richtext/component/txtext.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>

#include "base/files/osfile.h"
#include "base/paths/ospath.h"
#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/com/connpt.h"
#include "platform/com/runtime.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/axhost.h"
#include "platform/ole/ole.h"
#include "platform/ole/olectl.h"
#include "platform/text/text.h"
#include "platform/user/hooks.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

using namespace kvp;
using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;
namespace usr = kvp::usr;

namespace {
// Low word of the WM_COMMAND parameter in the notifications sent to the control; the event code
// goes in the high word. The event sink and TextWindowProc both use it.
constexpr std::uint32_t kEventCommand = 0x0CAF;
constexpr const char16_t* kTextProcProp = u"TxTextProc";
HINSTANCE library_instance() { return kernel::module_of(reinterpret_cast<const void*>(&library_instance)); }

// Whole 32-bit value of an argument, without looking at its type.
std::int32_t word(const DISPPARAMS* p, std::uint32_t fromLast) {
  // Dispatch arguments are stored last first, so index 0 is the last argument. A missing argument
  // reads as 0.
  if (!p || fromLast >= p->cArgs) return 0;
  return p->rgvarg[fromLast].lVal;
}
std::int16_t half(const DISPPARAMS* p, std::uint32_t fromLast) {
  if (!p || fromLast >= p->cArgs) return 0;
  return p->rgvarg[fromLast].iVal;
}
}  // namespace

// ------------------------------------------------------------ event sink

HRESULT CKVTxTextEventsSink::QueryInterface(REFIID iid, void** out) {
  // Hands out the sink itself without counting a reference, as its lifetime belongs to the
  // wrapper, which destroys it explicitly. Requests for IMarshal go to the free-threaded marshaler
  // once CreateMarshaler has run.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == tx::DIID_TxEvents) {
    *out = this;
    return S_OK;
  }
  if (iid == IID_IMarshal && marshaler) return marshaler->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

void CKVTxTextEventsSink::Send(std::uint32_t code, std::intptr_t lParam) {
  // The send is synchronous: the component's event call returns only after the window has handled
  // the notification. Until SetEventWindow names a window, events are dropped.
  if (notifyWindow) usr::send_message(notifyWindow, kvp::WM_COMMAND, code << 16 | kEventCommand, lParam);
}

HRESULT CKVTxTextEventsSink::Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* p, Variant*, EXCEPINFO*,
                                    std::uint32_t*) {
  // Packs the last two arguments like a mouse message, x in the low word and y in the high one: x
  // 10 and y 20 give 1310730. Masking keeps a negative x out of y's half.
  const auto position = [&]() -> std::intptr_t {
    const std::int32_t x = word(p, 1), y = word(p, 0);
    return static_cast<std::intptr_t>(static_cast<std::uint32_t>((y & 0xFFFF) << 16 | (x & 0xFFFF)));
  };
  switch (id) {
    case 1: Send(0x1000, 0); break;
    case 5: Send(0x1041, 0); break;
    case -600: Send(0x1009, 0); break;
    case -605:
    case -607: {
      // The button is the first of four arguments, hence the fourth from the last. Buttons 1, 2
      // and 4 map to base + 1, base and base + 2, so id -605 with button 1 sends 0x1005; other
      // button values send nothing.
      const std::int16_t button = half(p, 3);
      const std::uint32_t base = id == -605 ? 0x1004 : 0x1001;
      if (button == 1) Send(base + 1, position());
      else if (button == 2) Send(base, position());
      else if (button == 4) Send(base + 2, position());
      break;
    }
    case -606: Send(0x1008, position()); break;
    case 8: Send(0x1030, half(p, 0)); break;
    case 9: Send(0x1031, half(p, 0)); break;
    case 11: Send(0x1033, half(p, 0)); break;
    case 12: Send(0x1034, half(p, 0)); break;
    case 29: Send(0x1035, half(p, 0)); break;
    case 30: Send(0x1036, half(p, 0)); break;
    case 14: Send(0x1022, half(p, 0)); break;
    case 49: Send(0x1092, half(p, 0)); break;
    case 50: Send(0x1093, half(p, 0)); break;
    case 53: Send(0x1040, 0); break;
    case -608: {
      // the last argument points to the flag that cancels the component's own
      // display; a value of any other type holds no address to write through
      if (p && p->cArgs > 0) {
        Variant& cancel = p->rgvarg[0];
        const bool flag = cancel.vt == (VT_BYREF | VT_BOOL) || cancel.vt == (VT_BYREF | VT_I2);
        if (flag && cancel.byref) *static_cast<std::int16_t*>(cancel.byref) = -1;
      }
      // Index 0 is the last argument, so cArgs - 1 is the first one.
      Send(0x1099, p && p->cArgs > 0 ? half(p, p->cArgs - 1) : 0);
      break;
    }
    default: break;
  }
  return S_OK;
}

bool CKVTxTextEventsSink::CreateMarshaler() {
  return SUCCEEDED(co_create_free_threaded_marshaler(this, &marshaler)) && marshaler;
}

bool CKVTxTextEventsSink::Advise(IDispatch* component) {
  if (connectionPoint || !component) return false;
  void* c = nullptr;
  if (FAILED(component->QueryInterface(IID_IConnectionPointContainer, &c)) || !c) return false;
  auto* container = static_cast<IConnectionPointContainer*>(c);
  bool ok = SUCCEEDED(container->FindConnectionPoint(tx::DIID_TxEvents, &connectionPoint)) && connectionPoint &&
            SUCCEEDED(connectionPoint->Advise(this, &cookie));
  // The point is kept only together with a valid cookie, because the destructor takes a non-null
  // connectionPoint as a connection to undo.
  if (!ok && connectionPoint) {
    connectionPoint->Release();
    connectionPoint = nullptr;
  }
  container->Release();
  return ok;
}

CKVTxTextEventsSink::~CKVTxTextEventsSink() {
  if (connectionPoint) {
    // Ends the component's calls before ~CKVTxText frees the sink's memory.
    connectionPoint->Unadvise(cookie);
    connectionPoint->Release();
    connectionPoint = nullptr;
  }
  if (marshaler) marshaler->Release();
}

// ---------------------------------------------------------- text wrapper

CKVTxText::~CKVTxText() {
  // The sink was built by placement new in KvHeap memory, so it is destroyed and freed by hand.
  // This comes before the component is released, while the connection can still be undone.
  if (eventSink) {
    eventSink->~CKVTxTextEventsSink();
    KvHeap_free(eventSink);
  }
  if (dispatch) dispatch->Release();
  dispatch = nullptr;
}

// Needs dispatch to be set. Running out of memory counts as success with no sink; a failed
// marshaler or connection counts as failure and makes Initialise mark the component unavailable.
// The marshaler is made first, so that the component can ask for it while connecting.
bool CKVTxText::AttachEvents() {
  void* block = KvHeap_malloc(sizeof(CKVTxTextEventsSink));
  if (!block) return true;  // runs without events
  eventSink = new (block) CKVTxTextEventsSink();
  return eventSink->CreateMarshaler() && eventSink->Advise(dispatch);
}

bool CKVTxText::Initialise() {
  if (CanInitialise()) available = AttachEvents();
  return available;
}

bool CKVTxText::HasWindow() { return GethWnd() != 0; }

bool CKVTxText::SetEventWindow(HWND window) {
  if (!eventSink || !window) return false;
  eventSink->notifyWindow = window;
  return true;
}

std::int32_t CKVTxText::GetSelStart() {
  const char16_t* t = GetText();
  if (!t || !*t) return 0;
  return ReadLong(u"SelStart", -1);
}

std::int32_t CKVTxText::GetFieldTextLength() {
  const char16_t* t = GetFieldText();
  return t ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(t)) : -1;
}

const char16_t* CKVTxText::GetSelText() {
  // ReadText leaves the buffer alone when the property cannot be read, so it is wiped here first
  // and holds no older text.
  ClearTextBuffer();
  return ReadText(u"SelText");
}

std::int32_t CKVTxText::GetLoadSaveAttributeLong(std::int32_t attribute) {
  Variant index = I4(attribute);
  return ReadLong(u"LoadSaveAttribute", 0, &index, 1);
}

bool CKVTxText::SetLoadSaveAttribute(std::int32_t attribute, std::int32_t value) {
  Variant index = I2(attribute);
  return Write(u"LoadSaveAttribute", VT_I4, &value, &index, 1);
}

namespace {
// Takes over v and clears it on every path. The result is a KvHeap copy that the caller frees, or
// null if v is not a one-dimensional array of VT_I4 or memory runs out. At least 4 bytes are
// requested, so an empty array gives a pointer of its own and a count of 0.
std::int32_t* longs_of(Variant& v, std::int32_t* count) {
  std::int32_t* out = nullptr;
  if (v.vt == (VT_ARRAY | VT_I4) && v.parray && v.parray->cDims == 1) {
    const std::uint32_t n = v.parray->rgsabound[0].cElements;
    out = static_cast<std::int32_t*>(KvHeap_malloc(std::max<std::uint32_t>(n, 1) * 4));
    if (out) {
      std::memcpy(out, v.parray->pvData, n * 4);
      if (count) *count = static_cast<std::int32_t>(n);
    }
  }
  variant_clear(&v);
  return out;
}
}  // namespace

std::int32_t* CKVTxText::GetCurrentInputPosition(std::int32_t* count) {
  Variant r;
  variant_init(&r);
  if (!GetProperty(dispatch, u"CurrentInputPosition", &r, nullptr)) return nullptr;
  return longs_of(r, count);
}

bool CKVTxText::SetCurrentInputPosition(std::int32_t page, std::int32_t line, std::int32_t column) {
  SafeArray* a = safe_array_create_vector(VT_I4, 0, 3);
  if (!a) return false;
  const std::int32_t values[3] = {page, line, column};
  std::memcpy(a->pvData, values, sizeof values);
  Variant v{};
  v.vt = VT_ARRAY | VT_I4;
  v.parray = a;
  Variant args[1] = {v};
  const bool ok = PutProperty(dispatch, u"CurrentInputPosition", args, 1);
  // PutProperty frees none of its arguments, so the array is destroyed here, after success and
  // failure alike.
  safe_array_destroy(a);
  return ok;
}

std::int32_t* CKVTxText::GetTextExtent(std::int32_t* count) {
  Variant r;
  if (!Call(u"GetTextExtent", {}, &r)) return nullptr;
  return longs_of(r, count);
}

bool CKVTxText::ActivateHeaderFooter(std::int32_t code) {
  if (code != 0) {
    // Leaves the current part before entering the new one. While the flag is set, TextWindowProc
    // keeps the focus messages of this step from the control, which would otherwise see the focus
    // come and go.
    switchingHeaderFooter = true;
    HeaderFooterActivate(0);
    switchingHeaderFooter = false;
  }
  return HeaderFooterActivate(code);
}

bool CKVTxText::SelectHeaderFooter(std::int32_t code, bool selectNoneAfter) {
  HeaderFooterSelect(0);
  const bool ok = HeaderFooterSelect(code);
  if (selectNoneAfter) HeaderFooterSelect(0);
  return ok;
}

bool CKVTxText::LoadFromMemory(const char16_t* data, std::int32_t format, bool intoSelection) {
  const bool ok = CallBool(u"LoadFromMemory", {Str(data), Int(format), Bool(intoSelection)});
  const std::int32_t bars = GetScrollBars();
  // Moves the view back to the left edge after a load, unless the scroll bar setting is 1 or 3.
  // The result is the load's own.
  if (bars != 1 && bars != 3) SetScrollPosX(0);
  return ok;
}

char* CKVTxText::SaveToMemory(std::int32_t format, bool selectionOnly, std::uint32_t* size) {
  Variant r;
  if (!Call(u"SaveToMemory", {Int(format), Bool(selectionOnly)}, &r)) return nullptr;
  char* out = nullptr;
  if ((r.vt & VT_ARRAY) && r.parray && r.parray->cDims == 1) {
    const std::uint32_t n = r.parray->rgsabound[0].cElements * r.parray->cbElements;
    // Two zero bytes follow the data, so it can be read as a terminated string of 8-bit or 16-bit
    // characters; size does not include them. The caller frees the block, and size stays unset on
    // failure.
    out = static_cast<char*>(KvHeap_malloc(n + 2));
    if (out) {
      std::memcpy(out, r.parray->pvData, n);
      out[n] = out[n + 1] = 0;
      if (size) *size = n;
    }
  }
  variant_clear(&r);
  return out;
}

// The low five bits of flags go to the component; the bit of value 32 is handled here and asks for
// a match that ends at a word's end. The component is relied on to select what it finds, because
// the match's position and length are read from the selection. When nothing is found, the earlier
// selection comes back.
std::int32_t CKVTxText::Find(const char16_t* text, std::int32_t start, std::int32_t flags) {
  const std::int32_t savedStart = GetSelStart(), savedLength = GetSelLength();
  std::int32_t from = start;
  for (;;) {
    const std::int32_t at = CallLong(u"Find", {Str(text), I4(from), I4(flags & 31)}, -1);
    if (at < 0) {
      SetSelStart(savedStart);
      SetSelLength(savedLength);
      return at;
    }
    if (!(flags & 32)) return at;
    // a whole word: the character after the match must not carry the word on
    const std::int32_t matchStart = GetSelStart(), matchLength = GetSelLength();
    // Borrows the selection to read the one character after the match; an empty read counts as the
    // end of the word. An accepted match is selected again.
    SetSelStart(matchStart + matchLength);
    SetSelLength(1);
    const char16_t* next = GetSelText();
    const bool inWord = next && *next && (std::iswalnum(static_cast<wint_t>(*next)) != 0);
    if (!inWord) {
      SetSelStart(matchStart);
      SetSelLength(matchLength);
      return at;
    }
    // With the bit of value 1 the next search starts at the rejected match's start, otherwise
    // behind it. Without that bit, cat in "catalog cat" is found at 0, rejected for the a after
    // it, searched again from 3 and accepted at 8.
    from = (flags & 1) ? matchStart : matchStart + matchLength;
  }
}

std::int32_t CKVTxText::GetFieldType(std::int32_t id) {
  Variant index = I2(id);
  return static_cast<std::int16_t>(ReadLong(u"FieldType", -1, &index, 1));
}

bool CKVTxText::SetFieldType(std::int32_t id, std::int32_t type) {
  Variant index = I2(id);
  const auto v = static_cast<std::int16_t>(type);
  return Write(u"FieldType", VT_I2, &v, &index, 1);
}

const char16_t* CKVTxText::GetFieldData(std::int32_t id) {
  Variant index = I2(id);
  return ReadText(u"FieldData", &index, 1);
}

bool CKVTxText::SetFieldData(std::int32_t id, const char16_t* text) {
  Variant index = I2(id);
  return Write(u"FieldData", VT_BSTR, &text, &index, 1);
}

bool CKVTxText::SetFieldEditAttr(std::int32_t id, std::int32_t value) {
  Variant index = I2(id);
  const auto v = static_cast<std::int16_t>(value);
  return Write(u"FieldEditAttr", VT_I2, &v, &index, 1);
}

std::int32_t CKVTxText::GetFieldEditAttr(std::int32_t id) {
  Variant index = I2(id);
  return static_cast<std::int16_t>(ReadLong(u"FieldEditAttr", -1, &index, 1));
}

const char16_t* CKVTxText::GetFieldTypeDataText(std::int32_t id, std::int32_t type) {
  if (type != 1 && type != 2 && type != 4 && type != 7 && type != 8) return nullptr;
  Variant index = I2(id);
  const char16_t* text = ReadText(u"FieldTypeData", &index, 1);
  if (!text || type != 7) return text;
  // A copy, because text points into textBuffer, which EnsureTextBuffer wipes below.
  const std::u16string all(text);
  const std::size_t tab = all.find(u'\t');
  if (tab == std::u16string::npos) return text;
  // For type 7 only the word behind a leading MERGEFIELD is returned, whatever the letter case:
  // mergefield, tab, Name, tab, more gives Name. Another leading word, or data without a tab,
  // returns the full text.
  std::u16string first = all.substr(0, tab);
  for (char16_t& c : first) c = static_cast<char16_t>(std::towupper(c));
  if (first != u"MERGEFIELD") return text;
  const std::u16string rest = all.substr(tab + 1);
  if (rest.empty()) return nullptr;
  // the second word ends at a tab outside braces and outside quotes
  std::size_t end = rest.find(u'\t');
  // The span runs from the first opening to the last closing brace, so nested braces count as one.
  // In {A, tab, B}, tab, C without the commas and spaces, the tab at 2 lies between 0 and 4 and is
  // skipped, and the one at 5 ends the word.
  const std::size_t openBrace = rest.find(u'{'), closeBrace = rest.rfind(u'}');
  while (end != std::u16string::npos && openBrace != std::u16string::npos && closeBrace != std::u16string::npos &&
         end > openBrace && end < closeBrace)
    end = rest.find(u'\t', end + 1);
  const std::size_t openQuote = rest.find(u'"'), closeQuote = rest.rfind(u'"');
  // A lone quote is both the first and the last, so it protects nothing.
  while (end != std::u16string::npos && openQuote != std::u16string::npos && openQuote != closeQuote &&
         end > openQuote && end < closeQuote)
    end = rest.find(u'\t', end + 1);
  const std::u16string word = rest.substr(0, end);
  if (!EnsureTextBuffer(static_cast<std::int32_t>(word.size()))) return nullptr;
  std::memcpy(textBuffer, word.data(), word.size() * sizeof(char16_t));
  return textBuffer;
}

bool CKVTxText::SetFieldTypeDataLong(std::int32_t id, std::int32_t value) {
  Variant index = I2(id);
  return Write(u"FieldTypeData", VT_I4, &value, &index, 1);
}

bool CKVTxText::SetFieldTypeDataText(std::int32_t id, const char16_t* text) {
  const std::int32_t type = GetFieldType(id);
  if (type != 1 && type != 2 && type != 4 && type != 7 && type != 8) return false;
  if (type == 7 || type == 8) SetFieldType(id, type);
  Variant index = I2(id);
  return Write(u"FieldTypeData", VT_BSTR, &text, &index, 1);
}

CKVTxBar::~CKVTxBar() {
  if (dispatch) dispatch->Release();
  dispatch = nullptr;
}

// ------------------------------------------------------------ host windows

CKVAxTxContainer::CKVAxTxContainer() {
  // Looks beside kvvm.dll if that is loaded, else beside kvrtn120.dll, else beside the executable,
  // and there in the rtc folder before the folder itself. If neither place has a loadable file,
  // getClassObject is not set here and CreateComponent uses the registration. The library stays
  // loaded, as getClassObject points into it.
  HMODULE base = dl::loaded_module(u"kvvm.dll");
  if (!base) base = dl::loaded_module(u"kvrtn120.dll");
  std::optional<std::u16string> path =
      file::from_host_path(base ? dl::module_file(base) : text::to_utf8(kernel::executable_path()));
  char16_t folder[2048] = {};
  if (path && osFileGetDirectory(path->c_str(), folder, 2048) >= 0) {
    HMODULE component = dl::load_library(std::u16string(folder) + u"\\rtc\\tp4ole15.ocx");
    if (!component) component = dl::load_library(std::u16string(folder) + u"\\tp4ole15.ocx");
    if (component)
      getClassObject = reinterpret_cast<tx::DllGetClassObjectFn>(dl::get_proc_address(component, "DllGetClassObject"));
  }
}

CKVAxTxContainer::~CKVAxTxContainer() = default;

bool CKVAxTxContainer::RegisterWndClasses() {
  // Registers copies of the system classes STATIC and EDIT under the container's own names, so a
  // host window starts with the system class's procedure. A missing name or system class is
  // skipped and the result is still true.
  for (auto [system, name] : {std::pair{u"STATIC", GetWndClassName()}, std::pair{u"EDIT", GetNonStaticWndClassName()}}) {
    if (!name) continue;
    usr::WindowClass wc{};
    if (!usr::get_class_info(nullptr, system, &wc)) continue;
    wc.className = name;
    wc.instance = library_instance();
    usr::register_class(wc);
  }
  return true;
}

bool CKVAxTxContainer::UnregisterWndClasses() {
  usr::unregister_class(GetWndClassName(), library_instance());
  if (const char16_t* n = GetNonStaticWndClassName()) usr::unregister_class(n, library_instance());
  return true;
}

namespace {
// Present on a host window only around CreateControl: it marks the window for the creation hook
// and holds its first procedure for comparison.
constexpr const char16_t* kOriginalProcProp = u"KVRICHTEXT_ORGPROC";
// The creating thread's hook while a component object is being created.
thread_local usr::HHOOK t_creationHook = nullptr;
WNDPROC procedure_of(HWND window) { return reinterpret_cast<WNDPROC>(usr::get_window_long_ptr(window, GWLP_WNDPROC)); }
}  // namespace

LRESULT CKVAxTxContainer::CreationHookProc(std::int32_t code, WPARAM wParam, LPARAM lParam) {
  // The hook contract requires negative codes to be passed on untouched.
  if (code < 0) return usr::call_next_hook_ex(t_creationHook, code, wParam, lParam);
  const auto* call = reinterpret_cast<const usr::CwpStruct*>(lParam);
  const HWND window = call ? call->hwnd : nullptr;
  void* initial = window ? usr::get_prop(window, kOriginalProcProp) : nullptr;
  if (initial) {
    const WNDPROC current = procedure_of(window);
    // Acts only once the hosting has put in its own procedure; the window's first one and
    // HostWindowProc itself are left alone, which also keeps later messages from repeating the
    // swap.
    if (current != &HostWindowProc && reinterpret_cast<void*>(current) != initial)
      // The hosting's procedure: the host object it carries takes its place.
      if (IUnknown* host = ax_host_of_proc(current, window)) {
        // The property must be in place before the procedure, which reads it on every message.
        usr::set_prop(window, kHostProperty, host);
        usr::set_window_long_ptr(window, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&HostWindowProc));
      }
  }
  return usr::call_next_hook_ex(t_creationHook, code, wParam, lParam);
}

LRESULT CKVAxTxContainer::HostWindowProc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  auto* host = static_cast<IUnknown*>(usr::get_prop(window, kHostProperty));
  return ax_host_window_proc(host, window, message, wParam, lParam);
}

bool CKVAxTxContainer::CreateWindowOfClass(const char16_t* className, gdi::Rect rect, HWND parent, std::uint32_t style,
                                           std::uint32_t exStyle) {
  windowStyle = style;
  windowExStyle = exStyle;
  if (!PreCreate()) return false;
  m_hWnd = usr::create_window(exStyle, className, u"", style, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, parent, nullptr, library_instance(), nullptr);
  if (!m_hWnd) return false;
  usr::set_prop(m_hWnd, kOriginalProcProp, reinterpret_cast<void*>(procedure_of(m_hWnd)));
  // The hook watches this thread only and relies on the property set just above. It is removed
  // right after CreateControl, whether or not that worked.
  t_creationHook = usr::set_windows_hook_ex(usr::WH_CALLWNDPROC, &CreationHookProc, nullptr, kernel::current_thread_id());
  const bool made = CreateControl();
  if (t_creationHook) usr::unhook_windows_hook_ex(t_creationHook);
  t_creationHook = nullptr;
  usr::remove_prop(m_hWnd, kOriginalProcProp);
  if (!made) return false;
  return PostCreate();
}

bool CKVAxTxContainer::Create(gdi::Rect rect, HWND parent, std::uint32_t style, std::uint32_t exStyle) {
  return CreateWindowOfClass(GetWndClassName(), rect, parent, style, exStyle);
}

bool CKVAxTxContainer::CreateNonStatic(gdi::Rect rect, HWND parent, std::uint32_t style, std::uint32_t exStyle) {
  const char16_t* name = GetNonStaticWndClassName();
  return CreateWindowOfClass(name ? name : GetWndClassName(), rect, parent, style, exStyle);
}

IDispatch* CKVAxTxContainer::CreateComponent(const CLSID& clsid) {
  bool hosted = false;
  if (getClassObject) {
    // the component file's class object makes the object, which the host
    // window's hosting then takes
    void* f = nullptr;
    if (FAILED(getClassObject(clsid, IID_IClassFactory, &f)) || !f) return nullptr;
    auto* factory = static_cast<IClassFactory*>(f);
    void* u = nullptr;
    const HRESULT hr = factory->CreateInstance(nullptr, IID_IUnknown, &u);
    factory->Release();
    if (FAILED(hr) || !u) return nullptr;
    auto* unknown = static_cast<IUnknown*>(u);
    void* p = nullptr;
    // A new object gets InitNew before it is hosted, as no saved state is loaded; one without the
    // interface goes on as it is.
    if (SUCCEEDED(unknown->QueryInterface(IID_IPersistStreamInit, &p)) && p) {
      static_cast<IPersistStreamInit*>(p)->InitNew();
      static_cast<IPersistStreamInit*>(p)->Release();
    }
    hosted = SUCCEEDED(ax_attach_control(unknown, m_hWnd, nullptr));
    // The local reference ends here, hosted or not; a hosted control is then reached through its
    // host window.
    unknown->Release();
  } else {
    // without the file, the component's registration names the object
    std::u16string progId;
    if (FAILED(prog_id_from_clsid(clsid, &progId)) || progId.empty()) return nullptr;
    IUnknown* control = nullptr;
    hosted = SUCCEEDED(ax_create_control_ex(progId.c_str(), m_hWnd, nullptr, nullptr, &control, IID_NULL, nullptr));
    if (control) control->Release();
  }
  if (!hosted) return nullptr;
  // the dispatch interface of the control that the window's host holds
  IAxWinHostWindow* host = nullptr;
  if (FAILED(ax_get_host(m_hWnd, &host)) || !host) return nullptr;
  void* d = nullptr;
  // Both routes end here, so the result comes from the hosted control and not from the factory.
  // The caller owns the reference, which ~CKVTxText releases.
  const HRESULT hr = host->QueryControl(IID_IDispatch, &d);
  host->Release();
  return SUCCEEDED(hr) ? static_cast<IDispatch*>(d) : nullptr;
}

std::int32_t CKVTxTextCtl::instanceCount = 0;
CKVTxTextCtl::HostLookup CKVTxTextCtl::g_hostOf = nullptr;

CKVTxTextCtl::CKVTxTextCtl() {
  // The window classes are shared, so the first live control registers them and the last one
  // removes them.
  if (instanceCount++ == 0) {
    RegisterWndClasses();
    RegisterPreviewClass();
  }
  OpenDefaultPrinter();
}

CKVTxTextCtl::~CKVTxTextCtl() {
  // The preview window holds a pointer to this object, so it closes first.
  ClosePreview();
  if (--instanceCount == 0) {
    // Windows refuses to unregister a class while a window of it exists, so the window goes first.
    if (m_hWnd && usr::is_window(m_hWnd) && usr::destroy_window(m_hWnd)) m_hWnd = nullptr;
    UnregisterWndClasses();
    UnregisterPreviewClass();
  }
  ClosePrinter();
}

std::int32_t CKVTxTextCtl::GetImageDisplayMode() {
  const std::int32_t mode = CKVTxText::GetImageDisplayMode();
  return mode < 0 ? imageDisplayMode : mode;
}

bool CKVTxTextCtl::SetImageDisplayMode(std::int32_t mode) {
  constexpr std::int32_t kPicture = 4;
  imageDisplayMode = static_cast<std::int16_t>(mode);
  const std::int32_t inputPart = GetHeaderFooterAtInputPos();
  // The mode is set picture by picture, so each of the three parts is selected in turn and its
  // pictures are visited. Selecting 0 before each part, and at the end before the input part,
  // drops the previous selection.
  for (std::int32_t part : {1, 4, 16}) {
    const std::int32_t current = GetObjectCurrent();
    HeaderFooterSelect(0);
    HeaderFooterSelect(part);
    // A component that answers the same object again ends the walk.
    for (std::int32_t id = ObjectNext(0, kPicture), last = 0; id > 0 && id != last;
         last = id, id = ObjectNext(id, kPicture)) {
      SetObjectCurrent(id);
      CKVTxText::SetImageDisplayMode(mode);
    }
    if (current > 0) SetObjectCurrent(current);
  }
  HeaderFooterSelect(0);
  HeaderFooterSelect(inputPart);
  return true;
}

bool CKVTxTextCtl::CreateControl() {
  dispatch = CreateComponent(kvp::tx::CLSID_TxText);
  available = dispatch != nullptr;
  if (available)
    if (HWND text = reinterpret_cast<HWND>(static_cast<std::intptr_t>(GethWnd()))) {
      // The old procedure is saved before the swap, since TextWindowProc looks it up from its
      // first message on.
      usr::set_prop(text, kTextProcProp, reinterpret_cast<void*>(usr::get_window_long_ptr(text, kvp::GWLP_WNDPROC)));
      usr::set_window_long_ptr(text, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&TextWindowProc));
    }
  return available;
}

void CKVTxTextCtl::SetOrientation(std::int32_t orientation) {
  // Both sizes are read before either is written. Orientation 0 makes the height the longer side,
  // 1 the width: 12240 by 15840 with 1 becomes 15840 by 12240. A square page, or one already
  // right, is untouched.
  const std::int32_t w = GetPageWidth(), h = GetPageHeight();
  if ((orientation == 0 && w > h) || (orientation == 1 && w < h)) {
    SetPageWidth(h);
    SetPageHeight(w);
  }
}

HWND CKVTxTextCtl::FindControlWindow(HWND text) {
  auto is_control = [](HWND w) {
    if (!w) return false;
    std::u16string name = usr::get_class_name(w).substr(0, 259);
    for (char16_t& c : name) c = text::char_upper(c);
    return name.find(u"KVRICHTEXT") != std::u16string::npos;
  };
  // The third ancestor is tried before the direct parent, and the grandparent is not tested. Null
  // means that neither has a matching class name.
  HWND parent = usr::get_parent(text);
  HWND grand = parent ? usr::get_parent(parent) : nullptr;
  HWND third = grand ? usr::get_parent(grand) : nullptr;
  if (is_control(third)) return third;
  if (is_control(parent)) return parent;
  return nullptr;
}

namespace {
// Set by a key press that the control handled, so that the character message following it is
// dropped. One flag serves all text windows.
bool g_swallowNextChar = false;
}  // namespace

LRESULT CKVTxTextCtl::TextWindowProc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // Fetched first because WM_NCDESTROY removes the property and still needs the procedure.
  auto previous = reinterpret_cast<kvp::WNDPROC>(usr::get_prop(w, kTextProcProp));
  auto pass = [&]() { return previous ? usr::call_window_proc(previous, w, m, wp, lp) : usr::def_window_proc(w, m, wp, lp); };
  HWND control = FindControlWindow(w);
  auto command = [&](std::uint32_t code, LPARAM arg) -> LRESULT {
    return control ? usr::send_message(control, kvp::WM_COMMAND, code << 16 | kEventCommand, arg) : 0;
  };
  // the control's record: the window property "RTC" holds the address of the
  // record, whose first word is the component window and whose text host
  // field the control keeps; the flags are read through the host
  CKVTxTextCtl* host = nullptr;
  std::int32_t* inPlace = nullptr;
  if (control && g_hostOf) g_hostOf(control, &host, &inPlace);
  switch (m) {
    case kvp::WM_SETFOCUS:
    case kvp::WM_KILLFOCUS:
      // Focus changes are not reported during a header or footer switch, nor from a window other
      // than the host's own text window. Without a host record they are always passed on.
      if (control && !(host && (host->switchingHeaderFooter || reinterpret_cast<HWND>(static_cast<std::intptr_t>(host->GethWnd())) != w)))
        usr::send_message(control, m, wp, lp);
      return pass();
    case kvp::WM_HSCROLL:
    case kvp::WM_VSCROLL:
    case kvp::WM_MOUSEACTIVATE:
      // The flag behind inPlace is 0 while the component handles the message and 1 again
      // afterwards; it is touched only if it was set.
      if ((m != kvp::WM_MOUSEACTIVATE || (lp & 0xFFFF) == 7) && inPlace && *inPlace) {
        *inPlace = 0;
        const LRESULT r = pass();
        *inPlace = 1;
        return r;
      }
      return pass();
    case kvp::WM_KEYDOWN:
    case kvp::WM_SYSKEYDOWN: {
      std::uint32_t bits = 0;
      if (usr::get_key_state(kvp::VK_SHIFT) < 0) bits |= 1;
      if (usr::get_key_state(kvp::VK_CONTROL) < 0) {
        bits |= 2;
        g_swallowNextChar = true;
      }
      if (usr::get_key_state(kvp::VK_MENU) < 0) {
        bits |= 4;
        g_swallowNextChar = false;
      }
      // Modifiers travel in the high word and the key in the low one: Ctrl with key 0x41 gives
      // 0x20041. A nonzero answer means the control used the key, so the component does not get it
      // and the following character is dropped.
      if (command(0x1012, static_cast<LPARAM>(bits << 16 | (static_cast<std::uint32_t>(wp) & 0xFFFF)))) {
        g_swallowNextChar = true;
        return 1;
      }
      g_swallowNextChar = false;
      if (m != kvp::WM_KEYDOWN) return pass();
      const auto key = static_cast<std::uint32_t>(wp);
      if (key == 0x21 || key == 0x22 || key == 0x2E) {
        if (control) usr::send_message(control, key == 0x21 ? 3044 : key == 0x22 ? 3043 : 3001, 0, 0);
        return 1;
      }
      if ((bits & 2) && (key == 0x56 || key == 0x76)) {
        if (control) usr::send_message(control, kvp::WM_PASTE, 0, 0);
        return 1;
      }
      if ((bits & 6) == 6 && (key == 0x5A || key == 0x7A)) return 1;
      return pass();
    }
    case kvp::WM_KEYUP:
      command(0x1094, 0);
      return pass();
    case kvp::WM_CHAR:
    case kvp::WM_SYSCHAR:
      if (g_swallowNextChar) {
        g_swallowNextChar = false;
        return 1;
      }
      return pass();
    case kvp::WM_LBUTTONDBLCLK: {
      command(0x1007, 0);
      const LRESULT r = pass();
      // Runs after the component has handled the double click, so a header or footer selected by
      // that handling does not stay selected.
      if (host) host->HeaderFooterSelect(0);
      return r;
    }
    case kvp::WM_NCDESTROY:
      usr::remove_prop(w, kTextProcProp);
      // The last message of the window: the former procedure is put back and then called directly
      // for this message.
      if (previous) usr::set_window_long_ptr(w, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(previous));
      return previous ? usr::call_window_proc(previous, w, m, wp, lp) : usr::def_window_proc(w, m, wp, lp);
    default:
      return pass();
  }
}

// Shared by all controls and called for each message of a text window inside a control, so the
// function must stay callable as long as such windows exist.
void CKVTxTextCtl::SetHostLookup(HostLookup lookup) { g_hostOf = lookup; }

void CKVAxTxContainer::DestroyHostWindow() {
  // The window may already be gone, for instance destroyed with its parent, so the handle is
  // tested first and cleared only after a successful destroy.
  if (m_hWnd && usr::is_window(m_hWnd) && usr::destroy_window(m_hWnd)) m_hWnd = nullptr;
}
