// The binary form: the container's bytes, the byte orders, shared nodes,
// every fixture through save and load, library entries and damaged images.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "engine/binary/rpbin.h"
#include "engine/binary/rpnodeimages.h"
#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/recordexpr.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

namespace {

std::string Text(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

struct Loaded {
  RPInstance* r = nullptr;
  explicit Loaded(RPInstance* instance) : r(instance) {}
  ~Loaded() { rpBinFreeInstance(r); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  explicit operator bool() const { return r != nullptr; }
};

Loaded Load(const std::vector<std::uint8_t>& image) { return Loaded(rpBinLoadFromImage(image.data(), image.size())); }

std::vector<std::uint8_t> Save(RPInstance* r, bool big = false) {
  RPBinWriteContext w(r, big);
  if (!rpBinSaveInstance(&w, r)) return {};
  return w.Image();
}

std::string Describe(RPInstance* r, const char16_t* name, const char16_t* path) {
  objtest::Req q(r);
  RPGob* g = r->report->FindObjectByName(name);
  return g && g->Describe(&q.req, path) == 0 ? Text(q.Answer()) : "!";
}

// The names of the objects of every band.
std::vector<std::u16string> ObjectNames(RPInstance* r) {
  std::vector<std::u16string> names;
  auto walk = [&](RPBandDef* b) {
    for (RPObjectDef* o = b ? b->firstObject : nullptr; o; o = o->next)
      if (o->name) names.emplace_back(o->name);
  };
  for (RPBandDef* b : {r->background, r->detail, r->footer, r->summary, r->foreground}) walk(b);
  for (RPBandDef* b = r->header; b; b = b->next) walk(b);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    walk(g->headerBand);
    walk(g->trailerBand);
  }
  return names;
}

// The answers of every object to the requests that every kind answers.
std::string DescribeAll(RPInstance* r) {
  std::string out;
  for (const std::u16string& name : ObjectNames(r)) {
    out += Text(name) + ":";
    for (const char16_t* path : {u"type", u"x", u"y", u"width", u"height", u"visible", u"band"})
      out += " " + Describe(r, name.c_str(), path);
    out += "\n";
  }
  return out;
}

// The first block in which two containers differ, for failure messages.
std::string FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  auto blocks = [](const std::vector<std::uint8_t>& image) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t at = 12; at + 4 <= image.size();) {
      const std::size_t n = image[at] | image[at + 1] << 8 | image[at + 2] << 16 | std::size_t{image[at + 3]} << 24;
      if (at + 4 + n > image.size()) break;
      out.emplace_back(image.begin() + at + 4, image.begin() + at + 4 + n);
      at += 4 + n;
    }
    return out;
  };
  const auto x = blocks(a), y = blocks(b);
  auto hex = [](const std::vector<std::uint8_t>& v) {
    std::string s;
    char d[4];
    for (std::uint8_t c : v) {
      std::snprintf(d, sizeof d, "%02x", c);
      s += d;
    }
    return s;
  };
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    if (i >= x.size() || i >= y.size() || x[i] != y[i])
      return "block " + std::to_string(i + 1) + ": " + (i < x.size() ? hex(x[i]) : "-") + " / " +
             (i < y.size() ? hex(y[i]) : "-");
  }
  return a == b ? "none" : "the headers";
}

std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  const char* dir = std::getenv("KV_TEST_FIXTURES");
  std::vector<std::uint8_t> bytes;
  if (!dir) return bytes;
  if (FILE* f = std::fopen((std::string(dir) + "/" + name).c_str(), "rb")) {
    int ch;
    while ((ch = std::fgetc(f)) != EOF) bytes.push_back(static_cast<std::uint8_t>(ch));
    std::fclose(f);
  }
  return bytes;
}

constexpr char16_t kOneText[] =
    u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
    u"text(band=detail text=\"Hi\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=t)";

TEST(BinaryForm, HeaderBytesAndVersions) {
  objtest::CompiledReport c(kOneText, true);
  ASSERT_TRUE(c) << Text(c.error);
  std::vector<std::uint8_t> image = Save(c.r);
  ASSERT_GT(image.size(), 12u);
  const std::vector<std::uint8_t> magic = {0x4B, 0x52, 0x50, 0x31, 0x32, 0x30, 0x30, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 8), magic);
  RPBinWriteContext w(c.r);
  rpBinSaveInstance(&w, c.r);
  const std::uint32_t count = image[8] | image[9] << 8 | image[10] << 16 | static_cast<std::uint32_t>(image[11]) << 24;
  EXPECT_EQ(count, w.blocks.size());
  // Object 1 is the instance record of 1082 bytes, tagged "krp".
  EXPECT_EQ(image[12] | image[13] << 8, 1082);
  EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 19), "krp");

  struct Case {
    const char* version;
    bool reads;
  } cases[] = {{"1100", false}, {"1199", false}, {"1200", true}, {"1300", true}, {"12a0", false}};
  for (const Case& v : cases) {
    std::vector<std::uint8_t> copy = image;
    std::copy(v.version, v.version + 4, copy.begin() + 3);
    RPBinReadContext reader;
    EXPECT_EQ(reader.Open(copy.data(), copy.size()), v.reads) << v.version;
  }
  std::vector<std::uint8_t> other = image;
  other[0] = 'X';
  EXPECT_EQ(rpBinVersion(other.data(), other.size()), 0u);
  EXPECT_EQ(rpBinVersion(image.data(), image.size()), 1200u);
}

// Lengths are checked against the image, numbers against the count and
// records against their kind's image size.
TEST(BinaryForm, ContainersThatDoNotHoldTogetherAreRefused) {
  objtest::CompiledReport c(kOneText, true);
  ASSERT_TRUE(c) << Text(c.error);
  RPBinWriteContext pristine(c.r);
  ASSERT_TRUE(rpBinSaveInstance(&pristine, c.r));
  const std::vector<std::uint8_t> image = pristine.Image();
  ASSERT_TRUE(Load(image));
  auto with = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> copy = image;
    copy[at] = value;
    return copy;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> image;
  } cases[] = {
      {"count one more", with(8, static_cast<std::uint8_t>(image[8] + 1))},
      {"first length one more", with(12, static_cast<std::uint8_t>(image[12] + 1))},
      {"byte order 2", with(7, 2)},
      {"bytes after the objects", [&] {
         std::vector<std::uint8_t> copy = image;
         copy.push_back(0);
         return copy;
       }()},
  };
  for (const Case& k : cases) {
    RPBinReadContext reader;
    EXPECT_FALSE(reader.Open(k.image.data(), k.image.size())) << k.what;
  }
  // The detail band named by a number past the count; an instance record
  // one byte short; an object record whose kind has a larger image.
  RPBinWriteContext beyond = pristine;
  const auto past = static_cast<std::uint32_t>(beyond.blocks.size() + 1);
  for (int i = 0; i < 4; ++i) beyond.blocks[0][40 + i] = static_cast<std::uint8_t>(past >> (8 * i));
  RPBinWriteContext shortRecord = pristine;
  shortRecord.blocks[0].pop_back();
  RPBinWriteContext wrongKind = pristine;
  for (auto& b : wrongKind.blocks) {
    if (b.size() == 244 && b[32] == RP_GOB_TEXT) b[32] = RP_GOB_COLUMN;  // the text record read as a column's
  }
  for (RPBinWriteContext* w : {&beyond, &shortRecord, &wrongKind}) {
    const std::vector<std::uint8_t> damaged = w->Image();
    RPBinReadContext reader;
    ASSERT_TRUE(reader.Open(damaged.data(), damaged.size()));
    EXPECT_EQ(rpBinLoadInstance(&reader, 1), nullptr);
  }
}

// One definition of every object kind of the definition layer, written
// most significant byte first: the same answers as the form of this system.
TEST(BinaryForm, BigEndianFormsOfEveryObjectKindLoadWithTheSameAnswers) {
  roundtrip::TableWriterOverride table;
  constexpr const char16_t* kTable =
      u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\") "
      u"column=(type=char(10) name=b dbname=\"t.b\") column=(type=blob name=p dbname=\"t.p\") "
      u"column=(type=decimal(2) name=m dbname=\"t.m\") column=(type=datetime name=w dbname=\"t.w\"))\n";
  const std::u16string box = u" x=\"11\" y=\"2\" height=\"30\" width=\"400\" ";
  const std::u16string objects[] = {
      u"text(band=detail text=\"Hi\" font.face=\"Arial\" color=\"0\ta * 2\" name=o" + box + u")",
      u"column(band=detail id=2 edit.limit=5 format=\"[general]\" name=o" + box + u")",
      u"compute(band=summary expression=\"sum(a for all) + m * 2 + count(b for all)\" name=o" + box + u")",
      u"compute(band=detail expression=\"case(a when 1 to 3 then 5 when is > 7 then 6 else a)\" name=o" + box + u")",
      u"compute(band=detail expression=\"if(a in (1, 2, 3) and b like 'x%', relativedate(today(), 2), "
      u"today())\" name=o" + box + u")",
      u"button(band=detail text=\"Go\" action=\"1\" name=o" + box + u")",
      u"bitmap(band=detail filename=\"a.bmp\" name=o" + box + u")",
      u"line(band=detail x1=\"1\" y1=\"2\" x2=\"30\" y2=\"4\" pen.width=\"2\" name=o)",
      u"rectangle(band=detail brush.color=\"255\" name=o" + box + u")",
      u"ellipse(band=detail pen.style=\"2\" name=o" + box + u")",
      u"roundrectangle(band=detail ellipsewidth=\"4\" name=o" + box + u")",
      u"groupbox(band=detail text=\"G\" name=o" + box + u")",
      u"report(band=detail dataobject=\"c\" nest_arguments=((\"a\"),(\"5\")) name=o" + box + u")",
      u"tableblob(band=detail id=3 table=\"t\" keyclause=\"k\" oleclass=\"x\" clientname=\"a + 1\" name=o" + box +
          u")",
      u"inkpic(band=detail id=3 table=\"t\" keyclause=\"k\" backimage=\"b\" inkpic.editmode=2 name=o" + box + u")",
  };
  for (const std::u16string& object : objects) {
    const std::u16string text = kTable + object;
    roundtrip::KeepTable(text);
    objtest::CompiledReport c(text, true);
    ASSERT_TRUE(c) << Text(c.error) << "\n" << Text(object);
    const std::vector<std::uint8_t> little = Save(c.r);
    const std::vector<std::uint8_t> big = Save(c.r, true);
    ASSERT_FALSE(big.empty()) << Text(object);
    EXPECT_EQ(big[7], 1);
    EXPECT_NE(big, little);
    Loaded l = Load(little);
    Loaded b = Load(big);
    ASSERT_TRUE(l && b) << Text(object);
    EXPECT_EQ(DescribeAll(b.r), DescribeAll(c.r)) << Text(object);
    EXPECT_EQ(DescribeAll(l.r), DescribeAll(c.r)) << Text(object);
    EXPECT_EQ(Text(roundtrip::Write(b.r)), Text(roundtrip::Write(c.r)));
    // Both forms of the loaded definition are those of the compiled one.
    // The two loads save the same forms (a load raises the copies word).
    EXPECT_TRUE(Save(b.r) == Save(l.r)) << Text(object) << "\n" << FirstDifference(Save(b.r), Save(l.r));
    EXPECT_TRUE(Save(b.r, true) == Save(l.r, true)) << Text(object);
  }
}

TEST(BinaryForm, BigEndianFormLoadsWithTheSameAnswers) {
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\") "
                            u"column=(type=char(10) name=b dbname=\"t.b\"))\n"
                            u"text(band=detail text=\"Hi\" x=\"11\" y=\"2\" height=\"3\" width=\"400\" name=t "
                            u"font.face=\"Arial\" font.height=\"-10\")\n"
                            u"column(band=detail id=2 x=\"5\" y=\"6\" height=\"7\" width=\"80\" name=b edit.limit=5)\n"
                            u"data(1, \"x\", 2, \"y\")",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  const std::vector<std::uint8_t> big = Save(c.r, true);
  ASSERT_FALSE(big.empty());
  EXPECT_EQ(big[7], 1);
  EXPECT_NE(big, Save(c.r));
  Loaded l = Load(big);
  ASSERT_TRUE(l);
  for (const char16_t* path : {u"x", u"width", u"text", u"font.face", u"font.height", u"band"})
    EXPECT_EQ(Describe(l.r, u"t", path), Describe(c.r, u"t", path)) << Text(path);
  for (const char16_t* path : {u"x", u"edit.limit", u"id"})
    EXPECT_EQ(Describe(l.r, u"b", path), Describe(c.r, u"b", path)) << Text(path);
  EXPECT_EQ(Text(roundtrip::Write(l.r)), Text(roundtrip::Write(c.r)));
  EXPECT_EQ(l.r->dataTable->BufferRowCount(0), 2);
}

TEST(BinaryForm, SharedNodesStayShared) {
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
                            u"text(band=detail text=\"Hi\" x=\"7\" y=\"7\" height=\"7\" width=\"7\" name=t)",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  auto* d = static_cast<RPTextDef*>(c.r->report->FindObjectByName(u"t")->definition);
  ASSERT_EQ(d->x, d->width);  // one interned constant
  RPBinWriteContext w(c.r);
  ASSERT_TRUE(rpBinSaveInstance(&w, c.r));
  ASSERT_NE(w.NumberOf(d->x), 0u);
  EXPECT_EQ(w.NumberOf(d->x), w.NumberOf(d->width));
  EXPECT_EQ(w.NumberOf(d->y), w.NumberOf(d->height));
  // One image of the constant 7 for each unit kind in the whole form.
  std::size_t sevens = 0;
  for (const auto& b : w.blocks) sevens += b.size() == 28 && b[0] == RP_KIND_NUMATTR && b[20] == 7;
  EXPECT_EQ(sevens, 2u);
  const std::vector<std::uint8_t> image = w.Image();
  Loaded l = Load(image);
  ASSERT_TRUE(l);
  auto* e = static_cast<RPTextDef*>(l.r->report->FindObjectByName(u"t")->definition);
  EXPECT_EQ(e->x, e->width);
  EXPECT_EQ(e->y, e->height);
  EXPECT_NE(e->x, e->y);
  EXPECT_EQ(e->x->constant.integer, 7);
  EXPECT_EQ(e->x->shared, 1);
}

// The node images as an independent reader of the stored form expects them:
// kinds, flags, child and text numbers at their words.
TEST(BinaryForm, NodeImagesAreThoseAReaderOfTheFormExpects) {
  const struct {
    const char* name;
    const char16_t* columns;
    const char16_t* expression;
  } cases[] = {
      {"product", u"column=(type=number name=qty dbname=\"t.qty\") column=(type=number name=price dbname=\"t.price\")",
       u"qty * price"},
      {"conditional", u"column=(type=number name=a dbname=\"t.a\")", u"if(isnull(a), 0, a + 1)"},
  };
  // The reader lies beside this test in the source tree.
  const char* fixtures = std::getenv("KV_TEST_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  const std::string script =
      std::string(fixtures).substr(0, std::string(fixtures).rfind("/tests/")) + "/engine/binary/rpbin_nodes.py";
  for (const auto& k : cases) {
    objtest::CompiledReport c(std::u16string(u"release 12;\nrowpane(units=1)\ntable(") + k.columns + u")\n" +
                                  u"compute(band=detail expression=\"" + k.expression +
                                  u"\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=c)",
                              true);
    ASSERT_TRUE(c) << Text(c.error);
    auto* d = static_cast<RPComputeDef*>(c.r->report->FindObjectByName(u"c")->definition);
    RPBinWriteContext w(c.r);
    ASSERT_TRUE(rpBinSaveInstance(&w, c.r));
    const std::vector<std::uint8_t> image = w.Image();
    const std::string path = ::testing::TempDir() + "rpbin_nodes_" + k.name + ".krp";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    const std::string command = "python3 " + script + " " + path + " " + k.name + " " +
                                std::to_string(w.NumberOf(d->expression)) + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
      EXPECT_EQ(pclose(p), 0) << out;
    }
    EXPECT_EQ(out, "ok\n") << k.name;
    std::remove(path.c_str());
  }
}

// Definitions through save and load write the same syntax; the run-time
// words of the loaded records are clear.
TEST(BinaryForm, FixturesWriteTheSameSyntaxAfterALoad) {
  roundtrip::TableWriterOverride table;
  std::vector<std::u16string> texts;
  for (const std::string& name : roundtrip::FixtureNames()) texts.push_back(roundtrip::PreparedDefinition(name));
  texts.push_back(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\") "
                  u"column=(type=blob name=p dbname=\"t.p\"))\n"
                  u"report(band=detail dataobject=\"c\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" "
                  u"nest_arguments=((\"a\"),(\"5\")) criteria=\"a > 1\" name=n)\n"
                  u"tableblob(band=detail id=2 x=\"1\" y=\"2\" height=\"3\" width=\"4\" table=\"t\" keyclause=\"k\" "
                  u"oleclass=\"x\" clientname=\"a + 1\" drawmode=3 name=tb)\n"
                  u"inkpic(band=detail id=2 x=\"1\" y=\"2\" height=\"3\" width=\"4\" table=\"t\" keyclause=\"k\" "
                  u"backimage=\"b\" inkpic.editmode=2 name=ip)\n"
                  u"roundrectangle(band=detail x=\"1\" y=\"1\" width=\"1\" height=\"1\" ellipsewidth=\"4\" "
                  u"pen.width=\"2\" brush.color=\"255\" name=rr)");
  for (const std::u16string& text : texts) {
    ASSERT_FALSE(text.empty());
    roundtrip::KeepTable(text);
    objtest::CompiledReport c(text, true);
    ASSERT_TRUE(c) << Text(c.error) << "\n" << Text(text);
    const std::u16string first = roundtrip::Write(c.r);
    Loaded l = Load(Save(c.r));
    ASSERT_TRUE(l) << Text(text);
    EXPECT_EQ(Text(roundtrip::Write(l.r)), Text(first));
    for (RPBandDef* b : {l.r->detail, l.r->header, l.r->footer, l.r->summary, l.r->foreground}) {
      for (RPObjectDef* o = b ? b->firstObject : nullptr; o; o = o->next) {
        EXPECT_EQ(o->runtime, nullptr);
        if (o->kind == RP_GOB_RECTANGLE || o->kind == RP_GOB_ROUNDRECTANGLE) {
          EXPECT_EQ(static_cast<RPRectDef*>(o)->pen.cache, nullptr);
          EXPECT_EQ(static_cast<RPRectDef*>(o)->brush.cache, nullptr);
        }
        if (o->kind == RP_GOB_BITMAP) {
          EXPECT_EQ(static_cast<RPBitmapDef*>(o)->image, nullptr);
        }
        if (o->kind == RP_GOB_BUTTON) {
          EXPECT_EQ(static_cast<RPButtonDef*>(o)->picture, nullptr);
        }
      }
    }
  }
}

// A library file's path in the tests' temporary folder, none there yet.
std::string TempLibrary(const std::string& prefix) {
  const std::string path =
      ::testing::TempDir() + prefix + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".kvl";
  std::remove(path.c_str());
  return path;
}

// A new library holding the report as its entry "orders".
bool SaveToNewLibrary(kvstg_context* ctx, RPInstance* r, const std::u16string& lib) {
  if (LMI_CreateLibrary(ctx, lib.c_str(), u"test") != 0) return false;
  RPBinWriteContext w(r);
  return rpBinSaveInstance(&w, r) && rpBinWriteLibraryEntry(&w, ctx, lib.c_str(), u"orders") == 1;
}

TEST(BinaryForm, LibraryEntriesAndTheirCompanions) {
  EXPECT_EQ(rpBinEntryName(u"orders"), u"orders.rpo");
  EXPECT_EQ(rpBinEntryName(u"orders.x"), u"orders.x");
  EXPECT_EQ(rpBinCompanionName(u"orders.x"), u"orders.bin");
  EXPECT_EQ(rpBinCompanionName(u"orders.rpo"), u"orders.bin");

  objtest::CompiledReport c(kOneText, true);
  ASSERT_TRUE(c) << Text(c.error);
  kvstg_context* ctx = kvstg_begin(0);
  const std::string path = TempLibrary("rpbin_");
  const std::u16string lib(path.begin(), path.end());
  ASSERT_TRUE(SaveToNewLibrary(ctx, c.r, lib));
  LmiLibrary* open = LMI_OpenLibrary(ctx, lib.c_str(), LMI_MODE_READ, 0);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(LMI_EntryExists(open, u"orders.rpo"), 0);
  LMI_CloseLibrary(open);

  const char16_t* missing = u"/nonexistent/x.kvl";
  const char16_t* libraries[] = {missing, lib.c_str()};
  RPBinReadContext reader;
  EXPECT_EQ(rpBinReadLibraryEntry(&reader, ctx, libraries, 2, u"nothere"), 0);
  ASSERT_EQ(rpBinReadLibraryEntry(&reader, ctx, libraries, 2, u"orders"), 1);
  EXPECT_TRUE(reader.companion.empty());
  Loaded l(rpBinLoadInstance(&reader, 1));
  ASSERT_TRUE(l);
  l.r->report->Prepare();
  EXPECT_EQ(Describe(l.r, u"t", u"text"), "Hi");

  // The exported loader: a prepared report named after its entry, or none.
  Loaded named(rpLoadLibrary(libraries, 2, u"orders", nullptr));
  ASSERT_TRUE(named);
  EXPECT_EQ(std::u16string(named.r->definitionName), u"orders");
  EXPECT_EQ(Describe(named.r, u"t", u"text"), "Hi");
  EXPECT_EQ(rpLoadLibrary(libraries, 2, u"nothere", nullptr), nullptr);
  EXPECT_EQ(rpLoadLibrary(libraries, 1, u"orders", nullptr), nullptr);  // only the missing library
  EXPECT_EQ(rpLoadLibrary(libraries, 0, u"orders", nullptr), nullptr);
  EXPECT_EQ(rpLoadLibrary(nullptr, 2, u"orders", nullptr), nullptr);
  kvstg_end(ctx);
  std::remove(path.c_str());
}

// Every byte of a saved image set to 0x00, 0xFF and 0x7F, and every cut:
// the image is refused or loads, and nothing reads outside it.
TEST(BinaryForm, DamagedImagesAreRefusedOrLoad) {
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
                            u"text(band=detail text=\"Hi\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=t)\n"
                            u"compute(band=header expression=\"a + 1\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=c)",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  const std::vector<std::uint8_t> image = Save(c.r);
  ASSERT_FALSE(image.empty());
  std::size_t loaded = 0;
  for (std::size_t cut = 0; cut < image.size(); ++cut) {
    Loaded l = Load(std::vector<std::uint8_t>(image.begin(), image.begin() + cut));
    EXPECT_FALSE(l) << cut;
  }
  for (std::size_t at = 0; at < image.size(); ++at) {
    for (std::uint8_t value : {0x00, 0xFF, 0x7F}) {
      std::vector<std::uint8_t> copy = image;
      if (copy[at] == value) continue;
      copy[at] = value;
      Loaded l = Load(copy);
      loaded += l ? 1 : 0;
      if (l) (void)roundtrip::Write(l.r);
    }
  }
  EXPECT_GT(loaded, 0u);
}

// A text or string constant with a terminator inside it would load as a
// shorter text than was stored: refused, wherever in the text the 0 lies
// (the reader tests four units at a step, then the rest one by one).
TEST(BinaryForm, ATextWithATerminatorInsideIsRefused) {
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
                            u"text(band=detail text=\"abcdefghij\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=t)\n"
                            u"compute(band=detail expression=\"'klmnopqrst'\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" "
                            u"name=c)",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  const std::vector<std::uint8_t> image = Save(c.r);
  ASSERT_TRUE(Load(image));
  for (const char16_t* text : {u"abcdefghij", u"klmnopqrst"}) {
    std::vector<std::uint8_t> units;
    for (const char16_t* p = text; *p; ++p) units.insert(units.end(), {static_cast<std::uint8_t>(*p), 0});
    units.insert(units.end(), {0, 0});
    const auto found = std::search(image.begin(), image.end(), units.begin(), units.end());
    ASSERT_NE(found, image.end()) << Text(text);
    const auto at = static_cast<std::size_t>(found - image.begin());
    for (std::size_t unit = 0; unit + 1 < units.size() / 2; ++unit) {
      std::vector<std::uint8_t> copy = image;
      copy[at + 2 * unit] = 0;
      EXPECT_FALSE(Load(copy)) << Text(text) << " unit " << unit;
    }
  }
}

// A reference that names one block as two kinds of record (a column's
// validation message pointing at the column's name text) is refused, not
// read as an expression.
TEST(BinaryForm, ABlockReadAsTwoKindsIsRefused) {
  objtest::CompiledReport c(kOneText, true);
  ASSERT_TRUE(c) << Text(c.error);
  std::vector<std::uint8_t> image = Save(c.r);
  ASSERT_GT(image.size(), 12u);
  // The data table is block 2: its header and its columns of 68 bytes.
  const std::size_t table = 12 + 4 + (image[12] | image[13] << 8 | image[14] << 16 | std::size_t{image[15]} << 24) + 4;
  const std::size_t size = image[table - 4] | image[table - 3] << 8;
  ASSERT_TRUE(size > 304 && (size - 304) % 68 == 0 && table + size <= image.size()) << size;
  // The first column with a name.
  std::size_t column = table + 304;
  while (column + 68 < table + size && image[column + 12] == 0) column += 68;
  for (int i = 0; i < 4; ++i) image[column + 44 + i] = image[column + 12 + i];
  ASSERT_NE(image[column + 44], 0);
  Loaded l = Load(image);
  EXPECT_FALSE(l);
}

// Trees that do not hold together are refused whole: the node a kind's
// image cannot be, numbers outside the table, a count past the block, a
// node among its own children and a child the evaluators need left out.
TEST(BinaryForm, DamagedTreesAreRefused) {
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
                            u"compute(band=detail expression=\"if(a in (1, 2), a * 2, 0)\" x=\"1\" y=\"2\" "
                            u"height=\"3\" width=\"4\" name=c)",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  const RPAttrValue* value = static_cast<RPComputeDef*>(c.r->report->FindObjectByName(u"c")->definition)->expression;
  const auto* conditional = static_cast<const RPExprOperands*>(value->expr);
  ASSERT_EQ(conditional->kind, 143);
  const auto* in = static_cast<const RPExprOperands*>(conditional->operand[0]);
  ASSERT_EQ(in->kind, RP_NODE_IN);
  RPBinWriteContext pristine(c.r);
  ASSERT_TRUE(rpBinSaveInstance(&pristine, c.r));
  ASSERT_TRUE(Load(pristine.Image()));
  const std::uint32_t ifNode = pristine.NumberOf(conditional);
  const std::uint32_t inNode = pristine.NumberOf(in);
  const std::uint32_t list = pristine.NumberOf(in->operand[1]);
  ASSERT_TRUE(ifNode && inNode && list);
  const auto set = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t width, std::uint32_t v) {
    for (std::uint32_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* what;
    std::uint32_t block;
    std::size_t at;
    std::uint32_t width;
    std::uint32_t value;
  } cases[] = {
      {"kind 400", ifNode, 0, 2, 400},
      {"kind -1", ifNode, 0, 2, 0xFFFF},
      {"a kind of another size (two operands)", ifNode, 0, 2, RP_NODE_ADD},
      {"child 0x7FFFFFFF", ifNode, 4, 4, 0x7FFFFFFF},
      {"child past the table", ifNode, 8, 4, static_cast<std::uint32_t>(pristine.blocks.size() + 1)},
      {"list count 0xFFFF", list, 4, 2, 0xFFFF},
      {"list count one more", list, 4, 2, 3},
      {"its own child", ifNode, 12, 4, ifNode},
      {"its parent's child", inNode, 4, 4, ifNode},
      {"a required child left out", ifNode, 4, 4, 0},
      {"IN without its list", inNode, 8, 4, 0},
      {"IN of a node for its list", inNode, 8, 4, ifNode},
      {"a child that is a text", ifNode, 8, 4, pristine.NumberOf(value->text)},
  };
  for (const Case& k : cases) {
    RPBinWriteContext w = pristine;
    set(w.blocks[k.block - 1], k.at, k.width, k.value);
    const std::vector<std::uint8_t> image = w.Image();
    EXPECT_FALSE(Load(image)) << k.what;
  }
}

// A stored tree is as deep as the compiler lets a parsed one be, and its
// evaluators and writers descend it one call per level: an image of a
// deeper tree (a damaged or a made one) is refused, where its first
// evaluation overflowed the stack. A tree at the limit loads and evaluates.
TEST(BinaryForm, TreesDeeperThanTheCompilerMakesAreRefused) {
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=number name=a dbname=\"t.a\"))\n"
                            u"compute(band=detail expression=\"a + 1\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=c)\n"
                            u"data(2)",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  const RPAttrValue* value = static_cast<RPComputeDef*>(c.r->report->FindObjectByName(u"c")->definition)->expression;
  ASSERT_EQ(value->expr->kind, RP_NODE_ADD);
  RPBinWriteContext pristine(c.r);
  ASSERT_TRUE(rpBinSaveInstance(&pristine, c.r));
  const std::uint32_t add = pristine.NumberOf(value->expr);
  ASSERT_NE(add, 0u);
  // The sum with `more` further sums above its column: a + 1 + 1 ..., the
  // value, its sums and the column one path of more + 3 nodes.
  const auto deeper = [&](std::uint32_t more) {
    RPBinWriteContext w = pristine;
    const std::vector<std::uint8_t> original = w.blocks[add - 1];
    std::uint32_t below = rpBinGetNumber(&original[4], 4, false);
    for (std::uint32_t i = 0; i < more; ++i) {
      std::vector<std::uint8_t> copy = original;
      rpBinPutNumber(&copy[4], 4, below, false);
      w.blocks.push_back(copy);
      below = static_cast<std::uint32_t>(w.blocks.size());
    }
    rpBinPutNumber(&w.blocks[add - 1][4], 4, below, false);
    return w.Image();
  };
  for (const int more : {0, RP_EXPR_DEEPEST_TREE - 1, RP_EXPR_DEEPEST_TREE, 100000}) {
    SCOPED_TRACE(more);
    Loaded l = Load(deeper(static_cast<std::uint32_t>(more)));
    if (more > RP_EXPR_DEEPEST_TREE - 1) {
      EXPECT_FALSE(l);
      continue;
    }
    ASSERT_TRUE(l);
    const RPAttrValue* loaded = static_cast<RPComputeDef*>(l.r->report->FindObjectByName(u"c")->definition)->expression;
    ASSERT_EQ(l.r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY), 1);
    const RPExprContext frame{l.r, l.r->dataTable, 0, RP_BUFFER_PRIMARY};
    EXPECT_EQ(rpEvalDouble(loaded->expr, &frame), 3.0 + more);
  }
  // The deepest chain the compiler makes saves and loads.
  std::u16string chain = u"a";
  for (int i = 0; i < RP_EXPR_DEEPEST_TREE - 3; ++i) chain += u" + 1";
  objtest::CompiledReport deepest(u"release 12;\nrowpane(units=1)\ntable(column=(type=number name=a dbname=\"t.a\"))\n"
                                  u"compute(band=detail expression=\"" + chain +
                                      u"\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=c)\ndata(2)",
                                  true);
  ASSERT_TRUE(deepest) << Text(deepest.error);
  Loaded l = Load(Save(deepest.r));
  ASSERT_TRUE(l);
  const RPAttrValue* loaded = static_cast<RPComputeDef*>(l.r->report->FindObjectByName(u"c")->definition)->expression;
  const RPExprContext frame{l.r, l.r->dataTable, 0, RP_BUFFER_PRIMARY};
  EXPECT_EQ(rpEvalDouble(loaded->expr, &frame), 2.0 + RP_EXPR_DEEPEST_TREE - 3);
}

// A library entry loads in place: the expression compiler is not reached.
TEST(BinaryForm, LoadingALibraryEntryCompilesNothing) {
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\") "
                            u"column=(type=char(9) name=b dbname=\"t.b\") sort=\"a D\" filter=\"a > 1\")\n"
                            u"group(level=1 header.height=10 trailer.height=10 by=(\"a\"))\n"
                            u"compute(band=trailer.1 expression=\"sum(a for group 1) / count(b for all)\" x=\"1\" "
                            u"y=\"2\" height=\"3\" width=\"4\" color=\"0\tif(a > 2, 255, 0)\" name=c)\n"
                            u"text(band=detail text=\"x\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" "
                            u"visible=\"1\tif(len(b) > 0, 1, 0)\" name=t)",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  kvstg_context* ctx = kvstg_begin(0);
  const std::string path = ::testing::TempDir() + "rpbin_nocompile.kvl";
  const std::u16string lib(path.begin(), path.end());
  std::remove(path.c_str());
  ASSERT_EQ(LMI_CreateLibrary(ctx, lib.c_str(), u"test"), 0);
  RPBinWriteContext w(c.r);
  ASSERT_TRUE(rpBinSaveInstance(&w, c.r));
  ASSERT_EQ(rpBinWriteLibraryEntry(&w, ctx, lib.c_str(), u"orders"), 1);
  const char16_t* libraries[] = {lib.c_str()};
  {
    RecordingExprEngine engine;
    Loaded l(rpLoadLibrary(libraries, 1, u"orders", nullptr));
    ASSERT_TRUE(l);
    EXPECT_TRUE(engine.compiles.empty()) << engine.compiles.size() << " compiles, first "
                                         << Text(engine.compiles.empty() ? u"" : engine.compiles[0].text);
    EXPECT_EQ(Describe(l.r, u"c", u"expression"), Describe(c.r, u"c", u"expression"));
    EXPECT_EQ(Text(roundtrip::Write(l.r)), Text(roundtrip::Write(c.r)));
  }
  kvstg_end(ctx);
  std::remove(path.c_str());
}

// A loaded report's records, texts and values are blocks of its storage
// like a compiled report's: Modify replaces and frees them one by one (the
// same requests leave both reports writing the same syntax), and the
// modified report frees whole, each block once (the heap ends the program
// at a second release, the sanitizer reports a freed block read again).
TEST(BinaryForm, ALoadedReportModifiedAndFreedAsACompiledOne) {
  const std::u16string text =
      u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\") "
      u"column=(type=char(9) name=b dbname=\"t.b\") sort=\"a D\")\n"
      u"group(level=1 header.height=10 trailer.height=10 by=(\"a\"))\n"
      u"text(band=header.1 text=\"Head\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" font.face=\"Arial\" "
      u"tooltip.tip=\"Tip\" name=h)\n"
      u"compute(band=trailer.1 expression=\"sum(a for group 1)\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" "
      u"color=\"0\tif(a > 2, 255, 0)\" format=\"[general]\" name=c)\n"
      u"text(band=detail text=\"x\" x=\"7\" y=\"7\" height=\"7\" width=\"7\" "
      u"visible=\"1\tif(len(b) > 0, 1, 0)\" name=t)\n"
      u"text(band=detail text=\"y\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=t2)";
  objtest::CompiledReport c(text, true);
  ASSERT_TRUE(c) << Text(c.error);
  Loaded l = Load(Save(c.r));
  ASSERT_TRUE(l);
  const char16_t* requests[] = {
      u"t.text=\"Bye\" t.x=\"10\" t.width=\"12\"",
      u"h.text=\"Head two\" h.font.face=\"Tahoma\" h.tooltip.tip=\"Other tip\"",
      u"c.expression=\"count(b for group 1)\" c.color=\"255\" c.format=\"0.00\"",
      u"t.visible=\"0\"",
      u"destroy t2",
      u"create text(band=detail text=\"new\" x=\"7\" y=\"7\" height=\"7\" width=\"7\" name=n)",
      u"destroy t",
      u"n.text=\"newer\"",
  };
  for (const char16_t* request : requests) {
    for (RPInstance* r : {c.r, l.r}) {
      char16_t* error = rpModifyApply(r->report, request);
      EXPECT_EQ(error, nullptr) << Text(request) << ": " << Text(error ? error : u"");
      if (error) kvstg_fee(r->storage, error);
    }
    EXPECT_EQ(Text(roundtrip::Write(l.r)), Text(roundtrip::Write(c.r))) << Text(request);
  }
  EXPECT_EQ(Describe(l.r, u"h", u"font.face"), "Tahoma");
  EXPECT_EQ(Describe(l.r, u"n", u"text"), "newer");
}

// Aggregates are stored as they were compiled, not as the references the
// report registered in their place.
TEST(BinaryForm, AggregatesAreStoredAsCompiled) {
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
                            u"compute(band=summary expression=\"sum(a for all) + sum(a for all)\" x=\"1\" y=\"2\" "
                            u"height=\"3\" width=\"4\" name=c)\n"
                            u"data(1, 2, 3)",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  const auto* sum = static_cast<const RPExprOperands*>(
      static_cast<RPComputeDef*>(c.r->report->FindObjectByName(u"c")->definition)->expression->expr);
  ASSERT_EQ(sum->kind, RP_NODE_ADD);
  ASSERT_EQ(sum->operand[0]->kind, RP_NODE_AGGREF);  // registered by the preparation
  RPBinWriteContext w(c.r);
  ASSERT_TRUE(rpBinSaveInstance(&w, c.r));
  std::size_t sums = 0, references = 0;
  for (const auto& b : w.blocks) {
    sums += b.size() == 16 && b[0] == RP_NODE_SUM && b[1] == 0;
    references += b.size() == 8 && b[0] == RP_NODE_AGGREF && b[1] == 0;
  }
  EXPECT_EQ(sums, 1u);  // both references name the one registered aggregate
  EXPECT_EQ(references, 0u);
  Loaded l = Load(w.Image());
  ASSERT_TRUE(l);
  const auto* loaded = static_cast<const RPExprOperands*>(
      static_cast<RPComputeDef*>(l.r->report->FindObjectByName(u"c")->definition)->expression->expr);
  EXPECT_EQ(loaded->operand[0]->kind, RP_NODE_AGGREF);  // registered again
  // The same records as before the load (its instance record aside).
  RPBinWriteContext again(l.r);
  ASSERT_TRUE(rpBinSaveInstance(&again, l.r));
  ASSERT_EQ(again.blocks.size(), w.blocks.size());
  for (std::size_t i = 1; i < w.blocks.size(); ++i) EXPECT_EQ(again.blocks[i], w.blocks[i]) << "block " << i + 1;
}

// Definitions saved before trees were stored keep their values as source
// texts, which compile again: they load with the same answers.
TEST(BinaryForm, TheTextFormOfEarlierSavesLoadsWithTheSameAnswers) {
  roundtrip::TableWriterOverride table;
  const struct {
    const char* definition;
    const char* saved;
  } cases[] = {{"label", "binform/label_text_form_le.krp"},
               {"richtext", "binform/richtext_text_form_be.krp"},
               {"crosstab", "binform/crosstab_text_form_le.krp"}};
  for (const auto& k : cases) {
    const std::u16string text = roundtrip::PreparedDefinition(k.definition);
    ASSERT_FALSE(text.empty()) << k.definition;
    objtest::CompiledReport c(text, true);
    ASSERT_TRUE(c) << Text(c.error);
    const std::vector<std::uint8_t> saved = ReadFixture(k.saved);
    ASSERT_FALSE(saved.empty()) << k.saved;
    RecordingExprEngine engine;
    Loaded l = Load(saved);
    ASSERT_TRUE(l) << k.saved;
    EXPECT_FALSE(engine.compiles.empty()) << k.saved;
    EXPECT_EQ(DescribeAll(l.r), DescribeAll(c.r)) << k.saved;
    EXPECT_EQ(Text(roundtrip::Write(l.r)), Text(roundtrip::Write(c.r))) << k.saved;
    // Saved again it is stored as trees, with the same answers.
    RecordingExprEngine again;
    Loaded resaved = Load(Save(l.r));
    ASSERT_TRUE(resaved) << k.saved;
    EXPECT_TRUE(again.compiles.empty()) << k.saved;
    EXPECT_EQ(DescribeAll(resaved.r), DescribeAll(c.r)) << k.saved;
    EXPECT_EQ(Text(roundtrip::Write(resaved.r)), Text(roundtrip::Write(c.r))) << k.saved;
  }
}

// The references of every node kind's image are at the words the stored
// form gives them, and its size is the kind's.
TEST(BinaryForm, NodeImagesReferToTheWordsOfTheirKinds) {
  // Kinds by the words of their references: "c" a child, "t" a text, "s" a
  // counted text, "p" a counted pair list, "-" none; then "[n@B]" for a run
  // of children or "[2@B]" of pairs of children counted at byte B.
  const struct {
    const char* refs;
    const char* kinds;
  } table[] = {
      {"-cc", "0-23,44,45,48-51,94-96,103,115,118,123,126,129,135,137,139-141,146,159,179,180,249,251-253,262,271,"
              "278-280,286-291,293-296,324,332,333,338"},
      {"-s", "30"},
      {"-tc", "34,35,36,39,40,41,299"},
      {"-tc-tt", "37,38,43"},
      {"-tct", "42"},
      {"-c", "46,47,92,93,97-99,104-114,116,117,119-122,124,125,127,128,131-133,136,138,142,149-156,160-166,176,178,"
             "181,188,189,245,246,263-268,273-275,277,284,292,297,298,310,339,347"},
      {"-cp", "53-59,71-78,83-90,171-174,217,218,300,302,303,306-309,315,316,320,325,326"},
      {"-ccc", "100,101,143-145,177,202,203,248,254-257,269,272,281,282,318,334"},
      {"-cccc", "102,157,158,283"},
      {"-t-[n@8]", "182,183-187,337"},
      {"-t", "204-207,247,301"},
      {"-cp-cc", "209-216,319,321"},
      {"--t", "228-238,327-330"},
      {"--[n@4]", "250"},
      {"-cc-[2@12]", "258-261,317"},
  };
  std::map<int, std::string> expected;
  for (const auto& row : table) {
    std::string kinds = row.kinds;
    for (std::size_t at = 0; at < kinds.size();) {
      const std::size_t comma = std::min(kinds.find(',', at), kinds.size());
      const std::string item = kinds.substr(at, comma - at);
      const std::size_t dash = item.find('-');
      const int from = std::stoi(item.substr(0, dash));
      const int to = dash == std::string::npos ? from : std::stoi(item.substr(dash + 1));
      for (int k = from; k <= to; ++k) expected[k] = row.refs;
      at = comma + 1;
    }
  }
  for (int kind = 0; kind <= RP_NODE_KIND_LIMIT; ++kind) {
    const RPNodeImage* image = rpNodeImage(static_cast<std::int16_t>(kind));
    ASSERT_NE(image, nullptr) << kind;
    std::string refs(image->size / 4, '-');
    for (std::uint8_t i = 0; i < image->count; ++i) {
      const RPNodeField& f = image->fields[i];
      const char mark = f.role == RPNodeRole::Child ? 'c' : f.role == RPNodeRole::Text ? 't'
                        : f.role == RPNodeRole::Counted ? 's' : f.role == RPNodeRole::Distinct ? 'p' : 0;
      if (mark) refs[f.at / 4] = mark;
    }
    if (const RPNodeRun* run = image->run) {
      refs += std::string("[") + (run->perItem == 2 ? '2' : 'n') + "@" + std::to_string(run->countAt) + "]";
    } else {
      while (refs.size() > 1 && refs.back() == '-') refs.pop_back();
    }
    const auto it = expected.find(kind);
    EXPECT_EQ(refs, it == expected.end() ? "-" : it->second) << kind;
    if (!image->run) {
      const RPExprNode probe{static_cast<std::int16_t>(kind), 0};
      EXPECT_EQ(image->size, rpExprNodeSize(&probe)) << kind;
    }
  }
  EXPECT_EQ(rpNodeImage(-1), nullptr);
  EXPECT_EQ(rpNodeImage(RP_NODE_KIND_LIMIT + 1), nullptr);
}

// A library entry whose directory record claims more bytes than the entry
// holds (a damaged or hostile library file) is refused, and the reader's
// buffer follows the bytes that arrive, not the claimed size: the peak of
// the process's memory does not grow by the gigabyte claimed.
TEST(BinaryForm, AnEntryClaimingMoreBytesThanItHoldsIsRefusedWithoutItsSize) {
  objtest::CompiledReport c(kOneText, true);
  ASSERT_TRUE(c) << Text(c.error);
  for (const char16_t* damaged : {u"orders.rpo", u"orders.bin"}) {
    SCOPED_TRACE(Text(damaged));
    kvstg_context* ctx = kvstg_begin(0);
    const std::string path = TempLibrary("rpbin_claim_");
    const std::u16string lib(path.begin(), path.end());
    ASSERT_TRUE(SaveToNewLibrary(ctx, c.r, lib));
    LmiLibrary* open = LMI_OpenLibrary(ctx, lib.c_str(), LMI_MODE_WRITE, 0);
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(LMI_OpenEntry(open, u"orders.bin", LMI_MODE_WRITE, nullptr), 0);
    ASSERT_EQ(LMI_WriteEntry(open, "companion", 9), 9);
    LMI_CloseEntry(open);
    LMI_CloseLibrary(open);

    // The length word of the damaged entry's directory record, found by its
    // name (UTF-16, after the record's 28-byte head; the length at 16).
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(ch));
      std::fclose(f);
    }
    const std::u16string name(damaged);
    std::size_t at = 0;
    for (; at + 2 * name.size() <= bytes.size(); ++at) {
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k)
        same = bytes[at + 2 * k] == (name[k] & 0xFF) && bytes[at + 2 * k + 1] == (name[k] >> 8);
      if (same) break;
    }
    ASSERT_GE(at, 28u);
    ASSERT_LE(at + 2 * name.size(), bytes.size());
    const std::uint32_t claimed = 0x40000000;
    for (int k = 0; k < 4; ++k) bytes[at - 28 + 16 + k] = static_cast<std::uint8_t>(claimed >> (8 * k));
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }

    const char16_t* libraries[] = {lib.c_str()};
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    RPBinReadContext reader;
    EXPECT_EQ(rpBinReadLibraryEntry(&reader, ctx, libraries, 1, u"orders"), 0);
    EXPECT_TRUE(reader.companion.empty());
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024);  // kilobytes
    kvstg_end(ctx);
    std::remove(path.c_str());
  }
}

}  // namespace
