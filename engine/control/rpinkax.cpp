// The handwriting controls' containers and the ink edit of an ink column.
#include "engine/control/rpinkax.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "base/seams/seams.h"
#include "engine/instance/rpinstance.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/ole/axhost.h"
#include "platform/ole/ink.h"

namespace usr = kvp::usr;
using kvp::HWND;

// Each kind keeps its own counter. EnterClass and LeaveClass get it by reference, and its steps
// from 0 to 1 and from 1 to 0 register and unregister that kind's window class, so the two kinds
// must not share one.
std::int32_t RPAxInkEdit::count_ = 0;
std::int32_t RPAxInkPicture::count_ = 0;

namespace {

// Windows tells such classes apart by name and module together, so registering, creating and
// unregistering must all pass this same instance.
auto* module_instance() { return static_cast<kvp::HINSTANCE>(rpModule().module); }

// Without a hook a container makes its control through the platform's
// hosting in the container window (CreateByClass); a host's build installs
// a hook of its own.
RPInkHosting g_hosting = nullptr;
KV_SEAM_REGISTER_ONE(g_inkHostingRegistration, "rpSetInkHosting", "inkHosting", g_hosting == nullptr, KV_SEAM_REAL);

}  // namespace

RPInkAxContainer::~RPInkAxContainer() {
  if (window_ && usr::is_window(window_)) usr::destroy_window(window_);
}

// Everything but the name and the module stays as in "STATIC", the window procedure included.
// EnterClass drops the result; a class that failed to register shows up as a failed window
// creation in Create.
bool RPInkAxContainer::RegisterClass() {
  usr::WindowClass wc{};
  if (!usr::get_class_info(nullptr, u"STATIC", &wc)) return false;
  wc.className = ClassName();
  wc.instance = module_instance();
  return usr::register_class(wc) != 0;
}

// To be called from the derived constructor, not the base's: ClassName() is pure virtual here and
// gives the kind's name only once the derived part is being constructed.
void RPInkAxContainer::EnterClass(std::int32_t& count) {
  kvp::ole::ax_win_init();
  if (count++ == 0) RegisterClass();
}

// Belongs in the derived destructor, while ClassName() can still be called. The cleared handle
// then makes the base destructor skip the window.
void RPInkAxContainer::LeaveClass(std::int32_t& count) {
  // The window goes before its class.
  if (window_ && usr::is_window(window_)) usr::destroy_window(window_);
  window_ = nullptr;
  if (--count == 0) usr::unregister_class(ClassName(), module_instance());
}

// Stops at the first step that fails and leaves what was already made to the destructor, so a
// failed container is simply deleted.
bool RPInkAxContainer::Create(HWND parent, const kvp::gdi::Rect* rect, const char16_t* name, std::uint32_t style,
                              std::uint32_t exStyle, std::uint32_t id, void* param, std::intptr_t first,
                              std::intptr_t second) {
  values_[0] = first;
  values_[1] = second;
  if (!PreCreate()) return false;
  const kvp::gdi::Rect r = rect ? *rect : kvp::gdi::Rect{0, 0, 0, 0};
  // The rectangle holds edges while the window wants a size: {5, 5, 25, 15} becomes 20 by 10 at
  // (5, 5). For a child window the menu argument carries its id.
  window_ = usr::create_window(exStyle, ClassName(), name ? name : u"", style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent,
                               reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(id)), module_instance(), param);
  if (!window_) return false;
  controlCreated_ = CreateControl();
  return controlCreated_ && PostCreate();
}

// The hook is read at each call, so replacing it affects only controls made later.
kvp::IUnknown* RPInkAxContainer::CreateByClass(const kvp::CLSID& clsid) {
  return g_hosting ? g_hosting(window_, clsid) : CKVInkBase::CreateHostedControl(window_, clsid);
}

RPInkHosting rpSetInkHosting(RPInkHosting hosting) { return std::exchange(g_hosting, hosting); }

// ---------------------------------------------------------------- ink edit

RPAxInkEdit::RPAxInkEdit() { EnterClass(count_); }

// The panel lets go of the edit window before LeaveClass destroys the container around it.
RPAxInkEdit::~RPAxInkEdit() {
  if (panel_) {
    panel_->put_AttachedEditWindow(0);
    panel_->Release();
  }
  panel_ = nullptr;
  LeaveClass(count_);
}

bool RPAxInkEdit::CreateControl() { return TakeControl(CreateByClass(kvp::CLSID_InkEdit)); }

// The panel is optional: a null one still counts as success, and the destructor allows for it.
bool RPAxInkEdit::PostCreate() {
  if (!PostCreateControlInitialization() || !PostCreateInitialization()) return false;
  panel_ = AttachPenInputPanel();
  return true;
}

// get_Recognizer hands over a reference, which has to be released even though only its presence
// counts.
bool RPAxInkEdit::HasRecognizer() {
  kvp::IInkRecognizer* recognizer = get_Recognizer();
  if (!recognizer) return false;
  recognizer->Release();
  return true;
}

// Names must match exactly, case included; a null or unknown name changes nothing. Factoid reads
// text and the others read value, the last two as a flag, so 5 means true.
void RPAxInkEdit::PutProperty(const char16_t* name, std::int32_t value, const char16_t* text) {
  const std::u16string_view n = name ? name : u"";
  if (n == u"Locked") put_Locked(value);
  else if (n == u"BackColor") put_BackColor(static_cast<std::uint32_t>(value));
  else if (n == u"RTL") put_RTL(value);
  else if (n == u"RecognitionTimeout") put_RecognitionTimeout(value);
  else if (n == u"InkMode") put_InkMode(value);
  else if (n == u"Factoid") put_Factoid(text);
  else if (n == u"InkInsertMode") put_InkInsertMode(value);
  else if (n == u"UseMouseForInput") put_UseMouseForInput(value);
  else if (n == u"PenTip") put_PenTip(static_cast<kvp::InkPenTip>(value));
  else if (n == u"InkColor") put_InkColor(static_cast<std::uint32_t>(value));
  else if (n == u"InkHeight") put_InkHeight(value);
  else if (n == u"InkWidth") put_InkWidth(value);
  else if (n == u"InkTransparency") put_InkTransparency(value);
  else if (n == u"InkAntiAliased") put_InkAntiAliased(value != 0);
  else if (n == u"IgnorePressure") put_IgnorePressure(value != 0);
}

// The caller owns the result. On failure *editWindow stays untouched, and deleting the container
// takes its window along.
IRPInkEditObject* rpMakeInkEdit(HWND parent, HWND* editWindow) {
  auto* ink = new RPAxInkEdit();
  const kvp::gdi::Rect rect{0, 0, 10, 10};
  if (!ink->Create(parent, &rect, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, nullptr) || !ink->get_hWnd()) {
    delete ink;
    return nullptr;
  }
  if (editWindow) *editWindow = ink->get_hWnd();
  return ink;
}

// ---------------------------------------------------------------- ink picture

RPAxInkPicture::RPAxInkPicture() { EnterClass(count_); }

RPAxInkPicture::~RPAxInkPicture() { LeaveClass(count_); }

bool RPAxInkPicture::CreateControl() { return TakeControl(CreateByClass(kvp::CLSID_InkPicture)); }
