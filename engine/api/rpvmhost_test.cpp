// The property exports of the shipped engine over the shipped virtual
// machine: the test process has libkvvm.so loaded (as a run has, since
// kvvm loads the engine), opens libkvpane.so and calls its exports with a
// session of kvvm's, whose argument list, receiver and result slot are
// kvvm's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/api/rpobjstore.h"
#include "base/render/ctldata.h"
#include "base/print/testing/shipped_engine.h"
#include "platform/acc/acc.h"
#include "platform/ole/ole.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"

namespace {

using Property = std::int32_t (*)(ob_this*, std::uint32_t);
using CreateStorage = RPObjectStorage* (*)(void*, void*, ob_this*);

// An rpobject as the virtual machine keeps one: field 1 holds its record.
class RpObject : public OB_OBJECT {
 public:
  explicit RpObject(RPObjectStorage* record) {
    rc_.classWord = 0x40A0;
    // The record's address goes into the node as a plain word, so the object refers to the record
    // without owning it. Several receivers may stand for one record, as the tests below do with
    // `column`.
    fields_[1] = OT_DATA_NODE{ot_word(record), OT_STORE_POINTER, OT_LONG};
  }
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    // The count lets a test see that the engine consulted the class of this object. The read of an
    // unknown attribute checks it on the control's object.
    ++classAsked;
    *out = &rc_;
    return 0;
  }
  std::int32_t getField(std::uint32_t i, OT_DATA_NODE* out) override {
    // There are two fields, so index 0 and 1 answer and anything above gets -1 with `out` left
    // untouched.
    if (i >= 2) return -1;
    *out = fields_[i];
    return 0;
  }
  std::int32_t getFieldPtr(std::uint32_t i, OT_DATA_NODE** out) override {
    if (i >= 2) return -1;
    *out = &fields_[i];
    return 0;
  }
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    // The objects of these tests are locals or fixture members, so nothing is freed here. The
    // count shows that the engine gave up the receiver.
    ++destroyed;
    return 0;
  }
  int destroyed = 0;
  int classAsked = 0;

 private:
  OB_RUNTIME_CLASS rc_{};
  OT_DATA_NODE fields_[2]{};
};

// A structure of the script with one user field after field 0.
class Structure : public OB_OBJECT {
 public:
  // Field 0 stays zeroed. With a field count of 2 and a first user field of 1, a walk over the
  // user fields meets index 1 alone, which is the note.
  explicit Structure(OT_DATA_NODE note) { fields_[1] = note; }
  std::int32_t getFieldCount(std::uint32_t* out) override {
    *out = 2;
    return 0;
  }
  std::int32_t getFirstUserField(std::uint16_t* out) override {
    *out = 1;
    return 0;
  }
  std::int32_t getField(std::uint32_t i, OT_DATA_NODE* out) override {
    if (i >= 2) return -1;
    *out = fields_[i];
    return 0;
  }

 private:
  OT_DATA_NODE fields_[2]{};
};

// The tests depend on these values: x is "10" before any write, the table has the single column
// note, and the visible column has id 1.
const char16_t kReport[] =
    u"release 12;\n"
    u"table(column=(type=char(20) name=note dbname=\"note\") retrieve=\"select note from t\")\n"
    u"column(band=detail id=1 x=\"10\" y=\"4\" height=\"60\" width=\"200\" name=note)\n";

// Holds what one call of an export needs: the engine, a session, the result slot, a report window
// and the root record. Each test gets a new set, so a value written by one test is not seen by the
// next.
class VmBinding : public ::testing::Test {
 protected:
  // The order follows the dependencies: the session begins on the storage, the window needs the
  // compiled report, and the root record needs window, control and session. A failed assertion
  // leaves the rest null, which is why TearDown tests each pointer before it uses it.
  void SetUp() override {
    ASSERT_NE(engine_.library, nullptr) << dlerror();
    storage_ = kvstg_begin(0);
    session_ = ob_mgr_init(nullptr, storage_);
    ASSERT_NE(session_, nullptr);
    // The session writes results into the fixture's slot, so a test reads `result_` directly after
    // a call.
    session_->returnRecord = &result_;
    char16_t error[512] = {};
    report_ = engine_.compile(kReport, error, nullptr, 0);
    ASSERT_NE(report_, nullptr);
    window_ = engine_.Window(ShippedEngine::Owner(u"kvvmbindingowner"), report_);
    ASSERT_NE(window_, nullptr);
    auto create = engine_.get<CreateStorage>("rpCreateObjectStorage");
    ASSERT_NE(create, nullptr);
    root_ = create(window_, &control_, session_);
    ASSERT_NE(root_, nullptr);
  }
  void TearDown() override {
    // Runs against the order of SetUp. The record goes first because its destroy call still needs
    // the session, and the storage goes last because the session was begun on it.
    if (root_) {
      // The class's destroy entry frees the record through the engine.
      RpObject holder(root_);
      EXPECT_EQ(Call("rpDestroyObjectStorage", holder, {}), 1);
    }
    if (window_) kvp::usr::destroy_window(static_cast<kvp::HWND>(window_));
    if (session_) ob_mgr_terminate(session_);
    kvstg_end(storage_);
  }

  // Calls the export with the arguments through kvvm's argument list on
  // the receiver.
  std::int32_t Call(const char* name, RpObject& receiver, std::vector<OT_DATA_NODE> args) {
    // Looks the export up by name, lays out arguments, receiver and result slot in the session,
    // and passes the session with the argument count. The answer is the export's own, with -1 when
    // the name is not found.
    auto step = engine_.get<Property>(name);
    EXPECT_NE(step, nullptr) << name;
    if (!step) return -1;
    // Kept in a member, so the array handed to the session outlives this call and is replaced at
    // the next one.
    args_ = std::move(args);
    ot_set_arglist(session_, args_.data(), nullptr);
    session_->currentInstance = &receiver;
    // Cleared before the step, so a value left by an earlier call cannot pass for this one's. The
    // failing read relies on it when it expects OT_VOID.
    result_ = OT_EXPR_SLOT{};
    return step(session_, static_cast<std::uint32_t>(args_.size()));
  }

  // The record of a step that names the column "note".
  RPObjectStorage NoteColumn() const {
    // Starting from a copy of the root's record keeps what the engine set there. Name, flag and
    // number then narrow it to column 1.
    RPObjectStorage column(*root_);
    column.name = u"note";
    column.flags = RP_OS_COLUMN;
    column.column = 1;
    return column;
  }

  // The node holds the address and not the characters, so the text must outlive the call. The
  // string literals used here do.
  static OT_DATA_NODE Text(const char16_t* t) { return OT_DATA_NODE{ot_word(t), OT_STORE_POINTER, OT_STRING}; }
  static OT_DATA_NODE Flag(bool on) { return OT_DATA_NODE{on ? 1u : 0u, OT_STORE_SHORT, OT_BOOLEAN}; }

  ShippedEngine engine_;
  kvstg_context* storage_ = nullptr;
  ob_this* session_ = nullptr;
  OT_EXPR_SLOT result_{};
  std::vector<OT_DATA_NODE> args_;
  RPInstance* report_ = nullptr;
  void* window_ = nullptr;
  RPObjectStorage* root_ = nullptr;
  RpObject control_{nullptr};  // the control's script object, without an "error" event
};

TEST_F(VmBinding, AnAttributeIsReadThroughTheVirtualMachinesArgumentsReceiverAndResult) {
  RPObjectStorage column = NoteColumn();
  RpObject receiver(&column);
  // The expected "10" is the x of the definition, and it comes back as a string although it is a
  // number by nature.
  ASSERT_EQ(Call("rpGetProperty", receiver, {Text(u"x"), Flag(true)}), 1);
  ASSERT_EQ(result_.node.type, OT_STRING);
  ASSERT_FALSE(ot_is_null(&result_.node));
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&result_.node)), u"10");
  EXPECT_EQ(receiver.destroyed, 1) << "nothing of the virtual machine's refers to the receiver";

  // An attribute that Describe does not know fails: the virtual machine is
  // asked for the control's "error" event, finds none, and no result is given.
  RpObject again(&column);
  // Checked before the failing call, so the count found after it can have come from that call
  // alone.
  EXPECT_EQ(control_.classAsked, 0);
  EXPECT_EQ(Call("rpGetProperty", again, {Text(u"nosuchattribute"), Flag(true)}), 0);
  EXPECT_EQ(result_.node.type, OT_VOID);
  EXPECT_GT(control_.classAsked, 0) << "the event was looked for in the control's class";
}

TEST_F(VmBinding, AWriteTakesItsValueFromTheVirtualMachine) {
  RPObjectStorage column = NoteColumn();
  RpObject writer(&column);
  ASSERT_EQ(Call("rpSetProperty", writer, {Text(u"x"), OT_DATA_NODE{25, OT_STORE_SHORT, OT_INTEGER}}), 1);
  // A second object over the same record. The new value must therefore be found through the engine
  // and not through the object that carried the write.
  RpObject reader(&column);
  ASSERT_EQ(Call("rpGetProperty", reader, {Text(u"x"), Flag(true)}), 1);
  ASSERT_EQ(result_.node.type, OT_STRING);
  // The value went in as the integer 25 and comes out as the text "25", so the write and the read
  // use different types.
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&result_.node)), u"25");
}

// An array of the session's value pool from the records, unbounded.
OB_NARRAY* ArrayOf(ob_this* s, std::uint16_t type, const std::vector<OT_DATA_NODE>& items) {
  OB_NARRAY* a = ob_narray_create_dynamic(s, s->lvaluePool, OB_NO_GROUP, type, sizeof(OT_DATA_NODE), OT_STORE_POINTER,
                                          0, 1, ob_array_item_init_callback);
  // The test of `a` in the condition lets a failed creation come back as null instead of being
  // filled. Indexes count from 0.
  for (std::uint32_t i = 0; a && i < items.size(); ++i)
    *static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, i, 1)) = items[i];
  return a;
}

OT_DATA_NODE ArrayValue(OB_NARRAY* a, std::uint16_t type) {
  // OT_STYLE_ARRAY in the style word is what marks the node's pointer as an array, and `type`
  // tells the kind of its items.
  return OT_DATA_NODE{ot_word(a), static_cast<std::uint16_t>(0x0C00 | OT_STYLE_ARRAY), type};
}

TEST_F(VmBinding, TheDataIsWrittenAndReadAsArraysOfTheVirtualMachine) {
  // data = {{"a"}, {"b"}, {"c"}}: rows of one column each.
  std::vector<OT_DATA_NODE> rows;
  for (const char16_t* note : {u"a", u"b", u"c"})
    rows.push_back(ArrayValue(ArrayOf(session_, OT_STRING, {Text(note)}), OT_STRING));
  // The outer array has the item type OT_ANY because its items are arrays themselves, while the
  // inner arrays hold strings.
  OB_NARRAY* written = ArrayOf(session_, OT_ANY, rows);
  RpObject writer(root_);
  ASSERT_EQ(Call("rpSetProperty", writer, {Text(u"data"), ArrayValue(written, OT_ANY)}), 1);

  RpObject reader(root_);
  ASSERT_EQ(Call("rpGetProperty", reader, {Text(u"data"), Flag(true)}), 1);
  ASSERT_TRUE(ot_is_array(&result_.node));
  auto* data = ot_ptr<OB_NARRAY>(&result_.node);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(ob_narray_count(session_, data), 3u);
  // Joining the items checks content and order at once: rows returned in another order would not
  // spell "abc".
  std::u16string notes;
  for (std::uint32_t i = 0; i < 3; ++i) {
    auto* row = static_cast<OT_DATA_NODE*>(ob_narray_item(session_, data, i, 0));
    ASSERT_TRUE(row && ot_is_array(row));
    auto* items = ot_ptr<OB_NARRAY>(row);
    ASSERT_EQ(ob_narray_count(session_, items), 1u);
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(session_, items, 0, 0));
    ASSERT_EQ(item->type, OT_STRING);
    notes += ot_ptr<const char16_t>(item);
  }
  EXPECT_EQ(notes, u"abc");
}

TEST_F(VmBinding, RowsAreWrittenFromStructuresOfTheVirtualMachine) {
  // The nodes below hold the addresses of these two locals, which stay alive until the write is
  // done.
  Structure first(Text(u"s1")), second(Text(u"s2"));
  constexpr std::uint16_t kStructureClass = 0x5001;
  const auto value = [](Structure& s) {
    return OT_DATA_NODE{ot_word(&s), static_cast<std::uint16_t>(0x0C00 | OT_STYLE_AUTOINST), kStructureClass};
  };
  // Two structures make two rows. Each supplies column 1 from its first user field, since field 0
  // is not one.
  OB_NARRAY* rows = ArrayOf(session_, kStructureClass, {value(first), value(second)});
  RpObject writer(root_);
  ASSERT_EQ(Call("rpSetProperty", writer, {Text(u"data"), ArrayValue(rows, kStructureClass)}), 1);

  RPObjectStorage column = NoteColumn();
  RpObject reader(&column);
  // Asked of a column, the answer is one flat array of strings. Asked of the root in the test
  // above, the data came as an array of row arrays.
  ASSERT_EQ(Call("rpGetProperty", reader, {Text(u"primary"), Flag(true)}), 1);
  ASSERT_TRUE(ot_is_array(&result_.node));
  auto* notes = ot_ptr<OB_NARRAY>(&result_.node);
  ASSERT_EQ(ob_narray_count(session_, notes), 2u);
  std::u16string text;
  for (std::uint32_t i = 0; i < 2; ++i)
    text += ot_ptr<const char16_t>(static_cast<OT_DATA_NODE*>(ob_narray_item(session_, notes, i, 0)));
  EXPECT_EQ(text, u"s1s2");
}

// The Rowpane control's script object as the window layer keeps one: its
// accessiblename (3), accessibledescription (4), accessiblerole (5) and
// title (16).
class RowpaneObject : public OB_OBJECT {
 public:
  RowpaneObject(const char16_t* name, const char16_t* description, std::int32_t role, const char16_t* title) {
    fields_[3] = Text(name);
    fields_[4] = Text(description);
    // The role is kept as a short integer and not as text. The fields not named in this
    // constructor stay zeroed.
    fields_[5] = OT_DATA_NODE{static_cast<std::uintptr_t>(role), OT_STORE_SHORT, OT_INTEGER};
    fields_[16] = Text(title);
  }
  std::int32_t getField(std::uint32_t i, OT_DATA_NODE* out) override {
    // Index 16 is the highest field in use, so 17 slots are enough and any higher index is
    // refused.
    if (i >= 17) return -1;
    *out = fields_[i];
    return 0;
  }

 private:
  static OT_DATA_NODE Text(const char16_t* t) { return OT_DATA_NODE{ot_word(t), OT_STORE_POINTER, OT_STRING}; }
  OT_DATA_NODE fields_[17]{};
};

// The report's accessible object answers from the control's script object,
// read through the virtual machine of the run.
TEST_F(VmBinding, TheAccessibleObjectReadsTheControlsScriptObject) {
  auto create = engine_.get<kvp::HRESULT (*)(kvp::HWND, kvp::IUnknown**)>("KV_CreateRowpaneAccessible");
  ASSERT_NE(create, nullptr);
  auto* window = static_cast<kvp::HWND>(window_);
  // Takes over the string and frees it. A null string reads as "(none)", so the cases can tell it
  // from an empty one.
  auto text = [](kvp::BSTR b) {
    std::u16string out = b ? std::u16string(b, kvp::ole::sys_string_len(b)) : u"(none)";
    kvp::ole::sys_free_string(b);
    return out;
  };
  struct Case {
    const char16_t *name, *description;
    std::int32_t role;
    const char16_t* title;
    std::u16string shownName, shownDescription;
    kvp::HRESULT descriptionResult;
    std::int32_t shownRole;
  } cases[] = {
      {u"Orders", u"Open orders", 43, u"Ignored", u"Orders", u"Open orders", kvp::S_OK, 43},
      {u"", u"", 0, u"&Orders", u"Orders", u"(none)", kvp::S_FALSE, kvp::ROLE_SYSTEM_CLIENT},
  };
  // The first case gives all three accessible fields and expects them back, with the title
  // ignored. In the second they are empty or 0: the name falls back to the title without its
  // ampersand ("&Orders" to "Orders"), the description is S_FALSE with no string, and the role is
  // the client role.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shownName.begin(), c.shownName.end()));
    RowpaneObject object(c.name, c.description, c.role, c.title);
    // The window property holds the address of this local record, which is why it is removed at
    // the end of the pass, before the record goes out of scope.
    CTLDATA record{};
    record.object = &object;
    record.task = session_;
    kvp::usr::set_prop(window, kCtlDataProperty, &record);
    kvp::IUnknown* made = nullptr;
    ASSERT_EQ(create(window, &made), kvp::S_OK);
    kvp::IAccessible* accessible = nullptr;
    ASSERT_EQ(made->QueryInterface(kvp::IID_IAccessible, reinterpret_cast<void**>(&accessible)), kvp::S_OK);
    kvp::BSTR b = nullptr;
    EXPECT_EQ(accessible->get_accName(kvp::child_id(0), &b), kvp::S_OK);
    EXPECT_EQ(text(b), c.shownName);
    // The helper has freed the name, so the pointer is reset before the next call may leave it
    // unset.
    b = nullptr;
    EXPECT_EQ(accessible->get_accDescription(kvp::child_id(0), &b), c.descriptionResult);
    EXPECT_EQ(text(b), c.shownDescription);
    kvp::Variant role{};
    EXPECT_EQ(accessible->get_accRole(kvp::child_id(0), &role), kvp::S_OK);
    EXPECT_EQ(role.lVal, c.shownRole);
    // Two references are held, the one from the creation and the one from QueryInterface, and each
    // is released.
    accessible->Release();
    made->Release();
    kvp::usr::remove_prop(window, kCtlDataProperty);
  }
}

}  // namespace
