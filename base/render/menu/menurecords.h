#pragma once
// The records the menu and toolbar renderers share with the window layer of
// kvvm: its menu-item record (the item data of an owner-drawn menu item), its
// toolbar and toolbar-item records, and the development environment's host
// record. Pointer fields are pointer-sized; these records live in memory only.
#include <cstdint>

#include "base/export.h"
#include "platform/com/com.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"

class KVBaseMenuRenderer;
class OB_OBJECT;
struct ob_this;

// The menu-item record. Records made by kvshared itself set the three
// attribute ints to 1 and the attribute pointer to null.
struct rtmen {
  kvp::HWND owner;  // WS_EX_RIGHT on it makes the item right-to-left
  kvp::HMENU menu;  // written by the renderer when it draws the item
  std::uint16_t id;
  char16_t* text;   // zero-terminated, or null
  std::int32_t attr1;
  std::int32_t attr2;
  std::int32_t attr3;
  void* attrPtr;
  std::uint16_t type;  // MF_ bits: 1 grayed, 8 checked, 0x10 submenu, 0x100 owner-drawn, 0x800 separator
  KVBaseMenuRenderer* renderer;
  std::int32_t imageRaise;  // a selected item's picture looks raised, with its shadow
  std::int32_t imageKey;    // COLORREF of the picture's transparent colour, -1 for none
  std::int32_t menuBar;     // set for the items of a rendered menu bar
  // The window layer's part, filled by its menu readers from the menu item
  // object (the item state bits are type, the picture's mask colour is
  // imageKey, the command id is id).
  std::int32_t visible;
  std::int32_t enabledFlag;  // 1 enabled, 0 disabled
  std::int32_t shortcut;
  const char16_t* tag;
  std::int32_t animation;
  OB_OBJECT** items;         // the item objects, null-terminated, in the session's pool
  std::int32_t key;          // the picture key when id is 0
  rtmen* parent;             // the parent item's record
  // The menu lists' part: where the item is shown. owner is -1 while the
  // menu is attached to no window; for a popup record (MF_POPUP in type)
  // id is the item's position in its parent menu.
  std::int32_t menuKey;      // second selection key of the window layer's collect
  kvp::HMENU submenu;        // the popup menu the item opens
  std::int32_t position;     // in its native menu, -1 for none
  std::int32_t inserted;     // non-zero while the item is in its native menu
  OB_OBJECT* object;         // the item's script object, held with a reference
  rtmen* next;               // the next record of the same menu
};

// The development environment's service object: its operation in slot 3
// hands out the host's other interfaces by identifier (negative on failure).
class KVHostService : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT QueryService(kvp::REFIID iid, void** out) = 0;

 protected:
  ~KVHostService() = default;
};

// {64077670-A7C2-11D1-BB2A-000086095DDA}: the image index of a command id
// (-1 for none), in slot 3.
inline constexpr kvp::IID IID_KVHostCommandImages = {
    0x64077670, 0xA7C2, 0x11D1, {0xBB, 0x2A, 0x00, 0x00, 0x86, 0x09, 0x5D, 0xDA}};
class KVHostCommandImages : public kvp::IUnknown {
 public:
  virtual std::int32_t ImageIndex(std::uint32_t commandId) = 0;

 protected:
  ~KVHostCommandImages() = default;
};

// {C025C04A-9402-11D1-9847-0060B01AC697}: the host's image list, in slot 6
// (slots 3 to 5 are the host's own business).
inline constexpr kvp::IID IID_KVHostImageLists = {
    0xC025C04A, 0x9402, 0x11D1, {0x98, 0x47, 0x00, 0x60, 0xB0, 0x1A, 0xC6, 0x97}};
class KVHostImageLists : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT Reserved3() = 0;
  virtual kvp::HRESULT Reserved4() = 0;
  virtual kvp::HRESULT Reserved5() = 0;
  virtual void* ImageList() = 0;  // an image-list handle, or null

 protected:
  ~KVHostImageLists() = default;
};

// The development environment's host record.
struct tagThis {
  KVHostService* service;
  void* pool;           // storage pool for picture conversion
  std::uint32_t flags;  // 0x10000 forces the contemporary style; 0x2 / 0x4 refresh colours
};

// The window layer's toolbar record: its storage context serves temporary
// pixel buffers.
struct fn_toolthis {
  void* storage;
};

// One picture of a toolbar item (normal or pressed).
struct fn_toolpicture {
  char16_t name[260];
  std::int32_t nameGiven;
  std::int32_t stored;          // set by the renderer after loading
  std::int32_t foundKey;        // COLORREF found by loading, -1 for none
  std::int32_t stockIcon;
  std::int32_t iconGiven;
  std::uint16_t stockIconId;
  kvp::HICON icon;
};

// The window layer's toolbar item record.
struct fn_toolitem {
  std::uint16_t kind;       // 2, 3 and 4 are drop-down items
  std::uint16_t commandId;
  std::uint16_t barAlign;   // 0 and 2: horizontal bars
  char16_t* text;           // "label,tip"
  kvp::HBITMAP normal;
  kvp::HBITMAP pressed;     // null when there is none
  fn_toolitem* chosen;      // the item chosen in a drop-down item
  std::uint32_t transparent;
  fn_toolpicture normalPicture;
  fn_toolpicture pressedPicture;
};

namespace kvshared::menu {

// Item data is followed only to records registered here. The owner-drawn
// menu interface registers its own; the window layer registers the records
// it makes and withdraws each one before freeing it.
KVSHARED_API void register_record(rtmen* record);
KVSHARED_API void unregister_record(rtmen* record);
// The registered record that the item data names, when its renderer is a
// live renderer; else null.
KVSHARED_API rtmen* find_record(std::uintptr_t itemData);
KVSHARED_API bool renderer_alive(const KVBaseMenuRenderer* renderer);

}  // namespace kvshared::menu
