// The import handlers of the XML library's SAX parser (what each kind finds
// in a document is described in xmlimport.h) and the trace writer of an
// import.
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/DocumentHandler.hpp>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "base/xmlsvc/kvxerces_internal.h"
#include "base/xmlsvc/xmlimport.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace kvxerces {

namespace {

namespace xc = XERCES_CPP_NAMESPACE;
using kvp::E_FAIL;
using kvp::E_POINTER;
using kvp::HRESULT;
using kvp::S_OK;

std::u16string trimmed(const std::u16string& t) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  std::size_t a = 0, b = t.size();
  while (a < b && blank(t[a])) ++a;
  while (b > a && blank(t[b - 1])) --b;
  return t.substr(a, b - a);
}

// The first two steps of an element path.
std::u16string two_steps(const std::u16string& path) {
  const std::size_t first = path.find(u'/');
  if (first == std::u16string::npos) return path;
  return path.substr(0, path.find(u'/', first + 1));
}

class XmlTrace final : public LibraryObject<IKV_XMLTrace, &IID_IKV_XMLTrace> {
 public:
  ~XmlTrace() override {
    if (file_ != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(file_);
  }
  HRESULT Open(std::int32_t mode, const char16_t* fileName) override {
    if (mode != 1 || !fileName || !*fileName) return kvp::E_INVALIDARG;
    if (file_ != kvp::INVALID_HANDLE_VALUE) kvp::file::close_handle(file_);
    file_ = kvp::file::create_file(fileName, kvp::GENERIC_WRITE, kvp::FILE_SHARE_READ, kvp::CREATE_ALWAYS,
                                   kvp::FILE_ATTRIBUTE_NORMAL);
    return file_ == kvp::INVALID_HANDLE_VALUE ? E_FAIL : S_OK;
  }
  HRESULT Write(const char16_t* text) override { return text ? put(kvp::text::to_utf8(text)) : S_OK; }
  HRESULT EndLine() override { return put("\r\n"); }

 private:
  HRESULT put(const std::string& bytes) {
    if (file_ == kvp::INVALID_HANDLE_VALUE) return E_FAIL;
    std::uint32_t done = 0;
    const auto n = static_cast<std::uint32_t>(bytes.size());
    return kvp::file::write_file(file_, bytes.data(), n, &done) && done == n ? S_OK : E_FAIL;
  }

  kvp::HFILE file_ = kvp::INVALID_HANDLE_VALUE;
};

struct Value {
  std::int16_t column;
  std::u16string text;
};
using Row = std::vector<Value>;

struct Item {
  std::u16string name, element;
  std::int16_t column;
  std::int16_t kind;
};

// What the three kinds share: the open elements of the document, the rows
// found and their hand-out.
class Handler : public LibraryObject<ImportHandler, &IID_IKV_XMLImportHandler>, public xc::DocumentHandler {
 public:
  explicit Handler(std::int32_t kind) : kind_(kind) {}
  ~Handler() override {
    if (trace_) trace_->Release();
  }
  HRESULT SetTrace(IKV_XMLTrace* trace) override {
    if (trace) trace->AddRef();
    if (trace_) trace_->Release();
    trace_ = trace;
    return S_OK;
  }
  HRESULT SetRowSize(std::int16_t size) override {
    if (size < 0) return kvp::E_INVALIDARG;
    rowSize_ = size;
    return S_OK;
  }
  HRESULT SetItems(IKV_XMLImportItems* items) override {
    items_ = items;
    return S_OK;
  }
  std::int32_t NextRow(const KvXmlImportValue** out) override {
    if (!out) return 1;
    *out = nullptr;
    while (next_ < rows_.size() && rows_[next_].empty()) ++next_;
    if (next_ >= rows_.size()) return 1;
    row_ = &rows_[next_++];
    value_ = 0;
    hand_out(out, 1);
    return 0;
  }
  std::int32_t NextValue(const KvXmlImportValue** out) override {
    if (!out) return 0;
    *out = nullptr;
    hand_out(out, 0);
    return 0;
  }

  xc::DocumentHandler* sink() override { return this; }
  std::int32_t kind() const override { return kind_; }
  const std::u16string& template_row() const override { return templateRow_; }
  void set_template_row(const std::u16string& path) override { templateRow_ = path; }

  // SAX.
  void startDocument() override {
    rows_.clear();
    open_.clear();
    next_ = 0;
    row_ = nullptr;
    Begin();
  }
  // The handler's trace gets what it found: the template's row element, or
  // the number of rows.
  void endDocument() override {
    End();
    if (!trace_) return;
    std::u16string line;
    if (kind_ == KV_XML_HANDLER_TEMPLATE_SOURCE) {
      line = u"TEMPLATE ROW ELEMENT: " + templateRow_;
    } else {
      const std::string n = std::to_string(rows_.size());
      line = u"XML ROWS READ: " + std::u16string(n.begin(), n.end());
    }
    trace_->Write(line.c_str());
    trace_->EndLine();
  }
  void resetDocument() override {}
  void setDocumentLocator(const xc::Locator*) override {}
  void processingInstruction(const XMLCh*, const XMLCh*) override {}
  void ignorableWhitespace(const XMLCh*, const XMLSize_t) override {}
  void characters(const XMLCh* chars, const XMLSize_t length) override {
    if (!open_.empty()) open_.back().text.append(chars, length);
  }
  void startElement(const XMLCh* name, xc::AttributeList& attributes) override {
    Open element;
    element.name = name;
    element.path = open_.empty() ? element.name : open_.back().path + u"/" + element.name;
    if (!open_.empty()) open_.back().leaf = false;
    open_.push_back(std::move(element));
    Start(open_.back(), attributes);
  }
  void endElement(const XMLCh*) override {
    if (open_.empty()) return;
    const Open element = std::move(open_.back());
    open_.pop_back();
    End(element);
  }

 protected:
  struct Open {
    std::u16string name, path, text;
    bool leaf = true;
  };
  virtual void Begin() {}
  virtual void Start(const Open& element, xc::AttributeList& attributes) = 0;
  virtual void End(const Open& element) = 0;
  virtual void End() {}
  // Adds a value to a row, replacing one of its column (template import).
  void Put(Row& row, std::int16_t column, const std::u16string& text) {
    if (column > 0)
      for (Value& v : row)
        if (v.column == column) {
          v.text = text;
          return;
        }
    if (rowSize_ > 0 && row.size() >= static_cast<std::size_t>(rowSize_)) return;
    row.push_back(Value{column, text});
  }

  std::vector<Row> rows_;
  IKV_XMLImportItems* items_ = nullptr;
  std::u16string templateRow_;

 private:
  void hand_out(const KvXmlImportValue** out, std::int32_t newRow) {
    if (!row_ || value_ >= row_->size()) return;
    const Value& v = (*row_)[value_++];
    record_ = KvXmlImportValue{v.column, v.text.c_str(), newRow};
    *out = &record_;
  }

  std::int32_t kind_;
  IKV_XMLTrace* trace_ = nullptr;
  std::int16_t rowSize_ = 0;
  std::vector<Open> open_;
  std::size_t next_ = 0;
  const Row* row_ = nullptr;
  std::size_t value_ = 0;
  KvXmlImportValue record_{};
};

class TemplateSource final : public Handler {
 public:
  TemplateSource() : Handler(KV_XML_HANDLER_TEMPLATE_SOURCE) {}

 private:
  void Begin() override {
    templateRow_.clear();
    firstItem_.clear();
  }
  void Start(const Open& element, xc::AttributeList& attributes) override {
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
      const std::u16string name = attributes.getName(i);
      const std::u16string value = attributes.getValue(i);
      if (name == u"__kvband" && value == u"detail" && templateRow_.empty()) templateRow_ = element.path;
      Add(name, element.path, value, 2);
    }
  }
  void End(const Open& element) override {
    const std::u16string reference = trimmed(element.text);
    if (!reference.empty()) Add(element.name, element.path, reference, 1);
  }
  void End() override {
    if (templateRow_.empty()) templateRow_ = two_steps(firstItem_);
  }
  void Add(const std::u16string& name, const std::u16string& element, const std::u16string& reference,
           std::int16_t kind) {
    if (firstItem_.empty()) firstItem_ = element;
    if (items_) items_->Add(name.c_str(), element.c_str(), reference.c_str(), kind);
  }

  std::u16string firstItem_;
};

class DefaultImport final : public Handler {
 public:
  DefaultImport() : Handler(KV_XML_HANDLER_DEFAULT_IMPORT) {}

 private:
  void Begin() override {
    rowOf_.clear();
    inSchema_ = 0;
  }
  // An XML Schema inside the document (as an XML save with its schema
  // inline writes it) describes the rows and holds none.
  void Start(const Open& element, xc::AttributeList& attributes) override {
    rowOf_.push_back(-1);
    if (inSchema_ || is_schema(element, attributes)) ++inSchema_;
  }
  // A leaf's text goes to its parent's row, which its first leaf makes.
  void End(const Open& element) override {
    rowOf_.pop_back();
    if (inSchema_) {
      --inSchema_;
      return;
    }
    if (!element.leaf || rowOf_.empty()) return;
    std::ptrdiff_t& row = rowOf_.back();
    if (row < 0) {
      row = static_cast<std::ptrdiff_t>(rows_.size());
      rows_.emplace_back();
    }
    Put(rows_[static_cast<std::size_t>(row)], 0, element.text);
  }

  // A "schema" element that declares its own prefix (or the default
  // namespace) to be XML Schema's.
  static bool is_schema(const Open& element, xc::AttributeList& attributes) {
    const std::size_t colon = element.name.find(u':');
    const std::u16string prefix = colon == std::u16string::npos ? u"" : element.name.substr(0, colon);
    if (element.name.substr(colon == std::u16string::npos ? 0 : colon + 1) != u"schema") return false;
    const std::u16string declaration = prefix.empty() ? u"xmlns" : u"xmlns:" + prefix;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
      if (attributes.getName(i) == declaration && std::u16string_view(attributes.getValue(i)) == kSchemaNamespace)
        return true;
    return false;
  }
  static constexpr std::u16string_view kSchemaNamespace = u"http://www.w3.org/2001/XMLSchema";

  std::vector<std::ptrdiff_t> rowOf_;  // per open element, its row (-1 none yet)
  int inSchema_ = 0;                   // the depth inside an inline schema
};

class TemplateImport final : public Handler {
 public:
  TemplateImport() : Handler(KV_XML_HANDLER_TEMPLATE_IMPORT) {}
  HRESULT SetItems(IKV_XMLImportItems* items) override {
    kept_.clear();
    for (std::int32_t i = 0; items && i < items->Count(); ++i) {
      const char16_t *name = nullptr, *element = nullptr;
      std::int16_t column = 0, kind = 0;
      if (items->Get(i, &name, &element, &column, &kind) < 0 || column < 1) continue;
      kept_.push_back(Item{name ? name : u"", element ? element : u"", column, kind});
    }
    return Handler::SetItems(items);
  }

 private:
  void Begin() override {
    context_.clear();
    inRow_ = false;
  }
  void Start(const Open& element, xc::AttributeList& attributes) override {
    if (!inRow_ && element.path == templateRow_) {
      inRow_ = true;
      rows_.push_back(context_);
    }
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
      const std::u16string name = attributes.getName(i);
      for (const Item& item : kept_)
        if (item.kind != 1 && item.element == element.path && item.name == name)
          Take(item.column, attributes.getValue(i));
    }
  }
  void End(const Open& element) override {
    for (const Item& item : kept_)
      if (item.kind == 1 && item.element == element.path) Take(item.column, element.text);
    if (inRow_ && element.path == templateRow_) inRow_ = false;
  }
  void Take(std::int16_t column, const std::u16string& text) { Put(inRow_ ? rows_.back() : context_, column, text); }

  std::vector<Item> kept_;
  Row context_;
  bool inRow_ = false;
};

}  // namespace

ImportHandler* make_import_handler(std::int32_t kind, const ImportHandler* templateSource) {
  Handler* h = nullptr;
  switch (kind) {
    case KV_XML_HANDLER_TEMPLATE_SOURCE: h = new (std::nothrow) TemplateSource(); break;
    case KV_XML_HANDLER_DEFAULT_IMPORT: h = new (std::nothrow) DefaultImport(); break;
    case KV_XML_HANDLER_TEMPLATE_IMPORT: h = new (std::nothrow) TemplateImport(); break;
    default: return nullptr;
  }
  if (h && templateSource) h->set_template_row(templateSource->template_row());
  return h;
}

}  // namespace kvxerces

// arg: the address of an IKV_XMLTrace* that receives a new trace writer.
KV_EXPORT std::intptr_t KV_CreateXMLTrace(std::intptr_t arg) {
  auto** out = reinterpret_cast<IKV_XMLTrace**>(arg);
  if (!out) return kvp::E_POINTER;
  *out = new (std::nothrow) kvxerces::XmlTrace();
  return *out ? kvp::S_OK : kvp::E_OUTOFMEMORY;
}
