#include "engine/data/source/rpwsproxy.h"

#include <algorithm>
#include <string>

#include "engine/definition/exprengine.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/profile/profile.h"

namespace {

using Traits = std::char_traits<char16_t>;

template <typename F>
void bind(kvp::HMODULE module, F* entry, const char* name) {
  *entry = module ? reinterpret_cast<F>(kvp::dl::get_proc_address(module, name)) : nullptr;
}

}  // namespace

RPWsdlProxyLib::RPWsdlProxyLib(kvstg_context* storage, kvstg_pool* pool) : storage(storage), pool(pool) {
  module = kvp::dl::load_library(u"kvNetWSDL120.dll");
  bind(module, &init, "wsnet_init");
  bind(module, &uninit, "wsnet_uninit");
  bind(module, &setWSDLLocation, "wsnet_setWSDLLocation");
  bind(module, &generateCSCode, "wsnet_GenerateCSCode");
  bind(module, &getDllManagedName, "wsnet_getDllManagedName");
  bind(module, &getMethodCount, "wsnet_GetMethodCount");
  bind(module, &getMethodName, "wsnet_GetMethodName");
  bind(module, &getMethodDefinitionCount, "wsnet_GetMethodDefinitionCount");
  bind(module, &getMethodDefinition, "wsnet_GetMethodDefinition");
  bind(module, &getMethodStructureDefinitionCount, "wsnet_GetMethodStructureDefinitionCount");
  bind(module, &getMethodStructureDefinition, "wsnet_GetMethodStructureDefinition");
  bind(module, &getParameterCount, "wsnet_GetParameterCount");
  bind(module, &getParameterName, "wsnet_GetParameterName");
  bind(module, &getProxyCount, "wsnet_GetProxyCount");
  bind(module, &getProxyName, "wsnet_GetProxyName");
  bind(module, &getLastError, "wsnet_getLastError");
  bind(module, &setDllName, "wsnet_setDllName");
  bind(module, &isProxyOrStruct, "wsnet_IsProxyOrStruct");
  bind(module, &getWSDLLocation, "wsnet_getWSDLLocation");
}

RPWsdlProxyLib::~RPWsdlProxyLib() {
  if (error_) kvstg_fee(storage, error_);
  if (module) kvp::dl::free_library(module);
}

void RPWsdlProxyLib::SetError(const char16_t* text, std::size_t length) {
  if (error_) kvstg_fee(storage, error_);
  error_ = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((length + 1) * 2), pool));
  if (!error_) return;
  Traits::copy(error_, text, length);
  error_[length] = 0;
}

std::int32_t RPWsdlProxyLib::Failed(std::int32_t result) {
  if (result == 0) return 0;
  const std::int32_t length = getLastError ? getLastError(nullptr) : 0;
  std::u16string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, u'\0');
  if (length > 0) getLastError(text.data());
  SetError(text.c_str(), Traits::length(text.c_str()));
  return result;
}

std::int32_t RPWsdlProxyLib::Missing(const char16_t* entry) {
  const std::u16string text =
      module ? u"The proxy-generation library kvNetWSDL120.dll has no entry " + std::u16string(entry)
             : std::u16string(u"The proxy-generation library kvNetWSDL120.dll cannot be loaded");
  SetError(text.c_str(), text.size());
  return -1;
}

std::int32_t RPWsdlProxyLib::Init(const char16_t* directory) {
  return init ? Failed(init(directory)) : Missing(u"wsnet_init");
}

std::int32_t RPWsdlProxyLib::SetWSDLLocation(const char16_t* wsdl) {
  return setWSDLLocation ? Failed(setWSDLLocation(wsdl)) : Missing(u"wsnet_setWSDLLocation");
}

std::int32_t RPWsdlProxyLib::Generate(const char16_t* assembly, std::int32_t flag) {
  return generateCSCode ? Failed(generateCSCode(assembly, flag)) : Missing(u"wsnet_GenerateCSCode");
}

void RPWsdlProxyLib::Uninit() {
  if (uninit) uninit();
}

void rpGenerateWebServiceProxies(RPCompileContext* c) {
  RPInstance* r = c ? c->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || t->sourceKind != RP_SOURCE_WEBSERVICE || !t->webService) return;
  // In the painter the initialisation file decides.
  if (kvp::dl::is_loaded(u"kvRPP120.dll")) {
    char16_t setting[9] = {};
    kvp::profile::get_profile_string(u"row pane", u"GenerateWSAssembliesOnCompile", u"", setting, 8);
    if (std::u16string_view(setting) != u"yes" && std::u16string_view(setting) != u"YES") return;
  }
  RPWsdlProxyLib lib(r->storage, r->pool);
  const std::u16string folder = kvp::file::current_directory().substr(0, 520);
  bool failed = lib.Init(folder.c_str()) != 0;
  // The data source's service, then the update methods' in this order.
  const RPWebService* services[4] = {t->webService};
  for (int op = 0; t->methods && op < 3; ++op) {
    const RPMethod* m = t->methods->method[op];
    if (m && m->type == RP_METHOD_WS) services[op + 1] = m->webService;
  }
  for (const RPWebService* ws : services) {
    if (failed) break;
    if (!ws || !ws->wsdl || !ws->wsdl[0]) continue;
    lib.SetWSDLLocation(ws->wsdl);
    failed = lib.Generate(ws->assembly ? ws->assembly : u"", 1) != 0;
  }
  if (failed) {
    const std::u16string_view text(lib.LastError());
    const std::size_t n = std::min<std::size_t>(text.size(), RP_EXPR_ERROR_SIZE - 1);
    Traits::copy(c->errorText, text.data(), n);
    c->errorText[n] = 0;
  }
  lib.Uninit();
}

namespace {
[[maybe_unused]] const bool g_bound = [] {
  rpSetWebServiceProxyStep(rpGenerateWebServiceProxies);
  return true;
}();
}  // namespace
