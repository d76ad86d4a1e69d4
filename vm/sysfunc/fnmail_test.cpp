// The mail session's built-ins over a recording mail service (codes forced
// per operation), and over the shared library's own service with its
// Simple MAPI double.
#include "vm/sysfunc/fnmail.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/mail/mail.h"
#include "platform/dl/dl.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fntask.h"

namespace {

using namespace kvvm::sysfunc;

// The recording service: every call as one line, codes forced by operation.
struct ServiceFacts {
  std::vector<std::string> calls;
  std::map<std::string, std::uint32_t> codes;
  std::vector<std::u16string> inbox;
  int made = 0, destroyed = 0;
  std::int32_t initialize = 1, service = 0;
};
ServiceFacts* g_facts = nullptr;

std::string narrow(const char16_t* t) { return t ? fntest::narrow(t) : "<null>"; }
std::uint32_t code_of(const std::string& op) {
  auto it = g_facts->codes.find(op);
  return it == g_facts->codes.end() ? 0 : it->second;
}

const KVMailSessionOps kOps = [] {
  KVMailSessionOps o{};
  o.Destroy = [](KVMailSession* s) {
    ++g_facts->destroyed;
    delete s;
  };
  o.GetSession = [](KVMailSession*) -> std::uintptr_t { return 0x77; };
  o.Logon = [](KVMailSession*, std::uintptr_t, const char16_t* user, const char16_t* password, std::uint32_t flags,
               std::uint32_t) {
    g_facts->calls.push_back("Logon " + narrow(user) + " " + narrow(password) + " " + std::to_string(flags));
    return code_of("Logon");
  };
  o.Logoff = [](KVMailSession*, std::uintptr_t, std::uint32_t, std::uint32_t) {
    g_facts->calls.push_back("Logoff");
    return code_of("Logoff");
  };
  o.SendDocuments = [](KVMailSession*, std::uintptr_t ui, const char16_t*, const char16_t*, const char16_t*,
                       std::uint32_t) {
    g_facts->calls.push_back("SendDocuments " + std::to_string(ui));
    return code_of("Send");
  };
  o.FindNext = [](KVMailSession*, std::uintptr_t, const char16_t* type, const char16_t* seed, std::uint32_t flags,
                  std::uint32_t, char16_t* found) -> std::uint32_t {
    g_facts->calls.push_back("FindNext " + narrow(type) + " " + narrow(seed) + " " + std::to_string(flags));
    if (std::uint32_t c = code_of("FindNext")) return c;
    std::size_t next = 0;
    if (seed) {
      while (next < g_facts->inbox.size() && g_facts->inbox[next] != seed) ++next;
      ++next;
    }
    if (next >= g_facts->inbox.size()) return 16;
    g_facts->inbox[next].copy(found, g_facts->inbox[next].size());
    return 0;
  };
  o.DeleteMail = [](KVMailSession*, std::uintptr_t, const char16_t* id, std::uint32_t, std::uint32_t) {
    g_facts->calls.push_back("DeleteMail " + narrow(id));
    return code_of("Delete");
  };
  return o;
}();

constexpr MailSeams kSeams{
    [] { return g_facts->initialize; },
    [](kvstg_context* storage) -> KVMailSession* {
      ++g_facts->made;
      return new KVMailSession{&kOps, storage, 0};
    },
    [](kvstg_context*) { return g_facts->service; },
    [](kvstg_context*, std::uintptr_t, const char16_t* delimiters, const char16_t* paths, const char16_t* names,
       std::int32_t) -> std::uint32_t {
      g_facts->calls.push_back("MailWithAttachment " + narrow(delimiters) + " " + narrow(paths) + " " + narrow(names));
      return 0;
    }};

class Mail : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    g_facts = &facts_;
    task_.storage = s_->storage;
    s_->windowState = &task_;
    previous_ = install_mail_seams(&kSeams);
  }
  void TearDown() override {
    FN_MailCloseAll(s_);
    EXPECT_EQ(facts_.made, facts_.destroyed) << "every service object given back";
    install_mail_seams(previous_);
    s_->windowState = nullptr;
    g_facts = nullptr;
    SysFuncTest::TearDown();
  }
  std::int32_t on(fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    call(h, std::move(args), &session_);
    return is_null() ? -100 : int_value();
  }
  std::vector<std::u16string> message_ids() {
    OT_DATA_NODE v{};
    session_.getField(kMailMessageIds, &v);
    std::vector<std::u16string> out;
    if (!v.value) return out;
    for (std::uint32_t i = 0;; ++i) {
      OT_DATA_NODE* item = kvvm::ot::seams().array_item(s_, ot_ptr<void>(&v), i, false);
      if (!item) break;
      out.emplace_back(ot_ptr<const char16_t>(item));
    }
    return out;
  }
  ServiceFacts facts_;
  FnTaskState task_{};
  fntest::Object session_{3};
  const MailSeams* previous_ = nullptr;
};

TEST_F(Mail, LogonFlagsWithAndWithoutServiceMode) {
  struct Case {
    std::vector<OT_DATA_NODE> args;
    std::int32_t service;
    std::string call;
  } cases[] = {
      {{}, 0, "Logon   1"},
      {{i16(0)}, 0, "Logon   4097"},
      {{i16(1)}, 0, "Logon   3"},
      {{i16(2)}, 0, "Logon   4099"},
      {{str(u"ann"), str(u"pw")}, 0, "Logon ann pw 0"},
      {{str(u"ann"), str(u"pw"), i16(1)}, 0, "Logon ann pw 2"},
      {{}, 1, "Logon   98323"},
      {{str(u"ann"), str(u"pw"), i16(2)}, 1, "Logon ann pw 98322"},
  };
  for (Case& c : cases) {
    facts_.service = c.service;
    EXPECT_EQ(on(fnMailLogon, c.args), 0);
    EXPECT_EQ(facts_.calls.back(), c.call);
  }
  EXPECT_EQ(mail_sessions(s_), 8u) << "a second logon keeps the earlier session in the task's list";
  EXPECT_EQ(on(fnMailLogon, {null(OT_INTEGER)}), -100);
}

TEST_F(Mail, MessagesOfTheInbox) {
  ASSERT_EQ(on(fnMailLogon), 0);
  EXPECT_EQ(on(fnMailGetMessages), 17) << "an empty inbox";
  EXPECT_TRUE(message_ids().empty());
  facts_.inbox = {u"m1", u"m2", u"m3"};
  facts_.calls.clear();
  EXPECT_EQ(on(fnMailGetMessages, {boolean(true)}), 0);
  EXPECT_EQ(message_ids(), (std::vector<std::u16string>{u"m1", u"m2", u"m3"}));
  EXPECT_EQ(facts_.calls[0], "FindNext <null> <null> 32");
  EXPECT_EQ(facts_.calls[1], "FindNext <null> m1 32");
  EXPECT_EQ(on(fnMailGetMessages, {str(u"IPM.Note"), boolean(false)}), 0);
  EXPECT_EQ(facts_.calls.back(), "FindNext IPM.Note m3 0");
  facts_.codes["FindNext"] = 5;
  EXPECT_EQ(on(fnMailGetMessages), 5);
  EXPECT_EQ(on(fnMailDeleteMessage, {str(u"m2")}), 0);
  EXPECT_EQ(facts_.calls.back(), "DeleteMail m2");
  call(fnMailHandle, {}, &session_);
  EXPECT_EQ(long_value(), 0x77);
  EXPECT_EQ(on(fnMailSend), 0);
  EXPECT_EQ(facts_.calls.back(), "SendDocuments 119");
  EXPECT_EQ(on(fnMailLogoff), 0);
  EXPECT_EQ(mail_sessions(s_), 0u);
  EXPECT_EQ(on(fnMailGetMessages), 1) << "logged off";
  call(fnMailHandle, {}, &session_);
  EXPECT_TRUE(is_null());
}

TEST_F(Mail, TheCodeMap) {
  using enum MailOp;
  // Simple MAPI code -> Address (and delete, list, resolve, save), Logon,
  // Logoff, ReadMessage, RecipientDetails, Send.
  struct Row {
    std::uint32_t mapi;
    std::int32_t address, logon, logoff, read, details, send;
  } rows[] = {{0, 0, 0, 0, 0, 0, 0},  {1, 2, 2, 1, 1, 2, 2},  {3, 1, 3, 1, 1, 1, 3},   {4, 1, 1, 1, 4, 1, 4},
              {5, 5, 5, 5, 5, 5, 5},  {8, 1, 7, 1, 1, 1, 7},  {9, 1, 1, 1, 8, 1, 8},   {10, 1, 1, 1, 9, 1, 9},
              {11, 1, 1, 1, 1, 1, 10}, {13, 1, 1, 1, 12, 1, 1}, {14, 1, 1, 1, 1, 13, 13}, {2, 1, 1, 1, 1, 1, 1},
              {26, 1, 1, 1, 1, 1, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(mail_return_code(Address, r.mapi), r.address) << r.mapi;
    EXPECT_EQ(mail_return_code(Logon, r.mapi), r.logon) << r.mapi;
    EXPECT_EQ(mail_return_code(Logoff, r.mapi), r.logoff) << r.mapi;
    EXPECT_EQ(mail_return_code(ReadMessage, r.mapi), r.read) << r.mapi;
    EXPECT_EQ(mail_return_code(RecipientDetails, r.mapi), r.details) << r.mapi;
    EXPECT_EQ(mail_return_code(Send, r.mapi), r.send) << r.mapi;
  }
  // Through the built-ins: a cancelled logon is a user abort.
  facts_.codes["Logon"] = 1;
  EXPECT_EQ(on(fnMailLogon), 2);
  EXPECT_EQ(mail_sessions(s_), 0u);
  facts_.codes["Logon"] = 3;
  EXPECT_EQ(on(fnMailLogon), 3);
}

TEST_F(Mail, WithoutTheMailSystem) {
  facts_.initialize = 0;
  EXPECT_EQ(on(fnMailLogon), 1);
  EXPECT_EQ(facts_.made, 0);
  for (fntest::Handler h : {fnMailLogoff, fnMailGetMessages, fnMailSend}) EXPECT_EQ(on(h), 1);
  EXPECT_EQ(on(fnMailDeleteMessage, {str(u"x")}), 1);
  EXPECT_TRUE(facts_.calls.empty());
  FN_MailWithAttachment(s_, nullptr, u"C:\\reports\\q1.pdf");
  FN_MailWithAttachment(s_, nullptr, u"plain.txt");
  EXPECT_EQ(facts_.calls, (std::vector<std::string>{"MailWithAttachment ; C:\\reports\\q1.pdf q1.pdf",
                                                     "MailWithAttachment ; plain.txt plain.txt"}));
}

// The shipped defaults reach the shared library's service (its table of
// Simple MAPI entries is loaded once, here from the double).
TEST_F(Mail, TheSharedLibrarysServiceOverItsDouble) {
  install_mail_seams(nullptr);
  kvp::dl::set_library_double(u"MAPI32.DLL", std::string(KV_MAPI_DOUBLE));
  EXPECT_EQ(on(fnMailLogon, {str(u"ann"), str(u"bad")}), 3);
  EXPECT_EQ(on(fnMailLogon, {str(u"ann"), str(u"pw")}), 0);
  call(fnMailHandle, {}, &session_);
  EXPECT_EQ(long_value(), 0x5150);
  EXPECT_EQ(on(fnMailLogoff), 0);
  kvp::dl::set_library_double(u"MAPI32.DLL", std::nullopt);
  install_mail_seams(&kSeams);
}

class MailSecured : public fntest::SecuredTest {};

TEST_F(MailSecured, EachFunctionIsRefusedByItsName) {
  expect_refused(fnMailHandle, u"mailHandle", 0);
  expect_refused(fnMailGetMessages, u"mailGetMessage", 1);
  expect_refused(fnMailLogon, u"mailLogon", 1);
  expect_refused(fnMailLogoff, u"mailLogoff", 1);
  expect_refused(fnMailDeleteMessage, u"mailDeleteMessage", 1);
  expect_refused(fnMailSend, u"mailSend", 1);
}

}  // namespace
