#pragma once
// What the parts of the XML library share: the start of Xerces, the count
// of live objects that keeps the library loaded, the caller's object
// factory and the resolver that reads every outside resource as empty.
#include <xercesc/util/XMLEntityResolver.hpp>

#include <atomic>

class ISH_ObjectFactory;

namespace kvxerces {

bool start();
std::atomic<int>& live_objects();
// The factory the provider gave (none before it did).
ISH_ObjectFactory* factory();

class EmptyResolver final : public XERCES_CPP_NAMESPACE::XMLEntityResolver {
 public:
  XERCES_CPP_NAMESPACE::InputSource* resolveEntity(XERCES_CPP_NAMESPACE::XMLResourceIdentifier* id) override;
};

}  // namespace kvxerces
