// The document object model of the XML library: a tree of its own, read
// through Xerces' DOM parser (on its own, as the SAX parser reads) and
// written by its own serialiser through Xerces' transcoders.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLException.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/xmlsvc/kvxerces_internal.h"
#include "base/xmlsvc/xmldom.h"
#include "base/xmlsvc/xmlsvc.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace xc = XERCES_CPP_NAMESPACE;
using kvp::E_FAIL;
using kvp::E_INVALIDARG;
using kvp::E_POINTER;
using kvp::HRESULT;
using kvp::S_FALSE;
using kvp::S_OK;

const char16_t* text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  if (!s || s->GetText(&t) < 0) return nullptr;
  return t;
}

std::u16string str(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

// A new string object of the caller's factory from a zero-terminated text;
// S_FALSE and null for an absent text.
HRESULT hand_out(const char16_t* text, ISH_String** out) {
  if (!out) return S_OK;
  *out = nullptr;
  if (!text) return S_FALSE;
  ISH_ObjectFactory* f = kvxerces::factory();
  if (!f) return E_FAIL;
  return f->CreateString(text, out);
}

// The texts of a document's nodes are views of the document's own text
// blocks, each followed by a zero; an empty text is this one.
constexpr char16_t kNoText[] = u"";

// A node of a document. Children are a list of their own: the parent
// knows its first and last child, each child its neighbours, so a walk
// over the children, an insertion and a removal each take a step.
struct XNode {
  std::int32_t type = 0;
  // Element and attribute name, PI target, doctype name, declaration version.
  std::u16string_view name = kNoText;
  // Text, CDATA, comment, PI data; doctype internal subset; declaration encoding.
  std::u16string_view value = kNoText;
  // Doctype public and system id; declaration standalone.
  std::u16string_view extra1 = kNoText, extra2 = kNoText;
  XNode* parent = nullptr;
  XNode* owner = nullptr;  // the element of an attribute
  XNode* first = nullptr;
  XNode* last = nullptr;
  XNode* previous = nullptr;
  XNode* next = nullptr;
  std::vector<XNode*> attributes;

  std::u16string attribute_value() const {
    std::u16string v;
    for (const XNode* c = first; c; c = c->next) v += c->value;
    return v;
  }
  // Takes the node out of its parent's children; no effect without a parent.
  void unlink() {
    if (!parent) return;
    (previous ? previous->next : parent->first) = next;
    (next ? next->previous : parent->last) = previous;
    parent = previous = next = nullptr;
  }
  // Puts a node that has no parent among the children, in front of the
  // child given (none: after the last).
  void link(XNode* child, XNode* before) {
    child->parent = this;
    child->next = before;
    child->previous = before ? before->previous : last;
    (child->previous ? child->previous->next : first) = child;
    (before ? before->previous : last) = child;
  }
};

// The nodes of a document and their texts, made in blocks of the
// document's own and kept until the document goes: a node taken out of the
// tree stays valid for the faces that still point at it, and a text that is
// replaced stays where it was. Blocks double up to a most, so a small
// document stays small; a text longer than a block gets a block of its own.
class NodeStore {
 public:
  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  XNode* make(std::int32_t type) {
    if (used_ == size_) {
      size_ = blocks_.empty() ? kFirst : std::min(size_ * 2, kMost);
      blocks_.push_back(std::make_unique<XNode[]>(size_));
      used_ = 0;
    }
    XNode* n = &blocks_.back()[used_++];
    n->type = type;
    return n;
  }
  // A copy of the text, followed by a zero.
  std::u16string_view keep(std::u16string_view text) {
    if (text.empty()) return kNoText;
    const std::size_t units = text.size() + 1;
    if (units > textSize_ - textUsed_) {
      textSize_ = std::max(units, texts_.empty() ? kFirstText : std::min(textSize_ * 2, kMostText));
      texts_.push_back(std::make_unique_for_overwrite<char16_t[]>(textSize_));
      textUsed_ = 0;
    }
    char16_t* at = texts_.back().get() + textUsed_;
    text.copy(at, text.size());
    at[text.size()] = 0;
    textUsed_ += units;
    return std::u16string_view(at, text.size());
  }
  std::u16string_view keep(const char16_t* text) { return keep(text ? std::u16string_view(text) : std::u16string_view()); }

 private:
  static constexpr std::size_t kFirst = 16;
  static constexpr std::size_t kMost = 1024;
  static constexpr std::size_t kFirstText = 256;
  static constexpr std::size_t kMostText = 32 * 1024;
  std::vector<std::unique_ptr<XNode[]>> blocks_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  std::vector<std::unique_ptr<char16_t[]>> texts_;
  std::size_t textSize_ = 0;
  std::size_t textUsed_ = 0;
};

class Document;

class Node final : public IKV_XMLNode {
 public:
  Node(Document* document, XNode* node);
  ~Node();
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<IKV_XMLNode*>(this)},
                            {&IID_IKV_XMLNode, static_cast<IKV_XMLNode*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override { return kvp::release_ref(refs_, [this] { delete this; }); }

  HRESULT GetNodeType(std::int32_t* out) override {
    if (!out) return E_POINTER;
    *out = n_->type;
    return S_OK;
  }
  HRESULT GetNodeName(ISH_String** out) override {
    static const char16_t* const kNames[] = {u"#text", u"#cdata-section", u"#comment", u"#document",
                                             u"#document-fragment", u"xml"};
    switch (n_->type) {
      case KV_XML_ELEMENT:
      case KV_XML_ATTRIBUTE:
      case KV_XML_PI:
      case KV_XML_DOCTYPE: return hand_out(n_->name.data(), out);
      case KV_XML_TEXT: return hand_out(kNames[0], out);
      case KV_XML_CDATA: return hand_out(kNames[1], out);
      case KV_XML_COMMENT: return hand_out(kNames[2], out);
      case KV_XML_DOCUMENT: return hand_out(kNames[3], out);
      case KV_XML_FRAGMENT: return hand_out(kNames[4], out);
      default: return hand_out(kNames[5], out);
    }
  }
  HRESULT GetNodeValue(ISH_String** out) override {
    switch (n_->type) {
      case KV_XML_TEXT:
      case KV_XML_CDATA:
      case KV_XML_COMMENT:
      case KV_XML_PI: return hand_out(n_->value.data(), out);
      case KV_XML_ATTRIBUTE: {
        const std::u16string v = n_->attribute_value();
        return hand_out(v.c_str(), out);
      }
      default: return hand_out(nullptr, out);
    }
  }
  HRESULT GetParentNode(IKV_XMLNode** out) override { return give(n_->parent, out); }
  HRESULT GetFirstChild(IKV_XMLNode** out) override {
    return give(n_->first, out);
  }
  HRESULT GetNextSibling(IKV_XMLNode** out) override { return give(n_->next, out); }
  HRESULT HasChildNodes(std::int32_t* out) override {
    if (!out) return E_POINTER;
    *out = n_->first ? 1 : 0;
    return S_OK;
  }
  HRESULT InsertBefore(IKV_XMLNode* child, IKV_XMLNode* before, IKV_XMLNode** out) override;
  HRESULT RemoveChild(IKV_XMLNode* child) override {
    XNode* c = inner(child);
    if (!c || c->parent != n_) return E_INVALIDARG;
    c->unlink();
    return S_OK;
  }
  HRESULT GetAttribute(const char16_t* name, ISH_String** out) override {
    if (n_->type != KV_XML_ELEMENT || !name) return E_FAIL;
    for (XNode* a : n_->attributes)
      if (a->name == name) {
        const std::u16string v = a->attribute_value();
        return hand_out(v.c_str(), out);
      }
    return hand_out(nullptr, out);
  }
  HRESULT SetAttribute(const char16_t* name, const char16_t* value) override;
  HRESULT SetAttributeNode(IKV_XMLNode* attribute) override {
    XNode* a = inner(attribute);
    if (n_->type != KV_XML_ELEMENT || !a || a->type != KV_XML_ATTRIBUTE) return E_INVALIDARG;
    if (a->owner && a->owner != n_) return E_FAIL;  // in use by another element
    for (XNode*& old : n_->attributes)
      if (old->name == a->name) {
        if (old == a) return S_OK;
        old->owner = nullptr;
        old = a;
        a->owner = n_;
        return S_OK;
      }
    n_->attributes.push_back(a);
    a->owner = n_;
    return S_OK;
  }
  HRESULT RemoveAttributeNode(IKV_XMLNode* attribute) override {
    XNode* a = inner(attribute);
    for (std::size_t i = 0; a && i < n_->attributes.size(); ++i)
      if (n_->attributes[i] == a) {
        n_->attributes.erase(n_->attributes.begin() + static_cast<std::ptrdiff_t>(i));
        a->owner = nullptr;
        return S_OK;
      }
    return E_INVALIDARG;
  }
  HRESULT GetAttributeCount(std::int32_t* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<std::int32_t>(n_->attributes.size());
    return S_OK;
  }
  HRESULT GetAttributeAt(std::int32_t index, IKV_XMLNode** out) override {
    if (index < 0 || static_cast<std::size_t>(index) >= n_->attributes.size()) {
      if (out) *out = nullptr;
      return E_INVALIDARG;
    }
    return give(n_->attributes[static_cast<std::size_t>(index)], out);
  }
  HRESULT GetTexts(ISH_String** a, ISH_String** b, ISH_String** c, ISH_String** d) override {
    switch (n_->type) {
      case KV_XML_DOCTYPE:
        hand_out(n_->name.data(), a);
        hand_out(n_->extra1.data(), b);
        hand_out(n_->extra2.data(), c);
        return hand_out(n_->value.data(), d);
      case KV_XML_PI:
        hand_out(n_->name.data(), a);
        hand_out(n_->value.data(), b);
        hand_out(nullptr, c);
        return hand_out(nullptr, d);
      case KV_XML_DECLARATION:
        hand_out(n_->name.data(), a);
        hand_out(n_->value.data(), b);
        hand_out(n_->extra1.data(), c);
        return hand_out(nullptr, d);
      default:
        hand_out(nullptr, a);
        hand_out(nullptr, b);
        hand_out(nullptr, c);
        hand_out(nullptr, d);
        return E_FAIL;
    }
  }
  HRESULT SetInternalSubset(const char16_t* text) override;

  XNode* node() const { return n_; }
  Document* document() const { return doc_; }

 private:
  HRESULT give(XNode* node, IKV_XMLNode** out);
  XNode* inner(IKV_XMLNode* face) const;

  kvp::RefCount refs_;
  Document* doc_;
  XNode* n_;
};

// Collects every error of a parse.
class AllErrors final : public xc::ErrorHandler {
 public:
  void warning(const xc::SAXParseException&) override {}
  void error(const xc::SAXParseException& e) override { keep(e); }
  void fatalError(const xc::SAXParseException& e) override { keep(e); }
  void resetErrors() override { texts.clear(); }
  void keep(const xc::SAXParseException& e) {
    const std::string where = "line " + std::to_string(e.getLineNumber()) + ", column " +
                              std::to_string(e.getColumnNumber()) + ": ";
    texts.push_back(std::u16string(where.begin(), where.end()) + (e.getMessage() ? e.getMessage() : u""));
  }
  std::vector<std::u16string> texts;
};

// A transcoder for an encoding name; none when Xerces knows no such encoding.
std::unique_ptr<xc::XMLTranscoder> transcoder_for(const std::u16string& encoding) {
  if (!kvxerces::start()) return nullptr;
  xc::XMLTransService::Codes code = xc::XMLTransService::Ok;
  xc::XMLTranscoder* t = nullptr;
  try {
    t = xc::XMLPlatformUtils::fgTransService->makeNewTranscoderFor(encoding.c_str(), code, 16 * 1024);
  } catch (...) {
    return nullptr;
  }
  if (code != xc::XMLTransService::Ok) {
    delete t;
    return nullptr;
  }
  return std::unique_ptr<xc::XMLTranscoder>(t);
}

bool is_utf16(const std::u16string& upper) { return upper == u"UTF-16" || upper == u"UTF-16LE" || upper == u"UTF-16BE"; }

std::u16string upper_of(const std::u16string& s) {
  std::u16string u = s;
  for (char16_t& c : u)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return u;
}

// The bytes of a UTF-16 text in an encoding: UTF-16 forms with their
// byte-order mark, others through the transcoder (every character the text
// holds is one the encoding can take; see the serialiser).
bool encode(const std::u16string& text, const std::u16string& encoding, std::string* out) {
  const std::u16string upper = upper_of(encoding.empty() ? u"UTF-8" : encoding);
  out->clear();
  if (is_utf16(upper)) {
    const bool big = upper == u"UTF-16BE";
    out->reserve(2 + text.size() * 2);
    out->push_back(big ? '\xFE' : '\xFF');
    out->push_back(big ? '\xFF' : '\xFE');
    for (char16_t c : text) {
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
      out->push_back(big ? hi : lo);
      out->push_back(big ? lo : hi);
    }
    return true;
  }
  std::unique_ptr<xc::XMLTranscoder> t = transcoder_for(upper);
  if (!t) return false;
  std::vector<XMLByte> buffer(16 * 1024);
  XMLSize_t done = 0;
  try {
    while (done < text.size()) {
      XMLSize_t eaten = 0;
      const XMLSize_t made = t->transcodeTo(reinterpret_cast<const XMLCh*>(text.data()) + done, text.size() - done,
                                            buffer.data(), buffer.size(), eaten, xc::XMLTranscoder::UnRep_RepChar);
      if (eaten == 0 && made == 0) return false;
      out->append(reinterpret_cast<const char*>(buffer.data()), made);
      done += eaten;
    }
  } catch (...) {
    return false;
  }
  return true;
}

// Whether the encoding can hold the character (UTF forms hold every one).
class Repertoire {
 public:
  explicit Repertoire(const std::u16string& encoding) {
    const std::u16string upper = upper_of(encoding.empty() ? u"UTF-8" : encoding);
    if (!is_utf16(upper) && upper != u"UTF-8") t_ = transcoder_for(upper);
  }
  bool holds(char32_t c) const {
    if (!t_) return true;
    try {
      return t_->canTranscodeTo(static_cast<unsigned int>(c));
    } catch (...) {
      return false;
    }
  }

 private:
  std::unique_ptr<xc::XMLTranscoder> t_;
};

class Serializer {
 public:
  Serializer(const std::u16string& encoding, bool indent) : encoding_(encoding), indent_(indent), chars_(encoding) {}

  std::u16string document(const XNode* doc) {
    for (const XNode* c = doc->first; c; c = c->next) {
      top(c);
      if (indent_ || c->type != KV_XML_ELEMENT) out_ += u"\n";
    }
    return std::move(out_);
  }

 private:
  void top(const XNode* n) {
    switch (n->type) {
      case KV_XML_DECLARATION:
        out_ += u"<?xml version=\"";
        out_ += n->name.empty() ? std::u16string_view(u"1.0") : n->name;
        out_ += u"\" encoding=\"";
        out_ += encoding_.empty() ? (n->value.empty() ? std::u16string_view(u"UTF-8") : n->value) : encoding_;
        out_ += u"\"";
        if (!n->extra1.empty()) append({u" standalone=\"", n->extra1, u"\""});
        out_ += u"?>";
        return;
      case KV_XML_DOCTYPE:
        append({u"<!DOCTYPE ", n->name});
        if (!n->extra1.empty()) append({u" PUBLIC \"", n->extra1, u"\" \"", n->extra2, u"\""});
        else if (!n->extra2.empty()) append({u" SYSTEM \"", n->extra2, u"\""});
        if (!n->value.empty()) {
          if (n->value.front() == u'[') append({u" ", n->value});
          else append({u" [", n->value, u"]"});
        }
        out_ += u">";
        return;
      default: node(n, 0);
    }
  }
  void node(const XNode* n, int depth) {
    switch (n->type) {
      case KV_XML_ELEMENT: element(n, depth); break;
      case KV_XML_TEXT: escaped(n->value, false); break;
      case KV_XML_CDATA: {
        // A "]]>" inside is split over two sections.
        std::u16string v(n->value);
        for (std::size_t at = v.find(u"]]>"); at != std::u16string::npos; at = v.find(u"]]>", at + 15))
          v.replace(at, 3, u"]]]]><![CDATA[>");
        out_ += u"<![CDATA[" + v + u"]]>";
        break;
      }
      case KV_XML_COMMENT: append({u"<!--", n->value, u"-->"}); break;
      case KV_XML_PI:
        append({u"<?", n->name});
        if (!n->value.empty()) append({u" ", n->value});
        out_ += u"?>";
        break;
      case KV_XML_FRAGMENT:
        for (const XNode* c = n->first; c; c = c->next) node(c, depth);
        break;
      default: break;
    }
  }
  void element(const XNode* n, int depth) {
    append({u"<", n->name});
    for (const XNode* a : n->attributes) {
      append({u" ", a->name, u"=\""});
      escaped(a->attribute_value(), true);
      out_ += u"\"";
    }
    bool empty = true;
    for (const XNode* c = n->first; c; c = c->next) empty = empty && c->type == KV_XML_TEXT && c->value.empty();
    if (empty) {
      out_ += u"/>";
      return;
    }
    out_ += u">";
    bool onlyMarkup = indent_;
    for (const XNode* c = n->first; c; c = c->next)
      if (c->type == KV_XML_TEXT || c->type == KV_XML_CDATA) onlyMarkup = false;
    for (const XNode* c = n->first; c; c = c->next) {
      if (onlyMarkup) out_ += u"\n" + std::u16string(static_cast<std::size_t>(depth + 1) * 2, u' ');
      node(c, depth + 1);
    }
    if (onlyMarkup) out_ += u"\n" + std::u16string(static_cast<std::size_t>(depth) * 2, u' ');
    append({u"</", n->name, u">"});
  }
  void append(std::initializer_list<std::u16string_view> pieces) {
    for (std::u16string_view p : pieces) out_ += p;
  }
  void escaped(std::u16string_view v, bool attribute) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      char32_t c = v[i];
      std::size_t units = 1;
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < v.size() && v[i + 1] >= 0xDC00 && v[i + 1] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (v[i + 1] - 0xDC00);
        units = 2;
      }
      switch (c) {
        case u'&': out_ += u"&amp;"; break;
        case u'<': out_ += u"&lt;"; break;
        case u'>': out_ += u"&gt;"; break;
        case u'"':
          if (attribute) out_ += u"&quot;";
          else out_ += u'"';
          break;
        case u'\t':
        case u'\n':
        case u'\r':
          if (attribute || c == u'\r') reference(c);
          else out_ += static_cast<char16_t>(c);
          break;
        default:
          if (chars_.holds(c)) out_.append(v.substr(i, units));
          else reference(c);
      }
      i += units - 1;
    }
  }
  void reference(char32_t c) {
    const std::string r = "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
    out_.append(r.begin(), r.end());
  }

  std::u16string encoding_;
  bool indent_;
  Repertoire chars_;
  std::u16string out_;
};

// The pseudo-attributes of an XML declaration at the start of a text
// (version, encoding, standalone); false when the text has none.
bool scan_declaration(std::u16string_view text, std::u16string* version, std::u16string* encoding,
                      std::u16string* standalone) {
  if (!text.empty() && text.front() == 0xFEFF) text.remove_prefix(1);
  if (!text.starts_with(u"<?xml")) return false;
  const std::size_t end = text.find(u"?>");
  if (end == std::u16string_view::npos) return false;
  const std::u16string_view body = text.substr(5, end - 5);
  auto value = [&](std::u16string_view name, std::u16string* out) {
    std::size_t at = body.find(name);
    if (at == std::u16string_view::npos) return;
    at = body.find_first_of(u"\"'", at + name.size());
    if (at == std::u16string_view::npos) return;
    const std::size_t close = body.find(body[at], at + 1);
    if (close != std::u16string_view::npos) *out = std::u16string(body.substr(at + 1, close - at - 1));
  };
  value(u"version", version);
  value(u"encoding", encoding);
  value(u"standalone", standalone);
  return true;
}

// The start of a file as text: UTF-16 in either order by its byte-order
// mark or its first character, else bytes as they are.
std::u16string head_text(const std::string& head) {
  std::u16string out;
  const bool little = head.rfind("\xFF\xFE", 0) == 0 || (head.size() > 1 && head[0] == '<' && head[1] == 0);
  const bool big = head.rfind("\xFE\xFF", 0) == 0 || (head.size() > 1 && head[0] == 0 && head[1] == '<');
  if (little || big) {
    for (std::size_t i = head.rfind("\xFF\xFE", 0) == 0 || head.rfind("\xFE\xFF", 0) == 0 ? 2 : 0; i + 1 < head.size();
         i += 2) {
      const unsigned char a = static_cast<unsigned char>(head[i]), b = static_cast<unsigned char>(head[i + 1]);
      out += static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b);
    }
    return out;
  }
  std::size_t i = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  for (; i < head.size(); ++i) out += static_cast<char16_t>(static_cast<unsigned char>(head[i]));
  return out;
}

class Document final : public IKV_XMLDocument {
 public:
  Document() {
    ++kvxerces::live_objects();
    root_ = make(KV_XML_DOCUMENT);
  }
  ~Document() { --kvxerces::live_objects(); }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<IKV_XMLDocument*>(this)},
                            {&IID_IKV_XMLDocument, static_cast<IKV_XMLDocument*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override { return kvp::release_ref(refs_, [this] { delete this; }); }

  HRESULT CreateDocument(const char16_t*, const char16_t* rootName, const char16_t* doctypeName,
                         const char16_t* publicId, const char16_t* systemId, IKV_XMLNode** out) override {
    if (out) *out = nullptr;
    if (!rootName || !valid_name(rootName)) return E_INVALIDARG;
    if (doctypeName && *doctypeName && !valid_name(doctypeName)) return E_INVALIDARG;
    clear();
    if (doctypeName && *doctypeName) {
      XNode* t = make(KV_XML_DOCTYPE);
      t->name = keep(doctypeName);
      t->extra1 = keep(publicId);
      t->extra2 = keep(systemId);
      adopt(root_, t);
    }
    XNode* e = make(KV_XML_ELEMENT);
    e->name = keep(rootName);
    adopt(root_, e);
    return face(e, out);
  }
  HRESULT CreateNode(std::int32_t type, const char16_t* a, const char16_t* b, const char16_t* c,
                     IKV_XMLNode** out) override {
    if (out) *out = nullptr;
    if ((type == KV_XML_ELEMENT || type == KV_XML_ATTRIBUTE || type == KV_XML_PI) && (!a || !valid_name(a)))
      return E_INVALIDARG;
    XNode* n = nullptr;
    switch (type) {
      case KV_XML_ELEMENT:
      case KV_XML_ATTRIBUTE:
        n = make(type);
        n->name = keep(a);
        break;
      case KV_XML_TEXT:
      case KV_XML_CDATA:
      case KV_XML_COMMENT:
        n = make(type);
        n->value = keep(a);
        break;
      case KV_XML_PI:
        n = make(type);
        n->name = keep(a);
        n->value = keep(b);
        break;
      case KV_XML_DECLARATION:
        n = make(type);
        n->name = keep(a);
        n->value = keep(b);
        n->extra1 = keep(c);
        break;
      case KV_XML_FRAGMENT: n = make(type); break;
      default: return E_INVALIDARG;
    }
    return face(n, out);
  }
  HRESULT GetDocumentNode(IKV_XMLNode** out) override { return face(root_, out); }
  HRESULT GetDocumentElement(IKV_XMLNode** out) override {
    for (XNode* c = root_->first; c; c = c->next)
      if (c->type == KV_XML_ELEMENT) return face(c, out);
    if (out) *out = nullptr;
    return S_FALSE;
  }
  HRESULT LoadFile(const char16_t* fileName) override {
    const std::optional<std::string> host = fileName && *fileName ? kvp::file::host_path(fileName) : std::nullopt;
    if (!host) return fail(u"The document's name is not a usable path.");
    std::ifstream in(*host, std::ios::binary);
    if (!in) return fail(u"The document cannot be opened.");
    std::string head(512, '\0');
    in.read(head.data(), 512);
    head.resize(static_cast<std::size_t>(in.gcount()));
    const std::u16string hostName = kvp::text::from_utf8(*host);
    return load(head_text(head), [&](xc::XercesDOMParser& p) {
      xc::LocalFileInputSource source(hostName.c_str());
      p.parse(source);
    });
  }
  HRESULT LoadText(const char16_t* text) override {
    if (!text) return fail(u"No document text was given.");
    std::size_t units = 0;
    while (text[units]) ++units;
    return load(std::u16string_view(text, units), [&](xc::XercesDOMParser& p) {
      xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text), units * sizeof(char16_t), u"text", false);
      source.setEncoding(u"UTF-16LE");
      p.parse(source);
    });
  }
  HRESULT GetErrorCount(std::int32_t* out) override {
    if (!out) return E_POINTER;
    *out = static_cast<std::int32_t>(errors_.size());
    return S_OK;
  }
  HRESULT GetErrorText(std::int32_t index, ISH_String** out) override {
    if (index < 0 || static_cast<std::size_t>(index) >= errors_.size()) {
      if (out) *out = nullptr;
      return E_INVALIDARG;
    }
    return hand_out(errors_[static_cast<std::size_t>(index)].c_str(), out);
  }
  HRESULT SaveToFile(const char16_t* fileName, const char16_t* encoding, std::int32_t indent) override {
    const std::u16string enc = str(encoding);
    std::string bytes;
    if (!encode(Serializer(enc, indent != 0).document(root_), enc, &bytes)) return E_INVALIDARG;
    const kvp::HFILE f = kvp::file::create_file(fileName, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS,
                                                kvp::FILE_ATTRIBUTE_NORMAL);
    if (f == kvp::INVALID_HANDLE_VALUE) return E_FAIL;
    std::uint32_t written = 0;
    const bool ok = kvp::file::write_file(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written) &&
                    written == bytes.size();
    kvp::file::close_handle(f);
    return ok ? S_OK : E_FAIL;
  }
  HRESULT SaveToText(const char16_t* encoding, std::int32_t indent, ISH_String** out) override {
    const std::u16string text = Serializer(str(encoding), indent != 0).document(root_);
    return hand_out(text.c_str(), out);
  }

  XNode* make(std::int32_t type) { return nodes_.make(type); }
  template <typename Text>
  std::u16string_view keep(Text text) {
    return nodes_.keep(text);
  }
  HRESULT face(XNode* n, IKV_XMLNode** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!n) return S_FALSE;
    *out = new (std::nothrow) Node(this, n);
    return *out ? S_OK : kvp::E_OUTOFMEMORY;
  }
  static void adopt(XNode* parent, XNode* child) { parent->link(child, nullptr); }

 private:
  // A name as XML 1.0 takes it (ASCII letters and the characters above
  // 0x7F start it; digits, '.', '-' follow; ':' as in names with a prefix).
  static bool valid_name(const char16_t* s) {
    if (!s || !*s) return false;
    auto first = [](char16_t c) {
      return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' || c >= 0xC0;
    };
    if (!first(s[0])) return false;
    for (const char16_t* p = s + 1; *p; ++p)
      if (!first(*p) && !(*p >= u'0' && *p <= u'9') && *p != u'.' && *p != u'-' && *p != 0xB7) return false;
    return true;
  }
  void clear() {
    while (root_->first) root_->first->unlink();
  }
  HRESULT fail(const std::u16string& message) {
    clear();
    errors_.assign(1, message);
    return E_FAIL;
  }
  template <typename Run>
  HRESULT load(std::u16string_view head, Run run) {
    if (!kvxerces::start()) return fail(u"The XML parser cannot be started.");
    clear();
    errors_.clear();
    AllErrors errors;
    kvxerces::EmptyResolver resolver;
    xc::SecurityManager security;
    try {
      xc::XercesDOMParser p;
      p.setErrorHandler(&errors);
      p.setXMLEntityResolver(&resolver);
      p.setDisableDefaultEntityResolution(true);
      p.setLoadExternalDTD(false);
      p.setSecurityManager(&security);
      p.setValidationScheme(xc::XercesDOMParser::Val_Never);
      p.setCreateEntityReferenceNodes(false);
      p.setCreateCommentNodes(true);
      p.setExitOnFirstFatalError(true);
      run(p);
      if (!errors.texts.empty()) {
        errors_ = errors.texts;
        return E_FAIL;
      }
      xc::DOMDocument* d = p.getDocument();
      if (!d) return fail(u"The document could not be read.");
      std::u16string version, encoding, standalone;
      if (scan_declaration(head, &version, &encoding, &standalone)) {
        XNode* decl = make(KV_XML_DECLARATION);
        decl->name = keep(std::u16string_view(version));
        decl->value = keep(std::u16string_view(encoding));
        decl->extra1 = keep(std::u16string_view(standalone));
        adopt(root_, decl);
      }
      for (xc::DOMNode* c = d->getFirstChild(); c; c = c->getNextSibling()) copy(root_, c);
    } catch (const xc::SAXParseException& e) {
      errors.keep(e);
      errors_ = errors.texts;
      return E_FAIL;
    } catch (const xc::XMLException& e) {
      return fail(str(e.getMessage()));
    } catch (const xc::DOMException& e) {
      return fail(str(e.getMessage()));
    } catch (...) {
      return fail(u"The document could not be read.");
    }
    return S_OK;
  }
  void copy(XNode* parent, const xc::DOMNode* from) {
    XNode* n = nullptr;
    switch (from->getNodeType()) {
      case xc::DOMNode::ELEMENT_NODE: {
        n = make(KV_XML_ELEMENT);
        n->name = keep(from->getNodeName());
        if (const xc::DOMNamedNodeMap* attributes = from->getAttributes()) {
          for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            const xc::DOMNode* a = attributes->item(i);
            XNode* an = make(KV_XML_ATTRIBUTE);
            an->name = keep(a->getNodeName());
            XNode* v = make(KV_XML_TEXT);
            v->value = keep(a->getNodeValue());
            adopt(an, v);
            an->owner = n;
            n->attributes.push_back(an);
          }
        }
        for (const xc::DOMNode* c = from->getFirstChild(); c; c = c->getNextSibling()) copy(n, c);
        break;
      }
      case xc::DOMNode::TEXT_NODE:
        n = make(KV_XML_TEXT);
        n->value = keep(from->getNodeValue());
        break;
      case xc::DOMNode::CDATA_SECTION_NODE:
        n = make(KV_XML_CDATA);
        n->value = keep(from->getNodeValue());
        break;
      case xc::DOMNode::COMMENT_NODE:
        n = make(KV_XML_COMMENT);
        n->value = keep(from->getNodeValue());
        break;
      case xc::DOMNode::PROCESSING_INSTRUCTION_NODE:
        n = make(KV_XML_PI);
        n->name = keep(from->getNodeName());
        n->value = keep(from->getNodeValue());
        break;
      case xc::DOMNode::DOCUMENT_TYPE_NODE: {
        const auto* t = static_cast<const xc::DOMDocumentType*>(from);
        n = make(KV_XML_DOCTYPE);
        n->name = keep(t->getName());
        n->extra1 = keep(t->getPublicId());
        n->extra2 = keep(t->getSystemId());
        n->value = keep(t->getInternalSubset());
        break;
      }
      case xc::DOMNode::ENTITY_REFERENCE_NODE:
        for (const xc::DOMNode* c = from->getFirstChild(); c; c = c->getNextSibling()) copy(parent, c);
        return;
      default: return;
    }
    adopt(parent, n);
  }

  kvp::RefCount refs_;
  NodeStore nodes_;
  XNode* root_ = nullptr;
  std::vector<std::u16string> errors_;
};

Node::Node(Document* document, XNode* node) : doc_(document), n_(node) { doc_->AddRef(); }
Node::~Node() { doc_->Release(); }

HRESULT Node::give(XNode* node, IKV_XMLNode** out) { return doc_->face(node, out); }

XNode* Node::inner(IKV_XMLNode* face) const {
  auto* n = dynamic_cast<Node*>(face);
  return n && n->doc_ == doc_ ? n->n_ : nullptr;
}

HRESULT Node::InsertBefore(IKV_XMLNode* child, IKV_XMLNode* before, IKV_XMLNode** out) {
  if (out) *out = nullptr;
  XNode* c = inner(child);
  XNode* ref = before ? inner(before) : nullptr;
  if (!c || c->type == KV_XML_ATTRIBUTE || c->type == KV_XML_DOCUMENT) return E_INVALIDARG;
  if (before && (!ref || ref->parent != n_)) return E_INVALIDARG;
  if (n_->type != KV_XML_ELEMENT && n_->type != KV_XML_DOCUMENT && n_->type != KV_XML_FRAGMENT &&
      n_->type != KV_XML_ATTRIBUTE)
    return E_FAIL;
  for (XNode* up = n_; up; up = up->parent)
    if (up == c) return E_INVALIDARG;  // a node into itself
  // A fragment's children go in their order; the child itself when it is
  // not a fragment. A child put in front of itself leaves its place first
  // and so goes last.
  auto place = [&](XNode* m) {
    m->unlink();
    n_->link(m, ref && ref->parent == n_ ? ref : nullptr);
  };
  if (c->type == KV_XML_FRAGMENT) {
    while (c->first) place(c->first);
  } else {
    place(c);
  }
  if (out) {
    *out = child;
    child->AddRef();
  }
  return S_OK;
}

HRESULT Node::SetInternalSubset(const char16_t* text) {
  if (n_->type != KV_XML_DOCTYPE) return E_FAIL;
  n_->value = doc_->keep(text);
  return S_OK;
}

HRESULT Node::SetAttribute(const char16_t* name, const char16_t* value) {
  if (n_->type != KV_XML_ELEMENT) return E_FAIL;
  IKV_XMLNode* a = nullptr;
  HRESULT hr = doc_->CreateNode(KV_XML_ATTRIBUTE, name, nullptr, nullptr, &a);
  if (hr < 0) return hr;
  XNode* an = static_cast<Node*>(a)->node();
  XNode* v = doc_->make(KV_XML_TEXT);
  v->value = doc_->keep(value);
  Document::adopt(an, v);
  hr = SetAttributeNode(a);
  a->Release();
  return hr;
}

}  // namespace

// arg: the address of an IKV_XMLDocument* that receives a new, empty
// document.
KV_EXPORT std::intptr_t KV_CreateXMLDOMDocument(std::intptr_t arg) {
  auto** out = reinterpret_cast<IKV_XMLDocument**>(arg);
  if (!out) return E_POINTER;
  *out = new (std::nothrow) Document();
  return *out ? S_OK : kvp::E_OUTOFMEMORY;
}

KV_EXPORT std::intptr_t KV_IsEncodingSupported(std::intptr_t name, std::intptr_t flag) {
  auto* out = reinterpret_cast<std::int32_t*>(flag);
  const char16_t* text = text_of(reinterpret_cast<ISH_String*>(name));
  if (!out || !text) return E_POINTER;
  const std::u16string upper = upper_of(text);
  *out = is_utf16(upper) || transcoder_for(upper) ? 1 : 0;
  return S_OK;
}

KV_EXPORT std::intptr_t KV_StringToFileEncoded(std::intptr_t text, std::intptr_t fileName, std::intptr_t encoding) {
  const char16_t* t = text_of(reinterpret_cast<ISH_String*>(text));
  const char16_t* name = text_of(reinterpret_cast<ISH_String*>(fileName));
  if (!t || !name) return E_POINTER;
  std::string bytes;
  if (!encode(t, str(text_of(reinterpret_cast<ISH_String*>(encoding))), &bytes)) return E_INVALIDARG;
  const kvp::HFILE f = kvp::file::create_file(name, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS,
                                              kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return E_FAIL;
  std::uint32_t written = 0;
  const bool ok = kvp::file::write_file(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written) &&
                  written == bytes.size();
  kvp::file::close_handle(f);
  return ok ? S_OK : E_FAIL;
}
