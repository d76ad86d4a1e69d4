#pragma once
// The paint service of a report: one per report object, the report's way
// to fonts, pens, brushes, backgrounds, text colour, the band rectangles of
// the control window, the row focus indicator, borders and bevels, and the
// visitor that paints each kind of object. GDI objects are shared by equal
// attribute values through caches that hang off the instance record and
// live as long as its pool.
#include <cstdint>
#include <vector>

#include "engine/definition/rpobject.h"
#include "engine/definition/rppaintcontext.h"
#include "engine/definition/rpvisitor.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/types.h"

struct RPPenBlock;
struct RPCheckboxRecord;
struct RPObjectBackground;
struct RPBrushBlock;
struct OS_IMAGE;
struct RPTreeNode;
using RPTreePaintNode = RPTreeNode;
class RPCtrlDrawService;
class RPScreenRenderer;
namespace kvp::usr { struct PaintStruct; }

// RPInstance::paintFlags.
inline constexpr std::uint32_t RP_PAINT_HAS_FOCUS = 0x1;   // the control window has the keyboard focus
inline constexpr std::uint32_t RP_PAINT_VERSION4 = 0x2;    // the system is version 4 or later
inline constexpr std::uint32_t RP_PAINT_REFERENCE = 0x4;   // text goes through the reference device context

// Cache entries of the window (the instance's pool; never unlinked).
struct RPCursorEntry {
  RPCursorEntry* next;
  void* cursor;
  std::int32_t shared;
};
struct RPAnimatedImage {
  RPObjectDef* object;
  std::int32_t row;
  std::int32_t delay;       // of the frame shown, milliseconds: the entry's timer interval
  void* image;
  std::int32_t pending;     // the entry's timer is still to be started (set when it is made)
};


class RPPaintService : public IRPPaintService, public IRPVisitor {
 public:
  explicit RPPaintService(RPRowpane* owner);
  ~RPPaintService() override;

  // Slots 0 to 26.
  IRPVisitor* GetVisitor() override { return this; }
  RPPaintContext* SetPaintContext(RPPaintContext* context) override;
  void DrawRowFocusIndicator() override;
  void ReleasePaintObjects(std::int32_t keepScreenFonts) override;
  // The report's own background (opaque unless its colour is transparent).
  void SetBackground(RPBackgroundBlock* background, RPPaintContext* context, const kvp::gdi::Rect* rect, double a,
                     double b, double c) override;
  // The same with the background mode of an object (1 transparent).
  void SetBackgroundWithMode(std::int16_t mode, const RPBackgroundBlock& background, RPPaintContext* context,
                             const kvp::gdi::Rect* rect, double a, double b, double c);
  void SelectFont(RPFontRecord* font, RPPaintContext* context, std::int32_t measure, std::int32_t force) override;
  // After an object is drawn, for an instance that releases its GDI objects
  // after each object (rpGDICacheControl): the first of the font's handles
  // that is made, and the context's current pen and (with `brush`) brush.
  // The next selection makes them again.
  void ReleaseObjectFont(RPFontRecord* font, RPPaintContext* context);
  void ReleaseObjectPenAndBrush(RPPaintContext* context, bool brush);
  std::int32_t BuildLogFont(RPFontRecord* font, kvp::gdi::LogFont* out, kvp::HDC dc) override;
  void SelectTextColor(std::int32_t color, RPPaintContext* context) override;
  void FreeBandRegions() override;
  void SetClientSize(std::int16_t width, std::int16_t height) override;
  std::int32_t CheckBoxClick(std::int32_t x, std::int32_t y) override;
  std::int32_t GetCheckBoxTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out) override;
  std::int32_t InvalidateCheckBox(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText) override;
  std::int32_t DropDownButtonClick(std::int32_t x, std::int32_t y) override;
  std::int32_t GetDropDownEditRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out,
                                   std::int32_t minimumHeight) override;
  std::int32_t InvalidateControlRect(const kvp::gdi::Rect* rect, std::int32_t erase) override;
  void InvalidateWindow(kvp::HWND window, const kvp::gdi::Rect* rect, bool erase) override;
  std::int32_t MoveDropDownList(std::int32_t style, const kvp::gdi::Rect* item, std::int32_t listHeight,
                                std::int32_t minimumHeight) override;
  std::int32_t ShowDropDownList(void* list, void* edit, std::int32_t command) override;
  std::int32_t RepositionDropDownList(std::int32_t minimumHeight) override;
  std::int32_t RadioButtonClick(std::int32_t x, std::int32_t y) override;
  std::int32_t GetRadioButtonTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out) override;
  std::int32_t InvalidateRadioButtons(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText) override;
  void DrawBorder(RPPaintContext* context, RPGob* object, const kvp::gdi::Rect* rect, std::int32_t style,
                  const kvp::gdi::Rect* excluded) override;
  void DrawBevel(kvp::HDC dc, std::int32_t step, const kvp::gdi::Rect* outer, const kvp::gdi::Rect* inner,
                 const kvp::gdi::Rect* excluded, const std::int32_t colors[4]) override;
  std::int32_t InflateByBorder(std::int32_t style, const kvp::gdi::Rect* in, kvp::gdi::Rect* out) override;
  std::int32_t GetBorderThickness(std::int32_t style, kvp::gdi::Rect* out, kvp::gdi::Size* size) override;

  // The visitor. The report, its bands, the detail rows with their groups
  // and the summary, columns and computed fields are painted here, every
  // other kind in its own visit (the crosstab's cells are columns and
  // computed fields of its own report: its visit draws nothing).
  std::int32_t VisitRowpane(RPRowpane* report) override;
  std::int32_t VisitGroup(RPGroup*) override { return 1; }
  std::int32_t VisitBackgroundBand(RPBand* band) override;
  std::int32_t VisitDetailBand(RPBand* band) override;
  std::int32_t VisitFooterBand(RPBand* band) override;
  std::int32_t VisitForegroundBand(RPBand* band) override;
  std::int32_t VisitHeaderBand(RPBand* band) override;
  std::int32_t VisitSummaryBand(RPBand*) override { return 1; }
  std::int32_t VisitBitmap(RPGob* object) override;
  std::int32_t VisitButton(RPGob* object) override;
  std::int32_t VisitColumn(RPGob* column) override;
  std::int32_t VisitCompute(RPGob* field) override;
  std::int32_t VisitCrosstab(RPGob*) override { return 1; }
  std::int32_t VisitEllipse(RPGob* object) override;
  std::int32_t VisitGraph(RPGob* object) override;
  std::int32_t VisitGroupBox(RPGob* object) override;
  std::int32_t VisitInkPic(RPGob* object) override;
  std::int32_t VisitLine(RPGob* object) override;
  std::int32_t VisitOle(RPGob* object) override;
  std::int32_t VisitRectangle(RPGob* object) override;
  std::int32_t VisitReport(RPGob* object) override;
  std::int32_t VisitRoundRectangle(RPGob* object) override;
  std::int32_t VisitTableBlob(RPGob* object) override;
  std::int32_t VisitText(RPGob* object) override;

  // The objects of a header, footer, foreground or background band (the
  // band's rectangle against the update region, its colour, then each
  // visible object through its Accept): 1.
  std::int32_t PaintBandObjects(RPBand* band);
  // The two lines that mark where a page of the layout begins, at y over
  // the pane's width, in the 3-D colours that differ from the background.
  void DrawPageSeparator(std::int32_t y, std::int32_t left, std::int32_t right, std::uint32_t background);
  // The horizontal extent of the context's pane.
  void PaneExtent(std::int32_t* left, std::int32_t* right) const;
  // The timers of animations made during the paint: 100 + the entry's
  // index at the entry's interval, each started once.
  void StartPendingAnimations();

  // Pens and brushes of the drawing objects, shared through the caches;
  // force releases every cached object first and takes no entry.
  void SelectPen(RPPenBlock* pen, RPPaintContext* context);
  void SelectBrush(RPBrushBlock* brush, RPPaintContext* context, std::int32_t force);
  // The clip regions of every band made again (FreeBandRegions first).
  void CreateBandRegions();
  // The client rectangle SetClientSize gave the band (its definition keeps
  // it with its clip regions).
  static kvp::gdi::Rect BandRect(const RPBandDef* band);
  // Lets queued messages run during a long print pass: 1 to stop (the job
  // was cancelled or failed, a quit message came, or the instance is gone).
  std::int32_t PumpMessagesWhilePrinting();
  // The index of the (object, row) pair in the animated-picture table
  // (added when asked), or -1.
  std::int32_t FindAnimatedImage(RPObjectDef* object, std::int32_t row, void* image, std::int32_t add);

  // Backgrounds. The fill (gradient, picture, translucent colour) of a
  // background's brush part over a rectangle: 1 when it painted. An
  // object's background: its attribute values evaluated, then as slot 5
  // with its mode. A fill inside a region only. The band of a row (the
  // highlight colour for a selected one) and the summary below the last
  // row.
  std::int32_t FillBackground(const RPBackgroundBlock& background, kvp::HDC dc, const kvp::gdi::Rect& rect, double a,
                              double b, double c);
  // Whether the background needs a fill brush (more than a plain colour).
  static bool NeedsFill(const RPBackgroundBlock& background);
  void SetObjectBackground(const RPObjectBackground* background, RPPaintContext* context,
                           const kvp::gdi::Rect* rect);
  std::int32_t FillBackgroundInRegion(const RPBackgroundBlock& background, kvp::HDC dc, kvp::HRGN region);
  void FillBandBackground(RPBand* band, bool highlighted);
  void FillBandBackgroundIn(RPBand* band, kvp::HRGN region, bool highlighted);
  void FillSummaryBackground();
  // The fill of an object's background group (gradient, picture,
  // translucent colour; not a plain colour) over a region, or over a
  // rectangle (shape 0), rounded rectangle (1, with its corners) or ellipse
  // (2): 1 when it painted.
  std::int32_t FillObjectBackgroundInRegion(const RPObjectBackground* background, kvp::HRGN region);
  std::int32_t FillObjectBackground(const RPObjectBackground* background, const kvp::gdi::Rect& rect,
                                    std::int32_t shape, std::int32_t cornerWidth, std::int32_t cornerHeight);

  // Text turned by the font's escapement, through the shared text drawer.
  void DrawRotatedText(const char16_t* text, kvp::gdi::Rect* rect, const kvp::gdi::LogFont& font,
                       std::uint32_t escapement);
  // The parts of a group box: the rectangle less its border (in/out), the
  // caption, the gap in the frame under it, the frame and the interior.
  void LayoutGroupBox(RPGob* object, kvp::gdi::Rect* rect, kvp::gdi::Rect* text, kvp::gdi::Rect* gap,
                      kvp::gdi::Rect* frame, kvp::gdi::Rect* interior);
  // The display text of a column value (none: null) into a buffer of
  // capacity characters; result is the formatter's answer. 1 when a text
  // was made.
  std::int32_t FormatValueText(RPGob* column, const void* value, std::int32_t* result, char16_t* buffer,
                               std::int32_t capacity);
  // A picture object or a picture a column shows, for a row.
  void DrawPicture(std::int32_t row, RPGob* object, const char16_t* file);
  // An image of a picture file for the context's device at a size (a
  // transparent colour, page and rotation when given); none when it cannot
  // be made.
  OS_IMAGE* CreateImage(const char16_t* file, std::int32_t width, std::int32_t height,
                        const std::uint32_t* transparent, std::int32_t page, std::int32_t rotation);
  // Draws (prints) an image at the rectangle's corner; an animated one is
  // kept in the animation table for (object, row) and drawn on the control
  // window: true when the table took it (the caller keeps no copy).
  bool DrawImage(RPObjectDef* object, std::int32_t row, OS_IMAGE* image, const kvp::gdi::Rect& rect);
  // Every visible object of a band for one row: 1 when the print pass was
  // asked to stop.
  std::int32_t PaintDetailRowObjects(RPBand* band, std::int32_t row);

  // The columns drawn by the report itself: check boxes, radio buttons and
  // drop-down lists in their item rectangle.
  void PaintCheckBoxColumn(RPPaintContext* context, std::int32_t row, RPGob* column, const kvp::gdi::Rect& item);
  void PaintRadioButtonColumn(RPPaintContext* context, std::int32_t row, RPGob* column, const kvp::gdi::Rect& item);
  void PaintDropDownColumn(RPPaintContext* context, std::int32_t row, RPGob* column, const kvp::gdi::Rect& item);
  // A rich-text item, handed to the report's rich-text editor (made on
  // first use): 1 when it painted, 0 when the report has no editor.
  std::int32_t PaintRichTextColumn(RPPaintContext* context, std::int32_t row, RPGob* column,
                                   const kvp::gdi::Rect& item);
  // The tree style (engine/control/rptreepaint.h): lines, expand boxes and
  // icons over the rows first to last; one node without and with icons;
  // a line (dotted on the screen, solid on paper; none where the
  // definition hides it); a node's box, its icon; the centre of a node's
  // box (child: of its icon) in client pixels; the tree area's top and
  // bottom; a length of k screen pixels at 100 percent in pixels of the
  // device and zoom.
  std::int32_t PaintTreeLines(std::int32_t first, std::int32_t last);
  std::int32_t PaintTreeNode(const RPTreePaintNode* node, std::int32_t first, std::int32_t last);
  std::int32_t PaintTreeNodeWithIcon(const RPTreePaintNode* node, std::int32_t first, std::int32_t last);
  void DrawTreeLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, bool leaf);
  std::int32_t DrawTreeExpandBox(const RPTreePaintNode* node);
  std::int32_t DrawTreeNodeIcon(const RPTreePaintNode* node);
  void GetNodePoint(const RPTreePaintNode* node, std::int32_t* x, std::int32_t* y, bool child);
  void GetTreeAreaExtent(std::int32_t* top, std::int32_t* bottom);
  std::int32_t TreeUnitsAt100(std::int32_t pixels) const;
  // A bitmap made device-independent for a printer's device context, and
  // an icon on a bitmap of a colour (the caller deletes both).
  static kvp::HBITMAP MakePrintableBitmap(kvp::HDC screen, kvp::HBITMAP bitmap, kvp::HDC target);
  static kvp::HBITMAP IconToBitmap(kvp::HICON icon, std::int32_t width, std::int32_t height, std::uint32_t colour);

  // The context's selections start afresh (after an edit-style column).
  static void ResetContextCache(RPPaintContext* context);

  // The edit-style glyphs: a check box (state on, off or other; side s)
  // at the item's left or right, a radio button in its cell, and a
  // drop-down button at the item's right edge (the item's right edge
  // becomes the button's split line).
  void DrawCheckBox(kvp::HDC dc, std::uint32_t flags, std::int32_t state, std::int32_t size, const kvp::gdi::Rect& item,
                    std::uint32_t textColor, std::uint32_t backColor, const RPCheckboxRecord* box,
                    std::int32_t alignment, bool hot);
  void DrawRadioButton(kvp::HDC dc, std::uint32_t flags, bool checked, std::int32_t size, const kvp::gdi::Rect& cell,
                       std::uint32_t penColor, std::uint32_t backColor, bool hot);
  void DrawDropDownButton(kvp::HDC dc, std::uint32_t flags, kvp::gdi::Rect* item, bool rightToLeft, bool highlighted,
                          std::uint32_t backColor, bool hot);

  // The themed drawing of the control window (none: the classic look).
  RPCtrlDrawService* themed = nullptr;
  // The active renderer: the screen renderer of the report unless a
  // printing or saving layer put its own in.
  RPScreenRenderer* renderer = nullptr;
  // The newspaper column being painted (from 1; 0 outside newspaper
  // columns), set by the page layer that paints them.
  std::int32_t newspaperColumn = 0;
  RPRowpane* owner;
  RPInstance* instance() const { return owner ? owner->instance : nullptr; }
  RPPaintContext* context = nullptr;

 private:
  void ApplyCharacterExtra(RPFontRecord* font, RPFontEntry* entry, RPPaintContext* context, bool printer,
                           bool measure);
  bool Printing() const;
  bool Preview() const;
  bool Aborted() const;
  bool ExportRendering() const;
  bool InUpdate(const kvp::gdi::Rect& rect) const;
  // Selects a clip region (none: the whole surface) within the update
  // region; nothing while rendering for export.
  void SelectClip(kvp::HRGN region);
  // kind: 1 header, 2 footer, 4 foreground, 5 background.
  std::int32_t VisitOuterBand(RPBand* band, RPBandDef* record, std::int32_t kind);
  // One area of the detail band (a group header, the row, a trailer, the
  // summary): clipped to the band's pane region, its background (1 the
  // band's, 2 the summary's, 0 none) and its objects for the row; 1 when
  // the print pass was asked to stop.
  std::int32_t PaintDetailArea(RPBand* band, kvp::gdi::Rect area, std::int32_t row, bool highlighted,
                               kvp::HRGN work, std::int32_t background);
  // The client rectangle of a column or computed field in the row (its
  // computed height when it sizes itself), and the one-line rule of the
  // cell painters: a cell lower than one and a half lines of its font is
  // drawn on one line (centred vertically on paper).
  kvp::gdi::Rect CellRect(RPGob* object, std::int32_t row, bool showDefinition);
  std::uint32_t OneLineRule(std::uint32_t format, std::int32_t height);
  RPScreenRenderer* ownRenderer_ = nullptr;
  // A rectangle, rounded rectangle (1) or ellipse (2) with its pen and
  // brush groups.
  std::int32_t PaintShape(RPGob* object, std::int32_t shape);
  // An ink picture (or table blob) object: its border, and its content
  // drawn by the report's site manager of the kind.
  std::int32_t PaintSiteObject(RPGob* object, bool ink);
  // The graph and the OLE object being painted (not painted again from
  // inside their own paint).
  RPGob* paintingGraph_ = nullptr;
  RPGob* paintingOle_ = nullptr;
  // The tree's state pictures (expanded, collapsed), loaded once.
  kvp::HBITMAP treeStateBitmaps_[2] = {};
  double ZoomFactor() const;
  // Every band of the report with its definition, in layout order.
  template <typename F>
  void ForEachBand(F&& f) const;
};

// The paint service of a report, made with the report.
RPPaintService* rpCreatePaintService(RPRowpane* owner);
// The selected-row test of the object painters, never while printing: a
// detail object on a selected row, or an object whose band's tree level
// holds the tree's current node at the row.
bool rpObjectRowSelected(RPInstance* instance, const RPObjectDef* object, std::int32_t row);
// The tree level of the band that holds an object: its group's level for
// a group header or trailer, the leaf level (the number of groups) for the
// detail band, -1 for the other bands.
std::int16_t rpObjectTreeLevel(const RPInstance* instance, const RPObjectDef* object);
// The grid painter of the grid-like styles, run by the report visit after
// the footer (installed by the grid layer; without one the report visit
// answers 0 for those styles); the previous one.
// The group bands painted with a row: the headers above it (shown at the
// first row painted and after a page change, else where their group
// starts), then the trailers below it from the innermost group out; each
// with its top in the layout and its height in pixels. A trailer of a
// group without a trailer band has no band.
struct RPRowGroupBand {
  RPGroup* group;
  RPBand* band;
  bool header;
  std::int32_t top;
  std::int32_t height;
};
void rpRowGroupBands(RPInstance* instance, RPRowpane* owner, std::int32_t row, bool firstShown,
                     std::vector<RPRowGroupBand>* out);

using RPGridPainter = std::int32_t (*)(RPRowpane* report, RPPaintContext* context);
RPGridPainter rpSetGridPainter(RPGridPainter painter);
// The point about which text turned by its font's escapement is rotated
// inside its rectangle, for an alignment (1 right, 2 centre, else left):
// by the "KVESCAPEMENTMODE" setting of section "KV", read once per process.
void rpRotatedTextAnchor(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                         std::int32_t alignment, double* x, double* y);
void rpResetRotatedTextAnchorMode();
// Paints a report window through control slot 3: the paint record of the
// window (or the given device context and rectangle), the client size
// given to the bands, both panes of a split window; the report visit's
// answer, -1 without an instance or a device context.
std::int32_t rpPaintReportWindow(RPRowpane* report, kvp::HDC dc, const kvp::gdi::Rect* rect);
// Makes every report get its paint service when its services are made
// (the library's entry installs it).
void rpInstallPaintService();
// The "DetailPos" value the band layout reads once per process (tests).
void rpResetDetailPosSetting();
