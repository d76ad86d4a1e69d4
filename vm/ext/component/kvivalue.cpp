// The value object of generated components: one value of any script type in
// a value node of its own, with typed reads and writes by the rules of the
// script types. A value keeps its declared type (a write must fit it, or
// the value is declared any); a null value reads as its type's sentinel.
#include <cstring>
#include <new>

#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvicommon.h"
#include "vm/ext/kvsession_impl.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otrecord.h"
#include "vm/values/ottools.h"

namespace {

using kvvm::ext::kvi::answer;
using kvvm::ext::kvi::class_typed;
using kvvm::ext::kvi::Counted;
using kvvm::ext::kvi::hand_out;

// Style words: the storage class, bit 8, and bit 0 for null.
constexpr std::uint16_t kShort = 0x0500;
constexpr std::uint16_t kReal = 0x0900;
constexpr std::uint16_t kLong = 0x1D00;
constexpr std::uint16_t kPointer = 0x0D00;
constexpr std::uint16_t kNull = OT_STYLE_NULL;
// The type word of an object value without a known class: new object values start with it, and
// setObject falls back on it for a null instance or one without a runtime class.
constexpr std::uint16_t kRootClass = 0x4077;

// The result-set system classes, whose objects hold an interface in field 1.
constexpr std::uint16_t kResultSetClasses[] = {0x40A1, 0x410A};

}  // namespace

// The target is overwritten without being freed, so it must hold nothing of its own. setArray
// calls drop_data first, and copied_value passes a fresh null node.
void kvvm::ext::kvi::deep_copy(ob_this* context, const OT_DATA_NODE* source, OT_DATA_NODE* target) {
  // Value word, then style and type: the parts a setter writes, so that the
  // reads take what those writes left without waiting for them.
  target->value = source->value;
  target->style = source->style;
  target->type = source->type;
  // A simple value that lies in its record (a number, a boolean) is copied
  // with the record: the value copy would find nothing more to copy.
  if (!ot_is_array(target) && ot_is_simple(target->type) && !kvvm::ot::out_of_record(target)) return;
  // A context with no current group is valid here; the copy is then made under OB_NO_GROUP.
  const auto* group = static_cast<OB_GROUP_DATA*>(context->currentGroup);
  ot_copy_value(context, group ? group->groupId : OB_NO_GROUP, target, 1, 0, 1);
}

namespace {

using kvvm::ext::kvi::context_of;
using kvvm::ext::kvi::deep_copy;

// The style and type words of a new node; its value word starts as 0.
struct Initial {
  std::uint16_t style;
  std::uint16_t type;
};

// How a new value of a type code starts; false for a code no factory accepts.
bool initial_node(std::int32_t code, Initial* out) {
  // The type code is the index, so the rows must stay in the order of the KVI_TYPE codes, and the
  // {0, 0} row keeps those after it in place. Boolean is the one usable row without the null bit:
  // a new boolean reads as 0 at once, while the others start as null.
  static constexpr Initial kTable[] = {
      {kPointer | kNull, OT_ANY},       {kPointer | kNull, OT_ANY},      {0, 0},
      {kShort | kNull, OT_CHARACTER},   {kShort | kNull, OT_BYTE},       {kShort | kNull, OT_INTEGER},
      {kShort | kNull, OT_UINT},        {kShort | kNull, OT_INTEGER},    {kShort | kNull, OT_UINT},
      {kLong | kNull, OT_LONG},         {kLong | kNull, OT_ULONG},       {kPointer | kNull, OT_LONGLONG},
      {kPointer | kNull, OT_DECIMAL},   {kReal | kNull, OT_REAL},        {kPointer | kNull, OT_DOUBLE},
      {kShort, OT_BOOLEAN},             {kPointer | kNull, OT_DATE},     {kPointer | kNull, OT_TIME},
      {kPointer | kNull, OT_DATETIME},  {kPointer | kNull, OT_STRING},   {kPointer | kNull, OT_BLOB},
      {kPointer | kNull, kRootClass},   {kPointer | OT_STYLE_ARRAY | kNull, OT_ANY},
  };
  // The range is tested before the table is indexed.
  if (code < 0 || code > KVI_TYPE_ARRAY || code == KVI_TYPE_OBJHANDLE) return false;
  *out = kTable[code];
  return true;
}

// Needed ahead of its definition because the two classes refer to each other: ValueObject contains
// a CopyArgument, which points back to it. The members of CopyArgument that use the value are
// therefore defined after ValueObject.
class ValueObject;

// The argument face of a value made as a by-value argument's copy: the
// argument and the copy it holds are one block with one count, where they
// were two objects (and two blocks, two counts) made and dropped for every
// argument of every call. The copy holds the session with its reference as
// any value does; the face holds nothing of its own.
class CopyArgument final : public IKVIArgument {
 public:
  // Runs while the enclosing value is still being constructed, so it may store the pointer but
  // must not use it.
  explicit CopyArgument(ValueObject* copy) : copy_(copy) {}
  // Answers for the argument interface but not for IKVIValue; the value is reached through
  // getValue.
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIArgument, static_cast<IKVIArgument*>(this)}});
  }
  std::uint32_t addRef() override;
  std::uint32_t release() override;
  void deleteThis() override;
  KVIRESULT getValue(IKVIValue** out) override;
  KVIRESULT setValue(IKVIValue* value) override;
  // The mode is fixed at 1, the same number that copied_argument_passed reports for such an
  // argument.
  KVIRESULT getMode(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = 1;
    return KVI_OK;
  }
  KVIRESULT getSession(IKVISession** out) override;
  KVIRESULT copy(IKVIArgument** out) override;
  // Adds no reference; the pointer is good for as long as the argument is held.
  ValueObject* value() const { return copy_; }

 private:
  // Points to the object that contains this face. It takes no reference, since a block that
  // counted itself would never reach zero.
  ValueObject* copy_;
};

// Owns the data behind node_ and frees it when it is overwritten or destroyed. Getters check the
// type and read the node; setters check the type, free the old data and store anew. The destructor
// is private, so instances must live on the heap and end through release or deleteThis.
class ValueObject final : public IKVIValue,
                          public IKVIValueRecord,
                          Counted,
                          public kvvm::ext::kvi::Recycled<ValueObject> {
 public:
  // The runtime interface comes with its reference, which holds the session.
  ValueObject(IKVISession* session, IKVISessionRuntime* runtime, ob_this* context, OT_DATA_NODE node)
      : node_(node), context_(context), session_(session), runtime_(runtime), argument_(this) {}

  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    // The casts matter: the two interfaces are separate base parts of the object, each with its
    // own address.
    return answer(iid, out, {{&IID_IKVIValue, static_cast<IKVIValue*>(this)},
                             {&IID_IKVIValueRecord, static_cast<IKVIValueRecord*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }
  // Hands out the address of the live node, not a copy. What is written through it changes this
  // value, and it must not be used after the value is gone.
  KVIRESULT getRecord(OT_DATA_NODE** out) override {
    if (!out) return KVI_FAIL;
    *out = &node_;
    return KVI_OK;
  }

  KVIRESULT isNull(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = ot_is_null(&node_) ? 1 : 0;
    return KVI_OK;
  }
  // The value field is cleared without freeing its data (a member call's
  // routine may own it now); an object gives up its reference.
  KVIRESULT setNull(std::int32_t flag) override {
    // The reference has to be given up before the value word is cleared, because that word is the
    // only link to the instance.
    if (class_typed(node_) && node_.value && !ot_is_null(&node_)) {
      ob_clear_instance_ref(context_, reinterpret_cast<void**>(&node_.value));
    }
    node_.value = 0;
    // Only the null bit changes; the storage class and the type stay. With flag 0 the value
    // becomes a non-null zero, so a long of style 0x1D01 goes to 0x1D00 and getLong gives 0.
    node_.style = static_cast<std::uint16_t>((node_.style & ~kNull) | (flag ? kNull : 0));
    return KVI_OK;
  }
  KVIRESULT getType(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = type_code();
    return KVI_OK;
  }

  KVIRESULT getChar(char16_t* out) override { return word(out, OT_CHARACTER, char16_t{127}); }
  KVIRESULT getByte(std::uint8_t* out) override { return word(out, OT_BYTE, std::uint8_t{255}); }
  // Reads the 16-bit integer and widens it with its sign, so a stored 0xFFFF gives -1. The null
  // sentinel 0x7FFFFFFF lies outside the 16-bit range, whereas the 32767 of getInt16 can also be a
  // real value.
  KVIRESULT getInt(std::int32_t* out) override {
    std::int16_t v = 0;
    const KVIRESULT rc = word(&v, OT_INTEGER, std::int16_t{0});
    // Null has to be tested again: the sentinel passed to word is 0, which looks like a stored
    // zero.
    if (rc == KVI_OK && out) *out = ot_is_null(&node_) ? 0x7FFFFFFF : v;
    return out ? rc : KVI_FAIL;
  }
  KVIRESULT getUint(std::uint32_t* out) override {
    std::uint16_t v = 0;
    const KVIRESULT rc = word(&v, OT_UINT, std::uint16_t{0});
    // Widened without sign: a stored 0xFFFF gives 65535, and null gives 0xFFFFFFFF.
    if (rc == KVI_OK && out) *out = ot_is_null(&node_) ? 0xFFFFFFFFu : v;
    return out ? rc : KVI_FAIL;
  }
  KVIRESULT getInt16(std::int16_t* out) override { return word(out, OT_INTEGER, std::int16_t{32767}); }
  KVIRESULT getUint16(std::uint16_t* out) override { return word(out, OT_UINT, std::uint16_t{65535}); }
  KVIRESULT getLong(std::int32_t* out) override { return word(out, OT_LONG, std::int32_t{0x7FFFFFFF}); }
  KVIRESULT getUlong(std::uint32_t* out) override { return word(out, OT_ULONG, std::uint32_t{0xFFFFFFFFu}); }
  KVIRESULT getLongLong(std::int64_t* out) override {
    return pointed(out, OT_LONGLONG, std::int64_t{0x7FFFFFFFFFFFFFFF});
  }
  // The value word carries the bit pattern of the float, not its number, so it is read as an
  // integer first.
  KVIRESULT getReal(float* out) override {
    std::uint32_t bits = 0;
    const KVIRESULT rc = word(&bits, OT_REAL, std::uint32_t{0});
    if (rc != KVI_OK || !out) return KVI_FAIL;
    if (ot_is_null(&node_)) {
      *out = 1e37f;
    } else {
      // Copies the bits as they are; a cast would turn the pattern into a number of that size.
      std::memcpy(out, &bits, 4);
    }
    return KVI_OK;
  }
  KVIRESULT getDouble(double* out) override { return pointed(out, OT_DOUBLE, 1e37); }
  // Null is a failure here, not a sentinel. A boolean is handed on as stored, while an integer is
  // reduced to 1 or 0, so 5 reads as 1.
  KVIRESULT getBoolean(std::int32_t* out) override {
    if (!out || ot_is_array(&node_) || ot_is_null(&node_)) return KVI_FAIL;
    if (node_.type == OT_BOOLEAN) {
      *out = static_cast<std::int16_t>(node_.value);
    } else if (node_.type == OT_INTEGER) {
      *out = static_cast<std::int16_t>(node_.value) != 0 ? 1 : 0;
    } else {
      return KVI_FAIL;
    }
    return KVI_OK;
  }

  // A null decimal still goes to the factory, with a null data pointer; the same holds for the
  // date, time, datetime and blob getters.
  KVIRESULT getDecimal(IKVIDecimal** out) override {
    return rich<IKVIDecimal, IKVIDecimalRecord, SHDEC>(out, OT_DECIMAL, IID_IKVIDecimal, CreateKVIDecimalRuntime);
  }
  KVIRESULT getDate(IKVIDate** out) override {
    return rich<IKVIDate, IKVIDateRecord, SHTime>(out, OT_DATE, IID_IKVIDate, CreateKVIDateRuntime);
  }
  KVIRESULT getTime(IKVITime** out) override {
    return rich<IKVITime, IKVITimeRecord, SHTime>(out, OT_TIME, IID_IKVITime, CreateKVITimeRuntime);
  }
  KVIRESULT getDateTime(IKVIDateTime** out) override {
    return rich<IKVIDateTime, IKVIDateTimeRecord, SHTime>(out, OT_DATETIME, IID_IKVIDateTime,
                                                          CreateKVIDateTimeRuntime);
  }
  KVIRESULT getBlob(IKVIBlob** out) override {
    return rich<IKVIBlob, IKVIBlobRecord, void>(out, OT_BLOB, IID_IKVIBlob, CreateKVIBlobRuntime);
  }
  KVIRESULT getString(IKVIString** out) override {
    if (!out || ot_is_array(&node_) || node_.type != OT_STRING) return KVI_FAIL;
    return CreateKVIString(static_cast<const char16_t*>(data()), out);
  }
  // A null object fails, so a caller cannot tell it from a wrong type by the code alone.
  KVIRESULT getObject(IKVIInstance** out) override {
    if (!out || ot_is_array(&node_) || !class_typed(node_) || ot_is_null(&node_) || !node_.value) return KVI_FAIL;
    return runtime_->createInstance(ot_ptr<OB_OBJECT>(&node_), out);
  }
  KVIRESULT getArray(IKVIArray** out) override {
    if (!out || !ot_is_array(&node_)) return KVI_FAIL;
    IKVIArrayRecord* record = nullptr;
    // The factory gets the node itself rather than its data address, and null is not tested before
    // the call.
    return kvvm::ext::kvi::face_of(CreateKVIArrayRuntime(&node_, session_, &record), &record, IID_IKVIArray, out);
  }

  KVIRESULT setChar(char16_t v) override { return set_word(OT_CHARACTER, v, kShort); }
  KVIRESULT setByte(std::uint8_t v) override { return set_word(OT_BYTE, v, kShort); }
  // The low 16 bits are kept: -1 is stored as 0xFFFF and read back by getInt as -1, while 70000 is
  // stored as 70000 - 65536 = 4464.
  KVIRESULT setInt(std::int32_t v) override { return set_word(OT_INTEGER, static_cast<std::uint16_t>(v), kShort); }
  KVIRESULT setUint(std::uint32_t v) override { return set_word(OT_UINT, static_cast<std::uint16_t>(v), kShort); }
  // The cast to unsigned keeps the sign out of the upper half of the word: -2 is stored as 0xFFFE,
  // not as 0xFFFFFFFE.
  KVIRESULT setInt16(std::int16_t v) override { return set_word(OT_INTEGER, static_cast<std::uint16_t>(v), kShort); }
  KVIRESULT setUint16(std::uint16_t v) override { return set_word(OT_UINT, v, kShort); }
  KVIRESULT setLong(std::int32_t v) override { return set_word(OT_LONG, static_cast<std::uint32_t>(v), kLong); }
  KVIRESULT setUlong(std::uint32_t v) override { return set_word(OT_ULONG, v, kLong); }
  KVIRESULT setReal(float v) override {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return set_word(OT_REAL, bits, kReal);
  }
  // The number comes in two halves: low 0 and high 1 make 4294967296. Success is returned as the
  // literal 1, as in setDouble.
  KVIRESULT setLongLong(std::uint32_t low, std::uint32_t high) override {
    // The type is checked before anything is freed, so a refused write leaves the old value in
    // place.
    if (!fits(OT_LONGLONG)) return KVI_FAIL;
    // high is widened before the shift, since shifting a 32-bit number by 32 is undefined.
    const auto v = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    fresh();
    kvvm::ext::store_longlong(context_, &node_, v);
    // No value means that the store failed. The old data is already gone by then, and the null bit
    // set by fresh makes the node read as null.
    if (!node_.value) return KVI_FAIL;
    node_.style = kPointer;
    return 1;
  }
  KVIRESULT setDouble(double v) override {
    if (!fits(OT_DOUBLE)) return KVI_FAIL;
    fresh();
    kvvm::ext::store_double(context_, &node_, v);
    if (!node_.value) return KVI_FAIL;
    node_.style = kPointer;
    return 1;
  }
  // An integer keeps its type and takes 1 or 0; a value of type any turns into a boolean. Any
  // nonzero argument counts as true.
  KVIRESULT setBoolean(std::int32_t v) override {
    if (ot_is_array(&node_)) return KVI_FAIL;
    if (node_.type != OT_INTEGER && node_.type != OT_BOOLEAN && node_.type != OT_ANY) return KVI_FAIL;
    const std::uint16_t type = node_.type == OT_INTEGER ? OT_INTEGER : OT_BOOLEAN;
    return set_word(type, v != 0 ? 1u : 0u, kShort);
  }

  KVIRESULT setDecimal(IKVIUnknown* v) override {
    return set_rich<IKVIDecimalRecord, SHDEC>(v, OT_DECIMAL, IID_IKVIDecimalRecord,
                                              [&](const SHDEC* d) { kvvm::ext::store_decimal(context_, &node_, d); });
  }
  KVIRESULT setDate(IKVIUnknown* v) override { return set_time(v, OT_DATE, IID_IKVIDateRecord); }
  KVIRESULT setTime(IKVIUnknown* v) override { return set_time(v, OT_TIME, IID_IKVITimeRecord); }
  KVIRESULT setDateTime(IKVIUnknown* v) override { return set_time(v, OT_DATETIME, IID_IKVIDateTimeRecord); }
  KVIRESULT setBlob(IKVIUnknown* v) override {
    return set_rich<IKVIBlobRecord, void>(v, OT_BLOB, IID_IKVIBlobRecord,
                                          [&](const void* b) { kvvm::ext::store_blob(context_, &node_, b); });
  }
  // A null text makes the value a null string and succeeds; an empty text takes the normal store
  // path.
  KVIRESULT setString(IKVIString* v) override {
    if (!v || !fits(OT_STRING)) return KVI_FAIL;
    const char16_t* text = nullptr;
    // The text is fetched before the old value is dropped, so a failing getText changes nothing.
    if (v->getText(&text) != KVI_OK) return KVI_FAIL;
    fresh();
    node_.type = OT_STRING;
    if (!text) {
      node_.style = kPointer | kNull;
      return KVI_OK;
    }
    kvvm::ext::store_text(context_, &node_, text);
    if (!node_.value) {
      node_.style = kPointer | kNull;
      return KVI_FAIL;
    }
    node_.style = kPointer;
    return KVI_OK;
  }
  KVIRESULT setObject(IKVIInstance* v) override {
    if (!v || ot_is_array(&node_) || !class_typed(node_)) return KVI_FAIL;
    // Only an instance of this value's own session context.
    IKVISession* other = nullptr;
    // getSession and context_of each give a reference. Both are released before the contexts are
    // compared, because only the addresses matter.
    if (v->getSession(&other) != KVI_OK || !other) return KVI_FAIL;
    IKVISessionRuntime* otherRuntime = nullptr;
    ob_this* otherContext = context_of(other, &otherRuntime);
    other->release();
    if (otherRuntime) otherRuntime->release();
    if (otherContext != context_) return KVI_FAIL;
    IKVIInstanceRecord* record = nullptr;
    if (v->queryInterface(IID_IKVIInstanceRecord, reinterpret_cast<void**>(&record)) != KVI_OK || !record) {
      return KVI_FAIL;
    }
    OB_OBJECT* object = nullptr;
    const KVIRESULT rc = record->getInstance(&object);
    record->release();
    if (rc != KVI_OK) return KVI_FAIL;
    // Every check and query that can fail lies above this point, so a failure keeps the object
    // held so far.
    drop_data();
    if (!object) {
      // A null instance empties the value and resets its type to the root class, whatever class it
      // held before.
      node_ = OT_DATA_NODE{0, kPointer | kNull, kRootClass};
      return KVI_OK;
    }
    OB_RUNTIME_CLASS* cls = ob_get_obinst_class_ref(object);
    // The value takes on the class of the instance it now holds, in place of the class word it
    // had.
    node_.type = cls ? cls->classWord : kRootClass;
    node_.value = ot_word(object);
    // The reference is entered with the address of the value word in this object, the same address
    // that setNull passes on to clear it.
    ob_insert_instance_ref(context_, object, reinterpret_cast<void**>(&node_.value));
    node_.style = kPointer;
    // Instances of the result-set classes need one more reference, on the interface held in their
    // field 1. It is skipped when that field is missing, empty or null.
    for (std::uint16_t word : kResultSetClasses) {
      if (node_.type != word) continue;
      OT_DATA_NODE* held = ob_get_field_data(context_, object, 1);
      if (held && held->value && !ot_is_null(held)) ot_ptr<IKVIUnknown>(held)->addRef();
    }
    return KVI_OK;
  }
  // Only a value that is already an array can take one, and its old contents are freed before the
  // copy is made.
  KVIRESULT setArray(IKVIUnknown* v) override {
    if (!v || !ot_is_array(&node_)) return KVI_FAIL;
    IKVIArrayRecord* record = nullptr;
    if (v->queryInterface(IID_IKVIArrayRecord, reinterpret_cast<void**>(&record)) != KVI_OK || !record) {
      return KVI_FAIL;
    }
    OT_DATA_NODE* source = nullptr;
    const KVIRESULT rc = record->getRecord(&source);
    // source is still read after this release, so it depends on the reference to v that the caller
    // holds during the call.
    record->release();
    if (rc != KVI_OK) return KVI_FAIL;
    drop_data();
    if (!source) {
      node_.value = 0;
      node_.style = kPointer | OT_STYLE_ARRAY | kNull;
      return KVI_OK;
    }
    deep_copy(context_, source, &node_);
    return KVI_OK;
  }

  // The type of this value, not that of the other, selects the getter and setter pair. The source
  // must therefore be readable as this type: a string value given a non-null long fails in
  // getString and keeps its text.
  KVIRESULT assign(IKVIValue* other) override {
    const std::int32_t code = type_code();
    if (code == KVI_TYPE_UNKNOWN || code == KVI_TYPE_ANY) {
      drop_data();
      node_ = OT_DATA_NODE{0, kPointer | kNull, OT_ANY};
      return KVI_FAIL;
    }
    if (!other) return KVI_FAIL;
    switch (code) {
      case KVI_TYPE_CHAR: return through<char16_t>(other, &IKVIValue::getChar, &IKVIValue::setChar);
      case KVI_TYPE_BYTE: return through<std::uint8_t>(other, &IKVIValue::getByte, &IKVIValue::setByte);
      case KVI_TYPE_INT: return through<std::int32_t>(other, &IKVIValue::getInt, &IKVIValue::setInt);
      case KVI_TYPE_UINT: return through<std::uint32_t>(other, &IKVIValue::getUint, &IKVIValue::setUint);
      case KVI_TYPE_LONG: return through<std::int32_t>(other, &IKVIValue::getLong, &IKVIValue::setLong);
      case KVI_TYPE_ULONG: return through<std::uint32_t>(other, &IKVIValue::getUlong, &IKVIValue::setUlong);
      case KVI_TYPE_LONGLONG: {
        std::int64_t v = 0;
        if (const KVIRESULT rc = other->getLongLong(&v); rc < 0) return rc;
        // Made unsigned so that the split works on plain bits: -1 becomes two halves of
        // 0xFFFFFFFF, which setLongLong joins again.
        const auto bits = static_cast<std::uint64_t>(v);
        return setLongLong(static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32));
      }
      case KVI_TYPE_DECIMAL: return through_object<IKVIDecimal>(other, &IKVIValue::getDecimal, &IKVIValue::setDecimal);
      case KVI_TYPE_REAL: return through<float>(other, &IKVIValue::getReal, &IKVIValue::setReal);
      case KVI_TYPE_DOUBLE: return through<double>(other, &IKVIValue::getDouble, &IKVIValue::setDouble);
      case KVI_TYPE_BOOLEAN: return through<std::int32_t>(other, &IKVIValue::getBoolean, &IKVIValue::setBoolean);
      case KVI_TYPE_DATE: return through_object<IKVIDate>(other, &IKVIValue::getDate, &IKVIValue::setDate);
      case KVI_TYPE_TIME: return through_object<IKVITime>(other, &IKVIValue::getTime, &IKVIValue::setTime);
      case KVI_TYPE_DATETIME:
        return through_object<IKVIDateTime>(other, &IKVIValue::getDateTime, &IKVIValue::setDateTime);
      case KVI_TYPE_STRING: return through_object<IKVIString>(other, &IKVIValue::getString, &IKVIValue::setString);
      case KVI_TYPE_BLOB: return through_object<IKVIBlob>(other, &IKVIValue::getBlob, &IKVIValue::setBlob);
      case KVI_TYPE_OBJECT: return through_object<IKVIInstance>(other, &IKVIValue::getObject, &IKVIValue::setObject);
      case KVI_TYPE_ARRAY: return through_object<IKVIArray>(other, &IKVIValue::getArray, &IKVIValue::setArray);
      default: return KVI_FAIL;
    }
  }
  KVIRESULT getSession(IKVISession** out) override {
    if (!out) return KVI_FAIL;
    // The caller gets a reference of its own to release.
    session_->addRef();
    *out = session_;
    return KVI_OK;
  }
  KVIRESULT copy(IKVIValue** out) override {
    if (!out) return KVI_FAIL;
    IKVIValueRecord* record = nullptr;
    // The deep copy comes back as a record interface, which face_of exchanges for the value
    // interface. value_record adds the session reference that the copy will own.
    return kvvm::ext::kvi::face_of(kvvm::ext::kvi::value_record(&node_, session_, runtime_, context_, &record),
                                   &record, IID_IKVIValue, out);
  }

  // A deep copy of the value for a by-value argument, with a reference of
  // the session of its own (the argument and this value go their own ways
  // and may be dropped on different threads, and this value's plain count
  // is its holder's alone), handed out as the argument that holds it, with
  // one reference, the argument's.
  KVIRESULT copy_as_argument(IKVIArgument** out);
  // Adds no reference. Face and value share one count, so the reference that came with the copy
  // serves for the argument.
  IKVIArgument* argument_face() { return &argument_; }

 private:
  ~ValueObject() {
    // The data must be freed before the runtime is released: freeing uses context_, and this
    // reference is what holds the session.
    drop_data();
    runtime_->release();
  }

  std::int32_t type_code() const {
    // The array test must come first, because an array's type word describes its elements: an
    // array of longs would otherwise be reported as a long.
    if (ot_is_array(&node_)) return KVI_TYPE_ARRAY;
    if (class_typed(node_)) return KVI_TYPE_OBJECT;
    switch (node_.type) {
      case OT_ANY: return KVI_TYPE_ANY;
      case OT_OBJHANDLE: return KVI_TYPE_OBJHANDLE;
      case OT_CHARACTER: return KVI_TYPE_CHAR;
      case OT_BYTE: return KVI_TYPE_BYTE;
      case OT_INTEGER: return KVI_TYPE_INT;
      case OT_UINT: return KVI_TYPE_UINT;
      case OT_LONG: return KVI_TYPE_LONG;
      case OT_ULONG: return KVI_TYPE_ULONG;
      case OT_LONGLONG: return KVI_TYPE_LONGLONG;
      case OT_DECIMAL: return KVI_TYPE_DECIMAL;
      case OT_REAL: return KVI_TYPE_REAL;
      case OT_DOUBLE: return KVI_TYPE_DOUBLE;
      case OT_BOOLEAN: return KVI_TYPE_BOOLEAN;
      case OT_DATE: return KVI_TYPE_DATE;
      case OT_TIME: return KVI_TYPE_TIME;
      case OT_DATETIME: return KVI_TYPE_DATETIME;
      case OT_STRING: return KVI_TYPE_STRING;
      case OT_BLOB: return KVI_TYPE_BLOB;
      default: return KVI_TYPE_UNKNOWN;
    }
  }

  // The value's data address (constant-pool values resolved); null for a null value.
  const void* data() const {
    if (ot_is_null(&node_) || !node_.value) return nullptr;
    return ot_get_valptr(context_, &node_);
  }

  // Frees what the node holds (an object gives up its reference) and empties its value.
  void drop_data() {
    // A value in the record itself (a number) holds nothing to free.
    if (node_.value && !ot_is_null(&node_) && (ot_is_array(&node_) || ot_storage(&node_) == OT_STORE_POINTER)) {
      ot_free_out_node(context_, &node_);
    }
    // Style and type stay as they were, so a caller must write a new value or mark the node null
    // before it is read again.
    node_.value = 0;
  }
  // Before a pointer-held store: the node holds nothing of its own any more.
  void fresh() {
    drop_data();
    // With the null bit set, a store that fails leaves a null value, not a non-null one without
    // data.
    node_.style |= kNull;
  }

  template <typename T>
  KVIRESULT word(T* out, std::uint16_t type, T sentinel) const {
    if (!out || ot_is_array(&node_)) return KVI_FAIL;
    // Null is tested before the type, so a null value that is no array yields the sentinel of
    // whatever type is asked for: getLong on a null string gives 0x7FFFFFFF.
    if (ot_is_null(&node_)) {
      *out = sentinel;
      return KVI_OK;
    }
    if (node_.type != type) return KVI_FAIL;
    *out = static_cast<T>(node_.value);
    return KVI_OK;
  }
  template <typename T>
  KVIRESULT pointed(T* out, std::uint16_t type, T sentinel) const {
    if (!out || ot_is_array(&node_)) return KVI_FAIL;
    if (ot_is_null(&node_)) {
      *out = sentinel;
      return KVI_OK;
    }
    // The type is compared before the data is fetched, so data of another type and perhaps smaller
    // size is not read as a T.
    const void* p = node_.type == type ? data() : nullptr;
    if (!p) return KVI_FAIL;
    // Copied as bytes, so the data address need not be aligned for T.
    std::memcpy(out, p, sizeof(T));
    return KVI_OK;
  }
  template <typename Face, typename Record, typename Data>
  KVIRESULT rich(Face** out, std::uint16_t type, const KVIID& iid, KVIRESULT (*factory)(const Data*, Record**)) {
    // Unlike word and pointed, this compares the type of a null value too: a null date cannot be
    // read as a time.
    if (!out || ot_is_array(&node_) || node_.type != type) return KVI_FAIL;
    Record* record = nullptr;
    return kvvm::ext::kvi::face_of(factory(static_cast<const Data*>(data()), &record), &record, iid, out);
  }

  // The one rule for writes: never into an array, otherwise into the same type or into any. The
  // setters store the written type in the node, so an any value accepts only that type afterwards.
  bool fits(std::uint16_t type) const { return !ot_is_array(&node_) && (node_.type == type || node_.type == OT_ANY); }
  KVIRESULT set_word(std::uint16_t type, std::uint32_t value, std::uint16_t style) {
    if (!fits(type)) return KVI_FAIL;
    // The next assignment overwrites the only pointer to the old data, so that data has to be
    // freed here.
    drop_data();
    // One record written at once, as a copy reads it.
    node_ = OT_DATA_NODE{value, style, type};
    return KVI_OK;
  }
  template <typename Record, typename Data, typename Store>
  KVIRESULT set_rich(IKVIUnknown* v, std::uint16_t type, const KVIID& iid, Store store) {
    if (!v || !fits(type)) return KVI_FAIL;
    Record* record = nullptr;
    // Asking for the record interface also checks the kind of object: a date offered to setDecimal
    // ends here with the old value intact.
    if (v->queryInterface(iid, reinterpret_cast<void**>(&record)) != KVI_OK || !record) return KVI_FAIL;
    Data* held = nullptr;
    const KVIRESULT rc = record->getRecord(&held);
    if (rc != KVI_OK) {
      record->release();
      return KVI_FAIL;
    }
    // The record is in hand by now, so the old data can go. The record itself is released only
    // after the store, which reads from held.
    fresh();
    node_.type = type;
    KVIRESULT result = KVI_OK;
    if (!held) {
      node_.style = kPointer | kNull;
    } else {
      store(held);
      node_.style = node_.value ? kPointer : static_cast<std::uint16_t>(kPointer | kNull);
      if (!node_.value) result = KVI_FAIL;
    }
    // The type is set both before and after the store, so it ends as asked whatever the store
    // writes into the node.
    node_.type = type;
    // Must follow the style assignments above, which would wipe this bit. A null decimal gets it
    // as well.
    if (type == OT_DECIMAL) node_.style |= OT_STYLE_FIELD;
    record->release();
    return result;
  }
  // The store is the same for all three types; only the record interface differs, and it has to be
  // named as a template argument. Any type other than date and time is handled as a datetime.
  KVIRESULT set_time(IKVIUnknown* v, std::uint16_t type, const KVIID& iid) {
    auto store = [&](const SHTime* t) { kvvm::ext::store_time(context_, &node_, t, type); };
    if (type == OT_DATE) return set_rich<IKVIDateRecord, SHTime>(v, type, iid, store);
    if (type == OT_TIME) return set_rich<IKVITimeRecord, SHTime>(v, type, iid, store);
    return set_rich<IKVIDateTimeRecord, SHTime>(v, type, iid, store);
  }

  template <typename T, typename Get, typename Set>
  KVIRESULT through(IKVIValue* other, Get get, Set set) {
    T v{};
    // A failing getter returns before the setter runs, so this value is unchanged. Codes of zero
    // and above count as success.
    if (const KVIRESULT rc = (other->*get)(&v); rc < 0) return rc;
    return (this->*set)(v);
  }
  template <typename Face, typename Get, typename Set>
  KVIRESULT through_object(IKVIValue* other, Get get, Set set) {
    Face* v = nullptr;
    if (const KVIRESULT rc = (other->*get)(&v); rc < 0) return rc;
    const KVIRESULT rc = (this->*set)(v);
    // The getter gave a reference, which is released whether or not the setter succeeded. It may
    // have succeeded with a null object, hence the test.
    if (v) v->release();
    return rc;
  }

  // Owned by this object. Its address is handed out by getRecord, so it stays in place for the
  // life of the value.
  OT_DATA_NODE node_;
  ob_this* context_;
  // The session and its runtime interface are one object, whose reference
  // the value holds once, through the runtime interface.
  IKVISession* session_;
  IKVISessionRuntime* runtime_;
  // The face through which a copy made for a by-value argument is that
  // argument; unused by other values.
  CopyArgument argument_;
};

std::uint32_t CopyArgument::addRef() { return copy_->addRef(); }
// The last release, whether through the face or the value, ends the whole block, this face
// included.
std::uint32_t CopyArgument::release() { return copy_->release(); }
void CopyArgument::deleteThis() { copy_->deleteThis(); }
// Hands out the held copy itself, so changes made through it are changes to the argument.
KVIRESULT CopyArgument::getValue(IKVIValue** out) {
  if (!out) return KVI_FAIL;
  copy_->addRef();
  *out = static_cast<IKVIValue*>(copy_);
  return KVI_OK;
}
// Writes into the held copy under the rules of assign, so the argument keeps its declared type.
KVIRESULT CopyArgument::setValue(IKVIValue* value) { return value ? copy_->assign(value) : KVI_FAIL; }
KVIRESULT CopyArgument::getSession(IKVISession** out) { return out ? copy_->getSession(out) : KVI_FAIL; }
// Another by-value argument with a copy of this one's value.
KVIRESULT CopyArgument::copy(IKVIArgument** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  // copy_as_argument leaves out untouched when it fails, which is why it is cleared above.
  return copy_->copy_as_argument(out);
}

// A new value with a deep copy of the node, handed out as its Face; it
// takes over the reference of runtime (given up when no value is made).
template <typename Face>
KVIRESULT copied_value(const OT_DATA_NODE* node, IKVISession* session, IKVISessionRuntime* runtime, ob_this* context,
                       Face** out) {
  // Works on the node that resolve returns. When there is none, or it is a refpkt, no value is
  // made.
  const OT_DATA_NODE* source = kvvm::ext::resolve(context, const_cast<OT_DATA_NODE*>(node));
  if (!source || ot_is_refpkt(source)) {
    runtime->release();
    return KVI_FAIL;
  }
  // Starts as a null any value, so the target of the deep copy holds nothing that would need
  // freeing. From here on the runtime reference belongs to the object, and its destructor releases
  // it.
  auto* made = new (std::nothrow) ValueObject(session, runtime, context, OT_DATA_NODE{0, kPointer | kNull, OT_ANY});
  if (!made) {
    runtime->release();
    return KVI_FAIL;
  }
  OT_DATA_NODE* own = nullptr;
  made->getRecord(&own);
  deep_copy(context, source, own);
  return hand_out(static_cast<Face*>(made), out);
}

KVIRESULT ValueObject::copy_as_argument(IKVIArgument** out) {
  runtime_->addRef();  // the copy's own
  // Asking for the concrete class rather than an interface gives access to argument_face.
  ValueObject* made = nullptr;
  if (copied_value(&node_, session_, runtime_, context_, &made) != KVI_OK || !made) return KVI_FAIL;
  *out = made->argument_face();
  return KVI_OK;
}

}  // namespace

// value must not be null. An object, or a value whose record is unknown, goes through setNull,
// which gives up an object's reference; the rest are emptied directly in their record.
void kvvm::ext::kvi::null_after_call(IKVIValue* value, OT_DATA_NODE* own) {
  if (!own || class_typed(*own)) {
    value->setNull(1);
    return;
  }
  empty_taken(own);
}

// Null means that value is no ValueObject. The node is only borrowed and lives as long as the
// value does.
OT_DATA_NODE* kvvm::ext::kvi::own_record(IKVIValue* value) {
  ValueObject* object = own_object<ValueObject>(value);
  if (!object) return nullptr;
  OT_DATA_NODE* node = nullptr;
  object->getRecord(&node);
  return node;
}

KVIRESULT kvvm::ext::kvi::argument_copy(IKVIValue* value, IKVIValue** out, OT_DATA_NODE** node) {
  *out = nullptr;
  *node = nullptr;
  if (!value) return KVI_FAIL;
  // The copy is made through the interface, so other implementations of IKVIValue work too; for
  // those node stays null while the call succeeds.
  const KVIRESULT rc = value->copy(out);
  if (rc == KVI_OK && *out) *node = own_record(*out);
  return rc;
}

// The return value tells whether value is a ValueObject, not whether the copy was made. After
// true, out must still be tested for null; after false, it has not been touched.
bool kvvm::ext::kvi::copied_argument(IKVIValue* value, IKVIArgument** out) {
  ValueObject* source = own_object<ValueObject>(value);
  if (!source) return false;
  *out = nullptr;
  source->copy_as_argument(out);
  return true;
}

// Reads the value and its node directly, with no interface calls and no added reference, so both
// are valid only while the argument is held. False leaves the result untouched.
bool kvvm::ext::kvi::copied_argument_passed(IKVIArgument* argument, PassedArgument* out) {
  const CopyArgument* own = own_object<CopyArgument>(argument);
  if (!own) return false;
  out->value = own->value();
  own->value()->getRecord(&out->node);
  out->mode = 1;
  return true;
}

KVIRESULT kvvm::ext::kvi::value_record(const OT_DATA_NODE* node, IKVISession* session, IKVISessionRuntime* runtime,
                                       ob_this* context, IKVIValueRecord** out) {
  *out = nullptr;
  // Checked before the reference is added, so this exit has nothing to give back.
  if (!node || !session || !runtime || !context) return KVI_FAIL;
  runtime->addRef();  // the value's own
  return copied_value(node, session, runtime, context, out);
}

// Differs from value_record only in the interface handed out. In both the caller keeps its own
// runtime reference, and the one added here goes to the value or is released on failure.
KVIRESULT kvvm::ext::kvi::value_face(const OT_DATA_NODE* node, IKVISession* session, IKVISessionRuntime* runtime,
                                     ob_this* context, IKVIValue** out) {
  *out = nullptr;
  if (!node || !session || !runtime || !context) return KVI_FAIL;
  runtime->addRef();  // the value's own
  return copied_value(node, session, runtime, context, out);
}

extern "C" {

KVIRESULT CreateKVIValue(std::int32_t type, IKVISession* session, IKVIValue** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  Initial start{};
  // The type is checked before context_of takes a runtime reference, so an unknown code leaves
  // nothing to release.
  if (!initial_node(type, &start)) return KVI_FAIL;
  IKVISessionRuntime* runtime = nullptr;
  ob_this* context = context_of(session, &runtime);
  if (!context) return KVI_FAIL;
  auto* made = new (std::nothrow) ValueObject(session, runtime, context, OT_DATA_NODE{0, start.style, start.type});
  // Without an object nobody has taken over the reference from context_of, so it is given back
  // here.
  if (!made) runtime->release();
  return hand_out(static_cast<IKVIValue*>(made), out);
}

KVIRESULT CreateKVIValueRuntime(const OT_DATA_NODE* node, IKVISession* session, IKVIValueRecord** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  if (!node) return KVI_FAIL;
  IKVISessionRuntime* runtime = nullptr;
  ob_this* context = context_of(session, &runtime);
  if (!context) return KVI_FAIL;
  // The reference from context_of passes straight to copied_value, so no addRef is needed, in
  // contrast to value_record, whose caller keeps its own.
  return copied_value(node, session, runtime, context, out);
}

}  // extern "C"
