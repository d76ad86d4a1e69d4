#pragma once
// The web request of the distributed-object protocol (request kind 127,
// EXEC_WEB_KV): a web front end names a class and a method and passes the
// request's arguments as texts. The server makes a session for the request,
// asks the application's connectionbegin event, creates the object, calls
// the method with the texts converted to its parameters' types and answers
// with its string (0xF0), its blob chunk by chunk (0xF1) or an error text
// (0xF2); then the session ends and the connection closes. A blob method is
// called until it gives an empty blob, but for no more pieces than the
// connection's (else its listener's) setting "MaxWebPieces" allows (65536
// when neither has it) and no further once a piece could not be sent; both
// end the stream with an error text.
//
// Request body: class name, method name, the count of user arguments and
// each as a name and a value text, the count of CGI arguments and each the
// same way.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/seams/seams.h"
#include "vm/dkv/smi.h"
#include "vm/interp/rtcall.h"
#include "vm/values/ottools.h"

namespace kvvm::dkv {

using kvp::HRESULT;

// One argument list of a web request: entries in arrival order, a repeated
// name (without case) adding a value to its entry, each unnamed value an
// entry of its own.
struct DkvWebArgs {
  struct Entry {
    std::optional<std::u16string> name;  // none or empty: unnamed
    std::vector<std::optional<std::u16string>> values;
  };
  std::vector<Entry> entries;
  bool hasUnnamed = false;

  void Add(std::optional<std::u16string> name, std::optional<std::u16string> value);
  // The entry of a non-empty name, case ignored; null when none.
  const Entry* Find(const std::u16string& name) const;
};

// The value of one parameter of a type code from a text: the null value of
// the type for no text or an empty one; 0x80040C45 for a text that is no
// value of the type and for a type no text converts to (the record then
// holds the null value). The record's data is the session's.
HRESULT dkv_web_convert(ob_this* session, std::uint16_t type, const std::u16string* text, OT_DATA_NODE* out);

// The routine call of a web request: rtRoutineExec with the interpreter's
// return value by default; tests put recording ones in their place.
// X(entry, type, default, kind); the defaults are dkvwebkv.cpp's.
#define KV_DKV_WEB_CALLS(X)                                                                                          \
  /* rtRoutineExec's result; *result the routine's return value when it */                                           \
  /* ran. The arguments are the call's to free, as a routine's frame does. */                                        \
  X(call,                                                                                                            \
    std::uint32_t(ob_this* session, RT_CALL_TARGET target, OT_DATA_NODE* args, std::uint32_t count,                  \
                  std::uint16_t routine, OT_DATA_NODE** result),                                                     \
    default_call, KV_SEAM_REAL)                                                                                      \
  X(release, void(ob_this* session, OT_DATA_NODE* result), default_release, KV_SEAM_REAL)                           \
  /* Sends one reply of the request; the transport's result. */                                                      \
  X(send, HRESULT(smi::Connection * connection, smi::Message * reply), default_send, KV_SEAM_REAL)

struct DkvWebCalls {
  KV_DKV_WEB_CALLS(KV_SEAM_MEMBER)
};
const DkvWebCalls& dkv_default_web_calls();
// The previous table; null puts the default back.
const DkvWebCalls* dkv_install_web_calls(const DkvWebCalls* calls);

// Handles one EXEC_WEB_KV request whose reader stands after the service
// header; the connection is disconnected and closed when it returns.
HRESULT dkv_exec_web_kv(smi::Message* request, std::uint8_t version, smi::MessageReader* reader,
                        smi::Connection* connection);

}  // namespace kvvm::dkv
