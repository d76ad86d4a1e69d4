/*
 * Drives the sync client through its factory and members, and checks the agent command line it
 * composes, the messages it collects and the settings it keeps in the registry. Each test gets a
 * new object and a registry folder in its own temporary directory, so a server location exists
 * only where a test writes one. Properties stay on the object between calls, so tests that build
 * several lines clear or replace what the next case must not see.
 */
#include "base/sync/ferrysync.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = kvp::reg;
using std::u16string;

// Null becomes a visible text, so a missing result differs from an empty one and a failed
// comparison can print it.
u16string str(const char16_t* t) { return t ? u16string(t) : u16string(u"<null>"); }

class SyncClient : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv_sync_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Must come before a test writes a key, or the entries would land outside the temporary
    // directory.
    reg::set_registry_folder(kvp::text::from_utf8(dir_));
    ASSERT_EQ(CKV_FySync_Factory(&fy_), kvp::S_OK);
    fy_->keyPath = u"Software\\KvTest\\Sync\\Orders";
  }
  // The test framework calls this even after a fatal failure in SetUp, when fy_ may still be null;
  // destroying null is accepted.
  void TearDown() override {
    CKV_FySync_Destroy(fy_);
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
  }

  static void set_location(kvp::HKEY root, const char16_t* key, const char16_t* folder) {
    kvp::HKEY k{};
    // A fatal assertion returns from this helper only; the calling test goes on.
    ASSERT_EQ(reg::create_key(root, key, 0, kvp::KEY_ALL_ACCESS, &k), kvp::ERROR_SUCCESS);
    const u16string f = folder;
    // The size is in bytes and counts the terminating zero: C:\Corvid has 9 units, so (9 + 1) * 2
    // = 20.
    reg::set_value(k, u"Location", kvp::REG_SZ, f.c_str(), static_cast<std::uint32_t>((f.size() + 1) * 2));
    reg::close_key(k);
  }

  // The properties every line needs.
  void complete() {
    // Without these three BuildCommandLine returns -1. The database user, passwords, host and port
    // are optional.
    fy_->SetDataSource(u"sales");
    fy_->SetPublication(u"pub1");
    fy_->SetFyUser(u"u");
  }

  // Returns the line, or the text <null> when none was produced. The check is non-fatal because a
  // fatal assertion cannot be used in a function that returns a value; the collected message is
  // printed if the result differs.
  u16string build(std::int32_t expect = 1) {
    const char16_t* line = nullptr;
    EXPECT_EQ(fy_->BuildCommandLine(&line, 0), expect) << kvp::text::to_utf8(str(fy_->GetMessage()));
    return str(line);
  }

  std::string dir_;
  CKV_FySync* fy_ = nullptr;
};

// Pins the order and exact spacing of the arguments with nearly all optional properties set. The
// server version is left as the factory set it, and the 10.0 entry is the one found.
TEST_F(SyncClient, WholeCommandLine) {
  set_location(kvp::HKEY_LOCAL_MACHINE, u"Software\\Halcyra\\Corvid SQL\\10.0", u"C:\\Corvid");
  complete();
  fy_->SetDbUser(u"dba");
  fy_->SetDbPassword(u"sql");
  fy_->fyPassword = u"secret";
  fy_->SetNewFypass(u"fresh");
  fy_->useLogFile = 1;
  fy_->SetLogFileName(u"C:\\logs\\sync.txt");
  fy_->SetLoggingOptions(u"-v+");
  fy_->SetHost(u"h");
  fy_->SetPort(u"2439");
  fy_->SetAdditionalOptions(u"-x 1");
  fy_->authParameters = u"a,b";
  const char16_t* line = nullptr;
  ASSERT_EQ(fy_->BuildCommandLine(&line, 1), 1);
  const u16string args =
      u" -pi -c \"DSN=sales;UID=dba;PWD=sql\"  -ap \"a,b\" -n pub1 -u u -mp \"secret\" -mn \"fresh\" -wc pub1_u_sync"
      u" -o \"C:\\logs\\sync.txt\" -v+  -e \"adr='host=h;PORT=2439'\" -x 1  -q -k  -op  -ow ";
  EXPECT_EQ(str(line), u"C:\\Corvid\\win32\\ferryagent.exe" + args);
  EXPECT_EQ(str(fy_->GetArguments()), args);
  // With the location found there is no path warning, unlike in the tests that write no location.
  EXPECT_EQ(str(fy_->GetMessage()), u"");
}

TEST_F(SyncClient, WindowClassFromPublicationAndUser) {
  complete();
  // Only the part before the comma goes into the window class: pub1,pub2 with user u gives
  // pub1_u_sync.
  fy_->SetPublication(u"pub1,pub2");
  EXPECT_NE(build().find(u" -wc pub1_u_sync"), u16string::npos);
  EXPECT_EQ(str(fy_->GetWindowClass()), u"pub1_u_sync");

  CKV_FySync* bare = nullptr;
  ASSERT_EQ(CKV_FySync_Factory(&bare), kvp::S_OK);
  const char16_t* line = nullptr;
  EXPECT_EQ(bare->BuildCommandLine(&line, 0), -1);  // publication and user are missing
  EXPECT_EQ(line, nullptr);
  // The class is composed although the build failed, with default words in place of the missing
  // publication and user.
  EXPECT_EQ(str(bare->GetWindowClass()), u"Defaultpub__Defaultuser_sync");
  // All missing properties are reported at once, joined by CR LF. The path warning alone does not
  // fail a build: the other tests without a location still get 1.
  EXPECT_EQ(str(bare->GetMessage()),
            u"WARNING: Unable to determine path to ferryagent.exe.\r\nDatasource property is required.\r\n"
            u"Publication property is required.\r\nFyUser property is required.");
  EXPECT_EQ(bare->commandLine, nullptr);  // nothing stored
  EXPECT_EQ(CKV_FySync_Destroy(bare), 0);
  EXPECT_EQ(CKV_FySync_Destroy(nullptr), 0);
}

// A source counts as a file when it ends in .dsn, in either case, or starts with a drive letter
// and a colon. So 1:\x stays a plain name because 1 is no letter, and a.dsnx because its ending is
// longer.
TEST_F(SyncClient, DataSourceKinds) {
  complete();
  struct Case {
    const char16_t* source;
    const char16_t* part;
  } cases[] = {
      {u"orders.dsn", u"-c \"FILEDSN=orders.dsn\""}, {u"ORDERS.DSN", u"-c \"FILEDSN=ORDERS.DSN\""},
      {u"C:\\dsn\\orders", u"-c \"FILEDSN=C:\\dsn\\orders\""}, {u"orders", u"-c \"DSN=orders\""},
      {u"1:\\x", u"-c \"DSN=1:\\x\""},           {u"a.dsnx", u"-c \"DSN=a.dsnx\""},
  };
  for (const Case& c : cases) {
    fy_->SetDataSource(c.source);
    EXPECT_NE(build().find(c.part), u16string::npos) << kvp::text::to_utf8(c.source);
  }
  fy_->SetDataSource(u"orders");
  fy_->SetDbUser(u"dba");
  // Without a password the PWD part is left out and the quotation mark closes right after the
  // user.
  EXPECT_NE(build().find(u" -c \"DSN=orders;UID=dba\" "), u16string::npos);
}

// Host and port are wrapped together in adr='...', and the extended options follow after a
// semicolon outside the single quotes. Quotation marks already around the extended options are not
// doubled.
TEST_F(SyncClient, ExtendedPart) {
  complete();
  struct Case {
    const char16_t *host, *port, *extended, *part;
  } cases[] = {
      {u"h", u"2439", nullptr, u" -e \"adr='host=h;PORT=2439'\""},
      {nullptr, u"2439", nullptr, u" -e \"adr='PORT=2439'\""},
      {nullptr, nullptr, u"sv=x", u" -e \"sv=x\""},
      {nullptr, nullptr, u"\"sv=x\"", u" -e \"sv=x\""},
      {u"h", nullptr, u"sv=x", u" -e \"adr='host=h';sv=x\""},
  };
  for (const Case& c : cases) {
    fy_->SetHost(c.host);
    fy_->SetPort(c.port);
    fy_->SetExtendedOptions(c.extended);
    EXPECT_NE(build().find(c.part), u16string::npos) << kvp::text::to_utf8(c.part);
  }
  fy_->SetHost(nullptr);
  fy_->SetPort(nullptr);
  fy_->SetExtendedOptions(nullptr);
  // With all three cleared the whole -e argument disappears, rather than staying with an empty
  // value.
  EXPECT_EQ(build().find(u" -e "), u16string::npos);
}

TEST_F(SyncClient, AgentPathByServerVersion) {
  fy_->serverVersion = 7;
  const char16_t* path = nullptr;
  EXPECT_EQ(fy_->FindAgentPath(&path), -1);
  EXPECT_EQ(str(fy_->GetMessage()), u"FYServerVersion must be specified.");
  // Replaces the message with the empty text, so that the last check of this test sees the warning
  // alone.
  fy_->AppendMessage(u"", 0);

  set_location(kvp::HKEY_LOCAL_MACHINE, u"Software\\Halcyra\\Corvid SQL\\11.0", u"C:\\Machine");
  fy_->serverVersion = 11;
  EXPECT_EQ(fy_->GetAgentPath(&path), 1);
  EXPECT_EQ(str(path), u"C:\\Machine\\Bin32\\ferryagent.exe");
  // Both roots now hold an 11.0 entry, so the next result shows which one wins.
  set_location(kvp::HKEY_CURRENT_USER, u"Software\\Halcyra\\Corvid SQL\\11.0", u"C:\\Mine");
  EXPECT_EQ(fy_->FindAgentPath(&path), 1);
  EXPECT_EQ(str(path), u"C:\\Mine\\Bin32\\ferryagent.exe");  // the current user's entry first

  fy_->serverVersion = 8;  // no entry: the bare name after the warning
  // The result is 1 even without an entry; only the message tells that the path is a fallback.
  EXPECT_EQ(fy_->FindAgentPath(&path), 1);
  EXPECT_EQ(str(path), u"ferryagent.exe");
  EXPECT_EQ(str(fy_->GetMessage()), u"WARNING: Unable to determine path to ferryagent.exe.");
}

TEST_F(SyncClient, ProcessOptionsAndOptionsAddedOnce) {
  complete();
  fy_->processOption = 2;
  u16string line = build();
  EXPECT_NE(line.find(u" -uo "), u16string::npos);
  EXPECT_EQ(line.find(u" -ds "), u16string::npos);
  // Equal first and last positions mean the option occurs at most once; both searches give npos
  // when it is absent.
  EXPECT_EQ(line.find(u" -op "), line.rfind(u" -op "));
  EXPECT_EQ(line.find(u" -ow "), line.rfind(u" -ow "));
  fy_->processOption = 1;
  // The caller's own -ow and -op stay where they were given, and the default pair is then not
  // added at the end.
  fy_->SetAdditionalOptions(u" -ow -op");
  line = build();
  EXPECT_NE(line.find(u" -ds "), u16string::npos);
  EXPECT_NE(line.find(u" -ow -op  -ds  -q -k "), u16string::npos);
  EXPECT_EQ(line.find(u" -op "), line.rfind(u" -op "));
  EXPECT_EQ(line.find(u" -op  -ow "), u16string::npos);
}

TEST_F(SyncClient, QuotedValuesCannotEndTheirQuotes) {
  complete();
  // A quotation mark inside a quoted value is refused, naming the property
  // but not its value.
  fy_->SetDbPassword(u"pw\" -x \"y");
  EXPECT_EQ(build(-1), u"<null>");
  EXPECT_EQ(str(fy_->GetMessage()), u"WARNING: Unable to determine path to ferryagent.exe.\r\n"
                                    u"DbPassword property must not contain a quotation mark.");
  EXPECT_EQ(fy_->commandLine, nullptr);
  fy_->AppendMessage(u"", 0);
  // Cleared so that the next refusal can come only from fyPassword.
  fy_->SetDbPassword(nullptr);
  fy_->fyPassword = u"a\"b";
  EXPECT_EQ(build(-1), u"<null>");
  fy_->fyPassword = nullptr;

  // Backslashes before a closing quotation mark are doubled.
  fy_->SetDbPassword(u"pw\\");
  fy_->SetNewFypass(u"n\\\\");
  // A backslash before a quotation mark would escape it on a Windows command line. Hence one
  // trailing backslash in the password becomes two, and two in the new password become four.
  const u16string line = build();
  EXPECT_NE(line.find(u"PWD=pw\\\\\" "), u16string::npos);
  EXPECT_NE(line.find(u" -mn \"n\\\\\\\\\""), u16string::npos);
  // Quotation marks at the ends of the authentication parameters stand for the line's.
  fy_->authParameters = u"\"x y\"";
  EXPECT_NE(build().find(u" -ap \"x y\" "), u16string::npos);
  // Once the outer marks are taken off, x"y still holds one inside, so the value is refused.
  fy_->authParameters = u"\"x\"y\"";
  EXPECT_EQ(build(-1), u"<null>");
}

TEST_F(SyncClient, WindowHandleArgumentsAndCommandLines) {
  EXPECT_EQ(fy_->SetArguments(u""), -1);
  EXPECT_EQ(fy_->SetArguments(u"-c x"), 1);
  // A space is put in front when the text does not start with one.
  EXPECT_EQ(str(fy_->GetArguments()), u" -c x");
  fy_->SetWindowHandle(0x1A2B);
  EXPECT_EQ(str(fy_->GetArguments()), u" -c x -wh 1a2b");
  // The number after an existing -wh is replaced, not added again. It is lowercase hexadecimal
  // without a prefix, and a shorter one leaves no digits of the old behind.
  fy_->SetWindowHandle(0xFF);
  EXPECT_EQ(str(fy_->GetArguments()), u" -c x -wh ff");
  // Here -wh stands in front of other arguments, which must survive a longer number: 10 becomes
  // 1a2b and -n p follows unchanged.
  fy_->SetArguments(u" -wh 10 -n p");
  fy_->SetWindowHandle(0x1A2B);
  EXPECT_EQ(str(fy_->GetArguments()), u" -wh 1a2b -n p");
  // A zero handle leaves the arguments as they were.
  fy_->SetWindowHandle(0);
  EXPECT_EQ(str(fy_->GetArguments()), u" -wh 1a2b -n p");

  // The program is found without regard to case, and its path may hold blanks without being
  // quoted. Options the text lacks are added at the end.
  EXPECT_EQ(fy_->SetCommandLine(u"C:\\Program Files\\Corvid\\FerryAgent.EXE -c \"dsn=x\" -q -n p"), 1);
  EXPECT_EQ(str(fy_->programPath), u"C:\\Program Files\\Corvid\\FerryAgent.EXE");
  EXPECT_EQ(str(fy_->GetArguments()), u" -c \"dsn=x\" -q -n p -op  -ow  -k");
  EXPECT_EQ(fy_->SetCommandLine(u"/opt/ferryagent -k -n p"), 1);
  EXPECT_EQ(str(fy_->programPath), u"/opt/ferryagent");
  EXPECT_EQ(str(fy_->GetArguments()), u" -k -n p -op  -ow  -q -k");
  // Without the program in the text: the whole text is arguments.
  EXPECT_EQ(fy_->SetCommandLine(u"-n p -op -ow -q -k "), 1);
  // The path from the previous call does not linger; the bare program name takes its place.
  EXPECT_EQ(str(fy_->programPath), u"ferryagent.exe");
  EXPECT_EQ(str(fy_->GetArguments()), u" -n p -op -ow -q -k ");
}

TEST_F(SyncClient, SettingsRoundTripThroughTheRegistry) {
  complete();
  fy_->SetDbUser(u"dba");
  fy_->SetHost(u"example");
  fy_->SetExtendedOptions(u"sv=1");
  fy_->serverVersion = 12;
  fy_->useWindow = 1;
  fy_->processOption = 2;
  fy_->objectRevision = 7;
  ASSERT_EQ(fy_->SaveSettings(), 1);

  CKV_FySync* loaded = nullptr;
  ASSERT_EQ(CKV_FySync_Factory(&loaded), kvp::S_OK);
  // Both objects point at the same literal, which outlives them.
  loaded->keyPath = fy_->keyPath;
  ASSERT_EQ(loaded->LoadSettings(), 1);
  EXPECT_EQ(str(loaded->GetPublication()), u"pub1");
  EXPECT_EQ(str(loaded->GetFyUser()), u"u");
  EXPECT_EQ(str(loaded->GetHost()), u"example");
  EXPECT_EQ(str(loaded->GetExtendedOptions()), u"sv=1");
  EXPECT_EQ(str(loaded->GetPort()), u"");  // an unset text is stored as the empty text
  EXPECT_EQ(str(loaded->GetDbUser()), u"dba");
  EXPECT_EQ(str(loaded->GetDataSource()), u"sales");
  EXPECT_EQ(loaded->serverVersion, 12);
  EXPECT_EQ(loaded->useWindow, 1);
  EXPECT_EQ(loaded->processOption, 2);
  std::int32_t revision = 0;
  EXPECT_EQ(loaded->GetObjectRevision(&revision), 1);
  EXPECT_EQ(revision, 7);

  // A key without "Host" leaves the field as it is.
  kvp::HKEY k{};
  ASSERT_EQ(reg::open_key(kvp::HKEY_CURRENT_USER, u"Software\\KvTest\\Sync\\Orders\\Ferrylink", 0,
                          kvp::KEY_ALL_ACCESS, &k),
            kvp::ERROR_SUCCESS);
  reg::delete_value(k, u"Host");
  reg::delete_value(k, u"ObjectRevision");
  reg::close_key(k);
  // Differs from the stored example, so a reload that cleared or restored the field would show.
  loaded->SetHost(u"kept");
  ASSERT_EQ(loaded->LoadSettings(), 1);
  EXPECT_EQ(str(loaded->GetHost()), u"kept");
  // A missing revision does not fail LoadSettings, but the getter returns -1 and also puts -1 in
  // the output.
  EXPECT_EQ(loaded->GetObjectRevision(&revision), -1);
  EXPECT_EQ(revision, -1);
  EXPECT_EQ(str(loaded->GetMessage()), u"Error reading ObjectRevision value.");
  CKV_FySync_Destroy(loaded);

  CKV_FbSync* fb = nullptr;
  ASSERT_EQ(CKV_FbSync_Factory(&fb), kvp::S_OK);
  fb->keyPath = u"Software\\KvTest\\Sync\\Missing";
  EXPECT_EQ(fb->LoadSettings(), -1);
  EXPECT_EQ(str(fb->GetMessage()), u"Error reading registry key: \r\nSoftware\\KvTest\\Sync\\Missing\\Featherbase");
  // The qualified name bypasses virtual dispatch and reaches the base class version, which answers
  // -100.
  EXPECT_EQ(fb->CKV_SyncBase::GetObjectRevision(&revision), -100);
  fb->SetPublication(u"p");
  fb->keyPath = u"Software\\KvTest\\Sync\\Mobile";
  EXPECT_EQ(fb->SaveSettings(), 1);
  EXPECT_EQ(fb->GetObjectRevision(&revision), 1);
  EXPECT_EQ(revision, 1);
  EXPECT_EQ(CKV_FbSync_Destroy(fb), 0);
}

TEST_F(SyncClient, MessagesGrowBeyondTheirCapacity) {
  const u16string longText(1500, u'm');
  EXPECT_EQ(fy_->AppendMessage(u"first", 1), 1);
  EXPECT_EQ(fy_->AppendMessage(longText.c_str(), 1), 1);
  EXPECT_EQ(str(fy_->GetMessage()), u"first\r\n" + longText);
  // first, CR LF and 1500 units make 5 + 2 + 1500 = 1507, and the terminating zero makes 1508.
  EXPECT_GE(fy_->messageCapacity, 1508u);
  // With 0 as second argument the text replaces the message; with 1 it is appended after a CR LF.
  EXPECT_EQ(fy_->AppendMessage(u"only", 0), 1);
  EXPECT_EQ(str(fy_->GetMessage()), u"only");
}

}  // namespace
