// VARIANTs and script values, safe arrays and script arrays.
#include "vm/ole/auto/kvoleconv.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/decimal/shdec.h"
#include "base/heap/kvheap.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/types.h"
#include "platform/gdi/windowdc.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/objapi.h"
#include "vm/ole/auto/kvoleado.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"

namespace kvvm::ole {
namespace {

using namespace kvp;

// The recordset that stands for a result set: an ADO result set's own, else
// a new one holding a copy of the rows (null when none can be had).
IDispatch* recordset_of(IKV_ResultSet* set) {
  // The reference handed back belongs to the caller: fill_value stores it in the VARIANT without a
  // further AddRef, and clearing that VARIANT releases it.
  if (!set) return nullptr;
  IDispatch* d = nullptr;
  IKV_ADOResultSet* ado = nullptr;
  if (SUCCEEDED(set->QueryInterface(IID_IKV_ADOResultSet, reinterpret_cast<void**>(&ado))) && ado) {
    // If this yields nothing, d is still null and null is returned; a copy of the rows is made
    // only for sets that lack the ADO interface.
    ado->GetRecordsetDispatch(&d);
    ado->Release();
    return d;
  }
  if (FAILED(KVADO_RecordsetFromResultSet(set, &d))) return nullptr;
  return d;
}

// Style words for set_node. The inline ones go with values kept in the node itself (16 bits, the
// bits of a float, 32 bits); kPointer goes with a value that is an address, and the array and null
// flags are or'ed onto it.
constexpr std::uint16_t kInline16 = 0x0400, kInlineReal = 0x0800, kPointer = 0x0C00, kInline32 = 0x1C00;

// Overwrites the node and frees nothing. A caller replacing a live value has to release the old
// one first, as CopyBackReferenceArgument does.
void set_node(OT_DATA_NODE* n, std::uintptr_t value, std::uint16_t style, std::uint16_t type) {
  n->value = value;
  n->style = style;
  n->type = type;
}

// A type that passes may still be an enumeration, whose value is a number and not an object
// pointer. Callers that need a real object test OT_STYLE_ENUM as well.
bool is_object_class(std::uint16_t type) { return !ot_is_simple(type) && type != OT_NO_TYPE; }

// The system class of an object value, or 0 for none.
std::uint16_t object_class(ob_this* s, const OT_DATA_NODE* n) {
  if (!n->value || ot_is_null(n)) return 0;
  return ob_get_obinst_system_class(s, reinterpret_cast<OB_OBJECT*>(n->value));
}

// A copy of a text in the session's pool (an empty one for a null BSTR), or null.
char16_t* pool_text(ob_this* s, BSTR b) {
  // The length comes from the BSTR itself and not from a search for a terminator, so embedded zero
  // characters are copied too. The terminator is written separately after the copy.
  const std::uint32_t n = b ? kvp::ole::sys_string_len(b) : 0;
  char16_t* text = ob_alloc_string(s, n + 1);
  if (!text) return nullptr;
  if (n) std::memcpy(text, b, n * sizeof(char16_t));
  text[n] = 0;
  return text;
}

bool is_dispatch_class(std::uint16_t c) {
  return c == kOleObjectClass || c == kOleTxnObjectClass || c == kResultSetClass || c == kAdoResultSetClass;
}

// The array converter: one safe array and one script array visited in
// linear order, the first index of the safe array varying fastest.
class ArrayConverter {
 public:
  explicit ArrayConverter(ob_this* s) : s_(s) {}
  // Neither array is freed here. Whoever takes safe_array() or array() out owns it, and after a
  // failed CopyToSafeArray the caller still has to destroy a safe array that was already created.
  ~ArrayConverter() = default;

  // From a script array value.
  std::int32_t SetRuntime(const OT_DATA_NODE* value) {
    if (!ot_is_array(value)) return kNotAnArray;
    if (!value->value || ot_is_null(value)) return kNullArray;
    array_ = reinterpret_cast<void*>(value->value);
    elemType_ = value->type;
    const std::uint32_t count = ot_array_num_items(s_, array_);
    if (elemType_ == OT_ANY && count) {
      // An array whose first item is an OLE object counts as an array of them.
      OT_DATA_NODE* first = ot_array_index(s_, array_, 0);
      if (first && is_object_class(first->type) && object_class(s_, first) == kOleObjectClass)
        elemType_ = kOleObjectClass;
    }
    // The description is a heap block of its own. The bounds are copied out of it and it is freed
    // before the dimension result is looked at, so both ways out release it.
    OB_ARRAY_INFO* info = ob_get_array_info(s_, value);
    if (!info) return kNullArray;
    const std::int32_t done = Dimensions(info->dims);
    if (done == 0) {
      for (std::uint32_t d = 0; d < dims_; ++d) {
        lower_[d] = static_cast<std::int32_t>(info->bounds[d].lower);
        upper_[d] = static_cast<std::int32_t>(info->bounds[d].upper);
      }
    }
    KvHeap_free(info);
    if (done) return done;
    Count();
    return 0;
  }

  // From a safe array of elements of vt.
  std::int32_t SetSafeArray(SafeArray* sa, VARTYPE vt) {
    if (!sa) return kNotASafeArray;
    sa_ = sa;
    vt_ = vt;
    const std::int32_t done = Dimensions(com::safe_array_get_dim(sa));
    if (done) return done;
    for (std::uint32_t d = 0; d < dims_; ++d) {
      // Safe array dimensions are numbered from 1, the vectors here from 0, hence d + 1.
      if (FAILED(com::safe_array_get_lbound(sa, d + 1, &lower_[d]))) return -6242;
      if (FAILED(com::safe_array_get_ubound(sa, d + 1, &upper_[d]))) return -6243;
    }
    Count();
    return 0;
  }

  // A by-reference array VARIANT holds the address of the SafeArray pointer, so it takes one more
  // dereference. Stripping both flags leaves the element type: VT_ARRAY | VT_BYREF | VT_I4 gives
  // VT_I4.
  std::int32_t SetVariant(const Variant* v) {
    if (!(v->vt & VT_ARRAY)) return kNotAnArrayVariant;
    SafeArray* sa = (v->vt & VT_BYREF) ? *static_cast<SafeArray**>(v->byref) : v->parray;
    return SetSafeArray(sa, static_cast<VARTYPE>(v->vt & ~(VT_ARRAY | VT_BYREF)));
  }

  // A safe array shaped like the script array: every lower bound 0.
  std::int32_t CreateSafeArray() {
    if (!s_) return kNoSession;
    if (!array_) return kNoObArray;
    vt_ = runtime_to_vartype(elemType_);
    // VT_NULL is how runtime_to_vartype says that a type has no counterpart; such items travel as
    // VARIANTs, each with a type of its own.
    if (vt_ == VT_NULL) vt_ = VT_VARIANT;
    std::vector<SafeArrayBound> b(dims_);
    for (std::uint32_t d = 0; d < dims_; ++d) {
      b[d].lLbound = 0;
      b[d].cElements = static_cast<std::uint32_t>(upper_[d] - lower_[d] + 1);
    }
    sa_ = com::safe_array_create(vt_, dims_, b.data());
    if (!sa_) return kCreateSafeArrayFailed;
    // Moves the bounds to those of the new array, because Reset and Next produce subscripts for
    // the safe array. A script array 1 to 3 has three elements and is walked as 0 to 2. The item
    // count does not change, so Count need not run again.
    for (std::uint32_t d = 0; d < dims_; ++d) {
      lower_[d] = 0;
      upper_[d] = static_cast<std::int32_t>(b[d].cElements) - 1;
    }
    return 0;
  }

  // Walks both arrays in step: position_ picks the script item, index_ the matching safe array
  // element. Each item goes through KVOLE_ObDataToVariant, and the first one that cannot be
  // converted ends the copy with its code.
  std::int32_t CopyToSafeArray() {
    if (!array_) return kNoObArrayToCopy;
    if (!s_) return kNoSessionToCopy;
    if (!sa_) {
      const std::int32_t made = CreateSafeArray();
      if (made) return made;
    }
    for (bool more = Reset(); more; more = Next()) {
      OT_DATA_NODE* item = ot_array_index(s_, array_, position_);
      Variant v{};
      if (item) {
        const std::int32_t r = KVOLE_ObDataToVariant(s_, item, &v, nullptr);
        if (r) return r;
      }
      HRESULT hr;
      if (vt_ == VT_VARIANT) {
        hr = com::safe_array_put_element(sa_, index_.data(), &v);
      } else {
        // A typed array stores the bare payload, so the item is first brought to vt_. In the else
        // branch the value moves from v to c and v is emptied, otherwise both variant_clear calls
        // would free the same string or object.
        Variant c{};
        if (v.vt != vt_ && v.vt != VT_EMPTY && v.vt != VT_NULL) com::variant_change_type(&c, &v, 0, vt_);
        else c = v, v = Variant{};
        // An empty or null item, or one whose conversion failed, leaves c with a type other than
        // vt_. Its element is then skipped and keeps the value it had from creation, and the copy
        // goes on.
        hr = c.vt == vt_ ? com::safe_array_put_element(sa_, index_.data(), &c.llVal) : S_OK;
        com::variant_clear(&c);
      }
      com::variant_clear(&v);
      if (FAILED(hr)) return kPutElementFailed;
    }
    return 0;
  }

  // A bounded script array shaped like the safe array.
  std::int32_t CreateObArray() {
    if (!s_) return -6231;
    if (!sa_) return kNoSafeArray;
    std::uint16_t type = vartype_to_runtime(vt_);
    // A VARIANT type without a script type, such as VT_UNKNOWN, gives an array of OT_ANY items.
    if (type == OT_NO_TYPE) type = OT_ANY;
    elemType_ = type;
    // Object classes are looked up in the system group; simple types belong to no group and pass
    // 0xFFFF.
    const std::uint16_t group = ot_is_simple(type) ? 0xFFFF : s_->systemGroupId;
    // Bounds are passed as lower and upper pairs per dimension, and unlike CreateSafeArray this
    // keeps the original lower bounds: a safe array 5 to 7 becomes a script array 5 to 7.
    std::vector<std::int32_t> bounds(2 * dims_);
    for (std::uint32_t d = 0; d < dims_; ++d) {
      bounds[2 * d] = lower_[d];
      bounds[2 * d + 1] = upper_[d];
    }
    array_ = ot_array_create_bounded(s_, count_ ? count_ : 0, ot_class_hndl(group, type), 0,
                                     static_cast<std::uint16_t>(dims_), bounds.data());
    return array_ ? 0 : kCreateObArrayFailed;
  }

  // With coerce set, each value is first converted to the type of the item that receives it and
  // the item's old value is freed. Without it the value's own type decides what the item becomes.
  std::int32_t CopyToObArray(bool coerce) {
    if (!s_) return kNoSession;
    if (!sa_) return kNoSafeArrayToCopy;
    // Remembers whether the array was created here, since only then may the error path free it.
    // One supplied through set_array stays with its owner.
    const bool made = !array_;
    if (made) {
      const std::int32_t r = CreateObArray();
      if (r) return r;
    }
    std::int32_t result = 0;
    for (bool more = Reset(); more && !result; more = Next()) {
      OT_DATA_NODE* item = ot_array_index(s_, array_, position_);
      if (!item) {
        result = kGetElementFailed;
        break;
      }
      Variant v{};
      HRESULT hr;
      if (vt_ == VT_VARIANT) {
        hr = com::safe_array_get_element(sa_, index_.data(), &v);
      } else {
        hr = com::safe_array_get_element(sa_, index_.data(), &v.llVal);
        // The type is set only after the payload has arrived, so that v describes its contents for
        // the conversion and for the variant_clear that releases the fetched copy.
        if (SUCCEEDED(hr)) v.vt = vt_;
      }
      if (FAILED(hr)) {
        result = kGetElementFailed;
        break;
      }
      if (coerce) {
        CoerceVariantToType(s_, item, &v);
        ot_free_val_ptr(s_, item);
      }
      result = KVOLE_VariantToObData(s_, &v, item, 0);
      com::variant_clear(&v);
    }
    if (result && made) {
      ot_free_array_value(s_, array_);
      array_ = nullptr;
    }
    return result;
  }

  SafeArray* safe_array() const { return sa_; }
  VARTYPE vartype() const { return vt_; }
  void* array() const { return array_; }
  std::uint16_t element_type() const { return elemType_; }
  void set_array(void* a, std::uint16_t type) {
    array_ = a;
    elemType_ = type;
  }

 private:
  std::int32_t Dimensions(std::uint32_t dims) {
    if (dims < 1) return kNoDimensions;
    dims_ = dims;
    index_.assign(dims, 0);
    lower_.assign(dims, 0);
    upper_.assign(dims, 0);
    return 0;
  }
  // The number of items over all dimensions: bounds 0 to 1 and 1 to 3 give 2 * 3 = 6. The
  // subtraction is done in 64 bits so that extreme bounds do not overflow, and a dimension whose
  // upper bound lies below its lower one makes the count 0.
  void Count() {
    count_ = 1;
    for (std::uint32_t d = 0; d < dims_; ++d) {
      const std::int64_t n = static_cast<std::int64_t>(upper_[d]) - lower_[d] + 1;
      count_ *= n > 0 ? static_cast<std::uint32_t>(n) : 0;
    }
  }
  // Returns false for an array without items, so the copy loops never touch an element.
  bool Reset() {
    position_ = 0;
    for (std::uint32_t d = 0; d < dims_; ++d) index_[d] = lower_[d];
    return count_ > 0;
  }
  // Counts like an odometer with the first subscript as the fastest wheel. For bounds 0 to 1 and 0
  // to 2 the order is (0,0), (1,0), (0,1), (1,1), (0,2), (1,2), at positions 0 to 5. The end is
  // told by position_, since after the last item the subscripts have wrapped to the start.
  bool Next() {
    for (std::uint32_t d = 0; d < dims_; ++d) {
      if (++index_[d] <= upper_[d]) break;
      index_[d] = lower_[d];
    }
    return ++position_ < count_;
  }

  ob_this* s_;
  SafeArray* sa_ = nullptr;
  VARTYPE vt_ = VT_EMPTY;
  void* array_ = nullptr;
  std::uint16_t elemType_ = OT_ANY;
  // The linear number of the current script array item. It must advance together with index_, the
  // subscripts of the same element in the safe array.
  std::uint32_t position_ = 0;
  std::vector<std::int32_t> index_, lower_, upper_;
  std::uint32_t dims_ = 0;
  std::uint32_t count_ = 0;
};

// A blob of the bytes of a safe array of VT_UI1 (all dimensions).
bool blob_from_safe_array(ob_this* s, SafeArray* sa, OT_DATA_NODE* node) {
  // Elements are counted as bytes, so the array has to hold one-byte elements. The node is written
  // only on success; a failure leaves it as it was.
  const std::uint32_t dims = sa ? com::safe_array_get_dim(sa) : 0;
  if (!dims) return false;
  std::uint64_t count = 1;
  for (std::uint32_t d = 1; d <= dims; ++d) {
    std::int32_t lo = 0, hi = 0;
    if (FAILED(com::safe_array_get_lbound(sa, d, &lo)) || FAILED(com::safe_array_get_ubound(sa, d, &hi))) return false;
    count *= static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(hi) - lo + 1));
  }
  // The product is kept in 64 bits and limited here, before it is narrowed to the 32-bit size that
  // the allocation takes.
  if (count > 0x7FFFFFF0u) return false;
  void* data = nullptr;
  if (FAILED(com::safe_array_access_data(sa, &data))) return false;
  void* blob = ob_alloc_blob(s, static_cast<std::uint32_t>(count));
  if (blob) std::memcpy(ot_blob_bytes(blob), data, static_cast<std::size_t>(count));
  // The access lock is given back before the allocation is checked, so a failed allocation does
  // not leave the array locked.
  com::safe_array_unaccess_data(sa);
  if (!blob) return false;
  set_node(node, ot_word(blob), kPointer, OT_BLOB);
  return true;
}

// A safe array of VT_UI1 holding the blob's bytes.
SafeArray* safe_array_from_blob(const void* blob) {
  // A null blob becomes a vector of no elements rather than a failure; a null result means that
  // the array itself could not be made or accessed.
  const std::uint32_t n = blob ? ot_blob_size(blob) : 0;
  SafeArray* sa = com::safe_array_create_vector(VT_UI1, 0, n);
  if (!sa) return nullptr;
  void* data = nullptr;
  if (FAILED(com::safe_array_access_data(sa, &data))) {
    com::safe_array_destroy(sa);
    return nullptr;
  }
  if (n) std::memcpy(data, ot_blob_bytes(blob), n);
  com::safe_array_unaccess_data(sa);
  return sa;
}

// Fills the value of a (non-null, non-array) record into v, whose type is set.
std::int32_t fill_value(ob_this* s, const OT_DATA_NODE* n, Variant* v, void* host) {
  // Relies on the caller having zeroed v: a null text returns at once and leaves the BSTR null.
  switch (v->vt) {
    case VT_I2: v->iVal = static_cast<std::int16_t>(ot_get_int_value(s, n)); return 0;
    case VT_I4: v->lVal = ot_get_long_value(s, n); return 0;
    case VT_R4: v->fltVal = ot_get_float_value(s, n); return 0;
    case VT_R8: v->dblVal = ot_get_double_value(s, n); return 0;
    case VT_I8: v->llVal = ot_get_longlong_value(s, n); return 0;
    // The whole union is cleared first, then the character is sign-extended to 16 bits: the byte
    // 0xFF is stored as -1.
    case VT_I1: v->llVal = 0, v->iVal = static_cast<std::int8_t>(ot_get_char_value(s, n)); return 0;
    case VT_UI1: v->llVal = 0, v->bVal = ot_get_byte_value(s, n); return 0;
    // VARIANT_TRUE is -1, all bits set, so the script's nonzero value is mapped and not copied.
    case VT_BOOL: v->boolVal = ot_get_int_value(s, n) ? VARIANT_TRUE : VARIANT_FALSE; return 0;
    case VT_DATE: {
      const auto* t = ot_ptr<const SHTime>(n);
      v->dblVal = t ? date_to_ole(*t, n->type) : 0.0;
      return 0;
    }
    case VT_BSTR: {
      const char16_t* text = ot_ptr<const char16_t>(n);
      if (!text) return 0;
      v->bstrVal = kvp::ole::sys_alloc_string_len(text, static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text)));
      return 0;
    }
    case VT_DISPATCH: {
      OB_OBJECT* o = reinterpret_cast<OB_OBJECT*>(n->value);
      const std::uint16_t c = object_class(s, n);
      IDispatch* d = nullptr;
      if (c == kOleObjectClass || c == kOleTxnObjectClass) {
        d = dispatch_of_object(s, o);
        // dispatch_of_object lends its pointer, as KVOLE_GetValueText also assumes, while the
        // VARIANT needs a reference of its own to release later.
        if (d) d->AddRef();
      } else if ((c == kResultSetClass || c == kAdoResultSetClass) && o) {
        d = recordset_of(static_cast<IKV_ResultSet*>(ob_get_ptr_field(s, o, 1)));
      }
      v->pdispVal = d;
      return 0;
    }
    case VT_NULL: {
      // An object of a script class goes out wrapped by the inbound server's session.
      OB_OBJECT* o = reinterpret_cast<OB_OBJECT*>(n->value);
      // Without an inbound host, or without an object, the value goes out as a plain VT_NULL. With
      // a host, WrapobInst fills v itself, and only a negative answer counts as an error.
      if (!host || !o) return 0;
      const std::int32_t r = static_cast<IKVInboundHost*>(host)->WrapobInst(o, v);
      return r < 0 ? r : 0;
    }
    default: return kCannotSend;
  }
}

}  // namespace

// Used for array elements as well as single values. VT_NULL means that there is no counterpart,
// which callers turn into VT_VARIANT elements, a wrapped object or no coercion. A decimal goes out
// as VT_R8 and so keeps only the precision of a double.
VARTYPE runtime_to_vartype(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER:
    case OT_UINT: return VT_I2;
    case OT_LONG:
    case OT_ULONG: return VT_I4;
    case OT_REAL: return VT_R4;
    case OT_DOUBLE:
    case OT_DECIMAL: return VT_R8;
    case OT_STRING: return VT_BSTR;
    case OT_BOOLEAN: return VT_BOOL;
    case OT_ANY: return VT_VARIANT;
    case OT_BLOB:
    case OT_BYTE: return VT_UI1;
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: return VT_DATE;
    case OT_CHARACTER: return VT_I1;
    case OT_LONGLONG: return VT_I8;
    case kOleObjectClass:
    case kOleTxnObjectClass:
    case kResultSetClass:
    case kAdoResultSetClass: return VT_DISPATCH;
    case kOleStorageClass: return 67;  // VT_STORAGE
    case kOleStreamClass: return 66;   // VT_STREAM
    default: return VT_NULL;
  }
}

// Gives the element type for CreateObArray and is not an exact inverse of runtime_to_vartype:
// VT_DATE comes back as OT_DATETIME whichever of the three date types it was made from. OT_NO_TYPE
// marks a type the script does not know.
std::uint16_t vartype_to_runtime(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_VARIANT: return OT_ANY;
    case VT_I2:
    case VT_INT: return OT_INTEGER;
    case VT_I4:
    case VT_ERROR: return OT_LONG;
    case VT_R4: return OT_REAL;
    case VT_R8: return OT_DOUBLE;
    case VT_DATE: return OT_DATETIME;
    case VT_BSTR:
    case VT_LPSTR:
    case VT_LPWSTR: return OT_STRING;
    case VT_DISPATCH: return kOleObjectClass;
    case VT_BOOL:
    case 70: return OT_BOOLEAN;  // VT_BLOB_OBJECT
    case VT_I1: return OT_CHARACTER;
    case VT_UI1: return OT_BYTE;
    case VT_UI2:
    case VT_UINT: return OT_UINT;
    case VT_UI4:
    case VT_UI8: return OT_ULONG;
    case VT_I8: return OT_LONGLONG;
    case 65: return OT_BLOB;  // VT_BLOB
    case 66:                  // VT_STREAM
    case 68: return kOleStreamClass;  // VT_STREAMED_OBJECT
    case 67:                          // VT_STORAGE
    case 69: return kOleStorageClass;  // VT_STORED_OBJECT
    default: return OT_NO_TYPE;
  }
}

VARTYPE value_vartype(ob_this* s, const OT_DATA_NODE* n) {
  if (ot_is_simple(n->type)) return runtime_to_vartype(n->type);
  // Has to come before the object tests, because object_class would take the number of an
  // enumeration for an object pointer.
  if (n->style & OT_STYLE_ENUM) return VT_I2;
  // A null object is still sent as an object, whatever its class, so the receiver gets a null
  // dispatch pointer and not a null value.
  if (!n->value || ot_is_null(n)) return VT_DISPATCH;
  const std::uint16_t c = object_class(s, n);
  if (is_dispatch_class(c)) return VT_DISPATCH;
  if (c == kOleStorageClass) return 67;
  if (c == kOleStreamClass) return 66;
  return VT_NULL;
}

// Day 0 of an OLE date is 30 December 1899, two days before the base built here, hence the - 2.
// The value 2.25 splits into 2 and 0.25: the day is 1 January 1900, and 0.25 * 86400 = 21600
// seconds make it 06:00.
void date_from_ole(double date, SHTime* out) {
  double whole = 0;
  const double fraction = std::modf(date, &whole);
  SHTime base{};
  shdtBuildTime(&base, 1900, 1, 1, 0, 0, 0, 0);
  shdtRelativeDate(out, &base, static_cast<int>(whole) - 2);
  // The fraction counts forward from midnight even when the day is negative, so its sign is
  // dropped: -1.5 is noon on 29 December 1899. The added half microsecond makes the truncation to
  // microseconds below act as rounding.
  const double seconds = std::fabs(fraction) * 86400.0 + 0.0000005;
  double secWhole = 0;
  const double secFraction = std::modf(seconds, &secWhole);
  auto total = static_cast<std::int64_t>(secWhole);
  out->hour = static_cast<std::uint8_t>(total / 3600);
  out->minute = static_cast<std::uint8_t>(total / 60 % 60);
  out->second = static_cast<std::uint8_t>(total % 60);
  out->microseconds = static_cast<std::int32_t>(secFraction * 1000000.0);
}

double date_to_ole(const SHTime& t, std::uint16_t type) {
  double days = 0, time = 0;
  // A pure time has no day part and a pure date no time part, so the fields that do not apply are
  // not read. A datetime uses both: 1 January 1900 06:00 gives 0 + 2 + 0.25 = 2.25.
  if (type != OT_TIME) {
    SHTime base{};
    shdtBuildTime(&base, 1900, 1, 1, 0, 0, 0, 0);
    days = shdtDiffDate(&t, &base) + 2;
  }
  if (type != OT_DATE)
    time = (t.hour * 3600.0 + t.minute * 60.0 + t.second + t.microseconds * 0.000001) * (1.0 / 86400.0);
  DATE d = 0;
  com::var_date_from_r8(days + time, &d);
  return d;
}

OT_DATA_NODE* place_of(ob_this* s, const OB_REFPKT* p) {
  return p ? kvvm::rt::call_seams().packet_place(s, const_cast<OB_REFPKT*>(p)) : nullptr;
}

// Converts v in place to the type that the node's declared type calls for. A VT_I4 of 7 meant for
// a string node has target VT_BSTR and becomes the text "7". OT_ANY takes whatever comes, and a
// blob is left to the conversion that follows.
std::int32_t CoerceVariantToType(ob_this* s, const OT_DATA_NODE* node, Variant* v) {
  if (node->type == OT_ANY || node->type == OT_BLOB) return 0;
  VARTYPE target = is_object_class(node->type) && !(node->style & OT_STYLE_ENUM) ? VT_DISPATCH
                                                                                  : value_vartype(s, node);
  if (ot_is_simple(node->type)) target = runtime_to_vartype(node->type);
  // The by-reference flag is ignored in the comparison, so a reference to the right type stays a
  // reference; KVOLE_VariantToObData reads through it.
  if ((v->vt & ~VT_BYREF) == target || target == VT_NULL) return 0;
  return SUCCEEDED(com::variant_change_type(v, v, 0, target)) ? 0 : kCannotCoerce;
}

// Writes the value a call left in v back to the variable behind a reference argument. Once ref is
// known to be a reference, v is consumed on success and failure alike; for another kind of
// argument v is left untouched.
std::int32_t CopyBackReferenceArgument(ob_this* s, Variant* v, OT_DATA_NODE* ref) {
  if (!ot_is_refpkt(ref)) return 0;
  OT_DATA_NODE* place = place_of(s, ot_ptr<OB_REFPKT>(ref));
  std::int32_t result = 0;
  if (!place) {
    com::variant_clear(v);
    return 0;
  }
  if ((v->vt & VT_ARRAY) && place->type != OT_BLOB) {
    ArrayConverter conv(s);
    result = conv.SetVariant(v);
    if (!result) result = conv.CopyToObArray(true);
    if (!result) {
      // The old array is released only after the new one is complete, so a failed conversion
      // leaves the variable with its former contents.
      if (ot_is_array(place) && place->value) ot_free_array_value(s, reinterpret_cast<void*>(place->value));
      set_node(place, ot_word(conv.array()), static_cast<std::uint16_t>(OT_STYLE_ARRAY | kPointer),
               conv.element_type());
    }
  } else {
    // Noted before the coercion, which may change v's type.
    const bool dispatch = (v->vt & ~VT_BYREF) == VT_DISPATCH;
    // A null OLE object variable first gets a new object, so place->value is set by the time the
    // conversion below runs.
    if (place->type == kOleObjectClass && (!place->value || ot_is_null(place))) {
      if (OB_OBJECT* o = new_ole_object(s)) ot_assign_lvalue_obinst(s, place, o, 0);
    }
    result = CoerceVariantToType(s, place, v);
    if (!result) {
      // For a dispatch value the place is not freed first: object_from_dispatch receives the node
      // with its present object still in it.
      if (!dispatch) ot_free_val_ptr(s, place);
      result = KVOLE_VariantToObData(s, v, place, place->type == OT_BLOB ? 1 : 0);
    }
  }
  com::variant_clear(v);
  return result;
}

// Does not clear v, which stays with the caller. The node starts as a null of type OT_ANY, so a
// conversion that succeeds without writing to it returns null to the script.
std::int32_t VariantResultToReturnValue(ob_this* s, Variant* v) {
  OT_DATA_NODE node{};
  ot_init_class_data_node(s, &node, OT_ANY);
  node.style |= OT_STYLE_NULL;
  // Only an array of bytes comes back as a blob; arrays of other element types become script
  // arrays.
  const bool asBlob = (v->vt & ~VT_BYREF) == (VT_ARRAY | VT_UI1);
  const std::int32_t r = KVOLE_VariantToObData(s, v, &node, asBlob ? 1 : 0);
  if (r) return r;
  // A double is returned by value, so its pool copy is freed here. Other types are handed over
  // with their node and must not be freed afterwards.
  if (node.type == OT_DOUBLE && !ot_is_array(&node)) {
    const double* d = ot_ptr<const double>(&node);
    const double value = d ? *d : 0.0;
    ot_set_return_double(s, &value, ot_is_null(&node) || !d ? 1 : 0);
    ot_free_val_ptr(s, &node);
    return 0;
  }
  ot_set_return_val(s, &node);
  return 0;
}

// A himetric unit is 0.01 mm, 2540 to the inch. At 96 pixels per inch, 10 pixels are 2540 * 10 /
// 96 = 264.6, rounded to 265. Without a dc the screen's is borrowed and released again, and a
// resolution of 0 gives 0 instead of a division by zero.
std::int32_t PixelsToHimetricX(HDC dc, std::int32_t px) {
  HDC use = dc ? dc : gdi::get_dc(nullptr);
  const int ppi = gdi::get_device_caps(use, LOGPIXELSX);
  if (!dc) gdi::release_dc(nullptr, use);
  return ppi ? static_cast<std::int32_t>(std::lround(2540.0 * px / ppi)) : 0;
}
// The inverse, rounded to the nearest pixel: at 96 pixels per inch, 265 units give 96 * 265 / 2540
// = 10.02, so 10. The resolution is a factor here and needs no test for 0.
std::int32_t HimetricToPixelsX(HDC dc, std::int32_t hm) {
  HDC use = dc ? dc : gdi::get_dc(nullptr);
  const int ppi = gdi::get_device_caps(use, LOGPIXELSX);
  if (!dc) gdi::release_dc(nullptr, use);
  return static_cast<std::int32_t>(std::lround(static_cast<double>(ppi) * hm / 2540.0));
}
// The vertical resolution is asked for separately because a device may have different ones for the
// two axes.
std::int32_t PixelsToHimetricY(HDC dc, std::int32_t px) {
  HDC use = dc ? dc : gdi::get_dc(nullptr);
  const int ppi = gdi::get_device_caps(use, LOGPIXELSY);
  if (!dc) gdi::release_dc(nullptr, use);
  return ppi ? static_cast<std::int32_t>(std::lround(2540.0 * px / ppi)) : 0;
}
std::int32_t HimetricToPixelsY(HDC dc, std::int32_t hm) {
  HDC use = dc ? dc : gdi::get_dc(nullptr);
  const int ppi = gdi::get_device_caps(use, LOGPIXELSY);
  if (!dc) gdi::release_dc(nullptr, use);
  return static_cast<std::int32_t>(std::lround(static_cast<double>(ppi) * hm / 2540.0));
}

// Takes over source: on each way out it has been moved from or cleared, even when nothing could be
// stored. The value is converted to the type the target refers to, except where the target is a
// reference to a VARIANT, which takes on the source's type.
void StoreThroughReference(kvp::Variant* target, kvp::Variant* source) {
  if (target->vt == (kvp::VT_BYREF | kvp::VT_VARIANT)) {
    kvp::Variant* inner = target->pvarVal;
    while (inner && inner->vt == (kvp::VT_BYREF | kvp::VT_VARIANT)) inner = inner->pvarVal;
    if (!inner) {
      kvp::com::variant_clear(source);
      return;
    }
    // The VARIANT found at the end of the chain may itself refer to a typed variable; the value
    // then belongs in that variable and must not replace the reference.
    if (inner->vt & kvp::VT_BYREF) {
      StoreThroughReference(inner, source);
      return;
    }
    kvp::com::variant_clear(inner);
    *inner = *source;
    // The contents were moved by plain assignment, so source is marked empty to leave a single
    // owner.
    source->vt = kvp::VT_EMPTY;
    return;
  }
  const kvp::VARTYPE base = static_cast<kvp::VARTYPE>(target->vt & ~kvp::VT_BYREF);
  if (!target->byref) {
    kvp::com::variant_clear(source);
    return;
  }
  if (base & kvp::VT_ARRAY) {
    auto** place = static_cast<kvp::SafeArray**>(target->byref);
    // An array target accepts only an array. Another value is dropped and the target keeps the
    // array it had.
    if (source->vt & kvp::VT_ARRAY) {
      if (*place) kvp::com::safe_array_destroy(*place);
      *place = source->parray;
      source->vt = kvp::VT_EMPTY;
    }
    kvp::com::variant_clear(source);
    return;
  }
  // The conversion goes into a separate VARIANT, so when it fails the target has not been touched
  // and its old string or object is still valid.
  kvp::Variant value{};
  if (source->vt == base) {
    value = *source;
    source->vt = kvp::VT_EMPTY;
  } else if (kvp::FAILED(kvp::com::variant_change_type(&value, source, 0, base))) {
    kvp::com::variant_clear(source);
    return;
  }
  kvp::com::variant_clear(source);
  switch (base) {
    case kvp::VT_BSTR: {
      auto* p = static_cast<kvp::BSTR*>(target->byref);
      // The old string is freed only now that its replacement is ready. The new one passes to the
      // target, so value is not cleared afterwards; the interface case below works the same way.
      kvp::ole::sys_free_string(*p);
      *p = value.bstrVal;
      return;
    }
    case kvp::VT_DISPATCH:
    case kvp::VT_UNKNOWN: {
      auto** p = static_cast<kvp::IUnknown**>(target->byref);
      if (*p) (*p)->Release();
      *p = value.punkVal;
      return;
    }
    case kvp::VT_I2:
    case kvp::VT_UI2:
    case kvp::VT_BOOL: std::memcpy(target->byref, &value.iVal, 2); return;
    case kvp::VT_I4:
    case kvp::VT_UI4:
    case kvp::VT_R4:
    case kvp::VT_ERROR:
    case kvp::VT_INT:
    case kvp::VT_UINT: std::memcpy(target->byref, &value.lVal, 4); return;
    case kvp::VT_I1:
    case kvp::VT_UI1: std::memcpy(target->byref, &value.bVal, 1); return;
    // A DECIMAL overlays the VARIANT from its first byte, type word included, so the copy starts
    // at the VARIANT itself and not at a union member.
    case kvp::VT_DECIMAL: std::memcpy(target->byref, &value, sizeof(kvp::Decimal)); return;
    default: std::memcpy(target->byref, &value.llVal, 8); return;
  }
}

}  // namespace kvvm::ole

using namespace kvvm::ole;
using namespace kvp;

extern "C" {

// Overwrites the node without freeing its old value, and does not take ownership of v. Some inputs
// answer 0 and leave the node unchanged, such as a VT_VARIANT that is not by reference, so the
// caller should prepare the node beforehand.
std::int32_t KVOLE_VariantToObData(ob_this* s, const Variant* v, OT_DATA_NODE* node, std::int32_t asBlob) {
  if (!s || !v || !node) return kNoSession;
  const VARTYPE vt = v->vt;
  const bool byref = (vt & VT_BYREF) != 0;
  if ((vt & VT_ARRAY) && !asBlob) {
    ArrayConverter conv(s);
    std::int32_t r = conv.SetVariant(v);
    if (!r) r = conv.CopyToObArray(false);
    if (r) return r;
    set_node(node, ot_word(conv.array()), static_cast<std::uint16_t>(OT_STYLE_ARRAY | kPointer), conv.element_type());
    return 0;
  }
  const VARTYPE base = static_cast<VARTYPE>(vt & ~(VT_BYREF | VT_ARRAY));
  // The value itself, read through the pointer of a by-reference VARIANT.
  Variant val{};
  // The number of bytes read has to match the type of the caller's variable, since reading 8 bytes
  // from a 2-byte one would run past it. A reference to a VARIANT is followed further down by
  // recursion.
  if (byref && base != VT_VARIANT) {
    switch (base) {
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: val.iVal = *static_cast<const std::int16_t*>(v->byref); break;
      case VT_I4:
      case VT_UI4:
      case VT_ERROR:
      case VT_R4:
      case VT_INT:
      case VT_UINT: std::memcpy(&val.lVal, v->byref, 4); break;
      case VT_I1:
      case VT_UI1: val.bVal = *static_cast<const std::uint8_t*>(v->byref); break;
      case VT_DECIMAL: std::memcpy(&val, v->byref, sizeof(Decimal)); break;
      case VT_RECORD: break;  // not read: it has no script type
      default: std::memcpy(&val.llVal, v->byref, 8); break;
    }
  } else if (!byref) {
    // A shallow copy that shares strings and interfaces with v, so val must not be cleared.
    val = *v;
  }
  if ((vt & VT_ARRAY) && asBlob) {
    SafeArray* sa = byref ? *static_cast<SafeArray**>(v->byref) : v->parray;
    blob_from_safe_array(s, sa, node);
    return 0;
  }
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      // An array node stays an array: its items are cleared and it is flagged null. Another node
      // becomes a null object reference.
      if (ot_is_array(node)) {
        if (node->value) ot_clear_array_items(s, reinterpret_cast<void*>(node->value), 1);
        node->style |= OT_STYLE_NULL;
      } else {
        set_node(node, 0, static_cast<std::uint16_t>(kPointer | OT_STYLE_NULL), kOleObjectClass);
      }
      return 0;
    case VT_I2:
    case VT_UI2: set_node(node, static_cast<std::uint16_t>(val.iVal), kInline16, OT_INTEGER); return 0;
    case VT_I4:
    case VT_ERROR:
    case VT_UI4: set_node(node, static_cast<std::uint32_t>(val.lVal), kInline32, OT_LONG); return 0;
    case VT_R4: {
      // The float's bits are carried unchanged in the node's value word; a cast would convert the
      // number to an integer.
      std::uint32_t bits = 0;
      std::memcpy(&bits, &val.fltVal, 4);
      set_node(node, bits, kInlineReal, OT_REAL);
      return 0;
    }
    case VT_BOOL: set_node(node, val.boolVal ? 1 : 0, kInline16, OT_BOOLEAN); return 0;
    case VT_CY:
    case VT_R8: {
      double d = val.dblVal;
      // Currency is an integer scaled by 10000, so its bits are no double; the platform converts
      // it, turning a stored 12500 into 1.25.
      if (base == VT_CY) {
        Variant c{};
        Variant cy{};
        cy.vt = VT_CY;
        cy.cyVal = val.cyVal;
        if (FAILED(com::variant_change_type(&c, &cy, 0, VT_R8))) return 0;
        d = c.dblVal;
      }
      // A node already typed as decimal keeps that type and receives the double as a decimal.
      // Other nodes become doubles.
      if (node->type == OT_DECIMAL && !ot_is_array(node)) {
        SHDEC* dec = ob_alloc_dec(s);
        if (!dec) return kvvm::ole::kNoSession;
        shDoubleToDec(dec, &d);
        set_node(node, ot_word(dec), 0x0C3E, OT_DECIMAL);
        return 0;
      }
      double* p = ob_alloc_double(s);
      if (!p) return kvvm::ole::kNoSession;
      *p = d;
      set_node(node, ot_word(p), kPointer, OT_DOUBLE);
      return 0;
    }
    case VT_DATE: {
      SHTime* t = ob_alloc_time(s);
      if (!t) return kvvm::ole::kNoSession;
      date_from_ole(val.dblVal, t);
      set_node(node, ot_word(t), kPointer, OT_DATETIME);
      return 0;
    }
    case VT_BSTR: {
      char16_t* text = pool_text(s, val.bstrVal);
      if (!text) return -6109;
      set_node(node, ot_word(text), kPointer, OT_STRING);
      return 0;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: return object_from_dispatch(s, val.punkVal, base == VT_UNKNOWN, node);
    case VT_VARIANT: {
      // A reference to a VARIANT is converted as that VARIANT, with asBlob passed on, so nested
      // references unwind one level per call.
      const Variant* inner = byref ? static_cast<const Variant*>(v->byref) : nullptr;
      if (!inner) return 0;
      return KVOLE_VariantToObData(s, inner, node, asBlob);
    }
    // Sign-extended to 16 bits before it is stored, in line with fill_value: the byte 0xFF becomes
    // 0xFFFF.
    case VT_I1: set_node(node, static_cast<std::uint16_t>(static_cast<std::int8_t>(val.bVal)), kInline16, OT_CHARACTER);
      return 0;
    case VT_UI1: set_node(node, val.bVal, kInline16, OT_BYTE); return 0;
    case VT_INT:
      // The script integer has 16 bits, so a larger value is refused and not cut off: 32767
      // passes, 40000 does not. The unsigned case below has 65535 as its limit.
      if (val.lVal < INT16_MIN || val.lVal > INT16_MAX) return kTypeNotSupported;
      set_node(node, static_cast<std::uint16_t>(val.lVal), kInline16, OT_INTEGER);
      return 0;
    case VT_UINT:
      if (static_cast<std::uint32_t>(val.lVal) > UINT16_MAX) return kTypeNotSupported;
      set_node(node, static_cast<std::uint16_t>(val.lVal), kInline16, OT_UINT);
      return 0;
    case VT_UI8:
      if (val.llVal < 0) return kTypeNotSupported;  // past the largest longlong
      [[fallthrough]];
    case VT_I8: {
      std::int64_t* p = ob_alloc_longlong(s);
      if (!p) return kvvm::ole::kNoSession;
      *p = val.llVal;
      set_node(node, ot_word(p), kPointer, OT_LONGLONG);
      return 0;
    }
    case VT_DECIMAL: {
      // Exactly, through the decimal's text in the invariant form.
      Variant dec = val, text{};
      // Needed after a by-reference read, where the copied DECIMAL has overwritten the type word
      // of val.
      dec.vt = VT_DECIMAL;
      if (FAILED(com::variant_change_type_ex(&text, &dec, 1033, 0, VT_BSTR))) return kTypeNotSupported;
      SHDEC parsed{};
      const bool read = shAsciiToDec(&parsed, text.bstrVal ? text.bstrVal : u"") != nullptr;
      com::variant_clear(&text);
      if (!read) return kTypeNotSupported;
      SHDEC* p = ob_alloc_dec(s);
      if (!p) return kvvm::ole::kNoSession;
      *p = parsed;
      set_node(node, ot_word(p), 0x0C3E, OT_DECIMAL);
      return 0;
    }
    default: return kTypeNotSupported;  // no script type (VT_RECORD ...): the record keeps its value
  }
}

// Reads the object's default property and answers a copy in the session's pool. *text is null
// after a failure. Only a VT_BSTR value is accepted; a number is not converted to text.
HRESULT KVOLE_GetValueText(ob_this* s, OB_OBJECT* object, char16_t** text) {
  if (text) *text = nullptr;
  if (!s || !object || !text || ob_get_obinst_system_class(s, object) != kOleObjectClass) return E_FAIL;
  IDispatch* dispatch = dispatch_of_object(s, object);
  if (!dispatch) return E_FAIL;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant value{};
  const HRESULT hr =
      dispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  if (FAILED(hr) || value.vt != VT_BSTR) {
    com::variant_clear(&value);
    return E_FAIL;
  }
  char16_t* copy = pool_text(s, value.bstrVal);
  // Cleared as soon as the pool copy has been tried, so the BSTR is released whether or not the
  // allocation worked.
  com::variant_clear(&value);
  if (!copy) return E_FAIL;
  *text = copy;
  return S_OK;
}

// Fills v with a value that the caller has to clear. A reference argument is first resolved to the
// variable it names. On failure v is left as VT_EMPTY, so clearing it then does no harm.
std::int32_t KVOLE_ObDataToVariant(ob_this* s, const OT_DATA_NODE* node, Variant* v, void* host) {
  if (!v) return kCannotSend;
  // Zeroes v without releasing anything, so v must not hold a live string, array or object on
  // entry.
  std::memset(v, 0, sizeof *v);
  if (!s || !node) return kCannotSend;
  bool byref = false;
  if (ot_is_refpkt(node)) {
    node = place_of(s, ot_ptr<OB_REFPKT>(node));
    if (!node) return kCannotSend;
    byref = true;
  }
  // Separates null objects, which go out as VT_DISPATCH with a null pointer, from null simple
  // values and null arrays, which become VT_NULL.
  const bool object = is_object_class(node->type) && !(node->style & OT_STYLE_ENUM) && !ot_is_array(node);
  if (ot_is_null(node) && !object) {
    v->vt = VT_NULL;
  } else if (ot_is_array(node)) {
    // An array the converter cannot build (a shape past the platform's size,
    // an item that cannot go) answers the converter's code, the VARIANT empty.
    ArrayConverter conv(s);
    std::int32_t r = conv.SetRuntime(node);
    if (!r) r = conv.CopyToSafeArray();
    if (r) {
      // The converter does not free the safe array it created, and v has not received it yet, so a
      // half-filled one is destroyed here.
      if (conv.safe_array()) com::safe_array_destroy(conv.safe_array());
      return r;
    }
    v->vt = static_cast<VARTYPE>(VT_ARRAY | conv.vartype());
    v->parray = conv.safe_array();
  } else if (node->type == OT_BLOB) {
    SafeArray* sa = safe_array_from_blob(ot_ptr<const void>(node));
    if (!sa) return kCannotSend;
    v->vt = static_cast<VARTYPE>(VT_ARRAY | VT_UI1);
    v->parray = sa;
  } else {
    v->vt = value_vartype(s, node);
    if (object && (!node->value || ot_is_null(node))) {
      v->vt = VT_DISPATCH;
    } else {
      const std::int32_t r = fill_value(s, node, v, host);
      if (r) {
        // Wipes the type that was set before fill_value ran, so a failed value does not leave a
        // typed VARIANT behind.
        std::memset(v, 0, sizeof *v);
        return r;
      }
    }
  }
  if (byref) v->vt = static_cast<VARTYPE>(v->vt | VT_BYREF);
  return 0;
}

}  // extern "C"
