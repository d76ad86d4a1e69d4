#pragma once
// Definition objects: what scripts see of classes, types, enumerations,
// variables and scripts. Each script object of the reflection classes is the
// face of a native definition object that reads the object manager's
// compiled records of one definition context (the session whose libraries
// answer the lookups) when asked.
//
// Counting: a definition starts at 0; its script object holds one reference,
// a cache or list that keeps it holds one more. While a definition is held
// from outside its cache (count above 1), the group whose records it reads
// stays locked in the lookup session. Every definition also keeps its
// context alive.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"

class OB_OBJECT;
struct OB_TYPE_DESCRIPTOR;

namespace kvvm::reflect {

inline constexpr std::uint16_t kNoGroup = 0xFFFF;
inline constexpr std::uint16_t kNotFound = 0xFFFF;  // a type word of nothing found
inline constexpr std::uint16_t kNoType = 0xC000;

// Results of the native operations.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNotSupported = static_cast<std::int32_t>(0x80040C80u);
inline constexpr std::int32_t kNotApplicable = static_cast<std::int32_t>(0x80040C82u);
inline constexpr std::int32_t kNoValue = static_cast<std::int32_t>(0x80040C83u);
inline constexpr std::int32_t kNoEnumInfo = static_cast<std::int32_t>(0x80040C86u);

// The system classes and enumerations of reflection (type words).
enum : std::uint16_t {
  kDefinitionObjectClass = 0x40CC,
  kScriptDefinitionClass = 0x40CD,
  kTypeDefinitionClass = 0x40CE,
  kClassDefinitionClass = 0x40CF,
  kSystemFunctionsClass = 0x40D0,
  kVariableDefinitionClass = 0x40F5,
  kArrayBoundsClass = 0x40F6,
  kEnumItemDefinitionClass = 0x40F7,
  kSimpleTypeDefinitionClass = 0x40F8,
  kEnumDefinitionClass = 0x40F9,
  kCardinalityDefinitionClass = 0x40FA,
  kVariableKindEnum = 0x40EF,
  kVarAccessEnum = 0x40EB,
  kCallingConventionEnum = 0x40EC,
  kCardinalityTypeEnum = 0x40ED,
  kScriptKindEnum = 0x40EE,
  kTypeCategoryEnum = 0x40F4,
};

// typecategory, variablekind, varaccess, variablecardinalitytype.
enum : std::int32_t { kSimpleCategory = 0, kEnumCategory = 1, kClassCategory = 2 };
enum : std::int32_t { kGlobalVar = 0, kSharedVar = 1, kInstanceVar = 2, kArgumentVar = 3, kLocalVar = 4 };
enum : std::int32_t { kPrivate = 0, kPublic = 1, kProtected = 2, kSystem = 3 };
enum : std::int32_t { kScalar = 0, kUnbounded = 1, kBounded = 2 };

// The place where lookups for one library list happen: the owner session
// itself, or a private lookup session loaded with the list.
class TypeInfoContext {
 public:
  ob_this* lookup = nullptr;
  ob_this* owner = nullptr;
  std::vector<std::u16string> libraries;
  kvstg_context* storage = nullptr;  // of a private lookup session
  std::int32_t refs = 0;

  void add_ref() { ++refs; }
  void release();
  // Frees the caches this context filled in the loaded groups of its lookup session.
  void free_caches();
  ~TypeInfoContext();
};

// The context of a library list for a session, made on first use (none when
// a private session cannot be made).
TypeInfoContext* context_for(ob_this* owner, const std::vector<std::u16string>& libraries);

// The COM-style face a definition shows generated components (rfkvi.h).
class DefFace {
 public:
  virtual ~DefFace() = default;
};

class DefObject {
 public:
  explicit DefObject(TypeInfoContext* context);
  virtual ~DefObject();
  DefObject(const DefObject&) = delete;
  DefObject& operator=(const DefObject&) = delete;

  // The system class whose instance shows this definition.
  virtual std::uint16_t system_class() const = 0;
  virtual std::uint16_t described_group() const { return kNoGroup; }
  virtual std::uint16_t locked_group() const { return kNoGroup; }

  // The bound script object, made in the session when there is none.
  OB_OBJECT* script_object(ob_this* s);
  // Makes the instance (or none) the bound script object.
  void bind(ob_this* s, OB_OBJECT* instance);
  OB_OBJECT* bound() const { return bound_; }

  void add_ref();
  void release();
  std::int32_t refs() const { return refs_; }

  TypeInfoContext* context() const { return context_; }
  ob_this* session() const { return context_->lookup; }
  // The face, made on first need; it shares this definition's count.
  DefFace* face() const { return face_; }
  void set_face(DefFace* face) { face_ = face; }

 private:
  DefFace* face_ = nullptr;
  TypeInfoContext* context_;
  OB_OBJECT* bound_ = nullptr;
  std::uint32_t token_ = 0;
  std::int32_t refs_ = 0;
};

// The native definition of a script object (field 0), or none.
DefObject* native_of(ob_this* s, OB_OBJECT* instance);

// The script object of a definition; a new script object takes the
// definition's first reference. A definition that nothing holds afterwards
// (its script object could not be made) is deleted. None for none.
OB_OBJECT* def_value(ob_this* s, DefObject* def);

// Holds one reference for a table or cache.
struct DefRef {
  DefObject* p = nullptr;
  DefRef() = default;
  explicit DefRef(DefObject* d) : p(d) {
    if (p) p->add_ref();
  }
  DefRef(DefRef&& o) noexcept : p(o.p) { o.p = nullptr; }
  DefRef& operator=(DefRef&& o) noexcept {
    if (this != &o) {
      reset();
      p = o.p;
      o.p = nullptr;
    }
    return *this;
  }
  DefRef(const DefRef&) = delete;
  DefRef& operator=(const DefRef&) = delete;
  ~DefRef() { reset(); }
  void reset() {
    if (p) {
      DefObject* d = p;
      p = nullptr;
      d->release();
    }
  }
  DefObject* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// The reflection caches a class record carries, filled by the class
// definitions of one context.
struct ClassCache {
  TypeInfoContext* context = nullptr;
  bool variablesBuilt = false;
  std::vector<DefRef> variables;
  DefRef ancestor;
  DefRef within;
  bool nestedBuilt = false;
  std::vector<DefRef> nested;
};
struct ScriptCache {
  TypeInfoContext* context = nullptr;
  std::vector<DefRef> scripts;
};

// The caches of a class record for a context; a cache another context filled
// is freed first.
ClassCache* class_cache(TypeInfoContext* context, OB_TYPE_DESCRIPTOR* d);
ScriptCache* script_cache(TypeInfoContext* context, OB_TYPE_DESCRIPTOR* d, bool* made);

}  // namespace kvvm::reflect

extern "C" {
// Free the two caches of a class record (the caller clears the slots).
KVVM_API void ob_free_class_def_cache(void* cache, std::uint32_t count);
KVVM_API void ob_free_def_table(void* table, std::uint32_t count);
// Frees the session's definition contexts when it ends.
KVVM_API void kv_reflect_session_end(ob_this* s);
}
