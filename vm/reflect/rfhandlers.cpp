// The script side of the definition objects: the find functions, the root
// class's getclassdefinition, and the property getters and list functions
// of the reflection classes. A getter on a script object without a native
// definition, and every "no value" answer, gives a null result.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obtypes.h"
#include "vm/reflect/rfkinds.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace kvvm::reflect {

namespace {

OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

template <typename T>
T* self(ob_this* s) {
  return dynamic_cast<T*>(native_of(s, receiver(s)));
}

std::int32_t set(ob_this* s, OT_DATA_NODE r) {
  ot_set_return_val(s, &r);
  return 1;
}
std::int32_t null_of(ob_this* s, std::uint16_t type) {
  const std::uint16_t style = kind_of(type) == 0 ? (type == OT_STRING ? 0x0D01 : 0x1D01) : 0x0D01;
  return set(s, {0, style, type});
}
std::int32_t null_enum(ob_this* s, std::uint16_t type) { return set(s, {0, 0x0503, type}); }
std::int32_t text(ob_this* s, const std::optional<std::u16string>& t) {
  if (!t) return null_of(s, OT_STRING);
  char16_t* copy = kvvm::ot::dup_string(s, t->c_str());
  if (!copy) return null_of(s, OT_STRING);
  return set(s, {ot_word(copy), 0x0D00, OT_STRING});
}
std::int32_t boolean(ob_this* s, std::optional<bool> b) {
  if (!b) return set(s, {0, 0x0501, OT_BOOLEAN});
  return set(s, {static_cast<std::uintptr_t>(*b ? 1 : 0), 0x0500, OT_BOOLEAN});
}
std::int32_t number(ob_this* s, std::optional<std::int32_t> n, std::uint16_t type = OT_LONG) {
  if (!n) return null_of(s, type);
  return set(s, {static_cast<std::uintptr_t>(static_cast<std::uint32_t>(*n)), 0x1D00, type});
}
std::int32_t enumerated(ob_this* s, std::optional<std::int32_t> v, std::uint16_t type) {
  if (!v) return null_enum(s, type);
  return set(s, {static_cast<std::uintptr_t>(static_cast<std::uint16_t>(*v)), 0x0502, type});
}
// The script object of a definition as a reference of the class.
std::int32_t object(ob_this* s, DefObject* def, std::uint16_t type) {
  OB_OBJECT* o = def_value(s, def);
  set(s, {ot_word(o), static_cast<std::uint16_t>(o ? 0x0D00 : 0x0D01), type});
  if (OT_EXPR_SLOT* slot = kvvm::ot::return_slot(s)) slot->groupId = s->systemGroupId;
  return 1;
}
// A new unbounded array of the definitions' script objects.
std::int32_t list(ob_this* s, const std::vector<DefObject*>& defs, std::uint16_t type) {
  const auto& seams = kvvm::ot::seams();
  void* array = seams.array_create_dynamic(s, 0x0D00, type);
  if (!array) return set(s, {0, 0x2D01, type});
  for (std::uint32_t i = 0; i < defs.size(); ++i) {
    OB_OBJECT* o = def_value(s, defs[i]);
    if (!o) break;
    OT_DATA_NODE* item = seams.array_item(s, array, i, true);
    if (!item) break;
    ot_assign_lvalue_obinst(s, item, o, 0);
    item->type = type;
  }
  return set(s, {ot_word(array), 0x2D00, type});
}
std::vector<DefObject*> raw(const std::vector<DefRef>& refs) {
  std::vector<DefObject*> out;
  for (const DefRef& r : refs) out.push_back(r.get());
  return out;
}

// The next argument as a number; none when null or missing.
std::optional<std::int32_t> number_arg(ob_this* s) {
  const OT_DATA_NODE* a = ot_get_next_evaled_arg(s);
  if (!a || (a->style & 1)) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a->value));
}

// The subscript of an element function (a count, then the subscripts):
// 0-based, -1 when it names no element; none for a null count.
std::optional<std::int64_t> subscript(ob_this* s) {
  const std::optional<std::int32_t> count = number_arg(s);
  if (!count) return std::nullopt;
  const OT_DATA_NODE* subs = ot_get_next_evaled_arg(s);
  if (*count != 1 || !subs || (subs->style & 1) || !subs->value) return -1;
  const auto& seams = kvvm::ot::seams();
  void* array = ot_ptr<void>(subs);
  if (seams.array_count(s, array) < 1) return -1;
  const OT_DATA_NODE* first = seams.array_item(s, array, 0, false);
  if (!first || (first->style & 1)) return -1;
  return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(first->value))) - 1;
}

std::int32_t element(ob_this* s, const std::vector<DefRef>* items, std::uint16_t type) {
  const std::optional<std::int64_t> n = subscript(s);
  if (!n) return null_of(s, type);
  if (!items || *n < 0 || *n >= static_cast<std::int64_t>(items->size())) return object(s, nullptr, type);
  return object(s, (*items)[static_cast<std::size_t>(*n)].get(), type);
}

// An upper-bound function: the count, null for a null dimension, `other`
// for a dimension that is not 1, `none` without a native definition.
std::int32_t upper(ob_this* s, std::uint32_t argc, bool hasNative, std::int32_t count, std::int32_t other = -1,
                   std::optional<std::int32_t> none = std::nullopt) {
  if (argc >= 1) {
    const std::optional<std::int32_t> dim = number_arg(s);
    if (!dim) return null_of(s, OT_LONG);
    if (*dim != 1) return number(s, other);
  }
  if (!hasNative) return number(s, none);
  return number(s, count);
}

// The library list argument: none when it is missing or null, a null result
// when one of its elements is null.
bool library_list(ob_this* s, std::uint32_t argc, std::vector<std::u16string>* out) {
  if (argc < 2) return true;
  const OT_DATA_NODE* a = ot_get_next_evaled_arg(s);
  if (!a || (a->style & 1) || !a->value) return true;
  const auto& seams = kvvm::ot::seams();
  void* array = ot_ptr<void>(a);
  const std::uint32_t n = seams.array_count(s, array);
  for (std::uint32_t i = 0; i < n; ++i) {
    const OT_DATA_NODE* item = seams.array_item(s, array, i, false);
    if (!item || (item->style & 1) || !item->value) return false;
    out->push_back(ot_ptr<const char16_t>(item));
  }
  return true;
}

std::u16string lower(std::u16string_view t) {
  std::u16string out;
  for (char16_t ch : t) out += kvp::text::char_lower(ch);
  return out;
}

// A class word of a class kind that is not an enumeration.
bool is_class_type(ob_this* s, std::uint16_t word, std::uint16_t group) {
  if (word == kNotFound || word == kNoType || kind_of(word) == 0 || kind_of(word) == 3) return false;
  OB_GROUP_DATA* g = kind_of(word) == 1 ? static_cast<OB_GROUP_DATA*>(s->systemGroup) : kvvm::ob::group_data_of(s, group);
  return g && !ob_is_type_enum(s, g, word);
}

// The type word and group of a name in the lookup session: a nested class
// by "outer`inner", else a class by name, else (types only) a simple or
// system type first.
std::pair<std::uint16_t, std::uint16_t> search(ob_this* s, std::u16string_view name, bool types) {
  std::uint16_t gid = kNoGroup;
  const std::size_t grave = name.find(u'`');
  if (grave != std::u16string_view::npos) {
    const std::u16string outer(name.substr(0, grave));
    const std::uint16_t w = ob_class_srch_by_name(s, outer.c_str(), &gid);
    OB_GROUP_DATA* g = w == kNotFound || w == kNoType ? nullptr : kvvm::ob::group_data_of(s, gid);
    if (!g) return {kNotFound, kNoGroup};
    return {ob_type_reference(s, g, lower(name.substr(grave + 1)).c_str()), gid};
  }
  const std::u16string n(name);
  if (types) {
    const auto t = static_cast<std::uint16_t>(ot_type_srch(n.c_str()));
    if (t != kNotFound) return {t, s->systemGroupId};
  }
  const std::uint16_t w = ob_class_srch_by_name(s, n.c_str(), &gid);
  if (w != kNotFound && w != kNoType) return {w, kind_of(w) == 1 ? s->systemGroupId : gid};
  // Enumerations and classes of the system type group.
  if (auto* system = static_cast<OB_GROUP_DATA*>(s->systemGroup)) {
    const std::uint16_t t = ob_type_reference(s, system, lower(n).c_str());
    if (t != kNotFound && t != kNoType) return {t, s->systemGroupId};
  }
  return {kNotFound, kNoGroup};
}

// The three find functions' arguments and context; none gives a null result.
TypeInfoContext* find_context(ob_this* s, std::uint32_t argc, std::optional<std::u16string>* name) {
  std::int32_t isNull = 0;
  auto* t = static_cast<const char16_t*>(ot_get_valptr_arg(s, &isNull));
  if (isNull || !t) return nullptr;
  *name = std::u16string(t);
  std::vector<std::u16string> libraries;
  if (!library_list(s, argc, &libraries)) return nullptr;
  return context_for(s, libraries);
}

}  // namespace

DefObject* find_class_definition(TypeInfoContext* c, std::u16string_view name) {
  if (!c) return nullptr;
  const auto [w, g] = search(c->lookup, name, false);
  return is_class_type(c->lookup, w, g) ? new ClassDef(c, w, g) : nullptr;
}

DefObject* find_type_definition(TypeInfoContext* c, std::u16string_view name) {
  if (!c) return nullptr;
  const auto [w, g] = search(c->lookup, name, true);
  if (w == kNotFound || w == kNoType) return nullptr;
  return make_type_def(c, w, g);
}

DefObject* find_function_definition(TypeInfoContext* c, std::u16string_view name) {
  if (!c) return nullptr;
  const std::u16string n(name);
  std::uint16_t pair[2] = {kNoGroup, kNoType};
  const std::uint16_t vtableId = ob_get_global_func_index(c->lookup, n.c_str(), pair);
  if (vtableId == 0xFFFF || pair[1] == kNotFound || pair[1] == kNoType) return nullptr;
  return new ScriptDef(c, pair[0], pair[1], vtableId, pair[0], kNotFound);
}

}  // namespace kvvm::reflect

using namespace kvvm::reflect;

#define KV_REFLECT_HANDLER(name) extern "C" KVVM_API std::int32_t name(ob_this* s, std::uint32_t argc)

// ---- Finding definitions ----------------------------------------------------------------------------

KV_REFLECT_HANDLER(fnFindClass) {
  std::optional<std::u16string> name;
  TypeInfoContext* c = find_context(s, argc, &name);
  return object(s, c ? find_class_definition(c, *name) : nullptr, kClassDefinitionClass);
}

KV_REFLECT_HANDLER(fnFindType) {
  std::optional<std::u16string> name;
  TypeInfoContext* c = find_context(s, argc, &name);
  return object(s, c ? find_type_definition(c, *name) : nullptr, kTypeDefinitionClass);
}

KV_REFLECT_HANDLER(fnFindFunctionDefinition) {
  std::optional<std::u16string> name;
  TypeInfoContext* c = find_context(s, argc, &name);
  return object(s, c ? find_function_definition(c, *name) : nullptr, kScriptDefinitionClass);
}

KV_REFLECT_HANDLER(Kyvobject_getClassDefinition) {
  (void)argc;
  OB_OBJECT* o = receiver(s);
  const ob_class_hndl h = o ? ob_get_obinst_class_hndl(s, o) : ob_make_class_hndl(kNoGroup, kNoType);
  const std::uint16_t w = ob_class_hndl_class(h);
  TypeInfoContext* c = w == kNoType || w == kNotFound ? nullptr : context_for(s, {});
  const std::uint16_t g = kind_of(w) == 1 ? s->systemGroupId : ob_class_hndl_group(h);
  return object(s, c && is_class_type(s, w, g) ? new ClassDef(c, w, g) : nullptr, kClassDefinitionClass);
}

// The destroy handler of every reflection script object.
KV_REFLECT_HANDLER(ClassDefinitionObject_destroyObject) {
  (void)argc;
  OB_OBJECT* o = receiver(s);
  if (DefObject* def = native_of(s, o)) {
    def->bind(s, nullptr);
    def->release();
  }
  return 1;
}

KV_REFLECT_HANDLER(fn1DLowerBound) {
  if (argc >= 1) {
    const std::optional<std::int32_t> dim = number_arg(s);
    if (!dim) return null_of(s, OT_LONG);
    if (*dim != 1) return number(s, -1);
  }
  return number(s, 1);
}

// ---- Types ------------------------------------------------------------------------------------------

KV_REFLECT_HANDLER(TypeDefinition_GetName) {
  (void)argc;
  TypeDef* t = self<TypeDef>(s);
  return text(s, t ? std::optional<std::u16string>(t->name()) : std::nullopt);
}
KV_REFLECT_HANDLER(TypeDefinition_GetLibraryName) {
  (void)argc;
  TypeDef* t = self<TypeDef>(s);
  return text(s, t ? t->library_name() : std::nullopt);
}
KV_REFLECT_HANDLER(TypeDefinition_GetDataTypeOf) {
  (void)argc;
  TypeDef* t = self<TypeDef>(s);
  return text(s, t ? std::optional<std::u16string>(t->data_type_of()) : std::nullopt);
}
KV_REFLECT_HANDLER(TypeDefinition_GetCategory) {
  (void)argc;
  TypeDef* t = self<TypeDef>(s);
  return enumerated(s, t ? std::optional<std::int32_t>(t->category()) : std::nullopt, kTypeCategoryEnum);
}
KV_REFLECT_HANDLER(TypeDefinition_GetIsVariableLength) {
  (void)argc;
  TypeDef* t = self<TypeDef>(s);
  return boolean(s, t ? std::optional<bool>(t->variable_length()) : std::nullopt);
}
KV_REFLECT_HANDLER(TypeDefinition_GetIsSystemType) {
  (void)argc;
  TypeDef* t = self<TypeDef>(s);
  return boolean(s, t ? t->is_system_type() : std::nullopt);
}
KV_REFLECT_HANDLER(TypeDefinition_GetIsVisualType) {
  (void)argc;
  TypeDef* t = self<TypeDef>(s);
  return boolean(s, t ? std::optional<bool>(t->is_visual_type()) : std::nullopt);
}
KV_REFLECT_HANDLER(TypeDefinition_GetIsStructure) {
  (void)argc;
  TypeDef* t = self<TypeDef>(s);
  return boolean(s, t ? std::optional<bool>(t->is_structure()) : std::nullopt);
}

KV_REFLECT_HANDLER(EnumerationDefinition_GetEnumeration) {
  (void)argc;
  EnumDef* e = self<EnumDef>(s);
  return element(s, e ? e->items() : nullptr, kEnumItemDefinitionClass);
}
KV_REFLECT_HANDLER(EnumerationDefinition_EnumUpperBound) {
  EnumDef* e = self<EnumDef>(s);
  const std::vector<DefRef>* items = e ? e->items() : nullptr;
  return upper(s, argc, e != nullptr, items ? static_cast<std::int32_t>(items->size()) : 0);
}
KV_REFLECT_HANDLER(EnumerationDefinition_GetEnumerationList) {
  (void)argc;
  EnumDef* e = self<EnumDef>(s);
  const std::vector<DefRef>* items = e ? e->items() : nullptr;
  if (!items) return set(s, {0, 0x2D01, kEnumItemDefinitionClass});
  return list(s, raw(*items), kEnumItemDefinitionClass);
}
KV_REFLECT_HANDLER(EnumerationItemDefinition_getName) {
  (void)argc;
  EnumItemDef* e = self<EnumItemDef>(s);
  return text(s, e ? std::optional<std::u16string>(e->name()) : std::nullopt);
}
KV_REFLECT_HANDLER(EnumerationItemDefinition_getValue) {
  (void)argc;
  EnumItemDef* e = self<EnumItemDef>(s);
  return number(s, e ? std::optional<std::int32_t>(e->value()) : std::nullopt, OT_ULONG);
}

// ---- Classes ----------------------------------------------------------------------------------------

KV_REFLECT_HANDLER(ClassDef_GetAncestor) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  return object(s, c ? c->ancestor() : nullptr, kClassDefinitionClass);
}
KV_REFLECT_HANDLER(ClassDef_GetWithInClass) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  return object(s, c ? c->parent_class() : nullptr, kClassDefinitionClass);
}
KV_REFLECT_HANDLER(ClassDef_GetIsAutoinstantiate) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  return boolean(s, c ? c->is_autoinstantiate() : std::nullopt);
}
KV_REFLECT_HANDLER(ClassDef_GetRoutine) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  return element(s, c ? &c->scripts() : nullptr, kScriptDefinitionClass);
}
KV_REFLECT_HANDLER(ClassDef_GetRoutineList) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  if (!c) return set(s, {0, 0x2D01, kScriptDefinitionClass});
  return list(s, raw(c->scripts()), kScriptDefinitionClass);
}
KV_REFLECT_HANDLER(ClassDef_GetNumScripts) {
  ClassDef* c = self<ClassDef>(s);
  return upper(s, argc, c != nullptr, c ? static_cast<std::int32_t>(c->scripts().size()) : 0, -1, -1);
}
KV_REFLECT_HANDLER(ClassDef_GetNestedClass) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  return element(s, c ? &c->nested_classes() : nullptr, kClassDefinitionClass);
}
KV_REFLECT_HANDLER(ClassDef_GetNestedClassList) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  if (!c) return set(s, {0, 0x2D01, kClassDefinitionClass});
  return list(s, raw(c->nested_classes()), kClassDefinitionClass);
}
KV_REFLECT_HANDLER(ClassDef_GetNumNstClasses) {
  ClassDef* c = self<ClassDef>(s);
  return upper(s, argc, c != nullptr, c ? static_cast<std::int32_t>(c->nested_classes().size()) : 0);
}
KV_REFLECT_HANDLER(ClassDef_GetVariable) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  return element(s, c ? &c->variables() : nullptr, kVariableDefinitionClass);
}
KV_REFLECT_HANDLER(ClassDef_GetVariableList) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  if (!c) return set(s, {0, 0x2D01, kVariableDefinitionClass});
  return list(s, raw(c->variables()), kVariableDefinitionClass);
}
KV_REFLECT_HANDLER(ClassDef_GetNumVariables) {
  ClassDef* c = self<ClassDef>(s);
  return upper(s, argc, c != nullptr, c ? static_cast<std::int32_t>(c->variables().size()) : 0, 0);
}
KV_REFLECT_HANDLER(ClassDef_FindMatchingFunction) {
  (void)argc;
  ClassDef* c = self<ClassDef>(s);
  std::int32_t isNull = 0;
  auto* name = static_cast<const char16_t*>(ot_get_valptr_arg(s, &isNull));
  if (!c || isNull || !name) return object(s, nullptr, kScriptDefinitionClass);
  std::vector<std::u16string> arguments;
  const OT_DATA_NODE* a = ot_get_next_evaled_arg(s);
  if (a && !(a->style & 1) && a->value) {
    const auto& seams = kvvm::ot::seams();
    void* array = ot_ptr<void>(a);
    const std::uint32_t n = seams.array_count(s, array);
    for (std::uint32_t i = 0; i < n; ++i) {
      const OT_DATA_NODE* item = seams.array_item(s, array, i, false);
      arguments.emplace_back(item && !(item->style & 1) && item->value ? ot_ptr<const char16_t>(item) : u"");
    }
  }
  return object(s, c->find_matching_function(name, arguments), kScriptDefinitionClass);
}

// ---- Variables -------------------------------------------------------------------------------------------

KV_REFLECT_HANDLER(VariableDef_GetName) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return text(s, v ? std::optional<std::u16string>(v->facts().name) : std::nullopt);
}
KV_REFLECT_HANDLER(VariableDef_GetTypeInfo) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return object(s, v ? v->type_info() : nullptr, kTypeDefinitionClass);
}
KV_REFLECT_HANDLER(VariableDef_GetCardinality) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return object(s, v ? v->cardinality() : nullptr, kCardinalityDefinitionClass);
}
KV_REFLECT_HANDLER(VariableDef_GetInitialValue) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  const std::optional<OT_DATA_NODE> value = v ? v->initial_value(s) : std::nullopt;
  return value ? set(s, *value) : set(s, {0, 0x0D01, OT_ANY});
}
KV_REFLECT_HANDLER(VariableDef_GetOverridesAncestorValue) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return boolean(s, v ? std::optional<bool>(v->overrides_ancestor_value()) : std::nullopt);
}
KV_REFLECT_HANDLER(VariableDef_GetReadAccess) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return enumerated(s, v ? v->read_access() : std::nullopt, kVarAccessEnum);
}
KV_REFLECT_HANDLER(VariableDef_GetWriteAccess) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return enumerated(s, v ? v->write_access() : std::nullopt, kVarAccessEnum);
}
KV_REFLECT_HANDLER(VariableDef_GetIsConstant) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return boolean(s, v ? std::optional<bool>(v->facts().kind != kArgumentVar && v->facts().constant) : std::nullopt);
}
KV_REFLECT_HANDLER(VariableDef_GetArgumentKind) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return enumerated(s, v ? std::optional<std::int32_t>(v->calling_convention()) : std::nullopt,
                    kCallingConventionEnum);
}
KV_REFLECT_HANDLER(VariableDef_GetKind) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return enumerated(s, v ? std::optional<std::int32_t>(v->facts().kind) : std::nullopt, kVariableKindEnum);
}
KV_REFLECT_HANDLER(VariableDef_GetIsUserDefined) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return boolean(s, v ? std::optional<bool>(v->user_defined()) : std::nullopt);
}
KV_REFLECT_HANDLER(VariableDef_GetIsControl) {
  (void)argc;
  VariableDef* v = self<VariableDef>(s);
  return boolean(s, v ? std::optional<bool>(v->is_control()) : std::nullopt);
}

KV_REFLECT_HANDLER(VariableCardinalityDef_GetCardinality) {
  (void)argc;
  CardinalityDef* c = self<CardinalityDef>(s);
  return enumerated(s, c ? std::optional<std::int32_t>(c->kind()) : std::nullopt, kCardinalityTypeEnum);
}
KV_REFLECT_HANDLER(VariableCardinalityDef_GetArrayDefn) {
  (void)argc;
  CardinalityDef* c = self<CardinalityDef>(s);
  return element(s, c ? &c->bounds() : nullptr, kArrayBoundsClass);
}
KV_REFLECT_HANDLER(VariableCardinalityDef_GetArrayDefns) {
  (void)argc;
  CardinalityDef* c = self<CardinalityDef>(s);
  if (!c) return set(s, {0, 0x2D01, kArrayBoundsClass});
  return list(s, raw(c->bounds()), kArrayBoundsClass);
}
KV_REFLECT_HANDLER(VariableCardinalityDef_UpperBound) {
  CardinalityDef* c = self<CardinalityDef>(s);
  return upper(s, argc, c != nullptr, c ? (c->kind() == kScalar ? -1 : c->dimensions()) : 0);
}
KV_REFLECT_HANDLER(ArrayBounds_getLowerbound) {
  (void)argc;
  ArrayBoundsDef* b = self<ArrayBoundsDef>(s);
  return number(s, b ? std::optional<std::int32_t>(b->lower) : std::nullopt);
}
KV_REFLECT_HANDLER(ArrayBounds_getUpperbound) {
  (void)argc;
  ArrayBoundsDef* b = self<ArrayBoundsDef>(s);
  return number(s, b ? std::optional<std::int32_t>(b->upper) : std::nullopt);
}

// ---- Scripts ---------------------------------------------------------------------------------------------

KV_REFLECT_HANDLER(ScriptDef_GetName) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return text(s, d ? d->name() : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetKind) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return enumerated(s, d ? d->kind() : std::nullopt, kScriptKindEnum);
}
KV_REFLECT_HANDLER(ScriptDef_GetReturnType) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return object(s, d ? d->return_type() : nullptr, kTypeDefinitionClass);
}
KV_REFLECT_HANDLER(ScriptDef_GetSource) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return text(s, d ? d->source() : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetIsScripted) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return boolean(s, d ? std::optional<bool>(d->is_scripted()) : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetIsLocallyScripted) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return boolean(s, d ? std::optional<bool>(d->is_locally_scripted()) : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetIsLocallyDefined) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return boolean(s, d ? d->is_locally_defined() : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetExternalUserFunction) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return text(s, d ? d->external_user_function() : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetSystemFunction) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return text(s, d ? d->system_function() : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetIsRPCFunction) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return boolean(s, d ? std::optional<bool>(d->is_rpc_function()) : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetAliasName) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return text(s, d ? d->alias_name() : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetEventIdName) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return text(s, d ? d->event_id_name() : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetEventId) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return number(s, d ? d->event_id() : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetIsExternalEvent) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return boolean(s, d ? std::optional<bool>(d->is_external_event()) : std::nullopt);
}
KV_REFLECT_HANDLER(ScriptDef_GetAccess) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return enumerated(s, d ? std::optional<std::int32_t>(d->access()) : std::nullopt, kVarAccessEnum);
}
KV_REFLECT_HANDLER(ScriptDef_GetArgument) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return element(s, d ? &d->arguments() : nullptr, kVariableDefinitionClass);
}
KV_REFLECT_HANDLER(ScriptDef_GetArgumentList) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  if (!d) return set(s, {0, 0x2D01, kVariableDefinitionClass});
  return list(s, raw(d->arguments()), kVariableDefinitionClass);
}
KV_REFLECT_HANDLER(ScriptDef_ArgsUpperBound) {
  ScriptDef* d = self<ScriptDef>(s);
  return upper(s, argc, d != nullptr, d ? d->argument_count().value_or(-1) : 0);
}
KV_REFLECT_HANDLER(ScriptDef_GetLocalVariable) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  return element(s, d ? &d->locals() : nullptr, kVariableDefinitionClass);
}
KV_REFLECT_HANDLER(ScriptDef_GetLocalVariableList) {
  (void)argc;
  ScriptDef* d = self<ScriptDef>(s);
  if (!d) return set(s, {0, 0x2D01, kVariableDefinitionClass});
  return list(s, raw(d->locals()), kVariableDefinitionClass);
}
KV_REFLECT_HANDLER(ScriptDef_LocsUpperBound) {
  ScriptDef* d = self<ScriptDef>(s);
  return upper(s, argc, d != nullptr, d ? static_cast<std::int32_t>(d->locals().size()) : 0);
}
