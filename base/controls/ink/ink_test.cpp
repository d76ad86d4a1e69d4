// The ink wrappers against fake controls that keep their properties and
// record what they were asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/controls/ink/kvink.h"
#include "base/controls/ink/testing/fake_ink.h"
#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/file/file.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/ole/hgstream.h"
#include "platform/ole/testing/oleobject_stub.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/storage/storage.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

using namespace kvp;

namespace {

using namespace kvink::testing;

// A VARIANT_BOOL that is true has all its bits set, so it is -1. The tests compare with this value
// because 1 is not the same thing to a control.
constexpr VARIANT_BOOL kTrue = -1;

// Gives the tests the wrappers' protected members.
struct Edit : CKVInkEdit {
  using CKVInkEdit::GetClsid;
  using CKVInkEdit::m_bCreated;
  using CKVInkEdit::m_nTextBufferSize;
  using CKVInkEdit::m_pEventSink;
  using CKVInkEdit::m_pInkEdit;
  using CKVInkEdit::m_pTextBuffer;
  std::vector<std::u16string> custom;
  std::vector<std::int32_t> standard;
  // While this is false the two overrides below pass the call on to the wrapper. Set to true, they
  // note the request and answer success without touching a file or the control.
  bool recordPointers = false;
  bool LoadCustomCursor(const char16_t* path) override {
    if (!recordPointers) return CKVInkEdit::LoadCustomCursor(path);
    custom.push_back(path);
    return true;
  }
  bool LoadStandardCursor(std::int32_t pointer) override {
    if (!recordPointers) return CKVInkEdit::LoadStandardCursor(pointer);
    standard.push_back(pointer);
    return true;
  }
  // Attaches the way a host does: the control and the created flag first.
  bool Attach(FakeInkEdit* control) {
    // This reference is the one the wrapper holds through m_pInkEdit; the fixture keeps its own
    // hold on the fake.
    control->AddRef();
    m_pInkEdit = control;
    // The flag has to be up before the two steps below. With Init, which raises it afterwards, the
    // font is not written, as the font test shows.
    m_bCreated = true;
    // The second step runs only if the first succeeds, and a failure of either reaches the test's
    // assertion.
    return PostCreateControlInitialization() && PostCreateInitialization();
  }
};

class InkTest : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    kvp::testing::register_test_class(u"FakeRichEdit", kvp::testing::handler_proc);
    // The window starts with a border and a client edge so that the style test can see Attach take
    // them off.
    window_ = usr::create_window(WS_EX_CLIENTEDGE, u"FakeRichEdit", u"", WS_BORDER | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    // The handler captures the fixture, so the window must not outlive it; TearDown destroys the
    // window first.
    kvp::testing::set_window_handler(window_, [this](HWND, std::uint32_t m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
      // Records messages from 0x0300 up and four lower ones. The rest return nullopt and are not
      // answered here, so window housekeeping does not disturb the counts the tests check.
      if (m >= 0x0300 || m == 0x000B || m == 0x00B8 || m == 0x00B9 || m == 0x00C7) {
        messages_.push_back({m, w});
        // Copies the 16-bit field at byte 6 of the structure that the message points to. For
        // 0x04C9 the same field is then overwritten with 0x0004, which is the answer get_RTL later
        // reads.
        if (m == 0x04C8 || m == 0x04C9) bidi_ = *reinterpret_cast<const std::uint16_t*>(l + 6);
        if (m == 0x04C9) *reinterpret_cast<std::uint16_t*>(l + 6) = 0x0004;
        // Five rather than 1, so that get_Modify has to turn a non-zero answer into 1.
        if (m == 0x00B8) return 5;
        return 0;
      }
      return std::nullopt;
    });
    control_.window = window_;
  }
  void TearDown() override {
    // The window goes before the base fixture is torn down, the reverse of the order in SetUp.
    usr::destroy_window(window_);
    WindowTest::TearDown();
  }
  std::uint32_t Style() { return static_cast<std::uint32_t>(usr::get_window_long(window_, GWL_STYLE)); }

  HWND window_ = nullptr;
  FakeInkEdit control_;
  std::vector<std::pair<std::uint32_t, WPARAM>> messages_;
  // Starts at a value that no check expects, so a missing message cannot pass for an effect of 0.
  std::uint16_t bidi_ = 0xFFFF;
};

TEST_F(InkTest, PointerNamesGoToTheirPointerOrToAFile) {
  Edit e;
  // Recording shows which of the two loaders a name reaches; the names need not exist as files.
  e.recordPointers = true;
  EXPECT_FALSE(e.LoadCursorW(u"Arrow!"));  // no control yet
  ASSERT_TRUE(e.Attach(&control_));
  // A null name succeeds but asks neither loader for anything.
  EXPECT_TRUE(e.LoadCursorW(nullptr));
  EXPECT_TRUE(e.standard.empty() && e.custom.empty());
  // Names that end in an exclamation mark are matched without regard to case. Icon! gives the same
  // pointer as Arrow!, so five names yield 1, 1, 2, 14 and 6.
  for (const char16_t* name : {u"arrow!", u"Icon!", u"CROSS!", u"hyperlink!", u"SizeNWSE!"}) e.LoadCursorW(name);
  EXPECT_EQ(e.standard, (std::vector<std::int32_t>{1, 1, 2, 14, 6}));
  // Without the mark even a known word is taken as a file name and goes to the custom loader
  // unchanged.
  EXPECT_TRUE(e.LoadCursorW(u"Cross"));
  EXPECT_EQ(e.custom, std::vector<std::u16string>{u"Cross"});
}

TEST_F(InkTest, DrawingAttributesConvertAndAnswerZeroWithoutAControl) {
  Edit e;
  EXPECT_EQ(e.get_InkWidth(), 0);
  EXPECT_FALSE(e.get_InkAntiAliased());
  EXPECT_EQ(e.get_DrawingAttributes(), nullptr);
  ASSERT_TRUE(e.Attach(&control_));
  e.put_InkWidth(53);
  EXPECT_EQ(e.get_InkWidth(), 53);
  // The control keeps a float and the getter cuts off the fraction: 52.9 gives 52, where rounding
  // would give 53. The difference from the 53 set before also shows the value is read afresh.
  control_.attributes.Width = 52.9f;
  EXPECT_EQ(e.get_InkWidth(), 52);
  e.put_InkAntiAliased(true);
  EXPECT_EQ(control_.attributes.AntiAliased, kTrue);
  control_.attributes.IgnorePressure = 1;  // only -1 is true
  EXPECT_FALSE(e.get_IgnorePressure());
  e.put_InkColor(0x123456);
  EXPECT_EQ(e.get_InkColor(), 0x123456u);
  // The getter hands out a counted reference, which the test gives back below.
  IDispatch* d = e.get_DrawingAttributes();
  EXPECT_EQ(d, static_cast<IDispatch*>(&control_.attributes));
  if (d) d->Release();
}

TEST_F(InkTest, DrawingSessionsRunFromTheFirstWrapperToTheLast) {
  // The count is static and shared by the wrappers of both kinds. It can be 0 here only if
  // wrappers from earlier tests are gone.
  ASSERT_EQ(CKVInkBase::m_nRefCount, 0);
  // Allocated with new so that the test decides the order in which the two wrappers end.
  auto* edit = new CKVInkEdit;
  const std::uintptr_t token = CKVInkBase::m_gdiplusToken;
  EXPECT_NE(token, 0u);
  auto* picture = new CKVInkPicture;
  EXPECT_EQ(CKVInkBase::m_gdiplusToken, token);
  EXPECT_EQ(CKVInkBase::m_nRefCount, 2);
  // The wrapper that started the session goes first and the token stays: the count decides when
  // the session ends, not which wrapper opened it.
  delete edit;
  EXPECT_EQ(CKVInkBase::m_gdiplusToken, token);
  delete picture;
  EXPECT_EQ(CKVInkBase::m_gdiplusToken, 0u);
  EXPECT_EQ(CKVInkBase::m_nRefCount, 0);
}

TEST_F(InkTest, TextGettersShareOneBufferThatOnlyGrows) {
  Edit e;
  ASSERT_TRUE(e.Attach(&control_));
  EXPECT_EQ(e.m_nTextBufferSize, 512);
  // The text is longer than the first buffer of 512, so the getter has to enlarge it. 600
  // characters and a terminator need 601 units, and the wrapper makes room for 602.
  control_.Text = std::u16string(600, u'x');
  const char16_t* first = e.get_Text();
  EXPECT_EQ(std::u16string(first), control_.Text);
  EXPECT_EQ(e.m_nTextBufferSize, 602);
  control_.SelText = u"short";
  // The buffer is large enough now and does not move, so the pointer from get_Text shows the new
  // text. A caller has to copy one answer before it asks for the next.
  const char16_t* second = e.get_SelText();
  EXPECT_EQ(second, e.m_pTextBuffer);
  EXPECT_EQ(std::u16string(first), u"short");  // the same buffer, overwritten
  EXPECT_EQ(e.m_nTextBufferSize, 602);
  control_.Factoid.clear();
  EXPECT_EQ(std::u16string(e.get_Factoid()), u"");
}

TEST_F(InkTest, SinksConnectAnswerOneAndDispatchByIdLastArgumentFirst) {
  // Overrides one handler that takes four plain numbers and one that receives its third argument
  // as a whole Variant; both leave what they got in the vector.
  struct Recorder : CKVInkEditSink {
    std::vector<std::intptr_t> got;
    VARTYPE wholeType = 0;
    void MouseDown(std::intptr_t b, std::intptr_t s, std::intptr_t x, std::intptr_t y) override {
      got = {b, s, x, y};
    }
    void Gesture(std::intptr_t, std::intptr_t, const Variant& g, std::intptr_t cancel) override {
      wholeType = g.vt;
      got = {cancel};
    }
  };
  auto* sink = new Recorder;
  EXPECT_EQ(sink->QueryInterface(DIID_IInkEditEvents, nullptr), E_POINTER);
  void* out = nullptr;
  EXPECT_EQ(sink->QueryInterface(DIID_IInkEditEvents, &out), S_OK);
  EXPECT_EQ(out, static_cast<IDispatch*>(sink));
  EXPECT_EQ(sink->QueryInterface(IID_IInkEdit, &out), E_NOINTERFACE);
  // AddRef and Release answer 1 however often they are called: the sink does not count references,
  // and its lifetime ends with the delete below. That is why the pointer from QueryInterface above
  // is not released.
  EXPECT_EQ(sink->AddRef(), 1u);
  EXPECT_EQ(sink->AddRef(), 1u);
  EXPECT_EQ(sink->Release(), 1u);

  EXPECT_TRUE(sink->Connect(static_cast<IInkEdit*>(&control_)));
  EXPECT_EQ(control_.sink, static_cast<IDispatch*>(sink));
  // A second Connect is refused instead of replacing the first connection, so there is a single
  // one to end later.
  EXPECT_FALSE(sink->Connect(static_cast<IInkEdit*>(&control_)));  // already connected
  // Unlike the sink, the marshaler is counted, so this pointer has to be released.
  EXPECT_EQ(sink->QueryInterface(IID_IMarshal, &out), S_OK);       // the free-threaded marshaler
  static_cast<IUnknown*>(out)->Release();

  Variant args[4]{};
  // A dispatch call carries its arguments in reverse. args[3] holds 10 and is the first argument,
  // args[0] holds 40 and is the last, so MouseDown must see 10, 20, 30, 40.
  for (int i = 0; i < 4; ++i) {
    args[i].vt = VT_I4;
    args[i].llVal = 40 - i * 10;  // 40 is the last argument
  }
  DISPPARAMS p{args, nullptr, 4, 0};
  EXPECT_EQ(control_.sink->Invoke(6, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sink->got, (std::vector<std::intptr_t>{10, 20, 30, 40}));
  // args[1] is the third of four arguments counted from the front. Its value is still the number
  // 30 under an interface type, so a handler may look at vt but must not use it as a pointer.
  args[1].vt = VT_DISPATCH;  // the third argument of Gesture is taken whole
  EXPECT_EQ(control_.sink->Invoke(23, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sink->wholeType, VT_DISPATCH);
  EXPECT_EQ(sink->got, (std::vector<std::intptr_t>{40}));
  // An id without a handler is still answered with S_OK, so an event the sink does not know does
  // not look like an error to the control.
  EXPECT_EQ(control_.sink->Invoke(999, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
  // Deleting a connected sink ends the connection: the fake records a single unadvise and forgets
  // the sink.
  delete sink;
  EXPECT_EQ(control_.unadvised, std::vector<std::uint32_t>{77});
  EXPECT_EQ(control_.sink, nullptr);
}

TEST_F(InkTest, EditPropertiesMapTheirValues) {
  Edit bare;
  // Without a control, getters answer -1 or null and setters do nothing, so a host may use a
  // wrapper before the control exists.
  EXPECT_EQ(bare.get_Status(), -1);
  EXPECT_EQ(bare.get_Text(), nullptr);
  EXPECT_EQ(bare.get_FontPointSize(), -1);
  EXPECT_EQ(bare.get_hWnd(), nullptr);
  EXPECT_EQ(bare.GetInterface(), nullptr);
  bare.put_InkMode(1);  // nothing to do, nothing fails

  Edit e;
  ASSERT_TRUE(e.Attach(&control_));
  // One row calls a setter and then reads the field of the fake that it should have changed. sent
  // widens the field to 64 bits so that fields of different types fit one table.
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<std::int64_t()> sent;
    std::int64_t expected;
  } cases[] = {
      {"InkMode 7", [&] { e.put_InkMode(7); }, [&] { return control_.InkMode; }, 0},
      {"InkMode 2", [&] { e.put_InkMode(2); }, [&] { return control_.InkMode; }, 2},
      {"InkInsertMode 2", [&] { e.put_InkInsertMode(2); }, [&] { return control_.InkInsertMode; }, 0},
      {"BorderStyle 2", [&] { e.put_BorderStyle(2); }, [&] { return control_.BorderStyle; }, 0},
      {"BorderStyle 1", [&] { e.put_BorderStyle(1); }, [&] { return control_.BorderStyle; }, 1},
      {"MousePointer 15", [&] { e.put_MousePointer(15); }, [&] { return control_.MousePointer; }, 99},
      {"MousePointer 16", [&] { e.put_MousePointer(16); }, [&] { return control_.MousePointer; }, 0},
      {"MousePointer 14", [&] { e.put_MousePointer(14); }, [&] { return control_.MousePointer; }, 14},
      {"Locked 5", [&] { e.put_Locked(5); }, [&] { return control_.Locked; }, -1},
      {"UseMouseForInput 3", [&] { e.put_UseMouseForInput(3); }, [&] { return control_.UseMouseForInput; }, -1},
      {"SelInksDisplayMode 9", [&] { e.put_SelInksDisplayMode(9); }, [&] { return control_.SelInksDisplayMode; }, 1},
      {"FlatAppearance 1", [&] { e.put_FlatAppearance(1); }, [&] { return control_.Appearance; }, 0},
      {"FlatAppearance 0", [&] { e.put_FlatAppearance(0); }, [&] { return control_.Appearance; }, 1},
      {"gesture 9", [&] { e.SetGestureStatus(9, 1); }, [&] { return control_.gestures[0xF05A]; }, -1},
      {"gesture 3", [&] { e.SetGestureStatus(3, 1); }, [&] { return control_.gestures[0xF066]; }, -1},
  };
  // The rows run in order on one control. Out-of-range input falls back to a value fixed for the
  // property: InkMode 7 becomes 0, SelInksDisplayMode 9 becomes 1. Pointer 15 is sent as 99, flags
  // such as 5 become -1, FlatAppearance is inverted, and a gesture index is translated to the
  // control's own code, 9 to 0xF05A.
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(c.sent(), c.expected) << c.what;
  }
  EXPECT_EQ(e.GetGestureStatus(0), 1);
  EXPECT_EQ(e.GetGestureStatus(5), 0);

  // The getters limit what the control reports as well. Pointer 99 is let through while 50 becomes
  // 0; Status 7 and InkMode 9 come back as 2, ScrollBars 4 as 0.
  control_.MousePointer = 99;
  EXPECT_EQ(e.get_MousePointer(), 99);
  control_.MousePointer = 50;
  EXPECT_EQ(e.get_MousePointer(), 0);
  control_.Status = 7;
  EXPECT_EQ(e.get_Status(), 2);
  control_.InkMode = 9;
  EXPECT_EQ(e.get_InkMode(), 2);
  control_.ScrollBars = 4;
  EXPECT_EQ(e.get_ScrollBars(), 0);

  e.put_Factoid(u"");
  EXPECT_EQ(control_.Factoid, u"DEFAULT");
  // Null is replaced by the default factoid, whereas a null text, two lines down, goes to the
  // control as null.
  e.put_Factoid(nullptr);
  EXPECT_EQ(std::u16string(e.get_Factoid()), u"DEFAULT");
  e.put_Text(nullptr);
  EXPECT_TRUE(control_.TextNull);

  // Selection formats travel as variants, so the type matters as much as the value: bold goes as
  // VT_BOOL and a colour as VT_I4.
  e.put_SelBold(1);
  EXPECT_EQ(control_.SelBold.vt, VT_BOOL);
  EXPECT_EQ(e.get_SelBold(), 1);
  e.put_SelColor(0x00FF00);
  EXPECT_EQ(control_.SelColor.vt, VT_I4);
  EXPECT_EQ(e.get_SelColor(), 0x00FF00);
  e.put_SelFontName(u"Courier");
  EXPECT_EQ(std::u16string(e.get_SelFontName()), u"Courier");
  // GetInterface returns a counted reference; when the control has no such interface the answer is
  // null and there is nothing to release.
  IOleObject* o = e.GetInterface();
  EXPECT_NE(o, nullptr);
  if (o) o->Release();
  control_.answersOleObject = false;
  EXPECT_EQ(e.GetInterface(), nullptr);
}

TEST_F(InkTest, TheFontIsSetAtAttachAndThroughItsDispatchIds) {
  Edit viaInit;
  // Lends the wrapper the reference it will hold in m_pInkEdit; the test takes it back by clearing
  // that pointer and calling Release.
  control_.AddRef();
  ASSERT_TRUE(viaInit.Init(&control_));
  EXPECT_EQ(control_.font.values.count(0), 0u);  // Init sets the created flag afterwards
  viaInit.m_pInkEdit = nullptr;  // the test keeps the control
  control_.Release();
  // The sink is removed by hand for the same reason as the control: when viaInit is destroyed at
  // the end of the test, it refers to neither.
  delete viaInit.m_pEventSink;
  viaInit.m_pEventSink = nullptr;

  Edit e;
  ASSERT_TRUE(e.Attach(&control_));
  EXPECT_EQ(std::u16string(e.get_FontName()), u"Tahoma");
  EXPECT_EQ(e.get_FontPointSize(), 14);
  EXPECT_EQ(control_.font.values[2].vt, VT_CY);
  // A currency value counts ten-thousandths, so 14 points are stored as 140000.
  EXPECT_EQ(control_.font.values[2].cyVal, 140000);
  EXPECT_EQ(control_.font.lcids.front(), 0x0400u);
  e.put_FontBold(true);
  EXPECT_TRUE(e.get_FontBold());
  // A negative height is a character height in pixels: 16 * 72 / 96 gives 12 points.
  e.put_FontHeight(-16);  // 96 pixels per inch
  EXPECT_EQ(e.get_FontPointSize(), 12);
  // A control that has no font object is answered like a missing control, with -1 and null.
  control_.hasFont = false;
  EXPECT_EQ(e.get_FontPointSize(), -1);
  EXPECT_EQ(e.get_FontName(), nullptr);
}

TEST_F(InkTest, TheWindowTakesStylesAndMessages) {
  Edit e;
  ASSERT_TRUE(e.Attach(&control_));
  // Attach has already removed the border bits that SetUp gave the window.
  EXPECT_EQ(Style() & WS_BORDER, 0u);
  EXPECT_EQ(static_cast<std::uint32_t>(usr::get_window_long(window_, GWL_EXSTYLE)) & 0x300u, 0u);

  e.put_ScrollBars(1);  // single line: nothing
  EXPECT_EQ(Style() & 0x00300000u, 0u);
  control_.MultiLine = kTrue;
  e.put_ScrollBars(3);
  EXPECT_EQ(Style() & 0x00300000u, 0x00300000u);
  // Going from 3 to 2 must take away 0x00100000, so the old scroll bits are cleared before the new
  // ones are set.
  e.put_ScrollBars(2);
  EXPECT_EQ(Style() & 0x00300000u, 0x00200000u);
  e.put_MultiLine(1);  // already multi-line
  EXPECT_EQ(Style() & 0x4u, 0u);
  // Turning multi-line off does not set the style bit either. The bit appears only below, where
  // the control starts as single-line and is switched on.
  e.put_MultiLine(0);
  EXPECT_EQ(Style() & 0x4u, 0u);
  control_.MultiLine = 0;
  e.put_MultiLine(1);
  EXPECT_EQ(Style() & 0x4u, 0x4u);
  e.put_HideSelection(0);
  EXPECT_EQ(e.get_HideSelection(), 0);
  e.put_HideSelection(1);
  EXPECT_EQ(e.get_HideSelection(), 1);

  EXPECT_EQ(e.get_Modify(), 1);
  e.put_Modify(1);
  e.Cut();
  e.Redo();
  // One message comes from each of the four calls just above. The exact count also shows that
  // Attach and the style changes before them sent none of the recorded messages.
  ASSERT_EQ(messages_.size(), 4u);
  EXPECT_EQ(messages_[1], (std::pair<std::uint32_t, WPARAM>{0x00B9, 1}));
  EXPECT_EQ(messages_[2].first, 0x0300u);
  EXPECT_EQ(messages_[3].first, 0x0454u);

  // The value the window receives is read from bidi_, which the handler filled: 0x001C for on and
  // 0 for off.
  e.put_RTL(1);
  EXPECT_EQ(bidi_, 0x001C);
  e.put_RTL(0);  // off clears the effects
  EXPECT_EQ(bidi_, 0);
  // The getter passes on the field as the window wrote it, 0x0004, and does not reduce it to 1.
  EXPECT_EQ(e.get_RTL(), 0x0004);
}

TEST_F(InkTest, WholeTextFormatsSelectEverythingAndRestoreTheSelection) {
  Edit e;
  ASSERT_TRUE(e.Attach(&control_));
  // Attach makes calls of its own, so both logs are emptied before the sequence under test.
  messages_.clear();
  control_.calls.clear();
  e.put_TextColor(0xFF);
  EXPECT_TRUE(messages_.empty());  // empty text: at the insertion point only
  EXPECT_EQ(control_.calls, std::vector<std::string>{"put_SelColor"});

  control_.Text = u"hello";
  control_.SelStart = 2;
  control_.SelLength = 1;
  control_.calls.clear();
  e.put_TextColor(0xFF);
  // The colour applies to a selection, so the whole text (0 to 5) is selected for a moment and the
  // user's selection (2, length 1) put back. The order is the contract: restoring before the
  // colour is set would colour one character.
  EXPECT_EQ(control_.calls, (std::vector<std::string>{"put_SelStart=0", "put_SelLength=5", "put_SelColor",
                                                      "put_SelStart=2", "put_SelLength=1", "Refresh"}));
  ASSERT_EQ(messages_.size(), 2u);
  // Message 0x000B with 0 and then with 1 brackets the work; leaving out the second would leave
  // the window in the state the first one set.
  EXPECT_EQ(messages_[0], (std::pair<std::uint32_t, WPARAM>{0x000B, 0}));
  EXPECT_EQ(messages_[1], (std::pair<std::uint32_t, WPARAM>{0x000B, 1}));
  e.put_TextAlignment(2);
  EXPECT_EQ(control_.SelAlignment.lVal, 2);
}

TEST_F(InkTest, ACustomPointerIsLoadedFromAPictureFile) {
  // A 2x2 24-bit picture file.
  std::vector<std::uint8_t> bmp(14 + 40 + 16, 0);
  // The header bytes follow from the layout: 14 + 40 bytes of headers put the pixels at offset 54,
  // and two rows of 2 * 3 = 6 bytes, padded to 8, take 16. The total of 70 fits into the low byte
  // of the size field.
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[2] = static_cast<std::uint8_t>(bmp.size());
  bmp[10] = 54;
  bmp[14] = 40;
  bmp[18] = 2;
  bmp[22] = 2;
  bmp[26] = 1;
  bmp[28] = 24;
  const std::string path = ::testing::TempDir() + "ink_pointer.bmp";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bmp.data(), 1, bmp.size(), f);
  std::fclose(f);
  // The file is written under its host path, but the wrapper takes platform names, so the path is
  // converted first.
  const std::optional<std::u16string> platformName = file::from_host_path(path);
  ASSERT_TRUE(platformName.has_value());
  const std::u16string name = *platformName;

  Edit e;
  // The file exists by now, so this failure can come only from the missing control.
  EXPECT_FALSE(e.LoadCustomCursor(name.c_str()));
  ASSERT_TRUE(e.Attach(&control_));
  EXPECT_TRUE(e.LoadCursorW(name.c_str()));
  // Besides handing over the picture, the wrapper has to switch the pointer to 99, the same value
  // that put_MousePointer(15) sends.
  EXPECT_EQ(control_.MousePointer, 99);
  EXPECT_EQ(control_.calls.back(), "putref_MouseIcon");
  EXPECT_FALSE(e.LoadCursorW(u"/no/such/picture.bmp"));
  std::remove(path.c_str());
}

// ---------------------------------------------------------------- the ink picture


struct Picture : CKVInkPicture {
  using CKVInkPicture::DoNewInkObjectHelper;
  using CKVInkPicture::m_pszInkFilename;
  using CKVInkPicture::m_bCreated;
  using CKVInkPicture::m_pInkPicture;
  using CKVInkPicture::m_pPicture;
  bool Attach(FakeInkPicture* control) {
    // Takes the wrapper's reference and raises the created flag in the same order as Edit::Attach,
    // but there is one start-up step here instead of two.
    control->AddRef();
    m_pInkPicture = control;
    m_bCreated = true;
    return PostCreateControlInitialization();
  }
  void HoldPicture() {
    // Stores a bitmap picture with no bitmap handle straight into the wrapper, past its own
    // loading code. The old pointer is overwritten without a release, so call this only while no
    // picture is held. ASSERT_EQ returns from this function alone, not from the test.
    PICTDESC d{};
    d.cbSizeofstruct = sizeof d;
    d.picType = PICTYPE_BITMAP;
    ASSERT_EQ(ole::ole_create_picture_indirect(&d, IID_IPicture, false, reinterpret_cast<void**>(&m_pPicture)),
              S_OK);
  }
};


class InkPictureTest : public InkTest {
 protected:
  void SetUp() override {
    // The base SetUp creates the window that the fake picture control is given next.
    InkTest::SetUp();
    picture_.window = window_;
    picture_.ink = &ink_;
  }
  FakeInkPicture picture_;
  FakeInk ink_;
};

TEST_F(InkPictureTest, PropertiesMapTheirValues) {
  Picture bare;
  // Without a control the eraser width is 212, not 0 or -1 as for most other getters.
  EXPECT_EQ(bare.get_EraserWidth(), 212);
  EXPECT_EQ(bare.get_StrokeCount(), -1);
  EXPECT_EQ(bare.ClearInk(), 0);
  EXPECT_EQ(std::u16string(bare.get_InkFilename()), u"");
  // This flag lives in the wrapper, so it is kept even without a control.
  bare.put_AutoErase(1);
  EXPECT_EQ(bare.get_AutoErase(), 1);

  Picture p;
  ASSERT_TRUE(p.Attach(&picture_));
  EXPECT_NE(picture_.sink, nullptr);
  // A negative width is dropped before it reaches the control, while 0 is valid and is sent.
  p.put_EraserWidth(-5);
  EXPECT_TRUE(picture_.calls.empty());
  p.put_EraserWidth(0);
  EXPECT_EQ(picture_.calls.back(), "put_EraserWidth=0");
  // The fallback differs by property: EditingMode 5 and CollectionMode -1 become 2, EraserMode 3
  // becomes 0.
  p.put_EditingMode(5);
  EXPECT_EQ(picture_.EditingMode, 2);
  p.put_CollectionMode(-1);
  EXPECT_EQ(picture_.CollectionMode, 2);
  p.put_EraserMode(3);
  EXPECT_EQ(picture_.EraserMode, 0);
  p.put_MousePointer(15);
  EXPECT_EQ(picture_.MousePointer, 99);
  p.SetEventInterest(5, 1);  // passed as it is
  EXPECT_EQ(picture_.interests[5], 1);
  EXPECT_EQ(p.GetEventInterest(5), 0);
  // 9 is the highest hit result passed on; 10 is turned into 0.
  picture_.selectionHit = 10;
  EXPECT_EQ(p.HitTestSelection(1, 1), 0);
  picture_.selectionHit = 9;
  EXPECT_EQ(p.HitTestSelection(1, 1), 9);
}

TEST_F(InkPictureTest, SizeModePutsTheHeldPictureAgain) {
  Picture p;
  ASSERT_TRUE(p.Attach(&picture_));
  picture_.SizeMode = 2;
  picture_.calls.clear();
  // 7 falls back to 2, which is the current mode, so a single call goes out even though the value
  // asked for looks different.
  p.put_SizeMode(7);  // 2, unchanged: only the mode
  EXPECT_EQ(picture_.calls, std::vector<std::string>{"put_SizeMode=2"});
  picture_.calls.clear();
  p.put_SizeMode(3);  // no picture held
  EXPECT_EQ(picture_.calls, std::vector<std::string>{"put_SizeMode=3"});
  p.HoldPicture();
  picture_.calls.clear();
  // Now a picture is held and the mode really changes, from 3 to 2. The picture is taken off, the
  // mode set and the picture put back, in that order.
  p.put_SizeMode(7);
  EXPECT_EQ(picture_.calls,
            (std::vector<std::string>{"putref_Picture=null", "put_SizeMode=2", "putref_Picture"}));
}

TEST_F(InkPictureTest, MarginsAreSetWithInkCollectionSuspended) {
  Picture p;
  ASSERT_TRUE(p.Attach(&picture_));
  picture_.InkEnabled = kTrue;
  picture_.calls.clear();
  // Ink collection is switched off around the margin change and then set back to what it was. The
  // log checks the order as well as the values.
  p.put_MarginX(4);
  EXPECT_EQ(picture_.calls, (std::vector<std::string>{"put_InkEnabled=0", "put_MarginX=4", "put_InkEnabled=-1"}));
  picture_.InkEnabled = 0;
  picture_.calls.clear();
  p.put_MarginY(6);  // off stays off
  EXPECT_EQ(picture_.calls, (std::vector<std::string>{"put_InkEnabled=0", "put_MarginY=6"}));
}

TEST_F(InkPictureTest, PacketDescriptionsTravelAsStringArrays) {
  Picture p;
  ASSERT_TRUE(p.Attach(&picture_));
  // The null in the middle must neither end the list nor crash the conversion; the name after it
  // has to arrive.
  const char16_t* names[] = {u"X", nullptr, u"NormalPressure"};
  p.put_DesiredPacketDescription(names, 3);
  ASSERT_EQ(picture_.DesiredPacketDescription.vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(p.get_DesiredPacketDescription(u"NormalPressure"), 1);
  // Names are compared with regard to case.
  EXPECT_EQ(p.get_DesiredPacketDescription(u"normalpressure"), 0);
  EXPECT_EQ(p.get_DesiredPacketDescription(u"Y"), 0);
  // The fake keeps the array it was given, so the test frees it.
  com::variant_clear(&picture_.DesiredPacketDescription);
}

TEST_F(InkPictureTest, ClearInkAndStrokeErasing) {
  ASSERT_TRUE(SUCCEEDED(com::co_initialize(nullptr)));
  InkFactory factory;
  std::uint32_t cookie = 0;
  // From here on, a request for a new ink object by its class id reaches this factory. It lives on
  // the stack, so the registration is revoked before the test ends.
  ASSERT_EQ(com::co_register_class_object(CLSID_InkDisp, &factory, CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
  Picture p;
  ASSERT_TRUE(p.Attach(&picture_));
  ink_.strokes = 3;
  EXPECT_EQ(p.get_StrokeCount(), 3);

  // Outside delete mode nothing is erased.
  ink_.hits = 1;
  EXPECT_EQ(p.HitTestAndErase(5, 5), 0);
  EXPECT_EQ(ink_.strokes, 3);
  // Mode 1 is the one that erases. One hit out of three strokes leaves two, and the answer is 1.
  picture_.EditingMode = 1;
  EXPECT_EQ(p.HitTestAndErase(5, 5), 1);
  EXPECT_EQ(ink_.radius, 1.0f);
  EXPECT_EQ(ink_.strokes, 2);
  ink_.hits = 0;
  EXPECT_EQ(p.HitTestAndErase(5, 5), 0);
  // A point eraser would only cut strokes, which this ink cannot: nothing
  // changes and the answer says so.
  picture_.EraserMode = 1;
  ink_.hits = 1;
  EXPECT_EQ(p.HitTestAndErase(5, 5), 0);
  EXPECT_EQ(ink_.strokes, 2);

  picture_.InkEnabled = kTrue;
  picture_.calls.clear();
  // Clearing does more than delete strokes: the old ink is emptied, a new ink is requested from
  // the factory and the control receives it.
  EXPECT_EQ(p.ClearInk(), 1);
  EXPECT_EQ(ink_.strokes, 0);
  ASSERT_EQ(factory.made.size(), 1u);
  EXPECT_EQ(picture_.ink, static_cast<IInkDisp*>(factory.made[0].get()));
  // The new ink has to go in while collection is off, and the flag must be back to true
  // afterwards.
  EXPECT_NE(std::find(picture_.calls.begin(), picture_.calls.end(), "putref_Ink with InkEnabled=0"),
            picture_.calls.end());
  EXPECT_EQ(picture_.InkEnabled, kTrue);
  EXPECT_EQ(p.get_StrokeCount(), 0);
  com::co_revoke_class_object(cookie);
  // With the registration gone no ink can be created, and the helper reports 0.
  EXPECT_EQ(p.DoNewInkObjectHelper(), 0);  // no ink class any more
  com::co_uninitialize();
}


// ---------------------------------------------------------------- ink and picture files

// What a command prints.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  // Appends by length and not as a C string, so zero bytes in the output survive. A command that
  // cannot be started gives an empty result.
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, got);
  pclose(pipe);
  return out;
}

std::u16string PlatformName(const std::string& host) {
  const std::optional<std::u16string> n = file::from_host_path(host);
  // An unconvertible path becomes an empty name.
  return n ? *n : std::u16string();
}

class InkFilesTest : public InkPictureTest {
 protected:
  void SetUp() override {
    InkPictureTest::SetUp();
    // COM has to be running before the ink class can be registered, and the class has to be there
    // before a wrapper asks for new ink.
    ASSERT_TRUE(SUCCEEDED(com::co_initialize(nullptr)));
    ASSERT_EQ(com::co_register_class_object(CLSID_InkDisp, &factory_, CLSCTX_INPROC_SERVER, 0, &cookie_), S_OK);
    folder_ = kvp::testing::make_scratch_folder("ink_files_").string();
    ASSERT_FALSE(folder_.empty());
    // With the slash added, tests can append a bare file name.
    folder_ += "/";
    ASSERT_TRUE(p_.Attach(&picture_));
  }
  void TearDown() override {
    // The class is withdrawn while COM is still running, the reverse of SetUp.
    com::co_revoke_class_object(cookie_);
    com::co_uninitialize();
    std::system(("rm -rf " + folder_).c_str());
    InkPictureTest::TearDown();
  }
  // The ink object the control holds now.
  FakeInk* Ink() { return static_cast<FakeInk*>(picture_.ink); }
  // A 30 x 20 PNG file, blue on the left half.
  std::string Png() {
    gdi::Pixels px;
    px.width = 30;
    px.height = 20;
    // 30 * 20 = 600 pixels start as green and columns 0 to 14 are then made blue. Later checks
    // rely on this: (12, 12) is blue and (25, 15) green.
    px.px.assign(600, 0x00FF00);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 15; ++x) px.px[y * 30 + x] = 0x0000FF;
    const std::string path = folder_ + "picture.png";
    EXPECT_TRUE(gdi::save_png(px, path));
    return path;
  }

  // Declared before p_ and therefore destroyed after it, since p_ may still refer to ink this
  // factory made. The fake control lives in the base fixture and outlasts both.
  InkFactory factory_;
  std::uint32_t cookie_ = 0;
  std::string folder_;
  Picture p_;
};

TEST_F(InkFilesTest, InkBlobsInByteAndTextForms) {
  ink_.bytes.assign(40, 7);
  std::memcpy(ink_.bytes.data(), "INK", 3);
  shBinary* blob = nullptr;
  // The wrapper allocates the blob and the caller releases it with KvHeap_free.
  ASSERT_EQ(p_.SaveInk(&blob, 0, 0), 1);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->count, 40u);
  EXPECT_EQ(std::vector<std::uint8_t>(shBinary_bytes(blob), shBinary_bytes(blob) + 40), ink_.bytes);
  KvHeap_free(blob);

  ink_.text = std::u16string(100, u'Q');
  ASSERT_EQ(p_.SaveInk(&blob, 1, 0), 1);
  // The text form takes one byte per character and counts its terminator: 100 + 1.
  EXPECT_EQ(blob->count, 101u);  // 105 bytes in all with the count
  EXPECT_EQ(shBinary_bytes(blob)[99], 'Q');
  EXPECT_EQ(shBinary_bytes(blob)[100], 0);
  KvHeap_free(blob);

  // A blob the ink cannot read: a new, empty ink, no name, no repaint.
  std::vector<std::uint8_t> bad(4 + 5, 0);
  // A blob starts with a four-byte count, low byte first, followed by its data.
  bad[0] = 5;
  std::memcpy(bad.data() + 4, "JUNK!", 5);
  // Clears pending repaints, so an update region found below could only come from LoadInk.
  usr::validate_rect(window_, nullptr);
  EXPECT_EQ(p_.LoadInk(reinterpret_cast<shBinary*>(bad.data()), 1), 0);
  ASSERT_NE(Ink(), &ink_);
  EXPECT_TRUE(Ink()->bytes.empty());
  EXPECT_EQ(std::u16string(p_.get_InkFilename()), u"");
  gdi::Rect update{};
  EXPECT_FALSE(usr::get_update_rect(window_, &update, false));
}

TEST_F(InkFilesTest, InkFilesAndStreams) {
  ink_.bytes = {'I', 'N', 'K', 1, 2, 3};
  const std::string path = folder_ + "strokes.isf";
  const std::u16string name = PlatformName(path);
  ASSERT_EQ(p_.SaveInk(name.c_str(), 0, 0), 1);
  // A successful save also makes the file the current ink name.
  EXPECT_EQ(std::u16string(p_.get_InkFilename()), name);
  EXPECT_EQ(Output("od -An -tx1 " + path), " 49 4e 4b 01 02 03\n");

  // A failed save leaves the file as it was.
  picture_.ink = nullptr;
  // With no ink to write, the save must fail before it opens the target for writing, or the
  // earlier content would be lost.
  EXPECT_EQ(p_.SaveInk(name.c_str(), 0, 0), 0);
  EXPECT_EQ(Output("od -An -tx1 " + path), " 49 4e 4b 01 02 03\n");
  picture_.ink = &ink_;

  FakeInkPicture second;  // outlives the wrapper that holds it
  Picture other;
  second.window = window_;
  ASSERT_TRUE(other.Attach(&second));
  ASSERT_EQ(other.LoadInk(name.c_str(), 0), 1);
  EXPECT_EQ(static_cast<FakeInk*>(second.ink)->bytes, ink_.bytes);
  EXPECT_EQ(std::u16string(other.get_InkFilename()), name);

  // A stream is cut to the ink it receives.
  IStream* stream = nullptr;
  ASSERT_EQ(ole::create_stream_on_hglobal(nullptr, true, &stream), S_OK);
  // Leaves 32 bytes in the stream with the position at their end. A save that wrote from there
  // would make it 38 bytes long; a size of 6 shows that it starts at the beginning and cuts off
  // the rest.
  const std::uint8_t older[32] = {};
  stream->Write(older, sizeof older, nullptr);
  ASSERT_EQ(p_.SaveInk(stream, 0, 0), 1);
  STATSTG st{};
  // Asks for no name, so there is no string to free.
  stream->Stat(&st, STATFLAG_NONAME);
  EXPECT_EQ(st.cbSize, 6u);
  ink_.bytes.clear();  // an empty byte form writes nothing and fails
  EXPECT_EQ(p_.SaveInk(stream, 0, 0), 0);
  stream->Release();

  // Names longer than the name buffers are refused.
  const std::u16string longName(300, u'a');
  EXPECT_EQ(p_.SaveInk(longName.c_str(), 0, 0), 0);
  EXPECT_EQ(p_.LoadPicture(longName.c_str()), 0);
}

TEST_F(InkFilesTest, PicturesLoadThroughTheirBitmapAndSaveInEveryFormat) {
  const std::u16string png = PlatformName(Png());
  ASSERT_EQ(p_.LoadPicture(png.c_str()), 1);
  EXPECT_EQ(std::u16string(p_.get_PictureFilename()), png);
  ASSERT_NE(p_.m_pPicture, nullptr);
  std::int32_t width = 0;
  p_.m_pPicture->get_Width(&width);
  // 30 * 2540 / 96 is 793.75; integer division gives 793, and the added 1 makes it the rounded
  // 794.
  EXPECT_EQ(width, 30 * 2540 / 96 + 1);  // hundredths of a millimetre, rounded

  picture_.BackColor = 0xFFFFFF;
  const std::string gif = folder_ + "with ink.gif";
  const std::string jpeg = folder_ + "plain.jpg";
  // 7 is not a known format and is saved as GIF. This file includes the ink; the JPEG below leaves
  // it out.
  ASSERT_EQ(p_.SavePicture(PlatformName(gif).c_str(), 1, static_cast<CKVInkPicture::InkPictureFormat>(7)), 1);
  ASSERT_EQ(p_.SavePicture(PlatformName(jpeg).c_str(), 0, CKVInkPicture::JPEG), 1);
  EXPECT_EQ(std::u16string(p_.get_PictureFilename()), PlatformName(jpeg));
  EXPECT_NE(Output("file -b '" + gif + "'").find("GIF image data"), std::string::npos);
  EXPECT_NE(Output("file -b '" + jpeg + "'").find("JPEG image data"), std::string::npos);
  // The snapshot is the window's size: the picture at the top left, the ink
  // (a red square) only where asked for, and the JPEG's tables all ones.
  const std::string pil = Output(
      "/usr/bin/python3 -c \"from PIL import Image; import sys\n"
      "g = Image.open(sys.argv[1]).convert('RGB'); j = Image.open(sys.argv[2])\n"
      "print(g.size, j.size, g.getpixel((2, 2)), g.getpixel((12, 12)), g.getpixel((25, 15)), g.getpixel((100, 50)))\n"
      "print(all(v == 1 for t in j.quantization.values() for v in t), j.convert('RGB').getpixel((2, 2)))\" '" +
      gif + "' '" + jpeg + "'");
  // The four probes are the red ink, the blue half, the green half and the white background. The
  // size is that of the window, 200 x 100, not of the 30 x 20 picture.
  const std::string first = pil.substr(0, pil.find('\n'));
  EXPECT_EQ(first, "(200, 100) (200, 100) (255, 0, 0) (0, 0, 255) (0, 255, 0) (255, 255, 255)") << pil;
  // JPEG is lossy, so blue is matched only up to the first digit of its value.
  EXPECT_NE(pil.find("True (0, 0, 2"), std::string::npos) << pil;  // blue, not the ink's red

  // The other three formats go to memory and are read back, which checks both the encoder and the
  // blob's count.
  for (auto format : {CKVInkPicture::BMP, CKVInkPicture::TIFF, CKVInkPicture::PNG}) {
    shBinary* blob = nullptr;
    ASSERT_EQ(p_.SavePicture(&blob, 0, format), 1) << format;
    gdiplus::GpImage* back = nullptr;
    ASSERT_EQ(gdiplus::load_image_from_memory(shBinary_bytes(blob), blob->count, &back), gdiplus::Ok) << format;
    EXPECT_EQ(gdiplus::image_width(back), 200);
    // The mask drops the alpha byte, so a format without alpha passes as well.
    EXPECT_EQ(gdiplus::image_pixel(back, 25, 15) & 0xFFFFFF, 0x00FF00u) << format;
    gdiplus::dispose_image(back);
    if (format == CKVInkPicture::PNG) {
      // The blob shows again, and a blob names no file.
      ASSERT_EQ(p_.LoadPicture(blob), 1);
      EXPECT_EQ(std::u16string(p_.get_PictureFilename()), u"");
    }
    KvHeap_free(blob);
  }

  // The fake now rejects a null picture, and the wrapper has to put an empty bitmap picture in its
  // place and still report success.
  picture_.refusesNoPicture = true;
  EXPECT_EQ(p_.ClearPicture(), 1);
  ASSERT_NE(p_.m_pPicture, nullptr);  // an empty bitmap picture
  std::int16_t type = 0;
  p_.m_pPicture->get_Type(&type);
  EXPECT_EQ(type, PICTYPE_BITMAP);
  EXPECT_EQ(p_.LoadPicture(u"/no/such/picture.png"), 0);
  // A failed load does not keep the previous picture; the wrapper is left with none.
  EXPECT_EQ(p_.m_pPicture, nullptr);
}

TEST_F(InkFilesTest, AStorageHoldsTheInkAndTheJpegPicture) {
  const std::u16string png = PlatformName(Png());
  ASSERT_EQ(p_.LoadPicture(png.c_str()), 1);
  ink_.bytes = {'I', 'N', 'K', 9, 9};
  const std::string path = folder_ + "ink.stg";
  IStorage* storage = nullptr;
  ASSERT_EQ(stg::create_docfile(PlatformName(path).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                &storage),
            S_OK);
  ASSERT_EQ(p_.Save(storage), 1);
  // The storage is committed and released before another program reads the file. The release is
  // also needed to open it again below with exclusive access.
  storage->Commit(0);
  storage->Release();
  EXPECT_EQ(Output("/usr/bin/python3 -c \"import olefile, sys; print(sorted('/'.join(e) for e in "
                "olefile.OleFileIO(sys.argv[1]).listdir()))\" '" + path + "'"),
            "['Ink1.isf', 'Picture1.jpg']\n");

  ASSERT_EQ(stg::open_storage(PlatformName(path).c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                              &storage),
            S_OK);
  FakeInkPicture second;  // outlives the wrapper that holds it
  Picture other;
  second.window = window_;
  ASSERT_TRUE(other.Attach(&second));
  ASSERT_EQ(other.Load(storage), 1);
  EXPECT_EQ(static_cast<FakeInk*>(second.ink)->bytes, ink_.bytes);
  EXPECT_NE(other.m_pPicture, nullptr);
  // Holding the picture is not enough; it must also have been handed to the control.
  EXPECT_NE(std::find(second.calls.begin(), second.calls.end(), "putref_Picture"), second.calls.end());
  storage->Release();

  // Ink the control cannot read fails the load.
  IStorage* broken = nullptr;
  // Without a name the storage is a temporary file that disappears on release.
  ASSERT_EQ(stg::create_docfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE, 0,
                                &broken),
            S_OK);
  IStream* s = nullptr;
  // Uses the stream name that Save writes, so Load finds the ink and fails on its content, not on
  // a missing stream.
  ASSERT_EQ(broken->CreateStream(u"Ink1.isf", 0x1012, 0, 0, &s), S_OK);
  s->Write("JUNK", 4, nullptr);
  // An open stream cannot be opened a second time, so it is released before Load looks for it.
  s->Release();
  EXPECT_EQ(other.Load(broken), 0);
  broken->Release();
}
}  // namespace
