#pragma once
// The report control window: its exported window procedure with the
// instance's guard around every message, the behaviour object of the
// window (RPRowpaneCtrl) with its creation from an instance or a library
// entry named by the window title, and the message handler that routes
// window messages and the control's private messages to the report.
#include <climits>
#include <cstdint>
#include <vector>

#include "base/seams/seams.h"
#include "engine/control/rpsplitview.h"
#include "engine/export.h"
#include "engine/instance/rpctrlif.h"
#include "platform/user/user.h"

class RPRowpane;
class RPRowpaneCtrl;
class RPRowpaneAccessible;
class RPRowpaneAccessible;
struct RPObjectDef;
struct RPBandDef;

// The control's own handlers of window messages (keys, focus, mouse,
// timers, colours, commands; the painting and sizing layer installs them).
// Each answers the message result; kNotHandled leaves the message to the
// default window procedure, which is all that happens until they are
// installed.
enum class RPCtrlHandler : std::uint8_t {
  Destroy, Move, Size, SetFocus, KillFocus, Enable, SetRedraw, KeyDown, Char, SysChar, Command, Timer, CtlColor,
  MouseMove, LButtonDown, LButtonUp, LButtonDblClk, NotifyMouseButton, PaletteMessage, HideEditor, FocusMarks,
};
class RPCtrlHandlers {
 public:
  static constexpr std::intptr_t kNotHandled = INTPTR_MIN;
  virtual ~RPCtrlHandlers() = default;
  virtual std::intptr_t Call(RPRowpaneCtrl& control, RPCtrlHandler handler, std::intptr_t a, std::intptr_t b,
                             std::intptr_t c) {
    (void)control, (void)handler, (void)a, (void)b, (void)c;
    return kNotHandled;
  }
};
// Installs the handlers (none: the default) and answers the previous ones.
RPCtrlHandlers* rpSetCtrlHandlers(RPCtrlHandlers* handlers);

// An attribute timer: the object whose attributes are evaluated again for
// the row when timer 100 + its index fires, and its two done flags.
struct RPAttributeTimer {
  RPObjectDef* object;
  std::int32_t row;
  std::int16_t done[2];
};

// The built-in dialogs of the control (engine/dialogs), installed
// when that module is linked; a dialog left none answers -1.
// X(entry, type, default, kind); none until the dialogs install theirs.
#define RP_CTRL_DIALOGS(X)                                                                                           \
  X(filter, std::int32_t(RPRowpaneCtrl* control, char16_t** filter),                                                 \
    nullptr, KV_SEAM_STANDIN("the dialog is not in the program"))                                                    \
  X(expression, std::int32_t(RPRowpaneCtrl* control, void* owner, char16_t** expression),                            \
    nullptr, KV_SEAM_STANDIN("the dialog is not in the program"))                                                    \
  X(condition, std::int32_t(RPRowpaneCtrl* control, void* owner, char16_t** expression),                             \
    nullptr, KV_SEAM_STANDIN("the dialog is not in the program"))                                                    \
  X(arguments, std::int32_t(RPRowpaneCtrl* control, RPRetrieveArgs** arguments),                                     \
    nullptr, KV_SEAM_STANDIN("the dialog is not in the program"))                                                    \
  X(sort, std::int32_t(RPRowpaneCtrl* control, char16_t** sort),                                                     \
    nullptr, KV_SEAM_STANDIN("the dialog is not in the program"))                                                    \
  X(parseArray,                                                                                                      \
    std::int32_t(RPRowpaneCtrl* control, RPRetrieveArgs* block, std::int32_t index, const char16_t* text),           \
    nullptr, KV_SEAM_STANDIN("the dialog is not in the program"))                                                    \
  X(criteria,                                                                                                        \
    char16_t*(RPRowpaneCtrl* control, char16_t* select, void* parentContext, const char16_t* initialCriteria,        \
      const char16_t* secondSyntax),                                                                                 \
    nullptr, KV_SEAM_STANDIN("the dialog is not in the program"))                                                    \
  X(crosstab, std::int32_t(RPRowpaneCtrl* control), nullptr, KV_SEAM_STANDIN("the dialog is not in the program"))

struct RPCtrlDialogs {
  RP_CTRL_DIALOGS(KV_SEAM_MEMBER)
};
RPCtrlDialogs& rpCtrlDialogs();

// The painter of a report's three-dimensional page view: it paints the
// scene in place of the report, follows the page under the mouse, brings a
// clicked page to the focal position, drops its picture (Refresh) or its
// scene as well (Resize), and holds its pages unpainted (Hold). Made by the
// installed maker (the page view's module); without one no view is made.
class RPViewportPainter {
 public:
  virtual ~RPViewportPainter() = default;
  virtual void Paint(kvp::HDC dc) = 0;
  virtual void MouseMove(std::int32_t x, std::int32_t y) = 0;
  virtual void Click(std::int32_t x, std::int32_t y) = 0;
  virtual void Refresh() = 0;
  virtual void Resize() = 0;
  virtual void Hold() = 0;
};
using RPViewportPainterMaker = RPViewportPainter* (*)(RPRowpane* report, RPRowpaneCtrl* control);
RPViewportPainterMaker rpSetViewportPainterMaker(RPViewportPainterMaker maker);

class RPRowpaneCtrl final : public IRPRowpaneCtrl {
 public:
  // The factory: a new object, or none when the heap refuses.
  static RPRowpaneCtrl* Create();
  ~RPRowpaneCtrl() override;
  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;

  std::int32_t DoButtonAction(RPGob* button) override;
  std::int32_t Attach(void* window, RPInstance* instance) override;
  std::int32_t Paint(kvp::HDC dc, const kvp::gdi::Rect* rect) override;
  void InvalidateFocusFrame() override;
  // The cell selection (rpselect.cpp): cleared; a selected cell's colours
  // prepared in a paint context; whether a cell of a row is selected;
  // replaced by the ranges a text describes (1, or 0 with the
  // selection unchanged for a text that does not parse); as text and as
  // the display texts of its cells (new texts of the instance's pool).
  void ClearSelection() override;
  void PrepareSelectedItemPaint(RPPaintContext* context, RPGob* object, std::int32_t row) override;
  bool IsCellSelected(const RPGob* column, std::int32_t row) const;
  std::int32_t SetSelection(const char16_t* text) override;
  char16_t* GetSelection() override;
  char16_t* GetSelectedData() override;
  // The mouse: a press at a client point (Shift extends the last range,
  // Ctrl adds one), moves while the button is down, the release.
  void SelectionStart(std::int32_t x, std::int32_t y, bool shift, bool ctrl);
  void SelectionExtend(std::int32_t x, std::int32_t y);
  void SelectionEnd();
  // The crosstab definition dialog: 1 when the crosstab was re-defined.
  std::int32_t CrosstabDialog() override;
  // The save-as file dialog with its encoding box (rpsaveasdlg.cpp).
  std::int32_t SaveAsDialog(RPSaveAsDialogRequest* request) override;
  // Runs one command of the test command file (private message 1362,
  // rptestcmd.cpp): 0 when the answer was written, -5 or -1 on failure, or
  // the engine's negative result.
  std::int32_t RunTestCommand(std::int32_t command);
  std::int32_t ExpressionDialog(void* owner, char16_t** expression) override;
  std::int32_t FilterDialog(char16_t** filter) override;
  void* ImportFileDialog() override;
  std::int32_t PrintDialog(std::int32_t) override;
  char16_t* CriteriaDialog(char16_t* select, void* parentContext, const char16_t* initialCriteria,
                           const char16_t* secondSyntax) override;
  std::int32_t RetrievalArgumentsDialog(RPRetrieveArgs** arguments) override;
  std::int32_t SortDialog(char16_t** sort) override;
  std::int32_t ConditionDialog(void* owner, char16_t** expression) override;
  std::int32_t SetWindowStyle(std::uint32_t style) override;
  std::intptr_t SendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
  std::int32_t ParseArrayArgument(RPRetrieveArgs* block, std::int32_t index, const char16_t* text) override;
  std::intptr_t CreateQuerySortEditors(void* module) override;
  std::intptr_t ClosePopupFor(std::intptr_t key) override;
  std::intptr_t ClosePopup() override;
  std::int32_t SetChildTrackMode(std::int32_t mode) override { return childTrackMode = mode; }
  void ResumeChildTracking() override { trackingSuspended = 0; }
  void SuspendChildTracking() override { trackingSuspended = 1; }
  // The page view's picture dropped (29), its scene too (30); each
  // repaints the window when there is a page view.
  void RefreshViewport() override;
  void ResizeViewport() override;
  // The page view: whether the report's settings switch it on; its painter
  // made when missing (none when no maker is installed or the heap
  // refuses); the window painted through it (0 when there is none); the
  // mouse handed to an existing one.
  bool ViewportActive() const;
  RPViewportPainter* CreateViewportPainter();
  std::intptr_t PaintViewport();
  void ViewportMouseMove(std::int32_t x, std::int32_t y);
  void ViewportClick(std::int32_t x, std::int32_t y);

  // Sets the instance up from the window's creation data: 0, or the
  // default procedure's answer to WM_CREATE when no instance can be had.
  kvp::LRESULT OnCreate(kvp::HWND window, const kvp::usr::CreateStruct* create);
  // The report's answer to one message.
  kvp::LRESULT HandleMessage(std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
  // The split scroll bars and boxes as the style asks for them.
  void UpdateSplitScrollBars();
  // Whether the window's top-level ancestor belongs to the dialog editor.
  bool IsInDialogEditor() const;
  void EndHover();

  // The message handlers (engine/control/rpctrlhandlers.cpp and its
  // neighbours; the control layer installs them as the window's handlers).
  // Painting and sizing.
  std::int32_t EraseBackground(RPInstance* instance, kvp::HDC dc, const kvp::gdi::Rect* rect, std::int32_t useRect);
  std::intptr_t OnSize(std::intptr_t packedSize, std::int32_t kind);
  std::intptr_t OnMove();
  std::intptr_t OnSetRedraw(std::int32_t on);
  std::intptr_t OnEnable(std::int32_t enable);
  std::intptr_t OnCtlColor(kvp::HWND child, kvp::HDC dc, std::int32_t kind);
  std::intptr_t OnPaletteMessage(std::uint32_t message);
  // Keys and focus.
  std::intptr_t OnKeyDown(std::intptr_t keyData, std::uint32_t key);
  std::intptr_t OnChar(std::intptr_t keyData, char16_t character);
  std::intptr_t OnMnemonic(char16_t character);
  std::intptr_t OnSetFocus(kvp::HWND lost);
  std::intptr_t OnKillFocus(kvp::HWND gets);
  void InvalidateFocusMarks();
  void CloseDropDowns();
  std::intptr_t HideDropDownList();
  std::int32_t MatchObjectMnemonic(RPGob* object, char16_t key);
  // Mouse buttons and timers.
  std::intptr_t OnLButtonDown(std::int32_t x, std::int32_t y);
  std::intptr_t OnLButtonUp(std::int32_t x, std::int32_t y);
  std::intptr_t OnLButtonDblClk(std::int32_t x, std::int32_t y);
  std::intptr_t NotifyMouseEvent(std::int16_t code, std::int32_t x, std::int32_t y);
  std::intptr_t OnTimer(std::uintptr_t id);
  std::int32_t HitTreeExpander(RPInstance* instance, std::int32_t x, std::int32_t y, RPInstance** hit,
                               std::int32_t* row, std::int32_t* level, std::int32_t* expanded);
  std::int32_t HitTreeNode(RPInstance* instance, std::int32_t x, std::int32_t y, RPInstance** hit, std::int32_t* row,
                           std::int32_t* level);
  // Mouse movement, tooltips and hover.
  std::intptr_t OnMouseMove(std::intptr_t packedPoint, std::uintptr_t keys);
  // The tooltip of an object in a row takes the place of the one shown
  // (the hit rectangle, or the object's rectangle when it is empty); one
  // whose tooltip is disabled shows none.
  void ShowTooltip(RPObjectDef* object, std::int32_t row, kvp::gdi::Rect hitRect);
  // An object's tooltip attributes changed: the tooltip shown for it is
  // made again from them.
  void TooltipChanged(RPObjectDef* object);
  void PlaceInkPicture(RPObjectDef* object, std::int32_t row);
  // Commands of the in-place editors.
  std::intptr_t OnCommand(kvp::HWND child, std::uint32_t id, std::uint32_t code);
  // Moving and resizing objects and rows with the mouse.
  void BeginObjectResize(std::int32_t x, std::int32_t y, std::int32_t row);
  void TrackObjectResize(std::int32_t x, std::int32_t y);
  void EndObjectResize(std::int32_t x, std::int32_t y);
  void BeginRowHeightDrag(std::int32_t x, std::int32_t y, std::int32_t row);
  void TrackRowHeightDrag(std::int32_t x, std::int32_t y);
  void EndRowHeightDrag(std::int32_t x, std::int32_t y);

  // The accessible object of the control window (rpaccessible.h), not
  // counted: it lives while its clients hold it, and is disconnected when
  // the control goes first.
  RPRowpaneAccessible* accessible = nullptr;

  // Fields in order.
  RPViewportPainter* viewportPainter = nullptr;
  RPRowpane* report = nullptr;
  kvp::HWND window = nullptr;
  void* scroller = nullptr;
  std::intptr_t popupKey = 0;
  kvp::HWND popupWindow = nullptr;
  std::int32_t childTrackMode = 1;
  std::int32_t trackingSuspended = 0;
  std::int32_t printingClient = 0;
  // The wheel units not yet scrolled (signed, below one notch).
  std::int16_t wheelRemainder = 0;
  // The pending system character and the swallow-next-system-command mark.
  std::int16_t pendingSysChar = 0;
  bool swallowSysCommand = false;
  // The last key and shift state handed to the owner with the key event.
  std::int32_t lastKey = 0, lastShift = 0;
  // The attribute timers (timers 100 + index).
  std::vector<RPAttributeTimer> attributeTimers;
  // The selected cells: ranges of rows (0-based, a the press, b the
  // mouse) crossed with column and computed-field objects.
  struct SelectionRange {
    std::int32_t anchorX = 0, anchorY = 0, currentX = 0, currentY = 0;
    std::int32_t rowA = 0, rowB = 0;
    std::vector<RPGob*> objects;
    std::int16_t rightPane = 0;
  };
  std::vector<SelectionRange> selection;
  bool hasSelection = false;

  // The handlers' state (the focus mode is childTrackMode, control slot
  // 26). The button-down and closing flags; the tooltip window with its last target and the
  // cached rich-text column hit; the pressed button, its row and look; the
  // last click's message time; the auto-scroll timer of a drop-down child;
  // the tracking-line, column-resize and object-drag flags.
  std::int32_t buttonDown = 0;
  std::int32_t closing = 0;
  kvp::HWND tooltip = nullptr;
  RPObjectDef* tipObject = nullptr;
  std::int32_t tipRow = -1;
  RPObjectDef* richHitObject = nullptr;
  std::int32_t richHitRow = -1;
  RPBandDef* richHitBand = nullptr;
  kvp::gdi::Rect richHitRect{};
  RPObjectDef* pressedButton = nullptr;
  std::int32_t pressedRow = -1;
  bool pressedLook = false;
  std::uint32_t lastClickTime = 0;
  std::uintptr_t autoScrollTimer = 0;
  bool trackingLine = false;
  bool columnTracking = false;
  bool objectDragging = false;
  // The tracking line of a split being moved from the split box.
  RPSplitBar splitTrack;
  // An object move or resize (mouse modes 1 to 9): the record of the drag
  // (none when none runs). A row-height drag (mouse mode 10): its start y,
  // last drawn y, row and first-move mark.
  struct ObjectDrag {
    std::int32_t startX, startY, row;
    std::int32_t left, top, right, bottom;
    std::int32_t frame[4];
    std::int16_t frameDrawn;
    std::int16_t move[4];  // left, top, right, bottom: positive when the edge moved left or up
  };
  ObjectDrag* objectDrag = nullptr;
  std::int32_t rowDragStartY = 0, rowDragLastY = 0, rowDragRow = -1;
  bool rowDragFirstMove = false;

 private:
  RPRowpaneCtrl() = default;
  kvp::LRESULT OnMouseWheel(kvp::WPARAM wParam, kvp::LPARAM lParam);
  // The installed handler's answer, or the default procedure's.
  kvp::LRESULT Handler(RPCtrlHandler handler, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam,
                       std::intptr_t a, std::intptr_t b = 0, std::intptr_t c = 0);
  kvp::LRESULT PrivateMessage(std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam, bool* handled);
  RPInstance* Instance() const;
  void NormalizeSelection();
};

// The picture a crosstab window shows while its crosstab is rebuilt: taken
// from the window's client area (none without a window), and dropped by
// the instance alone (never read: it may be gone). The picture held for an
// instance with its size, or none.
void rpTakeCrosstabSnapshot(RPInstance* instance);
void rpDropCrosstabSnapshot(const RPInstance* instance);
kvp::HBITMAP rpCrosstabSnapshot(const RPInstance* instance, std::int32_t* width, std::int32_t* height);

KVPANE_EXTERN_C kvp::LRESULT rpWinProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                       kvp::LPARAM lParam);
// Paints the report of the window into a device context within a
// rectangle: control slot 3's answer, 0 without a window, instance or control.
KVPANE_EXTERN_C std::int32_t rpPaintDC(kvp::HWND window, kvp::HDC dc, const kvp::gdi::Rect* rect);
// 1 and the control object of the window's instance, else 0 and none.
std::int32_t rpCtrlOfWindow(kvp::HWND window, RPRowpaneCtrl** out);
// Sends a message with its parameters to every child window.
void rpBroadcastToChildren(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

// The report of a library entry for a window titled "library(entry)":
// installed by the library loader (rpLoadLibrary); none loads nothing.
using RPEntryLoader = RPInstance* (*)(const char16_t* library, const char16_t* entry, ob_this* host);
RPEntryLoader rpSetEntryLoader(RPEntryLoader loader);
// The painting of a report window through slot 3 (the paint layer installs
// it); without one nothing is painted and slot 3 answers -1.
using RPWindowPainter = std::int32_t (*)(RPRowpane* report, kvp::HDC dc, const kvp::gdi::Rect* rect);
RPWindowPainter rpSetWindowPainter(RPWindowPainter painter);
// The themed drawing of a report window, kept by its paint layer (which
// installs the hook): a theme change (WM_THEMECHANGED) makes, tells or
// drops it, the mouse leaving the window (WM_MOUSELEAVE) ends its hot
// item. Without the hook both messages go to the default procedure.
using RPThemeHook = void (*)(RPRowpane* report, kvp::HWND window, std::uint32_t message);
RPThemeHook rpSetThemeHook(RPThemeHook hook);
// The query-mode editors of a report window, made by its editor layer
// (which installs the maker): the slot's answer. Without one none are made
// and the slot answers -1.
using RPQueryEditorMaker = std::intptr_t (*)(RPRowpane* report, void* module);
RPQueryEditorMaker rpSetQueryEditorMaker(RPQueryEditorMaker maker);
// Makes the data store's refresh after changed rows the control window's:
// the rows laid out again, the rows on the screen found, the scroll bars
// set and the window repainted (the library's entry installs it).
void rpInstallControlDataServices();
