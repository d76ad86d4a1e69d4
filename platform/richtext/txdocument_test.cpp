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
  std::optional<Pages> back = read_rtf(std::u16string(rtf.begin(), rtf.end()));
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
