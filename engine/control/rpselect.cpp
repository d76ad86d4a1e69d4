// The cell selection of a report control: ranges of rows crossed with
// column and computed-field objects, made with the mouse or from the
// selection text "2/4/emp_id/emp_name;7/7/salary" (rows from 1, object
// names; "#n" for a column without a name), and the display texts of the
// selected cells.
#include <algorithm>
#include <string>

#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rppaint.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rplive.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpgrid.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;

namespace {

bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool name_char(char16_t c) { return letter(c) || digit(c) || c == u'_' || c == u'$'; }

// Widens byte by byte, which holds only for ASCII; the callers pass digits, slashes and "#".
std::u16string to16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The returned copy is allocated from the instance's own storage. GetSelection does not check its
// instance, so null is answered here.
char16_t* pool_text(RPInstance* r, const std::u16string& text) {
  return r ? kvstg_strdup(r->storage, text.c_str(), r->pool) : nullptr;
}

std::int32_t object_x(RPInstance* r, RPGob* o) {
  RPAttrValue** x = o ? rpObjectXPlace(o->definition) : nullptr;
  return x ? rpAttrPixels(r, *x) : 0;
}

}  // namespace

// Answers 0 for a null object or one that is neither column nor computed field, as it does for
// equal x, so the stable sort in NormalizeSelection leaves such pairs in their order.
KVPANE_EXTERN_C std::int32_t rpSelectNormalizeComp(RPInstance* r, RPGob* a, RPGob* b) {
  if (!r || !a || !b) return 0;
  auto kind_ok = [](RPGob* o) { return o->definition->kind == RP_GOB_COLUMN || o->definition->kind == RP_GOB_COMPUTE; };
  if (!kind_ok(a) || !kind_ok(b)) return 0;
  const std::int32_t xa = object_x(r, a), xb = object_x(r, b);
  return xa < xb ? -1 : xa > xb ? 1 : 0;
}

void RPRowpaneCtrl::ClearSelection() {
  RPInstance* r = Instance();
  if (!hasSelection) return;
  selection.clear();
  hasSelection = false;
  if (!r) return;
  if (window) {
    usr::invalidate_rect(window, nullptr, false);
    usr::update_window(window);
  }
}

// A drag upwards leaves rowB below rowA, so the bounds are ordered first; both ends count. With
// rowA 6 and rowB 2, rows 2 to 6 are selected.
bool RPRowpaneCtrl::IsCellSelected(const RPGob* column, std::int32_t row) const {
  for (const SelectionRange& s : selection) {
    if (row < std::min(s.rowA, s.rowB) || row > std::max(s.rowA, s.rowB)) continue;
    if (std::find(s.objects.begin(), s.objects.end(), column) != s.objects.end()) return true;
  }
  return false;
}

void RPRowpaneCtrl::PrepareSelectedItemPaint(RPPaintContext* c, RPGob* object, std::int32_t row) {
  RPInstance* r = Instance();
  if (!hasSelection || !c || !c->dc || !r || !report) return;
  // Paper and the print preview show no cell selection.
  if (r->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW)) return;
  if (!IsCellSelected(object, row)) return;
  report->SetObjectTextColor(0xFFFFFF, c);
  // The device draws the background colour behind text only in opaque mode; without this the white
  // text would lack its black ground.
  kvp::gdi::set_bk_mode(c->dc, kvp::OPAQUE);
  c->backMode = 0;
  c->backColor = 0;
  kvp::gdi::set_bk_color(c->dc, 0);
}

// Drops ranges without objects, merges those covering the same rows in either direction, removes
// duplicate objects and sorts the rest by x. For example "2/4/a;4/2/b" becomes one range holding a
// and b, with the row order of the first.
void RPRowpaneCtrl::NormalizeSelection() {
  RPInstance* r = Instance();
  std::vector<SelectionRange> kept;
  for (SelectionRange& s : selection)
    if (!s.objects.empty()) kept.push_back(std::move(s));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // j stays put after a merge, because the erase moves the next range into its place.
    for (std::size_t j = i + 1; j < kept.size();) {
      const bool same = std::min(kept[i].rowA, kept[i].rowB) == std::min(kept[j].rowA, kept[j].rowB) &&
                        std::max(kept[i].rowA, kept[i].rowB) == std::max(kept[j].rowA, kept[j].rowB);
      if (!same) {
        ++j;
        continue;
      }
      kept[i].objects.insert(kept[i].objects.end(), kept[j].objects.begin(), kept[j].objects.end());
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
  for (SelectionRange& s : kept) {
    s.rightPane = 0;
    std::vector<RPGob*> unique;
    for (RPGob* o : s.objects)
      if (std::find(unique.begin(), unique.end(), o) == unique.end()) unique.push_back(o);
    if (r && unique.size() > 1) {
      // An object's x is evaluated for the instance's current evaluation row, so the range's rowA
      // is set for the sort and the previous row restored afterwards.
      const std::int32_t held = r->evaluationRow;
      r->evaluationRow = s.rowA;
      std::stable_sort(unique.begin(), unique.end(),
                       [r](RPGob* a, RPGob* b) { return rpSelectNormalizeComp(r, a, b) < 0; });
      r->evaluationRow = held;
    }
    s.objects = std::move(unique);
  }
  selection = std::move(kept);
  hasSelection = !selection.empty();
}

// Parses the whole text into a separate list and replaces the selection only at the end, so an
// answer of 0 leaves the old selection untouched. Null or empty text clears the selection and
// counts as success.
std::int32_t RPRowpaneCtrl::SetSelection(const char16_t* text) {
  RPInstance* r = Instance();
  if (!text || !*text) {
    ClearSelection();
    return 1;
  }
  if (!r || !report) return 0;
  // The object lookup by name below needs the name table, so it is built on first use.
  if (!report->nameTable) report->RebuildNameHashes();
  const std::int32_t rows = rpPrimaryRowCount(r);
  std::vector<SelectionRange> made;
  const char16_t* p = text;
  // Reads a number with blanks allowed around it and fails without a digit. Stopping at 12 digits
  // keeps the 64-bit value from overflowing; a further digit then fails the test for the slash.
  auto number = [&](std::int64_t* out) {
    while (*p == u' ') ++p;
    int n = 0;
    std::int64_t v = 0;
    while (digit(*p) && n < 12) v = v * 10 + (*p++ - u'0'), ++n;
    while (*p == u' ') ++p;
    *out = v;
    return n > 0;
  };
  while (*p) {
    std::int64_t first = 0, second = 0;
    if (!number(&first)) return 0;
    if (*p != u'/' || first < 1 || first > rows) return 0;
    ++p;
    // p[1] is read only once *p is known to be a slash, so it is at worst the terminator. Both
    // numbers are checked against the row count before they are narrowed to 32 bits.
    if (!number(&second) || *p != u'/' || second < 1 || second > rows || !letter(p[1])) return 0;
    ++p;
    SelectionRange range;
    // Rows count from 1 in the text and from 0 in the range: "2/4" gives rowA 1 and rowB 3. Their
    // order is kept as written.
    range.rowA = static_cast<std::int32_t>(first - 1);
    range.rowB = static_cast<std::int32_t>(second - 1);
    for (;;) {
      // At most 41 characters are taken. The rest of a longer name stays at p, where it is neither
      // a separator nor the end, so the text is refused.
      std::u16string name;
      while (name_char(*p) && name.size() < 41) name += *p++;
      std::u16string lower;
      for (char16_t c : name) lower += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
      RPGob* object = report->FindObjectByName(lower.c_str());
      if (!object) return 0;
      range.objects.push_back(object);
      // One slash at the very end of the text is accepted, as in "1/1/a/", but "1/1/a/;" is
      // refused because a letter must follow.
      if (*p == u'/') {
        ++p;
        if (!*p) break;
        if (!letter(*p)) return 0;
        continue;
      }
      break;
    }
    made.push_back(std::move(range));
    if (*p == u';') {
      ++p;
      if (!*p) break;
      if (!digit(*p) && *p != u' ') return 0;
      continue;
    }
    if (*p) return 0;
  }
  if (made.empty()) {
    ClearSelection();
    return 1;
  }
  selection = std::move(made);
  NormalizeSelection();
  if (window) usr::invalidate_rect(window, nullptr, false);
  return 1;
}

// Writes rows from 1 in their stored order, and an empty selection gives an empty string. The text
// lives in the instance's storage.
char16_t* RPRowpaneCtrl::GetSelection() {
  RPInstance* r = Instance();
  std::u16string out;
  for (const SelectionRange& s : selection) {
    if (!out.empty()) out += u";";
    out += to16(std::to_string(s.rowA + 1) + "/" + std::to_string(s.rowB + 1));
    for (RPGob* o : s.objects) {
      const RPObjectDef* d = o->definition;
      out += u"/";
      if (d->name && d->name[0]) out += d->name;
      else if (d->kind == RP_GOB_COLUMN) out += to16("#" + std::to_string(rpGobColumnNumber(d)));
      else out += u"no name";
    }
  }
  return pool_text(r, out);
}

// Joins rows with CR LF and cells with tabs, with no separator after the last. Two rows of objects
// a and b give "a1, tab, b1, CR LF, a2, tab, b2". Rows run upwards even if the drag went up, and a
// row in two ranges appears twice.
char16_t* RPRowpaneCtrl::GetSelectedData() {
  RPInstance* r = Instance();
  if (!r) return nullptr;
  std::u16string out;
  bool firstLine = true;
  const std::int32_t held = r->evaluationRow;
  for (const SelectionRange& s : selection) {
    for (std::int32_t row = std::min(s.rowA, s.rowB); row <= std::max(s.rowA, s.rowB); ++row) {
      if (!firstLine) out += u"\r\n";
      firstLine = false;
      bool firstCell = true;
      for (RPGob* o : s.objects) {
        if (!firstCell) out += u"\t";
        firstCell = false;
        char16_t* cell = nullptr;
        if (o->definition->kind == RP_GOB_COLUMN) {
          cell = rpGetItemText(r, row, o);
        } else if (RPAttrValue* e = rpGobComputeExpression(o->definition)) {
          // A computed field's expression takes its row from the instance, unlike a column, which
          // is passed the row. The row held above is put back after the loops.
          r->evaluationRow = row;
          cell = rpExprValueText(r, e);
        }
        // The cell text is released once appended. A cell without text adds nothing, but its tab
        // remains, so later cells keep their position.
        if (cell) {
          out += cell;
          kvstg_fee(r->storage, cell);
        }
      }
    }
  }
  r->evaluationRow = held;
  return pool_text(r, out);
}

// ---------------------------------------------------------------- the mouse

namespace {

// A client point in report coordinates of its pane.
void report_point(RPInstance* r, std::int32_t x, std::int32_t y, std::int32_t* rx, std::int32_t* ry) {
  // Right of the split the pane has its own horizontal offset. With x 50, scrollX 200 and originX
  // 10, rx is 240. Such coordinates stay valid for the anchor when the view scrolls during a drag.
  const std::int32_t split = rpSplitPosition(r);
  const bool right = split && x >= split;
  *rx = x + (right ? r->view.splitOffset : r->view.scrollX) - r->view.originX;
  *ry = y + r->view.scrollY;
}

// When the hit test finds no row, the point's y alone is compared with the row rectangles from the
// first row of the page on. The search ends at the first row without a rectangle; -1 means no row.
std::int32_t row_at(RPInstance* r, std::int32_t x, std::int32_t y) {
  std::int32_t row = -1, tab = -1;
  if (rpRowColFromPoint(r, x, y, &row, &tab)) return row;
  const std::int32_t count = rpPrimaryRowCount(r);
  for (std::int32_t i = r->dataTable ? std::max(r->dataTable->firstPageRow, 0) : 0; i < count; ++i) {
    kvp::gdi::Rect rect{};
    if (!rpGetRowRect(r, &rect, i)) break;
    if (y >= rect.top && y < rect.bottom) return i;
  }
  return -1;
}

}  // namespace

// Shift alone extends the last range, ctrl adds a range to the existing ones, and a plain press
// starts afresh. Shift with ctrl acts as ctrl.
void RPRowpaneCtrl::SelectionStart(std::int32_t x, std::int32_t y, bool shift, bool ctrl) {
  RPInstance* r = Instance();
  if (!r || !r->dataTable) return;
  if (shift && !ctrl && !selection.empty()) {
    SelectionExtend(x, y);
    return;
  }
  if (!ctrl) ClearSelection();
  SelectionRange range;
  report_point(r, x, y, &range.anchorX, &range.anchorY);
  range.currentX = range.anchorX;
  range.currentY = range.anchorY;
  const std::int32_t row = row_at(r, x, y);
  // A press outside the rows starts at the current row, or at row 0 if there is none.
  range.rowA = range.rowB = row >= 0 ? row : std::max(r->dataTable->currentRow, 0);
  const std::int32_t split = rpSplitPosition(r);
  range.rightPane = split && x >= split ? 1 : 0;
  for (SelectionRange& s : selection) s.rightPane = range.rightPane;
  // The range must be in the list before SelectionExtend runs, since that works on the last range;
  // the call then picks the objects under the press itself.
  selection.push_back(std::move(range));
  hasSelection = true;
  SelectionExtend(x, y);
}

// Collects the objects anew on each move, so a shrinking drag drops those it no longer touches.
// rowA stays at the press, and rowB keeps its last value while the mouse is off the rows.
void RPRowpaneCtrl::SelectionExtend(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  if (!r || selection.empty()) return;
  SelectionRange& s = selection.back();
  s.objects.clear();
  report_point(r, x, y, &s.currentX, &s.currentY);
  const std::int32_t row = row_at(r, x, y);
  if (row >= 0) s.rowB = row;
  // The cells between the press and the mouse, in client coordinates.
  const std::int32_t ox = (s.rightPane ? r->view.splitOffset : r->view.scrollX) - r->view.originX;
  // The added 1 makes a click without movement an area of one pixel. Without it, a press at x 10
  // on a cell starting at 10 would fail the overlap test below.
  const kvp::gdi::Rect area{std::min(s.anchorX, s.currentX) - ox, std::min(s.anchorY, s.currentY) - r->view.scrollY,
                            std::max(s.anchorX, s.currentX) - ox + 1,
                            std::max(s.anchorY, s.currentY) - r->view.scrollY + 1};
  if (rpGridService(report) && rpObjectList(r)) {
    report->SpreadSheetColumnsInRect(area, &s.objects, s.rowA, s.rowB);
  } else if (report->detail) {
    for (RPGob* o = report->detail->first; o; o = o->next) {
      RPObjectDef* d = o->definition;
      if (d->kind != RP_GOB_COLUMN && d->kind != RP_GOB_COMPUTE) continue;
      // An object whose visible attribute evaluates to 0 cannot be selected.
      if (d->visible && rpAttrPixels(r, d->visible) == 0) continue;
      for (std::int32_t row = std::min(s.rowA, s.rowB); row <= std::max(s.rowA, s.rowB); ++row) {
        kvp::gdi::Rect cell{};
        if (!rpGetItemRect(r, &cell, row, d, s.rightPane)) {
          // A computed field without an item rectangle gets one from its geometry within the row:
          // row top 100, y 4 and height 16 give 104 to 120.
          if (d->kind != RP_GOB_COMPUTE) continue;
          const RPGobGeometry g = rpGobGeometry(d);
          kvp::gdi::Rect rowRect{};
          if (!rpGetRowRect(r, &rowRect, row)) continue;
          const std::int32_t left = rpToClientX(r, rpAttrPixels(r, g.x), s.rightPane);
          cell = {left, rowRect.top + rpAttrPixels(r, g.y), left + rpAttrPixels(r, g.width),
                  rowRect.top + rpAttrPixels(r, g.y) + rpAttrPixels(r, g.height)};
        }
        // Edges that merely touch do not overlap. One row that hits is enough, and the break keeps
        // the object from being added again for the next.
        if (cell.left < area.right && area.left < cell.right && cell.top < area.bottom && area.top < cell.bottom) {
          s.objects.push_back(o);
          break;
        }
      }
    }
  }
  if (window) {
    usr::invalidate_rect(window, nullptr, false);
    usr::update_window(window);
  }
}

// SelectionStart sets hasSelection even if no object was hit, so a drag that leaves all ranges
// empty is cleared here.
void RPRowpaneCtrl::SelectionEnd() {
  bool any = false;
  for (const SelectionRange& s : selection) any = any || !s.objects.empty();
  if (any) NormalizeSelection();
  else ClearSelection();
}
