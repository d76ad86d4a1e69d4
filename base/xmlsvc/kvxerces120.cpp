// The XML library that the XML service provider loads as "kvxerces120.dll",
// over Xerces-C: its SAX parser with the default import handler, validation
// scheme, options, parsing of files and texts and the last parse's error;
// the import handlers and the trace writer are in kvxercesimport.cpp.
// The document object model is in kvxercesdom.cpp; the other exports not
// provided here answer 0.
//
// Documents are read on their own: an entity resolver answers every external
// entity, external DTD subset and schema with an empty input, Xerces' own
// resolution is off (so nothing is opened or fetched), and a security manager
// keeps the limit on entity expansions.
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/xmlsvc/kvxerces_internal.h"
#include "base/xmlsvc/xmldom.h"
#include "base/xmlsvc/xmlparser.h"
#include "base/xmlsvc/xmlsvc.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace xc = XERCES_CPP_NAMESPACE;
using kvp::E_FAIL;
using kvp::E_POINTER;
using kvp::HRESULT;
using kvp::S_OK;

std::atomic<int> g_objects{0};
bool g_started = false;
std::mutex g_startLock;
void* g_factory = nullptr;

bool start_xerces() {
  std::lock_guard<std::mutex> hold(g_startLock);
  if (g_started) return true;
  try {
    xc::XMLPlatformUtils::Initialize();
  } catch (...) {
    return false;
  }
  g_started = true;
  return true;
}

const char16_t* text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  if (!s || s->GetText(&t) < 0) return nullptr;
  return t;
}

class XmlError final : public kvxerces::LibraryObject<IKV_XMLError, &IID_IKV_XMLError> {
 public:
  XmlError(std::u16string message, std::u16string source, std::int32_t line, std::int32_t position)
      : message_(std::move(message)), source_(std::move(source)), line_(line), position_(position) {}
  HRESULT GetMessage(const char16_t** out) override { return text(message_, out); }
  HRESULT GetSource(const char16_t** out) override { return text(source_, out); }
  HRESULT GetLine(std::int32_t* out) override { return number(line_, out); }
  HRESULT GetPosition(std::int32_t* out) override { return number(position_, out); }

 private:
  static HRESULT text(const std::u16string& t, const char16_t** out) {
    if (!out) return E_POINTER;
    *out = t.empty() ? nullptr : t.c_str();
    return t.empty() ? E_FAIL : S_OK;
  }
  static HRESULT number(std::int32_t n, std::int32_t* out) {
    if (!out) return E_POINTER;
    *out = n;
    return n > 0 ? S_OK : E_FAIL;
  }

  std::u16string message_, source_;
  std::int32_t line_, position_;
};

using kvxerces::EmptyResolver;

// Keeps the first error or fatal error of a parse; warnings pass.
class FirstError final : public xc::ErrorHandler {
 public:
  void warning(const xc::SAXParseException&) override {}
  void error(const xc::SAXParseException& e) override { keep(e); }
  void fatalError(const xc::SAXParseException& e) override { keep(e); }
  void resetErrors() override { seen = false; }
  void keep(const xc::SAXParseException& e) {
    if (seen) return;
    seen = true;
    message = e.getMessage() ? e.getMessage() : u"";
    line = static_cast<std::int32_t>(e.getLineNumber());
    position = static_cast<std::int32_t>(e.getColumnNumber());
  }
  bool seen = false;
  std::u16string message;
  std::int32_t line = 0, position = 0;
};

// The memory of one parser: whatever the parser still holds when it goes is
// freed with it. Xerces as the system ships it keeps the entity record of
// every external DTD subset it reads (the price of its mend of a
// use-after-free there), one for each validating parse of such a document.
class ParserMemory final : public xc::MemoryManager {
 public:
  ParserMemory() = default;
  ParserMemory(const ParserMemory&) = delete;
  ParserMemory& operator=(const ParserMemory&) = delete;
  ~ParserMemory() override {
    for (void* block : blocks_) ::operator delete(block);
  }
  xc::MemoryManager* getExceptionMemoryManager() override { return xc::XMLPlatformUtils::fgMemoryManager; }
  void* allocate(XMLSize_t size) override {
    void* block = nullptr;
    try {
      block = ::operator new(size);
      blocks_.insert(block);
    } catch (...) {
      ::operator delete(block);
      throw xc::OutOfMemoryException();
    }
    return block;
  }
  void deallocate(void* block) override {
    if (!block) return;
    blocks_.erase(block);
    ::operator delete(block);
  }

 private:
  std::unordered_set<void*> blocks_;
};

class SaxParser final : public IKV_XMLSAXParser {
 public:
  SaxParser() : parser_(nullptr, &memory_) {
    ++g_objects;
    parser_.setErrorHandler(&errors_);
    parser_.setXMLEntityResolver(&resolver_);
    parser_.setDisableDefaultEntityResolution(true);
    parser_.setLoadExternalDTD(false);
    parser_.setSecurityManager(&security_);
    parser_.setValidationScheme(xc::SAXParser::Val_Auto);
    parser_.setExitOnFirstFatalError(true);
  }
  ~SaxParser() {
    if (handler_) handler_->Release();
    if (trace_) trace_->Release();
    if (lastError_) lastError_->Release();
  }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<IKV_XMLSAXParser*>(this)},
                            {&IID_IKV_XMLSAXParser, static_cast<IKV_XMLSAXParser*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] {
      delete this;
      --g_objects;
    });
  }

  HRESULT SetDefaultImportHandler(void*, std::uint32_t, std::int32_t, kvp::IUnknown** out) override {
    IKV_XMLImportHandler* h = nullptr;
    const HRESULT made = CreateImportHandler(KV_XML_HANDLER_DEFAULT_IMPORT, out ? &h : nullptr);
    if (out) *out = h;
    return made;
  }
  HRESULT CreateImportHandler(std::int32_t kind, IKV_XMLImportHandler** out) override {
    if (out) *out = nullptr;
    const kvxerces::ImportHandler* source =
        handler_ && handler_->kind() == KV_XML_HANDLER_TEMPLATE_SOURCE ? handler_ : nullptr;
    kvxerces::ImportHandler* h = kvxerces::make_import_handler(kind, source);
    if (!h) return kind >= KV_XML_HANDLER_TEMPLATE_SOURCE && kind <= KV_XML_HANDLER_TEMPLATE_IMPORT
                      ? kvp::E_OUTOFMEMORY
                      : kvp::E_INVALIDARG;
    if (handler_) handler_->Release();
    handler_ = h;
    if (out) {
      h->AddRef();
      *out = h;
    }
    return S_OK;
  }
  HRESULT SetTrace(IKV_XMLTrace* trace) override {
    if (trace) trace->AddRef();
    if (trace_) trace_->Release();
    trace_ = trace;
    return S_OK;
  }
  std::int32_t SetValidationScheme(std::int32_t scheme) override {
    switch (scheme) {
      case KV_XML_VAL_NEVER: parser_.setValidationScheme(xc::SAXParser::Val_Never); return 0;
      case KV_XML_VAL_ALWAYS: parser_.setValidationScheme(xc::SAXParser::Val_Always); return 0;
      case KV_XML_VAL_AUTO: parser_.setValidationScheme(xc::SAXParser::Val_Auto); return 0;
      default: return -1;
    }
  }
  std::int32_t SetOption1(std::int32_t on) override { return flag(on, [&](bool b) { parser_.setDoNamespaces(b); }); }
  std::int32_t SetOption2(std::int32_t on) override { return flag(on, [&](bool b) { parser_.setDoSchema(b); }); }
  std::int32_t SetOption3(std::int32_t on) override {
    return flag(on, [&](bool b) { parser_.setValidationSchemaFullChecking(b); });
  }

  std::int32_t ParseFile(ISH_String* fileName) override {
    const char16_t* name = text_of(fileName);
    if (!name || !*name) return fail(u"No document was named.", u"");
    const std::optional<std::string> host = kvp::file::host_path(name);
    if (!host) return fail(u"The document's name is not a usable path.", name);
    const std::u16string hostName = kvp::text::from_utf8(*host);
    return parse(name, [&] {
      xc::LocalFileInputSource source(hostName.c_str());
      parser_.parse(source);
    });
  }
  std::int32_t ParseText(ISH_String* text) override {
    const char16_t* t = text_of(text);
    if (!t) return fail(u"No document text was given.", u"");
    std::size_t units = 0;
    while (t[units]) ++units;
    return parse(u"", [&] {
      xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(t), units * sizeof(char16_t), u"text", false);
      source.setEncoding(u"UTF-16LE");
      parser_.parse(source);
    });
  }
  HRESULT GetLastError(IKV_XMLError** out) override {
    if (!out) return E_POINTER;
    *out = lastError_;
    if (!lastError_) return E_FAIL;
    lastError_->AddRef();
    return S_OK;
  }

 private:
  template <typename Set>
  static std::int32_t flag(std::int32_t on, Set set) {
    if (on != 0 && on != 1) return -1;
    set(on == 1);
    return 0;
  }
  std::int32_t fail(std::u16string message, std::u16string source, std::int32_t line = 0,
                    std::int32_t position = 0) {
    if (lastError_) lastError_->Release();
    lastError_ = new (std::nothrow) XmlError(std::move(message), std::move(source), line, position);
    return -1;
  }
  template <typename Run>
  std::int32_t parse(const char16_t* source, Run run) {
    if (lastError_) {
      lastError_->Release();
      lastError_ = nullptr;
    }
    errors_.resetErrors();
    parser_.setDocumentHandler(handler_ ? handler_->sink() : nullptr);
    try {
      run();
    } catch (const xc::SAXParseException& e) {
      errors_.keep(e);
    } catch (const xc::XMLException& e) {
      return fail(e.getMessage() ? e.getMessage() : u"", source);
    } catch (const xc::OutOfMemoryException&) {
      return fail(u"Out of memory.", source);
    } catch (...) {
      return fail(u"The document could not be read.", source);
    }
    if (!errors_.seen) {
      Trace(source, nullptr);
      return 0;
    }
    const std::int32_t failed = fail(errors_.message, source, errors_.line, errors_.position);
    Trace(source, errors_.message.c_str());
    return failed;
  }
  // "XML PARSED: <file or TEXT>", and why it failed.
  void Trace(const char16_t* source, const char16_t* failure) {
    if (!trace_) return;
    std::u16string line = u"XML PARSED: ";
    line += source && *source ? source : u"TEXT";
    if (failure) {
      line += u" - FAILED: ";
      line += failure;
    }
    trace_->Write(line.c_str());
    trace_->EndLine();
  }

  kvp::RefCount refs_;
  ParserMemory memory_;  // before the parser, which goes first
  xc::SAXParser parser_;
  FirstError errors_;
  EmptyResolver resolver_;
  xc::SecurityManager security_;
  kvxerces::ImportHandler* handler_ = nullptr;
  IKV_XMLTrace* trace_ = nullptr;
  IKV_XMLError* lastError_ = nullptr;
};

}  // namespace

namespace kvxerces {

bool start() { return start_xerces(); }
std::atomic<int>& live_objects() { return g_objects; }
ISH_ObjectFactory* factory() { return static_cast<ISH_ObjectFactory*>(g_factory); }

// Every outside resource reads as empty.
xc::InputSource* EmptyResolver::resolveEntity(xc::XMLResourceIdentifier* id) {
  static const XMLByte kNothing[1] = {0};
  return new xc::MemBufInputSource(kNothing, 0, id && id->getSystemId() ? id->getSystemId() : u"", false);
}

}  // namespace kvxerces

// While the library's objects live it stays; once Xerces was started it
// stays for good (its state outlives any one provider).
KV_EXPORT std::int32_t DllCanUnloadNow() { return g_objects.load() == 0 && !g_started ? S_OK : kvp::S_FALSE; }

// arg: the address of an IKV_XMLSAXParser* that receives a new parser (null
// when it cannot be had).
KV_EXPORT std::intptr_t KV_CreateXMLSAXParser(std::intptr_t arg) {
  auto** out = reinterpret_cast<IKV_XMLSAXParser**>(arg);
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!start_xerces()) return E_FAIL;
  try {
    *out = new SaxParser();
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

// The library holds the factory it is given, so that documents made before
// the provider went still make their strings with it; null lets it go.
KV_EXPORT std::intptr_t KV_SetObjectFactory(void* factory) {
  auto* given = static_cast<ISH_ObjectFactory*>(factory);
  if (given) given->AddRef();
  auto* old = static_cast<ISH_ObjectFactory*>(g_factory);
  g_factory = factory;
  if (old) old->Release();
  return 0;
}

// Not provided yet.
#define KV_NONE1(name) \
  KV_EXPORT std::intptr_t name(std::intptr_t) { return 0; }
#define KV_NONE2(name) \
  KV_EXPORT std::intptr_t name(std::intptr_t, std::intptr_t) { return 0; }
KV_NONE2(KV_ConvertNodeToDocument)
KV_NONE2(KV_ConvertNodeToText)
KV_NONE2(KV_ConvertNodeToElement)
KV_NONE2(KV_ConvertNodeToAttr)
KV_NONE2(KV_ConvertTextToNode)
KV_NONE2(KV_ConvertElementToNode)
KV_NONE2(KV_ConvertDocumentTypeToNode)
KV_NONE2(KV_ConvertXMLDeclToNode)
KV_NONE2(KV_ConvertProcessingInstructionToNode)
KV_NONE2(KV_ConvertAttrToNode)
KV_NONE2(KV_ConvertCommentToNode)
KV_NONE2(KV_ConvertCDATASectionToNode)
KV_NONE2(KV_GetSupportedEncodings)
KV_NONE1(KV_GetDefaultEncoding)
KV_NONE2(KV_SetLocale)
KV_NONE2(KV_GetLocale)
KV_NONE1(KV_GetAnsiEncoding)
