#pragma once
// One document of the XML service provider and the holders the XML writers
// share: RPXML builds, loads, reads and saves a document; RPInterfacePtr
// and RPStringRef hold one counted reference each. The engine never parses
// or writes XML itself: every node comes from the provider.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/values/values.h"
#include "base/xmlsvc/xmldom.h"
#include "base/xmlsvc/xmlsvc.h"
#include "platform/com/com.h"

struct RPInstance;

// Holds one counted reference to an interface.
template <typename T>
class RPInterfacePtr {
 public:
  RPInterfacePtr() = default;
  // Takes over a reference the caller already owns.
  explicit RPInterfacePtr(T* owned) : p_(owned) {}
  RPInterfacePtr(const RPInterfacePtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  RPInterfacePtr& operator=(const RPInterfacePtr& other) {
    Assign(other.p_);
    return *this;
  }
  ~RPInterfacePtr() { Reset(); }

  // Holds another interface (one reference added), releasing the old.
  void Assign(T* other) {
    if (other == p_) return;
    if (other) other->AddRef();
    Reset();
    p_ = other;
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // The place an out argument fills; whatever was held is released first.
  T** Out() {
    Reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

using RPNodePtr = RPInterfacePtr<IKV_XMLNode>;

// Holds one reference to a string object of the base library.
class RPStringRef {
 public:
  RPStringRef() = default;
  explicit RPStringRef(const char16_t* text) { Set(text); }
  explicit RPStringRef(const std::u16string& text) { Set(text.c_str()); }
  RPStringRef(const RPStringRef& other) : s_(other.s_) {
    if (s_) s_->AddRef();
  }
  RPStringRef& operator=(const RPStringRef& other) {
    if (other.s_) other.s_->AddRef();
    Reset();
    s_ = other.s_;
    return *this;
  }
  ~RPStringRef() { Reset(); }

  // A new object of the text (none for a null text, or when it cannot be had).
  void Set(const char16_t* text);
  // Holds the object itself (one reference added), releasing the old.
  void Assign(ISH_String* other) {
    if (other == s_) return;
    if (other) other->AddRef();
    Reset();
    s_ = other;
  }
  void Set(const std::u16string& text) { Set(text.c_str()); }
  void Reset() {
    if (s_) s_->Release();
    s_ = nullptr;
  }
  ISH_String** Out() {
    Reset();
    return &s_;
  }
  ISH_String* get() const { return s_; }
  // The text; "" when empty.
  const char16_t* Text() const;
  std::u16string Str() const { return Text(); }
  bool Empty() const { return !*Text(); }
  bool IsNull() const { return s_ == nullptr; }
  // Case-sensitive equality of the texts.
  bool Equals(const char16_t* text) const { return Str() == (text ? text : u""); }
  // Holds this text followed by the other's: the other's object when this
  // holds none, this one unchanged when the other holds none, and nothing
  // when the string object cannot make the text. The caller's holder has
  // what this then holds.
  RPStringRef AppendInPlace(const RPStringRef& other);
  // The text without c at its start (mode -1), end (1) or both ends (0) into
  // out, which lets go of what it held first; E_POINTER when this holds
  // nothing.
  kvp::HRESULT Trim(char16_t c, std::int32_t mode, RPStringRef* out) const;

 private:
  ISH_String* s_ = nullptr;
};

// The document of the provider that one RPXML holds. Every operation
// answers an HRESULT; out values are cleared when the provider call fails.
// Without a provider document every operation fails with E_FAIL.
class RPXML {
 public:
  RPXML();
  virtual ~RPXML();
  RPXML(const RPXML&) = delete;
  RPXML& operator=(const RPXML&) = delete;

  // Makes the held document new and hands out its root element.
  virtual kvp::HRESULT CreateDocument(const char16_t* namespaceUri, const char16_t* rootName,
                                      const char16_t* doctypeName, const char16_t* publicId,
                                      const char16_t* systemId, RPNodePtr* out);
  virtual kvp::HRESULT CreateElement(const char16_t* name, RPNodePtr* out);
  virtual kvp::HRESULT CreateAttribute(const char16_t* name, RPNodePtr* out);
  virtual kvp::HRESULT CreateTextNode(const char16_t* text, RPNodePtr* out);
  virtual kvp::HRESULT CreateXMLDeclaration(const char16_t* version, const char16_t* encoding,
                                            const char16_t* standalone, RPNodePtr* out);
  virtual kvp::HRESULT CreateProcessingInstruction(const char16_t* target, const char16_t* data, RPNodePtr* out);
  virtual kvp::HRESULT CreateCDATASection(const char16_t* text, RPNodePtr* out);
  virtual kvp::HRESULT CreateComment(const char16_t* text, RPNodePtr* out);
  virtual kvp::HRESULT CreateDocumentFragment(RPNodePtr* out);
  virtual kvp::HRESULT GetXMLDeclaration(IKV_XMLNode* node, RPStringRef* version, RPStringRef* encoding,
                                         RPStringRef* standalone);
  virtual kvp::HRESULT GetDocumentTypeInfo(IKV_XMLNode* node, RPStringRef* name, RPStringRef* publicId,
                                           RPStringRef* systemId, RPStringRef* internalSubset);
  virtual kvp::HRESULT GetProcessingInstructionInfo(IKV_XMLNode* node, RPStringRef* target, RPStringRef* data);
  virtual kvp::HRESULT GetCDATAText(IKV_XMLNode* node, RPStringRef* out);
  virtual kvp::HRESULT GetCommentText(IKV_XMLNode* node, RPStringRef* out);
  // A text node of the text as the node's last child.
  virtual kvp::HRESULT AppendText(IKV_XMLNode* node, const char16_t* text);
  // The value of the node's first text child; S_OK and null without one.
  virtual kvp::HRESULT GetText(IKV_XMLNode* node, RPStringRef* out);
  virtual kvp::HRESULT SetAttribute(IKV_XMLNode* element, const char16_t* name, const char16_t* value);
  virtual kvp::HRESULT GetAttribute(IKV_XMLNode* element, const char16_t* name, RPStringRef* out);
  virtual kvp::HRESULT SetAttributeNode(IKV_XMLNode* element, IKV_XMLNode* attribute);
  virtual kvp::HRESULT RemoveAttributeNode(IKV_XMLNode* element, IKV_XMLNode* attribute);
  // A load that reports parse errors fails with E_FAIL.
  virtual kvp::HRESULT LoadFile(const char16_t* fileName);
  virtual kvp::HRESULT SaveToFile(const char16_t* fileName, const char16_t* encoding, std::int32_t indent);
  virtual kvp::HRESULT GetRootElement(RPNodePtr* out);
  virtual kvp::HRESULT LoadString(const char16_t* text);
  virtual kvp::HRESULT SaveToString(std::int32_t indent, const char16_t* encoding, RPStringRef* out);
  // The errors of the last load, one a line ("\r\n" between them).
  virtual kvp::HRESULT GetErrorText(RPStringRef* out);
  // Gives the document type the text as its internal subset; out (may be
  // null) receives the document type, none when the document has none.
  virtual kvp::HRESULT SetInternalSubset(const char16_t* text, RPNodePtr* out);
  virtual kvp::HRESULT WriteTextFile(const char16_t* text, const char16_t* fileName, const char16_t* encoding);
  virtual kvp::HRESULT IsEncodingSupported(const char16_t* encoding, std::int32_t* out);
  // The provider's locale for converting texts (category, locale text).
  virtual kvp::HRESULT SetCodePage(std::int32_t category, const char16_t* locale);

  // The document node (the parent of the root element).
  kvp::HRESULT GetDocumentNode(RPNodePtr* out);
  bool Valid() const { return document_ != nullptr; }
  // The provider's document itself (the holder keeps its reference).
  IKV_XMLDocument* Document() const { return document_; }

 private:
  ISH_XMLServiceProvider* service_ = nullptr;
  IKV_XMLDocument* document_ = nullptr;
};

// Fault injection: the hook sees each node a document is about to create
// (its type and name; KV_XML_DOCUMENT and the root's name for a new
// document), and a failure it answers is the creation's. Answers the hook
// it replaces; an empty one removes it.
using RPXMLCreateHook = std::function<kvp::HRESULT(std::int32_t type, const char16_t* name)>;
RPXMLCreateHook rpXMLSetCreateHook(RPXMLCreateHook hook);

// Node helpers over the provider's node interface.
std::int32_t rpXMLNodeType(IKV_XMLNode* node);
std::u16string rpXMLNodeName(IKV_XMLNode* node);
std::u16string rpXMLNodeValue(IKV_XMLNode* node);
RPNodePtr rpXMLFirstChild(IKV_XMLNode* node);
RPNodePtr rpXMLNextSibling(IKV_XMLNode* node);
kvp::HRESULT rpXMLAppendChild(IKV_XMLNode* parent, IKV_XMLNode* child);
// The attributes of an element, in the provider's order.
struct RPXMLAttribute {
  std::u16string name, value;
  RPNodePtr node;
};
std::vector<RPXMLAttribute> rpXMLAttributes(IKV_XMLNode* element);

// The engine's default XML encoding, "UTF-16LE".
inline constexpr const char16_t* kRPXMLDefaultEncoding = u"UTF-16LE";
extern "C" kvp::HRESULT rpXMLGetDefaultEncoding(ISH_String** out);

// 1 when a document can have a root element and document type of the name.
std::int32_t rpXMLIsValidRootName(const char16_t* name);
// The file name cut before the last "." of its last part (after the last
// "\" or "/"; a name without one is kept whole) with ".xsd" (type 1) or
// ".dtd" (type 2) appended; other types add nothing.
std::u16string rpXMLMetadataFileName(const std::u16string& fileName, std::int32_t metadataType);
// The object definition whose name is the text without blanks at both ends.
struct RPObjectDef;
RPObjectDef* rpXMLFindReportObject(RPInstance* instance, const char16_t* name);
// The data column (from 1) whose name is the text without blanks at both
// ends, ASCII letters compared without their case; 0 when none is.
std::int16_t rpXMLFindDataColumn(const RPInstance* instance, std::u16string_view name);
// "__kvband" with "group" or "detail", case-sensitive.
bool rpXMLIsBandMarker(const std::u16string& name, const std::u16string& value);
// prefix:local, or whichever of the two is there.
std::u16string rpXMLQualifiedName(const char16_t* prefix, const char16_t* local);
// The part after the first "~t", and whether there was one.
bool rpXMLSplitExpression(const std::u16string& text, std::u16string* expression);
