// The accessibility service of the shipped library hands out the Rowpane
// accessible objects of the shipped engine library, which it loads by name.
#include <gtest/gtest.h>

#include "base/context/context.h"
#include "base/print/testing/shipped_engine.h"
#include "platform/acc/acc.h"

namespace {

const char16_t kThreeRows[] =
    u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
    u"rowpane(units=1)\ndetail(height=20)\n"
    u"column(band=detail id=1 x=\"2\" y=\"0\" height=\"18\" width=\"90\" name=a)\n"
    u"data(\"alpha\", \"beta\", \"gamma\",)\n";

struct Shape {
  std::int32_t role = -1;
  std::int32_t children = -1;
};

Shape shape_of(kvp::IAccessible* a) {
  Shape s;
  kvp::Variant role{};
  EXPECT_EQ(a->get_accRole(kvp::child_id(0), &role), kvp::S_OK);
  s.role = role.lVal;
  EXPECT_EQ(a->get_accChildCount(&s.children), kvp::S_OK);
  return s;
}

TEST(ShippedAccessibilityService, RowpaneAccessibleOfTheEngineLibrary) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  using CreateFn = kvp::HRESULT (*)(void*, kvp::IAccessible**);
  auto direct = engine.get<CreateFn>("KV_CreateRowpaneAccessible");
  ASSERT_NE(direct, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvacclibowner");
  // Two windows of the same report: one asked through the service, one of the engine directly.
  RPInstance* first = engine.Report(kThreeRows);
  RPInstance* second = engine.Report(kThreeRows);
  ASSERT_TRUE(first && second);
  void* served = engine.Window(parent, first);
  void* own = engine.Window(parent, second);
  ASSERT_TRUE(served && own);

  ISH_AccessibleService* service = nullptr;
  ASSERT_EQ(KV_CreateAccessibleService(&service), kvp::S_OK);
  kvp::IUnknown* viaService = nullptr;
  ASSERT_EQ(service->CreateRowpaneAccessible(static_cast<kvp::HWND>(served), &viaService), kvp::S_OK);
  ASSERT_NE(viaService, nullptr);
  kvp::IAccessible* viaEngine = nullptr;
  ASSERT_EQ(direct(own, &viaEngine), kvp::S_OK);
  ASSERT_NE(viaEngine, nullptr);

  const Shape got = shape_of(static_cast<kvp::IAccessible*>(viaService));
  const Shape want = shape_of(viaEngine);
  EXPECT_EQ(got.role, want.role);
  EXPECT_EQ(got.children, want.children);
  EXPECT_EQ(got.role, kvp::ROLE_SYSTEM_CLIENT);
  EXPECT_EQ(got.children, 3);  // the column of each row

  viaService->Release();
  viaEngine->Release();
  service->Release();
  kvp::usr::destroy_window(parent);
}

}  // namespace
