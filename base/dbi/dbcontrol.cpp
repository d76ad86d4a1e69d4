// Database-profile control objects and the request that hands the host's
// browser objects to the interface.
#include "base/dbi/dbcontrol.h"

#include <string>

#include "base/dbi/dbi.h"
#include "base/dbi/dbi_internal.h"
#include "base/values/value_support.h"

namespace {

using kvp::E_INVALIDARG;
using kvp::E_OUTOFMEMORY;
using kvp::HRESULT;
using kvp::S_FALSE;
using kvp::S_OK;
using kvshared::values::heap_delete;
using kvshared::values::heap_new;

// A null string object, or one that yields no text, reads as an empty text, so that GetNumber can
// look at the first character without a test.
const char16_t* text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  if (s) s->GetText(&t);
  return t ? t : u"";
}

HRESULT string_out(const char16_t* text, ISH_String** out) {
  if (!out) return E_INVALIDARG;
  return CreateString(text, out);
}

// The caller gets its own reference and must release it. A null s is no error: *out becomes null
// with S_OK, which is how GetChoices and GetString answer for the other kinds.
HRESULT share(ISH_String* s, ISH_String** out) {
  if (!out) return E_INVALIDARG;
  if (s) s->AddRef();
  *out = s;
  return S_OK;
}

// One value; the string objects are shared, not copied.
class ControlValue final : public IDBI_ControlValue {
 public:
  ControlValue(std::int32_t kind, std::int32_t number, std::uint32_t count, ISH_String* text, ISH_String* chosen)
      : kind_(kind), number_(number), count_(count), text_(text), chosen_(chosen) {
    // The value takes its own references and leaves the caller's alone; either text may be null,
    // as SetNumber passes both.
    if (text_) text_->AddRef();
    if (chosen_) chosen_->AddRef();
  }
  ~ControlValue() {
    if (text_) text_->Release();
    if (chosen_) chosen_->Release();
  }
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<IDBI_ControlValue*>(this)},
                            {&IID_IDBI_ControlValue, static_cast<IDBI_ControlValue*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }
  HRESULT GetKind(std::int32_t* out) override { return out ? (*out = kind_, S_OK) : E_INVALIDARG; }
  HRESULT GetNumber(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    // A number is given as stored. For the other kinds parsing starts at the very first character,
    // without skipping blanks: "-12ab" gives -12, "abc" and an absent text give 0.
    if (kind_ == KVDB_CONTROL_NUMBER) {
      *out = number_;
    } else {
      // The leading digits of the text.
      const char16_t* t = text_of(kind_ == KVDB_CONTROL_CHOICE ? chosen_ : text_);
      bool negative = *t == u'-';
      if (negative) ++t;
      std::int64_t v = 0;
      // The sum is kept in 64 bits so that "-2147483648" works: v reaches 2147483648, which 32
      // signed bits cannot hold, before the sign is applied. The bound on v ends the loop there,
      // however many digits follow.
      for (; *t >= u'0' && *t <= u'9' && v < 0x80000000LL; ++t) v = v * 10 + (*t - u'0');
      *out = static_cast<std::int32_t>(negative ? -v : v);
    }
    return S_OK;
  }
  HRESULT GetCount(std::uint32_t* out) override { return out ? (*out = count_, S_OK) : E_INVALIDARG; }
  HRESULT GetChoices(ISH_String** out) override {
    return share(kind_ == KVDB_CONTROL_CHOICE ? text_ : nullptr, out);
  }
  HRESULT GetChosen(ISH_String** out) override { return share(chosen_, out); }
  HRESULT GetString(ISH_String** out) override {
    return share(kind_ == KVDB_CONTROL_STRING ? text_ : nullptr, out);
  }
  HRESULT ToText(ISH_String** out) override {
    if (kind_ == KVDB_CONTROL_NUMBER) {
      // Decimal digits and the minus sign are ASCII, so widening char by char gives the right
      // UTF-16 text.
      const std::string n = std::to_string(number_);
      return string_out(std::u16string(n.begin(), n.end()).c_str(), out);
    }
    ISH_String* s = kind_ == KVDB_CONTROL_CHOICE ? chosen_ : text_;
    // A missing text comes back as an empty string object, not as the null that share would give,
    // so callers of ToText need no null test after success.
    return s ? share(s, out) : string_out(u"", out);
  }

 private:
  kvp::RefCount refs_;
  std::int32_t kind_, number_;
  std::uint32_t count_;
  // The string itself for a text, the joined choices for a choice, null for a number; kind_ tells
  // which getter may hand it out.
  ISH_String* text_;
  ISH_String* chosen_;
};

class Control final : public IDBI_Control {
 public:
  // Unlike ControlValue, this takes over the caller's references to name and descriptor without
  // adding its own. Both must be non-null, because the destructor releases them untested.
  Control(std::int32_t kind, ISH_String* name, ISH_String* descriptor)
      : kind_(kind), name_(name), descriptor_(descriptor) {}
  ~Control() {
    name_->Release();
    descriptor_->Release();
    if (value_) value_->Release();
  }
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<IDBI_Control*>(this)},
                            {&IID_IDBI_Control, static_cast<IDBI_Control*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }
  HRESULT GetValue(IDBI_ControlValue** out) override {
    if (!out) return E_INVALIDARG;
    if (value_) value_->AddRef();
    *out = value_;
    return value_ ? S_OK : S_FALSE;
  }
  // The new value gets its reference before the old one loses its own, so setting the value that
  // is already there cannot destroy it. Null removes the value and leaves kind_ as it was;
  // otherwise kind_ follows the value.
  HRESULT SetValue(IDBI_ControlValue* value) override {
    if (value) {
      value->AddRef();
      value->GetKind(&kind_);
    }
    if (value_) value_->Release();
    value_ = value;
    return S_OK;
  }
  HRESULT GetKind(std::int32_t* out) override { return out ? (*out = kind_, S_OK) : E_INVALIDARG; }
  HRESULT GetName(ISH_String** out) override { return share(name_, out); }
  HRESULT GetDescriptor(ISH_String** out) override { return share(descriptor_, out); }
  HRESULT GetString(ISH_String** out) override {
    if (!out) return E_INVALIDARG;
    return value_ ? value_->ToText(out) : string_out(u"", out);
  }
  HRESULT GetNumber(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = 0;
    return value_ ? value_->GetNumber(out) : S_OK;
  }
  // All three outputs are required and are cleared first, so a control without a choice answers
  // S_OK with 0 and nulls. The two texts come with references that the caller must release.
  HRESULT GetChoice(std::uint32_t* count, ISH_String** choices, ISH_String** chosen) override {
    if (!count || !choices || !chosen) return E_INVALIDARG;
    *count = 0;
    *choices = *chosen = nullptr;
    if (!value_ || kind_ != KVDB_CONTROL_CHOICE) return S_OK;
    value_->GetCount(count);
    value_->GetChoices(choices);
    return value_->GetChosen(chosen);
  }
  HRESULT SetString(ISH_String* text) override {
    return replace(heap_new<ControlValue>(KVDB_CONTROL_STRING, 0, 0u, text, nullptr));
  }
  HRESULT SetNumber(std::int32_t number) override {
    return replace(heap_new<ControlValue>(KVDB_CONTROL_NUMBER, number, 0u, nullptr, nullptr));
  }
  HRESULT SetChoice(std::uint32_t count, ISH_String* choices, ISH_String* chosen) override {
    return replace(heap_new<ControlValue>(KVDB_CONTROL_CHOICE, 0, count, choices, chosen));
  }

 private:
  // A new value starts with one reference and SetValue adds the control's own; releasing the first
  // leaves the control as sole owner. A null v means that the allocation in the setter failed, and
  // the old value then stays.
  HRESULT replace(ControlValue* v) {
    if (!v) return E_OUTOFMEMORY;
    const HRESULT hr = SetValue(v);
    v->Release();
    return hr;
  }

  kvp::RefCount refs_;
  std::int32_t kind_;
  ISH_String* name_;
  ISH_String* descriptor_;
  IDBI_ControlValue* value_ = nullptr;
};

}  // namespace

extern "C" {

// Null texts become empty ones, which keeps both string objects non-null as Control requires. *out
// stays null on each failure past the first test.
kvp::HRESULT KV_CreateDBControl(std::int32_t kind, const char16_t* name, const char16_t* descriptor,
                                IDBI_Control** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  ISH_String* n = nullptr;
  ISH_String* d = nullptr;
  if (CreateString(name ? name : u"", &n) < 0) return E_OUTOFMEMORY;
  if (CreateString(descriptor ? descriptor : u"", &d) < 0) {
    n->Release();
    return E_OUTOFMEMORY;
  }
  // From here the control owns n and d; they are released by hand only if it could not be made.
  Control* c = heap_new<Control>(kind, n, d);
  if (!c) {
    n->Release();
    d->Release();
    return E_OUTOFMEMORY;
  }
  *out = c;
  return S_OK;
}

// S_OK says only that the request was sent. Whether the interface accepted the host object is in
// the block's status, which send sets to an error when no router is bound.
kvp::HRESULT DBI_GetDriverObjects(KvDbRequest* request, std::intptr_t value, kvp::IUnknown* host) {
  if (!request || !host) return E_INVALIDARG;
  request->input1 = reinterpret_cast<std::intptr_t>(host);
  request->input2 = value;
  kvshared::dbi::send(request, 57);
  return S_OK;
}

}  // extern "C"
