#pragma once
// What the window layer and the OLE storage objects ask of sites besides the
// exported interface (base/contracts/roisite.h).
#include <cstdint>

#include "base/contracts/roisite.h"
#include "platform/ole/ole.h"
#include "vm/ole/site/kvroicontrol.h"

// What an OLEStorage object asks of the sites whose objects live in it:
// saving, reopening the object's storage in a new parent, and clearing.
std::int32_t KVROI_SiteStorageSave(KVROICONTROL* site, std::int32_t flag);
std::int32_t KVROI_SiteStorageReopen(KVROICONTROL* site, kvp::IStorage* parent);
std::int32_t KVROI_SiteStorageClear(KVROICONTROL* site);

// Entries of kvvm's own window layer.
std::uint32_t KVROI_ControlDoVerb(KVROICONTROL* site, std::int32_t verb);
std::uint32_t KVROI_ControlUIActivate(KVROICONTROL* site);
std::uint32_t KVROI_ControlUIDeactivate(KVROICONTROL* site);
