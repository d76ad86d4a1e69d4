/*
 * Declares the binary contract through which generated components read type, class, variable and
 * script definitions. A component starts from a C entry or factory that takes a name, then moves
 * from interface to interface: a class hands out its variables, scripts and nested classes, a
 * script its arguments, locals and return type, a variable its type and cardinality. Results
 * travel through out places, since the return value is taken by the result code. The classes are
 * pure virtual, so the order of their methods is the vtable layout that compiled callers depend
 * on.
 */
#pragma once
// The definitions as generated components read them: COM-style interfaces
// beside the native definition objects, three list objects, and the C
// entries and factories that hand them out. Every operation answers 0, a
// result code of the definitions (0x80040C83 for no value), or 0x80043C00
// for a missing out place. The definitions' queryInterface answers 1 with
// the interface for its own identifier (and, for types, the type
// definition's) and 0 otherwise, adding no reference; addRef and release
// are the native definition's.
#include <cstdint>

#include "vm/export.h"
#include "vm/ext/component/kvi.h"
#include "vm/objmgr/objapi.h"

// Being inline constexpr, each identifier is one object however many translation units include the
// header. Callers ask for an interface by this value, so it has to stay fixed for as long as the
// method order of its interface does.
inline constexpr KVIID IID_KVITypeDef = {0x7EF297F0, 0x95A5, 0x11D0, {0x8E, 0xCF, 0x00, 0x80, 0x5F, 0x8A, 0x5E, 0x23}};
inline constexpr KVIID IID_KVIClassDef = {0x9EC821C0, 0x9590, 0x11D0, {0x8E, 0xCF, 0x00, 0x80, 0x5F, 0x8A, 0x5E, 0x23}};
inline constexpr KVIID IID_KVISimpleTypeDef = {0xF2E27720, 0xA63E, 0x11D0, {0x8E, 0xE1, 0x00, 0x80, 0x5F, 0x8A, 0x5E, 0x23}};
inline constexpr KVIID IID_KVIEnumDef = {0xF5FB8970, 0xA63E, 0x11D0, {0x8E, 0xE1, 0x00, 0x80, 0x5F, 0x8A, 0x5E, 0x23}};
inline constexpr KVIID IID_KVIEnumItemDef = {0x996A1550, 0x95A5, 0x11D0, {0x8E, 0xCF, 0x00, 0x80, 0x5F, 0x8A, 0x5E, 0x23}};
inline constexpr KVIID IID_KVIVariableDef = {0x302C9280, 0x95A5, 0x11D0, {0x8E, 0xCF, 0x00, 0x80, 0x5F, 0x8A, 0x5E, 0x23}};
inline constexpr KVIID IID_KVIVariableCardinalityDef = {
    0x8E4CCE30, 0x95A5, 0x11D0, {0x8E, 0xCF, 0x00, 0x80, 0x5F, 0x8A, 0x5E, 0x23}};
inline constexpr KVIID IID_KVIArrayBoundsDef = {0x08851B37, 0x9A48, 0x11D0, {0x98, 0xB6, 0x00, 0x80, 0x5F, 0x8A, 0x0D, 0xA5}};
inline constexpr KVIID IID_KVIScriptDef = {0x62FE9CE0, 0x95A5, 0x11D0, {0x8E, 0xCF, 0x00, 0x80, 0x5F, 0x8A, 0x5E, 0x23}};
// The three kinds of list and the general identifier all go with the one class KVIDefList. The C++
// type therefore doesn't say what the items are; a caller has to know it from the getter or
// factory that gave the list.
inline constexpr KVIID IID_KVIClassDefList = {0x08851B6D, 0x9A48, 0x11D0, {0x98, 0xB6, 0x00, 0x80, 0x5F, 0x8A, 0x0D, 0xA5}};
inline constexpr KVIID IID_KVIVariableDefList = {0x08851B6E, 0x9A48, 0x11D0, {0x98, 0xB6, 0x00, 0x80, 0x5F, 0x8A, 0x0D, 0xA5}};
inline constexpr KVIID IID_KVIScriptDefList = {0x08851B6F, 0x9A48, 0x11D0, {0x98, 0xB6, 0x00, 0x80, 0x5F, 0x8A, 0x0D, 0xA5}};
inline constexpr KVIID IID_KVIDefList = {0x70E5D401, 0x94BA, 0x11D0, {0x98, 0xA8, 0x00, 0x80, 0x5F, 0x8A, 0x0D, 0xA5}};

using KVIR = KVIRESULT;
using I32 = std::int32_t;

// A list of definitions (classes, variables or scripts): it holds one
// reference on each item.
class KVIDefList : public IKVIUnknown {
 public:
  virtual KVIR Add(IKVIUnknown* item) = 0;
  virtual KVIR Remove(I32 index) = 0;  // 1-based
  virtual KVIR GetCount(I32* out) = 0;
  // The four walking calls take no index, so the position belongs to the list and not to the
  // caller. Two loops over the same list object move the same position and disturb each other.
  virtual KVIR First(IKVIUnknown** out) = 0;
  virtual KVIR Next(IKVIUnknown** out) = 0;
  virtual KVIR Last(IKVIUnknown** out) = 0;
  virtual KVIR Previous(IKVIUnknown** out) = 0;
  virtual void Destroy() = 0;

 protected:
  // The destructor is protected and not virtual, here and in the interfaces below. Deleting
  // through an interface pointer doesn't compile outside the hierarchy, so lifetime has to go
  // through addRef and release, and the destructor takes no vtable slot among the operations.
  ~KVIDefList() = default;
};

// Base of the enum and class interfaces, whose own methods follow these in the vtable. A pointer
// to either can therefore be used as a plain type definition. A method added here would shift
// every slot of both derived interfaces.
class KVITypeDef : public IKVIUnknown {
 public:
  virtual KVIR GetName(IKVIString** out) = 0;
  virtual KVIR GetLibraryName(IKVIString** out) = 0;
  virtual KVIR GetDataTypeOf(IKVIString** out) = 0;
  virtual KVIR GetCategory(I32* out) = 0;
  virtual KVIR GetIsVariableLength(I32* out) = 0;
  virtual KVIR GetIsSystemType(I32* out) = 0;
  virtual KVIR GetIsVisualType(I32* out) = 0;
  virtual KVIR GetIsStructure(I32* out) = 0;

 protected:
  ~KVITypeDef() = default;
};

class KVIEnumDef : public KVITypeDef {
 public:
  // Value and name of an item are fetched separately, so both calls must be given the same item
  // number to describe one item.
  virtual KVIR GetItemValue(I32 item, I32* out) = 0;
  virtual KVIR GetItemName(I32 item, IKVIString** out) = 0;
  virtual KVIR GetItemCount(I32* out) = 0;

 protected:
  ~KVIEnumDef() = default;
};

// Derives straight from IKVIUnknown, so an enum item can't be passed where a KVITypeDef is
// expected, although it has a GetName too.
class KVIEnumItemDef : public IKVIUnknown {
 public:
  virtual KVIR GetName(IKVIString** out) = 0;
  virtual KVIR GetValue(I32* out) = 0;

 protected:
  ~KVIEnumItemDef() = default;
};

// Class and script interfaces refer to each other, so these names must be declared before the
// class interface uses them as out types.
class KVIScriptDef;
class KVIVariableDef;

class KVIClassDef : public KVITypeDef {
 public:
  virtual KVIR GetAncestor(KVIClassDef** out) = 0;
  virtual KVIR GetParentClass(KVIClassDef** out) = 0;
  virtual KVIR GetIsAutoinstantiate(I32* out) = 0;
  virtual KVIR GetNestedClass(I32 index, KVIClassDef** out) = 0;
  virtual KVIR GetNestedClassList(KVIDefList** out) = 0;
  virtual KVIR GetVariable(I32 index, KVIVariableDef** out) = 0;
  virtual KVIR GetVariableList(KVIDefList** out) = 0;
  virtual KVIR GetScript(I32 index, KVIScriptDef** out) = 0;
  virtual KVIR GetScriptList(KVIDefList** out) = 0;
  virtual KVIR FindMatchingFunction(IKVIString* name, IKVIStringList* arguments, KVIScriptDef** out) = 0;
  virtual KVIR GetCompiledEntryHex(IKVIString** out) = 0;
  virtual KVIR GetNestedClassCount(I32* out) = 0;
  virtual KVIR GetVariableCount(I32* out) = 0;
  virtual KVIR GetScriptCount(I32* out) = 0;
  virtual KVIR GetPropertyName(I32 index, IKVIString** out) = 0;
  virtual KVIR GetPropertyValue(I32 index, IKVIString** out) = 0;
  virtual KVIR FindProperty(IKVIString* name, IKVIString** out) = 0;
  virtual KVIR GetPropertyCount(I32* out) = 0;

 protected:
  ~KVIClassDef() = default;
};

class KVIArrayBoundsDef : public IKVIUnknown {
 public:
  virtual KVIR GetLowerBound(I32* out) = 0;
  // Bounds are signed, so a range may start below zero: -1 to 3 covers five elements. Apart from
  // the lists, this is the one interface here with operations that change the object.
  virtual KVIR SetLowerBound(I32 value) = 0;
  virtual KVIR GetUpperBound(I32* out) = 0;
  virtual KVIR SetUpperBound(I32 value) = 0;

 protected:
  ~KVIArrayBoundsDef() = default;
};

class KVIVariableCardinalityDef : public IKVIUnknown {
 public:
  virtual KVIR GetCardinality(I32* out) = 0;
  virtual KVIR GetLowerBound(I32 dimension, I32* out) = 0;
  virtual KVIR GetUpperBound(I32 dimension, I32* out) = 0;
  virtual KVIR GetDimensionCount(I32* out) = 0;

 protected:
  ~KVIVariableCardinalityDef() = default;
};

class KVIVariableDef : public IKVIUnknown {
 public:
  virtual KVIR GetName(IKVIString** out) = 0;
  virtual KVIR GetTypeDef(KVITypeDef** out) = 0;
  virtual KVIR GetCardinalityKind(I32* out) = 0;
  virtual KVIR GetCardinality(KVIVariableCardinalityDef** out) = 0;
  virtual KVIR GetInitialValue(IKVIValue** out) = 0;
  virtual KVIR GetOverridesAncestorValue(I32* out) = 0;
  virtual KVIR GetReadAccess(I32* out) = 0;
  virtual KVIR GetWriteAccess(I32* out) = 0;
  virtual KVIR GetIsConstant(I32* out) = 0;
  virtual KVIR GetCallingConvention(I32* out) = 0;
  virtual KVIR GetKind(I32* out) = 0;
  virtual KVIR GetIsLocallyDefined(I32* out) = 0;
  virtual KVIR GetIsUserDefined(I32* out) = 0;
  virtual KVIR GetDimensionCount(I32* out) = 0;
  // The only operation here that fills two out places, so a caller has to supply both and read
  // them as a pair.
  virtual KVIR GetBounds(I32 dimension, I32* lower, I32* upper) = 0;
  virtual KVIR GetPropertyName(I32 index, IKVIString** out) = 0;
  virtual KVIR GetPropertyValue(I32 index, IKVIString** out) = 0;
  virtual KVIR FindProperty(IKVIString* name, IKVIString** out) = 0;
  virtual KVIR GetPropertyCount(I32* out) = 0;

 protected:
  ~KVIVariableDef() = default;
};

class KVIScriptDef : public IKVIUnknown {
 public:
  virtual KVIR GetName(IKVIString** out) = 0;
  virtual KVIR GetPrototypeText(IKVIString** out) = 0;
  // ScriptDef::kind works out 0 for an event and 1 for a function, so 0 is a real answer. Tell it
  // from failure by the result code, not by the number.
  virtual KVIR GetKind(I32* out) = 0;
  virtual KVIR GetReturnTypeDef(KVITypeDef** out) = 0;
  virtual KVIR GetReturnCardinality(KVIVariableCardinalityDef** out) = 0;
  virtual KVIR GetScriptId(I32* out) = 0;
  virtual KVIR GetSource(IKVIString** out) = 0;
  virtual KVIR GetIsScripted(I32* out) = 0;
  virtual KVIR GetIsLocallyDefined(I32* out) = 0;
  virtual KVIR GetIsLocallyScripted(I32* out) = 0;
  virtual KVIR GetExternalUserFunction(IKVIString** out) = 0;
  virtual KVIR GetSystemFunction(IKVIString** out) = 0;
  virtual KVIR GetAliasName(IKVIString** out) = 0;
  virtual KVIR GetEventIdName(IKVIString** out) = 0;
  virtual KVIR GetEventId(I32* out) = 0;
  virtual KVIR GetIsRPCFunction(I32* out) = 0;
  virtual KVIR GetIsExternalEvent(I32* out) = 0;
  virtual KVIR GetArgumentCount(I32* out) = 0;
  virtual KVIR GetArgument(I32 index, KVIVariableDef** out) = 0;
  virtual KVIR GetArgumentList(KVIDefList** out) = 0;
  virtual KVIR GetLocalVariableCount(I32* out) = 0;
  virtual KVIR GetLocalVariable(I32 index, KVIVariableDef** out) = 0;
  virtual KVIR GetLocalVariableList(KVIDefList** out) = 0;
  virtual KVIR GetAccess(I32* out) = 0;
  virtual KVIR GetPropertyName(I32 index, IKVIString** out) = 0;
  virtual KVIR GetPropertyValue(I32 index, IKVIString** out) = 0;
  virtual KVIR FindProperty(IKVIString* name, IKVIString** out) = 0;
  virtual KVIR GetPropertyCount(I32* out) = 0;
  virtual KVIR GetListedClass(I32 index, KVIClassDef** out) = 0;
  virtual KVIR GetListedClassCount(I32* out) = 0;

 protected:
  ~KVIScriptDef() = default;
};

extern "C" {
// Lookups in the calling session by name: 0 with the definition's interface
// (no reference yet: the caller adds the first), 0x80040C83 when not found.
KVVM_API I32 OBFindClassDefinition(ob_this* context, void* session, const char16_t* name, void** out);
// The out place is untyped in these lookups, so the compiler can't catch a mismatch: the pointer
// must be read as the interface that belongs to the entry called. Releasing the result without a
// prior addRef would give up a reference the caller never had.
KVVM_API I32 OBFindTypeDefinition(ob_this* context, void* session, const char16_t* name, void** out);
KVVM_API I32 OBFindScriptDefinition(ob_this* context, void* session, const char16_t* name, void** out);

// The same through a component session for the runtime, one reference for the caller.
KVVM_API I32 CreateKVIClassDef(IKVIString* name, ob_this* session, KVIClassDef** out);
// Here the out place is typed and the reference is already counted, so the caller releases once
// and adds none first. Code moved from the OBFind entries to these must drop its first addRef, or
// the object is never freed.
KVVM_API I32 CreateKVITypeDef(IKVIString* name, ob_this* session, KVITypeDef** out);
KVVM_API I32 CreateKVIScriptDef(IKVIString* name, ob_this* session, KVIScriptDef** out);
KVVM_API I32 CreateKVIClassDefList(KVIDefList** out);
KVVM_API I32 CreateKVIVariableDefList(KVIDefList** out);
KVVM_API I32 CreateKVIScriptDefList(KVIDefList** out);
}
