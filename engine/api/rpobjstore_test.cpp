#include "engine/api/rpobjstore.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/rprowdata.h"
#include "engine/api/window_fixture.h"
#include "engine/data/recorddataexpr.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/control/rppagelayout.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rprequest.h"
#include "engine/instance/rpserviceif.h"

namespace {

using V = RPScriptValue;

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

V Str(const std::u16string& s) {
  V v;
  v.kind = V::String;
  v.text = s;
  return v;
}
V Bool(bool b) {
  V v;
  v.kind = V::Boolean;
  v.integer = b;
  return v;
}
V Num(V::Kind kind, std::int64_t n) {
  V v;
  v.kind = kind;
  v.integer = n;
  v.number = static_cast<double>(n);
  return v;
}
V Arr(std::vector<V> items) {
  V v;
  v.kind = V::Array;
  v.items = std::move(items);
  return v;
}

// The script objects the recording host makes: an rpobject with its record.
struct FakeObject {
  RPObjectStorage* record;
};

// The virtual machine as the property exports see it: the call's arguments
// from a queue, the receiver set by the test, results, raised errors and
// "error" events recorded.
class RecordingHost : public RPScriptHost {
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
  RPObjectStorage* Record(void* object) override { return object ? static_cast<FakeObject*>(object)->record : nullptr; }
  void SetResult(ob_this*, RPScriptValue&& value) override {
    result = std::move(value);
    ++results;
  }
  void* NewScriptObject(ob_this*, RPObjectStorage* record) override {
    objects.push_back(std::make_unique<FakeObject>(FakeObject{record}));
    return objects.back().get();
  }
  std::int32_t ReleaseIfUnreferenced(ob_this*, void*) override { return ++releases, 1; }
  bool BuildError(ob_this*, std::int32_t id, const std::u16string& text, RPScriptError* out) override {
    out->messageId = id;
    out->number = id;
    out->text = text;
    return true;
  }
  bool HasErrorEvent(ob_this*, void* owner) override { return eventAction >= 0 && owner == control; }
  bool FireErrorEvent(ob_this*, void*, const RPScriptError& error, std::int32_t* action,
                      RPScriptValue* returnValue) override {
    events.push_back(error.number);
    *action = eventAction;
    *returnValue = eventValue;
    return true;
  }
  void RaiseError(ob_this*, const RPScriptError& error) override {
    raised.push_back(error.number);
    raisedText = error.text;
  }
  ~RecordingHost() override {
    for (auto& o : objects) rpFreeObjectStorage(o->record);
  }

  std::deque<RPScriptValue> args;
  void* receiver = nullptr;
  void* control = reinterpret_cast<void*>(0xC0);
  RPScriptValue result;
  int results = 0;
  int releases = 0;
  std::int32_t eventAction = -1;  // no "error" event
  RPScriptValue eventValue;
  std::vector<std::int32_t> events;
  std::vector<std::int32_t> raised;
  std::u16string raisedText;
  std::vector<std::unique_ptr<FakeObject>> objects;
};

const std::u16string kReport =
    Def(u"table(column=(type=char(20) name=note dbname=\"note\") column=(type=number name=qty dbname=\"qty\") "
        u"column=(type=long name=code dbname=\"code\") column=(type=blob name=pic dbname=\"pic\") "
        u"retrieve=\"select note, qty, code from t\")\n"
        u"column(band=detail id=1 x=\"10\" y=\"4\" height=\"60\" width=\"200\" name=note)\n"
        u"column(band=detail id=3 x=\"220\" y=\"4\" height=\"60\" width=\"80\" name=code)\n"
        u"text(band=header x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"Hi\" name=t)\n");

class PropertyPaths : public ReportWindowTest {
 protected:
  void SetUp() override {
    ReportWindowTest::SetUp();
    previous_ = rpSetScriptHost(&host);
  }
  void TearDown() override {
    rpSetScriptHost(previous_);
    ReportWindowTest::TearDown();
  }
  // A report window with rows numbered 1 to n (note "rN", qty N, code 10N).
  void Open(std::int32_t rows, const std::u16string& extra = u"") {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r_ = rpCompile((kReport + extra).c_str(), error, nullptr, 0);
    ASSERT_NE(r_, nullptr) << Narrow(error);
    made_.push_back(r_);
    window_ = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 300, 200, Parent(), 1, nullptr, r_);
    ASSERT_NE(window_, nullptr);
    for (std::int32_t i = 1; i <= rows; ++i) {
      const std::int32_t row = tblInsertRow(r_, 0, RP_BUFFER_PRIMARY, 0);
      ASSERT_EQ(row, i);
      const std::string note = "r" + std::to_string(i);
      EXPECT_EQ(tblSetItemString(r_, row - 1, 1, std::u16string(note.begin(), note.end()).c_str()), 0);
      const double qty = i;
      const std::int32_t code = 100 + i;
      EXPECT_EQ(tblSetItemValue(r_, 0, 2, row, 2, &qty), 0);
      EXPECT_EQ(tblSetItemValue(r_, 0, 12, row, 3, &code), 0);
    }
    RPObjectStorage* record = rpCreateObjectStorage(window_, host.control, host.session);
    ASSERT_NE(record, nullptr);
    root = host.NewScriptObject(host.session, record);
  }

  // One step: the call's answer; the result is in host.result.
  std::int32_t Get(void* receiver, const std::u16string& name, bool last) {
    host.receiver = receiver;
    host.args = {Str(name), Bool(last)};
    return rpGetProperty(nullptr, 2);
  }
  std::int32_t GetItem(void* receiver, const std::u16string& name, std::vector<std::int64_t> subs, bool last) {
    host.receiver = receiver;
    std::vector<V> items;
    for (std::int64_t s : subs) items.push_back(Num(V::ULong, s));
    host.args = {Str(name), Num(V::UInteger, static_cast<std::int64_t>(subs.size())), Arr(items), Bool(last)};
    return rpGetPropertyItem(nullptr, 4);
  }
  std::int32_t Set(void* receiver, const std::u16string& name, const V& value) {
    host.receiver = receiver;
    host.args = {Str(name), value};
    return rpSetProperty(nullptr, 2);
  }
  std::int32_t SetItem(void* receiver, const std::u16string& name, std::vector<std::int64_t> subs, const V& value) {
    host.receiver = receiver;
    std::vector<V> items;
    for (std::int64_t s : subs) items.push_back(Num(V::ULong, s));
    host.args = {Str(name), Num(V::UInteger, static_cast<std::int64_t>(subs.size())), Arr(items), value};
    return rpSetPropertyItem(nullptr, 4);
  }
  // The rpobject of the last result.
  void* Step() {
    EXPECT_EQ(host.result.kind, V::Object);
    return host.result.kind == V::Object ? host.result.object : nullptr;
  }
  const RPObjectStorage& RecordOf(void* object) { return *static_cast<FakeObject*>(object)->record; }
  std::vector<std::string> Notes(const V& column) {
    std::vector<std::string> notes;
    for (const V& v : column.items) notes.push_back(Narrow(v.text));
    return notes;
  }

  RecordingDataExprEngine data;
  RecordingHost host;
  RPInstance* r_ = nullptr;
  void* window_ = nullptr;
  void* root = nullptr;
  RPScriptHost* previous_ = nullptr;
};

TEST(Qualifiers, WordsAreTakenInAnyCaseWhenTheRecordAllowsThem) {
  struct Case {
    std::uint16_t flags;
    const char16_t* word;
    bool accepted;
    std::uint16_t after;
  } cases[] = {
      {0, u"DATA", true, RP_OS_DATA},
      {RP_OS_DATA, u"Primary", true, RP_OS_DATA | RP_OS_PRIMARY},
      {RP_OS_DATA, u"Selected", true, RP_OS_DATA | RP_OS_SELECTED},
      {RP_OS_DATA | RP_OS_FILTER, u"primary", false, RP_OS_DATA | RP_OS_FILTER},
      {RP_OS_DATA | RP_OS_FILTER, u"selected", false, RP_OS_DATA | RP_OS_FILTER},
      {RP_OS_COLUMN, u"data", false, RP_OS_COLUMN},
      {RP_OS_COMPUTE, u"delete", false, RP_OS_COMPUTE},
      {RP_OS_COMPUTE, u"original", true, RP_OS_COMPUTE | RP_OS_ORIGINAL},
      {RP_OS_COLUMN | RP_OS_ORIGINAL, u"current", false, RP_OS_COLUMN | RP_OS_ORIGINAL},
      {RP_OS_DATA, u"width", false, RP_OS_DATA},
  };
  for (const Case& c : cases) {
    RPObjectStorage record;
    record.flags = c.flags;
    EXPECT_EQ(rpObjRefParseQualifier(&record, c.word), c.accepted) << Narrow(c.word);
    EXPECT_EQ(record.flags, c.after) << Narrow(c.word);
  }
}

// Without the virtual machine's host nothing is read or made: the calls fail.
TEST(PropertyHost, WithoutTheVirtualMachineEveryStepFails) {
  EXPECT_EQ(rpGetProperty(nullptr, 2), 0);
  EXPECT_EQ(rpGetPropertyItem(nullptr, 4), 0);
  EXPECT_EQ(rpSetProperty(nullptr, 2), 0);
  EXPECT_EQ(rpSetPropertyItem(nullptr, 4), 0);
  EXPECT_EQ(rpInvokeMethod(nullptr, 1), 0);
  EXPECT_EQ(rpCreateObjectStorage(nullptr, reinterpret_cast<void*>(1), nullptr), nullptr);
}

TEST_F(PropertyPaths, ColumnsByNameAndNumberCarryTheColumnAndReachTheirAttributes) {
  Open(3);
  ASSERT_EQ(Get(root, u"#3", false), 1);
  void* byNumber = Step();
  EXPECT_EQ(Narrow(RecordOf(byNumber).name), "#3");
  EXPECT_TRUE(RecordOf(byNumber).flags & RP_OS_COLUMN);
  EXPECT_EQ(RecordOf(byNumber).column, 3);
  ASSERT_EQ(Get(byNumber, u"width", true), 1);
  EXPECT_EQ(host.result.kind, V::String);
  EXPECT_EQ(Narrow(host.result.text), "80");

  ASSERT_EQ(Get(root, u"note", false), 1);
  void* note = Step();
  EXPECT_TRUE(RecordOf(note).flags & RP_OS_COLUMN);
  ASSERT_EQ(Get(note, u"x", true), 1);
  EXPECT_EQ(Narrow(host.result.text), "10");
  // An unknown object fails with "name not found", an unknown attribute
  // with the general message; each receiver was released once read.
  EXPECT_EQ(Get(root, u"nosuch", false), 0);
  EXPECT_EQ(Get(note, u"nosuchattr", true), 0);
  EXPECT_EQ(host.raised, (std::vector<std::int32_t>{RP_MSG_PROP_NOT_FOUND, RP_MSG_PROP_ERROR}));
  EXPECT_EQ(Narrow(host.raisedText), "nosuchattr");
  EXPECT_EQ(host.releases, 6);
}

TEST_F(PropertyPaths, ItemsAndColumnsReadAsScriptValues) {
  Open(20);
  ASSERT_EQ(GetItem(root, u"code", {4}, true), 1);
  EXPECT_EQ(host.result.kind, V::Long);
  EXPECT_EQ(host.result.integer, 104);

  // Rows 5 to 50 of a 20-row column give 16 elements; (8, 3) rows 3 to 8.
  ASSERT_EQ(Get(root, u"note", false), 1);
  void* note = Step();
  ASSERT_EQ(GetItem(note, u"primary", {5, 50}, true), 1);
  ASSERT_EQ(host.result.kind, V::Array);
  EXPECT_EQ(host.result.items.size(), 16u);
  EXPECT_EQ(Narrow(host.result.items.front().text), "r5");
  ASSERT_EQ(GetItem(note, u"primary", {8, 3}, true), 1);
  EXPECT_EQ(Notes(host.result), (std::vector<std::string>{"r3", "r4", "r5", "r6", "r7", "r8"}));
  // A first row beyond the rows: invalid row range.
  EXPECT_EQ(GetItem(note, u"primary", {21, 25}, true), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_ROWS);

  // The whole column through a qualifier at the last step.
  ASSERT_EQ(Get(note, u"primary", true), 1);
  EXPECT_EQ(host.result.items.size(), 20u);
  // A null item gives a null of its kind.
  ASSERT_EQ(tblSetItemNull(r_, 0, 2, 2, 2), 0);
  ASSERT_EQ(GetItem(root, u"data", {2, 2}, true), 1);
  EXPECT_EQ(host.result.kind, V::Double);
  EXPECT_TRUE(host.result.null);
}

// The last-step flag and the subscripts are read from the integer kinds
// only: a decimal, a date or an object given there counts as 0, whatever
// it holds.
TEST_F(PropertyPaths, FlagsAndSubscriptsOfOtherKindsCountAsZero) {
  Open(3);
  V decimal, date, object;
  decimal.kind = V::Decimal;
  decimal.decimal.mag[0] = 1;
  date.kind = V::Date;
  date.time.year = 100;
  date.time.day = 1;
  object.kind = V::Object;
  object.object = root;
  for (const V& flag : {decimal, date, object}) {
    SCOPED_TRACE(flag.kind);
    host.receiver = root;
    host.args = {Str(u"data"), flag};
    ASSERT_EQ(rpGetProperty(nullptr, 2), 1);
    EXPECT_EQ(host.result.kind, V::Object);  // a step, not the rows' values
    // Every subscript 0: no such row.
    host.receiver = root;
    host.args = {Str(u"note"), Num(V::UInteger, 1), Arr({flag}), Bool(true)};
    EXPECT_EQ(rpGetPropertyItem(nullptr, 4), 0);
    ASSERT_FALSE(host.raised.empty());
    EXPECT_EQ(host.raised.back(), RP_MSG_PROP_ROWS);
  }
}

TEST_F(PropertyPaths, DataBySubscripts) {
  Open(4);
  // Three subscripts are refused, four read a rectangle (here rows 2 to 3
  // over columns 1 and 2, given in reverse).
  EXPECT_EQ(GetItem(root, u"data", {1, 1, 1}, true), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_SUBSCRIPTS);
  ASSERT_EQ(GetItem(root, u"data", {3, 2, 2, 1}, true), 1);
  ASSERT_EQ(host.result.items.size(), 2u);
  ASSERT_EQ(host.result.items[0].items.size(), 2u);
  EXPECT_EQ(Narrow(host.result.items[0].items[0].text), "r2");
  EXPECT_EQ(host.result.items[1].items[1].number, 3.0);
  // A rectangle over the blob column fails with the blob code.
  EXPECT_EQ(GetItem(root, u"data", {1, 1, 2, 4}, true), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_ERROR);
  // So does a whole row, which spans the blob column; a column beyond the
  // columns is an invalid column range.
  EXPECT_EQ(GetItem(root, u"data", {2}, true), 0);
  EXPECT_EQ(GetItem(root, u"data", {2, 5}, true), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_COLUMNS);
  // The blob item alone gives no value.
  host.results = 0;
  ASSERT_EQ(GetItem(root, u"data", {2, 4}, true), 1);
  EXPECT_EQ(host.results, 0);
}

TEST_F(PropertyPaths, RowsOfTheDataAreAssignedAndAppended) {
  Open(10);
  // Row 12 of a 10-row buffer appends rows 11 and 12.
  ASSERT_EQ(Get(root, u"note", false), 1);
  void* note = Step();
  ASSERT_EQ(SetItem(note, u"primary", {12}, Str(u"twelve")), 1);
  ASSERT_EQ(r_->dataTable->BufferRowCount(RP_BUFFER_PRIMARY), 12);
  ASSERT_EQ(GetItem(note, u"primary", {12}, true), 1);
  EXPECT_EQ(Narrow(host.result.text), "twelve");
  // A value the column cannot take is a type mismatch.
  EXPECT_EQ(SetItem(note, u"primary", {1}, Num(V::Long, 5)), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_TYPE);
  // A row of data from an array of simple values; numbers convert.
  ASSERT_EQ(Get(root, u"data", false), 1);
  void* data = Step();
  const V row = Arr({Str(u"one"), Num(V::Integer, 7), Num(V::Long, 70), V::Null(V::Any)});
  ASSERT_EQ(SetItem(data, u"primary", {1}, row), 1);
  double qty = 0;
  EXPECT_EQ(tblGetItemDouble(r_, 0, 1, 2, &qty, 0), 0);
  EXPECT_EQ(qty, 7.0);
  // An element count that does not match the columns.
  EXPECT_EQ(SetItem(data, u"primary", {1}, Arr({Str(u"x")})), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_COLUMNS);

  // An array of 3 rows assigned to the whole data leaves 3 rows.
  auto line = [](const char16_t* n, int q) { return Arr({Str(n), Num(V::Double, q), Num(V::Long, q), V::Null(V::Any)}); };
  ASSERT_EQ(Set(root, u"data", Arr({line(u"a", 1), line(u"b", 2), line(u"c", 3)})), 1);
  EXPECT_EQ(r_->dataTable->BufferRowCount(RP_BUFFER_PRIMARY), 3);
  ASSERT_EQ(Get(note, u"primary", true), 1);
  EXPECT_EQ(Notes(host.result), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PropertyPaths, AttributesAreWrittenThroughModify) {
  Open(1);
  ASSERT_EQ(Get(root, u"t", false), 1);
  void* text = Step();
  ASSERT_EQ(Set(text, u"text", Str(u"hello")), 1);
  ASSERT_EQ(Get(text, u"text", true), 1);
  EXPECT_EQ(Narrow(host.result.text), "hello");
  // A failing Modify shows its error text after the name through
  // rpSetProperty, only the name through rpSetPropertyItem.
  EXPECT_EQ(Set(text, u"nosuch", Num(V::Integer, 1)), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_ERROR);
  EXPECT_EQ(host.raisedText.rfind(u"nosuch\n(", 0), 0u) << Narrow(host.raisedText);
  EXPECT_EQ(host.raisedText.back(), u'\n');
  EXPECT_EQ(SetItem(text, u"nosuch", {1}, Num(V::Integer, 1)), 0);
  EXPECT_EQ(Narrow(host.raisedText), "nosuch");
  // A value without a text is a type mismatch; a wrong argument count fails.
  EXPECT_EQ(Set(text, u"text", Arr({})), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_TYPE);
  host.receiver = text;
  host.args = {Str(u"text")};
  EXPECT_EQ(rpSetProperty(nullptr, 1), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_ERROR);
}

// The nested-report run time as the paths reach it: a row's first
// acquisition finds no instance (the parent's layout makes one).
class RecordingNestedRuntime : public RPNestedRuntime {
 public:
  RPInstance* Acquire(RPRowpane*, RPReportDef* definition, std::int32_t row, bool retrieve, bool* kept) override {
    acquired.push_back(row);
    EXPECT_TRUE(retrieve);
    seen = definition;
    if (kept) *kept = false;
    return acquired.size() == 1 ? nullptr : child;
  }
  void Release(RPRowpane*, RPReportDef*, std::int32_t row, RPInstance* nested) override {
    released.push_back(row);
    EXPECT_EQ(nested, child);
  }
  RPInstance* child = nullptr;
  RPReportDef* seen = nullptr;
  std::vector<std::int32_t> acquired, released;
};

TEST_F(PropertyPaths, ANestedReportOfAMasterRowIsDescendedIntoAndLetGoAfterAText) {
  Open(3, u"report(band=detail dataobject=\"child\" x=\"1\" y=\"2\" height=\"30\" width=\"40\" name=kids)\n");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* child = rpCompile(kReport.c_str(), error, nullptr, 0);
  ASSERT_NE(child, nullptr);
  made_.push_back(child);
  ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 100, 50, Parent(), 2, nullptr, child), nullptr);
  RecordingNestedRuntime runtime;
  runtime.child = child;
  RPNestedRuntime* previous = rpSetNestedRuntime(&runtime);

  ASSERT_EQ(GetItem(root, u"kids", {2}, false), 1);
  void* row = Step();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(RecordOf(row).masterRow, 1);
  EXPECT_TRUE(RecordOf(row).flags & RP_OS_MASTER_ROW);
  ASSERT_EQ(Get(row, u"object", false), 1);
  void* inside = Step();
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(RecordOf(inside).instance, child);
  EXPECT_TRUE(RecordOf(inside).name.empty());
  EXPECT_EQ(runtime.acquired, (std::vector<std::int32_t>{1, 1})) << "acquired again after the layout";
  EXPECT_NE(runtime.seen, nullptr);
  EXPECT_TRUE(runtime.released.empty());

  // An attribute of the nested report read as a text lets the instance go.
  ASSERT_EQ(Get(inside, u"note", false), 1);
  ASSERT_EQ(Get(Step(), u"x", true), 1);
  EXPECT_EQ(host.result.kind, V::String);
  EXPECT_EQ(Narrow(host.result.text), "10");
  EXPECT_EQ(runtime.released, (std::vector<std::int32_t>{1}));

  // Subscript 0 names no master row; without an instance the descent fails.
  EXPECT_EQ(GetItem(root, u"kids", {0}, false), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_SUBSCRIPTS);
  runtime.child = nullptr;
  ASSERT_EQ(GetItem(root, u"kids", {1}, false), 1);
  EXPECT_EQ(Get(Step(), u"object", false), 0);
  EXPECT_EQ(host.raised.back(), RP_MSG_PROP_ERROR);
  rpSetNestedRuntime(previous);
}

// The edit styles of a report as far as the paths ask them: the child of
// a drop-down report column.
class DropDownStyles : public IRPEditStyleService {
 public:
  RPCodeTable* BuildCodeTable(std::int32_t) override { return nullptr; }
  RPCodeTable* SetCodeTablePair(RPCodeTable*, std::int32_t, const char16_t*, std::int32_t) override { return nullptr; }
  char16_t* DisplayToData(char16_t*, std::int32_t) override { return nullptr; }
  std::int32_t FormatColumnValue(char16_t*, std::int32_t, std::int32_t) override { return -1; }
  std::int32_t FindDropDownRow(const char16_t*, RPGob*, std::int32_t) override { return -1; }
  char16_t* GetDropDownDataText(RPGob*, std::int32_t, std::int32_t*) override { return nullptr; }
  char16_t* DropDownDisplayToData(RPGob*, char16_t*) override { return nullptr; }
  std::int32_t GetDropDownDisplayText(char16_t*, std::int32_t, RPGob*, std::int32_t) override { return -1; }
  std::int32_t SearchDropDownAsTyped(void*, const char16_t*) override { return -1; }
  std::int32_t FindDropDownPrefix(void*, char16_t*) override { return -1; }
  std::int32_t IsDropDownNamed(const char16_t*) override { return 0; }
  void RetrieveDropDownReports(RPGob*) override {}
  RPInstance* DropDownChild(RPGob* column) override {
    asked.push_back(column);
    return child;
  }
  RPInstance* child = nullptr;
  std::vector<RPGob*> asked;
};

TEST_F(PropertyPaths, ADropDownReportColumnIsDescendedIntoWhileItHasItsChild) {
  Open(1);
  RPGob* note = r_->report->FindObjectByName(u"note");
  ASSERT_TRUE(note && note->definition);
  static_cast<RPColumnDef*>(note->definition)->editStyle = RP_EDIT_DDRP;
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* child = rpCompile(kReport.c_str(), error, nullptr, 0);
  ASSERT_NE(child, nullptr);
  made_.push_back(child);
  ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 100, 50, Parent(), 2, nullptr, child), nullptr);
  auto* styles = new DropDownStyles;  // the report owns its services
  r_->report->services[static_cast<int>(RPServiceSlot::EditStyle1)] = styles;

  // Without its child the column's "object" is an attribute like any other.
  ASSERT_EQ(Get(root, u"note", false), 1);
  void* column = Step();
  ASSERT_EQ(Get(column, u"object", false), 1);
  EXPECT_EQ(RecordOf(Step()).name, u"note.object");
  ASSERT_EQ(styles->asked.size(), 1u);
  EXPECT_EQ(styles->asked[0], note);

  styles->child = child;
  ASSERT_EQ(Get(root, u"note", false), 1);
  ASSERT_EQ(Get(Step(), u"object", false), 1);
  void* inside = Step();
  EXPECT_EQ(RecordOf(inside).instance, child);
  EXPECT_TRUE(RecordOf(inside).name.empty());
  EXPECT_EQ(RecordOf(inside).object, nullptr);
  ASSERT_EQ(Get(inside, u"code", false), 1);
  ASSERT_EQ(Get(Step(), u"x", true), 1);
  EXPECT_EQ(Narrow(host.result.text), "220");
}

// What a write asks of the data services and the page layout.
struct WriteEffects : RPDataServices {
  void RepaintItem(RPInstance*, std::int32_t row, std::int32_t column) override {
    repainted.push_back({row, column});
  }
  void RowsToSharers(RPInstance*) override { ++sharers; }
  static std::int32_t Layout(RPRowpane* report, std::int32_t, std::int32_t) {
    ++layouts;
    report->instance->layoutFlags &= ~RP_LAYOUT_PENDING;
    return 0;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> repainted;
  int sharers = 0;
  static inline int layouts = 0;
};

TEST_F(PropertyPaths, AWriteShowsItsItemsAndLaysTheReportOutAsItsShapeAsks) {
  Open(3);
  WriteEffects effects;
  RPDataServices* previousServices = rpSetDataServices(&effects);
  RPLayoutRunner previousLayout = rpSetLayoutRunner(&WriteEffects::Layout);
  WriteEffects::layouts = 0;
  using Cells = std::vector<std::pair<std::int32_t, std::int32_t>>;

  // One item of the data: its objects, the sharers, and the layout it left
  // pending run by the report-level write itself.
  ASSERT_EQ(SetItem(root, u"data", {2, 1}, Str(u"x")), 1);
  EXPECT_EQ(effects.repainted, (Cells{{1, 1}}));
  EXPECT_EQ(effects.sharers, 1);
  EXPECT_EQ(WriteEffects::layouts, 1);
  EXPECT_FALSE(r_->layoutFlags & RP_LAYOUT_PENDING);

  // A column's rows 1 to 2: laid out at once.
  effects.repainted.clear();
  ASSERT_EQ(Get(root, u"qty", false), 1);
  ASSERT_EQ(SetItem(Step(), u"primary", {1, 2}, Arr({Num(V::Double, 7), Num(V::Double, 8)})), 1);
  EXPECT_EQ(effects.repainted, (Cells{{0, 2}, {1, 2}}));
  EXPECT_EQ(WriteEffects::layouts, 2);

  // One item of a column leaves its layout pending.
  ASSERT_EQ(Get(root, u"qty", false), 1);
  ASSERT_EQ(SetItem(Step(), u"primary", {3}, Num(V::Double, 9)), 1);
  EXPECT_EQ(WriteEffects::layouts, 2);
  EXPECT_TRUE(r_->layoutFlags & RP_LAYOUT_PENDING);
  r_->layoutFlags &= ~RP_LAYOUT_PENDING;

  // With drawing off nothing is evaluated and the layout waits.
  effects.repainted.clear();
  r_->stateFlags |= RP_STATE_DRAWING_OFF;
  ASSERT_EQ(Get(root, u"qty", false), 1);
  ASSERT_EQ(SetItem(Step(), u"primary", {1, 3}, Arr({Num(V::Double, 1), Num(V::Double, 2), Num(V::Double, 3)})), 1);
  EXPECT_TRUE(effects.repainted.empty());
  EXPECT_EQ(WriteEffects::layouts, 2);
  EXPECT_TRUE(r_->layoutFlags & RP_LAYOUT_PENDING);
  r_->stateFlags &= ~RP_STATE_DRAWING_OFF;

  rpSetLayoutRunner(previousLayout);
  rpSetDataServices(previousServices);
}

// An in-place editor open on the current cell.
struct OpenEditor : IRPEditorService {
  void MoveToCell(std::int32_t, std::int32_t, std::int32_t) override {}
  void SetText() override { ++texts; }
  void PutText(const char16_t*) override {}
  void* EditWindow() const override { return reinterpret_cast<void*>(0xED17); }
  int texts = 0;
};

TEST_F(PropertyPaths, AnEditorOnAWrittenItemTakesItsNewText) {
  Open(3);
  RPGob* note = r_->report->FindObjectByName(u"note");
  ASSERT_TRUE(note && note->definition);
  static_cast<RPColumnDef*>(note->definition)->editStyle = RP_EDIT_EDIT;
  auto* editor = new OpenEditor;  // the report owns its services
  r_->report->services[static_cast<int>(RPServiceSlot::EditStyle2)] = editor;
  // The current cell: row 2, the note column's place in the tab order.
  RPDataTable* t = r_->dataTable;
  t->currentRow = 1;
  for (std::int32_t i = 0; i < t->tabObjectCount; ++i)
    if (t->tabOrder[i] == note) t->currentColumn = i;
  ASSERT_EQ(r_->report->GetCurrentObjectHandle(), reinterpret_cast<void*>(0xED17));
  const int before = editor->texts;

  ASSERT_EQ(SetItem(root, u"data", {3, 1}, Str(u"elsewhere")), 1);  // another row
  EXPECT_EQ(editor->texts, before);
  ASSERT_EQ(SetItem(root, u"data", {2, 2}, Num(V::Double, 5)), 1);  // another column
  EXPECT_EQ(editor->texts, before);
  ASSERT_EQ(SetItem(root, u"data", {2, 1}, Str(u"here")), 1);
  EXPECT_EQ(editor->texts, before + 1);
}

TEST_F(PropertyPaths, TheErrorEventSettlesOrPassesAFailure) {
  Open(1);
  struct Case {
    std::int32_t action;
    std::int32_t answer;
    V::Kind result;  // the result set by the call
    bool raised;
  } cases[] = {
      {RP_EXCEPTION_IGNORE, 1, V::Any, false},
      {RP_EXCEPTION_SUBSTITUTE, 1, V::String, false},
      {RP_EXCEPTION_FAIL, 0, V::None, true},
  };
  for (const Case& c : cases) {
    host.eventAction = c.action;
    host.eventValue = Str(u"instead");
    host.result = V{};
    host.raised.clear();
    host.events.clear();
    EXPECT_EQ(Get(root, u"nosuch", true), c.answer);
    EXPECT_EQ(host.events, (std::vector<std::int32_t>{RP_MSG_PROP_NOT_FOUND}));
    EXPECT_EQ(host.result.kind, c.result);
    if (c.result == V::Any) {
      EXPECT_TRUE(host.result.null);
    }
    if (c.result == V::String) {
      EXPECT_EQ(Narrow(host.result.text), "instead");
    }
    EXPECT_EQ(!host.raised.empty(), c.raised);
  }
  // A write expects no value: substituting one does not settle it.
  host.eventAction = RP_EXCEPTION_SUBSTITUTE;
  host.raised.clear();
  EXPECT_EQ(Set(root, u"nosuch", Num(V::Integer, 1)), 0);
  EXPECT_EQ(host.raised.size(), 1u);
  // A receiver that does not resolve is raised at once, without the event.
  host.events.clear();
  EXPECT_EQ(Get(nullptr, u"note", true), 0);
  EXPECT_TRUE(host.events.empty());
}

}  // namespace
