/*
 * Exercises the run-time report built over a compiled definition: its bands, lookups, flags, owned
 * parts and services, and also the setting bits and stored record images of the instance. Most
 * tests compile a small definition through Compiled. Those that edit the instance's records
 * afterwards delete the report the compile made and call rpCreateRowpaneObject again, because a
 * report picks up its bands and objects when it is created. Scoped service overrides supply test
 * objects, logging parts or window answers. The setting and image tests need no compile and work
 * on zeroed records.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rpimage.h"

namespace {

// The overrides do no work, which leaves the base class's behaviour, such as lookup by name or
// definition, as what the tests observe.
class TestGob : public RPGob {
 public:
  using RPGob::RPGob;
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  std::int32_t Accept(IRPVisitor*) override { return 1; }
};

// Definitions in the instance's pool, as the object statements make them.
RPObjectDef* NewDef(RPInstance* r, RPBandDef* band, std::int16_t kind, const char16_t* name) {
  // Pool memory arrives without construction, so the assignment below gives every field its
  // default before the links are set.
  auto* d = static_cast<RPObjectDef*>(kvstg_alc(r->storage, sizeof(RPObjectDef), nullptr));
  *d = RPObjectDef{};
  d->kind = kind;
  d->band = band;
  // The copy gives the definition a name of its own in the pool instead of a pointer to a literal;
  // after Prepare the first test reads "Amount" back as "amount".
  d->name = name ? kvstg_strdup(r->storage, name, nullptr) : nullptr;
  // Appends at the tail and keeps both directions linked. A null lastObject marks the empty band,
  // the one case where firstObject has to be set too.
  if (band->lastObject) {
    band->lastObject->next = d;
    d->prev = band->lastObject;
  } else {
    band->firstObject = d;
  }
  band->lastObject = d;
  return d;
}

// Every definition gets a TestGob whatever its kind, so a kind matters only through the
// definition, as when CountGobsOfKind counts.
struct GobMaker : RPEngineServices {
  RPGob* CreateGob(RPObjectDef* d) override { return new TestGob(d); }
};

class ReportObject : public CompileTest {
 protected:
  // As a fixture member the override is in place before the test body compiles anything and lasts
  // until the body's locals are gone.
  ServicesOverride<GobMaker> maker;
};

TEST_F(ReportObject, BandsAndLookups) {
  Compiled c(Def(u"table(column=(type=long dbname=\"a\"))"));
  ASSERT_TRUE(c);
  RPInstance* r = c.r;
  // Header and detail get the same name in different case on purpose: both end as "amount", which
  // sets up the duplicate cases below.
  RPObjectDef* header = NewDef(r, r->header, RP_GOB_COLUMN, u"amount");
  RPObjectDef* detail = NewDef(r, r->detail, RP_GOB_COLUMN, u"Amount");
  RPObjectDef* total = NewDef(r, r->summary, RP_GOB_COMPUTE, u"Total");
  RPObjectDef* unnamed = NewDef(r, r->detail, RP_GOB_LINE, nullptr);
  // This report predates the four definitions. It is deleted first because the next call writes
  // its result over the same pointer.
  delete r->report;
  ASSERT_EQ(rpCreateRowpaneObject(r, &r->report), 1);
  RPRowpane* report = r->report;

  // Bands the record lacks stay absent.
  EXPECT_EQ(report->background, nullptr);
  EXPECT_EQ(report->foreground, nullptr);
  EXPECT_EQ(report->FindBand(r->detail), report->detail);
  EXPECT_EQ(report->FindBand(r->header), report->firstHeader);
  EXPECT_EQ(report->FindBand(r->summary), report->summary);
  EXPECT_EQ(report->FindBand(r->footer), report->footer);
  EXPECT_EQ(report->FindBand(nullptr), nullptr);
  EXPECT_EQ(report->detail->CountGobsOfKind(RP_GOB_COLUMN), 1);
  EXPECT_EQ(report->detail->CountGobsOfKind(RP_GOB_LINE), 1);

  report->Prepare();
  // Names are lower case and found only that way; of two equal names the
  // table keeps the first band's.
  EXPECT_EQ(std::u16string(detail->name), u"amount");
  EXPECT_EQ(report->FindObjectByName(u"total")->definition, total);
  EXPECT_EQ(report->FindObjectByName(u"Total"), nullptr);
  EXPECT_EQ(report->FindObjectByName(u"amount")->definition, header);
  // Two tables exist side by side: the instance's answers definitions, the report's answers
  // run-time objects.
  EXPECT_EQ(shhash_search(r->nameTable, u"total"), total);
  // Each name once; the tables refuse a second object of a name after it.
  EXPECT_EQ(r->nameTable->count, 2);
  // Of the four definitions the unnamed line has no entry and the two "amount" columns share one,
  // hence the count of 2 above. The 2 returned here is something else, the table's answer to a key
  // it already holds.
  EXPECT_EQ(shhash_insert(r->nameTable, detail), 2);
  EXPECT_EQ(shhash_insert(report->nameTable, report->FindGob(detail)), 2);
  // The other object of the shared name is found through its band.
  EXPECT_EQ(report->FindGob(detail)->definition, detail);
  EXPECT_EQ(report->FindGob(header)->definition, header);
  EXPECT_EQ(report->FindGob(unnamed)->definition, unnamed);
  EXPECT_EQ(report->FindGob(nullptr), nullptr);
  // Objects standing for each other through equal run-time numbers.
  RPObjectRuntime one{0, 7}, same{0, 7};
  // The copy is in no band's list, so its address alone finds nothing. It carries the name "total"
  // and number 7, which equals the number given to total, so FindGob answers total's object. Once
  // that number is 8, the 7 has no partner and the answer is null.
  RPObjectDef copy = *detail;
  copy.name = const_cast<char16_t*>(u"total");
  copy.runtime = &one;
  total->runtime = &same;
  EXPECT_EQ(report->FindGob(&copy)->definition, total);
  same.number = 8;
  EXPECT_EQ(report->FindGob(&copy), nullptr);
}

TEST_F(ReportObject, PrepareResetsPositionsAndSizesTheTabOrder) {
  Compiled c(Def(u"rowpane(rows_per_detail=2) table(column=(type=long dbname=\"a\") column=(type=long dbname=\"b\"))"));
  ASSERT_TRUE(c);
  RPInstance* r = c.r;
  for (int i = 0; i < 7; ++i) NewDef(r, r->detail, RP_GOB_COLUMN, nullptr);
  delete r->report;
  ASSERT_EQ(rpCreateRowpaneObject(r, &r->report), 1);
  RPDataTable* t = r->dataTable;
  // Both positions are moved off their reset value first; otherwise the checks for -1 could pass
  // without Prepare doing anything.
  t->currentRow = 5;
  t->currentColumn = 3;
  r->report->Prepare();
  EXPECT_EQ(t->currentRow, -1);
  EXPECT_EQ(t->currentColumn, -1);
  EXPECT_EQ(r->currentPosition, -1);
  EXPECT_EQ(t->tabPosition[0], -1);
  EXPECT_EQ(t->tabPosition[1], -1);
  ASSERT_NE(t->tabOrder, nullptr);
  EXPECT_EQ(t->tabOrderCapacity, 8);  // seven column objects and one more
  // Two rows of three column slots need more.
  for (RPObjectDef* o = r->detail->firstObject; o; o = o->next) o->kind = RP_GOB_LINE;
  // With every object turned into a line, no column object counts any more and the rows decide: 4
  // rows of 3 slots and one more make 13, above the 8 held so far.
  r->rowsPerDetail = 4;
  r->report->Prepare();
  EXPECT_EQ(t->tabOrderCapacity, 13);
  // A definition claiming a hundred million rows per detail gets the room the
  // tab order can ever hold, not gigabytes.
  r->rowsPerDetail = 100000000;
  r->report->Prepare();
  EXPECT_EQ(t->tabOrderCapacity, 0x8000);
}

// Records the order in which destructors and cleanups ran, oldest first. Logged objects keep a
// plain pointer to it, so a Log must outlive everything that writes to it.
struct Log {
  std::vector<std::string> entries;
};

// Reports its own end: the destructor appends the name, so the log shows both whether and when the
// owner deleted the part.
class LoggedPart : public RPObject {
 public:
  LoggedPart(Log* log, std::string name) : log(log), name(std::move(name)) {}
  ~LoggedPart() override { log->entries.push_back(name); }
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  Log* log;
  std::string name;
};

// Cleanup and destruction leave separate entries, "paint cleanup" and then "paint", so a test can
// tell a service that was cleaned up first from one that was just deleted.
class LoggedService : public RPRuntimeService {
 public:
  LoggedService(Log* log, std::string name) : log(log), name(std::move(name)) {}
  ~LoggedService() override { log->entries.push_back(name); }
  void Cleanup() override { log->entries.push_back(name + " cleanup"); }
  Log* log;
  std::string name;
};

struct PartMaker : RPEngineServices {
  RPObject* CreatePart(RPRowpane*, RPReportPart part, void* record) override {
    // The tree is the one part made without a record; for the others a null record means the
    // definition has no such part.
    if (!record && part != RPReportPart::Tree) return nullptr;
    // Indexed by the numeric value of the part, so the names must stay in the order of
    // RPReportPart.
    static const char* names[] = {"html table", "html gen", "css gen", "js gen", "xhtml gen", "xml gen", "xslt gen",
                                  "xml export", "xml import", "xhtml export", "pdf export", "tree", "viewport"};
    return new LoggedPart(&log, names[static_cast<int>(part)]);
  }
  RPRuntimeService* CreateService(RPRowpane*, RPServiceSlot slot) override {
    // Indexed by slot number. The cell names keep the later entries aligned; the destruction test
    // expects none of them in its log.
    static const char* names[] = {"cell 1", "edit style 1", "edit style 2", "rich text", "service 4", "cell 2",
                                  "print context", "service 7", "cell 3", "cell 4", "renderer", "paint"};
    return new LoggedService(&log, names[static_cast<int>(slot)]);
  }
  Log log;
};

TEST_F(CompileTest, DestructionOrder) {
  // Declared before the Compiled, so the override and its log are destroyed after it and still
  // exist if its teardown deletes a report.
  ServicesOverride<PartMaker> parts;
  Compiled c(Def(u"table()"));
  ASSERT_TRUE(c);
  RPInstance* r = c.r;
  int record = 0;
  // PartMaker only asks whether a record is set, so ten fields can share the address of one local
  // int that is never read.
  for (void** field : {&r->htmlTable, &r->htmlGen, &r->cssGen, &r->jsGen, &r->xhtmlGen, &r->xmlGen, &r->xsltGen,
                       &r->exportTemplates, &r->importTemplates, &r->viewport})
    *field = &record;
  delete r->report;
  // Deleting the compile's own report has already logged entries, at least its tree. The log is
  // emptied after that so it covers the new report alone.
  parts.log.entries.clear();
  ASSERT_EQ(rpCreateRowpaneObject(r, &r->report), 1);
  RPRowpane* report = r->report;
  report->CreateExportObjects();
  // Put straight into the slot instead of being asked for through Service; the report still owns
  // it, cleans it up and deletes it.
  report->services[static_cast<int>(RPServiceSlot::RichTextEditor)] = new LoggedService(&parts.log, "rich text");
  ASSERT_NE(report->Service(RPServiceSlot::Cell1), nullptr);
  ASSERT_NE(report->Service(RPServiceSlot::ConstructorCell), nullptr);
  EXPECT_EQ(static_cast<RPReportCell*>(report->Service(RPServiceSlot::Cell3))->report, report);
  delete report;
  r->report = nullptr;
  // The fields still point at a local int that never came from the instance's pool, so they are
  // cleared before the Compiled is torn down.
  for (void** field : {&r->htmlTable, &r->htmlGen, &r->cssGen, &r->jsGen, &r->xhtmlGen, &r->xmlGen, &r->xsltGen,
                       &r->exportTemplates, &r->importTemplates, &r->viewport})
    *field = nullptr;
  // Parts go first, in the order of their enum, then services by slot. Rich text, print context,
  // service 7 and paint get a Cleanup before their destructor, the others are only deleted, and
  // the cells leave no trace.
  const std::vector<std::string> expected = {
      "html table", "html gen", "css gen", "js gen", "xhtml gen", "xml gen", "xslt gen",
      "xml export", "xml import", "xhtml export", "pdf export", "tree", "viewport",
      "edit style 1", "edit style 2", "rich text cleanup", "rich text", "service 4",
      "print context cleanup", "print context", "service 7 cleanup", "service 7",
      "renderer", "paint cleanup", "paint"};
  EXPECT_EQ(parts.log.entries, expected);
}

TEST_F(CompileTest, BorrowedTreeStays) {
  ServicesOverride<PartMaker> parts;
  Compiled c(Def(u"table()"));
  ASSERT_TRUE(c);
  RPRowpane* report = c->report;
  // A log apart from the maker's shows the borrowed part's end by itself; it must still be empty
  // after the report is gone.
  Log own;
  auto* borrowed = new LoggedPart(&own, "borrowed");
  report->SetTree(borrowed);  // the report's own tree goes
  EXPECT_EQ(parts.log.entries.back(), "tree");
  // SetTree hands the part to the report; this flag takes ownership back, so the report's
  // destructor leaves the tree alone and the test deletes it itself.
  report->treeBorrowed = true;
  delete report;
  c->report = nullptr;
  EXPECT_TRUE(own.entries.empty());
  delete borrowed;
}

TEST_F(CompileTest, EnsureBandObjectMakesLayersOnce) {
  Compiled c(Def(u"table()"));
  ASSERT_TRUE(c);
  RPRowpane* report = c->report;
  RPBandDef* back = rpGetBackgroundBandDef(c.r);
  // The definition is made on the first request and kept, so a second request answers the same
  // record.
  EXPECT_EQ(rpGetBackgroundBandDef(c.r), back);
  EXPECT_EQ(back->scrollsVertically, 0);
  EXPECT_EQ(back->scrollsHorizontally, 1);
  // Having a layer definition does not yet give the report a band; that takes EnsureBandObject.
  EXPECT_EQ(report->background, nullptr);
  report->EnsureBandObject(back);
  ASSERT_NE(report->background, nullptr);
  RPBackgroundBand* made = report->background;
  // A repeated call must keep the existing band, since other code may hold a pointer to it.
  report->EnsureBandObject(back);
  EXPECT_EQ(report->background, made);
  EXPECT_EQ(report->FindBand(back), made);
  report->EnsureBandObject(rpGetForegroundBandDef(c.r));
  ASSERT_NE(report->foreground, nullptr);
  EXPECT_EQ(report->foreground->Kind(), RP_BAND_FOREGROUND);
  EXPECT_EQ(std::u16string(report->foreground->TypeName()), u"band");
  // A definition that is no layer makes nothing.
  RPBandDef stray{};
  report->EnsureBandObject(&stray);
  EXPECT_EQ(report->FindBand(&stray), nullptr);
}

TEST_F(CompileTest, GroupsMakeTheirBandsAndFlags) {
  Compiled c(Def(u"table()"));
  ASSERT_TRUE(c);
  RPInstance* r = c.r;
  // These band definitions live on the stack while the group record comes from the pool, which is
  // why the end of the test unhooks the group.
  RPBandDef header{}, trailer{};
  // An autosized header and, below, a suppressed one each raise one report flag while the report
  // is created; the flags check further down expects exactly these two.
  header.heightAutosize = 1;
  auto* g = static_cast<RPGroupDef*>(kvstg_alc(r->storage, sizeof(RPGroupDef), nullptr));
  *g = RPGroupDef{};
  g->headerBand = &header;
  g->trailerBand = &trailer;
  g->headerSuppress = 1;
  r->groups = g;
  delete r->report;
  ASSERT_EQ(rpCreateRowpaneObject(r, &r->report), 1);
  RPRowpane* report = r->report;
  ASSERT_NE(report->firstGroup, nullptr);
  EXPECT_EQ(report->FindGroup(g), report->firstGroup);
  EXPECT_EQ(report->FindBand(&trailer), report->firstGroup->trailerBand);
  EXPECT_EQ(report->firstGroup->headerBand->Kind(), RP_BAND_GROUP_HEADER);
  EXPECT_EQ(report->flags, RP_REPORT_GROUP_AUTOSIZE | RP_REPORT_GROUP_SUPPRESS);
  // A zero value clears the named bit and leaves the autosize bit standing.
  report->SetFlag(RP_REPORT_GROUP_SUPPRESS, 0);
  EXPECT_EQ(report->flags, RP_REPORT_GROUP_AUTOSIZE);
  delete report;
  r->report = nullptr;
  // The Compiled outlives the two local bands, so its instance must not reach them through the
  // group when it is torn down.
  r->groups = nullptr;
}

// A window is recognised by its address alone; the int behind it has no meaning.
struct WindowWords : RPEngineServices {
  RPInstance* WindowInstance(void* window) override { return window == &known ? instance : nullptr; }
  int known = 0;
  RPInstance* instance = nullptr;
};

TEST_F(CompileTest, ReportOfInstanceAndWindow) {
  // A non-null marker that is never dereferenced: finding null afterwards proves that the failing
  // call wrote its output.
  RPRowpane* out = reinterpret_cast<RPRowpane*>(1);
  EXPECT_EQ(rpCreateRowpaneObject(nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<RPRowpane*>(1);
  EXPECT_EQ(rpGetRowpaneOfInstance(nullptr, &out), 0);
  EXPECT_EQ(out, nullptr);
  Compiled c(Def(u"table()"));
  ASSERT_TRUE(c);
  ServicesOverride<WindowWords> windows;
  windows.instance = c.r;
  EXPECT_EQ(rpGetRowpaneOfWindow(&windows.known, &out), 1);
  EXPECT_EQ(out, c->report);
  int other = 0;
  EXPECT_EQ(rpGetRowpaneOfWindow(&other, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(rpGetRowpaneOfWindow(nullptr, &out), 0);
}

TEST_F(CompileTest, NameListsAreCopiedInStoredOrder) {
  Compiled c(Def(u"table()"));
  ASSERT_TRUE(c);
  RPRowpane* report = c->report;
  std::vector<std::u16string> texts[4];
  // Twelve slots hold the longest list; unused ones stay null. Every entry of RP_NAME_LIST_SIZES
  // must be at most 12.
  const char16_t* lists[4][12] = {};
  for (int l = 0; l < 4; ++l) {
    for (int i = 0; i < RP_NAME_LIST_SIZES[l]; ++i) {
      texts[l].push_back(u"L" + std::u16string(1, static_cast<char16_t>(u'0' + l)) + u"-" +
                         std::u16string(1, static_cast<char16_t>(u'a' + i)));
    }
    // Pointers are taken only once the vector is complete. A push_back may move the strings, and
    // short ones like "L0-a" usually keep their characters inside the object, so an earlier c_str
    // could dangle.
    for (int i = 0; i < RP_NAME_LIST_SIZES[l]; ++i) lists[l][i] = texts[l][i].c_str();
  }
  // The host passes them second, first, fourth, third.
  ASSERT_TRUE(report->SetNameLists(lists[1], lists[0], lists[3], lists[2]));
  for (int l = 0; l < 4; ++l) {
    char16_t* const* stored = report->NameList(l);
    ASSERT_NE(stored, nullptr);
    for (int i = 0; i < RP_NAME_LIST_SIZES[l]; ++i) {
      EXPECT_EQ(std::u16string(stored[i]), texts[l][i]);
      EXPECT_NE(stored[i], lists[l][i]);  // a copy
    }
  }
  // In the host's order the second argument is stored list 0. The lists passed as null read back
  // as null entries while at least one list is given; with all four null, NameList itself answers
  // null.
  EXPECT_TRUE(report->SetNameLists(nullptr, lists[0], nullptr, nullptr));
  EXPECT_EQ(report->NameList(1)[0], nullptr);
  EXPECT_EQ(std::u16string(report->NameList(0)[0]), u"L0-a");
  EXPECT_TRUE(report->SetNameLists(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(report->NameList(0), nullptr);
}

TEST(InstanceSettings, EachSettingIsOneBit) {
  RPDataTable table{};
  RPInstance r{};
  r.dataTable = &table;
  // Ties each setting to the word and the single bit it must use; the last two live in the data
  // table's flags, not in the instance.
  struct Case {
    RPSetting setting;
    std::uint32_t* word;
    std::uint32_t mask;
  } cases[] = {
      {RPSetting::ClipText, &r.printFlags, 1u << 30},
      {RPSetting::OverridePrintJob, &r.printFlags, 1u << 29},
      {RPSetting::CanUseDefaultPrinter, &r.printFlags, 1u << 27},
      {RPSetting::SyntaxModified, &r.stateFlags, 1u << 13},
      {RPSetting::PrintPreview, &r.stateFlags, 1u << 12},
      {RPSetting::QueryMode, &r.stateFlags, 1u << 1},
      {RPSetting::Nested, &r.optionFlags, 1u << 25},
      {RPSetting::NestedScope, &r.optionFlags, 1u << 24},
      {RPSetting::PrintCollate, &r.optionFlags, 1u << 19},
      {RPSetting::NoUserPrompt, &r.optionFlags, 1u << 7},
      {RPSetting::PrintButtons, &r.displayFlags, 1u << 31},
      {RPSetting::PreviewButtons, &r.displayFlags, 1u << 30},
      {RPSetting::PreviewOutline, &r.displayFlags, 1u << 11},
      {RPSetting::PrintBackground, &r.displayFlags, 1u << 4},
      {RPSetting::PreviewBackground, &r.displayFlags, 1u << 3},
      {RPSetting::HideGrayLine, &r.displayFlags, 1u << 21},
      {RPSetting::ScrollByPage, &r.displayFlags, 1u << 14},
      {RPSetting::RetrieveAsNeeded, &table.flags, 1u << 27},
      {RPSetting::UpdateKeyInPlace, &table.flags, 1u << 30},
  };
  // The word starts with every bit set but the tested one, so a setter that touches a neighbour
  // shows. For mask 1 << 1 the word goes 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFD.
  for (const Case& k : cases) {
    *k.word = ~k.mask;
    EXPECT_FALSE(rpGetSetting(&r, k.setting));
    rpSetSetting(&r, k.setting, true);
    EXPECT_EQ(*k.word, 0xFFFFFFFFu);
    EXPECT_TRUE(rpGetSetting(&r, k.setting));
    rpSetSetting(&r, k.setting, false);
    EXPECT_EQ(*k.word, ~k.mask);
    *k.word = 0;
  }
  // Without a data table its settings read as false and writing one is ignored.
  r.dataTable = nullptr;
  EXPECT_FALSE(rpGetSetting(&r, RPSetting::RetrieveAsNeeded));
  rpSetSetting(&r, RPSetting::UpdateKeyInPlace, true);  // nothing to set
  r.processing = 4;
  EXPECT_TRUE(r.IsGridLayout());
  r.processing = 2;
  EXPECT_FALSE(r.IsGridLayout());
  // 0x10 and 0x0F share no bit; 0x18 and 0x0F share 0x08.
  EXPECT_TRUE(rpNoneSet(0x10, 0x0F));
  EXPECT_FALSE(rpNoneSet(0x18, 0x0F));
}

// ---------------------------------------------------------------- images

std::uint32_t NumberOf(void* context, const RPImageField&, void* pointer) {
  // A pointer's number is the size of the vector after it was added, so the first one gets 1.
  auto* seen = static_cast<std::vector<void*>*>(context);
  seen->push_back(pointer);
  return static_cast<std::uint32_t>(seen->size());
}

// The inverse of NumberOf: number 1 answers the first pointer, a number past the end answers null.
// Numbers start at 1.
void* PointerOf(void* context, const RPImageField&, std::uint32_t number) {
  auto* seen = static_cast<std::vector<void*>*>(context);
  return number <= seen->size() ? (*seen)[number - 1] : nullptr;
}

TEST(RecordImages, InstanceRoundTripsInBothByteOrders) {
  static_assert(RP_INSTANCE_IMAGE_SIZE == 1082 && RP_BAND_IMAGE_SIZE == 144);
  RPInstance r{};
  r.back.color = 0x12345678;
  r.back.pictureScaleY = -7;
  r.units = 3;
  r.printFlags = 0x80000001u;
  r.labelEllipseWidth = 0x1234;
  r.customPageLength = -99;
  char16_t title[] = u"t";
  RPBandDef band{};
  r.messageTitle = title;
  r.detail = &band;
  r.report = reinterpret_cast<RPRowpane*>(&band);  // run time: never stored
  std::vector<void*> seen;
  std::uint8_t image[RP_INSTANCE_IMAGE_SIZE];
  rpImageStore(rpInstanceImage, &r, image, NumberOf, &seen);
  // The image is little-endian: 0x12345678 at offset 166 starts with 0x78 and ends with 0x12 at
  // 169.
  EXPECT_EQ(image[166], 0x78);
  EXPECT_EQ(image[169], 0x12);
  EXPECT_EQ(image[570], 0x34);
  EXPECT_EQ(image[571], 0x12);
  EXPECT_EQ(image[1030], 0);
  RPInstance back{};
  ASSERT_TRUE(rpImageLoad(rpInstanceImage, image, sizeof image, &back, false, PointerOf, &seen));
  EXPECT_EQ(back.back.color, r.back.color);
  EXPECT_EQ(back.back.pictureScaleY, -7);
  EXPECT_EQ(back.units, 3);
  EXPECT_EQ(back.printFlags, 0x80000001u);
  EXPECT_EQ(back.customPageLength, -99);
  EXPECT_EQ(back.messageTitle, title);
  EXPECT_EQ(back.detail, &band);
  EXPECT_EQ(back.report, nullptr);

  // The same image written by a machine of the other byte order.
  std::uint8_t swapped[RP_INSTANCE_IMAGE_SIZE];
  std::memcpy(swapped, image, sizeof image);
  // Only kinds stored as one value are reversed whole. Reversing a nested block would shuffle its
  // members, so the background's color is turned separately below, and it is the only background
  // member checked afterwards.
  for (std::uint16_t i = 0; i < rpInstanceImage.count; ++i) {
    const RPImageField& f = rpInstanceImage.fields[i];
    if (f.kind == RPFieldKind::Number || f.kind == RPFieldKind::Text || f.kind == RPFieldKind::Record ||
        f.kind == RPFieldKind::Expr)
      std::reverse(swapped + f.offset, swapped + f.offset + f.width);
  }
  std::reverse(swapped + 166, swapped + 170);  // color inside the background block
  RPInstance other{};
  ASSERT_TRUE(rpImageLoad(rpInstanceImage, swapped, sizeof swapped, &other, true, PointerOf, &seen));
  EXPECT_EQ(other.back.color, r.back.color);
  EXPECT_EQ(other.labelEllipseWidth, 0x1234);
  EXPECT_EQ(other.customPageLength, -99);
  EXPECT_EQ(other.messageTitle, title);
  // 100 bytes are fewer than the 1082 the layout needs, so the load is refused.
  EXPECT_FALSE(rpImageLoad(rpInstanceImage, image, 100, &other, false, nullptr, nullptr));
}

TEST(RecordImages, TablesAreOrderedAndInside) {
  for (const RPImageLayout* layout : {&rpInstanceImage, &rpBackgroundImage, &rpBandImage, &rpObjectHeaderImage}) {
    for (std::uint16_t i = 0; i < layout->count; ++i) {
      const RPImageField& f = layout->fields[i];
      EXPECT_LE(f.offset + f.width, layout->size) << f.name;
      // Gaps between fields are allowed, overlaps and disorder are not. The first field has no
      // predecessor to compare with.
      if (i) {
        EXPECT_GE(f.offset, layout->fields[i - 1].offset + layout->fields[i - 1].width) << f.name;
      }
      // A number needs the same width in the image and in memory. Pointer kinds are exempt, since
      // the image holds a number in place of the pointer.
      if (f.kind == RPFieldKind::Number) {
        EXPECT_EQ(f.width, f.memberSize) << f.name;
      }
    }
  }
  // The lookup wants the exact start of a field: 196 is one, 197 lies inside it and finds nothing.
  EXPECT_EQ(rpImageField(rpInstanceImage, 196)->name, std::string("picture.file"));
  EXPECT_EQ(rpImageField(rpInstanceImage, 197), nullptr);
}

}  // namespace
