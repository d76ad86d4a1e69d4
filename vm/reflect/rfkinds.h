#pragma once
// The kinds of definitions: types (simple types, enumerations with their
// items, classes and structures), variables with their cardinality and
// array bounds, and scripts (functions and events).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vm/reflect/rfdef.h"
#include "vm/values/ottools.h"

struct OB_TYPE_DESCRIPTOR;
struct OB_PROTOTYPE;
struct OB_PROPERTY_SET;

namespace kvvm::reflect {

// A text result: the text, or none with kNoValue.
using Text = std::optional<std::u16string>;
// The name/value pairs of a property set, in their order; none for a
// missing set.
using PropertyPairs = std::vector<std::pair<std::u16string, std::u16string>>;

inline std::uint16_t kind_of(std::uint16_t word) { return static_cast<std::uint16_t>(word >> 14); }

class TypeDef : public DefObject {
 public:
  TypeDef(TypeInfoContext* c, std::uint16_t typeWord, std::uint16_t group, std::int32_t category,
          std::uint16_t locked);
  std::uint16_t system_class() const override { return kTypeDefinitionClass; }
  std::uint16_t described_group() const override { return group_; }
  std::uint16_t locked_group() const override { return locked_; }

  std::uint16_t type_word() const { return typeWord_; }
  std::int32_t category() const { return category_; }
  bool variable_length() const { return varLength_; }
  // The name ("" for no type); the group's name, "`" and the class's name
  // for a class declared in another object's group.
  std::u16string name() const;
  Text library_name() const;
  std::u16string data_type_of() const;
  std::optional<bool> is_system_type() const;
  bool is_visual_type() const;
  bool is_structure() const;

 protected:
  OB_GROUP_DATA* group_data(std::uint16_t id) const;
  bool descends_from(std::uint16_t systemClass) const;

  std::uint16_t typeWord_;
  std::uint16_t group_;
  std::uint16_t dataType_;
  std::uint16_t dataGroup_;
  std::int32_t category_;
  bool varLength_ = false;
  std::uint16_t locked_;
};

class SimpleTypeDef final : public TypeDef {
 public:
  using TypeDef::TypeDef;
  std::uint16_t system_class() const override { return kSimpleTypeDefinitionClass; }
};

class EnumItemDef final : public DefObject {
 public:
  EnumItemDef(TypeInfoContext* c, std::u16string name, std::int32_t value, std::uint16_t locked)
      : DefObject(c), name_(std::move(name)), value_(value), locked_(locked) {}
  std::uint16_t system_class() const override { return kEnumItemDefinitionClass; }
  std::uint16_t locked_group() const override { return locked_; }
  const std::u16string& name() const { return name_; }
  std::int32_t value() const { return value_; }

 private:
  std::u16string name_;
  std::int32_t value_;
  std::uint16_t locked_;
};

class EnumDef final : public TypeDef {
 public:
  using TypeDef::TypeDef;
  std::uint16_t system_class() const override { return kEnumDefinitionClass; }
  // The items, the last pair of the object manager's information first;
  // none when the information cannot be had.
  const std::vector<DefRef>* items();

 private:
  bool built_ = false;
  bool failed_ = false;
  std::vector<DefRef> items_;
};

// The definition of a type word of a group by its category: simple types,
// enumerations, classes; a simple type of no type for 0xFFFF and 0xC000.
TypeDef* make_type_def(TypeInfoContext* c, std::uint16_t typeWord, std::uint16_t group);

class VariableDef;
class ScriptDef;

class ClassDef final : public TypeDef {
 public:
  ClassDef(TypeInfoContext* c, std::uint16_t typeWord, std::uint16_t group)
      : TypeDef(c, typeWord, group, kClassCategory, group) {}
  std::uint16_t system_class() const override { return kClassDefinitionClass; }

  // The class record, its group and class word resolved; none for anything
  // but a defined class.
  OB_TYPE_DESCRIPTOR* record(OB_GROUP_DATA** group, std::uint16_t* classWord) const;

  ClassDef* ancestor();
  ClassDef* parent_class();
  std::optional<bool> is_autoinstantiate() const;
  const std::vector<DefRef>& variables();
  const std::vector<DefRef>& scripts();
  const std::vector<DefRef>& nested_classes();
  // The function a call with the argument descriptions reaches, or none.
  ScriptDef* find_matching_function(std::u16string_view name, const std::vector<std::u16string>& arguments);
  // The class's compiled entry ("<class>.bin" in its library) as
  // hexadecimal text; empty when there is none.
  std::u16string compiled_entry_hex() const;
  // The class's own property set.
  PropertyPairs properties() const;

 private:
  ClassDef* linked(int word);
  const std::vector<DefRef> empty_;
};

// What a variable's record tells, read when the definition is made.
struct VarFacts {
  std::u16string name;
  std::uint16_t type = kNoType;
  std::uint16_t typeGroup = kNoGroup;  // the group the type word belongs to
  std::int32_t kind = kInstanceVar;
  std::uint32_t access = 0;       // 0 public, 1 private, 2 protected, 3 system
  std::uint32_t readModifier = 0, writeModifier = 0;
  bool constant = false;
  bool instanceVar = true;        // field flag 0x200
  bool array = false;
  bool bounded = false;
  std::vector<std::pair<std::int32_t, std::int32_t>> bounds;
  std::uint32_t pass = 0;         // arguments: 0 by value, 1 by reference, 2 variable list, 3 read-only
  bool hasValue = false;
  OT_DATA_NODE value{};           // the record's initial value (pool words unresolved)
  // Where its property set is kept: the class of a field (with the field's
  // number) or of an argument's routine (with the vtable id and the
  // argument's number); no class for other variables.
  std::uint16_t propsClass = kNoType;
  std::uint16_t propsVtable = 0xFFFF;
  std::uint32_t propsId = 0;
};

class CardinalityDef;

class VariableDef final : public DefObject {
 public:
  VariableDef(TypeInfoContext* c, std::uint16_t group, VarFacts facts);
  std::uint16_t system_class() const override { return kVariableDefinitionClass; }
  std::uint16_t described_group() const override { return group_; }
  std::uint16_t locked_group() const override { return group_; }

  const VarFacts& facts() const { return facts_; }
  void override_from(const VarFacts& overriding);
  bool overrides_ancestor_value() const { return overrides_; }
  bool user_defined() const;
  std::optional<std::int32_t> read_access() const { return access(facts_.readModifier); }
  std::optional<std::int32_t> write_access() const { return access(facts_.writeModifier); }
  std::int32_t calling_convention() const;
  bool is_control() const;
  TypeDef* type_info();
  CardinalityDef* cardinality();
  // The initial value as a script sees it, in the session; none for null.
  std::optional<OT_DATA_NODE> initial_value(ob_this* s) const;
  // The field's or argument's own property set.
  PropertyPairs properties() const;

 private:
  std::optional<std::int32_t> access(std::uint32_t modifier) const;

  std::uint16_t group_;
  VarFacts facts_;
  bool overrides_ = false;
  DefRef type_;
  DefRef cardinality_;
};

class ArrayBoundsDef final : public DefObject {
 public:
  ArrayBoundsDef(TypeInfoContext* c, std::int32_t lower, std::int32_t upper) : DefObject(c), lower(lower), upper(upper) {}
  std::uint16_t system_class() const override { return kArrayBoundsClass; }
  std::int32_t lower, upper;
};

class CardinalityDef final : public DefObject {
 public:
  CardinalityDef(TypeInfoContext* c, const VarFacts* facts);  // none: a scalar
  std::uint16_t system_class() const override { return kCardinalityDefinitionClass; }
  std::int32_t kind() const { return kind_; }
  std::int32_t dimensions() const { return dims_; }
  // The bounds of each dimension; one (0, 0) for an unbounded array.
  const std::vector<DefRef>& bounds() const { return bounds_; }

 private:
  std::int32_t kind_ = kScalar;
  std::int32_t dims_ = -1;
  std::vector<DefRef> bounds_;
};

class ScriptDef final : public DefObject {
 public:
  // The routine of the declaring class's prototype vtable (vtable id), listed
  // for the described class (class word 0xFFFF for a global function).
  ScriptDef(TypeInfoContext* c, std::uint16_t group, std::uint16_t classWord, std::uint16_t vtableId,
            std::uint16_t describedGroup, std::uint16_t describedClass);
  std::uint16_t system_class() const override { return kScriptDefinitionClass; }
  std::uint16_t described_group() const override { return describedGroup_; }
  std::uint16_t locked_group() const override { return group_; }

  std::uint16_t vtable_id() const { return vtableId_; }
  std::uint16_t declaring_group() const { return declGroup_; }
  std::uint16_t declaring_class() const { return declClass_; }
  bool has_prototype() const { return proto() != nullptr; }
  bool is_event() const;
  Text name() const;
  std::optional<std::int32_t> kind() const;
  TypeDef* return_type();
  Text source() const;
  bool is_scripted() const;
  std::optional<bool> is_locally_defined() const;
  bool is_locally_scripted() const;
  Text external_user_function() const;
  Text system_function() const;
  bool is_rpc_function() const;
  Text alias_name() const;
  Text event_id_name() const;
  std::optional<std::int32_t> event_id() const;
  bool is_external_event() const;
  std::int32_t access() const;
  std::optional<std::int32_t> argument_count() const;
  const std::vector<DefRef>& arguments();
  const std::vector<DefRef>& locals();
  // The prototype's signature text.
  Text prototype_text() const;
  // The cardinality of the returned value: a scalar, made once.
  CardinalityDef* return_cardinality();
  // A class definition per class of the prototype's class list, made once.
  const std::vector<DefRef>& listed_classes();
  // The routine's own property set.
  PropertyPairs properties() const;

 private:
  const OB_PROTOTYPE* proto() const;
  OB_GROUP_DATA* declaring_data() const;
  bool scripted_in(OB_GROUP_DATA* g, std::uint16_t classWord) const;

  std::uint16_t group_, class_, vtableId_;
  std::uint16_t declGroup_ = kNoGroup, declClass_ = kNoType;
  std::uint16_t describedGroup_, describedClass_;
  DefRef returnType_;
  DefRef returnCardinality_;
  bool argsBuilt_ = false, localsBuilt_ = false, listedBuilt_ = false;
  std::vector<DefRef> args_, locals_, listed_;
};

// The pairs of a property set, in order.
PropertyPairs property_pairs(OB_PROPERTY_SET* set);

// The lookups of the find functions in a context: a new definition, or none.
DefObject* find_class_definition(TypeInfoContext* c, std::u16string_view name);
DefObject* find_type_definition(TypeInfoContext* c, std::u16string_view name);
DefObject* find_function_definition(TypeInfoContext* c, std::u16string_view name);

}  // namespace kvvm::reflect
