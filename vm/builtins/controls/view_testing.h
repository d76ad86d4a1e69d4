#pragma once
// For the list-view and tree-view tests: controls under a parent window that
// hands its notifications to the window layer, whose events run a stand-in
// script that logs them; structures as plain objects.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/controls/listview/listview.h"
#include "base/controls/treeview/treeview.h"
#include "base/memory/kvstg.h"
#include "vm/builtins/controls/ctl_testing.h"
#include "vm/builtins/controls/fnlview.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"

namespace viewtest {

// The stand-in script: the tokens that have a script, what each run got
// and what it returns.
struct Script {
  std::map<std::uint16_t, std::function<std::int32_t(OT_DATA_NODE*, std::uint32_t)>> events;
  std::vector<std::uint16_t> ran;
  std::int32_t returned = 0;
};
inline Script* g_script = nullptr;

inline kvp::LRESULT parent_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_NOTIFY) return FN_CtlNotify(w, m, wp, lp);
  if (m == kvp::WM_COMMAND) return FN_CtlCommand(w, m, wp, lp);
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

class ViewTest : public ctltest::CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = parent_proc;
      wc.className = u"KvViewTestParent";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    FN_WndDetach(s_, parent_);
    kvp::usr::destroy_window(parent_);
    parent_ = kvp::usr::create_window(0, u"KvViewTestParent", u"", kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                      nullptr, nullptr);
    mode_ = s_->mode;
    s_->mode = OB_MODE_RUNTIME;  // events run as in an application
    g_script = &script_;
    table_ = kvvm::fn::default_dispatch_seams();
    table_.event_id = [](ob_this*, OB_OBJECT*, std::uint16_t token) -> std::uint16_t {
      return g_script->events.count(token) ? token : FN_TOKEN_NONE;
    };
    table_.run_event = [](ob_this*, OB_OBJECT*, std::uint16_t id, OT_DATA_NODE* args, std::uint32_t n) -> std::uint32_t {
      g_script->ran.push_back(id);
      g_script->returned = g_script->events[id](args, n);
      return 0;
    };
    table_.return_value = [](ob_this*) { return g_script->returned; };
    old_ = kvvm::fn::install_dispatch_seams(&table_);
  }
  void TearDown() override {
    // The controls go first, while their records can still free the items.
    script_.events.clear();
    for (CTLDATA* r : records_)
      if (r->hwnd && kvp::usr::is_window(r->hwnd)) kvp::usr::destroy_window(r->hwnd);
    kvvm::fn::install_dispatch_seams(old_);
    g_script = nullptr;
    s_->mode = mode_;
    CtlTest::TearDown();
  }

  // An event with a script that answers what the body gives.
  void on_event(std::uint16_t token, std::function<std::int32_t(OT_DATA_NODE*, std::uint32_t)> body) {
    script_.events[token] = std::move(body);
  }
  void on_event(std::uint16_t token, std::int32_t answer = 0) {
    on_event(token, [answer](OT_DATA_NODE*, std::uint32_t) { return answer; });
  }

  template <typename Create>
  Create* block_for(CTLDATA* r) {
    auto* c = static_cast<Create*>(kvstg_alc(s_->storage, sizeof(Create), nullptr));
    *c = Create{};
    r->createData = c;
    return c;
  }

  // The bytes the session's storage holds.
  std::uint32_t held() { return kvstg_stat(s_->storage, nullptr); }

  // A structure instance of n fields.
  fntest::Object& structure(std::uint32_t n) {
    structs_.push_back(std::make_unique<fntest::Object>(n));
    return *structs_.back();
  }
  static std::u16string text_of(const OT_DATA_NODE& v) {
    const auto* t = ot_ptr<const char16_t>(&v);
    return ot_is_null(&v) || !t ? std::u16string(u"<null>") : std::u16string(t);
  }

  Script script_;
  std::int32_t mode_ = 0;
  kvvm::fn::DispatchSeams table_{};
  const kvvm::fn::DispatchSeams* old_ = nullptr;
  std::vector<std::unique_ptr<fntest::Object>> structs_;
};

}  // namespace viewtest
