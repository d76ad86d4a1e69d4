#pragma once
// The transaction-server, error-log and CORBA object built-ins. They do not
// talk to a server themselves: each calls the context service that the
// hosting environment installed (1 the transaction context, 2 security and
// instances, 3 the error log); outside a server the default services give
// the neutral answers. These handlers are called with the session itself.
#include <cstdint>
#include <string>

#include "base/seams/seams.h"
#include "vm/export.h"

struct ob_this;
class OB_LOCAL_SESSION;

#define KV_TXN_FUNCTIONS(X)                                                                                          \
  X(fn_txnservice_srvobj_create) X(fn_txnservice_srvobj_destroy) X(fn_txnservice_which_server)                       \
  X(fn_txnservice_set_complete) X(fn_txnservice_set_abort) X(fn_txnservice_enable_commit)                            \
  X(fn_txnservice_disable_commit) X(fn_txnservice_is_in_txn) X(fn_txnservice_is_txn_aborted)                         \
  X(fn_txnservice_is_caller_in_role) X(fn_txnservice_is_security_enabled) X(fn_txnservice_impersonate_client)        \
  X(fn_txnservice_revert_to_self) X(fn_txnservice_is_impersonating) X(fn_txnservice_create_instance)                 \
  X(fn_txnservice_lookup) X(fn_txnservice_log_create) X(fn_txnservice_log_close) X(fn_txnservice_log_report)         \
  X(fnLocalCorbaObjectError)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_TXN_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER
// The local connection of a component: there is none, always 0.
KVVM_API std::int32_t fn_txnservice_get_local_connection(void);
}  // extern "C"

namespace kvvm::services {

// The neighbours that create and look up components. Where a neighbour is
// not in the program its default fails (-1 or no answer), and the built-in
// answers -1.
// X(entry, type, default, kind); the defaults are fntxn.cpp's.
#define KV_FN_TXN_SEAMS(X)                                                                                           \
  /* The application server creates the component for the class name through */                                     \
  /* the connection inside the server; 0 and the new instance on success. */                                        \
  X(create_component,                                                                                                \
    std::int32_t(ob_this* s, OB_LOCAL_SESSION* classes, const char16_t* component, const char16_t* className,        \
                 void** instance),                                                                                   \
    d_create_component,                                                                                              \
    KV_SEAM_WEAK(kvvm::dkv::zeph_txn_create_instance, "the application server's client is not in the program"))      \
  /* The application server looks the component up (the text, an interface */                                       \
  /* name, may be null). */                                                                                          \
  X(lookup_component,                                                                                                \
    std::int32_t(ob_this* s, OB_LOCAL_SESSION* classes, const char16_t* className, const char16_t* component,        \
                 const char16_t* text, void** instance),                                                             \
    d_lookup_component,                                                                                              \
    KV_SEAM_WEAK(kvvm::dkv::zeph_txn_lookup, "the application server's client is not in the program"))              \
  /* A new OleObject instance (null when none was made), and its destruction */                                      \
  /* when it stays unused. */                                                                                        \
  X(create_ole_object, void*(ob_this* s), d_create_ole_object, KV_SEAM_REAL)                                         \
  X(destroy_object, void(ob_this* s, void* instance), d_destroy_object, KV_SEAM_REAL)                                \
  /* The OleObject's automation dispatcher opens a new automation object of */                                       \
  /* the name; 0 on success. */                                                                                      \
  X(open_automation, std::int32_t(ob_this* s, void* oleObject, const char16_t* name),                                \
    d_open_automation, KV_SEAM_WEAK(KVROI_DispatcherOpenNew, "the OLE automation layer is not in the program"))      \
  /* The first value the session's context object gives for the keyword of */                                        \
  /* its "Keyword" service; false without a context object or an answer. */                                          \
  X(context_keyword, bool(ob_this* s, const char16_t* keyword, std::u16string* value),                               \
    d_context_keyword,                                                                                               \
    KV_SEAM_WEAK(kvvm::dkv::context_keyword_value, "the context services are not in the program"))                   \
  /* The session handed to service 2's create-instance and lookup: the */                                            \
  /* session's extension session (CKV_Session); null when none. */                                                   \
  X(server_session, void*(ob_this* s), d_server_session,                                                             \
    KV_SEAM_WEAK(kvext_session_of, "the extension sessions are not in the program"))                                 \
  /* The name of a variable's declared class (group, class word). */                                                 \
  X(class_name, const char16_t*(ob_this* s, std::uint16_t groupId, std::uint16_t classWord),                         \
    d_class_name, KV_SEAM_REAL)

struct TxnSeams {
  KV_FN_TXN_SEAMS(KV_SEAM_MEMBER)
};

const TxnSeams& txn_seams();
// Installs the seams (null restores the defaults); returns the previous ones.
const TxnSeams* install_txn_seams(const TxnSeams* seams);

}  // namespace kvvm::services
