#include "engine/xhtml/rpxhtmlsheet.h"

#include <string>
#include <string_view>

#include "engine/xhtml/rpxhtml10.h"
#include "engine/xhtml/rpxhtmlnodes.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

// Hands the text of a string object to f, then releases the object (an
// empty text when there is none).
template <class F>
void with_text(ISH_String* s, F&& f) {
  const char16_t* t = nullptr;
  std::u16string_view text;
  if (s && s->GetText(&t) >= 0 && t) text = t;
  f(text);
  if (s) s->Release();
}

// A text appended in UTF-8: a text of ASCII letters (every declaration's
// name, most values and selectors) byte for byte, others converted.
void append_utf8(std::string* out, std::u16string_view text) {
  for (char16_t c : text)
    if (c >= 0x80) {
      *out += kvp::text::to_utf8(text);
      return;
    }
  const std::size_t at = out->size();
  out->resize(at + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) (*out)[at + i] = static_cast<char>(text[i]);
}

// An element's name, read without a copy.
bool is_element_named(IKV_XMLNode* node, std::u16string_view name) {
  if (rpXMLNodeType(node) != KV_XML_ELEMENT) return false;
  ISH_String* s = nullptr;
  node->GetNodeName(&s);
  bool same = false;
  with_text(s, [&](std::u16string_view n) { same = n == name; });
  return same;
}

void append_name(std::string* out, IKV_XMLNode* node) {
  ISH_String* s = nullptr;
  node->GetNodeName(&s);
  with_text(s, [&](std::u16string_view n) { append_utf8(out, n); });
}

// The texts of the node's text children, one after the other.
void append_text(std::string* out, IKV_XMLNode* node) {
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) != KV_XML_TEXT) continue;
    ISH_String* s = nullptr;
    c->GetNodeValue(&s);
    with_text(s, [&](std::u16string_view v) { append_utf8(out, v); });
  }
}

bool write_all(const std::u16string& path, const char* data, std::size_t size) {
  const kvp::HFILE f =
      kvp::file::create_file(path, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return false;
  std::uint32_t written = 0;
  const bool ok = kvp::file::write_file(f, data, static_cast<std::uint32_t>(size), &written) && written == size;
  kvp::file::close_handle(f);
  return ok;
}

// A file's new content, written under a temporary name in the target's
// folder; Commit puts it in the target's place in one step. Uncommitted, the
// temporary file is removed and the target stays as it was.
class StagedFile {
 public:
  StagedFile(const std::u16string& target, const char* data, std::size_t size) : target_(target) {
    const std::size_t separator = target.find_last_of(u"\\/");
    const std::u16string folder = separator == std::u16string::npos ? u"" : target.substr(0, separator + 1);
    if (kvp::file::temp_file_name(folder, u"css", 0, &temporary_) == 0) temporary_.clear();
    else written_ = write_all(temporary_, data, size);
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() {
    if (!temporary_.empty() && !committed_) kvp::file::delete_file(temporary_);
  }
  bool Written() const { return written_; }
  bool Commit() {
    committed_ = written_ && kvp::file::move_file_ex(temporary_, target_, kvp::file::MOVEFILE_REPLACE_EXISTING);
    return committed_;
  }

 private:
  std::u16string target_, temporary_;
  bool written_ = false, committed_ = false;
};

}  // namespace

bool rpWriteStyleSheet(RPXML* css, const char* lineEnd, std::string* out) {
  RPNodePtr root;
  if (!css || css->GetRootElement(&root) < 0 || !root) return false;
  // A page has a few rules per row: each rule's children are read once,
  // its selectors written as they come and its first declarations element
  // kept for after them.
  std::string selectors;
  for (RPNodePtr rule = rpXMLFirstChild(root.get()); rule; rule = rpXMLNextSibling(rule.get())) {
    if (!is_element_named(rule.get(), u"rule")) continue;
    selectors.clear();
    bool anySelector = false;
    RPNodePtr declarations;
    for (RPNodePtr c = rpXMLFirstChild(rule.get()); c; c = rpXMLNextSibling(c.get())) {
      if (is_element_named(c.get(), u"selector")) {
        if (anySelector) selectors += ",";
        anySelector = true;
        append_text(&selectors, c.get());
      } else if (!declarations && is_element_named(c.get(), u"declarations")) {
        declarations = c;
      }
    }
    if (!anySelector) continue;
    *out += selectors;
    *out += "{";
    for (RPNodePtr d = rpXMLFirstChild(declarations.get()); d; d = rpXMLNextSibling(d.get())) {
      if (rpXMLNodeType(d.get()) != KV_XML_ELEMENT) continue;
      append_name(out, d.get());
      *out += ":";
      append_text(out, d.get());
      *out += ";";
    }
    *out += "}";
    *out += lineEnd;
  }
  return true;
}

HRESULT RPStyleSheetWriter::WriteToText(RPXML* css, std::u16string* out) {
  std::string bytes;
  if (!rpWriteStyleSheet(css, "\n", &bytes)) {
    errorId = RP_XHTML_MSG_CSS_FORMAT;
    return E_FAIL;
  }
  if (out) *out = kvp::text::from_utf8(bytes);
  return S_OK;
}

HRESULT RPStyleSheetWriter::WriteToFile(RPXML* css, const char16_t* path, const char16_t* secondPath,
                                        std::int32_t* secondWritten) {
  if (secondWritten) *secondWritten = 0;
  std::string bytes;
  const bool formatted = rpWriteStyleSheet(css, "\r\n", &bytes);
  if (!path || !write_all(path, bytes.data(), bytes.size())) {
    errorId = RP_XHTML_MSG_CSS_OPEN;
    return E_FAIL;
  }
  HRESULT result = S_OK;
  if (!formatted) {
    errorId = RP_XHTML_MSG_CSS_FORMAT;
    result = E_FAIL;
  }
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (size > RP_CSS_SPLIT_SIZE) {
    const HRESULT split = SplitFile(size / 3, path, secondPath);
    if (split == S_OK && secondWritten) *secondWritten = 1;
    if (split < 0 && result >= 0) result = split;
  }
  return result;
}

HRESULT RPStyleSheetWriter::SplitFile(std::int64_t position, const char16_t* path, const char16_t* secondPath) {
  if (!path || !secondPath) {
    errorId = RP_XHTML_MSG_CSS_OPEN;
    return E_FAIL;
  }
  const kvp::HFILE in = kvp::file::create_file(path, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING,
                                               kvp::FILE_ATTRIBUTE_NORMAL);
  std::string bytes;
  bool read = in != kvp::INVALID_HANDLE_VALUE;
  if (read) {
    const std::int64_t size = kvp::file::file_size(in);
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    std::uint32_t done = 0;
    read = size >= 0 && (bytes.empty() || (kvp::file::read_file(in, bytes.data(),
                                                                 static_cast<std::uint32_t>(bytes.size()), &done) &&
                                           done == bytes.size()));
    kvp::file::close_handle(in);
  }
  if (!read) {
    errorId = RP_XHTML_MSG_CSS_OPEN;
    return E_FAIL;
  }
  const std::size_t feed = position < 0 || static_cast<std::size_t>(position) >= bytes.size()
                               ? std::string::npos
                               : bytes.find('\n', static_cast<std::size_t>(position));
  if (feed == std::string::npos) {
    // Nothing to move: the second file is there, empty.
    if (!write_all(secondPath, "", 0)) {
      errorId = RP_XHTML_MSG_CSS_OPEN;
      return E_FAIL;
    }
    return 1;
  }
  // Both parts are written whole before either replaces a file, the
  // second first: a failure keeps the first file as it was, and at no time
  // does a rule stand in neither file.
  const std::size_t n = feed + 1;
  StagedFile first(path, bytes.data(), n), second(secondPath, bytes.data() + n, bytes.size() - n);
  if (!first.Written() || !second.Written() || !second.Commit() || !first.Commit()) {
    errorId = RP_XHTML_MSG_CSS_OPEN;
    return E_FAIL;
  }
  return S_OK;
}
