// The transaction binding of the Rowpane control, the data store and the
// Rowpane child: a connected transaction object, the Rowpane's own
// connection settings, a web-service connection, and the database error.
#include <cstring>

#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/objmgr/objapi.h"
#include "vm/sql/rtdb.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"

using namespace kvvm::rp;
namespace sf = kvvm::sysfunc;

namespace {

// Fields of the transaction object.
enum : std::uint32_t { kDbms = 1, kDatabase = 2, kUserid = 3, kDbpass = 4, kLogid = 5, kLogpass = 6,
                       kServername = 7, kDbparm = 14 };

const char16_t* text_field(ob_this* s, OB_OBJECT* o, std::uint32_t field) {
  return static_cast<const char16_t*>(ob_get_ptr_field(s, o, field));
}

// The three setters that take an object: refused in a secured session; a
// missing object raises the null-object error and a null one gives a null
// result, both without the body; otherwise the body's result (-1 or 1).
template <typename Body>
std::int32_t object_setter(ob_this* s, const char16_t* name, Body&& body) {
  if (refused(s, name)) return 0;
  bool isNull = false;
  OB_OBJECT* object = object_arg(s, &isNull);
  if (!object) {
    sf::raise(s, kErrNullObject);
    set_int(s, -1, isNull);
    return 1;
  }
  set_int(s, isNull ? -1 : body(object), isNull);
  return 1;
}

}  // namespace

extern "C" {

std::int32_t fnSetTransObject(ob_this* s, std::uint32_t) {
  return object_setter(s, u"SetTransObject", [s](OB_OBJECT* trans) {
    RTDB_TRANS_ENTRY* entry = rtdb_transaction_resolve(s, trans, 1);
    Engine e = entry ? fnrpGetEngine(s, receiver(s)) : nullptr;
    IKV_RP_SemanticFunctions* m = semantic(s, e);
    if (!m) return -1;
    std::int32_t code = -1;
    m->SetTransObject(e, entry->request, &code);
    return one_or_minus(code);
  });
}

std::int32_t fnSetTrans(ob_this* s, std::uint32_t) {
  return object_setter(s, u"SetTrans", [s](OB_OBJECT* trans) {
    Engine e = fnrpGetEngine(s, receiver(s));
    IKV_RP_SemanticFunctions* m = semantic(s, e);
    if (!m) return -1;
    std::int32_t code = -1;
    m->SetTrans(e, text_field(s, trans, kDatabase), text_field(s, trans, kDbms), text_field(s, trans, kDbpass),
                text_field(s, trans, kLogid), text_field(s, trans, kLogpass), text_field(s, trans, kServername),
                text_field(s, trans, kUserid), text_field(s, trans, kDbparm), &code);
    return one_or_minus(code);
  });
}

std::int32_t fnGetTrans(ob_this* s, std::uint32_t) {
  bool isNull = false;
  OB_OBJECT* trans = object_arg(s, &isNull);
  Engine e = isNull || !trans ? nullptr : fnrpGetEngine(s, receiver(s));
  IKV_RP_SemanticFunctions* m = semantic(s, e);
  IKV_RP_ExternalFunctions* x = external(s, e);
  if (!m || !x) {
    set_int(s, -1);
    return 1;
  }
  // The settings in the engine's order and the fields that receive them.
  constexpr std::uint32_t kFields[8] = {kDbms, kLogid, kLogpass, kServername, kDatabase, kUserid, kDbpass, kDbparm};
  for (std::int32_t setting = 0; setting < 8; ++setting) {
    std::int16_t length = 0;
    x->GetTransLength(e, setting, &length);
    if (length <= 0) continue;
    char16_t* buffer = kvvm::ot::alloc_string(s, static_cast<std::uint32_t>(length) + 1);
    if (!buffer) continue;
    buffer[0] = 0;
    std::int32_t code = 0;
    m->GetTrans(e, setting, buffer, length + 1, &code);
    buffer[length] = 0;
    ob_set_ptr_field(s, trans, kFields[setting], buffer);
  }
  set_int(s, 1);
  return 1;
}

std::int32_t fnResetTransObject(ob_this* s, std::uint32_t) {
  if (refused(s, u"ResetTransObject")) return 0;
  return engine_int(s, [](IKV_RP_SemanticFunctions& m, Engine e, std::int32_t* code) { m.ResetTransObject(e, code); });
}

std::int32_t fnSetWSObject(ob_this* s, std::uint32_t) {
  return object_setter(s, u"SetWSObject", [s](OB_OBJECT* conn) {
    Engine e = fnrpGetEngine(s, receiver(s));
    IKV_RP_SemanticFunctions* m = semantic(s, e);
    if (!m) return -1;
    RpWsConnection r{};
    r.endpoint = text_field(s, conn, 1);
    r.useWindowsIntegratedAuthentication = ob_get_int_field(s, conn, 2);
    r.authenticationMode = text_field(s, conn, 3);
    r.userDomain = text_field(s, conn, 4);
    r.userName = text_field(s, conn, 5);
    r.password = text_field(s, conn, 6);
    r.clientCertificateFile = text_field(s, conn, 7);
    r.proxyServerHostName = text_field(s, conn, 8);
    r.proxyServerPort = ob_get_uint_field(s, conn, 9);
    r.proxyServerUserName = text_field(s, conn, 10);
    r.proxyServerPassword = text_field(s, conn, 11);
    r.timeout = ob_get_long_field(s, conn, 14);
    std::int32_t code = -1;
    m->SetWSObject(e, &r, &code);
    return one_or_minus(code);
  });
}

std::int32_t fnDBCancel(ob_this* s, std::uint32_t) {
  return engine_int(
      s, [](IKV_RP_SemanticFunctions& m, Engine e, std::int32_t* code) { m.DBCancel(e, code); }, minus_if_negative);
}

std::int32_t fnDBErrorCode(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t code = 0;
  if (IKV_RP_SemanticFunctions* m = semantic(s, e)) {
    char16_t room[1] = {0};
    m->GetDBError(e, room, 1, &code);
  }
  set_long(s, code);
  return 1;
}

std::int32_t fnDBErrorMessage(ob_this* s, std::uint32_t) {
  Engine e = fnrpGetEngine(s, receiver(s));
  IKV_RP_SemanticFunctions* m = semantic(s, e);
  IKV_RP_ExternalFunctions* x = external(s, e);
  if (!m || !x) {
    sf::return_text(s, u"");
    return 1;
  }
  std::int16_t length = 0;
  x->GetDBErrorLength(e, &length);
  const std::uint32_t room = static_cast<std::uint32_t>(length > 0 ? length : 0) + 1;
  std::u16string text(room, u'\0');
  std::int32_t code = 0;
  m->GetDBError(e, text.data(), static_cast<std::int32_t>(room), &code);
  text.resize(sf::text_length(text.c_str()));
  sf::return_text(s, text);
  return 1;
}

}  // extern "C"
