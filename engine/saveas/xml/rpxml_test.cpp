// The document wrapper over the XML library: building, saving in an
// encoding, loading with its errors, and the helpers of the XML writers.
#include "engine/saveas/xml/rpxml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/saveas/xml/rpxmllists.h"
#include "platform/file/scratch_drive.h"

namespace {

// Binary mode keeps the bytes as they were saved, so a comparison sees the exact line ends and the
// single byte of a Latin-1 character. A file that cannot be opened gives an empty string.
std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each UTF-16 unit is cut to one char with no encoding step, so this suits ASCII names and
// messages but not a text with the euro sign.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }
// The reverse holds too: a multi-byte sequence would not be joined into one character. Here it
// gets decimal digits only.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Gives an empty holder for a null node, for a failed call and for a node without a parent, so a
// caller can test the result without looking at a status.
RPNodePtr ParentOf(IKV_XMLNode* node) {
  RPNodePtr out;
  if (node && node->GetParentNode(out.Out()) < 0) out.Reset();
  return out;
}

// One document gathers the content that cannot be written as it stands, and the result is checked
// three ways: byte for byte, by an outside validator, and by loading it again.
TEST(XmlDocument, SavesEscapedTextInTheEncodingAndCharacterReferencesWhereItCannot) {
  kvp::testing::ScratchDrive drive;
  RPXML xml;
  ASSERT_TRUE(xml.Valid());
  RPNodePtr root, declaration, document, item, cdata, comment;
  ASSERT_GE(xml.CreateDocument(u"", u"r", u"r", u"", u"", &root), 0);
  ASSERT_GE(xml.GetDocumentNode(&document), 0);
  ASSERT_GE(xml.CreateXMLDeclaration(u"1.0", u"ISO-8859-1", u"", &declaration), 0);
  // The root is already in the document, so the declaration goes in front of whatever comes first
  // there. Appended, it would follow the root element, where XML allows no declaration.
  document->InsertBefore(declaration.get(), rpXMLFirstChild(document.get()).get(), nullptr);
  ASSERT_GE(xml.CreateElement(u"v", &item), 0);
  ASSERT_GE(rpXMLAppendChild(root.get(), item.get()), 0);
  // Three cases in one text: U+00E9 exists in ISO-8859-1 and becomes the byte E9, U+20AC does not
  // and becomes the reference &#8364; (0x20AC is 8364), and the last three characters are markup
  // that must be escaped.
  ASSERT_GE(xml.AppendText(item.get(), u"caf\u00e9 \u20ac<&>"), 0);
  // The tab has to be saved as &#9;, since a parser turns a raw tab in an attribute value into a
  // space and the value read back below would differ.
  ASSERT_GE(xml.SetAttribute(item.get(), u"a", u"\"q\"\t"), 0);
  // The text contains the mark that ends a CDATA section, so it must be saved as two sections, the
  // first holding x]] and the second >y.
  ASSERT_GE(xml.CreateCDATASection(u"x]]>y", &cdata), 0);
  rpXMLAppendChild(root.get(), cdata.get());
  ASSERT_GE(xml.CreateComment(u"note", &comment), 0);
  rpXMLAppendChild(root.get(), comment.get());
  RPNodePtr doctype;
  // The declarations cover r, v and the attribute a, which the validation below needs. The subset
  // is set after the content but must still be saved between the declaration and the root.
  ASSERT_GE(xml.SetInternalSubset(u"[<!ELEMENT r ANY><!ELEMENT v (#PCDATA)><!ATTLIST v a CDATA #IMPLIED>]", &doctype),
            0);
  EXPECT_TRUE(doctype);

  // Drive C: of the scratch drive is the host folder drive.host(), so the file saved here is the
  // one read by its host path next.
  ASSERT_GE(xml.SaveToFile(u"C:\\latin.xml", u"ISO-8859-1", 0), 0);
  EXPECT_EQ(ReadHost(drive.host() + "/latin.xml"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE r [<!ELEMENT r ANY><!ELEMENT v (#PCDATA)><!ATTLIST v a CDATA #IMPLIED>]>\n"
            "<r><v a=\"&quot;q&quot;&#9;\">caf\xE9 &#8364;&lt;&amp;&gt;</v>"
            "<![CDATA[x]]]]><![CDATA[>y]]><!--note--></r>");
  // With --valid the file is also held against its own internal subset. The error output is
  // discarded, and a machine without xmllint fails here too, because the shell then returns a
  // nonzero status.
  const std::string lint = "xmllint --noout --valid '" + drive.host() + "/latin.xml' 2>/dev/null";
  EXPECT_EQ(std::system(lint.c_str()), 0);

  // Read back, the text is what was written.
  RPXML back;
  // A second object does the loading, so the texts below can come only from the file and not from
  // nodes the first one still holds.
  ASSERT_GE(back.LoadFile(u"C:\\latin.xml"), 0);
  RPNodePtr r, v;
  back.GetRootElement(&r);
  v = rpXMLFirstChild(r.get());
  RPStringRef text, attribute;
  back.GetText(v.get(), &text);
  back.GetAttribute(v.get(), u"a", &attribute);
  EXPECT_EQ(text.Str(), u"caf\u00e9 \u20ac<&>");
  EXPECT_EQ(attribute.Str(), u"\"q\"\t");

  // Starting at -1 shows that the call really wrote its answer. An unknown encoding is a
  // successful call with the answer 0 here, while saving in that encoding is a failure.
  std::int32_t supported = -1;
  EXPECT_GE(xml.IsEncodingSupported(u"UTF-8", &supported), 0);
  EXPECT_EQ(supported, 1);
  EXPECT_GE(xml.IsEncodingSupported(u"x-no-such", &supported), 0);
  EXPECT_EQ(supported, 0);
  EXPECT_LT(xml.SaveToFile(u"C:\\bad.xml", u"x-no-such", 0), 0);
}

// Each node knows its place among its siblings while children are put in
// front of one child again and again, moved and removed, also through node
// objects handed out before the changes.
TEST(XmlDocument, SiblingsStayInOrderAsChildrenAreInsertedMovedAndRemoved) {
  RPXML xml;
  ASSERT_TRUE(xml.Valid());
  RPNodePtr root;
  ASSERT_GE(xml.CreateDocument(u"", u"r", u"", u"", u"", &root), 0);
  auto element = [&](const char16_t* name) {
    RPNodePtr e;
    EXPECT_GE(xml.CreateElement(name, &e), 0);
    return e;
  };
  // The walk starts at the given node and not at the parent's first child, so a middle child shows
  // the rest of the list behind it and a node without siblings shows itself alone.
  auto names = [&](RPNodePtr from) {
    std::string out;
    for (RPNodePtr c = from; c; c = rpXMLNextSibling(c.get())) out += Narrow(rpXMLNodeName(c.get())) + " ";
    return out;
  };
  RPNodePtr a = element(u"a"), b = element(u"b"), c = element(u"c"), d = element(u"d");
  for (const RPNodePtr& e : {a, b, c, d}) ASSERT_GE(rpXMLAppendChild(root.get(), e.get()), 0);
  EXPECT_EQ(names(rpXMLFirstChild(root.get())), "a b c d ");
  // All three go in front of the same c, so they end up in the order of insertion: x1 c, then x1
  // x2 c, then x1 x2 x3 c.
  for (const char16_t* name : {u"x1", u"x2", u"x3"})
    ASSERT_GE(root->InsertBefore(element(name).get(), c.get(), nullptr), 0);
  ASSERT_GE(root->InsertBefore(d.get(), a.get(), nullptr), 0);  // moved to the front
  ASSERT_GE(root->RemoveChild(b.get()), 0);
  // Traced: a b c d becomes a b x1 x2 x3 c d, moving d gives d a b x1 x2 x3 c, and taking out b
  // leaves the list expected here.
  EXPECT_EQ(names(rpXMLFirstChild(root.get())), "d a x1 x2 x3 c ");
  EXPECT_EQ(names(a), "a x1 x2 x3 c ");
  EXPECT_EQ(names(c), "c ");
  // Before its removal b stood in front of x1; a removed node must not keep that link.
  EXPECT_FALSE(rpXMLNextSibling(b.get()));
  ASSERT_GE(rpXMLAppendChild(c.get(), b.get()), 0);  // into another parent
  EXPECT_EQ(names(rpXMLFirstChild(root.get())), "d a x1 x2 x3 c ");
  // As the only child of c, b has no sibling, although it once stood between others under the
  // root.
  EXPECT_EQ(names(b), "b ");
}

// A child put in front of itself goes last; a fragment's children go in
// their order and leave the fragment empty.
TEST(XmlDocument, InsertionInFrontOfItselfAndOfAFragment) {
  RPXML xml;
  ASSERT_TRUE(xml.Valid());
  RPNodePtr root, fragment;
  ASSERT_GE(xml.CreateDocument(u"", u"r", u"", u"", u"", &root), 0);
  auto element = [&](const char16_t* name) {
    RPNodePtr e;
    EXPECT_GE(xml.CreateElement(name, &e), 0);
    return e;
  };
  // Takes the parent, unlike the walk in the test before, so an empty parent gives an empty
  // string.
  auto names = [&](IKV_XMLNode* parent) {
    std::string out;
    for (RPNodePtr c = rpXMLFirstChild(parent); c; c = rpXMLNextSibling(c.get())) out += Narrow(rpXMLNodeName(c.get())) + " ";
    return out;
  };
  RPNodePtr a = element(u"a"), b = element(u"b"), c = element(u"c");
  for (const RPNodePtr& e : {a, b, c}) ASSERT_GE(rpXMLAppendChild(root.get(), e.get()), 0);
  // From a b c this gives b c a, the same as appending a, so such a call is not without effect.
  ASSERT_GE(root->InsertBefore(a.get(), a.get(), nullptr), 0);
  EXPECT_EQ(names(root.get()), "b c a ");
  ASSERT_GE(xml.CreateDocumentFragment(&fragment), 0);
  for (const char16_t* name : {u"f1", u"f2", u"f3"}) ASSERT_GE(rpXMLAppendChild(fragment.get(), element(name).get()), 0);
  // The fragment itself never becomes a child: b c a turns into b f1 f2 f3 c a.
  ASSERT_GE(root->InsertBefore(fragment.get(), c.get(), nullptr), 0);
  EXPECT_EQ(names(root.get()), "b f1 f2 f3 c a ");
  EXPECT_FALSE(rpXMLFirstChild(fragment.get()));
  EXPECT_EQ(rpXMLNodeName(ParentOf(c.get()).get()), u"r");
}

// The document keeps every node it made until it goes: a node whose last
// object was released is found again with its texts, a node taken out of
// the tree keeps its texts and its children, and a node object keeps its
// document after the document's own reference is gone. Enough nodes and
// text (one text longer than the rest together) to take many of the
// document's blocks.
TEST(XmlDocument, NodesAndTextsLiveAsLongAsTheirDocument) {
  // Declared outside the block so that these two node objects outlive both the RPXML object and
  // the root holder.
  RPNodePtr kept, removed;
  std::u16string expected = u"<r>";
  const std::u16string longText(40000, u'l');
  {
    RPXML xml;
    ASSERT_TRUE(xml.Valid());
    RPNodePtr root;
    ASSERT_GE(xml.CreateDocument(u"", u"r", u"", u"", u"", &root), 0);
    for (int i = 0; i < 3000; ++i) {
      const std::u16string n = Widen(std::to_string(i));
      // The padding makes the lengths vary from 0 to 39 extra characters. Element 7 gets seven of
      // them, which is the text looked for at the end.
      const std::u16string text = i == 1500 ? longText : u"text " + n + std::u16string(static_cast<std::size_t>(i % 40), u'x');
      RPNodePtr e;
      ASSERT_GE(xml.CreateElement(u"e", &e), 0);
      ASSERT_GE(xml.SetAttribute(e.get(), u"id", (u"e" + n).c_str()), 0);
      ASSERT_GE(xml.AppendText(e.get(), text.c_str()), 0);
      ASSERT_GE(rpXMLAppendChild(root.get(), e.get()), 0);
      // Element 7 is held for later and left out of the expected text, because it is removed
      // before the document is saved.
      if (i == 7) removed = e;
      if (i != 7) expected += u"<e id=\"e" + n + u"\">" + text + u"</e>";
    }
    expected += u"</r>";
    ASSERT_GE(root->RemoveChild(removed.get()), 0);
    // The node is already out of the tree here. Its id must be replaced and not added a second
    // time, which the attribute count of 1 below confirms.
    ASSERT_GE(xml.SetAttribute(removed.get(), u"id", u"replaced"), 0);

    RPStringRef saved;
    ASSERT_GE(xml.SaveToString(0, u"UTF-16", &saved), 0);
    const std::u16string text = saved.Str();
    // Searching for the root's start tag skips whatever the save puts in front of it, so the
    // comparison covers the root element alone.
    const std::size_t start = text.find(u"<r>");
    ASSERT_NE(start, std::u16string::npos);
    // Compared inside EXPECT_TRUE, a difference prints the short message and not two texts of more
    // than 40000 characters.
    EXPECT_TRUE(text.substr(start, expected.size()) == expected) << "the saved document differs";

    // Every node again through objects of its own.
    int count = 0;
    for (RPNodePtr c = rpXMLFirstChild(root.get()); c; c = rpXMLNextSibling(c.get()), ++count) {
      // With element 7 gone, positions from 7 on are one behind the ids: position 6 is e6,
      // position 7 is e8 and position 1499 is e1500, the long one.
      const int i = count < 7 ? count : count + 1;
      RPStringRef id, value;
      xml.GetAttribute(c.get(), u"id", &id);
      xml.GetText(c.get(), &value);
      ASSERT_EQ(id.Str(), u"e" + Widen(std::to_string(i)));
      if (i == 1500) { ASSERT_TRUE(value.Str() == longText); }
    }
    EXPECT_EQ(count, 2999);
    kept = rpXMLFirstChild(root.get());
  }
  // The document's own reference is gone; its nodes answer as before.
  RPStringRef value;
  ASSERT_TRUE(kept);
  EXPECT_EQ(rpXMLNodeName(kept.get()), u"e");
  // The kept node is element 0, whose text has no padding since 0 % 40 is 0.
  EXPECT_EQ(rpXMLNodeValue(rpXMLFirstChild(kept.get()).get()), u"text 0");
  EXPECT_EQ(rpXMLNodeName(ParentOf(kept.get()).get()), u"r");
  EXPECT_EQ(rpXMLNodeValue(rpXMLFirstChild(removed.get()).get()), u"text 7xxxxxxx");
  EXPECT_FALSE(ParentOf(removed.get()));
  std::vector<RPXMLAttribute> attributes = rpXMLAttributes(removed.get());
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].value, u"replaced");
  // A null reference child appends, so the element lands behind the text of kept. The lookup by
  // type has to pass over that text to find it.
  ASSERT_GE(kept->InsertBefore(removed.get(), nullptr, nullptr), 0);  // the two still belong together
  EXPECT_EQ(rpXMLNodeName(rpXMLFirstChildOfType(kept.get(), KV_XML_ELEMENT).get()), u"e");
  kept.Reset();
  removed.Reset();
}

// The same object goes through a failed load and then a good one, so a failure must leave it
// usable.
TEST(XmlDocument, LoadFailsWithTheParserErrorsAndNamesAreChecked) {
  RPXML xml;
  EXPECT_LT(xml.LoadString(u"<a><b></a>"), 0);
  RPStringRef errors;
  ASSERT_GE(xml.GetErrorText(&errors), 0);
  // Only the position is looked for, as the rest of the message is the parser's own wording.
  EXPECT_NE(Narrow(errors.Str()).find("line 1"), std::string::npos) << Narrow(errors.Str());
  RPNodePtr root;
  // Compared with S_OK and not with zero, so a success code that means there is no root passes as
  // well.
  EXPECT_NE(xml.GetRootElement(&root), kvp::S_OK);
  EXPECT_FALSE(root) << "nothing is left of a failed load";

  // A document read whole: its declaration is the document's first child.
  ASSERT_GE(xml.LoadString(u"<?xml version=\"1.0\" standalone='no'?><!DOCTYPE a><a x=\"1\">t</a>"), 0);
  RPNodePtr document;
  xml.GetDocumentNode(&document);
  RPNodePtr first = rpXMLFirstChild(document.get());
  // An ASSERT, because the declaration's fields are read from this node next.
  ASSERT_EQ(rpXMLNodeType(first.get()), KV_XML_DECLARATION);
  RPStringRef version, encoding, standalone;
  xml.GetXMLDeclaration(first.get(), &version, &encoding, &standalone);
  EXPECT_EQ(version.Str(), u"1.0");
  // A declaration without an encoding gives an empty text and not an assumed UTF-8.
  EXPECT_EQ(encoding.Str(), u"");
  EXPECT_EQ(standalone.Str(), u"no");
  EXPECT_EQ(rpXMLNodeType(rpXMLNextSibling(first.get()).get()), KV_XML_DOCTYPE);

  EXPECT_EQ(rpXMLIsValidRootName(u"orders"), 1);
  // A name must not start with a digit, hold a space or be empty.
  EXPECT_EQ(rpXMLIsValidRootName(u"2024"), 0);
  EXPECT_EQ(rpXMLIsValidRootName(u"a b"), 0);
  EXPECT_EQ(rpXMLIsValidRootName(u""), 0);
}

TEST(XmlDocument, HelpersOfTheWriters) {
  // Type 1 gives .xsd, 2 gives .dtd and 0 just drops the extension. Only the last extension goes:
  // a.b.xml becomes a.b.xsd.
  const struct {
    const char16_t* file;
    std::int32_t type;
    const char16_t* expected;
  } names[] = {{u"C:\\out\\orders.xml", 1, u"C:\\out\\orders.xsd"},
               {u"C:\\out\\orders", 2, u"C:\\out\\orders.dtd"},
               {u"a.b.xml", 1, u"a.b.xsd"},
               {u"a.xml", 0, u"a"},
               // Only the file's own name loses its extension, whichever
               // separator ends the folder.
               {u"C:\\data.v2\\orders", 2, u"C:\\data.v2\\orders.dtd"},
               {u"C:\\data.v2\\orders.xml", 1, u"C:\\data.v2\\orders.xsd"},
               {u"C:/out/a.b.xml", 1, u"C:/out/a.b.xsd"},
               {u"C:/data.v2/orders", 1, u"C:/data.v2/orders.xsd"},
               {u"C:\\out\\noext", 2, u"C:\\out\\noext.dtd"}};
  for (const auto& n : names) EXPECT_EQ(rpXMLMetadataFileName(n.file, n.type), n.expected) << Narrow(n.file);
  // Both the attribute's name and its value are compared with their case.
  EXPECT_TRUE(rpXMLIsBandMarker(u"__kvband", u"detail"));
  EXPECT_TRUE(rpXMLIsBandMarker(u"__kvband", u"group"));
  EXPECT_FALSE(rpXMLIsBandMarker(u"__kvband", u"Group"));
  EXPECT_FALSE(rpXMLIsBandMarker(u"__KVBAND", u"detail"));
  EXPECT_EQ(rpXMLQualifiedName(u"xs", u"element"), u"xs:element");
  EXPECT_EQ(rpXMLQualifiedName(nullptr, u"element"), u"element");
  std::u16string expression;
  // The expression is what follows the mark ~t: default is dropped and name + 'x' remains. A text
  // without the mark is refused.
  EXPECT_TRUE(rpXMLSplitExpression(u"default~tname + 'x'", &expression));
  EXPECT_EQ(expression, u"name + 'x'");
  EXPECT_FALSE(rpXMLSplitExpression(u"plain", &expression));
  ISH_String* encoding = nullptr;
  ASSERT_GE(rpXMLGetDefaultEncoding(&encoding), 0);
  // The function hands out a bare string object; stored through Out(), it is released by the
  // holder when the test ends.
  RPStringRef held;
  *held.Out() = encoding;
  EXPECT_EQ(held.Str(), u"UTF-16LE");
}

// Appending in place keeps the holder's text when nothing is appended and
// takes the other's object when it held none; trimming into a holder lets
// go of what that held and refuses an empty holder.
TEST(XmlHolders, AppendInPlaceAndTrim) {
  RPStringRef name(u"order"), suffix(u"_type"), none;
  RPStringRef result = name.AppendInPlace(suffix);
  EXPECT_EQ(name.Str(), u"order_type");
  // The pointers are compared, since two equal strings in separate objects would not be enough.
  EXPECT_EQ(result.get(), name.get());
  EXPECT_EQ(suffix.Str(), u"_type");
  EXPECT_EQ(name.AppendInPlace(none).Str(), u"order_type");
  EXPECT_EQ(none.AppendInPlace(suffix).get(), suffix.get());
  RPStringRef padded(u"  uri  "), trimmed(u"old");
  // Mode 0 trims both ends and mode 1 the trailing end only. The source must stay unchanged, or
  // the second call would not find its leading blanks.
  EXPECT_GE(padded.Trim(u' ', 0, &trimmed), 0);
  EXPECT_EQ(trimmed.Str(), u"uri");
  EXPECT_GE(padded.Trim(u' ', 1, &trimmed), 0);
  EXPECT_EQ(trimmed.Str(), u"  uri");
  // A failed trim must empty the target, so that the result of the call before is not taken for a
  // new one.
  EXPECT_EQ(RPStringRef().Trim(u' ', 0, &trimmed), kvp::E_POINTER);
  EXPECT_TRUE(trimmed.IsNull());
}


TEST(XmlLists, BandMarkersPlainAttributesAndChildrenByType) {
  RPXML xml;
  // The children of e alternate as t, x, u, y, so there are two texts and two elements, and the
  // first element is not the first child.
  ASSERT_GE(xml.LoadString(u"<r><e __kvband=\"group\" name=\"n\">t<x/>u<y/></e><f __kvband=\"other\"/></r>"), 0);
  RPNodePtr root;
  ASSERT_GE(xml.GetRootElement(&root), 0);
  RPNodePtr e = rpXMLFirstChild(root.get()), f = rpXMLNextSibling(e.get());
  EXPECT_EQ(rpXMLHasBandMarker(e.get()), 1);
  EXPECT_EQ(rpXMLCountPlainAttributes(e.get()), 1);
  EXPECT_EQ(rpXMLHasBandMarker(f.get()), 0);
  // The value other makes no band marker, so the same attribute that is passed over on e counts as
  // a plain one on f.
  EXPECT_EQ(rpXMLCountPlainAttributes(f.get()), 1);
  EXPECT_EQ(rpXMLCountChildrenOfType(e.get(), KV_XML_ELEMENT), 2);
  EXPECT_EQ(rpXMLCountChildrenOfType(e.get(), KV_XML_TEXT), 2);
  EXPECT_EQ(rpXMLNodeName(rpXMLFirstChildOfType(e.get(), KV_XML_ELEMENT).get()), u"x");
  EXPECT_FALSE(rpXMLFirstChildOfType(f.get(), KV_XML_ELEMENT));
  EXPECT_EQ(rpXMLCountChildrenOfType(f.get(), KV_XML_ELEMENT), 0);
}

}  // namespace
