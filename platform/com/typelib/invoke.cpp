// Calls through type information: the arguments of a DISPPARAMS coerced to
// the function's parameters and the function called at its vtable slot
// through libffi; the standard dispatch object built on it.
#include <ffi.h>

#include <algorithm>
#include <cstring>

#include "platform/com/runtime.h"
#include "platform/com/typelib/objects.h"

namespace kvp::com {

namespace tlb {

// A parameter's kind once user-defined types are followed.
struct Shape {
  VARTYPE vt = VT_EMPTY;  // the value's kind; VT_SAFEARRAY for a safe array
  bool byRef = false;     // passed as a pointer to such a value
  bool iface = false;     // an interface type (before its pointer)
  bool valid = true;
};

// How one function is called, worked out once and kept with the function. The cif keeps a pointer
// to the storage of types, so that vector must not grow or be copied elsewhere after ffi_prep_cif.
struct CallShape {
  ffi_cif cif{};
  std::vector<ffi_type*> types;  // the instance, then each parameter
  std::vector<Shape> params;
  Shape ret;
  // Both indexes count from 0 in the function's parameters, and -1 means there is none.
  int retval = -1;     // the [out, retval] parameter
  int putValue = -1;   // the parameter a property put stores
  bool ok = false;
};

}  // namespace tlb

using namespace tlb;

namespace {

// A call's records of its parameters: in the call's own frame for the
// usual few, on the heap for more.
template <typename T>
class CallSlots {
 public:
  // Up to eight entries use the inline array; a ninth moves all of them to the heap. Either way
  // data_ points at the storage in use, and the entries start as copies of fill.
  CallSlots(std::size_t n, const T& fill) {
    if (n > kInline) {
      heap_.assign(n, fill);
      data_ = heap_.data();
    } else {
      std::fill(inline_, inline_ + n, fill);
    }
  }
  // data_ may point into the object itself, so a member-wise copy would refer to the storage of
  // the source.
  CallSlots(const CallSlots&) = delete;
  CallSlots& operator=(const CallSlots&) = delete;
  T& operator[](std::size_t i) { return data_[i]; }
  T* data() { return data_; }

 private:
  static constexpr std::size_t kInline = 8;
  T inline_[kInline];
  std::vector<T> heap_;
  T* data_ = inline_;
};

// libffi needs the layout of a structure to pass it by value: four 16-bit and two 64-bit fields,
// 24 bytes, closed by a null. Size and alignment are left at 0 because ffi_prep_cif works them
// out.
ffi_type* g_variantElements[] = {&ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16,
                                 &ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type g_variantType = {0, 0, FFI_TYPE_STRUCT, g_variantElements};
ffi_type* g_decimalElements[] = {&ffi_type_uint16, &ffi_type_uint8, &ffi_type_uint8, &ffi_type_uint32,
                                 &ffi_type_uint64, nullptr};
ffi_type g_decimalType = {0, 0, FFI_TYPE_STRUCT, g_decimalElements};

// Reduces a type description to what the call needs: a plain kind and at most one level of
// reference. Aliases and enumerations are followed to their base, and a type the call can't pass
// comes back with valid false. References are looked up in owner, since an HREFTYPE has a meaning
// only within its own type info.
Shape resolve(const TypeInfo* owner, const TypeDesc& t, int depth = 0) {
  Shape s;
  // Bounds the recursion through pointers and aliases, so that an alias leading back to itself
  // ends as invalid.
  if (depth > 8) {
    s.valid = false;
    return s;
  }
  switch (t.vt) {
    case VT_PTR: {
      if (!t.inner) {
        s.valid = false;
        return s;
      }
      Shape inner = resolve(owner, *t.inner, depth + 1);
      // A pointer to something already by reference is refused, so a VT_PTR to a VT_PTR to VT_I4
      // is invalid.
      if (!inner.valid || inner.byRef) {
        inner.valid = false;
        return inner;
      }
      // An interface is only ever handled through a pointer, so the first VT_PTR is absorbed: one
      // pointer to an interface gives plain VT_UNKNOWN or VT_DISPATCH, and two give the same kind
      // with byRef set.
      if (inner.iface) {
        inner.iface = false;  // the interface's pointer itself
        return inner;
      }
      inner.byRef = true;
      return inner;
    }
    case VT_SAFEARRAY:
    case VT_CARRAY: s.vt = VT_SAFEARRAY; return s;
    case VT_USERDEFINED: {
      ITypeInfo* info = nullptr;
      if (FAILED(const_cast<TypeInfo*>(owner)->GetRefTypeInfo(t.href, &info))) {
        s.valid = false;
        return s;
      }
      TYPEATTR* attr = nullptr;
      if (FAILED(info->GetTypeAttr(&attr))) {
        info->Release();
        s.valid = false;
        return s;
      }
      switch (attr->typekind) {
        case TKIND_ENUM: s.vt = VT_I4; break;
        case TKIND_ALIAS: {
          TypeInfo* o = own(info);
          if (o) {
            // The alias target is resolved against the alias's own type info, not the original
            // owner. info is released only after this, as o refers to the same object.
            s = resolve(o, o->data().alias, depth + 1);
          } else {
            s.valid = false;
          }
          break;
        }
        case TKIND_INTERFACE:
        case TKIND_COCLASS:
          s.vt = VT_UNKNOWN;
          s.iface = true;
          break;
        case TKIND_DISPATCH:
          s.vt = VT_DISPATCH;
          s.iface = true;
          break;
        default: s.valid = false; break;
      }
      info->ReleaseTypeAttr(attr);
      info->Release();
      return s;
    }
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_BOOL: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_ERROR: case VT_HRESULT: case VT_I8: case VT_UI8: case VT_CY: case VT_R4: case VT_R8:
    case VT_DATE: case VT_BSTR: case VT_LPWSTR: case VT_UNKNOWN: case VT_DISPATCH: case VT_VARIANT: case VT_DECIMAL:
    case VT_VOID:
      s.vt = t.vt;
      return s;
    default: s.valid = false; return s;
  }
}

ffi_type* ffi_of(const Shape& s) {
  // Tested before the kind, since whatever a reference points at, the argument itself is a
  // pointer.
  if (s.byRef) return &ffi_type_pointer;
  switch (s.vt) {
    case VT_I1: return &ffi_type_sint8;
    case VT_UI1: return &ffi_type_uint8;
    case VT_I2:
    case VT_BOOL: return &ffi_type_sint16;
    case VT_UI2: return &ffi_type_uint16;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT: return &ffi_type_sint32;
    case VT_UI4:
    case VT_UINT: return &ffi_type_uint32;
    case VT_I8:
    case VT_CY: return &ffi_type_sint64;
    case VT_UI8: return &ffi_type_uint64;
    case VT_R4: return &ffi_type_float;
    case VT_R8:
    case VT_DATE: return &ffi_type_double;
    case VT_VARIANT: return &g_variantType;
    case VT_DECIMAL: return &g_decimalType;
    case VT_VOID: return &ffi_type_void;
    default: return &ffi_type_pointer;  // texts, interfaces, safe arrays
  }
}

void build_shape(const TypeInfo* owner, const Func& f, CallShape* shape) {
  // The instance travels as the hidden first argument, so parameter i has its type at i + 1.
  shape->types.push_back(&ffi_type_pointer);
  bool ok = true;
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    Shape s = resolve(owner, f.params[i].elem.type);
    ok = ok && s.valid && s.vt != VT_VOID;
    if (f.params[i].elem.flags & PARAMFLAG_FRETVAL) {
      // A return value must be passed by reference and must be the last parameter; otherwise the
      // function is not callable here.
      if (!s.byRef || i + 1 != f.params.size()) ok = false;
      shape->retval = static_cast<int>(i);
    }
    shape->params.push_back(s);
    shape->types.push_back(ffi_of(s));
  }
  shape->ret = resolve(owner, f.ret.type);
  ok = ok && shape->ret.valid;
  if (f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF) {
    // The value being put is the last parameter not counting a retval. With an index and a value
    // this is 2 - 1 - 0 = 1; a retval behind them makes it 3 - 1 - 1 = 1.
    shape->putValue = static_cast<int>(f.params.size()) - 1 - (shape->retval >= 0 ? 1 : 0);
    if (shape->putValue < 0) ok = false;
  }
  // ok comes first in the condition, so libffi is not asked to prepare a signature with unusable
  // types. It runs after the last push_back because the cif keeps the address of the types.
  shape->ok = ok && ffi_prep_cif(&shape->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(shape->types.size()),
                                 ffi_of(shape->ret), shape->types.data()) == FFI_OK;
}

void fill_exception(EXCEPINFO* e, HRESULT hr) {
  if (!e) return;
  *e = EXCEPINFO{};
  // Set before the error object is asked for, so the caller learns the code even when the callee
  // left no description.
  e->scode = hr;
  IErrorInfo* info = nullptr;
  if (get_error_info(0, &info) != S_OK || !info) return;
  info->GetSource(&e->bstrSource);
  info->GetDescription(&e->bstrDescription);
  info->GetHelpFile(&e->bstrHelpFile);
  info->GetHelpContext(&e->dwHelpContext);
  info->Release();
}

// The result of a call in a variant of the given kind.
void store(const Shape& s, const void* value, Variant* out) {
  variant_init(out);
  // The bytes are moved, not duplicated: whatever the variant owned now belongs to out.
  if (s.vt == VT_VARIANT) {
    std::memcpy(out, value, sizeof(Variant));
    return;
  }
  // A DECIMAL covers the whole variant, type word included, so it can't be copied into the value
  // field like the others.
  if (s.vt == VT_DECIMAL) {
    Decimal d;
    std::memcpy(&d, value, sizeof d);
    set_variant_decimal(out, d);
    return;
  }
  out->vt = s.vt == VT_LPWSTR ? VT_BSTR : s.vt == VT_HRESULT ? VT_ERROR : s.vt;
  if (s.vt == VT_SAFEARRAY) {
    out->vt = VT_ARRAY | VT_VARIANT;
    std::memcpy(&out->parray, value, sizeof(void*));
    if (out->parray) {
      // The element type is read from the array, so an array of doubles is reported as VT_ARRAY |
      // VT_R8. VT_VARIANT stands if the lookup fails, and also for a null array.
      VARTYPE element = VT_VARIANT;
      safe_array_get_vartype(out->parray, &element);
      out->vt = static_cast<VARTYPE>(VT_ARRAY | element);
    }
    return;
  }
  // Eight bytes suit the 64-bit integers, doubles, dates, currency and pointers; smaller kinds
  // copy only their own width.
  std::size_t size = 8;
  switch (s.vt) {
    case VT_I1: case VT_UI1: size = 1; break;
    case VT_I2: case VT_UI2: case VT_BOOL: size = 2; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_HRESULT: case VT_R4: size = 4; break;
    default: break;
  }
  std::memcpy(&out->llVal, value, size);
}

}  // namespace

// Finds the function, assigns the caller's variants to its parameters, coerces them into local
// storage, calls through the vtable and turns the outcome into a variant. A non-null result must
// already be initialized, because its old content is cleared before it is replaced.
HRESULT TypeInfo::Invoke(void* instance, MEMBERID memid, std::uint16_t flags, DISPPARAMS* params, Variant* result,
                         EXCEPINFO* exception, std::uint32_t* argError) {
  if (!instance || !params) return E_INVALIDARG;
  if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
      (params->cNamedArgs && !params->rgdispidNamedArgs)) {
    return E_INVALIDARG;
  }
  INVOKEKIND kind;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    kind = (flags & DISPATCH_PROPERTYPUTREF) ? INVOKE_PROPERTYPUTREF : INVOKE_PROPERTYPUT;
    if ((flags & DISPATCH_PROPERTYPUT) && (flags & DISPATCH_PROPERTYPUTREF)) {
      kind = static_cast<INVOKEKIND>(INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF);
    }
  } else if ((flags & DISPATCH_METHOD) && (flags & DISPATCH_PROPERTYGET)) {
    // The kinds are bits, so a caller that can't tell a method from a property read asks for
    // either: 1 | 2 = 3.
    kind = static_cast<INVOKEKIND>(INVOKE_FUNC | INVOKE_PROPERTYGET);
  } else if (flags & DISPATCH_PROPERTYGET) {
    kind = INVOKE_PROPERTYGET;
  } else if (flags & DISPATCH_METHOD) {
    kind = INVOKE_FUNC;
  } else {
    return E_INVALIDARG;
  }
  const TypeInfo* owner = nullptr;
  const Func* found = find_func(memid, kind, &owner);
  if (!found) return DISP_E_MEMBERNOTFOUND;
  const Func& f = *found;
  if (f.funckind == FUNC_DISPATCH) {
    // A member of a pure dispatch interface: the object's own dispatch answers.
    return static_cast<IDispatch*>(instance)->Invoke(memid, IID_NULL, LOCALE_USER_DEFAULT, flags, params, result,
                                                     exception, argError);
  }
  CallShapeOnce& once = *f.shapeOnce;
  // The shape is built by the first caller only, even when several threads arrive together. The
  // release store after the assignment pairs with this acquire load, so a thread that sees made
  // set also sees the finished shape. An unusable shape is kept too, and repeated calls get the
  // same error without building it again.
  if (!once.made.load(std::memory_order_acquire)) {
    std::call_once(once.once, [&] {
      auto* shape = new CallShape();
      build_shape(owner, f, shape);
      const_cast<Func&>(f).shape = std::shared_ptr<CallShape>(shape);
      once.made.store(true, std::memory_order_release);
    });
  }
  const CallShape& shape = *f.shape;
  if (!shape.ok) return DISP_E_BADVARTYPE;

  // Which variant goes to which parameter.
  const std::size_t n = f.params.size();
  // given holds the caller's variant for each parameter, or null; position holds its index in
  // rgvarg, needed to report a bad argument.
  CallSlots<const Variant*> given(n, nullptr);
  CallSlots<std::uint32_t> position(n, 0);
  const std::uint32_t named = params->cNamedArgs;
  const std::uint32_t positional = params->cArgs - named;
  // Named arguments occupy the front of rgvarg, in step with rgdispidNamedArgs. A parameter's id
  // is its index, apart from DISPID_PROPERTYPUT, which stands for the value being put. The retval
  // can't be named.
  for (std::uint32_t k = 0; k < named; ++k) {
    const DISPID id = params->rgdispidNamedArgs[k];
    int target = -1;
    if (id == DISPID_PROPERTYPUT) {
      target = shape.putValue;
    } else if (id >= 0 && static_cast<std::size_t>(id) < n && static_cast<int>(id) != shape.retval) {
      target = id;
    }
    if (target < 0) return DISP_E_PARAMNOTFOUND;
    given[static_cast<std::size_t>(target)] = &params->rgvarg[k];
    position[static_cast<std::size_t>(target)] = k;
  }
  // The value of a put must arrive by name; the positional pass below skips that parameter.
  if (shape.putValue >= 0 && !given[static_cast<std::size_t>(shape.putValue)]) return DISP_E_PARAMNOTFOUND;
  {
    std::uint32_t j = 0;
    for (std::size_t i = 0; i < n && j < positional; ++i) {
      if (static_cast<int>(i) == shape.retval || static_cast<int>(i) == shape.putValue ||
          (f.params[i].elem.flags & PARAMFLAG_FLCID) || given[i]) {
        continue;
      }
      // Positional arguments are stored last to first. For Add(2, 3), cArgs is 2 and rgvarg holds
      // 3, 2: parameter 0 takes index 1 and parameter 1 takes index 0.
      position[i] = params->cArgs - 1 - j;
      given[i] = &params->rgvarg[position[i]];
      ++j;
    }
    // Arguments are left over after every open parameter was served.
    if (j < positional) return DISP_E_BADPARAMCOUNT;
  }

  CallSlots<Variant> local(n, Variant{});
  CallSlots<void*> pointers(n, nullptr);
  // libffi takes the address of each argument's storage. For a pointer argument that is the
  // address of the entry in pointers, not the pointer itself, so all these arrays must last until
  // the call returns.
  CallSlots<void*> values(n + 1, nullptr);
  values[0] = &instance;
  Variant out;
  variant_init(&out);
  HRESULT hr = S_OK;
  // Declared outside the loop because the cleanup at the end needs to know how many locals were
  // reached when a conversion failed.
  std::size_t i = 0;
  for (; i < n && SUCCEEDED(hr); ++i) {
    variant_init(&local[i]);
    const Shape& s = shape.params[i];
    const Param& p = f.params[i];
    void*& ptr = pointers[i];
    if (static_cast<int>(i) == shape.retval) {
      // The callee writes its result into out: into the whole of it for a VARIANT or DECIMAL,
      // otherwise into the value field, with the type added afterwards by store.
      ptr = s.vt == VT_VARIANT || s.vt == VT_DECIMAL ? static_cast<void*>(&out) : static_cast<void*>(&out.llVal);
      values[i + 1] = &ptr;
      continue;
    }
    if (p.elem.flags & PARAMFLAG_FLCID) {
      // A locale parameter is filled in here and takes up none of the caller's positional
      // arguments.
      local[i].lVal = static_cast<std::int32_t>(LOCALE_USER_DEFAULT);
      values[i + 1] = &local[i].lVal;
      continue;
    }
    const Variant* g = given[i];
    if (!g) {
      // Optional either by its own flag or by being among the last cParamsOpt parameters: with n =
      // 4 and cParamsOpt = 2, these are parameters 2 and 3.
      const bool optional = (p.elem.flags & PARAMFLAG_FOPT) ||
                            (f.cParamsOpt > 0 && i + static_cast<std::size_t>(f.cParamsOpt) >= n);
      if (!optional || s.vt != VT_VARIANT) {
        hr = DISP_E_BADPARAMCOUNT;
        break;
      }
      // This error value is the COM convention for an argument left out. Only a VARIANT can carry
      // it, which is why other kinds were refused above.
      local[i].vt = VT_ERROR;
      local[i].scode = DISP_E_PARAMNOTFOUND;
      ptr = &local[i];
      values[i + 1] = s.byRef ? static_cast<void*>(&ptr) : static_cast<void*>(&local[i]);
      continue;
    }
    if (s.byRef) {
      if (s.vt == VT_VARIANT) {
        ptr = g->vt == (VT_BYREF | VT_VARIANT) ? static_cast<void*>(g->pvarVal) : const_cast<Variant*>(g);
      } else if (g->vt == (VT_BYREF | s.vt) ||
                 (s.vt == VT_SAFEARRAY && (g->vt & VT_BYREF) && (g->vt & VT_ARRAY))) {
        // The types match, so the callee works directly on the caller's variable and its changes
        // are seen there.
        ptr = g->byref;
      } else {
        const VARTYPE want = s.vt == VT_LPWSTR ? VT_BSTR : s.vt;
        if (s.vt == VT_SAFEARRAY) {
          hr = DISP_E_TYPEMISMATCH;
        } else {
          hr = variant_change_type_ex(&local[i], g, LOCALE_USER_DEFAULT, 0, want);
        }
        if (FAILED(hr)) {
          if (argError) *argError = position[i];
          break;
        }
        // Without a matching reference the callee gets the address of a converted copy. A VT_I2
        // given for a VT_I4 pointer is widened into local, and what the callee writes stays in
        // that copy until the cleanup clears it.
        ptr = want == VT_DECIMAL ? static_cast<void*>(&local[i]) : static_cast<void*>(&local[i].llVal);
      }
      values[i + 1] = &ptr;
      continue;
    }
    switch (s.vt) {
      case VT_VARIANT:
        std::memcpy(&local[i], g, sizeof(Variant));  // the callee borrows the caller's value
        values[i + 1] = &local[i];
        local[i].vt = g->vt;
        break;
      case VT_SAFEARRAY:
        if (!(g->vt & VT_ARRAY)) {
          hr = DISP_E_TYPEMISMATCH;
          break;
        }
        // An array by reference is followed once, so the callee gets the array pointer in both
        // cases.
        ptr = (g->vt & VT_BYREF) ? *static_cast<SafeArray**>(g->byref) : g->parray;
        values[i + 1] = &ptr;
        break;
      default: {
        const VARTYPE want = s.vt == VT_LPWSTR ? VT_BSTR : s.vt;
        hr = variant_change_type_ex(&local[i], g, LOCALE_USER_DEFAULT, 0, want);
        values[i + 1] = want == VT_DECIMAL ? static_cast<void*>(&local[i]) : static_cast<void*>(&local[i].llVal);
        break;
      }
    }
    // Reports the index in rgvarg, not the parameter number: a bad first argument of two gives 1.
    if (FAILED(hr) && argError) *argError = position[i];
  }
  if (SUCCEEDED(hr)) {
    void** vtable = *static_cast<void***>(instance);
    // oVft is a byte offset and slots are 8 bytes wide. The first member after the seven of
    // IDispatch has offset 56, which is slot 7.
    auto fn = reinterpret_cast<void (*)()>(vtable[f.oVft / 8]);
    // Room for whatever comes back: libffi widens small integers to ffi_arg, floating values use
    // their own members, and 24 bytes hold a whole VARIANT.
    union {
      ffi_arg word;
      double real;
      float single;
      std::uint8_t bytes[24];
    } ret;
    std::memset(&ret, 0, sizeof ret);
    ffi_call(const_cast<ffi_cif*>(&shape.cif), fn, &ret, values.data());
    if (shape.ret.vt == VT_HRESULT && !shape.ret.byRef) {
      const HRESULT called = static_cast<HRESULT>(static_cast<std::int32_t>(ret.word));
      if (FAILED(called)) {
        fill_exception(exception, called);
        // The caller sees DISP_E_EXCEPTION, and the callee's own code, such as 0x80040201, goes
        // into scode if an EXCEPINFO was given.
        hr = DISP_E_EXCEPTION;
      }
    } else if (shape.ret.vt != VT_VOID) {
      const Shape& r = shape.ret;
      Variant returned;
      if (r.byRef || r.vt == VT_R8 || r.vt == VT_DATE || r.vt == VT_R4 || r.vt == VT_VARIANT || r.vt == VT_DECIMAL) {
        store(r, r.vt == VT_R4 ? static_cast<void*>(&ret.single) : static_cast<void*>(&ret), &returned);
      } else {
        // Integers come back widened to a word.
        const std::int64_t word = static_cast<std::int64_t>(ret.word);
        store(r, &word, &returned);
      }
      if (result) {
        variant_clear(result);
        *result = returned;
      } else {
        variant_clear(&returned);
      }
    }
    // The retval is read only after success, as a failed callee need not have set it.
    if (SUCCEEDED(hr) && shape.retval >= 0) {
      const Shape& r = shape.params[static_cast<std::size_t>(shape.retval)];
      Variant returned;
      if (r.vt == VT_VARIANT) {
        returned = out;
      } else {
        store(r, r.vt == VT_DECIMAL ? static_cast<void*>(&out) : static_cast<void*>(&out.llVal), &returned);
      }
      // The value now belongs to returned, so out is emptied without freeing anything.
      variant_init(&out);
      if (result) {
        variant_clear(result);
        *result = returned;
      } else {
        variant_clear(&returned);
      }
    }
  }
  // The coerced copies (the borrowed variants are the caller's).
  for (std::size_t k = 0; k < i && k < n; ++k) {
    const Shape& s = shape.params[k];
    if (!s.byRef && s.vt == VT_VARIANT) continue;
    // The retval was written to out, so its local never held a value.
    if (static_cast<int>(k) == shape.retval) continue;
    variant_clear(&local[k]);
  }
  return hr;
}

HRESULT disp_invoke(void* instance, ITypeInfo* info, DISPID memid, std::uint16_t flags, DISPPARAMS* params,
                    Variant* result, EXCEPINFO* exception, std::uint32_t* argError) {
  if (!info) return E_INVALIDARG;
  return info->Invoke(instance, memid, flags, params, result, exception, argError);
}

HRESULT disp_get_ids_of_names(ITypeInfo* info, char16_t** names, std::uint32_t count, DISPID* ids) {
  if (!info) return E_INVALIDARG;
  return info->GetIDsOfNames(names, count, ids);
}

namespace {

// IDispatch over type information, aggregatable.
class StdDispatch final : public IDispatch {
 public:
  // Without an outer object the inner unknown acts as the identity. The type info is referenced
  // until destruction, but instance is a bare pointer with no count taken, so it must outlive this
  // object.
  StdDispatch(IUnknown* outer, void* instance, ITypeInfo* info)
      : outer_(outer ? outer : &inner_), instance_(instance), info_(info) {
    info_->AddRef();
  }
  ~StdDispatch() { info_->Release(); }

  using Inner = AggregateInner<StdDispatch, IDispatch>;

  Inner* inner() { return &inner_; }

  // Identity and lifetime belong to the outer object: a reference taken through IDispatch counts
  // there, and a query can reach all of its interfaces.
  HRESULT QueryInterface(REFIID iid, void** out) override { return outer_->QueryInterface(iid, out); }
  std::uint32_t AddRef() override { return outer_->AddRef(); }
  std::uint32_t Release() override { return outer_->Release(); }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_INVALIDARG;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    info_->AddRef();
    *out = info_;
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID iid, char16_t** names, std::uint32_t count, LCID, DISPID* ids) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return info_->GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID member, REFIID iid, LCID, std::uint16_t flags, DISPPARAMS* params, Variant* result,
                 EXCEPINFO* exception, std::uint32_t* argError) override {
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // The caller's locale is dropped here; the type info coerces arguments with
    // LOCALE_USER_DEFAULT.
    return info_->Invoke(instance_, member, flags, params, result, exception, argError);
  }

 private:
  RefCount refs_;
  Inner inner_{this, refs_, IID_IDispatch};
  IUnknown* outer_;
  void* instance_;
  ITypeInfo* info_;
};

}  // namespace

// Hands out the inner unknown, not the IDispatch, since an aggregating object must hold the part
// that doesn't delegate back to it. The result is null on failure.
HRESULT create_std_dispatch(IUnknown* outer, void* instance, ITypeInfo* info, IUnknown** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!instance || !info) return E_INVALIDARG;
  *out = (new StdDispatch(outer, instance, info))->inner();
  return S_OK;
}

}  // namespace kvp::com
