// RTF as the rich-text component reads it: the bytes as 8-bit text of code
// page 1252. A document that reads is written again, and what was written
// must read back with the same text (control characters other than tabs and
// paragraph marks are not written).
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/richtext/txdocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  text.reserve(size);
  for (std::size_t i = 0; i < size; ++i) text += kvp::tx::from_cp1252(data[i]);
  std::optional<kvp::tx::Pages> p = kvp::tx::read_rtf(text);
  if (!p) return 0;
  const std::string rtf = kvp::tx::write_rtf(*p, p->body);
  std::optional<kvp::tx::Pages> back = kvp::tx::read_rtf(std::u16string(rtf.begin(), rtf.end()));
  if (!back) kvfuzz::broken("a document written does not read back");
  std::u16string kept;
  for (char16_t c : p->body.text())
    if (c >= 0x20 || c == u'\t' || c == u'\n') kept += c;
  if (back->body.text() != kept) kvfuzz::broken("a document written reads back with another text");
  return 0;
}
