// The web output: escapers and tag writers, the generation settings and the
// browser levels, the template arguments, the render walker's order of
// calls, and HTML saves read back by an independent HTML parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "base/datetime/shtime.h"
#include "base/format/shformat.h"
#include "base/locale/intl.h"
#include "base/render/realtext.h"
#include "base/strbuf/strbuf.h"
#include "base/strings/kvstgstr.h"
#include "base/trace/shdbg.h"
#include "engine/control/richtext_standin_fixture.h"
#include "engine/api/window_fixture.h"
#include "engine/binary/rpbin.h"
#include "engine/control/rprichtext.h"
#include "engine/data/recorddataexpr.h"
#include "engine/data/rpgroup.h"
#include "engine/data/rpitemread.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/data/update/rpshare.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpgrouprecords.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpeval.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpgraphobject_testing.h"
#include "engine/instance/rpgrid.h"
#include "engine/saveas/rprenderer.h"
#include "engine/saveas/rpsaveasrequest.h"
#include "engine/saveas/saveas_fixture.h"
#include "engine/web/rpexprscript.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rphtmlgridlayout.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmlsave.h"
#include "engine/web/rphtmltablelayout.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpjsfile.h"
#include "engine/web/rpwalker.h"
#include "engine/web/rpweb_testing.h"
#include "platform/user/user.h"
#include "engine/web/rpwebargs.h"
#include "engine/web/rpwebcontext.h"
#include "engine/web/rpwebgraph.h"
#include "engine/web/rpweblocale.h"
#include "engine/web/rpwebrowstate.h"
#include "engine/web/rpwebsign.h"
#include "engine/web/rpxhtmlgen.h"
#include "engine/web/web_page_run.h"
#include "engine/xhtml/rpxhtmlrenderer.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/kernel/errors.h"
#include "platform/text/testing/test_comma_locale.h"

namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string Text(sh_stringbuffer* b) {
  std::u16string s = rpBufferText(b);
  sh_stringbuffer_delete(b);
  return s;
}

// ---------------------------------------------------------------- escapers

TEST(WebEscapers, MarkupUrlScriptStringAndLengthTexts) {
  struct Case {
    int kind;  // 0 text, 1 text with blanks as nbsp, 2 text keeping line breaks, 3 URL, 4 script string,
               // 5 attribute value
    std::u16string in, out;
  } cases[] = {
      {0, u"a\r\nb", u"a<BR>b"},
      {0, u"a\rb", u"a<BR>b"},
      {2, u"a\r\nb", u"a\nb"},
      {1, u"a  b", u"a  b"},
      {1, u"a   b", u"a &nbsp; b"},
      // A text is shown as it stands, entities and all.
      {0, u"&amp; &nbsp; &lt; \"x\" <b>", u"&amp;amp; &amp;nbsp; &amp;lt; &quot;x&quot; &lt;b&gt;"},
      {3, u"a b/c?d=e&f#~", u"a%20b%2Fc%3Fd%3De%26f%23%7E"},
      {3, u"x-y_z.1", u"x-y_z.1"},
      {4, u"say \"hi\"\r\n\\ 'ok'", u"say \\\"hi\\\"\\r\\n\\\\ 'ok'"},
      {4, u"</script>\u2028\u2029", u"\\x3C/script\\x3E\\u2028\\u2029"},
      {5, u"a.asp?x=1&y=<2>\"\r\n'", u"a.asp?x=1&amp;y=&lt;2&gt;&quot;\r\n'"},
      // A no-break space is written as its entity whatever the page's encoding.
      {0, u"a\u00A0b", u"a&nbsp;b"},
      {5, u"a\u00A0b", u"a&nbsp;b"},
  };
  for (const Case& c : cases) {
    sh_stringbuffer b{};
    switch (c.kind) {
      case 0: HTMLEscapeText(&b, c.in.c_str(), 0, 0); break;
      case 1: HTMLEscapeText(&b, c.in.c_str(), 0, 1); break;
      case 2: HTMLEscapeText(&b, c.in.c_str(), 1, 0); break;
      case 3: HTMLEscapeUrl(&b, c.in.c_str()); break;
      case 4: HTMLEscapeScriptString(&b, c.in.c_str()); break;
      default: HTMLEscapeAttribute(&b, c.in.c_str()); break;
    }
    EXPECT_EQ(Narrow(Text(&b)), Narrow(c.out)) << Narrow(c.in);
  }
  char16_t length[32];
  EXPECT_EQ(Narrow(FormatHTMLLength(7, 2, length)), "0.007in");
  EXPECT_EQ(Narrow(FormatHTMLLength(1500, 0, length)), "1.500in");
  EXPECT_EQ(Narrow(FormatHTMLLength(7, 1, length)), "7px");
}

// ---------------------------------------------------------------- tag writers

TEST(WebTagWriter, ScriptSectionsWithEqualStartTagsMakeOneElementBeforeTheBody) {
  RPHTML32 w(0, 0, 0);
  w.WriteScriptStart(u"JavaScript", nullptr);
  w.WriteScriptText(u"var a = 1;");
  w.WriteScriptEnd();
  w.AppendMain(u"<P>body</P>");
  w.WriteScriptStart(u"JavaScript", nullptr);
  w.WriteScriptText(u"var b = 2;");
  w.WriteScriptEnd();
  // After the body, and one with another start tag.
  w.SetScriptMode(2);
  w.WriteScriptStart(u"JavaScript", u"lib.js");
  w.WriteScriptEnd();
  sh_stringbuffer page{};
  w.WritePage(&page);
  EXPECT_EQ(Narrow(Text(&page)),
            "<SCRIPT LANGUAGE=\"JavaScript\">\r\n<!--\r\nvar a = 1;var b = 2;-->\r\n</SCRIPT>\r\n"
            "<P>body</P>"
            "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"lib.js\">\r\n<!--\r\n-->\r\n</SCRIPT>\r\n");
}

TEST(WebTagWriter, StylesThatDifferOnlyInPlaceShareOneClassNamedByThePage) {
  RPHTML32WithStyleSheet w(nullptr, u"my_page", 1, 0, 0);
  RPHTMLStyle a, b, c;
  HTMLStyleInit(&a);
  a.styleId = 0x1F;
  a.backColor = 0x0000FF;  // red
  a.hAlign = 1;
  b = a;
  b.styleId = 0x20;
  b.left = 100;
  b.tabIndex = 32766;
  c = a;
  c.styleId = 0x21;
  c.italic = 1;
  w.WriteCellStart(nullptr, &a, 2, 1, 0, 1);
  w.WriteCellEnd();
  w.WriteCellStart(nullptr, &b, 0, 0, 0, 0);
  w.WriteCheckBox(u"cb", u"Y", 1, nullptr, static_cast<std::uint16_t>(b.tabIndex), 0, nullptr, nullptr, nullptr, &b);
  w.WriteCellEnd();
  w.WriteCellStart(nullptr, &c, 0, 0, 0, 0);
  w.WriteCellEnd();
  EXPECT_EQ(Narrow(b.className), "my-page1F");
  EXPECT_EQ(b.styleId, 0x1Fu);
  sh_stringbuffer page{};
  w.WritePage(&page);
  const std::string html = Narrow(Text(&page));
  EXPECT_EQ(html,
            "<STYLE ID=\"my_page_stylesheet\" TYPE=\"text/css\">\r\n<!--\r\n"
            ".my-page1F{;background-color:#ff0000; width:100%}\r\n"
            ".my-page21{;background-color:#ff0000; width:100%}\r\n"
            "-->\r\n</STYLE>\r\n\r\n"
            "<TD NOWRAP CLASS=my-page1F ALIGN=right COLSPAN=2></TD>"
            "<TD CLASS=my-page1F ALIGN=right>"
            "<INPUT TYPE=\"checkbox\" NAME=\"cb\"  CHECKED VALUE=\"Y\" TABINDEX=32766 CLASS=my-page1F TABINDEX=-32766></TD>"
            "<TD CLASS=my-page21 ALIGN=right></TD>")
      << html;
}

// A value from the rows in a link, a picture's or a script's source or a
// hidden field stays inside its attribute: the page's parser reads the value
// back as it was given, and no other attribute or element appears.
TEST(WebTagWriter, ValuesInAttributesComeBackWhole) {
  const char16_t* hostile = u"a.asp?x=1&y=<2>\" onclick=\"x";
  const std::string escaped = "a.asp?x=1&amp;y=&lt;2&gt;&quot; onclick=&quot;x";
  struct Case {
    const char* what;
    std::int32_t mode;  // script mode
    void (*write)(RPHTML32&, const char16_t*);
    std::string html;
  } cases[] = {
      {"href", 0, [](RPHTML32& w, const char16_t* v) { w.WriteAnchor(u"n", v, nullptr, nullptr, nullptr); },
       "<A HREF=\"" + escaped + "\" NAME=\"n\" >"},
      {"image", 0, [](RPHTML32& w, const char16_t* v) { w.WriteImage(v, nullptr, -1, -1, nullptr, nullptr, 0); },
       "<IMG SRC=\"" + escaped + "\">"},
      {"inline script", 1, [](RPHTML32& w, const char16_t* v) { w.WriteScriptStart(u"JavaScript", v); },
       "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"" + escaped + "\">"},
      {"script section", 0,
       [](RPHTML32& w, const char16_t* v) {
         w.WriteScriptStart(u"JavaScript", v);
         w.WriteScriptEnd();
       },
       "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"" + escaped + "\">\r\n<!--\r\n-->\r\n</SCRIPT>\r\n"},
      // Not a script string: a double quote would end the attribute.
      {"hidden value", 0,
       [](RPHTML32& w, const char16_t* v) { w.WriteHiddenInput(u"h", v, nullptr, nullptr, 0, nullptr); },
       "<INPUT TYPE=\"hidden\" NAME=\"h\"  VALUE=\"" + escaped + "\">"},
      {"hidden text", 0,
       [](RPHTML32& w, const char16_t* v) { w.WriteHiddenInput(u"h", v, nullptr, nullptr, 1, nullptr); },
       "<INPUT TYPE=\"hidden\" NAME=\"h\"  VALUE=\"" + escaped + "\">"},
  };
  for (const Case& c : cases) {
    RPHTML32 w(1, 0, 0);
    w.SetScriptMode(c.mode);
    c.write(w, hostile);
    sh_stringbuffer page{};
    w.WritePage(&page);
    EXPECT_EQ(Narrow(Text(&page)), c.html) << c.what;
  }
}

// ---------------------------------------------------------------- settings

TEST(WebSettings, BrowsersAreRecognisedAndSetTheLevels) {
  struct Case {
    const char16_t* id;
    std::int32_t layers;
    std::int32_t ie, netscape, opera, version;
    std::int32_t html40, sheet, script;
  } cases[] = {
      {u"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", 0, 1, 0, 0, 6, 1, 1, 1},
      {u"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", 0, 1, 0, 0, 5, 1, 1, 1},
      {u"Mozilla/4.0 (compatible; MSIE 3.02; Windows 95)", 0, 1, 0, 0, 3, 0, 1, 1},
      {u"Mozilla/5.0 (Windows; U; rv:1.7) Gecko/20040803", 0, 0, 1, 0, 6, 1, 1, 1},
      {u"Mozilla/5.0 (Windows; U; Win98) Gecko/20010726 Netscape6/6.1", 0, 0, 1, 0, 6, 1, 1, 1},
      {u"Mozilla/4.7 [en] (WinNT; I)", 1, 0, 1, 0, 4, 1, 1, 1},
      {u"Mozilla/4.7 [en] (WinNT; I)", 0, 0, 1, 0, 4, 0, 1, 1},
      {u"Mozilla/4.0 (compatible; MSIE 5.0; Windows 2000) Opera 6.03 [en]", 0, 0, 0, 1, 6, 0, 0, 1},
      {u"Opera/9.0 (Windows NT 5.1)", 0, 0, 0, 0, 0, 0, 0, 1},
      {u"Mozilla/4.0 (compatible; MSIE 10.0; Windows NT 6.1)", 0, 1, 0, 0, 10, 0, 0, 1},
  };
  for (const Case& c : cases) {
    RPHTMLGenArgs a(nullptr);
    a.layers = c.layers;
    a.browser = c.id;
    a.DetectBrowser();
    const std::string id = Narrow(c.id);
    EXPECT_EQ(a.isIE, c.ie) << id;
    EXPECT_EQ(a.isNetscape, c.netscape) << id;
    EXPECT_EQ(a.isOpera, c.opera) << id;
    EXPECT_EQ(a.browserVersion, c.version) << id;
    EXPECT_EQ(a.html40, c.html40) << id;
    EXPECT_EQ(a.styleSheet, c.sheet) << id;
    EXPECT_EQ(a.generateScript, c.script) << id;
  }
}

TEST(WebSettings, ScriptFileUrlsFollowTheResourceBaseAndAreIncludedOnce) {
  RPHTMLGenArgs a(nullptr);
  struct Case {
    const char16_t *base, *file, *url;
  } cases[] = {
      {u"res", u"common.js", u"res/common.js"},
      {u"res", u"/common.js", u"res/common.js"},
      {u"res/", u"common.js", u"res/common.js"},
      {u"res", u"http://host/common.js", u"http://host/common.js"},
      {u"", u"common.js", u"common.js"},
  };
  for (const Case& c : cases) {
    a.resourceBase = c.base;
    a.commonJSFile = c.file;
    ASSERT_EQ(a.MakeCommonJSFileURL(), 0u);
    EXPECT_EQ(Narrow(a.lastUrl), Narrow(c.url)) << Narrow(c.file);
  }
  char16_t small[8];
  a.resourceBase = u"res";
  EXPECT_EQ(a.MakeURL(u"common.js", small, 8), 0x80004005u);
  a.commonJSFile.clear();
  EXPECT_EQ(a.MakeCommonJSFileURL(), 0x80000000u);
  EXPECT_EQ(a.IncludeCommonJSFile(0), 0x80000000u);

  a.dateJSFile = u"date.js";
  EXPECT_EQ(a.IncludeDateJSFile(0), 0u);
  EXPECT_EQ(a.IncludeDateJSFile(0), 0u);
  sh_stringbuffer page{};
  a.writer->WritePage(&page);
  EXPECT_EQ(Narrow(Text(&page)), "<SCRIPT LANGUAGE=\"JavaScript\" SRC=\"res/date.js\">\r\n<!--\r\n-->\r\n</SCRIPT>\r\n");
}

TEST(WebTemplate, LettersAndFlagsComeFromTheArgumentsAndTheSettings) {
  RPHTMLGenArgs a(nullptr);
  a.objectName = u"rp1";
  a.fourGLWeb = 0;
  a.clientEvents = 1;
  RPHTMLTemplateArgs args(&a);
  args.Reset(4, 2, nullptr);
  args.numbers[1] = 3;
  args.switches[0] = 1;
  const std::u16string tpl =
      u"banner\r\n#s RowCreation  $N.row($R, $C, \"$G\", $1, $5, $$, $#cc0033, $Q) #es\r\n"
      u"#s Flags #if NOT4GLWEB$N.dataForm#eif;#if XMLEVENTS x#eif;#if NOTXMLEVENTS y#eif;"
      u"#if dynamicEventHook z#eif#es\r\n";
  struct Case {
    const char16_t* section;
    const char* out;
  } cases[] = {
      {u"RowCreation", "  rp1.row(4, 2, \"no_name\", 3, true, $, #cc0033, ) "},
      {u"flags", " rp1.dataForm;; y;"},
  };
  for (const Case& c : cases) {
    sh_stringbuffer out{};
    a.writer->ExpandTemplateSection(tpl.c_str(), c.section, &args, &out);
    EXPECT_EQ(Narrow(Text(&out)), c.out);
  }
  a.fourGLWeb = 1;
  a.dynamicEventHook = 1;
  sh_stringbuffer out{};
  a.writer->ExpandTemplateSection(tpl.c_str(), u"Flags", &args, &out);
  EXPECT_EQ(Narrow(Text(&out)), " ;; y; z");
}

// ---------------------------------------------------------------- the client library file

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Shell(const std::string& command) { return kvShellOutput(command); }

// The browser keeps nothing in the user's folders: its profile, its crash
// reports' database and the desktop's settings cache go to the driver's
// scratch folder, which goes at the end. The driver runs here as for a user
// whose configuration and cache folders are those of his home.
TEST(WebBrowserDriver, TheBrowserKeepsNothingInTheUsersFolders) {
  const std::filesystem::path home = kvp::testing::make_scratch_folder("kvhome.");
  ASSERT_FALSE(home.empty());
  const std::string output = kvShellOutput("env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME=" + home.string() +
                                           " /usr/bin/python3 " KV_WEB_SOURCE "/cdp_pipe.py '6*7'");
  EXPECT_EQ(output, "= 42\n");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    left.push_back(entry.path().lexically_relative(home).string());
  EXPECT_EQ(left, std::vector<std::string>{});
  std::filesystem::remove_all(home);
}

// What a script link that "@click" clicks runs is done before the next step,
// however long the page keeps the browser busy first: the tests that click
// every link see anything a hostile text would run.
TEST(WebBrowserDriver, AClickedScriptLinkHasRunByTheNextStep) {
  const std::filesystem::path folder = kvp::testing::make_scratch_folder("kvclick.");
  ASSERT_FALSE(folder.empty());
  std::ofstream(folder / "click.html")
      << "<html><body><a href=\"#\" onclick=\"setTimeout(function () { var t = Date.now() + 800; "
         "while (Date.now() < t); }, 0); return false;\">busy</a> <a href=\"javascript:window.__ran = 1\">run</a>"
         "</body></html>\n";
  const KvBrowserRun run = kvRunInBrowser({"@load " + (folder / "click.html").string(), "typeof window.__ran",
                                           "@click", "typeof window.__ran", "document.links.length"});
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  EXPECT_EQ(run.pages[0].answers, (std::vector<std::string>{"undefined", "2", "number", "2"})) << run.output;
  std::filesystem::remove_all(folder);
}

TEST(WebClientLibrary, TheFileHoldsTheBannerAndTheChosenGroupsOnly) {
  kvp::testing::ScratchDrive drive;
  const std::string host = drive.host() + "/lib.js";
  struct Case {
    std::int32_t options[7];
    std::vector<const char*> present, absent;
  } cases[] = {
      {{2, 0, 0, 0, 1, 1, 1}, {"// Generated code"}, {"function"}},
      {{1, 1, 1, 1, 1, 1, 1},
       {"function HTRP_RowpaneClass(name)", "function RP_InByFunc(", "function RP_DayName(", "function RP_Truncate(",
        "function RP_WordCap(", "function HTRP_itemClicked(", "function HTRP_GetItem(", "this.GetItem = HTRP_GetItem;",
        "function RP_parseIsSpace(c) { return /\\s/.test(c); }"},
       {"RP_LogTen", "#if", "#endif", "#es"}},
      {{1, 0, 0, 0, 0, 0, 0},
       {"function RP_parseIsSpace(c) { return c == \" \""},
       {"HTRP_itemClicked", "HTRP_GetItem", "RP_DateParse", "/\\s/"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(rpGenJSFile(u"C:\\lib.js", c.options), 0);
    const std::string text = Slurp(host);
    EXPECT_EQ(text.rfind("\r\n//////", 0), 0u);
    for (const char* p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p;
    for (const char* a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a;
    // Each text the script engine must read as a program.
    EXPECT_EQ(Shell("/usr/bin/node --check " + host), "") << c.options[0];
  }
  const std::int32_t all[7] = {1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(rpGenJSFile(u"", all), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(rpGenJSFile(nullptr, all), static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(rpGenJSFile(u"C:\\missing\\lib.js", all), static_cast<std::int32_t>(0x80000000u));
  EXPECT_EQ(rpGenJSFile(u"C:\\", all), static_cast<std::int32_t>(0x80000000u));
}

// A write that fails, at once or part way, fails the file: none is left
// behind that holds part of the library.
TEST(WebClientLibrary, AFailedWriteLeavesNoFile) {
  kvp::testing::ScratchDrive drive;
  const std::string host = drive.host() + "/lib.js";
  const std::int32_t all[7] = {1, 1, 1, 1, 1, 1, 1};
  for (const std::uint32_t failing : {1u, 3u}) {
    SCOPED_TRACE(failing);
    std::uint32_t writes = 0;
    kvp::file::set_io_hook([&](kvp::HFILE, bool write, std::uint32_t) -> std::optional<kvp::file::IoFault> {
      if (!write || ++writes < failing) return std::nullopt;
      return kvp::file::IoFault{10, kvp::ERROR_DISK_FULL};
    });
    EXPECT_EQ(rpGenJSFile(u"C:\\lib.js", all), static_cast<std::int32_t>(0x80004005u));
    kvp::file::set_io_hook({});
    EXPECT_EQ(writes, failing);  // nothing is written after the failure
    EXPECT_FALSE(std::filesystem::exists(host));
  }
  // Through the file layer when nothing fails.
  std::uint32_t writes = 0;
  kvp::file::set_io_hook([&](kvp::HFILE, bool write, std::uint32_t) -> std::optional<kvp::file::IoFault> {
    writes += write;
    return std::nullopt;
  });
  EXPECT_EQ(rpGenJSFile(u"C:\\lib.js", all), 0);
  kvp::file::set_io_hook({});
  EXPECT_GT(writes, 30u);
  EXPECT_TRUE(std::filesystem::exists(host));
}

// The library's functions do what the translated expressions expect.
TEST(WebClientLibrary, LibraryFunctionsComputeWhatTheExpressionsMean) {
  kvp::testing::ScratchDrive drive;
  const std::int32_t all[7] = {1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(rpGenJSFile(u"C:\\lib.js", all), 0);
  const std::string script = drive.host() + "/check.js";
  std::ofstream(script) << "eval(require('fs').readFileSync('" << drive.host() << "/lib.js', 'utf8'));\n"
      "console.log([RP_Mid('abcdef', 2, 3), RP_Right('abc', 2), RP_Fill('ab', 5), RP_WordCap('hello big world'),\n"
      "  RP_LeftTrim('  x '), RP_RightTrim(' x  '), RP_Replace('abcdef', 2, 3, 'X'), RP_Space(2).length,\n"
      "  RP_Fact(5), RP_Sign(-3), RP_Truncate(2.789, 1), RP_In(2, [1, 2]), RP_Between(5, 1, 4),\n"
      "  RP_FormatNumber(1234.5, '#,##0.00'), RP_FormatString('abc', '!!^'), RP_ConvertLike('a%b_').test('axxbz'),\n"
      "  RP_DaysAfter(RP_DateParse('2024-02-27'), RP_DateParse('2024-03-01')),\n"
      "  RP_FormatDate(RP_DateParse('2024-03-05'), 'dd/mm/yyyy'), RP_IsDate('2024-02-30'),\n"
      "  RP_ShowCodeTableDisplayValue(['Low', '1', 'High', '2'], 2)].join('|'));\n";
  EXPECT_EQ(Shell("/usr/bin/node " + script),
            "bcd|bc|ababa|Hello Big World|x | x|aXef|2|120|-1|2.7|true|false|1,234.50|!!^|true|3|05/03/2024|false|High\n");
}

// Every section the writers ask for is in the template once, its
// directives are well formed, and what it expands to is read by the script
// engine under every setting of the flags that guard it: a statement or a
// library section as a program, an attribute set as attributes whose
// handlers are function bodies, a row or column opening with the closing
// its writer adds, and a page block's script element.
TEST(WebTemplate, EverySectionIsThereOnceAndExpandsToScriptUnderEveryFlag) {
  enum Kind { kAttributes, kOpening, kScript, kBlock };
  struct Section {
    const char16_t* name;
    Kind kind;
    const char* closing = "";
  };
  std::vector<Section> catalogue;
  for (const char16_t* n :
       {u"CellControlId", u"DDRPCellControlId", u"InputEvents", u"InputEventsEdit", u"InputEventsWithAcceptText",
        u"InputEventsDDRPText", u"InputEventsDDRPTextIE6", u"InputEventsDDRP", u"InputEventsRadio",
        u"InputEventsCheckbox", u"InputEventsCalendar", u"TextEvents", u"TextEventsSort", u"AnchorEvents",
        u"ImgEvents", u"ButtonEvents", u"DetailBandButtonEvents", u"ImageButtonEvents", u"CSPagingButtonEvents",
        u"TVCollapseIconEvents", u"TVExpandIconEvents", u"ComputeEvents", u"RegionEvents", u"ReadOnlyRadioEvents",
        u"ReadOnlyCheckboxEvents", u"DoubleClickedEvent", u"RButtonDownEvent"})
    catalogue.push_back({n, kAttributes});
  for (const char16_t* n : {u"RowCreation", u"RowInfoCreation", u"RowInfoCreationWithKey", u"ColumnCreation"})
    catalogue.push_back({n, kOpening, ");"});
  catalogue.push_back({u"ClientSideRowCreation", kOpening, ")\";"});
  for (const char16_t* n :
       {u"ControlCreation", u"ControlState", u"ControlInfo", u"RowFocusIndicator", u"ControlCompletion",
        u"FormFieldAssign", u"NestedFormFieldAssign", u"NSLayerFormCtrl", u"AssignContext", u"ShareData",
        u"QueryModeOn", u"QuerySortOn", u"DefineColumnGob", u"DefineComputeGob", u"DependentColumn",
        u"DependentCompute", u"ColumnClassDisplayAndDataValues", u"EditmaskFunctions", u"CodeTableFunctions",
        u"IntlDateFormats", u"IntlNumberFormats", u"ExprFunction", u"DropDownRPFrame", u"CommonClassHeader",
        u"CommonClass", u"RP_ShowCodeTableDisplayValue", u"DatetimeManagement", u"RP_FormatDate",
        u"NumberManagement", u"RP_FormatNumber", u"StringManagement", u"RP_FormatString", u"RP_LeftTrim",
        u"RP_RightTrim", u"RP_DaysAfter", u"RP_SecondsAfter", u"RP_Fact", u"RP_LogTen", u"RP_Sign", u"RP_Truncate",
        u"RP_Between", u"RP_BetweenByFunc", u"RP_In", u"RP_InByFunc", u"RP_ConvertLike", u"RP_Fill", u"RP_Mid",
        u"RP_Replace", u"RP_Right", u"RP_Space", u"RP_WordCap", u"RP_DatetimeToDate", u"RP_DatetimeToTime",
        u"RP_RelativeDate", u"RP_RelativeTime", u"RP_DatetimeCompare", u"RP_DateCompare", u"RP_TimeCompare",
        u"RP_DayNumber", u"RP_DayName"})
    catalogue.push_back({n, kScript});
  for (const char16_t* n : {u"TransformMSXML40", u"TransformInlineMSXML40", u"TransformMSXML25", u"TransformMozilla",
                            u"TransformInlineMozilla"})
    catalogue.push_back({n, kBlock});
  ASSERT_EQ(catalogue.size(), 97u);

  const char16_t* tpl = rpClientScriptTemplate();
  ASSERT_NE(tpl, nullptr);
  const std::string text = Narrow(tpl);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };

  // The flags a condition may name, each with the settings it reads.
  RPHTMLGenArgs settings(nullptr);
  using Field = std::int32_t RPWebGenArgs::*;
  const std::vector<std::pair<std::string, std::vector<Field>>> flags = {
      {"INPUTFORM", {&RPWebGenArgs::inputForm}},
      {"CLIENTVALIDATION", {&RPWebGenArgs::clientValidation}},
      {"CLIENTEVENTS", {&RPWebGenArgs::clientEvents}},
      {"CLIENTSCRIPTABLE", {&RPWebGenArgs::clientScriptable}},
      {"CLIENTFORMATTING", {&RPWebGenArgs::clientFormatting}},
      {"CLIENTCOMPUTEDFIELDS", {&RPWebGenArgs::clientComputedFields}},
      {"JAVASCRIPT40", {&RPWebGenArgs::scriptLevel4}},
      {"NOTJAVASCRIPT40", {&RPWebGenArgs::scriptLevel4}},
      {"4GLWEB", {&RPWebGenArgs::fourGLWeb}},
      {"NOT4GLWEB", {&RPWebGenArgs::fourGLWeb}},
      {"XMLWEB", {&RPWebGenArgs::xmlWeb}},
      {"NOTXMLWEB", {&RPWebGenArgs::xmlWeb}},
      {"XMLEVENTS", {&RPWebGenArgs::xmlWeb, &RPWebGenArgs::clientEvents}},
      {"NOTXMLEVENTS", {&RPWebGenArgs::xmlWeb, &RPWebGenArgs::clientEvents}},
      {"SHAREDATARENDERING", {&RPWebGenArgs::shareDataRendering}},
      {"QUERYMODERENDERING", {&RPWebGenArgs::queryModeRendering}},
      {"ROWFOCUSINDICATOR", {&RPWebGenArgs::rowFocusIndicator}},
      {"DYNAMICEVENTHOOK", {&RPWebGenArgs::dynamicEventHook}},
      {"CLIENTCALLBACK", {&RPWebGenArgs::clientCallbackable, &RPWebGenArgs::xmlWeb}},
  };

  // The directives of the whole text, sections and conditions with them.
  std::map<std::string, int> found;
  std::map<std::string, std::vector<Field>> guards;
  std::string section, open;  // the section being read and its open condition
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$') {
      ++i;
      continue;
    }
    // Outside the sections the text is comment that is never copied.
    if (text[i] != '#' || (section.empty() && text.compare(i, 3, "#s ") != 0)) continue;
    const std::size_t line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i), '\n') + 1;
    const std::string at = std::to_string(line) + ": ";
    auto word = [&](std::size_t from) {
      std::size_t end = from;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      return text.substr(from, end - from);
    };
    auto flag = [&](std::size_t from) {
      const std::string name = word(from);
      for (const auto& [known, fields] : flags)
        if (name.size() >= known.size() && lower(name.substr(0, known.size())) == lower(known)) {
          for (Field f : fields)
            if (std::find(guards[section].begin(), guards[section].end(), f) == guards[section].end())
              guards[section].push_back(f);
          return;
        }
      faults.push_back(at + "unknown flag " + name);
    };
    if (text.compare(i, 3, "#s ") == 0) {
      if (!section.empty()) faults.push_back(at + "section inside " + section);
      section = lower(word(i + 3));
      ++found[section];
    } else if (text.compare(i, 3, "#es") == 0) {
      if (section.empty()) faults.push_back(at + "#es outside a section");
      if (!open.empty()) faults.push_back(at + open + " not closed in " + section);
      section.clear();
      open.clear();
    } else if (text.compare(i, 7, "#ifdef ") == 0) {
      if (i > 0 && text[i - 1] != '\n') faults.push_back(at + "#ifdef not on a line of its own");
      if (!open.empty()) faults.push_back(at + open + " not closed before #ifdef");
      open = "#ifdef";
      flag(i + 7);
    } else if (text.compare(i, 6, "#endif") == 0) {
      if (open != "#ifdef") faults.push_back(at + "#endif without #ifdef");
      open.clear();
    } else if (text.compare(i, 4, "#if ") == 0) {
      if (!open.empty()) faults.push_back(at + open + " not closed before #if");
      open = "#if";
      flag(i + 4);
    } else if (text.compare(i, 4, "#eif") == 0) {
      if (open != "#if") faults.push_back(at + "#eif without #if");
      open.clear();
    } else {
      faults.push_back(at + "a \"#\" that begins no directive");
    }
  }
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  for (const Section& s : catalogue) EXPECT_EQ(found[lower(Narrow(s.name))], 1) << Narrow(s.name);
  EXPECT_EQ(found.size(), catalogue.size());

  // Each expansion goes to one script engine that compiles what it is given.
  kvp::testing::ScratchDrive drive;
  const std::string checker = drive.host() + "/check.js", report = drive.host() + "/check.txt";
  std::ofstream(checker) << "const vm = require('vm'); let input = [];\n"
      "process.stdin.on('data', d => input.push(d)).on('end', () => {\n"
      "  const items = Buffer.concat(input).toString('utf8').split('\\0'); let bad = 0;\n"
      "  for (let k = 0; k + 1 < items.length; k += 2) {\n"
      "    try { new vm.Script(items[k + 1]); } catch (e) { if (++bad < 20) console.log(items[k] + ': ' + e.message); }\n"
      "  }\n"
      "  console.log((items.length - 1) / 2 + ' checked');\n"
      "});\n";
  FILE* node = ::popen(("/usr/bin/node " + checker + " > " + report + " 2>&1").c_str(), "w");
  ASSERT_NE(node, nullptr);
  std::size_t sent = 0;
  auto send = [&](const std::string& label, const std::string& script) {
    std::fwrite(label.data(), 1, label.size(), node);
    std::fputc(0, node);
    std::fwrite(script.data(), 1, script.size(), node);
    std::fputc(0, node);
    ++sent;
  };
  // Values that are at home in every place a section puts them: a string, an
  // identifier, an expression and a statement alike.
  settings.objectName = u"rp1";
  settings.masterObjectName = u"rp0";
  RPHTMLTemplateArgs args(&settings);
  const std::regex attribute("\\s+([A-Za-z]+)=\"([^\"]*)\"");
  const std::regex rowOffset("\\{(\\.\\./)?@row\\+[0-9-]+\\}");
  for (const Section& s : catalogue) {
    const std::vector<Field>& fields = guards[lower(Narrow(s.name))];
    std::set<std::string> seen;
    for (std::uint32_t bits = 0; bits < (1u << fields.size()); ++bits) {
      std::string label = Narrow(s.name);
      for (std::size_t f = 0; f < fields.size(); ++f) {
        settings.*fields[f] = (bits >> f) & 1;
        label += (bits >> f) & 1 ? " +" : " -";
      }
      args.Reset(0, 1, u"name", 0);
      args.a = u"a";
      args.b = args.d = args.e = u"0";
      args.s = u"f";
      sh_stringbuffer out{};
      settings.writer->ExpandTemplateSection(tpl, s.name, &args, &out);
      const std::string expanded = Narrow(Text(&out));
      if (!seen.insert(expanded).second) continue;
      EXPECT_FALSE(expanded.empty()) << label;
      switch (s.kind) {
        case kAttributes: {
          // Nothing but attributes; an XML page's row number stands for a number.
          EXPECT_TRUE(std::regex_match(expanded, std::regex("(\\s+[A-Za-z]+=\"[^\"]*\")+"))) << label << expanded;
          for (std::sregex_iterator a(expanded.begin(), expanded.end(), attribute), end; a != end; ++a)
            if (lower((*a)[1]).rfind("on", 0) == 0)
              send(label + " " + std::string((*a)[1]),
                   "(function (event) {" + std::regex_replace(std::string((*a)[2]), rowOffset, "0") + "});");
          break;
        }
        case kOpening: send(label, expanded + s.closing); break;
        case kScript: send(label, expanded); break;
        case kBlock: {
          const std::size_t start = expanded.find('>', expanded.find("<script")), end = expanded.find("</script>");
          ASSERT_TRUE(start != std::string::npos && end != std::string::npos && start < end) << label;
          send(label, expanded.substr(start + 1, end - start - 1));
          break;
        }
      }
    }
    for (Field f : fields) settings.*f = 0;
  }
  ASSERT_EQ(::pclose(node), 0);
  EXPECT_EQ(Slurp(report), std::to_string(sent) + " checked\n");
}

// ---------------------------------------------------------------- the post-back context

TEST(WebContext, ContextTextsParseIntoTheirGroupsOrAreRefusedWhole) {
  kvstg_context* storage = kvstg_begin(0);
  ASSERT_NE(storage, nullptr);
  {
    RPHTMLRPContext c(storage);
    ASSERT_TRUE(c.Parse(u"(page 3)"));
    EXPECT_EQ(c.pageFirstRow, 3);
    EXPECT_TRUE(c.stateActions.empty() && c.changeActions.empty());
  }
  {
    RPHTMLRPContext c(storage);
    ASSERT_TRUE(c.Parse(u"(page 3)(5)()"));
    EXPECT_EQ(c.stateNumber, 5);
  }
  {
    RPHTMLRPContext c(storage);
    ASSERT_TRUE(c.Parse(u"(page 3)(xsl 10 20 (tree 1 4 9)(SelectNode abc) 7)"));
    EXPECT_EQ(c.xslFlag, 1);
    EXPECT_EQ(c.xmlFirst, 10);
    EXPECT_EQ(c.xmlSecond, 20);
    EXPECT_EQ(c.treeNodes, (std::vector<std::int32_t>{1, 4, 9}));
    EXPECT_EQ(Narrow(c.selectedNode), "abc");
    EXPECT_EQ(c.stateNumber, 7);
  }
  {
    RPHTMLRPContext c(storage);
    ASSERT_TRUE(c.Parse(u"(page 0)(4 (INSERTROW 2 ((1 0 'a~'b'))))"
                        u"((MODIFYROW 1 ((2 1)) ((2 0 'x') (1 1))) (CURRENTROW 5) (CURRENTCOL 2) (ROW 3)"
                        u"(SORTSTRING 'name A') (PAGENEXT) (UNKNOWNWORD))"));
    ASSERT_EQ(c.stateActions.size(), 1u);
    EXPECT_EQ(c.stateActions[0].kind, RP_CONTEXT_INSERT);
    EXPECT_EQ(c.stateActions[0].row, 2);
    EXPECT_EQ(Narrow(c.stateActions[0].values[0].text), "a'b");
    ASSERT_EQ(c.changeActions.size(), 1u);
    const RPContextAction& m = c.changeActions[0];
    EXPECT_EQ(m.kind, RP_CONTEXT_MODIFY);
    ASSERT_EQ(m.keys.size(), 1u);
    EXPECT_TRUE(m.keys[0].null);
    EXPECT_EQ(m.keys[0].column, 2);
    ASSERT_EQ(m.values.size(), 2u);
    EXPECT_FALSE(m.values[0].null);
    EXPECT_EQ(Narrow(m.values[0].text), "x");
    EXPECT_TRUE(m.values[1].null);
    EXPECT_EQ(c.currentRow, 5);
    EXPECT_EQ(c.currentColumn, 2);
    EXPECT_EQ(c.actionRow, 3);
    EXPECT_EQ(Narrow(c.sortString), "name A");
  }
  {
    // The page group lists the columns the page offered for edit.
    RPHTMLRPContext c(storage), d(storage);
    ASSERT_TRUE(c.Parse(u"(page 0 (1 3))(5)((MODIFYROW 0 ((1 1)) ((3 0 'x'))))"));
    EXPECT_EQ(c.editColumns, (std::vector<std::int16_t>{1, 3}));
    EXPECT_TRUE(c.ChangesStayInEditColumns());
    ASSERT_TRUE(d.Parse(u"(page 0 (1 3))(5)((MODIFYROW 0 ((1 1)) ((2 0 'x'))))"));
    EXPECT_FALSE(d.ChangesStayInEditColumns());
  }
  {
    // A posted context: the written part holds the page and state groups
    // alone, the appended part the change group alone.
    RPHTMLRPContext c(storage);
    EXPECT_TRUE(c.ParsePosted(u"(page 0)(5 (INSERTROW 0 ((1 0 'a'))))", u"((MODIFYROW 0 ((1 1)) ((1 0 'b'))))"));
    EXPECT_EQ(c.stateActions.size(), 1u);
    EXPECT_EQ(c.changeActions.size(), 1u);
    RPHTMLRPContext d(storage);
    EXPECT_FALSE(d.ParsePosted(u"(page 0)(5)((MODIFYROW 0 ((1 1)) ((1 0 'b'))))", u""));
    RPHTMLRPContext e(storage);
    EXPECT_FALSE(e.ParsePosted(u"(page 0)", u"(5 (INSERTROW 0 ((1 0 'a'))))()"));
  }
  // The caps: actions of one group, items of one list.
  std::u16string rows = u"(page 0)(5)(", columns = u"(page 0)(5)((INSERTROW 0 (";
  for (std::size_t i = 0; i <= RP_CONTEXT_MAX_ROWS; ++i) rows += u"(PAGENEXT)";
  for (std::size_t i = 0; i <= RP_CONTEXT_MAX_COLUMNS; ++i) columns += u"(1 1)";
  rows += u")";
  columns += u")))";
  for (const std::u16string* text : {&rows, &columns}) {
    RPHTMLRPContext c(storage);
    EXPECT_FALSE(c.Parse(text->c_str()));
  }
  for (const char16_t* broken : {u"", u"page 3", u"(page)", u"(page 3", u"(page 3)(5", u"(page 3)((MODIFYROW x))",
                                 u"(page 3)((INSERTROW 1 ((1 0))))", u"(page 3)((DELETEROW ((1 0 'a')))",
                                 u"(page 3)((SELECTROW ((1 0 'a')) 1 2))"}) {
    RPHTMLRPContext c(storage);
    EXPECT_FALSE(c.Parse(broken)) << Narrow(broken);
    EXPECT_TRUE(c.stateActions.empty() && c.changeActions.empty());
  }
  kvstg_end(storage);
}

// ---------------------------------------------------------------- reports

class WebReport : public SaveAsReportTest {
 protected:
  // The outline that the independent HTML parser reads from a saved file.
  std::string Outline(const std::string& name) const {
    const std::string command =
        "/usr/bin/python3 " KV_WEB_SOURCE "/html_outline.py " + drive_.host() + "/" + name + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, p)) out += line;
      ::pclose(p);
    }
    return out;
  }
  // The page of the enhanced grid, with the grid columns as the grid object
  // makes them: the detail's columns with what stands above them. Starts
  // with "enhanced" or "plain" for the form the renderer kept.
  std::string EnhancedGridPage(const std::u16string& definition) {
    RPInstance* r = Store(Def(definition));
    EXPECT_NE(r, nullptr);
    if (!r) return std::string();
    Fill(r, {{u"Ann", 3}});
    std::vector<RPGob*> columns;
    for (RPGob* g = r->report->FindBand(r->detail)->first; g; g = g->next)
      if (g->definition->kind == RP_GOB_COLUMN) columns.push_back(g);
    std::sort(columns.begin(), columns.end(), [](RPGob* a, RPGob* b) {
      return static_cast<RPColumnDef*>(a->definition)->column < static_cast<RPColumnDef*>(b->definition)->column;
    });
    RPObjectList* list = RPObjectList::Create(r->report);
    list->Init(columns.data(), static_cast<std::int32_t>(columns.size()));
    list->BuildSubLists(nullptr, false);
    r->objectList = list;
    const std::string page = EnhancedGridPage(r);
    r->objectList = nullptr;
    list->Free();
    return page;
  }
  // The enhanced grid's page of a report with its grid columns.
  std::string EnhancedGridPage(RPInstance* r) {
    auto* renderer = new RPHTMLGridRenderer(new RPHTMLGenArgs(r));
    renderer->enhancedGrid = 1;
    sh_stringbuffer out{};
    RPRenderWalker(renderer, r).Walk(&out, 0);
    const bool enhanced = renderer->enhancedGrid != 0;
    delete renderer;
    return (enhanced ? "enhanced\n" : "plain\n") + Narrow(Text(&out));
  }
};

const std::u16string kColumns =
    u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=long name=qty dbname=\"emp.qty\"))\n";

const std::u16string kLayout = kColumns +
    u"header(height=20) detail(height=20) summary(height=20)\n"
    u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"200\" text=\"Staff && <pay>\" name=title_t)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
    u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" alignment=\"1\" name=qty)\n"
    u"compute(band=summary x=\"100\" y=\"0\" height=\"20\" width=\"100\" expression=\"sum(qty for all)\" "
    u"alignment=\"1\" name=total)\n";

TEST_F(WebReport, HtmlTableAndPageSavesAreTablesOfTheLayout) {
  RPInstance* r = Store(Def(kLayout));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo & Co", 4}});
  tblRecalcTableAggregates(r);  // as a retrieve leaves them
  EXPECT_EQ(Save(r, u"C:\\table.html", 14), 2);
  EXPECT_EQ(Outline("table.html"),
            "title=\n"
            "td= | td=\n"  // the widths row
            "th*2=Staff & <pay>\n"
            "td=Ann | td=3\n"
            "td=Bo & Co | td=4\n"
            "td= | td=7\n"
            "scripts=0\n");
  EXPECT_NE(Read("table.html").find("<TD ALIGN=right>3</TD>"), std::string::npos) << Read("table.html");

  EXPECT_EQ(Save(r, u"C:\\page.html", 16), 2);
  const std::string page = Read("page.html");
  EXPECT_EQ(page.rfind("<HTML>\n<BODY>\n<title></title>\r\n<TABLE>", 0), 0u) << page.substr(0, 60);
  EXPECT_NE(page.find("</TABLE>\r\n\n</BODY>\n</HTML>\n"), std::string::npos) << page;
  EXPECT_EQ(Outline("page.html").find("error"), std::string::npos) << Outline("page.html");
}

TEST_F(WebReport, AReportWithoutNamedObjectsIsSavedAsAPlainTableOfItsRows) {
  RPInstance* r = Store(Def(kColumns));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"<Bo>", 4}});
  EXPECT_EQ(Save(r, u"C:\\rows.html", 14), 2);
  EXPECT_EQ(Outline("rows.html"),
            "title=\n"
            "th=name | th=qty\n"
            "td=Ann | td=3\n"
            "td=<Bo> | td=4\n"
            "scripts=0\n");
}

std::string Column(RPInstance* r, std::int32_t column) {
  std::string out;
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  for (std::int32_t i = 0; i < b->rowCount; ++i) {
    if (i) out += "|";
    bool copy = false;
    void* v = b->GetItemValue(i, column, false, &copy);
    if (!v) out += "~";
    else if (column == 1) out += Narrow(static_cast<const char16_t*>(v));
    else out += std::to_string(*static_cast<const std::int32_t*>(v));  // a long column
    if (copy) b->FreeItemCopy(i, column, v);
  }
  return out;
}

// A context as a page carries it: what the server wrote, signed, then what
// the browser appended.
std::u16string Posted(std::u16string_view written, std::u16string_view appended = u"") {
  return rpWebContextSign(written) + std::u16string(appended);
}

TEST_F(WebReport, PostedChangesAreAppliedToTheRowsTheirKeysFind) {
  RPInstance* r = Store(Def(kColumns));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}, {u"Cy", 5}});
  r->report->ResetUpdate();
  // The page offered both columns for edit.
  const std::u16string_view page = u"(page 0 (1 2))(0)";
  struct Case {
    const char16_t* action;
    const char16_t* appended;
    std::int16_t result;
    const char* names;
    const char* quantities;
  } cases[] = {
      // A NULL first key with a row modifies that row without searching.
      {u"", u"((MODIFYROW 1 ((1 1)) ((2 0 '9'))))", 0, "Ann|Bo|Cy", "3|9|5"},
      // A text that is no number is refused: the item keeps its value.
      {u"", u"((MODIFYROW 1 ((1 1)) ((2 0 'x'))))", -5, "Ann|Bo|Cy", "3|9|5"},
      // Keys find the row by their original values.
      {u"", u"((MODIFYROW -1 ((1 0 'Cy')) ((2 0 '7'))))", 0, "Ann|Bo|Cy", "3|9|7"},
      // A key value is a literal: it cannot widen the search.
      {u"", u"((MODIFYROW -1 ((1 0 'x~' or 1=1 or name=~'')) ((2 0 '1'))))", 0, "Ann|Bo|Cy", "3|9|7"},
      {u"", u"((MODIFYROW -1 ((2 0 '3 or 1=1')) ((2 0 '1'))))", -5, "Ann|Bo|Cy", "3|9|7"},
      {u"", u"((DELETEROW ((1 0 'Bo'))))", 0, "Ann|Cy", "3|7"},
      {u"", u"((INSERTROW 0 ((1 0 'Di') (2 0 '8'))))", 0, "Di|Ann|Cy", "8|3|7"},
      // A locate whose keys find nothing stops the processing.
      {u"", u"((ROW 1 ((1 0 'Nobody'))) (MODIFYROW 0 ((1 1)) ((2 0 '0'))))", -1, "Di|Ann|Cy", "8|3|7"},
      {u"", u"((MODIFYROW 0", -5, "Di|Ann|Cy", "8|3|7"},
      // Found but not performed; unknown.
      {u"MODIFYROW", u"((MODIFYROW 0 ((1 1)) ((2 0 '2'))))", -5, "Di|Ann|Cy", "2|3|7"},
      {u"NEXTPAGE", nullptr, -5, "Di|Ann|Cy", "2|3|7"},
      {u"appendrow", nullptr, 4, "Di|Ann|Cy|~", "2|3|7|~"},
  };
  for (const Case& c : cases) {
    const std::u16string context = c.appended ? Posted(page, c.appended) : u"";
    EXPECT_EQ(rpSetHTMLAction(r->report, c.action, context.c_str()), c.result) << Narrow(context);
    EXPECT_EQ(Column(r, 1), c.names) << Narrow(context);
    EXPECT_EQ(Column(r, 2), c.quantities) << Narrow(context);
  }
}

// Keys of date, time and date-time columns find their rows by the
// literals the page wrote; any other text in their place is refused.
TEST_F(WebReport, DateAndTimeKeysFindTheirRows) {
  RPInstance* r = Store(Def(u"table(column=(type=date name=born dbname=\"e.born\") column=(type=time name=at dbname=\"e.at\")"
                            u" column=(type=datetime name=seen dbname=\"e.seen\") column=(type=long name=qty dbname=\"e.qty\"))\n"));
  ASSERT_NE(r, nullptr);
  const SHTime old{0, -50, 0, 15, 8, 0, 0}, recent{5, 121, 2, 5, 10, 20, 30};
  for (const SHTime* t : {&old, &recent}) {
    const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATE, row, 1, t);
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_TIME, row, 2, t);
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATETIME, row, 3, t);
    const double qty = row;
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 4, &qty);
  }
  r->report->ResetUpdate();
  struct Case {
    const char16_t* key;
    std::int16_t result;
    const char* quantities;
  } cases[] = {
      {u"(1 0 '2021-03-05')", 0, "1|10"},
      {u"(1 0 '1850-01-15')", 0, "11|10"},
      {u"(2 0 '10:20:30:000005')", 0, "11|12"},
      {u"(2 0 '08:00:00')", 0, "13|12"},
      {u"(3 0 '2021-03-05 10:20:30:000005')", 0, "13|14"},
      {u"(3 0 '2021-03-05 10:20:30.000005')", 0, "13|15"},
      {u"(1 0 '2021-03-06')", 0, "13|15"},  // matches no row
      {u"(1 0 '2021-03-05 or 1=1')", -5, "13|15"},
      {u"(1 0 '2021-13-05')", -5, "13|15"},
      {u"(1 0 '2021-3-5')", -5, "13|15"},
      {u"(2 0 '10:20')", -5, "13|15"},
      {u"(2 0 '10:20:30:0000050')", -5, "13|15"},
      {u"(3 0 '2021-03-05')", -5, "13|15"},
  };
  std::int32_t next = 10;
  for (const Case& c : cases) {
    const std::u16string context = Posted(u"(page 0 (4))(0)", u"((MODIFYROW -1 (" + std::u16string(c.key) +
                                                                   u") ((4 0 '" + Wide(std::to_string(next)) + u"'))))");
    EXPECT_EQ(rpSetHTMLAction(r->report, u"", context.c_str()), c.result) << Narrow(context);
    EXPECT_EQ(Column(r, 4), c.quantities) << Narrow(context);
    if (c.result == 0) ++next;
  }
}

using WebReportUnderACommaLocale = kvshared::locale::testing::WithCommaLocale<WebReport>;

// A posted value is the page's text with a period, whatever the server's
// numeric locale and the user's separators are: a point in a whole number
// is no grouping.
TEST_F(WebReportUnderACommaLocale, PostedNumbersReadWithAPeriod) {
  RPInstance* r = Store(Def(u"table(column=(type=char(10) name=name dbname=\"emp.name\") "
                            u"column=(type=number name=amt dbname=\"emp.amt\") "
                            u"column=(type=long name=qty dbname=\"emp.qty\"))\n"));
  ASSERT_NE(r, nullptr);
  kvp::profile::write_profile_string(u"intl", u"sDecimal", u",");
  kvp::profile::write_profile_string(u"intl", u"sThousand", u".");
  kvshared_intl();
  const std::u16string context =
      Posted(u"(page 0 (1 2 3))(0)", u"((INSERTROW 0 ((1 0 'Di') (2 0 '3.14') (3 0 '1.000'))))");
  const std::int16_t posted = rpSetHTMLAction(r->report, u"", context.c_str());
  kvp::profile::write_profile_string(u"intl", u"sDecimal", u".");
  kvp::profile::write_profile_string(u"intl", u"sThousand", u",");
  kvshared_intl();
  ASSERT_EQ(posted, 0);
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  ASSERT_EQ(b->rowCount, 1);
  bool copy = false;
  void* v = b->GetItemValue(0, 2, false, &copy);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*static_cast<const double*>(v), 3.14);
  if (copy) b->FreeItemCopy(0, 2, v);
  v = b->GetItemValue(0, 3, false, &copy);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*static_cast<const std::int32_t*>(v), 1);
  if (copy) b->FreeItemCopy(0, 3, v);
}

TEST_F(WebReport, PagingActionsMoveThePageStartWithinTheRows) {
  RPInstance* r = Store(Def(kColumns));
  ASSERT_NE(r, nullptr);
  std::vector<std::pair<std::u16string, std::int32_t>> rows(25, {u"x", 1});
  Fill(r, rows);
  RPHtmlGenRuntime* p = rpHtmlGenRecord(r)->runtime;
  p->pageSize = 10;
  struct Case {
    std::int32_t start;
    const char16_t* action;
    std::int32_t after;
  } cases[] = {
      {0, u"PAGENEXT", 10}, {10, u"pagenext", 20}, {20, u"PageNext", 20}, {0, u"PAGELAST", 15},
      {5, u"PAGEPRIOR", 0}, {12, u"PAGEFIRST", 0}, {-1, u"PAGEFIRST", -1},
  };
  for (const Case& c : cases) {
    p->pageFirstRow = c.start;
    EXPECT_EQ(rpSetHTMLAction(r->report, c.action, nullptr), 0) << Narrow(c.action);
    EXPECT_EQ(p->pageFirstRow, c.after) << Narrow(c.action) << " from " << c.start;
  }
  // The context's page start is taken before the action.
  EXPECT_EQ(rpSetHTMLAction(r->report, u"PAGENEXT", Posted(u"(page 10)").c_str()), 0);
  EXPECT_EQ(p->pageFirstRow, 20);
  // A page size of 0 (none set): every page starts at 0.
  p->pageSize = 0;
  p->pageFirstRow = 7;
  EXPECT_EQ(rpSetHTMLAction(r->report, u"PAGELAST", nullptr), 0);
  EXPECT_EQ(p->pageFirstRow, 0);
  // A posted page of the current generation applies its changes only.
  {
    RPHTMLGenArgs args(r);
    const std::string n = std::to_string(args.generation);
    const std::u16string state = u"(page 0 (1))(" + std::u16string(n.begin(), n.end()) + u" (INSERTROW 0 ((1 0 'state'))))";
    EXPECT_EQ(rpSetHTMLAction(r->report, u"", Posted(state, u"((MODIFYROW 0 ((1 1)) ((1 0 'new'))))").c_str()), 0);
    EXPECT_EQ(Column(r, 1).substr(0, 6), "new|x|");
  }
}

// The criteria of a posted sort name columns (by name or number) with A or
// D, nothing else: an expression is refused before anything compiles it,
// and the report keeps its sort.
TEST_F(WebReport, APostedSortTakesColumnsAndOrdersOnly) {
  RPInstance* r = Store(Def(kColumns));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Bo", 1}, {u"Ann", 2}, {u"Ann", 3}});
  RecordingDataExprEngine data;
  const auto sort = [&](const char16_t* criteria) {
    return rpSetHTMLAction(r->report, u"SORT",
                           Posted(u"(page 0)", u"((SORTSTRING '" + std::u16string(criteria) + u"'))").c_str());
  };
  EXPECT_EQ(sort(u"name A, 2 D"), 1);
  EXPECT_EQ(Column(r, 1), "Ann|Ann|Bo");
  EXPECT_EQ(Column(r, 2), "3|2|1");
  const RPSortKeys* kept = r->dataTable->sortKeys;
  ASSERT_NE(kept, nullptr);
  const std::size_t compiled = engine.compiles.size();
  for (const char16_t* criteria : {u"upper(name) A", u"f()", u"name X", u"qty A, 1 + 1 D"}) {
    EXPECT_EQ(sort(criteria), -5) << Narrow(criteria);
    EXPECT_EQ(r->dataTable->sortKeys, kept) << Narrow(criteria);
    EXPECT_EQ(Column(r, 2), "3|2|1") << Narrow(criteria);
  }
  EXPECT_EQ(data.sortListCalls, 0);
  EXPECT_EQ(engine.compiles.size(), compiled);
}

// The owner that hears of posted actions: what it was told (the
// notification and the action's text) and its answer.
struct ToldOwner {
  RPInstance* report = nullptr;
  std::vector<std::pair<std::uint32_t, std::u16string>> told;
  std::int32_t answer = 0;
};
ToldOwner* g_owner = nullptr;
std::intptr_t record_notification(void*, std::uint32_t message, std::uintptr_t wParam, std::intptr_t, void*, void*) {
  if (message != kvp::WM_COMMAND || !g_owner) return 0;
  const auto* text = reinterpret_cast<const char16_t*>(g_owner->report->notifyArgs[0]);
  g_owner->told.emplace_back(static_cast<std::uint32_t>(wParam >> 16), text ? text : u"(none)");
  rpSetRC(nullptr, g_owner->answer, g_owner->report);
  return 0;
}

// A report whose owner asks to be told of posted actions hears of each
// once, with its text, after the context is applied and before the action;
// its answer 1 refuses the action (-4) and the page, the rows and the sort
// stay as they were. An owner that does not ask is not told.
TEST_F(WebReport, TheOwnerIsToldOfEachPostedActionAndMayRefuseIt) {
  RPInstance* r = Store(Def(kColumns));
  ASSERT_NE(r, nullptr);
  std::vector<std::pair<std::u16string, std::int32_t>> rows(25, {u"x", 1});
  rows[0] = {u"z", 9};
  Fill(r, rows);
  RPHtmlGenRuntime* p = rpHtmlGenRecord(r)->runtime;
  p->pageSize = 10;
  ToldOwner owner;
  owner.report = r;
  g_owner = &owner;
  r->notifyFunc = record_notification;
  r->report->SetEventFlags(0, 1u << 21);
  using Told = std::vector<std::pair<std::uint32_t, std::u16string>>;

  EXPECT_EQ(rpSetHTMLAction(r->report, u"PAGENEXT", Posted(u"(page 0)").c_str()), 0);
  EXPECT_EQ(owner.told, (Told{{3072, u"PAGENEXT"}}));
  EXPECT_EQ(p->pageFirstRow, 10);

  // Refused: nothing of the action is done.
  owner.answer = 1;
  const RPSortKeys* sort = r->dataTable->sortKeys;
  const std::string names = Column(r, 1);
  struct Case {
    const char16_t* action;
    std::u16string context;
  } refused[] = {
      {u"PAGENEXT", Posted(u"(page 10)")},
      {u"SORT", Posted(u"(page 10)", u"((SORTSTRING 'name A'))")},
      {u"DELETEROW", Posted(u"(page 10 (1 2))")},
      {u"pagelast", u""},
  };
  for (const Case& c : refused) {
    owner.told.clear();
    EXPECT_EQ(rpSetHTMLAction(r->report, c.action, c.context.c_str()), -4) << Narrow(c.action);
    EXPECT_EQ(owner.told, (Told{{3072, c.action}})) << Narrow(c.action);
    EXPECT_EQ(p->pageFirstRow, 10) << Narrow(c.action);
    EXPECT_EQ(Column(r, 1), names) << Narrow(c.action);
    EXPECT_EQ(r->dataTable->sortKeys, sort) << Narrow(c.action);
    EXPECT_EQ(p->actionArgument, nullptr) << Narrow(c.action);
  }
  // A context that fails tells nobody; nor does an empty action.
  owner.told.clear();
  EXPECT_EQ(rpSetHTMLAction(r->report, u"PAGENEXT", u"(page 0)"), -5);
  EXPECT_EQ(rpSetHTMLAction(r->report, u"", Posted(u"(page 10)").c_str()), 0);
  EXPECT_TRUE(owner.told.empty());

  // An owner that does not ask is not told, and the action is done.
  owner.answer = 1;
  r->report->SetEventFlags(~0u, ~(1u << 21));
  EXPECT_EQ(rpSetHTMLAction(r->report, u"PAGENEXT", Posted(u"(page 10)").c_str()), 0);
  EXPECT_TRUE(owner.told.empty());
  EXPECT_EQ(p->pageFirstRow, 20);
  r->notifyFunc = nullptr;
  g_owner = nullptr;
}

// A control window that records each switch of its redrawing, with the
// rows' names and where their groups start at that moment.
struct RedrawSeen {
  RPInstance* report = nullptr;
  std::vector<std::string> seen;  // "on|off names starts"
};
RedrawSeen* g_redraw = nullptr;
std::string GroupStarts(RPInstance* r) {
  std::string out;
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  for (std::int32_t i = 0; i < b->rowCount; ++i) {
    const RPGroupBreak* g = rpRowGroupBreak(rpOwnRowSlot(r->dataTable, b->rows[i]));
    if (g && g->starting) out += (out.empty() ? "" : ",") + std::to_string(i);
  }
  return out;
}
kvp::LRESULT redraw_recorder(kvp::HWND w, std::uint32_t message, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (message == kvp::WM_SETREDRAW && g_redraw)
    g_redraw->seen.push_back(std::string(wp ? "on " : "off ") + Column(g_redraw->report, 1) + " " +
                             GroupStarts(g_redraw->report));
  return kvp::usr::def_window_proc(w, message, wp, lp);
}

// A posted sort switches the control's redrawing off before the rows move
// and on again once the groups are made again, whatever the sort gives;
// criteria that the report refuses switch nothing.
TEST_F(WebReport, APostedSortIsDoneWithTheControlsRedrawingOff) {
  kvp::usr::WindowClass wc{};
  wc.proc = redraw_recorder;
  wc.className = u"KvWebRedrawRecorder";
  kvp::usr::register_class(wc);
  kvp::HWND control = kvp::usr::create_window(0, wc.className, u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(control, nullptr);
  RedrawSeen recorder;
  g_redraw = &recorder;
  const auto sort = [&](RPInstance* r, const char16_t* criteria) {
    return rpSetHTMLAction(r->report, u"SORT",
                           Posted(u"(page 0)", u"((SORTSTRING '" + std::u16string(criteria) + u"'))").c_str());
  };
  const std::u16string grouped = kColumns + u"detail(height=20) group(level=1 by=(\"name\") header.height=10)\n";
  RPInstance* r = Store(Def(grouped));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Bo", 1}, {u"Ann", 2}, {u"Bo", 3}});
  tblBuildGroups(r, 0);
  ASSERT_EQ(GroupStarts(r), "0,1,2");
  void* const window = r->window;
  r->window = control;
  recorder.report = r;
  EXPECT_EQ(sort(r, u"name A"), 1);
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"off Bo|Ann|Bo 0,1,2", "on Ann|Bo|Bo 0,1"}));

  // Criteria the report refuses: no sort, and the redrawing is not touched.
  recorder.seen.clear();
  {
    struct RefusingColumns : RecordingDataExprEngine {
      RPAttrValue* ColumnRef(RPInstance*, RPExprCompileContext*, std::int16_t) override { return nullptr; }
    } refusing;
    EXPECT_EQ(sort(r, u"name D"), 0);
  }
  EXPECT_TRUE(recorder.seen.empty());
  EXPECT_EQ(Column(r, 1), "Ann|Bo|Bo");
  r->window = window;

  // A report without rows: the sort has nothing to order (0), and the
  // redrawing still goes off and on again.
  RPInstance* empty = Store(Def(grouped));
  ASSERT_NE(empty, nullptr);
  void* const emptyWindow = empty->window;
  empty->window = control;
  recorder.report = empty;
  EXPECT_EQ(sort(empty, u"qty D"), 0);
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"off  ", "on  "}));
  empty->window = emptyWindow;
  g_redraw = nullptr;
  kvp::usr::destroy_window(control);
}

// A report that shows the rows of a master in query mode renders the
// master's rows, with the master out of query mode for the time of it;
// afterwards the master is in query mode again and the report shows what
// it showed before.
TEST_F(WebReport, AReportSharingAMastersRowsInQueryModeRendersTheMastersRows) {
  // Query mode needs the master's select.
  std::u16string layout = kLayout;
  layout.replace(layout.find(u"))\n"), 3, u") retrieve=\"select name, qty from emp\")\n");
  RPInstance* master = Store(Def(layout));
  RPInstance* sharer = Store(Def(kLayout));
  ASSERT_NE(master, nullptr);
  ASSERT_NE(sharer, nullptr);
  Fill(master, {{u"Ann", 3}, {u"Bo", 4}});
  ASSERT_EQ(master->report->ShareData(sharer), 0);
  ASSERT_EQ(master->report->SetQueryMode(0), 1);
  ASSERT_TRUE(master->stateFlags & RP_STATE_QUERYMODE);
  // The sharer takes over what the master shows now: its criteria rows.
  tblRefreshSharer(sharer, master->dataTable);
  const std::int32_t criteria = master->dataTable->primaryBuffer->rowCount;
  ASSERT_EQ(sharer->dataTable->primaryBuffer->rowCount, criteria);
  RPRow** rows = sharer->dataTable->primaryBuffer->rows;
  char16_t* answer = rpDescribeRequest(sharer->report, u"rowpane.data.html");
  ASSERT_NE(answer, nullptr);
  const std::string html = Narrow(answer);
  kvstg_fee(sharer->storage, answer);
  EXPECT_NE(html.find(">Ann<"), std::string::npos) << html;
  EXPECT_NE(html.find(">Bo<"), std::string::npos) << html;
  EXPECT_TRUE(master->stateFlags & RP_STATE_QUERYMODE);
  EXPECT_EQ(master->dataTable->primaryBuffer->rowCount, criteria);
  EXPECT_EQ(sharer->dataTable->primaryBuffer->rowCount, criteria);
  EXPECT_EQ(sharer->dataTable->primaryBuffer->rows, rows);
}

// A page whose text went to the text buffer's spill file (memory could not
// grow) is written whole from it, equal to the page rendered in memory, and
// the spill file is gone afterwards.
TEST_F(WebReport, AnHtmlPageSpooledToItsSpillFileIsWrittenWhole) {
  RPInstance* r = Store(Def(kLayout));
  ASSERT_NE(r, nullptr);
  std::vector<std::pair<std::u16string, std::int32_t>> rows;
  for (int i = 0; i < 2000; ++i) rows.push_back({u"n" + Wide(std::to_string(i)), i});
  Fill(r, rows);
  tblRecalcTableAggregates(r);
  ASSERT_EQ(Save(r, u"C:\\plain.html", 16), 2000);
  drive_.mkdir("spool");
  kvp::file::set_temp_path(u"C:\\spool\\");
  struct GrowthLimit {
    GrowthLimit() { kvshared::strbuf::set_growth_limit(16384); }
    ~GrowthLimit() { kvshared::strbuf::set_growth_limit(0); }
  };
  {
    const GrowthLimit limit;
    sh_stringbuffer title{}, body{}, spool{};
    std::int32_t spooled = 0;
    rpRenderHTML(r, 0, 0, &title, &body, nullptr, nullptr, &spooled, &spool);
    EXPECT_EQ(spooled, 1);
    EXPECT_NE(spool.spillFile, nullptr);
    EXPECT_EQ(body.length, 0u);
    for (sh_stringbuffer* b : {&title, &body, &spool}) sh_stringbuffer_delete(b);
    EXPECT_EQ(Save(r, u"C:\\spooled.html", 16), 2000);
  }
  kvp::file::set_temp_path(std::nullopt);
  const std::string plain = Read("plain.html");
  EXPECT_GT(plain.size(), 100000u);
  EXPECT_EQ(Read("spooled.html"), plain);
  EXPECT_TRUE(std::filesystem::is_empty(drive_.host() + "/spool"));
}

TEST_F(WebReport, DescribeOfTheDataAsHtmlAnswersTheBodyAlone) {
  RPInstance* r = Store(Def(kLayout));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  for (const char16_t* request : {u"Rowpane.Data.HTMLTable", u"rowpane.data.html"}) {
    char16_t* answer = rpDescribeRequest(r->report, request);
    ASSERT_NE(answer, nullptr);
    const std::string text = Narrow(answer);
    kvstg_fee(r->storage, answer);
    EXPECT_EQ(text.rfind("<TABLE", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("Ann"), std::string::npos);
  }
}

// The input form for a host's page: its rows by number, its columns by
// the two limits, the form posting to the action.
TEST_F(WebReport, AnInputFormHoldsTheRowsAndColumnsAskedFor) {
  RPInstance* r = Store(Def(kLayout));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}, {u"Cid", 5}});
  auto form = [&](std::intptr_t first, std::intptr_t last, std::intptr_t limit1, std::intptr_t limit2,
                  std::int32_t* result) {
    char16_t* text = nullptr;
    char16_t* style = reinterpret_cast<char16_t*>(1);
    void* const arguments[8] = {&text, &style, const_cast<char16_t*>(u"post.html"), reinterpret_cast<void*>(first),
                                reinterpret_cast<void*>(last), reinterpret_cast<void*>(limit1),
                                reinterpret_cast<void*>(limit2), nullptr};
    *result = rpFindService<IRPRenderService>(r->report)->GenerateHTMLForm(arguments);
    std::string out = text ? Narrow(text) : "<none>";
    if (style) {
      out += "|" + Narrow(style) + "|";
      kvstg_fee(r->storage, style);
    }
    if (text) kvstg_fee(r->storage, text);
    return out;
  };
  std::int32_t result = -1;
  const std::string all = form(0, 0, 0, 0, &result);
  EXPECT_EQ(result, 0);
  for (const char* name : {"Ann", "Bo", "Cid"}) EXPECT_NE(all.find(name), std::string::npos) << all;
  EXPECT_NE(all.find("ACTION=\"post.html\""), std::string::npos) << all.substr(0, 400);
  EXPECT_NE(all.find("|  |"), std::string::npos);
  // The second row alone, column 2 alone.
  const std::string part = form(2, 2, 2, 2, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(part.find("Ann"), std::string::npos) << part;
  EXPECT_EQ(part.find("Bo"), std::string::npos) << part;
  EXPECT_NE(part.find("4"), std::string::npos) << part;
  // No named object: no form, both outs cleared.
  RPInstance* plain = Store(Def(kColumns + u"detail(height=20)\n"));
  ASSERT_NE(plain, nullptr);
  char16_t* text = reinterpret_cast<char16_t*>(1);
  char16_t* style = reinterpret_cast<char16_t*>(1);
  void* const arguments[8] = {&text, &style, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(rpFindService<IRPRenderService>(plain->report)->GenerateHTMLForm(arguments), -5);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(style, nullptr);
}

// The nested-report run time as the renderer reaches it: one child
// instance handed out for every master row, each hold recorded.
class ChildRuntime : public RPNestedRuntime {
 public:
  explicit ChildRuntime(RPInstance* child) : child_(child) {}
  RPInstance* Acquire(RPRowpane*, RPReportDef* definition, std::int32_t row, bool retrieve, bool* kept) override {
    log.push_back("acquire " + Narrow(definition->name) + " " + std::to_string(row) + (retrieve ? " retrieve" : ""));
    if (kept) *kept = false;
    return child_;
  }
  void Release(RPRowpane*, RPReportDef*, std::int32_t row, RPInstance* nested) override {
    log.push_back("release " + std::to_string(row) + (nested == child_ ? "" : " other"));
  }
  std::vector<std::string> log;

 private:
  RPInstance* child_;
};

// A report object's nested report as HTML for the engine's renderer value:
// the child of the current row walked as part of the parent's page.
TEST_F(WebReport, ANestedReportIsRenderedForTheCurrentRowUnderTheParentsName) {
  RPInstance* parent = Store(Def(kColumns + u"detail(height=60)\n"
                                 u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
                                 u"report(band=detail dataobject=\"d_emp\" x=\"0\" y=\"20\" height=\"40\" "
                                 u"width=\"200\" name=emps)\n"
                                 u"htmlgen(objectName=\"main\")\n"));
  ASSERT_NE(parent, nullptr);
  Fill(parent, {{u"Ann", 1}, {u"Bo", 2}});
  parent->dataTable->currentRow = 1;
  const std::u16string child = Def(kLayout + u"htmltable(generatecss=\"yes\")\n");
  RPInstance* c = Store(child);
  ASSERT_NE(c, nullptr);
  Fill(c, {{u"Cid", 7}, {u"Dee", 8}});
  auto* pagingFrom = static_cast<RPHtmlGenRecord*>(parent->htmlGen)->runtime;
  pagingFrom->pageFirstRow = 0;
  pagingFrom->actionRow = 4;
  pagingFrom->xmlFirst = 9;
  pagingFrom->xmlSecond = 5;
  pagingFrom->pageSize = 1;
  ChildRuntime runtime(c);
  RPNestedRuntime* previous = rpSetNestedRuntime(&runtime);
  IRPRenderService* renderer = rpFindService<IRPRenderService>(parent->report);
  ASSERT_NE(renderer, nullptr);

  pagingFrom->generation = 77;
  char16_t* html = renderer->GetNestedReportHTML(parent->storage, parent->pool, u"emps");
  ASSERT_NE(html, nullptr);
  // The parent's page keeps its generation: its post-back still matches.
  EXPECT_EQ(pagingFrom->generation, 77u);
  const std::string text = Narrow(html);
  kvstg_fee(parent->storage, html);
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"acquire emps 1 retrieve", "release 1"}));
  // Both rows of the child (its own page size is not the parent's), its
  // style sheet under "<parent's name>_<object>", no input form.
  EXPECT_NE(text.find("Cid"), std::string::npos) << text;
  EXPECT_NE(text.find("Dee"), std::string::npos);
  EXPECT_NE(text.find("ID=\"main_emps_stylesheet\""), std::string::npos) << text.substr(0, 200);
  EXPECT_EQ(text.find("<INPUT"), std::string::npos);
  EXPECT_EQ(text.find("<title>"), std::string::npos);
  const auto* pagingTo = static_cast<RPHtmlGenRecord*>(c->htmlGen)->runtime;
  EXPECT_EQ(pagingTo->actionRow, 4);
  EXPECT_EQ(pagingTo->xmlFirst, 0);
  EXPECT_EQ(pagingTo->xmlSecond, 5);
  EXPECT_NE(pagingTo->pageSize, 1);
  EXPECT_EQ(c->displayFlags & RP_DISPLAY_NESTED_RENDERING, 0u);

  // A child whose htmlgen settings name it keeps its name; a name that is
  // no nested report object, or none, gives no text.
  RPInstance* named = Store(Def(kLayout + u"htmltable(generatecss=\"yes\") htmlgen(objectName=\"own\")\n"));
  ASSERT_NE(named, nullptr);
  ChildRuntime other(named);
  rpSetNestedRuntime(&other);
  html = renderer->GetNestedReportHTML(parent->storage, parent->pool, u"emps");
  ASSERT_NE(html, nullptr);
  EXPECT_NE(Narrow(html).find("ID=\"own_stylesheet\""), std::string::npos);
  kvstg_fee(parent->storage, html);
  for (const char16_t* name : {u"name", u"nothing", static_cast<const char16_t*>(nullptr)})
    EXPECT_EQ(renderer->GetNestedReportHTML(parent->storage, parent->pool, name), nullptr);
  EXPECT_EQ(other.log.size(), 2u);
  rpSetNestedRuntime(previous);
}

// The htmlgen statement is read, written back and answers Describe and
// Modify of its attributes and of the run-time settings beside them.
class WebDefinition : public WebReport {
 protected:
  std::string Describe(RPInstance* r, const std::u16string& item) {
    char16_t* answer = rpDescribeRequest(r->report, item.c_str());
    if (!answer) return "<none>";
    const std::string text = Narrow(answer);
    kvstg_fee(r->storage, answer);
    return text;
  }
  // The error text of the Modify, "" when it succeeded.
  static std::string Modify(RPInstance* r, const std::u16string& request) {
    char16_t* error = rpModifyApply(r->report, request.c_str());
    if (!error) return "";
    const std::string text = Narrow(error);
    kvstg_fee(r->storage, error);
    return text.empty() ? "failed" : text;
  }
};

TEST_F(WebDefinition, TheHtmlGenStatementIsWrittenBackAsItWasRead) {
  RPInstance* r = Store(Def(kLayout +
                            u"htmlgen(clientEvents=\"1\" pageSize=\"10\" pagingMethod=1 browser=\"IE 6~\"x\" "
                            u"selfLink=\"page.html\" selfLinkArgs=\"id='1' | who='name'\" generateJavaScript=\"yes\")\n"));
  ASSERT_NE(r, nullptr);
  const std::string written = Describe(r, u"rowpane.syntax");
  EXPECT_NE(written.find("htmlgen(browser=\"IE 6~\"x\" clientEvents=\"1\" generateJavaScript=\"yes\" pageSize=\"10\" "
                         "pagingMethod=1 selfLink=\"page.html\"  selfLinkArgs=\"id='1' | who='name'\" )\r\n"),
            std::string::npos)
      << written;
  auto* h = static_cast<RPHtmlGenRecord*>(r->htmlGen);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->selfLink, nullptr);
  EXPECT_EQ(h->selfLink->count, 2);
  EXPECT_EQ(Narrow(h->selfLink->pairs[1].name), "who");
  EXPECT_EQ(h->runtime->pageFirstRow, -1);
  EXPECT_EQ(h->runtime->pageSize, -1);
  RPInstance* again = Store(Wide(written));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Describe(again, u"rowpane.syntax"), written);

  // A run-time setting, a name the statement does not know, a missing
  // value: the report is refused.
  for (const char16_t* bad : {u"htmlgen(fourGLWeb=\"yes\")", u"htmlgen(colour=\"1\")", u"htmlgen(pageSize)",
                              u"htmlgen(selfLinkArgs=\"id=\")"}) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* refused = rpCompile(Def(kLayout + bad).c_str(), error, nullptr, 0);
    EXPECT_EQ(refused, nullptr) << Narrow(bad);
    if (refused) made_.push_back(refused);
  }
}

TEST_F(WebDefinition, DescribeAndModifyOfTheHtmlGenSettings) {
  RPInstance* r = Store(Def(kLayout + u"htmlgen(pagingMethod=1 pageSize=\"10\" browser=\"Firefox\")\n"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Describe(r, u"rowpane.htmlgen.pagingMethod"), "Callback!");
  EXPECT_EQ(Describe(r, u"rowpane.htmlgen.browser"), "Firefox");
  EXPECT_EQ(Describe(r, u"rowpane.htmlgen.pagesize"), "10");
  EXPECT_EQ(Describe(r, u"rowpane.htmlgen.displayOnly"), "no");
  EXPECT_EQ(Describe(r, u"rowpane.htmlgen.selfLink"), "?");
  EXPECT_EQ(Describe(r, u"rowpane.htmlgen.renderGobsInZeroHeightBand"), "!");
  EXPECT_EQ(Describe(r, u"rowpane.htmlgen.colour"), "!");

  auto* h = static_cast<RPHtmlGenRecord*>(r->htmlGen);
  struct Case {
    std::u16string request;
    bool ok;
    std::string item, answer;
  } cases[] = {
      {u"rowpane.htmlgen.pagingMethod=XMLClientSide!", true, "pagingMethod", "XMLClientSide!"},
      {u"rowpane.htmlgen.pagingMethod=3", false, "pagingMethod", "XMLClientSide!"},
      {u"rowpane.htmlgen.pagingMethod=-1", false, "pagingMethod", "XMLClientSide!"},
      {u"rowpane.htmlgen.pagingMethod=0", true, "pagingMethod", "PostBack!"},
      {u"rowpane.htmlgen.pagingMethod=sideways!", false, "pagingMethod", "PostBack!"},
      {u"rowpane.htmlgen.fourGLWeb=yes", true, "fourGLWeb", "yes"},
      {u"rowpane.htmlgen.displayOnly=maybe", false, "displayOnly", "no"},
      {u"rowpane.htmlgen.masterObjectName='m_1'", true, "masterObjectName", "m_1"},
      {u"rowpane.htmlgen.browser='Opera'", true, "browser", "Opera"},
      {u"rowpane.htmlgen.selfLink='next.html'", true, "selfLink", "next.html"},
      {u"rowpane.htmlgen.selfLinkArgs=\"a='1'|b='2'\"", true, "selfLinkArgs", "a='1'|b='2'"},
      {u"rowpane.htmlgen.colour=1", false, "browser", "Opera"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Modify(r, c.request).empty(), c.ok) << Narrow(c.request);
    EXPECT_EQ(Describe(r, u"rowpane.htmlgen." + Wide(c.item)), c.answer) << Narrow(c.request);
  }
  EXPECT_EQ(h->selfLink->count, 2);

  // Stored inverted: "yes" keeps objects of bands without height.
  h->runtime->noObjectsInZeroHeightBands = 1;
  EXPECT_EQ(Modify(r, u"rowpane.htmlgen.renderGobsInZeroHeightBand=yes"), "");
  EXPECT_EQ(h->runtime->noObjectsInZeroHeightBands, 0);
  // A new page size is evaluated again.
  h->runtime->pageSize = 25;
  EXPECT_EQ(Modify(r, u"rowpane.htmlgen.pageSize=20"), "");
  EXPECT_EQ(h->runtime->pageSize, -1);
  EXPECT_EQ(Describe(r, u"rowpane.htmlgen.pageSize"), "20");
  const std::string written = Describe(r, u"rowpane.syntax");
  EXPECT_NE(written.find("htmlgen(browser=\"Opera\" pageSize=\"20\" pagingMethod=0 selfLink=\"next.html\"  "
                         "selfLinkArgs=\"a='1'|b='2'\" )"),
            std::string::npos)
      << written;
}

// The companion-file groups of an XHTML page: read, written back in their
// attribute order, described and modified; a second statement of a group
// adds to its record.
TEST_F(WebDefinition, TheFileGroupsOfXhtmlPagesAreReadWrittenDescribedAndModified) {
  RPInstance* r = Store(Def(kLayout +
                            u"xhtmlgen(browser=\"Mozilla/5.0\")\n"
                            u"cssgen(sessionSpecific=\"yes\" resourceBase=\"/css\" publishPath=\"web/css\")\n"
                            u"xmlgen(inline=\"no\" paging=20 resourceBase=\"/xml\")\n"
                            u"xsltgen(publishPath=\"out\")\n"
                            u"jsgen(resourceBase=\"/js\") jsgen(publishPath=\"scripts\")\n"
                            u"htmltable(border=\"2\" stylesheet=\"td\")\n"
                            u"htmlgen(pageSize=\"10\" pagingMethod=1 selfLink=\"page.html\" selfLinkArgs=\"id='1'\")\n"));
  ASSERT_NE(r, nullptr);
  const std::string written = Describe(r, u"rowpane.syntax");
  for (const char* line : {"xhtmlgen(browser=\"Mozilla/5.0\" )\r\n",
                           "cssgen(publishPath=\"web/css\" resourceBase=\"/css\" sessionSpecific=\"yes\" )\r\n",
                           "xmlgen(resourceBase=\"/xml\" inline=\"no\" )\r\n", "xsltgen(publishPath=\"out\" )\r\n",
                           "jsgen(publishPath=\"scripts\" resourceBase=\"/js\" )\r\n"})
    EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
  RPInstance* again = Store(Wide(written));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Describe(again, u"rowpane.syntax"), written);

  const struct {
    const char16_t* item;
    const char* answer;
  } described[] = {
      {u"rowpane.xhtmlgen.browser", "Mozilla/5.0"}, {u"rowpane.cssgen.publishpath", "web/css"},
      {u"rowpane.cssgen.sessionSpecific", "yes"},   {u"rowpane.xmlgen.inline", "no"},
      {u"rowpane.xsltgen.resourcebase", "?"},       {u"rowpane.jsgen.publishPath", "scripts"},
      {u"rowpane.jsgen.colour", "!"},
  };
  for (const auto& d : described) EXPECT_EQ(Describe(r, d.item), d.answer) << Narrow(d.item);
  EXPECT_EQ(Modify(r, u"rowpane.xsltgen.resourceBase='/xsl'"), "");
  EXPECT_EQ(Modify(r, u"rowpane.xmlgen.inline=yes"), "");
  EXPECT_EQ(Describe(r, u"rowpane.xsltgen.resourceBase"), "/xsl");
  EXPECT_EQ(Describe(r, u"rowpane.xmlgen.inline"), "yes");
  EXPECT_NE(Modify(r, u"rowpane.jsgen.inline=yes"), "");
  EXPECT_EQ(rpEvalStringAttr(r, static_cast<RPXsltGenRecord*>(r->xsltGen)->resourceBase), std::u16string(u"/xsl"));

  // The compiled form keeps the records of the web groups (at the
  // instance's offsets 894 to 926) in either byte order; htmlgen gets a new
  // run-time record.
  const std::string changed = Describe(r, u"rowpane.syntax");
  for (const bool big : {false, true}) {
    RPBinWriteContext w(r, big);
    ASSERT_EQ(rpBinSaveInstance(&w, r), 1u);
    ASSERT_TRUE(w.ok);
    const std::pair<std::uint32_t, std::size_t> records[] = {{894, 28}, {906, 104}, {910, 12}, {914, 16},
                                                             {918, 16}, {922, 12},  {926, 12}};
    for (const auto& [at, size] : records) {
      const std::uint32_t n = rpBinGetNumber(w.blocks.at(0).data() + at, 4, big);
      ASSERT_NE(n, 0u) << at;
      EXPECT_EQ(w.blocks.at(n - 1).size(), size) << at;
    }
    const std::vector<std::uint8_t> image = w.Image();
    RPInstance* back = rpBinLoadFromImage(image.data(), image.size());
    ASSERT_NE(back, nullptr) << big;
    EXPECT_EQ(Describe(back, u"rowpane.syntax"), changed) << big;
    const auto* h = static_cast<RPHtmlGenRecord*>(back->htmlGen);
    ASSERT_TRUE(h && h->runtime);
    EXPECT_EQ(h->runtime->pageFirstRow, -1);
    EXPECT_EQ(h->runtime->pageSize, -1);
    EXPECT_EQ(Describe(back, u"rowpane.htmlgen.pagingMethod"), "Callback!");
    rpBinFreeInstance(back);
  }

  // A name a group does not know, a missing value, paging outside xmlgen:
  // the report is refused. Without the statement a group answers "?".
  for (const char16_t* bad : {u"cssgen(inline=\"yes\")", u"jsgen(publishPath)", u"xsltgen(paging=2)",
                              u"xhtmlgen(browser=)"}) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* refused = rpCompile(Def(kLayout + bad).c_str(), error, nullptr, 0);
    EXPECT_EQ(refused, nullptr) << Narrow(bad);
    if (refused) made_.push_back(refused);
  }
  RPInstance* plain = Store(Def(kLayout));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->cssGen, nullptr);
}

// In query mode with the query-sort row, a page that renders query mode
// shows each column of row 0 as the choice of its sort order; the other
// rows keep their columns.
TEST_F(WebDefinition, TheQuerySortRowOffersEachColumnsSortOrder) {
  RPInstance* r = Store(Def(kLayout + u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  EXPECT_EQ(Modify(r, u"rowpane.htmlgen.queryModeRendering=yes"), "");
  r->stateFlags |= RP_STATE_QUERYMODE;
  r->optionFlags |= RP_OPTION_QUERYSORT;
  const std::string page = Describe(r, u"rowpane.data.html");
  r->stateFlags &= ~RP_STATE_QUERYMODE;
  r->optionFlags &= ~RP_OPTION_QUERYSORT;
  for (const char* name : {"name_0", "qty_0"}) {
    const std::size_t at = page.find(std::string("<SELECT NAME=\"") + name + "\"");
    ASSERT_NE(at, std::string::npos) << name << "\n" << page;
    const std::string select = page.substr(at, page.find("</SELECT>", at) - at);
    EXPECT_NE(select.find(">Ascending"), std::string::npos) << select;
    EXPECT_NE(select.find(">Descending"), std::string::npos) << select;
    EXPECT_NE(select.find("SELECTED>(not sorted)"), std::string::npos) << select;
  }
  // Without query-mode rendering the columns are written as they are.
  EXPECT_EQ(Modify(r, u"rowpane.htmlgen.queryModeRendering=no"), "");
  r->stateFlags |= RP_STATE_QUERYMODE;
  r->optionFlags |= RP_OPTION_QUERYSORT;
  const std::string plain = Describe(r, u"rowpane.data.html");
  r->stateFlags &= ~RP_STATE_QUERYMODE;
  r->optionFlags &= ~RP_OPTION_QUERYSORT;
  EXPECT_EQ(plain.find("Descending"), std::string::npos) << plain;
}

// Records the walker's calls.
class RecordingRenderer : public RPTextRenderer {
 public:
  struct Region : RPTextRegion {
    Region(RecordingRenderer* owner, std::string name) : owner(owner), name(std::move(name)) {}
    void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) override {
      owner->log.push_back(name + " " + std::to_string(row) + (outer ? " outer" : "") +
                           (limit != RP_NO_ROW_LIMIT ? " limit " + std::to_string(limit) : ""));
    }
    RecordingRenderer* owner;
    std::string name;
  };
  RecordingRenderer(std::int32_t first, std::int32_t end, std::int32_t step) : first(first), end(end), step(step) {}
  std::string Name(RPBandDef* band) const {
    if (band == r->detail) return "detail";
    if (band == r->summary) return "summary";
    if (band == r->footer) return "footer";
    for (RPBandDef* h = r->header; h; h = h->next)
      if (band == h) return "header";
    for (RPGroupDef* g = r->groups; g; g = g->next) {
      if (band == g->headerBand) return "groupheader";
      if (band == g->trailerBand) return "grouptrailer";
    }
    return "band";
  }
  void SetInstance(RPInstance* instance) override { r = instance; }
  void GetRowRange(std::int32_t* f, std::int32_t* e, std::int32_t* s) override {
    *f = first;
    *e = end;
    *s = step;
  }
  void BeginDocument() override { log.push_back("begin"); }
  void BeginRow(std::int32_t row, std::int32_t outer) override {
    if (outer) log.push_back("row " + std::to_string(row) + " outer");
  }
  void EndRow(std::int32_t, std::int32_t) override {}
  void WriteRegionEvents(sh_stringbuffer*, RPBandDef*) override {}
  void RenderBand(RPBandDef* band, std::int32_t row, std::int32_t outer) override {
    log.push_back("band " + Name(band) + " " + std::to_string(row) + (outer ? " outer" : ""));
  }
  RPTextRegion* CreateRegion(RPBandDef* band) override { return new Region(this, Name(band)); }
  void EndDocument(sh_stringbuffer*) override { log.push_back("end"); }

  RPInstance* r = nullptr;
  std::int32_t first, end, step;
  std::vector<std::string> log;
};

std::string Joined(const std::vector<std::string>& log) {
  std::string s;
  for (const std::string& l : log) s += l + "\n";
  return s;
}

TEST_F(WebReport, TheWalkerVisitsHeadersGroupsRowsAndTrailersInPrintOrder) {
  RPInstance* r = Store(Def(kColumns +
                            u"header(height=20) detail(height=20) summary(height=20) footer(height=20)\n"
                            u"group(level=1 header.height=20 trailer.height=20 by=(\"name\") newpage=yes)\n"
                            u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"50\" text=\"h\" name=h)\n"
                            u"text(band=header.1 x=\"0\" y=\"0\" height=\"20\" width=\"50\" text=\"g\" name=g)\n"
                            u"text(band=trailer.1 x=\"0\" y=\"0\" height=\"20\" width=\"50\" text=\"t\" name=t)\n"
                            u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"50\" name=name)\n"
                            u"text(band=summary x=\"0\" y=\"0\" height=\"20\" width=\"50\" text=\"s\" name=s)\n"
                            u"text(band=footer x=\"0\" y=\"0\" height=\"20\" width=\"50\" text=\"f\" name=f)\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 1}, {u"Ann", 2}, {u"Bo", 3}});
  r->report->GroupCalc();

  // The focus of the report's control is no nested rendering: the page
  // breaks of the groups are marked.
  r->stateFlags |= RP_STATE_HAS_FOCUS;
  RecordingRenderer all(0, 3, 1);
  RPRenderWalker(&all, r).Walk(nullptr, 0);
  r->stateFlags &= ~RP_STATE_HAS_FOCUS;
  EXPECT_EQ(Joined(all.log),
            "begin\nrow 0 outer\nband header 0 outer\n"
            "groupheader 0\ndetail 0 limit 3\n"
            "detail 1 limit 3\ngrouptrailer 1\nband detail -99999\n"
            "groupheader 2\ndetail 2 limit 3\ngrouptrailer 2\n"
            "row 2 outer\nband summary 2\nband footer 2\nend\n");

  // A page of the rows: headers repeat on its first row; no summary.
  RecordingRenderer page(1, 2, 1);
  RPRenderWalker(&page, r).Walk(nullptr, 1);
  EXPECT_EQ(Joined(page.log),
            "begin\nrow 1 outer\nband header 1 outer\n"
            "groupheader 1\ndetail 1 limit 2\ngrouptrailer 1\n"
            "row 1 outer\nband footer 1 outer\nend\n");

  // Nested rendering marks no page breaks; three rows a detail.
  r->displayFlags |= RP_DISPLAY_NESTED_RENDERING;
  RecordingRenderer nup(0, 3, 3);
  RPRenderWalker(&nup, r).Walk(nullptr, 0);
  r->displayFlags &= ~RP_DISPLAY_NESTED_RENDERING;
  EXPECT_EQ(Joined(nup.log),
            "begin\nrow 0 outer\nband header 0 outer\ngroupheader 0\ndetail 0 limit 3\n"
            "row 0 outer\nband summary 0\nband footer 0\nend\n");

  RecordingRenderer none(0, 0, 1);
  RPInstance* empty = Store(Def(kColumns + u"header(height=20) summary(height=20)\n"
                                           u"text(band=summary x=\"0\" y=\"0\" height=\"20\" width=\"50\" text=\"s\" name=s)\n"));
  ASSERT_NE(empty, nullptr);
  RPRenderWalker(&none, empty).Walk(nullptr, 0);
  EXPECT_EQ(Joined(none.log), "begin\nrow 0 outer\nband header 0 outer\nrow -1 outer\nend\n");
}

}  // namespace

// ---------------------------------------------------------------- the page's client script

// A web report whose rows the page can edit: a key column and tab stops.
const std::u16string kWebForm =
    u"rowpane(htmlrp=yes)\n"
    u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) column=(type=long name=qty dbname=\"emp.qty\")"
    u" update=\"emp\")\n"
    u"detail(height=20)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
    u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty)\n";

class WebPage : public WebReport {
 protected:
  // Runs the page's scripts under node with a document of the page's forms,
  // then the scenario; what the scenario prints.
  std::string RunPage(const std::string& page, const std::string& scenario) {
    const std::string scripts = drive_.host() + "/page.js";
    const std::string command = "/usr/bin/python3 " KV_WEB_SOURCE "/page_scripts.py " + drive_.host() + "/" + page +
                                " > " + scripts;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return kvRunPageScripts(scripts, "emp", scenario);
  }
  // The report's page: the XHTML data page, or the HTML page saved as
  // page.html with its rows.
  std::u16string PageText(RPInstance* r, bool xhtml, std::int32_t rows) {
    if (xhtml) {
      char16_t* answer = rpDescribeRequest(r->report, u"rowpane.data.xhtml");
      EXPECT_NE(answer, nullptr);
      const std::u16string page = answer ? answer : u"";
      if (answer) kvstg_fee(r->storage, answer);
      return page;
    }
    EXPECT_EQ(Save(r, u"C:\\page.html", 16), rows);
    return Wide(Read("page.html"));
  }
};

TEST_F(WebPage, AnEditInTheBrowserPostsAContextThatChangesTheRow) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\" selfLink=\"save.html\" clientScriptable=\"yes\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo'~", 4}});
  r->report->ResetUpdate();
  ASSERT_EQ(Save(r, u"C:\\page.html", 16), 2);
  const std::string page = Read("page.html");
  EXPECT_NE(page.find("<FORM  NAME=\"emp_submitForm\" METHOD=\"POST\" ACTION=\"save.html\""), std::string::npos) << page;
  EXPECT_EQ(Outline("page.html").find("error"), std::string::npos) << Outline("page.html");

  // The page's rows as the browser sees them; edits through the page's own
  // handlers of its controls; the post.
  const std::string out = RunPage("page.html",
      "function fire(name, event, value) {\n"
      "  var c = PAGE_CONTROLS.filter(function(x) { return x.name == name; })[0];\n"
      "  return new Function(c[event]).call({ value: value });\n"
      "}\n"
      "console.log(PAGE_CONTROLS.filter(function(c) { return c.type == 'text'; })\n"
      "  .map(function(c) { return c.name + '=' + c.value; }).join(' '));\n"
      "console.log(emp.rows.length, emp.rows[1].key, emp.rows[1].values[1], emp.rows[1].values[2], emp.rowInfos[0].rowId > 0,\n"
      "  emp.firstRow, emp.lastRow, emp.rowCount);\n"
      "fire('qty_0', 'onfocus', '3'); fire('qty_0', 'onchange', 'x'); fire('qty_0', 'onblur', 'x');\n"
      "fire('qty_1', 'onchange', '9'); fire('name_0', 'onchange', \"Al'~\");\n"
      "console.log(emp.rows[0].values[2], emp.rows[1].values[2], emp.rows[0].values[1]);\n"
      "emp.Update();\n"
      "console.log(submitted, f.emp_action.value);\n"
      "console.log(f.emp_context.value);\n");
  std::istringstream lines(out);
  std::string controls, rows, edits, post, context;
  std::getline(lines, controls);
  std::getline(lines, rows);
  std::getline(lines, edits);
  std::getline(lines, post);
  std::getline(lines, context);
  EXPECT_EQ(controls, "name_0=Ann qty_0=3 name_1=Bo'~ qty_1=4") << out;
  EXPECT_EQ(rows, "2 ((1 0 'Bo~'~~')) Bo'~ 4 true 0 1 2") << out;
  // A text in a number column is refused.
  EXPECT_EQ(edits, "3 9 Al'~") << out;
  EXPECT_EQ(post, "1 Update") << out;
  // The server reads the posted context back, its signature good and both
  // columns offered for edit, and applies the edits.
  std::u16string written;
  std::u16string_view appended;
  const std::u16string posted = Wide(context);
  ASSERT_TRUE(rpWebContextVerify(posted, &written, &appended)) << context;
  EXPECT_EQ(Narrow(std::u16string(written)).rfind("(emp 0 (1 2))(", 0), 0u) << context;
  EXPECT_EQ(rpSetHTMLAction(r->report, u"", Wide(context).c_str()), 0) << context;
  EXPECT_EQ(Column(r, 1), "Al'~|Bo'~");
  EXPECT_EQ(Column(r, 2), "3|9");
}

// A page's object name names its script object, its forms and ids and the
// first word of its context: whatever the definition gives, the page's
// script runs and its context parses back.
TEST_F(WebPage, ObjectNamesBecomeScriptNamesThatTheContextParsesBack) {
  struct Case {
    const char16_t* given;
    const char* name;
  } cases[] = {
      {u"my page", "my_page"}, {u"1st", "rp1st"}, {u"_x", "rp_x"}, {u"a-b", "a_b"}, {u"Gr\u00F6\u00DFe", "Gr__e"},
  };
  kvstg_context* storage = kvstg_begin(0);
  ASSERT_NE(storage, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Narrow(rpWebScriptName(c.given)), c.name);
    RPInstance* r =
        Store(Def(kWebForm + u"htmlgen(objectName=\"" + c.given + u"\" selfLink=\"save.html\" clientScriptable=\"yes\")\n"));
    ASSERT_NE(r, nullptr);
    Fill(r, {{u"Ann", 3}});
    for (const bool xhtml : {false, true}) {
      const std::u16string page = PageText(r, xhtml, 1);
      const std::u16string context = rpTestPageContext(page, Wide(c.name));
      std::u16string written;
      std::u16string_view appended;
      ASSERT_TRUE(rpWebContextVerify(context, &written, &appended)) << xhtml << Narrow(context);
      EXPECT_EQ(Narrow(std::u16string(written)).rfind("(" + std::string(c.name) + " 0 ", 0), 0u) << Narrow(context);
      RPHTMLRPContext parsed(storage);
      EXPECT_TRUE(parsed.Parse(std::u16string(written).c_str())) << Narrow(context);
      EXPECT_EQ(parsed.pageFirstRow, 0);
    }
    // The page's own script makes the client object under that name.
    const std::string scripts = drive_.host() + "/page.js";
    ASSERT_EQ(std::system(("/usr/bin/python3 " KV_WEB_SOURCE "/page_scripts.py " + drive_.host() + "/page.html > " +
                           scripts).c_str()),
              0);
    EXPECT_EQ(kvRunPageScripts(scripts, c.name,
                               "console.log(typeof " + std::string(c.name) + ", " + c.name + ".rows.length, " + c.name +
                                   ".submitForm === f)"),
              "object 1 true\n");
  }
  kvstg_end(storage);
}

// A page's context posts back to the report only as the page carries it:
// signed with the installation's key, the browser's changes limited to the
// columns the page offered for edit, within the caps. Anything else is
// refused whole, and the rows, the page and the sort stay as they were.
TEST_F(WebPage, OnlyTheContextThePageCarriesPostsBack) {
  const std::u16string definition = Def(
      u"rowpane(htmlrp=yes)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) column=(type=long name=qty dbname=\"emp.qty\")"
      u" column=(type=char(10) name=note dbname=\"emp.note\") update=\"emp\")\n"
      u"detail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty)\n"
      u"column(band=detail id=3 x=\"200\" y=\"0\" height=\"20\" width=\"100\" edit.displayonly=yes name=note)\n"
      u"htmlgen(objectName=\"emp\" pageSize=\"10\" clientScriptable=\"yes\")\n");
  RPWebContextKey other{};
  other.fill(7);
  for (const bool xhtml : {false, true}) {
    SCOPED_TRACE(xhtml ? "XHTML" : "HTML");
    RPInstance* r = Store(definition);
    ASSERT_NE(r, nullptr);
    std::vector<std::pair<std::u16string, std::int32_t>> rows;
    for (int i = 0; i < 25; ++i) rows.push_back({u"n" + Wide(std::to_string(100 + i)), i});
    Fill(r, rows);
    r->report->ResetUpdate();
    const std::u16string page = PageText(r, xhtml, 25);
    const std::u16string context = rpTestPageContext(page, u"emp");
    std::u16string written;
    std::u16string_view appended;
    ASSERT_TRUE(rpWebContextVerify(context, &written, &appended)) << Narrow(page.substr(0, 2000));
    // The page offered the name and the quantity, not the display-only note.
    EXPECT_EQ(Narrow(std::u16string(written)).rfind("(emp 0 (1 2))(", 0), 0u) << Narrow(context);
    RPHtmlGenRuntime* p = rpHtmlGenRecord(r)->runtime;

    // As the page carries it, with the browser's empty change group: applied.
    EXPECT_EQ(rpSetHTMLAction(r->report, u"PAGENEXT", (context + u"()").c_str()), 0);
    EXPECT_EQ(p->pageFirstRow, 10);
    const std::string names = Column(r, 1), quantities = Column(r, 2);

    std::u16string changed = context;
    const std::size_t page0 = changed.find(u"(emp 0 ");
    ASSERT_NE(page0, std::u16string::npos);
    changed[page0 + 5] = u'5';  // a page start of the browser's choosing
    const std::u16string bare = written;
    const std::u16string huge = context + u"(" + std::u16string(RP_CONTEXT_MAX_UNITS, u' ') + u")";
    struct Case {
      const char* what;
      std::u16string posted;
    } cases[] = {
        {"one character changed", changed + u"((SORTSTRING 'qty D'))"},
        {"without its MAC", bare + u"((SORTSTRING 'qty D'))"},
        {"a MAC of another key", rpWebContextSign(written, other) + u"((SORTSTRING 'qty D'))"},
        {"a column not offered", context + u"((ModifyRow 0 ((1 0 'n100')) ((3 0 'x')))(SORTSTRING 'qty D'))"},
        {"over the cap", huge},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(rpSetHTMLAction(r->report, u"SORT", c.posted.c_str()), -5) << c.what;
      EXPECT_EQ(p->pageFirstRow, 10) << c.what;
      EXPECT_EQ(Column(r, 1), names) << c.what;
      EXPECT_EQ(Column(r, 2), quantities) << c.what;
      EXPECT_EQ(r->dataTable->sortKeys, nullptr) << c.what;
    }
    // An offered column's change is applied, from the next page: the page
    // posted already is not posted again.
    const std::u16string change = u"((ModifyRow 0 ((1 0 'n100')) ((2 0 '77'))))";
    EXPECT_EQ(rpSetHTMLAction(r->report, u"", (context + change).c_str()), -5);
    EXPECT_EQ(Column(r, 2), quantities);
    const std::u16string next = rpTestPageContext(PageText(r, xhtml, 25), u"emp");
    EXPECT_EQ(rpSetHTMLAction(r->report, u"", (next + change).c_str()), 0);
    EXPECT_EQ(Column(r, 2).substr(0, 3), "77|");
  }
}

// The signature is the last item of the state group, a word of its own to
// the parser; a value of the state that looks like one is no signature.
TEST_F(WebPage, TheSignatureIsTheLastItemOfTheStateGroup) {
  const std::u16string lookalike = u"(KVMAC_" + std::u16string(64, u'0') + u")";
  const std::u16string written =
      u"(emp 0 (1))(7 (ModifyRow 0 ((1 0 'a~'" + lookalike + u"')) ((1 0 \"" + lookalike + u"\"))))";
  const std::u16string posted = rpWebContextSign(written);
  ASSERT_EQ(posted.size(), written.size() + 7 + 64 + 1);
  EXPECT_EQ(posted.substr(0, written.size() - 1), written.substr(0, written.size() - 1));
  const std::u16string item = posted.substr(written.size() - 1);
  EXPECT_EQ(item.substr(0, 7), u"(KVMAC_");
  EXPECT_EQ(item.find_first_not_of(u"0123456789abcdef", 7), 7u + 64);
  EXPECT_EQ(item.substr(7 + 64), u"))");

  const std::u16string changes = u"((ModifyRow 0 ((1 0 'b')) ((1 0 'c'))))";
  const std::u16string withChanges = posted + changes;
  std::u16string back;
  std::u16string_view appended;
  ASSERT_TRUE(rpWebContextVerify(withChanges, &back, &appended));
  EXPECT_EQ(back, written);
  EXPECT_EQ(std::u16string(appended), changes);
  kvstg_context* storage = kvstg_begin(0);
  {
    // To the grammar the signature is an action without arguments; a
    // posted context holds none once it is taken out.
    RPHTMLRPContext whole(storage), again(storage), split(storage);
    ASSERT_TRUE(whole.Parse(withChanges.c_str()));
    EXPECT_EQ(whole.stateNumber, 7);
    EXPECT_EQ(whole.stateActions.size(), 1u);
    EXPECT_EQ(whole.changeActions.size(), 1u);
    EXPECT_TRUE(split.ParsePosted(back, appended));
    EXPECT_FALSE(again.ParsePosted(back, u"(" + item.substr(0, 7 + 64 + 1) + u")"));
  }
  kvstg_end(storage);

  std::u16string digit = posted, upper = posted;
  digit[written.size() + 10] = digit[written.size() + 10] == u'0' ? u'1' : u'0';
  for (std::size_t i = written.size() + 6; i < written.size() + 6 + 64; ++i)
    if (upper[i] >= u'a' && upper[i] <= u'f') upper[i] = static_cast<char16_t>(upper[i] - 32);
  std::u16string later = posted;
  later.insert(posted.size() - 1, u"(PAGENEXT)");
  const struct {
    const char* what;
    std::u16string posted;
  } refused[] = {
      {"one digit changed", digit + changes},
      {"upper-case digits", upper + changes},
      {"an item after the signature", later + changes},
      {"the signature among the changes", written + u"(" + item.substr(0, 7 + 64 + 1) + u")"},
      {"cut short", posted.substr(0, posted.size() - 2)},
  };
  for (const auto& c : refused) EXPECT_FALSE(rpWebContextVerify(c.posted, &back, &appended)) << c.what;
}

// Values in the context (as the post-back parser reads them) and in the
// client's row objects, by column type; numbers with a period under any
// numeric locale, and without a value when they are not finite.
TEST_F(WebPage, ValuesAreWrittenByTheirTypesForTheContextAndTheClient) {
  RPInstance* r = Store(Def(
      u"rowpane(htmlrp=yes)\n"
      u"table(column=(type=char(10) name=name dbname=\"e.name\" key=yes) column=(type=number name=amount dbname=\"e.a\")"
      u" column=(type=date name=born dbname=\"e.b\") column=(type=time name=at dbname=\"e.t\")"
      u" column=(type=datetime name=seen dbname=\"e.s\") column=(type=long name=n dbname=\"e.n\")"
      u" column=(type=real name=f dbname=\"e.f\"))\n"
      u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  RPHTMLTableRenderer renderer(new RPHTMLGenArgs(r), -1, -1, 8, 8, 1);
  renderer.SetInstance(r);
  RPDataTable* t = r->dataTable;
  const double amount = -1234.5, tiny = 1e-7, nan = std::nan(""), infinite = HUGE_VAL;
  const float real = 0.1f, realInfinite = -HUGE_VALF;
  const SHTime date{0, 121, 2, 5, 0, 0, 0}, time{5, 0, 0, 0, 10, 20, 30}, stamp{5, 121, 2, 5, 10, 20, 30};
  const std::int32_t n = -7;
  struct Case {
    std::int32_t column;
    const void* value;
    const char* context;
    const char* script;
  } cases[] = {
      {1, u"a'b~c\"\n", "(1 0 'a~'b~~c~\"~n')", "\"a'b~c\\\"\\n\""},
      {2, &amount, "(2 0 '-1234.5')", "-1234.5"},
      {2, &tiny, "(2 0 '9.9999999999999995475e-08')", "9.9999999999999995475e-08"},
      {2, &nan, "(2 1 )", "null"},
      {2, &infinite, "(2 1 )", "null"},
      {3, &date, "(3 0 '2021-03-05')", "new RP_DateClass(121,2,5)"},
      {4, &time, "(4 0 '10:20:30:000005')", "new RP_TimeClass(10,20,30,5)"},
      {5, &stamp, "(5 0 '2021-03-05 10:20:30:000005')", "new RP_DatetimeClass(121,2,5,10,20,30,5)"},
      {6, &n, "(6 0 '-7')", "-7"},
      {7, &real, "(7 0 '0.1000000015')", "0.1000000015"},
      {7, &realInfinite, "(7 1 )", "null"},
      {1, nullptr, "(1 1 )", "null"},
  };
  // XHTML pages write their values alike.
  RPXHTMLAbsPositionRenderer xhtml(new RPXHTMLGenArgs(r, 0));
  xhtml.SetInstance(r);
  kvshared::locale::testing::UnderTheCAndACommaLocale([&] {
    for (const Case& c : cases) {
      sh_stringbuffer context{}, script{}, xhtmlContext{}, xhtmlScript{};
      renderer.WriteContextItem(&context, t, c.column, c.value);
      renderer.WriteScriptValue(&script, t, c.column, c.value);
      xhtml.AppendContextItem(&xhtmlContext, t, c.column, c.value);
      xhtml.AppendScriptValue(&xhtmlScript, t, c.column, c.value, 0);
      EXPECT_EQ(Narrow(Text(&context)), c.context);
      EXPECT_EQ(Narrow(Text(&script)), c.script);
      EXPECT_EQ(Narrow(Text(&xhtmlContext)), c.context);
      EXPECT_EQ(Narrow(Text(&xhtmlScript)), c.script);
    }
  });
}

// The state the server writes into the page: deleted, modified and new rows
// and the selection, which a post of the same page's generation does not
// apply again and an older page's post does.
TEST_F(WebPage, TheRowStateContextListsTheChangesSinceTheRetrieve) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}, {u"Cy", 5}});
  r->report->ResetUpdate();
  const auto state = [&](std::int32_t disable) {
    RPHTMLGenArgs* args = new RPHTMLGenArgs(r);
    args->disableDataContext = disable & 1;
    args->disableRowSelectedState = (disable & 2) >> 1;
    RPHTMLTableRenderer renderer(args, -1, -1, 8, 8, 1);
    renderer.SetInstance(r);
    sh_stringbuffer b{};
    renderer.WriteContext(&b);
    const std::u16string signedText = Text(&b);
    std::u16string written;
    EXPECT_TRUE(rpWebContextVerify(signedText, &written, nullptr));
    const std::string text = Narrow(std::u16string(written));
    // The generation is a process-wide sequence number: it may equal a column
    // number, so only the state group's leading number is replaced.
    const std::string number = ")(" + std::to_string(args->generation) + " ";
    const std::size_t at = text.find(number);
    return at == std::string::npos ? text : text.substr(0, at) + ")(G " + text.substr(at + number.size());
  };
  EXPECT_EQ(state(0), "(emp 0 (1 2))(G )");
  const double seven = 7;
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 3, 2, &seven);
  ASSERT_EQ(r->report->DeleteRow(2, 0), 1);
  const std::int32_t added = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
  ASSERT_EQ(added, 3);
  tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);  // a new row that stays empty
  tblSetItemString(r, added - 1, 1, u"Di");
  r->report->SelectRow(1, 1, 0);
  EXPECT_EQ(state(0),
            "(emp 0 (1 2))(G (DeleteRow ((1 0 'Bo')))(ModifyRow 1 ((1 0 'Cy')) ((2 0 '7')))"
            "(InsertRow 2 ((1 0 'Di')(2 1 )))(InsertRow 3 ((1 1 )(2 1 )))"
            "(SelectRow ((1 0 'Ann')) 0 1 1))");
  EXPECT_EQ(state(1), "(emp 0 (1 2))(G (SelectRow ((1 0 'Ann')) 0 1 1))");
  EXPECT_EQ(state(3), "(emp 0 (1 2))(G )");
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The context of a report's page as a table renderer writes it, signed.
std::u16string PageContext(RPInstance* r) {
  RPHTMLTableRenderer renderer(new RPHTMLGenArgs(r), -1, -1, 8, 8, 1);
  renderer.SetInstance(r);
  sh_stringbuffer b{};
  renderer.WriteContext(&b);
  return Text(&b);
}
// The same of the report's XHTML page, once walked.
std::u16string XhtmlPageContext(RPInstance* r) {
  RPXHTMLAbsPositionRenderer renderer(new RPXHTMLGenArgs(r, 0));
  sh_stringbuffer b{};
  RPRenderWalker walker(&renderer, r);
  walker.Walk(&b, 0);
  sh_stringbuffer_delete(&b);
  renderer.AppendContext(&b);
  return Text(&b);
}

// The debug trace of a scope, in a file of the scratch drive.
class TraceFile {
 public:
  explicit TraceFile(const std::string& host) : host_(host + "/trace.dbg") {
    storage_ = kvstg_begin(0);
    dbg_ = sh_dbg_init(storage_);
    previous_ = sh_dbg_set_this(dbg_);
    sh_dbg_outfile(dbg_, u"C:\\trace.dbg");
    sh_dbg_set(dbg_, 2);
    sh_dbg_on(dbg_);
  }
  ~TraceFile() { Stop(); }
  // The lines written so far (the trace is UTF-16; its ASCII text).
  std::string Stop() {
    if (dbg_) {
      sh_dbg_set_this(previous_);
      sh_dbg_term(dbg_);
      kvstg_end(storage_);
      dbg_ = nullptr;
    }
    std::ifstream in(host_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string plain;
    for (std::size_t i = 0; i < text.str().size(); i += 2) plain += text.str()[i];
    return plain;
  }

 private:
  std::string host_;
  kvstg_context* storage_ = nullptr;
  ShDbgContext* dbg_ = nullptr;
  ShDbgContext* previous_ = nullptr;
};

// Timestamps and blobs have no literal that a post-back reads: the changed
// rows of the context leave them out, the context parses, and posting it
// keeps what they hold. A page whose keys include one is not made, and the
// trace says why.
TEST_F(WebPage, TimestampsAndBlobsStayOutOfTheChangesAndOutOfTheKeys) {
  const auto definition = [](const char16_t* key) {
    return Def(u"rowpane(htmlrp=yes)\n"
               u"table(column=(type=char(10) name=name dbname=\"emp.name\"" + std::u16string(key[0] == u'n' ? u" key=yes" : u"") +
               u") column=(type=long name=qty dbname=\"emp.qty\")"
               u" column=(type=timestamp name=stamp dbname=\"emp.stamp\"" + (key[0] == u's' ? u" key=yes" : u"") +
               u") column=(type=blob name=pic dbname=\"emp.pic\"" + (key[0] == u'p' ? u" key=yes" : u"") +
               u") update=\"emp\")\n"
               u"detail(height=20)\n"
               u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
               u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty)\n"
               u"htmlgen(objectName=\"emp\" clientScriptable=\"yes\")\n");
  };
  // Rows as retrieved: each with a timestamp and a blob.
  std::vector<RPBlobRecord*> blobs;
  const auto make = [&](const char16_t* key, std::int32_t ann, std::int32_t bo) {
    RPInstance* r = Store(definition(key));
    if (!r) return r;
    Fill(r, {{u"Ann", ann}, {u"Bo", bo}});
    for (std::int32_t row = 0; row < 2; ++row) {
      // The values as a retrieve stores them: the setters take neither kind.
      const std::u16string stamp = row ? u"stamp-bo" : u"stamp-ann";
      auto* text = static_cast<char16_t*>(kvstg_alc(r->storage, 2 * (stamp.size() + 1), r->pool));
      std::copy(stamp.c_str(), stamp.c_str() + stamp.size() + 1, text);
      r->dataTable->primaryBuffer->StoreItem(row, 3, text);
      auto* blob = static_cast<RPBlobRecord*>(kvstg_alc(r->storage, sizeof(RPBlobRecord), r->pool));
      *blob = RPBlobRecord{{}, row, nullptr};
      r->dataTable->primaryBuffer->StoreItem(row, 4, blob);
      blobs.push_back(blob);
    }
    r->report->ResetUpdate();
    return r;
  };
  RPInstance* page = make(u"name", 3, 4);
  ASSERT_NE(page, nullptr);
  // Ann's quantity was edited; Bo's row is marked changed as a whole, so
  // every column would go.
  const double nine = 9;
  tblSetItemValue(page, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 1, 2, &nine);
  ASSERT_EQ(tblSetRowStatus(page, RP_BUFFER_PRIMARY, 2, 1), 0);
  const std::u16string context = PageContext(page);
  kvstg_context* storage = kvstg_begin(0);
  for (const std::u16string& posted : {context, XhtmlPageContext(page)}) {
    std::u16string written;
    ASSERT_TRUE(rpWebContextVerify(posted, &written, nullptr));
    const std::string text = Narrow(std::u16string(written));
    EXPECT_NE(text.find("(ModifyRow 0 ((1 0 'Ann')) ((2 0 '9')))"), std::string::npos) << text;
    EXPECT_NE(text.find("(ModifyRow 1 ((1 0 'Bo')) ((1 0 'Bo')(2 0 '4')))"), std::string::npos) << text;
    RPHTMLRPContext parsed(storage);
    EXPECT_TRUE(parsed.Parse(std::u16string(written).c_str())) << text;
  }
  kvstg_end(storage);

  // Posted to the report with the rows as retrieved, the quantities change
  // and the timestamps and blobs stay.
  RPInstance* server = make(u"name", 3, 5);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(rpSetHTMLAction(server->report, u"", context.c_str()), 0) << Narrow(context);
  EXPECT_EQ(Column(server, 1), "Ann|Bo");
  EXPECT_EQ(Column(server, 2), "9|4");
  RPDataBuffer* rows = server->dataTable->primaryBuffer;
  for (std::int32_t row = 0; row < 2; ++row) {
    const RPItemRead stamp(rows, row, 3, false);
    ASSERT_NE(stamp.value, nullptr);
    EXPECT_EQ(Narrow(static_cast<const char16_t*>(stamp.value)), row ? "stamp-bo" : "stamp-ann");
    EXPECT_EQ(RPItemRead(rows, row, 4, false).value, blobs[blobs.size() - 2 + row]);
  }

  // Keys that no post-back could find: no page.
  for (const char16_t* key : {u"stamp", u"pic"}) {
    SCOPED_TRACE(Narrow(key));
    RPInstance* r = make(key, 3, 4);
    ASSERT_NE(r, nullptr);
    TraceFile trace(drive_.host());
    EXPECT_EQ(Save(r, u"C:\\page.html", 16), -1);
    char16_t* answer = rpDescribeRequest(r->report, u"rowpane.data.xhtml");
    const std::string xhtml = answer ? Narrow(answer) : "";
    if (answer) kvstg_fee(r->storage, answer);
    EXPECT_EQ(xhtml.find("emp.context"), std::string::npos) << xhtml;
    const std::string lines = trace.Stop();
    const std::string column = key[0] == u's' ? "3 (stamp)" : "4 (pic)";
    EXPECT_EQ(Count(lines, "web page not made: key column " + column), 2u) << lines;
    // The data is the same report's as before: a table save is no page.
    EXPECT_EQ(Save(r, u"C:\\table.html", 14), 2);
  }
}


// The page's script by its settings: library sections inline or by file,
// each once; the submit form unless the page is for 4GL web; a page for a
// callback only updates the client object that exists.
TEST_F(WebPage, TheClientScriptFollowsTheFileSettingsAndThePageKind) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  struct Case {
    void (*set)(RPHTMLGenArgs*);
    std::vector<std::pair<const char*, std::size_t>> counts;
  } cases[] = {
      {[](RPHTMLGenArgs*) {},
       {{"function HTRP_RowpaneClass(", 1}, {"<FORM  NAME=\"emp_submitForm\" METHOD=\"POST\" "
                                             "ACTION=\"****** ERROR NO SELF LINK SPECIFIED! ******\"", 1},
        {"NAME=\"emp_action\"  VALUE=\"none\"", 1}, {"emp = new HTRP_RowpaneClass(\"emp\");", 1},
        {"emp.pagingMode = RP_PAGING_POSTBACK;", 1}, {"function RP_RightTrim(", 1}, {"function RP_StringParse(", 1},
        {"emp.columns[2] = new HTRP_ColumnClass( 'qty',RP_IntParse,RP_IsNumber,null,null,null,'qty');", 1},
        {"emp.registerLayerForm(0);", 1}, {"emp.registerLayerForm(2);", 1}, {"SRC=", 0}}},
      {[](RPHTMLGenArgs* a) { a->commonJSFile = u"common.js"; },
       {{"SRC=\"common.js\"", 1}, {"function HTRP_RowpaneClass(", 0}, {"function RP_RightTrim(", 1}}},
      {[](RPHTMLGenArgs* a) { a->stringJSFile = u"string.js"; },
       {{"SRC=\"string.js\"", 1}, {"function RP_RightTrim(", 0}, {"function RP_StringParse(", 0},
        {"function HTRP_RowpaneClass(", 1}}},
      {[](RPHTMLGenArgs* a) { a->fourGLWeb = 1; }, {{"emp_submitForm", 0}, {"emp.b4GLWeb = true;", 1}}},
      {[](RPHTMLGenArgs* a) { a->pageCallbackRendering = 1; },
       {{"emp.pagingMode = RP_PAGING_CALLBACK;", 1}, {"emp.context = \"(emp 0 ", 1}, {"new HTRP_RowpaneClass", 0},
        {"emp.processing", 0}, {"RP_SHORT_DATE_FORMAT", 0}, {"emp_submitForm", 0}}},
  };
  for (const Case& c : cases) {
    auto* args = new RPHTMLGenArgs(r);
    c.set(args);
    RPHTMLTableRenderer renderer(args, -1, -1, 8, 8, 1);
    renderer.SetInstance(r);
    renderer.WriteClientScript();
    sh_stringbuffer again{};
    renderer.IncludeLibrarySection(&again, u"RP_RightTrim");
    // Asked again, a section already in the page writes nothing.
    EXPECT_EQ(again.length == 0, !args->pageCallbackRendering);
    sh_stringbuffer_delete(&again);
    for (int i = 0; i < 3; ++i) renderer.WriteLayerFormControl();
    sh_stringbuffer out{};
    args->writer->WritePage(&out);
    const std::string page = Narrow(Text(&out));
    for (const auto& [text, n] : c.counts) EXPECT_EQ(Count(page, text), n) << text << "\n" << page.substr(0, 400);
  }
}

// The locale's conventions as the client reads them: the profile's intl
// section, or the culture the application set on the report.
TEST_F(WebPage, LocaleFormatsComeFromTheProfileOrTheReportsCulture) {
  RPInstance* r = Store(Def(kWebForm));
  ASSERT_NE(r, nullptr);
  RPHTMLTableRenderer renderer(new RPHTMLGenArgs(r), -1, -1, 8, 8, 1);
  renderer.SetInstance(r);
  EXPECT_EQ(Narrow(renderer.GetDateFormat(false)), "m/d/yy");
  EXPECT_EQ(Narrow(renderer.GetPositiveCurrencyFormat()), "$#,##0.00");
  EXPECT_EQ(Narrow(renderer.GetMaskDateFormat()), "mm/dd/yyyy");
  for (const auto& [key, value] : std::vector<std::pair<const char16_t*, const char16_t*>>{
           {u"sShortDate", u"d/M/yyyy"}, {u"sTime", u"."}, {u"iTime", u"0"}, {u"sThousand", u"."},
           {u"sDecimal", u","}, {u"iNegCurr", u"8"}, {u"iCurrency", u"3"}, {u"sCurrency", u"kr"}})
    kvp::profile::write_profile_string(u"intl", key, value);
  EXPECT_EQ(Narrow(renderer.GetDateFormat(false)), "d/M/yyyy");
  EXPECT_EQ(Narrow(renderer.GetMaskDateFormat()), "dd/mm/yyyy");
  EXPECT_EQ(Narrow(renderer.GetTimeFormat()), "hh.mm.ss");
  EXPECT_EQ(Narrow(renderer.GetMaskTimeFormat(false)), "hh.mm.ss AM/PM");
  EXPECT_EQ(Narrow(renderer.GetMaskTimeFormat(true)), "hh.mm.ss.fff");
  EXPECT_EQ(Narrow(renderer.GetPositiveCurrencyFormat()), "#.##0,00 kr");
  EXPECT_EQ(Narrow(renderer.GetNegativeCurrencyFormat()), "-#.##0,00 kr");
  std::u16string mask, symbol;
  bool leading = true;
  renderer.BuildCurrencyMask(u"[currency(10)]", &mask, &symbol, &leading);
  EXPECT_EQ(Narrow(mask), "##,###,###.00 kr");
  EXPECT_EQ(Narrow(symbol), " kr");
  EXPECT_FALSE(leading);
  kvp::profile::write_profile_string(u"intl", u"iCurrency", u"0");
  renderer.BuildCurrencyMask(u"[currency]", &mask, &symbol, &leading);
  EXPECT_EQ(Narrow(mask), "kr##,###.00");
  EXPECT_TRUE(leading);
  // The report's culture text wins over the profile.
  const char16_t culture[] = u"sShortDate=yyyy-mm-dd\tsTime=:";
  r->cultureName[0] = static_cast<char16_t*>(kvstg_alc(r->storage, sizeof culture, r->pool));
  std::memcpy(r->cultureName[0], culture, sizeof culture);
  EXPECT_EQ(Narrow(renderer.GetDateFormat(false)), "yyyy-mm-dd");
  EXPECT_EQ(Narrow(renderer.GetTimeFormat()), "hh:mm:ss");
}

// Columns as the page shows them: controls of their edit styles on an input
// form, static text (with its link) elsewhere.
TEST_F(WebPage, ColumnsAreWrittenAsTheControlsOfTheirEditStyles) {
  const std::u16string head =
      u"rowpane(htmlrp=yes)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) column=(type=long name=qty dbname=\"emp.qty\")"
      u" update=\"emp\")\n"
      u"detail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name ";
  const std::u16string tail =
      u")\ncolumn(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty)\n"
      u"htmlgen(objectName=\"emp\" browser=\"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\")\n";
  struct Case {
    const char16_t* column;
    std::int32_t hook;
    std::vector<const char*> present, absent;
  } cases[] = {
      {u"tabsequence=10 edit.limit=8", 0,
       {"<INPUT TYPE=\"text\" NAME=\"name_0\"  MAXLENGTH=8 VALUE=\"Ann\"",
        "onChange=\"{emp.itemChanged(0,1,this.value);}\""},
       {}},
      // A password's value stays out of the page.
      {u"tabsequence=10 edit.password=yes", 0, {"<INPUT TYPE=\"password\" NAME=\"name_0\" "}, {"VALUE=\"Ann\""}},
      {u"tabsequence=10 edit.autoselect=yes edit.case=upper", 1,
       {" rowno=0 colno=1 gobname=\"name\" autoselect=1 casetype=1 bandid=0 grouplevel=-1 tabseq=10>"},
       {"onChange=\"{emp.itemChanged(0,1"}},
      // Outside the tab order with a link: the linked text.
      {u"tabsequence=0 html.link=\"who.html?x=1\" html.linkargs=\"n='name'\"", 0,
       {"<A HREF=\"who.html?x=1&amp;n=Ann\" NAME=\"name_0\" >Ann</A>"}, {"<INPUT TYPE=\"text\" NAME=\"name_0\""}},
      {u"tabsequence=10 html.valueishtml=\"1\"", 0, {"NAME=\"name_0\""}, {}},
  };
  for (const Case& c : cases) {
    RPInstance* r = Store(Def(head + c.column + tail));
    ASSERT_NE(r, nullptr) << Narrow(c.column);
    if (c.hook) rpHtmlGenRecord(r)->runtime->dynamicEventHook = 1;
    Fill(r, {{u"Ann", 3}});
    ASSERT_EQ(Save(r, u"C:\\cols.html", 16), 1);
    const std::string page = Read("cols.html");
    for (const char* p : c.present) EXPECT_NE(page.find(p), std::string::npos) << Narrow(c.column) << ": " << p << "\n" << page.substr(page.find("<TABLE"));
    for (const char* a : c.absent) EXPECT_EQ(page.find(a), std::string::npos) << Narrow(c.column) << ": " << a;
  }
  // A page that edits nothing shows every column as text.
  RPInstance* r = Store(Def(head + u"edit.limit=8" + tail.substr(0, 2) +
                            u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" name=qty)\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  ASSERT_EQ(Save(r, u"C:\\text.html", 16), 1);
  EXPECT_EQ(Read("text.html").find("<INPUT TYPE=\"text\""), std::string::npos);
  EXPECT_NE(Outline("text.html").find("td=Ann | td=3"), std::string::npos) << Outline("text.html");
}

// Drop-down lists, radio buttons and check boxes of an input form.
TEST_F(WebPage, ListAndButtonColumnsOfferTheirChoices) {
  const std::u16string head =
      u"rowpane(htmlrp=yes)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes values=\"Ann\tA/Bo & Co\tB/\")"
      u" column=(type=long name=qty dbname=\"emp.qty\" values=\"Low\t3/High\t4/Top\t5/\") update=\"emp\")\n"
      u"detail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name ";
  const std::u16string tail = u")\nhtmlgen(objectName=\"emp\")\n";
  struct Case {
    const char16_t* definition;
    std::vector<const char*> present, absent;
  } cases[] = {
      {u"ddlb.limit=0)\ncolumn(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty "
       u"ddlb.limit=0",
       {"<SELECT NAME=\"qty_0\"", "onBlur=\"{emp.AcceptText();}\"", "<OPTION VALUE=\"3\" SELECTED>Low",
        "<OPTION VALUE=\"4\">High", "<OPTION VALUE=\"B\">Bo &amp; Co"},
       {"<OPTION VALUE=\"Low\""}},
      {u"edit.limit=0)\ncolumn(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty "
       u"radiobuttons.columns=2",
       {"<INPUT TYPE=\"radio\" NAME=\"emp_qty_0\"  CHECKED VALUE=\"3\" TABINDEX=20",
        "<INPUT TYPE=\"radio\" NAME=\"emp_qty_0\"  VALUE=\"4\"", "<BR>", "emp.itemChanged(0,2,this.value);"},
       {}},
      {u"edit.limit=0)\ncolumn(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=0 name=qty "
       u"radiobuttons.columns=3",
       {"NAME=\"emp_qty_0_0\"", "NAME=\"emp_qty_2_0\"", " DISABLED"}, {"<BR>", "TABINDEX"}},
      {u"edit.limit=0)\ncolumn(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty "
       u"checkbox.text=\"Big\" checkbox.on=\"4\" checkbox.off=\"3\"",
       {"<INPUT TYPE=\"checkbox\" NAME=\"qty_0\"  VALUE=\"3\" TABINDEX=20", "emp.checkboxChanged(0,2,this,'4', '3');",
        ">Big"},
       {" CHECKED"}},
      // The values stay inside their script strings and the click handler.
      {u"edit.limit=0)\ncolumn(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty "
       u"checkbox.text=\"Big\" checkbox.on=\"4~\"'\" checkbox.off=\"<3>\"",
       {"emp.checkboxChanged(0,2,this,'4\\&quot;\\'', '\\x3C3\\x3E');}\""}, {}},
  };
  for (const Case& c : cases) {
    RPInstance* r = Store(Def(head + c.definition + tail));
    ASSERT_NE(r, nullptr) << Narrow(c.definition);
    Fill(r, {{u"A", 3}});
    ASSERT_EQ(Save(r, u"C:\\lists.html", 16), 1);
    const std::string page = Read("lists.html");
    const std::string body = page.substr(page.find("<TABLE"));
    for (const char* p : c.present) EXPECT_NE(page.find(p), std::string::npos) << p << "\n" << body;
    for (const char* a : c.absent) EXPECT_EQ(page.find(a), std::string::npos) << a;
    EXPECT_EQ(Outline("lists.html").find("error"), std::string::npos) << Outline("lists.html");
  }
}

// ---------------------------------------------------------------- expressions as client script

class WebScript : public WebPage {
 protected:
  // The report's compute of the expression; its attribute value.
  RPAttrValue* Expression(const std::u16string& text) {
    RPInstance* r = Store(Def(
        u"table(column=(type=char(10) name=name dbname=\"e.name\") column=(type=date name=born dbname=\"e.born\")"
        u" column=(type=number name=salary dbname=\"e.salary\"))\n"
        u"detail(height=20)\n"
        u"compute(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=c expression=\"" + text + u"\")\n"));
    if (!r) return nullptr;
    instance_ = r;
    for (RPObjectDef* o = r->detail->firstObject; o; o = o->next)
      if (o->kind == RP_GOB_COMPUTE) return static_cast<RPComputeDef*>(o)->expression;
    return nullptr;
  }
  RPInstance* instance_ = nullptr;
};

TEST_F(WebScript, ExpressionsBecomeStatementsThatAssignTheirValueOrNull) {
  struct Case {
    const char16_t* expression;
    std::int32_t kind;
    const char* statements;  // lines joined by "|", none: refused
    const char* sections;
  } cases[] = {
      {u"salary * 12", 2,
       "    /* salary * 12 */|    var temp0 = exprCtx.rp.rows[exprCtx.row][3];|    if (temp0 == null)|"
       "        result = null;|    else|        result = (temp0 * 12);",
       ""},
      {u"1 + 2", 2, "    /* 1 + 2 */|    result = (1 + 2);", ""},
      {u"salary > 100", 0,
       "    /* salary > 100 */|    var temp0 = exprCtx.rp.rows[exprCtx.row][3];|    var bool_temp1;|"
       "    if (temp0 == null)|        bool_temp1 = false;|    else|        bool_temp1 = (temp0 > 100);|"
       "    result = bool_temp1;",
       ""},
      {u"asc(name)", 2, nullptr, ""},
      {u"upper(name) + '!'", 1,
       "    /* upper(name) + '!' */|    var temp0 = exprCtx.rp.rows[exprCtx.row][1];|    if (temp0 == null)|"
       "        result = null;|    else|        result = (temp0.toUpperCase() + \"!\");",
       ""},
      {u"year(born) + daysafter(born, today())", 2,
       "    /* year(born) + daysafter(born, today()) */|    var temp0 = exprCtx.rp.rows[exprCtx.row][2];|"
       "    var temp1 = exprCtx.rp.rows[exprCtx.row][2];|    if (temp0 == null || temp1 == null)|        result = null;|"
       "    else|        result = ((temp0.year + 1900) + RP_DaysAfter(temp1, RP_Today()));",
       "DatetimeManagement DatetimeManagement RP_DaysAfter DatetimeManagement"},
      {u"if(salary > 0, 'paid', 'none')", 1,
       "    /* if(salary > 0, 'paid', 'none') */|    var temp1 = exprCtx.rp.rows[exprCtx.row][3];|    var bool_temp2;|"
       "    if (temp1 == null)|        bool_temp2 = false;|    else|        bool_temp2 = (temp1 > 0);|"
       "    var cond_temp0;|    if (bool_temp2)|        {|        cond_temp0 = \"paid\";|        }|    else|"
       "        {|        cond_temp0 = \"none\";|        }|    result = cond_temp0;",
       ""},
      {u"sum(salary for all)", 2, nullptr, ""},
      {u"mid(name, 2, 3)", 1,
       "    /* mid(name, 2, 3) */|    var temp0 = exprCtx.rp.rows[exprCtx.row][1];|    if (temp0 == null)|"
       "        result = null;|    else|        result = RP_Mid(temp0, 2, 3);",
       "RP_Mid"},
  };
  for (const Case& c : cases) {
    RPAttrValue* e = Expression(c.expression);
    ASSERT_NE(e, nullptr) << Narrow(c.expression);
    RPExprScript script(instance_, 0);
    RPPtrList sections;
    const char16_t* text = script.Translate(c.kind, e, u"result", &sections);
    std::string used;
    for (RPPtrList::Node* n = sections.head; n; n = n->next)
      used += (used.empty() ? "" : " ") + Narrow(static_cast<const char16_t*>(n->value));
    if (!c.statements) {
      EXPECT_EQ(text, nullptr) << Narrow(c.expression);
      continue;
    }
    ASSERT_NE(text, nullptr) << Narrow(c.expression);
    std::string lines = Narrow(text);
    EXPECT_EQ(lines.substr(lines.size() - 2), "\r\n");
    for (std::size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.replace(at, 2, "|");
    lines.pop_back();
    EXPECT_EQ(lines, c.statements) << Narrow(c.expression);
    EXPECT_EQ(used, c.sections) << Narrow(c.expression);
  }
}

// ---------------------------------------------------------------- the engine and the client agree

// Each expression as the engine evaluates it row by row and as the function
// its translation makes computes it under node, over the same rows as the
// page's row writer gives them to the client, each with the status the
// client gives a row after the same edits (1 edited, 3 new and edited). Every value as text: numbers as they read back, texts quoted,
// dates and times by their fields, null as null; a condition whose
// operands are null is false on both sides.
class WebExprDiff : public WebReport {
 protected:
  struct Case {
    const char16_t* expression;
    std::int32_t kind;  // RPExprScript's result kinds
    bool refused = false;
  };
  // The orders: retrieved rows (the second one edited since) and a new row.
  RPInstance* Orders(const std::vector<Case>& cases) {
    std::u16string computes;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      std::u16string quoted;
      for (const char16_t* p = cases[i].expression; *p; ++p) {
        if (*p == u'~' || *p == u'"') quoted += u'~';
        quoted += *p;
      }
      computes += u"compute(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=e" +
                  Wide(std::to_string(i)) + u" expression=\"" + quoted + u"\")\n";
    }
    RPInstance* r = Store(Def(
        u"table(column=(type=long name=id dbname=\"o.id\") column=(type=char(20) name=name dbname=\"o.name\")"
        u" column=(type=date name=ordered dbname=\"o.ordered\") column=(type=number name=price dbname=\"o.price\")"
        u" column=(type=long name=qty dbname=\"o.qty\") column=(type=char(40) name=note dbname=\"o.note\")"
        u" column=(type=datetime name=stamp dbname=\"o.stamp\") column=(type=time name=at dbname=\"o.at\"))\n"
        u"detail(height=20)\n" + computes));
    if (!r) return nullptr;
    const std::vector<std::vector<const char16_t*>> rows = {
        {u"100", u"Ann Lee", u"2021-03-05", u"10.5", u"2", u"first order", u"2021-03-05 10:20:30", u"10:20:30"},
        {u"101", u"Bo Kim", u"2020-12-31", u"21", u"3", nullptr, u"2020-12-31 23:59:59", u"23:59:59"},
        {u"102", nullptr, nullptr, nullptr, u"1", u"C:\\new <b>", nullptr, nullptr},
        {u"103", u"  Cy  ", u"2024-02-29", u"0.125", u"0", u"Cy's 12", u"2024-02-29 00:00:00", u"00:00:01"},
    };
    auto put = [&](const std::vector<const char16_t*>& values) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      EXPECT_GT(row, 0);
      for (std::size_t c = 0; c < values.size(); ++c)
        if (values[c]) { EXPECT_EQ(tblSetItemString(r, row - 1, static_cast<std::int32_t>(c + 1), values[c]), 0); }
    };
    for (const auto& row : rows) put(row);
    r->report->ResetUpdate();
    EXPECT_EQ(tblSetItemString(r, 1, 5, u"4"), 0);
    put({u"104", u"Di", u"2021-01-01", u"3", u"5", u"new", u"2021-01-01 08:00:00", u"08:00:00"});
    r->dataTable->currentRow = 2;  // the client object's current row is the same
    return r;
  }
  static std::string Quote(const std::u16string& text) {
    std::string out = "\"";
    for (char16_t c : text) {
      if (c == u'"' || c == u'\\') out += '\\', out += static_cast<char>(c);
      else if (c < 0x20 || c >= 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
        out += hex;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }
  // The engine's values of a case, one per row, joined by "|".
  static std::string EngineValues(RPInstance* r, RPAttrValue* attr, std::int32_t kind) {
    std::string out;
    const std::int32_t count = r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY);
    for (std::int32_t row = 0; row < count; ++row) {
      const RPExprContext frame{r, r->dataTable, row, RP_BUFFER_PRIMARY};
      const RPExprNode* e = attr->expr;
      std::string v = "null";
      if (kind == RPExprScript::kNumber) {
        const double d = rpEvalDouble(e, &frame);
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", d);
        if (d != RP_NULL_NUMBER) v = text;
      } else if (kind == RPExprScript::kText) {
        if (RPExprString* s = rpEvalString(e, &frame)) {
          v = Quote(s->text);
          rpExprStringRelease(r, s);
        }
      } else if (kind == RPExprScript::kDate) {
        SHTime t;
        rpEvalDateTime(&t, e, &frame);
        const std::string date = std::to_string(t.year) + "," + std::to_string(t.month) + "," + std::to_string(t.day);
        const std::string time =
            std::to_string(t.hour) + "," + std::to_string(t.minute) + "," + std::to_string(t.second);
        if (rpHasDate(t) && rpHasTime(t)) v = "DT" + date + "," + time;
        else if (rpHasDate(t)) v = "D" + date;
        else if (rpHasTime(t)) v = "T" + time;
      } else {
        v = rpEvalGeneric(e, &frame) == 1 ? "true" : "false";
      }
      out += (row ? "|" : "") + v;
    }
    return out;
  }
  // Each case's line of values, or "refused", under node and in the
  // browser; the translations refused, by expression.
  struct ClientRun {
    std::vector<std::string> node, browser;
    std::vector<std::string> refused;
  };
  ClientRun ClientValues(RPInstance* r, const std::vector<Case>& cases) {
    ClientRun run;
    const std::int32_t all[7] = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(rpGenJSFile(u"C:\\lib.js", all), 0);
    std::string script = "var rp = {rows: [], gobs: {}, rowCount: 0, rowHeight: 20, pageCount: 1, currPage: 1};\n"
                         "var lines = [];\n";
    // The rows as the page's row writer writes them.
    RPHTMLGenArgs settings(r);
    const RPWebRowState state(&settings);
    RPDataBuffer* rows = r->dataTable->BufferById(RP_BUFFER_PRIMARY);
    const std::int32_t count = r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY);
    for (std::int32_t row = 0; row < count; ++row) {
      sh_stringbuffer b{};
      state.AppendRowValues(&b, r->dataTable, row, rows, tblGetRowStatus(r, RP_BUFFER_PRIMARY, row + 1));
      script += "rp.rows[" + std::to_string(row) + "] = new HTRP_RowClass(" + Narrow(Text(&b)) + "\n";
    }
    script += "rp.rowCount = rp.rows.length;\nrp.currentRow = " + std::to_string(r->dataTable->currentRow) + ";\n";
    // The library sections the functions call that the library file leaves
    // to the pages that need them.
    const std::string library = Slurp(drive_.host() + "/lib.js");
    RPHTMLTemplateArgs args(&settings);
    std::set<std::string> included;
    std::vector<bool> made;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      RPExprScript translation(r, 1);
      RPPtrList sections;
      const char16_t* body = translation.Translate(cases[i].kind, Compute(r, i), u"result", &sections);
      made.push_back(body != nullptr);
      for (RPPtrList::Node* n = sections.head; n; n = n->next) {
        const char16_t* section = static_cast<const char16_t*>(n->value);
        if (library.find("function " + Narrow(section) + "(") != std::string::npos ||
            !included.insert(Narrow(section)).second)
          continue;
        sh_stringbuffer text{};
        args.Reset(-1, -1, nullptr);
        settings.writer->ExpandTemplateSection(rpClientScriptTemplate(), section, &args, &text);
        script += Narrow(Text(&text)) + "\n";
      }
      if (!body) {
        run.refused.push_back(Narrow(cases[i].expression));
        continue;
      }
      const std::string n = std::to_string(i);
      script += "function f" + n + "(exprCtx) {\n    var result;\n" + Narrow(body) + "    return result;\n}\n" +
                "rp.gobs.e" + n + " = new HTRP_ComputeGob('e" + n + "', 0, -1, f" + n + ", null, null);\n";
    }
    script +=
        "function quote(s) { var o = '\"'; for (var i = 0; i < s.length; i++) { var c = s.charCodeAt(i);\n"
        "  if (c == 34 || c == 92) o += '\\\\' + s[i]; else if (c < 32 || c >= 127) o += '\\\\u' +\n"
        "  ('000' + c.toString(16)).slice(-4); else o += s[i]; } return o + '\"'; }\n"
        "function show(v) {\n"
        "  if (v === null || v === undefined) return 'null';\n"
        "  if (typeof v == 'number') return isFinite(v) ? String(v) : String(v);\n"
        "  if (typeof v == 'boolean') return String(v);\n"
        "  if (typeof v == 'string') return quote(v);\n"
        "  if (v instanceof RP_DatetimeClass) return 'DT' + [v.year, v.month, v.day, v.hour, v.minute, v.second].join();\n"
        "  if (v instanceof RP_DateClass) return 'D' + [v.year, v.month, v.day].join();\n"
        "  if (v instanceof RP_TimeClass) return 'T' + [v.hour, v.minute, v.second].join();\n"
        "  return 'object ' + typeof v;\n"
        "}\n"
        "function line(f) { var out = []; for (var row = 0; row < rp.rows.length; row++) {\n"
        "  try { out.push(show(f(new HTRP_exprContextClass(rp, row, null)))); } catch (e) { out.push('threw ' + e); } }\n"
        "  return out.join('|'); }\n";
    for (std::size_t i = 0; i < cases.size(); ++i)
      script += made[i] ? "lines.push(line(f" + std::to_string(i) + "));\n" : "lines.push('refused');\n";
    RunInClient(script, &run);
    return run;
  }
  // Runs a script after the library file under node and in the browser;
  // the lines of its array lines, as each printed them.
  void RunInClient(const std::string& script, ClientRun* run) {
    const std::string host = drive_.host();
    std::ofstream(host + "/exprdiff.js") << "eval(require('fs').readFileSync('" << host << "/lib.js', 'utf8'));\n"
                                         << script << "console.log(lines.join('\\n'));\n";
    std::ofstream(host + "/exprdiff.html") << "<!DOCTYPE html>\n<html><head><script src=\"lib.js\"></script>\n<script>\n"
                                           << script << "</script></head><body></body></html>\n";
    auto split = [](const std::string& text) {
      std::vector<std::string> out;
      std::istringstream in(text);
      for (std::string l; std::getline(in, l);) out.push_back(l);
      return out;
    };
    run->node = split(Shell("/usr/bin/node " + host + "/exprdiff.js 2>&1"));
    const KvBrowserRun browser = kvRunInBrowser({"@load " + host + "/exprdiff.html", "lines.join('\\n')"});
    EXPECT_TRUE(browser.ran) << browser.output;
    if (browser.ran && browser.pages.size() == 1 && browser.pages[0].answers.size() == 1) {
      EXPECT_EQ(::testing::PrintToString(browser.pages[0].exceptions), "{}");
      // The answer is one line: its backslashes and line ends escaped.
      const std::string& answer = browser.pages[0].answers[0];
      std::string text;
      for (std::size_t i = 0; i < answer.size(); ++i) {
        if (answer[i] == '\\' && i + 1 < answer.size()) text += answer[++i] == 'n' ? '\n' : answer[i];
        else text += answer[i];
      }
      run->browser = split(text);
    }
  }
  static RPAttrValue* Compute(RPInstance* r, std::size_t i) {
    const std::u16string name = u"e" + Wide(std::to_string(i));
    for (RPObjectDef* o = r->detail->firstObject; o; o = o->next)
      if (o->kind == RP_GOB_COMPUTE && o->name && name == o->name) return static_cast<RPComputeDef*>(o)->expression;
    return nullptr;
  }
  // Whether two value lines agree: numbers to 1e-12 relative, the rest
  // exactly.
  static bool Agree(const std::string& engine, const std::string& client) {
    std::istringstream a(engine), b(client);
    std::string x, y;
    while (true) {
      const bool more = static_cast<bool>(std::getline(a, x, '|'));
      if (more != static_cast<bool>(std::getline(b, y, '|'))) return false;
      if (!more) return true;
      if (x == y) continue;
      char* endX = nullptr;
      char* endY = nullptr;
      const double dx = std::strtod(x.c_str(), &endX), dy = std::strtod(y.c_str(), &endY);
      if (x.empty() || y.empty() || *endX || *endY) return false;
      if (std::abs(dx - dy) > 1e-12 * std::max(std::abs(dx), std::abs(dy))) return false;
    }
  }
};

// Every row of the translation tables over the orders rows, nulls
// included: the engine's value and the client's are equal on every row.
TEST_F(WebExprDiff, TheClientComputesWhatTheEngineComputes) {
  constexpr std::int32_t N = RPExprScript::kNumber, S = RPExprScript::kText, D = RPExprScript::kDate,
                         C = RPExprScript::kCondition;
  const std::vector<Case> cases = {
      // Numbers.
      {u"id", N}, {u"price", N}, {u"12.5", N}, {u"-price", N}, {u"price * qty", N}, {u"price + qty", N},
      {u"price - qty", N}, {u"price / 4", N}, {u"price ^ 2", N}, {u"mod(qty, 2)", N}, {u"abs(-price)", N},
      {u"asc(name)", N}, {u"len(name)", N}, {u"lena(note)", N}, {u"pos(name, 'o')", N}, {u"pos(name, 'e', 3)", N},
      {u"pos(name, '')", N}, {u"pos(name, 'zz')", N}, {u"posa(note, 'r')", N}, {u"lastpos(note, 'r')", N},
      {u"lastpos(note, 'r', 5)", N}, {u"lastpos(note, '')", N}, {u"ceiling(price)", N}, {u"cos(price)", N},
      {u"exp(qty)", N}, {u"fact(qty)", N}, {u"int(price)", N}, {u"log(price)", N}, {u"logten(price)", N},
      {u"pi(qty)", N}, {u"round(price, 1)", N}, {u"sign(price - 20)", N}, {u"sin(price)", N}, {u"sqrt(price)", N},
      {u"tan(qty)", N}, {u"atan(qty)", N}, {u"asin(0.5)", N}, {u"acos(0.5)", N}, {u"truncate(price, 0)", N},
      {u"day(ordered)", N}, {u"daynumber(ordered)", N}, {u"daysafter(ordered, date('2021-01-01'))", N},
      {u"month(ordered)", N}, {u"year(ordered)", N}, {u"hour(at)", N}, {u"minute(stamp)", N}, {u"second(at)", N},
      {u"secondsafter(at, time('12:00:00'))", N}, {u"number('-12.5')", N}, {u"real('2.5')", N}, {u"long('42')", N},
      {u"integer('7')", N}, {u"dec('1.25')", N}, {u"if(qty > 1, price, 0)", N}, {u"getrow()", N},
      {u"getrow() * 2", N}, {u"rowcount()", N}, {u"page()", N}, {u"pagecount()", N},
      {u"rgb(1, 2, qty)", N}, {u"e0 + 1", N}, {u"id[1]", N}, {u"id[-1]", N}, {u"profileint('x', 'y', 'z', 5)", N},
      // Texts.
      {u"name", S}, {u"'lit'", S}, {u"'C:\\new \"<b>\"'", S}, {u"char(65)", S}, {u"name + ' / ' + note", S},
      {u"name + string(qty)", S}, {u"fill('ab', qty)", S}, {u"left(name, 2)", S}, {u"lower(name)", S},
      {u"upper(note)", S}, {u"lefttrim(name)", S}, {u"righttrim(name)", S}, {u"trim(name)", S},
      {u"mid(name, 2, 3)", S}, {u"replace(name, 1, 2, 'X')", S}, {u"right(name, 3)", S}, {u"space(qty)", S},
      {u"dayname(ordered)", S}, {u"wordcap(note)", S}, {u"string(price, '#,##0.00')", S},
      {u"string(ordered, 'dd/mm/yyyy')", S}, {u"string(price)", S}, {u"if(isnull(name), 'none', name)", S},
      {u"e64 + '!'", S}, {u"profilestring('x', 'y', 'z', 'dflt')", S},
      // Dates and times.
      {u"ordered", D}, {u"stamp", D}, {u"at", D}, {u"relativedate(ordered, 3)", D}, {u"relativetime(at, 60)", D},
      {u"today() > ordered", C}, {u"date('2021-03-05')", D}, {u"datetime('2021-03-05 10:20:30')", D},
      {u"time('10:20:30')", D}, {u"date(stamp)", D}, {u"date(2021, 3, qty)", D}, {u"time(stamp)", D},
      {u"datetime(ordered, at)", D}, {u"datetime(ordered)", D}, {u"if(qty > 1, ordered, relativedate(ordered, 1))", D},
      // Conditions.
      {u"price < 21", C}, {u"price <= 21", C}, {u"price <> 21", C}, {u"price = 21", C}, {u"price > 10.5", C},
      {u"price >= 10.5", C}, {u"name < 'Bo'", C}, {u"name = 'Bo Kim'", C}, {u"name <> 'Bo Kim'", C},
      {u"at < time('12:00:00')", C}, {u"at = time('23:59:59')", C}, {u"ordered > date('2021-01-01')", C},
      {u"stamp >= datetime('2021-01-01 00:00:00')", C}, {u"qty > 1 and price > 20", C}, {u"qty > 1 or price > 20", C},
      {u"not (qty > 1)", C}, {u"match(name, '^B')", C}, {u"isnumber(note)", C}, {u"istime('10:20')", C},
      {u"isdate('2021-02-30')", C}, {u"isnull(name)", C}, {u"isnull(price)", C}, {u"isnull(ordered)", C},
      {u"isselected()", C}, {u"isrowmodified()", C}, {u"isrownew()", C}, {u"name like 'B%'", C},
      {u"qty in (1, 3, 4)", C}, {u"name in ('Bo Kim', 'x')", C}, {u"qty between 1 and 2", C},
      {u"name between 'A' and 'C'", C}, {u"ordered between date('2021-01-01') and date('2022-01-01')", C},
      // A draw of RAND(1) is 1, and there is none below 1.
      {u"rand(qty - 1) > 0", C}, {u"isnull(rand(qty - 1))", C},
      // What has no client form.
      {u"sum(price for all)", N, true}, {u"max(name for all)", S, true}, {u"lookupdisplay(name)", S, true},
      {u"max(ordered for all)", D, true},
      // Texts read as numbers: the number a text starts with, 0 for a text
      // that is no number, null for a fraction read as a whole number.
      {u"number(note)", N}, {u"real(note)", N}, {u"long(note)", N}, {u"integer(note)", N}, {u"dec(note)", N},
      {u"number(string(qty) + 'kg')", N}, {u"real(string(qty) + 'kg')", N}, {u"number('1,234.5e2')", N},
      {u"long('12.5')", N}, {u"long('3000000000')", N}, {u"integer('40000')", N}, {u"real(' -.5 ')", N},
      // The current row counts from 1 on both sides.
      {u"currentrow()", N}, {u"getrow() = currentrow()", C},
  };
  RPInstance* r = Orders(cases);
  ASSERT_NE(r, nullptr);
  const ClientRun run = ClientValues(r, cases);
  ASSERT_EQ(run.node.size(), cases.size()) << ::testing::PrintToString(run.node);
  ASSERT_EQ(run.browser.size(), cases.size()) << ::testing::PrintToString(run.browser);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    RPAttrValue* e = Compute(r, i);
    ASSERT_NE(e, nullptr) << Narrow(cases[i].expression);
    if (run.node[i] == "refused") continue;
    const std::string engine = EngineValues(r, e, cases[i].kind);
    EXPECT_TRUE(Agree(engine, run.node[i])) << "e" << i << " " << Narrow(cases[i].expression) << "\n  engine "
                                            << engine << "\n  node   " << run.node[i];
    EXPECT_TRUE(Agree(engine, run.browser[i])) << "e" << i << " " << Narrow(cases[i].expression) << "\n  engine "
                                               << engine << "\n  browser " << run.browser[i];
  }
  std::vector<std::string> refused;
  for (const Case& c : cases)
    if (c.refused) refused.push_back(Narrow(c.expression));
  EXPECT_EQ(run.refused, refused);
}

// The display formats in the client and in the base library: every mask
// and value under a locale with a period and one with a comma, the page's
// locale variables written as the page writes them from the report's
// culture. Null formats through the null section on both sides.
TEST_F(WebExprDiff, TheClientsFormatsShowWhatTheEnginesShow) {
  enum Kind { kNumber, kDate, kString };
  struct Value {
    const char* script;  // the client's value
    double number = 0;
    SHTime time{};
    const char16_t* text = nullptr;
  };
  auto at = [](int year, int month, int day, int hour, int minute, int second, int micro) {
    SHTime t{};
    t.year = year < 0 ? SHTIME_NO_DATE : static_cast<std::int16_t>(year - 1900);
    t.month = static_cast<std::uint8_t>(year < 0 ? 0 : month - 1);
    t.day = static_cast<std::uint8_t>(year < 0 ? 0 : day);
    t.hour = hour < 0 ? SHTIME_NO_TIME : static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(hour < 0 ? 0 : minute);
    t.second = static_cast<std::uint8_t>(hour < 0 ? 0 : second);
    t.microseconds = hour < 0 ? 0 : micro;
    return t;
  };
  const std::vector<Value> numbers = {
      {"1234.5", 1234.5}, {"-1234.5", -1234.5}, {"0", 0}, {"null", 0}, {"0.5", 0.5}, {"-0.004", -0.004},
      {"1234567.891", 1234567.891}, {"0.1 + 0.2", 0.1 + 0.2}, {"1e20", 1e20}, {"0.000123", 0.000123},
  };
  const std::vector<Value> dates = {
      {"new RP_DatetimeClass(121, 2, 5, 13, 5, 9, 123456)", 0, at(2021, 3, 5, 13, 5, 9, 123456)},
      {"new RP_DateClass(121, 2, 5)", 0, at(2021, 3, 5, -1, 0, 0, 0)},
      {"new RP_DateClass(104, 1, 29)", 0, at(2004, 2, 29, -1, 0, 0, 0)},
      {"new RP_TimeClass(0, 5, 0, 0)", 0, at(-1, 0, 0, 0, 5, 0, 0)},
      {"null", 0, at(-1, 0, 0, -1, 0, 0, 0)},
  };
  const std::vector<Value> texts = {
      {"'abcde'", 0, {}, u"abcde"}, {"'abc'", 0, {}, u"abc"}, {"''", 0, {}, u""}, {"null", 0, {}, nullptr},
  };
  struct Case {
    Kind kind;
    const char16_t* mask;
  };
  const std::vector<Case> cases = {
      // Numbers: sections for negative, zero and null values, quoted
      // literals, the locale's characters and currency.
      {kNumber, u"#,##0.00"}, {kNumber, u"#,##0.00;(#,##0.00)"},
      {kNumber, u"#,##0.00;[RED]-#,##0.00;'zero';'none'"}, {kNumber, u"0.##"}, {kNumber, u"#.##"},
      {kNumber, u"0%"}, {kNumber, u"0.00E+00"}, {kNumber, u"##0.0e-0"}, {kNumber, u"[GENERAL]"},
      {kNumber, u"[currency]"}, {kNumber, u"[currency];'minus';'nil';'null'"}, {kNumber, u"'Total: '#,##0 'kg'"},
      {kNumber, u"\\#0.0"}, {kNumber, u"$#,##0.00"}, {kNumber, u"\u20ac #,##0.00"}, {kNumber, u"###-##-####"},
      {kNumber, u"0.0000000000000000"}, {kNumber, u"#,##0.00;-#,##0.00"}, {kNumber, u"0.0.0"},
      {kNumber, u"00000"}, {kNumber, u"[BLUE]#,##0"},
      // Dates: the locale's forms and every field.
      {kDate, u"[SHORTDATE]"}, {kDate, u"[SHORTDATE] [TIME]"}, {kDate, u"[GENERAL]"}, {kDate, u"[LONGDATE]"},
      {kDate, u"[TIME]"}, {kDate, u"dd/mm/yyyy"}, {kDate, u"dddd d mmmm yy"}, {kDate, u"ddd mmm"},
      {kDate, u"h:mm AM/PM"}, {kDate, u"hh:mm:ss.fff a/p"}, {kDate, u"mm:ss"},
      {kDate, u"'Day' d;'no date'"}, {kDate, u"yyyy-mm-dd \"at\" hh\\h"}, {kDate, u"yyy"},
      // Strings.
      {kString, u"@@@-@@"}, {kString, u"!!"}, {kString, u"[GENERAL]"}, {kString, u"'(@)';'none'"},
      {kString, u"\\@@@"}, {kString, u"[general] @"},
  };
  struct Locale {
    const char* name;
    const char16_t* culture;
  };
  const Locale locales[] = {
      {"en-US", u"sDecimal=.\tsThousand=,\tsCurrency=$\tiCurrency=0\tiNegCurr=0\tiCurrDigits=2\tsShortDate=M/d/yyyy"
                u"\tsLongDate=dddd, MMMM dd, yyyy\tsTime=:\tsDate=/"},
      {"de-DE", u"sDecimal=,\tsThousand=.\tsCurrency=\u20ac\tiCurrency=3\tiNegCurr=8\tiCurrDigits=2"
                u"\tsShortDate=dd.MM.yyyy\tsLongDate=dddd, d. MMMM yyyy\tsTime=:\tsDate=."},
  };
  // Script text: every character beyond ASCII as an escape.
  auto script = [](const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
        out += hex;
      }
    }
    return out;
  };
  RPInstance* r = Orders({});
  ASSERT_NE(r, nullptr);
  const std::int32_t all[7] = {1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(rpGenJSFile(u"C:\\lib.js", all), 0);
  RPHTMLGenArgs page(r);
  auto quoted = [&](const char16_t* text) {
    sh_stringbuffer b{};
    page.writer->AppendScriptStringEscaped(&b, text);
    return "\"" + script(Text(&b)) + "\"";
  };

  std::vector<std::string> engine;
  std::string body = "var lines = [];\n";
  for (const Locale& locale : locales) {
    // The locale's variables as the page writes them for a report with this
    // culture.
    char16_t* saved = r->cultureName[0];
    r->cultureName[0] = const_cast<char16_t*>(locale.culture);
    {
      const RPWebLocale web(r);
      RPHTMLGenArgs settings(r);
      RPHTMLTemplateArgs args(&settings);
      auto text = [&](const std::u16string& t) {
        sh_stringbuffer b{};
        settings.writer->AppendScriptStringEscaped(&b, t.c_str());
        return Text(&b);
      };
      const std::u16string shortDate = text(web.GetDateFormat(false)), longDate = text(web.GetDateFormat(true)),
                           time = text(web.GetTimeFormat()), positive = text(web.GetPositiveCurrencyFormat()),
                           negative = text(web.GetNegativeCurrencyFormat()),
                           point = text(web.Text(u"sDecimal", u".", 10)), thousands = text(web.Text(u"sThousand", u",", 10));
      sh_stringbuffer b{};
      args.Reset(-1, -1, nullptr);
      args.a = shortDate.c_str();
      args.b = longDate.c_str();
      args.d = time.c_str();
      settings.writer->ExpandTemplateSection(rpClientScriptTemplate(), u"IntlDateFormats", &args, &b);
      args.Reset(-1, -1, nullptr);
      args.a = positive.c_str();
      args.b = negative.c_str();
      args.d = point.c_str();
      args.e = thousands.c_str();
      settings.writer->ExpandTemplateSection(rpClientScriptTemplate(), u"IntlNumberFormats", &args, &b);
      body += script(Text(&b)) + "\n";
    }
    r->cultureName[0] = saved;

    for (const Case& c : cases) {
      const std::vector<Value>& values = c.kind == kNumber ? numbers : c.kind == kDate ? dates : texts;
      char16_t compiled[512] = {};
      if (c.kind == kNumber) shformatCmplNumericMaskWeb(compiled, c.mask, 512, locale.culture);
      else if (c.kind == kDate) shformatCmplDateTimeMaskWeb(compiled, c.mask, 512, locale.culture);
      else shformatCmplStringMask(compiled, c.mask, 512);
      std::string expected, calls;
      for (const Value& v : values) {
        const bool null = std::string(v.script) == "null";
        const int request = null ? SHFMT_REQUEST_NULL : SHFMT_REQUEST_VALUE;
        char16_t out[256] = {};
        if (c.kind == kNumber) shformatDoubleWeb(out, 255, compiled, v.number, request, locale.culture);
        else if (c.kind == kDate) shformatDateTimeWeb(out, 255, compiled, null ? nullptr : &v.time, request, nullptr);
        else shformatString(out, 255, compiled, v.text, request);
        expected += (expected.empty() ? "" : "|") + Quote(out);
        const char* fn = c.kind == kNumber ? "RP_FormatNumber" : c.kind == kDate ? "RP_FormatDate" : "RP_FormatString";
        calls += std::string(calls.empty() ? "" : ", ") + fn + "(" + v.script + ", " + quoted(c.mask) + ")";
      }
      engine.push_back(std::string(locale.name) + " " + script(c.mask) + "  " + expected);
      body += "lines.push(" + quoted(Wide(engine.back().substr(0, engine.back().find("  ") + 2)).c_str()) +
              " + [" + calls + "].map(quote).join('|'));\n";
    }
  }
  body +=
      "function quote(s) { var o = '\"'; for (var i = 0; i < s.length; i++) { var c = s.charCodeAt(i);\n"
      "  if (c == 34 || c == 92) o += '\\\\' + s[i]; else if (c < 32 || c >= 127) o += '\\\\u' +\n"
      "  ('000' + c.toString(16)).slice(-4); else o += s[i]; } return o + '\"'; }\n";
  // RP_DateClass(121, 2, 5), the second value, is 5 March 2021 in either
  // short date.
  auto second = [&](const std::string& head) {
    for (const std::string& l : engine)
      if (l.rfind(head, 0) == 0) {
        const std::size_t from = l.find('|') + 1;
        return l.substr(from, l.find('|', from) - from);
      }
    return std::string("none");
  };
  EXPECT_EQ(second("en-US [SHORTDATE]  "), "\"3/5/2021\"");
  EXPECT_EQ(second("de-DE [SHORTDATE]  "), "\"05.03.2021\"");
  // quote is declared as a function, so the lines above may call it.
  ClientRun run;
  RunInClient(body, &run);
  ASSERT_EQ(run.node.size(), engine.size()) << ::testing::PrintToString(run.node);
  ASSERT_EQ(run.browser.size(), engine.size()) << ::testing::PrintToString(run.browser);
  for (std::size_t i = 0; i < engine.size(); ++i) {
    EXPECT_EQ(run.node[i], engine[i]) << "node";
    EXPECT_EQ(run.browser[i], engine[i]) << "browser";
  }
}

// Typed input as the client reads it and as the server reads it, under a
// month-first locale with a period and a day-first one with a comma: the
// same texts are numbers, dates, times and datetimes on both sides, with
// the same values, and the same texts are refused.
TEST_F(WebExprDiff, TheClientReadsTypedInputAsTheServerDoes) {
  RPInstance* r = Orders({});
  ASSERT_NE(r, nullptr);
  const std::int32_t all[7] = {1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(rpGenJSFile(u"C:\\lib.js", all), 0);
  struct Locale {
    const char* name;
    const char* script;  // the page's locale variables
    const char16_t* culture;
    char16_t point, group;
  };
  const Locale locales[] = {
      {"en-US", "var RP_SHORT_DATE_FORMAT = 'M/d/yyyy', RP_DECIMAL_CHAR = '.', RP_THOUSANDS_CHAR = ',';",
       u"iDate=0\tsDecimal=.\tsThousand=,", u'.', u','},
      {"de-DE", "var RP_SHORT_DATE_FORMAT = 'dd.MM.yyyy', RP_DECIMAL_CHAR = ',', RP_THOUSANDS_CHAR = '.';",
       u"iDate=1\tsDecimal=,\tsThousand=.", u',', u'.'},
  };
  const std::vector<const char16_t*> texts = {
      u"12", u"-1,234.5", u"1.234,5", u" +.5 ", u"12a", u"", u"1e308", u"1e309", u"1e1000", u"--1", u"3,",
      u"12/31/99", u"31/02", u"31.12.2021", u"2021-03-05", u"2004-02-30", u"2004/13/01", u"1/1/49",
      u"31/12/2021 10:30 pm", u"12/31/2021 10:30:15.5", u"10:30:15.5", u"12:15 am", u"0:00 am",
      u"13 pm", u"12 pm", u"0000-01-01", u"2021-3-5T10:20", u"Jan. 5, 2004", u"5 jan 2004", u"March 5, 2021 10:20",
      u"5 Sept 2021", u"jan",
  };
  auto show = [](const SHTime& t, int kind) {
    const std::string date = std::to_string(t.year) + "," + std::to_string(t.month) + "," + std::to_string(t.day);
    const std::string time = std::to_string(t.hour) + "," + std::to_string(t.minute) + "," + std::to_string(t.second) +
                             "," + std::to_string(t.microseconds);
    return kind == 1 ? "DT" + date + "," + time : kind == 2 ? "D" + date : "T" + time;
  };
  std::vector<std::string> engine;
  std::string body = "var lines = [];\n"
                     "function show(v) {\n"
                     "  if (v === null || v === undefined) return 'null';\n"
                     "  if (typeof v == 'number') return String(v);\n"
                     "  if (v instanceof RP_DatetimeClass) return 'DT' + [v.year, v.month, v.day, v.hour, v.minute,"
                     " v.second, v.time.microsecond].join();\n"
                     "  if (v instanceof RP_DateClass) return 'D' + [v.year, v.month, v.day].join();\n"
                     "  return 'T' + [v.hour, v.minute, v.second, v.microsecond].join();\n"
                     "}\n";
  RPHTMLGenArgs page(r);
  for (const Locale& locale : locales) {
    body += std::string(locale.script) + "\n";
    for (const char16_t* text : texts) {
      std::string line;
      // A number: what the server's check accepts, read without the
      // thousands characters.
      if (shIsValidRealWeb(text, locale.point, locale.group)) {
        char16_t normal[64] = {};
        shNormalizeRealWeb(normal, text, locale.point, locale.group);
        char value[40];
        std::snprintf(value, sizeof value, "%.17g", kvstg_strtod_imp(normal, nullptr));
        line = value;
      } else {
        line = "null";
      }
      for (int kind : {2, 3, 1}) {
        SHTime t{};
        line += "|" + (shdtParseEx(&t, text, kind, locale.culture) == 0 ? show(t, kind) : std::string("null"));
      }
      engine.push_back(line);
      sh_stringbuffer b{};
      page.writer->AppendScriptStringEscaped(&b, text);
      const std::string quoted = "\"" + Narrow(Text(&b)) + "\"";
      body += "lines.push([RP_FloatParse(" + quoted + "), RP_DateParse(" + quoted + "), RP_TimeParse(" + quoted +
              "), RP_DatetimeParse(" + quoted + ")].map(show).join('|'));\n";
    }
  }
  // Month names are taken on the server as well.
  const std::size_t january = std::find(texts.begin(), texts.end(), std::u16string_view(u"Jan. 5, 2004")) - texts.begin();
  ASSERT_LT(january, texts.size());
  EXPECT_EQ(engine[january], "null|D104,0,5|null|DT104,0,5,0,0,0,0");
  ClientRun run;
  RunInClient(body, &run);
  ASSERT_EQ(run.node.size(), engine.size()) << ::testing::PrintToString(run.node);
  ASSERT_EQ(run.browser.size(), engine.size()) << ::testing::PrintToString(run.browser);
  for (std::size_t i = 0; i < engine.size(); ++i) {
    const std::string what = std::string(locales[i / texts.size()].name) + " " + Narrow(texts[i % texts.size()]);
    EXPECT_TRUE(Agree(engine[i], run.node[i])) << what << "\n  engine " << engine[i] << "\n  node   " << run.node[i];
    EXPECT_TRUE(Agree(engine[i], run.browser[i])) << what << "\n  engine " << engine[i] << "\n  browser "
                                                  << run.browser[i];
  }
}

// Number literals are written with a period whatever the locale (one that
// is not finite, which script would read as a name, is null), and a text
// literal stays one script string inside the page's script element.
TEST_F(WebScript, LiteralsKeepTheirFormInTheScript) {
  struct Case {
    const char16_t* expression;
    std::int32_t kind;
    const char* assignment;
  } cases[] = {
      {u"2.5 * 4", RPExprScript::kNumber, "    result = (2.5 * 4);"},
      {u"1e400", RPExprScript::kNumber, "    result = null;"},
      {u"'C:\\new </script>\u2028'", RPExprScript::kText, "    result = \"C:\\\\new \\x3C/script\\x3E\\u2028\";"},
  };
  kvshared::locale::testing::UnderTheCAndACommaLocale([&] {
    for (const Case& c : cases) {
      RPAttrValue* e = Expression(c.expression);
      ASSERT_NE(e, nullptr) << Narrow(c.expression);
      RPExprScript script(instance_, 0);
      const char16_t* text = script.Translate(c.kind, e, u"result", nullptr);
      ASSERT_NE(text, nullptr);
      std::u16string lines = text;
      const std::size_t last = lines.rfind(u"\r\n", lines.size() - 3);
      std::string assignment;
      for (char16_t ch : lines.substr(last + 2, lines.size() - last - 4))
        assignment += ch < 0x80 ? static_cast<char>(ch) : '?';
      EXPECT_EQ(assignment, c.assignment) << Narrow(c.expression);
    }
  });
}

// A column's validation rule runs in the browser: a value it refuses stays
// out of the row and out of the posted context.
TEST_F(WebPage, TheColumnsValidationRuleRunsInTheBrowser) {
  std::u16string definition = kWebForm + u"htmlgen(objectName=\"emp\")\n";
  definition.replace(definition.find(u"column=(type=long name=qty dbname=\"emp.qty\")"),
                     std::u16string(u"column=(type=long name=qty dbname=\"emp.qty\")").size(),
                     u"column=(type=long name=qty dbname=\"emp.qty\" validation=\"qty > 0 and qty < 100\")");
  RPInstance* r = Store(Def(definition));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  r->report->ResetUpdate();
  ASSERT_EQ(Save(r, u"C:\\valid.html", 16), 1);
  EXPECT_NE(Read("valid.html").find("function emp_qty_validate(exprCtx)"), std::string::npos);
  const std::string out = RunPage("valid.html",
      "var errors = [];\n"
      "emp.ItemError = function(row, column, value) { errors.push(row + ':' + column + ':' + value); };\n"
      "console.log(emp.itemChanged(0, 2, '-1'), emp.itemChanged(0, 2, '500'), emp.rows[0][2],\n"
      "  emp.itemChanged(0, 2, '42'), emp.rows[0][2], errors.join(' '));\n"
      "console.log(emp.GetFullContext());\n");
  std::istringstream lines(out);
  std::string results, context;
  std::getline(lines, results);
  std::getline(lines, context);
  EXPECT_EQ(results, "-1 -1 3 1 42 1:2:-1 1:2:500") << out;
  EXPECT_NE(context.find("((ModifyRow 0 ((1 0 'Ann')) ((2 0 '42'))))"), std::string::npos) << out;
}

// A computed field that reads a column is recomputed in the browser when the
// column's value changes.
TEST_F(WebPage, AComputedFieldFollowsTheColumnsItReads) {
  RPInstance* r = Store(Def(kWebForm +
                            u"compute(band=detail x=\"200\" y=\"0\" height=\"20\" width=\"100\" name=dbl "
                            u"expression=\"qty * 2 + len(name)\" format=\"#,##0.00\")\n"
                            u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  ASSERT_EQ(Save(r, u"C:\\compute.html", 16), 1);
  const std::string page = Read("compute.html");
  EXPECT_NE(page.find("function emp_dbl_compute(exprCtx)"), std::string::npos) << page;
  EXPECT_NE(page.find("emp.gobs.dbl = new HTRP_ComputeGob(\"dbl\", 0, -1, emp_dbl_compute, RP_FormatNumber, \"#,##0.00\");"),
            std::string::npos);
  // Once for each column it reads, defined once.
  EXPECT_EQ(Count(page, "new HTRP_ComputeGob("), 1u);
  EXPECT_NE(page.find("emp.columns[1].dependents.push(new HTRP_DependCompute(emp.gobs.dbl));"), std::string::npos);
  EXPECT_NE(page.find("emp.columns[2].dependents.push(new HTRP_DependCompute(emp.gobs.dbl));"), std::string::npos);
  const std::string out = RunPage("compute.html",
      "var seen = [];\n"
      "emp.ComputeChanged = function(row, name, text) { seen.push(row + ':' + name + '=' + text); };\n"
      "emp.itemChanged(0, 2, '1234'); emp.itemChanged(0, 1, 'Al');\n"
      "console.log(seen.join(' '));\n");
  EXPECT_EQ(out, "1:dbl=2,471.00 1:dbl=2,470.00\n");
}

// An edit mask with a drop-down calendar opens the page's one calendar frame.
TEST_F(WebPage, EditMasksWithACalendarShareOneCalendarFrame) {
  RPInstance* r = Store(Def(
      u"rowpane(htmlrp=yes)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) column=(type=date name=born dbname=\"emp.born\")"
      u" update=\"emp\")\n"
      u"detail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=born "
      u"editmask.mask=\"mm/dd/yyyy\" editmask.ddcalendar=yes)\n"
      u"htmlgen(objectName=\"emp\" htmlVersion=\"4.0\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
  ASSERT_EQ(Save(r, u"C:\\calendar.html", 16), 2);
  const std::string page = Read("calendar.html");
  EXPECT_EQ(Count(page, "id=\"emp_calFrame\""), 1u) << page.substr(page.find("<TABLE"));
  EXPECT_EQ(Count(page, "onClick=\"{emp.showCalendar("), 2u);
  EXPECT_EQ(Count(page, " iscalendar=1"), 0u);
}

// For a report that answers a post-back, the browser checks currency and
// date masks in the locale's form.
TEST_F(WebPage, EditMasksOfAPostBackPageAreCheckedInTheLocalesForm) {
  RPInstance* r = Store(Def(
      u"rowpane(htmlrp=yes)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) column=(type=number name=pay dbname=\"emp.pay\")"
      u" column=(type=date name=born dbname=\"emp.born\") update=\"emp\")\n"
      u"detail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name editmask.mask=\"AAX\")\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=pay "
      u"editmask.mask=\"[currency(10)]\")\n"
      u"column(band=detail id=3 x=\"200\" y=\"0\" height=\"20\" width=\"100\" tabsequence=30 name=born "
      u"editmask.mask=\"[date]\")\n"
      u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  for (const auto& [key, value] : std::vector<std::pair<const char16_t*, const char16_t*>>{
           {u"sShortDate", u"d.M.yyyy"}, {u"sCurrency", u"$"}, {u"iCurrDigits", u"2"}, {u"iCurrency", u"0"}})
    kvp::profile::write_profile_string(u"intl", key, value);
  r->hostCallback[0] = [](void*, const char16_t*, char16_t*, std::int32_t) -> std::int32_t { return 0; };
  RPHTMLTableRenderer renderer(new RPHTMLGenArgs(r), -1, -1, 8, 8, 1);
  renderer.SetInstance(r);
  sh_stringbuffer out{};
  for (std::int32_t c = 1; c <= 3; ++c) {
    sh_stringbuffer one{};
    renderer.DefineClientColumn(&one, c, [&] {
      for (RPObjectDef* o = r->detail->firstObject; o; o = o->next)
        if (o->kind == RP_GOB_COLUMN && static_cast<RPColumnDef*>(o)->column == c) return o;
      return static_cast<RPObjectDef*>(nullptr);
    }());
    sh_stringbuffer_appendbuffer(&out, &one);
    sh_stringbuffer_delete(&one);
  }
  const std::string text = Narrow(Text(&out));
  for (const char* p : {"emp.gobs.pay.maskCode = \"6CH$\";", "emp.RegisterEditMask(2, \"$##,###,###.00\");",
                        "emp.RegisterEditMask(3, \"dd.mm.yyyy\");", "emp.gobs.born.maskCode = \"3\";",
                        "emp.RegisterEditMask(1, \"aax\");"})
    EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text;
}

// ---------------------------------------------------------------- objects other than columns

class WebObjects : public WebReport {
 protected:
  // A renderer of the report for the browser, with the positioned layout on.
  std::unique_ptr<RPHTMLTableRenderer> Renderer(RPInstance* r, bool positioned = true) {
    auto renderer = std::make_unique<RPHTMLTableRenderer>(new RPHTMLGenArgs(r), -1, -1, 8, 8, 1);
    renderer->SetInstance(r);
    renderer->Settings()->positioned = positioned;
    return renderer;
  }
  static RPObjectDef* Named(RPInstance* r, const char16_t* name) {
    for (RPBandDef* b : {r->header, r->detail, r->summary, r->footer})
      for (RPObjectDef* o = b ? b->firstObject : nullptr; o; o = o->next)
        if (o->name && std::u16string_view(o->name) == name) return o;
    return nullptr;
  }
  // The markup that the renderer writes for one object of the first row.
  static std::string Markup(RPHTMLTableRenderer* renderer, RPObjectDef* object) {
    renderer->BeginRow(0, 0);
    renderer->RenderObject(object);
    sh_stringbuffer page{};
    renderer->Writer()->WritePage(&page);
    const std::string text = Narrow(Text(&page));
    const std::size_t sheet = text.find("</STYLE>");
    return sheet == std::string::npos ? text : text.substr(text.find('\n', sheet) + 1);
  }
};

const std::u16string kIE6 = u"htmlgen(objectName=\"emp\" browser=\"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\")\n";
const std::u16string kNetscape4 =
    u"htmlgen(objectName=\"emp\" netscapeLayers=\"yes\" browser=\"Mozilla/4.7 [en] (WinNT; I)\")\n";
const std::u16string kNetscape6 =
    u"htmlgen(objectName=\"emp\" browser=\"Mozilla/5.0 (Windows; U; Win98) Gecko/20010726 Netscape6/6.1\")\n";

// The style of an object for a row: its font text, alignment, colours and
// the browsers' border boxes; the text it shows.
TEST_F(WebObjects, StylesCarryTheFontAlignmentColoursAndBorderBoxes) {
  RPInstance* r = Store(Def(
      u"rowpane(htmlrp=yes units=1)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" values=\"Ann\tA/Bo\tB/\")"
      u" column=(type=long name=qty dbname=\"emp.qty\"))\n"
      u"header(height=40) detail(height=20)\n"
      u"text(band=header x=\"40\" y=\"10\" height=\"20\" width=\"200\" text=\"Pay\" border=\"2\" name=boxed "
      u"font.face=\"Arial\" font.height=\"-10\" font.family=\"2\" font.weight=\"700\" color=\"255\" "
      u"background.mode=\"2\" background.color=\"65280\" alignment=\"2\")\n"
      u"text(band=header x=\"300\" y=\"0\" height=\"20\" width=\"100\" text=\"Plain\" name=plain "
      u"font.face=\"Courier\" font.height=\"-8\" font.pitch=\"1\" background.mode=\"1\")\n"
      u"button(band=header x=\"0\" y=\"0\" height=\"20\" width=\"60\" text=\"Go\" htextalign=\"2\" name=go)\n"
      u"rectangle(band=header x=\"0\" y=\"0\" height=\"20\" width=\"60\" brush.color=\"0\" pen.style=\"0\" "
      u"pen.width=\"3\" name=box)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" ddlb.limit=0 name=name)\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" format=\"#,##0;-#;0;none\" name=qty)\n" +
      kIE6));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"B", 3}});
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 1, 2, nullptr);
  auto renderer = Renderer(r);
  std::u16string text;
  const auto fill = [&](const char16_t* name, std::int32_t row = 0) {
    RPHTMLStyle style;
    HTMLStyleInit(&style);
    renderer->FillObjectStyle(Named(r, name), &style, &text, row, 0, 0);
    return style;
  };

  renderer->thinBorders = 0;
  const RPHTMLStyle wide = fill(u"boxed");
  EXPECT_EQ(Narrow(wide.font), "10pt \"Arial\", sans-serif");
  EXPECT_EQ(wide.hAlign, 2);
  EXPECT_EQ(wide.fontWeight, 700);
  EXPECT_EQ(wide.textColor, 255u);
  EXPECT_EQ(wide.backColor, 65280u);
  EXPECT_EQ(wide.transparent, 0);
  EXPECT_EQ(wide.borderStyle, 2);
  EXPECT_EQ(wide.borderColor, 0);
  EXPECT_EQ(Narrow(text), "Pay");
  // Internet Explorer draws a thin box inside the element: the element moves
  // back by the border and grows by three times it.
  renderer->thinBorders = 1;
  const RPHTMLStyle thin = fill(u"boxed");
  const std::int32_t b = renderer->PixelsToOutputY(1);
  ASSERT_GT(b, 0);
  EXPECT_EQ(thin.borderPixels, 1);
  EXPECT_EQ(thin.left, wide.left - b);
  EXPECT_EQ(thin.top, wide.top - b);
  EXPECT_EQ(thin.width, wide.width + 3 * b);
  EXPECT_EQ(thin.height, wide.height + 3 * b);
  // Off the positioned layout nothing moves.
  renderer->Settings()->positioned = 0;
  const RPHTMLStyle table = fill(u"boxed");
  EXPECT_EQ(table.left, wide.left);
  EXPECT_EQ(table.width, wide.width);
  renderer->Settings()->positioned = 1;

  const RPHTMLStyle plain = fill(u"plain");
  EXPECT_EQ(Narrow(plain.font), "8pt \"Courier\", monospaced");
  EXPECT_EQ(plain.transparent, 1);
  EXPECT_EQ(fill(u"go").hAlign, 1);  // the button's 2 is right
  EXPECT_EQ(Narrow(text), "Go");
  const RPHTMLStyle box = fill(u"box");
  EXPECT_EQ(box.backColor, 1u);  // black stays a colour
  EXPECT_EQ(box.borderStyle, 2);
  EXPECT_EQ(box.borderPixels, 3);
  EXPECT_EQ(Narrow(box.font), "DUMMY");

  // A list shows its display value; a null number its format's null text;
  // a row past the last one nothing.
  fill(u"name");
  EXPECT_EQ(Narrow(text), "Bo");
  fill(u"qty");
  EXPECT_EQ(Narrow(text), "none");
  fill(u"name", 1);
  EXPECT_EQ(Narrow(text), "");
}

// Texts, computed fields, pictures, buttons and shapes as the page writes
// them, by browser and page kind.
TEST_F(WebObjects, ObjectsAreWrittenByTheirKinds) {
  const std::u16string body =
      u"rowpane(htmlrp=yes units=1)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) column=(type=long name=qty dbname=\"emp.qty\")"
      u" update=\"emp\")\n"
      u"header(height=60) detail(height=20)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" text=\"A && B &Save\" name=caption)\n"
      u"compute(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" expression=\"bitmap('pics\\b.gif')\" name=pic)\n"
      u"bitmap(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" filename=\"pics\\a.gif\" name=logo "
      u"html.link=\"who.html\" html.linkargs=\"n='name'\")\n"
      u"button(band=header x=\"0\" y=\"0\" height=\"20\" width=\"60\" text=\"Save\" action=\"13\" name=save)\n"
      u"button(band=header x=\"0\" y=\"0\" height=\"20\" width=\"60\" text=\"Stop\" action=\"3\" name=stop)\n"
      u"ellipse(band=header x=\"0\" y=\"0\" height=\"20\" width=\"60\" name=oval)\n"
      u"rectangle(band=header x=\"0\" y=\"0\" height=\"20\" width=\"60\" name=box)\n"
      u"groupbox(band=header x=\"0\" y=\"0\" height=\"40\" width=\"200\" text=\"Who\" border=\"5\" name=frame)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" name=qty)\n";
  struct Case {
    const char16_t* object;
    const std::u16string* browser;
    std::int32_t script, showDefinition;
    std::vector<const char*> present, absent;
  } cases[] = {
      // A doubled ampersand is one; a single one marks the accelerator.
      {u"caption", &kIE6, 1, 0, {">A &amp; B Save</SPAN>"}, {"&Save"}},
      {u"pic", &kIE6, 1, 0, {"<IMG SRC=\"pics/b.gif\"", "onClick=\"{emp.itemClicked("}, {"\\"}},
      {u"pic", &kIE6, 1, 1, {"bitmap('pics\\b.gif')"}, {"<IMG"}},
      // The link carries the events; the picture in it none.
      {u"logo", &kIE6, 1, 0,
       {"<A HREF=\"who.html?n=Ann\" NAME=\"logo\" ", "onClick=\"{return emp.itemClicked(", "<IMG SRC=\"pics/a.gif\""},
       {"<IMG SRC=\"pics/a.gif\" onClick"}},
      {u"save", &kIE6, 1, 0, {"<INPUT TYPE=\"button\" NAME=\"save\"", "emp.buttonPress(0,'save','Update');"}, {}},
      // Without script a button posts its action through the self link.
      {u"save", &kIE6, 0, 0,
       {"<A HREF=\"save.html?emp_action=Update&amp;emp_context=", "NAME=\"save\" >Save</A>"}, {"<INPUT"}},
      // Cancel is an action only where buttons are rendered.
      {u"stop", &kIE6, 1, 0, {"<INPUT TYPE=\"button\" NAME=\"stop\"", "emp.buttonPress(0,'stop','');"}, {}},
      {u"stop", &kIE6, 0, 0, {}, {"Stop"}},
      {u"oval", &kIE6, 1, 0, {}, {"<"}},
      {u"box", &kIE6, 1, 0, {"<DIV", "</DIV>"}, {}},
      {u"frame", &kIE6, 1, 0, {"<FIELDSET", "<LEGEND", "Who", "</FIELDSET>"}, {"<SPAN"}},
      {u"frame", &kNetscape6, 1, 0, {"<DIV", "<SPAN", "Who</SPAN>"}, {"<FIELDSET"}},
  };
  for (const Case& c : cases) {
    RPInstance* r = Store(Def(body + c.browser->substr(0, c.browser->size() - 2) + u" selfLink=\"save.html\")\n"));
    ASSERT_NE(r, nullptr);
    Fill(r, {{u"Ann", 3}});
    if (c.showDefinition) r->stateFlags |= RP_STATE_SHOW_DEFINITION;
    auto renderer = Renderer(r);
    renderer->Settings()->generateScript = c.script;
    const std::string markup = Markup(renderer.get(), Named(r, c.object));
    for (const char* p : c.present) EXPECT_NE(markup.find(p), std::string::npos) << Narrow(c.object) << ": " << p << "\n" << markup;
    for (const char* a : c.absent) EXPECT_EQ(markup.find(a), std::string::npos) << Narrow(c.object) << ": " << a << "\n" << markup;
    r->stateFlags &= ~RP_STATE_SHOW_DEFINITION;
  }
}

// A self-link argument's value is written as its text whatever its type:
// in the links that post back and in the page's submit form.
TEST_F(WebObjects, SelfLinkArgumentsCarryValuesOfEveryType) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\" selfLink=\"save.html\" "
                                       u"selfLinkArgs=\"n='42' | half='3 / 2' | who='name' | q='qty' | y='1 > 0'\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  auto renderer = Renderer(r);
  sh_stringbuffer link{};
  renderer->WriteURLArguments(&link, static_cast<RPHtmlGenRecord*>(r->htmlGen)->selfLink, true);
  EXPECT_EQ(Narrow(Text(&link)), "n=42&half=1.5&who=Ann&q=3&y=true");

  ASSERT_EQ(Save(r, u"C:\\page.html", 16), 1);
  const std::string page = Read("page.html");
  for (const char* field : {"NAME=\"n\"  VALUE=\"42\"", "NAME=\"half\"  VALUE=\"1.5\"", "NAME=\"who\"  VALUE=\"Ann\""})
    EXPECT_NE(page.find(field), std::string::npos) << field << "\n" << page;
}

// A line taller than a rule can be is a column of rules; a rule's height
// comes back afterwards.
TEST_F(WebObjects, ATallLineIsWrittenAsAColumnOfRules) {
  RPInstance* r = Store(Def(kWebForm + u"line(band=detail x1=\"10\" y1=\"0\" x2=\"10\" y2=\"20\" name=bar)\n" + kIE6));
  ASSERT_NE(r, nullptr);
  auto renderer = Renderer(r);
  const std::int32_t m = renderer->PixelsToOutputY(100);
  RPHTMLStyle style;
  HTMLStyleInit(&style);
  style.top = 0;
  style.height = 2 * m + m / 2;
  renderer->WriteLine(Named(r, u"bar"), &style, nullptr);
  EXPECT_EQ(style.height, 2 * m + m / 2);
  EXPECT_EQ(style.top, 0);
  sh_stringbuffer page{};
  renderer->Writer()->WritePage(&page);
  EXPECT_EQ(Count(Narrow(Text(&page)), "<hr"), 3u);
}

// A graph is drawn for the row at its object's size in pixels (the client
// area's when it is sized to the display) and shown where the web context's
// picture store puts it; without a store its image has no source. The
// graphs drawn for the page are let go afterwards.
TEST_F(WebObjects, AGraphIsShownWhereThePictureStorePutsIt) {
  RPInstance* r = Store(Def(
      u"rowpane(units=1)\n" + kColumns + u"detail(height=20) summary(height=220)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
      u"graph(band=summary name=g x=\"10\" y=\"20\" height=\"200\" width=\"300\" graphtype=\"7\" category=\"name\" "
      u"values=\"sum(qty for graph)\")\n"
      u"graph(band=summary name=whole x=\"10\" y=\"20\" height=\"200\" width=\"300\" sizetodisplay=1 graphtype=\"7\" "
      u"category=\"name\" values=\"sum(qty for graph)\")\n" + kIE6));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
  RPTestPictureStore store;
  RPHtmlGenRuntime* context = store.Install(r);
  r->paintClientWidth = 400;
  r->paintClientHeight = 250;
  using Sizes = std::vector<std::pair<std::int32_t, std::int32_t>>;
  struct Case {
    const char16_t* object;
    bool stored;
    Sizes drawn;
    const char* image;
  } cases[] = {
      {u"g", true, {{300, 200}}, "<IMG SRC=\"pictures/g.bmp\""},
      {u"whole", true, {{400, 250}}, "<IMG SRC=\"pictures/whole.bmp\""},
      {u"g", false, {}, "<IMG SRC=\"\""},
  };
  for (const Case& c : cases) {
    context->pictureStore = c.stored ? &RPTestPictureStore::Keep : nullptr;
    store.sections.clear();
    const std::string markup = Markup(Renderer(r).get(), Named(r, c.object));
    EXPECT_EQ(store.sections, c.drawn) << Narrow(c.object);
    EXPECT_NE(markup.find(c.image), std::string::npos) << Narrow(c.object) << "\n" << markup;
    auto* graph = dynamic_cast<IRPGraphObject*>(r->report->FindGob(Named(r, c.object)));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->EngineGraph(r->report, false), nullptr) << Narrow(c.object);
  }
}

// The instance's graph-painting flag is off while a page's graph is drawn
// and as it was afterwards.
TEST_F(WebObjects, TheGraphPaintingFlagIsOffWhileAPagesGraphIsDrawn) {
  RPInstance* r = Store(Def(kWebForm + kIE6));
  ASSERT_NE(r, nullptr);
  RPTestGraphObject* watch = rpTestAddObject<RPTestGraphObject>(r, RP_GOB_GRAPH, u"watch");
  RPTestPictureStore store;
  for (const bool on : {true, false}) {
    if (on) r->stateFlags |= RP_STATE_GRAPH_PAINTING;
    else r->stateFlags &= ~RP_STATE_GRAPH_PAINTING;
    EXPECT_EQ(rpStoreGraphPicture(r, watch->definition, 30, 20, 0, &RPTestPictureStore::Keep, &store),
              u"pictures/watch.bmp");
    EXPECT_EQ((r->stateFlags & RP_STATE_GRAPH_PAINTING) != 0, on);
  }
  ASSERT_EQ(watch->paintedStates.size(), 2u);
  for (const std::uint32_t state : watch->paintedStates) EXPECT_EQ(state & RP_STATE_GRAPH_PAINTING, 0u);
  EXPECT_EQ(watch->paintedArea.right, 30);
  EXPECT_EQ(watch->paintedArea.bottom, 20);
  // Nothing is drawn without a size.
  EXPECT_EQ(rpStoreGraphPicture(r, watch->definition, 0, 20, 0, &RPTestPictureStore::Keep, &store), u"");
  EXPECT_EQ(watch->paintedStates.size(), 2u);
}

// A page save tells the owner of its request what the page holds: the
// style sheet's rules, the script sources and the inline script, each as
// the saved page has it.
TEST_F(WebObjects, APageSaveTellsItsRequestsOwnerTheScriptAndStyleSheet) {
  RPInstance* r = Store(Def(kWebForm + kIE6));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  RPTestPageHook heard;
  RPSaveAsRequest request(r, u"C:\\page.html", 16, 2);
  request.notify = &RPTestPageHook::Hear;
  request.notifyContext = &heard;
  RPRowpaneRenderer renderer(r->report);
  ASSERT_EQ(renderer.Write(request), 1);
  const std::string page = Read("page.html");
  std::vector<std::int32_t> kinds;
  for (const auto& [kind, text] : heard.calls) kinds.push_back(kind);
  ASSERT_EQ(kinds, (std::vector<std::int32_t>{1, 2, 0}));
  const std::string rules = Narrow(heard.Of(1)[0]), script = Narrow(heard.Of(0)[0]);
  EXPECT_NE(rules.find("{"), std::string::npos) << rules;
  EXPECT_NE(script.find("emp"), std::string::npos) << script;
  EXPECT_NE(page.find(rules.substr(0, rules.find('\n'))), std::string::npos) << rules << "\n" << page;
  EXPECT_NE(page.find(script.substr(0, script.find('\n'))), std::string::npos) << script << "\n" << page;
}

// A text is measured in the style's font in output units: a longer text is
// wider, an empty one 0 x 0, a style without a face cannot be measured;
// broken into lines of the style's width a text of several words takes
// several lines of one line height each.
TEST_F(WebObjects, TextsAreMeasuredInTheirStylesFont) {
  RPInstance* r = Store(Def(u"rowpane(units=1)\n" + kColumns + u"detail(height=20)\n" + kIE6));
  ASSERT_NE(r, nullptr);
  auto renderer = Renderer(r);
  RPHTMLStyle style;
  HTMLStyleInit(&style);
  std::char_traits<char16_t>::copy(style.font, u"10pt \"Arial\", sans-serif", 25);
  style.charHeight = 13;
  kvp::gdi::Size one{}, two{}, none{1, 1};
  ASSERT_TRUE(renderer->MeasureText(&style, u"Staff", &one));
  ASSERT_TRUE(renderer->MeasureText(&style, u"Staff Staff", &two));
  EXPECT_GT(one.cx, 0);
  EXPECT_GT(one.cy, 0);
  EXPECT_GT(two.cx, one.cx + one.cx / 2);
  EXPECT_EQ(two.cy, one.cy);
  EXPECT_TRUE(renderer->MeasureText(&style, u"", &none));
  EXPECT_EQ(none.cx, 0);
  EXPECT_EQ(none.cy, 0);

  style.width = two.cx;
  kvp::gdi::Size block{};
  std::int32_t lines = 0, lineHeight = 0;
  ASSERT_TRUE(renderer->MeasureTextBlock(&style, u"Staff Staff Staff Staff Staff Staff", &block, &lines, &lineHeight));
  EXPECT_GE(lines, 3);
  EXPECT_GT(lineHeight, 0);
  EXPECT_LE(block.cx, style.width);
  EXPECT_GE(block.cy, lines * lineHeight - lines);

  style.font[0] = 0;
  EXPECT_FALSE(renderer->MeasureText(&style, u"Staff", &one));
}

// A group box's caption is measured in its font: a caption that fits the
// frame (less 12 pixels) flows at its own width, a longer one is cut to the
// frame and hides what does not fit.
TEST_F(WebObjects, AGroupBoxCaptionIsCutOnlyWhenItMeasuresWiderThanTheFrame) {
  struct Case {
    const char16_t* width;
    const char* legendWidth;  // none: the caption keeps its own
  } cases[] = {{u"200", nullptr}, {u"30", "width:18px"}};
  for (const Case& c : cases) {
    RPInstance* r = Store(Def(u"rowpane(units=1)\n" + kColumns + u"header(height=60) detail(height=20)\n"
                              u"groupbox(band=header x=\"0\" y=\"0\" height=\"40\" width=\"" + c.width +
                              u"\" text=\"Who is paid\" font.face=\"Arial\" font.height=\"-10\" name=frame)\n" + kIE6));
    ASSERT_NE(r, nullptr);
    const std::string markup = Markup(Renderer(r).get(), Named(r, u"frame"));
    const std::size_t legend = markup.find("<LEGEND");
    ASSERT_NE(legend, std::string::npos) << markup;
    const std::string tag = markup.substr(legend, markup.find('>', legend) + 1 - legend);
    if (c.legendWidth) EXPECT_NE(tag.find(c.legendWidth), std::string::npos) << markup;
    else EXPECT_EQ(tag.find("width"), std::string::npos) << markup;
  }
}

// A label sheet's detail row shows one frame per label, across the sheet
// and down, at the label size and gaps; the widest right edge is answered.
TEST_F(WebObjects, ALabelRowShowsAFramePerLabel) {
  RPInstance* r = Store(Def(u"rowpane(processing=2 units=1 label.width=100 label.height=40 label.columns=2)\n" +
                            kColumns + u"detail(height=90)\n"
                                       u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"90\" name=name)\n" +
                            kIE6));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  r->rowsPerDetail = 3;
  r->labelColumnsSpacing = 10;
  r->labelRowsSpacing = 5;
  auto renderer = Renderer(r);
  std::int32_t widest = -1;
  EXPECT_EQ(renderer->WriteLabelFrames(&widest), 210);
  EXPECT_EQ(widest, 210);
  sh_stringbuffer page{};
  renderer->Writer()->WritePage(&page);
  const std::string frames = Narrow(Text(&page));
  EXPECT_EQ(Count(frames, "<DIV"), 3u) << frames;
  for (const char* place : {"left:0px; top:0px", "left:110px; top:0px", "left:0px; top:45px"})
    EXPECT_NE(frames.find(place), std::string::npos) << place << "\n" << frames;
  EXPECT_NE(frames.find("width:100px; height:40px"), std::string::npos) << frames;

  // The positioned page writes them in each detail row.
  sh_stringbuffer body{};
  rpRenderHTML(r, 0, 0, nullptr, &body);
  const std::string text = Narrow(Text(&body));
  EXPECT_EQ(Count(text, "left:110px; top:0px; width:100px; height:40px"), 1u) << text;
  EXPECT_EQ(text.find("#000000"), std::string::npos) << text;
  r->rowsPerDetail = 0;
  EXPECT_EQ(Renderer(r)->WriteLabelFrames(&widest), 0);
  EXPECT_EQ(widest, 0);
}

TEST(WebTextServices, LinesAcceleratorsAndBlanks) {
  struct Lines {
    const char16_t* text;
    std::int32_t width, wrap, maximum, lines;
  } lines[] = {
      {u"abc defg", 4, 1, -1, 2}, {u"abc defg", 3, 1, -1, 3}, {u"abcdefghij", 3, 0, -1, 4},
      {u"", 5, 1, -1, 1},         {u"ab\r\ncd", 5, 1, -1, 2},  {u"ab\ncd\nef", 5, 0, 2, 3},
  };
  for (const Lines& l : lines)
    EXPECT_EQ(RPHTMLRenderer::CountTextLines(l.text, l.width, l.wrap, l.maximum), l.lines) << Narrow(l.text);
  sh_stringbuffer b{};
  RPHTMLRenderer::AppendAcceleratorText(&b, u"&&Save &File&nbsp;x");
  EXPECT_EQ(Narrow(Text(&b)), "&amp;Save File&nbsp;x");
  // As text for the writers that escape it: an ampersand and a no-break
  // space, which they write as "&amp;" and "&nbsp;".
  RPHTMLRenderer::AppendAcceleratorText(&b, u"&&Save &File&nbsp;x", false);
  EXPECT_EQ(Text(&b), u"&Save File\u00A0x");
  // A picture's source or a link from a row's value cannot end its attribute.
  RPHTML32 w(1, 0, 0);
  w.WriteAnchor(u"a", u"x.html?q=\" onClick=\"alert(1)", nullptr, nullptr, nullptr);
  w.WriteImage(u"a\"b.gif", nullptr, -1, -1, nullptr, nullptr, 0);
  sh_stringbuffer page{};
  w.WritePage(&page);
  EXPECT_EQ(Narrow(Text(&page)),
            "<A HREF=\"x.html?q=&quot; onClick=&quot;alert(1)\" NAME=\"a\" ><IMG SRC=\"a&quot;b.gif\">");
}

// ---------------------------------------------------------------- absolute positions

// HTML 4.0 pages stack one positioned container per band row and place the
// objects inside at their own positions.
TEST_F(WebObjects, PositionedPagesStackTheBandRowsInOneContainer) {
  const std::u16string layout =
      u"rowpane(htmlrp=yes units=1 color=536870912)\n" + kColumns.substr(0, kColumns.size() - 1) +
      u"\nheader(height=50) detail(height=20)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"200\" text=\"Staff\" name=title_t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"120\" name=qty)\n";
  struct Case {
    const std::u16string* browser;
    const char16_t* extra;
    std::vector<const char*> present, absent;
  } cases[] = {
      {&kIE6, u"",
       {"<DIV STYLE=\"position:relative; height:110px; width:220px;background-color:transparent\" ID=\"emp_rowpane\" >",
        "top:0px; height:50px", "top:50px; height:20px", "top:70px; height:20px", "top:90px; height:20px",
        ">Staff</SPAN>", "</DIV>"},
       {"<TABLE", "<ILAYER"}},
      // An object reaching below its row makes the page higher.
      {&kIE6, u"text(band=detail x=\"0\" y=\"10\" height=\"30\" width=\"50\" text=\"tall\" name=tall)\n",
       {"position:relative; height:170px;", "top:50px; height:40px", "top:90px; height:40px"}, {}},
      {&kNetscape6, u"", {"position:relative; height:110px; width:220px;background-color:"}, {"transparent"}},
      {&kNetscape4, u"", {"<ILAYER>", "</ILAYER>"}, {"<DIV STYLE=\"position:relative"}},
  };
  for (const Case& c : cases) {
    RPInstance* r = Store(Def(layout + c.extra + *c.browser));
    ASSERT_NE(r, nullptr);
    Fill(r, {{u"Ann", 3}, {u"Bo", 4}, {u"Cy", 5}});
    ASSERT_EQ(Save(r, u"C:\\placed.html", 16), 3);
    const std::string page = Read("placed.html");
    for (const char* p : c.present) EXPECT_NE(page.find(p), std::string::npos) << p << "\n" << page;
    for (const char* a : c.absent) EXPECT_EQ(page.find(a), std::string::npos) << a;
    EXPECT_EQ(Outline("placed.html").find("error"), std::string::npos) << Outline("placed.html");
  }
}

// On a positioned page a radio column's buttons fill a grid inside its box,
// column by column, each with its label beside it.
TEST_F(WebObjects, RadioButtonsOfAPositionedPageFillAGridColumnByColumn) {
  RPInstance* r = Store(Def(
      u"rowpane(htmlrp=yes units=1)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes)"
      u" column=(type=long name=qty dbname=\"emp.qty\" values=\"Low\t3/High\t4/T&&op\t5/\") update=\"emp\")\n"
      u"detail(height=60)\n"
      u"column(band=detail id=2 x=\"10\" y=\"0\" height=\"60\" width=\"200\" tabsequence=10 name=qty "
      u"radiobuttons.columns=2)\n" +
      kIE6));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 4}});
  ASSERT_EQ(Save(r, u"C:\\radio.html", 16), 1);
  const std::string page = Read("radio.html");
  // Two rows of 30 pixels: 0 and 1 stack in the first column, 2 starts the
  // second at half the width; the button that is on carries the cell's id.
  for (const char* p : {"ID=\"emp_0_2_0\" VALUE=\"3\" TABINDEX=10", "left:0px; top:8px; width:14px; height:14px",
                        "ID=\"emp_0_2\" CHECKED VALUE=\"4\" TABINDEX=10", "left:0px; top:38px; width:14px",
                        "ID=\"emp_0_2_2\"", "left:100px; top:8px; width:14px",
                        "<SPAN ID=\"emp_0_2_2_t\"", "left:114px; top:8px; width:86px; height:30px", ">T&amp;op</SPAN>"})
    EXPECT_NE(page.find(p), std::string::npos) << p << "\n" << page.substr(page.find("emp_detail_0"));
  EXPECT_EQ(page.find("<BR>"), std::string::npos);
  EXPECT_EQ(Outline("radio.html").find("error"), std::string::npos) << Outline("radio.html");
}

// A grid report with the enhanced grid: each grid column is one cell of the
// page's table holding a nested table of what stands in that column.
TEST_F(WebObjects, EnhancedGridColumnsHoldTablesOfTheirObjects) {
  const std::u16string head =
      u"rowpane(htmlrp=yes processing=1)\n" + kColumns.substr(0, kColumns.size() - 1) +
      u"\nheader(height=20) detail(height=20)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"300\" text=\"Name\" name=name_t)\n"
      u"text(band=header x=\"300\" y=\"0\" height=\"20\" width=\"100\" text=\"Qty\" name=qty_t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"300\" name=name)\n"
      u"column(band=detail id=2 x=\"300\" y=\"0\" height=\"20\" width=\"100\" name=qty)\n";
  const std::string page = EnhancedGridPage(head + kIE6);
  ASSERT_EQ(page.rfind("enhanced\n", 0), 0u) << page;
  for (const char* p : {"<TD HEIGHT=100%><TABLE HEIGHT=100% CELLSPACING=1><TR><TH VALIGN=TOP>Name</TH></TR></TABLE></TD>",
                        "<TH VALIGN=TOP>Qty</TH></TR></TABLE></TD>", ">Ann</TD></TR></TABLE></TD>",
                        ">3</TD></TR></TABLE></TD>"})
    EXPECT_NE(page.find(p), std::string::npos) << p << "\n" << page.substr(page.find("<TABLE"));
}

// The drop-down report of the kid column: two children of the page.
// A drop-down child of codes and names: the rowpane clause, the objects
// after the detail band, and the rows.
RPInstance* drop_down_child(const std::u16string& rowpane, const std::u16string& objects,
                            std::initializer_list<std::pair<const char16_t*, const char16_t*>> rows) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* child = rpCompile(
      Def(rowpane + u"\n"
          u"table(column=(type=char(4) name=code dbname=\"k.code\") column=(type=char(10) name=name dbname=\"k.name\"))\n"
          u"detail(height=20)\n" + objects)
          .c_str(),
      error, nullptr, 0);
  EXPECT_NE(child, nullptr) << Ascii(error);
  if (!child) return nullptr;
  for (const auto& [code, shown] : rows) {
    const std::int32_t row = tblInsertRow(child, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(child, row - 1, 1, code);
    tblSetItemString(child, row - 1, 2, shown);
  }
  return child;
}

const std::u16string kCodeAndName =
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"40\" name=code)\n"
    u"column(band=detail id=2 x=\"40\" y=\"0\" height=\"20\" width=\"80\" name=name)\n";

RPInstance* load_kids(RPInstance*, const char16_t* name) {
  if (std::u16string_view(name) != u"kids") return nullptr;
  return drop_down_child(u"rowpane(units=1)", kCodeAndName, {{u"a", u"Apple"}, {u"b", u"Be\"an"}});
}

// A page of names and quantities in a drop-down list, with the further
// table columns and detail objects given, for Internet Explorer 6.
std::u16string DropDownPage(const std::u16string& columns, const std::u16string& objects) {
  return u"rowpane(htmlrp=yes units=1)\n"
         u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes)"
         u" column=(type=long name=qty dbname=\"emp.qty\" values=\"Low\t3/High\t4/\")" +
         columns + u" update=\"emp\")\n"
         u"detail(height=20)\n"
         u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
         u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=qty "
         u"ddlb.limit=5)\n" +
         objects + kIE6;
}

// The editors, which make the drop-down children, and the loader of the
// children, for one test.
class DropDownEditors {
 public:
  explicit DropDownEditors(RPDropDownLoader loader) : services_(rpObjectHooks().createService) {
    rpInstallEditors();
    previous_ = rpSetDropDownLoader(loader);
  }
  ~DropDownEditors() {
    rpSetDropDownLoader(previous_);
    rpSetColumnEditorHooks(nullptr);
    rpObjectHooks().createService = services_;
  }
  DropDownEditors(const DropDownEditors&) = delete;
  DropDownEditors& operator=(const DropDownEditors&) = delete;

 private:
  decltype(rpObjectHooks().createService) services_;
  RPDropDownLoader previous_ = nullptr;
};

// Drop-down columns of a page with a web context are frames on Internet
// Explorer: one options array and one frame page per column, a read-only
// text input and an arrow on every row. Elsewhere they are SELECTs of their
// choices.
TEST_F(WebPage, DropDownsOfAWebContextPageAreFramesWithOneOptionsArrayPerColumn) {
  const DropDownEditors editors(load_kids);
  const std::u16string layout =
      DropDownPage(u" column=(type=char(4) name=kid dbname=\"emp.kid\")",
                   u"column(band=detail id=3 x=\"200\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=kid "
                   u"ddrp.name=\"kids\" ddrp.displaycolumn=\"name\" ddrp.datacolumn=\"code\" ddrp.percentwidth=150)\n");
  const auto count = [](const std::string& page, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
    return n;
  };
  for (const bool webContext : {true, false}) {
    // The editors make their drop-down children in a window.
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(Def(layout).c_str(), error, nullptr, 0);
    ASSERT_NE(r, nullptr) << Ascii(error);
    made_.push_back(r);
    ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 400, 100, Parent(), 1, nullptr, r), nullptr);
    Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
    tblSetItemString(r, 0, 3, u"Apple");
    tblSetItemString(r, 1, 3, u"zz");
    if (webContext) r->hostCallback[0] = [](void*, const char16_t*, char16_t*, std::int32_t) -> std::int32_t { return 0; };
    ASSERT_EQ(Save(r, u"C:\\dd.html", 16), 2);
    const std::string page = Read("dd.html");
    if (webContext) {
      EXPECT_EQ(count(page, "emp.qty_options = [ [\"Low\",\"3\"], [\"High\",\"4\"] ];"), 1u) << page;
      EXPECT_EQ(count(page, "emp.kid_options = [ [\"Apple\",\"a\"], [\"Be\\\"an\",\"b\"] ];"), 1u) << page;
      EXPECT_EQ(count(page, "id=\"emp_qty_frame\""), 1u) << page;
      EXPECT_EQ(count(page, "id=\"emp_kid_ddrp\""), 1u) << page;
      EXPECT_EQ(count(page, "_dArrow\""), 4u) << page;
      EXPECT_EQ(page.find("<SELECT"), std::string::npos) << page;
      // The child's frame is 150 % of the cell wide and twice the cell high;
      // the list's frame as high as its entries and the cell.
      EXPECT_NE(page.find("id=\"emp_kid_ddrp\" selected=\"0\" style=\"position:absolute;display:none;width:150px;"
                          "height:200px;"),
                std::string::npos)
          << page;
      EXPECT_NE(page.find("id=\"emp_qty_ddrp\" selected=\"0\" style=\"position:absolute;display:none;width:100px;"
                          "height:60px;"),
                std::string::npos)
          << page;
      EXPECT_NE(page.find("id=\"emp_qty_detail_1\">High</TD>"), std::string::npos) << page;
      // The browser finds the choices in the page's client object.
      EXPECT_EQ(RunPage("dd.html", "console.log(emp.qty_options.length, emp.kid_options[1][0], emp.kid_options[1][1]);"),
                "2 Be\"an b\n");
    } else {
      EXPECT_EQ(page.find("_options ="), std::string::npos) << page;
      EXPECT_EQ(page.find("_dArrow"), std::string::npos) << page;
      EXPECT_NE(page.find("<OPTION VALUE=\"a\" SELECTED>Apple"), std::string::npos) << page;
      // A value that no child row shows stays the choice.
      EXPECT_NE(page.find("<OPTION VALUE=\"zz\" SELECTED>zz"), std::string::npos) << page;
    }
    EXPECT_EQ(Outline("dd.html").find("error"), std::string::npos) << Outline("dd.html");
    r->report->Destroy();
  }
  made_.clear();
}

// The drop-down report's frame is as wide as its cell, in the child's units:
// a page of a report in thousandths of an inch gives a pixel child 96 pixels
// an inch (the page's own 1000 an inch, not the screen's resolution, is
// what the width is taken from), and a pixel report a child in thousandths
// 1000 an inch.
RPInstance* load_unit_kids(RPInstance*, const char16_t* name) {
  const std::u16string_view which(name);
  const std::initializer_list<std::pair<const char16_t*, const char16_t*>> rows = {{u"a", u"Apple"}};
  if (which == u"px") return drop_down_child(u"rowpane(units=1)", kCodeAndName, rows);
  if (which == u"inch") return drop_down_child(u"rowpane(units=2)", kCodeAndName, rows);
  return nullptr;
}

TEST_F(WebPage, ADropDownReportsFrameIsItsCellsWidthInTheChildsUnits) {
  const DropDownEditors editors(load_unit_kids);
  struct Case {
    int parentUnits;
    const char16_t* child;
    const char16_t* cellWidth;
    const char* style;  // the frame's width as the page writes it
  } cases[] = {
      {2, u"px", u"1000", "display:none;width:95px;"},
      {2, u"inch", u"1000", "display:none;width:1.000in;"},
      {1, u"inch", u"96", "display:none;width:1.000in;"},
      {1, u"px", u"96", "display:none;width:96px;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const std::u16string text =
        u"rowpane(htmlrp=yes units=" + std::u16string(c.parentUnits == 1 ? u"1" : u"2") + u")\n"
        u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes)"
        u" column=(type=char(4) name=kid dbname=\"emp.kid\") update=\"emp\")\n"
        u"detail(height=20)\n"
        u"column(band=detail id=2 x=\"0\" y=\"0\" height=\"20\" width=\"" + std::u16string(c.cellWidth) +
        u"\" tabsequence=20 name=kid ddrp.name=\"" + std::u16string(c.child) +
        u"\" ddrp.displaycolumn=\"name\" ddrp.datacolumn=\"code\")\n" + kIE6;
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(Def(text).c_str(), error, nullptr, 0);
    ASSERT_NE(r, nullptr) << Ascii(error);
    ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 400, 100, Parent(), 1, nullptr, r), nullptr);
    const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(r, row - 1, 1, u"Ann");
    tblSetItemString(r, row - 1, 2, u"a");
    r->hostCallback[0] = [](void*, const char16_t*, char16_t*, std::int32_t) -> std::int32_t { return 0; };
    ASSERT_EQ(Save(r, u"C:\\units.html", 16), 1);
    const std::string page = Read("units.html");
    const std::size_t at = page.find("id=\"emp_kid_ddrp\"");
    ASSERT_NE(at, std::string::npos) << page;
    EXPECT_NE(page.substr(at, 160).find(c.style), std::string::npos) << page.substr(at, 160);
    r->report->Destroy();
  }
}

// Drop-down children of the frame test below: the kids as above, the same
// rows under a page name of their own, and a child without named objects.
RPInstance* load_children(RPInstance* context, const char16_t* name) {
  const std::u16string_view which(name);
  if (which == u"kids") return load_kids(context, name);
  const std::initializer_list<std::pair<const char16_t*, const char16_t*>> rows = {{u"c", u"Cherry"}, {u"d", u"Date"}};
  if (which == u"named") return drop_down_child(u"rowpane(units=1)", kCodeAndName + u"htmlgen(objectName=\"kidpage\")\n", rows);
  // A report of nested reports has no page of its own.
  if (which == u"bare") return drop_down_child(u"rowpane(units=1 processing=5)", kCodeAndName, rows);
  return nullptr;
}

// ---------------------------------------------------------------- pages in the browser

const std::string kChromiumAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
const std::string kIEAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

// The layouts a page of the report is written in: the positioned page of a
// current browser, the table of an older one, the grid of a grid report,
// and the table save.
enum class Layout { kAbsolute, kTable, kGrid, kTableSave };

class WebBrowser : public WebReport {
 protected:
  // A web report of two columns (a text column written as given), a header
  // and a computed total; rows as given. The page's file name.
  // With a hostile text: the first row's name, and so a computed field
  // and a link argument that show it, a check box's on value and the
  // first row's box, and a drop-down's display value.
  std::string Page(const std::string& file, Layout layout, const std::string& agent, bool inputForm, bool events,
                   const std::u16string& hostile = u"") {
    const std::vector<std::pair<std::u16string, std::int32_t>> rows = {{hostile.empty() ? u"Ann" : hostile, 3},
                                                                       {u"Bo", 4}};
    RPInstance* r = Store(Def(Definition(layout, agent, inputForm, events, hostile)));
    if (!r) return std::string();
    Fill(r, rows);
    if (!hostile.empty()) {
      tblSetItemString(r, 0, 3, hostile.c_str());
      tblSetItemString(r, 1, 3, u"n");
      tblSetItemString(r, 0, 4, u"A");
      tblSetItemString(r, 1, 4, u"B");
    }
    tblRecalcTableAggregates(r);
    EXPECT_EQ(Save(r, Wide("C:\\" + file), layout == Layout::kTableSave ? 14 : 16), static_cast<std::int32_t>(rows.size()))
        << file;
    return file;
  }
  // The enhanced grid's page of the grid report.
  std::string EnhancedGrid(const std::string& file, const std::string& agent, bool inputForm, bool events) {
    const std::string page = EnhancedGridPage(Definition(Layout::kGrid, agent, inputForm, events, u""));
    EXPECT_EQ(page.rfind("enhanced\n", 0), 0u) << page.substr(0, 200);
    std::ofstream(Host(file)) << "<HTML>\n<BODY>\n" << page.substr(page.find('\n') + 1) << "\n</BODY>\n</HTML>\n";
    return file;
  }
  std::u16string Definition(Layout layout, const std::string& agent, bool inputForm, bool events,
                            const std::u16string& hostile) {
    const std::u16string tab = inputForm ? u"10" : u"0", tab2 = inputForm ? u"20" : u"0";
    // The definition's own quoting; "/" ends an entry of a code table.
    auto quoted = [](const std::u16string& t, bool entry) {
      std::u16string q;
      for (char16_t c : t) {
        if (c == u'~' || c == u'"') q += u'~';
        if (c == u'/' && entry) q += u'/';
        q += c;
      }
      return q;
    };
    std::u16string more, columns;
    if (!hostile.empty()) {
      columns = u" column=(type=char(60) name=ok dbname=\"emp.ok\") column=(type=char(60) name=kind dbname=\"emp.kind\""
                u" values=\"" + quoted(hostile, true) + u"\tA/Other\tB/\")";
      more = u"column(band=detail id=3 x=\"250\" y=\"2\" height=\"20\" width=\"20\" tabsequence=" + tab +
             u" checkbox.text=\"Ok\" checkbox.on=\"" + quoted(hostile, false) + u"\" checkbox.off=\"n\" name=ok)\n"
             u"column(band=detail id=4 x=\"280\" y=\"2\" height=\"20\" width=\"100\" tabsequence=" + tab +
             u" ddlb.limit=0 name=kind)\n"
             u"compute(band=detail x=\"390\" y=\"2\" height=\"20\" width=\"150\" expression=\"name\" name=shown "
             u"html.link=\"who.html\" html.linkargs=\"n='name'\")\n";
    }
    const std::u16string browser = layout == Layout::kTable ? u"Mozilla/2.0 (compatible; MSIE 3.0; Windows 95)" : Wide(agent);
    return
        u"rowpane(htmlrp=yes units=1" + std::u16string(layout == Layout::kGrid ? u" processing=1" : u"") + u")\n"
        u"table(column=(type=char(60) name=name dbname=\"emp.name\" key=yes) column=(type=long name=qty dbname=\"emp.qty\")" +
        columns + u" update=\"emp\")\n"
        u"header(height=24) detail(height=24) summary(height=24)\n"
        u"text(band=header x=\"0\" y=\"2\" height=\"20\" width=\"150\" text=\"Name\" name=name_t)\n"
        u"text(band=header x=\"160\" y=\"2\" height=\"20\" width=\"80\" text=\"Qty\" name=qty_t)\n"
        u"column(band=detail id=1 x=\"0\" y=\"2\" height=\"20\" width=\"150\" tabsequence=" + tab + u" name=name)\n"
        u"column(band=detail id=2 x=\"160\" y=\"2\" height=\"20\" width=\"80\" tabsequence=" + tab2 + u" name=qty)\n"
        u"compute(band=summary x=\"160\" y=\"2\" height=\"20\" width=\"80\" expression=\"sum(qty for all)\" name=total)\n" +
        more + u"htmlgen(objectName=\"emp\" selfLink=\"save.html\" clientEvents=\"" + (events ? u"yes" : u"no") +
        u"\" browser=\"" + browser + u"\")\n";
  }
  // The page of a name, an amount whose rule refuses 1000 and more with
  // the column's own message and a display format, and a masked quantity;
  // two rows, for a server that hosts the report. Whether it was saved as
  // "fields.html".
  bool FieldsPage() {
    RPInstance* r = Store(Def(
        u"rowpane(htmlrp=yes)\n"
        u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) "
        u"column=(type=number name=amt dbname=\"emp.amt\" validation=\"amt < 1000\" "
        u"validationmsg=\"'Amounts stay below 1000'\") "
        u"column=(type=long name=qty dbname=\"emp.qty\") update=\"emp\")\n"
        u"detail(height=20)\n"
        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
        u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=amt "
        u"format=\"#,##0.00\")\n"
        u"column(band=detail id=3 x=\"200\" y=\"0\" height=\"20\" width=\"100\" tabsequence=30 name=qty "
        u"editmask.mask=\"###\")\n"
        u"htmlgen(objectName=\"emp\" browser=\"" +
        Wide(kChromiumAgent) + u"\" clientScriptable=\"yes\")\n"));
    if (r == nullptr) return false;
    Fill(r, {{u"Ann", 0}, {u"Bo", 0}});
    const double amounts[] = {1234.5, 2}, quantities[] = {7, 8};
    for (std::int32_t row = 1; row <= 2; ++row) {
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 2, &amounts[row - 1]);
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 3, &quantities[row - 1]);
    }
    r->report->ResetUpdate();
    // The page is made for a server that hosts the report: its masks go to
    // the client.
    r->hostCallback[0] = [](void*, const char16_t*, char16_t*, std::int32_t) -> std::int32_t { return 0; };
    return Save(r, u"C:\\fields.html", 16) == 2;
  }
  std::string Host(const std::string& file) const { return drive_.host() + "/" + file; }
  // What the HTML checker reports of unclosed and misnested elements.
  std::string Nesting(const std::string& file) const {
    std::string out;
    std::istringstream lines(kvShellOutput("/usr/bin/xmllint --html --noout " + Host(file)));
    for (std::string line; std::getline(lines, line);)
      if (line.find("mismatch") != std::string::npos || line.find("Unexpected end tag") != std::string::npos ||
          line.find("not closed") != std::string::npos || line.find("(failed)") != std::string::npos)
        out += line + "\n";
    return out;
  }
};

// Data and definition texts that would end an element, an attribute or a
// script, or make a script link, stay text in every layout: nothing they
// carry runs at load or when every link and control is clicked.
TEST_F(WebBrowser, HostileTextsRunNothingInAnyLayout) {
  const char16_t* hostile[] = {u"</script><script>window.__pw=1</script>", u"\"><img src=x onerror=window.__pw=1>",
                               u"javascript:window.__pw=1"};
  std::vector<std::string> steps, pages;
  int n = 0;
  for (const char16_t* h : hostile)
    for (const Layout layout : {Layout::kAbsolute, Layout::kTable, Layout::kGrid, Layout::kTableSave})
      for (const bool form : {true, false}) {
        const std::string page = Page("h" + std::to_string(n++) + ".html", layout, kChromiumAgent, form, true, h);
        pages.push_back(page);
        steps.insert(steps.end(), {"@load " + Host(page), "typeof window.__pw", "@click", "typeof window.__pw",
                                   "document.body.innerText.indexOf('window.__pw=1') >= 0"});
      }
  const KvBrowserRun run = kvRunInBrowser(steps);
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), pages.size()) << run.output;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const KvBrowserPage& p = run.pages[i];
    SCOPED_TRACE(pages[i] + "\n" + Read(pages[i]));
    ASSERT_EQ(p.answers.size(), 4u);
    EXPECT_EQ(p.answers[0], "undefined");
    EXPECT_GT(std::atoi(p.answers[1].c_str()), 3);  // the controls were there to click
    EXPECT_EQ(p.answers[2], "undefined");
    // The text is shown as it stands.
    EXPECT_EQ(p.answers[3], "true");
    EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}");
  }
}

// An edit-mask column's field holds the masked text in a report of any
// width: the page's VALUE, what the browser shows, the edit text while the
// field has the focus and the text after it, for the first and the last
// dates; the text typed back as it is shown keeps the date.
TEST_F(WebBrowser, AnEditMaskFieldHoldsItsMaskedTextInEveryReport) {
  for (const int columns : {9, 2}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    auto n = [](int i) { return Wide(std::to_string(i)); };
    std::u16string table = u"table(column=(type=long name=id dbname=\"t.id\" key=yes) "
                           u"column=(type=date name=day dbname=\"t.day\")";
    std::u16string objects =
        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"50\" tabsequence=10 name=id)\n"
        u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=day "
        u"editmask.mask=\"yyyy-mm-dd\")\n";
    for (int i = 3; i <= columns; ++i) {
      table += u" column=(type=char(10) name=c" + n(i) + u" dbname=\"t.c" + n(i) + u"\")";
      objects += u"column(band=detail id=" + n(i) + u" x=\"" + n(90 + 60 * i) + u"\" y=\"0\" height=\"20\" width=\"60\" "
                 u"tabsequence=" + n(10 * i) + u" name=c" + n(i) + u")\n";
    }
    RPInstance* r = Store(Def(u"rowpane(htmlrp=yes)\n" + table + u" update=\"t\")\ndetail(height=20)\n" + objects +
                              u"htmlgen(objectName=\"t\" browser=\"" + Wide(kChromiumAgent) +
                              u"\" clientScriptable=\"yes\")\n"));
    ASSERT_NE(r, nullptr);
    const SHTime days[] = {{0, 0, 0, 1, SHTIME_NO_TIME, 0, 0}, {0, 8099, 11, 31, SHTIME_NO_TIME, 0, 0}};
    for (std::int32_t row = 1; row <= 2; ++row) {
      ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), row);
      const double id = row;
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 1, &id);
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATE, row, 2, &days[row - 1]);
    }
    r->report->ResetUpdate();
    // The page is made for a server that hosts the report: its masks go to
    // the client.
    r->hostCallback[0] = [](void*, const char16_t*, char16_t*, std::int32_t) -> std::int32_t { return 0; };
    const std::string file = "mask" + std::to_string(columns) + ".html";
    ASSERT_EQ(Save(r, u"C:\\" + Wide(file), 16), 2);
    const std::string page = Read(file);
    EXPECT_NE(page.find("NAME=\"day_0\"  VALUE=\"1900-01-01\""), std::string::npos) << page;
    EXPECT_NE(page.find("NAME=\"day_1\"  VALUE=\"9999-12-31\""), std::string::npos);
    const KvBrowserRun run = kvRunInBrowser({
        "@load " + Host(file),
        "[0, 1].map(function (i) { return document.getElementsByName('day_' + i)[0].value; }).join(' ')",
        "[0, 1].map(function (i) { var e = document.getElementsByName('day_' + i)[0]; e.focus(); var edit = e.value; "
        "e.blur(); return edit + '/' + e.value; }).join(' ')",
        // The shown text typed back: the field shows the same date.
        "[0, 1].map(function (i) { var e = document.getElementsByName('day_' + i)[0]; e.focus(); var shown = e.value; "
        "e.value = shown; t.itemChanged(i, 2, shown); e.blur(); return e.value; }).join(' ')",
        "JSON.stringify(t.editMasks)"});
    ASSERT_TRUE(run.ran) << run.output;
    ASSERT_EQ(run.pages.size(), 1u) << run.output;
    const KvBrowserPage& p = run.pages[0];
    ASSERT_EQ(p.answers.size(), 4u) << run.output;
    EXPECT_EQ(p.answers[0], "1900-01-01 9999-12-31");
    EXPECT_EQ(p.answers[1], "1900-01-01/1900-01-01 9999-12-31/9999-12-31");
    EXPECT_EQ(p.answers[2], "1900-01-01 9999-12-31");
    EXPECT_EQ(p.answers[3], "[null,null,\"yyyy-mm-dd\"]");
    EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}");
  }
}

// A rich-text column of a page that is not a web report shows its rich text
// as markup: the bold text is bold, and stored script, an event attribute
// and a script link are gone.
TEST_F(WebBrowser, ARichTextColumnShowsItsMarkupWithoutWhatWouldRun) {
  const RichTextStandIn standIn;  // the markup of the engine's own editor
  rpInstallRichTextEditor();
  RPInstance* r = Store(Def(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(400) name=notes dbname=\"t.notes\"))\n"
      u"detail(height=24)\n"
      u"column(band=detail id=1 x=\"0\" y=\"2\" height=\"20\" width=\"400\" richedit.limit=0 name=notes)\n"
      u"htmlgen(objectName=\"emp\" browser=\"" + Wide(kChromiumAgent) + u"\")\n"));
  ASSERT_NE(r, nullptr);
  ASSERT_GT(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 0);
  tblSetItemString(r, 0, 1,
                   u"<b>Bold</b> plain<script>window.__pw=1</script> <span onclick=\"window.__pw=1\">s</span> "
                   u"<a href=\"  jav&#x61;script:window.__pw=1\">l</a> <SCRIPT src=x></SCRIPT>end");
  ASSERT_EQ(Save(r, u"C:\\rich.html", 16), 1);
  const std::string page = Read("rich.html");
  EXPECT_NE(page.find("<b>Bold</b> plain"), std::string::npos) << page;
  EXPECT_EQ(page.find("__pw"), std::string::npos) << page;
  const KvBrowserRun run = kvRunInBrowser(
      {"@load " + Host("rich.html"),
       "(function () { var b = document.querySelector('b'); return b ? b.textContent + ' ' + "
       "getComputedStyle(b).fontWeight : 'none'; })()",
       "document.querySelectorAll('script, [onclick]').length + ' ' + document.body.textContent.indexOf('end')",
       "@click", "typeof window.__pw"});
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  ASSERT_EQ(p.answers.size(), 4u) << run.output;
  EXPECT_EQ(p.answers[0], "Bold 700");
  EXPECT_EQ(p.answers[1].substr(0, 2), "0 ") << page;
  EXPECT_NE(p.answers[1], "0 -1");
  EXPECT_EQ(p.answers[3], "undefined");
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}");
}

// Edits given as a user gives them, in the browser: a value the column's
// rule refuses stays out of the row, an accepted one recomputes the field
// that reads it, a check box carries its on and off values, and the
// client's items and counts are what the page shows.
TEST_F(WebBrowser, TypedEditsRunTheColumnsRulesComputesAndCheckBoxes) {
  RPInstance* r = Store(Def(
      u"rowpane(htmlrp=yes)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) "
      u"column=(type=long name=qty dbname=\"emp.qty\" validation=\"qty > 0 and qty < 100\") "
      u"column=(type=char(1) name=ok dbname=\"emp.ok\") update=\"emp\")\n"
      u"detail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty)\n"
      u"column(band=detail id=3 x=\"200\" y=\"0\" height=\"20\" width=\"60\" tabsequence=30 name=ok "
      u"checkbox.text=\"Ok\" checkbox.on=\"Y\" checkbox.off=\"N\")\n"
      u"compute(band=detail x=\"260\" y=\"0\" height=\"20\" width=\"100\" name=dbl expression=\"qty * 2\" "
      u"format=\"#,##0.00\")\n"
      u"htmlgen(objectName=\"emp\" browser=\"" +
      Wide(kChromiumAgent) + u"\" clientScriptable=\"yes\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
  tblSetItemString(r, 0, 3, u"N");
  tblSetItemString(r, 1, 3, u"N");
  r->report->ResetUpdate();
  ASSERT_EQ(Save(r, u"C:\\typed.html", 16), 2);
  const KvBrowserRun run = kvRunInBrowser({
      "@load " + Host("typed.html"),
      "window.__seen = []; emp.ItemError = function (row, column, value) { __seen.push('refused ' + row + ':' + "
      "column + '=' + value); }; emp.ComputeChanged = function (row, name, text) { __seen.push(row + ':' + name + "
      "'=' + text); }; 0",
      "@type [name=qty_0] 500",
      "@press [name=name_1]",
      "emp.GetItem(1, 2) + ' ' + __seen.join(' ')",
      "@type [name=qty_0] 42",
      "@press [name=name_1]",
      "emp.GetItem(1, 2) + ' ' + __seen.join(' ')",
      "@press [name=ok_1]",
      "emp.GetItem(2, 3)",
      "@press [name=ok_1]",
      "emp.GetItem(2, 3)",
      "[emp.RowCount(), emp.ModifiedCount(), emp.GetItem(2, 2)].join()",
  });
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
  // Every step answers, the input steps too.
  ASSERT_EQ(p.answers.size(), 12u) << run.output;
  EXPECT_EQ(p.answers[3], "3 refused 1:2=500") << run.output;
  EXPECT_EQ(p.answers[6], "42 refused 1:2=500 1:dbl=84.00") << run.output;
  EXPECT_EQ(p.answers[8], "Y") << run.output;
  EXPECT_EQ(p.answers[10], "N") << run.output;
  EXPECT_EQ(p.answers[11], "2,2,4") << run.output;
}

// A field shows its value in the edit form while it has the focus and in
// the display format after; a value the rule refuses opens the column's
// message, stays out of the row and keeps the focus in its field until a
// good one is typed; a numeric mask takes digits and no letters.
TEST_F(WebBrowser, FieldsFormatOnFocusAndBlurRefuseWithTheirMessageAndMaskTheirKeys) {
  ASSERT_TRUE(FieldsPage());
  const std::string amt = "document.querySelector('[name=amt_0]').value";
  const std::string state = "[emp.GetItem(1, 2), document.activeElement.name, " + amt + ", emp.ModifiedCount()].join('|')";
  const KvBrowserRun run = kvRunInBrowser({
      "@load " + Host("fields.html"), "window.__kvDialogs = true; " + amt,
      "@press [name=amt_0]", amt,                                     // 2, 3: the edit form
      "@press [name=name_1]", state,                                  // 4, 5: the display format, nothing changed
      "@type [name=amt_0] 5000", "@press [name=name_1]", state,       // 6 to 8: refused, the focus stays
      "@type [name=amt_0] 12.5", "@press [name=name_1]", state,       // 9 to 11: taken
      "@press [name=qty_0]", "@key x", "@key 4", "@key Q", "@key 5",  // 12 to 16: the mask
      "document.querySelector('[name=qty_0]').value", "@press [name=name_1]", "emp.GetItem(1, 3)",
  });
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
  ASSERT_EQ(p.answers.size(), 19u) << run.output;
  EXPECT_EQ(p.answers[2], "1234.5") << run.output;
  EXPECT_EQ(p.answers[4], "1234.5|name_1|1,234.50|0") << run.output;
  EXPECT_EQ(p.answers[7], "1234.5|amt_0|5000|0") << run.output;
  EXPECT_EQ(p.answers[10], "12.5|name_1|12.50|1") << run.output;
  EXPECT_EQ(p.answers[16], "745") << run.output;
  EXPECT_EQ(p.answers[18], "745") << run.output;
  // The one refusal showed the column's own message.
  EXPECT_EQ(::testing::PrintToString(p.dialogs), "{ \"Amounts stay below 1000\" }") << run.output;
}

// A computed field that the page recomputes follows the column it reads in
// every layout, with no script of the page's own: typed into one row, the
// field of that row shows the new value in its format and the next row's
// stays; a value the rule refuses leaves the field as it was. A page's
// ComputeChanged still hears the new text.
TEST_F(WebBrowser, AComputedFieldShowsItsNewValueAfterAnEditInEveryLayout) {
  const std::string shown = "[document.querySelector('[name=dbl_0]').value, "
                            "document.querySelector('[name=dbl_1]').value, emp.GetItem(1, 2)].join('|')";
  struct Case {
    const char* file;
    Layout layout;
  } cases[] = {{"cabs.html", Layout::kAbsolute}, {"ctable.html", Layout::kTable}, {"cgrid.html", Layout::kGrid}};
  std::vector<std::string> steps;
  for (const Case& c : cases) {
    const std::u16string browser =
        c.layout == Layout::kTable ? u"Mozilla/2.0 (compatible; MSIE 3.0; Windows 95)" : Wide(kChromiumAgent);
    RPInstance* r = Store(Def(
        u"rowpane(htmlrp=yes" + std::u16string(c.layout == Layout::kGrid ? u" processing=1" : u"") + u")\n"
        u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) "
        u"column=(type=long name=qty dbname=\"emp.qty\" validation=\"qty < 100\") update=\"emp\")\n"
        u"detail(height=20)\n"
        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
        u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty)\n"
        u"compute(band=detail x=\"200\" y=\"0\" height=\"20\" width=\"100\" name=dbl expression=\"qty * 2\" "
        u"format=\"#,##0.00\")\n"
        u"htmlgen(objectName=\"emp\" browser=\"" + browser + u"\" clientScriptable=\"yes\")\n"));
    ASSERT_NE(r, nullptr);
    Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
    r->report->ResetUpdate();
    ASSERT_EQ(Save(r, Wide(std::string("C:\\") + c.file), 16), 2);
    ASSERT_EQ(Read(c.file).find("emp.ComputeChanged"), std::string::npos) << c.file;
    steps.insert(steps.end(), {
        "@load " + Host(c.file),
        "@type [name=qty_0] 12", "@key Tab", shown,                          // 0 to 2
        "@type [name=qty_0] 500", "@key Tab", shown,                         // 3 to 5: refused
        "window.__seen = []; emp.ComputeChanged = function (row, name, text) { "
        "__seen.push(row + ':' + name + '=' + text); }; 0",                  // 6
        "@type [name=qty_0] 7", "@key Tab", shown + " + ' ' + __seen.join()"});  // 7 to 9
  }
  const KvBrowserRun run = kvRunInBrowser(steps);
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), std::size(cases)) << run.output;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].file);
    const KvBrowserPage& p = run.pages[i];
    EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
    ASSERT_EQ(p.answers.size(), 10u) << run.output;
    EXPECT_EQ(p.answers[2], "24.00|8.00|12") << run.output;
    EXPECT_EQ(p.answers[5], "24.00|8.00|12") << run.output;
    EXPECT_EQ(p.answers[9], "14.00|8.00|7 1:dbl=14.00") << run.output;
  }
}

// The refusal's second taking back of the focus waits for the move that
// left the field to end; a busy machine may run it only after the user has
// mended the value and gone on to another field. It leaves the focus where
// the user put it then, and the keys typed there stay there: no text goes
// to the mended field to be refused with a second message. The waits of
// the page are held here and run after the move, as on such a machine.
TEST_F(WebBrowser, ARefusedFieldsLateRefocusLeavesTheFocusOnceTheValueIsMended) {
  ASSERT_TRUE(FieldsPage());
  const KvBrowserRun run = kvRunInBrowser({
      "@load " + Host("fields.html"),
      "window.__kvDialogs = true; window.__held = []; "
      "window.setTimeout = function (f) { __held.push(f); return __held.length; }; 0",
      "@type [name=amt_0] 5000", "@press [name=name_1]", "document.activeElement.name",  // 1 to 3: refused
      "@type [name=amt_0] 12.5", "@press [name=qty_0]",                                 // 4, 5: mended, gone on
      "var held = __held.splice(0); held.forEach(function (f) { f(); }); "
      "[held.length > 0, document.activeElement.name].join()",                          // 6: the late waits
      "@key 4", "@press [name=name_1]", "[emp.GetItem(1, 2), emp.GetItem(1, 3)].join()",  // 7 to 9
  });
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
  ASSERT_EQ(p.answers.size(), 10u) << run.output;
  EXPECT_EQ(p.answers[3], "amt_0") << run.output;
  EXPECT_EQ(p.answers[6], "true,qty_0") << run.output;
  EXPECT_EQ(p.answers[9], "12.5,74") << run.output;
  EXPECT_EQ(::testing::PrintToString(p.dialogs), "{ \"Amounts stay below 1000\" }") << run.output;
}

// The controls that choose among values, used as a user uses them: a code
// table's display value typed into its field, an entry of a drop-down list
// taken with the keys and a radio button clicked each give the row the data
// value; the radio buttons of one cell are one group, apart from the next
// row's; a calendar field opens the calendar. A script's SetItem shows in
// the same controls, and a row the page does not hold is refused.
TEST_F(WebBrowser, ChoosingControlsGiveTheRowTheirDataValues) {
  RPInstance* r = Store(Def(
      u"rowpane(htmlrp=yes units=1)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) "
      u"column=(type=long name=qty dbname=\"emp.qty\" values=\"Low\t3/High\t4/\") "
      u"column=(type=long name=lvl dbname=\"emp.lvl\" values=\"One\t1/Two\t2/\") "
      u"column=(type=long name=pick dbname=\"emp.pick\" values=\"A\t5/B\t6/\") "
      u"column=(type=date name=born dbname=\"emp.born\") update=\"emp\")\n"
      u"detail(height=40)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"80\" tabsequence=10 name=name)\n"
      u"column(band=detail id=2 x=\"80\" y=\"0\" height=\"20\" width=\"80\" tabsequence=20 name=qty "
      u"edit.codetable=yes)\n"
      u"column(band=detail id=3 x=\"160\" y=\"0\" height=\"20\" width=\"80\" tabsequence=30 name=lvl "
      u"ddlb.limit=0)\n"
      u"column(band=detail id=4 x=\"240\" y=\"0\" height=\"40\" width=\"80\" tabsequence=40 name=pick "
      u"radiobuttons.columns=1)\n"
      u"column(band=detail id=5 x=\"320\" y=\"0\" height=\"20\" width=\"100\" tabsequence=50 name=born "
      u"editmask.mask=\"mm/dd/yyyy\" editmask.ddcalendar=yes)\n"
      u"htmlgen(objectName=\"emp\" browser=\"" +
      Wide(kChromiumAgent) + u"\" clientScriptable=\"yes\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 3}});
  const double one = 1, five = 5;
  for (std::int32_t row = 1; row <= 2; ++row) {
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 3, &one);
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 4, &five);
  }
  r->report->ResetUpdate();
  ASSERT_EQ(Save(r, u"C:\\choose.html", 16), 2);
  const std::string radios =
      "Array.prototype.map.call(document.querySelectorAll('input[type=radio]'), function (e) { "
      "return e.value + (e.checked ? '+' : '-'); }).join()";
  const KvBrowserRun run = kvRunInBrowser({
      "@load " + Host("choose.html"),
      "@type [name=qty_0] High", "@press [name=name_1]",
      "[emp.GetItem(1, 2), document.querySelector('[name=qty_0]').value].join()",  // 2
      "@press [name=lvl_0]", "@key ArrowDown", "@key Enter", "@press [name=name_1]",
      "[document.activeElement.name, emp.GetItem(1, 3)].join()",                  // 7
      radios, "@press #emp_0_4_1", radios, "[emp.GetItem(1, 4), emp.GetItem(2, 4)].join()",  // 8 to 11
      "@press [name=born_0]",
      "(function () { var f = document.getElementById('emp_calFrame'); return f ? f.style.display : 'none'; })()",
      // A script's SetItem shows in the controls as a user's choice does.
      "[emp.SetItem(2, 4, 6), emp.SetItem(2, 2, 4), emp.SetItem(2, 3, 2), emp.SetItem(9, 2, 3)].join()",
      "[" + radios + ", document.querySelector('[name=qty_1]').value, "
      "document.querySelector('[name=lvl_1]').value, emp.GetItem(2, 2), emp.ModifiedCount()].join('|')",
  });
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
  ASSERT_EQ(p.answers.size(), 16u) << run.output;
  EXPECT_EQ(p.answers[2], "4,High") << run.output;
  EXPECT_EQ(p.answers[7], "name_1,2") << run.output;
  EXPECT_EQ(p.answers[8], "5+,6-,5+,6-") << run.output;
  EXPECT_EQ(p.answers[10], "5-,6+,5+,6-") << run.output;
  EXPECT_EQ(p.answers[11], "6,5") << run.output;
  EXPECT_EQ(p.answers[13], "block") << run.output;
  EXPECT_EQ(p.answers[14], "1,1,1,-1") << run.output;
  EXPECT_EQ(p.answers[15], "5-,6+,5-,6+|High|2|4|2") << run.output;
}

// A report that shows the focus rectangle at its current row gets it on
// its page, hidden until a row takes the focus; it then stands round the
// band of the row clicked into, and follows the next.
TEST_F(WebBrowser, TheRowFocusRectangleFollowsTheClickedRow) {
  RPInstance* r = Store(Def(
      u"rowpane(htmlrp=yes units=1)\n"
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) "
      u"column=(type=long name=qty dbname=\"emp.qty\") update=\"emp\")\n"
      u"detail(height=30)\n"
      u"column(band=detail id=1 x=\"10\" y=\"5\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
      u"column(band=detail id=2 x=\"120\" y=\"5\" height=\"20\" width=\"100\" tabsequence=20 name=qty)\n"
      u"htmlgen(objectName=\"emp\" browser=\"" +
      Wide(kChromiumAgent) + u"\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}, {u"Cy", 5}});
  ASSERT_EQ(r->report->SetRowFocusIndicator(0, 1, nullptr), 1);
  ASSERT_EQ(Save(r, u"C:\\focus.html", 16), 3);
  const std::string page = Read("focus.html");
  for (const char* side : {"left", "top", "right", "bottom"})
    EXPECT_NE(page.find(std::string("<DIV ID=\"emp_rowfocusindicator_") + side + "\""), std::string::npos) << page;
  // Where the rectangle stands against the band of a row, and its band.
  const std::string where =
      "(function () { var t = document.getElementById('emp_rowfocusindicator_top'), "
      "b = document.getElementById('emp_rowfocusindicator_bottom'); "
      "if (t.style.visibility != 'visible') return 'hidden'; "
      "for (var i = 0; i < 3; i++) { var d = document.getElementById('emp_detail_' + i); "
      "if (t.offsetTop == d.offsetTop && b.offsetTop == d.offsetTop + d.offsetHeight && "
      "t.offsetWidth == d.offsetWidth) return 'row ' + i; } return 'elsewhere ' + t.style.top; })()";
  const KvBrowserRun run = kvRunInBrowser(
      {"@load " + Host("focus.html"), where, "@press [name=qty_2]", where, "@press [name=name_1]", where});
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
  ASSERT_EQ(p.answers.size(), 5u) << run.output;
  EXPECT_EQ(p.answers[0], "hidden") << run.output;
  EXPECT_EQ(p.answers[2], "row 2") << run.output;
  EXPECT_EQ(p.answers[4], "row 1") << run.output;
}

// Stored markup keeps its tags and text and loses what would run.
TEST(WebEscapers, StoredMarkupKeepsItsTagsAndLosesWhatWouldRun) {
  struct Case {
    const char16_t *in, *out;
  } cases[] = {
      {u"<div lang=\"en\"><p style=\"margin:0pt\">a &amp; <b>b</b></p></div>",
       u"<div lang=\"en\"><p style=\"margin:0pt\">a &amp; <b>b</b></p></div>"},
      {u"x<script type=text/javascript>a('</b>')</script >y<STYLE>p{}</style>z", u"xyz"},
      {u"<iframe src=a></iframe><object data=b><param></object>k", u"k"},
      {u"<img src=a.gif onerror=alert(1) ONLOAD='x'/><b/onclick=\"y\">t</b>", u"<img src=\"a.gif\" /><b>t</b>"},
      {u"<a href=\" JaVa&#x73;cript&colon;x\">l</a><a href=\"java\tscript:x\">m</a><a href=\"j.html\">n</a>",
       u"<a>l</a><a>m</a><a href=\"j.html\">n</a>"},
      {u"<!-- <script>x</script> -->1 < 2 <p title='a\"b'>", u"1 &lt; 2 <p title=\"a&quot;b\">"},
      {u"<script>never closed", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Narrow(HTMLSafeMarkup(c.in)), Narrow(c.out)) << Narrow(c.in);
}


// In the absolute layout every object stands where the report puts it, and
// the band rows stack without gaps; in the table, grid and enhanced-grid
// layouts the cells of a band do not overlap, each holds its object's text,
// and in the grids each cell is as wide as its object (the report is in
// pixels, which the layout takes at the screen's resolution, not at the
// thousandths of an inch the page writer works in).
TEST_F(WebBrowser, TheOrdersReportKeepsItsGeometryInEveryLayout) {
  std::ifstream in(KV_WEB_SOURCE "/../../examples/orders/orders.krs");
  std::stringstream text;
  text << in.rdbuf();
  std::u16string definition = Wide(text.str());
  ASSERT_NE(definition.find(u"processing=1"), std::u16string::npos);
  // The same report in thousandths of an inch: each pixel position p
  // becomes p * 1000 / 96, rounded.
  const std::regex place(R"((^|[ (])(x|y|width|height|header\.height|trailer\.height)=("?)(\d+))");
  std::string inches, rest = text.str();
  for (std::smatch m; std::regex_search(rest, m, place); rest = m.suffix()) {
    const long thousandths = std::lround(std::stol(m[4]) * 1000.0 / 96);
    inches += m.prefix().str() + m[1].str() + m[2].str() + "=" + m[3].str() + std::to_string(thousandths);
  }
  inches += rest;
  ASSERT_NE(inches.find("units=1 "), std::string::npos);
  inches.replace(inches.find("units=1 "), 8, "units=2 ");
  struct Case {
    const char* file;
    Layout layout;
    bool enhanced;
    bool inches;
  } cases[] = {{"abs.html", Layout::kAbsolute, false, false},
               {"inch.html", Layout::kAbsolute, false, true},
               {"table.html", Layout::kTable, false, false},
               {"grid.html", Layout::kGrid, false, false},
               {"egrid.html", Layout::kGrid, true, false}};
  std::vector<std::string> steps;
  for (const Case& c : cases) {
    std::u16string d = c.inches ? Wide(inches) : definition;
    if (c.layout != Layout::kGrid) d.replace(d.find(u"processing=1"), 12, u"processing=0");
    const std::u16string browser =
        c.layout == Layout::kTable ? u"Mozilla/2.0 (compatible; MSIE 3.0; Windows 95)" : Wide(kChromiumAgent);
    RPInstance* r = Store(d + u"htmlgen(objectName=\"orders\" browser=\"" + browser + u"\")\n");
    ASSERT_NE(r, nullptr);
    const char16_t* names[] = {u"Ann Lee", u"Bo Kim", u"Bo Kim"};
    const char16_t* items[] = {u"Lamp", u"Desk", u"Chair"};
    for (int i = 0; i < 3; ++i) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      ASSERT_GT(row, 0);
      const double id = 100 + i, cust = i ? 2 : 1, qty = i + 1, price = 10.5 * (i + 1);
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 1, &id);
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 2, &cust);
      tblSetItemString(r, row - 1, 3, names[i]);
      tblSetItemString(r, row - 1, 6, items[i]);
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 7, &qty);
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 8, &price);
    }
    r->report->GroupCalc();
    tblRecalcTableAggregates(r);
    if (c.enhanced) {
      // The grid columns as the report's grid makes them.
      RPSpreadSheet grid(r->report);
      grid.BuildColumnList(nullptr);
      ASSERT_NE(rpObjectList(r), nullptr);
      const std::string page = EnhancedGridPage(r);
      ASSERT_EQ(page.rfind("enhanced\n", 0), 0u) << page;
      std::ofstream(Host(c.file)) << "<HTML>\n<BODY>\n" << page.substr(page.find('\n') + 1) << "\n</BODY>\n</HTML>\n";
    } else {
      ASSERT_EQ(Save(r, Wide(std::string("C:\\") + c.file), 16), 3);
    }
    steps.push_back("@load " + Host(c.file));
    if (c.layout == Layout::kAbsolute) {
      // The band rows (the container's children) and the objects in them,
      // each as text, left, top, width and height; the objects relative to
      // their row.
      steps.push_back(
          "(function () { var page = document.querySelector('div'), p = page.getBoundingClientRect(), out = [];"
          " Array.from(page.children).forEach(function (band) { var b = band.getBoundingClientRect();"
          " out.push(['band', Math.round(b.top - p.top), Math.round(b.height)].join(' '));"
          " Array.from(band.children).forEach(function (o) { var r = o.getBoundingClientRect();"
          " out.push([o.textContent.trim(), Math.round(r.left - b.left), Math.round(r.top - b.top),"
          " Math.round(r.width), Math.round(r.height)].join(' ')); }); }); return out.join('|'); })()");
    } else {
      // Per band (a row of the outer table): its object cells, those that
      // hold no table of their own; the pairs of them that overlap, those
      // whose text does not fit, the texts, and the widths of the first
      // band's cells.
      steps.push_back(
          "(function () { var overlaps = 0, overflows = 0, texts = [], widths = [];"
          " var outer = Array.from(document.querySelectorAll('table')).filter(function (t) {"
          " return !t.parentElement.closest('table'); });"
          " outer.forEach(function (table) { Array.from(table.rows).forEach(function (tr) {"
          " var leaves = Array.from(tr.querySelectorAll('td,th')).filter(function (c) {"
          " return !c.querySelector('table'); });"
          " var cells = leaves.map(function (c) { return c.getBoundingClientRect(); });"
          " for (var i = 0; i < cells.length; i++) for (var j = i + 1; j < cells.length; j++)"
          " if (cells[i].left < cells[j].right - 0.5 && cells[j].left < cells[i].right - 0.5 &&"
          " cells[i].top < cells[j].bottom - 0.5 && cells[j].top < cells[i].bottom - 0.5) overlaps++;"
          " leaves.forEach(function (c) { if (c.scrollWidth > c.clientWidth + 1) overflows++;"
          " var t = c.textContent.trim(); if (t && t != '\\u00a0') { texts.push(t);"
          " if (texts.length <= 4) widths.push(Math.round(c.getBoundingClientRect().width)); } }); }); });"
          " return overlaps + ' ' + overflows + ' ' + texts.join(',') + ' ' + widths.join(','); })()");
    }
  }
  const KvBrowserRun run = kvRunInBrowser(steps);
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), std::size(cases)) << run.output;
  for (const KvBrowserPage& p : run.pages) {
    EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << p.file;
    EXPECT_EQ(::testing::PrintToString(p.console), "{}") << p.file;
    ASSERT_EQ(p.answers.size(), 1u) << run.output;
  }
  // Pixels as the report gives them (its inches times 96): the header, a
  // detail row and its customer's trailer, two rows and the trailer. A
  // computed field's height follows its text (one pixel less here).
  struct Box {
    std::string text;
    int x, y, width, height;
  };
  const std::vector<Box> expected = {
      {"band", 0, 0, 0, 24},      {"Order", 9, 4, 80, 16},     {"Customer", 98, 4, 230, 16},
      {"Item", 337, 4, 200, 16},  {"Amount", 546, 4, 160, 16}, {"band", 24, 0, 0, 20},
      {"100", 9, 2, 80, 16},      {"Ann Lee", 98, 2, 230, 16}, {"Lamp", 337, 2, 200, 16},
      {"10.50", 546, 2, 160, 16}, {"band", 44, 0, 0, 24},      {"10.50", 546, 4, 160, 16},
      {"band", 68, 0, 0, 20},     {"101", 9, 2, 80, 16},       {"Bo Kim", 98, 2, 230, 16},
      {"Desk", 337, 2, 200, 16},  {"42.00", 546, 2, 160, 16},  {"band", 88, 0, 0, 20},
      {"102", 9, 2, 80, 16},      {"Bo Kim", 98, 2, 230, 16},  {"Chair", 337, 2, 200, 16},
      {"94.50", 546, 2, 160, 16}, {"band", 108, 0, 0, 24},     {"136.50", 546, 4, 160, 16}};
  for (std::size_t page = 0; page < std::size(cases); ++page) {
    if (cases[page].layout != Layout::kAbsolute) continue;
    std::vector<std::string> got;
    std::istringstream parts(run.pages[page].answers[0]);
    for (std::string part; std::getline(parts, part, '|');) got.push_back(part);
    ASSERT_EQ(got.size(), expected.size()) << run.pages[page].answers[0];
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Box& e = expected[i];
      std::istringstream fields(got[i]);
      std::string text;
      int x = 0, y = 0, width = 0, height = 0;
      if (e.text == "band") {
        fields >> text >> y >> height;
        // Each row starts where the one before ends.
        EXPECT_LE(std::abs(y - e.x), 1) << cases[page].file << ": " << got[i];
        EXPECT_LE(std::abs(height - e.height), 1) << cases[page].file << ": " << got[i];
        continue;
      }
      const std::size_t words = std::count(e.text.begin(), e.text.end(), ' ') + 1;
      for (std::size_t w = 0; w < words; ++w) {
        std::string word;
        fields >> word;
        text += (w ? " " : "") + word;
      }
      fields >> x >> y >> width >> height;
      EXPECT_EQ(text, e.text) << cases[page].file << ": " << got[i];
      EXPECT_LE(std::abs(x - e.x), 1) << cases[page].file << ": " << got[i];
      EXPECT_LE(std::abs(y - e.y), 1) << cases[page].file << ": " << got[i];
      EXPECT_LE(std::abs(width - e.width), 1) << cases[page].file << ": " << got[i];
      EXPECT_LE(std::abs(height - e.height), 1) << cases[page].file << ": " << got[i];
    }
  }
  // The table and the grids: no overlap, nothing cut, every text there.
  const std::string texts =
      "Order,Customer,Item,Amount,100,Ann Lee,Lamp,10.50,10.50,101,Bo Kim,Desk,42.00,102,Bo Kim,Chair,94.50,136.50";
  for (std::size_t i = 0; i < run.pages.size(); ++i) {
    if (cases[i].layout == Layout::kAbsolute) continue;
    const std::string& answer = run.pages[i].answers[0];
    std::istringstream fields(answer);
    std::string overlaps, overflows, shown, widths;
    fields >> overlaps >> overflows;
    fields.ignore(1);
    std::getline(fields, shown);
    widths = shown.substr(shown.rfind(' ') + 1);
    shown = shown.substr(0, shown.rfind(' '));
    EXPECT_EQ(overlaps + " " + overflows, "0 0") << cases[i].file << ": " << answer;
    EXPECT_EQ(shown, texts) << cases[i].file;
    // The grid gives its cells the widths of the layout's columns (the
    // table and the enhanced grid leave them to the browser). The header
    // texts are 80, 230, 200 and 160 pixels wide; a cell is at least that
    // wide at eleven pixels to the eighth of an inch, less the one eighth
    // the layout may round off.
    if (cases[i].layout != Layout::kGrid || cases[i].enhanced) continue;
    const int least[] = {80 * 88 / 96 - 11, 230 * 88 / 96 - 11, 200 * 88 / 96 - 11, 160 * 88 / 96 - 11};
    std::istringstream each(widths);
    int n = 0;
    for (std::string w; std::getline(each, w, ','); ++n) {
      ASSERT_LT(n, 4) << widths;
      EXPECT_GE(std::stoi(w), least[n]) << cases[i].file << ": " << widths;
    }
    EXPECT_EQ(n, 4) << cases[i].file << ": " << widths;
  }
}

// Every page of the matrix loads with no exception and no console error,
// makes its client object, nests its elements, and raises nothing when
// every link and control is clicked.
TEST_F(WebBrowser, PagesLoadCleanlyInEveryLayoutBrowserAndSetting) {
  std::vector<std::string> steps, pages;
  int n = 0;
  for (const Layout layout : {Layout::kAbsolute, Layout::kTable, Layout::kGrid, Layout::kTableSave})
    for (const std::string* agent : {&kIEAgent, &kChromiumAgent})
      for (const bool form : {true, false})
        for (const bool events : {true, false}) {
          const std::string page = Page("m" + std::to_string(n++) + ".html", layout, *agent, form, events);
          pages.push_back(page);
          steps.push_back("@load " + Host(page));
          steps.push_back("typeof emp");
          steps.push_back("@click");
        }
  // The enhanced grid, which takes the grid columns of the report's grid.
  for (const std::string* agent : {&kIEAgent, &kChromiumAgent})
    for (const bool form : {true, false}) {
      pages.push_back(EnhancedGrid("e" + std::to_string(n++) + ".html", *agent, form, true));
      steps.push_back("@load " + Host(pages.back()));
      steps.push_back("document.querySelectorAll('td').length > 2");
      steps.push_back("@click");
    }
  const KvBrowserRun run = kvRunInBrowser(steps);
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), pages.size()) << run.output;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const KvBrowserPage& p = run.pages[i];
    SCOPED_TRACE(pages[i]);
    EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}");
    EXPECT_EQ(::testing::PrintToString(p.console), "{}");
    // Clicks on every link and control raise nothing either.
    ASSERT_EQ(p.answers.size(), 2u);
    // The enhanced grid is the grid's body alone, without the page's script.
    EXPECT_EQ(p.answers[0], pages[i][0] == 'e' ? "true" : "object");
    EXPECT_EQ(Nesting(pages[i]), "");
  }
}

// The four library files, loaded together into a blank page, define every
// function of their groups, and nothing of the library outside them.
TEST_F(WebBrowser, TheFourLibraryFilesDefineTheirGroupsFunctionsInABlankPage) {
  const std::vector<std::vector<const char*>> groups = {
      {"HTRP_RowpaneClass", "HTRP_RowClass", "HTRP_RowInfoClass", "HTRP_Col0Class", "HTRP_ColumnClass",
       "HTRP_exprContextClass", "HTRP_ColumnGob", "HTRP_ComputeGob", "HTRP_DependColumn", "HTRP_DependCompute",
       "HTRP_performAction", "HTRP_GetFullContext", "HTRP_buttonPress", "HTRP_share", "HTRP_GetItem",
       "HTRP_itemClicked", "RP_Trim", "RP_Round", "RP_IsNumber", "RP_ShowCodeTableDisplayValue", "RP_Between",
       "RP_BetweenByFunc", "RP_In", "RP_InByFunc"},
      {"RP_DateClass", "RP_TimeClass", "RP_DatetimeClass", "RP_DatetimeClass2", "RP_DateParse", "RP_DatetimeParse",
       "RP_TimeParse", "RP_IsDate", "RP_IsDatetime", "RP_IsTime", "RP_Now", "RP_Today", "RP_NewCalendar",
       "RP_FormatDate", "RP_DaysAfter", "RP_SecondsAfter", "RP_DatetimeToDate", "RP_DatetimeToTime",
       "RP_RelativeDate", "RP_RelativeTime", "RP_DatetimeCompare", "RP_DateCompare", "RP_TimeCompare",
       "RP_DayNumber", "RP_DayName"},
      {"RP_ParseFloatString", "RP_ParseIntString", "RP_FloatParse", "RP_IntParse", "RP_FormatNumber",
       "RP_NumberClass", "RP_Fact", "RP_Sign", "RP_Truncate"},
      {"RP_StringParse", "RP_IsString", "RP_FormatString", "RP_StringClass", "RP_LeftTrim", "RP_RightTrim",
       "RP_ConvertLike", "RP_Fill", "RP_Mid", "RP_Replace", "RP_Right", "RP_Space", "RP_WordCap"},
  };
  const char* files[] = {"common.js", "date.js", "number.js", "string.js"};
  std::string names, tags;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::int32_t options[7] = {0, 0, 0, 0, 1, 1, 1};
    options[g] = 1;
    ASSERT_EQ(rpGenJSFile(Wide(std::string("C:\\") + files[g]).c_str(), options), 0) << files[g];
    tags += std::string("<SCRIPT SRC=\"") + files[g] + "\"></SCRIPT>\n";
    for (const char* name : groups[g]) {
      names += std::string(names.empty() ? "'" : ",'") + name + "'";
      // An expression function's section belongs to the group of its file.
      if (rpClientLibraryGroup(Wide(name).c_str()) >= 0) {
        EXPECT_EQ(rpClientLibraryGroup(Wide(name).c_str()), static_cast<std::int32_t>(g)) << name; }
    }
  }
  std::ofstream(Host("blank.html")) << "<HTML><HEAD>\n" << tags << "</HEAD><BODY></BODY></HTML>\n";
  const KvBrowserRun run = kvRunInBrowser(
      {"@load " + Host("blank.html"),
       "[" + names + "].filter(function (n) { return typeof window[n] != 'function'; }).join()",
       "[RP_ITEMSTATUS_NOCHANGE, RP_ITEMSTATUS_MODIFIED, RP_ITEMSTATUS_NEW, RP_ITEMSTATUS_NEW_MODIFIED,"
       " RP_PAGING_POSTBACK, RP_PAGING_CALLBACK, RP_PAGING_XMLCLIENTSIDE].join()",
       "typeof RP_LogTen"});
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}");
  EXPECT_EQ(::testing::PrintToString(p.console), "{}");
  EXPECT_EQ(::testing::PrintToString(p.network), "{}");
  EXPECT_EQ(::testing::PrintToString(p.answers), "{ \"\", \"0,1,2,3,0,1,2\", \"undefined\" }");
}

// The rows' state as the page's script holds it in the browser, for pages
// of every layout, browser, input form, scripting, sharing, query mode and
// library file setting, written under a numeric locale with a decimal
// comma: the client object, its counts and every row value are the
// server's, texts that would end the script or a string included, and the
// context the page posts is the server's own, signed.
class WebRowState : public WebBrowser {
 protected:
  struct Setting {
    Layout layout;
    const std::string* agent;
    bool form, scriptable, share = false, query = false, files = false;
  };
  static constexpr const char16_t* kAwkward = u"Ann \"q\" 'a' \\ </script> \u2028 line\nfeed ~";
  std::u16string Definition(const Setting& s) {
    const std::u16string tab = s.form ? u" tabsequence=10" : u"";
    const std::u16string browser =
        s.layout == Layout::kTable ? u"Mozilla/2.0 (compatible; MSIE 3.0; Windows 95)" : Wide(*s.agent);
    std::u16string columns;
    const char16_t* names[] = {u"name", u"qty", u"amount", u"born", u"note"};
    for (int c = 0; c < 5; ++c)
      columns += u"column(band=detail id=" + Wide(std::to_string(c + 1)) + u" x=\"" + Wide(std::to_string(c * 120)) +
                 u"\" y=\"2\" height=\"20\" width=\"110\"" + tab + u" name=" + names[c] + u")\n";
    return u"rowpane(htmlrp=yes units=1" + std::u16string(s.layout == Layout::kGrid ? u" processing=1" : u"") + u")\n"
           u"table(column=(type=char(60) name=name dbname=\"emp.name\" key=yes) column=(type=long name=qty dbname=\"emp.qty\")"
           u" column=(type=number name=amount dbname=\"emp.amount\") column=(type=date name=born dbname=\"emp.born\")"
           u" column=(type=char(60) name=note dbname=\"emp.note\") update=\"emp\""
           u" retrieve=\"select name, qty, amount, born, note from emp\")\n"
           u"header(height=24) detail(height=24)\n" +
           columns + u"htmlgen(objectName=\"emp\" selfLink=\"save.html\" clientEvents=\"yes\" clientScriptable=\"" +
           (s.scriptable ? u"yes" : u"no") + u"\" browser=\"" + browser + u"\"" +
           (s.files ? u" commonJSFile=\"common.js\" dateJSFile=\"date.js\" numberJSFile=\"number.js\""
                      u" stringJSFile=\"string.js\""
                    : u"") +
           u")\n";
  }
  // The report with its rows as retrieved, one deleted and one edited.
  RPInstance* Report(const Setting& s) {
    RPInstance* r = Store(Def(Definition(s)));
    if (!r) return nullptr;
    struct Row {
      const char16_t* name;
      std::int32_t qty;
      const double* amount;
      const SHTime* born;
      const char16_t* note;
    };
    static const double big = 1234.5, small = -0.125;
    static const SHTime old{0, -50, 0, 15, 0, 0, 0}, recent{0, 121, 2, 5, 0, 0, 0};
    const Row rows[] = {{kAwkward, 3, &big, &old, nullptr},
                        {u"Bo", 4, &small, &recent, u"x\\y"},
                        {u"Cy", 5, nullptr, nullptr, u"</script><script>window.__pw=1</script>"},
                        {u"Di", 6, &big, &recent, u"gone"}};
    for (const Row& row : rows) {
      const std::int32_t n = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      tblSetItemString(r, n - 1, 1, row.name);
      const double qty = row.qty;
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, n, 2, &qty);
      if (row.amount) tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, n, 3, row.amount);
      if (row.born) tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATE, n, 4, row.born);
      if (row.note) tblSetItemString(r, n - 1, 5, row.note);
    }
    r->report->ResetUpdate();
    EXPECT_EQ(r->report->DeleteRow(4, 0), 1);
    const double tenth = 0.1;
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 2, 3, &tenth);
    RPHtmlGenRuntime* run = rpHtmlGenRecord(r)->runtime;
    if (s.share) run->shareDataRendering = run->shareDataRenderingAsSlave = 1;
    if (s.query) {
      run->queryModeRendering = 1;
      EXPECT_EQ(r->report->SetQueryMode(0), 1);
      tblSetItemString(r, 1, 1, u"'A%' \"</script>\u2028\"");
    }
    return r;
  }
  // A value as the browser step below writes it.
  static std::string Encoded(RPDataTable* t, std::int32_t column, const void* value) {
    if (!value) return "null";
    char text[64];
    switch (t->columns[column].type) {
      case RP_TYPE_CHAR: {
        std::string out = "S";
        for (const char16_t* p = static_cast<const char16_t*>(value); *p; ++p) {
          std::snprintf(text, sizeof text, "%s%x", p == value ? "" : ".", static_cast<unsigned>(*p));
          out += text;
        }
        return out;
      }
      case RP_TYPE_DATE: {
        const auto* d = static_cast<const SHTime*>(value);
        return "D" + std::to_string(d->year) + "," + std::to_string(d->month) + "," + std::to_string(d->day);
      }
      case RP_TYPE_LONG: return "N" + std::to_string(*static_cast<const std::int32_t*>(value));
      default: {
        // The shortest text that reads back as the number, as the browser
        // writes numbers of this size.
        const auto made = std::to_chars(text, text + sizeof text, *static_cast<const double*>(value));
        return "N" + std::string(text, made.ptr);
      }
    }
  }
  // The row objects the server means the page to make: each row's values,
  // or in query mode the criteria texts of the row below.
  static std::string ServerRows(RPInstance* r, bool query) {
    RPDataTable* t = r->dataTable;
    RPDataBuffer* rows = t->primaryBuffer;
    std::string out;
    for (std::int32_t i = 0; i < rows->rowCount; ++i) {
      out += "#";
      for (std::int32_t c = 1; c < t->columnCount; ++c) {
        if (c > 1) out += "|";
        if (!query) {
          out += Encoded(t, c, RPItemRead(rows, i, c, false).value);
          continue;
        }
        const void* below = i + 1 < rows->rowCount ? RPItemRead(rows, i + 1, c, false).value : nullptr;
        out += below && t->columns[c].type == RP_TYPE_CHAR ? Encoded(t, c, below) : "null";
      }
    }
    return out;
  }
};

constexpr const char* kRowStateStep =
    "(function () {\n"
    "  var enc = function (v) {\n"
    "    if (v === null || v === undefined) return 'null';\n"
    "    if (typeof v == 'string') return 'S' + Array.prototype.map.call(v, function (c) {\n"
    "      return c.charCodeAt(0).toString(16); }).join('.');\n"
    "    if (typeof v == 'number') return 'N' + v;\n"
    "    if (v instanceof RP_DateClass) return 'D' + [v.year, v.month, v.day].join();\n"
    "    return '?' + typeof v;\n"
    "  };\n"
    "  var rows = '';\n"
    "  for (var r = 0; r < emp.rows.length; r++) {\n"
    "    var values = [];\n"
    "    for (var c = 1; c < emp.rows[r].length; c++) values.push(enc(emp.rows[r][c]));\n"
    "    rows += '#' + values.join('|');\n"
    "  }\n"
    "  return [emp instanceof HTRP_RowpaneClass, emp.rowCount, emp.deletedCount, emp.modifiedCount].join() + rows;\n"
    "})()";

TEST_F(WebRowState, TheBrowsersRowsCountsAndContextAreTheServers) {
  std::vector<Setting> settings;
  for (const Layout layout : {Layout::kAbsolute, Layout::kTable, Layout::kGrid, Layout::kTableSave})
    for (const std::string* agent : {&kIEAgent, &kChromiumAgent})
      for (const bool form : {true, false})
        for (const bool scriptable : {true, false}) settings.push_back({layout, agent, form, scriptable});
  for (const Layout layout : {Layout::kAbsolute, Layout::kGrid})
    for (const std::string* agent : {&kIEAgent, &kChromiumAgent}) {
      settings.push_back({layout, agent, true, true, true});
      settings.push_back({layout, agent, true, true, false, true});
      settings.push_back({layout, agent, true, true, false, false, true});
    }
  // The library as its four files beside the pages.
  const std::int32_t groups[4][7] = {
      {1, 0, 0, 0, 1, 1, 1}, {0, 1, 0, 0, 1, 1, 1}, {0, 0, 1, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1}};
  const char16_t* files[4] = {u"C:\\common.js", u"C:\\date.js", u"C:\\number.js", u"C:\\string.js"};
  for (int g = 0; g < 4; ++g) ASSERT_EQ(rpGenJSFile(files[g], groups[g]), 0);

  kvshared::locale::testing::CommaLocaleScope comma;
  std::string why;
  if (!comma.Enter(&why)) {
    comma.Leave();
    GTEST_SKIP() << why;
  }
  struct Made {
    std::string file, expected;
    bool rowObjects, counts;
  };
  std::vector<Made> pages;
  std::vector<std::string> steps;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const Setting& s = settings[i];
    RPInstance* r = Report(s);
    ASSERT_NE(r, nullptr);
    const std::string file = "s" + std::to_string(i) + ".html";
    const std::int32_t shown = r->dataTable->primaryBuffer->rowCount;
    ASSERT_EQ(Save(r, Wide("C:\\" + file), s.layout == Layout::kTableSave ? 14 : 16), shown) << file;
    // A table save has no input form; a sharer outside query mode takes its
    // master's rows and writes none of its own.
    const bool rowObjects = s.form && s.layout != Layout::kTableSave && !s.share;
    // Without scripting the client object keeps the counts it starts with.
    std::string expected = "true," + (s.scriptable ? std::to_string(shown) + ",1," +
                                                         std::to_string(r->report->ModifiedCount())
                                                   : std::string("0,0,0"));
    if (rowObjects) expected += ServerRows(r, s.query);
    pages.push_back({file, expected, rowObjects, s.scriptable});
    steps.insert(steps.end(), {"@load " + Host(file), kRowStateStep,
                               "emp.performAction('Update'), document.emp_submitForm.emp_context.value",
                               "typeof window.__pw"});
  }
  comma.Leave();

  const KvBrowserRun run = kvRunInBrowser(steps);
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), pages.size()) << run.output;
  kvstg_context* storage = kvstg_begin(0);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const KvBrowserPage& p = run.pages[i];
    SCOPED_TRACE(pages[i].file);
    EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}");
    EXPECT_EQ(::testing::PrintToString(p.console), "{}");
    ASSERT_EQ(p.answers.size(), 3u);
    EXPECT_EQ(p.answers[0], pages[i].expected);
    // The posted context is the one the server signed, with the browser's
    // empty change group, and it parses.
    const std::u16string posted = kvp::text::from_utf8(p.answers[1]);
    std::u16string written;
    std::u16string_view appended;
    ASSERT_TRUE(rpWebContextVerify(posted, &written, &appended)) << p.answers[1];
    EXPECT_EQ(std::u16string(appended), u"()");
    RPHTMLRPContext parsed(storage);
    EXPECT_TRUE(parsed.Parse(std::u16string(written).c_str())) << p.answers[1];
    EXPECT_EQ(p.answers[2], "undefined");
  }
  kvstg_end(storage);
}

TEST_F(WebPage, DropDownFramesShowTheirChildrenForTheParentsPage) {
  const DropDownEditors editors(load_children);
  const std::u16string layout = DropDownPage(
      u" column=(type=char(4) name=kid dbname=\"emp.kid\") column=(type=char(4) name=pal dbname=\"emp.pal\")"
      u" column=(type=char(4) name=odd dbname=\"emp.odd\")",
      u"column(band=detail id=3 x=\"200\" y=\"0\" height=\"20\" width=\"400\" tabsequence=20 name=kid "
      u"ddrp.name=\"kids\" ddrp.displaycolumn=\"name\" ddrp.datacolumn=\"code\")\n"
      u"column(band=detail id=4 x=\"600\" y=\"0\" height=\"20\" width=\"100\" tabsequence=30 name=pal "
      u"ddrp.name=\"named\" ddrp.displaycolumn=\"name\" ddrp.datacolumn=\"code\")\n"
      u"column(band=detail id=5 x=\"700\" y=\"0\" height=\"20\" width=\"100\" tabsequence=40 name=odd "
      u"ddrp.name=\"bare\" ddrp.displaycolumn=\"name\" ddrp.datacolumn=\"code\")\n");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(Def(layout).c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  made_.push_back(r);
  ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 800, 100, Parent(), 1, nullptr, r), nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
  r->hostCallback[0] = [](void*, const char16_t*, char16_t*, std::int32_t) -> std::int32_t { return 0; };
  ASSERT_EQ(Save(r, u"C:\\dd.html", 16), 2);
  const std::string page = Read("dd.html");
  const auto segment = [&](const char* from, const char* to) {
    const std::size_t a = page.find(from), b = page.find(to);
    return a < b && b != std::string::npos ? page.substr(a, b - a) : std::string();
  };
  // The child's page as the parent's browser gets it, in a box as high as
  // that page and a margin, well inside the list's height of twice the cell.
  const std::string kid = segment("id=\"emp_kid_frame\"", "id=\"emp_pal_frame\"");
  EXPECT_NE(kid.find("id=\"emp_kid_ddrp\" selected=\"0\" style=\"position:absolute;display:none;width:400px;"
                     "height:360px;"),
            std::string::npos)
      << kid;
  EXPECT_NE(kid.find("<STYLE ID=\"emp_kid_stylesheet\""), std::string::npos) << kid;
  EXPECT_NE(kid.find("<DIV STYLE=\"position:relative; height:40px; width:120px;"), std::string::npos) << kid;
  // A child whose settings name its page keeps the name.
  const std::string pal = segment("id=\"emp_pal_frame\"", "</BODY>");
  EXPECT_NE(pal.find("<STYLE ID=\"kidpage_stylesheet\""), std::string::npos) << pal;
  EXPECT_EQ(pal.find("emp_pal_stylesheet"), std::string::npos) << pal;
  // A child without a page of its own shows its rows as a table, no frame.
  EXPECT_EQ(page.find("emp_odd_frame"), std::string::npos) << page;
  EXPECT_NE(page.find("<TR><TH>code</TH><TH>name</TH></TR><TR><TD>c</TD><TD>Cherry</TD></TR>"), std::string::npos)
      << page;
  EXPECT_EQ(Outline("dd.html").find("error"), std::string::npos) << Outline("dd.html");
  // A click on a cell opens its column's box, found by the column's name,
  // and closes the one open before.
  EXPECT_EQ(RunPage("dd.html",
                    "var boxes = {};\n"
                    "document.getElementById = function (id) { return boxes[id] = boxes[id] || { style: {} }; };\n"
                    "function shown() { return Object.keys(boxes).filter(function (k) { return /_ddrp$/.test(k); })"
                    ".map(function (k) { return k + '=' + boxes[k].style.display; }).join(' '); }\n"
                    "emp.setDDRPVisible(0, 3, true); var seen = [shown()];\n"
                    "emp.setDDRPVisible(1, 4, true); seen.push(shown());\n"
                    "emp.setDDRPVisible(1, 4, false); seen.push(shown());\n"
                    "console.log(seen.join(' | '));"),
            "emp_kid_ddrp=block | emp_kid_ddrp=none emp_pal_ddrp=block | emp_kid_ddrp=none emp_pal_ddrp=none\n");
  // The frames leave the page's generation number alone: the page posted
  // back as it is changes nothing (an older page would have its inserted
  // rows inserted again).
  const std::size_t at = page.find("emp.context = \"");
  ASSERT_NE(at, std::string::npos) << page;
  const std::size_t from = at + std::strlen("emp.context = \""), to = page.find("\";", from);
  EXPECT_EQ(rpSetHTMLAction(r->report, u"", Wide(page.substr(from, to - from)).c_str()), 0);
  EXPECT_EQ(r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY), 2);
  r->report->Destroy();
  made_.clear();
}

// In a crosstab the grid columns follow the detail band alone, and a header
// text over several of them (one the grid does not size: it starts left of
// every column) spans them in one cell; other grid reports give it none.
TEST_F(WebObjects, ACrosstabsHeaderSpansTheGridColumnsOfItsValues) {
  struct Case {
    char16_t processing;
    int headerCells;  // grid cells of the header row
    std::vector<const char*> present, absent;
  } cases[] = {
      {u'4', 1,
       {"<TD HEIGHT=100% COLSPAN=2><TABLE HEIGHT=100% CELLSPACING=1><TR><TH VALIGN=TOP>Both</TH></TR></TABLE></TD>",
        ">Ann</TD></TR></TABLE></TD>", ">3</TD></TR></TABLE></TD>"},
       {}},
      {u'1', 2, {"<TH VALIGN=TOP>Both</TH>"}, {"COLSPAN"}},
  };
  for (const Case& c : cases) {
    const std::string page = EnhancedGridPage(
        u"rowpane(htmlrp=yes processing=" + std::u16string(1, c.processing) + u")\n" +
        kColumns.substr(0, kColumns.size() - 1) +
        u"\nheader(height=20) detail(height=20)\n"
        u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"450\" text=\"Both\" name=both_t)\n"
        u"column(band=detail id=1 x=\"10\" y=\"0\" height=\"20\" width=\"300\" name=name)\n"
        u"column(band=detail id=2 x=\"310\" y=\"0\" height=\"20\" width=\"100\" name=qty)\n" +
        kIE6);
    ASSERT_EQ(page.rfind("enhanced\n", 0), 0u) << char(c.processing) << "\n" << page;
    for (const char* p : c.present) EXPECT_NE(page.find(p), std::string::npos) << char(c.processing) << " " << p << "\n" << page;
    for (const char* a : c.absent) EXPECT_EQ(page.find(a), std::string::npos) << char(c.processing) << " " << a << "\n" << page;
    const std::size_t header = page.find("ID=\"emp_header\""), detail = page.find("ID=\"emp_detail_0\"");
    ASSERT_LT(header, detail) << page;
    int cells = 0;
    for (std::size_t at = page.find("<TD HEIGHT=100%", header); at < detail; at = page.find("<TD HEIGHT=100%", at + 1))
      ++cells;
    EXPECT_EQ(cells, c.headerCells) << char(c.processing) << "\n" << page;
  }
}
