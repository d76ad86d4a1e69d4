#pragma once
// The XHTML renderer of a report: the generation settings of one XHTML
// page, the renderer that the render walker drives through the rows and
// bands (page frame, object names, object styles, the objects by kind and
// edit style, the page driver at the end) and its absolute-position form,
// whose regions write each band as a positioned division of the page.
//
// The page is an element tree built by the element writer; the page driver
// links or embeds its style sheet and puts the serialised page into the
// caller's output buffer.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/strbuf/strbuf.h"
#include "engine/web/rpwalker.h"
#include "engine/web/rpwebargs.h"
#include "engine/web/rpwebcolumnscript.h"
#include "engine/xhtml/rpxhtml10.h"
#include "platform/gdi/types.h"
#include "engine/xhtml/rpxhtmltemplate.h"

// The highest tab index that a column is given: 32765 marks a written
// definition and 32766 a column without a tab stop.
inline constexpr std::int32_t kRpXhtmlLastTabIndex = 32764;

class RPDataBuffer;
class RPRowpane;
struct RPCodeTable;
struct RPColumnDef;
struct RPColumnInfo;
struct RPDataTable;
struct RPFontRecord;
struct RPHtmlGenRuntime;
struct RPReportDef;
struct RPObjectBackground;

// The settings of one XHTML generation, with the user's XHTML template of
// the report when it selects one. A page is plain XHTML with its style
// sheet and, unless the htmlgen settings turn it off, the client script
// that shows, edits and posts back its rows; in the XML-web form (xmlWeb)
// the rows are XML data that a generated XSLT turns into that page in the
// browser.
class RPXHTMLGenArgs : public RPWebGenArgs {
 public:
  // The shared CSS document and rule table of an enclosing page (both or
  // neither) are borrowed by the element writer.
  // A nested report's page (nestedName: the name of the page it stands in)
  // takes that name as its parent's and as the prefix of its ids; its own
  // object name is its report's, or a new one when that is the parent's.
  // The settings of a client-paged page's data pass (firstWalk: those of
  // the walk that wrote the page and its data) keep that walk's object
  // name, paging and file numbers, so the files they write are the ones
  // the page names and nothing of that generation is deleted.
  RPXHTMLGenArgs(RPInstance* instance, std::int32_t xmlWeb, std::int32_t documentOnly = 0, std::int32_t nested = 0,
                 RPXML* sharedCss = nullptr, RPXHTMLRuleTable* sharedRules = nullptr,
                 const char16_t* nestedName = nullptr, const RPXHTMLGenArgs* firstWalk = nullptr,
                 RPXHTMLGenArgs* outermost = nullptr);
  ~RPXHTMLGenArgs() override;

  RPXHTML10* xhtml = nullptr;
  std::unique_ptr<RPXHTMLTemplateParser> templateParser;
  std::int32_t documentOnly = 0, nested = 0, dataOnly = 0, staticOutput = 0;
  std::int32_t clientCallback = 0, callbackAnswer = 0;
  std::int32_t generateJavaScript = 0;
  std::int32_t resourcesFirst = 1, resourcesNeeded = 1, dataPass = 0, rowScriptByDriver = 0;
  std::int32_t browserIE = 0, browserNetscape = 0, browserMSXML25 = 0, browserMozilla = 0, javaScript40 = 1;
  std::int32_t controlsDisabled = 0;
  std::u16string namePrefix;
  std::u16string webName = u"webRP";
  std::int32_t inlineStyleSheet = 1;
  std::u16string cssUrl, cssPath, css2Url, css2Path, xmlUrl, xmlPath, xslUrl, xslPath;
  std::int32_t inlineXml = 0;
  std::int32_t firstRowOfPage = 0;
  std::int32_t rangeFirst = -1, rangeEnd = -1;
  std::int32_t renderGraphs = 0, otherActionsRendering = 0, noBorderSizeFix = 0;
  std::uint32_t sharedIndex = 0;
  // The client script: its files (none: written into the page), the
  // enclosing page of a nested report, the numbers of the generated files
  // and the parts of the post-back state that are left out.
  std::u16string controlJsUrl, controlJsPath, rowsJsUrl, rowsJsPath;
  std::u16string parentName;
  // The settings of the outermost page (these, unless the page is nested),
  // which give the nested pages their made-up names: the k-th nested page of
  // a generation takes the number the k-th took at the first generation.
  RPXHTMLGenArgs* outermostPage = this;
  std::uint32_t nestedNamesGiven = 0;
  // The number of the next nested page's made-up name: the one kept for it,
  // else `number`, which is kept for the next generations.
  std::uint32_t NestedNameNumber(std::uint32_t number);
  std::int32_t fileBaseNumber = 0, fileCounter = 0;
  std::int32_t requestedPaging = 0, pagingNeeded = 0, callbackForced = 0;
  std::int32_t omitRowChanges = 0, omitSelectedRows = 0;
  // The tree nodes that were expanded (numbers) and the selected node.
  std::vector<std::int32_t> expandedNodes;
  std::int32_t hasExpandedNodes = 0;
  std::u16string selectedNode;

  // The companion files of the page (rpxhtmlfiles.cpp): the browser's
  // transform variant (flags 1 to 5), the resource base (URL) and publish
  // path (folder) of the style sheets, data, transform and scripts, and how
  // this generation's files are named.
  std::int32_t transformFlags[5] = {};
  std::u16string cssBase, cssFolder, xmlBase, xmlFolder, xslBase, xslFolder, jsBase, jsFolder;
  std::int32_t sessionSpecific = 0, stylesPerPage = 0, keepNumbering = 0, nameDefaulted = 0;
  // The URL and the disk path of a file of the page: the base name (the
  // publish path's file name when the path names a file) and the suffix
  // under the resource base and in the publish folder; a URL base made
  // from a local folder ("file:///c|/...") without a resource base. 1 when
  // the folder is missing and cannot be made, else 0.
  std::int32_t MakeFileLocation(std::u16string* url, std::u16string* path, const std::u16string& base,
                                const std::u16string& publish, const std::u16string& suffix) const;
  void SetTransformFlags();
  // Reads the file groups' locations and numbers this generation's files
  // (the previous generation's are deleted unless the numbering is kept).
  void NumberFiles();
  // Names every file of this generation by its number (and by the object
  // name, which the numbering may have given).
  void NameFiles();

  // A script element for the library file of the setting, once per page:
  // 0, or 0x80000000 when the setting names no file.
  std::uint32_t ReferenceLibrary(const std::u16string& file);
  std::uint32_t ReferenceCommonLibrary() { return ReferenceLibrary(commonJSFile); }
  std::uint32_t ReferenceDateLibrary() { return ReferenceLibrary(dateJSFile); }
  std::uint32_t ReferenceNumberLibrary() { return ReferenceLibrary(numberJSFile); }
  std::uint32_t ReferenceStringLibrary() { return ReferenceLibrary(stringJSFile); }
  std::uint32_t ReferenceUserLibrary() { return ReferenceLibrary(userJSFile); }
};

// 0 when the path is a folder (made one when create is set and it is
// missing); 1 when it names something else, or is missing and not made.
std::int32_t rpEnsureFolder(const std::u16string& path, bool create);

// What the page of a nested report takes from the page it stands in: the
// object name of the outermost page, the row's index among the nested pages, the
// parent's CSS document and rules (both or neither: the nested page adds
// its rules to the parent's style sheet), the parent's web context record
// (taken over by the nested instance's own), the numbers of the parent's
// generated files, and the hook of the parent's element writer.
struct RPXHTMLNestedPage {
  const char16_t* objectName = nullptr;
  RPXML* css = nullptr;
  RPXHTMLRuleTable* rules = nullptr;
  const RPHtmlGenRuntime* webContext = nullptr;
  std::int32_t fileBaseNumber = 0, fileCounter = 0;
  std::int32_t rowIndex = 0, documentOnly = 0, renderGraphs = 0;
  // The parent's page has no client script, whose classes the nested
  // page's script would call.
  std::int32_t withoutScript = 0;
  // The outermost page's settings, which keep the nested pages' names.
  RPXHTMLGenArgs* outermost = nullptr;
  RPXHTMLHook hook = nullptr;
  void* hookContext = nullptr;
};

// The XHTML page of a nested report (its instance for one master row)
// made inside the page of its parent. 0 with the document (when asked
// for) and the page's height; -5 for a report that has no XHTML form (rich
// text and OLE styles, graphs unless they are rendered).
std::int32_t rpGenerateNestedXHTML(RPInstance* nested, std::unique_ptr<RPXML>* document, std::int32_t* height,
                                   const RPXHTMLNestedPage& page);

class RPXHTMLRenderer : public RPTextRenderer, public RPWebScriptHost {
 public:
  // Takes the settings (none: made by SetInstance) and destroys them.
  explicit RPXHTMLRenderer(RPXHTMLGenArgs* settings);
  ~RPXHTMLRenderer() override;

  // ---- the walker's protocol
  void SetInstance(RPInstance* instance) override { BeginRender(instance); }
  void GetRowRange(std::int32_t* first, std::int32_t* end, std::int32_t* step) override;
  void BeginDocument() override { BeginPage(); }
  void BeginRow(std::int32_t row, std::int32_t flag) override;
  void EndRow(std::int32_t, std::int32_t) override {}
  void WriteRegionEvents(sh_stringbuffer* buffer, RPBandDef* band) override { WriteRegionAttributes(buffer, band); }
  void EndDocument(sh_stringbuffer* output) override { EndRender(output); }

  virtual void BeginRender(RPInstance* instance);
  virtual void BeginPage();
  virtual void WriteRegionAttributes(sh_stringbuffer* buffer, RPBandDef* band);
  // The page driver: closes the frame, links or embeds the style sheet and
  // appends the page text to the output.
  virtual void EndRender(sh_stringbuffer* output);
  // The XML-web part of the page driver: the style sheet, the data and the
  // transform call of the page; whether the page's document text follows.
  bool WriteXmlWebPage(sh_stringbuffer* output);

  // ---- names
  virtual bool IsObjectRendered(RPObjectDef* object, RPXHTMLObjectStyle* style, RPXHTMLObjectStyle* bandStyle);
  virtual void RenderObjectIfShown(RPObjectDef* object, RPXHTMLObjectStyle* style, RPXHTMLObjectStyle* bandStyle,
                                   const char16_t* text, std::int32_t bandFlag);
  // The ids; the text is overwritten by the next call.
  virtual const char16_t* GetBandId(RPBandDef* band, std::int32_t number);
  virtual const char16_t* GetObjectId(RPObjectDef* object, RPXHTMLObjectStyle* style, std::int32_t index);
  virtual const char16_t* GetRowpaneId();
  virtual void AppendLinkArguments(sh_stringbuffer* buffer, const RPHtmlLinkBlock* link, std::int32_t first);

  // ---- styles
  // The style record of an object for the current row and its display
  // text into text (the caller's).
  virtual void FillObjectStyle(RPObjectDef* object, RPXHTMLObjectStyle* style, std::u16string* text,
                               std::uint32_t bandColor);
  virtual void FillFontStyle(RPXHTMLObjectStyle* style, const RPFontRecord* font, const RPObjectBackground* back,
                             RPAttrValue* alignment, std::uint32_t color, std::uint32_t bandColor);
  // The border corrections under the thin-border switch: the border's
  // width, the object moved back by the border (dimensions 1 x, 2 y, 3
  // both) and, for MSIE, grown by it (1 width, 2 height, 3 both); the
  // sequence of the three for a bordered object.
  virtual void AdjustBorderStyle(RPXHTMLObjectStyle* style);
  virtual void AdjustPositionForBorder(RPXHTMLObjectStyle* style, std::int32_t dimensions);
  virtual void AdjustSizeForBorder(RPXHTMLObjectStyle* style, std::int32_t dimensions);
  void AdjustForBorder(RPXHTMLObjectStyle* style);

  // ---- objects
  virtual void RenderObject(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* text,
                            std::int32_t bandFlag);
  virtual void RenderColumn(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value);
  // bandFlag: the object is a header text that may sort by its column.
  virtual void RenderTextColumn(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value,
                                const RPHtmlLinkBlock* link, RPAttrValue* valueIsHtml, RPAttrValue* appendedHtml,
                                std::int32_t mnemonics, std::int32_t bandFlag = 0);
  virtual void RenderEditColumn(RPColumnDef* column, RPXHTMLObjectStyle* style, const char16_t* value);
  virtual void RenderEditMaskColumn(RPColumnDef* column, RPXHTMLObjectStyle* style, const char16_t* value);
  virtual void RenderInkEditColumn(RPColumnDef* column, RPXHTMLObjectStyle* style, const char16_t* value);
  virtual void RenderDropDownListColumn(RPColumnDef* column, RPXHTMLObjectStyle* style, const char16_t* value);
  // A drop-down report column: a select of its child report's rows (data
  // and display column of the edit style), the value selected.
  virtual void RenderDropDownRowpaneColumn(RPColumnDef* column, RPXHTMLObjectStyle* style, const char16_t* value);
  virtual void RenderCheckBoxColumn(RPColumnDef* column, RPXHTMLObjectStyle* style, const char16_t* value,
                                    std::int32_t readOnly = 0);
  virtual void RenderRadioButtonsColumn(RPColumnDef* column, RPXHTMLObjectStyle* style, const char16_t* value,
                                        std::int32_t readOnly = 0);
  virtual void RenderCompute(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value);
  virtual void RenderText(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value,
                          std::int32_t bandFlag = 0);
  virtual void RenderPicture(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value);
  virtual void RenderRectangle(RPObjectDef* object, RPXHTMLObjectStyle* style);
  virtual void RenderLine(RPObjectDef* object, RPXHTMLObjectStyle* style);
  virtual void RenderButton(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value);
  virtual void RenderGroupBox(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value);
  // A graph drawn at the object's size and shown as an image whose address
  // the web context's picture store gives (empty without one).
  virtual void RenderGraph(RPObjectDef* object, RPXHTMLObjectStyle* style, const char16_t* value);
  // The page of the nested report of the current row, made by the style
  // fill (FillNestedReportStyle), placed where the object stands.
  virtual void RenderNestedReport(RPObjectDef* object, RPXHTMLObjectStyle* style);
  virtual void FillNestedReportStyle(RPObjectDef* object, RPXHTMLObjectStyle* style);
  // The measuring pass of a nested report: its place, width and border,
  // the height its page takes for the row and, in an autosizing detail
  // band, how much that page grows beyond the object's height
  // (extraHeight).
  virtual void MeasureNestedReport(RPObjectDef* object, RPXHTMLObjectStyle* style);
  // Tree pages: the expand and collapse icons of a group header (level
  // from 0; the node's number goes to the initially expanded nodes above
  // the default expansion level) and the collapsed and expanded node
  // pictures of a level; the band height in web units.
  virtual void RenderTreeExpandIcons(std::int16_t level, std::int32_t bandHeight, std::int32_t nodeValue);
  virtual void RenderTreeNodeIcons(std::int16_t level, std::int32_t bandHeight);
  // The frames of the labels of a detail row on a label sheet: one division
  // per label (the report's rows per detail, across by the sheet), sharing
  // one rule. The widest right edge (web units) into width and answered; 0
  // without rows per detail.
  virtual std::int32_t RenderLabelFrames(std::int32_t* width);
  // The one-line size of a text in the style's font (its quoted face, its
  // line height in points, weight left to the font), in web units: 1, or 0
  // when it cannot be measured (no screen context, no face). An empty text
  // measures 0 x 0.
  std::int32_t MeasureText(const RPXHTMLObjectStyle* style, const char16_t* text, std::int32_t* width,
                           std::int32_t* height);
  // The height of a line of text in the style's font: a blank's measured
  // height (measured once a font), else the style's line height.
  std::int32_t TextLineHeight(const RPXHTMLObjectStyle* style);
  // Region number and group level of a band (the level is left alone for
  // bands that are not group bands).
  virtual void GetBandRegion(RPBandDef* band, std::int32_t* region, std::int32_t* level);
  void GetObjectRegion(RPObjectDef* object, std::int32_t* region, std::int32_t* level) {
    GetBandRegion(object ? object->band : nullptr, region, level);
  }

  // ---- the client script
  // The page script (library, submit form, client object, international
  // formats, column objects of an input form) and the row script's element
  // with the control's state.
  virtual void WriteCommonScript();
  virtual void WriteControlScript();
  // The client row object and row-info object of a row of the primary
  // buffer (withKey: the row object was written first).
  virtual void WriteRowCreation(sh_stringbuffer* out, RPDataTable* table, std::int32_t row, RPDataBuffer* rows);
  virtual void WriteRowInfoCreation(sh_stringbuffer* out, RPDataTable* table, std::int32_t row, RPDataBuffer* rows,
                                    std::int32_t withKey);
  virtual void AppendScriptValue(sh_stringbuffer* out, RPDataTable* table, std::int32_t column, const void* item,
                                 std::int32_t clientSide);
  virtual void AppendRowKey(sh_stringbuffer* out, RPDataTable* table, std::int32_t row, RPDataBuffer* rows);
  // The post-back state ("context", signed) and its parts: the body after
  // the name group, one item, a text with the context escapes.
  virtual void AppendContext(sh_stringbuffer* out);
  virtual void AppendContextBody(sh_stringbuffer* out);
  virtual void AppendContextItem(sh_stringbuffer* out, RPDataTable* table, std::int32_t column, const void* item);
  virtual void AppendContextText(sh_stringbuffer* out, const char16_t* text);
  // A template section at most once per page: by its library's file when
  // the settings name one, else expanded into out.
  virtual void IncludeSection(sh_stringbuffer* out, const char16_t* name);
  virtual void IncludeSections(sh_stringbuffer* out, const RPPtrList& names);
  // A report expression as a client function named after the page, the
  // object and the kind; its name, or "null" when it has no client form.
  virtual void WriteExpressionFunction(sh_stringbuffer* out, const char16_t* objectName, const char16_t* kind,
                                       RPAttrValue* expression, std::int32_t resultType, std::u16string* name);
  // An input form's client column of a data column with the definitions
  // of its objects, and the definition of one column object or computed
  // field (once per page) with its dependency on the column.
  virtual void WriteColumnCreation(sh_stringbuffer* out, std::int32_t column, RPColumnInfo* info);
  virtual void WriteColumnObjectDefinition(sh_stringbuffer* out, std::int32_t column, RPObjectDef* object);
  virtual void WriteComputeDefinition(sh_stringbuffer* out, std::int32_t column, RPObjectDef* object);
  void ExpandScriptSection(const char16_t* section, SH_TEMPLATE_ARGS* args, sh_stringbuffer* out) override;
  void IncludeScriptSection(sh_stringbuffer* out, const char16_t* section) override { IncludeSection(out, section); }
  void ScriptBandRegion(RPBandDef* band, std::int32_t* region, std::int32_t* level) override {
    GetBandRegion(band, region, level);
  }
  virtual void RenderRowFocusIndicator();
  // The calendar frame when a drop-down calendar was written, then the
  // text kept for after the document.
  void AppendTrailer(sh_stringbuffer* output);
  bool SectionWritten(const char16_t* name) const { return name && writtenSections_.count(name) != 0; }
  // The row script collected so far.
  const sh_stringbuffer& PageScript() const { return pageScript_; }

  RPXHTMLGenArgs* Settings() const { return settings_; }
  RPXHTML10* Writer() const { return settings_ ? settings_->xhtml : nullptr; }
  RPInstance* Instance() const { return instance_; }
  std::int32_t CurrentRow() const { return currentRow_; }
  std::int32_t FirstRow() const { return firstRow_; }
  std::int32_t RowCount() const;
  // A length of web units as the page writes it.
  std::int32_t PixelHeight() const { return pixelHeight_; }

  std::int32_t wrappedTextHeight = 0;

 protected:
  // The display text of a column, compute, text or button for the current
  // row; empty for other kinds.
  std::u16string ObjectText(RPObjectDef* object);
  // A text attribute for the current row; empty when absent.
  std::u16string AttrText(RPAttrValue* attr);
  std::int32_t AttrLong(RPAttrValue* attr, std::int32_t otherwise = 0);
  std::int32_t AttrWeb(RPAttrValue* attr);
  // Event attributes: whether objects carry them; the arguments reset for
  // the object (column -1 and offset 0 for objects that are not columns)
  // with its region and group level; the section expanded.
  bool EventsWritten() const;
  // The detail column, computed field or text that a header text of an
  // XML-web grid sorts by: the first that starts at its x; null for none.
  RPObjectDef* SortedColumn(const RPXHTMLObjectStyle* style, std::int32_t bandFlag);
  // A number column or a computed field of a numeric result.
  bool NumericObject(RPObjectDef* object) const;
  void ResetEventArguments(RPObjectDef* object, std::int32_t column, std::int32_t offset);
  std::u16string ExpandEvents(const char16_t* section);
  // The detail marker of a tree page's detail object whose visibility
  // varies by row: " __kvband=\"detail\"", else empty.
  std::u16string DetailMarker(RPObjectDef* object);
  // The code table of a column's data column; none without.
  const RPCodeTable* CodeTableOf(const RPColumnDef* column) const;
  void WriteEditControl(RPColumnDef* column, RPXHTMLObjectStyle* style, const char16_t* value, bool ink);
  // The nested report's instance for the current row (none: nothing to
  // write), given the parent's culture when it has none; the page settings
  // of the nested generation.
  RPInstance* AcquireNested(RPReportDef* report, RPXHTMLObjectStyle* style);
  RPXHTMLNestedPage NestedPageSettings() const;
  void WriteLinkAnchor(RPObjectDef* object, const char16_t* name, const RPHtmlLinkBlock* link, bool needText,
                       const char16_t* events, const char16_t* appended, bool* opened);

  RPInstance* instance_ = nullptr;
  RPRowpane* rowpane_ = nullptr;
  RPXHTMLGenArgs* settings_;
  std::int32_t currentRow_ = -1;
  std::int32_t atPageEnd_ = 0;
  const char16_t* templateText_;
  RPHTMLTemplateArgs templateArgs_;
  std::int32_t firstRow_ = -1, endRow_ = -1;
  sh_stringbuffer trailer_{};
  std::u16string objectIdText_;
  std::u16string regionIdText_;
  std::map<std::u16string, std::int32_t> blankHeights_;
  std::int32_t pixelHeight_ = 1;
  std::int32_t calendarUsed_ = 0;
  // The nested report page made for the object being written.
  std::unique_ptr<RPXML> nestedDocument_;
  // The deepest tree levels whose icons and node pictures have their rules.
  std::int32_t expandIconLevel_ = -1, nodeIconLevel_ = -1;
  // XML-web pages: the rule number of the first detail's label frames,
  // which every detail's frames share (the style sheet repeats the first).
  std::uint32_t labelFrameRule_ = 0;
  std::int32_t summaryWritten_ = 0;
  std::u16string formName_;
  std::set<std::u16string> writtenSections_;
  std::set<const RPObjectDef*> definedObjects_;
  sh_stringbuffer pageScript_{};
  sh_stringbuffer commonScript_{};
};

class RPXHTMLAbsPositionRenderer : public RPXHTMLRenderer {
 public:
  explicit RPXHTMLAbsPositionRenderer(RPXHTMLGenArgs* settings) : RPXHTMLRenderer(settings) {}

  bool RendersBackground() override;
  bool RendersForeground() override;
  bool RendersObjectsInZeroHeightBands() override;
  RPTextRegion* CreateRegion(RPBandDef* band) override;
  void EndRender(sh_stringbuffer* output) override;

  // The height of the page so far (web units); the regions add the bands'.
  std::int32_t pageHeight = 0;
  std::int32_t widestLabelEdge = 0;
  // The group headers of a tree page, numbered from 1.
  std::int32_t treeNodeNumber = 0;
  std::int32_t reserved[2] = {};
};
