// The XSLT templates and data of the edit controls: check boxes, radio
// buttons, drop-down lists and edits. The first detail row of a page gives
// the control's template (the value, the checked or selected state and the
// tab index taken from the data and the page row); every row gives its
// data element, and later rows add their tab index to the first row's
// template.
#include "engine/xhtml/rpxhtmlnodes.h"
#include "engine/xhtml/rpxsltbuilder.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

// Tells LaterRowTabIndex where the first row left its tab index test: inside the box's input for a
// check box, in a separate named template for radio buttons, directly in the control for kList.
// Edits pass kList too, as their template has the same shape as a list's.
enum { kCheckBox, kRadio, kList };

// Looks through the attribute nodes instead of testing the text for emptiness, so that an input or
// option with an empty value still counts as one. Text nodes have no such attribute and give
// false, which lets the callers treat them like labels.
bool has_attribute_node(IKV_XMLNode* element, const char16_t* name) {
  if (rpXMLNodeType(element) != KV_XML_ELEMENT) return false;
  for (const RPXMLAttribute& a : rpXMLAttributes(element))
    if (a.name == name) return true;
  return false;
}

bool is_element(IKV_XMLNode* node) { return rpXMLNodeType(node) == KV_XML_ELEMENT; }

// The first element child whose "name" is the text.
RPNodePtr child_named(IKV_XMLNode* node, const char16_t* name) {
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
    if (is_element(c.get()) && rpXhtmlAttribute(c.get(), u"name") == name) return c;
  return RPNodePtr();
}

// The "tabindex" of the first element child that has a non-empty one.
std::u16string first_tab_index(IKV_XMLNode* node) {
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
    if (is_element(c.get())) {
      std::u16string t = rpXhtmlAttribute(c.get(), u"tabindex");
      if (!t.empty()) return t;
    }
  return u"";
}

}  // namespace

// What the name of a control says about its row, worked out once by OpenControl and then only
// read. base, suffix and relative are filled for a numbered key alone; DataName() is the name to
// use where the key may be of either sort.
struct RPXSLTBuilder::ControlKey {
  std::u16string key;       // the name key
  std::u16string base;      // the base name of a numbered key
  bool bandMark = false;    // "__kvband" was "detail"
  bool numbered = false;
  // True for any non-empty key that is not numbered, and for a numbered one that ParseNumberedName
  // reports as in range. False for an empty key, so the callers test the key for emptiness before
  // they take false to mean a later row.
  bool firstRow = false;    // first-row mode: the control's template is made
  std::u16string suffix;    // the row suffix
  std::u16string relative;  // base name and row suffix
  // The data element's name.
  const std::u16string& DataName() const { return numbered ? base : key; }
};

// Changes the page node: the band mark is taken off here, before any caller imports the node, so
// it does not reach the sheet. The callers run this even for an empty key and return afterwards,
// so a control without a key loses the mark too.
RPXSLTBuilder::ControlKey RPXSLTBuilder::OpenControl(IKV_XMLNode* node, const std::u16string& key) {
  ControlKey k;
  k.key = key;
  k.bandMark = rpXhtmlAttribute(node, u"__kvband") == u"detail";
  if (k.bandMark) rpXhtmlRemoveAttribute(node, u"__kvband");
  bool inRange = false;
  if (!key.empty()) k.numbered = ParseNumberedName(key, &k.base, &inRange) == 1;
  k.firstRow = !key.empty() && (!k.numbered || inRange);
  if (k.numbered) {
    // The suffix counts from the start of the page's rows: with rowOffset_ at 5, a name numbered 7
    // gives row 2. It is stored at once because nameNumber_ is shared by the builder, and
    // RadioButtonsTemplate parses further names while it still needs this key.
    k.suffix = RowSuffix(nameNumber_ - rowOffset_, Tree() && !k.bandMark);
    k.relative = k.base + k.suffix;
  }
  return k;
}

// Appends the element to the current data node. An empty text makes no text node at all, and the
// sheet's tests rely on that: text() then selects nothing, and the element has no child nodes.
HRESULT RPXSLTBuilder::DataElement(const std::u16string& name, const std::u16string& text, RPNodePtr* out) {
  HRESULT hr;
  if ((hr = Make(data_.get(), name.c_str(), out)) < 0 || (hr = rpXMLAppendChild(dataNode_.get(), out->get())) < 0)
    return hr;
  return text.empty() ? S_OK : AppendText(data_.get(), out->get(), text);
}

// Adds a later row's tab index to what the first row built, so the first row must have been
// handled before. Where that row had no tab index there is no place to add to, and the call
// succeeds without doing anything.
HRESULT RPXSLTBuilder::LaterRowTabIndex(const ControlKey& key, const std::u16string& tabIndex, int kind) {
  if (Tree() || !key.numbered || tabIndex.empty()) return S_OK;
  RPNodePtr tmpl;
  // Radio buttons keep their tests in the template named after the base with "_tabindex", made by
  // RadioButtonsTemplate. The last argument of AddRowTest is true for that template, which has the
  // tabrow parameter, and false for tests inside a control's own template.
  HRESULT hr = FindTemplate(kind == kRadio ? key.base + u"_tabindex" : key.base, &tmpl);
  if (hr < 0 || !tmpl) return hr;
  if (kind == kRadio) return AddRowTest(tmpl.get(), tabIndex, true);
  // The control is the template's last child, because the page row parameter is added before it.
  RPNodePtr control = rpXhtmlLastChild(tmpl.get());
  if (!control) return S_OK;
  if (kind == kCheckBox) {
    RPNodePtr input;
    for (RPNodePtr c = rpXMLFirstChild(control.get()); c && !input; c = rpXMLNextSibling(c.get()))
      if (rpXMLNodeName(c.get()) == u"input") input = c;
    if (!input) return S_OK;
    control = input;
  }
  // Finds the xsl:attribute that TabIndexTest made, by its name "tabindex".
  RPNodePtr target = child_named(control.get(), u"tabindex");
  return target ? AddRowTest(target.get(), tabIndex, false) : S_OK;
}

// Makes the copied list or edit fit every row instead of the one it was taken from, and hands its
// tab index back for TabIndexTest. A control that is not numbered is left alone: its tab index
// stays on the copy as a plain attribute and the returned text is empty.
HRESULT RPXSLTBuilder::RelativeControl(IKV_XMLNode* tmpl, IKV_XMLNode* copy, const ControlKey& k,
                                       std::u16string* tabIndex) {
  tabIndex->clear();
  if (!k.numbered) return S_OK;
  HRESULT hr;
  // The parameter goes in while the template is still empty, as XSLT wants xsl:param ahead of all
  // other content.
  if ((hr = AddPageRowParam(tmpl)) < 0 || (hr = copy->SetAttribute(u"name", k.relative.c_str())) < 0) return hr;
  // A class or id is rewritten only when it repeats the control's key; a style class of another
  // name stays as it is. The id is looked at only when the class does not match.
  if (rpXhtmlAttribute(copy, u"class") == k.key) hr = copy->SetAttribute(u"class", k.relative.c_str());
  else if (rpXhtmlAttribute(copy, u"id") == k.key) hr = copy->SetAttribute(u"id", k.relative.c_str());
  if (hr < 0) return hr;
  *tabIndex = rpXhtmlAttribute(copy, u"tabindex");
  return tabIndex->empty() ? S_OK : rpXhtmlRemoveAttribute(copy, u"tabindex");
}

// Must be called before the control gets child content: XSLT does not allow an attribute to be
// added to an element that already has children.
HRESULT RPXSLTBuilder::TabIndexTest(IKV_XMLNode* copy, const ControlKey& k, const std::u16string& tabIndex) {
  if (!k.numbered || Tree() || tabIndex.empty()) return S_OK;
  RPNodePtr attribute;
  const HRESULT hr = AppendNew(copy, u"xsl:attribute", &attribute, {{u"name", u"tabindex"}});
  return hr < 0 ? hr : AddRowTest(attribute.get(), tabIndex, false);
}

HRESULT RPXSLTBuilder::CheckBoxTemplate(IKV_XMLNode* node) {
  std::u16string key = rpXhtmlAttribute(node, u"id");
  const bool idMode = !key.empty();
  if (!idMode) key = rpXhtmlAttribute(node, u"class");
  const ControlKey k = OpenControl(node, key);
  HRESULT hr;
  if (key.empty()) return S_OK;
  // The key is not empty here, so a control that is not in first-row mode is numbered and its base
  // is filled.
  if (!k.firstRow) {
    // Only the first child with a value gives data; its tab index then goes to the template of the
    // first row.
    for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
      if (has_attribute_node(c.get(), u"value")) {
        RPNodePtr data;
        if ((hr = DataElement(k.base, rpXhtmlAttribute(c.get(), u"value"), &data)) < 0) return hr;
        break;
      }
    return LaterRowTabIndex(k, first_tab_index(node), kCheckBox);
  }

  RPNodePtr tmpl, box;
  if ((hr = Make(sheet_.get(), u"xsl:template", &tmpl)) < 0 || (hr = Import(sheet_.get(), node, false, &box)) < 0)
    return hr;
  if (k.numbered &&
      ((hr = AddPageRowParam(tmpl.get())) < 0 || (hr = box->SetAttribute(idMode ? u"id" : u"class", k.relative.c_str())) < 0))
    return hr;
  if ((hr = rpXMLAppendChild(tmpl.get(), box.get())) < 0) return hr;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get())) {
    // A label goes with its text.
    if (!has_attribute_node(c.get(), u"value")) {
      if ((hr = CopyInto(box.get(), c.get(), true)) < 0) return hr;
      continue;
    }
    RPNodePtr copy;
    if ((hr = Import(sheet_.get(), c.get(), false, &copy)) < 0) return hr;
    if (!copy) continue;
    const std::u16string value = rpXhtmlAttribute(c.get(), u"value");
    const std::u16string inputName = rpXhtmlAttribute(c.get(), u"name");
    RPNodePtr data;
    if ((hr = DataElement(k.numbered ? k.base : inputName, value, &data)) < 0 ||
        (hr = tmpl->SetAttribute(u"match", (k.numbered ? k.base : inputName).c_str())) < 0 ||
        (hr = rpXhtmlRemoveAttribute(copy.get(), u"value")) < 0)
      return hr;
    // The state moves from the copy into a test, or each row would show the state of this one.
    // With the value "Y" checked, the test is text()='Y', so a row with "N" is unchecked. With "N"
    // unchecked, it is string(text())!='N', so a row with "Y" is checked. Without string(), a row
    // with no text would fail the second test, since comparing an empty node set is false even for
    // !=.
    const bool checked = rpXhtmlAttribute(copy.get(), u"checked") == u"checked";
    if (checked && (hr = rpXhtmlRemoveAttribute(copy.get(), u"checked")) < 0) return hr;
    std::u16string tabIndex;
    if (k.numbered) {
      if ((hr = copy->SetAttribute(u"name", k.relative.c_str())) < 0) return hr;
      tabIndex = rpXhtmlAttribute(copy.get(), u"tabindex");
      if (!tabIndex.empty() && (hr = rpXhtmlRemoveAttribute(copy.get(), u"tabindex")) < 0) return hr;
    }
    // The label that follows the input stays beside it: an input holds no
    // text the browser shows.
    if ((hr = EscapeBraces(copy.get(), false)) < 0 || (hr = rpXMLAppendChild(box.get(), copy.get())) < 0) return hr;
    RPNodePtr attribute, put, condition, checkedAttribute;
    if ((hr = AppendNew(copy.get(), u"xsl:attribute", &attribute, {{u"name", u"value"}})) < 0 ||
        (hr = AppendNew(attribute.get(), u"xsl:value-of", &put, {{u"select", u"text()"}})) < 0)
      return hr;
    if ((hr = TabIndexTest(copy.get(), k, tabIndex)) < 0) return hr;
    // Unchecked on the page: every other text shows checked, an empty one
    // too (string() of no text node is the empty text).
    const std::u16string test =
        checked ? u"text()=" + Literal(value) : u"string(text())!=" + Literal(value);
    if ((hr = AppendNew(copy.get(), u"xsl:if", &condition, {{u"test", test}})) < 0 ||
        (hr = AppendNew(condition.get(), u"xsl:attribute", &checkedAttribute, {{u"name", u"checked"}})) < 0 ||
        (hr = AppendText(sheet_.get(), checkedAttribute.get(), u"checked")) < 0)
      return hr;
  }
  // The template joins the sheet only when complete, so an error on the way leaves no half-built
  // one there.
  return rpXMLAppendChild(sheetParent_.get(), tmpl.get());
}

HRESULT RPXSLTBuilder::RadioButtonsTemplate(IKV_XMLNode* node) {
  std::u16string key = rpXhtmlAttribute(node, u"id");
  const bool idMode = !key.empty();
  if (!idMode) key = rpXhtmlAttribute(node, u"class");
  const ControlKey k = OpenControl(node, key);
  if (key.empty()) return S_OK;
  // In tree mode the names of the inputs take the page row directly, whatever suffix the band mark
  // gave the box.
  const std::u16string inputSuffix = Tree() ? u"_{$pagerow}" : k.suffix;
  const std::u16string base = k.base;
  HRESULT hr;
  RPNodePtr tmpl, box, data;
  if (k.firstRow) {
    if ((hr = Make(sheet_.get(), u"xsl:template", &tmpl)) < 0 || (hr = Import(sheet_.get(), node, false, &box)) < 0)
      return hr;
    if (k.numbered && ((hr = AddPageRowParam(tmpl.get())) < 0 ||
                       (hr = box->SetAttribute(idMode ? u"id" : u"class", k.relative.c_str())) < 0))
      return hr;
    if ((hr = rpXMLAppendChild(tmpl.get(), box.get())) < 0) return hr;
  }
  bool tabTemplateMade = false;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get())) {
    if (!has_attribute_node(c.get(), u"value")) {
      if (k.firstRow && (hr = CopyInto(box.get(), c.get(), true)) < 0) return hr;  // a label with its text
      continue;
    }
    const std::u16string value = rpXhtmlAttribute(c.get(), u"value");
    const bool checked = rpXhtmlAttribute(c.get(), u"checked") == u"checked";
    // The first checked input gives the group its value, and any further checked one adds no
    // second data element. A later row needs nothing more from the inputs and leaves the loop
    // here.
    if (checked && !data) {
      if ((hr = DataElement(k.DataName(), value, &data)) < 0) return hr;
      if (!k.firstRow) break;
      if ((hr = tmpl->SetAttribute(u"match", k.DataName().c_str())) < 0) return hr;
    }
    if (!k.firstRow) continue;
    RPNodePtr copy;
    if ((hr = Import(sheet_.get(), c.get(), false, &copy)) < 0) return hr;
    if (checked && (hr = rpXhtmlRemoveAttribute(copy.get(), u"checked")) < 0) return hr;
    std::u16string tabIndex;
    if (k.numbered) {
      std::u16string inputBase;
      bool inRange = false;
      const std::u16string inputName = rpXhtmlAttribute(c.get(), u"name");
      // Each input's name is split by itself, as its base may differ from that of the box. A name
      // that is not numbered is kept.
      if (!inputName.empty() && ParseNumberedName(inputName, &inputBase, &inRange) == 1 &&
          (hr = copy->SetAttribute(u"name", (inputBase + inputSuffix).c_str())) < 0)
        return hr;
      tabIndex = rpXhtmlAttribute(copy.get(), u"tabindex");
      if (!tabIndex.empty() && (hr = rpXhtmlRemoveAttribute(copy.get(), u"tabindex")) < 0) return hr;
    }
    if ((hr = EscapeBraces(copy.get(), false)) < 0 || (hr = rpXMLAppendChild(box.get(), copy.get())) < 0) return hr;
    // The inputs of a group share one named template for the tab index, made from the first input
    // that has one; later rows then have a single place to add their tests to.
    if (k.numbered && !Tree() && !tabIndex.empty()) {
      const std::u16string tabName = base + u"_tabindex";
      if (!tabTemplateMade) {
        tabTemplateMade = true;
        RPNodePtr named, param;
        if ((hr = AppendNew(sheetParent_.get(), u"xsl:template", &named, {{u"name", tabName}})) < 0 ||
            (hr = AppendNew(named.get(), u"xsl:param", &param, {{u"name", u"tabrow"}})) < 0 ||
            (hr = AddRowTest(named.get(), tabIndex, true)) < 0)
          return hr;
      }
      RPNodePtr attribute, call;
      // The row is handed over as tabrow because a template called by name does not see the
      // caller's $pagerow.
      if ((hr = AppendNew(copy.get(), u"xsl:attribute", &attribute, {{u"name", u"tabindex"}})) < 0 ||
          (hr = AppendNew(attribute.get(), u"xsl:call-template", &call, {{u"name", tabName}})) < 0 ||
          (hr = AddWithParam(call.get(), u"tabrow", u"$pagerow")) < 0)
        return hr;
    }
    RPNodePtr condition, checkedAttribute;
    // Unlike a check box, each input tests for its own value whether or not it is checked on this
    // page: with inputs "1" and "2", a row holding "2" checks only the second.
    if ((hr = AppendNew(copy.get(), u"xsl:if", &condition, {{u"test", u"text()=" + Literal(value)}})) < 0 ||
        (hr = AppendNew(condition.get(), u"xsl:attribute", &checkedAttribute, {{u"name", u"checked"}})) < 0 ||
        (hr = AppendText(sheet_.get(), checkedAttribute.get(), u"checked")) < 0)
      return hr;
  }
  // A group without a checked input (its value is none of the code
  // table's) still gets its data element and its template's match.
  if (!data) {
    if ((hr = DataElement(k.DataName(), u"", &data)) < 0) return hr;
    if (tmpl && (hr = tmpl->SetAttribute(u"match", k.DataName().c_str())) < 0) return hr;
  }
  if (!k.firstRow) return LaterRowTabIndex(k, first_tab_index(node), kRadio);
  return rpXMLAppendChild(sheetParent_.get(), tmpl.get());
}

// A numbered list keeps its options in a template of their own, named after the base with
// "_option", and calls it with the row's value; any other list holds the options itself. Later
// rows give only the selected value and their tab index.
HRESULT RPXSLTBuilder::DropDownListTemplate(IKV_XMLNode* node) {
  const std::u16string key = rpXhtmlAttribute(node, u"name");
  const ControlKey k = OpenControl(node, key);
  if (key.empty()) return S_OK;
  HRESULT hr;
  RPNodePtr data, options, tmpl, list;
  if ((hr = Make(data_.get(), k.DataName().c_str(), &data)) < 0) return hr;
  const bool optionTemplate = k.numbered && k.firstRow;
  if (optionTemplate) {
    RPNodePtr param;
    if ((hr = Make(sheet_.get(), u"xsl:template", &options, {{u"name", k.base + u"_option"}})) < 0 ||
        (hr = AppendNew(options.get(), u"xsl:param", &param, {{u"name", u"elect"}})) < 0 ||
        (hr = AppendNew(options.get(), u"xsl:param", &param, {{u"name", u"notinoption"}})) < 0)
      return hr;
  }
  if ((hr = rpXMLAppendChild(dataNode_.get(), data.get())) < 0) return hr;
  RPNodePtr outer = dataNode_;
  std::u16string tabIndex;
  if (k.firstRow) {
    if ((hr = Make(sheet_.get(), u"xsl:template", &tmpl, {{u"match", k.DataName()}})) < 0 ||
        (hr = Import(sheet_.get(), node, false, &list)) < 0)
      return hr;
    // The tab index attribute is added while the list is still empty, ahead of the options.
    if ((hr = RelativeControl(tmpl.get(), list.get(), k, &tabIndex)) < 0 || (hr = EscapeBraces(list.get(), false)) < 0 ||
        (hr = rpXMLAppendChild(tmpl.get(), list.get())) < 0 || (hr = TabIndexTest(list.get(), k, tabIndex)) < 0)
      return hr;
  }
  bool written = false, emptyValue = false, callMade = false;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get())) {
    if (!has_attribute_node(c.get(), u"value")) {
      if (k.firstRow && (hr = CopyInto(list.get(), c.get(), true)) < 0) return hr;
      continue;
    }
    const std::u16string value = rpXhtmlAttribute(c.get(), u"value");
    if (value.empty()) emptyValue = true;
    const bool selected = rpXhtmlAttribute(c.get(), u"selected") == u"selected";
    bool notInOption = false;
    // Only the first selected option counts. An empty value writes no text, so the row's data
    // element stays without child nodes, which the test for the empty option below looks for.
    if (selected && !written) {
      written = true;
      if (!value.empty() && (hr = AppendText(data_.get(), data.get(), value)) < 0) return hr;
      // Such an option belongs to this row's value and not to the list. The mark goes on the data
      // element, and a numbered list leaves the option out of the shared template, where it would
      // show up in every row.
      if (rpXhtmlAttribute(c.get(), u"notinoption") == u"true") {
        notInOption = true;
        if ((hr = data->SetAttribute(u"notinoption", u"true")) < 0) return hr;
      }
      if (!k.firstRow) break;
    }
    if (!k.firstRow) continue;
    RPNodePtr copy;
    if ((hr = Import(sheet_.get(), c.get(), false, &copy)) < 0) return hr;
    // Both attributes describe this row only; left on the copy, they would be repeated for all
    // rows.
    if (selected && ((hr = rpXhtmlRemoveAttribute(copy.get(), u"selected")) < 0 ||
                     (hr = rpXhtmlRemoveAttribute(copy.get(), u"notinoption")) < 0))
      return hr;
    RPNodePtr display = rpXMLFirstChild(c.get()), displayCopy;
    if (display && (hr = Import(sheet_.get(), display.get(), false, &displayCopy)) < 0) return hr;
    if (k.numbered) {
      if (!notInOption) {
        // A fresh cursor for each option, since AddSelectedTest is given its address and every
        // option has to start from the same parent. For the value "3" the test is $elect='3'. The
        // shown text is appended after it, as the selected attribute has to come before any
        // content.
        RPNodePtr cursor = options;
        if ((hr = AddSelectedTest(copy.get(), &cursor, u"$elect=" + Literal(value))) < 0) return hr;
        if (displayCopy && (hr = rpXMLAppendChild(copy.get(), displayCopy.get())) < 0) return hr;
      }
      // The call stands where the first option with a value stood, behind any children without one
      // that were copied earlier. One call brings in all the options.
      if (!callMade) {
        callMade = true;
        RPNodePtr call;
        if ((hr = AppendNew(list.get(), u"xsl:call-template", &call, {{u"name", k.base + u"_option"}})) < 0 ||
            (hr = AddWithParam(call.get(), u"elect", u"text()")) < 0 ||
            (hr = AddWithParam(call.get(), u"notinoption", u"@notinoption")) < 0)
          return hr;
      }
    } else {
      RPNodePtr cursor = list;
      if ((hr = AddSelectedTest(copy.get(), &cursor, u"text()=" + Literal(value))) < 0) return hr;
      if (displayCopy && (hr = rpXMLAppendChild(copy.get(), displayCopy.get())) < 0) return hr;
    }
  }
  dataNode_ = outer;
  if (!k.firstRow) return LaterRowTabIndex(k, rpXhtmlAttribute(node, u"tabindex"), kList);
  if (optionTemplate && (hr = AddNotInOptionFallback(options.get())) < 0) return hr;
  // A row without a value that the page did not show as its own option
  // gets an empty one; every other row shows the page's options only.
  if (!emptyValue) {
    RPNodePtr option, only, cursor;
    // Without this a browser would show the first option of a drop-down list as if the row had
    // chosen it. The test also works inside the option template, because xsl:call-template keeps
    // the current node, here the row's data element.
    if ((hr = AppendNew(optionTemplate ? options.get() : list.get(), u"xsl:if", &only,
                        {{u"test", u"not(node()) and not(@notinoption='true')"}})) < 0 ||
        (hr = Make(sheet_.get(), u"option", &option, {{u"value", u""}})) < 0)
      return hr;
    cursor = only;
    if ((hr = AddSelectedTest(option.get(), &cursor, u"")) < 0) return hr;
  }
  if (options && (hr = rpXMLAppendChild(sheetParent_.get(), options.get())) < 0) return hr;
  return rpXMLAppendChild(sheetParent_.get(), tmpl.get());
}

HRESULT RPXSLTBuilder::EditTemplate(IKV_XMLNode* node) {
  const std::u16string key = rpXhtmlAttribute(node, u"name");
  const ControlKey k = OpenControl(node, key);
  if (key.empty()) return S_OK;
  // The data element and the template's match both use this name, so the two must change together.
  const std::u16string name = Tree() && k.numbered ? GetShortElementName(k.base) : k.DataName();
  HRESULT hr;
  RPNodePtr data;
  if ((hr = Make(data_.get(), name.c_str(), &data)) < 0) return hr;
  // The same mark that TextTemplate puts on div and span texts, under the same paging and row
  // conditions.
  if (rpXhtmlAttribute(node, u"readonly") == u"readonly" && page_.pagingMethod == 2 && page_.rowsPerDetail > 1 &&
      (hr = data->SetAttribute(u"gob", u"text")) < 0)
    return hr;
  const std::u16string value = rpXhtmlAttribute(node, u"value");
  if ((hr = rpXMLAppendChild(dataNode_.get(), data.get())) < 0 ||
      (!value.empty() && (hr = AppendText(data_.get(), data.get(), value)) < 0))
    return hr;
  // Later rows stop here with their data written; outside tree mode the template is found again by
  // the base, which is also the name it matches.
  if (!k.firstRow) return LaterRowTabIndex(k, rpXhtmlAttribute(node, u"tabindex"), kList);

  RPNodePtr tmpl, input;
  if ((hr = Make(sheet_.get(), u"xsl:template", &tmpl, {{u"match", name}})) < 0 ||
      (hr = Import(sheet_.get(), node, false, &input)) < 0 || (hr = rpXhtmlRemoveAttribute(input.get(), u"value")) < 0)
    return hr;
  std::u16string tabIndex;
  RPNodePtr attribute, put;
  // The order matters: the name is made row-relative first, then the value and tab index
  // attributes are added, and only then do the page's children follow, because XSLT takes no
  // attributes after content. A row without text gets an empty value.
  if ((hr = RelativeControl(tmpl.get(), input.get(), k, &tabIndex)) < 0 || (hr = EscapeBraces(input.get(), false)) < 0 ||
      (hr = rpXMLAppendChild(tmpl.get(), input.get())) < 0 ||
      (hr = AppendNew(input.get(), u"xsl:attribute", &attribute, {{u"name", u"value"}})) < 0 ||
      (hr = AppendNew(attribute.get(), u"xsl:value-of", &put, {{u"select", u"text()"}})) < 0 ||
      (hr = TabIndexTest(input.get(), k, tabIndex)) < 0)
    return hr;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
    if ((hr = CopyInto(input.get(), c.get(), true)) < 0) return hr;
  return rpXMLAppendChild(sheetParent_.get(), tmpl.get());
}
