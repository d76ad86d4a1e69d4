#pragma once
// Definition records of a report: the instance record with its report-level
// fields, the background block, the rich-text settings, band, group and
// object definition records, the data table with its column descriptors and
// the data-source records of a report's table section, and the html link
// block.
//
// The instance, band and object-header records are stored by the binary
// form as byte images; rpimage.h maps each image offset to its member here.
// Members are in image order; a member that holds a pointer where the image
// has a 32-bit word is pointer-sized.
#include <cstddef>
#include <cstdint>

#include <memory>
#include <new>
#include <string>

#include "base/containers/shhash.h"
#include "base/memory/kvstg.h"
#include "engine/definition/rpretrieve.h"

struct kvstg_bulk;
struct RPAttrValue;
struct RPRetrieveArgs;
struct RPExprCompileContext;
struct RPDataTable;
struct RPFontEntry;
struct RPBrushEntry;
struct RPPenEntry;
struct RPCursorEntry;
struct RPAnimatedImage;
struct RPGroupLevel;
struct RPExprAggregateList;
struct RPAggregateResults;
struct RPRequestContext;
struct RPObjectDef;
struct ob_this;  // the script session that owns an application
class RPTable;
class RPRowpane;
class RPGob;
class RPBinWriter;
class RPBinReader;
class RPArmedCall;
class RPStorage;                  // engine/definition/storage/rpstorage.h
namespace kvp { class IStorage; }
struct RPReportStorageRecord;    // engine/definition/storage/rpreportfile.h
struct sh_stringbuffer;          // base/strbuf/strbuf.h

// Notification callback of a window-less data store: control window,
// WM_COMMAND, word parameter, long parameter, session, script object of
// the data store. Its result is not used.
using RPNotifyCallback = std::intptr_t (*)(void* window, std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t lParam, void* session, void* object);
// A host callback of an instance: asked for a named value into a buffer of
// size characters; non-zero when it answered.
using RPHostCallback = std::int32_t (*)(void* host, const char16_t* name, char16_t* buffer, std::int32_t size);
// The host's statement rewriter: given the SELECT about to be prepared, it
// may write a replacement (terminated) into the buffer of size characters
// and answer non-zero; 0 keeps the statement.
struct RPInstance;
using RPSqlRewriteCallback = std::int32_t (*)(RPInstance* instance, const char16_t* statement, char16_t* buffer,
                                              std::int32_t size);

// The web-generation context of an instance as its host keeps it through
// the external interface: a value word, a text (a pool copy, or none) and
// an ascending list of numbers without repeats (a pool array).
struct RPWebGenContext {
  std::intptr_t value = 0;
  char16_t* text = nullptr;
  std::int32_t* items = nullptr;
  std::int32_t itemCount = 0;
  std::int32_t itemCapacity = 0;
};

// ---------------------------------------------------------------- instance record

// Bits of RPInstance::stateFlags (the flags word at 942 of the record image).
inline constexpr std::uint32_t RP_STATE_QUERY_SWITCHING = 1u << 0;  // a query-mode switch is in progress
inline constexpr std::uint32_t RP_STATE_QUERYMODE = 1u << 1;
inline constexpr std::uint32_t RP_STATE_PREVIEW_RULERS = 1u << 2;
inline constexpr std::uint32_t RP_STATE_PREVIEW_ZOOM_NEGATIVE = 1u << 3;
inline constexpr std::uint32_t RP_STATE_READONLY = 1u << 4;
inline constexpr std::uint32_t RP_STATE_SHOW_DEFINITION = 1u << 5;
inline constexpr std::uint32_t RP_STATE_PRINT_CONTINUES = 1u << 6;  // a rich-text print goes on on a handed-over context
inline constexpr std::uint32_t RP_STATE_ATTR_EXPRESSIONS = 1u << 7; // some attribute value holds an expression
inline constexpr std::uint32_t RP_STATE_SELECTED_MOUSE = 1u << 8;
inline constexpr std::uint32_t RP_STATE_AGGREGATES_PENDING = 1u << 10;  // page and report aggregates wait for drawing
inline constexpr std::uint32_t RP_STATE_DRAWING_OFF = 1u << 11;
inline constexpr std::uint32_t RP_STATE_PRINT_PREVIEW = 1u << 12;
inline constexpr std::uint32_t RP_STATE_GRAPHS_CACHED = 1u << 14;  // engine graphs are cached for graph objects
inline constexpr std::uint32_t RP_STATE_SYNTAX_MODIFIED = 1u << 13;
inline constexpr std::uint32_t RP_STATE_PRINTING = 1u << 26;  // drawing for a printer or an output file
inline constexpr std::uint32_t RP_STATE_EDIT_CHANGED = 1u << 27;  // the editor's text changed since it was accepted

// Bits of RPInstance::oleFlags.
inline constexpr std::uint32_t RP_OLE_HAS_CONTROLS = 1u << 0;
inline constexpr std::uint32_t RP_OLE_INPLACE_ACTIVE = 1u << 1;

// Bits of RPInstance::optionFlags (950).
inline constexpr std::uint32_t RP_OPTION_CROSSTAB_STATIC = 1u << 6;
inline constexpr std::uint32_t RP_OPTION_NOUSERPROMPT = 1u << 7;
inline constexpr std::uint32_t RP_OPTION_ITEMCHANGED_SENDING = 1u << 11;  // an item-changed notification is out
inline constexpr std::uint32_t RP_OPTION_GRID_COLUMNMOVE = 1u << 17;
inline constexpr std::uint32_t RP_OPTION_PRINT_COLLATE = 1u << 19;
inline constexpr std::uint32_t RP_OPTION_NESTED_SCOPE = 1u << 24;
inline constexpr std::uint32_t RP_OPTION_NESTED = 1u << 25;
inline constexpr std::uint32_t RP_OPTION_PRINT_PROMPT = 1u << 28;
inline constexpr std::uint32_t RP_OPTION_QUERYSORT_BYNAME = 1u << 29;
inline constexpr std::uint32_t RP_OPTION_QUERYSORT = 1u << 30;

// Bits of RPInstance::displayFlags (958).
inline constexpr std::uint32_t RP_DISPLAY_PUSH_CUT_CONTROL = 1u << 1;
inline constexpr std::uint32_t RP_DISPLAY_PREVIEW_BACKGROUND = 1u << 3;
inline constexpr std::uint32_t RP_DISPLAY_PRINT_BACKGROUND = 1u << 4;
inline constexpr std::uint32_t RP_DISPLAY_BACKCOLOR_THEMED = 1u << 6;
inline constexpr std::uint32_t RP_DISPLAY_PREVIEW_OUTLINE = 1u << 11;
inline constexpr std::uint32_t RP_DISPLAY_SCROLLBYPAGE = 1u << 14;
inline constexpr std::uint32_t RP_DISPLAY_REPLACE_TAB = 1u << 18;
inline constexpr std::uint32_t RP_DISPLAY_HIDEGRAYLINE = 1u << 21;
inline constexpr std::uint32_t RP_DISPLAY_HTMLRP = 1u << 26;
inline constexpr std::uint32_t RP_DISPLAY_PREVIEW_BUTTONS = 1u << 30;
inline constexpr std::uint32_t RP_DISPLAY_PRINT_BUTTONS = 1u << 31;

// Bits of RPInstance::printFlags (534).
inline constexpr std::uint32_t RP_PRINT_CANUSEDEFAULTPRINTER = 1u << 27;
inline constexpr std::uint32_t RP_PRINT_DRIVER_COPIES = 1u << 28;  // the driver makes the copies itself
inline constexpr std::uint32_t RP_PRINT_OVERRIDEPRINTJOB = 1u << 29;
inline constexpr std::uint32_t RP_PRINT_CLIPTEXT = 1u << 30;
inline constexpr std::uint32_t RP_PRINT_CANCEL = 1u << 31;  // cancel requested

// Styles of presentation (RPInstance::processing).
inline constexpr std::int16_t RP_STYLE_LABEL = 2;
inline constexpr std::int16_t RP_STYLE_CROSSTAB = 4;
inline constexpr std::int16_t RP_STYLE_RICHTEXT = 7;

inline constexpr std::int32_t RP_COLOR_WINDOW_BACKGROUND = 0x40000000;

// The background of the report: colour, gradient and picture (58 bytes in
// the image).
struct RPBackgroundBlock {
  std::int16_t brushMode;                // 0: 1 to 6, else 0
  std::int32_t color;                    // 2
  std::int16_t transparency;             // 6
  std::int32_t gradientColor;            // 8
  std::int16_t gradientTransparency;     // 12
  std::int16_t gradientAngle;            // 14
  std::int16_t gradientRepetitionMode;   // 16
  std::int32_t gradientRepetitionCount;  // 18
  std::int32_t gradientRepetitionLength; // 22
  std::int16_t gradientFocus;            // 26
  std::int16_t gradientScale;            // 28
  std::int16_t gradientSpread;           // 30
  char16_t* pictureFile;                 // 32
  std::int16_t pictureMode;              // 36
  std::int16_t pictureScaleX;            // 38
  std::int16_t pictureScaleY;            // 40
  std::int16_t pictureClipLeft;          // 42
  std::int16_t pictureClipRight;         // 44
  std::int16_t pictureClipTop;           // 46
  std::int16_t pictureClipBottom;        // 48
  std::int16_t pictureBlur;              // 50
  std::int16_t pictureTransparency;      // 52
  void* image;                           // 54: the loaded picture, a cache of the painter
};

// Settings flags of the rich-text record.
inline constexpr std::uint32_t RP_RICHTEXT_READONLY = 1u << 19;
inline constexpr std::uint32_t RP_RICHTEXT_TOOLBAR = 1u << 20;
inline constexpr std::uint32_t RP_RICHTEXT_RULERBAR = 1u << 21;
inline constexpr std::uint32_t RP_RICHTEXT_TABBAR = 1u << 22;
inline constexpr std::uint32_t RP_RICHTEXT_RETURNS = 1u << 23;
inline constexpr std::uint32_t RP_RICHTEXT_SPACES = 1u << 24;
inline constexpr std::uint32_t RP_RICHTEXT_TABS = 1u << 25;
inline constexpr std::uint32_t RP_RICHTEXT_FIELDS = 1u << 26;
inline constexpr std::uint32_t RP_RICHTEXT_FIELDNAMES = 1u << 27;
inline constexpr std::uint32_t RP_RICHTEXT_PICTUREFRAME = 1u << 28;
inline constexpr std::uint32_t RP_RICHTEXT_POPMENU = 1u << 29;
inline constexpr std::uint32_t RP_RICHTEXT_WORDWRAP = 1u << 30;
inline constexpr std::uint32_t RP_RICHTEXT_HEADERFOOTER = 1u << 31;

// The settings of the rich-text style (58 bytes in the image). The words
// without a name here belong to the style.
struct RPRichTextSettings {
  void* style0;
  void* style4;
  void* style8;
  char16_t* detailText;      // 12
  char16_t* headerText;      // 16
  char16_t* footerText;      // 20
  char16_t* initialFile;     // 24
  void* style28;
  RPObjectDef* firstCompute; // 32: of the rich-text field list
  RPObjectDef* firstColumn;  // 36
  std::int32_t backColor;    // 40
  std::int32_t fieldBackColor;  // 44
  std::int16_t pageUnit;     // 48: 1000 or 2540
  std::uint32_t flags;       // 50
  std::int16_t style54;
  std::int16_t word56;       // 56: zero when made
};

struct RPBandDef;
struct RPGroupDef;
struct RPDependNode;  // engine/expr/rpdepend.h

// The view of the control window as the layout, hit testing and the mouse
// cursor read it; kept by the control window (client pixels).
struct RPViewState {
  std::int32_t scrollX;          // horizontal scroll position
  std::int32_t scrollY;          // vertical scroll position of the rows
  std::int32_t originX;          // horizontal origin of the left pane
  std::int32_t splitOffset;      // horizontal scroll of the right pane
  std::int32_t dataHeight;       // height of the data area; 0: the client height less the bands
  std::int16_t pane;             // 1 while the right pane of a split window is asked for
  std::int16_t dragMode;         // the resize or drag in progress (0 none)
  std::int16_t dragging;
  std::int16_t hitTesting;       // the painting object measures for a hit test
  RPObjectDef* mouseObject;      // the object under the mouse
  std::int32_t mouseRow;         // the row under the mouse, -1 for none
  void* rowResizeCursor;         // loaded on first use
  void* dragCursor;              // the second drag cursor
  RPObjectDef* foundObject;      // the object and 1-based row of the last point search
  std::int32_t foundRow;
  std::uint32_t lastTimerTick;   // the time list's last refresh
  std::int16_t keepRefreshing;   // objects are refreshed while drawing is off
};

// The scroll state of a report window, kept by the scroller
// (engine/instance/rpscroller.h); the positions themselves are the view's
// (scrollX pane 1, scrollY vertical; splitOffset is pane 2's position
// less the split and the split bar). Pixels.
inline constexpr std::uint32_t RP_SCROLL_PIXEL_MODE = 0x1;   // vertical scrolling inside the current row
inline constexpr std::uint32_t RP_SCROLL_UPDATING = 0x2;     // the bars are being updated
inline constexpr std::uint32_t RP_SCROLL_MOVING = 0x4;       // the current cell is being moved
inline constexpr std::uint32_t RP_SCROLL_DRAGGING = 0x8;     // a scroll box is being dragged
inline constexpr std::uint32_t RP_SCROLL_HRANGES = 0x10;     // the horizontal bar ranges are set up
inline constexpr std::uint32_t RP_SCROLL_VBAR = 0x20;        // the vertical bar shows
inline constexpr std::uint32_t RP_SCROLL_ROW_NOTIFY = 0x40;  // the row-change notification is out
inline constexpr std::uint32_t RP_SCROLL_RANGES = 0x80;      // the scroll ranges were computed once
struct RPScrollState {
  std::int32_t hPosition2 = 0;         // pane 2's horizontal position
  std::int32_t hMax[2] = {0, 0};       // beyond the visible width; 0 no horizontal scrolling
  std::int32_t vMax = 0;               // beyond the body height
  std::int32_t visibleWidth[2] = {0, 0};
  std::int32_t bodyHeight = 0;
  std::int32_t clientWidth = 0, clientHeight = 0;
  std::int32_t hLine = 0, vLine = 0;   // line steps
  std::int32_t reportWidth = 0;        // pixels, as the last update found it
  std::int16_t split = 0;              // 0 none
  std::int16_t rightPane = 0;          // the current cell is in the right pane
  std::uint32_t flags = 0;             // RP_SCROLL_*
  void* pageTip = nullptr;             // the page tip window of a preview drag
};

struct RPInstance {
  char tag[4];                   // 0: "krp"
  kvstg_context* storage;        // 4: the report's storage context; its pool 0 holds the definition
  kvstg_pool* pool;              // 8: none, the context's default pool
  void* host;                    // 12
  void* window;                  // 16: the control window
  RPDataTable* dataTable;        // 28
  RPBandDef* header;             // 32: head of the header chain
  RPBandDef* footer;             // 36
  RPBandDef* detail;             // 40
  RPBandDef* summary;            // 44
  RPBandDef* background;         // 48: made on first reference
  RPBandDef* foreground;         // 52: made on first reference
  RPGroupDef* groups;            // 56: ordered by level
  std::int32_t groupHeaderHeight;  // 60: total of the group header heights
  void* field96;                 // 96
  std::int16_t charWidth;        // 128: average character of the screen font
  std::int16_t charHeight;       // 130
  std::int16_t dpiX;             // 132: pixels per logical inch
  std::int16_t dpiX2;            // 134
  std::int16_t dpiY;             // 136
  std::int16_t dpiY2;            // 138
  std::int16_t word148;          // 148
  RPBackgroundBlock back;        // 164
  std::int16_t dataStoreWidth;   // 222
  std::int16_t dataStoreHeight;  // 224
  std::int32_t word258;          // 258
  void* field314;                // 314
  std::int16_t word322;          // 322: 0xFFFF in a new record
  std::int16_t units;            // 324: 0 report units, 1 pixels, 2 1/1000 inch, 3 1/1000 cm
  ob_this* session;              // 354
  void* block358;                // 358
  void* exprList;                // 362: the report's expression list
  void* wordList366;             // 366
  void* exprArray370;            // 370
  void* wordList374;             // 374
  void* chain382;                // 382
  void* chain386;                // 386: non-zero while the report uses a timer
  std::int32_t timerInterval;    // 390
  shhash* nameTable;             // 402: name to object definition, while compiling
  char16_t* sparseNames;         // 426: tab-separated column names
  void* sparseArray;             // 430
  std::int16_t sparseCount;      // 434
  std::int16_t processing;       // 438: style of presentation 0 to 9
  std::int16_t word440;          // 440
  void* objectList;              // 442: the object-list service
  std::int32_t gridColor;        // 446
  void* field450;                // 450
  char16_t* printDocumentName;   // 454
  char16_t* printerName;         // 458: as given
  char16_t* printFileName;       // 462
  char16_t* printPageRange;      // 466
  std::int32_t marginLeft;       // 470
  std::int32_t marginRight;      // 474
  std::int32_t marginTop;        // 478
  std::int32_t marginBottom;     // 482
  std::int32_t printColumnsWidth;  // 486
  std::int16_t printOrientation;   // 490
  std::int16_t printPaperSize;     // 492
  std::int16_t printPaperSource;   // 494
  std::int16_t printCopies;        // 496
  std::int16_t printQuality;       // 498
  std::int16_t printColor;         // 500
  std::int16_t printDuplex;        // 502
  std::int16_t printScale;         // 504
  std::int16_t printColumns;       // 506
  std::int16_t printRangeInclude;  // 508
  char16_t* text514;             // 514
  char16_t* printerInUse;        // 518: set by the print layer
  void* field522;                // 522
  std::uint32_t printFlags;      // 534
  char16_t* labelName;           // 546
  std::int16_t labelWidth;       // 550
  std::int16_t labelHeight;      // 552
  std::int16_t labelRows;        // 554
  std::int16_t labelRowsSpacing; // 556
  std::int16_t labelColumns;     // 558
  std::int16_t labelColumnsSpacing;  // 560
  std::int16_t labelTopDown;     // 562
  std::int16_t labelSheet;       // 564
  std::int16_t labelShape;       // 566: 3 oval, 5 rectangle, 6 round rectangle
  std::int16_t labelEllipseHeight;   // 568
  std::int16_t labelEllipseWidth;    // 570
  std::int32_t rowsPerDetail;    // 574
  RPAttrValue* pointer;          // 578: mouse pointer, result kind 43
  std::int16_t zoom;             // 582
  std::int16_t previewZoom;      // 608
  std::int16_t objectCounter;    // 616: generated object numbers, at most 32000
  std::int16_t gridLines;        // 620
  char16_t* messageTitle;        // 626
  char16_t* helpFile;            // 634
  char16_t* helpTypeId;          // 638
  char16_t* helpSetFilter;       // 642
  char16_t* helpSaveAs;          // 646
  char16_t* helpRetrieveArgument;  // 650
  char16_t* helpImportFile;      // 654
  char16_t* helpSetSort;         // 658
  char16_t* helpRetrieveCriteria;  // 662
  char16_t* helpSetSortExpr;     // 666
  char16_t* helpSetCrosstab;     // 670
  std::int16_t helpCommand;      // 686
  std::int16_t fontBias;         // 738
  std::int16_t rowResize;        // 744
  void* field754;                // 754
  void* crosstabSource;          // 778
  RPRichTextSettings* richText;  // 798
  void* chain802;                // 802
  void* field842;                // 842
  void* htmlTable;               // 894
  void* htmlGen;                 // 906
  void* xhtmlGen;                // 910
  void* cssGen;                  // 914
  void* xmlGen;                  // 918
  void* xsltGen;                 // 922
  void* jsGen;                   // 926
  void* exportTemplates;         // 930
  void* importTemplates;         // 934
  char16_t* text938;             // 938
  std::uint32_t stateFlags;      // 942
  std::uint32_t optionFlags;     // 950
  std::uint32_t displayFlags;    // 958
  void* field974;                // 974
  void* paintService;            // 998
  std::int16_t previousZoom;     // 1010
  void* field1014;               // 1014
  std::int32_t customPageWidth;  // 1022
  std::int32_t customPageLength; // 1026
  RPRowpane* report;             // 1030: the report object
  void* control;                 // 1034: the control object
  void* tree;                    // 1042
  std::int16_t word1054;         // 1054
  void* viewport;                // 1058

  // Not part of the image.
  RPExprCompileContext* exprContext;  // where the report's expressions compile
  char16_t* pendingPointer;      // pointer text of the rowpane statement until the compile ends
  std::int32_t currentPosition;  // -1 once prepared
  std::int32_t evaluationRow;    // the row for which attribute expressions are evaluated
  std::int32_t reportWidth;      // right edge of the visible objects, report units
  std::int16_t cursorTracking;   // objects with pointer, moveable or resizeable: the cursor follows the mouse
  std::int16_t richTextNamedFields;  // named computed fields of the rich-text field list
  // Run-time group levels, outermost first (made from the group
  // definitions on first need), and the page and object aggregate lists
  // with their results.
  RPGroupLevel* groupLevels;
  std::int16_t groupLevelCount;
  RPExprAggregateList* pageAggregates;
  RPAggregateResults* pageResults;
  RPExprAggregateList* objectAggregates;
  RPAggregateResults* objectResults;
  const char16_t* editText;      // the text being set and validated (GETTEXT), or none
  // Attribute dependency lists of the instance (the column lists live in
  // the column descriptors, the row-set list in the data table) and the
  // marks of one registration walk.
  RPDependNode* pageDependents;
  RPDependNode* timeDependents;
  RPDependNode* currentRowDependents;
  std::int16_t dependComputedColumn;
  std::int16_t dependAggregateMet;
  // While a load of the binary form enters the objects in those lists: the
  // blocks it lays out in one go, from which the list nodes come too; none
  // otherwise (each node a block of the storage).
  kvstg_bulk* dependBulk;
  RPViewState view;

  // Where the definition and the rows came from: the library entry's name
  // (a pool copy, or none), the storage record of a report loaded from a
  // report file (its child reports are loaded from it by name) and the
  // "neststg" storage kept open after a rows load for the nested reports'
  // data, with a reference to the storage that holds it. The storage code
  // that sets them sets releaseStorage too; rpReleaseReportStorage lets
  // them go when the instance is freed.
  char16_t* definitionName;
  RPReportStorageRecord* storageRecord;
  RPStorage* keptNested;
  kvp::IStorage* keptNestedParent;
  void (*releaseStorage)(RPInstance* instance);

  // Run-time state of a completed instance (Init or the control window's
  // creation), read by the instance operations and the notification sender.
  std::uint32_t style;           // the control's style bits (RP_CSTYLE_*)
  std::uint32_t eventFlags[2];   // the notifications the owner has scripts for: bit n of word 1 and 2
  RPNotifyCallback notifyFunc;   // a window-less data store's notification callback
  std::intptr_t notifyUserData;
  std::intptr_t notifyArgs[8];   // argument area of the notification being sent
  void* heldObject;              // script object made for that notification
  std::int32_t notifyAnswer;     // the owner's answer, set through rpSetRC
  RPArmedCall* errorJmpBuf;      // the innermost armed operation, or none
  void* scriptObject;            // the script object of the control or data store
  std::uint32_t timerRunning;    // the period of timer 1 while it runs
  std::int32_t ownerObject;
  char16_t decimalChar;
  std::uint32_t hostFlags;       // the host's flag word of external slots 136 and 137
  RPInstance* companionInstance; // an instance owned by this one, destroyed with it
  RPInstance* parentInstance;    // the instance that owns a child instance
  std::int32_t retrieving;       // a Retrieve is running
  std::int32_t changeCounter;    // rows removed or moved: cached row positions are stale
  RPAttrValue* findExpression;   // the last Find's compiled expression and its text
  char16_t* findText;
  RPGob** computeTable;          // computed-field objects by number - 1001, grown on demand
  std::int32_t computeCount;
  // The row focus indicator: kind (0 none, 1 focus rectangle, 2 hand,
  // else a picture), offsets, its bitmap and size, the picture's name.
  std::int16_t focusKind;
  std::int16_t focusX, focusY;
  void* focusBitmap;
  std::int16_t focusHeight, focusWidth;
  char16_t* focusPicture;
  std::int16_t rowChangedSending;  // the row-changed notification is out
  // The printing scale: horizontal and vertical numerator and denominator.
  std::int16_t printScaleX[2];
  std::int16_t printScaleY[2];
  // The host's callbacks: the web-context reader and the expression host
  // (the reader is called with the web-generation context's value, below),
  // and the statement rewriter that a retrieval asks before it prepares its
  // SELECT. Then the outer instance of a nested report, the text a script
  // put into the editor that is not accepted yet (a pool copy, or none),
  // and while the SQL preview is out the statement the owner may replace.
  RPHostCallback hostCallback[2];
  void* hostCallbackData;
  RPSqlRewriteCallback sqlRewrite = nullptr;
  RPInstance* outerInstance;
  char16_t* pendingEditText;
  std::u16string* pendingStatement;
  // The message text of the message-text notification being sent, or none.
  const char16_t* messageText = nullptr;
  // The paint service's shared GDI objects (engine/control), its flag
  // word (RP_PAINT_*), the client size it laid the bands out for, the
  // horizontal scroll step, the printing origin and the table of animated
  // pictures.
  RPFontEntry* fontCache;
  RPBrushEntry* brushCache;
  RPPenEntry* penCache;
  RPCursorEntry* cursorCache;
  std::uint32_t paintFlags;
  std::int16_t paintClientWidth, paintClientHeight;
  std::int32_t hScrollStep;
  std::int16_t printOriginX;
  RPAnimatedImage* animatedImages;
  std::int32_t animatedCount, animatedCapacity;
  std::int32_t printAbort;        // negative after an error or a cancel of the print job
  // The page layout's results (engine/control/rppagelayout.h): the page
  // table with its position values, read through
  // RPInstanceServices::PageLayout (none before the first layout); the
  // report's height in layout pixels; the layout flags (RP_LAYOUT_*); the
  // gap below the lowest object of the band being measured (-1 not yet
  // computed); the height of the last measured detail row. The layout
  // value of the page record made current last (-1 before one was).
  struct RPPageLayout* pageLayout = nullptr;
  std::int32_t pageLayoutValue = -1;
  std::int32_t layoutHeight = 0;
  std::uint32_t layoutFlags = 0;
  std::int32_t layoutGap = -1;
  std::int32_t lastDetailRowHeight = 0;
  // The printer's page as the preview layout measured it (width in screen
  // pixels, height in printer pixels; 0 until measured), and the width a
  // graph-style report (processing 3) was laid out for, report units.
  std::int32_t printerPageWidth = 0;
  std::int32_t printerPageHeight = 0;
  std::int32_t graphLayoutWidth = 0;
  // The drop-down whose list is open: its edit style (-1 none) and the item
  // rectangle it was opened for (left -1 when none).
  std::int32_t dropDownStyle = -1;
  std::int32_t dropDownItem[4] = {-1, 0, 0, 0};
  // Kept for the flat exports: the GDI-cache flag, the web-load callback,
  // and the library list: lower-case names in the instance's pool ending
  // with none, its count, the array that owns them and the pointer the
  // nested-definition search reads (none when no library can hold one).
  std::int16_t gdiCache = 0;
  RPScrollState scroll;
  void* webLoadCallback = nullptr;
  char16_t** libraryOwned = nullptr;
  char16_t** librarySearch = nullptr;
  std::int16_t libraryCount = 0;
  // The criteria the user last accepted in the criteria dialog, as the
  // criteria report's data text (a pool copy, or none).
  char16_t* keptCriteria = nullptr;
  // The culture names of the interface objects (pool copies, or none) and
  // the rich-text callbacks' recovery record.
  char16_t* cultureName[2] = {nullptr, nullptr};
  void* recoveryRecord = nullptr;
  std::int32_t printingMore = 0;
  // The printer resolved for a job (pool texts; none between jobs), the
  // page margins in device pixels (left, top, right, bottom; screen pixels
  // of the canvas in preview), the page, newspaper column and horizontal
  // panel being printed (0 outside a job), and the mark of an instance
  // that keeps no print margins of its own (engine/control/rpprinter.h).
  char16_t* printDriver = nullptr;
  char16_t* printDevice = nullptr;
  char16_t* printPort = nullptr;
  std::int16_t pixelMargin[4] = {0, 0, 0, 0};
  std::int32_t printPage = 0;
  std::int16_t printColumn = 0;
  std::int16_t printPanel = 0;
  bool noPrintMargins = false;
  // The preview canvas (paper, rulers and zoom) in screen pixels.
  std::int32_t previewPageWidth = 0;
  std::int32_t previewPageHeight = 0;
  // The nested-report run time's record of the instance (engine/styles/
  // nested): a nested instance's link to its parent and root, a root's
  // list of nested states; none for a report without nested reports.
  struct NestedLink* nestedLink = nullptr;
  // The text of the last error of an export or import whose input did not
  // parse (a pool copy, or none).
  char16_t* lastErrorText = nullptr;
  // The OLE objects of the report (engine/styles/ole): the in-place state
  // record shared with the window layer (made with the first control), and
  // the flags RP_OLE_HAS_CONTROLS and RP_OLE_INPLACE_ACTIVE.
  struct RPOleState* oleState = nullptr;
  std::uint32_t oleFlags = 0;
  // The web-generation context kept for the host (the context value the
  // web-context reader is called with is hostCallbackData).
  RPWebGenContext web;
  // While the report paints into a caller's device context: the size it
  // lays out for, in pixels (0 when it paints its own window).
  std::int16_t paintToWidth = 0;
  std::int16_t paintToHeight = 0;
  void SetPrintingFlag(bool on) {
    if (on) stateFlags |= RP_STATE_PRINTING;
    else stateFlags &= ~RP_STATE_PRINTING;
  }

  bool IsProcessing(std::int16_t style) const { return processing == style; }
  // Styles 1, 4 and 9 lay the rows out as a grid.
  bool IsGridLayout() const { return processing == 1 || processing == 4 || processing == 9; }
  bool HasObjectList() const { return objectList != nullptr; }
  bool HasPrinterName() const { return printerName && printerName[0]; }
  // Appends the rich text of a row's item of a rich-text column as markup,
  // through the report's rich-text editor (made on first use); nothing
  // while the report's rich-text editor is blocked or none can be made.
  // Written with the web output (engine/web/rphtmlcolumns.cpp).
  void RichTextAsHTML(sh_stringbuffer* out, std::int32_t row, RPObjectDef* column);
};

// Lets go of what the storage code keeps with the instance.
inline void rpReleaseReportStorage(RPInstance* instance) {
  if (instance && instance->releaseStorage) instance->releaseStorage(instance);
}

// Size of the instance record image.
inline constexpr std::uint32_t RP_INSTANCE_IMAGE_SIZE = 1082;

// One-bit settings of the instance record and of its data table, read and
// set by name through rpGetSetting and rpSetSetting.
enum class RPSetting : std::uint8_t {
  ClipText, OverridePrintJob, CanUseDefaultPrinter,
  SyntaxModified, PrintPreview, QueryMode,
  Nested, NestedScope, PrintCollate, NoUserPrompt,
  PrintButtons, PreviewButtons, PreviewOutline, PrintBackground, PreviewBackground, HideGrayLine, ScrollByPage,
  RetrieveAsNeeded, UpdateKeyInPlace,
};
// False for a setting of the data table when the instance has none.
bool rpGetSetting(const RPInstance* instance, RPSetting setting);
void rpSetSetting(RPInstance* instance, RPSetting setting, bool on);
// True when no bit of the mask is set in the word.
constexpr bool rpNoneSet(std::uint32_t word, std::uint32_t mask) { return (word & mask) == 0; }

// ---------------------------------------------------------------- bands, groups, objects

// Band kinds.
enum : std::int16_t {
  RP_BAND_BACKGROUND = 0,
  RP_BAND_DETAIL = 1,
  RP_BAND_FOOTER = 2,
  RP_BAND_FOREGROUND = 3,
  RP_BAND_GROUP_HEADER = 4,
  RP_BAND_GROUP_TRAILER = 5,
  RP_BAND_HEADER = 6,
  RP_BAND_SUMMARY = 7,
};

// Number of background attribute expressions of a band.
enum { RP_BAND_BACKGROUND_VALUES = 12 };

// A band definition (144 bytes in the image).
struct RPBandDef {
  RPBandDef* next;                                  // 0: header chain
  RPBandDef* prev;                                  // 4
  std::int32_t height;                              // 8: report units
  RPAttrValue* backgroundValues[RP_BAND_BACKGROUND_VALUES];  // 12: brushmode, color, ... gradient.spread
  RPObjectDef* firstObject;                         // 96
  RPObjectDef* lastObject;                          // 100
  RPAttrValue* pointer;                             // 104: result kind 43
  std::int32_t rect[4];                             // 108: run time, client pixels
  std::int16_t headerIndex;                         // 124: n - 1 of header[n]
  std::int16_t scrollsVertically;                   // 126
  std::int16_t scrollsHorizontally;                 // 128
  std::int16_t heightAutosize;                      // 130
  void* clip;                                       // 132: run time
  void* clipRight;                                  // 136: run time
  std::int32_t word140;                             // 140: run time

  // Not part of the image: the texts that the end of the compile turns into
  // the expressions above (each freed then).
  char16_t* pendingBackground[RP_BAND_BACKGROUND_VALUES];
  char16_t* pendingPointer;
};

inline constexpr std::uint32_t RP_BAND_IMAGE_SIZE = 144;

// The sort list of a group: count entries of {expression, descending}.
struct RPGroupSortEntry {
  RPAttrValue* expression;
  std::uint32_t descending;  // low byte used
};
struct RPGroupSortList {
  std::uint16_t count;
  RPGroupSortEntry* entries;
};

struct RPExprList {
  std::uint16_t count;
  RPAttrValue** entries;
};

// A group definition: its by-expressions follow the record.
struct RPGroupDef {
  RPGroupDef* next;          // 0
  RPGroupDef* prev;          // 4
  RPBandDef* headerBand;     // 8
  RPBandDef* trailerBand;    // 12
  RPGroupSortList* sort;     // 16
  RPExprList* exprList;      // 20
  std::int32_t reserved24;   // 24
  std::int16_t level;        // 28: as written; numbered from 0 when the compile ends
  std::int16_t byCount;      // 30
  std::int32_t reserved32;   // 32
  std::uint8_t newPage;      // 36
  std::uint8_t resetPageCount;  // 37
  std::uint8_t headerSuppress;  // 38
  std::uint8_t reserved39;   // 39
  RPAttrValue* by[];         // 40
};

// Object kinds.
enum : std::int16_t {
  RP_GOB_BITMAP = 0,
  RP_GOB_COLUMN = 1,
  RP_GOB_COMPUTE = 2,
  RP_GOB_ELLIPSE = 3,
  RP_GOB_LINE = 4,
  RP_GOB_RECTANGLE = 5,
  RP_GOB_ROUNDRECTANGLE = 6,
  RP_GOB_TEXT = 7,
  RP_GOB_TABLEBLOB = 8,
  RP_GOB_GRAPH = 9,
  RP_GOB_CROSSTAB = 10,
  RP_GOB_REPORT = 11,
  RP_GOB_OLE = 12,
  RP_GOB_BUTTON = 13,
  RP_GOB_GROUPBOX = 14,
  RP_GOB_INKPIC = 15,
};

// The run-time record of an object, made while the report runs. Objects
// whose records carry different numbers are different objects even when
// they share a name.
struct RPObjectRuntime {
  std::uint32_t flags;
  std::int16_t number;
};

enum { RP_TOOLTIP_VALUES = 13 };

// The common header of every object definition (88 bytes in the image);
// each kind's record continues with its class part.
struct RPObjectDef {
  RPObjectDef* next;         // 0: in the band's list
  RPObjectDef* prev;         // 4
  char16_t* name;            // 8: lower case, or none
  RPAttrValue* visible;      // 12: kind 36
  RPBandDef* band;           // 16
  RPAttrValue* tag;          // 20: kind 37
  RPAttrValue* pointer;      // 24: kind 43
  RPObjectRuntime* runtime;  // 28
  std::int16_t kind;         // 32
  std::uint16_t flags;       // 34
  RPAttrValue* tooltip[RP_TOOLTIP_VALUES];  // 36
  void* work;                // not in the image: the run-time work record (sliding), or none
};

inline constexpr std::uint32_t RP_OBJECT_HEADER_IMAGE_SIZE = 88;

// The crosstab definition (kind 10).
struct RPCrosstabDef : RPObjectDef {
  RPAttrValue* columns;      // 88: expression lists
  RPAttrValue* rows;         // 92
  RPAttrValue* values;       // 96
  char16_t* sourceNames;     // 100
  void* style104;            // 104
  void* style108;            // 108
  std::uint8_t crosstabOnly; // 112
  std::uint8_t dynamic;      // 113
  std::int16_t changed;      // 114: non-zero once a Modify changed the columns, rows or values
  RPAttrValue* accessibleName;         // 116
  RPAttrValue* accessibleDescription;  // 120
  std::int32_t accessibleRole;         // 124
};

// ---------------------------------------------------------------- data table

// The value list of a data column: display text and data text per entry (a
// missing data text means the display text).
struct RPCodeTableEntry {
  char16_t* display;
  char16_t* data;
};

struct RPCodeTable {
  std::uint16_t count;
  RPCodeTableEntry* entries;
};

// Column type codes.
enum : std::uint8_t {
  RP_TYPE_CHAR = 1,
  RP_TYPE_NUMBER = 2,
  RP_TYPE_DATETIME = 3,
  RP_TYPE_DATE = 4,
  RP_TYPE_TIME = 5,
  RP_TYPE_TIMESTAMP = 6,
  RP_TYPE_BLOB = 7,
  RP_TYPE_BLOB2 = 8,
  RP_TYPE_DECIMAL = 10,
  RP_TYPE_REAL = 11,
  RP_TYPE_LONG = 12,
  RP_TYPE_ULONG = 13,
  RP_TYPE_ROWHEADER = 17,  // column slot 0
};

// A column type whose item is one value, of a fixed width or a text: every
// type but the blob kinds (and the row header's slot).
inline constexpr bool rpIsValueColumnType(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_CHAR: case RP_TYPE_NUMBER: case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME:
    case RP_TYPE_TIMESTAMP: case RP_TYPE_DECIMAL: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG:
      return true;
    default:
      return false;
  }
}

// RPColumnInfo::flags1.
inline constexpr std::uint8_t RP_COLUMN_BINARYHEX = 0x80;
// RPColumnInfo::flags2.
inline constexpr std::uint8_t RP_COLUMN_KEY = 0x80;
inline constexpr std::uint8_t RP_COLUMN_UPDATE = 0x40;
inline constexpr std::uint8_t RP_COLUMN_FREE = 0x20;
inline constexpr std::uint8_t RP_COLUMN_NOWHERECLAUSE = 0x08;
inline constexpr std::uint8_t RP_COLUMN_CRITERIA = 0x04;  // in slot 0: some column asks for the dialog
inline constexpr std::uint8_t RP_COLUMN_IDENTITY = 0x02;

struct RPColumnInfo {
  void* insertObjects;       // objects re-evaluated for a newly inserted row
  void* objectWord;
  RPObjectDef* object;       // the column's display object
  char16_t* name;            // lower case unless given quoted
  char16_t* dbName;
  char16_t* dbAlias;
  char16_t* compute;         // text of a computed column; none for a data column
  RPAttrValue* computeExpr;  // compiled when the compile ends
  char16_t* initial;
  char16_t* values;          // code-table text
  void* unused;
  RPAttrValue* validation;   // kind 34
  RPAttrValue* validationMsg;  // kind 37
  void* crosstabList;
  std::int32_t id;           // 1-based position in the table section
  std::int32_t itemLength;
  std::uint16_t word16;
  std::uint8_t type;
  std::uint8_t decimals;     // 0 to 30
  std::uint8_t flags1;
  std::uint8_t flags2;
  RPCodeTable* codeTable;    // built from the values text
  RPDependNode* dependents;  // objects whose attribute expressions read the column
  std::uint8_t aggregateDependent;  // the computed column's expression holds an aggregate
};

// Retrieval arguments.
inline constexpr std::uint16_t RP_ARGTYPE_STRING = 1;
inline constexpr std::uint16_t RP_ARGTYPE_NUMBER = 2;
inline constexpr std::uint16_t RP_ARGTYPE_DATETIME = 3;
inline constexpr std::uint16_t RP_ARGTYPE_DATE = 4;
inline constexpr std::uint16_t RP_ARGTYPE_TIME = 5;
inline constexpr std::uint16_t RP_ARGTYPE_DECIMAL = 10;

struct RPArgument {
  char16_t* name;
  char16_t* text;        // the optional third text, kept and written back
  std::uint16_t type;
  std::uint16_t isList;  // an array argument
};

struct RPArgumentList {
  std::uint16_t count;
  RPArgument* entries;
};

// The bind variables of a retrieve text: the n-th character of code 1 in the
// stored text stands for the n-th entry.
inline constexpr char16_t RP_BIND_MARKER = 1;

struct RPBindVariable {
  char16_t* text;  // the variable with its leading colon
  char16_t* text2;
  std::uint16_t argument;  // index of the retrieval argument it names
};

struct RPBindVariableList {
  std::uint16_t count;
  RPBindVariable* entries;
};

// Argument mappings of the update methods.
inline constexpr std::uint8_t RP_ARG_COLUMN = 1;
inline constexpr std::uint8_t RP_ARG_COMPUTE = 2;
inline constexpr std::uint8_t RP_ARG_EXPRESSION = 3;
inline constexpr std::uint8_t RP_ARG_UNUSED = 6;
inline constexpr std::uint8_t RP_ARG_IN = 1;
inline constexpr std::uint8_t RP_ARG_OUT = 2;
inline constexpr std::uint8_t RP_ARG_INOUT = 3;
inline constexpr std::uint16_t RP_ARG_ORIG = 4;
inline constexpr std::uint16_t RP_ARG_NEW = 5;

struct RPArgMapping {
  std::uint8_t kind;
  std::uint8_t direction;  // column form
  std::int16_t column;     // column form, resolved; else 0
  std::uint16_t version;   // column form: RP_ARG_ORIG or RP_ARG_NEW
  char16_t* name;          // column or compute name
  char16_t* parameter;     // the argument's name
  RPAttrValue* expression; // expression form
};

struct RPArgMappingList {
  std::uint16_t count;
  RPArgMapping* entries;
};

struct RPWebService {
  char16_t* assembly;
  char16_t* nameSpace;
  char16_t* className;
  char16_t* method;
  char16_t* methodDefinition;
  void* unused;
  char16_t* structureName;
  char16_t* inputParms;
  char16_t* wsdl;
  std::int32_t resultSetParm;  // -1 when not given
};

inline constexpr std::uint16_t RP_METHOD_SQL = 0;
inline constexpr std::uint16_t RP_METHOD_SP = 1;
inline constexpr std::uint16_t RP_METHOD_WS = 3;

struct RPMethod {
  std::uint16_t type;
  char16_t* procedure;        // stored procedure
  RPWebService* webService;   // web service
  RPArgMappingList* arguments;
};

enum { RP_METHOD_DELETE = 0, RP_METHOD_INSERT = 1, RP_METHOD_UPDATE = 2 };

struct RPMethodBlock {
  RPMethod* method[3];
};

// The key columns: their numbers in column order.
struct RPKeyList {
  std::uint16_t count;
  std::int16_t* columns;
};

// Crosstab data: count texts, none where not given.
struct RPCrosstabData {
  std::uint16_t count;
  char16_t** entries;
};

// Sort keys; order codes 0 ascending, 1 descending, 2 and 3 the same with
// exact text comparison.
struct RPSortKey {
  RPAttrValue* expression;
  std::uint8_t order;
};

struct RPSortKeys {
  std::uint16_t count;
  RPSortKey* keys;
};

// Data-source kinds.
inline constexpr std::uint8_t RP_SOURCE_NONE = 1;
inline constexpr std::uint8_t RP_SOURCE_SQL = 2;
inline constexpr std::uint8_t RP_SOURCE_PROCEDURE = 3;
inline constexpr std::uint8_t RP_SOURCE_EXTERNAL = 4;
inline constexpr std::uint8_t RP_SOURCE_WEBSERVICE = 5;

// RPDataTable::flags.
inline constexpr std::uint32_t RP_TABLE_EXTERNAL_ROW = 0x200000;
inline constexpr std::uint32_t RP_TABLE_POSITIONS_STALE = 0x400000;
inline constexpr std::uint32_t RP_TABLE_FETCHING = 0x1000000;
inline constexpr std::uint32_t RP_TABLE_ROW_NOTIFY = 0x2000000;
inline constexpr std::uint32_t RP_TABLE_ROWS_PENDING = 0x4000000;
inline constexpr std::uint32_t RP_TABLE_RETRIEVE_ASNEEDED = 0x8000000;
inline constexpr std::uint32_t RP_TABLE_CANCEL = 0x10000000;
inline constexpr std::uint32_t RP_TABLE_UPDATEKEYINPLACE = 0x40000000;

// Storage modes.
inline constexpr std::int16_t RP_STORAGE_MEMORY = 0;
inline constexpr std::int16_t RP_STORAGE_DISK = 1;

class RPDataBuffer;
class RPDeleteBuffer;
class RPFilterBuffer;
struct RPRow;        // engine/definition/table/rpdatatable.h
struct RPSpillFile;  // engine/definition/table/rpdatatable.h
struct RPQueryCriteria;  // engine/instance/rpquerymode.h

struct RPDataTable {
  std::uint8_t sourceKind;
  RPColumnInfo* columns;      // slot 0 is reserved, columns 1 to n follow
  std::uint16_t columnCount;  // n + 1
  char16_t* retrieveText;     // with RP_BIND_MARKER in place of each bind variable
  RPBindVariableList* bindVariables;
  RPWebService* webService;
  RPMethodBlock* methods;
  RPTable* tableObject;

  void* transaction;          // given by the program, or none
  RPSortKeys* sortKeys;
  RPArgumentList* arguments;
  RPKeyList* keyColumns;
  char16_t* updateTable;
  void* retrieveTransaction;
  void* cursorBlock;
  std::int32_t lastDbError;
  char16_t* lastDbMessage;
  std::int16_t storageMode;
  RPSpillFile* spillFile;     // disk storage of the items
  void* insertObjects;
  std::int32_t emptiedWord;
  void* queryRowCount;
  RPInstance* owner;
  void* aggregates;           // the report-level aggregate list (RPExprAggregateList)
  std::int32_t aggregateState;
  RPAggregateResults* aggregateResults;  // its results
  char16_t* sortSequence;
  char16_t* language;
  std::int32_t currentRow;    // 0-based, -1 for none
  std::int32_t firstPageRow;
  std::int32_t lastPageRow;
  RPGob** tabOrder;           // column objects in tab order
  std::int32_t tabOrderCapacity;  // entries allocated
  std::int32_t tabPosition[2];
  shlist* sharers;
  RPInstance* shareOwner;
  RPCrosstabData* crosstabData;
  std::uint16_t rowSlotCount;
  std::uint16_t ownRowSlot;
  std::int16_t currentColumn; // -1 for none
  std::int16_t tabObjectCount;
  std::int16_t tabSequenced;
  std::uint16_t computedCount;
  std::uint16_t blobCount;
  std::uint16_t freeCount;
  std::uint16_t addedCount;   // column slots ever added, n + 1 after the compile
  std::int16_t updateWhere;   // 0, 1 or 2
  std::uint32_t flags;
  RPDeleteBuffer* deleteBuffer;
  RPFilterBuffer* filterBuffer;
  RPDataBuffer* primaryBuffer;
  RPAttrValue* filter;        // kind 34; handed to the filter buffer when it is made
  void* lastArguments;
  std::int32_t lastRowId;
  char16_t* oleClientClass;
  char16_t* oleClientName;
  std::int32_t longestItem;   // the largest item length of any column
  RPDependNode* rowSetDependents;  // objects that depend on the set of rows
  std::uint8_t selectionDependent;  // some expression reads ISSELECTED
  RPQueryCriteria* queryCriteria;   // the query-mode criteria store, none before query mode

  // Row buffers and rows; defined by the data store (engine/data).
  // Buffer ids: 0 primary, 1 delete, 2 filter; any other id is none.
  RPDataBuffer* BufferById(std::int32_t id) const;
  // The buffer whose row array it is (primary, then delete, then filter).
  RPDataBuffer* BufferOfRows(RPRow* const* rows) const;
  std::int32_t BufferRowCount(std::int32_t id) const;  // 0 for a missing buffer
  void SetBufferRowCount(std::int32_t id, std::int32_t count);
  bool IsValidColumn(std::int32_t column) const { return column >= 1 && column < columnCount; }
  bool IsValidRowIndex(std::int32_t id, std::int32_t index) const;
  bool HasFilter() const;
  // Frees the per-report records, the originals and the per-report array
  // of a row (not its items).
  void FreeRowData(RPRow* row);
  // The reports that share this table's rows take over its buffers and are
  // refreshed; their windows' scroll positions and editors are the
  // caller's (engine/data/update/rpshare.cpp).
  void NotifySharers();
};

// Frees a block of retrieval arguments made in the instance's storage (a
// table's kept arguments): every value, the element values of an array
// argument, the entries and the block; none does nothing.
void tblFreeArgBlock(RPInstance* instance, RPRetrieveArgs* arguments);

inline RPRetrieveBase* rpMakeRetrieveStrategy(RPInstance* instance, RPDataTable* table);

// The data-source object of a report: it owns the retrieval strategy chosen
// by the data table's data-source kind. Describe, Modify and WriteSyntax are
// defined with the table statement's parser (rptable.cpp).
class RPTable {
 public:
  RPTable(RPInstance* instance, RPDataTable* table) : instance(instance), table(table) {
    if (table) table->tableObject = this;
    strategy.reset(rpMakeRetrieveStrategy(instance, table));
  }
  virtual ~RPTable() = default;
  RPTable(const RPTable&) = delete;
  RPTable& operator=(const RPTable&) = delete;
  // -1 not a table property, 0 not described or malformed, 1 answered.
  std::int16_t Describe(RPRequestContext* context, const char16_t* property);
  // -1 not a table property, 0 refused (nothing changed), 1 done.
  std::int16_t Modify(RPRequestContext* context, const char16_t* property);
  // Appends the table(...) statement to the writer's answer buffer.
  void WriteSyntax(RPRequestContext* writer);
  // The stored SELECT text with its bind variables written back, and with
  // the current where, group, having and order changes when applyChanges is
  // set; a new text in the target record's storage, or none without a text.
  char16_t* BuildSelectText(RPRequestContext* context, std::int32_t applyChanges);
  // The report shows another report's rows / others show this one's.
  bool IsSharingData() const { return table && table->shareOwner; }
  bool HasSharingReports() const { return table && table->sharers; }
  // Writes the report's pending changes back (the update driver, defined
  // with the SQL updater): 0, -1, -9 or -17.
  std::int32_t Update(RPInstance* instance, std::int32_t keepFlags, std::int32_t noAccept);
  // Accepts the text of the current cell (none: the in-place editor's
  // text): 1 when the cell may be left, 0 when the value was refused
  // (defined with the acceptance of edited text, rpaccept.cpp).
  std::int32_t AcceptText(const char16_t* text, std::int32_t dropDownRow);
  // The same in query mode: the text becomes the criterion of a column
  // (1-based) and a row (0-based).
  std::int32_t SetItemText(const char16_t* text, std::int32_t column, std::int32_t row, std::int32_t dropDownRow);
  // Replaces the strategy by the one of the table's current kind.
  void RenewStrategy() { strategy.reset(rpMakeRetrieveStrategy(instance, table)); }

  // The table's record in the binary form of a definition, with the rows of
  // its primary buffer when storeRows is set: the record's reference, 0 for
  // no table or when the form refuses a block.
  static std::uint32_t SaveBinary(RPBinWriter* writer, RPDataTable* table, bool storeRows);
  // The table of a stored record, made the instance's table with its
  // buffers empty; none (the instance unchanged) for
  // reference 0 and for a record that does not hold together (every count
  // and reference is checked against its block).
  static RPDataTable* LoadBinary(RPBinReader* reader, std::uint32_t reference, RPInstance* instance);
  // The stored rows of the record at the reference into the primary buffer
  // of the table loaded from it; without rows the buffer keeps no row array
  // and a count of 0. False for a corrupt rows record (nothing is stored).
  static bool LoadStoredRows(RPBinReader* reader, RPDataTable* table, std::uint32_t reference);

  RPInstance* instance;
  RPDataTable* table;
  std::unique_ptr<RPRetrieveBase> strategy;  // none for a table without a data source
  RPConnectValues connectValues;             // of a private connection
};

// The strategy of a data-source kind: SQL and unbound tables fetch through
// the SQL strategy, procedures through the procedure strategy, web services
// through the web-service one; none for kind 1 or no table.
inline RPRetrieveBase* rpMakeRetrieveStrategy(RPInstance* instance, RPDataTable* table) {
  if (!table) return nullptr;
  switch (table->sourceKind) {
    case RP_SOURCE_SQL:
    case RP_SOURCE_EXTERNAL: return new (std::nothrow) RPRetrieveDbiSql(table, instance);
    case RP_SOURCE_PROCEDURE: return new (std::nothrow) RPRetrieveDbiSP(table, instance);
    case RP_SOURCE_WEBSERVICE: return new (std::nothrow) RPRetrieveWS(instance, table, table->webService);
    default: return nullptr;
  }
}

// The data-source object of a table: 1, or 0 with none for no table.
inline std::int32_t rpGetTableObject(RPDataTable* table, RPTable** out) {
  *out = table ? table->tableObject : nullptr;
  return table ? 1 : 0;
}

// ---------------------------------------------------------------- html links

// The html link attributes of columns, texts, computes and pictures.
struct RPHtmlLinkPair {
  char16_t* name;
  RPAttrValue* expression;  // of result kind 175
};

struct RPHtmlLinkBlock {
  RPAttrValue* link;
  RPAttrValue* linkTarget;
  char16_t* arguments;  // the argument text as written
  std::uint16_t count;
  RPHtmlLinkPair pairs[];
};

// Bytes of a link block holding the given number of pairs.
constexpr std::uint32_t rpHtmlLinkBlockSize(std::uint32_t pairs) {
  return static_cast<std::uint32_t>(offsetof(RPHtmlLinkBlock, pairs) + pairs * sizeof(RPHtmlLinkPair));
}
