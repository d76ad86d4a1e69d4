#include "engine/xhtml/rpxhtmlsheet.h"

#include <string>

#include "engine/xhtml/rpxhtml10.h"
#include "engine/xhtml/rpxhtmlnodes.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

std::string utf8(const std::u16string& text) { return kvp::text::to_utf8(text); }

// The child elements of a node with the name, in document order.
std::vector<RPNodePtr> children_named(IKV_XMLNode* node, const char16_t* name) {
  std::vector<RPNodePtr> out;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
    if (rpXMLNodeType(c.get()) == KV_XML_ELEMENT && rpXMLNodeName(c.get()) == name) out.push_back(c);
  return out;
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

}  // namespace

bool rpWriteStyleSheet(RPXML* css, const char* lineEnd, std::string* out) {
  RPNodePtr root;
  if (!css || css->GetRootElement(&root) < 0 || !root) return false;
  for (const RPNodePtr& rule : children_named(root.get(), u"rule")) {
    const std::vector<RPNodePtr> selectors = children_named(rule.get(), u"selector");
    if (selectors.empty()) continue;
    for (std::size_t i = 0; i < selectors.size(); ++i) {
      if (i) *out += ",";
      *out += utf8(rpXhtmlText(selectors[i].get()));
    }
    *out += "{";
    const std::vector<RPNodePtr> declarations = children_named(rule.get(), u"declarations");
    if (!declarations.empty()) {
      for (RPNodePtr d = rpXMLFirstChild(declarations.front().get()); d; d = rpXMLNextSibling(d.get())) {
        if (rpXMLNodeType(d.get()) != KV_XML_ELEMENT) continue;
        *out += utf8(rpXMLNodeName(d.get())) + ":" + utf8(rpXhtmlText(d.get())) + ";";
      }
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
  // The second file is made, empty, whether or not there is a line to move.
  if (!write_all(secondPath, "", 0) || !read) {
    errorId = RP_XHTML_MSG_CSS_OPEN;
    return E_FAIL;
  }
  if (position < 0 || static_cast<std::size_t>(position) >= bytes.size()) return 1;
  const std::size_t feed = bytes.find('\n', static_cast<std::size_t>(position));
  if (feed == std::string::npos) return 1;
  const std::size_t n = feed + 1;
  if (!write_all(path, bytes.data(), n) || !write_all(secondPath, bytes.data() + n, bytes.size() - n)) {
    errorId = RP_XHTML_MSG_CSS_OPEN;
    return E_FAIL;
  }
  return S_OK;
}
