#pragma once
// The native object behind a script's application-server ORB (class
// zephranorb): it initialises an ORB of the ORB client library with an
// option text, turns stringified references into remote objects of the
// script's session, each carried by an application-server client
// connection of its own, and turns such objects back into strings.
#include <cstdint>

#include "vm/dkv/appserver/zorbclient.h"
#include "vm/export.h"
#include "vm/objmgr/obclass.h"

class OB_OBJECT;
class OB_LOCAL_SESSION;

namespace kvvm::dkv {

class ZephConnection;
class ZephSessionProxy;

class KVVM_API DKV_OrbBase {
 public:
  virtual ~DKV_OrbBase() = default;
  // 0, or -1 when the library made no ORB.
  virtual std::int32_t init(const char16_t* options) = 0;
  // 0 with the new object; -1 no ORB, -2 no session object, -3 no client
  // connection, -6 the text is no reference, else the object's creation's.
  virtual std::int32_t stringToObject(const char16_t* text, const char16_t* className, OB_OBJECT** out) = 0;
  virtual std::int32_t reserved() { return -1; }
  // 0 with a text of the session's pool, or -1.
  virtual std::int32_t objectToString(OB_OBJECT* instance, char16_t** out) = 0;
};

class KVVM_API DKV_OrbObject final : public DKV_OrbBase {
 public:
  // The instance is not referenced.
  DKV_OrbObject(ob_this* session, OB_OBJECT* instance);
  ~DKV_OrbObject() override;
  DKV_OrbObject(const DKV_OrbObject&) = delete;
  DKV_OrbObject& operator=(const DKV_OrbObject&) = delete;

  std::int32_t init(const char16_t* options) override;
  std::int32_t stringToObject(const char16_t* text, const char16_t* className, OB_OBJECT** out) override;
  std::int32_t objectToString(OB_OBJECT* instance, char16_t** out) override;

  ZephORB* orb() const { return orb_; }

 private:
  ob_this* session_;
  OB_OBJECT* instance_;
  // Released at the next init and with the object.
  ZephORB* orb_ = nullptr;
  ZephClientLib* lib_ = nullptr;
};

// An application-server client connection without a connect object of the
// script (the script instance, when given, is its event target) and its
// channel, each with one reference; E_FAIL with neither.
KVVM_API kvp::HRESULT zeph_create_client_connection(OB_LOCAL_SESSION* session, ZephConnection** connection,
                                                   ZephSessionProxy** channel, OB_OBJECT* instance);

}  // namespace kvvm::dkv
