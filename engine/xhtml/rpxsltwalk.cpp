// The walk of the XSLT builder over the page document: it classifies each
// element, makes the root, band and detail templates of the container
// regions with the applies that join them (the root's with the page's row
// selection and sort), opens a data element per region, hands objects to
// their generators and places the remaining markup into the templates it
// belongs to.
#include <algorithm>

#include "engine/xhtml/rpxhtml10.h"
#include "engine/xhtml/rpxhtmlnodes.h"
#include "engine/xhtml/rpxsltbuilder.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

bool starts_with(const std::u16string& text, const std::u16string& head) { return text.rfind(head, 0) == 0; }
bool contains(const std::u16string& text, const char16_t* part) { return text.find(part) != std::u16string::npos; }

// The decimal number that follows the word in the text, up to the next
// "_"; 0 without one.
std::int32_t number_after(const std::u16string& text, const char16_t* word) {
  // Takes at most six digits, because the loop stops once the value reaches 100000, so the int32
  // cannot overflow. "groupheader2_5" with the word "groupheader" gives 2; a word followed
  // directly by a non-digit gives 0, the same as a missing word.
  std::size_t at = text.find(word);
  if (at == std::u16string::npos) return 0;
  at += std::char_traits<char16_t>::length(word);
  std::int32_t value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9' && value < 100000; ++at)
    value = value * 10 + (text[at] - u'0');
  return value;
}

}  // namespace

HRESULT RPXSLTBuilder::Walk(IKV_XMLNode* node) {
  if (!node || !sheet_ || !data_) return E_FAIL;
  const std::int32_t type = rpXMLNodeType(node);
  if (type == KV_XML_DOCUMENT || type == KV_XML_FRAGMENT) {
    for (RPNodePtr c = rpXMLFirstChild(node); c;) {
      RPNodePtr next = rpXMLNextSibling(c.get());
      const HRESULT hr = Walk(c.get());
      // A failure passes up through the recursive calls unchanged and is logged only at the
      // document node, so it is reported once however deep it arose.
      if (hr < 0) {
        if (type == KV_XML_DOCUMENT) LogFailure(RP_XHTML_MSG_ELEMENT);
        return hr;
      }
      c = next;
    }
    // The applies of the open nodes wait until the whole document is walked; a fragment leaves
    // them to the document that follows its own course.
    return type == KV_XML_DOCUMENT ? ApplyOpenNodes() : S_OK;
  }
  // Text and other non-element nodes are copied alone to the current place in the sheet. An import
  // that succeeds without giving a node adds nothing.
  if (type != KV_XML_ELEMENT) {
    RPNodePtr copy;
    HRESULT hr = Import(sheet_.get(), node, false, &copy);
    if (hr < 0 || !copy) return hr;
    return rpXMLAppendChild(sheetParent_.get(), copy.get());
  }

  bool markup = false, emptyElement = false;
  const Kind kind = Classify(node, &markup, &emptyElement);
  HRESULT hr;
  switch (kind) {
    case Kind::CheckBox:
    case Kind::Radio:
    case Kind::Text:
    case Kind::Anchor:
    case Kind::Script:
    case Kind::Container:
    case Kind::Edit:
    case Kind::DropDown:
      // These kinds end the markup of the open template, so its apply is written at the current
      // place before their handlers run. This also moves sheetParent_ back to the sheet root.
      // Foreground, button, empty and unclassified elements do not close the template.
      if (applyPending_ && (hr = WritePendingApply()) < 0) return hr;
      break;
    default: break;
  }
  switch (kind) {
    case Kind::CheckBox: return CheckBoxTemplate(node);
    case Kind::Radio: return RadioButtonsTemplate(node);
    case Kind::DropDown: return DropDownListTemplate(node);
    case Kind::Edit: return EditTemplate(node);
    case Kind::Text: return TextTemplate(node, markup);
    case Kind::Anchor: return AnchorTemplate(node);
    case Kind::Foreground: return ImportForeground(node);
    case Kind::Container: {
      bool dropped = false;
      RPNodePtr region;
      // Must come before the copy: it opens the template that CopyAndWalk fills. For a dropped
      // region the element itself is not copied, but its children are still walked.
      if ((hr = ContainerTemplate(node, &dropped, &region)) < 0) return hr;
      return CopyAndWalk(node, dropped, false, region);
    }
    default:
      // While an apply is pending the template is still open and the element belongs at the
      // current place. Once it is written, PlaceStray has to search the finished templates for a
      // home. A script has just had its apply written above, so it goes to PlaceStray.
      if (applyPending_ && kind != Kind::Script) return CopyAndWalk(node, false, emptyElement, RPNodePtr());
      return PlaceStray(node, kind);
  }
}

RPXSLTBuilder::Kind RPXSLTBuilder::Classify(IKV_XMLNode* element, bool* markup, bool* emptyElement) {
  const std::u16string tag = rpXMLNodeName(element);
  if (tag == u"div" || tag == u"span" || tag == u"textarea") {
    if (rpXhtmlAttribute(element, u"id") == page_.objectName + u"_foreground") return Kind::Foreground;
    if (!rpXhtmlAttribute(element, u"valueishtml").empty()) {
      // The value is markup: whatever its first child is, the element is
      // a text object.
      *markup = true;
      // Classifying changes the page: the marker goes so that it does not reach the output. A
      // second call on the same element would therefore no longer see it and could give another
      // kind.
      rpXhtmlRemoveAttribute(element, u"valueishtml");
      return Kind::Text;
    }
    RPNodePtr first = rpXMLFirstChild(element);
    if (!first) {
      // A childless element still counts as text when its click handler refers to the row of the
      // parent data element; other childless ones are copied with their row offsets resolved.
      if (contains(rpXhtmlAttribute(element, u"onclick"), u"{../@row")) return Kind::Text;
      *emptyElement = true;
      return Kind::Empty;
    }
    // One leading text node is skipped, so white space before an input does not hide it: a div
    // with a blank and then a checkbox is a CheckBox. Text with nothing after it makes the element
    // a text object.
    if (rpXMLNodeType(first.get()) == KV_XML_TEXT) {
      RPNodePtr next = rpXMLNextSibling(first.get());
      if (!next) return Kind::Text;
      first = next;
    }
    if (rpXMLNodeType(first.get()) != KV_XML_ELEMENT) return Kind::None;
    // The type is read from the first child whatever its tag. Types not named here, such as "text"
    // or "button", make the element a container, and so does a script when scriptFlag is off.
    const std::u16string type = rpXhtmlAttribute(first.get(), u"type");
    if (!type.empty()) {
      if (type == u"checkbox") return Kind::CheckBox;
      if (type == u"radio") return Kind::Radio;
      if (type == u"text/javascript" && page_.scriptFlag) return Kind::Script;
      return Kind::Container;
    }
    return rpXMLNodeName(first.get()) == u"a" ? Kind::Anchor : Kind::Container;
  }
  if (tag == u"input") {
    const std::u16string type = rpXhtmlAttribute(element, u"type");
    if (type == u"text" || type == u"password") return Kind::Edit;
    if (type == u"button") return Kind::Button;
    return Kind::None;
  }
  if (tag == u"select") return Kind::DropDown;
  return Kind::None;
}

HRESULT RPXSLTBuilder::WritePendingApply() {
  HRESULT hr;
  RPNodePtr apply;
  IKV_XMLNode* at = sheetParent_.get();
  // One apply is written per call, and the flags are tested in this order: root, group header,
  // detail, then a plain apply for other bands. A flag is cleared before its apply is written.
  if (rootApplyPending_) {
    rootApplyPending_ = false;
    if (!Tree()) {
      // Without a tree the order of the applies is the order on the page. Client paging writes
      // header, rows of the page, footer; otherwise everything but the details comes first and the
      // sorted details follow.
      const bool clientPaging = page_.pagingMethod == 2;
      if ((hr = AppendNew(at, u"xsl:apply-templates", &apply,
                          {{u"select", clientPaging ? u"band_header" : u"*[not(self::detail)]"}})) < 0)
        return hr;
      std::u16string select = u"detail";
      if (clientPaging) {
        const std::int64_t first = page_.firstRowOfPage;
        // The last row is inclusive. With firstRowOfPage 40, rowsPerDetail 1 and pageSize 20 it is
        // 1 * 20 + 40 - 1 = 59; a page size of 0 takes all rows up to rowCount - 1. The 64-bit
        // arithmetic keeps the product from overflowing.
        const std::int64_t last = page_.pageSize > 0
                                      ? static_cast<std::int64_t>(page_.rowsPerDetail) * page_.pageSize + first - 1
                                      : static_cast<std::int64_t>(page_.rowCount) - 1;
        // An element without a row attribute fails both comparisons, so a band that carries no row
        // is not selected here.
        select = u"*[not(self::band_header or self::band_footer)][@row >= " + Decimal(first) + u" and @row <= " +
                 Decimal(last) + u"]";
      }
      RPNodePtr details, sort;
      // The numeric data type matters: XSLT sorts as text by default, which would put row 10
      // before row 2.
      if ((hr = AppendNew(at, u"xsl:apply-templates", &details, {{u"select", select}})) < 0 ||
          (hr = AppendNew(details.get(), u"xsl:sort", &sort, {{u"select", u"@row"}, {u"data-type", u"number"}})) < 0)
        return hr;
      if (clientPaging &&
          (hr = AppendNew(at, u"xsl:apply-templates", &apply, {{u"select", u"band_footer"}})) < 0)
        return hr;
    } else {
      if ((hr = AppendNew(at, u"xsl:apply-templates", &apply)) < 0) return hr;
      if (page_.processing == 9 && page_.gridFragment)
        for (RPNodePtr c = rpXMLFirstChild(page_.gridFragment.get()); c; c = rpXMLNextSibling(c.get()))
          if ((hr = CopyInto(at, c.get(), true)) < 0) return hr;
    }
  } else if (groupHeaderPending_) {
    groupHeaderPending_ = false;
    callTemplate_ = false;
    // Leaves out the nested bands and details, so a group header shows just its own objects.
    // ApplyOpenNodes adds an apply with the opposite selection for the nodes that start open.
    if ((hr = AppendNew(at, u"xsl:apply-templates", &apply,
                        {{u"select", u"*[not(starts-with(name(),'band') or self::detail)]"}})) < 0)
      return hr;
  } else if (detailApplyPending_) {
    detailApplyPending_ = false;
    if ((hr = AppendNew(at, u"xsl:apply-templates", &apply)) < 0 ||
        (hr = AddWithParam(apply.get(), u"pagerow", u"$pagerow")) < 0)
      return hr;
  } else if ((hr = AppendNew(at, u"xsl:apply-templates", &apply)) < 0) {
    return hr;
  }
  // Templates must be direct children of the stylesheet, so the next one may not be appended
  // inside the markup just finished.
  sheetParent_ = SheetRoot();
  applyPending_ = false;
  return S_OK;
}

// An open node's band template shows its lower levels after its region,
// as the client script's expansion does: the apply goes in once the walk
// has placed the band's markup into the region.
HRESULT RPXSLTBuilder::ApplyOpenNodes() {
  for (const RPNodePtr& band : openNodes_) {
    RPNodePtr apply;
    const HRESULT hr = AppendNew(band.get(), u"xsl:apply-templates", &apply,
                                 {{u"select", u"*[starts-with(name(),'band') or self::detail]"}});
    if (hr < 0) return hr;
  }
  openNodes_.clear();
  return S_OK;
}

// Decides where the next data element goes: under the current one when the new region is deeper,
// otherwise beside it or higher, by stepping up with DataUp. It reads the node's row attribute, so
// it has to run before ContainerTemplate removes that.
void RPXSLTBuilder::TreeGrouping(IKV_XMLNode* node, const std::u16string& id) {
  const std::u16string name = rpXMLNodeName(dataNode_.get());
  // Index 5 is the first character after "band_": "band_3" is a row's band and can hold deeper
  // levels, while "band_header" cannot until a summary has been seen.
  const bool insideBand =
      starts_with(name, u"band") && ((name.size() > 5 && name[5] >= u'0' && name[5] <= u'9') || summarySeen_);
  inGroupTrailer_ = false;
  std::int32_t level = 0;
  bool word = true;
  if (contains(id, u"groupheader")) {
    level = number_after(id, u"groupheader");
  } else if (contains(id, u"grouptrailer")) {
    level = number_after(id, u"grouptrailer");
    inGroupTrailer_ = true;
  } else if (contains(id, u"summary")) {
    level = 1;
    // Set after insideBand was worked out, so it affects the regions after this summary and not
    // the summary itself.
    summarySeen_ = true;
  } else if (contains(id, u"footer") || id.empty()) {
    level = 1;
  } else {
    word = false;
  }
  bool deeper = false;
  if (word) {
    if (level > 0) {
      const std::int32_t current = groupLevel_;
      if (level > current && insideBand) deeper = true;
      else if (level <= current && !insideBand) DataUp();
      // Example: a level 1 header arrives while the current element is a detail under levels 1 and
      // 2. One step leaves the detail, this loop runs once for i = 1, and the final DataUp makes
      // the third step, so the new header lands beside the old level 1 header.
      for (std::int32_t i = level; i < current; ++i) DataUp();
      groupLevel_ = level;
    }
  } else {
    // A region without a group word, such as a detail, nests in the band it follows unless its row
    // is "-1".
    deeper = insideBand && rpXhtmlAttribute(node, u"row") != u"-1";
  }
  if (!deeper) DataUp();
}

HRESULT RPXSLTBuilder::ContainerTemplate(IKV_XMLNode* node, bool* dropped, RPNodePtr* dataElement) {
  *dropped = false;
  dataElement->Reset();
  RPNodePtr tmpl;
  HRESULT hr = Make(sheet_.get(), u"xsl:template", &tmpl);
  if (hr < 0) return hr;
  // The first container met becomes the root template. It matches the data root, which already
  // exists, so no data element is made and the region stays empty.
  if (!rootDone_) {
    rootDone_ = rootApplyPending_ = true;
    if ((hr = tmpl->SetAttribute(u"match", page_.dataRootName.c_str())) < 0) return hr;
  } else {
    const std::u16string id = rpXhtmlAttribute(node, u"id");
    if (Tree()) {
      if (dataOpened_) TreeGrouping(node, id);
      else if (contains(id, u"groupheader")) groupLevel_ = 1;
    } else if (dataOpened_) {
      DataUp();
    }
    rowText_ = rpXhtmlAttribute(node, u"row");
    if (!rowText_.empty()) {
      const std::int32_t row = Number(rowText_);
      // Compares with the row of the previous region, so it must run before lastRow_ is updated
      // below. With 10 rows it pads when a region of row 9 follows another region of row 9 and the
      // summary has no objects.
      if (!Tree() && row == page_.rowCount - 1 && row == lastRow_ && !page_.summaryHasObjects &&
          (hr = PadLastPage()) < 0)
        return hr;
      if (firstRow_ == -1) firstRow_ = row;
      lastRow_ = row;
      if ((hr = rpXhtmlRemoveAttribute(node, u"row")) < 0) return hr;
    }
    std::u16string classPrefix, idPrefix, idSuffix;
    bool inRange = false;
    const bool classSplit = ParseNumberedName(rpXhtmlAttribute(node, u"class"), &classPrefix, &inRange) == 1;
    // The suffix and number are members filled by the parse, so they are copied before another
    // name is taken apart.
    const std::u16string classSuffix = suffixText_;
    const std::int32_t classNumber = nameNumber_;
    const bool idSplit = SplitNumberedName(id, &idPrefix, &idSuffix) == 1;
    if (Tree() && contains(id, u"groupheader")) {
      groupHeaderPending_ = true;
      ++treeNode_;
    }
    const bool detail = rpXhtmlAttribute(node, u"__kvband") == u"detail";
    const bool splits = classSplit && (id.empty() || idSplit);
    std::u16string dataName;
    if (splits && detail) {
      inDetail_ = true;
      rowOffset_ = classNumber;
      rowOffsetText_ = classSuffix;
      dataName = u"detail";
      if (inRange) {
        // One detail template serves all rows, so the numbers in its names become expressions that
        // are evaluated per row: the class ends in "_{$pagerow}", or "_{@row}" in a tree, and the
        // id in "_{@row}". Details not in range are dropped and leave just their data element.
        if ((hr = tmpl->SetAttribute(u"match", u"detail")) < 0 || (hr = AddPageRowVariable(tmpl.get())) < 0 ||
            (hr = rpXhtmlRemoveAttribute(node, u"__kvband")) < 0 ||
            (hr = node->SetAttribute(u"class", (classPrefix + (Tree() ? u"_{@row}" : u"_{$pagerow}")).c_str())) < 0 ||
            (!id.empty() && (hr = node->SetAttribute(u"id", (idPrefix + u"_{@row}").c_str())) < 0))
          return hr;
        detailApplyPending_ = true;
      } else {
        *dropped = true;
      }
    } else if (splits) {
      // The group headers of one row (one per level) share the row's
      // class: each level's element is a name of its own, so that each
      // node has its template.
      dataName = u"band_" + classSuffix;
      // With class suffix "4", the header of level 2 is named "band_4_2". The digit after "band_"
      // is what TreeGrouping tests later.
      if (Tree() && contains(id, u"groupheader")) dataName += u"_" + Decimal(number_after(id, u"groupheader"));
      inDetail_ = Tree();
    } else if (!idSuffix.empty()) {
      dataName = u"band_" + idSuffix;
      inDetail_ = false;
    }
    if (!dataName.empty()) {
      if (dataName != u"detail" && (hr = tmpl->SetAttribute(u"match", dataName.c_str())) < 0) return hr;
      RPNodePtr element;
      if ((hr = Make(data_.get(), dataName.c_str(), &element)) < 0) return hr;
      if (!rowText_.empty() && (hr = element->SetAttribute(u"row", rowText_.c_str())) < 0) return hr;
      if ((hr = rpXMLAppendChild(dataNode_.get(), element.get())) < 0) return hr;
      // The new element becomes the current one even for a dropped region; the next region starts
      // from it and moves up or nests.
      dataNode_ = element;
      *dataElement = element;
      dataOpened_ = true;
    }
  }
  if (*dropped) return S_OK;
  if ((hr = rpXMLAppendChild(sheetParent_.get(), tmpl.get())) < 0) return hr;
  sheetParent_ = tmpl;
  applyPending_ = true;
  return S_OK;
}

HRESULT RPXSLTBuilder::CopyAndWalk(IKV_XMLNode* node, bool dropped, bool emptyElement, const RPNodePtr& region) {
  HRESULT hr;
  RPNodePtr target;
  bool handled = false, walkChildren = true;
  if (!dropped) {
    if (Tree()) {
      const std::u16string tag = rpXMLNodeName(node);
      if (tag == u"img") {
        // Here E_FAIL means "not this kind of image" and lets the next helper try; any other
        // failure ends the walk. If no helper takes the image, it is copied like other markup.
        hr = groupHeaderPending_ ? AddTreeToggleIcon(node) : E_FAIL;
        if (hr == E_FAIL) hr = AddRowImageSource(node);
        if (hr == E_FAIL && detailApplyPending_) {
          hr = AddDetailContainer(node, &target);
          if (hr >= 0 && !target) target = sheetParent_;  // the children go on where they stand
        }
        if (hr < 0 && hr != E_FAIL) return hr;
        handled = hr >= 0;
        walkChildren = handled && target;
      } else if (tag == u"fieldset") {
        hr = AddFieldSet(node);
        if (hr < 0 && hr != E_FAIL) return hr;
        handled = hr >= 0;
        walkChildren = false;  // the group box was copied whole
      }
    }
    if (!handled) {
      RPNodePtr copy;
      // Copies the element without its children, since Walk must classify each child and may give
      // it a template of its own.
      if ((hr = Import(sheet_.get(), node, false, &copy)) < 0) return hr;
      if (emptyElement && (hr = ResolveRowOffsets(copy.get())) < 0) return hr;
      if ((hr = EscapeBraces(copy.get(), false)) < 0 || (hr = rpXMLAppendChild(sheetParent_.get(), copy.get())) < 0)
        return hr;
      target = copy;
      walkChildren = true;
    }
  }
  std::int32_t hasChildren = 0;
  if (walkChildren && node->HasChildNodes(&hasChildren) >= 0 && hasChildren) {
    if (target) sheetParent_ = target;
    for (RPNodePtr c = rpXMLFirstChild(node); c;) {
      RPNodePtr next = rpXMLNextSibling(c.get());
      if ((hr = Walk(c.get())) < 0) return hr;
      c = next;
    }
    // If a child closed the template, sheetParent_ is already at the sheet root and must stay
    // there. It steps up from the copy only when the walk ended where it began.
    if (target && rpXhtmlSameNode(sheetParent_.get(), target.get())) {
      RPNodePtr up = rpXhtmlParent(target.get());
      if (up) sheetParent_ = up;
    }
  }
  // Under call-back paging the summary's data goes only with the page that
  // shows the last rows.
  if (region && page_.pagingMethod == 1) {
    std::u16string prefix, suffix;
    SplitNumberedName(rpXhtmlAttribute(node, u"id"), &prefix, &suffix);
    // With 9 rows and 3 rows per detail the summary's data is removed while lastRow_ is below 6.
    if (suffix == u"summary" && lastRow_ < page_.rowCount - page_.rowsPerDetail) {
      RPNodePtr parent = rpXhtmlParent(region.get());
      if (parent && (hr = parent->RemoveChild(region.get())) < 0) return hr;
      if (parent) {
        RPNodePtr last = rpXhtmlLastChild(parent.get());
        // The current data node must not stay on the removed element. The last remaining sibling
        // takes its place, so that stepping up from it still reaches the parent; without one the
        // parent itself is used.
        dataNode_ = last && rpXMLNodeType(last.get()) == KV_XML_ELEMENT ? last : parent;
      }
    }
  }
  return S_OK;
}

HRESULT RPXSLTBuilder::PlaceStray(IKV_XMLNode* node, Kind kind) {
  HRESULT hr;
  const std::u16string tag = rpXMLNodeName(node);
  if (Tree()) {
    hr = E_FAIL;
    if (tag == u"img") hr = AddRowImageSource(node);
    else if (kind == Kind::Script) hr = AddDetailScript(node);
    else if (kind == Kind::Button) hr = AddDetailButton(node);
    // E_FAIL from the helpers means the element was not theirs, and it goes on to the general
    // placement below.
    if (hr >= 0) return hr;
    if (hr != E_FAIL) return hr;
  }
  const std::u16string id = rpXhtmlAttribute(node, u"id");
  std::vector<RPNodePtr> templates;
  for (RPNodePtr c = rpXMLFirstChild(sheetParent_.get()); c; c = rpXMLNextSibling(c.get()))
    if (rpXMLNodeType(c.get()) == KV_XML_ELEMENT) templates.push_back(c);

  RPNodePtr accepted;
  std::u16string prefix;
  bool rewriteClass = false, relative = false;
  if (!id.empty() && id == page_.objectName + u"_calFrame") {
    for (const RPNodePtr& t : templates)
      if (rpXMLNodeName(t.get()) == u"xsl:template") {
        accepted = t;
        break;
      }
  } else {
    const std::u16string key = id.empty() ? rpXhtmlAttribute(node, u"class") : id;
    bool inRange = false;
    const bool split = !key.empty() && ParseNumberedName(key, &prefix, &inRange) == 1;
    const std::u16string tail =
        key.size() > page_.objectName.size() + 1 ? key.substr(page_.objectName.size() + 1) : std::u16string();
    const bool toggleIcon = starts_with(tail, u"clpsdicon") || starts_with(tail, u"expdicon");
    // Searches from the newest template back. In the loop, "continue" tries an older template,
    // while a return of S_OK leaves the element out of the sheet.
    for (auto it = templates.rbegin(); it != templates.rend() && !accepted; ++it) {
      const std::u16string match = rpXhtmlAttribute(it->get(), u"match");
      if (match == u"detail") {
        if (!split) return S_OK;
        if (Tree()) {
          if (toggleIcon) return S_OK;
          if (!inRange) continue;
          // Remembers that this name prefix belongs to the detail, so that the band branch below
          // passes over later elements with the same prefix.
          classes_.insert(prefix);
          rewriteClass = true;
        } else {
          if (!inRange) return S_OK;
          relative = true;
        }
        accepted = *it;
      } else if (starts_with(match, u"band")) {
        if (!split) {
          accepted = *it;
        } else if (Tree()) {
          if (toggleIcon) return S_OK;
          if (classes_.count(prefix)) continue;
          rewriteClass = true;
          accepted = *it;
        } else if (inRange || nameNumber_ < rowOffset_ ||
                   static_cast<std::int64_t>(nameNumber_) >= static_cast<std::int64_t>(rowOffset_) + page_.rowsPerDetail) {
          accepted = *it;
        }
      }
    }
  }
  if (!accepted) return S_OK;  // left out with its subtree

  RPNodePtr copy;
  // A deep copy this time: the children of a stray element are not walked.
  if ((hr = Import(sheet_.get(), node, true, &copy)) < 0 || !copy) return hr;
  // Rewrites the attribute the key was read from, so that the name follows the row on the page.
  if (relative && (hr = copy->SetAttribute(id.empty() ? u"class" : u"id", (prefix + u"_{$pagerow}").c_str())) < 0)
    return hr;
  if (rewriteClass) {
    if (tag == u"img" && rpXhtmlAttribute(copy.get(), u"visexp") == u"visexp") {
      if ((hr = rpXhtmlRemoveAttribute(copy.get(), u"visexp")) < 0 ||
          (hr = copy->SetAttribute(u"class", (prefix + u"_{@row}").c_str())) < 0)
        return hr;
    } else if ((hr = copy->SetAttribute(u"class", prefix.c_str())) < 0) {
      return hr;
    }
    if (tag == u"fieldset")
      if (RPNodePtr first = rpXMLFirstChild(copy.get()); first && rpXMLNodeType(first.get()) == KV_XML_ELEMENT &&
                                                      (hr = first->SetAttribute(u"class", (prefix + u"_0").c_str())) < 0)
        return hr;
  }
  if ((hr = EscapeBraces(copy.get(), kind == Kind::Script)) < 0) return hr;
  RPNodePtr container = rpXhtmlLastChild(accepted.get());
  if (!container || rpXMLNodeType(container.get()) != KV_XML_ELEMENT) return rpXMLAppendChild(accepted.get(), copy.get());
  // Goes in ahead of the container's last child, so when that is the apply, the element appears
  // before the content the apply brings in.
  RPNodePtr before = rpXhtmlLastChild(container.get());
  return container->InsertBefore(copy.get(), before.get(), nullptr);
}
