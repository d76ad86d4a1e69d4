// The control window's handlers as the dispatcher calls them, their shared
// helpers, and the sizing handlers: WM_SIZE, WM_MOVE, WM_SETREDRAW,
// WM_ENABLE, the child colour messages and the palette messages, with the
// background eraser.
#include "engine/control/rpctrlhandlers.h"

#include <algorithm>

#include "base/image/osimage.h"
#include "base/seams/seams.h"
#include "engine/control/rpctrldraw.h"
#include "engine/control/rppaint.h"
#include "engine/control/rprender.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using gdi::Rect;
using kvp::HWND;

namespace {

// A flag bit above the 24 bits of RGB. A colour carrying it is not filled as a plain background,
// and the search for an editor's background passes over it.
constexpr std::uint32_t kTransparent = 0x20000000u;
constexpr std::int16_t kNotifyResize = 2320;
constexpr std::int16_t kNotifyMoved = 2321;
constexpr std::int16_t kTreeStyleA = 8, kTreeStyleB = 9;

// The handlers behind the dispatcher's seam.
class ControlHandlers final : public RPCtrlHandlers {
 public:
  // The three arguments arrive untyped, and each case casts them to what its handler takes, so
  // their meaning depends on the handler: Timer reads its id from b, Command takes the window from
  // a, and the button cases use a and b as x and y. HideEditor and FocusMarks have no answer of
  // their own and give 0. Destroy gives kNotHandled.
  std::intptr_t Call(RPRowpaneCtrl& c, RPCtrlHandler handler, std::intptr_t a, std::intptr_t b,
                     std::intptr_t d) override {
    const auto x = static_cast<std::int32_t>(a), y = static_cast<std::int32_t>(b);
    switch (handler) {
      case RPCtrlHandler::Move: return c.OnMove();
      case RPCtrlHandler::Size: return c.OnSize(a, static_cast<std::int32_t>(b));
      case RPCtrlHandler::SetFocus: return c.OnSetFocus(reinterpret_cast<HWND>(a));
      case RPCtrlHandler::KillFocus: return c.OnKillFocus(reinterpret_cast<HWND>(a));
      case RPCtrlHandler::Enable: return c.OnEnable(static_cast<std::int32_t>(a));
      case RPCtrlHandler::SetRedraw: return c.OnSetRedraw(static_cast<std::int32_t>(a));
      case RPCtrlHandler::KeyDown: {
        const std::intptr_t answer = c.OnKeyDown(a, static_cast<std::uint32_t>(b));
        return answer;
      }
      case RPCtrlHandler::Char: return c.OnChar(a, static_cast<char16_t>(b));
      case RPCtrlHandler::SysChar: return c.OnMnemonic(static_cast<char16_t>(a));
      case RPCtrlHandler::Command:
        return c.OnCommand(reinterpret_cast<HWND>(a), static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(d));
      case RPCtrlHandler::Timer: return c.OnTimer(static_cast<std::uintptr_t>(b));
      case RPCtrlHandler::CtlColor:
        return c.OnCtlColor(reinterpret_cast<HWND>(a), reinterpret_cast<kvp::HDC>(b), static_cast<std::int32_t>(d));
      case RPCtrlHandler::MouseMove: return c.OnMouseMove(a, static_cast<std::uintptr_t>(b));
      case RPCtrlHandler::LButtonDown: return c.OnLButtonDown(x, y);
      case RPCtrlHandler::LButtonUp: return c.OnLButtonUp(x, y);
      case RPCtrlHandler::LButtonDblClk: return c.OnLButtonDblClk(x, y);
      case RPCtrlHandler::NotifyMouseButton:
        return c.NotifyMouseEvent(static_cast<std::int16_t>(a), static_cast<std::int32_t>(b),
                                  static_cast<std::int32_t>(d));
      case RPCtrlHandler::PaletteMessage: return c.OnPaletteMessage(static_cast<std::uint32_t>(a));
      case RPCtrlHandler::HideEditor:
        if (c.report) c.report->HideEditor();
        return 0;
      case RPCtrlHandler::FocusMarks: c.InvalidateFocusMarks(); return 0;
      case RPCtrlHandler::Destroy: break;
    }
    return kNotHandled;
  }
};

// It holds no state, so one object serves every control; the control concerned is passed to each
// call.
ControlHandlers g_handlers;

// The shared brush of the split bar, made on first use.
kvp::HBRUSH g_splitBrush = nullptr;

std::uint32_t resolve(RPInstance* r, std::int32_t color) {
  (void)r;
  return rpResolveColor(static_cast<std::uint32_t>(color));
}

}  // namespace

// ---------------------------------------------------------------- helpers

namespace rpctl {

// Gives null when there is no instance, no report, or a paint service of another type, so callers
// need a path without it.
RPPaintService* Paint(RPInstance* r) {
  return r && r->report ? dynamic_cast<RPPaintService*>(rpPaintService(r->report)) : nullptr;
}

// With a paint service the request goes through it; otherwise the window is invalidated directly,
// but only if it still exists.
void Invalidate(RPInstance* r, const Rect* rect, bool erase) {
  if (!r) return;
  auto* w = static_cast<HWND>(r->window);
  if (RPPaintService* s = Paint(r)) {
    s->InvalidateWindow(w, rect, erase);
  } else if (w && usr::is_window(w)) {
    usr::invalidate_rect(w, rect, erase);
  }
}

void Update(RPInstance* r) {
  if (!r) return;
  auto* w = static_cast<HWND>(r->window);
  // The service alone is not enough here: it is its renderer that updates the window, and without
  // one the system call is used.
  if (RPPaintService* s = Paint(r); s && s->renderer) {
    s->renderer->Update(w);
  } else if (w && usr::is_window(w)) {
    usr::update_window(w);
  }
}

// Finds the column under the current position, with its definition, edit style, row and editor
// entry. Without a table, a tab order or a current column in range, the answer is a default
// Current. The table test also covers a null instance, which is why r is used freely after it.
Current CurrentCell(RPInstance* r) {
  Current c;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return c;
  c.object = t->tabOrder[t->currentColumn];
  // A fresh Current is returned because c.object is already set, and callers should not see an
  // object that is not a column.
  if (!c.object || !c.object->definition || c.object->definition->kind != RP_GOB_COLUMN) return Current{};
  c.def = static_cast<RPColumnDef*>(c.object->definition);
  c.style = (r->stateFlags & RP_STATE_QUERYMODE) ? rpGetColumnEditFlags(r, c.object) : c.def->editStyle;
  // The row counts the column's place within a detail of several rows: current row 12 with
  // rowInDetail 1 gives 13, and a negative rowInDetail counts as 0. Without a current row it is
  // -1.
  c.row = t->currentRow < 0 ? -1 : t->currentRow + std::max<std::int32_t>(c.def->rowInDetail, 0);
  // The entry points into the service's own container, so it must not be kept across changes to
  // that container. It stays at its default when the slot is out of range.
  if (auto* e = dynamic_cast<RPEditStyleService*>(rpEditorService(r->report))) {
    if (c.def->editorSlot >= 0 && c.def->editorSlot < static_cast<std::int32_t>(e->entries.size()))
      c.entry = &e->entries[static_cast<std::size_t>(c.def->editorSlot)];
  }
  return c;
}

// Stores a script object as a notification argument, to be set before Notify is called. The slot
// must be a valid index of notifyArgs; an object that is not a column is passed with column 0.
void SetScriptObject(RPInstance* r, RPObjectDef* object, std::int32_t slot) {
  if (!r) return;
  std::int16_t column = 0;
  if (object && object->kind == RP_GOB_COLUMN) column = static_cast<RPColumnDef*>(object)->column;
  r->notifyArgs[slot] = reinterpret_cast<std::intptr_t>(rpMakeScriptObject(r, object, column));
}

// Arguments travel in r->notifyArgs and must be filled in beforehand. Without an instance or
// report the answer is 0.
std::int32_t Notify(RPInstance* r, std::int16_t code) { return r && r->report ? r->report->NotifyOwner(code) : 0; }

// Mirrors x for right-to-left reports in the two styles tested here, and returns it unchanged for
// others. With a window 202 pixels wide and borders of 1, the width is 200 and an x of 30 becomes
// 170.
std::int32_t OwnerX(RPInstance* r, std::int32_t x) {
  if (!r || !(r->processing == kTreeStyleA || r->processing == kTreeStyleB) || !(r->style & RP_CSTYLE_RTL)) return x;
  Rect box{};
  usr::get_window_rect(static_cast<HWND>(r->window), &box);
  const std::int32_t width = std::abs(box.right - box.left - 2 * gdi::get_system_metrics(kvp::SM_CXBORDER));
  return width - x;
}

}  // namespace rpctl

RPCtrlHandlers* rpControlHandlers() { return &g_handlers; }

namespace {

// A Modify of an object's tooltip reaches the tooltip its report shows.
class ControlTooltips final : public RPTooltipListener {
 public:
  // The stored pointer is first taken as the interface it is kept under and only then narrowed by
  // dynamic_cast, so another kind of control is ignored. A change for an instance that is not live
  // goes nowhere.
  void TooltipChanged(RPInstance* r, RPObjectDef* definition) override {
    auto* control = r && r->control && rpLiveContains(r) ? static_cast<IRPRowpaneCtrl*>(r->control) : nullptr;
    if (auto* shown = dynamic_cast<RPRowpaneCtrl*>(control)) shown->TooltipChanged(definition);
  }
};

ControlTooltips g_tooltips;

}  // namespace

// Both registered objects are static in this file, so the pointers handed over stay valid while
// the program runs and nobody has to free them.
void rpInstallControlHandlers() {
  rpSetCtrlHandlers(&g_handlers);
  rpSetTooltipListener(&g_tooltips);
}

// ---------------------------------------------------------------- the background

std::int32_t RPRowpaneCtrl::EraseBackground(RPInstance* r, kvp::HDC dc, const Rect* rect, std::int32_t useRect) {
  // The answer is 1 on every path, even when nothing is painted. Backgrounds with a fill,
  // transparency or the transparent flag go through the paint service; the rest, and print
  // preview, get a solid brush.
  if (!r || !dc || !rect) return 1;
  const bool preview = (r->stateFlags & RP_STATE_PRINT_PREVIEW) != 0;
  const auto color = static_cast<std::uint32_t>(r->back.color);
  const bool transparent = (color & kTransparent) != 0;
  RPPaintService* s = rpctl::Paint(r);
  // A picture, a gradient and the like need the fill brush, which makes
  // the picture from the file name when it first fills.
  const bool fillBrush = s && s->NeedsFill(r->back);
  const bool alpha = r->back.transparency > 0;
  if (!preview && (fillBrush || transparent || alpha) && s) {
    // The saved state undoes the clipping and the white brush selected below, so the caller gets
    // its context back as it was.
    const int saved = gdi::save_dc(dc);
    gdi::intersect_clip_rect(dc, rect->left, rect->top, rect->right, rect->bottom);
    // White goes down first, so pixels the parent does not paint still have a defined colour. The
    // parent receives this context and this window as the message's two parameters.
    if (!printingClient && (alpha || transparent)) {
      // The parent paints beneath a translucent background.
      gdi::select_object(dc, gdi::get_stock_object(kvp::WHITE_BRUSH));
      gdi::pat_blt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, kvp::PATCOPY);
      if (HWND parent = usr::get_parent(window))
        usr::send_message(parent, 2060, reinterpret_cast<kvp::WPARAM>(dc), reinterpret_cast<kvp::LPARAM>(window));
    }
    Rect area = *rect;
    // The clip limits what is painted, while area sets what the background is fitted to. With
    // useRect 0 that is the whole client area, so a gradient in a narrow strip lines up with the
    // part already on screen.
    if (!useRect) usr::get_client_rect(window, &area);
    // When the child with id 2 is showing, the height of a horizontal scroll bar is left out of
    // the area the background is fitted to.
    if (HWND bar = usr::get_dlg_item(window, 2); bar && usr::is_window_visible(bar))
      area.bottom -= gdi::get_system_metrics(kvp::SM_CYHSCROLL);
    RPPaintContext context;
    context.dc = dc;
    // The context is a local variable, so the previous one must be put back before returning, or
    // the service would keep a pointer to a dead object.
    RPPaintContext* previous = s->SetPaintContext(&context);
    // The scale is measured over 100 units to keep its fraction: if 100 units make 37 pixels, the
    // factor is 0.37.
    const double across = rpUnitsToPixelsX(r, 100) / 100.0, down = rpUnitsToPixelsY(r, 100) / 100.0;
    s->SetBackground(&r->back, &context, &area, across, down, 0);
    s->SetPaintContext(previous);
    gdi::restore_dc(dc, saved);
    return 1;
  }
  // Reached in preview or without a paint service; the pixels already there are left alone.
  if (transparent) return 1;
  const std::uint32_t fill =
      preview ? gdi::get_sys_color(kvp::COLOR_BTNFACE) : resolve(r, static_cast<std::int32_t>(color));
  // The mask drops everything above the 24 bits of RGB.
  kvp::HBRUSH brush = gdi::create_solid_brush(fill & 0xFFFFFF);
  kvp::HGDIOBJ old = gdi::select_object(dc, brush);
  gdi::pat_blt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, kvp::PATCOPY);
  // The old brush goes back first, because GDI does not properly delete an object that is still
  // selected into a context.
  gdi::select_object(dc, old);
  gdi::delete_object(brush);
  return 1;
}

// ---------------------------------------------------------------- sizing

std::intptr_t RPRowpaneCtrl::OnSize(std::intptr_t packed, std::int32_t kind) {
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  // While resizing, a printing report is treated as a preview: the strips below are filled with
  // the plain button colour and the layout is not run again. The flags are swapped back further
  // down, so no return may be added in between.
  const bool wasPrinting = (r->stateFlags & RP_STATE_PRINTING) != 0;
  if (wasPrinting) {
    r->stateFlags &= ~RP_STATE_PRINTING;
    r->stateFlags |= RP_STATE_PRINT_PREVIEW;
  }
  // The size is packed with the width in the low word and the height in the high word: 0x01E00280
  // gives 640 by 480.
  const std::int32_t width = static_cast<std::uint16_t>(packed & 0xFFFF);
  const std::int32_t height = static_cast<std::uint16_t>((packed >> 16) & 0xFFFF);
  // These are read before the service is told the new size, because the growth tests below compare
  // against the earlier one.
  const std::int32_t oldWidth = r->paintClientWidth, oldHeight = r->paintClientHeight;
  if (IRPPaintService* s = rpPaintService(report))
    s->SetClientSize(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height));
  // Only the strips the window grew by are erased at once.
  if ((width > oldWidth || height > oldHeight) && window) {
    if (kvp::HDC dc = gdi::get_dc(window)) {
      if (width > oldWidth) {
        // The strip starts one pixel inside the old edge, so that edge is repainted too: growing
        // from 300 to 340 at height 200 erases {299,0,340,200}. The maximum keeps the start at 0
        // when the old width was 0.
        const Rect strip{std::max(oldWidth - 1, 0), 0, width, height};
        EraseBackground(r, dc, &strip, 0);
      }
      if (height > oldHeight) {
        const Rect strip{0, std::max(oldHeight - 1, 0), width, height};
        EraseBackground(r, dc, &strip, 0);
      }
      gdi::release_dc(window, dc);
    }
  }
  const bool preview = (r->stateFlags & RP_STATE_PRINT_PREVIEW) != 0;
  // The layout is run again only when the height changed and groups or an autosized detail are
  // present, and the scroll position then returns to the top. A change of width alone keeps it.
  if (height != oldHeight && !preview &&
      (r->groups || (r->detail && r->detail->heightAutosize))) {
    report->RunLayout(0, 1);
    r->view.scrollY = 0;
  }
  // The visible rows are brought up to date before the scroll bars, the same order OnSetRedraw
  // keeps.
  rpUpdateVisibleRows(r);
  report->UpdateScrollBars();
  if (wasPrinting) {
    r->stateFlags |= RP_STATE_PRINTING;
    r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  }
  // The owner is told last, when the printing flags, layout and scroll bars are settled, and only
  // if the event is wanted.
  if (rpEventWanted(r, 1, 3)) {
    r->notifyArgs[0] = kind;
    r->notifyArgs[1] = width;
    r->notifyArgs[2] = height;
    rpctl::Notify(r, kNotifyResize);
  }
  return 0;
}

std::intptr_t RPRowpaneCtrl::OnMove() {
  RPInstance* r = Instance();
  if (!r || !report) return 0;
  // The editor is hidden and the drop-down list repositioned before the owner hears of the move.
  // Unlike the resize notification, this one goes out without asking whether it is wanted.
  report->HideEditor();
  if (IRPPaintService* s = rpPaintService(report)) s->RepositionDropDownList(0);
  rpctl::Notify(r, kNotifyMoved);
  return 0;
}

std::intptr_t RPRowpaneCtrl::OnSetRedraw(std::int32_t on) {
  RPInstance* r = Instance();
  // The default handling comes first, even without a report, so that drawing is on again before
  // the children below are invalidated. Its answer is returned in each case.
  const kvp::LRESULT answer = usr::def_window_proc(window, kvp::WM_SETREDRAW, static_cast<kvp::WPARAM>(on), 0);
  if (!r || !report) return answer;
  if (on) {
    // The flag is cleared before any layout runs. Children 1 to 5 are invalidated because turning
    // redraw on does not repaint them by itself; an id with no window is skipped.
    r->stateFlags &= ~RP_STATE_DRAWING_OFF;
    for (std::int32_t id = 1; id <= 5; ++id)
      if (HWND child = usr::get_dlg_item(window, id)) usr::invalidate_rect(child, nullptr, true);
    // Nonzero flags mean that layout work is waiting, and it is done now together with the rows
    // and scroll bars that depend on it.
    if (r->layoutFlags) {
      report->RunLayout(0, 1);
      rpUpdateVisibleRows(r);
      report->UpdateScrollBars();
    }
  } else {
    r->stateFlags |= RP_STATE_DRAWING_OFF;
  }
  return answer;
}

std::intptr_t RPRowpaneCtrl::OnEnable(std::int32_t enable) {
  // Disabling a parent does not change its children's own enabled state, so each direct child is
  // set here to match. Windows nested deeper are not visited.
  for (HWND child = usr::get_window(window, kvp::GW_CHILD); child; child = usr::get_window(child, kvp::GW_HWNDNEXT))
    usr::enable_window(child, enable != 0);
  return 0;
}

std::intptr_t RPRowpaneCtrl::OnCtlColor(HWND child, kvp::HDC dc, std::int32_t kind) {
  RPInstance* r = Instance();
  if (!r || !dc) return 0;
  // Text, background and brush all take the scroll bar colour, so child 4 shows as one plain area.
  // The brush is shared by all controls and must not be deleted by the receiver.
  if (kind == 6 && child && child == usr::get_dlg_item(window, 4)) {
    const std::uint32_t bar = gdi::get_sys_color(kvp::COLOR_SCROLLBAR);
    gdi::set_text_color(dc, bar);
    gdi::set_bk_color(dc, bar);
    if (!g_splitBrush) g_splitBrush = gdi::create_solid_brush(bar);
    return reinterpret_cast<std::intptr_t>(g_splitBrush);
  }
  rpctl::Current c = rpctl::CurrentCell(r);
  // Kind 2 is answered before the test for the edit window and reuses the brush last made for the
  // current entry, or gives 0 when there is none.
  if (kind == 2) return c.entry ? reinterpret_cast<std::intptr_t>(c.entry->brush) : 0;
  // Only the current editor is coloured.
  if (!c.entry || !c.def || !child || child != c.entry->edit) return 0;
  RPDataTable* t = r->dataTable;
  // The row is set before any attribute is evaluated, so that colour expressions are worked out
  // for the row being edited.
  r->evaluationRow = c.row;
  (void)t;
  const std::int32_t text = c.def->color ? rpEvalLongAttr(r, c.def->color) : 0;
  // -1 means no colour found yet. The column is asked first unless its mode is 1, then its band,
  // then the report's own background. A flagged or negative colour is passed over: if the column's
  // is flagged and the band gives 0x00C0C0C0, the band's is used.
  std::int32_t back = -1;
  const bool transparentMode = c.def->background.mode && rpEvalLongAttr(r, c.def->background.mode) == 1;
  if (!transparentMode && c.def->background.values[1]) {
    const std::int32_t v = rpEvalLongAttr(r, c.def->background.values[1]);
    if (!(static_cast<std::uint32_t>(v) & kTransparent)) back = v;
  }
  if (back < 0 && c.def->band && c.def->band->backgroundValues[1]) {
    const std::int32_t v = rpEvalLongAttr(r, c.def->band->backgroundValues[1]);
    if (!(static_cast<std::uint32_t>(v) & kTransparent)) back = v;
  }
  if (back < 0) back = r->back.color;
  const std::uint32_t rgb = resolve(r, back) & 0xFFFFFF;
  gdi::set_text_color(dc, resolve(r, text) & 0xFFFFFF);
  gdi::set_bk_color(dc, rgb);
  // The entry owns its brush, which has to outlive this call because Windows paints with it
  // afterwards. It is remade only when the colour changes, and the old one is deleted first so
  // that brushes do not pile up.
  if (!c.entry->brush || c.entry->color != rgb) {
    if (c.entry->brush) gdi::delete_object(c.entry->brush);
    c.entry->brush = gdi::create_solid_brush(rgb);
    c.entry->color = rgb;
  }
  return reinterpret_cast<std::intptr_t>(c.entry->brush);
}

std::intptr_t RPRowpaneCtrl::OnPaletteMessage(std::uint32_t message) {
  RPInstance* r = Instance();
  if (!r || !window) return 0;
  // Every picture with a palette is realized in the window's context (in
  // the background when another window changed the palette) and the
  // palette before it put back. A true-colour device maps no entry, so
  // nothing changes there and the answer is 0.
  struct Walk {
    kvp::HDC dc;
    bool background;
    bool changed;
  } walk{gdi::get_dc(window), message == kvp::WM_PALETTECHANGED, false};
  if (!walk.dc) return 0;
  rpForEachObject(
      r, &walk,
      [](RPInstance*, RPObjectDef* d, void* user) -> std::int32_t {
        // The lambda captures nothing, so the context and the result travel through the user
        // pointer. Only bitmaps and buttons carry an image here, and those without a palette are
        // skipped.
        auto* w = static_cast<Walk*>(user);
        const OS_IMAGE* image = nullptr;
        if (d->kind == RP_GOB_BITMAP) image = static_cast<const OS_IMAGE*>(static_cast<RPBitmapDef*>(d)->image);
        else if (d->kind == RP_GOB_BUTTON) image = static_cast<const OS_IMAGE*>(static_cast<RPButtonDef*>(d)->picture);
        if (!image || !image->palette) return 0;
        kvp::HPALETTE previous = gdi::select_palette(w->dc, image->palette, w->background);
        // A count above 0 means that entries were mapped differently, so what is already drawn may
        // show wrong colours; one such picture is enough to repaint the whole window once the walk
        // is over.
        if (gdi::realize_palette(w->dc) > 0) w->changed = true;
        gdi::select_palette(w->dc, previous, w->background);
        gdi::realize_palette(w->dc);
        return 0;
      },
      0);
  gdi::release_dc(window, walk.dc);
  if (walk.changed) rpctl::Invalidate(r, nullptr, true);
  return walk.changed ? 1 : 0;
}
