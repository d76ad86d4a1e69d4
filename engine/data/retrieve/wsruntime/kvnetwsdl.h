#pragma once
// The entry points of the proxy-generation library ("kvNetWSDL120.dll"):
// it reads a service description (WSDL, from a file or an "http:" URL),
// answers its services (proxies), methods, method definitions (the form of
// wsnet.h), parameters and structures, and writes the proxy of an
// assembly: the file ASSEMBLY.wsproxy in the folder given to wsnet_init,
// which lists the service's address and every method with its definition
// and structures. Texts are UTF-16; an entry that fills a buffer gives the
// length in characters without the terminator and fills nothing for a null
// buffer. Entries that can fail give 0 on success and non-zero on failure,
// after which wsnet_getLastError gives the reason.
#include <cstdint>

extern "C" {
using KVWsnetInit = std::int32_t (*)(const char16_t* directory);
using KVWsnetUninit = void (*)();
using KVWsnetSetWSDLLocation = std::int32_t (*)(const char16_t* wsdl);
using KVWsnetGenerateCSCode = std::int32_t (*)(const char16_t* assembly, std::int32_t flag);
using KVWsnetGetText = std::int32_t (*)(char16_t* buffer);
using KVWsnetGetCount = std::int32_t (*)();
using KVWsnetGetItem = std::int32_t (*)(std::int32_t index, char16_t* buffer);
using KVWsnetGetParameterCount = std::int32_t (*)(std::int32_t method);
using KVWsnetGetParameterName = std::int32_t (*)(std::int32_t method, std::int32_t index, char16_t* buffer);
using KVWsnetSetDllName = std::int32_t (*)(const char16_t* name);
using KVWsnetIsProxyOrStruct = std::int32_t (*)(const char16_t* name);
}
