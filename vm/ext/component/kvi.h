#pragma once
// The interfaces through which generated components (code outside the
// system that calls kvvm's exported factories) exchange values with the
// runtime: small reference-counted objects whose tables begin with the three
// base operations of IKVIUnknown. Every operation answers 0 or KVI_FAIL; a
// query for an identifier the object does not implement answers KVI_FAIL and
// leaves the out place as it was. Whoever receives an interface releases it.
//
// The scalar value objects: strings, string lists, dates, times, date-times,
// decimals and blobs. A date, time, date-time or decimal object shows its
// value through up to four interfaces (typed, binary form, text form,
// record); the time's typed, binary-form and text-form operations share one
// table. The order of the declarations below is the binary contract.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "platform/com/com.h"
#include "vm/export.h"

struct ob_this;
struct OT_DATA_NODE;
class OB_OBJECT;

using KVIRESULT = std::int32_t;
using KVIID = kvp::GUID;
using KVCLSID = kvp::GUID;

inline constexpr KVIRESULT KVI_OK = 0;
inline constexpr KVIRESULT KVI_FAIL = static_cast<KVIRESULT>(0x80043C00u);

// The identifiers of the family: {XXXXXXXX-9A48-11D0-98B6-00805F8A0DA5}.
constexpr KVIID kvi_family_iid(std::uint32_t first) {
  return KVIID{first, 0x9A48, 0x11D0, {0x98, 0xB6, 0x00, 0x80, 0x5F, 0x8A, 0x0D, 0xA5}};
}
inline constexpr KVIID IID_IKVIUnknown = {0x70E5D401, 0x94BA, 0x11D0, {0x98, 0xA8, 0x00, 0x80, 0x5F, 0x8A, 0x0D, 0xA5}};
inline constexpr KVIID IID_IKVISession = kvi_family_iid(0x08851B30);
inline constexpr KVIID IID_IKVIInstance = kvi_family_iid(0x08851B31);
inline constexpr KVIID IID_IKVIArray = kvi_family_iid(0x08851B32);
inline constexpr KVIID IID_IKVIArgument = kvi_family_iid(0x08851B33);
inline constexpr KVIID IID_IKVIValue = kvi_family_iid(0x08851B34);
inline constexpr KVIID IID_IKVIException = kvi_family_iid(0x08851B36);
inline constexpr KVIID IID_IKVIArrayBounds = kvi_family_iid(0x08851B37);
inline constexpr KVIID IID_IKVIArrayBoundsList = kvi_family_iid(0x08851B70);
inline constexpr KVIID IID_IKVISessionRuntime = kvi_family_iid(0x08851B38);
inline constexpr KVIID IID_IKVIInstanceRecord = kvi_family_iid(0x08851B39);
inline constexpr KVIID IID_IKVIArrayRecord = kvi_family_iid(0x08851B3A);
inline constexpr KVIID IID_IKVIValueRecord = kvi_family_iid(0x08851B53);
inline constexpr KVIID IID_IKVIGenerator = kvi_family_iid(0x08851B46);
inline constexpr KVIID IID_IKVIGeneratorRegistry = kvi_family_iid(0x08851B48);
inline constexpr KVIID IID_IKVIGeneratorEnumerator = kvi_family_iid(0x08851B49);
inline constexpr KVIID IID_IKVIContext = kvi_family_iid(0x08851B71);
inline constexpr KVIID IID_IKVIContextRecord = kvi_family_iid(0x08851B72);
inline constexpr KVIID IID_IKVISessionOptions = kvi_family_iid(0x08851B73);
inline constexpr KVIID IID_IKVIString = kvi_family_iid(0x08851B54);
inline constexpr KVIID IID_IKVIDateTime = kvi_family_iid(0x08851B55);
inline constexpr KVIID IID_IKVIDate = kvi_family_iid(0x08851B56);
inline constexpr KVIID IID_IKVITime = kvi_family_iid(0x08851B57);
inline constexpr KVIID IID_IKVIDecimal = kvi_family_iid(0x08851B58);
inline constexpr KVIID IID_IKVIBlob = kvi_family_iid(0x08851B59);
inline constexpr KVIID IID_IKVIDateTimeBinary = kvi_family_iid(0x08851B5B);
inline constexpr KVIID IID_IKVIDateBinary = kvi_family_iid(0x08851B5C);
inline constexpr KVIID IID_IKVITimeBinary = kvi_family_iid(0x08851B5D);
inline constexpr KVIID IID_IKVIDecimalBinary = kvi_family_iid(0x08851B5E);
inline constexpr KVIID IID_IKVIDateTimeText = kvi_family_iid(0x08851B5F);
inline constexpr KVIID IID_IKVIDateText = kvi_family_iid(0x08851B60);
inline constexpr KVIID IID_IKVITimeText = kvi_family_iid(0x08851B61);
inline constexpr KVIID IID_IKVIDecimalText = kvi_family_iid(0x08851B62);
inline constexpr KVIID IID_IKVIDateTimeRecord = kvi_family_iid(0x08851B66);
inline constexpr KVIID IID_IKVIDateRecord = kvi_family_iid(0x08851B67);
inline constexpr KVIID IID_IKVITimeRecord = kvi_family_iid(0x08851B68);
inline constexpr KVIID IID_IKVIDecimalRecord = kvi_family_iid(0x08851B69);
inline constexpr KVIID IID_IKVIBlobRecord = kvi_family_iid(0x08851B6A);
inline constexpr KVIID IID_IKVIStringList = kvi_family_iid(0x08851B6C);

class IKVIUnknown {
 public:
  virtual KVIRESULT queryInterface(const KVIID& iid, void** out) = 0;
  virtual std::uint32_t addRef() = 0;
  virtual std::uint32_t release() = 0;

 protected:
  ~IKVIUnknown() = default;
};

class IKVIString : public IKVIUnknown {
 public:
  virtual KVIRESULT getText(const char16_t** out) = 0;  // null for the null string
  virtual KVIRESULT getLength(std::int32_t* out) = 0;
  virtual KVIRESULT charAt(std::int32_t index, char16_t* out) = 0;
  virtual KVIRESULT append(IKVIString* other) = 0;
  virtual KVIRESULT insert(std::int32_t index, IKVIString* other) = 0;
  // The characters from start up to but not including end (end below the length).
  virtual KVIRESULT substring(std::int32_t start, std::int32_t end, IKVIString** out) = 0;
  virtual KVIRESULT copy(IKVIString** out) = 0;
  virtual KVIRESULT isNull(std::int32_t* out) = 0;
  virtual KVIRESULT compare(IKVIString* other, std::int32_t* out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIString() = default;
};

class IKVIStringList : public IKVIUnknown {
 public:
  virtual KVIRESULT add(IKVIString* string) = 0;
  virtual KVIRESULT remove(IKVIString* string) = 0;
  virtual KVIRESULT count(std::int32_t* out) = 0;
  virtual KVIRESULT first(IKVIString** out) = 0;
  virtual KVIRESULT next(IKVIString** out) = 0;
  virtual KVIRESULT last(IKVIString** out) = 0;
  virtual KVIRESULT previous(IKVIString** out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIStringList() = default;
};

class IKVIBlob : public IKVIUnknown {
 public:
  virtual KVIRESULT getLength(std::int32_t* out) = 0;
  virtual KVIRESULT getData(void** out) = 0;
  virtual KVIRESULT write(std::int32_t offset, IKVIBlob* other) = 0;
  virtual KVIRESULT subBlob(std::int32_t offset, std::int32_t length, IKVIBlob** out) = 0;
  virtual KVIRESULT copy(IKVIBlob** out) = 0;
  virtual KVIRESULT isNull(std::int32_t* out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIBlob() = default;
};

// The record interfaces: the object's own record (a date-time record, a
// decimal, a blob's length-prefixed block), null for the null value.
#define KVI_RECORD_INTERFACE(Name, Record)          \
  class Name : public IKVIUnknown {                 \
   public:                                          \
    virtual KVIRESULT getRecord(Record** out) = 0;  \
                                                    \
   protected:                                       \
    ~Name() = default;                              \
  };
KVI_RECORD_INTERFACE(IKVIDateRecord, SHTime)
KVI_RECORD_INTERFACE(IKVITimeRecord, SHTime)
KVI_RECORD_INTERFACE(IKVIDateTimeRecord, SHTime)
KVI_RECORD_INTERFACE(IKVIDecimalRecord, SHDEC)
KVI_RECORD_INTERFACE(IKVIBlobRecord, void)
#undef KVI_RECORD_INTERFACE

// The binary forms: the record's bytes in a blob (12, 16 for a decimal).
#define KVI_BINARY_INTERFACE(Name)                \
  class Name : public IKVIUnknown {               \
   public:                                        \
    virtual KVIRESULT toBlob(IKVIBlob** out) = 0; \
    virtual KVIRESULT fromBlob(IKVIBlob* blob) = 0; \
                                                  \
   protected:                                     \
    ~Name() = default;                            \
  };
KVI_BINARY_INTERFACE(IKVIDateBinary)
KVI_BINARY_INTERFACE(IKVIDateTimeBinary)
KVI_BINARY_INTERFACE(IKVIDecimalBinary)
#undef KVI_BINARY_INTERFACE

class IKVIDateText : public IKVIUnknown {
 public:
  virtual KVIRESULT toText(IKVIString** out) = 0;  // fails
  virtual KVIRESULT fromText(IKVIString* text) = 0;
  virtual KVIRESULT dayName(IKVIString** out) = 0;

 protected:
  ~IKVIDateText() = default;
};
class IKVIDateTimeText : public IKVIUnknown {
 public:
  virtual KVIRESULT toText(IKVIString** out) = 0;
  virtual KVIRESULT fromText(IKVIString* text) = 0;  // fails

 protected:
  ~IKVIDateTimeText() = default;
};
class IKVIDecimalText : public IKVIUnknown {
 public:
  virtual KVIRESULT toText(IKVIString** out) = 0;  // fails
  virtual KVIRESULT fromText(IKVIString* text) = 0;

 protected:
  ~IKVIDecimalText() = default;
};

class IKVIDate : public IKVIUnknown {
 public:
  virtual KVIRESULT getYear(std::int16_t* out) = 0;  // the field as stored
  virtual KVIRESULT getMonth(std::int32_t* out) = 0;
  virtual KVIRESULT getDay(std::int32_t* out) = 0;
  virtual KVIRESULT getDayOfWeek(std::int32_t* out) = 0;
  virtual KVIRESULT daysAfter(IKVIDate* other, std::int32_t* out) = 0;
  virtual KVIRESULT relativeDate(std::int32_t days, IKVIDate** out) = 0;
  virtual KVIRESULT copy(IKVIDate** out) = 0;
  virtual KVIRESULT isNull(std::int32_t* out) = 0;
  virtual KVIRESULT compare(IKVIDate* other, std::int32_t* out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIDate() = default;
};

// Typed, binary-form and text-form operations in one table.
class IKVITime : public IKVIUnknown {
 public:
  virtual KVIRESULT getHour(std::int32_t* out) = 0;
  virtual KVIRESULT getMinute(std::int32_t* out) = 0;
  virtual KVIRESULT getSecond(std::int32_t* out) = 0;
  virtual KVIRESULT secondsAfter(IKVITime* other, std::int32_t* out) = 0;
  // Clamped to the day: 23:59:59 at most, 00:00:00 at least.
  virtual KVIRESULT relativeTime(std::int32_t seconds, IKVITime** out) = 0;
  virtual KVIRESULT copy(IKVITime** out) = 0;
  virtual KVIRESULT isNull(std::int32_t* out) = 0;
  virtual KVIRESULT compare(IKVITime* other, std::int32_t* out) = 0;
  virtual KVIRESULT toBlob(IKVIBlob** out) = 0;
  virtual KVIRESULT fromBlob(IKVIBlob* blob) = 0;
  virtual KVIRESULT toText(IKVIString** out) = 0;  // fails
  virtual KVIRESULT fromText(IKVIString* text) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVITime() = default;
};

class IKVIDateTime : public IKVIUnknown {
 public:
  virtual KVIRESULT getDate(IKVIDate** out) = 0;
  virtual KVIRESULT getTime(IKVITime** out) = 0;
  virtual KVIRESULT copy(IKVIDateTime** out) = 0;
  virtual KVIRESULT isNull(std::int32_t* out) = 0;
  virtual KVIRESULT compare(IKVIDateTime* other, std::int32_t* out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIDateTime() = default;
};

class IKVIDecimal : public IKVIUnknown {
 public:
  virtual KVIRESULT copy(IKVIDecimal** out) = 0;
  virtual KVIRESULT isNull(std::int32_t* out) = 0;
  virtual KVIRESULT compare(IKVIDecimal* other, std::int32_t* out) = 0;
  virtual KVIRESULT toDouble(double* out) = 0;
  virtual KVIRESULT fromDouble(double value) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIDecimal() = default;
};

// An exception of a member call: its message, the null string until one is set.
class IKVIException : public IKVIUnknown {
 public:
  // A string already in the place is released first; the message goes there with a reference.
  virtual KVIRESULT getMessage(IKVIString** inOut) = 0;
  virtual KVIRESULT setMessage(IKVIString* message) = 0;  // required
  virtual KVIRESULT copy(IKVIException** out) = 0;         // the same message object
  virtual void deleteThis() = 0;

 protected:
  ~IKVIException() = default;
};

// The kinds of value that component code sees (KVIType).
enum : std::int32_t {
  KVI_TYPE_UNKNOWN = 0,
  KVI_TYPE_ANY = 1,
  KVI_TYPE_OBJHANDLE = 2,
  KVI_TYPE_CHAR = 3,
  KVI_TYPE_BYTE = 4,
  KVI_TYPE_INT = 5,
  KVI_TYPE_UINT = 6,
  KVI_TYPE_INT2 = 7,   // accepted by the factories, never reported
  KVI_TYPE_UINT2 = 8,  // accepted by the factories, never reported
  KVI_TYPE_LONG = 9,
  KVI_TYPE_ULONG = 10,
  KVI_TYPE_LONGLONG = 11,
  KVI_TYPE_DECIMAL = 12,
  KVI_TYPE_REAL = 13,
  KVI_TYPE_DOUBLE = 14,
  KVI_TYPE_BOOLEAN = 15,
  KVI_TYPE_DATE = 16,
  KVI_TYPE_TIME = 17,
  KVI_TYPE_DATETIME = 18,
  KVI_TYPE_STRING = 19,
  KVI_TYPE_BLOB = 20,
  KVI_TYPE_OBJECT = 21,
  KVI_TYPE_ARRAY = 22,
};

class IKVIValue;
class IKVIInstance;
class IKVIArray;
class IKVIArgument;
class IKVIContext;

// A component session: the generated component's handle on a runtime.
class IKVISession : public IKVIUnknown {
 public:
  virtual KVIRESULT createInstanceByName(IKVIString* className, IKVIInstance** out) = 0;
  virtual KVIRESULT findClassDefinition(IKVIString* name, IKVIUnknown** out) = 0;
  virtual KVIRESULT findTypeDefinition(IKVIString* name, IKVIUnknown** out) = 0;
  virtual KVIRESULT findScriptDefinition(IKVIString* name, IKVIUnknown** out) = 0;
  virtual KVIRESULT getContext(IKVIContext** out) = 0;
  virtual KVIRESULT getLibraryList(IKVIString** out) = 0;
  virtual KVIRESULT getRuntime(ob_this** out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVISession() = default;
};

// The session as the provider of its session context.
class IKVISessionRuntime : public IKVIUnknown {
 public:
  virtual KVIRESULT createInstance(OB_OBJECT* object, IKVIInstance** out) = 0;
  virtual KVIRESULT getRuntime(ob_this** out) = 0;
  virtual KVIRESULT ensureRuntime() = 0;
  virtual KVIRESULT releaseRuntime() = 0;

 protected:
  ~IKVISessionRuntime() = default;
};

// An object instance: properties and member calls.
class IKVIInstance : public IKVIUnknown {
 public:
  virtual KVIRESULT getPropertyByName(IKVIString* name, IKVIValue** out) = 0;
  virtual KVIRESULT setPropertyByName(IKVIString* name, IKVIValue* value) = 0;
  virtual KVIRESULT beginCall() = 0;
  virtual KVIRESULT invokeByName(IKVIString* name, IKVIArgument** arguments, std::int32_t count, IKVIValue** result,
                                 IKVIException** exception, std::int32_t* failedArgument) = 0;
  virtual KVIRESULT endCall() = 0;
  virtual KVIRESULT getPropertyById(std::int32_t id, IKVIValue** out) = 0;
  virtual KVIRESULT setPropertyById(std::int32_t id, IKVIValue* value) = 0;
  virtual KVIRESULT invokeById(std::int32_t id, IKVIArgument** arguments, std::int32_t count, IKVIValue** result,
                               IKVIException** exception, std::int32_t* failedArgument) = 0;
  virtual KVIRESULT getMemberIds(IKVIString** names, std::int32_t count, std::int32_t* ids) = 0;
  virtual KVIRESULT getSession(IKVISession** out) = 0;
  virtual KVIRESULT unnamed13(void** out) = 0;
  virtual KVIRESULT getContext(IKVIContext** out) = 0;
  virtual KVIRESULT copy(IKVIInstance** out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIInstance() = default;
};

// The lower and upper bound of one array dimension.
class IKVIArrayBounds : public IKVIUnknown {
 public:
  virtual KVIRESULT getLowerBound(std::int32_t* out) = 0;
  virtual KVIRESULT setLowerBound(std::int32_t value) = 0;
  virtual KVIRESULT getUpperBound(std::int32_t* out) = 0;
  virtual KVIRESULT setUpperBound(std::int32_t value) = 0;

 protected:
  ~IKVIArrayBounds() = default;
};

// Array bounds in order, the first for the first dimension; the walks hand
// out the element at the moved cursor with a reference.
class IKVIArrayBoundsList : public IKVIUnknown {
 public:
  virtual KVIRESULT add(IKVIArrayBounds* bounds) = 0;
  virtual KVIRESULT remove(IKVIArrayBounds* bounds) = 0;
  virtual KVIRESULT count(std::int32_t* out) = 0;
  virtual KVIRESULT first(IKVIArrayBounds** out) = 0;
  virtual KVIRESULT next(IKVIArrayBounds** out) = 0;
  virtual KVIRESULT last(IKVIArrayBounds** out) = 0;
  virtual KVIRESULT previous(IKVIArrayBounds** out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIArrayBoundsList() = default;
};

// An argument of a member call: a value and its passing mode (0 by
// reference, 1 by value, 2 read-only).
class IKVIArgument : public IKVIUnknown {
 public:
  virtual KVIRESULT getValue(IKVIValue** out) = 0;
  virtual KVIRESULT setValue(IKVIValue* value) = 0;
  virtual KVIRESULT getMode(std::int32_t* out) = 0;
  virtual KVIRESULT getSession(IKVISession** out) = 0;
  virtual KVIRESULT copy(IKVIArgument** out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIArgument() = default;
};

// An array value.
class IKVIArray : public IKVIUnknown {
 public:
  virtual KVIRESULT getItem(const std::int32_t* subscripts, std::int32_t count, IKVIValue** out) = 0;
  virtual KVIRESULT setItem(const std::int32_t* subscripts, std::int32_t count, IKVIValue* value) = 0;
  virtual KVIRESULT getDimensionCount(std::int32_t* out) = 0;
  virtual KVIRESULT getBounds(IKVIArrayBoundsList** out) = 0;
  virtual KVIRESULT getSession(IKVISession** out) = 0;
  virtual KVIRESULT copy(IKVIArray** out) = 0;
  virtual KVIRESULT isNull(std::int32_t* out) = 0;
  virtual KVIRESULT setNull() = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIArray() = default;
};

// The session's secure-mode flags, bits 0 to 6.
class IKVISessionOptions : public IKVIUnknown {
 public:
  virtual KVIRESULT getOption(std::int32_t bit, std::int32_t* out) = 0;
  virtual KVIRESULT setOption(std::int32_t bit, std::int32_t flag) = 0;

 protected:
  ~IKVISessionOptions() = default;
};

// What the component's host hands the runtime to make the context services
// that scripts ask for by name.
class IKVIHostContextProvider {
 public:
  virtual KVIRESULT queryInterface(const KVIID& iid, void** out) = 0;
  virtual std::uint32_t addRef() = 0;
  virtual std::uint32_t release() = 0;
  // Negative for failure.
  virtual KVIRESULT createService(ob_this* context, const char16_t* name, OB_OBJECT* receiver, OB_OBJECT** out) = 0;

 protected:
  ~IKVIHostContextProvider() = default;
};

// The context of a session: the context services of its host.
class IKVIContext : public IKVIUnknown {
 public:
  virtual KVIRESULT getContextService(IKVISession* session, IKVIString* name, IKVIInstance* caller,
                                      IKVIInstance** out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIContext() = default;
};

class IKVIContextRecord : public IKVIUnknown {
 public:
  virtual KVIRESULT getContext(IKVIHostContextProvider** out) = 0;  // with a reference; null when none

 protected:
  ~IKVIContextRecord() = default;
};

class IKVIInstanceRecord : public IKVIUnknown {
 public:
  virtual KVIRESULT belongsTo(ob_this* context, std::int32_t* out) = 0;
  virtual KVIRESULT getInstance(OB_OBJECT** out) = 0;  // no reference added

 protected:
  ~IKVIInstanceRecord() = default;
};

// The value node of a value or an array object (valid while it lives).
#define KVI_NODE_INTERFACE(Name)                          \
  class Name : public IKVIUnknown {                       \
   public:                                                \
    virtual KVIRESULT getRecord(OT_DATA_NODE** out) = 0;  \
                                                          \
   protected:                                             \
    ~Name() = default;                                    \
  };
KVI_NODE_INTERFACE(IKVIValueRecord)
KVI_NODE_INTERFACE(IKVIArrayRecord)
#undef KVI_NODE_INTERFACE

// A value of any script type. A null value reads as its type's sentinel.
class IKVIValue : public IKVIUnknown {
 public:
  virtual KVIRESULT isNull(std::int32_t* out) = 0;
  virtual KVIRESULT setNull(std::int32_t flag) = 0;
  virtual KVIRESULT getType(std::int32_t* out) = 0;
  virtual KVIRESULT getChar(char16_t* out) = 0;
  virtual KVIRESULT getByte(std::uint8_t* out) = 0;
  virtual KVIRESULT getInt(std::int32_t* out) = 0;
  virtual KVIRESULT getUint(std::uint32_t* out) = 0;
  virtual KVIRESULT getInt16(std::int16_t* out) = 0;
  virtual KVIRESULT getUint16(std::uint16_t* out) = 0;
  virtual KVIRESULT getLong(std::int32_t* out) = 0;
  virtual KVIRESULT getUlong(std::uint32_t* out) = 0;
  virtual KVIRESULT getLongLong(std::int64_t* out) = 0;
  virtual KVIRESULT getDecimal(IKVIDecimal** out) = 0;
  virtual KVIRESULT getReal(float* out) = 0;
  virtual KVIRESULT getDouble(double* out) = 0;
  virtual KVIRESULT getBoolean(std::int32_t* out) = 0;
  virtual KVIRESULT getDate(IKVIDate** out) = 0;
  virtual KVIRESULT getTime(IKVITime** out) = 0;
  virtual KVIRESULT getDateTime(IKVIDateTime** out) = 0;
  virtual KVIRESULT getString(IKVIString** out) = 0;
  virtual KVIRESULT getBlob(IKVIBlob** out) = 0;
  virtual KVIRESULT getObject(IKVIInstance** out) = 0;
  virtual KVIRESULT getArray(IKVIArray** out) = 0;
  virtual KVIRESULT setChar(char16_t value) = 0;
  virtual KVIRESULT setByte(std::uint8_t value) = 0;
  virtual KVIRESULT setInt(std::int32_t value) = 0;
  virtual KVIRESULT setUint(std::uint32_t value) = 0;
  virtual KVIRESULT setInt16(std::int16_t value) = 0;
  virtual KVIRESULT setUint16(std::uint16_t value) = 0;
  virtual KVIRESULT setLong(std::int32_t value) = 0;
  virtual KVIRESULT setUlong(std::uint32_t value) = 0;
  virtual KVIRESULT setLongLong(std::uint32_t low, std::uint32_t high) = 0;  // answers 1
  virtual KVIRESULT setDecimal(IKVIUnknown* decimal) = 0;
  virtual KVIRESULT setReal(float value) = 0;
  virtual KVIRESULT setDouble(double value) = 0;  // answers 1
  virtual KVIRESULT setBoolean(std::int32_t value) = 0;
  virtual KVIRESULT setDate(IKVIUnknown* date) = 0;
  virtual KVIRESULT setTime(IKVIUnknown* time) = 0;
  virtual KVIRESULT setDateTime(IKVIUnknown* dateTime) = 0;
  virtual KVIRESULT setString(IKVIString* text) = 0;
  virtual KVIRESULT setBlob(IKVIUnknown* blob) = 0;
  virtual KVIRESULT setObject(IKVIInstance* instance) = 0;
  virtual KVIRESULT setArray(IKVIUnknown* array) = 0;
  virtual KVIRESULT assign(IKVIValue* other) = 0;
  virtual KVIRESULT getSession(IKVISession** out) = 0;
  virtual KVIRESULT copy(IKVIValue** out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIValue() = default;
};

// A code generator of a project kind, made by its module's factory; the
// runtime asks it only for its name.
class IKVIGenerator : public IKVIUnknown {
 public:
  virtual KVIRESULT reserved3() = 0;
  virtual KVIRESULT getName(IKVIString** out) = 0;

 protected:
  ~IKVIGenerator() = default;
};
class IKVIGeneratorFactory : public IKVIUnknown {
 public:
  virtual KVIRESULT createGenerator(const KVCLSID& id, IKVIGenerator** out) = 0;

 protected:
  ~IKVIGeneratorFactory() = default;
};
// What a generator module exports.
using CreateKVIGeneratorFactoryFn = KVIRESULT (*)(IKVIGeneratorFactory** out);

class IKVIGeneratorEnumerator : public IKVIUnknown {
 public:
  virtual KVIRESULT first(IKVIGenerator** out) = 0;
  virtual KVIRESULT next(IKVIGenerator** out) = 0;
  virtual KVIRESULT count(std::int32_t* out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIGeneratorEnumerator() = default;
};

// The generators recorded in the registry, by class identifier.
class IKVIGeneratorRegistry : public IKVIUnknown {
 public:
  virtual KVIRESULT registerGenerator(const KVCLSID& id, std::int32_t objectType, IKVIString* modulePath) = 0;
  virtual KVIRESULT unregisterGenerator(const KVCLSID& id) = 0;
  virtual KVIRESULT enumerateGenerators(std::int32_t objectType, IKVIGeneratorEnumerator** out) = 0;
  virtual KVIRESULT createGenerator(const KVCLSID& id, IKVIGenerator** out) = 0;
  virtual void deleteThis() = 0;

 protected:
  ~IKVIGeneratorRegistry() = default;
};

extern "C" {

// Factories: 0 with a new object of one reference, or KVI_FAIL with null.
KVVM_API KVIRESULT CreateKVIString(const char16_t* text, IKVIString** out);  // null text: the null string
KVVM_API KVIRESULT CreateKVIException(IKVIString* message, IKVIException** out);  // message may be null
KVVM_API KVIRESULT CreateKVIStringList(IKVIStringList** out);
KVVM_API KVIRESULT CreateKVIDate(std::int16_t year, std::uint8_t month, std::uint8_t day, IKVIDate** out);
KVVM_API KVIRESULT CreateKVIDateToday(IKVIDate** out);
KVVM_API KVIRESULT CreateKVIDateRuntime(const SHTime* record, IKVIDateRecord** out);
KVVM_API KVIRESULT CreateKVITime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second, IKVITime** out);
KVVM_API KVIRESULT CreateKVITimeNow(IKVITime** out);
KVVM_API KVIRESULT CreateKVITimeRuntime(const SHTime* record, IKVITimeRecord** out);
KVVM_API KVIRESULT CreateKVIDateTime(IKVIDate* date, IKVITime* time, IKVIDateTime** out);
KVVM_API KVIRESULT CreateKVIDateTimeRuntime(const SHTime* record, IKVIDateTimeRecord** out);
KVVM_API KVIRESULT CreateKVIDecimal(IKVIDecimal** out);
KVVM_API KVIRESULT CreateKVIDecimalRuntime(const SHDEC* value, IKVIDecimalRecord** out);
KVVM_API KVIRESULT CreateKVIBlob(std::int32_t count, const void* bytes, IKVIBlob** out);  // null bytes: zeros
// From a length-prefixed block: a 32-bit byte count and the bytes.
KVVM_API KVIRESULT CreateKVIBlobRuntime(const void* block, IKVIBlobRecord** out);

// A value of the type, null except for a boolean (false); the session
// must give its session context.
KVVM_API KVIRESULT CreateKVIValue(std::int32_t type, IKVISession* session, IKVIValue** out);
// A value over a deep copy of a node of the virtual machine (a reference
// packet first resolved).
KVVM_API KVIRESULT CreateKVIValueRuntime(const OT_DATA_NODE* node, IKVISession* session, IKVIValueRecord** out);

// Arrays of a simple type (element KVIType) or of objects of a named
// class, with the dimensions of the bounds list; and an array over a deep
// copy of an array of the virtual machine.
KVVM_API KVIRESULT CreateKVIArray(IKVIArrayBoundsList* bounds, std::int32_t elementType, IKVISession* session,
                                  IKVIArray** out);
KVVM_API KVIRESULT CreateKVIUnboundedArray(IKVIArrayBoundsList* bounds, std::int32_t elementType,
                                           IKVISession* session, IKVIArray** out);
KVVM_API KVIRESULT CreateKVIArrayOfObject(IKVIArrayBoundsList* bounds, IKVIString* className, IKVISession* session,
                                          IKVIArray** out);
KVVM_API KVIRESULT CreateKVIUnboundedArrayOfObject(IKVIArrayBoundsList* bounds, IKVIString* className,
                                                   IKVISession* session, IKVIArray** out);
KVVM_API KVIRESULT CreateKVIArrayRuntime(const OT_DATA_NODE* node, IKVISession* session, IKVIArrayRecord** out);
KVVM_API KVIRESULT CreateKVIArrayBounds(std::int32_t lower, std::int32_t upper, IKVISession* session,
                                        IKVIArrayBounds** out);
KVVM_API KVIRESULT CreateKVIArrayBoundsList(IKVIArrayBoundsList** out);
// Mode 1 holds a copy of the value; the other modes the value itself.
KVVM_API KVIRESULT CreateKVIArgument(IKVIValue* value, std::int32_t mode, IKVIArgument** out);

// Sessions: one that makes its runtime on first need from an application
// name and a ";"-separated library list (the flag 0 asks for runtime kind
// 1, any other value for kind 0), and one over an existing runtime, which it
// never destroys. A context object over a host's provider (which may be none).
KVVM_API KVIRESULT CreateKVISessionEx(IKVIString* application, IKVIString* libraryList, std::int32_t flag,
                                      IKVIContext* context, IKVISession** out);
// The same, with a parent runtime of the session's kind that every such
// session of the process shares (made on first need, kept to the end).
KVVM_API KVIRESULT CreateKVISession(IKVIString* application, IKVIString* libraryList, std::int32_t flag,
                                    IKVIContext* context, IKVISession** out);
KVVM_API KVIRESULT CreateKVISessionRuntime(ob_this* runtime, IKVISessionRuntime** out);
KVVM_API KVIRESULT CreateKVIContextRuntime(IKVIHostContextProvider* provider, IKVIContextRecord** out);

// The error hook of component runtimes: a run-time error not caught in a
// member call's routine is recorded on the instance whose call runs (and
// becomes the thread's error information when the call returns).
struct RT_ERROR_STRUCT;
KVVM_API void signalComponentError(RT_ERROR_STRUCT* record, std::int32_t* result, std::int32_t* action);

KVVM_API KVIRESULT CreateKVIGeneratorRegistry(IKVIGeneratorRegistry** out);

// An instance over an existing script object (held with an instance
// reference), or a new object of the named class.
KVVM_API KVIRESULT CreateKVIInstanceByID(OB_OBJECT* object, IKVISession* session, IKVIInstance** out);
KVVM_API KVIRESULT CreateKVIInstanceRuntime(OB_OBJECT* object, IKVISession* session, IKVIInstanceRecord** out);
KVVM_API KVIRESULT CreateKVIInstanceByName(IKVIString* className, IKVISession* session, IKVIInstance** out);

// Identifiers as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and back; leading
// blanks are skipped, characters after the closing brace ignored.
KVVM_API KVIRESULT KVUtil_StringForKVIID(const KVIID* id, IKVIString** out);
KVVM_API KVIRESULT KVUtil_StringForKVCLSID(const KVCLSID* id, IKVIString** out);
KVVM_API KVIRESULT KVUtil_KVIIDForString(IKVIString* text, KVIID* out);
KVVM_API KVIRESULT KVUtil_KVCLSIDForString(IKVIString* text, KVCLSID* out);
KVVM_API std::int32_t KVUtil_IsEqualKVIID(const KVIID* a, const KVIID* b);
KVVM_API std::int32_t KVUtil_IsEqualKVCLSID(const KVCLSID* a, const KVCLSID* b);
KVVM_API KVIRESULT KVUtil_CopyKVIID(KVIID* to, const KVIID* from);
KVVM_API KVIRESULT KVUtil_CopyKVCLSID(KVCLSID* to, const KVCLSID* from);
// "KVRESULT_FAIL" for every result.
KVVM_API KVIRESULT KVUtil_DescriptionFor(KVIRESULT result, IKVIString** out);
// Every entry of a ";"-separated library list moved into the folder (file
// name and extension kept).
KVVM_API KVIRESULT KVUtil_ReplaceLibraryPathsIn(IKVIString* list, IKVIString* folder, IKVIString** out);

}  // extern "C"
