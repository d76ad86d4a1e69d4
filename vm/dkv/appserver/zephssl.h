#pragma once
// SSL for connections of the application-server client: the ORB keeps its
// SSL settings as global properties of its SSL service provider, which
// scripts set and read (class sslserviceprovider), and asks the application
// what only it knows through a callback implementation, which forwards each
// question to a script function of the application's class descending from
// sslcallback (named by the property "callbackimpl"; the registration is
// found again through the property "userData").
#include <cstdint>
#include <string>
#include <vector>

#include "vm/dkv/appserver/zorbclient.h"
#include "vm/export.h"
#include "vm/objmgr/obclass.h"

namespace kvvm::dkv {

// Results of the property operations.
inline constexpr std::int32_t ZEPH_SSL_NO_PROVIDER = -10;
inline constexpr std::int32_t ZEPH_SSL_REFUSED = -3;
inline constexpr std::int32_t ZEPH_SSL_MISSING_ARGUMENT = -11;

// What the ORB is told in place of the application's callback class.
inline constexpr const char* ZEPH_SSL_CALLBACK_COMPONENT = "kvvm.dll/kvsslcbpkg/kvsslcbpseudocomp";

// Sets a global property of the provider; "callbackimpl" (any case) must
// name a class of the session descending from sslcallback, which is
// registered for the callbacks.
KVVM_API std::int32_t zeph_ssl_set_global_property(ob_this* session, const char16_t* name, const char16_t* value);
// The property's values; ZEPH_SSL_REFUSED when it has none.
KVVM_API std::int32_t zeph_ssl_get_global_property(const char16_t* name, std::vector<std::u16string>* values);

// How long a question asked on a thread other than its session's waits
// for the session to take it up, by default.
inline constexpr std::uint32_t ZEPH_SSL_QUESTION_WAIT_MS = 10000;
// Sets that wait for the process; the one before.
KVVM_API std::uint32_t zeph_ssl_set_question_wait(std::uint32_t milliseconds);

// What the ORB calls back during a handshake. Each question runs the
// script function of that name of a new instance of the registered class,
// with the ORB's session information as a CORBAObject first, in the
// registered session: on its own thread at once, from another thread
// posted to the session's queue. A session that does not take the question
// up within the wait (it is busy) answers as a function that could not be
// called. The exception
// the ORB gets, when one is due, is set in *ex: NO_IMPLEMENT when the
// function could not be called, USER_EXCEPTION ("the user aborted") when
// nothing is registered or the script left an exception.
class KVVM_API ZephSslCallbackImpl {
 public:
  ZephSslCallbackImpl() = default;
  // A live registration is told the implementation is gone and freed.
  ~ZephSslCallbackImpl();
  ZephSslCallbackImpl(const ZephSslCallbackImpl&) = delete;
  ZephSslCallbackImpl& operator=(const ZephSslCallbackImpl&) = delete;

  std::string getCertificateLabel(ZephObjectRef* sessionInfo, const std::vector<std::string>& labels,
                                  std::int32_t* ex);
  // The PIN in the multibyte code page with its terminator (empty for none).
  std::vector<char> getPin(ZephObjectRef* sessionInfo, bool timedOut, std::int32_t* ex);
  // 2 when nothing is registered.
  std::int32_t trustVerify(ZephObjectRef* sessionInfo, std::int16_t reason, std::int32_t* ex);
  std::string getCredentialAttribute(ZephObjectRef* sessionInfo, std::int16_t attribute,
                                     const std::vector<std::string>& values, std::int32_t* ex);
};

}  // namespace kvvm::dkv
