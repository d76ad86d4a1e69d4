// RTF as the rich-text component reads it: the bytes as 8-bit text of code
// page 1252. A document that reads is written again, and what was written
// must read back with the same text in the body, the header and the footer
// (control characters other than tabs and paragraph marks are not written),
// and, in a part whose text is written whole, with each of its input fields
// at its place with its length, type and data (whose paragraph marks are not
// written either). The same bytes are read as
// plain text and as HTML too.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/richtext/txdocument.h"

namespace {

std::u16string kept(const std::u16string& text, bool paragraphs = true) {
  std::u16string out;
  for (char16_t c : text)
    if (c >= 0x20 || c == u'\t' || (paragraphs && c == u'\n')) out += c;
  return out;
}

// Fields that overlap another one are written only as the first of them.
bool apart(std::vector<kvp::tx::InputField> fields) {
  std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
    return a.start != b.start ? a.start < b.start : (a.length > 0) < (b.length > 0);
  });
  for (std::size_t k = 1; k < fields.size(); ++k)
    if (fields[k].start < fields[k - 1].start + fields[k - 1].length) return false;
  return true;
}

void same_part(const kvp::tx::Document& written, const kvp::tx::Document& read) {
  if (read.text() != kept(written.text())) kvfuzz::broken("a document written reads back with another text");
  if (written.text() != read.text() || !apart(written.fields())) return;
  if (read.fields().size() != written.fields().size()) kvfuzz::broken("a field written does not read back");
  for (const kvp::tx::InputField& f : written.fields()) {
    const auto back = std::find_if(read.fields().begin(), read.fields().end(),
                                   [&](const kvp::tx::InputField& x) { return x.id == f.id; });
    if (back == read.fields().end() || back->start != f.start || back->length != f.length || back->type != f.type ||
        back->data != kept(f.data, false))
      kvfuzz::broken("a field written reads back at another place or with other data");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  text.reserve(size);
  for (std::size_t i = 0; i < size; ++i) text += kvp::tx::from_cp1252(data[i]);
  kvp::tx::read_plain(text, kvp::tx::CharFormat{});
  kvp::tx::read_html(text, kvp::tx::CharFormat{});
  std::optional<kvp::tx::Pages> p = kvp::tx::read_rtf(text);
  if (!p) return 0;
  const std::string rtf = kvp::tx::write_rtf(*p, p->body);
  std::optional<kvp::tx::Pages> back = kvp::tx::read_rtf(std::u16string(rtf.begin(), rtf.end()));
  if (!back) kvfuzz::broken("a document written does not read back");
  same_part(p->body, back->body);
  same_part(p->header, back->header);
  same_part(p->footer, back->footer);
  return 0;
}
