// The object manager's seams as libkvvm.so ships them: each default that a
// built neighbour stands behind reaches that neighbour's code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "base/memory/kvstg.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/ottools.h"

namespace {

class ShippedSeams : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_ = kvstg_begin(0);
    c_ = ob_mgr_init(nullptr, storage_);
    ASSERT_NE(c_, nullptr);
    ASSERT_EQ(ob_looksym_init(c_, &block_, 11, 16, 50, nullptr), 1);
  }
  void TearDown() override {
    ob_looksym_free(c_, &block_);
    ob_mgr_terminate(c_);
    kvstg_end(storage_);
    ob_destroy_group_loader_registry();
  }
  kvstg_context* storage_ = nullptr;
  ob_this* c_ = nullptr;
  OB_LOOKSYM block_{};
};

TEST_F(ShippedSeams, TheCallsComeFromTheLibrary) {
  for (const char* name : {"ob_var_declare", "ot_init_data_node", "ob_looksym_free_values", "ob_mgr_init",
                           "FN_MainLoop", "FN_AppOpen", "FN_CtlAttach", "FN_SysEvtFromMsg", "rt_leave_call_level",
                           "ot_run_dllfunccall", "rtdb_select", "rtdb_fetchwithdesc", "rtdb_pop_host_args",
                           "fnrpDataStoreMessage", "FN_RPGetHandle", "fndsNotify", "fnRetrieve",
                           // the engine binds FN_RowpaneChange by name; the window layer reaches
                           // FN_RPBindEvents weakly
                           "FN_RowpaneChange", "FN_RPBindEvents", "FN_RPRecreateControl", "fnImportFile",
                           "fnPrintOpen",
                           // the window layer reaches the tab pages, the Message object's reset and
                           // the custom controls' libraries of the window built-ins weakly
                           "FN_TabSelChange", "FN_TabResize", "FN_TabSetCurSel", "FN_MessageClearParms",
                           "FN_CustomControlLoad", "FN_OleInPlaceResizeBorder", "FN_OleInPlaceWindowActivate",
                           "fnOpenWnd",
                           // native extensions loaded at run time, and the searches' names of their groups
                           "ob_load_kvx_runtime", "ob_loader_built_group",
                           // an OLE site's insert without a file reaches the Insert Object dialog weakly
                           "KVROI_UIInsertObject", "KVROI_InsertControlPageProc"}) {
    Dl_info info{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name << " " << info.dli_fname;
  }
}

TEST_F(ShippedSeams, DeclaredVariablesAreTheValueLayersEmptyValues) {
  struct Case {
    std::uint16_t style;
    std::uintptr_t value;
  };
  const Case cases[] = {
      {OT_STORE_NONE, 0xFFFF},
      {OT_STORE_EMPTY, 0xFFFF},
      {OT_STORE_SHORT, 0},
      {OT_STORE_POINTER | 0x0100, 0},
  };
  std::uint16_t n = 0;
  for (const Case& c : cases) {
    const char16_t name[] = {u'v', static_cast<char16_t>(u'a' + n++), 0};
    std::int32_t status = -1;
    const std::uint16_t index = ob_var_declare(c_, &block_, name, OT_INTEGER, 0, c.style, &status);
    ASSERT_NE(index, OB_NO_INDEX);
    EXPECT_EQ(status, 0);
    OT_DATA_NODE expected{};
    ot_init_data_node(c_, &expected, OT_INTEGER, c.style);
    const OB_VALUE& v = block_.lookup->entries[index].value;
    EXPECT_EQ(v.value, c.value) << "style " << c.style;
    EXPECT_EQ(v.value, expected.value) << "style " << c.style;
    EXPECT_EQ(v.style, c.style);
    EXPECT_EQ(v.type, OT_INTEGER);
  }
}

TEST_F(ShippedSeams, FreeingTheValuesReleasesPoolHeldData) {
  std::int32_t status = -1;
  const std::uint16_t owned = ob_var_declare(c_, &block_, u"s", OT_STRING, 0, OT_STORE_POINTER, &status);
  const std::uint16_t shared = ob_var_declare(c_, &block_, u"g", OT_STRING, 0, OT_STORE_POINTER | 0x0040, &status);
  ASSERT_NE(owned, OB_NO_INDEX);
  ASSERT_NE(shared, OB_NO_INDEX);
  char16_t* text = ob_dup_string(c_, u"held in the pool");
  ASSERT_NE(text, nullptr);
  block_.lookup->entries[owned].value.value = reinterpret_cast<std::uintptr_t>(text);
  block_.lookup->entries[shared].value.value = 0x1234;  // a global reference: not the block's to free
  ob_looksym_free_values(c_, &block_);
  EXPECT_EQ(block_.lookup->entries[owned].value.value, 0u) << "the value layer frees the string";
  EXPECT_EQ(block_.lookup->entries[shared].value.value, 0x1234u);
}

TEST_F(ShippedSeams, ASessionStartsWithAnEmptyLibraryListAndTheLookupKey) {
  EXPECT_NE(c_->libraryList, nullptr);
  std::uint32_t count = 99;
  char16_t** names = ob_get_liblist(c_, &count);
  EXPECT_EQ(count, 0u);
  if (names) ob_free_memory(c_, names);
  EXPECT_EQ(c_->lookupKeyFunction, ::dlsym(RTLD_DEFAULT, "ob_looksym_keyfunc"));
}

}  // namespace
