#pragma once
// The script objects of a model's objects (profile routines, lines and
// calls; trace-tree nodes): made on first request, one per model object,
// each holding in field 0 the token of its face. A face knows its model's
// faces and the model object; when the model goes, every script object
// loses its face and its getters answer null, and a script object that goes
// first takes its face with it.
#include <cstdint>
#include <map>
#include <memory>

#include "vm/objmgr/objapi.h"

class OB_OBJECT;

namespace kvvm::trace {

class Faces;

struct Face {
  Faces* owner = nullptr;
  const void* native = nullptr;
  OB_OBJECT* instance = nullptr;
  std::uint32_t token = 0;
};

class Faces {
 public:
  // The faces of the model's objects.
  explicit Faces(void* model) : model_(model) {}
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;
  ~Faces();

  // The script object of a model object, of the system class; none when it
  // cannot be made.
  OB_OBJECT* face(ob_this* s, const void* native, std::uint16_t classWord);
  // Unbinds every script object.
  void clear(ob_this* s);
  // The face of a script object (field 0), or none.
  static Face* of(ob_this* s, OB_OBJECT* instance);
  // The script object's destroy: its face goes.
  static void forget(ob_this* s, OB_OBJECT* instance);
  void* model() const { return model_; }

 private:
  void* model_;
  ob_this* session_ = nullptr;
  std::map<const void*, std::unique_ptr<Face>> faces_;
};

// The native object a script object's field 0 holds a token of, or none.
void* bound_native(ob_this* s, OB_OBJECT* instance);
// Binds a native object (none unbinds): field 0 gets a new token, the old one is released.
void bind_native(ob_this* s, OB_OBJECT* instance, void* native);

}  // namespace kvvm::trace
