// The mail session's built-ins over a recording mail service (codes forced
// per operation), and over the shared library's own service with its
// Simple MAPI double.
#include "vm/sysfunc/fnmail.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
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
  // Entries are added before the forced code is looked up, so a call that fails is listed too.
  std::vector<std::string> calls;
  // The keys are the names the fakes pass to code_of, not the table's entry names: SendDocuments
  // and SendMail share "Send", and DeleteMail looks up "Delete".
  std::map<std::string, std::uint32_t> codes;
  // Message ids in the order FindNext hands them out. The ids must differ, because the seed is
  // searched for by its text.
  std::vector<std::u16string> inbox;
  int made = 0, destroyed = 0;
  std::int32_t initialize = 1, service = 0;
};
// The fakes are lambdas without captures, since they must convert to plain function pointers, so
// they reach the running test's facts through this pointer. It is set in SetUp and stays valid
// until the sessions are closed.
ServiceFacts* g_facts = nullptr;

// A null text and an empty one must look different in a call line: "Logon   1" shows user and
// password passed as empty texts, while "FindNext <null> <null> 32" shows two null pointers.
std::string narrow(const char16_t* t) { return t ? fntest::narrow(t) : "<null>"; }
// Looks up without inserting; an operation with no forced code answers 0, which is success.
std::uint32_t code_of(const std::string& op) {
  auto it = g_facts->codes.find(op);
  return it == g_facts->codes.end() ? 0 : it->second;
}

// The table starts zeroed, so an entry not assigned here stays null and a built-in that begins to
// use one needs a fake added first.
const KVMailSessionOps kOps = [] {
  KVMailSessionOps o{};
  o.Destroy = [](KVMailSession* s) {
    ++g_facts->destroyed;
    delete s;
  };
  // The value shows up twice in the expectations, as 0x77 for the mail handle and as 119, the same
  // number in decimal, in the SendDocuments line.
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
  // A null seed starts at the first message, any other seed continues after the message it names.
  // With m1, m2, m3 and seed m1 the loop stops at 0 and the increment gives 1, so m2 is found;
  // seed m3 gives 3, past the end, and answers 16, Simple MAPI's code for no messages. An unknown
  // seed ends the same way.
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
  // A forced code returns before the out pointer is written, so on failure there is no record to
  // read or to free.
  o.ResolveName = [](KVMailSession*, std::uintptr_t, const char16_t* name, std::uint32_t flags, std::uint32_t,
                    KVMailRecipient** out) {
    g_facts->calls.push_back("ResolveName " + narrow(name) + " " + std::to_string(flags));
    if (std::uint32_t c = code_of("Resolve")) return c;
    // (the Address fake's record is freed the same way)
    static char16_t resolvedName[] = u"Ann Smith";
    // The record only points at these texts, and FreeRecipients deletes the record alone; static
    // storage keeps them valid for as long as the caller holds it.
    static char16_t resolvedAddress[] = u"SMTP:ann@example.com";
    // The size given with this entry id is 4, which leaves out the literal's terminating null; the
    // test later expects a blob of exactly 4 bytes.
    static char entry[] = "EID1";
    *out = new KVMailRecipient{0, 3, resolvedName, resolvedAddress, 4, entry};
    return 0u;
  };
  // Deletes a single object, so ResolveName and Address must each allocate one record with plain
  // new, not an array.
  o.FreeRecipients = [](KVMailSession*, KVMailRecipient* r, std::uint32_t) {
    g_facts->calls.push_back("FreeRecipients");
    delete r;
  };
  // The size of the entry id goes into the line to show that the id stored in the structure
  // travels back to the service with the recipient.
  o.Details = [](KVMailSession*, std::uintptr_t, const KVMailRecipient* r, std::uint32_t flags, std::uint32_t) {
    g_facts->calls.push_back("Details " + narrow(r->name) + " " + std::to_string(r->recipientClass) + " " +
                             std::to_string(r->entryIdSize) + " " + std::to_string(flags));
    return code_of("Details");
  };
  // The two flag numbers are the message's own and then the call's: "flags=2/8" is a message
  // asking for a receipt, sent through the dialog.
  o.SendMail = [](KVMailSession*, std::uintptr_t, const KVMailMessage* m, std::uint32_t flags, std::uint32_t) {
    std::string line = "SendMail " + narrow(m->subject) + " type=" + narrow(m->messageType) + " flags=" +
                       std::to_string(m->flags) + "/" + std::to_string(flags);
    for (std::uint32_t i = 0; i < m->recipientCount; ++i)
      line += " to:" + narrow(m->recipients[i].name) + "/" + std::to_string(m->recipients[i].recipientClass);
    for (std::uint32_t i = 0; i < m->fileCount; ++i)
      line += " file:" + narrow(m->files[i].pathName) + "/" + std::to_string(m->files[i].flags);
    g_facts->calls.push_back(line);
    return code_of("Send");
  };
  o.ReadMail = [](KVMailSession*, std::uintptr_t, const char16_t* id, std::uint32_t flags, std::uint32_t,
                 KVMailMessage** out) {
    g_facts->calls.push_back("ReadMail " + narrow(id) + " " + std::to_string(flags));
    if (std::uint32_t c = code_of("Read")) return c;
    static char16_t subject[] = u"Re: plans", from[] = u"Carl", to[] = u"Ann", path[] = u"/tmp/a.txt";
    // Value-initialised, so the texts not set below stay null; the read test relies on this to see
    // a null text become an empty field.
    auto* m = new KVMailMessage{};
    m->subject = subject;
    // In Simple MAPI 1 is unread and 4 is sent. The bit between them, 2 for a requested receipt,
    // is left out so that the test can tell the three fields apart.
    m->flags = 1 | 4;
    m->originator = new KVMailRecipient{0, 0, from, nullptr, 0, nullptr};
    m->recipientCount = 1;
    // Allocated as an array even for one recipient, because FreeMessages releases it with
    // delete[]; the originator above is a single object and goes with plain delete.
    m->recipients = new KVMailRecipient[1]{{0, 2, to, nullptr, 0, nullptr}};
    m->fileCount = 1;
    m->files = new KVMailFile[1]{{0, 2, 7, path, nullptr, nullptr}};
    *out = m;
    return 0u;
  };
  // Mirrors the allocations in ReadMail one by one. The texts are static there and are not freed.
  o.FreeMessages = [](KVMailSession*, KVMailMessage* m, std::uint32_t) {
    g_facts->calls.push_back("FreeMessages");
    delete m->originator;
    delete[] m->recipients;
    delete[] m->files;
    delete m;
  };
  // The choice is one record whatever recipients come in; the line keeps the number of edit fields
  // and the number of recipients passed.
  o.Address = [](KVMailSession*, std::uintptr_t, const char16_t*, std::uint32_t fields, const char16_t*,
                 std::uint32_t count, const KVMailRecipient*, std::uint32_t, std::uint32_t, std::uint32_t* newCount,
                 KVMailRecipient** chosen) {
    g_facts->calls.push_back("Address " + std::to_string(fields) + " " + std::to_string(count));
    static char16_t dee[] = u"Dee";
    *newCount = 1;
    *chosen = new KVMailRecipient{0, 1, dee, nullptr, 0, nullptr};
    return code_of("Address");
  };
  // The id is recorded as it arrives and never written to, so the line shows what the built-in put
  // in the buffer.
  o.SaveMail = [](KVMailSession*, std::uintptr_t, const KVMailMessage* m, std::uint32_t, std::uint32_t,
                  char16_t* id) {
    g_facts->calls.push_back("SaveMail " + narrow(m->subject) + " id=" + narrow(id));
    return code_of("Save");
  };
  return o;
}();

// Arrays of structures the built-ins fill: made on demand, per owner and field.
std::map<std::pair<OB_OBJECT*, std::uint32_t>, std::vector<std::unique_ptr<fntest::Object>>> g_structures;

// The entries are matched by position, so they must stay in the order of KV_FN_MAIL_SEAMS.
constexpr MailSeams kSeams{
    [] { return g_facts->initialize; },
    [](kvstg_context* storage) -> KVMailSession* {
      // Counted here and in Destroy; TearDown compares the two, which catches a session object
      // leaked on any path a test takes, a failed logon included.
      ++g_facts->made;
      return new KVMailSession{&kOps, storage, 0};
    },
    [](kvstg_context*) { return g_facts->service; },
    [](kvstg_context*, std::uintptr_t, const char16_t* delimiters, const char16_t* paths, const char16_t* names,
       std::int32_t) -> std::uint32_t {
      g_facts->calls.push_back("MailWithAttachment " + narrow(delimiters) + " " + narrow(paths) + " " + narrow(names));
      return 0;
    },
    [](ob_this*, OB_OBJECT* owner, std::uint32_t field) { g_structures[{owner, field}].clear(); },
    [](ob_this*, OB_OBJECT* owner, std::uint32_t field, std::uint32_t index) -> OB_OBJECT* {
      // Grows the list up to the index asked for. The items are held by pointer, so an object
      // handed out earlier keeps its address when the vector grows.
      auto& items = g_structures[{owner, field}];
      while (items.size() <= index) items.push_back(std::make_unique<fntest::Object>(4));
      return items[index].get();
    }};

// Calls the built-ins on one mailsession object over the recording service, and checks after each
// test that the service objects made were given back.
class Mail : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    g_facts = &facts_;
    // The fixture's own task state stands in as the task's window state, sharing the storage of
    // s_; TearDown must detach it again because it is a member of the fixture.
    task_.storage = s_->storage;
    s_->windowState = &task_;
    previous_ = install_mail_seams(&kSeams);
  }
  void TearDown() override {
    // Must run first: closing the sessions calls Destroy, which counts through g_facts, and it
    // needs the task state and the fake seams still in place. Only then can the counts be
    // compared.
    FN_MailCloseAll(s_);
    EXPECT_EQ(facts_.made, facts_.destroyed) << "every service object given back";
    install_mail_seams(previous_);
    s_->windowState = nullptr;
    g_facts = nullptr;
    SysFuncTest::TearDown();
  }
  // Turns a null result into -100, a number no expected return code uses, so one comparison covers
  // both null and the code.
  std::int32_t on(fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    call(h, std::move(args), &session_);
    return is_null() ? -100 : int_value();
  }
  // Reads the ids the way a script would find them in the field. A field without a value gives an
  // empty list; otherwise the items are read until array_item, asked with false, gives none. The
  // texts are copied out, so a later call may replace the array.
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
  std::vector<void*> arrays_;
};

// The flags add up from Simple MAPI bits: 1 is the logon dialog, there only without a user and
// password, 2 a new session, 4096 a forced download. Mode 0 gives 1 + 4096 = 4097, mode 1 gives 1
// + 2 = 3, mode 2 gives 4099. In service mode 0x18012 is added and the download bit is gone: 98304
// + 16 + 2 = 98322 with a name, one more without.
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
  // One session for each row above, so adding a row changes this number. All of them are still
  // logged on when TearDown closes them.
  EXPECT_EQ(mail_sessions(s_), 8u) << "a second logon keeps the earlier session in the task's list";
  EXPECT_EQ(on(fnMailLogon, {null(OT_INTEGER)}), -100);
}

TEST_F(Mail, MessagesOfTheInbox) {
  ASSERT_EQ(on(fnMailLogon), 0);
  // The service's 16 on the very first search becomes 17; after at least one message the same 16
  // merely ends the list, and the answer is 0.
  EXPECT_EQ(on(fnMailGetMessages), 17) << "an empty inbox";
  EXPECT_TRUE(message_ids().empty());
  facts_.inbox = {u"m1", u"m2", u"m3"};
  // The indexes 0 and 1 below count from the start of the next listing, so the calls made so far
  // must go.
  facts_.calls.clear();
  EXPECT_EQ(on(fnMailGetMessages, {boolean(true)}), 0);
  EXPECT_EQ(message_ids(), (std::vector<std::u16string>{u"m1", u"m2", u"m3"}));
  EXPECT_EQ(facts_.calls[0], "FindNext <null> <null> 32");
  EXPECT_EQ(facts_.calls[1], "FindNext <null> m1 32");
  EXPECT_EQ(on(fnMailGetMessages, {str(u"IPM.Note"), boolean(false)}), 0);
  // Three messages take four searches. The last one, seeded with m3, finds nothing and closes the
  // list; its 0 shows the unread-only flag, 32, left out.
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
  // A code has its own value only for the operations that name it and falls to 1 elsewhere: 14 is
  // 13 for RecipientDetails and Send but 1 for the other four, and 2 and 26 are named by none.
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
  // A refused logon leaves nothing in the task's list.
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
  // Checked before the attachment calls, which do reach the service: mailing a file needs neither
  // a logon nor a successful initialize.
  EXPECT_TRUE(facts_.calls.empty());
  // The name is cut after the last backslash, giving q1.pdf; the next path has no backslash and is
  // used whole as its own name.
  FN_MailWithAttachment(s_, nullptr, u"C:\\reports\\q1.pdf");
  FN_MailWithAttachment(s_, nullptr, u"plain.txt");
  EXPECT_EQ(facts_.calls, (std::vector<std::string>{"MailWithAttachment ; C:\\reports\\q1.pdf q1.pdf",
                                                     "MailWithAttachment ; plain.txt plain.txt"}));
}

// The shipped defaults reach the shared library's service (its table of
// Simple MAPI entries is loaded once, here from the double).
TEST_F(Mail, TheSharedLibrarysServiceOverItsDouble) {
  install_mail_seams(nullptr);
  // The double must be in place before the first logon, since the library loads its entries only
  // once.
  kvp::dl::set_library_double(u"MAPI32.DLL", std::string(KV_MAPI_DOUBLE));
  EXPECT_EQ(on(fnMailLogon, {str(u"ann"), str(u"bad")}), 3);
  EXPECT_EQ(on(fnMailLogon, {str(u"ann"), str(u"pw")}), 0);
  call(fnMailHandle, {}, &session_);
  EXPECT_EQ(long_value(), 0x5150);
  EXPECT_EQ(on(fnMailLogoff), 0);
  kvp::dl::set_library_double(u"MAPI32.DLL", std::nullopt);
  // The session was logged off while the real seams were installed, so TearDown finds the fakes'
  // two counters both at 0.
  install_mail_seams(&kSeams);
}

// The text of a field.
std::u16string field_text(fntest::Object& o, std::uint32_t field) {
  OT_DATA_NODE v{};
  o.getField(field, &v);
  return v.value ? std::u16string(ot_ptr<const char16_t>(&v)) : u"<none>";
}

// A structure value: its object as the argument.
OT_DATA_NODE structure(OB_OBJECT* o) { return {ot_word(o), OT_STORE_POINTER, 0x4000}; }

TEST_F(Mail, RecipientsAreResolvedAndShown) {
  ASSERT_EQ(on(fnMailLogon), 0);
  // A name is replaced by the resolved display name.
  OT_DATA_NODE name = str(u"ann");
  EXPECT_EQ(on(fnMailResolveRecipient, {name}), 0);
  EXPECT_EQ(fntest::narrow(ot_ptr<const char16_t>(&args_[0])), "Ann Smith");
  // The call before the last, because FreeRecipients follows it. The flags are 1024 + 8 = 1032: 8
  // allows a dialog and 1024 forbids changes to the address book. Allowing updates drops the 1024
  // and leaves 8.
  EXPECT_EQ(facts_.calls[facts_.calls.size() - 2], "ResolveName ann 1032");
  EXPECT_EQ(facts_.calls.back(), "FreeRecipients");
  EXPECT_EQ(on(fnMailResolveRecipient, {str(u"bob"), boolean(true)}), 0);
  EXPECT_EQ(facts_.calls[facts_.calls.size() - 2], "ResolveName bob 8");

  // A recipient is overwritten from the resolved record.
  fntest::Object recipient(4);
  recipient.text(2, u"ann");
  EXPECT_EQ(on(fnMailResolveRecipient, {structure(&recipient)}), 0);
  EXPECT_EQ(field_text(recipient, 2), u"Ann Smith");
  EXPECT_EQ(field_text(recipient, 3), u"SMTP:ann@example.com");
  // The script's kinds and the service's classes are numbered differently: kinds 0, 1, 2 and 3
  // (to, cc, originator, bcc) stand for classes 1, 2, 0 and 3. Only bcc has the same number on
  // both sides.
  EXPECT_EQ(recipient.int_at(1), 3) << "mailbcc";
  OT_DATA_NODE id{};
  recipient.getField(0, &id);
  ASSERT_NE(id.value, 0u);
  EXPECT_EQ(ot_blob_size(ot_ptr<const void>(&id)), 4u);

  // Details show the recipient as it stands (a bcc, 4 bytes of entry id).
  EXPECT_EQ(on(fnMailRecipientDetails, {structure(&recipient)}), 0);
  EXPECT_EQ(facts_.calls.back(), "Details Ann Smith 3 4 1024");
  facts_.codes["Details"] = 14;
  EXPECT_EQ(on(fnMailRecipientDetails, {structure(&recipient), boolean(true)}), 13);
  EXPECT_EQ(facts_.calls.back(), "Details Ann Smith 3 4 0");
  facts_.codes["Resolve"] = 1;
  EXPECT_EQ(on(fnMailResolveRecipient, {str(u"x")}), 2) << "a user abort";
}

TEST_F(Mail, MessagesAreSentAndSaved) {
  ASSERT_EQ(on(fnMailLogon), 0);
  fntest::Object to(4), cc(4), file(4), message(10);
  // Field 1 is the recipient's kind and field 2 its name; kind 0 leaves as class 1 and kind 1 as
  // class 2, as the "/1" and "/2" in the expected line show.
  to.text(2, u"Ann").integer(1, 0);
  cc.text(2, u"Bob").integer(1, 1);
  file.text(1, u"/tmp/q1.pdf").integer(0, 1);
  // The true in field 0 asks for a receipt and becomes the 2 in the message's flags.
  message.text(3, u"Hello").text(5, u"").boolean(0, true);
  auto array_of = [&](std::vector<OB_OBJECT*> items) {
    void* a = kvvm::ot::seams().array_create_static(s_, 1, static_cast<std::int32_t>(items.size()), 0x0D00, 0x4000);
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Each item is created on demand by the true and then points at a local object of the test;
      // nothing is copied.
      OT_DATA_NODE* item = kvvm::ot::seams().array_item(s_, a, static_cast<std::uint32_t>(i), true);
      *item = OT_DATA_NODE{ot_word(items[i]), OT_STORE_POINTER, 0x4000};
    }
    arrays_.push_back(a);
    return OT_DATA_NODE{ot_word(a), static_cast<std::uint16_t>(0x0D00 | OT_STYLE_ARRAY), 0x4000};
  };
  const OT_DATA_NODE recipients = array_of({&to, &cc}), files = array_of({&file});
  message.setField(8, &recipients);
  message.setField(9, &files);
  EXPECT_EQ(on(fnMailSendMessage, {structure(&message)}), 0);
  EXPECT_EQ(facts_.calls.back(), "SendMail Hello type=<null> flags=2/0 to:Ann/1 to:Bob/2 file:/tmp/q1.pdf/1");
  // The array holds a pointer to this object, so the message sees the emptied name without being
  // built again. The call's flags then become 8, the dialog bit.
  to.text(2, u"");
  facts_.codes["Send"] = 11;
  EXPECT_EQ(on(fnMailSendMessage, {structure(&message)}), 10);
  EXPECT_NE(facts_.calls.back().find("flags=2/8"), std::string::npos) << "no name: the send dialog";

  const std::u16string longId(300, u'7');
  EXPECT_EQ(on(fnMailSaveMessage, {str(longId.c_str()), structure(&message)}), 0);
  EXPECT_EQ(facts_.calls.back(), "SaveMail Hello id=" + std::string(64, '7')) << "a long id is bounded";
  EXPECT_EQ(on(fnMailSaveMessage, {str(u""), null(OT_STRING)}), -100);
  // Freed here, while the local objects the items point at are still alive.
  for (void* a : arrays_) ot_free_array_value(s_, a);
}

TEST_F(Mail, MessagesAreReadIntoTheStructure) {
  ASSERT_EQ(on(fnMailLogon), 0);
  fntest::Object message(10);
  const OT_DATA_NODE ref{ot_word(static_cast<OB_OBJECT*>(&message)), OT_STORE_POINTER, 0x4000};
  EXPECT_EQ(on(fnMailReadMessage, {str(u"m1"), ref, i16(1), boolean(false)}), 0);
  // Read option 1 adds 64, envelope only, and not marking as read adds 128, peek: 192 together.
  // Option 0 with marking gives 0 further down.
  EXPECT_EQ(facts_.calls[facts_.calls.size() - 2], "ReadMail m1 192") << "envelope only, peek";
  EXPECT_EQ(facts_.calls.back(), "FreeMessages");
  EXPECT_EQ(field_text(message, 3), u"Re: plans");
  EXPECT_EQ(field_text(message, 4), u"") << "a null text becomes empty";
  EXPECT_EQ(message.int_at(2), 1);  // unread
  EXPECT_EQ(message.int_at(1), 1);  // sent
  EXPECT_EQ(message.int_at(0), 0);
  // The originator is stored as the first recipient and the message's own follow, so one recipient
  // gives two items. The reference stays good for the rest of the test, because emptying the field
  // clears the list but keeps its map entry.
  auto& recipients = g_structures[{&message, 8}];
  ASSERT_EQ(recipients.size(), 2u);
  EXPECT_EQ(field_text(*recipients[0], 2), u"Carl");
  EXPECT_EQ(recipients[0]->int_at(1), 2) << "the originator";
  EXPECT_EQ(field_text(*recipients[1], 2), u"Ann");
  EXPECT_EQ(recipients[1]->int_at(1), 1) << "cc";
  auto& files = g_structures[{&message, 9}];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(field_text(*files[0], 1), u"/tmp/a.txt");
  EXPECT_EQ(files[0]->int_at(0), 2);
  EXPECT_EQ(on(fnMailReadMessage, {str(u"m1"), ref, i16(0), boolean(true)}), 0);
  EXPECT_EQ(facts_.calls[facts_.calls.size() - 2], "ReadMail m1 0");

  // A read the user cancels is a failure here, a user abort everywhere else.
  facts_.codes["Read"] = 1;
  EXPECT_EQ(on(fnMailReadMessage, {str(u"m1"), ref, i16(0), boolean(true)}), 1);
  facts_.codes["Address"] = 1;
  EXPECT_EQ(on(fnMailAddress, {ref}), 2);
  facts_.codes.clear();

  // The address book's choice replaces the recipients.
  EXPECT_EQ(on(fnMailAddress, {ref}), 0);
  EXPECT_EQ(facts_.calls[facts_.calls.size() - 2], "Address 2 0");  // two edit fields, the field holds none
  // Down from two to one: the field is emptied before the chosen recipients are stored, not added
  // to.
  ASSERT_EQ(recipients.size(), 1u);
  EXPECT_EQ(field_text(*recipients[0], 2), u"Dee");
  EXPECT_EQ(on(fnMailAddress), 0);
  EXPECT_EQ(facts_.calls[facts_.calls.size() - 2], "Address 0 0");
  // The map is global and keyed by the address of a local message; left filled, it could hand
  // these items to a later test whose object gets the same address.
  g_structures.clear();
}

class MailSecured : public fntest::SecuredTest {};

TEST_F(MailSecured, EachFunctionIsRefusedByItsName) {
  expect_refused(fnMailHandle, u"mailHandle", 0);
  expect_refused(fnMailGetMessages, u"mailGetMessage", 1);
  expect_refused(fnMailLogon, u"mailLogon", 1);
  expect_refused(fnMailLogoff, u"mailLogoff", 1);
  expect_refused(fnMailDeleteMessage, u"mailDeleteMessage", 1);
  expect_refused(fnMailSend, u"mailSend", 1);
  // The expected name is not derived from the handler's: both ways of sending are refused as
  // mailSend, and the listing above as mailGetMessage.
  expect_refused(fnMailSendMessage, u"mailSend", 1);
  expect_refused(fnMailSaveMessage, u"mailSaveMessage", 1);
  expect_refused(fnMailResolveRecipient, u"mailResolveRecipient", 1);
  expect_refused(fnMailRecipientDetails, u"mailRecipientDetails", 1);
  expect_refused(fnMailReadMessage, u"mailReadMessage", 1);
  expect_refused(fnMailAddress, u"mailAddress", 1);
}

}  // namespace
