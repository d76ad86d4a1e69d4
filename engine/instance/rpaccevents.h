#pragma once
// What the instance tells the accessible object of its control window: the
// report moved its current item, or scrolled its rows by a non-zero amount.
// The control layer installs the receivers; with none nothing is told.
#include "base/seams/seams.h"
#include "engine/definition/rprecords.h"

// X(entry, type, default, kind); none until the accessible objects install theirs.
#define RP_ACCESSIBILITY_EVENTS(X)                                                                                   \
  X(currentItemMoved, void(RPInstance* instance),                                                                    \
    nullptr, KV_SEAM_STANDIN("the accessible objects are not in the program"))                                       \
  X(scrolled, void(RPInstance* instance), nullptr, KV_SEAM_STANDIN("the accessible objects are not in the program"))

struct RPAccessibilityEvents {
  RP_ACCESSIBILITY_EVENTS(KV_SEAM_MEMBER)
};
RPAccessibilityEvents& rpAccessibilityEvents();
