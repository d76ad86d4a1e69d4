// The synchronisation objects over the real settings objects of kvshared, a
// private registry, and the stand-in client program of the launcher's tests
// (its arguments recorded in a file, its notifications scripted by its
// "-script" option). Events reach a recording fake.
#include "vm/builtins/services/fnsync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/user/bridge.h"
#include "platform/user/user.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"

namespace {

using namespace kvvm::services;
namespace reg = kvp::reg;

struct Fired {
  std::uint16_t index;
  std::vector<SyncEventArg> args;
};

struct Record {
  std::vector<Fired> events;
  std::vector<std::uint32_t> pauses;
  int restarts = 0;            // endsync asks for this many restarts
  std::u16string previewAdds;  // syncpreview appends this to the arguments
  bool foreignCopyData = false;
  bool foreignSent = false;
};
Record g;

// The hidden window of this process's run (other processes may have theirs).
kvp::HWND own_hidden_window() {
  kvp::HWND found = nullptr;
  kvp::usr::enum_thread_windows(kvp::kernel::current_thread_id(), [&](kvp::HWND w) {
    if (kvp::usr::get_class_name(w) == u"SyncComClass") found = w;
    return found == nullptr;
  });
  return found;
}

void fake_event(ob_this*, OB_OBJECT*, std::uint16_t index, SyncEventArg* args, std::uint32_t count) {
  if (index == FN_SYNC_EV_ENDSYNC && g.restarts > 0) {
    --g.restarts;
    args[1].number = 1;
  }
  if (index == FN_SYNC_EV_SYNCPREVIEW) {
    args[0].text += g.previewAdds;
    if (g.foreignCopyData) {
      // A window of this process, not the client, tells the hidden window.
      kvp::HWND hidden = own_hidden_window();
      g.foreignSent = hidden != nullptr;
      const char text[] = "not from the client";
      kvp::usr::CopyDataStruct cds{0, sizeof text, const_cast<char*>(text)};
      kvp::usr::send_message(hidden, kvp::WM_COPYDATA, 0, reinterpret_cast<kvp::LPARAM>(&cds));
    }
  }
  g.events.push_back({index, std::vector<SyncEventArg>(args, args + count)});
}
void fake_pause(std::uint32_t ms) { g.pauses.push_back(ms); }
constexpr SyncSeams kFakes{fake_event, fake_pause};

std::string narrow(const std::u16string& s) { return fntest::narrow(s); }

class SyncObjects : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    g = Record{};
    previous_ = install_sync_seams(&kFakes);
    char tmpl[] = "/tmp/kv_fnsync_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    reg::set_registry_folder(kvp::text::from_utf8(dir_));
    std::filesystem::create_directories(dir_ + "/win32");
    std::filesystem::create_symlink(KV_SYNC_CLIENT, dir_ + "/win32/ferryagent.exe");
    argsFile_ = dir_ + "/args.txt";
    ::setenv("KV_SYNC_ARGS_FILE", argsFile_.c_str(), 1);
    // The client program of server version 10 lies in <dir>\win32.
    kvp::HKEY k{};
    ASSERT_EQ(reg::create_key(kvp::HKEY_LOCAL_MACHINE, u"Software\\Halcyra\\Corvid SQL\\10.0", 0, kvp::KEY_ALL_ACCESS, &k),
              kvp::ERROR_SUCCESS);
    const std::u16string folder = dos(dir_);
    reg::set_value(k, u"Location", kvp::REG_SZ, folder.c_str(), static_cast<std::uint32_t>((folder.size() + 1) * 2));
    reg::close_key(k);
    blank(self_);
    blank(other_);
  }
  void TearDown() override {
    for (fntest::Object* o : {&self_, &other_}) call(fnFySync_DestroyObject, {}, o);
    ::unsetenv("KV_SYNC_ARGS_FILE");
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
    install_sync_seams(previous_);
    SysFuncTest::TearDown();
  }
  // Every text field null, every number null.
  static void blank(fntest::Object& o) {
    for (std::uint32_t i = 1; i <= FN_SYNC_ENCRYPTIONKEY; ++i) o.set(i, OT_DATA_NODE{0, OT_STYLE_NULL, OT_STRING});
    for (std::uint32_t i : {FN_SYNC_PTRDATA, FN_SYNC_USEWINDOW, FN_SYNC_USELOGFILE, FN_SYNC_FYSERVERVERSION,
                            FN_SYNC_PROCESSOPTION, FN_SYNC_OBJECTREVISION})
      o.set(i, OT_DATA_NODE{0, 0x1D01, OT_LONG});
  }
  static std::u16string dos(const std::string& path) {
    std::u16string out = u"C:";
    for (char c : path) out += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return out;
  }
  std::u16string program() const { return dos(dir_) + u"\\win32\\ferryagent.exe"; }
  std::int32_t run(fntest::Handler h, std::vector<OT_DATA_NODE> args = {}, fntest::Object* o = nullptr) {
    call(h, std::move(args), o ? o : &self_);
    return is_null() ? -999 : int_value();
  }
  std::u16string field_text(std::uint32_t i, fntest::Object* o = nullptr) {
    const OT_DATA_NODE& v = (o ? o : &self_)->at(i);
    if (ot_is_null(&v) || v.type != OT_STRING) return u"<null>";
    return ot_ptr<const char16_t>(&v);
  }
  std::int32_t field_number(std::uint32_t i, fntest::Object* o = nullptr) {
    const OT_DATA_NODE& v = (o ? o : &self_)->at(i);
    return ot_is_null(&v) ? -999 : ot_get_long_value(s_, &v);
  }
  // Runs the client with the command's script; the script result.
  std::int32_t synchronize(const std::string& script) {
    const std::u16string command = program() + u" -script " + kvp::text::from_utf8(script);
    return run(fnFySync_Sync, {str(command.c_str())});
  }
  std::vector<std::string> recorded_args() const {
    std::vector<std::string> out;
    std::ifstream in(argsFile_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::uint16_t> indexes() const {
    std::vector<std::uint16_t> out;
    for (const Fired& f : g.events) out.push_back(f.index);
    return out;
  }

  fntest::Object self_{26}, other_{26};
  std::string dir_, argsFile_;
  const SyncSeams* previous_ = nullptr;
};

TEST_F(SyncObjects, SettingsObjectsLiveByIdAndTheBaseClassSupportsNothing) {
  const std::uint32_t before = sync_object_count();
  EXPECT_EQ(run(fnFySync_CreateObject), 1);
  const std::int32_t id = field_number(FN_SYNC_PTRDATA);
  EXPECT_GT(id, 0);
  EXPECT_LT(id, 0x10000);  // an id of the table, not an address
  EXPECT_EQ(sync_object_count(), before + 1);
  // An fbsync id is no fysync object.
  EXPECT_EQ(run(fnFbSync_CreateObject, {}, &other_), 1);
  EXPECT_EQ(run(fnFySync_GetObjectRevisionFromRegistry, {}, &other_), -1);
  call(fnFbSync_DestroyObject, {}, &other_);
  call(fnFySync_DestroyObject, {}, &self_);
  EXPECT_EQ(field_number(FN_SYNC_PTRDATA), 0);
  EXPECT_EQ(sync_object_count(), before);
  // Without a settings object every method fails and leaves errortext alone.
  EXPECT_EQ(run(fnFySync_GetSyncReg), -1);
  EXPECT_EQ(run(fnFySync_Sync), -1);
  EXPECT_EQ(field_text(FN_SYNC_ERRORTEXT), u"<null>");
  call(fnFySync_GetCmdString, {}, &self_);
  EXPECT_EQ(text(), u"");
  call(fnFySync_GetCmdString, {}, nullptr);
  EXPECT_TRUE(is_null());

  for (fntest::Handler h : {fnSyncBase_CreateObject, fnSyncBase_SetParm, fnSyncBase_GetSyncReg, fnSyncBase_SetSyncReg,
                            fnSyncBase_NewFypass, fnSyncBase_Sync, fnSyncBase_Cancel,
                            fnSyncBase_GetObjectRevisionFromRegistry, fnFbSync_NewFypass, fnFbSync_Sync, fnFbSync_Cancel})
    EXPECT_EQ(run(h), -100);
}

TEST_F(SyncObjects, RegistryKeyIsRequiredAndAFreshObjectReadsBackItsDefaults) {
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  EXPECT_EQ(run(fnFySync_GetSyncReg), -1);
  EXPECT_EQ(field_text(FN_SYNC_ERRORTEXT), u"SyncRegistryKey is NULL.  Required property.");
  EXPECT_EQ(run(fnFySync_GetObjectRevisionFromRegistry), -1);
  EXPECT_EQ(field_text(FN_SYNC_ERRORTEXT), u"SyncRegistryKey is NULL.  Required property.");
  self_.text(FN_SYNC_SYNCREGISTRYKEY, u"");
  EXPECT_EQ(run(fnFySync_SetSyncReg), -1);
  EXPECT_EQ(field_text(FN_SYNC_ERRORTEXT), u"SyncRegistryKey is a required property.");
  call(fnFySync_SetSyncReg, {}, nullptr);
  EXPECT_TRUE(is_null());

  // A key without values: a fresh settings object's own values come back.
  kvp::HKEY k{};
  ASSERT_EQ(reg::create_key(kvp::HKEY_CURRENT_USER, u"Software\\KvTest\\Fresh\\Ferrylink", 0, kvp::KEY_ALL_ACCESS, &k),
            kvp::ERROR_SUCCESS);
  reg::close_key(k);
  ASSERT_EQ(run(fnFySync_CreateObject, {}, &other_), 1);
  other_.text(FN_SYNC_SYNCREGISTRYKEY, u"Software\\KvTest\\Fresh");
  EXPECT_EQ(run(fnFySync_GetSyncReg, {}, &other_), 1);
  EXPECT_EQ(field_number(FN_SYNC_FYSERVERVERSION, &other_), 10);
  EXPECT_EQ(field_number(FN_SYNC_OBJECTREVISION, &other_), 1);
}

TEST_F(SyncObjects, FieldsGoToTheRegistryAndComeBackWithoutTheSecrets) {
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  self_.text(FN_SYNC_SYNCREGISTRYKEY, u"Software\\KvTest\\Orders")
      .text(FN_SYNC_FYUSER, u"anna")
      .text(FN_SYNC_FYPASS, u"secret")
      .text(FN_SYNC_HOST, u"sync.example")
      .text(FN_SYNC_PUBLICATION, u"orders")
      .text(FN_SYNC_DBUSER, u"dba")
      .text(FN_SYNC_DATASOURCE, u"sales")
      .longint(FN_SYNC_OBJECTREVISION, 5)
      .longint(FN_SYNC_PROCESSOPTION, 2);
  EXPECT_EQ(run(fnFySync_SetSyncReg), 1);
  EXPECT_EQ(run(fnFySync_GetObjectRevisionFromRegistry), 5);

  ASSERT_EQ(run(fnFySync_CreateObject, {}, &other_), 1);
  other_.text(FN_SYNC_SYNCREGISTRYKEY, u"Software\\KvTest\\Orders");
  EXPECT_EQ(run(fnFySync_GetSyncReg, {}, &other_), 1);
  const std::pair<std::uint32_t, std::u16string> texts[] = {{FN_SYNC_FYUSER, u"anna"},  {FN_SYNC_HOST, u"sync.example"},
                                                            {FN_SYNC_PUBLICATION, u"orders"}, {FN_SYNC_DBUSER, u"dba"},
                                                            {FN_SYNC_DATASOURCE, u"sales"}, {FN_SYNC_FYPASS, u"<null>"}};
  for (const auto& [i, want] : texts) EXPECT_EQ(field_text(i, &other_), want) << i;
  EXPECT_EQ(field_number(FN_SYNC_OBJECTREVISION, &other_), 5);
  EXPECT_EQ(field_number(FN_SYNC_PROCESSOPTION, &other_), 2);
}

TEST_F(SyncObjects, SetParmCopiesTheGivenMembersOfItsClass) {
  fntest::Object parm(7);
  for (std::uint32_t i = 0; i < 7; ++i) parm.set(i, OT_DATA_NODE{0, OT_STYLE_NULL, OT_STRING});
  parm.text(FN_SYNCPARM_FYUSER, u"bob").text(FN_SYNCPARM_DBUSER, u"dba").text(FN_SYNCPARM_AUTHENTICATEPARMS, u"ap");
  const OT_DATA_NODE arg{ot_word(static_cast<OB_OBJECT*>(&parm)), OT_STORE_POINTER, 0x4321};
  self_.text(FN_SYNC_FYPASS, u"kept");
  EXPECT_EQ(run(fnFySync_SetParm, {arg}), -1);  // no settings object yet
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  EXPECT_EQ(run(fnFySync_SetParm, {arg}), 1);
  EXPECT_EQ(field_text(FN_SYNC_FYUSER), u"bob");
  EXPECT_EQ(field_text(FN_SYNC_DBUSER), u"dba");
  EXPECT_EQ(field_text(FN_SYNC_AUTHENTICATEPARMS), u"ap");
  EXPECT_EQ(field_text(FN_SYNC_FYPASS), u"kept");  // a null member leaves its field
  EXPECT_EQ(run(fnFySync_SetParm, {null(0x4321)}), -1);

  ASSERT_EQ(run(fnFbSync_CreateObject, {}, &other_), 1);
  EXPECT_EQ(run(fnFbSync_SetParm, {arg}, &other_), 1);
  EXPECT_EQ(field_text(FN_SYNC_FYUSER, &other_), u"bob");
  EXPECT_EQ(field_text(FN_SYNC_DBUSER, &other_), u"<null>");  // not a member of fbsync's copy
  call(fnFbSync_DestroyObject, {}, &other_);
}

TEST_F(SyncObjects, CommandStringAndProgramPathComeFromTheSettings) {
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  self_.text(FN_SYNC_DATASOURCE, u"sales").text(FN_SYNC_PUBLICATION, u"orders").text(FN_SYNC_FYUSER, u"anna");
  self_.longint(FN_SYNC_FYSERVERVERSION, 10);
  call(fnFySync_GetCmdString, {}, &self_);
  const std::u16string line = text();
  EXPECT_EQ(line.rfind(program(), 0), 0u) << narrow(line);
  EXPECT_NE(line.find(u" -n orders"), std::u16string::npos);
  call(fnFySync_GetFerryagentPath, {}, &self_);
  EXPECT_EQ(text(), program());
  // A property the builder refuses gives the empty text and its message.
  self_.set(FN_SYNC_PUBLICATION, OT_DATA_NODE{0, OT_STYLE_NULL, OT_STRING});
  call(fnFySync_GetCmdString, {}, &self_);
  EXPECT_EQ(text(), u"");
  EXPECT_EQ(field_text(FN_SYNC_ERRORTEXT), u"Publication property is required.");
}

TEST_F(SyncObjects, ExitCodesOfTheClientBecomeResults) {
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  const std::pair<const char*, std::int32_t> cases[] = {{"exit:0", 1}, {"exit:1", -1}, {"exit:2", 2}};
  for (const auto& [script, want] : cases) EXPECT_EQ(synchronize(script), want) << script;
  // Each run showed its arguments to syncpreview first.
  EXPECT_EQ(indexes(), std::vector<std::uint16_t>(3, FN_SYNC_EV_SYNCPREVIEW));
}

TEST_F(SyncObjects, NotificationsOfTheClientBecomeEvents) {
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  g.foreignCopyData = true;  // ignored: it is not the client's
  EXPECT_EQ(synchronize("t0:hello;i3:4,9;i3:4;big0:5000;b101:3,4;i111:7,8;t4:bad;i112:3;i999:1;exit:0"), 1);
  ASSERT_EQ(indexes(), (std::vector<std::uint16_t>{FN_SYNC_EV_SYNCPREVIEW, FN_SYNC_EV_DISPLAYMESSAGE,
                                                   FN_SYNC_EV_PROGRESSINDEX, FN_SYNC_EV_DISPLAYMESSAGE,
                                                   FN_SYNC_EV_BEGINSYNC, FN_SYNC_EV_ENDDOWNLOAD,
                                                   FN_SYNC_EV_ERRORMESSAGE, FN_SYNC_EV_ENDSYNC}));
  EXPECT_EQ(g.events[1].args[0].text, u"hello");
  EXPECT_EQ(g.events[2].args[0].number, 4);
  EXPECT_EQ(g.events[2].args[1].number, 9);
  EXPECT_EQ(g.events[3].args[0].text, std::u16string(4096, u'x'));  // 5,000 characters cut
  EXPECT_EQ(g.events[4].args[0].text, u"aaa");
  EXPECT_EQ(g.events[4].args[1].text, u"bbbb");
  EXPECT_EQ(g.events[5].args[1].number, 8);
  EXPECT_EQ(g.events[7].args[0].number, 3);
  EXPECT_EQ(g.events[7].args[1].number, 0);  // no restart asked for
  EXPECT_EQ(field_text(FN_SYNC_ERRORTEXT), u"bad");
  EXPECT_TRUE(g.foreignSent);
}

TEST_F(SyncObjects, AnEndsyncRestartRunsTheClientAgain) {
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  for (std::int32_t version : {9, 10}) {
    g = Record{};
    g.restarts = 1;
    self_.longint(FN_SYNC_FYSERVERVERSION, version);
    EXPECT_EQ(synchronize("i112:0;exit:2"), 2);
    const std::vector<std::uint16_t> fired = indexes();
    EXPECT_EQ(std::count(fired.begin(), fired.end(), FN_SYNC_EV_SYNCPREVIEW), 2);
    EXPECT_EQ(g.pauses, version < 10 ? std::vector<std::uint32_t>{1000} : std::vector<std::uint32_t>{}) << version;
  }
}

TEST_F(SyncObjects, SyncpreviewChangesTheClientsArguments) {
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  EXPECT_EQ(synchronize("exit:0"), 1);
  const std::vector<std::string> plain = recorded_args();
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "-extra"), 0);
  ASSERT_EQ(g.events.size(), 1u);
  EXPECT_NE(g.events[0].args[0].text.find(u"-script exit:0"), std::u16string::npos);
  g.previewAdds = u" -extra";
  EXPECT_EQ(synchronize("exit:0"), 1);
  const std::vector<std::string> changed = recorded_args();
  EXPECT_EQ(std::count(changed.begin(), changed.end(), "-extra"), 1);
  EXPECT_EQ(changed.size(), plain.size() + 1);
}

TEST_F(SyncObjects, CommandsThatCannotRunFailWithTheirMessage) {
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  EXPECT_EQ(run(fnFySync_Sync, {null(OT_STRING)}), -1);
  EXPECT_EQ(field_text(FN_SYNC_ERRORTEXT), u"Command string argument is null.");
  EXPECT_EQ(run(fnFySync_Sync, {str(u"C:\\nowhere\\ferryagent.exe -script exit:0")}), -1);
  EXPECT_EQ(field_text(FN_SYNC_ERRORTEXT), u"Unable to create ferryagent process.");
  EXPECT_EQ(run(fnFySync_Cancel), -1);  // no client runs
  EXPECT_EQ(own_hidden_window(), nullptr);  // the window of the run that did not start is gone
}

TEST_F(SyncObjects, ANewPasswordIsKeptOnlyAfterASuccessfulChange) {
  ASSERT_EQ(run(fnFySync_CreateObject), 1);
  EXPECT_EQ(run(fnFySync_NewFypass, {str(u"")}), -1);
  EXPECT_EQ(field_text(FN_SYNC_ERRORTEXT), u"New password string argument is required.");
  self_.text(FN_SYNC_DATASOURCE, u"sales")
      .text(FN_SYNC_PUBLICATION, u"orders")
      .text(FN_SYNC_FYUSER, u"anna")
      .text(FN_SYNC_FYPASS, u"old")
      .text(FN_SYNC_ADDITIONALOPTS, u"-script exit:1")
      .longint(FN_SYNC_FYSERVERVERSION, 10);
  EXPECT_EQ(run(fnFySync_NewFypass, {str(u"new")}), -1);
  EXPECT_EQ(field_text(FN_SYNC_FYPASS), u"old");
  self_.text(FN_SYNC_ADDITIONALOPTS, u"-script exit:0");
  EXPECT_EQ(run(fnFySync_NewFypass, {str(u"new")}), 1);
  EXPECT_EQ(field_text(FN_SYNC_FYPASS), u"new");
  const std::vector<std::string> args = recorded_args();
  EXPECT_EQ(std::count(args.begin(), args.end(), "-pi"), 1);  // the test-only option
  EXPECT_TRUE(g.events.empty());                              // no syncpreview for a password change
}

class SyncObjectsSecured : public fntest::SecuredTest {};

TEST_F(SyncObjectsSecured, ClientRunsAndRegistryWritesAreRefused) {
  expect_refused(fnFySync_Sync, u"synchronize");
  expect_refused(fnFySync_NewFypass, u"setnewferrylinkpassword");
  expect_refused(fnFySync_Cancel, u"cancelsync");
  expect_refused(fnFySync_SetSyncReg, u"setsyncregistryproperties");
  expect_refused(fnFbSync_SetSyncReg, u"setsyncregistryproperties");
}

// The shipped event runner calls the object's event through rtRoutineExec.
class SyncObjectEvents : public rttest::CallTest {};

TEST_F(SyncObjectEvents, TheDefaultRunnerCallsTheEventOfTheObject) {
  make_stack(16);
  rttest::FakeObj* self = calls_.make(0x8001);
  rttest::FakeRoutine& r = calls_.routines[{0x8001, FN_SYNC_EV_DISPLAYMESSAGE}];
  r.entry = {0, 3, OT_LONG, true, u"displaymessage"};
  std::u16string seen;
  r.native = [&](ob_this*, std::uint32_t count) {
    seen = count == 1 ? u"one" : u"other";
    return 1;
  };
  SyncEventArg a{true, false, 0, u"hello"};
  default_sync_seams().run_event(s_, reinterpret_cast<OB_OBJECT*>(self), FN_SYNC_EV_DISPLAYMESSAGE, &a, 1);
  EXPECT_EQ(r.runs, 1);
  EXPECT_EQ(seen, u"one");
}

}  // namespace
