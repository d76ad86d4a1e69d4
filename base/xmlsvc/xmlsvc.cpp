// The object factory and the XML service provider.
#include "base/xmlsvc/xmlsvc.h"

#include <dlfcn.h>

#include <string>

#include "base/values/value_support.h"
#include "platform/dl/dl.h"

namespace {

using kvp::E_NOINTERFACE;
using kvp::E_OUTOFMEMORY;
using kvp::E_POINTER;
using kvp::HRESULT;
using kvp::S_OK;
using kvshared::values::heap_delete;
using kvshared::values::heap_new;

std::string& folder_override() {
  static std::string folder;
  return folder;
}

// kvshared's own folder on the host.
std::string module_folder() {
  if (!folder_override().empty()) return folder_override();
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&module_folder), &info) == 0 || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

class ObjectFactory final : public ISH_ObjectFactory {
 public:
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_ObjectFactory*>(this)},
                            {&IID_ISH_ObjectFactory, static_cast<ISH_ObjectFactory*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }
  HRESULT CreateString(const char16_t* text, ISH_String** out) override { return ::CreateString(text, out); }
  HRESULT CreateList(ISH_List** out) override { return ::CreateList(out); }

 private:
  kvp::RefCount refs_;
};

// The exports of the library, in the order of the provider's table.
enum Export {
  kDllCanUnloadNow,
  kCreateXMLDOMDocument,
  kCreateXMLSAXParser,
  kCreateXMLTrace,
  kSetObjectFactory,
  kConvertNodeToDocument,
  kConvertNodeToText,
  kConvertNodeToElement,
  kConvertNodeToAttr,
  kConvertTextToNode,
  kConvertElementToNode,
  kConvertDocumentTypeToNode,
  kConvertXMLDeclToNode,
  kConvertProcessingInstructionToNode,
  kConvertAttrToNode,
  kConvertCommentToNode,
  kConvertCDATASectionToNode,
  kIsEncodingSupported,
  kGetSupportedEncodings,
  kStringToFileEncoded,
  kGetDefaultEncoding,
  kSetLocale,
  kGetLocale,
  kGetAnsiEncoding,
  kExportCount
};

constexpr const char* kExportNames[kExportCount] = {
    "DllCanUnloadNow",        "KV_CreateXMLDOMDocument",     "KV_CreateXMLSAXParser",
    "KV_CreateXMLTrace",      "KV_SetObjectFactory",         "KV_ConvertNodeToDocument",
    "KV_ConvertNodeToText",   "KV_ConvertNodeToElement",     "KV_ConvertNodeToAttr",
    "KV_ConvertTextToNode",   "KV_ConvertElementToNode",     "KV_ConvertDocumentTypeToNode",
    "KV_ConvertXMLDeclToNode", "KV_ConvertProcessingInstructionToNode", "KV_ConvertAttrToNode",
    "KV_ConvertCommentToNode", "KV_ConvertCDATASectionToNode", "KV_IsEncodingSupported",
    "KV_GetSupportedEncodings", "KV_StringToFileEncoded",     "KV_GetDefaultEncoding",
    "KV_SetLocale",           "KV_GetLocale",                "KV_GetAnsiEncoding",
};

using Fn1 = KvXmlArg (*)(KvXmlArg);
using Fn2 = KvXmlArg (*)(KvXmlArg, KvXmlArg);
using Fn3 = KvXmlArg (*)(KvXmlArg, KvXmlArg, KvXmlArg);
using CanUnloadFn = HRESULT (*)();
using SetFactoryFn = KvXmlArg (*)(ISH_ObjectFactory*);

class XMLServiceProvider final : public ISH_XMLServiceProvider {
 public:
  XMLServiceProvider() { load(); }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_XMLServiceProvider*>(this)},
                            {&IID_ISH_XMLServiceProvider, static_cast<ISH_XMLServiceProvider*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    const std::uint32_t left = refs_.release();
    if (left == 0) {
      unload();
      heap_delete(this);
    }
    return left;
  }

  KvXmlArg CreateXMLDOMDocument(KvXmlArg a) override { return call(kCreateXMLDOMDocument, a); }
  KvXmlArg CreateXMLSAXParser(KvXmlArg a) override {
    call(kCreateXMLSAXParser, a);
    return 0;
  }
  KvXmlArg CreateXMLTrace(KvXmlArg a) override {
    call(kCreateXMLTrace, a);
    return 0;
  }
  KvXmlArg ConvertNodeToDocument(KvXmlArg a, KvXmlArg b) override { return call(kConvertNodeToDocument, a, b); }
  KvXmlArg ConvertNodeToText(KvXmlArg a, KvXmlArg b) override { return call(kConvertNodeToText, a, b); }
  KvXmlArg ConvertNodeToElement(KvXmlArg a, KvXmlArg b) override { return call(kConvertNodeToElement, a, b); }
  KvXmlArg ConvertNodeToAttr(KvXmlArg a, KvXmlArg b) override { return call(kConvertNodeToAttr, a, b); }
  KvXmlArg ConvertTextToNode(KvXmlArg a, KvXmlArg b) override { return call(kConvertTextToNode, a, b); }
  KvXmlArg ConvertElementToNode(KvXmlArg a, KvXmlArg b) override { return call(kConvertElementToNode, a, b); }
  KvXmlArg ConvertDocumentTypeToNode(KvXmlArg a, KvXmlArg b) override {
    return call(kConvertDocumentTypeToNode, a, b);
  }
  KvXmlArg ConvertXMLDeclToNode(KvXmlArg a, KvXmlArg b) override { return call(kConvertXMLDeclToNode, a, b); }
  KvXmlArg ConvertProcessingInstructionToNode(KvXmlArg a, KvXmlArg b) override {
    return call(kConvertProcessingInstructionToNode, a, b);
  }
  KvXmlArg ConvertAttrToNode(KvXmlArg a, KvXmlArg b) override { return call(kConvertAttrToNode, a, b); }
  KvXmlArg ConvertCommentToNode(KvXmlArg a, KvXmlArg b) override { return call(kConvertCommentToNode, a, b); }
  KvXmlArg ConvertCDATASectionToNode(KvXmlArg a, KvXmlArg b) override {
    return call(kConvertCDATASectionToNode, a, b);
  }
  KvXmlArg IsEncodingSupported(KvXmlArg a, KvXmlArg b) override { return call(kIsEncodingSupported, a, b); }
  KvXmlArg GetSupportedEncodings(KvXmlArg a, KvXmlArg b) override { return call(kGetSupportedEncodings, a, b); }
  KvXmlArg StringToFileEncoded(KvXmlArg a, KvXmlArg b, KvXmlArg c) override {
    auto f = reinterpret_cast<Fn3>(functions_[kStringToFileEncoded]);
    return f ? f(a, b, c) : 0;
  }
  KvXmlArg GetDefaultEncoding(KvXmlArg a) override { return call(kGetDefaultEncoding, a); }
  KvXmlArg SetLocale(KvXmlArg a, KvXmlArg b) override { return call(kSetLocale, a, b); }
  KvXmlArg GetLocale(KvXmlArg a, KvXmlArg b) override { return call(kGetLocale, a, b); }
  KvXmlArg GetAnsiEncoding(KvXmlArg a) override { return call(kGetAnsiEncoding, a); }

 private:
  KvXmlArg call(Export e, KvXmlArg a) {
    auto f = reinterpret_cast<Fn1>(functions_[e]);
    return f ? f(a) : 0;
  }
  KvXmlArg call(Export e, KvXmlArg a, KvXmlArg b) {
    auto f = reinterpret_cast<Fn2>(functions_[e]);
    return f ? f(a, b) : 0;
  }

  void load() {
    const std::string folder = module_folder();
    // The parser modules the library needs; never freed, their handles not kept.
    if (!kvp::dl::is_loaded(u"xerces-c_2_6.dll")) {
      if (kvp::dl::load_library_in(folder, u"xerces-c_2_6.dll"))
        kvp::dl::load_library_in(folder, u"xerces-depdom_2_6.dll");
    } else if (!kvp::dl::load_library(u"xerces-depdom_2_6.dll")) {
      kvp::dl::load_library_in(folder, u"xerces-depdom_2_6.dll");
    }
    // Beside kvshared first, then through the loader's search (there is no
    // critical-error dialog to suppress here).
    module_ = kvp::dl::load_library_in(folder, u"kvxerces120.dll");
    if (!module_) module_ = kvp::dl::load_library(u"kvxerces120.dll");
    if (!module_) return;
    for (int i = 0; i < kExportCount; ++i) functions_[i] = kvp::dl::get_proc_address(module_, kExportNames[i]);
    if (auto setFactory = reinterpret_cast<SetFactoryFn>(functions_[kSetObjectFactory])) {
      if (KV_CreateKVObjectFactory(&factory_) >= 0 && factory_) setFactory(factory_);
    }
  }

  void unload() {
    if (module_) {
      auto canUnload = reinterpret_cast<CanUnloadFn>(functions_[kDllCanUnloadNow]);
      if (canUnload && canUnload() == S_OK) {
        // A library that goes lets go of the factory first; one that stays
        // keeps it for the objects it still has.
        if (auto setFactory = reinterpret_cast<SetFactoryFn>(functions_[kSetObjectFactory])) setFactory(nullptr);
        kvp::dl::free_library(module_);
      }
    }
    module_ = nullptr;
    for (void*& f : functions_) f = nullptr;
    if (factory_) {
      factory_->Release();
      factory_ = nullptr;
    }
  }

  kvp::RefCount refs_;
  ISH_ObjectFactory* factory_ = nullptr;
  kvp::HMODULE module_ = nullptr;
  void* functions_[kExportCount] = {};
};

}  // namespace

namespace kvshared::xmlsvc {

void set_module_folder(const char* hostFolder) { folder_override() = hostFolder ? hostFolder : ""; }

}  // namespace kvshared::xmlsvc

extern "C" {

HRESULT KV_CreateKVObjectFactory(ISH_ObjectFactory** out) {
  if (!out) return E_POINTER;
  *out = heap_new<ObjectFactory>();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT KV_CreateXMLServiceProvider(ISH_XMLServiceProvider** out) {
  if (!out) return E_POINTER;
  *out = heap_new<XMLServiceProvider>();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // extern "C"
