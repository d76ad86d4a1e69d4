// The axis page, one instance for each axis of the working copy: its label,
// scale, divisions with their tick marks and grid lines, label spacing and
// axis lines. Which controls apply follows the axis and the graph's kind.
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "base/render/lists/colorlists.h"
#include "engine/export.h"
#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrchoices.h"
#include "engine/graph/bgrnames.h"
#include "engine/graph/bgrpages.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;

namespace {

// These ids must match the dialog's controls: command compares them with the WM_COMMAND id and the
// draw branch with CtlID.
enum : std::int32_t {
  kLabel = 1710,
  kAutoScale = 1712,
  kDataType = 1796,
  kRoundTo = 1717,
  kRoundToUnit = 1795,
  kMinimum = 1716,
  kMaximum = 1715,
  kScaleType = 1713,
  kValueType = 1714,
  kMajorDivs = 1721,
  kMajorTic = 1722,
  kMajorGrid = 1724,
  kDropLines = 1723,
  kLabelEvery = 1797,
  kMinorDivs = 1731,
  kMinorTic = 1732,
  kMinorGrid = 1734,
  kShadeBackEdge = 1745,
  kPrimary = 1741,
  kSecondary = 1742,
  kOrigin = 1744,
  kFrame = 1743,
};
constexpr std::int32_t kHelpId = 174;
// Size of a saved range text in char16_t units, terminator included. keep_text writes up to index
// 63, so savedMin and savedMax need at least this much room.
constexpr std::int32_t kSavedUnits = 64;

// The owner-drawn line lists and the axis line each sets.
struct LineList {
  std::int32_t id;
  std::int32_t (*set)(BGRGraph*, std::int32_t, std::int32_t);
  // A member pointer, so init can read the current style from whichever axis the page edits.
  std::int32_t BGRAxis::*field;
};
// The table serves three places: init fills the lists from it, command finds the setter in it, and
// the dialog procedure takes from it which controls to draw. A line list left out of it would get
// none of these.
const LineList kLineLists[] = {
    {kDropLines, BGR_SetAxisDropLines, &BGRAxis::dropLines},
    {kMajorGrid, BGR_SetAxisMajorGridLine, &BGRAxis::majorGridLine},
    {kMinorGrid, BGR_SetAxisMinorGridLine, &BGRAxis::minorGridLine},
    {kPrimary, BGR_SetAxisPrimaryLine, &BGRAxis::primaryLine},
    {kSecondary, BGR_SetAxisSecondaryLine, &BGRAxis::secondaryLine},
    {kFrame, BGR_SetAxisFrame, &BGRAxis::frame},
    {kOrigin, BGR_SetAxisOriginLine, &BGRAxis::originLine},
};

kvp::HWND item(kvp::HWND page, std::int32_t id) { return usr::get_dlg_item(page, id); }
void enable(kvp::HWND page, std::int32_t id, bool on) { bgrEnableItem(page, id, on); }

// On failure *out keeps its old value, and callers report the control instead of using it. The
// limit passed, 0x7FFF, is the largest int16_t, so a value within it survives the cast.
bool read_unsigned(kvp::HWND page, std::int32_t id, std::int16_t* out) {
  std::int32_t value = 0;
  if (!bgrReadUnsigned(page, id, 0x7FFF, &value)) return false;
  *out = static_cast<std::int16_t>(value);
  return true;
}

// A scatter graph's category axis is scaled like the value axis.
bool scaled(const BGRPageState* s) {
  // enable_controls, init and validate share this test, so the range is read under the same
  // condition as it is offered. A series axis fails it in every kind of graph.
  return s->axisCode == BGR_AXIS_VALUE ||
         (s->axisCode == BGR_AXIS_CATEGORY && s->copy->baseKind == BGR_KIND_SCATTER);
}

// RangeText takes true for the maximum and false for the minimum. One buffer does for both because
// the first text is in its control before the second overwrites it.
void show_range(kvp::HWND page, BGRAxis* axis) {
  char16_t text[128];
  axis->RangeText(true, text, 128);
  usr::set_dlg_item_text(page, kMaximum, text);
  axis->RangeText(false, text, 128);
  usr::set_dlg_item_text(page, kMinimum, text);
}

void show_round_to(kvp::HWND page, const BGRAxis* axis) {
  char text[40];
  // Fifteen significant digits give back the decimal a user typed: 0.1 shows as 0.1, where
  // seventeen digits would show 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.15g", axis->roundTo);
  char16_t wide[40] = {};
  // Widening unit by unit is enough because the formatted number is plain ASCII. The bound leaves
  // the last unit of the zero-filled array as terminator.
  for (std::size_t i = 0; text[i] && i + 1 < 40; ++i) wide[i] = static_cast<char16_t>(text[i]);
  usr::set_dlg_item_text(page, kRoundTo, wide);
}

// Runs at start and after a change of data type, because the units on offer depend on the type.
// s->dataType must therefore be up to date before the call.
void refresh_scale(kvp::HWND page, BGRPageState* s) {
  BGRAxis* axis = s->axis;
  BGRFillRoundToUnitCombo(page, kRoundToUnit, s->dataType);
  // Such a category axis has no numeric range, so the texts are cleared and the axis's unit is
  // left alone.
  if (s->axisCode == BGR_AXIS_CATEGORY && s->copy->baseKind != BGR_KIND_SCATTER) {
    usr::set_dlg_item_text(page, kMaximum, u"");
    usr::set_dlg_item_text(page, kMinimum, u"");
    enable(page, kRoundToUnit, false);
    return;
  }
  show_range(page, axis);
  // If the refilled list lacks the axis's unit, the axis takes the unit the list now has selected,
  // so that page and axis agree.
  if (!bgrSelectName(page, kRoundToUnit, bgrRoundToName(axis->roundToUnit)))
    axis->SetRoundToUnit(bgrRoundToCode(bgrSelectedText(page, kRoundToUnit)));
}

// Copies a control's text and cuts it to fit: of 70 units the first 63 are kept. The result is
// terminated in either case, also for an empty control.
void keep_text(kvp::HWND page, std::int32_t id, char16_t* saved) {
  const char16_t* text = bgrControlText(page, id);
  std::size_t n = std::char_traits<char16_t>::length(text);
  if (n >= static_cast<std::size_t>(kSavedUnits)) n = kSavedUnits - 1;
  std::memcpy(saved, text, n * sizeof(char16_t));
  saved[n] = 0;
}

void enable_controls(kvp::HWND page, BGRPageState* s) {
  BGRGraph* g = s->copy;
  BGRAxis* axis = s->axis;
  const bool threeD = BGR_Get3D(g) != 0;
  const bool pie = g->baseKind == BGR_KIND_PIE;
  // A pie has no axes to edit, and a series axis is offered only in 3D. In both cases the whole
  // page is switched off and nothing below runs.
  const bool none = pie || (!threeD && s->axisCode == BGR_AXIS_SERIES);
  // The sweep has to come first: it switches the children alike, and the steps after it set the
  // exceptions. Run later, it would undo them.
  usr::enum_child_windows(page, [none](kvp::HWND child) { return BGR_EnableChildWindowProc(child, none ? 0 : 1) != 0; });
  if (none) return;
  for (std::int32_t id : {kRoundTo, kRoundToUnit, kMinimum, kMaximum}) enable(page, id, false);
  if (scaled(s)) {
    if (!axis->autoScale) {
      // Both saved texts must be present and accepted by the axis as a pair; otherwise the edits
      // show the axis's own range. For example, a saved 0 and 50 become the range again and are
      // put back in the edits.
      if (s->savedMin[0] && s->savedMax[0] && axis->SetMinMaxFromTexts(s->savedMin, s->savedMax) >= 0) {
        usr::set_dlg_item_text(page, kMinimum, s->savedMin);
        usr::set_dlg_item_text(page, kMaximum, s->savedMax);
      } else {
        show_range(page, axis);
      }
      enable(page, kMinimum, true);
      enable(page, kMaximum, true);
    } else {
      enable(page, kRoundTo, true);
      enable(page, kRoundToUnit, true);
      // What the edits held comes back when AutoScale is turned off.
      if (!usr::get_dlg_item_text(page, kMinimum).empty() || !usr::get_dlg_item_text(page, kMaximum).empty()) {
        // Reached only while an edit still holds text. Without that test a second run with
        // AutoScale on would replace the saved texts with the blanks set below.
        keep_text(page, kMinimum, s->savedMin);
        keep_text(page, kMaximum, s->savedMax);
      }
      usr::set_dlg_item_text(page, kMinimum, u"");
      usr::set_dlg_item_text(page, kMaximum, u"");
    }
  }
  bool dataType = false;
  // A series axis matches neither branch and keeps false. On the value axis, stacking also rules
  // out a change of type.
  if (s->axisCode == BGR_AXIS_CATEGORY) dataType = s->allowTypeChange != 0;
  else if (s->axisCode == BGR_AXIS_VALUE) dataType = s->allowTypeChange && !pie && !g->stacked;
  enable(page, kDataType, dataType);
  if (s->axisCode == BGR_AXIS_VALUE) {
    for (std::int32_t id : {kMajorDivs, kMinorDivs, kMinorTic, kMinorGrid}) enable(page, id, true);
  } else {
    const bool scatter = g->baseKind == BGR_KIND_SCATTER;
    // The value axis has the divisions in every graph that gets here; the other axes get these
    // eight controls only in a scatter graph.
    for (std::int32_t id : {kAutoScale, kScaleType, kValueType, kMajorDivs, kMinorDivs, kMinorTic, kMinorGrid, kOrigin})
      enable(page, id, scatter);
  }
  const bool dropKind = g->baseKind == BGR_KIND_AREA || g->baseKind == BGR_KIND_LINE || g->baseKind == BGR_KIND_SCATTER;
  enable(page, kDropLines, s->axisCode != BGR_AXIS_SERIES && dropKind);
  enable(page, kFrame, threeD);
  enable(page, kShadeBackEdge, threeD);
}

// False makes the dialog procedure end the dialog, either because no state could be made or
// because the graph has no such axis.
bool init(kvp::HWND page, const PROPSHEETPAGEW* description) {
  BGRPageState* s = BGRNewPageState(page, description);
  if (!s) return false;
  BGRGraph* g = s->copy;
  // The page code is one above the axis code, so code 1 edits axis 0.
  s->axisCode = s->code - 1;
  s->axis = bgrAxis(g, s->axisCode);
  if (!s->axis) return false;
  BGRAxis* axis = s->axis;
  // Starts as null so that an axis without a label object shows an empty edit.
  const char16_t* label = nullptr;
  if (axis->label) axis->label->GetText(&label);
  usr::set_dlg_item_text(page, kLabel, label ? label : u"");
  s->allowTypeChange = g->allowTypeChange;
  const bool withString = s->axisCode == BGR_AXIS_SERIES ||
                          (s->axisCode == BGR_AXIS_CATEGORY && g->baseKind != BGR_KIND_SCATTER);
  BGRFillDataTypeCombo(page, kDataType, withString ? 1 : 0);
  // Set before refresh_scale, which picks the list of units by it.
  s->dataType = axis->dataType;
  bgrSelectName(page, kDataType, bgrDataTypeName(s->dataType));
  if (!g->allowTypeChange || s->axisCode == BGR_AXIS_SERIES) enable(page, kDataType, false);
  refresh_scale(page, s);
  if (BGRFillScaleTypeCombo(page, kScaleType, g) == 0) enable(page, kScaleType, false);
  bgrSelectName(page, kScaleType, bgrScaleTypeName(axis->scaleType));
  // The value type list is optional in the dialog, so its absence is tested before it is filled.
  if (item(page, kValueType)) {
    BGRFillValueTypeCombo(page, kValueType, g);
    enable(page, kValueType, false);
    bgrSelectName(page, kValueType, bgrValueTypeName(axis->valueType));
  }
  BGRFillTickCombo(page, kMajorTic);
  bgrSelectName(page, kMajorTic, bgrTicName(axis->majorTic));
  BGRFillTickCombo(page, kMinorTic);
  bgrSelectName(page, kMinorTic, bgrTicName(axis->minorTic));
  for (const LineList& l : kLineLists)
    shInitLineCombo(item(page, l.id), BGRLineStyleToComboCode(axis->*l.field), 1, 0);
  show_round_to(page, axis);
  if (scaled(s)) show_range(page, axis);
  // Going through uint16_t stops sign extension: a stored -1 would show as 65535 and not as
  // 4294967295.
  usr::set_dlg_item_int(page, kMajorDivs, static_cast<std::uint32_t>(static_cast<std::uint16_t>(axis->majorDivs)), false);
  usr::set_dlg_item_int(page, kMinorDivs, static_cast<std::uint32_t>(static_cast<std::uint16_t>(axis->minorDivs)), false);
  usr::set_dlg_item_int(page, kLabelEvery, static_cast<std::uint32_t>(static_cast<std::uint16_t>(axis->labelEveryN)), false);
  usr::check_dlg_button(page, kAutoScale, axis->autoScale ? kvp::BST_CHECKED : kvp::BST_UNCHECKED);
  usr::check_dlg_button(page, kShadeBackEdge, axis->shadeBackEdge ? kvp::BST_CHECKED : kvp::BST_UNCHECKED);
  // Comes last because it reads the edits. With AutoScale on it moves the range shown above into
  // savedMin and savedMax, so turning AutoScale off starts from that range.
  enable_controls(page, s);
  return true;
}

// The first invalid control, or 0.
std::int32_t validate(BGRPageState* s, kvp::HWND page) {
  BGRGraph* g = s->copy;
  BGRAxis* axis = s->axis;
  // Values go into the working copy as they are checked. When a later control fails, the earlier
  // ones have already been applied there.
  g->SetAxisLabel(s->axisCode, bgrControlText(page, kLabel));
  if (axis->SetRoundToText(bgrControlText(page, kRoundTo)) < 0) return kRoundTo;
  if (axis->SetRoundToUnit(bgrRoundToCode(bgrSelectedText(page, kRoundToUnit))) < 0) return kRoundToUnit;
  // The range is read where the page offers it.
  if (!axis->autoScale && scaled(s)) {
    // The minimum gets its own string before the maximum is read, so the pair does not depend on
    // the first returned pointer outliving a second bgrControlText call.
    const std::u16string minimum(bgrControlText(page, kMinimum));
    // The two texts are judged together, so a refusal is reported at the minimum even when the
    // maximum caused it.
    if (axis->SetMinMaxFromTexts(minimum.c_str(), bgrControlText(page, kMaximum)) < 0) return kMinimum;
  }
  std::int16_t n = 0;
  if (!read_unsigned(page, kMajorDivs, &n)) return kMajorDivs;
  BGR_SetAxisMajorDivs(g, s->axisCode, n);
  if (!read_unsigned(page, kMinorDivs, &n)) return kMinorDivs;
  BGR_SetAxisMinorDivs(g, s->axisCode, n);
  if (!read_unsigned(page, kLabelEvery, &n)) return kLabelEvery;
  BGR_SetAxisLabelEveryN(g, s->axisCode, n);
  return 0;
}

// Takes just this page's axis into the host's graph; the copy's other axes are not passed on.
void copy_back(BGRPageState* s) { s->host->graph->TakeAxis(*s->copy, s->axisCode); }

// 0 when the command changed nothing the sheet should hear of.
bool command(kvp::HWND page, BGRPageState* s, std::int32_t id, std::uint16_t code, kvp::LPARAM lParam) {
  BGRGraph* g = s->copy;
  BGRAxis* axis = s->axis;
  const std::int32_t a = s->axisCode;
  // Entry errors posted by the focus branch below return as this command. It shows a message and
  // edits nothing, hence false.
  if (id == static_cast<std::int32_t>(BGR_CMD_ENTRY_ERROR)) {
    bgrShowPostedError(page, s, lParam);
    return false;
  }
  if (code == kvp::BN_CLICKED && (id == kAutoScale || id == kShadeBackEdge)) {
    if (id == kAutoScale) {
      BGR_SetAxisAutoScale(g, a, bgrIsChecked(page, kAutoScale) ? 1 : 0);
      // Must follow the setter, because it reads autoScale from the axis to swap the range edits
      // for the rounding controls or back.
      enable_controls(page, s);
    } else {
      BGR_SetAxisShadeBackEdge(g, a, bgrIsChecked(page, kShadeBackEdge) ? 1 : 0);
    }
    return true;
  }
  if (code == kvp::CBN_SELCHANGE) {
    for (const LineList& l : kLineLists) {
      if (l.id != id) continue;
      kvp::HWND c = item(page, id);
      const auto at = usr::send_message(c, kvp::CB_GETCURSEL, 0, 0);
      // With no selection CB_GETCURSEL gives a negative index. Then -1 is passed on instead of
      // asking for the data of an item that does not exist.
      const auto value = at < 0 ? -1 : usr::send_message(c, kvp::CB_GETITEMDATA, static_cast<kvp::WPARAM>(at), 0);
      l.set(g, a, BGRComboCodeToLineStyle(static_cast<std::int32_t>(value)));
      return true;
    }
    const char16_t* name = bgrSelectedText(page, id);
    switch (id) {
      case kScaleType: BGR_SetAxisScaleType(g, a, bgrScaleTypeCode(name)); return true;
      case kValueType: BGR_SetAxisValueType(g, a, bgrValueTypeCode(name)); return true;
      case kMajorTic: BGR_SetAxisMajorTic(g, a, bgrTicCode(name)); return true;
      case kMinorTic: BGR_SetAxisMinorTic(g, a, bgrTicCode(name)); return true;
      case kRoundToUnit: axis->SetRoundToUnit(bgrRoundToCode(name)); return true;
      case kDataType:
        if (bgrSetAxisDataType(g, a, bgrDataTypeCode(name)) < 0) return false;  // refused: nothing changes
        // The new type brings other units and range texts, so the cached type is renewed first and
        // the scale controls are refilled from it.
        s->dataType = axis->dataType;
        refresh_scale(page, s);
        return true;
      default: return false;
    }
  }
  if (id == kLabel && code == kvp::EN_CHANGE) {
    // Setting the text from code also sends EN_CHANGE but leaves the edit unmodified, so filling
    // the page is not taken for typing.
    if (!bgrEditModified(page, kLabel)) return false;
    g->SetAxisLabel(a, bgrControlText(page, kLabel));
    bgrClearModified(page, kLabel);
    return true;
  }
  // Numbers wait until the edit loses focus, since half-typed ones may be invalid: typing -5
  // passes through a lone minus sign. The label above is taken at each keystroke.
  if (code != kvp::EN_KILLFOCUS || !bgrEditModified(page, id)) return false;
  // Cleared before the text is parsed, so a refused entry is not reported again on the next loss
  // of focus unless it has been edited.
  bgrClearModified(page, id);
  switch (id) {
    case kMaximum:
    case kMinimum:
    case kRoundTo: {
      const char16_t* text = bgrControlText(page, id);
      const std::int32_t r = id == kMaximum ? axis->SetMaxFromText(text)
                             : id == kMinimum ? axis->SetMinFromText(text)
                                              : axis->SetRoundToText(text);
      if (r < 0) {
        BGRPostEntryError(page, s, id);
        return false;
      }
      // The three setters above are called on the axis without the graph, so the graph is told of
      // the change here.
      g->Touch();
      return true;
    }
    case kMajorDivs:
    case kMinorDivs:
    case kLabelEvery: {
      std::int16_t n = 0;
      if (!read_unsigned(page, id, &n)) {
        BGRPostEntryError(page, s, id);
        return false;
      }
      if (id == kMajorDivs) BGR_SetAxisMajorDivs(g, a, n);
      else if (id == kMinorDivs) BGR_SetAxisMinorDivs(g, a, n);
      else BGR_SetAxisLabelEveryN(g, a, n);
      return true;
    }
    default: return false;
  }
}

// Swaps the arguments into the order BGRPageSteps expects; 0 still means that every control
// passed.
std::int32_t check(kvp::HWND page, BGRPageState* s) { return validate(s, page); }
constexpr BGRPageSteps kSteps{enable_controls, check, copy_back, kHelpId};

}  // namespace

KVPANE_EXTERN_C std::intptr_t KVBGraphAXDlgProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                                kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    if (!init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam))) usr::end_dialog(page, -1);
    return 1;
  }
  BGRPageState* s = BGRGetPageState(page);
  // Messages such as WM_SETFONT arrive before WM_INITDIALOG has made a state, and they get the
  // default handling.
  if (!s || !s->axis) return 0;
  switch (message) {
    case kvp::WM_NOTIFY:
      return lParam ? BGRPageNotify(page, s, reinterpret_cast<const kvp::NmHdr*>(lParam)->code, kSteps) : 0;
    case kvp::WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const kvp::DrawItemStruct*>(lParam);
      for (const LineList& l : kLineLists)
        if (draw && static_cast<std::int32_t>(draw->CtlID) == l.id) {
          shDrawLineCombo(draw);
          return 1;
        }
      return 0;
    }
    case kvp::WM_COMMAND:
      // The low word is the control id and the high word the notification code. The sheet hears of
      // a change only when command returns true.
      if (command(page, s, kvp::loword(wParam), static_cast<std::uint16_t>(wParam >> 16), lParam)) BGRPageChanged(page);
      return 1;
    case kvp::WM_DESTROY: BGRFreePageState(page); return 0;
    default: return 0;
  }
}
