#pragma once
// CKV_Session: the extension session of one session context, the object
// behind IKV_Session. The context keeps it (nativeExtSession) from its first
// use to the end of the context's runtime (kvext_end_session).
#include <cstdint>
#include <string>
#include <vector>

#include "vm/ext/kvni.h"
#include "vm/ext/kvsession_impl.h"
#include "vm/objmgr/objapi.h"

namespace kvvm::ext {

class CKV_Session final : public IKV_Session {
 public:
  explicit CKV_Session(ob_this* context);
  ~CKV_Session();
  CKV_Session(const CKV_Session&) = delete;
  CKV_Session& operator=(const CKV_Session&) = delete;

  void Release() override;
  KVClass GetClass(KVObject object) override;
  KVGroup GetSystemGroup() override;
  std::uint16_t FindMethod(KVClass cls, const char16_t* name, KVBool event, const char16_t* signature,
                           KVBool publicOnly) override;
  std::uint16_t FindMatchingMethod(KVClass cls, const char16_t* name, KVBool event,
                                   const char16_t* argumentTypes) override;
  std::uint16_t FindSystemEvent(KVClass cls, const char16_t* tokenName) override;
  std::int32_t InitCall(KVClass cls, std::uint16_t methodId, KVCallInfo* call) override;
  void FreeCall(KVCallInfo* call) override;
  void AddLocalReference(KVObject object) override;
  void RemoveLocalReference(KVObject object) override;
  void AddGlobalReference(KVObject object) override;
  void RemoveGlobalReference(KVObject object) override;
  std::int32_t PushLocalFrame() override;
  void PopLocalFrame() override;
#define KVNI_DECL(Name, T) std::int32_t Add##Name##Argument(KVCallInfo* call, T value, KVBool isNull) override;
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t AddObjectArgument(KVCallInfo* call, KVObject value, KVBool isNull) override;
  std::int32_t AddArrayArgument(KVCallInfo* call, KVArray value, KVBool isNull) override;
  std::int32_t InvokeClassFunction(KVClass cls, std::uint16_t methodId, KVCallInfo* call) override;
  std::int32_t InvokeObjectFunction(KVObject object, std::uint16_t methodId, KVCallInfo* call) override;
  std::int32_t TriggerEvent(KVObject object, std::uint16_t methodId, KVCallInfo* call) override;
  KVBool IsExceptionPending() override;
  KVObject GetPendingException() override;
  void ClearPendingException() override;
  void SetPendingException(KVObject exception) override;
  KVGroup GetCurrentGroup() override;
  KVGroup FindGroup(const char16_t* name, std::uint16_t kind) override;
  KVClass FindClass(KVGroup group, const char16_t* name) override;
  KVClass GetClassByHandle(KVGroup group, std::uint16_t classWord) override;
  const char16_t* GetClassName(KVClass cls) override;
  KVClass GetAncestorClass(KVClass cls) override;
  KVClass GetSystemClass(KVClass cls) override;
  KVBool IsAutoInstantiate(KVClass cls) override;
  KVObject NewObject(KVClass cls) override;
  std::uint16_t FindField(KVClass cls, const char16_t* name) override;
  std::uint16_t GetFieldType(KVClass cls, std::uint16_t field) override;
  std::uint32_t GetClassFieldCount(KVClass cls) override;
  const char16_t* GetFieldName(KVClass cls, std::uint16_t field) override;
  KVBool IsFieldNull(KVObject object, std::uint16_t field) override;
  void SetFieldToNull(KVObject object, std::uint16_t field) override;
  KVBool IsFieldArray(KVClass cls, std::uint16_t field) override;
  KVBool IsFieldObject(KVClass cls, std::uint16_t field) override;
  std::int32_t UpdateField(KVObject object, std::uint16_t field) override;
#define KVNI_DECL(Name, T) T Get##Name##Field(KVObject object, std::uint16_t field, KVBool* isNull) override;
  KVNI_GET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  KVObject GetObjectField(KVObject object, std::uint16_t field, KVBool* isNull) override;
  KVArray GetArrayField(KVObject object, std::uint16_t field, KVBool* isNull) override;
#define KVNI_DECL(Name, T) std::int32_t Set##Name##Field(KVObject object, std::uint16_t field, T value) override;
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t SetObjectField(KVObject object, std::uint16_t field, KVObject value) override;
  std::int32_t SetArrayField(KVObject object, std::uint16_t field, KVArray value) override;
  std::uint16_t FindSharedVar(KVGroup group, const char16_t* name) override;
  std::uint16_t GetSharedVarType(KVGroup group, std::uint16_t var) override;
  KVBool IsSharedVarNull(KVGroup group, std::uint16_t var) override;
  void SetSharedVarToNull(KVGroup group, std::uint16_t var) override;
  KVBool IsSharedVarArray(KVGroup group, std::uint16_t var) override;
  KVBool IsSharedVarObject(KVGroup group, std::uint16_t var) override;
#define KVNI_DECL(Name, T) T Get##Name##SharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) override;
  KVNI_GET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  KVObject GetObjectSharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) override;
  KVArray GetArraySharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) override;
#define KVNI_DECL(Name, T) std::int32_t Set##Name##SharedVar(KVGroup group, std::uint16_t var, T value) override;
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t SetObjectSharedVar(KVGroup group, std::uint16_t var, KVObject value) override;
  std::int32_t SetArraySharedVar(KVGroup group, std::uint16_t var, KVArray value) override;
  std::uint16_t FindGlobalVar(const char16_t* name) override;
  std::uint16_t GetGlobalVarType(std::uint16_t var) override;
  KVBool IsGlobalVarNull(std::uint16_t var) override;
  void SetGlobalVarToNull(std::uint16_t var) override;
  KVBool IsGlobalVarArray(std::uint16_t var) override;
  KVBool IsGlobalVarObject(std::uint16_t var) override;
#define KVNI_DECL(Name, T) T Get##Name##GlobalVar(std::uint16_t var, KVBool* isNull) override;
  KVNI_GET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  KVObject GetObjectGlobalVar(std::uint16_t var, KVBool* isNull) override;
  KVArray GetArrayGlobalVar(std::uint16_t var, KVBool* isNull) override;
#define KVNI_DECL(Name, T) std::int32_t Set##Name##GlobalVar(std::uint16_t var, T value) override;
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t SetObjectGlobalVar(std::uint16_t var, KVObject value) override;
  std::int32_t SetArrayGlobalVar(std::uint16_t var, KVArray value) override;
  KVBool IsNativeObject(KVObject object) override;
  void* GetNativeClass(KVClass cls) override;
  KVArray NewBoundedSimpleArray(std::uint16_t type, std::uint16_t dimensions, const KVArrayBound* bounds) override;
  KVArray NewUnboundedSimpleArray(std::uint16_t type) override;
  KVArray NewBoundedObjectArray(KVClass cls, std::uint16_t dimensions, const KVArrayBound* bounds) override;
  KVArray NewUnboundedObjectArray(KVClass cls) override;
  std::uint32_t GetArrayLength(KVArray array) override;
  KVArrayInfo* GetArrayInfo(KVArray array) override;
  void ReleaseArrayInfo(KVArrayInfo* info) override;
  KVBool IsArrayItemNull(KVArray array, const std::int32_t* index) override;
  void SetArrayItemToNull(KVArray array, const std::int32_t* index) override;
  std::uint16_t GetArrayItemType(KVArray array, const std::int32_t* index) override;
#define KVNI_DECL(Name, T) T Get##Name##ArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) override;
  KVNI_GET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  KVObject GetObjectArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) override;
#define KVNI_DECL(Name, T) \
  std::int32_t Set##Name##ArrayItem(KVArray array, const std::int32_t* index, T value) override;
  KVNI_SET_TYPES(KVNI_DECL)
#undef KVNI_DECL
  std::int32_t SetObjectArrayItem(KVArray array, const std::int32_t* index, KVObject value) override;
  KVString NewString(const char16_t* text) override;
  std::int32_t SetString(KVString handle, const char16_t* text) override;
  std::int32_t GetStringLength(KVString handle) override;
  const char16_t* GetString(KVString handle) override;
  KVBlob NewBlob(const void* bytes, std::uint32_t count) override;
  std::int32_t SetBlob(KVBlob handle, const void* bytes, std::uint32_t count) override;
  std::uint32_t GetBlobLength(KVBlob handle) override;
  void* GetBlobData(KVBlob handle) override;
  SHTime* NewDate() override;
  SHTime* NewTime() override;
  SHTime* NewDateTime() override;
  std::int32_t SetDate(SHTime* record, std::int16_t year, std::int16_t month, std::int16_t day) override;
  std::int32_t SetTime(SHTime* record, std::int16_t hour, std::int16_t minute, double seconds) override;
  std::int32_t SetDateTime(SHTime* record, std::int16_t year, std::int16_t month, std::int16_t day,
                           std::int16_t hour, std::int16_t minute, double seconds) override;
  std::int32_t CopyDateTime(SHTime* target, const SHTime* source) override;
  std::int32_t SplitDate(const SHTime* record, std::int16_t* year, std::int16_t* month, std::int16_t* day) override;
  std::int32_t SplitTime(const SHTime* record, std::int16_t* hour, std::int16_t* minute, double* seconds) override;
  std::int32_t SplitDateTime(const SHTime* record, std::int16_t* year, std::int16_t* month, std::int16_t* day,
                             std::int16_t* hour, std::int16_t* minute, double* seconds) override;
  const char16_t* DateToString(const SHTime* record) override;
  std::int32_t ReleaseDateString(const char16_t* text) override;
  const char16_t* TimeToString(const SHTime* record) override;
  std::int32_t ReleaseTimeString(const char16_t* text) override;
  const char16_t* DateTimeToString(const SHTime* record) override;
  std::int32_t ReleaseDateTimeString(const char16_t* text) override;
  SHDEC* NewDecimal() override;
  std::int32_t SetDecimal(SHDEC* record, const char16_t* text) override;
  const char16_t* DecimalToString(const SHDEC* record) override;
  std::int32_t ReleaseDecimalString(const char16_t* text) override;
  KVObject NewProxyObject(KVClass cls) override;
  KVBool SetNativeObject(KVObject proxy, void* nativeObject) override;
  void* GetNativeObject(KVObject object) override;
  IKV_Value* AcquireValue(IKV_Value* value) override;
  IKV_Value* AcquireArrayItemValue(KVArray array, const std::int32_t* index) override;
  std::int32_t SetValue(IKV_Value* target, IKV_Value* source) override;
  std::int32_t SetArrayItemValue(KVArray array, const std::int32_t* index, IKV_Value* value) override;
  void ReleaseValue(IKV_Value* value) override;
  void SetProp(const char16_t* name, void* datum) override;
  void* GetProp(const char16_t* name) override;
  void RemoveProp(const char16_t* name) override;
  KVBool ProcessPendingRequest() override;
  std::int32_t GetEnumItemValue(const char16_t* enumeration, const char16_t* item) override;
  const char16_t* GetEnumItemName(const char16_t* enumeration, std::int32_t value) override;
  IKV_Value* GetFieldValue(KVObject object, std::uint16_t field, KVBool* isNull) override;
  IKV_Value* GetSharedVarValue(KVGroup group, std::uint16_t var, KVBool* isNull) override;
  IKV_Value* GetGlobalVarValue(std::uint16_t var, KVBool* isNull) override;
  IKV_Value* GetArrayItemValue(KVArray array, const std::int32_t* index, KVBool* isNull) override;
  KVObject CreateResultSetObject(void* resultSet) override;
  void* GetResultSetAccessor(KVObject resultSet) override;
  std::int32_t ReleaseResultSetAccessor(void* accessor) override;
  KVBool IsRestartRequested() override;
  KVBool HasOpenWindows() override;
  void Reserved270(std::int32_t) override {}
  std::int32_t AddByteArgument(KVCallInfo* call, std::uint8_t value, KVBool isNull) override;
  std::uint8_t GetByteField(KVObject object, std::uint16_t field, KVBool* isNull) override;
  std::int32_t SetByteField(KVObject object, std::uint16_t field, std::uint8_t value) override;
  std::uint8_t GetByteSharedVar(KVGroup group, std::uint16_t var, KVBool* isNull) override;
  std::int32_t SetByteSharedVar(KVGroup group, std::uint16_t var, std::uint8_t value) override;
  std::uint8_t GetByteGlobalVar(std::uint16_t var, KVBool* isNull) override;
  std::int32_t SetByteGlobalVar(std::uint16_t var, std::uint8_t value) override;
  std::uint8_t GetByteArrayItem(KVArray array, const std::int32_t* index, KVBool* isNull) override;
  std::int32_t SetByteArrayItem(KVArray array, const std::int32_t* index, std::uint8_t value) override;
  void Reserved280(std::int32_t) override {}
  std::int32_t SetByteArrayItemWithInfo(KVArray array, const std::int32_t* index, std::uint8_t value,
                                        const KVArrayInfo* info) override;
  void Reserved282() override {}
  void Reserved283() override {}
  void Reserved284() override {}
  void Reserved285() override {}
  void Reserved286() override {}
  void Reserved287() override {}
  void Reserved288() override {}
  void Reserved289() override {}
  void Reserved290() override {}
  std::uintptr_t GetHandleDatum(const void* handle) override;
  std::int32_t ReleaseString(KVString handle) override;
  std::int32_t ReleaseBlob(KVBlob handle) override;
  std::int32_t ReleaseDate(SHTime* record) override;
  std::int32_t ReleaseTime(SHTime* record) override;
  std::int32_t ReleaseDateTime(SHTime* record) override;

  // ---- For the rest of the extension layer ----
  ob_this* context() const { return context_; }
  bool text_is_wide() const { return textIsWide_; }
  void set_text_is_wide(bool wide) { textIsWide_ = wide; }
  // An 8-bit copy (a heap block) that the 8-bit form handed out, freed with the session.
  void keep_narrow(char* text) { narrowTexts_.push_back(text); }
  bool ending() const { return ending_; }
  OBNativeMethod& current_call();
  // The current frame of the current call context (one is pushed when the
  // extension popped them all).
  KVLocalFrame& frame();
  void push_call(OBNativeMethod* call) { calls_.push_back(call); }
  void pop_call(OBNativeMethod* call);
  std::size_t call_depth() const { return calls_.size(); }
  // Holds: an instance (a registered reference), a value cell, a value object.
  void hold_in_frame(OB_OBJECT* object);
  OT_DATA_NODE* cell_in_frame();
  void value_in_frame(IKV_Value* value) { frame().values.push_back(value); }
  // Marks as used what the session holds (garbage collection).
  void mark_used();

 private:
  OT_DATA_NODE* global_record(std::uint16_t var);
  // A property field read through its get function: a value cell of the
  // current frame, or null when it has no get function or the call failed.
  // An id that names no property throws "No such indirect field.".
  OT_DATA_NODE* property_record(KVObject object, std::uint16_t field);
  // The record a field getter reads: the field's own, or the property's.
  OT_DATA_NODE* field_for_read(KVObject object, std::uint16_t field);
  // A value object over a record declared any (with checkAny, the record's own
  // type tells), held by the current frame; null otherwise.
  IKV_Value* value_over(OT_DATA_NODE* record, KVBool* isNull, bool checkAny = true);
  void add_ref(std::vector<KVCountedRef>& refs, OB_OBJECT* object);
  void remove_ref(std::vector<KVCountedRef>& refs, OB_OBJECT* object);
  void track_call_values(KVCallInfo* call);
  void untrack_call_values(KVCallInfo* call);
  std::int32_t invoke(KVClass cls, OB_OBJECT* object, std::uint16_t methodId, KVCallInfo* call);
  // Appends an empty argument record to the description; null with -11.
  OT_DATA_NODE* append_argument(KVCallInfo* call, std::int32_t* result);
  template <typename T, typename Store>
  std::int32_t add_pointer_argument(KVCallInfo* call, std::uint16_t type, bool isNull, Store store);

  ob_this* context_;
  std::vector<OBNativeMethod*> calls_;
  std::vector<KVCountedRef> globals_;
  std::vector<IKV_Value*> callValues_;
  std::vector<IKV_Value*> acquired_;
  std::vector<std::pair<char16_t*, void*>> props_;
  std::vector<char*> narrowTexts_;
  std::vector<OT_DATA_NODE*> globalVars_;  // the records of the global variables asked for
  bool textIsWide_ = true;
  bool ending_ = false;
};

}  // namespace kvvm::ext

extern "C" {
// Ends the extension session of a context (and its 8-bit facade), telling
// the extension libraries first; nothing when it has none.
void kvext_end_session(ob_this* context);
// Marks as used what the context's extension session holds (garbage collection).
void kvext_mark_used(ob_this* context);
}
