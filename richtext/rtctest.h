/*
 * A test window class receives the control's WM_COMMAND messages and stores them in one shared
 * list, so a test drives the control by messages or RTC_ calls and then reads what the parent
 * heard. The list, the parent's answer and the idle script are statics that outlive a test: SetUp
 * resets the first two, and the script keeps its value until it is assigned again. Controls made
 * through make are remembered and destroyed before their parent. The second fixture adds a
 * compiled data store and releases it before the base part is torn down.
 */
#pragma once
// The test fixtures of the rich-text control: a window of the class
// "KVRICHTEXT" made with a creation block under a parent that records the
// notifications, over the component's stand-in in bin/rtc; and the same
// beside a data store of the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "platform/clipboard/clipboard.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/ole/ole.h"
#include "platform/profile/profile.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "richtext/component/txtext.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinstance.h"

namespace rtctest {

namespace usr = kvp::usr;
using kvp::HWND;


// Private messages of the control.
enum : std::uint32_t {
  RTCM_INSERTDOCUMENT = 3000, RTCM_GETLINECOUNT = 3007, RTCM_GETLINELENGTH = 3008, RTCM_COPYRTF = 3048,
  RTCM_GETRTFLENGTH = 3049, RTCM_SETPROPERTY = 3070, RTCM_GETPROPERTY = 3071, RTCM_SETFONTSTYLE = 3090,
  RTCM_HASROW = 3101, RTCM_GETFONTSTYLE = 3116, RTCM_ISOWNWINDOW = 3136, RTCM_PRINTTODC = 3139, RTCM_GETRTF = 3160, RTCM_GETRTFSIZE = 3161,
  RTCM_GETTEXT = 3159,
};

// The arguments are copies taken when the message arrives, so later events cannot change a
// recorded entry. They stay zero when the sender has no instance attached.
struct Notification {
  std::uint32_t code;
  std::intptr_t args[3];
};

inline std::vector<Notification>& notes() {
  static std::vector<Notification> n;
  return n;
}
// Returned to the control for each recorded notification. A test that wants another answer sets it
// before it triggers the event.
inline kvp::LRESULT& parent_answer() {
  static kvp::LRESULT a = 0;
  return a;
}

// What the parent does while a modal loop of its own (a property sheet) waits.
inline std::function<void()>& idle_script() {
  static std::function<void()> f;
  return f;
}

inline kvp::LRESULT parent_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // WM_ENTERIDLE reaches the owner while a modal dialog waits for input, so the script runs inside
  // that loop and can work the sheet that would otherwise hold up the test.
  if (m == kvp::WM_ENTERIDLE && idle_script()) {
    idle_script()();
    return 0;
  }
  // lParam holds the control's window. Commands without one, such as those of menus, go to the
  // default procedure and are not recorded.
  if (m == kvp::WM_COMMAND && lp) {
    // The code is the high word: a wParam of 0x0300004D gives 0x300. The low word, 0x4D or 77, is
    // the id that make gives its controls, and it is dropped.
    Notification n{static_cast<std::uint32_t>(wp >> 16) & 0xFFFF, {}};
    if (RTCInstance* r = RTC_UtilGetProp(reinterpret_cast<HWND>(lp)))
      for (int k = 0; k < 3; ++k) n.args[k] = r->eventArgs[k];
    notes().push_back(n);
    return parent_answer();
  }
  return usr::def_window_proc(w, m, wp, lp);
}

class RichText : public ::testing::Test {
 protected:
  void SetUp() override {
    usr::WindowClass wc{};
    wc.proc = parent_proc;
    wc.className = u"RtcTestParent";
    usr::register_class(wc);
    parent_ = usr::create_window(0, u"RtcTestParent", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr,
                                 nullptr, nullptr);
    // mkdtemp writes the final name into this array, so it has to be a writable copy and not a
    // pointer to the literal.
    char dir[] = "/tmp/rtctestXXXXXX";
    // A failure leaves folder_ empty. TearDown still runs then, and its rm gets no path.
    ASSERT_NE(mkdtemp(dir), nullptr);
    folder_ = dir;
    notes().clear();
    parent_answer() = 0;
  }
  // The order matters: controls go while their handles are valid, since destroying the parent
  // would take its children along. The library doubles stay until the controls are gone, and the
  // class can be unregistered only when no window uses it.
  void TearDown() override {
    for (HWND c : controls_) usr::destroy_window(c);
    kvp::dl::clear_library_doubles();
    usr::destroy_window(parent_);
    usr::unregister_class(u"RtcTestParent", nullptr);
    std::system(("rm -rf " + folder_).c_str());
  }

  HWND make(RPRichTextOptions& o, std::uint32_t style = kvp::WS_CHILD | kvp::WS_VISIBLE) {
    HWND c = usr::create_window(0, u"KVRICHTEXT", u"", style, 0, 0, 500, 300, parent_,
                                reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(77)), nullptr, &o);
    // A refused creation is handed back as null and not remembered, so tests can check for it.
    if (c) controls_.push_back(c);
    return c;
  }
  HWND make() {
    RPRichTextOptions o{};
    o.measure = 1000;
    o.inputFieldsVisible = 1;
    return make(o);
  }
  // The 4096 units include the closing zero, so at most 4095 come back, and the result ends at the
  // first zero.
  std::u16string text(HWND c) {
    char16_t buffer[4096] = {};
    usr::send_message(c, kvp::WM_GETTEXT, 4096, reinterpret_cast<kvp::LPARAM>(buffer));
    return buffer;
  }
  // The selection through the control's messages (RTCM_SETSELSTART, RTCM_SETSELLENGTH).
  void select(HWND c, std::int32_t start, std::int32_t length) {
    usr::send_message(c, 3130, static_cast<kvp::WPARAM>(start), 0);
    usr::send_message(c, 3132, static_cast<kvp::WPARAM>(length), 0);
  }
  // Selecting everything first makes the replacement overwrite the whole content.
  void put(HWND c, const char16_t* body) {
    RTC_SelectTextAll(c);
    RTC_ReplaceText(c, body);
  }
  std::u16string file(const std::string& name) { return *kvp::file::from_host_path(folder_ + "/" + name); }
  // A file that cannot be opened gives an empty string, just as an empty file does.
  std::string bytes_of(const std::string& name) {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are written when
    // the method returns.
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }

  // A control made inside the report painter over the recording stand-in of
  // its libraries (RTC_PAINTER_FAKE), with that stand-in's log emptied.
  HWND make_in_painter(RPRichTextOptions& o) {
    // Static, so the address placed in the options stays valid for the whole life of the window.
    static RTCPainterContext painter{reinterpret_cast<void*>(0x51), u"Painter", 0, 0};
    // The doubles must be registered before the window is made, because its format library is
    // already used right after creation.
    kvp::dl::set_library_double(u"kvrpp120.dll", std::string(RTC_PAINTER_FAKE));
    kvp::dl::set_library_double(u"kvsys120.dll", std::string(RTC_PAINTER_FAKE));
    o.painterContext = &painter;
    HWND w = make(o);
    if (w) painter_call(w, "RtcFakePainterClear");
    return w;
  }
  // The calls the painter's libraries heard, each ended by ";".
  std::string painter_log(HWND w) { return painter_call(w, "RtcFakePainterLog"); }
  void painter_clear(HWND w) { painter_call(w, "RtcFakePainterClear"); }

  HWND parent_ = nullptr;
  std::vector<HWND> controls_;
  std::string folder_;

 private:
  // Looks the entry up in the library the control itself holds, so the log read is the one its
  // calls went to. Failures use ADD_FAILURE because the fatal ASSERT macros need a function
  // returning void.
  std::string painter_call(HWND w, const char* entry) {
    RTCInstance* r = RTC_UtilGetProp(w);
    void* f = r && r->hFormatLib ? kvp::dl::get_proc_address(r->hFormatLib, entry) : nullptr;
    if (!f) {
      ADD_FAILURE() << "no recording painter library";
      return {};
    }
    // The entry's name decides the signature to cast to. The text is copied into the returned
    // string at once, before a later call can change the log.
    if (std::string_view(entry) == "RtcFakePainterLog") return reinterpret_cast<const char* (*)()>(f)();
    reinterpret_cast<void (*)()>(f)();
    return {};
  }
};

// A data store of the engine that lies beside the library, with
// rows set through the engine's semantic functions.
class Shared : public RichText {
 protected:
  void SetUp() override {
    RichText::SetUp();
    engine_ = kvp::dl::loaded_module(u"kvpane.dll");
    ASSERT_TRUE(engine_);
    // The signatures are written out by hand, so the compiler will not notice when one no longer
    // matches the engine.
    auto compile = reinterpret_cast<RPInstance* (*)(const char16_t*, char16_t*, void*, std::int32_t)>(
        kvp::dl::get_proc_address(engine_, "rpCompile"));
    auto behaviour = reinterpret_cast<std::int32_t (*)(std::int32_t)>(kvp::dl::get_proc_address(engine_, "rpSetDataStoreHWndBehavior"));
    auto create = reinterpret_cast<void* (*)(void*, const char16_t*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                                             std::int32_t, void*, std::int32_t, void*, RPInstance*)>(
        kvp::dl::get_proc_address(engine_, "rpCreateWindow"));
    auto factory = reinterpret_cast<kvrp::IKV_RP_SemanticFunctions* (*)()>(
        kvp::dl::get_proc_address(engine_, "CreateSemanticFunctions"));
    ASSERT_TRUE(compile && behaviour && create && factory);
    sem_ = factory();
    char16_t error[512] = {};
    // The table order fixes the column numbers add_row uses: note is 1 and city is 2.
    store_ = compile(u"release 12;\n"
                     u"rowpane(units=0 timer_interval=0 color=1 processing=0)\n"
                     u"detail(height=20 color=\"0\")\n"
                     u"table(column=(type=char(20) name=note dbname=\"note\") column=(type=char(20) name=city dbname=\"city\"))\n"
                     u"column(band=detail id=1 x=\"10\" y=\"4\" height=\"16\" width=\"200\" name=note)\n"
                     u"column(band=detail id=2 x=\"220\" y=\"4\" height=\"16\" width=\"80\" name=city)\n",
                     error, nullptr, 0);
    ASSERT_TRUE(store_) << std::string(error, error + 40);
    // a data store with its hidden window: the engine reads item lengths through it
    behaviour(1);
    create(nullptr, u"", 0x400, 0, 0, 100, 100, nullptr, 0, nullptr, store_);
  }
  void TearDown() override {
    // The checks on store_ and sem_ cover a SetUp that stopped at an assertion.
    if (auto destroy = reinterpret_cast<void (*)(RPInstance*)>(kvp::dl::get_proc_address(engine_, "DS_Destroy")))
      if (store_) destroy(store_);
    if (sem_) sem_->vtbl->Destroy(sem_);
    RichText::TearDown();
  }
  // The first SetItemFromText overwrites row with its own result, so the second item is addressed
  // by the row count instead. That relies on the new row being the last one.
  void add_row(const char16_t* note, const char16_t* city) {
    std::intptr_t row = 0;
    sem_->vtbl->InsertRow(sem_, store_, 0, &row);
    sem_->vtbl->SetItemFromText(sem_, store_, static_cast<std::int32_t>(row), 1, note, 0, &row);
    std::intptr_t count = 0;
    sem_->vtbl->RowCount(sem_, store_, &count);
    sem_->vtbl->SetItemFromText(sem_, store_, static_cast<std::int32_t>(count), 2, city, 0, &row);
  }

  kvp::HMODULE engine_ = nullptr;
  kvrp::IKV_RP_SemanticFunctions* sem_ = nullptr;
  RPInstance* store_ = nullptr;
};

}  // namespace rtctest
