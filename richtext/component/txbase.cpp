// The dispatch base of the component wrappers.
#include "richtext/component/txbase.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/heap/kvheap.h"
#include "platform/ole/ole.h"
#include "platform/user/oleinit.h"

using namespace kvp;
using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;

std::int32_t CKVTXBase::oleInitCount = 0;

CKVTXBase::CKVTXBase() {
  // The first live wrapper starts OLE and the destructor of the last one ends it. The counter has
  // no lock, so wrappers belong on one thread.
  if (oleInitCount == 0) kvp::usr::ole_initialize();
  ++oleInitCount;
  textBuffer = static_cast<char16_t*>(KvHeap_malloc(1024));
  if (textBuffer) std::memset(textBuffer, 0, 1024);
  textBufferCapacity = 512;
}

CKVTXBase::~CKVTXBase() {
  // Derived destructors have run by now, so a component pointer that they release is gone before
  // the last wrapper ends OLE.
  if (--oleInitCount == 0) kvp::usr::ole_uninitialize();
  KvHeap_free(textBuffer);
}

namespace {
bool lookup(IDispatch* object, const char16_t* name, DISPID* id) {
  if (!object || !name) return false;
  auto* n = const_cast<char16_t*>(name);
  return SUCCEEDED(object->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, id));
}
}  // namespace

// Arguments are in dispatch order, the last one first. A null args sends a count of zero whatever
// argCount says. The caller initialises result beforehand, since a failure before Invoke leaves it
// untouched.
bool CKVTXBase::GetPropertyWithArgs(IDispatch* object, const char16_t* name, Variant* result, Variant* args,
                                    std::uint32_t argCount) {
  DISPID id = 0;
  if (!available || !lookup(object, name, &id)) return false;
  DISPPARAMS p{args, nullptr, args ? argCount : 0, 0};
  return SUCCEEDED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &p, result, nullptr, nullptr));
}

bool CKVTXBase::GetProperty(IDispatch* object, const char16_t* name, Variant* result, Variant* arg) {
  return GetPropertyWithArgs(object, name, result, arg, arg ? 1 : 0);
}

// args[0] must be the new value, with any index arguments after it, last first: the single named
// argument DISPID_PROPERTYPUT labels the first slot. Write builds its array in this order.
bool CKVTXBase::PutProperty(IDispatch* object, const char16_t* name, Variant* args, std::uint32_t argCount) {
  DISPID id = 0;
  if (!available || !args || argCount == 0 || !lookup(object, name, &id)) return false;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS p{args, &named, argCount, 1};
  const std::uint16_t flags =
      (args[0].vt & 0x8000) || args[0].vt == VT_DISPATCH ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
  EXCEPINFO e{};
  std::uint32_t argError = static_cast<std::uint32_t>(-1);
  return SUCCEEDED(object->Invoke(id, IID_NULL, 0, flags, &p, nullptr, &e, &argError));
}

bool CKVTXBase::InvokeMethod(IDispatch* object, const char16_t* name, Variant* args, std::uint32_t argCount,
                             Variant* result) {
  // Set before any check can fail, because CallLong and CallBool pass a Variant they have not
  // initialised.
  if (result) variant_init(result);
  DISPID id = 0;
  if (!available || !lookup(object, name, &id)) return false;
  DISPPARAMS p{argCount ? args : nullptr, nullptr, argCount, 0};
  EXCEPINFO e{};
  std::uint32_t argError = static_cast<std::uint32_t>(-1);
  const HRESULT hr = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, result, &e, &argError);
  // The strings of a reported exception belong to the caller. e starts zeroed, so the ones that
  // were not filled in are null.
  sys_free_string(e.bstrSource);
  sys_free_string(e.bstrDescription);
  sys_free_string(e.bstrHelpFile);
  return SUCCEEDED(hr);
}

// value points to the data, so for strings, interfaces and by-reference types it points to a
// pointer. A null value gives a zeroed variant of the type and still succeeds. Interface pointers
// are copied without AddRef, which matches ClearArguments releasing nothing but strings.
bool CKVTXBase::MakeVariant(Variant* out, VARTYPE type, const void* value) {
  if (!out) return false;
  std::memset(out, 0, sizeof *out);
  out->vt = type;
  if (!value) return true;
  switch (type) {
    case VT_I2: case VT_UI2: std::memcpy(&out->iVal, value, 2); break;
    case VT_I4: case VT_UNKNOWN: case VT_DISPATCH: case VT_ERROR: case VT_UI4: case VT_INT:
      if (type == VT_UNKNOWN || type == VT_DISPATCH) std::memcpy(&out->punkVal, value, sizeof(void*));
      else std::memcpy(&out->lVal, value, 4);
      break;
    // The caller passes a double here, although the variant stores a float.
    case VT_R4: out->fltVal = static_cast<float>(*static_cast<const double*>(value)); break;
    case VT_R8: case VT_DATE: case VT_I8: case VT_UI8: std::memcpy(&out->llVal, value, 8); break;
    case VT_CY: std::memcpy(&out->cyVal, *static_cast<void* const*>(value), 8); break;
    case VT_BSTR: {
      const char16_t* source = *static_cast<const char16_t* const*>(value);
      out->bstrVal = source ? sys_alloc_string(source) : nullptr;
      if (source && !out->bstrVal) return false;
      break;
    }
    case VT_BOOL: out->boolVal = *static_cast<const std::int32_t*>(value) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_VARIANT: std::memcpy(out, *static_cast<const Variant* const*>(value), sizeof *out); break;
    case VT_I1: case VT_UI1: std::memcpy(&out->bVal, value, 1); break;
    default:
      if (type == (VT_BYREF | VT_BOOL)) {
        auto* word = *static_cast<std::int32_t* const*>(value);
        // The caller's 32-bit flag is rewritten in place, since the component sees a 16-bit
        // VARIANT_BOOL at that address: 1 becomes 0xFFFF, whose low half reads as VARIANT_TRUE.
        if (word) *word = *word ? 0xFFFF : 0;
        out->byref = word;
      } else if ((type >= (VT_BYREF | VT_I2) && type <= (VT_BYREF | VT_UNKNOWN)) ||
                 (type >= (VT_BYREF | VT_I1) && type <= (VT_BYREF | VT_UI8))) {
        out->byref = *static_cast<void* const*>(value);
      }
  }
  return true;
}

bool CKVTXBase::ClearArguments(Variant* args, std::uint32_t count) {
  // Frees strings only; interfaces and arrays are borrowed from the caller.
  // SetCurrentInputPosition, for one, destroys its array itself.
  for (std::uint32_t k = count; k-- > 0;)
    if (args[k].vt == VT_BSTR) variant_clear(&args[k]);
  return true;
}

// length counts characters without the terminator. The buffer is wiped even when it is large
// enough, so earlier text is lost and new text ends in zeros. With a capacity of 512, length 510
// fits, while 511 needs 513 and reallocates, which also invalidates old pointers.
bool CKVTXBase::EnsureTextBuffer(std::int32_t length) {
  if (textBuffer) std::memset(textBuffer, 0, static_cast<std::size_t>(textBufferCapacity) * sizeof(char16_t));
  if (textBufferCapacity < length + 2) {
    KvHeap_free(textBuffer);
    textBufferCapacity = length + 2;
    textBuffer = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>(textBufferCapacity) * sizeof(char16_t)));
    if (textBuffer) std::memset(textBuffer, 0, static_cast<std::size_t>(textBufferCapacity) * sizeof(char16_t));
  }
  return textBuffer != nullptr;
}

bool CKVTXBase::ClearTextBuffer() {
  if (!textBuffer) return false;
  std::memset(textBuffer, 0, static_cast<std::size_t>(textBufferCapacity) * sizeof(char16_t));
  return true;
}

// ---- typed forms

std::int32_t CKVTXBase::ReadLong(const char16_t* name, std::int32_t failure, Variant* index, std::uint32_t indexCount) {
  Variant r;
  variant_init(&r);
  if (!GetPropertyWithArgs(dispatch, name, &r, index, indexCount)) return failure;
  Variant l;
  variant_init(&l);
  // The answer is converted, so a 16-bit result works too. The converted VT_I4 owns nothing and
  // needs no clearing.
  const bool ok = SUCCEEDED(variant_change_type(&l, &r, 0, VT_I4));
  variant_clear(&r);
  return ok ? l.lVal : failure;
}

float CKVTXBase::ReadFloat(const char16_t* name, float failure) {
  Variant r;
  variant_init(&r);
  if (!GetProperty(dispatch, name, &r, nullptr)) return failure;
  Variant f;
  variant_init(&f);
  const bool ok = SUCCEEDED(variant_change_type(&f, &r, 0, VT_R4));
  variant_clear(&r);
  return ok ? f.fltVal : failure;
}

// By default only the exact value -1 (VARIANT_TRUE) counts as true; with nonZero any nonzero
// number does. A VT_I4 of 1 is thus false by default and true with nonZero. Types other than the
// three below read as 0.
bool CKVTXBase::ReadBool(const char16_t* name, bool nonZero) {
  Variant r;
  variant_init(&r);
  if (!GetProperty(dispatch, name, &r, nullptr)) return false;
  std::int32_t v = 0;
  if (r.vt == VT_BOOL) v = r.boolVal;
  else if (r.vt == VT_I2) v = r.iVal;
  else if (r.vt == VT_I4) v = r.lVal;
  variant_clear(&r);
  return nonZero ? v != 0 : v == VARIANT_TRUE;
}

const char16_t* CKVTXBase::ReadText(const char16_t* name, Variant* index, std::uint32_t indexCount) {
  Variant r;
  variant_init(&r);
  if (!GetPropertyWithArgs(dispatch, name, &r, index, indexCount) || r.vt != VT_BSTR) {
    variant_clear(&r);
    return nullptr;
  }
  // The length comes from the string's own prefix, so embedded zeros survive the copy; a null
  // string is an empty one.
  const std::int32_t n = r.bstrVal ? static_cast<std::int32_t>(sys_string_len(r.bstrVal)) : 0;
  if (!EnsureTextBuffer(n)) {
    variant_clear(&r);
    return nullptr;
  }
  if (n) std::memcpy(textBuffer, r.bstrVal, static_cast<std::size_t>(n) * sizeof(char16_t));
  variant_clear(&r);
  // Text reads of this object share the buffer: the pointer holds only until the next one, so a
  // caller that needs the text longer copies it.
  return textBuffer;
}

bool CKVTXBase::Write(const char16_t* name, VARTYPE type, const void* value, Variant* index, std::uint32_t indexCount) {
  // One slot for the value plus the indexes; for index arguments 5 and 9 the array ends up as
  // value, 9, 5.
  std::vector<Variant> args(1 + indexCount);
  if (!MakeVariant(&args[0], type, value)) return false;
  // the index arguments follow the value, last first
  for (std::uint32_t k = 0; k < indexCount; ++k) args[1 + k] = index[indexCount - 1 - k];
  const bool ok = PutProperty(dispatch, name, args.data(), static_cast<std::uint32_t>(args.size()));
  ClearArguments(args.data(), 1);
  return ok;
}

bool CKVTXBase::Call(const char16_t* name, std::initializer_list<Variant> args, Variant* result) {
  std::vector<Variant> a(args.begin(), args.end());
  std::reverse(a.begin(), a.end());
  const bool ok = InvokeMethod(dispatch, name, a.data(), static_cast<std::uint32_t>(a.size()), result);
  // Frees the strings made by Str, also after a failed call, so an argument must not be used
  // again.
  ClearArguments(a.data(), static_cast<std::uint32_t>(a.size()));
  return ok;
}

std::int32_t CKVTXBase::CallLong(const char16_t* name, std::initializer_list<Variant> args, std::int32_t failure) {
  Variant r;
  if (!Call(name, args, &r)) return failure;
  Variant l;
  variant_init(&l);
  const bool ok = SUCCEEDED(variant_change_type(&l, &r, 0, VT_I4));
  variant_clear(&r);
  return ok ? l.lVal : failure;
}

bool CKVTXBase::CallBool(const char16_t* name, std::initializer_list<Variant> args) {
  Variant r;
  if (!Call(name, args, &r)) return false;
  const bool v = r.vt == VT_BOOL && r.boolVal == VARIANT_TRUE;
  variant_clear(&r);
  return v;
}

Variant CKVTXBase::I2(std::int32_t v) {
  Variant a{};
  a.vt = VT_I2;
  // Keeps the low 16 bits: 70000 becomes 4464.
  a.iVal = static_cast<std::int16_t>(v);
  return a;
}
Variant CKVTXBase::I4(std::int32_t v) {
  Variant a{};
  a.vt = VT_I4;
  a.lVal = v;
  return a;
}
Variant CKVTXBase::Int(std::int32_t v) {
  Variant a{};
  a.vt = VT_INT;
  a.lVal = v;
  return a;
}
Variant CKVTXBase::Bool(bool v) {
  Variant a{};
  a.vt = VT_BOOL;
  a.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return a;
}
Variant CKVTXBase::Str(const char16_t* text) {
  Variant a{};
  a.vt = VT_BSTR;
  a.bstrVal = sys_alloc_string(text ? text : u"");
  return a;
}
