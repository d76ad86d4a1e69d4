#pragma once
// The client proxies of the web services a compiled definition names,
// made through the proxy-generation library ("kvNetWSDL120.dll", loaded by
// name): for the data source's web service and for each web-service update
// method, the service description at its WSDL location is read and the
// proxy of its assembly generated.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "engine/data/retrieve/wsruntime/kvnetwsdl.h"
#include "engine/definition/rpsyntax.h"
#include "platform/kernel/kernel.h"

// The loaded proxy-generation library with its entry points (each null
// when the library or the entry is missing) and its last error text.
class RPWsdlProxyLib {
 public:
  RPWsdlProxyLib(kvstg_context* storage, kvstg_pool* pool);
  ~RPWsdlProxyLib();
  RPWsdlProxyLib(const RPWsdlProxyLib&) = delete;
  RPWsdlProxyLib& operator=(const RPWsdlProxyLib&) = delete;

  // 0 on success; non-zero on failure, the last error text refreshed (a
  // missing library or entry fails with a text of its own).
  std::int32_t Init(const char16_t* directory);
  std::int32_t SetWSDLLocation(const char16_t* wsdl);
  std::int32_t Generate(const char16_t* assembly, std::int32_t flag);
  void Uninit();
  // An empty text when there is none.
  const char16_t* LastError() const { return error_ ? error_ : u""; }

  kvp::HMODULE module = nullptr;
  kvstg_context* storage;
  kvstg_pool* pool;
  KVWsnetInit init = nullptr;
  KVWsnetUninit uninit = nullptr;
  KVWsnetSetWSDLLocation setWSDLLocation = nullptr;
  KVWsnetGenerateCSCode generateCSCode = nullptr;
  KVWsnetGetText getDllManagedName = nullptr;
  KVWsnetGetCount getMethodCount = nullptr;
  KVWsnetGetItem getMethodName = nullptr;
  KVWsnetGetCount getMethodDefinitionCount = nullptr;
  KVWsnetGetItem getMethodDefinition = nullptr;
  KVWsnetGetCount getMethodStructureDefinitionCount = nullptr;
  KVWsnetGetItem getMethodStructureDefinition = nullptr;
  KVWsnetGetParameterCount getParameterCount = nullptr;
  KVWsnetGetParameterName getParameterName = nullptr;
  KVWsnetGetCount getProxyCount = nullptr;
  KVWsnetGetItem getProxyName = nullptr;
  KVWsnetGetText getLastError = nullptr;
  KVWsnetSetDllName setDllName = nullptr;
  KVWsnetIsProxyOrStruct isProxyOrStruct = nullptr;
  KVWsnetGetText getWSDLLocation = nullptr;

 private:
  std::int32_t Failed(std::int32_t result);
  std::int32_t Missing(const char16_t* entry);
  void SetError(const char16_t* text, std::size_t length);
  char16_t* error_ = nullptr;
};

// After a compile without errors whose data source is a web service: the
// proxies generated in the current folder. A failure leaves the library's
// error text in the context's error text; the compile itself goes on.
void rpGenerateWebServiceProxies(RPCompileContext* context);
