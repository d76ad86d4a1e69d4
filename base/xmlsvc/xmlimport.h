#pragma once
// The import handlers of the XML library's SAX parser and its trace writer,
// as the library and its callers share them.
//
// A handler takes the content of the documents its parser reads after it
// was made, and hands the rows it found out again, one value at a time:
// - the template source handler (kind 2) reads an import template and adds
//   an item to the caller's list for every attribute and for every element
//   with text of its own (the text, blanks around it dropped, is the item's
//   column reference); elements are named by their path from the root
//   ("rows/row/name");
// - the default import handler (kind 3) makes a row of each element that
//   holds leaf elements (elements without elements in them) and gives it
//   their texts in document order, at most the row size of them;
// - the template import handler (kind 4), made by the parser that read the
//   template, makes a row of each element at the template's row element
//   (the one marked __kvband="detail", else the root's child on the path to
//   the first item) and gives it the values of the items that the caller
//   kept (a column above 0); a value met outside a row element goes into
//   every row after it until another value of its column comes.
#include <cstdint>

#include "platform/com/com.h"

inline constexpr kvp::IID IID_IKV_XMLTrace = {
    0x5A0C7E15, 0x3D2B, 0x4C6E, {0x9B, 0x41, 0x2E, 0x70, 0x1D, 0x8A, 0x63, 0x0F}};
inline constexpr kvp::IID IID_IKV_XMLImportHandler = {
    0x5A0C7E16, 0x3D2B, 0x4C6E, {0x9B, 0x41, 0x2E, 0x70, 0x1D, 0x8A, 0x63, 0x0F}};

enum : std::int32_t {
  KV_XML_HANDLER_TEMPLATE_SOURCE = 2,
  KV_XML_HANDLER_DEFAULT_IMPORT = 3,
  KV_XML_HANDLER_TEMPLATE_IMPORT = 4,
};

// The trace file of an import, written as UTF-8 with CR LF line ends. The
// library's KV_CreateXMLTrace export hands one out (through the provider's
// CreateXMLTrace slot, whose one argument is the address of an
// IKV_XMLTrace* that receives it, or null).
class IKV_XMLTrace : public kvp::IUnknown {
 public:
  // Mode 1: a new file of the name (one that is there is replaced).
  virtual kvp::HRESULT Open(std::int32_t mode, const char16_t* fileName) = 0;
  virtual kvp::HRESULT Write(const char16_t* text) = 0;
  virtual kvp::HRESULT EndLine() = 0;

 protected:
  ~IKV_XMLTrace() = default;
};

// One value a handler hands out; it stays valid until the handler's next
// call.
struct KvXmlImportValue {
  std::int16_t column;  // the item's column (template import), else 0
  const char16_t* text;
  std::int32_t newRow;  // 1 for the first value of a row
};

// The caller's list of a template's items. The handler keeps no pointer
// into it after a call returns.
class IKV_XMLImportItems {
 public:
  // kind: 1 element, 2 attribute.
  virtual kvp::HRESULT Add(const char16_t* name, const char16_t* element, const char16_t* columnReference,
                           std::int16_t kind) = 0;
  virtual std::int32_t Count() = 0;
  virtual kvp::HRESULT Get(std::int32_t index, const char16_t** name, const char16_t** element, std::int16_t* column,
                           std::int16_t* kind) = 0;

 protected:
  ~IKV_XMLImportItems() = default;
};

class IKV_XMLImportHandler : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT SetTrace(IKV_XMLTrace* trace) = 0;
  // Values a row keeps at most (0: all of them).
  virtual kvp::HRESULT SetRowSize(std::int16_t size) = 0;
  // Kind 2 adds to the list; kind 4 reads the items the list holds now.
  virtual kvp::HRESULT SetItems(IKV_XMLImportItems* items) = 0;
  // The first value of the next row: 0, or 1 when no row is left (out null).
  virtual std::int32_t NextRow(const KvXmlImportValue** out) = 0;
  // The next value of the row; out null after its last. Always 0.
  virtual std::int32_t NextValue(const KvXmlImportValue** out) = 0;

 protected:
  ~IKV_XMLImportHandler() = default;
};
