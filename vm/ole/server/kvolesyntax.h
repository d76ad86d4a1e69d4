#pragma once
// The members of a control or automation class, read from its registered
// type library, as script declaration lines ("long Add(long a, long b)"),
// as counts, and the renaming of member names that the script language
// reserves. Everything runs on the calling thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/typelib/typelib.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/export.h"
#include "vm/ole/kvroiobj.h"

// What the lines of a nesting consumer (a tree) hang under: the slot that
// names the parent of the next line, and the value of the line last added.
struct ob_this;

struct KVOLESYNTAXNEST {
  std::intptr_t* parentSlot;
  std::intptr_t lastAdded;
};

// The class that receives the events made from a control's event
// interface (the context of a request of kind 6).
struct KVOLEEVENTTARGET {
  ob_this* session;
  std::uint32_t classHandle;  // group id low half, class word high half
};

// One enumeration request; the caller owns it.
struct KVOLEENUMSYNTAX {
  // 0 functions, 1 events, 2 properties, 3 to 5 the counts of each, 6 the
  // events of the owning script class (context: a KVOLEEVENTTARGET).
  std::int32_t kind;
  // Takes each line (null for the counts) and the context; a negative
  // answer ends the enumeration.
  std::int32_t (*consumer)(const char16_t* text, void* context);
  void* context;
  std::int32_t count;  // set by the counts before the consumer is called
  // Member names left out (exact match), null-terminated; or null.
  SCPPSTRING** exclusions;
  KVOLESYNTAXNEST* nest;  // null for a consumer that does not nest
};

namespace kvvm::ole {

inline constexpr std::int32_t kNoTypeLibId = -4150;
inline constexpr std::int32_t kTypeLibLoadFailed = -4151;
inline constexpr std::int32_t kNoClsidText = -6280;

}  // namespace kvvm::ole

using KVROI_ReservedWordTest = std::int32_t (*)(void* context, const char16_t* name);
using KVROI_CompilerContextGetter = void* (*)();

extern "C" {

KVVM_API std::int32_t KVOLE_EnumTypeInfo(kvp::ITypeInfo* info, KVOLEENUMSYNTAX* request);
KVVM_API std::int32_t KVOLE_EnumCoClassTypeInfo(kvp::ITypeInfo* info, KVOLEENUMSYNTAX* request);
KVVM_API std::int32_t KVOLE_EnumClassSyntax(const char16_t* clsid, KVOLEENUMSYNTAX* request);
KVVM_API std::int32_t KVOLE_CountMembers(kvp::ITypeInfo* info, KVOLEENUMSYNTAX* request);
// Each method of the event interface becomes an event of the target class:
// the routine number of the last one made (0 when none), -1 without type
// attributes.
KVVM_API std::uint16_t KVOLE_CreateEventsFromTypeInfo(kvp::ITypeInfo* info, KVOLEENUMSYNTAX* request);
// 0 with the library (or only the test that it loads, for a null out),
// -4150 without a "TypeLib" value, -4151 when it loads in no locale.
KVVM_API std::int32_t KVOLE_LoadTypeLibOfClass(const char16_t* clsid, kvp::ITypeLib** out);
KVVM_API std::int32_t KVOLE_LoadRegTypeLibFromCLSID(const kvp::CLSID& clsid, kvp::ITypeLib** out);
// The file of the class's type library; the call frees the class id text.
KVVM_API std::int32_t KVOLE_GetTypeLibPathOfClass(kvp::BSTR clsid, SCPPSTRING* out);
// A reserved or built-in name gets the prefix "OCX_".
KVVM_API void KVROI_ConvertIfKeyWord(SCPPSTRING* name, KVROI_ReservedWordTest test,
                                     KVROI_CompilerContextGetter context);
KVVM_API void KVROI_LoadCompilerKeywordTest(kvp::HMODULE* library, KVROI_ReservedWordTest* test,
                                            KVROI_CompilerContextGetter* context);

}  // extern "C"
