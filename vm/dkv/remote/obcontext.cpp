// Context services: the lookup through the host's and the default
// provider, and the ContextInformation and ContextKeyword built-ins.
#include "vm/dkv/remote/obcontext.h"

#include <atomic>
#include <optional>
#include <string_view>

#include "platform/kernel/kernel.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"

namespace {

using kvvm::sysfunc::Variable;

constexpr kvp::HRESULT kFail = static_cast<kvp::HRESULT>(0x80004005u);
constexpr kvp::HRESULT kNotImpl = static_cast<kvp::HRESULT>(0x80004001u);
constexpr kvp::HRESULT kNoInterface = static_cast<kvp::HRESULT>(0x80004002u);

// The runtime's own answers.
constexpr std::u16string_view kName = u"Kyvanestrand Runtime";
constexpr std::u16string_view kShortName = u"KVRun";
constexpr std::u16string_view kCompanyName = u"Halcyra, Inc.";
constexpr std::int16_t kMajor = 12, kMinor = 1, kFixes = 0;

bool starts_with_nocase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i], b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

ob_this* root_of(ob_this* s) {
  while (s->parent) s = s->parent;
  return s;
}

struct ServiceRow {
  std::u16string_view service;
  const char16_t* className;
};
constexpr ServiceRow kServices[] = {
    {u"ContextInformation", u"contextinformation"}, {u"CORBACurrent", u"corbacurrent"},
    {u"Environment", u"environmentservice"},        {u"ErrorLogging", u"errorlogging"},
    {u"Internet", u"inet"},                         {u"Keyword", u"contextkeyword"},
    {u"Service", u"service"},                       {u"TransactionServer", u"transactionserver"},
};

class DefaultProvider final : public OB_CONTEXT_PROVIDER {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    if (out) *out = nullptr;
    return kNoInterface;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override { return refs_ > 0 ? --refs_ : 0; }

  kvp::HRESULT createService(ob_this* s, const char16_t* name, OB_OBJECT*, OB_OBJECT** out) override {
    *out = nullptr;
    if (!s || !name) return kFail;
    const std::u16string_view given = kvvm::sysfunc::view(name);
    const char16_t* className = nullptr;
    for (const ServiceRow& row : kServices) {
      if (!starts_with_nocase(given, row.service)) continue;
      const bool refused = row.className == std::u16string_view(u"inet") && (root_of(s)->secureModeFlags & OB_SECURE_NO_INTERNET);
      if (!refused) className = row.className;
      break;
    }
    // An application class of the given name that descends from the
    // service base replaces the system class.
    std::uint16_t group = 0;
    if (ob_class_hndl_class(ob_global_reference_of_class(s, name, &group, OB_CLASS_SERVICE)) != OB_NO_CLASS)
      className = name;
    if (!className) return kFail;
    void* made = nullptr;
    if (!rt_create_obinst(s, className, &made) || !made) return kFail;
    *out = static_cast<OB_OBJECT*>(made);
    return 0;
  }

 private:
  std::atomic<std::uint32_t> refs_{1};
};

OB_CONTEXT_PROVIDER* host_provider(ob_this* s) { return static_cast<OB_CONTEXT_PROVIDER*>(s->firstInterface); }

// Field 1 of a service object; classes that are no services have none.
std::int16_t service_status(ob_this* s, OB_OBJECT* object) {
  if (ob_get_no_fields(s, object) <= OB_SERVICE_STATUS_FIELD ||
      ob_get_field_type(s, object, OB_SERVICE_STATUS_FIELD) != OT_INTEGER)
    return 0;
  return ob_get_int_field(s, object, OB_SERVICE_STATUS_FIELD);
}

// Destroys a service object that is not handed out, letting its host
// interfaces go first.
void discard_service(ob_this* s, OB_OBJECT* object) {
  const std::uint32_t fields = ob_get_no_fields(s, object);
  for (std::uint32_t f : {OB_SERVICE_HOST_FIELD, OB_SERVICE_INET_HOST_FIELD}) {
    // No service: the table's other classes have fewer fields.
    if (f < fields) kvvm::dkv::release_service_host(s, object, f);
  }
  ob_destroy_obinst(s, object);
}

OB_OBJECT* self(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

bool missing(const Variable& v) { return !v.arg || !v.record; }

void assign_object(ob_this* s, const Variable& v, OB_OBJECT* object) {
  if (ot_is_refpkt(v.arg))
    ot_assign_ref_obinst(s, ot_ptr<void>(v.arg), object, 0, v.record->type);
  else
    ot_assign_lvalue_obinst(s, v.record, object, 0);
}

void assign_int(ob_this* s, const Variable& v, std::int16_t value) {
  if (ot_is_refpkt(v.arg)) {
    ot_assign_ref_int(s, ot_ptr<void>(v.arg), value, 0);
    return;
  }
  ot_free_val_ptr(s, v.record);
  v.record->value = static_cast<std::uint16_t>(value);
  v.record->style = static_cast<std::uint16_t>(v.record->style & ~OT_STYLE_NULL);
}

template <typename Host>
Host* host_of(ob_this* s, OB_OBJECT* object) {
  return object ? static_cast<Host*>(ob_get_ptr_field(s, object, OB_SERVICE_HOST_FIELD)) : nullptr;
}

// One answer of ContextInformation: the host's, else (no host, or the
// host answers E_NOTIMPL) the built-in one.
template <typename T, typename Ask, typename Assign>
std::int32_t info_answer(ob_this* s, Ask ask, std::optional<T> builtIn, Assign assign) {
  const Variable v = kvvm::sysfunc::variable_arg(s);
  if (missing(v)) return kvvm::sysfunc::null_result(s);
  OB_OBJECT* object = self(s);
  if (!object) return kvvm::sysfunc::int_result(s, -1);
  auto* host = host_of<OB_CONTEXT_INFO_HOST>(s, object);
  if (host) {
    T value{};
    const kvp::HRESULT hr = ask(host, s, &value);
    if (hr >= 0) {
      assign(s, v, value);
      return kvvm::sysfunc::int_result(s, 1);
    }
    if (hr != kNotImpl) return kvvm::sysfunc::int_result(s, -1);
  }
  if (!builtIn) return kvvm::sysfunc::int_result(s, -1);
  assign(s, v, *builtIn);
  return kvvm::sysfunc::int_result(s, 1);
}

std::int32_t info_text(ob_this* s, kvp::HRESULT (OB_CONTEXT_INFO_HOST::*op)(ob_this*, std::u16string*),
                       std::u16string builtIn) {
  return info_answer<std::u16string>(
      s, [op](OB_CONTEXT_INFO_HOST* h, ob_this* c, std::u16string* out) { return (h->*op)(c, out); },
      std::optional<std::u16string>(std::move(builtIn)),
      [](ob_this* c, const Variable& v, const std::u16string& text) { kvvm::sysfunc::assign_text(c, v, text); });
}

std::int32_t info_number(ob_this* s, kvp::HRESULT (OB_CONTEXT_INFO_HOST::*op)(ob_this*, std::int16_t*),
                         std::int16_t builtIn) {
  return info_answer<std::int16_t>(
      s, [op](OB_CONTEXT_INFO_HOST* h, ob_this* c, std::int16_t* out) { return (h->*op)(c, out); },
      std::optional<std::int16_t>(builtIn), assign_int);
}

void release_host(ob_this* s, std::uint32_t field) {
  if (OB_OBJECT* object = self(s)) kvvm::dkv::release_service_host(s, object, field);
}

}  // namespace

extern "C" {

KVVM_API void ob_set_session_icontext(ob_this* context, OB_CONTEXT_PROVIDER* provider) {
  if (!context) return;
  kvp::IUnknown* old = context->firstInterface;
  if (provider) provider->AddRef();
  context->firstInterface = provider;
  if (old) old->Release();
}

KVVM_API OB_CONTEXT_PROVIDER* ob_default_context_provider() {
  static DefaultProvider* provider = new DefaultProvider;  // lives as long as the process
  return provider;
}

KVVM_API void ob_delete_process_mgr() { kvvm::ob::delete_process_mgr(); }

KVVM_API std::int32_t ob_get_service(ob_this* s, std::uint32_t) {
  bool nameNull = false;
  const char16_t* name = kvvm::sysfunc::string_arg(s, &nameNull);
  const Variable v = kvvm::sysfunc::variable_arg(s);
  if (nameNull || !name || missing(v)) return kvvm::sysfunc::null_result(s);
  OB_OBJECT* receiver = self(s);
  OB_OBJECT* made = nullptr;
  std::int32_t result = -1;
  OB_CONTEXT_PROVIDER* host = host_provider(s);
  if (!host || host->createService(s, name, receiver, &made) < 0 || !made) {
    made = nullptr;
    if (ob_default_context_provider()->createService(s, name, receiver, &made) < 0) made = nullptr;
    if (!made) result = 0;
  }
  if (made) {
    const std::int16_t status = service_status(s, made);
    if (status == 0) {
      assign_object(s, v, made);
      result = 1;
    } else {
      discard_service(s, made);
      result = status;
    }
  }
  return kvvm::sysfunc::int_result(s, result);
}

KVVM_API std::int32_t ob_get_ci_name(ob_this* s, std::uint32_t) {
  return info_text(s, &OB_CONTEXT_INFO_HOST::name, std::u16string(kName));
}
KVVM_API std::int32_t ob_get_ci_short_name(ob_this* s, std::uint32_t) {
  return info_text(s, &OB_CONTEXT_INFO_HOST::shortName, std::u16string(kShortName));
}
KVVM_API std::int32_t ob_get_ci_co_name(ob_this* s, std::uint32_t) {
  return info_text(s, &OB_CONTEXT_INFO_HOST::companyName, std::u16string(kCompanyName));
}
KVVM_API std::int32_t ob_get_ci_ver_name(ob_this* s, std::uint32_t) {
  const std::string version = std::to_string(kMajor) + "." + std::to_string(kMinor) + "." + std::to_string(kFixes);
  return info_text(s, &OB_CONTEXT_INFO_HOST::versionName, std::u16string(version.begin(), version.end()));
}
KVVM_API std::int32_t ob_get_ci_majver(ob_this* s, std::uint32_t) {
  return info_number(s, &OB_CONTEXT_INFO_HOST::majorVersion, kMajor);
}
KVVM_API std::int32_t ob_get_ci_minver(ob_this* s, std::uint32_t) {
  return info_number(s, &OB_CONTEXT_INFO_HOST::minorVersion, kMinor);
}
KVVM_API std::int32_t ob_get_ci_fixver(ob_this* s, std::uint32_t) {
  return info_number(s, &OB_CONTEXT_INFO_HOST::fixesVersion, kFixes);
}
KVVM_API std::int32_t ob_get_ci_host_object(ob_this* s, std::uint32_t) {
  return info_answer<OB_OBJECT*>(
      s, [](OB_CONTEXT_INFO_HOST* h, ob_this* c, OB_OBJECT** out) { return h->hostObject(c, out); }, std::nullopt,
      [](ob_this* c, const Variable& v, OB_OBJECT* object) { assign_object(c, v, object); });
}
KVVM_API std::int32_t ob_destroy_ci(ob_this* s, std::uint32_t) {
  release_host(s, OB_SERVICE_HOST_FIELD);
  ot_no_return_val(s);
  return 1;
}

KVVM_API std::int32_t ob_get_context_keywords(ob_this* s, std::uint32_t) {
  bool keywordNull = false;
  const char16_t* keyword = kvvm::sysfunc::string_arg(s, &keywordNull);
  const Variable v = kvvm::sysfunc::variable_arg(s);
  if (keywordNull || !keyword || missing(v)) return kvvm::sysfunc::null_result(s);
  std::vector<std::u16string> values;
  if (auto* host = host_of<OB_CONTEXT_KEYWORD_HOST>(s, self(s))) {
    const kvp::HRESULT hr = host->keywordValues(s, keyword, &values);
    if (hr >= 0) {
      kvvm::sysfunc::assign_array(s, v, kvvm::sysfunc::string_array(s, values));
      return kvvm::sysfunc::int_result(s, 1);
    }
    if (hr != kNotImpl) return kvvm::sysfunc::int_result(s, -1);
    values.clear();
  }
  const std::optional<std::u16string> value = kvp::kernel::get_env(kvvm::sysfunc::view(keyword));
  if (value) values.push_back(*value);
  kvvm::sysfunc::assign_array(s, v, kvvm::sysfunc::string_array(s, values));
  return kvvm::sysfunc::int_result(s, value ? 1 : -1);
}
KVVM_API std::int32_t ob_destroy_ck(ob_this* s, std::uint32_t) {
  release_host(s, OB_SERVICE_HOST_FIELD);
  ot_no_return_val(s);
  return 1;
}

}  // extern "C"

namespace kvvm::dkv {

void release_service_host(ob_this* s, OB_OBJECT* object, std::uint32_t field) {
  auto* host = static_cast<kvp::IUnknown*>(ob_get_ptr_field(s, object, field));
  if (!host) return;
  ob_set_ptr_field(s, object, field, nullptr);
  host->Release();
}

bool context_keyword_value(ob_this* s, const char16_t* keyword, std::u16string* out) {
  OB_CONTEXT_PROVIDER* provider = s && keyword ? host_provider(s) : nullptr;
  OB_OBJECT* service = nullptr;
  if (!provider || provider->createService(s, u"Keyword", nullptr, &service) < 0 || !service) return false;
  std::vector<std::u16string> values;
  auto* host = host_of<OB_CONTEXT_KEYWORD_HOST>(s, service);
  const bool answered = host && host->keywordValues(s, keyword, &values) >= 0 && !values.empty();
  discard_service(s, service);
  if (answered) *out = values.front();
  return answered;
}

}  // namespace kvvm::dkv
