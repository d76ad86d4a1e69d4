// What both ink wrappers share: the drawing attributes, the created flag,
// the text buffer of string getters, pointers by name, the drawing
// sessions, and the event sinks' shape.
#include <cstring>

#include "base/controls/ink/kvink.h"
#include "base/heap/kvheap.h"
#include "platform/com/runtime.h"
#include "platform/com/classobj.h"
#include "platform/gdi/gpimage.h"
#include "platform/ole/axhost.h"

using namespace kvp;

// Counts the live ink wrappers. The constructor that finds 0 here starts GDI+, and the destructor
// that brings it back to 0 shuts GDI+ down, so nothing else may change the count or the token.
std::int32_t CKVInkBase::m_nRefCount = 0;
std::uintptr_t CKVInkBase::m_gdiplusToken = 0;

namespace {

constexpr std::int32_t kFirstBufferUnits = 512;

// COM's true is -1, not 1. The flag getters below compare with it exactly, so a 1 would read as
// false.
constexpr VARIANT_BOOL kTrue = -1;

struct PointerName {
  const char16_t* name;
  std::int32_t pointer;
};
// The closing "!" belongs to the name: a plain "Arrow" is not found here and LoadCursorW takes it
// for a custom cursor. "Arrow!" and "Icon!" both give pointer 1.
constexpr PointerName kPointers[] = {
    {u"Cross!", 2},    {u"IBeam!", 3},     {u"SizeNESW!", 4}, {u"SizeNS!", 5},      {u"SizeNWSE!", 6},
    {u"SizeWE!", 7},   {u"UpArrow!", 8},   {u"HourGlass!", 9}, {u"No!", 10},        {u"AppStarting!", 11},
    {u"Help!", 12},    {u"Size!", 13},     {u"HyperLink!", 14}, {u"Arrow!", 1},     {u"Icon!", 1},
};

// Folds only A to Z; other letters must match exactly. The loop ends with the shorter text, and
// the last comparison then tells a prefix from a match: "No" against "No!" compares 0 with '!' and
// gives false.
bool equal_ignoring_case(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    const char16_t x = *a >= u'A' && *a <= u'Z' ? static_cast<char16_t>(*a + 32) : *a;
    const char16_t y = *b >= u'A' && *b <= u'Z' ? static_cast<char16_t>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// Whole returns a reference, so its fallback must be an object that outlives the call.
const Variant kEmptyVariant{};

}  // namespace

// ---------------------------------------------------------------- the sink

void* CKVInkEventSink::operator new(std::size_t size) { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }
void CKVInkEventSink::operator delete(void* block) { KvHeap_free(block); }

// The pointer goes out without an AddRef because counting does nothing in this class. A request
// for m_events is answered with IDispatch, as the events arrive through Invoke.
HRESULT CKVInkEventSink::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_events) {
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  if (iid == IID_IMarshal && m_pFreeThreadedMarshaler) return m_pFreeThreadedMarshaler->QueryInterface(iid, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

// The count is fixed, so a Release from the control never destroys the sink. Its owner does that
// with delete.
std::uint32_t CKVInkEventSink::AddRef() { return 1; }
std::uint32_t CKVInkEventSink::Release() { return 1; }
HRESULT CKVInkEventSink::GetTypeInfoCount(std::uint32_t*) { return E_NOTIMPL; }
HRESULT CKVInkEventSink::GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CKVInkEventSink::GetIDsOfNames(REFIID, char16_t**, std::uint32_t, LCID, DISPID*) { return E_NOTIMPL; }

CKVInkEventSink::~CKVInkEventSink() {
  if (m_pConnectionPoint) {
    // Unadvise must come while the connection point is still held and the cookie still counts; it
    // makes the control let go of the sink before the sink's memory is freed.
    m_pConnectionPoint->Unadvise(m_nCookie);
    m_pConnectionPoint->Release();
    m_pConnectionPoint = nullptr;
  }
  if (m_pFreeThreadedMarshaler) {
    m_pFreeThreadedMarshaler->Release();
    m_pFreeThreadedMarshaler = nullptr;
  }
}

// Finds the control's connection point for m_events and registers the sink there, keeping the
// point and the cookie for the destructor. Answers false for a null control, and also when a point
// is already held.
bool CKVInkEventSink::Connect(IUnknown* control) {
  // A second call keeps the marshaler it made the first time.
  if (!m_pFreeThreadedMarshaler &&
      FAILED(com::co_create_free_threaded_marshaler(static_cast<IDispatch*>(this), &m_pFreeThreadedMarshaler))) {
    m_pFreeThreadedMarshaler = nullptr;
    return false;
  }
  if (m_pConnectionPoint || !control) return false;
  IConnectionPointContainer* container = nullptr;
  if (FAILED(control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
      !container) {
    return false;
  }
  bool connected = false;
  if (SUCCEEDED(container->FindConnectionPoint(m_events, &m_pConnectionPoint)) && m_pConnectionPoint) {
    connected = SUCCEEDED(m_pConnectionPoint->Advise(static_cast<IDispatch*>(this), &m_nCookie));
  }
  // A point whose Advise failed is given up, so a kept m_pConnectionPoint always has a valid
  // cookie and a later Connect can try again.
  if (!connected && m_pConnectionPoint) {
    m_pConnectionPoint->Release();
    m_pConnectionPoint = nullptr;
  }
  container->Release();
  return connected;
}

// COM passes arguments last first, so i counts from the left of the event's declaration. With
// cArgs 4, i 0 reads rgvarg[3] and i 3 reads rgvarg[0]. An absent argument reads as 0.
std::intptr_t CKVInkEventSink::Word(const DISPPARAMS* params, std::uint32_t i) {
  if (!params || !params->rgvarg || i >= params->cArgs) return 0;
  return static_cast<std::intptr_t>(params->rgvarg[params->cArgs - 1 - i].llVal);
}

// Uses the same order as Word. The reference points into the arguments of the running Invoke, so a
// handler must copy what it wants to keep.
const Variant& CKVInkEventSink::Whole(const DISPPARAMS* params, std::uint32_t i) {
  if (!params || !params->rgvarg || i >= params->cArgs) return kEmptyVariant;
  return params->rgvarg[params->cArgs - 1 - i];
}

// ---------------------------------------------------------------- the base

CKVInkBase::CKVInkBase() {
  if (m_nRefCount == 0) gdiplus::startup(&m_gdiplusToken);
  ++m_nRefCount;
  m_pTextBuffer = static_cast<char16_t*>(KvHeap_malloc(kFirstBufferUnits * sizeof(char16_t)));
  if (m_pTextBuffer) {
    m_pTextBuffer[0] = 0;
    m_nTextBufferSize = kFirstBufferUnits;
  }
}

CKVInkBase::~CKVInkBase() {
  if (m_nRefCount-- == 1) {
    gdiplus::shutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
  }
  if (m_pTextBuffer) KvHeap_free(m_pTextBuffer);
  m_pTextBuffer = nullptr;
  if (m_pDrawingAttributes) m_pDrawingAttributes->Release();
  m_pDrawingAttributes = nullptr;
}

bool CKVInkBase::LoadCustomCursor(const char16_t*) { return false; }
bool CKVInkBase::LoadStandardCursor(std::int32_t) { return false; }
bool CKVInkBase::PreCreateControlInitialization() { return true; }
bool CKVInkBase::PostCreateControlInitialization() { return true; }

// Empties the buffer and makes room for n UTF-16 units plus two. With 512 units, n 510 keeps the
// buffer and n 511 allocates 513. Old text is not carried over, and pointers handed out earlier
// die with the old buffer.
void CKVInkBase::ReallocTextBuffer(std::int32_t n) {
  if (m_pTextBuffer) m_pTextBuffer[0] = 0;
  if (n < 0 || m_nTextBufferSize >= n + 2) return;
  // The size changes only once the larger buffer is had.
  auto* larger = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>(n + 2) * sizeof(char16_t)));
  if (!larger) return;
  larger[0] = 0;
  if (m_pTextBuffer) KvHeap_free(m_pTextBuffer);
  m_pTextBuffer = larger;
  m_nTextBufferSize = n + 2;
}

// Takes over the COM string and frees it on every path. The result lies in the one shared buffer,
// so the next string getter overwrites it. A null text gives an empty string.
char16_t* CKVInkBase::TextOf(BSTR text) {
  const std::int32_t n = text ? static_cast<std::int32_t>(ole::sys_string_len(text)) : 0;
  ReallocTextBuffer(n);
  // Checked again because the allocation may have failed. The old buffer still serves if text and
  // terminator fit; otherwise the caller gets the emptied buffer.
  if (text && m_pTextBuffer && m_nTextBufferSize >= n + 1) {
    std::memcpy(m_pTextBuffer, text, static_cast<std::size_t>(n) * sizeof(char16_t));
    m_pTextBuffer[n] = 0;
  }
  ole::sys_free_string(text);
  return m_pTextBuffer;
}

void CKVInkBase::put_InkColor(std::uint32_t color) {
  if (m_pDrawingAttributes) m_pDrawingAttributes->put_Color(color);
}
std::uint32_t CKVInkBase::get_InkColor() {
  std::uint32_t v = 0;
  if (m_pDrawingAttributes) m_pDrawingAttributes->get_Color(&v);
  return v;
}
void CKVInkBase::put_InkWidth(std::int32_t width) {
  if (m_pDrawingAttributes) m_pDrawingAttributes->put_Width(static_cast<float>(width));
}
std::int32_t CKVInkBase::get_InkWidth() {
  float v = 0;
  if (m_pDrawingAttributes) m_pDrawingAttributes->get_Width(&v);
  // The fraction is cut off, so a width of 2.7 reads as 2.
  return static_cast<std::int32_t>(v);
}
void CKVInkBase::put_InkHeight(std::int32_t height) {
  if (m_pDrawingAttributes) m_pDrawingAttributes->put_Height(static_cast<float>(height));
}
std::int32_t CKVInkBase::get_InkHeight() {
  float v = 0;
  if (m_pDrawingAttributes) m_pDrawingAttributes->get_Height(&v);
  return static_cast<std::int32_t>(v);
}
void CKVInkBase::put_InkTransparency(std::int32_t transparency) {
  if (m_pDrawingAttributes) m_pDrawingAttributes->put_Transparency(transparency);
}
std::int32_t CKVInkBase::get_InkTransparency() {
  std::int32_t v = 0;
  if (m_pDrawingAttributes) m_pDrawingAttributes->get_Transparency(&v);
  return v;
}
void CKVInkBase::put_InkAntiAliased(bool on) {
  if (m_pDrawingAttributes) m_pDrawingAttributes->put_AntiAliased(on ? kTrue : 0);
}
bool CKVInkBase::get_InkAntiAliased() {
  VARIANT_BOOL v = 0;
  if (m_pDrawingAttributes) m_pDrawingAttributes->get_AntiAliased(&v);
  return v == kTrue;
}
void CKVInkBase::put_IgnorePressure(bool on) {
  if (m_pDrawingAttributes) m_pDrawingAttributes->put_IgnorePressure(on ? kTrue : 0);
}
bool CKVInkBase::get_IgnorePressure() {
  VARIANT_BOOL v = 0;
  if (m_pDrawingAttributes) m_pDrawingAttributes->get_IgnorePressure(&v);
  return v == kTrue;
}
void CKVInkBase::put_PenTip(InkPenTip tip) {
  if (m_pDrawingAttributes) m_pDrawingAttributes->put_PenTip(tip);
}
InkPenTip CKVInkBase::get_PenTip() {
  InkPenTip v = 0;
  if (m_pDrawingAttributes) m_pDrawingAttributes->get_PenTip(&v);
  return v;
}

IDispatch* CKVInkBase::get_DrawingAttributes() {
  if (!m_pDrawingAttributes) return nullptr;
  IDispatch* d = nullptr;
  // QueryInterface adds a reference, which the caller has to release.
  if (FAILED(m_pDrawingAttributes->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) return nullptr;
  return d;
}

// Needs a created control. A null name succeeds and changes nothing, a listed name in any letter
// case becomes its number ("hourglass!" gives 9), and any other text goes on as a custom cursor.
bool CKVInkBase::LoadCursorW(const char16_t* name) {
  if (!m_bCreated) return false;
  if (!name) return true;
  for (const PointerName& p : kPointers) {
    if (equal_ignoring_case(name, p.name)) return LoadStandardCursor(p.pointer);
  }
  return LoadCustomCursor(name);
}

// The returned pointer carries one reference for the caller, the one that TakeControl in the edit
// wrapper consumes.
IUnknown* CKVInkBase::CreateHostedControl(HWND container, const CLSID& clsid) {
  std::u16string progId;
  if (FAILED(com::prog_id_from_clsid(clsid, &progId)) || progId.empty()) return nullptr;
  IUnknown* control = nullptr;
  ole::IAxWinHostWindow* host = nullptr;
  HRESULT hr = E_FAIL;
  // If the window already has an ActiveX host, the control is created through it; only otherwise
  // does the call that works on a bare window run.
  if (SUCCEEDED(ole::ax_get_host(container, &host)) && host) {
    hr = host->CreateControlEx(progId.c_str(), container, nullptr, &control, IID_NULL, nullptr);
    host->Release();
  } else {
    hr = ole::ax_create_control_ex(progId.c_str(), container, nullptr, nullptr, &control, IID_NULL, nullptr);
  }
  if (FAILED(hr) && control) {
    control->Release();
    control = nullptr;
  }
  return control;
}
