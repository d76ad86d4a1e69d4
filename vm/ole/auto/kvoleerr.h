#pragma once
// How failures of the OLE layer travel and are shown: the texts of the
// layer's codes, the message box of a packed status, the exception record
// that the inbound server hands to its COM callers, and the way a failed
// automation call reaches a script: the `externalexception` event, then
// the `error` event, and last a run-time error of class OLERuntimeError.
//
// A code is a signed 16-bit number: -4001 and below are the layer's own
// failures (text: string 6000 - code), -6001 and below failures of the
// OLE-level classes (string 5000 - code), 6001 to 6004 informational
// (string 6000 + code). A packed status carries the code in its high word
// and the script's result in its low word.
#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/values/ottools.h"

namespace kvvm::ole {

inline constexpr std::uint16_t kNoScript = 65535;
// The fields OLERuntimeError adds to those of RuntimeError.
inline constexpr std::uint16_t kOleErrSource = 6, kOleErrDescription = 7, kOleErrHelpFile = 8, kOleErrHelpContext = 9;
inline constexpr std::int32_t kNoExternalExceptionScript = 6003;
inline constexpr std::int32_t kNoErrorScript = 6004;

// Event names and other strings of the table.
inline constexpr std::uint32_t kStrExternalException = 8019, kStrError = 8020, kStrInformation = 8021,
                               kStrFacilityError = 8022, kStrProduct = 8070, kStrWordSource = 8084,
                               kStrComponentDied = 8088, kStrNoErrorInfo = 8089;

// The exception actions of the events.
enum ExceptionAction : std::int16_t {
  kExceptionFail = 0,
  kExceptionIgnore = 1,
  kExceptionRetry = 2,
  kExceptionSubstitute = 3,
};

// The text of a string of the layer's table; empty for an id without one.
const char16_t* layer_string(std::uint32_t id);
// The text of a code (empty for a code without text).
const char16_t* code_text(std::int32_t code);

// What a failed call's owner knows: its session and script object, the
// routine ids of its two event scripts and the exception of its last call.
struct ErrorNotify {
  ob_this* session = nullptr;
  OB_OBJECT* owner = nullptr;
  std::uint16_t externalExceptionScript = kNoScript;
  std::uint16_t errorScript = kNoScript;
  kvp::EXCEPINFO excepinfo{};
};

// Looks the owner's two event scripts up (by name and prototype).
void FindErrorEventScripts(ErrorNotify* n);

// What an event script decided.
struct EventAnswer {
  std::int16_t action = kExceptionFail;
  OT_DATA_NODE returnValue{};  // a null any unless the script set it; the caller frees it
};

// The exception record of a failed outbound call.
struct ExceptionRecord {
  std::uint32_t resultCode = 0;
  std::uint32_t exceptionCode = 0;
  const char16_t* source = u"";
  const char16_t* description = u"";
  const char16_t* helpFile = u"";
  std::uint32_t helpContext = 0;
};
// The record of a server's EXCEPINFO (strings 8089 and 8088 for a missing
// source and description); the texts point into the EXCEPINFO or the table.
ExceptionRecord exception_record(const kvp::EXCEPINFO& e);

// 0 after the script ran, 6003 when there is none.
std::int32_t FireExternalExceptionEvent(ob_this* s, OB_OBJECT* object, std::uint16_t routine,
                                        const ExceptionRecord& record, EventAnswer* answer);
struct ErrorRecordArgs {
  std::uint16_t number = 0;
  const char16_t* text = u"";
  const char16_t* windowMenu = u"";
  const char16_t* object = u"";
  const char16_t* script = u"";
  std::uint16_t line = 0;
};
// 0 after the script ran, 6004 when there is none.
std::int32_t FireErrorEvent(ob_this* s, OB_OBJECT* object, std::uint16_t routine, const ErrorRecordArgs& record,
                            EventAnswer* answer);

// The last step of a failed late-bound call: 0 the script goes on (the
// call's result is set when one is wanted), 1 an OLERuntimeError is
// pending, 2 retry the call.
std::int32_t ReportAutomationError(const ErrorNotify& n, std::int32_t messageId, const char16_t* name,
                                   bool wantsResult);

}  // namespace kvvm::ole

extern "C" {

// Shows a packed status in a message box ("KV Remote Object"): 1 when the
// status is negative, else 0. Nothing is shown for codes outside
// -6000..6000 or in a server context.
KVVM_API std::int32_t KVROI_ErrorMessage(kvp::HWND owner, std::uint32_t status);
// Fills an exception record for the inbound server: code number + 1000,
// DISP_E_EXCEPTION, description string 18000 + number, the source (or
// string 8070). The texts belong to the caller. 0.
KVVM_API std::int32_t KVROI_PopulateOLEException(void* owner, kvp::EXCEPINFO* excepinfo, const char16_t* source,
                                                 std::int32_t number);

}  // extern "C"
