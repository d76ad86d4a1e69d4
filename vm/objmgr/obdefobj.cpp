// Definition objects.
#include "vm/objmgr/obdefobj.h"

#include <new>
#include <string>

namespace {

// Implements the reference counting and interface lookup for an interface Face; the derived class
// only names its own id through own_iid. A successful lookup adds a reference that the caller must
// release.
template <class Face>
class Counted : public Face {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    *out = nullptr;
    if (!(iid == kvp::IID_IUnknown) && !(iid == own_iid())) return kvp::E_NOINTERFACE;
    *out = static_cast<Face*>(this);
    this->AddRef();
    return kvp::S_OK;
  }
  std::uint32_t AddRef() override { return count_.add(); }
  std::uint32_t Release() override {
    // The count is kept in a local because count_ is gone once the object deletes itself.
    const std::uint32_t left = count_.release();
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual, so that the delete in Release destroys the derived object, and protected, so that
  // holders can't delete it directly.
  virtual ~Counted() = default;
  virtual const kvp::IID& own_iid() const = 0;

 private:
  kvp::RefCount count_;
};

class DefinitionObject final : public Counted<IKVIDefinition> {
 public:
  // named_ keeps a null name apart from an empty one, since both leave name_ empty.
  DefinitionObject(ob_this* session, const char16_t* name)
      : session_(session), named_(name != nullptr), name_(name ? name : u"") {}
  kvp::HRESULT name(IKVIString** out) override {
    if (!out) return kvp::E_POINTER;
    *out = nullptr;
    if (!named_) return kvp::E_FAIL;
    return CreateKVIString(name_.c_str(), out);
  }
  ob_this* session() override { return session_; }

 private:
  const kvp::IID& own_iid() const override { return IID_IKVIDefinition; }
  ob_this* session_;
  bool named_;
  std::u16string name_;
};

}  // namespace

extern "C" {

kvp::HRESULT ob_def_object_ctor(ob_this* session, const char16_t* className, IKVIDefinition** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!session) return kvp::E_INVALIDARG;
  *out = new (std::nothrow) DefinitionObject(session, className);
  return *out ? kvp::S_OK : kvp::E_OUTOFMEMORY;
}

}  // extern "C"
