#pragma once
// The records the menu and toolbar renderers share with the window layer of
// kvvm: its menu-item record (the item data of an owner-drawn menu item), its
// toolbar and toolbar-item records, and the development environment's host
// record. Pointer fields are pointer-sized; these records live in memory only.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/user/user.h"

class KVBaseMenuRenderer;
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
};

// The development environment's service object: COM-style, QueryInterface
// in slot 0 of the three standard ones, and what the menu interface asks of
// it in slot 3.
struct KVHostService {
  virtual std::int32_t QueryInterface(const void* iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual std::int32_t QueryService(const void* iid, void** out) = 0;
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
