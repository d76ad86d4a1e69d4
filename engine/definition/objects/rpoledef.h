#pragma once
// The definition record of an OLE object (kind 12, statement "ole"): an
// embedded or linked object shown in a band and fed with the values of its
// target expressions over a range of rows. The class (RPOleGob) and the
// run time of its control live in engine/styles/ole.
#include <cstddef>
#include <cstdint>

#include "engine/definition/rprecords.h"

// RPOleDef::oleFlags.
inline constexpr std::uint16_t RP_OLE_BINARY_INDEX = 0x4000;  // a binary index was given
inline constexpr std::uint16_t RP_OLE_DROP_TARGET = 0x8000;
inline constexpr std::uint16_t RP_OLE_REBUILD = 0x1000;       // the control is fed again at the next paint
inline constexpr std::uint16_t RP_OLE_PAINTING = 0x2000;
inline constexpr std::uint16_t RP_OLE_DESTROYING = 0x0100;

// The link record of an object of type 1: three texts and a value (16
// bytes in the image); kept and stored only.
struct RPOleLink {
  char16_t* texts[3];
  std::int32_t value;
};

// One live control of an OLE object: the OLE layer's handle and the
// object's rectangle in client pixels of the report window (left, top,
// right, bottom), refreshed at every paint.
struct RPOleControlEntry {
  std::int32_t reserved;
  void* control;
  std::int32_t rect[4];
};

// An OLE object (216 bytes in the image).
struct RPOleDef : RPObjectDef {
  RPAttrValue* x;                      // 88
  RPAttrValue* y;                      // 92
  RPAttrValue* height;                 // 96
  RPAttrValue* width;                  // 100
  RPAttrValue* border;                 // 104
  RPAttrValue* groupBy;                // 108: expression list
  RPAttrValue* target;                 // 112: expression list
  void* objectData;                    // 116: a 32-bit byte count and the bytes, or none
  RPOleDef* self;                      // 120
  RPInstance* owner;                   // 124
  std::int32_t activation;             // 128: 1 a double click activates
  std::int32_t displayType;            // 132
  std::int32_t contentsAllowed;        // 136
  std::int32_t linkUpdateOptions;      // 140
  std::int32_t binaryIndex;            // 144: 1-based, 0 none
  // 148: the run of the report's object aggregates that the target list
  // registered for the transfer running (first, end); not stored.
  std::uint32_t aggregateFirst;
  std::uint32_t aggregateEnd;
  std::int32_t controlCount;           // 156
  RPOleControlEntry** controls;        // 160
  std::int16_t range;                  // 164: 0 all rows, -1 page, -2 current row, n the level-n group
  std::uint16_t oleFlags;              // 166
  char16_t* clientName;                // 168
  RPOleLink* link;                     // 172: only for type 1
  std::uint16_t type;                  // 176
  std::uint16_t reserved178;           // 178
  RPAttrValue* accessibleName;         // 180
  RPAttrValue* accessibleDescription;  // 184
  std::int32_t accessibleRole;         // 188
  std::uint32_t reserved192[6];        // 192
};

// The object data of the definition's binary index from a data section (a
// run of blocks, each a 32-bit length and its bytes), copied into the
// instance's pool as a block of a count and the bytes; none when the
// section has no such block.
void* rpOleDataFromSection(RPInstance* instance, const std::uint8_t* section, std::size_t size,
                           std::int32_t index);
