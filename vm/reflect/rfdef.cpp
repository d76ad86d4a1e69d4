// Definition objects, their script objects and their counts, the
// definition contexts of a session and the reflection caches of class
// records.
#include "vm/reflect/rfdef.h"

#include <map>
#include <mutex>

#include "vm/interp/rtenvir.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblink.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/reflect/rfsession.h"
#include "vm/window/fntoken.h"

namespace kvvm::reflect {

namespace {

constexpr std::int32_t kOpenPainterError = 20588;  // "Cannot ask for ClassDefinition Information on open painter: %s."
constexpr std::uint32_t kNativeField = 0;
constexpr std::uint32_t kLookupFlags = 3;

// The definition contexts of each session, in the order they were made.
struct Registry {
  std::mutex lock;
  std::map<ob_this*, std::vector<TypeInfoContext*>> contexts;
};
Registry& registry() {
  static Registry* r = new Registry;  // outlives every session
  return *r;
}

// A private lookup session on the libraries; none when it cannot be made.
bool start_private_session(TypeInfoContext* c) {
  AnalysisSession a = open_analysis_session(c->owner, c->libraries, OB_MODE_RUNTIME, kLookupFlags);
  c->storage = a.storage;
  c->lookup = a.session;
  return a.session != nullptr;
}

// The type section's descriptors of a group.
template <typename F>
void each_class_record(OB_GROUP_DATA* g, F&& f) {
  auto* section = g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr;
  if (!section || !section->table) return;
  for (std::uint32_t i = 0; i < section->table->used; ++i) {
    OB_TYPE_DESCRIPTOR& d = section->table->descriptors[i];
    if (d.slot && (d.slot->word & OB_SLOT_DEFINED)) f(d);
  }
}

}  // namespace

// ---- Contexts ---------------------------------------------------------------------------

void TypeInfoContext::release() {
  if (--refs <= 0) delete this;
}

void TypeInfoContext::free_caches() {
  ob_this* s = lookup;
  if (!s) return;
  auto drop = [this](OB_TYPE_DESCRIPTOR& d) {
    if (d.defCache && static_cast<ClassCache*>(d.defCache)->context == this) {
      void* cache = d.defCache;
      const std::uint32_t count = d.defCacheCount;
      d.defCache = nullptr;
      d.defCacheCount = 0;
      ob_free_class_def_cache(cache, count);
    }
    if (d.defTable && static_cast<ScriptCache*>(d.defTable)->context == this) {
      void* table = d.defTable;
      const std::uint32_t count = d.defTableCount;
      d.defTable = nullptr;
      d.defTableCount = 0;
      ob_free_def_table(table, count);
    }
  };
  each_class_record(static_cast<OB_GROUP_DATA*>(s->systemGroup), drop);
  for (std::uint32_t id = 0; id < s->groupTableSize; ++id) {
    OB_GROUP_DATA* g = ob_group_data_srch(s, id);
    if (g && g != s->systemGroup) each_class_record(g, drop);
  }
}

TypeInfoContext::~TypeInfoContext() {
  if (!storage || !lookup) return;
  free_caches();
  AnalysisSession a{storage, lookup, true};
  close_analysis_session(owner, a);
}

TypeInfoContext* context_for(ob_this* owner, const std::vector<std::u16string>& libraries) {
  if (!owner) return nullptr;
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> hold(r.lock);
    for (TypeInfoContext* c : r.contexts[owner])
      if (c->libraries == libraries) return c;
  }
  auto* c = new TypeInfoContext;
  c->owner = owner;
  c->libraries = libraries;
  c->refs = 1;  // the list's
  if (libraries.empty()) {
    c->lookup = owner;
  } else if (!start_private_session(c)) {
    delete c;
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(r.lock);
  r.contexts[owner].push_back(c);
  return c;
}

// ---- Definition objects -----------------------------------------------------------------------

DefObject::DefObject(TypeInfoContext* context) : context_(context) { context_->add_ref(); }

DefObject::~DefObject() {
  if (bound_) {
    // The script object outlives its definition only when the definition is
    // destroyed from its cache: it shows nothing from now on.
    ob_set_ulong_field(context_->owner ? context_->owner : session(), bound_, kNativeField, 0);
    bound_ = nullptr;
  }
  if (token_) FN_TokenRelease(token_);
  delete face_;
  context_->release();
}

OB_OBJECT* DefObject::script_object(ob_this* s) {
  if (bound_) return bound_;
  auto* system = static_cast<OB_GROUP_DATA*>(s->systemGroup);
  OB_OBJECT_LOCAL* made = nullptr;
  if (!system || OB_OBJECT_LOCAL::create(s, system, system_class(), nullptr, &made) != 0 || !made) return nullptr;
  bind(s, made);
  return made;
}

void DefObject::bind(ob_this* s, OB_OBJECT* instance) {
  if (instance == bound_) return;
  if (bound_) {
    ob_set_ulong_field(s, bound_, kNativeField, 0);
    bound_ = nullptr;
  }
  if (token_) {
    FN_TokenRelease(token_);
    token_ = 0;
  }
  if (!instance) return;
  if (DefObject* other = native_of(s, instance); other && other != this) other->bind(s, nullptr);
  token_ = FN_TokenAdd(this);
  bound_ = instance;
  ob_set_ulong_field(s, instance, kNativeField, token_);
}

void DefObject::add_ref() {
  const std::uint16_t group = locked_group();
  if (refs_ == 1 && group != kNoGroup) {
    ob_this* s = session();
    if (group != s->systemGroupId) {
      if (ob_is_group_write_locked(s, group)) {
        const char16_t* name = ob_get_group_name(s, group);
        kvvm::ob::seams().rt_error(context_->owner ? context_->owner : s, kOpenPainterError, name ? name : u"");
      } else {
        ob_lock_group_readwrite(s, group);
      }
    }
  }
  ++refs_;
}

void DefObject::release() {
  --refs_;
  const std::uint16_t group = locked_group();
  if (refs_ == 1 && group != kNoGroup) {
    ob_this* s = session();
    if (group != s->systemGroupId && ob_is_group_locked(s, group) && !ob_is_group_write_locked(s, group))
      ob_unlock_group(s, group);
  }
  if (refs_ <= 0) delete this;
}

DefObject* native_of(ob_this* s, OB_OBJECT* instance) {
  if (!instance) return nullptr;
  const std::uint32_t token = ob_get_ulong_field(s, instance, kNativeField);
  return token ? static_cast<DefObject*>(const_cast<void*>(FN_TokenResolve(token))) : nullptr;
}

OB_OBJECT* def_value(ob_this* s, DefObject* def) {
  if (!def) return nullptr;
  const bool had = def->bound() != nullptr;
  OB_OBJECT* o = def->script_object(s);
  if (!had && o) def->add_ref();
  if (def->refs() == 0) delete def;
  return o;
}

// ---- Caches -------------------------------------------------------------------------------------

ClassCache* class_cache(TypeInfoContext* context, OB_TYPE_DESCRIPTOR* d) {
  if (!d) return nullptr;
  if (d->defCache && static_cast<ClassCache*>(d->defCache)->context != context) {
    void* old = d->defCache;
    d->defCache = nullptr;
    d->defCacheCount = 0;
    ob_free_class_def_cache(old, 0);
  }
  if (!d->defCache) {
    auto* c = new ClassCache;
    c->context = context;
    d->defCache = c;
  }
  return static_cast<ClassCache*>(d->defCache);
}

ScriptCache* script_cache(TypeInfoContext* context, OB_TYPE_DESCRIPTOR* d, bool* made) {
  if (made) *made = false;
  if (!d) return nullptr;
  if (d->defTable && static_cast<ScriptCache*>(d->defTable)->context != context) {
    void* old = d->defTable;
    d->defTable = nullptr;
    d->defTableCount = 0;
    ob_free_def_table(old, 0);
  }
  if (!d->defTable) {
    auto* c = new ScriptCache;
    c->context = context;
    d->defTable = c;
    if (made) *made = true;
  }
  return static_cast<ScriptCache*>(d->defTable);
}

}  // namespace kvvm::reflect

using namespace kvvm::reflect;

extern "C" {

void ob_free_class_def_cache(void* cache, std::uint32_t) { delete static_cast<ClassCache*>(cache); }

void ob_free_def_table(void* table, std::uint32_t) { delete static_cast<ScriptCache*>(table); }

void kv_reflect_session_end(ob_this* s) {
  std::vector<TypeInfoContext*> list;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.contexts.find(s);
    if (it == r.contexts.end()) return;
    list = std::move(it->second);
    r.contexts.erase(it);
  }
  for (TypeInfoContext* c : list) {
    c->free_caches();
    c->owner = nullptr;
    if (c->lookup == s) c->lookup = nullptr;
    c->release();
  }
}

}  // extern "C"
