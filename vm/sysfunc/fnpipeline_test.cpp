// The data pipeline object over the stand-in pipeline library: creation
// and the record the runtime fills, Start's packed arguments and refusals,
// the library's answers as the script sees them, the notifications (rows
// and events, the connection errors, the error window swapped in place)
// and the definition loaded from the application's libraries.
#include "vm/sysfunc/fnpipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "base/libfile/lmi.h"
#include "base/render/ctldata.h"
#include "platform/dl/dl.h"
#include "platform/file/scratch_drive.h"
#include "platform/user/input.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/sql/rtdb.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnctlwnd.h"
#include "vm/window/fnevents.h"
#include "vm/window/fntask.h"
#include "vm/window/fntoken.h"
#include "vm/window/fnwndopen.h"

namespace {

namespace usr = kvp::usr;
using Object = fntest::Object;

// The trigger replacement captures nothing, so it reaches the running fixture's list through this
// pointer. SetUp points it at fired_ and TearDown clears it, so events may be triggered only
// between the two.
std::vector<std::pair<const OB_OBJECT*, std::uint16_t>>* fired = nullptr;

class Pipelines : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    task_.storage = s_->storage;
    // With appActive at 0 pipeCreate answers 0, so an application is made active by default.
    task_.appActive = 1;
    s_->windowState = &task_;
    fired = &fired_;
    // The table starts as a copy of the defaults and only the trigger is replaced. The window swap
    // of state 3 therefore runs the window layer's own steps, while events are recorded instead of
    // being raised.
    seams_ = kvvm::sysfunc::default_pipeline_seams();
    seams_.trigger = [](ob_this*, OB_OBJECT* o, std::uint16_t token) -> std::uint32_t {
      fired->emplace_back(o, token);
      return 0;
    };
    kvvm::sysfunc::install_pipeline_seams(&seams_);
    // The double must be named before anything loads the library by name. The reset then makes the
    // next pipeCreate bind to it, not to entry points kept from an earlier test.
    kvp::dl::set_library_double(u"kvdpl120.dll", KV_KVDPL_STANDIN);
    kvvm::sysfunc::reset_pipeline_binding();
    library_ = kvp::dl::load_library(u"kvdpl120.dll");
    ASSERT_NE(library_, nullptr);
    log_ = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(library_, "kvdpl_standin_log"));
    clear_ = reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(library_, "kvdpl_standin_clear"));
    answer_ = reinterpret_cast<void (*)(const char*, std::int32_t)>(
        kvp::dl::get_proc_address(library_, "kvdpl_standin_answer"));
    notify_ = reinterpret_cast<void (*)(KvPipeRecord*, KvPipeNotice*)>(
        kvp::dl::get_proc_address(library_, "kvdpl_standin_notify"));
    ASSERT_TRUE(log_ && clear_ && answer_ && notify_);
    clear_();
    // The window class belongs to the process, not to a test: the static initialiser registers it
    // once and later tests reuse the kept result.
    static const bool registered = [] {
      usr::WindowClass wc{};
      wc.proc = usr::def_window_proc;
      wc.className = u"KvPipeTestWindow";
      return usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
  }
  void TearDown() override {
    // Each transaction gets a null request while the object and its request still exist; both are
    // owned by the fixture and go with it.
    for (auto& t : transactions_) rtdb_set_transaction(s_, t.get(), nullptr, 1);
    // A handle may be dead already: destroying a parent takes its children along, and the state 3
    // swap destroys the control's old window.
    for (kvp::HWND w : windows_)
      if (usr::is_window(w)) usr::destroy_window(w);
    // The binding is forgotten before the library is freed and the double removed, so that no
    // later pipeCreate uses entry points of a released library.
    kvvm::sysfunc::reset_pipeline_binding();
    kvp::dl::free_library(library_);
    kvp::dl::set_library_double(u"kvdpl120.dll", std::nullopt);
    kvvm::sysfunc::install_pipeline_seams(nullptr);
    fired = nullptr;
    // windowState points into the fixture's own task_, so it must be cleared before the fixture
    // goes.
    s_->windowState = nullptr;
    SysFuncTest::TearDown();
  }

  // pipeCreate on the pipeline, its handle kept in anchor as the compiled
  // class keeps it.
  std::int32_t create() {
    call(fnpipeCreate, {}, &pipeline_);
    // A failed create stores 0 here, and Start and Cancel then answer -1.
    pipeline_.longint(FN_PIPE_ANCHOR, long_value());
    return long_value();
  }
  // The anchor holds a token, not an address, so it is resolved on each call. This works only
  // until pipeDestroy, which sets the anchor to 0.
  KvPipeRecord* record() {
    return static_cast<KvPipeRecord*>(const_cast<void*>(
        FN_TokenResolve(static_cast<std::uint32_t>(pipeline_.at(FN_PIPE_ANCHOR).value))));
  }
  // A connected transaction (autocommit as given).
  Object& transaction(bool autocommit) {
    // The tests use four of the attributes: 8 receives -1 on a connection error, 10 the database
    // code, 11 the error text, and 13 is autocommit. 8 and 10 start at 0 so that an untouched
    // transaction can be told from one that was written to.
    transactions_.push_back(std::make_unique<Object>(16));
    Object& t = *transactions_.back();
    t.longint(8, 0).longint(10, 0).boolean(13, autocommit);
    // Requests are added in step with transactions, so requests_[0] belongs to the first
    // transaction made. The unique_ptr keeps each address fixed while the vectors grow.
    requests_.push_back(std::make_unique<KvDbRequest>());
    EXPECT_EQ(rtdb_set_transaction(s_, &t, requests_.back().get(), autocommit ? 1 : 0), 1);
    return t;
  }
  // A null parent gives a plain top-level window, any other parent a visible child. Top and size
  // are fixed, so windows differ in x and id only; an id of 0 leaves the id unset.
  kvp::HWND window(kvp::HWND parent, std::int32_t x, std::int32_t id) {
    kvp::HWND w = usr::create_window(0, u"KvPipeTestWindow", u"", parent ? kvp::WS_CHILD | kvp::WS_VISIBLE : 0u, x, 20,
                                     100, 50, parent, nullptr, nullptr, nullptr);
    if (id) usr::set_window_long(w, kvp::GWL_ID, id);
    windows_.push_back(w);
    return w;
  }
  // A Rowpane control on a window: its record attached to the task.
  Object& rowpane(kvp::HWND parent, std::int32_t id) {
    errorObjects_.push_back(std::make_unique<Object>(20));
    records_.push_back(std::make_unique<CTLDATA>());
    CTLDATA* r = records_.back().get();
    r->classId = 0x408A;
    r->object = errorObjects_.back().get();
    r->hwnd = window(parent, 10, id);
    // Start copies this style into the pipe's errorStyle, where the first test looks for the same
    // two bits.
    r->style = kvp::WS_CHILD | kvp::WS_VISIBLE;
    EXPECT_EQ(FN_CtlAttach(s_, r, parent), r);
    return *errorObjects_.back();
  }
  // Packs an object reference as a script argument. A null object differs in the lowest bit of the
  // second word, 0x0C01 against 0x0C00, and the methods then see a null argument.
  static OT_DATA_NODE object_value(OB_OBJECT* o) {
    return OT_DATA_NODE{ot_word(o), static_cast<std::uint16_t>(o ? 0x0C00 : 0x0C01), 0x4000};
  }
  std::string log() const { return log_(); }

  FnTaskState task_{};
  // The table is installed by address, so it has to live as long as it is installed; TearDown
  // restores the defaults first.
  kvvm::sysfunc::PipelineSeams seams_{};
  std::vector<std::pair<const OB_OBJECT*, std::uint16_t>> fired_;
  Object pipeline_{8};
  kvp::HMODULE library_ = nullptr;
  const char* (*log_)() = nullptr;
  void (*clear_)() = nullptr;
  void (*answer_)(const char*, std::int32_t) = nullptr;
  void (*notify_)(KvPipeRecord*, KvPipeNotice*) = nullptr;
  std::vector<std::unique_ptr<Object>> transactions_, errorObjects_;
  std::vector<std::unique_ptr<KvDbRequest>> requests_;
  std::vector<std::unique_ptr<CTLDATA>> records_;
  std::vector<kvp::HWND> windows_;
};

// Follows one pipe through its whole life. The steps build on each other: the same record is
// filled by Start, refused bad arguments, repaired, and closed at the end.
TEST_F(Pipelines, StartFillsThePipeRecordAndRunsTheDefinition) {
  ASSERT_NE(create(), 0);
  // The pipe is created first and the registration follows.
  EXPECT_EQ(log(), "create;register 0;");
  KvPipeRecord* pipe = record();
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pipe->cleared, 0);
  EXPECT_EQ(pipe->host->attach, &FN_PipeBindObject);
  ASSERT_NE(pipe->context, nullptr);
  EXPECT_EQ(pipe->context->session, s_);

  Object& from = transaction(true);
  Object& to = transaction(false);
  kvp::HWND frame = window(nullptr, 0, 0);
  Object& errors = rowpane(frame, 0);
  pipeline_.text(FN_PIPE_SYNTAX, u"PIPELINE(source_connect=a)");
  clear_();
  // The two values after the error object, 5 and "x", are the retrieval arguments. They are packed
  // for the library, which the log shows as "args".
  call(fnpipeStart, {object_value(&from), object_value(&to), object_value(&errors), lng(5), str(u"x")}, &pipeline_);
  EXPECT_EQ(int_value(), 1);  // the library's 0
  EXPECT_EQ(log(), "run PIPELINE(source_connect=a) args;");
  EXPECT_EQ(pipe->sourceRequest, requests_[0].get());
  EXPECT_EQ(pipe->destinationRequest, requests_[1].get());
  EXPECT_EQ(pipe->sourceAutocommit, 1);
  EXPECT_EQ(pipe->destinationAutocommit, 0);
  EXPECT_EQ(pipe->errorKind, 1);
  EXPECT_EQ(pipe->errorParent, frame);
  EXPECT_EQ(pipe->errorStyle, kvp::WS_CHILD | kvp::WS_VISIBLE);
  EXPECT_EQ(pipe->vmInstance, task_.vmInstance);
  EXPECT_EQ(pipe->context->pipeline, &pipeline_);
  EXPECT_EQ(pipe->context->errorObject, &errors);
  EXPECT_EQ(pipe->context->source, &from);
  EXPECT_EQ(pipe->context->destination, &to);

  // Without a definition the library is given none; its error codes pass.
  pipeline_.text(FN_PIPE_SYNTAX, u"");
  clear_();
  // Only 0 is turned into 1; an answer such as -4 reaches the script unchanged. This call has no
  // extra values, so the log has no "args" either.
  answer_("run", -4);
  call(fnpipeStart, {object_value(&from), object_value(&to), object_value(&errors)}, &pipeline_);
  EXPECT_EQ(int_value(), -4);
  EXPECT_EQ(log(), "run <none>;");

  // An array that cannot be packed: -6 and no run.
  fntest::Arrays arrays(s_);
  // An array of any that holds an integer first and a string second, so its items do not share a
  // type.
  OB_NARRAY* mixed = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, OT_ANY, sizeof(OT_DATA_NODE), OT_STORE_POINTER,
                                              0, 0, nullptr);
  *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, mixed, 0, 1)) = OT_DATA_NODE{1, OT_STORE_SHORT, OT_INTEGER};
  // The array item keeps the address of this text, so the text is static and outlives it.
  static const char16_t kText[] = u"t";
  *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, mixed, 1, 1)) = OT_DATA_NODE{ot_word(kText), OT_STORE_POINTER, OT_STRING};
  clear_();
  call(
      fnpipeStart,
      {object_value(&from), object_value(&to), object_value(&errors),
       OT_DATA_NODE{ot_word(mixed),
                    static_cast<std::uint16_t>(OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_ARRAY)), OT_ANY}},
      &pipeline_);
  EXPECT_EQ(int_value(), -6);
  // The empty log proves that the refusal came before the library was called.
  EXPECT_EQ(log(), "");
  ob_narray_free(s_, mixed);

  // A null argument gives null; an object that is no control, -1.
  call(fnpipeStart, {object_value(&from), object_value(nullptr), object_value(&errors)}, &pipeline_);
  EXPECT_TRUE(is_null());
  // The transaction passed as error object is a valid object without a control record, which sets
  // this case apart from the null one.
  call(fnpipeStart, {object_value(&from), object_value(&to), object_value(&from)}, &pipeline_);
  EXPECT_EQ(int_value(), -1);

  // Cancel, Repair and pipeDestroy: the library's 0 shows as 1.
  FnPipeContext* context = pipe->context;
  // The context was taken beforehand because pipeDestroy clears the anchor, after which record()
  // no longer leads to the pipe.
  clear_();
  call(fnpipeCancel, {}, &pipeline_);
  EXPECT_EQ(int_value(), 1);
  answer_("repair", -9);
  call(fnpipeRepair, {object_value(&to)}, &pipeline_);
  EXPECT_EQ(int_value(), -9);
  call(fnpipeRepair, {object_value(nullptr)}, &pipeline_);
  EXPECT_TRUE(is_null());
  call(fnpipeDestroy, {}, &pipeline_);
  EXPECT_EQ(int_value(), 1);
  // There is one repair entry for two Repair calls: the null transaction was answered without
  // reaching the library.
  EXPECT_EQ(log(), "cancel;repair 1 0;close;");
  EXPECT_EQ(pipeline_.at(FN_PIPE_ANCHOR).value, 0u);
  call(fnpipeCancel, {}, &pipeline_);
  EXPECT_EQ(int_value(), -1);
  // The context lives until the library reports state 4.
  KvPipeNotice closed{};
  // The notice is delivered by a direct call, since the pipe is already closed. Without it the
  // context would stay allocated.
  closed.state = 4;
  FN_PipelineNotify(&closed, context);
}

TEST_F(Pipelines, NothingRunsBeforeASuccessfulCreate) {
  Object& from = transaction(true);
  Object& to = transaction(true);
  Object& errors = rowpane(window(nullptr, 0, 0), 0);
  task_.appActive = 0;  // no application running: no pipe
  EXPECT_EQ(create(), 0);
  // The library is bound and registered even so; only the creation of the pipe is left out.
  EXPECT_EQ(log(), "register 0;");
  call(fnpipeStart, {object_value(&from), object_value(&to), object_value(&errors)}, &pipeline_);
  EXPECT_EQ(int_value(), -1);
  call(fnpipeCancel, {}, &pipeline_);
  EXPECT_EQ(int_value(), -1);
  // Called without a pipeline object the answer is null, not -1.
  call(fnpipeCancel, {});
  EXPECT_TRUE(is_null());
  // Without the library nothing is bound.
  task_.appActive = 1;
  // The path names no file, so loading fails. The reset on the next line is needed because a
  // binding is kept for the process, and pipeCreate would otherwise go on using the good one.
  kvp::dl::set_library_double(u"kvdpl120.dll", std::string("/nonexistent/libkvdpl120.so"));
  kvvm::sysfunc::reset_pipeline_binding();
  EXPECT_EQ(create(), 0);
  call(fnpipeStart, {object_value(&from), object_value(&to), object_value(&errors)}, &pipeline_);
  EXPECT_EQ(int_value(), -1);
}

TEST_F(Pipelines, NotificationsReachTheObjects) {
  ASSERT_NE(create(), 0);
  Object& from = transaction(true);
  Object& to = transaction(true);
  // An MDI frame whose client holds two sheets; the error object is on the
  // first, and both remember its window as their focus.
  kvp::HWND frame = window(nullptr, 0, 0);
  kvp::HWND client = window(frame, 0, 2000);
  kvp::HWND sheet = window(client, 0, 0), other = window(client, 0, 0);
  fntest::attach_record(s_, FN_CLASS_WINDOW, nullptr, frame, nullptr, 4);
  CTLDATA* sheetRecord = fntest::attach_record(s_, FN_CLASS_WINDOW, nullptr, sheet, client, 5);
  CTLDATA* otherRecord = fntest::attach_record(s_, FN_CLASS_WINDOW, nullptr, other, client, 5);
  task_.frameWindow = frame;
  Object& errors = rowpane(sheet, 77);
  // The control is linked in by hand as the sheet's only child. The tab chain rebuilt after the
  // swap must then consist of this control alone.
  sheetRecord->firstChild = records_.back().get();
  records_.back()->nextSibling = nullptr;
  records_.back()->tabOrder = 10;
  // The second sheet remembers the handle too, although the control is not on it: the swap has to
  // update every sheet, not just the control's own.
  for (CTLDATA* w : {sheetRecord, otherRecord}) {
    *kvvm::fn::win_field(w, FN_WINRUN_FOCUS) = reinterpret_cast<std::uintptr_t>(records_.back()->hwnd);
  }
  call(fnpipeStart, {object_value(&from), object_value(&to), object_value(&errors)}, &pipeline_);
  ASSERT_EQ(int_value(), 1);
  KvPipeRecord* pipe = record();

  KvPipeNotice n{};
  n.state = 0;
  n.rowsRead = 120;
  n.rowsWritten = 118;
  n.rowsInError = 2;
  notify_(pipe, &n);
  EXPECT_EQ(pipeline_.at(FN_PIPE_ROWSREAD).value, 120u);
  EXPECT_EQ(pipeline_.at(FN_PIPE_ROWSWRITTEN).value, 118u);
  EXPECT_EQ(pipeline_.at(FN_PIPE_ROWSINERROR).value, 2u);
  for (std::int32_t state : {1, 2, 9}) {
    n.state = state;
    notify_(pipe, &n);
  }
  using Fired = std::vector<std::pair<const OB_OBJECT*, std::uint16_t>>;
  // Four notices were sent so far but three events are recorded, and their order is part of the
  // check.
  EXPECT_EQ(fired_, (Fired{{&pipeline_, 666}, {&pipeline_, 667}, {&pipeline_, 665}}));

  // Connection errors: -16 names the source, anything else the destination.
  n = {};
  n.state = 5;
  n.source = -16;
  n.dbCode = 1205;
  n.errorText = u"deadlock";
  notify_(pipe, &n);
  EXPECT_EQ(static_cast<std::int32_t>(from.at(8).value), -1);
  EXPECT_EQ(static_cast<std::int32_t>(from.at(10).value), 1205);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&from.at(11))), u"deadlock");
  EXPECT_EQ(static_cast<std::int32_t>(to.at(8).value), 0);
  // The same notice is reused with its code of 1205 and no text. The destination gets an empty
  // string for the null pointer.
  n.source = 3;
  n.errorText = nullptr;
  notify_(pipe, &n);
  EXPECT_EQ(static_cast<std::int32_t>(to.at(8).value), -1);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&to.at(11))), u"");

  // State 3: the library's window takes the control's place, id, focus and
  // record, and the window layer's own procedure, sheet focus and tab chain
  // (no table installed for them).
  CTLDATA* r = records_.back().get();
  // The old handle, the focus and the rectangle are recorded before the notice, because the swap
  // changes the record and destroys the old window.
  kvp::HWND old = r->hwnd;
  usr::set_focus(old);
  kvp::gdi::Rect before{};
  usr::get_window_rect(old, &before);
  // The new window starts at x 300 without an id, while the control is at 10 with id 77. The place
  // and id found afterwards can therefore come only from the control.
  kvp::HWND replacement = window(sheet, 300, 0);
  n = {};
  n.state = 3;
  n.window = replacement;
  notify_(pipe, &n);
  EXPECT_FALSE(usr::is_window(old));
  EXPECT_EQ(r->hwnd, replacement);
  EXPECT_EQ(FN_GetCtlData(replacement), r);
  EXPECT_EQ(usr::get_dlg_ctrl_id(replacement), 77);
  EXPECT_EQ(usr::get_focus(), replacement);
  kvp::gdi::Rect after{};
  usr::get_window_rect(replacement, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(replacement, kvp::GWL_WNDPROC)), FN_CtlKindProc(r));
  const auto made = reinterpret_cast<std::uintptr_t>(replacement);
  for (CTLDATA* w : {sheetRecord, otherRecord}) EXPECT_EQ(*kvvm::fn::win_field(w, FN_WINRUN_FOCUS), made);
  EXPECT_EQ(*kvvm::fn::win_field(sheetRecord, FN_WINRUN_FIRST_CONTROL), made);
  // With a single control the chain closes on itself: its next window is its own.
  EXPECT_EQ(r->hwndTabNext, replacement);
  // The fixture's record has no Rowpane behind it: its window goes with the
  // plain procedure.
  usr::set_window_long_ptr(replacement, kvp::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(usr::def_window_proc));

  FnPipeContext* context = pipe->context;
  call(fnpipeDestroy, {}, &pipeline_);
  n = {};
  n.state = 4;
  FN_PipelineNotify(&n, context);  // the library's last word frees the context
}

// The dataobject's definition comes from the first library of the list
// that holds it, read whole.
TEST_F(Pipelines, TheDefinitionIsLoadedFromTheLibraryList) {
  kvp::testing::ScratchDrive drive;
  // The closing line break belongs to the definition; the last comparison fails if the loader
  // trims it.
  const std::u16string definition = u"PIPELINE(source_connect=src,destination_connect=dst,type=replace)\r\n";
  // Both libraries are created but only two.kvl gets the entry, so the search has to go past
  // one.kvl to find it.
  for (const char16_t* name : {u"C:\\one.kvl", u"C:\\two.kvl"}) ASSERT_EQ(LMI_CreateLibrary(s_->storage, name, nullptr), 0);
  LmiLibrary* lib = LMI_OpenLibrary(s_->storage, u"C:\\two.kvl", LMI_MODE_WRITE, 0);
  ASSERT_NE(lib, nullptr);
  // The entry is the dataobject's name with ".srp" added: p_copy is sought as p_copy.srp.
  ASSERT_EQ(LMI_OpenEntry(lib, u"p_copy.srp", LMI_MODE_WRITE, u""), 0);
  // The size is in bytes, two for each unit, and no terminator is written.
  LMI_WriteEntry(lib, definition.data(), static_cast<std::uint32_t>(definition.size() * 2));
  LMI_CloseEntry(lib);
  LMI_CloseLibrary(lib);
  const char16_t* list[] = {u"C:\\one.kvl", u"C:\\two.kvl"};
  ASSERT_EQ(ob_set_liblist(s_, list, 2, 0), 1);

  // The syntax is preset so that the failed search for p_none can be seen to leave it alone.
  pipeline_.text(FN_PIPE_SYNTAX, u"old");
  pipeline_.text(FN_PIPE_DATAOBJECT, u"p_none");
  EXPECT_EQ(FN_PipeLoadDefinition(s_, &pipeline_), 0);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&pipeline_.at(FN_PIPE_SYNTAX))), u"old");
  pipeline_.text(FN_PIPE_DATAOBJECT, u"p_copy");
  EXPECT_EQ(FN_PipeLoadDefinition(s_, &pipeline_), 1);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&pipeline_.at(FN_PIPE_SYNTAX))), definition);
}

}  // namespace
