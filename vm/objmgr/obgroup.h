#pragma once
// The in-memory form of one compiled object group. Every block of a group,
// this record included, lives in the group's own sub-pool.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obsymtab.h"

struct OB_GLBSYM;

// Format versions of compiled entries.
constexpr std::uint32_t OB_VERSION_CURRENT = 0x00030145;
constexpr std::uint32_t OB_VERSION_DECLS = 0x00010000;
constexpr std::uint32_t OB_VERSION_OLD_MAPPING = 0x00030001;
constexpr std::uint32_t OB_VERSION_WIDE_SYMBOLS = 0x00030003;
constexpr std::uint32_t OB_VERSION_MAPPING = 0x00030011;

struct OB_GROUP_DATA {
  // The group record, as stored (16 bytes).
  std::uint32_t nameWord;     // name offset in the group pool; bit 31 masked off
  std::uint32_t changeTime;
  std::uint32_t secondStamp;
  std::uint16_t flags;        // bits 2-4: the group kind
  std::uint16_t reserved;

  std::uint16_t groupId;      // 0xFFFF: not in a group table
  OB_LOOKSYM shared;          // the group's shared-variable declarations
  OB_CONPOOL* pool;
  void* typeSection;
  OB_GLBSYM* glbsym;
  kvstg_pool* subPool;
  std::uint32_t version;
  std::uint32_t fullyLoaded;
  std::uint32_t changed;
  std::uint16_t objectType;
  void* propertyData;
  char16_t* entryName;        // with its extension; the group's own copy, in its sub-pool
};

// The group kind of a flags word.
inline std::uint16_t ob_group_kind(std::uint16_t flags) { return static_cast<std::uint16_t>((flags >> 2) & 7); }
