// A stand-in for the XML library: each export answers with its position in
// the provider's table and its arguments, so a caller can tell which export
// a slot reached and what it passed. Built twice: KV_XERCES_COPY tells the
// copies apart through KV_GetAnsiEncoding.
#include <cstdint>

#ifndef KV_XERCES_COPY
#define KV_XERCES_COPY 1
#endif

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void* g_factory = nullptr;
std::int32_t g_unloadAnswer = 0;  // S_OK: may be freed
}  // namespace

#define ONE(n, name) \
  KV_EXPORT std::intptr_t name(std::intptr_t a) { return (n) * 1000 + a; }
#define TWO(n, name) \
  KV_EXPORT std::intptr_t name(std::intptr_t a, std::intptr_t b) { return (n) * 1000 + a * 10 + b; }

KV_EXPORT std::int32_t DllCanUnloadNow() { return g_unloadAnswer; }
ONE(1, KV_CreateXMLDOMDocument)
ONE(2, KV_CreateXMLSAXParser)
ONE(3, KV_CreateXMLTrace)
KV_EXPORT std::intptr_t KV_SetObjectFactory(void* factory) {
  g_factory = factory;
  return 4000;
}
TWO(5, KV_ConvertNodeToDocument)
TWO(6, KV_ConvertNodeToText)
TWO(7, KV_ConvertNodeToElement)
TWO(8, KV_ConvertNodeToAttr)
TWO(9, KV_ConvertTextToNode)
TWO(10, KV_ConvertElementToNode)
TWO(11, KV_ConvertDocumentTypeToNode)
TWO(12, KV_ConvertXMLDeclToNode)
TWO(13, KV_ConvertProcessingInstructionToNode)
TWO(14, KV_ConvertAttrToNode)
TWO(15, KV_ConvertCommentToNode)
TWO(16, KV_ConvertCDATASectionToNode)
TWO(17, KV_IsEncodingSupported)
TWO(18, KV_GetSupportedEncodings)
KV_EXPORT std::intptr_t KV_StringToFileEncoded(std::intptr_t a, std::intptr_t b, std::intptr_t c) {
  return 19000 + a * 100 + b * 10 + c;
}
ONE(20, KV_GetDefaultEncoding)
TWO(21, KV_SetLocale)
TWO(22, KV_GetLocale)
KV_EXPORT std::intptr_t KV_GetAnsiEncoding(std::intptr_t a) { return 23000 + a * 10 + KV_XERCES_COPY; }

// For the test: the factory the provider handed over, and the answer of
// DllCanUnloadNow.
KV_EXPORT void* XercesDouble_Factory() { return g_factory; }
KV_EXPORT void XercesDouble_SetUnloadAnswer(std::int32_t answer) { g_unloadAnswer = answer; }
