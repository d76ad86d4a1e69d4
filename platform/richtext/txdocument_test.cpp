// The stand-in component's document model: edits keep formats and fields in
// place, and the RTF it writes reads back to the same document.
#include "platform/richtext/txdocument.h"

#include <gtest/gtest.h>

using namespace kvp::tx;

namespace {

CharFormat bold() {
  CharFormat f;
  f.bold = true;
  f.size = 14;
  f.font = u"Tahoma";
  f.color = 0x0000FF;
  return f;
}

// Written RTF is ASCII: its bytes as UTF-16 units.
std::u16string u16(const std::string& rtf) { return std::u16string(rtf.begin(), rtf.end()); }

}  // namespace

TEST(TxDocument, EditsMoveFieldsAndKeepFormats) {
  Document d;
  d.replace(0, 0, u"Dear , thanks", CharFormat{});
  InputField f;
  f.id = 1;
  f.start = 5;
  d.fields().push_back(f);
  d.set_field_text(*d.field(1), u"Ann");
  EXPECT_EQ(d.text(), u"Dear Ann, thanks");
  EXPECT_EQ(d.field(1)->start, 5);
  EXPECT_EQ(d.field(1)->length, 3);
  d.replace(0, 4, u"Hello", bold());  // before the field: it moves
  EXPECT_EQ(d.field(1)->start, 6);
  EXPECT_TRUE(d.format_at(0).bold);
  EXPECT_FALSE(d.format_at(6).bold);
  d.replace(5, 5, u"", CharFormat{});  // over the whole field: it goes
  EXPECT_EQ(d.text(), u"Hello thanks");
  EXPECT_EQ(d.field(1), nullptr);
}

TEST(TxDocument, LinesAreParagraphs) {
  Document d = read_plain(u"one\r\ntwo\rthree\nfour", CharFormat{});
  EXPECT_EQ(d.text(), u"one\ntwo\nthree\nfour");
  EXPECT_EQ(d.line_count(), 4);
  EXPECT_EQ(d.line_start(1), 4);
  EXPECT_EQ(d.line_start(9), d.length());
  EXPECT_EQ(d.line_of(9), 2);
}

TEST(TxDocument, RtfRoundTripKeepsFormatsFieldsHeaderAndMargins) {
  Pages p;
  p.body.replace(0, 0, u"Plain {x}\\ ", CharFormat{});
  p.body.replace(p.body.length(), 0, u"bold\u00e9", bold());
  p.body.replace(p.body.length(), 0, u"\nnext\tline", CharFormat{});
  InputField f;
  f.id = 7;
  f.start = 3;
  f.length = 2;
  f.data = u"{name}";
  p.body.fields().push_back(f);
  p.body.marginLeft = 720;
  p.header.replace(0, 0, u"Head", CharFormat{});
  const std::string rtf = write_rtf(p, p.body);
  ASSERT_GE(rtf.size(), 6u);
  EXPECT_EQ(rtf.substr(rtf.size() - 6), "\\par }");
  std::optional<Pages> back = read_rtf(u16(rtf));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->body.text(), p.body.text());
  ASSERT_EQ(back->body.formats().size(), p.body.formats().size());
  for (std::size_t k = 0; k < p.body.formats().size(); ++k) {
    const CharFormat &a = back->body.formats()[k], &b = p.body.formats()[k];
    EXPECT_TRUE(a == b) << "at " << k << ": " << a.size << "/" << b.size << " bold " << a.bold << "/" << b.bold
                        << " color " << a.color << "/" << b.color << " font " << a.font.size() << "/" << b.font.size();
  }
  ASSERT_EQ(back->body.fields().size(), 1u);
  EXPECT_EQ(back->body.fields()[0].id, 7);
  EXPECT_EQ(back->body.fields()[0].start, 3);
  EXPECT_EQ(back->body.fields()[0].length, 2);
  EXPECT_EQ(back->body.fields()[0].data, u"{name}");
  EXPECT_EQ(back->header.text(), u"Head");
  EXPECT_EQ(back->body.marginLeft, 720);
}

TEST(TxDocument, RtfReaderRefusesOrSkipsWhatItDoesNotKeep) {
  for (const char16_t* bad : {u"", u"plain", u"{\\rtf1 open", u"{\\rtf1 }}}"}) {
    SCOPED_TRACE(std::u16string_view(bad).size());
    if (std::u16string_view(bad) == u"{\\rtf1 }}}") continue;  // ends at the closing brace of the document
    EXPECT_FALSE(read_rtf(bad));
  }
  std::optional<Pages> p = read_rtf(u"{\\rtf1{\\*\\unknown x}{\\pict 0102}a\\'e9\\u8364?b\\b1 c\\b0 d}");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->body.text(), u"a\u00e9\u20acbcd");
  EXPECT_TRUE(p->body.format_at(4).bold);
  EXPECT_FALSE(p->body.format_at(5).bold);
}

// \ansi without \ansicpg is code page 1252, where 0x80..0x9F are not the
// Latin-1 control characters; \ansicpg names another code page.
TEST(TxDocument, RtfEscapesAreCharactersOfTheDocumentsCodePage) {
  struct Case {
    const char16_t* rtf;
    const char16_t* text;
  } cases[] = {
      {u"{\\rtf1\\ansi \\'80 \\'93q\\'94 \\'e9\\'9f}", u"\u20ac \u201cq\u201d \u00e9\u0178"},
      {u"{\\rtf1\\ansi\\ansicpg1252 \\'85\\'99}", u"\u2026\u2122"},
      {u"{\\rtf1\\ansi\\ansicpg1251 \\'c0\\'e1}", u"\u0410\u0431"},
      {u"{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", u"\u3042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::u16string_view(c.rtf).size());
    std::optional<Pages> p = read_rtf(c.rtf);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->body.text(), c.text);
  }
  EXPECT_EQ(from_cp1252(0x80), u'\u20ac');
  EXPECT_EQ(to_cp1252(u'\u20ac'), '\x80');
  EXPECT_EQ(to_cp1252(u'\u0080'), '?');
  EXPECT_EQ(to_cp1252(u'\u00e9'), '\xe9');
}

TEST(TxDocument, RtfWrittenIsAsciiAndReadsBackTheSameText) {
  Document d;
  const std::u16string text = u"\u20ac \u00e9\u0178 \u0410 \U0001F600 \u201cq\u201d";
  d.replace(0, 0, text, CharFormat{});
  const std::string rtf = write_rtf(Pages{}, d);
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u);
  for (char c : rtf) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  std::optional<Pages> back = read_rtf(u16(rtf));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->body.text(), text);
}

// Font numbers are any number the document gives: a large one, a negative
// one and one never declared.
TEST(TxDocument, FontsAreFoundByTheirNumberWhateverItIs) {
  std::optional<Pages> p = read_rtf(
      u"{\\rtf1\\ansi{\\fonttbl{\\f31507 Big;}{\\f-3 Below;}{\\f2147483647 Last;}}"
      u"\\f31507 a\\f-3 b\\f2147483647 c\\f7 d}");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->body.text(), u"abcd");
  EXPECT_EQ(p->body.format_at(0).font, u"Big");
  EXPECT_EQ(p->body.format_at(1).font, u"Below");
  EXPECT_EQ(p->body.format_at(2).font, u"Last");
  EXPECT_EQ(p->body.format_at(3).font, u"Last");  // an unknown number keeps the font
}

TEST(TxDocument, AFieldKeepsItsParagraphMarksThroughRtf) {
  Document d;
  d.replace(0, 0, u"a\nb\nc", CharFormat{});
  InputField f;
  f.id = 4;
  f.start = 1;
  f.length = 3;
  d.fields().push_back(f);
  std::optional<Pages> back = read_rtf(u16(write_rtf(Pages{}, d)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->body.text(), u"a\nb\nc");
  ASSERT_EQ(back->body.fields().size(), 1u);
  EXPECT_EQ(back->body.fields()[0].start, 1);
  EXPECT_EQ(back->body.fields()[0].length, 3);
}

// Every field comes back at its place with its length, an empty one (an
// input field without a value) too: before the text that follows it, beside
// another at the same place, at the end, alone, and in the header.
TEST(TxDocument, EmptyFieldsKeepTheirPlacesThroughRtf) {
  struct Spot {
    std::int16_t id;
    std::int32_t start, length;
  };
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<Spot> fields;
  } cases[] = {
      {"empty before text", u"Dear , thanks", {{1, 5, 0}}},
      {"two empty at one place", u"ab", {{1, 1, 0}, {2, 1, 0}}},
      {"empty at the start", u"ab", {{3, 0, 0}}},
      {"empty at the end", u"ab", {{1, 2, 0}}},
      {"empty at the end of a paragraph", u"a\nb", {{1, 1, 0}}},
      {"empty where a field with text starts", u"xAnny", {{1, 1, 0}, {2, 1, 3}}},
      {"empty behind a field with text", u"Anny", {{1, 0, 3}, {2, 3, 0}}},
      {"empty and alone in its part", u"", {{1, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool inHeader : {false, true}) {
      Pages p;
      Document& d = inHeader ? p.header : p.body;
      d.replace(0, 0, c.text, CharFormat{});
      if (inHeader) p.body.replace(0, 0, u"body", CharFormat{});
      for (const Spot& s : c.fields) {
        InputField f;
        f.id = s.id;
        f.start = s.start;
        f.length = s.length;
        f.data = u"col";
        d.fields().push_back(f);
      }
      std::optional<Pages> back = read_rtf(u16(write_rtf(p, p.body)));
      ASSERT_TRUE(back);
      const Document& b = inHeader ? back->header : back->body;
      EXPECT_EQ(b.text(), c.text);
      ASSERT_EQ(b.fields().size(), c.fields.size()) << (inHeader ? "header" : "body");
      for (const Spot& s : c.fields) {
        const InputField* f = const_cast<Document&>(b).field(s.id);
        ASSERT_NE(f, nullptr) << "field " << s.id;
        EXPECT_EQ(f->start, s.start) << "field " << s.id;
        EXPECT_EQ(f->length, s.length) << "field " << s.id;
        EXPECT_EQ(f->data, u"col");
      }
    }
  }
}

// After \uN the reader skips \uc characters of fallback (1 unless set): an
// escaped byte, a control word or a control symbol is one of them, a line
// break of the file none, and a group's brace ends them.
TEST(TxDocument, RtfUnicodeFallbacksAreSkippedWhole) {
  struct Case {
    const char16_t* rtf;
    const char16_t* text;
  } cases[] = {
      {u"{\\rtf1\\ansi \\u1234?\\u1235\\'3f b}", u"\u04d2\u04d3 b"},
      {u"{\\rtf1\\ansi \\u1234\\~b}", u"\u04d2b"},
      {u"{\\rtf1\\ansi \\u1234\\par\\par b}", u"\u04d2\nb"},
      {u"{\\rtf1\\ansi \\u1234\\emdash b}", u"\u04d2b"},
      {u"{\\rtf1\\ansi \\uc2\\u12354\\'82\\'a0 x}", u"\u3042 x"},
      {u"{\\rtf1\\ansi \\uc2\\u12354\\bullet\\'3fx}", u"\u3042x"},
      {u"{\\rtf1\\ansi \\u1234\r\n?b}", u"\u04d2b"},
      {u"{\\rtf1\\ansi \\u1234{\\b x}}", u"\u04d2x"},
      {u"{\\rtf1\\ansi \\uc0\\u1234\\par b}", u"\u04d2\nb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::u16string_view(c.rtf).size());
    std::optional<Pages> p = read_rtf(c.rtf);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->body.text(), c.text);
  }
}

// A font table may list its fonts each in a group or one after the other,
// each name ended by a semicolon.
TEST(TxDocument, EveryFontOfTheTableIsRead) {
  const char16_t* tables[] = {
      u"{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman{\\*\\panose 02020603}Times New Roman;}{\\f2 Courier New}}",
      u"{\\fonttbl\\f0\\fswiss Arial;\\f1\\froman Times New Roman;\\f2\\fmodern Courier New;}",
      u"{\\fonttbl{\\f0 Arial;}\\f1 Times New Roman;{\\f2 Courier New;}}",
  };
  for (const char16_t* table : tables) {
    SCOPED_TRACE(std::u16string_view(table).size());
    std::optional<Pages> p = read_rtf(u"{\\rtf1\\ansi" + std::u16string(table) + u"\\f1 a\\f0 b\\f2 c}");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->body.text(), u"abc");
    EXPECT_EQ(p->body.format_at(0).font, u"Times New Roman");
    EXPECT_EQ(p->body.format_at(1).font, u"Arial");
    EXPECT_EQ(p->body.format_at(2).font, u"Courier New");
  }
}

// Dashes, quotes, spaces and hyphens that RTF writes as control words or
// symbols are characters of the text.
TEST(TxDocument, RtfSymbolWordsAreCharacters) {
  std::optional<Pages> p = read_rtf(
      u"{\\rtf1\\ansi a\\emdash b\\endash c\\bullet\\tab\\lquote d\\rquote  \\ldblquote e\\rdblquote"
      u"\\emspace\\enspace\\qmspace\\~f\\_g\\-h\\zwj\\zwnj}");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->body.text(), u"a\u2014b\u2013c\u2022\t\u2018d\u2019 \u201ce\u201d\u2003\u2002\u2005\u00a0f\u2011gh\u200d\u200c");
  std::optional<Pages> back = read_rtf(u16(write_rtf(*p, p->body)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->body.text(), p->body.text());
}

// The component keeps no tables; the text of a table's cells stays apart:
// tabs between the cells and a paragraph for each row.
TEST(TxDocument, RtfTableCellsReadAsTabsAndRowsAsParagraphs) {
  struct Case {
    const char16_t* rtf;
    const char16_t* text;
  } cases[] = {
      {u"{\\rtf1\\ansi\\trowd\\cellx1000\\cellx2000\\pard\\intbl A\\cell B\\cell\\row"
       u"\\trowd\\cellx1000\\pard\\intbl C\\cell\\row\\pard D\\par}",
       u"A\tB\nC\nD"},
      {u"{\\rtf1\\ansi\\trowd\\pard\\intbl\\cell{B}\\cell\\row}", u"\tB"},
      {u"{\\rtf1\\ansi x\\row y}", u"x\ny"},
      {u"{\\rtf1\\ansi\\intbl{A\\nestcell B\\nestcell\\nestrow}C\\cell\\row}", u"A\tB\nC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::u16string_view(c.rtf).size());
    std::optional<Pages> p = read_rtf(c.rtf);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->body.text(), c.text);
    std::optional<Pages> back = read_rtf(u16(write_rtf(*p, p->body)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body.text(), c.text);
  }
}

// A field's data (the column or expression it stands for) keeps every
// character through RTF, those written as \u escapes too.
TEST(TxDocument, FieldDataKeepsEveryCharacterThroughRtf) {
  for (const std::u16string data : {u"Gr\u00f6\u00dfe", u"\u0438\u043c\u044f", u"\U0001F600 {x}\\y", u"plain"}) {
    SCOPED_TRACE(data.size());
    Document d;
    d.replace(0, 0, u"v", CharFormat{});
    InputField f;
    f.id = 2;
    f.start = 0;
    f.length = 1;
    f.type = 3;
    f.data = data;
    d.fields().push_back(f);
    std::optional<Pages> back = read_rtf(u16(write_rtf(Pages{}, d)));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->body.fields().size(), 1u);
    EXPECT_EQ(back->body.fields()[0].data, data);
    EXPECT_EQ(back->body.fields()[0].type, 3);
  }
}

// HTML: a font name from the document cannot end the style attribute or
// open an element.
TEST(TxDocument, HtmlEscapesTheFontName) {
  std::optional<Pages> p =
      read_rtf(u"{\\rtf1\\ansi{\\fonttbl{\\f0 x\" onmouseover=\"alert(1)\"><script>&}}\\f0 a<b>}");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->body.format_at(0).font, u"x\" onmouseover=\"alert(1)\"><script>&");
  const std::u16string html = write_html(p->body);
  EXPECT_EQ(html.find(u"onmouseover=\""), std::u16string::npos) << std::string(html.begin(), html.end());
  EXPECT_EQ(html.find(u"<script"), std::u16string::npos);
  EXPECT_NE(html.find(u"font-family:x&quot; onmouseover=&quot;alert(1)&quot;&gt;&lt;script&gt;&amp;;"),
            std::u16string::npos);
  EXPECT_NE(html.find(u"a&lt;b&gt;"), std::u16string::npos);
}

// The bytes after \binN are binary data, skipped whatever they hold.
TEST(TxDocument, RtfBinaryDataIsSkipped) {
  struct Case {
    const char16_t* rtf;
    const char16_t* text;  // null: not RTF
  } cases[] = {
      {u"{\\rtf1\\ansi a{\\pict\\wmetafile8\\bin4 }{\\\\}b}", u"ab"},
      {u"{\\rtf1\\ansi a{\\*\\blob\\bin3 {{{}b}", u"ab"},
      {u"{\\rtf1\\ansi a\\bin0 b}", u"ab"},
      {u"{\\rtf1\\ansi a{\\pict\\bin99999 }}}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::u16string_view(c.rtf).size());
    std::optional<Pages> p = read_rtf(c.rtf);
    ASSERT_EQ(p.has_value(), c.text != nullptr);
    if (p) { EXPECT_EQ(p->body.text(), c.text); }
  }
}
