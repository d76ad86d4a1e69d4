#pragma once
// Context services: objects of system service classes that a script asks
// any object for by name (getcontextservice). A host that embeds the
// runtime installs a provider of its own in the session
// (ob_set_session_icontext); what it cannot create, the default provider
// creates. ContextInformation and ContextKeyword answer from a host
// interface kept in their field 2, else with the runtime's own answers.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "vm/export.h"

struct ob_this;
struct OT_DATA_NODE;
class OB_OBJECT;

// A provider of context services. The host's provider lives in the
// session context's first interface slot (ob_this::firstInterface).
class OB_CONTEXT_PROVIDER : public kvp::IUnknown {
 public:
  // 0 with a new instance of a service class in *out, else a failure.
  virtual kvp::HRESULT createService(ob_this* session, const char16_t* name, OB_OBJECT* receiver,
                                     OB_OBJECT** out) = 0;

 protected:
  ~OB_CONTEXT_PROVIDER() = default;
};

// What a host gives a ContextInformation object (field 2). Each answer is
// 0 with the value; E_NOTIMPL asks for the runtime's own answer. Texts are
// copied by the caller.
class OB_CONTEXT_INFO_HOST : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT name(ob_this* session, std::u16string* out) = 0;
  virtual kvp::HRESULT shortName(ob_this* session, std::u16string* out) = 0;
  virtual kvp::HRESULT companyName(ob_this* session, std::u16string* out) = 0;
  virtual kvp::HRESULT versionName(ob_this* session, std::u16string* out) = 0;
  virtual kvp::HRESULT majorVersion(ob_this* session, std::int16_t* out) = 0;
  virtual kvp::HRESULT minorVersion(ob_this* session, std::int16_t* out) = 0;
  virtual kvp::HRESULT fixesVersion(ob_this* session, std::int16_t* out) = 0;
  // The object standing for the host (no reference is handed over).
  virtual kvp::HRESULT hostObject(ob_this* session, OB_OBJECT** out) = 0;

 protected:
  ~OB_CONTEXT_INFO_HOST() = default;
};

// What a host gives a ContextKeyword object (field 2): the values of a
// keyword; E_NOTIMPL reads the process environment instead.
class OB_CONTEXT_KEYWORD_HOST : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT keywordValues(ob_this* session, const char16_t* keyword,
                                     std::vector<std::u16string>* out) = 0;

 protected:
  ~OB_CONTEXT_KEYWORD_HOST() = default;
};

// What a host gives an Inet object (field 3): its own fetching, posting
// and opening of URLs; each answers 0 on success.
class OB_INET_HOST : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT getUrl(ob_this* session, const char16_t* url, OB_OBJECT* result) = 0;
  // The data's byte count divided by two is handed as its length.
  virtual kvp::HRESULT postUrl(ob_this* session, const char16_t* url, const void* data, std::uint32_t length,
                               const char16_t* headers, OB_OBJECT* result) = 0;
  virtual kvp::HRESULT openHyperlink(ob_this* session, const char16_t* url) = 0;

 protected:
  ~OB_INET_HOST() = default;
};

// Type numbers of the service classes.
inline constexpr std::uint16_t OB_CLASS_SERVICE = 0x40FC;
inline constexpr std::uint16_t OB_CLASS_CONTEXT_KEYWORD = 0x40FD;
inline constexpr std::uint16_t OB_CLASS_INET = 0x40FE;
inline constexpr std::uint16_t OB_CLASS_CONTEXT_INFORMATION = 0x40FF;
inline constexpr std::uint16_t OB_CLASS_INTERNET_RESULT = 0x4102;
// Fields of a service object: its status (0: usable), the host interface
// of ContextInformation and ContextKeyword, the host interface of Inet.
inline constexpr std::uint32_t OB_SERVICE_STATUS_FIELD = 1;
inline constexpr std::uint32_t OB_SERVICE_HOST_FIELD = 2;
inline constexpr std::uint32_t OB_SERVICE_INET_HOST_FIELD = 3;
// The secure-mode bit that refuses the Internet service.
inline constexpr std::uint32_t OB_SECURE_NO_INTERNET = 8;

extern "C" {

// Replaces the session's host provider (the new one is referenced; null
// clears it).
KVVM_API void ob_set_session_icontext(ob_this* context, OB_CONTEXT_PROVIDER* provider);
// The provider every session falls back on. Its QueryInterface answers
// nothing; it is never freed.
KVVM_API OB_CONTEXT_PROVIDER* ob_default_context_provider();
// A blob value in the session's pool holding the bytes (the fourth argument
// is not read): 1.
KVVM_API std::int32_t ob_inet_binary_arg(ob_this* session, OT_DATA_NODE* out, const void* bytes, std::uint32_t unused,
                                         std::uint32_t count);
// Deletes the process manager after its sessions were shut down.
KVVM_API void ob_delete_process_mgr();

}  // extern "C"

namespace kvvm::dkv {

// Releases the host interface a service object keeps in the field and
// clears the field.
KVVM_API void release_service_host(ob_this* session, OB_OBJECT* object, std::uint32_t field);

// The first value that the Keyword service of the session's host provider
// gives for the keyword; false without a host provider or an answer.
KVVM_API bool context_keyword_value(ob_this* session, const char16_t* keyword, std::u16string* out);

}  // namespace kvvm::dkv
