#pragma once
// The built-ins of the script class OLEObject (declared on its ancestor
// omobject): creation and destruction, connecting and disconnecting, the
// automation settings, and the hidden functions through which the
// interpreter reads and writes properties and calls methods of an
// OLEObject by name. Handlers of the dispatch table: the session and the
// argument count; 1 after the call, 0 when it failed (a run-time error is
// pending, or there was no receiver).
#include <cstdint>

#include "vm/export.h"

struct ob_this;

extern "C" {

KVVM_API std::int32_t KVROI_Create_Object(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_Destroy_Object(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_Open_Object(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_New_Object(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_Open_RemoteObject(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_New_RemoteObject(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_Clear_Object(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_DispatchersysSetAutomationPointer(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_DispatchersysSetAutomationTimeOut(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_DispatchersysGetNativePointer(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_DispatchersysReleaseNativePointer(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_DispatchersysSetLocale(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_IsAlive(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_ClientTxnCommit(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_ClientTxnAbort(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_Get_Property(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_Set_Property(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_Get_Property_Item(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_Set_Property_Item(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t KVROI_Invoke_Method(ob_this* s, std::uint32_t argCount);

}  // extern "C"
