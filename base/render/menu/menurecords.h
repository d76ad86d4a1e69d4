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

// The menu-item record: one per menu item object in a built native menu,
// made by the window layer's menu builder (vm/toolbars) and owned by the
// task's menu lists; it is the item data of an owner-drawn item. Records
// made by kvshared itself set the three attribute ints to 1 and the
// attribute pointer to null.
struct rtmen {
  kvp::HWND owner;          // -1 until the window exists; WS_EX_RIGHT on it makes the item right-to-left
  kvp::HMENU menu;          // where state calls act: the bar for command items, the containing menu for
                            // items with a submenu (the renderer writes it when it draws the item)
  kvp::HMENU container;     // the menu that contains the item
  kvp::HMENU submenu;       // the item's own submenu, null for a command item
  std::uint16_t id;         // command id; for an item with a submenu, its position
  std::int32_t position;    // among the visible items of its menu, -1 while invisible
  std::int32_t topLevel;    // 1 for the items of a menu bar
  rtmen* parent;            // the record whose submenu holds this one
  rtmen* firstChild;        // the first record of the item's submenu
  rtmen* firstSibling;      // the first record of the same menu
  rtmen* nextSibling;       // the next record of the same menu, in item order
  char16_t* text;           // zero-terminated, or null
  std::int32_t visible;     // 1 when the item is in the native menu
  std::int32_t enabled;     // 1 enabled, 0 disabled
  std::uint16_t flags;      // MF_ bits: 1 grayed, 8 checked, 0x10 submenu, 0x100 owner-drawn, 0x800 separator,
                            // 0x1000 default item
  std::int32_t shortcut;    // virtual key in the low byte; 0x100 Ctrl, 0x200 Alt, 0x400 Shift
  const char16_t* tag;
  KVBaseMenuRenderer* renderer;  // the renderer that draws the item, or null
  std::int32_t animation;
  OB_OBJECT** items;        // the item objects, null-terminated, in the session's pool
  OB_OBJECT* object;        // the item's script object, held with a reference
  std::int32_t pictureTransparent;  // COLORREF of the picture's transparent colour, -1 for none
  std::int32_t key;         // the picture key when id is 0
  // The renderers' part.
  std::int32_t attr1;
  std::int32_t attr2;
  std::int32_t attr3;
  void* attrPtr;
  std::int32_t imageRaise;  // a selected item's picture looks raised, with its shadow
  // The menu lists' part: the second selection key of FN_MenuCollect.
  std::int32_t menuKey;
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

class KVContempToolBar;
struct shlist;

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

// Where a toolbar stands: shared by the toolbars of one kind and index (a
// sheet's toolbar appears where the previous sheet's was).
struct fn_toolpos {
  std::int32_t useCount;      // the first user initialises it
  std::int32_t visible;
  std::uint16_t alignment;    // 0 left, 1 top, 2 right, 3 bottom, 4 floating
  std::uint16_t lastDocked;   // the docked alignment before it was set floating while hidden
  std::int32_t offset;        // within its row
  std::int32_t row;           // within its side
  char16_t* caption;
  kvp::gdi::Rect rect;        // in its bar window
  std::int32_t floatRect[4];  // x, y, width, height of the floating window
  std::int32_t userData;
};

// One toolbar of a frame.
struct fn_toolgroup {
  fn_toolpos* pos;
  std::int32_t active;        // its owner is the active window
  kvp::HWND window;           // the docked bar of its side, or its own floating window
  std::uint16_t id;           // 500 to 599
  std::uint16_t kind;         // 1000 frame bar, 1001 sheet bar
  std::uint16_t index;        // 0 to 15 within its owner
  kvp::HWND owner;
  std::uint16_t pressedId;    // 0xFFFF none, 0xFFFE being dragged
  std::int32_t cursorX, cursorY;
  shlist* items;              // fn_toolitem records in display order
  std::uint16_t flags;        // 1 clicked buttons come up, 2 exclusive, 4 control items, 0x20 needs layout
  std::int32_t pressedInArrow;
};

// One toolbar item.
struct fn_toolitem {
  std::uint16_t kind;       // 0 button or separator, 1 control, 2 cascading drop-down, 3 colour, 4 text drop-down
  kvp::HMENU menu;          // the native menu of the mirrored menu item
  std::uint16_t id;         // command id; 0xFFFF for a separator
  std::int32_t x, y, width, height;
  std::uint16_t alignment;  // of its toolbar when laid out (0 and 2: horizontal bars)
  std::uint16_t state;      // 1 down, 2 disabled, 4 checked, 8 marked, 0x10 arrow pressed, 0x20 choice disabled, 0x40 hot
  char16_t* text;           // "label,tip"
  kvp::HBITMAP picture;
  kvp::HBITMAP pictureDown; // null when there is none
  std::int32_t controlOffset;
  std::uint16_t autoSize;
  std::uint16_t visible;
  kvp::HWND control;
  OB_OBJECT* menuItem;
  fn_toolitem* parent;      // the drop-down item of which this one is a member
  std::int32_t hasArrow;
  fn_toolitem* current;     // the member shown as a drop-down's current choice
  std::uint16_t currentId;
  std::int32_t dropDownData[2];
  std::uint32_t colour;
  // The picture attributes.
  std::uint32_t transparent;
  fn_toolpicture normalPicture;
  fn_toolpicture pressedPicture;
  // Built from a menu item: its sort key and the separators put before it,
  // the animation given to the renderer, and whether the picture is a GIF.
  std::uint16_t order, space;
  std::int32_t animation;
  std::uint16_t isGif;
  // The choice of a text drop-down, reported with its click.
  char16_t choiceText[41];
  std::int32_t choiceValue;
};

// The toolbar manager of one frame window.
struct fn_toolthis {
  void* task;               // the frame's session context, or null
  void* stg;                // storage context (temporary pixel buffers of the renderers)
  void* pool;               // the manager's own pool
  kvp::HWND frameWnd;
  kvp::HWND notifyWnd;
  kvp::HWND clientWnd;
  std::int32_t bottomReserve;
  kvp::HWND tipWnd;
  kvp::HWND dropDownWnd;
  std::uint16_t flags;      // 1 customisable, 2 client fixed and size events, 4 text, 8 tips, 0x10 layout pending,
                            // 0x20 shared positions, 0x40 fixed rectangle
  fn_toolpos framePos[16];
  fn_toolpos sheetPos[16];
  std::uint16_t currentGroup;
  std::uint8_t groupIdsInUse[100];
  shlist* groups;
  std::int32_t clickHandled;
  kvp::HMODULE moduleInst;
  kvp::HMODULE frameInst;
  kvp::HBITMAP buttonFace, buttonFacePushed;
  kvp::HMENU contextMenu;
  std::int32_t frameMetric, borderMetric;
  std::int32_t fontHeight;
  kvp::HPEN framePen, borderPen;
  kvp::HFONT smallFont, boldFont;
  kvp::HBRUSH patternBrush;
  std::int32_t barWidth, barHeight;
  std::int32_t edge, buttonWidth, buttonHeight, insetX, insetY, separatorWidth, separatorHeight;
  std::int32_t pictureMaxWidth, pictureMaxHeight, pictureX, pictureY;
  std::uint32_t textExtent;     // width low, height high
  std::uint32_t pictureExtent;
  kvp::HFONT textFont;
  kvp::HBRUSH faceBrush, highlightBrush, shadowBrush, ditherBrush;
  kvp::HBITMAP arrowFace, arrowFacePushed, arrowGlyph;
  std::int32_t arrowHeight, arrowWidth, arrowX;
  std::int32_t arrowGlyphX, arrowGlyphY, arrowGlyphWidth, arrowGlyphHeight;
  kvp::COLORREF mappedShadow, mappedFace, mappedHighlight;
  kvp::gdi::Rect fixedRect;
  KVContempToolBar* renderer;
  std::int32_t layingOut;
  // The toolbars hidden while an object is active in place (ids from the
  // manager's pool, grown as needed).
  std::uint16_t* hiddenIds;
  std::int32_t hiddenCount, hiddenCapacity;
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
