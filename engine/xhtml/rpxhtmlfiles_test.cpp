// The names and places of an XHTML page's companion files: the numbering of
// each generation, the files of the previous one deleted, the locations of
// the file groups, and the browser's transform variant; and how the page
// places bordered objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/containers/shsort.h"
#include "base/services/services.h"
#include "engine/saveas/saveas_fixture.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rpwalker.h"
#include "engine/xhtml/rpxhtml10.h"
#include "engine/xhtml/rpxhtmlrenderer.h"

namespace {

std::string Narrow(const std::u16string& s) { return kvp::text::to_utf8(s); }

const std::u16string kColumns =
    u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=long name=qty dbname=\"emp.qty\"))\n"
    u"detail(height=20)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n";

class XhtmlFiles : public SaveAsReportTest {};

// The application server's log, installed as context service 3: what it
// was given, a line each; Which above 0 says that it logs.
struct ServerLog final : KVServerLogService {
  std::int32_t which = 1;
  std::vector<std::string> lines;
  std::int32_t Which() override { return which; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t WriteLog(const char16_t* text) override {
    lines.push_back(Narrow(text));
    return 0;
  }
};
class XhtmlBorders : public SaveAsReportTest {};

// Each generation of a report with rows gets a number of its own (base +
// serial); the files of the previous one are deleted; keeping the numbering
// reuses it and deletes nothing.
TEST_F(XhtmlFiles, EachGenerationNumbersItsFilesAndDeletesThePrevious) {
  RPInstance* r = Store(Def(kColumns + u"htmlgen(pageSize=\"1\" objectName=\"emp\")\n"
                                       u"cssgen(publishPath=\"C:\\web\" resourceBase=\"http://h/css\")\n"
                                       u"jsgen(publishPath=\"C:\\web\\js\")\n"));
  ASSERT_NE(r, nullptr);
  drive_.mkdir("web");
  Fill(r, {{u"Ann", 1}, {u"Bo", 2}});
  std::int32_t base = 0;
  {
    RPXHTMLGenArgs first(r, 0);
    base = first.fileBaseNumber;
    EXPECT_GT(base, 0);
    EXPECT_EQ(first.fileCounter, 0);
    // Paged: the style files are the page's own.
    const std::string n = std::to_string(base);
    EXPECT_EQ(Narrow(first.cssUrl), "http://h/css/webRP" + n + ".css");
    EXPECT_EQ(Narrow(first.cssPath), "C:\\web\\webRP" + n + ".css");
    EXPECT_EQ(Narrow(first.css2Path), "C:\\web\\webRP2" + n + ".css");
    EXPECT_EQ(Narrow(first.controlJsPath), "C:\\web\\webRP_control_emp_" + n + ".js");
    // "js" does not exist: the path names a file (without extension) in
    // C:\web; no resource base, so the URL is that local folder's.
    EXPECT_EQ(Narrow(first.rowsJsUrl), "file:///C|/web/webRP_rows" + n + ".js");
    EXPECT_EQ(Narrow(first.rowsJsPath), "C:\\web\\webRP_rows" + n + ".js");
  }
  const std::string n = std::to_string(base);
  for (const std::string& name : {"webRP" + n + ".css", "webRP2" + n + ".css", "webRP_rows" + n + ".js"})
    drive_.put("web/" + name, "x");
  drive_.put("web/keep.css", "x");
  {
    RPXHTMLGenArgs second(r, 0);
    EXPECT_EQ(second.fileBaseNumber, base);
    EXPECT_EQ(second.fileCounter, 1);
    EXPECT_EQ(Narrow(second.cssPath), "C:\\web\\webRP" + std::to_string(base + 1) + ".css");
  }
  for (const std::string& name : {"webRP" + n + ".css", "webRP2" + n + ".css", "webRP_rows" + n + ".js"})
    EXPECT_FALSE(drive_.exists("web/" + name)) << name;
  EXPECT_TRUE(drive_.exists("web/keep.css"));
  auto* runtime = static_cast<RPHtmlGenRecord*>(r->htmlGen)->runtime;
  EXPECT_EQ(runtime->xmlFirst, base);
  EXPECT_EQ(runtime->xmlSecond, 1);
}

// Shared style files (no paging, not session-specific) carry no number; a
// session-specific one carries the base number; a report without rows and
// without client-side paging gets no number at all.
TEST_F(XhtmlFiles, SharedAndSessionNamesAndAReportWithoutRows) {
  RPInstance* shared = Store(Def(kColumns + u"cssgen(resourceBase=\"/css/\" publishPath=\"C:\\\")\n"));
  ASSERT_NE(shared, nullptr);
  Fill(shared, {{u"Ann", 1}});
  {
    RPXHTMLGenArgs s(shared, 0);
    EXPECT_EQ(Narrow(s.cssUrl), "/css/webRP.css");
    EXPECT_EQ(Narrow(s.css2Path), "C:\\webRP2.css");
    EXPECT_EQ(Narrow(s.controlJsPath), "webRP_control.js");
  }
  RPInstance* session = Store(Def(kColumns + u"cssgen(sessionSpecific=\"yes\" publishPath=\"C:\\\")\n"));
  ASSERT_NE(session, nullptr);
  Fill(session, {{u"Ann", 1}});
  {
    RPXHTMLGenArgs s(session, 0);
    const std::string b = std::to_string(s.fileBaseNumber);
    EXPECT_EQ(Narrow(s.cssPath), "C:\\webRP" + b + ".css");
    EXPECT_EQ(Narrow(s.cssUrl), "file:///C|/webRP" + b + ".css");
    // The page's name was made up, from the report's file number: the
    // control script is numbered only.
    EXPECT_EQ(Narrow(s.objectName), "webRP" + b);
    EXPECT_EQ(Narrow(s.controlJsPath), "webRP_control" + b + ".js");
  }
  RPInstance* empty = Store(Def(kColumns));
  ASSERT_NE(empty, nullptr);
  RPXHTMLGenArgs e(empty, 0);
  EXPECT_EQ(e.fileBaseNumber, 0);
  EXPECT_EQ(Narrow(e.rowsJsPath), "webRP_rows0.js");
}

// Inside an application server each file whose group gives no resource
// base or no publish path is written to the server's log by its suffix;
// elsewhere nothing is logged.
TEST_F(XhtmlFiles, AServerIsToldOfTheFilesThatHaveNoPlace) {
  ServerLog log;
  const std::u16string js = u"jsgen(resourceBase=\"http://h/js\" publishPath=\"C:\\\")\n";
  RPInstance* placed = Store(Def(kColumns + u"cssgen(resourceBase=\"/css/\" publishPath=\"C:\\\")\n" + js));
  RPInstance* unplaced = Store(Def(kColumns + js));
  ASSERT_NE(placed, nullptr);
  ASSERT_NE(unplaced, nullptr);
  KVContextService* previous = KV_SetContextService(3, &log);
  { RPXHTMLGenArgs s(placed, 0); }
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
  { RPXHTMLGenArgs s(unplaced, 0); }
  const std::string head = "XML Web Rowpane Error: Resource base or publish path not specified for *";
  EXPECT_EQ(log.lines, (std::vector<std::string>{head + ".css component.", head + "2.css component."}));
  log.lines.clear();
  log.which = 0;
  { RPXHTMLGenArgs s(unplaced, 0); }
  EXPECT_TRUE(log.lines.empty());
  KV_SetContextService(3, previous);
}

// A script file that cannot be made (its folder does not exist) fails the
// writer's operation, and a server hears it as "Error publishing
// JavaScript file."; the page is written all the same.
TEST_F(XhtmlFiles, AScriptFileThatCannotBeMadeFailsAndIsReported) {
  RPInstance* r = Store(Def(kColumns + u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 1}});
  ServerLog log;
  KVContextService* previous = KV_SetContextService(3, &log);
  const std::string failed = "XML Web Rowpane Error: Error publishing JavaScript file.";
  {
    RPXHTML10 w(r, nullptr, u"emp", 0, u"emp", 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(w.BeginDocument(0, 1, nullptr), kvp::S_OK);
    sh_stringbuffer script{};
    sh_stringbuffer_appendstring(&script, u" */var a = 1;");
    EXPECT_EQ(w.BeginScript(u"text/javascript", u"rows.js", nullptr), kvp::S_OK);
    EXPECT_EQ(w.ScriptText(&script, u"C:\\missing\\rows.js", 1), kvp::E_FAIL);
    EXPECT_EQ(w.WriteScriptEnd(&script, u"C:\\missing\\rows.js", 1), kvp::E_FAIL);
    EXPECT_EQ(log.lines, (std::vector<std::string>{failed, failed}));
    EXPECT_EQ(w.WriteScriptEnd(&script, u"C:\\rows.js", 1), kvp::S_OK);
    // The file opens the comment that its text closes, as a script element would.
    EXPECT_EQ(drive_.read("rows.js"), "/* */var a = 1;");
    sh_stringbuffer_delete(&script);
  }
  // The page's row script, as a file of its own in that folder.
  log.lines.clear();
  auto* settings = new RPXHTMLGenArgs(r, 0);
  settings->inlineStyleSheet = 0;
  settings->cssPath = u"C:\\page.css";
  settings->rowsJsUrl = u"missing/rows.js";
  settings->rowsJsPath = u"C:\\missing\\rows.js";
  {
    RPXHTMLAbsPositionRenderer renderer(settings);
    sh_stringbuffer out{};
    RPRenderWalker walker(&renderer, r);
    walker.Walk(&out, 0);
    EXPECT_NE(Narrow(rpBufferText(&out)).find("emp_rowscript"), std::string::npos);
    sh_stringbuffer_delete(&out);
  }
  // Beside the files that have no place of their own (the test names none).
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), failed), 1) << ::testing::PrintToString(log.lines);
  EXPECT_FALSE(drive_.exists("missing"));
  KV_SetContextService(3, previous);
}

// A publish path naming a file with an extension gives the files that
// file's folder and name; a folder that cannot be made is reported.
TEST_F(XhtmlFiles, APublishPathNamingAFileGivesItsFolderAndName) {
  RPInstance* r = Store(Def(kColumns));
  ASSERT_NE(r, nullptr);
  RPXHTMLGenArgs s(r, 0);
  std::u16string url, path;
  EXPECT_EQ(s.MakeFileLocation(&url, &path, u"http://h", u"C:\\out\\page.html", u".css"), 0);
  EXPECT_EQ(Narrow(url), "http://h/page.css");
  EXPECT_EQ(Narrow(path), "C:\\out\\page.css");
  EXPECT_TRUE(drive_.exists("out"));
  drive_.put("file", "x");
  EXPECT_EQ(s.MakeFileLocation(&url, &path, u"", u"C:\\file\\sub\\x", u".js"), 1);
  EXPECT_EQ(rpEnsureFolder(u"C:\\file", false), 1);
  EXPECT_EQ(rpEnsureFolder(u"C:\\out", false), 0);
  EXPECT_EQ(rpEnsureFolder(u"C:\\none", false), 1);
}

// The transform variant by browser.
TEST_F(XhtmlFiles, TheTransformVariantFollowsTheBrowser) {
  const struct {
    const char16_t* browser;
    int flags[5];
  } cases[] = {
      {u"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", {0, 1, 0, 1, 0}},
      {u"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", {1, 0, 1, 0, 0}},
      {u"Mozilla/4.0 (compatible; MSIE 3.0; Windows 95)", {0, 0, 0, 0, 0}},
      {u"Mozilla/5.0 (Windows; U) Netscape/7.1", {0, 1, 0, 0, 1}},
      {u"Mozilla/4.0 (compatible; Opera 7.0)", {0, 0, 0, 0, 0}},
      {u"Lynx/2.8", {0, 1, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    RPInstance* r = Store(Def(kColumns + u"xhtmlgen(browser=\"" + c.browser + u"\") htmlgen(browser=\"Lynx\")\n"));
    ASSERT_NE(r, nullptr);
    RPXHTMLGenArgs s(r, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.transformFlags[i], c.flags[i]) << Narrow(c.browser) << " flag " << i + 1;
  }
}

// Bordered objects under the thin-border switch: the border's width by its
// kind, the object moved back by the border and, for MSIE, grown by it;
// grid reports keep their objects' places.
TEST_F(XhtmlBorders, BorderedObjectsAreMovedAndGrownForTheirBorders) {
  const std::u16string ie = u" browser=\"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\"";
  struct Case {
    const char16_t* processing;
    const char16_t* object;
    std::u16string browser;
    std::int32_t x, y, width, height;
    std::int16_t borderKind;
    std::int32_t borderWidth;
    std::int16_t borderWidthKind;
  } cases[] = {
      {u"", u"text(band=detail text=\"T\" border=\"2\"", u"", 8, 18, 100, 20, 2, 1, 3},
      {u"", u"text(band=detail text=\"T\" border=\"2\"", ie, 9, 19, 103, 23, 2, 1, 3},
      {u"", u"text(band=detail text=\"T\" border=\"6\"", u"", 8, 18, 100, 20, 6, 2, 3},
      {u"", u"text(band=detail text=\"T\" border=\"6\"", ie, 9, 19, 103, 23, 6, -1, 1},
      {u"", u"text(band=detail text=\"T\" border=\"1\"", ie, 8, 18, 106, 26, 1, -1, 3},
      {u"", u"text(band=detail text=\"T\" border=\"0\"", ie, 10, 20, 100, 20, 0, -1, 3},
      {u" processing=1", u"text(band=detail text=\"T\" border=\"2\"", ie, 10, 20, 100, 20, 2, 1, 3},
      // A picture's raised border is drawn two pixels wide.
      {u"", u"bitmap(band=detail filename=\"a.png\" border=\"3\"", u"", 8, 18, 100, 20, 6, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.object) + Narrow(c.processing) + (c.browser.empty() ? "" : " MSIE"));
    RPInstance* r = Store(Def(
        u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=number name=qty dbname=\"emp.qty\"))\n"
        u"rowpane(units=1" + std::u16string(c.processing) + u")\ndetail(height=60)\n" + c.object +
        u" x=\"10\" y=\"20\" height=\"20\" width=\"100\" name=o)\n"
        u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\"" + c.browser + u")\n"));
    ASSERT_NE(r, nullptr);
    RPXHTMLAbsPositionRenderer renderer(new RPXHTMLGenArgs(r, 0));
    renderer.BeginRender(r);
    RPGob* o = r->report->FindObjectByName(u"o");
    ASSERT_NE(o, nullptr);
    RPXHTMLObjectStyle st;
    HTMLStyleInit(&st);
    std::u16string text;
    renderer.FillObjectStyle(o->definition, &st, &text, 0);
    EXPECT_EQ(st.x, c.x);
    EXPECT_EQ(st.y, c.y);
    EXPECT_EQ(st.width, c.width);
    EXPECT_EQ(st.height, c.height);
    EXPECT_EQ(st.borderKind, c.borderKind);
    EXPECT_EQ(st.borderWidth, c.borderWidth);
    EXPECT_EQ(st.borderWidthKind, c.borderWidthKind);
  }
}

}  // namespace
