#pragma once
// The extension session of a session context (CKV_Session), its call
// contexts and local frames, and the value objects over value records.
//
// Everything an extension receives through the session is owned by the
// current frame of the current call context, by the session (global
// references, acquired values) or by the extension's call description, and
// is freed when that owner ends. A session serves the thread that runs its
// context and takes no lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vm/ext/kvni.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/ottools.h"

namespace kvvm::ext {

class CKV_Session;

// A value object: the address of an outside value record, never a copy.
class CKV_Value : public IKV_Value {
 public:
  CKV_Value(ob_this* context, OT_DATA_NODE* record, bool readOnly = false)
      : record_(record), context_(context), readOnly_(readOnly ? 1 : 0) {}

  KVClass getClass() override;
  std::uint16_t getType() override;
  KVBool isArray() override;
  KVBool isObject() override;
  KVBool isEnum() override;
  KVBool isByRef() override;
  KVBool isNull() override;
  std::int32_t setToNull() override;
  std::int16_t getInt() override;
  std::uint16_t getUint() override;
  KVBool getBoolean() override;
  std::int32_t getLong() override;
  std::uint32_t getUlong() override;
  float getReal() override;
  double getDouble() override;
  SHDEC* getDecimal() override;
  char16_t getChar() override;
  KVString getString() override;
  KVObject getObject() override;
  KVArray getArray() override;
  SHTime* getTime() override;
  SHTime* getDate() override;
  SHTime* getDateTime() override;
  std::int64_t getLongLong() override;
  KVBlob getBlob() override;
  std::int32_t setInt(std::int16_t value) override;
  std::int32_t setUint(std::uint16_t value) override;
  std::int32_t setBoolean(KVBool value) override;
  std::int32_t setLong(std::int32_t value) override;
  std::int32_t setUlong(std::uint32_t value) override;
  std::int32_t setReal(float value) override;
  std::int32_t setDouble(double value) override;
  std::int32_t setDecimal(const SHDEC* value) override;
  std::int32_t setChar(char16_t value) override;
  std::int32_t setString(KVString value) override;
  std::int32_t setText(const char16_t* value) override;
  std::int32_t setArray(KVArray value) override;
  std::int32_t setTime(const SHTime* value) override;
  std::int32_t setDate(const SHTime* value) override;
  std::int32_t setDateTime(const SHTime* value) override;
  std::int32_t setLongLong(std::int64_t value) override;
  std::int32_t setBlob(KVBlob value) override;
  std::int32_t setObject(KVObject value) override;
  KVBool isReadOnly() override;
  std::uint8_t getByte() override;
  std::int32_t setByte(std::uint8_t value) override;
  ~CKV_Value() override = default;

  // The record the value stands for: a by-reference record's target.
  OT_DATA_NODE* record();
  OT_DATA_NODE* own_record() const { return record_; }
  void set_record(OT_DATA_NODE* record) { record_ = record; }
  void declare(std::uint16_t groupId, std::uint16_t type) {
    declGroup_ = groupId;
    declType_ = type;
  }
  std::uint16_t declared_group() const { return declGroup_; }
  std::uint16_t declared_type() const { return declType_; }
  ob_this* context() const { return context_; }

 protected:
  // The common start of the typed setters: -10, -16 or 0 with the record.
  std::int32_t prepare_set(std::uint16_t type, OT_DATA_NODE** out);

  OT_DATA_NODE* record_;
  ob_this* context_;
  std::int32_t readOnly_;
  std::uint16_t declGroup_ = 0xFFFF;
  std::uint16_t declType_ = OT_NO_TYPE;
};

// A value with a record of its own (return values, acquired values).
class CKV_OwnedValue final : public CKV_Value {
 public:
  explicit CKV_OwnedValue(ob_this* context) : CKV_Value(context, nullptr) {
    own_ = OT_DATA_NODE{0, OT_STYLE_NULL, OT_ANY};
    record_ = &own_;
  }
  CKV_OwnedValue(const CKV_OwnedValue&) = delete;
  CKV_OwnedValue& operator=(const CKV_OwnedValue&) = delete;
  OT_DATA_NODE own_;
};

// The arguments of a call: one value object per record. The owning list
// holds a zeroed array of records of its own; the other stands over the
// records of a native call, whose values are read-only.
class CKV_ValueList final : public IKV_ValueList {
 public:
  CKV_ValueList(ob_this* context, std::uint16_t count, OT_DATA_NODE* records, bool owning);
  ~CKV_ValueList() override;
  std::uint16_t getCount() override { return count_; }
  IKV_Value* getAt(std::int32_t index) override;
  void* getRecords() override { return records_; }
  CKV_Value* item(std::uint16_t index) { return &items_[index]; }
  OT_DATA_NODE* records() { return records_; }
  bool owning() const { return owning_; }

 private:
  std::uint16_t count_;
  OT_DATA_NODE* records_;
  bool owning_;
  std::vector<CKV_Value> items_;
};

// One frame: what an operation handed to the extension, freed when it pops.
struct KVLocalFrame {
  std::vector<void**> objects;        // heap cells, each a registered instance reference
  std::vector<OT_DATA_NODE*> cells;   // value records in the context's pool
  std::vector<IKV_Value*> values;     // value objects made for the extension
};

// A counted reference: the cell holds the registered instance reference.
struct KVCountedRef {
  OB_OBJECT* object;
  void** cell;
  std::int32_t count;
};

// One level of native-call nesting: its counted local references and its
// stack of frames. The session's base call context has no call.
class OBNativeMethod {
 public:
  explicit OBNativeMethod(ob_this* context);
  virtual ~OBNativeMethod();
  OBNativeMethod(const OBNativeMethod&) = delete;
  OBNativeMethod& operator=(const OBNativeMethod&) = delete;

  ob_this* context() const { return context_; }
  std::vector<KVCountedRef>& locals() { return locals_; }
  std::vector<KVLocalFrame>& frames() { return frames_; }
  KVCallInfo* call() const { return call_; }
  void set_call(KVCallInfo* call) { call_ = call; }

 protected:
  std::vector<KVCountedRef> locals_;
  ob_this* context_;
  std::vector<KVLocalFrame> frames_;
  KVCallInfo* call_ = nullptr;
};

// Frees what a frame holds.
void free_frame(ob_this* context, KVLocalFrame& frame);
// A heap cell holding a registered reference to the instance; cleared and
// freed by drop_object_cell.
void** hold_object(ob_this* context, OB_OBJECT* object);
void drop_object_cell(ob_this* context, void** cell);

// A new value cell in the context's pool, zeroed; null when none can be had.
OT_DATA_NODE* new_cell(ob_this* context);
void free_cell(ob_this* context, OT_DATA_NODE* cell);

// The record designated by a value record (a reference packet's target), or the record itself.
OT_DATA_NODE* resolve(ob_this* context, OT_DATA_NODE* record);

// Storage style that a value declared any takes for a type code.
std::uint16_t any_style_for(std::uint16_t type);

// Pool copies of texts and blobs (null for null).
char16_t* dup_text(ob_this* context, const char16_t* text);
void* dup_blob_bytes(ob_this* context, const void* bytes, std::uint32_t count);

// Stores a value of a simple type into a record: the value layer's rules
// for the typed setters of variables, fields and items (the record's storage
// reused when it is not null, texts and blobs copied). The type word and the
// storage style are set when setType is true.
void store_double(ob_this* context, OT_DATA_NODE* r, double value);
void store_longlong(ob_this* context, OT_DATA_NODE* r, std::int64_t value);
void store_decimal(ob_this* context, OT_DATA_NODE* r, const SHDEC* value);
void store_time(ob_this* context, OT_DATA_NODE* r, const SHTime* value, std::uint16_t type);
void store_text(ob_this* context, OT_DATA_NODE* r, const char16_t* text);
void store_blob(ob_this* context, OT_DATA_NODE* r, const void* blob);
// Stores an object with a registered reference held by the record; the old
// object's reference is cleared first.
void store_object(ob_this* context, OT_DATA_NODE* r, OB_OBJECT* object);

// The item an index list designates for reading, or null.
OT_DATA_NODE* item_of(ob_this* context, KVArray array, const std::int32_t* index);

// Names compare as the object manager compares them: A to Z folded.
inline char16_t lower_ascii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
bool same_name(std::u16string_view a, std::u16string_view b);
// A text of the context's pool lower-cased (the caller frees it), or null.
char16_t* lower_copy(ob_this* context, const char16_t* text);

// Style words of the records the session makes.
constexpr std::uint16_t kPointerArrayStyle = static_cast<std::uint16_t>(OT_STORE_POINTER) | OT_STYLE_ARRAY;
constexpr std::uint16_t kPointerDecimalStyle = static_cast<std::uint16_t>(OT_STORE_POINTER) | OT_STYLE_FIELD;
constexpr std::uint16_t kPointerNullStyle = static_cast<std::uint16_t>(OT_STORE_POINTER) | OT_STYLE_NULL;

// A type word that names a class.
inline bool class_type(std::uint16_t type) { return !ot_is_simple(type) && type != OT_NO_TYPE; }

// Record queries and the null setting shared by fields, variables, items and value objects.
inline bool record_is_null(const OT_DATA_NODE* r) { return r && ot_is_null(r); }
inline bool record_is_array(const OT_DATA_NODE* r) { return r && ot_is_array(r); }
inline bool record_is_object(const OT_DATA_NODE* r) {
  return r && class_type(r->type) && ot_storage(r) == OT_STORE_POINTER;
}
// Frees the record's data (array data through the value layer's removal) and sets its null flag.
void set_record_null(ob_this* context, OT_DATA_NODE* r);

}  // namespace kvvm::ext

// The session of a context, made on first use; null without context.
kvvm::ext::CKV_Session* kvext_session_of(ob_this* context);
