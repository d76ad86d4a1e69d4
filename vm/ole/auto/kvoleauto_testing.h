/*
 * SetUp builds the environment in dependency order: the registry folder is set before the server
 * registers itself, and COM is initialised before the automation layer. A test calls connect() to
 * fill d_, drives the dispatcher, then reads the outcome through result() or result_text() and the
 * server's own record through log(). GoogleTest makes a new fixture object per test, so the
 * dispatcher pointer and the result slot start out empty.
 */
#pragma once
// The fixture of the automation tests: a session on the system classes, the
// test automation server ("kvtestauto.dll") registered in a registry of the
// test's own, and the thread's OLE layer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/heap/kvheap.h"
#include "platform/com/classobj.h"
#include "platform/com/runtime.h"
#include "platform/com/testing/busy_server.h"
#include "platform/com/testing/kvtestauto.h"
#include "platform/dl/dl.h"
#include "platform/registry/registry.h"
#include "platform/ui/msgbox.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obvalue.h"
#include "vm/ole/auto/kvoleauto_layer.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/ole/auto/kvoleerr.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/auto/kvolefilter.h"
#include "vm/typedef/td_testing.h"
#include "vm/typedef/tdcatalog.h"
#include "vm/typedef/tddispatch.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"
#include "vm/values/otstate.h"

namespace oleautotest {

using namespace kvp;
using namespace kvvm::ole;

class OleAuto : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    char tmpl[] = "/tmp/kv_oleauto_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Set before DllRegisterServer runs below, so that the keys it writes land in the temporary
    // folder that TearDown deletes.
    reg::set_registry_folder(std::u16string(dir_.begin(), dir_.end()));
    ASSERT_EQ(com::co_initialize(nullptr), S_OK);
    ASSERT_EQ(KVROI_Init(), 0u);
    ASSERT_NE(KVROI_GetThreadData(), nullptr);
    // Calls made outside a script leave their result here.
    s_->returnRecord = &slot_;
    HMODULE m = dl::load_library(u"kvtestauto.dll");
    ASSERT_NE(m, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(dl::get_proc_address(m, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    module_ = m;
  }
  // GoogleTest runs TearDown even after a fatal failure in SetUp, which is why d_ and module_ are
  // tested before use.
  void TearDown() override {
    // The dispatcher goes first, while the server module is still loaded and the automation layer
    // is still up.
    if (d_) KVROI_DispatcherDestroy(d_);
    if (module_) {
      reinterpret_cast<KvTestAutoAcceptLocaleFn>(dl::get_proc_address(module_, "KvTestAuto_AcceptLocale"))(0xFFFFFFFFu);
      dl::free_library(module_);
    }
    com::co_free_unused_libraries();
    install_layer_ops(nullptr);
    KVROI_Term();
    com::co_uninitialize();
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir_);
    SystemGroupTest::TearDown();
  }

  // A connected dispatcher without owner.
  void connect() {
    ASSERT_EQ(KVROI_DispatcherCreate(&d_), 0u);
    KVROI_ConnectInfo info{u"KvTest.Auto", nullptr, nullptr};
    ASSERT_EQ(KVROI_DispatcherOpenNew(d_, &info), 0u);
  }
  std::string log() {
    return reinterpret_cast<KvTestAutoLogFn>(dl::get_proc_address(module_, "KvTestAuto_Log"))();
  }

  // Builds a string node in the session's pool, terminator included: for "ab" n is 2, three
  // characters are allocated and six bytes copied.
  OT_DATA_NODE text(const char16_t* t) {
    const std::size_t n = std::char_traits<char16_t>::length(t);
    char16_t* p = ob_alloc_string(s_, static_cast<std::uint32_t>(n + 1));
    std::memcpy(p, t, (n + 1) * 2);
    return {ot_word(p), OT_STORE_POINTER, OT_STRING};
  }
  static OT_DATA_NODE lng(std::int32_t v) { return {static_cast<std::uint32_t>(v), OT_STORE_LONG, OT_LONG}; }
  OT_DATA_NODE* result() { return &kvvm::ot::return_slot(s_)->node; }
  std::u16string result_text() {
    const OT_DATA_NODE* r = result();
    return r->type == OT_STRING && r->value ? std::u16string(ot_ptr<const char16_t>(r)) : u"<none>";
  }

  std::string dir_;
  HMODULE module_ = nullptr;
  KVROIDISPATCHER* d_ = nullptr;
  OT_EXPR_SLOT slot_{};
};

}  // namespace oleautotest
