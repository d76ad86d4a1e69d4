/*
 * Lays out the blocks that hang off a control record: a creation struct for the kinds listed here,
 * and for some kinds an array of run-time slots. A block carries no tag of its own kind, so a user
 * must know the record's class before casting the pointer. Text and array fields are pointers to
 * separate storage, while dates, fonts and graph attributes are embedded and move every field
 * after them when their size changes. The assertions at the end stop the build when a checked
 * offset or size shifts.
 */
#pragma once
// The per-kind creation blocks (createData) and run-time blocks (runData) of
// control records: C++ records in field order, 32-bit numbers and 8-byte
// pointers. The offsets below follow from that order and are the ones every
// user of a block relies on.
#include <cstddef>
#include <cstdint>

#include "base/contracts/bgr_records.h"
#include "base/datetime/shtime.h"
#include "platform/gdi/types.h"

class OB_OBJECT;
struct shlist;

// A run-time block of n pointer-sized fields, zeroed by the reader.
template <int N>
struct FN_RUN_BLOCK {
  // A slot is wide enough for a number or a pointer and is picked by index: slot i starts at byte
  // 8 * i. FN_WINRUN_CLOSED_BY_RUNTIME is 2, so it lies at byte 16, and the 35 slots of
  // FN_WINDOW_RUN take 280 bytes.
  std::uintptr_t field[N];
};

// The two 32-bit fields after menuName fill bytes 8 to 15, so iconName follows at 16 without a
// gap. The eleven numbers after it end at 68, and 4 bytes of padding round the size up to 72.
struct FN_WINDOW_CREATE {
  const char16_t* menuName;
  std::int32_t windowType;
  std::int32_t windowState;
  const char16_t* iconName;
  std::int32_t unitsPerLine;
  std::int32_t linesPerPage;
  std::int32_t unitsPerColumn;
  std::int32_t columnsPerPage;
  std::int32_t toolbarVisible;
  std::int32_t toolbarAlignment;
  std::int32_t toolbarX;
  std::int32_t toolbarY;
  std::int32_t toolbarWidth;
  std::int32_t toolbarHeight;
  std::int32_t center;
};
using FN_WINDOW_RUN = FN_RUN_BLOCK<35>;

// Two gaps come from pointer alignment: bytes 4 to 7 after objectType and 60 to 63 after
// pictureMaskColor.
struct FN_USEROBJ_CREATE {
  std::int32_t objectType;
  const char16_t* className;
  const char16_t* libraryName;
  std::int32_t unitsPerLine;
  std::int32_t linesPerPage;
  std::int32_t unitsPerColumn;
  std::int32_t columnsPerPage;
  std::uint32_t tabTextColor;
  std::uint32_t tabBackColor;
  const char16_t* pictureName;
  std::uint32_t pictureMaskColor;
  const char16_t* kyvTipText;
};
using FN_USEROBJ_RUN = FN_RUN_BLOCK<12>;

// Rowpane controls and data stores share this layout.
struct FN_RP_CREATE {
  const char16_t* dataObjectName;
  std::int32_t toolbarActivation;
  const char16_t* iconName;
  const char16_t* syntax;  // a definition's syntax given in place of a name, else null
};

// cancel and isDefault lie at 0 and 4 here and in FN_PICBUTTON_CREATE, so code may read these two
// without telling the kinds apart. That does not hold for flatStyle, at 8 here but at 52 there,
// where byte 8 is map3DColors.
struct FN_BUTTON_CREATE {
  std::int32_t cancel;
  std::int32_t isDefault;
  std::int32_t flatStyle;
};
struct FN_PICBUTTON_CREATE {
  std::int32_t cancel;
  std::int32_t isDefault;
  std::int32_t map3DColors;
  std::int32_t originalSize;
  const char16_t* pictureName;
  const char16_t* disabledName;
  const char16_t* kyvTipText;
  std::int32_t hTextAlign;
  std::int32_t vTextAlign;
  std::int32_t reserved;
  std::int32_t flatStyle;
};
struct FN_CHECKBOX_CREATE {
  std::int32_t checked;
  std::int32_t thirdState;
};
struct FN_RADIO_CREATE {
  std::int32_t checked;
};
struct FN_STATIC_CREATE {
  std::int32_t alignment;
  std::int32_t reserved;
  std::int32_t fillPattern;
  std::uint32_t borderColor;
  std::int32_t focusRectangle;
  const char16_t* url;
  std::int32_t disabledLook;
};
struct FN_PICTURE_CREATE {
  std::int32_t originalSize;
  const char16_t* pictureName;
  std::int32_t invert;
  std::int32_t focusRectangle;
  std::int32_t map3DColors;
  const char16_t* url;
  const char16_t* kyvTipText;
  std::int32_t reserved;
};
struct FN_DROPDOWN_CREATE {
  std::int32_t limit;
  const char16_t** items;             // null-terminated
  // The end mark takes the value 32767 away from the usable indexes: 1 and 3 are stored as 1, 3,
  // 32767. A reader stops at the mark, since no count is kept.
  std::int32_t* itemPictureIndex;     // ends with 32767
  const char16_t** pictureNames;      // null-terminated
  std::int32_t pictureWidth;
  std::int32_t pictureHeight;
  std::uint32_t pictureMaskColor;
};
// From items to pictureMaskColor the offsets equal those of FN_DROPDOWN_CREATE (8 to 40), because
// the tabStops pointer takes the same 8 bytes as limit and its padding there.
struct FN_LISTBOX_CREATE {
  // Led by a count instead of closed by a mark, unlike the picture indexes: positions 8 and 16 are
  // stored as 2, 8, 16. Null when there are none, so test the pointer before reading the count.
  std::int32_t* tabStops;             // the count, then the positions
  const char16_t** items;
  std::int32_t* itemPictureIndex;
  const char16_t** pictureNames;
  std::int32_t pictureWidth;
  std::int32_t pictureHeight;
  std::uint32_t pictureMaskColor;
};
// limit comes first here and in FN_MLE_CREATE, but displayOnly does not match: it is at 4 here and
// at 16 there, behind the tabStops pointer.
struct FN_SLE_CREATE {
  std::int32_t limit;
  std::int32_t displayOnly;
};
struct FN_MLE_CREATE {
  std::int32_t limit;
  std::int32_t* tabStops;
  std::int32_t displayOnly;
  std::int32_t ignoreDefaultButton;
};
struct FN_EDITMASK_CREATE {
  // Embedded as the first member, so the start of an edit mask's block can be read as an
  // FN_MLE_CREATE. Its 24 bytes put maskDataType at 24 and, after 4 bytes of padding, mask at 32.
  FN_MLE_CREATE edit;
  std::int32_t maskDataType;
  const char16_t* mask;
  std::int32_t autoSkip;
  std::int32_t spin;
  const char16_t* displayData;
  double increment;
  const char16_t* minMax;
  std::int32_t useCodeTable;
  std::int32_t dropDownCalendar;
  std::int32_t dropDownRight;
  std::uint32_t calendarTextColor;
  std::uint32_t calendarTitleTextColor;
  std::uint32_t calendarTrailingTextColor;
  std::uint32_t calendarBackColor;
  std::uint32_t calendarTitleBackColor;
};
struct FN_SCROLLBAR_CREATE {
  // This leading field pushes the range to 4, 8 and 12; the trackbar and progress blocks have
  // minimum, maximum and position at 0, 4 and 8, so the three kinds can't share one reader for
  // them.
  std::int32_t stdSize;
  std::int32_t minPosition;
  std::int32_t maxPosition;
  std::int32_t position;
};
struct FN_TRACKBAR_CREATE {
  std::int32_t minPosition;
  std::int32_t maxPosition;
  std::int32_t position;
  std::int32_t tickFrequency;
  std::int32_t pageSize;
  std::int32_t lineSize;
  std::int32_t sliderSize;
  std::int32_t slider;
  std::int32_t tickMarks;
};
struct FN_PROGRESS_CREATE {
  std::int32_t minPosition;
  std::int32_t maxPosition;
  std::int32_t position;
  std::int32_t setStep;
  std::int32_t smoothScroll;
  std::int32_t reserved;
};
// The large, small and state pictures form three like groups of a name array, width, height and
// mask colour, starting at 24, 48 and 72. Each group fills 20 bytes; the first two are padded to
// 24, while sortType uses the last 4 bytes of the third.
struct FN_LISTVIEW_CREATE {
  std::int32_t deleteItems;
  std::int32_t fixedLocations;
  const char16_t** items;
  std::int32_t* itemPictureIndex;
  const char16_t** largePictureNames;
  std::int32_t largePictureWidth;
  std::int32_t largePictureHeight;
  std::uint32_t largePictureMaskColor;
  const char16_t** smallPictureNames;
  std::int32_t smallPictureWidth;
  std::int32_t smallPictureHeight;
  std::uint32_t smallPictureMaskColor;
  const char16_t** statePictureNames;
  std::int32_t statePictureWidth;
  std::int32_t statePictureHeight;
  std::uint32_t statePictureMaskColor;
  std::int32_t sortType;
  std::int32_t reserved;
  std::uint32_t extendedStyle;
};
// Has the same picture groups as the list view, at 8 and 32. sortType takes bytes 52 to 55, which
// would otherwise be padding, so the block ends at 56 with no gap.
struct FN_TREEVIEW_CREATE {
  std::int32_t indent;
  std::int32_t deleteItems;
  const char16_t** pictureNames;
  std::int32_t pictureWidth;
  std::int32_t pictureHeight;
  std::uint32_t pictureMaskColor;
  const char16_t** statePictureNames;
  std::int32_t statePictureWidth;
  std::int32_t statePictureHeight;
  std::uint32_t statePictureMaskColor;
  std::int32_t sortType;
};
struct FN_TAB_CREATE {
  std::uint32_t tabFlags;
  std::int32_t selectedTab;
  std::int32_t createOnDemand;
};
// cancel and isDefault are at 48 and 52 here, not at 0 and 4 as in the button blocks. binaryIndex
// is followed by 4 bytes of padding, which puts displayName at 40.
struct FN_OLE_CREATE {
  std::int32_t focusRectangle;
  std::int32_t isDragTarget;
  std::int32_t activation;
  std::int32_t displayType;
  std::int32_t contentsAllowed;
  std::int32_t linkUpdateOptions;
  const char16_t* binaryKey;
  std::int32_t binaryIndex;
  const char16_t* displayName;
  std::int32_t cancel;
  std::int32_t isDefault;
  std::int32_t alignment;
  std::int32_t reserved;
  std::int32_t sizeMode;
};
using FN_OLE_RUN = FN_RUN_BLOCK<11>;
// A RichTextEdit control's creation block is the rich-text control's own,
// RPRichTextOptions (base/contracts/richtext.h).
struct FN_MONTHCAL_CREATE {
  shlist* boldDates;  // SHTime blocks of the month-calendar functions
  // 18 numbers of 4 bytes take 72 bytes, from 8 to 80, where titleTextColor begins; another length
  // would move all the fields below.
  std::int32_t dayState[18];
  std::uint32_t titleTextColor;
  std::uint32_t trailingTextColor;
  std::uint32_t monthBackColor;
  std::uint32_t titleBackColor;
  std::int32_t firstDayOfWeek;
  std::int32_t maxSelectCount;
  std::int32_t scrollRate;
  std::int32_t noTodaySection;
  std::int32_t noTodayCircle;
  std::int32_t weekNumbers;
  std::int32_t autoSize;
};
// The checked offsets hold only while SHTime takes 12 bytes and LogFont 92: value and five numbers
// end at 32, the pointer at 40, two dates at 64, five colours at 84 and the font at 176, with the
// six last numbers up to 200.
struct FN_DATEPICKER_CREATE {
  SHTime value;
  std::int32_t showUpDown;
  std::int32_t showNone;
  std::int32_t dropDownRight;
  std::int32_t allowEdit;
  std::int32_t format;
  const char16_t* customFormat;
  SHTime maxDate;
  SHTime minDate;
  std::uint32_t calendarTextColor;
  std::uint32_t calendarTitleTextColor;
  std::uint32_t calendarTrailingTextColor;
  std::uint32_t calendarBackColor;
  std::uint32_t calendarTitleBackColor;
  kvp::gdi::LogFont calendarFont;
  std::int32_t firstDayOfWeek;
  std::int32_t todaySection;
  std::int32_t todayCircle;
  std::int32_t weekNumbers;
  std::int32_t read;  // set to 1 by the reader
  std::int32_t valueSet;
};
struct FN_ANIMATION_CREATE {
  std::int32_t originalSize;
  const char16_t* animationName;
  const char16_t* kyvTipText;
  std::int32_t autoPlay;
  std::int32_t transparent;
};
// inkHandle is at 80 here and at 96 in FN_INKPICTURE_CREATE, and colour, height and width differ
// as well, so the two ink kinds need separate reads although many field names agree.
struct FN_INKEDIT_CREATE {
  std::int32_t limit;
  std::int32_t reserved;
  std::int32_t displayOnly;
  const char16_t* factoid;
  std::int32_t ignorePressure;
  std::int32_t inkAntialiased;
  std::uint32_t inkColor;
  std::int32_t inkHeight;
  std::int32_t inkWidth;
  std::int32_t inkMode;
  std::int32_t inkTransparency;
  std::int32_t insertAsText;
  std::int32_t penTip;
  std::int32_t recognitionTimer;
  std::int32_t useMouseForInput;
  std::uint32_t inkFlags;
  std::uint32_t rtlFlags;
  void* inkHandle;
};
struct FN_INKPICTURE_CREATE {
  std::int32_t autoErase;
  std::int32_t collectionMode;
  std::int32_t dynamicRendering;
  std::int32_t editMode;
  std::int32_t eraserMode;
  std::int32_t eraserWidth;
  std::int32_t highContrastInk;
  std::int32_t ignorePressure;
  std::int32_t inkAntialiased;
  std::uint32_t inkColor;
  std::int32_t inkHeight;
  std::int32_t inkWidth;
  std::int32_t inkTransparency;
  std::int32_t inkEnabled;
  std::int32_t marginX;
  std::int32_t marginY;
  const char16_t* pictureFileName;
  std::int32_t reserved;
  const char16_t* kyvTipText;
  std::int32_t penTip;
  std::int32_t pictureSizeMode;
  void* inkHandle;
};
using FN_INK_RUN = FN_RUN_BLOCK<1>;
// Holds 32-bit numbers alone: 28 bytes, no padding, and no separate storage to release with the
// block.
struct FN_DRAWOBJ_CREATE {
  std::int32_t lineThickness;  // pixels
  std::int32_t lineStyle;
  std::uint32_t lineColor;
  std::uint32_t fillColor;     // not for lines
  std::int32_t fillPattern;
  std::int32_t cornerHeight;   // round rectangles, pixels
  std::int32_t cornerWidth;
};

// The graph description. Its display attributes and axes are the graph
// engine's own caller records (base/contracts/bgr_records.h), handed to the
// engine as they stand.
struct FN_GRAPH_CREATE {
  std::int32_t graphType;
  std::int32_t render3D;
  std::uint32_t shadeColor;
  std::int32_t reserved;
  std::int32_t overlapPercent;
  std::int32_t spacing;
  // Takes 136 bytes, so four more numbers bring the first axis to 176. The axes take 408 bytes
  // each and start at 176, 584 and 992, which puts legend at 1400.
  BGRDisplayAttrBlock titleAttrs;
  std::int32_t elevation;
  std::int32_t rotation;
  std::int32_t perspective;
  std::int32_t depth;
  BGRAxisBlock seriesAxis;
  BGRAxisBlock categoryAxis;
  BGRAxisBlock valuesAxis;
  std::int32_t legend;
  // Aligned to 8, so it starts at 1408 after 4 bytes of padding and ends at 1544. The three
  // numbers after it end at 1556, and pieAttrs begins at 1560.
  BGRDisplayAttrBlock legendAttrs;
  std::int32_t focusRectangle;
  std::int32_t seriesSort;
  std::int32_t categorySort;
  BGRDisplayAttrBlock pieAttrs;
  std::int32_t plotNullData;
};
using FN_GRAPH_RUN = FN_RUN_BLOCK<13>;


// The offsets that follow from the field order with 8-byte pointers.
static_assert(sizeof(FN_WINDOW_CREATE) == 72 && offsetof(FN_WINDOW_CREATE, iconName) == 16 &&
              offsetof(FN_WINDOW_CREATE, center) == 64);
// An offset check catches a shift in the middle and a size check growth at the end, but a 32-bit
// field that fits into padding passes both: one added right after objectType would take bytes 4 to
// 7 and move nothing.
static_assert(sizeof(FN_USEROBJ_CREATE) == 72 && offsetof(FN_USEROBJ_CREATE, pictureName) == 48 &&
              offsetof(FN_USEROBJ_CREATE, kyvTipText) == 64);
static_assert(sizeof(FN_RP_CREATE) == 32 && offsetof(FN_RP_CREATE, iconName) == 16);
// Compares the two button blocks with each other rather than with a number, as it is their
// agreement on isDefault that shared reads depend on.
static_assert(offsetof(FN_PICBUTTON_CREATE, isDefault) == offsetof(FN_BUTTON_CREATE, isDefault) &&
              offsetof(FN_PICBUTTON_CREATE, pictureName) == 16 && sizeof(FN_PICBUTTON_CREATE) == 56);
static_assert(offsetof(FN_STATIC_CREATE, url) == 24 && sizeof(FN_STATIC_CREATE) == 40);
static_assert(offsetof(FN_PICTURE_CREATE, url) == 32 && sizeof(FN_PICTURE_CREATE) == 56);
static_assert(offsetof(FN_DROPDOWN_CREATE, items) == 8 && sizeof(FN_DROPDOWN_CREATE) == 48);
static_assert(offsetof(FN_LISTBOX_CREATE, pictureWidth) == 32 && sizeof(FN_LISTBOX_CREATE) == 48);
static_assert(sizeof(FN_MLE_CREATE) == 24 && offsetof(FN_EDITMASK_CREATE, mask) == 32 &&
              offsetof(FN_EDITMASK_CREATE, increment) == 56 && sizeof(FN_EDITMASK_CREATE) == 104);
static_assert(offsetof(FN_LISTVIEW_CREATE, extendedStyle) == 100 && sizeof(FN_LISTVIEW_CREATE) == 104);
static_assert(offsetof(FN_TREEVIEW_CREATE, statePictureNames) == 32 && sizeof(FN_TREEVIEW_CREATE) == 56);
static_assert(offsetof(FN_OLE_CREATE, binaryKey) == 24 && offsetof(FN_OLE_CREATE, sizeMode) == 64);
static_assert(offsetof(FN_MONTHCAL_CREATE, titleTextColor) == 80 && sizeof(FN_MONTHCAL_CREATE) == 128);
static_assert(offsetof(FN_DATEPICKER_CREATE, customFormat) == 32 && offsetof(FN_DATEPICKER_CREATE, calendarFont) == 84 &&
              offsetof(FN_DATEPICKER_CREATE, valueSet) == 196);
static_assert(offsetof(FN_INKEDIT_CREATE, factoid) == 16 && offsetof(FN_INKEDIT_CREATE, inkHandle) == 80);
static_assert(offsetof(FN_INKPICTURE_CREATE, pictureFileName) == 64 && offsetof(FN_INKPICTURE_CREATE, inkHandle) == 96);
// These also guard the embedded graph engine records: a change of size in either record type shows
// up here, even if no field of this block was touched.
static_assert(offsetof(FN_GRAPH_CREATE, titleAttrs) == 24 && offsetof(FN_GRAPH_CREATE, seriesAxis) == 176 &&
              offsetof(FN_GRAPH_CREATE, legend) == 1400 && offsetof(FN_GRAPH_CREATE, pieAttrs) == 1560 &&
              sizeof(FN_GRAPH_CREATE) == 1704);
