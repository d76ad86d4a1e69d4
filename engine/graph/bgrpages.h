#pragma once
// The graph's property pages: page 0 "Graph" (the definition), pages 1 to 3
// the series, category and value axes, page 4 "Text". A host asks for the
// five page descriptions (BGR_GetPropertyPages), shows them in a sheet of
// its own and gives them back (BGR_FreePropertyPages); or it runs them in
// a modal sheet through one of the dialog functions. Every page edits a
// working copy of the host's graph; the host's graph changes only when a
// page applies, which copies that page's share of the settings back, marks
// the request applied and calls the host's apply callback.
#include <cstddef>
#include <cstdint>

#include "base/controls/propsheet/propsheet.h"
#include "base/render/fonts.h"
#include "base/contracts/bgr_records.h"
#include "engine/graph/bgrgraph.h"
#include "platform/user/user.h"

class BGRString;
struct BGRPageBlock;

// A host's request for the pages: the host fills the in fields.
struct BGRPropertyPages {
  BGRGraph* graph;                    // in: the host's graph
  std::intptr_t hostContext;          // in: handed back to the help, colour and format services
  std::int32_t kind;                  // in: 1 definition, 2 an axis page, 3 the text page
  std::int32_t selector;              // in: the axis code (kind 2) or text part (kind 3)
  std::int32_t pageCount;             // out: 5
  std::int32_t startPage;             // out: 0 to 4, -1 for another kind
  PROPSHEETPAGEW* pages;              // out: the five page descriptions
  BGRGraph* workingCopy;              // out: the graph the pages edit
  std::int32_t applied;               // out: 1 once a page applied
  BGRPageBlock* block;                // out: owned by the request until it is freed
  void (*apply)(std::intptr_t argument);  // in: called after every apply, or null
  std::intptr_t applyArgument;        // in
};
static_assert(offsetof(BGRPropertyPages, hostContext) == 8);
static_assert(offsetof(BGRPropertyPages, kind) == 16);
static_assert(offsetof(BGRPropertyPages, pages) == 32);
static_assert(offsetof(BGRPropertyPages, applied) == 48);
static_assert(offsetof(BGRPropertyPages, apply) == 64);
static_assert(sizeof(BGRPropertyPages) == 80);

// What a page learns from its description.
struct BGRPageParam {
  BGRPropertyPages* host;
  std::int32_t code;  // 0 to 4; the text page: the text part it shows first
  BGRGraph* copy;
};

inline constexpr std::int32_t BGR_PAGE_COUNT = 5;

// The pages of one request, in the host graph's storage.
struct BGRPageBlock {
  BGRGraph* copy;
  PROPSHEETPAGEW pages[BGR_PAGE_COUNT];
  BGRString* titles[BGR_PAGE_COUNT];
  BGRPageParam params[BGR_PAGE_COUNT];
};

// The caller's record of the modal dialog functions: only four of its
// words are read.
struct BGRDialogRequest {
  std::int32_t callerWords[69];
  BGRGraph* graph;            // word 69
  std::int32_t word70;
  std::int32_t axis;          // word 71
  std::intptr_t hostContext;  // word 72
  std::int32_t words73To75[3];
  std::int32_t textPart;      // word 76
};
static_assert(offsetof(BGRDialogRequest, graph) == 280);
static_assert(offsetof(BGRDialogRequest, axis) == 292);
static_assert(offsetof(BGRDialogRequest, hostContext) == 296);
static_assert(offsetof(BGRDialogRequest, textPart) == 316);

class BGRValue;

// The record of one page window, kept in the dialog's user word from its
// creation to its destruction, in the host graph's storage. The common
// fields first, then each page's own.
struct BGRPageState {
  BGRPropertyPages* host;
  std::int32_t code;  // the page, or the text page's first text part
  BGRGraph* copy;
  kvp::WNDPROC subclassedProc;  // the preview's or the sample's own procedure
  std::int16_t subclassedId;
  std::int32_t errorPosted;
  // The definition page.
  kvp::HICON icons[17];
  void* images;
  kvp::HFONT listFont;
  kvp::HFONT pageFont;
  // The axis page.
  std::int32_t axisCode;
  BGRAxis* axis;
  char16_t savedMin[64];
  char16_t savedMax[64];
  std::int32_t allowTypeChange;
  std::int32_t dataType;
  // The text page.
  std::int32_t part;
  BGRDisplayAttrBlock attr;
  BGRValue* sample;
  std::int16_t valueKind;
  shFontList* fonts;
  std::int32_t loading;
};

// Page templates and help.
inline constexpr std::uint32_t BGR_DEF_PAGE_TEMPLATE = 1500, BGR_AXIS_PAGE_TEMPLATE = 1700,
                               BGR_TEXT_PAGE_TEMPLATE = 1900;
// The command a page posts itself to show an entry error (the control id in
// the long parameter).
inline constexpr std::uint32_t BGR_CMD_ENTRY_ERROR = 1550;

extern "C" {
std::int32_t BGR_GetPropertyPages(BGRPropertyPages* request);
std::int32_t BGR_FreePropertyPages(BGRPropertyPages* request);
std::intptr_t BGR_Graph3DDlg(kvp::HWND owner, const BGRDialogRequest* request);
std::intptr_t BGR_GraphDefDlg(kvp::HWND owner, const BGRDialogRequest* request);
std::intptr_t BGR_GraphGalleryDlg(kvp::HWND owner, const BGRDialogRequest* request);
std::intptr_t BGR_GraphAXDlg(kvp::HWND owner, const BGRDialogRequest* request);
std::intptr_t BGR_GraphTextDlg(kvp::HWND owner, const BGRDialogRequest* request);
// A child-window enumeration step: enables or disables the child, except
// windows of the class "static"; always 1.
std::int32_t BGR_EnableChildWindowProc(kvp::HWND child, kvp::LPARAM enable);
std::intptr_t KVBGraphDefDlgProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
std::intptr_t KVBGraphAXDlgProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
std::intptr_t KVBGraphTextDlgProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
kvp::LRESULT GraphWindowProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
kvp::LRESULT BGR_TextSampleWindowProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                      kvp::LPARAM lParam);
}

// The five page descriptions for a working copy; -1 when a title cannot be
// made (the titles made so far are destroyed).
std::int32_t BGRBuildPropertyPages(BGRGraph* copy, BGRPropertyPages* host, std::int32_t firstTextPart,
                                   BGRPageParam params[BGR_PAGE_COUNT], PROPSHEETPAGEW pages[BGR_PAGE_COUNT],
                                   BGRString* titles[BGR_PAGE_COUNT]);
// The modal sheet over a copy of the caller's graph, starting on a page.
std::intptr_t BGRRunPropertySheet(kvp::HWND owner, std::int32_t startPage, const BGRDialogRequest* request);

// A page window's record: made at its initialisation from the description's
// parameter (none: null), found again by the page or by a child, freed at
// its destruction.
BGRPageState* BGRNewPageState(kvp::HWND page, const PROPSHEETPAGEW* description);
BGRPageState* BGRGetPageState(kvp::HWND page);
void BGRFreePageState(kvp::HWND page);

// Entry errors: the first invalid control posts the page the error command
// (later ones wait until it was shown); showing it names the control's text
// and, for some controls, what they expect.
void BGRPostEntryError(kvp::HWND page, BGRPageState* state, std::int32_t control);
void BGRShowEntryError(kvp::HWND page, std::int32_t control);
std::int32_t BGREntryErrorText(std::int32_t control, char16_t* buffer, std::int32_t size);
// The outside help of a page: the help function's answer, 0 when the
// library does not load (a box says so) or has no such function.
std::int32_t BGRShowDialogHelp(BGRPageState* state, std::int32_t helpId);
// The definition page's preview painted again and the page marked changed:
// 0, -1 without a page state, -2 without a working copy.
std::int32_t BGRRefreshPreview(kvp::HWND page);

// The steps every page shares: the answer to a sheet notification whose
// check found the control invalid (the error posted, the page stays) or
// passed (on apply: the page's share copied by copyBack, the request marked
// applied, the host called back, the page unchanged). The dialog answer.
std::intptr_t BGRPageChecked(kvp::HWND page, BGRPageState* state, std::uint32_t code, std::int32_t invalid,
                             void (*copyBack)(BGRPageState* state));
// Sends the sheet PSM_CHANGED for the page.
void BGRPageChanged(kvp::HWND page);
// The module-wide text buffers of the pages (4096 units each).
inline constexpr std::int32_t BGR_PAGE_TEXT_UNITS = 4096;
char16_t* bgrPageText(std::int32_t which);
// A control's text into the first buffer; the buffer.
const char16_t* bgrControlText(kvp::HWND page, std::int32_t control);
// Command 1550 of every page: the posted error shown, its control focused,
// the next error free to be posted.
void bgrShowPostedError(kvp::HWND page, BGRPageState* state, kvp::LPARAM control);
// The text of a combo box's (list box's) selected entry in the second
// buffer (empty without a selection), and the selection of the entry whose
// text is the name (false when no entry has it: the selection stays).
const char16_t* bgrSelectedText(kvp::HWND page, std::int32_t control, bool list = false);
bool bgrSelectName(kvp::HWND page, std::int32_t control, const char16_t* name, bool list = false);

// The text page's steps: the current part into the controls and back (the
// id of the invalid control, or 0), and where the sample's text goes in a
// sample of w by h for the alignment's name, the rotation (tenths of a
// degree) and the font's height.
void BGRTextPageLoad(BGRPageState* state, kvp::HWND page);
std::int32_t BGRTextPageStore(BGRPageState* state, kvp::HWND page);
// The sample of the current part drawn in w by h as the controls stand: 0,
// -1 when its value cannot be made.
std::int32_t BGRTextSampleDraw(kvp::HWND page, kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t w, std::int32_t h,
                               BGRPageState* state);
void BGRTextSamplePlace(const char16_t* alignment, std::int32_t rotation, std::int32_t w, std::int32_t h,
                        std::int32_t fontHeight, std::int32_t* x, std::int32_t* y, std::uint32_t* align);

// Control helpers the pages share: enabling a control (none is ignored), a
// check box's state, an edit's modified flag, and an edit read as an
// unsigned whole number not above max.
void bgrEnableItem(kvp::HWND page, std::int32_t id, bool on);
bool bgrIsChecked(kvp::HWND page, std::int32_t id);
bool bgrEditModified(kvp::HWND page, std::int32_t id);
void bgrClearModified(kvp::HWND page, std::int32_t id);
bool bgrReadUnsigned(kvp::HWND page, std::int32_t id, std::uint32_t max, std::int32_t* out);

// The sheet notifications every page answers alike: activation (its own
// step, the answer 0), the check on leaving and applying (then the common
// steps of BGRPageChecked) and help; 0 for other notifications.
struct BGRPageSteps {
  void (*activate)(kvp::HWND page, BGRPageState* state);
  std::int32_t (*check)(kvp::HWND page, BGRPageState* state);
  void (*copyBack)(BGRPageState* state);
  std::int32_t helpId;
};
std::intptr_t BGRPageNotify(kvp::HWND page, BGRPageState* state, std::uint32_t code, const BGRPageSteps& steps);
