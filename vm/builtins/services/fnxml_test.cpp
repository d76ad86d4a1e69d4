// XMLParseFile and XMLParseString through the XML service and the shipped
// XML library beside kvshared: results, the error report in a box or a
// variable, refused arguments, agreement with xmllint over a small corpus,
// documents that name outside resources, and the secured session.
#include "vm/builtins/services/fnxml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/msgbox.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/sysfunc/fn_testing.h"

namespace {

using fntest::narrow;
namespace usr = kvp::usr;

constexpr std::int32_t kNever = 0, kAlways = 1;

class XmlParse : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    usr::clear_message_box_log();
    char tmpl[] = "/tmp/kv_fnxml_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    usr::clear_message_box_log();
    SysFuncTest::TearDown();
  }
  static OT_DATA_NODE scheme(std::int32_t v) { return {static_cast<std::uint32_t>(v), 0x0502, kValSchemeType}; }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  OT_DATA_NODE path_arg(const std::string& path) {
    const std::u16string p(path.begin(), path.end());
    return str(p.c_str());
  }
  std::u16string arg_text(std::size_t i) const {
    const auto* t = ot_ptr<const char16_t>(&args_[i]);
    return ot_is_null(&args_[i]) || !t ? u"<null>" : t;
  }

  std::string dir_;
};

// The result, the report's text and where it goes: a box without a usable
// variable, the variable otherwise (cleared by a good parse).
TEST_F(XmlParse, ErrorsAreReportedInABoxOrTheVariable) {
  call(fnXMLParseString, {str(u"<a x='1'><b/>text</a>")});
  EXPECT_EQ(type(), OT_LONG);
  EXPECT_EQ(long_value(), 0);
  call(fnXMLParseString, {str(u"<a><b/></a>"), str(u"left from before")});
  EXPECT_EQ(long_value(), 0);
  EXPECT_EQ(arg_text(1), u"");
  EXPECT_TRUE(usr::message_box_log().empty());

  call(fnXMLParseString, {str(u"<a>\n  <b>\n</a>")});
  EXPECT_EQ(long_value(), -1);
  ASSERT_EQ(usr::message_box_log().size(), 1u);
  const usr::MessageBoxRecord box = usr::message_box_log()[0];
  EXPECT_EQ(box.caption, u"XML Parsing Error");
  EXPECT_EQ(box.flags, kvp::MB_ICONHAND | kvp::MB_TASKMODAL);
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(narrow(box.text.substr(0, 29)), "Error parsing XML document:\r\n");
  const std::u16string where = u"Line: 3, Position: 3.";
  ASSERT_GE(box.text.size(), where.size());
  EXPECT_EQ(narrow(box.text.substr(box.text.size() - where.size())), narrow(where)) << narrow(box.text);
  EXPECT_GT(box.text.size(), 29 + where.size() + 2);  // the parser's message between them

  // The same call with a variable: the same text, no box.
  call(fnXMLParseString, {str(u"<a>\n  <b>\n</a>"), str(u"")});
  EXPECT_EQ(long_value(), -1);
  EXPECT_EQ(usr::message_box_log().size(), 1u);
  EXPECT_EQ(narrow(arg_text(1)), narrow(box.text));

  // A variable holding null is not used: the box again.
  call(fnXMLParseString, {str(u"<a>"), null(OT_STRING)});
  EXPECT_EQ(long_value(), -1);
  EXPECT_EQ(usr::message_box_log().size(), 2u);
  EXPECT_EQ(arg_text(1), u"<null>");

  // A file's report names the file before the place.
  const std::string bad = write("bad.xml", "<r>\n<open>\n</r>\n");
  call(fnXMLParseFile, {path_arg(bad), str(u"")});
  EXPECT_EQ(long_value(), -1);
  const std::u16string named(bad.begin(), bad.end());
  EXPECT_NE(arg_text(1).find(named + u", Line: 3, Position: "), std::u16string::npos) << narrow(arg_text(1));
  call(fnXMLParseFile, {path_arg(dir_ + "/missing.xml"), str(u"")});
  EXPECT_EQ(long_value(), -1);
  EXPECT_EQ(narrow(arg_text(1).substr(0, 29)), "Error parsing XML document:\r\n");
}

// Arguments after the document, by their type: refused ones give -2 before
// the service is reached; the last variable wins; the scheme is applied.
TEST_F(XmlParse, ArgumentsAreClassifiedByType) {
  struct Case {
    const char* what;
    std::vector<OT_DATA_NODE> more;
    std::int32_t want;
  } cases[] = {
      {"scheme 3", {scheme(3)}, -2},
      {"null scheme", {OT_DATA_NODE{0, 0x0503, kValSchemeType}}, -2},
      {"four booleans", {boolean(true), boolean(false), boolean(false), boolean(true)}, -2},
      {"three booleans", {boolean(true), boolean(false), boolean(true)}, 0},
      {"a long", {lng(1)}, -2},
      {"an integer", {i16(2)}, -2},
      {"null boolean", {null(OT_BOOLEAN)}, -2},
      {"every kind", {str(u""), scheme(2), boolean(true)}, 0},
  };
  for (Case& c : cases) {
    std::vector<OT_DATA_NODE> args{str(u"<a/>")};
    args.insert(args.end(), c.more.begin(), c.more.end());
    call(fnXMLParseString, args);
    EXPECT_FALSE(is_null()) << c.what;
    EXPECT_EQ(long_value(), c.want) << c.what;
  }
  EXPECT_TRUE(usr::message_box_log().empty());

  call(fnXMLParseFile, {null(OT_STRING), str(u"")});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(type(), OT_LONG);
  call(fnXMLParseString, {null(OT_STRING)});
  EXPECT_TRUE(is_null());

  call(fnXMLParseString, {str(u"<a>"), str(u"first"), str(u"second")});
  EXPECT_EQ(arg_text(1), u"first");
  EXPECT_EQ(narrow(arg_text(2).substr(0, 27)), "Error parsing XML document:");

  // A document that breaks its own DTD: valid enough without validation.
  const char16_t* invalid = u"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><b/></a>";
  call(fnXMLParseString, {str(invalid), str(u""), scheme(kNever)});
  EXPECT_EQ(long_value(), 0);
  call(fnXMLParseString, {str(invalid), str(u""), scheme(kAlways)});
  EXPECT_EQ(long_value(), -1);
  call(fnXMLParseString, {str(invalid), str(u"")});  // valauto: the DTD is there
  EXPECT_EQ(long_value(), -1);
}

// Well-formed and broken files: the same verdict as xmllint --noout.
TEST_F(XmlParse, ACorpusAgreesWithXmllint) {
  const std::pair<const char*, std::string> corpus[] = {
      {"plain", "<?xml version='1.0'?><r a=\"1\" b='2'><c/>text &amp; more<![CDATA[<x>]]><!-- c --></r>"},
      {"utf8", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><r>\xC3\xA9t\xC3\xA9</r>"},
      {"internal entity", "<!DOCTYPE r [<!ENTITY e 'value'>]><r>&e;</r>"},
      {"pi and space", "<?xml version='1.0'?>\n<?app run?>\n<r>\n  <s/>\n</r>\n"},
      {"unclosed", "<r><s></r>"},
      {"mismatched", "<r></s>"},
      {"duplicate attribute", "<r a='1' a='2'/>"},
      {"two roots", "<r/><s/>"},
      {"undefined entity", "<r>&nope;</r>"},
      {"bare ampersand", "<r>a & b</r>"},
      {"unquoted attribute", "<r a=1/>"},
      {"text after root", "<r/>tail"},
      {"empty", ""},
      {"lt in attribute", "<r a='<'/>"},
      {"bad name", "<1r/>"},
  };
  int i = 0;
  for (const auto& [what, content] : corpus) {
    const std::string path = write("c" + std::to_string(i++) + ".xml", content);
    const int lint = std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str());
    ASSERT_NE(lint, -1);
    call(fnXMLParseFile, {path_arg(path), str(u""), scheme(kNever)});
    EXPECT_EQ(long_value() == 0, lint == 0) << what << ": " << narrow(arg_text(1));
  }
}

// External entities, DTDs and schemas read as empty: a broken or missing
// outside file changes nothing, and entity expansion stays limited.
TEST_F(XmlParse, OutsideResourcesAreNeverRead) {
  const std::string broken = write("broken.ent", "<unclosed>");
  const std::string secret = write("secret.txt", "top secret");
  struct Case {
    const char* what;
    std::string doc;
    std::int32_t want;
  } cases[] = {
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + broken + "'>]><r>&x;</r>", 0},
      {"relative entity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'broken.ent'>]><r>&x;</r>", 0},
      {"network entity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'http://127.0.0.1:9/x'>]><r>&x;</r>", 0},
      {"missing DTD", "<!DOCTYPE r SYSTEM 'file:///nonexistent/kv.dtd'><r/>", 0},
      {"plain-file entity", "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + secret + "'>]><r>&x;</r>", 0},
      {"parameter entity",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM 'file://" + broken + "'>%p;]><r/>", 0},
  };
  for (const Case& c : cases) {
    const std::string path = write("doc.xml", c.doc);
    call(fnXMLParseFile, {path_arg(path), str(u""), scheme(kNever)});
    EXPECT_EQ(long_value(), c.want) << c.what << ": " << narrow(arg_text(1));
    const std::u16string text(c.doc.begin(), c.doc.end());
    call(fnXMLParseString, {str(text.c_str()), str(u""), scheme(kNever)});
    EXPECT_EQ(long_value(), c.want) << c.what << " (text): " << narrow(arg_text(1));
  }

  // Nested entities that would expand a billion times are stopped at the
  // parser's limit of 50,000 expansions.
  std::string laughs = "<!DOCTYPE r [<!ENTITY a0 'ha'>";
  for (int n = 1; n <= 9; ++n)
    laughs += "<!ENTITY a" + std::to_string(n) + " '" + [&] {
      std::string ten;
      for (int k = 0; k < 10; ++k) ten += "&a" + std::to_string(n - 1) + ";";
      return ten;
    }() + "'>";
  laughs += "]><r>&a9;</r>";
  const std::u16string text(laughs.begin(), laughs.end());
  call(fnXMLParseString, {str(text.c_str()), str(u""), scheme(kNever)});
  EXPECT_EQ(long_value(), -1);
}

class XmlParseSecured : public fntest::SecuredTest {};

TEST_F(XmlParseSecured, TheFileFunctionIsRefused) {
  s_->secureModeFlags = 0x20;  // any bit
  expect_refused(fnXMLParseFile, u"XMLParseFile");
}

}  // namespace
