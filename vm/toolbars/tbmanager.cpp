// The toolbar manager of a frame: records, drawing objects, metrics, modes,
// fonts, the layout of the docked bars and the toolbar sets.
#include "vm/toolbars/tbmanager.h"
#include "vm/toolbars/tbfloat.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbfrommenu.h"
#include "vm/toolbars/tbpaint.h"
#include "vm/toolbars/tbwnd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/containers/shlist.h"
#include "base/contracts/frameroom.h"
#include "base/memory/kvstg.h"
#include "base/render/colormap.h"
#include "base/render/menu/menurenderer.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvvm::toolbars::each_group;
using kvvm::toolbars::seams_of;

namespace {

// These are bits of the manager's flags field, while the kSize constants below are bits of the
// flags argument of FN_ToolBarSizeRect. The two sets overlap in value (0x10 is kFlagPending here
// and kSizeRedrawOthers there), so they must not be mixed.
constexpr std::uint16_t kFlagText = 4, kFlagTips = 8, kFlagPending = 0x10, kFlagFixed = 0x40, kFlagSizeEvents = 2;
// kSizePendingOnly turns the call into a no-op unless a layout was requested before.
// kSizeGivenRect takes effect only together with a non-null rectangle.
constexpr std::uint32_t kSizeInvalidate = 2, kSizePendingOnly = 8, kSizeRedrawOthers = 0x10, kSizeGivenRect = 0x20;
constexpr std::uint32_t kMdiIconArrange = 0x0228;
constexpr std::uint16_t kResPicture = 2410, kResPattern = 102, kResContextMenu = 301;
// Attributes: the menu's toolbar look, the window's toolbarvisible, the
// application's toolbartips.
enum : std::uint32_t {
  kToolbarStyle = 42, kToolbarBackColor = 43, kToolbarHighlightColor = 44, kToolbarTextColor = 45,
  kToolbarGradient = 47, kWindowToolbarVisible = 33, kAppToolbarTips = 2
};

// ---- The seams' defaults: the neighbours themselves ----

void d_group_dock(fn_toolthis* tb, fn_toolgroup* g, bool enter) {
  // The bar function has one slot for the toolbar that enters and one for the toolbar that leaves;
  // exactly one of them is filled per call.
  FN_ToolGroupDock(tb, enter ? g : nullptr, enter ? nullptr : g, 0);
}
void d_bar_layout(fn_toolthis* tb, kvp::HWND bar) { FN_ToolBarLayoutBar(tb, bar, 0); }
// FN_ToolBarShowText calls this in pairs, with sign -1 before a change of the metrics and sign 1
// after it.
void d_frame_layout(fn_toolthis* tb, std::int32_t sign) {
  FN_ToolBarLayout(static_cast<ob_this*>(tb->task), nullptr, tb->frameWnd, sign, 0);
}
void d_group_toggle(fn_toolthis* tb, fn_toolgroup* g, std::uint32_t options) { FN_ToolGroupToggle(tb, g, options); }
void d_bar_sort(fn_toolthis*, kvp::HWND bar) { kvvm::toolbars::sort_bar(bar); }
void d_bar_tips(fn_toolthis* tb, kvp::HWND bar, bool add) {
  if (add) {
    FN_ToolBarAddTips(tb, bar);
  } else {
    FN_ToolBarRemoveTips(tb, bar);
  }
}
// A floating window for a toolbar that the caller takes out of its dock and
// records; it starts at the toolbar's floating size.
kvp::HWND float_bar_create(fn_toolthis* tb, fn_toolgroup* g) {
  kvp::HWND w = FN_FloatBarCreate(tb, g);
  // A toolbar that already counts as floating gets the bare window back; showing and sizing it is
  // left to the caller. The steps below serve a toolbar whose recorded alignment is still a docked
  // one.
  if (!w || g->pos->alignment == FN_TB_FLOAT) return w;
  usr::show_window(w, kvp::SW_SHOW);
  if (!g->items || !shlist_get_first(g->items)) return w;  // an empty toolbar keeps the creation size
  // The four numbers are left, top, width and height, not the right and bottom edges of a
  // rectangle. A zero width or height stands for a size that was not measured yet.
  std::int32_t* f = g->pos->floatRect;
  if (!f[2] || !f[3]) {
    // The group is measured while it refers to the new window, and its former window is put back
    // at once, because recording the new one is the caller's task.
    kvp::HWND was = g->window;
    g->window = w;
    const std::uint32_t size = FN_FloatBarCalcSize(tb, g, 0);
    g->window = was;
    // The size comes packed, with the width in the low word and the height in the high word:
    // 0x003C00C8 gives 200 by 60.
    f[2] = static_cast<std::int32_t>(size & 0xFFFF);
    f[3] = static_cast<std::int32_t>(size >> 16);
  }
  usr::move_window(w, f[0], f[1], f[2], f[3], true);
  return w;
}
void d_item_load_stock(fn_toolthis* tb, fn_toolitem* item, std::uint16_t id) { FN_ToolItemLoadStock(tb, item, id); }
// The group may be null; the state is then applied without a window.
void d_item_apply_state(fn_toolthis* tb, fn_toolgroup* g, fn_toolitem* item, std::uint16_t state) {
  FN_ToolItemApplyState(tb, item, state, g ? g->window : nullptr);
}
void d_item_free(fn_toolthis* tb, fn_toolitem* item) { kvvm::toolbars::free_item_record(tb, item); }
std::uint16_t d_item_map(fn_toolthis*, std::uint16_t id) { return FN_ToolItemMap(id); }

const kvvm::toolbars::ToolbarSeams kDefaults = {KV_TB_SEAMS(KV_SEAM_DEFAULT)};
// The pointer starts at the defaults and install_toolbar_seams replaces null by them, so seams_of
// can dereference it without a test.
std::atomic<const kvvm::toolbars::ToolbarSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::toolbars::ToolbarSeams", KV_TB_SEAMS, *g_seams.load(), kDefaults);

// ---- Window classes ----

}  // namespace

// Serves the bar windows. The user data of the window holds the manager, and the extra bytes at
// index 0 hold the list of the toolbars it shows. Both are filled at WM_CREATE and the list is
// released at WM_NCDESTROY; what bar_messages does not report as handled goes to the default
// procedure.
kvp::LRESULT FN_ToolBarBarProc(kvp::HWND w, std::uint32_t message, kvp::WPARAM wp, kvp::LPARAM lp) {
  // The list is made only while slot 0 is empty, so a repeated WM_CREATE can't replace a list in
  // use. A missing creation parameter leaves both slots as they are, and the window is still
  // created.
  if (message == kvp::WM_CREATE && !usr::get_window_long_ptr(w, 0)) {
    // The manager comes as the creation parameter; the list of the toolbars
    // the bar shows is not in its pool: the window may outlive it.
    const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lp);
    if (auto* owner = cs ? static_cast<fn_toolthis*>(cs->createParams) : nullptr) {
      usr::set_window_long_ptr(w, kvp::GWL_USERDATA, reinterpret_cast<std::intptr_t>(owner));
      usr::set_window_long_ptr(w, 0,
                               reinterpret_cast<std::intptr_t>(shlist_new(static_cast<kvstg_context*>(owner->stg), nullptr)));
    }
    return 0;
  }
  if (message == kvp::WM_NCDESTROY) {
    // The slot is cleared together with the list, since this same message still goes on to
    // bar_messages below and must not lead it to a deleted list.
    if (auto* list = reinterpret_cast<shlist*>(usr::get_window_long_ptr(w, 0))) {
      shlist_delete(list);
      usr::set_window_long_ptr(w, 0, 0);
    }
  }
  // A pending layout runs once, at the next paint of a bar.
  bool handled = false;
  const kvp::LRESULT result = kvvm::toolbars::bar_messages(w, message, wp, lp, &handled);
  return handled ? result : usr::def_window_proc(w, message, wp, lp);
}

namespace {

// Both ways to create a manager call this first. Window classes belong to the whole process, so
// the registration runs once, however many managers there are and whichever thread comes first.
void register_classes() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (bool floating : {false, true}) {
      usr::WindowClass wc{};
      wc.style = kvp::CS_VREDRAW | kvp::CS_HREDRAW | kvp::CS_DBLCLKS;
      wc.proc = floating ? FN_ToolBarFloatWnd : FN_ToolBarFixedWnd;
      // Eight bytes hold one 64-bit pointer at index 0, the toolbar list that FN_ToolBarBarProc
      // stores there.
      wc.windowExtra = 8;
      wc.instance = kvvm::fn::module_handle();
      wc.cursor = gdi::load_cursor(nullptr, gdi::make_int_resource(kvp::IDC_ARROW));
      // A system colour index plus one is the platform's way to name a class background without
      // creating a brush. The docked class has no background brush, so the default erase handling
      // paints nothing there.
      wc.background = floating ? reinterpret_cast<kvp::HBRUSH>(static_cast<std::intptr_t>(kvp::COLOR_BTNFACE + 1)) : nullptr;
      wc.className = floating ? u"FNFLOATBAR120" : u"FNFIXEDBAR120";
      usr::register_class(wc);
    }
  });
}

// ---- Drawing objects ----

kvp::HBITMAP face_bitmap(kvp::HDC screen, std::int32_t w, std::int32_t h, bool pushed) {
  // The size is raised to at least 1 by 1, so a metric of zero still gives a bitmap of the frame's
  // colour format. The caller owns the result.
  kvp::HBITMAP b = gdi::create_compatible_bitmap(screen, std::max(w, 1), std::max(h, 1));
  kvp::HDC dc = gdi::create_compatible_dc(screen);
  void* old = gdi::select_object(dc, b);
  kvp::gdi::Rect r{0, 0, w, h};
  kvp::HBRUSH face = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
  gdi::fill_rect(dc, &r, face);
  gdi::delete_object(face);
  if (pushed) gdi::draw_edge(dc, &r, kvp::gdi::BDR_SUNKENOUTER, kvp::gdi::BF_RECT);
  // The bitmap must leave the memory context before it is used elsewhere, because GDI lets a
  // bitmap be selected into one context at a time.
  gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  return b;
}

// Takes the addresses of the fields, not the handles, so that each field is null afterwards. A
// second call on the same fields therefore does nothing, and the rebuild functions can start with
// it.
void delete_objects(std::initializer_list<void**> objects) {
  for (void** o : objects) {
    if (*o) gdi::delete_object(*o);
    *o = nullptr;
  }
}

// The 8 x 8 halftone of marked items.
kvp::HBRUSH dither_brush() {
  // GDI reads the scan lines of such a bitmap in whole 16-bit words, so each row of eight pixels
  // takes one word here.
  const std::uint16_t rows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
  kvp::HBITMAP b = gdi::create_bitmap(8, 8, 1, 1, rows);
  kvp::HBRUSH brush = gdi::create_pattern_brush(b);
  // The pattern brush keeps its own copy of the pattern, so the bitmap can go at once.
  gdi::delete_object(b);
  return brush;
}

// Fills the brushes, pens, fonts and the tooltip window without releasing what the fields held; a
// second call has to follow free_gdi, as in FN_ToolBarSysColors. It also sets borderMetric, which
// tb_metrics and tb_make_faces read, so it comes before them.
void create_gdi(fn_toolthis* tb) {
  tb->ditherBrush = dither_brush();
  tb->faceBrush = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE));
  tb->highlightBrush = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT));
  tb->shadowBrush = gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNSHADOW));
  // The border and frame widths come before the fonts and pens that are computed from them. With a
  // border of 1 the small font gets height 13 - 2 = 11, and with a frame of 4 the frame pen gets
  // width 4 - 1 = 3.
  tb->borderMetric = gdi::get_system_metrics(kvp::SM_CXBORDER);
  tb->frameMetric = gdi::get_system_metrics(kvp::SM_CXFRAME);
  tb->fontHeight = 13;
  tb->smallFont = gdi::create_font(13 - 2 * tb->borderMetric, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Small Fonts");
  tb->boldFont = gdi::create_font(13, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
  tb->framePen = gdi::create_pen(kvp::PS_INSIDEFRAME, tb->frameMetric - tb->borderMetric,
                                 gdi::get_sys_color(kvp::COLOR_WINDOWFRAME));
  tb->borderPen = gdi::create_pen(kvp::PS_SOLID, tb->borderMetric, gdi::get_sys_color(kvp::COLOR_WINDOWFRAME));
  // The pattern is optional: if the resource does not load, patternBrush stays null.
  if (kvp::HBITMAP pattern = gdi::load_bitmap(tb->moduleInst, gdi::make_int_resource(kResPattern))) {
    tb->patternBrush = gdi::create_pattern_brush(pattern);
    gdi::delete_object(pattern);
  }
  std::uint32_t ex = kvp::WS_EX_TOOLWINDOW | kvp::WS_EX_TOPMOST;
  // The tooltip window follows a right-aligned frame. A manager made for a menu painter has no
  // frame and keeps the plain style.
  if (tb->frameWnd && (usr::get_window_long(tb->frameWnd, kvp::GWL_EXSTYLE) & kvp::WS_EX_RIGHT)) ex |= kvp::WS_EX_RIGHT;
  tb->tipWnd = usr::create_window(ex, u"KVTooltips16_100", u"", kvp::WS_POPUP | 0x01, kvp::CW_USEDEFAULT,
                                  kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, kvp::CW_USEDEFAULT, nullptr, nullptr,
                                  nullptr, nullptr);
}

// Releases what create_gdi made, the tooltip window included, and nulls the fields. The button
// faces and the text font are not part of it.
void free_gdi(fn_toolthis* tb) {
  delete_objects({&tb->framePen, &tb->borderPen, &tb->patternBrush, &tb->smallFont, &tb->boldFont, &tb->faceBrush,
                  &tb->highlightBrush, &tb->shadowBrush, &tb->ditherBrush});
  if (tb->tipWnd) usr::destroy_window(tb->tipWnd);
  tb->tipWnd = nullptr;
}

// Both halves are read as unsigned, 0 to 65535, so a packed extent never yields a negative number.
std::int32_t lo(std::uint32_t v) { return static_cast<std::int32_t>(v & 0xFFFF); }
std::int32_t hi(std::uint32_t v) { return static_cast<std::int32_t>(v >> 16); }

// The rows of a docked bar: the distinct rows of the toolbars it shows.
std::int32_t rows_of(fn_toolthis* tb, kvp::HWND bar) {
  // Distinct values are counted, not the highest row number: toolbars on rows 0, 0 and 3 make two
  // rows. Inactive toolbars don't count, so a bar that shows only those comes out with no rows and
  // thus no thickness.
  std::set<std::int32_t> rows;
  each_group(tb, [&](fn_toolgroup* g) {
    if (g->window == bar && g->active) rows.insert(g->pos->row);
  });
  return static_cast<std::int32_t>(rows.size());
}

// The docked bar of each side (the last one found), null for none.
void side_bars(fn_toolthis* tb, kvp::HWND sides[4]) {
  for (int i = 0; i < 4; ++i) sides[i] = nullptr;
  each_group(tb, [&](fn_toolgroup* g) {
    // The alignment itself is the index, so the docked sides must be the values 0 to 3 below
    // FN_TB_FLOAT. Neither active nor visible is tested: a bar window counts as long as a toolbar
    // refers to it.
    if (g->window && g->pos->alignment < FN_TB_FLOAT) sides[g->pos->alignment] = g->window;
  });
}

void notify(fn_toolthis* tb, std::uint16_t code, std::uint16_t value, kvp::HWND from) {
  // The message has the form of a control notification, with the code in the high word and the
  // value in the low one: code 3 with value 1 is sent as 0x00030001. It is sent, not posted, so
  // the receiver runs before the caller goes on.
  if (!tb->notifyWnd) return;
  usr::send_message(tb->notifyWnd, kvp::WM_COMMAND, (static_cast<kvp::WPARAM>(code) << 16) | value,
                    reinterpret_cast<kvp::LPARAM>(from));
}

void fire_size(fn_toolthis* tb) {
  if (tb->flags & kFlagSizeEvents) FN_TriggerWndEvent(tb->frameWnd, 0, 0, FN_EVT_size);
}

// The frame's menu object, null when it has none.
OB_OBJECT* frame_menu(fn_toolthis* tb) {
  auto* s = static_cast<ob_this*>(tb->task);
  CTLDATA* r = tb->frameWnd ? FN_GetCtlData(tb->frameWnd) : nullptr;
  // Without a task context or a control record of the frame the result is null as well, so callers
  // must have a fallback.
  return s && r && r->object ? FN_WndCheckMenuName(s, r->object) : nullptr;
}

}  // namespace

namespace kvvm::toolbars {

const ToolbarSeams& default_toolbar_seams() { return kDefaults; }
// Returns the table that was active, so that the caller can put it back later; null restores the
// defaults. Only the pointer is kept, so the table has to stay alive as long as it is installed.
const ToolbarSeams* install_toolbar_seams(const ToolbarSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}
// The acquire load pairs with the exchange above: whoever sees the new pointer also sees the
// contents written before it was installed.
const ToolbarSeams& seams_of() { return *g_seams.load(std::memory_order_acquire); }

// The block comes zeroed from the manager's pool, or null if there is no memory. What is not given
// back through tb_free lives until FN_ToolBarUninit frees the pool.
void* tb_alloc(fn_toolthis* tb, std::size_t bytes) {
  void* p = kvstg_alc(static_cast<kvstg_context*>(tb->stg), static_cast<std::uint32_t>(bytes),
                      static_cast<kvstg_pool*>(tb->pool));
  if (p) std::memset(p, 0, bytes);
  return p;
}
void tb_free(fn_toolthis* tb, void* block) {
  if (block) kvstg_fee(static_cast<kvstg_context*>(tb->stg), block);
}
// A null text is copied as an empty string, so null as a result means that the allocation failed.
// The terminator is the zero left by tb_alloc: three characters take four units, of which three
// are copied.
char16_t* tb_copy(fn_toolthis* tb, const char16_t* text) {
  const std::u16string_view v = text ? std::u16string_view(text) : std::u16string_view();
  auto* out = static_cast<char16_t*>(tb_alloc(tb, (v.size() + 1) * sizeof(char16_t)));
  if (out && !v.empty()) std::memcpy(out, v.data(), v.size() * sizeof(char16_t));
  return out;
}

// Any missing link, be it the task, the frame, its record or its object, counts as not visible.
bool tb_toolbar_visible(fn_toolthis* tb) {
  auto* s = static_cast<ob_this*>(tb->task);
  CTLDATA* r = tb->frameWnd ? FN_GetCtlData(tb->frameWnd) : nullptr;
  return s && r && r->object && ob_get_int_field(s, r->object, kWindowToolbarVisible) != 0;
}

fn_toolgroup* tb_group(fn_toolthis* tb, std::uint16_t id) {
  fn_toolgroup* found = nullptr;
  // The walk goes on after a hit, so the test of found is what makes the first toolbar with this
  // id win.
  each_group(tb, [&](fn_toolgroup* g) {
    if (!found && g->id == id) found = g;
  });
  return found;
}

// Computes the sizes from the text flag, the text and picture extents, the border width and the
// presence of a renderer. It has to run again when one of these changes, and tb_make_faces after
// it if the button size changed.
void tb_metrics(fn_toolthis* tb) {
  tb->edge = 1;
  // The plain look has fixed sizes: a button of 23 by 22 with an inset and an edge of 1 on either
  // side makes a bar 27 wide and 26 high.
  if (!(tb->flags & kFlagText)) {
    tb->buttonWidth = 23;
    tb->buttonHeight = 22;
    tb->insetX = tb->insetY = 1;
    tb->separatorWidth = tb->separatorHeight = 6;
    tb->pictureMaxWidth = tb->pictureMaxHeight = 16;
    tb->pictureX = tb->pictureY = 3;
    tb->barWidth = tb->buttonWidth + 2 * tb->insetX + 2 * tb->edge;
    tb->barHeight = tb->buttonHeight + 2 * tb->insetY + 2 * tb->edge;
  } else {
    // Example with a border of 1, a text of 60 by 12 and a picture of 18 by 18: the button is 5 +
    // 60 = 65 wide and 12 + 8 + 5 + 18 = 43 high, the bar 66 by 45. The picture starts at x = 2 +
    // 30 - 9 = 23 and y = 2 + 4 = 6.
    const std::int32_t tw = lo(tb->textExtent), th = hi(tb->textExtent);
    const std::int32_t pw = lo(tb->pictureExtent), ph = hi(tb->pictureExtent);
    const std::int32_t b = tb->borderMetric;
    tb->buttonWidth = 5 * b + std::max(tw, pw);
    tb->buttonHeight = th + 2 * (th / 3) + 5 * b + ph;
    tb->insetX = tb->insetY = 0;
    tb->separatorWidth = tb->separatorHeight = 0;
    tb->barWidth = tb->buttonWidth - 1 + 2 * tb->edge;
    tb->barHeight = tb->buttonHeight + 2 * tb->edge;
    tb->pictureMaxWidth = pw;
    tb->pictureMaxHeight = ph;
    tb->pictureX = 2 * b + tw / 2 - pw / 2;
    tb->pictureY = 2 * b + th / 3;
  }
  tb->arrowWidth = 12;
  tb->arrowHeight = tb->buttonHeight;
  // The drop-down arrow directly follows the button and is as high as it, so these three lines
  // need the button size from above.
  tb->arrowX = tb->buttonWidth;
  if (tb->renderer) {
    // With a renderer the bar sizes are rounded up to even numbers: 27 becomes 28, while 26 stays.
    tb->barWidth += tb->barWidth & 1;
    tb->barHeight += tb->barHeight & 1;
  }
}

// Rebuilds the prepared button and arrow backgrounds for the current metrics and system colours.
// It deletes the old ones first, so it can be called after each change, but only once tb_metrics
// has set the sizes.
void tb_make_faces(fn_toolthis* tb) {
  delete_objects({&tb->buttonFace, &tb->buttonFacePushed, &tb->arrowFace, &tb->arrowFacePushed, &tb->arrowGlyph});
  kvp::HDC screen = gdi::get_dc(tb->frameWnd);
  tb->buttonFace = face_bitmap(screen, tb->buttonWidth, tb->buttonHeight, false);
  tb->buttonFacePushed = face_bitmap(screen, tb->buttonWidth, tb->buttonHeight, true);
  tb->arrowFace = face_bitmap(screen, tb->arrowWidth, tb->arrowHeight, false);
  tb->arrowFacePushed = face_bitmap(screen, tb->arrowWidth, tb->arrowHeight, true);
  // The arrow is a stock bitmap of the system, hence the null instance.
  tb->arrowGlyph = gdi::load_bitmap(nullptr, reinterpret_cast<const char16_t*>(kvp::OBM_COMBO));
  gdi::release_dc(tb->frameWnd, screen);
  kvp::gdi::BitmapDesc info{};
  if (tb->arrowGlyph && gdi::get_object(tb->arrowGlyph, sizeof info, &info)) {
    tb->arrowGlyphWidth = info.bmWidth;
    tb->arrowGlyphHeight = info.bmHeight;
  }
  // The glyph is centred in the arrow part and then lowered by two border widths: a glyph 6 wide
  // in an arrow of 12 starts at x = 3.
  tb->arrowGlyphX = (tb->arrowWidth - tb->arrowGlyphWidth) / 2;
  tb->arrowGlyphY = (tb->arrowHeight - tb->arrowGlyphHeight) / 2 + 2 * tb->borderMetric;
}

}  // namespace kvvm::toolbars

using kvvm::toolbars::tb_alloc;
using kvvm::toolbars::tb_group;

extern "C" {

// Creates a manager in a pool of its own, so that one release of the pool takes the record and the
// blocks made from it. The order matters: create_gdi supplies the border width for tb_metrics,
// whose sizes tb_make_faces needs. Returns null without storage or if the record can't be
// allocated.
fn_toolthis* FN_ToolBarInit(kvstg_context* storage, ob_this* task, kvp::HWND window, std::int32_t bottomReserve) {
  if (!storage) return nullptr;
  register_classes();
  kvstg_pool* pool = kvstg_new_pool(storage);
  auto* tb = static_cast<fn_toolthis*>(kvstg_alc(storage, sizeof(fn_toolthis), pool));
  if (!tb) return nullptr;
  std::memset(tb, 0, sizeof *tb);
  tb->stg = storage;
  tb->pool = pool;
  kvp::HWND parent = window ? usr::get_parent(window) : nullptr;
  // The parent of the given window is the frame. A window without a parent is frame and client at
  // once, and FN_ToolBarSizeRect then leaves it in place, as it moves only a client that differs
  // from the frame.
  tb->frameWnd = tb->notifyWnd = parent ? parent : window;
  tb->clientWnd = window;
  tb->bottomReserve = bottomReserve;
  tb->currentGroup = 0xFFFF;
  tb->groups = shlist_new(storage, pool);
  tb->moduleInst = kvvm::fn::module_handle();
  tb->frameInst = tb->frameWnd
                      ? reinterpret_cast<kvp::HMODULE>(usr::get_window_long_ptr(tb->frameWnd, kvp::GWL_HINSTANCE))
                      : nullptr;
  tb->contextMenu = usr::load_menu(tb->moduleInst, gdi::make_int_resource(kResContextMenu));
  create_gdi(tb);
  kvvm::toolbars::tb_metrics(tb);
  kvvm::toolbars::tb_make_faces(tb);
  // The task is kept only for a frame that has a control record. Without it tb_toolbar_visible
  // answers false and frame_menu null, so no attributes are read through a frame that has none.
  if (task && tb->frameWnd && FN_GetCtlData(tb->frameWnd)) tb->task = task;
  return tb;
}

fn_toolthis* FN_ToolBarInitForMenuPainter(kvp::HWND window, kvstg_context* storage) {
  if (!storage || !window) return nullptr;
  register_classes();
  kvstg_pool* pool = kvstg_new_pool(storage);
  auto* tb = static_cast<fn_toolthis*>(kvstg_alc(storage, sizeof(fn_toolthis), pool));
  void* taskBlock = kvstg_alc(storage, sizeof(ob_this), pool);
  auto* state = static_cast<FnTaskState*>(kvstg_alc(storage, sizeof(FnTaskState), pool));
  if (!tb || !taskBlock || !state) {
    // Freeing the pool releases whichever of the three blocks were obtained.
    kvstg_free_pool(storage, pool);
    return nullptr;
  }
  std::memset(tb, 0, sizeof *tb);
  std::memset(state, 0, sizeof *state);
  // A task context that carries only the storage and this library.
  auto* task = new (taskBlock) ob_this();
  // The context, its state and the manager lie in the same pool and end together in
  // FN_ToolBarUninit; a pointer to the task must not be kept beyond that.
  task->storage = storage;
  state->storage = storage;
  state->vmInstance = kvvm::fn::module_handle();
  task->windowState = state;
  tb->task = task;
  tb->stg = storage;
  tb->pool = pool;
  // frameWnd stays null here, which is how FN_ToolBarUninit recognises this kind of manager.
  tb->notifyWnd = tb->clientWnd = window;
  tb->currentGroup = 0xFFFF;
  tb->groups = shlist_new(storage, pool);
  tb->moduleInst = kvvm::fn::module_handle();
  // The window itself shows every toolbar.
  usr::set_window_long_ptr(window, kvp::GWL_USERDATA, reinterpret_cast<std::intptr_t>(tb));
  // Index 0 is where a bar window keeps its toolbar list. Here it is the manager's own list from
  // the pool, so FN_ToolBarUninit must take it out of the window before deleting it.
  usr::set_window_long_ptr(window, 0, reinterpret_cast<std::intptr_t>(tb->groups));
  tb->contextMenu = usr::load_menu(tb->moduleInst, gdi::make_int_resource(kResContextMenu));
  create_gdi(tb);
  kvvm::toolbars::tb_metrics(tb);
  kvvm::toolbars::tb_make_faces(tb);
  return tb;
}

// Takes down the manager from the outside in: window links, renderer, drawing objects, menu,
// toolbars, their list and at last the pool. The pool contains the record itself, so the pointer
// is invalid afterwards. Null is accepted.
void FN_ToolBarUninit(fn_toolthis* tb) {
  if (!tb) return;
  // Only a slot that still holds this manager's list is cleared, so another value stored there in
  // the meantime stays.
  if (tb->clientWnd && !tb->frameWnd && usr::get_window_long_ptr(tb->clientWnd, 0) ==
                                             reinterpret_cast<std::intptr_t>(tb->groups)) {
    usr::set_window_long_ptr(tb->clientWnd, 0, 0);
    usr::set_window_long_ptr(tb->clientWnd, kvp::GWL_USERDATA, 0);
  }
  if (tb->renderer) tb->renderer->DeleteObject();
  tb->renderer = nullptr;
  free_gdi(tb);
  delete_objects({&tb->buttonFace, &tb->buttonFacePushed, &tb->arrowFace, &tb->arrowFacePushed, &tb->arrowGlyph,
                  &tb->textFont});
  if (tb->contextMenu) usr::destroy_menu(tb->contextMenu);
  // The ids are collected first, so that no toolbar is destroyed while the list of toolbars is
  // being walked.
  std::vector<std::uint16_t> ids;
  each_group(tb, [&](fn_toolgroup* g) { ids.push_back(g->id); });
  for (std::uint16_t id : ids) FN_ToolGroupDestroy(tb, id);
  shlist_delete(tb->groups);
  auto* storage = static_cast<kvstg_context*>(tb->stg);
  kvstg_free_pool(storage, static_cast<kvstg_pool*>(tb->pool));
}

void FN_ToolBarCreateRenderer(ob_this* s, OB_OBJECT* menu, fn_toolthis* tb) {
  KVContempToolBar* made = FN_ToolBarMakeRenderer(s, menu, tb);
  if (!made) return;  // the classic look keeps the renderer there is
  // The manager owns the renderer it holds; the one it gives up comes back from the exchange and
  // is released here.
  if (KVContempToolBar* old = FN_ToolBarSwapRenderer(tb, made)) old->DeleteObject();
}

namespace {

// The renderer's colours from the menu's toolbartextcolor, toolbarbackcolor
// and toolbarhighlightcolor (highlight, hot-light and checked background).
void apply_colors(ob_this* s, OB_OBJECT* menu, KVContempToolBar* r) {
  const auto& seam = kvvm::fn::seams();
  // The menu's colour values pass through color_to_rgb before they reach the renderer, which takes
  // plain RGB colours.
  r->SetBKColor(seam.color_to_rgb(static_cast<std::uint32_t>(ob_get_long_field(s, menu, kToolbarBackColor))), 0);
  const kvp::COLORREF highlight =
      seam.color_to_rgb(static_cast<std::uint32_t>(ob_get_long_field(s, menu, kToolbarHighlightColor)));
  r->SetHighlightColor(highlight, 1);
  r->SetHotlightColor(highlight);
  r->SetCheckBKColor(highlight);
  r->SetTextColor(seam.color_to_rgb(static_cast<std::uint32_t>(ob_get_long_field(s, menu, kToolbarTextColor))));
}

}  // namespace

// Makes a renderer only for a menu whose toolbar style is 1 and returns null otherwise. The result
// is set up but not yet attached: the caller owns it until FN_ToolBarSwapRenderer hands it to the
// manager.
KVContempToolBar* FN_ToolBarMakeRenderer(ob_this* s, OB_OBJECT* menu, fn_toolthis* tb) {
  if (!tb || !s || !menu || ob_get_int_field(s, menu, kToolbarStyle) != 1) return nullptr;
  auto* r = new KVContempToolBar();
  r->SetOBThis(s);
  r->SetTBThis(tb);
  r->Init();
  apply_colors(s, menu, r);
  r->SetGradientBackground(ob_get_int_field(s, menu, kToolbarGradient));
  return r;
}

void FN_ToolBarApplyColors(ob_this* s, OB_OBJECT* menu, fn_toolthis* tb) {
  if (!s || !menu || !tb || !tb->renderer) return;
  apply_colors(s, menu, tb->renderer);
  std::vector<kvp::HWND> windows;
  each_group(tb, [&](fn_toolgroup* g) {
    // Several toolbars can share one docked bar, so each window is listed once and repainted once.
    if (g->window && std::find(windows.begin(), windows.end(), g->window) == windows.end()) windows.push_back(g->window);
  });
  for (kvp::HWND w : windows) usr::invalidate_rect(w, nullptr, true);
}

// Attaches a renderer, or detaches the current one if null is given, and returns the one the
// caller now has to release. Without a manager the given renderer itself comes back, so the
// caller's release rule still holds.
KVContempToolBar* FN_ToolBarSwapRenderer(fn_toolthis* tb, KVContempToolBar* renderer) {
  if (!tb) return renderer;
  KVContempToolBar* old = std::exchange(tb->renderer, renderer);
  if (renderer) renderer->SetShowTextLabels((tb->flags & kFlagText) ? 1 : 0);
  // The renderer decides whether the bar sizes are rounded to even numbers. The button and arrow
  // sizes don't depend on it, so the prepared faces remain valid.
  kvvm::toolbars::tb_metrics(tb);
  return old;
}

void FN_ToolBarSetFrame(fn_toolthis* tb, kvp::HWND frame) {
  if (!tb) return;
  kvp::HWND old = tb->frameWnd;
  tb->frameWnd = frame;
  std::set<kvp::HWND> bars;
  each_group(tb, [&](fn_toolgroup* g) {
    if (g->window) bars.insert(g->window);
    // The list keeps the position of the walk itself, so the loop body must not start another walk
    // over the same items.
    for (auto* i = g->items ? static_cast<fn_toolitem*>(shlist_get_first(g->items)) : nullptr; i;
         i = static_cast<fn_toolitem*>(shlist_get_next(g->items))) {
      // Only a control that sits directly in the old frame is moved. One that lies in a bar
      // follows its bar, which gets the new parent below.
      if (i->control && usr::get_parent(i->control) == old) usr::set_parent(i->control, frame);
    }
  });
  for (kvp::HWND w : bars) usr::set_parent(w, frame);
}

void FN_ToolBarActivate(fn_toolthis* tb, std::int32_t active) {
  each_group(tb, [&](fn_toolgroup* g) {
    if (!g->window || g->pos->alignment != FN_TB_FLOAT) return;
    // The id slot of a floating window serves as its active mark, -1 for active and 0 for
    // inactive; the repaint makes the change visible.
    usr::set_window_long_ptr(g->window, kvp::GWLP_ID, active ? -1 : 0);
    usr::invalidate_rect(g->window, nullptr, true);
  });
}

// The result holds four thicknesses, not a rectangle: two rows at the top with a bar height of 26
// give top = 52, and a side without a bar gives 0.
void FN_ToolBarBorderSpace(fn_toolthis* tb, kvp::gdi::Rect* out) {
  *out = {};
  kvp::HWND sides[4];
  side_bars(tb, sides);
  out->left = sides[FN_TB_LEFT] ? rows_of(tb, sides[FN_TB_LEFT]) * tb->barWidth : 0;
  out->right = sides[FN_TB_RIGHT] ? rows_of(tb, sides[FN_TB_RIGHT]) * tb->barWidth : 0;
  out->top = sides[FN_TB_TOP] ? rows_of(tb, sides[FN_TB_TOP]) * tb->barHeight : 0;
  out->bottom = sides[FN_TB_BOTTOM] ? rows_of(tb, sides[FN_TB_BOTTOM]) * tb->barHeight : 0;
}

// Switches the labels under the pictures. The flag has to change before the metrics, the metrics
// before the faces, and all of them before the bars are laid out again.
void FN_ToolBarShowText(fn_toolthis* tb, std::int32_t show) {
  const auto& seam = seams_of();
  // Read once at the start, so that the two frame_layout calls come as a pair or not at all, even
  // if the attribute changes in between.
  const bool keepClient = kvvm::toolbars::tb_toolbar_visible(tb);
  if (keepClient) {
    tb->layingOut = 1;
    // This call needs the old metrics and therefore precedes the change of the flag. The layingOut
    // mark is set only for the length of the call.
    seam.frame_layout(tb, -1);
    tb->layingOut = 0;
  }
  tb->flags = static_cast<std::uint16_t>(show ? (tb->flags | kFlagText) : (tb->flags & ~kFlagText));
  // The label sizes come from measuring the text font, so the first switch has to create it; the
  // nulls and the zero select the defaults.
  if (!tb->textFont) FN_ToolBarSetFont(tb, nullptr, 0, nullptr, nullptr);
  kvvm::toolbars::tb_metrics(tb);
  kvvm::toolbars::tb_make_faces(tb);
  if (tb->renderer) tb->renderer->SetShowTextLabels(show ? 1 : 0);
  bool docked = false;
  each_group(tb, [&](fn_toolgroup* g) {
    if (!g->pos->visible || !g->window) return;
    if (g->pos->alignment == FN_TB_FLOAT) {
      // Floating toolbars have their own window and are refreshed one by one, while the docked
      // ones share a single layout request after the walk.
      const std::int32_t* f = g->pos->floatRect;
      usr::move_window(g->window, f[0], f[1], f[2], f[3], true);
    } else {
      docked = true;
    }
  });
  if (docked) FN_ToolBarRequestLayout(tb);
  notify(tb, FN_TBN_TEXT, show ? 1 : 0, tb->frameWnd);
  fire_size(tb);
  if (keepClient) {
    tb->layingOut = 1;
    seam.frame_layout(tb, 1);
    tb->layingOut = 0;
  }
  if (tb->frameWnd) usr::invalidate_rect(tb->frameWnd, nullptr, true);
}

void FN_ToolBarShowTips(fn_toolthis* tb, std::int32_t show) {
  if (auto* s = static_cast<ob_this*>(tb->task)) {
    FnTaskState* task = kvvm::fn::task_state(s);
    // The setting is stored in the application object as well as in the flag, so the two agree
    // after the call; without a task or an application object only the flag changes.
    if (task && task->appObject) ob_set_int_field(s, task->appObject, kAppToolbarTips, show ? 1 : 0);
  }
  tb->flags = static_cast<std::uint16_t>(show ? (tb->flags | kFlagTips) : (tb->flags & ~kFlagTips));
  FN_ToolBarRequestLayout(tb);
  notify(tb, FN_TBN_TIPS, show ? 1 : 0, tb->frameWnd);
}

// The result is the flag bit itself, 4 or 0, and 8 or 0 for the tips, so compare it with zero and
// not with 1.
std::int32_t FN_ToolBarTextMode(fn_toolthis* tb) { return tb->flags & kFlagText; }
std::int32_t FN_ToolBarTipsMode(fn_toolthis* tb) { return tb->flags & kFlagTips; }
kvp::HWND FN_ToolBarTipsControl(fn_toolthis* tb) { return tb->tipWnd; }
// Bits can only be added this way; passing 0 changes nothing.
void FN_ToolBarSetFlags(fn_toolthis* tb, std::uint16_t bits) { tb->flags = static_cast<std::uint16_t>(tb->flags | bits); }
void FN_ToolBarSetDropDown(fn_toolthis* tb, kvp::HWND window) { tb->dropDownWnd = window; }

// Measures a sample label and a picture, which set the button size of the text mode, and keeps the
// new font. Null or zero arguments select the defaults. The picture is consumed: it is deleted
// after measuring, so the caller must not use it again.
void FN_ToolBarSetFont(fn_toolthis* tb, const char16_t* face, std::int32_t height, kvp::HBITMAP picture,
                       const char16_t* sample) {
  kvp::HDC screen = gdi::get_dc(tb->frameWnd);
  if (!face) face = u"Small Fonts";
  // The default is 6 points. At 96 pixels per inch this gives -(6 * 96 / 72) = -8, where the minus
  // sign makes GDI match the character height and not the cell height.
  if (!height) height = -(6 * gdi::get_device_caps(screen, kvp::LOGPIXELSY) / 72);
  if (!picture) {
    picture = gdi::load_bitmap(tb->moduleInst, gdi::make_int_resource(kResPicture));
    if (picture) shBitmapColorMap3D(static_cast<kvstg_context*>(tb->stg), static_cast<kvstg_pool*>(tb->pool), picture);
  }
  if (!sample) {
    OB_OBJECT* menu = frame_menu(tb);
    auto* s = static_cast<ob_this*>(tb->task);
    sample = !menu || ob_get_int_field(s, menu, kToolbarStyle) == 1 ? u"12345678912" : u"123456789";
  }
  // The label part without its "&", with a blank on either side.
  std::u16string label = u" ";
  // The text ends at the first comma and loses its ampersands: "&Save,Ctrl+S" is measured as "
  // Save ".
  for (const char16_t* p = sample; *p && *p != u','; ++p) {
    if (*p != u'&') label += *p;
  }
  label += u' ';
  kvp::HFONT font = gdi::create_font(height, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, face);
  void* old = gdi::select_object(screen, font);
  kvp::gdi::Size extent{};
  gdi::get_text_extent_point32(screen, label.c_str(), static_cast<int>(label.size()), &extent);
  // The font must be out of the context before the context is released, since it lives on in the
  // manager and is deleted later.
  gdi::select_object(screen, old);
  gdi::release_dc(tb->frameWnd, screen);
  // Width and height are packed the way lo and hi take them apart: 60 by 12 becomes 0x000C003C.
  tb->textExtent = static_cast<std::uint32_t>(extent.cx & 0xFFFF) | (static_cast<std::uint32_t>(extent.cy) << 16);
  kvp::gdi::BitmapDesc info{};
  // If there is no picture to measure, the extent of the previous one stays.
  if (picture && gdi::get_object(picture, sizeof info, &info)) {
    tb->pictureExtent =
        static_cast<std::uint32_t>(info.bmWidth & 0xFFFF) | (static_cast<std::uint32_t>(info.bmHeight) << 16);
  }
  if (picture) gdi::delete_object(picture);
  if (tb->textFont) gdi::delete_object(tb->textFont);
  tb->textFont = font;
  kvvm::toolbars::tb_metrics(tb);
  kvvm::toolbars::tb_make_faces(tb);
  FN_ToolBarRequestLayout(tb);
}

void FN_ToolBarSize(fn_toolthis* tb, std::uint32_t flags) { FN_ToolBarSizeRect(tb, flags, nullptr); }

namespace {

// The frame's hosting may keep part of what the bars leave (an object
// active in place takes its border space there): the object of the
// frame's window record narrows the room. The client window is hidden
// while it does, so that it is not drawn at a place it will leave.
void frame_room(fn_toolthis* tb, kvp::gdi::Rect* room) {
  if (!tb->frameWnd) return;
  const auto* record = reinterpret_cast<const FNFrameWindowRecord*>(usr::get_window_long_ptr(tb->frameWnd, 0));
  if (!record || !record->object) return;
  IFNClientRoom* frame = nullptr;
  // On failure the room stays as the bars left it.
  if (kvp::FAILED(record->object->FrameInterface(IID_IFNClientRoom, reinterpret_cast<void**>(&frame))) || !frame)
    return;
  // Only a separate client that was visible is hidden, and only such a one is shown again, so a
  // hidden client stays hidden.
  const bool shown = tb->clientWnd && tb->clientWnd != tb->frameWnd && usr::is_window_visible(tb->clientWnd);
  if (shown) usr::show_window(tb->clientWnd, kvp::SW_HIDE);
  frame->AdjustClientRect(room);
  frame->Release();
  if (shown) usr::show_window(tb->clientWnd, kvp::SW_SHOW);
}

}  // namespace

// Cuts the docked bars off the area one after another and gives the rest to the client. With bars
// 27 wide and 26 high, an area of 800 by 600 and one row each at top, bottom and left, the top
// takes 0 to 26, the bottom 572 to 600 and the left bar lies between them; the client gets 27, 26
// to 800, 572.
void FN_ToolBarSizeRect(fn_toolthis* tb, std::uint32_t flags, const kvp::gdi::Rect* given) {
  if (!tb) return;
  if ((flags & kSizePendingOnly) && !(tb->flags & kFlagPending)) return;
  // The mark is cleared before the bars are placed, so a request that comes in during the placing
  // sets it again and is not lost.
  tb->flags = static_cast<std::uint16_t>(tb->flags & ~kFlagPending);
  const bool fixed = (tb->flags & kFlagFixed) != 0;
  kvp::gdi::Rect area{};
  if (fixed) {
    // In fixed mode the given rectangle is remembered, and later calls without one reuse it. The
    // bottom reserve is not taken off here, unlike in the other branch.
    if ((flags & kSizeGivenRect) && given) tb->fixedRect = *given;
    area = tb->fixedRect;
  } else {
    if ((flags & kSizeGivenRect) && given) {
      area = *given;
    } else if (tb->frameWnd) {
      usr::get_client_rect(tb->frameWnd, &area);
    }
    area.bottom -= tb->bottomReserve;
  }
  kvp::HWND sides[4];
  side_bars(tb, sides);
  const auto& seam = seams_of();
  auto place = [&](kvp::HWND bar, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    // The window gets its new size before the layout of its toolbars runs, so the layout can work
    // with the final size. Activation and stacking order stay as they were.
    usr::set_window_pos(bar, nullptr, x, y, w, h, kvp::SWP_NOACTIVATE | kvp::SWP_NOZORDER);
    if (flags & kSizeInvalidate) usr::invalidate_rect(bar, nullptr, true);
    seam.bar_layout(tb, bar);
  };
  // Top and bottom come first and take the full width; left and right then share the height that
  // remains. Another order would change who owns the corners.
  if (kvp::HWND bar = sides[FN_TB_TOP]) {
    const std::int32_t h = rows_of(tb, bar) * tb->barHeight;
    place(bar, area.left, area.top, area.right - area.left, h);
    area.top += h;
  }
  if (kvp::HWND bar = sides[FN_TB_BOTTOM]) {
    const std::int32_t h = rows_of(tb, bar) * tb->barHeight + 2;
    place(bar, area.left, area.bottom - h, area.right - area.left, h);
    area.bottom -= h;
  }
  if (kvp::HWND bar = sides[FN_TB_LEFT]) {
    const std::int32_t w = rows_of(tb, bar) * tb->barWidth;
    place(bar, area.left, area.top, w, area.bottom - area.top);
    area.left += w;
  }
  if (kvp::HWND bar = sides[FN_TB_RIGHT]) {
    const std::int32_t w = rows_of(tb, bar) * tb->barWidth;
    place(bar, area.right - w, area.top, w, area.bottom - area.top);
    area.right -= w;
  }
  // A manager with size events leaves the client to the handlers of those events, and a fixed area
  // has no client to fill. The frame's object is asked for its share only if the client will be
  // moved.
  const bool movesClient = !(tb->flags & kFlagSizeEvents) && !fixed;
  if (movesClient) frame_room(tb, &area);
  if (movesClient && tb->clientWnd && tb->clientWnd != tb->frameWnd) {
    // The client window fills what the bars leave.
    kvp::gdi::Rect now{};
    // The present place is converted from screen to frame coordinates, so that it can be compared
    // with the area. An unchanged place is skipped, which avoids a needless repaint, and so is an
    // area with no room left.
    usr::get_window_rect(tb->clientWnd, &now);
    kvp::usr::Point corner{now.left, now.top};
    usr::screen_to_client(tb->frameWnd, &corner);
    const kvp::gdi::Rect place{corner.x, corner.y, corner.x + (now.right - now.left), corner.y + (now.bottom - now.top)};
    const bool empty = area.right <= area.left || area.bottom <= area.top;
    const bool same = place.left == area.left && place.top == area.top && place.right == area.right &&
                      place.bottom == area.bottom;
    if (!empty && !same) {
      kvp::gdi::Rect oldClient{};
      // The old size has to be read before the move, because it tells below which children filled
      // the client.
      usr::get_client_rect(tb->clientWnd, &oldClient);
      // Drawing is held back until the client and its children have their new places; it is
      // switched on again below.
      usr::send_message(tb->clientWnd, kvp::WM_SETREDRAW, 0, 0);
      usr::move_window(tb->clientWnd, area.left, area.top, area.right - area.left, area.bottom - area.top, false);
      kvp::gdi::Rect newClient{};
      usr::get_client_rect(tb->clientWnd, &newClient);
      bool iconOutside = false;
      usr::enum_child_windows(tb->clientWnd, [&](kvp::HWND child) {
        // The enumeration also reaches deeper descendants; only direct children are looked at.
        if (usr::get_parent(child) != tb->clientWnd) return true;
        kvp::gdi::Rect c{};
        usr::get_window_rect(child, &c);
        if (usr::is_iconic(child)) {
          kvp::usr::Point p{c.left, c.top};
          usr::screen_to_client(tb->clientWnd, &p);
          // With a new client of 640 by 480, an icon whose corner is at x = 650 would be out of
          // sight. One such icon is enough to have them all arranged after the walk.
          iconOutside |= p.x >= newClient.right || p.y >= newClient.bottom;
        } else if (c.right - c.left == oldClient.right && c.bottom - c.top == oldClient.bottom) {
          // A child exactly as large as the old client counts as filling it and takes the new
          // size. Children of other sizes keep theirs.
          usr::set_window_pos(child, nullptr, 0, 0, newClient.right, newClient.bottom,
                              kvp::SWP_NOACTIVATE | kvp::SWP_NOZORDER | kvp::SWP_NOMOVE);
        }
        return true;
      });
      if (iconOutside) usr::send_message(tb->clientWnd, kMdiIconArrange, 0, 0);
      usr::send_message(tb->clientWnd, kvp::WM_SETREDRAW, 1, 0);
      // Nothing was painted while drawing was off, so the window, its border and all its children
      // are invalidated as a whole.
      usr::redraw_window(tb->clientWnd, nullptr, nullptr,
                         kvp::RDW_INVALIDATE | kvp::RDW_ERASE | kvp::RDW_FRAME | kvp::RDW_ALLCHILDREN);
    }
  }
  if ((flags & kSizeRedrawOthers) && !fixed && tb->frameWnd) {
    usr::enum_child_windows(tb->frameWnd, [&](kvp::HWND child) {
      // The other direct children of the frame paint what is pending at once; the client is left
      // out, having been dealt with above.
      if (usr::get_parent(child) == tb->frameWnd && child != tb->clientWnd) usr::update_window(child);
      return true;
    });
  }
}

void FN_ToolBarSizeFloat(fn_toolthis* tb, std::uint16_t id) {
  fn_toolgroup* g = tb_group(tb, id);
  if (!g || !g->window) return;
  std::int32_t* f = g->pos->floatRect;
  // A corner at 0, 0 means that the toolbar has no place yet. It is centred across and set around
  // a third of the height: in a frame of 800 by 600 a toolbar of 200 by 60 goes to 400 - 100 = 300
  // and 200 - 30 = 170. The place is stored, so the next call keeps it.
  if (f[0] == 0 && f[1] == 0) {
    kvp::gdi::Rect client{};
    if (tb->frameWnd) usr::get_client_rect(tb->frameWnd, &client);
    f[0] = client.right / 2 - f[2] / 2;
    f[1] = client.bottom / 3 - f[3] / 2;
  }
  usr::move_window(g->window, f[0], f[1], f[2], f[3], true);
}

// Makes the toolbars of one owner the active set and retires those they replace. The walk only
// sets the marks and notes what to dock; the docking follows when the list is no longer being
// walked and all marks are final.
void FN_ToolSetActivate(fn_toolthis* tb, kvp::HWND owner, std::int32_t isFrame) {
  if (!tb || !owner) return;
  fn_toolgroup* show[16] = {};
  fn_toolgroup* hide[16] = {};
  const bool shared = (tb->flags & 0x20) != 0;
  each_group(tb, [&](fn_toolgroup* g) {
    // A slot holds one toolbar to show and one to hide, so the toolbars of a set need different
    // low four bits: index 17 shares slot 1 with index 1.
    const std::uint16_t index = g->index & 15;
    if (g->owner == owner) {
      if (!g->active) {
        g->active = 1;
        // A toolbar the user does not see becomes active too, but is not docked.
        if (g->pos->visible) show[index] = g;
      }
    } else if (g->active) {
      const bool frameBar = g->kind == FN_TB_FRAMEBAR;
      // Unless the shared bit is set, a frame retires only frame bars and another window only the
      // other kinds, so the two groups of toolbars can be active side by side.
      if (shared || (isFrame && frameBar) || (!isFrame && !frameBar)) {
        g->active = 0;
        if (g->window) hide[index] = g;
      }
    }
  });
  const auto& seam = seams_of();
  // The shown toolbar takes the hidden one's place.
  for (int i = 0; i < 16; ++i) {
    // Within a slot the old toolbar leaves before the new one enters, so its place is free by
    // then.
    if (hide[i]) seam.group_dock(tb, hide[i], false);
    if (show[i]) seam.group_dock(tb, show[i], true);
  }
}

void FN_ToolSetDestroy(fn_toolthis* tb, kvp::HWND owner) {
  std::vector<std::uint16_t> ids;
  each_group(tb, [&](fn_toolgroup* g) {
    // One call takes at most 16 toolbars, the number of slots in FN_ToolSetActivate. As in
    // FN_ToolBarUninit, destroying waits until the walk is over.
    if (g->owner == owner && ids.size() < 16) ids.push_back(g->id);
  });
  for (std::uint16_t id : ids) FN_ToolGroupDestroy(tb, id);
}

// Marks a layout as due and leaves it to the next paint of a bar, so several requests in a row
// cost one layout.
void FN_ToolBarRequestLayout(fn_toolthis* tb) {
  if (!tb) return;
  tb->flags = static_cast<std::uint16_t>(tb->flags | kFlagPending);
  std::set<kvp::HWND> bars;
  each_group(tb, [&](fn_toolgroup* g) {
    if (g->window && usr::is_window_visible(g->window)) bars.insert(g->window);
  });
  for (kvp::HWND bar : bars) usr::invalidate_rect(bar, nullptr, true);
  // Without a visible bar no paint would come to run the layout, so it is done right away, which
  // also clears the mark.
  if (bars.empty()) FN_ToolBarSize(tb, kSizeInvalidate);
}

void FN_ToolBarFrameArea(fn_toolthis* tb, kvp::gdi::Rect* out) {
  *out = {};
  if (!tb->frameWnd) return;
  usr::get_client_rect(tb->frameWnd, out);
  // The two corners are converted one by one, as the platform call takes single points; the bottom
  // reserve comes off afterwards.
  kvp::usr::Point a{out->left, out->top}, b{out->right, out->bottom};
  usr::client_to_screen(tb->frameWnd, &a);
  usr::client_to_screen(tb->frameWnd, &b);
  *out = kvp::gdi::Rect{a.x, a.y, b.x, b.y - tb->bottomReserve};
  kvp::HWND sides[4];
  side_bars(tb, sides);
  kvp::gdi::Rect r{};
  // Each docked bar moves the edge on its side inward to the bar's inner border, in screen
  // coordinates: a left bar from 100 to 127 makes the area start at 127.
  if (sides[FN_TB_LEFT] && usr::get_window_rect(sides[FN_TB_LEFT], &r)) out->left = r.right;
  if (sides[FN_TB_TOP] && usr::get_window_rect(sides[FN_TB_TOP], &r)) out->top = r.bottom;
  if (sides[FN_TB_RIGHT] && usr::get_window_rect(sides[FN_TB_RIGHT], &r)) out->right = r.left;
  if (sides[FN_TB_BOTTOM] && usr::get_window_rect(sides[FN_TB_BOTTOM], &r)) out->bottom = r.top;
}

kvp::HWND FN_ToolBarFindByCaption(fn_toolthis* tb, const char16_t* caption) {
  kvp::HWND found = nullptr;
  each_group(tb, [&](fn_toolgroup* g) {
    // The caption must match exactly, including case, and the toolbar must be active and visible.
    // A match without a window leaves found null, so the search goes on.
    if (!found && g->active && g->pos->visible && caption && g->pos->caption &&
        std::u16string_view(g->pos->caption) == caption) {
      found = g->window;
    }
  });
  return found;
}

kvp::HWND FN_ToolBarFindSide(fn_toolthis* tb, std::uint16_t alignment) {
  kvp::HWND found = nullptr;
  each_group(tb, [&](fn_toolgroup* g) {
    // The first window found counts, while side_bars keeps the last. FN_TB_FLOAT is accepted as
    // well and gives the first floating window.
    if (!found && g->window && g->pos->alignment == alignment) found = g->window;
  });
  return found;
}

// Follows a change of the system colours: the drawing objects are made anew, then the three button
// colours in the item pictures are replaced by the current ones. A window without a manager is
// ignored.
void FN_ToolBarSysColors(kvp::HWND bar) {
  auto* tb = reinterpret_cast<fn_toolthis*>(usr::get_window_long_ptr(bar, kvp::GWL_USERDATA));
  if (!tb) return;
  // This also replaces the tooltip window, so a handle obtained earlier from FN_ToolBarTipsControl
  // is no longer valid.
  free_gdi(tb);
  create_gdi(tb);
  kvvm::toolbars::tb_make_faces(tb);
  const kvp::COLORREF now[3] = {gdi::get_sys_color(kvp::COLOR_BTNSHADOW), gdi::get_sys_color(kvp::COLOR_BTNFACE),
                                gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT)};
  // Zero means that no mapping was recorded yet; the pictures are then taken to hold the standard
  // greys and white.
  const kvp::COLORREF was[3] = {tb->mappedShadow ? tb->mappedShadow : 0x808080u,
                                tb->mappedFace ? tb->mappedFace : 0xC0C0C0u,
                                tb->mappedHighlight ? tb->mappedHighlight : 0xFFFFFFu};
  each_group(tb, [&](fn_toolgroup* g) {
    for (auto* i = g->items ? static_cast<fn_toolitem*>(shlist_get_first(g->items)) : nullptr; i;
         i = static_cast<fn_toolitem*>(shlist_get_next(g->items))) {
      for (kvp::HBITMAP* p : {&i->picture, &i->pictureDown}) {
        if (!*p) continue;
        for (int c = 0; c < 3; ++c) {
          // A null result leaves the picture as it is, and the next colour is tried on it.
          if (kvp::HBITMAP mapped = shReplaceColor(*p, was[c], now[c], nullptr)) *p = mapped;
        }
      }
    }
  });
  // The new colours are recorded because the pictures now contain them and the next change has to
  // start from there.
  tb->mappedShadow = now[0];
  tb->mappedFace = now[1];
  tb->mappedHighlight = now[2];
  usr::invalidate_rect(bar, nullptr, true);
}

fn_toolthis* FN_ToolBarFromWnd(kvp::HWND window) {
  CTLDATA* r = window ? FN_GetCtlData(window) : nullptr;
  // Only a control record of the window class with run data has the toolbar field; for other
  // windows the result is null.
  if (!r || r->classId != FN_CLASS_WINDOW || !r->runData) return nullptr;
  return reinterpret_cast<fn_toolthis*>(*kvvm::fn::win_field(r, FN_WINRUN_TOOLBAR));
}

}  // extern "C"
