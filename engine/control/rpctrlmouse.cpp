// The control window's mouse: the button-down decision chain, button up
// and double click, the owner's mouse events, the report timer and the
// auto-scroll of drop-down children, and mouse movement with the tooltips
// of objects, the hover state of the themed drawing and the drags that run.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/control/rpctrldraw.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/control/rpeditpaint.h"
#include "engine/control/rpinkpic.h"
#include "engine/control/rpolestate.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rptreepaint.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rprefresh.h"
#include "engine/expr/util/rphittest.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using gdi::Rect;
using kvp::HWND;

#pragma weak rpOleObjectAtPoint
#pragma weak rpOleActivateObject
#pragma weak rpOleButtonDown

namespace {

// Codes handed to rpctl::Notify. For the click, button-up and double-click codes a nonzero answer
// makes the handler skip its own follow-up work; the mouse-move answer is only passed back to the
// caller.
constexpr std::int16_t kNotifyDoubleClick = 1280, kNotifyClick = 1281, kNotifyChosen = 2049,
                       kNotifyMouseMove = 2311, kNotifyButtonUp = 2313;
// The two ids share OnTimer. kReportTimer is matched directly, while the auto-scroll timer is
// matched against the id that set_timer returned.
constexpr std::uintptr_t kReportTimer = 1, kAutoScrollTimer = 2;
// Milliseconds between auto-scroll ticks, so a drop-down list moves at most about ten rows a
// second while the mouse is held above or below it.
constexpr std::uint32_t kAutoScrollPeriod = 100;
constexpr std::uint32_t kStylePopup = 0x40;
constexpr std::uint32_t kMK_LBUTTON = 0x1;
constexpr std::int32_t kSplitBoxId = 4;
constexpr std::int32_t kTooltipWidth = 3000;
// Milliseconds a tooltip stays up, 32 seconds, when the object has no visible-time attribute.
constexpr std::int32_t kTooltipVisible = 32000;

// The tooltip attribute group in its definition order.
enum { kTipEnabled, kTipTip, kTipTitle, kTipBubble, kTipText, kTipBack, kTipIcon, kTipMaxWidth, kTipTransparency,
       kTipVisible, kTipInitial, kTipClose, kTipPosition };

// The flag on the instance, not a query to the system, tells the handlers whether a drag is
// running. It stays right only because capture and release are used as a pair.
bool captured(const RPInstance* r) { return (r->stateFlags & RP_STATE_MOUSE_CAPTURED) != 0; }
// The edit style is one value within the masked bits, not a flag of its own, so it has to be
// compared after masking; a plain bit test could match several styles.
bool is_style(std::uint32_t word, std::uint32_t style) { return (word & RP_EDIT_STYLE_MASK) == style; }
bool drop_down_child(const RPInstance* r) { return (r->style & RP_CSTYLE_CHILD) || rpIsDropDownChild(r); }
bool preview(const RPInstance* r) { return (r->stateFlags & RP_STATE_PRINT_PREVIEW) != 0; }

// Null when the service is absent or is not an RPScroller, so callers test the result before
// scrolling.
RPScroller* scroller_of(RPRowpane* p) { return dynamic_cast<RPScroller*>(rpScrollerService(p)); }

void capture(RPInstance* r, HWND w) {
  usr::set_capture(w);
  r->stateFlags |= RP_STATE_MOUSE_CAPTURED;
}

// Harmless to call without a capture: the system capture is let go only when this instance's flag
// says it took it.
void release(RPInstance* r) {
  if (captured(r)) usr::release_capture();
  r->stateFlags &= ~RP_STATE_MOUSE_CAPTURED;
}

// Whether a client point lies on the shown split box of a window that
// may be split (one pixel narrower on each side), outside print preview.
bool on_split_box(RPInstance* r, HWND w, std::int32_t x, std::int32_t y) {
  if (!(r->style & RP_CSTYLE_HSCROLL) || preview(r)) return false;
  RPSplitBar box;
  box.window = usr::get_dlg_item(w, kSplitBoxId);
  return box.window && usr::is_window_visible(box.window) && rpIsOnSplitBar(w, box, true, false, x, y);
}

// Clears the click target that rpFindObjectAtPoint left in the view, so that a later handler
// cannot act on a stale row or object. Found rows count from 1, so -1 fails every "row > 0" test.
void forget_click(RPInstance* r) {
  r->view.foundRow = -1;
  r->view.foundObject = nullptr;
}

// A clicked row below the last visible one is brought into view first; y
// follows the row.
void bring_into_view(RPInstance* r, std::int32_t* y) {
  // Found rows count from 1, while lastPageRow and rpGetRowRect count from 0. With a click on row
  // 12 and lastPageRow 9, 11 is greater than 9 and the report scrolls; a click on row 10 gives 9
  // and leaves it alone.
  RPDataTable* t = r->dataTable;
  const std::int32_t clicked = r->view.foundRow;  // from 1
  if (!t || clicked <= 0 || clicked - 1 <= t->lastPageRow + 1 - 1) return;
  Rect before{}, after{};
  // The row's rectangle is taken before the scroll because only the difference of the two tops
  // moves y. A top of 300 before and 280 after shifts y by -20, which keeps the point at the same
  // place inside the row. If either rectangle is unavailable, y stays as it was.
  const bool had = rpGetRowRect(r, &before, clicked - 1) != 0;
  r->report->ScrollToRow(clicked);
  if (!rpLiveContains(r)) return;
  if (had && rpGetRowRect(r, &after, clicked - 1)) *y += after.top - before.top;
}

// A null attribute means the object does not define it, and the caller's default is used without
// evaluating anything.
std::int32_t eval_or(RPInstance* r, RPAttrValue* a, std::int32_t missing) { return a ? rpEvalLongAttr(r, a) : missing; }

}  // namespace

// ---------------------------------------------------------------- the owner's mouse events

std::intptr_t RPRowpaneCtrl::NotifyMouseEvent(std::int16_t code, std::int32_t x, std::int32_t y) {
  // Sends one mouse event to the owner. The arguments are x, y and the found row counted from 1,
  // and the script object comes from a separate hit test. The result is the owner's answer, or 0
  // when there is no instance.
  RPInstance* r = Instance();
  if (!r) return 0;
  r->notifyArgs[0] = rpctl::OwnerX(r, x);
  r->notifyArgs[1] = y;
  // hitTesting is raised just for the two lookups and put back before the owner is called, so code
  // run by the owner sees the value that held before this event.
  const std::int16_t kept = r->view.hitTesting;
  r->view.hitTesting = 1;
  rpFindObjectAtPoint(r, x, y, 0);
  RPObjectDef* object = nullptr;
  std::int32_t row = -1;
  RPBandDef* band = nullptr;
  std::int16_t offset = 0;
  rpHitTest(r, x, y, &object, &row, &band, &offset, 0);
  r->view.hitTesting = kept;
  r->notifyArgs[2] = r->view.foundRow;
  rpctl::SetScriptObject(r, object);
  const std::int32_t answer = rpctl::Notify(r, code);
  // The owner's handler can destroy the instance. Throughout these methods r is touched after such
  // a call only once rpLiveContains has confirmed that it still exists.
  if (rpLiveContains(r)) forget_click(r);
  return answer;
}

// ---------------------------------------------------------------- trees

namespace {

// The shown group node of the row under a point whose expand box (or, with
// boxOnly false, whose band) holds the point.
const RPTreePaintNode* tree_node_at(RPInstance* r, std::int32_t x, std::int32_t y, bool boxOnly) {
  RPPaintService* s = rpctl::Paint(r);
  RPTreePaintDefinition def{};
  if (!s || !rpTreePainting().Definition(r, &def)) return nullptr;
  const std::int32_t row = rpRowFromY(r, x, y);
  if (row < 0) return nullptr;
  // The hit area reaches this far on each side of the node's centre. If the unit call gives 9,
  // half is 4 and offsets from -4 to 4 match, a square of nine pixels.
  const std::int32_t half = s->TreeUnitsAt100(9) / 2;
  const RPTreePaintNode* leafNode = nullptr;
  for (const RPTreePaintNode* n = rpTreePainting().RowNodes(r, row); n; n = n->nextInRow) {
    if (n->height == 0 || !rpTreePainting().IsNodeVisible(r, n)) continue;
    // Levels count from 0, so with def.levels at 2 the groups are levels 0 and 1 and anything from
    // level 2 on is a leaf. Leaves have no box to expand and are skipped in the box test.
    const bool leaf = n->level >= def.levels;
    if (boxOnly) {
      if (leaf) continue;
      std::int32_t cx = 0, cy = 0;
      s->GetNodePoint(n, &cx, &cy, false);
      if (std::abs(x - cx) <= half && std::abs(y - cy) <= half) return n;
      continue;
    }
    // Band test: the top edge belongs to the node and the bottom edge does not, so nodes that
    // touch never both match. A group is returned at once, while a leaf is only remembered, so a
    // group later in the chain still wins over it.
    const std::int32_t top = rpToClientY(r, n->top, r->detail);
    if (y >= top && y < top + n->height) {
      if (!leaf) return n;
      leafNode = n;
    }
  }
  // Still null after a box search, because only the band search ever sets it.
  return leafNode;
}

// The nested report under a point of a report that holds nested reports:
// the master row's nested instance, held and placed as it was painted,
// with the point in its own client pixels, given to `use`. False when the
// point lies on no nested report of a row.
bool in_nested_under(RPInstance* r, std::int32_t x, std::int32_t y,
                     const std::function<void(RPInstance*, std::int32_t, std::int32_t)>& use) {
  // The cheap tests come first: a report without the nested option skips the hit test altogether.
  if (!r || !r->report || !(r->optionFlags & RP_OPTION_NESTED)) return false;
  RPObjectDef* object = nullptr;
  std::int32_t row = -1;
  RPBandDef* band = nullptr;
  std::int16_t offset = 0;
  // The hit test is only a probe here, so mouseRow is saved and put back; later code such as the
  // start of an object resize reads it.
  const std::int32_t mouseRow = r->view.mouseRow;
  rpHitTest(r, x, y, &object, &row, &band, &offset, 0);
  r->view.mouseRow = mouseRow;
  if (!object || object->kind != RP_GOB_REPORT || row < 0 || row >= rpPrimaryRowCount(r)) return false;
  RPGob* gob = r->report->FindGob(object);
  RPNestedServices& nested = rpNestedServices();
  RPInstance* child = gob ? nested.Resolve(r, gob, row, nullptr) : nullptr;
  if (!child || nested.FrameX(child) >= 32768) return false;
  // Only objects in the detail band are offset by their row's slot. In other bands the top passed
  // on is 0.
  const RPRowSlot* slot = band == r->detail ? rpRowSlotAt(r, row) : nullptr;
  const Rect rect = rpNestedObjectRect(r, gob, child, row, slot ? slot->top : 0, false);
  // The callback runs with the child placed at its painted rectangle, and the point is made
  // relative to it: a master point of 130, 90 over an area starting at 100, 50 becomes 30, 40.
  return nested.Placed(r, gob, row, rect,
                       [&](RPInstance* placed, const Rect& area) { use(placed, x - area.left, y - area.top); });
}

// A tree changed inside a nested report: the report that holds it is laid
// out again and repainted.
void relayout_after_nested_change(RPInstance* r) {
  // Used after a nested toggle, because the nested report's height may have changed and with it
  // the rows of the master. Layout runs first so that the scroll bars and the repaint work from
  // the new sizes.
  if (!rpLiveContains(r) || !r->report) return;
  r->report->RunLayout(0, 0);
  if (!rpLiveContains(r)) return;
  r->report->UpdateScrollBars();
  rpctl::Invalidate(r, nullptr, true);
  rpctl::Update(r);
}

}  // namespace

// Toggles the tree node whose expand box holds the point and reports which instance, row and level
// it was, both counted from 1. If this report has no such box, the search goes down into the
// nested report under the point by calling itself. Returns 1 when a box was hit, even if the
// toggle itself did not succeed; the output arguments are set only then.
std::int32_t RPRowpaneCtrl::HitTreeExpander(RPInstance* r, std::int32_t x, std::int32_t y, RPInstance** hit,
                                            std::int32_t* row, std::int32_t* level, std::int32_t* expanded) {
  if (!r || !r->report) return 0;
  if (const RPTreePaintNode* n = tree_node_at(r, x, y, true)) {
    *hit = r;
    *row = n->row + 1;
    *level = n->level + 1;
    // State 0 counts as expanded, so such a node is collapsed and any other is expanded. The
    // expression for *expanded gives the state afterwards: a successful collapse gives 0, a failed
    // one 1, a successful expand 1 and a failed one 0.
    const bool collapse = n->state == 0;
    const std::int32_t result = collapse ? r->report->Collapse(*row, *level) : r->report->Expand(*row, *level);
    *expanded = (result == 1) != collapse ? 1 : 0;
    return 1;
  }
  // The tree of a nested report under the point, toggled while its master
  // row holds it; the master is laid out again once the row lets it go.
  std::int32_t found = 0;
  // The lambda captures by reference, so the recursive call writes straight into this call's
  // outputs.
  in_nested_under(r, x, y, [&](RPInstance* child, std::int32_t cx, std::int32_t cy) {
    found = HitTreeExpander(child, cx, cy, hit, row, level, expanded);
  });
  // Just the outermost call has r equal to the control's own instance, so the master is laid out
  // once however deep the toggled tree was.
  if (found && r == Instance()) relayout_after_nested_change(r);
  return found;
}

// Selects the node whose band holds the point, searching nested reports in the same way as
// HitTreeExpander. A node that is already selected counts as a hit but is not selected again, so a
// repeated click does not repeat the selection.
std::int32_t RPRowpaneCtrl::HitTreeNode(RPInstance* r, std::int32_t x, std::int32_t y, RPInstance** hit,
                                        std::int32_t* row, std::int32_t* level) {
  if (!r || !r->report) return 0;
  if (const RPTreePaintNode* n = tree_node_at(r, x, y, false)) {
    *hit = r;
    *row = n->row + 1;
    *level = n->level + 1;
    // The current selection is compared with the node's own row and level, counted from 0, while
    // SelectTreeNode receives the values increased by one.
    std::int32_t selectedRow = 0, selectedLevel = 0;
    auto* tree = dynamic_cast<IRPTreeNodes*>(r->report->Part(RPReportPart::Tree));
    if (tree && tree->SelectedNode(&selectedRow, &selectedLevel) && selectedRow == n->row &&
        selectedLevel == n->level)
      return 1;
    r->report->SelectTreeNode(*row, *level, 1);
    return 1;
  }
  std::int32_t found = 0;
  in_nested_under(r, x, y, [&](RPInstance* child, std::int32_t cx, std::int32_t cy) {
    found = HitTreeNode(child, cx, cy, hit, row, level);
  });
  // Selecting a node does not change any heights here, so the master is repainted without a new
  // layout, unlike after a toggle.
  if (found && r == Instance() && rpLiveContains(r)) {
    rpctl::Invalidate(r, nullptr, false);
    rpctl::Update(r);
  }
  return found;
}

// ---------------------------------------------------------------- button down

std::intptr_t RPRowpaneCtrl::OnLButtonDown(std::int32_t x, std::int32_t y) {
  // Decides what a press means, in a fixed order: toggle a tree box, tell the owner, move to a
  // cell or row, select a tree node, then start a drag. A nonzero owner answer skips the cell and
  // row step, but the tree selection and the drag starts still run.
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  HWND w = window;
  lastClickTime = usr::get_message_time();
  {
    RPInstance* at = nullptr;
    std::int32_t row = 0, level = 0, expanded = 0;
    // A press on an expand box ends here, so the owner gets no click event for it and neither the
    // current cell nor a drag is affected.
    if (HitTreeExpander(r, x, y, &at, &row, &level, &expanded)) return 0;
  }
  buttonDown = 1;
  rpFindObjectAtPoint(r, x, y, 0);
  // y may change here, so everything below, including the value the owner receives, uses the
  // adjusted point.
  bring_into_view(r, &y);
  if (!rpLiveContains(r)) return 0;
  RPDataTable* t = r->dataTable;
  const std::int32_t rows = rpPrimaryRowCount(r);
  const std::int32_t clicked = r->view.foundRow;
  r->notifyArgs[0] = rpctl::OwnerX(r, x);
  r->notifyArgs[1] = y;
  // The owner gets 0 for a press on no row or beyond the last primary row.
  r->notifyArgs[2] = clicked > 0 && clicked <= rows ? clicked : 0;
  // Without a found object the general hit test looks again. This is the branch that can find a
  // button, whose pressed look is drawn at once and which OnLButtonUp later fires if the mouse is
  // released on the same button and row.
  if (!r->view.foundObject) {
    RPObjectDef* object = nullptr;
    std::int32_t row = -1;
    RPBandDef* band = nullptr;
    std::int16_t offset = 0;
    rpHitTest(r, x, y, &object, &row, &band, &offset, 0);
    if (object && object->kind == RP_GOB_BUTTON) {
      pressedButton = object;
      pressedRow = row;
      pressedLook = true;
      rpctl::Invalidate(r, nullptr, false);
      rpctl::Update(r);
    }
    // Only the detail band yields a row number; a hit in any other band reports 0.
    r->notifyArgs[2] = band == r->detail && row >= 0 ? row + 1 : 0;
    rpctl::SetScriptObject(r, clicked > rows ? nullptr : object);
  } else {
    rpctl::SetScriptObject(r, clicked > rows ? nullptr : r->view.foundObject);
  }
  const std::int32_t answer = rpctl::Notify(r, kNotifyClick);
  if (!rpLiveContains(r)) return 0;
  // A press outside the object that is active in place lets it go.
  if (answer == 0 && rpOleButtonDown) {
    rpOleButtonDown(r, x, y);
    if (!rpLiveContains(r)) return 0;
  }
  bool cellNowCurrent = false;
  if (answer == 0) {
    RPObjectDef* object = r->view.foundObject;
    const std::int32_t row = r->view.foundRow;  // from 1
    bool onCell = !preview(r) && row > 0 && row <= rows && object && object->kind == RP_GOB_COLUMN;
    if (onCell) {
      auto* d = static_cast<RPColumnDef*>(object);
      const rpctl::Current c = rpctl::CurrentCell(r);
      // The protect expression is evaluated for the clicked row, so evaluationRow, counted from 0,
      // must be set before it.
      r->evaluationRow = row - 1;
      // A column without a tab position, or protected in this row, is not treated as a cell to
      // enter, unless it is the current column already.
      if (c.def != d && (d->tabSequence == 0 || d->tabSequence == RP_COLUMN_NO_TAB ||
                         (d->protect && rpEvalLongAttr(r, d->protect) != 0)))
        onCell = false;
    }
    if (!onCell) {
      const rpctl::Current c = rpctl::CurrentCell(r);
      // With no current column the press still makes the row current. ScrollToRow counts from 1
      // and currentRow from 0, so a click on row 5 is compared as 4. A popup window goes through
      // this even when the row is already current.
      if (!c.def && t && row > 0 && row <= rows && (row - 1 != t->currentRow || (r->style & kStylePopup))) {
        report->ScrollToRow(row);
        if (!rpLiveContains(r)) return 0;
        rpctl::Invalidate(r, nullptr, false);
        rpctl::Update(r);
      }
      if (c.def && (is_style(c.style, RP_EDIT_DDLB) || is_style(c.style, RP_EDIT_DDRP)))
        report->DropDownButtonHitTest(-1, -1);
      forget_click(r);
      rpSetCursorForPoint(r, x, y);
      // A press on the split box starts moving the split: its line follows
      // the mouse until the button is released.
      if (!pressedButton && !captured(r) && on_split_box(r, w, x, y)) {
        columnTracking = true;
        capture(r, w);
        // The editor is hidden before the line is first drawn, and lastTrackX is reset so that no
        // position from an earlier drag carries over into this one.
        report->HideEditor();
        splitTrack.lastTrackX = -1;
        rpDrawTrackingLine(w, &splitTrack, x, false);
      }
    } else {
      forget_click(r);
      if (pressedButton) {
        pressedButton = nullptr;
        pressedLook = false;
        rpctl::Invalidate(r, nullptr, false);
        rpctl::Update(r);
      }
      std::int32_t cellRow = -1, tab = -1;
      if (rpRowColFromPoint(r, x, y, &cellRow, &tab)) {
        const bool same = t->currentRow == cellRow && t->currentColumn == tab;
        if (!same) {
          auto* d = static_cast<RPColumnDef*>(object);
          // Visibility may be an expression, so it is evaluated for the target row; a missing
          // attribute counts as visible.
          r->evaluationRow = cellRow;
          const bool visible = !d->visible || rpEvalLongAttr(r, d->visible) != 0;
          // Pending text must be accepted before the current cell changes. A negative result from
          // AcceptText leaves the user in the old cell, and a hidden target is ruled out first so
          // that its press does not trigger the accept.
          if (visible && report->AcceptText(0) >= 0 && rpLiveContains(r)) {
            if (RPScroller* sc = scroller_of(report)) {
              // The row is moved first and the column second, with a live check in between since
              // the first move can end the instance.
              sc->ScrollTo(RP_SCROLL_TO_ROW, cellRow + 1);
              if (rpLiveContains(r)) sc->ScrollTo(RP_SCROLL_TO_COLUMN, d->column);
            }
            if (!rpLiveContains(r)) return 0;
          }
        }
        // Read back instead of assumed, because the accept or either scroll may have left the old
        // cell current. Only a cell that really became current gets the click passed to its
        // editor, and only then is the tree selection below skipped.
        cellNowCurrent = t->currentRow == cellRow && t->currentColumn == tab;
        HWND editor = static_cast<HWND>(report->GetCurrentObjectHandle());
        // Focus goes to the cell's editor if it has a live window, otherwise to the control's own
        // window.
        usr::set_focus(editor && usr::is_window(editor) ? editor : w);
        if (!rpLiveContains(r)) return 0;
        buttonDown = 0;
        const rpctl::Current c = rpctl::CurrentCell(r);
        if (c.def && cellNowCurrent) {
          if (is_style(c.style, RP_EDIT_CHECKBOX)) report->CheckBoxClick(x, y);
          else if (is_style(c.style, RP_EDIT_RADIOBUTTONS)) report->RadioButtonClick(x, y);
          else if (is_style(c.style, RP_EDIT_EDITMASK)) report->MoveEditorToPoint(x, y);
          else if (is_style(c.style, RP_EDIT_DDLB) || is_style(c.style, RP_EDIT_DDRP))
            report->DropDownButtonHitTest(x, y);
          if (!rpLiveContains(r)) return 0;
        }
      } else if (t && row > 0 && row - 1 != t->currentRow) {
        report->ScrollToRow(row);
        if (!rpLiveContains(r)) return 0;
      }
    }
  }
  // A click on a tree node's row that did not make a cell current selects
  // the node.
  RPTreePaintDefinition tree{};
  // The nested option is tested as well, because the tree may belong to a nested report while this
  // report has none.
  if (!cellNowCurrent && (rpTreePainting().Definition(r, &tree) || (r->optionFlags & RP_OPTION_NESTED))) {
    RPInstance* at = nullptr;
    std::int32_t row = 0, level = 0;
    HitTreeNode(r, x, y, &at, &row, &level);
    if (!rpLiveContains(r)) return 0;
  }
  // Drags start only while the mouse is free.
  if (!captured(r)) {
    // dragMode is read after this call, so a mode it sets for the point is already taken into
    // account below.
    if (r->view.dragMode == RP_DRAG_NONE) rpSetCursorForPoint(r, x, y);
    const std::int16_t mode = r->view.dragMode;
    // A drop-down list captures the mouse on any press, so dragging past its edge keeps selecting
    // rows. The timer covers the time when the mouse rests outside and sends no moves.
    if (drop_down_child(r)) {
      capture(r, w);
      autoScrollTimer = usr::set_timer(w, kAutoScrollTimer, kAutoScrollPeriod, nullptr);
    } else if (mode == RP_DRAG_ROWRESIZE) {
      capture(r, w);
      report->HideEditor();
      std::int32_t row = rpRowFromY(r, x, y);
      BeginRowHeightDrag(x, y, row);
    } else if (mode >= RP_DRAG_TOP && mode <= RP_DRAG_MOVE && r->view.mouseObject) {
      capture(r, w);
      report->HideEditor();
      BeginObjectResize(x, y, std::max(r->view.mouseRow, 0));
    }
  }
  buttonDown = 0;
  return 0;
}

// ---------------------------------------------------------------- button up

std::intptr_t RPRowpaneCtrl::OnLButtonUp(std::int32_t x, std::int32_t y) {
  // Finishes what the press began: fires or cancels a held button, tells the owner, and then, if
  // the owner answered 0, ends the drag that holds the capture.
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  rpSetCursorForPoint(r, x, y);
  r->notifyArgs[0] = rpctl::OwnerX(r, x);
  r->notifyArgs[1] = y;
  RPObjectDef* object = nullptr;
  std::int32_t row = -1;
  RPBandDef* band = nullptr;
  std::int16_t offset = 0;
  rpHitTest(r, x, y, &object, &row, &band, &offset, 0);
  // The action needs the same button in the same row as the press, since a button in the detail
  // band appears once per row.
  if (object && object->kind == RP_GOB_BUTTON && object == pressedButton && row == pressedRow) {
    // In print preview a button acts only if the display flag for preview buttons is set;
    // otherwise it just loses its pressed look.
    const bool active = !preview(r) || (r->displayFlags & RP_DISPLAY_PREVIEW_BUTTONS);
    RPObjectDef* fired = pressedButton;
    // Cleared before the action runs, with the button kept in fired, so messages handled during
    // the action find no button held.
    pressedButton = nullptr;
    pressedLook = false;
    if (active) {
      r->evaluationRow = row;
      if (RPGob* g = report->FindGob(fired)) DoButtonAction(g);
      if (!rpLiveContains(r)) return 0;
    }
    rpctl::Invalidate(r, nullptr, false);
    rpctl::Update(r);
  } else if (pressedButton) {
    pressedButton = nullptr;
    forget_click(r);
    rpctl::Invalidate(r, nullptr, false);
    rpctl::Update(r);
  }
  pressedLook = false;
  const std::int32_t rows = rpPrimaryRowCount(r);
  // Turns the row counted from 0 into one counted from 1; a hit outside the rows, -1, becomes 0.
  r->notifyArgs[2] = row + 1;
  rpctl::SetScriptObject(r, !object || row >= rows ? nullptr : object);
  const std::int32_t answer = rpctl::Notify(r, kNotifyButtonUp);
  if (!rpLiveContains(r)) return 0;
  if (answer != 0) {
    release(r);
    return answer;
  }
  if (captured(r)) {
    // The capture is let go before the drag's result is applied, so code run by the split or
    // resize already sees the mouse as free.
    release(r);
    const std::int16_t mode = r->view.dragMode;
    if (columnTracking) {
      // The split moves to where the line was let go.
      columnTracking = false;
      rpDrawTrackingLine(window, &splitTrack, x, true);
      report->SetSplit(x);
    } else if (mode == RP_DRAG_ROWRESIZE) {
      EndRowHeightDrag(x, y);
    } else if (objectDrag) {
      EndObjectResize(x, y);
    }
    if (!rpLiveContains(r)) return 0;
    if (autoScrollTimer) usr::kill_timer(window, autoScrollTimer);
    autoScrollTimer = 0;
    // For a drop-down list the release is the choice: the owner is told first, and a popup window
    // is hidden afterwards.
    if (drop_down_child(r)) {
      rpctl::Notify(r, kNotifyChosen);
      if (!rpLiveContains(r)) return 0;
    }
    if ((r->style & kStylePopup) && usr::is_window(window)) usr::show_window(window, kvp::SW_HIDE);
    return 0;
  }
  return answer;
}

// ---------------------------------------------------------------- double click

std::intptr_t RPRowpaneCtrl::OnLButtonDblClk(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  // The order is the same as for a press: find the target, scroll it into view, then tell the
  // owner. After that an OLE object is activated, or the click goes to the current cell's editor.
  rpFindObjectAtPoint(r, x, y, 0);
  bring_into_view(r, &y);
  if (!rpLiveContains(r)) return 0;
  r->notifyArgs[0] = rpctl::OwnerX(r, x);
  r->notifyArgs[1] = y;
  r->notifyArgs[2] = r->view.foundRow;
  // An OLE object that a double click activates, outside print preview.
  const RPObjectDef* clicked = r->view.foundObject;
  // The OLE functions are weak symbols whose address is null when nothing defines them, so each is
  // tested before it is called. The object is looked up here, before the owner is told, and kept
  // for the activation below.
  RPGob* ole = !preview(r) && (!clicked || clicked->kind == RP_GOB_OLE) && rpOleObjectAtPoint
                   ? rpOleObjectAtPoint(r, x, y)
                   : nullptr;
  RPObjectDef* object = r->view.foundObject;
  if (!object) {
    std::int32_t row = -1;
    RPBandDef* band = nullptr;
    std::int16_t offset = 0;
    rpHitTest(r, x, y, &object, &row, &band, &offset, 0);
  }
  rpctl::SetScriptObject(r, object);
  // A nonzero answer means the owner handled the double click, so neither the OLE object nor the
  // editor reacts to it.
  if (rpctl::Notify(r, kNotifyDoubleClick) != 0) {
    if (rpLiveContains(r)) forget_click(r);
    return 0;
  }
  if (!rpLiveContains(r)) return 0;
  if (ole && rpOleActivateObject) {
    rpOleActivateObject(r, ole);
    if (rpLiveContains(r)) forget_click(r);
    return 0;
  }
  const rpctl::Current c = rpctl::CurrentCell(r);
  RPDataTable* t = r->dataTable;
  // Only a double click on the column that is already current reaches its editor; nothing here
  // moves to another cell.
  if (!preview(r) && c.def && r->view.foundObject == c.def && t && t->currentRow >= 0) {
    if (is_style(c.style, RP_EDIT_CHECKBOX)) report->CheckBoxClick(x, y);
    else if (is_style(c.style, RP_EDIT_RADIOBUTTONS)) report->RadioButtonClick(x, y);
    else if (is_style(c.style, RP_EDIT_EDITMASK)) report->MoveEditorToPoint(x, y);
    else if (is_style(c.style, RP_EDIT_DDLB) || is_style(c.style, RP_EDIT_DDRP)) report->DropDownButtonHitTest(x, y);
    if (!rpLiveContains(r)) return 0;
  }
  forget_click(r);
  return 0;
}

// ---------------------------------------------------------------- timers

std::intptr_t RPRowpaneCtrl::OnTimer(std::uintptr_t id) {
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  if (id == kReportTimer) {
    if (!r->timeDependents) return 0;
    // The unsigned subtraction stays right when the tick counter wraps: a last tick of 0xFFFFFFFB
    // and a present one of 5 give 10 milliseconds. A negative interval is taken as 0, so each tick
    // then evaluates.
    const std::uint32_t now = usr::get_tick_count();
    const auto interval = static_cast<std::uint32_t>(std::max(r->timerInterval, 0));
    if (now - r->view.lastTimerTick < interval) return 0;
    r->view.lastTimerTick = now;
    rpEvalAllObjectAttributes(r, r->timeDependents, -1);
    return 0;
  }
  if (autoScrollTimer && id == autoScrollTimer) {
    RPDataTable* t = r->dataTable;
    if (!t) return 0;
    // A timer message carries no mouse position, so the cursor is read from the system and
    // converted to client pixels.
    gdi::Point p{};
    usr::get_cursor_pos(&p);
    usr::screen_to_client(window, &p);
    Rect client{};
    usr::get_client_rect(window, &client);
    if (p.y < 0) {
      // One row per tick. ScrollToRow counts from 1, so with currentRow 4, counted from 0, passing
      // 4 goes to the row above and passing 6, in the branch below, to the row after. The tests
      // stop it at the first and the last row.
      if (t->currentRow > 0) report->ScrollToRow(t->currentRow);
    } else if (p.y > client.bottom) {
      if (t->currentRow + 1 < rpPrimaryRowCount(r)) report->ScrollToRow(t->currentRow + 2);
    }
    return 0;
  }
  return 0;
}

// ---------------------------------------------------------------- mouse movement

// The cell's ink picture control shown over the object in the row: the
// report's own cells, or the owner's when the report shows another's rows;
// nothing for a nested report or while the current cell keeps its text.
void RPRowpaneCtrl::PlaceInkPicture(RPObjectDef* object, std::int32_t row) {
  RPInstance* r = Instance();
  // AcceptText both commits pending text and tells whether that worked; any result but 1 leaves
  // the control where it is.
  if (!r || !report || rpIsNestedInstance(r) || report->AcceptText(0) != 1) return;
  auto* d = static_cast<RPInkPicDef*>(object);
  RPInstance* cells = r->dataTable && r->dataTable->shareOwner ? r->dataTable->shareOwner : r;
  // The object's rectangle can depend on the row, so evaluationRow is switched for the lookup only
  // and then put back.
  const std::int32_t kept = r->evaluationRow;
  r->evaluationRow = row;
  Rect box{};
  report->GetObjectRect(report->FindGob(object), &box, 0);
  r->evaluationRow = kept;
  box.top = rpToClientY(r, box.top, object->band);
  box.bottom = rpToClientY(r, box.bottom, object->band);
  box.left = rpToClientX(r, box.left, 0);
  box.right = rpToClientX(r, box.right, 0);
  rpInkPictures().Activate(rpInkPictures().Item(cells, row, d->id), box, kvp::SW_SHOWNORMAL, d->editMode);
}

// The tooltip of an object in a row (over the object's rectangle there
// when the hit rectangle is empty), made in place of the one shown; none
// is made for an object whose tooltip is disabled.
void RPRowpaneCtrl::ShowTooltip(RPObjectDef* object, std::int32_t row, Rect hitRect) {
  RPInstance* r = Instance();
  if (!r || !report || !object) return;
  RPAttrValue* const* tip = object->tooltip;
  if (tip[kTipEnabled] && rpEvalLongAttr(r, tip[kTipEnabled]) != 0) {
    const std::int32_t kept = r->evaluationRow;
    r->evaluationRow = row;
    // One control has at most one tooltip window, so the old one is destroyed before another is
    // created.
    if (tooltip && usr::is_window(tooltip)) usr::destroy_window(tooltip);
    std::uint32_t style = kvp::WS_POPUP | kvp::TTS_ALWAYSTIP | kvp::TTS_NOPREFIX | kvp::TTS_NOFADE;
    if (eval_or(r, tip[kTipBubble], 0)) style |= kvp::TTS_BALLOON;
    if (eval_or(r, tip[kTipClose], 0)) style |= kvp::TTS_CLOSE;
    tooltip = usr::create_window(kvp::WS_EX_TOPMOST, u"tooltips_class32", nullptr, style, kvp::CW_USEDEFAULT,
                                 kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, window, nullptr,
                                 static_cast<kvp::HINSTANCE>(rpModule().module), nullptr);
    if (tooltip) {
      const char16_t* text = tip[kTipTip] ? rpEvalStringAttr(r, tip[kTipTip]) : u"";
      // Held in a string of its own so that it outlasts the evaluations below and gives the
      // writable pointer that lpszText takes.
      std::u16string tipText = text ? text : u"";
      const char16_t* title = tip[kTipTitle] ? rpEvalStringAttr(r, tip[kTipTitle]) : u"";
      const std::u16string titleText = title ? title : u"";
      const std::uint32_t textColor = tip[kTipText] ? rpResolveColor(static_cast<std::uint32_t>(rpEvalLongAttr(r, tip[kTipText])))
                                                    : gdi::get_sys_color(kvp::COLOR_INFOTEXT);
      const std::uint32_t backColor = tip[kTipBack] ? rpResolveColor(static_cast<std::uint32_t>(rpEvalLongAttr(r, tip[kTipBack])))
                                                    : gdi::get_sys_color(kvp::COLOR_INFOBK);
      // Values outside 1 to 3 mean no icon: 2 is kept, while 7 or -1 becomes 0.
      const std::int32_t iconValue = eval_or(r, tip[kTipIcon], 0);
      const std::int32_t icon = iconValue >= 1 && iconValue <= 3 ? iconValue : 0;
      const std::int32_t visible = eval_or(r, tip[kTipVisible], kTooltipVisible);
      const std::int32_t initial = eval_or(r, tip[kTipInitial], 0);
      usr::send_message(tooltip, kvp::TTM_SETTITLEW, static_cast<kvp::WPARAM>(icon),
                        reinterpret_cast<kvp::LPARAM>(titleText.c_str()));
      // The mask keeps the three colour bytes and drops the top one.
      usr::send_message(tooltip, kvp::TTM_SETTIPBKCOLOR, backColor & 0xFFFFFF, 0);
      usr::send_message(tooltip, kvp::TTM_SETDELAYTIME, kvp::TTDT_INITIAL, initial);
      usr::send_message(tooltip, kvp::TTM_SETDELAYTIME, kvp::TTDT_AUTOPOP, visible);
      usr::send_message(tooltip, kvp::TTM_SETTIPTEXTCOLOR, textColor & 0xFFFFFF, 0);
      Rect tool = hitRect;
      // A top below the bottom marks "no rectangle given", as in 0, 0, -1, -1. The object's own
      // rectangle is then fetched and its vertical edges converted to client pixels.
      if (tool.top > tool.bottom) {
        RPGob* g = report->FindGob(object);
        report->GetObjectRect(g, &tool, 0);
        tool.top = rpToClientY(r, tool.top, object->band);
        tool.bottom = rpToClientY(r, tool.bottom, object->band);
      }
      // A rectangle of no height could never contain the mouse, so it gets one pixel.
      if (tool.top == tool.bottom) tool.bottom += 1;
      kvp::ToolInfo info{};
      info.cbSize = 44;
      // With TTF_SUBCLASS the tooltip watches the window's mouse messages itself, so no handler
      // has to relay them. TTF_TRANSPARENT passes mouse messages that reach the tooltip on to the
      // window beneath.
      info.uFlags = kvp::TTF_SUBCLASS | kvp::TTF_TRANSPARENT;
      info.hwnd = window;
      info.uId = 0;
      info.rect = tool;
      info.hinst = static_cast<kvp::HINSTANCE>(rpModule().module);
      info.lpszText = tipText.data();
      usr::send_message(tooltip, kvp::TTM_ADDTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&info));
      // Setting a maximum width also lets the tooltip show text on several lines.
      usr::send_message(tooltip, kvp::TTM_SETMAXTIPWIDTH, 0, kTooltipWidth);
    }
    r->evaluationRow = kept;
    // Remembered even if the window could not be created, so OnMouseMove does not try again on
    // each move over the same object and row.
    tipObject = object;
    tipRow = row;
  }
}

void RPRowpaneCtrl::TooltipChanged(RPObjectDef* object) {
  if (!object || object != tipObject) return;
  // The row is saved before the fields are cleared, because ShowTooltip needs it to rebuild the
  // tooltip. The empty rectangle makes it look up the object's position afresh.
  const std::int32_t row = tipRow;
  if (tooltip && usr::is_window(tooltip)) usr::destroy_window(tooltip);
  tooltip = nullptr;
  tipObject = nullptr;
  tipRow = -1;
  ShowTooltip(object, row, Rect{0, 0, -1, -1});
}

std::intptr_t RPRowpaneCtrl::OnMouseMove(std::intptr_t packed, std::uintptr_t keys) {
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  // Each half is widened with its sign. While the mouse is captured it can lie left of or above
  // the window, where 0xFFFF must be read as -1 and not as 65535.
  const std::int32_t x = static_cast<std::int16_t>(packed & 0xFFFF);
  const std::int32_t y = static_cast<std::int16_t>((packed >> 16) & 0xFFFF);
  // A drag whose button was released outside the window ends here.
  if (!(keys & kMK_LBUTTON) && captured(r)) {
    // The tracking line is drawn once more with the closing flag before the state is dropped; the
    // split itself is not moved, as no release was seen in the window.
    if (columnTracking) rpDrawTrackingLine(window, &splitTrack, x, true);
    release(r);
    trackingLine = columnTracking = objectDragging = false;
    r->view.dragMode = RP_DRAG_NONE;
    r->view.dragging = 0;
    // The control owns the drag record, and the null that follows is what the button-up and drag
    // branches test.
    delete objectDrag;
    objectDrag = nullptr;
    rpctl::Invalidate(r, nullptr, false);
    if (autoScrollTimer) usr::kill_timer(window, autoScrollTimer);
    autoScrollTimer = 0;
  }
  std::intptr_t answer = NotifyMouseEvent(kNotifyMouseMove, x, y);
  if (!rpLiveContains(r)) return 0;
  // The target under the mouse.
  RPObjectDef* object = nullptr;
  std::int32_t row = -1;
  RPBandDef* band = nullptr;
  Rect hitRect{0, 0, -1, -1};
  bool cached = false;
  // While the mouse stays inside the last rich-text cell's rectangle, the stored target is reused
  // and no hit test is made. The first move outside drops it.
  if (richHitObject && rpPtInRect(richHitRect, x, y)) {
    object = richHitObject;
    row = richHitRow;
    band = richHitBand;
    hitRect = richHitRect;
    cached = true;
  } else {
    richHitObject = nullptr;
    std::int16_t offset = 0;
    rpHitTest(r, x, y, &object, &row, &band, &offset, 0);
    if (object && object->kind == RP_GOB_COLUMN && row >= 0) {
      if (rpGetItemRect(r, &hitRect, row, object, 0) == 0) hitRect = Rect{0, 0, -1, -1};
      if (is_style(static_cast<RPColumnDef*>(object)->editStyle, RP_EDIT_RICHEDIT) && hitRect.bottom >= hitRect.top) {
        richHitObject = object;
        richHitRow = row;
        richHitBand = band;
        richHitRect = hitRect;
      }
    }
  }
  // The tooltip, made again only for another object or row.
  if (object && (object != tipObject || row != tipRow)) ShowTooltip(object, row, hitRect);
  // The hover state of the themed drawing.
  RPPaintService* s = rpctl::Paint(r);
  RPCtrlDrawService* themed = s ? s->themed : nullptr;
  // A reused rich-text target is unchanged, so its hover state needs no update.
  if (!cached && themed) {
    const std::int32_t split = rpSplitPosition(r);
    // Pane 1 lies to the right of an existing split: with the split at 200, x 200 is pane 0 and x
    // 201 is pane 1. Without a split everything is pane 0.
    const std::int32_t pane = split > 0 && x > split ? 1 : 0;
    if (!(object && (object->kind == RP_GOB_COMPUTE || object->kind == RP_GOB_TEXT)) &&
        (row != themed->hotRow || object != themed->hotObject || pane != themed->hotPane)) {
      // The old hover rectangle is invalidated before it is overwritten; otherwise the object that
      // was left would keep its hover look on the screen.
      if (themed->hotRect.right > themed->hotRect.left && themed->hotRect.bottom > themed->hotRect.top)
        rpctl::Invalidate(r, &themed->hotRect, false);
      themed->hotRect = {};
      themed->hotRow = row;
      themed->hotObject = object;
      themed->hotPane = pane;
      themed->hotSubItem = -1;
      if (object) {
        RPGob* g = report->FindGob(object);
        Rect box{};
        r->evaluationRow = row;
        report->GetObjectRect(g, &box, 0);
        // Names the bands that are none of the known ones. Together with the header they keep the
        // top and bottom that GetObjectRect gave, while the other bands have theirs converted to
        // client pixels. The horizontal edges are converted in either case, for the pane under the
        // mouse.
        const bool unconverted = band && band != r->detail && band != r->footer && band != r->summary &&
                                 band != r->background && band != r->foreground;
        const bool header = band == r->header || unconverted;
        if (!header) {
          box.top = rpToClientY(r, box.top, band);
          box.bottom = rpToClientY(r, box.bottom, band);
        }
        box.left = rpToClientX(r, box.left, static_cast<std::int16_t>(pane));
        box.right = rpToClientX(r, box.right, static_cast<std::int16_t>(pane));
        themed->hotRect = box;
        rpctl::Invalidate(r, &box, false);
      }
    }
    if (object && object->kind == RP_GOB_COLUMN &&
        is_style(static_cast<RPColumnDef*>(object)->editStyle, RP_EDIT_RADIOBUTTONS)) {
      auto* d = static_cast<RPColumnDef*>(object);
      const RPCodeTable* codes =
          r->dataTable && r->dataTable->IsValidColumn(d->column) ? r->dataTable->columns[d->column].codeTable : nullptr;
      const std::int32_t n = codes ? codes->count : 0;
      const std::int32_t columns = d->limit;
      Rect item{};
      if (n < 2 || columns == 0 || !rpGetItemRect(r, &item, row, object, static_cast<std::int16_t>(themed->hotPane)))
        return 0;
      // Rounded up so that a partly filled row of buttons counts: 5 items in 2 columns need 3
      // rows.
      const std::int32_t rowsOf = (n + columns - 1) / columns;
      const std::int32_t itemHeight = (item.bottom - item.top) / rowsOf;
      const std::int32_t itemWidth = (item.right - item.left) / columns;
      // A cell with fewer pixels than rows or columns would give a size of 0, and the next step
      // divides by both.
      if (itemHeight == 0 || itemWidth == 0) return 0;
      // Items run down each column before the next one starts. With 3 rows, items 50 wide and 20
      // high, and a point 60 across and 25 down, this gives 1 * 3 + 1 = 4, the second item of the
      // second column.
      const auto sub = static_cast<std::int16_t>((x - item.left) / itemWidth * rowsOf + (y - item.top) / itemHeight);
      if (sub != themed->hotSubItem) {
        themed->hotSubItem = sub;
        rpctl::Invalidate(r, &item, false);
        rpctl::Update(r);
      }
    }
  }
  // The pressed look of a button follows the mouse.
  const bool onPressed = object && object->kind == RP_GOB_BUTTON && object == pressedButton && row == pressedRow;
  // Compared with the look now shown, so the window is repainted only when the mouse crosses the
  // button's edge and not on every move.
  if (onPressed != pressedLook) {
    pressedLook = onPressed;
    rpctl::Invalidate(r, nullptr, false);
    rpctl::Update(r);
  }
  // An ink picture under the mouse gets its row's control placed over it.
  if (object && object->kind == RP_GOB_INKPIC && row >= 0) {
    PlaceInkPicture(object, row);
    rpctl::Invalidate(r, nullptr, true);
  }
  // The drags in progress.
  if (captured(r) && !(drop_down_child(r))) {
    // The split comes first because it is marked by its own flag and not by dragMode, which may
    // hold some other mode at the time.
    if (columnTracking) rpDrawTrackingLine(window, &splitTrack, x, false);
    else if (r->view.dragMode == RP_DRAG_ROWRESIZE) TrackRowHeightDrag(x, y);
    else if (objectDrag) TrackObjectResize(x, y);
  }
  if (drop_down_child(r) && captured(r)) {
    Rect client{};
    usr::get_client_rect(window, &client);
    // Inside the list the row under the mouse becomes current. Above or below it nothing is done
    // here, and the auto-scroll timer moves the rows instead.
    if (y >= 0 && y <= client.bottom) {
      rpFindObjectAtPoint(r, x, y, 0);
      if (r->view.foundRow > 0) report->ScrollToRow(r->view.foundRow);
      if (!rpLiveContains(r)) return 0;
      forget_click(r);
    }
  }
  return answer;
}
