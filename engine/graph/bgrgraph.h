#pragma once
// The graph record and its data. A graph lives in a storage pool of its own:
// creating it makes the pool, destroying it gives back the drawing objects
// it made and frees the pool at once. Its data is a grid of categories
// (1-based, owned clones of values, kept sorted when the list is sorted)
// and series (1-based; each holds one data item per category position), the
// items borrowing their series' style until one of their colours is set.
//
// Results follow the graph functions' rule: 0 done, 1 nothing to do or a
// value clamped, -1 a missing object, a bad argument or a setting the graph
// type refuses.
#include <cstdint>
#include <string>

#include "engine/graph/bgrvalue.h"

class BGRGraph;

// Base kinds of the graph types.
inline constexpr std::int32_t BGR_KIND_AREA = 0;
inline constexpr std::int32_t BGR_KIND_BAR = 1;
inline constexpr std::int32_t BGR_KIND_COLUMN = 6;
inline constexpr std::int32_t BGR_KIND_LINE = 11;
inline constexpr std::int32_t BGR_KIND_PIE = 12;
inline constexpr std::int32_t BGR_KIND_SCATTER = 13;

// The base kind of a graph type (0 to 16); -1 for another value.
std::int32_t bgrBaseKind(std::int32_t type);

// The categories of a graph: owned clones, sorted 0 not, 1 ascending, 2
// descending.
class BGRCategoryList : public BGRObject {
 public:
  BGRCategoryList(BGROwner owner, BGRGraph* graph);
  // Every category of another list remade for this graph, same sort.
  BGRCategoryList(BGROwner owner, BGRGraph* graph, const BGRCategoryList& other);
  ~BGRCategoryList() override;

  std::int32_t Count() const { return values->Count(); }
  // None outside 1 to count.
  BGRValue* Get(std::int32_t position) const;
  // The first category equal to the value (or to a text), or -1.
  std::int32_t Find(BGRValue* value) const;
  std::int32_t FindText(const char16_t* text) const;
  // A clone of the value: in a sorted list at its place (an equal category
  // answers its position and nothing is inserted); unsorted, with unique an
  // equal category answers its position, a position from 1 to count inserts
  // there (with an empty item in every series), any other appends. The
  // position; -1 for a position below 0.
  std::int32_t Insert(BGRValue* value, std::int32_t position, bool unique);
  std::int32_t InsertText(const char16_t* text, std::int32_t position, bool unique);
  // A clone at the position (above count: count + 1), replacing what was
  // there; the position, 0 for one below 1.
  std::int32_t Set(std::int32_t position, BGRValue* value);
  // Removes the category equal to the value and the item at its position
  // from every series; -1 when absent, else 0.
  std::int32_t Delete(BGRValue* value);
  void DeleteAll();
  // 0 for the same direction; otherwise stored and, with the graph's own
  // data, applied at once (the items move with their categories).
  std::int32_t SetSort(std::int32_t direction);
  void SortNow();

  BGRPtrArray* values;
  BGRGraph* graph;
  std::int32_t sort = 0;
};

class BGRSeries;

// One value of a series at a category position.
class BGRDataItem : public BGRElement {
 public:
  BGRDataItem(BGROwner owner, BGRColorSet* seriesStyle) : BGRElement(owner, seriesStyle) {}
  ~BGRDataItem() override;
  std::int32_t ClickedKind() const override { return 2; }
  // Destroys both values and marks the item null.
  void MakeNull();
  // Takes over the values in place of its own (null without a value; none
  // of them may be the item's own).
  void Take(BGRValue* category, BGRValue* value);

  std::int32_t isNull = 1;
  BGRValue* x = nullptr;  // a scatter item's own category value
  BGRValue* y = nullptr;
  std::int32_t explode = 0;
  std::int32_t symbol = 88;      // 88: the series' symbol
  std::int32_t lineType = 88;    // 88: the series' line type
  std::int32_t transparency = -1;  // -1: the series' value
  std::int32_t labelling = -1;     // -1: the series' value
  BGRSymbolBitmap* symbolBitmap = nullptr;  // code 77, or a built-in one loaded
  BGRColorSet* lineStyle = nullptr;         // the line colour's own style
};

// The overlay prefix of a series name.
inline constexpr char16_t BGR_OVERLAY_PREFIX[] = u"@OVERLAY\t";

class BGRSeries : public BGRElement {
 public:
  // The name without its overlay prefix; overlay when it had one.
  BGRSeries(BGROwner owner, BGRGraph* graph, const char16_t* name);
  // A copy of a series of another graph for this graph (number n): name,
  // label and display attributes, colours and fill, every item with its
  // values and settings, and the series' own settings.
  BGRSeries(BGROwner owner, BGRGraph* graph, BGRSeries& source, std::int32_t n);
  ~BGRSeries() override;
  std::int32_t ClickedKind() const override { return 1; }

  const char16_t* Name() const { return name_ ? name_ : u""; }
  // A copy; -1 for none.
  std::int32_t SetName(const char16_t* name);
  std::int32_t ItemCount() const { return items->Count(); }
  BGRDataItem* Item(std::int32_t n) const { return static_cast<BGRDataItem*>(items->Get(n)); }
  // The item at n, made when missing; none when it cannot be made.
  BGRDataItem* MakeItem(std::int32_t n);
  // Line type, symbol and overlay for the graph's base kind and number n.
  void Refresh(std::int32_t n);
  // 1 on a line, pie or scatter graph (the flag cleared), else 0.
  std::int32_t SetOverlay(bool on, std::int32_t n);
  // Items whose transparency differs from the series' present value fall
  // back to it first; then the value is stored (no range check).
  void SetTransparency(std::int32_t value);
  void SetLabelling(std::int32_t value);
  // A built-in symbol (0 none, 1 to 13): -1 for 77, 0 for the code it has;
  // -2 when its bitmap cannot be loaded (the code is kept). A custom bitmap
  // by resource name (code 77; none clears the symbol): 0, -2 not loaded.
  std::int32_t SetSymbol(std::int32_t code);
  std::int32_t SetCustomSymbol(const char16_t* name);
  std::int32_t SetLineType(std::int32_t type);
  // Made on a line style of its own (a copy of the line style, or of the
  // series style): 1 when unchanged, 0.
  std::int32_t SetLineColor(std::uint32_t color);
  // The line style's Color, or the series style's.
  std::uint32_t LineColor();

  BGRStringValue* label = nullptr;
  BGRDisplayAttr* attr = nullptr;
  std::int32_t symbol = 0;
  std::int32_t lineType = 5;
  std::int32_t overlay = 0;
  BGRPtrArray* items;
  BGRGraph* graph;
  std::int32_t transparency = 0;
  std::int32_t labelling = 0;
  BGRSymbolBitmap* symbolBitmap = nullptr;
  BGRColorSet* lineStyle = nullptr;  // own, or none: the series style serves

 private:
  void ReleaseSymbol();
  char16_t* name_ = nullptr;
};

// Axis codes.
inline constexpr std::int32_t BGR_AXIS_SERIES = 0;
inline constexpr std::int32_t BGR_AXIS_CATEGORY = 1;
inline constexpr std::int32_t BGR_AXIS_VALUE = 2;

// One of the three axes of a graph, its style the colours of its lines.
class BGRAxis : public BGRElement {
 public:
  // A new axis of the kind with its defaults (the value axis: MaxVal 100,
  // Number, solid origin line; the category axis: shaded back edge).
  BGRAxis(BGROwner owner, BGRGraph* graph, std::int32_t kind);
  // A copy for another graph: settings and fixed range values; the scaling's
  // working fields start again at zero.
  BGRAxis(BGROwner owner, BGRGraph* graph, BGRAxis& source);
  ~BGRAxis() override;
  // 9 series, 10 category, 11 value axis.
  std::int32_t ClickedKind() const override { return 9 + kind; }

  // Fixed range from texts and date-times (results as the graph functions
  // of the axis give them).
  std::int32_t SetMinFromText(const char16_t* text);
  std::int32_t SetMaxFromText(const char16_t* text);
  std::int32_t SetMinDateTime(const SHTime& value);
  std::int32_t SetMaxDateTime(const SHTime& value);
  std::int32_t SetMinMaxDateTime(const SHTime& minimum, const SHTime& maximum);
  std::int32_t SetMinMaxFromTexts(const char16_t* minimum, const char16_t* maximum);
  // The entry of the scaling for an axis whose values are not plain
  // numbers: a series or category axis takes the first series label or
  // category as its minimum value. 1 when auto-scaled without both ends;
  // -2 no series, -3 no category list, -4 no category. The value axis (and
  // a scatter graph's category axis) goes on to the numeric or date-time
  // scaling by its data type (-1 for another type).
  std::int32_t ScaleByDataType(BGRValue* low, BGRValue* high);
  // Scaling (at the start of every paint). The scale transform of the
  // ScaleType (0 linear, 1 log 10, 2 log e; 0 for what it cannot take) and
  // back.
  double ToScale(double value) const;
  double FromScale(double value) const;
  // The range, steps and divisions of a Number axis from the data's
  // lowest and highest values (absent: 0); other axes go to
  // ScaleByDataType. 0.
  std::int32_t AutoScaleNumber(BGRValue* low, BGRValue* high);
  // The calendar unit, step, rounded range and divisions of a date-time
  // axis: 0, 1 when a range is needed and a value is absent.
  std::int32_t AutoScaleDateTime(BGRValue* low, BGRValue* high);
  // A value's pixel between the positions of the axis's ends (clamped to
  // the range), and its unrounded position; a value of any type.
  std::int32_t ValueToPixel(std::int32_t p0, std::int32_t p1, double value) const;
  double ValueToPosition(std::int32_t p0, std::int32_t p1, double value) const;
  std::int32_t PositionOf(std::int32_t p0, std::int32_t p1, BGRValue* value) const;
  // Minor tick n (2 to 9) within one decade of a log axis.
  std::int32_t LogMinorPosition(std::int32_t p0, std::int32_t p1, std::int32_t n) const;
  // The ends of a tic mark at p by its style (1 inside, 2 outside, 3
  // straddle) on a side (1 or -1).
  void MajorTicExtent(std::int32_t p, std::int32_t side, std::int32_t* a, std::int32_t* b) const;
  void MinorTicExtent(std::int32_t p, std::int32_t side, std::int32_t* a, std::int32_t* b) const;
  // The tick walk: each tick value is written into the expression anchor
  // and its label read back from the anchor's compute of the axis's value
  // texts. First: 0, -1 no ticks, -2 no anchor. Next: 0, -1 past the end
  // (or no walk), -2 no anchor. Previous (numeric axes, downwards from
  // the first tick): 0, -1 below the minimum, -2 no walk, -3 not a
  // Number axis, -4 a grid graph's category axis, -5 no anchor.
  std::int32_t FirstTick();
  std::int32_t NextTick();
  std::int32_t PreviousTick();
  // The widest and tallest tick label (the walk up, then down from the
  // first tick): 1 with sizes 0 for an axis without a primary line, else 0
  // (sizes 0 when there is no tick).
  std::int32_t MeasureLabels(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t* widest, std::int32_t* tallest);
  // A line of the axis registered with the graph's canvas (a 3D line in 3D
  // graphs), hit as the axis; none when it cannot be made.
  BGRPartObject* MakeLinePart(const BGRPoint3& from, const BGRPoint3& to, std::int32_t depth, std::int32_t lineType,
                              std::int32_t colorSelector);
  // A tic mark of the axis: a solid line part at depth -1.
  BGRPartObject* MakeTicPart(const BGRPoint3& from, const BGRPoint3& to);
  // The label of a value as the axis's value texts give it through the
  // expression anchor (set to the series first when series > 0); owned by
  // the caller, none without an anchor.
  BGRValue* LabelOf(BGRValue* value, std::int32_t series);
  // The fixed range of a Number axis (none: that end stays): 1 for another
  // type, -1 when the minimum would not stay below the maximum (nothing
  // changes), 0.
  std::int32_t SetRange(const double* minimum, const double* maximum);
  // RoundTo from a text: -1 no number, -2 characters after it, -3 out of
  // range, 0.
  std::int32_t SetRoundToText(const char16_t* text);
  // The settings of a new axis of its kind; -1 for a bad kind.
  std::int32_t Reset();
  // The minimum or maximum as text: a Number axis's double in the values'
  // format, a date-time axis's value (empty when absent); false for other
  // types.
  bool RangeText(bool maximum, char16_t* buffer, std::int32_t size);
  // The data type (0: the axis's usual one): 1 unchanged, -1 refused (the
  // series axis is String; a scatter graph's category axis is not; the
  // value axis is not String, and Number on pie and stacked graphs); else
  // the data the old type held is deleted, RoundToUnit and the values'
  // format follow the type, 0.
  std::int32_t SetDataType(std::int32_t type);
  // 0 for a unit the data type has (0 always), else -1.
  std::int32_t SetRoundToUnit(std::int32_t unit);
  // The whole axis in the caller's record and from it; 0, -1 for none.
  std::int32_t GetSettings(BGRAxisBlock* block);
  std::int32_t SetSettings(const BGRAxisBlock* block);
  // Alignments, the label's direction, the data type and the values'
  // format of the axis's kind in the graph's base kind; -1 for a bad kind.
  std::int32_t ApplyKindDefaults();

  BGRGraph* graph;
  std::int32_t kind;
  BGRStringValue* label = nullptr;
  std::int32_t autoScale = 1;
  double minVal = 0.0;
  double maxVal = 0.0;
  double majorStep = 0.0;
  double minorStep = 0.0;
  double roundTo = 0.0;
  std::int16_t majorDivs = 0;
  std::int16_t minorDivs = 0;
  std::int16_t divisions = 0;
  std::int32_t valueType = 0;
  std::int32_t scaleType = 0;
  std::int32_t frame = 0;
  std::int32_t primaryLine = 0;
  std::int32_t secondaryLine = 5;
  std::int32_t majorGridLine = 5;
  std::int32_t minorGridLine = 5;
  std::int32_t dropLines = 5;
  std::int32_t originLine = 5;
  std::int32_t majorTic = 2;
  std::int32_t minorTic = 0;
  std::int32_t majorTicLength = 0;
  std::int32_t minorTicLength = 0;
  std::int32_t shadeBackEdge = 0;
  std::int32_t dataType = BGR_STRING;
  BGRDisplayAttr* valueAttr = nullptr;
  std::int32_t ownsValueAttr = 1;
  BGRValue* minValue = nullptr;
  BGRValue* maxValue = nullptr;
  std::int16_t labelEveryN = 0;
  std::int32_t roundToUnit = 0;
  std::int32_t calendarUnit = 0;
  BGRValue* tickLabel = nullptr;   // the current tick's label
  BGRValue* tickCursor = nullptr;  // the current tick's value
  std::int16_t valueColumn = 0;
  std::int16_t labelColumn = 0;
  std::int32_t tickIndex = 0;
  bool ok = false;

 private:
  bool Numeric() const;
  // Reads the label of the current cursor; -1 when it cannot be made.
  std::int32_t ReadLabel();
  // The cursor moved by one major step up or down, rounded to thousandths
  // of the scale (a step's rounding error is absorbed); false past the end.
  bool Step(double sign);
  // A value of the axis's data type set from text; none when it is not read.
  BGRValue* ValueFromText(const char16_t* text);
  BGRValue* DateTimeValue(const SHTime& value);
  std::int32_t TakePair(BGRValue* low, BGRValue* high);
};

// The legend: where it stands (0 none, 1 left, 2 right, 3 top, 4 bottom)
// and the display attributes of its entries.
class BGRLegend : public BGRElement {
 public:
  BGRLegend(BGROwner owner, const BGRDisplayAttr& attributes);
  BGRLegend(BGROwner owner, const BGRLegend& source, BGRCanvas* canvas);
  ~BGRLegend() override;
  std::int32_t ClickedKind() const override { return 8; }
  // A style for the parts of the legend's last layout (they go with the
  // next layout or the legend).
  BGRColorSet* MakeStyle(BGRCanvas* canvas, std::uint32_t color, std::uint32_t bkColor, std::uint32_t shadeColor,
                         std::int32_t fill);
  void DropStyles();
  std::int32_t position = 4;
  BGRDisplayAttr* attr = nullptr;
  BGRPtrArray* styles = nullptr;
};

// The ten areas of a graph's last layout, in pixels of its picture: 0
// title, 1 legend, 2 plot area, 3 to 5 the titles of the horizontal,
// vertical and series axes, 6 to 8 their values, 9 the data area (the
// frame of the axes). The horizontal axis is the category axis, in bar
// graphs the value axis.
struct BGRLayout {
  static constexpr std::int32_t kAreas = 10;
  std::int32_t x[kAreas] = {};
  std::int32_t y[kAreas] = {};
  std::int32_t w[kAreas] = {};
  std::int32_t h[kAreas] = {};
  void Clear();
  void Set(std::int32_t area, std::int32_t ax, std::int32_t ay, std::int32_t aw, std::int32_t ah);
};

class BGRGraph : public BGRElement {
 public:
  // A new graph with the style colours of its surface (text, background,
  // shade).
  BGRGraph(BGROwner owner, std::intptr_t ownerHandle, void* window, std::int32_t width, std::int32_t height,
           std::uint32_t color = 0x000000, std::uint32_t bkColor = 0xFFFFFF, std::uint32_t shadeColor = 0x7F7F7F);
  // A deep copy in another pool (window none: the source's); its expression
  // anchor is not copied.
  BGRGraph(BGROwner owner, BGRGraph& source, void* window);
  // Runs with BGR_DestroyGraph only through the pool: never called.
  ~BGRGraph() override = default;

  // The type (0 to 16): 1 for the type it has, -1 for another value; else
  // the 3D chart dropped, a change to or from Scatter resets the category
  // values' format, the type's defaults apply and every series is
  // refreshed for it; then test data is made (or the demo data shown is
  // made again). 0.
  std::int32_t SetGraphType(std::int32_t type, bool makeTestData = false);
  // The 3D, stacking and view defaults of the type, the legend's display
  // expression and the kind defaults of the three axes; -1 for a bad type.
  std::int32_t ApplyTypeDefaults();
  // Test data: "Unix", "Mac", "Windows" (a pie: "Unix" only) over five
  // categories; sample data: one or three series named by the string
  // table. The categories and values follow the axes' data types. 0, or
  // the failure of making a series.
  std::int32_t CreateTestData();
  std::int32_t CreateSampleData(bool threeSeries);

  // Graph-level settings (percent values for overlap, gap and depth).
  std::int32_t Set3D(bool on);
  std::int32_t SetOverlap(std::int32_t percent);
  std::int32_t SetGap(std::int32_t percent);
  std::int32_t SetDepth(std::int32_t percent);
  std::int32_t SetElevation(std::int32_t degrees);
  std::int32_t SetRotation(std::int32_t degrees);
  std::int32_t SetPerspective(std::int32_t value);
  std::int32_t SetSize(std::int32_t width, std::int32_t height);
  std::int32_t SetSeriesSort(std::int32_t sort);
  std::int32_t Overlap() const { return Percent(overlap); }
  std::int32_t Gap() const { return Percent(gap); }
  std::int32_t Depth() const { return Percent(depth); }

  // 0 to 4, else -1; the 3D chart dropped.
  std::int32_t SetLegend(std::int32_t position);
  // The title text (none: empty). A title of the same number of lines
  // (and as empty or not as before) keeps the layout and goes into the
  // anchor's title column; another lays the graph out again.
  std::int32_t SetTitle(const char16_t* text);
  // An axis label (into the anchor's label column too); -1 for a bad code.
  std::int32_t SetAxisLabel(std::int32_t axis, const char16_t* text);
  // Deletes data: 0 everything, 1 all series, 2 the categories and every
  // series' items, 3 every series' items. 0; -1 for another code.
  std::int32_t ResetData(std::int32_t what);
  // The display attributes of a text part: 0 and 8 the legend, 1 the title,
  // 2 to 4 the labels and 5 to 7 the values of the series, category and
  // value axes, 9 the pie labels; none for another code.
  BGRDisplayAttr* TextPart(std::int32_t part);
  // Applies a caller's record to a text part: 0; -1 for a bad code or no
  // record. The 3D chart is dropped for the axis texts and pie labels.
  std::int32_t SetTextPartBlock(std::int32_t part, const BGRDisplayAttrBlock* block);
  // The settings of another graph (the property pages give back the copy
  // they edited this way): the definition (type, spacing, legend, title,
  // pie labels, sorts), the 3D view, or one axis.
  void TakeDefinition(BGRGraph& other);
  void Take3D(BGRGraph& other);
  std::int32_t TakeAxis(BGRGraph& other, std::int32_t axis);

  // Whether data of a type may arrive on an axis, taking the type on when
  // it differs (the data the old type held is deleted): the series axis is
  // String; a scatter graph's category axis is not; the value axis is not
  // String, and only Number on pie and stacked graphs; nothing changes on a
  // graph that allows no data type change. The two-axis form checks the
  // category axis, then the value axis.
  bool AcceptDataType(std::int32_t axis, std::int32_t type);
  bool AcceptDataTypes(std::int32_t categoryType, std::int32_t valueType);

  // Scales the value, category and (3D) series axes from the data; 0.
  std::int32_t ScaleAxes();
  // Row 1 of the expression anchor for series n (its label, number, sum
  // and share of the graph's sum) and for category n (its value, number,
  // sum and share); a share is 0 when the graph's sum gives none. 0, -1
  // without an anchor or for a missing series or category.
  std::int32_t AnchorSetSeries(std::int32_t n);
  std::int32_t AnchorSetCategory(std::int32_t n);
  // The graph's own values (texts, sum, counts, the graph type as scripts
  // number it); an item's values and shares (0 where a sum gives none).
  std::int32_t AnchorSetGraphValues();
  std::int32_t AnchorSetItem(std::int32_t series, std::int32_t item);
  // The sum of every value (the stack totals' total), taken once per paint
  // while a paint runs (the data stays as it is during one).
  double GraphTotal() const;
  // The graph type as scripts number it: type + 1, 15 3D Area, 16 3D Line,
  // 17 3D Pie.
  std::int32_t ScriptGraphType() const;

  // The definition of the anchor for a kind of use (0 to 9: which columns
  // it has) into out; -1 when a text part's format or expression does not
  // fit the syntax (nothing is cut).
  std::int32_t AnchorSyntax(std::int32_t kind, std::u16string* out);
  static bool AnchorHasColumn(std::int32_t kind, std::int32_t column, bool pie);
  // The number in the anchor's table of value column 1 to 20 (0 when the
  // anchor has no such column).
  std::int16_t AnchorColumn(std::int32_t column) const;
  // Builds the anchor (any earlier one destroyed): 0; -21 no syntax, -1 not
  // compiled or created, -2 its row not accepted.
  std::int32_t CreateAnchor(std::int32_t kind);
  // The anchor, built when there is none: 0, or -1 with none.
  std::int32_t GetAnchor(void** out);
  // Hands the anchor (built when needed) to a caller under a parent window:
  // the graph no longer destroys it. 0 or -1.
  std::int32_t HandOverAnchor(void* parent, void** out, std::int32_t kind);
  // 1 for an anchor handed over (left alone), else destroyed and 0.
  std::int32_t DestroyAnchor();
  // A text part's expression into the anchor (none: its present one): 0,
  // 1 installed as a literal text (the expression was refused), -1.
  std::int32_t SetDisplayExpression(std::int32_t part, const char16_t* expression);
  std::int32_t SetDisplayFormat(std::int32_t part, const char16_t* format);
  // Parts without an expression get their default; reset gives every part
  // its default (the legend "series").
  void DefaultPartTexts();
  void ResetPartTexts();

  // Layout. The autosized fonts and the tic lengths follow the size; 0.
  std::int32_t ScaleFontsToSize();
  // The ten areas, the centre and the size of the chart, texts measured in
  // the contexts: 0; 1001 when the plot area, the data area or the pie is
  // too small; -1 when the title or the legend's texts cannot be made or
  // the legend position is not one.
  std::int32_t ComputeLayout(kvp::HDC attrDc, kvp::HDC drawDc);
  // A 3D graph (not a pie) seen from below or from the left gets its axis
  // texts moved to the sides the viewer sees; 0.
  std::int32_t AdjustLayout3D();
  // The widest and tallest pie label (per series with two or more series,
  // per item of the one series): 0, -1 when a label cannot be made.
  std::int32_t MeasurePieLabels(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t* width, std::int32_t* height);
  // The widest entry text of the legend and the tallest: 0, -1 when an
  // entry's text cannot be made.
  std::int32_t MeasureLegend(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t* width, std::int32_t* height);
  // Whether the legend is shown: a position, and a pie with categories or
  // a graph of two series or more.
  bool HasLegend() const;
  // Registers the legend's parts in its area: 0; 1 no position, 2 a pie
  // without categories, 3 fewer than two series; -1 when an entry's text
  // cannot be made.
  std::int32_t LayoutLegend();
  // Bar geometry along an axis of length l pixels.
  double BarWidth(double l) const;
  double ClusterWidth(double l) const;
  double CategoryGap(double l) const;
  double CategorySlot(double l) const { return ClusterWidth(l) + CategoryGap(l); }
  double SeriesDepth(double l) const;
  std::int32_t ScaleByGap(double x) const { return static_cast<std::int32_t>((gap + 1) * x + 0.5); }
  // The series of a depth of D pixels: each d deep, step apart, the last at
  // the front z.
  struct SeriesPlaces {
    double d;
    std::int32_t step, z;
  };
  SeriesPlaces PlaceSeries(double D) const {
    const double d = SeriesDepth(static_cast<std::int32_t>(D));
    return {d, ScaleByGap(d), static_cast<std::int32_t>(D - 1 - (d * gap + 0.5) - d)};
  }
  void ObjectDepth(double* out) const;
  // The 3D depth in pixels from the width of the horizontal-axis values.
  std::int32_t DepthPixels() const { return static_cast<std::int32_t>(layout.w[6] * depth + 0.5); }
  // Whether the view looks at the floor from below, at the right side.
  std::int32_t ViewFromBelow() const;
  std::int32_t ViewFromRight() const;
  // The series from number 1 on that are all overlay series.
  std::int32_t LeadingOverlays() const;

  // One paint into the canvas's contexts: scaling, layout, background,
  // title and legend, and when the layout fits the chart; 0.
  std::int32_t Draw();
  // The picture drawn into the off-screen bitmap (made compatible with
  // the context when there is none): 0, -1 when no bitmap can be had.
  std::int32_t RenderOffscreen(kvp::HDC dc);
  // The axes' parts before the chart (3D walls, the series axis's lines
  // and grid) and after it (lines, labels, tics, grids, origin line).
  std::int32_t DrawAxesBeforeChart();
  std::int32_t DrawAxesAfterChart();
  // The axis titles as text parts in their areas (3D: at the projected
  // axes), each replacing the part registered before with its code.
  std::int32_t DrawAxisTitles();
  // Shows the graph at (x, y) of the target at the given size: the cached
  // picture copied, drawn again first when dirty or of another size.
  std::int32_t Show(kvp::HDC attrDc, kvp::HDC target, std::int32_t x, std::int32_t y, std::int32_t w,
                    std::int32_t h);
  // Paints straight into the target, without the cache.
  std::int32_t ShowDirect(kvp::HDC attrDc, kvp::HDC target, std::int32_t x, std::int32_t y, std::int32_t w,
                          std::int32_t h);
  // The picture as a bitmap on the clipboard: 0, -1 no picture, -2 the
  // clipboard cannot be opened.
  std::int32_t CopyToClipboard();
  // The off-screen bitmap dropped (the next show draws again).
  void DropBitmap();
  // The title area of the cached picture painted again with the title
  // (through an anchor built for it when there is none): 0; 1 when there is
  // no picture to paint into (not drawn yet, or to be drawn again); -1 when
  // the title cannot be had.
  std::int32_t RepaintTitle();

  // The chart layouts of columns: side by side, stacked, and 3D boxes.
  // Parts registered for every drawn item (hit as the item): 0; -1 no
  // categories, -2 no series.
  std::int32_t LayoutColumns();
  std::int32_t LayoutStackedColumns();
  std::int32_t Layout3DColumns();
  std::int32_t LayoutBars();
  std::int32_t LayoutStackedBars();
  std::int32_t Layout3DBars();
  // The overlay series of a bar graph as lines (ribbons in 3D) across the bars.
  std::int32_t LayoutBarOverlays();
  std::int32_t Layout3DBarOverlays();
  // Area graphs: filled between the baseline and the points; in 3D split
  // where a series crosses the baseline.
  std::int32_t LayoutArea();
  std::int32_t Layout3DArea();
  std::int32_t LayoutScatter();
  // The 3D line: a ribbon per segment (overlay pass: the overlay series
  // over a column or area graph).
  std::int32_t Layout3DLines(bool overlayPass);
  std::int32_t Layout3DPie();
  // The 2D pie: one ring of slices per series around the centre, the first
  // series innermost: 0; 1 without series. The radius the most exploded
  // ring leaves (1.0 for no room).
  std::int32_t LayoutPie();
  double PieRadius() const;
  // The flat line chart of the series whose overlay flag is the pass's
  // (overlays over a column graph stand in the middle of the groups):
  // polylines through the drawn items and their markers; 0, 1 without
  // categories.
  std::int32_t LayoutLines(bool overlayPass);
  // The pixel of the value axis's origin between two ends; the low end
  // when the origin is outside the range and the minimum is 0 or more,
  // else the high end.
  std::int32_t Baseline(std::int32_t low, std::int32_t high) const;

  // Hit testing. The clicked-object code, series and item of the part at
  // the point (the axes' values areas when no part is there; a point on
  // nothing leaves the code as it was): the canvas's answer, 0 after the
  // axes were tried. The painter's code likewise.
  std::int32_t GetClickedObject(std::int32_t x, std::int32_t y, std::int32_t* code, std::int32_t* series,
                                std::int32_t* item);
  std::int32_t GetPainterObject(std::int32_t x, std::int32_t y, std::int32_t* code);
  // The code of the axis whose values area holds the point (none in pies);
  // always 0.
  std::int32_t HitAxis(std::int32_t x, std::int32_t y, std::int32_t* code);
  // The outline of a layout area (projected in 3D) moved by (dx, dy), the
  // fifth point repeating the first: 0, -1 for an area without one.
  std::int32_t PartOutline(std::int32_t area, std::int32_t dx, std::int32_t dy, kvp::gdi::Point out[5]);
  // Inverts the area of a clicked-object code in the window: 0 (code 12
  // does nothing); -1 for a code outside 4 to 12, no outline or no context.
  std::int32_t InvertPart(void* window, std::int32_t dx, std::int32_t dy, std::int32_t code);

  // Series: numbered from 1.
  std::int32_t SeriesCount() const { return series->Count(); }
  BGRSeries* Series(std::int32_t n) const { return static_cast<BGRSeries*>(series->Get(n)); }
  // A new series at the position (see bgrCreateSeries).
  std::int32_t CreateSeries(const char16_t* name, std::int32_t position);
  // -1 for no such series; else removed, the others recoloured, 0.
  std::int32_t DestroySeries(std::int32_t n);
  // The first series of the name (prefixes left aside), or -1.
  std::int32_t FindSeries(const char16_t* name) const;
  // Default colours for every series by its number.
  void Recolor();
  void SortSeries();
  // Drops the outside 3D chart (it is built again at the next drawing).
  void Drop3D();
  void Touch() { dirty = 1; }
  // A change of the data the chart shows: drawn again, the 3D chart built
  // anew.
  void Changed() {
    Touch();
    Drop3D();
  }

  void* window;
  std::intptr_t ownerHandle;
  std::int32_t type = 6;
  std::int32_t baseKind = BGR_KIND_COLUMN;
  std::int32_t width;
  std::int32_t height;
  BGRLegend* legend = nullptr;
  std::int32_t border = 1;
  std::int32_t marginX;
  std::int32_t marginY;
  std::int32_t xIsString = 0;
  std::int32_t dataSource = 0;  // 0 own data, 1 test, 2 and 3 sample data
  BGRStringValue* title = nullptr;
  BGRDisplayAttr* graphAttr = nullptr;
  BGRDisplayAttr* pieAttr = nullptr;
  std::int32_t threeD = 0;
  std::int32_t threeDObjects = 0;
  std::int32_t stacked = 0;
  double overlap = 0.0;
  double gap = 1.0;
  std::int16_t elevation = 0;
  std::int16_t rotation = 0;
  std::uint16_t perspective = 0;
  double depth = 0.0;
  std::int32_t seriesSort = 1;
  BGRAxis* axes[3] = {};  // by axis code
  BGRCategoryList* categories = nullptr;
  BGRPtrArray* series = nullptr;
  std::int32_t nullData = 0;
  std::int32_t allowTypeChange = 1;
  std::int32_t anchorReleased = 1;
  // The hidden report that evaluates the texts' expressions (none: not
  // built), and the compute column of each text part 1 to 9 in it.
  void* anchor = nullptr;
  std::int32_t anchorOwned = 1;
  std::int16_t computeColumns[9] = {};
  // Where each of the anchor's 20 value columns stands in its table (0: the
  // anchor's kind leaves it out).
  std::int16_t anchorColumns[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  BGRLayout layout;
  std::int32_t plotSize = 0;
  std::int32_t centreX = 0;
  std::int32_t centreY = 0;
  std::int32_t dirty = 1;
  std::int32_t drawn = 0;
  std::int32_t draws = 0;  // paints made, for diagnosis
  bool paintTotalKnown = false;
  double paintTotal = 0;
  void* bitmap = nullptr;
  std::intptr_t chart3d = 0;  // the outside 3D library's chart (engine/graph/bgr3d.h)
  std::int32_t new3D = 0;
  bool ok = false;  // every part was made

 private:
  static std::int32_t Percent(double fraction) { return static_cast<std::int32_t>(fraction * 100 + 0.5); }
  void ChangeType(std::int32_t type);
  // A text part's value from the anchor's compute, formatted; -1 when it
  // cannot be made.
  void DrawBackground();
  void DrawChart();
  std::int32_t DrawTitle();
  std::int32_t AdoptSize(std::int32_t w, std::int32_t h);
  std::int32_t PartText(std::int32_t part, BGRDisplayAttr* attr, char16_t* text, std::int32_t size);
  std::int32_t MeasurePart(std::int32_t part, BGRDisplayAttr* attr, kvp::HDC attrDc, kvp::HDC drawDc, bool rotated,
                           std::int32_t* width, std::int32_t* height);
  void RegenerateDemoData();
  std::int32_t MakeDemoData(std::int32_t mode);
};

// A new graph in a new pool of the context: a Column graph with ascending
// series and category sort, gap 100 %, overlap 0 %, title "(None)"; it
// becomes the last graph. None when memory cannot be had.
BGRGraph* BGR_CreateGraph(std::intptr_t ownerHandle, kvstg_context* context, void* window, std::int32_t width,
                          std::int32_t height);
// The font height of new texts (a twentieth of the last graph's height).
void bgrSetDefaultFontHeight(std::int32_t height);
// The graph shown at (x, y) of a context (measured in it too), through the
// cached picture; painted straight into a target; drawn into the cached
// picture (-1 when none can be made); copied to the clipboard (-1 no
// picture, -2 the clipboard busy). -1 for no graph.
std::int32_t BGR_ShowGraph(BGRGraph* graph, kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height);
std::int32_t BGR_ShowGraphDirect(BGRGraph* graph, kvp::HDC attrDc, kvp::HDC target, std::int32_t x,
                                 std::int32_t y, std::int32_t width, std::int32_t height);
std::int32_t BGR_UpdateGraph(BGRGraph* graph, kvp::HDC dc);
std::int32_t BGR_Clipboard(BGRGraph* graph);
// The part under a point (see BGRGraph::GetClickedObject); -1 for no graph
// or point.
std::int32_t BGR_GetClickedObject(BGRGraph* graph, const kvp::gdi::Point* point, std::int32_t* code,
                                  std::int32_t* series, std::int32_t* item);
// Gives back the graph's drawing objects and frees its pool; the last graph
// is cleared when it was this one. -1 for none, else 0.
std::int32_t BGR_DestroyGraph(BGRGraph* graph);
BGRGraph* BGR_GetLastGraph();
// A new graph from the caller's definition: the surface's window, size and
// colours, then the settings, texts, axes and display attributes of the
// block (with its defaults flag the spacing of a new graph). None for no
// block or when memory cannot be had.
BGRGraph* BGR_ReCreateGraph(std::intptr_t ownerHandle, kvstg_context* context, const BGRDefinitionBlock* block);
// 0..3, see BGRGraph::ResetData; -1 for no graph.
std::int32_t BGR_Reset(BGRGraph* graph, std::int32_t what);
// The storage library's diagnostic dump of the graph's storage (its result
// as a 16-bit value); -1 for no graph.
std::int32_t BGR_DumpStorage(BGRGraph* graph, std::int32_t flag);
// The caller's record of a text part, and of an axis: 0, -1 for no graph,
// a bad code or no record.
std::int32_t BGR_GetDisplayAttributes(BGRGraph* graph, std::int32_t part, BGRDisplayAttrBlock* block);
std::int32_t BGR_SetDisplayAttributes(BGRGraph* graph, std::int32_t part, const BGRDisplayAttrBlock* block);
std::int32_t BGR_GetAxisValues(BGRGraph* graph, std::int32_t axis, BGRAxisBlock* block);
std::int32_t BGR_SetAxisValues(BGRGraph* graph, std::int32_t axis, const BGRAxisBlock* block);

// The axis of a code; none for a missing graph or another code.
BGRAxis* bgrAxis(BGRGraph* graph, std::int32_t axis);
// The plain settings of an axis: setters mark the graph dirty, store the
// value (no range applies) and answer 0; getters answer the value. Both
// answer -1 for a missing graph or axis.
#define BGR_AXIS_PLAIN_SETTINGS(X)                                                                             \
  X(AutoScale, autoScale) X(DropLines, dropLines) X(Frame, frame) X(MajorDivs, majorDivs)                     \
  X(MajorGridLine, majorGridLine) X(MajorTic, majorTic) X(MinorDivs, minorDivs) X(MinorGridLine, minorGridLine) \
  X(MinorTic, minorTic) X(OriginLine, originLine) X(PrimaryLine, primaryLine) X(ScaleType, scaleType)          \
  X(SecondaryLine, secondaryLine) X(ShadeBackEdge, shadeBackEdge) X(ValueType, valueType)
#define BGR_AXIS_DECLARE(Name, field)                                                      \
  std::int32_t BGR_SetAxis##Name(BGRGraph* graph, std::int32_t axis, std::int32_t value); \
  std::int32_t BGR_GetAxis##Name(BGRGraph* graph, std::int32_t axis);
BGR_AXIS_PLAIN_SETTINGS(BGR_AXIS_DECLARE)
#undef BGR_AXIS_DECLARE
// Stores the count without marking the graph dirty; 0.
std::int32_t BGR_SetAxisLabelEveryN(BGRGraph* graph, std::int32_t axis, std::int16_t count);
std::int32_t BGR_GetAxisLabelEveryN(BGRGraph* graph, std::int32_t axis, std::int16_t* out);
double BGR_GetAxisMaxVal(BGRGraph* graph, std::int32_t axis);
double BGR_GetAxisMinVal(BGRGraph* graph, std::int32_t axis);
// The data type of an axis: -1 when the graph allows no change, -2 for a
// missing axis, 1 for the type it has; else stored (0), the fixed range
// values of the old type dropped.
std::int32_t bgrSetAxisDataType(BGRGraph* graph, std::int32_t axis, std::int32_t type);
// The type into out: 0, or -1 for no output or axis.
std::int32_t bgrGetAxisDataType(BGRGraph* graph, std::int32_t axis, std::int32_t* out);
// A deep copy in a new pool of the graph's own context, or of another
// context with a window (none: the source's); it becomes the last graph.
BGRGraph* BGR_CopyGraph(BGRGraph* graph);
BGRGraph* BGR_CopyGraphAcrossStorage(BGRGraph* graph, void* window, kvstg_context* context);

// A value of the same kind and content in another pool, with the given
// display attributes (a clone would keep the source's); none for none.
BGRValue* bgrRemakeValue(BGRValue* value, BGROwner owner, BGRDisplayAttr* attr);

// Data items of a series. A number inserted at position 0 with a category
// text goes to that category (made when missing), without one to the end;
// at p with a text the text becomes category p (unique) first; at p without
// a text a new item is inserted at p. The position, or -1.
std::int32_t bgrInsertNumber(BGRGraph* graph, std::int32_t series, std::int32_t position, double number,
                             const char16_t* category);
// The value at a category (found by text, or the category at the position
// replaced by it; position 0 inserts it unique). -1 on a scatter graph.
std::int32_t bgrSetNumberAt(BGRGraph* graph, std::int32_t series, std::int32_t position, const char16_t* category,
                            double number);
// The label of a category: a String category's text, another's formatted
// into a buffer that the next call overwrites; none when missing.
const char16_t* bgrCategoryLabel(BGRGraph* graph, std::int32_t category);
// An item's text by dimension: 0 its category's label, 1 its value's text
// (none for a value that is no text), 2 the series name.
const char16_t* bgrItemText(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int32_t dimension);
// The date-time of an item's category (0) or value (1) into out: 0, -1
// when absent or no date-time; dimension 2 answers the series number.
std::int32_t bgrItemDateTime(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int32_t dimension,
                             SHTime** out);

// Script values of an item: count 1 the value, count 2 the category value
// (a scatter item's own x) and the value. A null first value makes the
// item null, a null second one leaves it null. Positions as for numbers;
// set names the item. The position (set: 0); -1 no series or a bad
// position, -2 a bad count, -3 / -4 the first / second value does not
// convert, -5 its data type does not suit the axis.
std::int32_t bgrInsertItemScript(BGRGraph* graph, std::int32_t series, std::int32_t position,
                                 const OT_DATA_NODE* values, std::int32_t count);
std::int32_t bgrSetItemScript(BGRGraph* graph, std::int32_t series, std::int32_t item, const OT_DATA_NODE* values,
                              std::int32_t count);
// Categories as script values (converted with the category axis's value
// attributes): the position; -1 no graph, -2 the value does not convert.
// Insert keeps categories unique; delete answers 0 or -1.
std::int32_t bgrInsertCategoryScript(BGRGraph* graph, std::int32_t position, const OT_DATA_NODE* value);
std::int32_t bgrFindCategoryScript(BGRGraph* graph, const OT_DATA_NODE* value);
std::int32_t bgrDeleteCategoryScript(BGRGraph* graph, const OT_DATA_NODE* value);
// -1 for a position below 1; 0 (nothing to do or done).
std::int32_t bgrMakeItemNull(BGRGraph* graph, std::int32_t series, std::int32_t item);
// 1 for a missing series, item or a null item.
std::int32_t bgrItemIsNull(BGRGraph* graph, std::int32_t series, std::int32_t item);
// The item by dimension: 0 category, 1 value (the item number when it is
// not a number), 2 the series number; 0.0 when missing.
double bgrItemNumber(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int32_t dimension);
// 0 to 500, else -1.
std::int32_t bgrSetExplode(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int32_t percent);
// -1 to 100, else -1; the effective value, the series' when the item's is -1.
std::int32_t bgrSetItemTransparency(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int32_t value);
std::int32_t bgrItemTransparency(BGRGraph* graph, std::int32_t series, std::int32_t item);

// Appearance of an item (by series and item number). Colours: 0 changed, 1
// unchanged, -1 no item or style (the graph marked dirty first); getters 0,
// -1 no item; in pie graphs an item that keeps its series' Color shows the
// default colour of its number, shaded by half.
std::int32_t bgrSetItemColor(BGRGraph* graph, std::int32_t series, std::int32_t item, BGRWhichColor which,
                             std::uint32_t value);
std::int32_t bgrGetItemColor(BGRGraph* graph, std::int32_t series, std::int32_t item, BGRWhichColor which,
                             std::uint32_t* out);
std::int32_t bgrSetItemFill(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int32_t pattern);
std::int32_t bgrGetItemFill(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int16_t* out);
// The series style borrowed again (the item's fill kept), its own line
// style released; -1 no item.
std::int32_t bgrResetItemColors(BGRGraph* graph, std::int32_t series, std::int32_t item);
// Symbols: 77 refused (-1), 88 (the series') and 0 clear the item's
// bitmap, others load theirs (-2 when they cannot be); custom by name.
std::int32_t bgrSetItemSymbol(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int32_t code);
std::int32_t bgrSetItemCustomSymbol(BGRGraph* graph, std::int32_t series, std::int32_t item, const char16_t* name);
// The effective symbol and line type; 99 for a missing item.
std::int32_t bgrItemSymbol(BGRGraph* graph, std::int32_t series, std::int32_t item);
std::int32_t bgrSetItemLineType(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int32_t type);
std::int32_t bgrItemLineType(BGRGraph* graph, std::int32_t series, std::int32_t item);
// Line colour of an item: set on its own line style (0, 1 unchanged, -1 no
// item); the effective one: 0, -1 no output, -2 no item.
std::int32_t bgrSetItemLineColor(BGRGraph* graph, std::int32_t series, std::int32_t item, std::uint32_t color);
std::int32_t bgrGetItemLineColor(BGRGraph* graph, std::int32_t series, std::int32_t item, std::uint32_t* out);
// Labelling stored as 0 or 1; reset to the series' value (-1). -1 no item.
std::int32_t bgrSetItemLabelling(BGRGraph* graph, std::int32_t series, std::int32_t item, std::int32_t flag);
std::int32_t bgrResetItemLabelling(BGRGraph* graph, std::int32_t series, std::int32_t item);
std::int32_t bgrItemLabelling(BGRGraph* graph, std::int32_t series, std::int32_t item);
std::int32_t bgrResetItemTransparency(BGRGraph* graph, std::int32_t series, std::int32_t item);
// -1 when absent; else removed (0).
std::int32_t bgrDeleteItem(BGRGraph* graph, std::int32_t series, std::int32_t item);
// Swaps two items of a series (positions made as needed); -1 for no series
// or a position below 1.
std::int32_t bgrSwapItems(BGRGraph* graph, std::int32_t series, std::int32_t a, std::int32_t b);

// Aggregates of the axis scaling. Category positions: the larger of the
// category count and the longest series.
std::int32_t bgrCategoryPositions(const BGRGraph* graph);
struct BGRSeriesTotals {
  double sum;
  double positiveSum;
  double minimum;          // over the items with a value
  double maximum;
  double minimumNotBelow0;
  bool any;                // some item had a value
  bool anyNotBelow0;
};
BGRSeriesTotals bgrSeriesTotals(const BGRGraph* graph, std::int32_t series);
// An item's value as the sums count it (0 for a null item or an empty
// position; the item number for a value that is no number).
double bgrItemSumValue(const BGRGraph* graph, std::int32_t series, std::int32_t position);
// Over all series: the largest sum of positive values and the smallest sum
// of negative values at any category position, and the total of all series.
struct BGRStackTotals {
  double largestPositive;
  double smallestNegative;
  double total;
};
BGRStackTotals bgrStackTotals(const BGRGraph* graph);
// The extremes of the data as the graph's own values (none when there is
// no data): the lowest value (with positiveOnly the lowest above 0) and the
// highest; the first and last category, or on a scatter graph the lowest
// (positiveOnly: above 0) and highest x. Values of another kind than the
// extreme found never replace it.
struct BGRDataExtents {
  BGRValue* lowValue;
  BGRValue* highValue;
  BGRValue* lowCategory;
  BGRValue* highCategory;
};
BGRDataExtents bgrDataExtents(BGRGraph* graph, bool positiveOnly);
