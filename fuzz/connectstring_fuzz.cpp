// Connect strings of database profiles: the bytes as a stored connect-string
// value, taken apart into its items. Every item written again with its value
// between braces must read back as the same keyword and value, so that a
// value the profile writes never ends its item early or adds items.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "odbc/devtool/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = kvfuzz::text_of(data, size);
  const std::vector<kvodb::OdbConnectItem> items = kvodb::odb_connect_items(text);
  std::u16string written;
  for (const kvodb::OdbConnectItem& it : items) {
    if (!written.empty()) written.push_back(u';');
    written += it.keyword + u"=" + kvodb::odb_braced(it.value);
  }
  const std::vector<kvodb::OdbConnectItem> again = kvodb::odb_connect_items(written);
  if (again.size() != items.size()) kvfuzz::broken("a written connect string has another number of items");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (again[i].keyword != items[i].keyword) kvfuzz::broken("a written item reads with another keyword");
    if (again[i].value != items[i].value) kvfuzz::broken("a written item reads with another value");
  }
  return 0;
}
