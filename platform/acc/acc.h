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

// Annotation of standard objects: a property server registered for a
// window's object supplies some of its properties (name, description,
// role, keyboard shortcut ...) in place of the standard answers.
inline constexpr CLSID CLSID_AccPropServices = {
    0xB5F8350B, 0x0548, 0x48B1, {0xA6, 0xEE, 0x88, 0xBD, 0x00, 0xB4, 0xA5, 0xE7}};
inline constexpr IID IID_IAccPropServices = {
    0x6E26E776, 0x04F0, 0x495D, {0x80, 0xE4, 0x33, 0x30, 0x35, 0x2E, 0x31, 0x69}};
inline constexpr IID IID_IAccPropServer = {
    0x76C0DBBB, 0x15E0, 0x4E7B, {0xB6, 0x1B, 0x20, 0xEE, 0xEA, 0x20, 0x01, 0xE0}};
inline constexpr GUID PROPID_ACC_NAME = {0x608D3DF8, 0x8128, 0x4AA7, {0xA4, 0x28, 0xF5, 0x5E, 0x49, 0x26, 0x72, 0x91}};
inline constexpr GUID PROPID_ACC_DESCRIPTION = {
    0x4D48DFE4, 0xBD3F, 0x491F, {0xA6, 0x48, 0x49, 0x2D, 0x6F, 0x20, 0xC5, 0x88}};
inline constexpr GUID PROPID_ACC_ROLE = {0xCB905FF2, 0x7BD1, 0x4C05, {0xB3, 0xC8, 0xE6, 0xC2, 0x41, 0x36, 0x4D, 0x70}};
inline constexpr GUID PROPID_ACC_KEYBOARDSHORTCUT = {
    0x7D9BCEEE, 0x7D1E, 0x4979, {0x93, 0x82, 0x51, 0x80, 0xF4, 0x17, 0x2C, 0x34}};

// ANNO_THIS: the server answers for the object alone; ANNO_CONTAINER: for
// its children too.
constexpr std::int32_t ANNO_THIS = 0;
constexpr std::int32_t ANNO_CONTAINER = 1;

// What a property server is asked: the identity of the object (a window's
// identity string, see decompose_hwnd_identity) and the property. S_OK with
// *hasProp 1 and the value, or *hasProp 0 when it has no such property.
class IAccPropServer : public IUnknown {
 public:
  virtual HRESULT GetPropValue(const std::uint8_t* identity, std::uint32_t identityLength, const GUID& property,
                               Variant* value, std::int32_t* hasProp) = 0;

 protected:
  ~IAccPropServer() = default;
};

// The property services (CLSID_AccPropServices): servers registered for a
// window's objects. A registration holds a reference on its server until it
// is cleared or the window is gone.
class IAccPropServices : public IUnknown {
 public:
  // Registers the server for the properties (count of them) of the window's
  // object (object id, child id); a property registered before is replaced.
  virtual HRESULT SetHwndPropServer(HWND window, std::uint32_t objectId, std::uint32_t childId,
                                    const GUID* properties, std::int32_t count, IAccPropServer* server,
                                    std::int32_t scope) = 0;
  // Drops the registrations of those properties.
  virtual HRESULT ClearHwndProps(HWND window, std::uint32_t objectId, std::uint32_t childId, const GUID* properties,
                                 std::int32_t count) = 0;

 protected:
  ~IAccPropServices() = default;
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

// A new property services object (the class object of
// CLSID_AccPropServices makes these; the platform's accessibility library
// serves the class once registered).
KVP_API HRESULT create_prop_services(REFIID iid, void** out);
// The window, object id and child id of a window's identity string; false
// for bytes that are no such string.
KVP_API bool decompose_hwnd_identity(const std::uint8_t* identity, std::uint32_t length, HWND* window,
                                     std::uint32_t* objectId, std::uint32_t* childId);
// The annotated value of a property of the window's object: S_OK and the
// value from its server, S_FALSE when no server answers for it. The
// standard objects ask this for their name, description, role and keyboard
// shortcut.
KVP_API HRESULT annotated_property(HWND window, std::uint32_t objectId, std::uint32_t childId, const GUID& property,
                                   Variant* value);
// Registrations held now (windows that are gone let theirs go first).
KVP_API std::size_t annotation_count();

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
