// OLE objects of reports: the statement, Describe, Modify and the written
// syntax over the real expression engine; the control's life, the client
// site and the transfer of rows over a recording OLE layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/rpinfo_dump.h"
#include "engine/api/rpobjstore.h"
#include "engine/binary/rpbin.h"
#include "engine/definition/info/rpinforecords.h"
#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/styles/ole/rpolegob.h"
#include "engine/styles/ole/rpolelayer.h"

namespace {

std::string Text(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Widens byte by byte without decoding UTF-8, so it fits ASCII statements only. Text beyond ASCII
// has to come in as a u"" literal, as the Hostile reports take it.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Puts a fixed release line, pane and table in front of the statements, so tests can rely on a
// numeric column a and a text column b. Data rows come last, after the objects. The report
// converts to false when it did not compile, with the reason in error, and its arrow operator
// reaches the instance that r points to.
struct Report : objtest::CompiledReport {
  explicit Report(const std::string& statements, const std::string& data = "")
      : CompiledReport(Wide("release 12;\nrowpane(units=1)\n"
                            "table(column=(type=long name=a dbname=\"t.a\") column=(type=char(10) name=b "
                            "dbname=\"t.b\"))\n" + statements + data),
                       true) {}
  RPGob* Find(const char16_t* name) const { return r->report->FindObjectByName(name); }
  // The cast is not checked against the object's kind, so the name must be that of an OLE object.
  // An unknown name gives null. The report itself must have compiled, because Find goes through r
  // without a test.
  RPOleDef* Def(const char16_t* name = u"o") const {
    RPGob* g = Find(name);
    return g ? static_cast<RPOleDef*>(g->definition) : nullptr;
  }
  // "!" covers both an unknown object and a path that Describe turns down with a nonzero result,
  // which lets the tables below list refused paths beside answered ones.
  std::string Describe(const std::string& path, const char16_t* name = u"o") const {
    objtest::Req q(r);
    RPGob* g = Find(name);
    return g && g->Describe(&q.req, Wide(path).c_str()) == 0 ? Text(q.Answer()) : "!";
  }
  // The value travels as expression text behind "=", so a string needs its own quotes: the value
  // "7" in quotes is sent as ="7", while 7 alone is a number. A missing object gives 1, the same
  // result as a refused value.
  std::int16_t Modify(const std::string& path, const std::string& value, const char16_t* name = u"o") const {
    objtest::Req q(r, u"=" + Wide(value));
    RPGob* g = Find(name);
    return g ? g->Modify(&q.req, Wide(path).c_str()) : 1;
  }
  // An unknown object gives an empty string, since nothing is written into the request.
  std::string Written(const char16_t* name = u"o") const {
    objtest::Req q(r);
    RPGob* g = Find(name);
    if (g) g->WriteSyntax(&q.req);
    return Text(q.Answer());
  }
};

// The parenthesis stays open on purpose: each test appends its attributes and the closing ")". The
// position and size are the four attributes a statement cannot do without, and the rectangle in
// Painted::Paint is worked out from them.
constexpr const char* kBox = "ole(band=detail name=o x=\"1\" y=\"2\" height=\"30\" width=\"40\" ";

// The 30 is a literal and not taken from the table's own size, so it has to follow the table when
// keywords are added or removed.
TEST(OleObjects, TheKeywordTableIsInSearchOrder) { EXPECT_TRUE(rpKeywordTableIsSorted(rpOleGobKeywords, 30)); }

TEST(OleObjects, AStatementNeedsItsBoxAndTakesTheDefaults) {
  // Builds four statements, each short of one attribute. With "y" missing, the text carries x,
  // height and width, all "5", and must not compile. The keys are compared as std::string because
  // comparing the pointers would not compare the text.
  for (const char* missing : {"x", "y", "height", "width"}) {
    std::string attrs = "ole(band=detail name=o";
    for (const char* k : {"x", "y", "height", "width"})
      if (std::string(k) != missing) attrs += std::string(" ") + k + "=\"5\"";
    EXPECT_FALSE(Report(attrs + ")\n")) << missing;
  }
  // Three ways to be refused: a keyword that does not exist, a name that only Describe answers,
  // and a keyword without its value.
  EXPECT_FALSE(Report(std::string(kBox) + "frobnicate=1)\n"));
  EXPECT_FALSE(Report(std::string(kBox) + "attributes=1)\n"));
  EXPECT_FALSE(Report(std::string(kBox) + "range)\n"));
  Report s(std::string(kBox) + ")\n");
  ASSERT_TRUE(s) << Text(s.error);
  RPOleDef* d = s.Def();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, RP_GOB_OLE);
  EXPECT_EQ(d->activation, 1);
  EXPECT_EQ(d->displayType, 1);
  EXPECT_EQ(d->contentsAllowed, 2);
  EXPECT_EQ(d->linkUpdateOptions, 0);
  EXPECT_EQ(d->range, 0);
  EXPECT_EQ(d->binaryIndex, 0);
  // The flag tells a stored index from the default 0: without the keyword both are zero, while
  // binaryindex=3 sets the flag.
  EXPECT_EQ(d->oleFlags & RP_OLE_BINARY_INDEX, 0);
  EXPECT_EQ(d->self, d);
  EXPECT_EQ(d->owner, s.r);
  EXPECT_TRUE(s->oleFlags & RP_OLE_HAS_CONTROLS);
  // The temporary report lives until the end of the full expression, so the definition is still
  // there when its flags are read.
  EXPECT_EQ(Report(std::string(kBox) + "binaryindex=3)\n").Def()->oleFlags & RP_OLE_BINARY_INDEX,
            RP_OLE_BINARY_INDEX);
}

TEST(OleObjects, DescribeAnswersEachAttribute) {
  // In a statement "~" escapes the quote after it, so this client name is stored as Sales "x" with
  // plain quotes, which is what Describe must answer.
  Report s(std::string(kBox) +
           "target=\"a, b\" groupby=\"b\" range=-2 clientname=\"Sales ~\"x~\"\" sizetodisplay=1 hidesnaked=1 "
           "accessiblerole=4)\n");
  ASSERT_TRUE(s) << Text(s.error);
  // The rows mix attributes set in the statement with ones left to their defaults, such as
  // activation 1 and contentsallowed 2, and end with an unknown path that must be refused.
  struct Case {
    const char* path;
    const char* answer;
  } cases[] = {
      {"type", "ole"},        {"name", "o"},          {"visible", "1"},         {"x", "1"},
      {"height", "30"},       {"target", "a, b"},     {"groupby", "b"},         {"range", "-2"},
      {"activation", "1"},    {"displaytype", "1"},   {"contentsallowed", "2"}, {"linkupdateoptions", "0"},
      {"binaryindex", "0"},   {"clientname", "Sales \"x\""}, {"sizetodisplay", "1"}, {"hidesnaked", "1"},
      {"moveable", "0"},      {"accessiblerole", "4"}, {"band", "detail"},       {"frobnicate", "!"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Describe(c.path), c.answer) << c.path;
  const std::string attributes = s.Describe("attributes");
  // The attribute list is narrower than what Describe answers: activation and hidesnaked have
  // answers above but are not listed. The tabs around binaryindex make the search match a whole
  // entry instead of a part of a longer one.
  EXPECT_EQ(attributes.find("activation"), std::string::npos) << attributes;
  EXPECT_EQ(attributes.find("hidesnaked"), std::string::npos) << attributes;
  EXPECT_NE(attributes.find("\tbinaryindex\t"), std::string::npos) << attributes;
  EXPECT_NE(attributes.find("tooltip."), std::string::npos) << attributes;
  Report unnamed("ole(band=detail x=\"1\" y=\"2\" height=\"30\" width=\"40\")\n");
  ASSERT_TRUE(unnamed);
  objtest::Req q(unnamed.r);
  // An object without a name cannot be looked up by one, so the walk over the OLE objects finds
  // it. The callback returns 1 at the first object, which ends the walk and makes that object the
  // result.
  RPGob* g = unnamed->report->ForEachObjectOfKind(nullptr, [](RPGob*, void*) { return 1; }, RP_GOB_OLE);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Describe(&q.req, u"name"), 0);
  EXPECT_EQ(Text(q.Answer()), "?");
  EXPECT_EQ(s.Describe("clientname", u"o"), "Sales \"x\"");
}

TEST(OleObjects, ModifyTakesOnlyTheListedValues) {
  Report s(std::string(kBox) + "target=\"a\")\n");
  ASSERT_TRUE(s);
  // The rows run in order on one report, so each expected value builds on the rows before it.
  // After target is set to "b, a", the unknown column nosuch is refused and the target must still
  // be "b, a". In the same way contentsallowed stays 2 after the refused 3, then goes to 0 and
  // back to 2.
  struct Case {
    const char* path;
    const char* value;
    std::int16_t result;
    const char* after;  // Describe afterwards
  } cases[] = {
      {"activation", "2", 1, "1"},         {"activation", "0", 0, "0"},
      {"contentsallowed", "3", 1, "2"},    {"contentsallowed", "0", 0, "0"},
      {"contentsallowed", "2", 0, "2"},    {"displaytype", "2", 1, "1"},
      {"displaytype", "0", 0, "0"},        {"linkupdateoptions", "1", 0, "1"},
      {"linkupdateoptions", "-1", 1, "1"}, {"range", "-7", 0, "-7"},
      {"binaryindex", "4", 1, "0"},        {"type", "\"x\"", 1, "ole"},
      {"name", "p", 1, "o"},               {"target", "\"b, a\"", 0, "b, a"},
      {"target", "\"nosuch\"", 1, "b, a"}, {"clientname", "\"Q\"", 0, "Q"},
      {"x", "\"7\"", 0, "7"},              {"attributes", "1", 1, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Modify(c.path, c.value), c.result) << c.path << "=" << c.value;
    // A null entry skips the second check: the attribute list can be described but has no single
    // value to compare.
    if (c.after) {
      EXPECT_EQ(s.Describe(c.path), c.after) << c.path << "=" << c.value;
    }
  }
}

TEST(OleObjects, TheWrittenStatementCompilesIntoTheSameObject) {
  // Runs once with nothing but the box and once with nearly every attribute set, including quotes
  // inside the client name that have to be escaped again on writing.
  for (const std::string& attrs :
       {std::string(")"), std::string("target=\"a, b\" groupby=\"b\" range=2 displaytype=0 activation=0 "
                                      "contentsallowed=1 linkupdateoptions=1 binaryindex=2 clientname=\"A ~\"b~\"\" "
                                      "sizetodisplay=1 accessiblename=\"n\" accessiblerole=3 tooltip.tip=\"t\")")}) {
    Report s(std::string(kBox) + attrs + "\n");
    ASSERT_TRUE(s) << attrs << " " << Text(s.error);
    const std::string written = s.Written();
    EXPECT_EQ(written.rfind("ole(", 0), 0u) << written;
    EXPECT_EQ(written.substr(written.size() - 3), ")\r\n") << written;
    // The written text holds only the ole statement. Report puts the same table in front of it
    // again, so the columns named in target and groupby are found.
    Report again(written);
    ASSERT_TRUE(again) << written << " " << Text(again.error);
    // Comparing the two written texts covers every attribute that is written at all. One that the
    // writer leaves out would go unnoticed here, which is why single fields are checked elsewhere.
    EXPECT_EQ(again.Written(), written);
  }
  Report s(std::string(kBox) + "range=-1)\n");
  ASSERT_TRUE(s);
  const std::string written = s.Written();
  // Pins the order of the attributes and that defaults are spelled out, while an attribute without
  // a value, such as the client name, is left out altogether.
  EXPECT_NE(written.find("x=\"1\" y=\"2\" height=\"30\" width=\"40\" range=-1 displaytype=1 activation=1 "
                         "contentsallowed=2 linkupdateoptions=0 binaryindex=0 )"),
            std::string::npos)
      << written;
  EXPECT_EQ(written.find("clientname"), std::string::npos);
  // A drop target compiles again from its own statement, flag and text kept.
  s.Def()->oleFlags |= RP_OLE_DROP_TARGET;
  const std::string dropTarget = s.Written();
  // The keyword has its place between linkupdateoptions and binaryindex and appears only while the
  // flag is set, as the statement checked above goes straight from one to the other.
  EXPECT_NE(dropTarget.find("linkupdateoptions=0 isdragtarget=yes binaryindex=0"), std::string::npos);
  Report target(dropTarget);
  ASSERT_TRUE(target) << dropTarget << " " << Text(target.error);
  EXPECT_EQ(target.Def()->oleFlags & RP_OLE_DROP_TARGET, RP_OLE_DROP_TARGET);
  EXPECT_EQ(target.Written(), dropTarget);
}

TEST(OleObjects, TheDropTargetKeywordTakesYesOrNo) {
  // The keyword is matched without regard to case, yes and true mean the same, and when it is
  // given twice the last one wins. A number, an unknown word or no value at all stops the compile.
  const struct {
    const char* attrs;
    bool compiles;
    bool dropTarget;
  } cases[] = {
      {"isdragtarget=yes)", true, true},   {"ISDRAGTARGET=true)", true, true},
      {"isdragtarget=no)", true, false},   {"isdragtarget=yes isdragtarget=no)", true, false},
      {"isdragtarget=maybe)", false, false}, {"isdragtarget=1)", false, false},
      {"isdragtarget)", false, false},
  };
  for (const auto& k : cases) {
    Report s(std::string(kBox) + k.attrs + "\n");
    ASSERT_EQ(static_cast<bool>(s), k.compiles) << k.attrs;
    // The definition may be read only when the statement compiled, because a failed report has no
    // objects to look up.
    if (k.compiles) { EXPECT_EQ((s.Def()->oleFlags & RP_OLE_DROP_TARGET) != 0, k.dropTarget) << k.attrs; }
  }
  // Describe and the attribute list do not name it.
  Report s(std::string(kBox) + "isdragtarget=yes)\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(s.Describe("attributes").find("isdragtarget"), std::string::npos);
}

}  // namespace

namespace {

// Owns an instance that came from the binary form and frees it at the end of the scope, also when
// an ASSERT leaves the test early. Copying is deleted because two owners would free the same
// instance twice.
struct Loaded {
  RPInstance* r = nullptr;
  explicit Loaded(RPInstance* instance) : r(instance) {}
  ~Loaded() { rpBinFreeInstance(r); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
};

// An empty vector means that saving failed. The test asserts on that before it opens the image.
std::vector<std::uint8_t> Image(RPInstance* r, bool big) {
  RPBinWriteContext w(r, big);
  if (!rpBinSaveInstance(&w, r)) return {};
  return w.Image();
}

// Accepts a null instance or one without a report and gives null for both, so a failed load ends
// in a failed assertion and not in a crash.
RPOleDef* FirstOle(RPInstance* r) {
  RPGob* g = r && r->report ? r->report->ForEachObjectOfKind(nullptr, [](RPGob*, void*) { return 1; }, RP_GOB_OLE)
                            : nullptr;
  return g ? static_cast<RPOleDef*>(g->definition) : nullptr;
}

TEST(OleObjects, TheBinaryFormKeepsTheRecordAndTakesItsDataFromTheSection) {
  Report s(std::string(kBox) + "target=\"a, b\" groupby=\"b\" range=-1 displaytype=0 activation=0 contentsallowed=1 "
                               "linkupdateoptions=1 binaryindex=2 clientname=\"Chart\" accessiblerole=9)\n");
  ASSERT_TRUE(s) << Text(s.error);
  // Run-time fields are not stored.
  std::uint8_t live[8] = {4, 0, 0, 0, 1, 2, 3, 4};
  // The pointer is set before saving so that the load can prove it is not carried over: the loaded
  // object must show the section's x and y and not the bytes 1 to 4 of this array.
  s.Def()->objectData = live;
  // A data section of two blocks: the object's is the second.
  const std::vector<std::uint8_t> section = {3, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0, 'x', 'y'};
  for (const bool big : {false, true}) {
    const std::vector<std::uint8_t> image = Image(s.r, big);
    ASSERT_FALSE(image.empty()) << big;
    RPBinReadContext reader;
    ASSERT_TRUE(reader.Open(image.data(), image.size()));
    // Must be set before the load, which is when the object picks up its data. Blocks count from
    // 1, each a four-byte length with the low byte first and then its bytes. The first takes 4 + 3
    // = 7 bytes, so binaryindex=2 leads to the block at offset 7, which holds x and y.
    reader.companion = section;
    Loaded loaded(rpBinLoadInstance(&reader, 1, nullptr));
    ASSERT_NE(loaded.r, nullptr) << big;
    RPOleDef* d = FirstOle(loaded.r);
    ASSERT_NE(d, nullptr);
    // The self and owner pointers must be those of the loaded copy, not values from the instance
    // that was saved.
    EXPECT_EQ(d->self, d);
    EXPECT_EQ(d->owner, loaded.r);
    EXPECT_EQ(d->activation, 0);
    EXPECT_EQ(d->displayType, 0);
    EXPECT_EQ(d->contentsAllowed, 1);
    EXPECT_EQ(d->linkUpdateOptions, 1);
    EXPECT_EQ(d->binaryIndex, 2);
    EXPECT_EQ(d->range, -1);
    EXPECT_EQ(d->oleFlags & RP_OLE_BINARY_INDEX, RP_OLE_BINARY_INDEX);
    EXPECT_EQ(d->accessibleRole, 9);
    // Controls belong to a running report, so a loaded definition starts without any.
    EXPECT_EQ(d->controlCount, 0);
    EXPECT_EQ(d->controls, nullptr);
    EXPECT_EQ(std::u16string(d->clientName), u"Chart");
    ASSERT_NE(d->objectData, nullptr);
    // The data keeps its length prefix, so the block to compare is 4 + 2 = 6 bytes long.
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(d->objectData),
                                        static_cast<std::uint8_t*>(d->objectData) + 6),
              std::vector<std::uint8_t>({2, 0, 0, 0, 'x', 'y'}));
    EXPECT_TRUE(loaded.r->oleFlags & RP_OLE_HAS_CONTROLS);
    ASSERT_NE(loaded.r->report, nullptr);
    objtest::Req q(loaded.r);
    RPGob* g = loaded.r->report->ForEachObjectOfKind(nullptr, [](RPGob*, void*) { return 1; }, RP_GOB_OLE);
    ASSERT_NE(g, nullptr);
    // The target is an expression and not a plain field, so its text is asked through Describe to
    // show that it survived the binary form.
    ASSERT_EQ(g->Describe(&q.req, u"target"), 0);
    EXPECT_EQ(Text(q.Answer()), "a, b");
  }
  // The array was declared after the report and goes out of scope before it, so the definition
  // must let go of it first.
  s.Def()->objectData = nullptr;
  // A section too short for the index, or a block that runs past its end,
  // gives no data.
  const std::uint8_t broken[] = {9, 0, 0, 0, 'a'};
  // The section has two blocks, so index 3 runs off its end. The other input announces nine bytes
  // and carries one. Both must give null and not a pointer beyond the buffer.
  EXPECT_EQ(rpOleDataFromSection(s.r, section.data(), section.size(), 3), nullptr);
  EXPECT_EQ(rpOleDataFromSection(s.r, broken, sizeof broken, 1), nullptr);
}

}  // namespace

namespace {

TEST(OleObjects, TheSyntaxRecordCarriesTheObjectsSettings) {
  Report s(std::string(kBox) + "target=\"a\" range=-2 displaytype=0 activation=0 binaryindex=5 sizetodisplay=1 "
                               "clientname=\"C\" accessiblerole=7)\n");
  ASSERT_TRUE(s) << Text(s.error);
  // Filled with 0xAA so that a field the function fails to write shows up as a strange number and
  // not as a plausible zero.
  std::vector<std::uint8_t> record(RP_INFO_OLE_SIZE, 0xAA);
  rpInfoOle(nullptr, s.Def(), record.data());
  // Finds a field by name through the field table, so the test does not repeat offsets. The offset
  // is asked for with the pointer size of this build, because pointer fields shift those after
  // them. The bytes are copied out, which works at any alignment.
  auto word = [&](const char* name) {
    std::int32_t v = 0;
    std::memcpy(&v, record.data() + rpInfoOffset(rpInfoOleFields, name, RP_INFO_POINTER), 4);
    return v;
  };
  EXPECT_EQ(word("range"), -2);
  EXPECT_EQ(word("activation"), 0);
  EXPECT_EQ(word("displaytype"), 0);
  EXPECT_EQ(word("contentsallowed"), 2);
  // The index from binaryindex=5 is found under definition.value1 and not under a field of its own
  // name.
  EXPECT_EQ(word("definition.value1"), 5);
  EXPECT_EQ(word("definition.flag"), 1);
  EXPECT_EQ(word("sizetodisplay"), 1);
  EXPECT_EQ(word("isdragtarget"), 0);
  EXPECT_EQ(word("accessiblerole"), 7);
  char16_t* name = nullptr;
  std::memcpy(&name, record.data() + rpInfoOffset(rpInfoOleFields, "clientname", RP_INFO_POINTER), sizeof name);
  // Compares addresses, not text: the record carries the definition's own pointer, so the name in
  // it is valid only as long as the definition keeps that string.
  EXPECT_EQ(name, s.Def()->clientName);
  // Unpacked by the Python reader and kept as golden bytes.
  const rpinfodump::Layout layout("ole", rpInfoOleFields);
  // The size worked out from the field table has to agree with the constant before the bytes are
  // handed to the dump, which reads them by that layout.
  ASSERT_EQ(layout.size, RP_INFO_OLE_SIZE);
  rpinfodump::Record dumped(layout);
  dumped.bytes = record;
  rpinfodump::Dump dump;
  dump.Table(layout);
  std::string answer;
  // Returns a pointer into answer, which is declared outside the lambda so that the text outlives
  // the call. The next described field overwrites it. Null means that a field has no described
  // text.
  dump.Add("o", dumped, [&](const rpinfodump::Layout::Field& f) -> const char* {
    for (const char* described : {"x", "y", "height", "width", "target"})
      if (f.name == described) return (answer = s.Describe(f.name)).c_str();
    return nullptr;
  });
  dump.Check("infoole", "ole_records.hex");
  // A definition of another kind leaves the record zero.
  Report other("text(band=detail name=t text=\"x\" x=\"1\" y=\"1\" height=\"5\" width=\"5\")\n");
  ASSERT_TRUE(other);
  // The record still holds the settings from above, so all zeros afterwards proves that it is
  // cleared even when the definition is refused.
  rpInfoOle(nullptr, other.Find(u"t")->definition, record.data());
  EXPECT_EQ(std::count(record.begin(), record.end(), 0), static_cast<std::ptrdiff_t>(record.size()));
}

}  // namespace

// ---------------------------------------------------------------- controls over a recording layer

#include <map>

#include "platform/com/runtime.h"
#include "platform/ole/oledata.h"
#include "platform/ole/ole.h"
#include "platform/ole/testing/oleobject_stub.h"

namespace {

// An embedded object that takes data: its user type, what SetData got and
// whether it was updated.
class FakeObject final : public kvp::testing::OleObjectStub, public kvp::IDataObject {
 public:
  std::u16string userType = u"Some Server";
  std::vector<std::string> seen;  // "format: bytes"
  int updates = 0;
  // Starts at 1 for the test that holds the object on its stack. Release only counts and never
  // deletes, so a value of 1 after a paint shows that each reference taken was given back.
  int refs = 1;
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    *out = nullptr;
    // The class inherits IUnknown through two interfaces, so the cast has to name one of them.
    // Both requests get the same IOleObject pointer, as COM expects one identity for an object.
    if (iid == kvp::IID_IUnknown || iid == kvp::IID_IOleObject) *out = static_cast<kvp::IOleObject*>(this);
    if (iid == kvp::IID_IDataObject) *out = static_cast<kvp::IDataObject*>(this);
    // The output was cleared first, so a caller that asks for an unknown interface gets null along
    // with the error, and no reference is counted.
    if (!*out) return kvp::E_NOINTERFACE;
    ++refs;
    return kvp::S_OK;
  }
  std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++refs); }
  std::uint32_t Release() override { return static_cast<std::uint32_t>(--refs); }
  // By the COM rule the caller frees the string, so it has to come from the task allocator. The
  // size counts the terminator and two bytes per unit.
  kvp::HRESULT GetUserType(std::uint32_t, char16_t** out) override {
    *out = static_cast<char16_t*>(kvp::com::co_task_mem_alloc((userType.size() + 1) * 2));
    std::memcpy(*out, userType.c_str(), (userType.size() + 1) * 2);
    return kvp::S_OK;
  }
  kvp::HRESULT Update() override {
    ++updates;
    return kvp::S_OK;
  }
  kvp::HRESULT GetData(kvp::FORMATETC*, kvp::STGMEDIUM*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT GetDataHere(kvp::FORMATETC*, kvp::STGMEDIUM*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT QueryGetData(kvp::FORMATETC*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT GetCanonicalFormatEtc(kvp::FORMATETC*, kvp::FORMATETC*) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT SetData(kvp::FORMATETC* f, kvp::STGMEDIUM* m, std::int32_t release) override {
    // A release flag of 0 means that the caller keeps the medium and frees it itself, so the bytes
    // have to be copied here.
    EXPECT_EQ(release, 0);
    EXPECT_EQ(f->dwAspect, kvp::DVASPECT_CONTENT);
    EXPECT_EQ(f->lindex, -1);
    EXPECT_EQ(m->tymed, kvp::TYMED_HGLOBAL);
    const char* p = static_cast<const char*>(kvp::gmem::global_lock(m->hGlobal));
    // Reads up to the terminating zero, so the block must end in one. The copy is made while the
    // block is locked. The number in front is the clipboard format, where 1 is CF_TEXT.
    seen.push_back(std::to_string(f->cfFormat) + ": " + p);
    kvp::gmem::global_unlock(m->hGlobal);
    return kvp::S_OK;
  }
  kvp::HRESULT EnumFormatEtc(std::uint32_t, kvp::IEnumFORMATETC**) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT DAdvise(kvp::FORMATETC*, std::uint32_t, kvp::IAdviseSink*, std::uint32_t*) override {
    return kvp::E_NOTIMPL;
  }
  kvp::HRESULT DUnadvise(std::uint32_t) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT EnumDAdvise(kvp::IEnumSTATDATA**) override { return kvp::E_NOTIMPL; }
};

// Records what the engine asks of the OLE container; controls are numbers.
struct FakeLayer : RPOleLayer {
  // One line of text for each recorded call, in order: the action, the control's number, then its
  // arguments. "displaytype 1 0" is value 0 for control 1.
  std::vector<std::string> calls;
  // Holds one reference to the site of each live control, as a real control would. Destroying the
  // control gives it back.
  std::map<void*, IROIClientSite*> sites;
  FakeObject* object = nullptr;
  // Handles are small integers cast to pointers. They start at 1 because null means no control,
  // and a number is not used again within a layer, so "destroy 2" proves that a second control was
  // made.
  std::intptr_t next = 1;
  // Makes Create fail while the attempt is still recorded.
  bool refuse = false;
  // The answer that InPlaceDeactivate gives. Anything but 0 plays an object that will not let go.
  std::uint32_t deactivation = 0;
  // Installs this layer as it is constructed and remembers the one it replaced. It stands last
  // among the members so that the others are ready before the engine can call in.
  RPOleLayer* previous = rpSetOleLayer(this);
  // Puts the previous layer back and then releases the sites of controls that were never
  // destroyed.
  ~FakeLayer() override {
    rpSetOleLayer(previous);
    for (auto& [control, site] : sites) site->Release();
  }
  static std::string N(void* c) { return std::to_string(reinterpret_cast<std::intptr_t>(c)); }
  std::uint32_t Create(const KVROI_ControlCreateInfo* info, void** control) override {
    calls.push_back("create " + Text(info->displayName) + "|" + Text(info->containerAppName));
    *control = refuse ? nullptr : reinterpret_cast<void*>(next++);
    return refuse ? RP_OLE_NO_LAYER : 0;
  }
  std::uint32_t Destroy(void* c) override {
    calls.push_back("destroy " + N(c));
    // A control can be destroyed before it was given a site, so a missing entry is no error.
    if (auto it = sites.find(c); it != sites.end()) {
      it->second->Release();
      sites.erase(it);
    }
    return 0;
  }
  std::uint32_t SetClientSite(void* c, IROIClientSite* s) override {
    calls.push_back("site " + N(c));
    // Takes its own reference before storing the pointer, since the map outlives the caller's use
    // of it.
    s->AddRef();
    sites[c] = s;
    return 0;
  }
  std::uint32_t SetDisplayType(void* c, std::int32_t v) override {
    calls.push_back("displaytype " + N(c) + " " + std::to_string(v));
    return 0;
  }
  std::uint32_t SetContentsAllowed(void* c, std::int32_t v) override {
    calls.push_back("contents " + N(c) + " " + std::to_string(v));
    return 0;
  }
  std::uint32_t SetLinkUpdateOptions(void* c, std::int32_t v) override {
    calls.push_back("link " + N(c) + " " + std::to_string(v));
    return 0;
  }
  std::int32_t SetDisplayName(void* c, const char16_t* n) override {
    calls.push_back("name " + N(c) + " " + Text(n));
    return 0;
  }
  std::int32_t SetBinary(void* c, const void*) override {
    calls.push_back("binary " + N(c));
    return 0;
  }
  std::int32_t GetIUnknown(void* c, kvp::IUnknown** out) override {
    calls.push_back("object " + N(c));
    *out = object ? static_cast<kvp::IOleObject*>(object) : nullptr;
    // Hands out a counted reference, which the engine has to release. Without an object the call
    // fails with -1 and a null pointer.
    if (object) object->AddRef();
    return object ? 0 : -1;
  }
  std::uint32_t Show(void* c, const KVROI_DrawInfo*) override {
    calls.push_back("show " + N(c));
    return 0;
  }
  std::uint32_t InPlaceDeactivate(void* c) override {
    calls.push_back("deactivate " + N(c));
    return deactivation;
  }
  std::uint32_t Activate(void* c, KVROI_ActivateInfo* q) override {
    calls.push_back("activate " + N(c) + (q->parent ? " parent" : ""));
    return 0;
  }
  std::uint32_t InPlaceWindowActivated(void* c, std::int32_t frame, std::int32_t on) override {
    calls.push_back("window " + N(c) + " " + std::to_string(frame) + " " + std::to_string(on));
    return 0;
  }
  std::uint32_t InPlaceResizeBorder(void* c, std::int32_t mode, const kvp::gdi::Rect* rect) override {
    calls.push_back("border " + N(c) + " " + std::to_string(mode) + " " + std::to_string(rect->right - rect->left));
    return 0;
  }
  // Answers that the control is no OCX and leaves no trace in the list of calls, so expected call
  // strings do not mention it.
  std::uint32_t GetIsOCX(void*, std::int32_t* out) override {
    *out = 0;
    return 0;
  }
  // The calls so far; repaints ("show") left out when asked.
  std::string Take(bool shows = true) {
    std::string out;
    for (const std::string& c : calls)
      if (shows || c.rfind("show", 0) != 0) out += (out.empty() ? "" : "; ") + c;
    // Empties the list, so each Take returns only what happened since the one before. Tests also
    // call it just to throw away earlier calls.
    calls.clear();
    return out;
  }
};

// Three rows, numbered from 0 for evaluationRow: row 1 is 2 and "y".
constexpr const char* kRows = "data(1, \"x\", 2, \"y\", 3, \"z\",)\n";
// Has the form of a block from a data section: a length of 2, low byte first, and then the two
// bytes.
std::uint8_t kData[] = {2, 0, 0, 0, 'o', 'k'};

// The layer is a member, so it is installed only after the base has compiled the report and is
// removed before the base lets the report go. Object data is set from the start, because an object
// without data is not drawn.
struct Painted : Report {
  FakeLayer layer;
  explicit Painted(const std::string& attrs) : Report(std::string(kBox) + attrs + ")\n", kRows) {
    if (r && Def()) Def()->objectData = kData;
  }
  // The controls must go here, while the layer member is still installed to take the calls. The
  // static data is then taken off the definition before the base ends the report.
  ~Painted() {
    if (r && Def()) {
      rpOleDestroyControls(r, Def(), 1);
      Def()->objectData = nullptr;
    }
  }
  RPOleGob* Gob() const { return dynamic_cast<RPOleGob*>(Find(u"o")); }
  // The rectangle is the object's box from kBox: left 1 and top 2, plus width 40 and height 30,
  // make 41 and 32. The row selects the occurrence to paint, and the result is the list of calls
  // made since the last Take.
  std::string Paint(std::int32_t row) {
    r->evaluationRow = row;
    const kvp::gdi::Rect rect{1, 2, 41, 32};
    Gob()->PaintOle(r->report, nullptr, &rect);
    return layer.Take();
  }
};

TEST(OleControls, ARangeZeroTargetWaitsForTheFirstRebuildAndKeepsItsControl) {
  Painted p("target=\"a, b\"");
  ASSERT_TRUE(p) << Text(p.error);
  EXPECT_EQ(p.Paint(0), "") << "nothing before the first rebuild mark";
  FakeObject object;
  p.layer.object = &object;
  // With 0 as the last argument this is the rebuild mark. The paint before it made no call at all,
  // the one after it makes and fills the control.
  rpOleDestroyControls(p.r, p.Def(), 0);
  // The order matters: the site and the settings come before the stored data, the object's
  // interface is asked for only after that, and the drawing comes last, when the new rows are in.
  EXPECT_EQ(p.Paint(0),
            "create |Rowpane; site 1; displaytype 1 1; contents 1 2; link 1 0; binary 1; object 1; show 1");
  ASSERT_EQ(object.seen.size(), 1u);
  // With range 0 all rows go over in one transfer, whichever row is painted. Numbers are quoted
  // like texts, a tab parts the columns and each row ends in CR LF.
  EXPECT_EQ(object.seen[0], "1: \"1\"\t\"x\"\r\n\"2\"\t\"y\"\r\n\"3\"\t\"z\"\r\n");
  EXPECT_EQ(object.updates, 1);
  EXPECT_EQ(object.refs, 1) << "every interface the transfer took was released";
  EXPECT_EQ(p.Paint(1), "show 1") << "the same control, no new data";
  EXPECT_TRUE(p->oleFlags & RP_OLE_HAS_CONTROLS);
  // A rebuild over no rows destroys the control and shows nothing.
  RPDataBuffer* b = p->dataTable->primaryBuffer;
  const std::int32_t rows = b->rowCount;
  // Only the count changes, the rows stay in the buffer. The count is put back after the paint so
  // that the buffer is whole again when the report ends.
  b->rowCount = 0;
  rpOleDestroyControls(p.r, p.Def(), 0);
  EXPECT_EQ(p.Paint(0), "destroy 1");
  b->rowCount = rows;
  EXPECT_EQ(p.Def()->controlCount, 0);
}

TEST(OleControls, OtherRangesMakeAControlForEachPaintedOccurrence) {
  // With range=-2 only the painted row is sent, so row 1 gives "y". The other two ranges cover all
  // three rows here, whichever of them is painted.
  struct Case {
    const char* attrs;
    std::int32_t row;
    const char* sent;
  } cases[] = {
      {"target=\"b\" range=-2", 1, "1: \"y\"\r\n"},
      {"target=\"b\" range=-5", 1, "1: \"x\"\r\n\"y\"\r\n\"z\"\r\n"},
      {"target=\"b\" range=3", 2, "1: \"x\"\r\n\"y\"\r\n\"z\"\r\n"},
  };
  for (const Case& c : cases) {
    Painted p(c.attrs);
    ASSERT_TRUE(p) << c.attrs;
    FakeObject object;
    p.layer.object = &object;
    // Painted twice to show that nothing is kept between paints: the second one makes control 2,
    // fills it again and destroys it.
    for (int paint = 0; paint < 2; ++paint) {
      const std::string calls = p.Paint(c.row);
      EXPECT_EQ(calls.rfind("create", 0), 0u) << c.attrs << ": " << calls;
      EXPECT_NE(calls.find("show"), std::string::npos) << calls;
      // "destroy 1" is nine characters long, so this looks at the last call of the paint. It holds
      // for control numbers of one digit.
      EXPECT_EQ(calls.substr(calls.size() - 9), "destroy " + std::to_string(paint + 1)) << calls;
      EXPECT_EQ(p.Def()->controlCount, 0) << "gone after the paint";
    }
    ASSERT_EQ(object.seen.size(), 2u) << c.attrs;
    EXPECT_EQ(object.seen[1], c.sent) << c.attrs;
  }
}

TEST(OleControls, WithoutTargetsTheStoredDataIsShownByOneControl) {
  Painted p("clientname=\"Picture\" displaytype=0 contentsallowed=1 linkupdateoptions=1");
  ASSERT_TRUE(p);
  // There is no "object" call: without a target there are no rows to send, and the stored data is
  // all that the control gets.
  EXPECT_EQ(p.Paint(0), "create Picture|Rowpane; site 1; displaytype 1 0; contents 1 1; link 1 1; binary 1; show 1");
  // Another row is shown by the same control, so an object without targets has one control for all
  // its occurrences.
  EXPECT_EQ(p.Paint(2), "show 1");
  // A new client name reaches the live control; the settings wait for the next one.
  EXPECT_EQ(p.Modify("clientname", "\"Other\""), 0);
  EXPECT_EQ(p.Modify("displaytype", "1"), 0);
  EXPECT_EQ(p.layer.Take(), "name 1 Other");
  // Without object data, or when no control can be made, nothing is drawn.
  rpOleDestroyControls(p.r, p.Def(), 1);
  // Drops the "destroy" of the line above, so that the next check sees only what the paint does.
  p.layer.Take();
  p.Def()->objectData = nullptr;
  EXPECT_EQ(p.Paint(0), "");
  p.Def()->objectData = kData;
  p.layer.refuse = true;
  EXPECT_EQ(p.Paint(0), "create Other|Rowpane");
  // The entry in controls exists even though no control was made, so code that walks the list has
  // to test the control pointer too.
  EXPECT_EQ(p.Def()->controls[0]->control, nullptr);
}

// A script's property path reaches the object's live control through the
// engine's property hooks: made on request for an object without one, and
// dropped again for one that presents data over a range.
TEST(OleControls, APropertyPathReachesTheLiveControlMadeOnRequest) {
  const auto control_of = rpPropertyHooks().oleControl;
  {
    // The inner scope ends this report and its layer before the second report installs its own, so
    // control numbers start again at 1.
    Painted p("");
    ASSERT_TRUE(p);
    EXPECT_EQ(control_of(p.r, p.Def(), false), nullptr) << "none asked for, none made";
    EXPECT_EQ(p.layer.Take(), "");
    void* control = control_of(p.r, p.Def(), true);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(p.layer.Take().rfind("create", 0), 0u);
    EXPECT_EQ(control_of(p.r, p.Def(), true), control) << "the same control again";
    EXPECT_EQ(p.layer.Take(), "");
    EXPECT_EQ(control_of(p.r, nullptr, true), nullptr);
  }
  Painted ranged("target=\"b\" range=-2");
  ASSERT_TRUE(ranged);
  FakeObject object;
  ranged.layer.object = &object;
  // For a range like this one a control lives only as long as its use. It is made and destroyed
  // within the call, so the answer is null and not the handle of a control that is already gone.
  EXPECT_EQ(control_of(ranged.r, ranged.Def(), true), nullptr);
  const std::string calls = ranged.layer.Take();
  EXPECT_EQ(calls.rfind("create", 0), 0u) << calls;
  EXPECT_NE(calls.find("destroy"), std::string::npos) << calls;
}

TEST(OleControls, WithoutTheVirtualMachineNoControlIsMade) {
  // A plain Report installs no layer, in contrast to Painted. The check that none is bound also
  // shows that earlier tests put the previous state back.
  Report s(std::string(kBox) + ")\n", kRows);
  ASSERT_TRUE(s);
  s.Def()->objectData = kData;
  EXPECT_FALSE(rpOleLayerBound());
  auto* g = dynamic_cast<RPOleGob*>(s.Find(u"o"));
  ASSERT_NE(g, nullptr);
  const kvp::gdi::Rect rect{0, 0, 10, 10};
  // The paint returns 0 and leaves an entry without a control, just as when the layer refuses to
  // make one.
  EXPECT_EQ(g->PaintOle(s->report, nullptr, &rect), 0);
  EXPECT_EQ(s.Def()->controls[0]->control, nullptr);
  s.Def()->objectData = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- transfer formats

namespace {

TEST(OleTransfer, TextLinesQuoteValuesAndGroupOnlyOverAggregates) {
  // The header puts a line with the targets' source texts first, and the graph setting puts an
  // empty line there. Columns follow the order of the target and not of the table, so "b, a" gives
  // "x" before "1".
  struct Case {
    const char* attrs;
    bool header, graph;
    const char* text;
  } cases[] = {
      {"target=\"a, b\"", false, false, "\"1\"\t\"x\"\r\n\"2\"\t\"y\"\r\n\"3\"\t\"z\"\r\n"},
      {"target=\"a, b\"", false, true, "\r\n\"1\"\t\"x\"\r\n\"2\"\t\"y\"\r\n\"3\"\t\"z\"\r\n"},
      {"target=\"b, a\"", true, false, "\"b\"\t\"a\"\r\n\"x\"\t\"1\"\r\n\"y\"\t\"2\"\r\n\"z\"\t\"3\"\r\n"},
  };
  for (const Case& c : cases) {
    Painted p(c.attrs);
    ASSERT_TRUE(p) << c.attrs;
    EXPECT_EQ(Text(rpOleBuildText(p.r, p.Def(), 3, false, c.header, c.graph)), c.text) << c.attrs;
  }
}

TEST(OleTransfer, AGroupByWithAnAggregateSortsAndCollapsesEqualRows) {
  // For y the rows 1 and 4 add up to 5, for x there is only 2. Sorting by b puts x first although
  // the data starts with y, so two lines come out of three rows.
  Report s(std::string(kBox) + "target=\"b, sum(a for object)\" groupby=\"b\")\n",
           "data(1, \"y\", 2, \"x\", 4, \"y\",)\n");
  ASSERT_TRUE(s) << Text(s.error);
  RPOleDef* d = s.Def();
  FakeLayer layer;
  FakeObject object;
  layer.object = &object;
  // A block of length 0 is enough: the paint needs a data pointer that is not null, and the
  // content does not matter here.
  std::uint8_t data[] = {0, 0, 0, 0};
  d->objectData = data;
  // The target has range 0, so without this rebuild mark the paint would send nothing.
  rpOleDestroyControls(s.r, d, 0);
  auto* g = dynamic_cast<RPOleGob*>(s.Find(u"o"));
  const kvp::gdi::Rect rect{0, 0, 10, 10};
  g->PaintOle(s->report, nullptr, &rect);
  ASSERT_EQ(object.seen.size(), 1u) << layer.Take();
  EXPECT_EQ(object.seen[0], "1: \"x\"\t\"2\"\r\n\"y\"\t\"5\"\r\n");
  // The buffer keeps its own order.
  RPDataBuffer* b = s->dataTable->primaryBuffer;
  EXPECT_EQ(b->rowCount, 3);
  // The second row still holds "x". Had the buffer itself been sorted into x, y, y, there would be
  // a "y" here.
  EXPECT_EQ(Text(static_cast<const char16_t*>(b->GetItem(1, 2))), "x");
  // Has to come before the end of the test, because the layer was declared after the report and
  // goes away first.
  rpOleDestroyControls(s.r, d, 1);
  d->objectData = nullptr;
  // Without an aggregate the group-by neither sorts nor groups.
  Report plain(std::string(kBox) + "target=\"b\" groupby=\"b\")\n", "data(1, \"y\", 2, \"x\", 4, \"y\",)\n");
  ASSERT_TRUE(plain);
  EXPECT_EQ(Text(rpOleBuildText(plain.r, plain.Def(), 3, false, false, false)), "\"y\"\r\n\"x\"\r\n\"y\"\r\n");
}

TEST(OleTransfer, TheRtfTableHasACellBorderPerColumnAndPlainSettingsInItsFirstRow) {
  Painted p("target=\"a, b\"");
  ASSERT_TRUE(p);
  const std::string rtf = Text(rpOleBuildRtf(p.r, p.Def(), 2, false));
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi \\deff4\\deflang1033{\\fonttbl", 0), 0u);
  // In RTF each cellx gives the right edge of a cell, counted in twips from the margin, so the
  // second column is 2657 - 1157 = 1500 wide. The font and size stand only in the first row, and
  // the later row relies on them staying in force.
  const std::string rows =
      "\\trowd \\trgaph108\\trleft-108  \\cellx1157 \\cellx2657 \\pard\\plain \\intbl \\f4\\fs20 1\\cell x\\cell "
      "\\pard \\intbl \\row \\trowd \\trgaph108\\trleft-108  \\cellx1157 \\cellx2657 \\pard \\intbl 2\\cell y\\cell "
      "\\pard \\intbl \\row \\pard \\par }";
  // Keeps the subtraction below from wrapping round when the text is shorter than expected.
  ASSERT_GE(rtf.size(), rows.size());
  EXPECT_EQ(rtf.substr(rtf.size() - rows.size()), rows);
}

// Rows of two texts, as hostile to the receiving formats as values come.
struct Hostile : objtest::CompiledReport {
  // Takes its rows as UTF-16 because they hold characters that Wide cannot carry. The helpers used
  // for the base's argument are static, as they run before the object exists. The columns are
  // named by counting up from a, and every column that the target names must be within that count.
  explicit Hostile(const std::u16string& rows, const std::u16string& target = u"a, b", int columns = 2)
      : CompiledReport(u"release 12;\nrowpane(units=1)\n" + Table(columns) + std::u16string(u16(kBox)) +
                           u"target=\"" + target + u"\")\n" + rows,
                       true) {}
  // Text columns a, b, c and so on.
  static std::u16string Table(int columns) {
    std::u16string table = u"table(";
    for (int i = 0; i < columns; ++i) {
      const char16_t name = static_cast<char16_t>(u'a' + i);
      table += std::u16string(u"column=(type=char(20) name=") + name + u" dbname=\"t." + name + u"\") ";
    }
    return table + u")\n";
  }
  static std::u16string u16(const char* s) { return std::u16string(s, s + std::strlen(s)); }
  // Follows the pointers without tests, so a test must assert that the report compiled before it
  // calls this.
  RPOleDef* Def() const { return static_cast<RPOleDef*>(r->report->FindObjectByName(u"o")->definition); }
};

// The bytes the server receives for a text, read back by an outside program
// given the file's name.
std::string ReadBack(const std::u16string& text, const std::string& command) {
  // Goes through the same conversion to a global block that the server's data takes, so the
  // outside program reads bytes and not UTF-16. "!" means that no block could be made.
  void* block = rpOleGlobalText(text);
  if (!block) return "!";
  const char* bytes = static_cast<const char*>(kvp::gmem::global_lock(block));
  // The process number keeps test programs that run at the same time from writing to one file.
  const std::string path = testing::TempDir() + "ole_transfer_" + std::to_string(getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    // The length comes from the terminating zero, so the block has to end in one and must still be
    // locked here.
    std::fwrite(bytes, 1, std::strlen(bytes), f);
    std::fclose(f);
  }
  kvp::gmem::global_unlock(block);
  kvp::gmem::global_free(block);
  std::string out;
  // Error output is joined to the normal output, so a program that is not installed shows its
  // message in the failed check.
  if (FILE* pipe = popen((command + " '" + path + "' 2>&1").c_str(), "r")) {
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    pclose(pipe);
  }
  std::remove(path.c_str());
  return out;
}

TEST(OleTransfer, RtfCellsKeepBracesBackslashesAndCharactersOutsideTheCodePage) {
  // The four values test the characters with a meaning in RTF, then one character that a single
  // byte can hold and one that it cannot. "~" escapes the backslash, so the second value is x, one
  // backslash and y.
  Hostile h(u"data(\"a{b}c\", \"x~\\y\", \"\u00e9\", \"\u0436\",)\n");
  ASSERT_TRUE(h) << Text(h.error);
  const std::u16string rtf = rpOleBuildRtf(h.r, h.Def(), 2, false);
  EXPECT_NE(rtf.find(u"a\\{b\\}c\\cell x\\\\y\\cell "), std::u16string::npos) << Text(rtf);
  // The é becomes its one-byte code in hex. U+0436 is 1078 in decimal, written as a Unicode escape
  // with "?" behind it for readers that do not know the escape.
  EXPECT_NE(rtf.find(u"\\'e9\\cell \\u1078?\\cell "), std::u16string::npos) << Text(rtf);
  // An independent reader finds the four texts in two rows of two cells: as
  // plain text (the code page's bytes, the "?" fallback for the character it
  // lacks) and as HTML, where the \u form comes through as the character.
  const std::string text = ReadBack(rtf, "unrtf --text --nopict");
  std::vector<std::vector<std::string>> rows;
  // The program prints its own heading above a line of dashes, so the rows are looked for only
  // below that line.
  std::size_t at = text.find("\n-----------------\n");
  ASSERT_NE(at, std::string::npos) << text;
  // At the start of each round the position is that of the line break before the line to read. The
  // last line may have no break, so both searches are capped at the end of the text, which also
  // ends the loop.
  for (at = text.find('\n', at + 1); at != std::string::npos && at + 1 < text.size();) {
    const std::size_t end = std::min(text.find('\n', at + 1), text.size());
    std::vector<std::string> cells;
    for (std::size_t c = at + 1; c < end;) {
      const std::size_t tab = std::min(text.find('\t', c), end);
      std::string cell = text.substr(c, tab - c);
      // A cell of blanks only has no other character, so everything is erased and the cell is
      // dropped below. An empty value would therefore vanish from its row and not show up as an
      // empty string.
      cell.erase(0, cell.find_first_not_of(' '));
      if (!cell.empty()) cells.push_back(cell);
      c = tab + 1;
    }
    if (!cells.empty()) rows.push_back(cells);
    at = end;
  }
  const std::vector<std::vector<std::string>> expected = {{"a{b}c", "x\\y"}, {"\xE9", "?"}};
  EXPECT_EQ(rows, expected) << text;
  const std::string html = ReadBack(rtf, "unrtf --html --nopict");
  EXPECT_NE(html.find("&eacute;"), std::string::npos) << html;
  EXPECT_NE(html.find("&#1078;"), std::string::npos) << html;
}

TEST(OleTransfer, TextLineFieldsDoubleTheQuotesTheyHold) {
  Hostile h(u"data(\"say ~\"hi~\"\", \"a~tb\", \"two~nlines\", \"plain\",)\n");
  ASSERT_TRUE(h) << Text(h.error);
  const std::u16string text = rpOleBuildText(h.r, h.Def(), 1, false, false, false);
  // Only the quotes change, each one doubled. The tab inside the second value stays as it is,
  // because the quotes around the field already keep it apart from the separator.
  EXPECT_EQ(Text(text), "\"say \"\"hi\"\"\"\t\"a\tb\"\r\n") << "one row, two targets";
  // An independent reader finds the four values of a row in one line, and
  // each row in its own.
  Hostile four(u"data(\"say ~\"hi~\"\", \"a~tb\", \"two~nlines\", \"plain\", \"x\", \"\", \"\", \"y\",)\n",
               u"a, b, c, d", 4);
  ASSERT_TRUE(four) << Text(four.error);
  // The file is opened with newline='' so that the line break inside a quoted value reaches the
  // reader unchanged. ReadBack adds the path behind the command, where the script finds it as its
  // first argument.
  const std::string read = ReadBack(
      rpOleBuildText(four.r, four.Def(), 2, false, false, false),
      "python3 -c \"import csv, sys; print(repr(list(csv.reader(open(sys.argv[1], newline=''), "
      "dialect='excel-tab'))))\"");
  // The output is Python's repr, so the tab and the line break appear as escapes. The empty values
  // show that a field without text still keeps its place in the line.
  EXPECT_EQ(read, "[['say \"hi\"', 'a\\tb', 'two\\nlines', 'plain'], ['x', '', '', 'y']]\n");
  // The header line's source texts are quoted the same way.
  Hostile named(u"data(\"1\", \"2\",)\n", u"a, b + ~\"!~\"");
  ASSERT_TRUE(named) << Text(named.error);
  // The header carries the target's source text, b + "!", with its quotes doubled, while the data
  // line carries the result, 2!.
  EXPECT_EQ(Text(rpOleBuildText(named.r, named.Def(), 1, false, true, false)),
            "\"a\"\t\"b + \"\"!\"\"\"\r\n\"1\"\t\"2!\"\r\n");
}

}  // namespace

// ---------------------------------------------------------------- in-place activation in a window

#include "engine/control/rpctrlhandlers.h"
#include "engine/instance/report_window_fixture.h"

namespace {

using window_fixture::ReportWindowTest;
namespace usr = kvp::usr;

// Packs two 16-bit halves into one result. -4149 is taken as 0xEFCB in 16 bits before the shift,
// so the whole is 0xEFCBFFF7. Without the narrow cast the upper bits of the negative number would
// be in play.
constexpr std::uint32_t Refused() { return static_cast<std::uint32_t>(static_cast<std::uint16_t>(-4149)) << 16 | 0xFFF7u; }

// Runs the OLE objects in a real report window. The control handlers go in after the base has set
// up the suite and come out before it is taken down. Each test has its own recording layer and its
// own object data.
class OleInPlace : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallControlHandlers();
  }
  static void TearDownTestSuite() {
    rpSetCtrlHandlers(nullptr);
    ReportWindowTest::TearDownTestSuite();
  }
  RPOleDef* OpenWithObject(const std::u16string& attrs = u"") {
    RPInstance* r = Open(u"release 12;\nrowpane(units=1)\n"
                         u"table(column=(type=char(10) name=a dbname=\"t.a\") column=(type=char(10) name=b dbname=\"t.b\"))\n"
                         u"detail(height=30)\n"
                         u"text(band=detail name=ta text=\"a\" x=\"0\" y=\"0\" height=\"10\" width=\"30\")\n"
                         u"ole(band=detail name=o x=\"40\" y=\"2\" height=\"20\" width=\"50\" " + attrs + u")\n",
                         2);
    // A report that does not open gives null, and the tests assert on that first.
    if (!r) return nullptr;
    auto* d = static_cast<RPOleDef*>(r->report->FindObjectByName(u"o")->definition);
    d->objectData = data_;
    // The data arrives only after the report is open, and an object without data is not drawn.
    // Marking the window and updating it at once forces the paint that makes the control before
    // this method returns.
    usr::invalidate_rect(window_, nullptr, true);
    usr::update_window(window_);
    return d;
  }
  void TearDown() override {
    // A test may have closed the window, so the instance is looked up among the live ones before
    // it is touched. The controls go while the layer is still installed, and the data, which
    // belongs to the test object, is taken off before the base ends the report.
    if (instance_ && rpLiveContains(instance_)) {
      if (auto* g = instance_->report->FindObjectByName(u"o")) {
        rpOleDestroyControls(instance_, static_cast<RPOleDef*>(g->definition), 1);
        static_cast<RPOleDef*>(g->definition)->objectData = nullptr;
      }
    }
    ReportWindowTest::TearDown();
  }
  // The map is sorted by control, so this is the site of the lowest numbered one. It is null until
  // a paint has made a control.
  IROIClientSite* Site() { return layer_.sites.empty() ? nullptr : layer_.sites.begin()->second; }
  // Counts the messages and takes them out of the queue, so a second call finds only those posted
  // in between.
  int Posted(std::uint32_t message) {
    int n = 0;
    usr::Message m{};
    while (usr::peek_message(&m, window_, message, message, kvp::PM_REMOVE)) ++n;
    return n;
  }
  FakeLayer layer_;
  std::uint8_t data_[6] = {2, 0, 0, 0, 'o', 'k'};
};

TEST_F(OleInPlace, ActivationFillsTheStateAndDeactivationIsRetriedWhenRefused) {
  RPOleDef* d = OpenWithObject();
  ASSERT_NE(d, nullptr);
  ASSERT_NE(Site(), nullptr) << "the paint made the control: " << layer_.Take();
  // Asks the concrete class for its count: after the paint the engine has given up its own
  // reference, and destroying the control therefore ends the site.
  EXPECT_EQ(static_cast<KVROIControlSite_RPG*>(Site())->References(), 1) << "the control holds the one reference";
  layer_.Take();
  std::int32_t err = -1;
  EXPECT_EQ(rpOleDeactivate(window_, 0, nullptr), 0) << "no active object";
  codes.clear();
  // Plays the part of the object, which tells its site that it has become active. This call, not
  // the paint, fills the state checked below.
  Site()->OnUIActivate(&err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(codes, std::vector<std::int32_t>({RP_OLE_NOTIFY_ACTIVATED}));
  RPOleState* s = rpOleGetControlInfo(window_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->instance, instance_);
  EXPECT_EQ(s->reportWindow, window_);
  EXPECT_EQ(s->activeObject, d);
  EXPECT_EQ(s->activeControl, d->controls[0]->control);
  EXPECT_TRUE(instance_->oleFlags & RP_OLE_INPLACE_ACTIVE);
  // A refusal keeps the object active and posts one retry per call, none
  // without retries.
  layer_.deactivation = Refused();
  EXPECT_EQ(rpOleDeactivate(window_, 0, parent_), 0);
  EXPECT_EQ(Posted(RP_MSG_OLE_DEACTIVATE_RETRY), 1);
  // With 1 as the second argument no retry is posted, but the result is the same 0, so the caller
  // learns in both cases that the object is still active.
  EXPECT_EQ(rpOleDeactivate(window_, 1, nullptr), 0);
  EXPECT_EQ(Posted(RP_MSG_OLE_DEACTIVATE_RETRY), 0);
  EXPECT_EQ(s->activeObject, d);
  layer_.deactivation = 0;
  EXPECT_EQ(rpOleDeactivate(window_, 0, nullptr), 1);
  EXPECT_EQ(s->activeObject, nullptr);
  EXPECT_FALSE(instance_->oleFlags & RP_OLE_INPLACE_ACTIVE);
  // Three calls for four attempts: the first one, made while nothing was active, never reached the
  // layer.
  EXPECT_EQ(layer_.Take(), "deactivate 1; deactivate 1; deactivate 1");
  // Destroying the control of an active object leaves no active state.
  Site()->OnUIActivate(&err);
  rpOleReset(window_, 1);
  EXPECT_EQ(s->activeObject, nullptr);
  // There is no "deactivate" in the list: a reset destroys the control without asking the object
  // first, and the active state is cleared with it.
  EXPECT_EQ(layer_.Take(), "destroy 1");
  EXPECT_FALSE(instance_->oleFlags & RP_OLE_HAS_CONTROLS);
}

TEST_F(OleInPlace, TheSiteAnswersWindowsRectanglesMenusAndModes) {
  RPOleDef* d = OpenWithObject(u"sizetodisplay=1");
  ASSERT_NE(d, nullptr);
  IROIClientSite* site = Site();
  ASSERT_NE(site, nullptr);
  std::int32_t err = -1;
  kvp::HWND w = nullptr;
  EXPECT_EQ(site->DocWindow(&w, &err), kvp::S_OK);
  EXPECT_EQ(w, parent_);
  // Fills in the window although it returns E_NOTIMPL, so the handle has to be judged by itself
  // and not by the result.
  EXPECT_EQ(site->Window(&w, &err), kvp::E_NOTIMPL);
  EXPECT_EQ(w, window_);
  site->FrameWindow(&w, &err);
  EXPECT_EQ(w, parent_);
  EXPECT_EQ(err, 0);
  kvp::gdi::Rect rect{};
  site->Rectangle(&rect, &err);
  EXPECT_EQ(err, 0);
  // The stored rectangle runs left, top, right, bottom, the same order as the site's answer.
  const auto& e = d->controls[0]->rect;
  EXPECT_EQ(std::vector<std::int32_t>({e[0], e[1], e[2], e[3]}),
            std::vector<std::int32_t>({rect.left, rect.top, rect.right, rect.bottom}))
      << "the painted rectangle while not active";
  EXPECT_GT(rect.right, rect.left);
  std::int32_t flag = -1;
  site->GetDesignMode(&flag, &err);
  EXPECT_EQ(flag, 0) << "size to display is set";
  site->IsDesignMode(&flag, &err);
  EXPECT_EQ(flag, 0);
  site->PreferSiteWindow(&flag, &err);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(site->OnDrop(&err), kvp::E_NOTIMPL);
  EXPECT_EQ(err, 0);
  // Menus: the owner fills the count on 2344, the object's entries are kept
  // before 2345.
  codes.clear();
  RPOleState* s = rpOleStateOf(instance_);
  // The owner in this fixture does not fill in a count, so the test puts 3 there beforehand and
  // expects it back once the request was sent.
  s->menuCount = 3;
  site->GetMenuEntryCount(&flag, &err);
  EXPECT_EQ(flag, 3);
  int entries = 0;
  site->GetMenuEntries(&entries, &err);
  // The state keeps the caller's pointer and not a copy, so the entries have to stay alive as long
  // as the menu is in use.
  EXPECT_EQ(s->menuEntries, &entries);
  EXPECT_EQ(codes, std::vector<std::int32_t>({RP_OLE_NOTIFY_MENU_REQUEST, RP_OLE_NOTIFY_MENU_GIVEN}));
  // Border space in frame mode 0: refused where the report window leaves
  // less room than asked towards the frame's edge.
  const kvp::gdi::Rect top{0, 1, 0, 0}, right{0, 0, 10, 10};
  // Asks for one unit at the top edge and is refused with 1, so the report window leaves no room
  // there. The next request, ten units at the right and at the bottom, is granted.
  site->SetFrameBorder(&top, &err);
  EXPECT_EQ(err, 1);
  site->SetFrameBorder(&right, &err);
  EXPECT_EQ(err, 0);
  // The notification function answers the same questions by code.
  std::int32_t block[6] = {50, 0, 0, 0, 0, 0};
  EXPECT_EQ(RP_ole_control_notify(block, nullptr), 0);
  EXPECT_EQ(RP_ole_control_notify(block, d), 0);
  void* answered = nullptr;
  // The handle starts at the third word of the block and is wider than one word on a 64-bit build,
  // so it is copied out byte by byte and not read as an integer.
  std::memcpy(&answered, block + 2, sizeof answered);
  EXPECT_EQ(answered, window_);
  block[0] = 87;
  RP_ole_control_notify(block, d);
  EXPECT_EQ(block[2], 1);
  block[0] = 82;
  RP_ole_control_notify(block, d);
  EXPECT_EQ(block[2], 0);
  block[0] = 61;
  EXPECT_EQ(RP_ole_control_notify(block, d), 1);
  std::int32_t border[6] = {71, 0, 0, 1, 0, 0};
  // The rectangle starts at the third word, so this is the same one unit at the top as above, and
  // the refusal comes back as the function's result.
  EXPECT_EQ(RP_ole_control_notify(border, d), 1);
}

}  // namespace

namespace {

TEST_F(OleInPlace, TheReportWindowDrivesActivationClosingAndRetries) {
  RPOleDef* d = OpenWithObject();
  ASSERT_NE(d, nullptr);
  ASSERT_NE(Site(), nullptr);
  layer_.Take();
  // A double click inside the painted object activates it in its parent.
  const auto& e = d->controls[0]->rect;
  // A mouse message packs y into the upper 16 bits and x into the lower. For an object painted at
  // 40, 2 the point is 42, 4, which is (4 << 16) | 42.
  const kvp::LPARAM inside = ((e[1] + 2) << 16) | (e[0] + 2);
  usr::send_message(window_, kvp::WM_LBUTTONDBLCLK, 0, inside);
  EXPECT_EQ(layer_.Take(false), "activate 1 parent");
  std::int32_t err = 0;
  // The recording layer only notes the activation, so the test has to report it through the site
  // before the object counts as active.
  Site()->OnUIActivate(&err);
  // Activation changes of the window reach the object, the owner is told.
  codes.clear();
  usr::send_message(window_, kvp::WM_ACTIVATE, 0, 0);
  usr::send_message(window_, kvp::WM_ACTIVATE, 1, 0);
  EXPECT_EQ(layer_.Take(), "window 1 0 0; window 1 0 1");
  // Other notifications may arrive in between, so only the two codes for the window's activation
  // are kept. Their order still matters: 2353 when the window loses it, 2354 when it comes back.
  codes.erase(std::remove_if(codes.begin(), codes.end(), [](std::int32_t c) { return c != 2353 && c != 2354; }),
              codes.end());
  EXPECT_EQ(codes, std::vector<std::int32_t>({2353, 2354}));
  rpOleIPResize(window_);
  kvp::gdi::Rect client{};
  usr::get_client_rect(parent_, &client);
  // The border is measured on the parent's client area, as the frame there is what the object may
  // use, and not on the report window.
  EXPECT_EQ(layer_.Take(), "border 1 0 " + std::to_string(client.right - client.left));
  // Closing waits for a refusing object; the retry closes the window that waited.
  layer_.deactivation = Refused();
  // The answer 1 says that the window did not close. Each of the two requests posts its own retry,
  // which is why two are counted below.
  EXPECT_EQ(usr::send_message(window_, kvp::WM_CLOSE, 0, 0), 1);
  EXPECT_EQ(usr::send_message(window_, kvp::WM_QUERYENDSESSION, 0, 0), 1);
  EXPECT_EQ(Posted(RP_MSG_OLE_DEACTIVATE_RETRY), 2);
  layer_.deactivation = 0;
  // The message carries the report window first and then the window that waits to close. Now that
  // the object lets go, the close is posted to that waiting window and not sent, so it is found in
  // the queue.
  EXPECT_EQ(usr::send_message(window_, RP_MSG_OLE_DEACTIVATE_RETRY, reinterpret_cast<kvp::WPARAM>(window_),
                              reinterpret_cast<kvp::LPARAM>(parent_)),
            0);
  usr::Message m{};
  EXPECT_TRUE(usr::peek_message(&m, parent_, kvp::WM_CLOSE, kvp::WM_CLOSE, kvp::PM_REMOVE));
  EXPECT_EQ(rpOleGetControlInfo(window_)->activeObject, nullptr);
  // A press outside the object active in place lets it go.
  Site()->OnUIActivate(&err);
  layer_.Take();
  // The object's box ends at 40 + 50 = 90 across, so a press at 150 misses it. The release follows
  // so that no press is left open for the next message.
  usr::send_message(window_, kvp::WM_LBUTTONDOWN, 0, (150 << 16) | 150);
  usr::send_message(window_, kvp::WM_LBUTTONUP, 0, (150 << 16) | 150);
  EXPECT_EQ(layer_.Take(false), "deactivate 1");
  EXPECT_FALSE(instance_->oleFlags & RP_OLE_INPLACE_ACTIVE);
  // With nothing active any more the same message that was held back before now answers 0.
  EXPECT_EQ(usr::send_message(window_, kvp::WM_CLOSE, 0, 0), 0);
}

}  // namespace
