// Accessibility in process: objects handed through WM_GETOBJECT's LRESULT
// as tokens of a table, the standard objects of windows, and the walking
// client.
#include "platform/acc/acc.h"

#include <map>
#include <mutex>

#include "platform/ole/ole.h"
#include "platform/user/input.h"

namespace kvp::acc {

namespace {

// Carries accessible objects between a window and a client in one process and supplies a stand-by
// object for windows that hand out none. A window's WM_GETOBJECT handler parks an object with
// lresult_from_object, which returns a token; accessible_object_from_window sends the message and
// redeems a positive answer through object_from_lresult, or else builds a StdAccessible. That
// object keeps no copy of the window's state: it asks the window and the annotations anew on each
// query. walk goes the other way, calling an IAccessible tree as a client would and flattening it
// into a list. The token table is shared by all threads under g_lock.
std::mutex g_lock;
// Each entry owns one reference on its object, taken by QueryInterface when the token was made and
// released when the token is redeemed. A token that is never redeemed keeps its object alive.
std::map<LRESULT, IUnknown*> g_pending;
// Starts at 1 because the client side reads zero or a negative answer as "no object handed out".
LRESULT g_next = 1;

BSTR text(const std::u16string& s) { return ole::sys_alloc_string_len(s.data(), static_cast<std::uint32_t>(s.size())); }

// The standard object over a window.
class StdAccessible final : public IAccessible {
 public:
  StdAccessible(HWND window, std::int32_t objectId) : window_(window), objectId_(objectId) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    const std::uint32_t left = refs_.release();
    if (!left) delete this;
    return left;
  }
  // IDispatch is there for identity and inheritance; callers must use the IAccessible methods
  // directly, since the type information and Invoke calls answer E_NOTIMPL.
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, char16_t**, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, Variant*, EXCEPINFO*, std::uint32_t*) override {
    return E_NOTIMPL;
  }

  // S_FALSE with a null parent means that no parent is offered, as opposed to E_FAIL for a window
  // that is gone.
  HRESULT get_accParent(IDispatch** parent) override {
    if (!parent) return E_INVALIDARG;
    *parent = nullptr;
    return alive() ? S_FALSE : E_FAIL;
  }
  HRESULT get_accChildCount(std::int32_t* count) override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return alive() ? S_OK : E_FAIL;
  }
  HRESULT get_accChild(Variant, IDispatch** out) override {
    if (out) *out = nullptr;
    return alive() ? E_INVALIDARG : E_FAIL;
  }
  HRESULT get_accName(Variant child, BSTR* name) override {
    if (!name) return E_INVALIDARG;
    *name = nullptr;
    if (HRESULT hr = self(child); hr != S_OK) return hr;
    // An annotation wins over the window text, so a property server can name a window whose title
    // is empty or unhelpful.
    if (annotated_text(PROPID_ACC_NAME, name)) return S_OK;
    const std::u16string t = usr::get_window_text(window_);
    if (t.empty()) return S_FALSE;
    *name = text(t);
    return S_OK;
  }
  HRESULT get_accValue(Variant child, BSTR* value) override { return nothing(child, value); }
  HRESULT get_accDescription(Variant child, BSTR* description) override {
    return annotated_or_nothing(child, PROPID_ACC_DESCRIPTION, description);
  }
  HRESULT get_accRole(Variant child, Variant* role) override {
    if (!role) return E_INVALIDARG;
    if (HRESULT hr = self(child); hr != S_OK) return hr;
    // A role from a property server counts only when it is a VT_I4; any other answer falls through
    // to the standard role.
    Variant given{};
    if (annotated_property(window_, static_cast<std::uint32_t>(objectId_), CHILDID_SELF, PROPID_ACC_ROLE, &given) ==
            S_OK &&
        given.vt == VT_I4) {
      *role = given;
      return S_OK;
    }
    // The rejected value may own something, such as a string, so it is cleared before the standard
    // role is given. The accepted VT_I4 above owns nothing and is simply copied.
    com::variant_clear(&given);
    *role = child_id(objectId_ == OBJID_WINDOW ? ROLE_SYSTEM_WINDOW : ROLE_SYSTEM_CLIENT);
    return S_OK;
  }
  HRESULT get_accState(Variant child, Variant* state) override {
    if (!state) return E_INVALIDARG;
    if (HRESULT hr = self(child); hr != S_OK) return hr;
    // The flags combine: a hidden window that holds the focus gives 0x8000 | 0x4 = 0x8004, and a
    // visible one without the focus gives 0.
    std::int32_t s = usr::is_window_visible(window_) ? 0 : STATE_SYSTEM_INVISIBLE;
    if (usr::get_focus() == window_) s |= STATE_SYSTEM_FOCUSED;
    *state = child_id(s);
    return S_OK;
  }
  HRESULT get_accHelp(Variant child, BSTR* help) override { return nothing(child, help); }
  HRESULT get_accHelpTopic(BSTR* helpFile, Variant child, std::int32_t* topic) override {
    if (helpFile) *helpFile = nullptr;
    if (topic) *topic = 0;
    const HRESULT hr = self(child);
    return hr == S_OK ? S_FALSE : hr;
  }
  HRESULT get_accKeyboardShortcut(Variant child, BSTR* shortcut) override {
    return annotated_or_nothing(child, PROPID_ACC_KEYBOARDSHORTCUT, shortcut);
  }
  HRESULT get_accFocus(Variant* child) override {
    if (!child) return E_INVALIDARG;
    *child = Variant{};
    if (!alive()) return E_FAIL;
    if (usr::get_focus() != window_) return S_FALSE;
    *child = child_id(CHILDID_SELF);
    return S_OK;
  }
  HRESULT get_accSelection(Variant* children) override {
    if (children) *children = Variant{};
    return alive() ? S_FALSE : E_FAIL;
  }
  HRESULT get_accDefaultAction(Variant child, BSTR* action) override { return nothing(child, action); }
  HRESULT accSelect(std::int32_t, Variant child) override {
    const HRESULT hr = self(child);
    return hr == S_OK ? S_FALSE : hr;
  }
  HRESULT accLocation(std::int32_t* left, std::int32_t* top, std::int32_t* width, std::int32_t* height,
                      Variant child) override {
    if (!left || !top || !width || !height) return E_INVALIDARG;
    if (HRESULT hr = self(child); hr != S_OK) return hr;
    gdi::Rect r{};
    if (objectId_ == OBJID_WINDOW) {
      usr::get_window_rect(window_, &r);
    } else {
      usr::get_client_rect(window_, &r);
      // The client rectangle starts at 0,0, so its right and bottom are its size. With a 200 by
      // 100 client area whose origin maps to 110,140 on screen, r becomes 110,140,310,240, and the
      // caller gets left 110, top 140, width 200, height 100.
      gdi::Point origin{0, 0};
      usr::client_to_screen(window_, &origin);
      r = {origin.x, origin.y, origin.x + r.right, origin.y + r.bottom};
    }
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return S_OK;
  }
  HRESULT accNavigate(std::int32_t, Variant start, Variant* end) override {
    if (!end) return E_INVALIDARG;
    *end = Variant{};
    const HRESULT hr = self(start);
    return hr == S_OK ? S_FALSE : hr;
  }
  HRESULT accHitTest(std::int32_t x, std::int32_t y, Variant* child) override {
    if (!child) return E_INVALIDARG;
    *child = Variant{};
    if (!alive()) return E_FAIL;
    gdi::Rect r{};
    usr::get_window_rect(window_, &r);
    // The right and bottom edges lie outside: for a window from 100 to 300, x = 299 hits and x =
    // 300 misses.
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return S_FALSE;
    *child = child_id(CHILDID_SELF);
    return S_OK;
  }
  // A valid request gets DISP_E_MEMBERNOTFOUND rather than S_FALSE, so the caller learns that no
  // action was carried out.
  HRESULT accDoDefaultAction(Variant child) override {
    const HRESULT hr = self(child);
    return hr == S_OK ? DISP_E_MEMBERNOTFOUND : hr;
  }
  HRESULT put_accName(Variant, BSTR) override { return alive() ? E_NOTIMPL : E_FAIL; }
  HRESULT put_accValue(Variant, BSTR) override { return alive() ? E_NOTIMPL : E_FAIL; }

 private:
  bool alive() const { return usr::is_window(window_); }
  // S_OK for the object itself, E_INVALIDARG for anything else, E_FAIL once the window is gone.
  HRESULT self(const Variant& child) const {
    // The window is tested before the child id, so a dead window gives E_FAIL even for a bad id.
    // As the object has no children, an id such as 3, or a variant that isn't VT_I4, gives
    // E_INVALIDARG.
    if (!alive()) return E_FAIL;
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF ? S_OK : E_INVALIDARG;
  }
  // A text that a property server registered for this object gives.
  bool annotated_text(const GUID& property, BSTR* out) const {
    Variant given{};
    const HRESULT hr =
        annotated_property(window_, static_cast<std::uint32_t>(objectId_), CHILDID_SELF, property, &given);
    if (hr == S_OK && given.vt == VT_BSTR) {
      *out = given.bstrVal;  // the variant's text is handed on
      return true;
    }
    // A value of the wrong type is released here, and out is left untouched; callers set it to
    // null beforehand.
    com::variant_clear(&given);
    return false;
  }
  HRESULT annotated_or_nothing(const Variant& child, const GUID& property, BSTR* out) const {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (HRESULT hr = self(child); hr != S_OK) return hr;
    return annotated_text(property, out) ? S_OK : S_FALSE;
  }
  // Shared answer for texts this object never has: the arguments are still checked, then S_FALSE
  // with a null string.
  HRESULT nothing(const Variant& child, BSTR* out) const {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    const HRESULT hr = self(child);
    return hr == S_OK ? S_FALSE : hr;
  }

  HWND window_;
  std::int32_t objectId_;
  RefCount refs_;
};

// Takes ownership of the string and frees it. The length comes from the BSTR itself, so embedded
// nulls survive; a null BSTR becomes an empty text.
std::u16string take(BSTR s) {
  std::u16string out = s ? std::u16string(s, ole::sys_string_len(s)) : std::u16string();
  ole::sys_free_string(s);
  return out;
}

// Appends the children of object in preorder: each child comes before its own descendants. A
// failed child count is treated as no children.
void walk_into(IAccessible* object, std::int32_t depth, std::int32_t maxDepth, std::vector<Element>* out) {
  std::int32_t count = 0;
  if (object->get_accChildCount(&count) != S_OK) count = 0;
  for (std::int32_t id = 1; id <= count; ++id) {
    const Variant v = child_id(id);
    IDispatch* dispatch = nullptr;
    IAccessible* child = nullptr;
    if (object->get_accChild(v, &dispatch) == S_OK && dispatch) {
      void* face = nullptr;
      if (dispatch->QueryInterface(IID_IAccessible, &face) == S_OK) child = static_cast<IAccessible*>(face);
      // The IAccessible reference from QueryInterface keeps the child alive from here on, so the
      // IDispatch one can go.
      dispatch->Release();
    }
    // A child with its own object is asked about itself with CHILDID_SELF; a simple element is
    // asked for through its parent. If id 3 has no object, the parent gets the calls with child id
    // 3, and the element's childCount stays 0.
    IAccessible* asked = child ? child : object;
    const Variant which = child ? child_id(CHILDID_SELF) : v;
    Element e{depth, id, {}, {}, 0, 0, 0};
    BSTR s = nullptr;
    if (asked->get_accName(which, &s) == S_OK) e.name = take(s);
    // take has freed the previous string, so the pointer is reset before the next call.
    s = nullptr;
    if (asked->get_accValue(which, &s) == S_OK) e.value = take(s);
    Variant r{};
    if (asked->get_accRole(which, &r) == S_OK && r.vt == VT_I4) e.role = r.lVal;
    Variant st{};
    if (asked->get_accState(which, &st) == S_OK && st.vt == VT_I4) e.state = st.lVal;
    if (child && child->get_accChildCount(&e.childCount) != S_OK) e.childCount = 0;
    out->push_back(e);
    if (child) {
      // The children of the root have depth 0, so maxDepth 0 lists just those, and the default of
      // 8 lists depths 0 to 8. The limit also ends the walk on a tree that loops back on itself.
      if (depth < maxDepth) walk_into(child, depth + 1, maxDepth, out);
      child->Release();
    }
  }
}

}  // namespace

LRESULT lresult_from_object(REFIID iid, WPARAM, IUnknown* object) {
  if (!object) return E_INVALIDARG;
  void* face = nullptr;
  // Asked before the lock is taken, since the object's own code runs here and might call back into
  // the token functions; g_lock is not recursive.
  if (object->QueryInterface(iid, &face) != S_OK || !face) return E_NOINTERFACE;
  std::lock_guard<std::mutex> hold(g_lock);
  const LRESULT token = g_next++;
  g_pending[token] = static_cast<IUnknown*>(face);
  return token;
}

HRESULT object_from_lresult(LRESULT result, REFIID iid, WPARAM, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_pending.find(result);
    if (it == g_pending.end()) return E_INVALIDARG;
    object = it->second;
    // The table's reference passes to the local pointer. The token is spent even if the
    // QueryInterface below fails, and a second use gives E_INVALIDARG.
    g_pending.erase(it);
  }
  // Runs outside the lock, as QueryInterface and Release may execute the object's code, including
  // its destructor.
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

std::size_t pending_lresults() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_pending.size();
}

HRESULT create_std_accessible_object(HWND window, std::int32_t objectId, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!usr::is_window(window)) return E_INVALIDARG;
  auto* object = new StdAccessible(window, objectId);
  const HRESULT hr = object->QueryInterface(iid, out);
  // Drops the creation reference. After success the caller's reference from QueryInterface
  // remains; after an unsupported iid this deletes the object.
  object->Release();
  return hr;
}

HRESULT accessible_object_from_window(HWND window, std::uint32_t objectId, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!usr::is_window(window)) return E_INVALIDARG;
  // Standard object ids are negative numbers, so the signed cast makes them sign-extend into
  // LPARAM: 0xFFFFFFFC is sent as -4, not as a large positive value.
  const auto id = static_cast<std::int32_t>(objectId);
  const LRESULT answer = usr::send_message(window, WM_GETOBJECT, 0, static_cast<LPARAM>(id));
  // A positive answer is final: if the token is unknown or the object lacks the interface, that
  // error is returned and no standard object is tried.
  if (answer > 0) return object_from_lresult(answer, iid, 0, out);
  return create_std_accessible_object(window, id, iid, out);
}

std::vector<Element> walk(IAccessible* root, std::int32_t maxDepth) {
  std::vector<Element> out;
  if (root) walk_into(root, 0, maxDepth, &out);
  return out;
}

}  // namespace kvp::acc
