#pragma once
// The C interface of the application server's ORB library ("libzcc.dll"),
// as this machine binds it by name, and the request record through which
// the client stubs of the transaction service call an object's operations.
//
// Every entry reports a status in its first argument: 0 for success, else
// the number of the CORBA system exception that the call ended with
// (fncorba.h turns it into the thrown exception). Texts are 8-bit.
#include <cstddef>
#include <cstdint>

extern "C" {

// One call of an operation of an object: the IDL operation name and its
// in values; the ORB fills the out values, or names the user exception the
// operation raised by its repository id (null when none).
struct ZephRequest {
  const char* operation;
  std::int32_t inLong = 0;     // commit's report_heuristics, set_timeout's seconds
  void* inObject = nullptr;    // resume's control
  std::int32_t outLong = 0;    // get_status
  void* outObject = nullptr;   // get_control, suspend (a reference the caller deletes)
  char* outText = nullptr;     // get_transaction_name (ZephMemory__alloc'd, the caller frees it)
  const char* userException = nullptr;  // a repository id, or null
};

using ZephORBNewFn = void* (*)(std::int32_t* status, std::int32_t argc, char** argv);
using ZephORBDeleteFn = void (*)(void* orb);
using ZephStringToObjectFn = void* (*)(std::int32_t* status, void* orb, const char* text);
using ZephNarrowFn = void* (*)(std::int32_t* status, void* reference, const char* repositoryId);
using ZephDeleteRefFn = void (*)(void* reference);
using ZephInvokeFn = void (*)(std::int32_t* status, void* reference, ZephRequest* request);
using ZephAllocFn = void* (*)(std::size_t bytes, const void* tag);
using ZephFreeFn = void (*)(void* block);

}  // extern "C"

namespace kvvm::sysfunc {

// The library's name and its entries, in the order they are bound.
inline constexpr char16_t kOrbLibrary[] = u"libzcc.dll";
struct OrbEntries {
  ZephORBNewFn newOrb;                  // "new_ZephORB"
  ZephORBDeleteFn deleteOrb;            // "delete_ZephORB"
  ZephStringToObjectFn stringToObject;  // "ZephORB_string_to_object"
  ZephNarrowFn narrow;                  // "ZephObjectRef_narrow"
  ZephDeleteRefFn deleteRef;            // "delete_ZephObjectRef"
  ZephInvokeFn invoke;                  // "ZephObjectRef_invoke"
  ZephAllocFn alloc;                    // "ZephMemory__alloc"
  ZephFreeFn free;                      // "ZephMemory__free"
};

}  // namespace kvvm::sysfunc
