/*
 * Tests contexts, the accessibility service and the credential exports, mostly by reading
 * reference counts before and after a call. A Probe counts 1 for its owner, so 2 means a context
 * holds it and 1 means it was let go. Contexts keep services by id, pass failed lookups to a
 * parent and tell their members when they close. The accessibility tests swap libraries for
 * doubles by name, and the credential tests depend on the effective user, so one skips and another
 * runs in a child process.
 */
#include "base/context/context.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/values/test_support.h"
#include "platform/dl/dl.h"

namespace {

using kvtest::Probe;
using kvtest::Ref;

// Ids differ only in the first field, so equal numbers give equal ids and guid(1) finds what was
// proffered under guid(1).
constexpr kvp::GUID guid(std::uint32_t n) { return {n, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// A member that writes its name into a journal when its context closes.
class Member final : public ISH_ContextMember {
 public:
  // The journal is borrowed and must outlive every context that still lists this member.
  Member(std::vector<int>* journal, int name) : journal_(journal), name_(name) {}
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  // Reaching 0 deletes nothing: members are locals of the test, which reads the count after the
  // context has let go.
  std::uint32_t Release() override { return --refs; }
  kvp::HRESULT ContextClosed() override {
    journal_->push_back(name_);
    return kvp::S_OK;
  }
  // Starts at 1 for the test's own hold, so a listed member reads 2.
  std::uint32_t refs = 1;

 private:
  std::vector<int>* journal_;
  int name_;
};

TEST(Contexts, NestedLookupReachesTheParentUntilItRevokes) {
  Ref<ISH_Context> parent, child;
  ASSERT_EQ(KV_CreateContext(parent.out()), kvp::S_OK);
  ASSERT_EQ(KV_CreateNestedContext(parent.get(), child.out()), kvp::S_OK);
  Probe service;
  ASSERT_EQ(parent->ProfferService(guid(1), &service), kvp::S_OK);
  EXPECT_EQ(service.refs, 2u);

  kvp::IUnknown* found = nullptr;
  // The child has no entry for this id, so the answer comes from the parent.
  ASSERT_EQ(child->QueryService(guid(1), &found), kvp::S_OK);
  EXPECT_EQ(found, &service);
  // A successful lookup hands out a reference; without this release the count after the revoke
  // would be 2, not 1.
  found->Release();
  EXPECT_EQ(parent->RevokeService(guid(1)), kvp::S_OK);
  EXPECT_EQ(service.refs, 1u);
  // Set to a non-null value first, so that the null seen below proves the failed lookup cleared
  // it.
  found = &service;
  EXPECT_EQ(child->QueryService(guid(1), &found), kvp::E_FAIL);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(parent->RevokeService(guid(1)), kvp::E_FAIL);

  ISH_Context* p = nullptr;
  ASSERT_EQ(child->GetParent(&p), kvp::S_OK);
  EXPECT_EQ(p, parent.get());
  // GetParent gives a reference too, which must go back before p is reused.
  p->Release();
  p = child.get();
  EXPECT_EQ(parent->GetParent(&p), kvp::E_FAIL);
  EXPECT_EQ(p, nullptr);
}

TEST(Contexts, SecondProfferReleasesTheFirst) {
  Ref<ISH_Context> context;
  ASSERT_EQ(KV_CreateContext(context.out()), kvp::S_OK);
  Probe first, second;
  context->ProfferService(guid(7), &first);
  context->ProfferService(guid(7), &second);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 2u);
  kvp::IUnknown* found = nullptr;
  ASSERT_EQ(context->QueryService(guid(7), &found), kvp::S_OK);
  EXPECT_EQ(found, &second);
  found->Release();
  EXPECT_EQ(context->ProfferService(guid(8), nullptr), kvp::E_POINTER);
  // The probes are declared after the context and would be destroyed before it, so the context has
  // to go here, while second can still be released and read.
  context.reset();
  EXPECT_EQ(second.refs, 1u);  // the last release lets the services go
}

TEST(Contexts, ManyServicesShareBucketsWithoutLosingOne) {
  // Sized once and never grown, so the addresses given to the context stay valid.
  std::vector<Probe> services(60);  // outlives the context
  Ref<ISH_Context> context;
  ASSERT_EQ(KV_CreateContext(context.out()), kvp::S_OK);
  for (std::uint32_t i = 0; i < 60; ++i) ASSERT_EQ(context->ProfferService(guid(i), &services[i]), kvp::S_OK);
  // Revokes 0, 3, up to 57, which is 20 of the 60; the other 40 must still be found, each with its
  // own object.
  for (std::uint32_t i = 0; i < 60; i += 3) ASSERT_EQ(context->RevokeService(guid(i)), kvp::S_OK);
  for (std::uint32_t i = 0; i < 60; ++i) {
    kvp::IUnknown* found = nullptr;
    const kvp::HRESULT hr = context->QueryService(guid(i), &found);
    if (i % 3 == 0) {
      EXPECT_EQ(hr, kvp::E_FAIL) << i;
    } else {
      ASSERT_EQ(hr, kvp::S_OK) << i;
      EXPECT_EQ(found, &services[i]);
      found->Release();
    }
  }
}

TEST(Contexts, CloseTellsEachMemberOnceInOrderAndEmptiesOnlyThisContext) {
  Probe inParent, inChild;  // outlive the contexts that hold them
  Ref<ISH_Context> parent, child;
  KV_CreateContext(parent.out());
  KV_CreateNestedContext(parent.get(), child.out());
  parent->ProfferService(guid(1), &inParent);
  child->ProfferService(guid(2), &inChild);

  // The journal and the members are destroyed before parent and child at the end of the scope,
  // which is why the child is reset inside the test.
  std::vector<int> journal;
  Member a(&journal, 1), b(&journal, 2), c(&journal, 3);
  for (Member* m : {&a, &b, &c}) ASSERT_EQ(child->AddMember(m), kvp::S_OK);
  ASSERT_EQ(child->RemoveMember(&b), kvp::S_OK);
  EXPECT_EQ(child->Close(), kvp::S_OK);
  // Members are told in the order they were added; 2 is absent because it was removed before the
  // close.
  EXPECT_EQ(journal, (std::vector<int>{1, 3}));
  EXPECT_EQ(a.refs, 2u);  // still listed, with the enumerator's reference given back
  EXPECT_EQ(inChild.refs, 1u);

  kvp::IUnknown* found = nullptr;
  EXPECT_EQ(child->QueryService(guid(2), &found), kvp::E_FAIL);
  ASSERT_EQ(child->QueryService(guid(1), &found), kvp::S_OK);  // the parent still answers
  found->Release();

  // The members stay listed: the final release tells them once more.
  journal.clear();
  child.reset();
  EXPECT_EQ(journal, (std::vector<int>{1, 3}));
  EXPECT_EQ(a.refs, 1u);
  // The child's end leaves the parent's services alone: one count for the test, one for the
  // parent.
  EXPECT_EQ(inParent.refs, 2u);
}

TEST(Contexts, LockIsReentrant) {
  Ref<ISH_Context> context;
  KV_CreateContext(context.out());
  EXPECT_EQ(context->Lock(), kvp::S_OK);
  // The same thread takes the lock again; a lock that was not reentrant would hang or fail here.
  // Each Lock has its own Unlock.
  EXPECT_EQ(context->Lock(), kvp::S_OK);
  EXPECT_EQ(context->Unlock(), kvp::S_OK);
  EXPECT_EQ(context->Unlock(), kvp::S_OK);
  void* same = nullptr;
  ASSERT_EQ(context->QueryInterface(IID_ISH_Context, &same), kvp::S_OK);
  EXPECT_EQ(same, context.get());
  // Gives back the reference that QueryInterface added; the Ref still holds its own.
  context->Release();
}

class AccessibilityService : public ::testing::Test {
 protected:
  // Doubles are registered by name outside the fixture, so they are cleared after each test, also
  // after a failed assertion, lest the next test load them.
  void TearDown() override { kvp::dl::clear_library_doubles(); }
};

TEST_F(AccessibilityService, MissingLibraryThenNoSecondTry) {
  Ref<ISH_AccessibleService> service;
  ASSERT_EQ(KV_CreateAccessibleService(service.out()), kvp::S_OK);
  // No double is registered yet, so the load fails with E_HANDLE. The failure is remembered per
  // service, and later calls answer E_FAIL.
  EXPECT_EQ(service->CreateAccPropServer(1, 2), kvp::E_HANDLE);
  kvp::dl::set_library_double(u"kvacc120.dll", std::string(KV_ACC_DOUBLE));
  EXPECT_EQ(service->CreateAccPropServer(1, 2), kvp::E_FAIL);  // this service does not try again

  Ref<ISH_AccessibleService> fresh;
  ASSERT_EQ(KV_CreateAccessibleService(fresh.out()), kvp::S_OK);
  EXPECT_EQ(fresh->CreateAccPropServer(3, 4), 304);  // a new one does

  kvp::dl::set_library_double(u"kvacc120.dll", std::string(KV_ACC_NOEXPORT));
  Ref<ISH_AccessibleService> lacking;
  KV_CreateAccessibleService(lacking.out());
  // This library loads but lacks the export, which the first call reports as E_POINTER; the second
  // gets the same E_FAIL as after a failed load.
  EXPECT_EQ(lacking->CreateAccPropServer(1, 2), kvp::E_POINTER);
  EXPECT_EQ(lacking->CreateAccPropServer(1, 2), kvp::E_FAIL);

  // The client value works even on a service whose library never loaded, and keeps all 32 bits.
  EXPECT_EQ(service->SetClientValue(0xDEADBEEF), kvp::S_OK);
  EXPECT_EQ(service->GetClientValue(), 0xDEADBEEFu);
}

TEST_F(AccessibilityService, RowpaneAccessibleComesFromTheEngine) {
  kvp::dl::set_library_double(u"kvpane.dll", std::string(KV_PANE_DOUBLE));
  kvp::HMODULE pane = kvp::dl::load_library(u"kvpane.dll");
  ASSERT_NE(pane, nullptr);
  // The test loads the double itself to reach this helper. The window is marked in that library's
  // own map, so the service must end up in the same loaded copy to find it.
  auto addRowpane = reinterpret_cast<void (*)(void*)>(kvp::dl::get_proc_address(pane, "PaneDouble_AddRowpane"));
  ASSERT_NE(addRowpane, nullptr);
  // Only the addresses matter, as keys of the double's map, so two integers serve as windows.
  int window = 0, plain = 0;
  addRowpane(&window);

  Ref<ISH_AccessibleService> service;
  KV_CreateAccessibleService(service.out());
  kvp::IUnknown* accessible = nullptr;
  EXPECT_EQ(service->CreateRowpaneAccessible(&plain, &accessible), kvp::S_OK);
  EXPECT_EQ(accessible, nullptr);  // no Rowpane in that window
  EXPECT_EQ(service->CreateRowpaneAccessible(&window, &accessible), kvp::S_OK);
  ASSERT_NE(accessible, nullptr);
  kvp::IUnknown* again = accessible;
  // Passing in the object already held changes nothing and adds no reference. The count goes from
  // 1 in the map to 2 on the first success, stays 2 here, and the single release below brings it
  // back to 1.
  EXPECT_EQ(service->CreateRowpaneAccessible(&window, &again), kvp::S_OK);
  EXPECT_EQ(again, accessible);
  accessible->Release();
  // Comes after the release, because the object's code lives in this library.
  kvp::dl::free_library(pane);
}

TEST(Credentials, UserAndViewerExports) {
  char16_t* user = KV_GetCurrentUser();
  ASSERT_NE(user, nullptr);
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(kvp::text::to_utf8(user), pw->pw_name);
  // The name is allocated with KvHeap_malloc and must be freed by its counterpart.
  KvHeap_free(user);
  EXPECT_EQ(KV_IsUserAdmin(), ::geteuid() == 0 ? 1 : 0);
  DBGVW_AddINT(u"n", 1);
  DBGVW_Show(nullptr);
  EXPECT_EQ(DBGVW_DlgProc(nullptr, 0x110, 0, 0), 0);
}

TEST(Credentials, RootNeedsNoPrompt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user";
  // Boxes logged by earlier tests would otherwise fail the emptiness check.
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(KV_PromptForCredentials(0, u"c", u"m", u"u", nullptr), kvp::S_OK);
  EXPECT_EQ(KV_PromptForCredentials(1, u"c", u"m", u"u", nullptr), kvp::S_OK);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
}

// In a child that runs as an ordinary user (the super-user gives its rights
// away first): each prompt shows the box and fails. The child ends without
// the exit handlers, whose leak check cannot run under another user.
void prompt_as_ordinary_user() {
  // Only the effective id changes, which is the one KV_IsUserAdmin reads. Each check in this
  // function exits with its own code, 10 to 16, so the exit status tells which one failed.
  if (::geteuid() == 0 && ::seteuid(65534) != 0) std::_Exit(10);
  if (KV_IsUserAdmin() != 0) std::_Exit(11);
  std::vector<kvp::usr::MessageBoxRecord> boxes;
  // Answers in place of a user. Capturing boxes by reference holds because the function leaves
  // through _Exit and never unwinds.
  kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord& r) {
    boxes.push_back(r);
    return kvp::IDOK;
  });
  for (std::int32_t prompt : {0, 1}) {
    if (KV_PromptForCredentials(prompt, u"Caption", u"Message", u"admin", nullptr) != kvp::E_FAIL) std::_Exit(12);
  }
  if (boxes.size() != 2) std::_Exit(13);
  for (const auto& b : boxes) {
    if (b.caption != u"Operation Error") std::_Exit(14);
    if (b.text != u"You have requested an operation that requires elevated privileges.\nYou must run under an "
                  u"Administrator account in order to complete this process.")
      std::_Exit(15);
    if (b.flags != (kvp::MB_OK | kvp::MB_ICONERROR) || b.owner != nullptr) std::_Exit(16);
  }
  std::_Exit(0);
}

TEST(CredentialsDeathTest, OrdinaryUserGetsTheBoxAndAFailure) {
  // The threadsafe style runs the test binary afresh for the child, so it does not inherit threads
  // or state from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any error output; only exit code 0 counts.
  EXPECT_EXIT(prompt_as_ordinary_user(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
