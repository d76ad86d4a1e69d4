// The ink edit wrapper: properties of the control, its window and its font
// object, gestures, pointers and whole-text formats.
#include <cstring>

#include "base/controls/ink/inkinternal.h"
#include "base/controls/ink/kvink.h"
#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/com/variant.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/user.h"

using kvp::BSTR;
using kvp::FAILED;
using kvp::SUCCEEDED;
using kvp::DISPID;
using kvp::HRESULT;
using kvp::HWND;
using kvp::IInkEdit;
using kvp::Variant;
using kvp::VARIANT_BOOL;

using kvink::kTrue;
using kvink::mul_div;

namespace {

// Messages and styles of the control's rich-edit window.
constexpr std::uint32_t kSetRedraw = 0x000B;
constexpr std::uint32_t kGetModify = 0x00B8;
constexpr std::uint32_t kSetModify = 0x00B9;
constexpr std::uint32_t kUndo = 0x00C7;
constexpr std::uint32_t kCut = 0x0300;
constexpr std::uint32_t kCopy = 0x0301;
constexpr std::uint32_t kPaste = 0x0302;
constexpr std::uint32_t kClear = 0x0303;
// Numbers from 0x0400 up are private to a window class, so this one and the three below mean
// something only to a rich-edit window.
constexpr std::uint32_t kRedo = 0x0454;
constexpr std::uint32_t kSetBidiOptions = 0x04C8;
constexpr std::uint32_t kGetBidiOptions = 0x04C9;
constexpr std::uint32_t kIsIme = 0x04F3;
constexpr std::uint32_t kBorder = 0x00800000;
constexpr std::uint32_t kEdges = 0x00000300;  // window edge and client edge
constexpr std::uint32_t kMultiLine = 0x0004;
// This style is a negative: the bit set means the selection stays visible without focus. The
// HideSelection pair therefore turns it round.
constexpr std::uint32_t kNoHideSel = 0x0100;
constexpr std::uint32_t kHScroll = 0x00100000;
constexpr std::uint32_t kVScroll = 0x00200000;
// Neutral override, context reading and context alignment.
constexpr std::uint16_t kBidiEffects = 0x001C;

// The bidirectional options record: size, mask, effects.
struct BidiOptions {
  std::uint32_t cbSize;
  std::uint16_t wMask;
  std::uint16_t wEffects;
};
// The record goes to the window by address with its size in cbSize, so padding must not creep in:
// 4 + 2 + 2 bytes.
static_assert(sizeof(BidiOptions) == 8);

// Dispatch ids of the font object's properties.
constexpr DISPID kFontName = 0;
constexpr DISPID kFontSize = 2;
constexpr DISPID kFontBold = 3;
constexpr DISPID kFontItalic = 4;
constexpr DISPID kFontUnderline = 5;
constexpr DISPID kFontCharset = 8;
constexpr kvp::LCID kUserDefault = 0x0400;

constexpr kvp::CLSID kInkEditClass = kvp::CLSID_InkEdit;

// The number sits in the variant itself, so the result owns nothing and needs no variant_clear.
// The same holds for bool_variant.
Variant int_variant(std::int32_t v) {
  Variant r{};
  r.vt = kvp::VT_I4;
  r.lVal = v;
  return r;
}

Variant bool_variant(bool on) {
  Variant r{};
  r.vt = kvp::VT_BOOL;
  r.boolVal = on ? kTrue : 0;
  return r;
}

// A copy of a text as a COM string: true with the copy (null for a null
// text), false when a non-null text cannot be copied.
bool copy_text(const char16_t* text, BSTR* out) {
  *out = nullptr;
  if (!text) return true;
  *out = kvp::ole::sys_alloc_string(text);
  // On true the caller owns the string and frees it, directly or by clearing the variant that
  // holds it.
  return *out != nullptr;
}

}  // namespace

CKVInkEdit::CKVInkEdit() = default;

CKVInkEdit::~CKVInkEdit() {
  // The sink goes first: its destructor ends the event connection while the wrapper still holds
  // the control. The delete also means that m_pEventSink must point to a sink made with new and
  // owned by this object.
  delete m_pEventSink;
  m_pEventSink = nullptr;
  if (m_pInkEdit) m_pInkEdit->Release();
  m_pInkEdit = nullptr;
}

const kvp::CLSID& CKVInkEdit::GetClsid() { return kInkEditClass; }

// The pointer is stored without an AddRef and the destructor releases it, so the caller hands over
// one reference. If the first hook refuses, neither the pointer nor m_bCreated is touched and the
// old flag is returned.
bool CKVInkEdit::Init(IInkEdit* control) {
  if (PreCreateControlInitialization()) {
    m_pInkEdit = control;
    m_bCreated = PostCreateControlInitialization();
  }
  return m_bCreated;
}

// Consumes the caller's reference even when the object turns out not to be an ink edit. What the
// wrapper keeps is the separate reference that QueryInterface returned, and m_bCreated follows
// from having it.
bool CKVInkEdit::TakeControl(kvp::IUnknown* control) {
  if (!control) return false;
  IInkEdit* edit = nullptr;
  control->QueryInterface(kvp::IID_IInkEdit, reinterpret_cast<void**>(&edit));
  control->Release();
  m_pInkEdit = edit;
  m_bCreated = edit != nullptr;
  return m_bCreated;
}

// Creates a pen input panel, ties it to the edit window and turns its automatic showing off, so
// the caller decides when it appears. The caller also owns the returned reference.
kvp::IPenInputPanel* CKVInkEdit::AttachPenInputPanel() {
  kvp::IPenInputPanel* panel = nullptr;
  if (kvp::FAILED(kvp::com::co_create_instance(kvp::CLSID_PenInputPanel, nullptr, 7, kvp::IID_IPenInputPanel,
                                               reinterpret_cast<void**>(&panel))) ||
      !panel)
    return nullptr;
  panel->put_AttachedEditWindow(reinterpret_cast<std::intptr_t>(get_hWnd()));
  panel->put_AutoShow(0);
  return panel;
}

bool CKVInkEdit::PostCreateControlInitialization() {
  if (!m_pInkEdit) return false;
  // The base class's ink color, width and pen tip calls all work on this object and do nothing
  // while it is null. It is fetched once and the base destructor releases it.
  if (!m_pDrawingAttributes) m_pInkEdit->get_DrawingAttributes(&m_pDrawingAttributes);
  put_FontName(u"Tahoma");
  put_FontPointSize(14);
  // A sink already stored in m_pEventSink is kept, so one with its own handlers can be put there
  // beforehand.
  if (!m_pEventSink) m_pEventSink = new CKVInkEditSink;
  return m_pEventSink && m_pEventSink->Connect(m_pInkEdit);
}

// Strips the border and both edge styles from the control's window, leaving the other style bits
// as they are. A missing window is no failure; the answer is true either way.
bool CKVInkEdit::PostCreateInitialization() {
  HWND w = Window();
  if (w) {
    using kvp::usr::get_window_long;
    using kvp::usr::set_window_long;
    set_window_long(w, kvp::GWL_STYLE,
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(get_window_long(w, kvp::GWL_STYLE)) & ~kBorder));
    set_window_long(w, kvp::GWL_EXSTYLE,
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(get_window_long(w, kvp::GWL_EXSTYLE)) & ~kEdges));
  }
  return true;
}

kvp::IOleObject* CKVInkEdit::GetInterface() { return kvink::embedding_of(m_pInkEdit); }

// The handle is asked of the control on each use and not cached. Null means no control or no
// window, and the callers treat both alike.
HWND CKVInkEdit::Window() {
  HWND w = nullptr;
  if (m_pInkEdit) m_pInkEdit->get_Hwnd(&w);
  return w;
}

// The window's answer is dropped here. Getters that need it, such as get_Modify, call send_message
// themselves.
void CKVInkEdit::SendToWindow(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (HWND w = Window()) kvp::usr::send_message(w, message, wParam, lParam);
}

// ---------------------------------------------------------------- properties

std::int32_t CKVInkEdit::get_Status() {
  if (!m_pInkEdit) return -1;
  std::int32_t s = 0;
  m_pInkEdit->get_Status(&s);
  return s == 0 ? 0 : s == 1 ? 1 : 2;
}

std::int32_t CKVInkEdit::get_UseMouseForInput() {
  if (!m_pInkEdit) return 0;
  VARIANT_BOOL v = 0;
  return SUCCEEDED(m_pInkEdit->get_UseMouseForInput(&v)) && v == kTrue ? 1 : 0;
}
void CKVInkEdit::put_UseMouseForInput(std::int32_t on) {
  if (m_pInkEdit) m_pInkEdit->put_UseMouseForInput(on ? kTrue : 0);
}

std::int32_t CKVInkEdit::get_InkMode() {
  if (!m_pInkEdit) return 0;
  std::int32_t v = 0;
  m_pInkEdit->get_InkMode(&v);
  // Reading and writing treat unknown modes differently: a 7 from the control reads as 2, while
  // put_InkMode(7) sends 0.
  return v == 0 ? 0 : v == 1 ? 1 : 2;
}
void CKVInkEdit::put_InkMode(std::int32_t mode) {
  if (m_pInkEdit) m_pInkEdit->put_InkMode(mode == 1 || mode == 2 ? mode : 0);
}

std::int32_t CKVInkEdit::get_InkInsertMode() {
  if (!m_pInkEdit) return 0;
  std::int32_t v = 0;
  return SUCCEEDED(m_pInkEdit->get_InkInsertMode(&v)) ? v : 0;
}
void CKVInkEdit::put_InkInsertMode(std::int32_t mode) {
  if (m_pInkEdit) m_pInkEdit->put_InkInsertMode(mode == 1 ? 1 : 0);
}

std::int32_t CKVInkEdit::get_RecognitionTimeout() {
  std::int32_t v = 0;
  if (m_pInkEdit) m_pInkEdit->get_RecognitionTimeout(&v);
  return v;
}
void CKVInkEdit::put_RecognitionTimeout(std::int32_t ms) {
  if (m_pInkEdit) m_pInkEdit->put_RecognitionTimeout(ms);
}

// By COM's rules the getter hands out a reference, so the caller releases the recognizer.
kvp::IInkRecognizer* CKVInkEdit::get_Recognizer() {
  kvp::IInkRecognizer* r = nullptr;
  if (m_pInkEdit) m_pInkEdit->get_Recognizer(&r);
  return r;
}

// Null means there is no control. A control that returns no string gives an empty text from TextOf
// instead.
const char16_t* CKVInkEdit::get_Factoid() {
  if (!m_pInkEdit) return nullptr;
  BSTR s = nullptr;
  m_pInkEdit->get_Factoid(&s);
  return TextOf(s);
}
void CKVInkEdit::put_Factoid(const char16_t* factoid) {
  if (!m_pInkEdit) return;
  BSTR s = nullptr;
  // A null or empty factoid is sent as "DEFAULT", so clearing the factoid goes back to the default
  // one. If the copy fails, the control keeps its present value.
  if (!copy_text(factoid && *factoid ? factoid : u"DEFAULT", &s)) return;
  m_pInkEdit->put_Factoid(s);
  // The string passed in stays the wrapper's own, so it is freed after the call.
  kvp::ole::sys_free_string(s);
}

std::int32_t CKVInkEdit::get_SelInksDisplayMode() {
  std::int32_t v = 0;
  if (m_pInkEdit) m_pInkEdit->get_SelInksDisplayMode(&v);
  return v == 1 ? 1 : 0;
}
void CKVInkEdit::put_SelInksDisplayMode(std::int32_t mode) {
  if (m_pInkEdit) m_pInkEdit->put_SelInksDisplayMode(mode ? 1 : 0);
}

std::uint32_t CKVInkEdit::get_BackColor() {
  std::uint32_t v = 0;
  if (m_pInkEdit) m_pInkEdit->get_BackColor(&v);
  return v;
}
void CKVInkEdit::put_BackColor(std::uint32_t color) {
  if (m_pInkEdit) m_pInkEdit->put_BackColor(color);
}

// Turns the control's Appearance round: 0 there is flat and reads as 1 here. The start value 1
// makes a failed call read as not flat.
std::int32_t CKVInkEdit::get_FlatAppearance() {
  if (!m_pInkEdit) return 0;
  std::int32_t v = 1;
  m_pInkEdit->get_Appearance(&v);
  return v == 0 ? 1 : 0;
}
void CKVInkEdit::put_FlatAppearance(std::int32_t flat) {
  if (m_pInkEdit) m_pInkEdit->put_Appearance(flat ? 0 : 1);
}

std::int32_t CKVInkEdit::get_BorderStyle() {
  if (!m_pInkEdit) return 0;
  // With a control whose call fails, the answer stays 1; without a control it is 0.
  std::int32_t v = 1;
  m_pInkEdit->get_BorderStyle(&v);
  return v;
}
void CKVInkEdit::put_BorderStyle(std::int32_t style) {
  if (m_pInkEdit) m_pInkEdit->put_BorderStyle(style == 1 ? 1 : 0);
}

HWND CKVInkEdit::get_hWnd() { return Window(); }

// Builds a getter and setter pair for a string property. The getters all answer from the shared
// text buffer, so the result of get_Text is lost once get_SelText runs. The setters copy their
// text before they call the control, so a getter's result may be passed straight in. A null text
// is sent as a null string.
#define KV_INK_TEXT_PROPERTY(Name)                        \
  const char16_t* CKVInkEdit::get_##Name() {              \
    if (!m_pInkEdit) return nullptr;                      \
    BSTR s = nullptr;                                     \
    m_pInkEdit->get_##Name(&s);                           \
    return TextOf(s);                                     \
  }                                                       \
  void CKVInkEdit::put_##Name(const char16_t* text) {     \
    if (!m_pInkEdit) return;                              \
    BSTR s = nullptr;                                     \
    if (!copy_text(text, &s)) return;                     \
    m_pInkEdit->put_##Name(s);                            \
    kvp::ole::sys_free_string(s);                         \
  }
KV_INK_TEXT_PROPERTY(Text)
KV_INK_TEXT_PROPERTY(TextRTF)
KV_INK_TEXT_PROPERTY(SelText)
KV_INK_TEXT_PROPERTY(SelRTF)
#undef KV_INK_TEXT_PROPERTY

#define KV_INK_FLAG_PROPERTY(Name)                        \
  std::int32_t CKVInkEdit::get_##Name() {                 \
    VARIANT_BOOL v = 0;                                   \
    if (m_pInkEdit) m_pInkEdit->get_##Name(&v);           \
    return v == kTrue ? 1 : 0;                            \
  }                                                       \
  void CKVInkEdit::put_##Name(std::int32_t on) {          \
    if (m_pInkEdit) m_pInkEdit->put_##Name(on ? kTrue : 0); \
  }
KV_INK_FLAG_PROPERTY(Locked)
KV_INK_FLAG_PROPERTY(Enabled)
KV_INK_FLAG_PROPERTY(DisableNoScroll)
#undef KV_INK_FLAG_PROPERTY

#define KV_INK_PLAIN_PROPERTY(Name)                       \
  std::int32_t CKVInkEdit::get_##Name() {                 \
    std::int32_t v = 0;                                   \
    if (m_pInkEdit) m_pInkEdit->get_##Name(&v);           \
    return v;                                             \
  }                                                       \
  void CKVInkEdit::put_##Name(std::int32_t value) {       \
    if (m_pInkEdit) m_pInkEdit->put_##Name(value);        \
  }
KV_INK_PLAIN_PROPERTY(MaxLength)
KV_INK_PLAIN_PROPERTY(SelStart)
KV_INK_PLAIN_PROPERTY(SelLength)
#undef KV_INK_PLAIN_PROPERTY

std::int32_t CKVInkEdit::get_MultiLine() {
  VARIANT_BOOL v = 0;
  if (m_pInkEdit) m_pInkEdit->get_MultiLine(&v);
  return v == kTrue ? 1 : 0;
}

void CKVInkEdit::put_MultiLine(std::int32_t on) {
  if (!m_pInkEdit) return;
  // get_MultiLine answers 0 or 1, so only those two values can take this shortcut. Another
  // non-zero value goes on and sets the same bit again.
  if (on == get_MultiLine()) return;
  HWND w = Window();
  if (!w) return;
  std::uint32_t style = static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE));
  style = on ? style | kMultiLine : style & ~kMultiLine;
  kvp::usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
}

std::int32_t CKVInkEdit::get_ScrollBars() {
  std::int32_t v = 0;
  if (m_pInkEdit) m_pInkEdit->get_ScrollBars(&v);
  // Only 1 to 3 stand for scroll bars here; anything else the control reports reads as 0, none.
  return v >= 1 && v <= 3 ? v : 0;
}

void CKVInkEdit::put_ScrollBars(std::int32_t bars) {
  if (!m_pInkEdit) return;
  VARIANT_BOOL multi = 0;
  m_pInkEdit->get_MultiLine(&multi);
  // Scroll bars are changed only on a multi-line control; otherwise the call leaves the window
  // alone.
  if (multi != kTrue) return;
  HWND w = Window();
  if (!w) return;
  std::uint32_t style = static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE));
  // Both bits are cleared first so that bars fully decides the result: 1 sets the horizontal one,
  // 2 the vertical one, 3 both, and any other value leaves none.
  style &= ~(kHScroll | kVScroll);
  if (bars == 1 || bars == 3) style |= kHScroll;
  if (bars == 2 || bars == 3) style |= kVScroll;
  kvp::usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
}

std::int32_t CKVInkEdit::get_MousePointer() {
  std::int32_t v = 0;
  if (m_pInkEdit) m_pInkEdit->get_MousePointer(&v);
  return kvink::pointer_answered(v);
}
void CKVInkEdit::put_MousePointer(std::int32_t pointer) {
  if (m_pInkEdit) m_pInkEdit->put_MousePointer(kvink::pointer_sent(pointer));
}

void CKVInkEdit::Recognize() {
  if (m_pInkEdit) m_pInkEdit->Recognize();
}
void CKVInkEdit::Refresh() {
  if (m_pInkEdit) m_pInkEdit->Refresh();
}

// ---------------------------------------------------------------- selection formats

void CKVInkEdit::PutSelectionVariant(HRESULT (IInkEdit::*put)(Variant), const Variant& value) {
  // The property setter comes in as a member pointer, so the selection setters share one null
  // check. The variant goes by value, and whoever made it still has to clear it if it owns
  // something.
  if (m_pInkEdit) (m_pInkEdit->*put)(value);
}

std::int32_t CKVInkEdit::get_SelAlignment() {
  if (!m_pInkEdit) return 0;
  Variant v{};
  if (FAILED(m_pInkEdit->get_SelAlignment(&v))) return 0;
  // The value is copied out before variant_clear, which empties the variant.
  const std::int32_t answer = v.iVal;
  kvp::com::variant_clear(&v);
  return answer;
}
void CKVInkEdit::put_SelAlignment(std::int32_t alignment) {
  PutSelectionVariant(&IInkEdit::put_SelAlignment, int_variant(alignment));
}

// Builds a pair for a yes or no format of the selection. The getter counts only -1 as true. The
// variant starts empty, so a failed call that leaves it alone reads as 0. The setter takes any
// non-zero value as on.
#define KV_INK_SEL_FLAG(Name)                                         \
  std::int32_t CKVInkEdit::get_##Name() {                             \
    if (!m_pInkEdit) return 0;                                        \
    Variant v{};                                                      \
    m_pInkEdit->get_##Name(&v);                                       \
    const std::int32_t answer = v.boolVal == kTrue ? 1 : 0;           \
    kvp::com::variant_clear(&v);                                      \
    return answer;                                                    \
  }                                                                   \
  void CKVInkEdit::put_##Name(std::int32_t on) {                      \
    PutSelectionVariant(&IInkEdit::put_##Name, bool_variant(on != 0)); \
  }
KV_INK_SEL_FLAG(SelBold)
KV_INK_SEL_FLAG(SelItalic)
KV_INK_SEL_FLAG(SelUnderline)
#undef KV_INK_SEL_FLAG

#define KV_INK_SEL_NUMBER(Name)                                       \
  std::int32_t CKVInkEdit::get_##Name() {                             \
    if (!m_pInkEdit) return 0;                                        \
    Variant v{};                                                      \
    m_pInkEdit->get_##Name(&v);                                       \
    const std::int32_t answer = v.lVal;                               \
    kvp::com::variant_clear(&v);                                      \
    return answer;                                                    \
  }                                                                   \
  void CKVInkEdit::put_##Name(std::int32_t value) {                   \
    PutSelectionVariant(&IInkEdit::put_##Name, int_variant(value));   \
  }
KV_INK_SEL_NUMBER(SelColor)
KV_INK_SEL_NUMBER(SelFontSize)
KV_INK_SEL_NUMBER(SelCharOffset)
#undef KV_INK_SEL_NUMBER

const char16_t* CKVInkEdit::get_SelFontName() {
  if (!m_pInkEdit) return nullptr;
  Variant v{};
  m_pInkEdit->get_SelFontName(&v);
  // An answer that is not a string is cleared and the caller gets an empty text, not null. Null is
  // kept for having no control.
  if (v.vt != kvp::VT_BSTR) {
    kvp::com::variant_clear(&v);
    return TextOf(nullptr);
  }
  // The buffer takes the text over; the variant is left empty.
  BSTR s = v.bstrVal;
  // TextOf frees the string, so the variant must no longer claim it, or a later clear would free
  // it twice.
  v.vt = kvp::VT_EMPTY;
  v.bstrVal = nullptr;
  return TextOf(s);
}

// Unlike the other string setters, this one calls the control even when the copy fails, with an
// out-of-memory error variant in place of the name. The clear at the end frees the copy.
void CKVInkEdit::put_SelFontName(const char16_t* name) {
  if (!m_pInkEdit) return;
  Variant v{};
  v.vt = kvp::VT_BSTR;
  if (!copy_text(name, &v.bstrVal)) {
    v.vt = kvp::VT_ERROR;
    v.scode = kvp::E_OUTOFMEMORY;
  }
  m_pInkEdit->put_SelFontName(v);
  kvp::com::variant_clear(&v);
}

// ---------------------------------------------------------------- the window

std::int32_t CKVInkEdit::get_Modify() {
  HWND w = Window();
  return w && kvp::usr::send_message(w, kGetModify, 0, 0) != 0 ? 1 : 0;
}
void CKVInkEdit::put_Modify(std::int32_t modified) {
  SendToWindow(kSetModify, static_cast<std::uintptr_t>(static_cast<std::uint32_t>(modified)), 0);
}

std::int32_t CKVInkEdit::get_HideSelection() {
  HWND w = Window();
  if (!w) return 0;
  // The style bit means "do not hide", so a set bit gives 0 and a clear bit gives 1.
  return static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE)) & kNoHideSel ? 0 : 1;
}
void CKVInkEdit::put_HideSelection(std::int32_t hide) {
  HWND w = Window();
  if (!w) return;
  std::uint32_t style = static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE));
  style = hide ? style & ~kNoHideSel : style | kNoHideSel;
  kvp::usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
}

// Returns the effects word as the window filled it in, not 0 or 1. With all three effects on, that
// includes 0x001C, which is 28, so callers should test for non-zero.
std::int32_t CKVInkEdit::get_RTL() {
  HWND w = Window();
  if (!w) return 0;
  BidiOptions o{sizeof(BidiOptions), kBidiEffects, 0};
  kvp::usr::send_message(w, kGetBidiOptions, 0, reinterpret_cast<std::intptr_t>(&o));
  return o.wEffects;
}
void CKVInkEdit::put_RTL(std::int32_t on) {
  // Off clears the three effects that on sets.
  BidiOptions o{sizeof(BidiOptions), kBidiEffects, static_cast<std::uint16_t>(on ? kBidiEffects : 0)};
  // The mask names the three effects in both cases, so the window changes those and leaves its
  // other bidirectional options alone.
  SendToWindow(kSetBidiOptions, 0, reinterpret_cast<std::intptr_t>(&o));
}

std::int32_t CKVInkEdit::get_IMEMode() {
  HWND w = Window();
  return w && kvp::usr::send_message(w, kIsIme, 0, 0) > 0 ? 1 : 0;
}

// The editing commands are plain messages to the window, which works on its own selection and undo
// list. Without a window they do nothing, and no result comes back.
void CKVInkEdit::Cut() { SendToWindow(kCut, 0, 0); }
void CKVInkEdit::Copy() { SendToWindow(kCopy, 0, 0); }
void CKVInkEdit::Paste() { SendToWindow(kPaste, 0, 0); }
void CKVInkEdit::Clear() { SendToWindow(kClear, 0, 0); }
void CKVInkEdit::Undo() { SendToWindow(kUndo, 0, 0); }
void CKVInkEdit::Redo() { SendToWindow(kRedo, 0, 0); }

// Takes a font height in pixels, negative as in a Windows LOGFONT, and turns it into points. At 96
// dots per inch, -16 gives -(-16 * 72 / 96) = 12 points.
void CKVInkEdit::put_FontHeight(std::int32_t height) {
  HWND w = Window();
  if (!w) return;
  kvp::HDC dc = kvp::gdi::get_dc(w);
  // If no device context can be had, the usual 96 dots per inch stand in, which also keeps the
  // divisor from being 0.
  const std::int32_t dpi = dc ? kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY) : 96;
  if (dc) kvp::gdi::release_dc(w, dc);
  put_FontPointSize(-mul_div(height, 72, dpi));
}

// ---------------------------------------------------------------- the font

bool CKVInkEdit::FontPut(DISPID id, const Variant& value) {
  if (!m_pInkEdit || !m_bCreated) return false;
  kvp::IDispatch* font = nullptr;
  if (FAILED(m_pInkEdit->get_Font(&font)) || !font) return false;
  // Invoke wants a pointer to arguments it may write to, so it gets a copy. A string inside still
  // belongs to the caller, who clears its own variant afterwards.
  Variant argument = value;
  kvp::DISPPARAMS params{&argument, nullptr, 1, 0};
  font->Invoke(id, kvp::IID_NULL, kUserDefault, kvp::DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  font->Release();
  return true;
}

// Needs only the control, not m_bCreated. The caller passes an empty variant and owns what comes
// back in it.
bool CKVInkEdit::FontGet(DISPID id, Variant* result) {
  if (!m_pInkEdit) return false;
  kvp::IDispatch* font = nullptr;
  if (FAILED(m_pInkEdit->get_Font(&font)) || !font) return false;
  kvp::DISPPARAMS params{nullptr, nullptr, 0, 0};
  const HRESULT hr =
      font->Invoke(id, kvp::IID_NULL, kUserDefault, kvp::DISPATCH_PROPERTYGET, &params, result, nullptr, nullptr);
  font->Release();
  return SUCCEEDED(hr);
}

const char16_t* CKVInkEdit::get_FontName() {
  Variant v{};
  if (!FontGet(kFontName, &v) || v.vt != kvp::VT_BSTR) {
    kvp::com::variant_clear(&v);
    // Null here covers a failed call and an answer that is not a string, where get_SelFontName
    // would give an empty text.
    return nullptr;
  }
  BSTR s = v.bstrVal;
  v.vt = kvp::VT_EMPTY;
  return TextOf(s);
}

void CKVInkEdit::put_FontName(const char16_t* name) {
  Variant v{};
  v.vt = kvp::VT_BSTR;
  if (!copy_text(name, &v.bstrVal)) return;
  FontPut(kFontName, v);
  kvp::com::variant_clear(&v);
}

// The font size comes as COM currency, an integer scaled by 10000. A size of 10.5 arrives as
// 105000 and reads as 10, since the division drops the fraction. -1 means the font could not be
// asked; a value of another type reads as 0.
std::int32_t CKVInkEdit::get_FontPointSize() {
  Variant v{};
  if (!FontGet(kFontSize, &v)) return -1;
  const std::int64_t units = v.vt == kvp::VT_CY ? v.cyVal : 0;
  return static_cast<std::uint16_t>(units / 10000);
}

void CKVInkEdit::put_FontPointSize(std::int32_t points) {
  Variant v{};
  v.vt = kvp::VT_CY;
  // The size is scaled for the currency type, so 14 points become 140000. Only the low 16 bits of
  // points are used.
  v.cyVal = static_cast<std::int64_t>(static_cast<std::uint16_t>(points)) * 10000;
  FontPut(kFontSize, v);
}

bool CKVInkEdit::get_FontBold() {
  Variant v{};
  if (!FontGet(kFontBold, &v)) return false;
  return v.boolVal != 0;
}

void CKVInkEdit::put_FontBold(bool on) { FontPut(kFontBold, bool_variant(on)); }
void CKVInkEdit::put_FontItalic(bool on) { FontPut(kFontItalic, bool_variant(on)); }
void CKVInkEdit::put_FontUnderLine(bool on) { FontPut(kFontUnderline, bool_variant(on)); }

void CKVInkEdit::put_FontCharSet(const char16_t* charset) {
  Variant v{};
  v.vt = kvp::VT_BSTR;
  if (!copy_text(charset, &v.bstrVal)) return;
  FontPut(kFontCharset, v);
  kvp::com::variant_clear(&v);
}

// ---------------------------------------------------------------- gestures and pointers

namespace {

// Maps the wrapper's gesture numbers to the control's codes. 0 has no case of its own and shares
// the default, so an unknown number such as 9 acts on the same gesture as 0.
kvp::InkApplicationGesture gesture_code(std::int32_t gesture) {
  switch (gesture) {
    case 1: return 0xF05B;
    case 2: return 0xF065;
    case 3: return 0xF066;
    case 4: return 0xF069;
    case 5: return 0xF06A;
    default: return 0xF05A;
  }
}

}  // namespace

void CKVInkEdit::SetGestureStatus(std::int32_t gesture, std::int32_t on) {
  if (m_pInkEdit) m_pInkEdit->SetGestureStatus(gesture_code(gesture), on ? kTrue : 0);
}

std::int32_t CKVInkEdit::GetGestureStatus(std::int32_t gesture) {
  VARIANT_BOOL v = 0;
  if (m_pInkEdit) m_pInkEdit->GetGestureStatus(gesture_code(gesture), &v);
  return v == kTrue ? 1 : 0;
}

// LoadCursorW passes the number found in the pointer table here. The answer is true even when
// there is no control to set it on.
bool CKVInkEdit::LoadStandardCursor(std::int32_t pointer) {
  if (m_pInkEdit) put_MousePointer(pointer);
  return true;
}

bool CKVInkEdit::LoadCustomCursor(const char16_t* path) { return kvink::set_custom_pointer(m_pInkEdit, path); }

// ---------------------------------------------------------------- whole-text formats

void CKVInkEdit::ApplyToWholeText(HRESULT (IInkEdit::*put)(Variant), std::int32_t value) {
  if (!m_pInkEdit) return;
  // The text is fetched only to count its UTF-16 units. It lies in the shared buffer, so a string
  // the caller got from an earlier getter is overwritten.
  const char16_t* text = get_Text();
  std::int32_t n = 0;
  if (text) {
    while (text[n]) ++n;
  }
  // With no text there is nothing to select, so the format is applied at the current position and
  // the selection is left alone.
  if (n < 1) {
    (m_pInkEdit->*put)(int_variant(value));
    return;
  }
  // Drawing is off while the selection moves, so the user does not see it jump. Each path past
  // this line must turn it on again.
  SendToWindow(kSetRedraw, 0, 0);
  std::int32_t start = 0;
  std::int32_t length = 0;
  m_pInkEdit->get_SelStart(&start);
  m_pInkEdit->get_SelLength(&length);
  m_pInkEdit->put_SelStart(0);
  m_pInkEdit->put_SelLength(n);
  (m_pInkEdit->*put)(int_variant(value));
  m_pInkEdit->put_SelStart(start);
  m_pInkEdit->put_SelLength(length);
  SendToWindow(kSetRedraw, 1, 0);
  // Turning drawing back on does not repaint by itself, so the new format would stay unseen
  // without this.
  m_pInkEdit->Refresh();
}

void CKVInkEdit::put_TextAlignment(std::int32_t alignment) { ApplyToWholeText(&IInkEdit::put_SelAlignment, alignment); }
void CKVInkEdit::put_TextColor(std::int32_t color) { ApplyToWholeText(&IInkEdit::put_SelColor, color); }

// ---------------------------------------------------------------- the sink

kvp::HRESULT CKVInkEditSink::Invoke(DISPID member, kvp::REFIID, kvp::LCID, std::uint16_t, kvp::DISPPARAMS* p,
                                    Variant*, kvp::EXCEPINFO*, std::uint32_t*) {
  // Sorts the control's events by dispatch id and unpacks their arguments from left to right. Ids
  // without a case are ignored.
  switch (member) {
    case 22: Stroke(Word(p, 0), Word(p, 1), Word(p, 2)); break;
    // The third argument is passed as a whole variant because the handler takes it as one; the
    // others are read as plain numbers.
    case 23: Gesture(Word(p, 0), Word(p, 1), Whole(p, 2), Word(p, 3)); break;
    case 24: RecognitionResult(Word(p, 0)); break;
    case 6: MouseDown(Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3)); break;
    case 5: MouseUp(Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3)); break;
    case 10: MouseMove(Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3)); break;
    case 7: KeyPress(Word(p, 0)); break;
    case 1: Change(); break;
    default: break;
  }
  // The answer is S_OK for ignored events too, so the control never sees a failure from the sink.
  return kvp::S_OK;
}

// The handlers here are empty, so with this sink the events are received and dropped. A handler's
// parameters follow the order in which Invoke unpacks them.
void CKVInkEditSink::Stroke(std::intptr_t, std::intptr_t, std::intptr_t) {}
void CKVInkEditSink::Gesture(std::intptr_t, std::intptr_t, const Variant&, std::intptr_t) {}
void CKVInkEditSink::RecognitionResult(std::intptr_t) {}
void CKVInkEditSink::MouseDown(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {}
void CKVInkEditSink::MouseUp(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {}
void CKVInkEditSink::MouseMove(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {}
void CKVInkEditSink::KeyPress(std::intptr_t) {}
void CKVInkEditSink::Change() {}
