#pragma once
// The HTML renderer: the frame of a generated page (the data form, the
// wrapper of a callback page, the client-script events of regions and
// objects, the end of the page) and the object writers that the layouts
// call for each cell or layer. All markup goes through the tag writer of
// the generation settings, which the renderer owns.
#include <cstdint>
#include <set>
#include <string>

#include "engine/web/rpwalker.h"
#include "engine/web/rpwebargs.h"
#include "engine/web/rpwebcolumnscript.h"
#include "engine/web/rpwebmeasure.h"
#include "platform/gdi/types.h"

class RPGob;
class RPRowpane;
class RPHTML32;
class RPDataBuffer;
struct RPColumnDef;
struct RPFontRecord;
struct RPObjectBackground;

// The client-script template of the engine module (resource TEMPLATE 400)
// without its byte-order mark; none when the resource is missing.
const char16_t* rpClientScriptTemplate();
// Region number of a band for the client script (0 detail, 1 headers,
// background and foreground, 2 footer, 3 summary, 4 group header, 5 group
// trailer and any other) and, for group bands, the group's level from 0
// (left alone for the others).
void rpBandRegion(const RPInstance* instance, const RPBandDef* band, std::int32_t* region, std::int32_t* level);

class RPHTMLRenderer : public RPTextRenderer, public RPWebScriptHost {
 public:
  // Takes the settings (none: made by SetInstance).
  explicit RPHTMLRenderer(RPHTMLGenArgs* settings);
  ~RPHTMLRenderer() override;

  void SetInstance(RPInstance* instance) override;
  void GetRowRange(std::int32_t* first, std::int32_t* end, std::int32_t* step) override;
  void BeginDocument() override;
  void BeginRow(std::int32_t row, std::int32_t outer) override;
  void EndRow(std::int32_t, std::int32_t) override {}
  void WriteRegionEvents(sh_stringbuffer* buffer, RPBandDef* band) override;
  void EndDocument(sh_stringbuffer* output) override;

  // Whether an object of this kind is written at all; whether it is, and
  // its visible attribute is true for the current row.
  virtual bool IsObjectKindWritten(RPObjectDef* object);
  virtual bool IsObjectVisible(RPObjectDef* object);
  // RenderObject when the object is visible; none writes the empty-cell
  // filler.
  virtual void RenderVisibleObject(RPObjectDef* object);
  virtual void RenderObject(RPObjectDef* object);
  // The object's writer by kind, with its style and text.
  virtual void RenderObject(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  // The style of an object for the current row and the text it shows; row
  // offset and extra are added to the row of a column.
  virtual void FillObjectStyle(RPObjectDef* object, RPHTMLStyle* style, std::u16string* text, std::int32_t row,
                               std::int32_t rowOffset, std::int32_t extra);
  // The fillers by object kind: the style, and the text into *text.
  void FillColumnStyle(RPObjectDef* object, RPHTMLStyle* style, std::u16string* text, std::int32_t row);
  void FillComputeStyle(RPObjectDef* object, RPHTMLStyle* style, std::u16string* text);
  void FillTextStyle(RPObjectDef* object, RPHTMLStyle* style, std::u16string* text);
  void FillButtonStyle(RPObjectDef* object, RPHTMLStyle* style, std::u16string* text);
  void FillGroupBoxStyle(RPObjectDef* object, RPHTMLStyle* style, std::u16string* text);
  void FillBitmapStyle(RPHTMLStyle* style, RPObjectDef* object, std::u16string* text);
  void FillEllipseStyle(RPHTMLStyle* style, RPObjectDef* object);
  void FillRoundRectangleStyle(RPHTMLStyle* style, RPObjectDef* object) { FillEllipseStyle(style, object); }
  void FillLineStyle(RPHTMLStyle* style, RPObjectDef* object);
  void FillRectangleStyle(RPHTMLStyle* style, RPObjectDef* object);
  void FillGraphStyle(RPHTMLStyle* style, RPObjectDef* object);
  // Face, size, weight and the other font marks, alignment (above 3: left),
  // text colour and background (transparent: the fallback colour).
  void FillFontStyle(RPHTMLStyle* style, const RPFontRecord* font, const RPObjectBackground* background,
                     RPAttrValue* alignment, std::uint32_t color, std::uint32_t fallback);
  // The thin-border width of the style's border code; its class (1 thin
  // lines, 2 3D, 3 shadow and resize, 0 none).
  virtual void ApplyThinBorder(RPHTMLStyle* style);
  virtual std::int32_t GetBorderClass(const RPHTMLStyle* style);
  // The browsers' border boxes: moves the style back (ShiftForBorder) or
  // grows it (WidenForBorder) by its border; edges 1 across, 2 down, 3 both.
  void ShiftForBorder(RPHTMLStyle* style, std::int32_t edges);
  void WidenForBorder(RPHTMLStyle* style, std::int32_t edges);
  // The size of a one-line text in the style's font, in output units (an
  // empty text measures 0 x 0); false when it cannot be measured.
  bool MeasureText(const RPHTMLStyle* style, const char16_t* text, kvp::gdi::Size* size);
  // The same for the text broken at words into lines of the style's width
  // (its alignment kept): the size, the number of lines and the height of
  // one line.
  bool MeasureTextBlock(const RPHTMLStyle* style, const char16_t* text, kvp::gdi::Size* size, std::int32_t* lines,
                        std::int32_t* lineHeight);
  // The measuring font of the style: its face (between the first two
  // double quotes of its font text; none without), size, weight and marks.
  RPWebFont MeasureFont(const RPHTMLStyle* style);
  // The frames of the labels of a detail row: one rectangle per label (the
  // report's rows per detail, across by the label sheet), at the label
  // size and gaps scaled by the zoom. The widest right edge written into
  // width and answered; 0 without rows per detail.
  virtual std::int32_t WriteLabelFrames(std::int32_t* width);
  // Screen pixels as output lengths, and back.
  std::int32_t PixelsToOutputX(std::int32_t pixels);
  std::int32_t PixelsToOutputY(std::int32_t pixels);
  std::int32_t RescaleUnitsY(std::int32_t length);
  // Lines of a text shown width characters wide (wrapped at blanks, or cut
  // hard), at most maximum (-1: no limit) and at least 1.
  static std::int32_t CountTextLines(const char16_t* text, std::int32_t width, std::int32_t wrap,
                                     std::int32_t maximum);
  // A caption without its accelerator marks: "&&" one ampersand, a single
  // "&" dropped unless it begins "&nbsp;". As markup "&&" is "&amp;" and
  // "&nbsp;" stays; as text (for WriteText and attribute values) they are
  // "&" and a no-break space.
  // A text as the value of a double-quoted attribute.
  static std::u16string AttributeText(const std::u16string& text);
  static void AppendAcceleratorText(sh_stringbuffer* buffer, const char16_t* text, bool asMarkup = true);
  // At most maximum characters of the text with each blank a no-break
  // space, within the data table's text limit.
  void CopyTextWithNbsp(std::u16string* destination, const char16_t* text, std::size_t maximum);

  // The writers of the object kinds other than columns.
  virtual void WriteCompute(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteComputePicture(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteText(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteBitmap(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteButton(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteEllipse(RPObjectDef*, RPHTMLStyle*, const char16_t*) {}
  virtual void WriteLine(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteRectangle(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteRoundRectangle(RPObjectDef*, RPHTMLStyle*, const char16_t*) {}
  virtual void WriteGraph(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  // A picture (IMG) of the file, inside its link when it has one.
  void WritePicture(RPObjectDef* object, RPHTMLStyle* style, const char16_t* fileName, const RPHtmlLinkBlock* link,
                    RPAttrValue* appendedHtml);
  // A group box: FIELDSET and LEGEND where the browser has them, else a
  // box with its caption placed on its top edge.
  virtual void WriteGroupBox(RPObjectDef* object, RPHTMLStyle* style, const char16_t* caption);
  // The name of a button action (none for user-defined actions and those
  // the settings do not render).
  const char16_t* ButtonActionName(std::int32_t action) const;

  // The background of a band's row (the band's colour, transparent for a
  // band of no height; the highlight colour for a selected detail row of a
  // web report); whether the row shows as selected.
  bool BandRowStyle(RPBandDef* band, std::int32_t row, RPHTMLStyle* style);
  // The highlight colours on an object of a selected row, except on the
  // columns that show their own list.
  void HighlightObject(RPObjectDef* object, RPHTMLStyle* style);

  // The event attributes of a column, compute or text into the buffer.
  virtual void WriteObjectEvents(sh_stringbuffer* buffer, RPObjectDef* object);
  // The element id of a band for a row; empty for a band with no name.
  virtual std::u16string GetBandName(RPBandDef* band, std::int32_t row);
  // The element name of an object for the current row (index >= 0: a
  // sub-element).
  virtual std::u16string GetObjectName(RPObjectDef* object, std::int32_t index);
  virtual std::u16string GetRowpaneName();
  // Region number (0 detail, 1 headers, background and foreground, 2
  // footer, 3 summary, 4 group header, 5 group trailer and any other) and
  // group level of a band.
  virtual void GetBandRegion(RPBandDef* band, std::int32_t* region, std::int32_t* level);
  // An object's value as static text: inside its link when it has one, as
  // markup when its value-is-HTML attribute says so, in a SPAN with its
  // events in the positioned layout.
  virtual void WriteTextElement(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text) {
    WriteTextElement(object, style, text, nullptr, nullptr, nullptr, 0);
  }
  virtual void WriteTextElement(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text,
                                const RPHtmlLinkBlock* link, RPAttrValue* valueIsHtml, RPAttrValue* appendedHtml,
                                std::int32_t accelerator);
  // A column for the current row: static text, or the control of its edit
  // style on an input form.
  virtual void WriteColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteEditColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteEditMaskColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  virtual void WriteInkEditColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  // A drop-down list column: a SELECT of its code table (an edit without
  // one, text when read-only).
  virtual void WriteDropDownListColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  // A drop-down report column: a SELECT of its child report's rows (only the
  // current choice when the page fills in the others from the options
  // array), or in frame mode a text input with an arrow that opens the
  // child's frame page.
  virtual void WriteDropDownRowpaneColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  // Whether drop-downs are written as frames: Internet Explorer, the
  // settings generate them and do not suppress dynamic options, and the
  // report has a web context.
  bool UsesDropDownFrames() const;
  // The frame of a drop-down (a list or a child report's text) into output,
  // its script into script: the shim frame, the positioned box of the given
  // width and height (the drop-down height plus 20 when it has one and that
  // is smaller),
  // the box's events and script, the child's text. prefix and name give
  // the ids; rowOffset above 0 is the row count the script is told. The
  // events and script address the client object of the page's settings.
  void WriteDropDownFrame(sh_stringbuffer* output, const char16_t* childText, sh_stringbuffer* script,
                          const char16_t* prefix, const char16_t* name, std::int32_t width, std::int32_t height,
                          std::int32_t dropDownHeight, std::int32_t rowOffset, RPWebGenArgs* page);
  // A column of the query-sort row: the choice of its sort order
  // (ascending, descending, not sorted), the current criteria selected.
  virtual void WriteQuerySortColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text);
  // Radio buttons of the code table and a check box with its label; read-only
  // ones are disabled.
  virtual void WriteRadioButtonColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text,
                                      std::int32_t readOnly);
  virtual void WriteCheckBoxColumn(RPObjectDef* object, RPHTMLStyle* style, const char16_t* text,
                                   std::int32_t readOnly);
  // The link arguments as "name=value" pairs joined by "&" (a leading "&"
  // unless first), values URL-escaped, "NULL" for an empty value.
  virtual void WriteURLArguments(sh_stringbuffer* buffer, const RPHtmlLinkBlock* link, bool first);
  // The top of the next band; 0 in the table layouts.
  virtual std::int32_t GetCurrentTop() { return 0; }

  // The rows' state as the page carries it and posts it back: the whole
  // context (the page's head, then the row states, signed), the row-state context
  // (inserted, modified and deleted rows and the selection), one item of a
  // value, a text with the context escapes, and a row's key items.
  virtual void WriteRowStateContext(sh_stringbuffer* buffer);
  virtual void AppendContextString(sh_stringbuffer* buffer, const char16_t* text);
  virtual void WriteContextItem(sh_stringbuffer* buffer, RPDataTable* table, std::int32_t column, const void* value);
  // A value as a client script expression.
  virtual void WriteScriptValue(sh_stringbuffer* buffer, RPDataTable* table, std::int32_t column, const void* value);
  virtual void WriteRowKey(sh_stringbuffer* buffer, RPDataTable* table, std::int32_t row, RPDataBuffer* rows);
  virtual void WriteContext(sh_stringbuffer* buffer);
  // The client row object and the row-info object of a displayed row of
  // the primary buffer (afterRowObject: the row object was written first).
  virtual void WriteRowCreation(sh_stringbuffer* buffer, RPDataTable* table, std::int32_t row, RPDataBuffer* rows);
  virtual void WriteRowInfoCreation(sh_stringbuffer* buffer, RPDataTable* table, std::int32_t row, RPDataBuffer* rows,
                                    std::int32_t afterRowObject);

  // The page's client script: the library (inline or by file, each section
  // once per page), the submit form, the client object with its state,
  // context and locale conventions, and an input form's column objects.
  virtual void WriteClientScript();
  // The row focus indicator, hidden until the client object places it at
  // a row: the four dotted sides of the focus rectangle, or the picture.
  void WriteRowFocusIndicator();
  // The statements that complete the client object after the body.
  virtual void WriteControlCompletion();
  // Registers one more layered form with the client object.
  virtual void WriteLayerFormControl();
  // Makes a library section available once per page: by the group's file
  // when the settings name one, else its text into the buffer.
  virtual void IncludeLibrarySection(sh_stringbuffer* buffer, const char16_t* section);
  virtual void IncludeLibrarySections(sh_stringbuffer* buffer, const RPPtrList& sections);
  // The client column object of one data column (its parse, type-check and
  // validation functions), written to the page.
  virtual void WriteColumnCreation(sh_stringbuffer* buffer, std::int32_t column, RPColumnInfo* info);
  // The client objects of a column object and of a computed field that
  // depend on a data column: their formats, code table and edit mask once,
  // then the dependency on the column.
  virtual void DefineClientColumn(sh_stringbuffer* buffer, std::int32_t column, RPObjectDef* object);
  virtual void DefineClientCompute(sh_stringbuffer* buffer, std::int32_t column, RPObjectDef* object);
  // A report expression as a named client function; its name (or "null"
  // when none could be made) into name.
  virtual void WriteExpressionFunction(sh_stringbuffer* buffer, const char16_t* owner, const char16_t* purpose,
                                       RPAttrValue* expression, std::int32_t kind, std::u16string* name);
  // The column definitions' view of the page: the template and the
  // page's library sections.
  void ExpandScriptSection(const char16_t* section, SH_TEMPLATE_ARGS* args, sh_stringbuffer* out) override;
  void IncludeScriptSection(sh_stringbuffer* out, const char16_t* section) override;
  void ScriptBandRegion(RPBandDef* band, std::int32_t* region, std::int32_t* level) override;

  // The locale's conventions for the client (the report's culture text, else
  // the profile's intl section).
  std::u16string GetDateFormat(bool longDate);
  std::u16string GetTimeFormat();
  std::u16string GetPositiveCurrencyFormat();
  std::u16string GetNegativeCurrencyFormat();
  std::u16string LocalizeNumberFormat(std::u16string text);
  std::u16string GetMaskDateFormat();
  std::u16string GetMaskTimeFormat(bool fraction);
  // A currency edit mask from the mask text: the mask, the symbol text as
  // it stands beside the digits and whether it leads.
  void BuildCurrencyMask(const char16_t* maskText, std::u16string* mask, std::u16string* symbol, bool* leading);

  // After the walk: the after-page text and the resource callback.
  void FinishPage(sh_stringbuffer* output);
  void SetGraphImages(std::int32_t on) { graphImages_ = on; }

  // The display text of an object for the current row (the caller's copy).
  std::u16string ObjectText(RPObjectDef* object);
  RPHTMLGenArgs* Settings() const { return settings_; }
  RPHTML32* Writer() const { return settings_ ? settings_->writer : nullptr; }
  RPInstance* Instance() const { return instance_; }
  std::int32_t CurrentRow() const { return currentRow_; }
  bool WebReport() const { return settings_ && settings_->webReport; }
  // The bands of a web report's page, and of a drop-down's frame page (its
  // client finds the row clicked by them), carry their names as ids.
  bool NamesBands() const { return WebReport() || (settings_ && settings_->dropDownPage); }

  // The thin-border switch of the process, copied when the renderer is made.
  std::int32_t thinBorders;

 protected:
  RPInstance* instance_ = nullptr;
  RPRowpane* report_ = nullptr;
  RPHTMLGenArgs* settings_;
  std::int32_t currentRow_ = -1;
  std::int32_t outer_ = 0;
  const char16_t* template_;
  RPHTMLTemplateArgs args_;
  std::int32_t first_ = -1, end_ = -1;
  sh_stringbuffer afterPage_{};
  sh_stringbuffer resources_{};
  std::int32_t graphImages_ = 1;
  std::u16string formName_;
  // Library sections made available in this page, and the layered forms.
  std::set<std::u16string> includedSections_;
  std::int32_t layerForms_ = 0;
  std::int32_t calendarWritten_ = 0;
  // Objects whose client definitions the page holds.
  std::set<const RPObjectDef*> definedObjects_;
  // Columns whose options array (and frame page) this page holds.
  std::set<std::u16string> optionArrays_;

 private:
  // A locale value: the culture text's, else the profile's, else the default.
  std::u16string LocaleText(const char16_t* key, const char16_t* fallback, std::size_t limit);
  std::u16string OriginalBackground();


  // Client events by the dynamic event hook's attributes (Internet Explorer
  // outside drop-down pages), else by the template.
  bool HookForm() const;
  void AppendEvents(sh_stringbuffer* events, const char16_t* section, const std::u16string& hookExtra,
                    RPColumnDef* column, const char16_t* afterLevel = nullptr);
  // Old Netscape's layered form around a control (and the SPAN of the
  // positioned layout when spanAlways): whether the form was opened.
  bool OpenLayeredForm(RPHTMLStyle* style, bool spanAlways);
  void CloseLayeredForm(bool layered, bool spanAlways);
  void WriteEditControl(RPColumnDef* column, RPHTMLStyle* style, const char16_t* text, std::uint32_t kind);
  const RPCodeTable* CodeTableOf(const RPColumnDef* column) const;
  // Row, column, name, row offset, the required flag, region and level.
  void PrepareControlArguments(RPColumnDef* column);
  void ButtonState(RPHTMLStyle* style, std::int32_t readOnlyArgument, std::uint16_t* tab, std::int32_t* readOnly);
  void ReadOnlyEvents(sh_stringbuffer* out, const sh_stringbuffer& events, const char16_t* section);
  // The text input of a drop-down frame with its arrow: left aligned, the
  // thin-border correction, the arrow in the look and unit code given.
  void WriteDropDownInput(RPColumnDef* column, RPHTMLStyle* style, const char16_t* text, const sh_stringbuffer& events,
                          const char16_t* cellId, const std::u16string& appended, std::int32_t readOnly,
                          std::int32_t unitCode);
  // A drop-down of a read-only cell or report is its static text: whether
  // it was written so.
  bool WrittenAsText(RPColumnDef* column, RPHTMLStyle* style, const char16_t* text);
  // Appends one [display, data] pair of an options array.
  void AppendOptionPair(sh_stringbuffer* script, bool first, const char16_t* display, const char16_t* data);
  // Template arguments and events of a non-column object (column -1).
  void ObjectEvents(sh_stringbuffer* events, RPObjectDef* object, const char16_t* section, const std::u16string& hook);
  // The display of a null value by the column's format: false when the value
  // is not null or the column has no format.
  bool NullText(RPColumnDef* column, std::int32_t row, std::u16string* text);
  // A link's address with its arguments ("?" added when it holds none).
  std::u16string LinkHref(const RPHtmlLinkBlock* link);
  // The thin-border correction of a style with a border: width, shift and
  // growth for the browser.
  void ThinBorderBox(RPHTMLStyle* style);
  // One screen pixel in output units.
  std::int32_t PixelSize();
  // An image of the source: by the browser, inside a SPAN for Netscape's
  // positioned layout.
  void WriteImageElement(const char16_t* source, RPHTMLStyle* style, const char16_t* events);
  // The web context's value for a picture file, else the file; slashes for
  // backslashes.
  std::u16string PictureSource(const std::u16string& file);
};
