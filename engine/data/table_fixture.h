#pragma once
// Test fixture: an instance with a detail band and a data table of the
// given column types, its buffers made as the definition compiler makes
// them, freed with its storage.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/memory/kvstg.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"

// A date-time record from calendar figures (month 1 to 12).
inline SHTime TestTime(int year, int month, int day, int hour, int minute, int second, int micro = 0) {
  SHTime t{};
  t.year = static_cast<std::int16_t>(year - 1900);
  t.month = static_cast<std::uint8_t>(month - 1);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  t.second = static_cast<std::uint8_t>(second);
  t.microseconds = micro;
  return t;
}

struct TestColumn {
  std::uint8_t type;
  bool key = false;
  std::uint8_t decimals = 0;
};

class TestTable {
 public:
  explicit TestTable(std::initializer_list<TestColumn> columns, std::int16_t storage = RP_STORAGE_MEMORY)
      : TestTable(std::vector<TestColumn>(columns), storage) {}
  explicit TestTable(const std::vector<TestColumn>& columns, std::int16_t storage = RP_STORAGE_MEMORY) {
    context = kvstg_begin(0);
    instance.storage = context;
    instance.dpiX = instance.dpiX2 = 96;
    instance.dpiY = instance.dpiY2 = 96;
    instance.rowsPerDetail = 1;
    detail.height = 384;  // one inch: 96 pixels
    instance.detail = &detail;
    const std::size_t n = columns.size();
    cols.assign(n + 1, RPColumnInfo{});
    cols[0].type = RP_TYPE_ROWHEADER;
    cols[0].itemLength = 26;
    std::size_t i = 1;
    for (const TestColumn& c : columns) {
      cols[i].type = c.type;
      cols[i].decimals = c.decimals;
      cols[i].itemLength = c.type == RP_TYPE_CHAR ? 21 : 8;
      if (c.key) cols[i].flags2 |= RP_COLUMN_KEY;
      if (c.type == RP_TYPE_BLOB || c.type == RP_TYPE_BLOB2) ++table.blobCount;
      ++i;
    }
    table.columns = cols.data();
    table.columnCount = static_cast<std::uint16_t>(n + 1);
    table.rowSlotCount = 1;
    table.owner = &instance;
    table.currentRow = -1;
    table.currentColumn = -1;
    table.storageMode = storage;
    instance.dataTable = &table;
    made = rpCreateTableBuffers(&instance, &table);
  }
  ~TestTable() {
    rpDestroyTableBuffers(&instance);
    kvstg_end(context);
  }
  TestTable(const TestTable&) = delete;
  TestTable& operator=(const TestTable&) = delete;

  RPDataBuffer* primary() { return table.primaryBuffer; }
  RPInstance* r() { return &instance; }

  // A value block of the instance's pool.
  template <typename T>
  T* Value(const T& v) {
    auto* block = static_cast<T*>(kvstg_alc(context, sizeof(T), nullptr));
    std::memcpy(static_cast<void*>(block), &v, sizeof(T));
    return block;
  }
  char16_t* Text(const std::u16string& s) {
    auto* block = static_cast<char16_t*>(kvstg_alc(context, static_cast<std::uint32_t>((s.size() + 1) * 2), nullptr));
    std::memcpy(block, s.c_str(), (s.size() + 1) * 2);
    return block;
  }
  // Appends a fetched row (status 0) holding the values given per column.
  std::int32_t AddRow(std::initializer_list<void*> values) {
    RPDataBuffer* b = primary();
    const std::int32_t index = b->rowCount;
    std::int32_t c = 1;
    for (void* v : values) {
      if (!b->PutItem(index, c++, v)) return -1;
    }
    if (c == 1 && !b->PutItem(index, 1, nullptr)) return -1;
    return index;
  }

  kvstg_context* context = nullptr;
  RPInstance instance{};
  RPBandDef detail{};
  RPDataTable table{};
  std::vector<RPColumnInfo> cols;
  bool made = false;
};
