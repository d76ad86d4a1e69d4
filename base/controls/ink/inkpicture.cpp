// The ink picture wrapper: the control's properties, the packet
// description, pointers and the operations on its ink.
#include <cstring>

#include "base/controls/ink/inkinternal.h"
#include "base/controls/ink/kvink.h"
#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/user/paint.h"

using kvp::BSTR;
using kvp::FAILED;
using kvp::SUCCEEDED;
using kvp::HRESULT;
using kvp::HWND;
using kvp::IInkDisp;
using kvp::IInkStrokes;
using kvp::Variant;
using kvp::VARIANT_BOOL;

using kvink::kTrue;

namespace {

// Counted in char16_t units, not bytes, so each name buffer takes 260 * 2 = 520 bytes, terminator
// included.
constexpr std::int32_t kNameUnits = 260;
constexpr kvp::CLSID kInkPictureClass = kvp::CLSID_InkPicture;

// Sets just the first unit, so the block reads as an empty string and the rest of it is
// uninitialised. Answers null when the heap has no room, which is why ClearInk and the destructor
// test the name pointers before using them. The block goes back through KvHeap_free.
char16_t* new_name_buffer() {
  auto* b = static_cast<char16_t*>(KvHeap_malloc(kNameUnits * sizeof(char16_t)));
  if (b) b[0] = 0;
  return b;
}

}  // namespace

CKVInkPicture::CKVInkPicture() : m_pszPictureFilename(new_name_buffer()), m_pszInkFilename(new_name_buffer()) {}

CKVInkPicture::~CKVInkPicture() {
  if (m_pInkPicture) m_pInkPicture->Release();
  m_pInkPicture = nullptr;
  if (m_pPicture) m_pPicture->Release();
  m_pPicture = nullptr;
  // The sink is deleted rather than released: its AddRef and Release keep no count, so this
  // wrapper is its one owner.
  delete m_pEventSink;
  m_pEventSink = nullptr;
  if (m_pszPictureFilename) KvHeap_free(m_pszPictureFilename);
  if (m_pszInkFilename) KvHeap_free(m_pszInkFilename);
  m_pszPictureFilename = m_pszInkFilename = nullptr;
}

const kvp::CLSID& CKVInkPicture::GetClsid() { return kInkPictureClass; }

// The caller's reference is used up whether or not the object is an ink picture; what is kept is
// the separate reference that QueryInterface gives. This does not connect the sink or fetch the
// drawing attributes: PostCreateControlInitialization does that and has to be run afterwards. The
// member is overwritten as it stands, so call this on a wrapper that holds no control yet.
bool CKVInkPicture::TakeControl(kvp::IUnknown* control) {
  if (!control) return false;
  kvp::IInkPicture* picture = nullptr;
  control->QueryInterface(kvp::IID_IInkPicture, reinterpret_cast<void**>(&picture));
  // Let go after the query, because this may be the last reference to the object.
  control->Release();
  m_pInkPicture = picture;
  m_bCreated = picture != nullptr;
  return m_bCreated;
}

// Stores the pointer without AddRef, so the destructor's Release pays back the caller's reference.
// When the post-creation step fails the control is still held and reachable through the
// properties; m_bCreated is what tells the failure.
bool CKVInkPicture::Init(kvp::IInkPicture* control) {
  if (PreCreateControlInitialization()) {
    m_pInkPicture = control;
    m_bCreated = PostCreateControlInitialization();
  }
  return m_bCreated;
}

// The attributes and the sink are made only when missing, so a second call does not make them
// twice. The answer is that of Connect alone: a failed read of the drawing attributes does not
// show in it, and a sink that is already connected makes a repeated call answer false.
bool CKVInkPicture::PostCreateControlInitialization() {
  if (!m_pInkPicture) return false;
  if (!m_pDrawingAttributes) m_pInkPicture->get_DefaultDrawingAttributes(&m_pDrawingAttributes);
  if (!m_pEventSink) m_pEventSink = new CKVInkPictureSink;
  return m_pEventSink && m_pEventSink->Connect(m_pInkPicture);
}

kvp::IOleObject* CKVInkPicture::GetInterface() { return kvink::embedding_of(m_pInkPicture); }

// Uses m_pInkPicture unchecked, so each caller tests it first. If ink was off before, it stays off
// after the change; it is turned on again only when it was read as on or could not be read. The
// result of the change itself is not looked at.
template <class Change>
void CKVInkPicture::WithInkSuspended(Change&& change) {
  VARIANT_BOOL enabled = kTrue;  // a failed read counts as enabled
  m_pInkPicture->get_InkEnabled(&enabled);
  m_pInkPicture->put_InkEnabled(0);
  change();
  if (enabled == kTrue) m_pInkPicture->put_InkEnabled(kTrue);
}

// ---------------------------------------------------------------- properties

HWND CKVInkPicture::get_hWnd() {
  HWND w = nullptr;
  if (m_pInkPicture) m_pInkPicture->get_hWnd(&w);
  return w;
}

// Translates between the wrapper's 0 or 1 and the control's VARIANT_BOOL. A setter sends kTrue for
// any nonzero value, so put 5 is sent as kTrue and then reads back as 1. A getter answers 0 for
// anything but kTrue, including a missing control or a read that leaves v alone.
#define KV_INK_FLAG_PROPERTY(Name)                                \
  std::int32_t CKVInkPicture::get_##Name() {                      \
    VARIANT_BOOL v = 0;                                           \
    if (m_pInkPicture) m_pInkPicture->get_##Name(&v);             \
    return v == kTrue ? 1 : 0;                                    \
  }                                                               \
  void CKVInkPicture::put_##Name(std::int32_t on) {               \
    if (m_pInkPicture) m_pInkPicture->put_##Name(on ? kTrue : 0); \
  }
KV_INK_FLAG_PROPERTY(AutoRedraw)
KV_INK_FLAG_PROPERTY(DynamicRendering)
KV_INK_FLAG_PROPERTY(SupportHighContrastInk)
KV_INK_FLAG_PROPERTY(SupportHighContrastSelectionUI)
KV_INK_FLAG_PROPERTY(InkEnabled)
KV_INK_FLAG_PROPERTY(Enabled)
#undef KV_INK_FLAG_PROPERTY

std::int32_t CKVInkPicture::get_CollectingInk() {
  // Written out by hand because the macro would also define a setter, which the class does not
  // declare.
  VARIANT_BOOL v = 0;
  if (m_pInkPicture) m_pInkPicture->get_CollectingInk(&v);
  return v == kTrue ? 1 : 0;
}

std::int32_t CKVInkPicture::get_CollectionMode() {
  if (!m_pInkPicture) return 0;
  // A read that leaves v alone answers 2, while a missing control answers 0.
  std::int32_t v = 2;
  m_pInkPicture->get_CollectionMode(&v);
  return v == 1 || v == 2 ? v : 0;
}
void CKVInkPicture::put_CollectionMode(std::int32_t mode) {
  // Unknown modes become 2 here but 0 in the getter: put 7 sends 2, whereas a 7 coming from the
  // control is answered as 0.
  if (m_pInkPicture) m_pInkPicture->put_CollectionMode(mode == 0 || mode == 1 ? mode : 2);
}

std::int32_t CKVInkPicture::get_MousePointer() {
  std::int32_t v = 0;
  if (m_pInkPicture) m_pInkPicture->get_MousePointer(&v);
  return kvink::pointer_answered(v);
}
void CKVInkPicture::put_MousePointer(std::int32_t pointer) {
  if (m_pInkPicture) m_pInkPicture->put_MousePointer(kvink::pointer_sent(pointer));
}

std::int32_t CKVInkPicture::get_EditingMode() {
  std::int32_t v = 0;
  if (m_pInkPicture) m_pInkPicture->get_EditingMode(&v);
  return v == 1 || v == 2 ? v : 0;
}
void CKVInkPicture::put_EditingMode(std::int32_t mode) {
  if (m_pInkPicture) m_pInkPicture->put_EditingMode(mode == 0 || mode == 1 ? mode : 2);
}

std::int32_t CKVInkPicture::get_EraserMode() {
  std::int32_t v = 0;
  if (m_pInkPicture) m_pInkPicture->get_EraserMode(&v);
  // The two directions differ: any nonzero value from the control reads as 1, but the setter sends
  // 1 for exactly 1, so put 5 sends 0.
  return v ? 1 : 0;
}
void CKVInkPicture::put_EraserMode(std::int32_t mode) {
  if (m_pInkPicture) m_pInkPicture->put_EraserMode(mode == 1 ? 1 : 0);
}

std::int32_t CKVInkPicture::get_EraserWidth() {
  // 212 is answered only without a control; with one, a read that writes nothing answers 0.
  if (!m_pInkPicture) return 212;
  std::int32_t v = 0;
  m_pInkPicture->get_EraserWidth(&v);
  return v;
}
void CKVInkPicture::put_EraserWidth(std::int32_t width) {
  // Negative widths are dropped and leave the control's width as it was; 0 is passed on.
  if (m_pInkPicture && width >= 0) m_pInkPicture->put_EraserWidth(width);
}

std::int32_t CKVInkPicture::get_SizeMode() {
  if (!m_pInkPicture) return 0;
  std::int32_t v = 2;
  m_pInkPicture->get_SizeMode(&v);
  return v >= 1 && v <= 3 ? v : 0;
}

// Modes outside 0 to 3 become 2. With a kept picture and a real change, say from 0 to 3, the
// control's picture is removed, the mode set and the picture put back. If the mode is the same or
// no picture is kept, the mode alone is sent.
void CKVInkPicture::put_SizeMode(std::int32_t mode) {
  if (!m_pInkPicture) return;
  const std::int32_t mapped = mode >= 0 && mode <= 3 ? mode : 2;
  // A failed read counts as mode 2.
  std::int32_t now = 2;
  m_pInkPicture->get_SizeMode(&now);
  if (now == mapped || !m_pPicture) {
    m_pInkPicture->put_SizeMode(mapped);
    return;
  }
  // The picture is taken off and put on again in the new mode.
  m_pInkPicture->putref_Picture(nullptr);
  m_pInkPicture->put_SizeMode(mapped);
  kvp::IPictureDisp* disp = nullptr;
  // The wrapper keeps an IPicture but the control takes an IPictureDisp, so the other interface is
  // asked for. Only that extra reference is released below; m_pPicture keeps its own.
  if (SUCCEEDED(m_pPicture->QueryInterface(kvp::IID_IPictureDisp, reinterpret_cast<void**>(&disp))) && disp) {
    m_pInkPicture->putref_Picture(disp);
    disp->Release();
  }
}

std::uint32_t CKVInkPicture::get_BackColor() {
  std::uint32_t v = 0;
  if (m_pInkPicture) m_pInkPicture->get_BackColor(&v);
  return v;
}
void CKVInkPicture::put_BackColor(std::uint32_t color) {
  if (m_pInkPicture) m_pInkPicture->put_BackColor(color);
}

std::int32_t CKVInkPicture::get_MarginX() {
  std::int32_t v = 0;
  if (m_pInkPicture) m_pInkPicture->get_MarginX(&v);
  return v;
}
void CKVInkPicture::put_MarginX(std::int32_t margin) {
  if (!m_pInkPicture) return;
  // The margins, like the ink object, are changed with ink collection off. The null test above is
  // required by WithInkSuspended.
  WithInkSuspended([&] { m_pInkPicture->put_MarginX(margin); });
}
std::int32_t CKVInkPicture::get_MarginY() {
  std::int32_t v = 0;
  if (m_pInkPicture) m_pInkPicture->get_MarginY(&v);
  return v;
}
void CKVInkPicture::put_MarginY(std::int32_t margin) {
  if (!m_pInkPicture) return;
  WithInkSuspended([&] { m_pInkPicture->put_MarginY(margin); });
}

std::int32_t CKVInkPicture::HitTestSelection(std::int32_t x, std::int32_t y) {
  std::int32_t v = 0;
  if (m_pInkPicture) m_pInkPicture->HitTestSelection(x, y, &v);
  // Answers outside 1 to 9 are folded to 0, the same value as for no control.
  return v >= 1 && v <= 9 ? v : 0;
}

std::int32_t CKVInkPicture::SetGestureStatus(kvp::InkApplicationGesture gesture, std::int32_t on) {
  if (!m_pInkPicture) return 0;
  return SUCCEEDED(m_pInkPicture->SetGestureStatus(gesture, on ? kTrue : 0)) ? 1 : 0;
}
std::int32_t CKVInkPicture::GetGestureStatus(kvp::InkApplicationGesture gesture) {
  VARIANT_BOOL v = 0;
  if (m_pInkPicture) m_pInkPicture->GetGestureStatus(gesture, &v);
  return v == kTrue ? 1 : 0;
}
void CKVInkPicture::SetEventInterest(kvp::InkCollectorEventInterest interest, std::int32_t on) {
  if (m_pInkPicture) m_pInkPicture->SetEventInterest(interest, static_cast<VARIANT_BOOL>(on));
}
std::int32_t CKVInkPicture::GetEventInterest(kvp::InkCollectorEventInterest interest) {
  VARIANT_BOOL v = 0;
  if (m_pInkPicture) m_pInkPicture->GetEventInterest(interest, &v);
  return v == kTrue ? 1 : 0;
}

// ---------------------------------------------------------------- packet description

void CKVInkPicture::put_DesiredPacketDescription(const char16_t* const* names, std::int32_t count) {
  // A count of 0 is valid even with null names and sends an empty array.
  if (!m_pInkPicture || count < 0 || (count > 0 && !names)) return;
  kvp::SafeArray* array = kvp::com::safe_array_create_vector(kvp::VT_BSTR, 0, static_cast<std::uint32_t>(count));
  if (!array) return;
  for (std::int32_t i = 0; i < count; ++i) {
    // A null entry in names stays a null string in the array instead of ending the list.
    BSTR copy = nullptr;
    if (names[i]) {
      copy = kvp::ole::sys_alloc_string(names[i]);
      if (!copy) {
        // A name that cannot be copied sends nothing.
        kvp::com::safe_array_destroy(array);
        return;
      }
    }
    const HRESULT hr = kvp::com::safe_array_put_element(array, &i, &copy);
    // Putting an element stores a copy of the string, so this one is freed on every pass, before
    // the result is tested.
    kvp::ole::sys_free_string(copy);
    if (FAILED(hr)) {
      kvp::com::safe_array_destroy(array);
      return;
    }
  }
  Variant v{};
  v.vt = kvp::VT_ARRAY | kvp::VT_BSTR;
  v.parray = array;
  m_pInkPicture->put_DesiredPacketDescription(v);
  // Clearing the variant destroys the array and its strings, so the array needs no destroy call of
  // its own on this path.
  kvp::com::variant_clear(&v);
}

// Does not answer the list: it tells whether name is one of the control's packet names, 1 or 0.
std::int32_t CKVInkPicture::get_DesiredPacketDescription(const char16_t* name) {
  if (!m_pInkPicture) return 0;
  Variant v{};
  if (FAILED(m_pInkPicture->get_DesiredPacketDescription(&v)) || v.vt != (kvp::VT_ARRAY | kvp::VT_BSTR) ||
      !v.parray) {
    kvp::com::variant_clear(&v);
    return 0;
  }
  std::int32_t low = 0;
  // With low at 0 and high at -1 the loop does not run if the bounds cannot be read, and the
  // answer is 0.
  std::int32_t high = -1;
  kvp::com::safe_array_get_lbound(v.parray, 1, &low);
  kvp::com::safe_array_get_ubound(v.parray, 1, &high);
  std::int32_t found = 0;
  for (std::int32_t i = low; i <= high && !found; ++i) {
    BSTR element = nullptr;
    if (FAILED(kvp::com::safe_array_get_element(v.parray, &i, &element))) break;
    const char16_t* a = element ? element : u"";
    const char16_t* b = name ? name : u"";
    // Null and empty are kept apart: a null name matches only a null element, and u"" does not
    // match one. Otherwise the text must be equal unit for unit, case included.
    if ((element != nullptr) == (name != nullptr) && std::u16string_view(a) == std::u16string_view(b)) found = 1;
    kvp::ole::sys_free_string(element);
  }
  kvp::com::variant_clear(&v);
  return found;
}

// ---------------------------------------------------------------- pointers

bool CKVInkPicture::LoadStandardCursor(std::int32_t pointer) {
  // Without a control nothing is set, yet the answer is still true.
  if (m_pInkPicture) put_MousePointer(pointer);
  return true;
}

bool CKVInkPicture::LoadCustomCursor(const char16_t* path) {
  return kvink::set_custom_pointer(m_pInkPicture, path);
}

// ---------------------------------------------------------------- ink

std::int32_t CKVInkPicture::DoNewInkObjectHelper() {
  if (!m_pInkPicture) return 0;
  IInkDisp* ink = nullptr;
  if (FAILED(kvp::com::co_create_instance(kvp::CLSID_InkDisp, nullptr, kvp::CLSCTX_INPROC_SERVER, kvp::IID_IInkDisp,
                                          reinterpret_cast<void**>(&ink))) ||
      !ink) {
    return 0;
  }
  // The control takes its own reference, so the local one is released next. The result of the put
  // is not checked: an answer of 1 means that the ink object was made.
  WithInkSuspended([&] { m_pInkPicture->putref_Ink(ink); });
  ink->Release();
  return 1;
}

// Takes over the caller's reference to the picture, since it is stored without AddRef, but only
// borrows ink. The picture is kept here and not sent to the control. A null picture just drops the
// kept one.
void CKVInkPicture::AttachHelper(kvp::IPicture* picture, IInkDisp* ink) {
  if (m_pPicture) m_pPicture->Release();
  m_pPicture = picture;
  if (m_pInkPicture) WithInkSuspended([&] { m_pInkPicture->putref_Ink(ink); });
}

std::int32_t CKVInkPicture::ClearInk() {
  if (!m_pInkPicture) return 0;
  IInkDisp* ink = nullptr;
  if (FAILED(m_pInkPicture->get_Ink(&ink)) || !ink) return 0;
  IInkStrokes* strokes = nullptr;
  if (SUCCEEDED(ink->get_Strokes(&strokes)) && strokes) {
    // Deletes from the ink object itself, so anyone else holding that object sees its strokes gone
    // too; replacing the object alone would not do this.
    ink->DeleteStrokes(strokes);
    strokes->Release();
  }
  ink->Release();
  // If no new object can be made, the control goes on with the old one, whose strokes were deleted
  // above.
  DoNewInkObjectHelper();
  HWND w = nullptr;
  const bool window = SUCCEEDED(m_pInkPicture->get_hWnd(&w));
  if (window && w) kvp::usr::invalidate_rect(w, nullptr, true);
  if (m_pszInkFilename) m_pszInkFilename[0] = 0;
  // Tells whether the window handle could be read, not whether strokes were deleted. A null handle
  // read with success skips the repaint but still answers 1.
  return window ? 1 : 0;
}

// Answers -1 when there is no control or a step fails, so 0 means ink that was read and has no
// strokes.
std::int32_t CKVInkPicture::get_StrokeCount() {
  if (!m_pInkPicture) return -1;
  IInkDisp* ink = nullptr;
  if (FAILED(m_pInkPicture->get_Ink(&ink)) || !ink) return -1;
  IInkStrokes* strokes = nullptr;
  std::int32_t count = -1;
  if (SUCCEEDED(ink->get_Strokes(&strokes)) && strokes) {
    // Set back to -1 because a failed call may have written to count.
    if (FAILED(strokes->get_Count(&count))) count = -1;
    strokes->Release();
  }
  ink->Release();
  return count;
}

std::int32_t CKVInkPicture::HitTestAndErase(std::int32_t x, std::int32_t y) {
  if (!m_pInkPicture) return 0;
  std::int32_t mode = 0;
  m_pInkPicture->get_EditingMode(&mode);
  HWND w = nullptr;
  // Erasing is done in editing mode 1 alone; a failed mode read leaves 0 and so erases nothing.
  if (FAILED(m_pInkPicture->get_hWnd(&w)) || mode != 1) return 0;
  std::int32_t eraser = 0;
  m_pInkPicture->get_EraserMode(&eraser);
  // Erasing parts of strokes is the ink platform's own; only whole strokes
  // are erased here, so a point eraser changes nothing and answers 0.
  if (eraser == 1) return 0;
  IInkDisp* ink = nullptr;
  if (FAILED(m_pInkPicture->get_Ink(&ink)) || !ink) return 0;
  IInkStrokes* hit = nullptr;
  std::int32_t answer = 0;
  // x and y go to the ink object unconverted, so the caller gives them in ink coordinates, not
  // window pixels. The circle's radius is 1.
  if (SUCCEEDED(ink->HitTestCircle(x, y, 1.0f, &hit)) && hit) {
    std::int32_t count = 0;
    hit->get_Count(&count);
    // A hit test that finds nothing can still succeed with an empty collection, which must neither
    // repaint nor answer 1.
    if (count > 0) {
      ink->DeleteStrokes(hit);
      if (w) kvp::usr::invalidate_rect(w, nullptr, true);
      answer = 1;
    }
    hit->Release();
  }
  ink->Release();
  return answer;
}

// Draws the current strokes with the control's own renderer onto the caller's device context,
// which stays the caller's. Each interface is released at the level that got it, so a failure at
// any step leaves no reference behind. The answer is 1 only when Draw succeeds.
std::int32_t CKVInkPicture::RenderInkHelper(kvp::HDC dc) {
  if (!m_pInkPicture) return 0;
  kvp::IInkRenderer* renderer = nullptr;
  if (FAILED(m_pInkPicture->get_Renderer(&renderer)) || !renderer) return 0;
  std::int32_t answer = 0;
  IInkDisp* ink = nullptr;
  if (SUCCEEDED(m_pInkPicture->get_Ink(&ink)) && ink) {
    IInkStrokes* strokes = nullptr;
    if (SUCCEEDED(ink->get_Strokes(&strokes)) && strokes) {
      answer = SUCCEEDED(renderer->Draw(dc, strokes)) ? 1 : 0;
      strokes->Release();
    }
    ink->Release();
  }
  renderer->Release();
  return answer;
}

// ---------------------------------------------------------------- the sink

kvp::HRESULT CKVInkPictureSink::Invoke(kvp::DISPID member, kvp::REFIID, kvp::LCID, std::uint16_t,
                                       kvp::DISPPARAMS* p, Variant*, kvp::EXCEPINFO*, std::uint32_t*) {
  // Maps the control's dispatch ids to the virtual handlers. An unlisted id is ignored and still
  // answers S_OK. Arguments are numbered from the first, although COM stores them last first, and
  // a missing one reaches the handler as 0 or an empty variant.
  switch (member) {
    case 1: Stroke(Word(p, 0), Word(p, 1), Word(p, 2)); break;
    // Argument 2 goes as a whole variant so that the handler gets its type along with its value.
    case 10: Gesture(Word(p, 0), Word(p, 1), Whole(p, 2), Word(p, 3)); break;
    case 16: SelectionChanged(); break;
    case 41: Event41(Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3)); break;
    case 15: SelectionChanging(Word(p, 0)); break;
    case 27: MouseDown(Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3), Word(p, 4)); break;
    case 32: MouseUp(Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3), Word(p, 4)); break;
    case 31: MouseMove(Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3), Word(p, 4)); break;
    case 7: CursorInRange(Word(p, 0), Word(p, 1), Whole(p, 2)); break;
    case 8: CursorOutOfRange(Word(p, 0)); break;
    case 4: NewInAirPackets(Word(p, 0), Word(p, 1), Word(p, 2)); break;
    default: break;
  }
  return kvp::S_OK;
}

// The handlers do nothing by default and are there to be overridden.
// PostCreateControlInitialization makes a plain sink only while m_pEventSink is null, so a derived
// wrapper can store its own sink, made with new, before that step and receive the events in its
// overrides.
void CKVInkPictureSink::Stroke(std::intptr_t, std::intptr_t, std::intptr_t) {}
void CKVInkPictureSink::Gesture(std::intptr_t, std::intptr_t, const Variant&, std::intptr_t) {}
void CKVInkPictureSink::SelectionChanged() {}
void CKVInkPictureSink::Event41(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {}
void CKVInkPictureSink::SelectionChanging(std::intptr_t) {}
void CKVInkPictureSink::MouseDown(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {}
void CKVInkPictureSink::MouseUp(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {}
void CKVInkPictureSink::MouseMove(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {}
void CKVInkPictureSink::CursorInRange(std::intptr_t, std::intptr_t, const Variant&) {}
void CKVInkPictureSink::CursorOutOfRange(std::intptr_t) {}
void CKVInkPictureSink::NewInAirPackets(std::intptr_t, std::intptr_t, std::intptr_t) {}
