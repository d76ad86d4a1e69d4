// Nested reports, crosstab definitions, table blobs and ink pictures
// compiled, written, described and modified over the real expression
// engine, with recording stand-ins for the nested-report run time and the
// control sites.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

// Code units of 128 and above become '?', so a lone non-ASCII character in an answer would look
// the same as the "?" the tests compare with.
std::string Text(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Widens byte by byte without decoding, so statements and paths passed through here have to stay
// ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The fixed opening declares three columns: a (long), b (char) and pic (blob). Blob and ink
// statements below therefore use id=3, and id=2 serves as the column that is not a blob. The
// rowpane comes before the statements under test, so its settings are already known when those are
// read.
struct Report : objtest::CompiledReport {
  explicit Report(const std::string& statements, const std::string& rowpane = "units=1")
      : CompiledReport(Wide("release 12;\nrowpane(" + rowpane +
                            ")\ntable(column=(type=long name=a dbname=\"t.a\") column=(type=char(10) name=b "
                            "dbname=\"t.b\") column=(type=blob name=pic dbname=\"t.pic\"))\n" + statements),
                       true) {}
  RPGob* Find(const char16_t* name) const { return r->report->FindObjectByName(name); }
  // "!" stands for a missing object or a refused path, while "?" is an answer the object itself
  // gave. The two must not be confused in expectations.
  std::string Describe(const char16_t* name, const std::string& path) const {
    objtest::Req q(r);
    RPGob* g = Find(name);
    return g && g->Describe(&q.req, Wide(path).c_str()) == 0 ? Text(q.Answer()) : "!";
  }
  // The request text is "=" followed by the value as given, so a string value must bring its own
  // quotes. An object that is not found also gives 1, the same as a refusal, so a case expecting 1
  // depends on the name being right.
  std::int16_t Modify(const char16_t* name, const std::string& path, const std::string& value) const {
    objtest::Req q(r, u"=" + Wide(value));
    RPGob* g = Find(name);
    return g ? g->Modify(&q.req, Wide(path).c_str()) : 1;
  }
  std::string Written(const char16_t* name) const {
    objtest::Req q(r);
    RPGob* g = Find(name);
    if (g) g->WriteSyntax(&q.req);
    return Text(q.Answer());
  }
  // The cast is unchecked: the caller must ask for the definition type that matches the named
  // object's kind.
  template <typename T>
  T* Def(const char16_t* name) const {
    RPGob* g = Find(name);
    return g ? static_cast<T*>(g->definition) : nullptr;
  }
};

// The written statement compiles again into the same statement.
void ExpectRoundTrip(const Report& first, const char16_t* name, const std::string& rowpane = "units=1") {
  // The rowpane has to be the one the first report had, because some attributes depend on it:
  // trail_footer=no reads back as "no" with processing=5 but as "yes" without it.
  const std::string written = first.Written(name);
  Report again(written, rowpane);
  // An ASSERT in a helper returns from the helper alone; the calling test goes on to its next
  // case.
  ASSERT_TRUE(again) << written << " " << Text(again.error);
  // Equal texts show that writing is stable, not that the first writing kept everything.
  // Attributes that may be dropped are checked separately in the tests.
  EXPECT_EQ(again.Written(name), written);
}

// The counts are passed by hand, so a table that gains or loses a keyword needs its number changed
// here as well.
TEST(Keywords, TablesAreInSearchOrder) {
  EXPECT_TRUE(rpKeywordTableIsSorted(rpReportGobKeywords, 27));
  EXPECT_TRUE(rpKeywordTableIsSorted(rpCrosstabGobKeywords, 9));
  EXPECT_TRUE(rpKeywordTableIsSorted(rpTableBlobKeywords, 27));
  EXPECT_TRUE(rpKeywordTableIsSorted(rpInkPicKeywords, 48));
}

// ---------------------------------------------------------------- nested reports

constexpr const char* kNested = "report(band=detail dataobject=\"child\" x=\"1\" y=\"2\" height=\"30\" width=\"40\" ";

// An empty list and an absent one come out alike: both describe as "?" and neither is written.
// Spacing between groups is not kept either, so (("a + 1"), ("2")) reads back as (("a +
// 1"),("2")).
TEST(NestedReports, ArgumentsAndTrailFooterAsReadAndWritten) {
  struct Case {
    std::string attrs;
    std::string rowpane;
    std::string arguments;    // Describe of nest_arguments
    std::string trailFooter;  // Describe of trail_footer
  } cases[] = {
      {"nest_arguments=((\"a\"),(\"b\"))", "units=1", "((\"a\"),(\"b\"))", "yes"},
      {"nest_arguments=((\"a + 1\"), (\"2\"))", "units=1", "((\"a + 1\"),(\"2\"))", "yes"},
      {"nest_arguments=()", "units=1", "?", "yes"},
      {"", "units=1", "?", "yes"},
      {"trail_footer=no", "units=1", "?", "yes"},
      {"trail_footer=no", "units=1 processing=5", "?", "no"},
  };
  for (const Case& c : cases) {
    // kNested leaves its parenthesis open; the case's attributes, the name and the closing
    // parenthesis complete the statement.
    Report s(kNested + c.attrs + " name=n)", c.rowpane);
    ASSERT_TRUE(s) << c.attrs << " " << Text(s.error);
    EXPECT_EQ(s.Describe(u"n", "nest_arguments"), c.arguments) << c.attrs;
    EXPECT_EQ(s.Describe(u"n", "trail_footer"), c.trailFooter) << c.attrs;
    const std::string written = s.Written(u"n");
    // The attribute must appear in the written text exactly when Describe has a list to show.
    EXPECT_EQ(written.find("nest_arguments") != std::string::npos, c.arguments != "?") << written;
    ExpectRoundTrip(s, u"n", c.rowpane);
  }
  // A list whose closing parenthesis is missing fails the statement.
  EXPECT_FALSE(Report(std::string(kNested) + "nest_arguments=((\"a\"))"));
  // Here just the inner group is closed, so the list and the statement both remain open.
  EXPECT_FALSE(Report(std::string(kNested) + "nest_arguments=((\"a\")"));
  Report s(std::string(kNested) + "name=n)");
  ASSERT_TRUE(s);
  EXPECT_EQ(s.Modify(u"n", "nest_arguments", "((\"b\"),(\"a\"))"), 0);
  EXPECT_EQ(s.Describe(u"n", "nest_arguments"), "((\"b\"),(\"a\"))");
  // A malformed list is refused as a whole: the result is 1 and the list set by the previous
  // Modify stays in place, as the next check shows.
  EXPECT_EQ(s.Modify(u"n", "nest_arguments", "((\"b\""), 1);
  EXPECT_EQ(s.Describe(u"n", "nest_arguments"), "((\"b\"),(\"a\"))");
  EXPECT_EQ(s.Describe(u"n", "type"), "report");
  EXPECT_EQ(s.Describe(u"n", "criteria"), "?");
  // The type can be described but not changed.
  EXPECT_EQ(s.Modify(u"n", "type", "\"x\""), 1);
}

// Records what the definition asks of the nested-report run time.
struct FakeRuntime : RPNestedRuntime {
  // Kept in call order. Some tests compare the whole vector, so an added, lost or reordered call
  // fails them.
  std::vector<std::string> calls;
  // Map nodes do not move, so the pointers RowEntry hands out stay valid while a test adds further
  // rows.
  std::map<std::int32_t, RPNestedEntry> entries;  // by row
  // "child2" is the one name that exists; any other, such as "missing", is reported as absent.
  bool ChildExists(RPInstance*, const char16_t* name) override {
    calls.push_back("exists " + Text(name));
    return std::u16string(name) == u"child2";
  }
  // The query is logged before the lookup, so rows without an entry show up in the calls too.
  RPNestedEntry* RowEntry(RPRowpane*, std::int16_t index, std::int32_t row, RPBandDef*, RPReportDef*) override {
    calls.push_back("entry " + std::to_string(index) + " " + std::to_string(row));
    auto it = entries.find(row);
    return it == entries.end() ? nullptr : &it->second;
  }
  bool ChildHasRows(RPNestedEntry*) override { return true; }
  void ResetChildRetrieve(RPNestedEntry* e) override { calls.push_back("reset " + std::to_string(e->row)); }
  // Logs the row but leaves the entry in the map.
  void RemoveEntry(RPRowpane*, RPBandDef*, std::int32_t row, RPNestedEntry*) override {
    calls.push_back("remove " + std::to_string(row));
  }
  void DestroyChildWindow(RPNestedEntry* e) override { calls.push_back("window " + std::to_string(e->row)); }
  void FreeRuntimeBlock(RPRowpane*) override { calls.push_back("free block"); }
  void Refresh(RPRowpane*) override { calls.push_back("refresh"); }
};

// Member order matters: fake is built first, then its address is installed while previous is
// initialised. The destructor body puts the old run time back before fake is destroyed, so no
// pointer to a dead object remains installed.
struct RuntimeScope {
  FakeRuntime fake;
  RPNestedRuntime* previous = rpSetNestedRuntime(&fake);
  ~RuntimeScope() { rpSetNestedRuntime(previous); }
};

TEST(NestedReports, SequenceNumbersAndTheNestedBitFollowTheObjects) {
  Report s(std::string(kNested) + "name=n1)\n" + kNested + "name=n2)\n" +
           "report(band=header dataobject=\"c\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=h1)");
  ASSERT_TRUE(s) << Text(s.error);
  // Numbering is separate for each band: the two detail reports get 1 and 2, and the header's
  // starts again at 1.
  EXPECT_EQ(s.Def<RPReportDef>(u"n1")->sequence, 1);
  EXPECT_EQ(s.Def<RPReportDef>(u"n2")->sequence, 2);
  EXPECT_EQ(s.Def<RPReportDef>(u"h1")->sequence, 1);
  EXPECT_NE(s.r->optionFlags & RP_OPTION_NESTED, 0u);

  // Declared after the report, so it goes first at the end of the test, and the report is torn
  // down with the previous run time installed again.
  RuntimeScope rt;
  // Destroy runs while the object is still in its band; then it is unlinked and deleted. The name
  // hashes are rebuilt last so that a later Find cannot reach the deleted object.
  auto destroy = [&](const char16_t* name) {
    objtest::Req q(s.r);
    RPGob* g = s.Find(name);
    ASSERT_NE(g, nullptr);
    g->Destroy(&q.req);
    // The object is removed from the detail and the first header without asking which one holds
    // it, so RemoveGob has to accept an object that is not in the band.
    RPBand* band = s.r->report->detail;
    if (band) band->RemoveGob(g);
    if (s.r->report->firstHeader) s.r->report->firstHeader->RemoveGob(g);
    delete g;
    s.r->report->RebuildNameHashes();
  };
  destroy(u"n1");
  // Removing n1 closes the gap: n2 moves from 2 to 1.
  EXPECT_EQ(s.Def<RPReportDef>(u"n2")->sequence, 1);
  EXPECT_NE(s.r->optionFlags & RP_OPTION_NESTED, 0u);
  destroy(u"n2");
  EXPECT_NE(s.r->optionFlags & RP_OPTION_NESTED, 0u);  // the header's is left
  // Earlier calls are dropped so that a "free block" found below must come from destroying the
  // last nested report.
  rt.fake.calls.clear();
  destroy(u"h1");
  EXPECT_EQ(s.r->optionFlags & RP_OPTION_NESTED, 0u);
  EXPECT_NE(std::find(rt.fake.calls.begin(), rt.fake.calls.end(), "free block"), rt.fake.calls.end());
}

TEST(NestedReports, DataobjectModifyProvesTheChildFirst) {
  Report s(std::string(kNested) + "name=n)");
  ASSERT_TRUE(s);
  // The shipped run time has no loader: no child can be proved to exist.
  EXPECT_EQ(s.Modify(u"n", "dataobject", "\"child2\""), 1);
  RuntimeScope rt;
  EXPECT_EQ(s.Modify(u"n", "dataobject", "\"missing\""), 1);
  // The refused name was not stored; the old one is still there.
  EXPECT_EQ(s.Describe(u"n", "dataobject"), "child");
  EXPECT_EQ(s.Modify(u"n", "dataobject", "\"child2\""), 0);
  EXPECT_EQ(s.Describe(u"n", "dataobject"), "child2");
  // Two calls and no more: the first attempt came before the fake was installed, and a successful
  // change asks for nothing beyond the proof.
  EXPECT_EQ(rt.fake.calls, (std::vector<std::string>{"exists missing", "exists child2"}));
  // Criteria: leading line ends do not count, an empty text removes it.
  EXPECT_EQ(s.Modify(u"n", "criteria", "\"\r\nid > 5\""), 0);
  EXPECT_EQ(s.Describe(u"n", "criteria"), "id > 5");
  EXPECT_EQ(s.Modify(u"n", "criteria", "\"\""), 0);
  EXPECT_EQ(s.Describe(u"n", "criteria"), "?");
}

TEST(NestedReports, ResetKeepsTheRunTimesRowAndMarksItToBeMadeAgain) {
  for (RPNestedReset mode : {RPNestedReset::Reset, RPNestedReset::Discard}) {
    // Six values make three rows because data() supplies two per row here, for the long and char
    // columns; the blob takes none.
    Report s(std::string(kNested) + "name=n)\ndata(1, \"x\", 2, \"y\", 3, \"z\")");
    ASSERT_TRUE(s) << Text(s.error);
    ASSERT_EQ(s.r->dataTable->BufferRowCount(0), 3);
    RuntimeScope rt;
    auto* d = s.Def<RPReportDef>(u"n");
    // Row 1 is the one the run time is on, so the reset must treat it differently from row 0. Row
    // 2 gets no entry and shows that a null entry is passed over.
    d->runtimeRow = 1;
    for (std::int32_t row : {0, 1}) {
      RPNestedEntry e{};
      // The child and window are non-null markers, not real objects. The reset may pass them on or
      // clear them but must not read through them.
      e.child = reinterpret_cast<RPInstance*>(0x10);
      e.window = reinterpret_cast<void*>(0x20);
      e.owner = d;
      e.row = row;
      e.runtimeRow = 7;
      rt.fake.entries[row] = e;
    }
    rpResetNestedInstances(s.r->report, d, mode);
    if (mode == RPNestedReset::Reset) {
      // Row 0 is reset during the walk. The run time's own row 1 is merely looked up then; its
      // window is destroyed after the walk has reached row 2, and no "reset 1" is expected.
      EXPECT_EQ(rt.fake.calls, (std::vector<std::string>{"entry 0 0", "reset 0", "entry 0 1", "entry 0 2",
                                                         "window 1"}));
      const RPNestedEntry& other = rt.fake.entries[0];
      EXPECT_EQ(other.child, nullptr);
      EXPECT_EQ(other.row, 0);
      EXPECT_EQ(other.owner, d);
      const RPNestedEntry& kept = rt.fake.entries[1];
      EXPECT_EQ(kept.child, nullptr);
      // The 7 set above survives, which shows that the entry was marked for remaking and not
      // wiped.
      EXPECT_EQ(kept.runtimeRow, 7);
      EXPECT_EQ(kept.state, RP_NESTED_REMAKE);
    } else {
      // Discard makes the same walk but also removes the entries: row 0 right after its reset, row
      // 1 after its window is gone.
      EXPECT_EQ(rt.fake.calls, (std::vector<std::string>{"entry 0 0", "reset 0", "remove 0", "entry 0 1",
                                                         "entry 0 2", "window 1", "remove 1"}));
    }
  }
}

// ---------------------------------------------------------------- crosstab

TEST(Crosstabs, WriterDescribeAndTheDynamicSetting) {
  const std::string statement =
      "crosstab(band=foreground columns=\"a\" rows=\"b\" values=\"sum(a for crosstab)\" sourcenames=\"a, b\" "
      "crosstabonly=yes)";
  Report s(statement, "units=1 processing=4 crosstab.dynamic=yes");
  ASSERT_TRUE(s) << Text(s.error);
  // The statement has no name, so the definition is reached through the foreground band, not by
  // Find.
  RPObjectDef* first = s.r->foreground ? s.r->foreground->firstObject : nullptr;
  ASSERT_NE(first, nullptr);
  // Guards the unchecked cast on the next line.
  ASSERT_EQ(first->kind, RP_GOB_CROSSTAB);
  auto* d = static_cast<RPCrosstabDef*>(first);
  EXPECT_EQ(d->dynamic, 1);
  EXPECT_EQ(d->crosstabOnly, 1);
  RPGob* g = s.r->report->foreground->first;
  ASSERT_NE(g, nullptr);
  objtest::Req q(s.r);
  g->WriteSyntax(&q.req);
  const std::string written = Text(q.Answer());
  EXPECT_NE(written.find(" band=foreground "), std::string::npos) << written;
  EXPECT_NE(written.find("sourcenames = \"a, b\" crosstabonly=yes"), std::string::npos) << written;
  // The statement accepts the first three of these, yet Describe refuses them along with the other
  // two.
  for (const char* path : {"crosstabonly", "sourcenames", "band", "attributes", "name"}) {
    objtest::Req d2(s.r);
    EXPECT_EQ(g->Describe(&d2.req, Wide(path).c_str()), 1) << path;
  }
  objtest::Req d3(s.r);
  EXPECT_EQ(g->Describe(&d3.req, u"columns"), 0);
  EXPECT_EQ(Text(d3.Answer()), "a");
  objtest::Req m(s.r, u"=\"b\"");
  // Columns can be read but not modified, even with a well-formed value.
  EXPECT_EQ(g->Modify(&m.req, u"columns"), 1);

  // Whatever band holds the definition, the writer names the foreground.
  Report header("crosstab(band=header columns=\"a\")");
  ASSERT_TRUE(header) << Text(header.error);
  ASSERT_TRUE(header.r->report->firstHeader && header.r->report->firstHeader->first);
  objtest::Req hw(header.r);
  header.r->report->firstHeader->first->WriteSyntax(&hw.req);
  // Compared whole, including the two spaces before band and the line end. Attributes that were
  // not given, such as rows and values, are left out, while crosstabonly is written with its
  // default.
  EXPECT_EQ(Text(hw.Answer()), "crosstab(columns=\"a\" crosstabonly=no  band=foreground )\r\n");

  // The dynamic setting is taken as it stands when the statement is read.
  const std::string after = "release 12;\ntable(column=(type=long name=a dbname=\"t.a\"))\ncrosstab()\n"
                            "rowpane(units=1 processing=4 crosstab.dynamic=yes)\n";
  // Report would put a rowpane ahead of the crosstab, so the late order is compiled directly from
  // its own source.
  objtest::CompiledReport late(Wide(after), true);
  ASSERT_TRUE(late) << Text(late.error);
  ASSERT_NE(late.r->foreground, nullptr);
  EXPECT_EQ(static_cast<RPCrosstabDef*>(late.r->foreground->firstObject)->dynamic, 0);
  // An empty statement is an empty definition.
  Report empty("crosstab()");
  ASSERT_TRUE(empty) << Text(empty.error);
}

// ---------------------------------------------------------------- table blob

constexpr const char* kBlobBox = "band=detail x=\"1\" y=\"2\" height=\"30\" width=\"40\" table=\"t\" keyclause=\"id = 1\" ";

TEST(TableBlobs, StatementNeedsItsColumnAndAWayToMakeTheObject) {
  struct Case {
    std::string attrs;
    bool compiles;
  } cases[] = {
      {"id=3 clientname=\"n\" oleclass=\"Word.Document\"", true},
      {"id=3 clientname=\"n\" template=\"a.doc\"", true},
      {"id=3 clientname=\"n\"", false},                           // neither oleclass nor template
      {"id=4 clientname=\"n\" oleclass=\"x\"", false},            // the column count, one past the last column
      {"id=2 clientname=\"n\" oleclass=\"x\"", false},            // not a blob column
      {"id=0 clientname=\"n\" oleclass=\"x\"", false},
      {"id=3 oleclass=\"x\"", false},                             // no client name
      {"id=3 clientname=\"n\" oleclass=\"x\" type=\"t\"", false},
  };
  // Table and key clause come from kBlobBox in every case, so the outcome rests on the case's own
  // attributes.
  for (const Case& c : cases) {
    Report s("tableblob(" + std::string(kBlobBox) + c.attrs + " name=t)");
    EXPECT_EQ(static_cast<bool>(s), c.compiles) << c.attrs << " " << Text(s.error);
  }
}

TEST(TableBlobs, ClientNamePlaceholderAndDrawMode) {
  Report s("tableblob(" + std::string(kBlobBox) + "id=3 clientname=\"a + 1\" oleclass=\"x\" drawmode=18 name=t)");
  ASSERT_TRUE(s) << Text(s.error);
  // An expression given as the client name is not shown. Describe answers "?" and the writer puts
  // an empty string, which must still compile, although leaving clientname out does not.
  EXPECT_EQ(s.Describe(u"t", "clientname"), "?");
  // Bits from 16 upwards are dropped: 18 is 16 + 2 and gives 2; the 33 set further down is 32 + 1
  // and gives 1.
  EXPECT_EQ(s.Describe(u"t", "drawmode"), "2");
  const std::string written = s.Written(u"t");
  EXPECT_NE(written.find("clientname=\"\" "), std::string::npos) << written;
  ExpectRoundTrip(s, u"t");
  Report again(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.Describe(u"t", "drawmode"), "2");  // kept through the syntax
  // Columns are indexed directly by id, so pic with id=3 is columns[3], and the column points back
  // at the object's definition.
  EXPECT_EQ(s.r->dataTable->columns[3].object, s.Find(u"t")->definition);

  EXPECT_EQ(s.Modify(u"t", "drawmode", "33"), 0);
  EXPECT_EQ(s.Describe(u"t", "drawmode"), "1");
  EXPECT_EQ(s.Modify(u"t", "table", "\"other\""), 0);
  EXPECT_EQ(s.Describe(u"t", "table"), "other");
  // The table name may change after compiling, but the column may not.
  EXPECT_EQ(s.Modify(u"t", "id", "2"), 1);
  EXPECT_EQ(s.Describe(u"t", "type"), "tableblob");
}

// ---------------------------------------------------------------- ink picture

// Records the settings that reach the live control.
struct FakeSites : RPControlSites {
  // The control belongs to column 3, matching id=3 in kInk. Its size starts at 9 so that a later 0
  // or -1 is seen as a change.
  RPInkControl control{3, reinterpret_cast<void*>(0x40), 9};
  std::vector<std::string> calls;
  std::int32_t InkControlCount(RPInstance*) override { return 1; }
  RPInkControl* InkControl(RPInstance*, std::int32_t i) override { return i == 0 ? &control : nullptr; }
  void InkActivate(RPInstance*, RPInkControl*) override { calls.push_back("activate"); }
  std::int32_t UpdateInkPic(void*, std::int32_t setting, const void* value) override {
    // The value arrives as an untyped pointer whose width depends on the setting. These numbers
    // are read as 16 bits and the rest as 32, so the list must agree with what the caller passes,
    // or the wrong bytes are read.
    const bool narrow = setting == 24 || setting == 26 || setting == 28 || setting == 35 || setting == 42 ||
                        setting == 44;
    const std::int32_t v = narrow ? *static_cast<const std::int16_t*>(value) : *static_cast<const std::int32_t*>(value);
    calls.push_back(std::to_string(setting) + "=" + std::to_string(v));
    return 0;
  }
};

constexpr const char* kInk =
    "inkpic(band=detail id=3 x=\"1\" y=\"2\" height=\"30\" width=\"40\" table=\"t\" keyclause=\"k\" backimage=\"b.png\" ";

TEST(InkPictures, WrittenSettingsAndTheirDefaults) {
  Report s(std::string(kInk) + "template=\"x\" inkpic.eraserwidth=0 name=i)");
  ASSERT_TRUE(s) << Text(s.error);
  const std::string written = s.Written(u"i");
  // The yes flags were not in the statement; they are defaults that the writer spells out anyway.
  for (const char* flag : {"inkpic.dynamicrendering=yes ", "inkpic.highcontrastink=yes ", "inkpic.inkenabled=yes ",
                           "enabled=yes ", "inkpic.eraserwidth=0 "})
    EXPECT_NE(written.find(flag), std::string::npos) << flag << " in " << written;
  // Template is accepted when read but is neither written nor described.
  EXPECT_EQ(written.find("template"), std::string::npos);
  EXPECT_EQ(written.find("row_in_detail"), std::string::npos);
  Report again(written);
  ASSERT_TRUE(again) << Text(again.error);
  EXPECT_EQ(again.Describe(u"i", "inkpic.eraserwidth"), "0");
  Report plain(std::string(kInk) + "name=i)");
  ASSERT_TRUE(plain);
  // With no width given the default is 212 and the writer omits it. An explicit 0 differs from the
  // default and has to be written, or it would come back as 212.
  EXPECT_EQ(plain.Describe(u"i", "inkpic.eraserwidth"), "212");
  EXPECT_EQ(plain.Written(u"i").find("eraserwidth"), std::string::npos);

  for (const char* path : {"template", "accessiblename", "ink.fittocurve", "hidesnaked"})
    EXPECT_EQ(s.Describe(u"i", path), "!") << path;
  EXPECT_FALSE(Report(std::string(kInk) + "id=2)"));  // not a blob column
  // Unlike kInk, this statement has no backimage, and it does not compile.
  EXPECT_FALSE(Report("inkpic(band=detail id=3 x=\"1\" y=\"2\" height=\"3\" width=\"4\" table=\"t\" keyclause=\"k\")"));

  Report three(std::string(kInk) + "row_in_detail=3 name=i)", "units=1 rows_per_detail=3");
  ASSERT_TRUE(three) << Text(three.error);
  EXPECT_EQ(three.Describe(u"i", "row_in_detail"), "3");
  EXPECT_NE(three.Written(u"i").find("row_in_detail=3 "), std::string::npos);
  // The upper limit is rows_per_detail: with 3 rows, 3 is accepted and 4 is refused.
  EXPECT_FALSE(Report(std::string(kInk) + "row_in_detail=4)", "units=1 rows_per_detail=3"));
}

TEST(InkPictures, SettingModifiesReachTheLiveControl) {
  Report s(std::string(kInk) + "name=i)");
  ASSERT_TRUE(s) << Text(s.error);
  FakeSites sites;
  // The old sites are restored by hand further down, so checks in between use EXPECT. An ASSERT
  // would return early and leave a pointer to the dead local installed.
  RPControlSites* previous = rpSetControlSites(&sites);
  struct Case {
    std::string path, value;
    std::int16_t result;
    std::string describe;
    std::vector<std::string> calls;
  } cases[] = {
      {"inkpic.editmode", "2", 0, "2", {"26=2"}},
      {"inkpic.eraserwidth", "7", 0, "7", {"29=7"}},
      {"ink.transparency", "70000", 0, "4464", {"44=4464"}},
      {"enabled", "no", 0, "no", {"activate", "27=0"}},
      {"enabled", "yes", 0, "yes", {"27=1"}},
      {"enabled", "perhaps", 1, "no", {"activate", "27=0"}},
      {"inkpic.marginx", "wide", 1, "0", {}},
      {"ink.fittocurve", "1", 1, "!", {}},
      {"inkpic.backcolor", "255", 0, "255", {"23=255", "-"}},
  };
  // The cases share one report, so settings carry over from case to case. Transparency is kept in
  // 16 bits: 70000 - 65536 = 4464. Switching enabled off activates the control first; switching it
  // on does not. "perhaps" returns 1 but still stores no and sends 0, whereas "wide" for a margin
  // changes nothing and sends nothing.
  for (const Case& c : cases) {
    sites.calls.clear();
    EXPECT_EQ(s.Modify(u"i", c.path, c.value), c.result) << c.path;
    EXPECT_EQ(s.Describe(u"i", c.path), c.describe) << c.path;
    std::vector<std::string> expected = c.calls;
    // A trailing "-" in the table is a marker, not a call, and is taken off before comparing.
    if (!expected.empty() && expected.back() == "-") expected.pop_back();
    EXPECT_EQ(sites.calls, expected) << c.path;
  }
  EXPECT_EQ(sites.control.size, 0);  // backcolor clears the size word
  sites.calls.clear();
  EXPECT_EQ(s.Modify(u"i", "width", "\"50\""), 0);
  // A change of width sets the size to -1 and activates the control, without sending any setting
  // through UpdateInkPic.
  EXPECT_EQ(sites.control.size, -1);
  EXPECT_EQ(sites.calls, std::vector<std::string>{"activate"});
  // A control of another column is left alone.
  sites.control.column = 2;
  sites.calls.clear();
  // The column no longer matches the picture's, so the change succeeds but no call is made.
  EXPECT_EQ(s.Modify(u"i", "inkpic.editmode", "1"), 0);
  EXPECT_TRUE(sites.calls.empty());
  rpSetControlSites(previous);
  // Without an OLE container nothing reaches a control.
  EXPECT_EQ(s.Modify(u"i", "inkpic.editmode", "3"), 0);
  // The definition takes the new value whether or not a control is there to receive it.
  EXPECT_EQ(s.Describe(u"i", "inkpic.editmode"), "3");
}

}  // namespace
