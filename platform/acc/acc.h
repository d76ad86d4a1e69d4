#pragma once
// Accessibility: the IAccessible interface that accessibility clients call
// (every answer an HRESULT; children named by VT_I4 child ids, 0 for the
// object itself), the roles, states and navigation directions with their
// published numbers, the passing of an object through an LRESULT of
// WM_GETOBJECT (in process: the LRESULT is a token of a table), the
// standard objects of windows, and a client that walks a tree of objects.
//
// The platform's accessibility library ("oleacc.dll", platform/acc/oleacc)
// exports the same four entry points under their C names for the callers
// that bind them by name.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/export.h"
#include "platform/user/user.h"
#include "platform/user/winevent.h"

namespace kvp {

inline constexpr IID IID_IAccessible = {0x618736E0, 0x3C3D, 0x11CF, {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

constexpr std::int32_t ROLE_SYSTEM_WINDOW = 9;
constexpr std::int32_t ROLE_SYSTEM_CLIENT = 10;
constexpr std::int32_t ROLE_SYSTEM_GROUPING = 20;
constexpr std::int32_t ROLE_SYSTEM_LISTITEM = 34;
constexpr std::int32_t ROLE_SYSTEM_GRAPHIC = 40;
constexpr std::int32_t ROLE_SYSTEM_STATICTEXT = 41;
constexpr std::int32_t ROLE_SYSTEM_TEXT = 42;
constexpr std::int32_t ROLE_SYSTEM_PUSHBUTTON = 43;
constexpr std::int32_t ROLE_SYSTEM_CHECKBUTTON = 44;
constexpr std::int32_t ROLE_SYSTEM_RADIOBUTTON = 45;
constexpr std::int32_t ROLE_SYSTEM_COMBOBOX = 46;
constexpr std::int32_t ROLE_SYSTEM_DROPLIST = 47;

constexpr std::int32_t STATE_SYSTEM_NORMAL = 0;
constexpr std::int32_t STATE_SYSTEM_SELECTED = 0x2;
constexpr std::int32_t STATE_SYSTEM_FOCUSED = 0x4;
constexpr std::int32_t STATE_SYSTEM_CHECKED = 0x10;
constexpr std::int32_t STATE_SYSTEM_READONLY = 0x40;
constexpr std::int32_t STATE_SYSTEM_INVISIBLE = 0x8000;
constexpr std::int32_t STATE_SYSTEM_OFFSCREEN = 0x10000;
constexpr std::int32_t STATE_SYSTEM_SIZEABLE = 0x20000;
constexpr std::int32_t STATE_SYSTEM_PROTECTED = 0x20000000;

constexpr std::int32_t NAVDIR_UP = 1;
constexpr std::int32_t NAVDIR_DOWN = 2;
constexpr std::int32_t NAVDIR_LEFT = 3;
constexpr std::int32_t NAVDIR_RIGHT = 4;
constexpr std::int32_t NAVDIR_NEXT = 5;
constexpr std::int32_t NAVDIR_PREVIOUS = 6;
constexpr std::int32_t NAVDIR_FIRSTCHILD = 7;
constexpr std::int32_t NAVDIR_LASTCHILD = 8;

// The accessible object of a window, a control or a part of one. The
// requests that take a child VARIANT expect VT_I4.
class IAccessible : public IDispatch {
 public:
  virtual HRESULT get_accParent(IDispatch** parent) = 0;
  virtual HRESULT get_accChildCount(std::int32_t* count) = 0;
  virtual HRESULT get_accChild(Variant child, IDispatch** out) = 0;
  virtual HRESULT get_accName(Variant child, BSTR* name) = 0;
  virtual HRESULT get_accValue(Variant child, BSTR* value) = 0;
  virtual HRESULT get_accDescription(Variant child, BSTR* description) = 0;
  virtual HRESULT get_accRole(Variant child, Variant* role) = 0;
  virtual HRESULT get_accState(Variant child, Variant* state) = 0;
  virtual HRESULT get_accHelp(Variant child, BSTR* help) = 0;
  virtual HRESULT get_accHelpTopic(BSTR* helpFile, Variant child, std::int32_t* topic) = 0;
  virtual HRESULT get_accKeyboardShortcut(Variant child, BSTR* shortcut) = 0;
  virtual HRESULT get_accFocus(Variant* child) = 0;
  virtual HRESULT get_accSelection(Variant* children) = 0;
  virtual HRESULT get_accDefaultAction(Variant child, BSTR* action) = 0;
  virtual HRESULT accSelect(std::int32_t flags, Variant child) = 0;
  virtual HRESULT accLocation(std::int32_t* left, std::int32_t* top, std::int32_t* width, std::int32_t* height,
                              Variant child) = 0;
  virtual HRESULT accNavigate(std::int32_t direction, Variant start, Variant* end) = 0;
  virtual HRESULT accHitTest(std::int32_t x, std::int32_t y, Variant* child) = 0;
  virtual HRESULT accDoDefaultAction(Variant child) = 0;
  virtual HRESULT put_accName(Variant child, BSTR name) = 0;
  virtual HRESULT put_accValue(Variant child, BSTR value) = 0;

 protected:
  ~IAccessible() = default;
};

// A VT_I4 VARIANT: a child id.
inline Variant child_id(std::int32_t id) {
  Variant v{};
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

namespace acc {

// An LRESULT that hands the object (asked for the interface) to the client
// that sent WM_GETOBJECT: positive, or a failure HRESULT (E_INVALIDARG for
// none, E_NOINTERFACE when the object lacks the interface).
KVP_API LRESULT lresult_from_object(REFIID iid, WPARAM wParam, IUnknown* object);
// The object behind such an LRESULT, asked for the interface; the LRESULT
// is used up. E_INVALIDARG for an LRESULT that names nothing (any more).
KVP_API HRESULT object_from_lresult(LRESULT result, REFIID iid, WPARAM wParam, void** out);
// LRESULTs handed out and not yet used.
KVP_API std::size_t pending_lresults();

// The standard object of a window (OBJID_WINDOW) or of its client area
// (OBJID_CLIENT and the others): its text as name, role window or client,
// invisible while hidden, its screen rectangle; no children. Calls after
// the window is gone answer E_FAIL.
KVP_API HRESULT create_std_accessible_object(HWND window, std::int32_t objectId, REFIID iid, void** out);
// What a client gets for a window: the window's answer to WM_GETOBJECT
// when it hands out an object, else the standard object.
KVP_API HRESULT accessible_object_from_window(HWND window, std::uint32_t objectId, REFIID iid, void** out);

// One element of a walked tree: its depth, its child id in its parent (0
// for an object of its own), and its answers (empty texts for S_FALSE).
struct Element {
  std::int32_t depth;
  std::int32_t childId;
  std::u16string name;
  std::u16string value;
  std::int32_t role;
  std::int32_t state;
  std::int32_t childCount;
};
// Walks the tree below and with the object as a client does: each child
// id from 1 to the child count, through the child's own object when
// get_accChild gives one, else through the parent with the id.
KVP_API std::vector<Element> walk(IAccessible* root, std::int32_t maxDepth = 8);

}  // namespace acc
}  // namespace kvp
