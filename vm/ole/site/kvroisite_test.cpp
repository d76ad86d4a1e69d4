// OLE sites around the registered test drawing: creation without a
// container, inserting, drawing and its cache, object data as blobs,
// verbs and in-place activation, saving and opening, and destruction.
#include "vm/ole/site/kvroisite.h"
#include "vm/ole/site/kvroiinkpic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/containers/shlist.h"
#include "base/controls/ink/testing/fake_ink.h"
#include "base/heap/kvheap.h"
#include "base/render/ctldata.h"
#include "platform/com/runtime.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gpcodec.h"
#include "platform/gdi/gpgraphics.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/menu/menu.h"
#include "platform/user/sysparams.h"
#include "platform/user/testing/testing.h"
#include "platform/ole/olelink.h"
#include "platform/ole/testing/fake_transfer.h"
#include "platform/ole/testing/testdrawing.h"
#include "platform/clipboard/clipboard.h"
#include "platform/registry/registry.h"
#include "platform/user/user.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/kvroidocwnd.h"
#include "vm/ole/kvroistorage.h"
#include "vm/ole/site/fnoleclientsite.h"
#include "vm/ole/site/testing/fake_container.h"
#include "vm/objmgr/objapi.h"
#include "vm/toolbars/tbmanager.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnowner.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fntask.h"
#include "vm/window/fnfldupd.h"

namespace {

using namespace kvp;
using kvp::testing::test_drawing_log;
using kvvm::ole::pack;
using kvvm::ole::testing::FakeContainer;

// Read as two signed 16-bit halves, the high half 0xF058 is 61528 - 65536 = -4008 and the low half
// 0xFFF7 is 65527 - 65536 = -9. The entries that answer a null site with a bare code give the same
// -4008, so both shapes carry one error.
constexpr std::uint32_t kNullSite = 0xF058FFF7u;

// These three lists are filled by recording_proc on the test's thread. SetUp empties g_dispatched;
// the other two keep what earlier tests left, so a test that compares g_commands or g_menuMessages
// clears the list just before the messages it wants to see.
std::vector<std::uint32_t> g_dispatched;
std::vector<std::pair<HWND, std::uint32_t>> g_commands;  // (control, notification code)
std::vector<std::pair<HWND, std::uintptr_t>> g_menuMessages;  // (window, command id or popup)
// The window procedure of the plain test windows notes some messages and then hands each one to
// the default procedure, so recording changes no behaviour. It stores nothing about which test is
// running, hence the file-wide lists.
LRESULT recording_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == kvvm::ole::kDrainMessage) g_dispatched.push_back(m);
  // A WM_COMMAND with a non-zero lParam is a control's notification: lParam is the control's
  // window and the high word of wParam the code. A wParam of 0x00100000, for instance, is recorded
  // as code 16.
  if (m == WM_COMMAND && lp) g_commands.emplace_back(reinterpret_cast<HWND>(lp), static_cast<std::uint32_t>(wp >> 16));
  // With a zero lParam the same message is a menu command and wParam is its id, while for
  // WM_INITMENUPOPUP wParam is the popup's handle. Both go into one list together with the
  // receiving window, so a test can check the order and the receiver at once.
  if ((m == WM_COMMAND && !lp) || m == WM_INITMENUPOPUP) g_menuMessages.emplace_back(w, static_cast<std::uintptr_t>(wp));
  return usr::def_window_proc(w, m, wp, lp);
}
// Answering WM_GETDLGCODE with DLGC_WANTTAB is how a window asks to get the Tab key itself. The
// message filter test uses such a window to see that the filter then leaves the key alone.
LRESULT tab_wanting_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  return m == WM_GETDLGCODE ? DLGC_WANTTAB : usr::def_window_proc(w, m, wp, lp);
}

// Window classes are registered once for the process, while this is called both by the fixtures'
// suite set-up and by a test without a fixture. The once_flag makes the order of these calls
// irrelevant.
void register_window_class() {
  static std::once_flag once;
  std::call_once(once, [] {
    usr::WindowClass wc{};
    wc.proc = recording_proc;
    wc.className = u"KVSiteTestWindow";
    usr::register_class(wc);
    // The same structure is used again, so the second class differs from the first in its
    // procedure and name alone.
    wc.proc = tab_wanting_proc;
    wc.className = u"KVSiteTestTabWindow";
    usr::register_class(wc);
  });
}

// Copies a text into a fixed field of a request with its terminating zero. The text must be
// shorter than the field: one of N = 4 takes "abc" but not "abcd". A longer text fails the test
// and leaves the field as it was, since ASSERT_LT returns from here; the caller goes on.
template <std::size_t N>
void put(char16_t (&field)[N], const std::u16string& text) {
  ASSERT_LT(text.size(), N);
  std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
  field[text.size()] = 0;
}

// Each test runs on a thread of its own with a document window, a control
// window inside it, a container and the registered test class.
class OleSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { register_window_class(); }
  // The registry is redirected to the fixture's scratch drive before anything registers a class,
  // and the drawing's call log starts empty, so counts taken in a test begin at zero.
  void SetUp() override {
    drive_.use_for_registry();
    test_drawing_log() = {};
    g_dispatched.clear();
  }
  // Runs before the member drive_ is destroyed, so the registry stops using the scratch drive
  // while that drive still exists.
  void TearDown() override { reg::set_registry_folder(u""); }
  // Runs the body on a new thread, because an OLE apartment and the layer's data belong to a
  // thread. The order matters: the layer starts before the class is registered, and the window
  // goes before the class and the layer. A failed ASSERT in the body returns from the body alone,
  // so the clean-up below still runs. The container outlives the body, therefore each site made in
  // the body has to be destroyed there.
  void run(const std::function<void(FakeContainer&)>& body) {
    std::thread t([&] {
      // The class is served to the thread's apartment, which the layer starts.
      ASSERT_EQ(KVROI_Init(), 0u);
      kvp::testing::register_test_drawing();
      HWND doc = usr::create_window(0, u"KVSiteTestWindow", u"doc", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                    nullptr, nullptr);
      HWND control = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 10, 10, 96, 48, doc,
                                        nullptr, nullptr, nullptr);
      FakeContainer container(doc, control);
      body(container);
      usr::destroy_window(doc);
      kvp::testing::revoke_test_drawing();
      KVROI_Term();
      // Asked on the thread that started and ended the layer, after KVROI_Term: the thread must
      // have no layer data left, or the next start on it would find old state.
      EXPECT_EQ(KVROI_GetThreadData(), nullptr);
    });
    t.join();
  }
  static void save_link_source(FakeContainer& c);
  // Creates a site named "ole_1" in an application named "orders"; these texts come back later in
  // the object's host names, the ambient display name and the caption of the links dialog. The
  // caller owns the site and ends it with KVROI_ControlDestroy. EXPECT is used because ASSERT
  // cannot stand in a function that returns a value; after a failure the result is null.
  static KVROICONTROL* make(FakeContainer* container) {
    KVROI_ControlCreateInfo info{};
    put(info.displayName, u"ole_1");
    put(info.containerAppName, u"orders");
    info.clientSite = container;
    KVROICONTROL* site = nullptr;
    EXPECT_EQ(KVROI_ControlCreate(&info, &site), 0u);
    return site;
  }
  // Hands back the packed result instead of checking it, so tests can also expect failures. With
  // the defaults the object gets no storage of the caller's; given a storage id and a member name,
  // it is placed in that member.
  static std::uint32_t insert(KVROICONTROL* site, const std::u16string& name = kvp::testing::kTestDrawingProgId,
                              std::uint32_t storage = 0, const std::u16string& member = u"") {
    KVROI_InsertClassInfo request{};
    put(request.className, name);
    request.storage = storage;
    put(request.memberName, member);
    return KVROI_ControlInsertClass(site, &request);
  }
  // Gives a borrowed pointer: the reference that KVROI_ControlGetIUnknown adds is released at
  // once, and the object lives on through the site's own reference. Use the result before the site
  // is cleared or destroyed. A site without an object gives null.
  static IUnknown* object_of(KVROICONTROL* site) {
    IUnknown* o = nullptr;
    KVROI_ControlGetIUnknown(site, &o);
    if (o) o->Release();
    return o;
  }
  kvp::testing::ScratchDrive drive_;
};

TEST_F(OleSite, ASiteWithoutContainerOrObjectWorks) {
  // A plain thread is used instead of run(), which would start the layer first; here creating the
  // site has to do that. KVROI_Term at the end balances this start.
  std::thread t([] {
    KVROI_ControlCreateInfo info{};
    KVROICONTROL* site = nullptr;
    ASSERT_EQ(KVROI_ControlCreate(&info, &site), 0u);
    ASSERT_NE(site, nullptr);
    ASSERT_NE(KVROI_GetThreadData(), nullptr);  // the layer started for it
    // The out-value starts at -1, which none of the expected answers is, so the first answer must
    // have been written by the call. The later calls share the variable, and the expected 1 and 0
    // alternate or repeat what was just seen.
    std::int32_t v = -1;
    EXPECT_EQ(KVROI_ControlGetDisplayType(site, &v), 0u);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(KVROI_ControlGetContentsAllowed(site, &v), 0u);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(KVROI_ControlGetLinkUpdateOptions(site, &v), 0u);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(site->m_sizeMode, 0);
    EXPECT_EQ(site->m_designMode, 1);  // no container counts as design mode
    // Without a client site the calls that would ask the container answer with codes of their own:
    // -99 for the invalidation and -4019 for the window.
    EXPECT_EQ(site->InvalidateContainer(), -99);
    HWND w = nullptr;
    EXPECT_EQ(site->Window(&w), -4019);
    EXPECT_EQ(KVROI_ControlClear(site), 0u);
    EXPECT_EQ(KVROI_ControlHasBinary(site, &v), 0);
    EXPECT_EQ(v, 0);
    // Clearing a site without an object succeeds, but saving one fails with -4105, the code the
    // other entries also use when there is no object to work on.
    EXPECT_EQ(KVROI_ControlSave(site), pack(-4105, -1));
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
    KVROI_Term();
  });
  t.join();
}

// Four shapes of answer are told apart: a packed code with -9 in the low half, the same high half
// with -1 (0xFFFF) for Save and Select, the bare -4008, and a plain 0 for PointInIPWindow. A
// caller that tests the wrong shape would misread the failure, so each entry's own shape is fixed
// here.
TEST_F(OleSite, NullHandlesAnswerTheirShapes) {
  std::int32_t flag = 7;
  IUnknown* unknown = nullptr;
  // The address 1 is a marker that is not dereferenced. As it is not null, finding null at the end
  // shows that the failing call wrote the out-argument; flag starts at 7 for the same reason.
  auto* client = reinterpret_cast<IROIClientSite*>(std::uintptr_t{1});
  struct Case {
    const char* name;
    std::uint32_t got, want;
  } cases[] = {
      {"Destroy", KVROI_ControlDestroy(nullptr), kNullSite},
      {"Clear", KVROI_ControlClear(nullptr), kNullSite},
      {"Show", KVROI_ControlShow(nullptr, nullptr), kNullSite},
      {"Activate", KVROI_ControlActivate(nullptr, nullptr), kNullSite},
      {"Save", KVROI_ControlSave(nullptr), 0xF058FFFFu},
      {"Select", KVROI_ControlSelect(nullptr, nullptr), 0xF058FFFFu},
      {"AddVerbsToMenu", KVROI_ControlAddVerbsToMenu(nullptr, nullptr), kNullSite},
      {"SetIROIClientSite", KVROI_ControlSetIROIClientSite(nullptr, nullptr), kNullSite},
      {"GetIROIControlSite", KVROI_ControlGetIROIControlSite(nullptr, &client), kNullSite},
      {"GetIUnknown", static_cast<std::uint32_t>(KVROI_ControlGetIUnknown(nullptr, &unknown)),
       static_cast<std::uint32_t>(-4008)},
      {"HasBinary", static_cast<std::uint32_t>(KVROI_ControlHasBinary(nullptr, &flag)),
       static_cast<std::uint32_t>(-4008)},
      {"PointInIPWindow", static_cast<std::uint32_t>(KVROI_ControlPointInIPWindow(nullptr, 1, 1)), 0u},
  };
  // Each entry was already called once while the table was being filled, so this loop just
  // compares the results, and the two out-arguments below are final by now.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(client, nullptr);  // the out-argument is cleared, not left as it came
}

// Data of one format goes in and out of the object: texts with their
// terminating zero, 8-bit for format 1 and UTF-16 otherwise.
TEST_F(OleSite, DataOfOneFormatGoesInAndOutOfTheObject) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    std::u16string text = u"kept";
    std::vector<std::uint8_t> bytes{7};
    // With no object in the site the text transfers fail with -4105 in both directions, while the
    // request for the data object below fails with -4008 and clears the pointer it was given.
    EXPECT_EQ(site->GetDataString(13, &text), -4105);
    EXPECT_EQ(site->SetDataString(1, u"abc"), -4105);
    EXPECT_EQ(site->LinkItem(), u"");
    IDataObject* data = reinterpret_cast<IDataObject*>(std::uintptr_t{1});
    EXPECT_EQ(KVROI_ControlsysGetOleIDataObject(site, &data), pack(-4008, -9));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(KVROI_ControlsysGetOleIDataObject(nullptr, &data), kNullSite);
    ASSERT_EQ(insert(site), 0u);
    ASSERT_EQ(KVROI_ControlsysGetOleIDataObject(site, &data), 0u);
    ASSERT_NE(data, nullptr);
    data->Release();
    EXPECT_EQ(site->LinkItem(), u"") << "an embedding has no link source";
    auto& log = test_drawing_log();
    // The log is emptied after the insert, so the three transfers that follow account for the
    // whole count of "Close 0" further down.
    log.calls.clear();
    EXPECT_EQ(site->SetDataString(1, u"abc"), 0);
    EXPECT_EQ(site->SetDataString(13, u"h\u00e9"), 0);
    EXPECT_EQ(site->SetDataBinary(49, "\x01\x02", 2), 0);
    std::vector<std::string> sets;
    // A transfer logs more than its SetData call, as the object is also run and closed. The prefix
    // search keeps the SetData lines in their order.
    for (const std::string& call : log.calls)
      if (call.rfind("SetData", 0) == 0) sets.push_back(call);
    // "abc" in format 1 becomes 61 62 63 and one zero byte. In format 13 the two characters h and
    // U+00E9 become 68 00 and e9 00, low byte first, followed by a two-byte zero. SetDataBinary
    // passes its two bytes on with no terminator.
    EXPECT_EQ(sets, (std::vector<std::string>{"SetData 1 61 62 63 00", "SetData 13 68 00 e9 00 00 00",
                                              "SetData 49 01 02"}));
    EXPECT_EQ(log.count("Close 0"), 3u) << "each transfer ran the object and closed it again, saving if dirty";
    ASSERT_EQ(site->GetDataString(13, &text), 0);
    EXPECT_EQ(text, u"h\u00e9");
    // The same data read as bytes still has the two-byte terminator, six bytes in all, while
    // GetDataString has dropped it from the text.
    ASSERT_EQ(site->GetDataBinary(13, &bytes), 0);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x68, 0, 0xe9, 0, 0, 0}));
    // The vector still holds those six bytes from the call before, so finding it empty shows that
    // a failed read clears the result rather than leaving old data.
    EXPECT_EQ(site->GetDataBinary(2, &bytes), -6194) << "a format the object does not give";
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
  });
}

TEST_F(OleSite, InsertingAClassEmbedsTheObjectAndTellsTheContainer) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(c.refs, 1);  // the site holds the container
    // An unknown class name fails with -4101 and leaves the site empty but usable: the next insert
    // on the same site succeeds.
    EXPECT_EQ(insert(site, u"No.Such.Class"), pack(-4101, -1));
    EXPECT_EQ(object_of(site), nullptr);
    // Counted after the failed insert, so anything the container was told during that attempt
    // stays out of the comparison with cleared + 1.
    const std::size_t cleared = c.count("OnObjectCleared");
    ASSERT_EQ(insert(site), 0u);
    ASSERT_NE(object_of(site), nullptr);
    const auto& log = test_drawing_log();
    // Each of these steps must happen exactly once per insert. A second DAdvise, for example,
    // would make the site hear of every change twice. The host names come from the texts that
    // make() put into the site.
    for (const char* call : {"InitNew", "SetClientSite", "SetHostNames orders ole_1", "DAdvise 1",
                             "SetContainedObject 1"})
      EXPECT_EQ(log.count(call), 1u) << call;
    EXPECT_EQ(c.count("OnObjectInserted"), 1u);
    EXPECT_EQ(c.count("OnObjectCleared"), cleared + 1);  // each insert starts from a cleared site
    std::int32_t has = 0;
    EXPECT_EQ(KVROI_ControlHasBinary(site, &has), 0);
    EXPECT_EQ(has, 1);
    char16_t name[8] = {};
    // The call is told a limit of 4 and gives the first four characters of the class's user name.
    // The buffer is larger and zeroed, so the comparison finds an end of string in either case.
    EXPECT_EQ(KVROI_ControlUserClassName(site, name, 4), 0);
    EXPECT_EQ(std::u16string(name), u"Test");
    // The site is listed by the container document of its window.
    KVROIAPPLICATION* app = KVROI_GetThreadData();
    HWND doc = nullptr;
    std::int32_t err = 0;
    c.DocWindow(&doc, &err);
    // FindDocWindow turns the container's document window into the key that GetDocWindow takes.
    // The sites of one document window share this object, which is how an object enumerates its
    // neighbours.
    KVROIDOCWINDOW* document = app->GetDocWindow(app->FindDocWindow(doc));
    ASSERT_NE(document, nullptr);
    IEnumUnknown* e = nullptr;
    ASSERT_EQ(document->Container()->EnumObjects(0, &e), S_OK);
    IUnknown* listed = nullptr;
    // Next hands out a reference that belongs to the caller, so both the listed object and the
    // enumerator are released before the site goes; otherwise the count of living drawings below
    // would not reach 0.
    EXPECT_EQ(e->Next(1, &listed, nullptr), S_OK);
    EXPECT_NE(listed, nullptr);
    if (listed) listed->Release();
    e->Release();
    // Destroying the site must give up both ends: no drawing is alive afterwards, and the
    // container's count falls from 1 back to 0.
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
    EXPECT_EQ(test_drawing_log().alive, 0);
    EXPECT_EQ(c.refs, 0);
  });
}

TEST_F(OleSite, DrawingKeepsABitmapUntilTheViewChanges) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    // A memory device context starts with a one-pixel bitmap, so a real one is selected in to draw
    // on. The previous bitmap is kept, because a bitmap must be selected out again before it can
    // be deleted.
    HDC screen = gdi::get_dc(nullptr);
    HDC dc = gdi::create_compatible_dc(screen);
    HBITMAP bitmap = gdi::create_compatible_bitmap(screen, 120, 80);
    gdi::release_dc(nullptr, screen);
    void* old = gdi::select_object(dc, bitmap);
    // The rectangle runs from (10,10) to (50,40). The pixel at (20,20) lies inside it and must be
    // painted; the one at (5,5) lies outside and must not be.
    const KVROI_DrawInfo draw{dc, {10, 10, 50, 40}};
    EXPECT_EQ(KVROI_ControlShow(site, &draw), 0u);
    EXPECT_EQ(gdi::get_pixel(dc, 20, 20), kvp::testing::kTestDrawingColour);
    EXPECT_NE(gdi::get_pixel(dc, 5, 5), kvp::testing::kTestDrawingColour);
    EXPECT_EQ(KVROI_ControlShow(site, &draw), 0u);
    EXPECT_EQ(test_drawing_log().count("Draw 1"), 1u);  // the second copy came from the cache
    const std::size_t invalidated = c.count("Invalidate");
    // The drawing reports a view change when its text changes. The site has to pass that on to the
    // container and drop its cached bitmap, so the next Show asks the object to draw again and the
    // count of "Draw 1" rises from 1 to 2.
    kvp::testing::set_test_drawing_text(object_of(site), u"changed");
    EXPECT_EQ(c.count("OnViewChange 7"), 1u);
    EXPECT_EQ(c.count("Invalidate"), invalidated + 1);
    EXPECT_EQ(KVROI_ControlShow(site, &draw), 0u);
    EXPECT_EQ(test_drawing_log().count("Draw 1"), 2u);
    // The selection is undone first, then the bitmap and the context are deleted; a bitmap still
    // selected into a context cannot be deleted.
    gdi::select_object(dc, old);
    gdi::delete_object(bitmap);
    gdi::delete_dc(dc);
    KVROI_ControlDestroy(site);
  });
}

TEST_F(OleSite, ObjectDataTravelsAsACompoundFileImage) {
  run([](FakeContainer& c) {
    KVROICONTROL* from = make(&c);
    ASSERT_EQ(insert(from), 0u);
    kvp::testing::set_test_drawing_text(object_of(from), u"hello");
    KVROI_BinaryInfo record{};
    ASSERT_EQ(KVROI_ControlGetBinary(from, &record), 0);
    // The header of a compound file alone takes 512 bytes, so an image holding any stream is
    // longer. The four bytes compared next are the start of that format's signature.
    ASSERT_GT(record.count, 512u);
    EXPECT_EQ(std::memcmp(record.data, "\xD0\xCF\x11\xE0", 4), 0);
    // KVROI_ControlSetBinary gets no separate size, so the bytes are preceded by their count in
    // four bytes. The copy is made before KVROI_ControlFreeBinary, which gives the record's memory
    // back and sets the pointer to null.
    std::vector<std::uint8_t> blob(4 + record.count);
    std::memcpy(blob.data(), &record.count, 4);
    std::memcpy(blob.data() + 4, record.data, record.count);
    EXPECT_EQ(KVROI_ControlFreeBinary(from, &record), 0);
    EXPECT_EQ(record.memory, nullptr);

    KVROICONTROL* to = make(&c);
    EXPECT_EQ(KVROI_ControlSetBinary(to, blob.data()), 0);
    // The second site loaded its object from the bytes: the text is the first one's, and the
    // drawing's Load was called once.
    ASSERT_NE(object_of(to), nullptr);
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(to)), u"hello");
    EXPECT_EQ(test_drawing_log().count("Load"), 1u);
    // A count of 0 means no bytes follow, so a single 32-bit zero is a complete blob. It is
    // accepted and removes the object, whereas a null pointer is refused with -4074.
    const std::uint32_t none = 0;
    EXPECT_EQ(KVROI_ControlSetBinary(to, &none), 0);  // an empty blob only clears
    EXPECT_EQ(object_of(to), nullptr);
    EXPECT_EQ(KVROI_ControlSetBinary(to, nullptr), -4074);
    KVROI_ControlDestroy(to);
    KVROI_ControlDestroy(from);
    EXPECT_EQ(test_drawing_log().alive, 0);
  });
}

TEST_F(OleSite, ActivationLocksTheObjectRunningOnce) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    KVROI_ActivateInfo request{};
    // A request of kind 6 runs the verb given in the record, here in-place activation, which the
    // drawing logs as "DoVerb -5".
    request.kind = 6;
    request.verb = OLEIVERB_INPLACEACTIVATE;
    EXPECT_EQ(KVROI_ControlActivate(site, &request), 0u);
    EXPECT_EQ(site->m_inPlaceActive, 1);
    EXPECT_EQ(c.count("OnInPlaceActivate"), 1u);
    HWND window = nullptr;
    EXPECT_EQ(site->GetControlWindow(&window), 0);
    EXPECT_TRUE(usr::is_window(window));
    // The record is built afresh, so the second activation gets the same input as the first one.
    // The object is already locked running by then, and the count must stay at one lock.
    request = {};
    request.kind = 6;
    request.verb = OLEIVERB_INPLACEACTIVATE;
    EXPECT_EQ(KVROI_ControlActivate(site, &request), 0u);
    EXPECT_EQ(test_drawing_log().count("LockRunning 1"), 1u);
    // An unknown kind is refused with -6055 before the object is reached, which the unchanged
    // count of verbs shows.
    request.kind = 9;
    const std::size_t verbs = test_drawing_log().count("DoVerb -5");
    EXPECT_EQ(KVROI_ControlActivate(site, &request), pack(-6055, -9));
    EXPECT_EQ(test_drawing_log().count("DoVerb -5"), verbs);
    // Leaving in-place activity releases the one lock that activation took. Were the lock taken
    // once per activation, a single unlock here would leave the object running.
    EXPECT_EQ(KVROI_ControlInPlaceDeactivate(site), 0u);
    EXPECT_EQ(test_drawing_log().count("LockRunning 0"), 1u);
    EXPECT_EQ(site->m_inPlaceActive, 0);
    EXPECT_EQ(c.count("OnInPlaceDeactivated"), 1u);
    // After the deactivation there is no in-place window to test the point against and the answer
    // is 1, whereas a null site answers 0.
    EXPECT_EQ(KVROI_ControlPointInIPWindow(site, 500, 500), 1);  // no in-place window: 1
    KVROI_ControlDestroy(site);
  });
}

TEST_F(OleSite, ARefusedDeactivationLeavesTheObjectInPlace) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    ASSERT_EQ(KVROI_ControlDoVerb(site, OLEIVERB_INPLACEACTIVATE), 0u);
    // The drawing now refuses to leave in-place activity. The entry reports -4149 and the site
    // must keep m_inPlaceActive at 1, so its state goes on matching the object's.
    test_drawing_log().refuseInPlace = true;
    EXPECT_EQ(KVROI_ControlInPlaceDeactivate(site), pack(-4149, -9));
    EXPECT_EQ(site->m_inPlaceActive, 1);
    // Switched off before the site is destroyed, because destroying an active site deactivates the
    // object as well.
    test_drawing_log().refuseInPlace = false;
    KVROI_ControlDestroy(site);
  });
}

TEST_F(OleSite, DestroyingAnActiveSiteDeactivatesAndReleasesTheObjectOnce) {
  run([](FakeContainer& c) {
    c.design = 1;
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    ASSERT_EQ(KVROI_ControlUIActivate(site), 0u);
    EXPECT_EQ(site->m_uiActive, 1);
    HWND doc = nullptr;
    std::int32_t err = 0;
    c.DocWindow(&doc, &err);
    // The message is posted, not sent, so it stays in the queue until something pumps it. Nothing
    // in the body does, so its arrival in g_dispatched can come from KVROI_ControlDestroy alone.
    usr::post_message(doc, kvvm::ole::kDrainMessage, 0, 0);
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
    EXPECT_EQ(g_dispatched.size(), 1u);  // the queued message went before the object
    const auto& log = test_drawing_log();
    // The object is told once to leave UI activity and is released once by the site; with a second
    // Release the object could be freed while others still use it. The container hears one
    // OnUIActivate and one OnUIDeactivate to match.
    EXPECT_EQ(log.count("UIDeactivate"), 1u);
    EXPECT_EQ(log.count("Release"), 1u);
    EXPECT_EQ(log.alive, 0);
    EXPECT_EQ(c.count("OnUIActivate"), 1u);
    EXPECT_EQ(c.count("OnUIDeactivate"), 1u);
  });
}

TEST_F(OleSite, ObjectsAreSavedIntoFilesAndOpenedFromThem) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    kvp::testing::set_test_drawing_text(object_of(site), u"kept");
    // SaveAs names the file; Save afterwards needs no name, as the site then knows where its
    // object lives.
    KVROI_SaveAsInfo save{};
    put(save.name, u"C:\\drawing.ole");
    EXPECT_EQ(KVROI_ControlSaveAs(site, &save), 0u);
    EXPECT_EQ(KVROI_ControlSave(site), 0u);
    KVROI_ControlDestroy(site);

    KVROICONTROL* opened = make(&c);
    KVROI_OpenInfo open{};
    put(open.name, u"C:\\nothing.ole");
    // A missing file gives -4057, and the same site can then open another file, so a failed open
    // leaves it in working order.
    EXPECT_EQ(KVROI_ControlOpen(opened, &open), pack(-4057, -1));
    put(open.name, u"C:\\drawing.ole");
    ASSERT_EQ(KVROI_ControlOpen(opened, &open), 0u);
    EXPECT_EQ(opened->GetDocFileName(), u"C:\\drawing.ole");
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(opened)), u"kept");
    KVROI_ControlDestroy(opened);
  });
}

// A length-prefixed byte block (shBinary) of the bytes.
std::vector<std::uint8_t> blob(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> b(4 + bytes.size());
  const auto n = static_cast<std::uint32_t>(bytes.size());
  // The count goes in front in the machine's own byte order, the way a 32-bit field is read back.
  // An empty input gives four zero bytes, which is a valid empty block.
  std::memcpy(b.data(), &n, 4);
  std::copy(bytes.begin(), bytes.end(), b.begin() + 4);
  return b;
}

// An embedded OLE 1 object of a class: version, format 2, the class, topic
// and item names, the native data.
std::vector<std::uint8_t> ole1_object(const std::string& className, const std::string& native,
                                      std::uint32_t format = 2) {
  std::vector<std::uint8_t> b;
  auto word = [&](std::uint32_t v) {
    // Numbers are written low byte first whatever the machine's order: 0x0501 becomes 01 05 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto name = [&](const std::string& n) {
    // The length of a name includes its terminating zero, so the empty item name below is written
    // as the length 1 and one zero byte, not as the length 0.
    word(static_cast<std::uint32_t>(n.size() + 1));
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(0);
  };
  word(0x0501);
  word(format);
  name(className);
  name("C:\\old.doc");
  name("");
  // The native data has a length in front but no terminator: "x" is written as 01 00 00 00 78.
  // Cutting bytes off the end thus makes the length promise more than is there.
  word(static_cast<std::uint32_t>(native.size()));
  b.insert(b.end(), native.begin(), native.end());
  return b;
}

TEST_F(OleSite, OleOneObjectsBecomeCompoundFilesOfTheirClass) {
  run([this](FakeContainer& c) {
    const std::u16string_view wide = kvp::testing::kTestDrawingProgId;
    // The characters are narrowed one by one, which keeps the name because a program id is plain
    // ASCII.
    const std::string progId(wide.begin(), wide.end());
    const std::vector<std::uint8_t> object = ole1_object(progId, "native bytes");
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(KVROI_ControlSetBinary(site, blob(object).data()), 0);
    ASSERT_NE(object_of(site), nullptr) << "an object of the class the OLE 1 name registers";
    // The object's storage carries the native data behind its byte count.
    IStream* native = nullptr;
    ASSERT_NE(site->m_pOleStorage, nullptr);
    // In this literal the hexadecimal escape ends at the letter O, which is no hexadecimal digit,
    // so the name begins with the single character 1.
    ASSERT_EQ(site->m_pOleStorage->OpenStream(u"\x0001Ole10Native", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                                &native),
              S_OK);
    char data[64] = {};
    std::uint32_t read = 0;
    native->Read(data, sizeof data, &read);
    native->Release();
    // The stream holds a four-byte count and the 12 bytes of "native bytes", 4 + 12 = 16, so the
    // text is compared from offset 4.
    ASSERT_EQ(read, 16u);
    EXPECT_EQ(std::string(data + 4, 12), "native bytes");

    // Neither a compound file nor an embedded OLE 1 object, or one cut short.
    for (const std::vector<std::uint8_t>& bad :
         {ole1_object(progId, "x", 1), ole1_object("No.Such.Class", "x"),
          std::vector<std::uint8_t>(object.begin(), object.end() - 3)}) {
      // Each bad input gets a site of its own, so the empty site afterwards is the result of this
      // refusal. The three inputs are an object of format 1, one of an unregistered class, and a
      // good one that lacks its last three bytes, where 12 native bytes are promised and 9 follow.
      KVROICONTROL* refused = make(&c);
      EXPECT_NE(KVROI_ControlSetBinary(refused, blob(bad).data()), 0);
      EXPECT_EQ(object_of(refused), nullptr);
      KVROI_ControlDestroy(refused);
    }

    // A file opens only when it may be converted, and is then a compound file.
    drive_.put("old.ole", std::string(object.begin(), object.end()));
    // convert is 0 in the zeroed record, so the first open must fail with -4057 and leave the file
    // unconverted; is_storage_file answers S_FALSE for it before and S_OK after the second open.
    // Converting rewrites the caller's file, hence the explicit consent.
    KVROI_OpenInfo open{};
    put(open.name, u"C:\\old.ole");
    EXPECT_EQ(KVROI_ControlOpen(site, &open), pack(-4057, -1));
    EXPECT_EQ(kvp::stg::is_storage_file(u"C:\\old.ole"), S_FALSE) << "left as it was";
    open.convert = 1;
    ASSERT_EQ(KVROI_ControlOpen(site, &open), 0u);
    EXPECT_NE(object_of(site), nullptr);
    EXPECT_EQ(kvp::stg::is_storage_file(u"C:\\old.ole"), S_OK);
    KVROI_ControlDestroy(site);
  });
}

TEST_F(OleSite, AnActiveXControlHearsOfTheAttributesItsAmbientPropertiesStandFor) {
  run([](FakeContainer& c) {
    kvp::testing::TestDrawingLog& log = kvp::testing::test_drawing_log();
    // The log's settings describe the object to be made, so they are set before the insert and put
    // back at the end of the test.
    log.control = true;
    log.controlFlags = kvp::CTRLINFO_EATS_ESCAPE;
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    // Returns the ambient and freeze calls since the last reading and then empties the whole log,
    // including lines of other kinds. Each expectation therefore covers just the calls between two
    // readings.
    auto told = [&] {
      std::vector<std::string> out;
      for (const std::string& call : log.calls)
        if (call.rfind("OnAmbient", 0) == 0 || call.rfind("Freeze", 0) == 0) out.push_back(call);
      log.calls.clear();
      return out;
    };
    // Drops what the insert itself logged.
    told();
    // The window layer's attribute writes reach the site through its default.
    const auto& field = kvvm::fn::field_seams();
    // Six attribute codes lead to four notifications, so not each attribute has an ambient
    // property of its own behind it. The notifications must come in the order in which the
    // attributes changed.
    for (std::intptr_t code : {19, 30, 36, 37, 20, 38})
      field.ole_site(nullptr, site, kvvm::fn::FieldOle::AttributeChanged, code);
    EXPECT_EQ(told(), (std::vector<std::string>{"OnAmbientPropertyChange -701", "OnAmbientPropertyChange -703",
                                                "OnAmbientPropertyChange -704", "OnAmbientPropertyChange -708"}));
    field.ole_site(nullptr, site, kvvm::fn::FieldOle::DisplayType, 0);
    std::int32_t type = -1;
    EXPECT_EQ(KVROI_ControlGetDisplayType(site, &type), 0u);
    EXPECT_EQ(type, 0);
    // Here four codes lead to three notifications. These go through the exported entry directly,
    // the ones above through the window layer's default, and both must end in the same calls on
    // the object.
    for (std::int32_t code : {12, 25, 29, 13}) KVROI_ControlWindowAttributeChanged(site, code);
    EXPECT_EQ(told(), (std::vector<std::string>{"OnAmbientPropertyChange -702", "OnAmbientPropertyChange -701",
                                                "OnAmbientPropertyChange -707"}));

    // Freezing, the keys and the default look are a control's only.
    std::int32_t eats = -1;
    // While m_isOCX is 0 these entries succeed without reaching the object. The answer for Escape
    // is 0 even though the drawing's control flags claim the key, which shows that the flag of the
    // site is looked at first.
    EXPECT_EQ(KVROI_ControlFreezeEvents(site, 1), 0);
    EXPECT_EQ(KVROI_ControlEatsEscape(site, &eats), 0);
    EXPECT_EQ(eats, 0);
    EXPECT_TRUE(told().empty());
    site->m_isOCX = 1;
    // The counter goes 1, 2, 1 and then 0, 0: two freezes, one thaw, and two more thaws of which
    // the last finds nothing to undo. All five calls still reach the object, so the lower limit
    // concerns the site's counter and not what is passed on.
    KVROI_ControlFreezeEvents(site, 1);
    KVROI_ControlFreezeEvents(site, 1);
    KVROI_ControlFreezeEvents(site, 0);
    EXPECT_EQ(site->m_freezeCount, 1);
    KVROI_ControlFreezeEvents(site, 0);
    KVROI_ControlFreezeEvents(site, 0);
    EXPECT_EQ(site->m_freezeCount, 0) << "never below 0";
    EXPECT_EQ(told().size(), 5u);
    // The drawing's flags name Escape alone, so the same control eats that key and leaves Return.
    EXPECT_EQ(KVROI_ControlEatsEscape(site, &eats), 0);
    EXPECT_EQ(eats, 1);
    EXPECT_EQ(KVROI_ControlEatsReturn(site, &eats), 0);
    EXPECT_EQ(eats, 0);
    // Keys of the control's mnemonics go to the control.
    const kvp::usr::Accel keys[] = {{kvp::FVIRTKEY, 0, 'A', 1}, {0, 0, 'x', 2}};
    HACCEL table = kvp::usr::create_accelerator_table(keys, 2);
    log.controlAccel = table;
    log.controlAccelCount = 2;
    kvp::usr::Message key{nullptr, WM_KEYDOWN, 'A', 0, 0, {}};
    EXPECT_EQ(KVROI_ControlTranslateAccelerator(site, &key), 1);
    key.message = WM_CHAR;
    key.wParam = 'x';
    EXPECT_EQ(KVROI_ControlTranslateAccelerator(site, &key), 1);
    key.wParam = 'y';
    EXPECT_EQ(KVROI_ControlTranslateAccelerator(site, &key), 0);
    // WM_SYSKEYDOWN is the key pressed together with Alt. The entry for 'A' does not ask for Alt,
    // so the key is not the control's.
    key = {nullptr, WM_SYSKEYDOWN, 'A', 0, 0, {}};
    EXPECT_EQ(KVROI_ControlTranslateAccelerator(site, &key), 0) << "the entry asks for no Alt";
    std::vector<std::string> mnemonics;
    for (const std::string& call : log.calls)
      if (call.rfind("OnMnemonic", 0) == 0) mnemonics.push_back(call);
    // Of the four keys the two accepted ones reached the control, once each and in order; the
    // refused ones must not call OnMnemonic at all.
    EXPECT_EQ(mnemonics, (std::vector<std::string>{"OnMnemonic 65", "OnMnemonic 120"}));
    // The control gives the table up before it is destroyed, so nothing can look a key up in a
    // dead handle.
    log.controlAccel = nullptr;
    log.controlAccelCount = 0;
    kvp::usr::destroy_accelerator_table(table);
    told();
    Variant v{};
    ASSERT_EQ(KVROI_ControlDisplayAsDefault(site, 1), 0);
    EXPECT_EQ(told(), std::vector<std::string>{"OnAmbientPropertyChange -713"});
    // The control hears that the property changed and must then read the new value from the site,
    // so the value has to be in place when it asks.
    ASSERT_EQ(site->AmbientProperty(-713, &v), S_OK);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);
    site->m_isOCX = 0;
    KVROI_ControlDestroy(site);
    log.control = false;
    log.controlFlags = 0;
  });
}

TEST_F(OleSite, AnObjectCanLiveInAMemberOfAStorage) {
  run([](FakeContainer& c) {
    std::uint32_t storage = 0;
    const std::int32_t reserved = 0;
    ASSERT_EQ(KVROI_StorageCreate(&reserved, &storage), 0u);
    KVROI_StorageOpenInfo info{};
    put(info.name, u"C:\\objects.stg");
    // With no read or share mode given the storage uses its own defaults; create asks for the file
    // to be made.
    info.readMode = kvvm::ole::kNotGiven;
    info.shareMode = kvvm::ole::kNotGiven;
    info.create = 1;
    ASSERT_EQ(KVROI_StorageOpen(storage, &info), 0u);
    KVROICONTROL* site = make(&c);
    // The object is written into the member "first" of the open storage, and the name of its
    // document is then the file of that storage, not the member's name.
    ASSERT_EQ(insert(site, kvp::testing::kTestDrawingProgId, storage, u"first"), 0u);
    EXPECT_EQ(site->GetDocFileName(), u"C:\\objects.stg");
    kvp::testing::set_test_drawing_text(object_of(site), u"in member");
    EXPECT_EQ(KVROI_ControlSave(site), 0u);
    std::int32_t exists = 0;
    EXPECT_EQ(KVROI_StorageMemberExists(storage, u"first", &exists), 0u);
    EXPECT_EQ(exists, 1);

    // The first site is destroyed before this one opens the member. The text read afterwards can
    // therefore come from nothing but the saved storage.
    KVROICONTROL* second = make(&c);
    KVROI_OpenInfo open{};
    put(open.name, u"first");
    open.storage = storage;
    KVROI_ControlDestroy(site);
    ASSERT_EQ(KVROI_ControlOpen(second, &open), 0u);
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(second)), u"in member");
    EXPECT_EQ(second->GetDocFileName(), u"C:\\objects.stg");
    // Closing the storage takes the file name from a site that still lives in it, while the site
    // itself stays valid and is destroyed before the storage.
    KVROI_StorageClose(storage);
    EXPECT_EQ(second->GetDocFileName(), u"") << "the storage is closed";
    KVROI_ControlDestroy(second);
    KVROI_StorageDestroy(storage);
  });
}

TEST_F(OleSite, ObjectsAreCopiedCutAndPastedThroughTheClipboard) {
  run([](FakeContainer& c) {
    KVROICONTROL* from = make(&c);
    // Without an object there is nothing to cut, and -4105 is reported before the clipboard is
    // used by any other step here.
    EXPECT_EQ(KVROI_ControlClipboardCut(from), pack(-4105, -1));
    ASSERT_EQ(insert(from), 0u);
    kvp::testing::set_test_drawing_text(object_of(from), u"copied");
    ASSERT_EQ(KVROI_ControlClipboardCopy(from), 0u);

    KVROICONTROL* to = make(&c);
    std::int32_t can = 0;
    EXPECT_EQ(KVROI_ControlCanPaste(to, &can), 0u);
    EXPECT_EQ(can, 1);
    // The clipboard has not changed between the two questions; the answer turns from 1 to 0
    // because the site's own rule now forbids embeddings. Setting the rule back to 0 allows the
    // paste below.
    KVROI_ControlSetContentsAllowed(to, 1);  // links only
    EXPECT_EQ(KVROI_ControlCanPaste(to, &can), 0u);
    EXPECT_EQ(can, 0);
    KVROI_ControlSetContentsAllowed(to, 0);
    ASSERT_EQ(KVROI_ControlClipboardPaste(to), 0u);
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(to)), u"copied");
    // Same text, different objects: pasting creates a new object from the data instead of sharing
    // the source's.
    EXPECT_NE(object_of(to), object_of(from));

    kvp::testing::set_test_drawing_text(object_of(from), u"moved");
    // Cutting puts a copy on the clipboard and then clears the site. The paste after it replaces
    // the object that the target already holds.
    ASSERT_EQ(KVROI_ControlClipboardCut(from), 0u);
    EXPECT_EQ(object_of(from), nullptr);
    ASSERT_EQ(KVROI_ControlClipboardPaste(to), 0u);
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(to)), u"moved");
    KVROI_ControlDestroy(to);
    KVROI_ControlDestroy(from);
  });
  EXPECT_EQ(test_drawing_log().alive, 0);  // the thread's end let the clipboard's copy go
}

// A drawing saved into a file, for links to it.
void save_drawing(KVROICONTROL* site, const std::u16string& file, const std::u16string& text) {
  IUnknown* o = nullptr;
  KVROI_ControlGetIUnknown(site, &o);
  // The reference is held while the text is changed and given back before saving, so the site is
  // again the only holder of the object that this function knows of.
  kvp::testing::set_test_drawing_text(o, text);
  if (o) o->Release();
  KVROI_SaveAsInfo save{};
  put(save.name, file);
  EXPECT_EQ(KVROI_ControlSaveAs(site, &save), 0u);
}

// The drawing a site's link is bound to ("" when the site holds no link).
std::u16string linked_text(KVROICONTROL* site) {
  // Three answers are possible: an empty text when the site has no object or its object is no
  // link, "<unbound>" when the link is not connected to its source, and else the source's text.
  IOleLink* link = nullptr;
  IUnknown* o = nullptr;
  KVROI_ControlGetIUnknown(site, &o);
  if (o) {
    o->QueryInterface(IID_IOleLink, reinterpret_cast<void**>(&link));
    o->Release();
  }
  if (!link) return u"";
  IUnknown* source = nullptr;
  // GetBoundSource reports a connection that exists and does not make one, so reading the text
  // here does not hide a link that failed to bind.
  link->GetBoundSource(&source);
  link->Release();
  const std::u16string text = source ? kvp::testing::test_drawing_text(source) : u"<unbound>";
  if (source) source->Release();
  return text;
}

// A subclassed in-place window tells the container of its focus and goes
// on to its own procedure; once deactivated it has its procedure back.
TEST_F(OleSite, ASubclassedInPlaceWindowReportsItsFocus) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    HWND doc = nullptr;
    std::int32_t err = 0;
    c.DocWindow(&doc, &err);
    HWND window = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, doc, nullptr,
                                     nullptr, nullptr);
    // The window's own procedure is remembered, to check at the end that this very one is put
    // back.
    const auto own = usr::get_window_long_ptr(window, GWLP_WNDPROC);
    ASSERT_EQ(site->SubClassIPWindow(window), 0);
    // A second call must not subclass again. It would save KVROI_OLEIPSubClass as the window's own
    // procedure, and passing a message on would then call itself.
    EXPECT_EQ(site->SubClassIPWindow(window), 0) << "once";
    EXPECT_EQ(usr::get_window_long_ptr(window, GWLP_WNDPROC), reinterpret_cast<std::intptr_t>(&KVROI_OLEIPSubClass));
    EXPECT_NE(usr::get_prop(window, u"KVOLEIP"), nullptr);
    const std::size_t set = c.count("OnInPlaceSetFocus"), kill = c.count("OnInPlaceKillFocus");
    g_dispatched.clear();
    usr::send_message(window, WM_SETFOCUS, 0, 0);
    usr::send_message(window, WM_KILLFOCUS, 0, 0);
    // The drain message means nothing to the subclass. It arrives in g_dispatched through
    // recording_proc, so it was passed on, and once only.
    usr::send_message(window, kvvm::ole::kDrainMessage, 0, 0);
    EXPECT_EQ(c.count("OnInPlaceSetFocus"), set + 1);
    EXPECT_EQ(c.count("OnInPlaceKillFocus"), kill + 1);
    EXPECT_EQ(g_dispatched.size(), 1u) << "the window's own procedure still runs";
    // The subclass finds its site through the window property. Called for a window that lacks it,
    // the procedure answers 0 instead of using a site.
    EXPECT_EQ(KVROI_OLEIPSubClass(doc, WM_SETFOCUS, 0, 0), 0) << "a window without the property";
    // Undone while the window still exists; the property goes together with the procedure.
    site->UnsubClassIPWindow();
    EXPECT_EQ(usr::get_window_long_ptr(window, GWLP_WNDPROC), own);
    EXPECT_EQ(usr::get_prop(window, u"KVOLEIP"), nullptr);
    usr::destroy_window(window);
    KVROI_ControlDestroy(site);
  });
}

// Select with the menu flag puts the object's verbs into the menu: the
// test drawing's, by their ids; an empty site's menu gets the disabled item
// for no object.
TEST_F(OleSite, SelectingWithAMenuPutsTheObjectsVerbsInIt) {
  run([](FakeContainer& c) {
    // Reads an item by its position, because the item changes from a plain command to a popup
    // during the test and can then no longer be found by its id.
    auto text = [](HMENU menu, std::uint32_t position) {
      char16_t buffer[128] = {};
      usr::get_menu_string(menu, position, buffer, 128, MF_BYPOSITION);
      return std::u16string(buffer);
    };
    HMENU menu = usr::create_popup_menu();
    usr::append_menu(menu, MF_STRING, 1, u"&Object");
    KVROICONTROL* empty = make(&c);
    // The record names the menu, the position of the item to change and the ids 500 to 599 that
    // the verbs may use. The drawing has two verbs, which get 500 and 501.
    KVROI_MenuInfo record{0, 1, menu, 0, 500, 599};
    EXPECT_EQ(KVROI_ControlAddVerbsToMenu(empty, &record), 0u);
    EXPECT_EQ(text(menu, 0), u"&Object");
    EXPECT_NE(usr::get_menu_state(menu, 0, MF_BYPOSITION) & MF_GRAYED, 0u);

    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    record.objectPresent = 1;
    ASSERT_EQ(KVROI_ControlSelect(site, &record), 0u);
    // The item that was a disabled command is now a popup with the verbs, and the site remembers
    // that popup in m_hVerbMenu.
    HMENU verbs = usr::get_sub_menu(menu, 0);
    ASSERT_NE(verbs, nullptr);
    EXPECT_EQ(site->m_hVerbMenu, verbs);
    EXPECT_EQ(text(menu, 0), u"Drawing &Object");
    ASSERT_EQ(usr::get_menu_item_count(verbs), 2);
    for (std::uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(usr::get_menu_item_id(verbs, static_cast<std::int32_t>(i)), 500 + i);
      EXPECT_EQ(text(verbs, i), kvp::testing::kTestDrawingVerbs[i]);
    }
    EXPECT_TRUE(site->IsSelected());
    // Without the menu flag the menu is left alone.
    record.menuPresent = 0;
    record.menu = nullptr;
    EXPECT_EQ(KVROI_ControlSelect(site, &record), 0u);
    EXPECT_EQ(usr::get_sub_menu(menu, 0), verbs);
    // Destroying the menu also destroys the popups attached to it, so the verbs' popup needs no
    // call of its own.
    usr::destroy_menu(menu);
    KVROI_ControlDestroy(site);
    KVROI_ControlDestroy(empty);
  });
}

// The file the link tests link to: "C:\\linked.ole", a drawing whose text is "linked".
void OleSite::save_link_source(FakeContainer& c) {
  KVROICONTROL* source = make(&c);
  ASSERT_EQ(insert(source), 0u);
  save_drawing(source, u"C:\\linked.ole", u"linked");
  // The source site is gone before any link is made, so a link has to find the drawing through the
  // file.
  KVROI_ControlDestroy(source);
}

// A new link takes the site's update option: on call it waits, automatic
// it is updated at once. A link whose source is gone is reported by the
// "Link Connection Invalid" box, whose "&Links..." opens the edit dialog;
// an embedding has no links to update.
TEST_F(OleSite, ALinkIsUpdatedAsItsOptionSaysAndAGoneSourceIsReported) {
  run([](FakeContainer& c) {
    save_link_source(c);
    // The log of the links dialog is shared by all tests of the process, so it is emptied before
    // its records are counted.
    ole::clear_links_dialog_log();
    auto link_to_file = [](KVROICONTROL* site) {
      KVROI_InsertInfo request{};
      request.link = 1;
      put(request.fileName, u"C:\\linked.ole");
      return KVROI_ControlInsert(site, &request);
    };
    auto option = [](KVROICONTROL* site) {
      std::uint32_t options = 0;
      site->m_pOleLink->GetUpdateOptions(&options);
      return options;
    };

    KVROICONTROL* embedded = make(&c);
    ASSERT_EQ(insert(embedded), 0u);
    EXPECT_EQ(embedded->UpdateLinksDialog(), 0);
    KVROICONTROL* onCall = make(&c);
    // The option is set before the link is made, as a new link takes over what the site says at
    // that moment.
    KVROI_ControlSetLinkUpdateOptions(onCall, 1);
    ASSERT_EQ(link_to_file(onCall), 0u);
    EXPECT_EQ(option(onCall), OLEUPDATE_ONCALL);
    EXPECT_TRUE(ole::links_dialog_log().empty()) << "neither the embedding nor the link on call is updated";

    KVROICONTROL* automatic = make(&c);
    ASSERT_EQ(link_to_file(automatic), 0u);
    EXPECT_EQ(option(automatic), OLEUPDATE_ALWAYS);
    std::vector<ole::LinksDialogRecord> log = ole::links_dialog_log();
    // Making the automatic link updated it at once: one record, with one link and no failure. Its
    // caption is the application name that make() gave.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].editLinks);
    EXPECT_EQ(log[0].caption, u"orders") << "the container application's name";
    EXPECT_EQ(log[0].count, 1);
    EXPECT_EQ(log[0].failed, 0);

    // The source goes: the update fails and the box tells of it.
    automatic->m_pOleLink->UnbindSource();
    ASSERT_TRUE(kvp::file::delete_file(u"C:\\linked.ole"));
    std::vector<std::u16string> boxes;
    std::uint32_t answer = 1;  // OK
    // The box is modal and would wait for a user. The responder presses the button whose id is in
    // answer, which is captured by reference, so changing the variable later changes the next
    // reply.
    kvp::testing::ScopedResponder box(usr::ModalKind::Dialog, [&](usr::ModalKind, HWND d) {
      boxes.push_back(usr::get_window_text(d));
      usr::send_message(d, WM_COMMAND, answer, 0);
    });
    bool edited = false;
    // Answers the edit dialog in the user's place and checks what it was offered: the one link,
    // with the choice to cancel the link disabled.
    ole::set_edit_links_responder([&](const ole::LinksDialogRecord& record, IOleUILinkContainer*) {
      edited = true;
      EXPECT_EQ(record.flags, ole::ELF_DISABLECANCELLINK);
      EXPECT_EQ(record.links, std::vector<std::u16string>{u"C:\\linked.ole"});
      return true;
    });
    EXPECT_EQ(automatic->UpdateLinksDialog(), 0);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"Link Connection Invalid"});
    EXPECT_FALSE(edited) << "OK closes the box";
    answer = 2133;  // "&Links..."
    EXPECT_EQ(automatic->UpdateLinksDialog(), 0);
    EXPECT_TRUE(edited);
    log = ole::links_dialog_log();
    // The four records are the update made by the insert, the failed one answered with OK, the
    // failed one answered with the links button, and the edit dialog which that button opened.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].failed, 1);
    EXPECT_TRUE(log[3].editLinks);
    // The responder refers to local variables of this body and is taken out before they go.
    ole::set_edit_links_responder({});
    for (KVROICONTROL* site : {embedded, onCall, automatic}) KVROI_ControlDestroy(site);
  });
}

TEST_F(OleSite, ASiteLinksToAFileOrPastesALinkFromTheClipboard) {
  run([](FakeContainer& c) {
    save_link_source(c);

    KVROICONTROL* site = make(&c);
    // Three attempts follow on one site, two failing and one succeeding. The container may be told
    // of an insertion once, so a failed attempt must not be reported.
    const std::size_t inserted = c.count("OnObjectInserted");
    struct Case {
      const char16_t* file;
      const char16_t* item;
      std::uint32_t expected;
    } cases[] = {
        {u"C:\\missing.ole", u"", pack(-4094, -1)},
        {u"C:\\linked.ole", u"Sheet1", pack(-4095, -2)},  // the drawing knows no items
        {u"C:\\linked.ole", u"", 0u},
    };
    // A missing file gives -4094 and an item the source does not know gives -4095, with -1 and -2
    // as the second codes. The last case works on the same site, so neither failure spoils it.
    for (const Case& k : cases) {
      KVROI_InsertInfo request{};
      request.link = 1;
      put(request.fileName, k.file);
      put(request.itemName, k.item);
      EXPECT_EQ(KVROI_ControlInsert(site, &request), k.expected) << std::string(k.file, k.file + 3);
    }
    EXPECT_EQ(linked_text(site), u"linked");
    EXPECT_EQ(c.count("OnObjectInserted"), inserted + 1);
    EXPECT_EQ(site->LinkItem(), u"C:\\linked.ole");
    // The Insert Object dialog's choice of a linked file links too.
    KVROICONTROL* chosen = make(&c);
    // The record has both a buffer for the name and a pointer to it. The pointer leads into the
    // record itself, which therefore must not be copied or moved between here and the call.
    KVROI_OLEUIINSERTOBJECT result{};
    result.createFromFile = 1;
    result.link = 1;
    put(result.fileBuffer, u"C:\\linked.ole");
    result.file = result.fileBuffer;
    ASSERT_EQ(KVROI_ControlInsertFromDialogResult(chosen, &result, nullptr), 0u);
    EXPECT_EQ(linked_text(chosen), u"linked");
    KVROI_ControlDestroy(chosen);

    // "Link Source" on the clipboard: a link can be pasted unless the site
    // takes embeddings only; it cannot be embedded.
    auto* offered = new kvp::testing::LinkSourceData(u"C:\\linked.ole");
    // The clipboard takes a reference of its own, so the test's reference is released right away
    // and emptying the clipboard later frees the data.
    ASSERT_EQ(ole::ole_set_clipboard(offered), S_OK);
    offered->Release();
    KVROICONTROL* to = make(&c);
    // Starts at 9, neither yes nor no, so the 0 expected next must have been written by the call.
    std::int32_t can = 9;
    EXPECT_EQ(KVROI_ControlCanPasteLink(to, &can), 0u);
    EXPECT_EQ(can, 0) << "embedded only";
    EXPECT_EQ(KVROI_ControlCanPasteSpecial(to, &can), 0u);
    EXPECT_EQ(can, 0);
    // With 2 the site takes links as well, and both questions turn from 0 to 1 without any change
    // on the clipboard.
    KVROI_ControlSetContentsAllowed(to, 2);
    EXPECT_EQ(KVROI_ControlCanPasteLink(to, &can), 0u);
    EXPECT_EQ(can, 1);
    EXPECT_EQ(KVROI_ControlCanPasteSpecial(to, &can), 0u);
    EXPECT_EQ(can, 1);
    // The data offers a link source and nothing to embed, so the plain paste fails with -4033
    // while pasting a link works.
    EXPECT_EQ(KVROI_ControlClipboardPaste(to), pack(-4033, -1));
    ASSERT_EQ(KVROI_ControlClipboardPasteLink(to), 0u);
    EXPECT_EQ(linked_text(to), u"linked");

    // Paste Special: cancelled without an answer, the site unchanged; the
    // user's choice of the link source links.
    EXPECT_EQ(KVROI_ControlClipboardPasteSpecial(to, nullptr), 0x00010001u);
    EXPECT_EQ(linked_text(to), u"linked");
    // The responder checks the list put before the user and then chooses the link source as a
    // link.
    ole::set_paste_special_responder([](const ole::PasteSpecialRecord& offer) {
      EXPECT_EQ(offer.offered, std::vector<std::int32_t>{2}) << "only the link source is on offer";
      return ole::PasteSpecialAnswer{true, 2, true, nullptr};
    });
    KVROICONTROL* special = make(&c);
    HWND owner = nullptr;
    std::int32_t err = 0;
    c.DocWindow(&owner, &err);
    EXPECT_EQ(KVROI_ControlClipboardPasteSpecial(special, &owner), 0u);
    EXPECT_EQ(linked_text(special), u"linked");
    ole::set_paste_special_responder({});
    ole::ole_set_clipboard(nullptr);
    // With the clipboard empty there is nothing to offer, and -4033 is returned before any dialog
    // could answer.
    EXPECT_EQ(KVROI_ControlClipboardPasteSpecial(special, &owner), pack(-4033, -1));
    KVROI_ControlDestroy(special);
    KVROI_ControlDestroy(to);
    KVROI_ControlDestroy(site);
  });
  EXPECT_EQ(test_drawing_log().alive, 0);
}

TEST_F(OleSite, DraggingTheObjectCopiesItOrMovesItAway) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    EXPECT_EQ(KVROI_ControlDoDragDrop(site), pack(-4105, -1));
    ASSERT_EQ(insert(site), 0u);
    // The result tells the outcomes apart: 0x0FA1 (4001) in the high half when nothing was
    // dropped, 0x0FA2 (4002) when the object was moved away, and 0 for a copy.
    EXPECT_EQ(KVROI_ControlDoDragDrop(site), 0x0FA10001u) << "nobody dragged it anywhere";

    // The target window covers x from 400 to 500 and y from 0 to 100, so the drop point (410,10)
    // used below lies inside it and away from the document window.
    HWND elsewhere = usr::create_window(0, u"KVSiteTestWindow", u"", WS_VISIBLE, 400, 0, 100, 100, nullptr, nullptr,
                                        nullptr, nullptr);
    ole::set_drag_responder([&](std::uint32_t ok) {
      EXPECT_EQ(ok, DROPEFFECT_COPY | DROPEFFECT_MOVE);
      return ole::DragAnswer{false, elsewhere, {410, 10}, 0};
    });
    // The target starts with the test's own reference; registering adds one and revoking gives it
    // back. The test's reference is kept until after the checks, because calls and dropped are
    // read from the object.
    auto* copies = new kvp::testing::RecordingDropTarget(DROPEFFECT_COPY);
    ASSERT_EQ(ole::register_drag_drop(elsewhere, copies), S_OK);
    EXPECT_EQ(KVROI_ControlDoDragDrop(site), 0u);
    // The target took a copy, so the site must keep its object.
    EXPECT_NE(object_of(site), nullptr);
    EXPECT_EQ(copies->calls.back(), "Drop");
    // What was dropped is a copy of the object, as an embedding.
    FORMATETC f{static_cast<CLIPFORMAT>(clip::register_clipboard_format(u"Embedded Object")), nullptr,
                DVASPECT_CONTENT, -1, TYMED_ISTORAGE};
    ASSERT_NE(copies->dropped, nullptr);
    EXPECT_EQ(copies->dropped->QueryGetData(&f), DV_E_FORMATETC) << "the drag is over";
    ole::revoke_drag_drop(elsewhere);
    copies->Release();

    auto* moves = new kvp::testing::RecordingDropTarget(DROPEFFECT_MOVE);
    ASSERT_EQ(ole::register_drag_drop(elsewhere, moves), S_OK);
    // The target accepts a move, and it is then the source that clears its site. The target only
    // reports the effect.
    EXPECT_EQ(KVROI_ControlDoDragDrop(site), 0x0FA20002u);
    EXPECT_EQ(object_of(site), nullptr) << "moved away";
    EXPECT_GT(c.count("MoveCursor"), 0u) << "the container chose the cursor of the move";
    ole::revoke_drag_drop(elsewhere);
    moves->Release();
    ole::set_drag_responder({});
    usr::destroy_window(elsewhere);
    KVROI_ControlDestroy(site);
  });
  EXPECT_EQ(test_drawing_log().alive, 0);
}

// A drag that drops where the answer says: the source lets go once the
// button is up.
class ButtonUpSource final : public IDropSource {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IDropSource, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    const std::uint32_t left = refs_.release();
    if (!left) delete this;
    return left;
  }
  // Escape is looked at first and cancels even while the button is down. As long as the left
  // button is held the drag goes on; without it the data is dropped.
  HRESULT QueryContinueDrag(std::int32_t escape, std::uint32_t keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return keys & MK_LBUTTON ? S_OK : DRAGDROP_S_DROP;
  }
  HRESULT GiveFeedback(std::uint32_t) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  RefCount refs_;
};

TEST_F(OleSite, ADropTargetSiteTakesWhatIsDroppedOnItsWindowByTheKeysHeld) {
  run([](FakeContainer& c) {
    HWND doc = nullptr;
    std::int32_t err = 0;
    c.DocWindow(&doc, &err);
    HWND other = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 150, 10, 96, 48, doc, nullptr,
                                    nullptr, nullptr);
    // The second container answers for another control window in the same document, so each site
    // registers a window of its own as a target.
    FakeContainer c2(doc, other);
    KVROICONTROL* source = make(&c);
    KVROICONTROL* target = make(&c2);
    ASSERT_EQ(insert(source), 0u);
    // The source is a drop target too. Without that, the refusal of its own drag further down
    // would prove nothing.
    ASSERT_EQ(KVROI_ControlSetIsDropTarget(source, 1), 0u);
    ASSERT_EQ(KVROI_ControlSetIsDropTarget(target, 1), 0u);
    // Asking for the state that already holds succeeds without registering again; registering a
    // window twice is an error in OLE.
    ASSERT_EQ(KVROI_ControlSetIsDropTarget(target, 1), 0u) << "registered once";
    HWND to = other;
    std::uint32_t keys = 0;
    // The target window and the keys are captured by reference, so the steps below change them
    // between drags without installing a new responder.
    ole::set_drag_responder([&](std::uint32_t) { return ole::DragAnswer{false, to, {160, 20}, keys}; });

    // No Ctrl key moves the object over; Ctrl copies it.
    kvp::testing::set_test_drawing_text(object_of(source), u"first");
    // A move in two parts: the target takes a copy and answers with the effect, then the source
    // clears its site, which is why the text is found in the target alone.
    EXPECT_EQ(KVROI_ControlDoDragDrop(source), 0x0FA20002u);
    EXPECT_EQ(object_of(source), nullptr);
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(target)), u"first");
    for (const char* told : {"OnDragEnter 2", "OnDragOver 3", "OnDrop", "OnObjectCleared", "OnObjectInserted"})
      EXPECT_EQ(c2.count(told), 1u) << told;
    // The move emptied the source, so it needs a new object before the copy can be tried.
    ASSERT_EQ(insert(source), 0u);
    kvp::testing::set_test_drawing_text(object_of(source), u"second");
    keys = MK_CONTROL;
    // With Ctrl held the source keeps its object. The target already had one, and the dropped
    // object takes its place.
    EXPECT_EQ(KVROI_ControlDoDragDrop(source), 0u);
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(source)), u"second");
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(target)), u"second");

    // Ctrl and Shift link to what the data names.
    KVROICONTROL* saved = make(&c);
    ASSERT_EQ(insert(saved), 0u);
    save_drawing(saved, u"C:\\dropped.ole", u"linked");
    KVROI_ControlDestroy(saved);
    auto* link = new kvp::testing::LinkSourceData(u"C:\\dropped.ole");
    auto* button = new ButtonUpSource;
    keys = MK_CONTROL | MK_SHIFT;
    std::uint32_t effect = 0;
    // This drag comes from outside any site: the data offers a link source and the drag allows
    // copy and link. Ctrl with Shift selects the link, and the effect given back is the link
    // effect.
    EXPECT_EQ(ole::do_drag_drop(link, button, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_LINK);
    EXPECT_EQ(linked_text(target), u"linked");
    link->Release();

    // Nothing is taken: the site's own drag, a container that refuses, a
    // site that no longer is a drop target.
    keys = MK_CONTROL;
    // Writes the source site's own window into to, which the responder reads, so the next drag
    // ends on the site it started from.
    c.Window(&to, &err);
    EXPECT_EQ(KVROI_ControlDoDragDrop(source), 0x0FA10001u) << "its own drag";
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(source)), u"second");
    to = other;
    c2.refuseDrag = 1;
    EXPECT_EQ(KVROI_ControlDoDragDrop(source), 0x0FA10001u) << "refused";
    // The target still shows the link from the drag before, so the refused drop has not cleared it
    // first.
    EXPECT_EQ(linked_text(target), u"linked");
    c2.refuseDrag = 0;
    EXPECT_EQ(KVROI_ControlSetIsDropTarget(target, 0), 0u);
    EXPECT_EQ(KVROI_ControlDoDragDrop(source), 0x0FA10001u) << "revoked";
    EXPECT_EQ(linked_text(target), u"linked");

    // A site that goes while registered leaves no target behind.
    ASSERT_EQ(KVROI_ControlSetIsDropTarget(target, 1), 0u);
    // Destroyed while still registered. The next drag finds no target there, and revoking the
    // window by hand reports that it is not registered, so the site withdrew itself.
    KVROI_ControlDestroy(target);
    EXPECT_EQ(KVROI_ControlDoDragDrop(source), 0x0FA10001u);
    EXPECT_EQ(ole::revoke_drag_drop(other), DRAGDROP_E_NOTREGISTERED);
    button->Release();
    ole::set_drag_responder({});
    KVROI_ControlDestroy(source);
    usr::destroy_window(other);
  });
  EXPECT_EQ(test_drawing_log().alive, 0);
}

// The window layer's and the storages' defaults reach the real sites.
TEST_F(OleSite, TheWindowLayerAndTheStoragesUseTheRealSites) {
  run([](FakeContainer& c) {
    FN_OLE_SITE_CREATE create{};
    // The site is made by way of the window layer's defaults, as a window would do it, and is then
    // used as a KVROICONTROL to show that both sides mean the same object.
    put(create.displayName, u"ole_2");
    create.clientSite = static_cast<IROIClientSite*>(&c);
    const kvvm::fn::OwnerSeams& seams = kvvm::fn::default_owner_seams();
    void* site = seams.ole_create(&create);
    ASSERT_NE(site, nullptr);
    auto* s = static_cast<KVROICONTROL*>(site);
    // A new site has the display type 1, so reading 0 afterwards shows that option 1 reached this
    // setting.
    seams.ole_set_option(site, 1, 0);
    std::int32_t type = -1;
    EXPECT_EQ(KVROI_ControlGetDisplayType(s, &type), 0u);
    EXPECT_EQ(type, 0);
    ASSERT_EQ(insert(s), 0u);
    // The storages' default for saving must reach the object too: the drawing logs one Save.
    EXPECT_EQ(kvvm::ole::default_site_ops().save(s, 1), 0);
    EXPECT_EQ(test_drawing_log().count("Save 1"), 1u);
    EXPECT_EQ(seams.ole_do_verb(site, OLEIVERB_HIDE), 0);
    seams.ole_destroy(site);
    EXPECT_EQ(test_drawing_log().alive, 0);
    EXPECT_EQ(c.refs, 0);
  });
}

}  // namespace

namespace {

// The window layer's callbacks place a control by its window.
TEST(WindowClientSite, AnswersWithTheControlsWindowAndRectangles) {
  // This test has no fixture and thus no suite set-up, so it registers the class itself.
  register_window_class();
  std::thread t([] {
    HWND doc = usr::create_window(0, u"KVSiteTestWindow", u"doc", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND control = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 10, 20, 96, 48, doc,
                                      nullptr, nullptr, nullptr);
    CTLDATA record{};
    record.hwnd = control;
    // The callbacks are created with no reference counted: one AddRef is answered by one Release
    // that gives 0 at the end. Whoever gets the pointer has to take a reference before use. The
    // second argument is the task, here none.
    IROIClientSite* site = FN_OleCreateClientSite(&record, nullptr);
    ASSERT_NE(site, nullptr);
    site->AddRef();
    std::int32_t err = 9, flag = 0;
    HWND w = nullptr;
    EXPECT_EQ(site->DocWindow(&w, &err), S_OK);
    EXPECT_EQ(w, doc);
    EXPECT_EQ(site->Window(&w, &err), S_OK);
    EXPECT_EQ(w, control);
    EXPECT_EQ(FN_GetTopLevelWindow(control), doc);
    gdi::Rect r{}, scrolled{};
    EXPECT_EQ(site->Rectangle(&r, &err), S_OK);
    EXPECT_EQ(site->ScrolledRectangle(&scrolled, &err), S_OK);
    // The control was placed at (10,20) with a size of 96 by 48, hence 106 and 68. The rectangle
    // is in the document's coordinates, and without scrolling the scrolled one is the same.
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 106);
    EXPECT_EQ(r.bottom, 68);
    EXPECT_EQ(std::memcmp(&r, &scrolled, sizeof r), 0);
    // Border space must fit around the control in its document.
    const gdi::Rect small{5, 5, 5, 5}, large{50, 50, 500, 50};
    // Both calls succeed as calls; whether the space fits is told by err, 0 for yes and 1 for no.
    // The second asks for 500 on one side of a document that is 300 wide.
    EXPECT_EQ(site->CheckWindowBorder(&small, &err), S_OK);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(site->CheckWindowBorder(&large, &err), S_OK);
    EXPECT_EQ(err, 1);
    // The clipping rectangle is the document's client area less the kept
    // window border on each side.
    const gdi::Rect widths{3, 4, 7, 9};
    EXPECT_EQ(site->SetWindowBorder(&widths, &err), S_OK);
    ASSERT_EQ(err, 0);
    gdi::Rect doc_area{}, clip{};
    usr::get_client_rect(doc, &doc_area);
    EXPECT_EQ(site->ClippingRectangle(&clip, &err), S_OK);
    // The four widths differ, so a mix-up of sides would show. Left and top are added, right and
    // bottom are taken off.
    EXPECT_EQ(clip.left, doc_area.left + 3);
    EXPECT_EQ(clip.top, doc_area.top + 4);
    EXPECT_EQ(clip.right, doc_area.right - 7);
    EXPECT_EQ(clip.bottom, doc_area.bottom - 9);
    // Without a task: design mode, no event, no resize.
    EXPECT_EQ(site->IsDesignMode(&flag, &err), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(site->OnViewChange(7, &err), S_OK);
    EXPECT_EQ(err, 0);
    // A new position needs the task to resize the control, so without one it fails, while a view
    // change merely finds nobody to tell and succeeds.
    EXPECT_EQ(site->OnPosRectChange(&r, &err), kvp::E_FAIL);
    EXPECT_EQ(site->Release(), 0u);
    usr::destroy_window(doc);
  });
  t.join();
}

}  // namespace

namespace {

// The window layer activates a control's object and takes the run's
// in-place control out of in-place activity, retrying once when refused.
TEST_F(OleSite, TheWindowLayerActivatesAndDeactivatesTheRunsControl) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    HWND control = nullptr;
    std::int32_t err = 0;
    c.Window(&control, &err);
    CTLDATA record{};
    // This is the chain by which the window layer gets from a window to its site: the window
    // property leads to the record, the record to the run block, and the block's field to the
    // site. Record and block are local here, so the property is removed before they go.
    record.hwnd = control;
    FN_OLE_RUN block{};
    block.field[FN_OLERUN_SITE] = reinterpret_cast<std::uintptr_t>(site);
    record.runData = &block;
    usr::set_prop(control, u"CTLDATA", &record);
    const kvvm::fn::EvtSeams& ev = kvvm::fn::default_evt_seams();
    ev.ole_activate(&record, 4);  // the primary verb: in place and UI active
    EXPECT_EQ(site->m_uiActive, 1);
    EXPECT_EQ(site->m_inPlaceActive, 1);

    // The run's task state names the window of the control that is active in place. Hit testing
    // and deactivation start from that name, not from a search through the controls.
    ob_this session;
    FnTaskState task{};
    session.windowState = &task;
    task.inPlaceControl = control;
    HWND doc = nullptr;
    c.DocWindow(&doc, &err);
    // The control covers (10,10) to (106,58) in the document, so (250,150) is outside it. The hit
    // test takes screen coordinates, hence the conversion.
    gdi::Point outside{250, 150};
    usr::client_to_screen(doc, &outside);
    EXPECT_EQ(ev.ole_inplace_hit(&session, outside), 0);

    test_drawing_log().refuseInPlace = true;
    // The object refuses: the answer is 0, the control stays named in the task, and a message 1280
    // is posted to the control so that the attempt is made again later.
    EXPECT_EQ(ev.ole_inplace_deactivate(&session, nullptr, nullptr, 0), 0);
    EXPECT_EQ(task.inPlaceControl, control);
    usr::Message retry{};
    EXPECT_TRUE(usr::peek_message(&retry, control, 1280, 1280, PM_REMOVE));
    // The last argument marks the attempt as the retry. A refusal then posts nothing more;
    // otherwise a stubborn object would keep the message going round for ever.
    EXPECT_EQ(ev.ole_inplace_deactivate(&session, nullptr, nullptr, 1), 0);
    EXPECT_FALSE(usr::peek_message(&retry, control, 1280, 1280, PM_REMOVE));  // no second retry
    test_drawing_log().refuseInPlace = false;
    EXPECT_EQ(ev.ole_inplace_deactivate(&session, nullptr, nullptr, 0), 1);
    EXPECT_EQ(task.inPlaceControl, nullptr);
    EXPECT_EQ(site->m_inPlaceActive, 0);
    session.windowState = nullptr;
    usr::remove_prop(control, u"CTLDATA");
    KVROI_ControlDestroy(site);
  });
}

}  // namespace

namespace {

// Menus of the menu-merging tests: popups with one item each, bars of them.
HMENU popup(const char16_t* item) {
  HMENU m = usr::create_popup_menu();
  // The popups' items all have the id 1. The routing test below relies on that: the same id has to
  // reach different windows depending on which popup was opened.
  usr::append_menu(m, MF_STRING, 1, item);
  return m;
}
KVROI_MenuEntry entry(HMENU menu, const char16_t* text, std::uint32_t option, std::uint32_t flags = 0) {
  KVROI_MenuEntry e{};
  e.popup = menu;
  e.flags = flags;
  std::u16string t(text);
  // The entry was zeroed, which supplies the end of the text. The text has to be shorter than the
  // field, as the copy does not check.
  std::copy(t.begin(), t.end(), e.text);
  e.mergeOption = option;
  return e;
}
// Lists the items by position, so the order of a merged menu can be compared with one expected
// list.
std::vector<std::u16string> texts(HMENU menu) {
  std::vector<std::u16string> out;
  for (std::int32_t i = 0; i < usr::get_menu_item_count(menu); ++i) {
    char16_t buf[64] = {};
    usr::get_menu_string(menu, static_cast<std::uint32_t>(i), buf, 64, MF_BYPOSITION);
    out.emplace_back(buf);
  }
  return out;
}
using Texts = std::vector<std::u16string>;

// A single-document frame: the container's file, merge and window items
// join the object's shared menu (the first file and window item only),
// the shared menu is shown while the object is UI active and the frame's
// own menu comes back when it leaves; the container's popups are taken out
// of the shared menu again.
TEST_F(OleSite, TheContainersMenusJoinTheSharedMenuOfASingleDocumentFrame) {
  run([](FakeContainer& c) {
    HWND doc = nullptr;
    std::int32_t err = 0;
    c.DocWindow(&doc, &err);
    HMENU file = popup(u"New"), edit = popup(u"Cut"), tools = popup(u"Sort"), window = popup(u"Tile"),
          help = popup(u"About"), more = popup(u"Find"), file2 = popup(u"Open"), window2 = popup(u"Cascade"),
          none = popup(u"Hidden");
    HMENU bar = usr::create_menu();
    usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(file), u"File");
    usr::set_menu(doc, bar);
    c.menus = {entry(file, u"&File", KVROI_MERGE_FILE),     entry(edit, u"&Edit", KVROI_MERGE_EDIT),
               entry(tools, u"&Tools", KVROI_MERGE_MERGE),  entry(window, u"&Window", KVROI_MERGE_WINDOW),
               entry(help, u"&Help", KVROI_MERGE_HELP),     entry(more, u"&More", KVROI_MERGE_MERGE, MF_GRAYED),
               entry(file2, u"File&2", KVROI_MERGE_FILE),   entry(window2, u"Window&2", KVROI_MERGE_WINDOW),
               entry(none, u"E&xcluded", KVROI_MERGE_EXCLUDE), entry(nullptr, u"NoPopup", KVROI_MERGE_MERGE)};
    KVROICONTROL* site = make(&c);
    ASSERT_NE(site, nullptr);
    // The frame is a part of the site and is used here without a reference of its own, so it is
    // valid for as long as the site is.
    IOleInPlaceFrame* frame = &site->m_inPlaceFrame;

    // No merge yet: SetMenu(null, null, null) changes nothing.
    EXPECT_EQ(frame->SetMenu(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(usr::get_menu(doc), bar);

    HMENU shared = usr::create_menu();
    HMENU object = popup(u"Object verb");
    // The nines are markers: the container has to fill the groups 0, 2 and 4 and leave 1, 3 and 5,
    // and a 9 that is still there shows an untouched group.
    OLEMENUGROUPWIDTHS widths{{9, 9, 9, 9, 9, 9}};
    ASSERT_EQ(frame->InsertMenus(shared, &widths), S_OK);
    // Of ten entries four are shown. Edit, Help and the excluded entry do not take part by their
    // option, the second File and the second Window are surplus, and the last entry has no popup.
    // Group widths of 1 and 3 add up to these four.
    EXPECT_EQ(texts(shared), (Texts{u"&File", u"&Tools", u"&More", u"&Window"}));
    EXPECT_EQ(widths.width[0], 1);
    EXPECT_EQ(widths.width[2], 3);  // the window item counts with the container's group here
    EXPECT_EQ(widths.width[4], 0);
    EXPECT_EQ(widths.width[1], 9);  // the object's groups are the object's
    EXPECT_EQ(usr::get_menu_state(shared, 2, MF_BYPOSITION) & MF_GRAYED, MF_GRAYED);
    ASSERT_NE(site->m_pMenuTable, nullptr);
    EXPECT_EQ(site->m_pMenuTable->windowMenu, window);
    // The object adds its own group and shows the shared menu.
    usr::insert_menu(shared, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<std::uintptr_t>(object), u"&Object");
    ole::HOLEMENU descriptor = ole::ole_create_menu_descriptor(shared, &widths);
    HWND objectWindow = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD, 0, 0, 10, 10, doc, nullptr,
                                           nullptr, nullptr);
    ASSERT_EQ(frame->SetMenu(shared, descriptor, objectWindow), S_OK);
    EXPECT_EQ(usr::get_menu(doc), shared);
    EXPECT_EQ(site->m_hwndInPlace, objectWindow);
    // The frame window now has a descriptor that leads commands to the object's window; it can be
    // asked for both.
    HWND served = nullptr;
    EXPECT_EQ(ole::ole_menu_descriptor_of(doc, &served), descriptor);
    EXPECT_EQ(served, objectWindow);
    // A second SetMenu while merged keeps the frame's own menu to come back.
    ASSERT_EQ(frame->SetMenu(shared, descriptor, objectWindow), S_OK);
    // The object's group reaches the object's window, the container's the frame.
    usr::append_menu(object, MF_STRING, 77, u"Object command");
    g_menuMessages.clear();
    usr::send_message(doc, WM_COMMAND, 77, 0);
    // Item 1 is both the object's verb and the container's New: it goes with
    // the popup opened.
    usr::send_message(doc, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    usr::send_message(doc, WM_COMMAND, 1, 0);
    usr::send_message(doc, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(object), 1);
    usr::send_message(doc, WM_COMMAND, 1, 0);
    using Routed = std::vector<std::pair<HWND, std::uintptr_t>>;
    EXPECT_EQ(g_menuMessages, (Routed{{objectWindow, 77},
                                      {doc, reinterpret_cast<std::uintptr_t>(file)},
                                      {doc, 1},
                                      {objectWindow, reinterpret_cast<std::uintptr_t>(object)},
                                      {objectWindow, 1}}));

    // Leaving UI activity puts the frame's menu back.
    EXPECT_EQ(site->m_inPlaceSite.OnUIDeactivate(0), S_OK);
    EXPECT_EQ(usr::get_menu(doc), bar);
    EXPECT_EQ(site->m_hwndInPlace, nullptr);
    EXPECT_EQ(ole::ole_menu_descriptor_of(doc, nullptr), nullptr);
    EXPECT_EQ(c.count("OnUIDeactivate"), 1u);
    g_menuMessages.clear();
    usr::send_message(doc, WM_COMMAND, 77, 0);
    EXPECT_EQ(g_menuMessages, (Routed{{doc, 77}})) << "without the descriptor every command is the frame's";

    // A null menu is accepted and changes nothing: the table is still there, so the call with the
    // real menu succeeds. A third call finds no table and fails.
    EXPECT_EQ(frame->RemoveMenus(nullptr), S_OK);
    ASSERT_EQ(frame->RemoveMenus(shared), S_OK);
    EXPECT_EQ(texts(shared), (Texts{u"&Object"}));
    EXPECT_EQ(site->m_pMenuTable, nullptr);
    EXPECT_EQ(frame->RemoveMenus(shared), E_FAIL);  // no table any more
    EXPECT_TRUE(usr::is_menu(tools));                // the container's popups stay the container's

    // Entries the container fails to give leave the shared menu alone.
    c.menuError = -1;
    HMENU second = usr::create_menu();
    // The call still succeeds when the container cannot give its entries. It leaves an empty table
    // and widths of 0, so the object can go on with its own items alone.
    ASSERT_EQ(frame->InsertMenus(second, &widths), S_OK);
    EXPECT_EQ(usr::get_menu_item_count(second), 0);
    EXPECT_EQ(site->m_pMenuTable->count, 0);
    EXPECT_EQ(widths.width[0] + widths.width[2] + widths.width[4], 0);
    EXPECT_EQ(ole::ole_destroy_menu_descriptor(descriptor), S_OK);
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);  // frees the table left behind
    // The bar is taken off the window first, since a window destroys its menu along with itself
    // and the loop below destroys the bar as well. The popups file and object are missing from the
    // list because they are still attached to bar and shared and go with them.
    usr::set_menu(doc, nullptr);
    for (HMENU m : {shared, second, bar, edit, tools, window, help, more, file2, window2, none})
      usr::destroy_menu(m);
  });
}

// In an MDI frame the MDI client is told the shared menu with the
// container's window menu, and the window item is the Window group.
TEST_F(OleSite, AnMdiFrameHearsTheSharedMenuThroughItsClient) {
  run([](FakeContainer& c) {
    HMENU file = popup(u"New"), window = popup(u"Tile");
    HMENU bar = usr::create_menu();
    usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(file), u"&File");
    usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(window), u"&Window");
    HWND frameWindow = usr::create_window(0, u"KVSiteTestWindow", u"frame", WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                          bar, nullptr, nullptr);
    // The container names a frame window apart from its document and says that it is an MDI frame,
    // which changes both the grouping of the items and the way a menu is shown.
    c.frame = frameWindow;
    c.mdi = 1;
    c.menus = {entry(file, u"&File", KVROI_MERGE_FILE), entry(window, u"&Window", KVROI_MERGE_WINDOW)};
    KVROICONTROL* site = make(&c);
    ASSERT_NE(site, nullptr);
    IOleInPlaceFrame* frame = &site->m_inPlaceFrame;
    HMENU shared = usr::create_menu();
    OLEMENUGROUPWIDTHS widths{};
    ASSERT_EQ(frame->InsertMenus(shared, &widths), S_OK);
    EXPECT_EQ(widths.width[0], 1);
    // Unlike in a single-document frame, the window item here is group 4 and not part of group 2:
    // the widths are 1, 0 and 1.
    EXPECT_EQ(widths.width[2], 0);
    EXPECT_EQ(widths.width[4], 1);
    // Without an MDI client the shared menu cannot be shown.
    EXPECT_EQ(frame->SetMenu(shared, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(usr::get_menu(frameWindow), bar);

    // Tells the client which popup lists the open sheets, and the id of the first sheet.
    usr::ClientCreateStruct ccs{window, 100};
    HWND client = usr::create_window(0, u"MDIClient", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frameWindow,
                                     reinterpret_cast<HMENU>(std::uintptr_t{2000}), nullptr, &ccs);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(frame->SetMenu(shared, nullptr, nullptr), S_OK);
    EXPECT_EQ(usr::get_menu(frameWindow), shared);
    EXPECT_TRUE(site->m_menusMerged);
    // Three nulls mean that the object takes its menu away. As the menus are merged at this
    // moment, the frame's own bar comes back and the flag is cleared.
    EXPECT_EQ(frame->SetMenu(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(usr::get_menu(frameWindow), bar);
    EXPECT_FALSE(site->m_menusMerged);
    // With the object's group and its descriptor, the frame's menu commands
    // are routed by group until the descriptor goes.
    HMENU object = usr::create_popup_menu();
    usr::append_menu(object, MF_STRING, 88, u"Object command");
    usr::insert_menu(shared, 1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<std::uintptr_t>(object), u"&Object");
    // The object's group is one item wide, which makes the widths 1, 1, 0, 0, 1, 0 for the three
    // items File, Object and Window. The descriptor routes by these numbers, so they have to match
    // the menu.
    widths.width[1] = 1;
    ole::HOLEMENU descriptor = ole::ole_create_menu_descriptor(shared, &widths);
    HWND objectWindow = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD, 0, 0, 10, 10, client, nullptr,
                                           nullptr, nullptr);
    ASSERT_EQ(frame->SetMenu(shared, descriptor, objectWindow), S_OK);
    g_menuMessages.clear();
    usr::send_message(frameWindow, WM_COMMAND, 88, 0);
    usr::send_message(frameWindow, WM_COMMAND, 1, 0);  // the container's File item
    usr::send_message(frameWindow, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(window), 1);
    using Routed = std::vector<std::pair<HWND, std::uintptr_t>>;
    EXPECT_EQ(g_menuMessages, (Routed{{objectWindow, 88}, {frameWindow, 1},
                                      {frameWindow, reinterpret_cast<std::uintptr_t>(window)}}));
    EXPECT_EQ(frame->SetMenu(nullptr, nullptr, nullptr), S_OK);
    g_menuMessages.clear();
    usr::send_message(frameWindow, WM_COMMAND, 88, 0);
    EXPECT_EQ(g_menuMessages, (Routed{{frameWindow, 88}}));
    // The object takes its own popup out before it destroys it, since RemoveMenus removes the
    // container's items alone. Then the shared menu is empty.
    usr::remove_menu(shared, 1, MF_BYPOSITION);
    usr::destroy_menu(object);
    EXPECT_EQ(ole::ole_destroy_menu_descriptor(descriptor), S_OK);
    EXPECT_EQ(frame->RemoveMenus(shared), S_OK);
    EXPECT_EQ(usr::get_menu_item_count(shared), 0);
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
    // The frame destroys its bar together with the popups attached to it, so the shared menu is
    // what is left to destroy.
    usr::destroy_window(frameWindow);
    usr::destroy_menu(shared);
  });
}

// The window layer lists the items of a document's menu bar by their menu
// objects' merge option (attribute 20), with the bar's state and text, and
// one position further on when the document is a maximized MDI sheet.
class WindowMenuEntries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { register_window_class(); }
  // The list of menu records lives in the session's storage and is reached through the task state;
  // entries are found by walking this list, not by walking the windows.
  void SetUp() override {
    task_.storage = session_.s.storage;
    session_.s.windowState = &task_;
    task_.menuList = shlist_new(session_.s.storage, nullptr);
  }
  void TearDown() override {
    shlist_delete(task_.menuList);
    session_.s.windowState = nullptr;
  }
  // Appends one menu record as the run keeps it. The merge option is attribute 20 of the menu
  // object, while the owner, the position and the popup stand in the record itself.
  void add(HWND owner, HMENU bar, std::int32_t position, HMENU submenu, std::int16_t option, const char16_t* text,
           std::uint16_t flags = MF_POPUP) {
    objects_.emplace_back().integer(20, option);
    texts_.emplace_back(text);
    rtmen& r = records_.emplace_back();
    r.owner = owner;
    r.container = bar;
    r.submenu = submenu;
    r.position = position;
    r.topLevel = 1;
    r.flags = flags;
    r.text = texts_.back().data();
    r.object = &objects_.back();
    // Moves to the end of the list first, as shlist_addafter inserts behind the current element.
    // The records thus keep the order of the calls, which is the order of the entries given back.
    shlist_get_last(task_.menuList);
    shlist_addafter(task_.menuList, &r);
  }
  fntest::Session session_;
  FnTaskState task_{};
  // The records hold pointers to the objects and to the characters of the texts, and the list
  // points to the records. A deque leaves its elements in place when it grows at the end; a vector
  // would move them, and the pointers would dangle.
  std::deque<fntest::Object> objects_;
  std::deque<std::u16string> texts_;
  std::deque<rtmen> records_;
};

TEST_F(WindowMenuEntries, ItemsTakePartByTheirMergeOption) {
  ob_this* s = &session_.s;
  HMENU file = popup(u"New"), edit = popup(u"Cut"), tools = popup(u"Sort"), window = popup(u"Tile");
  HMENU bar = usr::create_menu();
  // Longer than the 64 characters of an entry's text, to see the text being cut.
  const std::u16string longName(80, u'L');
  usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(file), u"&File");
  usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(edit), u"&Edit");
  usr::append_menu(bar, MF_POPUP | MF_GRAYED, reinterpret_cast<std::uintptr_t>(tools), longName.c_str());
  usr::append_menu(bar, MF_POPUP | MF_OWNERDRAW, reinterpret_cast<std::uintptr_t>(window), nullptr);
  HWND doc = usr::create_window(0, u"KVSiteTestWindow", u"doc", WS_VISIBLE, 0, 0, 300, 200, nullptr, bar, nullptr,
                                nullptr);
  HWND other = usr::create_window(0, u"KVSiteTestWindow", u"other", 0, 0, 0, 30, 20, nullptr, nullptr, nullptr,
                                  nullptr);
  add(doc, bar, 0, file, KVROI_MERGE_FILE, u"&File");
  add(doc, bar, 1, edit, KVROI_MERGE_EDIT, u"&Edit");
  add(doc, bar, 2, tools, KVROI_MERGE_MERGE, u"unused");
  add(doc, bar, 3, window, KVROI_MERGE_WINDOW, u"&Window", MF_POPUP | MF_OWNERDRAW);
  add(doc, bar, -1, popup(u"x"), KVROI_MERGE_MERGE, u"Invisible");
  add(doc, bar, 4, nullptr, KVROI_MERGE_MERGE, u"Command", 0);
  add(other, bar, 0, file, KVROI_MERGE_FILE, u"Elsewhere");
  // Seven records, three entries: File, Tools and Window. Left out are Edit by its option, the
  // item at position -1, the item without a popup, and the one whose owner is another window.
  EXPECT_EQ(FN_OleMenuEntryCount(s, doc), 3);
  KVROI_MenuEntry entries[4] = {};
  ASSERT_EQ(FN_OleMenuEntries(s, doc, entries, 4), 3);
  EXPECT_EQ(entries[0].popup, file);
  EXPECT_EQ(std::u16string(entries[0].text), u"&File");
  EXPECT_EQ(entries[0].mergeOption, KVROI_MERGE_FILE);
  EXPECT_EQ(entries[1].popup, tools);
  EXPECT_EQ(entries[1].flags & MF_GRAYED, MF_GRAYED);
  // The record says "unused" while the bar shows 80 times L, and the bar wins. 63 characters and
  // the ending zero fill the field.
  EXPECT_EQ(std::u16string(entries[1].text), longName.substr(0, 63));  // the bar's text, cut
  EXPECT_EQ(entries[2].popup, window);
  // The bar has no text for an item that the program draws itself, so the record's text is used in
  // its place.
  EXPECT_EQ(std::u16string(entries[2].text), u"&Window");  // an owner-drawn item's own text
  EXPECT_EQ(entries[2].mergeOption, KVROI_MERGE_WINDOW);
  EXPECT_EQ(FN_OleMenuEntries(s, doc, entries, 1), 1);  // never more than room

  // The window layer's callbacks of a control in that document answer the same.
  HWND control = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 10, 20, 96, 48, doc, nullptr,
                                    nullptr, nullptr);
  CTLDATA record{};
  record.hwnd = control;
  IROIClientSite* callbacks = FN_OleCreateClientSite(&record, s);
  callbacks->AddRef();
  std::int32_t count = 0, err = 9;
  EXPECT_EQ(callbacks->GetMenuEntryCount(&count, &err), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(err, 0);
  // Twice the room needed, so that entry 3, past the last one, can be seen to stay empty.
  std::vector<KVROI_MenuEntry> given(2 * count);
  EXPECT_EQ(callbacks->GetMenuEntries(given.data(), &err), S_OK);
  EXPECT_EQ(given[2].popup, window);
  EXPECT_EQ(given[3].popup, nullptr);
  callbacks->Release();
  // No task: the count fails, the entries are none.
  EXPECT_EQ(FN_OleMenuEntryCount(nullptr, doc), -1);
  IROIClientSite* taskless = FN_OleCreateClientSite(&record, nullptr);
  taskless->AddRef();
  EXPECT_EQ(taskless->GetMenuEntryCount(&count, &err), E_FAIL);
  EXPECT_EQ(count, 0);
  taskless->Release();
  usr::destroy_window(doc);
  usr::destroy_window(other);
  usr::destroy_menu(bar);
}

// A sheet needs the MDI child's default procedure; with the ordinary one it could not be maximized
// into the frame.
LRESULT sheet_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return usr::def_mdi_child_proc(w, m, wp, lp); }

TEST_F(WindowMenuEntries, AMaximizedSheetsSystemMenuMovesThePositionsOn) {
  ob_this* s = &session_.s;
  // A static initializer registers the class at the first run and keeps the result, so a repeated
  // run in the same process does not register it again.
  static const bool registered = [] {
    usr::WindowClass wc{};
    wc.proc = sheet_proc;
    wc.className = u"KVSiteTestSheet";
    return usr::register_class(wc) != 0;
  }();
  ASSERT_TRUE(registered);
  HMENU file = popup(u"New"), window = popup(u"Tile");
  HMENU bar = usr::create_menu();
  // File is greyed and Window is not. The states tell which item of the bar was really read, even
  // where the texts agree.
  usr::append_menu(bar, MF_POPUP | MF_GRAYED, reinterpret_cast<std::uintptr_t>(file), u"&File");
  usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(window), u"&Window");
  HWND frame = usr::create_window(0, u"KVSiteTestWindow", u"frame", WS_VISIBLE, 0, 0, 400, 300, nullptr, bar,
                                  nullptr, nullptr);
  usr::ClientCreateStruct ccs{window, 100};
  HWND client = usr::create_window(0, u"MDIClient", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame,
                                   reinterpret_cast<HMENU>(std::uintptr_t{2000}), nullptr, &ccs);
  usr::MdiCreateStruct mcs{u"KVSiteTestSheet", u"sheet", nullptr, 0, 0, 200, 100, 0, 0};
  auto sheet = reinterpret_cast<HWND>(usr::send_message(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
  ASSERT_NE(sheet, nullptr);
  add(sheet, bar, 0, file, KVROI_MERGE_FILE, u"&File");
  add(sheet, bar, 1, window, KVROI_MERGE_WINDOW, u"&Window");
  HWND control = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 1, 1, 20, 20, sheet, nullptr,
                                    nullptr, nullptr);
  EXPECT_EQ(FN_OleDocumentWindow(control), sheet);
  KVROI_MenuEntry entries[2] = {};
  ASSERT_EQ(FN_OleMenuEntries(s, sheet, entries, 2), 2);
  EXPECT_EQ(std::u16string(entries[0].text), u"&File");
  EXPECT_EQ(entries[0].flags & MF_GRAYED, MF_GRAYED);
  // Maximizing puts the sheet's system menu in front of the frame's bar, so File moves from
  // position 0 to 1 and Window from 1 to 2, while the records still say 0 and 1. The positions
  // have to be corrected by one, or the state would be read from the wrong item.
  usr::send_message(client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(sheet), 0);
  ASSERT_TRUE(usr::is_zoomed(sheet));
  ASSERT_EQ(FN_OleMenuEntries(s, sheet, entries, 2), 2);
  EXPECT_EQ(std::u16string(entries[0].text), u"&File");
  EXPECT_EQ(entries[0].flags & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(std::u16string(entries[1].text), u"&Window");
  EXPECT_EQ(entries[1].flags & MF_GRAYED, 0u);
  usr::destroy_window(frame);
}

}  // namespace

namespace {

// ActiveX controls of a script window as the message loop's filter sees
// them: records of class OLECustomControl whose run blocks hold their sites.
struct CustomControl {
  // The record points to the members object and run of this same structure, and the window
  // property points to the record. An instance must therefore stay where it was made until its
  // destructor has run.
  CustomControl(HWND doc, HWND window, ob_this* task) : container(doc, window) {
    record.classId = FN_CLASS_OLECUSTOMCONTROL;
    record.hwnd = window;
    record.task = task;
    record.object = &object;
    record.runData = &run;
    usr::set_prop(window, u"CTLDATA", &record);
  }
  // The property goes first, so that no message can find the record while the site is being
  // destroyed. The container is a member and is still alive when the site lets go of it.
  ~CustomControl() {
    usr::remove_prop(record.hwnd, u"CTLDATA");
    if (site) KVROI_ControlDestroy(site);
  }
  KVROICONTROL* insert() {
    KVROI_ControlCreateInfo info{};
    info.clientSite = &container;
    EXPECT_EQ(KVROI_ControlCreate(&info, &site), 0u);
    KVROI_InsertClassInfo request{};
    const std::u16string name = kvp::testing::kTestDrawingProgId;
    std::copy(name.begin(), name.end(), request.className);
    EXPECT_EQ(KVROI_ControlInsertClass(site, &request), 0u);
    // The site is entered into the run block after the object is in it; from here on the filter
    // finds it from the control's window.
    run.field[FN_OLERUN_SITE] = reinterpret_cast<std::uintptr_t>(site);
    return site;
  }
  FakeContainer container;
  CTLDATA record{};
  FN_OLE_RUN run{};
  fntest::Object object;
  KVROICONTROL* site = nullptr;
};

// Puts one message through the filter as the message loop would. The answer is 1 when the filter
// has dealt with it and 0 when it should go on to its window, even if the filter has acted on it.
std::int32_t filter(HWND w, std::uint32_t message, WPARAM wp = 0, LPARAM lp = 0) {
  usr::Message m{};
  m.hwnd = w;
  m.message = message;
  m.wParam = wp;
  m.lParam = lp;
  return FN_OlePreTranslateMessage(&m);
}

// Kept outside the test because the event seam is a plain function and cannot capture a local
// list.
std::vector<std::uint16_t> g_fired;

// Keys go to the active control first; a tab from one ActiveX control to
// the next UI-activates the next one when it may take the focus and takes
// the first out of UI and in-place activity; button messages become the
// control's events; message 1370 is always the filter's.
TEST_F(OleSite, TheMessageFilterMovesActivityBetweenActiveXControls) {
  run([](FakeContainer& first) {
    HWND doc = nullptr;
    std::int32_t err = 0;
    first.DocWindow(&doc, &err);
    ob_this session;
    FnTaskState task{};
    session.windowState = &task;
    HWND wa = nullptr, wc = nullptr;
    first.Window(&wa, &err);
    HWND wb = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 120, 10, 96, 48, doc, nullptr,
                                 nullptr, nullptr);
    wc = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 10, 120, 96, 48, doc, nullptr,
                            nullptr, nullptr);
    CustomControl a(doc, wa, &session), b(doc, wb, &session), label(doc, wc, &session);
    KVROICONTROL* sa = a.insert();
    KVROICONTROL* sb = b.insert();
    // The extra status bit is on just while the third object is inserted, so of the three controls
    // only this one acts like a label.
    test_drawing_log().extraMisc = OLEMISC_ACTSLIKELABEL;
    KVROICONTROL* sc = label.insert();
    test_drawing_log().extraMisc = 0;
    // The tab order is a ring: A leads to B, B to the label and the label back to A.
    a.record.hwndTabNext = wb;
    b.record.hwndTabNext = wc;
    label.record.hwndTabNext = wa;
    std::int32_t ok = -1;
    EXPECT_EQ(KVROI_ControlGetOKToSetFocus(sb, &ok), 0u);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(KVROI_ControlGetOKToSetFocus(sc, &ok), 0u);
    EXPECT_EQ(ok, 0);

    ASSERT_EQ(KVROI_ControlUIActivate(sa), 0u);
    ASSERT_EQ(sa->m_uiActive, 1);
    // The filter looks for the active control in the task state, and activating the site directly
    // does not enter it there, so the test does it by hand.
    task.inPlaceControl = wa;
    HWND inPlace = nullptr;
    ASSERT_EQ(sa->GetControlWindow(&inPlace), 0);
    // The drawing accepts exactly this key. 'K' is 75 and is consumed; 'J' is offered to the
    // object, refused and goes on.
    test_drawing_log().acceleratorKey = 'K';
    EXPECT_EQ(filter(inPlace, WM_KEYDOWN, 'K'), 1);
    EXPECT_EQ(test_drawing_log().count("TranslateAccelerator 75"), 1u);
    EXPECT_EQ(filter(inPlace, WM_KEYDOWN, 'J'), 0);
    // The run's message loop asks the filter first.
    auto* loop = new kvvm::fn::FnDispatchHandler();
    loop->attach(&session);
    // Posted this time, so the loop has to fetch it. The count going from 1 to 2 shows that the
    // loop asked the filter before dispatching.
    usr::post_message(inPlace, WM_KEYDOWN, 'K', 0);
    std::int32_t processed = 0, exit = 0;
    loop->processMessage(&processed, &exit);
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(test_drawing_log().count("TranslateAccelerator 75"), 2u);
    loop->destroy(1);

    // Button messages on the control fire its events; elsewhere nothing.
    kvvm::fn::DispatchSeams events = kvvm::fn::default_dispatch_seams();
    // Starts from the default seams and replaces one entry. Answering that no event exists keeps a
    // script from running, and the token is recorded before that.
    events.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
      g_fired.push_back(token);
      return FN_TOKEN_NONE;
    };
    kvvm::fn::install_dispatch_seams(&events);
    g_fired.clear();
    // The filter answers 0 to button messages: the event is fired, yet the window must still get
    // the click. The message for the document belongs to no control, so five messages give four
    // events.
    EXPECT_EQ(filter(inPlace, WM_LBUTTONUP), 0);
    EXPECT_EQ(filter(inPlace, WM_LBUTTONDBLCLK), 0);
    EXPECT_EQ(filter(wa, WM_RBUTTONDOWN), 0);
    EXPECT_EQ(filter(wa, WM_RBUTTONUP), 0);
    EXPECT_EQ(filter(doc, WM_LBUTTONUP), 0);
    // Back to the defaults before events goes out of scope, since its address was installed.
    kvvm::fn::install_dispatch_seams(nullptr);
    EXPECT_EQ(g_fired, (std::vector<std::uint16_t>{FN_EVT_bnclicked, FN_EVT_bndoubleclicked, FN_EVT_rbuttondown,
                                                   FN_EVT_rbuttonup}));

    // Tab to B: B takes UI activity (16 for it), A leaves both activities
    // (17 for it), and the focus is left to B's object.
    usr::set_focus(wa);
    g_commands.clear();
    // Tab goes from A to B: B is activated before A is taken down, which is the order of the two
    // notifications. The task names no control afterwards, and the focus is still A's window
    // because moving it is up to B's object.
    EXPECT_EQ(filter(wa, WM_KEYDOWN, VK_TAB), 1);
    EXPECT_EQ(sb->m_uiActive, 1);
    EXPECT_EQ(sa->m_uiActive, 0);
    EXPECT_EQ(sa->m_inPlaceActive, 0);
    EXPECT_EQ(task.inPlaceControl, nullptr);
    EXPECT_EQ(g_commands, (std::vector<std::pair<HWND, std::uint32_t>>{{wb, 16}, {wa, 17}}));
    EXPECT_EQ(usr::get_focus(), wa);

    // Tab on to the label-like control: it may not take the focus, so the
    // focus moves to its window and B only loses UI activity.
    g_commands.clear();
    // The label may not take the focus in the sense of KVROI_ControlGetOKToSetFocus, so it is not
    // activated and there is no notification for it. The single 17 is B's.
    EXPECT_EQ(filter(wb, WM_KEYDOWN, VK_TAB), 1);
    EXPECT_EQ(sc->m_uiActive, 0);
    EXPECT_EQ(sb->m_uiActive, 0);
    EXPECT_EQ(g_commands, (std::vector<std::pair<HWND, std::uint32_t>>{{wb, 17}}));
    EXPECT_EQ(usr::get_focus(), wc);

    // A window that wants its tabs keeps them.
    HWND wants = usr::create_window(0, u"KVSiteTestTabWindow", u"", WS_CHILD | WS_VISIBLE, 200, 120, 40, 20, wb,
                                    nullptr, nullptr, nullptr);
    g_commands.clear();
    EXPECT_EQ(filter(wants, WM_KEYDOWN, VK_TAB), 0);
    EXPECT_TRUE(g_commands.empty());

    // A click on A takes the focus there; the focus control leaves UI activity.
    g_commands.clear();
    // The click is not consumed. On its way the focus moves to A, whose container gets 16, and the
    // control that had the focus gets 17.
    EXPECT_EQ(filter(wa, WM_LBUTTONDOWN), 0);
    EXPECT_EQ(usr::get_focus(), wa);
    EXPECT_EQ(g_commands, (std::vector<std::pair<HWND, std::uint32_t>>{{wa, 16}, {wc, 17}}));  // the label leaves
    // A click inside the focus control leaves its object active in place.
    ASSERT_EQ(KVROI_ControlUIActivate(sa), 0u);
    task.inPlaceControl = wa;
    ASSERT_EQ(sa->GetControlWindow(&inPlace), 0);
    // The window clicked is inside the control that already has the focus, so nothing is taken
    // down and the object stays active.
    EXPECT_EQ(filter(inPlace, WM_LBUTTONDOWN), 0);
    EXPECT_EQ(sa->m_inPlaceActive, 1);
    EXPECT_EQ(task.inPlaceControl, wa);

    // 1370 takes the control out of UI activity, and is the filter's anywhere.
    ASSERT_EQ(KVROI_ControlUIActivate(sb), 0u);
    g_commands.clear();
    // The message takes UI activity from the control it is sent to. Sent to the document it finds
    // no control and is still consumed, so it does not reach a window procedure.
    EXPECT_EQ(filter(wb, 1370), 1);
    EXPECT_EQ(sb->m_uiActive, 0);
    EXPECT_EQ(g_commands, (std::vector<std::pair<HWND, std::uint32_t>>{{wb, 17}}));
    EXPECT_EQ(filter(doc, 1370), 1);
    EXPECT_EQ(filter(nullptr, WM_KEYDOWN, VK_TAB), 0);
    test_drawing_log().acceleratorKey = 0;
    session.windowState = nullptr;
  });
}

// Messages of a control's parent reach the object's in-place window as
// the message + 0x2000; a colour message is handled only with a brush.
TEST_F(OleSite, ParentMessagesAreReflectedToTheInPlaceWindow) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    HWND parent = nullptr;
    std::int32_t err = 0;
    c.DocWindow(&parent, &err);
    // Starts at 9, so the 0 expected after the unhandled message was written by the call.
    LRESULT result = 9;
    EXPECT_EQ(KVROI_ControlReflectMessage(site, parent, WM_COMMAND, 1, 0, &result), 0);  // not in place yet
    EXPECT_EQ(result, 0);
    ASSERT_EQ(KVROI_ControlUIActivate(site), 0u);
    HWND inPlace = nullptr;
    ASSERT_EQ(site->GetControlWindow(&inPlace), 0);
    // Static because the procedure below must be a plain function and cannot capture. It survives
    // the test body, so it is cleared before use.
    static std::vector<std::uint32_t> seen;
    seen.clear();
    auto proc = [](HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) -> LRESULT {
      seen.push_back(m);
      if (m == WM_COMMAND + 0x2000) return 5;
      return usr::def_window_proc(w, m, wp, lp);
    };
    // The unary plus turns the lambda into a function pointer, which can be stored as the window's
    // procedure. It replaces the drawing's procedure and passes what it does not answer to the
    // default one.
    usr::set_window_long_ptr(inPlace, GWL_WNDPROC, reinterpret_cast<std::intptr_t>(+proc));
    EXPECT_EQ(KVROI_ControlReflectMessage(site, parent, WM_COMMAND, 1, 0, &result), 1);
    EXPECT_EQ(result, 5);
    // The colour message does reach the window, as the list below shows, but the default answer 0
    // is no brush and so it counts as unhandled. WM_PAINT is not reflected at all and leaves no
    // trace in the list.
    EXPECT_EQ(KVROI_ControlReflectMessage(site, parent, WM_CTLCOLORBTN, 0, 0, &result), 0);  // no brush
    EXPECT_EQ(KVROI_ControlReflectMessage(site, parent, WM_PAINT, 0, 0, &result), 0);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{WM_COMMAND + 0x2000, WM_CTLCOLORBTN + 0x2000}));
    EXPECT_EQ(KVROI_ControlReflectMessage(nullptr, parent, WM_COMMAND, 1, 0, &result), 0);
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
  });
}

}  // namespace

namespace {

// A stand-in office application ("Word.Application" here): its documents
// collection opens a file, and a document's SaveAs writes what the test
// gives as the converted document. Every call is logged.
struct Office {
  std::vector<std::string> log;
  std::vector<std::uint8_t> converted;  // written by SaveAs
  std::string opened;                    // the bytes of the file Open was given
  int alive = 0;
};
// Points to the Office record on the test's stack while the test runs. Each OfficeObject uses it
// from constructor to last release, so it is set before the class is registered and cleared at the
// end.
Office* g_office = nullptr;

std::string narrow8(const char16_t* t) {
  std::string out;
  for (; t && *t; ++t) out += static_cast<char>(*t);
  return out;
}

class OfficeObject final : public IDispatch {
 public:
  // The kind only marks the place of creation; the object does not keep it. One class answers for
  // the application, the collection and the document, as their member names do not collide.
  enum Kind { kApplication, kDocuments, kDocument };
  explicit OfficeObject(Kind) { ++g_office->alive; }
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  // The count starts at 1 for the creator. The number of living objects is lowered with the last
  // release, which lets the test prove that the converter gave back all it was handed.
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) {
      --g_office->alive;
      delete this;
    }
    return left;
  }
  HRESULT GetTypeInfoCount(std::uint32_t* n) override { return *n = 0, S_OK; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // A name's id is its place in the table plus 1: "DisplayAlerts" is 1 and "Close" is 6. Invoke
  // switches on the same numbers, so table and cases must be changed together. Only the first name
  // is looked at.
  HRESULT GetIDsOfNames(REFIID, char16_t** names, std::uint32_t, LCID, DISPID* ids) override {
    static const char* const kNames[] = {"DisplayAlerts", "Documents", "Quit", "Open", "SaveAs", "Close"};
    const std::string n = narrow8(names[0]);
    for (DISPID i = 0; i < 6; ++i) {
      if (n == kNames[i]) return *ids = i + 1, S_OK;
    }
    *ids = -1;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* p, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    switch (id) {
      case 1:
        g_office->log.push_back("DisplayAlerts " + std::to_string(p->rgvarg[0].lVal));
        return S_OK;
      case 2:
        g_office->log.push_back("Documents");
        result->vt = VT_DISPATCH;
        result->pdispVal = new OfficeObject(kDocuments);
        return S_OK;
      case 3:
        g_office->log.push_back("Quit");
        return S_OK;
      case 4: {
        // Arguments of IDispatch come last one first, so the first argument, the file name, is at
        // cArgs - 1 however many optional ones are passed.
        const std::u16string name(p->rgvarg[p->cArgs - 1].bstrVal);
        g_office->log.push_back("Open " + std::to_string(p->cArgs));
        std::vector<std::uint8_t> bytes;
        const kvp::HFILE f = kvp::file::create_file(name, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING, 0);
        if (f == kvp::INVALID_HANDLE_VALUE) return E_FAIL;
        // 64 bytes are enough for the short document of the test; a longer one would be cut here
        // and fail the comparison with office.opened.
        char buffer[64] = {};
        std::uint32_t done = 0;
        kvp::file::read_file(f, buffer, sizeof buffer, &done);
        kvp::file::close_handle(f);
        g_office->opened.assign(buffer, done);
        result->vt = VT_DISPATCH;
        result->pdispVal = new OfficeObject(kDocument);
        return S_OK;
      }
      case 5: {
        // SaveAs gets the name and then the format. In reversed order the format is element 0 and
        // the name element 1.
        g_office->log.push_back("SaveAs " + std::to_string(p->rgvarg[0].lVal));
        const std::u16string name(p->rgvarg[1].bstrVal);
        // Replaces whatever is in the file with the bytes prepared by the test, which is how the
        // result of a conversion gets back to the site.
        const kvp::HFILE f = kvp::file::create_file(name, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, 0);
        if (f == kvp::INVALID_HANDLE_VALUE) return E_FAIL;
        std::uint32_t done = 0;
        kvp::file::write_file(f, g_office->converted.data(), static_cast<std::uint32_t>(g_office->converted.size()),
                              &done);
        kvp::file::close_handle(f);
        return S_OK;
      }
      case 6:
        g_office->log.push_back("Close");
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  std::uint32_t refs_ = 1;
};

// The factory lives on the test's stack, so its counts are constants and no release deletes it. It
// has to be revoked before it goes out of scope.
class OfficeFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override {
    // The new object has a count of 1 and QueryInterface adds the caller's. Releasing the first
    // leaves exactly one, or deletes the object if the interface was refused.
    auto* app = new OfficeObject(OfficeObject::kApplication);
    const HRESULT hr = app->QueryInterface(iid, out);
    app->Release();
    return hr;
  }
  HRESULT LockServer(std::int32_t) override { return S_OK; }
};

// {5A1D0C6E-3B7F-4E21-9C55-2F0B8E4D7A11}
constexpr CLSID kOfficeClass = {0x5A1D0C6E, 0x3B7F, 0x4E21, {0x9C, 0x55, 0x2F, 0x0B, 0x8E, 0x4D, 0x7A, 0x11}};

// A zip-format document in the object data of a site whose class names the
// word processor is converted by that application and loaded; a compound
// file loads without it; without a class name, or with two bytes only, the
// bytes are no object.
TEST_F(OleSite, ZipDocumentsAreConvertedByTheirOfficeApplication) {
  run([](FakeContainer& c) {
    Office office;
    g_office = &office;
    // The temporary folder is the test's own drive, so that leftovers show.
    kvp::file::set_temp_path(std::u16string(u"C:\\"));
    OfficeFactory factory;
    std::uint32_t cookie = 0;
    ASSERT_EQ(com::co_register_class_object(kOfficeClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    HKEY key = HKEY_NULL;
    const std::u16string clsid = guid_to_string(kOfficeClass);
    // COM finds a class by its program id through this key, whose default value is the class id as
    // text. The size is in bytes and includes the ending zero: 38 characters give (38 + 1) * 2 =
    // 78.
    ASSERT_EQ(reg::create_key(HKEY_CLASSES_ROOT, u"Word.Application\\CLSID", 0, KEY_ALL_ACCESS, &key), 0);
    reg::set_value(key, nullptr, REG_SZ, clsid.c_str(), static_cast<std::uint32_t>((clsid.size() + 1) * 2));
    reg::close_key(key);
    // What the application's SaveAs writes: the image of a drawing object.
    KVROICONTROL* source = make(&c);
    ASSERT_EQ(insert(source), 0u);
    kvp::testing::set_test_drawing_text(object_of(source), u"converted");
    KVROI_BinaryInfo image{};
    ASSERT_EQ(KVROI_ControlGetBinary(source, &image), 0);
    // The image is copied, as the record's memory is given back to the site further down while the
    // copy is still needed for SaveAs.
    office.converted.assign(static_cast<const std::uint8_t*>(image.data),
                            static_cast<const std::uint8_t*>(image.data) + image.count);
    // A compound file loads as it is.
    KVROICONTROL* plain = make(&c);
    // Bytes that already are a compound file are loaded straight away; the empty log shows that no
    // application was started.
    ASSERT_EQ(KVROI_ControlSetBinary(plain, blob(office.converted).data()), 0);
    EXPECT_TRUE(office.log.empty());
    KVROI_ControlFreeBinary(source, &image);

    // The escape for 4 ends at the space, so the text begins with P, K, 3, 4, the signature at the
    // head of a zip file.
    const std::string zip = "PK\x03\x04 a document";
    const std::vector<std::uint8_t> zipBytes(zip.begin(), zip.end());
    KVROI_ControlCreateInfo info{};
    // The site's server application name is what selects the converter; the bytes themselves do
    // not say which kind of document they are.
    put(info.serverAppName, u"Microsoft Word Document");
    info.clientSite = &c;
    KVROICONTROL* word = nullptr;
    ASSERT_EQ(KVROI_ControlCreate(&info, &word), 0u);
    ASSERT_EQ(KVROI_ControlSetBinary(word, blob(zipBytes).data()), 0);
    EXPECT_EQ(kvp::testing::test_drawing_text(object_of(word)), u"converted");
    EXPECT_EQ(office.opened, zip);
    // The whole conversation in order: silence the prompts, open the file with one argument, save
    // it in the format 0, close the document and quit. An application that was not told to quit
    // would stay behind unseen.
    EXPECT_EQ(office.log, (std::vector<std::string>{"DisplayAlerts 0", "Documents", "Open 1", "SaveAs 0", "Close",
                                                    "Quit"}));
    EXPECT_EQ(office.alive, 0);  // every object of the application let go

    // No class name: the bytes are read as an OLE 1 object, which they are not.
    office.log.clear();
    KVROICONTROL* anonymous = make(&c);
    EXPECT_NE(KVROI_ControlSetBinary(anonymous, blob(zipBytes).data()), 0);
    EXPECT_TRUE(office.log.empty());
    // Two bytes "PK" are no zip package.
    EXPECT_NE(KVROI_ControlSetBinary(word, blob({'P', 'K'}).data()), 0);
    EXPECT_TRUE(office.log.empty());
    // No temporary file outlives a call.
    std::u16string pattern = kvp::file::temp_path() + u"KVO*";
    std::vector<kvp::file::FindData> left;
    kvp::file::find_files(pattern, &left);
    EXPECT_TRUE(left.empty());

    for (KVROICONTROL* s : {source, plain, word, anonymous}) KVROI_ControlDestroy(s);
    kvp::file::set_temp_path(std::nullopt);
    com::co_revoke_class_object(cookie);
    g_office = nullptr;
  });
}

}  // namespace

namespace {

// Reads one property by its id with no arguments. The variant starts empty, so VT_EMPTY afterwards
// means that the call wrote nothing. A text in the result belongs to the caller and needs
// variant_clear.
Variant get(IDispatch* d, DISPID id, HRESULT* hr, REFIID iid = IID_NULL, std::uint16_t flags = DISPATCH_PROPERTYGET) {
  Variant v{};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  *hr = d->Invoke(id, iid, 0, flags, &none, &v, nullptr, nullptr);
  return v;
}

std::vector<std::int32_t> g_notified;

// A control reads the ambient properties through its client site's
// dispatch and its container's properties through the extended control;
// the container's colours arrive as RGB, the window background when it
// cannot tell.
TEST_F(OleSite, AControlReadsAmbientAndExtenderPropertiesFromItsSite) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    IDispatch* ambient = nullptr;
    ASSERT_EQ(site->m_clientSite.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)), S_OK);
    HRESULT hr = S_OK;
    // Each row gives the id, the type, the value and the result. The last two both fail with
    // DISP_E_MEMBERNOTFOUND but differ in the variant: -707 leaves it empty, while the unknown
    // -999 sets it to a false boolean.
    struct Case {
      DISPID id;
      VARTYPE vt;
      std::int32_t value;
      HRESULT hr;
    } cases[] = {
        {-709, VT_BOOL, VARIANT_TRUE, S_OK},  {-710, VT_BOOL, VARIANT_FALSE, S_OK}, {-715, VT_BOOL, VARIANT_TRUE, S_OK},
        {-712, VT_BOOL, VARIANT_FALSE, S_OK}, {-706, VT_BOOL, VARIANT_TRUE, S_OK},  {-708, VT_I2, 1, S_OK},
        {-705, VT_I4, 1024, S_OK},             {-704, VT_I4, 0, S_OK},               {-701, VT_I4, 0xFFFFFF, S_OK},
        {-707, VT_EMPTY, 0, DISP_E_MEMBERNOTFOUND}, {-999, VT_BOOL, VARIANT_FALSE, DISP_E_MEMBERNOTFOUND},
    };
    for (const Case& k : cases) {
      Variant v = get(ambient, k.id, &hr);
      EXPECT_EQ(hr, k.hr) << k.id;
      EXPECT_EQ(v.vt, k.vt) << k.id;
      // Picks the member of the union that fits the type. Reading another one could give
      // leftovers, and an empty variant counts as 0.
      const std::int32_t got = v.vt == VT_I2 ? v.iVal : v.vt == VT_BOOL ? v.boolVal : v.vt == VT_I4 ? v.lVal : 0;
      EXPECT_EQ(got, k.value) << k.id;
    }
    Variant name = get(ambient, -702, &hr);
    ASSERT_EQ(name.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(name.bstrVal), u"ole_1");
    com::variant_clear(&name);
    c.align = 2;
    // The container's alignment 2 arrives as 3, while the unchanged container above gave 1, so the
    // site translates the value and does not pass it through.
    EXPECT_EQ(get(ambient, -708, &hr).iVal, 3);
    c.fore = 0x02000000;  // the system's window-text colour
    EXPECT_EQ(static_cast<COLORREF>(get(ambient, -704, &hr).lVal), gdi::get_sys_color(8) & 0xFFFFFF);
    c.colourError = 1;
    EXPECT_EQ(static_cast<COLORREF>(get(ambient, -701, &hr).lVal), gdi::get_sys_color(5) & 0xFFFFFF);
    c.colourError = 0;
    c.design = 1;
    // The two answers are opposites: in design mode -709 is false and -710 true, the reverse of
    // the rows above.
    EXPECT_EQ(get(ambient, -709, &hr).boolVal, VARIANT_FALSE);
    EXPECT_EQ(get(ambient, -710, &hr).boolVal, VARIANT_TRUE);
    get(ambient, -709, &hr, IID_IDispatch);
    // The interface id argument of Invoke is reserved and must be IID_NULL. Calling a property as
    // a method is a different error, as the second check shows.
    EXPECT_EQ(hr, E_INVALIDARG);
    get(ambient, -709, &hr, IID_NULL, DISPATCH_METHOD);
    EXPECT_EQ(hr, DISP_E_MEMBERNOTFOUND);

    // The extended control: none in design mode.
    IOleControlSite* control = nullptr;
    ASSERT_EQ(site->m_clientSite.QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(&control)), S_OK);
    IDispatch* extended = nullptr;
    EXPECT_EQ(control->GetExtendedControl(&extended), E_FAIL);
    c.design = 0;
    ASSERT_EQ(control->GetExtendedControl(&extended), S_OK);
    // The extended control works on the script object behind the site, which the test supplies:
    // field 6 holds 120 and field 2 holds 1. Both are local, so the site's pointers are set back
    // to null before it is destroyed.
    ob_this session;
    fntest::Object object{40};
    object.longint(6, 120).longint(2, 1);
    site->m_obThis = &session;
    site->m_obInst = &object;
    char16_t left[] = u"LEFT";
    char16_t* names[] = {left};
    DISPID id = 0;
    ASSERT_EQ(extended->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(static_cast<std::uint32_t>(id), 0x8001CC00u);
    // The object stores a whole number, the control gets it as a single-precision float.
    Variant x = get(extended, id, &hr);
    EXPECT_EQ(x.vt, VT_R4);
    EXPECT_EQ(x.fltVal, 120.0f);
    EXPECT_EQ(get(extended, static_cast<DISPID>(0x80010007u), &hr).boolVal, VARIANT_TRUE);
    EXPECT_EQ(get(extended, -709, &hr).boolVal, VARIANT_TRUE);  // other ids: the ambient properties
    char16_t bogus[] = u"nosuch";
    names[0] = bogus;
    EXPECT_EQ(extended->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // For an unknown name the id is set to -1 as well, replacing the one found before.
    EXPECT_EQ(id, -1);
    // Puts: one argument, converted to a number; the window handle is not written.
    auto put = [&](DISPID target, std::vector<Variant> args) {
      DISPID named = DISPID_PROPERTYPUT;
      DISPPARAMS p{args.data(), &named, static_cast<std::uint32_t>(args.size()), 1};
      return extended->Invoke(target, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
    };
    Variant width{};
    width.vt = VT_R4;
    width.fltVal = 64.6f;
    EXPECT_EQ(put(static_cast<DISPID>(0x8001CC02u), {width}), S_OK);
    EXPECT_EQ(object.written(8), true);
    // 64.6 becomes 65, so the value is rounded and not cut to 64.
    EXPECT_EQ(ob_get_long_field(&session, &object, 8), 65);
    EXPECT_EQ(put(static_cast<DISPID>(0x8001CC04u), {width}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(put(static_cast<DISPID>(0x8001CC02u), {width, width}), DISP_E_BADPARAMCOUNT);
    // An id that the extended control does not know is accepted on a put and has no effect, unlike
    // on a get, where it is looked up among the ambient properties.
    EXPECT_EQ(put(12345, {width}), S_OK);
    extended->Release();
    site->m_obThis = nullptr;
    site->m_obInst = nullptr;

    // Locks of in-place activity reach the creator as codes 85 and 86.
    g_notified.clear();
    KVROI_ControlSetNotify(site, [](std::int32_t code, std::uint32_t) { g_notified.push_back(code); }, 7);
    EXPECT_EQ(control->LockInPlaceActive(1), S_OK);
    EXPECT_EQ(control->LockInPlaceActive(0), S_OK);
    EXPECT_EQ(g_notified, (std::vector<std::int32_t>{85, 86}));
    // Coordinates: HIMETRIC and the container's pixels.
    gdi::Point him{2540, 5080};
    POINTF px{};
    EXPECT_EQ(control->TransformCoords(&him, &px, XFORMCOORDS_HIMETRICTOCONTAINER), S_OK);
    // The resolution is asked of the device, so the expected numbers hold on screens of any
    // density. An inch is 2540 HIMETRIC units: 2540 across gives dx pixels and 5080 down gives 2 *
    // dy.
    std::int32_t dx = 96, dy = 96;
    kvvm::ole::device_dpi(nullptr, &dx, &dy);
    EXPECT_EQ(px.x, static_cast<float>(dx));
    EXPECT_EQ(px.y, static_cast<float>(2 * dy));
    // The fraction of a pixel is dropped before the conversion. At 96 dots per inch 96.7 pixels
    // count as 96 and give 2540; with the fraction it would be about 2558.
    px = {static_cast<float>(dx) + 0.7f, 0.0f};
    EXPECT_EQ(control->TransformCoords(&him, &px, XFORMCOORDS_CONTAINERTOHIMETRIC), S_OK);
    EXPECT_EQ(him.x, 2540);
    EXPECT_EQ(control->TransformCoords(nullptr, &px, 0), E_POINTER);
    control->Release();
    ambient->Release();
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
  });
}

}  // namespace

namespace {

// An object that asks for a new layout gets its extent at the site's place;
// task memory goes back to the task allocator.
TEST_F(OleSite, AnObjectsNewLayoutTakesItsExtentAtTheSitesPlace) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    ASSERT_EQ(insert(site), 0u);
    EXPECT_EQ(site->m_clientSite.RequestNewObjectLayout(), S_OK);  // passed on even before activation
    HWND control = nullptr;
    std::int32_t err = 0;
    c.Window(&control, &err);
    ASSERT_EQ(KVROI_ControlUIActivate(site), 0u);
    // The active object's window comes to the top of its siblings.
    HWND inPlace = nullptr;
    ASSERT_EQ(site->GetControlWindow(&inPlace), 0);
    HWND sibling = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, control, nullptr,
                                      nullptr, nullptr);
    // Puts the sibling in front, and the check after it makes sure that the object's window is not
    // on top by chance before SetActiveObject has to bring it there.
    usr::set_window_pos(sibling, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_EQ(usr::get_window(control, GW_CHILD), sibling);
    ASSERT_NE(site->m_pInPlaceActiveObject, nullptr);
    EXPECT_EQ(site->m_inPlaceFrame.SetActiveObject(site->m_pInPlaceActiveObject, u"Drawing"), S_OK);
    EXPECT_EQ(usr::get_window(control, GW_CHILD), inPlace);
    usr::destroy_window(sibling);
    const std::size_t before = test_drawing_log().calls.size();
    EXPECT_EQ(site->m_clientSite.RequestNewObjectLayout(), S_OK);
    std::int32_t dx = 96, dy = 96;
    kvvm::ole::device_dpi(nullptr, &dx, &dy);
    const gdi::Rect& at = site->m_rcPos;
    // The expected rectangle starts at the site's place, and its size is the drawing's extent
    // turned from HIMETRIC into pixels, extent * dpi / 2540 in whole numbers.
    const std::string want = "SetObjectRects " + std::to_string(at.left) + "," + std::to_string(at.top) + "," +
                             std::to_string(at.left + kvp::testing::kTestDrawingWidth * dx / 2540) + "," +
                             std::to_string(at.top + kvp::testing::kTestDrawingHeight * dy / 2540);
    EXPECT_EQ(test_drawing_log().count(want), 1u) << want;
    EXPECT_GT(test_drawing_log().calls.size(), before);
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
    void* block = com::co_task_mem_alloc(16);
    // Frees a block of the COM task allocator; a null pointer is accepted and gives the same 0.
    EXPECT_EQ(KVOLE_DeleteOleTaskMemory(block), 0);
    EXPECT_EQ(KVOLE_DeleteOleTaskMemory(nullptr), 0);
  });
}

// ---------------------------------------------------------------- ink-picture sites

// The ink picture control as the site holds it: an embedding that records
// its verbs and wants its client site first.
class SiteInkPicture final : public kvink::testing::FakeInkPicture {
 public:
  // Records the verb and the parent window before it fails or succeeds, so a refused verb is still
  // seen in the list.
  HRESULT DoVerb(std::int32_t verb, const usr::Message*, IOleClientSite*, std::int32_t, HWND parent,
                 const gdi::Rect*) override {
    verbs.push_back(verb);
    verbWindow = parent;
    return failVerbs ? E_FAIL : S_OK;
  }
  HRESULT SetClientSite(IOleClientSite* site) override {
    // Adds 1 for a real site and 0 for null, so taking the site away at the end does not count.
    clientSites += site != nullptr;
    return S_OK;
  }
  // This status bit asks the container to set the client site before the control is loaded or
  // initialised, and the site has to read it to do so.
  HRESULT GetMiscStatus(std::uint32_t, std::uint32_t* status) override {
    *status = OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
  }
  std::vector<std::int32_t> verbs;
  HWND verbWindow = nullptr;
  int clientSites = 0;
  bool failVerbs = false;
};

// The controls, kept for the test.
using InkPictureFactory = kvink::testing::FakeFactory<SiteInkPicture>;

// A blob of the shared heap holding the text.
shBinary* blob_of(const std::string& text) {
  // The block has a four-byte count followed by the bytes, without a terminator. The caller frees
  // it with KvHeap_free.
  auto* b = static_cast<shBinary*>(KvHeap_malloc(static_cast<std::uint32_t>(text.size()) + 4));
  b->count = static_cast<std::uint32_t>(text.size());
  std::memcpy(shBinary_bytes(b), text.data(), text.size());
  return b;
}

class InkSite : public OleSite {
 protected:
  // The body runs with both classes served and an ink-picture site
  // inserted into the container.
  void run_ink(const std::function<void(FakeContainer&, KVROICONTROL*)>& body) {
    // The factories live on this stack frame, so the site with its two controls is destroyed first
    // and the classes are revoked after that. pictures_ is valid inside the body alone.
    run([&](FakeContainer& c) {
      InkPictureFactory pictures;
      kvink::testing::InkFactory inks;
      std::uint32_t a = 0, b = 0;
      ASSERT_EQ(com::co_register_class_object(CLSID_InkPicture, &pictures, CLSCTX_INPROC_SERVER, 0, &a), S_OK);
      ASSERT_EQ(com::co_register_class_object(CLSID_InkDisp, &inks, CLSCTX_INPROC_SERVER, 0, &b), S_OK);
      pictures_ = &pictures;
      KVROICONTROL* site = make(&c);
      EXPECT_EQ(KVROI_ControlInsert_InkPic(site), 0u);
      // One ink-picture site makes two controls. The first is the live one in which a cell is
      // edited, the second loads cells to draw them; primary() and secondary() below rely on this
      // order.
      ASSERT_EQ(pictures.made.size(), 2u);
      body(c, site);
      EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
      com::co_revoke_class_object(a);
      com::co_revoke_class_object(b);
    });
  }
  SiteInkPicture& primary() { return *pictures_->made[0]; }
  SiteInkPicture& secondary() { return *pictures_->made[1]; }
  // Builds an activation for one cell at a fixed rectangle, (20,30) to (120,80). The mouse test
  // adds this corner to the coordinates of the events.
  static KVROI_InkActivateInfo over(std::uint32_t row, std::uint32_t column, std::uint32_t kind,
                                    shBinary* ink = nullptr) {
    KVROI_InkActivateInfo r{};
    r.row = row;
    r.column = column;
    r.request.kind = kind;
    r.request.position = gdi::Rect{20, 30, 120, 80};
    r.ink = ink;
    return r;
  }
  static std::vector<usr::Message> posted(HWND window) {
    std::vector<usr::Message> out;
    usr::Message m{};
    while (usr::peek_message(&m, window, WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, PM_REMOVE)) out.push_back(m);
    return out;
  }
  InkPictureFactory* pictures_ = nullptr;
};

TEST_F(InkSite, InsertingMakesTwoControlsAndConnectsTheSinkToTheFirst) {
  run_ink([&](FakeContainer&, KVROICONTROL* site) {
    KVROIINKPICTURE* ink = site->m_pInkPicture;
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->enabled, 1);
    // Column 0 means that no cell is being edited; cells count from 1.
    EXPECT_EQ(ink->column, 0);
    EXPECT_EQ(site->m_linkKind, 0);
    EXPECT_EQ(primary().clientSites, 1);  // the control wants its site first
    ASSERT_NE(ink->sink, nullptr);
    EXPECT_TRUE(ink->sink->IsConnected());
    EXPECT_EQ(primary().sinks.front(), static_cast<IDispatch*>(ink->sink));
    EXPECT_TRUE(secondary().sinks.size() == 1);  // only the wrapper's own sink
  });
  // A class that nobody serves: the control cannot be made.
  run([&](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    EXPECT_EQ(KVROI_ControlInsert_InkPic(site), pack(-6197, -9));
    EXPECT_EQ(KVROI_ControlInsert_InkPic(nullptr), kNullSite);
    EXPECT_EQ(KVROI_ControlDestroy(site), 0u);
  });
}

TEST_F(InkSite, ActivationOverACellRunsTheVerbOfItsKind) {
  run_ink([&](FakeContainer& c, KVROICONTROL* site) {
    std::int32_t err = 0;
    HWND doc = nullptr;
    c.DocWindow(&doc, &err);
    KVROIINKPICTURE* ink = site->m_pInkPicture;
    // Show while no cell is edited becomes in-place activation, which
    // answers 2; the cell's rectangle becomes the site's.
    shBinary* cellInk = blob_of("INK-a");
    KVROI_InkActivateInfo r = over(4, 2, 1, cellInk);
    // The high half is 2 and the low half 0xFFF7 is -9, so this is neither the plain 0 nor one of
    // the negative errors: a show that was turned into an activation.
    EXPECT_EQ(KVROI_ControlActivate_InkPic(site, &r), 0x0002FFF7u);
    EXPECT_EQ(primary().verbs, std::vector<std::int32_t>{-5});
    EXPECT_EQ(primary().verbWindow, doc);
    EXPECT_EQ(ink->row, 4);
    EXPECT_EQ(ink->column, 2);
    EXPECT_EQ(site->m_rcPos.left, 20);
    EXPECT_EQ(site->m_rcPos.bottom, 80);
    ASSERT_NE(primary().ink, nullptr);  // the cell's ink went to the edited control
    // With a cell edited, show stays show.
    r = over(5, 2, 1);
    // Column 2 is still being edited, so the same kind of request now runs the plain show verb,
    // -1, and moves the editing from row 4 to row 5.
    EXPECT_EQ(KVROI_ControlActivate_InkPic(site, &r), 0u);
    EXPECT_EQ(primary().verbs.back(), -1);
    EXPECT_EQ(ink->row, 5);
    // Kind 98 only loads the cell into the drawing control.
    const std::size_t verbs = primary().verbs.size();
    r = over(6, 2, 98, cellInk);
    // Loading a cell for drawing runs no verb and does not change which cell is edited: the row is
    // still 5 although the request named 6.
    EXPECT_EQ(KVROI_ControlActivate_InkPic(site, &r), 0u);
    EXPECT_EQ(primary().verbs.size(), verbs);
    EXPECT_NE(secondary().ink, nullptr);
    EXPECT_EQ(ink->row, 5);
    // Hide ends the editing of the cell; a failed verb changes nothing.
    r = over(5, 2, 2);
    EXPECT_EQ(KVROI_ControlActivate_InkPic(site, &r), 0u);
    EXPECT_EQ(primary().verbs.back(), -3);
    EXPECT_EQ(ink->column, 0);
    // The control fails the verb. The entry nevertheless answers 0, and the proof of the failure
    // is that no cell is marked as edited.
    primary().failVerbs = true;
    r = over(7, 3, 1);
    EXPECT_EQ(KVROI_ControlActivate_InkPic(site, &r), 0u);
    EXPECT_EQ(ink->column, 0);
    primary().failVerbs = false;
    r = over(7, 3, 9);
    EXPECT_EQ(KVROI_ControlActivate_InkPic(site, &r), pack(-6055, -9));
    // A disabled ink picture, or one under a pressed button, does nothing.
    const std::int32_t off = 0;
    // The update record carries a code and a pointer to the value, so the variable has to live
    // until the call is over.
    const KVROI_InkUpdateInfo disable{27, &off};
    EXPECT_EQ(KVROI_ControlUpdate_InkPic(site, &disable), 0u);
    EXPECT_EQ(ink->enabled, 0);
    EXPECT_EQ(primary().Enabled, 0);
    r = over(7, 3, 1);
    // Taken before both attempts, the disabled one and the one under a pressed button. Each
    // returns 0, and the unchanged count shows that neither ran a verb.
    const std::size_t before = primary().verbs.size();
    EXPECT_EQ(KVROI_ControlActivate_InkPic(site, &r), 0u);
    const std::int32_t on = 1;
    const KVROI_InkUpdateInfo enable{27, &on};
    KVROI_ControlUpdate_InkPic(site, &enable);
    ink->buttonDown = 1;
    EXPECT_EQ(KVROI_ControlActivate_InkPic(site, &r), 0u);
    EXPECT_EQ(primary().verbs.size(), before);
    KvHeap_free(cellInk);
  });
}

TEST_F(InkSite, PropertiesGoToTheirWrappersWithTheirWidths) {
  run_ink([&](FakeContainer&, KVROICONTROL* site) {
    struct Case {
      std::int32_t code;
      std::int32_t value;  // 16-bit codes read only the low half
      std::function<std::int64_t()> primaryValue, secondaryValue;
      std::int64_t want, wantSecondary;
    };
    // Codes 23 and 35 go to both controls, since the colour and the size mode also matter for
    // drawing; 26, 29 and 36 go to the edited one alone. A 16-bit code turns 0x70001 into 1 and
    // 0x50002 into 2, while 29 keeps all 32 bits. 36 makes -1, the COM true, from 5. The unknown
    // 99 is accepted without effect.
    const std::vector<Case> cases = {
        {23, 0x123456, [&] { return primary().BackColor; }, [&] { return secondary().BackColor; }, 0x123456, 0x123456},
        {35, 0x70001, [&] { return primary().SizeMode; }, [&] { return secondary().SizeMode; }, 1, 1},
        {26, 0x50002, [&] { return primary().EditingMode; }, [&] { return secondary().EditingMode; }, 2, 0},
        {29, 0x50002, [&] { return primary().EraserWidth; }, [&] { return secondary().EraserWidth; }, 0x50002, 0},
        {36, 5, [&] { return primary().attributes.AntiAliased; }, [&] { return secondary().attributes.AntiAliased; },
         -1, 0},
        {99, 5, [&] { return primary().MarginX; }, [&] { return primary().MarginY; }, 0, 0},
    };
    for (const Case& k : cases) {
      const KVROI_InkUpdateInfo u{k.code, &k.value};
      EXPECT_EQ(KVROI_ControlUpdate_InkPic(site, &u), 0u) << k.code;
      EXPECT_EQ(k.primaryValue(), k.want) << k.code;
      EXPECT_EQ(k.secondaryValue(), k.wantSecondary) << k.code;
    }
  });
}

TEST_F(InkSite, CellsAreDrawnIntoTheirCachedPictureButNotTheEditedOne) {
  run_ink([&](FakeContainer&, KVROICONTROL* site) {
    HDC screen = gdi::get_dc(nullptr);
    HDC dc = gdi::create_compatible_dc(screen);
    HBITMAP target = gdi::create_compatible_bitmap(screen, 200, 100);
    void* old = gdi::select_object(dc, target);
    shBinary* cellInk = blob_of("INK-b");
    KVROI_InkDrawInfo d{};
    d.row = 1;
    d.column = 2;
    d.draw.dc = dc;
    d.draw.rect = gdi::Rect{10, 10, 60, 40};
    d.ink = cellInk;
    EXPECT_EQ(KVROI_ControlShow_InkPic(site, &d), 0u);
    ASSERT_NE(d.bitmap, nullptr);
    // The picture has the size of the cell: 60 - 10 = 50 by 40 - 10 = 30.
    EXPECT_EQ(d.width, 50);
    EXPECT_EQ(d.height, 30);
    EXPECT_EQ(site->m_pInkPicture->sized, 1);
    EXPECT_NE(secondary().ink, nullptr);  // loaded into the drawing control
    // The cached picture of the cell's size is shown again without loading.
    const std::size_t calls = secondary().calls.size();
    const HBITMAP cached = d.bitmap;
    // The record still has the picture from the first call. As its size fits, it is used again,
    // and the drawing control gets no further call.
    EXPECT_EQ(KVROI_ControlShow_InkPic(site, &d), 0u);
    EXPECT_EQ(d.bitmap, cached);
    EXPECT_EQ(secondary().calls.size(), calls);
    // Another size makes a new picture.
    d.draw.rect.right = 80;
    EXPECT_EQ(KVROI_ControlShow_InkPic(site, &d), 0u);
    EXPECT_EQ(d.width, 70);
    EXPECT_GT(secondary().calls.size(), calls);
    // The cell being edited is the live control's: nothing is drawn.
    KVROI_InkActivateInfo r = over(3, 1, 1);
    KVROI_ControlActivate_InkPic(site, &r);
    KVROI_InkDrawInfo edited{};
    edited.row = 3;
    edited.column = 1;
    edited.draw.dc = dc;
    edited.draw.rect = gdi::Rect{0, 0, 20, 20};
    // The live control is already on the screen in this cell, so a picture drawn over it would be
    // out of date. No bitmap is made, and the call succeeds.
    EXPECT_EQ(KVROI_ControlShow_InkPic(site, &edited), 0u);
    EXPECT_EQ(edited.bitmap, nullptr);
    EXPECT_EQ(KVROI_ControlShow_InkPic(nullptr, &edited), kNullSite);
    // The picture handed out in the record belongs to the caller, who deletes it.
    gdi::delete_object(d.bitmap);
    gdi::select_object(dc, old);
    gdi::delete_object(target);
    gdi::delete_dc(dc);
    gdi::release_dc(nullptr, screen);
    KvHeap_free(cellInk);
  });
}

TEST_F(InkSite, APictureIsSavedFromTheControlThatHoldsTheCell) {
  run_ink([&](FakeContainer& c, KVROICONTROL* site) {
    std::int32_t err = 0;
    HWND doc = nullptr;
    c.DocWindow(&doc, &err);
    ASSERT_NE(doc, nullptr);
    // The two controls snapshot the document window, each over its own
    // background: blue for the edited control, green for the other.
    primary().window = secondary().window = doc;
    // A COLORREF has blue in its high byte, so 0xFF0000 is blue, while the pixel of the saved
    // image reads red first and gives 0x0000FF. Green is the same in both.
    primary().BackColor = 0xFF0000;
    secondary().BackColor = 0x00FF00;
    // The colour of the saved picture away from its ink, or 1 when
    // nothing was saved.
    auto saved = [&]() -> std::uint32_t {
      shBinary* blob = nullptr;
      if (!KVROI_ControlSavePicture_InkPic(site, &blob, 1, 4) || !blob) return 1;
      gdiplus::GpImage* image = nullptr;
      std::uint32_t colour = 1;
      if (gdiplus::load_image_from_memory(shBinary_bytes(blob), blob->count, &image) == gdiplus::Ok) {
        colour = gdiplus::image_pixel(image, gdiplus::image_width(image) - 1, gdiplus::image_height(image) - 1) &
                 0xFFFFFF;
        gdiplus::dispose_image(image);
      }
      KvHeap_free(blob);
      return colour;
    };
    shBinary* edited = blob_of("INK-c");
    shBinary* other = blob_of("INK-b");
    // The cell being edited, nothing loaded to draw yet: the live control.
    KVROI_InkActivateInfo r = over(3, 2, 1, edited);
    KVROI_ControlActivate_InkPic(site, &r);
    EXPECT_EQ(saved(), 0x0000FFu);
    // Another cell loaded to be saved: the control that holds it, the
    // edited ink left as it was.
    KVROI_InkActivateInfo load = over(1, 2, kInkLoadOnly, other);
    // A cell loaded for saving goes into the drawing control, and the next save takes its picture
    // from there, hence the green background.
    EXPECT_EQ(KVROI_ControlActivate_InkPic(site, &load), 0u);
    EXPECT_EQ(saved(), 0x00FF00u);
    // The edited ink must come through unchanged; had the load gone to the live control, the
    // user's strokes would be replaced by another cell's.
    EXPECT_EQ(static_cast<kvink::testing::FakeInk*>(primary().ink)->bytes,
              (std::vector<std::uint8_t>{'I', 'N', 'K', '-', 'c'}));
    // The edited cell loaded again: its live state.
    load = over(3, 2, kInkLoadOnly, edited);
    // The cell asked for is the one being edited. What was loaded may be older than what the user
    // has drawn, so the live control is the source again.
    KVROI_ControlActivate_InkPic(site, &load);
    EXPECT_EQ(saved(), 0x0000FFu);
    // The controls let go of the document window before the site is destroyed and the window after
    // it.
    primary().window = secondary().window = nullptr;
    KvHeap_free(edited);
    KvHeap_free(other);
  });
}

TEST_F(InkSite, TheEditedInkGoesToTheContainerAndMouseEventsToItsWindow) {
  run_ink([&](FakeContainer& c, KVROICONTROL* site) {
    std::int32_t err = 0;
    HWND doc = nullptr;
    c.DocWindow(&doc, &err);
    KVROIINKPICTURE* ink = site->m_pInkPicture;
    // Nothing is edited: nothing is saved.
    EXPECT_EQ(KVROI_ControlSaveData_InkPic(site), 0u);
    EXPECT_EQ(c.count("OnInkPictureData 0 0 "), 0u);
    shBinary* cellInk = blob_of("INK-c");
    KVROI_InkActivateInfo r = over(3, 2, 1, cellInk);
    KVROI_ControlActivate_InkPic(site, &r);
    EXPECT_EQ(KVROI_ControlSaveData_InkPic(site), 0u);
    EXPECT_EQ(c.count("OnInkPictureData 3 2 INK-c"), 1u);
    // The control's events through the site's sink.
    auto fire = [&](DISPID id, std::int32_t button, std::int32_t x, std::int32_t y) {
      Variant args[5]{};  // last argument first
      const std::int32_t values[5] = {0, y, x, 0, button};
      for (int i = 0; i < 5; ++i) {
        args[i].vt = VT_I4;
        args[i].lVal = values[i];
      }
      DISPPARAMS p{args, nullptr, 5, 0};
      return ink->sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
    };
    // Empties the queue, so the next reading holds the messages of the events alone.
    posted(doc);
    EXPECT_EQ(fire(27, 1, 5, 6), S_OK);
    EXPECT_EQ(ink->buttonDown, 1);
    std::vector<usr::Message> got = posted(doc);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(got[0].wParam, 0u);
    // The event's (5,6) is relative to the control and the window needs its own coordinates: x is
    // 20 + 5 = 25 in the low word and y is 30 + 6 = 36 in the high word.
    EXPECT_EQ(got[0].lParam, (36 << 16) | 25);  // moved by the site's position (20, 30)
    // Releasing a button clears the flag, whichever button it is: the left one was pressed and the
    // right one is released here.
    EXPECT_EQ(fire(32, 2, 1, 1), S_OK);
    EXPECT_EQ(ink->buttonDown, 0);
    got = posted(doc);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_RBUTTONUP);
    // The middle button only sets the flag.
    EXPECT_EQ(fire(27, 4, 1, 1), S_OK);
    EXPECT_EQ(ink->buttonDown, 1);
    EXPECT_TRUE(posted(doc).empty());
    // A changed selection clears the flag and saves the ink again.
    EXPECT_EQ(fire(16, 0, 0, 0), S_OK);
    // A changed selection ends the button state and hands the ink to the container once more, so
    // the count goes from 1 to 2.
    EXPECT_EQ(ink->buttonDown, 0);
    EXPECT_EQ(c.count("OnInkPictureData 3 2 INK-c"), 2u);
    // The ink and picture as blobs, through the two wrappers.
    shBinary* saved = nullptr;
    EXPECT_EQ(KVROI_ControlSaveInk_InkPic(site, &saved, 0, 0), 0);  // the drawing control holds no ink yet
    EXPECT_EQ(KVROI_ControlSaveInk_InkPic(nullptr, &saved, 0, 0), 0);
    EXPECT_EQ(KVROI_ControlSavePicture_InkPic(nullptr, &saved, 1, 0), 0);
    EXPECT_EQ(KVROI_ControlSaveData_InkPic(nullptr), kNullSite);
    KvHeap_free(cellInk);
  });
}

// The frame's in-place frame keeps the border space its object took, and
// the toolbar manager's layout leaves that room out of the client window's.
TEST_F(OleSite, TheInPlaceFrameKeepsTheBorderSpaceOfItsObjectOutOfTheClientWindowsRoom) {
  run([](FakeContainer& c) {
    KVROICONTROL* site = make(&c);
    ASSERT_NE(site, nullptr);
    IOleInPlaceFrame* frame = &site->m_inPlaceFrame;
    static const bool registered = [] {
      usr::WindowClass wc{};
      wc.proc = usr::def_window_proc;
      // Room for one pointer in each window of the class, at offset 0, where the frame's record is
      // stored below.
      wc.windowExtra = sizeof(void*);
      wc.className = u"KVSiteRoomFrame";
      return usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // A frame whose window record's object reaches the site's in-place frame.
    struct Hosting final : IFNFrameObject {
      HRESULT QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
      std::uint32_t AddRef() override { return 1; }
      std::uint32_t Release() override { return 1; }
      HRESULT FrameInterface(REFIID iid, void** out) override { return frame->QueryInterface(iid, out); }
      IOleInPlaceFrame* frame = nullptr;
    } hosting;
    hosting.frame = frame;
    FNFrameWindowRecord record{nullptr, &hosting};
    HWND top = usr::create_window(0, u"KVSiteRoomFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND client = usr::create_window(0, u"KVSiteTestWindow", u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, top, nullptr,
                                     nullptr, nullptr);
    // The record is local, so the toolbar is shut down and the window destroyed before the body
    // ends.
    usr::set_window_long_ptr(top, 0, reinterpret_cast<std::intptr_t>(&record));
    kvstg_context* storage = kvstg_begin(0);
    fn_toolthis* tb = FN_ToolBarInit(storage, nullptr, client, 0);
    ASSERT_NE(tb, nullptr);
    // Gives left, top, right and bottom of the client window in the frame's coordinates. The
    // window's rectangle comes in screen coordinates, so its corner is converted and the size
    // added again.
    auto place = [&] {
      kvp::gdi::Rect r{};
      usr::get_window_rect(client, &r);
      usr::Point p{r.left, r.top};
      usr::screen_to_client(top, &p);
      return std::vector<std::int32_t>{p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
    };
    const kvp::gdi::Rect widths{4, 6, 8, 10};
    ASSERT_EQ(frame->SetBorderSpace(&widths), S_OK);
    FN_ToolBarSize(tb, 0);
    // The frame is a popup without borders, 400 by 300. Left and top are the widths themselves,
    // right is 400 - 8 = 392 and bottom 300 - 10 = 290.
    EXPECT_EQ(place(), (std::vector<std::int32_t>{4, 6, 392, 290}));
    // The object gives its space back.
    ASSERT_EQ(frame->SetBorderSpace(nullptr), S_OK);
    FN_ToolBarSize(tb, 0);
    EXPECT_EQ(place(), (std::vector<std::int32_t>{0, 0, 400, 300}));
    // Only the frame keeps room; the document window's part does not answer.
    void* room = nullptr;
    EXPECT_EQ(site->m_inPlaceUIWindow.QueryInterface(IID_IFNClientRoom, &room), E_NOINTERFACE);
    EXPECT_EQ(room, nullptr);
    // Taken down in the reverse order of creation: the toolbar, then the storage it was made in,
    // then the windows, then the site whose frame they asked.
    FN_ToolBarUninit(tb);
    kvstg_end(storage);
    usr::destroy_window(top);
    KVROI_ControlDestroy(site);
  });
}

}  // namespace
