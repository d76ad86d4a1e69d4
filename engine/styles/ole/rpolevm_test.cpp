// The shipped engine over the shipped virtual machine: a painted OLE
// object of a report gets its control from kvvm's OLE container, and the
// report's end destroys it again.
#include <gtest/gtest.h>

#include <cstring>

#include "base/memory/kvstg.h"
#include "engine/definition/objects/rpoledef.h"
#include "engine/instance/shipped_engine.h"
#include "platform/gdi/test_support.h"
#include "platform/user/user.h"
#include "vm/ole/kvroiapp.h"

namespace {

TEST(ShippedOleObjects, APaintedObjectGetsItsControlFromTheVirtualMachine) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto paint = engine.get<std::int32_t (*)(void*, kvp::HDC, const kvp::gdi::Rect*)>("rpPaintDC");
  auto info = engine.get<void* (*)(void*)>("rpOleGetControlInfo");
  ASSERT_TRUE(engine.compile && engine.create && paint && info);
  RPInstance* r = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"rowpane(units=1)\nheader(height=40)\ndetail(height=20)\n"
      u"ole(band=header name=o x=\"1\" y=\"1\" height=\"30\" width=\"40\" clientname=\"Chart\")\n");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->header, nullptr);
  auto* d = static_cast<RPOleDef*>(r->header->firstObject);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->kind, RP_GOB_OLE);
  // Object data that no server reads: the control is made all the same.
  auto* data = static_cast<std::uint8_t*>(kvstg_alc(r->storage, 8, r->pool));
  std::memcpy(data, "\4\0\0\0junk", 8);
  d->objectData = data;
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibolepaintowner");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);
  kvp::gdi::test_support::Canvas canvas(100, 50);
  paint(window, canvas.dc(), nullptr);
  ASSERT_EQ(d->controlCount, 1);
  ASSERT_NE(d->controls, nullptr);
  EXPECT_NE(d->controls[0]->control, nullptr) << "kvvm's KVROI_ControlCreate made the site";
  EXPECT_NE(info(window), nullptr) << "the report's OLE state exists once a control was made";
  // The report's end destroys the control; the layer its creation started
  // is stopped as a run stops it.
  kvp::usr::destroy_window(parent);
  EXPECT_EQ(KVROI_GetActiveObjectCount(), 0);
  KVROI_Term();
}

}  // namespace
