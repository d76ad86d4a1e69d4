// A site joins the container document of its window: kvvm's container adds
// the window's document when it has none; the engine's second build, which
// compiles the container without the virtual machine, only finds it. This
// file is built against both (kvvm::ole::kSecondBuild says which).
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "platform/com/com.h"
#include "platform/ole/oleobject.h"
#include "platform/user/user.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/kvroidocwnd.h"
#include "vm/ole/kvroihost.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/ole/site/testing/fake_container.h"

namespace {

using namespace kvp;
using kvvm::ole::kSecondBuild;
using kvvm::ole::testing::FakeContainer;

// A thread with the layer started, a document window and a control window
// in it.
void with_windows(const std::function<void(HWND doc, FakeContainer&)>& body) {
  static std::once_flag once;
  std::call_once(once, [] {
    usr::WindowClass wc{};
    wc.proc = usr::def_window_proc;
    wc.className = u"KVRegisterTestWindow";
    usr::register_class(wc);
  });
  std::thread t([&] {
    ASSERT_EQ(KVROI_Init(), 0u);
    HWND doc = usr::create_window(0, u"KVRegisterTestWindow", u"doc", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND control = usr::create_window(0, u"KVRegisterTestWindow", u"", WS_CHILD | WS_VISIBLE, 10, 10, 96, 48, doc,
                                      nullptr, nullptr, nullptr);
    FakeContainer container(doc, control);
    body(doc, container);
    usr::destroy_window(doc);
    KVROI_Term();
  });
  t.join();
}

KVROICONTROL* make_site(FakeContainer* container) {
  KVROI_ControlCreateInfo info{};
  info.clientSite = container;
  KVROICONTROL* site = nullptr;
  EXPECT_EQ(KVROI_ControlCreate(&info, &site), 0u);
  return site;
}

// What the object would get when it asks its client site for the container.
HRESULT container_of(KVROICONTROL* site) {
  IOleClientSite* client = nullptr;
  if (FAILED(site->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(&client))) || !client) return E_FAIL;
  IOleContainer* container = nullptr;
  const HRESULT hr = client->GetContainer(&container);
  client->Release();
  return hr;
}

TEST(OleRegistration, ASiteInAWindowWithoutADocumentIsMadeAndListedOnlyByTheVirtualMachinesContainer) {
  with_windows([](HWND doc, FakeContainer& c) {
    KVROIAPPLICATION* app = KVROI_GetThreadData();
    ASSERT_NE(app, nullptr);
    KVROICONTROL* site = make_site(&c);
    ASSERT_NE(site, nullptr) << "the site is made in both builds";
    if constexpr (kSecondBuild) {
      EXPECT_EQ(site->m_registration, -4157);
      EXPECT_EQ(site->m_docWindow, nullptr);
      EXPECT_EQ(app->FindDocWindow(doc), -4158) << "no document is added";
      EXPECT_EQ(app->DocWindowCount(), 0u);
      EXPECT_EQ(container_of(site), E_NOINTERFACE);
    } else {
      EXPECT_EQ(site->m_registration, 1);
      EXPECT_EQ(site->m_docWindow, doc);
      ASSERT_EQ(app->FindDocWindow(doc), 1);
      EXPECT_EQ(app->GetDocWindow(1)->ControlCount(), 1u);
      EXPECT_EQ(container_of(site), S_OK);
    }
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
    EXPECT_EQ(app->FindDocWindow(doc), -4158) << "the last site takes the document with it";
  });
}

TEST(OleRegistration, ASiteJoinsTheDocumentItsWindowAlreadyHasInBothBuilds) {
  with_windows([](HWND doc, FakeContainer& c) {
    KVROIAPPLICATION* app = KVROI_GetThreadData();
    ASSERT_EQ(app->AddDocWindow(doc), 1);
    KVROICONTROL* first = make_site(&c);
    KVROICONTROL* second = make_site(&c);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->m_registration, 1);
    EXPECT_EQ(second->m_registration, 1);
    EXPECT_EQ(app->GetDocWindow(1)->ControlCount(), 2u);
    EXPECT_EQ(container_of(first), S_OK);
    EXPECT_EQ(KVROI_ControlDestroy(first), 0u);
    EXPECT_EQ(app->GetDocWindow(1)->ControlCount(), 1u);
    EXPECT_EQ(KVROI_ControlDestroy(second), 0u);
  });
}

TEST(OleRegistration, TheListOfDocumentsThatCannotBeMadeRegistersNothing) {
  // An application without storage can allocate nothing.
  KVROIAPPLICATION app(nullptr, nullptr);
  int window = 0, site = 0;
  EXPECT_EQ(app.RegisterSite(&window, reinterpret_cast<IUnknown*>(&site)), -4156);
  EXPECT_EQ(app.DocWindowCount(), 0u);
}

#if defined(KV_SECOND_BUILD) && KV_SECOND_BUILD
// What the second build's container has of the virtual machine: nothing,
// and every answer says so.
TEST(OleRegistration, TheSecondBuildsContainerDoesNothingItHasNoMachineFor) {
  with_windows([](HWND, FakeContainer& c) {
    KVROIAPPLICATION* app = KVROI_GetThreadData();
    ob_this* session = reinterpret_cast<ob_this*>(&c);
    EXPECT_EQ(app->GetMasterRuntime(0, &session), kvvm::ole::kNoRuntime);
    EXPECT_EQ(session, nullptr);
    KVROICONTROL* site = make_site(&c);
    ASSERT_NE(site, nullptr);
    // Stand-ins: nothing here may read them.
    session = reinterpret_cast<ob_this*>(&c);
    OB_OBJECT* object = reinterpret_cast<OB_OBJECT*>(&c);
    EXPECT_EQ(KVROI_ControlGetDispatchObInst(site, session, &object), kvvm::ole::pack(-4072, -9));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(site->FireEvent(1, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    std::int32_t value = 7;
    EXPECT_FALSE(kvvm::ole::host::object_long_field(session, object, 1, &value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
  });
}
#endif

}  // namespace
