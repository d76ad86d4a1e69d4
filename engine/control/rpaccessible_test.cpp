// The accessible objects of report control windows, asked as a client
// asks: the tree walked through the platform's client, ids that follow
// the rows, names, roles, states and actions of the children, the focus,
// the WinEvents, and an object held past the end of its control.
#include "engine/control/rpaccessible.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "base/render/ctldata.h"
#include "engine/api/rpobjstore.h"
#include "engine/api/rpscript.h"
#include "engine/control/rpdropdown.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpserviceif.h"
#include "platform/ole/ole.h"
#include "platform/user/input.h"

namespace {

using namespace window_fixture;
using kvp::Variant;

// The columns a, b (rows get "row n" and "b"), emp_id and the edit styles.
const std::u16string kReport = Def(
    u"table(column=(type=char(20) name=a dbname=\"t.a\") column=(type=char(10) name=b dbname=\"t.b\") "
    u"column=(type=char(10) name=emp_id dbname=\"t.emp_id\") "
    u"column=(type=char(1) name=flag dbname=\"t.flag\" values=\"One~t1/Two~t2/Three~t3/Four~t4/Five~t5/\") "
    u"retrieve=\"select a, b, emp_id, flag from t\")\n"
    u"header(height=20)\nsummary(height=20)\nfooter(height=20)\ndetail(height=24)\n"
    u"text(band=header text=\"&Orders\" x=\"0\" y=\"2\" height=\"14\" width=\"60\" name=title_t)\n"
    u"text(band=foreground text=\"fore\" x=\"100\" y=\"2\" height=\"14\" width=\"40\" name=fore_t)\n"
    u"text(band=background text=\"back\" x=\"150\" y=\"2\" height=\"14\" width=\"40\" name=back_t)\n"
    u"column(band=detail id=1 x=\"0\" y=\"2\" height=\"20\" width=\"60\" tabsequence=10 name=a "
    u"accessiblename=\"x~t'Name ' + a\")\n"
    u"column(band=detail id=2 x=\"70\" y=\"2\" height=\"20\" width=\"30\" tabsequence=20 name=b "
    u"checkbox.text=\"&Active\" checkbox.on=\"Y\" checkbox.off=\"b\")\n"
    u"column(band=detail id=3 x=\"110\" y=\"2\" height=\"20\" width=\"40\" tabsequence=30 name=emp_id "
    u"edit.password=yes)\n"
    u"column(band=detail id=4 x=\"160\" y=\"2\" height=\"20\" width=\"40\" tabsequence=0 name=flag "
    u"radiobuttons.columns=2)\n"
    u"compute(band=summary expression=\"count(a for all)\" x=\"0\" y=\"2\" height=\"14\" width=\"40\" name=total)\n"
    u"text(band=footer text=\"foot\" x=\"0\" y=\"2\" height=\"14\" width=\"40\" name=foot_t)\n");

std::u16string take(kvp::BSTR s) {
  std::u16string out = s ? std::u16string(s) : std::u16string(u"<none>");
  kvp::ole::sys_free_string(s);
  return out;
}

class Accessible : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallEditors();
    rpInstallDropDownWindows();
  }
  void TearDown() override {
    if (acc_) acc_->Release();
    acc_ = nullptr;
    ReportWindowTest::TearDown();
  }
  kvp::IAccessible* Make(int rows, int height = 300) {
    r_ = Open(kReport, rows, kvp::WS_VSCROLL, 260, height);
    kvp::usr::clear_win_event_log();
    kvp::IAccessible* a = nullptr;
    EXPECT_EQ(KV_CreateRowpaneAccessible(window_, &a), kvp::S_OK);
    acc_ = a;
    return a;
  }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (const kvp::acc::Element& e : kvp::acc::walk(acc_, 0)) names.push_back(e.name);
    return names;
  }
  // The child of an object name in a row.
  kvp::IAccessible* Child(const char16_t* name, std::int32_t row, std::int32_t index = 0) {
    std::int32_t count = 0;
    acc_->get_accChildCount(&count);
    for (std::int32_t id = 1; id <= count; ++id) {
      kvp::IDispatch* d = nullptr;
      if (acc_->get_accChild(kvp::child_id(id), &d) != kvp::S_OK) continue;
      auto* c = static_cast<RPChildAccessible*>(static_cast<kvp::IAccessible*>(d));
      if (c->object->name && std::u16string(c->object->name) == name && c->row == row && index-- == 0) {
        children_.push_back(c);
        return c;
      }
      d->Release();
    }
    return nullptr;
  }
  void ReleaseChildren() {
    for (kvp::IAccessible* c : children_) c->Release();
    children_.clear();
  }
  static std::int32_t State(kvp::IAccessible* a, std::int32_t id = 0) {
    Variant v{};
    EXPECT_EQ(a->get_accState(kvp::child_id(id), &v), kvp::S_OK);
    return v.lVal;
  }
  static std::u16string Name(kvp::IAccessible* a, std::int32_t id = 0) {
    kvp::BSTR s = nullptr;
    a->get_accName(kvp::child_id(id), &s);
    return take(s);
  }
  RPInstance* r_ = nullptr;
  kvp::IAccessible* acc_ = nullptr;
  std::vector<kvp::IAccessible*> children_;
};

TEST_F(Accessible, AReportWithoutRowsHasItsBandChildren) {
  ASSERT_NE(Make(0), nullptr);
  // Foreground, header, summary, footer, background, in that order; events
  // for each child, then for the control.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"fore_t", u"title_t", u"total", u"foot_t", u"back_t"}));
  const auto events = kvp::usr::win_event_log();
  ASSERT_EQ(events.size(), 6u);
  for (std::int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(events[static_cast<std::size_t>(i)],
              (kvp::usr::WinEvent{kvp::EVENT_OBJECT_CREATE, window_, kvp::OBJID_CLIENT, i + 1}));
  EXPECT_EQ(events[5], (kvp::usr::WinEvent{kvp::EVENT_OBJECT_CREATE, window_, kvp::OBJID_CLIENT, 0}));

  // The roles as a client walks them.
  std::vector<std::int32_t> roles;
  for (const kvp::acc::Element& e : kvp::acc::walk(acc_)) roles.push_back(e.role);
  EXPECT_EQ(roles, (std::vector<std::int32_t>{41, 41, 41, 41, 41}));

  // A second request hands out the same object; another window none.
  kvp::IAccessible* again = nullptr;
  EXPECT_EQ(KV_CreateRowpaneAccessible(window_, &again), kvp::S_OK);
  EXPECT_EQ(again, acc_);
  again->Release();
  kvp::IAccessible* none = nullptr;
  EXPECT_EQ(KV_CreateRowpaneAccessible(parent_, &none), kvp::S_OK);
  EXPECT_EQ(none, nullptr);

  // Requests for children that are not there.
  kvp::BSTR s = nullptr;
  EXPECT_EQ(acc_->get_accName(kvp::child_id(99), &s), kvp::E_INVALIDARG);
  Variant text{};
  text.vt = kvp::VT_BSTR;
  EXPECT_EQ(acc_->get_accName(text, &s), kvp::E_INVALIDARG);
  kvp::IDispatch* d = nullptr;
  EXPECT_EQ(acc_->get_accChild(kvp::child_id(0), &d), kvp::E_INVALIDARG);
}

TEST_F(Accessible, NewRowsShiftTheIdsOfTheObjectsAfterThem) {
  ASSERT_NE(Make(1), nullptr);
  std::int32_t count = 0;
  ASSERT_EQ(acc_->get_accChildCount(&count), kvp::S_OK);
  // fore, title, four detail objects (a, b, emp_id and five radio entries), total, foot, back.
  EXPECT_EQ(count, 2 + 3 + 5 + 3);
  EXPECT_EQ(Name(acc_, 3), u"Name row 1");
  EXPECT_EQ(Name(acc_, 11), u"total");

  kvp::usr::clear_win_event_log();
  ASSERT_EQ(tblInsertRow(r_, 0, RP_BUFFER_PRIMARY, 0), 2);
  tblSetItemString(r_, 1, 1, u"row 2");
  ASSERT_EQ(acc_->get_accChildCount(&count), kvp::S_OK);
  EXPECT_EQ(count, 2 + 2 * 8 + 3);
  // The name expression reads each row's column.
  EXPECT_EQ(Name(acc_, 3), u"Name row 1");
  EXPECT_EQ(Name(acc_, 11), u"Name row 2");
  EXPECT_EQ(Name(acc_, 19), u"total");
  // The old children went (destroy events) before the new ones came.
  const auto events = kvp::usr::win_event_log();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().event, kvp::EVENT_OBJECT_DESTROY);
  EXPECT_EQ(events.back(), (kvp::usr::WinEvent{kvp::EVENT_OBJECT_CREATE, window_, kvp::OBJID_CLIENT, 21}));
}

// The script side of a property path: the step's arguments from a queue,
// script objects that are their records, the last result kept.
class PathHost : public RPScriptHost {
 public:
  ob_this* const session = reinterpret_cast<ob_this*>(0x5e55);
  ob_this* Session(ob_this*) override { return session; }
  bool NextArgument(ob_this*, RPScriptValue* out) override {
    if (args.empty()) return false;
    *out = args.front();
    args.pop_front();
    return true;
  }
  void* Receiver(ob_this*) override { return receiver; }
  RPObjectStorage* Record(void* object) override { return static_cast<RPObjectStorage*>(object); }
  void SetResult(ob_this*, RPScriptValue&& value) override { result = std::move(value); }
  void* NewScriptObject(ob_this*, RPObjectStorage* record) override {
    made.push_back(record);
    return record;
  }
  ~PathHost() override {
    for (RPObjectStorage* r : made) rpFreeObjectStorage(r);
  }
  std::deque<RPScriptValue> args;
  void* receiver = nullptr;
  RPScriptValue result;
  std::vector<RPObjectStorage*> made;
};

// A row appended by a script's "a.primary[2] = ..." (a write past the last
// row) shifts the ids of the children after the first row's at the next
// request, as a row inserted directly does.
TEST_F(Accessible, RowsAppendedThroughAPropertyPathShiftTheIdsAtTheNextRequest) {
  ASSERT_NE(Make(1), nullptr);
  std::int32_t count = 0;
  ASSERT_EQ(acc_->get_accChildCount(&count), kvp::S_OK);
  EXPECT_EQ(count, 2 + 8 + 3);
  EXPECT_EQ(Name(acc_, 11), u"total");

  PathHost host;
  RPScriptHost* previous = rpSetScriptHost(&host);
  void* root = host.NewScriptObject(host.session, rpCreateObjectStorage(window_, nullptr, host.session));
  ASSERT_NE(root, nullptr);
  auto text = [](const char16_t* t) {
    RPScriptValue v;
    v.kind = RPScriptValue::String;
    v.text = t;
    return v;
  };
  host.receiver = root;
  RPScriptValue last;
  last.kind = RPScriptValue::Boolean;
  host.args = {text(u"a"), last};
  ASSERT_EQ(rpGetProperty(nullptr, 2), 1);
  ASSERT_EQ(host.result.kind, RPScriptValue::Object);
  host.receiver = host.result.object;
  RPScriptValue subscripts, two, one;
  one.kind = RPScriptValue::UInteger;
  one.integer = 1;
  two.kind = RPScriptValue::ULong;
  two.integer = 2;
  subscripts.kind = RPScriptValue::Array;
  subscripts.items = {two};
  host.args = {text(u"primary"), one, subscripts, text(u"row 2")};
  ASSERT_EQ(rpSetPropertyItem(nullptr, 4), 1);
  rpSetScriptHost(previous);
  ASSERT_EQ(rpPrimaryRowCount(r_), 2);

  ASSERT_EQ(acc_->get_accChildCount(&count), kvp::S_OK);
  EXPECT_EQ(count, 2 + 2 * 8 + 3);
  EXPECT_EQ(Name(acc_, 11), u"Name row 2");
  EXPECT_EQ(Name(acc_, 19), u"total");
}

TEST_F(Accessible, TheFocusIsTheChildOfTheCurrentRowAndColumn) {
  ASSERT_NE(Make(4), nullptr);
  Variant focus{};
  EXPECT_EQ(acc_->get_accFocus(&focus), kvp::S_FALSE);  // the focus is elsewhere
  EXPECT_EQ(focus.vt, kvp::VT_EMPTY);
  kvp::usr::set_focus(window_);
  RPDataTable* t = r_->dataTable;
  t->currentRow = 2;  // row 3
  for (std::int16_t i = 0; i < t->tabObjectCount; ++i)
    if (t->tabOrder[i] && std::u16string(t->tabOrder[i]->definition->name) == u"emp_id") t->currentColumn = i;
  ASSERT_EQ(acc_->get_accFocus(&focus), kvp::S_OK);
  ASSERT_EQ(focus.vt, kvp::VT_I4);
  kvp::IAccessible* emp = Child(u"emp_id", 2);
  ASSERT_NE(emp, nullptr);
  EXPECT_EQ(focus.lVal, static_cast<RPChildAccessible*>(emp)->id);
  Variant own{};
  EXPECT_EQ(emp->get_accFocus(&own), kvp::S_OK);
  EXPECT_EQ(own.vt, kvp::VT_I4);

  // Navigation among the columns with a tab order (a, b, emp_id; the
  // radio column has none): the nearest one in the direction.
  auto to = [&](std::int32_t direction, kvp::IAccessible* from) -> std::u16string {
    Variant end{};
    const std::int32_t id = from ? static_cast<RPChildAccessible*>(from)->id : 1;
    if (acc_->accNavigate(direction, kvp::child_id(id), &end) != kvp::S_OK || end.vt != kvp::VT_DISPATCH)
      return u"<none>";
    auto* c = static_cast<RPChildAccessible*>(static_cast<kvp::IAccessible*>(end.pdispVal));
    std::u16string out = std::u16string(c->object->name) + u" " + Num(c->row);
    end.pdispVal->Release();
    return out;
  };
  kvp::IAccessible* a2 = Child(u"a", 2);
  kvp::IAccessible* b2 = Child(u"b", 2);
  EXPECT_EQ(to(kvp::NAVDIR_NEXT, a2), u"b 2");
  EXPECT_EQ(to(kvp::NAVDIR_NEXT, emp), u"<none>");
  EXPECT_EQ(to(kvp::NAVDIR_PREVIOUS, b2), u"a 2");
  EXPECT_EQ(to(kvp::NAVDIR_FIRSTCHILD, nullptr), u"a 0");
  EXPECT_EQ(to(kvp::NAVDIR_LASTCHILD, nullptr), u"emp_id 3");
  Variant end{};
  EXPECT_EQ(acc_->accNavigate(kvp::NAVDIR_NEXT, kvp::child_id(0), &end), kvp::S_FALSE);
  ReleaseChildren();
}

TEST_F(Accessible, NamesAndShortcutsFromMnemonics) {
  struct Case {
    const char16_t* text;
    const char16_t* name;
    const char16_t* shortcut;
  } cases[] = {
      {u"&Orders", u"Orders", u"Alt+O"},
      {u"Or&ders", u"Orders", u"Alt+d"},
      {u"Orders", u"Orders", u""},
      {u"&&Orders", u"&&Orders", u""},
      {u"&Orders &Lines", u"&Orders &Lines", u""},
      {u"Orders&", u"Orders&", u""},
  };
  for (const Case& c : cases) {
    const RPAccMnemonic m = rpAccMnemonic(c.text);
    EXPECT_EQ(m.name, c.name);
    EXPECT_EQ(m.shortcut, c.shortcut);
  }
  // The control's shortcut from its record's text; its name from the
  // script object's title (through the window layer).
  ASSERT_NE(Make(0), nullptr);
  CTLDATA record{};
  char16_t text[] = u"&Orders";
  record.text = text;
  record.object = reinterpret_cast<OB_OBJECT*>(&record);
  kvp::usr::set_prop(window_, u"CTLDATA", &record);
  kvp::BSTR s = nullptr;
  ASSERT_EQ(acc_->get_accKeyboardShortcut(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"Alt+O");
  // Without the virtual machine in the process (no session either) the
  // object cannot be read: the name fails visibly.
  EXPECT_EQ(acc_->get_accName(kvp::child_id(0), &s), kvp::E_FAIL);
  RPAccControlTexts kept = rpAccControlTexts();
  rpAccControlTexts().text = [](CTLDATA*, std::int32_t field, std::u16string* out) -> std::int32_t {
    *out = field == 16 ? u"&Orders" : u"";
    return 1;
  };
  EXPECT_EQ(Name(acc_), u"Orders");
  rpAccControlTexts() = kept;
  kvp::usr::remove_prop(window_, u"CTLDATA");
  // The header text keeps its mnemonic out of its value.
  kvp::IAccessible* title = Child(u"title_t", 0);
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(title->get_accValue(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"Orders");
  ReleaseChildren();
}

TEST_F(Accessible, ColumnStatesAndActionsByEditStyle) {
  ASSERT_NE(Make(3), nullptr);
  tblSetItemString(r_, 1, 2, u"Y");  // row 2 checked
  tblSetItemString(r_, 1, 4, u"3");  // row 2's third radio entry
  kvp::IAccessible* unchecked = Child(u"b", 0);
  kvp::IAccessible* checked = Child(u"b", 1);
  ASSERT_NE(checked, nullptr);
  ASSERT_NE(unchecked, nullptr);
  EXPECT_EQ(State(checked) & kvp::STATE_SYSTEM_CHECKED, kvp::STATE_SYSTEM_CHECKED);
  EXPECT_EQ(State(unchecked) & kvp::STATE_SYSTEM_CHECKED, 0);
  kvp::BSTR s = nullptr;
  ASSERT_EQ(checked->get_accDefaultAction(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"Uncheck");
  ASSERT_EQ(unchecked->get_accDefaultAction(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"Check");
  EXPECT_EQ(Name(checked), u"Active");
  Variant role{};
  ASSERT_EQ(checked->get_accRole(kvp::child_id(0), &role), kvp::S_OK);
  EXPECT_EQ(role.lVal, kvp::ROLE_SYSTEM_CHECKBUTTON);

  // The password column is protected and read-only.
  kvp::IAccessible* emp = Child(u"emp_id", 0);
  ASSERT_NE(emp, nullptr);
  EXPECT_EQ(State(emp) & (kvp::STATE_SYSTEM_PROTECTED | kvp::STATE_SYSTEM_READONLY),
            kvp::STATE_SYSTEM_PROTECTED | kvp::STATE_SYSTEM_READONLY);

  // Radio entries: one child each, the row's value checked, laid out in a
  // grid of 3 rows by 2 columns.
  kvp::IAccessible* third = Child(u"flag", 1, 2);
  kvp::IAccessible* first = Child(u"flag", 1, 0);
  ASSERT_NE(third, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Name(third), u"Three");
  EXPECT_EQ(State(third) & kvp::STATE_SYSTEM_CHECKED, kvp::STATE_SYSTEM_CHECKED);
  EXPECT_EQ(State(first) & kvp::STATE_SYSTEM_CHECKED, 0);
  std::int32_t l1 = 0, t1 = 0, w1 = 0, h1 = 0, l3 = 0, t3 = 0, w3 = 0, h3 = 0;
  ASSERT_EQ(first->accLocation(&l1, &t1, &w1, &h1, kvp::child_id(0)), kvp::S_OK);
  ASSERT_EQ(third->accLocation(&l3, &t3, &w3, &h3, kvp::child_id(0)), kvp::S_OK);
  EXPECT_EQ(t3, t1 + 2 * h1);  // entry 3 (from 0: 2) is the third row of the first grid column
  EXPECT_EQ(l3, l1);
  ReleaseChildren();
}

// The in-out pointer owns one reference, as the window record that keeps it
// does: the object of an earlier instance in it is let go, and each pointer
// that is handed the object holds a reference of its own.
TEST_F(Accessible, ThePointerHandedInAndOutHoldsOneReference) {
  // What an object's count is, read without changing it.
  auto count = [](kvp::IAccessible* a) {
    a->AddRef();
    return a->Release();
  };
  ASSERT_NE(Make(1), nullptr);
  kvp::IAccessible* earlier = acc_;
  acc_ = nullptr;
  earlier->AddRef();  // a client's reference beside the pointer's
  EXPECT_EQ(count(earlier), 2u);

  // Asked for another report's window while the pointer holds the first one's object.
  r_ = Open(kReport, 1);
  kvp::IAccessible* held = earlier;
  ASSERT_EQ(KV_CreateRowpaneAccessible(window_, &held), kvp::S_OK);
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held, earlier);
  EXPECT_EQ(count(earlier), 1u) << "the pointer's reference to the earlier object was released";
  EXPECT_EQ(count(held), 1u) << "the new object's one reference is the pointer's";

  // Asked again with the same pointer: nothing changes hands.
  kvp::IAccessible* same = held;
  ASSERT_EQ(KV_CreateRowpaneAccessible(window_, &same), kvp::S_OK);
  EXPECT_EQ(same, held);
  EXPECT_EQ(count(held), 1u);

  // A second pointer gets the object with a reference of its own, so that
  // the first one's release leaves it alive for the second.
  kvp::IAccessible* second = nullptr;
  ASSERT_EQ(KV_CreateRowpaneAccessible(window_, &second), kvp::S_OK);
  EXPECT_EQ(second, held);
  EXPECT_EQ(count(held), 2u);
  held->Release();
  std::int32_t children = 0;
  EXPECT_EQ(second->get_accChildCount(&children), kvp::S_OK);
  EXPECT_GT(children, 0);
  second->Release();
  earlier->Release();
}

TEST_F(Accessible, ListButtonAndComputedChildren) {
  const std::u16string report = Def(
      u"table(column=(type=char(10) name=a dbname=\"t.a\" values=\"Red~tR/Green~tG/\") "
      u"column=(type=char(10) name=b dbname=\"t.b\") retrieve=\"select a, b from t\")\n"
      u"column(band=detail id=1 x=\"0\" y=\"2\" height=\"20\" width=\"60\" tabsequence=10 name=a "
      u"ddlb.limit=0 accessibledescription=\"the colour\")\n"
      u"button(band=detail x=\"70\" y=\"2\" height=\"20\" width=\"40\" text=\"&Go\" action=\"0\" name=go)\n"
      u"compute(band=detail expression=\"a + '!'\" x=\"120\" y=\"2\" height=\"20\" width=\"40\" name=shout)\n");
  r_ = Open(report, 1, kvp::WS_VSCROLL, 260, 200);
  tblSetItemString(r_, 0, 1, u"G");
  ASSERT_EQ(KV_CreateRowpaneAccessible(window_, &acc_), kvp::S_OK);
  kvp::IAccessible* list = Child(u"a", 0);
  kvp::IAccessible* go = Child(u"go", 0);
  kvp::IAccessible* shout = Child(u"shout", 0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(go, nullptr);
  ASSERT_NE(shout, nullptr);
  kvp::BSTR s = nullptr;
  Variant role{};

  // The drop-down list: its entries are its children.
  std::int32_t entries = 0;
  ASSERT_EQ(list->get_accChildCount(&entries), kvp::S_OK);
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(Name(list, 2), u"Green");
  ASSERT_EQ(list->get_accRole(kvp::child_id(1), &role), kvp::S_OK);
  EXPECT_EQ(role.lVal, kvp::ROLE_SYSTEM_LISTITEM);
  ASSERT_EQ(list->get_accRole(kvp::child_id(0), &role), kvp::S_OK);
  EXPECT_EQ(role.lVal, kvp::ROLE_SYSTEM_COMBOBOX);
  ASSERT_EQ(list->get_accDefaultAction(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"Open");
  ASSERT_EQ(list->get_accDefaultAction(kvp::child_id(2), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"Select");
  EXPECT_EQ(list->get_accName(kvp::child_id(3), &s), kvp::E_INVALIDARG);
  ASSERT_EQ(list->get_accDescription(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"the colour");
  // With the column's editor made, its list window tells the entries'
  // states; an entry is chosen while the list shows.
  EXPECT_EQ(list->accDoDefaultAction(kvp::child_id(2)), kvp::S_FALSE);  // no list shown
  auto* editors = dynamic_cast<RPEditStyleService*>(r_->report->Service(RPServiceSlot::EditStyle2));
  ASSERT_NE(editors, nullptr);
  editors->CreateColumnEditor(r_->dataTable->tabOrder[0], 1);
  const std::int16_t slot = static_cast<RPColumnDef*>(r_->dataTable->tabOrder[0]->definition)->editorSlot;
  ASSERT_GE(slot, 0);
  kvp::HWND shown = editors->entries[static_cast<std::size_t>(slot)].dropDown;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(State(list, 1), kvp::STATE_SYSTEM_INVISIBLE);  // hidden and not the current entry
  kvp::usr::show_window(shown, kvp::SW_SHOWNA);
  EXPECT_EQ(list->accDoDefaultAction(kvp::child_id(2)), kvp::S_OK);
  EXPECT_EQ(State(list, 2), kvp::STATE_SYSTEM_SELECTED);
  EXPECT_EQ(State(list, 1), 0);
  ASSERT_EQ(list->get_accDefaultAction(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"Close");

  // The button: its text without the mnemonic, its shortcut and action.
  EXPECT_EQ(Name(go), u"Go");
  ASSERT_EQ(go->get_accKeyboardShortcut(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"Alt+G");
  ASSERT_EQ(go->get_accDefaultAction(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"Press");
  ASSERT_EQ(go->get_accRole(kvp::child_id(0), &role), kvp::S_OK);
  EXPECT_EQ(role.lVal, kvp::ROLE_SYSTEM_PUSHBUTTON);
  EXPECT_EQ(go->accDoDefaultAction(kvp::child_id(0)), kvp::S_OK);
  EXPECT_EQ(go->get_accName(kvp::child_id(1), &s), kvp::E_INVALIDARG);

  // The computed field's value is its expression for the row.
  ASSERT_EQ(shout->get_accValue(kvp::child_id(0), &s), kvp::S_OK);
  EXPECT_EQ(take(s), u"G!");
  ASSERT_EQ(shout->get_accRole(kvp::child_id(0), &role), kvp::S_OK);
  EXPECT_EQ(role.lVal, kvp::ROLE_SYSTEM_STATICTEXT);
  ReleaseChildren();
}

TEST_F(Accessible, RadioCellsFillTheGridColumnByColumn) {
  const kvp::gdi::Rect column{0, 0, 100, 60};
  struct Case {
    std::int32_t entries, across, i;
    kvp::gdi::Rect cell;
  } cases[] = {
      {5, 2, 0, {0, 0, 50, 20}},   {5, 2, 2, {0, 40, 50, 60}},   {5, 2, 3, {50, 0, 100, 20}},
      {5, 2, 4, {50, 20, 100, 40}}, {3, 0, 1, {0, 20, 100, 40}},  // no columns across: one column
      {4, 4, 3, {75, 0, 100, 60}},
  };
  for (const Case& c : cases) {
    const kvp::gdi::Rect got = rpAccRadioCell(column, c.entries, c.across, c.i);
    EXPECT_EQ(got.left, c.cell.left) << c.entries << "/" << c.across << " " << c.i;
    EXPECT_EQ(got.top, c.cell.top);
    EXPECT_EQ(got.right, c.cell.right);
    EXPECT_EQ(got.bottom, c.cell.bottom);
  }
}

TEST_F(Accessible, RowsScrolledOutOfViewAreInvisibleAndOffscreen) {
  ASSERT_NE(Make(40, 150), nullptr);
  kvp::IAccessible* shown = Child(u"a", 0);
  kvp::IAccessible* hidden = Child(u"a", 35);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(State(shown) & (kvp::STATE_SYSTEM_INVISIBLE | kvp::STATE_SYSTEM_OFFSCREEN), 0);
  EXPECT_EQ(State(hidden) & (kvp::STATE_SYSTEM_INVISIBLE | kvp::STATE_SYSTEM_OFFSCREEN),
            kvp::STATE_SYSTEM_INVISIBLE | kvp::STATE_SYSTEM_OFFSCREEN);
  // A point on the first row's column finds its child.
  std::int32_t l = 0, t = 0, w = 0, h = 0;
  ASSERT_EQ(shown->accLocation(&l, &t, &w, &h, kvp::child_id(0)), kvp::S_OK);
  Variant hit{};
  ASSERT_EQ(acc_->accHitTest(l + 1, t + 1, &hit), kvp::S_OK);
  ASSERT_EQ(hit.vt, kvp::VT_DISPATCH);
  EXPECT_EQ(static_cast<kvp::IAccessible*>(hit.pdispVal), shown);
  hit.pdispVal->Release();
  ReleaseChildren();
}

TEST_F(Accessible, ScrollingToARowTellsOfTheScrollAndTheNewFocus) {
  ASSERT_NE(Make(40, 150), nullptr);
  r_->dataTable->currentColumn = 0;  // a, the first in the tab order
  kvp::usr::clear_win_event_log();
  ASSERT_GE(r_->report->ScrollToRow(30), 0);
  ASSERT_EQ(r_->dataTable->currentRow, 29);
  const auto events = kvp::usr::win_event_log();
  const kvp::usr::WinEvent scrolled{0x8015, window_, kvp::OBJID_CLIENT, 0};
  EXPECT_NE(std::find(events.begin(), events.end(), scrolled), events.end());
  ASSERT_FALSE(events.empty());
  const kvp::usr::WinEvent& focus = events.back();
  EXPECT_EQ(focus.event, kvp::EVENT_OBJECT_FOCUS);
  std::int32_t id = -1;
  ASSERT_EQ(static_cast<IKV_RP_Accessible*>(acc_)->GetFocusChildId(&id), kvp::S_OK);
  EXPECT_EQ(focus.childId, id);
  RPChildAccessible* child = nullptr;
  static_cast<IKV_RP_Accessible*>(acc_)->GetFocusChild(&child);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->row, 29);
}

// A click on the current check box tells of its new state through the
// report's own accessible object: the child of the current item.
TEST_F(Accessible, AClickedCheckBoxTellsOfTheFocusChildsState) {
  ASSERT_NE(Make(2), nullptr);
  r_->dataTable->currentRow = 0;
  r_->dataTable->currentColumn = 1;  // b, the check box
  std::int32_t id = -1;
  ASSERT_EQ(static_cast<IKV_RP_Accessible*>(acc_)->GetFocusChildId(&id), kvp::S_OK);
  ASSERT_NE(id, -1);
  IRPPaintService* paint = rpPaintService(r_->report);
  ASSERT_NE(paint, nullptr);
  kvp::usr::clear_win_event_log();
  EXPECT_EQ(paint->CheckBoxClick(-1, -1), 0);
  const auto events = kvp::usr::win_event_log();
  const kvp::usr::WinEvent changed{kvp::EVENT_OBJECT_STATECHANGE, window_, kvp::OBJID_CLIENT, id};
  EXPECT_NE(std::find(events.begin(), events.end(), changed), events.end());
}

TEST_F(Accessible, AnObjectHeldPastItsControlAnswersFail) {
  ASSERT_NE(Make(2), nullptr);
  kvp::IAccessible* child = Child(u"a", 1);
  ASSERT_NE(child, nullptr);
  kvp::usr::destroy_window(window_);  // the instance ends with its window
  std::int32_t count = 0;
  EXPECT_EQ(acc_->get_accChildCount(&count), kvp::E_FAIL);
  kvp::BSTR s = nullptr;
  EXPECT_EQ(acc_->get_accName(kvp::child_id(1), &s), kvp::E_FAIL);
  EXPECT_EQ(child->get_accName(kvp::child_id(0), &s), kvp::E_FAIL);
  Variant state{};
  EXPECT_EQ(child->get_accState(kvp::child_id(0), &state), kvp::E_FAIL);
  kvp::IDispatch* parent = nullptr;
  EXPECT_EQ(child->get_accParent(&parent), kvp::E_FAIL);
  ReleaseChildren();
}

}  // namespace
