#pragma once
// An extension's rows (IKV_NativeResultSet) for the tests of the result sets
// that go to the application server: columns of a value type and width,
// items of bytes as the runtime's result-set adapter takes them (a text's
// size counted in characters), or null.
#include <cstring>
#include <string>
#include <vector>

#include "vm/ext/kvni.h"

namespace zephtest {

class NativeRows final : public IKV_NativeResultSet {
 public:
  struct Column {
    std::u16string name;
    std::uint16_t type;
    std::int32_t width;
  };
  struct Item {
    bool null = true;
    std::int32_t size = 0;
    std::vector<std::uint8_t> bytes;
  };
  static Item number(std::int32_t v) { return bytes_of(&v, 4, 4); }
  static Item text(const std::u16string& t) {
    return bytes_of(t.c_str(), (t.size() + 1) * sizeof(char16_t), static_cast<std::int32_t>(t.size() + 1));
  }
  static Item bytes(const std::vector<std::uint8_t>& b) {
    return bytes_of(b.data(), b.size(), static_cast<std::int32_t>(b.size()));
  }
  static Item null() { return {}; }

  std::vector<Column> columns;
  std::vector<std::vector<Item>> rows;

  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  std::int32_t GetRowCount() override { return static_cast<std::int32_t>(rows.size()); }
  std::int32_t GetColumnCount() override { return static_cast<std::int32_t>(columns.size()); }
  std::int32_t GetColumnMetaData(std::int32_t column, char16_t* name, std::uint16_t* type,
                                 std::int32_t* width) override {
    const Column& c = columns[static_cast<std::size_t>(column - 1)];
    std::memcpy(name, c.name.c_str(), (c.name.size() + 1) * sizeof(char16_t));
    *type = c.type;
    *width = c.width;
    return 0;
  }
  std::int32_t GetItem(std::int32_t row, std::int32_t column, IKV_ValueReceiver* receiver) override {
    const Item& item = rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
    if (item.null) receiver->SetNull();
    else receiver->SetValue(item.size, item.bytes.data());
    return 0;
  }

 private:
  static Item bytes_of(const void* p, std::size_t n, std::int32_t size) {
    Item item;
    item.null = false;
    item.size = size;
    item.bytes.assign(static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    return item;
  }
};

}  // namespace zephtest
