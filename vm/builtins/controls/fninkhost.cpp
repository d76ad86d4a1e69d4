// The hosts of the ink controls: creation in the control's window, the
// subclassed ink windows, the event sinks and the hosts' release.
#include "vm/builtins/controls/fninkhost.h"

#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/ole/axhost.h"
#include "platform/ole/ink.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/wait.h"
#include "vm/values/ottools.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnownerdraw.h"

using kvp::HRESULT;
using kvp::Variant;

namespace {

// Puts handwriting controls into script windows and carries their events back to the script.
// FN_InkHostCreate makes a host, whose Create builds the control and then, in PostCreate, connects
// a sink and subclasses the ink window. A window property leads from that window to its host, so
// the subclass procedures can forward focus and clicks to the container. The sinks' Invoke finds
// the container's task and record with target_of, runs the script event with raise and writes the
// answer into the control's Cancel argument. On release the host gives the window its procedure
// back before its sink goes.
constexpr const char16_t* kEditProperty = u"IEThis";
// Each host class has its own property name, because the subclass procedures cast the untyped
// property value straight to their own host type.
constexpr const char16_t* kPictureProperty = u"IPThis";
// Sent in the high word of a WM_COMMAND to the container's parent, at the first change after the
// modified flag was 0.
constexpr std::uint32_t kModifiedNotification = 0x060C;
// An automation boolean is true as -1 (all bits set), not 1. Both the Cancel answers and the
// inverted pen test depend on this value.
constexpr kvp::VARIANT_BOOL kTrue = -1;

// The ink edit's gestures 0 to 5 and the ink picture's tap and double tap.
constexpr kvp::InkApplicationGesture kEditGestures[] = {0xF05A, 0xF05B, 0xF065, 0xF066, 0xF069, 0xF06A};
constexpr kvp::InkApplicationGesture kTap = 0xF0F0, kDoubleTap = 0xF0F1;
// The answer of first_gesture when there is no gesture to read. It is in neither gesture table, so
// the ink edit reports it as -1 and the ink picture as 0.
constexpr kvp::InkApplicationGesture kNoGesture = 0xF000;

// An argument's value as a 32-bit number (by reference too); 0 otherwise.
std::int32_t number_of(const Variant& v) {
  // With the by-reference bit masked off, one switch serves both forms, and ref only decides
  // whether the value or the pointer is read.
  const kvp::VARTYPE base = v.vt & ~kvp::VT_BYREF;
  const bool ref = (v.vt & kvp::VT_BYREF) != 0;
  if (ref && !v.byref) return 0;
  switch (base) {
    case kvp::VT_I2: return ref ? *v.piVal : v.iVal;
    case kvp::VT_I4: return ref ? *v.plVal : v.lVal;
    // A true boolean comes out as -1, so callers comparing with 1 would not match it.
    case kvp::VT_BOOL: return ref ? *v.pboolVal : v.boolVal;
    case kvp::VT_UI1: return ref ? *static_cast<const std::uint8_t*>(v.byref) : v.bVal;
    default: return 0;
  }
}

// The argument i (0 the first) of the call; an empty one when missing.
const Variant& arg(const kvp::DISPPARAMS* p, std::uint32_t i) {
  // Static because a reference to it is returned. Its empty type makes number_of give 0 and
  // unknown_of give null, so callers need no check for missing arguments.
  static const Variant kNone{};
  if (!p || !p->rgvarg || i >= p->cArgs) return kNone;
  // Automation stores arguments last first. With cArgs 4, argument 0 is rgvarg[3] and argument 3
  // is rgvarg[0].
  return p->rgvarg[p->cArgs - 1 - i];
}

// The interface pointer held by an argument, or null for other types. It is borrowed: no reference
// is added, so callers must not release it.
kvp::IUnknown* unknown_of(const Variant& v) {
  const kvp::VARTYPE base = v.vt & ~kvp::VT_BYREF;
  if (base != kvp::VT_DISPATCH && base != kvp::VT_UNKNOWN) return nullptr;
  if (v.vt & kvp::VT_BYREF) return v.byref ? *static_cast<kvp::IUnknown* const*>(v.byref) : nullptr;
  return v.punkVal;
}

// The id of the first gesture of a gesture event's array of gestures.
kvp::InkApplicationGesture first_gesture(const Variant& gestures) {
  kvp::SafeArray* array = nullptr;
  if ((gestures.vt & kvp::VT_ARRAY) == 0) return kNoGesture;
  array = (gestures.vt & kvp::VT_BYREF) ? (gestures.byref ? *static_cast<kvp::SafeArray**>(gestures.byref) : nullptr)
                                        : gestures.parray;
  // The element count is tested before the data is touched, since an empty array has no first
  // pointer to read.
  if (!array || array->cDims < 1 || array->rgsabound[0].cElements < 1) return kNoGesture;
  void* data = nullptr;
  // A successful access locks the array, so from here on every path must reach
  // safe_array_unaccess_data; that is why the steps below do not return early.
  if (kvp::FAILED(kvp::com::safe_array_access_data(array, &data)) || !data) return kNoGesture;
  kvp::InkApplicationGesture id = kNoGesture;
  kvp::IUnknown* first = *static_cast<kvp::IUnknown**>(data);
  kvp::IInkGesture* gesture = nullptr;
  // The element itself is borrowed from the array, but QueryInterface adds a reference, which is
  // released once the id is read.
  if (first && kvp::SUCCEEDED(first->QueryInterface(kvp::IID_IInkGesture, reinterpret_cast<void**>(&gesture))) &&
      gesture) {
    // A failed call may have left anything in id, so it is set back to the no-gesture value.
    if (kvp::FAILED(gesture->get_Id(&id))) id = kNoGesture;
    gesture->Release();
  }
  kvp::com::safe_array_unaccess_data(array);
  return id;
}

// The script's answer written into a Cancel argument (by reference).
void set_cancel(const Variant& cancel, std::int16_t answer) {
  // Writes only through a boolean reference, and any nonzero answer becomes -1. An answer of 1
  // from the script thus cancels as a proper automation true.
  if (cancel.vt == (kvp::VT_BYREF | kvp::VT_BOOL) && cancel.pboolVal) *cancel.pboolVal = answer ? kTrue : 0;
}

// Script integers are 16 bits wide, so only the low 16 bits are kept: -1 is stored as 0xFFFF, and
// the OT_INTEGER tag gives it its sign back.
OT_DATA_NODE integer_arg(std::int32_t v) {
  return OT_DATA_NODE{static_cast<std::uint16_t>(v), OT_STORE_SHORT, OT_INTEGER};
}
OT_DATA_NODE ulong_arg(std::uint32_t v) { return OT_DATA_NODE{v, OT_STORE_LONG, OT_ULONG}; }
OT_DATA_NODE long_arg(std::int32_t v) { return OT_DATA_NODE{static_cast<std::uint32_t>(v), OT_STORE_LONG, OT_LONG}; }

// The button flags of a mouse event: the button's base, 4 and 8 for the
// shift bits 0 and 1.
std::uint32_t button_flags(std::uint32_t base, std::int32_t shift) {
  // These are the key bits of a mouse message's WPARAM (MK_LBUTTON 1, MK_RBUTTON 2, MK_SHIFT 4,
  // MK_CONTROL 8). Right button with both shift bits: 2 + 4 + 8 = 14.
  return base + ((shift & 1) ? 4u : 0u) + ((shift & 2) ? 8u : 0u);
}
kvp::LPARAM point_of(std::int32_t x, std::int32_t y) {
  // Packs x in the low word and y in the high word, as mouse messages expect: x 10, y 20 gives
  // 0x0014000A. Without the masks a negative x would spill into y's half.
  return static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
}

// Where a sink's script event goes: the container window (the ink window's
// parent), its task and its control record.
struct EventTarget {
  kvp::HWND container = nullptr;
  ob_this* session = nullptr;
  CTLDATA* record = nullptr;
  // A container alone is not enough: raise needs both the task and the record.
  explicit operator bool() const { return session && record; }
};
// Looked up afresh for each event and not kept, so a sink holds no pointer to a record. A null
// window or a missing parent gives an empty target, which tests false.
EventTarget target_of(kvp::HWND inkWindow) {
  EventTarget t;
  if (!inkWindow) return t;
  t.container = kvp::usr::get_parent(inkWindow);
  if (!t.container) return t;
  t.session = FN_WndGetTaskContext(t.container);
  t.record = FN_GetCtlData(t.container);
  return t;
}

// Runs the record's object's event of that name; true when it ran, with
// its answer (a 16-bit integer) in *answer.
bool raise(const EventTarget& t, const char16_t* name, OT_DATA_NODE* args, std::uint32_t count,
           std::int16_t* answer = nullptr) {
  if (!t || !t.record->object) return false;
  const kvvm::fn::DispatchSeams& d = kvvm::fn::dispatch_seams();
  std::uint16_t token = 0;
  // The id 0xFFFF means the object has no event of that name; the caller then sees false, just as
  // when the event failed to run.
  const std::uint16_t id = d.event_by_name(t.session, t.record->object, name, &token);
  if (id == 0xFFFF) return false;
  if (d.run_event(t.session, t.record->object, id, args, count) != 0) return false;
  // Read only after a successful run, so *answer keeps the caller's value whenever raise returns
  // false.
  if (answer) *answer = static_cast<std::int16_t>(d.return_value(t.session));
  return true;
}

// Finds the host kept in a record's creation block. The class id is compared first because it
// decides which structure createData is cast to.
template <class Host>
Host* from_slot(CTLDATA* r, std::uint32_t classId) {
  if (!r || r->classId != classId || !r->createData) return nullptr;
  void* slot = classId == FN_CLASS_INKEDIT ? static_cast<FN_INKEDIT_CREATE*>(r->createData)->inkHandle
                                                     : static_cast<FN_INKPICTURE_CREATE*>(r->createData)->inkHandle;
  if (!slot) return nullptr;
  // The slot holds a CKVInkBase pointer. The hosts have two base classes, so the untyped value
  // must be cast to that exact type first; the dynamic_cast then finds the host's own address, or
  // null for another kind.
  return dynamic_cast<Host*>(static_cast<CKVInkBase*>(slot));
}

kvp::LRESULT edit_subclass(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
kvp::LRESULT picture_subclass(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);

kvp::LRESULT call_previous(kvp::WNDPROC previous, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return previous ? kvp::usr::call_window_proc(previous, w, m, wp, lp) : kvp::usr::def_window_proc(w, m, wp, lp);
}

template <class Host>
void subclass(Host* host, kvp::HWND window, const char16_t* property, kvp::WNDPROC proc) {
  if (!window) return;
  // The property goes in before the procedure is swapped, so the first message the new procedure
  // gets already finds its host. It stores the host's own address, unlike the ink slot, which
  // stores the CKVInkBase part.
  kvp::usr::set_prop(window, property, host);
  // The old procedure must be read before the next line replaces it; call_previous and unsubclass
  // both rely on it.
  host->m_previousProc = reinterpret_cast<kvp::WNDPROC>(kvp::usr::get_window_long_ptr(window, kvp::GWL_WNDPROC));
  kvp::usr::set_window_long_ptr(window, kvp::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(proc));
}

template <class Host>
void unsubclass(Host* host, kvp::HWND window, const char16_t* property) {
  // The procedure is put back before the property is removed, so the subclass procedure is not
  // left installed without a host. If none was saved, only the property goes.
  if (host->m_previousProc)
    kvp::usr::set_window_long_ptr(window, kvp::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(host->m_previousProc));
  kvp::usr::remove_prop(window, property);
}

kvp::LRESULT edit_subclass(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  auto* host = static_cast<CKVInkEditHost*>(kvp::usr::get_prop(w, kEditProperty));
  if (!host) return kvp::usr::def_window_proc(w, m, wp, lp);
  // Copied before the switch, so the final call does not need the host again after the message has
  // been handled.
  const kvp::WNDPROC previous = host->m_previousProc;
  switch (m) {
    case kvp::WM_LBUTTONDBLCLK:
      // A passive control leaves double clicks to its container: the message is posted there and
      // the control itself never gets it.
      if (host->passive) {
        kvp::usr::post_message(host->m_hWndContainer, m, wp, lp);
        return 0;
      }
      break;
    case kvp::WM_SETFOCUS:
      // Posted, not sent, so the container handles the focus change after the control has finished
      // with this message.
      if (!host->passive) kvp::usr::post_message(host->m_hWndContainer, kvp::WM_SETFOCUS, 0, lp);
      break;
    case kvp::WM_KILLFOCUS:
      if (!host->passive) kvp::usr::post_message(host->m_hWndContainer, kvp::WM_KILLFOCUS, wp, lp);
      break;
    case kvp::WM_DESTROY:
      // The pen panel is detached while its edit window still exists. Clearing the pointer keeps
      // the host's destructor from releasing it a second time.
      if (auto* panel = static_cast<kvp::IPenInputPanel*>(host->m_pPenInputPanel)) {
        panel->put_AttachedEditWindow(0);
        panel->Release();
        host->m_pPenInputPanel = nullptr;
      }
      // After this, leave_window finds no property and does nothing. The saved procedure still
      // gets WM_DESTROY through call_previous below.
      unsubclass(host, w, kEditProperty);
      break;
    default:
      break;
  }
  return call_previous(previous, w, m, wp, lp);
}

kvp::LRESULT picture_subclass(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  auto* host = static_cast<CKVInkPictureHost*>(kvp::usr::get_prop(w, kPictureProperty));
  if (!host) return kvp::usr::def_window_proc(w, m, wp, lp);
  const kvp::WNDPROC previous = host->m_previousProc;
  switch (m) {
    case kvp::WM_DESTROY: unsubclass(host, w, kPictureProperty); break;
    case kvp::WM_SETFOCUS:
      if (!host->passive) kvp::usr::post_message(host->m_hWndContainer, kvp::WM_SETFOCUS, 0, lp);
      break;
    case kvp::WM_KILLFOCUS:
      // Sent here, where the ink edit posts it: the container has dealt with the loss of focus
      // before the control's own procedure sees the message.
      if (!host->passive) kvp::usr::send_message(host->m_hWndContainer, kvp::WM_KILLFOCUS, wp, lp);
      break;
    default:
      break;
  }
  return call_previous(previous, w, m, wp, lp);
}

template <class Sink>
bool advise(Sink* sink, kvp::IUnknown* control, kvp::IUnknown** kept) {
  if (!control) return false;
  // The reference is taken and stored only after a successful connection. On failure *kept stays
  // null and the sink's destructor has nothing to release.
  if (!sink->Connect(control)) return false;
  control->AddRef();
  *kept = control;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- hosts

CKVInkHost::CKVInkHost(kvp::HWND container) : m_hWndContainer(container) { kvp::ole::ax_win_init(); }

bool CKVInkHost::Create(std::uint32_t style, std::uint32_t exStyle) {
  m_style = style;
  m_exStyle = exStyle;
  return PreCreate() && CreateControl() && PostCreate();
}

kvp::IUnknown* CKVInkHost::CreateByClass(const kvp::CLSID& clsid) {
  return CKVInkBase::CreateHostedControl(m_hWndContainer, clsid);
}

bool CKVInkEditHost::CreateControl() { return TakeControl(CreateByClass(kvp::CLSID_InkEdit)); }

bool CKVInkEditHost::PostCreate() {
  if (!PostCreateControlInitialization()) return false;
  bool result = false;
  // If this step fails there is no sink and the result is false, yet the window is still
  // subclassed below.
  if (PostCreateInitialization()) {
    m_pEvents = new CKVInkEditEvents(this);
    result = m_pEvents->Advise(m_pInkEdit);
  }
  // Done for passive hosts too, since edit_subclass is what passes their double clicks to the
  // container.
  subclass(this, get_hWnd(), kEditProperty, &edit_subclass);
  if (!passive) {
    // Turns on gestures 0 to 5, the same numbers the script's gesture event reports from
    // kEditGestures.
    for (std::int32_t g = 0; g < 6; ++g) SetGestureStatus(g, 1);
    // The host owns this panel until the ink window's WM_DESTROY or its own destructor, whichever
    // comes first.
    if (kvp::IPenInputPanel* panel = AttachPenInputPanel()) m_pPenInputPanel = panel;
  }
  return result;
}

void CKVInkEditHost::SetModified(std::int32_t flag) {
  // The flag is kept in the host as well as in the control. The Change event reads only the host's
  // copy, so changes must go through this method to keep the two together.
  m_modified = flag;
  put_Modify(flag);
}

// A host deleted while its ink window still runs the subclass gives the
// window its procedure back first, so that no message finds the host.
template <class Host>
void leave_window(Host* host, const char16_t* property) {
  const kvp::HWND window = host->get_hWnd();
  // The property is compared with this host, so a window that has already been destroyed or given
  // back is left alone.
  if (window && kvp::usr::get_prop(window, property) == host) unsubclass(host, window, property);
}

CKVInkEditHost::~CKVInkEditHost() {
  leave_window(this, kEditProperty);
  delete m_pEvents;
  m_pEvents = nullptr;
  // Still set only when the ink window's WM_DESTROY has not already released the panel.
  if (m_pPenInputPanel) m_pPenInputPanel->Release();
  m_pPenInputPanel = nullptr;
}

bool CKVInkPictureHost::CreateControl() { return TakeControl(CreateByClass(kvp::CLSID_InkPicture)); }

bool CKVInkPictureHost::PostCreate() {
  if (!PostCreateControlInitialization()) return false;
  m_pEvents = new CKVInkPictureEvents(this);
  const bool result = m_pEvents->Advise(m_pInkPicture);
  // A passive picture keeps its own window procedure, unlike a passive ink edit, so no property is
  // set and leave_window has nothing to undo.
  if (!passive) {
    subclass(this, get_hWnd(), kPictureProperty, &picture_subclass);
    for (kvp::InkCollectorEventInterest interest : {-1, 8, 11, 13, 12}) SetEventInterest(interest, 1);
    SetGestureStatus(kTap, 1);
    SetGestureStatus(kDoubleTap, 1);
    SetEventInterest(3, 1);
  }
  return result;
}

CKVInkPictureHost::~CKVInkPictureHost() {
  leave_window(this, kPictureProperty);
  delete m_pEvents;
  m_pEvents = nullptr;
}

// ---------------------------------------------------------------- sinks

bool CKVInkEditEvents::Advise(kvp::IUnknown* control) { return advise(this, control, &m_pControl); }

CKVInkEditEvents::~CKVInkEditEvents() {
  if (m_pControl) m_pControl->Release();
  m_pControl = nullptr;
}

// The control's calls arrive here by event number. Unknown numbers are ignored and the answer is
// S_OK in every case, so a script event that fails to run is not reported to the control as an
// error.
HRESULT CKVInkEditEvents::Invoke(kvp::DISPID member, kvp::REFIID, kvp::LCID, std::uint16_t, kvp::DISPPARAMS* p,
                                 Variant*, kvp::EXCEPINFO*, std::uint32_t*) {
  if (!m_pHost) return kvp::S_OK;
  const kvp::HWND container = m_pHost->m_hWndContainer;
  switch (member) {
    case 1: {  // Change
      const EventTarget t = target_of(m_pHost->get_hWnd());
      if (!t) break;
      const kvp::HWND parent = kvp::usr::get_parent(container);
      // Built like an ordinary edit control's notification: the code in the high word, the
      // sender's window in LPARAM. The container is named as sender, so the parent does not see
      // the inner ink window.
      kvp::usr::post_message(parent, kvp::WM_COMMAND, static_cast<kvp::WPARAM>(kvp::EN_CHANGE) << 16,
                             reinterpret_cast<kvp::LPARAM>(container));
      // Only the first change after the flag was cleared sends the modified notification.
      // SetModified(1) then holds it back, while EN_CHANGE goes out for every change.
      if (m_pHost->GetModified() == 0) {
        kvp::usr::post_message(parent, kvp::WM_COMMAND, static_cast<kvp::WPARAM>(kModifiedNotification) << 16,
                               reinterpret_cast<kvp::LPARAM>(container));
        m_pHost->SetModified(1);
      }
      break;
    }
    case 5:  // MouseUp
      if (number_of(arg(p, 0)) == 1)
        kvp::usr::post_message(container, kvp::WM_LBUTTONUP, button_flags(1, number_of(arg(p, 1))),
                               point_of(number_of(arg(p, 2)), number_of(arg(p, 3))));
      break;
    case 6: {  // MouseDown
      const std::int32_t button = number_of(arg(p, 0)), shift = number_of(arg(p, 1));
      const std::int32_t x = number_of(arg(p, 2)), y = number_of(arg(p, 3));
      if (button == 1) {
        kvp::usr::post_message(container, kvp::WM_LBUTTONDOWN, button_flags(1, shift), point_of(x, y));
      } else if (button == 2) {
        // The window message is only queued, while raise runs the script's event at once, so the
        // script sees the click before the container's message is handled.
        kvp::usr::post_message(container, kvp::WM_RBUTTONDOWN, button_flags(2, shift), point_of(x, y));
        OT_DATA_NODE args[3] = {ulong_arg(button_flags(2, shift)), integer_arg(x), integer_arg(y)};
        raise(target_of(m_pHost->get_hWnd()), u"rbuttondown", args, 3);
      }
      break;
    }
    case 22: {  // Stroke
      std::int16_t answer = 0;
      // Cancel is written only if the event ran; without a script handler the control keeps its
      // own setting and the stroke goes on as usual.
      if (raise(target_of(m_pHost->get_hWnd()), u"stroke", nullptr, 0, &answer)) set_cancel(arg(p, 2), answer);
      break;
    }
    case 23: {  // Gesture
      const kvp::InkApplicationGesture id = first_gesture(arg(p, 2));
      // Stays -1 for a gesture outside the table; 0xF065, for example, is found at position 2 and
      // reported as 2.
      std::int32_t number = -1;
      for (std::int32_t g = 0; g < 6; ++g) {
        if (kEditGestures[g] == id) number = g;
      }
      OT_DATA_NODE a = integer_arg(number);
      std::int16_t answer = 0;
      if (raise(target_of(m_pHost->get_hWnd()), u"gesture", &a, 1, &answer)) set_cancel(arg(p, 3), answer);
      break;
    }
    case 24:  // RecognitionResult
      raise(target_of(m_pHost->get_hWnd()), u"recognitionresult", nullptr, 0);
      break;
    default:
      break;
  }
  return kvp::S_OK;
}

bool CKVInkPictureEvents::Advise(kvp::IUnknown* control) {
  if (!control) return false;
  // Made before connecting, because events may arrive as soon as the sink is connected. It starts
  // unowned, and a repeated call keeps the existing mutex.
  if (!m_hEventLock) m_hEventLock = kvp::sync::create_mutex(false);
  return advise(this, control, &m_pControl);
}

CKVInkPictureEvents::~CKVInkPictureEvents() {
  if (m_pControl) m_pControl->Release();
  m_pControl = nullptr;
  if (m_hEventLock) kvp::sync::close_handle(m_hEventLock);
  m_hEventLock = 0;
}

// Waits for the mutex without freezing the thread's windows. Other handlers can therefore run
// before this returns. A mutex lets its owning thread take it again, so a nested event on the same
// thread does not block, but each acquire needs its own release.
void CKVInkPictureEvents::AcquireEventLock() {
  if (!m_hEventLock) return;
  for (;;) {
    const std::uint32_t r =
        kvp::usr::msg_wait_for_multiple_objects(1, &m_hEventLock, false, kvp::INFINITE, kvp::QS_ALLINPUT);
    // With one handle, WAIT_OBJECT_0 + 1 means messages are waiting: the queue is emptied and the
    // wait starts again. Any other result ends the loop.
    if (r != kvp::WAIT_OBJECT_0 + 1) return;
    kvp::usr::Message m{};
    while (kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) {
      kvp::usr::translate_message(&m);
      kvp::usr::dispatch_message(&m);
    }
  }
}

void CKVInkPictureEvents::ReleaseEventLock() {
  if (m_hEventLock) kvp::sync::release_mutex(m_hEventLock);
}

void CKVInkPictureEvents::RestoreEditingMode() {
  // -1 means no mode is saved, which makes repeated calls harmless: the mode is put back once and
  // the marker reset.
  if (m_savedEditingMode == -1) return;
  m_pHost->put_EditingMode(m_savedEditingMode);
  m_savedEditingMode = -1;
}

HRESULT CKVInkPictureEvents::Invoke(kvp::DISPID member, kvp::REFIID, kvp::LCID, std::uint16_t, kvp::DISPPARAMS* p,
                                    Variant*, kvp::EXCEPINFO*, std::uint32_t*) {
  if (!m_pHost) return kvp::S_OK;
  // Runs a script event under the lock, the target found first.
  auto locked = [&](const EventTarget& t, const char16_t* name, OT_DATA_NODE* args, std::uint32_t count,
                    std::int16_t* answer) {
    // Tested before the lock is taken, so an event with no target neither waits nor dispatches
    // messages.
    if (!t) return false;
    AcquireEventLock();
    const bool ran = raise(t, name, args, count, answer);
    ReleaseEventLock();
    return ran;
  };
  switch (member) {
    case 1: {  // Stroke
      std::int16_t answer = 0;
      if (locked(target_of(m_pHost->get_hWnd()), u"stroke", nullptr, 0, &answer)) set_cancel(arg(p, 2), answer);
      break;
    }
    case 4: {  // NewInAirPackets: an inverted pen erases
      if (!m_pHost->get_AutoErase()) break;
      kvp::IInkCursor* cursor = nullptr;
      kvp::IUnknown* u = unknown_of(arg(p, 0));
      if (!u || kvp::FAILED(u->QueryInterface(kvp::IID_IInkCursor, reinterpret_cast<void**>(&cursor))) || !cursor)
        break;
      kvp::VARIANT_BOOL inverted = 0;
      cursor->get_Inverted(&inverted);
      cursor->Release();
      if (inverted == kTrue) {
        const std::int32_t mode = m_pHost->get_EditingMode();
        // In-air packets come in a stream. Saving only when the mode is not yet 1 keeps the second
        // packet from overwriting the saved mode. From mode 0: 0 is saved and 1 set; the upright
        // pen later brings back 0.
        if (mode != 1) {
          m_savedEditingMode = mode;
          m_pHost->put_EditingMode(1);
        }
      } else {
        RestoreEditingMode();
      }
      break;
    }
    case 8:  // CursorOutOfRange
      // A pen taken away while still inverted sends no upright packet, so the mode is restored
      // here as well.
      RestoreEditingMode();
      break;
    case 10: {  // Gesture
      const kvp::InkApplicationGesture id = first_gesture(arg(p, 2));
      // The script gets 1 for a tap, 2 for a double tap and 0 for anything else, including an
      // unreadable gesture.
      OT_DATA_NODE a = integer_arg(id == kTap ? 1 : id == kDoubleTap ? 2 : 0);
      std::int16_t answer = 0;
      if (locked(target_of(m_pHost->get_hWnd()), u"gesture", &a, 1, &answer)) set_cancel(arg(p, 3), answer);
      break;
    }
    case 15:
      locked(target_of(m_pHost->get_hWnd()), u"selectionchanging", nullptr, 0, nullptr);
      break;
    case 16:
      locked(target_of(m_pHost->get_hWnd()), u"selectionchanged", nullptr, 0, nullptr);
      break;
    case 27: {  // MouseDown
      const kvp::HWND ink = m_pHost->get_hWnd();
      const EventTarget t = target_of(ink);
      if (!t) break;
      // The focus moves to the container before the script event runs, unless the ink window
      // already has it.
      if (kvp::usr::get_focus() != ink) kvp::usr::set_focus(m_pHost->m_hWndContainer);
      const std::int32_t button = number_of(arg(p, 0));
      if (button == 1) {
        locked(t, u"clicked", nullptr, 0, nullptr);
      } else if (button == 2) {
        OT_DATA_NODE args[3] = {ulong_arg(button_flags(2, number_of(arg(p, 1)))), integer_arg(number_of(arg(p, 2))),
                                integer_arg(number_of(arg(p, 3)))};
        locked(t, u"rbuttondown", args, 3, nullptr);
      }
      break;
    }
    case 41: {  // the control's size changed
      // Passed as 32-bit values, so the sizes are not cut to 16 bits as the mouse positions are.
      OT_DATA_NODE args[4] = {long_arg(number_of(arg(p, 0))), long_arg(number_of(arg(p, 1))),
                              long_arg(number_of(arg(p, 2))), long_arg(number_of(arg(p, 3)))};
      locked(target_of(m_pHost->get_hWnd()), u"sizechanged", args, 4, nullptr);
      break;
    }
    default:
      break;
  }
  return kvp::S_OK;
}

// ---------------------------------------------------------------- the window layer's entries

CKVInkEditHost* kvvm::ctl::ink_edit_host(CTLDATA* r) { return from_slot<CKVInkEditHost>(r, FN_CLASS_INKEDIT); }
CKVInkPictureHost* kvvm::ctl::ink_picture_host(CTLDATA* r) {
  return from_slot<CKVInkPictureHost>(r, FN_CLASS_INKPICTURE);
}

namespace {

template <class Host>
void release(CTLDATA* r, std::uint32_t classId) {
  if (!r || r->classId != classId) return;
  // The slot's address is kept, not its value, so that it can be cleared after the delete and a
  // second release finds nothing.
  void** slot = nullptr;
  if (r->createData) {
    slot = classId == FN_CLASS_INKEDIT ? &static_cast<FN_INKEDIT_CREATE*>(r->createData)->inkHandle
                                                 : &static_cast<FN_INKPICTURE_CREATE*>(r->createData)->inkHandle;
  }
  if (slot && *slot) {
    delete static_cast<CKVInkBase*>(*slot);
    *slot = nullptr;
  }
  // Cleared even when there was no creation block or no host in it.
  if (std::uintptr_t* cell = kvvm::fn::run_field(r, FN_INKRUN_HOST)) *cell = 0;
}

}  // namespace

extern "C" {

void* FN_InkHostCreate(ob_this*, CTLDATA* r, bool picture, bool inactive) {
  if (!r || !r->hwnd) return nullptr;
  // Assigning a host here converts it to its CKVInkBase part. That address is what the untyped
  // result carries, so every reader must cast it back to CKVInkBase first.
  CKVInkBase* kept = nullptr;
  if (picture) {
    auto* host = new CKVInkPictureHost(r->hwnd);
    // Must come before Create, since PostCreate reads it to decide on gestures, focus forwarding
    // and the pen panel.
    host->passive = inactive;
    host->Create(0x50000000, 0);
    kept = host;
  } else {
    auto* host = new CKVInkEditHost(r->hwnd);
    host->passive = inactive;
    host->Create(0x50000000, 0);
    kept = host;
  }
  return kept;
}

kvp::HWND FN_InkHostWindow(void* host) {
  auto* base = static_cast<CKVInkBase*>(host);
  // Each dynamic_cast gives null for the other kind or for a null host, so an unmatched pointer
  // ends in a null window.
  if (auto* edit = dynamic_cast<CKVInkEdit*>(base)) return edit->get_hWnd();
  if (auto* picture = dynamic_cast<CKVInkPicture*>(base)) return picture->get_hWnd();
  return nullptr;
}

void FN_InkEditRelease(ob_this*, CTLDATA* r) { release<CKVInkEditHost>(r, FN_CLASS_INKEDIT); }
void FN_InkPictureRelease(ob_this*, CTLDATA* r) { release<CKVInkPictureHost>(r, FN_CLASS_INKPICTURE); }

}  // extern "C"
