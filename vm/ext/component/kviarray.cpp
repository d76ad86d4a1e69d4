// Arrays, array bounds and call arguments of generated components. An array
// object holds a private copy of an array of the virtual machine and reads
// and writes its items as value objects; its dimensions are a list of
// bounds objects, checked on every item access.
#include <atomic>
#include <iterator>
#include <new>
#include <vector>

#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvicommon.h"
#include "vm/ext/component/obptrlist.h"
#include "vm/ext/kvsession_impl.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otarray.h"
#include "vm/values/ottools.h"

namespace {

using kvvm::ext::kvi::answer;
using kvvm::ext::kvi::context_of;
using kvvm::ext::kvi::Counted;
using kvvm::ext::kvi::deep_copy;
using kvvm::ext::kvi::hand_out;

constexpr std::uint16_t kArrayStyle = 0x2D00;

// ---- Bounds -------------------------------------------------------------------------------

class BoundsObject final : public IKVIArrayBounds, Counted {
 public:
  BoundsObject(std::int32_t lower, std::int32_t upper) : lower_(lower), upper_(upper) {}
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIArrayBounds, static_cast<IKVIArrayBounds*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() { delete this; }
  KVIRESULT getLowerBound(std::int32_t* out) override { return give(out, lower_); }
  KVIRESULT setLowerBound(std::int32_t value) override {
    lower_ = value;
    return KVI_OK;
  }
  KVIRESULT getUpperBound(std::int32_t* out) override { return give(out, upper_); }
  KVIRESULT setUpperBound(std::int32_t value) override {
    upper_ = value;
    return KVI_OK;
  }

 private:
  static KVIRESULT give(std::int32_t* out, std::int32_t value) {
    if (!out) return KVI_FAIL;
    *out = value;
    return KVI_OK;
  }
  std::int32_t lower_;
  std::int32_t upper_;
};

class BoundsList final : public IKVIArrayBoundsList, kvvm::ext::kvi::AtomicCounted {
 public:
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIArrayBoundsList, static_cast<IKVIArrayBoundsList*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  KVIRESULT add(IKVIArrayBounds* bounds) override {
    if (!bounds) return KVI_FAIL;
    const std::int32_t before = size();
    list_.append(bounds);
    if (size() == before) return KVI_FAIL;
    bounds->addRef();
    return KVI_OK;
  }
  KVIRESULT remove(IKVIArrayBounds* bounds) override {
    for (ObPtrDList::Node* n = list_.head(); n; n = n->next) {
      if (n->item != bounds) continue;
      if (current_ == n) current_ = nullptr;
      list_.removeNode(n);
      bounds->release();
      return KVI_OK;
    }
    return KVI_FAIL;
  }
  KVIRESULT count(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = size();
    return KVI_OK;
  }
  KVIRESULT first(IKVIArrayBounds** out) override { return move(out, list_.head()); }
  KVIRESULT next(IKVIArrayBounds** out) override { return move(out, current_ ? current_->next : nullptr); }
  KVIRESULT last(IKVIArrayBounds** out) override { return move(out, list_.tail()); }
  KVIRESULT previous(IKVIArrayBounds** out) override { return move(out, current_ ? current_->previous : nullptr); }

 private:
  ~BoundsList() {
    for (ObPtrDList::Node* n = list_.head(); n; n = n->next) static_cast<IKVIArrayBounds*>(n->item)->release();
  }
  std::int32_t size() const {
    std::int32_t n = 0;
    for (ObPtrDList::Node* p = list_.head(); p; p = p->next) ++n;
    return n;
  }
  KVIRESULT move(IKVIArrayBounds** out, ObPtrDList::Node* to) {
    if (!out) return KVI_FAIL;
    current_ = to;
    *out = to ? static_cast<IKVIArrayBounds*>(to->item) : nullptr;
    if (!*out) return KVI_FAIL;
    (*out)->addRef();
    return KVI_OK;
  }

  ObPtrDList list_;
  ObPtrDList::Node* current_ = nullptr;
};

// The (lower, upper) pairs of a bounds list, walked from its first element:
// false when a bounds operation fails.
bool bound_pairs(IKVIArrayBoundsList* list, std::vector<std::int32_t>* out) {
  out->clear();
  std::int32_t count = 0;
  if (!list || list->count(&count) != KVI_OK) return false;
  IKVIArrayBounds* b = nullptr;
  for (std::int32_t i = 0; i < count; ++i) {
    if ((i == 0 ? list->first(&b) : list->next(&b)) != KVI_OK || !b) return false;
    std::int32_t lower = 0, upper = 0;
    const bool ok = b->getLowerBound(&lower) == KVI_OK && b->getUpperBound(&upper) == KVI_OK;
    b->release();
    if (!ok) return false;
    out->push_back(lower);
    out->push_back(upper);
  }
  return true;
}

// ---- Arrays -------------------------------------------------------------------------------

// The item count of the pairs: the product of the positive extents, 1 without dimensions.
std::uint64_t item_count(const std::vector<std::int32_t>& pairs) {
  std::uint64_t count = 1;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const std::int64_t extent = static_cast<std::int64_t>(pairs[i + 1]) - pairs[i] + 1;
    if (extent > 0) count *= static_cast<std::uint64_t>(extent);
  }
  return count;
}

class ArrayObject final : public IKVIArray, public IKVIArrayRecord, Counted {
 public:
  ArrayObject(ob_this* context, IKVISession* session, IKVISessionRuntime* runtime, IKVIArrayBoundsList* bounds)
      : context_(context), session_(session), runtime_(runtime), bounds_(bounds) {
    session_->addRef();
    bounds_->addRef();
  }

  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIArray, static_cast<IKVIArray*>(this)},
                             {&IID_IKVIArrayRecord, static_cast<IKVIArrayRecord*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }
  KVIRESULT getRecord(OT_DATA_NODE** out) override {
    if (!out) return KVI_FAIL;
    *out = &node_;
    return KVI_OK;
  }

  KVIRESULT getItem(const std::int32_t* subscripts, std::int32_t count, IKVIValue** out) override {
    if (!out) return KVI_FAIL;
    *out = nullptr;
    OT_DATA_NODE* item = item_at(subscripts, count);
    if (!item) return KVI_FAIL;
    IKVIValueRecord* record = nullptr;
    return kvvm::ext::kvi::face_of(CreateKVIValueRuntime(item, session_, &record), &record, IID_IKVIValue, out);
  }
  KVIRESULT setItem(const std::int32_t* subscripts, std::int32_t count, IKVIValue* value) override {
    if (!value) return KVI_FAIL;
    OT_DATA_NODE* item = item_at(subscripts, count);
    if (!item) return KVI_FAIL;
    IKVIValueRecord* record = nullptr;
    if (value->queryInterface(IID_IKVIValueRecord, reinterpret_cast<void**>(&record)) != KVI_OK || !record) {
      return KVI_FAIL;
    }
    OT_DATA_NODE* source = nullptr;
    const KVIRESULT rc = record->getRecord(&source);
    record->release();
    if (rc != KVI_OK || !source) return KVI_FAIL;
    if (item->value && !ot_is_null(item)) ot_free_out_node(context_, item);
    deep_copy(context_, source, item);
    return KVI_OK;
  }
  KVIRESULT getDimensionCount(std::int32_t* out) override { return bounds_->count(out); }
  KVIRESULT getBounds(IKVIArrayBoundsList** out) override {
    if (!out) return KVI_FAIL;
    bounds_->addRef();
    *out = bounds_;
    return KVI_OK;
  }
  KVIRESULT getSession(IKVISession** out) override {
    if (!out) return KVI_FAIL;
    session_->addRef();
    *out = session_;
    return KVI_OK;
  }
  KVIRESULT copy(IKVIArray** out) override {
    if (!out) return KVI_FAIL;
    IKVIArrayRecord* record = nullptr;
    return kvvm::ext::kvi::face_of(CreateKVIArrayRuntime(&node_, session_, &record), &record, IID_IKVIArray, out);
  }
  KVIRESULT isNull(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = ot_is_null(&node_) ? 1 : 0;
    return KVI_OK;
  }
  KVIRESULT setNull() override {
    if (!ot_is_null(&node_) && node_.value) ob_remove_array_data(context_, ot_ptr<OB_NARRAY>(&node_), 1);
    node_.style |= OT_STYLE_NULL;
    return KVI_OK;
  }

  // Takes the array data (the object frees it).
  void hold_array(void* array, std::uint16_t elementType, std::uint32_t dims) {
    node_ = OT_DATA_NODE{ot_word(array), kArrayStyle, elementType};
    dims_ = dims;
  }
  OT_DATA_NODE* node() { return &node_; }

 private:
  ~ArrayObject() {
    if (node_.value) ot_free_out_node(context_, &node_);
    bounds_->release();
    runtime_->release();
    session_->release();
  }

  // The item the subscripts name, each within its dimension's bounds; null otherwise.
  OT_DATA_NODE* item_at(const std::int32_t* subscripts, std::int32_t count) {
    if (!subscripts || count < 0 || static_cast<std::uint32_t>(count) != dims_ || !node_.value) return nullptr;
    std::vector<std::int32_t> pairs;
    if (!bound_pairs(bounds_, &pairs) || pairs.size() != 2 * dims_) return nullptr;
    for (std::uint32_t k = 0; k < dims_; ++k) {
      if (subscripts[k] < pairs[2 * k] || subscripts[k] > pairs[2 * k + 1]) return nullptr;
    }
    auto* array = ot_ptr<OB_NARRAY>(&node_);
    std::uint32_t index = 0;
    if (array->kind == OB_NARRAY_UNBOUNDED) {
      index = static_cast<std::uint32_t>(subscripts[0] - pairs[0]);
    } else {
      index = ob_array_linear_index(context_, array, subscripts);
    }
    return ot_array_index(context_, array, index);
  }

  OT_DATA_NODE node_{0, kArrayStyle | OT_STYLE_NULL, OT_ANY};
  std::uint32_t dims_ = 0;
  ob_this* context_;
  IKVISession* session_;
  IKVISessionRuntime* runtime_;
  IKVIArrayBoundsList* bounds_;
};

// The virtual machine's type code of an element KVIType; 0 for one no array takes.
std::uint16_t element_code(std::int32_t type) {
  static constexpr std::uint16_t kCodes[] = {0,          0,        0,       OT_CHARACTER, OT_BYTE,  OT_INTEGER,
                                             OT_UINT,    OT_INTEGER, OT_UINT, OT_LONG,      OT_ULONG, OT_LONGLONG,
                                             OT_DECIMAL, OT_REAL,  OT_DOUBLE, OT_BOOLEAN,  OT_DATE,  OT_TIME,
                                             OT_DATETIME, OT_STRING, OT_BLOB};
  return type >= 0 && type < static_cast<std::int32_t>(std::size(kCodes)) ? kCodes[type] : 0;
}

// Makes an array of the element class handle with the list's dimensions.
KVIRESULT make_array(IKVIArrayBoundsList* bounds, IKVISession* session, bool unbounded, std::uint32_t classHandle,
                     ob_this* context, IKVISessionRuntime* runtime, IKVIArray** out) {
  std::vector<std::int32_t> pairs;
  if (!bound_pairs(bounds, &pairs)) {
    runtime->release();
    return KVI_FAIL;
  }
  const std::uint64_t count = item_count(pairs);
  const auto dims = static_cast<std::uint32_t>(pairs.size() / 2);
  if (count > 0x7FFFFFFF || (unbounded && dims > 1)) {
    runtime->release();
    return KVI_FAIL;
  }
  void* array = nullptr;
  if (unbounded) {
    array = ot_array_create_unbounded(context, classHandle, 0);
    if (array && dims == 1 && count > 0) {
      if (!ob_narray_item(context, static_cast<OB_NARRAY*>(array), static_cast<std::uint32_t>(count - 1), 1)) {
        ob_narray_free(context, static_cast<OB_NARRAY*>(array));
        array = nullptr;
      }
    }
  } else {
    array = ot_array_create_bounded(context, static_cast<std::uint32_t>(count), classHandle, 0,
                                    static_cast<std::uint16_t>(dims), pairs.empty() ? nullptr : pairs.data());
  }
  if (!array) {
    runtime->release();
    return KVI_FAIL;
  }
  auto* made = new (std::nothrow) ArrayObject(context, session, runtime, bounds);
  if (!made) {
    ob_narray_free(context, static_cast<OB_NARRAY*>(array));
    runtime->release();
    return KVI_FAIL;
  }
  made->hold_array(array, ob_class_hndl_class(classHandle), dims);
  return hand_out(static_cast<IKVIArray*>(made), out);
}

KVIRESULT simple_array(IKVIArrayBoundsList* bounds, std::int32_t elementType, IKVISession* session, bool unbounded,
                       IKVIArray** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  const std::uint16_t code = element_code(elementType);
  if (!bounds || !session || !code) return KVI_FAIL;
  IKVISessionRuntime* runtime = nullptr;
  ob_this* context = context_of(session, &runtime);
  if (!context) return KVI_FAIL;
  return make_array(bounds, session, unbounded, ob_make_class_hndl(OB_NO_GROUP, code), context, runtime, out);
}

KVIRESULT object_array(IKVIArrayBoundsList* bounds, IKVIString* className, IKVISession* session, bool unbounded,
                       IKVIArray** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  const char16_t* name = nullptr;
  if (!bounds || !className || !session || className->getText(&name) != KVI_OK || !name) return KVI_FAIL;
  IKVISessionRuntime* runtime = nullptr;
  ob_this* context = context_of(session, &runtime);
  if (!context) return KVI_FAIL;
  std::uint16_t groupId = OB_NO_GROUP;
  const ob_class_hndl handle = ob_global_reference(context, name, &groupId);
  if (ob_class_hndl_class(handle) == OB_NO_CLASS || ob_class_hndl_class(handle) == OT_NO_TYPE) {
    runtime->release();
    return KVI_FAIL;
  }
  return make_array(bounds, session, unbounded, handle, context, runtime, out);
}

// ---- Arguments ----------------------------------------------------------------------------

class ArgumentObject final : public IKVIArgument, Counted, public kvvm::ext::kvi::Recycled<ArgumentObject> {
 public:
  ArgumentObject(IKVIValue* value, std::int32_t mode)
      : ArgumentObject(value, kvvm::ext::kvi::own_record(value), mode) {}
  // node: value's record when it is this library's value, else null.
  ArgumentObject(IKVIValue* value, OT_DATA_NODE* node, std::int32_t mode) : value_(value), node_(node), mode_(mode) {}
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIArgument, static_cast<IKVIArgument*>(this)}});
  }
  // What passed_argument reads.
  void passed(kvvm::ext::kvi::PassedArgument* out) const {
    out->value = value_;
    out->node = node_;
    out->mode = mode_;
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }

  KVIRESULT getValue(IKVIValue** out) override {
    if (!out || !value_) return KVI_FAIL;
    value_->addRef();
    *out = value_;
    return KVI_OK;
  }
  KVIRESULT setValue(IKVIValue* value) override {
    if (!value || mode_ == 2) return KVI_FAIL;
    if (mode_ == 0) {
      value->addRef();
      if (value_) value_->release();
      value_ = value;
      node_ = kvvm::ext::kvi::own_record(value);
      return KVI_OK;
    }
    return value_ ? value_->assign(value) : KVI_FAIL;
  }
  KVIRESULT getMode(std::int32_t* out) override {
    if (!out) return KVI_FAIL;
    *out = mode_;
    return KVI_OK;
  }
  KVIRESULT getSession(IKVISession** out) override {
    if (!out) return KVI_FAIL;
    return value_ ? value_->getSession(out) : KVI_OK;
  }
  KVIRESULT copy(IKVIArgument** out) override {
    if (!out) return KVI_FAIL;
    *out = nullptr;
    if (!value_) return KVI_FAIL;
    IKVIValue* copied = nullptr;
    if (value_->copy(&copied) != KVI_OK || !copied) return KVI_FAIL;
    const KVIRESULT rc = hand_out(new (std::nothrow) ArgumentObject(copied, mode_), out);
    if (rc != KVI_OK) copied->release();
    return rc;
  }

 private:
  ~ArgumentObject() {
    if (value_) value_->release();
  }
  IKVIValue* value_;  // held with a reference
  OT_DATA_NODE* node_;  // value_'s record when it is this library's value, else null
  std::int32_t mode_;
};

}  // namespace

bool kvvm::ext::kvi::passed_argument(IKVIArgument* argument, PassedArgument* out) {
  // A by-value argument first, as a call's arguments mostly are.
  if (copied_argument_passed(argument, out)) return true;
  const ArgumentObject* own = own_object<ArgumentObject>(argument);
  if (!own) return false;
  own->passed(out);
  return true;
}

extern "C" {

KVIRESULT CreateKVIArray(IKVIArrayBoundsList* bounds, std::int32_t elementType, IKVISession* session,
                         IKVIArray** out) {
  return simple_array(bounds, elementType, session, false, out);
}

KVIRESULT CreateKVIUnboundedArray(IKVIArrayBoundsList* bounds, std::int32_t elementType, IKVISession* session,
                                  IKVIArray** out) {
  return simple_array(bounds, elementType, session, true, out);
}

KVIRESULT CreateKVIArrayOfObject(IKVIArrayBoundsList* bounds, IKVIString* className, IKVISession* session,
                                 IKVIArray** out) {
  return object_array(bounds, className, session, false, out);
}

KVIRESULT CreateKVIUnboundedArrayOfObject(IKVIArrayBoundsList* bounds, IKVIString* className, IKVISession* session,
                                          IKVIArray** out) {
  return object_array(bounds, className, session, true, out);
}

KVIRESULT CreateKVIArrayRuntime(const OT_DATA_NODE* node, IKVISession* session, IKVIArrayRecord** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  if (!node || !session) return KVI_FAIL;
  IKVISessionRuntime* runtime = nullptr;
  ob_this* context = context_of(session, &runtime);
  if (!context) return KVI_FAIL;
  node = kvvm::ext::resolve(context, const_cast<OT_DATA_NODE*>(node));
  if (!node || ot_is_refpkt(node) || !ot_is_array(node)) {
    runtime->release();
    return KVI_FAIL;
  }
  IKVIArrayBoundsList* bounds = nullptr;
  if (CreateKVIArrayBoundsList(&bounds) != KVI_OK) {
    runtime->release();
    return KVI_FAIL;
  }
  auto* made = new (std::nothrow) ArrayObject(context, session, runtime, bounds);
  bounds->release();  // the array holds it
  if (!made) {
    runtime->release();
    return KVI_FAIL;
  }
  made->addRef();
  OT_DATA_NODE copy{};
  deep_copy(context, node, &copy);
  std::uint32_t dims = 0;
  bool ok = copy.value != 0 || ot_is_null(&copy);
  if (copy.value) {
    const auto* array = ot_ptr<OB_NARRAY>(&copy);
    const bool unbounded = array->kind == OB_NARRAY_UNBOUNDED;
    dims = unbounded ? 1 : array->dims;
    for (std::uint32_t d = 0; ok && d < dims; ++d) {
      const std::int32_t lower = unbounded ? 1 : array->bounds[2 * d];
      const std::int32_t upper =
          unbounded ? static_cast<std::int32_t>(ob_narray_count(context, array)) : array->bounds[2 * d + 1];
      IKVIArrayBounds* b = nullptr;
      ok = CreateKVIArrayBounds(lower, upper, session, &b) == KVI_OK && bounds->add(b) == KVI_OK;
      if (b) b->release();
    }
  }
  made->hold_array(reinterpret_cast<void*>(copy.value), copy.type, dims);
  made->node()->style = copy.style;
  if (!ok) {
    made->release();
    return KVI_FAIL;
  }
  *out = static_cast<IKVIArrayRecord*>(made);
  return KVI_OK;
}

KVIRESULT CreateKVIArrayBounds(std::int32_t lower, std::int32_t upper, IKVISession* session, IKVIArrayBounds** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  IKVISessionRuntime* runtime = nullptr;
  if (!context_of(session, &runtime)) return KVI_FAIL;
  runtime->release();
  return hand_out(static_cast<IKVIArrayBounds*>(new (std::nothrow) BoundsObject(lower, upper)), out);
}

KVIRESULT CreateKVIArrayBoundsList(IKVIArrayBoundsList** out) {
  if (!out) return KVI_FAIL;
  return hand_out(static_cast<IKVIArrayBoundsList*>(new (std::nothrow) BoundsList()), out);
}

KVIRESULT CreateKVIArgument(IKVIValue* value, std::int32_t mode, IKVIArgument** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  if (!value) return KVI_FAIL;
  IKVIValue* held = value;
  OT_DATA_NODE* node = nullptr;
  if (mode == 1) {
    // A value of this library's is copied into an argument of one block.
    if (kvvm::ext::kvi::copied_argument(value, out)) return *out ? KVI_OK : KVI_FAIL;
    if (kvvm::ext::kvi::argument_copy(value, &held, &node) != KVI_OK || !held) return KVI_FAIL;
  } else {
    value->addRef();
    node = kvvm::ext::kvi::own_record(value);
  }
  const KVIRESULT rc = hand_out(static_cast<IKVIArgument*>(new (std::nothrow) ArgumentObject(held, node, mode)), out);
  if (rc != KVI_OK) held->release();
  return rc;
}

}  // extern "C"
