#pragma once
// The native-extension interface: what extension libraries call to reach the
// virtual machine. IKV_Session (one per session context), IKV_Value (one
// value: an argument, a return value, a variable declared any, an array item,
// an acquired value), IKV_ValueList (the arguments of a call) and IKV_VM (the
// process-wide object of hosts that load the virtual machine as a library).
//
// Extensions call these operations by their place in the interface's table:
// the order of the declarations below is the binary contract and never
// changes. Every argument and result keeps its width. Texts are UTF-16
// (the 8-bit facade converts for libraries that work with 8-bit text).
//
// Results of the operations that answer a code: 0 success, kvni::kNullArgument
// (-4) a required pointer is null, -5 to -9 the routine call failed, -10 type
// mismatch, -11 no call description, -12 no session, -14 application object
// or event not found, -15 method id 0xFFFF, -16 the value is read-only.
// Lookups answer 0xFFFF (ids) or null.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"

struct OB_RUNTIME_CLASS;
struct OB_GROUP_DATA;
class OB_OBJECT;

using KVClass = OB_RUNTIME_CLASS*;  // the object manager's runtime record of a class
using KVGroup = OB_GROUP_DATA*;     // a loaded group
using KVObject = OB_OBJECT*;        // an instance
using KVArray = void*;              // an array of the value layer
using KVString = void*;             // a value record whose first word holds the text pointer
using KVBlob = void*;               // a value record whose first word holds the length-prefixed block
using KVBool = std::int16_t;        // 0 or 1

namespace kvni {
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kNullArgument = -4;
constexpr std::int32_t kCallNotAccessible = -5;   // 0x80040C46
constexpr std::int32_t kCallArgumentCount = -6;   // 0x80040C43
constexpr std::int32_t kCallReference = -7;       // 0x80040C47
constexpr std::int32_t kCallAmbiguous = -8;       // 0x80040C48
constexpr std::int32_t kCallFailed = -9;
constexpr std::int32_t kTypeMismatch = -10;
constexpr std::int32_t kNoCallInfo = -11;
constexpr std::int32_t kNoSession = -12;
constexpr std::int32_t kNoApplication = -14;
constexpr std::int32_t kNoMethod = -15;
constexpr std::int32_t kReadOnly = -16;
constexpr std::uint16_t kNotFound = 0xFFFF;
}  // namespace kvni

class IKV_Value;

// The arguments of a call description.
class IKV_ValueList {
 public:
  virtual std::uint16_t getCount() = 0;
  virtual IKV_Value* getAt(std::int32_t index) = 0;  // null outside 0 .. count - 1
  virtual void* getRecords() = 0;                    // the value records
  virtual ~IKV_ValueList() = default;                // deletes the items (and owned records)
};

// The call description that an extension owns and the session fills.
struct KVCallInfo {
  IKV_ValueList* pArgs;
  IKV_Value* returnValue;
  KVClass returnClass;  // the declared return class, when it is a class and no enumeration
};

// The shape of an array: bounds per dimension as {upper, lower}.
struct KVArrayBound {
  std::int32_t upper;
  std::int32_t lower;
};
struct KVArrayInfo {
  std::int32_t unbounded;  // 1 unbounded, 0 bounded
  KVGroup classGroup;      // the element class's group for arrays of objects, else null
  std::uint16_t elementType;
  std::uint16_t dimensions;
  KVArrayBound bounds[1];  // one per dimension
};

class IKV_Value {
 public:
  virtual KVClass getClass() = 0;
  virtual std::uint16_t getType() = 0;
  virtual KVBool isArray() = 0;
  virtual KVBool isObject() = 0;
  virtual KVBool isEnum() = 0;
  virtual KVBool isByRef() = 0;
  virtual KVBool isNull() = 0;
  virtual std::int32_t setToNull() = 0;
  virtual std::int16_t getInt() = 0;
  virtual std::uint16_t getUint() = 0;
  virtual KVBool getBoolean() = 0;
  virtual std::int32_t getLong() = 0;
  virtual std::uint32_t getUlong() = 0;
  virtual float getReal() = 0;
  virtual double getDouble() = 0;
  virtual SHDEC* getDecimal() = 0;
  virtual char16_t getChar() = 0;
  virtual KVString getString() = 0;
  virtual KVObject getObject() = 0;
  virtual KVArray getArray() = 0;
  virtual SHTime* getTime() = 0;
  virtual SHTime* getDate() = 0;
  virtual SHTime* getDateTime() = 0;
  virtual std::int64_t getLongLong() = 0;
  virtual KVBlob getBlob() = 0;
  virtual std::int32_t setInt(std::int16_t value) = 0;
  virtual std::int32_t setUint(std::uint16_t value) = 0;
  virtual std::int32_t setBoolean(KVBool value) = 0;
  virtual std::int32_t setLong(std::int32_t value) = 0;
  virtual std::int32_t setUlong(std::uint32_t value) = 0;
  virtual std::int32_t setReal(float value) = 0;
  virtual std::int32_t setDouble(double value) = 0;
  virtual std::int32_t setDecimal(const SHDEC* value) = 0;
  virtual std::int32_t setChar(char16_t value) = 0;
  virtual std::int32_t setString(KVString value) = 0;
  virtual std::int32_t setText(const char16_t* value) = 0;
  virtual std::int32_t setArray(KVArray value) = 0;
  virtual std::int32_t setTime(const SHTime* value) = 0;
  virtual std::int32_t setDate(const SHTime* value) = 0;
  virtual std::int32_t setDateTime(const SHTime* value) = 0;
  virtual std::int32_t setLongLong(std::int64_t value) = 0;
  virtual std::int32_t setBlob(KVBlob value) = 0;
  virtual std::int32_t setObject(KVObject value) = 0;
  virtual KVBool isReadOnly() = 0;
  virtual std::uint8_t getByte() = 0;
  virtual std::int32_t setByte(std::uint8_t value) = 0;
  virtual ~IKV_Value() = default;  // deletes the value object, never its record
};

// The typed families in their fixed order: X(Name, type of the value as passed).
#define KVNI_GET_TYPES(X)                                                                                 \
  X(Int, std::int16_t) X(Long, std::int32_t) X(Real, float) X(Double, double) X(Decimal, SHDEC*)        \
  X(String, KVString) X(Boolean, KVBool) X(Uint, std::uint16_t) X(Ulong, std::uint32_t) X(Blob, KVBlob) \
  X(Date, SHTime*) X(Time, SHTime*) X(DateTime, SHTime*) X(Char, char16_t) X(LongLong, std::int64_t)
#define KVNI_SET_TYPES(X)                                                                                    \
  X(Int, std::int16_t) X(Long, std::int32_t) X(Real, float) X(Double, double) X(Decimal, const SHDEC*)     \
  X(String, KVString) X(Text, const char16_t*) X(Boolean, KVBool) X(Uint, std::uint16_t)                   \
  X(Ulong, std::uint32_t) X(Blob, KVBlob) X(Date, const SHTime*) X(Time, const SHTime*)                    \
  X(DateTime, const SHTime*) X(Char, char16_t) X(LongLong, std::int64_t)

class IKV_Session {
 public:
  virtual void Release() = 0;                                   // 0
  virtual KVClass GetClass(KVObject object) = 0;                // 1
  virtual KVGroup GetSystemGroup() = 0;                         // 2
  virtual std::uint16_t FindMethod(KVClass cls, const char16_t* name, KVBool event, const char16_t* signature,
                                   KVBool publicOnly) = 0;  // 3
  virtual std::uint16_t FindMatchingMethod(KVClass cls, const char16_t* name, KVBool event,
                                           const char16_t* argumentTypes) = 0;          // 4
  virtual std::uint16_t FindSystemEvent(KVClass cls, const char16_t* tokenName) = 0;    // 5
  virtual std::int32_t InitCall(KVClass cls, std::uint16_t methodId, KVCallInfo* call) = 0;  // 6
  virtual void FreeCall(KVCallInfo* call) = 0;                                          // 7
  virtual void AddLocalReference(KVObject object) = 0;                                  // 8
  virtual void RemoveLocalReference(KVObject object) = 0;                               // 9
  virtual void AddGlobalReference(KVObject object) = 0;                                 // 10
  virtual void RemoveGlobalReference(KVObject object) = 0;                              // 11
  virtual std::int32_t PushLocalFrame() = 0;                                            // 12
  virtual void PopLocalFrame() = 0;                                                     // 13
#define KVNI_DECL(Name, T) virtual std::int32_t Add##Name##Argument(KVCallInfo* call, T value, KVBool isNull) = 0;
  KVNI_SET_TYPES(KVNI_DECL)  // 14-29
#undef KVNI_DECL
  virtual std::int32_t AddObjectArgument(KVCallInfo* call, KVObject value, KVBool isNull) = 0;  // 30
  virtual std::int32_t AddArrayArgument(KVCallInfo* call, KVArray value, KVBool isNull) = 0;    // 31
  virtual std::int32_t InvokeClassFunction(KVClass cls, std::uint16_t methodId, KVCallInfo* call) = 0;     // 32
  virtual std::int32_t InvokeObjectFunction(KVObject object, std::uint16_t methodId, KVCallInfo* call) = 0;  // 33
  virtual std::int32_t TriggerEvent(KVObject object, std::uint16_t methodId, KVCallInfo* call) = 0;        // 34
  virtual KVBool IsExceptionPending() = 0;             // 35
  virtual KVObject GetPendingException() = 0;          // 36
  virtual void ClearPendingException() = 0;           // 37
  virtual void SetPendingException(KVObject exception) = 0;  // 38
  virtual KVGroup GetCurrentGroup() = 0;               // 39
  virtual KVGroup FindGroup(const char16_t* name, std::uint16_t kind) = 0;  // 40
  virtual KVClass FindClass(KVGroup group, const char16_t* name) = 0;       // 41
  virtual KVClass GetClassByHandle(KVGroup group, std::uint16_t classWord) = 0;  // 42
  virtual const char16_t* GetClassName(KVClass cls) = 0;  // 43
  virtual KVClass GetAncestorClass(KVClass cls) = 0;      // 44
  virtual KVClass GetSystemClass(KVClass cls) = 0;        // 45
  virtual KVBool IsAutoInstantiate(KVClass cls) = 0;      // 46
  virtual KVObject NewObject(KVClass cls) = 0;            // 47
  virtual std::uint16_t FindField(KVClass cls, const char16_t* name) = 0;  // 48
  virtual std::uint16_t GetFieldType(KVClass cls, std::uint16_t field) = 0;  // 49
  virtual std::uint32_t GetClassFieldCount(KVClass cls) = 0;                 // 50
  virtual const char16_t* GetFieldName(KVClass cls, std::uint16_t field) = 0;  // 51
  virtual KVBool IsFieldNull(KVObject object, std::uint16_t field) = 0;         // 52
  virtual void SetFieldToNull(KVObject object, std::uint16_t field) = 0;        // 53
  virtual KVBool IsFieldArray(KVClass cls, std::uint16_t field) = 0;            // 54
  virtual KVBool IsFieldObject(KVClass cls, std::uint16_t field) = 0;           // 55
  virtual std::int32_t UpdateField(KVObject object, std::uint16_t field) = 0;   // 56
#define KVNI_DECL(Name, T) virtual T Get##Name##Field(KVObject object, std::uint16_t field, KVBool* isNull) = 0;
  KVNI_GET_TYPES(KVNI_DECL)  // 57-71
#undef KVNI_DECL
  virtual KVObject GetObjectField(KVObject object, std::uint16_t field, KVBool* isNull) = 0;  // 72
  virtual KVArray GetArrayField(KVObject object, std::uint16_t field, KVBool* isNull) = 0;    // 73
#define KVNI_DECL(Name, T) virtual std::int32_t Set##Name##Field(KVObject object, std::uint16_t field, T value) = 0;
  KVNI_SET_TYPES(KVNI_DECL)  // 74-89
#undef KVNI_DECL
  virtual std::int32_t SetObjectField(KVObject object, std::uint16_t field, KVObject value) = 0;  // 90
  virtual std::int32_t SetArrayField(KVObject object, std::uint16_t field, KVArray value) = 0;    // 91
  virtual std::uint16_t FindSharedVar(KVGroup group, const char16_t* name) = 0;                   // 92
  virtual std::uint16_t GetSharedVarType(KVGroup group, std::uint16_t var) = 0;                   // 93
  virtual KVBool IsSharedVarNull(KVGroup group, std::uint16_t var) = 0;                           // 94
  virtual void SetSharedVarToNull(KVGroup group, std::uint16_t var) = 0;                          // 95
  virtual KVBool IsSharedVarArray(KVGroup group, std::uint16_t var) = 0;                          // 96
  virtual KVBool IsSharedVarObject(KVGroup group, std::uint16_t var) = 0;                         // 97
#define KVNI_DECL(Name, T) virtual T Get##Name##SharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) = 0;
  KVNI_GET_TYPES(KVNI_DECL)  // 98-112
#undef KVNI_DECL
  virtual KVObject GetObjectSharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) = 0;  // 113
  virtual KVArray GetArraySharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) = 0;    // 114
#define KVNI_DECL(Name, T) virtual std::int32_t Set##Name##SharedVar(KVGroup group, std::uint16_t var, T value) = 0;
  KVNI_SET_TYPES(KVNI_DECL)  // 115-130
#undef KVNI_DECL
  virtual std::int32_t SetObjectSharedVar(KVGroup group, std::uint16_t var, KVObject value) = 0;  // 131
  virtual std::int32_t SetArraySharedVar(KVGroup group, std::uint16_t var, KVArray value) = 0;    // 132
  virtual std::uint16_t FindGlobalVar(const char16_t* name) = 0;       // 133
  virtual std::uint16_t GetGlobalVarType(std::uint16_t var) = 0;       // 134
  virtual KVBool IsGlobalVarNull(std::uint16_t var) = 0;               // 135
  virtual void SetGlobalVarToNull(std::uint16_t var) = 0;              // 136
  virtual KVBool IsGlobalVarArray(std::uint16_t var) = 0;              // 137
  virtual KVBool IsGlobalVarObject(std::uint16_t var) = 0;             // 138
#define KVNI_DECL(Name, T) virtual T Get##Name##GlobalVar(std::uint16_t var, KVBool* isNull) = 0;
  KVNI_GET_TYPES(KVNI_DECL)  // 139-153
#undef KVNI_DECL
  virtual KVObject GetObjectGlobalVar(std::uint16_t var, KVBool* isNull) = 0;  // 154
  virtual KVArray GetArrayGlobalVar(std::uint16_t var, KVBool* isNull) = 0;    // 155
#define KVNI_DECL(Name, T) virtual std::int32_t Set##Name##GlobalVar(std::uint16_t var, T value) = 0;
  KVNI_SET_TYPES(KVNI_DECL)  // 156-171
#undef KVNI_DECL
  virtual std::int32_t SetObjectGlobalVar(std::uint16_t var, KVObject value) = 0;  // 172
  virtual std::int32_t SetArrayGlobalVar(std::uint16_t var, KVArray value) = 0;    // 173
  virtual KVBool IsNativeObject(KVObject object) = 0;  // 174
  virtual void* GetNativeClass(KVClass cls) = 0;       // 175
  virtual KVArray NewBoundedSimpleArray(std::uint16_t type, std::uint16_t dimensions,
                                        const KVArrayBound* bounds) = 0;  // 176
  virtual KVArray NewUnboundedSimpleArray(std::uint16_t type) = 0;         // 177
  virtual KVArray NewBoundedObjectArray(KVClass cls, std::uint16_t dimensions, const KVArrayBound* bounds) = 0;  // 178
  virtual KVArray NewUnboundedObjectArray(KVClass cls) = 0;  // 179
  virtual std::uint32_t GetArrayLength(KVArray array) = 0;   // 180
  virtual KVArrayInfo* GetArrayInfo(KVArray array) = 0;      // 181
  virtual void ReleaseArrayInfo(KVArrayInfo* info) = 0;      // 182
  virtual KVBool IsArrayItemNull(KVArray array, const std::int32_t* index) = 0;        // 183
  virtual void SetArrayItemToNull(KVArray array, const std::int32_t* index) = 0;       // 184
  virtual std::uint16_t GetArrayItemType(KVArray array, const std::int32_t* index) = 0;  // 185
#define KVNI_DECL(Name, T) virtual T Get##Name##ArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) = 0;
  KVNI_GET_TYPES(KVNI_DECL)  // 186-200
#undef KVNI_DECL
  virtual KVObject GetObjectArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) = 0;  // 201
#define KVNI_DECL(Name, T) \
  virtual std::int32_t Set##Name##ArrayItem(KVArray array, const std::int32_t* index, T value) = 0;
  KVNI_SET_TYPES(KVNI_DECL)  // 202-217
#undef KVNI_DECL
  virtual std::int32_t SetObjectArrayItem(KVArray array, const std::int32_t* index, KVObject value) = 0;  // 218
  virtual KVString NewString(const char16_t* text) = 0;                        // 219
  virtual std::int32_t SetString(KVString handle, const char16_t* text) = 0;   // 220
  virtual std::int32_t GetStringLength(KVString handle) = 0;                   // 221
  virtual const char16_t* GetString(KVString handle) = 0;                      // 222
  virtual KVBlob NewBlob(const void* bytes, std::uint32_t count) = 0;          // 223
  virtual std::int32_t SetBlob(KVBlob handle, const void* bytes, std::uint32_t count) = 0;  // 224
  virtual std::uint32_t GetBlobLength(KVBlob handle) = 0;                      // 225
  virtual void* GetBlobData(KVBlob handle) = 0;                                // 226
  virtual SHTime* NewDate() = 0;                                               // 227
  virtual SHTime* NewTime() = 0;                                               // 228
  virtual SHTime* NewDateTime() = 0;                                           // 229
  virtual std::int32_t SetDate(SHTime* record, std::int16_t year, std::int16_t month, std::int16_t day) = 0;  // 230
  virtual std::int32_t SetTime(SHTime* record, std::int16_t hour, std::int16_t minute, double seconds) = 0;   // 231
  virtual std::int32_t SetDateTime(SHTime* record, std::int16_t year, std::int16_t month, std::int16_t day,
                                   std::int16_t hour, std::int16_t minute, double seconds) = 0;  // 232
  virtual std::int32_t CopyDateTime(SHTime* target, const SHTime* source) = 0;                    // 233
  virtual std::int32_t SplitDate(const SHTime* record, std::int16_t* year, std::int16_t* month,
                                 std::int16_t* day) = 0;  // 234
  virtual std::int32_t SplitTime(const SHTime* record, std::int16_t* hour, std::int16_t* minute,
                                 double* seconds) = 0;  // 235
  virtual std::int32_t SplitDateTime(const SHTime* record, std::int16_t* year, std::int16_t* month, std::int16_t* day,
                                     std::int16_t* hour, std::int16_t* minute, double* seconds) = 0;  // 236
  virtual const char16_t* DateToString(const SHTime* record) = 0;        // 237
  virtual std::int32_t ReleaseDateString(const char16_t* text) = 0;      // 238
  virtual const char16_t* TimeToString(const SHTime* record) = 0;        // 239
  virtual std::int32_t ReleaseTimeString(const char16_t* text) = 0;      // 240
  virtual const char16_t* DateTimeToString(const SHTime* record) = 0;    // 241
  virtual std::int32_t ReleaseDateTimeString(const char16_t* text) = 0;  // 242
  virtual SHDEC* NewDecimal() = 0;                                       // 243
  virtual std::int32_t SetDecimal(SHDEC* record, const char16_t* text) = 0;  // 244
  virtual const char16_t* DecimalToString(const SHDEC* record) = 0;      // 245
  virtual std::int32_t ReleaseDecimalString(const char16_t* text) = 0;   // 246
  virtual KVObject NewProxyObject(KVClass cls) = 0;                      // 247
  virtual KVBool SetNativeObject(KVObject proxy, void* nativeObject) = 0;  // 248
  virtual void* GetNativeObject(KVObject object) = 0;                    // 249
  virtual IKV_Value* AcquireValue(IKV_Value* value) = 0;                 // 250
  virtual IKV_Value* AcquireArrayItemValue(KVArray array, const std::int32_t* index) = 0;  // 251
  virtual std::int32_t SetValue(IKV_Value* target, IKV_Value* source) = 0;               // 252
  virtual std::int32_t SetArrayItemValue(KVArray array, const std::int32_t* index, IKV_Value* value) = 0;  // 253
  virtual void ReleaseValue(IKV_Value* value) = 0;                       // 254
  virtual void SetProp(const char16_t* name, void* datum) = 0;           // 255
  virtual void* GetProp(const char16_t* name) = 0;                       // 256
  virtual void RemoveProp(const char16_t* name) = 0;                     // 257
  virtual KVBool ProcessPendingRequest() = 0;                            // 258
  virtual std::int32_t GetEnumItemValue(const char16_t* enumeration, const char16_t* item) = 0;  // 259
  virtual const char16_t* GetEnumItemName(const char16_t* enumeration, std::int32_t value) = 0;  // 260
  virtual IKV_Value* GetFieldValue(KVObject object, std::uint16_t field, KVBool* isNull) = 0;    // 261
  virtual IKV_Value* GetSharedVarValue(KVGroup group, std::uint16_t var, KVBool* isNull) = 0;    // 262
  virtual IKV_Value* GetGlobalVarValue(std::uint16_t var, KVBool* isNull) = 0;                   // 263
  virtual IKV_Value* GetArrayItemValue(KVArray array, const std::int32_t* index, KVBool* isNull) = 0;  // 264
  virtual KVObject CreateResultSetObject(void* resultSet) = 0;           // 265
  virtual void* GetResultSetAccessor(KVObject resultSet) = 0;            // 266
  virtual std::int32_t ReleaseResultSetAccessor(void* accessor) = 0;     // 267
  virtual KVBool IsRestartRequested() = 0;                               // 268
  virtual KVBool HasOpenWindows() = 0;                                   // 269
  virtual void Reserved270(std::int32_t) = 0;                            // 270
  virtual std::int32_t AddByteArgument(KVCallInfo* call, std::uint8_t value, KVBool isNull) = 0;  // 271
  virtual std::uint8_t GetByteField(KVObject object, std::uint16_t field, KVBool* isNull) = 0;    // 272
  virtual std::int32_t SetByteField(KVObject object, std::uint16_t field, std::uint8_t value) = 0;  // 273
  virtual std::uint8_t GetByteSharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) = 0;    // 274
  virtual std::int32_t SetByteSharedVar(KVGroup group, std::uint16_t var, std::uint8_t value) = 0;  // 275
  virtual std::uint8_t GetByteGlobalVar(std::uint16_t var, KVBool* isNull) = 0;                   // 276
  virtual std::int32_t SetByteGlobalVar(std::uint16_t var, std::uint8_t value) = 0;               // 277
  virtual std::uint8_t GetByteArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) = 0;  // 278
  virtual std::int32_t SetByteArrayItem(KVArray array, const std::int32_t* index, std::uint8_t value) = 0;  // 279
  virtual void Reserved280(std::int32_t) = 0;  // 280
  virtual std::int32_t SetByteArrayItemWithInfo(KVArray array, const std::int32_t* index, std::uint8_t value,
                                                const KVArrayInfo* info) = 0;  // 281
  virtual void Reserved282() = 0;
  virtual void Reserved283() = 0;
  virtual void Reserved284() = 0;
  virtual void Reserved285() = 0;
  virtual void Reserved286() = 0;
  virtual void Reserved287() = 0;
  virtual void Reserved288() = 0;
  virtual void Reserved289() = 0;
  virtual void Reserved290() = 0;
  virtual std::uintptr_t GetHandleDatum(const void* handle) = 0;  // 291: the first word (a string handle's text)
  virtual std::int32_t ReleaseString(KVString handle) = 0;        // 292
  virtual std::int32_t ReleaseBlob(KVBlob handle) = 0;            // 293
  virtual std::int32_t ReleaseDate(SHTime* record) = 0;           // 294
  virtual std::int32_t ReleaseTime(SHTime* record) = 0;           // 295
  virtual std::int32_t ReleaseDateTime(SHTime* record) = 0;       // 296

 protected:
  ~IKV_Session() = default;
};

// The process-wide object of hosts.
class IKV_VM {
 public:
  virtual std::int32_t CreateSessionA(const char* application, const char* const* libraries, std::uint16_t count,
                                      IKV_Session** out) = 0;
  virtual std::int32_t RunApplicationA(const char* application, const char* const* libraries, std::uint16_t count,
                                       const char* commandLine, IKV_Session** out) = 0;
  virtual void ReleaseMachine(std::int32_t) = 0;
  virtual std::int32_t CreateSession(const char16_t* application, const char16_t* const* libraries,
                                     std::uint16_t count, IKV_Session** out) = 0;
  virtual std::int32_t RunApplication(const char16_t* application, const char16_t* const* libraries,
                                      std::uint16_t count, const char16_t* commandLine, IKV_Session** out) = 0;

 protected:
  ~IKV_VM() = default;
};

// ---- Extension libraries ----------------------------------------------------------------
// What KVX_CreateNonVisualObject and KVX_CreateVisualObject hand back: the
// native object behind a script object. Invoke runs the method of that id
// (0 success); Destroy ends the object.
class IKV_NativeObject {
 public:
  virtual std::int32_t Invoke(IKV_Session* session, KVObject object, std::uint16_t methodId, KVCallInfo* call) = 0;
  virtual void Destroy() = 0;

 protected:
  ~IKV_NativeObject() = default;
};

// ---- Result sets ------------------------------------------------------------------------
// Rows and columns count from 1. Type codes are the value layer's: 1 integer,
// 2 long, 3 real, 4 double, 5 decimal, 6 string, 7 boolean, 9 unsigned
// integer, 10 unsigned long, 11 blob, 12 date, 13 time, 14 date-time.
//
// One item crosses as SetValue(size, data): integers of types 1 and 9 as
// 16 bits (size 2); types 2, 7 and 10 as 32 bits (4); a real as a float (4);
// a double (8); dates, times and date-times as the records below (8, 12,
// 20); strings and decimals as UTF-16 text, size the character count with
// the terminator (a decimal travels as its text).
class IKV_ValueReceiver {
 public:
  virtual void SetNull() = 0;
  virtual void SetValue(std::int32_t size, const void* data) = 0;

 protected:
  ~IKV_ValueReceiver() = default;
};

struct KVDateRecord {
  std::int16_t year;   // full year
  std::int16_t month;  // 1 to 12
  std::int16_t day;
  std::int16_t unused;
};
struct KVTimeRecord {
  std::int16_t hour;
  std::int16_t minute;
  std::int16_t second;
  std::int16_t unused;
  std::int32_t fraction;  // microseconds
};
struct KVDateTimeRecord {
  KVDateRecord date;
  KVTimeRecord time;
};
static_assert(sizeof(KVDateRecord) == 8 && sizeof(KVTimeRecord) == 12 && sizeof(KVDateTimeRecord) == 20);

namespace kvni {
constexpr std::int32_t kColumnNameSize = 1024;  // characters of a column-name buffer
}  // namespace kvni

// A result set that an extension implements and hands to
// CreateResultSetObject. GetColumnMetaData fills a name buffer of
// kvni::kColumnNameSize characters; GetItem answers 0, or a negative status
// when it cannot deliver the item.
class IKV_NativeResultSet {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual std::int32_t GetRowCount() = 0;
  virtual std::int32_t GetColumnCount() = 0;
  virtual std::int32_t GetColumnMetaData(std::int32_t column, char16_t* name, std::uint16_t* type,
                                         std::int32_t* width) = 0;
  virtual std::int32_t GetItem(std::int32_t row, std::int32_t column, IKV_ValueReceiver* receiver) = 0;

 protected:
  ~IKV_NativeResultSet() = default;
};

// What GetResultSetAccessor hands an extension: a "ResultSet" object's rows.
// GetItemData answers 0 when the item cannot be read (blob items answer 1
// and deliver nothing).
class IKV_ResultSetAccessor {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual std::int32_t GetRowCount() = 0;
  virtual std::int32_t GetColumnCount() = 0;
  virtual std::int32_t GetColumnMetaData(std::int32_t column, char16_t* name, std::uint16_t* type,
                                         std::int32_t* width) = 0;
  virtual KVBool GetItemData(std::int32_t row, std::int32_t column, IKV_ValueReceiver* receiver) = 0;

 protected:
  ~IKV_ResultSetAccessor() = default;
};

// The native object of a visual class (a user object whose window the
// extension makes): after Invoke and Destroy, a slot the runtime does not
// use, the window class name, the creation of the control's window, and the
// event number of a message (0xFFFF: the message raises no event).
class IKV_VisualNativeObject : public IKV_NativeObject {
 public:
  virtual void Reserved3() = 0;
  virtual const char16_t* GetWindowClassName(std::int32_t zero) = 0;
  virtual void* CreateControl(std::uint32_t exStyle, const char16_t* windowName, std::uint32_t style, std::int32_t x,
                              std::int32_t y, std::int32_t width, std::int32_t height, void* parent,
                              void* instance) = 0;
  virtual std::uint16_t GetEventId(void* window, std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam) = 0;

 protected:
  ~IKV_VisualNativeObject() = default;
};

// What KVX_DrawVisualObject receives besides the device context and the
// class name: the place of the picture and what the development tools pass.
struct KVDrawInfo {
  std::int32_t x, y, width, height;
  std::int32_t arg9, arg10;
  std::int32_t flag12, flag13;  // 0 or 1
  std::int32_t arg14, arg11;
};

// The native object behind an object that stands for it (a proxy, made with
// NewProxyObject and given its native object with SetNativeObject): the
// proxy's methods reach InvokeByName with the method's external name (or
// its name), 0 meaning success. GetModule answers the module handle (load
// address) of the extension library that made the object; Destroy ends it
// when the proxy goes.
class IKV_ProxyNativeObject {
 public:
  virtual std::int32_t InvokeByName(IKV_Session* session, KVObject proxy, const char16_t* method,
                                    KVCallInfo* call) = 0;
  virtual void* GetModule() = 0;
  virtual void Destroy() = 0;

 protected:
  ~IKV_ProxyNativeObject() = default;
};

// Notification codes of KVX_Notify.
namespace kvni {
constexpr std::int32_t kSessionAttached = 1;
constexpr std::int32_t kSessionDetached = 2;
}  // namespace kvni

// The entry points an extension library exports (each may be absent). The
// version word's high half is non-zero for a library whose texts are UTF-16.
extern "C" {
using KVX_GetDescriptionFn = const void* (*)();
using KVX_GetVersionFn = std::uint32_t (*)();
using KVX_CreateObjectFn = std::int32_t (*)(IKV_Session* session, KVObject object, const char16_t* className,
                                            IKV_NativeObject** out);
using KVX_InvokeGlobalFunctionFn = std::int32_t (*)(IKV_Session* session, const char16_t* name, KVCallInfo* call);
using KVX_DrawVisualObjectFn = std::int32_t (*)(void* deviceContext, const char16_t* className, void* drawing);
using KVX_NotifyFn = void (*)(IKV_Session* session, std::int32_t code);
}
