// The OLE control's script methods over a real site around the registered
// test drawing: each method reaches its site operation with what the script
// passed, storage forms set the parent storage on success, null arguments
// give null without touching the site, and a control without a site -99.
#include "vm/ole/ctl/fnolectl.h"
#include "vm/ole/ctl/kvroisys.h"
#include "vm/ole/server/kvolesyntax.h"
#include "vm/ole/server/kvolememberlist.h"

#include <gtest/gtest.h>

#include <string>

#include "base/render/ctldata.h"
#include "platform/clipboard/clipboard.h"
#include "platform/file/scratch_drive.h"
#include "platform/ui/help.h"
#include "platform/com/runtime.h"
#include "platform/com/typelib/typelib.h"
#include "platform/ole/testing/fake_transfer.h"
#include "platform/ole/testing/testdrawing.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/kvroistorage.h"
#include "vm/builtins/windows/fnclassname.h"
#include "vm/ole/site/kvroisite.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/typedef/tdcatalog.h"
#include "vm/typedef/tddispatch.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnowner.h"

namespace {

using kvp::testing::test_drawing_log;
using namespace kvp;

// The control's script methods run here against a site made by KVROI_ControlCreate, with a test
// drawing as the embedded object. The fixture builds the chain that FN_OleGetSite follows, from
// control object to window, CTLDATA record, run data and site. Tests call a handler through on()
// and then check its status, the drawing's call log, the storage members and the control's parent
// storage field. Later tests go past the script methods to calls by name, the dispatch table, type
// libraries and help. A separate secured fixture checks that SaveAs is refused.
constexpr std::uint32_t kHwndField = 0, kParentStorageField = 27, kStorageHandleField = 1;
// A handler is a plain function pointer, so the lambdas passed as handlers can't capture. These
// two globals carry the site and the property name to them.
KVROICONTROL* g_site = nullptr;
const char16_t* g_name = nullptr;

LRESULT plain_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return usr::def_window_proc(w, m, wp, lp); }

// Holds one control with one site for each test. The record and run data are members, because the
// window property and the record point at them until TearDown.
class OleControlMethods : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    // The static runs the registration once for the whole process; registering the same window
    // class name again would fail. Later tests only check the remembered result.
    static const bool registered = [] {
      usr::WindowClass wc{};
      wc.proc = plain_proc;
      wc.className = u"KVOleCtlTestWindow";
      return usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // The registry is moved to the scratch drive before the drawing is registered, and the OLE
    // layer is started before a site is created.
    drive_.use_for_registry();
    test_drawing_log() = {};
    ASSERT_EQ(KVROI_Init(), 0u);
    kvp::testing::register_test_drawing();
    doc_ = usr::create_window(0, u"KVOleCtlTestWindow", u"doc", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                              nullptr, nullptr);
    window_ = usr::create_window(0, u"KVOleCtlTestWindow", u"", WS_CHILD | WS_VISIBLE, 10, 10, 96, 48, doc_, nullptr,
                                 nullptr, nullptr);
    KVROI_ControlCreateInfo info{};
    ASSERT_EQ(KVROI_ControlCreate(&info, &site_), 0u);
    // This slot is where FN_OleGetSite looks. Without it each method run through on_site would
    // answer -99.
    run_.field[FN_OLERUN_SITE] = reinterpret_cast<std::uintptr_t>(site_);
    record_.classId = 0x40B6;
    record_.hwnd = window_;
    record_.object = &control_;
    record_.runData = &run_;
    usr::set_prop(window_, u"CTLDATA", &record_);
    // The parent storage starts as null, so a test can tell a method that stored something from
    // one that left the field alone.
    control_.object(kParentStorageField, nullptr);
    control_.longint(kHwndField, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(window_)));
  }
  void TearDown() override {
    // Takes things down against the order of their use: the property goes while its window still
    // exists, the site and storage go while the OLE layer is still running, and the layer ends
    // after the drawing is revoked. TearDown also runs when SetUp stopped early, hence the tests
    // for null.
    usr::remove_prop(window_, u"CTLDATA");
    if (site_) KVROI_ControlDestroy(site_);
    usr::destroy_window(doc_);
    if (storage_) {
      KVROI_StorageClose(storage_);
      KVROI_StorageDestroy(storage_);
    }
    kvp::testing::revoke_test_drawing();
    KVROI_Term();
    reg::set_registry_folder(u"");
    SysFuncTest::TearDown();
  }
  std::int16_t on(fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    // The handler's own return value is dropped here, so tests that need it use call() directly. A
    // null result is reported as 12345, which no method is expected to answer as a status.
    call(h, std::move(args), &control_);
    return is_null() ? static_cast<std::int16_t>(12345) : int_value();
  }
  // An open compound file as an OLEStorage object holds it.
  OT_DATA_NODE storage_object() {
    const std::int32_t reserved = 0;
    // Plain EXPECTs are used because a fatal assertion needs a function that returns void. A test
    // may call this once: the storage goes into storage_, and TearDown closes just that one.
    EXPECT_EQ(KVROI_StorageCreate(&reserved, &storage_), 0u);
    KVROI_StorageOpenInfo info{};
    const std::u16string name = u"C:\\controls.stg";
    std::copy(name.begin(), name.end(), info.name);
    info.readMode = kvvm::ole::kNotGiven;
    info.shareMode = kvvm::ole::kNotGiven;
    info.create = 1;
    EXPECT_EQ(KVROI_StorageOpen(storage_, &info), 0u);
    // The handle goes into field 1, where storage_arg reads it when the object arrives as an
    // argument.
    storageObject_.longint(kStorageHandleField, static_cast<std::int32_t>(storage_));
    return OT_DATA_NODE{ot_word(&storageObject_), 0x0C00, 0x4126};
  }
  // The site's object (no reference kept).
  IUnknown* site_object() {
    IUnknown* unknown = nullptr;
    if (KVROI_ControlGetIUnknown(site_, &unknown) != 0 || !unknown) return nullptr;
    // The reference that came with the pointer is given back at once, so the pointer is good only
    // while the site holds this object. Fetch it again after a step that may replace the object.
    unknown->Release();
    return unknown;
  }
  bool has_object() {
    // Starts at 0, so a query that fails reads as no object.
    std::int32_t has = 0;
    KVROI_ControlHasBinary(site_, &has);
    return has != 0;
  }

  kvp::testing::ScratchDrive drive_;
  HWND doc_ = nullptr, window_ = nullptr;
  KVROICONTROL* site_ = nullptr;
  FN_OLE_RUN run_{};
  CTLDATA record_{};
  fntest::Object control_{40};
  fntest::Object storageObject_{4};
  std::uint32_t storage_ = 0;
  // Has to stay equal to the number that on() returns for a null result.
  static constexpr std::int16_t kNull = 12345;
};

TEST_F(OleControlMethods, MethodsReachTheSiteWithWhatTheScriptPassed) {
  const std::u16string progId = kvp::testing::kTestDrawingProgId;
  EXPECT_EQ(on(fnOleCtlInsertClass, {null(OT_STRING)}), kNull);  // the site is not asked
  EXPECT_FALSE(has_object());
  // The class is unknown to the registry, so the -1 is the site's status, not one made by the
  // handler.
  EXPECT_EQ(on(fnOleCtlInsertClass, {str(u"No.Such.Class")}), -1);
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(progId.c_str())}), 0);
  EXPECT_TRUE(has_object());
  EXPECT_EQ(kvvm::fn::Attrs(s_, &control_).inst(kParentStorageField), nullptr);  // the form without a storage leaves it

  // DoVerb runs the verb it is given; Activate runs the activation kind.
  EXPECT_EQ(on(fnOleCtlDoVerb, {i16(OLEIVERB_HIDE)}), 0);
  // The log shows the verb that reached the drawing: OLEIVERB_HIDE is -3, passed with activation
  // kind 6.
  EXPECT_EQ(test_drawing_log().count("DoVerb -3"), 1u);
  EXPECT_EQ(on(fnOleCtlActivate, {i16(1)}), 0);  // show
  EXPECT_EQ(test_drawing_log().count("DoVerb -1"), 1u);
  // The handler does not check the kind, so this -9 comes from the site, unlike the -9 for a name
  // that is too long.
  EXPECT_EQ(on(fnOleCtlActivate, {i16(9)}), -9);  // no such kind
  EXPECT_EQ(on(fnOleCtlActivate, {null(OT_INTEGER)}), kNull);

  EXPECT_EQ(on(fnOleCtlSelectObject, {i16(1)}), 0);
  EXPECT_TRUE(site_->IsSelected());
  EXPECT_EQ(on(fnOleCtlSelectObject, {i16(0)}), 0);
  EXPECT_FALSE(site_->IsSelected());
  // The order matters: Copy leaves the object in place, Clear then empties the control, and so the
  // object that Paste brings back can only come from the clipboard.
  EXPECT_EQ(on(fnOleCtlCopy), 0);
  EXPECT_EQ(on(fnOleCtlClear), 0);
  EXPECT_FALSE(has_object());
  EXPECT_EQ(on(fnOleCtlPaste), 0);  // the copy comes back
  EXPECT_TRUE(has_object());
  EXPECT_EQ(on(fnOleCtlCut), 0);
  EXPECT_FALSE(has_object());

  // A name that does not fit the site's request is refused.
  const std::u16string longName(200, u'x');
  // 200 characters do not fit the 128 that a request's name can hold, so the method answers before
  // the open operation is called.
  EXPECT_EQ(on(fnOleCtlOpen, {str(longName.c_str())}), -9);
}

TEST_F(OleControlMethods, StorageFormsKeepTheStorageAsTheControlsParent) {
  const std::u16string progId = kvp::testing::kTestDrawingProgId;
  const OT_DATA_NODE storage = storage_object();
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(progId.c_str()), storage, str(u"first")}), 0);
  EXPECT_EQ(kvvm::fn::Attrs(s_, &control_).inst(kParentStorageField), &storageObject_);
  // Save takes no name. The drawing lands in member "first" because the insert named that member
  // and storage.
  EXPECT_EQ(on(fnOleCtlSave), 0);
  std::int32_t exists = 0;
  EXPECT_EQ(KVROI_StorageMemberExists(storage_, u"first", &exists), 0u);
  EXPECT_EQ(exists, 1);
  // With two arguments the storage comes first and the member name second. The check of "second"
  // shows that SaveAs wrote a new member.
  EXPECT_EQ(on(fnOleCtlSaveAs, {storage, str(u"second")}), 0);
  EXPECT_EQ(KVROI_StorageMemberExists(storage_, u"second", &exists), 0u);
  EXPECT_EQ(exists, 1);
  // The control is emptied first, so that the object found after Open must have been read from the
  // storage.
  EXPECT_EQ(on(fnOleCtlClear), 0);
  ASSERT_EQ(on(fnOleCtlOpen, {storage, str(u"first")}), 0);
  EXPECT_TRUE(has_object());
  const OT_DATA_NODE none{0, 0x0C01, 0x4126};
  // The argument is not reported as null but yields no object, so the answer is -99 and not a null
  // result, although the control has a site.
  EXPECT_EQ(on(fnOleCtlOpen, {none, str(u"first")}), -99);  // a storage that names no object
}

TEST_F(OleControlMethods, FilesAreInsertedAsTheObjectsTheyHold) {
  // A compound file that holds a drawing, saved as a control saves it.
  const std::u16string progId = kvp::testing::kTestDrawingProgId;
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(progId.c_str())}), 0);
  // The form with a name alone writes a file of its own, which the rest of the test inserts and
  // links to.
  ASSERT_EQ(on(fnOleCtlSaveAs, {str(u"C:\\held.ole")}), 0);
  const OT_DATA_NODE storage = storage_object();
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(progId.c_str()), storage, str(u"first")}), 0);
  EXPECT_EQ(kvvm::fn::Attrs(s_, &control_).inst(kParentStorageField), &storageObject_);
  // Counted while one drawing is embedded. The same count after the next insert means that the old
  // drawing was let go when the new one was made.
  const int made = test_drawing_log().alive;
  ASSERT_EQ(on(fnOleCtlInsertFile, {str(u"C:\\held.ole")}), 0);
  EXPECT_TRUE(has_object());
  EXPECT_EQ(test_drawing_log().alive, made) << "the file's drawing replaced the first";
  // One argument is fewer than three, so insert() is told to clear the field that the storage form
  // had just set.
  EXPECT_EQ(kvvm::fn::Attrs(s_, &control_).inst(kParentStorageField), nullptr) << "the file form has no storage";
  ASSERT_EQ(on(fnOleCtlInsertFile, {str(u"C:\\held.ole"), storage, str(u"second")}), 0);
  EXPECT_EQ(kvvm::fn::Attrs(s_, &control_).inst(kParentStorageField), &storageObject_);
  std::int32_t exists = 0;
  EXPECT_EQ(KVROI_StorageMemberExists(storage_, u"second", &exists), 0u);
  EXPECT_EQ(exists, 1);
  // A failed insert still empties the control, but its result is not 0, so the parent storage from
  // the insert before it stays.
  EXPECT_EQ(on(fnOleCtlInsertFile, {str(u"C:\\missing.ole")}), -1);
  EXPECT_FALSE(has_object());
  // Links to the file and to an item of it (the drawing has no items).
  EXPECT_EQ(on(fnOleCtlLinkTo, {str(u"C:\\held.ole"), str(u"item")}), -2);
  EXPECT_EQ(on(fnOleCtlLinkTo, {str(u"C:\\held.ole")}), 0);
  EXPECT_TRUE(has_object());
  // The storage is still the one set by the insert into "second": neither the failed calls nor a
  // link without a storage pair write the field.
  EXPECT_EQ(kvvm::fn::Attrs(s_, &control_).inst(kParentStorageField), &storageObject_) << "LinkTo leaves it";
  // A status of 1 is a normal answer here, so callers can't treat every value other than 0 as an
  // error.
  EXPECT_EQ(on(fnOleCtlInsertObject), 1) << "nothing inserted";
  EXPECT_EQ(on(fnOleCtlInsertFile, {null(OT_STRING)}), kNull);
}

TEST_F(OleControlMethods, PasteLinkPasteSpecialAndDragReachTheSite) {
  EXPECT_EQ(on(fnOleCtlPasteLink), -9) << "nothing on the clipboard";
  const std::u16string progId = kvp::testing::kTestDrawingProgId;
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(progId.c_str())}), 0);
  ASSERT_EQ(on(fnOleCtlSaveAs, {str(u"C:\\held.ole")}), 0);
  // The test owns the first reference. The clipboard takes its own, so the test's is released as
  // soon as the data has been offered.
  auto* offered = new kvp::testing::LinkSourceData(u"C:\\held.ole");
  ASSERT_EQ(ole::ole_set_clipboard(offered), S_OK);
  offered->Release();
  ASSERT_EQ(on(fnOleCtlPasteLink), 0);
  EXPECT_TRUE(has_object());
  // The answer 1 marks a cancelled dialog, and the link pasted before it must still be there.
  EXPECT_EQ(on(fnOleCtlPasteSpecial), 1) << "the dialog was cancelled";
  EXPECT_TRUE(has_object());
  // Empties the clipboard so that it does not hold the offered data after the test has ended.
  ole::ole_set_clipboard(nullptr);

  // Drag's default for an OLE control is the site's drag: nobody takes it.
  EXPECT_EQ(kvvm::windows::drag_seams().ole_drag_drop(s_, site_), 1);
  EXPECT_TRUE(has_object());
}

TEST_F(OleControlMethods, AControlWithoutASiteAnswersMinus99) {
  // This object is never tied to a window or a CTLDATA record, so the lookup ends without a site.
  fntest::Object stranger{40};
  call(fnOleCtlSave, {}, &stranger);
  EXPECT_EQ(int_value(), -99);
  call(fnOleCtlDoVerb, {i16(0)}, &stranger);
  EXPECT_EQ(int_value(), -99);
  // The fixture's control leads back to the very site stored in its run data; a null control gives
  // null without a lookup.
  EXPECT_EQ(FN_OleGetSite(s_, &control_), site_);
  EXPECT_EQ(FN_OleGetSite(s_, nullptr), nullptr);
}

// The engine's calls by name: methods with their arguments in an array, and
// the object's properties as the call's value.
TEST_F(OleControlMethods, TheEngineCallsMethodsAndReadsPropertiesByName) {
  const std::u16string progId = kvp::testing::kTestDrawingProgId;
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(progId.c_str())}), 0);
  fntest::Arrays arrays(s_);
  // The arguments are the method name, the count and, for a count above 0, an array. The call's
  // integer value is the operation's status, separate from the return value that tells whether the
  // arguments were there.
  auto invoke = [&](std::vector<OT_DATA_NODE> args) {
    auto h = [](ob_this* s, std::uint32_t n) { return KVROI_ControlInvokeKVMethod(g_site, s, n); };
    call(h, std::move(args));
    return int_value();
  };
  g_site = site_;
  // The verb travels as an array of one integer, marked by the pointer and array styles together,
  // not as a plain integer argument.
  OT_DATA_NODE hide{ot_word(arrays.ints({static_cast<std::int16_t>(OLEIVERB_HIDE)})),
                    static_cast<std::uint16_t>(std::uint16_t{OT_STORE_POINTER} | std::uint16_t{OT_STYLE_ARRAY}),
                    OT_INTEGER};
  EXPECT_EQ(invoke({str(u"DOVERB"), ulng(1), hide}), 0);
  EXPECT_EQ(test_drawing_log().count("DoVerb -3"), 1u);
  // The handler's return value is checked here, because a call without its verb makes no call on
  // the object. The unchanged log count below confirms it.
  EXPECT_EQ(call([](ob_this* s, std::uint32_t n) { return KVROI_ControlInvokeKVMethod(g_site, s, n); },
                 {str(u"DoVerb"), ulng(0)}),
            0);  // DoVerb needs its verb: no call is made
  EXPECT_EQ(test_drawing_log().count("DoVerb -3"), 1u);
  EXPECT_EQ(invoke({str(u"copy"), ulng(0)}), 0);
  // An unknown method name is no error: the status is 0, the same as after a success.
  EXPECT_EQ(invoke({str(u"nosuch"), ulng(0)}), 0);

  auto property = [&](const char16_t* name) {
    // The name has to be set before the call, since the lambda reads it from the global.
    g_name = name;
    return call([](ob_this* s, std::uint32_t) { return KVROI_ControlGetPropertyForRP(g_site, s, g_name); }, {});
  };
  ASSERT_EQ(property(u"ClassShortName"), 1);
  // Copied into a string of its own, because the next property call replaces the session's return
  // value.
  const std::u16string shortName = text();
  EXPECT_EQ(shortName, u"Drawing");
  ASSERT_EQ(property(u"classlongname"), 1);
  // The two names are only compared with each other here; their exact texts are checked in the
  // tests of the data built-ins.
  EXPECT_NE(text(), shortName);
  ASSERT_EQ(property(u"objectdata"), 1);
  EXPECT_EQ(type(), OT_BLOB);
  ASSERT_EQ(property(u"LinkItem"), 1);
  EXPECT_EQ(text(), u"") << "an embedding has no link source";
  EXPECT_EQ(property(u"Unknown"), 0);
  EXPECT_EQ(KVROI_ControlGetPropertyForRP(nullptr, s_, u"LinkItem"), 0);
  // TearDown destroys the site, so the global must not keep pointing at it.
  g_site = nullptr;
}

// The common class of both OLE controls: its table entries reach the OLE
// layer's data built-ins, and both controls inherit it.
TEST_F(OleControlMethods, TheOleControlsCommonClassReachesTheDataBuiltins) {
  using namespace kvvm::td;
  // Looks a method up as the dispatch tables hold it: each class row names a half-open range of
  // entries, from first up to but not including end. Null means that no row of this class has the
  // method.
  auto entry = [](std::uint16_t word, std::uint16_t id) -> fntest::Handler {
    for (std::uint32_t c = 0; c < kDispatchClassCount; ++c) {
      if (kDispatchClasses[c].classId != word) continue;
      for (std::uint32_t i = kDispatchClasses[c].first; i < kDispatchClasses[c].end; ++i)
        if (kDispatchEntries[i].methodId == id) return reinterpret_cast<fntest::Handler>(kDispatchEntries[i].handler);
    }
    return nullptr;
  };
  const ClassRow* common = find_class(u"omcontrol");
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(find_class(u"omembeddedcontrol")->ancestor, common->word);
  EXPECT_EQ(find_class(u"olecustomcontrol")->ancestor, common->word);
  EXPECT_EQ(common->fields.front().name, u"anchor") << "the attributes both controls share, from 14";
  // Pairs method ids with the handlers expected for them. A handler under a wrong id would still
  // compile, so the table is checked entry by entry.
  const struct {
    std::uint16_t id;
    fntest::Handler handler;
  } rows[] = {{66, &fnOleCtlGetDataString}, {67, &fnOleCtlGetDataBinary},   {68, &fnOleCtlSetDataString},
              {69, &fnOleCtlSetDataBinary}, {70, &fnOleCtlGetNativePointer}, {71, &fnOleCtlReleaseNativePointer}};
  for (const auto& r : rows) EXPECT_EQ(entry(common->word, r.id), r.handler) << r.id;

  auto& log = test_drawing_log();
  EXPECT_EQ(on(entry(common->word, 66), {null(OT_STRING), str(u"kept")}), -1) << "an empty site";
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(kvp::testing::kTestDrawingProgId)}), 0);
  // Cleared so that the counts below cover just the transfers made from here on.
  log.calls.clear();
  EXPECT_EQ(on(entry(common->word, 68), {ulng(1), str(u"abc")}), 0);
  // Format 1 is CF_TEXT, one byte for each character: "abc" goes out as 61 62 63 and a closing 00.
  EXPECT_EQ(log.count("SetData 1 61 62 63 00"), 1u);
  EXPECT_EQ(on(entry(common->word, 68), {ulng(13), str(u"hi")}), 0);
  // The empty format name stands for format 13, CF_UNICODETEXT, so this reads back the "hi" that
  // was set last. The text replaces "old" in the second argument itself.
  EXPECT_EQ(on(entry(common->word, 66), {str(u""), str(u"old")}), 0);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[1])), u"hi");
  EXPECT_EQ(on(entry(common->word, 70), {ulng(0)}), 0);
  ASSERT_NE(args_[0].value, 0u);
  // The token is passed back in and the same argument is set to 0, so a script's variable does not
  // keep a token that has been released.
  EXPECT_EQ(on(entry(common->word, 71), {ulng(static_cast<std::uint32_t>(args_[0].value))}), 0);
  EXPECT_EQ(args_[0].value, 0u);
  // The accessors of the object's names and data.
  const std::uint16_t embedded = find_class(u"omembeddedcontrol")->word;
  // These accessors leave their text as the session's return value, so the check is on the 1 that
  // call() returns and not on a status from on().
  const struct {
    std::uint16_t word, id;
    const char16_t* text;
  } names[] = {{common->word, 64, u"Test Drawing"}, {common->word, 65, u"Drawing"}, {embedded, 97, u""},
               {embedded, 98, u""}};
  for (const auto& n : names) {
    ASSERT_EQ(call(entry(n.word, n.id), {}, &control_), 1) << n.id;
    EXPECT_EQ(text(), n.text) << n.id;
  }
  ASSERT_EQ(call(entry(embedded, 99), {}, &control_), 1);
  EXPECT_EQ(type(), OT_BLOB);
  // The embedded control's updatelinksdialog: an embedding has no links.
  ASSERT_EQ(entry(embedded, 96), &fnOleCtlUpdateLinksDialog);
  // The log is emptied first. It must still be empty after the method has answered 0, which means
  // that no dialog was asked for.
  kvp::ole::clear_links_dialog_log();
  EXPECT_EQ(on(entry(embedded, 96), {}), 0);
  EXPECT_TRUE(kvp::ole::links_dialog_log().empty());
}

// getdata and setdata move data of one format through the control's
// object: a null or empty format name is CF_UNICODETEXT, a failed transfer
// answers -1 and leaves the variable as it was; the class names and the
// link item are the object's, and its native pointer a token.
TEST_F(OleControlMethods, DataAndNamesOfTheObjectReachTheScript) {
  auto arg_text = [&](std::size_t i) { return std::u16string(ot_ptr<const char16_t>(&args_[i])); };
  // The length is taken from the blob, so zero bytes inside the data are compared too.
  auto arg_bytes = [&](std::size_t i) {
    const void* b = ot_ptr<const void>(&args_[i]);
    return std::string(reinterpret_cast<const char*>(ot_blob_bytes(b)), ot_blob_size(b));
  };
  EXPECT_EQ(on(KVROI_ControlsysGetDataString, {null(OT_STRING), str(u"kept")}), -1) << "an empty site";
  EXPECT_EQ(arg_text(1), u"kept");
  EXPECT_EQ(on(KVROI_ControlsysSetDataString, {ulng(1), str(u"abc")}), -1);
  EXPECT_EQ(on(KVROI_ControlsysGetNativePointer, {ulng(7)}), -1);
  // A failed call leaves the 7 in place: the variable is written only when there is a pointer to
  // hand out.
  EXPECT_EQ(args_[0].value, 7u);
  const std::u16string progId = kvp::testing::kTestDrawingProgId;
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(progId.c_str())}), 0);
  auto& log = test_drawing_log();
  log.calls.clear();
  EXPECT_EQ(on(KVROI_ControlsysSetDataString, {ulng(1), str(u"abc")}), 0);
  EXPECT_EQ(on(KVROI_ControlsysSetDataString, {i16(13), str(u"hi")}), 0);
  EXPECT_EQ(on(KVROI_ControlsysSetDataBinary, {str(u"KV Test Format"), blob(std::string("\x05", 1))}), 0);
  // Registering a name again returns the number it already has, so the test learns which format
  // number the built-in must have used for the same name.
  const std::uint32_t named = clip::register_clipboard_format(u"KV Test Format");
  EXPECT_EQ(log.count("SetData 1 61 62 63 00"), 1u);
  EXPECT_EQ(log.count("SetData 13 68 00 69 00 00 00"), 1u);
  EXPECT_EQ(log.count("SetData " + std::to_string(named) + " 05"), 1u);
  // Both spellings of no format read format 13, whose latest value is the "hi" set above, not the
  // "abc" that was set as format 1.
  for (OT_DATA_NODE format : {null(OT_STRING), str(u"")}) {
    EXPECT_EQ(on(KVROI_ControlsysGetDataString, {format, str(u"old")}), 0);
    EXPECT_EQ(arg_text(1), u"hi");
  }
  EXPECT_EQ(on(KVROI_ControlsysGetDataBinary, {ulng(13), blob("x")}), 0);
  // "hi" and its terminator are three UTF-16 units, low byte first, so 68 00 69 00 00 00. The
  // explicit length 6 keeps the zero bytes in the expected string.
  EXPECT_EQ(arg_bytes(1), std::string("h\0i\0\0\0", 6));
  EXPECT_EQ(on(KVROI_ControlsysGetDataBinary, {ulng(2), blob("x")}), -1) << "a format the object does not give";
  EXPECT_EQ(arg_bytes(1), "x");
  // Without a variable to fill, the handler itself returns 0 and sets no status, so on() would not
  // show it.
  EXPECT_EQ(call(KVROI_ControlsysGetDataString, {ulng(13)}, &control_), 0) << "no variable";

  struct Name {
    fntest::Handler handler;
    const char16_t* text;
  } names[] = {{KVROI_ControlsysGetClassLongName, u"Test Drawing"},
               {KVROI_ControlsysGetClassShortName, u"Drawing"},
               {KVROI_ControlsysGetLinkItem, u""},
               {KVROI_ControlsysGetDocFileName, u""}};
  for (const Name& n : names) {
    ASSERT_EQ(call(n.handler, {}, &control_), 1);
    EXPECT_EQ(text(), n.text);
  }
  // The native pointer travels as a token holding a reference.
  const int alive = log.alive;
  EXPECT_EQ(on(KVROI_ControlsysGetNativePointer, {ulng(0)}), 0);
  const std::uint32_t token = static_cast<std::uint32_t>(args_[0].value);
  ASSERT_NE(token, 0u);
  IUnknown* object = nullptr;
  // The query hands out a reference of its own, which is released after the comparison.
  ASSERT_EQ(KVROI_ControlGetIUnknown(site_, &object), 0);
  EXPECT_EQ(com::pointer_of(token), object);
  object->Release();
  EXPECT_EQ(on(KVROI_ControlsysReleaseNativePointer, {ulng(token)}), 0);
  EXPECT_EQ(args_[0].value, 0u);
  EXPECT_EQ(com::pointer_of(token), nullptr);
  // The first release removed the token from the table, so the second finds nothing and answers
  // -1.
  EXPECT_EQ(on(KVROI_ControlsysReleaseNativePointer, {ulng(token)}), -1) << "already released";
  EXPECT_EQ(log.alive, alive);
  // The object's data reads as a compound-file image that makes the same
  // object again; an empty blob empties the control.
  kvp::testing::set_test_drawing_text(site_object(), u"imaged");
  ASSERT_EQ(call(KVROI_ControlsysGetObjectData, {}, &control_), 1);
  // Kept as a copy, since later calls reuse the return value. The text is then changed, so that
  // finding "imaged" again proves it came from the image.
  const std::string image = blob_bytes();
  // A compound file starts with a header of 512 bytes, so a real image must be larger than that.
  ASSERT_GT(image.size(), 512u);
  kvp::testing::set_test_drawing_text(site_object(), u"changed");
  EXPECT_EQ(call(KVROI_ControlsysSetObjectData, {blob(image)}, &control_), 1);
  // The object is fetched again, because setting the data makes a new one and an earlier pointer
  // would be out of date.
  EXPECT_EQ(kvp::testing::test_drawing_text(site_object()), u"imaged");
  EXPECT_EQ(call(KVROI_ControlsysSetObjectData, {blob("")}, &control_), 1);
  EXPECT_FALSE(has_object());
  EXPECT_EQ(call(KVROI_ControlsysGetObjectData, {}, &control_), 0) << "an empty control has no data";
  fntest::Object bare{40};
  EXPECT_EQ(call(KVROI_ControlsysGetClassLongName, {}, &bare), 0) << "a control without a site";
}

TEST_F(OleControlMethods, TheMembersOfTheObjectsClassComeFromItsTypeLibrary) {
  KVOLEENUMSYNTAX request{3, [](const char16_t*, void*) { return 0; }, nullptr, 0, nullptr, nullptr};
  EXPECT_EQ(KVROI_ControlEnumSyntax(site_, &request), kvvm::ole::pack(-4105, -1)) << "no object yet";
  // With no site and no list the answer is a packed pair: the lower half 0xFFF7 is -9, the part a
  // script would see, and the upper half 0xF058 is -4008.
  EXPECT_EQ(KVROI_ControlBrowseClass(nullptr, nullptr), 0xF058FFF7u);
  const std::u16string progId = kvp::testing::kTestDrawingProgId;
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(progId.c_str())}), 0);
  // The drawing's class registers no type library.
  EXPECT_EQ(KVROI_ControlEnumSyntax(site_, &request), kvvm::ole::pack(-4150, -9));
  // The member list fails with the same pair as the syntax list, because both need the type
  // library that the class lacks.
  KVOLELISTCONTEXT list{nullptr, 0, 0};
  EXPECT_EQ(KVROI_ControlListBox(site_, &list), kvvm::ole::pack(-4150, -9));
}

TEST_F(OleControlMethods, HelpShowsTheFileTheClasssTypeLibraryNames) {
  EXPECT_EQ(KVROI_ControlRunHelp(site_, window_), -4105) << "no object";
  const std::u16string progId = kvp::testing::kTestDrawingProgId;
  ASSERT_EQ(on(fnOleCtlInsertClass, {str(progId.c_str())}), 0);
  // The error changes from -4105 to -6141 once there is an object: the search now gets as far as
  // the class and stops at its type library.
  EXPECT_EQ(KVROI_ControlRunHelp(site_, window_), -6141) << "no type library";
  // A type library of the drawing's class that names a help file.
  constexpr GUID kLibrary = {0x6B1E0A11, 0x5C3D, 0x4E1F, {0x9A, 0x2B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x01}};
  // Writes, loads and registers a library under one fixed path, id and version, so a second call
  // replaces the first and changes just the help file. A failed assertion leaves this lambda but
  // not the test.
  auto publish = [&](const char16_t* helpFile) {
    ICreateTypeLib2* made = nullptr;
    ASSERT_EQ(com::create_type_lib2(SYS_WIN32, u"C:\\drawing.tlb", &made), S_OK);
    made->SetGuid(kLibrary);
    made->SetVersion(1, 0);
    made->SetName(u"DrawingLib");
    made->SetHelpFileName(helpFile);
    made->SetHelpContext(42);
    ASSERT_EQ(made->SaveAllChanges(), S_OK);
    made->Release();
    ITypeLib* lib = nullptr;
    // REGKIND_NONE loads the library without registering it; the registration is the separate step
    // below, with the path given there.
    ASSERT_EQ(com::load_type_lib_ex(u"C:\\drawing.tlb", REGKIND_NONE, &lib), S_OK);
    ASSERT_EQ(com::register_type_lib(lib, u"C:\\drawing.tlb", nullptr), S_OK);
    lib->Release();
  };
  publish(u"C:\\help\\drawing.HLP");
  HKEY k{};
  // The TypeLib key under the class leads from the object to its library. It is written once,
  // because both publish calls use the same library id.
  const std::u16string key = u"CLSID\\" + guid_to_string(kvp::testing::CLSID_TestDrawing) + u"\\TypeLib";
  ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_ALL_ACCESS, &k), 0);
  const std::u16string libid = guid_to_string(kLibrary);
  // The size is in bytes and includes the terminator: 38 characters give (38 + 1) * 2 = 78.
  reg::set_value(k, nullptr, REG_SZ, libid.c_str(), static_cast<std::uint32_t>((libid.size() + 1) * 2));
  reg::close_key(k);
  usr::clear_win_help_log();
  // The platform's help viewer takes the request and shows nothing.
  EXPECT_EQ(KVROI_ControlRunHelp(site_, window_), -6119);
  const auto asked = usr::win_help_log();
  // The request reached the viewer although the call answered -6119, so the log and not the status
  // shows what was asked for.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].file, u"C:\\help\\drawing.HLP");
  EXPECT_EQ(asked[0].command, HELP_CONTENTS);
  // The 42 is the help context that publish stored in the library.
  EXPECT_EQ(asked[0].data, 42u);
  // An HTML help file goes to the HTML help viewer, which this system lacks.
  publish(u"C:\\help\\drawing.chm");
  EXPECT_EQ(KVROI_ControlRunHelp(site_, window_), -6119);
  // Still the one entry from the .HLP file: the .chm file was not sent to the older viewer.
  EXPECT_EQ(usr::win_help_log().size(), 1u);
}

// Uses the secured session's fixture and builds no site, so the refusal has to come before SaveAs
// looks for one.
class OleControlSecured : public fntest::SecuredTest {};

TEST_F(OleControlSecured, SaveAsIsRefused) { expect_refused(fnOleCtlSaveAs, u"SaveAs"); }

}  // namespace
