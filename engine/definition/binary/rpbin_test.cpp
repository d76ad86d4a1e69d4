// The binary form: the container's bytes, the byte orders, shared nodes,
// every fixture through save and load, library entries and damaged images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "engine/data/rpdatatable.h"
#include "engine/definition/binary/rpbin.h"
#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpcompile.h"

namespace {

// Every character of 128 or above becomes '?', so two strings that differ only in such characters
// compare equal once they have passed through here.
std::string Text(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// Owns one loaded instance and hands it, null included, to rpBinFreeInstance. Copying is deleted
// because two owners would free the same instance twice; Load can still return one by value, since
// C++17 builds the returned object in place.
struct Loaded {
  RPInstance* r = nullptr;
  explicit Loaded(RPInstance* instance) : r(instance) {}
  ~Loaded() { rpBinFreeInstance(r); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  explicit operator bool() const { return r != nullptr; }
};

Loaded Load(const std::vector<std::uint8_t>& image) { return Loaded(rpBinLoadFromImage(image.data(), image.size())); }

// An empty vector stands for a failed save, so callers check the size or the load result before
// they rely on the bytes.
std::vector<std::uint8_t> Save(RPInstance* r, bool big = false) {
  RPBinWriteContext w(r, big);
  if (!rpBinSaveInstance(&w, r)) return {};
  return w.Image();
}

// "!" stands both for an object that is not found and for a Describe call that returns nonzero.
// Comparing two reports therefore shows that they agree, while comparing with a literal such as
// "Hi" also shows that the attribute was read.
std::string Describe(RPInstance* r, const char16_t* name, const char16_t* path) {
  objtest::Req q(r);
  RPGob* g = r->report->FindObjectByName(name);
  return g && g->Describe(&q.req, path) == 0 ? Text(q.Answer()) : "!";
}

// Tests below patch the image of this definition at fixed offsets and look for its text record by
// size and kind, so a change here can move or remove what they patch.
constexpr char16_t kOneText[] =
    u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
    u"text(band=detail text=\"Hi\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=t)";

TEST(BinaryForm, HeaderBytesAndVersions) {
  objtest::CompiledReport c(kOneText, true);
  ASSERT_TRUE(c) << Text(c.error);
  std::vector<std::uint8_t> image = Save(c.r);
  ASSERT_GT(image.size(), 12u);
  // Bytes 3 to 6 are the version digits that the cases below overwrite; byte 7 is the byte order,
  // 0 here and 1 in an image saved big-endian.
  const std::vector<std::uint8_t> magic = {0x4B, 0x52, 0x50, 0x31, 0x32, 0x30, 0x30, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 8), magic);
  // Save answers only the bytes, so the report is saved again into a context whose block list can
  // be held against the count in the header.
  RPBinWriteContext w(c.r);
  rpBinSaveInstance(&w, c.r);
  // The count is little-endian at bytes 8 to 11. The top byte is widened to unsigned first because
  // a plain byte promotes to int, where a shift by 24 could reach the sign bit.
  const std::uint32_t count = image[8] | image[9] << 8 | image[10] << 16 | static_cast<std::uint32_t>(image[11]) << 24;
  EXPECT_EQ(count, w.blocks.size());
  // Object 1 is the instance record of 1082 bytes, tagged "krp".
  EXPECT_EQ(image[12] | image[13] << 8, 1082);
  // The header takes 12 bytes and the object's length 4 more, so its data starts at 16. The length
  // check above reads the low two bytes: 1082 is 0x3A + 0x04 * 256.
  EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 19), "krp");

  // The version is a lower bound and not an exact match: 1199 is refused while 1300 opens. "12a0"
  // is refused because its third character is no digit.
  struct Case {
    const char* version;
    bool reads;
  } cases[] = {{"1100", false}, {"1199", false}, {"1200", true}, {"1300", true}, {"12a0", false}};
  for (const Case& v : cases) {
    std::vector<std::uint8_t> copy = image;
    // Copies the four digits without the terminating zero, which would otherwise overwrite the
    // byte order in byte 7.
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
  // Works on a fresh copy each time, so a case carries one damaged byte and a refusal can be
  // traced to it.
  auto with = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> copy = image;
    copy[at] = value;
    return copy;
  };
  // Open must refuse these by itself, before a record is read. Raising the first length from 1082
  // to 1083, for instance, makes the reader look for the second length one byte too late.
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
  // Block numbers start at 1, so the count plus one is the smallest number past the end: with 5
  // blocks it is 6, stored as 06 00 00 00 at bytes 40 to 43 of the instance record.
  const auto past = static_cast<std::uint32_t>(beyond.blocks.size() + 1);
  for (int i = 0; i < 4; ++i) beyond.blocks[0][40 + i] = static_cast<std::uint8_t>(past >> (8 * i));
  // The blocks are changed before Image lays them out, so the container's own lengths fit the
  // shortened record and only the record's size is wrong.
  RPBinWriteContext shortRecord = pristine;
  shortRecord.blocks[0].pop_back();
  RPBinWriteContext wrongKind = pristine;
  for (auto& b : wrongKind.blocks) {
    if (b.size() == 244 && b[32] == RP_GOB_TEXT) b[32] = RP_GOB_COLUMN;  // the text record read as a column's
  }
  // Open has to accept all three, since their containers hold together; the refusal must come from
  // rpBinLoadInstance when it follows object 1.
  for (RPBinWriteContext* w : {&beyond, &shortRecord, &wrongKind}) {
    const std::vector<std::uint8_t> damaged = w->Image();
    RPBinReadContext reader;
    ASSERT_TRUE(reader.Open(damaged.data(), damaged.size()));
    EXPECT_EQ(rpBinLoadInstance(&reader, 1), nullptr);
  }
}

TEST(BinaryForm, BigEndianFormLoadsWithTheSameAnswers) {
  // The values are picked to show a missed byte swap: 400 is 0x0190, two unlike bytes, and the
  // font height is negative, so its sign has to survive as well.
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
  // The four data values fill two columns row by row, giving the rows (1, "x") and (2, "y").
  EXPECT_EQ(l.r->dataTable->BufferRowCount(0), 2);
}

TEST(BinaryForm, SharedNodesStayShared) {
  // All four measures are 7, yet two nodes are expected and not one: x and width are horizontal, y
  // and height vertical, and a node holds a single unit kind.
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
                            u"text(band=detail text=\"Hi\" x=\"7\" y=\"7\" height=\"7\" width=\"7\" name=t)",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  auto* d = static_cast<RPTextDef*>(c.r->report->FindObjectByName(u"t")->definition);
  ASSERT_EQ(d->x, d->width);  // one interned constant
  RPBinWriteContext w(c.r);
  ASSERT_TRUE(rpBinSaveInstance(&w, c.r));
  std::size_t exprBlocks = 0;
  // Counts blocks by their size of 24 bytes alone, so the check at the end is a lower bound: one
  // node for the horizontal 7 and one for the vertical 7.
  for (const auto& b : w.blocks) exprBlocks += b.size() == 24;
  const std::vector<std::uint8_t> image = w.Image();
  Loaded l = Load(image);
  ASSERT_TRUE(l);
  auto* e = static_cast<RPTextDef*>(l.r->report->FindObjectByName(u"t")->definition);
  EXPECT_EQ(e->x, e->width);
  EXPECT_EQ(e->y, e->height);
  EXPECT_NE(e->x, e->y);
  EXPECT_EQ(e->x->constant.integer, 7);
  EXPECT_GE(exprBlocks, 2u);
}

// Definitions through save and load write the same syntax; the run-time
// words of the loaded records are clear.
TEST(BinaryForm, FixturesWriteTheSameSyntaxAfterALoad) {
  roundtrip::TableWriterOverride table;
  std::vector<std::u16string> texts;
  for (const std::string& name : roundtrip::FixtureNames()) texts.push_back(roundtrip::PreparedDefinition(name));
  // Adds a nested report, the two blob objects and a round rectangle. Both blob objects use id=2,
  // the blob column p, so the order of the table's columns matters.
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
    // Written before the save, so the expected syntax comes from the compiled report as it was
    // then.
    const std::u16string first = roundtrip::Write(c.r);
    // The image is a temporary that is gone after this statement, while the loaded report is used
    // below; the report must therefore hold no pointer into the image.
    Loaded l = Load(Save(c.r));
    ASSERT_TRUE(l) << Text(text);
    EXPECT_EQ(Text(roundtrip::Write(l.r)), Text(first));
    // A report may lack a band, hence the null test before its object chain is followed.
    for (RPBandDef* b : {l.r->detail, l.r->header, l.r->footer, l.r->summary, l.r->foreground}) {
      for (RPObjectDef* o = b ? b->firstObject : nullptr; o; o = o->next) {
        EXPECT_EQ(o->runtime, nullptr);
        // The kind is checked before each cast because pen, brush, image and picture exist only in
        // the records of their own kinds.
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

TEST(BinaryForm, LibraryEntriesAndTheirCompanions) {
  // A name without an extension gets ".rpo" and one with an extension is kept; the companion's
  // name replaces the extension with ".bin".
  EXPECT_EQ(rpBinEntryName(u"orders"), u"orders.rpo");
  EXPECT_EQ(rpBinEntryName(u"orders.x"), u"orders.x");
  EXPECT_EQ(rpBinCompanionName(u"orders.x"), u"orders.bin");
  EXPECT_EQ(rpBinCompanionName(u"orders.rpo"), u"orders.bin");

  objtest::CompiledReport c(kOneText, true);
  ASSERT_TRUE(c) << Text(c.error);
  kvstg_context* ctx = kvstg_begin(0);
  const std::string path = ::testing::TempDir() + "rpbin_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".kvl";
  const std::u16string lib(path.begin(), path.end());
  // The seed in the name can repeat between runs, so a file left by an earlier one is removed
  // before the library is created.
  std::remove(path.c_str());
  ASSERT_EQ(LMI_CreateLibrary(ctx, lib.c_str(), u"test"), 0);
  RPBinWriteContext w(c.r);
  ASSERT_TRUE(rpBinSaveInstance(&w, c.r));
  EXPECT_EQ(rpBinWriteLibraryEntry(&w, ctx, lib.c_str(), u"orders"), 1);
  LmiLibrary* open = LMI_OpenLibrary(ctx, lib.c_str(), LMI_MODE_READ, 0);
  ASSERT_NE(open, nullptr);
  // The LMI calls answer 0 for success, or here for an entry that exists, while the rpBin library
  // calls answer 1. The entry was written as "orders" and is found with its extension added.
  EXPECT_EQ(LMI_EntryExists(open, u"orders.rpo"), 0);
  LMI_CloseLibrary(open);

  const char16_t* missing = u"/nonexistent/x.kvl";
  // The missing library comes first on purpose: the search has to go on to the second one instead
  // of ending at the failure.
  const char16_t* libraries[] = {missing, lib.c_str()};
  RPBinReadContext reader;
  EXPECT_EQ(rpBinReadLibraryEntry(&reader, ctx, libraries, 2, u"nothere"), 0);
  ASSERT_EQ(rpBinReadLibraryEntry(&reader, ctx, libraries, 2, u"orders"), 1);
  // No "orders.bin" was written to the library, so the read succeeds with an empty companion.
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
  // An empty list gives no report, and neither does a null list, whatever count comes with it.
  EXPECT_EQ(rpLoadLibrary(libraries, 0, u"orders", nullptr), nullptr);
  EXPECT_EQ(rpLoadLibrary(nullptr, 2, u"orders", nullptr), nullptr);
  // The loaded reports are freed only at the end of the scope, after this context has ended, so
  // they must not live in it.
  kvstg_end(ctx);
  std::remove(path.c_str());
}

// Every byte of a saved image set to 0x00, 0xFF and 0x7F, and every cut:
// the image is refused or loads, and nothing reads outside it.
TEST(BinaryForm, DamagedImagesAreRefusedOrLoad) {
  // The computed field's "a + 1" puts an expression tree into the image, so the damage also
  // reaches expression nodes and not just constants.
  objtest::CompiledReport c(u"release 12;\nrowpane(units=1)\ntable(column=(type=long name=a dbname=\"t.a\"))\n"
                            u"text(band=detail text=\"Hi\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=t)\n"
                            u"compute(band=header expression=\"a + 1\" x=\"1\" y=\"2\" height=\"3\" width=\"4\" name=c)",
                            true);
  ASSERT_TRUE(c) << Text(c.error);
  const std::vector<std::uint8_t> image = Save(c.r);
  ASSERT_FALSE(image.empty());
  std::size_t loaded = 0;
  for (std::size_t cut = 0; cut < image.size(); ++cut) {
    // Each cut gets a vector of its own size, so a read past the cut leaves the buffer instead of
    // landing in the rest of the full image. Cut 0 is the empty image.
    Loaded l = Load(std::vector<std::uint8_t>(image.begin(), image.begin() + cut));
    EXPECT_FALSE(l) << cut;
  }
  for (std::size_t at = 0; at < image.size(); ++at) {
    for (std::uint8_t value : {0x00, 0xFF, 0x7F}) {
      std::vector<std::uint8_t> copy = image;
      // A byte that already has the value would leave the image undamaged, and its load would
      // count as a damaged one that loaded.
      if (copy[at] == value) continue;
      copy[at] = value;
      Loaded l = Load(copy);
      loaded += l ? 1 : 0;
      // Writing the syntax walks the definitions of a report that loaded from damaged bytes. The
      // text is dropped because only the walk matters.
      if (l) (void)roundtrip::Write(l.r);
    }
  }
  // Keeps the loop meaningful: a loader that refused every changed image would never reach the
  // walk above.
  EXPECT_GT(loaded, 0u);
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
  // With a first record of 1082 bytes, table is 12 + 4 + 1082 + 4 = 1102 and this length starts at
  // 1098. Two of its bytes are enough for a table below 65536 bytes.
  const std::size_t size = image[table - 4] | image[table - 3] << 8;
  // Guards the offsets used below: 304 bytes of header and at least one column, so two columns
  // make 304 + 2 * 68 = 440.
  ASSERT_TRUE(size > 304 && (size - 304) % 68 == 0 && table + size <= image.size()) << size;
  // The first column with a name.
  std::size_t column = table + 304;
  while (column + 68 < table + size && image[column + 12] == 0) column += 68;
  // Bytes 12 to 15 of a column hold the number of its name and bytes 44 to 47 that of its
  // validation message; after the copy both name the same block.
  for (int i = 0; i < 4; ++i) image[column + 44 + i] = image[column + 12 + i];
  // The search above stops at the last column even if that one has no name. The copied number
  // would then be 0, and no block would be named twice.
  ASSERT_NE(image[column + 44], 0);
  Loaded l = Load(image);
  EXPECT_FALSE(l);
}

}  // namespace
