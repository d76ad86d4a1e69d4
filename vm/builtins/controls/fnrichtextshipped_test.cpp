// RichTextEdit's data source as libkvvm.so ships it: the window layer makes
// a data store over the shipped engine, a RichTextEdit window of the
// rich-text library carries an input field, and DataSource fills the field
// from the store's row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "platform/dl/dl.h"
#include "platform/user/user.h"
#include "base/contracts/richtext.h"
#include "vm/builtins/controls/fnrichtext.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/values/otargs.h"
#include "vm/builtins/testing/rp_fields.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnhelper.h"
#include "vm/window/fninit.h"

namespace {

using rptest::SystemObject;

// The store's layout: two char(20) columns, of which the test fills only city. The input field
// inserted later carries that same column name, and this shared name is what ties the field to the
// column.
constexpr char16_t kDefinition[] =
    u"release 12;\n"
    u"rowpane(units=0 timer_interval=0 color=1 processing=0)\n"
    u"detail(height=20 color=\"0\")\n"
    u"table(column=(type=char(20) name=note dbname=\"note\") column=(type=char(20) name=city dbname=\"city\"))\n"
    u"column(band=detail id=1 x=\"10\" y=\"4\" height=\"16\" width=\"200\" name=note)\n"
    u"column(band=detail id=2 x=\"220\" y=\"4\" height=\"16\" width=\"80\" name=city)\n";

// Runs the built-ins against a real session: call() sets up the argument list and receiver that a
// handler reads, and result_ takes its answer. TearDown also runs after a failed assertion, so it
// tests edit_ and store_, which stay null until the test body has allocated them.
class ShippedRichText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library double is registered before the session starts, so a later load of kvpane.dll by
    // that name finds the engine at KVPANE_PATH.
    kvp::dl::set_library_double(u"kvpane.dll", std::string(KVPANE_PATH));
    storage_ = kvstg_begin(0);
    s_ = ob_mgr_init(nullptr, storage_);
    ASSERT_NE(s_, nullptr);
    // Handlers leave their answers in the record set here, so call() can read result_ after each
    // one.
    s_->returnRecord = &result_;
    state_ = FN_Init(s_, storage_, nullptr, 2);
    ASSERT_NE(state_, nullptr);
    parent_ = kvp::usr::create_window(0, u"static", u"", kvp::WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                                      nullptr);
  }
  void TearDown() override {
    // The edit goes before the store, because its input fields show the store's data. The parent
    // window follows, and then the session layers close in the reverse of the order in which SetUp
    // opened them.
    if (edit_) {
      if (edit_->hwnd) kvp::usr::destroy_window(edit_->hwnd);
      edit_->hwnd = nullptr;
      FN_CtlFree(s_, edit_);
    }
    if (store_) {
      if (store_->hwnd) kvp::usr::destroy_window(store_->hwnd);
      FN_CtlFree(s_, store_);
    }
    kvp::usr::destroy_window(parent_);
    FN_Uninit(s_);
    ob_mgr_terminate(s_);
    kvstg_end(storage_);
    kvp::dl::clear_library_doubles();
  }

  // The nodes move into a member so that they outlive the handler's reads. The reference returned
  // is to result_.node, which the next call resets, so use it before calling again.
  const OT_DATA_NODE& call(OB_OBJECT* receiver, std::int32_t (*h)(ob_this*, std::uint32_t),
                           std::vector<OT_DATA_NODE> args) {
    args_ = std::move(args);
    // One entry more than there are arguments, so the vector is never empty, even for a call
    // without arguments.
    groups_.assign(args_.size() + 1, 0);
    ot_set_arglist(s_, args_.empty() ? nullptr : args_.data(), groups_.data());
    s_->currentInstance = receiver;
    result_ = OT_EXPR_SLOT{};
    EXPECT_EQ(h(s_, static_cast<std::uint32_t>(args_.size())), 1);
    return result_.node;
  }
  std::int32_t number(OB_OBJECT* receiver, std::int32_t (*h)(ob_this*, std::uint32_t),
                      std::vector<OT_DATA_NODE> args = {}) {
    const OT_DATA_NODE& r = call(receiver, h, std::move(args));
    EXPECT_FALSE(ot_is_null(&r));
    // An integer answer counts only in its low 16 bits: a value word of 0xFFFF reads as -1, not
    // 65535.
    return r.type == OT_INTEGER ? static_cast<std::int16_t>(r.value) : static_cast<std::int32_t>(r.value);
  }
  std::u16string text(OB_OBJECT* receiver, std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args) {
    const OT_DATA_NODE& r = call(receiver, h, std::move(args));
    const auto* t = ot_ptr<const char16_t>(&r);
    // The marker keeps a null answer apart from an empty text, which would otherwise compare
    // alike.
    return ot_is_null(&r) || !t ? u"<null>" : std::u16string(t);
  }
  // The node holds the address of the text, not a copy, so the text must outlive the call; the
  // string literals used here do.
  static OT_DATA_NODE str(const char16_t* t) { return {ot_word(t), OT_STORE_POINTER, OT_STRING}; }
  static OT_DATA_NODE lng(std::int32_t v) { return {static_cast<std::uint32_t>(v), 0x1D00, OT_LONG}; }

  kvstg_context* storage_ = nullptr;
  ob_this* s_ = nullptr;
  FnTaskState* state_ = nullptr;
  OT_EXPR_SLOT result_{};
  std::vector<OT_DATA_NODE> args_;
  std::vector<std::uint16_t> groups_;
  kvp::HWND parent_ = nullptr;
  CTLDATA* store_ = nullptr;
  CTLDATA* edit_ = nullptr;
};

TEST_F(ShippedRichText, DataSourceFillsTheInputFieldsFromTheStoresRow) {
  // the data store, made by the window layer over the shipped engine, with one row
  SystemObject store(0x408B, 70);
  FN_RP_CREATE block{nullptr, 0, nullptr, kDefinition};
  store_ = static_cast<CTLDATA*>(kvstg_alc(storage_, sizeof(CTLDATA), nullptr));
  *store_ = CTLDATA{};
  store_->classId = FN_CLASS_DATASTORE;
  store_->object = &store;
  store_->font.lfHeight = -1;
  store_->createData = &block;
  ASSERT_EQ(FN_CtlCreate(s_, store_, nullptr), 1);
  // The create block is a local of this test, so the pointer to it is dropped once creation is
  // over.
  store_->createData = nullptr;
  // rtcrpShareData passes this native object to the library; without one it would skip the export
  // and answer -1.
  ASSERT_NE(ob_get_underlying_object(s_, &store), nullptr);
  // The answer 1 is the number of the new row, which the next call fills.
  ASSERT_EQ(number(&store, &fnInsertRow, {lng(0)}), 1);
  ASSERT_EQ(number(&store, &fnrpSetItem, {lng(1), str(u"city"), str(u"Oslo")}), 1);

  // the RichTextEdit: a window of the library with an input field
  FN_RTCLoadLibrary();
  SystemObject edit(0x40BA, 70);
  RPRichTextOptions options{};
  options.measure = 1000;
  options.inputFieldsVisible = 1;
  // The window is made directly, with the options as its creation parameter, so the control record
  // is filled by hand and attached below instead of going through FN_CtlCreate.
  const kvp::HWND w = kvp::usr::create_window(0, u"KVRICHTEXT", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 400, 200,
                                              parent_, reinterpret_cast<kvp::HMENU>(std::intptr_t{101}), nullptr,
                                              &options);
  ASSERT_NE(w, nullptr);
  edit_ = static_cast<CTLDATA*>(kvstg_alc(storage_, sizeof(CTLDATA), nullptr));
  *edit_ = CTLDATA{};
  edit_->classId = FN_CLASS_RICHTEXTEDIT;
  edit_->object = &edit;
  edit_->hwnd = w;
  edit_->task = s_;
  ASSERT_NE(FN_CtlAttach(s_, edit_, parent_), nullptr);
  ASSERT_EQ(number(&edit, &rtcInputFieldInsert, {str(u"city")}), 1);

  const OT_DATA_NODE storeArg{ot_word(&store), 0x0C00, 0x408B};
  EXPECT_EQ(number(&edit, &rtcrpShareData, {storeArg}), 1);
  // Nothing here wrote to the field itself, so the text can only have come from the store's row.
  // For "Oslo" the length export should give 4, and the copy then goes into a buffer of 5 units.
  EXPECT_EQ(text(&edit, &rtcInputFieldGetData, {str(u"city")}), u"Oslo");
}

}  // namespace
