// The script objects of a model's objects.
#include "vm/trace/trfaces.h"

#include "vm/objmgr/obobjloc.h"
#include "vm/window/fntoken.h"

namespace kvvm::trace {

namespace {
// Index of the script object's field that holds the token; 0 in that field means unbound.
constexpr std::uint32_t kTokenField = 0;
}

Faces::~Faces() { clear(session_); }

// Repeated requests for one native object give the same instance. The session is remembered for
// the destructor, which has none passed to it.
OB_OBJECT* Faces::face(ob_this* s, const void* native, std::uint16_t classWord) {
  if (!native) return nullptr;
  session_ = s;
  if (auto it = faces_.find(native); it != faces_.end()) return it->second->instance;
  auto* system = static_cast<OB_GROUP_DATA*>(s->systemGroup);
  OB_OBJECT_LOCAL* made = nullptr;
  if (!system || OB_OBJECT_LOCAL::create(s, system, classWord, nullptr, &made) != 0 || !made) return nullptr;
  auto f = std::make_unique<Face>();
  f->owner = this;
  f->native = native;
  f->instance = made;
  // The token refers to the Face on the heap, so moving the unique_ptr into the map leaves the
  // registered address valid.
  f->token = FN_TokenAdd(f.get());
  ob_set_ulong_field(s, made, kTokenField, f->token);
  faces_[native] = std::move(f);
  return made;
}

void Faces::clear(ob_this* s) {
  for (auto& [native, f] : faces_) {
    // Without a session the fields are left as they are, but the tokens are still released.
    if (s) ob_set_ulong_field(s, f->instance, kTokenField, 0);
    FN_TokenRelease(f->token);
  }
  faces_.clear();
}

// The cast holds only for instances bound by face(); one bound through bind_native may hold
// another type.
Face* Faces::of(ob_this* s, OB_OBJECT* instance) { return static_cast<Face*>(bound_native(s, instance)); }

void Faces::forget(ob_this* s, OB_OBJECT* instance) {
  Face* f = of(s, instance);
  if (!f) return;
  ob_set_ulong_field(s, instance, kTokenField, 0);
  FN_TokenRelease(f->token);
  // Erasing destroys the Face, so f must not be used afterwards.
  f->owner->faces_.erase(f->native);
}

void* bound_native(ob_this* s, OB_OBJECT* instance) {
  if (!instance) return nullptr;
  const std::uint32_t token = ob_get_ulong_field(s, instance, kTokenField);
  return token ? const_cast<void*>(FN_TokenResolve(token)) : nullptr;
}

void bind_native(ob_this* s, OB_OBJECT* instance, void* native) {
  // The old token is released first, so rebinding does not leave it registered.
  const std::uint32_t old = ob_get_ulong_field(s, instance, kTokenField);
  if (old) FN_TokenRelease(old);
  ob_set_ulong_field(s, instance, kTokenField, native ? FN_TokenAdd(native) : 0);
}

}  // namespace kvvm::trace
