#pragma once
// The in-memory tree of one registry root and its file form. Internal to kvplatform.
//
// The file is UTF-8 text, one line per key and per value:
//   kvregistry 1
//   key "Software" "Halcyra"
//   value "Name" 1 "text"
//   value "Count" 4 dword:42
//   value "Data" 3 hex:0a0b0c
// A key line names the key by its path from the root (no names: the root);
// the value lines after it belong to it. Keys that hold no values and have
// subkeys get no line of their own. A quoted text stands for its UTF-16
// units and one terminating zero; escapes are \\ \" \n \r \t \0 and \uXXXX.
// Data of any other shape is written as hex:, 4-byte REG_DWORD data as
// dword:, 8-byte REG_QWORD data as qword: (decimal). Lines that do not parse
// are skipped.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvp::detail {

struct RegValue {
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct RegKey {
  std::u16string name;
  std::vector<RegValue> values;                 // in the order first set
  std::vector<std::unique_ptr<RegKey>> subkeys;  // in case-free name order
};

RegKey* find_subkey(RegKey& k, std::u16string_view name);
RegKey* add_subkey(RegKey& k, std::u16string_view name);  // the existing one when present
void remove_subkey(RegKey& k, std::u16string_view name);

const RegValue* find_value(const RegKey& k, std::u16string_view name);
// Sets a value; false when it already held exactly this.
bool put_value(RegKey& k, std::u16string_view name, std::uint32_t type, const std::vector<std::uint8_t>& data);
bool remove_value(RegKey& k, std::u16string_view name);

RegKey parse_registry(std::string_view file);
std::string format_registry(const RegKey& root);

}  // namespace kvp::detail
