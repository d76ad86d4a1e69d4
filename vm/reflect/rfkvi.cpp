// The faces of the definitions for generated components: each forwards to
// the native definition it belongs to and shares its count.
#include "vm/reflect/rfkvi.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "vm/ext/component/obptrlist.h"
#include "vm/reflect/rfkinds.h"

// The component runtime's sessions and values, when linked.
extern "C" KVIRESULT CreateKVISessionRuntime(ob_this* runtime, IKVISessionRuntime** out) __attribute__((weak));
// Both creators are weak symbols: in a program linked without the component runtime their
// addresses are null, so a caller must test the function itself before calling it, as
// GetInitialValue and create_def do.
extern "C" KVIRESULT CreateKVIValueRuntime(const OT_DATA_NODE* node, IKVISession* session, IKVIValueRecord** out)
    __attribute__((weak));

namespace kvvm::reflect {
namespace {

// A null out pointer gives the same code as a failure, so a caller cannot tell the two apart by
// the result.
constexpr KVIR kNoOut = KVI_FAIL;

// Keeps three outcomes apart: kNoValue with a null pointer for no text, kOk for a text, empty ones
// included, and KVI_FAIL when the string cannot be made. Only c_str() is passed on, without a
// length, so a text with a null character inside ends there.
KVIR text_out(const std::optional<std::u16string>& t, IKVIString** out) {
  if (!out) return kNoOut;
  *out = nullptr;
  if (!t) return kNoValue;
  return CreateKVIString(t->c_str(), out) == KVI_OK ? kOk : KVI_FAIL;
}
// Writes 0 before it looks at the value, so only the result tells a real 0 from none: a value of 0
// gives 0 with kOk, no value gives 0 with kNoValue.
KVIR int_out(std::optional<std::int32_t> v, I32* out) {
  if (!out) return kNoOut;
  *out = 0;
  if (!v) return kNoValue;
  *out = *v;
  return kOk;
}
// Maps true to 1 and false to 0 and keeps "none" as none: false gives 0 with kOk, an unknown
// answer gives 0 with kNoValue.
KVIR bool_out(std::optional<bool> v, I32* out) {
  return int_out(v ? std::optional<std::int32_t>(*v ? 1 : 0) : std::nullopt, out);
}

// Declared ahead because hand and list_of need it here, while its body needs the complete face
// classes further down.
IKVIUnknown* face_of(DefObject* d);

// Hands out the face of a definition with one reference for the caller.
template <class T>
KVIR hand(DefObject* d, T** out) {
  if (!out) return kNoOut;
  *out = nullptr;
  if (!d) return kNoValue;
  // face_of adds no reference, so the one for the caller is taken here; it counts on the
  // definition itself. The cast that follows is unchecked: the caller must choose a T that the
  // face of this kind of definition really implements.
  IKVIUnknown* face = face_of(d);
  if (!face) return KVI_FAIL;
  face->addRef();
  *out = static_cast<T*>(face);
  return kOk;
}

// Reads a list by a 1-based index. With three items, 1 gives items[0], 3 gives items[2], and 0 or
// 4 gives kNoValue. The test for less than 1 is needed because 0 would pass the size test and then
// index with -1.
template <class T>
KVIR element(const std::vector<DefRef>& items, I32 index, T** out) {
  if (!out) return kNoOut;
  *out = nullptr;
  if (index < 1 || static_cast<std::size_t>(index) > items.size()) return kNoValue;
  return hand(items[static_cast<std::size_t>(index - 1)].get(), out);
}

// A definition list: holds one reference on each item.
class DefList final : public KVIDefList {
 public:
  // The count starts at 0, so whoever creates a list must take the first reference, as list_of
  // does.
  explicit DefList(const KVIID& iid) : iid_(iid) {}
  // Answers to the generic list identifier and to the one given at construction, which is what
  // sets a list of classes apart from one of variables or scripts.
  KVIR queryInterface(const KVIID& iid, void** out) override {
    if (!out) return kNoOut;
    if (iid == iid_ || iid == IID_KVIDefList) {
      *out = static_cast<KVIDefList*>(this);
      addRef();
      return kOk;
    }
    *out = nullptr;
    return KVI_FAIL;
  }
  std::uint32_t addRef() override { return ++refs_; }
  std::uint32_t release() override {
    // The count is copied first because Destroy deletes the list, after which refs_ may no longer
    // be read.
    const std::uint32_t left = --refs_;
    if (left == 0) Destroy();
    return left;
  }
  // The reference is taken only after the append has worked, so a refused item keeps its count
  // unchanged.
  KVIR Add(IKVIUnknown* item) override {
    if (!item || items_.append(item) != KVI_OK) return KVI_FAIL;
    item->addRef();
    return kOk;
  }
  KVIR Remove(I32 index) override {
    if (index < 1 || static_cast<std::uint32_t>(index) > items_.count()) return KVI_FAIL;
    // Walks from the front: index 3 means first, next, next. This moves the same cursor that First
    // and Next use, so a caller that removes items during its own walk must start the walk again.
    void* item = items_.first();
    for (I32 i = 1; i < index; ++i) item = items_.next();
    items_.remove(item);
    // The list's reference goes last, since it may be the one that keeps the item alive.
    static_cast<IKVIUnknown*>(item)->release();
    return kOk;
  }
  KVIR GetCount(I32* out) override {
    if (!out) return kNoOut;
    *out = static_cast<I32>(items_.count());
    return kOk;
  }
  KVIR First(IKVIUnknown** out) override { return give(items_.first(), out); }
  KVIR Next(IKVIUnknown** out) override { return give(items_.next(), out); }
  KVIR Last(IKVIUnknown** out) override { return give(items_.firstNode(), out); }
  KVIR Previous(IKVIUnknown** out) override { return give(items_.nextNode(), out); }
  // Gives back the reference on each item and deletes the list, without looking at refs_. Release
  // calls it at 0; after a direct call no pointer to the list may be used. The loop asks for the
  // first item again each time because the previous one has just been taken out.
  void Destroy() override {
    for (void* item = items_.first(); item; item = items_.first()) {
      items_.remove(item);
      static_cast<IKVIUnknown*>(item)->release();
    }
    delete this;
  }

 private:
  // Private, so a list can live only on the heap and ends through Destroy, which releases the
  // items.
  ~DefList() = default;
  // Adds a reference that the caller must release. A null item sets the out pointer to null and
  // gives KVI_FAIL, which is how a walk learns that it has reached the end.
  KVIR give(void* item, IKVIUnknown** out) {
    if (!out) return kNoOut;
    *out = static_cast<IKVIUnknown*>(item);
    if (!item) return KVI_FAIL;
    (*out)->addRef();
    return kOk;
  }
  KVIID iid_;
  std::uint32_t refs_ = 0;
  ObPtrList items_;
};

// Builds a list of its own from the definitions, with one reference for the caller. It is a
// snapshot: Add and Remove on it leave the source vector alone, and its items stay alive when the
// source goes. An empty vector gives an empty list and kOk.
KVIR list_of(const KVIID& iid, const std::vector<DefRef>& items, KVIDefList** out) {
  if (!out) return kNoOut;
  *out = nullptr;
  auto* list = new (std::nothrow) DefList(iid);
  if (!list) return KVI_FAIL;
  list->addRef();
  for (const DefRef& r : items) {
    IKVIUnknown* face = face_of(r.get());
    if (!face || list->Add(face) != kOk) {
      // Drops the only reference, so Destroy runs and gives back the items added so far; the out
      // pointer stays null.
      list->release();
      return KVI_FAIL;
    }
  }
  *out = list;
  return kOk;
}

// The base of every face: queryInterface by identifier, the native count.
template <class Iface>
class Face : public Iface, public DefFace {
 public:
  // Takes no reference on the definition. The face lives as long as its definition does, so a
  // reference from here would keep both alive for good.
  Face(DefObject* d, const KVIID& own, bool type) : d_(d), own_(own), type_(type) {}
  KVIR queryInterface(const KVIID& iid, void** out) override {
    if (!out) return 0;
    // Faces of types also answer to the general type identifier, so a class or an enumeration can
    // be asked for as a plain type.
    if (iid == own_ || (type_ && iid == IID_KVITypeDef)) {
      *out = static_cast<Iface*>(this);
      return 1;
    }
    *out = nullptr;
    return 0;
  }
  std::uint32_t addRef() override {
    d_->add_ref();
    return static_cast<std::uint32_t>(d_->refs());
  }
  std::uint32_t release() override {
    // Worked out beforehand because d_ and this face may be gone after the release. A definition
    // handed out by found starts at 0, which would make this -1; the result is then reported as 0.
    const std::int32_t left = d_->refs() - 1;
    d_->release();  // may delete this face with its definition
    return static_cast<std::uint32_t>(left < 0 ? 0 : left);
  }

 protected:
  DefObject* d_;
  KVIID own_;
  bool type_;
};

// The type slots over a TypeDef.
template <class Iface>
class TypeFace : public Face<Iface> {
 public:
  TypeFace(TypeDef* t, const KVIID& own) : Face<Iface>(t, own, true), t_(t) {}
  // name() returns a plain string, so even an empty name is a value and gives kOk. library_name()
  // is optional and can give kNoValue. The same split holds for the other slots: only a getter
  // with an optional result can report "none".
  KVIR GetName(IKVIString** out) override { return text_out(t_->name(), out); }
  KVIR GetLibraryName(IKVIString** out) override { return text_out(t_->library_name(), out); }
  KVIR GetDataTypeOf(IKVIString** out) override { return text_out(t_->data_type_of(), out); }
  KVIR GetCategory(I32* out) override { return int_out(t_->category(), out); }
  KVIR GetIsVariableLength(I32* out) override { return bool_out(t_->variable_length(), out); }
  KVIR GetIsSystemType(I32* out) override { return bool_out(t_->is_system_type(), out); }
  KVIR GetIsVisualType(I32* out) override { return bool_out(t_->is_visual_type(), out); }
  KVIR GetIsStructure(I32* out) override { return bool_out(t_->is_structure(), out); }

 protected:
  // The same object as d_ in the base, kept with its own type so that the slots need no cast.
  TypeDef* t_;
};

class SimpleFace final : public TypeFace<KVITypeDef> {
 public:
  explicit SimpleFace(TypeDef* t) : TypeFace(t, IID_KVISimpleTypeDef) {}
};

class EnumFace final : public TypeFace<KVIEnumDef> {
 public:
  explicit EnumFace(EnumDef* e) : TypeFace(e, IID_KVIEnumDef), e_(e) {}
  KVIR GetItemValue(I32 item, I32* out) override {
    EnumItemDef* i = item_at(item);
    return int_out(i ? std::optional<std::int32_t>(i->value()) : std::nullopt, out);
  }
  KVIR GetItemName(I32 item, IKVIString** out) override {
    EnumItemDef* i = item_at(item);
    return text_out(i ? std::optional<std::u16string>(i->name()) : std::nullopt, out);
  }
  KVIR GetItemCount(I32* out) override {
    // A null list means the items could not be had and gives kNoValue, whereas an empty list gives
    // a count of 0 with kOk.
    const std::vector<DefRef>* items = e_->items();
    return int_out(items ? std::optional<std::int32_t>(static_cast<std::int32_t>(items->size())) : std::nullopt,
                   out);
  }

 private:
  // The n-th item, from 1, or null when there is no such item or no list; both item slots turn
  // null into kNoValue. The pointer carries no reference of its own, as the enumeration's list
  // holds the item.
  EnumItemDef* item_at(I32 n) {
    const std::vector<DefRef>* items = e_->items();
    if (!items || n < 1 || static_cast<std::size_t>(n) > items->size()) return nullptr;
    return static_cast<EnumItemDef*>((*items)[static_cast<std::size_t>(n - 1)].get());
  }
  EnumDef* e_;
};

class EnumItemFace final : public Face<KVIEnumItemDef> {
 public:
  explicit EnumItemFace(EnumItemDef* i) : Face(i, IID_KVIEnumItemDef, false), i_(i) {}
  KVIR GetName(IKVIString** out) override { return text_out(i_->name(), out); }
  KVIR GetValue(I32* out) override { return int_out(i_->value(), out); }

 private:
  EnumItemDef* i_;
};

// The property slots over a definition's name/value pairs (1-based): an
// index or name not there gives an empty string.
KVIR property_text(const PropertyPairs& pairs, I32 index, bool value, IKVIString** out) {
  // Unlike element, this reports kOk for a wrong index, so a caller cannot tell it from a property
  // with an empty value and has to check GetPropertyCount first.
  if (index < 1 || static_cast<std::size_t>(index) > pairs.size()) return text_out(std::u16string(), out);
  const auto& pair = pairs[static_cast<std::size_t>(index - 1)];
  return text_out(value ? pair.second : pair.first, out);
}
KVIR find_property(const PropertyPairs& pairs, IKVIString* name, IKVIString** out) {
  if (!out) return kNoOut;
  // Stays null for a missing name, and then no pair matches and the result is an empty string. The
  // comparison is exact, case included, and the first of several equal names wins.
  const char16_t* text = nullptr;
  if (name) name->getText(&text);
  for (const auto& pair : pairs)
    if (text && pair.first == text) return text_out(pair.second, out);
  return text_out(std::u16string(), out);
}
// The argument is an expression that is evaluated again in every slot, so each call fetches the
// pairs anew: reading the names and values of 10 properties by index fetches them 20 times.
#define KV_PROPERTIES(pairs)                                                                                     \
  KVIR GetPropertyName(I32 index, IKVIString** out) override { return property_text(pairs, index, false, out); } \
  KVIR GetPropertyValue(I32 index, IKVIString** out) override { return property_text(pairs, index, true, out); } \
  KVIR FindProperty(IKVIString* name, IKVIString** out) override { return find_property(pairs, name, out); }     \
  KVIR GetPropertyCount(I32* out) override { return int_out(static_cast<I32>(pairs.size()), out); }

class ClassFace final : public TypeFace<KVIClassDef> {
 public:
  explicit ClassFace(ClassDef* c) : TypeFace(c, IID_KVIClassDef), c_(c) {}
  KVIR GetAncestor(KVIClassDef** out) override { return hand(c_->ancestor(), out); }
  KVIR GetParentClass(KVIClassDef** out) override { return hand(c_->parent_class(), out); }
  KVIR GetIsAutoinstantiate(I32* out) override { return bool_out(c_->is_autoinstantiate(), out); }
  KVIR GetNestedClass(I32 index, KVIClassDef** out) override { return element(c_->nested_classes(), index, out); }
  KVIR GetNestedClassList(KVIDefList** out) override {
    return list_of(IID_KVIClassDefList, c_->nested_classes(), out);
  }
  KVIR GetVariable(I32 index, KVIVariableDef** out) override { return element(c_->variables(), index, out); }
  KVIR GetVariableList(KVIDefList** out) override { return list_of(IID_KVIVariableDefList, c_->variables(), out); }
  KVIR GetScript(I32 index, KVIScriptDef** out) override { return element(c_->scripts(), index, out); }
  KVIR GetScriptList(KVIDefList** out) override { return list_of(IID_KVIScriptDefList, c_->scripts(), out); }
  KVIR FindMatchingFunction(IKVIString* name, IKVIStringList* arguments, KVIScriptDef** out) override {
    if (!out) return kNoOut;
    *out = nullptr;
    const char16_t* text = nullptr;
    // A missing or unreadable name counts as "no such function" and not as a failure.
    if (!name || name->getText(&text) != KVI_OK || !text) return kNoValue;
    std::vector<std::u16string> args;
    // A null list means a call without arguments and is looked up with an empty vector.
    if (arguments) {
      IKVIString* a = nullptr;
      // The loop owns each string it receives and releases it once the text is copied. Resetting
      // the pointer makes the test on it end the loop if next reports success without giving an
      // item.
      for (KVIRESULT rc = arguments->first(&a); rc == KVI_OK && a; rc = arguments->next(&a)) {
        const char16_t* t = nullptr;
        a->getText(&t);
        // A string without text still takes its place as an empty one, so the number and order of
        // the arguments stay right for the match.
        args.emplace_back(t ? t : u"");
        a->release();
        a = nullptr;
      }
    }
    return hand(c_->find_matching_function(text, args), out);
  }
  KVIR GetCompiledEntryHex(IKVIString** out) override { return text_out(c_->compiled_entry_hex(), out); }
  KVIR GetNestedClassCount(I32* out) override { return int_out(static_cast<I32>(c_->nested_classes().size()), out); }
  KVIR GetVariableCount(I32* out) override { return int_out(static_cast<I32>(c_->variables().size()), out); }
  KVIR GetScriptCount(I32* out) override { return int_out(static_cast<I32>(c_->scripts().size()), out); }
  KV_PROPERTIES(c_->properties())

 private:
  ClassDef* c_;
};

class BoundsFace final : public Face<KVIArrayBoundsDef> {
 public:
  explicit BoundsFace(ArrayBoundsDef* b) : Face(b, IID_KVIArrayBoundsDef, false), b_(b) {}
  KVIR GetLowerBound(I32* out) override { return int_out(b_->lower, out); }
  // The setters write into the definition itself, so the change shows to everyone who holds it.
  // The two bounds are not compared, and lower may exceed upper.
  KVIR SetLowerBound(I32 v) override {
    b_->lower = v;
    return kOk;
  }
  KVIR GetUpperBound(I32* out) override { return int_out(b_->upper, out); }
  KVIR SetUpperBound(I32 v) override {
    b_->upper = v;
    return kOk;
  }

 private:
  ArrayBoundsDef* b_;
};

class CardinalityFace final : public Face<KVIVariableCardinalityDef> {
 public:
  explicit CardinalityFace(CardinalityDef* c) : Face(c, IID_KVIVariableCardinalityDef, false), c_(c) {}
  KVIR GetCardinality(I32* out) override { return int_out(c_->kind(), out); }
  KVIR GetLowerBound(I32 n, I32* out) override {
    ArrayBoundsDef* b = bound(n);
    return int_out(b ? std::optional<std::int32_t>(b->lower) : std::nullopt, out);
  }
  KVIR GetUpperBound(I32 n, I32* out) override {
    ArrayBoundsDef* b = bound(n);
    return int_out(b ? std::optional<std::int32_t>(b->upper) : std::nullopt, out);
  }
  KVIR GetDimensionCount(I32* out) override { return int_out(c_->dimensions(), out); }

 private:
  // The bounds of dimension n, from 1, or null outside the list, which the two slots above report
  // as kNoValue.
  ArrayBoundsDef* bound(I32 n) {
    const std::vector<DefRef>& b = c_->bounds();
    if (n < 1 || static_cast<std::size_t>(n) > b.size()) return nullptr;
    return static_cast<ArrayBoundsDef*>(b[static_cast<std::size_t>(n - 1)].get());
  }
  CardinalityDef* c_;
};

class VariableFace final : public Face<KVIVariableDef> {
 public:
  explicit VariableFace(VariableDef* v) : Face(v, IID_KVIVariableDef, false), v_(v) {}
  KVIR GetName(IKVIString** out) override { return text_out(v_->facts().name, out); }
  KVIR GetTypeDef(KVITypeDef** out) override { return hand(v_->type_info(), out); }
  KVIR GetCardinalityKind(I32* out) override {
    CardinalityDef* c = v_->cardinality();
    return int_out(c ? std::optional<std::int32_t>(c->kind()) : std::nullopt, out);
  }
  KVIR GetCardinality(KVIVariableCardinalityDef** out) override { return hand(v_->cardinality(), out); }
  KVIR GetInitialValue(IKVIValue** out) override {
    if (!out) return kNoOut;
    *out = nullptr;
    ob_this* s = v_->session();
    // Asked for before the runtime is looked at, so a variable without an initial value gives
    // kNoValue even in a program where the component runtime is not linked.
    const std::optional<OT_DATA_NODE> value = v_->initial_value(s);
    if (!value) return kNoValue;
    IKVISessionRuntime* runtime = nullptr;
    if (!CreateKVISessionRuntime || !CreateKVIValueRuntime) return KVI_FAIL;
    if (CreateKVISessionRuntime(s, &runtime) != KVI_OK || !runtime) return KVI_FAIL;
    IKVISession* session = nullptr;
    // The session is used after the runtime is released, so it has to hold by its own reference.
    // Its pointer, not the result of the call, tells whether it was obtained.
    runtime->queryInterface(IID_IKVISession, reinterpret_cast<void**>(&session));
    runtime->release();
    if (!session) return KVI_FAIL;
    IKVIValueRecord* record = nullptr;
    KVIR rc = CreateKVIValueRuntime(&*value, session, &record);
    // Released before the result is tested, so that the failure path drops it too.
    session->release();
    if (rc != KVI_OK || !record) return KVI_FAIL;
    rc = record->queryInterface(IID_IKVIValue, reinterpret_cast<void**>(out));
    record->release();
    return rc == KVI_OK ? kOk : KVI_FAIL;
  }
  KVIR GetOverridesAncestorValue(I32* out) override { return bool_out(v_->overrides_ancestor_value(), out); }
  KVIR GetReadAccess(I32* out) override { return int_out(v_->read_access(), out); }
  KVIR GetWriteAccess(I32* out) override { return int_out(v_->write_access(), out); }
  KVIR GetIsConstant(I32* out) override {
    // An argument reports 0 here even when its record is marked constant.
    return bool_out(v_->facts().kind != kArgumentVar && v_->facts().constant, out);
  }
  KVIR GetCallingConvention(I32* out) override { return int_out(v_->calling_convention(), out); }
  KVIR GetKind(I32* out) override { return int_out(v_->facts().kind, out); }
  // Speaks of the variable's type and not of the variable: the answer is 1 when the type word
  // belongs to the same group as the variable.
  KVIR GetIsLocallyDefined(I32* out) override { return bool_out(v_->facts().typeGroup == v_->described_group(), out); }
  KVIR GetIsUserDefined(I32* out) override { return bool_out(v_->user_defined(), out); }
  KVIR GetDimensionCount(I32* out) override {
    CardinalityDef* c = v_->cardinality();
    return int_out(c ? std::optional<std::int32_t>(c->dimensions()) : std::nullopt, out);
  }
  KVIR GetBounds(I32 n, I32* lower, I32* upper) override {
    if (!lower || !upper) return kNoOut;
    // Reads the pairs kept in the facts, not the ArrayBoundsDef objects behind CardinalityFace, so
    // bounds changed through a setter do not show here. For a wrong dimension the caller's two
    // variables keep their old values, where int_out would write 0.
    const auto& b = v_->facts().bounds;
    if (n < 1 || static_cast<std::size_t>(n) > b.size()) return kNoValue;
    *lower = b[static_cast<std::size_t>(n - 1)].first;
    *upper = b[static_cast<std::size_t>(n - 1)].second;
    return kOk;
  }
  KV_PROPERTIES(v_->properties())

 private:
  VariableDef* v_;
};

class ScriptFace final : public Face<KVIScriptDef> {
 public:
  explicit ScriptFace(ScriptDef* s) : Face(s, IID_KVIScriptDef, false), s_(s) {}
  KVIR GetName(IKVIString** out) override { return text_out(s_->name(), out); }
  KVIR GetPrototypeText(IKVIString** out) override { return text_out(s_->prototype_text(), out); }
  KVIR GetKind(I32* out) override { return int_out(s_->kind(), out); }
  KVIR GetReturnTypeDef(KVITypeDef** out) override { return hand(s_->return_type(), out); }
  KVIR GetReturnCardinality(KVIVariableCardinalityDef** out) override { return hand(s_->return_cardinality(), out); }
  // The id is an unsigned 16-bit number and is widened, so 0xFFFF arrives as 65535 and not as -1.
  KVIR GetScriptId(I32* out) override { return int_out(s_->vtable_id(), out); }
  KVIR GetSource(IKVIString** out) override { return text_out(s_->source(), out); }
  KVIR GetIsScripted(I32* out) override { return bool_out(s_->is_scripted(), out); }
  KVIR GetIsLocallyDefined(I32* out) override { return bool_out(s_->is_locally_defined(), out); }
  KVIR GetIsLocallyScripted(I32* out) override { return bool_out(s_->is_locally_scripted(), out); }
  KVIR GetExternalUserFunction(IKVIString** out) override { return text_out(s_->external_user_function(), out); }
  KVIR GetSystemFunction(IKVIString** out) override { return text_out(s_->system_function(), out); }
  KVIR GetAliasName(IKVIString** out) override { return text_out(s_->alias_name(), out); }
  KVIR GetEventIdName(IKVIString** out) override { return text_out(s_->event_id_name(), out); }
  KVIR GetEventId(I32* out) override { return int_out(s_->event_id(), out); }
  KVIR GetIsRPCFunction(I32* out) override { return bool_out(s_->is_rpc_function(), out); }
  KVIR GetIsExternalEvent(I32* out) override { return bool_out(s_->is_external_event(), out); }
  // This count can be none and then gives kNoValue, while the counts of locals and listed classes
  // are list sizes and give at least 0.
  KVIR GetArgumentCount(I32* out) override { return int_out(s_->argument_count(), out); }
  KVIR GetArgument(I32 index, KVIVariableDef** out) override { return element(s_->arguments(), index, out); }
  KVIR GetArgumentList(KVIDefList** out) override { return list_of(IID_KVIVariableDefList, s_->arguments(), out); }
  KVIR GetLocalVariableCount(I32* out) override { return int_out(static_cast<I32>(s_->locals().size()), out); }
  KVIR GetLocalVariable(I32 index, KVIVariableDef** out) override { return element(s_->locals(), index, out); }
  KVIR GetLocalVariableList(KVIDefList** out) override {
    return list_of(IID_KVIVariableDefList, s_->locals(), out);
  }
  KVIR GetAccess(I32* out) override { return int_out(s_->access(), out); }
  KV_PROPERTIES(s_->properties())
  KVIR GetListedClass(I32 index, KVIClassDef** out) override { return element(s_->listed_classes(), index, out); }
  KVIR GetListedClassCount(I32* out) override {
    return int_out(static_cast<I32>(s_->listed_classes().size()), out);
  }

 private:
  ScriptDef* s_;
};

// Returns the one face of a definition, made at the first request and then kept by the definition,
// so repeated requests give the same pointer. It adds no reference; hand and DefList take their
// own. An unknown kind gives null.
IKVIUnknown* face_of(DefObject* d) {
  if (!d) return nullptr;
  // DefFace and the interface are separate bases of the face, so getting from one to the other
  // takes a dynamic_cast.
  if (DefFace* f = d->face()) return dynamic_cast<IKVIUnknown*>(f);
  DefFace* made = nullptr;
  IKVIUnknown* face = nullptr;
  // Keeps the new face under both of its bases, since the two pointers may differ in address: one
  // goes to set_face, the other to the caller.
  auto make = [&](auto* f) {
    made = f;
    face = f;
  };
  // Classes and enumerations are TypeDefs too, so they must be tested before TypeDef; otherwise
  // they would get a SimpleFace and lose their own slots.
  if (auto* c = dynamic_cast<ClassDef*>(d)) {
    make(new ClassFace(c));
  } else if (auto* e = dynamic_cast<EnumDef*>(d)) {
    make(new EnumFace(e));
  } else if (auto* t = dynamic_cast<TypeDef*>(d)) {
    make(new SimpleFace(t));
  } else if (auto* i = dynamic_cast<EnumItemDef*>(d)) {
    make(new EnumItemFace(i));
  } else if (auto* v = dynamic_cast<VariableDef*>(d)) {
    make(new VariableFace(v));
  } else if (auto* k = dynamic_cast<CardinalityDef*>(d)) {
    make(new CardinalityFace(k));
  } else if (auto* b = dynamic_cast<ArrayBoundsDef*>(d)) {
    make(new BoundsFace(b));
  } else if (auto* s = dynamic_cast<ScriptDef*>(d)) {
    make(new ScriptFace(s));
  }
  d->set_face(made);
  return face;
}

// Hands a new definition out with a count of 0 (deleted when nothing holds it).
I32 found(DefObject* d, void** out) {
  if (!out) return kNoOut;
  *out = nullptr;
  if (!d) return kNoValue;
  IKVIUnknown* face = face_of(d);
  if (!face) {
    // Takes the count from 0 to 1 and back, which deletes a definition that nobody can use.
    d->add_ref();
    d->release();
    return kNoValue;
  }
  *out = face;
  return kOk;
}

// Looks a definition up through the session's own interface; find names the method, and T must be
// the interface that this method delivers, because the cast at the end is unchecked. The
// definition is passed on as received, with no reference added here.
template <class T, class Find>
I32 create_def(IKVIString* name, ob_this* session, T** out, Find find) {
  if (!name || !session || !out) return KVI_FAIL;
  *out = nullptr;
  IKVISessionRuntime* runtime = nullptr;
  if (!CreateKVISessionRuntime || CreateKVISessionRuntime(session, &runtime) != KVI_OK || !runtime) return KVI_FAIL;
  IKVISession* s = nullptr;
  runtime->queryInterface(IID_IKVISession, reinterpret_cast<void**>(&s));
  runtime->release();
  if (!s) return KVI_FAIL;
  IKVIUnknown* def = nullptr;
  const KVIR rc = (s->*find)(name, &def);
  s->release();
  // Success without a definition becomes KVI_FAIL; any other code of the lookup goes to the caller
  // unchanged.
  if (rc != KVI_OK || !def) return rc == KVI_OK ? KVI_FAIL : rc;
  *out = static_cast<T*>(def);
  return kOk;
}

}  // namespace
}  // namespace kvvm::reflect

using namespace kvvm::reflect;

extern "C" {

I32 OBFindClassDefinition(ob_this* context, void*, const char16_t* name, void** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  // A missing context or name looks the same as a name that is not found. The test must come
  // before the lookup, because a string view cannot be made from a null pointer.
  if (!context || !name) return kNoValue;
  return found(find_class_definition(context_for(context, {}), name), out);
}

I32 OBFindTypeDefinition(ob_this* context, void*, const char16_t* name, void** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  if (!context || !name) return kNoValue;
  return found(find_type_definition(context_for(context, {}), name), out);
}

I32 OBFindScriptDefinition(ob_this* context, void*, const char16_t* name, void** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  if (!context || !name) return kNoValue;
  // Scripts are looked up as functions by name alone; to choose by arguments, a caller goes
  // through FindMatchingFunction of a class.
  return found(find_function_definition(context_for(context, {}), name), out);
}

I32 CreateKVIClassDef(IKVIString* name, ob_this* session, KVIClassDef** out) {
  return create_def(name, session, out, &IKVISession::findClassDefinition);
}
I32 CreateKVITypeDef(IKVIString* name, ob_this* session, KVITypeDef** out) {
  return create_def(name, session, out, &IKVISession::findTypeDefinition);
}
I32 CreateKVIScriptDef(IKVIString* name, ob_this* session, KVIScriptDef** out) {
  return create_def(name, session, out, &IKVISession::findScriptDefinition);
}

// These three give an empty list with one reference for the caller, to be filled through Add. They
// differ only in the identifier the list answers to; Add does not check that an item is of that
// kind.
I32 CreateKVIClassDefList(KVIDefList** out) { return list_of(IID_KVIClassDefList, {}, out); }
I32 CreateKVIVariableDefList(KVIDefList** out) { return list_of(IID_KVIVariableDefList, {}, out); }
I32 CreateKVIScriptDefList(KVIDefList** out) { return list_of(IID_KVIScriptDefList, {}, out); }

}  // extern "C"
