#pragma once
// The SAX parser of the XML library and its error object, as the library's
// KV_CreateXMLSAXParser export hands them out (through the provider's
// CreateXMLSAXParser slot, whose one argument is the address of an
// IKV_XMLSAXParser* that receives the parser, or null).
//
// The library and its callers share this one definition. Every parser reads
// documents without reaching anything outside them: external entities, the
// external DTD subset and schemas named by a document read as empty, nothing
// is fetched over the network, and entity expansion is limited.
#include <cstdint>

#include "base/values/values.h"
#include "base/xmlsvc/xmlimport.h"
#include "platform/com/com.h"

inline constexpr kvp::IID IID_IKV_XMLSAXParser = {
    0x5A0C7E11, 0x3D2B, 0x4C6E, {0x9B, 0x41, 0x2E, 0x70, 0x1D, 0x8A, 0x63, 0x0F}};
inline constexpr kvp::IID IID_IKV_XMLError = {
    0x5A0C7E12, 0x3D2B, 0x4C6E, {0x9B, 0x41, 0x2E, 0x70, 0x1D, 0x8A, 0x63, 0x0F}};

// What went wrong in the last parse. Texts belong to the object; a getter
// whose part is not known answers E_FAIL.
class IKV_XMLError : public kvp::IUnknown {
 public:
  // The parser's message.
  virtual kvp::HRESULT GetMessage(const char16_t** out) = 0;
  // The document it was read from (the file name; not known for a text).
  virtual kvp::HRESULT GetSource(const char16_t** out) = 0;
  // Where, both counted from 1.
  virtual kvp::HRESULT GetLine(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetPosition(std::int32_t* out) = 0;

 protected:
  ~IKV_XMLError() = default;
};

// Validation schemes.
enum : std::int32_t { KV_XML_VAL_NEVER = 0, KV_XML_VAL_ALWAYS = 1, KV_XML_VAL_AUTO = 2 };

class IKV_XMLSAXParser : public kvp::IUnknown {
 public:
  // The handler that receives the document's content when no import
  // template is in use: given the storage the caller's values come from and
  // the pool option word of its strings; a reference to the handler is put
  // in out (which may be null when the caller keeps none).
  virtual kvp::HRESULT SetDefaultImportHandler(void* storage, std::uint32_t poolOptions, std::int32_t flag,
                                               kvp::IUnknown** out) = 0;
  // 0 on success; -1 for a value out of range.
  virtual std::int32_t SetValidationScheme(std::int32_t scheme) = 0;
  // Option 1: namespaces. Option 2: schema processing (with validation).
  // Option 3: full schema constraint checking. Each 0 or 1.
  virtual std::int32_t SetOption1(std::int32_t on) = 0;
  virtual std::int32_t SetOption2(std::int32_t on) = 0;
  virtual std::int32_t SetOption3(std::int32_t on) = 0;
  // 0 when the document was read without error; -1 otherwise, and the last
  // error tells why. The file name is the system's form of a path.
  virtual std::int32_t ParseFile(ISH_String* fileName) = 0;
  virtual std::int32_t ParseText(ISH_String* text) = 0;
  // The error of the last parse; E_FAIL (and null) when it had none.
  virtual kvp::HRESULT GetLastError(IKV_XMLError** out) = 0;
  // A new handler of the kind (xmlimport.h) that takes the content of the
  // parses after it; a reference is put in out. A template import handler
  // is made after the template source handler has read the template.
  // E_INVALIDARG for another kind.
  virtual kvp::HRESULT CreateImportHandler(std::int32_t kind, IKV_XMLImportHandler** out) = 0;
  // Each parse writes what it read into the trace (none: no trace).
  virtual kvp::HRESULT SetTrace(IKV_XMLTrace* trace) = 0;

 protected:
  ~IKV_XMLSAXParser() = default;
};
