// Every definition of tests/fixtures/definitions with the statements of
// every layer (presentation styles, graphs, OLE objects, web and export
// settings), compiled by the parsers and written by the writers that the
// engine ships: its syntax written back compiles to the same syntax, and its
// binary form, in either byte order, loads with that syntax again.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/binary/rpbin.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/recordexpr.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/styles/rplabel.h"
#include "engine/styles/richtext/rprichtextrp.h"
#include "engine/styles/rptree.h"
#include "engine/styles/rpviewport3d.h"

namespace {

std::vector<std::string> FixtureFiles() {
  std::vector<std::string> names;
  if (DIR* d = opendir(roundtrip::FixtureDir().c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".krs") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> Save(RPInstance* r, bool big) {
  RPBinWriteContext w(r, big);
  if (!rpBinSaveInstance(&w, r)) return {};
  return w.Image();
}

class DefinitionFixtures : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    rpInstallTreeStyle();
    rpInstallLabelStyle();
    rpInstallRichTextStyle();
    rpInstallViewport3D();
  }
};

TEST_F(DefinitionFixtures, EveryFixtureRoundTripsThroughItsSyntaxAndTheBinaryForm) {
  std::set<std::u16string> statements;
  const std::vector<std::string> names = FixtureFiles();
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    const std::u16string text = roundtrip::LoadDefinition(name);
    ASSERT_FALSE(text.empty()) << name;
    for (const roundtrip::Statement& s : roundtrip::SplitStatements(text)) statements.insert(s.keyword);
    Compiled first(text);
    ASSERT_TRUE(first) << name << ": " << Ascii(first.error);
    first->report->Prepare();
    const std::u16string w1 = roundtrip::Write(first.r);
    Compiled second(w1);
    ASSERT_TRUE(second) << name << ": " << Ascii(second.error) << "\n" << Ascii(w1);
    EXPECT_EQ(Ascii(roundtrip::Write(second.r)), Ascii(w1)) << name;
    // Every statement of the fixture is written back ("oval" as
    // "ellipse"); the rows of a data statement are not syntax.
    std::set<std::u16string> written;
    for (const roundtrip::Statement& s : roundtrip::SplitStatements(w1)) written.insert(s.keyword);
    for (const roundtrip::Statement& s : roundtrip::SplitStatements(text)) {
      const std::u16string keyword = s.keyword == u"oval" ? u"ellipse" : s.keyword;
      if (keyword == u"data") continue;
      EXPECT_TRUE(written.count(keyword)) << name << ": " << Ascii(keyword);
    }
    for (bool big : {false, true}) {
      const std::vector<std::uint8_t> image = Save(first.r, big);
      ASSERT_FALSE(image.empty()) << name;
      RecordingExprEngine engine;
      RPInstance* loaded = rpBinLoadFromImage(image.data(), image.size());
      ASSERT_NE(loaded, nullptr) << name << (big ? " (big-endian)" : "");
      EXPECT_TRUE(engine.compiles.empty()) << name;
      EXPECT_EQ(Ascii(roundtrip::Write(loaded)), Ascii(w1)) << name << (big ? " (big-endian)" : "");
      rpBinFreeInstance(loaded);
    }
  }
  for (const char16_t* keyword : {u"graph", u"ole", u"tree", u"viewport3d", u"htmlgen", u"htmltable", u"export.xml",
                                  u"import.xml", u"export.pdf", u"export.xhtml"})
    EXPECT_TRUE(statements.count(keyword)) << "no fixture holds " << Ascii(keyword);
}

}  // namespace
