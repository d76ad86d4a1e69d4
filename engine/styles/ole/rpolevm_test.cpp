// The shipped engine over the shipped virtual machine: a painted OLE
// object of a report gets its control from kvvm's OLE container, and the
// report's end destroys it again.
#include <gtest/gtest.h>

#include "engine/styles/ole/shipped_ole_testing.h"
#include "platform/user/user.h"
#include "vm/ole/kvroiapp.h"

namespace {

TEST(ShippedOleObjects, APaintedObjectGetsItsControlFromTheVirtualMachine) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto info = engine.get<void* (*)(void*)>("rpOleGetControlInfo");
  ASSERT_NE(info, nullptr);
  const PaintedOleObject painted = PaintOleObject(engine, u"kvlibolepaintowner");
  RPOleDef* d = painted.def;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->controlCount, 1);
  ASSERT_NE(d->controls, nullptr);
  EXPECT_NE(d->controls[0]->control, nullptr) << "kvvm's KVROI_ControlCreate made the site";
  EXPECT_NE(info(painted.window), nullptr) << "the report's OLE state exists once a control was made";
  // The report's end destroys the control; the layer its creation started
  // is stopped as a run stops it.
  kvp::usr::destroy_window(painted.parent);
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 0);
  KVROI_Term();
}

}  // namespace
