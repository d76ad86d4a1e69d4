// The definition page, "Graph": the graph type, title, sorts, legend,
// overlap, spacing and the three-dimensional view of the working copy, with
// a live preview; it tells the host's sheet which axis pages apply.
#include <cstdint>

#include "base/controls/imagelist/imagelist.h"
#include "engine/export.h"
#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrchoices.h"
#include "engine/graph/bgrnames.h"
#include "engine/graph/bgrobject.h"
#include "engine/graph/bgrpages.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/scroll.h"
#include "platform/res/resources.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;

namespace {

// Each spin is a scroll bar paired with an edit control that shows the same value. The three bars
// of the view (perspective, elevation, rotation) have no edit, so their position is the only
// display of the value.
enum : std::int32_t {
  kTypeList = 1557,
  kPerspective = 1616,
  kElevation = 1614,
  kRotation = 1615,
  kPreview = 1547,
  kTitle = 1529,
  kSeriesSort = 1554,
  kCategorySort = 1555,
  kLegendLabel = 1560,
  kLegend = 1517,
  kOverlap = 1527,
  kOverlapSpin = 1558,
  kSpacing = 1528,
  kSpacingSpin = 1559,
  kDepth = 1619,
  kDepthSpin = 1622,
};
constexpr std::int32_t kHelpId = 171;
// Sent to the parent sheet with the index of a page in wParam; see BGRDefPageEnable for how the
// index is made.
constexpr std::uint32_t kEnablePage = 1224, kDisablePage = 1225;

// The list view's messages the page sends.
constexpr std::uint32_t LVM_SETBKCOLOR = 0x1001, LVM_SETIMAGELIST = 0x1003, LVM_SETTEXTBKCOLOR = 0x1026,
                        LVM_INSERTITEMW = 0x104D;

kvp::HWND item(kvp::HWND page, std::int32_t id) { return usr::get_dlg_item(page, id); }

// Setting a position sends no scroll message back to the page, so this can be called from the
// scroll handling without a loop.
void set_bar(kvp::HWND page, std::int32_t id, std::int32_t position, bool redraw) {
  usr::set_scroll_pos(item(page, id), kvp::SB_CTL, position, redraw);
}

// The last argument asks for signed text, so a negative value survives the cast and is shown with
// its minus sign.
void show_number(kvp::HWND page, std::int32_t id, std::int32_t value) {
  usr::set_dlg_item_int(page, id, static_cast<std::uint32_t>(value), true);
}

// The limit is the largest 32-bit signed value, so what is read always fits the signed result.
bool read_unsigned(kvp::HWND page, std::int32_t id, std::int32_t* out) {
  return bgrReadUnsigned(page, id, 0x7FFFFFFF, out);
}

// Passes on the setter's result; the callers take a negative one as a refusal.
std::int32_t set_legend_by_name(BGRGraph* graph, const char16_t* name) {
  return BGR_SetLegend(graph, bgrLegendCode(name));
}

// A graph without categories is shown with the name of sort 0.
void select_current(kvp::HWND page, BGRGraph* g) {
  bgrSelectName(page, kSeriesSort, bgrSortName(g->seriesSort));
  bgrSelectName(page, kCategorySort, bgrSortName(g->categories ? g->categories->sort : 0));
  bgrSelectName(page, kLegend, bgrLegendName(g->legend->position));
}

void enable(kvp::HWND page, std::int32_t id, bool on) { bgrEnableItem(page, id, on); }

}  // namespace

// Which controls and axis pages apply to the working copy's type.
void BGRDefPageEnable(kvp::HWND page, BGRGraph* g) {
  // This function runs both when the page opens and after each change of type, so the combos,
  // spacing and overlap are read again from the copy, not just enabled or disabled.
  select_current(page, g);
  const bool pie = g->baseKind == BGR_KIND_PIE;
  // A pie keeps its legend even with one series; any other type needs at least two. A bar graph
  // with one series therefore has the legend combo and its label disabled.
  const bool legend = pie || g->SeriesCount() >= 2;
  enable(page, kLegend, legend);
  enable(page, kLegendLabel, legend);
  show_number(page, kSpacing, g->Gap());
  show_number(page, kOverlap, g->Overlap());
  const std::int32_t t = g->type;
  // Types 11 to 13 fall between the two ranges and have no spacing. Overlap is narrower still, and
  // validate repeats its test of types 1 and 6, so the two must change together.
  enable(page, kSpacing, (t >= 1 && t <= 10) || (t >= 14 && t <= 16));
  enable(page, kOverlap, t == 1 || t == 6);
  const bool threeD = BGR_Get3D(g) != 0;
  for (std::int32_t id : {kRotation, kElevation, kPerspective, kDepthSpin, kDepth}) enable(page, id, threeD);
  // The axis pages of the host's sheet follow the definition pages it has.
  const std::int32_t base = g->allowTypeChange ? 4 : 3;
  kvp::HWND sheet = usr::get_parent(page);
  const auto tell = [&](std::int32_t axisPage, bool on) {
    // The axis pages come after the definition pages, and there is one more of those when the type
    // may be changed. Axis page 1 is then index 4 + 1 = 5; otherwise it is 3 + 1 = 4.
    usr::send_message(sheet, on ? kEnablePage : kDisablePage, static_cast<kvp::WPARAM>(base + axisPage), 0);
  };
  // All three axis pages apply only to a three-dimensional graph that is not a pie. A flat graph
  // loses page 1 and keeps 2 and 3; a pie loses all three, whether flat or not.
  if (threeD && !pie) {
    for (std::int32_t a = 1; a <= 3; ++a) tell(a, true);
  } else {
    tell(1, false);
    tell(2, !pie);
    tell(3, !pie);
  }
}

namespace {

void fill_type_list(kvp::HWND page, BGRPageState* s) {
  kvp::HWND list = item(page, kTypeList);
  HKVIMAGELIST images = KVImageList_Create(32, 32, ILC_COLOR24 | ILC_MASK, 17, 0);
  s->images = images;
  for (std::int32_t p = 0; p < 17; ++p) {
    // The page's own copies: it destroys them when it goes.
    s->icons[p] = static_cast<kvp::HICON>(
        kvp::gdi::load_image(static_cast<kvp::HMODULE>(bgrModule()),
                             reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(1880 + p)),
                             kvp::IMAGE_ICON, 32, 32, 0));
    // Index -1 appends, so the images go in by rising p, the order in which the items below refer
    // to them. The image list keeps its own copy of the picture, which is why the icon handles
    // still have to be destroyed separately.
    if (images && s->icons[p]) KVImageList_ReplaceIcon(images, -1, s->icons[p]);
  }
  usr::send_message(list, LVM_SETIMAGELIST, 0, reinterpret_cast<kvp::LPARAM>(images));
  usr::send_message(list, LVM_SETBKCOLOR, 0, 0xC0C0C0);
  usr::send_message(list, LVM_SETTEXTBKCOLOR, 0, 0xC0C0C0);
  // The list reports null when it uses the system font, and then nothing is changed. Otherwise its
  // own font is kept in the state and the list takes on the page's font.
  if (auto font = reinterpret_cast<kvp::HFONT>(usr::send_message(list, kvp::WM_GETFONT, 0, 0))) {
    s->listFont = font;
    s->pageFont = reinterpret_cast<kvp::HFONT>(usr::send_message(page, kvp::WM_GETFONT, 0, 0));
    usr::send_message(list, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(s->pageFont), 0);
  }
  const std::int32_t current = BGRGraphTypeToListItem(s->copy->type);
  char16_t text[64];
  for (std::int32_t p = 0; p < 17; ++p) {
    // A string that fails to load becomes an empty label instead of a skipped item, so item p
    // stays at position p and the mapping between items and types holds.
    if (kvp::res::load_string(bgrModule(), static_cast<std::uint32_t>(2450 + p), text, 64) <= 0) text[0] = 0;
    kvp::LvItem it{};
    it.mask = kvp::LVIF_TEXT | kvp::LVIF_IMAGE | kvp::LVIF_STATE;
    it.iItem = p;
    it.pszText = text;
    it.iImage = p;
    it.state = p == current ? kvp::LVIS_SELECTED : 0;
    it.stateMask = kvp::LVIS_SELECTED;
    // The list view copies the text on insertion, so one buffer can serve all the items.
    usr::send_message(list, LVM_INSERTITEMW, 0, reinterpret_cast<kvp::LPARAM>(&it));
  }
}

// The page state has to come first, since it supplies the working copy that everything else is
// filled from. On false the caller ends the dialog.
bool init(kvp::HWND page, const PROPSHEETPAGEW* description) {
  BGRPageState* s = BGRNewPageState(page, description);
  if (!s) return false;
  BGRGraph* g = s->copy;
  s->subclassedId = kPreview;
  kvp::HWND preview = item(page, kPreview);
  // The preview control is drawn by the graph's own window procedure from here on. The old
  // procedure is kept because destroy must put it back.
  s->subclassedProc = reinterpret_cast<kvp::WNDPROC>(
      usr::set_window_long_ptr(preview, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(GraphWindowProc)));
  usr::Rect r{};
  usr::get_client_rect(preview, &r);
  // The copy takes the size of the preview's client area, not the size of the host's graph.
  g->SetSize(r.right - r.left, r.bottom - r.top);
  BGR_SetBorder(g, 1);
  BGRFillSortCombo(page, kSeriesSort);
  BGRFillSortCombo(page, kCategorySort);
  BGRFillLegendCombo(page, kLegend);
  select_current(page, g);
  show_number(page, kSpacing, g->Gap());
  usr::set_scroll_range(item(page, kSpacingSpin), kvp::SB_CTL, 0, 999, false);
  set_bar(page, kSpacingSpin, g->Gap(), false);
  show_number(page, kOverlap, g->Overlap());
  usr::set_scroll_range(item(page, kOverlapSpin), kvp::SB_CTL, 0, 100, false);
  set_bar(page, kOverlapSpin, g->Overlap(), false);
  const char16_t* title = nullptr;
  if (g->title) g->title->GetText(&title);
  usr::set_dlg_item_text(page, kTitle, title ? title : u"");
  BGRDefPageEnable(page, g);
  usr::set_scroll_range(item(page, kRotation), kvp::SB_CTL, -90, 90, false);
  set_bar(page, kRotation, g->rotation, true);
  usr::set_scroll_range(item(page, kElevation), kvp::SB_CTL, -90, 90, false);
  set_bar(page, kElevation, g->elevation, true);
  usr::set_scroll_range(item(page, kPerspective), kvp::SB_CTL, 1, 100, false);
  // The bar runs against the value: a perspective of 30 stands at position 70. scroll makes the
  // same conversion.
  set_bar(page, kPerspective, 100 - g->perspective, true);
  show_number(page, kDepth, g->Depth());
  // Three digits are enough for the spin's upper end of 500.
  usr::send_message(item(page, kDepth), kvp::EM_LIMITTEXT, 3, 0);
  usr::set_scroll_range(item(page, kDepthSpin), kvp::SB_CTL, 10, 500, false);
  set_bar(page, kDepthSpin, g->Depth(), true);
  fill_type_list(page, s);
  usr::set_focus(item(page, kTypeList));
  return true;
}

// The first invalid control, or 0; every valid entry is in the working copy.
std::int32_t validate(BGRGraph* g, kvp::HWND page) {
  // Entries are written as they are checked, and the first refusal ends the work. If the spacing
  // cannot be read, the sorts and the legend have already been set in the copy.
  const std::int32_t seriesSort = bgrSortCode(bgrSelectedText(page, kSeriesSort));
  if (BGR_SetSeriesSort(g, seriesSort) < 0) return kSeriesSort;
  const std::int32_t categorySort = bgrSortCode(bgrSelectedText(page, kCategorySort));
  if (BGR_SetCategorySort(g, categorySort) < 0) return kCategorySort;
  if (set_legend_by_name(g, bgrSelectedText(page, kLegend)) < 0) return kLegend;
  std::int32_t n = 0;
  if (!read_unsigned(page, kSpacing, &n)) return kSpacing;
  BGR_SetGap(g, n);
  // Overlap is checked only for the types whose overlap edit is enabled, so text left in a
  // disabled control cannot hold up the page.
  if (g->type == 1 || g->type == 6) {
    if (!read_unsigned(page, kOverlap, &n) || BGR_SetOverlap(g, n) < 0) return kOverlap;
  }
  if (BGR_SetTitle(g, bgrControlText(page, kTitle)) < 0) return kTitle;
  return 0;
}

// Moves the result from the working copy to the host's graph. The axes are taken as well as the
// definition and the view, and the loop includes both end values.
void copy_back(BGRPageState* s) {
  BGRGraph* host = s->host->graph;
  host->TakeDefinition(*s->copy);
  host->Take3D(*s->copy);
  for (std::int32_t axis = BGR_AXIS_SERIES; axis <= BGR_AXIS_VALUE; ++axis) host->TakeAxis(*s->copy, axis);
}

void refresh(kvp::HWND page) { BGRRefreshPreview(page); }

// The spins of overlap, spacing and depth: 5 up or down.
void step(kvp::HWND page, BGRGraph* g, std::int32_t bar, std::uint32_t code) {
  // Thumb moves and the end-of-scroll code are ignored; only the two arrows count.
  if (code != kvp::SB_LINEUP && code != kvp::SB_LINEDOWN) return;
  // Up raises the value although it lowers the position on an ordinary scroll bar: an overlap of
  // 40 becomes 45 on SB_LINEUP.
  const std::int32_t delta = code == kvp::SB_LINEUP ? 5 : -5;
  std::int32_t edit = 0, value = 0;
  if (bar == kOverlapSpin) {
    // A refused overlap leaves the edit, the bar and the preview as they were.
    if (BGR_SetOverlap(g, g->Overlap() + delta) < 0) return;
    edit = kOverlap, value = g->Overlap();
  } else if (bar == kSpacingSpin) {
    BGR_SetGap(g, g->Gap() + delta);
    edit = kSpacing, value = g->Gap();
  } else {
    BGR_SetDepth(g, g->Depth() + delta);
    edit = kDepth, value = g->Depth();
  }
  // The value shown was read back from the graph after the setter ran, so the edit and the bar
  // agree with what the graph holds. The bar does not move by itself and has to be set.
  show_number(page, edit, value);
  set_bar(page, bar, value, false);
  refresh(page);
}

// The view's scroll bars: the change of a code, or false for the codes
// that are ignored.
bool view_delta(std::uint32_t code, std::int32_t line, std::int32_t pageStep, std::int32_t* delta) {
  switch (code) {
    case kvp::SB_LINEUP: *delta = -line; return true;
    case kvp::SB_LINEDOWN: *delta = line; return true;
    case kvp::SB_PAGEUP: *delta = -pageStep; return true;
    case kvp::SB_PAGEDOWN: *delta = pageStep; return true;
    // SB_THUMBTRACK ends up here, so dragging changes nothing until the thumb is released and
    // SB_THUMBPOSITION arrives. The callers handle that code before asking for a delta.
    default: return false;
  }
}

void scroll(kvp::HWND page, BGRGraph* g, std::int32_t bar, std::uint32_t code, std::int32_t thumb) {
  std::int32_t delta = 0;
  if (bar == kOverlapSpin || bar == kSpacingSpin || bar == kDepthSpin) {
    step(page, g, bar, code);
    return;
  }
  if (bar == kPerspective) {
    // The bar shows 100 - perspective: up raises the perspective.
    std::int32_t value = 0;
    if (code == kvp::SB_THUMBPOSITION) value = 100 - thumb;
    else if (view_delta(code, 1, 10, &delta)) value = g->perspective - delta;
    else return;
    // With a perspective of 30 the bar is at 70. A line up gives a delta of -1, so the value
    // becomes 30 + 1 = 31 and the bar goes to 69. Releasing the thumb at 60 gives 40.
    BGR_SetPerspective(g, value);
    set_bar(page, bar, 100 - g->perspective, true);
  } else if (bar == kElevation || bar == kRotation) {
    std::int32_t value = 0;
    // Here bar and value run the same way, so the delta is added: an elevation of 10 goes to 20 on
    // a page down and to 5 on a line up.
    const std::int32_t now = bar == kElevation ? g->elevation : g->rotation;
    if (code == kvp::SB_THUMBPOSITION) value = thumb;
    else if (view_delta(code, 5, 10, &delta)) value = now + delta;
    else return;
    if (bar == kElevation) BGR_SetElevation(g, value);
    else BGR_SetRotation(g, value);
    // The position comes from the graph and not from the computed value, so the bar shows what the
    // setter kept.
    set_bar(page, bar, bar == kElevation ? g->elevation : g->rotation, true);
  } else {
    return;
  }
  refresh(page);
}

void command(kvp::HWND page, BGRPageState* s, std::int32_t id, std::uint16_t code, kvp::LPARAM lParam) {
  BGRGraph* g = s->copy;
  // Handled before the notification code is looked at, because this id stands for an error to show
  // and not for a control of the page.
  if (id == static_cast<std::int32_t>(BGR_CMD_ENTRY_ERROR)) {
    bgrShowPostedError(page, s, lParam);
    return;
  }
  if (code == kvp::CBN_SELCHANGE) {
    if (id == kLegend) {
      if (set_legend_by_name(g, bgrSelectedText(page, kLegend)) >= 0) refresh(page);
    } else if (id == kSeriesSort || id == kCategorySort) {
      const std::int32_t sort = bgrSortCode(bgrSelectedText(page, id));
      const std::int32_t r = id == kSeriesSort ? BGR_SetSeriesSort(g, sort) : BGR_SetCategorySort(g, sort);
      if (r >= 0) refresh(page);
    }
    return;
  }
  // Edits are taken when they lose the focus, and only if the user has changed them; tabbing
  // through the page does not redraw the preview.
  if (code != kvp::EN_KILLFOCUS || !bgrEditModified(page, id)) return;
  std::int32_t n = 0;
  switch (id) {
    case kTitle:
      BGR_SetTitle(g, bgrControlText(page, kTitle));
      refresh(page);
      bgrClearModified(page, kTitle);
      break;
    case kOverlap:
      // The modified mark is cleared before the value is checked, whether or not it is then
      // accepted. Depth below does it the other way round.
      bgrClearModified(page, kOverlap);
      if (read_unsigned(page, kOverlap, &n) && BGR_SetOverlap(g, n) >= 0) {
        set_bar(page, kOverlapSpin, n, true);
        refresh(page);
      } else {
        BGRPostEntryError(page, s, kOverlap);
      }
      break;
    case kSpacing: {
      const bool read = read_unsigned(page, kSpacing, &n);
      bgrClearModified(page, kSpacing);
      // Only a result of exactly 0 counts as success here and for depth, whereas overlap accepts
      // any result that is not negative.
      if (read && BGR_SetGap(g, n) == 0) {
        set_bar(page, kSpacingSpin, n, true);
        refresh(page);
      } else {
        BGRPostEntryError(page, s, kSpacing);
      }
      break;
    }
    case kDepth:
      // The mark is cleared only once the depth is taken, so this branch leaves a refused entry
      // marked as modified.
      if (read_unsigned(page, kDepth, &n) && BGR_SetDepth(g, n) == 0) {
        bgrClearModified(page, kDepth);
        set_bar(page, kDepthSpin, n, true);
        refresh(page);
      } else {
        BGRPostEntryError(page, s, kDepth);
      }
      break;
    default: break;
  }
}

void activate(kvp::HWND page, BGRPageState* s) { BGRDefPageEnable(page, s->copy); }
std::int32_t check(kvp::HWND page, BGRPageState* s) { return validate(s->copy, page); }
// The steps BGRPageNotify is given for this page. They hold no state of their own and work on the
// page state passed to them.
constexpr BGRPageSteps kSteps{activate, check, copy_back, kHelpId};

std::intptr_t notify(kvp::HWND page, BGRPageState* s, const kvp::NmHdr* h) {
  if (h->idFrom == static_cast<std::uintptr_t>(kTypeList) && h->code == kvp::LVN_ITEMCHANGED) {
    const auto* change = reinterpret_cast<const kvp::NmListView*>(h);
    // Moving the selection raises one notification for the item that loses it and another for the
    // item that gains it; only the second passes this test.
    if ((change->uChanged & kvp::LVIF_STATE) && (change->uNewState & kvp::LVIS_SELECTED)) {
      const std::int32_t type = BGRListItemToGraphType(change->iItem);
      // The value 88 is not accepted as a type, and choosing the current type again does nothing.
      if (type != 88 && type != s->copy->type) {
        BGR_SetGraphType(s->copy, type);
        // The new type decides which controls and axis pages apply, so they are updated along with
        // the preview.
        BGRDefPageEnable(page, s->copy);
        refresh(page);
      }
    }
    return 0;
  }
  return BGRPageNotify(page, s, h->code, kSteps);
}

void destroy(kvp::HWND page, BGRPageState* s) {
  if (s->subclassedProc)
    usr::set_window_long_ptr(item(page, kPreview), kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(s->subclassedProc));
  // The image list is detached before it is destroyed, so the list view is not left with a dead
  // handle that it would use or free itself.
  if (kvp::HWND list = item(page, kTypeList)) usr::send_message(list, LVM_SETIMAGELIST, 0, 0);
  if (s->images) KVImageList_Destroy(static_cast<HKVIMAGELIST>(s->images));
  for (kvp::HICON& icon : s->icons) {
    if (icon) kvp::gdi::destroy_icon(icon);
    icon = nullptr;
  }
  // Must come last: the old window procedure, the image list and the icons are all reached through
  // this state.
  BGRFreePageState(page);
}

}  // namespace

KVPANE_EXTERN_C std::intptr_t KVBGraphDefDlgProc(kvp::HWND page, std::uint32_t message, kvp::WPARAM wParam,
                                                 kvp::LPARAM lParam) {
  if (message == kvp::WM_INITDIALOG) {
    if (!init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam))) usr::end_dialog(page, -1);
    // Returning 0 tells the dialog manager to leave the focus on the type list, where init put it.
    return 0;  // the focus was set
  }
  BGRPageState* s = BGRGetPageState(page);
  // Some messages, such as WM_SETFONT, reach a dialog before WM_INITDIALOG, when there is no state
  // yet.
  if (!s || !s->copy) return 0;
  switch (message) {
    case kvp::WM_NOTIFY: return lParam ? notify(page, s, reinterpret_cast<const kvp::NmHdr*>(lParam)) : 0;
    case kvp::WM_COMMAND:
      command(page, s, kvp::loword(wParam), static_cast<std::uint16_t>(wParam >> 16), lParam);
      return 1;
    case kvp::WM_VSCROLL:
    case kvp::WM_HSCROLL:
      // The bar is identified by its window handle in lParam. The thumb position is the high word
      // and must be read as signed, since rotation and elevation go down to -90: 0xFFD3 is -45,
      // not 65491.
      scroll(page, s->copy, usr::get_dlg_ctrl_id(reinterpret_cast<kvp::HWND>(lParam)),
             kvp::loword(wParam), static_cast<std::int16_t>(wParam >> 16));
      return 1;
    case kvp::WM_DESTROY: destroy(page, s); return 0;
    default: return 0;
  }
}
