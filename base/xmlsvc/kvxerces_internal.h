#pragma once
// What the parts of the XML library share: the start of Xerces, the count
// of live objects that keeps the library loaded, the caller's object
// factory, the import handlers and the resolver that reads every outside resource as empty.
#include <xercesc/util/XMLEntityResolver.hpp>

#include <xercesc/sax/DocumentHandler.hpp>

#include <atomic>
#include <cstdint>
#include <string>

#include "base/xmlsvc/xmlimport.h"

#include "platform/com/com.h"

class ISH_ObjectFactory;

namespace kvxerces {

bool start();
std::atomic<int>& live_objects();
// The factory the provider gave (none before it did).
ISH_ObjectFactory* factory();

// An object of the library with one interface (and IUnknown), deleted
// with its last reference and counted among the live objects meanwhile.
template <class Face, const kvp::IID* Iid>
class LibraryObject : public Face {
 public:
  LibraryObject() { ++live_objects(); }
  virtual ~LibraryObject() { --live_objects(); }
  LibraryObject(const LibraryObject&) = delete;
  LibraryObject& operator=(const LibraryObject&) = delete;
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<Face*>(this)}, {Iid, static_cast<Face*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { delete this; });
  }

 private:
  kvp::RefCount refs_;
};

// An import handler as the SAX parser drives it.
class ImportHandler : public IKV_XMLImportHandler {
 public:
  // Takes the content of a document being parsed.
  virtual XERCES_CPP_NAMESPACE::DocumentHandler* sink() = 0;
  virtual std::int32_t kind() const = 0;
  // The path of the template's row element (template source and import).
  virtual const std::u16string& template_row() const = 0;
  virtual void set_template_row(const std::u16string& path) = 0;

 protected:
  ~ImportHandler() = default;
};

// A handler of kind 2, 3 or 4 (one reference), none for another kind; a
// template import handler takes the row element of the template source
// handler given.
ImportHandler* make_import_handler(std::int32_t kind, const ImportHandler* templateSource);

class EmptyResolver final : public XERCES_CPP_NAMESPACE::XMLEntityResolver {
 public:
  XERCES_CPP_NAMESPACE::InputSource* resolveEntity(XERCES_CPP_NAMESPACE::XMLResourceIdentifier* id) override;
};

}  // namespace kvxerces
