#pragma once
// For the tests of script windows: a task whose window creation is a
// recording stand-in for control creation (plain native windows of the
// record's class, the controls a test lists as plain child windows), the
// runtime's window classes registered with their procedures, unit
// conversion 1:1, and events that find no script but are recorded.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/controls/tabcontrol/tabcontrol.h"
#include "base/memory/kvstg.h"
#include "platform/user/controls/controls.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/user.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fncreate.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnhelpbar.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndopen.h"

namespace fntest {

// A control that the stand-in for FN_CtlCreateAll makes.
struct ControlSpec {
  std::uint32_t classId;
  std::int32_t tabOrder = 0;
  std::int32_t cancel = 0;
  std::int32_t isDefault = 0;
  std::vector<ControlSpec> children{};  // of a tab or user object
  const char16_t* windowClass = nullptr;  // a native class in place of the plain one
  std::int16_t selectedTab = 0;           // of a tab: its selectedtab, each child a tab item
};

class WindowTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ob_set_mode(s_, OB_MODE_RUNTIME);
    current() = this;
    table_ = recording_seams();
    table_.convert_units = [](std::int32_t v, std::int32_t) { return v; };
    seams_ = std::make_unique<SeamScope>(table_);
    register_class(u"FNWND3120", FN_WindowWnd);
    register_class(u"FNWNS3120", FN_WindowWnd);
    register_class(u"FNHELP120", FN_HelpWnd);
    register_class(u"KVTESTCTL", kvp::usr::def_window_proc);
    wnd_ = kvvm::fn::default_wnd_seams();
    // The real window creation, recorded, and refused on demand.
    wnd_.ctl_create = [](ob_this* s, CTLDATA* r, kvp::HWND parent) -> std::int32_t {
      WindowTest* t = current();
      t->created.push_back(parent);
      if (t->failCreation) return 0;
      if (!FN_CtlCreate(s, r, parent) || !r->hwnd) return 0;
      t->own(r->hwnd);
      t->opened.push_back(r->hwnd);
      return 1;
    };
    wnd_.ctl_create_all = [](ob_this* s, OB_OBJECT* o, kvp::HWND parent) -> CTLDATA* {
      WindowTest* t = current();
      auto it = t->controls.find(o);
      if (t->failControls) return reinterpret_cast<CTLDATA*>(-1);
      if (it == t->controls.end()) return nullptr;
      return t->make_controls(s, it->second, parent);
    };
    wnd_.ctl_res_create = [](ob_this*, CTLDATA*) {};
    wnd_.toolbar_init = [](ob_this*, kvp::HWND, std::int32_t height, bool, bool) -> void* {
      current()->log.push_back("toolbar " + std::to_string(height));
      return nullptr;
    };
    wnd_.tab_resize = [](ob_this*, CTLDATA*) {};
    wnd_.dde_terminate_all = [](ob_this*, kvp::HWND) { current()->log.push_back("dde terminate"); };
    wnd_.stop_work_unit = [](ob_this* s) {
      WindowTest* t = current();
      t->log.push_back("loop at depth " + std::to_string(t->state_.loopDepth));
      if (t->inLoop) t->inLoop(s);
    };
    kvvm::fn::install_wnd_seams(&wnd_);
    dispatch_ = kvvm::fn::default_dispatch_seams();
    dispatch_.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
      if (token == FN_EVT_close) current()->log.push_back("kvm_close");
      return FN_TOKEN_NONE;
    };
    kvvm::fn::install_dispatch_seams(&dispatch_);
    kvvm::fn::reset_foreground_flag();
  }
  void TearDown() override {
    // Runtime windows detach themselves as they are destroyed; plain ones
    // that a test gave records are detached first.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      if (!kvp::usr::is_window(*it)) continue;
      if (!kvp::usr::get_class_name(*it).starts_with(u"FNWN")) FN_WndDetach(s_, *it);
      kvp::usr::destroy_window(*it);
    }
    windows_.clear();
    kvvm::fn::install_dispatch_seams(nullptr);
    kvvm::fn::install_wnd_seams(nullptr);
    seams_.reset();
    TaskTest::TearDown();
    current() = nullptr;
  }

  static WindowTest*& current() {
    static WindowTest* t = nullptr;
    return t;
  }
  void own(kvp::HWND w) { windows_.push_back(w); }
  kvvm::fn::Seams& table() { return seams_->table(); }

  // A window object of a type, visible and enabled, 200 x 150 at 10, 10.
  Object& window_object(std::int16_t type, std::initializer_list<ControlSpec> specs = {}) {
    objects_.push_back(std::make_unique<Object>());
    Object& o = *objects_.back();
    o.boolean(2, true).boolean(10, true).integer(6, 10).integer(7, 10).integer(8, 200).integer(9, 150).integer(22, type);
    if (specs.size()) controls[&o] = std::vector<ControlSpec>(specs);
    return o;
  }
  Object& plain_object() {
    objects_.push_back(std::make_unique<Object>());
    return *objects_.back();
  }

  CTLDATA* make_controls(ob_this* s, const std::vector<ControlSpec>& specs, kvp::HWND parent) {
    CTLDATA* first = nullptr;
    CTLDATA* last = nullptr;
    for (const ControlSpec& spec : specs) {
      auto* r = static_cast<CTLDATA*>(kvstg_alc(s->storage, sizeof(CTLDATA), nullptr));
      *r = CTLDATA{};
      r->classId = spec.classId;
      r->tabOrder = spec.tabOrder;
      r->object = &plain_object();
      if (spec.classId == FN_CLASS_COMMANDBUTTON) {
        auto* b = static_cast<FN_BUTTON_CREATE*>(kvstg_alc(s->storage, sizeof(FN_BUTTON_CREATE), nullptr));
        *b = FN_BUTTON_CREATE{spec.cancel, spec.isDefault, 0};
        static_cast<Object*>(r->object)->boolean(25, spec.cancel != 0);
        r->createData = b;
      }
      if (spec.classId == FN_CLASS_MDICLIENT) {
        kvp::usr::ClientCreateStruct ccs{nullptr, 200};
        r->hwnd = kvp::usr::create_window(0, u"MDIClient", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 100, 100, parent,
                                          reinterpret_cast<kvp::HMENU>(std::intptr_t{FN_MDI_CLIENT_ID}), nullptr, &ccs);
      } else if (FN_CtlKindOfClass(spec.classId, 0) != 8) {
        const std::uint32_t style = spec.classId == FN_CLASS_COMMANDBUTTON && spec.isDefault ? kvp::BS_DEFPUSHBUTTON : 0;
        const bool native = spec.windowClass != nullptr;
        r->hwnd = kvp::usr::create_window(0, native ? spec.windowClass : u"KVTESTCTL", u"",
                                          kvp::WS_CHILD | kvp::WS_VISIBLE | style, 0, 0, native ? 180 : 20,
                                          native ? 100 : 10, parent, nullptr, nullptr, nullptr);
      }
      if (spec.classId == FN_CLASS_TAB && spec.selectedTab) {
        auto* t = static_cast<FN_TAB_CREATE*>(kvstg_alc(s->storage, sizeof(FN_TAB_CREATE), nullptr));
        *t = FN_TAB_CREATE{0, spec.selectedTab, 0};
        r->createData = t;
        static_cast<Object*>(r->object)->integer(39, spec.selectedTab);
      }
      if (!spec.children.empty()) r->firstChild = make_controls(s, spec.children, r->hwnd);
      if (spec.classId == FN_CLASS_TAB && spec.selectedTab) {
        kvp::WPARAM at = 0;
        for (CTLDATA* page = r->firstChild; page; page = page->nextSibling, ++at) {
          char16_t label[] = u"page";
          KVTabItemInfo item{};
          item.mask = TCIF_TEXT | TCIF_PARAM;
          item.pszText = label;
          item.lParam = reinterpret_cast<kvp::LPARAM>(page);
          kvp::usr::send_message(r->hwnd, TCM_INSERTITEMW, at, reinterpret_cast<kvp::LPARAM>(&item));
        }
      }
      (last ? last->nextSibling : first) = r;
      last = r;
    }
    return first;
  }

  std::map<OB_OBJECT*, std::vector<ControlSpec>> controls;
  std::vector<kvp::HWND> created;  // the parents control creation was asked for
  std::vector<kvp::HWND> opened;   // the windows it made
  std::vector<std::string> log;
  bool failCreation = false;
  bool failControls = false;  // creating all controls fails
  std::function<void(ob_this*)> inLoop;  // runs as a response window's loop starts

 private:
  kvvm::fn::Seams table_{};
  std::unique_ptr<SeamScope> seams_;
  kvvm::fn::WndSeams wnd_{};
  kvvm::fn::DispatchSeams dispatch_{};
  std::vector<std::unique_ptr<Object>> objects_;
};

}  // namespace fntest
