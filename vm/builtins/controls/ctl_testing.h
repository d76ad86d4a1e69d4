#pragma once
// For the control built-ins' tests: the interpreter's fixture with the
// window layer's state on its session, native controls under a parent
// window, each with the control record of its class attached to a script
// object, and calls of a handler on such an object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fntask.h"

namespace ctltest {

// A script object of a system class.
class Control : public fntest::Object {
 public:
  explicit Control(std::uint16_t classWord, std::uint32_t fields = 70) : fntest::Object(fields) {
    rc_.classWord = classWord;
  }
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = &rc_;
    return 0;
  }

 private:
  OB_RUNTIME_CLASS rc_{};
};

class CtlTest : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    state_.storage = s_->storage;
    s_->windowState = &state_;
    parent_ = kvp::usr::create_window(0, u"static", u"", kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                      nullptr);
  }
  void TearDown() override {
    FN_WndDetach(s_, parent_);
    kvp::usr::destroy_window(parent_);
    s_->windowState = nullptr;
    s_->currentInstance = nullptr;
    SysFuncTest::TearDown();
  }

  // A native control of the window class with the record of classId
  // attached to a new object; the record's style is the window's.
  Control& control(std::uint16_t classId, const char16_t* windowClass, std::uint32_t style, std::int32_t width = 150,
                   std::int32_t height = 120, const void* createParams = nullptr) {
    objects_.push_back(std::make_unique<Control>(classId));
    Control& o = *objects_.back();
    const kvp::HWND w = kvp::usr::create_window(0, windowClass, u"", kvp::WS_CHILD | kvp::WS_VISIBLE | style, 0, 0,
                                                width, height, parent_,
                                                reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(100 + objects_.size())),
                                                nullptr, const_cast<void*>(createParams));
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = classId;
    r->object = &o;
    r->hwnd = w;
    r->style = kvp::WS_CHILD | kvp::WS_VISIBLE | style;
    r->task = s_;
    r->runData = kvstg_alc(s_->storage, sizeof(FN_RUN_BLOCK<9>), nullptr);
    *static_cast<FN_RUN_BLOCK<9>*>(r->runData) = {};
    records_.push_back(r);
    FN_CtlAttach(s_, r, parent_);
    return o;
  }
  static OT_DATA_NODE object_arg(OB_OBJECT* o) {
    return OT_DATA_NODE{ot_word(o), static_cast<std::uint16_t>(o ? 0x0C00 : 0x0C01), 0x4000};
  }
  CTLDATA* record_of(Control& o) { return FN_GetCtlDataFromObject(s_, &o); }
  kvp::HWND window_of(Control& o) { return record_of(o)->hwnd; }
  // An object of the class without a window.
  Control& windowless(std::uint16_t classId) {
    objects_.push_back(std::make_unique<Control>(classId));
    return *objects_.back();
  }
  kvp::LRESULT send(Control& o, std::uint32_t m, kvp::WPARAM w = 0, kvp::LPARAM l = 0) {
    return kvp::usr::send_message(window_of(o), m, w, l);
  }

  std::int32_t on(Control& o, fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    return call(h, std::move(args), &o);
  }
  // The integer result of a call on the object.
  std::int32_t int_on(Control& o, fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    on(o, h, std::move(args));
    return is_null() ? -32768 : int_value();
  }
  std::int32_t long_on(Control& o, fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    on(o, h, std::move(args));
    return is_null() ? -32768 : long_value();
  }
  std::u16string text_on(Control& o, fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    on(o, h, std::move(args));
    return text();
  }
  std::u16string text_field(Control& o, std::uint32_t f) {
    const OT_DATA_NODE& v = o.at(f);
    const auto* t = ot_ptr<const char16_t>(&v);
    return ot_is_null(&v) || !t ? std::u16string(u"<null>") : std::u16string(t);
  }

  FnTaskState state_{};
  kvp::HWND parent_ = nullptr;
  std::vector<std::unique_ptr<Control>> objects_;
  std::vector<CTLDATA*> records_;
};

}  // namespace ctltest
