#include "base/mail/mail.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/dl/dl.h"
#include "platform/file/file.h"

namespace {

using std::u16string;

u16string str(const char16_t* t) { return t ? u16string(t) : u16string(u"<null>"); }

class Mail : public ::testing::Test {
 protected:
  void SetUp() override {
    kvshared::mail::reset_mail_table();
    storage_ = kvstg_begin(0);
  }
  void TearDown() override {
    if (double_) kvp::dl::free_library(double_);
    kvp::dl::clear_library_doubles();
    kvshared::mail::reset_mail_table();
    kvstg_end(storage_);
  }

  // Puts the stand-in in place of the library and keeps a load of it, so
  // that the test can read what it was given.
  void use_double(const char* file) {
    kvp::dl::set_library_double(u"MAPI32.DLL", std::string(file));
    double_ = kvp::dl::load_library(u"MAPI32.DLL");
    ASSERT_NE(double_, nullptr);
    seen_ = reinterpret_cast<const char* (*)(const char*)>(kvp::dl::get_proc_address(double_, "MapiDouble_Seen"));
    outstanding_ = reinterpret_cast<std::int32_t (*)()>(kvp::dl::get_proc_address(double_, "MapiDouble_Outstanding"));
    ASSERT_TRUE(seen_ && outstanding_);
  }
  std::string seen(const char* key) { return seen_(key); }

  kvstg_context* storage_ = nullptr;
  kvp::HMODULE double_ = nullptr;
  const char* (*seen_)(const char*) = nullptr;
  std::int32_t (*outstanding_)() = nullptr;
};

TEST_F(Mail, WithoutTheLibraryOneAttemptPerProcess) {
  EXPECT_EQ(FN_MailIsAvailable(0), 0);
  EXPECT_EQ(KV_MAPIInitialize(), 0);
  EXPECT_EQ(KV_MailWithAttachment(storage_, 0, u";", u"C:\\a.txt", u"a.txt", 0), 2u);
  use_double(KV_MAPI_DOUBLE);
  EXPECT_EQ(KV_MAPIInitialize(), 0);  // not tried again
  EXPECT_EQ(KV_MailWithAttachment(storage_, 0, u";", u"C:\\a.txt", u"a.txt", 0), 2u);
  EXPECT_EQ(FN_MailIsAvailable(0), 1);  // the availability test loads afresh
  EXPECT_EQ(KV_MAPIUninitialize(), 1);
}

TEST_F(Mail, ALibraryLackingOneFunctionIsIncomplete) {
  use_double(KV_MAPI_PARTIAL);
  EXPECT_EQ(FN_MailIsAvailable(0), 1);
  EXPECT_EQ(KV_MAPIInitialize(), 0);
  EXPECT_EQ(KV_MailWithAttachment(storage_, 0, u";", u"C:\\a.txt", u"a.txt", 0), 2u);
}

TEST_F(Mail, LogonKeepsTheCurrentFolderAndConvertsTexts) {
  use_double(KV_MAPI_DOUBLE);
  ASSERT_EQ(KV_MAPIInitialize(), 1);
  KVMailSession* s = KV_CreateMailSession(storage_);
  ASSERT_NE(s, nullptr);
  const std::filesystem::path before = std::filesystem::current_path();
  const std::filesystem::path here = std::filesystem::temp_directory_path();
  std::filesystem::current_path(here);
  EXPECT_EQ(s->ops->Logon(s, 0, u"Gr\u00fc\u00dfe", u"pw", 0x8, 0), 0u);
  EXPECT_EQ(std::filesystem::current_path(), here);  // whatever the mail system did
  EXPECT_EQ(seen("profile"), "Gr\xfc\xdf" "e");       // the ANSI code page
  EXPECT_EQ(seen("password"), "pw");
  EXPECT_EQ(seen("logon.flags"), "8");
  EXPECT_EQ(s->ops->GetSession(s), 0x5150u);
  EXPECT_EQ(s->ops->Logon(s, 0, nullptr, u"bad", 0, 0), 3u);
  EXPECT_EQ(std::filesystem::current_path(), here);
  EXPECT_EQ(seen("profile"), "<null>");
  std::filesystem::current_path(before);
  EXPECT_EQ(s->ops->Logoff(s, 0, 0, 0), 0u);
  EXPECT_EQ(seen("logoff"), std::to_string(0x5150));
  s->ops->Destroy(s);
}

TEST_F(Mail, FindNextAddsTheLongIdFlagOnce) {
  use_double(KV_MAPI_DOUBLE);
  KVMailSession* s = KV_CreateMailSession(storage_);
  char16_t id[KV_MAIL_FOUND_ID_UNITS];
  struct Case {
    std::uint32_t flags;
    const char* passed;
  } cases[] = {{0, "16384"}, {0x4000, "16384"}, {0x4001, "16385"}, {0x20, "16416"}};
  for (const Case& c : cases) {
    EXPECT_EQ(s->ops->FindNext(s, 0, u"IPM.", u"m1", c.flags, 0, id), 0u);
    EXPECT_EQ(seen("find.flags"), c.passed);
  }
  EXPECT_EQ(str(id), u"next-after-m1");
  EXPECT_EQ(s->ops->FindNext(s, 0, nullptr, u"last", 0, 0, id), 4u);
  EXPECT_EQ(str(id), u"next-after-last");  // written whatever the result
  s->ops->Destroy(s);
}

TEST_F(Mail, MessagesTravelBothWays) {
  use_double(KV_MAPI_DOUBLE);
  KVMailSession* s = KV_CreateMailSession(storage_);
  KVMailRecipient from = {0, 0, const_cast<char16_t*>(u"Me"), nullptr, 0, nullptr};
  KVMailRecipient to[2] = {{0, 1, const_cast<char16_t*>(u"J\u00fcrgen"), nullptr, 0, nullptr},
                           {0, 2, const_cast<char16_t*>(u"Kim"), nullptr, 0, nullptr}};
  KVMailFile file = {0, 0, 0, const_cast<char16_t*>(u"C:\\x.txt"), nullptr, nullptr};
  KVMailMessage message{};
  message.subject = const_cast<char16_t*>(u"Gr\u00fc\u00dfe");
  message.originator = &from;
  message.recipientCount = 2;
  message.recipients = to;
  message.fileCount = 1;
  message.files = &file;
  EXPECT_EQ(s->ops->SendMail(s, 0, &message, 0, 0), 0u);
  EXPECT_EQ(seen("send.subject"), "Gr\xfc\xdf" "e");
  EXPECT_EQ(seen("send.note"), "<null>");
  EXPECT_EQ(seen("send.recipients"), "J\xfcrgen;Kim;");
  EXPECT_EQ(seen("send.originator"), "Me");
  EXPECT_EQ(seen("send.file"), "C:\\x.txt");

  KVMailMessage* read = nullptr;
  ASSERT_EQ(s->ops->ReadMail(s, 0, u"m7", 0, 0, &read), 0u);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(str(read->subject), u"Re: m7");
  EXPECT_EQ(str(read->noteText), u"Gr\u00fc\u00dfe");
  ASSERT_NE(read->originator, nullptr);
  EXPECT_EQ(str(read->originator->address), u"SMTP:ann@example.org");
  ASSERT_EQ(read->recipientCount, 2u);
  EXPECT_EQ(str(read->recipients[1].name), u"Cy");
  ASSERT_EQ(read->recipients[0].entryIdSize, 4u);
  EXPECT_STREQ(static_cast<const char*>(read->recipients[0].entryId), "EID");  // a copy that outlives MAPI's block
  ASSERT_EQ(read->fileCount, 1u);
  EXPECT_EQ(str(read->files[0].fileName), u"a.txt");
  EXPECT_EQ(read->files[0].fileType, nullptr);
  EXPECT_EQ(outstanding_(), 0);  // the mail system's block was given back
  s->ops->FreeMessages(s, read, 1);
  EXPECT_EQ(s->ops->ReadMail(s, 0, u"missing", 0, 0, &read), 17u);
  EXPECT_EQ(read, nullptr);

  char16_t id[KV_MAIL_SAVED_ID_UNITS + 8];
  std::fill(std::begin(id), std::end(id), u'#');
  const u16string first = u"m1";
  std::copy(first.begin(), first.end(), id);
  id[first.size()] = 0;
  EXPECT_EQ(s->ops->SaveMail(s, 0, &message, 0, 0, id), 0u);
  EXPECT_EQ(seen("save.id"), "m1");
  EXPECT_EQ(str(id), u"saved-m1" + u16string(KV_MAIL_SAVED_ID_UNITS - 1 - 8, u'x'));
  EXPECT_EQ(id[KV_MAIL_SAVED_ID_UNITS], u'#');

  std::uint32_t count = 0;
  KVMailRecipient* chosen = nullptr;
  ASSERT_EQ(s->ops->Address(s, 0, u"Pick", 4, nullptr, 2, to, 0, 0, &count, &chosen), 0u);
  EXPECT_EQ(seen("address.caption"), "Pick");
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(str(chosen[0].name), u"J\u00fcrgen");
  EXPECT_EQ(str(chosen[2].address), u"SMTP:added@example.org");
  s->ops->FreeRecipients(s, chosen, count);

  KVMailRecipient* resolved = nullptr;
  ASSERT_EQ(s->ops->ResolveName(s, 0, u"ann", 0, 0, &resolved), 0u);
  EXPECT_EQ(str(resolved->address), u"SMTP:ann@example.org");
  s->ops->FreeRecipients(s, resolved, 1);
  EXPECT_EQ(s->ops->ResolveName(s, 0, u"", 0, 0, &resolved), 14u);
  EXPECT_EQ(resolved, nullptr);

  EXPECT_EQ(s->ops->Details(s, 0, &to[1], 0, 0), 0u);
  EXPECT_EQ(seen("details.name"), "Kim");
  EXPECT_EQ(s->ops->DeleteMail(s, 0, u"m9", 0, 0), 0u);
  EXPECT_EQ(seen("delete.id"), "m9");
  EXPECT_EQ(s->ops->SendDocuments(s, 0, u";", u"C:\\a;C:\\b", u"a;b", 0), 0u);
  EXPECT_EQ(seen("docs.paths"), "C:\\a;C:\\b");
  EXPECT_EQ(outstanding_(), 0);
  s->ops->Destroy(s);
}

TEST_F(Mail, MailWithAttachment) {
  use_double(KV_MAPI_DOUBLE);
  EXPECT_EQ(KV_MailWithAttachment(storage_, 0, u";", u"C:\\r\u00e9sum\u00e9.txt", u"r\u00e9sum\u00e9.txt", 0), 0u);
  EXPECT_EQ(seen("docs.delimiters"), ";");
  EXPECT_EQ(seen("docs.paths"), "C:\\r\xe9sum\xe9.txt");
  EXPECT_EQ(seen("docs.names"), "r\xe9sum\xe9.txt");
}

}  // namespace
