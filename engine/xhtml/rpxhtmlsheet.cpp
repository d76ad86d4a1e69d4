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
