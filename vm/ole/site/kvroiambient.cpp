// What an ActiveX control asks of its site as a control: the ambient
// properties, the extended control's properties (the attributes of the
// script control object), and the control site's requests.
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/ole/ole.h"
#include "platform/ole/oleobject.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "vm/ole/kvroihost.h"
#include "vm/ole/site/kvroicontrol.h"

using kvp::HRESULT;
using kvp::Variant;

namespace {

// These ids are negative, and so are the extender's 0x8001xxxx ids once read as signed, but the
// two ranges do not meet. That lets ExtenderProperty try its own table first and pass a get of
// -701 to -715 on to AmbientProperty.
constexpr kvp::DISPID DISPID_AMBIENT_BACKCOLOR = -701, DISPID_AMBIENT_DISPLAYNAME = -702,
                      DISPID_AMBIENT_FONT = -703, DISPID_AMBIENT_FORECOLOR = -704, DISPID_AMBIENT_LOCALEID = -705,
                      DISPID_AMBIENT_MESSAGEREFLECT = -706, DISPID_AMBIENT_SCALEUNITS = -707,
                      DISPID_AMBIENT_TEXTALIGN = -708, DISPID_AMBIENT_USERMODE = -709, DISPID_AMBIENT_UIDEAD = -710,
                      DISPID_AMBIENT_SHOWGRABHANDLES = -711, DISPID_AMBIENT_SHOWHATCHING = -712,
                      DISPID_AMBIENT_DISPLAYASDEFAULT = -713, DISPID_AMBIENT_SUPPORTSMNEMONICS = -714,
                      DISPID_AMBIENT_AUTOCLIP = -715;
constexpr std::int32_t kNoDispatcherLocale = 1024;
// The window background, when the container cannot tell a colour.
constexpr std::uint32_t kWindowBackground = 0x40000000u;

// The old content of the variant is overwritten, not released, so it must own nothing on entry.
// set_i4 needs the same.
void set_bool(Variant* v, bool on) {
  v->vt = kvp::VT_BOOL;
  v->boolVal = on ? kvp::VARIANT_TRUE : kvp::VARIANT_FALSE;
}
void set_i4(Variant* v, std::int32_t n) {
  v->vt = kvp::VT_I4;
  v->lVal = n;
}

// The runtime's colour values to RGB: system colours by their marks.
std::uint32_t to_rgb(std::uint32_t value) {
  // The tests run in order and the first mark found wins, the sign bit before the others.
  // 0x40000000 has bit 30 and gives system colour 5; 0x0800000F has bit 27 and takes its index
  // from the low 16 bits, here 15. A value without marks, such as 0x00FF8000, passes through
  // unchanged.
  std::uint32_t rgb = value;
  if (static_cast<std::int32_t>(value) < 0) rgb = kvp::gdi::get_sys_color(1);
  else if (value & (1u << 25)) rgb = kvp::gdi::get_sys_color(8);
  else if (value & (1u << 28)) rgb = kvp::gdi::get_sys_color(12);
  else if (value & (1u << 30)) rgb = kvp::gdi::get_sys_color(5);
  else if (value & (1u << 26)) rgb = kvp::gdi::get_sys_color(15);
  else if (value & (1u << 27)) rgb = kvp::gdi::get_sys_color(static_cast<int>(value & 0xFFFF));
  // Drops the top byte, so no mark bits reach a control that expects plain RGB.
  return rgb & 0xFFFFFF;
}

// The extender's names, ids and attributes of the control object (-1: none).
struct Extender {
  const char16_t* name;
  kvp::DISPID id;
  // Code of the long field that is read and written for this property. A writable entry needs a
  // real code here, because the put path does not test for -1.
  std::int32_t attribute;
  // Chooses how a get is answered: VT_BSTR and VT_DISPATCH have fixed answers, while the other
  // types convert the long field.
  kvp::VARTYPE type;
  bool writable;
};
// x and left share an id, as do y and top. extender_of returns the first entry with an id, so
// entries that share one must agree in attribute, type and writable.
constexpr Extender kExtenders[] = {
    {u"name", static_cast<kvp::DISPID>(0x80010000u), -1, kvp::VT_BSTR, false},
    {u"visible", static_cast<kvp::DISPID>(0x80010007u), 2, kvp::VT_BOOL, true},
    {u"parent", static_cast<kvp::DISPID>(0x80010008u), -1, kvp::VT_DISPATCH, false},
    {u"cancel", static_cast<kvp::DISPID>(0x80010025u), 27, kvp::VT_BOOL, true},
    {u"default", static_cast<kvp::DISPID>(0x80010026u), 26, kvp::VT_BOOL, true},
    {u"x", static_cast<kvp::DISPID>(0x8001CC00u), 6, kvp::VT_R4, true},
    {u"left", static_cast<kvp::DISPID>(0x8001CC00u), 6, kvp::VT_R4, true},
    {u"y", static_cast<kvp::DISPID>(0x8001CC01u), 7, kvp::VT_R4, true},
    {u"top", static_cast<kvp::DISPID>(0x8001CC01u), 7, kvp::VT_R4, true},
    {u"width", static_cast<kvp::DISPID>(0x8001CC02u), 8, kvp::VT_R4, true},
    {u"height", static_cast<kvp::DISPID>(0x8001CC03u), 9, kvp::VT_R4, true},
    {u"hwnd", static_cast<kvp::DISPID>(0x8001CC04u), 0, kvp::VT_I4, false},
};

// Only ASCII letters are folded. A character of 128 or more becomes 0 in the first test, so two
// different ones would look equal there; the second test compares them exactly.
bool same_blind(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a < 128 ? *a : 0)) !=
        std::tolower(static_cast<unsigned char>(*b < 128 ? *b : 0)))
      return false;
    if (*a >= 128 && *a != *b) return false;
  }
  // The loop stops at the shorter string, so this is true only if both ended together: "lef" does
  // not match "left".
  return *a == *b;
}

const Extender* extender_of(kvp::DISPID id) {
  for (const Extender& e : kExtenders)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

// ---- The site's answers ----

namespace {

// Tells the object's control that an ambient property changed.
void announce(kvp::IOleObject* object, kvp::DISPID id) {
  // The control usually answers the notice by reading the property back through the ambient
  // dispatch, so callers store the new value before they announce it. A null object or one without
  // IOleControl is passed over.
  kvp::IOleControl* control = nullptr;
  if (!object || kvp::FAILED(object->QueryInterface(kvp::IID_IOleControl, reinterpret_cast<void**>(&control))) ||
      !control)
    return;
  control->OnAmbientPropertyChange(id);
  control->Release();
}

// The control's CONTROLINFO flags; false without a control or an answer.
bool control_flags(kvp::IOleObject* object, std::uint32_t* flags) {
  kvp::IOleControl* control = nullptr;
  if (!object || kvp::FAILED(object->QueryInterface(kvp::IID_IOleControl, reinterpret_cast<void**>(&control))) ||
      !control)
    return false;
  kvp::CONTROLINFO info{sizeof(kvp::CONTROLINFO), nullptr, 0, 0};
  const bool ok = kvp::SUCCEEDED(control->GetControlInfo(&info));
  control->Release();
  // Written on success only, so callers set their flags to 0 beforehand.
  if (ok) *flags = info.dwFlags;
  return ok;
}

}  // namespace

// Codes outside the listed ones are ignored without an error. Code 30, for example, falls in 28 to
// 35 and announces the font.
std::int32_t KVROICONTROL::AttributeChanged(std::int32_t code) {
  if (code == 19) announce(m_pOleObject, DISPID_AMBIENT_BACKCOLOR);
  else if (code >= 28 && code <= 35) announce(m_pOleObject, DISPID_AMBIENT_FONT);
  else if (code == 36) announce(m_pOleObject, DISPID_AMBIENT_FORECOLOR);
  else if (code == 37) announce(m_pOleObject, DISPID_AMBIENT_TEXTALIGN);
  return 0;
}

// The window's codes are numbered apart from those in AttributeChanged: 28 means the scale units
// here but the font there, so the two tables cannot be merged.
std::int32_t KVROICONTROL::WindowAttributeChanged(std::int32_t code) {
  if (code == 12) announce(m_pOleObject, DISPID_AMBIENT_DISPLAYNAME);
  else if (code == 25) announce(m_pOleObject, DISPID_AMBIENT_BACKCOLOR);
  else if (code >= 28 && code <= 31) announce(m_pOleObject, DISPID_AMBIENT_SCALEUNITS);
  return 0;
}

std::int32_t KVROICONTROL::DisplayAsDefault(std::int32_t flag) {
  if (!m_isOCX) return 0;
  // Stored before the notice, since the control may ask for the property while
  // OnAmbientPropertyChange is still running and AmbientProperty answers from this field.
  m_displayAsDefault = flag;
  announce(m_pOleObject, DISPID_AMBIENT_DISPLAYASDEFAULT);
  return 0;
}

std::int32_t KVROICONTROL::FreezeEvents(std::int32_t freeze) {
  if (!m_isOCX) return 0;
  // Freezes nest: two freezes need two thaws to bring the count back to 0. A surplus thaw leaves
  // the count at 0 but is still passed to the control below.
  if (freeze) ++m_freezeCount;
  else if (m_freezeCount > 0) --m_freezeCount;
  kvp::IOleControl* control = nullptr;
  if (m_pOleObject &&
      kvp::SUCCEEDED(m_pOleObject->QueryInterface(kvp::IID_IOleControl, reinterpret_cast<void**>(&control))) && control) {
    control->FreezeEvents(freeze ? 1 : 0);
    control->Release();
  }
  return 0;
}

// Answers 0 for an object that is not an ActiveX control or gives no control info; the return
// value is 0 either way. The out pointer must not be null.
std::int32_t KVROICONTROL::EatsEscape(std::int32_t* out) {
  std::uint32_t flags = 0;
  *out = m_isOCX && control_flags(m_pOleObject, &flags) && (flags & kvp::CTRLINFO_EATS_ESCAPE) ? 1 : 0;
  return 0;
}

namespace {

// Whether the key message is one of the table's entries (virtual keys with
// their shift, control and alt states; characters as typed).
bool is_accelerator(void* table, std::uint16_t count, const kvp::usr::Message* msg) {
  if (!table || count == 0 || !msg) return false;
  std::vector<kvp::usr::Accel> entries(count);
  // The handle is opaque, so the entries are copied out first. Fewer than count may arrive, hence
  // the loop below runs to n and not to count.
  const std::int32_t n = kvp::usr::copy_accelerator_table(table, entries.data(), count);
  const bool keyDown = msg->message == kvp::WM_KEYDOWN || msg->message == kvp::WM_SYSKEYDOWN;
  const bool character = msg->message == kvp::WM_CHAR || msg->message == kvp::WM_SYSCHAR;
  if (!keyDown && !character) return false;
  // A negative key state means the key is held; the low bit holds only the toggle state and must
  // not count.
  auto down = [](std::int32_t key) { return kvp::usr::get_key_state(key) < 0; };
  const bool alt = msg->message == kvp::WM_SYSKEYDOWN || msg->message == kvp::WM_SYSCHAR || down(kvp::VK_MENU);
  for (std::int32_t i = 0; i < n; ++i) {
    const kvp::usr::Accel& a = entries[static_cast<std::size_t>(i)];
    // Equal numbers are not yet a match: 0x61 is the character "a" but also the virtual key of
    // numpad 1. The tests below therefore pair FVIRTKEY entries with key-down messages and the
    // others with character messages.
    if (a.key != static_cast<std::uint16_t>(msg->wParam)) continue;
    if (a.fVirt & kvp::FVIRTKEY) {
      // Each modifier must agree both ways. An entry for Ctrl+S matches neither S alone nor
      // Ctrl+Shift+S. Character entries skip shift and control, whose effect is already in the
      // typed character.
      if (keyDown && ((a.fVirt & kvp::FSHIFT) != 0) == down(kvp::VK_SHIFT) &&
          ((a.fVirt & kvp::FCONTROL) != 0) == down(kvp::VK_CONTROL) && ((a.fVirt & kvp::FALT) != 0) == alt)
        return true;
    } else if (character && ((a.fVirt & kvp::FALT) != 0) == alt) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Answers 1 when the message matched an entry of the control's own accelerator table and was
// handed to OnMnemonic, whatever that call returned, and 0 in all other cases.
std::int32_t KVROICONTROL::TranslateAccelerator(kvp::usr::Message* msg) {
  if (!m_isOCX || !m_pOleObject || !msg) return 0;
  kvp::IOleControl* control = nullptr;
  if (kvp::FAILED(m_pOleObject->QueryInterface(kvp::IID_IOleControl, reinterpret_cast<void**>(&control))) || !control)
    return 0;
  kvp::CONTROLINFO info{sizeof(kvp::CONTROLINFO), nullptr, 0, 0};
  std::int32_t taken = 0;
  // The control info is fetched anew for each message, so a table the control has swapped in the
  // meantime is honoured without any notice.
  if (kvp::SUCCEEDED(control->GetControlInfo(&info)) && is_accelerator(info.hAccel, info.cAccel, msg)) {
    control->OnMnemonic(msg);
    taken = 1;
  }
  control->Release();
  return taken;
}

std::int32_t KVROICONTROL::EatsReturn(std::int32_t* out) {
  std::uint32_t flags = 0;
  *out = m_isOCX && control_flags(m_pOleObject, &flags) && (flags & kvp::CTRLINFO_EATS_RETURN) ? 1 : 0;
  return 0;
}

HRESULT KVROICONTROL::AmbientProperty(kvp::DISPID id, Variant* out) {
  // The result is dropped and m_designMode is read right after, so this call has to stay ahead of
  // that read.
  IsDesignMode();
  const bool design = m_designMode != 0;
  std::int32_t err = 0;
  switch (id) {
    case DISPID_AMBIENT_AUTOCLIP:
    case DISPID_AMBIENT_SUPPORTSMNEMONICS:
    case DISPID_AMBIENT_MESSAGEREFLECT:
      set_bool(out, true);
      return kvp::S_OK;
    case DISPID_AMBIENT_DISPLAYASDEFAULT:
      set_bool(out, m_displayAsDefault != 0);
      return kvp::S_OK;
    case DISPID_AMBIENT_SHOWHATCHING:
    case DISPID_AMBIENT_SHOWGRABHANDLES:
      set_bool(out, false);
      return kvp::S_OK;
    case DISPID_AMBIENT_UIDEAD:
      set_bool(out, design);
      return kvp::S_OK;
    case DISPID_AMBIENT_USERMODE:
      set_bool(out, !design);
      return kvp::S_OK;
    // The runtime's 0, 1 and 2 become 1, 2 and 3, and any other value becomes 1. Without a client
    // site the alignment stays 0 and is answered as 1.
    case DISPID_AMBIENT_TEXTALIGN: {
      std::int32_t align = 0;
      if (m_pClientSite) {
        m_pClientSite->TextAlign(&align, &err);
        // Only a positive error code counts as failure here; the colour case below also checks the
        // HRESULT.
        if (err > 0) return kvp::DISP_E_MEMBERNOTFOUND;
      }
      out->vt = kvp::VT_I2;
      out->iVal = static_cast<std::int16_t>(align == 1 ? 2 : align == 2 ? 3 : 1);
      return kvp::S_OK;
    }
    case DISPID_AMBIENT_LOCALEID:
      set_i4(out, kNoDispatcherLocale);
      return kvp::S_OK;
    case DISPID_AMBIENT_FORECOLOR:
    case DISPID_AMBIENT_BACKCOLOR: {
      // A colour request does not fail: with no client site, or after an error, the background
      // mark goes through to_rgb and comes out as system colour 5. It is set again after an error
      // because the call may already have written to the variable.
      kvp::COLORREF colour = kWindowBackground;
      if (m_pClientSite) {
        const HRESULT hr = id == DISPID_AMBIENT_FORECOLOR ? m_pClientSite->ForeColor(&colour, &err)
                                                           : m_pClientSite->BackColor(&colour, &err);
        if (err > 0 || kvp::FAILED(hr)) colour = kWindowBackground;
      }
      set_i4(out, static_cast<std::int32_t>(to_rgb(colour)));
      return kvp::S_OK;
    }
    case DISPID_AMBIENT_DISPLAYNAME:
      if (!m_pDisplayName || m_pDisplayName->IsEmpty()) return kvp::DISP_E_MEMBERNOTFOUND;
      out->vt = kvp::VT_BSTR;
      // The variant gets its own copy of the text, which the caller frees along with the variant.
      out->bstrVal = kvp::ole::sys_alloc_string(m_pDisplayName->Text());
      return kvp::S_OK;
    case DISPID_AMBIENT_SCALEUNITS:
      return kvp::DISP_E_MEMBERNOTFOUND;
    case DISPID_AMBIENT_FONT:  // no font object to hand out
    default:
      // Leaves a valid variant behind even though the call fails.
      set_bool(out, false);
      return kvp::DISP_E_MEMBERNOTFOUND;
  }
}

// Gets and puts treat an id outside the table differently: a get goes on to the ambient
// properties, while a put is accepted and has no effect.
HRESULT KVROICONTROL::ExtenderProperty(kvp::DISPID id, bool put, kvp::DISPPARAMS* params, Variant* out) {
  const Extender* e = extender_of(id);
  if (!put) {
    if (!out) return kvp::E_INVALIDARG;
    if (!e) return AmbientProperty(id, out);
    switch (e->type) {
      // The type alone selects this branch. The name property is the one VT_BSTR entry, so another
      // string entry in the table would also be answered with the class name.
      case kvp::VT_BSTR: {
        const char16_t* name = kvvm::ole::host::object_class_name(m_obThis, m_obInst);
        out->vt = kvp::VT_BSTR;
        out->bstrVal = kvp::ole::sys_alloc_string(name ? name : u"");
        return kvp::S_OK;
      }
      // The parent is answered as a null object with success, so a script has to test it before
      // use.
      case kvp::VT_DISPATCH:
        out->vt = kvp::VT_DISPATCH;
        out->pdispVal = nullptr;
        return kvp::S_OK;
      default:
        break;
    }
    std::int32_t value = 0;  // stays 0 when the field cannot be read
    kvvm::ole::host::object_long_field(m_obThis, m_obInst, e->attribute, &value);
    if (e->type == kvp::VT_BOOL) set_bool(out, value != 0);
    else if (e->type == kvp::VT_R4) out->vt = kvp::VT_R4, out->fltVal = static_cast<float>(value);
    else set_i4(out, value);
    return kvp::S_OK;
  }
  if (!e) return kvp::S_OK;
  if (!e->writable) return kvp::DISP_E_MEMBERNOTFOUND;
  if (!params || params->cArgs != 1) return kvp::DISP_E_BADPARAMCOUNT;
  Variant value{};
  // All writable properties are stored as longs, whatever type the script passes. A VT_BOOL true
  // arrives as -1, which a later get still reads as true because it tests for nonzero. The
  // converted value owns nothing and needs no clearing.
  if (kvp::FAILED(kvp::com::variant_change_type(&value, &params->rgvarg[0], 0, kvp::VT_I4))) return kvp::DISP_E_TYPEMISMATCH;
  kvvm::ole::host::set_object_long_field(m_obThis, m_obInst, e->attribute, value.lVal);
  return kvp::S_OK;
}

std::int32_t KVROICONTROL::SiteNotifyMenu(std::int32_t flag) {
  // In life state 3 the notice is dropped and reported as success, ahead of the check for a
  // missing callback that gives -4017.
  if (m_lifeState == 3) return 0;
  if (!m_pfnNotify || !m_notifyData) return -4017;
  std::int32_t block[2] = {flag ? 85 : 86, 0};
  m_pfnNotify(block[0], m_notifyData);
  return 0;
}

// ---- Ambient and extended-control dispatch ----

HRESULT KVROIAMBIENT::QueryInterface(kvp::REFIID iid, void** out) {
  if (!m_site) return kvp::E_FAIL;
  if (!out) return kvp::E_POINTER;
  // The extender answers for itself here so that it keeps its own identity; other interfaces, and
  // all requests to the plain ambient object, go to the site.
  if (m_extender && (iid == kvp::IID_IUnknown || iid == kvp::IID_IDispatch)) {
    *out = static_cast<kvp::IDispatch*>(this);
    AddRef();
    return kvp::S_OK;
  }
  return m_site->QueryInterface(iid, out);
}
// There is no count of its own: references are taken on the site, which therefore stays alive as
// long as someone holds this object.
std::uint32_t KVROIAMBIENT::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROIAMBIENT::Release() { return m_site ? m_site->ComRelease() : 0; }
HRESULT KVROIAMBIENT::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 0;
  return kvp::E_NOTIMPL;
}
HRESULT KVROIAMBIENT::GetTypeInfo(std::uint32_t, kvp::LCID, kvp::ITypeInfo** out) {
  if (out) *out = nullptr;
  return kvp::E_NOTIMPL;
}
HRESULT KVROIAMBIENT::GetIDsOfNames(kvp::REFIID, char16_t** names, std::uint32_t count, kvp::LCID, kvp::DISPID* ids) {
  if (!ids || !names) return kvp::E_INVALIDARG;
  // Ambient properties are reached by their fixed ids only, so the plain ambient object resolves
  // no names.
  if (!m_extender) {
    ids[0] = 0;
    return kvp::E_NOTIMPL;
  }
  HRESULT hr = kvp::S_OK;
  // Each name is looked up on its own, and a miss does not end the loop. For "left" and "foo" the
  // ids are 0x8001CC00 and -1, and the call answers DISP_E_UNKNOWNNAME.
  for (std::uint32_t i = 0; i < count; ++i) {
    ids[i] = -1;
    for (const Extender& e : kExtenders)
      if (names[i] && same_blind(names[i], e.name)) ids[i] = e.id;
    if (ids[i] == -1) hr = kvp::DISP_E_UNKNOWNNAME;
  }
  return hr;
}
HRESULT KVROIAMBIENT::Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID, std::uint16_t flags,
                             kvp::DISPPARAMS* params, Variant* result, kvp::EXCEPINFO*, std::uint32_t*) {
  if (iid != kvp::IID_NULL) return kvp::E_INVALIDARG;
  if (!m_site) return kvp::E_FAIL;
  // If a call carries both put and get flags, it is treated as a put.
  const bool put = (flags & (kvp::DISPATCH_PROPERTYPUT | kvp::DISPATCH_PROPERTYPUTREF)) != 0;
  const bool get = (flags & kvp::DISPATCH_PROPERTYGET) != 0;
  if (!put && !get) return kvp::DISP_E_MEMBERNOTFOUND;
  // The extender branches off before the closing test, so its properties are still answered while
  // the site closes or deactivates.
  if (m_extender) return m_site->ExtenderProperty(member, put, params, result);
  if (put) return kvp::DISP_E_MEMBERNOTFOUND;
  // During shutdown a get succeeds but leaves the result untouched, so the caller sees whatever it
  // put there, and the client site is not asked.
  if (m_site->m_closing || m_site->m_deactivating) return kvp::S_OK;
  if (!result) return kvp::E_INVALIDARG;
  return m_site->AmbientProperty(member, result);
}

// ---- IOleControlSite ----

HRESULT KVROICONTROLSITE::QueryInterface(kvp::REFIID iid, void** out) {
  if (!m_site) return kvp::E_FAIL;
  return m_site->QueryInterface(iid, out);
}
std::uint32_t KVROICONTROLSITE::AddRef() { return m_site ? m_site->ComAddRef() : 0; }
std::uint32_t KVROICONTROLSITE::Release() { return m_site ? m_site->ComRelease() : 0; }
// Nothing needs refreshing, since the key and flag queries call GetControlInfo each time and keep
// no copy.
HRESULT KVROICONTROLSITE::OnControlInfoChanged() { return kvp::S_OK; }
HRESULT KVROICONTROLSITE::LockInPlaceActive(std::int32_t lock) {
  // A lock sends code 85 to the notify callback and an unlock 86; the outcome is not passed back
  // to the control.
  if (m_site) m_site->SiteNotifyMenu(lock);
  return kvp::S_OK;
}
HRESULT KVROICONTROLSITE::GetExtendedControl(kvp::IDispatch** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!m_site) return kvp::E_FAIL;
  m_site->IsDesignMode();
  // The extended control exists for running scripts only; in design mode the request fails with
  // the out pointer already null.
  if (m_site->m_designMode) return kvp::E_FAIL;
  *out = &m_site->m_extended;
  (*out)->AddRef();
  return kvp::S_OK;
}
// Converts between pixels and HIMETRIC, 2540 units to the inch, at the document window's
// resolution. Of the flags only the direction is looked at, so positions and sizes convert alike.
HRESULT KVROICONTROLSITE::TransformCoords(kvp::gdi::Point* himetric, kvp::POINTF* container, std::uint32_t flags) {
  if (!himetric || !container) return kvp::E_POINTER;
  kvp::HWND doc = nullptr;
  if (m_site) m_site->DocWindow(&doc);
  std::int32_t dx = 96, dy = 96;
  kvvm::ole::device_dpi(doc, &dx, &dy);
  if (!(flags & kvp::XFORMCOORDS_HIMETRICTOCONTAINER)) {
    // The fraction is cut before scaling: at 96 dpi 10.9 counts as 10 and gives 25400 / 96 = 264.
    himetric->x = static_cast<std::int32_t>(std::trunc(container->x)) * 2540 / dx;
    himetric->y = static_cast<std::int32_t>(std::trunc(container->y)) * 2540 / dy;
  } else {
    // Multiplying first keeps the precision: at 96 dpi 254 units give 24384 / 2540 = 9, while
    // dividing first would give 0. The way back turns 9 into 238, so a round trip can lose a
    // little.
    container->x = static_cast<float>(himetric->x * dx / 2540);
    container->y = static_cast<float>(himetric->y * dy / 2540);
  }
  return kvp::S_OK;
}
// The failure code tells the control that the container did not take the key.
HRESULT KVROICONTROLSITE::TranslateAccelerator(kvp::usr::Message*, std::uint32_t) { return kvp::E_NOTIMPL; }
HRESULT KVROICONTROLSITE::OnFocus(std::int32_t) { return kvp::S_OK; }
HRESULT KVROICONTROLSITE::ShowPropertyFrame() { return m_site ? m_site->ShowPropertyPages() : kvp::E_FAIL; }
