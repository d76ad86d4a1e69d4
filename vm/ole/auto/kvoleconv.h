#pragma once
// Values between scripts and automation servers: a VARIANT becomes a value
// record and back, safe arrays become script arrays and back, by-reference
// arguments are copied back after a call, a VARIANT is coerced to a
// script's declared type, and pixels convert to HIMETRIC.
//
// Everything runs on the calling thread inside one session; values made
// here come from that session's pool. Results are 0 or a negative code of
// the layer (texts in kvoleerr.h).
#include <cstdint>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "platform/com/dispatch.h"
#include "platform/com/typelib/typelib.h"
#include "platform/gdi/types.h"
#include "vm/export.h"
#include "vm/values/ottools.h"

struct OB_REFPKT;
class OB_OBJECT;

namespace kvvm::ole {

// The private interface of the automation objects that the inbound server
// makes for script objects: an incoming IDispatch that answers it and
// belongs to the calling session stands for its script object itself.
inline constexpr kvp::IID IID_IKVInboundObject = {0xCCCC0011, 0xCCCC, 0x1000,
                                                  {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};
class IKVInboundObject : public kvp::IDispatch {
 public:
  // Destroys the object; bit 0 of the flags also frees its storage.
  virtual void Destroy(std::uint32_t flags) = 0;
  // Non-zero when the session context is the one of the object's session.
  virtual std::int32_t IsInSession(ob_this* s) = 0;
  // The wrapped script object, or null.
  virtual OB_OBJECT* ScriptObject() = 0;

 protected:
  ~IKVInboundObject() = default;
};

// The inbound session that wraps script objects going out to its client
// (the host session of KVOLE_ObDataToVariant).
class IKVInboundHost {
 public:
  // The VARIANT becomes VT_DISPATCH with a wrapper of the object: its
  // position in the session's list, or a negative code.
  virtual std::int32_t WrapobInst(OB_OBJECT* instance, kvp::Variant* out) = 0;

 protected:
  ~IKVInboundHost() = default;
};

// System classes the conversions know by type word.
inline constexpr std::uint16_t kResultSetClass = 0x40A1;
inline constexpr std::uint16_t kOleObjectClass = 0x4125;
inline constexpr std::uint16_t kOleStorageClass = 0x4126;
inline constexpr std::uint16_t kOleStreamClass = 0x4127;
inline constexpr std::uint16_t kOleTxnObjectClass = 0x412A;
inline constexpr std::uint16_t kAdoResultSetClass = 0x412B;
inline constexpr std::uint16_t kOleRuntimeErrorClass = 0x411A;
inline constexpr std::uint16_t kRootClass = 0x4077;

// Codes of the conversions.
inline constexpr std::int32_t kTypeNotSupported = -6110;  // a VARIANT that no script value can hold
inline constexpr std::int32_t kCannotSend = -6113;        // a value that no VARIANT can carry
inline constexpr std::int32_t kNoDimensions = -6219;
inline constexpr std::int32_t kNoObArrayToCopy = -6222;
inline constexpr std::int32_t kNoSessionToCopy = -6223;
inline constexpr std::int32_t kPutElementFailed = -6225;
inline constexpr std::int32_t kNoSession = -6227;
inline constexpr std::int32_t kNoSafeArrayToCopy = -6228;
inline constexpr std::int32_t kGetElementFailed = -6229;
inline constexpr std::int32_t kNoSafeArray = -6230;
inline constexpr std::int32_t kCreateObArrayFailed = -6232;
inline constexpr std::int32_t kNoObArray = -6234;
inline constexpr std::int32_t kCreateSafeArrayFailed = -6236;
inline constexpr std::int32_t kNotAnArray = -6239;
inline constexpr std::int32_t kNullArray = -6240;
inline constexpr std::int32_t kNotASafeArray = -6241;
inline constexpr std::int32_t kNotAnArrayVariant = -6246;
inline constexpr std::int32_t kCannotCoerce = -6247;

// The VARTYPE of a script type (simple type or system class word).
kvp::VARTYPE runtime_to_vartype(std::uint16_t type);
// The script type of a VARTYPE; OT_NO_TYPE when none.
std::uint16_t vartype_to_runtime(kvp::VARTYPE vt);
// The VARTYPE a value record goes out as (objects by their system class).
kvp::VARTYPE value_vartype(ob_this* s, const OT_DATA_NODE* node);

// OLE dates (days since 1899-12-30) and the date-time record.
void date_from_ole(double date, SHTime* out);
double date_to_ole(const SHTime& t, std::uint16_t type);

// The place a reference packet names (a variable, a field or an array
// item), or null.
OT_DATA_NODE* place_of(ob_this* s, const OB_REFPKT* packet);

// After a call: stores a by-reference VARIANT argument into the place that
// the reference record names, then clears the VARIANT.
std::int32_t CopyBackReferenceArgument(ob_this* s, kvp::Variant* variant, OT_DATA_NODE* reference);
// Stores a VARIANT's value into a caller's by-reference VARIANT, through
// its pointer (chains of by-reference VARIANTs followed); the source is
// left empty.
void StoreThroughReference(kvp::Variant* target, kvp::Variant* source);
// Changes the VARIANT's type in place to the record's type: 0 or -6247.
std::int32_t CoerceVariantToType(ob_this* s, const OT_DATA_NODE* node, kvp::Variant* variant);
// A VARIANT result as the return value of the running built-in.
std::int32_t VariantResultToReturnValue(ob_this* s, kvp::Variant* variant);

// The script type text of a type: "REF " for out parameters (or a
// by-reference type with flags 0), the base name, "[]" for arrays. The
// names of an enumeration type are added to enumNames when it is given.
std::u16string TypeDescText(kvp::ITypeInfo* owner, const kvp::TYPEDESC& type, std::uint16_t flags,
                            std::vector<std::u16string>* enumNames = nullptr);

// HIMETRIC and pixels, with the screen's resolution when dc is null.
std::int32_t PixelsToHimetricX(kvp::HDC dc, std::int32_t pixels);
std::int32_t HimetricToPixelsX(kvp::HDC dc, std::int32_t himetric);
std::int32_t PixelsToHimetricY(kvp::HDC dc, std::int32_t pixels);
std::int32_t HimetricToPixelsY(kvp::HDC dc, std::int32_t himetric);

}  // namespace kvvm::ole

extern "C" {

// Stores the VARIANT's value in the record; with asBlob an array of bytes
// becomes a blob. A VARTYPE without a script type, or a value outside the
// range of its script type, leaves the record as it was and answers -6110.
KVVM_API std::int32_t KVOLE_VariantToObData(ob_this* s, const kvp::Variant* variant, OT_DATA_NODE* node,
                                            std::int32_t asBlob);
// A VARIANT of the record (a reference record adds VT_BYREF to the type;
// the value stays in the VARIANT). An array that cannot be copied leaves
// the VARIANT empty and answers the array converter's code. The host session, when given (an
// IKVInboundHost), wraps script objects for the inbound server; without one
// they go as VT_NULL.
KVVM_API std::int32_t KVOLE_ObDataToVariant(ob_this* s, const OT_DATA_NODE* node, kvp::Variant* variant,
                                            void* hostSession);

// The text of an OLEObject's value property (DISPID 0 read under the system
// locale), in a block of the session's pool; E_FAIL for another object, one
// without a server, or a value that is not a text.
KVVM_API kvp::HRESULT KVOLE_GetValueText(ob_this* s, OB_OBJECT* object, char16_t** text);

}  // extern "C"
