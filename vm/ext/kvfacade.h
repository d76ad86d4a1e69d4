/*
 * Gives callers the IKV_Session table with 8-bit text by translating around one CKV_Session.
 * Forwarded operations go through forward, which turns each text argument into a temporary UTF-16
 * block, calls the session operation of the same name and returns its result untouched. Operations
 * that answer a text are defined out of line: they copy the session's answer to 8 bits through
 * kept or handed, which differ in who owns the copy. session_for picks the session or the facade
 * for a caller, and facade_of makes the facade once per context and stores it there. The facade's
 * only state is the session pointer.
 */
#pragma once
// The 8-bit form of the extension session: what extension libraries that
// work with 8-bit text, and hosts that make sessions through the 8-bit
// operations, receive in place of the session. Its table is the session's,
// slot for slot; the places that carry text carry 8-bit text in the
// locale's code set (passed where the UTF-16 form passes its pointers). It
// converts the texts and hands every call to the session of its context.
// Texts it hands out are 8-bit copies: those of class, field and enumeration
// item names and of string handles stay valid until Reserved280 frees them
// or the session ends; those of dates, times and decimals belong to the
// caller, who frees them through the matching release operation.
#include <cstdint>
#include <vector>

#include "vm/ext/kvsession.h"

namespace kvvm::ext {

// The overriding operations get their table places from IKV_Session, so their order in this class
// has no effect on the binary contract, and override makes a changed signature fail to compile.
// The class adds no virtual operation of its own. An operation added to the interface needs a body
// here too, or facade_of could no longer create the object.
class CKV_SessionFacade final : public IKV_Session {
 public:
  explicit CKV_SessionFacade(CKV_Session* session) : s_(session) {}
  CKV_Session* session() const { return s_; }

  // The call goes to the session; this class neither deletes the facade nor clears the context's
  // pointer to it. Returning the result of forward is valid in a void operation because forward
  // then returns void as well, so one pattern serves both kinds.
  void Release() override { return forward(&CKV_Session::Release); }
  KVClass GetClass(KVObject object) override { return forward(&CKV_Session::GetClass, object); }
  KVGroup GetSystemGroup() override { return forward(&CKV_Session::GetSystemGroup); }
  // Both name and signature reach pass as const char16_t* and each gets its own UTF-16 block; cls,
  // event and publicOnly go through unchanged. A null text stays null.
  std::uint16_t FindMethod(KVClass cls, const char16_t* name, KVBool event, const char16_t* signature, KVBool publicOnly) override { return forward(&CKV_Session::FindMethod, cls, name, event, signature, publicOnly); }
  std::uint16_t FindMatchingMethod(KVClass cls, const char16_t* name, KVBool event, const char16_t* argumentTypes) override { return forward(&CKV_Session::FindMatchingMethod, cls, name, event, argumentTypes); }
  std::uint16_t FindSystemEvent(KVClass cls, const char16_t* tokenName) override { return forward(&CKV_Session::FindSystemEvent, cls, tokenName); }
  // The call description is the caller's own record and passes by address, so whatever the session
  // writes into it reaches the caller without conversion. Value objects in it are called directly,
  // not through this class.
  std::int32_t InitCall(KVClass cls, std::uint16_t methodId, KVCallInfo* call) override { return forward(&CKV_Session::InitCall, cls, methodId, call); }
  void FreeCall(KVCallInfo* call) override { return forward(&CKV_Session::FreeCall, call); }
  void AddLocalReference(KVObject object) override { return forward(&CKV_Session::AddLocalReference, object); }
  void RemoveLocalReference(KVObject object) override { return forward(&CKV_Session::RemoveLocalReference, object); }
  void AddGlobalReference(KVObject object) override { return forward(&CKV_Session::AddGlobalReference, object); }
  void RemoveGlobalReference(KVObject object) override { return forward(&CKV_Session::RemoveGlobalReference, object); }
  std::int32_t PushLocalFrame() override { return forward(&CKV_Session::PushLocalFrame); }
  void PopLocalFrame() override { return forward(&CKV_Session::PopLocalFrame); }
// Expands to one operation per entry of KVNI_SET_TYPES, 16 in all, for places 14 to 29. The
// entry's type decides the conversion: Text is const char16_t* and is converted, while String is a
// void* handle and Char a single char16_t, and both pass unchanged.
#define KVNI_DECL(Name, T) std::int32_t Add##Name##Argument(KVCallInfo* call, T value, KVBool isNull) override { return forward(&CKV_Session::Add##Name##Argument, call, value, isNull); }
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t AddObjectArgument(KVCallInfo* call, KVObject value, KVBool isNull) override { return forward(&CKV_Session::AddObjectArgument, call, value, isNull); }
  std::int32_t AddArrayArgument(KVCallInfo* call, KVArray value, KVBool isNull) override { return forward(&CKV_Session::AddArrayArgument, call, value, isNull); }
  std::int32_t InvokeClassFunction(KVClass cls, std::uint16_t methodId, KVCallInfo* call) override { return forward(&CKV_Session::InvokeClassFunction, cls, methodId, call); }
  std::int32_t InvokeObjectFunction(KVObject object, std::uint16_t methodId, KVCallInfo* call) override { return forward(&CKV_Session::InvokeObjectFunction, object, methodId, call); }
  std::int32_t TriggerEvent(KVObject object, std::uint16_t methodId, KVCallInfo* call) override { return forward(&CKV_Session::TriggerEvent, object, methodId, call); }
  KVBool IsExceptionPending() override { return forward(&CKV_Session::IsExceptionPending); }
  KVObject GetPendingException() override { return forward(&CKV_Session::GetPendingException); }
  void ClearPendingException() override { return forward(&CKV_Session::ClearPendingException); }
  void SetPendingException(KVObject exception) override { return forward(&CKV_Session::SetPendingException, exception); }
  KVGroup GetCurrentGroup() override { return forward(&CKV_Session::GetCurrentGroup); }
  // Only the name is converted. The group that comes back is the session's own pointer and no
  // wrapper, so it means the same in both text forms, as do classes, objects and arrays.
  KVGroup FindGroup(const char16_t* name, std::uint16_t kind) override { return forward(&CKV_Session::FindGroup, name, kind); }
  KVClass FindClass(KVGroup group, const char16_t* name) override { return forward(&CKV_Session::FindClass, group, name); }
  KVClass GetClassByHandle(KVGroup group, std::uint16_t classWord) override { return forward(&CKV_Session::GetClassByHandle, group, classWord); }
  // Not forwarded like its neighbours because the result is a text: forward converts arguments
  // only and would give an 8-bit caller the UTF-16 pointer.
  const char16_t* GetClassName(KVClass cls) override;
  KVClass GetAncestorClass(KVClass cls) override { return forward(&CKV_Session::GetAncestorClass, cls); }
  KVClass GetSystemClass(KVClass cls) override { return forward(&CKV_Session::GetSystemClass, cls); }
  KVBool IsAutoInstantiate(KVClass cls) override { return forward(&CKV_Session::IsAutoInstantiate, cls); }
  KVObject NewObject(KVClass cls) override { return forward(&CKV_Session::NewObject, cls); }
  // The session's number, or 0xFFFF for a lookup that finds nothing, comes back as it is, so a
  // field number got through the facade also fits the session itself.
  std::uint16_t FindField(KVClass cls, const char16_t* name) override { return forward(&CKV_Session::FindField, cls, name); }
  std::uint16_t GetFieldType(KVClass cls, std::uint16_t field) override { return forward(&CKV_Session::GetFieldType, cls, field); }
  std::uint32_t GetClassFieldCount(KVClass cls) override { return forward(&CKV_Session::GetClassFieldCount, cls); }
  const char16_t* GetFieldName(KVClass cls, std::uint16_t field) override;
  KVBool IsFieldNull(KVObject object, std::uint16_t field) override { return forward(&CKV_Session::IsFieldNull, object, field); }
  void SetFieldToNull(KVObject object, std::uint16_t field) override { return forward(&CKV_Session::SetFieldToNull, object, field); }
  KVBool IsFieldArray(KVClass cls, std::uint16_t field) override { return forward(&CKV_Session::IsFieldArray, cls, field); }
  KVBool IsFieldObject(KVClass cls, std::uint16_t field) override { return forward(&CKV_Session::IsFieldObject, cls, field); }
  std::int32_t UpdateField(KVObject object, std::uint16_t field) override { return forward(&CKV_Session::UpdateField, object, field); }
// Expands over KVNI_GET_TYPES, 15 entries for places 57 to 71; the setters have one more because
// Text exists only for writing. A string is read as a handle, whose text then comes from
// GetString. KVNI_DECL is undefined after each family because the next one gives it other
// parameters.
#define KVNI_DECL(Name, T) T Get##Name##Field(KVObject object, std::uint16_t field, KVBool* isNull) override { return forward(&CKV_Session::Get##Name##Field, object, field, isNull); }
  KVNI_GET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  KVObject GetObjectField(KVObject object, std::uint16_t field, KVBool* isNull) override { return forward(&CKV_Session::GetObjectField, object, field, isNull); }
  KVArray GetArrayField(KVObject object, std::uint16_t field, KVBool* isNull) override { return forward(&CKV_Session::GetArrayField, object, field, isNull); }
// SetTextField comes from this list and takes 8-bit text, whose UTF-16 block is freed once the
// session operation has returned; SetStringField takes a handle and converts nothing.
#define KVNI_DECL(Name, T) std::int32_t Set##Name##Field(KVObject object, std::uint16_t field, T value) override { return forward(&CKV_Session::Set##Name##Field, object, field, value); }
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t SetObjectField(KVObject object, std::uint16_t field, KVObject value) override { return forward(&CKV_Session::SetObjectField, object, field, value); }
  std::int32_t SetArrayField(KVObject object, std::uint16_t field, KVArray value) override { return forward(&CKV_Session::SetArrayField, object, field, value); }
  // The name is converted here once; later accesses take the returned 16-bit number with its
  // group, so the getters need no text at all.
  std::uint16_t FindSharedVar(KVGroup group, const char16_t* name) override { return forward(&CKV_Session::FindSharedVar, group, name); }
  std::uint16_t GetSharedVarType(KVGroup group, std::uint16_t var) override { return forward(&CKV_Session::GetSharedVarType, group, var); }
  KVBool IsSharedVarNull(KVGroup group, std::uint16_t var) override { return forward(&CKV_Session::IsSharedVarNull, group, var); }
  void SetSharedVarToNull(KVGroup group, std::uint16_t var) override { return forward(&CKV_Session::SetSharedVarToNull, group, var); }
  KVBool IsSharedVarArray(KVGroup group, std::uint16_t var) override { return forward(&CKV_Session::IsSharedVarArray, group, var); }
  KVBool IsSharedVarObject(KVGroup group, std::uint16_t var) override { return forward(&CKV_Session::IsSharedVarObject, group, var); }
#define KVNI_DECL(Name, T) T Get##Name##SharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::Get##Name##SharedVar, group, var, isNull); }
  KVNI_GET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  KVObject GetObjectSharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::GetObjectSharedVar, group, var, isNull); }
  KVArray GetArraySharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::GetArraySharedVar, group, var, isNull); }
#define KVNI_DECL(Name, T) std::int32_t Set##Name##SharedVar(KVGroup group, std::uint16_t var, T value) override { return forward(&CKV_Session::Set##Name##SharedVar, group, var, value); }
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t SetObjectSharedVar(KVGroup group, std::uint16_t var, KVObject value) override { return forward(&CKV_Session::SetObjectSharedVar, group, var, value); }
  std::int32_t SetArraySharedVar(KVGroup group, std::uint16_t var, KVArray value) override { return forward(&CKV_Session::SetArraySharedVar, group, var, value); }
  std::uint16_t FindGlobalVar(const char16_t* name) override { return forward(&CKV_Session::FindGlobalVar, name); }
  std::uint16_t GetGlobalVarType(std::uint16_t var) override { return forward(&CKV_Session::GetGlobalVarType, var); }
  KVBool IsGlobalVarNull(std::uint16_t var) override { return forward(&CKV_Session::IsGlobalVarNull, var); }
  void SetGlobalVarToNull(std::uint16_t var) override { return forward(&CKV_Session::SetGlobalVarToNull, var); }
  KVBool IsGlobalVarArray(std::uint16_t var) override { return forward(&CKV_Session::IsGlobalVarArray, var); }
  KVBool IsGlobalVarObject(std::uint16_t var) override { return forward(&CKV_Session::IsGlobalVarObject, var); }
#define KVNI_DECL(Name, T) T Get##Name##GlobalVar(std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::Get##Name##GlobalVar, var, isNull); }
  KVNI_GET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  KVObject GetObjectGlobalVar(std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::GetObjectGlobalVar, var, isNull); }
  KVArray GetArrayGlobalVar(std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::GetArrayGlobalVar, var, isNull); }
#define KVNI_DECL(Name, T) std::int32_t Set##Name##GlobalVar(std::uint16_t var, T value) override { return forward(&CKV_Session::Set##Name##GlobalVar, var, value); }
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t SetObjectGlobalVar(std::uint16_t var, KVObject value) override { return forward(&CKV_Session::SetObjectGlobalVar, var, value); }
  std::int32_t SetArrayGlobalVar(std::uint16_t var, KVArray value) override { return forward(&CKV_Session::SetArrayGlobalVar, var, value); }
  KVBool IsNativeObject(KVObject object) override { return forward(&CKV_Session::IsNativeObject, object); }
  void* GetNativeClass(KVClass cls) override { return forward(&CKV_Session::GetNativeClass, cls); }
  // The caller's bounds pass by address, each entry holding the upper bound before the lower: a
  // dimension that runs from 1 to 10 is {10, 1}, and there is one entry per dimension.
  KVArray NewBoundedSimpleArray(std::uint16_t type, std::uint16_t dimensions, const KVArrayBound* bounds) override { return forward(&CKV_Session::NewBoundedSimpleArray, type, dimensions, bounds); }
  KVArray NewUnboundedSimpleArray(std::uint16_t type) override { return forward(&CKV_Session::NewUnboundedSimpleArray, type); }
  KVArray NewBoundedObjectArray(KVClass cls, std::uint16_t dimensions, const KVArrayBound* bounds) override { return forward(&CKV_Session::NewBoundedObjectArray, cls, dimensions, bounds); }
  KVArray NewUnboundedObjectArray(KVClass cls) override { return forward(&CKV_Session::NewUnboundedObjectArray, cls); }
  std::uint32_t GetArrayLength(KVArray array) override { return forward(&CKV_Session::GetArrayLength, array); }
  // The info record comes from the session and goes back to it through ReleaseArrayInfo; the
  // facade makes no copy, so both see the same pointer.
  KVArrayInfo* GetArrayInfo(KVArray array) override { return forward(&CKV_Session::GetArrayInfo, array); }
  void ReleaseArrayInfo(KVArrayInfo* info) override { return forward(&CKV_Session::ReleaseArrayInfo, info); }
  KVBool IsArrayItemNull(KVArray array, const std::int32_t* index) override { return forward(&CKV_Session::IsArrayItemNull, array, index); }
  void SetArrayItemToNull(KVArray array, const std::int32_t* index) override { return forward(&CKV_Session::SetArrayItemToNull, array, index); }
  std::uint16_t GetArrayItemType(KVArray array, const std::int32_t* index) override { return forward(&CKV_Session::GetArrayItemType, array, index); }
// The index is a const std::int32_t*, which the template form of pass takes, so the caller's
// numbers are used in place without a copy by this class.
#define KVNI_DECL(Name, T) T Get##Name##ArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) override { return forward(&CKV_Session::Get##Name##ArrayItem, array, index, isNull); }
  KVNI_GET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  KVObject GetObjectArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) override { return forward(&CKV_Session::GetObjectArrayItem, array, index, isNull); }
#define KVNI_DECL(Name, T) std::int32_t Set##Name##ArrayItem(KVArray array, const std::int32_t* index, T value) override { return forward(&CKV_Session::Set##Name##ArrayItem, array, index, value); }
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t SetObjectArrayItem(KVArray array, const std::int32_t* index, KVObject value) override { return forward(&CKV_Session::SetObjectArrayItem, array, index, value); }
  // The UTF-16 block lives only until this call returns, so a session operation that stores a text
  // has to copy it and not keep the pointer.
  KVString NewString(const char16_t* text) override { return forward(&CKV_Session::NewString, text); }
  std::int32_t SetString(KVString handle, const char16_t* text) override { return forward(&CKV_Session::SetString, handle, text); }
  std::int32_t GetStringLength(KVString handle) override { return forward(&CKV_Session::GetStringLength, handle); }
  // Each call makes a new 8-bit copy, even for the same handle, and gives it to the session; two
  // calls must not be expected to answer the same pointer.
  const char16_t* GetString(KVString handle) override;
  // The bytes are a const void* and pass as raw data with their count. A zero byte among them ends
  // nothing, unlike in a text argument, whose length pass finds with strlen.
  KVBlob NewBlob(const void* bytes, std::uint32_t count) override { return forward(&CKV_Session::NewBlob, bytes, count); }
  std::int32_t SetBlob(KVBlob handle, const void* bytes, std::uint32_t count) override { return forward(&CKV_Session::SetBlob, handle, bytes, count); }
  std::uint32_t GetBlobLength(KVBlob handle) override { return forward(&CKV_Session::GetBlobLength, handle); }
  void* GetBlobData(KVBlob handle) override { return forward(&CKV_Session::GetBlobData, handle); }
  SHTime* NewDate() override { return forward(&CKV_Session::NewDate); }
  SHTime* NewTime() override { return forward(&CKV_Session::NewTime); }
  SHTime* NewDateTime() override { return forward(&CKV_Session::NewDateTime); }
  std::int32_t SetDate(SHTime* record, std::int16_t year, std::int16_t month, std::int16_t day) override { return forward(&CKV_Session::SetDate, record, year, month, day); }
  std::int32_t SetTime(SHTime* record, std::int16_t hour, std::int16_t minute, double seconds) override { return forward(&CKV_Session::SetTime, record, hour, minute, seconds); }
  std::int32_t SetDateTime(SHTime* record, std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour, std::int16_t minute, double seconds) override { return forward(&CKV_Session::SetDateTime, record, year, month, day, hour, minute, seconds); }
  std::int32_t CopyDateTime(SHTime* target, const SHTime* source) override { return forward(&CKV_Session::CopyDateTime, target, source); }
  std::int32_t SplitDate(const SHTime* record, std::int16_t* year, std::int16_t* month, std::int16_t* day) override { return forward(&CKV_Session::SplitDate, record, year, month, day); }
  std::int32_t SplitTime(const SHTime* record, std::int16_t* hour, std::int16_t* minute, double* seconds) override { return forward(&CKV_Session::SplitTime, record, hour, minute, seconds); }
  std::int32_t SplitDateTime(const SHTime* record, std::int16_t* year, std::int16_t* month, std::int16_t* day, std::int16_t* hour, std::int16_t* minute, double* seconds) override { return forward(&CKV_Session::SplitDateTime, record, year, month, day, hour, minute, seconds); }
  const char16_t* DateToString(const SHTime* record) override;
  std::int32_t ReleaseDateString(const char16_t* text) override { return forward(&CKV_Session::ReleaseDateString, text); }
  const char16_t* TimeToString(const SHTime* record) override;
  std::int32_t ReleaseTimeString(const char16_t* text) override { return forward(&CKV_Session::ReleaseTimeString, text); }
  const char16_t* DateTimeToString(const SHTime* record) override;
  std::int32_t ReleaseDateTimeString(const char16_t* text) override { return forward(&CKV_Session::ReleaseDateTimeString, text); }
  SHDEC* NewDecimal() override { return forward(&CKV_Session::NewDecimal); }
  // The digits arrive as 8-bit text and are converted like any other text argument; the SHDEC
  // record passes by address and is left to the session.
  std::int32_t SetDecimal(SHDEC* record, const char16_t* text) override { return forward(&CKV_Session::SetDecimal, record, text); }
  const char16_t* DecimalToString(const SHDEC* record) override;
  std::int32_t ReleaseDecimalString(const char16_t* text) override { return forward(&CKV_Session::ReleaseDecimalString, text); }
  KVObject NewProxyObject(KVClass cls) override { return forward(&CKV_Session::NewProxyObject, cls); }
  KVBool SetNativeObject(KVObject proxy, void* nativeObject) override { return forward(&CKV_Session::SetNativeObject, proxy, nativeObject); }
  void* GetNativeObject(KVObject object) override { return forward(&CKV_Session::GetNativeObject, object); }
  // The value interface is not wrapped: the caller gets the pointer that the session answers, so
  // later calls on it, setText among them, do not pass through forward.
  IKV_Value* AcquireValue(IKV_Value* value) override { return forward(&CKV_Session::AcquireValue, value); }
  IKV_Value* AcquireArrayItemValue(KVArray array, const std::int32_t* index) override { return forward(&CKV_Session::AcquireArrayItemValue, array, index); }
  std::int32_t SetValue(IKV_Value* target, IKV_Value* source) override { return forward(&CKV_Session::SetValue, target, source); }
  std::int32_t SetArrayItemValue(KVArray array, const std::int32_t* index, IKV_Value* value) override { return forward(&CKV_Session::SetArrayItemValue, array, index, value); }
  void ReleaseValue(IKV_Value* value) override { return forward(&CKV_Session::ReleaseValue, value); }
  // The datum is a void* and passes as a bare address, even if it points to text. Names are turned
  // into UTF-16 here, in GetProp and in RemoveProp alike, so all three present the same form of a
  // name to the session.
  void SetProp(const char16_t* name, void* datum) override { return forward(&CKV_Session::SetProp, name, datum); }
  void* GetProp(const char16_t* name) override { return forward(&CKV_Session::GetProp, name); }
  void RemoveProp(const char16_t* name) override { return forward(&CKV_Session::RemoveProp, name); }
  KVBool ProcessPendingRequest() override { return forward(&CKV_Session::ProcessPendingRequest); }
  std::int32_t GetEnumItemValue(const char16_t* enumeration, const char16_t* item) override { return forward(&CKV_Session::GetEnumItemValue, enumeration, item); }
  const char16_t* GetEnumItemName(const char16_t* enumeration, std::int32_t value) override;
  IKV_Value* GetFieldValue(KVObject object, std::uint16_t field, KVBool* isNull) override { return forward(&CKV_Session::GetFieldValue, object, field, isNull); }
  IKV_Value* GetSharedVarValue(KVGroup group, std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::GetSharedVarValue, group, var, isNull); }
  IKV_Value* GetGlobalVarValue(std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::GetGlobalVarValue, var, isNull); }
  IKV_Value* GetArrayItemValue(KVArray array, const std::int32_t* index, KVBool* isNull) override { return forward(&CKV_Session::GetArrayItemValue, array, index, isNull); }
  // The result set passes as a bare pointer; calls that the session makes on it, such as those for
  // column names, do not go through this class.
  KVObject CreateResultSetObject(void* resultSet) override { return forward(&CKV_Session::CreateResultSetObject, resultSet); }
  void* GetResultSetAccessor(KVObject resultSet) override { return forward(&CKV_Session::GetResultSetAccessor, resultSet); }
  std::int32_t ReleaseResultSetAccessor(void* accessor) override { return forward(&CKV_Session::ReleaseResultSetAccessor, accessor); }
  KVBool IsRestartRequested() override { return forward(&CKV_Session::IsRestartRequested); }
  KVBool HasOpenWindows() override { return forward(&CKV_Session::HasOpenWindows); }
  // Does nothing but must be present: the base declares it pure virtual, and a class without it
  // could not be created.
  void Reserved270(std::int32_t) override {}
  std::int32_t AddByteArgument(KVCallInfo* call, std::uint8_t value, KVBool isNull) override { return forward(&CKV_Session::AddByteArgument, call, value, isNull); }
  std::uint8_t GetByteField(KVObject object, std::uint16_t field, KVBool* isNull) override { return forward(&CKV_Session::GetByteField, object, field, isNull); }
  std::int32_t SetByteField(KVObject object, std::uint16_t field, std::uint8_t value) override { return forward(&CKV_Session::SetByteField, object, field, value); }
  std::uint8_t GetByteSharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::GetByteSharedVar, group, var, isNull); }
  std::int32_t SetByteSharedVar(KVGroup group, std::uint16_t var, std::uint8_t value) override { return forward(&CKV_Session::SetByteSharedVar, group, var, value); }
  std::uint8_t GetByteGlobalVar(std::uint16_t var, KVBool* isNull) override { return forward(&CKV_Session::GetByteGlobalVar, var, isNull); }
  std::int32_t SetByteGlobalVar(std::uint16_t var, std::uint8_t value) override { return forward(&CKV_Session::SetByteGlobalVar, var, value); }
  std::uint8_t GetByteArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) override { return forward(&CKV_Session::GetByteArrayItem, array, index, isNull); }
  std::int32_t SetByteArrayItem(KVArray array, const std::int32_t* index, std::uint8_t value) override { return forward(&CKV_Session::SetByteArrayItem, array, index, value); }
  void Reserved280(std::int32_t text) override;
  // The info argument is not looked at, so it may be null and has no influence on the result,
  // which is that of SetByteArrayItem.
  std::int32_t SetByteArrayItemWithInfo(KVArray array, const std::int32_t* index, std::uint8_t value, const KVArrayInfo* info) override;
  // Nine empty operations fill places 282 to 290, ahead of GetHandleDatum at 291. A call that
  // lands on one of them returns without touching the session.
  void Reserved282() override {}
  void Reserved283() override {}
  void Reserved284() override {}
  void Reserved285() override {}
  void Reserved286() override {}
  void Reserved287() override {}
  void Reserved288() override {}
  void Reserved289() override {}
  void Reserved290() override {}
  // The word is returned as an integer without conversion, whatever it refers to; the 8-bit text
  // of a string handle comes from GetString.
  std::uintptr_t GetHandleDatum(const void* handle) override { return forward(&CKV_Session::GetHandleDatum, handle); }
  std::int32_t ReleaseString(KVString handle) override { return forward(&CKV_Session::ReleaseString, handle); }
  std::int32_t ReleaseBlob(KVBlob handle) override { return forward(&CKV_Session::ReleaseBlob, handle); }
  std::int32_t ReleaseDate(SHTime* record) override { return forward(&CKV_Session::ReleaseDate, record); }
  std::int32_t ReleaseTime(SHTime* record) override { return forward(&CKV_Session::ReleaseTime, record); }
  std::int32_t ReleaseDateTime(SHTime* record) override { return forward(&CKV_Session::ReleaseDateTime, record); }

 private:
  // The UTF-16 forms of the 8-bit texts of one call, freed when it returns.
  class Texts {
   public:
    explicit Texts(ob_this* context) : context_(context) {}
    ~Texts();
    // Copying is forbidden because both copies would list the same blocks and free them twice.
    Texts(const Texts&) = delete;
    Texts& operator=(const Texts&) = delete;
    // Returns anything that is not a text as it came. For a const char16_t* both overloads match
    // equally and the non-template one wins; a char16_t* without const would land here and go
    // through unconverted, so a text parameter has to keep its const.
    template <typename T>
    T pass(T value) {
      return value;
    }
    // Despite its type, narrow points to zero-terminated 8-bit text. Null gives null, and so does
    // a failed allocation, so the session can receive null for a text that was not null.
    const char16_t* pass(const char16_t* narrow);

   private:
    // Blocks are allocated from this context's storage and returned to the same one, so the
    // pointer must not change during the object's life.
    ob_this* context_;
    // Only successful allocations are entered, so the destructor needs no null test.
    std::vector<char16_t*> made_;
  };
  // P and A are separate packs: P comes from the session operation and A from the values passed,
  // so an argument may convert implicitly to the parameter's type. Results, void included, are
  // returned without conversion, so an operation that answers a text must use kept or handed
  // instead of coming through here.
  template <typename R, typename... P, typename... A>
  R forward(R (CKV_Session::*op)(P...), A... args) {
    // Local to the call, so a nested call through the facade has its own list and cannot free the
    // texts of the outer one.
    Texts texts(s_->context());
    // The expansion calls pass once per argument, in an order the language leaves open; that does
    // not matter because each text gets its own block. The return value is built before texts is
    // destroyed, so a number or handle survives, while a result that pointed into a converted
    // argument would not.
    return (s_->*op)(texts.pass(args)...);
  }
  // An 8-bit copy of a UTF-16 result, kept by the session or handed over.
  const char16_t* kept(const char16_t* wide);
  // Consumes its argument: the UTF-16 text is freed in the context's storage, so only a text
  // allocated there for the caller may be given to it. kept leaves its argument alone and suits
  // names and handle texts that stay with the session. Exchanging the two would free a text still
  // in use or leave one unfreed.
  const char16_t* handed(const char16_t* wide);

  // Not owned, and used without a null test in each forwarded call, so it must be valid as long as
  // the facade is called; facade_of creates no facade without a session.
  CKV_Session* s_;
};

// The 8-bit form of a context's session, made on first use (the session
// too); handing it out makes the session's text 8-bit.
CKV_SessionFacade* facade_of(ob_this* context);
// The session or its 8-bit form, as an extension of that text mode takes it.
IKV_Session* session_for(CKV_Session* session, bool wide);
// An 8-bit copy of a UTF-16 text on the heap (KvHeap_free it), or null.
char* narrow_copy(const char16_t* text);

}  // namespace kvvm::ext
