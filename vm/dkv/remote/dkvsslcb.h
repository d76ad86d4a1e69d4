#pragma once
// The record by which the ORB's SSL callbacks find the application's
// callback class: made when a session names its class, announced to the
// ORB as the text "KV80SSLCB:" and eight hexadecimal digits of its
// identity, and found again from that text while it lives.
#include <cstdint>
#include <string>

#include "vm/export.h"
#include "vm/objmgr/obclass.h"

namespace kvvm::dkv {

class KVVM_API DKV_SslCallbackRecord {
 public:
  // The class name is cut to 255 characters.
  DKV_SslCallbackRecord(ob_this* session, ob_class_hndl callbackClass, const char16_t* className);
  // Clears both marks and forgets the identity.
  ~DKV_SslCallbackRecord();
  DKV_SslCallbackRecord(const DKV_SslCallbackRecord&) = delete;
  DKV_SslCallbackRecord& operator=(const DKV_SslCallbackRecord&) = delete;

  bool isValid() const;
  // "KV80SSLCB:" followed by the identity as eight hexadecimal digits.
  std::u16string identityText() const;
  // The live, valid record that the text names; null for another prefix
  // (compared exactly), a number that names no live record, or all ones.
  static DKV_SslCallbackRecord* fromText(const char16_t* text);

  ob_this* session() const { return session_; }
  ob_class_hndl callbackClass() const { return class_; }
  const char16_t* className() const { return className_; }

 private:
  std::uint32_t magic_;
  ob_this* session_;
  ob_class_hndl class_;
  char16_t className_[256];
  std::uint32_t magicEnd_;
  std::uint32_t identity_;
};

}  // namespace kvvm::dkv
