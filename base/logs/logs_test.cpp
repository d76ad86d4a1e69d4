/*
 * Exercises the debug log, the event log and the log manager through their interfaces and compares
 * the exact text they leave in files. Each test first sets up a scratch drive L:, so a path such
 * as L:\dev.log can be read back through the fixture. Strings and write() build the arguments of
 * one log entry and keep them alive for the call. The manager tests share process-wide state, the
 * current manager and the registrations word, so they compare against values read at run time. The
 * last test follows an entry from a trace context through the current manager into a registered
 * log.
 */
#include "base/logs/kvlog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/memory/kvstg.h"
#include "base/trace/shdbg.h"
#include "base/values/test_support.h"
#include "platform/file/scratch_drive.h"

namespace {

using kvp::E_FAIL;
using kvp::E_INVALIDARG;
using kvp::E_NOINTERFACE;
using kvp::E_NOTIMPL;
using kvp::S_OK;
using kvp::testing::ScratchDrive;
using kvtest::Ref;

// The result is the address of the holder, not of the string; the holder owns the new string.
Ref<ISH_String>* make(Ref<ISH_String>& r, const char16_t* text) {
  CreateString(text, r.out());
  return &r;
}

// Kind and name are always created, while a null text or message leaves its holder empty, so that
// Write receives a null pointer for it. A temporary of this type lives until the full expression
// ends, which covers the whole Write call.
struct Strings {
  Ref<ISH_String> kind, name, text, message;
  Strings(const char16_t* k, const char16_t* n, const char16_t* t, const char16_t* m) {
    make(kind, k);
    make(name, n);
    if (t) make(text, t);
    if (m) make(message, m);
  }
};

// Passes borrowed pointers; the references stay with s.
kvp::HRESULT write(IKV_Log* log, std::int32_t cls, const Strings& s) {
  return log->Write(cls, s.kind.get(), s.name.get(), s.text.get(), s.message.get());
}

TEST(DebugLog, WriteLayout) {
  ScratchDrive d(u'L');
  Ref<IKV_Log> log;
  ASSERT_EQ(CreateDebugLog(u"L:\\dev.log", log.out()), S_OK);
  ASSERT_EQ(log->EnableClass(30), S_OK);
  // Starts at -1 so that the later check for 0 proves SetIndent stored the previous level.
  std::int32_t old = -1;
  EXPECT_EQ(log->SetIndent(2, &old), S_OK);
  EXPECT_EQ(old, 0);

  // Level 2 gives two tabs. The message follows the name with no separator, and the text "MSG"
  // does not appear in the line.
  EXPECT_EQ(write(log.get(), 30, Strings(u"DEV_DBG_EVENT", u"SHDEBUG", u"MSG", u"hello\r\n")), S_OK);
  // A class that is not enabled writes nothing.
  EXPECT_EQ(write(log.get(), 31, Strings(u"DEV_DBG_EVENT", u"SHDEBUG", u"MSG", u"skipped\r\n")), S_OK);
  // Without a message the line is ended all the same.
  log->EndIndent();
  // EndIndent took the level from 2 to 1, hence a single tab before this entry.
  EXPECT_EQ(write(log.get(), 30, Strings(u"BEGINNING", u"f", nullptr, nullptr)), S_OK);
  // Two starts raise the level from 1 to 3.
  log->StartIndent();
  log->StartIndent();
  // Each bare \n comes out as \r\n, while the \r\n of the first entry stayed as it was. The
  // accented letter becomes the single byte E9.
  EXPECT_EQ(write(log.get(), 30, Strings(u"END", u"caf\u00e9", nullptr, u"a\nb\n")), S_OK);
  // The literal is split after \xe9 because the following "a" is a hex digit and would be read as
  // part of the escape.
  EXPECT_EQ(d.read("dev.log"),
            "\t\t(30) DEV_DBG_EVENT | SHDEBUGhello\r\n"
            "\t(30) BEGINNING | f\r\n"
            "\t\t\t(30) END | caf\xe9" "a\r\nb\r\n");

  std::int32_t enabled = -1;
  EXPECT_EQ(log->IsClassEnabled(30, nullptr), E_INVALIDARG);
  EXPECT_EQ(log->IsClassEnabled(30, &enabled), S_OK);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(log->DisableClass(30), S_OK);
  EXPECT_EQ(log->IsClassEnabled(30, &enabled), S_OK);
  EXPECT_EQ(enabled, 0);
  log->EnableClass(4);
  log->EnableClass(5);
  EXPECT_EQ(log->DisableAllClasses(), S_OK);
  log->IsClassEnabled(5, &enabled);
  EXPECT_EQ(enabled, 0);
}

TEST(DebugLog, ClassOneEchoesToTheConsole) {
  ScratchDrive d(u'L');
  Ref<IKV_Log> log;
  ASSERT_EQ(CreateDebugLog(u"L:\\dev.log", log.out()), S_OK);
  const std::string captured = d.host() + "/stderr.txt";
  {
    // Empties the stdio buffers before descriptor 2 is redirected, so that earlier output does not
    // land in the captured file.
    std::fflush(nullptr);
    const int saved = ::dup(2);
    const int f = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(f, 2);
    ::close(f);
    log->EnableClass(1);
    log->StartIndent();
    // On the console BEGINNING and END turn into "Entering" and "Leaving", other kinds show just
    // the message, and indent level 1 gives three spaces. The file keeps its usual layout.
    write(log.get(), 1, Strings(u"BEGINNING", u"f", nullptr, nullptr));
    write(log.get(), 1, Strings(u"DEV_DBG_EVENT", u"SHDEBUG", u"MSG", u"line\r\n"));
    write(log.get(), 1, Strings(u"END", u"f", nullptr, nullptr));
    log->DisableClass(1);
    // Class 2 reaches the file but not the console.
    log->EnableClass(2);
    write(log.get(), 2, Strings(u"DEV_DBG_EVENT", u"SHDEBUG", u"MSG", u"quiet\r\n"));
    // Must come before descriptor 2 is restored, or buffered text would miss the capture.
    std::fflush(nullptr);
    ::dup2(saved, 2);
    ::close(saved);
  }
  EXPECT_EQ(d.read("stderr.txt"), "   Entering f\r\n   line\r\n   Leaving f\r\n");
  EXPECT_EQ(d.read("dev.log"),
            "\t(1) BEGINNING | f\r\n\t(1) DEV_DBG_EVENT | SHDEBUGline\r\n\t(1) END | f\r\n"
            "\t(2) DEV_DBG_EVENT | SHDEBUGquiet\r\n");
}

TEST(DebugLog, FailsWithoutAnOutputFile) {
  ScratchDrive d(u'L');
  // A non-null start value shows that the failing call itself sets the pointer to null. It is
  // never dereferenced.
  IKV_Log* log = reinterpret_cast<IKV_Log*>(1);
  EXPECT_EQ(CreateDebugLog(u"L:\\missing\\dev.log", &log), E_FAIL);
  EXPECT_EQ(log, nullptr);
  EXPECT_EQ(CreateDebugLog(nullptr, &log), E_FAIL);
  EXPECT_EQ(CreateDebugLog(u"L:\\dev.log", nullptr), E_INVALIDARG);

  // An existing file is emptied.
  d.put("dev.log", "old");
  ASSERT_EQ(CreateDebugLog(u"L:\\dev.log", &log), S_OK);
  EXPECT_EQ(d.read("dev.log"), "");
  void* same = nullptr;
  // QueryInterface adds a reference to the one from creation, so the two releases below return 1
  // and then 0.
  EXPECT_EQ(log->QueryInterface(IID_IKV_Log, &same), S_OK);
  EXPECT_EQ(same, log);
  EXPECT_EQ(log->QueryInterface(IID_IKV_LogManager, &same), E_NOINTERFACE);
  EXPECT_EQ(same, nullptr);
  EXPECT_EQ(log->Release(), 1u);
  EXPECT_EQ(log->Release(), 0u);
}

TEST(EventLog, ReportsInformationEventsToTheSink) {
  ScratchDrive d(u'L');
  const std::string sink = d.host() + "/events.txt";
  kvshared::logs::set_event_sink_file(sink.c_str());
  IKV_Log* none = nullptr;
  EXPECT_EQ(CreateNTEventLog(u"", &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  {
    Ref<IKV_Log> log;
    ASSERT_EQ(CreateNTEventLog(u"KvTest", log.out()), S_OK);
    log->EnableClass(38);
    // Tab, carriage return and line feed each become a space, which keeps the tab-separated record
    // on one line: "queue\tfull\r\n" ends as "queue full" and two spaces.
    EXPECT_EQ(write(log.get(), 38, Strings(u"DEV_DBG_EVENT", u"SHDEBUG", u"MSG", u"queue\tfull\r\n")), S_OK);
    EXPECT_EQ(write(log.get(), 30, Strings(u"DEV_DBG_EVENT", u"SHDEBUG", u"MSG", u"skipped")), S_OK);
    EXPECT_EQ(log->StartIndent(), E_NOTIMPL);
    EXPECT_EQ(log->EndIndent(), E_NOTIMPL);
    EXPECT_EQ(log->SetIndent(1, nullptr), E_NOTIMPL);
  }
  // The sink is process-wide, so it is detached before the scratch drive goes.
  kvshared::logs::set_event_sink_file(nullptr);
  EXPECT_EQ(d.read("events.txt"), "KvTest\t4\t0\t38\tHalcyra Event Logger\tDEV_DBG_EVENT\tSHDEBUG\tMSG\tqueue full  \n");
}

TEST(LogManager, NamesAreExactAndTheLastManagerIsCurrent) {
  ScratchDrive d(u'L');
  Ref<IKV_LogManager> first;
  ASSERT_EQ(CreateLogManager(first.out()), S_OK);
  // GetGlobalLM hands out a borrowed pointer: the count checked at the end of this test has no
  // share for it, so it must not be released.
  IKV_LogManager* global = nullptr;
  ASSERT_EQ(GetGlobalLM(&global), S_OK);
  EXPECT_EQ(global, first.get());
  Ref<IKV_LogManager> second;
  ASSERT_EQ(CreateLogManager(second.out()), S_OK);
  ASSERT_EQ(GetGlobalLM(&global), S_OK);
  EXPECT_EQ(global, second.get());
  EXPECT_NE(first.get(), second.get());

  Ref<IKV_Log> upper, lower, found;
  ASSERT_EQ(CreateDebugLog(u"L:\\upper.log", upper.out()), S_OK);
  ASSERT_EQ(CreateDebugLog(u"L:\\lower.log", lower.out()), S_OK);
  Ref<ISH_String> a, b, c;
  make(a, u"Trace Log");
  make(b, u"TRACE LOG");
  make(c, u"other");
  // The two names differ only in case and must stay separate entries.
  EXPECT_EQ(second->AddLog(a.get(), upper.get()), S_OK);
  EXPECT_EQ(second->AddLog(b.get(), lower.get()), S_OK);
  ASSERT_EQ(second->GetLog(a.get(), found.out()), S_OK);
  EXPECT_EQ(found.get(), upper.get());
  ASSERT_EQ(second->GetLog(b.get(), found.out()), S_OK);
  EXPECT_EQ(found.get(), lower.get());
  // The failed look-up leaves the holder empty, although it held a log before.
  EXPECT_LT(second->GetLog(c.get(), found.out()), 0);
  EXPECT_FALSE(found);
  // A second log under a name replaces the first.
  EXPECT_EQ(second->AddLog(a.get(), lower.get()), S_OK);
  ASSERT_EQ(second->GetLog(a.get(), found.out()), S_OK);
  EXPECT_EQ(found.get(), lower.get());
  EXPECT_EQ(second->RemoveLog(a.get()), S_OK);
  // Removing a name that was never added also succeeds.
  EXPECT_EQ(second->RemoveLog(c.get()), S_OK);
  EXPECT_LT(second->GetLog(a.get(), found.out()), 0);

  // The current manager holds a reference of its own.
  IKV_LogManager* raw = second.get();
  raw->AddRef();
  // The two that remain are the holder's reference and the current manager's.
  EXPECT_EQ(raw->Release(), 2u);
}

// The registrations word counts the managers holding a log and moves with
// every registration, removal and new current manager, so that a reader
// that saw no log held looks no further and one that keeps a look-up's
// answer sees that it is old.
TEST(LogManager, RegistrationsCountTheManagersHoldingALogAndMoveWithEachChange) {
  ScratchDrive d(u'L');
  // The low 32 bits hold the count, the high 32 bits the serial.
  const auto held = [] { return kvshared::logs::registrations() & 0xFFFFFFFFu; };
  const auto serial = [] { return kvshared::logs::registrations() >> 32; };
  Ref<IKV_LogManager> manager;
  std::uint64_t was = serial();
  ASSERT_EQ(CreateLogManager(manager.out()), S_OK);
  EXPECT_GT(serial(), was) << "a new current manager";
  const std::uint64_t none = held();  // managers made by other tests may still hold logs
  Ref<IKV_Log> log;
  ASSERT_EQ(CreateDebugLog(u"L:\\held.log", log.out()), S_OK);
  Ref<ISH_String> a, b;
  make(a, u"first");
  make(b, u"second");
  struct Step {
    bool add;
    Ref<ISH_String>* name;
    std::uint64_t held;  // above none
  };
  // The count is of managers, not of logs: adding b or replacing a leaves it at 1, and removing a
  // does too while b is held. The second removal of a finds nothing, yet the serial must still
  // move. Only removing b brings the count back to 0.
  const Step steps[] = {{true, &a, 1}, {true, &b, 1}, {true, &a, 1}, {false, &a, 1}, {false, &a, 1}, {false, &b, 0}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    was = serial();
    if (steps[i].add) {
      ASSERT_EQ(manager->AddLog(steps[i].name->get(), log.get()), S_OK);
    } else {
      ASSERT_EQ(manager->RemoveLog(steps[i].name->get()), S_OK);
    }
    EXPECT_EQ(held(), none + steps[i].held) << i;
    EXPECT_GT(serial(), was) << i;
    EXPECT_EQ(kvshared::logs::any_registered(kvshared::logs::registrations()), none + steps[i].held != 0) << i;
  }
  // A manager that goes while it holds a log is no longer counted.
  ASSERT_EQ(manager->AddLog(a.get(), log.get()), S_OK);
  EXPECT_EQ(held(), none + 1);
  // This extra reference keeps the manager alive after its holder and its place as current manager
  // are gone, so the count drops only at the final Release.
  IKV_LogManager* raw = manager.get();
  raw->AddRef();
  manager.reset();
  Ref<IKV_LogManager> next;
  ASSERT_EQ(CreateLogManager(next.out()), S_OK);  // the current manager's reference goes
  EXPECT_EQ(held(), none + 1) << "still referenced";
  raw->Release();
  EXPECT_EQ(held(), none);
}

TEST(LogManager, TheTraceFeedsTheSystemDebugLog) {
  ScratchDrive d(u'L');
  Ref<IKV_LogManager> manager;
  ASSERT_EQ(CreateLogManager(manager.out()), S_OK);
  Ref<IKV_Log> log;
  ASSERT_EQ(CreateDebugLog(u"L:\\system.log", log.out()), S_OK);
  Ref<ISH_String> name;
  // The trace finds its log in the current manager under this name.
  make(name, kSystemDebugLogName);
  ASSERT_EQ(manager->AddLog(name.get(), log.get()), S_OK);
  log->EnableClass(30);

  kvstg_context* storage = kvstg_begin(0);
  ShDbgContext* ctx = sh_dbg_init(storage);
  sh_dbg_outfile(ctx, u"L:\\run.dbg");
  sh_dbg_on(ctx);
  // The context wants nothing; the log wants class 30.
  EXPECT_EQ(sh_dbg_query(ctx, 30), 1);
  EXPECT_EQ(sh_dbg_query(ctx, 31), 0);
  // The entry line is written before the indent rises and the exit line after it falls, so only
  // the output between them gets a tab.
  EXPECT_EQ(sh_dbg_enter(ctx, 30, u"f"), 1);
  EXPECT_EQ(_sh_dbg_out(30, u"value %d\n", 5), 1);
  // The result is 1 even though class 31 is not enabled and no line is written.
  EXPECT_EQ(_sh_dbg_out(31, u"ignored\n"), 1);
  EXPECT_EQ(sh_dbg_leave(ctx, 30, u"f"), 1);
  EXPECT_FALSE(d.exists("run.dbg"));
  EXPECT_EQ(d.read("system.log"),
            "(30) BEGINNING | f\r\n"
            "\t(30) DEV_DBG_EVENT | SHDEBUGvalue 5\r\n"
            "(30) END | f\r\n");
  // The context was made from this storage, so it ends first.
  sh_dbg_term(ctx);
  kvstg_end(storage);
  // The manager stays current after this test through its own reference, so the log is taken out
  // of it here.
  manager->RemoveLog(name.get());
}

}  // namespace
