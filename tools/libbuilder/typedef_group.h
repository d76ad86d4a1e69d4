#pragma once
// The system type group "_typedef.grp": the system classes at their system
// class numbers, built from the system class catalog.
#include "tools/libbuilder/group.h"
#include "vm/typedef/tdcatalog.h"

namespace kvbuild {

inline constexpr char16_t kSystemGroupName[] = u"_typedef";

// The builder's view of a set of catalogue rows (vm/typedef/tdcatalog.h).
SystemCatalog catalog_of(const std::vector<kvvm::td::ClassRow>& rows);

// The group of the catalog's classes, each class entry at the number of its
// class word (low 14 bits), the unused entries between them out of use.
Group system_type_group(const SystemCatalog& catalog = SystemCatalog::standard());

}  // namespace kvbuild
