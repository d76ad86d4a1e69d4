// The XSLT templates and data of text objects (texts, computed fields and
// columns shown as text) and of anchors (links).
#include "engine/xhtml/rpxhtmlnodes.h"
#include "engine/xhtml/rpxsltbuilder.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

// The data name of a text-like object's key. A key that names a row of a
// detail region splits into its base and row; in an N-up detail each row
// slot keeps a data name of its own (base, "_", slot), so that the objects
// of one detail do not share one template.
RPXSLTBuilder::TextKey RPXSLTBuilder::SplitTextKey(const std::u16string& key) {
  TextKey k;
  bool inRange = false;
  if (!key.empty() && inDetail_ && !inGroupTrailer_ && page_.processing != 2) {
    k.split = ParseNumberedName(key, &k.prefix, &inRange) == 1;
    if (k.split && !Tree() &&
        (nameNumber_ < rowOffset_ ||
         static_cast<std::int64_t>(nameNumber_) >= static_cast<std::int64_t>(rowOffset_) + page_.rowsPerDetail))
      k.split = false;
  }
  k.offset = k.split ? nameNumber_ - rowOffset_ : 0;
  if (!k.split) k.dataName = key;
  else if (Tree()) k.dataName = GetShortElementName(k.prefix);
  else if (page_.rowsPerDetail > 1) k.dataName = k.prefix + u"_" + Decimal(k.offset);
  else k.dataName = k.prefix;
  k.makeTemplate = !k.split || inRange;
  return k;
}

HRESULT RPXSLTBuilder::TextTemplate(IKV_XMLNode* node, bool valueIsMarkup) {
  enum { kById, kByClass, kByName } keyKind;
  const std::u16string tag = rpXMLNodeName(node);
  std::u16string key;
  if (tag == u"div" || tag == u"span") {
    key = rpXhtmlAttribute(node, u"id");
    keyKind = kById;
    if (key.empty()) key = rpXhtmlAttribute(node, u"class"), keyKind = kByClass;
  } else {
    key = rpXhtmlAttribute(node, u"name");
    keyKind = kByName;
  }
  HRESULT hr;
  const bool detailObject = rpXhtmlAttribute(node, u"__kvband") == u"detail";
  if (detailObject && (hr = rpXhtmlRemoveAttribute(node, u"__kvband")) < 0) return hr;
  // A text without a key has nowhere to go in the data: it is left as the
  // page has it.
  if (key.empty()) return S_OK;

  const TextKey k = SplitTextKey(key);
  const std::u16string& prefix = k.prefix;
  const std::u16string& dataName = k.dataName;
  const bool split = k.split, makeTemplate = k.makeTemplate;

  RPNodePtr data;
  if ((hr = Make(data_.get(), dataName.c_str(), &data)) < 0) return hr;
  if (keyKind != kByName && page_.pagingMethod == 2 && page_.rowsPerDetail > 1 &&
      (hr = data->SetAttribute(u"gob", u"text")) < 0)
    return hr;
  if ((hr = rpXMLAppendChild(dataNode_.get(), data.get())) < 0) return hr;

  RPNodePtr tmpl, copy;
  if (makeTemplate) {
    if ((hr = Make(sheet_.get(), u"xsl:template", &tmpl, {{u"match", dataName}})) < 0 ||
        (hr = Import(sheet_.get(), node, false, &copy)) < 0)
      return hr;
    if (split) {
      const bool bandObjectOfTree = Tree() && !detailObject;
      if (!bandObjectOfTree && (hr = AddPageRowParam(tmpl.get())) < 0) return hr;
      const std::u16string name = prefix + RowSuffix(k.offset, bandObjectOfTree);
      switch (keyKind) {
        case kByName:
          if ((hr = copy->SetAttribute(u"name", name.c_str())) < 0) return hr;
          if (bandObjectOfTree && (hr = copy->SetAttribute(u"class", name.c_str())) < 0) return hr;
          break;
        case kById: hr = copy->SetAttribute(u"id", name.c_str()); break;
        case kByClass: hr = copy->SetAttribute(u"class", name.c_str()); break;
      }
      if (hr < 0) return hr;
    }
    if ((hr = EscapeBraces(copy.get(), false)) < 0 || (hr = rpXMLAppendChild(tmpl.get(), copy.get())) < 0) return hr;
  }

  RPNodePtr first = rpXMLFirstChild(node);
  if (first) {
    RPNodePtr value;
    if ((hr = Import(data_.get(), first.get(), valueIsMarkup, &value)) < 0) return hr;
    if (value && (hr = rpXMLAppendChild(data.get(), value.get())) < 0) return hr;
    // The rest of a markup value belongs to the value too.
    for (RPNodePtr c = valueIsMarkup ? rpXMLNextSibling(first.get()) : RPNodePtr(); c; c = rpXMLNextSibling(c.get())) {
      if ((hr = Import(data_.get(), c.get(), true, &value)) < 0) return hr;
      if (value && (hr = rpXMLAppendChild(data.get(), value.get())) < 0) return hr;
    }
  }
  if (!tmpl) return S_OK;
  RPNodePtr put;
  if (valueIsMarkup) {
    if ((hr = AppendNew(copy.get(), u"xsl:copy-of", &put, {{u"select", u"node()"}})) < 0) return hr;
  } else {
    if ((hr = AppendNew(copy.get(), u"xsl:value-of", &put, {{u"select", u"text()"}})) < 0) return hr;
    for (RPNodePtr c = first ? rpXMLNextSibling(first.get()) : RPNodePtr(); c; c = rpXMLNextSibling(c.get()))
      if ((hr = CopyInto(copy.get(), c.get(), true)) < 0) return hr;
  }
  return rpXMLAppendChild(sheetParent_.get(), tmpl.get());
}

HRESULT RPXSLTBuilder::AnchorTemplate(IKV_XMLNode* node) {
  HRESULT hr;
  // The link's name keys its data and its template. A link without a name
  // is keyed by its object's element, row-relative as a text object is; an
  // object without any key is markup of its band. So is a link named after
  // its object ("<key>_a") in a detail row, whose name then follows the
  // row: keyed by its name, the rows of another page than the sheet's
  // would find no template.
  bool byObject = false;
  std::u16string linkName;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
    if (rpXMLNodeType(c.get()) == KV_XML_ELEMENT && !rpXhtmlAttribute(c.get(), u"href").empty()) {
      linkName = rpXhtmlAttribute(c.get(), u"name");
      byObject = linkName.empty();
      break;
    }
  TextKey k;
  const char16_t* keyAttribute = u"id";
  std::u16string key = rpXhtmlAttribute(node, u"id");
  if (key.empty()) key = rpXhtmlAttribute(node, keyAttribute = u"class");
  const bool rowNamed = !byObject && !key.empty() && linkName == key + u"_a" && SplitTextKey(key).split;
  if (rowNamed) byObject = true;
  bool detailObject = false;
  if (byObject) {
    if (key.empty()) return PlaceStray(node, Kind::None);
    detailObject = rpXhtmlAttribute(node, u"__kvband") == u"detail";
    if (detailObject && (hr = rpXhtmlRemoveAttribute(node, u"__kvband")) < 0) return hr;
    k = SplitTextKey(key);
  }

  RPNodePtr tmpl, box;
  if ((hr = Make(sheet_.get(), u"xsl:template", &tmpl)) < 0 || (hr = Import(sheet_.get(), node, false, &box)) < 0)
    return hr;
  const bool bandObjectOfTree = Tree() && !detailObject;
  if (byObject) {
    if ((hr = tmpl->SetAttribute(u"match", k.dataName.c_str())) < 0) return hr;
    if (k.split) {
      if ((!bandObjectOfTree && (hr = AddPageRowParam(tmpl.get())) < 0) ||
          (hr = box->SetAttribute(keyAttribute, (k.prefix + RowSuffix(k.offset, bandObjectOfTree)).c_str())) < 0)
        return hr;
    }
  }
  if ((hr = EscapeBraces(box.get(), false)) < 0 || (hr = rpXMLAppendChild(tmpl.get(), box.get())) < 0) return hr;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get())) {
    RPNodePtr copy;
    if ((hr = Import(sheet_.get(), c.get(), false, &copy)) < 0) return hr;
    if (!copy) continue;
    const std::u16string href =
        rpXMLNodeType(c.get()) == KV_XML_ELEMENT ? rpXhtmlAttribute(c.get(), u"href") : std::u16string();
    if (href.empty()) {
      if ((hr = rpXMLAppendChild(box.get(), copy.get())) < 0) return hr;
      continue;
    }
    if (rowNamed && (hr = copy->SetAttribute(u"name", (k.prefix + RowSuffix(k.offset, bandObjectOfTree) + u"_a").c_str())) < 0)
      return hr;
    // The link: its text comes from the data, and so does the part of its
    // address that repeats the text after an "=".
    const std::u16string linkName = rpXhtmlAttribute(c.get(), u"name");
    const std::u16string name = byObject ? k.dataName : linkName;
    std::size_t splitAt = std::u16string::npos;
    std::u16string text;
    if (!name.empty()) {
      RPNodePtr data;
      if ((hr = Make(data_.get(), name.c_str(), &data)) < 0 || (hr = rpXMLAppendChild(dataNode_.get(), data.get())) < 0 ||
          (hr = tmpl->SetAttribute(u"match", name.c_str())) < 0)
        return hr;
      if (RPNodePtr first = rpXMLFirstChild(c.get())) {
        RPNodePtr value;
        if ((hr = Import(data_.get(), first.get(), false, &value)) < 0) return hr;
        if (value && (hr = rpXMLAppendChild(data.get(), value.get())) < 0) return hr;
        text = rpXMLNodeValue(first.get());
        const std::size_t at = href.find(u"=" + text);
        if (at != std::u16string::npos && at > 0) {
          splitAt = at;
          if ((hr = rpXhtmlRemoveAttribute(copy.get(), u"href")) < 0) return hr;
        }
      }
    }
    if ((hr = EscapeBraces(copy.get(), false)) < 0 || (hr = rpXMLAppendChild(box.get(), copy.get())) < 0) return hr;
    RPNodePtr put;
    if (splitAt != std::u16string::npos) {
      RPNodePtr attribute;
      if ((hr = AppendNew(copy.get(), u"xsl:attribute", &attribute, {{u"name", u"href"}})) < 0 ||
          (hr = AppendText(sheet_.get(), attribute.get(), href.substr(0, splitAt + 1))) < 0 ||
          (hr = AppendNew(attribute.get(), u"xsl:value-of", &put, {{u"select", u"text()"}})) < 0)
        return hr;
      const std::u16string rest = href.substr(splitAt + 1 + text.size());
      if (!rest.empty() && (hr = AppendText(sheet_.get(), attribute.get(), rest)) < 0) return hr;
    }
    if ((hr = AppendNew(copy.get(), u"xsl:value-of", &put, {{u"select", u"text()"}})) < 0) return hr;
  }
  // A later row of the detail than the first gives data only.
  if (byObject && !k.makeTemplate) return S_OK;
  return rpXMLAppendChild(sheetParent_.get(), tmpl.get());
}
