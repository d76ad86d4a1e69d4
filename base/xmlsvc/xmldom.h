#pragma once
// The document object model of the XML library, as its
// KV_CreateXMLDOMDocument export hands it out (through the provider's
// CreateXMLDOMDocument slot, whose one argument is the address of an
// IKV_XMLDocument* that receives a new, empty document, or null).
//
// The library and its callers share this one definition. Texts go in as
// zero-terminated UTF-16 and come out as new string objects of the
// provider's object factory (a text that is not there comes out null with
// S_FALSE). Nodes handed out carry a reference the caller releases; a node
// stays usable while any reference to it or to its document is held.
//
// Loading reads a document on its own, as the SAX parser does: external
// entities, the external DTD subset and schemas read as empty and nothing
// is fetched.
#include <cstdint>

#include "base/values/values.h"
#include "platform/com/com.h"

inline constexpr kvp::IID IID_IKV_XMLDocument = {
    0x5A0C7E13, 0x3D2B, 0x4C6E, {0x9B, 0x41, 0x2E, 0x70, 0x1D, 0x8A, 0x63, 0x0F}};
inline constexpr kvp::IID IID_IKV_XMLNode = {
    0x5A0C7E14, 0x3D2B, 0x4C6E, {0x9B, 0x41, 0x2E, 0x70, 0x1D, 0x8A, 0x63, 0x0F}};

// Node types: the DOM's numbers, and 13 for the XML declaration, which is a
// child of the document node in front of everything else.
enum : std::int32_t {
  KV_XML_ELEMENT = 1,
  KV_XML_ATTRIBUTE = 2,
  KV_XML_TEXT = 3,
  KV_XML_CDATA = 4,
  KV_XML_PI = 7,
  KV_XML_COMMENT = 8,
  KV_XML_DOCUMENT = 9,
  KV_XML_DOCTYPE = 10,
  KV_XML_FRAGMENT = 11,
  KV_XML_DECLARATION = 13,
};

class IKV_XMLNode : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT GetNodeType(std::int32_t* out) = 0;
  // Element and attribute: the name; PI: the target; doctype: its name;
  // others: "#text", "#cdata-section", "#comment", "#document".
  virtual kvp::HRESULT GetNodeName(ISH_String** out) = 0;
  // Text, CDATA, comment: the text; PI: the data; attribute: its value.
  virtual kvp::HRESULT GetNodeValue(ISH_String** out) = 0;
  virtual kvp::HRESULT GetParentNode(IKV_XMLNode** out) = 0;
  virtual kvp::HRESULT GetFirstChild(IKV_XMLNode** out) = 0;
  virtual kvp::HRESULT GetNextSibling(IKV_XMLNode** out) = 0;
  virtual kvp::HRESULT HasChildNodes(std::int32_t* out) = 0;
  // Inserts child before the reference child (none: as the last child);
  // a child that has a parent is moved; a fragment's children are moved in
  // their order. out (may be null) receives the child.
  virtual kvp::HRESULT InsertBefore(IKV_XMLNode* child, IKV_XMLNode* before, IKV_XMLNode** out) = 0;
  virtual kvp::HRESULT RemoveChild(IKV_XMLNode* child) = 0;
  // Elements only.
  virtual kvp::HRESULT GetAttribute(const char16_t* name, ISH_String** out) = 0;
  virtual kvp::HRESULT SetAttribute(const char16_t* name, const char16_t* value) = 0;
  // An attribute node (its value is the text of its children); one of the
  // same name is replaced.
  virtual kvp::HRESULT SetAttributeNode(IKV_XMLNode* attribute) = 0;
  virtual kvp::HRESULT RemoveAttributeNode(IKV_XMLNode* attribute) = 0;
  virtual kvp::HRESULT GetAttributeCount(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetAttributeAt(std::int32_t index, IKV_XMLNode** out) = 0;
  // The texts of a kind: doctype name, public id, system id, internal
  // subset; PI target and data; declaration version, encoding, standalone.
  // Any out may be null.
  virtual kvp::HRESULT GetTexts(ISH_String** first, ISH_String** second, ISH_String** third,
                                ISH_String** fourth) = 0;
  // Doctype only: the text written between the brackets.
  virtual kvp::HRESULT SetInternalSubset(const char16_t* text) = 0;

 protected:
  ~IKV_XMLNode() = default;
};

class IKV_XMLDocument : public kvp::IUnknown {
 public:
  // Makes the document new: a document type of the name (none when the
  // name is empty) and a root element; out receives the root element.
  virtual kvp::HRESULT CreateDocument(const char16_t* namespaceUri, const char16_t* rootName,
                                      const char16_t* doctypeName, const char16_t* publicId,
                                      const char16_t* systemId, IKV_XMLNode** out) = 0;
  // A new node of the document, not yet placed: element (a = name),
  // attribute (a = name), text, CDATA, comment (a = text), PI (a = target,
  // b = data), declaration (a = version, b = encoding, c = standalone),
  // fragment.
  virtual kvp::HRESULT CreateNode(std::int32_t type, const char16_t* a, const char16_t* b, const char16_t* c,
                                  IKV_XMLNode** out) = 0;
  virtual kvp::HRESULT GetDocumentNode(IKV_XMLNode** out) = 0;
  // S_FALSE and null without one.
  virtual kvp::HRESULT GetDocumentElement(IKV_XMLNode** out) = 0;
  // The document is replaced by what was read; a text that cannot be read
  // leaves it empty and its errors counted.
  virtual kvp::HRESULT LoadFile(const char16_t* fileName) = 0;
  virtual kvp::HRESULT LoadText(const char16_t* text) = 0;
  virtual kvp::HRESULT GetErrorCount(std::int32_t* out) = 0;
  // Index from 0: "line L, column C: message".
  virtual kvp::HRESULT GetErrorText(std::int32_t index, ISH_String** out) = 0;
  // Serialises the document in the encoding (none or empty: UTF-8); a
  // character the encoding cannot hold is written as a character
  // reference. indent 1 breaks lines and indents elements that hold only
  // elements.
  virtual kvp::HRESULT SaveToFile(const char16_t* fileName, const char16_t* encoding, std::int32_t indent) = 0;
  // The document as text (UTF-16; the declaration names the encoding).
  virtual kvp::HRESULT SaveToText(const char16_t* encoding, std::int32_t indent, ISH_String** out) = 0;

 protected:
  ~IKV_XMLDocument() = default;
};

// The library's other exports that take these arguments:
//   KV_IsEncodingSupported(ISH_String* name, std::int32_t* out)
//   KV_StringToFileEncoded(ISH_String* text, ISH_String* fileName, ISH_String* encoding)
// each answering an HRESULT.
