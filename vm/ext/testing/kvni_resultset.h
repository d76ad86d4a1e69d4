#pragma once
// For the result-set tests: a native result set over a small table, and a
// receiver that records what it was given.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "vm/ext/kvni.h"

namespace kvnitest {

// One delivery as a native set makes it: its size argument and its bytes.
struct Item {
  std::int32_t size = 0;
  std::vector<unsigned char> bytes;

  template <typename T>
  static Item of(const T& value) {
    Item i;
    i.size = sizeof value;
    i.bytes.resize(sizeof value);
    std::memcpy(i.bytes.data(), &value, sizeof value);
    return i;
  }
  static Item text(const std::u16string& s) {
    Item i;
    i.size = static_cast<std::int32_t>(s.size() + 1);
    i.bytes.resize((s.size() + 1) * sizeof(char16_t));
    std::memcpy(i.bytes.data(), s.c_str(), i.bytes.size());
    return i;
  }
};

struct Column {
  std::u16string name;
  std::uint16_t type;
  std::int32_t width;
};

// Rows of optional items (none is a null item); counts its references.
class TableSet final : public IKV_NativeResultSet {
 public:
  std::vector<Column> columns;
  std::vector<std::vector<std::optional<Item>>> rows;
  std::uint32_t refs = 0;

  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  std::int32_t GetRowCount() override { return static_cast<std::int32_t>(rows.size()); }
  std::int32_t GetColumnCount() override { return static_cast<std::int32_t>(columns.size()); }
  std::int32_t GetColumnMetaData(std::int32_t column, char16_t* name, std::uint16_t* type,
                                 std::int32_t* width) override {
    if (column < 1 || column > GetColumnCount()) return -1;
    const Column& c = columns[static_cast<std::size_t>(column - 1)];
    std::memcpy(name, c.name.c_str(), (c.name.size() + 1) * sizeof(char16_t));
    *type = c.type;
    *width = c.width;
    return 0;
  }
  std::int32_t GetItem(std::int32_t row, std::int32_t column, IKV_ValueReceiver* receiver) override {
    if (row < 1 || row > GetRowCount() || column < 1 || column > GetColumnCount()) return -1;
    const std::optional<Item>& i = rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
    if (!i) {
      receiver->SetNull();
    } else {
      receiver->SetValue(i->size, i->bytes.data());
    }
    return 0;
  }
};

// What a receiver was handed: nothing, a null, or a value (of text, for
// types 5 and 6, whose size counts characters).
class Recorder final : public IKV_ValueReceiver {
 public:
  explicit Recorder(std::uint16_t type) : text_(type == 5 || type == 6) {}
  enum class Got { Nothing, Null, Value } got = Got::Nothing;
  Item item;

  void SetNull() override { got = Got::Null; }
  void SetValue(std::int32_t size, const void* data) override {
    got = Got::Value;
    item.size = size;
    const std::size_t bytes = static_cast<std::size_t>(size) * (text_ ? sizeof(char16_t) : 1);
    item.bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + bytes);
  }

 private:
  bool text_;
};

}  // namespace kvnitest
