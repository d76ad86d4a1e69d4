#pragma once
// The XSLT builder of an XML-web page. The XHTML renderer renders the page
// as a document of the XML service; at the end of the page one builder
// walks that document and splits it into three documents of its own:
//
// - the style sheet: XSLT templates that rebuild the page's markup from
//   data (one root template, one per band region, one for the detail rows,
//   one per report object), with the row selection of the page and its
//   sort, which the page's client script rewrites in place for paging and
//   sorting (so the order of the elements written here is fixed);
// - the data document: the page's bands and detail rows, each holding one
//   element per object with the value the page showed, headed by the
//   processing instruction that names the style sheet;
// - the fragment: a div that receives the page's foreground layer.
//
// Repeated markup becomes a template once: the first detail region gives
// the detail template and its objects' templates, later regions give data
// only. Ids become unique per row ("_{@row}") and classes per position on
// the page ("_{$pagerow}", "_{$pagerow+k}" for the k-th row of an N-up
// detail).
//
// Every operation answers an HRESULT (negative a failure, 0 success, 1 a
// success that did nothing) and stops at its first failing step; what it
// appended stays in the documents. The walk also edits the page document
// in place: it removes "valueishtml", "row" and "__kvband" attributes and
// rewrites the "class" and "id" of regions.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>
#include <string>
#include <unordered_map>

#include "engine/saveas/xml/rpxml.h"

struct RPInstance;
class RPXHTMLGenArgs;

// What the builder reads of the report and of the generation settings.
struct RPXSLTPage {
  RPInstance* report = nullptr;  // for the messages of the log; may be none
  std::u16string objectName;     // the prefix of the page's element ids
  std::u16string dataRootName = u"webRP";
  std::u16string styleSheetAddress;  // named by the data's processing instruction
  std::u16string minusIcon, plusIcon;
  std::int32_t olderDialect = 0;  // the XSL working draft's namespace
  std::int32_t processing = 1;    // 2 label, 8 tree, 9 tree with grid columns
  std::int32_t rowsPerDetail = 1;
  std::int32_t rowCount = 0;  // rows of the primary buffer
  std::int32_t summaryHasObjects = 0;
  std::int32_t scriptFlag = 0;  // a script element inside an object's element is an object
  std::int32_t pagingMethod = 0;  // 0 post-back, 1 call-back, 2 client-side XML paging
  std::int32_t pageSize = 0;      // detail elements per page; 0 none
  std::int32_t firstRowOfPage = 0;
  std::int32_t expandedIconPerRow = 0;  // the last tree level's expanded-node icon is an expression
  // Tree styles: the nodes shown open, numbered by their group headers on
  // the page from 1.
  std::vector<std::int32_t> expandedNodes;
  RPNodePtr gridFragment;  // tree grid: the vertical lines of the page (a fragment), or none
};

// The builder's inputs from a report and its settings.
RPXSLTPage rpXSLTPageOf(RPInstance* report, RPXHTMLGenArgs* settings);

inline constexpr const char16_t* kXSLTNamespace = u"http://www.w3.org/1999/XSL/Transform";
inline constexpr const char16_t* kXSLWorkingDraftNamespace = u"http://www.w3.org/TR/WD-xsl";

class RPXSLTBuilder {
 public:
  // Builds the fixed heads of the three documents; a step that fails
  // leaves its document empty.
  explicit RPXSLTBuilder(RPXSLTPage page);
  RPXSLTBuilder(const RPXSLTBuilder&) = delete;
  RPXSLTBuilder& operator=(const RPXSLTBuilder&) = delete;
  ~RPXSLTBuilder();

  // The walk over the page document (the document node first).
  kvp::HRESULT Walk(IKV_XMLNode* node);

  // ---- output
  kvp::HRESULT SaveStyleSheet(const char16_t* path);
  kvp::HRESULT SaveData(const char16_t* path);
  kvp::HRESULT GetDataText(std::u16string* out);
  // 1 and no text when the fragment is empty.
  kvp::HRESULT GetFragmentText(std::u16string* out);

  // ---- template and data helpers
  kvp::HRESULT AddPageRowParam(IKV_XMLNode* node);
  kvp::HRESULT AddPageRowVariable(IKV_XMLNode* node);
  kvp::HRESULT AddWithParam(IKV_XMLNode* node, const std::u16string& name, const std::u16string& select);
  // An xsl:if testing $pagerow (or $tabrow) against the row-offset text,
  // holding the text.
  kvp::HRESULT AddRowTest(IKV_XMLNode* node, const std::u16string& text, bool tabRow);
  // Appends element at the cursor with a conditional "selected" in it; an
  // empty test is "not(node())". The cursor ends on the element.
  kvp::HRESULT AddSelectedTest(IKV_XMLNode* element, RPNodePtr* cursor, const std::u16string& test);
  kvp::HRESULT AddNotInOptionFallback(IKV_XMLNode* node);
  // The last child of the current style sheet parent whose "match" (else
  // "name") is the text; none when there is none.
  kvp::HRESULT FindTemplate(const std::u16string& text, RPNodePtr* out);
  // Splits a name that ends in "_" and a number: 1 when numbered (inRange:
  // the number is below the rows per detail), 0 otherwise. Keeps the
  // suffix and its number as the last numbered name.
  std::int32_t ParseNumberedName(const std::u16string& text, std::u16string* prefix, bool* inRange);
  // The same split, the suffix handed out and nothing kept.
  static std::int32_t SplitNumberedName(const std::u16string& text, std::u16string* prefix, std::u16string* suffix);
  // "c1", "c2", ... one per distinct key.
  std::u16string GetShortElementName(const std::u16string& key);
  kvp::HRESULT ResolveRowOffsets(IKV_XMLNode* node);
  kvp::HRESULT EscapeBraces(IKV_XMLNode* node, bool deep);
  kvp::HRESULT PadLastPage();
  kvp::HRESULT SplitLastDetail();
  void LogFailure(std::int32_t messageId);
  // A value as an XPath string literal (a concat() when it holds both
  // kinds of quote).
  static std::u16string Literal(const std::u16string& value);

  // ---- element handlers of the walk (E_FAIL: not taken, nothing changed)
  kvp::HRESULT ImportForeground(IKV_XMLNode* node);
  kvp::HRESULT AddTreeToggleIcon(IKV_XMLNode* node);
  kvp::HRESULT AddRowImageSource(IKV_XMLNode* node);
  kvp::HRESULT AddDetailContainer(IKV_XMLNode* node, RPNodePtr* newParent);
  kvp::HRESULT AddFieldSet(IKV_XMLNode* node);
  kvp::HRESULT AddDetailScript(IKV_XMLNode* node);
  kvp::HRESULT AddDetailButton(IKV_XMLNode* node);

  // ---- object generators
  kvp::HRESULT TextTemplate(IKV_XMLNode* node, bool valueIsMarkup);
  kvp::HRESULT AnchorTemplate(IKV_XMLNode* node);
  kvp::HRESULT CheckBoxTemplate(IKV_XMLNode* node);
  kvp::HRESULT RadioButtonsTemplate(IKV_XMLNode* node);
  kvp::HRESULT DropDownListTemplate(IKV_XMLNode* node);
  kvp::HRESULT EditTemplate(IKV_XMLNode* node);

  // ---- the documents and the walk's row range
  RPXML* StyleSheet() { return sheet_.get(); }
  RPXML* Data() { return data_.get(); }
  RPXML* Fragment() { return fragment_.get(); }
  std::int32_t FirstRowWritten() const { return firstRow_; }
  std::int32_t LastRowWritten() const { return lastRow_; }
  void SetRowsWritten(std::int32_t first, std::int32_t last) { firstRow_ = first, lastRow_ = last; }
  void SetRowOffset(std::int32_t number) {
    rowOffset_ = number;
    rowOffsetText_ = Decimal(number);
  }
  void SetInDetail(bool on) { inDetail_ = on; }
  const std::u16string& RowText() const { return rowText_; }
  std::int32_t NameNumber() const { return nameNumber_; }

 private:
  enum class Kind { None, Foreground, CheckBox, Radio, DropDown, Edit, Text, Anchor, Script, Container, Button, Empty };
  struct ControlKey;
  struct TextKey {
    std::u16string prefix, dataName;
    bool split = false;         // the key names a row of the detail
    bool makeTemplate = false;  // false for a row after the first detail's
    std::int32_t offset = 0;    // the row's slot in its detail
  };

  static std::u16string Decimal(std::int64_t value);
  // The leading decimal number of a text; 0 without digits.
  static std::int32_t Number(const std::u16string& text);
  bool Tree() const { return page_.processing == 8 || page_.processing == 9; }
  kvp::HRESULT CreateDocument(std::unique_ptr<RPXML>* holder, const char16_t* name, const char16_t* ns,
                              RPNodePtr* root);
  // An element of the style sheet (or data) document with attributes.
  kvp::HRESULT Make(RPXML* doc, const char16_t* name, RPNodePtr* out,
                    std::initializer_list<std::pair<const char16_t*, std::u16string>> attributes = {});
  kvp::HRESULT AppendNew(IKV_XMLNode* parent, const char16_t* name, RPNodePtr* out,
                         std::initializer_list<std::pair<const char16_t*, std::u16string>> attributes = {});
  kvp::HRESULT AppendText(RPXML* doc, IKV_XMLNode* parent, const std::u16string& text);
  // A copy of a page node in the style sheet (or data) document.
  kvp::HRESULT Import(RPXML* doc, IKV_XMLNode* node, bool deep, RPNodePtr* out);
  // A copy of a page node appended to a node of the style sheet.
  kvp::HRESULT CopyInto(IKV_XMLNode* parent, IKV_XMLNode* node, bool deep);
  RPNodePtr SheetRoot();
  // The parent of the current data node, never above the data root.
  void DataUp();
  Kind Classify(IKV_XMLNode* element, bool* markup, bool* emptyElement);
  kvp::HRESULT WritePendingApply();
  kvp::HRESULT ApplyOpenNodes();
  kvp::HRESULT ContainerTemplate(IKV_XMLNode* node, bool* dropped, RPNodePtr* dataElement);
  void TreeGrouping(IKV_XMLNode* node, const std::u16string& id);
  kvp::HRESULT CopyAndWalk(IKV_XMLNode* node, bool dropped, bool emptyElement, const RPNodePtr& region);
  kvp::HRESULT PlaceStray(IKV_XMLNode* node, Kind kind);
  // The detail template's container (its last child) among the top-level
  // templates.
  RPNodePtr DetailContainer();
  TextKey SplitTextKey(const std::u16string& key);
  // A row-relative name's suffix; in the tree styles, where a band's
  // objects have no page row, the row of the object's band or detail.
  std::u16string RowSuffix(std::int32_t offset, bool bandObjectOfTree) const;
  ControlKey OpenControl(IKV_XMLNode* node, const std::u16string& key);
  kvp::HRESULT LaterRowTabIndex(const ControlKey& key, const std::u16string& tabIndex, int kind);
  // A numbered control's copy: the template's page-row parameter, its name
  // (and the class or id that repeat the key) made row-relative, its tab
  // index taken out; and the tab index's test of the page row.
  kvp::HRESULT RelativeControl(IKV_XMLNode* tmpl, IKV_XMLNode* copy, const ControlKey& key, std::u16string* tabIndex);
  kvp::HRESULT TabIndexTest(IKV_XMLNode* copy, const ControlKey& key, const std::u16string& tabIndex);
  kvp::HRESULT DataElement(const std::u16string& name, const std::u16string& text, RPNodePtr* out);

  RPXSLTPage page_;
  std::unique_ptr<RPXML> sheet_, data_, fragment_;
  RPNodePtr sheetParent_, dataNode_, fragmentRoot_;
  std::unordered_map<std::u16string, std::u16string> elementNames_;
  std::set<std::u16string> classes_;
  std::u16string rowText_, rowOffsetText_ = u"0", suffixText_ = u"0";
  bool rootDone_ = false, dataOpened_ = false, applyPending_ = false, rootApplyPending_ = false;
  bool groupHeaderPending_ = false, callTemplate_ = false, detailApplyPending_ = false, inDetail_ = false;
  bool inGroupTrailer_ = false, summarySeen_ = false;
  // Tree styles: the group header met last (from 1) and the band templates
  // of the open nodes, which apply their lower levels once the walk is done.
  std::int32_t treeNode_ = 0;
  std::vector<RPNodePtr> openNodes_;
  std::int32_t firstRow_ = -1, lastRow_ = -1, rowOffset_ = 0, nameNumber_ = 0, groupLevel_ = 0, elementCounter_ = 0;
};
