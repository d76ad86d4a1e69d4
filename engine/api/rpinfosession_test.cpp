/*
 * Compiles small report definitions from text, opens an information session over each and compares
 * the records the session fills with expected values. Records are raw byte buffers: a test looks
 * up a field by name in the matching offset table, and address fields are followed into blocks of
 * the session or texts of the definition. For that reason the records are read between rpInfoBegin
 * and rpInfoEnd, while the compiled report is still alive. A second group of tests runs the
 * expression checks on a compile context built over a report's table, and the last one collects
 * resource names both from a compiled definition and from a library entry written to a temporary
 * file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdio>

#include "base/containers/shlist.h"
#include "base/libfile/lmi.h"
#include "engine/binary/rpbin.h"
#include "engine/api/rpinfosession.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rptreerecords.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/expr/rpexpr.h"
#include "engine/definition/rpexprnode.h"
#include "engine/styles/rpviewport3d.h"

namespace {

// Keeps the low byte of each unit, which is enough for the ASCII texts used here. A null address
// becomes "<null>", so an expectation can tell a missing text from an empty one.
std::string Narrow(const char16_t* s) {
  if (!s) return "<null>";
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

// A record read field by field at the offsets of its table.
template <typename Fields>
struct Fields_ {
  // The table and the bytes are both borrowed, not copied. A reader therefore shows what the
  // buffer holds at the moment of the call, and the buffer must outlive it.
  const Fields& table;
  const std::uint8_t* bytes;
  // Walks the table adding up widths until it meets the field with both the name and the offset
  // that rpInfoOffset gave, so a name that occurs twice still takes its width from the right
  // field. The value is put together low byte first, which needs no alignment: bytes 2C 01 give
  // 0x012C, that is 300. When nothing matches, the width stays 0 and the result is 0. It suits
  // fields of up to eight bytes; longer texts kept inside a record are read from their offset with
  // Chars.
  std::uint64_t Get(std::string_view name) const {
    const std::uint32_t at = rpInfoOffset(table, name, RP_INFO_POINTER);
    std::uint32_t width = 0;
    std::uint32_t off = 0;
    for (const RPInfoField& f : table) {
      if (off == at && f.name == name) width = rpInfoWidth(f, RP_INFO_POINTER);
      off += rpInfoWidth(f, RP_INFO_POINTER);
    }
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i) v |= std::uint64_t{bytes[at + i]} << (8 * i);
    return v;
  }
  // For fields that hold the address of a text. The address is followed at once, so the session or
  // definition that owns the text must still exist.
  std::string Text(std::string_view name) const {
    return Narrow(reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(Get(name))));
  }
};
// Lets the compiler deduce the table's type, so callers need not write it out.
template <typename Fields>
Fields_<Fields> Read(const Fields& table, const std::uint8_t* bytes) {
  return {table, bytes};
}

// The blob stands third with a plain column behind it. An enumeration that ends at the blob gives
// a and n, while one that merely skipped it would also give z. The columns a and n differ in key
// and updatewhereclause so that both values of each are seen.
const std::u16string kTable =
    u"table(column=(type=char(10) name=a dbname=\"t.a\" key=yes) column=(type=number name=n dbname=\"t.n\" "
    u"updatewhereclause=no) column=(type=blob name=b dbname=\"t.b\") column=(type=char(5) name=z dbname=\"t.z\") "
    u"retrieve=\"select a, n, b, z from t\")\n";

// A table without a blob column, for the group regions.
const std::u16string kGroupTable =
    u"table(column=(type=char(10) name=a dbname=\"t.a\") column=(type=number name=n dbname=\"t.n\") "
    u"column=(type=char(5) name=z dbname=\"t.z\") retrieve=\"select a, n, z from t\")\n";

// The regions of a session as "kind.index" texts, each with its record.
struct Region {
  // The bytes are a copy of the whole record, but the addresses inside them still lead to the
  // session's blocks.
  std::uint16_t kind, index;
  std::vector<std::uint8_t> bytes;
};
// One buffer serves the whole walk and is copied into each element, since the next call overwrites
// it. The walk leaves the session past its last region, and the addresses in the copies hold until
// rpInfoEnd.
std::vector<Region> Regions(RPInfoSession* s) {
  std::vector<Region> out;
  std::vector<std::uint8_t> rec(RP_INFO_REGION_SIZE);
  for (std::int32_t ok = rpInfoRegionFirst(s, rec.data()); ok; ok = rpInfoRegionNext(s, rec.data())) {
    const auto r = Read(rpInfoRegionFields, rec.data());
    out.push_back({static_cast<std::uint16_t>(r.Get("kind")), static_cast<std::uint16_t>(r.Get("index")), rec});
  }
  return out;
}
// A blank follows each region, the last one too, which is why the expected texts end with a blank.
std::string Order(const std::vector<Region>& regions) {
  std::string out;
  for (const Region& r : regions) out += std::to_string(r.kind) + "." + std::to_string(r.index) + " ";
  return out;
}

class InfoSession : public CompileTest {};

// Group 3 states no heights and still gets a header and a trailer region. The trailer index counts
// from the inside: with three groups 6.1 belongs to level 3 and 6.3 to level 1, whereas 5.1 is the
// header of level 1.
TEST_F(InfoSession, RegionsComeInBandOrder) {
  struct Case {
    const char16_t* bands;
    const char* order;
  } cases[] = {
      // Headers 1 to 3 outermost first before the detail, trailers
      // innermost first after it; summary before footer.
      {u"header(height=10) detail(height=20) group(level=1 by=(\"a\") header.height=5 trailer.height=6) "
       u"group(level=2 by=(\"n\" \"a\") header.height=7 trailer.height=8) group(level=3 by=(\"z\"))",
       "1.0 5.1 5.2 5.3 2.0 6.1 6.2 6.3 3.0 4.0 "},
      // No header band: no header region, detail, summary and footer still.
      {u"header(height=0) detail(height=20)", "1.0 2.0 3.0 4.0 "},
      // Several header bands keep their own numbers; the layers come first
      // and last.
      {u"header[2](height=3) detail(height=20)\n"
       u"text(band=background x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"B\")\n"
       u"text(band=foreground x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"F\")",
       "7.0 1.0 1.1 2.0 3.0 4.0 8.0 "},
  };
  for (const Case& c : cases) {
    Compiled report(Def(kGroupTable + c.bands));
    ASSERT_TRUE(report) << Narrow(report.error.c_str());
    RPInfoSession s;
    rpInfoBegin(report.r, &s);
    // A fresh session has its column cursor before the first column, whatever the regions are.
    EXPECT_EQ(s.column, -1);
    EXPECT_EQ(Order(Regions(&s)), c.order) << Narrow(c.bands);
    rpInfoEnd(&s);
    EXPECT_EQ(s.blocks, nullptr);
  }
}

// The two groups differ in each setting: the outer has a height, newpage and a sort, the inner has
// resetpagecount and a suppressed header. A value written to the wrong header, or carried over
// from the previous region, shows up at once.
TEST_F(InfoSession, GroupRegionsCarryTheirColumnsAndSort) {
  Compiled report(Def(kGroupTable + u"detail(height=20) group(level=1 by=(\"a\") header.height=5 newpage=yes "
                               u"sort=\"a A, n D\") group(level=2 by=(\"n\" \"z\") resetpagecount=yes "
                               u"header.suppress=yes)"));
  ASSERT_TRUE(report) << Narrow(report.error.c_str());
  RPInfoSession s;
  rpInfoBegin(report.r, &s);
  const std::vector<Region> regions = Regions(&s);
  ASSERT_EQ(Order(regions), "1.0 5.1 5.2 2.0 6.1 6.2 3.0 4.0 ");
  // The field holds the address of an array of text addresses, and the count says how many there
  // are. Each address is copied out with memcpy, so the array need not be aligned. For the inner
  // group the count is 2 and the result "n;z;".
  auto texts = [](const Region& r) {
    const auto f = Read(rpInfoRegionFields, r.bytes.data());
    std::string out;
    const auto* array = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(f.Get("groupcolumns")));
    for (std::uint64_t i = 0; i < f.Get("groupcolumncount"); ++i) {
      std::uintptr_t p = 0;
      std::memcpy(&p, array + i * RP_INFO_POINTER, RP_INFO_POINTER);
      out += Narrow(reinterpret_cast<const char16_t*>(p)) + ";";
    }
    return out;
  };
  EXPECT_EQ(texts(regions[1]), "a;");
  EXPECT_EQ(texts(regions[2]), "n;z;");
  EXPECT_EQ(texts(regions[4]), "n;z;");  // the first trailer is the innermost group's
  EXPECT_EQ(texts(regions[5]), "a;");

  const auto outer = Read(rpInfoRegionFields, regions[1].bytes.data());
  const auto inner = Read(rpInfoRegionFields, regions[2].bytes.data());
  EXPECT_EQ(outer.Get("height"), 5u);
  EXPECT_EQ(outer.Get("newpage"), 1u);
  EXPECT_EQ(outer.Get("resetpagecount"), 0u);
  EXPECT_EQ(inner.Get("resetpagecount"), 1u);
  EXPECT_EQ(inner.Get("header.suppress"), 1u);
  // A group without a sort has a zero address here, not an array with a count of 0.
  EXPECT_EQ(inner.Get("sort"), 0u);
  // Two keys: a count and two packed entries of a text address and 'a'/'d'.
  const auto* sort = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(outer.Get("sort")));
  ASSERT_NE(sort, nullptr);
  // The count takes two bytes, low byte first. The entries start right behind it at offset 2, so
  // the addresses in them need not be aligned and are taken out with memcpy.
  EXPECT_EQ(sort[0] | sort[1] << 8, 2);
  std::uintptr_t key = 0;
  // Entry i starts at 2 + i * RP_INFO_SORT_ENTRY_SIZE; this is entry 1, the key n. Its order
  // letter follows directly behind the address.
  std::memcpy(&key, sort + 2 + RP_INFO_SORT_ENTRY_SIZE, RP_INFO_POINTER);
  EXPECT_EQ(Narrow(reinterpret_cast<const char16_t*>(key)), "n");
  EXPECT_EQ(sort[2 + RP_INFO_POINTER], 'a');
  EXPECT_EQ(sort[2 + RP_INFO_SORT_ENTRY_SIZE + RP_INFO_POINTER], 'd');
  // Trailers carry no sort and no flags.
  const auto trailer = Read(rpInfoRegionFields, regions[5].bytes.data());
  EXPECT_EQ(trailer.Get("sort"), 0u);
  EXPECT_EQ(trailer.Get("newpage"), 0u);
  // The sort arrays and column arrays are the session's blocks.
  EXPECT_EQ(shlist_get_count(s.blocks), 5);
  // Frees the five blocks just counted: a column array for each of the two headers and two
  // trailers, and the sort array of the outer header. The addresses in the copied regions are dead
  // from here on.
  rpInfoEnd(&s);
}

TEST_F(InfoSession, ObjectsOfARegionInOrderWithoutLabelCopies) {
  Compiled report(Def(u"rowpane(processing=2) " + kTable +
                      u"detail(height=20)\n"
                      u"text(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"A\" name=first)\n"
                      u"column(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"50\" id=1 name=second)\n"
                      u"text(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"C\" name=third)\n"
                      u"line(band=detail x1=\"1\" y1=\"1\" x2=\"10\" y2=\"1\" name=fourth)\n"));
  ASSERT_TRUE(report) << Narrow(report.error.c_str());
  // The copies the label style makes for the further labels across.
  std::vector<RPObjectDef*> objects;
  for (RPObjectDef* d = report->detail->firstObject; d; d = d->next) objects.push_back(d);
  // The exact count makes the indexes 1 and 3 below valid and shows that the compile itself made
  // no further objects.
  ASSERT_EQ(objects.size(), 4u);
  // Sets the mark by hand on the second and the fourth object, so one skipped object lies between
  // two kept ones and the other stands at the end of the chain.
  objects[1]->flags |= RP_GOB_STYLE_OWN;
  objects[3]->flags |= RP_GOB_STYLE_OWN;

  RPInfoSession s;
  rpInfoBegin(report.r, &s);
  // Opening the session does not select a region. Objects can be asked for once rpInfoRegionFirst
  // has made one current.
  EXPECT_EQ(rpInfoGetFirstObject(&s), nullptr);  // no current region yet
  std::vector<std::uint8_t> rec(RP_INFO_REGION_SIZE);
  std::string kinds;
  for (std::int32_t ok = rpInfoRegionFirst(&s, rec.data()); ok; ok = rpInfoRegionNext(&s, rec.data())) {
    const auto f = Read(rpInfoRegionFields, rec.data());
    if (f.Get("kind") != RP_INFO_REGION_DETAIL) {
      EXPECT_EQ(rpInfoGetFirstObject(&s), nullptr) << f.Get("kind");  // a band without objects
      continue;
    }
    std::string names;
    for (RPObjectDef* d = rpInfoGetFirstObject(&s); d; d = rpInfoGetNextObject(&s))
      names += Narrow(d->name) + ":" + std::to_string(rpInfoGetObjectType(&s, d)) + " ";
    // The second and fourth objects are left out because of the flag, though the chain still links
    // them. Both of the remaining objects are texts, hence the same kind 7.
    EXPECT_EQ(names, "first:7 third:7 ");
    EXPECT_EQ(rpInfoGetNextObject(&s), nullptr);  // and again at the end
    kinds += "detail";
  }
  // Shows that the detail region came exactly once, so the object checks inside the loop did run.
  EXPECT_EQ(kinds, "detail");
  // Past the last region: 0 with the record untouched.
  std::vector<std::uint8_t> untouched(RP_INFO_REGION_SIZE, 0xAB);
  EXPECT_EQ(rpInfoRegionNext(&s, untouched.data()), 0);
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(RP_INFO_REGION_SIZE, 0xAB));

  // Works on a copy, so the compiled definition keeps its real kind. The two values lie on either
  // side of the upper limit: 16 gives -1, while 15 is still returned as it is.
  RPObjectDef other = *objects[0];
  other.kind = 16;
  EXPECT_EQ(rpInfoGetObjectType(&s, &other), -1);
  other.kind = RP_GOB_INKPIC;
  EXPECT_EQ(rpInfoGetObjectType(&s, &other), 15);
  rpInfoEnd(&s);
}

TEST_F(InfoSession, ColumnsStopAtTheFirstBlob) {
  Compiled report(Def(kTable + u"detail(height=20)"));
  ASSERT_TRUE(report) << Narrow(report.error.c_str());
  RPInfoSession s;
  rpInfoBegin(report.r, &s);
  std::vector<std::uint8_t> rec(RP_INFO_DATA_COLUMN_SIZE, 0xFF);
  // Next does not start an enumeration by itself: with the cursor still at -1 it returns 0, and
  // First is needed to reach column a.
  EXPECT_EQ(rpInfoGetNextColumn(&s, rec.data()), 0);  // the cursor starts before the columns
  ASSERT_EQ(rpInfoGetFirstColumn(&s, rec.data()), 1);
  // Reads the shared buffer in place, so its values have to be checked before the next call writes
  // column n over them.
  auto first = Read(rpInfoDataColumnFields, rec.data());
  EXPECT_EQ(first.Text("name"), "a");
  EXPECT_EQ(first.Text("dbname"), "t.a");
  EXPECT_EQ(first.Get("length"), 10u);  // the declared length of a char column
  EXPECT_EQ(first.Get("column"), 1u);
  EXPECT_EQ(first.Get("type"), RP_TYPE_CHAR);
  EXPECT_EQ(first.Get("key"), 1u);
  // Column a does not state this attribute, so the 1 is its default; column n turns it off and
  // must give 0.
  EXPECT_EQ(first.Get("updatewhereclause"), 1u);
  EXPECT_EQ(first.Get("validation"), 0u);
  ASSERT_EQ(rpInfoGetNextColumn(&s, rec.data()), 1);
  auto second = Read(rpInfoDataColumnFields, rec.data());
  EXPECT_EQ(second.Text("name"), "n");
  EXPECT_EQ(second.Get("column"), 2u);
  EXPECT_EQ(second.Get("type"), RP_TYPE_NUMBER);
  EXPECT_EQ(second.Get("key"), 0u);
  EXPECT_EQ(second.Get("updatewhereclause"), 0u);
  // The blob ends it: 0 now and on every further call, the record kept.
  const std::vector<std::uint8_t> kept = rec;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rpInfoGetNextColumn(&s, rec.data()), 0);
  EXPECT_EQ(rec, kept);
  // Two columns were returned and the cursor rests at 3. The repeated calls do not move it
  // further, otherwise a later call would step over the blob and return z.
  EXPECT_EQ(s.column, 3);
  rpInfoEnd(&s);
}

// The tree record of a report with a tree of type 1 (its attributes as the
// tree statement stores them): the values as stored but the expand level
// written back, the options only when there are some, and one level record
// per level linked both ways; another type makes none.
TEST_F(InfoSession, ATreeOfTypeOneGetsATreeRecordWithItsLevels) {
  // The two text objects serve only as a source of compiled text values, which the levels below
  // borrow for their icon names. The tree itself is built by hand.
  Compiled report(Def(kGroupTable + u"detail(height=20)\n"
                      u"text(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"t\" name=open)\n"
                      u"text(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"t\" name=shut)\n"));
  ASSERT_TRUE(report) << Narrow(report.error.c_str());
  RPObjectDef* texts = report->detail->firstObject;
  ASSERT_TRUE(texts && texts->next);
  RPTreeLevel levels[3] = {};
  levels[0].expandedIconName = static_cast<RPTextDef*>(texts)->text;
  levels[1].collapsedIconName = static_cast<RPTextDef*>(texts->next)->text;
  // The first value must reach the record as selectnodebymouse. Without options the same field
  // reads 0, which the two rounds of the loop compare.
  RPTreeOptions options{1, 0};
  RPTreeAttrs attrs{};
  attrs.type = 1;
  attrs.indent = 64;
  attrs.showConnectLines = 1;
  // The one number that changes on the way: 2 here is expected as 3 in the record. The indent of
  // 64 and the align mode of 3 come out unchanged.
  attrs.defaultExpandToLevel = 2;
  attrs.stateIconAlignMode = 3;
  attrs.levelCount = 3;
  for (int i = 0; i < 3; ++i) {
    levels[i].next = i < 2 ? &levels[i + 1] : nullptr;
    levels[i].previous = i > 0 ? &levels[i - 1] : nullptr;
  }
  attrs.firstLevel = &levels[0];
  attrs.lastLevel = &levels[2];
  // The definition now refers to locals of this test, so the address has to be taken out again
  // before they go.
  report->tree = &attrs;

  // The first round runs without options, the second with them. Each opens a session of its own
  // because rpInfoBegin is what builds the tree record; a change to the attributes afterwards
  // would not be seen.
  for (RPTreeOptions* o : {static_cast<RPTreeOptions*>(nullptr), &options}) {
    attrs.options = o;
    RPInfoSession s;
    rpInfoBegin(report.r, &s);
    std::uint8_t* const treeRecord = s.tree;  // the session is packed
    ASSERT_NE(treeRecord, nullptr);
    const auto t = Read(rpInfoTreeFields, treeRecord);
    EXPECT_EQ(t.Get("levels"), 3u);
    EXPECT_EQ(t.Get("showconnectlines"), 1u);
    EXPECT_EQ(t.Get("showleafnodeconnectlines"), 0u);
    EXPECT_EQ(t.Get("indent"), 64u);
    EXPECT_EQ(t.Get("defaultexpandtolevel"), 3u);
    EXPECT_EQ(t.Get("stateiconalignmode"), 3u);
    EXPECT_EQ(t.Get("selectnodebymouse"), o ? 1u : 0u);
    // The levels forward, then back from the last.
    std::vector<std::string> names;
    // Holds the record visited before the current one. It starts as null, so the first level's
    // back address must be 0, and each later one must equal the record just left. After the loop
    // it is the final level, which the tree's lastlevel must name.
    const std::uint8_t* last = nullptr;
    for (auto* l = reinterpret_cast<const std::uint8_t*>(t.Get("firstlevel")); l;
         l = reinterpret_cast<const std::uint8_t*>(Read(rpInfoTreeLevelFields, l).Get("next"))) {
      const auto r = Read(rpInfoTreeLevelFields, l);
      EXPECT_EQ(r.Get("previous"), reinterpret_cast<std::uintptr_t>(last));
      names.push_back(r.Text("expandedtreenodeiconname") + "/" + r.Text("collapsedtreenodeiconname"));
      last = l;
    }
    // Level 0 was given just the expanded icon, level 1 just the collapsed one and level 2
    // neither. An icon that is not set must come out as a null address, not as an empty text.
    EXPECT_EQ(names, (std::vector<std::string>{"t/<null>", "<null>/t", "<null>/<null>"}));
    EXPECT_EQ(t.Get("lastlevel"), reinterpret_cast<std::uintptr_t>(last));
    rpInfoEnd(&s);
    EXPECT_EQ(static_cast<std::uint8_t*>(s.tree), nullptr);
  }
  // The attributes and levels are still attached, so the missing record is due to the type alone.
  attrs.type = 0;
  RPInfoSession s;
  rpInfoBegin(report.r, &s);
  EXPECT_EQ(static_cast<std::uint8_t*>(s.tree), nullptr);
  rpInfoEnd(&s);
  // Detaches the local attributes before the report is destroyed.
  report->tree = nullptr;
}

// A crosstab whose columns, rows or values a Modify changed is read from
// its source definition when it keeps one; otherwise the instance itself.
TEST_F(InfoSession, AChangedCrosstabIsReadFromItsSource) {
  Compiled crosstab(Def(u"rowpane(processing=4)\n" + kGroupTable +
                        u"detail(height=20)\ncrosstab(band=foreground columns=\"a\")\n"));
  ASSERT_TRUE(crosstab) << Narrow(crosstab.error.c_str());
  Compiled source(Def(kGroupTable + u"detail(height=20)\n"));
  ASSERT_TRUE(source) << Narrow(source.error.c_str());
  ASSERT_TRUE(crosstab->foreground && crosstab->foreground->firstObject);
  // The cast fits only a crosstab object, so the kind is asserted before a field of the derived
  // type is used.
  auto* x = static_cast<RPCrosstabDef*>(crosstab->foreground->firstObject);
  ASSERT_EQ(x->kind, RP_GOB_CROSSTAB);
  // Both conditions are needed to switch: an unchanged crosstab ignores its source, and a changed
  // one without a source falls back to the instance.
  const struct {
    bool changed, hasSource, readsSource;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    x->changed = c.changed ? 1 : 0;
    crosstab->crosstabSource = c.hasSource ? source.r : nullptr;
    RPInfoSession s;
    rpInfoBegin(crosstab.r, &s);
    EXPECT_EQ(s.definition, c.readsSource ? source.r : crosstab.r) << c.changed << c.hasSource;
    // The storage context must follow the chosen definition, not the instance that was passed in.
    EXPECT_EQ(s.storage, s.definition->storage);
    rpInfoEnd(&s);
  }
  // The source report is declared later and so is destroyed first. Clearing the address keeps the
  // crosstab report from referring to a definition that is gone.
  crosstab->crosstabSource = nullptr;
  x->changed = 0;
}

TEST_F(InfoSession, SparseNamesAreTheDefinitionsText) {
  Compiled sparse(Def(kTable + u"detail(height=20)\nsparse(names=\"a~tn\")\n"));
  ASSERT_TRUE(sparse) << Narrow(sparse.error.c_str());
  Compiled plain(Def(kTable + u"detail(height=20)"));
  ASSERT_TRUE(plain);
  RPInfoSession s, p;
  rpInfoBegin(sparse.r, &s);
  rpInfoBegin(plain.r, &p);
  // Compares addresses, not characters: the result is the definition's own text, so the caller
  // must not free it and may use it no longer than the definition lives. In that text "~t" has
  // already become a tab.
  EXPECT_EQ(rpInfoSparse(&s), sparse->sparseNames);
  EXPECT_EQ(Narrow(rpInfoSparse(&s)), "a\tn");
  EXPECT_EQ(rpInfoSparse(&p), nullptr);
  rpInfoEnd(&s);
  rpInfoEnd(&p);
}

TEST_F(InfoSession, ReportFileNameIsAttachedOnce) {
  Compiled report(Def(kTable + u"detail(height=20)"));
  ASSERT_TRUE(report);
  // A null instance and a null name are both accepted and do nothing; the report still has no
  // storage record afterwards.
  rpInfoSetZQRFileName(nullptr, u"x.zqr", 0);
  rpInfoSetZQRFileName(report.r, nullptr, 0);
  EXPECT_EQ(report->storageRecord, nullptr);
  rpInfoSetZQRFileName(report.r, u"/nonexistent/first.zqr", 0);
  ASSERT_NE(report->storageRecord, nullptr);
  EXPECT_EQ(Narrow(report->storageRecord->fileName), "/nonexistent/first.zqr");
  EXPECT_EQ(report->storageRecord->root, nullptr);  // the file could not be opened
  // The record with the first name blocks the second one, even though the first file could not be
  // opened.
  rpInfoSetZQRFileName(report.r, u"/nonexistent/second.zqr", 0);
  EXPECT_EQ(Narrow(report->storageRecord->fileName), "/nonexistent/first.zqr");
  rpReleaseReportStorage(report.r);

  // A report file that opens: its root storage is kept with the name.
  const std::string path = ::testing::TempDir() + "infofile_" + std::to_string(::getpid()) + ".zqr";
  const std::u16string name(path.begin(), path.end());
  RPStorage* made = nullptr;
  ASSERT_EQ(rpStgCreateFile(name.c_str(), RP_STG_CREATE, 0, &made), kvp::S_OK);
  // The file on disk is all that is needed; the instance opens its own root storage from the name
  // below.
  made->Release();
  Compiled other(Def(kTable + u"detail(height=20)"));
  ASSERT_TRUE(other);
  rpInfoSetZQRFileName(other.r, name.c_str(), 0);
  ASSERT_NE(other->storageRecord, nullptr);
  EXPECT_NE(other->storageRecord->root, nullptr);
  // Lets go of the root storage but leaves the record in place, which is why its root can still be
  // read and compared with null. It comes before the file is removed.
  rpReleaseReportStorage(other.r);
  EXPECT_EQ(other->storageRecord->root, nullptr);
  std::remove(path.c_str());
}

// ---------------------------------------------------------------- checks

class InfoVerify : public CompileTest {
 protected:
  // The base class sets up first because the report is compiled here. The context is then built
  // over this report's own table, so the checked texts can name the columns a, n, b and z.
  void SetUp() override {
    CompileTest::SetUp();
    report = std::make_unique<Compiled>(Def(kTable + u"detail(height=20)"));
    ASSERT_TRUE(*report);
    env = rpExprCreateTableContextFor(report->r, report->r->dataTable, nullptr);
    ASSERT_NE(env, nullptr);
  }
  // The context uses the report's pool, so it is destroyed here, before the fixture's members and
  // with them the report are released.
  void TearDown() override {
    rpExprDestroyContext(env);
    CompileTest::TearDown();
  }
  std::string Error() const { return Narrow(env->error); }
  std::unique_ptr<Compiled> report;
  RPExprCompileContext* env = nullptr;
};

// The aggregate case is itself a comparison, so it fails for the aggregate and not for its type.
// The next two compile well but give a number and a text, which earns the type message. The last
// does not compile at all.
TEST_F(InfoVerify, FiltersMustBeTrueFalseWithoutAggregates) {
  struct Case {
    const char16_t* text;
    std::int32_t result;
    const char* error;  // none: the compiler's own message
  } cases[] = {
      {u"n > 1 and a = 'x'", 1, ""},
      {u"sum(n for all) > 5", 0, "Expression cannot contain an aggregate function."},
      {u"n + 1", 0, "Expression does not evaluate to true/false."},
      {u"a", 0, "Expression does not evaluate to true/false."},
      {u"n > ", 0, nullptr},
  };
  for (const Case& c : cases) {
    env->text = c.text;
    // The filler removes the message of the previous case and leaves no terminator, so whatever is
    // read afterwards was written by this check. For the valid filter that must be an empty text.
    std::fill(std::begin(env->error), std::end(env->error), u'#');
    EXPECT_EQ(rpInfoVerifyFilter(env), c.result) << Narrow(c.text);
    if (c.error) {
      EXPECT_EQ(Error(), c.error) << Narrow(c.text);
    } else {
      // Compiles the same text directly to get the compiler's own message, so the expectation does
      // not depend on its wording. The check must hand that message on unchanged.
      char16_t own[RP_EXPR_ERROR_SIZE] = {};
      EXPECT_EQ(rpExprCompile(env, c.text, RP_KIND_ANYTYPE, 0, own), nullptr);
      EXPECT_NE(own[0], 0);
      EXPECT_EQ(Error(), Narrow(own)) << Narrow(c.text);
    }
  }
  // Nothing of a check stays in the context's pool: it keeps working.
  EXPECT_EQ(env->pool, report->r->pool);
}

TEST_F(InfoVerify, ComputesAndStatementLists) {
  env->text = u"n * 2";
  EXPECT_EQ(rpInfoVerifyCompute(env), 1);
  env->text = u"upper(a)";
  EXPECT_EQ(rpInfoVerifyCompute(env), 1);
  env->text = u"n * ";
  EXPECT_EQ(rpInfoVerifyCompute(env), 0);
  EXPECT_NE(Error(), "");
  // With no text there is no compiler message to pass on, so the general one must appear and not
  // the message left by the failed compile before.
  env->text = nullptr;  // nothing to compile: the general message
  EXPECT_EQ(rpInfoVerifyCompute(env), 0);
  EXPECT_EQ(Error(), "Expression is not valid.");

  env->text = u"a, n + 1, upper(z)";
  shlist* items = rpInfoVerifyStmt(env);
  ASSERT_NE(items, nullptr);
  std::string texts;
  // Each cell holds the address of a text, so it is followed once more before it is read. The
  // lists of resource names further down are different: there the elements are the texts
  // themselves.
  for (void* cell = shlist_get_first(items); cell; cell = shlist_get_next(items))
    texts += Narrow(*static_cast<char16_t**>(cell)) + ";";
  EXPECT_EQ(texts, "a; n + 1; upper(z);");  // each item as the list wrote it
  // One item that does not compile makes the whole list fail, so the valid item a is not returned
  // on its own.
  env->text = u"a, n +";
  EXPECT_EQ(rpInfoVerifyStmt(env), nullptr);

  env->text = u"a, n";
  const auto* list = static_cast<const RPExprListValue*>(rpInfoParseStmt(env));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 2);
  // An item's text starts right behind the comma, so the blank before n belongs to it.
  EXPECT_EQ(Narrow(list->items[1]->text), " n");
}

TEST_F(InfoVerify, ColumnNamesAreHashedAnew) {
  // A context whose hash lost its columns finds them again.
  shhash_delete(env->columnHash);
  // The new hash is keyed by column name and lives in the context's own storage and pool, but
  // nothing is put into it. The filter on z can compile only if the check fills it again from the
  // columns.
  env->columnHash = shhash_new(1, [](void* e) -> void* { return static_cast<RPExprColumnEntry*>(e)->name; }, 0, 0,
                               env->storage, env->pool);
  env->text = u"z = 'q'";
  EXPECT_EQ(rpInfoVerifyFilter(env), 1) << Error();
  // The array counts from 0 and the column numbers from 1, so z at index 3 has number 4.
  EXPECT_EQ(env->columns[3].number, 4);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- table record

class InfoTable : public CompileTest {
 protected:
  // Meant for one call per test, since TearDown ends a single session. The record starts as 0xFF,
  // so a field that reads 0 was really written. If the compile fails, the session is not opened
  // and the untouched bytes come back.
  std::vector<std::uint8_t> Fill(const std::u16string& statements) {
    report = std::make_unique<Compiled>(Def(statements));
    EXPECT_TRUE(*report) << Narrow(report->error.c_str());
    std::vector<std::uint8_t> rec(RP_INFO_TABLE_SIZE, 0xFF);
    if (!*report) return rec;
    rpInfoBegin(report->r, &session);
    rpInfoTable(&session, rec.data());
    return rec;
  }
  // Ends the session while the report it refers to still exists; the report goes later with the
  // fixture.
  void TearDown() override {
    if (report && *report) rpInfoEnd(&session);
    CompileTest::TearDown();
  }
  std::unique_ptr<Compiled> report;
  // Starts out zeroed for a reason: the report record tests below set the report but use a local
  // session, so TearDown hands this one to rpInfoEnd without a begin.
  RPInfoSession session{};
};

// A text kept inside a record, at any offset.
std::string Chars(const std::uint8_t* at) {
  // Goes byte by byte because such a text can start at an odd offset, as the argument text at 259
  // does. It stops at the first unit whose two bytes are both zero.
  std::string out;
  for (; at[0] | at[1]; at += 2) out += static_cast<char>(at[0] | at[1] << 8);
  return out;
}

// Returns the address held in a field of the table record, null when the field is 0. Callers cast
// it to bytes where it leads to an array.
const char16_t* At(const std::vector<std::uint8_t>& rec, std::string_view field) {
  return reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(Read(rpInfoTableFields, rec.data()).Get(field)));
}

// The three blocks counted at the end are the select statement, the sort array and the argument
// array. The update table and the filter come from texts that need no block.
TEST_F(InfoTable, SortArgumentsStatementAndSettings) {
  const auto rec = Fill(
      u"table(column=(type=char(10) name=a dbname=\"t.a\") column=(type=number name=n dbname=\"t.n\") "
      u"retrieve=\"select a, n from t where a = :s and n > :m\" update=\"t\" updatewhere=1 "
      u"sort=\"a A, n D\" filter=\"n > 1\" "
      u"arguments=((\"s\", stringlist, \"third\") (\"m\", number) (\"d\", date)))\n");
  const auto f = Read(rpInfoTableFields, rec.data());
  EXPECT_EQ(f.Get("columncount"), 2u);
  EXPECT_EQ(f.Get("sourcekind"), RP_SOURCE_SQL);
  EXPECT_EQ(f.Get("updatewhere"), 1u);
  EXPECT_EQ(f.Text("update"), "t");
  EXPECT_EQ(f.Text("filter"), "n > 1");
  EXPECT_EQ(f.Get("inmemory"), 1u);
  EXPECT_EQ(f.Get("data"), 0u);  // no stored rows
  EXPECT_EQ(f.Get(""), 0u);
  // The statement with its bind variables written back.
  EXPECT_EQ(Narrow(At(rec, "select")), "select a, n from t where a = :s and n > :m");

  // Two keys: 2 + 2 x (address and order) bytes.
  const auto* sort = reinterpret_cast<const std::uint8_t*>(At(rec, "sort"));
  ASSERT_NE(sort, nullptr);
  EXPECT_EQ(sort[0] | sort[1] << 8, 2);
  EXPECT_EQ(sort[2 + RP_INFO_POINTER], 'a');
  EXPECT_EQ(sort[2 + RP_INFO_SORT_ENTRY_SIZE + RP_INFO_POINTER], 'd');

  // The arguments: the count twice, then a record each with the name, the
  // type code (a string list is 4) and the optional text.
  const auto* args = reinterpret_cast<const std::uint8_t*>(At(rec, "arguments"));
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args[0] | args[1] << 8, 3);
  EXPECT_EQ(args[2] | args[3] << 8, 3);
  struct Want {
    const char* name;
    std::uint8_t type;
    const char* text;
  } want[] = {{"s", 4, "third"}, {"m", 1, ""}, {"d", 7, ""}};
  for (int i = 0; i < 3; ++i) {
    // Two counts of two bytes come first, so the records start at offset 4. In each the name takes
    // 258 bytes, the type one byte at 258, and the text starts at 259. An argument without a text
    // gives an empty one.
    const std::uint8_t* a = args + 4 + i * RP_INFO_ARGUMENT_SIZE;
    EXPECT_EQ(Chars(a), want[i].name);
    EXPECT_EQ(a[258], want[i].type) << want[i].name;
    EXPECT_EQ(Chars(a + 259), want[i].text);
  }
  // The arrays and the statement are the session's blocks.
  EXPECT_EQ(shlist_get_count(session.blocks), 3);
}

// Eight values over four columns make two rows. They cover a quoted text with an escaped quote,
// one with an escaped tilde, an empty text, and nulls both inside and at the very end.
TEST_F(InfoTable, StoredRowsAsDataText) {
  const auto rec = Fill(
      u"table(column=(type=char(10) name=a dbname=\"t.a\") column=(type=char(10) name=b dbname=\"t.b\") "
      u"column=(type=number name=n dbname=\"t.n\") column=(type=date name=d dbname=\"t.d\"))\n"
      u"data(\"a~\"b\", null, 2.5, 2026-12-30, \"q~~\", \"\", 10, null)\n");
  // A null is followed by a blank where other values have a comma, so the first row reads "null
  // 2.5" and the end reads "null ) ". The escapes are written back as they were in the source
  // text.
  EXPECT_EQ(Narrow(At(rec, "data")),
            "data(\"a~\"b\", null 2.5, 2026-12-30, \"q~~\", \"\", 10, null ) ");
  EXPECT_EQ(Read(rpInfoTableFields, rec.data()).Get("sourcekind"), 1u);
  EXPECT_EQ(At(rec, "select"), nullptr);
  EXPECT_EQ(At(rec, "sort"), nullptr);
  EXPECT_EQ(At(rec, "arguments"), nullptr);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- report record

// A report with viewport settings gives its own numbers and texts.
TEST_F(InfoTable, ReportRecordCarriesTheViewportSettings) {
  // Comes before the compile because the report's text contains a viewport3d statement.
  rpInstallViewport3D();
  report = std::make_unique<Compiled>(Def(u"rowpane(units=1)\ntable(column=(type=char(10) name=a dbname=\"t.a\"))\n"
                                          u"viewport3d(camera.distance=700 quality=2 rotation.x=\"15\")\n"));
  ASSERT_TRUE(*report) << Narrow(report->error.c_str());
  RPInfoSession s;
  rpInfoBegin(report->r, &s);
  std::vector<std::uint8_t> rec(RP_INFO_ROWPANE_SIZE, 0xFF);
  rpInfoRowpane(&s, rec.data());
  const auto f = Read(rpInfoRowpaneFields, rec.data());
  EXPECT_EQ(f.Get("camera.distance"), 700u);
  EXPECT_EQ(f.Get("quality"), 2u);
  // The statement gives no page width, so this is the default beside the stated distance and
  // quality. The rotations are addresses of texts: the stated one leads to "15", the other is
  // null.
  EXPECT_EQ(f.Get("pages.width"), 1000u);
  auto text = [&](std::string_view name) {
    return reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(f.Get(name)));
  };
  EXPECT_EQ(Narrow(text("rotation.x")), "15");
  EXPECT_EQ(text("rotation.y"), nullptr);
  rpInfoEnd(&s);
}

// Two of the cases state three rows per detail, but the record gives 3 for processing 0 alone; the
// label case gives 1.
TEST_F(InfoTable, ReportRecordByStyle) {
  const std::u16string table = u"table(column=(type=char(10) name=a dbname=\"t.a\"))\n";
  struct Case {
    const char16_t* rowpane;
    std::uint32_t processing, rowsPerDetail, shape;
  } cases[] = {
      {u"rowpane(rows_per_detail=3 ", 0, 3, 0},
      {u"rowpane(processing=1 ", 1, 1, 0},
      {u"rowpane(processing=2 label.shape=rectangle label.width=300 label.rows=4 rows_per_detail=3 ", 2, 1, 6},
  };
  // At 70 characters the name is longer than its place in the record, so the cut has to happen.
  // Both strings are declared outside the loop because the report keeps just their addresses.
  std::u16string printer(70, u'p'), document = u"doc";
  for (const Case& c : cases) {
    report = std::make_unique<Compiled>(Def(c.rowpane + std::u16string(u")\n") + table));
    ASSERT_TRUE(*report) << Narrow(report->error.c_str()) << Narrow(c.rowpane);
    report->r->printerName = printer.data();  // as a program may set them
    report->r->printDocumentName = document.data();
    // Replaces the shape the compiler stored by 4, which must come out as 6. The expected shape
    // also marks the label case, as the other two cases expect 0.
    if (c.shape) report->r->labelShape = 4;  // as an older stored definition keeps it
    RPInfoSession s;
    rpInfoBegin(report->r, &s);
    std::vector<std::uint8_t> rec(RP_INFO_ROWPANE_SIZE, 0xFF);
    rpInfoRowpane(&s, rec.data());
    const auto f = Read(rpInfoRowpaneFields, rec.data());
    EXPECT_EQ(f.Get("rows_per_detail"), c.rowsPerDetail);
    EXPECT_EQ(f.Get("label.shape"), c.shape);
    EXPECT_EQ(f.Get("label.width"), c.shape ? 300u : 0u);  // label fields only for the label style
    EXPECT_EQ(f.Get("processing"), c.processing);
    // A printer name of 70 characters: its first 63 and zeros.
    const std::uint8_t* name = rec.data() + rpInfoOffset(rpInfoRowpaneFields, "print.printername", RP_INFO_POINTER);
    EXPECT_EQ(Chars(name), std::string(63, 'p'));
    EXPECT_EQ(name[126] | name[127], 0);
    EXPECT_EQ(Chars(rec.data() + rpInfoOffset(rpInfoRowpaneFields, "print.documentname", RP_INFO_POINTER)), "doc");
    // No three-dimensional view settings: the defaults.
    EXPECT_EQ(f.Get("camera.distance"), 500u);
    EXPECT_EQ(f.Get("pages.width"), 1000u);
    EXPECT_EQ(f.Get("pages.height"), 1000u);
    EXPECT_EQ(f.Get("camera.elevation"), 0u);
    // Not a rich-text report: its block stays zero.
    const std::uint32_t from = rpInfoOffset(rpInfoRowpaneFields, "richtext.detail", RP_INFO_POINTER);
    const std::uint32_t to = rpInfoOffset(rpInfoRowpaneFields, "hidegrayline", RP_INFO_POINTER);
    // The buffer held 0xFF before, so a zero in each byte of this range shows that the block was
    // cleared and not just skipped.
    for (std::uint32_t i = from; i < to; ++i) EXPECT_EQ(rec[i], 0) << i;
    // Must come before the next round, which replaces the report this session refers to.
    rpInfoEnd(&s);
  }
}

TEST_F(InfoTable, RichTextSettingsAreMadeOnce) {
  report = std::make_unique<Compiled>(Def(u"rowpane(processing=7)\ntable(column=(type=char(10) name=a dbname=\"t.a\"))\n"));
  ASSERT_TRUE(*report) << Narrow(report->error.c_str());
  report->r->richText = nullptr;  // as a definition without rich-text settings
  RPInfoSession s;
  rpInfoBegin(report->r, &s);
  std::vector<std::uint8_t> first(RP_INFO_ROWPANE_SIZE), second(RP_INFO_ROWPANE_SIZE);
  rpInfoRowpane(&s, first.data());
  ASSERT_NE(report->r->richText, nullptr);
  // The settings are stored in the definition and not in the session. The second call has to find
  // them there: the same address and a byte for byte equal record show that it made nothing new.
  const RPRichTextSettings* made = report->r->richText;
  rpInfoRowpane(&s, second.data());
  EXPECT_EQ(report->r->richText, made);
  EXPECT_EQ(first, second);
  const auto f = Read(rpInfoRowpaneFields, first.data());
  EXPECT_EQ(f.Get("richtext.headerfooter"), 1u);
  EXPECT_EQ(f.Get("richtext.popmenu"), 1u);
  EXPECT_EQ(f.Get("richtext.toolbar"), 0u);
  EXPECT_EQ(f.Get("richtext.displayonly"), 0u);
  EXPECT_EQ(f.Get("richtext.backcolor"), 0xFFFFFFu);
  EXPECT_EQ(f.Get("richtext.inputfieldbackcolor"), 0x20000000u);
  EXPECT_EQ(f.Get("richtext.scale"), 1000u);
  rpInfoEnd(&s);
}

// The rich-text block's input-field lists: one element per field of the
// rich-text field lists, the first first and every later one put directly
// behind it; the option bytes from the line-remove, multiline, width
// sizing and alignment settings.
TEST_F(InfoTable, RichTextInputFieldsAreListedFirstThenInReverse) {
  report = std::make_unique<Compiled>(Def(
      u"rowpane(processing=7)\n"
      u"table(column=(type=char(10) name=a dbname=\"t.a\") column=(type=number name=n dbname=\"t.n\"))\n"
      u"compute(name=c1 expression=\"1\" alignment=\"1\" width=\"40\" lineremove=yes)\n"
      u"compute(name=c2 expression=\"'x'\" multiline=yes)\n"
      u"compute(name=c3 expression=\"2\")\n"
      u"compute(name=c4 expression=\"3\")\n"
      u"column(id=1 name=a width=\"80\" alignment=\"0\" lineremove=yes)\n"
      u"column(id=2 name=n width=\"30\" multiline=yes)\n"));
  ASSERT_TRUE(*report) << Narrow(report->error.c_str());
  ASSERT_NE(report->r->richText, nullptr);
  std::vector<std::string> chain;
  // The names are taken from the definition's own chain, so the test does not assume that it
  // follows the order of the source text.
  for (const RPObjectDef* d = report->r->richText->firstCompute; d; d = d->next) chain.push_back(Narrow(d->name));
  ASSERT_EQ(chain.size(), 4u);
  RPInfoSession s;
  rpInfoBegin(report->r, &s);
  std::vector<std::uint8_t> rec(RP_INFO_ROWPANE_SIZE);
  rpInfoRowpane(&s, rec.data());
  const auto f = Read(rpInfoRowpaneFields, rec.data());
  struct Element {
    std::string name;
    std::uint64_t options, options2, width, resulttype;
  };
  std::vector<Element> computes;
  for (auto* e = reinterpret_cast<const std::uint8_t*>(f.Get("richtext.computefields")); e;
       e = reinterpret_cast<const std::uint8_t*>(Read(rpInfoComputeInputFields, e).Get("next"))) {
    const auto r = Read(rpInfoComputeInputFields, e);
    computes.push_back({r.Text("name"), r.Get("options"), r.Get("options2"), r.Get("width"), r.Get("resulttype")});
    EXPECT_NE(r.Text("expression"), "<null>");
  }
  ASSERT_EQ(computes.size(), 4u);
  const std::vector<std::string> order = {computes[0].name, computes[1].name, computes[2].name, computes[3].name};
  // Putting each later field directly behind the first gives 0, then 0 1, then 0 2 1 and finally 0
  // 3 2 1, counted by position in the chain.
  EXPECT_EQ(order, (std::vector<std::string>{chain[0], chain[3], chain[2], chain[1]}));
  for (const Element& e : computes) {
    if (e.name == "c1") {
      // Seen across the four checked fields, 0x40 goes with lineremove=yes and 0x20 with
      // multiline=yes, while the alignment 1 adds 0x01 and the alignment 0 adds nothing. All four
      // carry 0x80, whether they state a width or not.
      EXPECT_EQ(e.options, 0x40u | 0x80u | 0x01u);
      EXPECT_EQ(e.width, 40u);
      EXPECT_EQ(e.resulttype, 2u);
    } else if (e.name == "c2") {
      EXPECT_EQ(e.options, 0x20u | 0x80u);
      EXPECT_EQ(e.options2, 1u);
      EXPECT_EQ(e.resulttype, 1u);
    }
  }
  std::vector<Element> columns;
  for (auto* e = reinterpret_cast<const std::uint8_t*>(f.Get("richtext.columnfields")); e;
       e = reinterpret_cast<const std::uint8_t*>(Read(rpInfoColumnInputFields, e).Get("next"))) {
    const auto r = Read(rpInfoColumnInputFields, e);
    // Column fields are not checked for a result type, so the last member is filled with 0.
    columns.push_back({r.Text("name"), r.Get("options"), r.Get("options2"), r.Get("width"), 0});
  }
  // With two fields, the order first and then reversed is the same as the plain order, so a comes
  // before n.
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].name, "a");
  EXPECT_EQ(columns[0].options, 0x40u | 0x80u);
  EXPECT_EQ(columns[0].width, 80u);
  EXPECT_EQ(columns[1].name, "n");
  EXPECT_EQ(columns[1].options, 0x20u | 0x80u);
  EXPECT_EQ(columns[1].options2, 1u);
  rpInfoEnd(&s);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- resource names

// Global functions the expressions may call.
struct Functions : RPExprServices {
  // Creating the object installs it as the current services and remembers the former ones, which
  // the destructor puts back. It must therefore exist before a text that calls these functions is
  // compiled.
  RPExprServices* previous = rpSetExprServices(this);
  ~Functions() override { rpSetExprServices(previous); }
  // Returns 0 for a known name and 1 for another. The type code has to fit the place of use: f_ok
  // stands alone as filter and validation, and f_total is part of a sum.
  std::int32_t FindFunction(ob_this*, const char16_t* name, const std::int16_t*, std::int32_t,
                            std::int16_t* returns) override {
    const std::u16string n(name);
    if (n == u"f_total") *returns = 2;
    else if (n == u"f_ok") *returns = 7;
    else if (n == u"f_key" || n == u"f_msg") *returns = 6;
    else return 1;
    return 0;
  }
};

class InfoResources : public CompileTest {};

TEST_F(InfoResources, NamesBandByBandThenGroupsColumnsFilterAndSort) {
  Functions functions;
  // Global functions compile only for a script session; none is read.
  alignas(16) static char session[64] = {};
  // The picture's file name has a plain value, a tab and an expression. Just the plain logo.bmp is
  // expected in the list, not the two files named inside the expression. f_total is called in the
  // detail, the trailer and the group's sort, so it must appear three times.
  Compiled report(Def(
      u"table(column=(type=char(10) name=a dbname=\"t.a\" validation=\"f_ok(a)\" validationmsg=\"f_msg(a)\") "
      u"column=(type=number name=n dbname=\"t.n\") retrieve=\"select a, n from t\" filter=\"f_ok(a)\" "
      u"sort=\"f_key(a) A\")\n"
      u"group(level=1 by=(\"f_key(a)\") header.height=5 trailer.height=5 sort=\"f_total(n) D\")\n"
      u"bitmap(band=header filename=\"logo.bmp~tif(n > 1, 'a.bmp', 'b.bmp')\" x=\"1\" y=\"1\" height=\"9\" "
      u"width=\"9\" name=logo)\n"
      u"column(band=detail id=1 x=\"1\" y=\"1\" height=\"9\" width=\"9\" name=a ddrp.name=d_pick "
      u"ddrp.displaycolumn=a ddrp.datacolumn=a)\n"
      u"compute(band=detail expression=\"f_total(n) + 1\" x=\"1\" y=\"1\" height=\"9\" width=\"9\" name=c)\n"
      u"report(band=summary dataobject=\"d_child\" x=\"1\" y=\"1\" height=\"9\" width=\"9\" name=r)\n"
      u"compute(band=trailer.1 expression=\"f_total(n)\" x=\"1\" y=\"1\" height=\"9\" width=\"9\" name=g)\n"
      u"bitmap(band=footer filename=\"foot.bmp\" x=\"1\" y=\"1\" height=\"9\" width=\"9\" name=foot)\n"),
      reinterpret_cast<ob_this*>(session));
  ASSERT_TRUE(report) << Narrow(report.error.c_str());

  // The library calls and the three name lists share this context, so it stays open until the last
  // list has been compared.
  kvstg_context* ctx = kvstg_begin(0);
  const std::string path = ::testing::TempDir() + "inforesources_" + std::to_string(::getpid()) + ".kvl";
  const std::u16string lib(path.begin(), path.end());
  // Removes a file left by an earlier run before the library is created.
  std::remove(path.c_str());
  ASSERT_EQ(LMI_CreateLibrary(ctx, lib.c_str(), u"test"), 0);
  // The instance is first saved into the write context and then written from it as the entry
  // d_main; the order cannot be turned round.
  RPBinWriteContext w(report.r);
  ASSERT_TRUE(rpBinSaveInstance(&w, report.r));
  ASSERT_EQ(rpBinWriteLibraryEntry(&w, ctx, lib.c_str(), u"d_main"), 1);

  // The elements of these lists are the texts themselves, so they are read without a further step.
  auto texts = [](shlist* list) {
    std::string all;
    for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) all += Narrow(static_cast<char16_t*>(e)) + " ";
    return all;
  };
  // The definition compiled for a session: every name in order.
  shlist* names = shlist_new(ctx, nullptr);
  rpInfoCollectResourceNames(report.r, ctx, nullptr, names);
  const std::string all = "logo.bmp foot.bmp d_pick.rpo f_total.fun d_child.rpo "  // header, footer, detail, summary
                          "f_total.fun f_key.fun f_total.fun "                     // the group: trailer, by, sort
                          "f_ok.fun f_msg.fun f_ok.fun f_key.fun ";                // validation, message, filter, sort
  EXPECT_EQ(texts(names), all);
  // From the library, loaded without a session: the entry keeps the trees
  // as they were compiled, calls of global functions among them.
  shlist* loaded = rpInfoResourceNames(ctx, nullptr, lib.c_str(), u"d_main");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(texts(loaded), all);
  // A report the library does not hold: an empty list.
  shlist* none = rpInfoResourceNames(ctx, nullptr, lib.c_str(), u"d_missing");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(shlist_get_count(none), 0);
  // The lists were made in this context, so their texts must not be read after it ends.
  kvstg_end(ctx);
  std::remove(path.c_str());
}

}  // namespace
