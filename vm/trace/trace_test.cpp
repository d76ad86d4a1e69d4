// The trace of a session: what the writer and its built-ins put in the file,
// the dump, the reader, the profiling model and the trace tree over traces
// written here (or laid out by hand where exact timers matter), and a script
// run whose calls and lines the interpreter reports.
#include <algorithm>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/trace/shdbg.h"
#include "platform/file/file.h"
#include "tools/libbuilder/library.h"
#include "vm/dkv/remote/dkvconn.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvalue.h"
#include "vm/sql/rtdbseams.h"
#include "vm/trace/obprof.h"
#include "vm/trace/trhook.h"
#include "vm/trace/trids.h"
#include "vm/trace/trreader.h"
#include "vm/trace/trtree.h"
#include "vm/trace/trwriter.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

extern "C" {
// C linkage leaves the argument and result types out of the symbol, so a declaration here that
// drifts from its definition would still link. Each of these has the one handler form that the
// alias Handler names, and that is what lets call() and call_on() take a handler as a plain
// pointer.
std::int32_t FN_OpenTrace(ob_this*, std::uint32_t);
std::int32_t FN_CloseTrace(ob_this*, std::uint32_t);
std::int32_t FN_BeginTrace(ob_this*, std::uint32_t);
std::int32_t FN_EndTrace(ob_this*, std::uint32_t);
std::int32_t FN_EnableEventTrace(ob_this*, std::uint32_t);
std::int32_t FN_DisableEventTrace(ob_this*, std::uint32_t);
std::int32_t FN_TraceUserEvent(ob_this*, std::uint32_t);
std::int32_t FN_TraceErrorEvent(ob_this*, std::uint32_t);
std::int32_t FN_DumpTrace(ob_this*, std::uint32_t);
std::int32_t traceFile_Open(ob_this*, std::uint32_t);
std::int32_t traceFile_Close(ob_this*, std::uint32_t);
std::int32_t traceFile_NextActivity(ob_this*, std::uint32_t);
std::int32_t traceFile_GetLastError(ob_this*, std::uint32_t);
std::int32_t traceFile_GetNumberOfActivities(ob_this*, std::uint32_t);
std::int32_t traceFile_GetFileName(ob_this*, std::uint32_t);
std::int32_t traceFile_Reset(ob_this*, std::uint32_t);
// The macro carries its own semicolon, so the entries below stand side by side without one. It is
// undefined again right after the list so that a one-letter name doesn't reach the rest of the
// source.
#define H(name) std::int32_t name(ob_this*, std::uint32_t);
H(prof_SetTraceFileName) H(prof_BuildModel) H(prof_DestroyModel) H(prof_DeleteModel) H(prof_RoutineList)
H(prof_ClassList) H(prof_SystemRoutine) H(prof_GetNumberOfActivities) H(profRoutine_GetName) H(profRoutine_GetKind)
H(profRoutine_GetHitCount) H(profRoutine_OutgoingCallList) H(profRoutine_LineList) H(profRoutine_GetAbsoluteTotalTime)
H(profRoutine_GetClass) H(profClass_GetName) H(profCall_GetHitCount) H(profCall_GetCalledRoutine)
H(profCall_GetCallingLine) H(profLine_GetLineNumber) H(profLine_GetRoutine)
H(trTree_SetTraceFileName) H(trTree_BuildModel) H(trTree_DestroyModel) H(treeComposite_EntryList)
H(treeNode_GetActivityType) H(treeNode_GetParentNode) H(treeRoutine_GetName) H(treeESQL_GetName)
H(treeESQL_GetEnterTimerValue) H(treeESQL_GetExitTimerValue) H(treeLine_GetLineNumber)
#undef H
}

namespace {

using namespace kvvm::trace;
using Handler = std::int32_t (*)(ob_this*, std::uint32_t);

// The one trace that open() writes and records() reads back. A second trace in the same test
// replaces the first: the timer test writes two in turn and finds three records after each.
constexpr const char16_t* kTrace = u"Q:\\run.trc";
// Types that item() puts on an enumeration argument: the timer kind given to the open call and the
// activity kind given to the enable and disable calls. The second comes back as the type of a
// record object's kind property.
constexpr std::uint16_t kTimerKindType = 0x4180, kActivityType = 0x4181;

// Session paths such as the trace names go through this before the C++ streams or a shell command
// can use them. A path without a host form becomes the empty string.
std::string host(const char16_t* name) { return kvp::file::host_path(name).value_or(""); }

// A file that can't be opened gives an empty string rather than an error, so a missing dump shows
// up as a text that isn't found. Binary mode matters because the damage tests index these bytes by
// file offset.
std::string slurp(const char16_t* name) {
  std::ifstream in(host(name), std::ios::binary);
  std::stringstream b;
  b << in.rdbuf();
  return b.str();
}

// The tests compare doubles with EXPECT_DOUBLE_EQ or print them, so a decimal result is turned
// into one here.
double seconds(const SHDEC& d) {
  double v = 0;
  shDecToDouble(&v, &d);
  return v;
}

// Reads from where the reader stands up to the first empty result. That result comes both at the
// end of the records and at a damaged one, so a caller who must tell them apart asks damaged()
// afterwards. A second pass needs reset() first.
std::vector<Activity> all(TraceFile& f) {
  std::vector<Activity> out;
  while (auto a = f.read_activity()) out.push_back(*a);
  return out;
}

// A trace file laid out by hand: the clock timer at 1000 ticks a second,
// one group (id 3, "app.grp") and no libraries.
class Synth {
 public:
  // The timer kind has to be known before the first record, because head() leaves the eight timer
  // bytes out under kTimerNone. write() uses the same value for the header, which keeps the header
  // and the records in step.
  explicit Synth(std::uint32_t timerKind = kTimerClock) : timerKind_(timerKind) {}
  // The payload is three words. The group id takes the low half of the first and the class word
  // the high half, so group 3 with class word 0x4001 is stored as 0x40010003, as the dump test
  // shows. The last word is the same in every record made here, so an entry and its exit differ
  // only in category and time.
  Synth& routine(std::uint8_t cat, std::uint64_t t, std::uint16_t gid, std::uint16_t cw, std::uint16_t r) {
    head(kActRoutine, cat, t);
    word(gid | (static_cast<std::uint32_t>(cw) << 16));
    word(r);
    word(0x1234);
    return *this;
  }
  // With a timer this record is 14 bytes: ten from head() and four for the number. The block test
  // counts on that size to fill the reader's first block.
  Synth& line(std::uint64_t t, std::uint32_t n) {
    head(kActLine, kAtomic, t);
    word(n);
    return *this;
  }
  // An entry and an exit with the same operation code make one statement. The code is what the
  // readers name it by, 14 being "DB Fetch".
  Synth& esql(std::uint8_t cat, std::uint64_t t, std::uint32_t op) {
    head(kActEsql, cat, t);
    word(op);
    return *this;
  }
  // The length counts UTF-16 units, not bytes, and no terminator follows: "hello" is stored as 5
  // and then ten bytes. Each unit goes in low byte first, like the other numbers of the file.
  Synth& user(std::uint64_t t, std::uint32_t value, std::u16string_view text) {
    head(kActUser, kAtomic, t);
    word(value);
    word(static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text) body_.insert(body_.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    return *this;
  }
  // Takes a whole record, with its kind, category and timer bytes, and adds it unchanged. It
  // counts as one activity whatever it holds, which makes it the way to lay out a record the other
  // methods can't, such as one whose length is too large.
  Synth& raw(std::initializer_list<std::uint8_t> bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    ++count_;
    return *this;
  }
  // Puts the header down, then the records, then the group table, and last the header again. It
  // returns void because the ASSERT macros leave a function with a plain return; a failed one ends
  // this method but not the test that called it.
  void write(const char16_t* name, std::uint32_t groups = 1) {
    std::FILE* f = open_file(name, "wb");
    ASSERT_NE(f, nullptr);
    Header h;
    set_field(&h.magic, kMagic);
    set_field(&h.version, kVersion);
    set_field(&h.application, u"synth");
    h.timerKind = timerKind_;
    // At 1000 ticks a second one tick is a millisecond, so the small tick numbers in the tests can
    // be read as times: an entry at 4 is 0.004 seconds. Without a timer there is no rate, and the
    // header says 0.
    h.ticksPerSecond = timerKind_ == kTimerNone ? 0 : 1000;
    h.activityCount = count_;
    // The group table starts right behind the records. A file with one timed line record has 14
    // bytes of body, so its table begins 14 bytes after the header.
    h.groupTableOffset = kHeaderSize + static_cast<std::uint32_t>(body_.size());
    h.groupCount = groups;
    // Group ids must lie below the slot count, or the reader takes the record as damaged. Four
    // slots allow 0 to 3, just enough for the one group with id 3.
    h.groupSlots = 4;
    // This first header holds the place, so that the records begin at kHeaderSize. Its library
    // table offset isn't known yet.
    ASSERT_TRUE(write_header(f, h));
    std::fwrite(body_.data(), 1, body_.size(), f);
    // One entry goes in for a count other than zero, so 0 and 1 are the counts that agree with the
    // file. With 0 the reader refuses the file as unfinished.
    if (groups) {
      write_u16(f, 3);
      write_u32(f, 0xABCD);
      write_text(f, u"app.grp");
    }
    // The position after the group table is the end of the file, since no library entries follow.
    // It depends on the length of the group's name, so it is taken from the stream instead of
    // being worked out.
    h.libraryTableOffset = static_cast<std::uint32_t>(std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    // The same header once more, now with the library table offset. It has the size of the first
    // one, so it replaces that and leaves the records behind it alone.
    write_header(f, h);
    std::fclose(f);
  }

 private:
  // Records of a million levels are written: each field goes in at once.
  void head(std::uint8_t kind, std::uint8_t cat, std::uint64_t t) {
    // Kind and category fill the first two bytes and the other eight start as zero for the timer.
    std::uint8_t bytes[10] = {kind, cat};
    // The timer is stored low byte first: 0x12 becomes 12 and seven zero bytes, the same layout
    // the dump test spells out in its raw record.
    for (int i = 0; i < 8; ++i) bytes[2 + i] = static_cast<std::uint8_t>(t >> (8 * i));
    // Without a timer the two leading bytes are the whole head. This is the source of the
    // difference of eight bytes per record.
    body_.insert(body_.end(), bytes, bytes + (timerKind_ != kTimerNone ? 10 : 2));
    ++count_;
  }
  void word(std::uint32_t w) {
    // Low byte first whatever the host's own byte order is: 0x40010003 goes in as 03 00 01 40.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                   static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    body_.insert(body_.end(), bytes, bytes + 4);
  }
  std::uint32_t timerKind_;
  // Goes up once per record, raw ones included, and ends up in the header as the activity count.
  std::uint32_t count_ = 0;
  // The records back to back, without header or tables. Its size fixes where the group table goes.
  std::vector<std::uint8_t> body_;
};

// The fixture runs the built-ins the way a script would: arguments as data nodes, a call record
// for the instance, the result taken from the return slot. Tests start a trace with open(), choose
// kinds with enable(), close it and then look at the file through records().
class Tracing : public tdtest::SystemGroupTest {
 protected:
  void TearDown() override {
    // Ends a trace that a test left open, before the base class's teardown and while the session
    // can still be used. With no trace open the call has nothing to end, so its result isn't
    // looked at.
    ob_close_trace(s_);
    SystemGroupTest::TearDown();
  }
  // The handler gets a string duplicated in the session, not the literal itself. Each call makes a
  // new node, so no two arguments share a text.
  OT_DATA_NODE text(const char16_t* t) { return {ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; }
  // A negative value is sign-extended to the width of the node, and its low 32 bits remain the
  // original long: -3 goes in here and the timer test reads -3 back from the file.
  static OT_DATA_NODE number(std::int32_t v) { return {static_cast<std::uintptr_t>(v), 0x1D00, OT_LONG}; }
  // An enumeration value differs from a long by its style and by the type, which names the
  // enumeration. Values that the enumeration doesn't have can be passed too, as the mask test does
  // with -1 and 40.
  static OT_DATA_NODE item(std::int32_t v, std::uint16_t type) { return {static_cast<std::uintptr_t>(v), 0x0502, type}; }
  // The handler's result, called on the instance.
  OT_DATA_NODE call_on(OB_OBJECT* instance, Handler h, std::vector<OT_DATA_NODE> args) {
    // The nodes live in a member and not in a local, because a handler may store into an argument
    // passed by reference. list() and the system routine test read args_[0] after the call for
    // that reason. The next call replaces them.
    args_ = std::move(args);
    // Without arguments the list is a null pointer and not whatever data() returns for an empty
    // vector.
    ot_set_arglist(s_, args_.empty() ? nullptr : args_.data(), nullptr);
    // The call record tells the handler which instance it runs on; for the global functions that
    // is null. It has to be pushed before the handler runs and popped once afterwards, so that
    // calls within a test don't pile up.
    kvvm::ot::push_call_record(s_, instance);
    // 1 is what a handler returns when it has run. The outcome of the function itself is in the
    // return slot, so a refused trace operation still gives 1 here.
    EXPECT_EQ(h(s_, static_cast<std::uint32_t>(args_.size())), 1);
    // The node is copied out before the record is popped, as the return slot belongs to the call
    // that is being ended.
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return r;
  }
  // The handler's errorreturn result.
  std::int32_t call(Handler h, std::vector<OT_DATA_NODE> args, OB_OBJECT* instance = nullptr) {
    const OT_DATA_NODE r = call_on(instance, h, std::move(args));
    EXPECT_EQ(r.type, 0x40C9);
    // Bit 0 of the style marks null, and a null result is reported as -1. This lets a test tell a
    // function that answered null, as for a null argument, from one that answered with an error
    // code.
    return (r.style & 1) ? -1 : static_cast<std::int32_t>(r.value);
  }
  std::u16string text_field(OB_OBJECT* o, std::uint32_t field) {
    OT_DATA_NODE n{};
    ob_get_field(s_, o, field, &n);
    // Null and empty both come back as an empty string, so a test that expects u"" from here
    // accepts either.
    return (n.style & 1) || !n.value ? std::u16string() : std::u16string(ot_ptr<char16_t>(&n));
  }
  std::int32_t open(std::uint32_t timer = kTimerClock) {
    return call(FN_OpenTrace, {text(kTrace), item(static_cast<std::int32_t>(timer), kTimerKindType)});
  }
  std::int32_t enable(std::int32_t a) { return call(FN_EnableEventTrace, {item(a, kActivityType)}); }
  // Opens its own reader on the file, so the trace has to be closed before: the tests here call it
  // after the close.
  std::vector<Activity> records() {
    TraceFile f;
    EXPECT_EQ(f.open(kTrace), kSuccess);
    return all(f);
  }
  std::vector<OT_DATA_NODE> args_;
};

TEST_F(Tracing, AnEmptyTraceIsAFinishedFileWhoseTablesFollowTheHeader) {
  // The application name is set before the trace is opened, and the header is then expected to
  // carry it.
  ob_set_default_appl(s_, kLib, u"orders");
  ASSERT_EQ(open(), kSuccess);
  ASSERT_EQ(call(FN_CloseTrace, {}), kSuccess);
  TraceFile f;
  ASSERT_EQ(f.open(kTrace), kSuccess);
  const Header& h = f.header();
  EXPECT_EQ(field_text(h.application), u"orders");
  // With no records between them, the group table begins exactly where the header ends.
  EXPECT_EQ(h.groupTableOffset, kHeaderSize);
  // The writer's clock timer counts nanoseconds, unlike the 1000 ticks a second of the files laid
  // out by Synth.
  EXPECT_EQ(h.ticksPerSecond, 1000000000u);
  EXPECT_EQ(h.timerKind, kTimerClock);
  EXPECT_EQ(h.activityCount, 0u);
  EXPECT_EQ(h.groupSlots, s_->groupTableSize);
  bool typedefs = false;
  for (const GroupEntry& g : f.groups()) typedefs |= g.name == u"_typedef.grp";
  EXPECT_TRUE(typedefs) << "the system type group is in the group table";
  EXPECT_FALSE(f.read_activity());
}

// Walks one trace through its states: not open, open, begun, closed. Calls made in the wrong state
// give their own error and leave no record, which the count of four at the end confirms.
TEST_F(Tracing, TheWriterKeepsToItsStatesAndTheMaskChangesOnlyBetweenSpans) {
  EXPECT_EQ(call(FN_CloseTrace, {}), kFileNotOpenError);
  EXPECT_EQ(call(FN_EndTrace, {}), kFileNotOpenError);
  EXPECT_EQ(enable(kActRoutine), kFileNotOpenError);
  ASSERT_EQ(open(), kSuccess);
  EXPECT_EQ(open(), kFileAlreadyOpenError);
  // The state belongs to the open trace, so this pointer may be used only up to the close below.
  // The timer test shows the session's pointer is null afterwards.
  auto* t = static_cast<TraceState*>(s_->profilingTrace);
  // The mask has one bit per kind, 1 shifted left by the kind. User events are kind 7, so the mask
  // is 0x80.
  EXPECT_EQ(t->eventMask, 0x80u) << "user events only";
  EXPECT_EQ(call(FN_TraceUserEvent, {number(1), text(u"early")}), kTraceGeneralError) << "not begun";
  EXPECT_EQ(call(FN_EndTrace, {}), kTraceNotStartedError);
  EXPECT_EQ(enable(kActLine), kSuccess);
  // 0x86 is bit 7 for user events, bit 2 for lines and bit 1 for routines. Line records mean
  // little without the routine around them, so turning lines on turns routines on as well.
  EXPECT_EQ(t->eventMask, 0x86u) << "lines bring routines";
  EXPECT_EQ(call(FN_DisableEventTrace, {item(kActRoutine, kActivityType)}), kSuccess);
  EXPECT_EQ(t->eventMask, 0x80u) << "routines take lines";
  // The mask has 32 bits, so kinds 0 to 31 have one. -1 and 32 are the nearest values outside, and
  // shifting by such a count is undefined in C++, so they must be turned down before a shift.
  for (const std::int32_t outside : {-1, 32, 40}) {
    EXPECT_EQ(enable(outside), kTraceGeneralError) << outside;
    EXPECT_EQ(call(FN_DisableEventTrace, {item(outside, kActivityType)}), kTraceGeneralError) << outside;
    EXPECT_EQ(t->eventMask, 0x80u) << "a kind without a bit leaves the mask: " << outside;
  }
  EXPECT_EQ(enable(12), kSuccess) << "a kind the writer never records still has its bit";
  EXPECT_EQ(t->eventMask, 0x80u | (1u << 12));
  // Bit 12 is taken out again so that the next check can compare the whole mask.
  EXPECT_EQ(call(FN_DisableEventTrace, {item(12, kActivityType)}), kSuccess);
  EXPECT_EQ(enable(200), kSuccess);
  // The value 200 stands for several kinds at once: it adds bits 1, 4, 5, 6 and 10 to the user
  // events. Lines (bit 2) and errors (bit 8) aren't among them, so the error event further down is
  // refused.
  EXPECT_EQ(t->eventMask, 0x80u | 0x2 | 0x10 | 0x20 | 0x40 | 0x400);
  EXPECT_EQ(call(FN_BeginTrace, {text(u"span")}), kSuccess);
  EXPECT_EQ(call(FN_BeginTrace, {text(u"again")}), kTraceStartedError);
  EXPECT_EQ(enable(kActError), kTraceStartedError);
  EXPECT_EQ(t->eventMask & 0x100u, 0u) << "unchanged while begun";
  EXPECT_EQ(call(FN_TraceErrorEvent, {number(2), text(u"off")}), kTraceGeneralError) << "errors not enabled";
  EXPECT_EQ(call(FN_TraceUserEvent, {number(7), text(u"")}), kSuccess);
  EXPECT_EQ(call(FN_TraceUserEvent, {number(7), {0, 0x0D01, OT_STRING}}), -1) << "a null argument: a null result";
  EXPECT_EQ(call(FN_TraceUserEvent, {number(7)}), kTraceGeneralError) << "another argument count";
  ASSERT_EQ(call(FN_CloseTrace, {}), kSuccess);

  const std::vector<Activity> r = records();
  // Begin, the pseudo routine's entry, the one accepted user event and the end. Closing a begun
  // trace doesn't write the pseudo routine's exit; the next test shows that the end call does.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, kActBegin);
  EXPECT_EQ(r[0].text, u"span");
  EXPECT_EQ(r[1].kind, kActRoutine) << "the pseudo routine's entry";
  EXPECT_EQ(r[1].category, kEntry);
  EXPECT_EQ(r[1].groupId, 0xFFFF);
  EXPECT_EQ(r[2].kind, kActUser);
  EXPECT_EQ(r[2].value, 7);
  EXPECT_EQ(r[2].text, u"");
  EXPECT_EQ(r[3].kind, kActBegin) << "closing while begun ends the span";
  EXPECT_EQ(r[3].category, kExit);
}

// The records are the begin, the entry and the exit of the pseudo routine, and the span's end. The
// order matters to the models, which nest what they read: the routine has to be left before the
// span around it is closed.
TEST_F(Tracing, EndWritesThePseudoRoutinesExitBeforeTheSpansEnd) {
  ASSERT_EQ(open(), kSuccess);
  ASSERT_EQ(enable(kActRoutine), kSuccess);
  ASSERT_EQ(call(FN_BeginTrace, {{0, 0x0D01, OT_STRING}}), kSuccess) << "a null label is the empty text";
  ASSERT_EQ(call(FN_EndTrace, {}), kSuccess);
  ASSERT_EQ(call(FN_CloseTrace, {}), kSuccess);
  const std::vector<Activity> r = records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].text, u"");
  EXPECT_EQ(r[2].kind, kActRoutine);
  EXPECT_EQ(r[2].category, kExit);
  EXPECT_EQ(r[3].kind, kActBegin);
  EXPECT_EQ(r[3].category, kExit);
}

TEST_F(Tracing, WithoutTimerRecordsAreEightBytesShorter) {
  std::size_t sizes[2] = {};
  for (std::uint32_t timer : {kTimerNone, kTimerThread}) {
    ASSERT_EQ(open(timer), kSuccess);
    ASSERT_EQ(call(FN_BeginTrace, {text(u"")}), kSuccess);
    ASSERT_EQ(call(FN_TraceUserEvent, {number(-3), text(u"hello")}), kSuccess);
    ASSERT_EQ(call(FN_CloseTrace, {}), kSuccess);
    // Closing also takes the state out of the session, which is what allows the second round of
    // the loop to open a trace again.
    const TraceState* none = static_cast<const TraceState*>(s_->profilingTrace);
    EXPECT_EQ(none, nullptr);
    const std::vector<Activity> r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].value, -3);
    EXPECT_EQ(r[1].text, u"hello");
    if (timer == kTimerNone) {
      EXPECT_EQ(r[1].timer, 0u);
    }
    TraceFile f;
    ASSERT_EQ(f.open(kTrace), kSuccess);
    // The group table follows the records directly, so its offset measures the length of all the
    // records together, and the header's part of it cancels out below.
    sizes[timer == kTimerNone ? 0 : 1] = f.header().groupTableOffset;
  }
  // Both rounds write the same three records: begin, user event and end. Each is eight bytes
  // longer with a timer, which makes 24.
  EXPECT_EQ(sizes[1] - sizes[0], 3u * 8u);
}

TEST_F(Tracing, ObjectIdentitiesAreNumbersOfTheLiveInstancesNotTheirAddresses) {
  ObjectIds ids;
  // The addresses serve only as keys and nothing is read through them, so made-up ones will do.
  // These two would collide if an identity were the low half of the address.
  const auto* low = reinterpret_cast<const void*>(std::uintptr_t{0x100001000});
  const auto* high = reinterpret_cast<const void*>(std::uintptr_t{0x200001000});  // the same low 32 bits
  const std::uint32_t first = ids.created(low), second = ids.created(high);
  EXPECT_NE(first, second);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(ids.of(low), first);
  EXPECT_EQ(ids.destroyed(low), first);
  EXPECT_NE(ids.created(low), first) << "a new instance at a freed address is another object";
  EXPECT_NE(ids.of(reinterpret_cast<const void*>(std::uintptr_t{0x300001000})), second) << "met first in a call";
  EXPECT_EQ(ids.of(nullptr), 0u);

  // All the objects exist at once before the first is destroyed, so their addresses differ and
  // each must get its own number.
  constexpr std::size_t kLive = 100000;
  ASSERT_EQ(open(), kSuccess);
  ASSERT_EQ(enable(kActObjectCreate), kSuccess);
  ASSERT_EQ(enable(kActObjectDestroy), kSuccess);
  ASSERT_EQ(call(FN_BeginTrace, {text(u"objects")}), kSuccess);
  const std::uint16_t w = word(system(), u"nonvisualobject");
  std::vector<OB_OBJECT_LOCAL*> made(kLive);
  for (OB_OBJECT_LOCAL*& o : made) ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, system(), w, nullptr, &o), 0);
  for (OB_OBJECT_LOCAL* o : made) ob_destroy_rtinst(s_, o);
  // This has to be asked before the close, while the trace state still exists. A count above zero
  // would mean that an identity outlived its object and might be given to a later one at the same
  // address.
  EXPECT_EQ(static_cast<TraceState*>(s_->profilingTrace)->objectIds->live(), 0u) << "every destruction forgets";
  ASSERT_EQ(call(FN_CloseTrace, {}), kSuccess);
  std::vector<std::uint32_t> created, destroying, destroyed;
  for (const Activity& a : records()) {
    // The identity is taken from the exit record, because the instance exists only once its
    // creation is done. Destruction is the other way round: there the entry and the exit both
    // carry it.
    if (a.kind == kActObjectCreate && a.category == kExit) created.push_back(a.identity);
    if (a.kind == kActObjectDestroy) (a.category == kEntry ? destroying : destroyed).push_back(a.identity);
  }
  ASSERT_EQ(created.size(), kLive);
  EXPECT_EQ(std::set<std::uint32_t>(created.begin(), created.end()).size(), kLive) << "one identity each";
  EXPECT_EQ(std::count(created.begin(), created.end(), 0u), 0);
  // Comparing whole vectors checks the order as well as the values: the third object made must
  // also be the third destroyed, under the same number.
  EXPECT_EQ(destroying, created) << "destroyed in the order made, each under its own identity";
  EXPECT_EQ(destroyed, created);
}

// One record with three payload words, one with a single word and one with none, so that each
// shape of a dump line is seen. The timer has 16 hexadecimal digits and a payload word has eight.
TEST_F(Tracing, TheDumpListsHeaderTablesAndOneLinePerRecord) {
  Synth()
      .routine(kEntry, 0x10, 3, 0x4001, 2)
      .line(0x11, 12)
      .raw({kActBegin, kExit, 0x12, 0, 0, 0, 0, 0, 0, 0})
      .write(u"Q:\\synth.trc");
  const char16_t* dump = u"Q:\\synth.txt";
  EXPECT_EQ(call(FN_DumpTrace, {text(u"Q:\\synth.trc"), text(dump)}), kSuccess);
  const std::string out = slurp(dump);
  EXPECT_NE(out.find("Magic:           KVTRACE\n"), std::string::npos);
  EXPECT_NE(out.find("Application Name:synth\n"), std::string::npos);
  EXPECT_NE(out.find("Time stamp:      OB_TIMER_CLOCK\n"), std::string::npos);
  EXPECT_NE(out.find("Ticks Per Sec:   1000\n"), std::string::npos);
  EXPECT_NE(out.find("Num Activities:  3\n"), std::string::npos);
  EXPECT_NE(out.find("Group ID:   3   Mod Time: 0000ABCD   Name: app.grp\n"), std::string::npos);
  EXPECT_NE(out.find("Routine Entry  0000000000000010   40010003 00000002 00001234 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Line           0000000000000011   0000000C \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Begin Exit     0000000000000012   \n"), std::string::npos) << out;

  // Without a timer the record is six bytes long, and the dump leaves the timer column blank
  // instead of printing zeros.
  Synth(kTimerNone).line(0, 5).write(u"Q:\\none.trc");
  EXPECT_EQ(ob_dump_trace(s_, u"Q:\\none.trc", dump), kSuccess);
  EXPECT_NE(slurp(dump).find("Line              00000005 \n"), std::string::npos) << "no timer digits";
  EXPECT_EQ(ob_dump_trace(s_, u"Q:\\missing.trc", dump), kFileOpenError);
  ASSERT_EQ(open(), kSuccess);
  // The file itself is fine, as it was dumped just before. It is the open trace of the session
  // that makes the dump refuse.
  EXPECT_EQ(ob_dump_trace(s_, u"Q:\\none.trc", dump), kFileAlreadyOpenError) << "while the session traces";
}

TEST_F(Tracing, TheReaderRefusesForeignAndUnfinishedFilesAndStopsAtACutRecord) {
  TraceFile f;
  EXPECT_EQ(f.open(u"Q:\\missing.trc"), kFileOpenError);
  EXPECT_EQ(f.open(nullptr), kFileOpenError);
  // A group count of 0 is how this test makes an unfinished file; the record in it is in order.
  Synth().line(1, 1).write(u"Q:\\unfinished.trc", 0);
  EXPECT_EQ(f.open(u"Q:\\unfinished.trc"), kFileInvalidFormatError);
  {
    std::ofstream out(host(u"Q:\\foreign.trc"), std::ios::binary);
    out << std::string(300, 'x');
  }
  EXPECT_EQ(f.open(u"Q:\\foreign.trc"), kFileInvalidFormatError);
  // A user event whose text length runs past the group table and the file.
  Synth().raw({kActUser, kAtomic, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}).write(u"Q:\\cut.trc");
  // Opening looks at the header and the tables, which are in order here. The bad length of
  // 0x7FFFFFFF units is met only when the record is read, and the result is an empty activity
  // rather than a read beyond the records.
  ASSERT_EQ(f.open(u"Q:\\cut.trc"), kSuccess);
  EXPECT_EQ(f.open(u"Q:\\cut.trc"), kFileAlreadyOpenError);
  EXPECT_FALSE(f.read_activity());
  EXPECT_EQ(f.close(), kSuccess);
  EXPECT_EQ(f.close(), kFileNotOpenError);
}

TEST_F(Tracing, TimesAreWholeSecondsPlusWholeMicroseconds) {
  struct Case {
    std::uint64_t ticks, perSecond;
    // 1500 ticks at 1000 a second are 1 second and 500000 microseconds. A rate of 0 gives 0 and no
    // division. 1234567891 ticks at a billion a second leave 234567891 over, which is 234567 whole
    // microseconds: the rest is cut off, as rounding would give 1.234568.
    double seconds;
  } cases[] = {{1500, 1000, 1.5}, {7, 0, 0.0}, {1234567891, 1000000000, 1.234567}, {10000000, 10000000, 1.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(seconds(ticks_to_seconds(c.ticks, c.perSecond)), c.seconds) << c.ticks;
  Synth().routine(kEntry, 0x2A, 3, 0x4001, 2).esql(kEntry, 0x2B, 14).write(u"Q:\\d.trc");
  TraceFile f;
  ASSERT_EQ(f.open(u"Q:\\d.trc"), kSuccess);
  const std::vector<Activity> r = all(f);
  ASSERT_EQ(r.size(), 2u);
  // The text form holds the kind, the category, the timer in 16 hexadecimal digits, the group id,
  // the class word in hexadecimal, the routine number and the last word.
  EXPECT_EQ(f.describe(r[0]), u"Routine Entry 000000000000002A 3 4001 2 00001234");
  EXPECT_EQ(f.describe(r[1]), u"ESQL Entry 000000000000002B 14");
  EXPECT_EQ(esql_name(14), u"DB Fetch");
  EXPECT_EQ(esql_name(99), u"DM <unknown>");
}

TEST_F(Tracing, TheReaderReadsRecordsAcrossItsBlocksAndFromTheStartAgainAfterAReset) {
  // The lines fill the reader's first block of 64 KB but 100 bytes, so that
  // the user event's text runs across into the next block.
  Synth synth;
  // A timed line record has 14 bytes and 65436 / 14 is exactly 4674, so precisely 100 bytes of the
  // first 64 KB stay free. The user record needs 18 bytes before its text and 4000 for it, so the
  // block ends inside the text.
  constexpr std::uint32_t kBefore = (65536 - 100) / 14, kAfter = 2000;
  for (std::uint32_t i = 0; i < kBefore; ++i) synth.line(i, i);
  std::u16string text;
  // The letters repeat every 26 units and the high byte is set at every seventh, so a byte lost,
  // doubled or swapped at the block's edge would change the text.
  for (int i = 0; i < 2000; ++i) text += static_cast<char16_t>(u'A' + i % 26 + (i % 7 == 0 ? 0x100 : 0));
  synth.user(kBefore, 77, text);
  for (std::uint32_t i = 0; i < kAfter; ++i) synth.line(kBefore + 1 + i, 100000 + i);
  synth.write(u"Q:\\blocks.trc");
  TraceFile f;
  ASSERT_EQ(f.open(u"Q:\\blocks.trc"), kSuccess);
  // The second pass starts after reset(), when the reader has moved on to a later block. It must
  // find the same records, which shows that the first block is loaded again.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const std::vector<Activity> r = all(f);
    EXPECT_FALSE(f.damaged());
    ASSERT_EQ(r.size(), kBefore + 1 + kAfter);
    EXPECT_EQ(r[kBefore - 1].word, kBefore - 1);
    EXPECT_EQ(r[kBefore].kind, kActUser);
    EXPECT_EQ(r[kBefore].value, 77);
    EXPECT_EQ(r[kBefore].text, text);
    EXPECT_EQ(r.back().word, 100000 + kAfter - 1);
    // The lines after the user event run from timer 4675 to 6674, the sum of the two counts.
    EXPECT_EQ(r.back().timer, kBefore + kAfter);
    ASSERT_EQ(f.reset(), kSuccess);
  }
}

TEST_F(Tracing, AScriptReadsTheTraceRecordByRecordThroughTheTraceFileClass) {
  ASSERT_EQ(open(), kSuccess);
  ASSERT_EQ(enable(kActRoutine), kSuccess);
  ASSERT_EQ(call(FN_BeginTrace, {text(u"span")}), kSuccess);
  ASSERT_EQ(call(FN_TraceUserEvent, {number(5), text(u"hello")}), kSuccess);
  ASSERT_EQ(call(FN_EndTrace, {}), kSuccess);
  ASSERT_EQ(call(FN_CloseTrace, {}), kSuccess);

  OB_OBJECT_LOCAL* made = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, system(), 0x418C, nullptr, &made), 0);
  OB_OBJECT* file = made;
  // The handler answers with a null object both before an open and at the end of the records. The
  // last error is what tells the two apart, so it is asked right after.
  EXPECT_EQ(call_on(file, traceFile_NextActivity, {}).style & 1, 1) << "never opened: a null object";
  EXPECT_EQ(call(traceFile_GetLastError, {}, file), kFileNotOpenError);
  ASSERT_EQ(call(traceFile_Open, {text(kTrace)}, file), kSuccess);
  EXPECT_EQ(call(traceFile_Open, {text(kTrace)}, file), kFileAlreadyOpenError);
  // The begin, the pseudo routine's entry, the user event, the pseudo routine's exit and the end.
  EXPECT_EQ(call_on(file, traceFile_GetNumberOfActivities, {}).value, 5u);
  EXPECT_EQ(text_field(file, 4), kTrace) << "the filename property";
  std::vector<std::u16string> classes;
  std::vector<OB_OBJECT*> nodes;
  // The loop ends at the first null object. The objects it collects belong to the test, and they
  // are destroyed after their fields have been looked at.
  for (;;) {
    const OT_DATA_NODE r = call_on(file, traceFile_NextActivity, {});
    if (r.style & 1) break;
    auto* node = ot_ptr<OB_OBJECT>(&r);
    classes.push_back(ob_get_obinst_class_name(s_, node));
    nodes.push_back(node);
  }
  EXPECT_EQ(call(traceFile_GetLastError, {}, file), kTraceNoMoreNodes);
  // The class of each object follows from the kind of its record; entry and exit share one class,
  // so the list reads the same from both ends.
  ASSERT_EQ(classes, (std::vector<std::u16string>{u"tracebeginend", u"traceroutine", u"traceuser", u"traceroutine",
                                                   u"tracebeginend"}));
  EXPECT_EQ(text_field(nodes[0], 3), u"span");
  EXPECT_EQ(text_field(nodes[1], 5), u"<unknown>") << "the pseudo routine's name";
  EXPECT_EQ(text_field(nodes[1], 4), u"") << "and its class";
  EXPECT_EQ(text_field(nodes[2], 3), u"hello");
  EXPECT_EQ(ob_get_long_field(s_, nodes[2], 4), 5);
  // The kind and the category are values of their enumerations.
  OT_DATA_NODE kind{}, category{};
  ob_get_field(s_, nodes[2], 0, &kind);
  ob_get_field(s_, nodes[2], 1, &category);
  EXPECT_EQ(kind.value, kActUser);
  EXPECT_EQ(kind.type, 0x4181) << "traceactivity";
  EXPECT_EQ(category.value, kAtomic);
  EXPECT_EQ(category.type, 0x4182) << "tracecategory";
  // One comparison for two conditions: the enumeration flag must be set and the null flag clear.
  for (const OT_DATA_NODE& v : {kind, category}) EXPECT_EQ(v.style & (OT_STYLE_ENUM | OT_STYLE_NULL), OT_STYLE_ENUM);
  for (OB_OBJECT* n : nodes) ob_destroy_rtinst(s_, n);
  EXPECT_EQ(call(traceFile_Reset, {}, file), kSuccess);
  const OT_DATA_NODE again = call_on(file, traceFile_NextActivity, {});
  ASSERT_EQ(again.style & 1, 0) << "reset goes back to the first record";
  ob_destroy_rtinst(s_, ot_ptr<OB_OBJECT>(&again));
  EXPECT_EQ(call(traceFile_Close, {}, file), kSuccess);
  EXPECT_EQ(call(traceFile_Close, {}, file), kFileNotOpenError);
  // Opened once more so that the destruction below meets a reader in use and not one already
  // closed.
  ASSERT_EQ(call(traceFile_Open, {text(kTrace)}, file), kSuccess);
  ob_destroy_rtinst(s_, file);  // its destroy event closes the reader
}

TEST_F(Tracing, TheEmbeddedSqlAndTheInterpreterReportThroughTheirDefaultSeams) {
  const kvvm::sql::Seams& sql = kvvm::sql::default_seams();
  EXPECT_EQ(sql.trace_options(s_), 0u) << "no trace";
  ASSERT_EQ(open(kTimerNone), kSuccess);
  ASSERT_EQ(enable(kActEsql), kSuccess);
  ASSERT_EQ(enable(kActLine), kSuccess);
  EXPECT_EQ(sql.trace_options(s_), 0u) << "not begun";
  ASSERT_EQ(call(FN_BeginTrace, {text(u"")}), kSuccess);
  // 0x10 is the bit of kind 4, the statements. It shows only once the span has begun, although the
  // kind was enabled before, so the SQL side can go by this one value.
  EXPECT_NE(sql.trace_options(s_) & 0x10u, 0u);
  // The seams are called directly, with no database or script behind them. That makes the order of
  // the records exactly the order of these calls.
  sql.trace_event(s_, kActEsql, kEntry, 14);
  sql.trace_event(s_, kActEsql, kExit, 14);
  const kvvm::rt::Seams& rt = kvvm::rt::default_seams();
  EXPECT_TRUE(rt.recorder_on(s_));
  EXPECT_TRUE(rt.recorder_wants_lines(s_));
  rt.record_line(s_, 42);
  ASSERT_EQ(call(FN_CloseTrace, {}), kSuccess);
  const std::vector<Activity> r = records();
  // The trace is closed while begun, so the pseudo routine has an entry but no exit.
  ASSERT_EQ(r.size(), 6u) << "begin, the pseudo routine, two statement records, the line, the end";
  EXPECT_EQ(r[2].kind, kActEsql);
  EXPECT_EQ(r[2].word, 14u);
  EXPECT_EQ(r[3].category, kExit);
  EXPECT_EQ(r[4].kind, kActLine);
  EXPECT_EQ(r[4].word, 42u);
}

// ---- The profiling model ----

ProfileRoutine* find(Profiling& p, std::int32_t kind, std::uint16_t number) {
  // The first routine of that kind and number is taken and its class isn't compared. The test's
  // trace therefore has to use different numbers for its routines, even across classes. Null means
  // there is none.
  for (ProfileRoutine* r : p.routines()) {
    if (r->kind == kind && r->number == number) return r;
  }
  return nullptr;
}

// The times are chosen so that each figure can be checked by hand. The three activations of f last
// from 100 to 200, from 120 to 150 and from 130 to 140, that is 100, 30 and 10 ticks.
TEST_F(Tracing, TheModelCountsACallFromTheRootAndARecursionOnce) {
  // The pseudo routine holds f (routine 2), which recurses twice; f's lines
  // 10 and 11 share its self time.
  Synth()
      .routine(kEntry, 0, 0xFFFF, 0xFFFF, 0xFFFF)
      .routine(kEntry, 100, 3, 0x4001, 2)
      .line(100, 10)
      .line(110, 11)
      .routine(kEntry, 120, 3, 0x4001, 2)
      .routine(kEntry, 130, 3, 0x4001, 2)
      .routine(kExit, 140, 3, 0x4001, 2)
      .routine(kExit, 150, 3, 0x4001, 2)
      .routine(kExit, 200, 3, 0x4001, 2)
      .routine(kExit, 300, 0xFFFF, 0xFFFF, 0xFFFF)
      .write(u"Q:\\p.trc");
  Profiling p;
  EXPECT_EQ(p.build(s_), kFileNotSetError);
  ASSERT_EQ(p.set_trace_file_name(u"Q:\\p.trc"), kSuccess);
  ASSERT_EQ(p.build(s_), kSuccess);
  EXPECT_EQ(p.build(s_), kModelExistsError);
  EXPECT_EQ(p.set_trace_file_name(u"Q:\\p.trc"), kModelExistsError);
  ProfileRoutine* f = find(p, kRoutineFunction, 2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->hits, 3);
  EXPECT_EQ(f->total, 100) << "the outer activation only";
  // The self time is summed over the activations, each less what it called: 100 - 30 for the
  // outer, 30 - 10 for the second and 10 for the innermost. That gives 100 again, as f calls
  // nothing but itself.
  EXPECT_EQ(f->self, 100 - 30 + 30 - 10 + 10);
  ProfileRoutine* root = p.system_routine();
  EXPECT_EQ(root->total, 300) << "the model total: the pseudo routine's activation";
  EXPECT_DOUBLE_EQ(root->percentTotal, 100.0);
  // 100 of 300 ticks, kept to three decimals.
  EXPECT_DOUBLE_EQ(f->percentTotal, 33.333);
  ASSERT_EQ(root->lines.size(), 1u);
  ASSERT_EQ(f->incoming.size(), 3u) << "from the root, from f's line 11 and from f's line 0";
  EXPECT_EQ(f->incoming.back()->callingLine, root->lines[0].get()) << "called from the root's line 0 through the pseudo routine";
  EXPECT_EQ(p.routine_name(root), u"<System>");
  ASSERT_EQ(f->lines.size(), 3u) << "line 0 and the two lines";
  EXPECT_EQ(f->lines[1]->number, 10u);
  EXPECT_EQ(f->lines[1]->self, 10);
  EXPECT_EQ(f->lines[2]->total, 90);
  EXPECT_EQ(f->lines[0]->total, 30 + 10) << "the nested activations have no lines";
  EXPECT_EQ(p.destroy(), kSuccess);
  EXPECT_EQ(p.destroy(), kModelNotExistsError);
  EXPECT_EQ(p.build(s_), kFileNotSetError) << "a destroyed model needs its name again";
}

TEST_F(Tracing, AggregateCallListsMergeCallsFromSeveralLines) {
  // g (routine 1) calls h (routine 5) from lines 10 and 20; h has no lines.
  Synth()
      .routine(kEntry, 0, 3, 0x4001, 1)
      .line(0, 10)
      .routine(kEntry, 1, 3, 0x4001, 5)
      .routine(kExit, 4, 3, 0x4001, 5)
      .line(5, 20)
      .routine(kEntry, 6, 3, 0x4001, 5)
      .routine(kExit, 10, 3, 0x4001, 5)
      .esql(kEntry, 11, 16)
      .esql(kExit, 13, 16)
      .routine(kExit, 20, 3, 0x4001, 1)
      .write(u"Q:\\m.trc");
  Profiling p;
  ASSERT_EQ(p.set_trace_file_name(u"Q:\\m.trc"), kSuccess);
  ASSERT_EQ(p.build(s_), kSuccess);
  ProfileRoutine* g = find(p, kRoutineFunction, 1);
  ProfileRoutine* h = find(p, kRoutineFunction, 5);
  ASSERT_TRUE(g && h);
  EXPECT_EQ(p.outgoing_calls(g, false).size(), 3u) << "h twice and the select";
  const std::vector<ProfileCall*>& merged = p.outgoing_calls(g, true);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0]->calledRoutine, h);
  EXPECT_EQ(merged[0]->hits, 2);
  // The two activations of h take 4 - 1 and 10 - 6 ticks, 3 and 4.
  EXPECT_EQ(merged[0]->total, 7);
  EXPECT_EQ(merged[0]->calling_routine(), g);
  EXPECT_EQ(p.incoming_calls(h, true).size(), 1u);
  EXPECT_EQ(p.incoming_calls(h, false).size(), 2u);
  ASSERT_EQ(h->lines.size(), 1u) << "only line 0, which carries all its self time";
  EXPECT_EQ(h->lines[0]->self, h->self);
  ProfileRoutine* select = find(p, kRoutineEsql, 16);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(p.routine_name(select), u"DB Select");
  EXPECT_EQ(p.class_name(p.classes().front()), u"<ESQL>");
  // The select runs from 11 to 13, which is 2 of the 20 ticks of the whole trace.
  EXPECT_DOUBLE_EQ(select->percentTotal, 10.0);
}

// Three activations in a row: one left under a different number, one complete and one without an
// exit. The build reports success for all that, and what is checked is which figures stay out.
TEST_F(Tracing, ABrokenTraceFailsOnlyTheActivationInError) {
  Synth()
      .routine(kEntry, 0, 3, 0x4001, 1)
      .routine(kExit, 5, 3, 0x4001, 9)  // not the routine that was entered
      .routine(kEntry, 10, 3, 0x4001, 2)
      .routine(kExit, 15, 3, 0x4001, 2)
      .routine(kEntry, 20, 3, 0x4001, 3)  // never left
      .write(u"Q:\\b.trc");
  Profiling p;
  ASSERT_EQ(p.set_trace_file_name(u"Q:\\b.trc"), kSuccess);
  ASSERT_EQ(p.build(s_), kSuccess);
  EXPECT_EQ(find(p, kRoutineFunction, 2)->hits, 1);
  EXPECT_EQ(find(p, kRoutineFunction, 1)->hits, 0);
  // Only the complete activation counts, 15 - 10. The two failed ones add neither hits nor time.
  EXPECT_EQ(p.system_routine()->total, 5);

  TraceTree t;
  ASSERT_EQ(t.set_trace_file_name(u"Q:\\b.trc"), kSuccess);
  ASSERT_EQ(t.build(s_), kSuccess);
  ASSERT_EQ(t.entries().size(), 3u) << "the nodes built so far stay";
  // The tree keeps failed nodes, unlike the profile, which doesn't count them. An exit of 0 is
  // their mark.
  EXPECT_EQ(t.entries()[0]->exit, 0u) << "the failed node has no exit timer";
  EXPECT_EQ(t.entries()[1]->exit, 15u);
  EXPECT_EQ(t.entries()[2]->exit, 0u);
}

TEST_F(Tracing, TheTreeNestsWhatHappenedInsideEachActivation) {
  Synth()
      .line(0, 1)
      .routine(kEntry, 1, 0xFFFF, 0xFFFF, 0xFFFF)
      .routine(kEntry, 2, 3, 0x4001, 2)
      .line(3, 7)
      .esql(kEntry, 4, 13)
      .esql(kExit, 6, 13)
      .routine(kExit, 8, 3, 0x4001, 2)
      .routine(kExit, 9, 0xFFFF, 0xFFFF, 0xFFFF)
      .write(u"Q:\\t.trc");
  TraceTree t;
  EXPECT_EQ(t.build(s_), kFileNotSetError);
  ASSERT_EQ(t.set_trace_file_name(u"Q:\\t.trc"), kSuccess);
  ASSERT_EQ(t.build(s_), kSuccess);
  EXPECT_EQ(t.build(s_), kModelExistsError);
  ASSERT_EQ(t.entries().size(), 2u);
  // Nodes at the top need not be routines: what comes before the first entry has no parent.
  EXPECT_EQ(t.entries()[0]->type, kActLine) << "a line outside any routine";
  const TreeNode& root = *t.entries()[1];
  EXPECT_EQ(root.type, kActRoutine);
  EXPECT_EQ(root.groupId, 0xFFFF);
  EXPECT_EQ(t.routine_name(root), u"<unknown>");
  EXPECT_EQ(t.class_name(root), u"");
  EXPECT_EQ(t.library_name(root), u"");
  // The exit record closes its node and makes none of its own, so the pseudo routine has f as its
  // only child.
  ASSERT_EQ(root.children.size(), 1u);
  const TreeNode& f = *root.children[0];
  EXPECT_EQ(f.parent, &root);
  EXPECT_EQ(f.exit, 8u);
  ASSERT_EQ(f.children.size(), 2u);
  const TreeNode& sql = *f.children[1];
  EXPECT_EQ(sql.type, kActEsql);
  EXPECT_EQ(sql.enter, 4u);
  EXPECT_EQ(sql.exit, 6u);
  EXPECT_EQ(t.esql_name(sql), u"DB Execute");
  EXPECT_TRUE(sql.children.empty());
  EXPECT_EQ(t.destroy(), kSuccess);
  EXPECT_EQ(t.destroy(), kModelNotExistsError);
}

// ---- Damaged and deeply nested traces ----

std::string bytes_of(const char16_t* name) { return slurp(name); }

void put_bytes(const char16_t* name, const std::string& bytes) {
  // The stream is a temporary and is closed at the end of the statement, so the bytes are in the
  // file before the next reader opens it. Truncation matters as the same file is written again for
  // each case, often shorter.
  std::ofstream(host(name), std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void put_u32(std::string* bytes, std::size_t at, std::uint32_t v) {
  // Overwrites four bytes in place, low byte first, and never lengthens the string, so the
  // position must leave room for all four.
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(v >> (8 * i));
}

std::uint32_t get_u32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  // Goes from the highest byte down to the lowest. The cast keeps a byte of 0x80 or more from
  // being sign-extended and setting all the bits above it.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// Where a counted text of the file starts (its length field).
std::size_t text_at(const std::string& bytes, std::u16string_view text) {
  // Looks for the UTF-16 bytes of the text, so "note" is searched as 6E 00 6F 00 74 00 65 00. The
  // first match counts, and the length field is the word just before it.
  std::string pattern;
  for (char16_t c : text) pattern += {static_cast<char>(c), static_cast<char>(c >> 8)};
  const std::size_t at = bytes.find(pattern);
  return at == std::string::npos ? at : at - 4;
}

// Runs the work in a thread with a stack of the given size.
void on_small_stack(std::size_t stack, const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer that pthread_create
  // takes. The work comes in through the argument.
  auto run = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  // The join keeps the work and all it captured by reference alive for as long as the thread runs,
  // and makes its results visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Adds a sample with known contents, whose bytes a test can then alter, and the session's debug
// trace as a second witness. The models report success on damaged input, so the debug lines are
// where a failed span can be seen.
class DamagedTraces : public Tracing {
 protected:
  // A value to look for: the damage test searches for its two bytes to find the group id of the
  // first record that has this class.
  static constexpr std::uint16_t kClassWord = 0x5A5A;
  static constexpr const char16_t* kSample = u"Q:\\sample.trc";
  static constexpr const char16_t* kDamaged = u"Q:\\damaged.trc";
  void TearDown() override {
    // The debug trace is ended while the session is still there, before the base classes take it
    // down.
    stop_debug_trace();
    Tracing::TearDown();
  }
  // A trace written here: a traced span with one record of every kind the
  // writer makes, nested inside the span's pseudo routine.
  std::string write_sample() {
    // The fifteen events below, with the span's begin and end, make 17 records. The damage test
    // takes that as the most a reader may return, so an event added here has to be added there
    // too.
    EXPECT_EQ(ob_open_trace(s_, kSample, kTimerClock), kSuccess);
    for (std::int32_t kind : {1, 2, 4, 5, 6, 7, 8, 10}) EXPECT_EQ(ob_enable_event_trace(s_, kind), kSuccess);
    EXPECT_EQ(ob_begin_trace(s_, u"sample"), kSuccess);
    const std::uint32_t w0 = class_word_pair(s_->systemGroupId, kClassWord);
    // The pseudo routine is entered and left by hand here: the direct begin and end functions
    // write just the span's own records. 0xFFFFFFFF is 0xFFFF as group and as class in one word.
    _ob_trace_event(s_, 1, 1, 0xFFFFFFFFu, 0xFFFFu, 0u);
    _ob_trace_event(s_, 1, 1, w0, 2u, 7u);
    _ob_trace_event(s_, 2, 3, 5u);
    _ob_trace_event(s_, 4, 1, 13u);
    _ob_trace_event(s_, 4, 2, 13u);
    // The creation's entry has identity 0, as there is no object yet; its exit and both records of
    // the destruction carry 9.
    _ob_trace_event(s_, 5, 1, w0, 0u);
    _ob_trace_event(s_, 5, 2, w0, 9u);
    _ob_trace_event(s_, 7, 3, 4, u"note");
    _ob_trace_event(s_, 8, 3, 2, u"fault");
    _ob_trace_event(s_, 10, 1);
    _ob_trace_event(s_, 10, 2);
    _ob_trace_event(s_, 6, 1, w0, 9u);
    _ob_trace_event(s_, 6, 2, w0, 9u);
    _ob_trace_event(s_, 1, 2, w0, 2u, 7u);
    _ob_trace_event(s_, 1, 2, 0xFFFFFFFFu, 0xFFFFu, 0u);
    EXPECT_EQ(ob_end_trace(s_), kSuccess);
    EXPECT_EQ(ob_close_trace(s_), kSuccess);
    return bytes_of(kSample);
  }
  // The session's debug trace under the accumulation class, into a file.
  void start_debug_trace() {
    s_->trace = sh_dbg_init(storage_);
    sh_dbg_outfile(s_->trace, u"Q:\\model.dbg");
    sh_dbg_set(s_->trace, 401);
    sh_dbg_on(s_->trace);
  }
  void stop_debug_trace() {
    // May be called with nothing started. The teardown does so for a test that never turned the
    // debug trace on, and the null set below keeps a second call from ending it twice.
    if (!s_ || !s_->trace) return;
    sh_dbg_off(s_->trace);
    sh_dbg_term(s_->trace);
    s_->trace = nullptr;
  }
  // Its lines so far, without the class and the indent before each (the file is UTF-16).
  std::vector<std::string> debug_lines() {
    std::string text;
    // Dropping the zero bytes turns UTF-16 text of plain ASCII into ordinary characters, which is
    // enough for the messages looked for here.
    for (char c : bytes_of(u"Q:\\model.dbg"))
      if (c && c != '\r') text += c;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      const std::size_t at = l.find("(401)");
      // Five is the length of "(401)". What follows the blanks behind it is the message itself; a
      // line without the mark is kept whole.
      if (at != std::string::npos) l = l.substr(l.find_first_not_of(' ', at + 5));
      lines.push_back(l);
    }
    return lines;
  }
};

// Builds a list of altered copies of one good file and takes every reader through each: the plain
// reader, the dump, the profile and the tree. A case holds the altered bytes and whether the
// reader can notice the change.
TEST_F(DamagedTraces, EveryReaderOfADamagedFileStopsCleanly) {
  const std::string sample = write_sample();
  // Where the records end and the group table begins. The numbers used as positions here are byte
  // offsets of fields in the header.
  const std::uint32_t groups = get_u32(sample, 196);
  const std::size_t size = sample.size();
  struct Case {
    std::string what;
    std::string bytes;
    bool noticed;  // whether the damage shows in the file at all
  };
  std::vector<Case> cases;
  // Cuts the file at every length from 0 to one byte short of the whole, so that each field,
  // record and table entry is broken off at each of its bytes.
  for (std::size_t n = 0; n < size; ++n) cases.push_back({"cut at " + std::to_string(n), sample.substr(0, n), true});
  auto field = [&](const char* name, std::size_t at, std::uint32_t v, bool noticed) {
    std::string b = sample;
    put_u32(&b, at, v);
    cases.push_back({std::string(name) + " = " + std::to_string(v), b, noticed});
  };
  struct Field {
    const char* name;
    std::size_t at;
  };
  for (const Field f : {Field{"group table offset", 196}, Field{"library table offset", 200},
                        Field{"library count", 204}, Field{"group count", 208}}) {
    const std::uint32_t v = get_u32(sample, f.at);
    // One more and one less are the slips closest to the true value; 0 and the largest number are
    // the ends of the range.
    for (const std::uint32_t to : {v + 1, v - 1, 0u, 0xFFFFFFFFu}) field(f.name, f.at, to, true);
  }
  // What the tables cannot show: a reader goes by the records themselves.
  const std::uint32_t activities = get_u32(sample, 236), slots = get_u32(sample, 212);
  for (const std::uint32_t to : {activities + 1, activities - 1, 0u, 0xFFFFFFFFu})
    field("activity count", 236, to, false);
  for (const std::uint32_t to : {slots + 1, 0xFFFFFFFFu}) field("group slots", 212, to, false);
  // With no slots there is no valid group id, so the records that name a group are out of range.
  // More slots than the true number contradict nothing, which is why the two cases above go
  // unnoticed.
  field("group slots", 212, 0, true);
  field("group table offset", 196, 100, true);
  field("group table offset", 196, static_cast<std::uint32_t>(size + 10), true);
  // The library table would begin inside the records, before the group table that it has to
  // follow.
  field("library table offset", 200, groups - 4, true);
  // One text from a user event, one from the span's label and one from the group table, so the
  // length check is tried in the records and in a table.
  for (const std::u16string_view text : {u"note", u"sample", u"_typedef.grp"}) {
    const std::size_t at = text_at(sample, text);
    ASSERT_NE(at, std::string::npos);
    field(("length of " + to_multibyte(text)).c_str(), at, 0x7FFFFFFF, true);
  }
  const std::string pair{static_cast<char>(kClassWord), static_cast<char>(kClassWord >> 8)};
  // The search starts behind the header. The group id is the low half of the word whose high half
  // is the class, so it lies two bytes before the match.
  const std::size_t routineGroup = sample.find(pair, kHeaderSize) - 2;
  // The first id past the slots, and the one just below 0xFFFF. The latter belongs to the pseudo
  // routine and is allowed though it lies beyond the slots.
  for (const std::uint32_t id : {slots, 0xFFFEu}) {
    std::string b = sample;
    b[routineGroup] = static_cast<char>(id);
    b[routineGroup + 1] = static_cast<char>(id >> 8);
    cases.push_back({"group id " + std::to_string(id), b, true});
  }
  {
    // The span's closing record made a routine record, whose payload runs
    // into the group table.
    std::string b = sample;
    // The last record is the span's end, with no payload: kind, category and timer are ten bytes,
    // so its kind is ten bytes before the group table. As a routine record it would need twelve
    // more.
    ASSERT_EQ(b[groups - 10], static_cast<char>(kActBegin));
    b[groups - 10] = static_cast<char>(kActRoutine);
    // The script part at the end of the test takes this case as cases.back(), so it must stay the
    // last one added.
    cases.push_back({"a record crossing the group table", b, true});
  }

  start_debug_trace();
  const std::set<std::string> accounted = {"Fell off end of trace file", "Consistency error in trace file"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_bytes(kDamaged, c.bytes);
    TraceFile f;
    const std::int32_t opened = f.open(kDamaged);
    if (opened == kSuccess) {
      // An open that succeeds says nothing about the records, so they are read to the end. A
      // reader that ran on into the tables would find more than the sample's 17.
      std::size_t read = 0;
      while (f.read_activity()) ++read;
      EXPECT_LE(read, 17u);
      if (c.noticed) { EXPECT_TRUE(f.damaged()) << "the reader ends as on a damaged file"; }
      f.close();
    } else {
      EXPECT_EQ(opened, kFileInvalidFormatError);
    }
    const std::int32_t dumped = ob_dump_trace(s_, kDamaged, u"Q:\\damaged.txt");
    EXPECT_TRUE(dumped == kSuccess || dumped == kFileReadError) << dumped;

    Profiling p;
    std::int32_t named = p.set_trace_file_name(kDamaged);
    // Naming the file already checks it, so both models must give the reader's own answer, for a
    // good file as for a refused one.
    EXPECT_EQ(named, opened);
    if (named == kSuccess) {
      // A damaged record fails the span it is in and not the build, which is why success is
      // expected for every file that could be named.
      EXPECT_EQ(p.build(s_), kSuccess);
      EXPECT_EQ(p.destroy(), kSuccess);
    }
    TraceTree t;
    named = t.set_trace_file_name(kDamaged);
    EXPECT_EQ(named, opened);
    if (named == kSuccess) {
      EXPECT_EQ(t.build(s_), kSuccess);
      EXPECT_EQ(t.destroy(), kSuccess);
    }
  }
  const std::vector<std::string> lines = debug_lines();
  // Just these two messages may appear in the debug trace, whatever the damage was.
  for (const std::string& l : lines) EXPECT_EQ(accounted.count(l), 1u) << l;
  EXPECT_FALSE(lines.empty()) << "the damaged spans were reported";

  // The script's reader ends with 11 where the records are damaged, with 10 where they just end.
  OB_OBJECT_LOCAL* file = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, system(), 0x418C, nullptr, &file), 0);
  for (const bool damaged : {false, true}) {
    put_bytes(kDamaged, damaged ? cases.back().bytes : sample);
    ASSERT_EQ(call(traceFile_Open, {text(kDamaged)}, file), kSuccess);
    // More rounds than the sample has records, so the loop ends even if the reader never gave a
    // null object.
    for (int guard = 0; guard < 20; ++guard) {
      const OT_DATA_NODE n = call_on(file, traceFile_NextActivity, {});
      if (n.style & 1) break;
      ob_destroy_rtinst(s_, ot_ptr<OB_OBJECT>(&n));
    }
    EXPECT_EQ(call(traceFile_GetLastError, {}, file), damaged ? kFileInvalidFormatError : kTraceNoMoreNodes);
    EXPECT_EQ(call(traceFile_Close, {}, file), kSuccess);
  }
  ob_destroy_rtinst(s_, file);
}

// Routines 1 to 5 entered in turn, level after level, each level one tick
// or more after the last, then left again: a recursion as deep as asked, with
// another top-level call after it.
void write_nested(const char16_t* name, std::uint32_t levels) {
  Synth t;
  // The time goes on by 1, 2 or 3 ticks per level on the way in and by 1 to 4 on the way out. No
  // two records share a time, and the activations of one routine last differently long, so minimum
  // and maximum differ.
  std::uint64_t at = 0;
  for (std::uint32_t l = 0; l < levels; ++l) {
    t.routine(kEntry, at, 3, 0x4001, static_cast<std::uint16_t>(1 + l % 5));
    at += 1 + l % 3;
  }
  // Leaves the levels from the innermost out, each under the number it was entered with. The test
  // and the decrement are one step, because an unsigned counter is never below zero.
  for (std::uint32_t l = levels; l-- > 0;) {
    at += 1 + (l * 7) % 4;
    t.routine(kExit, at, 3, 0x4001, static_cast<std::uint16_t>(1 + l % 5));
  }
  // Routine 9 occurs nowhere in the nesting, so one hit for it shows that the build went on after
  // the deep part.
  t.routine(kEntry, at + 1, 3, 0x4001, 9).routine(kExit, at + 5, 3, 0x4001, 9);
  t.write(name);
}

TEST_F(DamagedTraces, DeepTracesBuildOnAnyStackAndTooDeepOnesFailOnlyTheirActivation) {
  struct Case {
    std::uint32_t levels;
    bool whole;  // the nesting is within the bound
  };
  // 10000 levels are still taken whole, and 9999 is the neighbour below. A million is far beyond
  // the bound and must end in a report, not in a crash.
  const Case cases[] = {{9999, true}, {10000, true}, {1000000, false}};
  // Three files of up to a million levels, each built twice on two stacks.
  watchdog_.allow(std::chrono::minutes(3));
  start_debug_trace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    const char16_t* name = u"Q:\\deep.trc";
    write_nested(name, c.levels);
    for (const bool small : {false, true}) {
      std::int32_t built[2] = {0, 0};
      std::int32_t after = 0, deepest = 0;
      std::size_t topLevel = 0;
      // Everything the lambda finds goes into the variables outside, so that the checks run on the
      // test's own thread whichever stack the build had.
      auto build = [&] {
        Profiling p;
        if (p.set_trace_file_name(name) != kSuccess) return;
        built[0] = p.build(s_);
        for (ProfileRoutine* r : p.routines()) {
          if (r->kind == kRoutineFunction && r->number == 9) after = r->hits;
          if (r->kind == kRoutineFunction && r->number == 1) deepest = r->hits;
        }
        TraceTree t;
        if (t.set_trace_file_name(name) != kSuccess) return;
        built[1] = t.build(s_);
        topLevel = t.entries().size();
      };
      // The debug file grows through the whole test. Counting its lines before the build lets the
      // check look at the new ones alone.
      const std::size_t before = debug_lines().size();
      if (small) {
        // 256 KB over 10000 levels is about 26 bytes a level, too little for a stack frame each. A
        // build or a destruction that called itself once per level would run out here. The models
        // are destroyed inside the lambda, so that part runs on the small stack too.
        on_small_stack(256 * 1024, build);
      } else {
        build();
      }
      EXPECT_EQ(built[0], kSuccess);
      EXPECT_EQ(built[1], kSuccess);
      EXPECT_EQ(after, 1) << "the build goes on after the deep activity";
      const std::vector<std::string> lines = debug_lines();
      const std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
      if (c.whole) {
        EXPECT_TRUE(fresh.empty()) << fresh.front();
        // Routine 1 is entered at levels 0, 5, 10 and so on, a fifth of them rounded up: (9999 +
        // 4) / 5 is 2000, and so is (10000 + 4) / 5.
        EXPECT_EQ(deepest, static_cast<std::int32_t>((c.levels + 4) / 5));
        EXPECT_EQ(topLevel, 2u);
      } else {
        ASSERT_FALSE(fresh.empty());
        EXPECT_EQ(fresh.front(), "Consistency error in trace file");
        EXPECT_GT(topLevel, 2u) << "each failed chain stays as far as it was built";
      }
    }
  }
}

TEST_F(DamagedTraces, TheFiguresOfADeepRecursionAreAnIndependentReadersFigures) {
  const char16_t* name = u"Q:\\deep.trc";
  write_nested(name, 9999);
  const std::string figures = host(u"Q:\\figures.txt");
  // The macro gives the script's path from the build. Its output goes through the shell into a
  // file, which is why both names are in host form.
  const std::string command = std::string("/usr/bin/python3 ") + KV_TRACE_FIGURES + " " + host(name) + " > " + figures;
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3 is installed by the set-up script";
  std::map<std::uint16_t, std::string> expected;
  {
    std::ifstream in(figures);
    for (std::string l; std::getline(in, l);) {
      std::istringstream fields(l);
      unsigned group = 0, cls = 0, number = 0;
      fields >> group >> cls >> number;
      std::string rest;
      // The rest of the line keeps the blank that stands before it, so the format below begins
      // with a blank too.
      std::getline(fields, rest);
      expected[static_cast<std::uint16_t>(number)] = rest;
    }
  }
  // Routines 1 to 5 of the nesting and routine 9 behind it.
  ASSERT_EQ(expected.size(), 6u);
  Profiling p;
  ASSERT_EQ(p.set_trace_file_name(name), kSuccess);
  ASSERT_EQ(p.build(s_), kSuccess);
  std::size_t compared = 0;
  for (ProfileRoutine* r : p.routines()) {
    if (r->kind != kRoutineFunction) continue;
    char line[256];
    auto sec = [&](std::int64_t ticks) { return seconds(p.seconds(ticks)); };
    // The field order and the three decimals have to match the script's output exactly, because
    // the lines are compared as text: hits, self, total and then the smallest and largest of each.
    std::snprintf(line, sizeof line, " %d %.3f %.3f %.3f %.3f %.3f %.3f", r->hits, sec(r->self), sec(r->total),
                  sec(r->minSelf), sec(r->maxSelf), sec(r->minTotal), sec(r->maxTotal));
    EXPECT_EQ(line, expected[r->number]) << "routine " << r->number;
    ++compared;
  }
  // Without this a routine that the model lacks would go unnoticed, since the loop looks only at
  // those it has.
  EXPECT_EQ(compared, expected.size());
}

// ---- The script classes of the models ----

class ModelScripts : public Tracing {
 protected:
  void TearDown() override {
    // The script objects go before the session does. This includes model objects that still hold a
    // built model, which ends with them.
    for (OB_OBJECT* o : made_) ob_destroy_rtinst(s_, o);
    Tracing::TearDown();
  }
  OB_OBJECT* make(std::uint16_t word) {
    OB_OBJECT_LOCAL* made = nullptr;
    EXPECT_EQ(OB_OBJECT_LOCAL::create(s_, system(), word, nullptr, &made), 0);
    // Noted here for the teardown, so a test must not destroy such an object itself.
    made_.push_back(made);
    return made;
  }
  // The objects a list method stores into the variable it is given.
  std::vector<OB_OBJECT*> list(OB_OBJECT* on, Handler h, std::vector<OT_DATA_NODE> more = {},
                               std::int32_t expected = kSuccess) {
    // The list methods take the variable to fill as their first argument. It starts as a null node
    // passed by reference, and further arguments come after it.
    std::vector<OT_DATA_NODE> args = {{0, 0x2D01, 0}};
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_EQ(call(h, args, on), expected);
    std::vector<OB_OBJECT*> out;
    // call_on() kept the nodes in args_, so the array the handler stored is found there and not in
    // the local vector. A variable still null after the call gives an empty list.
    const OT_DATA_NODE a = args_[0];
    if ((a.style & 1) || !a.value) return out;
    for (std::uint32_t i = 0; i < kvvm::ot::seams().array_count(s_, ot_ptr<void>(&a)); ++i)
      out.push_back(ot_ptr<OB_OBJECT>(kvvm::ot::seams().array_item(s_, ot_ptr<void>(&a), i, false)));
    return out;
  }
  OB_OBJECT* object(OB_OBJECT* on, Handler h) {
    const OT_DATA_NODE r = call_on(on, h, {});
    return (r.style & 1) ? nullptr : ot_ptr<OB_OBJECT>(&r);
  }
  std::u16string str(OB_OBJECT* on, Handler h) {
    const OT_DATA_NODE r = call_on(on, h, {});
    return (r.style & 1) ? u"<null>" : std::u16string(ot_ptr<char16_t>(&r));
  }
  std::int64_t num(OB_OBJECT* on, Handler h) {
    const OT_DATA_NODE r = call_on(on, h, {});
    // -999 stands for null and is no value these tests expect otherwise. The cast takes the low 32
    // bits as a signed long.
    return (r.style & 1) ? -999 : static_cast<std::int32_t>(static_cast<std::uint32_t>(r.value));
  }
  double secs(OB_OBJECT* on, Handler h) {
    const OT_DATA_NODE r = call_on(on, h, {});
    // No time is negative, so -1 can stand for null.
    return (r.style & 1) ? -1 : seconds(*ot_ptr<SHDEC>(&r));
  }
  std::vector<OB_OBJECT*> made_;
};

TEST_F(ModelScripts, AScriptBuildsTheProfileAndWalksItsRoutinesLinesAndCalls) {
  // g (routine 1) calls h (routine 5) from lines 10 and 20.
  Synth()
      .routine(kEntry, 0, 3, 0x4001, 1)
      .line(0, 10)
      .routine(kEntry, 1, 3, 0x4001, 5)
      .routine(kExit, 4, 3, 0x4001, 5)
      .line(5, 20)
      .routine(kEntry, 6, 3, 0x4001, 5)
      .routine(kExit, 10, 3, 0x4001, 5)
      .routine(kExit, 20, 3, 0x4001, 1)
      .write(u"Q:\\m.trc");
  OB_OBJECT* prof = make(0x418D);
  EXPECT_EQ(call(prof_BuildModel, {}, prof), kFileNotSetError);
  EXPECT_EQ(call(prof_SetTraceFileName, {text(u"Q:\\none.trc")}, prof), kFileOpenError);
  ASSERT_EQ(call(prof_SetTraceFileName, {text(u"Q:\\m.trc")}, prof), kSuccess);
  list(prof, prof_RoutineList, {}, kModelNotExistsError);
  ASSERT_EQ(call(prof_BuildModel, {}, prof), kSuccess);
  EXPECT_EQ(call(prof_BuildModel, {}, prof), kModelExistsError);
  EXPECT_EQ(call(prof_SetTraceFileName, {text(u"Q:\\m.trc")}, prof), kModelExistsError);
  // All records count, entries, exits and lines alike: the file above has eight.
  EXPECT_EQ(num(prof, prof_GetNumberOfActivities), 8);

  const std::vector<OB_OBJECT*> routines = list(prof, prof_RoutineList);
  ASSERT_GE(routines.size(), 3u);
  OB_OBJECT* g = nullptr;
  OB_OBJECT* h = nullptr;
  for (OB_OBJECT* r : routines) {
    // The two are told apart by their hits, 1 for g and 2 for h. The kind is compared too, because
    // the list holds other routines with one hit or none.
    if (num(r, profRoutine_GetHitCount) == 1 && num(r, profRoutine_GetKind) == kRoutineFunction) g = r;
    if (num(r, profRoutine_GetHitCount) == 2) h = r;
  }
  ASSERT_TRUE(g && h);
  // The list is asked for again and must give the same object for the same routine, so a script
  // may compare routines by reference.
  EXPECT_EQ(list(prof, prof_RoutineList)[0], routines[0]) << "one script object per routine";
  // 20 ticks at 1000 a second.
  EXPECT_DOUBLE_EQ(secs(g, profRoutine_GetAbsoluteTotalTime), 0.02);
  std::vector<std::int64_t> lines;
  for (OB_OBJECT* l : list(g, profRoutine_LineList)) lines.push_back(num(l, profLine_GetLineNumber));
  EXPECT_EQ(lines, (std::vector<std::int64_t>{0, 10, 20}));
  EXPECT_EQ(object(list(g, profRoutine_LineList)[1], profLine_GetRoutine), g);
  const OT_DATA_NODE no{0, 0x0500, OT_BOOLEAN}, yes{1, 0x0500, OT_BOOLEAN};
  const std::vector<OB_OBJECT*> apart = list(g, profRoutine_OutgoingCallList, {no});
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(num(object(apart[0], profCall_GetCallingLine), profLine_GetLineNumber), 10);
  const std::vector<OB_OBJECT*> merged = list(g, profRoutine_OutgoingCallList, {yes});
  ASSERT_EQ(merged.size(), 1u) << "the calls from both lines as one";
  EXPECT_EQ(num(merged[0], profCall_GetHitCount), 2);
  EXPECT_EQ(object(merged[0], profCall_GetCallingLine), nullptr) << "a merged copy has no line";
  EXPECT_EQ(object(merged[0], profCall_GetCalledRoutine), h);
  const std::vector<OB_OBJECT*> root = [&] {
    const std::vector<OT_DATA_NODE> args = {{0, 0x0D01, 0x418F}};
    // The routine comes back through the argument, so it has to be read from args_ before the next
    // call replaces it.
    EXPECT_EQ(call(prof_SystemRoutine, args, prof), kSuccess);
    return std::vector<OB_OBJECT*>{ot_ptr<OB_OBJECT>(&args_[0])};
  }();
  EXPECT_EQ(str(root[0], profRoutine_GetName), u"<System>");
  EXPECT_EQ(object(root[0], profRoutine_GetClass), nullptr);
  EXPECT_EQ(str(object(g, profRoutine_GetClass), profClass_GetName), u"") << "no libraries to name it from";

  // Destroying the model leaves its objects' script objects without a native object.
  ASSERT_EQ(call(prof_DestroyModel, {}, prof), kSuccess);
  // The script object outlives the native one: its methods answer null from then on, which num()
  // turns into -999.
  EXPECT_EQ(num(g, profRoutine_GetHitCount), -999);
  EXPECT_EQ(str(g, profRoutine_GetName), u"<null>");
  EXPECT_EQ(call(prof_DestroyModel, {}, prof), kModelNotExistsError);
  EXPECT_EQ(call(prof_BuildModel, {}, prof), kFileNotSetError) << "destroying unbinds the model";
  // Deleting succeeds even though the model has been destroyed already, and the object can be
  // given a file and built again.
  EXPECT_EQ(call(prof_DeleteModel, {}, prof), kSuccess);
  ASSERT_EQ(call(prof_SetTraceFileName, {text(u"Q:\\m.trc")}, prof), kSuccess);
  ASSERT_EQ(call(prof_BuildModel, {}, prof), kSuccess);
  list(prof, prof_ClassList);  // a built model whose script object goes ends with it
}

TEST_F(ModelScripts, ABuildsProgressEventMustTakeTwoLongsAndAnswerWhetherToGoOn) {
  Synth()
      .routine(kEntry, 0, 3, 0x4001, 1)
      .routine(kExit, 4, 3, 0x4001, 1)
      .write(u"Q:\\n.trc");
  kvbuild::Group g;
  g.name = u"n_watch";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"n_watch", u"nonvisualobject");
  auto event = [](const char16_t* name, const char16_t* result, const char* code) {
    kvbuild::Routine r;
    r.name = name;
    r.event = true;
    r.return_type = result;
    // Both events take the same two longs, so the result type is the one difference between the
    // accepted event and the refused one.
    for (const char16_t* a : {u"done", u"total"}) {
      kvbuild::Arg arg;
      arg.name = a;
      arg.type = u"long";
      r.args.push_back(arg);
    }
    r.assembly = code;
    return r;
  };
  // ue_stop answers false, which ends the build. ue_count has the right arguments but returns a
  // long, so it is refused before the build starts.
  c.routines.push_back(event(u"ue_stop", u"boolean", "SM_PUSH_CONST_BOOL 0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  c.routines.push_back(event(u"ue_count", u"long", "SM_PUSH_CONST_INT 0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  std::string error;
  auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
  ASSERT_TRUE(built) << error;
  {
    // The writer lives in a block of its own so that the library is finished before the loader
    // opens it.
    auto w = kvbuild::LibraryWriter::open(kLib, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_EQ(w->write_group(*built), 0);
  }
  const char16_t* libs[] = {kLib};
  ob_set_liblist(s_, libs, 1, 0);
  OB_GROUP_DATA* data = ob_loader_load_group(
      s_, kLib, kvbuild::compiled_entry_name(u"n_watch", kvbuild::kObjUserObject).c_str(), OB_LOCK_UNLOCKED, 0);
  ASSERT_NE(data, nullptr);
  OB_OBJECT_LOCAL* watcher = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, data, word(data, u"n_watch"), nullptr, &watcher), 0);
  const OT_DATA_NODE who{ot_word(static_cast<OB_OBJECT*>(watcher)), 0x0D00, word(data, u"n_watch")};
  const OT_DATA_NODE nobody{0, 0x0D01, 0x4077};

  OB_OBJECT* prof = make(0x418D);
  ASSERT_EQ(call(prof_SetTraceFileName, {text(u"Q:\\n.trc")}, prof), kSuccess);
  // A missing object and a missing event give the same error. These refusals build nothing, so the
  // good call below still finds the model unbuilt.
  EXPECT_EQ(call(prof_BuildModel, {nobody, text(u"ue_stop"), number(0)}, prof), kEventNotExistError);
  EXPECT_EQ(call(prof_BuildModel, {who, text(u"ue_none"), number(0)}, prof), kEventNotExistError);
  EXPECT_EQ(call(prof_BuildModel, {who, text(u"ue_count"), number(0)}, prof), kEventWrongPrototypeError);
  // 150 is taken as 101: the event is never triggered and every activity counts.
  ASSERT_EQ(call(prof_BuildModel, {who, text(u"ue_stop"), number(150)}, prof), kSuccess);
  // Only functions are counted, so that the hits of the root don't blur the difference between a
  // build that ran through and one that was stopped.
  std::int64_t hits = 0;
  for (OB_OBJECT* r : list(prof, prof_RoutineList))
    if (num(r, profRoutine_GetKind) == kRoutineFunction) hits += num(r, profRoutine_GetHitCount);
  EXPECT_EQ(hits, 1);
  ASSERT_EQ(call(prof_DestroyModel, {}, prof), kSuccess);
  // Triggered at every activity, the event says stop: nothing is counted.
  ASSERT_EQ(call(prof_SetTraceFileName, {text(u"Q:\\n.trc")}, prof), kSuccess);
  ASSERT_EQ(call(prof_BuildModel, {who, text(u"ue_stop"), number(0)}, prof), kSuccess);
  hits = 0;
  for (OB_OBJECT* r : list(prof, prof_RoutineList))
    if (num(r, profRoutine_GetKind) == kRoutineFunction) hits += num(r, profRoutine_GetHitCount);
  EXPECT_EQ(hits, 0);
  ob_destroy_rtinst(s_, watcher);
}

TEST_F(ModelScripts, AScriptWalksTheTraceTreeNodeByNode) {
  Synth()
      .line(0, 1)
      .routine(kEntry, 1, 0xFFFF, 0xFFFF, 0xFFFF)
      .routine(kEntry, 2, 3, 0x4001, 2)
      .line(3, 7)
      .esql(kEntry, 4, 13)
      .esql(kExit, 6, 13)
      .routine(kExit, 8, 3, 0x4001, 2)
      .routine(kExit, 9, 0xFFFF, 0xFFFF, 0xFFFF)
      .write(u"Q:\\t.trc");
  OB_OBJECT* tree = make(0x4193);
  EXPECT_EQ(call(trTree_BuildModel, {}, tree), kFileNotSetError);
  ASSERT_EQ(call(trTree_SetTraceFileName, {text(u"Q:\\t.trc")}, tree), kSuccess);
  list(tree, treeComposite_EntryList, {}, kModelNotExistsError);
  ASSERT_EQ(call(trTree_BuildModel, {}, tree), kSuccess);
  const std::vector<OB_OBJECT*> top = list(tree, treeComposite_EntryList);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(ob_get_obinst_class_name(s_, top[0]), std::u16string(u"tracetreeline"));
  EXPECT_EQ(num(top[0], treeLine_GetLineNumber), 1);
  EXPECT_EQ(object(top[0], treeNode_GetParentNode), nullptr) << "a top-level node";
  EXPECT_EQ(str(top[1], treeRoutine_GetName), u"<unknown>") << "the pseudo routine";
  const std::vector<OB_OBJECT*> inside = list(top[1], treeComposite_EntryList);
  ASSERT_EQ(inside.size(), 1u);
  // Going down through the list and up through the parent must lead to the same script object, not
  // to a second one for the same node.
  EXPECT_EQ(object(inside[0], treeNode_GetParentNode), top[1]);
  const std::vector<OB_OBJECT*> leaves = list(inside[0], treeComposite_EntryList);
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(num(leaves[1], treeNode_GetActivityType), kActEsql);
  EXPECT_EQ(str(leaves[1], treeESQL_GetName), u"DB Execute");
  // The enter and exit ticks, 4 and 6, at the file's 1000 a second.
  EXPECT_DOUBLE_EQ(secs(leaves[1], treeESQL_GetEnterTimerValue), 0.004);
  EXPECT_DOUBLE_EQ(secs(leaves[1], treeESQL_GetExitTimerValue), 0.006);
  ASSERT_EQ(call(trTree_DestroyModel, {}, tree), kSuccess);
  EXPECT_EQ(num(leaves[1], treeNode_GetActivityType), -999) << "the node went with its tree";
  EXPECT_EQ(call(trTree_DestroyModel, {}, tree), kModelNotExistsError);
}

// ---- A script run ----

kvbuild::Routine routine(const char16_t* name, const char* code) {
  // No arguments and an integer result, which is why the models name these routines in the form
  // "inner() integer".
  kvbuild::Routine r;
  r.name = name;
  r.return_type = u"integer";
  r.assembly = code;
  return r;
}

TEST_F(Tracing, AScriptRunWritesItsCallsAndLinesAndTheModelReadsThem) {
  kvbuild::Group g;
  g.name = u"n_calc";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"n_calc", u"nonvisualobject");
  // The .line marks set the line numbers that the interpreter reports. They are chosen so that no
  // line of inner is also one of outer.
  c.routines.push_back(routine(u"inner", ".line 3\nSM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  c.routines.push_back(routine(u"outer",
                               ".line 7\nSM_PUSH_THIS\nSM_DOTFUNCCALL gcall:\"n_calc.inner\" 0 0\nSM_POP_N_TIMES 1\nSM_POP\n"
                               ".line 8\nSM_PUSH_THIS\nSM_DOTFUNCCALL gcall:\"n_calc.inner\" 0 0\nSM_POP_N_TIMES 1\nSM_POP\n"
                               ".line 9\nSM_PUSH_CONST_INT 2\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  std::string error;
  auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
  ASSERT_TRUE(built) << error;
  {
    auto w = kvbuild::LibraryWriter::open(kLib, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_EQ(w->write_group(*built), 0);
  }
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  OB_GROUP_DATA* data = ob_loader_load_group(
      s_, kLib, kvbuild::compiled_entry_name(u"n_calc", kvbuild::kObjUserObject).c_str(), OB_LOCK_UNLOCKED, 0);
  ASSERT_NE(data, nullptr);
  std::uint16_t outer = 0xFFFF, inner = 0xFFFF;
  for (const kvbuild::ClassLayout& l : built->classes) {
    // The ids follow the order in which the routines were added: inner first, outer second. They
    // are the routine numbers the trace records.
    if (l.name == u"n_calc") inner = l.vtable_ids.at(0), outer = l.vtable_ids.at(1);
  }
  OB_OBJECT_LOCAL* object = nullptr;

  ASSERT_EQ(open(), kSuccess);
  // Turning on lines brings the routine records along, so the calls are traced without a separate
  // call.
  ASSERT_EQ(enable(kActLine), kSuccess);
  ASSERT_EQ(enable(kActObjectCreate), kSuccess);
  // The span has to begin before the object is created, or its creation wouldn't be in the file to
  // compare the calls with.
  ASSERT_EQ(call(FN_BeginTrace, {text(u"run")}), kSuccess);
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, data, word(data, u"n_calc"), nullptr, &object), 0);
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, data, word(data, u"n_calc"));
  ASSERT_NE(cls, nullptr);
  OT_DATA_NODE result{};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, object, outer, 0, nullptr, &result), 0)
      << testing::PrintToString(tdtest::errors());
  EXPECT_EQ(static_cast<std::int16_t>(result.value), 2);
  EXPECT_EQ(kvvm::sql::default_seams().trace_options(s_) & 0x10u, 0u) << "the SQL bit was not enabled";
  ASSERT_EQ(call(FN_EndTrace, {}), kSuccess);
  ASSERT_EQ(call(FN_CloseTrace, {}), kSuccess);
  // Destroyed after the close, so the destruction can't appear in the trace.
  ob_destroy_rtinst(s_, object);

  std::uint32_t madeAs = 0;
  std::set<std::uint32_t> calledOn;
  for (const Activity& a : records()) {
    if (a.kind == kActObjectCreate && a.category == kExit) madeAs = a.identity;
    // The pseudo routine isn't called on an object, so its records are left out of the set of
    // identities.
    if (a.kind == kActRoutine && a.groupId != kPseudoGroup) calledOn.insert(a.identity);
  }
  EXPECT_NE(madeAs, 0u);
  // Both routines run on the one object, so the set must shrink to the single identity given at
  // its creation.
  EXPECT_EQ(calledOn, std::set<std::uint32_t>{madeAs}) << "the calls carry the identity of the creation";

  Profiling p;
  ASSERT_EQ(p.set_trace_file_name(kTrace), kSuccess);
  ASSERT_EQ(p.build(s_), kSuccess);
  ProfileRoutine* o = find(p, kRoutineFunction, outer);
  ProfileRoutine* i = find(p, kRoutineFunction, inner);
  ASSERT_TRUE(o && i);
  EXPECT_EQ(o->hits, 1);
  EXPECT_EQ(i->hits, 2);
  ASSERT_EQ(p.outgoing_calls(o, false).size(), 2u) << "one call from each of lines 7 and 8";
  EXPECT_EQ(p.outgoing_calls(o, false)[0]->callingLine->number, 7u);
  EXPECT_EQ(p.outgoing_calls(o, false)[1]->callingLine->number, 8u);
  EXPECT_EQ(p.outgoing_calls(o, true).size(), 1u);
  // A creation is kept as a routine of its own kind, with number 0.
  EXPECT_NE(find(p, kRoutineObjectCreation, 0), nullptr) << "the creation of the object";
  // Names come from the groups loaded again in the map's own session.
  EXPECT_EQ(p.routine_name(i), u"inner() integer");
  EXPECT_FALSE(p.is_event(i));
  EXPECT_EQ(p.class_name(i->cls), u"n_calc");
  EXPECT_EQ(p.library_name(i->cls), kLib);

  TraceTree t;
  ASSERT_EQ(t.set_trace_file_name(kTrace), kSuccess);
  ASSERT_EQ(t.build(s_), kSuccess);
  ASSERT_EQ(t.entries().size(), 1u) << "the pseudo routine holds the run";
  ASSERT_EQ(t.entries()[0]->children.size(), 2u) << "the creation and the call of outer";
  const TreeNode& call = *t.entries()[0]->children[1];
  EXPECT_EQ(t.routine_name(call), u"outer() integer");
  EXPECT_EQ(t.class_name(call), u"n_calc");
  // Lines 7 and 8 come again on the return from inner, whose line 3 was the last one recorded.
  std::vector<std::uint32_t> lines;
  // A child that isn't a line is one of the calls of inner and is noted as 0, which keeps its
  // place in the order.
  for (const auto& n : call.children) lines.push_back(n->type == kActLine ? n->word : 0);
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{7, 0, 7, 8, 0, 8, 9}));
}

// A user object's event, the connection's error event and a function of a
// traced run: the model and the tree tell the events by the "+" their class
// records, and name all three without it.
TEST_F(Tracing, EventsOfAScriptRunAreEventsInTheModelAndTheTree) {
  kvbuild::Group ping;
  ping.name = u"n_ping";
  ping.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& pc = ping.add_class(u"n_ping", u"nonvisualobject");
  kvbuild::Routine ue = routine(u"ue_ping", ".line 2\nSM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  ue.event = true;
  pc.routines.push_back(ue);
  pc.routines.push_back(routine(u"of_ping", ".line 4\nSM_PUSH_CONST_INT 2\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  kvbuild::Group conn;
  conn.name = u"n_conn";
  conn.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& cc = conn.add_class(u"n_conn", u"connection");
  kvbuild::Routine error;
  error.name = u"error";
  error.event = true;
  error.return_type = u"long";
  // The argument types of the connection's error event. The second member is the mode; the two
  // with 1 are passed by reference, which appears as "Ref" in the expected name.
  const std::pair<const char16_t*, std::uint8_t> args[] = {{u"unsignedinteger", 0}, {u"string", 0}, {u"string", 0},
                                                           {u"string", 0},          {u"unsignedinteger", 0},
                                                           {u"exceptionaction", 1}, {u"any", 1}};
  for (const auto& [type, mode] : args) {
    kvbuild::Arg a;
    // Names the arguments a0 to a6 by the number already added. The single digit is enough for
    // seven.
    a.name = u"a" + std::u16string(1, static_cast<char16_t>(u'0' + error.args.size()));
    a.type = type;
    a.mode = mode;
    error.args.push_back(a);
  }
  error.assembly = ".line 6\nSM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  cc.routines.push_back(error);
  std::string failure;
  auto builtPing = kvbuild::build_group(ping, kvbuild::BuildOptions{}, &failure);
  ASSERT_TRUE(builtPing) << failure;
  auto builtConn = kvbuild::build_group(conn, kvbuild::BuildOptions{}, &failure);
  ASSERT_TRUE(builtConn) << failure;
  {
    auto w = kvbuild::LibraryWriter::open(kLib, &failure);
    ASSERT_TRUE(w) << failure;
    ASSERT_EQ(w->write_group(*builtPing), 0);
    ASSERT_EQ(w->write_group(*builtConn), 0);
  }
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  // 0xFFFF stays if a class isn't found in the layout, and no routine would then match in the
  // checks below.
  std::uint16_t uePing = 0xFFFF, ofPing = 0xFFFF, errorEvent = 0xFFFF;
  for (const kvbuild::ClassLayout& l : builtPing->classes)
    if (l.name == u"n_ping") uePing = l.vtable_ids.at(0), ofPing = l.vtable_ids.at(1);
  for (const kvbuild::ClassLayout& l : builtConn->classes)
    if (l.name == u"n_conn") errorEvent = l.vtable_ids.at(0);

  ASSERT_EQ(open(), kSuccess);
  ASSERT_EQ(enable(kActRoutine), kSuccess);
  ASSERT_EQ(call(FN_BeginTrace, {text(u"events")}), kSuccess);
  void* pinger = nullptr;
  void* connection = nullptr;
  ASSERT_TRUE(rt_create_obinst(s_, u"n_ping", &pinger));
  ASSERT_TRUE(rt_create_obinst(s_, u"n_conn", &connection));
  OB_RUNTIME_CLASS* cls = nullptr;
  ASSERT_GE(static_cast<OB_OBJECT*>(pinger)->getClassRef(&cls), 0);
  OT_DATA_NODE result{};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, static_cast<OB_OBJECT*>(pinger), uePing, 0, nullptr, &result), 0);
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, static_cast<OB_OBJECT*>(pinger), ofPing, 0, nullptr, &result), 0);
  // The connection runs its error event as it does for a failed call.
  std::int32_t action = 0;
  OT_DATA_NODE returned{};
  // Goes through the connection's own path and not through invoke_routine(), so the trace also
  // covers an event raised by the runtime.
  ASSERT_TRUE(kvvm::dkv::dkv_run_error_event(s_, static_cast<OB_OBJECT*>(connection), 20593, u"x", &action, &returned));
  ASSERT_EQ(call(FN_EndTrace, {}), kSuccess);
  ASSERT_EQ(call(FN_CloseTrace, {}), kSuccess);
  ob_destroy_rtinst(s_, static_cast<OB_OBJECT*>(pinger));
  ob_destroy_rtinst(s_, static_cast<OB_OBJECT*>(connection));

  struct Expected {
    const char16_t* cls;
    std::uint16_t number;
    const char16_t* name;
    std::int32_t kind;
  };
  const Expected expected[] = {
      {u"n_ping", uePing, u"ue_ping() integer", kRoutineEvent},
      {u"n_ping", ofPing, u"of_ping() integer", kRoutineFunction},
      {u"n_conn", errorEvent,
       u"error(unsignedinteger, string, string, string, unsignedinteger, Ref exceptionaction, Ref any) long",
       kRoutineEvent},
  };
  Profiling p;
  ASSERT_EQ(p.set_trace_file_name(kTrace), kSuccess);
  ASSERT_EQ(p.build(s_), kSuccess);
  for (const Expected& e : expected) {
    const ProfileRoutine* found = nullptr;
    // find() won't do here, because routine numbers can repeat between classes; the class name is
    // compared as well. The stored kind is kRoutineFunction for events too, and only
    // routine_kind() and is_event() separate them.
    for (ProfileRoutine* r : p.routines())
      if (r->kind == kRoutineFunction && r->number == e.number && r->cls && p.class_name(r->cls) == e.cls) found = r;
    ASSERT_NE(found, nullptr) << kvp::text::to_utf8(e.name);
    EXPECT_EQ(p.routine_name(found), e.name);
    EXPECT_EQ(p.routine_kind(found), e.kind) << kvp::text::to_utf8(e.name);
    EXPECT_EQ(p.is_event(found), e.kind == kRoutineEvent) << kvp::text::to_utf8(e.name);
  }

  TraceTree t;
  ASSERT_EQ(t.set_trace_file_name(kTrace), kSuccess);
  ASSERT_EQ(t.build(s_), kSuccess);
  std::map<std::u16string, bool> events;
  // A lambda can't name itself, so it is held in a std::function that it captures by reference. It
  // visits a node before its children and skips the pseudo routine, which has no name of its own
  // to look up.
  std::function<void(const TreeNode&)> walk = [&](const TreeNode& n) {
    if (n.type == kActRoutine && n.groupId != kPseudoGroup) events[t.routine_name(n)] = t.is_event(n);
    for (const auto& c : n.children) walk(*c);
  };
  for (const auto& n : t.entries()) walk(*n);
  for (const Expected& e : expected) {
    // The count is checked first, because indexing the map with a missing name would add an entry
    // saying false, and that would pass for a function.
    ASSERT_EQ(events.count(e.name), 1u) << kvp::text::to_utf8(e.name);
    EXPECT_EQ(events[e.name], e.kind == kRoutineEvent) << kvp::text::to_utf8(e.name);
  }
}

}  // namespace
