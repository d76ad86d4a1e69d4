#pragma once
// The XML service provider and the object factory.
//
// XML parsing, the document object model and encodings come from the XML
// library "kvxerces120.dll", which is loaded by name, never linked. A provider
// loads it (from kvshared's own folder first, then through the loader's
// search), binds its 24 exports by name and hands it an object factory
// through which the library makes kvshared's string and list objects. Each
// slot of the provider calls one export with its arguments unchanged and
// returns the export's result, or 0 when the export is not bound; what the
// arguments mean is the library's.
#include <cstdint>

#include "base/export.h"
#include "base/values/values.h"
#include "platform/com/com.h"

inline constexpr kvp::IID IID_ISH_ObjectFactory = {
    0xFB1D9755, 0x24EF, 0x11D6, {0x95, 0xAF, 0x00, 0xB0, 0xD0, 0x24, 0x63, 0x1C}};
inline constexpr kvp::IID IID_ISH_XMLServiceProvider = {
    0x7D49F221, 0xC7AF, 0x11D5, {0x95, 0x9B, 0x00, 0xB0, 0xD0, 0x24, 0x63, 0x1C}};

class ISH_ObjectFactory : public kvp::IUnknown {
 public:
  // CreateString and CreateList of the value objects.
  virtual kvp::HRESULT CreateString(const char16_t* text, ISH_String** out) = 0;
  virtual kvp::HRESULT CreateList(ISH_List** out) = 0;

 protected:
  ~ISH_ObjectFactory() = default;
};

// Arguments and results are the library's pointer-sized values.
using KvXmlArg = std::intptr_t;

class ISH_XMLServiceProvider : public kvp::IUnknown {
 public:
  virtual KvXmlArg CreateXMLDOMDocument(KvXmlArg a) = 0;
  // These two always answer 0.
  virtual KvXmlArg CreateXMLSAXParser(KvXmlArg a) = 0;
  virtual KvXmlArg CreateXMLTrace(KvXmlArg a) = 0;
  virtual KvXmlArg ConvertNodeToDocument(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertNodeToText(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertNodeToElement(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertNodeToAttr(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertTextToNode(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertElementToNode(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertDocumentTypeToNode(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertXMLDeclToNode(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertProcessingInstructionToNode(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertAttrToNode(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertCommentToNode(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg ConvertCDATASectionToNode(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg IsEncodingSupported(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg GetSupportedEncodings(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg StringToFileEncoded(KvXmlArg a, KvXmlArg b, KvXmlArg c) = 0;
  virtual KvXmlArg GetDefaultEncoding(KvXmlArg a) = 0;
  virtual KvXmlArg SetLocale(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg GetLocale(KvXmlArg a, KvXmlArg b) = 0;
  virtual KvXmlArg GetAnsiEncoding(KvXmlArg a) = 0;

 protected:
  ~ISH_XMLServiceProvider() = default;
};

extern "C" {

KVSHARED_API kvp::HRESULT KV_CreateKVObjectFactory(ISH_ObjectFactory** out);
// A provider, whether or not the library could be loaded (its slots then
// answer 0); E_OUTOFMEMORY only when the provider itself cannot be had.
KVSHARED_API kvp::HRESULT KV_CreateXMLServiceProvider(ISH_XMLServiceProvider** out);

}  // extern "C"

namespace kvshared::xmlsvc {

// The host folder the provider takes for kvshared's own: the folder of the
// module that holds this code, unless a test names another (an empty text
// goes back to the module's folder).
void set_module_folder(const char* hostFolder);

}  // namespace kvshared::xmlsvc
