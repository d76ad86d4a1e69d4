#pragma once
// What the instance tells the accessible object of its control window: the
// report moved its current item, or scrolled its rows by a non-zero amount.
// The control layer installs the receivers; with none nothing is told.
#include "engine/definition/rprecords.h"

struct RPAccessibilityEvents {
  void (*currentItemMoved)(RPInstance* instance);
  void (*scrolled)(RPInstance* instance);
};
RPAccessibilityEvents& rpAccessibilityEvents();
